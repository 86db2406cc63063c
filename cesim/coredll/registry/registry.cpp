// The device's registry: an in-memory tree per booted device, loaded from and
// saved to the device's ".reg" file, its open key handles and the registry
// functions.  (The tree's own operations: tree.cpp; the file on the host:
// hostfile.cpp; the ".reg" text: regread.cpp and regwrite.cpp; the runner's
// merge: merge.cpp.)
//
// Handles: the four predefined roots, and open keys with values from 0x00C00000
// on in steps of 4, never reused while the device runs.  An open handle keeps
// its key alive; when the key is deleted the handle stays valid but every
// operation through it fails with ERROR_KEY_DELETED.
//
// Each open handle belongs to the process that opened it; when that process
// ends, its handles are closed, as the device's kernel closes a process's
// handles at its end (host::RegistryKeysClosedAtProcessEnd counts them).
//
// Subkey paths: RegOpenKeyExW takes one that begins with a backslash as the
// same path without it, as the device does (its programs open
// "\SOFTWARE\Norva\Camera\P1" so).  RegCreateKeyExW, whose reference says the
// subkey must not begin with a backslash, and RegDeleteKeyW refuse such a path
// with ERROR_BAD_PATHNAME, the code desktop Win32 gives for it.
//
// Like the device's registry functions, these set the thread's last error to
// the code they return when they fail, so that callers may report GetLastError.
#include "registry/registry_internal.h"

#include "kernel/kernel_internal.h"

#include "cesim/registry.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace fs = std::filesystem;

