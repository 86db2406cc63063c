// What the modal loops have in common: the scroll bar's tracking
// (scrollbar.cpp), the menu worked by hand (handmenu.cpp) and the device
// runner's live window take their messages and pen points here.
#include "wm/wm.h"

#include "cesim/screen.h"

namespace cesim::host {

bool NextModalMessage(MSG *msg) {
  BOOL got = GetMessageW(msg, nullptr, 0, 0);
  if (got == 0) PostQuitMessage(int(msg->wParam));  // for the program's own loop
  return got > 0;
}

bool IsNonClientPen(UINT message) {
  return message == WM_NCLBUTTONDOWN || message == WM_NCLBUTTONUP || message == WM_NCMOUSEMOVE;
}

POINT PenScreenPoint(const MSG &msg) {
  POINT pt = {static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
  if (!IsNonClientPen(msg.message) && msg.hwnd) ClientToScreen(msg.hwnd, &pt);
  return pt;
}

}  // namespace cesim::host
