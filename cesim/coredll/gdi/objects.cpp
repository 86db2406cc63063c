// GDI objects: the handle table, stock objects, brushes and pens, the kinds
// and contents of objects, selection into a device context and deletion.
// Bitmaps are made in bitmaps.cpp, regions in regions.cpp.
#include "gdi/gdi.h"

#include "cesim/screen.h"

#include <type_traits>
#include <unordered_map>

namespace cesim::gdi {

using wm::Lock;
using wm::WmMutex;

namespace {

// `objects` owns every object by handle. `stock` only points into it, indexed by stock number,
// with null for numbers this GDI does not offer; the pointers hold because the clean-up code and
// DeleteObject pass over stock objects.
struct Table {
  std::unordered_map<uintptr_t, std::unique_ptr<Object>> objects;
  std::vector<Object *> stock;
};

Table &T() {
  // Never destroyed, so GDI calls made while the host process is exiting still find it.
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
  // A filled list means the work is done. NewDcLocked and StockLocked call this first, so the
  // stock objects appear on first use.
  if (!T().stock.empty()) return;
  T().stock.assign(SYSTEM_FONT + 1, nullptr);
  auto add = [](int index, std::unique_ptr<Object> o) {
    o->stock = true;
    // The pointer is taken before the move, which empties `o`.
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

// The numbers between NULL_PEN and SYSTEM_FONT have empty slots in the stock list, so
// GetStockObject must refuse them before it follows the pointer.
bool ValidStockIndex(int i) {
  return i >= WHITE_BRUSH && i <= SYSTEM_FONT && !(i > NULL_PEN && i < SYSTEM_FONT);
}

}  // namespace

// Takes ownership and records the calling process, which decides what FreeProcessObjectsLocked
// later frees. The counter moves before use, so the first handle is 0x01000004.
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

// Checks neither the stock flag nor the selection count; that is the caller's part. A device
// context goes through FreeDcLocked instead, so that its selections are released.
void FreeObjectLocked(HGDIOBJ h) { T().objects.erase(reinterpret_cast<uintptr_t>(h)); }

Object *StockLocked(int index) {
  MakeStockLocked();
  return T().stock[index];
}

void ResetObjectsLocked() {
  Bitmap *def = DefaultBitmapLocked();
  for (auto it = T().objects.begin(); it != T().objects.end();) {
    if (it->second->stock) {
      // The device contexts are erased here without FreeDcLocked, so the counts they held on stock
      // objects are cleared by hand.
      it->second->selected = 0;
      ++it;
    } else {
      it = T().objects.erase(it);
    }
  }
  (void)def;
}

void FreeProcessObjectsLocked(DWORD processId) {
  // Done before the loops, because adding stock objects while walking the map could invalidate the
  // iterator.
  MakeStockLocked();
  auto owned = [processId](const Object *o) { return !o->stock && o->process == processId; };
  // Its device contexts first: they let go of what is selected into them.
  std::vector<Dc *> dcs;
  for (const auto &kv : T().objects)
    if (kv.second->kind == Kind::Dc && owned(kv.second.get())) dcs.push_back(static_cast<Dc *>(kv.second.get()));
  for (Dc *dc : dcs) FreeDcLocked(dc);
  // Another process's device context may hold one of its objects.
  for (const auto &kv : T().objects) {
    if (kv.second->kind != Kind::Dc) continue;
    Dc *dc = static_cast<Dc *>(kv.second.get());
    // Moves one selection to the default object with both counts kept right. The old object is
    // still alive here, since owned objects are erased only in the last loop.
    auto put = [](auto *&slot, Object *by) {
      --slot->selected;
      slot = static_cast<std::remove_reference_t<decltype(slot)>>(by);
      ++by->selected;
    };
    if (dc->bitmap && owned(dc->bitmap)) {
      // Adds nothing to the map during this walk: a context with a bitmap is a memory one, and
      // NewDcLocked made the default bitmap for it. The new clipVersion marks the cached clip as
      // out of date, since the surface has changed.
      put(dc->bitmap, DefaultBitmapLocked());
      ++dc->clipVersion;
    }
    if (owned(dc->brush)) put(dc->brush, T().stock[WHITE_BRUSH]);
    if (owned(dc->pen)) put(dc->pen, T().stock[BLACK_PEN]);
    if (owned(dc->font)) put(dc->font, T().stock[SYSTEM_FONT]);
  }
  // By now no remaining device context points to an owned object, so the order of erasing does not
  // matter.
  for (auto it = T().objects.begin(); it != T().objects.end();) {
    if (owned(it->second.get()))
      it = T().objects.erase(it);
    else
      ++it;
  }
}

// A new context always has a brush, pen and font, so other code uses them without a null check.
// Only a memory context has a bitmap. Each selection is counted, and FreeDcLocked takes the same
// counts back.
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

// The counts must drop before the context goes, or DeleteObject would go on refusing its brush,
// pen, font and bitmap. `dc` is dangling afterwards.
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
    // The same ownership rule as in FreeProcessObjectsLocked, so a process's counts are zero once
    // that has run and it makes nothing more.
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
    // Icons have a handle here but no object type, so they are reported as an invalid handle.
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
  }
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  Lock lk(WmMutex());
  Object *o = FindObjectLocked(ho);
  // Device contexts and icons are not deleted by this call; icons have DestroyIcon.
  if (!o || o->kind == Kind::Dc || o->kind == Kind::Icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Deleting a stock object reports success and leaves it in place. Deleting a selected object
  // fails without setting an error, as a device context still points to it.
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
      // Selecting the current bitmap again must return early, because its own count would make the
      // next test refuse it.
      if (b == dc->bitmap) return h;
      // A bitmap can be in one device context at a time. The default bitmap is exempt, as many
      // contexts share it.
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
      // SelectClipRgn takes the mutex itself, so it is released first. The result is that call's
      // integer code cast to a handle, not a previous object.
      lk.unlock();
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(h))));
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
  // Lowering before raising also works when `old` and `o` are the same brush, pen or font: the
  // count ends where it began.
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
      // Null for screen and window contexts, without an error being set.
      return dc->bitmap ? dc->bitmap->handle : nullptr;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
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
  // A null buffer asks for the size needed.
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
  // DIB rows are padded to 4 bytes and other bitmaps' rows to 2. Three pixels at 24 bits are 72
  // bits, which gives 12 bytes for a DIB and 10 otherwise.
  bm.bmWidthBytes = static_cast<LONG>(b->dib ? ((static_cast<size_t>(bm.bmWidth) * bpp + 31) / 32) * 4
                                             : ((static_cast<size_t>(bm.bmWidth) * bpp + 15) / 16) * 2);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(bpp);
  bm.bmBits = b->dib ? b->dibBits : nullptr;
  memcpy(pv, &bm, sizeof bm);
  return sizeof(BITMAP);
}

}  // extern "C"

