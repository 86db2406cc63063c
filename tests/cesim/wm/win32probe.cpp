// A probe of desktop Win32: the message orders and results that the emulator's
// window manager and list view follow where no Windows CE document decides
// (cesim/README.md lists them).  Built for Windows by tools/build-wine.sh and
// run under Wine (null display driver) by tools/wine-test.sh, which compares
// what it prints with win32probe.expected.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <wchar.h>

// Returns null for a message that is not listed, and Proc then prints nothing for it. Adding a
// case here therefore adds lines to the output that is compared with the expected text.
static const char *Name(UINT m) {
  switch (m) {
    case WM_ERASEBKGND: return "ERASEBKGND"; case WM_PAINT: return "PAINT";
    case WM_WINDOWPOSCHANGING: return "WPCHANGING"; case WM_WINDOWPOSCHANGED: return "WPCHANGED";
    case WM_SHOWWINDOW: return "SHOWWINDOW"; case WM_ACTIVATE: return "ACTIVATE";
    case WM_KILLFOCUS: return "KILLFOCUS"; case WM_SETFOCUS: return "SETFOCUS";
    case WM_DESTROY: return "DESTROY"; case WM_NCDESTROY: return "NCDESTROY";
    case WM_MOVE: return "MOVE"; case WM_SIZE: return "SIZE"; case WM_NCPAINT: return "NCPAINT";
    case WM_NCACTIVATE: return "NCACTIVATE"; case WM_ACTIVATEAPP: return "ACTIVATEAPP";
    case WM_CAPTURECHANGED: return "CAPTURECHANGED";
    default: return 0;
  }
}
// Slot i here belongs to slot i of g_hw, and g_n counts the slots in use. Entries stay after their
// window is destroyed, so messages that arrive during destruction can still be named.
static const char *g_tag[64];
static HWND g_hw[64]; static int g_n;
// Searches from the oldest entry. A null handle, such as GetFocus() gives when nothing has the
// focus, comes out as "?".
static const char *Tag(HWND h) { for (int i = 0; i < g_n; ++i) if (g_hw[i] == h) return g_tag[i]; return "?"; }
// Runs after CreateWindowExW has returned, so messages sent during creation, while g_log is on,
// are logged under "?".
static void Reg(HWND h, const char *t) { g_hw[g_n] = h; g_tag[g_n++] = t; }
// g_log silences set-up steps. g_inPaint is true just while BeginPaint runs, which lets the nested
// Proc call mark an erase that comes from there.
static bool g_log = false, g_inPaint = false;

