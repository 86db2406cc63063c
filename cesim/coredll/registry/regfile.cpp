// Reading and writing ".reg" files: the text form of a device's registry.
//
// Read: "Windows Registry Editor Version 5.00" and "REGEDIT4" files, in UTF-16LE
// (with byte-order mark), UTF-8 (with or without one) or, failing that, Latin-1.
//   [HKEY_LOCAL_MACHINE\Software\Key]     create the key (and its parents)
//   [-HKEY_LOCAL_MACHINE\Software\Key]    delete the key and all below it
//   "Name"="text"      REG_SZ; \\ and \" are the only escapes
//   @="text"           the key's default value
//   "Name"=dword:0000001f
//   "Name"=hex:01,02,ff                   REG_BINARY
//   "Name"=hex(7):...  any type by its number (7 REG_MULTI_SZ, 2 REG_EXPAND_SZ, b REG_QWORD...)
//   "Name"=-           delete the value
// Hex data may go on over several lines, each but the last ending with "\".
// Lines starting with ";" are comments; the root may also be written HKLM,
// HKCU, HKCR or HKU.
//
// Written: "Windows Registry Editor Version 5.00", UTF-8, "\n" line ends, keys
// in alphabetical order (ignoring case), values in creation order.  A REG_SZ
// is written as text when it reads back to the same bytes (one terminator at
// the end, no line breaks or other control characters); otherwise, like every
// value that has no text form, as hex(n) bytes, so that a round trip keeps
// every value's type and bytes exactly.
#include "registry/registry_internal.h"

#include <cstdio>

namespace cesim::registry {
namespace {

bool ValidUtf8(const std::string &s) {
  std::u16string u = Utf8ToUtf16(s);
  // the decoder marks bad input with U+FFFD; a real U+FFFD is EF BF BD
  size_t replacements = 0;
  for (char16_t c : u)
    if (c == u'\uFFFD') ++replacements;
  if (replacements == 0) return true;
  size_t real = 0;
  for (size_t i = 0; i + 2 < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        static_cast<unsigned char>(s[i + 2]) == 0xBD)
      ++real;
  return real == replacements;
}

bool Decode(const std::string &bytes, std::u16string *text) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t n = bytes.size();
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    if (n % 2) return false;
    text->clear();
    for (size_t i = 2; i < n; i += 2) text->push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
    return true;
  }
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    if (n % 2) return false;
    text->clear();
    for (size_t i = 2; i < n; i += 2) text->push_back(static_cast<char16_t>((b[i] << 8) | b[i + 1]));
    return true;
  }
  std::string body = bytes;
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) body = bytes.substr(3);
  if (ValidUtf8(body)) {
    *text = Utf8ToUtf16(body);
  } else {
    text->clear();
    for (unsigned char c : body) text->push_back(c);
  }
  return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(const std::u16string &s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && (IsBlank(s[b - 1]) || s[b - 1] == u'\r')) --b;
  return s.substr(a, b - a);
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Nothing but blanks or a comment from `pos` on.
bool RestIsEmpty(const std::u16string &s, size_t pos) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  return pos == s.size() || s[pos] == u';';
}

// Parses a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(const std::u16string &s, size_t *pos, std::u16string *out, std::string *why) {
  size_t i = *pos + 1;
  out->clear();
  while (i < s.size()) {
    char16_t c = s[i];
    if (c == u'"') {
      *pos = i + 1;
      return true;
    }
    if (c == u'\\') {
      if (i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
        out->push_back(s[i + 1]);
        i += 2;
        continue;
      }
      *why = "a backslash in a quoted text must be written \\\\ (or \\\" for a quote)";
      return false;
    }
    out->push_back(c);
    ++i;
  }
  *why = "the quoted text has no closing quote";
  return false;
}

struct Parser {
  std::vector<std::u16string> lines;
  std::string label;
  size_t line = 0;  // index of the current line
  std::string error;
  Roots *roots = nullptr;
  Key *current = nullptr;  // key of the current section, null after [-...]
  bool inSection = false;

  bool Fail(const std::string &why) {
    error = label + ":" + std::to_string(line + 1) + ": " + why;
    return false;
  }

  bool Section(const std::u16string &l) {
    size_t close = l.rfind(u']');
    if (close == std::u16string::npos) return Fail("a key line needs a closing ']'");
    if (!RestIsEmpty(l, close + 1)) return Fail("unexpected text after ']'");
    std::u16string path = l.substr(1, close - 1);
    bool remove = !path.empty() && path[0] == u'-';
    if (remove) path.erase(0, 1);
    std::vector<std::u16string> parts = SplitPath(path);
    if (parts.empty()) return Fail("a key line needs a key name");
    int root = RootIndex(parts[0]);
    if (root < 0) return Fail("unknown root key '" + Utf16ToUtf8(parts[0]) + "'");
    Key *key = (*roots)[root].get();
    inSection = true;
    if (remove) {
      for (size_t i = 1; i < parts.size() && key; ++i) key = FindChild(key, parts[i]);
      if (key && key->parent) DeleteTree(key);
      current = nullptr;
      return true;
    }
    for (size_t i = 1; i < parts.size(); ++i) key = CreateChild(key, parts[i], nullptr);
    current = key;
    return true;
  }

