// The device profile, the screen surface, system metrics, synthetic input
// and the window manager's part of boot, shutdown and process end.
#include "wm/wm.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

void OnBoot() {
  Lock lk(WmMutex());
  // The surface is made when it is first drawn on or read
  // (ScreenSurfaceLocked), so a device that never shows a window never pays
  // for it; one left from an earlier boot shows the desktop again.
  if (!Scr().surface.bits) return;
  Display d = CurrentDisplayLocked();
  EnsureSurfaceLocked();
  Scr().surface.FillRect(RECT{0, 0, d.width, d.height}, kDesktopPixel);
}

void OnShutdown() {
  Lock lk(WmMutex());
  FreeWindowsLocked(0, true);
  ResetClasses();
  ResetQueuesLocked();
  ResetMenusLocked();
  gdi::ResetObjectsLocked();
}

void OnProcessEnd(DWORD processId) {
  Lock lk(WmMutex());
  FreeWindowsLocked(processId, false);
  RemoveProcessClassesLocked(processId);
}

struct Registration {
  Registration() {
    RegisterDeviceHooks(DeviceHooks{&OnBoot, &OnShutdown});
    RegisterProcessEndHook(&OnProcessEnd);
  }
};
Registration g_registration;

// Sends the messages of a pen event to the window under a screen point.
bool PenEvent(int x, int y, bool down, bool up, bool move = false) {
  Lock lk(WmMutex());
  POINT pt = {x, y};
  // The pen goes to the window under it, or to the window of that thread that
  // captured it.
  Window *w = WindowAtLocked(pt, true);
  if (!w) return false;
  // A captured pen goes to the capture in client coordinates; otherwise the
  // thread hit tests the message when it retrieves it (WM_NCHITTEST).
  Window *c = w->queue && w->queue->capture ? FindWindowLocked(w->queue->capture) : nullptr;
  if (c) {
    POINT o = ClientOriginLocked(c);
    LPARAM lp = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x - o.x)), static_cast<WORD>(static_cast<SHORT>(y - o.y)));
    if (down) PostInputLocked(c, WM_LBUTTONDOWN, MK_LBUTTON, lp);
    if (up) PostInputLocked(c, WM_LBUTTONUP, 0, lp);
    if (move) PostInputLocked(c, WM_MOUSEMOVE, MK_LBUTTON, lp);
    return true;
  }
  if (down) PostPenLocked(w, WM_LBUTTONDOWN, MK_LBUTTON, pt);
  if (up) PostPenLocked(w, WM_LBUTTONUP, 0, pt);
  if (move) PostPenLocked(w, WM_MOUSEMOVE, MK_LBUTTON, pt);
  return true;
}

}  // namespace

Display CurrentDisplayLocked() {
  return Scr().testDisplay ? Scr().test : DisplayFor(Scr().profile, Scr().orientation);
}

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
    if ((w->style & WS_VISIBLE) && !w->destroying) gdi::SubtractRect(&area, ScreenRectLocked(w));
  }
  for (const RECT &r : area) s.FillRect(r, kDesktopPixel);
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
  for (int y = 0; y < s.height; ++y) s.ReadRow(0, y, s.width, out.data() + static_cast<size_t>(y) * s.width);
  return out;
}

bool SavePng(const std::filesystem::path &path, int w, int h, const std::vector<uint32_t> &pixels) {
  if (w <= 0 || h <= 0 || pixels.size() < static_cast<size_t>(w) * h) return false;
  // Written to a fresh name beside the file, then renamed over it: whatever
  // had the name (a link included) is replaced, never written through, and a
  // file that cannot be written completely leaves the old one as it was.
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  FILE *f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(name.data());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    ::unlink(name.data());
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    const uint32_t *src = pixels.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  bool ok = fclose(f) == 0 && ::rename(name.data(), path.c_str()) == 0;
  if (!ok) ::unlink(name.data());
  return ok;
}

bool SaveScreenPng(const std::filesystem::path &path) {
  int w, h;
  {
    Lock lk(WmMutex());
    gdi::Surface &s = ScreenSurfaceLocked();
    w = s.width;
    h = s.height;
  }
  return SavePng(path, w, h, ScreenPixels());
}

void SetScreenObserver(std::function<void()> observer) {
  Lock lk(WmMutex());
  Scr().observer = std::move(observer);
}

bool Tap(int x, int y) { return PenEvent(x, y, true, true); }
bool PenMove(int x, int y) { return PenEvent(x, y, false, false, true); }
bool PenDown(int x, int y) { return PenEvent(x, y, true, false); }
bool PenUp(int x, int y) { return PenEvent(x, y, false, true); }

bool PressKey(UINT virtualKey) {
  HWND fg = GetForegroundWindow();
  Lock lk(WmMutex());
  Window *w = FindWindowLocked(fg);
  if (!w) return false;
  if (w->queue && w->queue->focus) {
    Window *f = FindWindowLocked(w->queue->focus);
    if (f) w = f;
  }
  PostInputLocked(w, WM_KEYDOWN, virtualKey, 1);
  PostInputLocked(w, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
  return true;
}

}  // namespace cesim::host

namespace cesim::wm {

int MetricScaleLocked() { return CurrentDisplayLocked().dpi >= 192 ? 2 : 1; }

int SystemMetricLocked(int nIndex) {
  Display d = CurrentDisplayLocked();
  int scale = MetricScaleLocked();
  switch (nIndex) {
    case SM_CXSCREEN:
      return d.width;
    case SM_CYSCREEN:
      return d.height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
      return 13 * scale;
    case SM_CYCAPTION:
      return 26 * scale;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 2 * scale;
    case SM_CXICON:
    case SM_CYICON:
      return 32 * scale;
    case SM_CYMENU:
      return 26 * scale;
    case SM_CXFULLSCREEN:
      return d.width;
    case SM_CYFULLSCREEN:
      return d.height - 26 * scale;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16 * scale;
    default:
      return 0;
  }
}

}  // namespace cesim::wm

extern "C" int WINAPI GetSystemMetrics(int nIndex) {
  Lock lk(WmMutex());
  return SystemMetricLocked(nIndex);
}
