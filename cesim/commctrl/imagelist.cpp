// Image lists: a row of equally sized images kept as 32-bit pixels.
//
// The images live in one top-down 32-bit DIB section, image i in the band of
// rows [i * cy, (i + 1) * cy).  Adding a bitmap copies its pixels in through
// GDI (BitBlt from a memory device context), drawing copies them out the same
// way, so an image list works with any device context.  ILD_SELECTED and
// ILD_FOCUS blend the image 50% / 25% with the highlight colour.
#include "commctrl_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

// Creates, fills, edits and draws image lists, each handle being a pointer to this struct. The
// strip stays selected in dc, so GDI calls on dc and direct access through bits reach the same
// pixels. Functions that take a handle from a caller first check it with Valid against the set of
// live lists. ImageList_Add calls Reserve, which may replace strip and bits, and only then CopyIn,
// so a bits pointer must not be kept across a Reserve. Images 0 to count - 1 are in use, and count
// never exceeds capacity.
struct _IMAGELIST {
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  int count = 0;
  int capacity = 0;
  int grow = 4;
  HBITMAP strip = nullptr;  // cx x (cy * capacity)
  uint32_t *bits = nullptr;
  HDC dc = nullptr;         // memory DC with `strip` selected
  HGDIOBJ oldBitmap = nullptr;
};

