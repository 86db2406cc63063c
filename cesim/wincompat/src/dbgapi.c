/* The kernel debug port on desktop Windows.
 *
 * Every call is one output: formatted with the C runtime's _vsnwprintf (in the
 * wide printf family %s and %c are wide, as on the device), handed to the
 * debugger (OutputDebugStringW) and, when the environment names a port file in
 * GALVEX_DEBUG_PORT, appended to that file as UTF-8.  The processes of the
 * device (they inherit the environment) append one at a time (the mutex
 * "Local\GalvexDebugPort"), so every output lands whole and in the order
 * they were made; the Windows scenario player reads the file.  Without the variable the text goes to the
 * standard error stream. */
#define GALVEX_WINCOMPAT_IMPLEMENTATION
#include <dbgapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

#define PORT_CHARS 4096

static void WritePort(LPCWSTR text, int length)
{
    WCHAR path[MAX_PATH];
    char utf8[PORT_CHARS * 3];
    int bytes;
    DWORD n = GetEnvironmentVariableW(L"GALVEX_DEBUG_PORT", path, MAX_PATH);
    bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof(utf8), NULL, NULL);
    if (bytes <= 0)
        return;
    if (n > 0 && n < MAX_PATH) {
        /* One writer at a time, whatever the file system makes of appends. */
        HANDLE lock = CreateMutexW(NULL, FALSE, L"Local\\GalvexDebugPort");
        HANDLE h;
        if (lock != NULL)
            WaitForSingleObject(lock, 5000);
        h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            SetFilePointer(h, 0, NULL, FILE_END);
            WriteFile(h, utf8, (DWORD)bytes, &written, NULL);
            CloseHandle(h);
        }
        if (lock != NULL) {
            ReleaseMutex(lock);
            CloseHandle(lock);
        }
        if (h != INVALID_HANDLE_VALUE)
            return;
    }
    fwrite(utf8, 1, (size_t)bytes, stderr);
    fflush(stderr);
}

void WINAPIV NKDbgPrintfW(LPCWSTR lpszFmt, ...)
{
    WCHAR szText[PORT_CHARS];
    va_list args;
    int n;

    if (lpszFmt == NULL)
        return;
    va_start(args, lpszFmt);
    n = _vsnwprintf(szText, PORT_CHARS - 1, lpszFmt, args);
    va_end(args);
    if (n < 0)
        n = PORT_CHARS - 1;
    szText[n] = 0;
    OutputDebugStringW(szText);
    WritePort(szText, n);
}
