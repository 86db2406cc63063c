// Window classes: per process and instance, plus the system classes of the
// device's control libraries.
#include "wm/wm.h"

#include "cesim/screen.h"

namespace cesim::wm {

namespace {

// Keeps the registered window classes of the processes and of the system in one list, worked on
// under WmMutex by the API calls. Registration checks the description, looks for a duplicate in
// its own scope and then appends a class with a fresh atom. Lookup takes a name or an atom and
// prefers the caller's own classes to system ones, so a program can shadow a system class.
// Unregistering is refused while the class still counts windows. It marks the class unregistered
// before dropping it from the list, because other holders of the shared pointer may still see the
// object.
struct ClassTable {
  std::vector<std::shared_ptr<WindowClass>> classes;  // process classes and system classes
  ATOM nextAtom = 0xC000;
};

// Created on first use and never deleted, so the table is still there while static objects are
// destroyed at exit.
ClassTable &T() {
  static ClassTable *t = new ClassTable;
  return *t;
}

// Gives 0 when no process is current. System classes also carry 0, so code that compares ids has
// to test the system flag too.
DWORD CurrentPid() {
  Process *p = CurrentProcess();
  return p ? p->id : 0;
}

// A name whose pointer value fits in 16 bits is an atom and is compared by number; otherwise it is
// read as a string, ignoring case.
bool Matches(const WindowClass &c, LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return c.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  return EqualsNoCase(c.name, ToU16(name));
}

// Accepts 1 to 255 characters and refuses atoms, since a new class needs a real name. Counting
// stops at the 256th character, so an overlong string is not read to its end.
bool ValidName(LPCWSTR name) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) return false;
  size_t n = 0;
  while (name[n]) {
    if (++n > 255) return false;
  }
  return n > 0;
}

// Draws from the shared atom counter, so the callers hold WmMutex. The menu name is not kept,
// which is why GetClassInfoW reports none.
std::shared_ptr<WindowClass> MakeClass(const WNDCLASSW &wc, DWORD pid, bool system) {
  auto c = std::make_shared<WindowClass>();
  c->atom = T().nextAtom++;
  // After 0xFFFF the 16-bit counter wraps to 0, which would mean failure to callers, so it
  // restarts at 0xC000.
  if (T().nextAtom == 0) T().nextAtom = 0xC000;
  c->name = ToU16(wc.lpszClassName);
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->cbClsExtra = wc.cbClsExtra;
  c->cbWndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  c->processId = pid;
  c->system = system;
  return c;
}

// Largest number of extra bytes a class or window may ask for.
constexpr int kMaxExtra = 1024;

// Runs before the lock is taken. Extra byte counts from 0 to kMaxExtra, both included, pass.
bool CheckDescription(const WNDCLASSW *wc) {
  if (!wc || !ValidName(wc->lpszClassName) || wc->cbClsExtra < 0 || wc->cbWndExtra < 0 ||
      wc->cbClsExtra > kMaxExtra || wc->cbWndExtra > kMaxExtra) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

// Collects the first match of each kind in one pass, then picks by rank: same instance, another
// instance of the same process, system. Classes of other processes are passed over. A miss gives
// null and sets no last error; GetClassInfoW does that itself.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance, DWORD processId) {
  if (!name) return nullptr;
  std::shared_ptr<WindowClass> sameInstance, otherInstance, system;
  for (auto &c : T().classes) {
    if (!Matches(*c, name)) continue;
    if (c->system) {
      if (!system) system = c;
    } else if (c->processId == processId) {
      if (c->instance == instance) {
        if (!sameInstance) sameInstance = c;
      } else if (!otherInstance) {
        otherInstance = c;
      }
    }
  }
  if (sameInstance) return sameInstance;
  if (otherInstance) return otherInstance;
  return system;
}

// System classes stay, and nextAtom is not set back, so numbering goes on from where it was.
void ResetClasses() {
  auto &v = T().classes;
  v.erase(std::remove_if(v.begin(), v.end(), [](const std::shared_ptr<WindowClass> &c) { return !c->system; }),
          v.end());
}

void RemoveProcessClassesLocked(DWORD processId) {
  auto &v = T().classes;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [processId](const std::shared_ptr<WindowClass> &c) {
                           // The system test matters for processId 0, the id that system classes
                           // carry.
                           return !c->system && c->processId == processId;
                         }),
          v.end());
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

namespace cesim::host {

ATOM RegisterSystemClass(const WNDCLASSW &wc) {
  if (!CheckDescription(&wc)) return 0;
  Lock lk(WmMutex());
  for (auto &c : T().classes) {
    // Only system classes count as duplicates; a process class of the same name may already exist.
    if (c->system && Matches(*c, wc.lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = MakeClass(wc, 0, true);
  T().classes.push_back(c);
  return c->atom;
}

bool UnregisterSystemClass(const std::u16string &name) {
  Lock lk(WmMutex());
  auto &v = T().classes;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if ((*it)->system && EqualsNoCase((*it)->name, name)) {
      // False stands both for a class in use and for an unknown name; no last error tells them
      // apart.
      if ((*it)->windows > 0) return false;
      (*it)->registered = false;
      v.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace cesim::host

extern "C" {

ATOM WINAPI RegisterClassW(const WNDCLASSW *lpWndClass) {
  if (!CheckDescription(lpWndClass)) return 0;
  Lock lk(WmMutex());
  DWORD pid = CurrentPid();
  for (auto &c : T().classes) {
    // A name is unique per process and instance. The same name under another hInstance, or one a
    // system class has, is accepted.
    if (!c->system && c->processId == pid && c->instance == lpWndClass->hInstance &&
        Matches(*c, lpWndClass->lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = MakeClass(*lpWndClass, pid, false);
  T().classes.push_back(c);
  return c->atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
  if (!lpClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lk(WmMutex());
  DWORD pid = CurrentPid();
  auto &v = T().classes;
  for (auto it = v.begin(); it != v.end(); ++it) {
    WindowClass &c = **it;
    // The instance must match exactly here; the fallback of FindClassLocked to other instances
    // does not apply.
    if (c.system || c.processId != pid || c.instance != hInstance || !Matches(c, lpClassName)) continue;
    if (c.windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    // Set before the erase, which may free the object that c refers to.
    c.registered = false;
    v.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass) {
  if (!lpClassName || !lpWndClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lk(WmMutex());
  std::shared_ptr<WindowClass> c = FindClassLocked(lpClassName, hInstance, CurrentPid());
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  lpWndClass->style = c->style;
  lpWndClass->lpfnWndProc = c->proc;
  lpWndClass->cbClsExtra = c->cbClsExtra;
  lpWndClass->cbWndExtra = c->cbWndExtra;
  // This is the instance that registered the class; it differs from hInstance when the lookup fell
  // back to another one.
  lpWndClass->hInstance = c->instance;
  lpWndClass->hIcon = c->icon;
  lpWndClass->hCursor = c->cursor;
  lpWndClass->hbrBackground = c->background;
  lpWndClass->lpszMenuName = nullptr;
  // The name stays valid as long as the class is registered.
  lpWndClass->lpszClassName = lpClassName;
  return TRUE;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return 0;
  if (!lpClassName || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One place is kept for the terminator: "Button" with nMaxCount 4 copies "But" and returns 3.
  // The check above keeps nMaxCount - 1 from going negative.
  size_t n = std::min(w->cls->name.size(), static_cast<size_t>(nMaxCount - 1));
  memcpy(lpClassName, w->cls->name.data(), n * sizeof(WCHAR));
  lpClassName[n] = 0;
  return static_cast<int>(n);
}

}  // extern "C"
