// Drawing: rectangles, lines, pixels and block transfers with stretching.
#include "gdi/gdi.h"

#include <cmath>

namespace cesim::gdi {

using wm::Lock;
using wm::WmMutex;

namespace {

RECT ToSurface(const RECT &r, POINT o) { return RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y}; }

// A negative extent ends before the starting pixel: x = 10 and w = -3 give 7 to 10, the pixels 7,
// 8 and 9. Extent gives 8, 9 and 10 for the same values, so the two can't be swapped.
RECT Normalized(int x, int y, int w, int h) {
  RECT r = {x, y, x + w, y + h};
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  return r;
}

// The pixels of a block with a signed extent: a negative width (or height)
// runs back from the starting pixel, which it includes, as in a mirrored
// transfer.
RECT Extent(int x, int y, int w, int h) {
  RECT r;
  // The right and bottom edges are exclusive. For x = 10 and w = -3, left is 8 and right is 11.
  if (w >= 0) r.left = x, r.right = x + w; else r.left = x + w + 1, r.right = x + 1;
  if (h >= 0) r.top = y, r.bottom = y + h; else r.top = y + h + 1, r.bottom = y + 1;
  return r;
}

// The raster operations, applied to a run of pixels.  s: source, d: the
// destination (in and out), p: the brush colour.
bool KnownRop(DWORD rop) {
  switch (rop) {
    case SRCCOPY: case SRCPAINT: case SRCAND: case SRCINVERT: case SRCERASE: case NOTSRCCOPY:
    case NOTSRCERASE: case MERGECOPY: case MERGEPAINT: case PATCOPY: case PATINVERT: case DSTINVERT:
    case BLACKNESS: case WHITENESS:
      return true;
    default:
      return false;
  }
}

// An unknown code counts as using a source, so callers have to ask KnownRop as well.
bool RopUsesSource(DWORD rop) {
  switch (rop) {
    case PATCOPY: case PATINVERT: case DSTINVERT: case BLACKNESS: case WHITENESS:
      return false;
    default:
      return true;
  }
}

// Works in place on `n` pixels. `s` may be null for the operations that RopUsesSource names as
// having no source. Pixels use the low 24 bits, and inverting would set the top byte, hence the
// mask: MERGEPAINT with s = 0xFF0000 and d = 0 gives 0x00FFFF.
void ApplyRop(DWORD rop, const uint32_t *s, uint32_t *d, int n, uint32_t p) {
  constexpr uint32_t m = 0xFFFFFF;
  switch (rop) {
    case SRCCOPY: for (int i = 0; i < n; ++i) d[i] = s[i]; break;
    case SRCPAINT: for (int i = 0; i < n; ++i) d[i] |= s[i]; break;
    case SRCAND: for (int i = 0; i < n; ++i) d[i] &= s[i]; break;
    case SRCINVERT: for (int i = 0; i < n; ++i) d[i] ^= s[i]; break;
    case SRCERASE: for (int i = 0; i < n; ++i) d[i] = s[i] & ~d[i] & m; break;
    case NOTSRCCOPY: for (int i = 0; i < n; ++i) d[i] = ~s[i] & m; break;
    case NOTSRCERASE: for (int i = 0; i < n; ++i) d[i] = ~(s[i] | d[i]) & m; break;
    case MERGECOPY: for (int i = 0; i < n; ++i) d[i] = s[i] & p; break;
    case MERGEPAINT: for (int i = 0; i < n; ++i) d[i] = (~s[i] | d[i]) & m; break;
    case PATCOPY: for (int i = 0; i < n; ++i) d[i] = p; break;
    case PATINVERT: for (int i = 0; i < n; ++i) d[i] ^= p; break;
    case DSTINVERT: for (int i = 0; i < n; ++i) d[i] = ~d[i] & m; break;
    case BLACKNESS: for (int i = 0; i < n; ++i) d[i] = 0; break;
    case WHITENESS: for (int i = 0; i < n; ++i) d[i] = m; break;
    default: break;
  }
}

// Lets PatternLocked skip reading a row that gets overwritten whole. An operation whose result
// depends on the old pixels must not be listed here, or it would work on what the row buffer last
// held.
bool RopReadsDest(DWORD rop) {
  return rop != SRCCOPY && rop != NOTSRCCOPY && rop != PATCOPY && rop != BLACKNESS && rop != WHITENESS &&
         rop != MERGECOPY;
}

uint32_t BrushPixel(const Dc *dc) { return dc->brush->hollow ? 0 : ColorToPixel(dc->brush->color); }

// Runs a raster operation without source over a rectangle in logical coordinates.
void PatternLocked(Dc *dc, const RECT &logical, DWORD rop) {
  Target t = TargetLocked(dc);
  if (!t.surface) return;
  RECT r = ToSurface(logical, t.origin);
  uint32_t p = BrushPixel(dc);
  std::vector<uint32_t> row;
  // Each clip rectangle is handled on its own, so the rectangles must not overlap: DSTINVERT would
  // turn a shared pixel twice and so leave it unchanged.
  for (const RECT &c : *t.clip) {
    RECT i = Intersect(r, c);
    if (RectEmpty(i)) continue;
    int n = i.right - i.left;
    row.resize(static_cast<size_t>(n));
    for (LONG y = i.top; y < i.bottom; ++y) {
      if (RopReadsDest(rop)) t.surface->ReadRow(i.left, y, n, row.data());
      ApplyRop(rop, nullptr, row.data(), n, p);
      t.surface->WriteRow(i.left, y, n, row.data());
    }
  }
}

// Takes surface coordinates and tests the clip for each pixel, so a line may run outside the clip
// or the surface.
void PlotLocked(const Target &t, LONG x, LONG y, uint32_t px) {
  if (RegionContains(*t.clip, x, y)) t.surface->WriteRow(x, y, 1, &px);
}

// One-pixel line from (x0, y0) to (x1, y1), the last point left out.
void LineLocked(Dc *dc, int x0, int y0, int x1, int y1) {
  if (dc->pen->null) return;
  Target t = TargetLocked(dc);
  if (!t.surface) return;
  uint32_t px = ColorToPixel(dc->pen->color);
  LONG ax = x0 + t.origin.x, ay = y0 + t.origin.y, bx = x1 + t.origin.x, by = y1 + t.origin.y;
  if (ay == by) {  // horizontal: clip per rectangle
    // Running left, the rectangle is shifted by one to keep the first point and drop the last:
    // from x = 10 to x = 4 it covers 5 to 10. If both points are the same, it is empty and nothing
    // is drawn.
    RECT r = ax < bx ? RECT{ax, ay, bx, ay + 1} : RECT{bx + 1, ay, ax + 1, ay + 1};
    for (const RECT &c : *t.clip) {
      RECT i = Intersect(r, c);
      if (!RectEmpty(i)) t.surface->FillRect(i, QuantizePixel(px, t.surface->bpp, t.surface->rgb555));
    }
    return;
  }
  // Bresenham's algorithm for all directions, with dy held negative and `err` weighing the two
  // axes. From (0, 0) to (4, 2), dx = 4, dy = -2 and err starts at 2; the points drawn are (0, 0),
  // (1, 1), (2, 1) and (3, 2).
  long dx = std::labs(bx - ax), dy = -std::labs(by - ay);
  int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
  long err = dx + dy;
  long steps = 0;
  // The loop ends on reaching the last point, before plotting it. The step limit bounds the time
  // spent under the lock when coordinates are huge.
  while (!(ax == bx && ay == by) && steps++ < 100000) {
    // `steps` is already counted up here and starts at 1: steps 1 to 3 are drawn, 4 to 7 left out,
    // 8 to 11 drawn.
    if (!dc->pen->dashed || (steps / 4) % 2 == 0) PlotLocked(t, ax, ay, px);
    long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      ax += sx;
    }
    if (e2 <= dx) {
      err += dx;
      ay += sy;
    }
  }
}

