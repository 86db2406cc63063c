// DetailView.cpp - the gallery's detail view: one picture full size, its
// keys, the slide show's steps.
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

// ---- the detail view ----------------------------------------------------------------------------

int Gallery::NextViewable(int from, int step) const {
  // The search starts one step past from, so from itself is not returned, and from = -1 with step
  // 1 covers the whole list. With a camera item at 0 and pictures at 1 and 2, (-1, 1) gives 1 and
  // (2, 1) gives -1. A step of 0 on a camera item would loop forever.
  int n = int(records_.size());
  for (int i = from + step; i >= 0 && i < n; i += step)
    if (records_[size_t(i)].record->dwKind != kRecordCamera) return i;
  return -1;
}

// Reuses the detail window if one is open, so a second call just changes the picture and turns the
// slide show on or off.
void Gallery::OpenDetail(int index, bool slideShow) {
  slideShow_ = slideShow;
  // With a foreign class of this name, the new window's messages would go to that class's
  // procedure and not to DetailProc.
  if (!detail_ && !detailClass_) {
    NKDbgPrintfW(W(u"pimg: the detail view's class \"dialog\" is another window's in this process\r\n"));
    return;
  }
  if (!detail_) {
    // The this pointer reaches DetailProc through WM_CREATE. Inside a picker the frame is a child
    // window, so it is not passed as the owner.
    detail_ = CreateWindowExW(0, W(kDetailClass), W(u""), WS_POPUP | WS_VISIBLE, 0, 0,
                              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                              options_.host ? nullptr : frame_, nullptr, instance_, this);
    if (!detail_) {
      NKDbgPrintfW(W(u"pimg: the detail view could not be made (error %u)\r\n"), unsigned(GetLastError()));
      return;
    }
  }
  ShowDetailItem(index);
  // Setting a timer that already runs restarts its interval; the other branch stops one left from
  // an earlier slide show.
  if (slideShow_) SetTimer(detail_, kSlideTimer, kSlideInterval, nullptr);
  else KillTimer(detail_, kSlideTimer);
  SetFocus(detail_);
}

void Gallery::ShowDetailItem(int index) {
  // An index of -1, as NextViewable gives for a folder without pictures, leaves the view as it is.
  if (index < 0 || index >= int(records_.size()) || !detail_) return;
  detailIndex_ = index;
  const Item &it = records_[size_t(index)];
  SetWindowTextW(detail_, W(it.name));
  if (detailBitmap_) DeleteObject(detailBitmap_);
  detailBitmap_ = nullptr;
  RECT rc;
  GetClientRect(detail_, &rc);
  // The picture gets the client area between the bars: 800 pixels of height with bars of 20 and 24
  // leave 756. At least 1 keeps the size valid in a tiny window.
  int cx = std::max<LONG>(1, rc.right), cy = std::max<LONG>(1, rc.bottom - titleCy_ - keysCy_);
  Picture p = it.kind == FileKind::Video ? DrawVideoImage(std::min(cx, cy), std::min(cx, cy)) : LoadPicture(it.path, cx, cy);
  if (p.empty()) p = DrawBrokenImage(std::min(cx, cy), std::min(cx, cy));
  detailBitmap_ = MakeBitmap(FitPicture(p, cx, cy, 0));
  NKDbgPrintfW(W(u"pimg: viewing %s\r\n"), W(it.path));
  InvalidateRect(detail_, nullptr, TRUE);
}

void Gallery::PaintDetail(HDC dc) {
  RECT rc;
  GetClientRect(detail_, &rc);
  FillColor(dc, rc, RGB(0, 0, 0));
  if (detailBitmap_) {
    // The old bitmap is selected back before the DC goes, because ShowDetailItem could not delete
    // detailBitmap_ while a DC still held it.
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, detailBitmap_);
    BITMAP bm;
    if (GetObjectW(detailBitmap_, sizeof(bm), &bm))
      BitBlt(dc, 0, titleCy_, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  // Refresh can set the index to -1 when the shown file has gone; the title is then empty.
  bool shown = detailIndex_ >= 0 && detailIndex_ < int(records_.size());
  PaintBars(dc, rc, shown ? records_[size_t(detailIndex_)].name : std::u16string(), u"Back");
}

LRESULT CALLBACK Gallery::DetailProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) Attach(hwnd, lParam);
  Gallery *g = Of(hwnd);
  return g ? g->OnDetail(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT Gallery::OnDetail(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintDetail(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // PaintDetail fills the whole client area itself, so a separate erase would just flicker.
      return 1;
    case WM_LBUTTONDOWN: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
      // On a bar 480 wide, x = 239 is the camera key and x = 240 is Back. Posting lets this
      // handler return before IDOK destroys the window.
      if (y >= rc.bottom - keysCy_ && y < rc.bottom && x >= 0 && x < rc.right)
        PostMessageW(hwnd, WM_COMMAND, x < rc.right / 2 ? kCmdDetailCamera : WPARAM(IDOK), 0);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RIGHT) PostMessageW(hwnd, WM_COMMAND, kCmdDetailNext, 0);
      else if (wParam == VK_LEFT) PostMessageW(hwnd, WM_COMMAND, kCmdDetailPrevious, 0);
      else if (wParam == VK_RETURN || wParam == VK_ESCAPE) PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
      return 0;
    case WM_TIMER:
      if (wParam == kSlideTimer) {
        // Past the last picture the show wraps to the first, while the next and previous commands
        // stop at the ends.
        int next = NextViewable(detailIndex_, 1);
        if (next < 0) next = NextViewable(-1, 1);
        ShowDetailItem(next);
        return 0;
      }
      break;
    case WM_COMMAND:
      switch (wParam) {
        case kCmdDetailCamera:
          NKDbgPrintfW(W(u"pimg: detail view camera (DisableCamera = %u)\r\n"), CameraDisableSwitch());
          StartCamera();
          return 0;
        case kCmdDetailNext: {
          int next = NextViewable(detailIndex_, 1);
          if (next >= 0) ShowDetailItem(next);
          return 0;
        }
        case kCmdDetailPrevious: {
          int prev = NextViewable(detailIndex_, -1);
          if (prev >= 0) ShowDetailItem(prev);
          return 0;
        }
        case IDOK:
        case IDCANCEL: DestroyWindow(hwnd); return 0;
        default: break;
      }
      break;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kSlideTimer);
      // When the frame is being torn down the list view may already be gone, hence the IsWindow
      // checks.
      if (detail_ == hwnd) {
        // Back in the grid, the last picture shown is the one selected (the
        // grid is not repainted under the detail view at each step).
        if (listView_ && IsWindow(listView_) && detailIndex_ >= 0 && detailIndex_ < int(records_.size())) {
          ListView_SetItemState(listView_, detailIndex_, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
          SendMessageW(listView_, LVM_ENSUREVISIBLE, WPARAM(detailIndex_), FALSE);
        }
        detail_ = nullptr;
        InvalidateTitle();
        // Tells Refresh that there is no shown picture to follow.
        detailIndex_ = -1;
        if (detailBitmap_) DeleteObject(detailBitmap_);
        detailBitmap_ = nullptr;
        if (listView_ && IsWindow(listView_)) SetFocus(listView_);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace pimg
