// Files and folders of the emulated device.
//
// The device's "\" is a folder on the host (DeviceRoot()).  Device paths are
// mapped to host paths by ResolveDevicePath, which matches existing components
// without regard to case and refuses paths that leave the device folder.  A file
// handle is a FileObject in the kernel's handle table; it keeps its own position
// and reads and writes with one pread/pwrite per call.  Share modes are enforced
// among all open handles of the device, keyed by the host file's identity.
#include "internal/core.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "files/files_internal.h"
#include "files/owned_handles.h"
#include "cesim/files.h"

namespace fs = std::filesystem;

namespace cesim {
namespace {

// ---- open files and share modes ----------------------------------------------

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct FileObject;

std::mutex g_openMutex;
std::map<FileId, std::vector<FileObject *>> g_openFiles;
OwnedHandles g_owned;  // file and find handles, closed when their process ends
std::atomic<uint64_t> g_readCalls{0};

// Read failure injection (cesim::host::FailFileReads).
std::atomic<bool> g_readInjecting{false};
std::mutex g_readInjectMutex;
int g_readSkip = 0, g_readFail = 0;
host::ReadFault g_readFault = host::ReadFault::Short;

bool InjectReadFault(host::ReadFault *fault) {
  if (!g_readInjecting.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> lock(g_readInjectMutex);
  if (g_readSkip > 0) {
    --g_readSkip;
    return false;
  }
  if (g_readFail <= 0) return false;
  if (--g_readFail == 0) g_readInjecting.store(false);
  *fault = g_readFault;
  return true;
}

struct FileObject : KernelObject {
  int fd = -1;
  FileId id{};
  DWORD access = 0;
  DWORD share = 0;
  std::mutex posMutex;
  uint64_t pos = 0;
  HANDLE self = nullptr;

  ~FileObject() override {
    if (self) g_owned.Remove(self);
    if (fd >= 0) {
      std::lock_guard<std::mutex> lock(g_openMutex);
      auto it = g_openFiles.find(id);
      if (it != g_openFiles.end()) {
        auto &v = it->second;
        for (size_t i = 0; i < v.size(); ++i)
          if (v[i] == this) {
            v.erase(v.begin() + i);
            break;
          }
        if (v.empty()) g_openFiles.erase(it);
      }
      ::close(fd);
    }
  }
  const char *Kind() const override { return "file"; }
};

// Whether a new opening with `access`/`share` is compatible with the handles
// already open on the file (g_openMutex held).
// A handle without read or write access (attributes only) neither restricts nor
// is restricted.
bool SharingAllows(const FileId &id, DWORD access, DWORD share) {
  auto it = g_openFiles.find(id);
  if (it == g_openFiles.end() || access == 0) return true;
  for (FileObject *o : it->second) {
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
  Registrar() { RegisterProcessEndHook(&CloseProcessFiles); }
} g_registrar;

bool Fail(DWORD err) {
  SetLastError(err);
  return false;
}

bool HasWildcard(const std::u16string &s) {
  return s.find_first_of(u"*?") != std::u16string::npos;
}

// The last component of a device path (after the last backslash or slash).
std::u16string LastComponent(const std::u16string &p) {
  size_t cut = p.find_last_of(u"\\/");
  return cut == std::u16string::npos ? p : p.substr(cut + 1);
}

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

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

bool ResolveFilePath(const WCHAR *devicePath, fs::path *hostPath, DWORD *err) {
  if (devicePath == nullptr) {
    *err = ERROR_INVALID_PARAMETER;
    return false;
  }
  std::u16string p(devicePath);
  if (p.empty()) {
    *err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  // The device has no current folder: a relative path starts at the root.
  if (p[0] != u'\\' && p[0] != u'/') p.insert(p.begin(), u'\\');
  return ResolveDevicePath(p.c_str(), hostPath, err);
}

DWORD MissingError(const fs::path &hostPath) {
  struct stat st;
  fs::path parent = hostPath.parent_path();
  if (!parent.empty() && ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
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

namespace host {
uint64_t FileReadCalls() { return g_readCalls.load(std::memory_order_relaxed); }
void ResetFileReadCalls() { g_readCalls.store(0, std::memory_order_relaxed); }
void FailFileReads(int skip, int count, ReadFault fault) {
  std::lock_guard<std::mutex> lock(g_readInjectMutex);
  g_readSkip = skip > 0 ? skip : 0;
  g_readFail = count > 0 ? count : 0;
  g_readFault = fault;
  g_readInjecting.store(g_readFail > 0);
}
}  // namespace host

}  // namespace cesim

using namespace cesim;

// ---- files ------------------------------------------------------------------------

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

  fs::path host;
  DWORD err = 0;
  if (!ResolveFilePath(lpFileName, &host, &err)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  if (HasWildcard(LastComponent(lpFileName))) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }

  // Opening an existing file for reading needs no look before the open: a
  // missing file shows in the open's error and a folder in the fstat below.
  const bool plainRead = dwCreationDisposition == OPEN_EXISTING && !(access & GENERIC_WRITE);
  struct stat st;
  bool exists = plainRead || ::stat(host.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    SetLastError(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (exists && !plainRead && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!exists && (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)) {
    SetLastError(MissingError(host));
    return INVALID_HANDLE_VALUE;
  }
  if (exists && dwCreationDisposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  bool truncate = exists && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING);
  if (exists && !plainRead && ((access & GENERIC_WRITE) || truncate) && IsReadOnlyMode(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  int flags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) flags |= O_RDWR;
  else if (access & GENERIC_WRITE) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  bool created = false;
  int fd = -1;
  if (exists) {
    fd = ::open(host.c_str(), flags);
  } else {
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int cflags = flags;
    if ((cflags & O_ACCMODE) == O_RDONLY) cflags = (cflags & ~O_ACCMODE) | O_RDWR;  // a new file is written by nobody else yet
    fd = ::open(host.c_str(), cflags | O_CREAT | O_EXCL, mode);
    created = fd >= 0;
    if (created) ForgetResolvedPaths();
    if (fd < 0 && errno == EEXIST) {
      // Created by someone else in between: treat as existing.
      if (dwCreationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      fd = ::open(host.c_str(), flags);
      exists = true;
    }
  }
  if (fd < 0) {
    int e = errno;
    SetLastError(e == ENOENT ? MissingError(host) : e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
    return INVALID_HANDLE_VALUE;
  }
  struct stat fst;
  if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
    ::close(fd);
    if (created) ::unlink(host.c_str());
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  auto *obj = new FileObject;
  obj->id = FileId{fst.st_dev, fst.st_ino};
  obj->access = access;
  obj->share = share;
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    if (!SharingAllows(obj->id, access, share)) {
      ::close(fd);
      if (created) ::unlink(host.c_str());
      delete obj;
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    obj->fd = fd;
    g_openFiles[obj->id].push_back(obj);
  }
  // CREATE_ALWAYS empties the file also for a handle that only reads.
  if (truncate && ((access & GENERIC_WRITE) ? ::ftruncate(fd, 0) : ::truncate(host.c_str(), 0)) != 0) {
    DWORD e = ErrnoToError(errno);
    delete obj;
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = Track(obj, &obj->self);
  if (h == nullptr) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // OPEN_ALWAYS and CREATE_ALWAYS tell whether the file was there already.
  bool reportExisting = exists && (dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// The open file behind a handle, kept alive while the call uses it.
static std::shared_ptr<FileObject> LookupFile(HANDLE h) {
  std::shared_ptr<FileObject> f = RefHandleAs<FileObject>(h);
  if (f == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return f;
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
  host::ReadFault fault;
  const bool injected = InjectReadFault(&fault);
  if (injected && fault == host::ReadFault::Fail) return Fail(ERROR_GEN_FAILURE);
  const DWORD want = injected ? nNumberOfBytesToRead / 2 : nNumberOfBytesToRead;
  std::lock_guard<std::mutex> lock(f->posMutex);
  size_t done = 0;
  char *dst = static_cast<char *>(lpBuffer);
  while (done < want) {
    ssize_t n = ::pread(f->fd, dst + done, want - done, static_cast<off_t>(f->pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      f->pos += done;
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(done);
      return Fail(ErrnoToError(errno));
    }
    if (n == 0) break;  // end of file: success with what was read
    done += static_cast<size_t>(n);
  }
  f->pos += done;
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(done);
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
  std::lock_guard<std::mutex> lock(f->posMutex);
  size_t done = 0;
  const char *src = static_cast<const char *>(lpBuffer);
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = ::pwrite(f->fd, src + done, nNumberOfBytesToWrite - done, static_cast<off_t>(f->pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      f->pos += done;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
      return Fail(ErrnoToError(errno));
    }
    done += static_cast<size_t>(n);
  }
  f->pos += done;
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  return TRUE;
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
      struct stat st;
      if (::fstat(f->fd, &st) != 0) {
        SetLastError(ErrnoToError(errno));
        return INVALID_SET_FILE_POINTER;
      }
      base = st.st_size;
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
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToError(errno));
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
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
  if (::ftruncate(f->fd, static_cast<off_t>(f->pos)) != 0) return Fail(ErrnoToError(errno));
  return TRUE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  std::shared_ptr<FileObject> f = LookupFile(hFile);
  if (f == nullptr) return FALSE;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  // Writes are not buffered here; flushing commits them to the host's storage.
  if (::fdatasync(f->fd) != 0 && errno != EINVAL) return Fail(ErrnoToError(errno));
  return TRUE;
}

extern "C" BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  fs::path host;
  DWORD err = 0;
  if (!ResolveFilePath(lpFileName, &host, &err)) return Fail(err);
  if (HasWildcard(LastComponent(lpFileName))) return Fail(ERROR_INVALID_NAME);
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return Fail(errno == ENOENT ? MissingError(host) : ErrnoToError(errno));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (S_ISREG(st.st_mode)) {
    if (IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (IsOpen(FileId{st.st_dev, st.st_ino})) return Fail(ERROR_SHARING_VIOLATION);
  }
  if (::unlink(host.c_str()) != 0) return Fail(ErrnoToError(errno));
  ForgetResolvedPaths();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  fs::path host;
  DWORD err = 0;
  if (!ResolveFilePath(lpPathName, &host, &err)) return Fail(err);
  if (HasWildcard(lpPathName)) return Fail(ERROR_INVALID_NAME);
  struct stat st;
  if (::stat(host.c_str(), &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
  if (::mkdir(host.c_str(), 0777) != 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(ErrnoToError(e));
  }
  ForgetResolvedPaths();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  fs::path host;
  DWORD err = 0;
  if (!ResolveFilePath(lpPathName, &host, &err)) return Fail(err);
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return Fail(errno == ENOENT ? MissingError(host) : ErrnoToError(errno));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  std::error_code ec;
  if (fs::equivalent(host, DeviceRoot(), ec)) return Fail(ERROR_ACCESS_DENIED);
  if (::rmdir(host.c_str()) != 0) return Fail(ErrnoToError(errno));
  ForgetResolvedPaths();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  fs::path host;
  DWORD err = 0;
  if (!ResolveFilePath(lpFileName, &host, &err)) {
    SetLastError(err);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (HasWildcard(lpFileName)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    int e = errno;
    SetLastError(e == ENOENT ? MissingError(host) : e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesFromStat(st);
}

// ---- folder listings ----------------------------------------------------------------

static bool FillFindData(const fs::path &host, const std::u16string &name, WIN32_FIND_DATAW *fd) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  std::memset(fd, 0, sizeof(*fd));
  fd->dwFileAttributes = AttributesFromStat(st);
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
  fs::path hostFolder;
  DWORD err = 0;
  if (!ResolveDevicePath(folder.c_str(), &hostFolder, &err)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (::stat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto *find = new FindObject;
  if (DIR *dir = ::opendir(hostFolder.c_str())) {
    while (struct dirent *de = ::readdir(dir)) {
      if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
      std::u16string name = Utf8ToUtf16(de->d_name);
      if (!MatchWildcard(pattern, name)) continue;
      fs::path entry = hostFolder / de->d_name;
      if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN) {
        // A link is listed only when it stays inside the device folder.
        fs::path resolved;
        DWORD e2 = 0;
        std::u16string devEntry = folder + name;
        if (!ResolveDevicePath(devEntry.c_str(), &resolved, &e2)) continue;
      }
      WIN32_FIND_DATAW data;
      if (FillFindData(entry, name, &data)) find->entries.push_back(data);
    }
    ::closedir(dir);
  } else {
    delete find;
    SetLastError(ErrnoToError(errno));
    return INVALID_HANDLE_VALUE;
  }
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