// Which source pixels make destination pixel d of n, for a source of length s.
struct Span {
  std::vector<int> first;  // first source index
  std::vector<int> end;    // one past the last
};

// Splits `s` source pixels over `n` destination pixels. Shrinking 5 to 2 gives the spans 0 to 2
// and 2 to 5. Stretching 2 to 5 gives the first indices 0, 0, 0, 1, 1. With `flip`, the first
// destination pixel takes the last span. `n` must not be zero.
Span MakeSpan(int n, int s, bool flip) {
  Span sp;
  sp.first.resize(static_cast<size_t>(n));
  sp.end.resize(static_cast<size_t>(n));
  for (int d = 0; d < n; ++d) {
    int k = flip ? n - 1 - d : d;
    // The product is formed in 64 bits, as two large extents could overflow an int.
    int a = static_cast<int>(static_cast<int64_t>(k) * s / n);
    int b = static_cast<int>(static_cast<int64_t>(k + 1) * s / n);
    // When stretching, a span can come out empty; it then gets one pixel. That stays inside the
    // source, since `a` is at most s - 1.
    if (b <= a) b = a + 1;
    sp.first[static_cast<size_t>(d)] = a;
    sp.end[static_cast<size_t>(d)] = b;
  }
  return sp;
}

// Blends the three colour bytes separately, so none carries into the next. f = 0 gives `a` and f =
// 256 gives `b`; for bytes 0 and 255 with f = 128, the result is 127.
uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f /* 0..256 */) {
  uint32_t out = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    uint32_t ca = (a >> sh) & 0xFF, cb = (b >> sh) & 0xFF;
    out |= (((ca * (256 - f) + cb * f) >> 8) & 0xFF) << sh;
  }
  return out;
}

}  // namespace

