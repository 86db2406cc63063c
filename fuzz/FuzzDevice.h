// The emulated device a fuzz target runs in: booted once per fuzzing process
// on a temporary folder, with the content-protection library and a device key.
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
std::u16string Put(const char *name, const uint8_t *data, size_t size);

}  // namespace fuzzdev
