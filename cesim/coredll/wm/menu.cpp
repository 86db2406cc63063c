// Menus: popup menus and their items, item states, and opening a menu for a
// window.
#include "wm/wm.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "cesim/screen.h"

namespace cesim::wm {

namespace {

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
constexpr UINT kTypeBits = MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MFT_RADIOCHECK;

struct Menu;

struct Item {
  UINT flags = 0;  // MF_ type and state bits, MF_POPUP
  UINT_PTR id = 0;
  Menu *sub = nullptr;
  std::u16string text;
  ULONG_PTR data = 0;
  HBITMAP bitmap = nullptr;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
};

struct Menu {
  HMENU handle = nullptr;
  bool popup = false;
  std::vector<Item> items;
};

struct MenuTable {
  std::unordered_map<uintptr_t, std::unique_ptr<Menu>> menus;
  std::deque<UINT> choices;
  std::vector<host::MenuItemView> lastOpened;
  bool byHand = false;       // with no choice queued, the user picks (the live window)
  DWORD byHandThread = 0;    // the thread whose menu the user has open, 0 for none
  bool cancelled = false;    // by-hand menus were switched off while one was open
};

std::mutex &HandMenuObserverMutex() {
  static std::mutex *m = new std::mutex;
  return *m;
}

std::function<void(bool, HWND, UINT)> &HandMenuObserver() {
  static auto *f = new std::function<void(bool, HWND, UINT)>;
  return *f;
}

void NotifyHandMenu(bool shown, HWND owner, UINT chosen) {
  std::function<void(bool, HWND, UINT)> f;
  {
    std::lock_guard<std::mutex> lk(HandMenuObserverMutex());
    f = HandMenuObserver();
  }
  if (f) f(shown, owner, chosen);
}

MenuTable &M() {
  static MenuTable *t = new MenuTable;
  return *t;
}

// Menu handles count up for the life of the host process and never repeat.
uint32_t g_nextMenu = 0x02000000;

Menu *FindMenuLocked(HMENU h) {
  auto it = M().menus.find(reinterpret_cast<uintptr_t>(h));
  if (it == M().menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

HMENU NewMenuLocked(bool popup) {
  auto m = std::make_unique<Menu>();
  g_nextMenu += 4;
  m->handle = reinterpret_cast<HMENU>(static_cast<uintptr_t>(g_nextMenu));
  m->popup = popup;
  HMENU h = m->handle;
  M().menus[reinterpret_cast<uintptr_t>(h)] = std::move(m);
  return h;
}

// Finds an item by command (depth first through submenus) or by position.
Item *FindItem(Menu *m, UINT which, bool byPosition, Menu **owner = nullptr, size_t *index = nullptr, int depth = 0) {
  if (byPosition) {
    if (which >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = which;
    return &m->items[which];
  }
  if (depth > 32) return nullptr;
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item &it = m->items[i];
    if (!(it.flags & MF_POPUP) && it.id == which) {
      if (owner) *owner = m;
      if (index) *index = i;
      return &it;
    }
    if (it.sub) {
      if (Item *f = FindItem(it.sub, which, false, owner, index, depth + 1)) return f;
    }
  }
  return nullptr;
}

bool InSubtree(const Menu *root, const Menu *m, int depth = 0) {
  if (root == m) return true;
  if (depth > 32) return false;
  for (const Item &it : root->items)
    if (it.sub && InSubtree(it.sub, m, depth + 1)) return true;
  return false;
}

void DestroyMenuLocked(Menu *m, int depth = 0) {
  if (depth > 32) return;
  for (Item &it : m->items) {
    if (it.sub && M().menus.count(reinterpret_cast<uintptr_t>(it.sub->handle))) DestroyMenuLocked(it.sub, depth + 1);
  }
  // Other menus that held it as a submenu lose the link.
  for (auto &e : M().menus)
    for (Item &it : e.second->items)
      if (it.sub == m) it.sub = nullptr;
  M().menus.erase(reinterpret_cast<uintptr_t>(m->handle));
}

// Makes an item from the flags and value of AppendMenuW / InsertMenuW.
bool MakeItemLocked(Menu *into, UINT flags, UINT_PTR idNew, LPCWSTR content, Item *out) {
  out->flags = flags & (kStateBits | kTypeBits | MF_POPUP);
  if (flags & MF_POPUP) {
    Menu *sub = FindMenuLocked(reinterpret_cast<HMENU>(idNew));
    if (!sub || InSubtree(sub, into)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    out->sub = sub;
  } else {
    out->id = idNew;
  }
  if (flags & MF_BITMAP) {
    out->bitmap = reinterpret_cast<HBITMAP>(const_cast<WCHAR *>(content));
  } else if (!(flags & (MF_SEPARATOR | MF_OWNERDRAW))) {
    out->text = ToU16(content);
  } else if (flags & MF_OWNERDRAW) {
    out->data = reinterpret_cast<ULONG_PTR>(content);
  }
  return true;
}

// Takes an item out of its menu (RemoveMenu, DeleteMenu); its submenu, if
// any, in *sub.  False with the last error when the menu or item is not there.
bool TakeItemLocked(HMENU hMenu, UINT uPosition, UINT uFlags, Menu **sub) {
  Menu *m = FindMenuLocked(hMenu);
  if (!m) return false;
  Menu *owner;
  size_t index;
  if (!FindItem(m, uPosition, (uFlags & MF_BYPOSITION) != 0, &owner, &index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (sub) *sub = owner->items[index].sub;
  owner->items.erase(owner->items.begin() + static_cast<ptrdiff_t>(index));
  return true;
}

std::vector<host::MenuItemView> ViewLocked(const Menu *m) {
  std::vector<host::MenuItemView> v;
  for (const Item &it : m->items) {
    host::MenuItemView x{};
    x.id = (it.flags & MF_POPUP) ? 0 : static_cast<UINT>(it.id);
    x.text = it.text;
    x.grayed = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    x.checked = (it.flags & MF_CHECKED) != 0;
    x.separator = (it.flags & MF_SEPARATOR) != 0;
    x.popup = (it.flags & MF_POPUP) != 0;
    v.push_back(x);
  }
  return v;
}


// ---- a menu the user works by hand --------------------------------------------------
//
// With no choice queued and by-hand menus on, TrackPopupMenuEx shows the menu
// in a window of its own in front of everything (class "#32768", the
// platform's menu class) and runs a modal loop on the calling thread, as the
// platform's menus do: the pen picks an item at its release (pressing outside
// the menu dismisses it), Up and Down move the highlight over the items that
// can be chosen, Return chooses the highlighted item and Escape dismisses.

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

thread_local HandMenu *t_hand = nullptr;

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
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (t_hand && t_hand->wnd == hwnd) DrawHandMenu(t_hand, dc);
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

// Lays the menu out at (x, y) as uFlags align it, shows it and lets the user
// pick: the command chosen, or 0 when the menu was dismissed.
UINT RunHandMenu(const std::vector<host::MenuItemView> &view, UINT uFlags, int x, int y, HWND owner) {
  if (!EnsureHandMenuClass()) return 0;
  HandMenu m;
  host::DisplayInfo d = host::GetDisplay();
  m.scale = std::max(1, d.dpi / 96);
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
                          WS_POPUP, x, y, cx, cy, nullptr, nullptr, nullptr, nullptr);
  if (!m.wnd) return 0;
  HandMenu *outer = t_hand;
  t_hand = &m;
  {
    Lock lk(WmMutex());
    M().byHandThread = GetCurrentThreadId();
    M().cancelled = false;
  }
  SetWindowPos(m.wnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  UpdateWindow(m.wnd);
  // The items' places tell the user (and a host watching LastOpenedMenu) that
  // the menu is on the screen: set once it is shown and painted, not before.
  {
    Lock lk(WmMutex());
    for (size_t i = 0; i < m.items.size() && i < M().lastOpened.size(); ++i) {
      RECT r = m.items[i].place;
      OffsetRect(&r, x, y);
      M().lastOpened[i].place = r;
    }
  }

  UINT chosen = 0;
  bool pressedInside = false;
  for (;;) {
    {
      Lock lk(WmMutex());
      if (M().cancelled || !M().byHand) break;
    }
    if (!IsWindow(owner) || !IsWindow(m.wnd)) break;
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      PostQuitMessage(int(msg.wParam));  // for the program's own loop
      break;
    }
    // The pen is the menu's wherever it lands, a window's scroll bar included
    // (non-client messages carry the screen point).
    bool nonClient = msg.message == WM_NCLBUTTONDOWN || msg.message == WM_NCLBUTTONUP || msg.message == WM_NCMOUSEMOVE;
    if (nonClient) msg.message = msg.message - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
    bool pen = msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP || msg.message == WM_MOUSEMOVE;
    if (pen) {
      POINT pt = {short(LOWORD(msg.lParam)), short(HIWORD(msg.lParam))};
      if (msg.hwnd && !nonClient) ClientToScreen(msg.hwnd, &pt);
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
    M().byHandThread = 0;
    for (host::MenuItemView &v : M().lastOpened) v.place = RECT{};
  }
  t_hand = outer;
  DestroyWindow(m.wnd);
  return chosen;
}

}  // namespace

void ResetMenusLocked() {
  M().menus.clear();
  M().choices.clear();
  M().lastOpened.clear();
  M().cancelled = M().byHandThread != 0;
  M().byHand = false;
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

namespace cesim::host {

void ChooseMenuItem(UINT commandId) {
  Lock lk(WmMutex());
  M().choices.push_back(commandId);
}

void SetHandMenuObserver(std::function<void(bool shown, HWND owner, UINT chosen)> observer) {
  std::lock_guard<std::mutex> lk(HandMenuObserverMutex());
  HandMenuObserver() = std::move(observer);
}

void SetMenusByHand(bool on) {
  DWORD open = 0;
  {
    Lock lk(WmMutex());
    M().byHand = on;
    if (!on && M().byHandThread) {
      M().cancelled = true;
      open = M().byHandThread;
    }
  }
  if (open) PostThreadMessageW(open, WM_NULL, 0, 0);  // wakes the menu's loop
}

std::vector<MenuItemView> LastOpenedMenu() {
  Lock lk(WmMutex());
  return M().lastOpened;
}

bool OpenMenu(HWND owner, HMENU menu) {
  {
    Lock lk(WmMutex());
    if (!FindMenuLocked(menu) || !FindWindowLocked(owner)) return false;
  }
  SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(menu);
  if (!m) return false;
  M().lastOpened = ViewLocked(m);
  return true;
}

}  // namespace cesim::host

extern "C" {

HMENU WINAPI CreateMenu(void) {
  Lock lk(WmMutex());
  return NewMenuLocked(false);
}

HMENU WINAPI CreatePopupMenu(void) {
  Lock lk(WmMutex());
  return NewMenuLocked(true);
}

BOOL WINAPI DestroyMenu(HMENU hMenu) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m) return FALSE;
  DestroyMenuLocked(m);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU hMenu) {
  Lock lk(WmMutex());
  return M().menus.count(reinterpret_cast<uintptr_t>(hMenu)) ? TRUE : FALSE;
}

BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m) return FALSE;
  Item item;
  if (!MakeItemLocked(m, uFlags, uIDNewItem, lpNewItem, &item)) return FALSE;
  Menu *owner = m;
  size_t index = m->items.size();
  if (uFlags & MF_BYPOSITION) {
    if (uPosition < m->items.size()) index = uPosition;
  } else if (uPosition != 0xFFFFFFFF) {
    if (!FindItem(m, uPosition, false, &owner, &index)) {
      owner = m;
      index = m->items.size();
    }
  }
  owner->items.insert(owner->items.begin() + static_cast<ptrdiff_t>(index), item);
  return TRUE;
}

BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  return InsertMenuW(hMenu, 0xFFFFFFFF, (uFlags & ~MF_BYPOSITION) | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  Lock lk(WmMutex());
  return TakeItemLocked(hMenu, uPosition, uFlags, nullptr) ? TRUE : FALSE;
}

BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  Lock lk(WmMutex());
  Menu *sub = nullptr;
  if (!TakeItemLocked(hMenu, uPosition, uFlags, &sub)) return FALSE;
  if (sub) DestroyMenuLocked(sub);
  return TRUE;
}

DWORD WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m) return 0xFFFFFFFF;
  Item *it = FindItem(m, uIDEnableItem, (uEnable & MF_BYPOSITION) != 0);
  if (!it) return 0xFFFFFFFF;
  DWORD old = it->flags & (MF_GRAYED | MF_DISABLED);
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return old;
}

DWORD WINAPI CheckMenuItem(HMENU hmenu, UINT uIDCheckItem, UINT uCheck) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hmenu);
  if (!m) return 0xFFFFFFFF;
  Item *it = FindItem(m, uIDCheckItem, (uCheck & MF_BYPOSITION) != 0);
  if (!it) return 0xFFFFFFFF;
  DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  return old;
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m) return 0xFFFFFFFF;
  Item *it = FindItem(m, uId, (uFlags & MF_BYPOSITION) != 0);
  if (!it) return 0xFFFFFFFF;
  UINT state = it->flags & (kStateBits | kTypeBits | MF_POPUP);
  if (it->sub) state = (state & 0xFF) | (static_cast<UINT>(std::min<size_t>(it->sub->items.size(), 0xFF)) << 8);
  return state;
}

