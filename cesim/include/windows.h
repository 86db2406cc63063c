/*
 * windows.h - the master header of the emulated Windows CE device.
 *
 * It brings in the parts of the platform's API that the module and the device's
 * programs use.  Each part lives in the header that carries the platform's name
 * for it; a part not written yet is simply left out.
 */
#ifndef _WINDOWS_
#define _WINDOWS_

#include <stdarg.h>
#include <windef.h>
#include <winerror.h>

#define __CESIM_PART(h) __has_include(h)

#if __CESIM_PART(<winbase.h>)
#include <winbase.h>
#endif
#if __CESIM_PART(<fileapi.h>)
#include <fileapi.h>
#endif
#if __CESIM_PART(<libloaderapi.h>)
#include <libloaderapi.h>
#endif
#if __CESIM_PART(<processthreadsapi.h>)
#include <processthreadsapi.h>
#endif
#if __CESIM_PART(<winreg.h>)
#include <winreg.h>
#endif
#if __CESIM_PART(<dbgapi.h>)
#include <dbgapi.h>
#endif
#if __CESIM_PART(<msgqueue.h>)
#include <msgqueue.h>
#endif
#if __CESIM_PART(<winver.h>)
#include <winver.h>
#endif
#if __CESIM_PART(<wingdi.h>)
#include <wingdi.h>
#endif
#if __CESIM_PART(<winuser.h>)
#include <winuser.h>
#endif
/* The device's C runtime (wide-character string and formatting functions),
 * which the device's windows.h brings in through its CRT headers. */
#if __CESIM_PART(<wcrt.h>)
#include <wcrt.h>
#endif

#endif /* _WINDOWS_ */
