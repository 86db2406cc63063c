// cesim/com.h - the emulator's control API for the device's COM library.
//
// Not a platform header.  Hosts and tests use it to provide the device's
// built-in COM objects (for example the video-thumbnail object) from host code:
// a class registered here is found by CoCreateInstance/CoGetClassObject in every
// process of the device, ahead of the registry's
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 entries.  Registrations end with
// RevokeClassObject or at the device's Shutdown.
#pragma once

#include <functional>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>

namespace cesim::host {

// Registers `factory` as the class object of `clsid` (one reference is taken
// and released when the registration ends).  Replaces an earlier registration
// of the same class.  False for a null factory.
bool RegisterClassObject(const CLSID &clsid, IClassFactory *factory);

// The same with a creation function: CoCreateInstance calls it with the outer
// object, the interface wanted and the output pointer, and returns its result.
using ClassCreator = std::function<HRESULT(IUnknown *outer, REFIID riid, void **ppv)>;
bool RegisterClassCreator(const CLSID &clsid, ClassCreator creator);

// Ends a registration; false when the class was not registered.
bool RevokeClassObject(const CLSID &clsid);

}  // namespace cesim::host
