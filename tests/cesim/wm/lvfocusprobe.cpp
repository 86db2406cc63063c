// A probe of desktop Win32: what LVM_SETITEMSTATE does to the view when it
// gives the focus (or only the selection) to an item that is out of view or
// only partly in view, set up as the gallery sets up its list (icon view,
// single selection, selection always shown, auto-arrange, its own icon
// spacing, forty items, more than a screen).  For each case, on a list that
// shows its first items, all painted, with item 0 focused and selected: the
// notifications and paints that come while the message is sent, in their
// order, then whether the list scrolled, whether the item is wholly in view
// and whether anything is left to paint.  Built for Windows by
// tools/build-wine.sh and run under Wine (null display driver; the X11 driver
// on a 240 x 320 screen prints the same) by tools/wine-test.sh, which
// compares what it prints with lvfocusprobe.expected; the emulator's list
// view is held to the same file (tests/cesim/commctrl/listview_test.cpp).
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>

static HWND g_lv;
static WNDPROC g_old;
static bool g_log;

static LRESULT CALLBACK LvProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT && g_log) printf("  paint\n");
  return CallWindowProcW(g_old, h, m, w, l);
}

static LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && g_log) {
    const NMHDR *hdr = (const NMHDR *)l;
    const NMLISTVIEW *nm = (const NMLISTVIEW *)l;
    if (hdr->code == LVN_ITEMCHANGING || hdr->code == LVN_ITEMCHANGED)
      printf("  %s item %d new 0x%x old 0x%x\n", hdr->code == LVN_ITEMCHANGING ? "LVN_ITEMCHANGING" : "LVN_ITEMCHANGED",
             nm->iItem, nm->uNewState, nm->uOldState);
  }
  return DefWindowProcW(h, m, w, l);
}

static void Pump() {
  for (int round = 0; round < 3; ++round) {
    MSG msg;
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(50);
  }
}

static int OriginY() {
  POINT o = {0, 0};
  SendMessageW(g_lv, LVM_GETORIGIN, 0, (LPARAM)&o);
  return o.y;
}

// The item's place: 1 wholly in view, 0 partly, -1 not at all.
static int InView(int i) {
  RECT r, c;
  r.left = LVIR_BOUNDS;
  SendMessageW(g_lv, LVM_GETITEMRECT, i, (LPARAM)&r);
  GetClientRect(g_lv, &c);
  if (r.top >= c.top && r.bottom <= c.bottom) return 1;
  return r.bottom > c.top && r.top < c.bottom ? 0 : -1;
}

static const char *Place(int p) { return p > 0 ? "in view" : p == 0 ? "partly in view" : "out of view"; }

// The first item of the first row that is not wholly in view (partly: the
// row the bottom edge cuts; else the first row below the view).
static int FirstItem(int want) {
  int n = (int)SendMessageW(g_lv, LVM_GETITEMCOUNT, 0, 0);
  for (int i = 0; i < n; ++i)
    if (InView(i) == want) return i;
  return -1;
}

enum Where { kPartly, kBelow, kInView, kFocusedBelow };
struct Case {
  const char *name;
  Where where;
  UINT state, mask;
};

static const Case kCases[] = {
    {"focus and select an item below the view", kBelow, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED},
    {"focus an item below the view", kBelow, LVIS_FOCUSED, LVIS_FOCUSED},
    {"select an item below the view", kBelow, LVIS_SELECTED, LVIS_SELECTED},
    {"focus and select an item partly in view", kPartly, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED},
    {"focus and select an item in view", kInView, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED},
    {"focus the focused item again, it below the view", kFocusedBelow, LVIS_FOCUSED, LVIS_FOCUSED},
};

int main() {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ParentProc;
  wc.hInstance = GetModuleHandleW(0);
  wc.lpszClassName = L"ProbeParent";
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, L"ProbeParent", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, 0, 0,
                                wc.hInstance, 0);
  HIMAGELIST il = ImageList_Create(48, 48, ILC_COLOR32, 4, 4);
  HBITMAP bmp = CreateBitmap(48, 48, 1, 32, 0);
  ImageList_Add(il, bmp, 0);
  for (int k = 0; k < int(sizeof kCases / sizeof kCases[0]); ++k) {
    const Case &c = kCases[k];
    printf("case %s\n", c.name);
    g_lv = CreateWindowExW(0, WC_LISTVIEWW, L"list",
                           WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE |
                               LVS_SHAREIMAGELISTS,
                           0, 26, 240, 294, parent, (HMENU)1, wc.hInstance, 0);
    SendMessageW(g_lv, LVM_SETIMAGELIST, LVSIL_NORMAL, (LPARAM)il);
    SendMessageW(g_lv, LVM_SETICONSPACING, 0, MAKELPARAM(72, 72));
    for (int i = 0; i < 40; ++i) {
      wchar_t text[16];
      wsprintfW(text, L"item%d.jpg", i);
      LVITEMW it = {};
      it.mask = LVIF_TEXT | LVIF_IMAGE;
      it.iItem = i;
      it.pszText = text;
      SendMessageW(g_lv, LVM_INSERTITEMW, 0, (LPARAM)&it);
    }
    LVITEMW first = {};
    first.state = first.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageW(g_lv, LVM_SETITEMSTATE, 0, (LPARAM)&first);
    int item = c.where == kPartly ? FirstItem(0) : c.where == kInView ? 1 : FirstItem(-1);
    if (c.where == kFocusedBelow) {
      // The focus on the item, then the view scrolled back to the top.
      LVITEMW f = {};
      f.state = f.stateMask = LVIS_FOCUSED;
      SendMessageW(g_lv, LVM_SETITEMSTATE, item, (LPARAM)&f);
      SendMessageW(g_lv, LVM_ENSUREVISIBLE, 0, FALSE);
    }
    g_old = (WNDPROC)SetWindowLongPtrW(g_lv, GWLP_WNDPROC, (LONG_PTR)LvProc);
    UpdateWindow(parent);
    Pump();
    printf("  the item: %s\n", Place(InView(item)));
    int before = OriginY();
    g_log = true;
    LVITEMW it = {};
    it.state = c.state;
    it.stateMask = c.mask;
    BOOL ok = (BOOL)SendMessageW(g_lv, LVM_SETITEMSTATE, item, (LPARAM)&it);
    printf("  LVM_SETITEMSTATE answers %d\n", ok);
    g_log = false;
    RECT u;
    printf("  after: %s, the item %s, %s\n", OriginY() != before ? "scrolled" : "not scrolled", Place(InView(item)),
           GetUpdateRect(g_lv, &u, FALSE) ? "some left to paint" : "nothing left to paint");
    SetWindowLongPtrW(g_lv, GWLP_WNDPROC, (LONG_PTR)g_old);
    DestroyWindow(g_lv);
  }
  DestroyWindow(parent);
  return 0;
}