// Prints the message before handling it, so messages that DefWindowProcW sends in turn appear
// below the one that caused them. LvParent also ends here for whatever it does not answer itself.
static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  const char *n = Name(m);
  if (g_log && n) {
    // For both of these messages lParam points to a WINDOWPOS. The mask 0x3ff keeps the ten low
    // flag bits: 0x1805 would print as 0005, and SWP_NOSENDCHANGING (0x400) is dropped.
    if (m == WM_WINDOWPOSCHANGING || m == WM_WINDOWPOSCHANGED) {
      WINDOWPOS *p = (WINDOWPOS *)l;
      printf("  %s %s x=%d y=%d cx=%d cy=%d flags=%04x\n", Tag(h), n, p->x, p->y, p->cx, p->cy, p->flags & 0x3ff);
    } else if (m == WM_ACTIVATE) {
      // The low word is the activation state; the high word, which tells whether the window is
      // minimized, is left out.
      printf("  %s %s %d\n", Tag(h), n, LOWORD(w));
    } else {
      printf("  %s %s%s\n", Tag(h), n, (m == WM_ERASEBKGND && g_inPaint) ? " (in BeginPaint)" : "");
    }
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps; g_inPaint = true;
    // BeginPaint sends WM_ERASEBKGND from inside the call if an erase is pending, and it validates
    // the update region. Without that, WM_PAINT would be produced again at each peek and Pump
    // would not end.
    BeginPaint(h, &ps); g_inPaint = false;
    if (g_log) printf("    %s rcPaint %ld,%ld,%ld,%ld\n", Tag(h), ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// Returns once the queue is empty. WM_PAINT is produced after other queued messages, so painting
// that was put off shows up under the "pump" headings and not under the call that caused it.
static void Pump() { MSG msg; while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&msg); }

static HWND g_lv; static HWND g_lvParent;
// Reports the list view's notifications while g_log is on. With logging off they go to Proc and
// get the default answer.
static LRESULT CALLBACK LvParent(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && g_log) {
    NMHDR *hdr = (NMHDR *)l;
    const char *c = 0; char buf[32];
    switch (hdr->code) {
      case NM_CLICK: c = "NM_CLICK"; break; case NM_RELEASEDCAPTURE: c = "NM_RELEASEDCAPTURE"; break;
      case NM_SETFOCUS: c = "NM_SETFOCUS"; break; case NM_KILLFOCUS: c = "NM_KILLFOCUS"; break;
      case LVN_ITEMCHANGING: c = "LVN_ITEMCHANGING"; break; case LVN_ITEMCHANGED: c = "LVN_ITEMCHANGED"; break;
      case LVN_DELETEITEM: c = "LVN_DELETEITEM"; break; case LVN_DELETEALLITEMS: c = "LVN_DELETEALLITEMS"; break;
      case LVN_ITEMACTIVATE: c = "LVN_ITEMACTIVATE"; break; case NM_CUSTOMDRAW: c = "NM_CUSTOMDRAW"; break;
      case LVN_BEGINDRAG: c = "LVN_BEGINDRAG"; break; case NM_HOVER: c = "NM_HOVER"; break;
      // Notification codes count down from zero as unsigned values, so the cast prints a small
      // negative number. buf is declared outside the switch because c still points to it
      // afterwards.
      default: sprintf(buf, "code %d", (int)hdr->code); c = buf;
    }
    if (hdr->code == NM_CUSTOMDRAW) {
      NMLVCUSTOMDRAW *cd = (NMLVCUSTOMDRAW *)l;
      printf("  %s stage=%08lx item=%lu rc=%ld,%ld,%ld,%ld state=%x\n", c, cd->nmcd.dwDrawStage, (unsigned long)cd->nmcd.dwItemSpec,
             cd->nmcd.rc.left, cd->nmcd.rc.top, cd->nmcd.rc.right, cd->nmcd.rc.bottom, cd->nmcd.uItemState);
      // The control sends the later drawing stages only if asked. This answer requests the item
      // stages and the final postpaint; the next line requests a postpaint for each item.
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYPOSTPAINT;
      return 0;
    }
    NMLISTVIEW *nm = (NMLISTVIEW *)l;
    // Only for these codes is the structure read past its NMHDR. NM_CLICK carries an
    // NMITEMACTIVATE, whose first fields lie as in NMLISTVIEW. The item count is asked for inside
    // the notification, so it shows whether an item is already gone at that moment.
    if (hdr->code == LVN_ITEMCHANGING || hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_DELETEITEM || hdr->code == NM_CLICK || hdr->code == LVN_ITEMACTIVATE)
      printf("  %s item=%d new=%x old=%x capture=%s count=%d\n", c, nm->iItem, nm->uNewState, nm->uOldState,
             GetCapture() == g_lv ? "lv" : GetCapture() ? "other" : "none", (int)SendMessageW(g_lv, LVM_GETITEMCOUNT, 0, 0));
    else
      printf("  %s capture=%s\n", c, GetCapture() == g_lv ? "lv" : GetCapture() ? "other" : "none");
    // Zero lets LVN_ITEMCHANGING go ahead, and after LVN_DELETEALLITEMS it keeps the
    // LVN_DELETEITEM notifications coming.
    return 0;
  }
  return Proc(h, m, w, l);
}

