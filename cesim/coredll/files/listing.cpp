// Folder listings: FindFirstFileW, FindNextFileW, FindClose.  FindFirstFileW
// reads the whole folder at once into the find handle (a FindObject), keeping
// the entries whose name matches the pattern and that a device path can
// spell; FindNextFileW hands them out in turn.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_layer.h"
#include "files/files_internal.h"

using namespace cesim;
using namespace cesim::files;

namespace cesim {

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

}  // namespace cesim

namespace {

struct FindObject : KernelObject {
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
  HANDLE self = nullptr;
  ~FindObject() override {
    if (self) g_owned.Remove(self);
  }
  const char *Kind() const override { return "find"; }
};

// A host name that decodes exactly and holds no separator, wildcard or
// control character: a name a device path reaches.
bool DeviceSpellable(const char *hostName, std::u16string *name) {
  *name = Utf8ToUtf16(hostName);
  if (Utf16ToUtf8(*name) != hostName) return false;
  for (char16_t c : *name)
    if (c < 0x20 || c == u'\\' || c == u'*' || c == u'?') return false;
  return true;
}

bool FillFindData(const struct stat &st, const std::u16string &name, bool readOnly, WIN32_FIND_DATAW *fd) {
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

}  // namespace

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
