// Internal interface between the parts of the emulated device's core library
// (coredll).  Not a platform header: the module never sees it.
//
// The device runs inside one host process.  A booted device has a root folder on
// the host (the device's "\"), a registry, and a table of device processes; each
// host thread acts as one device process at a time (see cesim/host.h).
//
// coredll is modern C++: this header keeps the platform's min/max macros away
// from the C++ library, also when <windows.h> came in before it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#undef min
#undef max

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include <windows.h>

namespace cesim {

// ---- text -------------------------------------------------------------------
// Invalid sequences (lone surrogates, bad UTF-8) become U+FFFD.
std::u16string Utf8ToUtf16(const std::string &s);
std::string Utf16ToUtf8(const std::u16string &s);
std::string Utf16ToUtf8(const WCHAR *s);          // null gives ""
std::u16string ToU16(const WCHAR *s);             // null gives u""
bool EqualsNoCase(const std::u16string &a, const std::u16string &b);  // ASCII + Latin-1 case folding
WCHAR FoldCase(WCHAR c);                          // to lower case, ASCII + Latin-1
WCHAR UpperCase(WCHAR c);                         // to upper case, ASCII + Latin-1
std::u16string FoldCase(const std::u16string &s);
int CompareNoCase(const std::u16string &a, const std::u16string &b);  // <0, 0, >0 on folded text

// The device C runtime's wide printf (see wcrt.h for the conversions), without
// any length limit.
std::u16string FormatV(const WCHAR *format, va_list args);
std::u16string Format(const WCHAR *format, ...);

// ---- device -----------------------------------------------------------------
bool DeviceBooted();
uint64_t BootCount();                             // boots so far in this host process
std::filesystem::path DeviceRoot();               // host folder of "\"; empty when not booted

// Resolves a device path ("\My Documents\a.jpg", case-insensitive) to a
// volume and a spelling below its folder (DevicePath).
// Both "\" and "/" separate components; empty components and "." are skipped,
// ".." goes up one level.  Existing components are matched without regard to
// case (an exact match wins; among several case-insensitive matches the first
// in host byte order; host names that do not decode exactly to UTF-16 are never
// matched); missing components keep the spelling given.
// Fails (returns false and sets *err):
//   ERROR_PATH_NOT_FOUND  null, not absolute (does not start with a separator),
//                         or no device booted;
//   ERROR_ACCESS_DENIED   ".." that leaves the root.
// A symbolic link that leads outside the device folder (or its mapped folder)
// is refused at the use, by OpenOnVolume.  No part of the device opens a host
// path by name: every use goes through OpenOnVolume (files/files_internal.h
// has OpenDeviceFileForReading for the parts that read whole files).
// A device path resolved to its volume (0: the device folder; 1 and up: host
// folders mapped into the device, read-only) and its spelling below the
// volume's folder in host bytes ('/' between components, "" for the folder
// itself).  The spelling of paths that exist is remembered; nothing else is:
// every use goes through OpenOnVolume.
struct DevicePath {
  int volume = 0;
  std::string rel;
  bool readOnly = false;
  bool exists = true;   // every component was found when it was spelt
  bool cached = false;  // the spelling came from the memory of resolutions
};
bool ResolveDevice(const WCHAR *devicePath, DevicePath *out, DWORD *err);
// A stat of a path's last entry taken while the path is spelt, for a caller
// that wants the entry's attributes next: after WantSpeltStat, the calling
// thread's next ResolveDevice keeps the fstat of the descriptor with which it
// found the last entry, when it spelt that entry afresh by its exact name and
// the entry is not a link; TakeSpeltStat gives it once, for that path only.
// Anything else (a remembered spelling, a link, a name spelt by a listing)
// leaves the caller to stat the path itself.
void WantSpeltStat();
bool TakeSpeltStat(const DevicePath &dp, struct stat *st);
// openat2(RESOLVE_BENEATH) of `rel` relative to the volume's folder: the host's
// kernel refuses every way out of the folder (errno EACCES for a link that
// leads out or an absolute link outside, EXDEV never reaches the caller).
// O_CLOEXEC is added.  Returns the descriptor or -1 with errno.
int OpenOnVolume(int volume, const std::string &rel, int flags, mode_t mode = 0);
// fstat of the entry (following a last link, or not); 0 or an errno value.
int StatOnVolume(int volume, const std::string &rel, struct stat *st, bool followLast = true);
// fstat of a descriptor: 0, or -1 with errno.  The fstat system call itself:
// the C library's fstat is fstatat(fd, "", AT_EMPTY_PATH), for which the
// kernel first copies and looks up the empty path (a sixth of the call's
// time; the device stats every file it opens).
int StatDescriptor(int fd, struct stat *st);
bool VolumeReadOnly(int volume);
std::filesystem::path VolumeFolder(int volume);  // canonical host folder
std::u16string VolumeDeviceName(int volume);     // "" for the device folder, else the mapped name as given
// Resolutions are remembered; the device's calls that add, remove or rename
// entries of a folder call this so that no stale spelling is handed out.
void ForgetResolvedPaths();
// Writes what the file layer holds back for every open file to the host files
// (files/readwrite.cpp, files/openfiles.cpp).
void FlushAllFileWrites();

// ---- processes and threads ---------------------------------------------------
// Process ids look like the device's: nonzero, 0x00400002 and up in steps of 4.
// The kernel process "\windows\nk.exe" exists from boot on.  Process objects
// stay valid (never move or go away) until Shutdown, even after the process
// ended.
struct Process {
  DWORD id;                       // also the value of its handle, as on the device
  std::u16string programPath;     // device path of the program file, e.g. "\windows\pimg.exe"
  std::u16string commandLine;     // arguments as given to the process (may be empty)
  bool ended = false;
};
Process *CurrentProcess();        // the process the calling thread acts as (never null once booted)
Process *FindProcess(DWORD id);   // null for an unknown or ended process
Process *KernelProcess();         // "\windows\nk.exe"; null when not booted
// Creates a process record (no program is run).  Null when no device is booted.
Process *NewProcess(const std::u16string &programPath, const std::u16string &commandLine = u"");
// Makes the calling host thread act as the process; false for an unknown one.
bool ActAs(DWORD processId);
// Ends a process: the process-end hooks run (windows, queues, modules go with
// it), then it is marked ended.  Threads acting as it fall back to the default
// process.  The kernel process cannot be ended.
bool EndProcess(DWORD processId);
std::vector<DWORD> ProcessIds();  // live processes, in creation order
// Called (in registration order) with the id of each process that ends, while
// FindProcess still finds it.  At Shutdown they run for every live process
// (newest first, the kernel process last) before the onShutdown hooks; the
// process records stay until the hooks are done.  With first, the hook goes
// before those registered so far (the program registry's, which stops the
// process's program before its windows and modules go).
void RegisterProcessEndHook(void (*onProcessEnd)(DWORD processId), bool first = false);
// Whether a thread waits for messages (GetMessageW, WaitMessage, the answer to
// a SendMessageW) with nothing to handle and no timer due; a thread without a
// queue counts as idle.  A thread found waiting for a timer that is due by now
// is woken (and is not idle).
bool ThreadIdle(DWORD threadId);
// The calling host thread's device thread id (stable per host thread, nonzero,
// never equal to a process id).
DWORD CurrentThreadId();
// A program started with CreateProcessW runs once the thread that started it
// waits (coredll/process/programs.cpp): every way in which a device thread
// waits or sleeps calls this first, and so lets the programs that the calling
// thread started and that still wait for it run.  Cheap while none waits.
void ThreadWaits();
// Whether any started program still waits for its starter to wait.
bool ProgramsWaitToRun();

// ---- time -------------------------------------------------------------------
DWORD TickCount();                // virtual or real milliseconds since boot
ULONGLONG TickCount64();          // the same without wrapping
bool VirtualClock();              // true when the virtual clock runs
// Virtual clock: moves the clock forward (never back); no effect on the real clock.
void AdvanceClock(DWORD milliseconds);
void AdvanceClockTo(ULONGLONG tick);
void LocalTimeNow(SYSTEMTIME *out);  // GetLocalTime
// How long (real milliseconds) a wait with a time-out on the virtual clock gives
// other threads to satisfy it before it lets the time-out expire.
DWORD VirtualWaitGrace();
// Virtual clock with a driver (host::DriveClock): true on every thread but the
// driver's.  Such threads, waiting for messages and a timer, leave the clock to
// the driver instead of moving it themselves after the grace.
bool ClockDrivenByAnother();

// Waits on `cv` (with `lock` held) until `pred()` holds or the time-out passes;
// returns the final value of `pred()`.  timeoutMs may be 0 (just test) or
// INFINITE (no time-out).
//
// Real clock: an ordinary timed wait.
// Virtual clock: time moves only when somebody advances it, so the wait watches
// the virtual clock while it gives other threads up to VirtualWaitGrace() real
// milliseconds (and never more than timeoutMs) to satisfy the predicate.  It
// ends early, as timed out, when the virtual clock passes the deadline (another
// thread slept or the host advanced the clock).  When the grace runs out, the
// wait advances the virtual clock to its deadline itself and times out.  So a
// time-out on the virtual clock costs at most the grace in real time, and
// afterwards GetTickCount shows the time-out as passed, as on the device.
template <class Lock, class Cv, class Pred>
bool WaitUntilTick(Lock &lock, Cv &cv, ULONGLONG deadlineTick, Pred pred);

template <class Lock, class Cv, class Pred>
bool WaitUntil(Lock &lock, Cv &cv, DWORD timeoutMs, Pred pred) {
  if (pred()) return true;
  if (timeoutMs == 0) return false;
  ThreadWaits();
  if (timeoutMs == INFINITE) {
    cv.wait(lock, pred);
    return true;
  }
  return WaitUntilTick(lock, cv, TickCount64() + timeoutMs, pred);
}

// The same with an absolute deadline on the tick clock (for timers).
template <class Lock, class Cv, class Pred>
bool WaitUntilTick(Lock &lock, Cv &cv, ULONGLONG deadlineTick, Pred pred) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  if (pred()) return true;
  ULONGLONG now = TickCount64();
  if (now >= deadlineTick) return false;
  ThreadWaits();
  if (!VirtualClock()) {
    return cv.wait_for(lock, milliseconds(deadlineTick - now), pred);
  }
  ULONGLONG grace = VirtualWaitGrace();
  if (deadlineTick - now < grace) grace = deadlineTick - now;
  const steady_clock::time_point realLimit = steady_clock::now() + milliseconds(grace);
  for (;;) {
    if (pred()) return true;
    if (TickCount64() >= deadlineTick) return false;
    steady_clock::time_point t = steady_clock::now();
    if (t >= realLimit) break;
    steady_clock::duration slice = milliseconds(2);
    if (realLimit - t < slice) slice = realLimit - t;
    cv.wait_for(lock, slice);
  }
  if (pred()) return true;
  AdvanceClockTo(deadlineTick);
  return pred();
}

