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

// Read failure injection (for tests and fuzzing): after `skip` further such
// ReadFile calls, the next `count` calls go wrong as `fault` says.  Short: the
// call succeeds with half the bytes asked for (rounded down) as if the file
// ended there; Fail: it fails with ERROR_GEN_FAILURE and reads nothing.
// FailFileReads(0, 0, ...) turns injection off.
enum class ReadFault { Short, Fail };
void FailFileReads(int skip, int count, ReadFault fault);

}  // namespace cesim::host
