// Window procedures' handles (32-bit GWL_WNDPROC values on the 64-bit host,
// see winuser.h) and the window longs: Get/SetWindowLongW and ...PtrW.
#include "wm/window_internal.h"

namespace cesim::wm {

namespace {

// Handles run upward from here in steps of 4: the first is 0xFFFF0000, the fourth 0xFFFF000C. The
// step lets a value between two handles be told from a real one.
constexpr uint32_t kProcHandleBase = 0xFFFF0000u;

// The value must survive the trip through 32 bits with its sign: -1 does, while 0x80000000 comes
// back as 0xFFFFFFFF80000000 and does not.
bool FitsLong(LONG_PTR v) { return static_cast<LONG_PTR>(static_cast<LONG>(v)) == v; }

}  // namespace

// Accepts an address or a handle made by ProcToLongLocked. An address below the handle range comes
// back as it is; a value in the range that was never given out yields null.
WNDPROC ResolveProcLocked(WNDPROC p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  // Sign extended, because a handle held in a LONG widens that way: on a 64-bit host the base is
  // 0xFFFFFFFFFFFF0000, and base + 8 means index 2.
  uintptr_t base = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<LONG>(kProcHandleBase)));
  if (v >= base) {
    size_t index = (v - base) / 4;
    if ((v - base) % 4 == 0 && index < TableLocked().procs.size()) return TableLocked().procs[index];
    return nullptr;
  }
  return p;
}

// An address that fits in a LONG is its own value. Another one gets a table entry, and the map
// makes later calls for the same procedure return the same handle.
LONG ProcToLongLocked(WNDPROC p) {
  LONG_PTR v = reinterpret_cast<LONG_PTR>(p);
  if (FitsLong(v)) return static_cast<LONG>(v);
  auto it = TableLocked().procHandle.find(p);
  if (it != TableLocked().procHandle.end()) return it->second;
  // Taken before push_back, while the size still equals the index of the new entry: with two
  // procedures listed, the next gets 0xFFFF0008.
  LONG h = static_cast<LONG>(kProcHandleBase + 4u * static_cast<uint32_t>(TableLocked().procs.size()));
  TableLocked().procs.push_back(p);
  TableLocked().procHandle[p] = h;
  return h;
}

namespace {

// A 32-bit value given for GWL_WNDPROC: a procedure handle or an address.
bool LongToProcLocked(LONG v, WNDPROC *out) {
  // Compared unsigned, since handles are negative as a LONG.
  if (static_cast<uint32_t>(v) >= kProcHandleBase) {
    size_t index = (static_cast<uint32_t>(v) - kProcHandleBase) / 4;
    if ((static_cast<uint32_t>(v) - kProcHandleBase) % 4 != 0 || index >= TableLocked().procs.size()) return false;
    *out = TableLocked().procs[index];
    return true;
  }
  *out = reinterpret_cast<WNDPROC>(static_cast<LONG_PTR>(v));
  return true;
}

}  // namespace

// Runs the window's current procedure on the calling thread. Only the lookup holds the mutex; the
// call comes after its release, so the procedure may itself use window functions.
LRESULT CallWindowProcOf(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
      // A parent comes before an owner; a window with neither gives null.
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent->handle : w->owner ? w->owner->handle : nullptr);
    case GWL_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWL_USERDATA:
      return w->userData;
    default:
      break;
  }
  // The whole LONG_PTR must lie inside the extra bytes: with 8 of them, index 0 is good on a
  // 64-bit host but index 4 is not.
  if (nIndex < 0 || nIndex % 4 != 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR v;
  // Copied bytewise, as an index such as 4 need not be aligned for a LONG_PTR.
  memcpy(&v, w->extra.data() + nIndex, sizeof v);
  return v;
}

namespace {

// The common part of the setters; `bits32` for the 32-bit call.
LONG_PTR SetLong(HWND hWnd, int nIndex, LONG_PTR value, bool bits32) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWL_WNDPROC: {
      if (w->processId != CurrentPid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      WNDPROC p;
      if (bits32) {
        if (!LongToProcLocked(static_cast<LONG>(value), &p)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        // The old procedure goes out in 32-bit form, so the caller can later set it again with the
        // same call.
        old = ProcToLongLocked(w->proc);
      } else {
        p = ResolveProcLocked(reinterpret_cast<WNDPROC>(value));
        old = reinterpret_cast<LONG_PTR>(w->proc);
      }
      w->proc = p;
      return old;
    }
    case GWL_ID:
      // The old id could not be returned whole in 32 bits, so the call fails and leaves it
      // unchanged.
      if (bits32 && !FitsLong(w->id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = w->id;
      w->id = value;
      return old;
    case GWL_STYLE: {
      old = static_cast<LONG>(w->style);
      DWORD newStyle = static_cast<DWORD>(value);
      // The XOR leaves just the bits that change, so it must run before the new style is stored.
      if ((newStyle ^ w->style) & (WS_VISIBLE | WS_VSCROLL)) BumpLayoutLocked();
      w->style = newStyle;
      return old;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWL_USERDATA:
      if (bits32 && !FitsLong(w->userData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = w->userData;
      w->userData = value;
      return old;
    case GWL_HINSTANCE:
    case GWL_HWNDPARENT:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    default:
      break;
  }
  // The 32-bit call needs only four bytes, so index 4 is good with 8 extra bytes.
  size_t width = bits32 ? sizeof(LONG) : sizeof(LONG_PTR);
  if (nIndex < 0 || nIndex % 4 != 0 || static_cast<size_t>(nIndex) + width > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (bits32) {
    LONG o;
    memcpy(&o, w->extra.data() + nIndex, sizeof o);
    LONG n = static_cast<LONG>(value);
    memcpy(w->extra.data() + nIndex, &n, sizeof n);
    return o;
  }
  memcpy(&old, w->extra.data() + nIndex, sizeof old);
  memcpy(w->extra.data() + nIndex, &value, sizeof value);
  return old;
}

}  // namespace

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return SetLong(hWnd, nIndex, dwNewLong, false);
}

// The cast loses nothing: with bits32 set, SetLong returns only values that fit in a LONG.
LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  return static_cast<LONG>(SetLong(hWnd, nIndex, dwNewLong, true));
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWL_WNDPROC:
      // This read may add an entry to the procedure table.
      return ProcToLongLocked(w->proc);
    case GWL_USERDATA:
    case GWL_ID: {
      LONG_PTR v = nIndex == GWL_ID ? w->id : w->userData;
      // Fails rather than return a cut value.
      if (!FitsLong(v)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      return static_cast<LONG>(v);
    }
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWL_HINSTANCE:
    case GWL_HWNDPARENT:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    default:
      break;
  }
  if (nIndex < 0 || nIndex % 4 != 0 || static_cast<size_t>(nIndex) + sizeof(LONG) > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG v;
  memcpy(&v, w->extra.data() + nIndex, sizeof v);
  return v;
}

}  // extern "C"
