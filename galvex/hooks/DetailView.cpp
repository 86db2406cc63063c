// DetailView.cpp - the gallery's detail view: found on the frame's timer,
// subclassed so that the camera-disable switch is up while the gallery handles
// the detail view's camera command, and followed by the view state.
#include "../stdafx.h"
#include <regext.h>
#include "DetailView.h"
#include "CameraLaunch.h"
#include "../DebLog/DebLog.h"
#include "../autotest/AutoTestLib.h"

// Characters of a class name read from a candidate window.
#define CLASS_NAME_CHARS 1024

WNDPROC spfnOrigDetailView = NULL;
int g_nViewMode = -1;

void SetViewMode(int nViewMode)
{
    if (g_nViewMode == nViewMode)
        return;
    g_nViewMode = nViewMode;
    if (g_dwAutoTestEnable)
        AutoTestLib::WriteStateVar(TEXT("ViewMode"), nViewMode);
}

void HookDetailView(HWND hWndPix)
{
    WCHAR szModule[MAX_PATH];
    DetailViewSearch search;

    szModule[0] = 0;
    if (GetModuleFileNameW(NULL, szModule, MAX_PATH) == 0)
        szModule[0] = 0;
    szModule[MAX_PATH - 1] = 0;
    search.pszModule = szModule;
    search.hWndSkip = NULL;
    search.hWndFound = NULL;

    for (int i = 0; i < DETAIL_VIEW_SEARCHES; i++) {
        EnumWindows(FindDetailViewProc, (LPARAM)&search);
        if (search.hWndFound != NULL)
            break;
    }

    // No detail view: the search is over.
    if (search.hWndFound == NULL) {
        KillTimer(hWndPix, DETAIL_VIEW_TIMER);
        return;
    }
    // Not ready yet, or one is hooked already: look again on the next tick.
    if (GetWindow(search.hWndFound, GW_CHILD) != NULL)
        return;
    if (spfnOrigDetailView != NULL)
        return;

    spfnOrigDetailView = (WNDPROC)SetWindowLongPtrW(search.hWndFound, GWLP_WNDPROC, (LONG_PTR)DetailViewProc);
    KillTimer(hWndPix, DETAIL_VIEW_TIMER);
}

BOOL CALLBACK FindDetailViewProc(HWND hWnd, LPARAM lParam)
{
    DetailViewSearch *pSearch = (DetailViewSearch *)lParam;
    WCHAR szProgram[MAX_PATH];
    WCHAR szClassName[CLASS_NAME_CHARS];
    DWORD dwProcessId = 0;

    pSearch->hWndFound = NULL;

    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == 0)
        return TRUE;
    // On Windows CE 5 a process identifier names that process's program here.
    szProgram[0] = 0;
    if (GetModuleFileNameW((HMODULE)(UINT_PTR)dwProcessId, szProgram, MAX_PATH) == 0)
        return TRUE;
    szProgram[MAX_PATH - 1] = 0;
    if (_wcsicmp(szProgram, pSearch->pszModule) != 0)
        return TRUE;

    szClassName[0] = 0;
    if (GetClassNameW(hWnd, szClassName, CLASS_NAME_CHARS) <= 0)
        return TRUE;
    szClassName[CLASS_NAME_CHARS - 1] = 0;
    if (szClassName[0] == 0 || _wcsicmp(szClassName, TEXT("dialog")) != 0)
        return TRUE;

    if (hWnd == pSearch->hWndSkip)
        return TRUE;

    pSearch->hWndFound = hWnd;
    return FALSE;
}

LRESULT CALLBACK DetailViewProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    SetViewMode(1);

    switch (uMsg) {
    case WM_COMMAND:
        if (wParam == DETAIL_CMD_CAMERA) {
            DWORD dwDisabled = 0;
            if (RegistryGetDWORD(HKEY_LOCAL_MACHINE, CAMERA_OEM_KEY, CAMERA_DISABLE_VALUE, &dwDisabled) == S_OK &&
                dwDisabled != 0)
                break;
            // Up while the gallery handles the command; the posted message
            // lowers it afterwards.
            SetDisableCameraFlag(1);
            PostMessageW(hWnd, WM_DETAIL_CAMERA_DONE, 0, 0);
        }
        break;

    case WM_DETAIL_CAMERA_DONE:
        SetDisableCameraFlag(0);
        return 0;

    case WM_DESTROY: {
        LUMORA_LOG(TEXT("DetailViewProc WM_DESTROY spfnOrigDetailView = 0x%08x"), (DWORD)(UINT_PTR)spfnOrigDetailView);
        if (spfnOrigDetailView == NULL)
            break;
        WNDPROC pfnOrig = spfnOrigDetailView;
        SetLastError(0);
        LONG_PTR nRetVal = SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)pfnOrig);
        DWORD dwErr = GetLastError();
        LUMORA_LOG(TEXT("DetailViewProc SetWindowLong nRetVal = 0x%08x"), (DWORD)(UINT_PTR)nRetVal);
        if (nRetVal == 0)
            LUMORA_LOG(TEXT("DetailViewProc SetWindowLong dwErr = 0x%08x"), dwErr);
        LRESULT lResult = CallWindowProcW(pfnOrig, hWnd, uMsg, wParam, lParam);
        spfnOrigDetailView = NULL;
        return lResult;
    }

    default:
        break;
    }
    return CallWindowProcW(spfnOrigDetailView, hWnd, uMsg, wParam, lParam);
}
