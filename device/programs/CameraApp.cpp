// CameraApp.cpp - "\Windows\Camera.exe", the device's camera application: a
// viewfinder in a top-level window; a tap or the action key takes a picture.
#include <cstring>
#include <string>

#include <cesim/programs.h>

#include "DevicePrograms.h"
#include "Drawing.h"

#include <aygshell.h>
#include <regext.h>

namespace programs {
namespace {

// Runs a screen-sized window that paints a drawn scene as its viewfinder and leaves the actual
// capture to SHCameraCapture. CameraMain registers the window class, creates the window, reports
// readiness and then pumps messages until WM_DESTROY posts the quit message. CameraProc keeps no
// state between messages: it sends paints to PaintViewfinder, and taps or the Return key to
// TakePicture. The registry flag is read again on each paint and picks the bottom label.
bool CameraDisabled() {
  DWORD disabled = 0;
  // A missing value or a failed read counts as not disabled, because both S_OK and a non-zero
  // number are needed.
  return RegistryGetDWORD(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Pictures\\Camera\\OEM", u"DisableCamera",
                          &disabled) == S_OK &&
         disabled != 0;
}

void PaintViewfinder(HWND hwnd, HDC dc) {
  RECT c = ClientRect(hwnd);
  FillColor(dc, c, RGB(20, 20, 20));
  RECT view = c;
  // Negative amounts shrink the rectangle, leaving 30-pixel bands above and below for the two
  // labels. A 240 x 320 client area gives a view from (10, 30) to (230, 290).
  InflateRect(&view, -10, -30);
  // In a very small window the shrunken rectangle is empty or inverted, so only the dark
  // background is painted.
  if (view.right <= view.left || view.bottom <= view.top) return;
  // A scene: sky above the horizon, ground below, a sun.
  RECT sky = view;
  // The horizon lies three fifths down: for a view from 30 to 290 it is 30 + 260 * 3 / 5 = 186.
  // The ground starts at the same value, so no gap shows between them.
  sky.bottom = view.top + (view.bottom - view.top) * 3 / 5;
  FillColor(dc, sky, RGB(110, 170, 235));
  RECT ground = view;
  ground.top = sky.bottom;
  FillColor(dc, ground, RGB(60, 140, 60));
  RECT sun = {view.right - 60, view.top + 15, view.right - 30, view.top + 45};
  FillColor(dc, sun, RGB(255, 220, 60));
  // Corner marks of the viewfinder.
  const int m = 12;
  const COLORREF white = RGB(255, 255, 255);
  RECT marks[] = {
      {view.left, view.top, view.left + m, view.top + 2},         {view.left, view.top, view.left + 2, view.top + m},
      {view.right - m, view.top, view.right, view.top + 2},       {view.right - 2, view.top, view.right, view.top + m},
      {view.left, view.bottom - 2, view.left + m, view.bottom},   {view.left, view.bottom - m, view.left + 2, view.bottom},
      {view.right - m, view.bottom - 2, view.right, view.bottom}, {view.right - 2, view.bottom - m, view.right, view.bottom},
  };
  for (const RECT &r : marks) FillColor(dc, r, white);
  RECT top = c;
  top.bottom = view.top;
  DrawLabel(dc, WindowText(hwnd), top, white, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT bottom = c;
  bottom.top = view.bottom;
  DrawLabel(dc, CameraDisabled() ? u"The camera is disabled" : u"Tap to take a picture", bottom, white,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void TakePicture(HWND hwnd) {
  SHCAMERACAPTURE shcc;
  // Zeroing leaves the members not set below at zero or null; cbSize tells the shell which
  // structure it was given.
  memset(&shcc, 0, sizeof shcc);
  shcc.cbSize = sizeof shcc;
  shcc.hwndOwner = hwnd;
  shcc.StillQuality = CAMERACAPTURE_STILLQUALITY_DEFAULT;
  shcc.Mode = CAMERACAPTURE_MODE_STILL;
  HRESULT hr = SHCameraCapture(&shcc);
  // Compared with S_OK rather than tested with SUCCEEDED, because S_FALSE is a success code too
  // but brings no picture.
  if (hr == S_OK)
    NKDbgPrintfW(u"Camera: saved %s\r\n", shcc.szFile);
  else
    NKDbgPrintfW(u"Camera: no picture (0x%08x)\r\n", static_cast<unsigned>(hr));
  // No background erase is requested, since PaintViewfinder fills the whole client area itself.
  InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT CALLBACK CameraProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      PaintViewfinder(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONUP:
      TakePicture(hwnd);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) TakePicture(hwnd);
      if (wParam == VK_ESCAPE) DestroyWindow(hwnd);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int CameraMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd) {
  // One camera at a time: a second start brings the first to the front.
  if (HWND running = FindWindowW(kCameraClass, nullptr)) {
    // The lookup goes by class name alone, so a changed window text does not matter. This path
    // ends with code 0 and never reports readiness.
    SetForegroundWindow(running);
    return 0;
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = CameraProc;
  wc.hInstance = hInstance;
  wc.lpszClassName = kCameraClass;
  if (!RegisterClassW(&wc)) return 1;
  HWND hwnd = CreateWindowExW(0, kCameraClass, u"Camera", WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                              GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, hInstance, nullptr);
  if (hwnd == nullptr) return 1;
  ShowWindow(hwnd, nShowCmd);
  SetForegroundWindow(hwnd);
  NKDbgPrintfW(u"Camera: started\r\n");
  // Reached only once the window exists and has been shown; the failure paths above return 1
  // without it.
  cesim::host::ProgramReady();
  return RunMessageLoop();
}

}  // namespace programs
