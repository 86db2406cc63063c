// Files and folders of the emulated device.
//
// The device's "\" is a folder on the host (DeviceRoot()).  Device paths are
// mapped to host paths by ResolveDevice, which matches existing components
// without regard to case and refuses paths that leave the device folder.  A file
// handle is a FileObject in the kernel's handle table; it keeps its own position
// and reads and writes with one pread/pwrite per call.  Share modes are enforced
// among all open handles of the device, keyed by the host file's identity.
#include "internal/core.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "files/files_internal.h"
#include "files/owned_handles.h"
#include "cesim/files.h"

namespace fs = std::filesystem;

namespace cesim {
namespace {

// ---- open files, share modes and held-back writes --------------------------------

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino; }
};
struct FileIdHash {
  size_t operator()(const FileId &id) const { return std::hash<uint64_t>()(uint64_t(id.ino) * 31 + uint64_t(id.dev)); }
};

struct FileObject;

const char kFileKind[] = "file";

// Writes are held back per file, not per handle, so that every handle of the
// file reads what any handle wrote: a run of adjacent writes collects here (up
// to kHoldBack bytes) and goes to the host file in one pwrite when it is full,
// when the file is read, sized from the host, truncated or flushed, when a
// handle that writes is closed, and at shutdown or exit.
constexpr size_t kHoldBack = 64 * 1024;

struct SharedFile {
  FileId id{};
  std::vector<FileObject *> handles;  // g_openMutex
  std::mutex m;                       // the fields below
  int writeFd = -1;                   // a descriptor that may write the held-back bytes
  std::vector<char> held;
  uint64_t heldAt = 0;                // file offset of held[0]
  uint64_t size = 0;                  // the file's size as the device sees it, while bytes are held
  std::atomic<bool> holding{false};
  std::atomic<uint64_t> writes{0};    // counts the device's writes, for the read-ahead of every handle
  ~SharedFile() {
    if (writeFd >= 0) ::close(writeFd);
  }
};

std::mutex g_openMutex;
std::unordered_map<FileId, std::shared_ptr<SharedFile>, FileIdHash> g_openFiles;
OwnedHandles g_owned;  // file and find handles, closed when their process ends
std::atomic<uint64_t> g_readCalls{0};

