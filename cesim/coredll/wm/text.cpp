// The window text: GetWindowTextW, GetWindowTextLengthW, SetWindowTextW.  A
// window of the calling process answers through its procedure (WM_GETTEXT,
// ...); another process's window answers with the text it was given.
#include "wm/window_internal.h"

using namespace cesim;
using namespace cesim::wm;

extern "C" {

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpString[0] = 0;
  bool ownProcess;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return 0;
    ownProcess = w->processId == CurrentPid();
    if (!ownProcess) {
      size_t n = std::min(w->text.size(), static_cast<size_t>(nMaxCount - 1));
      memcpy(lpString, w->text.data(), n * sizeof(WCHAR));
      lpString[n] = 0;
      return static_cast<int>(n);
    }
  }
  return static_cast<int>(Send(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return 0;
    if (w->processId != CurrentPid()) return static_cast<int>(w->text.size());
  }
  return static_cast<int>(Send(hWnd, WM_GETTEXTLENGTH));
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  {
    Lock lk(WmMutex());
    if (!FindWindowOrFailLocked(hWnd)) return FALSE;
  }
  return Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

}  // extern "C"
