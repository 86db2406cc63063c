// Internal objects of the GDI.  Guarded by the window manager's mutex
// (cesim::wm::WmMutex), which every GDI call takes: device contexts of
// windows depend on window positions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gdi/font.h"
#include "gdi/region.h"
#include "gdi/surface.h"
#include "wm/wm.h"

namespace cesim::gdi {

enum class Kind { Dc, Bitmap, Brush, Pen, Font, Region, Icon };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  HGDIOBJ handle = nullptr;
  bool stock = false;
  int selected = 0;  // device contexts it is selected into
  DWORD process = 0; // the process that made it (0: the kernel, before any process)
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  Surface surface;
  bool dib = false;
  void *dibBits = nullptr;  // what CreateDIBSection handed out (lowest address)
  std::vector<uint8_t> dibStore;
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  COLORREF color = 0;
  bool hollow = false;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  COLORREF color = 0;
  bool null = false;
  bool dashed = false;
};

struct Font : Object {
  Font() : Object(Kind::Font), lf(SystemLogFont()) {}
  LOGFONTW lf;  // as created (lfHeight 0: the system size)
  // The font's face and size as last drawn, and the screen density then.
  mutable void *drawn = nullptr;
  mutable int drawnDpi = 0;
};

struct Region : Object {
  Region() : Object(Kind::Region) {}
  Rects rects;
};

struct Icon : Object {
  Icon() : Object(Kind::Icon) {}
  int width = 0;
  int height = 0;
  std::vector<uint32_t> color;  // 0xAARRGGBB when hasAlpha, else 0x00RRGGBB
  std::vector<uint8_t> mask;    // 1: screen shows through (AND mask)
  bool hasAlpha = false;
  bool shared = false;          // a system icon: DestroyIcon leaves it
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  enum class Type { Screen, Window, Memory } type = Type::Memory;
  HWND hwnd = nullptr;      // window device contexts
  bool paint = false;       // made by BeginPaint
  Bitmap *bitmap = nullptr; // memory device contexts
  Brush *brush = nullptr;
  Pen *pen = nullptr;
  Font *font = nullptr;
  COLORREF textColor = 0x000000;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  int stretchMode = BLACKONWHITE;
  POINT pos{};
  bool hasClip = false;
  Rects clip;               // logical (client) coordinates
  // The clip in surface coordinates, recomputed when windows or the clip change.
  uint64_t cachedLayout = 0;
  uint64_t cachedClipVersion = ~0ull;
  uint64_t clipVersion = 0;
  Rects effective;
};

// ---- handles (WmMutex held) ---------------------------------------------------------------
HGDIOBJ AddObjectLocked(std::unique_ptr<Object> obj);
Object *FindObjectLocked(HGDIOBJ h);
template <class T>
T *FindLocked(HGDIOBJ h, Kind k) {
  Object *o = FindObjectLocked(h);
  return o && o->kind == k ? static_cast<T *>(o) : nullptr;
}
inline Dc *FindDcLocked(HDC h) { return FindLocked<Dc>(h, Kind::Dc); }
void FreeObjectLocked(HGDIOBJ h);
Object *StockLocked(int index);
// Frees every object that is not a stock object (device shutdown).
void ResetObjectsLocked();
// Frees the objects a process made and did not delete, when it ends: its
// device contexts, bitmaps, brushes, pens, fonts, regions and icons.  Stock
// objects and the shared system icons stay.  A device context of another
// process that has one of them selected gets the default object back.
void FreeProcessObjectsLocked(DWORD processId);

// ---- device contexts ---------------------------------------------------------------------
HDC NewDcLocked(Dc::Type type, HWND hwnd);
void FreeDcLocked(Dc *dc);
// Where a device context draws: its surface, the surface position of its
// logical (0, 0), and the clip in surface coordinates.  Null surface when it
// draws nowhere (a window that is gone).
struct Target {
  Surface *surface = nullptr;
  POINT origin{};
  const Rects *clip = nullptr;
};
Target TargetLocked(Dc *dc);
// The visible part of a window's client area, in screen coordinates; with
// `within`, only the part inside that screen rectangle (cheaper to work out);
// `whole`: of the whole window, its non-client scroll bar included.
// With `ownSurface`, the top-level windows in front of the window's own
// top-level window do not cut it: what it shows within that window.
Rects VisibleRegionLocked(const wm::Window *w, const RECT *within = nullptr, bool whole = false,
                          bool ownSurface = false);

// ---- drawing (WmMutex held) ---------------------------------------------------------------
void FillLocked(Dc *dc, const RECT &logical, uint32_t pixel);
uint32_t PixelOf(const Dc *dc, COLORREF c);
void DrawIconLocked(Dc *dc, int x, int y, const Icon &icon, UINT flags);

// ---- text (text.cpp, font.cpp) ---------------------------------------------------------------
// Draws a line of text with the device context's font and colours, its cell's
// top left at (x, y); dx: optional advances, one per UTF-16 unit.
void DrawTextRunLocked(Dc *dc, int x, int y, const WCHAR *text, int n, const RECT *clipRect,
                       const INT *dx = nullptr);
// The width of a line of text in the font.
int TextWidthLocked(const Font *font, const WCHAR *text, int n);
// GetObjectW for fonts: a LOGFONTW.
int FontObjectLocked(const Font *font, int c, void *pv);

}  // namespace cesim::gdi
