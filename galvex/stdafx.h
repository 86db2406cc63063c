// stdafx.h - the common include of the module: the platform headers it uses.
#ifndef GALVEX_STDAFX_H
#define GALVEX_STDAFX_H

#ifdef _WIN32
// Desktop Windows build: the C runtime's wide functions keep the Microsoft
// meaning of %s (a wide string), as on the device.
#ifndef __USE_MINGW_ANSI_STDIO
#define __USE_MINGW_ANSI_STDIO 0
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#endif

#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <oleidl.h>
#include <shlobj.h>
#include <winver.h>
#include <msgqueue.h>
#include <dbgapi.h>

#ifndef ZeroMemory
#define ZeroMemory(p, cb) memset((p), 0, (cb))
#endif

// Number of elements of a fixed array.
#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

#endif // GALVEX_STDAFX_H
