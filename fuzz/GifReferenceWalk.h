// A second, independent statement of the animated GIF test's rules, over bytes
// in memory: the fuzz targets hold the module's answers against it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzref {

// Images reached by the walk, or -1 when the answer is "not a GIF" outright.
inline long GifWalkImages(const uint8_t *data, size_t size) {
  size_t pos = 0;
  auto get = [&](uint8_t *b) {
    if (pos >= size) return false;
    *b = data[pos++];
    return true;
  };
  auto skip = [&](size_t n) { pos = (size - pos < n) ? size : pos + n; };
  auto subBlocks = [&]() {  // false: the data ended
    uint8_t n;
    for (;;) {
      if (!get(&n)) return false;
      if (n == 0) return true;
      skip(n);
    }
  };

  if (size < 6 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F' || data[3] != '8' ||
      (data[4] != '7' && data[4] != '9') || data[5] != 'a')
    return -1;
  pos = 6;
  skip(4);
  uint8_t packed = 0, b;
  get(&packed);
  get(&b);
  skip(1);
  if (packed & 0x80) skip(size_t(3) << ((packed & 7) + 1));
  uint8_t intro;
  if (!get(&intro)) return -1;
  long images = 0;
  for (;;) {
    if (intro == 0x3B) break;
    if (intro == 0x21) {
      get(&b);
      if (!subBlocks()) break;
    } else if (intro == 0x2C) {
      ++images;
      skip(8);
      uint8_t local = 0;
      get(&local);
      if (local & 0x80) skip(size_t(3) << ((local & 7) + 1));
      if (!get(&b)) break;
      if (!subBlocks()) break;
    } else {
      if (images > 0) break;
      return -1;
    }
    if (!get(&intro)) break;
  }
  return images;
}

inline int GifWalkAnimated(const uint8_t *data, size_t size) { return GifWalkImages(data, size) >= 2 ? 1 : 0; }

}  // namespace fuzzref
