// Internal interface between the parts of the emulated device's core library
// (coredll).  Not a platform header: the module never sees it.
//
// The device runs inside one host process.  A booted device has a root folder on
// the host (the device's "\"), a registry, and a table of device processes; each
// host thread acts as one device process at a time (see cesim/host.h).
#pragma once

#include <windows.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace cesim {

// ---- text -------------------------------------------------------------------
std::u16string Utf8ToUtf16(const std::string &s);
std::string Utf16ToUtf8(const std::u16string &s);
std::string Utf16ToUtf8(const WCHAR *s);          // null gives ""
std::u16string ToU16(const WCHAR *s);             // null gives u""
bool EqualsNoCase(const std::u16string &a, const std::u16string &b);  // ASCII + Latin-1 case folding
WCHAR FoldCase(WCHAR c);

// ---- device -----------------------------------------------------------------
bool DeviceBooted();
std::filesystem::path DeviceRoot();               // host folder of "\"; empty when not booted

// Maps a device path ("\My Documents\a.jpg", case-insensitive) to the host path.
// Existing components are matched without regard to case; missing trailing
// components keep the spelling given.  Fails (returns false and sets *err) for a
// path that is not absolute, contains ".." that leaves the root, or a link that
// leads outside the device folder (ERROR_ACCESS_DENIED), or is not booted.
bool ResolveDevicePath(const WCHAR *devicePath, std::filesystem::path *hostPath, DWORD *err);

// ---- processes and threads ---------------------------------------------------
struct Process {
  DWORD id;                       // also the value of its handle, as on the device
  std::u16string programPath;     // device path of the program file, e.g. "\windows\pimg.exe"
};
Process *CurrentProcess();        // the process the calling thread acts as (never null once booted)
Process *FindProcess(DWORD id);

// ---- time -------------------------------------------------------------------
DWORD TickCount();                // virtual or real milliseconds since boot

// ---- kernel object handles ---------------------------------------------------
// Every handle that CloseHandle accepts (files, processes, threads, queues...)
// is an object derived from KernelObject registered in one table.
struct KernelObject {
  virtual ~KernelObject() = default;
  virtual const char *Kind() const = 0;
  // Called by CloseHandle; return FALSE and set the last error to refuse.
  virtual BOOL Close() { return TRUE; }
};
HANDLE RegisterHandle(KernelObject *obj);          // takes ownership
KernelObject *LookupHandle(HANDLE h);              // null for an unknown handle
template <class T> T *LookupHandleAs(HANDLE h) { return dynamic_cast<T *>(LookupHandle(h)); }
BOOL ReleaseHandle(HANDLE h);                      // removes, calls Close, deletes

// ---- boot hooks --------------------------------------------------------------
// Parts of coredll register what they need to do when a device boots or shuts
// down (the registry imports and exports its file, the loader unloads modules...).
struct DeviceHooks {
  void (*onBoot)();
  void (*onShutdown)();
};
void RegisterDeviceHooks(const DeviceHooks &hooks);

}  // namespace cesim
