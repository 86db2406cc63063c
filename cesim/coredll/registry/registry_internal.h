// The registry's tree, shared by the registry functions (registry.cpp) and the
// ".reg" file reader and writer (regfile.cpp).
#pragma once

#include "internal/core.h"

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
};

struct Key {
  std::u16string name;  // as created
  Key *parent = nullptr;
  std::map<std::u16string, std::shared_ptr<Key>> children;  // by case-folded name
  std::vector<Value> values;                                // in creation order
  std::unordered_map<std::u16string, size_t> valueIndex;    // case-folded name -> index in values
  bool deleted = false;
};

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
bool ImportRegFile(const std::string &bytes, const std::string &label, Roots &roots, std::string *error);
// Writes the whole tree in the "Windows Registry Editor Version 5.00" format:
// UTF-8, or UTF-16LE with byte-order mark when a name holds a lone surrogate
// (which UTF-8 cannot carry).  Names that cannot be written (they contain a
// line break) are left out and listed in `skipped`.
std::string ExportRegFile(const Roots &roots, std::vector<std::string> *skipped);

}  // namespace cesim::registry
