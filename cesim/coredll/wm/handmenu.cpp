// The menu the user works by hand (the live window).  With no choice queued
// and by-hand menus on, TrackPopupMenuEx shows the menu in a window of its
// own in front of everything (class "#32768", the platform's menu class) and
// runs a modal loop on the calling thread, as the platform's menus do: the
// pen picks an item at its release (pressing outside the menu dismisses it),
// Up and Down move the highlight over the items that can be chosen, Return
// chooses the highlighted item and Escape dismisses.
//
// The state: one HandMenu per menu window (its items, their places, the
// highlighted one), hung on the window; the switch and the one open menu's
// thread in HandMenus.
//
// Simpler than the platform's menus, on purpose (what the gallery's menu
// needs): one level only (an item with a submenu shows its mark and cannot be
// opened or chosen), no mnemonics or accelerators, no WM_MENUSELECT or
// WM_ENTERMENULOOP/WM_EXITMENULOOP, no scrolling of a menu taller than the
// screen (it is put at the top and cut at the bottom), bitmap and
// owner-drawn items drawn as empty rows, and one menu worked by hand at a
// time on the device.
#include "wm/handmenu.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace cesim::wm {

namespace {

// By-hand menus: the switch and the menu that is open (WmMutex).
struct HandMenus {
  bool on = false;         // with no choice queued, the user picks (the live window)
  DWORD thread = 0;        // the thread whose menu the user has open, 0 for none
  bool cancelled = false;  // by-hand menus were switched off while one was open
};

HandMenus &H() {
  static HandMenus *h = new HandMenus;
  return *h;
}

std::mutex &HandMenuObserverMutex() {
  static std::mutex *m = new std::mutex;
  return *m;
}

std::function<void(bool, HWND, UINT)> &HandMenuObserver() {
  static auto *f = new std::function<void(bool, HWND, UINT)>;
  return *f;
}

}  // namespace

void NotifyHandMenu(bool shown, HWND owner, UINT chosen) {
  std::function<void(bool, HWND, UINT)> f;
  {
    std::lock_guard<std::mutex> lk(HandMenuObserverMutex());
    f = HandMenuObserver();
  }
  if (f) f(shown, owner, chosen);
}

bool HandMenuWantedLocked() { return H().on && !H().thread; }

void ResetHandMenusLocked() {
  H().cancelled = H().thread != 0;
  H().on = false;
}

