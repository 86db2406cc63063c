// GDI bitmaps: CreateBitmap, CreateCompatibleBitmap (the screen's format)
// and CreateDIBSection.
#include "gdi/gdi.h"

#include <algorithm>

using namespace cesim;
using namespace cesim::gdi;
using cesim::wm::Lock;
using cesim::wm::WmMutex;

namespace {

// The caller holds WmMutex. The object table takes ownership of the bitmap; if the surface cannot
// be allocated, the last error is set here and callers just pass the null on.
HBITMAP NewBitmapLocked(int w, int h, int bpp) {
  auto b = std::make_unique<Bitmap>();
  if (!b->surface.Allocate(w, h, bpp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HBITMAP>(AddObjectLocked(std::move(b)));
}

}  // namespace

extern "C" {

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits) {
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 16 && nBitCount != 24 && nBitCount != 32)) {
    // A wrong plane count takes precedence over an unsupported depth when both apply.
    SetLastError(nPlanes != 1 ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  Lock lk(WmMutex());
  HBITMAP h = NewBitmapLocked(nWidth, nHeight, static_cast<int>(nBitCount));
  if (!h || !lpBits) return h;
  Bitmap *b = FindLocked<Bitmap>(h, Kind::Bitmap);
  const uint8_t *src = static_cast<const uint8_t *>(lpBits);
  // Source rows are padded to 16 bits: 17 pixels at 1 bit take (17 + 15) / 16 * 2 = 4 bytes, and 3
  // pixels at 24 bits take 10. The surface may use another stride, which is why rows are copied
  // one by one.
  size_t rowBytes = ((static_cast<size_t>(nWidth) * nBitCount + 15) / 16) * 2;
  for (int y = 0; y < nHeight; ++y, src += rowBytes) {
    if (nBitCount == 1) {
      uint8_t *dst = b->surface.Row(y);
      // One-bit pixels are unpacked to one byte each, and the leftmost pixel is the high bit: x =
      // 10 reads byte 1 shifted right by 5.
      for (int x = 0; x < nWidth; ++x) dst[x] = (src[x / 8] >> (7 - x % 8)) & 1;
    } else {
      memcpy(b->surface.Row(y), src, static_cast<size_t>(nWidth) * (nBitCount / 8));
    }
  }
  return h;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A zero side still yields a valid handle, to a bitmap of one monochrome pixel.
  if (cx == 0 || cy == 0) return NewBitmapLocked(1, 1, 1);
  int bpp = 32;
  // A memory context passes on the depth of its selected bitmap, so a one-bit bitmap there leads
  // to another one-bit bitmap. Screen and window contexts give 32.
  if (dc->type == Dc::Type::Memory && dc->bitmap) bpp = dc->bitmap->surface.bpp;
  return NewBitmapLocked(cx, cy, bpp);
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, VOID **ppvBits, HANDLE hSection,
                                DWORD offset) {
  // Cleared first so that each failing return below leaves the caller with a null pointer.
  if (ppvBits) *ppvBits = nullptr;
  if (!pbmi || pbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS || hSection) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER &bh = pbmi->bmiHeader;
  int bpp = bh.biBitCount;
  if (bpp != 16 && bpp != 24 && bpp != 32) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  bool rgb555 = false;
  // With BI_BITFIELDS the three masks follow the header. Accepted are 5-6-5 and 5-5-5 at 16 bits
  // and the usual red, green, blue order at 32; 24 bits with masks is refused.
  if (bh.biCompression == BI_BITFIELDS) {
    const DWORD *masks = reinterpret_cast<const DWORD *>(pbmi->bmiColors);
    if (bpp == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
    } else if (bpp == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) {
      rgb555 = true;
    } else if (bpp == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF) {
    } else {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
  } else if (bh.biCompression == BI_RGB) {
    // Without masks, 16-bit pixels are 5-5-5, not 5-6-5.
    rgb555 = bpp == 16;
  } else {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  LONG w = bh.biWidth;
  LONG h = bh.biHeight < 0 ? -bh.biHeight : bh.biHeight;
  if (w <= 0 || h <= 0 || w > kMaxSurfaceSide || h > kMaxSurfaceSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Lock lk(WmMutex());
  auto b = std::make_unique<Bitmap>();
  // DIB rows are padded to 32 bits, unlike those of CreateBitmap: 3 pixels at 24 bits take (72 +
  // 31) / 32 * 4 = 12 bytes.
  size_t rowBytes = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  b->dibStore.assign(rowBytes * static_cast<size_t>(h), 0);
  b->dib = true;
  // dibBits, the surface and the caller's pointer all point into dibStore, so it must not be
  // resized while the bitmap lives.
  b->dibBits = b->dibStore.data();
  Surface &s = b->surface;
  s.width = w;
  s.height = h;
  s.bpp = bpp;
  s.rgb555 = rgb555;
  if (bh.biHeight > 0) {  // bottom-up: the first row in memory is the bottom one
    // With 4 rows of 12 bytes the top row starts at offset 36 and the stride is -12, so row 3
    // lands at offset 0.
    s.bits = b->dibStore.data() + rowBytes * static_cast<size_t>(h - 1);
    s.stride = -static_cast<ptrdiff_t>(rowBytes);
  } else {
    s.bits = b->dibStore.data();
    s.stride = static_cast<ptrdiff_t>(rowBytes);
  }
  // Read before the move below empties b. The pixel buffer itself stays where it is when ownership
  // passes to the table.
  void *bits = b->dibBits;
  HBITMAP hb = static_cast<HBITMAP>(AddObjectLocked(std::move(b)));
  if (ppvBits) *ppvBits = bits;
  return hb;
}

}  // extern "C"
