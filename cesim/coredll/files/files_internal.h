// Helpers of the file layer shared with the other parts of coredll that read
// device files (version resources, the loader).
#pragma once

#include "internal/core.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cesim {

// Opens the device file at `devicePath` for reading, the way every part of
// the device that reads a file it did not open with CreateFileW does (the
// loader, version resources, icons, program files): beneath the volume's
// descriptor (OpenOnVolume), never blocking on a special file (O_NONBLOCK),
// and only when what it opened is a regular file.  A path that does not start
// with a backslash is taken from the root.  Returns the descriptor (the caller
// closes it), with the file's stat in *st and the path as resolved in *dp
// (both optional), or -1 with the device's error in *err:
// ERROR_INVALID_PARAMETER (null), ERROR_PATH_NOT_FOUND / ERROR_FILE_NOT_FOUND
// (missing), ERROR_ACCESS_DENIED (a folder, a special file, a link that leads
// out of the volume).
int OpenDeviceFileForReading(const WCHAR *devicePath, DevicePath *dp, struct stat *st, DWORD *err);
// Reads the whole file behind `fd` from its start, at most `limit` bytes:
// false (with ERROR_NOT_ENOUGH_MEMORY for a larger file, else the read's error)
// when it cannot.
bool ReadWholeFile(int fd, size_t limit, std::vector<unsigned char> *bytes, DWORD *err);
// The device path of a resolved path as the host spells it
// ("\Windows\Galvex.dll"); below a mapped folder it starts with the folder's
// device name.
std::u16string StoredSpelling(const DevicePath &dp);
DWORD ErrnoToError(int e);
FILETIME ToFileTime(const struct timespec &ts);
DWORD AttributesFromStat(const struct stat &st);
// Name matching of FindFirstFileW: '*' any run, '?' any one character, case ignored.
bool MatchWildcard(const std::u16string &pattern, const std::u16string &name);

}  // namespace cesim
