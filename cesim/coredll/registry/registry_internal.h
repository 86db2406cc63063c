// The registry's tree, shared by the registry functions (registry.cpp), the
// ".reg" file reader (regread.cpp) and writer (regwrite.cpp) and the merge of
// registry files (merge.cpp).  The tree's own operations are in tree.cpp, the registry file
// on the host in hostfile.cpp.
#pragma once

#include "internal/core.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cesim::registry {

struct Value {
  std::u16string name;  // as first set; "" is the default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool live = true;     // false: deleted, its slot waits for CompactValues
};

struct Key {
  std::u16string name;  // as created
  Key *parent = nullptr;
  std::map<std::u16string, std::shared_ptr<Key>> children;  // by case-folded name
  std::vector<Value> values;                                // in creation order, deleted ones among them
  std::unordered_map<std::u16string, size_t> valueIndex;    // case-folded name -> index in values (live ones)
  size_t deadValues = 0;                                    // deleted slots in values
  bool deleted = false;
};

// Removes the slots of deleted values (a deleted value only marks its slot, so
// that deleting many values costs time in proportion to their number; the
// slots go when they outnumber the others, or before the values are counted
// by index).
void CompactValues(Key *key);

// What a tree takes in a saved ".reg" file: the exact UTF-8 bytes and UTF-16
// code units of its lines (key sections counted for every key, whether the
// save writes one or not), and how many names hold a lone surrogate, which
// makes the save write UTF-16 instead.  Bytes() is what the save would write
// at most; the limit kMaxRegFileBytes is kept where data enters (the import,
// RegSetValueExW, RegCreateKeyExW) so that no save makes a file that the next
// boot refuses.
struct SavedSize {
  uint64_t utf8 = 0;
  uint64_t units = 0;
  uint64_t lone = 0;
  void Add(const SavedSize &o) {
    utf8 += o.utf8;
    units += o.units;
    lone += o.lone;
  }
  void Sub(const SavedSize &o) {
    utf8 -= o.utf8;
    units -= o.units;
    lone -= o.lone;
  }
  uint64_t Bytes() const { return lone ? 2 + 2 * units : utf8; }
};
// The file's first line and the blank line after it.
SavedSize SavedHeaderSize();
// The line of one value.
SavedSize SavedValueSize(const Value &v);
// The section line of `key` (its whole path from its root; nothing for a root).
SavedSize SavedKeySize(const Key *key);
// `key` with its values and everything below it (the key's own section line
// included unless it is a root).
SavedSize SavedTreeSize(const Key *key);

// Keys may be nested at most this deep below their root (as in the desktop
// registry); deeper keys are refused at import and by RegCreateKeyExW.
constexpr size_t kMaxKeyDepth = 512;
// A registry file may be at most this large (far beyond any device's).
constexpr size_t kMaxRegFileBytes = size_t(64) << 20;

// Levels below its root (a root is 0).
size_t KeyDepth(const Key *key);

constexpr int kRootCount = 4;  // HKCR, HKCU, HKLM, HKU, in the order of their handle values
using Roots = std::shared_ptr<Key>[kRootCount];

// "HKEY_CLASSES_ROOT", ... by root index.
const char16_t *RootName(int index);
// Root index of a full ("HKEY_LOCAL_MACHINE") or short ("HKLM") name, or -1.
int RootIndex(const std::u16string &name);

// Splits a subkey path at backslashes, skipping empty components.
std::vector<std::u16string> SplitPath(const std::u16string &path);

Key *FindChild(Key *key, const std::u16string &name);
Key *CreateChild(Key *key, const std::u16string &name, bool *created);
Value *FindValue(Key *key, const std::u16string &name);
void SetValue(Key *key, const std::u16string &name, DWORD type, const BYTE *data, size_t size);
bool DeleteValue(Key *key, const std::u16string &name);
// Detaches `key` from its parent and marks it and everything below deleted.
void DeleteTree(Key *key);
// Lets go of a tree without recursion; keys that open handles still hold stay.
void FreeTree(std::shared_ptr<Key> top);

// Reads a ".reg" file's bytes into `roots`.  On failure `error` says where
// ("<label>:<line>: <what>", or "<label>:<line>:<column>: <what>" for a byte
// that is not text).
// A file whose registry would be saved larger than kMaxRegFileBytes is refused
// as well.  *size (when given) is then the saved size of the roots.
bool ImportRegFile(const std::string &bytes, const std::string &label, Roots &roots, std::string *error,
                   SavedSize *size = nullptr);
// Writes the whole tree in the "Windows Registry Editor Version 5.00" format:
// UTF-8, or UTF-16LE with byte-order mark when a name holds a lone surrogate
// (which UTF-8 cannot carry).  Names that cannot be written (they contain a
// line break) are left out and listed in `skipped`.
std::string ExportRegFile(const Roots &roots, std::vector<std::string> *skipped);

// A name the writer can put on a line of a ".reg" file (regwrite.cpp): no
// line break, no NUL.  The reader refuses other names.
bool Writable(const std::u16string &name);

// The registry file on the host (hostfile.cpp).  Reads `file` into *bytes;
// *exists is false (and the result true) when there is none.  Only a regular
// file of at most kMaxRegFileBytes is read: no link (the file is the
// device's, beside its root), no device or pipe.
bool ReadRegistryFile(const std::filesystem::path &file, std::string *bytes, bool *exists, std::string *error);
// Writes `text` as `file`: into a new temporary file of a unique name in the
// same folder, then renamed over `file` (never written through a link).
bool ReplaceFile(const std::filesystem::path &file, const std::string &text, std::string *error);

}  // namespace cesim::registry
