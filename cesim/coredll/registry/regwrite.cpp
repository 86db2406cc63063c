// Writing ".reg" files: the text form of a device's registry (regread.cpp
// reads it), and what a tree takes in the saved file.
//
// Written: "Windows Registry Editor Version 5.00", UTF-8, "\n" line ends, keys
// in alphabetical order (ignoring case), values in creation order.  A key
// gets its own [section] when it has values that can be written or no
// subkeys (the others come back as the parents of their subkeys), so the file grows with the tree,
// not with its depth squared.  A name with a lone surrogate cannot be
// written in UTF-8: such a registry is written as UTF-16LE with byte-order
// mark instead, which keeps the name exactly.  A REG_SZ
// is written as text when it reads back to the same bytes (one terminator at
// the end, no line breaks or other control characters); otherwise, like every
// value that has no text form, as hex(n) bytes, so that a round trip keeps
// every value's type and bytes exactly.
#include "registry/registry_internal.h"

#include "registry/registry_internal.h"

#include <cstdio>

namespace cesim::registry {

// A name the writer can put on a line of the file: no line break, no NUL
// (which no name made through the registry functions can hold either).  The
// reader refuses other names, so that what it accepts is saved complete.
bool Writable(const std::u16string &name) {
  for (char16_t c : name)
    if (c == u'\r' || c == u'\n' || c == 0) return false;
  return true;
}

namespace {

void AppendAscii(std::u16string &out, const char *s) {
  while (*s) out.push_back(static_cast<char16_t>(*s++));
}

void Quote(std::u16string &out, const std::u16string &s) {
  out.push_back(u'"');
  for (char16_t c : s) {
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'"');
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

void WriteHex(std::u16string &out, size_t lineStart, const std::vector<BYTE> &data) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
    if (i + 1 < data.size()) {
      out.push_back(u',');
      if (out.size() - lineStart > 76) {
        AppendAscii(out, "\\\n  ");
        lineStart = out.size() - 2;
      }
    }
  }
}

void WriteValue(std::u16string &out, const Value &v) {
  size_t lineStart = out.size();
  if (v.name.empty())
    out.push_back(u'@');
  else
    Quote(out, v.name);
  out.push_back(u'=');
  std::u16string text;
  char buf[24];
  if (v.type == REG_SZ && AsText(v, &text)) {
    Quote(out, text);
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    AppendAscii(out, buf);
  } else {
    if (v.type == REG_BINARY)
      std::snprintf(buf, sizeof buf, "hex:");
    else
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
    AppendAscii(out, buf);
    WriteHex(out, lineStart, v.data);
  }
  out.push_back(u'\n');
}

std::string PathText(const std::u16string &path) { return Utf16ToUtf8(path); }

// Writes a root and everything below it, depth first without recursion; the
// path of the current key is kept in one buffer that grows and shrinks.
void WriteTree(std::u16string &out, const Key &root, const std::u16string &rootName,
               std::vector<std::string> *skipped) {
  struct Frame {
    const Key *key;
    size_t pathLength;
    std::map<std::u16string, std::shared_ptr<Key>>::const_iterator next;
  };
  std::u16string path = rootName;
  std::vector<Frame> stack;
  auto enter = [&](const Key &key, bool isRoot) {
    bool writableChild = false, writableValue = false;
    for (const auto &c : key.children)
      if (Writable(c.second->name)) {
        writableChild = true;
        break;
      }
    for (const Value &v : key.values)
      if (v.live && Writable(v.name)) {
        writableValue = true;
        break;
      }
    // A key without values (or with none that can be written) comes back as
    // the parent of its subkeys.
    bool section = writableValue || (!isRoot && !writableChild);
    if (section) {
      out.push_back(u'[');
      out += path;
      AppendAscii(out, "]\n");
    }
    for (const Value &v : key.values) {
      if (!v.live) continue;
      if (Writable(v.name)) {
        WriteValue(out, v);
      } else if (skipped) {
        std::u16string quoted;
        Quote(quoted, v.name);
        skipped->push_back("the value " + Utf16ToUtf8(quoted) + " of [" + PathText(path) + "]");
      }
    }
    if (section) out.push_back(u'\n');
    stack.push_back(Frame{&key, path.size(), key.children.begin()});
  };
  enter(root, true);
  while (!stack.empty()) {
    Frame &f = stack.back();
    if (f.next == f.key->children.end()) {
      stack.pop_back();
      continue;
    }
    const Key &child = *f.next->second;
    ++f.next;
    path.resize(f.pathLength);
    if (!Writable(child.name)) {
      if (skipped) skipped->push_back("the key [" + PathText(path) + "\\" + Utf16ToUtf8(child.name) + "]");
      continue;
    }
    path.push_back(u'\\');
    path += child.name;
    enter(child, false);
  }
}

bool HasLoneSurrogate(const std::u16string &s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  }
  return false;
}