BOOL WINAPI GetMenuItemInfoW(HMENU hMenu, UINT uItem, BOOL fByPosition, LPMENUITEMINFOW lpmii) {
  if (!lpmii || lpmii->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m) return FALSE;
  Item *it = FindItem(m, uItem, fByPosition != FALSE);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  UINT mask = lpmii->fMask;
  if (mask & MIIM_STATE) lpmii->fState = it->flags & kStateBits;
  if (mask & MIIM_ID) lpmii->wID = static_cast<UINT>(it->id);
  if (mask & MIIM_SUBMENU) lpmii->hSubMenu = it->sub ? it->sub->handle : nullptr;
  if (mask & MIIM_CHECKMARKS) {
    lpmii->hbmpChecked = it->checked;
    lpmii->hbmpUnchecked = it->unchecked;
  }
  if (mask & MIIM_DATA) lpmii->dwItemData = it->data;
  if (mask & MIIM_TYPE) {
    lpmii->fType = it->flags & kTypeBits;
    if (it->flags & MF_BITMAP) {
      lpmii->dwTypeData = reinterpret_cast<LPWSTR>(it->bitmap);
    } else if (!(it->flags & (MF_SEPARATOR | MF_OWNERDRAW))) {
      if (lpmii->dwTypeData && lpmii->cch > 0) {
        size_t n = std::min(it->text.size(), static_cast<size_t>(lpmii->cch - 1));
        memcpy(lpmii->dwTypeData, it->text.data(), n * sizeof(WCHAR));
        lpmii->dwTypeData[n] = 0;
      }
      lpmii->cch = static_cast<UINT>(it->text.size());
    }
  }
  return TRUE;
}

