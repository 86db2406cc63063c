// TranslateMessage, DispatchMessageW (only the procedures of live timers are
// called) and CallWindowProcW.
#include "wm/queue_internal.h"

using namespace cesim;
using namespace cesim::wm;

extern "C" {

BOOL WINAPI TranslateMessage(const MSG *lpMsg) {
  // Only a key press yields a character, and only for the keys below; letters come out in lower
  // case, 'A' as 'a'.
  if (!lpMsg || lpMsg->message != WM_KEYDOWN) return FALSE;
  UINT vk = static_cast<UINT>(lpMsg->wParam);
  WCHAR ch = 0;
  if (vk >= 'A' && vk <= 'Z') ch = static_cast<WCHAR>(vk - 'A' + 'a');
  else if (vk >= '0' && vk <= '9') ch = static_cast<WCHAR>(vk);
  else if (vk == VK_SPACE) ch = u' ';
  else if (vk == VK_RETURN) ch = u'\r';
  else if (vk == VK_BACK) ch = 8;
  else if (vk == VK_TAB) ch = u'\t';
  else if (vk == VK_ESCAPE) ch = 27;
  if (!ch) return FALSE;
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  // Put at the front, so the character is read before messages that were already posted.
  q->posted.push_front(MSG{lpMsg->hwnd, WM_CHAR, ch, lpMsg->lParam, lpMsg->time, lpMsg->pt});
  WakeLocked(q.get());
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG *lpMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The procedure is chosen under the lock but called after its release, so program code does not
  // run with this lock held.
  WNDPROC proc = nullptr;
  TIMERPROC timerProc = nullptr;
  {
    Lock lk(WmMutex());
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
      // Only the procedure of a live timer is called, never an arbitrary value.
      for (Timer &t : CurrentQueueLocked()->timers) {
        // Window, id and procedure must all match. A WM_TIMER whose timer has since been killed
        // finds none here and goes to the window's own procedure, or nowhere without a window.
        if (t.message == WM_TIMER && t.hwnd == lpMsg->hwnd && t.id == lpMsg->wParam &&
            reinterpret_cast<LPARAM>(t.proc) == lpMsg->lParam)
          timerProc = t.proc;
      }
    }
    if (!timerProc) {
      if (!lpMsg->hwnd) return 0;
      Window *w = FindWindowOrFailLocked(lpMsg->hwnd);
      if (!w) return 0;
      // A window's procedure runs only on the thread that owns the window; from another thread the
      // message is refused with an error.
      if (w->threadId != CurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
      }
      proc = w->proc;
    }
  }
  if (timerProc) {
    timerProc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, TickCount());
    return 0;
  }
  return proc ? proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam) : 0;
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    Lock lk(WmMutex());
    proc = ResolveProcLocked(lpPrevWndFunc);
  }
  // A value that resolves to no procedure gives 0 and nothing is called.
  if (!proc) return 0;
  return proc(hWnd, Msg, wParam, lParam);
}

}  // extern "C"
