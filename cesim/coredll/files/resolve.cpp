// A file function's path made a spelt path (Resolve, a stale spelling spelt
// again), the errors of a missing or refused path, and what the host says of a
// file (errno, times, mode) in the device's terms.
//
// The device's "\" is a folder on the host (DeviceRoot()).  Device paths are
// mapped to host paths by ResolveDevice, which matches existing components
// without regard to case and refuses paths that leave the device folder.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/file_layer.h"
#include "files/files_internal.h"

using namespace cesim;
using namespace cesim::files;

namespace cesim {
namespace files {

bool HasWildcard(const std::u16string &s) {
  return s.find_first_of(u"*?") != std::u16string::npos;
}
bool HasWildcard(const WCHAR *s) {
  for (; *s; ++s)
    if (*s == u'*' || *s == u'?') return true;
  return false;
}

// Returns a pointer into p's own buffer, so it lives only as long as that string. "\a\b.txt" gives
// "b.txt", a path without separators gives itself, and "\a\" gives the empty string at its end.
const WCHAR *LastComponent(const WCHAR *p) {
  const WCHAR *last = p;
  for (; *p; ++p)
    if (*p == u'\\' || *p == u'/') last = p + 1;
  return last;
}

// Each separator clears the flag, so only wildcards after the last one count: "\a*\b" gives false,
// "\a\b*" gives true.
bool LastComponentHasWildcard(const WCHAR *p) {
  bool wild = false;
  for (; *p; ++p) {
    if (*p == u'\\' || *p == u'/') wild = false;
    else if (*p == u'*' || *p == u'?') wild = true;
  }
  return wild;
}

// "a/b/c" gives "a/b". A single component such as "c" gives the empty string, which stands for the
// root of the volume.
std::string ParentOf(const std::string &rel) {
  size_t cut = rel.find_last_of('/');
  return cut == std::string::npos ? std::string() : rel.substr(0, cut);
}
std::string LeafOf(const std::string &rel) {
  size_t cut = rel.find_last_of('/');
  return cut == std::string::npos ? rel : rel.substr(cut + 1);
}

bool Resolve(const WCHAR *devicePath, DevicePath *out, DWORD *err) {
  if (devicePath == nullptr) {
    *err = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (devicePath[0] == 0) {
    *err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  // There is no current directory to start from: a path without a leading separator is taken from
  // the root, so "a\b" is resolved as "\a\b".
  if (devicePath[0] != u'\\' && devicePath[0] != u'/') {
    std::u16string p(devicePath);
    p.insert(p.begin(), u'\\');
    return ResolveDevice(p.c_str(), out, err);
  }
  return ResolveDevice(devicePath, out, err);
}

// Returns true only when a fresh lookup gives a different place, so a caller that tries again on
// true has something new to try. On false *dp is unchanged. A path that did not come from the
// cache cannot be stale and is not looked up again.
bool Respell(const WCHAR *devicePath, DevicePath *dp) {
  if (!dp->cached) return false;
  // This must come before Resolve, which could otherwise answer with the same remembered spelling.
  ForgetResolvedPaths();
  DevicePath again;
  DWORD err = 0;
  if (!Resolve(devicePath, &again, &err) || (again.volume == dp->volume && again.rel == dp->rel)) return false;
  *dp = again;
  return true;
}

// Tells a missing file from a missing folder by looking at the parent. For "a/b.txt" the answer is
// ERROR_FILE_NOT_FOUND if "a" is a directory, and ERROR_PATH_NOT_FOUND if "a" is missing or is a
// file.
DWORD MissingErrorOf(const DevicePath &dp) {
  struct stat st;
  if (dp.rel.empty()) return ERROR_PATH_NOT_FOUND;
  if (StatOnVolume(dp.volume, ParentOf(dp.rel), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

// ENOENT alone does not say which component is missing, so it is settled with the path at hand;
// ErrnoToError, which has no path, reports it as a missing file.
DWORD OpenError(int e, const DevicePath &dp) {
  if (e == ENOENT) return MissingErrorOf(dp);
  if (e == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return ErrnoToError(e);
}

// O_PATH gives a descriptor that can serve as the base of *at calls but not for reading, so read
// permission on the folder is not needed.
int OpenParent(const DevicePath &dp) {
  return OpenOnVolume(dp.volume, ParentOf(dp.rel), O_PATH | O_DIRECTORY);
}

}  // namespace files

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

// Volume 0 adds no prefix: "a/b" there becomes "\a\b", and an empty rel becomes "\". On another
// volume the device name comes first, and an empty rel gives the name alone, without a trailing
// separator.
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
  // The Unix epoch itself (0 s, 0 ns) becomes 116444736000000000. Nanoseconds below 100 are
  // dropped, and times before 1601 are held at 0 because the two halves are unsigned.
  int64_t v = (static_cast<int64_t>(ts.tv_sec) + kEpochDiff) * 10000000LL + ts.tv_nsec / 100;
  if (v < 0) v = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
  return ft;
}

DWORD AttributesFromStat(const struct stat &st) {
  // A file that is not a directory gets ARCHIVE, so the result is never 0.
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

}  // namespace cesim
