// cesim/registry.h - the emulator's control API for the device's registry.
//
// Not a platform header.  Tests use it to see that device code closes every
// key it opens, to make registry calls fail as a damaged or full registry
// would, and (with fuzzers and tools) to read a ".reg" file's bytes without
// booting a device.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace cesim::host {

// The limits of a registry file, checked at import (see cesim/README.md).
constexpr size_t kRegistryFileMaxBytes = size_t(64) << 20;  // larger files are refused
constexpr size_t kRegistryMaxKeyDepth = 512;                // levels below a root

// Key handles of the running device that are open now (from RegOpenKeyExW or
// RegCreateKeyExW, not yet closed with RegCloseKey); the predefined roots do
// not count.  0 when no device runs.
size_t OpenRegistryKeys();

// Key handles that were still open when the process that opened them ended,
// and that the device closed then (since boot; 0 when no device runs).  A
// program that leaves keys open leaks them until it ends: tests check this
// as well as OpenRegistryKeys.
size_t RegistryKeysClosedAtProcessEnd();

// The registry functions that failure injection can aim at.
enum class RegistryCall {
  Any,          // every function below
  OpenKey,      // RegOpenKeyExW
  CreateKey,    // RegCreateKeyExW
  CloseKey,     // RegCloseKey (a failed close leaves the handle open)
  QueryValue,   // RegQueryValueExW
  SetValue,     // RegSetValueExW
  DeleteValue,  // RegDeleteValueW
  DeleteKey,    // RegDeleteKeyW
  EnumKey,      // RegEnumKeyExW
  EnumValue,    // RegEnumValueW
};

// After `skip` further calls of `call` (counted from now, for the whole
// device, whatever their arguments), the next `count` calls fail with `error`
// and change nothing; they also set the thread's last error to it.  Then the
// registry works normally again.  FailRegistryCalls(RegistryCall::Any, 0, 0)
// turns injection off; Boot and Shutdown do too.
void FailRegistryCalls(RegistryCall call, int skip, int count, LONG error = ERROR_ACCESS_DENIED);

// Reads a ".reg" file's bytes (the format of cesim/README.md) into a registry
// of its own, without a device; `label` names the file in messages.  On
// success *exported (when given) is the registry written back as a device's
// save would write it; on failure *error says why, with the label and line.
bool ParseRegistryFile(const std::string &bytes, const std::string &label, std::string *exported,
                       std::string *error);

// A registry file's bytes and the name that messages give it.
struct RegistryFileBytes {
  std::string bytes;
  std::string label;
};

// Brings a kept device's registry file up to date with a newer image: adds to
// `kept` the keys and values (by name) of `image` that `seen` - the image's
// registry as it was when `kept` was last brought up to date, or none - does
// not have and `kept` lacks.  Nothing `kept` holds is changed, and what the
// device removed after it was offered is not offered again.  *merged is the
// result (in the save's format, or `kept`'s bytes unchanged when nothing was
// added) and *added names each key and value added.  False, with *error naming
// the file and line, when one of the files cannot be read.
bool MergeRegistryFiles(const RegistryFileBytes &kept, const RegistryFileBytes &image,
                        const RegistryFileBytes *seen, std::string *merged, std::vector<std::string> *added,
                        std::string *error);

}  // namespace cesim::host
