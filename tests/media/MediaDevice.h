// The emulated device the media tests run on: one device per test process,
// booted before the first test, with the content-protection library (behind a
// counting stand-in) in \Windows, a device key in the registry, and the calling
// thread acting as the gallery's process "\windows\pimg.exe".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "NorvaDrmFormat.h"

#include <windows.h>

namespace mediatest {

using Bytes = std::vector<uint8_t>;

// The device key installed at boot.
const norvadrm::Key &DeviceKey();
// Another key, for "protected on another device".
const norvadrm::Key &ForeignKey();

std::filesystem::path DeviceRoot();
// The process the tests act as.
DWORD GalleryProcess();
// Writes `bytes` as "\t\<name>" of the device and returns that device path.
std::u16string PutFile(const std::string &name, const Bytes &bytes);
// The same, protected with `key`.
std::u16string PutProtectedFile(const std::string &name, const Bytes &plain, const norvadrm::Key &key = DeviceKey(),
                                uint32_t chunkSize = norvadrm::kDefaultChunkSize);
std::filesystem::path HostPath(const std::u16string &devicePath);

// Sets the device key in the registry (null removes it).
void SetDeviceKey(const norvadrm::Key *key);

// ReadFile calls of the device made by code of this test program (the module's
// objects are linked into it) and by everything else (the libraries loaded in
// the device, such as the content-protection library).
struct ReadFileCalls {
  long module = 0;
  long other = 0;
};
ReadFileCalls CountReadFileCalls();
void ResetReadFileCalls();

// Calls of the content-protection library's ordinals, counted by its stand-in.
long DrmCalls(int ordinal);
long DrmCallsTotal();
void ResetDrmCalls();

// The arguments after the path of an open: access, share mode, security
// attributes given (1) or not, creation, flags and attributes, template given.
using OpenArguments = std::vector<DWORD>;
// The last CreateFileW made by code of this test program (empty: none since
// the reset), and the last open through the content-protection library.
OpenArguments LastFileOpen();
OpenArguments LastDrmOpen();
void ResetOpens();
// Bits that GetFileAttributesW adds to what files have, for calls made by code
// of this test program (0: none).
void AddFileAttributes(DWORD bits);

// Host paths of built files, from the build.
std::filesystem::path BuiltFile(const char *what);

Bytes ReadHostFile(const std::filesystem::path &path);
Bytes RandomBytes(size_t size, uint32_t seed);

}  // namespace mediatest