void FillLocked(Dc *dc, const RECT &logical, uint32_t pixel) {
  Target t = TargetLocked(dc);
  if (!t.surface) return;
  RECT r = ToSurface(logical, t.origin);
  // The colour is reduced to the surface's depth once, before the loop, since Surface::FillRect is
  // handed the pixel in its final form.
  uint32_t q = QuantizePixel(pixel, t.surface->bpp, t.surface->rgb555);
  for (const RECT &c : *t.clip) {
    RECT i = Intersect(r, c);
    if (!RectEmpty(i)) t.surface->FillRect(i, q);
  }
}

namespace {

// The core of BitBlt and StretchBlt.  Sizes may be negative (mirroring).
BOOL BlitLocked(Dc *dst, int x, int y, int w, int h, Dc *src, int sx, int sy, int sw, int sh, DWORD rop,
                bool stretch) {
  if (!KnownRop(rop)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // An empty destination succeeds before the source is looked at, so even a missing source is no
  // error then.
  if (w == 0 || h == 0) return TRUE;
  if (!RopUsesSource(rop)) {
    PatternLocked(dst, Extent(x, y, w, h), rop);
    return TRUE;
  }
  if (!src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (sw == 0 || sh == 0) return TRUE;
  // Mirroring depends on the signs differing. If both widths are negative, both blocks run
  // backwards and the picture comes out unmirrored.
  bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);
  RECT drect = Extent(x, y, w, h);
  RECT srect = Extent(sx, sy, sw, sh);
  int W = drect.right - drect.left, H = drect.bottom - drect.top;
  int SW = srect.right - srect.left, SH = srect.bottom - srect.top;

  Target st = TargetLocked(src);
  Target dt = TargetLocked(dst);
  // A context whose window is gone has no surface; the transfer then does nothing and still
  // succeeds.
  if (!st.surface || !dt.surface) return TRUE;
  // Copy the source block first (source and destination may be one surface);
  // pixels outside the source surface are marked and leave the destination alone.
  RECT sabs = ToSurface(srect, st.origin);
  // Reading is limited by the source surface, not by the source context's clip.
  RECT inside = Intersect(sabs, RECT{0, 0, st.surface->width, st.surface->height});
  std::vector<uint32_t> block(static_cast<size_t>(SW) * SH, 0);
  std::vector<uint8_t> valid(static_cast<size_t>(SW) * SH, 0);
  bool srcMono = st.surface->bpp == 1, dstMono = dt.surface->bpp == 1;
  uint32_t fg = ColorToPixel(dst->textColor), bg = ColorToPixel(dst->bkColor);
  uint32_t srcBk = ColorToPixel(src->bkColor);
  if (!RectEmpty(inside)) {
    int n = inside.right - inside.left;
    for (LONG yy = inside.top; yy < inside.bottom; ++yy) {
      // The block keeps the full source layout, including the parts off the surface. With a source
      // 10 wide starting at x = -2, the pixels read begin at column 2 of the row, and columns 0
      // and 1 stay marked invalid.
      size_t off = static_cast<size_t>(yy - sabs.top) * SW + static_cast<size_t>(inside.left - sabs.left);
      st.surface->ReadRow(inside.left, yy, n, block.data() + off);
      memset(valid.data() + off, 1, static_cast<size_t>(n));
      uint32_t *p = block.data() + off;
      // From monochrome to colour, set pixels take the destination's background colour and clear
      // ones its text colour.
      if (srcMono && !dstMono) {
        for (int i = 0; i < n; ++i) p[i] = p[i] ? bg : fg;
      } else if (dstMono && !srcMono) {
        // From colour to monochrome, pixels of the source context's background colour turn white
        // and the others black. Both conversions come before the raster operation, which then sees
        // pixels in the destination's terms.
        for (int i = 0; i < n; ++i) p[i] = p[i] == srcBk ? 0xFFFFFF : 0;
      }
    }
  }
  int mode = stretch ? dst->stretchMode : COLORONCOLOR;
  // Blending is used only if neither axis shrinks and at least one grows. At equal size the pixels
  // are copied as they are, even in BILINEAR mode.
  bool smooth = (mode == BILINEAR || mode == HALFTONE) && W >= SW && H >= SH && (W != SW || H != SH) &&
                (rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT);
  int combine = 0;  // 1: AND, 2: OR over dropped pixels
  if (mode == BLACKONWHITE) combine = 1;
  if (mode == WHITEONBLACK) combine = 2;
  // A monochrome destination combines by AND unless WHITEONBLACK was asked for, so that a black
  // pixel is not lost when the picture shrinks.
  if (dstMono && mode != BLACKONWHITE && mode != WHITEONBLACK) combine = 1;
  // The spans are worked out for the whole destination, not for the clipped part, so a pixel gets
  // the same value whichever clip rectangle it falls in.
  Span xs = MakeSpan(W, SW, flipX), ys = MakeSpan(H, SH, flipY);

  RECT dabs = ToSurface(drect, dt.origin);
  uint32_t pat = BrushPixel(dst);
  std::vector<uint32_t> out, cur, result;
  std::vector<uint8_t> ok;
  for (const RECT &c : *dt.clip) {
    RECT i = Intersect(dabs, c);
    if (RectEmpty(i)) continue;
    int n = i.right - i.left;
    out.resize(static_cast<size_t>(n));
    cur.resize(static_cast<size_t>(n));
    ok.resize(static_cast<size_t>(n));
    for (LONG yy = i.top; yy < i.bottom; ++yy) {
      int dy = yy - dabs.top;
      for (int k = 0; k < n; ++k) {
        int dx = i.left - dabs.left + k;
        uint32_t v;
        bool good;
        if (smooth) {
          // Centre of the destination pixel mapped into the source.
          double u = (static_cast<double>(flipX ? W - 1 - dx : dx) + 0.5) * SW / W - 0.5;
          // The half pixels align the centres of source and destination pixels. Going from 2 to 4
          // pixels, the positions are -0.25 (raised to 0), 0.25, 0.75 and 1.25; at 0.25 the weight
          // of the second pixel is 64 of 256.
          double t = (static_cast<double>(flipY ? H - 1 - dy : dy) + 0.5) * SH / H - 0.5;
          if (u < 0) u = 0;
          if (t < 0) t = 0;
          int x0 = std::min(static_cast<int>(u), SW - 1), y0 = std::min(static_cast<int>(t), SH - 1);
          // At the far edge the neighbour is the pixel itself, so the block is not read past its
          // end.
          int x1 = std::min(x0 + 1, SW - 1), y1 = std::min(y0 + 1, SH - 1);
          uint32_t fx = static_cast<uint32_t>((u - x0) * 256), fy = static_cast<uint32_t>((t - y0) * 256);
          size_t a = static_cast<size_t>(y0) * SW, b = static_cast<size_t>(y1) * SW;
          // One neighbour from outside the source surface is enough to leave the destination pixel
          // as it was.
          good = valid[a + x0] && valid[a + x1] && valid[b + x0] && valid[b + x1];
          v = Lerp(Lerp(block[a + x0], block[a + x1], fx), Lerp(block[b + x0], block[b + x1], fx), fy);
        } else if (combine && (xs.end[dx] - xs.first[dx] > 1 || ys.end[dy] - ys.first[dy] > 1)) {
          // The start value is the one that changes nothing: all ones for AND, zero for OR.
          v = combine == 1 ? 0xFFFFFF : 0;
          good = true;
          for (int yy2 = ys.first[dy]; yy2 < ys.end[dy]; ++yy2) {
            for (int xx2 = xs.first[dx]; xx2 < xs.end[dx]; ++xx2) {
              size_t at = static_cast<size_t>(yy2) * SW + xx2;
              good = good && valid[at];
              v = combine == 1 ? (v & block[at]) : (v | block[at]);
            }
          }
        } else {
          // Reached for single pixels, and for shrinking without combining, where the first pixel
          // of the span stands for the rest.
          size_t at = static_cast<size_t>(ys.first[dy]) * SW + xs.first[dx];
          good = valid[at] != 0;
          v = block[at];
        }
        out[k] = v;
        ok[k] = good ? 1 : 0;
      }
      // The old row is read even for SRCCOPY, because pixels without a valid source are put back
      // from it after the raster operation.
      dt.surface->ReadRow(i.left, yy, n, cur.data());
      result = cur;
      ApplyRop(rop, out.data(), result.data(), n, pat);
      for (int k = 0; k < n; ++k)
        if (!ok[k]) result[k] = cur[k];
      dt.surface->WriteRow(i.left, yy, n, result.data());
    }
  }
  return TRUE;
}

}  // namespace

}  // namespace cesim::gdi

