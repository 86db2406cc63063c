// PixWndProc.cpp - the window procedure that replaces the gallery frame's.
//
// The frame receives the gallery's commands: animated GIFs go to the GIF
// player instead of the gallery's viewer, the camera command runs the camera
// (the camera application, or the shell's capture inside a picker, after which
// the new picture is activated), the camera-disable switch is up while the
// gallery handles command 23008, picker menus get the camera item enabled or
// grayed, a view command starts the search for the detail view, and
// WM_COPYDATA first closes the dialogs of the gallery's process.  WM_DESTROY
// undoes the hook; PixWndProc then lets the record go.
#include "../stdafx.h"
#include <commctrl.h>
#include <regext.h>
#include "HookPix.h"
#include "ListQueries.h"
#include "CameraLaunch.h"
#include "CJUtility.h"
#include "DetailView.h"
#include "../DebLog/DebLog.h"
#include "../media/GifDetect.h"
#include "../module/Text.h"

// The gallery's commands (the whole WPARAM of WM_COMMAND).
#define PIMG_CMD_CAMERA 4011
#define PIMG_CMD_VIEW 4012
#define PIMG_CMD_SLIDESHOW 23008
// Posted by the frame procedure to its own window to lower the camera-disable
// switch after the gallery handled command 23008.
#define WM_PIX_CAMERA_DONE (WM_USER + 100)
// The list view's control identifier in the gallery.
#define PIMG_LISTVIEW_ID 12

#define GIF_PLAYER_PROGRAM TEXT("\\Windows\\GifPlayer.exe")

LRESULT CALLBACK PixWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    int nSlot = FindHookSlotByFrame(hWnd);
    if (nSlot < 0) {
        LUMORA_LOG(TEXT("PixWndProc No Hook Match."));
        return 0;
    }
    LRESULT lResult = HP_PixWndProc(g_pHookPix[nSlot], hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_DESTROY)
        ReleaseHookRecord(nSlot);
    return lResult;
}

