/* dbgapi.h - the Windows CE kernel debug port, for the desktop Windows build. */
#ifndef GALVEX_WINCOMPAT_DBGAPI_H
#define GALVEX_WINCOMPAT_DBGAPI_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

void WINAPIV NKDbgPrintfW(LPCWSTR lpszFmt, ...);

#ifdef __cplusplus
}
#endif

#endif
