/* windows.h - the desktop Win32 windows.h, plus the answers of Windows CE 5
 * where the module and the device's programs rely on them and the desktop
 * differs:
 *   - GetModuleFileNameW also takes a process identifier in place of a module
 *     handle, as Windows CE 5 does, and gives a program of the device's drive
 *     in the device's form ("\windows\pimg.exe", no drive letter);
 *   - RegOpenKeyExW ignores samDesired, as Windows CE does (its programs pass
 *     0, which on the desktop grants no access), and takes a subkey that
 *     starts with a backslash ("\SOFTWARE\Norva\Camera\P1") as the same key
 *     without it, as the device does and the module relies on; the desktop
 *     refuses such a name;
 *   - CreateProcessW takes Windows CE's arguments: the program in
 *     lpApplicationName (".exe" added when it has no extension, a bare name
 *     looked up in "\Windows", then "\"), lpCommandLine only the arguments
 *     (the program's WinMain gets them as they are), and no STARTUPINFO;
 *   - GetSystemMetrics answers SM_CXSCREEN and SM_CYSCREEN with the device's
 *     display when the environment gives one (GALVEX_DEVICE_DISPLAY=240x320):
 *     the device's programs then use that part of the desktop's screen, as
 *     on a device of that display;
 *   - GetProcAddressW, Windows CE's wide-name GetProcAddress;
 *   - the kernel debug port NKDbgPrintfW (dbgapi.h), which CE's windows.h
 *     brings along.
 * Everything else is the desktop's own. */
/* Part of the platform headers here: no warnings of the pedantic build. */
#pragma GCC system_header
#include_next <windows.h>

#ifndef GALVEX_WINCOMPAT_WINDOWS_H
#define GALVEX_WINCOMPAT_WINDOWS_H

#ifdef __cplusplus
extern "C" {
#endif

DWORD WINAPI WincompatGetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);
BOOL WINAPI WincompatCreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
int WINAPI WincompatGetSystemMetrics(int nIndex);
LONG WINAPI WincompatRegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                   PHKEY phkResult);

#ifdef __cplusplus
}
#endif

#ifndef GALVEX_WINCOMPAT_IMPLEMENTATION
#undef GetModuleFileName
#define GetModuleFileNameW WincompatGetModuleFileNameW
#define GetModuleFileName WincompatGetModuleFileNameW
#define RegOpenKeyExW WincompatRegOpenKeyExW
#define GetSystemMetrics WincompatGetSystemMetrics
#undef CreateProcess
#define CreateProcessW WincompatCreateProcessW
#define CreateProcess WincompatCreateProcessW
#endif

#include <dbgapi.h>

#endif
