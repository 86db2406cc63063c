// cesim/host.h - the control API of the emulated device.
//
// This is not a platform header.  Hosts (the device's programs started from
// Linux, the ./run driver, tests, tools) use it to boot a device, create device
// processes, pick the process the calling thread acts as, capture the debug
// port, drive the virtual clock and inject allocation failures.  Device code
// (the module, the gallery) never includes it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cesim::host {

struct BootOptions {
  // Host folder that is the device's root "\".
  std::filesystem::path root;
  // Registry file in the "Windows Registry Editor Version 5.00" (or REGEDIT4)
  // format.  Imported at boot when it exists; written back at Shutdown().
  // Empty: the registry starts empty and is not saved.
  std::filesystem::path registryFile;
  // Use the virtual clock (time moves only through AdvanceClock and Sleep).
  bool virtualClock = true;
  // Echo debug-port lines to standard error (as UTF-8) in addition to capture.
  bool echoDebugPort = true;
};

// Boots a device.  Only one device runs at a time; booting while one runs fails.
bool Boot(const BootOptions &options);
// Saves the registry (when it has a file), unloads modules, ends processes.
void Shutdown();
bool IsBooted();

// ---- processes ---------------------------------------------------------------
// Creates a device process for a program file (device path).  The file need not
// exist for host-created processes.  Returns the process id (0 on failure).
DWORD CreateProcess(const std::u16string &programPath);
// Makes the calling host thread act as the given process.  A thread that never
// chose acts as the first process created (or a "\windows\nk.exe" kernel process).
bool ActAs(DWORD processId);
DWORD CurrentProcessId();
// Ends a process: its windows, queues and modules go with it.
void EndProcess(DWORD processId);

// ---- debug port -----------------------------------------------------------------
// Every NKDbgPrintfW output, as one UTF-16 string per call (with its own line
// feed, if any).  Lines are kept until taken.
std::vector<std::u16string> TakeDebugOutput();
std::string DebugOutputUtf8();               // all kept output joined, UTF-8, not cleared
void ClearDebugOutput();
void SetDebugEcho(bool echo);
// Optional listener called for each output (from the writing thread).
void SetDebugListener(std::function<void(const std::u16string &)> listener);

// ---- clock -----------------------------------------------------------------------
void AdvanceClock(DWORD milliseconds);       // virtual clock only
// Sets the local date and time that GetLocalTime reports at the current tick.
void SetLocalTime(const SYSTEMTIME &time);

// ---- heap --------------------------------------------------------------------------
// After `skip` further successful LocalAlloc/LocalReAlloc calls, the next `count`
// calls fail (return NULL with ERROR_NOT_ENOUGH_MEMORY).  FailAllocations(0, 0)
// turns injection off.
void FailAllocations(int skip, int count);

}  // namespace cesim::host
