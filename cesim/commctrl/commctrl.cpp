// Library entry points of the common controls: class registration.
#include "commctrl_internal.h"

// Registers the list-view window class on request; this form reports failure and refuses a wrong
// dwSize or a missing ICC_LISTVIEW_CLASSES, while InitCommonControls ignores the result.
extern "C" BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *lpInitCtrls) {
  if (!lpInitCtrls || lpInitCtrls->dwSize != sizeof(INITCOMMONCONTROLSEX) ||
      !(lpInitCtrls->dwICC & ICC_LISTVIEW_CLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return commctrl::RegisterListViewClass() ? TRUE : FALSE;
}

extern "C" void WINAPI InitCommonControls(void) { commctrl::RegisterListViewClass(); }
