/*
 * processthreadsapi.h - starting programs on the emulated Windows CE device.
 *
 * CreateProcessW runs a program file of the device folder.  The device's
 * programs are the emulator's own: a program file (a PE file in the device
 * folder, e.g. "\Windows\Camera.exe") runs when a program is registered for
 * its device path; the new process's primary thread is a host thread that acts
 * as the new process and runs the program with its command line.
 *
 * The platform's rules, as the emulator applies them:
 *  - pszImageName must not be NULL and names the program file.  A name without
 *    a folder gets ".exe" when it has no extension (a name that ends in a
 *    period gets none; the period is dropped) and is looked for in "\Windows\",
 *    then in "\", then in the folders of the REG_MULTI_SZ value "SystemPath" of
 *    HKEY_LOCAL_MACHINE\Loader.  A name with a folder is taken as it is, with
 *    no extension added (one that does not start with a backslash is taken
 *    from the root "\").
 *  - pszCmdLine holds the arguments only; NULL gives the program an empty
 *    command line.  It is not changed.
 *  - psaProcess, psaThread, pvEnvironment, pszCurDir and psiStartInfo must be
 *    NULL and fInheritHandles FALSE (ERROR_INVALID_PARAMETER otherwise).
 *    fdwCreate may be 0 or hold CREATE_NEW_CONSOLE and INHERIT_CALLER_PRIORITY,
 *    which change nothing here; CREATE_SUSPENDED and the debug flags are not
 *    supported (ERROR_NOT_SUPPORTED).
 *  - Errors: ERROR_INVALID_PARAMETER (no image name), ERROR_FILENAME_EXCED_RANGE
 *    (a name of MAX_PATH characters or more), ERROR_FILE_NOT_FOUND (no such
 *    file), ERROR_PATH_NOT_FOUND (its folder does not exist),
 *    ERROR_ACCESS_DENIED (the name leaves the device folder),
 *    ERROR_BAD_EXE_FORMAT (the file is not a program file, or no program is
 *    registered for it).
 *  - On success pProcInfo (optional) receives the process and thread ids and
 *    their handles, which are the ids themselves as on the device; CloseHandle
 *    accepts them.  CreateProcessW returns once the new thread has its message
 *    queue; it does not wait for the program's start-up.  The program runs
 *    once the calling thread waits (for a message with nothing to take, a
 *    sleep, another thread's answer, an object), as a new thread of the
 *    normal priority does not preempt its starter on the device.
 *
 * GetExitCodeProcess answers STILL_ACTIVE while the program runs and its exit
 * code (the program's result) once it returned; a process that was ended from
 * outside keeps STILL_ACTIVE until its program has returned.
 */
#ifndef _CESIM_PROCESSTHREADSAPI_H_
#define _CESIM_PROCESSTHREADSAPI_H_

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_PROCESS 0x00000001
#define DEBUG_ONLY_THIS_PROCESS 0x00000002
#define CREATE_SUSPENDED 0x00000004
#define CREATE_NEW_CONSOLE 0x00000010
#define INHERIT_CALLER_PRIORITY 0x00020000

#define STILL_ACTIVE 0x00000103L

#ifndef CESIM_HAVE_SECURITY_ATTRIBUTES
#define CESIM_HAVE_SECURITY_ATTRIBUTES
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
#endif

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
typedef STARTUPINFOW STARTUPINFO;
typedef LPSTARTUPINFOW LPSTARTUPINFO;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

BOOL WINAPI CreateProcessW(LPCWSTR pszImageName, LPCWSTR pszCmdLine, LPSECURITY_ATTRIBUTES psaProcess,
                           LPSECURITY_ATTRIBUTES psaThread, BOOL fInheritHandles, DWORD fdwCreate,
                           LPVOID pvEnvironment, LPWSTR pszCurDir, LPSTARTUPINFOW psiStartInfo,
                           LPPROCESS_INFORMATION pProcInfo);
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

#define CreateProcess CreateProcessW

#ifdef __cplusplus
}
#endif

#endif /* _CESIM_PROCESSTHREADSAPI_H_ */
