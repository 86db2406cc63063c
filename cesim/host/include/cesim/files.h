// cesim/files.h - the emulator's control API for the device's file layer.
//
// Not a platform header.  Tests use it to see how often device code reads
// files (for example that a buffered stream turns many small reads into few
// file-system reads).
#pragma once

#include <cstdint>

namespace cesim::host {

// Number of ReadFile calls on file handles that reached the host file system
// (valid handle and arguments, a readable handle) since the last reset, for the
// whole device.
uint64_t FileReadCalls();
void ResetFileReadCalls();

}  // namespace cesim::host
