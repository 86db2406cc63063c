// The registry's tree: the roots' names, keys found, made, deleted and let
// go of, and their values set, found, deleted and compacted.  The registry
// functions (registry.cpp), the ".reg" file reader and writer (regread.cpp,
// regwrite.cpp) and the merge of registry files (merge.cpp) work on it.
#include "registry/registry_internal.h"

namespace cesim::registry {

namespace {
const char16_t *const kRootNames[kRootCount] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                                u"HKEY_USERS"};
const char16_t *const kRootShortNames[kRootCount] = {u"HKCR", u"HKCU", u"HKLM", u"HKU"};
}  // namespace

const char16_t *RootName(int index) { return kRootNames[index]; }

int RootIndex(const std::u16string &name) {
  for (int i = 0; i < kRootCount; ++i)
    if (EqualsNoCase(name, kRootNames[i]) || EqualsNoCase(name, kRootShortNames[i])) return i;
  return -1;
}

std::vector<std::u16string> SplitPath(const std::u16string &path) {
  std::vector<std::u16string> parts;
  std::u16string cur;
  for (char16_t c : path) {
    if (c == u'\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

Key *FindChild(Key *key, const std::u16string &name) {
  auto it = key->children.find(FoldCase(name));
  return it == key->children.end() ? nullptr : it->second.get();
}

Key *CreateChild(Key *key, const std::u16string &name, bool *created) {
  std::u16string folded = FoldCase(name);
  auto it = key->children.find(folded);
  if (it != key->children.end()) {
    if (created) *created = false;
    return it->second.get();
  }
  auto child = std::make_shared<Key>();
  child->name = name;
  child->parent = key;
  Key *raw = child.get();
  key->children.emplace(folded, std::move(child));
  if (created) *created = true;
  return raw;
}

Value *FindValue(Key *key, const std::u16string &name) {
  auto it = key->valueIndex.find(FoldCase(name));
  return it == key->valueIndex.end() ? nullptr : &key->values[it->second];
}

void SetValue(Key *key, const std::u16string &name, DWORD type, const BYTE *data, size_t size) {
  Value *v = FindValue(key, name);
  if (!v) {
    key->valueIndex.emplace(FoldCase(name), key->values.size());
    key->values.emplace_back();
    v = &key->values.back();
    v->name = name;
  }
  v->type = type;
  v->data.assign(data, data + size);
}

bool DeleteValue(Key *key, const std::u16string &name) {
  auto it = key->valueIndex.find(FoldCase(name));
  if (it == key->valueIndex.end()) return false;
  Value &v = key->values[it->second];
  key->valueIndex.erase(it);
  v.live = false;
  v.name.clear();
  std::vector<BYTE>().swap(v.data);
  ++key->deadValues;
  if (key->deadValues > 64 && key->deadValues * 2 > key->values.size()) CompactValues(key);
  return true;
}

void CompactValues(Key *key) {
  if (key->deadValues == 0) return;
  size_t out = 0;
  for (size_t i = 0; i < key->values.size(); ++i) {
    if (!key->values[i].live) continue;
    if (out != i) {
      key->values[out] = std::move(key->values[i]);
      key->valueIndex[FoldCase(key->values[out].name)] = out;
    }
    ++out;
  }
  key->values.resize(out);
  key->deadValues = 0;
}

size_t KeyDepth(const Key *key) {
  size_t depth = 0;
  for (const Key *k = key->parent; k; k = k->parent) ++depth;
  return depth;
}

// Marks a subtree deleted without recursion (trees may be deep).
static void MarkDeleted(Key *top) {
  std::vector<Key *> pending{top};
  while (!pending.empty()) {
    Key *key = pending.back();
    pending.pop_back();
    key->deleted = true;
    for (auto &c : key->children) {
      c.second->parent = nullptr;  // an open handle may outlive this key
      pending.push_back(c.second.get());
    }
  }
}

void DeleteTree(Key *key) {
  MarkDeleted(key);
  Key *parent = key->parent;
  key->parent = nullptr;
  if (!parent) return;
  auto it = parent->children.find(FoldCase(key->name));
  if (it == parent->children.end()) return;
  std::shared_ptr<Key> detached = std::move(it->second);
  parent->children.erase(it);
  FreeTree(std::move(detached));  // may destroy `key`
}

// Frees a tree without recursion: children are taken off their parents
// before the parents go.
void FreeTree(std::shared_ptr<Key> top) {
  std::vector<std::shared_ptr<Key>> pending;
  if (top) pending.push_back(std::move(top));
  while (!pending.empty()) {
    std::shared_ptr<Key> key = std::move(pending.back());
    pending.pop_back();
    if (key.use_count() > 1) continue;  // an open handle keeps it, and so its subtree
    for (auto &c : key->children) pending.push_back(std::move(c.second));
    key->children.clear();
  }
}

}  // namespace cesim::registry