// Starts the GIF player for the file of a view command when it is an animated
// GIF of the gallery program.  Nonzero when the player was started.
static int PlayAnimatedGif(CHookPix *pHookPix, HWND hWnd, LPARAM lParam)
{
    WCHAR szName[MAX_PATH];

    if (!IsFileExist(GIF_PLAYER_PROGRAM) || !IsPimgProcess(hWnd))
        return 0;

    szName[0] = 0;
    if (lParam != 0) {
        CopyText(szName, MAX_PATH, (LPCWSTR)lParam);
    } else {
        int nIndex = GetSelectedItemIndex(pHookPix);
        if (nIndex < 0 || !GetItemPath(pHookPix->g_hWndListView, nIndex, szName))
            szName[0] = 0;
        szName[MAX_PATH - 1] = 0;
    }
    if (szName[0] == 0 || !IsAnimatedGifFile(szName))
        return 0;

    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof(pi));
    if (CreateProcessW(GIF_PLAYER_PROGRAM, szName, NULL, NULL, FALSE, 0, NULL, NULL, NULL, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return 1;
}

// The camera command inside a picker: the shell's capture, then the new
// picture is activated in the list as if the user had picked it.
static void CaptureIntoList(CHookPix *pHookPix, HWND hWnd)
{
    WCHAR szFullName[MAX_PATH];
    HWND hWndListView = pHookPix->g_hWndListView;

    szFullName[0] = 0;
    if (RunCameraDB(hWnd, szFullName)) {
        szFullName[MAX_PATH - 1] = 0;
        LUMORA_LOG(TEXT("szFullName = %s"), szFullName);
        int nIndex = FindItemIndexbyPath(hWndListView, szFullName);
        int nItemCount = (int)SendMessageW(hWndListView, LVM_GETITEMCOUNT, 0, 0);
        LUMORA_LOG(TEXT("nIndex = %d, nItemCount = %d, g_hWndListView = 0x%08x"), nIndex, nItemCount,
                   (DWORD)(UINT_PTR)hWndListView);
        if (nIndex == -1 || nIndex >= nItemCount)
            return;

        NMLISTVIEW nmlv;
        ZeroMemory(&nmlv, sizeof(nmlv));
        nmlv.hdr.hwndFrom = hWndListView;
        nmlv.hdr.idFrom = PIMG_LISTVIEW_ID;
        nmlv.hdr.code = LVN_ITEMACTIVATE;
        nmlv.iItem = nIndex;
        nmlv.ptAction.x = -1;
        nmlv.ptAction.y = -1;
        SendMessageW(GetParent(hWndListView), WM_NOTIFY, PIMG_LISTVIEW_ID, (LPARAM)&nmlv);
        return;
    }

    // Nothing was captured: back to the list with only the first item marked.
    SetFocus(hWndListView);
    int nItemCount = (int)SendMessageW(hWndListView, LVM_GETITEMCOUNT, 0, 0);
    if (nItemCount < 3)
        return;
    for (int i = 1; i < nItemCount; i++) {
        LVITEMW lvi;
        ZeroMemory(&lvi, sizeof(lvi));
        lvi.state = 0;
        lvi.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        SendMessageW(hWndListView, LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&lvi);
    }
}

// Nonzero when the camera-disable switch reads as up.
static int IsCameraDisabled()
{
    DWORD dwDisabled = 0;
    return RegistryGetDWORD(HKEY_LOCAL_MACHINE, CAMERA_OEM_KEY, CAMERA_DISABLE_VALUE, &dwDisabled) == S_OK &&
           dwDisabled != 0;
}

LRESULT HP_PixWndProc(CHookPix *pHookPix, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    SetViewMode(0);

    switch (uMsg) {
    case WM_COMMAND:
        if (wParam == PIMG_CMD_VIEW) {
            if (PlayAnimatedGif(pHookPix, hWnd, lParam))
                return 1;
            // The gallery's own viewer: look for its detail view.
            if (pHookPix->HasCameraSupport() && IsPimgProcess(hWnd))
                SetTimer(hWnd, DETAIL_VIEW_TIMER, DETAIL_VIEW_TIMER_MS, NULL);
        } else if (wParam == PIMG_CMD_SLIDESHOW) {
            if (pHookPix->HasCameraSupport() && !IsCameraDisabled()) {
                SetDisableCameraFlag(1);
                PostMessageW(hWnd, WM_PIX_CAMERA_DONE, 0, 0);
            }
        } else if (wParam == PIMG_CMD_CAMERA) {
            if (!pHookPix->HasCameraSupport())
                break;
            if (IsPimgProcess(hWnd) && !IsFilePickerWindow(hWnd)) {
                RunCameraAP(hWnd, lParam);
                return 0;
            }
            CaptureIntoList(pHookPix, hWnd);
            return 0;
        }
        break;

    case WM_PIX_CAMERA_DONE:
        if (pHookPix->HasCameraSupport()) {
            SetDisableCameraFlag(0);
            return 0;
        }
        break;

    case WM_TIMER:
        if (wParam == DETAIL_VIEW_TIMER)
            HookDetailView(hWnd);
        break;

    case WM_INITMENUPOPUP:
        if (IsFilePickerWindow(hWnd)) {
            EnableMenuItem((HMENU)wParam, PIMG_CMD_CAMERA, MF_BYCOMMAND | (g_bCameraFolder ? MF_ENABLED : MF_GRAYED));
            return 0;
        }
        break;

    case WM_COPYDATA: {
        // One utility object for this message, on the stack: nothing to fail.
        CJUtility utility;
        utility.DismissDialogs(hWnd);
        break;
    }

    case WM_DESTROY:
        LUMORA_LOG(TEXT("HP_PixWndProc WM_DESTROY spfnOrigPixWndProc = 0x%08x"),
                   (DWORD)(UINT_PTR)pHookPix->spfnOrigPixWndProc);
        if (pHookPix->spfnOrigPixWndProc != NULL) {
            SetLastError(0);
            LONG_PTR nRetVal = SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)pHookPix->spfnOrigPixWndProc);
            DWORD dwErr = GetLastError();
            LUMORA_LOG(TEXT("HP_PixWndProc SetWindowLong nRetVal = 0x%08x"), (DWORD)(UINT_PTR)nRetVal);
            if (nRetVal == 0)
                LUMORA_LOG(TEXT("HP_PixWndProc SetWindowLong dwErr = 0x%08x"), dwErr);
        }
        break;

    default:
        break;
    }
    return CallWindowProcW(pHookPix->spfnOrigPixWndProc, hWnd, uMsg, wParam, lParam);
}
