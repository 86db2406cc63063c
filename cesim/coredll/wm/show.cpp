// Showing, hiding, enabling and disabling windows.
#include "wm/window_internal.h"

using namespace cesim;
using namespace cesim::wm;

extern "C" {

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  bool show = !(nCmdShow == SW_HIDE || nCmdShow == SW_MINIMIZE);
  bool wasVisible, child, noActivate;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = w->parent != nullptr;
    noActivate = child || nCmdShow == SW_SHOWNA || nCmdShow == SW_SHOWNOACTIVATE ||
                 (w->exStyle & WS_EX_NOACTIVATE);
  }
  if (show != wasVisible) {
    // WM_SHOWWINDOW, then the change as SetWindowPos makes it (with
    // WM_WINDOWPOSCHANGING/CHANGED, and activation of a shown top-level window).
    Send(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    UINT flags = SWP_NOMOVE | SWP_NOSIZE;
    if (show) flags |= SWP_SHOWWINDOW | (noActivate ? SWP_NOACTIVATE | SWP_NOZORDER : 0);
    else flags |= SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER;
    SetWindowPosImpl(hWnd, HWND_TOP, 0, 0, 0, 0, flags);
    // A focus inside the hidden window goes to its parent, as when it is
    // destroyed; a top-level window keeps none.
    if (!show) RevertFocusFrom(hWnd, FocusLoss::kHidden);
    return wasVisible ? TRUE : FALSE;
  }
  // Already so: a shown top-level window is still brought forward and activated.
  if (show && !noActivate) ActivateWindow(hWnd);
  return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  Lock lk(WmMutex());
  Window *w = FindWindowLocked(hWnd);
  return w && IsVisibleLocked(w) ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  bool wasDisabled;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !bEnable) return wasDisabled;
    if (bEnable) w->style &= ~WS_DISABLED; else w->style |= WS_DISABLED;
  }
  Send(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  Lock lk(WmMutex());
  Window *w = FindWindowLocked(hWnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

}  // extern "C"
