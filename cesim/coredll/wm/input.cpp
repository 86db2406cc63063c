// Synthetic input from the host: the pen (taps, presses, moves) and keys, as
// the device's touch screen and buttons give them.
#include "wm/wm.h"

#include "cesim/screen.h"

namespace cesim::wm {

namespace {

// Sends the messages of a pen event to the window under a screen point.
bool PenEvent(int x, int y, bool down, bool up, bool move = false) {
  Lock lk(WmMutex());
  POINT pt = {x, y};
  // The pen goes to the window under it, or to the window of that thread that
  // captured it.
  Window *w = WindowAtLocked(pt, true);
  if (!w) return false;
  // A captured pen goes to the capture in client coordinates; otherwise the
  // thread hit tests the message when it retrieves it (WM_NCHITTEST).
  Window *c = w->queue && w->queue->capture ? FindWindowLocked(w->queue->capture) : nullptr;
  if (c) {
    POINT o = ClientOriginLocked(c);
    LPARAM lp = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x - o.x)), static_cast<WORD>(static_cast<SHORT>(y - o.y)));
    if (down) PostInputLocked(c, WM_LBUTTONDOWN, MK_LBUTTON, lp);
    if (up) PostInputLocked(c, WM_LBUTTONUP, 0, lp);
    if (move) PostInputLocked(c, WM_MOUSEMOVE, MK_LBUTTON, lp);
    return true;
  }
  if (down) PostPenLocked(w, WM_LBUTTONDOWN, MK_LBUTTON, pt);
  if (up) PostPenLocked(w, WM_LBUTTONUP, 0, pt);
  if (move) PostPenLocked(w, WM_MOUSEMOVE, MK_LBUTTON, pt);
  return true;
}

}  // namespace

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

namespace cesim::host {

bool Tap(int x, int y) { return PenEvent(x, y, true, true); }
bool PenMove(int x, int y) { return PenEvent(x, y, false, false, true); }
bool PenDown(int x, int y) { return PenEvent(x, y, true, false); }
bool PenUp(int x, int y) { return PenEvent(x, y, false, true); }

bool PressKey(UINT virtualKey) {
  HWND fg = GetForegroundWindow();
  Lock lk(WmMutex());
  Window *w = FindWindowLocked(fg);
  if (!w) return false;
  if (w->queue && w->queue->focus) {
    Window *f = FindWindowLocked(w->queue->focus);
    if (f) w = f;
  }
  PostInputLocked(w, WM_KEYDOWN, virtualKey, 1);
  PostInputLocked(w, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
  return true;
}

}  // namespace cesim::host