  bool HexBytes(std::u16string data, std::vector<BYTE> *out) {
    // gather continuation lines
    for (;;) {
      std::u16string t = Trim(data);
      if (!t.empty() && t.back() == u'\\') {
        t.pop_back();
        if (line + 1 >= lines.size()) return Fail("the hex data goes on past the end of the file");
        ++line;
        data = t + Trim(lines[line]);
        continue;
      }
      data = t;
      break;
    }
    out->clear();
    size_t i = 0;
    while (i < data.size()) {
      while (i < data.size() && IsBlank(data[i])) ++i;
      if (i == data.size()) break;
      int hi = HexDigit(data[i]);
      if (hi < 0) return Fail("'" + Utf16ToUtf8(data.substr(i, 1)) + "' is not a hex byte");
      int v = hi;
      ++i;
      if (i < data.size() && HexDigit(data[i]) >= 0) {
        v = v * 16 + HexDigit(data[i]);
        ++i;
      }
      out->push_back(static_cast<BYTE>(v));
      while (i < data.size() && IsBlank(data[i])) ++i;
      if (i < data.size()) {
        if (data[i] != u',') return Fail("hex bytes must be separated by commas");
        ++i;
      }
    }
    return true;
  }

  bool ValueLine(const std::u16string &l) {
    if (!inSection) return Fail("a value needs a [key] line before it");
    size_t pos = 0;
    std::u16string name;
    if (l[0] == u'@') {
      pos = 1;
    } else {
      std::string why;
      if (!ParseQuoted(l, &pos, &name, &why)) return Fail(why);
    }
    while (pos < l.size() && IsBlank(l[pos])) ++pos;
    if (pos >= l.size() || l[pos] != u'=') return Fail("expected '=' after the value name");
    ++pos;
    while (pos < l.size() && IsBlank(l[pos])) ++pos;
    std::u16string rest = l.substr(pos);
    if (!current) return true;  // values of a deleted key's section are ignored
    if (!rest.empty() && rest[0] == u'-') {
      if (!RestIsEmpty(rest, 1)) return Fail("unexpected text after '-'");
      DeleteValue(current, name);
      return true;
    }
    if (!rest.empty() && rest[0] == u'"') {
      size_t p = 0;
      std::u16string text;
      std::string why;
      if (!ParseQuoted(rest, &p, &text, &why)) return Fail(why);
      if (!RestIsEmpty(rest, p)) return Fail("unexpected text after the quoted value");
      std::vector<BYTE> bytes;
      for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
      }
      bytes.push_back(0);
      bytes.push_back(0);
      SetValue(current, name, REG_SZ, bytes.data(), bytes.size());
      return true;
    }
    std::u16string lower = FoldCase(rest);
    if (lower.compare(0, 6, u"dword:") == 0) {
      size_t p = 6, digits = 0;
      uint32_t v = 0;
      while (p < rest.size() && HexDigit(rest[p]) >= 0) {
        v = v * 16 + HexDigit(rest[p]);
        ++p;
        ++digits;
      }
      if (digits == 0 || digits > 8) return Fail("dword: needs 1 to 8 hex digits");
      if (!RestIsEmpty(rest, p)) return Fail("unexpected text after the dword value");
      BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                   static_cast<BYTE>(v >> 24)};
      SetValue(current, name, REG_DWORD, b, 4);
      return true;
    }
    if (lower.compare(0, 3, u"hex") == 0) {
      size_t p = 3;
      DWORD type = REG_BINARY;
      if (p < rest.size() && rest[p] == u'(') {
        ++p;
        size_t digits = 0;
        type = 0;
        while (p < rest.size() && HexDigit(rest[p]) >= 0) {
          type = type * 16 + HexDigit(rest[p]);
          ++p;
          ++digits;
        }
        if (digits == 0 || digits > 8 || p >= rest.size() || rest[p] != u')')
          return Fail("hex(n): needs a type number in hex, as in hex(7):");
        ++p;
      }
      if (p >= rest.size() || rest[p] != u':') return Fail("expected ':' after hex");
      std::vector<BYTE> bytes;
      if (!HexBytes(rest.substr(p + 1), &bytes)) return false;
      SetValue(current, name, type, bytes.data(), bytes.size());
      return true;
    }
    return Fail("unknown kind of value (expected \"text\", dword:, hex: or hex(n):)");
  }

  bool Run() {
    size_t first = 0;
    while (first < lines.size() && Trim(lines[first]).empty()) ++first;
    if (first == lines.size()) return true;  // an empty file: an empty registry
    line = first;
    std::u16string header = Trim(lines[first]);
    if (header != u"Windows Registry Editor Version 5.00" && header != u"REGEDIT4")
      return Fail("not a registry file (the first line must be \"Windows Registry Editor Version 5.00\" or "
                  "\"REGEDIT4\")");
    for (line = first + 1; line < lines.size(); ++line) {
      std::u16string l = Trim(lines[line]);
      if (l.empty() || l[0] == u';') continue;
      bool ok;
      if (l[0] == u'[')
        ok = Section(l);
      else if (l[0] == u'"' || l[0] == u'@')
        ok = ValueLine(l);
      else
        ok = Fail("unrecognised line");
      if (!ok) return false;
    }
    return true;
  }
};