using namespace cesim;
using namespace cesim::gdi;
using cesim::wm::Lock;
using cesim::wm::WmMutex;

extern "C" {

// Uses the brush passed in, not the one selected in the context. A hollow brush draws nothing and
// still counts as success.
int WINAPI FillRect(HDC hDC, const RECT *lprc, HBRUSH hbr) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hDC);
  Brush *b = FindLocked<Brush>(hbr, Kind::Brush);
  if (!dc || !b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!lprc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!b->hollow) FillLocked(dc, *lprc, ColorToPixel(b->color));
  return 1;
}

int WINAPI FrameRect(HDC hDC, const RECT *lprc, HBRUSH hbr) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hDC);
  Brush *b = FindLocked<Brush>(hbr, Kind::Brush);
  if (!dc || !b || !lprc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The frame is one pixel wide and lies inside the rectangle. The four sides share their corners,
  // which does no harm as they are filled with one plain colour.
  if (b->hollow || IsRectEmpty(lprc)) return 1;
  uint32_t px = ColorToPixel(b->color);
  const RECT &r = *lprc;
  FillLocked(dc, RECT{r.left, r.top, r.right, r.top + 1}, px);
  FillLocked(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, px);
  FillLocked(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, px);
  FillLocked(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, px);
  return 1;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Corners given in the wrong order are put right first. The right and bottom edges are
  // exclusive.
  RECT r = Normalized(left, top, right - left, bottom - top);
  if (RectEmpty(r)) return TRUE;
  if (!dc->brush->hollow) {
    RECT inner = r;
    // With a pen, the fill keeps clear of the one-pixel border; without one, it covers the whole
    // rectangle.
    if (!dc->pen->null) InflateRect(&inner, -1, -1);
    FillLocked(dc, inner, ColorToPixel(dc->brush->color));
  }
  if (!dc->pen->null) {
    // Each side leaves out its last point, which the next side starts with. For (0, 0, 10, 5) the
    // path is (0, 0), (9, 0), (9, 4), (0, 4) and back, so the outline closes.
    LineLocked(dc, r.left, r.top, r.right - 1, r.top);
    LineLocked(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1);
    LineLocked(dc, r.right - 1, r.bottom - 1, r.left, r.bottom - 1);
    LineLocked(dc, r.left, r.bottom - 1, r.left, r.top);
  }
  return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  LineLocked(dc, dc->pos.x, dc->pos.y, x, y);
  // The position moves on even if a null pen drew nothing, so a chain of LineTo calls keeps its
  // shape.
  dc->pos = POINT{x, y};
  return TRUE;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) return CLR_INVALID;
  Target t = TargetLocked(dc);
  if (!t.surface) return CLR_INVALID;
  LONG ax = x + t.origin.x, ay = y + t.origin.y;
  // A pixel outside the clip, such as one covered by another window, gives CLR_INVALID although
  // the surface holds a value there.
  if (!RegionContains(*t.clip, ax, ay)) return CLR_INVALID;
  return PixelToColor(t.surface->Pixel(ax, ay));
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) return static_cast<COLORREF>(-1);
  Target t = TargetLocked(dc);
  LONG ax = x + t.origin.x, ay = y + t.origin.y;
  if (!t.surface || !RegionContains(*t.clip, ax, ay)) return static_cast<COLORREF>(-1);
  uint32_t px = ColorToPixel(color & 0xFFFFFF);
  t.surface->WriteRow(ax, ay, 1, &px);
  // The pixel is read back, since the surface may hold fewer colour bits than were asked for; the
  // caller gets the colour really stored.
  return PixelToColor(t.surface->Pixel(ax, ay));
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  // The code is checked before the lock is taken, and operations that need a source are refused,
  // as PatternLocked passes none to ApplyRop.
  if (RopUsesSource(rop) || !KnownRop(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  PatternLocked(dc, Normalized(x, y, w, h), rop);
  return TRUE;
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  Lock lk(WmMutex());
  Dc *dst = FindDcLocked(hdc);
  if (!dst) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A null source is let through here, as operations such as BLACKNESS need none; BlitLocked
  // refuses it for the others. A source handle that is given must be valid in any case.
  Dc *src = hdcSrc ? FindDcLocked(hdcSrc) : nullptr;
  if (hdcSrc && !src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The same extents serve for source and destination, so their signs agree and BitBlt does not
  // mirror or scale.
  return BlitLocked(dst, x, y, cx, cy, src, x1, y1, cx, cy, rop, false);
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop) {
  Lock lk(WmMutex());
  Dc *dst = FindDcLocked(hdcDest);
  if (!dst) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Dc *src = hdcSrc ? FindDcLocked(hdcSrc) : nullptr;
  if (hdcSrc && !src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The last argument makes BlitLocked follow the destination's stretch mode; source and
  // destination extents may differ in size and sign.
  return BlitLocked(dst, xDest, yDest, wDest, hDest, src, xSrc, ySrc, wSrc, hSrc, rop, true);
}

}  // extern "C"
