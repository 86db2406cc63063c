// ListViewProc.cpp - the window procedure that replaces the gallery list view's.
#include "../stdafx.h"
#include "HookPix.h"
#include "../DebLog/DebLog.h"

LRESULT CALLBACK ListViewWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CHookPix *pHookPix = FindHookByListView(hWnd);
    if (pHookPix == NULL) {
        LUMORA_LOG(TEXT("ListViewWndProc No Hook Match."));
        return 0;
    }
    return HP_ListViewWndProc(pHookPix, hWnd, uMsg, wParam, lParam);
}

LRESULT HP_ListViewWndProc(CHookPix *pHookPix, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_DESTROY) {
        pHookPix->FreeThumbWnds();
        LUMORA_LOG(TEXT("HP_ListViewWndProc WM_DESTROY spfnOrigListViewWndProc = 0x%08x"),
                   (DWORD)(UINT_PTR)pHookPix->spfnOrigListViewWndProc);
        LONG_PTR nRetVal = SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)pHookPix->spfnOrigListViewWndProc);
        DWORD dwErr = GetLastError();
        LUMORA_LOG(TEXT("HP_ListViewWndProc SetWindowLong nRetVal = 0x%08x"), (DWORD)(UINT_PTR)nRetVal);
        if (nRetVal == 0)
            LUMORA_LOG(TEXT("HP_ListViewWndProc SetWindowLong dwErr = 0x%08x"), dwErr);
        // The record stays until the frame goes.
    }
    return CallWindowProcW(pHookPix->spfnOrigListViewWndProc, hWnd, uMsg, wParam, lParam);
}
