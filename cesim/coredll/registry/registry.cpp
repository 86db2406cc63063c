// The device's registry: an in-memory tree per booted device, loaded from and
// saved to the device's ".reg" file.
//
// Handles: the four predefined roots, and open keys with values from 0x00C00000
// on in steps of 4, never reused while the device runs.  An open handle keeps
// its key alive; when the key is deleted the handle stays valid but every
// operation through it fails with ERROR_KEY_DELETED.
//
// Like the device's registry functions, these set the thread's last error to
// the code they return when they fail, so that callers may report GetLastError.
#include "registry/registry_internal.h"

#include "kernel/kernel_internal.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace fs = std::filesystem;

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
  for (Value &v : key->values)
    if (EqualsNoCase(v.name, name)) return &v;
  return nullptr;
}

void SetValue(Key *key, const std::u16string &name, DWORD type, const BYTE *data, size_t size) {
  Value *v = FindValue(key, name);
  if (!v) {
    key->values.emplace_back();
    v = &key->values.back();
    v->name = name;
  }
  v->type = type;
  v->data.assign(data, data + size);
}

bool DeleteValue(Key *key, const std::u16string &name) {
  for (auto it = key->values.begin(); it != key->values.end(); ++it) {
    if (EqualsNoCase(it->name, name)) {
      key->values.erase(it);
      return true;
    }
  }
  return false;
}

static void MarkDeleted(Key *key) {
  key->deleted = true;
  for (auto &c : key->children) {
    MarkDeleted(c.second.get());
    c.second->parent = nullptr;  // an open handle may outlive this key
  }
}

void DeleteTree(Key *key) {
  MarkDeleted(key);
  Key *parent = key->parent;
  key->parent = nullptr;
  if (parent) parent->children.erase(FoldCase(key->name));  // may destroy `key`
}

}  // namespace cesim::registry

