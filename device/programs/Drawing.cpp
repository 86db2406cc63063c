// Drawing.cpp - small painting helpers of the device's programs.
#include "Drawing.h"

#include <vector>

namespace programs {

// Wraps the GDI and window calls that the programs' painting code repeats, plus their message
// loop. The helpers keep no state, and those that paint delete their brush or restore the DC's
// settings before returning.
void FillColor(HDC dc, const RECT &r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  if (brush == nullptr) return;
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void FrameColor(HDC dc, const RECT &r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  if (brush == nullptr) return;
  FrameRect(dc, &r, brush);
  DeleteObject(brush);
}

void DrawLabel(HDC dc, const std::u16string &text, RECT r, COLORREF color, UINT format) {
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = SetTextColor(dc, color);
  // DT_NOPREFIX keeps an ampersand in a file name or title from turning into an underline.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_NOPREFIX);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
}

RECT ClientRect(HWND hwnd) {
  RECT r = {0, 0, 0, 0};
  GetClientRect(hwnd, &r);
  return r;
}

std::u16string WindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return std::u16string();
  // One extra element holds the terminator, which GetWindowTextW counts in its size argument.
  std::vector<WCHAR> buf(static_cast<size_t>(n) + 1, 0);
  GetWindowTextW(hwnd, buf.data(), n + 1);
  return std::u16string(buf.data());
}

int RunMessageLoop() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    // GetMessageW returns -1 on an error, which a plain non-zero test would take for a message.
    if (got == -1) return -1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace programs
