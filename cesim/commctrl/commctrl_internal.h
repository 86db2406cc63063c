// Internal parts of the common-controls library shared by its sources.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
#include <commctrl.h>

#include <cstdint>

namespace commctrl {

// Colours the controls draw with.
constexpr COLORREF kWindow = RGB(255, 255, 255);
constexpr COLORREF kWindowText = RGB(0, 0, 0);
constexpr COLORREF kHighlight = RGB(0, 70, 170);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);

// Image lists alive in the host process (handles are checked against it).
void AddImageList(HIMAGELIST himl);
void RemoveImageList(HIMAGELIST himl);
bool IsLiveImageList(HIMAGELIST himl);
// Frees an image list's memory without touching its GDI objects (library unload).
void ForgetImageList(HIMAGELIST himl);

// Registers "SysListView32"; true when it is (or already was) registered.
bool RegisterListViewClass();

}  // namespace commctrl
