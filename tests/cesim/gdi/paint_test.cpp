// The screen, window device contexts and painting: clipping to what is
// visible and to the update region, erasing, the device profile, screenshots.
#include <png.h>

#include <cstdio>
#include <fstream>

#include "WmFixture.h"

using namespace wmtest;

namespace {

// Screen pixels as ScreenPixel answers them, 0x00RRGGBB. A COLORREF has red in the low byte
// instead, so RGB(255, 0, 0) is the number 0x0000FF, the same as kBlue here. Compare Px() with
// these constants and GetPixel() with RGB().
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

uint32_t Px(int x, int y) { return cesim::host::ScreenPixel(x, y); }

// Fills the whole screen with one colour through the screen device context.
void PaintScreen(COLORREF c) {
  HDC screen = GetDC(nullptr);
  HBRUSH b = CreateSolidBrush(c);
  // Larger than the biggest profile (800 on a side), so clipping fits the fill to whatever display
  // is set. It goes straight over the windows without invalidating them, which lets a test see
  // afterwards which pixels a window really touched.
  RECT all = {0, 0, 1000, 1000};
  FillRect(screen, &all, b);
  DeleteObject(b);
  ReleaseDC(nullptr, screen);
}

// The rectangle is in the coordinates of dc. Callers often pass one far larger than the window, so
// that the clip region alone decides what changes.
void Fill(HDC dc, RECT r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

struct ProfileCase {
  cesim::host::DisplayProfile profile;
  cesim::host::Orientation orientation;
  int width, height, dpi;
};

TEST_F(WmTest, DeviceProfileSetsMetricsAndCapabilities) {
  using cesim::host::DisplayProfile;
  using cesim::host::Orientation;
  const ProfileCase cases[] = {
      {DisplayProfile::Qvga, Orientation::Portrait, 240, 320, 96},
      {DisplayProfile::Qvga, Orientation::Landscape, 320, 240, 96},
      {DisplayProfile::Vga, Orientation::Portrait, 480, 640, 192},
      {DisplayProfile::Vga, Orientation::Landscape, 640, 480, 192},
      {DisplayProfile::Wvga, Orientation::Portrait, 480, 800, 192},
      {DisplayProfile::Wvga, Orientation::Landscape, 800, 480, 192},
  };
  for (const ProfileCase &c : cases) {
    cesim::host::SetDisplay(c.profile, c.orientation);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
    HDC dc = GetDC(nullptr);
    // The context is taken anew after each SetDisplay, so the capabilities below are those of the
    // profile just set.
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpi);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpi);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.width);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    // One entry per pixel with no row padding: 240 * 320 = 76800 for portrait Qvga.
    EXPECT_EQ(cesim::host::ScreenPixels().size(), static_cast<size_t>(c.width * c.height));
  }
}

// A test display: any size, its own densities across and down; a profile
// chosen afterwards replaces it.
TEST_F(WmTest, TestDisplayHasItsOwnSizeAndDensities) {
  struct Case {
    int width, height, dpiX, dpiY, horzMm, vertMm;
  };
  const Case cases[] = {{480, 480, 192, 192, 63, 63}, {240, 320, 120, 144, 50, 56}, {320, 320, 128, 128, 63, 63}};
  for (const Case &c : cases) {
    ASSERT_TRUE(cesim::host::SetTestDisplay(c.width, c.height, c.dpiX, c.dpiY));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpiX);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpiY);
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), c.horzMm);
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), c.vertMm);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(cesim::host::ScreenPixels().size(), static_cast<size_t>(c.width * c.height));
  }
  EXPECT_FALSE(cesim::host::SetTestDisplay(0, 320, 96, 96));
  EXPECT_FALSE(cesim::host::SetTestDisplay(240, 320, 96, 0));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
  // Back to the profile it had before: QVGA again.
  cesim::host::SetDisplay(cesim::host::DisplayProfile::Qvga);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(cesim::host::GetDisplay().dpiY, 96);
}