namespace cesim {
namespace {

using registry::Key;
using registry::Value;

constexpr uintptr_t kFirstKeyHandle = 0x00C00000;

static_assert(registry::kMaxKeyDepth == host::kRegistryMaxKeyDepth, "one depth limit");
static_assert(registry::kMaxRegFileBytes == host::kRegistryFileMaxBytes, "one size limit");

// An open key handle: the key it keeps alive and the process that opened it.
struct OpenKey {
  std::shared_ptr<Key> key;
  DWORD owner = 0;
};

struct Registry {
  std::mutex mutex;
  bool open = false;
  registry::Roots roots;
  std::unordered_map<uintptr_t, OpenKey> handles;
  size_t closedAtProcessEnd = 0;  // since boot
  uintptr_t nextHandle = kFirstKeyHandle;
  fs::path file;
  bool dirty = false;
  registry::SavedSize saved;  // what the tree takes in the saved file (registry_internal.h)
  // failure injection (host::FailRegistryCalls)
  host::RegistryCall failCall = host::RegistryCall::Any;
  int failSkip = 0;
  int failCount = 0;
  LONG failError = ERROR_SUCCESS;
};

Registry &Reg() {
  static Registry *r = new Registry;
  return *r;
}

LONG Fail(LONG code) {
  SetLastError(static_cast<DWORD>(code));
  return code;
}

// Whether this call of `call` is one that injection makes fail; with the
// registry's mutex held.
bool Injected(Registry &r, host::RegistryCall call, LONG *code) {
  if (r.failCount <= 0) return false;
  if (r.failCall != host::RegistryCall::Any && r.failCall != call) return false;
  if (r.failSkip > 0) {
    --r.failSkip;
    return false;
  }
  --r.failCount;
  *code = r.failError;
  return true;
}

void StopInjection(Registry &r) {
  r.failCount = 0;
  r.failSkip = 0;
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
  if (it->second.key->deleted) {
    *code = ERROR_KEY_DELETED;
    return nullptr;
  }
  return it->second.key.get();
}

// `owner` is the id of the process the calling thread acts as, taken before
// the registry's mutex (the process table has its own).
HKEY NewHandle(Registry &r, Key *key, DWORD owner) {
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
  r.handles.emplace(value, OpenKey{std::move(owned), owner});
  return reinterpret_cast<HKEY>(value);
}

// The process that a new handle belongs to.
DWORD CallerProcessId() {
  Process *p = CurrentProcess();
  return p ? p->id : 0;
}

// A subkey path that begins with a backslash names no subkey.
bool BeginsWithBackslash(LPCWSTR subKey) { return subKey && subKey[0] == u'\\'; }

// Closes the handles the ending process still holds.
void OnProcessEnd(DWORD processId) {
  Registry &r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto it = r.handles.begin(); it != r.handles.end();) {
    if (it->second.owner == processId) {
      it = r.handles.erase(it);
      ++r.closedAtProcessEnd;
    } else {
      ++it;
    }
  }
}

struct Registration {
  Registration() { RegisterProcessEndHook(&OnProcessEnd); }
};
Registration g_registration;

void ResetTree(Registry &r) {
  for (auto &root : r.roots) {
    registry::FreeTree(std::move(root));
    root = std::make_shared<Key>();
  }
  for (int i = 0; i < registry::kRootCount; ++i) r.roots[i]->name = registry::RootName(i);
  r.saved = registry::SavedHeaderSize();
}

void DropTree(Registry &r) {
  r.handles.clear();
  for (auto &root : r.roots) registry::FreeTree(std::move(root));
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
  r.handles.clear();
  r.closedAtProcessEnd = 0;
  ResetTree(r);
  r.nextHandle = kFirstKeyHandle;
  r.file = file;
  r.dirty = false;
  StopInjection(r);
  if (!file.empty()) {
    std::string bytes;
    bool exists = false;
    if (!registry::ReadRegistryFile(file, &bytes, &exists, error)) return false;
    if (exists && !registry::ImportRegFile(bytes, file.string(), r.roots, error, &r.saved)) {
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
  if (text.size() > registry::kMaxRegFileBytes) {
    // The limit is kept where data enters; a file the next boot would refuse
    // is never written.
    *error = "the registry is not saved to " + r.file.string() + ": it would take " + std::to_string(text.size()) +
             " bytes, more than the " + std::to_string(registry::kMaxRegFileBytes) + " the boot reads";
    return false;
  }
  if (!registry::ReplaceFile(r.file, text, error)) return false;
  r.dirty = false;
  return true;
}

void RegistryShutdown() {
  Registry &r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.open = false;
  DropTree(r);
  r.file.clear();
  r.dirty = false;
  StopInjection(r);
}

}  // namespace kernel

namespace host {

size_t OpenRegistryKeys() {
  Registry &r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.open ? r.handles.size() : 0;
}

size_t RegistryKeysClosedAtProcessEnd() {
  Registry &r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.open ? r.closedAtProcessEnd : 0;
}

void FailRegistryCalls(RegistryCall call, int skip, int count, LONG error) {
  Registry &r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.failCall = call;
  r.failSkip = skip > 0 ? skip : 0;
  r.failCount = count > 0 ? count : 0;
  r.failError = error;
}

}  // namespace host
}  // namespace cesim

using cesim::FoldCase;
using cesim::ToU16;
using cesim::registry::Key;
using cesim::registry::Value;

extern "C" {

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return cesim::Fail(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  DWORD owner = cesim::CallerProcessId();
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  if (cesim::Injected(r, cesim::host::RegistryCall::OpenKey, &code)) return cesim::Fail(code);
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
  *phkResult = cesim::NewHandle(r, key, owner);
  return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  if (!phkResult) return cesim::Fail(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  DWORD owner = cesim::CallerProcessId();
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  if (cesim::Injected(r, cesim::host::RegistryCall::CreateKey, &code)) return cesim::Fail(code);
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  if (cesim::BeginsWithBackslash(lpSubKey)) return cesim::Fail(ERROR_BAD_PATHNAME);
  std::vector<std::u16string> parts = cesim::registry::SplitPath(ToU16(lpSubKey));
  // a key may lie at most kMaxKeyDepth levels below its root, so that the
  // registry file written from it can be read again
  size_t depth = cesim::registry::KeyDepth(key);
  {
    Key *k = key;
    size_t existing = 0;
    while (existing < parts.size() && (k = cesim::registry::FindChild(k, parts[existing])) != nullptr) ++existing;
    if (depth + parts.size() > cesim::registry::kMaxKeyDepth && existing < parts.size())
      return cesim::Fail(ERROR_BADKEY);
  }
  // New keys take their section lines in the saved file: refused when they
  // would make it larger than its limit.
  {
    cesim::registry::SavedSize next = r.saved;
    Key *k = key;  // the deepest key that exists so far; null below a new one
    std::vector<std::unique_ptr<Key>> chain;
    for (const std::u16string &part : parts) {
      Key *child = k ? cesim::registry::FindChild(k, part) : nullptr;
      if (child) {
        k = child;
        continue;
      }
      auto made = std::make_unique<Key>();
      made->name = part;
      made->parent = chain.empty() ? k : chain.back().get();
      next.Add(cesim::registry::SavedKeySize(made.get()));
      chain.push_back(std::move(made));
      k = nullptr;  // everything below a new key is new
    }
    if (!chain.empty() && next.Bytes() > cesim::registry::kMaxRegFileBytes) return cesim::Fail(ERROR_OUTOFMEMORY);
    r.saved = next;
  }
  bool created = false;
  for (const std::u16string &part : parts) key = cesim::registry::CreateChild(key, part, &created);
  if (created) r.dirty = true;
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  if (parts.empty() && cesim::PredefinedIndex(hKey) >= 0)
    *phkResult = hKey;
  else
    *phkResult = cesim::NewHandle(r, key, owner);
  return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  if (cesim::Injected(r, cesim::host::RegistryCall::CloseKey, &code)) return cesim::Fail(code);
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
  if (cesim::Injected(r, cesim::host::RegistryCall::QueryValue, &code)) return cesim::Fail(code);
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
  if (cesim::Injected(r, cesim::host::RegistryCall::SetValue, &code)) return cesim::Fail(code);
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  const std::u16string name = ToU16(lpValueName);
  // The registry file may not grow past its limit: a value that would make
  // the saved file larger is refused (one that does not grow it is not).
  Value candidate;
  candidate.name = name;
  candidate.type = dwType;
  candidate.data.assign(lpData, lpData + cbData);
  cesim::registry::SavedSize next = r.saved;
  if (const Value *old = cesim::registry::FindValue(key, name)) next.Sub(cesim::registry::SavedValueSize(*old));
  next.Add(cesim::registry::SavedValueSize(candidate));
  if (next.Bytes() > cesim::registry::kMaxRegFileBytes && next.Bytes() > r.saved.Bytes())
    return cesim::Fail(ERROR_OUTOFMEMORY);
  cesim::registry::SetValue(key, name, dwType, lpData, cbData);
  r.saved = next;
  r.dirty = true;
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  if (cesim::Injected(r, cesim::host::RegistryCall::DeleteValue, &code)) return cesim::Fail(code);
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  const std::u16string name = ToU16(lpValueName);
  const Value *old = cesim::registry::FindValue(key, name);
  if (old == nullptr) return cesim::Fail(ERROR_FILE_NOT_FOUND);
  r.saved.Sub(cesim::registry::SavedValueSize(*old));
  cesim::registry::DeleteValue(key, name);
  r.dirty = true;
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  cesim::Registry &r = cesim::Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  LONG code = ERROR_SUCCESS;
  if (cesim::Injected(r, cesim::host::RegistryCall::DeleteKey, &code)) return cesim::Fail(code);
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  if (cesim::BeginsWithBackslash(lpSubKey)) return cesim::Fail(ERROR_BAD_PATHNAME);
  std::vector<std::u16string> parts = cesim::registry::SplitPath(ToU16(lpSubKey));
  if (parts.empty()) return cesim::Fail(ERROR_INVALID_PARAMETER);
  for (const std::u16string &part : parts) {
    key = cesim::registry::FindChild(key, part);
    if (!key) return cesim::Fail(ERROR_FILE_NOT_FOUND);
  }
  r.saved.Sub(cesim::registry::SavedTreeSize(key));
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
  if (cesim::Injected(r, cesim::host::RegistryCall::EnumKey, &code)) return cesim::Fail(code);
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
  if (cesim::Injected(r, cesim::host::RegistryCall::EnumValue, &code)) return cesim::Fail(code);
  Key *key = cesim::Resolve(r, hKey, &code);
  if (!key) return cesim::Fail(code);
  cesim::registry::CompactValues(key);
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

