// Pixel surfaces: the screen and the bitmaps of the GDI.
//
// A surface is rows of pixels at some depth.  32-bit pixels are 0x00RRGGBB in
// memory order B, G, R, x, as in a 32-bit DIB.  Drawing works on 32-bit rows:
// ReadRow/WriteRow convert other depths, the 32-bit case touches the memory
// directly.
#pragma once

#include "internal/core.h"

#include <cstdint>
#include <vector>

namespace cesim::gdi {

struct Surface {
  int width = 0;
  int height = 0;
  int bpp = 32;             // 1 (monochrome), 16 (5-6-5), 24 or 32
  bool rgb555 = false;      // 16-bit as 5-5-5 (BI_RGB) instead of 5-6-5
  uint8_t *bits = nullptr;  // top row
  ptrdiff_t stride = 0;     // bytes from one row to the next (negative for bottom-up DIBs)
  std::vector<uint8_t> own; // storage when the surface owns its pixels

  // Makes an owned, zeroed surface.  False when the size is not allowed.
  bool Allocate(int w, int h, int depth);
  uint8_t *Row(int y) const { return bits + stride * y; }
  uint32_t *Row32(int y) const { return reinterpret_cast<uint32_t *>(Row(y)); }
  // Reads n pixels of row y from column x as 0x00RRGGBB (in bounds only).
  void ReadRow(int x, int y, int n, uint32_t *out) const;
  void WriteRow(int x, int y, int n, const uint32_t *in);
  uint32_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, uint32_t c);
  void FillRect(const RECT &r, uint32_t c);   // r already clipped to the surface
};

// Converts a COLORREF (0x00BBGGRR) to a pixel (0x00RRGGBB) and back.
inline uint32_t ColorToPixel(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF PixelToColor(uint32_t p) {
  return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}
// What a pixel becomes on a surface of the given depth (monochrome: black
// or white by brightness; 16-bit: rounded to the 5/6-bit channels).
uint32_t QuantizePixel(uint32_t p, int bpp, bool rgb555);

// Largest width or height of a surface; larger requests fail.
constexpr int kMaxSurfaceSide = 16384;

}  // namespace cesim::gdi
