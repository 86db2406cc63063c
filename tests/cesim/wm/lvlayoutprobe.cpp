// A probe of desktop Win32: the icon view's layout.  A list view set up as the
// gallery sets it up (icon view, single selection, selection always shown,
// auto-arrange; square images; LVM_SETICONSPACING with a width and no height)
// on the gallery's list sizes of each display, and for each: the item spacing
// before and after the image list and the spacing, the item, icon and label
// rectangles, the view rectangle and the scroll bar, the scroll positions of
// successive pages and of focus moves by the Down and Up keys.  Only
// integers the control answers are printed, one fact a line.  Built for
// Windows by tools/build-wine.sh and run under Wine (null display driver,
// 96 dpi) by tools/wine-test.sh, which compares what it prints with
// lvlayoutprobe.expected; tests/cesim/commctrl/listview_test.cpp holds the
// emulator to it (and to the same probe's answers at 192 dpi).
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>

static void PrintRect(const char *what, const RECT &r) {
  printf("  %s (%ld,%ld,%ld,%ld)\n", what, r.left, r.top, r.right, r.bottom);
}

static void PrintSpacing(const char *what, DWORD s) {
  printf("  %s %d x %d\n", what, int(LOWORD(s)), int(HIWORD(s)));
}

static int ScrollPos(HWND lv) {
  SCROLLINFO si = {sizeof si, SIF_ALL};
  if (!GetScrollInfo(lv, SB_VERT, &si)) return -1;
  return si.nPos;
}

static int FontHeight(HWND lv) {
  HDC dc = GetDC(lv);
  HFONT f = (HFONT)SendMessageW(lv, WM_GETFONT, 0, 0);
  HGDIOBJ old = f ? SelectObject(dc, f) : 0;
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  if (old) SelectObject(dc, old);
  ReleaseDC(lv, dc);
  return tm.tmHeight;
}

struct Case {
  const char *name;
  int cx, cy;     // the list's size
  int image;      // image size
  int spacingCx;  // LVM_SETICONSPACING's width (height 0)
  int items;
};

static const Case kCases[] = {
    {"qvga", 240, 276, 60, 72, 20},
    {"qvga-landscape", 320, 196, 60, 72, 20},
    {"wvga", 480, 712, 120, 144, 20},
    {"small-image", 240, 276, 32, 72, 20},
    {"few", 240, 276, 60, 72, 3},
};

static void Key(HWND lv, UINT vk) {
  SendMessageW(lv, WM_KEYDOWN, vk, 0);
  SendMessageW(lv, WM_KEYUP, vk, 0xC0000000);
}

static int Focused(HWND lv) { return int(SendMessageW(lv, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED)); }