// ---- writing ------------------------------------------------------------------------

std::string Quote(const std::u16string &s) {
  std::u16string out = u"\"";
  for (char16_t c : s) {
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'"');
  return Utf16ToUtf8(out);
}

bool Writable(const std::u16string &name) {
  for (char16_t c : name)
    if (c == u'\r' || c == u'\n' || c == 0) return false;
  return true;
}

// A REG_SZ that reads back from a quoted text to exactly the same bytes.
bool AsText(const Value &v, std::u16string *text) {
  const std::vector<BYTE> &d = v.data;
  if (d.size() < 2 || d.size() % 2) return false;
  size_t n = d.size() / 2;
  text->clear();
  for (size_t i = 0; i < n; ++i) {
    char16_t c = static_cast<char16_t>(d[2 * i] | (d[2 * i + 1] << 8));
    if (i == n - 1) return c == 0;
    if (c == 0 || (c < 0x20 && c != u'\t') || c == 0x7F) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {  // keep only well-formed surrogate pairs
      if (i + 1 >= n - 1) return false;
      char16_t lo = static_cast<char16_t>(d[2 * i + 2] | (d[2 * i + 3] << 8));
      if (lo < 0xDC00 || lo > 0xDFFF) return false;
      text->push_back(c);
      text->push_back(lo);
      ++i;
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    text->push_back(c);
  }
  return false;
}

void WriteHex(std::string &out, size_t lineStart, const std::vector<BYTE> &data) {
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    out += buf;
    if (i + 1 < data.size()) {
      out.push_back(',');
      if (out.size() - lineStart > 76) {
        out += "\\\n  ";
        lineStart = out.size() - 2;
      }
    }
  }
}

void WriteValue(std::string &out, const Value &v) {
  size_t lineStart = out.size();
  out += v.name.empty() ? std::string("@") : Quote(v.name);
  out.push_back('=');
  std::u16string text;
  if (v.type == REG_SZ && AsText(v, &text)) {
    out += Quote(text);
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    char buf[16];
    uint32_t d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    out += buf;
  } else {
    char buf[24];
    if (v.type == REG_BINARY)
      std::snprintf(buf, sizeof buf, "hex:");
    else
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
    out += buf;
    WriteHex(out, lineStart, v.data);
  }
  out.push_back('\n');
}

void WriteKey(std::string &out, const Key &key, const std::string &path, bool isRoot,
              std::vector<std::string> *skipped) {
  if (!isRoot || !key.values.empty()) {
    out += "[" + path + "]\n";
    for (const Value &v : key.values) {
      if (Writable(v.name))
        WriteValue(out, v);
      else if (skipped)
        skipped->push_back("the value " + Quote(v.name) + " of [" + path + "]");
    }
    out.push_back('\n');
  }
  for (const auto &c : key.children) {
    const Key &child = *c.second;
    if (!Writable(child.name)) {
      if (skipped) skipped->push_back("the key [" + path + "\\" + Utf16ToUtf8(child.name) + "]");
      continue;
    }
    WriteKey(out, child, path + "\\" + Utf16ToUtf8(child.name), false, skipped);
  }
}

}  // namespace

bool ImportRegFile(const std::string &bytes, const std::string &label, Roots &roots, std::string *error) {
  std::u16string text;
  if (!Decode(bytes, &text)) {
    *error = label + ": a UTF-16 file must have an even number of bytes";
    return false;
  }
  Parser p;
  p.label = label;
  p.roots = &roots;
  std::u16string cur;
  for (char16_t c : text) {
    if (c == u'\n') {
      p.lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  p.lines.push_back(cur);
  if (!p.Run()) {
    *error = p.error;
    return false;
  }
  return true;
}

std::string ExportRegFile(const Roots &roots, std::vector<std::string> *skipped) {
  std::string out = "Windows Registry Editor Version 5.00\n\n";
  for (int i = 0; i < kRootCount; ++i) {
    if (roots[i]) WriteKey(out, *roots[i], Utf16ToUtf8(std::u16string(RootName(i))), true, skipped);
  }
  return out;
}

}  // namespace cesim::registry