// ---- kernel object handles ---------------------------------------------------
// Every handle that CloseHandle accepts (files, processes, threads, queues...)
// is an object derived from KernelObject registered in one table.  Handle values
// are multiples of 4 from 0x1000 on and are not reused while a device runs, so
// they never equal null, INVALID_HANDLE_VALUE, a process id or a thread id.
// Process and thread handles are their ids (as on the device); CloseHandle
// accepts them and does nothing else.
struct KernelObject {
  virtual ~KernelObject() = default;
  virtual const char *Kind() const = 0;
  // Called by CloseHandle; return FALSE and set the last error to refuse.
  virtual BOOL Close() { return TRUE; }
};
HANDLE RegisterHandle(KernelObject *obj);          // takes ownership; null when not booted
KernelObject *LookupHandle(HANDLE h);              // null for an unknown handle
template <class T> T *LookupHandleAs(HANDLE h) { return dynamic_cast<T *>(LookupHandle(h)); }
// The same, keeping the object alive while the caller uses it even if another
// thread closes the handle meanwhile.
std::shared_ptr<KernelObject> RefHandle(HANDLE h);
template <class T> std::shared_ptr<T> RefHandleAs(HANDLE h) { return std::dynamic_pointer_cast<T>(RefHandle(h)); }
// Removes the handle, calls Close, deletes the object (once the last RefHandle
// reference is gone).  If Close refuses, the handle stays.  Unknown handle:
// FALSE with ERROR_INVALID_HANDLE.  Close runs without any table lock held.
BOOL ReleaseHandle(HANDLE h);

// ---- debug port --------------------------------------------------------------
// One output of the debug port (what NKDbgPrintfW produces for one call).
void DebugPortWrite(const std::u16string &text);
void DebugPortWrite(std::u16string &&text);
void DebugPortWriteText(const char16_t *text, size_t len);

// ---- boot hooks --------------------------------------------------------------
// Parts of coredll register what they need to do when a device boots or shuts
// down (the loader unloads modules...), usually from a static initialiser.
// onBoot hooks run in registration order after the registry is loaded;
// onShutdown hooks in reverse order, after the process-end hooks ran for every
// process and before the registry is saved and the handle table and processes
// are cleared.  Either pointer may be null.  A hook
// registered while a device runs takes part from the next boot on.
struct DeviceHooks {
  void (*onBoot)();
  void (*onShutdown)();
};
void RegisterDeviceHooks(const DeviceHooks &hooks);

}  // namespace cesim
