// DeviceWin32.h - the device's programs on desktop Windows: the same sources as
// on the emulated device, against the real Win32 headers.
//
// The device's sources write wide text as UTF-16 char16_t literals (u"..."),
// the platform's WCHAR on the emulated device.  On Windows WCHAR is a 16-bit
// wchar_t with the same representation, so the Windows build of the device
// programs takes char16_t as WCHAR: the system's functions are C functions
// (their link names do not carry the types), and every WCHAR string crosses
// into them unchanged.  The module itself (galvex/) is not built this way; it
// keeps the desktop's own wchar_t and TEXT().
//
// Included before anything else by tools/build-wine.sh (-include).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#ifndef __WCHAR_DEFINED
#define __WCHAR_DEFINED
typedef char16_t WCHAR;
#endif

// The unaligned-string helpers of stralign.h are written for a wchar_t WCHAR;
// the device's programs do not use them.
#define __STRALIGN_H_

#include <windows.h>
#include <commctrl.h>

// Class names of the common controls as WCHAR text.
#undef WC_LISTVIEWW
#define WC_LISTVIEWW u"SysListView32"
