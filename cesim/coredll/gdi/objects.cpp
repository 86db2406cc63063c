// GDI objects: the handle table, stock objects, brushes, pens, bitmaps,
// regions, selection and deletion.
#include "gdi/gdi.h"

#include "cesim/screen.h"

#include <unordered_map>

namespace cesim::gdi {

using wm::Lock;
using wm::WmMutex;

namespace {

struct Table {
  std::unordered_map<uintptr_t, std::unique_ptr<Object>> objects;
  std::vector<Object *> stock;
};

Table &T() {
  static Table *t = new Table;
  return *t;
}

// GDI handles count up for the life of the host process and never repeat.
uint32_t g_nextHandle = 0x01000000;

std::unique_ptr<Brush> MakeBrush(COLORREF c, bool hollow) {
  auto b = std::make_unique<Brush>();
  b->color = c;
  b->hollow = hollow;
  return b;
}

std::unique_ptr<Pen> MakePen(COLORREF c, bool null) {
  auto p = std::make_unique<Pen>();
  p->color = c;
  p->null = null;
  return p;
}

void MakeStockLocked() {
  if (!T().stock.empty()) return;
  T().stock.assign(SYSTEM_FONT + 1, nullptr);
  auto add = [](int index, std::unique_ptr<Object> o) {
    o->stock = true;
    Object *raw = o.get();
    AddObjectLocked(std::move(o));
    T().stock[index] = raw;
  };
  add(WHITE_BRUSH, MakeBrush(RGB(255, 255, 255), false));
  add(LTGRAY_BRUSH, MakeBrush(RGB(192, 192, 192), false));
  add(GRAY_BRUSH, MakeBrush(RGB(128, 128, 128), false));
  add(DKGRAY_BRUSH, MakeBrush(RGB(64, 64, 64), false));
  add(BLACK_BRUSH, MakeBrush(RGB(0, 0, 0), false));
  add(NULL_BRUSH, MakeBrush(0, true));
  add(WHITE_PEN, MakePen(RGB(255, 255, 255), false));
  add(BLACK_PEN, MakePen(RGB(0, 0, 0), false));
  add(NULL_PEN, MakePen(0, true));
  add(SYSTEM_FONT, std::make_unique<Font>());
}

// The 1 x 1 monochrome bitmap of a fresh memory device context.
Bitmap *DefaultBitmapLocked() {
  static Bitmap *b = nullptr;
  if (!b) {
    auto bm = std::make_unique<Bitmap>();
    bm->surface.Allocate(1, 1, 1);
    bm->stock = true;
    b = bm.get();
    AddObjectLocked(std::move(bm));
  }
  return b;
}

bool ValidStockIndex(int i) {
  return i >= WHITE_BRUSH && i <= SYSTEM_FONT && !(i > NULL_PEN && i < SYSTEM_FONT);
}

int RegionType(const Rects &r) {
  if (r.empty()) return NULLREGION;
  return r.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HBITMAP NewBitmapLocked(int w, int h, int bpp) {
  auto b = std::make_unique<Bitmap>();
  if (!b->surface.Allocate(w, h, bpp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HBITMAP>(AddObjectLocked(std::move(b)));
}

}  // namespace

HGDIOBJ AddObjectLocked(std::unique_ptr<Object> obj) {
  g_nextHandle += 4;
  HGDIOBJ h = reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(g_nextHandle));
  obj->handle = h;
  Process *p = CurrentProcess();
  obj->process = p ? p->id : 0;
  T().objects[reinterpret_cast<uintptr_t>(h)] = std::move(obj);
  return h;
}

Object *FindObjectLocked(HGDIOBJ h) {
  auto it = T().objects.find(reinterpret_cast<uintptr_t>(h));
  return it == T().objects.end() ? nullptr : it->second.get();
}

void FreeObjectLocked(HGDIOBJ h) { T().objects.erase(reinterpret_cast<uintptr_t>(h)); }

Object *StockLocked(int index) {
  MakeStockLocked();
  return T().stock[index];
}

void ResetObjectsLocked() {
  Bitmap *def = DefaultBitmapLocked();
  for (auto it = T().objects.begin(); it != T().objects.end();) {
    if (it->second->stock) {
      it->second->selected = 0;
      ++it;
    } else {
      it = T().objects.erase(it);
    }
  }
  (void)def;
}

HDC NewDcLocked(Dc::Type type, HWND hwnd) {
  MakeStockLocked();
  auto dc = std::make_unique<Dc>();
  dc->type = type;
  dc->hwnd = hwnd;
  dc->brush = static_cast<Brush *>(T().stock[WHITE_BRUSH]);
  dc->pen = static_cast<Pen *>(T().stock[BLACK_PEN]);
  dc->font = static_cast<Font *>(T().stock[SYSTEM_FONT]);
  if (type == Dc::Type::Memory) {
    dc->bitmap = DefaultBitmapLocked();
    ++dc->bitmap->selected;
  }
  ++dc->brush->selected;
  ++dc->pen->selected;
  ++dc->font->selected;
  return static_cast<HDC>(AddObjectLocked(std::move(dc)));
}

void FreeDcLocked(Dc *dc) {
  if (dc->bitmap) --dc->bitmap->selected;
  --dc->brush->selected;
  --dc->pen->selected;
  --dc->font->selected;
  FreeObjectLocked(dc->handle);
}

uint32_t PixelOf(const Dc *dc, COLORREF c) { return ColorToPixel(c & 0xFFFFFF); }

}  // namespace cesim::gdi

namespace cesim::host {

GdiObjectCounts CountGdiObjects(DWORD processId) {
  using namespace cesim::gdi;
  wm::Lock lk(wm::WmMutex());
  GdiObjectCounts c;
  for (const auto &kv : T().objects) {
    const Object &o = *kv.second;
    if (o.stock || o.process != processId) continue;
    switch (o.kind) {
      case Kind::Dc: ++c.dcs; break;
      case Kind::Bitmap: ++c.bitmaps; break;
      case Kind::Brush: ++c.brushes; break;
      case Kind::Pen: ++c.pens; break;
      case Kind::Font: ++c.fonts; break;
      case Kind::Region: ++c.regions; break;
      case Kind::Icon:
        if (!static_cast<const Icon &>(o).shared) ++c.icons;
        break;
    }
  }
  return c;
}

}  // namespace cesim::host

using namespace cesim;
using namespace cesim::gdi;
using cesim::wm::Lock;
using cesim::wm::WmMutex;

extern "C" {

HGDIOBJ WINAPI GetStockObject(int i) {
  if (!ValidStockIndex(i)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Lock lk(WmMutex());
  return StockLocked(i)->handle;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  Lock lk(WmMutex());
  return static_cast<HBRUSH>(AddObjectLocked(MakeBrush(color & 0xFFFFFF, false)));
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  if (iStyle != PS_SOLID && iStyle != PS_DASH && iStyle != PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Lock lk(WmMutex());
  auto p = MakePen(color & 0xFFFFFF, iStyle == PS_NULL);
  p->dashed = iStyle == PS_DASH;
  return static_cast<HPEN>(AddObjectLocked(std::move(p)));
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  Lock lk(WmMutex());
  Object *o = FindObjectLocked(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->kind) {
    case Kind::Dc:
      return static_cast<Dc *>(o)->type == Dc::Type::Memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Bitmap:
      return OBJ_BITMAP;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::Pen:
      return OBJ_PEN;
    case Kind::Font:
      return OBJ_FONT;
    case Kind::Region:
      return OBJ_REGION;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
  }
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  Lock lk(WmMutex());
  Object *o = FindObjectLocked(ho);
  if (!o || o->kind == Kind::Dc || o->kind == Kind::Icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->stock) return TRUE;
  if (o->selected > 0) return FALSE;
  FreeObjectLocked(ho);
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  Object *o = FindObjectLocked(h);
  if (!dc || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Object *old = nullptr;
  switch (o->kind) {
    case Kind::Bitmap: {
      if (dc->type != Dc::Type::Memory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      Bitmap *b = static_cast<Bitmap *>(o);
      if (b == dc->bitmap) return h;
      if (b->selected > 0 && !b->stock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      old = dc->bitmap;
      dc->bitmap = b;
      ++dc->clipVersion;
      break;
    }
    case Kind::Brush:
      old = dc->brush;
      dc->brush = static_cast<Brush *>(o);
      break;
    case Kind::Pen:
      old = dc->pen;
      dc->pen = static_cast<Pen *>(o);
      break;
    case Kind::Font:
      old = dc->font;
      dc->font = static_cast<Font *>(o);
      break;
    case Kind::Region:
      lk.unlock();
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(h))));
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
  --old->selected;
  ++o->selected;
  return old->handle;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  switch (type) {
    case OBJ_BRUSH:
      return dc->brush->handle;
    case OBJ_PEN:
      return dc->pen->handle;
    case OBJ_FONT:
      return dc->font->handle;
    case OBJ_BITMAP:
      return dc->bitmap ? dc->bitmap->handle : nullptr;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// ---- bitmaps -----------------------------------------------------------------------------

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits) {
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 16 && nBitCount != 24 && nBitCount != 32)) {
    SetLastError(nPlanes != 1 ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  Lock lk(WmMutex());
  HBITMAP h = NewBitmapLocked(nWidth, nHeight, static_cast<int>(nBitCount));
  if (!h || !lpBits) return h;
  Bitmap *b = FindLocked<Bitmap>(h, Kind::Bitmap);
  const uint8_t *src = static_cast<const uint8_t *>(lpBits);
  size_t rowBytes = ((static_cast<size_t>(nWidth) * nBitCount + 15) / 16) * 2;
  for (int y = 0; y < nHeight; ++y, src += rowBytes) {
    if (nBitCount == 1) {
      uint8_t *dst = b->surface.Row(y);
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
  if (cx == 0 || cy == 0) return NewBitmapLocked(1, 1, 1);
  int bpp = 32;
  if (dc->type == Dc::Type::Memory && dc->bitmap) bpp = dc->bitmap->surface.bpp;
  return NewBitmapLocked(cx, cy, bpp);
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, VOID **ppvBits, HANDLE hSection,
                                DWORD offset) {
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
  size_t rowBytes = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  b->dibStore.assign(rowBytes * static_cast<size_t>(h), 0);
  b->dib = true;
  b->dibBits = b->dibStore.data();
  Surface &s = b->surface;
  s.width = w;
  s.height = h;
  s.bpp = bpp;
  s.rgb555 = rgb555;
  if (bh.biHeight > 0) {  // bottom-up: the first row in memory is the bottom one
    s.bits = b->dibStore.data() + rowBytes * static_cast<size_t>(h - 1);
    s.stride = -static_cast<ptrdiff_t>(rowBytes);
  } else {
    s.bits = b->dibStore.data();
    s.stride = static_cast<ptrdiff_t>(rowBytes);
  }
  void *bits = b->dibBits;
  HBITMAP hb = static_cast<HBITMAP>(AddObjectLocked(std::move(b)));
  if (ppvBits) *ppvBits = bits;
  return hb;
}

int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  Lock lk(WmMutex());
  Object *o = FindObjectLocked(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (o->kind == Kind::Font) return FontObjectLocked(static_cast<Font *>(o), c, pv);
  if (o->kind != Kind::Bitmap) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  if (!pv) return sizeof(BITMAP);
  if (c < static_cast<int>(sizeof(BITMAP))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const Bitmap *b = static_cast<Bitmap *>(o);
  BITMAP bm = {};
  bm.bmType = 0;
  bm.bmWidth = b->surface.width;
  bm.bmHeight = b->surface.height;
  int bpp = b->surface.bpp;
  bm.bmWidthBytes = static_cast<LONG>(b->dib ? ((static_cast<size_t>(bm.bmWidth) * bpp + 31) / 32) * 4
                                             : ((static_cast<size_t>(bm.bmWidth) * bpp + 15) / 16) * 2);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(bpp);
  bm.bmBits = b->dib ? b->dibBits : nullptr;
  memcpy(pv, &bm, sizeof bm);
  return sizeof(BITMAP);
}

// ---- regions ---------------------------------------------------------------------------------

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  Lock lk(WmMutex());
  auto r = std::make_unique<Region>();
  RECT rc = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  if (!RectEmpty(rc)) r->rects.push_back(rc);
  return static_cast<HRGN>(AddObjectLocked(std::move(r)));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT *lprect) {
  if (!lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  r->rects.clear();
  RECT rc = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!RectEmpty(rc)) r->rects.push_back(rc);
  return TRUE;
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  Lock lk(WmMutex());
  Region *d = FindLocked<Region>(hrgnDst, Kind::Region);
  Region *a = FindLocked<Region>(hrgnSrc1, Kind::Region);
  Region *b = iMode == RGN_COPY ? a : FindLocked<Region>(hrgnSrc2, Kind::Region);
  if (!d || !a || !b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  Rects out;
  switch (iMode) {
    case RGN_AND:
      out = IntersectRegions(a->rects, b->rects);
      break;
    case RGN_OR:
      out = UnionRegions(a->rects, b->rects);
      break;
    case RGN_XOR:
      out = XorRegions(a->rects, b->rects);
      break;
    case RGN_DIFF:
      out = SubtractRegions(a->rects, b->rects);
      break;
    case RGN_COPY:
      out = a->rects;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
  }
  d->rects.swap(out);
  return RegionType(d->rects);
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  OffsetRegion(&r->rects, x, y);
  return RegionType(r->rects);
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  if (!r || !lprc) {
    SetLastError(r ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return ERROR;
  }
  *lprc = BoundingBox(r->rects);
  return RegionType(r->rects);
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  return r && RegionContains(r->rects, x, y) ? TRUE : FALSE;
}

BOOL WINAPI RectInRegion(HRGN hrgn, const RECT *lprect) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  if (!r || !lprect) return FALSE;
  Rects one{*lprect};
  return IntersectRegions(r->rects, one).empty() ? FALSE : TRUE;
}

BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2) {
  Lock lk(WmMutex());
  Region *a = FindLocked<Region>(hrgn1, Kind::Region);
  Region *b = FindLocked<Region>(hrgn2, Kind::Region);
  if (!a || !b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  return SameArea(a->rects, b->rects) ? TRUE : FALSE;
}

}  // extern "C"
