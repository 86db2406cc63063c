// Menus: popup menus and their items, item states, and opening a menu for a
// window.
#include "wm/handmenu.h"

#include <algorithm>
#include <unordered_map>

namespace cesim::wm {

namespace {

// State and type are separate masks so that SetMenuItemInfoW can replace one group and keep the
// other. MF_POPUP is in neither, so such a change cannot alter it.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
constexpr UINT kTypeBits = MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MFT_RADIOCHECK;

struct Menu;

struct Item {
  UINT flags = 0;  // MF_ type and state bits, MF_POPUP
  UINT_PTR id = 0;
  // Not owned: the menu table owns every menu, and DestroyMenuLocked clears the links to a menu it
  // frees.
  Menu *sub = nullptr;
  std::u16string text;
  // The caller's own value, from an owner-drawn item's content or from MIIM_DATA.
  ULONG_PTR data = 0;
  HBITMAP bitmap = nullptr;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
};

struct Menu {
  HMENU handle = nullptr;
  DWORD process = 0;  // the process that made it
  bool popup = false;
  std::vector<Item> items;
};

// Shared by all menu calls and guarded by the window manager mutex. Menus sit behind unique_ptr so
// that their addresses, which items keep as submenu links, stay the same when the map grows.
struct MenuTable {
  std::unordered_map<uintptr_t, std::unique_ptr<Menu>> menus;
  // Commands queued by ChooseMenuItem; TrackPopupMenuEx takes the oldest first, one for each menu
  // it opens.
  std::deque<UINT> choices;
  // A copy of the items as they were at the last opening; it stays after the menu has closed.
  std::vector<host::MenuItemView> lastOpened;
};

// Made on first use and never deleted, so it is still there while static objects are destroyed at
// exit.
MenuTable &M() {
  static MenuTable *t = new MenuTable;
  return *t;
}

// Menu handles count up for the life of the host process and never repeat.
uint32_t g_nextMenu = 0x02000000;

// Sets the last error when the handle is unknown. Code that only wants to know whether a menu
// exists counts in the map instead.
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
  Process *p = CurrentProcess();
  m->process = p ? p->id : 0;
  HMENU h = m->handle;
  M().menus[reinterpret_cast<uintptr_t>(h)] = std::move(m);
  return h;
}

// Finds an item by command (depth first through submenus) or by position.
Item *FindItem(Menu *m, UINT which, bool byPosition, Menu **owner = nullptr, size_t *index = nullptr, int depth = 0) {
  // A position refers to this menu alone; submenus are not searched.
  if (byPosition) {
    if (which >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = which;
    return &m->items[which];
  }
  if (depth > 32) return nullptr;
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item &it = m->items[i];
    // Items with a submenu flag never match by command. The first match in depth-first order wins:
    // if a submenu at position 0 holds command 7 and so does position 1, the one in the submenu is
    // found, and *owner is that submenu.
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

// Whether m can be reached from root, root itself included. Callers pass the menu to be attached
// as root and the menu that receives it as m: a true result means the link would close a loop.
bool InSubtree(const Menu *root, const Menu *m, int depth = 0) {
  if (root == m) return true;
  if (depth > 32) return false;
  for (const Item &it : root->items)
    if (it.sub && InSubtree(it.sub, m, depth + 1)) return true;
  return false;
}

// Frees a menu with its submenus, deepest first. Freeing a submenu sets links to null but leaves
// the item vectors at their size, so the loop over m->items stays valid.
void DestroyMenuLocked(Menu *m, int depth = 0) {
  if (depth > 32) return;
  for (Item &it : m->items) {
    if (it.sub && M().menus.count(reinterpret_cast<uintptr_t>(it.sub->handle))) DestroyMenuLocked(it.sub, depth + 1);
  }
  // Other menus that held it as a submenu lose the link.
  for (auto &e : M().menus)
    for (Item &it : e.second->items)
      if (it.sub == m) it.sub = nullptr;
  // This deletes m, so it has to come last.
  M().menus.erase(reinterpret_cast<uintptr_t>(m->handle));
}

// Makes an item from the flags and value of AppendMenuW / InsertMenuW.
bool MakeItemLocked(Menu *into, UINT flags, UINT_PTR idNew, LPCWSTR content, Item *out) {
  // Flags that only steer the call, such as MF_BYPOSITION, are not kept in the item.
  out->flags = flags & (kStateBits | kTypeBits | MF_POPUP);
  if (flags & MF_POPUP) {
    Menu *sub = FindMenuLocked(reinterpret_cast<HMENU>(idNew));
    // Refuses a menu that already leads back to the receiving one, itself included.
    if (!sub || InSubtree(sub, into)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    out->sub = sub;
  } else {
    out->id = idNew;
  }
  if (flags & MF_BITMAP) {
    // The content argument has three meanings: a bitmap handle, the text, or the caller's value
    // for an owner-drawn item. A separator that is not owner-drawn ignores it.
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
  // Read before the erase destroys the item. The owner may be a submenu of hMenu when the item was
  // found by command.
  if (sub) *sub = owner->items[index].sub;
  owner->items.erase(owner->items.begin() + static_cast<ptrdiff_t>(index));
  return true;
}

// Copies the items into plain views that can be used without the mutex. A submenu item shows id 0,
// and grayed stands for either MF_GRAYED or MF_DISABLED.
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

}  // namespace

std::vector<host::MenuItemView> &LastOpenedLocked() { return M().lastOpened; }

void FreeProcessMenusLocked(DWORD processId) {
  std::vector<Menu *> owned;
  for (const auto &e : M().menus)
    if (e.second->process == processId) owned.push_back(e.second.get());
  // Destroying one may have destroyed another as its submenu already.
  for (Menu *m : owned) {
    auto it = M().menus.find(reinterpret_cast<uintptr_t>(m->handle));
    if (it != M().menus.end() && it->second.get() == m) DestroyMenuLocked(m);
  }
}

// Every menu goes at once, so no links need clearing. The handle counter is left alone, which
// keeps handles from before the reset invalid.
void ResetMenusLocked() {
  M().menus.clear();
  M().choices.clear();
  M().lastOpened.clear();
  ResetHandMenusLocked();
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

namespace cesim::host {

// Call this before the menu opens. The command waits in the queue and is checked against the items
// only in TrackPopupMenuEx; a queued 0 acts as a dismissed menu.
void ChooseMenuItem(UINT commandId) {
  Lock lk(WmMutex());
  M().choices.push_back(commandId);
}

std::vector<MenuItemView> LastOpenedMenu() {
  Lock lk(WmMutex());
  return M().lastOpened;
}

// Lets the owner prepare the menu and records its items, but takes no choice from the queue and
// sends no command.
bool OpenMenu(HWND owner, HMENU menu) {
  {
    Lock lk(WmMutex());
    if (!FindMenuLocked(menu) || !FindWindowLocked(owner)) return false;
  }
  SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  Lock lk(WmMutex());
  // Looked up again because the mutex was free during the message, and the owner's handler may
  // have destroyed the menu.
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

// By position the item goes before the one now there; by command it goes before the match, which
// may lie in a submenu.
BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m) return FALSE;
  Item item;
  if (!MakeItemLocked(m, uFlags, uIDNewItem, lpNewItem, &item)) return FALSE;
  Menu *owner = m;
  size_t index = m->items.size();
  if (uFlags & MF_BYPOSITION) {
    // With three items, position 1 puts the new one second; position 3 or more puts it at the end.
    if (uPosition < m->items.size()) index = uPosition;
  } else if (uPosition != 0xFFFFFFFF) {
    // An unknown command is no error: the item goes to the end of hMenu.
    if (!FindItem(m, uPosition, false, &owner, &index)) {
      owner = m;
      index = m->items.size();
    }
  }
  owner->items.insert(owner->items.begin() + static_cast<ptrdiff_t>(index), item);
  return TRUE;
}

BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  // By position, 0xFFFFFFFF lies past the last item, so InsertMenuW takes its path to the end.
  return InsertMenuW(hMenu, 0xFFFFFFFF, (uFlags & ~MF_BYPOSITION) | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

// A submenu of the removed item stays alive and its handle can be used again; DeleteMenu destroys
// it.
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
  // Both bits are replaced together, so MF_ENABLED, which is zero, clears them. The result is the
  // earlier pair, or 0xFFFFFFFF when the menu or item is not found.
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
  // For a submenu the second byte carries its item count, capped at 255: a checked item whose
  // submenu has 3 items gives 0x0318.
  if (it->sub) state = (state & 0xFF) | (static_cast<UINT>(std::min<size_t>(it->sub->items.size(), 0xFF)) << 8);
  return state;
}

BOOL WINAPI GetMenuItemInfoW(HMENU hMenu, UINT uItem, BOOL fByPosition, LPMENUITEMINFOW lpmii) {
  // The caller must fill in cbSize first; a different size is refused before any other field is
  // read.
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
      // cch counts the terminator: a room of 4 for "Open" receives "Ope" and a null. The test for
      // zero also keeps cch - 1 from wrapping.
      if (lpmii->dwTypeData && lpmii->cch > 0) {
        size_t n = std::min(it->text.size(), static_cast<size_t>(lpmii->cch - 1));
        memcpy(lpmii->dwTypeData, it->text.data(), n * sizeof(WCHAR));
        lpmii->dwTypeData[n] = 0;
      }
      // The full length without the terminator, even when the copy was cut. A call with no buffer
      // thus asks for the size.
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
  // Handled before the other fields because it can still fail; a refused submenu leaves the item
  // as it was.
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
    // The flag is set or cleared with the link, since FindItem, ViewLocked and GetMenuItemID go by
    // the flag.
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
  // -1 marks an unknown menu, as 0 is the count of an empty one.
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return 0xFFFFFFFF;
  const Item &it = m->items[static_cast<size_t>(nPos)];
  // A submenu item has no command to report, so it gives the same value as a bad position.
  return (it.flags & MF_POPUP) ? 0xFFFFFFFF : static_cast<UINT>(it.id);
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
  Lock lk(WmMutex());
  Menu *m = FindMenuLocked(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
  Menu *sub = m->items[static_cast<size_t>(nPos)].sub;
  return sub ? sub->handle : nullptr;
}

// Opens the menu in three steps: the window prepares it, a choice comes from the host's queue or
// from the user's hand, and the choice is checked and delivered. The mutex is released between the
// steps, so the menu is looked up anew in each.
BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm) {
  {
    Lock lk(WmMutex());
    if (!FindMenuLocked(hMenu)) return FALSE;
    if (!FindWindowOrFailLocked(hwnd)) return FALSE;
  }
  // The handler may enable, check or replace items here, so the view is taken only afterwards.
  if (!(uFlags & TPM_NONOTIFY)) SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), 0);
  UINT chosen = 0;
  bool byHand = false;
  std::vector<host::MenuItemView> view;
  {
    Lock lk(WmMutex());
    Menu *m = FindMenuLocked(hMenu);
    if (!m) return FALSE;
    M().lastOpened = ViewLocked(m);
    // A queued choice comes before the hand menu, which is then not shown.
    if (!M().choices.empty()) {
      chosen = M().choices.front();
      M().choices.pop_front();
    } else if (HandMenuWantedLocked()) {
      byHand = true;
      // A copy, because RunHandMenu works without the mutex while the shared list may change.
      view = M().lastOpened;
    }
  }
  if (byHand) {
    NotifyHandMenu(true, hwnd, 0);
    chosen = RunHandMenu(view, uFlags, x, y, hwnd);
  }
  {
    Lock lk(WmMutex());
    // The menu may have been destroyed while the hand menu's modal loop ran.
    Menu *m = FindMenuLocked(hMenu);
    if (!m) {
      if (byHand) NotifyHandMenu(false, hwnd, 0);
      return FALSE;
    }
    if (chosen) {
      Item *it = FindItem(m, chosen, false);
      // A command that is not in the menu, or belongs to a disabled item or a separator, counts as
      // no choice. This holds for queued choices too.
      if (!it || (it->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) chosen = 0;
    }
  }
  if (byHand) NotifyHandMenu(false, hwnd, chosen);
  // The caller gets the command itself, 0 for none, and no WM_COMMAND is posted.
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  // Posted rather than sent, so the window handles it when it next retrieves messages. Without
  // TPM_RETURNCMD the result is TRUE even when nothing was chosen.
  if (chosen) PostMessageW(hwnd, WM_COMMAND, chosen, 0);
  return TRUE;
}

}  // extern "C"
