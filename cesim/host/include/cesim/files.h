// cesim/files.h - the emulator's control API for the device's file layer.
//
// Not a platform header.  Hosts map host folders into the device (tools that
// look at host files in place), tests see how often device code reads files
// (for example that a buffered stream turns many small reads into few
// file-system reads) and make reads fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace cesim::host {

// Number of ReadFile calls on file handles (valid handle and arguments, a
// readable handle) since the last reset, for the whole device: what device
// code asked for, whether the file layer's read-ahead served it or the host
// file system.
uint64_t FileReadCalls();
void ResetFileReadCalls();

// Maps the host folder `hostFolder` into the running device, read-only, as the
// top-level folder "\<name>" (not case sensitive; it hides an entry of that
// name in the device folder).  Device paths below it reach the host folder's
// files in place, by the rules of the device folder: names without regard to
// case, and nothing outside the mapped folder can be reached (".." stops at the
// device's root, links that lead out of the mapped folder are refused with
// ERROR_ACCESS_DENIED).  Files there read as FILE_ATTRIBUTE_READONLY; opening
// for writing, creating, truncating, deleting, and creating or removing folders
// fail with ERROR_ACCESS_DENIED.  The mapping ends at Shutdown.  False (with
// the reason in *error) when no device runs, the name is no folder name or
// mapped already, or the host folder is not a folder.
bool MapHostFolder(const std::u16string &name, const std::filesystem::path &hostFolder,
                   std::string *error = nullptr);

// For host tools that look at host files through a device.
//
// MakeRunFolder: a fresh folder for one run, $TMPDIR/<prefix>-<pid>-XXXXXX
// (/tmp without TMPDIR); the folders "<prefix>-<pid>-*" of processes that are
// gone (runs that were killed) are removed first.  Empty (with *error) on
// failure.
std::filesystem::path MakeRunFolder(const std::string &prefix, std::string *error = nullptr);
// CopyHostFileSparse: copies the regular host file `from` to the new file `to`
// (created, never through a link), its holes kept as holes, refusing a file
// with more than `limit` bytes of data; nothing is left at `to` on failure.
bool CopyHostFileSparse(const std::filesystem::path &from, const std::filesystem::path &to, uint64_t limit,
                        std::string *error = nullptr);

// Read failure injection (for tests and fuzzing): after `skip` further such
// ReadFile calls, the next `count` calls go wrong as `fault` says.  Short: the
// call succeeds with half the bytes asked for (rounded down) as if the file
// ended there; Fail: it fails with ERROR_GEN_FAILURE and reads nothing.
// FailFileReads(0, 0, ...) turns injection off.
enum class ReadFault { Short, Fail };
void FailFileReads(int skip, int count, ReadFault fault);

}  // namespace cesim::host
