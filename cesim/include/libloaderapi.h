/*
 * libloaderapi.h - the emulated device's loader.
 *
 * LoadLibraryW loads a library file of the device folder (a bare name is looked
 * for in "\Windows\" and then in "\"; ".dll" is added to a name without
 * extension).  Each process loads its own instance of a library; loading it
 * again in the same process counts up and gives the same module handle.
 * GetProcAddressW finds an export by name or, with MAKEINTRESOURCE(n), by ordinal.
 * The entry point DllMain gets DLL_PROCESS_ATTACH after the library's load-time
 * initialisers and DLL_PROCESS_DETACH before its unload list; the loader makes
 * no thread attach or detach calls.
 */
#ifndef _CESIM_LIBLOADERAPI_H_
#define _CESIM_LIBLOADERAPI_H_

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
/* hModule: null for the calling process's program, a module handle, or (as on
 * Windows CE 5) a process identifier for that process's program. */
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

/* On the device every function name is a wide string. */
#define GetProcAddress GetProcAddressW
#define LoadLibrary LoadLibraryW
#define GetModuleHandle GetModuleHandleW
#define GetModuleFileName GetModuleFileNameW

#ifdef __cplusplus
}
#endif

#endif /* _CESIM_LIBLOADERAPI_H_ */
