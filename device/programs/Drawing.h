// Drawing.h - small painting helpers of the device's programs.
#pragma once

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace programs {

void FillColor(HDC dc, const RECT &r, COLORREF color);
void FrameColor(HDC dc, const RECT &r, COLORREF color);
// Text in a rectangle with DrawTextW's format flags, transparent background.
void DrawLabel(HDC dc, const std::u16string &text, RECT r, COLORREF color, UINT format);
// The window's whole client area.
RECT ClientRect(HWND hwnd);
// The window's text.
std::u16string WindowText(HWND hwnd);
// The usual message loop; returns WM_QUIT's code.
int RunMessageLoop();

}  // namespace programs
