// OkDialog.cpp - the device's simple dialogs: a "Dialog" window with a text
// and an OK button that closes on IDOK (or IDCANCEL).
#include <string>

#include "DevicePrograms.h"
#include "Drawing.h"

namespace programs {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 110;
constexpr int kButtonWidth = 60;
constexpr int kButtonHeight = 24;

// The button is drawn, not a child window, so painting, text layout and hit testing must all take
// its place from here. In a client area of 200 by 110 it spans 70 to 130 across and 78 to 102
// down.
RECT ButtonRect(HWND hwnd) {
  RECT c = ClientRect(hwnd);
  RECT b;
  b.left = (c.right - kButtonWidth) / 2;
  b.right = b.left + kButtonWidth;
  b.bottom = c.bottom - 8;
  b.top = b.bottom - kButtonHeight;
  return b;
}

// Dialogs and panes share one window class; the WS_CHILD style that CreateDialogPane gives is what
// tells them apart.
bool IsPane(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) != 0; }

LRESULT CALLBACK OkDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (IsPane(hwnd)) {
    // A pane only fills its place; its children show the content.
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      FillColor(dc, ClientRect(hwnd), RGB(240, 240, 240));
      EndPaint(hwnd, &ps);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT c = ClientRect(hwnd);
      FillColor(dc, c, RGB(255, 255, 255));
      FrameColor(dc, c, RGB(0, 0, 0));
      RECT title = c;
      title.bottom = title.top + 18;
      FillColor(dc, title, RGB(0, 60, 150));
      RECT textRect = c;
      InflateRect(&textRect, -8, 0);
      textRect.top = title.bottom + 6;
      // The text gets what is left between title and button: with a client height of 110 that is
      // 24 to 74.
      textRect.bottom = ButtonRect(hwnd).top - 4;
      DrawLabel(dc, WindowText(hwnd), textRect, RGB(0, 0, 0), DT_CENTER | DT_WORDBREAK);
      RECT b = ButtonRect(hwnd);
      FillColor(dc, b, RGB(220, 220, 220));
      FrameColor(dc, b, RGB(0, 0, 0));
      DrawLabel(dc, u"OK", b, RGB(0, 0, 0), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONUP: {
      // The cast to short keeps the sign: a coordinate of -1 arrives as 65535 and would otherwise
      // count as far right or down.
      POINT pt = {static_cast<LONG>(static_cast<short>(LOWORD(lParam))),
                  static_cast<LONG>(static_cast<short>(HIWORD(lParam)))};
      RECT b = ButtonRect(hwnd);
      // A tap takes the same WM_COMMAND route as Enter and Escape, so these closings are logged in
      // one place.
      if (PtInRect(&b, pt)) SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), reinterpret_cast<LPARAM>(hwnd));
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
      if (wParam == VK_ESCAPE) SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        NKDbgPrintfW(u"Dialog: closed by command 0x%08x\r\n", static_cast<unsigned>(wParam & 0xFFFFFFFFu));
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_CLOSE:
      // Closes without the log line that a command leaves.
      DestroyWindow(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// Registers the class at first use and reuses it afterwards. A class of the same name with another
// procedure is refused, since its windows would not act as these dialogs; the error code is set
// for callers that report GetLastError.
bool EnsureClass(HINSTANCE instance) {
  WNDCLASSW existing;
  if (GetClassInfoW(instance, kDialogClass, &existing)) {
    if (existing.lpfnWndProc == OkDialogProc) return true;
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return false;
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = OkDialogProc;
  wc.hInstance = instance;
  wc.lpszClassName = kDialogClass;
  return RegisterClassW(&wc) != 0;
}

}  // namespace

// The text becomes the window's caption, which WM_PAINT reads back and draws. A null text gives an
// empty dialog, and a null return means that the class or the window could not be made.
HWND CreateOkDialog(HINSTANCE hInstance, HWND owner, LPCWSTR text) {
  if (!EnsureClass(hInstance)) return nullptr;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  return CreateWindowExW(0, kDialogClass, text ? text : u"", WS_POPUP | WS_VISIBLE, x, y, kWidth, kHeight, owner,
                         nullptr, hInstance, nullptr);
}

// The area is in the parent's client coordinates. The pane belongs to its parent and is destroyed
// with it.
HWND CreateDialogPane(HINSTANCE hInstance, HWND parent, const RECT &area) {
  if (!EnsureClass(hInstance)) return nullptr;
  return CreateWindowExW(0, kDialogClass, u"", WS_CHILD | WS_VISIBLE, area.left, area.top, area.right - area.left,
                         area.bottom - area.top, parent, nullptr, hInstance, nullptr);
}

}  // namespace programs
