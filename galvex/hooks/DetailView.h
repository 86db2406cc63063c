// DetailView.h - finding the gallery's detail view on the frame's timer and
// the window procedure that replaces the detail view's.
#ifndef GALVEX_DETAILVIEW_H
#define GALVEX_DETAILVIEW_H

#include "../stdafx.h"

// The frame's timer that looks for the detail view, and its interval.
#define DETAIL_VIEW_TIMER 1
#define DETAIL_VIEW_TIMER_MS 100
// Enumerations of the top-level windows per tick.
#define DETAIL_VIEW_SEARCHES 5
// The detail view's camera command (the whole WPARAM of WM_COMMAND).
#define DETAIL_CMD_CAMERA 40041
// Posted by DetailViewProc to its own window to lower the camera-disable switch.
#define WM_DETAIL_CAMERA_DONE (WM_USER + 101)

// What HookDetailView hands to FindDetailViewProc.
struct DetailViewSearch {
    LPCWSTR pszModule;   // the current program's file (MAX_PATH characters)
    HWND hWndSkip;       // a window that must not be chosen
    HWND hWndFound;      // the window found, or NULL
};

// The detail view's procedure before the hook; non-null exactly while a detail
// view is hooked.
extern WNDPROC spfnOrigDetailView;
// The view state: -1 at load, 0 while the frame handles messages, 1 while the
// detail view does.  Every change is published as "ViewMode".
extern int g_nViewMode;

// Sets g_nViewMode and publishes the change; nothing when it is unchanged.
void SetViewMode(int nViewMode);

// Run on the frame's timer: looks for the detail view among the top-level
// windows and hooks it, stopping the timer when it hooked one or found none.
void HookDetailView(HWND hWndPix);
BOOL CALLBACK FindDetailViewProc(HWND hWnd, LPARAM lParam);
LRESULT CALLBACK DetailViewProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

#endif // GALVEX_DETAILVIEW_H
