// Reading ".reg" files: the text form of a device's registry (regwrite.cpp
// writes it).
//
// Read: "Windows Registry Editor Version 5.00" and "REGEDIT4" files, in UTF-16LE
// or UTF-16BE (with byte-order mark), UTF-8 (with or without one) or Latin-1.
// The encoding is decided with care: a file that is UTF-8 but for some bytes
// is refused at the first bad byte (line and column) rather than read as
// Latin-1, which is taken only when no byte sequence of the file is UTF-8.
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
// Keys deeper than kMaxKeyDepth are refused with their line, and so are key
// and value names holding a NUL or a carriage return, which the writer could
// not put back on a line.
#include "registry/registry_internal.h"

#include <cstdio>

namespace cesim::registry {
namespace {

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).  On a bad byte returns false with its offset in *bad.
// *multibyte tells whether any well-formed sequence of two or more bytes was
// seen before.
bool DecodeUtf8(const unsigned char *b, size_t n, std::u16string *text, size_t *bad, bool *multibyte) {
  text->clear();
  text->reserve(n);
  *multibyte = false;
  size_t i = 0;
  while (i < n) {
    unsigned c = b[i];
    if (c < 0x80) {
      text->push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp, min;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      *bad = i;
      return false;
    }
    if (i + len > n) {
      *bad = i;
      return false;
    }
    for (size_t k = 1; k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) {
        *bad = i;
        return false;
      }
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *bad = i;
      return false;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      text->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      text->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      text->push_back(static_cast<char16_t>(cp));
    }
    *multibyte = true;
    i += len;
  }
  return true;
}

std::string HexByte(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
  return buf;
}

