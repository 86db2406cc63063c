// The pictures that the emulated camera takes.
#pragma once

#include <cstdint>
#include <vector>

namespace cesim::aygshell {

// A baseline JPEG of width x height pixels (each 1..4096) showing a small
// synthetic scene that differs with `shot` (so that consecutive pictures
// differ), encoded with the given libjpeg quality (1..100).  Empty on failure.
std::vector<uint8_t> MakeCameraPicture(int width, int height, int quality, unsigned shot);

}  // namespace cesim::aygshell
