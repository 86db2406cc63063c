// Painting of windows: the default WM_PAINT and WM_ERASEBKGND handling.
#include "wm/wm.h"

namespace cesim::wm {

void DefaultPaint(HWND hwnd) {
  Lock lk(WmMutex());
  Window *w = FindWindowLocked(hwnd);
  if (!w) return;
  w->update.clear();
  w->erasePending = false;
}

LRESULT DefaultEraseBackground(HWND hwnd, HDC hdc) { return 0; }

}  // namespace cesim::wm
