// GalleryFrame.cpp - the gallery's frame (title and soft-key bars, layout,
// keys, the menu) and the pane that holds the list.
#include "Gallery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <dbgapi.h>
#include <objbase.h>

#include "GalleryHost.h"
#include "GalleryInternal.h"

namespace pimg {

using namespace detail;

// ---- the frame -------------------------------------------------------------------------------

LRESULT CALLBACK Gallery::FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) Attach(hwnd, lParam);
  Gallery *g = Of(hwnd);
  return g ? g->OnFrame(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Gallery::LayoutChildren() {
  RECT rc;
  GetClientRect(frame_, &rc);
  if (pane_) MoveWindow(pane_, 0, titleCy_, rc.right, std::max<LONG>(0, rc.bottom - titleCy_ - keysCy_), TRUE);
}

void Gallery::PaintFrame(HDC dc) {
  RECT rc;
  GetClientRect(frame_, &rc);
  // The focused item's name, else the folder's.
  int focused = FocusedIndex();
  std::u16string title = focused >= 0 && focused < int(records_.size()) ? records_[size_t(focused)].name
                                                                        : u"Pictures & Videos - " + FileName(folder_);
  PaintBars(dc, rc, title, u"Menu");
}

void Gallery::PaintBars(HDC dc, const RECT &rc, const std::u16string &title, const char16_t *rightKey) {
  RECT bar = {0, 0, rc.right, titleCy_};
  FillColor(dc, bar, kTitleColor);
  RECT t = bar;
  t.left += 4;
  t.right -= 4;
  if (!title.empty()) Label(dc, FitText(dc, title, t.right - t.left), t, kBarText, DT_LEFT);
  RECT keys = {0, rc.bottom - keysCy_, rc.right, rc.bottom};
  FillColor(dc, keys, kKeysColor);
  RECT left = keys, right = keys;
  left.right = rc.right / 2;
  right.left = rc.right / 2;
  Label(dc, u"Camera", left, kBarText, DT_CENTER);
  Label(dc, rightKey, right, kBarText, DT_CENTER);
}

POINT SoftKeyPoint(const RECT &client, bool right) {
  return POINT{right ? client.right - client.right / 4 : client.right / 4, client.bottom - 2};
}

LRESULT Gallery::OnFrame(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintFrame(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE:
      LayoutChildren();
      return 0;
    case WM_ACTIVATE:
      // The focus the gallery had when another window took over comes back
      // with the frame's activation (the list's, when it had none).
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        savedFocus_ = focus && IsChild(hwnd, focus) ? focus : nullptr;
      } else {
        HWND focus = savedFocus_ && IsWindow(savedFocus_) && IsChild(hwnd, savedFocus_) ? savedFocus_ : listView_;
        if (focus && IsWindowVisible(focus)) SetFocus(focus);
        else SetFocus(hwnd);
        // Back from another program (the camera): what it saved shows.
        FollowFolder();
      }
      return 0;
    case WM_ENABLE:
      // Back from a modal window (the camera's capture): pictures it saved
      // into the folder join the list.
      if (wParam) Refresh();
      return 0;
    case WM_LBUTTONDOWN: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
      if (y >= rc.bottom - keysCy_ && y < rc.bottom && x >= 0 && x < rc.right) {
        if (x < rc.right / 2) PostMessageW(hwnd, WM_COMMAND, kCmdCamera, 0);
        else ShowMenu(rc.right, rc.bottom - keysCy_);
      }
      return 0;
    }
    case WM_COMMAND:
      switch (wParam) {
        case kCmdCamera: StartCamera(); return 0;
        case kCmdView: View(reinterpret_cast<LPCWSTR>(lParam)); return 0;
        case kCmdSlideShow: SlideShow(); return 0;
        case kCmdExit: DestroyWindow(hwnd); return 0;
        default: break;
      }
      break;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (!options_.host) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Gallery::ShowMenu(int x, int y) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kCmdView, W(u"View"));
  AppendMenuW(menu, MF_STRING, kCmdCamera, W(u"Camera"));
  AppendMenuW(menu, MF_STRING, kCmdSlideShow, W(u"Slide Show"));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kCmdExit, W(u"Exit"));
  POINT pt = {x, y};
  ClientToScreen(frame_, &pt);
  // The pick comes back as WM_COMMAND.
  TrackPopupMenuEx(menu, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, pt.x, pt.y, frame_, nullptr);
  DestroyMenu(menu);
}

// ---- the pane ---------------------------------------------------------------------------------

LRESULT CALLBACK Gallery::PaneProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) Attach(hwnd, lParam);
  Gallery *g = Of(hwnd);
  return g ? g->OnPane(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT Gallery::OnPane(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR *hdr = reinterpret_cast<const NMHDR *>(lParam);
      if (hdr && hdr->idFrom == UINT_PTR(kListViewId) && hdr->code == LVN_ITEMACTIVATE) {
        Activate(reinterpret_cast<const NMLISTVIEW *>(lParam)->iItem);
        return 0;
      }
      // The gallery keeps its records itself: no LVN_DELETEITEM is needed.
      if (hdr && hdr->code == LVN_DELETEALLITEMS) return TRUE;
      if (hdr && hdr->idFrom == UINT_PTR(kListViewId) && hdr->code == NM_CUSTOMDRAW)
        return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW *>(lParam));
      if (hdr && hdr->idFrom == UINT_PTR(kListViewId) && hdr->code == LVN_ITEMCHANGED) {
        const NMLISTVIEW *nm = reinterpret_cast<const NMLISTVIEW *>(lParam);
        if ((nm->uNewState ^ nm->uOldState) & LVIS_FOCUSED) InvalidateTitle();
      }
      return 0;
    }
    case WM_SIZE:
      if (listView_) MoveWindow(listView_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_TIMER:
      if (wParam == kFolderTimer) {
        // Only while the gallery is in front (its thread has an active
        // window); behind another program it looks when it is activated.
        if (GetActiveWindow()) FollowFolder();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace pimg
