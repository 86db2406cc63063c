/*
 * shellapi.h - starting programs and documents through the shell of the
 * emulated Windows CE device (ShellExecuteEx, which lives in coredll on the
 * device).
 *
 * ShellExecuteEx opens lpFile with the verb lpVerb (NULL or "open"; other verbs
 * are looked up in the file type's registry entry):
 *  - A name without a folder is looked for in "\Windows\" and then in "\", as
 *    CreateProcessW looks for programs; a name with a folder is taken as it is
 *    (a name that does not start with a backslash is taken from the root).
 *  - A program file (".exe") is started with CreateProcessW, lpParameters as
 *    its command line.
 *  - Any other file is opened with the program that its file type names in the
 *    registry: HKEY_CLASSES_ROOT\<.ext> (default value: the type), then
 *    <type>\Shell\<verb>\Command (default value: a command line whose first
 *    token, quoted or not, is the program; "%1" stands for the file's path, and
 *    the path is appended when the command has no "%1").
 *  - On success hInstApp is set to a value greater than 32 and the result is
 *    TRUE; with SEE_MASK_NOCLOSEPROCESS, hProcess receives the new process's
 *    handle (its id), otherwise hProcess is NULL.
 *  - On failure the result is FALSE, the last error tells why and hInstApp
 *    holds the matching SE_ERR_ value: ERROR_FILE_NOT_FOUND (SE_ERR_FNF),
 *    ERROR_PATH_NOT_FOUND (SE_ERR_PNF), ERROR_NO_ASSOCIATION (SE_ERR_NOASSOC),
 *    ERROR_ACCESS_DENIED (SE_ERR_ACCESSDENIED), ERROR_BAD_EXE_FORMAT and the
 *    other errors of CreateProcessW (SE_ERR_FNF for those).  The device shows
 *    no error message box here; a failure is only reported through the result,
 *    as with SEE_MASK_FLAG_NO_UI.
 *  - cbSize must be sizeof(SHELLEXECUTEINFO) and fMask may hold only
 *    SEE_MASK_FLAG_NO_UI and SEE_MASK_NOCLOSEPROCESS; lpIDList, lpClass and
 *    hkeyClass are not supported and must be NULL: ERROR_INVALID_PARAMETER
 *    otherwise (hInstApp then SE_ERR_FNF).  lpDirectory is ignored: the device
 *    has no current folder.
 *
 * The layout is the device's (60 bytes there; pointer members make it larger on
 * this 64-bit host).
 */
#ifndef _CESIM_SHELLAPI_H_
#define _CESIM_SHELLAPI_H_

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32

typedef struct _SHELLEXECUTEINFO {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  LPVOID lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;
} SHELLEXECUTEINFO, *LPSHELLEXECUTEINFO;
typedef SHELLEXECUTEINFO SHELLEXECUTEINFOW;
typedef LPSHELLEXECUTEINFO LPSHELLEXECUTEINFOW;

BOOL WINAPI ShellExecuteEx(LPSHELLEXECUTEINFO lpExecInfo);
#define ShellExecuteExW ShellExecuteEx

#ifdef __cplusplus
}
#endif

#endif /* _CESIM_SHELLAPI_H_ */
