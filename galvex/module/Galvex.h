// Galvex.h - module-wide values of the plug-in and its COM server.
#ifndef GALVEX_GALVEX_H
#define GALVEX_GALVEX_H

#include "../stdafx.h"

// The module's instance handle: set at process attach, never cleared.
extern HINSTANCE g_hInstance;
// Live COM objects of the module (class objects and site objects).
extern LONG g_nObjects;
// The one class the module serves: {D5DA6C41-D942-4A15-A857-70A5F569B64D}.
extern const CLSID CLSID_IPixBHO;

#endif // GALVEX_GALVEX_H
