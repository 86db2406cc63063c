// A probe of desktop Win32: the standard vertical scroll bar's parts.  A
// window with WS_VSCROLL, 100 x 200 at (20, 40), its bar scrolling 0..599 by
// pages of 200; for each case the bar is set to a position (and arrows
// disabled), a release is posted at a point of the bar and a press there is
// sent (WM_NCLBUTTONDOWN, HTVSCROLL), as a tap that is pressed and lifted
// together; the WM_VSCROLL codes the window gets are printed.  Also the
// metrics the bar's size comes from.  Built for Windows by
// tools/build-wine.sh and run under Wine by tools/wine-test.sh (null display
// driver), which compares what it prints with scrollbarprobe.expected.
// "@press": an SB_THUMBTRACK sent while the release was still queued.
#include <windows.h>
#include <stdio.h>

static char g_codes[512];

static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_VSCROLL) {
    char one[32];
    static const char *names[] = {"LINEUP", "LINEDOWN", "PAGEUP", "PAGEDOWN", "THUMBPOSITION",
                                  "THUMBTRACK", "TOP", "BOTTOM", "ENDSCROLL"};
    int code = LOWORD(w);
    MSG up;
    bool pressed = PeekMessageW(&up, 0, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE) != 0;  // the release still waits
    if (code == SB_THUMBTRACK) snprintf(one, sizeof one, " %s(%d)%s", names[code], HIWORD(w), pressed ? "@press" : "");
    else if (code == SB_THUMBPOSITION) snprintf(one, sizeof one, " %s(%d)", names[code], HIWORD(w));
    else snprintf(one, sizeof one, " %s", code <= 8 ? names[code] : "?");
    strncat(g_codes, one, sizeof g_codes - strlen(g_codes) - 1);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

int main() {
  setvbuf(stdout, 0, _IONBF, 0);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(0);
  wc.lpszClassName = L"ScrollProbe";
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, L"ScrollProbe", L"bar", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 20, 40, 100, 200, 0, 0,
                           wc.hInstance, 0);
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 599, 200, 0, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  int arrow = GetSystemMetrics(SM_CYVSCROLL), bar = GetSystemMetrics(SM_CXVSCROLL);
  printf("metrics: SM_CXVSCROLL == SM_CYVSCROLL %d, SM_CYVTHUMB == SM_CYVSCROLL %d\n", bar == arrow,
         GetSystemMetrics(SM_CYVTHUMB) == arrow);
  RECT wr;
  GetWindowRect(h, &wr);
  const int bottom = wr.bottom - wr.top;
  struct Case {
    const char *what;
    int pos;
    UINT disabled;
    int y;  // in the window; negative: from its bottom
  } cases[] = {
      {"up arrow", 200, ESB_ENABLE_BOTH, 2},
      {"up arrow's last row", 200, ESB_ENABLE_BOTH, 1000},  // arrow - 1
      {"down arrow", 200, ESB_ENABLE_BOTH, -3},
      {"shaft above the thumb", 200, ESB_ENABLE_BOTH, 1001},  // arrow + 2
      {"shaft below the thumb", 200, ESB_ENABLE_BOTH, 1002},  // bottom - arrow - 2
      {"thumb", 200, ESB_ENABLE_BOTH, 100},
      {"thumb between two pixels", 100, ESB_ENABLE_BOTH, 60},
      {"up arrow at the top", 0, ESB_ENABLE_BOTH, 2},
      {"down arrow at the end", 400, ESB_ENABLE_BOTH, -3},
      {"up arrow disabled", 200, ESB_DISABLE_UP, 2},
      {"down arrow disabled", 200, ESB_DISABLE_DOWN, -3},
      {"shaft above the thumb, up disabled", 200, ESB_DISABLE_UP, 1001},
      {"down arrow with the up one disabled", 200, ESB_DISABLE_UP, -3},
      {"both disabled: up arrow", 200, ESB_DISABLE_BOTH, 2},
      {"both disabled: shaft's top", 200, ESB_DISABLE_BOTH, 1001},
      {"both disabled: shaft where the thumb was", 200, ESB_DISABLE_BOTH, 100},
      {"both disabled: shaft's bottom", 200, ESB_DISABLE_BOTH, 1002},
      {"both disabled: down arrow", 200, ESB_DISABLE_BOTH, -3},
  };
  for (const Case &c : cases) {
    SetScrollPos(h, SB_VERT, c.pos, TRUE);
    EnableScrollBar(h, SB_VERT, ESB_ENABLE_BOTH);
    BOOL disabled = c.disabled ? EnableScrollBar(h, SB_VERT, c.disabled) : FALSE;
    SCROLLBARINFO sbi = {sizeof sbi};
    GetScrollBarInfo(h, OBJID_VSCROLL, &sbi);
    int y = c.y == 1000 ? arrow - 1 : c.y == 1001 ? arrow + 2 : c.y == 1002 ? bottom - arrow - 2 : c.y < 0 ? bottom + c.y : c.y;
    POINT pt = {wr.right - 3, wr.top + y};
    LRESULT hit = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    g_codes[0] = 0;
    POINT client = pt;
    ScreenToClient(h, &client);
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    SendMessageW(h, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(pt.x, pt.y));
    MSG m;
    while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    printf("%s (pos %d): hit %d, codes%s", c.what, c.pos, (int)hit, g_codes[0] ? g_codes : " none");
    if (c.disabled)
      printf(" (EnableScrollBar %d, up arrow state %#lx, down arrow state %#lx)", disabled, sbi.rgstate[1], sbi.rgstate[5]);
    printf("\n");
  }
  DestroyWindow(h);
  return 0;
}
