/* The kernel debug port on desktop Windows: the debugger output and stderr. */
#include <dbgapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

void WINAPIV NKDbgPrintfW(LPCWSTR lpszFmt, ...)
{
    WCHAR szText[1024];
    va_list args;
    int n;

    if (lpszFmt == NULL)
        return;
    va_start(args, lpszFmt);
    n = _vsnwprintf(szText, 1023, lpszFmt, args);
    va_end(args);
    if (n < 0)
        n = 1023;
    szText[n] = 0;
    OutputDebugStringW(szText);
    fputws(szText, stderr);
}