BOOL WINAPI SetMenuItemInfoW(HMENU hMenu, UINT uItem, BOOL fByPosition, LPCMENUITEMINFOW lpmii) {
  if (!lpmii || lpmii->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m) return FALSE;
  Item *it = FindItem(m, uItem, fByPosition != FALSE);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  UINT mask = lpmii->fMask;
  if (mask & MIIM_SUBMENU) {
    Menu *sub = nullptr;
    if (lpmii->hSubMenu) {
      sub = FindMenuLocked(lpmii->hSubMenu);
      if (!sub || InSubtree(sub, m)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
      }
    }
    it->sub = sub;
    it->flags = sub ? (it->flags | MF_POPUP) : (it->flags & ~MF_POPUP);
  }
  if (mask & MIIM_STATE) it->flags = (it->flags & ~kStateBits) | (lpmii->fState & kStateBits);
  if (mask & MIIM_ID) it->id = lpmii->wID;
  if (mask & MIIM_CHECKMARKS) {
    it->checked = lpmii->hbmpChecked;
    it->unchecked = lpmii->hbmpUnchecked;
  }
  if (mask & MIIM_DATA) it->data = lpmii->dwItemData;
  if (mask & MIIM_TYPE) {
    it->flags = (it->flags & ~kTypeBits) | (lpmii->fType & kTypeBits);
    if (lpmii->fType & MF_BITMAP) {
      it->bitmap = reinterpret_cast<HBITMAP>(lpmii->dwTypeData);
      it->text.clear();
    } else if (!(lpmii->fType & (MF_SEPARATOR | MF_OWNERDRAW))) {
      it->text = ToU16(lpmii->dwTypeData);
    }
  }
  return TRUE;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return 0xFFFFFFFF;
  const Item &it = m->items[static_cast<size_t>(nPos)];
  return (it.flags & MF_POPUP) ? 0xFFFFFFFF : static_cast<UINT>(it.id);
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
  Menu *sub = m->items[static_cast<size_t>(nPos)].sub;
  return sub ? sub->handle : nullptr;
}

BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm) {
  {
    Lock lk(WmMutex());
    if (!FindMenuLocked(hMenu)) return FALSE;
    if (!FindWindowOrFailLocked(hwnd)) return FALSE;
  }
  if (!(uFlags & TPM_NONOTIFY)) SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), 0);
  UINT chosen = 0;
  bool byHand = false;
  std::vector<host::MenuItemView> view;
  {
    Lock lk(WmMutex());
    Menu *m = FindMenuLocked(hMenu);
    if (!m) return FALSE;
    M().lastOpened = ViewLocked(m);
    if (!M().choices.empty()) {
      chosen = M().choices.front();
      M().choices.pop_front();
    } else if (M().byHand && !M().byHandThread) {
      byHand = true;
      view = M().lastOpened;
    }
  }
  if (byHand) {
    NotifyHandMenu(true, hwnd, 0);
    chosen = RunHandMenu(view, uFlags, x, y, hwnd);
  }
  {
    Lock lk(WmMutex());
    Menu *m = FindMenuLocked(hMenu);
    if (!m) {
      if (byHand) NotifyHandMenu(false, hwnd, 0);
      return FALSE;
    }
    if (chosen) {
      Item *it = FindItem(m, chosen, false);
      if (!it || (it->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) chosen = 0;
    }
  }
  if (byHand) NotifyHandMenu(false, hwnd, chosen);
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen) PostMessageW(hwnd, WM_COMMAND, chosen, 0);
  return TRUE;
}

}  // extern "C"
