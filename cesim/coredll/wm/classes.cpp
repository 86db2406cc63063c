// Window classes: per process and instance, plus the system classes of the
// device's control libraries.  Their names are atoms of one table for the
// whole device: names that differ only in letter case are one atom, spelt as
// the first of the registrations that hold it, and the atom goes with the
// last of them.
#include "wm/wm.h"

#include "cesim/screen.h"

namespace cesim::wm {

namespace {

// A class name atom: its spelling and how many registrations hold it.
struct ClassName {
  ATOM atom = 0;
  std::u16string spelling;
  int holders = 0;
};

struct ClassTable {
  std::vector<std::shared_ptr<WindowClass>> classes;  // process classes and system classes
  std::vector<ClassName> names;
  ATOM nextAtom = 0xC000;
  bool dialogNameHeld = false;  // the window manager's own "Dialog", from boot to shutdown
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

ClassName *NameOf(ATOM atom) {
  for (ClassName &n : T().names)
    if (n.atom == atom) return &n;
  return nullptr;
}

// The atom of the name, made with this spelling when no registration holds
// it; 0 when all atoms are taken.
ATOM HoldName(const std::u16string &name) {
  ClassTable &t = T();
  if (ClassName *held = NameOf(FindName(name))) {
    ++held->holders;
    return held->atom;
  }
  for (size_t tries = 0; tries < 0x4000; ++tries) {
    ATOM atom = t.nextAtom++;
    if (t.nextAtom == 0) t.nextAtom = 0xC000;
    if (NameOf(atom)) continue;
    ClassName n;
    n.atom = atom;
    n.spelling = name;
    n.holders = 1;
    t.names.push_back(n);
    return atom;
  }
  return 0;
}

void ReleaseName(ATOM atom) {
  auto &v = T().names;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->atom != atom) continue;
    if (--it->holders <= 0) v.erase(it);
    return;
  }
}

// Takes the class out of the table: its name is released.
void Drop(WindowClass &c) {
  c.registered = false;
  ReleaseName(c.atom);
}

std::shared_ptr<WindowClass> MakeClass(const WNDCLASSW &wc, DWORD pid, bool system) {
  auto c = std::make_shared<WindowClass>();
  c->name = ToU16(wc.lpszClassName);
  c->atom = HoldName(c->name);
  if (!c->atom) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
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

void ResetClasses() {
  auto &v = T().classes;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](const std::shared_ptr<WindowClass> &c) {
                           if (c->system) return false;
                           Drop(*c);
                           return true;
                         }),
          v.end());
  if (T().dialogNameHeld) ReleaseName(FindName(kSystemDialogClass));
  T().dialogNameHeld = false;
}

void RemoveProcessClassesLocked(DWORD processId) {
  auto &v = T().classes;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [processId](const std::shared_ptr<WindowClass> &c) {
                           if (c->system || c->processId != processId) return false;
                           Drop(*c);
                           return true;
                         }),
          v.end());
}

ATOM FindName(const std::u16string &name) {
  for (const ClassName &n : T().names)
    if (EqualsNoCase(n.spelling, name)) return n.atom;
  return 0;
}

void HoldSystemDialogNameLocked() {
  if (T().dialogNameHeld) return;
  T().dialogNameHeld = HoldName(kSystemDialogClass) != 0;
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

namespace cesim::host {

ATOM RegisterSystemClass(const WNDCLASSW &wc) {
  if (!CheckDescription(&wc)) return 0;
  Lock lk(WmMutex());
  for (auto &c : T().classes) {
    if (c->system && Matches(*c, wc.lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = MakeClass(wc, 0, true);
  if (!c) return 0;
  T().classes.push_back(c);
  return c->atom;
}

bool UnregisterSystemClass(const std::u16string &name) {
  Lock lk(WmMutex());
  auto &v = T().classes;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if ((*it)->system && EqualsNoCase((*it)->name, name)) {
      if ((*it)->windows > 0) return false;
      Drop(**it);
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
    if (!c->system && c->processId == pid && c->instance == lpWndClass->hInstance &&
        Matches(*c, lpWndClass->lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = MakeClass(*lpWndClass, pid, false);
  if (!c) return 0;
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
    if (c.system || c.processId != pid || c.instance != hInstance || !Matches(c, lpClassName)) continue;
    if (c.windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    Drop(c);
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
  // A program reads its own classes as it spelt them, and the window
  // manager's (the control libraries') as they did; another program's class
  // as its atom is spelt.
  const std::u16string *name = &w->cls->name;
  if (!w->cls->system && w->cls->processId != CurrentPid()) {
    if (const ClassName *atom = NameOf(w->cls->atom)) name = &atom->spelling;
  }
  size_t n = std::min(name->size(), static_cast<size_t>(nMaxCount - 1));
  memcpy(lpClassName, name->data(), n * sizeof(WCHAR));
  lpClassName[n] = 0;
  return static_cast<int>(n);
}

}  // extern "C"