// GDI objects count for the process that made them until they are deleted;
// stock objects and the shared system icons never count.
TEST_F(WmTest, GdiObjectsCountPerProcess) {
  const DWORD mine = cesim::host::CurrentProcessId();
  const cesim::host::GdiObjectCounts before = cesim::host::CountGdiObjects(mine);
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  HBRUSH brush = CreateSolidBrush(kRed);
  HDC memory = CreateCompatibleDC(nullptr);
  GetStockObject(BLACK_BRUSH);
  LoadIconW(nullptr, IDI_APPLICATION);
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  ASSERT_TRUE(cesim::host::ActAs(other));
  HBITMAP theirs = CreateBitmap(2, 2, 1, 32, nullptr);
  ASSERT_TRUE(cesim::host::ActAs(mine));
  cesim::host::GdiObjectCounts c = cesim::host::CountGdiObjects(mine);
  EXPECT_EQ(c.bitmaps, before.bitmaps + 1);
  EXPECT_EQ(c.brushes, before.brushes + 1);
  EXPECT_EQ(c.dcs, before.dcs + 1);
  EXPECT_EQ(c.icons, before.icons);
  EXPECT_EQ(c.Total(), before.Total() + 3);
  EXPECT_EQ(cesim::host::CountGdiObjects(other).bitmaps, 1);
  DeleteObject(bitmap);
  DeleteObject(brush);
  DeleteDC(memory);
  DeleteObject(theirs);
  EXPECT_EQ(cesim::host::CountGdiObjects(mine).Total(), before.Total());
  EXPECT_EQ(cesim::host::CountGdiObjects(other).Total(), 0);
}

