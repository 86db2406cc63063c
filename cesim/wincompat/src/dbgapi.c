/* The kernel debug port on desktop Windows.
 *
 * Every call is one output: formatted with the C runtime's _vsnwprintf (in the
 * wide printf family %s and %c are wide, as on the device), handed to the
 * debugger (OutputDebugStringW) and, when the environment names a port file in
 * GALVEX_DEBUG_PORT, appended to that file as UTF-8.  The file is opened for
 * appending only, so the outputs of every process of the device (they inherit
 * the environment) land whole and in the order they were made; the Windows
 * scenario player reads it.  Without the variable the text goes to the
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
        HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(h, utf8, (DWORD)bytes, &written, NULL);
            CloseHandle(h);
            return;
        }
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
