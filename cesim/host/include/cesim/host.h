// cesim/host.h - the control API of the emulated device.
//
// This is not a platform header.  Hosts (the device's programs started from
// Linux, the ./run driver, tests, tools) use it to boot a device, create device
// processes, pick the process the calling thread acts as, capture the debug
// port, drive the virtual clock and inject allocation failures.  Device code
// (the module, the gallery) never includes it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Hosts are modern C++: keep the platform's min/max macros out of their way.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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
// Fails too when the root is not an existing folder or the registry file cannot
// be read or parsed; LastBootError() then tells why (for a registry file with
// its path and line number), and with echoDebugPort the reason is also written
// to standard error.  Boot starts the debug-port capture afresh.
bool Boot(const BootOptions &options);
std::string LastBootError();
// Runs the shutdown hooks (modules are unloaded, ...), saves the registry (when
// it has a file and was changed since boot), ends every process and closes
// every handle.  Nothing happens when no device runs.  Debug-port capture is
// kept; the debug listener is removed.
void Shutdown();
bool IsBooted();
// Writes the registry to its file now (only when it has one).  False, with the
// reason on standard error, when the file cannot be written.
bool SaveRegistry();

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

// ---- libraries ------------------------------------------------------------------
// While on, a library that a process loads again after its last FreeLibrary
// gets the handle it had at its previous load there, as a device maps a
// library at the same address again; what the library registered under its
// instance handle and left behind meets it again (a window class still
// registered makes its RegisterClassW fail).  Off (the default), every load
// gets a handle never used before, so that code holding on to a stale handle
// is caught.  Shutdown turns it off.
void ReuseLibraryHandles(bool on);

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
// The virtual clock starts each boot at tick 10000 and local time
// 2026-01-15 09:30:00.000 (a Thursday); the real clock at tick 0 and the host's
// local time.  GetLocalTime is that start time plus the ticks passed since.
void AdvanceClock(DWORD milliseconds);       // virtual clock only
// Sets the local date and time that GetLocalTime reports at the current tick.
// The day of the week is worked out from the date.
void SetLocalTime(const SYSTEMTIME &time);
// Real milliseconds that a wait with a time-out on the virtual clock gives other
// threads before its time-out expires (default 50); see cesim::WaitUntil.
void SetVirtualWaitGrace(DWORD milliseconds);
// The calling thread becomes (true) or stops being (false) the virtual clock's
// driver: from then on the other threads, when they wait for messages and a
// timer, wait for the clock to reach the timer instead of moving it there
// after the grace, so time passes only as the driver (AdvanceClock, its own
// waits) and Sleep move it.  With cesim::host::ProgramsIdle (programs.h) a
// host plays the device step by step, the same on every run.  Boot ends it.
void DriveClock(bool drive);

// ---- heap --------------------------------------------------------------------------
// After `skip` further successful LocalAlloc/LocalReAlloc calls, the next `count`
// calls fail (return NULL with ERROR_NOT_ENOUGH_MEMORY).  FailAllocations(0, 0)
// turns injection off.
void FailAllocations(int skip, int count);

}  // namespace cesim::host
