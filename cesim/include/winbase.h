/*
 * winbase.h - kernel services of the emulated Windows CE device: the thread's
 * last error, critical sections, time, processes and threads, the local heap,
 * system message texts and handle closing.
 *
 * Time: GetTickCount counts milliseconds since the device booted.  On the
 * virtual clock (the default for tests) it moves only when the host advances it
 * or a thread calls Sleep, which advances it for every thread and never blocks.
 * The device keeps no time zone: its local time is the only time it knows.
 */
#ifndef _CESIM_WINBASE_H_
#define _CESIM_WINBASE_H_

#include <stdarg.h>
#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INFINITE 0xFFFFFFFFUL

#define WAIT_OBJECT_0 0x00000000UL
#define WAIT_ABANDONED 0x00000080UL
#define WAIT_TIMEOUT 0x00000102UL
#define WAIT_FAILED 0xFFFFFFFFUL

#ifndef CESIM_HAVE_SECURITY_ATTRIBUTES
#define CESIM_HAVE_SECURITY_ATTRIBUTES
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
#endif

/* ---- last error ------------------------------------------------------------ */
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

/* ---- critical sections --------------------------------------------------------
 * The layout is the device's.  Sections are re-entrant: the owning thread may
 * enter again and must leave as often as it entered.  hCrit refers to the
 * section's lock, made by InitializeCriticalSection and released by
 * DeleteCriticalSection; entering a section that was never initialised is a
 * program error that stops the device with a message. */
typedef struct CRITICAL_SECTION {
  unsigned int LockCount;  /* nesting count of the owner */
  HANDLE OwnerThread;      /* thread id of the owner, or null */
  HANDLE hCrit;            /* the lock behind the section */
  DWORD needtrap;
  DWORD dwContentions;     /* number of times a thread had to wait */
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

/* ---- time -------------------------------------------------------------------- */
DWORD WINAPI GetTickCount(void);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
void WINAPI Sleep(DWORD dwMilliseconds);

/* ---- processes and threads -------------------------------------------------------
 * On the device a process id is also the value of the process's handle. */
DWORD WINAPI GetCurrentProcessId(void);
DWORD WINAPI GetCurrentThreadId(void);

/* ---- handles ------------------------------------------------------------------------ */
BOOL WINAPI CloseHandle(HANDLE hObject);

/* ---- local heap ------------------------------------------------------------------------
 * The device's local heap knows fixed blocks only: LMEM_MOVEABLE is refused by
 * LocalAlloc (ERROR_INVALID_PARAMETER); for LocalReAlloc it allows the block to
 * move when it grows. */
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLPTR LMEM_FIXED

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
HLOCAL WINAPI LocalFree(HLOCAL hMem);
SIZE_T WINAPI LocalSize(HLOCAL hMem);

/* ---- system message texts ------------------------------------------------------------------
 * FormatMessageW knows the system's English texts (each ending with "\r\n") for
 * the error codes and HRESULTs of this platform's headers.  Supported sources:
 * FORMAT_MESSAGE_FROM_SYSTEM, and FORMAT_MESSAGE_FROM_STRING with
 * FORMAT_MESSAGE_IGNORE_INSERTS.  Line widths other than 0 and
 * FORMAT_MESSAGE_MAX_WIDTH_MASK are not supported (ERROR_INVALID_PARAMETER). */
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPWSTR lpBuffer, DWORD nSize, va_list *Arguments);
#define FormatMessage FormatMessageW

#ifdef __cplusplus
}
#endif

#endif /* _CESIM_WINBASE_H_ */
