// Helpers of the file layer shared with the other parts of coredll that read
// device files (version resources, the loader).
#pragma once

#include "internal/core.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace cesim {

// Maps a device path given to a file function to its host path.  A path that
// does not start with a backslash is taken from the root (the device has no
// current folder); null gives ERROR_INVALID_PARAMETER, "" ERROR_PATH_NOT_FOUND.
bool ResolveFilePath(const WCHAR *devicePath, std::filesystem::path *hostPath, DWORD *err);
// ERROR_FILE_NOT_FOUND when the folder of a missing path exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingError(const std::filesystem::path &hostPath);
DWORD ErrnoToError(int e);
FILETIME ToFileTime(const struct timespec &ts);
DWORD AttributesFromStat(const struct stat &st);
// Name matching of FindFirstFileW: '*' any run, '?' any one character, case ignored.
bool MatchWildcard(const std::u16string &pattern, const std::u16string &name);

}  // namespace cesim