// A process's GDI objects go when it ends, deleted or not; another process's
// stay, and a device context that had one of them selected gets the default
// object back.
TEST_F(WmTest, EndedProcessLeavesNoGdiObjects) {
  const DWORD mine = cesim::host::CurrentProcessId();
  const cesim::host::GdiObjectCounts before = cesim::host::CountGdiObjects(mine);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ defaultBitmap = GetCurrentObject(memory, OBJ_BITMAP);
  HBITMAP kept = CreateBitmap(3, 3, 1, 32, nullptr);
  DWORD leaky = cesim::host::CreateProcess(u"\\windows\\leaky.exe");
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  ASSERT_TRUE(cesim::host::ActAs(other));
  HBRUSH otherBrush = CreateSolidBrush(kRed);
  ASSERT_TRUE(cesim::host::ActAs(leaky));
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  HBRUSH brush = CreateSolidBrush(kBlue);
  LOGFONTW lf = {};
  lf.lfHeight = 12;
  HFONT font = CreateFontIndirectW(&lf);
  HRGN region = CreateRectRgn(0, 0, 5, 5);
  HDC theirDc = CreateCompatibleDC(nullptr);
  SelectObject(theirDc, CreatePen(PS_SOLID, 1, kRed));
  SelectObject(theirDc, kept);  // selected into their device context: mine stays
  ASSERT_TRUE(cesim::host::ActAs(mine));
  ASSERT_NE(SelectObject(memory, bitmap), nullptr);
  ASSERT_NE(SelectObject(memory, brush), nullptr);
  ASSERT_NE(SelectObject(memory, font), nullptr);
  EXPECT_EQ(cesim::host::CountGdiObjects(leaky).Total(), 6);  // the pen too
  cesim::host::EndProcess(leaky);
  EXPECT_EQ(cesim::host::CountGdiObjects(leaky).Total(), 0);
  for (HGDIOBJ h : {static_cast<HGDIOBJ>(bitmap), static_cast<HGDIOBJ>(brush), static_cast<HGDIOBJ>(font),
                    static_cast<HGDIOBJ>(region), static_cast<HGDIOBJ>(theirDc)}) {
    SetLastError(0);
    EXPECT_EQ(GetObjectType(h), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  BITMAP bm;
  SetLastError(0);
  EXPECT_EQ(GetObjectW(bitmap, sizeof bm, &bm), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetCurrentObject(memory, OBJ_BITMAP), defaultBitmap);
  EXPECT_EQ(GetCurrentObject(memory, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(memory, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  // Mine and the other process's survive, and mine is free to delete again.
  EXPECT_EQ(GetObjectW(kept, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(GetObjectType(otherBrush), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_EQ(cesim::host::CountGdiObjects(other).brushes, 1);
  EXPECT_TRUE(DeleteObject(kept));
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_EQ(cesim::host::CountGdiObjects(mine).Total(), before.Total());
  cesim::host::EndProcess(other);
  EXPECT_EQ(GetObjectType(otherBrush), 0u);
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
}

TEST_F(WmTest, WindowDrawingStaysInsideItsVisibleClientArea) {
  // Right and bottom edges are exclusive: the frame covers x 10 to 109, which is why 109 is
  // expected red and 110 blue.
  HWND frame = Top(WS_VISIBLE, nullptr, RECT{10, 10, 110, 110});
  // Child coordinates count from the frame's client origin, so this child lies at (30, 30) to (50,
  // 50) on the screen.
  HWND child = Child(frame, 1, RECT{20, 20, 40, 40});
  HWND front = Top(WS_VISIBLE, nullptr, RECT{80, 80, 150, 150});  // covers the frame's corner
  Pump();
  PaintScreen(RGB(0, 0, 255));
  HDC dc = GetDC(frame);
  // Reaches past the frame on all four sides; whatever stays blue was protected by the clip and
  // not by the size of the fill.
  Fill(dc, RECT{-50, -50, 500, 500}, RGB(255, 0, 0));
  ReleaseDC(frame, dc);
  EXPECT_EQ(Px(10, 10), kRed);
  EXPECT_EQ(Px(109, 50), kRed);
  EXPECT_EQ(Px(9, 10), kBlue);     // left of the frame
  EXPECT_EQ(Px(110, 50), kBlue);   // right of it
  EXPECT_EQ(Px(35, 35), kBlue);    // the child is cut out
  EXPECT_EQ(Px(90, 90), kBlue);    // the window in front is cut out
  // The last column before the window in front, which begins at x = 80.
  EXPECT_EQ(Px(79, 90), kRed);
  // The child draws in its own coordinates.
  dc = GetDC(child);
  SetPixel(dc, 0, 0, RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 25, 25), CLR_INVALID);  // outside the child
  ReleaseDC(child, dc);
  EXPECT_EQ(Px(30, 30), kGreen);
  (void)front;
}

TEST_F(WmTest, HiddenWindowDrawsNothing) {
  HWND h = Top(0, nullptr, RECT{0, 0, 50, 50});
  PaintScreen(RGB(0, 0, 255));
  HDC dc = GetDC(h);
  Fill(dc, RECT{0, 0, 50, 50}, RGB(255, 0, 0));
  RECT box;
  // GetDC still gives a usable context for a hidden window. Its clip is empty, which is NULLREGION
  // and not ERROR.
  EXPECT_EQ(GetClipBox(dc, &box), NULLREGION);
  ReleaseDC(h, dc);
  EXPECT_EQ(Px(10, 10), kBlue);
}

// A procedure that paints its update region green, recording what BeginPaint said.
PAINTSTRUCT g_lastPaint;
// Logs WM_PAINT before BeginPaint, so an erase sent from inside BeginPaint comes after it in the
// log. The fill is bigger than any window used here, leaving the update region as its limit.
// Messages other than WM_PAINT go on to RecordingProc.
LRESULT CALLBACK GreenPainter(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    Log().push_back(Received{h, m, w, l});
    HDC dc = BeginPaint(h, &g_lastPaint);
    Fill(dc, RECT{0, 0, 1000, 1000}, RGB(0, 255, 0));
    EndPaint(h, &g_lastPaint);
    return 0;
  }
  return RecordingProc(h, m, w, l);
}

TEST_F(WmTest, BeginPaintClipsToTheUpdateRegionAndValidates) {
  HWND h = Top(WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
  SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(GreenPainter));
  // Gets the first paint of the new window out of the way. Left pending, it would make the whole
  // client area part of the update region and turn (30, 30) green.
  Pump();
  PaintScreen(RGB(0, 0, 255));
  // The two rectangles do not touch. Their bounding box is (10, 10) to (60, 70), which rcPaint
  // must report, while the clip keeps the two separate areas.
  RECT a = {10, 10, 20, 20}, b = {50, 50, 60, 70};
  InvalidateRect(h, &a, FALSE);
  InvalidateRect(h, &b, FALSE);
  Log().clear();
  // Both invalidations are merged into a single WM_PAINT.
  EXPECT_EQ(Pump(), 1);
  ASSERT_EQ(Only({WM_PAINT}).size(), 1u);
  EXPECT_EQ(Only({WM_ERASEBKGND}).size(), 0u);  // no erase was asked for
  EXPECT_EQ(g_lastPaint.rcPaint.left, 10);
  EXPECT_EQ(g_lastPaint.rcPaint.bottom, 70);
  EXPECT_EQ(Px(15, 15), kGreen);
  EXPECT_EQ(Px(55, 65), kGreen);
  EXPECT_EQ(Px(30, 30), kBlue);  // inside the bounding box, outside the region
  RECT upd;
  // BeginPaint has emptied the update region. If it did not, WM_PAINT would be produced again on
  // the next pump.
  EXPECT_FALSE(GetUpdateRect(h, &upd, FALSE));
  EXPECT_EQ(Pump(), 0);
}

TEST_F(WmTest, EraseUsesTheClassBrush) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = instance_;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = u"WhiteBack";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // Shown: erased at once, outside BeginPaint; the paint then has nothing to erase.
  PaintScreen(RGB(0, 0, 255));
  HWND h = CreateWindowExW(0, u"WhiteBack", nullptr, WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr, instance_, nullptr);
  Pump();
  Order expected = {{h, WM_ERASEBKGND}, {h, WM_PAINT}};
  EXPECT_EQ(OrderOf(Only({WM_PAINT, WM_ERASEBKGND})), expected);
  EXPECT_EQ(Px(0, 0), kWhite);
  EXPECT_EQ(Px(40, 40), kBlue);
  // Invalidated with erasing: erased inside BeginPaint.
  PaintScreen(RGB(0, 0, 255));
  InvalidateRect(h, nullptr, TRUE);
  Log().clear();
  Pump();
  expected = {{h, WM_PAINT}, {h, WM_ERASEBKGND}};
  EXPECT_EQ(OrderOf(Only({WM_PAINT, WM_ERASEBKGND})), expected);
  EXPECT_EQ(Px(0, 0), kWhite);
  EXPECT_EQ(Px(39, 39), kWhite);
  EXPECT_EQ(Px(40, 40), kBlue);
}

// Paints like the module's list-view hook: begins painting, then widens the
// clip to the whole client area before drawing a badge.
LRESULT CALLBACK WideningPainter(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c;
    GetClientRect(h, &c);
    // Clip regions are in device coordinates, which start at the client origin for this context,
    // so the client rectangle can be used as it is.
    HRGN all = CreateRectRgn(c.left, c.top, c.right, c.bottom);
    // The chosen region is still cut by what is visible of the window: 100 x 100 less the child's
    // 10 x 10 corner is an L shape, hence COMPLEXREGION.
    EXPECT_EQ(SelectClipRgn(dc, all), COMPLEXREGION);  // the child is cut out
    // SelectClipRgn works on a copy, so the region can go while the clip stays in force.
    DeleteObject(all);
    Fill(dc, RECT{80, 80, 100, 100}, RGB(255, 0, 0));
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST_F(WmTest, SelectingAClipRegionReplacesThePaintClip) {
  HWND h = Top(WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
  HWND overlay = Child(h, 1, RECT{90, 90, 100, 100});
  SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(WideningPainter));
  Pump();
  PaintScreen(RGB(0, 0, 255));
  RECT small = {0, 0, 10, 10};
  // Drops whatever is still invalid, so that the 10 x 10 corner is the whole update region and the
  // badge at (80, 80) lies well outside it.
  ValidateRect(h, nullptr);
  InvalidateRect(h, &small, FALSE);
  Pump();
  EXPECT_EQ(Px(85, 85), kRed);   // outside the update region, inside the client area
  EXPECT_EQ(Px(95, 95), kBlue);  // the child window is still cut out
  (void)overlay;
}

TEST_F(WmTest, UpdateWindowPaintsAtOnce) {
  HWND h = Top(WS_VISIBLE, nullptr, RECT{0, 0, 50, 50});
  SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(GreenPainter));
  Pump();
  InvalidateRect(h, nullptr, TRUE);
  Log().clear();
  EXPECT_TRUE(UpdateWindow(h));
  EXPECT_EQ(Only({WM_PAINT}).size(), 1u);
  EXPECT_TRUE(UpdateWindow(h));  // nothing left to paint
  // The log was not cleared in between, so a count still at one means the second call sent no
  // paint.
  EXPECT_EQ(Only({WM_PAINT}).size(), 1u);
}

TEST_F(WmTest, MovingAWindowRepaintsWhatItUncovers) {
  HWND back = Top(WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
  HWND front = Top(WS_VISIBLE, nullptr, RECT{0, 0, 50, 50});
  Pump();
  Log().clear();
  ASSERT_TRUE(SetWindowPos(front, nullptr, 60, 60, 20, 20, SWP_NOZORDER));
  RECT upd;
  ASSERT_TRUE(GetUpdateRect(back, &upd, FALSE));
  EXPECT_EQ(upd.left, 0);
  EXPECT_GE(upd.right, 50);
  // The window moved and made smaller keeps what it showed (as the desktop's
  // SetWindowPos does without SWP_NOCOPYBITS: tests/cesim/wm/windowposprobe.cpp):
  // nothing of it to paint again.
  EXPECT_FALSE(GetUpdateRect(front, &upd, FALSE));
  DestroyWindow(front);
  ASSERT_TRUE(GetUpdateRect(back, &upd, FALSE));
  EXPECT_GE(upd.bottom, 80);
}

TEST_F(WmTest, ScreenshotIsAReadablePng) {
  Top(WS_VISIBLE, nullptr, RECT{0, 0, 240, 320});
  Pump();
  PaintScreen(RGB(10, 20, 30));
  HDC dc = GetDC(nullptr);
  SetPixel(dc, 5, 7, RGB(200, 100, 50));
  ReleaseDC(nullptr, dc);
  std::filesystem::path file = base_ / "shot.png";
  ASSERT_TRUE(cesim::host::SaveScreenPng(file));
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, file.c_str()));
  EXPECT_EQ(img.width, 240u);
  EXPECT_EQ(img.height, 320u);
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
  const uint8_t *p = &rgb[(7 * 240 + 5) * 3];
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[2], 50);
  EXPECT_EQ(rgb[0], 10);
  EXPECT_EQ(rgb[1], 20);
  EXPECT_EQ(rgb[2], 30);
  EXPECT_FALSE(cesim::host::SaveScreenPng(base_ / "no-such-folder" / "x.png"));

  // A link planted at the name is replaced by the picture, never written
  // through; a file there is replaced whole, and nothing else is left beside it.
  std::ofstream(base_ / "target.txt") << "keep";
  std::filesystem::create_symlink(base_ / "target.txt", base_ / "linked.png");
  ASSERT_TRUE(cesim::host::SaveScreenPng(base_ / "linked.png"));
  EXPECT_FALSE(std::filesystem::is_symlink(base_ / "linked.png"));
  EXPECT_EQ(std::filesystem::file_size(base_ / "target.txt"), 4u);
  ASSERT_TRUE(cesim::host::SaveScreenPng(file));
  size_t left = 0;
  for (const auto &e : std::filesystem::directory_iterator(base_))
    left += e.path().filename().string().rfind(".shot.png", 0) == 0 || e.path().filename().string().rfind(".linked.png", 0) == 0;
  EXPECT_EQ(left, 0u);
}

TEST_F(WmTest, RegionsCombineAndClip) {
  // a and b overlap in (5, 5) to (10, 10). CombineRgn writes into an existing region, so d is
  // created empty first and then reused for each mode.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 20, 20), d = CreateRectRgn(0, 0, 0, 0);
  struct {
    int mode;
    int type;
    // A point that must lie in the result and one that must not. For RGN_DIFF, (2, 2) is in a
    // alone and stays, while (6, 6) is also in b and is removed.
    POINT in, out;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {6, 6}, {2, 2}},
      {RGN_OR, COMPLEXREGION, {2, 2}, {15, 2}},
      {RGN_DIFF, COMPLEXREGION, {2, 2}, {6, 6}},
      {RGN_XOR, COMPLEXREGION, {15, 15}, {6, 6}},
      {RGN_COPY, SIMPLEREGION, {2, 2}, {15, 15}},
  };
  for (auto &c : cases) {
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.type) << c.mode;
    EXPECT_TRUE(PtInRegion(d, c.in.x, c.in.y)) << c.mode;
    EXPECT_FALSE(PtInRegion(d, c.out.x, c.out.y)) << c.mode;
  }
  RECT box;
  CombineRgn(d, a, b, RGN_OR);
  EXPECT_EQ(GetRgnBox(d, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 20);
  HRGN far = CreateRectRgn(50, 50, 60, 60);
  EXPECT_EQ(CombineRgn(d, a, far, RGN_AND), NULLREGION);
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateBitmap(30, 30, 1, 32, nullptr);
  // A new memory context has a 1 x 1 bitmap, so the clip boxes below need this larger one.
  SelectObject(mem, bmp);
  EXPECT_EQ(SelectClipRgn(mem, b), SIMPLEREGION);
  EXPECT_EQ(GetClipBox(mem, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 5);
  // A null region removes the clip, and the box grows back to the bitmap's 30 x 30.
  EXPECT_EQ(SelectClipRgn(mem, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipBox(mem, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 30);
  // The bitmap is still selected here, so the context goes first and the bitmap is deleted after
  // it.
  DeleteDC(mem);
  for (HRGN r : {a, b, d, far}) EXPECT_TRUE(DeleteObject(r));
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_FALSE(DeleteObject(bmp));
}

}  // namespace

namespace {

// Records WM_WINDOWPOSCHANGING / CHANGED with their values, and each paint's rcPaint.
struct PosNote {
  HWND hwnd;
  UINT msg;
  // A copy, since the WINDOWPOS behind lParam can be relied on only while the message is being
  // handled.
  WINDOWPOS wp;
};
std::vector<PosNote> g_pos;
std::vector<RECT> g_rcPaint;

LRESULT CALLBACK PosProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_WINDOWPOSCHANGING || m == WM_WINDOWPOSCHANGED)
    g_pos.push_back(PosNote{h, m, *reinterpret_cast<WINDOWPOS *>(l)});
  if (m == WM_PAINT) {
    Log().push_back(Received{h, m, w, l});
    PAINTSTRUCT ps;
    // Nothing is drawn; the BeginPaint and EndPaint pair is there to validate the window and to
    // obtain rcPaint.
    BeginPaint(h, &ps);
    g_rcPaint.push_back(ps.rcPaint);
    EndPaint(h, &ps);
    return 0;
  }
  return RecordingProc(h, m, w, l);
}

}  // namespace

// Fixture for the order and content of messages on moving, showing, painting and destroying.
// Windows from Make() use PosProc, which fills g_pos and g_rcPaint beside the common log; the
// tests clear these just before the step they examine.
class DesktopOrderTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PosProc;
    wc.hInstance = instance_;
    wc.lpszClassName = u"PosRecorder";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The vectors are globals and outlive a test, so notes of an earlier one are dropped here.
    g_pos.clear();
    g_rcPaint.clear();
  }
  // Takes edges and passes on a width and height. For a child the rectangle is relative to the
  // parent's client area.
  HWND Make(DWORD style, HWND parent, RECT r) {
    return CreateWindowExW(0, u"PosRecorder", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                           nullptr, instance_, nullptr);
  }
};

