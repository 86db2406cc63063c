// A probe of desktop Win32: the list view's notifications around state
// changes.  For each case, on a fresh icon-view list of five items, the
// notifications the parent receives (code, item, new and old state, changed
// mask) and then the focused and selected items.  The cases: LVM_SETITEMSTATE
// that changes nothing, unselecting and selecting all items (item -1), the
// focus given to all items, deleting the focused and selected item, an item
// before it and the last item.  Built for Windows by tools/build-wine.sh and
// run under Wine (null display driver) by tools/wine-test.sh, which compares
// what it prints with lvstateprobe.expected; the emulator's list view is held
// to the same file (tests/cesim/commctrl/listview_test.cpp).
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>

static bool g_log;

static const char *CodeName(UINT code) {
  switch (code) {
    case LVN_ITEMCHANGING: return "LVN_ITEMCHANGING";
    case LVN_ITEMCHANGED: return "LVN_ITEMCHANGED";
    case LVN_DELETEITEM: return "LVN_DELETEITEM";
    case LVN_DELETEALLITEMS: return "LVN_DELETEALLITEMS";
    case LVN_INSERTITEM: return "LVN_INSERTITEM";
    default: return 0;
  }
}

static LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && g_log) {
    const NMHDR *hdr = (const NMHDR *)l;
    const char *name = CodeName(hdr->code);
    if (name) {
      const NMLISTVIEW *nm = (const NMLISTVIEW *)l;
      printf("  %s item %d new 0x%x old 0x%x changed 0x%x\n", name, nm->iItem, nm->uNewState, nm->uOldState,
             nm->uChanged);
    }
  }
  return DefWindowProcW(h, m, w, l);
}

static void SetState(HWND lv, int i, UINT state, UINT mask) {
  LVITEMW it = {};
  it.state = state;
  it.stateMask = mask;
  BOOL ok = (BOOL)SendMessageW(lv, LVM_SETITEMSTATE, WPARAM(i), (LPARAM)&it);
  printf("  LVM_SETITEMSTATE answers %d\n", ok);
}

static void Report(HWND lv) {
  printf("  after: %d items, focused", (int)SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0));
  int n = (int)SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0);
  for (int i = 0; i < n; ++i)
    if (SendMessageW(lv, LVM_GETITEMSTATE, i, LVIS_FOCUSED) & LVIS_FOCUSED) printf(" %d", i);
  printf(", selected");
  for (int i = 0; i < n; ++i)
    if (SendMessageW(lv, LVM_GETITEMSTATE, i, LVIS_SELECTED) & LVIS_SELECTED) printf(" %d", i);
  printf("\n");
}

static HWND Make(HWND parent, DWORD style) {
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, L"list", WS_CHILD | WS_VISIBLE | LVS_ICON | style, 0, 0, 240, 276,
                            parent, (HMENU)12, 0, 0);
  for (int i = 0; i < 5; ++i) {
    wchar_t text[16];
    wsprintfW(text, L"item %d", i);
    LVITEMW it = {};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = text;
    SendMessageW(lv, LVM_INSERTITEMW, 0, (LPARAM)&it);
  }
  return lv;
}

enum Action { kSet, kDelete };
struct Case {
  const char *name;
  DWORD style;
  int focus, selected, alsoSelected;  // the state before (-1: none)
  Action action;
  int item;
  UINT state, mask;
};

static const Case kCases[] = {
    {"select the selected item again", LVS_SINGLESEL, 2, 2, -1, kSet, 2, LVIS_SELECTED, LVIS_SELECTED},
    {"focus the focused item again", LVS_SINGLESEL, 2, 2, -1, kSet, 2, LVIS_FOCUSED, LVIS_FOCUSED},
    {"an empty mask", LVS_SINGLESEL, 2, 2, -1, kSet, 3, LVIS_SELECTED, 0},
    {"unselect all", LVS_SINGLESEL, 2, 2, -1, kSet, -1, 0, LVIS_SELECTED},
    {"unselect all, none selected", LVS_SINGLESEL, 2, -1, -1, kSet, -1, 0, LVIS_SELECTED},
    {"unselect all, two selected", 0, 2, 1, 3, kSet, -1, 0, LVIS_SELECTED},
    {"select all", 0, 2, 1, -1, kSet, -1, LVIS_SELECTED, LVIS_SELECTED},
    {"select all, single selection", LVS_SINGLESEL, 2, 1, -1, kSet, -1, LVIS_SELECTED, LVIS_SELECTED},
    {"focus all", LVS_SINGLESEL, 2, 2, -1, kSet, -1, LVIS_FOCUSED, LVIS_FOCUSED},
    {"unfocus all", LVS_SINGLESEL, 2, 2, -1, kSet, -1, 0, LVIS_FOCUSED},
    {"delete the focused and selected item", LVS_SINGLESEL, 2, 2, -1, kDelete, 2, 0, 0},
    {"delete an item before the focused one", LVS_SINGLESEL, 2, 2, -1, kDelete, 0, 0, 0},
    {"delete the last item, focused and selected", LVS_SINGLESEL, 4, 4, -1, kDelete, 4, 0, 0},
    {"delete the selected item, focus elsewhere", 0, 1, 3, -1, kDelete, 3, 0, 0},
};

int main() {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ParentProc;
  wc.hInstance = GetModuleHandleW(0);
  wc.lpszClassName = L"ProbeParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, L"ProbeParent", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, 0, 0,
                                wc.hInstance, 0);
  for (int k = 0; k < int(sizeof kCases / sizeof kCases[0]); ++k) {
    const Case &c = kCases[k];
    printf("case %s\n", c.name);
    HWND lv = Make(parent, c.style);
    if (c.focus >= 0) {
      LVITEMW it = {};
      it.state = it.stateMask = LVIS_FOCUSED;
      SendMessageW(lv, LVM_SETITEMSTATE, c.focus, (LPARAM)&it);
    }
    const int sel[2] = {c.selected, c.alsoSelected};
    for (int j = 0; j < 2; ++j)
      if (sel[j] >= 0) {
        LVITEMW it = {};
        it.state = it.stateMask = LVIS_SELECTED;
        SendMessageW(lv, LVM_SETITEMSTATE, sel[j], (LPARAM)&it);
      }
    g_log = true;
    if (c.action == kSet) {
      SetState(lv, c.item, c.state, c.mask);
    } else {
      BOOL ok = (BOOL)SendMessageW(lv, LVM_DELETEITEM, c.item, 0);
      printf("  LVM_DELETEITEM answers %d\n", ok);
    }
    g_log = false;
    Report(lv);
    DestroyWindow(lv);
  }
  DestroyWindow(parent);
  return 0;
}
