// PixWndProc.cpp - the window procedure that replaces the gallery frame's.
#include "../stdafx.h"
#include "HookPix.h"
#include "../DebLog/DebLog.h"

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

LRESULT HP_PixWndProc(CHookPix *pHookPix, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_DESTROY) {
        LUMORA_LOG(TEXT("HP_PixWndProc WM_DESTROY spfnOrigPixWndProc = 0x%08x"),
                   (DWORD)(UINT_PTR)pHookPix->spfnOrigPixWndProc);
        if (pHookPix->spfnOrigPixWndProc != NULL) {
            LONG_PTR nRetVal = SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)pHookPix->spfnOrigPixWndProc);
            DWORD dwErr = GetLastError();
            LUMORA_LOG(TEXT("HP_PixWndProc SetWindowLong nRetVal = 0x%08x"), (DWORD)(UINT_PTR)nRetVal);
            if (nRetVal == 0)
                LUMORA_LOG(TEXT("HP_PixWndProc SetWindowLong dwErr = 0x%08x"), dwErr);
        }
    }
    return CallWindowProcW(pHookPix->spfnOrigPixWndProc, hWnd, uMsg, wParam, lParam);
}
