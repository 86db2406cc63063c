// WinSeamMenus.cpp - menus on desktop Windows: a menu of the player's own
// thread read and answered as it opens (the hook calls MenuShown), another
// program's closed by Escape with the pick posted to its owner (the watcher
// thread), and the last menu's items for the step that shows them.
#include "WinSeam.h"

#include <cstring>
#include <set>
#include <vector>

#include "WinSeamInternal.h"

namespace scenario {

namespace {

BOOL CALLBACK CollectMenuWindow(HWND w, LPARAM l) {
  WCHAR cls[16] = {};
  if (GetClassNameW(w, cls, 16) && std::u16string(cls) == u"#32768" && IsWindowVisible(w))
    reinterpret_cast<std::vector<HWND> *>(l)->push_back(w);
  return TRUE;
}

}  // namespace

void WinSeam::ChooseMenuItem(UINT commandId) {
  EnterCriticalSection(&lock_);
  choices_.push_back(commandId);
  lastMenu_.clear();
  lastMenuRead_ = false;
  LeaveCriticalSection(&lock_);
}

void WinSeam::MenuShown(HWND owner, HMENU menu) {
  std::string out = "scenario: menu";
  const char *sep = " ";
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    WCHAR text[128] = {};
    MENUITEMINFOW mi;
    std::memset(&mi, 0, sizeof mi);
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
    mi.dwTypeData = text;
    mi.cch = 127;
    if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &mi) || (mi.fType & MFT_SEPARATOR)) continue;
    out += sep + Utf8(text) + " " + std::to_string(mi.wID) + ((mi.fState & MFS_GRAYED) ? " (grayed)" : "");
    sep = ", ";
  }
  EnterCriticalSection(&lock_);
  lastMenu_ = out + "\n";
  lastMenuRead_ = true;
  bool pending = !choices_.empty();
  UINT choice = pending ? choices_.front() : 0;
  if (pending) choices_.erase(choices_.begin());
  LeaveCriticalSection(&lock_);
  // A menu of the player's own thread: it ends before it takes any input,
  // and the pick reaches the owner as the menu's WM_COMMAND would.
  if (pending) {
    EndMenu();
    if (choice != 0) PostMessageW(owner, WM_COMMAND, choice, 0);
  }
}

void WinSeam::WatchMenus() {
  while (WaitForSingleObject(stop_, 10) == WAIT_TIMEOUT) {
    std::vector<HWND> menus;
    EnumWindows(CollectMenuWindow, reinterpret_cast<LPARAM>(&menus));
    // The player's own menus are handled by the hook (MenuShown).
    for (size_t i = menus.size(); i-- > 0;)
      if (GetWindowThreadProcessId(menus[i], nullptr) == playerThread_) menus.erase(menus.begin() + long(i));
    if (menus.empty()) continue;
    EnterCriticalSection(&lock_);
    bool pending = !choices_.empty();
    UINT choice = pending ? choices_.front() : 0;
    if (pending) choices_.erase(choices_.begin());
    LeaveCriticalSection(&lock_);
    if (!pending) continue;
    // The menu's owner gets the pick once the menu has closed.
    HWND menu = menus.front();
    GUITHREADINFO gti;
    std::memset(&gti, 0, sizeof gti);
    gti.cbSize = sizeof gti;
    DWORD thread = GetWindowThreadProcessId(menu, nullptr);
    HWND owner = GetGUIThreadInfo(thread, &gti) ? gti.hwndMenuOwner : nullptr;
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(menu, WM_KEYUP, VK_ESCAPE, LPARAM(0xC0000001u));
    for (int i = 0; i < 200 && IsWindow(menu) && IsWindowVisible(menu); ++i) Sleep(5);
    if (choice != 0 && owner) PostMessageW(owner, WM_COMMAND, choice, 0);
  }
}

std::string WinSeam::LastMenu() {
  EnterCriticalSection(&lock_);
  std::string out = lastMenuRead_ ? lastMenu_
                                  : std::string("scenario: skipped on Windows: the items of another process's menu\n");
  LeaveCriticalSection(&lock_);
  return out;
}

}  // namespace scenario
