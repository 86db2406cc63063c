// The device's display: the profile (size, densities, orientation) or a test
// display, and the screen's pixels with what shows where no window is.
#include "wm/wm.h"

#include "cesim/screen.h"
#include "gdi/gdi.h"
#include "gdi/region.h"
#include "gdi/surface.h"

namespace cesim::wm {

namespace {

// What the screen shows where no window is.
constexpr uint32_t kDesktopPixel = 0x000000;

struct ScreenState {
  host::DisplayProfile profile = host::DisplayProfile::Qvga;
  host::Orientation orientation = host::Orientation::Portrait;
  bool testDisplay = false;  // SetTestDisplay chose `test` instead of a profile
  Display test;
  gdi::Surface surface;
  std::function<void()> observer;
};

// Made at first use and never deleted, so code that runs late in process exit can still reach it.
ScreenState &Scr() {
  static ScreenState *s = new ScreenState;
  return *s;
}

Display DisplayFor(host::DisplayProfile p, host::Orientation o) {
  Display d;
  switch (p) {
    case host::DisplayProfile::Qvga:
      d = Display{240, 320, 96, 96};
      break;
    case host::DisplayProfile::Vga:
      d = Display{480, 640, 192, 192};
      break;
    case host::DisplayProfile::Wvga:
      d = Display{480, 800, 192, 192};
      break;
  }
  if (o == host::Orientation::Landscape) std::swap(d.width, d.height);
  return d;
}

void EnsureSurfaceLocked() {
  Display d = CurrentDisplayLocked();
  gdi::Surface &s = Scr().surface;
  if (s.width == d.width && s.height == d.height && s.bits) return;
  s.Allocate(d.width, d.height, 32);  // zeroed
  if constexpr (kDesktopPixel != 0) s.FillRect(RECT{0, 0, d.width, d.height}, kDesktopPixel);
}

}  // namespace

Display CurrentDisplayLocked() {
  return Scr().testDisplay ? Scr().test : DisplayFor(Scr().profile, Scr().orientation);
}

// The caller must hold WmMutex for as long as it uses the reference. The observer runs under that
// lock, so it must not call anything that takes it, such as ScreenPixel. It is told before the
// caller reads or draws, so it cannot yet see what the caller is about to draw.
gdi::Surface &ScreenSurfaceLocked() {
  EnsureSurfaceLocked();
  if (Scr().observer) Scr().observer();
  return Scr().surface;
}

void ClearDesktopAreaLocked(const RECT &screenRect) {
  gdi::Surface &s = ScreenSurfaceLocked();
  gdi::Rects area{gdi::Intersect(screenRect, RECT{0, 0, s.width, s.height})};
  if (gdi::RectEmpty(area.front())) return;
  for (Window *w : TopLevelLocked()) {
    // Hidden windows and those being destroyed do not count as cover. With one visible window from
    // y = 26 down on a 240 x 320 screen, only the top 240 x 26 strip is filled.
    if ((w->style & WS_VISIBLE) && !w->destroying) gdi::SubtractRect(&area, ScreenRectLocked(w));
  }
  for (const RECT &r : area) s.FillRect(r, kDesktopPixel);
}

void ResetScreenLocked() {
  // The surface is made when it is first drawn on or read
  // (ScreenSurfaceLocked), so a device that never shows a window never pays
  // for it; one left from an earlier boot shows the desktop again.
  if (!Scr().surface.bits) return;
  Display d = CurrentDisplayLocked();
  EnsureSurfaceLocked();
  Scr().surface.FillRect(RECT{0, 0, d.width, d.height}, kDesktopPixel);
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

namespace cesim::host {

namespace {

void DisplayChangedLocked() {
  EnsureSurfaceLocked();
  BumpLayoutLocked();
  Display d = CurrentDisplayLocked();
  InvalidateScreenAreaLocked(RECT{0, 0, d.width, d.height});
}

}  // namespace

void SetDisplay(DisplayProfile profile, Orientation orientation) {
  Lock lk(WmMutex());
  if (!Scr().testDisplay && Scr().profile == profile && Scr().orientation == orientation) return;
  Scr().testDisplay = false;
  Scr().profile = profile;
  Scr().orientation = orientation;
  DisplayChangedLocked();
}

bool SetTestDisplay(int width, int height, int dpiX, int dpiY) {
  if (width < 1 || height < 1 || width > 4096 || height > 4096 || dpiX < 1 || dpiY < 1 || dpiX > 1000 ||
      dpiY > 1000)
    return false;
  Lock lk(WmMutex());
  Scr().testDisplay = true;
  Scr().test = Display{width, height, dpiX, dpiY};
  DisplayChangedLocked();
  return true;
}

DisplayInfo GetDisplay() {
  Lock lk(WmMutex());
  Display d = CurrentDisplayLocked();
  return DisplayInfo{d.width, d.height, d.dpi, d.dpiY};
}

uint32_t ScreenPixel(int x, int y) {
  Lock lk(WmMutex());
  return ScreenSurfaceLocked().Pixel(x, y);
}

std::vector<uint32_t> ScreenPixels() {
  Lock lk(WmMutex());
  gdi::Surface &s = ScreenSurfaceLocked();
  std::vector<uint32_t> out(static_cast<size_t>(s.width) * s.height);
  // Rows are packed top first without padding: at width 240, pixel (3, 2) lands at index 2 * 240 +
  // 3 = 483.
  for (int y = 0; y < s.height; ++y) s.ReadRow(0, y, s.width, out.data() + static_cast<size_t>(y) * s.width);
  return out;
}

void SetScreenObserver(std::function<void()> observer) {
  Lock lk(WmMutex());
  // An empty function turns the notification off.
  Scr().observer = std::move(observer);
}

}  // namespace cesim::host
