// Running the device's programs: what CreateProcessW needs from the program
// registry (programs.cpp).
#pragma once

#include "internal/core.h"

#include <filesystem>
#include <string>

namespace cesim {

// Finds a file by the platform's program search rules: a name with a folder is
// that file; a name without one is looked for in "\Windows\", then "\", then
// the folders of HKEY_LOCAL_MACHINE\Loader "SystemPath".  With addExe, a name
// without a folder and without an extension gets ".exe" (a trailing period is
// dropped instead).  The file is opened as every device file is
// (OpenDeviceFileForReading): *devicePath is its path as the host spells it
// and, when fd is given, *fd the open descriptor (the caller closes it).  On
// failure sets *err (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ...).
bool SearchDeviceFile(const std::u16string &name, bool addExe, std::u16string *devicePath, int *fd, DWORD *err);
// Whether the open file is a program file (PE).
bool IsProgramFile(int fd);

}  // namespace cesim

namespace cesim::programs {

// Whether a program is registered for the device path (letter case ignored).
bool IsRegistered(const std::u16string &devicePath);
// Runs the program registered for the process's program path on a new host
// thread acting as the process, with the given command line.  Returns the new
// thread's device thread id once it runs, or 0 when no program is registered.
DWORD Start(DWORD processId, const std::u16string &programPath, const std::u16string &commandLine);
// The exit code of a process that ran a program: STILL_ACTIVE while it runs;
// false for a process that ran no program.
bool ExitCode(DWORD processId, DWORD *exitCode);

}  // namespace cesim::programs