namespace {

// Rows of 32-bit pixels carry no padding, so pixel (x, y) is bits[y * cx + x].
HBITMAP MakeStrip(int cx, int rows, uint32_t **bits) {
  BITMAPINFO bmi;
  std::memset(&bmi, 0, sizeof(bmi));
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = cx;
  bmi.bmiHeader.biHeight = -rows;  // top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void *p = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &p, nullptr, 0);
  *bits = static_cast<uint32_t *>(p);
  return h;
}

bool Reserve(HIMAGELIST himl, int needed) {
  if (needed <= himl->capacity) return true;
  // Grows by at least one step: with capacity 4 and grow 4, a need for 5 gives 8, and a need for
  // 20 gives 20.
  int cap = std::max(needed, himl->capacity + std::max(1, himl->grow));
  uint32_t *bits = nullptr;
  HBITMAP strip = MakeStrip(himl->cx, himl->cy * cap, &bits);
  // On failure the old strip is still selected and intact, so the list stays usable.
  if (!strip || !bits) {
    if (strip) DeleteObject(strip);
    return false;
  }
  if (himl->strip) {
    std::memcpy(bits, himl->bits, size_t(himl->cx) * himl->cy * himl->count * sizeof(uint32_t));
    // A bitmap cannot be deleted properly while selected in a DC, so the DC's original bitmap goes
    // back in first. The first Reserve has no strip and skips this.
    SelectObject(himl->dc, himl->oldBitmap);
    DeleteObject(himl->strip);
  }
  himl->strip = strip;
  himl->bits = bits;
  himl->capacity = cap;
  himl->oldBitmap = SelectObject(himl->dc, strip);
  return true;
}

// A live image list whose pixels still exist: the strip and its device
// context go with the process that made them when it ends.
bool Valid(HIMAGELIST himl) {
  return himl && commctrl::IsLiveImageList(himl) && GetObjectType(himl->strip) == OBJ_BITMAP &&
         GetObjectType(himl->dc) == OBJ_MEMDC;
}

// Copies images from hbm (as many as it is wide, at least one) to index `at`.
int CopyIn(HIMAGELIST himl, int at, HBITMAP hbm, int maxImages) {
  BITMAP bm;
  if (!hbm || GetObjectW(hbm, sizeof(bm), &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With cx 32, a bitmap 100 wide holds 3 images and the last 4 columns are ignored; one 20 wide
  // still counts as 1.
  int n = std::max(1, int(bm.bmWidth / himl->cx));
  n = std::min(n, maxImages);
  HDC src = CreateCompatibleDC(himl->dc);
  if (!src) return 0;
  HGDIOBJ old = SelectObject(src, hbm);
  for (int k = 0; k < n; ++k) {
    int index = at + k;
    // Areas of a smaller source stay black.
    std::memset(himl->bits + size_t(index) * himl->cx * himl->cy, 0, size_t(himl->cx) * himl->cy * 4);
    // The strip stacks images downwards while the source has them side by side, so k moves the
    // source x and index the target y.
    BitBlt(himl->dc, 0, index * himl->cy, himl->cx, himl->cy, src, k * himl->cx, 0, SRCCOPY);
  }
  // Frees the caller's bitmap from the temporary DC before that DC is deleted; the caller still
  // owns it.
  SelectObject(src, old);
  DeleteDC(src);
  return n;
}

}  // namespace

// Leaves the list in the live set: the registry's destructor calls this while looping over that
// set, and erasing an entry here would upset the loop.
void commctrl::ForgetImageList(HIMAGELIST himl) { delete himl; }

extern "C" HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow) {
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096 || cInitial < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *himl = new (std::nothrow) _IMAGELIST;
  if (!himl) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  himl->cx = cx;
  himl->cy = cy;
  himl->flags = flags;
  himl->grow = std::max(1, cGrow);
  himl->dc = CreateCompatibleDC(nullptr);
  // Needs dc to exist already, because Reserve selects the new strip into it. At least one slot is
  // always allocated.
  if (!himl->dc || !Reserve(himl, std::max(1, cInitial))) {
    if (himl->dc) DeleteDC(himl->dc);
    delete himl;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Comes last, so a half-built list never counts as live.
  commctrl::AddImageList(himl);
  return himl;
}

extern "C" BOOL WINAPI ImageList_Destroy(HIMAGELIST himl) {
  // Also one whose process has ended: its memory goes now.
  if (!himl || !commctrl::IsLiveImageList(himl)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  commctrl::RemoveImageList(himl);
  SelectObject(himl->dc, himl->oldBitmap);
  DeleteObject(himl->strip);
  DeleteDC(himl->dc);
  delete himl;
  return TRUE;
}

extern "C" int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask) {
  if (!Valid(himl)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  BITMAP bm;
  if (!hbmImage || GetObjectW(hbmImage, sizeof(bm), &bm) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Same count as in CopyIn, which writes without checking the capacity. A bitmap 96 wide added to
  // a list of two 32-wide images returns index 2 and leaves count at 5.
  int n = std::max(1, int(bm.bmWidth / himl->cx));
  if (!Reserve(himl, himl->count + n)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  int first = himl->count;
  int copied = CopyIn(himl, first, hbmImage, n);
  if (copied == 0) return -1;
  himl->count += copied;
  return first;
}

extern "C" BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask) {
  if (!Valid(himl)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (i < 0 || i >= himl->count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The limit of 1 keeps a wide bitmap from overwriting the images after i.
  return CopyIn(himl, i, hbmImage, 1) == 1;
}

extern "C" BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i) {
  if (!Valid(himl)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (i == -1) {
    // Keeps the strip and its capacity for later additions.
    himl->count = 0;
    return TRUE;
  }
  if (i < 0 || i >= himl->count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t band = size_t(himl->cx) * himl->cy;
  // Closes the gap; source and target overlap, hence memmove. Removing image 1 of 5 moves images 2
  // to 4 down to 1 to 3.
  std::memmove(himl->bits + band * i, himl->bits + band * (i + 1), band * (himl->count - i - 1) * 4);
  --himl->count;
  return TRUE;
}

extern "C" int WINAPI ImageList_GetImageCount(HIMAGELIST himl) { return Valid(himl) ? himl->count : 0; }

extern "C" BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int *cx, int *cy) {
  if (!Valid(himl) || !cx || !cy) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *cx = himl->cx;
  *cy = himl->cy;
  return TRUE;
}

extern "C" BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle) {
  if (!Valid(himl)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (i < 0 || i >= himl->count || !hdcDst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Weights are in 256ths, so 128 is 50% and 64 is 25%; the 50% flag wins when both are set.
  int weight = (fStyle & ILD_BLEND50) ? 128 : (fStyle & ILD_BLEND25) ? 64 : 0;
  if (weight == 0)
    return BitBlt(hdcDst, x, y, himl->cx, himl->cy, himl->dc, 0, i * himl->cy, SRCCOPY);

  // Blend a copy with the highlight colour and draw that.
  uint32_t *bits = nullptr;
  HBITMAP tmp = MakeStrip(himl->cx, himl->cy, &bits);
  if (!tmp) return FALSE;
  const uint32_t *src = himl->bits + size_t(i) * himl->cx * himl->cy;
  COLORREF hl = commctrl::kHighlight;
  int hr = GetRValue(hl), hg = GetGValue(hl), hb = GetBValue(hl);
  for (int p = 0; p < himl->cx * himl->cy; ++p) {
    uint32_t c = src[p];
    int b = c & 0xFF, g = (c >> 8) & 0xFF, r = (c >> 16) & 0xFF;
    // A white pixel at weight 128 becomes red 127, green 162 and blue 212 with the highlight (0,
    // 70, 170).
    b = (b * (256 - weight) + hb * weight) >> 8;
    g = (g * (256 - weight) + hg * weight) >> 8;
    r = (r * (256 - weight) + hr * weight) >> 8;
    bits[p] = (c & 0xFF000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
  }
  HDC dc = CreateCompatibleDC(hdcDst);
  HGDIOBJ old = SelectObject(dc, tmp);
  BOOL ok = BitBlt(hdcDst, x, y, himl->cx, himl->cy, dc, 0, 0, SRCCOPY);
  // The temporary bitmap must leave the DC before both are deleted; ok holds the draw result
  // meanwhile.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(tmp);
  return ok;
}
