/*
 * Stores pixels at 1, 16, 24 or 32 bits and converts them to and from the 0x00RRGGBB values that
 * drawing works with. ReadRow and WriteRow hold the format code; Pixel, SetPixel and the slower
 * path of FillRect go through them. Pixel and SetPixel check bounds themselves, while the row
 * calls and FillRect rely on the caller having clipped. Nothing can be read or written until bits
 * and stride describe real memory, which Allocate sets up for owned storage.
 */
#include "gdi/surface.h"

#include <cstring>

namespace cesim::gdi {

bool Surface::Allocate(int w, int h, int depth) {
  // Both checks come before any field is written, so a refused request leaves the surface as it
  // was.
  if (w <= 0 || h <= 0 || w > kMaxSurfaceSide || h > kMaxSurfaceSide) return false;
  if (depth != 1 && depth != 16 && depth != 24 && depth != 32) return false;
  width = w;
  height = h;
  bpp = depth;
  rgb555 = false;
  // Monochrome surfaces keep one byte per pixel (0 or 1); rows of the others
  // are padded to 4 bytes as in a DIB.
  size_t rowBytes = depth == 1 ? static_cast<size_t>(w) : ((static_cast<size_t>(w) * depth + 31) / 32) * 4;
  // Assigning may move the storage, so bits is taken from it afterwards. A 24-bit row of 3 pixels
  // has 72 bits, which rounds up to 3 words, or 12 bytes.
  own.assign(rowBytes * static_cast<size_t>(h), 0);
  bits = own.data();
  stride = static_cast<ptrdiff_t>(rowBytes);
  return true;
}

uint32_t QuantizePixel(uint32_t p, int bpp, bool rgb555) {
  switch (bpp) {
    case 1: {
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // The weights add up to 100, so the threshold is scaled by 100 too. Pure green gives 15045
      // against 12800 and turns white; pure red gives 7650 and turns black.
      return (r * 30 + g * 59 + b * 11) >= 128 * 100 ? 0xFFFFFF : 0;
    }
    case 16: {
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Keeps the top bits and stretches them back to 0..255 as ReadRow does, so the result equals
      // what a stored pixel reads back as. Red 128 becomes 16, then 131.
      r = (r >> 3) * 255 / 31;
      g = rgb555 ? (g >> 3) * 255 / 31 : (g >> 2) * 255 / 63;
      b = (b >> 3) * 255 / 31;
      return (r << 16) | (g << 8) | b;
    }
    default:
      return p & 0xFFFFFF;
  }
}

void Surface::ReadRow(int x, int y, int n, uint32_t *out) const {
  const uint8_t *row = Row(y);
  switch (bpp) {
    case 32: {
      const uint32_t *p = reinterpret_cast<const uint32_t *>(row) + x;
      for (int i = 0; i < n; ++i) out[i] = p[i] & 0xFFFFFF;
      break;
    }
    case 24: {
      const uint8_t *p = row + 3 * x;
      for (int i = 0; i < n; ++i, p += 3) out[i] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      break;
    }
    case 16: {
      const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + x;
      for (int i = 0; i < n; ++i) {
        uint32_t v = p[i], r, g, b;
        if (rgb555) {
          r = (v >> 10) & 31;
          g = ((v >> 5) & 31) * 255 / 31;
        } else {
          r = (v >> 11) & 31;
          g = ((v >> 5) & 63) * 255 / 63;
        }
        r = r * 255 / 31;
        b = (v & 31) * 255 / 31;
        out[i] = (r << 16) | (g << 8) | b;
      }
      break;
    }
    default: {
      const uint8_t *p = row + x;
      for (int i = 0; i < n; ++i) out[i] = p[i] ? 0xFFFFFF : 0;
      break;
    }
  }
}

void Surface::WriteRow(int x, int y, int n, const uint32_t *in) {
  uint8_t *row = Row(y);
  switch (bpp) {
    case 32:
      // The top byte is stored as given; ReadRow masks it off.
      memcpy(reinterpret_cast<uint32_t *>(row) + x, in, static_cast<size_t>(n) * 4);
      break;
    case 24: {
      uint8_t *p = row + 3 * x;
      for (int i = 0; i < n; ++i, p += 3) {
        p[0] = static_cast<uint8_t>(in[i]);
        p[1] = static_cast<uint8_t>(in[i] >> 8);
        p[2] = static_cast<uint8_t>(in[i] >> 16);
      }
      break;
    }
    case 16: {
      uint16_t *p = reinterpret_cast<uint16_t *>(row) + x;
      for (int i = 0; i < n; ++i) {
        uint32_t r = (in[i] >> 16) & 0xFF, g = (in[i] >> 8) & 0xFF, b = in[i] & 0xFF;
        p[i] = rgb555 ? static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
                      : static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      }
      break;
    }
    default: {
      uint8_t *p = row + x;
      for (int i = 0; i < n; ++i) p[i] = QuantizePixel(in[i], 1, false) ? 1 : 0;
      break;
    }
  }
}

uint32_t Surface::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  uint32_t v;
  ReadRow(x, y, 1, &v);
  return v;
}

void Surface::SetPixel(int x, int y, uint32_t c) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  WriteRow(x, y, 1, &c);
}

void Surface::FillRect(const RECT &r, uint32_t c) {
  int w = r.right - r.left;
  if (w <= 0 || r.bottom <= r.top) return;
  if (bpp == 32) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      uint32_t *p = Row32(y) + r.left;
      for (int i = 0; i < w; ++i) p[i] = c;
    }
    return;
  }
  // One prepared row serves all lines. The width test above must come first, as a negative width
  // would become a huge size here.
  std::vector<uint32_t> row(static_cast<size_t>(w), c);
  for (LONG y = r.top; y < r.bottom; ++y) WriteRow(r.left, y, w, row.data());
}

}  // namespace cesim::gdi