TEST_F(DesktopOrderTest, SetWindowPosAndShowWindowReportAsTheDesktop) {
  HWND top = Make(WS_VISIBLE, nullptr, RECT{0, 0, 200, 200});
  HWND c = Make(WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 60, 60});
  Pump();
  g_pos.clear();
  // The caller's values reach WM_WINDOWPOSCHANGING even when ignored; with
  // nothing to change there is no WM_WINDOWPOSCHANGED.
  ASSERT_TRUE(SetWindowPos(c, nullptr, 7, 8, 9, 10, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER));
  // Exactly where and how large the child already is (10 to 60 on both axes), so this call changes
  // nothing even without the ignore flags.
  ASSERT_TRUE(SetWindowPos(c, nullptr, 10, 10, 50, 50, SWP_NOZORDER));
  ASSERT_EQ(g_pos.size(), 2u);
  EXPECT_EQ(g_pos[0].msg, UINT(WM_WINDOWPOSCHANGING));
  EXPECT_EQ(g_pos[0].wp.x, 7);
  EXPECT_EQ(g_pos[0].wp.cy, 10);
  EXPECT_EQ(g_pos[1].msg, UINT(WM_WINDOWPOSCHANGING));
  // A size change: WM_WINDOWPOSCHANGED has the window's own values.
  g_pos.clear();
  ASSERT_TRUE(SetWindowPos(c, nullptr, 99, 99, 70, 70, SWP_NOMOVE | SWP_NOZORDER));
  ASSERT_EQ(g_pos.size(), 2u);
  EXPECT_EQ(g_pos[1].msg, UINT(WM_WINDOWPOSCHANGED));
  // SWP_NOMOVE made the call ignore 99, and the message carries the real position 10. The flags
  // likewise tell a size change without a move.
  EXPECT_EQ(g_pos[1].wp.x, 10);
  EXPECT_EQ(g_pos[1].wp.cx, 70);
  EXPECT_EQ(g_pos[1].wp.flags & (SWP_NOMOVE | SWP_NOSIZE), UINT(SWP_NOMOVE));
  // Hiding and showing go through SetWindowPos.
  struct Case {
    int cmd;
    UINT flag;
  };
  for (Case k : {Case{SW_HIDE, SWP_HIDEWINDOW}, Case{SW_SHOW, SWP_SHOWWINDOW}}) {
    g_pos.clear();
    ShowWindow(c, k.cmd);
    ASSERT_EQ(g_pos.size(), 2u);
    EXPECT_EQ(g_pos[0].msg, UINT(WM_WINDOWPOSCHANGING));
    EXPECT_EQ(g_pos[1].msg, UINT(WM_WINDOWPOSCHANGED));
    EXPECT_EQ(g_pos[1].wp.flags & (k.flag | SWP_NOMOVE | SWP_NOSIZE), k.flag | SWP_NOMOVE | SWP_NOSIZE);
  }
}

