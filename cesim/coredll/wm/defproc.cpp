// The default window procedure.
#include "wm/wm.h"

namespace cesim::wm {

// WM_PAINT and WM_ERASEBKGND of DefWindowProcW (painting lives with the GDI).
void DefaultPaint(HWND hwnd);
LRESULT DefaultEraseBackground(HWND hwnd, HDC hdc);
// WM_NCHITTEST and the scroll bar's tracking (scrollbar.cpp).
LRESULT DefaultHitTest(HWND hwnd, POINT screen);
void TrackScrollBar(HWND hwnd, POINT screen);

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

// Handles the messages a window procedure passes on; those without a case get 0. Window fields are
// read and written under WmMutex, while calls that can run window procedures are made with this
// function's lock released.
extern "C" LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_NCHITTEST:
      // The casts to SHORT keep the sign: a low word of 0xFFF6 is x = -10, not 65526, for points
      // left of or above the screen's origin.
      return DefaultHitTest(hWnd, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
    case WM_NCLBUTTONDOWN:
      if (wParam == HTVSCROLL)
        TrackScrollBar(hWnd, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
      return 0;
    case WM_PAINT:
      DefaultPaint(hWnd);
      return 0;
    case WM_ERASEBKGND:
      return DefaultEraseBackground(hWnd, reinterpret_cast<HDC>(wParam));
    case WM_SETTEXT: {
      Lock lk(WmMutex());
      Window *w = FindWindowOrFailLocked(hWnd);
      if (!w) return FALSE;
      w->text = ToU16(reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    }
    case WM_GETTEXT: {
      LPWSTR buf = reinterpret_cast<LPWSTR>(lParam);
      // A zero size must be caught here, since wParam - 1 below would wrap to a huge count.
      if (wParam == 0 || !buf) return 0;
      Lock lk(WmMutex());
      Window *w = FindWindowOrFailLocked(hWnd);
      if (!w) return 0;
      // Leaves room for the terminator: "Hello" with wParam 4 copies "Hel" and returns 3.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
      memcpy(buf, w->text.data(), n * sizeof(WCHAR));
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Lock lk(WmMutex());
      Window *w = FindWindowOrFailLocked(hWnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS *wp = reinterpret_cast<const WINDOWPOS *>(lParam);
      if (!wp) return 0;
      RECT r, client;
      {
        // Both rectangles are copied under the lock, because the messages sent below may move or
        // destroy the window.
        Lock lk(WmMutex());
        Window *w = FindWindowOrFailLocked(hWnd);
        if (!w) return 0;
        r = w->rect;
        client = ClientRectOf(w);
      }
      // WM_SIZE carries the size of the client area.
      if (!(wp->flags & SWP_NOMOVE)) SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
      if (!(wp->flags & SWP_NOSIZE)) SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        bool focusInside = false;
        {
          Lock lk(WmMutex());
          Window *w = FindWindowLocked(hWnd);
          // Focus belongs to a thread's queue, so a window of another thread is left alone.
          if (!w || w->threadId != CurrentThreadId()) return 0;
          // Climbs from the focused window through its parents. If hWnd is among them, as when a
          // child control has the focus, the focus stays; with no focused window the loop does not
          // run and hWnd gets it.
          Window *f = FindWindowLocked(CurrentQueueLocked()->focus);
          for (; f; f = f->parent)
            if (f == w) focusInside = true;
        }
        if (!focusInside) SetFocus(hWnd);
      }
      return 0;
    default:
      return 0;
  }
}
