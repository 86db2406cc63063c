// What the loader offers the other parts of coredll (and ole32).
#pragma once

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace cesim::loader {

// Whether `h` is a module handle of a library that is loaded now.
bool IsModule(HMODULE h);
// The address of a symbol defined in the module itself (not in the libraries it
// uses), or null.  Unlike GetProcAddressW it is not limited to the exports.
void *FindSymbol(HMODULE h, const char *name);
// The device path the module was loaded from ("" for an unknown handle).
std::u16string ModulePath(HMODULE h);
// Unloads every library that a device process still has loaded (DllMain
// detach, then unload), as when the process ends.
void UnloadProcessModules(DWORD processId);

}  // namespace cesim::loader