TEST_F(DesktopOrderTest, UpdateRegionsLeaveOutWhatIsNotShown) {
  HWND top = Make(WS_VISIBLE, nullptr, RECT{0, 0, 200, 200});
  HWND c = Make(WS_CHILD | WS_VISIBLE, top, RECT{20, 20, 90, 90});
  Pump();
  RECT r;
  // rcPaint leaves the child's area out; invalidating only under the child
  // gives the parent nothing to paint.
  RECT under = {30, 30, 60, 60};
  InvalidateRect(top, &under, FALSE);
  EXPECT_FALSE(GetUpdateRect(top, &r, FALSE));
  RECT beside = {0, 0, 50, 100};
  InvalidateRect(top, &beside, FALSE);
  g_rcPaint.clear();
  UpdateWindow(top);
  ASSERT_EQ(g_rcPaint.size(), 1u);
  EXPECT_EQ(g_rcPaint[0].left, 0);
  EXPECT_EQ(g_rcPaint[0].right, 50);
  // A hidden window or one outside its parent has nothing to paint.
  ShowWindow(c, SW_HIDE);
  InvalidateRect(c, nullptr, TRUE);
  EXPECT_FALSE(GetUpdateRect(c, &r, FALSE));
  SetWindowPos(c, nullptr, 500, 500, 10, 10, SWP_NOZORDER | SWP_SHOWWINDOW);
  Pump();
  InvalidateRect(c, nullptr, TRUE);
  EXPECT_FALSE(GetUpdateRect(c, &r, FALSE));
  // UpdateWindow paints the invalid children too, parents first.
  SetWindowPos(c, nullptr, 20, 20, 70, 70, SWP_NOZORDER);
  Pump();
  InvalidateRect(top, nullptr, TRUE);
  InvalidateRect(c, nullptr, TRUE);
  Log().clear();
  UpdateWindow(top);
  Order expected = {{top, WM_PAINT}, {c, WM_PAINT}};
  EXPECT_EQ(OrderOf(Only({WM_PAINT})), expected);
  EXPECT_EQ(Pump(), 0);
}