// Text of the file for a message: at most 40 characters, control characters
// and what is not printable ASCII escaped.
std::string Shown(const std::u16string &s) {
  std::string out;
  size_t n = 0;
  for (char16_t c : s) {
    if (++n > 40) {
      out += "...";
      break;
    }
    if (c == u'"' || c == u'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, c < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// Decides the encoding and decodes; on failure *error holds the message
// without the label ("<line>: ..." or "<line>:<column>: ...").
bool Decode(const std::string &bytes, std::u16string *text, std::string *error) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t n = bytes.size();
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    bool little = b[0] == 0xFF;
    if (n % 2) {
      *error = "1: a UTF-16 file must have an even number of bytes (this one has " + std::to_string(n) + ")";
      return false;
    }
    text->clear();
    text->reserve(n / 2);
    for (size_t i = 2; i < n; i += 2)
      text->push_back(little ? static_cast<char16_t>(b[i] | (b[i + 1] << 8))
                             : static_cast<char16_t>((b[i] << 8) | b[i + 1]));
    return true;
  }
  size_t skip = 0;
  bool bom = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
  if (bom) skip = 3;
  if (!bom && n >= 4 && b[0] != 0 && b[1] == 0 && b[2] != 0 && b[3] == 0) {
    *error = "1: this is UTF-16LE text without a byte-order mark; a UTF-16 registry file must begin with the "
             "mark (the bytes FF FE)";
    return false;
  }
  if (!bom && n >= 4 && b[0] == 0 && b[1] != 0 && b[2] == 0 && b[3] != 0) {
    *error = "1: this is UTF-16BE text without a byte-order mark; a UTF-16 registry file must begin with the "
             "mark (the bytes FE FF, or FF FE for UTF-16LE)";
    return false;
  }
  size_t bad = 0;
  bool multibyte = false;
  if (DecodeUtf8(b + skip, n - skip, text, &bad, &multibyte)) return true;
  // Latin-1 only when nothing in the whole file is UTF-8 beyond ASCII.
  bool utf8Elsewhere = bom || multibyte;
  if (!utf8Elsewhere) {
    std::u16string rest;
    size_t bad2 = 0;
    size_t from = skip + bad + 1;
    for (;;) {
      bool more = false;
      bool ok = DecodeUtf8(b + from, n - from, &rest, &bad2, &more);
      if (more) {
        utf8Elsewhere = true;
        break;
      }
      if (ok) break;
      from += bad2 + 1;
    }
  }
  if (!utf8Elsewhere) {
    text->clear();
    text->reserve(n);
    for (size_t i = 0; i < n; ++i) text->push_back(b[i]);
    return true;
  }
  size_t at = skip + bad, lineStart = skip, line = 1;
  for (size_t i = skip; i < at; ++i)
    if (b[i] == '\n') ++line, lineStart = i + 1;
  size_t column = 1;
  for (size_t i = lineStart; i < at; ++i)
    if ((b[i] & 0xC0) != 0x80) ++column;
  *error = std::to_string(line) + ":" + std::to_string(column) + ": the byte " + HexByte(b[at]) +
           " is not UTF-8, but the file is UTF-8 " + (bom ? "(it begins with the UTF-8 byte-order mark)" :
           "elsewhere") + "; it is not read as Latin-1, which would change its other text.  Save the file as "
           "UTF-8 throughout";
  return false;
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
    for (const std::u16string &part : parts)
      if (!Writable(part))
        return Fail("the key name '" + Shown(part) + "' holds a NUL or carriage return, which a key name cannot hold");
    int root = RootIndex(parts[0]);
    if (root < 0) return Fail("unknown root key '" + Shown(parts[0]) + "'");
    if (!remove && parts.size() - 1 > kMaxKeyDepth)
      return Fail("the key is " + std::to_string(parts.size() - 1) + " levels deep; a key may be at most " +
                  std::to_string(kMaxKeyDepth) + " levels below its root");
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
    // gather continuation lines (appended in place: a value may span many lines)
    data = Trim(data);
    while (!data.empty() && data.back() == u'\\') {
      data.pop_back();
      if (line + 1 >= lines.size()) return Fail("the hex data goes on past the end of the file");
      ++line;
      data += Trim(lines[line]);
    }
    out->clear();
    size_t i = 0;
    while (i < data.size()) {
      while (i < data.size() && IsBlank(data[i])) ++i;
      if (i == data.size()) break;
      int hi = HexDigit(data[i]);
      if (hi < 0) return Fail("'" + Shown(data.substr(i, 1)) + "' is not a hex byte");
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
      if (!Writable(name))
        return Fail("the value name \"" + Shown(name) +
                    "\" holds a NUL or carriage return, which a value name cannot hold");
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
    if (header != u"Windows Registry Editor Version 5.00" && header != u"REGEDIT4") {
      size_t cr = header.find(u'\r');
      if (cr != std::u16string::npos && (header.compare(0, cr, u"Windows Registry Editor Version 5.00") == 0 ||
                                        header.compare(0, cr, u"REGEDIT4") == 0))
        return Fail("the lines of this file end in a carriage return alone (CR, as on old Macs); a registry "
                    "file needs LF or CR LF line ends");
      return Fail("not a registry file (the first line must be \"Windows Registry Editor Version 5.00\" or "
                  "\"REGEDIT4\"; it is \"" + Shown(header) + "\")");
    }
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

}  // namespace

bool ImportRegFile(const std::string &bytes, const std::string &label, Roots &roots, std::string *error,
                   SavedSize *size) {
  if (bytes.size() > kMaxRegFileBytes) {
    *error = label + ": the registry file has " + std::to_string(bytes.size()) + " bytes; at most " +
             std::to_string(kMaxRegFileBytes) + " are read";
    return false;
  }
  std::u16string text;
  std::string why;
  if (!Decode(bytes, &text, &why)) {
    *error = label + ":" + why;
    return false;
  }
  Parser p;
  p.label = label;
  p.roots = &roots;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) {
      p.lines.push_back(text.substr(start));
      break;
    }
    p.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  text.clear();
  text.shrink_to_fit();
  if (!p.Run()) {
    *error = p.error;
    return false;
  }
  // What is read is saved again at shutdown: a registry that the save would
  // write larger than the limit (another encoding, or hex for text that has
  // no text form) is refused now, not at the next boot.
  SavedSize saved = SavedHeaderSize();
  for (int i = 0; i < kRootCount; ++i)
    if (roots[i]) saved.Add(SavedTreeSize(roots[i].get()));
  if (saved.Bytes() > kMaxRegFileBytes) {
    *error = label + ": this registry would be saved as " + std::to_string(saved.Bytes()) +
             " bytes, more than the " + std::to_string(kMaxRegFileBytes) + " a registry file may have";
    return false;
  }
  if (size) *size = saved;
  return true;
}

}  // namespace cesim::registry
