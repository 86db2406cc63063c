// A probe of desktop Win32: which repaints the list view makes, message by
// message, on a tap on an item, on a key that moves the focus and on a page of
// its scroll bar (a tap on the bar's shaft), set up as the gallery sets it up
// (icon view, single selection, selection always shown, auto-arrange,
// one-click activation, its own icon spacing).  Each message to the list
// prints its update rectangle when it comes and when it is handled, each
// WM_PAINT its number and rcPaint, each notification the capture and the
// update rectangle at that moment.  Built for Windows by tools/build-wine.sh
// and run under Wine's X11 driver on a virtual display of 240 x 320 (and with
// "landscape" of 320 x 240) by tools/wine-test.sh, which compares what it
// prints with listpaintprobe.expected (listpaintprobe-landscape.expected).
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>

// Builds one list view in a popup frame, subclasses it, then replays taps, keys and scroll-bar
// presses as named cases and prints what the list goes through. Case opens the logging and EndCase
// drains the queue and closes it; in between, LvProc prints the list's messages and FrameProc its
// notifications, both indented by the shared g_depth. The cases run on the same list, so each
// starts from the selection and scroll position the previous one left, and a changed order changes
// the output.
static HWND g_frame, g_lv;
static WNDPROC g_old;
static int g_depth, g_paints;
static bool g_log;

// Reads the pending region without validating it, because the FALSE also asks for no erase.
// Logging therefore does not alter which paints follow.
static void Upd(const char *what) {
  RECT r;
  if (GetUpdateRect(g_lv, &r, FALSE))
    printf(" %s=(%ld,%ld,%ld,%ld)", what, r.left, r.top, r.right, r.bottom);
  else
    printf(" %s=none", what);
}

// Doubles as the filter for LvProc: a message that yields 0 here is passed on with no line
// printed. WM_PAINT is absent because LvProc handles it before asking.
static const char *Name(UINT m) {
  switch (m) {
    case WM_LBUTTONDOWN: return "LBUTTONDOWN";
    case WM_LBUTTONUP: return "LBUTTONUP";
    case WM_MOUSEMOVE: return "MOUSEMOVE";
    case WM_KEYDOWN: return "KEYDOWN";
    case WM_KEYUP: return "KEYUP";
    case WM_CHAR: return "CHAR";
    case WM_VSCROLL: return "VSCROLL";
    case WM_NCLBUTTONDOWN: return "NCLBUTTONDOWN";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_CAPTURECHANGED: return "CAPTURECHANGED";
    case WM_TIMER: return "TIMER";
    case WM_ERASEBKGND: return "ERASEBKGND";
    case WM_NCPAINT: return "NCPAINT";
    case WM_SETCURSOR: return "SETCURSOR";
    case WM_MOUSEACTIVATE: return "MOUSEACTIVATE";
    case WM_MOUSELEAVE: return "MOUSELEAVE";
    case WM_MOUSEHOVER: return "MOUSEHOVER";
    default: return 0;
  }
}

static void Indent() {
  for (int i = 0; i < g_depth; ++i) printf("  ");
}

static LRESULT CALLBACK LvProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (!g_log) return CallWindowProcW(g_old, h, m, w, l);
  // The rectangle must be read before the old procedure runs, since painting validates it. A paint
  // gets no closing line, but the depth is still raised so that whatever it triggers is indented
  // beneath it.
  if (m == WM_PAINT) {
    ++g_paints;
    Indent();
    printf("> PAINT #%d", g_paints);
    Upd("upd");
    printf("\n");
    ++g_depth;
    LRESULT r = CallWindowProcW(g_old, h, m, w, l);
    --g_depth;
    return r;
  }
  const char *n = Name(m);
  if (!n) return CallWindowProcW(g_old, h, m, w, l);
  Indent();
  // The low word is the scroll code, the virtual key or the timer id, so a page down prints as
  // "VSCROLL 3".
  if (m == WM_VSCROLL || m == WM_KEYDOWN || m == WM_TIMER)
    printf("> %s %d", n, (int)LOWORD(w));
  else
    printf("> %s", n);
  Upd("upd");
  printf("\n");
  // Messages and notifications sent while the control handles this one re-enter the two procedures
  // and print one level deeper, between the ">" and "<" lines. Every increment needs its
  // decrement, or all later lines shift.
  ++g_depth;
  LRESULT r = CallWindowProcW(g_old, h, m, w, l);
  --g_depth;
  Indent();
  printf("< %s", n);
  Upd("upd");
  printf(" capture=%s\n", GetCapture() == g_lv ? "lv" : GetCapture() ? "other" : "0");
  return r;
}

static LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && g_log) {
    NMHDR *hdr = (NMHDR *)l;
    if (hdr->hwndFrom == g_lv) {
      const char *n = 0;
      char buf[32];
      switch (hdr->code) {
        case NM_CLICK: n = "NM_CLICK"; break;
        case NM_RELEASEDCAPTURE: n = "NM_RELEASEDCAPTURE"; break;
        case NM_SETFOCUS: n = "NM_SETFOCUS"; break;
        case NM_KILLFOCUS: n = "NM_KILLFOCUS"; break;
        // Left out of the log; the default answer also asks for no per-item draw notifications.
        case NM_CUSTOMDRAW: return CDRF_DODEFAULT;
        case LVN_ITEMCHANGING: n = "LVN_ITEMCHANGING"; break;
        case LVN_ITEMCHANGED: n = "LVN_ITEMCHANGED"; break;
        case LVN_ITEMACTIVATE: n = "LVN_ITEMACTIVATE"; break;
        case LVN_HOTTRACK: n = "LVN_HOTTRACK"; break;
        case LVN_BEGINDRAG: n = "LVN_BEGINDRAG"; break;
        case LVN_KEYDOWN: n = "LVN_KEYDOWN"; break;
        case LVN_GETDISPINFOW: n = "LVN_GETDISPINFO"; break;
        // Common control codes are negative when read as int, and the longest text, sign included,
        // fits in buf.
        default: sprintf(buf, "code %d", (int)hdr->code); n = buf; break;
      }
      Indent();
      printf("  notify %s", n);
      // Only for these codes is l read as an NMLISTVIEW; other notifications may carry a different
      // structure after the header.
      if (hdr->code == LVN_ITEMCHANGING || hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_HOTTRACK) {
        NMLISTVIEW *nm = (NMLISTVIEW *)l;
        printf(" item=%d old=%x new=%x", nm->iItem, nm->uOldState, nm->uNewState);
      }
      Upd("upd");
      printf(" capture=%s\n", GetCapture() == g_lv ? "lv" : GetCapture() ? "other" : "0");
    }
    // Zero lets an LVN_ITEMCHANGING go ahead; a nonzero answer would veto the change and the case
    // would show no selection.
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

static void Pump() {
  // Until the thread is idle: no message left, then one more round so that
  // WM_PAINT (made only when nothing else is queued) is handled too.
  for (int round = 0; round < 3; ++round) {
    MSG msg;
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Gives timers time to come due, so that the next round dispatches them.
    Sleep(50);
  }
}

// Pumps while logging is still off, so leftovers of earlier work are not counted in the new case.
static void Case(const char *what) {
  Pump();
  printf("-- %s\n", what);
  g_paints = 0;
  g_log = true;
}

// The posted input is handled here, so logging must stay on until the pump returns.
static void EndCase() {
  Pump();
  g_log = false;
  printf("   paints: %d\n", g_paints);
}

int main(int argc, char **argv) {
  bool landscape = argc > 1 && !strcmp(argv[1], "landscape");
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleW(0);
  wc.lpszClassName = L"ProbeFrame";
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  int cx = landscape ? 320 : 240, cy = landscape ? 240 : 320;
  g_frame = CreateWindowExW(0, L"ProbeFrame", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy, 0, 0, wc.hInstance, 0);
  // The list fills the frame below y 26: 294 high in portrait, 214 in landscape.
  g_lv = CreateWindowExW(0, WC_LISTVIEWW, L"list",
                         WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE, 0, 26,
                         cx, cy - 26, g_frame, (HMENU)1, wc.hInstance, 0);
  SendMessageW(g_lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
  HIMAGELIST il = ImageList_Create(48, 48, ILC_COLOR32, 16, 16);
  HBITMAP bmp = CreateBitmap(48, 48, 1, 32, 0);
  for (int i = 0; i < 4; ++i) ImageList_Add(il, bmp, 0);
  SendMessageW(g_lv, LVM_SETIMAGELIST, LVSIL_NORMAL, (LPARAM)il);
  SendMessageW(g_lv, LVM_SETICONSPACING, 0, MAKELPARAM(72, 0));
  for (int i = 0; i < 40; ++i) {
    wchar_t text[16];
    swprintf(text, 16, L"item%d.jpg", i);
    LVITEMW it = {};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = i;
    it.iImage = i % 4;
    it.pszText = text;
    SendMessageW(g_lv, LVM_INSERTITEMW, 0, (LPARAM)&it);
  }
  // Done after the list is filled, so the setup messages bypass LvProc. g_old must hold the
  // control's own procedure, as LvProc forwards everything to it.
  g_old = (WNDPROC)SetWindowLongPtrW(g_lv, GWLP_WNDPROC, (LONG_PTR)LvProc);
  SetForegroundWindow(g_frame);
  SetFocus(g_lv);
  Pump();

  RECT ir;
  // The message takes the wanted part in left, then overwrites the whole rectangle with client
  // coordinates.
  ir.left = LVIR_ICON;
  SendMessageW(g_lv, LVM_GETITEMRECT, 6, (LPARAM)&ir);
  LPARAM at = MAKELPARAM((ir.left + ir.right) / 2, (ir.top + ir.bottom) / 2);
  printf("item 6 icon (%ld,%ld,%ld,%ld)\n", ir.left, ir.top, ir.right, ir.bottom);

  Case("tap item 6 (press and release posted together)");
  PostMessageW(g_lv, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(g_lv, WM_LBUTTONUP, 0, at);
  EndCase();

  Case("tap item 6 again (already selected)");
  PostMessageW(g_lv, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(g_lv, WM_LBUTTONUP, 0, at);
  EndCase();

  Case("key down");
  PostMessageW(g_lv, WM_KEYDOWN, VK_DOWN, 1);
  // Bits 30 and 31 mark a key that was down and is being released; the low word is a repeat count
  // of 1.
  PostMessageW(g_lv, WM_KEYUP, VK_DOWN, (LPARAM)0xC0000001u);
  EndCase();

  Case("key up");
  PostMessageW(g_lv, WM_KEYDOWN, VK_UP, 1);
  PostMessageW(g_lv, WM_KEYUP, VK_UP, (LPARAM)0xC0000001u);
  EndCase();

  for (int page = 0; page < 2; ++page) {
    RECT wr;
    GetWindowRect(g_lv, &wr);
    int arrow = GetSystemMetrics(SM_CYVSCROLL);
    // Two pixels above the bottom arrow button, in the shaft. With a 16-pixel arrow in portrait
    // the point is (238, 302), and the arrow starts at y 304.
    POINT pt = {wr.right - 2, wr.bottom - arrow - 2};
    POINT c = pt;
    // The non-client press takes screen coordinates but the release takes client ones: y 302
    // becomes 276.
    ScreenToClient(g_lv, &c);
    Case(page ? "scroll-bar page down (second)" : "scroll-bar page down");
    PostMessageW(g_lv, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(pt.x, pt.y));
    // Must be queued before the press is handled: the scroll bar tracks the button in its own
    // message loop, which ends on this release.
    PostMessageW(g_lv, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
    EndCase();
  }
  {
    RECT wr;
    GetWindowRect(g_lv, &wr);
    int arrow = GetSystemMetrics(SM_CYVSCROLL);
    // Mirrors the page-down point: two pixels below the top arrow, y 44 with a 16-pixel arrow.
    POINT pt = {wr.right - 2, wr.top + arrow + 2};
    POINT c = pt;
    ScreenToClient(g_lv, &c);
    Case("scroll-bar page up");
    PostMessageW(g_lv, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(pt.x, pt.y));
    PostMessageW(g_lv, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
    EndCase();
  }
  for (int page = 0; page < 4; ++page) {
    RECT wr;
    GetWindowRect(g_lv, &wr);
    int arrow = GetSystemMetrics(SM_CYVSCROLL);
    POINT pt = {wr.right - 2, wr.bottom - arrow - 2};
    POINT c = pt;
    ScreenToClient(g_lv, &c);
    SCROLLINFO si = {sizeof si, SIF_ALL};
    // Shows where each press starts. The highest reachable position is max - page + 1, so max 999
    // with page 294 stops at 706.
    GetScrollInfo(g_lv, SB_VERT, &si);
    printf("   bar: pos %d page %u max %d\n", si.nPos, si.nPage, si.nMax);
    Case("scroll-bar page down towards the end");
    PostMessageW(g_lv, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(pt.x, pt.y));
    PostMessageW(g_lv, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
    EndCase();
  }
  Case("WM_VSCROLL SB_PAGEDOWN sent at the end");
  // Sent straight to the list, without the bar's tracking; any repaint it leaves pending is logged
  // by the pump in EndCase.
  SendMessageW(g_lv, WM_VSCROLL, SB_PAGEDOWN, 0);
  SendMessageW(g_lv, WM_VSCROLL, SB_ENDSCROLL, 0);
  EndCase();
  fflush(stdout);
  DestroyWindow(g_frame);
  return 0;
}