static void Run(HWND frame, const Case &c) {
  printf("case %s: list %dx%d, images %d, spacing %d x 0, %d items\n", c.name, c.cx, c.cy, c.image, c.spacingCx,
         c.items);
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, L"list",
                            WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE,
                            0, 0, c.cx, c.cy, frame, (HMENU)12, 0, 0);
  SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
  printf("  font height %d\n", FontHeight(lv));
  PrintSpacing("spacing at creation", DWORD(SendMessageW(lv, LVM_GETITEMSPACING, FALSE, 0)));
  HIMAGELIST il = ImageList_Create(c.image, c.image, ILC_COLOR32, 4, 4);
  HDC sdc = GetDC(0);
  HBITMAP bmp = CreateCompatibleBitmap(sdc, c.image, c.image);
  ReleaseDC(0, sdc);
  ImageList_Add(il, bmp, 0);
  DeleteObject(bmp);
  SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_NORMAL, (LPARAM)il);
  PrintSpacing("spacing with the images", DWORD(SendMessageW(lv, LVM_GETITEMSPACING, FALSE, 0)));
  DWORD old = DWORD(SendMessageW(lv, LVM_SETICONSPACING, 0, MAKELPARAM(c.spacingCx, 0)));
  PrintSpacing("LVM_SETICONSPACING answers", old);
  PrintSpacing("spacing after it", DWORD(SendMessageW(lv, LVM_GETITEMSPACING, FALSE, 0)));
  for (int i = 0; i < c.items; ++i) {
    wchar_t text[32];
    if (i == 0) lstrcpyW(text, L"Camera");
    else wsprintfW(text, L"Picture %d.jpg", i);
    LVITEMW it = {};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = i;
    it.pszText = text;
    SendMessageW(lv, LVM_INSERTITEMW, 0, (LPARAM)&it);
  }
  PrintSpacing("spacing with items", DWORD(SendMessageW(lv, LVM_GETITEMSPACING, FALSE, 0)));
  const int probe[] = {0, 1, 2, 3, 4, 5};
  for (int k = 0; k < int(sizeof probe / sizeof probe[0]) && probe[k] < c.items; ++k) {
    int i = probe[k];
    printf("  item %d\n", i);
    static const struct { int code; const char *name; } kinds[] = {
        {LVIR_BOUNDS, "bounds"}, {LVIR_ICON, "icon"}, {LVIR_LABEL, "label"}, {LVIR_SELECTBOUNDS, "selectbounds"}};
    for (int j = 0; j < 4; ++j) {
      RECT r = {kinds[j].code, 0, 0, 0};
      if (SendMessageW(lv, LVM_GETITEMRECT, i, (LPARAM)&r)) PrintRect(kinds[j].name, r);
      else printf("  %s FALSE\n", kinds[j].name);
    }
    POINT pt = {0, 0};
    SendMessageW(lv, LVM_GETITEMPOSITION, i, (LPARAM)&pt);
    printf("  position (%ld,%ld)\n", pt.x, pt.y);
  }
  RECT vr = {0, 0, 0, 0};
  SendMessageW(lv, LVM_GETVIEWRECT, 0, (LPARAM)&vr);
  PrintRect("view rect", vr);
  RECT cr;
  GetClientRect(lv, &cr);
  PrintRect("client", cr);
  SCROLLINFO si = {sizeof si, SIF_ALL};
  if (GetScrollInfo(lv, SB_VERT, &si))
    printf("  vertical bar min %d max %d page %u pos %d\n", si.nMin, si.nMax, si.nPage, si.nPos);
  else
    printf("  no vertical bar\n");
  // Pages down to the end, then up to the top.
  printf("  pages down:");
  for (int k = 0; k < 12; ++k) {
    int before = ScrollPos(lv);
    SendMessageW(lv, WM_VSCROLL, SB_PAGEDOWN, 0);
    SendMessageW(lv, WM_VSCROLL, SB_ENDSCROLL, 0);
    int after = ScrollPos(lv);
    printf(" %d", after);
    if (after == before) break;
  }
  printf("\n  pages up:");
  for (int k = 0; k < 12; ++k) {
    int before = ScrollPos(lv);
    SendMessageW(lv, WM_VSCROLL, SB_PAGEUP, 0);
    SendMessageW(lv, WM_VSCROLL, SB_ENDSCROLL, 0);
    int after = ScrollPos(lv);
    printf(" %d", after);
    if (after == before) break;
  }
  printf("\n");
  // The focus on the first item, then Down to the end and Up to the top:
  // the focused item and the scroll position after each key.
  SetFocus(lv);
  LVITEMW st = {};
  st.stateMask = st.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(lv, LVM_SETITEMSTATE, 0, (LPARAM)&st);
  printf("  keys down:");
  for (int k = 0; k < 12; ++k) {
    int before = Focused(lv);
    Key(lv, VK_DOWN);
    printf(" %d@%d", Focused(lv), ScrollPos(lv));
    if (Focused(lv) == before) break;
  }
  printf("\n  keys up:");
  for (int k = 0; k < 12; ++k) {
    int before = Focused(lv);
    Key(lv, VK_UP);
    printf(" %d@%d", Focused(lv), ScrollPos(lv));
    if (Focused(lv) == before) break;
  }
  printf("\n");
  // A tap (press and release posted together, as the scenario player taps)
  // on the first item that is only partly shown at the top of the list.
  SendMessageW(lv, WM_VSCROLL, SB_TOP, 0);
  SendMessageW(lv, WM_VSCROLL, SB_ENDSCROLL, 0);
  RECT client;
  GetClientRect(lv, &client);
  for (int i = 0; i < c.items; ++i) {
    RECT b = {LVIR_BOUNDS, 0, 0, 0}, ic = {LVIR_ICON, 0, 0, 0};
    SendMessageW(lv, LVM_GETITEMRECT, i, (LPARAM)&b);
    SendMessageW(lv, LVM_GETITEMRECT, i, (LPARAM)&ic);
    int x = (ic.left + ic.right) / 2, y = (ic.top + ic.bottom) / 2;
    if (b.bottom <= client.bottom || y >= client.bottom) continue;
    PostMessageW(lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(lv, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    MSG m;
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    printf("  tap on item %d, partly shown: focus %d@%d\n", i, Focused(lv), ScrollPos(lv));
    break;
  }
  DestroyWindow(lv);
  ImageList_Destroy(il);
}

static void PrintItemRects(HWND lv, int i) {
  RECT b = {LVIR_BOUNDS, 0, 0, 0}, l = {LVIR_LABEL, 0, 0, 0}, sb = {LVIR_SELECTBOUNDS, 0, 0, 0};
  SendMessageW(lv, LVM_GETITEMRECT, i, (LPARAM)&b);
  SendMessageW(lv, LVM_GETITEMRECT, i, (LPARAM)&l);
  SendMessageW(lv, LVM_GETITEMRECT, i, (LPARAM)&sb);
  printf("  item %d bounds (%ld,%ld,%ld,%ld) label (%ld,%ld,%ld,%ld) selectbounds (%ld,%ld,%ld,%ld)\n", i, b.left,
         b.top, b.right, b.bottom, l.left, l.top, l.right, l.bottom, sb.left, sb.top, sb.right, sb.bottom);
}

static void PrintUpdate(HWND lv, const char *what) {
  RECT u;
  if (GetUpdateRect(lv, &u, FALSE))
    printf("  %s: update (%ld,%ld,%ld,%ld)\n", what, u.left, u.top, u.right, u.bottom);
  else
    printf("  %s: no update\n", what);
  ValidateRect(lv, 0);
}

// The focused item with the gallery's square cells, whose labels reach below
// the cell: its bounds and label while the control has the focus and after
// it lost it, for a short name and a long one, and what a focus move
// invalidates.
static void FocusedItem(HWND frame) {
  printf("case focused item: list 240x276, images 60, spacing 72 x 72\n");
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, L"list",
                            WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE,
                            0, 0, 240, 276, frame, (HMENU)12, 0, 0);
  HIMAGELIST il = ImageList_Create(60, 60, ILC_COLOR32, 4, 4);
  HDC sdc = GetDC(0);
  HBITMAP bmp = CreateCompatibleBitmap(sdc, 60, 60);
  ReleaseDC(0, sdc);
  ImageList_Add(il, bmp, 0);
  DeleteObject(bmp);
  SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_NORMAL, (LPARAM)il);
  SendMessageW(lv, LVM_SETICONSPACING, 0, MAKELPARAM(72, 72));
  static const wchar_t *const kNames[] = {L"Camera", L"Beach.jpg", L"City.png", L"Clip01.avi",
                                          L"Ile de la Cite au bord de la Seine et du fleuve.jpg", L"Lamp.jpg"};
  for (int i = 0; i < 6; ++i) {
    LVITEMW it = {};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = i;
    it.pszText = (LPWSTR)kNames[i];
    SendMessageW(lv, LVM_INSERTITEMW, 0, (LPARAM)&it);
  }
  SetFocus(lv);
  PrintUpdate(lv, "made");
  const int order[] = {3, 4, 1};
  for (int k = 0; k < 3; ++k) {
    LVITEMW st = {};
    st.stateMask = st.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageW(lv, LVM_SETITEMSTATE, order[k], (LPARAM)&st);
    printf("  focus on item %d, the control focused\n", order[k]);
    PrintUpdate(lv, "state set");
    PrintItemRects(lv, 3);
    PrintItemRects(lv, 4);
  }
  LVITEMW st = {};
  st.stateMask = st.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(lv, LVM_SETITEMSTATE, 4, (LPARAM)&st);
  PrintUpdate(lv, "focus on item 4");
  SetFocus(frame);
  printf("  the control lost the focus\n");
  PrintUpdate(lv, "focus lost");
  PrintItemRects(lv, 4);
  SetFocus(lv);
  printf("  the control has the focus again\n");
  PrintUpdate(lv, "focus back");
  PrintItemRects(lv, 4);
  DestroyWindow(lv);
  ImageList_Destroy(il);
}

int main() {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(0);
  wc.lpszClassName = L"ProbeFrame";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, L"ProbeFrame", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 800, 800, 0, 0,
                               wc.hInstance, 0);
  HDC dc = GetDC(0);
  printf("screen dpi %d\n", GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(0, dc);
  for (int i = 0; i < int(sizeof kCases / sizeof kCases[0]); ++i) Run(frame, kCases[i]);
  FocusedItem(frame);
  DestroyWindow(frame);
  return 0;
}
