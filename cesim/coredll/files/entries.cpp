// Operations on a file's or folder's name rather than on an open file:
// DeleteFileW, CreateDirectoryW, RemoveDirectoryW, GetFileAttributesW.  Each
// works beneath the folder's descriptor (OpenParent and the *at calls), so a
// link that the host put in the way leads nowhere outside the device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_layer.h"
#include "files/files_internal.h"

using namespace cesim;
using namespace cesim::files;

// Deletes, creates and removes named entries and reports their attributes. Each call turns the
// device name into a DevicePath through Resolve; the three that change something then open the
// parent folder, act on the leaf name relative to it, and close it on every way out. After a
// successful change ForgetResolvedPaths runs, because paths resolved earlier may no longer hold.
// Deleting and reading attributes also try once more with the path Respell yields when the entry
// is not found.
extern "C" BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  DevicePath dp;
  DWORD err = 0;
  if (!Resolve(lpFileName, &dp, &err)) return Fail(err);
  if (LastComponentHasWildcard(lpFileName)) return Fail(ERROR_INVALID_NAME);
  if (dp.readOnly || dp.rel.empty()) return Fail(ERROR_ACCESS_DENIED);
  for (int attempt = 0;; ++attempt) {
    int parent = OpenParent(dp);
    if (parent < 0) {
      int e = errno;
      // Only the first pass may retry, so the loop runs at most twice; a second miss is reported.
      if ((e == ENOENT || e == ENOTDIR) && attempt == 0 && Respell(lpFileName, &dp)) continue;
      return Fail(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
    }
    const std::string leaf = LeafOf(dp.rel);
    struct stat st;
    if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Saved first, since close may change errno.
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
      // ENOENT passes, so a link whose target is missing can be deleted; unlinkat removes the link
      // itself, not its target.
      if (e != 0 && e != ENOENT) refuse = ERROR_ACCESS_DENIED;
    } else if (S_ISREG(st.st_mode)) {
      // unlinkat would remove a read-only or open file, as POSIX looks at the folder's permissions
      // instead, so both device rules are enforced here.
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
  // Comes before the read-only test, so an existing folder in a read-only place reports
  // ERROR_ALREADY_EXISTS. ENOENT and ENOTDIR go on, and OpenParent decides whether the parent is
  // missing.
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
  // Each step runs only if the one before it passed. A link to a folder is not followed and gives
  // ERROR_DIRECTORY, and AT_REMOVEDIR takes only an empty folder.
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
  WantSpeltStat();  // a path spelt afresh brings its entry's stat along
  if (!Resolve(lpFileName, &dp, &err)) {
    SetLastError(err);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (HasWildcard(lpFileName)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  // Falls back to a lookup of its own when Resolve left no stat for this path.
  int e = TakeSpeltStat(dp, &st) ? 0 : StatOnVolume(dp.volume, dp.rel, &st);
  if ((e == ENOENT || e == ENOTDIR) && Respell(lpFileName, &dp)) e = StatOnVolume(dp.volume, dp.rel, &st);
  if (e != 0) {
    SetLastError(e == ENOENT ? MissingErrorOf(dp) : e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(e));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD a = AttributesFromStat(st);
  // Files in a read-only place report the attribute whatever their host mode says; folders do not
  // gain it here.
  if (dp.readOnly && !S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}
