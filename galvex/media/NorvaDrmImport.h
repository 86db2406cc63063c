// NorvaDrmImport.h - the module's import of the device's content-protection
// library NorvaDrmAPI.dll.
//
// The library exports its functions by ordinal only.  The module resolves the
// six ordinals it uses once, on first use, with LoadLibraryW and GetProcAddressW,
// and keeps the library loaded until the module itself is unloaded, as with an
// implicit import.  If the library is missing, or lacks any of the six ordinals,
// the module behaves as on a device without content protection: the protection
// query answers "not protected" and the other calls fail (an invalid handle,
// FALSE, or INVALID_SET_FILE_POINTER / INVALID_FILE_SIZE), with the last error
// ERROR_PROC_NOT_FOUND.
#ifndef GALVEX_MEDIA_NORVADRMIMPORT_H
#define GALVEX_MEDIA_NORVADRMIMPORT_H

#include "../stdafx.h"

#define NORVADRM_ORD_ISPROTECTED 1
#define NORVADRM_ORD_CREATEFILE 14
#define NORVADRM_ORD_READFILE 15
#define NORVADRM_ORD_SETFILEPOINTER 16
#define NORVADRM_ORD_GETFILESIZE 18
#define NORVADRM_ORD_CLOSEHANDLE 19

// Ordinal 1: nonzero when the file must be opened and read through the library.
BOOL NorvaDrmIsProtectedFile(LPCWSTR pszPath);
// Ordinal 14: CreateFileW's arguments; a library handle or INVALID_HANDLE_VALUE.
HANDLE NorvaDrmCreateFile(LPCWSTR pszPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES pSecurity, DWORD dwCreation, DWORD dwFlags,
                          HANDLE hTemplate);
// Ordinal 15: reads plain content from the position last set.
BOOL NorvaDrmReadFile(HANDLE hFile, LPVOID pBuffer, DWORD dwToRead, LPDWORD pdwRead);
// Ordinal 16: sets the position of the plain content (FILE_BEGIN, FILE_CURRENT, FILE_END).
DWORD NorvaDrmSetFilePointer(HANDLE hFile, LONG lDistance, DWORD dwMoveMethod);
// Ordinal 18: size of the plain content.
DWORD NorvaDrmGetFileSize(HANDLE hFile, LPDWORD pdwSizeHigh);
// Ordinal 19.
BOOL NorvaDrmCloseHandle(HANDLE hFile);

#endif // GALVEX_MEDIA_NORVADRMIMPORT_H