// The size of a piece of saved text in both encodings.
SavedSize SizeOfText(const std::u16string &text) {
  SavedSize z;
  z.units = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c < 0x80) {
      z.utf8 += 1;
    } else if (c < 0x800) {
      z.utf8 += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      z.utf8 += 4;
      ++i;
    } else {
      z.utf8 += 3;  // a lone surrogate is written as U+FFFD, but then the save is UTF-16 anyway
    }
  }
  return z;
}

}  // namespace

SavedSize SavedHeaderSize() { return SizeOfText(u"Windows Registry Editor Version 5.00\n\n"); }

SavedSize SavedValueSize(const Value &v) {
  if (!v.live) return SavedSize();
  thread_local std::u16string line;
  line.clear();
  WriteValue(line, v);
  SavedSize z = SizeOfText(line);
  if (line.capacity() > (size_t(1) << 20)) std::u16string().swap(line);
  z.lone = HasLoneSurrogate(v.name) ? 1 : 0;
  return z;
}

SavedSize SavedKeySize(const Key *key) {
  if (key->parent == nullptr) return SavedSize();
  SavedSize z;
  z.lone = HasLoneSurrogate(key->name) ? 1 : 0;
  // "[" path "]\n" and the blank line after the section.
  z.utf8 = z.units = 4;
  for (const Key *k = key; k; k = k->parent) {
    SavedSize part = SizeOfText(k->name);
    z.utf8 += part.utf8 + (k->parent ? 1 : 0);
    z.units += part.units + (k->parent ? 1 : 0);
  }
  return z;
}

SavedSize SavedTreeSize(const Key *top) {
  // Depth first without recursion, with the path's size kept along.
  struct Item {
    const Key *key;
    SavedSize path;  // of the key's path, its separators included
  };
  SavedSize total;
  std::vector<Item> todo;
  SavedSize topPath = SavedKeySize(top);
  if (top->parent != nullptr) {
    topPath.utf8 -= 4;
    topPath.units -= 4;
    topPath.lone = 0;
  } else {
    topPath = SizeOfText(top->name);
  }
  todo.push_back({top, topPath});
  bool first = true;
  while (!todo.empty()) {
    Item it = todo.back();
    todo.pop_back();
    if (it.key->parent != nullptr || !first) {
      total.utf8 += it.path.utf8 + 4;
      total.units += it.path.units + 4;
      if (HasLoneSurrogate(it.key->name)) ++total.lone;
    }
    first = false;
    for (const Value &v : it.key->values) total.Add(SavedValueSize(v));
    for (const auto &c : it.key->children) {
      SavedSize name = SizeOfText(c.second->name);
      SavedSize path = it.path;
      path.utf8 += name.utf8 + 1;
      path.units += name.units + 1;
      todo.push_back({c.second.get(), path});
    }
  }
  return total;
}

std::string ExportRegFile(const Roots &roots, std::vector<std::string> *skipped) {
  std::u16string out = u"Windows Registry Editor Version 5.00\n\n";
  for (int i = 0; i < kRootCount; ++i)
    if (roots[i]) WriteTree(out, *roots[i], RootName(i), skipped);
  if (!HasLoneSurrogate(out)) return Utf16ToUtf8(out);
  std::string wide = "\xFF\xFE";
  wide.reserve(2 + 2 * out.size());
  for (char16_t c : out) {
    wide.push_back(static_cast<char>(c & 0xFF));
    wide.push_back(static_cast<char>(c >> 8));
  }
  return wide;
}

}  // namespace cesim::registry