// Writes the held-back bytes (sf->m held).  0 or an errno value.
int FlushHeld(SharedFile *sf) {
  size_t done = 0;
  int err = 0;
  while (done < sf->held.size()) {
    ssize_t n = ::pwrite(sf->writeFd, sf->held.data() + done, sf->held.size() - done,
                         static_cast<off_t>(sf->heldAt + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  sf->held.clear();
  sf->holding.store(false, std::memory_order_release);
  return err;
}

int FlushIfHolding(SharedFile *sf) {
  if (!sf->holding.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(sf->m);
  return sf->holding.load(std::memory_order_relaxed) ? FlushHeld(sf) : 0;
}

void FlushEverything() {
  std::vector<std::shared_ptr<SharedFile>> files;
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    for (auto &kv : g_openFiles) files.push_back(kv.second);
  }
  for (auto &sf : files) FlushIfHolding(sf.get());
}

// Read failure injection (cesim::host::FailFileReads).
struct ReadFaults {
  std::mutex m;
  std::atomic<bool> on{false};
  int skip = 0, count = 0;
  host::ReadFault fault = host::ReadFault::Short;
} g_faults;

// Read-ahead: a read of at least kAheadMin bytes that the handle's window
// cannot serve fills the window with up to kAhead bytes from the position on;
// the window is dropped when the device writes the file (any handle).
constexpr size_t kAhead = 64 * 1024;
constexpr size_t kAheadMin = 4096;
constexpr int64_t kSizeReuseNs = 1000000;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct FileObject : KernelObject {
  int fd = -1;
  std::shared_ptr<SharedFile> shared;
  DWORD access = 0;
  DWORD share = 0;
  std::mutex posMutex;
  uint64_t pos = 0;
  HANDLE self = nullptr;
  std::unique_ptr<char[]> ahead;  // posMutex
  uint64_t aheadAt = 0;
  size_t aheadLen = 0;
  uint64_t aheadWrites = 0;       // shared->writes when the window was filled
  // The size last taken from the host (posMutex): used again for up to
  // kSizeReuseNs while the device has not written the file meanwhile.
  uint64_t hostSize = 0;
  int64_t hostSizeNs = 0;
  uint64_t hostSizeWrites = 0;

  ~FileObject() override {
    if (self) g_owned.Remove(self);
    if (shared) {
      if (access & GENERIC_WRITE) FlushIfHolding(shared.get());
      std::lock_guard<std::mutex> lock(g_openMutex);
      auto &v = shared->handles;
      for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == this) {
          v.erase(v.begin() + i);
          break;
        }
      if (v.empty()) {
        auto it = g_openFiles.find(shared->id);
        if (it != g_openFiles.end() && it->second == shared) g_openFiles.erase(it);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  const char *Kind() const override { return kFileKind; }
};

// Whether a new opening with `access`/`share` is compatible with the handles
// already open on the file (g_openMutex held).
// A handle without read or write access (attributes only) neither restricts nor
// is restricted.
bool SharingAllows(const SharedFile *sf, DWORD access, DWORD share) {
  if (sf == nullptr || access == 0) return true;
  for (FileObject *o : sf->handles) {
    if (o->access == 0) continue;
    if ((access & GENERIC_READ) && !(o->share & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(o->share & FILE_SHARE_WRITE)) return false;
    if ((o->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
    if ((o->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
  }
  return true;
}

bool IsOpen(const FileId &id) {
  std::lock_guard<std::mutex> lock(g_openMutex);
  return g_openFiles.count(id) != 0;
}

// ---- find handles ---------------------------------------------------------------

struct FindObject : KernelObject {
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
  HANDLE self = nullptr;
  ~FindObject() override {
    if (self) g_owned.Remove(self);
  }
  const char *Kind() const override { return "find"; }
};

HANDLE Track(KernelObject *obj, HANDLE *self) {
  HANDLE h = RegisterHandle(obj);
  if (h != nullptr) {
    *self = h;
    g_owned.Add(h, CurrentProcessIdOrZero());
  }
  return h;
}

void CloseProcessFiles(DWORD processId) { g_owned.CloseAll(processId); }

struct Registrar {
  Registrar() {
    RegisterProcessEndHook(&CloseProcessFiles);
    // A host that exits without shutting the device down still gets what the
    // device wrote.
    std::atexit(&FlushEverything);
  }
} g_registrar;

bool Fail(DWORD err) {
  SetLastError(err);
  return false;
}

bool HasWildcard(const std::u16string &s) {
  return s.find_first_of(u"*?") != std::u16string::npos;
}
bool HasWildcard(const WCHAR *s) {
  for (; *s; ++s)
    if (*s == u'*' || *s == u'?') return true;
  return false;
}

// The last component of a device path (after the last backslash or slash).
const WCHAR *LastComponent(const WCHAR *p) {
  const WCHAR *last = p;
  for (; *p; ++p)
    if (*p == u'\\' || *p == u'/') last = p + 1;
  return last;
}

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// The folder part and the last component of a spelt path.
std::string ParentOf(const std::string &rel) {
  size_t cut = rel.find_last_of('/');
  return cut == std::string::npos ? std::string() : rel.substr(0, cut);
}
std::string LeafOf(const std::string &rel) {
  size_t cut = rel.find_last_of('/');
  return cut == std::string::npos ? rel : rel.substr(cut + 1);
}

// Resolves a path given to a file function: relative paths start at the root.
bool Resolve(const WCHAR *devicePath, DevicePath *out, DWORD *err) {
  if (devicePath == nullptr) {
    *err = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (devicePath[0] == 0) {
    *err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (devicePath[0] != u'\\' && devicePath[0] != u'/') {
    std::u16string p(devicePath);
    p.insert(p.begin(), u'\\');
    return ResolveDevice(p.c_str(), out, err);
  }
  return ResolveDevice(devicePath, out, err);
}

// A remembered spelling that the host made stale (it renamed or removed an
// entry): spell the path again.  True when that gave another spelling.
bool Respell(const WCHAR *devicePath, DevicePath *dp) {
  if (!dp->cached) return false;
  ForgetResolvedPaths();
  DevicePath again;
  DWORD err = 0;
  if (!Resolve(devicePath, &again, &err) || (again.volume == dp->volume && again.rel == dp->rel)) return false;
  *dp = again;
  return true;
}

// ERROR_FILE_NOT_FOUND when the folder of a missing path exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingErrorOf(const DevicePath &dp) {
  struct stat st;
  if (dp.rel.empty()) return ERROR_PATH_NOT_FOUND;
  if (StatOnVolume(dp.volume, ParentOf(dp.rel), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

DWORD OpenError(int e, const DevicePath &dp) {
  if (e == ENOENT) return MissingErrorOf(dp);
  if (e == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return ErrnoToError(e);
}

// The folder of a spelt path, opened for *at calls; -1 with errno.
int OpenParent(const DevicePath &dp) {
  return OpenOnVolume(dp.volume, ParentOf(dp.rel), O_PATH | O_DIRECTORY);
}

}  // namespace

// ---- shared helpers (files_internal.h) ---------------------------------------------

DWORD ErrnoToError(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EXDEV:
    case ELOOP: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
  }
}

int OpenDeviceFileForReading(const WCHAR *devicePath, DevicePath *dpOut, struct stat *stOut, DWORD *err) {
  DevicePath dp;
  if (!Resolve(devicePath, &dp, err)) return -1;
  int fd = OpenOnVolume(dp.volume, dp.rel, O_RDONLY | O_NONBLOCK);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR) && Respell(devicePath, &dp))
    fd = OpenOnVolume(dp.volume, dp.rel, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    *err = e == EISDIR ? ERROR_ACCESS_DENIED : OpenError(e, dp);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *err = ERROR_ACCESS_DENIED;
    return -1;
  }
  // What the device wrote and the file layer still holds goes to the file
  // before the caller reads it with the host's calls.
  {
    std::shared_ptr<SharedFile> sf;
    {
      std::lock_guard<std::mutex> lock(g_openMutex);
      auto it = g_openFiles.find(FileId{st.st_dev, st.st_ino});
      if (it != g_openFiles.end()) sf = it->second;
    }
    if (sf && FlushIfHolding(sf.get()) == 0) ::fstat(fd, &st);
  }
  // A regular file that the device's read must not wait on: the descriptor
  // blocks again (a lock on the file cannot make a regular read wait anyway).
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (dpOut) *dpOut = dp;
  if (stOut) *stOut = st;
  return fd;
}

bool ReadWholeFile(int fd, size_t limit, std::vector<unsigned char> *bytes, DWORD *err) {
  bytes->clear();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *err = ErrnoToError(errno);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    *err = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  for (;;) {
    if (done == bytes->size()) {
      // The file may have grown since the fstat: read on, within the limit.
      if (bytes->size() >= limit) break;
      bytes->resize(std::min(limit, bytes->size() + 65536));
    }
    ssize_t n = ::pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = ErrnoToError(errno);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  return true;
}

std::u16string StoredSpelling(const DevicePath &dp) {
  std::u16string out;
  if (dp.volume != 0) out = u"\\" + VolumeDeviceName(dp.volume);
  if (!dp.rel.empty()) {
    out += u'\\';
    for (char16_t c : Utf8ToUtf16(dp.rel)) out += c == u'/' ? u'\\' : c;
  }
  return out.empty() ? u"\\" : out;
}

FILETIME ToFileTime(const struct timespec &ts) {
  // 100-nanosecond intervals since 1601-01-01.
  const int64_t kEpochDiff = 11644473600LL;
  int64_t v = (static_cast<int64_t>(ts.tv_sec) + kEpochDiff) * 10000000LL + ts.tv_nsec / 100;
  if (v < 0) v = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
  return ft;
}

DWORD AttributesFromStat(const struct stat &st) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

bool MatchWildcard(const std::u16string &pattern, const std::u16string &name) {
  // "*.*" matches every name, also names without a dot, as on the device.
  if (pattern == u"*.*") return true;
  size_t p = 0, n = 0, starP = std::u16string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

void FlushAllFileWrites() { FlushEverything(); }

namespace host {
uint64_t FileReadCalls() { return g_readCalls.load(std::memory_order_relaxed); }
void ResetFileReadCalls() { g_readCalls.store(0, std::memory_order_relaxed); }

void FailFileReads(int skip, int count, ReadFault fault) {
  std::lock_guard<std::mutex> lock(g_faults.m);
  g_faults.skip = skip > 0 ? skip : 0;
  g_faults.count = count > 0 ? count : 0;
  g_faults.fault = fault;
  g_faults.on.store(g_faults.count > 0);
}
}  // namespace host

}  // namespace cesim

using namespace cesim;

// ---- files ------------------------------------------------------------------------

// Opens the spelt path; -1 with the device's error in *err.
static int OpenFile(const WCHAR *lpFileName, DevicePath *dp, DWORD access, DWORD disposition, DWORD attributes,
                    bool *existed, bool *created, DWORD *err) {
  int flags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) flags |= O_RDWR;
  else if (access & GENERIC_WRITE) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  *created = false;
  *existed = true;
  for (int attempt = 0;; ++attempt) {
    // Opening an existing file for reading needs no look before the open: a
    // missing file shows in the open's error and a folder in the fstat after.
    // O_NONBLOCK keeps a FIFO from stalling the open (it is refused then).
    if (disposition == OPEN_EXISTING && !(access & GENERIC_WRITE)) {
      int fd = OpenOnVolume(dp->volume, dp->rel, flags | O_NONBLOCK);
      if (fd >= 0) return fd;
      int e = errno;
      if ((e == ENOENT || e == ENOTDIR) && attempt == 0 && Respell(lpFileName, dp)) continue;
      *err = e == EISDIR ? ERROR_ACCESS_DENIED : OpenError(e, *dp);
      return -1;
    }
    struct stat st;
    int se = StatOnVolume(dp->volume, dp->rel, &st);
    if (se != 0 && se != ENOENT) {
      *err = se == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(se);
      return -1;
    }
    if (se == ENOENT && attempt == 0 && Respell(lpFileName, dp)) continue;
    const bool exists = se == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      *err = ERROR_ACCESS_DENIED;
      return -1;
    }
    if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
      *err = MissingErrorOf(*dp);
      return -1;
    }
    if (exists && disposition == CREATE_NEW) {
      *err = ERROR_FILE_EXISTS;
      return -1;
    }
    bool truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if (exists && ((access & GENERIC_WRITE) || truncate) && IsReadOnlyMode(st.st_mode)) {
      *err = ERROR_ACCESS_DENIED;
      return -1;
    }
    *existed = exists;
    if (exists) {
      int fd = OpenOnVolume(dp->volume, dp->rel, flags | O_NONBLOCK);
      if (fd < 0) *err = OpenError(errno, *dp);
      return fd;
    }
    mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int cflags = flags;
    if ((cflags & O_ACCMODE) == O_RDONLY) cflags = (cflags & ~O_ACCMODE) | O_RDWR;  // a new file is written by nobody else yet
    int fd = OpenOnVolume(dp->volume, dp->rel, cflags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      *created = true;
      ForgetResolvedPaths();
      return fd;
    }
    if (errno == EEXIST) {
      // Created by someone else in between (or a link is in the way): treat as existing.
      if (disposition == CREATE_NEW) {
        *err = ERROR_FILE_EXISTS;
        return -1;
      }
      *existed = true;
      fd = OpenOnVolume(dp->volume, dp->rel, flags | O_NONBLOCK);
      if (fd < 0) *err = OpenError(errno, *dp);
      return fd;
    }
    *err = OpenError(errno, *dp);
    return -1;
  }
}

static void RemoveCreated(const DevicePath &dp) {
  int parent = OpenParent(dp);
  if (parent < 0) return;
  ::unlinkat(parent, LeafOf(dp.rel).c_str(), 0);
  ::close(parent);
}

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  if (dwCreationDisposition == TRUNCATE_EXISTING && !(dwDesiredAccess & GENERIC_WRITE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  (void)hTemplateFile;  // ignored, as on the device
  DWORD access = dwDesiredAccess;
  if (access & GENERIC_ALL) access |= GENERIC_READ | GENERIC_WRITE;
  access &= GENERIC_READ | GENERIC_WRITE;
  const DWORD share = dwShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE);

  DevicePath dp;
  DWORD err = 0;
  if (!Resolve(lpFileName, &dp, &err)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  if (HasWildcard(LastComponent(lpFileName))) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if (dp.readOnly && ((access & GENERIC_WRITE) || dwCreationDisposition != OPEN_EXISTING)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  bool existed = true, created = false;
  int fd = OpenFile(lpFileName, &dp, access, dwCreationDisposition, dwFlagsAndAttributes, &existed, &created, &err);
  if (fd < 0) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  struct stat fst;
  if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
    ::close(fd);
    if (created) RemoveCreated(dp);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const bool truncate =
      existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING);
  // A file with more than one name may have a name outside the device folder
  // (a hard link planted there): the device does not write through it.
  if (existed && ((access & GENERIC_WRITE) || truncate) && fst.st_nlink > 1) {
    ::close(fd);
    std::fprintf(stderr,
                 "cesim: %s is not written: the file has %lu names (a hard link may lead out of the device "
                 "folder); remove the other names or the file\n",
                 Utf16ToUtf8(lpFileName).c_str(), static_cast<unsigned long>(fst.st_nlink));
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  auto *obj = new FileObject;
  obj->access = access;
  obj->share = share;
  obj->hostSize = static_cast<uint64_t>(fst.st_size);
  obj->hostSizeNs = SteadyNs();
  const FileId id{fst.st_dev, fst.st_ino};
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    auto it = g_openFiles.find(id);
    SharedFile *sf = it == g_openFiles.end() ? nullptr : it->second.get();
    if (!SharingAllows(sf, access, share)) {
      ::close(fd);
      if (created) RemoveCreated(dp);
      delete obj;
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    if (sf == nullptr) {
      auto fresh = std::make_shared<SharedFile>();
      fresh->id = id;
      it = g_openFiles.emplace(id, std::move(fresh)).first;
    }
    obj->shared = it->second;
    obj->hostSizeWrites = obj->shared->writes.load(std::memory_order_acquire);
    obj->fd = fd;
    obj->shared->handles.push_back(obj);
  }
  if (access & GENERIC_WRITE) {
    std::lock_guard<std::mutex> lock(obj->shared->m);
    if (obj->shared->writeFd < 0) obj->shared->writeFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  // CREATE_ALWAYS empties the file also for a handle that only reads.
  if (truncate) {
    FlushIfHolding(obj->shared.get());
    // A handle that only reads empties the very file it opened.
    int tfd = (access & GENERIC_WRITE) ? fd : ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC);
    int rc = tfd < 0 ? -1 : ::ftruncate(tfd, 0);
    int e = errno;
    obj->shared->writes.fetch_add(1, std::memory_order_release);
    if (tfd >= 0 && tfd != fd) ::close(tfd);
    if (rc != 0) {
      delete obj;
      SetLastError(ErrnoToError(e));
      return INVALID_HANDLE_VALUE;
    }
  }
  HANDLE h = Track(obj, &obj->self);
  if (h == nullptr) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // OPEN_ALWAYS and CREATE_ALWAYS tell whether the file was there already.
  bool reportExisting = existed && (dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// The open file behind a handle, kept alive while the call uses it.
static std::shared_ptr<FileObject> LookupFile(HANDLE h) {
  // The kind tells a file object apart without a dynamic_cast.
  std::shared_ptr<KernelObject> obj = RefHandle(h);
  if (obj == nullptr || obj->Kind() != kFileKind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<FileObject>(std::move(obj));
}

// How much of a read of `want` bytes the injected faults let through, and
// whether the read fails instead.
static size_t InjectedLimit(size_t want, bool *fail, DWORD *error) {
  *fail = false;
  if (!g_faults.on.load(std::memory_order_relaxed)) return want;
  std::lock_guard<std::mutex> lock(g_faults.m);
  if (g_faults.count <= 0) return want;
  if (g_faults.skip > 0) {
    --g_faults.skip;
    return want;
  }
  if (--g_faults.count == 0) g_faults.on.store(false);
  if (g_faults.fault == host::ReadFault::Fail) {
    *fail = true;
    *error = ERROR_GEN_FAILURE;
    return 0;
  }
  return want / 2;  // short: as if the file ended there
}

// Serves a read from the handle's read-ahead window, filling it when the read
// is large enough to be worth it (posMutex held).  False: read from the file.
static bool ReadThroughWindow(FileObject *f, char *dst, size_t want, size_t *done, int *err) {
  const uint64_t writes = f->shared->writes.load(std::memory_order_acquire);
  if (f->aheadLen != 0 && f->aheadWrites != writes) f->aheadLen = 0;
  if (f->aheadLen != 0 && f->pos >= f->aheadAt && f->pos + want <= f->aheadAt + f->aheadLen) {
    std::memcpy(dst, f->ahead.get() + (f->pos - f->aheadAt), want);
    *done = want;
    return true;
  }
  if (want < kAheadMin || want >= kAhead) return false;
  if (!f->ahead) f->ahead.reset(new char[kAhead]);
  // A read that starts in the window and runs past its end takes the window's
  // part from it and fills the next window from where this one ends, so that
  // no byte is read from the host twice.
  size_t head = 0;
  if (f->aheadLen != 0 && f->pos >= f->aheadAt && f->pos < f->aheadAt + f->aheadLen) {
    head = static_cast<size_t>(f->aheadAt + f->aheadLen - f->pos);
    std::memcpy(dst, f->ahead.get() + (f->pos - f->aheadAt), head);
  }
  const uint64_t from = f->pos + head;
  const size_t need = want - head;
  size_t got = 0;
  while (got < kAhead) {
    ssize_t n = ::pread(f->fd, f->ahead.get() + got, kAhead - got, static_cast<off_t>(from + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got >= need) break;  // a short read is the end of the file for now
  }
  f->aheadAt = from;
  f->aheadLen = got;
  f->aheadWrites = writes;
  const size_t tail = got < need ? got : need;
  std::memcpy(dst + head, f->ahead.get(), tail);
  *done = head + tail;
  return true;
}

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                                LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return FALSE;
  if (lpOverlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
  if (lpBuffer == nullptr && nNumberOfBytesToRead != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (!(f->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  g_readCalls.fetch_add(1, std::memory_order_relaxed);
  bool injectedFail = false;
  DWORD injectedError = 0;
  const size_t want = InjectedLimit(nNumberOfBytesToRead, &injectedFail, &injectedError);
  FlushIfHolding(f->shared.get());
  std::lock_guard<std::mutex> lock(f->posMutex);
  char *dst = static_cast<char *>(lpBuffer);
  size_t done = 0;
  int err = 0;
  if (!ReadThroughWindow(f.get(), dst, want, &done, &err)) {
    while (done < want) {
      ssize_t n = ::pread(f->fd, dst + done, want - done, static_cast<off_t>(f->pos + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (n == 0) break;  // end of file: success with what was read
      done += static_cast<size_t>(n);
    }
  }
  f->pos += done;
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(done);
  if (err != 0) return Fail(ErrnoToError(err));
  if (injectedFail) return Fail(injectedError);
  return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return FALSE;
  if (lpOverlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
  if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  if (nNumberOfBytesToWrite == 0) return TRUE;
  std::lock_guard<std::mutex> lock(f->posMutex);
  SharedFile *sf = f->shared.get();
  const char *src = static_cast<const char *>(lpBuffer);
  std::lock_guard<std::mutex> held(sf->m);
  // A write that continues the held-back run joins it; anything else sends the
  // run to the host file first.
  const bool joins = !sf->held.empty() && f->pos == sf->heldAt + sf->held.size() &&
                     sf->held.size() + nNumberOfBytesToWrite <= kHoldBack;
  if (!joins && !sf->held.empty()) {
    int e = FlushHeld(sf);
    if (e != 0) return Fail(ErrnoToError(e));
  }
  if (nNumberOfBytesToWrite < kHoldBack && sf->writeFd >= 0) {
    if (sf->held.empty()) {
      struct stat st;
      if (::fstat(f->fd, &st) != 0) return Fail(ErrnoToError(errno));
      if (sf->held.capacity() < kHoldBack) sf->held.reserve(kHoldBack);
      sf->heldAt = f->pos;
      sf->size = static_cast<uint64_t>(st.st_size);
    }
    sf->held.insert(sf->held.end(), src, src + nNumberOfBytesToWrite);
    f->pos += nNumberOfBytesToWrite;
    if (f->pos > sf->size) sf->size = f->pos;
    sf->holding.store(true, std::memory_order_release);
    sf->writes.fetch_add(1, std::memory_order_release);
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = nNumberOfBytesToWrite;
    return TRUE;
  }
  size_t done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = ::pwrite(f->fd, src + done, nNumberOfBytesToWrite - done, static_cast<off_t>(f->pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      sf->writes.fetch_add(1, std::memory_order_release);
      f->pos += done;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
      return Fail(ErrnoToError(errno));
    }
    done += static_cast<size_t>(n);
  }
  sf->writes.fetch_add(1, std::memory_order_release);
  f->pos += done;
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  return TRUE;
}

// The file's size as the device sees it (held-back writes included); posMutex held.
static bool SizeOf(FileObject *f, uint64_t *size) {
  SharedFile *sf = f->shared.get();
  if (sf->holding.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(sf->m);
    if (sf->holding.load(std::memory_order_relaxed)) {
      *size = sf->size;
      return true;
    }
  }
  const uint64_t writes = sf->writes.load(std::memory_order_acquire);
  const int64_t now = SteadyNs();
  if (f->hostSizeNs != 0 && f->hostSizeWrites == writes && now - f->hostSizeNs < kSizeReuseNs) {
    *size = f->hostSize;
    return true;
  }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  f->hostSize = *size;
  f->hostSizeNs = now;
  f->hostSizeWrites = writes;
  return true;
}

extern "C" DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod) {
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return INVALID_SET_FILE_POINTER;
  int64_t distance = lpDistanceToMoveHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                                static_cast<uint32_t>(lDistanceToMove))
                         : static_cast<int64_t>(lDistanceToMove);
  std::lock_guard<std::mutex> lock(f->posMutex);
  int64_t base;
  switch (dwMoveMethod) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = static_cast<int64_t>(f->pos); break;
    case FILE_END: {
      uint64_t size = 0;
      if (!SizeOf(f.get(), &size)) {
        SetLastError(ErrnoToError(errno));
        return INVALID_SET_FILE_POINTER;
      }
      base = static_cast<int64_t>(size);
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
  }
  int64_t target = base + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh == nullptr && target > 0xFFFFFFFELL) {
    // The position would not fit the 32-bit result.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  f->pos = static_cast<uint64_t>(target);
  DWORD low = static_cast<DWORD>(f->pos & 0xFFFFFFFFu);
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(f->pos >> 32);
  // A position whose low part looks like the failure value is told apart by the last error.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return low;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return INVALID_FILE_SIZE;
  uint64_t size = 0;
  std::lock_guard<std::mutex> lock(f->posMutex);
  if (!SizeOf(f.get(), &size)) {
    SetLastError(ErrnoToError(errno));
    return INVALID_FILE_SIZE;
  }
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  DWORD low = static_cast<DWORD>(size & 0xFFFFFFFFu);
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

extern "C" BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return FALSE;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  std::lock_guard<std::mutex> lock(f->posMutex);
  int e = FlushIfHolding(f->shared.get());
  if (e != 0) return Fail(ErrnoToError(e));
  int rc = ::ftruncate(f->fd, static_cast<off_t>(f->pos));
  int te = errno;
  f->shared->writes.fetch_add(1, std::memory_order_release);  // after the change: later looks see it
  if (rc != 0) return Fail(ErrnoToError(te));
  return TRUE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return FALSE;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  // The held-back writes go to the host file, and the host commits them to its storage.
  int e = FlushIfHolding(f->shared.get());
  if (e != 0) return Fail(ErrnoToError(e));
  if (::fdatasync(f->fd) != 0 && errno != EINVAL) return Fail(ErrnoToError(errno));
  return TRUE;
}

extern "C" BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  DevicePath dp;
  DWORD err = 0;
  if (!Resolve(lpFileName, &dp, &err)) return Fail(err);
  if (HasWildcard(LastComponent(lpFileName))) return Fail(ERROR_INVALID_NAME);
  if (dp.readOnly || dp.rel.empty()) return Fail(ERROR_ACCESS_DENIED);
  for (int attempt = 0;; ++attempt) {
    int parent = OpenParent(dp);
    if (parent < 0) {
      int e = errno;
      if ((e == ENOENT || e == ENOTDIR) && attempt == 0 && Respell(lpFileName, &dp)) continue;
      return Fail(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
    }
    const std::string leaf = LeafOf(dp.rel);
    struct stat st;
    if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int e = errno;
      ::close(parent);
      if (e == ENOENT && attempt == 0 && Respell(lpFileName, &dp)) continue;
      return Fail(e == ENOENT ? ERROR_FILE_NOT_FOUND : ErrnoToError(e));
    }
    DWORD refuse = 0;
    struct stat target;
    if (S_ISDIR(st.st_mode)) {
      refuse = ERROR_ACCESS_DENIED;
    } else if (S_ISLNK(st.st_mode)) {
      // A link is deleted only when it stays inside the device folder.
      int e = StatOnVolume(dp.volume, dp.rel, &target);
      if (e != 0 && e != ENOENT) refuse = ERROR_ACCESS_DENIED;
    } else if (S_ISREG(st.st_mode)) {
      if (IsReadOnlyMode(st.st_mode)) refuse = ERROR_ACCESS_DENIED;
      else if (IsOpen(FileId{st.st_dev, st.st_ino})) refuse = ERROR_SHARING_VIOLATION;
    }
    if (refuse == 0 && ::unlinkat(parent, leaf.c_str(), 0) != 0) refuse = ErrnoToError(errno);
    ::close(parent);
    if (refuse != 0) return Fail(refuse);
    ForgetResolvedPaths();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
}

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  DevicePath dp;
  DWORD err = 0;
  if (!Resolve(lpPathName, &dp, &err)) return Fail(err);
  if (HasWildcard(lpPathName)) return Fail(ERROR_INVALID_NAME);
  struct stat st;
  int se = StatOnVolume(dp.volume, dp.rel, &st);
  if (se == 0) return Fail(ERROR_ALREADY_EXISTS);
  if (se != ENOENT && se != ENOTDIR) return Fail(ErrnoToError(se));
  if (dp.readOnly || dp.rel.empty()) return Fail(ERROR_ACCESS_DENIED);
  int parent = OpenParent(dp);
  if (parent < 0) {
    int e = errno;
    return Fail(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
  }
  int rc = ::mkdirat(parent, LeafOf(dp.rel).c_str(), 0777);
  int e = errno;
  ::close(parent);
  if (rc != 0) return Fail(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
  ForgetResolvedPaths();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  DevicePath dp;
  DWORD err = 0;
  if (!Resolve(lpPathName, &dp, &err)) return Fail(err);
  if (dp.readOnly || dp.rel.empty()) return Fail(ERROR_ACCESS_DENIED);
  int parent = OpenParent(dp);
  if (parent < 0) {
    int e = errno;
    return Fail(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
  }
  const std::string leaf = LeafOf(dp.rel);
  struct stat st;
  DWORD refuse = 0;
  if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) refuse = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrnoToError(errno);
  else if (!S_ISDIR(st.st_mode)) refuse = ERROR_DIRECTORY;
  else if (::unlinkat(parent, leaf.c_str(), AT_REMOVEDIR) != 0) refuse = ErrnoToError(errno);
  ::close(parent);
  if (refuse != 0) return Fail(refuse);
  ForgetResolvedPaths();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  DevicePath dp;
  DWORD err = 0;
  if (!Resolve(lpFileName, &dp, &err)) {
    SetLastError(err);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (HasWildcard(lpFileName)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  int e = StatOnVolume(dp.volume, dp.rel, &st);
  if ((e == ENOENT || e == ENOTDIR) && Respell(lpFileName, &dp)) e = StatOnVolume(dp.volume, dp.rel, &st);
  if (e != 0) {
    SetLastError(e == ENOENT ? MissingErrorOf(dp) : e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD a = AttributesFromStat(st);
  if (dp.readOnly && !S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// ---- folder listings ----------------------------------------------------------------

// A host name that decodes exactly and holds no separator, wildcard or
// control character: a name a device path reaches.
static bool DeviceSpellable(const char *hostName, std::u16string *name) {
  *name = Utf8ToUtf16(hostName);
  if (Utf16ToUtf8(*name) != hostName) return false;
  for (char16_t c : *name)
    if (c < 0x20 || c == u'\\' || c == u'*' || c == u'?') return false;
  return true;
}

static bool FillFindData(const struct stat &st, const std::u16string &name, bool readOnly, WIN32_FIND_DATAW *fd) {
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  std::memset(fd, 0, sizeof(*fd));
  fd->dwFileAttributes = AttributesFromStat(st);
  if (readOnly && S_ISREG(st.st_mode)) fd->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  fd->ftCreationTime = ToFileTime(st.st_mtim);  // the host keeps no creation time
  fd->ftLastAccessTime = ToFileTime(st.st_atim);
  fd->ftLastWriteTime = ToFileTime(st.st_mtim);
  if (S_ISREG(st.st_mode)) {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    fd->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    fd->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  fd->dwOID = static_cast<DWORD>(st.st_ino);
  size_t n = name.size() < MAX_PATH - 1 ? name.size() : MAX_PATH - 1;
  std::memcpy(fd->cFileName, name.data(), n * sizeof(WCHAR));
  fd->cFileName[n] = 0;
  return true;
}

extern "C" HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string full(lpFileName);
  if (full.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (full[0] != u'\\' && full[0] != u'/') full.insert(full.begin(), u'\\');
  size_t cut = full.find_last_of(u"\\/");
  std::u16string folder = full.substr(0, cut + 1);
  std::u16string pattern = full.substr(cut + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (HasWildcard(folder)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  DevicePath dp;
  DWORD err = 0;
  if (!ResolveDevice(folder.c_str(), &dp, &err)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  int dirFd = OpenOnVolume(dp.volume, dp.rel, O_RDONLY | O_DIRECTORY);
  if (dirFd < 0 && (errno == ENOENT || errno == ENOTDIR) && Respell(folder.c_str(), &dp))
    dirFd = OpenOnVolume(dp.volume, dp.rel, O_RDONLY | O_DIRECTORY);
  if (dirFd < 0) {
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR *dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    DWORD e = ErrnoToError(errno);
    ::close(dirFd);
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  auto *find = new FindObject;
  const std::string prefix = dp.rel.empty() ? std::string() : dp.rel + "/";
  while (struct dirent *de = ::readdir(dir)) {
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    // Only names that a device path can spell are listed: a host name that
    // does not decode exactly (it would read as another name, U+FFFD for a
    // bad byte) or that holds a character no device name can (a backslash
    // would read as a folder) is left out, so no listed name opens another
    // entry's file.
    std::u16string name;
    if (!DeviceSpellable(de->d_name, &name) || !MatchWildcard(pattern, name)) continue;
    struct stat st;
    if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN) {
      // A link is listed only when it stays inside the device folder.
      if (StatOnVolume(dp.volume, prefix + de->d_name, &st) != 0) continue;
    } else if (::fstatat(dirFd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
      continue;
    }
    WIN32_FIND_DATAW data;
    if (FillFindData(st, name, dp.readOnly, &data)) find->entries.push_back(data);
  }
  ::closedir(dir);
  if (find->entries.empty()) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = find->entries[0];
  find->next = 1;
  HANDLE h = Track(find, &find->self);
  if (h == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

extern "C" BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  std::shared_ptr<FindObject> find = RefHandleAs<FindObject>(hFindFile);
  if (find == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (lpFindFileData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

extern "C" BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (LookupHandleAs<FindObject>(hFindFile) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return ReleaseHandle(hFindFile);
}
