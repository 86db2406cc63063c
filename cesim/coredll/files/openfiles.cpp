// Open files: the table of the device's open files by host identity, the
// share modes enforced among all their handles, CreateFileW, and the file and
// find handles that a process owns (closed when it ends).  A file handle is a
// FileObject in the kernel's handle table; it keeps its own position.  The
// lock order is in file_layer.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/file_layer.h"
#include "files/files_internal.h"

using namespace cesim;
using namespace cesim::files;

namespace cesim {
namespace files {

const char kFileKind[] = "file";

std::mutex g_openMutex;
std::unordered_map<FileId, std::shared_ptr<SharedFile>, FileIdHash> g_openFiles;
OwnedHandles g_owned;

SharedFile::~SharedFile() {
  if (writeFd >= 0) ::close(writeFd);
}

FileObject::~FileObject() {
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
  GiveBackWindow(std::move(ahead), aheadCap);
}

namespace {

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

}  // namespace

bool IsOpen(const FileId &id) {
  std::lock_guard<std::mutex> lock(g_openMutex);
  return g_openFiles.count(id) != 0;
}

std::shared_ptr<SharedFile> FindOpen(const FileId &id) {
  std::lock_guard<std::mutex> lock(g_openMutex);
  auto it = g_openFiles.find(id);
  return it == g_openFiles.end() ? nullptr : it->second;
}

HANDLE Track(KernelObject *obj, HANDLE *self) {
  HANDLE h = RegisterHandle(obj);
  if (h != nullptr) {
    *self = h;
    g_owned.Add(h, CurrentProcessIdOrZero());
  }
  return h;
}

namespace {

void FlushEverything() {
  std::vector<std::shared_ptr<SharedFile>> files;
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    for (auto &kv : g_openFiles) files.push_back(kv.second);
  }
  for (auto &sf : files) FlushIfHolding(sf.get());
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

}  // namespace
}  // namespace files

void FlushAllFileWrites() { FlushEverything(); }

}  // namespace cesim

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
  if (LastComponentHasWildcard(lpFileName)) {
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
  if (StatDescriptor(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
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
