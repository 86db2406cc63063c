// GalleryInternal.h - what the gallery stand-in's files share: its timers,
// colours and image-list slots, and small helpers for texts, names and
// drawing.  Not part of the gallery's interface (Gallery.h).
#pragma once

#include <algorithm>
#include <string>

#include "Gallery.h"

namespace pimg {
namespace detail {


constexpr UINT_PTR kSlideTimer = 7;
constexpr UINT kSlideInterval = 3000;
constexpr UINT_PTR kFolderTimer = 8;
constexpr UINT kFolderInterval = 500;
constexpr COLORREF kTitleColor = RGB(0, 48, 120);
constexpr COLORREF kKeysColor = RGB(64, 64, 64);
constexpr COLORREF kBarText = RGB(255, 255, 255);
constexpr COLORREF kSelectionColor = RGB(0, 70, 170);
// The longest side of the pictures kept for the grid.
constexpr int kSourceSide = 320;

// Image list slots the gallery draws itself.
enum { kImageCamera = 0, kImageVideo = 1, kImageBroken = 2 };

inline std::u16string Text(LPCWSTR s) {
  std::u16string out;
  if (s)
    for (size_t i = 0; s[i] && i < 4096; ++i) out += s[i];
  return out;
}

inline LPCWSTR W(const std::u16string &s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }
inline LPCWSTR W(const char16_t *s) { return reinterpret_cast<LPCWSTR>(s); }

inline char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

inline bool SameNoCase(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

inline bool LessNoCase(const std::u16string &a, const std::u16string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (Fold(a[i]) != Fold(b[i])) return Fold(a[i]) < Fold(b[i]);
  return a.size() < b.size();
}

inline std::u16string FileName(const std::u16string &path) {
  size_t sep = path.find_last_of(u"\\/");
  return sep == std::u16string::npos ? path : path.substr(sep + 1);
}

// Folder without a trailing separator (the root stays "\").
inline std::u16string NormalFolder(std::u16string f) {
  while (f.size() > 1 && (f.back() == u'\\' || f.back() == u'/')) f.pop_back();
  return f.empty() ? std::u16string(u"\\") : f;
}

inline void FillColor(HDC dc, const RECT &r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

inline void Label(HDC dc, const std::u16string &text, RECT r, COLORREF c, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, c);
  DrawTextW(dc, W(text), int(text.size()), &r, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// The text as it fits in `width` pixels: whole, or cut at the end with one
// ellipsis character (U+2026), dots and blanks before it dropped.
inline std::u16string FitText(HDC dc, const std::u16string &text, int width) {
  auto widthOf = [dc](const std::u16string &t) {
    SIZE sz = {0, 0};
    GetTextExtentPoint32W(dc, W(t), int(t.size()), &sz);
    return int(sz.cx);
  };
  if (width <= 0 || widthOf(text) <= width) return text;
  std::u16string cut = text;
  while (!cut.empty()) {
    cut.pop_back();
    if (!cut.empty() && cut.back() >= 0xDC00 && cut.back() < 0xE000) cut.pop_back();  // whole surrogate pairs
    std::u16string trimmed = cut;
    while (!trimmed.empty() && (trimmed.back() == u'.' || trimmed.back() == u' ')) trimmed.pop_back();
    std::u16string shown = trimmed + u"\u2026";
    if (widthOf(shown) <= width) return shown;
  }
  return u"\u2026";
}

// A decoded picture as the grid keeps it: small, enough for its tiles at any
// display.
inline Picture KeptForGrid(Picture p) {
  if (p.empty()) return p;
  double scale = std::min(1.0, double(kSourceSide) / std::max(p.width, p.height));
  if (scale >= 1.0) return p;
  int w = std::max(1, int(p.width * scale)), h = std::max(1, int(p.height * scale));
  return FitPicture(p, w, h, 0);
}

inline int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

inline Gallery *Of(HWND hwnd) { return reinterpret_cast<Gallery *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

inline void Attach(HWND hwnd, LPARAM lParam) {
  auto *cs = reinterpret_cast<CREATESTRUCTW *>(lParam);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
}


// GalleryCommands.cpp: the camera-disable switch as the gallery reads it (0 when absent).
unsigned CameraDisableSwitch();

}  // namespace detail
}  // namespace pimg
