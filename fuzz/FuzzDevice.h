// The emulated device a fuzz target runs in: booted once per fuzzing process
// on a temporary folder (on the memory file system /dev/shm when there is
// one), with the content-protection library and a device key.
#pragma once

#include "NorvaDrmFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzdev {

const norvadrm::Key &DeviceKey();
// Boots the device (once); aborts when that fails.
void Start();
// Writes bytes as the device file "\f\<name>" and returns its device path.
// The host file stays open between calls: each call rewrites it in place.
std::u16string Put(const char *name, const uint8_t *data, size_t size);
// The same for a file of the device's "\Windows" folder.
std::u16string PutWindows(const char *name, const uint8_t *data, size_t size);

// Failure injection chosen by the input.  An input whose last byte is 0xF0 or
// more ends in two bytes that choose the faults of this run and are not part
// of the data (Arm shortens *size by two):
//   last byte, bits 0-1   0 allocations fail, 1 reads come back short,
//                         2 reads fail, 3 allocations and reads fail
//   last byte, bits 2-3   how many calls go wrong in a row (1 to 4)
//   the byte before       how many such calls succeed first (0 to 255)
// Any other input runs without faults.  Arm returns whether faults are armed;
// Disarm turns them off again (call it before checking the results).
bool Arm(const uint8_t *data, size_t *size);
// The size of the data without its fault plan, arming nothing.
size_t DataSize(const uint8_t *data, size_t size);
void Disarm();

}  // namespace fuzzdev