namespace cesim {
namespace {

using registry::Key;
using registry::Value;

constexpr uintptr_t kFirstKeyHandle = 0x00C00000;

struct Registry {
  std::mutex mutex;
  bool open = false;
  registry::Roots roots;
  std::unordered_map<uintptr_t, std::shared_ptr<Key>> handles;
  uintptr_t nextHandle = kFirstKeyHandle;
  fs::path file;
  bool dirty = false;
};

Registry &Reg() {
  static Registry *r = new Registry;
  return *r;
}

LONG Fail(LONG code) {
  SetLastError(static_cast<DWORD>(code));
  return code;
}

// Index of a predefined root handle, or -1.  The 32-bit form of the values is
// accepted as well as the sign-extended one.
int PredefinedIndex(HKEY h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  uintptr_t high = v >> 32;
  if (high != 0 && high != 0xFFFFFFFFu) return -1;
  uint32_t low = static_cast<uint32_t>(v);
  if (low >= 0x80000000u && low <= 0x80000003u) return static_cast<int>(low - 0x80000000u);
  return -1;
}

// Finds the key behind a handle; sets *code when there is none or it was deleted.
Key *Resolve(Registry &r, HKEY h, LONG *code) {
  if (!r.open) {
    *code = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  int root = PredefinedIndex(h);
  if (root >= 0) return r.roots[root].get();
  auto it = r.handles.find(reinterpret_cast<uintptr_t>(h));
  if (it == r.handles.end()) {
    *code = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (it->second->deleted) {
    *code = ERROR_KEY_DELETED;
    return nullptr;
  }
  return it->second.get();
}

HKEY NewHandle(Registry &r, Key *key) {
  // Find the owning pointer: the parent's entry, or a root.
  std::shared_ptr<Key> owned;
  if (key->parent) {
    owned = key->parent->children.at(FoldCase(key->name));
  } else {
    for (auto &root : r.roots)
      if (root.get() == key) owned = root;
  }
  uintptr_t value = r.nextHandle;
  r.nextHandle += 4;
  r.handles.emplace(value, std::move(owned));
  return reinterpret_cast<HKEY>(value);
}

void ResetTree(Registry &r) {
  for (auto &root : r.roots) {
    root = std::make_shared<Key>();
  }
  for (int i = 0; i < registry::kRootCount; ++i) r.roots[i]->name = registry::RootName(i);
}

// Copies `src` into a caller's buffer as the registry functions do.
LONG CopyData(const std::vector<BYTE> &src, LPBYTE lpData, LPDWORD lpcbData) {
  DWORD size = static_cast<DWORD>(src.size());
  if (!lpcbData) return ERROR_SUCCESS;
  if (!lpData) {
    *lpcbData = size;
    return ERROR_SUCCESS;
  }
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(lpData, src.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

}  // namespace

namespace kernel {

bool RegistryBoot(const fs::path &file, std::string *error) {
  Registry &r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  ResetTree(r);
  r.handles.clear();
  r.nextHandle = kFirstKeyHandle;
  r.file = file;
  r.dirty = false;
  std::error_code ec;
  if (!file.empty() && fs::exists(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      *error = "cannot read the registry file " + file.string();
      return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!registry::ImportRegFile(bytes.str(), file.string(), r.roots, error)) {
      ResetTree(r);
      return false;
    }
  }
  r.open = true;
  return true;
}

bool RegistrySave(bool onlyWhenChanged, std::string *error) {
  Registry &r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.open || r.file.empty()) return true;
  if (onlyWhenChanged && !r.dirty) return true;
  std::vector<std::string> skipped;
  std::string text = registry::ExportRegFile(r.roots, &skipped);
  for (const std::string &s : skipped)
    std::fprintf(stderr, "cesim: registry: %s cannot be written to a .reg file and is not saved\n", s.c_str());
  fs::path tmp = r.file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      *error = "cannot write the registry file " + r.file.string();
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, r.file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    *error = "cannot replace the registry file " + r.file.string() + ": " + ec.message();
    return false;
  }
  r.dirty = false;
  return true;
}

void RegistryShutdown() {
  Registry &r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.open = false;
  r.handles.clear();
  for (auto &root : r.roots) root.reset();
  r.file.clear();
  r.dirty = false;
}

}  // namespace kernel
}  // namespace cesim

using cesim::FoldCase;
using cesim::ToU16;
using cesim::registry::Key;
using cesim::registry::Value;

extern "C" {

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return cesim::Fail(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  std::vector<std::u16string> parts = cesim::registry::SplitPath(ToU16(lpSubKey));
  if (parts.empty() && cesim::PredefinedIndex(hKey) >= 0) {
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  for (const std::u16string &part : parts) {
    key = cesim::registry::FindChild(key, part);
    if (!key) return cesim::Fail(ERROR_FILE_NOT_FOUND);
  }
  *phkResult = cesim::NewHandle(r, key);
  return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  if (!phkResult) return cesim::Fail(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  std::vector<std::u16string> parts = cesim::registry::SplitPath(ToU16(lpSubKey));
  bool created = false;
  for (const std::u16string &part : parts) key = cesim::registry::CreateChild(key, part, &created);
  if (created) r.dirty = true;
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  if (parts.empty() && cesim::PredefinedIndex(hKey) >= 0)
    *phkResult = hKey;
  else
    *phkResult = cesim::NewHandle(r, key);
  return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.open && cesim::PredefinedIndex(hKey) >= 0) return ERROR_SUCCESS;
  if (r.handles.erase(reinterpret_cast<uintptr_t>(hKey)) == 0) return cesim::Fail(ERROR_INVALID_HANDLE);
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  if (lpData && !lpcbData) return cesim::Fail(ERROR_INVALID_PARAMETER);
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  Value *v = cesim::registry::FindValue(key, ToU16(lpValueName));
  if (!v) return cesim::Fail(ERROR_FILE_NOT_FOUND);
  if (lpType) *lpType = v->type;
  code = cesim::CopyData(v->data, lpData, lpcbData);
  return code == ERROR_SUCCESS ? code : cesim::Fail(code);
}

LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData,
                           DWORD cbData) {
  if (!lpData && cbData != 0) return cesim::Fail(ERROR_INVALID_PARAMETER);
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  cesim::registry::SetValue(key, ToU16(lpValueName), dwType, lpData, cbData);
  r.dirty = true;
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  if (!cesim::registry::DeleteValue(key, ToU16(lpValueName))) return cesim::Fail(ERROR_FILE_NOT_FOUND);
  r.dirty = true;
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  std::vector<std::u16string> parts = cesim::registry::SplitPath(ToU16(lpSubKey));
  if (parts.empty()) return cesim::Fail(ERROR_INVALID_PARAMETER);
  for (const std::u16string &part : parts) {
    key = cesim::registry::FindChild(key, part);
    if (!key) return cesim::Fail(ERROR_FILE_NOT_FOUND);
  }
  cesim::registry::DeleteTree(key);
  r.dirty = true;
  return ERROR_SUCCESS;
}

LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return cesim::Fail(ERROR_INVALID_PARAMETER);
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  if (dwIndex >= key->children.size()) return cesim::Fail(ERROR_NO_MORE_ITEMS);
  auto it = key->children.begin();
  std::advance(it, dwIndex);
  const std::u16string &name = it->second->name;
  if (name.size() + 1 > *lpcchName) return cesim::Fail(ERROR_MORE_DATA);
  std::memcpy(lpName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) {
    lpftLastWriteTime->dwLowDateTime = 0;
    lpftLastWriteTime->dwHighDateTime = 0;
  }
  return ERROR_SUCCESS;
}

LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return cesim::Fail(ERROR_INVALID_PARAMETER);
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  if (dwIndex >= key->values.size()) return cesim::Fail(ERROR_NO_MORE_ITEMS);
  const Value &v = key->values[dwIndex];
  if (v.name.size() + 1 > *lpcchValueName) return cesim::Fail(ERROR_MORE_DATA);
  std::memcpy(lpValueName, v.name.c_str(), (v.name.size() + 1) * sizeof(WCHAR));
  *lpcchValueName = static_cast<DWORD>(v.name.size());
  if (lpType) *lpType = v.type;
  code = cesim::CopyData(v.data, lpData, lpcbData);
  return code == ERROR_SUCCESS ? code : cesim::Fail(code);
}

}  // extern "C"