// The scenes share their windows and build on each other: the child's 20,20 70x70 in K1 is the
// result of A3 and A7. Moving or changing a scene alters the output of later ones.
int main() {
  // Unbuffered, so that lines already printed are not lost if a later step ends the process early.
  setvbuf(stdout, 0, _IONBF, 0);
  HINSTANCE inst = GetModuleHandleW(0);
  WNDCLASSW wc = {}; wc.lpfnWndProc = Proc; wc.hInstance = inst; wc.lpszClassName = L"P";
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH); RegisterClassW(&wc);
  wc.lpfnWndProc = LvParent; wc.lpszClassName = L"LP"; RegisterClassW(&wc);

  // Made without WS_VISIBLE and before g_log is set, so that A1 and A2 log the showing by itself.
  // WS_CLIPCHILDREN keeps the child's area out of this window's painting, which K1 and K2 depend
  // on.
  HWND top = CreateWindowExW(0, L"P", L"top", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 200, 200, 0, 0, inst, 0); Reg(top, "top");
  HWND child = CreateWindowExW(0, L"P", L"c", WS_CHILD | WS_CLIPSIBLINGS, 10, 10, 50, 50, top, 0, inst, 0); Reg(child, "child");
  g_log = true;
  printf("A1 ShowWindow(child, SW_SHOW) while top hidden\n"); ShowWindow(child, SW_SHOW);
  printf("A2 ShowWindow(top, SW_SHOW)\n"); ShowWindow(top, SW_SHOW);
  printf("A2 pump\n"); Pump();
  printf("A3 SetWindowPos(child) move\n"); SetWindowPos(child, 0, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  printf("A3 pump\n"); Pump();
  printf("A4 SetWindowPos(child) resize\n"); SetWindowPos(child, 0, 0, 0, 60, 60, SWP_NOMOVE | SWP_NOZORDER);
  printf("A4 pump\n"); Pump();
  // The child is already at 20,20 (A3) and 60x60 (A4), so this asks for the state it has, without
  // the flags that say so.
  printf("A5 SetWindowPos(child) nothing changes\n"); SetWindowPos(child, 0, 20, 20, 60, 60, SWP_NOZORDER);
  // The flags make the call ignore 7,8,9,10; the log shows which numbers the WINDOWPOS carries in
  // that case.
  printf("A6 SetWindowPos(child, NOMOVE|NOSIZE, caller values 7,8,9,10)\n"); SetWindowPos(child, 0, 7, 8, 9, 10, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  printf("A7 SetWindowPos(child, NOMOVE, 7,8,70,70)\n"); SetWindowPos(child, 0, 7, 8, 70, 70, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  printf("B1 invalidate top+child, UpdateWindow(top)\n");
  // UpdateWindow sends WM_PAINT straight to the window, past the queue. What is printed before the
  // next heading was painted at once, and the rest waited for Pump.
  InvalidateRect(top, 0, TRUE); InvalidateRect(child, 0, TRUE); UpdateWindow(top);
  printf("B1 after UpdateWindow; pump\n"); Pump();
  printf("C1 ShowWindow(child, SW_HIDE)\n"); ShowWindow(child, SW_HIDE);
  printf("C2 ShowWindow(child, SW_SHOW)\n"); ShowWindow(child, SW_SHOW);
  Pump();
  printf("K1 rcPaint of parent invalidated whole (child at 20,20 70x70)\n"); InvalidateRect(top, 0, FALSE); UpdateWindow(top); Pump();
  // The rectangle lies inside the child, which covers 20 to 90 both ways, so none of the parent's
  // own unclipped area is invalidated.
  printf("K2 rcPaint of parent invalidated only under the child\n"); { RECT r = {30, 30, 60, 60}; InvalidateRect(top, &r, FALSE); } UpdateWindow(top); Pump();
  printf("K3 rcPaint of child that sticks out of the parent\n");
  // The child spans 150 to 250 in a parent 200 wide and high, so just its top left 50x50 can be
  // seen.
  SetWindowPos(child, 0, 150, 150, 100, 100, SWP_NOZORDER); Pump(); InvalidateRect(child, 0, FALSE); UpdateWindow(child); Pump();
  printf("J1 invalidate hidden child, GetUpdateRect\n"); ShowWindow(child, SW_HIDE); Pump();
  // GetUpdateRect is asked before any pumping, because painting would validate the region. Passing
  // FALSE keeps the query from sending an erase.
  InvalidateRect(child, 0, TRUE); { RECT r; BOOL b = GetUpdateRect(child, &r, FALSE); printf("  hidden: %d %ld,%ld,%ld,%ld\n", b, r.left, r.top, r.right, r.bottom); }
  // SWP_SHOWWINDOW undoes the hide of J1. The child is then visible by its style but clipped away
  // entirely, a different case from a hidden one.
  printf("J2 child outside parent, visible, invalidate, GetUpdateRect\n"); SetWindowPos(child, 0, 500, 500, 10, 10, SWP_NOZORDER | SWP_SHOWWINDOW); Pump();
  InvalidateRect(child, 0, TRUE); { RECT r; BOOL b = GetUpdateRect(child, &r, FALSE); printf("  outside: %d %ld,%ld,%ld,%ld\n", b, r.left, r.top, r.right, r.bottom); }
  printf("J3 invalidate visible child then hide: update region\n"); SetWindowPos(child, 0, 10, 10, 10, 10, SWP_NOZORDER); Pump();
  InvalidateRect(child, 0, TRUE); ShowWindow(child, SW_HIDE); { RECT r; BOOL b = GetUpdateRect(child, &r, FALSE); printf("  after hide: %d %ld,%ld,%ld,%ld\n", b, r.left, r.top, r.right, r.bottom); }
  Pump();

  printf("D1 destroy active window with focus\n");
  HWND a = CreateWindowExW(0, L"P", L"a", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, inst, 0); Reg(a, "a");
  Pump(); SetFocus(a); printf("  active=%s focus=%s\n", Tag(GetActiveWindow()), Tag(GetFocus()));
  DestroyWindow(a);
  printf("  after: active=%s focus=%s\n", Tag(GetActiveWindow()), Tag(GetFocus()));
  printf("D2 destroy active window whose child has focus\n");
  a = CreateWindowExW(0, L"P", L"a2", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, inst, 0); Reg(a, "a2");
  HWND ac = CreateWindowExW(0, L"P", L"a2c", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a, 0, inst, 0); Reg(ac, "a2c");
  Pump(); SetFocus(ac); DestroyWindow(a); Pump();
  printf("D3 destroy the active owned popup, another top-level window above its owner\n");
  HWND own = CreateWindowExW(0, L"P", L"own", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, inst, 0); Reg(own, "own");
  HWND above = CreateWindowExW(0, L"P", L"above", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0, 0, inst, 0); Reg(above, "above");
  // Creation order puts a3 above "above" and that above "own". Destroying a3 then shows whether
  // activation goes to the owner or to the next window in the z-order.
  a = CreateWindowExW(0, L"P", L"a3", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, own, 0, inst, 0); Reg(a, "a3");
  Pump(); SetFocus(a); DestroyWindow(a); Pump();
  printf("  after: active=%s focus=%s\n", Tag(GetActiveWindow()), Tag(GetFocus()));

  printf("H _wcsicmp\n");
  printf("  A/a %d  \\xc4/\\xe4 %d  \\x410/\\x430 %d  \\xdf/\\x1e9e %d\n", _wcsicmp(L"A", L"a"), _wcsicmp(L"\xc4", L"\xe4"), _wcsicmp(L"\x410", L"\x430"), _wcsicmp(L"\xdf", L"\x1e9e"));
  // The literal is split because a hex escape takes as many hex digits as follow: "\xc4b" would be
  // a single character.
  printf("  _wcsnicmp \\xc4b/\\xe4B %d; towlower(0xc4)=%x\n", _wcsnicmp(L"\xc4" L"b", L"\xe4" L"B", 2), towlower(0xc4));
  printf("  lstrcmpiW \\xc4/\\xe4 %d\n", lstrcmpiW(L"\xc4", L"\xe4"));

  printf("F list view\n");
  INITCOMMONCONTROLSEX ic = {sizeof ic, ICC_LISTVIEW_CLASSES}; InitCommonControlsEx(&ic);
  g_log = false;
  g_lvParent = CreateWindowExW(0, L"LP", L"lp", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, 0, 0, inst, 0); Reg(g_lvParent, "lp");
  g_lv = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, 0, 0, 240, 320, g_lvParent, (HMENU)5, inst, 0); Reg(g_lv, "lv");
  { HIMAGELIST il = ImageList_Create(32, 32, ILC_COLOR32, 1, 1); HDC sdc = GetDC(0); HBITMAP bm = CreateCompatibleBitmap(sdc, 32, 32); ReleaseDC(0, sdc); ImageList_Add(il, bm, 0); SendMessageW(g_lv, LVM_SETIMAGELIST, LVSIL_NORMAL, (LPARAM)il); }
  SendMessageW(g_lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
  for (int i = 0; i < 3; ++i) { LVITEMW it = {}; it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE; it.iItem = i; it.pszText = (LPWSTR)L"item"; it.lParam = 100 + i; SendMessageW(g_lv, LVM_INSERTITEMW, 0, (LPARAM)&it); }
  Pump();
  // LVM_GETITEMRECT reads the wanted part from the left field and then overwrites the whole
  // rectangle, hence the odd initial value.
  RECT r0 = {LVIR_BOUNDS}; SendMessageW(g_lv, LVM_GETITEMRECT, 0, (LPARAM)&r0);
  RECT r1 = {LVIR_BOUNDS}; SendMessageW(g_lv, LVM_GETITEMRECT, 1, (LPARAM)&r1);
  printf("  item0 %ld,%ld,%ld,%ld item1 %ld,%ld,%ld,%ld\n", r0.left, r0.top, r0.right, r0.bottom, r1.left, r1.top, r1.right, r1.bottom);
  g_log = true;
  printf("F0 paint (custom draw)\n"); InvalidateRect(g_lv, 0, TRUE); UpdateWindow(g_lv);
  int x = (r0.left + r0.right) / 2, y = (r0.top + r0.bottom) / 2;
  printf("F1 tap item 0 (focus elsewhere)\n");
  SetFocus(g_lvParent);
  // The release is queued before the press is sent, because the control may wait for further mouse
  // input while handling the press. With the release already there, the press ends as a tap.
  PostMessageW(g_lv, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  SendMessageW(g_lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  printf("  after down: capture=%s\n", GetCapture() == g_lv ? "lv" : GetCapture() ? "other" : "none");
  Pump();
  printf("  after pump: capture=%s\n", GetCapture() == g_lv ? "lv" : GetCapture() ? "other" : "none");
  x = (r1.left + r1.right) / 2; y = (r1.top + r1.bottom) / 2;
  printf("F2 tap item 1 (item 0 selected, lv has focus)\n");
  PostMessageW(g_lv, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  SendMessageW(g_lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  Pump();
  printf("F3 tap empty space\n");
  PostMessageW(g_lv, WM_LBUTTONUP, 0, MAKELPARAM(230, 300));
  SendMessageW(g_lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(230, 300));
  Pump();
  printf("K arrows from no focused item, auto-arranged, 30 items, 240 wide, icon spacing 72 (focus after each of 3 presses)\n");
  g_log = false;
  HWND kv = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL | LVS_AUTOARRANGE, 0, 0, 240, 300, g_lvParent, (HMENU)6, inst, 0); Reg(kv, "kv");
  // 72 goes three times into 240, so the 30 items form three columns. A vertical arrow should then
  // move the index by 3 and a horizontal one by 1.
  SendMessageW(kv, LVM_SETICONSPACING, 0, MAKELPARAM(72, 72));
  for (int i = 0; i < 30; ++i) { LVITEMW it = {}; it.mask = LVIF_TEXT; it.iItem = i; it.pszText = (LPWSTR)L"item"; SendMessageW(kv, LVM_INSERTITEMW, 0, (LPARAM)&it); }
  { const UINT keys[] = {VK_DOWN, VK_RIGHT, VK_UP, VK_LEFT}; const char *names[] = {"Down", "Right", "Up", "Left"};
    for (int k = 0; k < 4; ++k) {
      // Item -1 addresses all items, and a zero state under this mask clears focus and selection,
      // so each key starts with no focused item.
      LVITEMW st = {}; st.stateMask = LVIS_FOCUSED | LVIS_SELECTED; SendMessageW(kv, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&st);
      printf("  %s:", names[k]);
      for (int n = 0; n < 3; ++n) { SendMessageW(kv, WM_KEYDOWN, keys[k], 0); printf(" %d", (int)SendMessageW(kv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED)); }
      printf("\n");
    } }
  DestroyWindow(kv);
  g_log = true;
  printf("G1 LVM_DELETEALLITEMS\n"); SendMessageW(g_lv, LVM_DELETEALLITEMS, 0, 0);
  // Fills the list again after G1 emptied it, so that G2 destroys a list view that still has
  // items.
  for (int i = 0; i < 3; ++i) { LVITEMW it = {}; it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE; it.iItem = i; it.pszText = (LPWSTR)L"item"; it.lParam = 100 + i; SendMessageW(g_lv, LVM_INSERTITEMW, 0, (LPARAM)&it); }
  printf("G2 DestroyWindow(lv)\n"); DestroyWindow(g_lv);
  return 0;
}