TEST_F(DesktopOrderTest, TheActiveWindowHearsOfItsEndBeforeWmDestroy) {
  HWND back = Make(WS_VISIBLE, nullptr, RECT{0, 0, 240, 320});
  HWND front = Make(WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
  HWND inner = Make(WS_CHILD | WS_VISIBLE, front, RECT{0, 0, 10, 10});
  Pump();
  SetFocus(inner);
  ASSERT_EQ(GetForegroundWindow(), front);
  Log().clear();
  g_pos.clear();
  ASSERT_TRUE(DestroyWindow(front));
  Order expected = {{front, WM_ACTIVATE}, {back, WM_ACTIVATE}, {inner, WM_KILLFOCUS},
                                    {back, WM_SETFOCUS},  {front, WM_DESTROY}, {inner, WM_DESTROY}};
  EXPECT_EQ(OrderOf(Only({WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS, WM_DESTROY})), expected);
  EXPECT_EQ(LOWORD(Only({WM_ACTIVATE})[0].wParam), WA_INACTIVE);
  ASSERT_GE(g_pos.size(), 2u);  // hidden first
  EXPECT_EQ(g_pos[1].wp.flags & SWP_HIDEWINDOW, UINT(SWP_HIDEWINDOW));
  EXPECT_EQ(GetForegroundWindow(), back);
  EXPECT_EQ(GetFocus(), back);
}

TEST_F(DesktopOrderTest, AMovedWindowKeepsItsPixels) {
  HWND top = Make(WS_VISIBLE, nullptr, RECT{0, 0, 240, 320});
  HWND c = Make(WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 50, 50});
  Pump();
  HDC dc = GetDC(c);
  Fill(dc, RECT{0, 0, 40, 40}, RGB(0, 255, 0));
  Fill(dc, RECT{0, 0, 10, 10}, RGB(255, 0, 0));
  ReleaseDC(c, dc);
  // Moved by less than its size: what it showed moves along, nothing to paint.
  Log().clear();
  ASSERT_TRUE(SetWindowPos(c, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  RECT r;
  EXPECT_FALSE(GetUpdateRect(c, &r, FALSE));
  EXPECT_EQ(Px(30, 20), kRed);
  EXPECT_EQ(Px(39, 29), kRed);
  EXPECT_EQ(Px(40, 30), kGreen);
  EXPECT_EQ(Px(69, 59), kGreen);
  Pump();
  Order expected = {{top, WM_PAINT}};  // only the parent, for what it uncovered
  EXPECT_EQ(OrderOf(Only({WM_PAINT})), expected);
  // Moved partly out of its parent and back: what was hidden is painted.
  SetWindowPos(c, nullptr, 220, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Pump();
  SetWindowPos(c, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_TRUE(GetUpdateRect(c, &r, FALSE));
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.right, 40);
  // SWP_NOCOPYBITS repaints it whole.
  Pump();
  SetWindowPos(c, nullptr, 31, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOCOPYBITS);
  ASSERT_TRUE(GetUpdateRect(c, &r, FALSE));
  EXPECT_EQ(r.right - r.left, 40);
}
