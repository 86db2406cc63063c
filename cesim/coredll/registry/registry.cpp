// The device's registry: an in-memory tree per booted device, loaded from and
// saved to the device's ".reg" file.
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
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

std::string FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Reads the registry file.  *exists is false (and the result true) when there
// is none.  Only a regular file of at most the size limit is read: no link
// (the file is the device's, beside its root), no device or pipe.
bool ReadRegistryFile(const fs::path &file, std::string *bytes, bool *exists, std::string *error) {
  *exists = false;
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return true;
    if (err == ELOOP) {
      *error = "the registry file " + file.string() +
               " is a symbolic link; a device's registry file must be a regular file of its own";
      return false;
    }
    *error = "cannot read the registry file " + file.string() + ": " + std::strerror(err);
    return false;
  }
  *exists = true;
  struct stat st;
  bool ok = false;
  if (::fstat(fd, &st) != 0) {
    *error = "cannot read the registry file " + file.string() + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *error = "the registry file " + file.string() + " is " + FileKind(st.st_mode) +
             "; a device's registry file must be a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > registry::kMaxRegFileBytes) {
    *error = "the registry file " + file.string() + " has " + std::to_string(st.st_size) + " bytes; at most " +
             std::to_string(registry::kMaxRegFileBytes) + " (64 MiB) are read";
  } else {
    bytes->clear();
    bytes->reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    ok = true;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "cannot read the registry file " + file.string() + ": " + std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      if (bytes->size() + static_cast<size_t>(n) > registry::kMaxRegFileBytes) {  // it grew while read
        *error = "the registry file " + file.string() + " has more than " +
                 std::to_string(registry::kMaxRegFileBytes) + " bytes (64 MiB), the most that is read";
        ok = false;
        break;
      }
      bytes->append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return ok;
}

bool WriteAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `text` as `file`: into a new temporary file of a unique name in the
// same folder, created so that it cannot be (or follow) anything that was
// there before, then renamed over `file`.  The rename replaces whatever has
// the name, a link included, and never writes through it.
bool ReplaceFile(const fs::path &file, const std::string &text, std::string *error) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::random_device seed;
  std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ seed() ^ static_cast<uint64_t>(::getpid()));
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(rng()));
    tmp = folder / ("." + file.filename().string() + suffix + ".tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = "cannot write the registry file " + file.string() + ": cannot create a temporary file in " +
             folder.string() + ": " + std::strerror(errno);
    return false;
  }
  // keep the permissions of the file that is replaced
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  int writeErr = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    writeErr = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    *error = "cannot write the registry file " + file.string() + ": " + std::strerror(writeErr);
    return false;
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    *error = "cannot replace the registry file " + file.string() + ": " + std::strerror(err);
    return false;
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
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
    if (!ReadRegistryFile(file, &bytes, &exists, error)) return false;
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
  if (!ReplaceFile(r.file, text, error)) return false;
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

bool ParseRegistryFile(const std::string &bytes, const std::string &label, std::string *exported,
                       std::string *error) {
  registry::Roots roots;
  for (int i = 0; i < registry::kRootCount; ++i) {
    roots[i] = std::make_shared<Key>();
    roots[i]->name = registry::RootName(i);
  }
  std::string why;
  bool ok = registry::ImportRegFile(bytes, label, roots, &why);
  if (ok && exported) *exported = registry::ExportRegFile(roots, nullptr);
  if (!ok && error) *error = why;
  for (auto &root : roots) registry::FreeTree(std::move(root));
  return ok;
}

namespace {

std::string Utf8Path(const std::vector<const Key *> &path) {
  std::u16string p;
  for (const Key *k : path) {
    if (!p.empty()) p += u'\\';
    p += k->name;
  }
  return Utf16ToUtf8(p);
}

// Adds to `into` what `image` has and `seen` (the image as it was when `into`
// was last brought up to date; may be empty) does not, where `into` lacks it:
// keys, and values by name.  Nothing that `into` holds is changed.
void AddNewKeys(Key *into, const Key *image, const Key *seen, std::vector<std::string> *added) {
  struct Item {
    Key *into;
    const Key *image;
    const Key *seen;
    std::vector<const Key *> path;
    bool made;  // made here: its values are not listed one by one
  };
  std::vector<Item> todo{{into, image, seen, {image}, false}};
  while (!todo.empty()) {
    Item it = std::move(todo.back());
    todo.pop_back();
    for (const Value &v : it.image->values) {
      if (!v.live) continue;
      Key *seenKey = const_cast<Key *>(it.seen);
      if (seenKey && registry::FindValue(seenKey, v.name)) continue;  // offered before
      if (registry::FindValue(it.into, v.name)) continue;              // the device has its own
      registry::SetValue(it.into, v.name, v.type, v.data.data(), v.data.size());
      if (!it.made) added->push_back(Utf8Path(it.path) + " \"" + Utf16ToUtf8(v.name) + "\"");
    }
    for (const auto &entry : it.image->children) {
      const Key *child = entry.second.get();
      const Key *seenChild = nullptr;
      if (it.seen) {
        auto s2 = it.seen->children.find(entry.first);
        if (s2 != it.seen->children.end()) seenChild = s2->second.get();
      }
      std::vector<const Key *> path = it.path;
      path.push_back(child);
      Key *have = registry::FindChild(it.into, child->name);
      bool made = false;
      if (!have) {
        if (seenChild) continue;  // offered before and removed on the device since
        have = registry::CreateChild(it.into, child->name, nullptr);
        made = true;
        if (!it.made) added->push_back(Utf8Path(path));
      }
      todo.push_back({have, child, seenChild, std::move(path), made});
    }
  }
}

}  // namespace

bool MergeRegistryFiles(const RegistryFileBytes &kept, const RegistryFileBytes &image,
                        const RegistryFileBytes *seen, std::string *merged, std::vector<std::string> *added,
                        std::string *error) {
  registry::Roots roots[3];
  for (auto &set : roots)
    for (int i = 0; i < registry::kRootCount; ++i) {
      set[i] = std::make_shared<Key>();
      set[i]->name = registry::RootName(i);
    }
  std::string why;
  bool ok = registry::ImportRegFile(kept.bytes, kept.label, roots[0], &why) &&
            registry::ImportRegFile(image.bytes, image.label, roots[1], &why) &&
            (!seen || registry::ImportRegFile(seen->bytes, seen->label, roots[2], &why));
  std::vector<std::string> list;
  if (ok) {
    for (int i = 0; i < registry::kRootCount; ++i)
      AddNewKeys(roots[0][i].get(), roots[1][i].get(), seen ? roots[2][i].get() : nullptr, &list);
    if (merged) *merged = list.empty() ? kept.bytes : registry::ExportRegFile(roots[0], nullptr);
    if (added) *added = std::move(list);
  }
  if (!ok && error) *error = why;
  for (auto &set : roots)
    for (auto &root : set) registry::FreeTree(std::move(root));
  return ok;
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