namespace {

constexpr COLORREF kMenuBack = RGB(255, 255, 255);
constexpr COLORREF kMenuText = RGB(0, 0, 0);
constexpr COLORREF kMenuGrayed = RGB(160, 160, 160);
constexpr COLORREF kMenuHot = RGB(0, 64, 160);
constexpr COLORREF kMenuHotText = RGB(255, 255, 255);
constexpr COLORREF kMenuLine = RGB(128, 128, 128);

struct HandItem {
  host::MenuItemView view;
  RECT place;  // in the menu window's client coordinates
};

struct HandMenu {
  HWND wnd = nullptr;
  std::vector<HandItem> items;
  int hot = -1;
  int scale = 1;
};

// The menu's state hangs on its window (GWL_USERDATA), given with its
// creation (CREATESTRUCT's lpCreateParams).  The menu's windows are made with
// an instance of their own, so that a window of the class that a program
// makes takes no state from its creation parameters.
char g_menuInstance;
HINSTANCE MenuInstance() { return reinterpret_cast<HINSTANCE>(&g_menuInstance); }

HandMenu *Of(HWND hwnd) { return reinterpret_cast<HandMenu *>(GetWindowLongPtrW(hwnd, GWL_USERDATA)); }

void Attach(HWND hwnd, LPARAM lParam) {
  auto *cs = reinterpret_cast<CREATESTRUCTW *>(lParam);
  if (cs->hInstance != MenuInstance()) return;
  SetWindowLongPtrW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
}

bool Choosable(const host::MenuItemView &v) { return !v.separator && !v.grayed && !v.popup && v.id != 0; }

void DrawHandMenu(HandMenu *m, HDC dc) {
  RECT all;
  GetClientRect(m->wnd, &all);
  HBRUSH back = CreateSolidBrush(kMenuBack);
  FillRect(dc, &all, back);
  DeleteObject(back);
  HBRUSH frame = CreateSolidBrush(kMenuText);
  FrameRect(dc, &all, frame);
  DeleteObject(frame);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  int s = m->scale;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const HandItem &it = m->items[i];
    RECT r = it.place;
    if (it.view.separator) {
      HPEN pen = CreatePen(PS_SOLID, s, kMenuLine);
      HGDIOBJ old = SelectObject(dc, pen);
      int y = (r.top + r.bottom) / 2;
      MoveToEx(dc, r.left + 2 * s, y, nullptr);
      LineTo(dc, r.right - 2 * s, y);
      SelectObject(dc, old);
      DeleteObject(pen);
      continue;
    }
    bool hot = int(i) == m->hot;
    if (hot) {
      HBRUSH b = CreateSolidBrush(kMenuHot);
      FillRect(dc, &r, b);
      DeleteObject(b);
    }
    COLORREF ink = it.view.grayed ? kMenuGrayed : hot ? kMenuHotText : kMenuText;
    int check = 16 * s;
    if (it.view.checked) {
      // A check mark in the column before the text.
      HPEN pen = CreatePen(PS_SOLID, 2 * s, ink);
      HGDIOBJ old = SelectObject(dc, pen);
      int cx = r.left + 3 * s, cy = (r.top + r.bottom) / 2;
      MoveToEx(dc, cx, cy, nullptr);
      LineTo(dc, cx + 3 * s, cy + 3 * s);
      LineTo(dc, cx + 9 * s, cy - 4 * s);
      SelectObject(dc, old);
      DeleteObject(pen);
    }
    SetTextColor(dc, ink);
    RECT text = {r.left + check, r.top, r.right - 4 * s, r.bottom};
    std::u16string label = it.view.text;
    if (it.view.popup) label += u" \u25B8";
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(label.c_str()), int(label.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK HandMenuProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) Attach(hwnd, lParam);
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HandMenu *m = Of(hwnd);
    if (m && m->wnd == hwnd) DrawHandMenu(m, dc);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const char16_t kHandMenuClass[] = u"#32768";

bool EnsureHandMenuClass() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = HandMenuProc;
  wc.lpszClassName = reinterpret_cast<LPCWSTR>(kHandMenuClass);
  return host::RegisterSystemClass(wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

int HandItemAt(const HandMenu &m, POINT screen) {
  POINT pt = screen;
  ScreenToClient(m.wnd, &pt);
  for (size_t i = 0; i < m.items.size(); ++i) {
    const RECT &r = m.items[i].place;
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return int(i);
  }
  return -1;
}

bool InsideHandMenu(const HandMenu &m, POINT screen) {
  RECT r;
  GetWindowRect(m.wnd, &r);
  return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

void SetHot(HandMenu *m, int hot) {
  if (hot == m->hot) return;
  m->hot = hot;
  InvalidateRect(m->wnd, nullptr, FALSE);
  UpdateWindow(m->wnd);
}

}  // namespace

UINT RunHandMenu(const std::vector<host::MenuItemView> &view, UINT uFlags, int x, int y, HWND owner) {
  if (!EnsureHandMenuClass()) return 0;
  HandMenu m;
  host::DisplayInfo d = host::GetDisplay();
  {
    Lock lk(WmMutex());
    m.scale = MetricScaleLocked();
  }
  int s = m.scale;
  // Measure the items with the menu's font.
  HDC screen = GetDC(nullptr);
  HGDIOBJ oldFont = SelectObject(screen, GetStockObject(SYSTEM_FONT));
  SIZE probe = {};
  GetTextExtentPoint32W(screen, reinterpret_cast<LPCWSTR>(u"Ag"), 2, &probe);
  int rowCy = std::max<int>(probe.cy, 10 * s) + 8 * s;
  int sepCy = 7 * s;
  int textCx = 40 * s;
  for (const host::MenuItemView &v : view) {
    if (v.separator) continue;
    std::u16string label = v.text + (v.popup ? u" \u25B8" : u"");
    SIZE sz = {};
    GetTextExtentPoint32W(screen, reinterpret_cast<LPCWSTR>(label.c_str()), int(label.size()), &sz);
    textCx = std::max<int>(textCx, sz.cx);
  }
  SelectObject(screen, oldFont);
  ReleaseDC(nullptr, screen);
  int cx = 16 * s + textCx + 12 * s;
  int top = 2 * s;
  for (const host::MenuItemView &v : view) {
    int h = v.separator ? sepCy : rowCy;
    m.items.push_back(HandItem{v, RECT{2 * s, top, cx - 2 * s, top + h}});
    top += h;
  }
  int cy = top + 2 * s;
  if (uFlags & TPM_RIGHTALIGN) x -= cx;
  else if (uFlags & TPM_CENTERALIGN) x -= cx / 2;
  if (uFlags & TPM_BOTTOMALIGN) y -= cy;
  else if (uFlags & TPM_VCENTERALIGN) y -= cy / 2;
  x = std::max(0, std::min(x, d.width - cx));
  y = std::max(0, std::min(y, d.height - cy));

  m.wnd = CreateWindowExW(WS_EX_TOPMOST, reinterpret_cast<LPCWSTR>(kHandMenuClass), reinterpret_cast<LPCWSTR>(u""),
                          WS_POPUP, x, y, cx, cy, nullptr, nullptr, MenuInstance(), &m);
  if (!m.wnd) return 0;
  {
    Lock lk(WmMutex());
    H().thread = GetCurrentThreadId();
    H().cancelled = false;
  }
  SetWindowPos(m.wnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  UpdateWindow(m.wnd);
  // The items' places tell the user (and a host watching LastOpenedMenu) that
  // the menu is on the screen: set once it is shown and painted, not before.
  {
    Lock lk(WmMutex());
    for (size_t i = 0; i < m.items.size() && i < LastOpenedLocked().size(); ++i) {
      RECT r = m.items[i].place;
      OffsetRect(&r, x, y);
      LastOpenedLocked()[i].place = r;
    }
  }

  UINT chosen = 0;
  bool pressedInside = false;
  for (;;) {
    {
      Lock lk(WmMutex());
      if (H().cancelled || !H().on) break;
    }
    if (!IsWindow(owner) || !IsWindow(m.wnd)) break;
    MSG msg;
    if (!host::NextModalMessage(&msg)) break;
    // The pen is the menu's wherever it lands, a window's scroll bar included.
    bool nonClient = host::IsNonClientPen(msg.message);
    bool pen = nonClient || msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP || msg.message == WM_MOUSEMOVE;
    if (pen) {
      POINT pt = host::PenScreenPoint(msg);
      if (nonClient) msg.message = msg.message - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
      int at = HandItemAt(m, pt);
      bool ok = at >= 0 && Choosable(m.items[size_t(at)].view);
      if (msg.message == WM_LBUTTONDOWN) {
        if (!InsideHandMenu(m, pt)) break;  // pressed outside: dismissed
        pressedInside = true;
        SetHot(&m, ok ? at : -1);
      } else if (msg.message == WM_MOUSEMOVE) {
        if (pressedInside) SetHot(&m, ok ? at : -1);
      } else {
        // The release of the press that opened the menu (outside it) is no pick.
        if (!pressedInside) continue;
        pressedInside = false;
        if (ok) {
          chosen = m.items[size_t(at)].view.id;
          break;
        }
        if (!InsideHandMenu(m, pt)) break;
        SetHot(&m, -1);
      }
      continue;
    }
    if (msg.message == WM_KEYDOWN) {
      int n = int(m.items.size());
      if (msg.wParam == VK_ESCAPE) break;
      if (msg.wParam == VK_RETURN) {
        if (m.hot >= 0) {
          chosen = m.items[size_t(m.hot)].view.id;
          break;
        }
        continue;
      }
      if ((msg.wParam == VK_DOWN || msg.wParam == VK_UP) && n > 0) {
        int step = msg.wParam == VK_DOWN ? 1 : -1;
        int at = m.hot < 0 ? (step > 0 ? -1 : n) : m.hot;
        for (int k = 0; k < n; ++k) {
          at = ((at + step) % n + n) % n;
          if (Choosable(m.items[size_t(at)].view)) {
            SetHot(&m, at);
            break;
          }
        }
      }
      continue;
    }
    if (msg.message == WM_KEYUP || msg.message == WM_CHAR) continue;  // the menu's own keys
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  {
    Lock lk(WmMutex());
    H().thread = 0;
    for (host::MenuItemView &v : LastOpenedLocked()) v.place = RECT{};
  }
  SetWindowLongPtrW(m.wnd, GWL_USERDATA, 0);  // m goes with this call
  DestroyWindow(m.wnd);
  return chosen;
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

namespace cesim::host {

void SetHandMenuObserver(std::function<void(bool shown, HWND owner, UINT chosen)> observer) {
  std::lock_guard<std::mutex> lk(HandMenuObserverMutex());
  HandMenuObserver() = std::move(observer);
}

void SetMenusByHand(bool on) {
  DWORD open = 0;
  {
    Lock lk(WmMutex());
    H().on = on;
    if (!on && H().thread) {
      H().cancelled = true;
      open = H().thread;
    }
  }
  if (open) PostThreadMessageW(open, WM_NULL, 0, 0);  // wakes the menu's loop
}

}  // namespace cesim::host
