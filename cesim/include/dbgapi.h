/*
 * dbgapi.h - the kernel debug port of the emulated Windows CE device.
 *
 * NKDbgPrintfW formats like the wide printf family of the device's C runtime
 * (%s is a wide string, %S a narrow one) and sends the text, as given, to the
 * debug port: each call is one output, whether or not it ends with a line feed.
 * Some device builds cut an output near 128 characters; this one keeps the
 * whole text.  The host sees the outputs as UTF-8 on standard error and can
 * capture them (cesim/host.h).
 */
#ifndef _CESIM_DBGAPI_H_
#define _CESIM_DBGAPI_H_

#include <windef.h>

#ifndef WINAPIV
#define WINAPIV
#endif

#ifdef __cplusplus
extern "C" {
#endif

void WINAPIV NKDbgPrintfW(LPCWSTR lpszFmt, ...);

#ifdef __cplusplus
}
#endif

/* RETAILMSG(cond, (fmt, args...)) writes to the debug port when cond holds;
 * DEBUGMSG does the same in debug builds (DEBUG defined) and nothing otherwise. */
#define RETAILMSG(cond, printf_exp) ((void)((cond) ? (NKDbgPrintfW printf_exp), 1 : 0))
#ifdef DEBUG
#define DEBUGMSG(cond, printf_exp) RETAILMSG(cond, printf_exp)
#else
#define DEBUGMSG(cond, printf_exp) ((void)0)
#endif

#endif /* _CESIM_DBGAPI_H_ */
