// ListViewProc.cpp - the window procedure that replaces the gallery list view's.
//
// Notifications and paints lay the thumbnail overlays out over the items
// first.  Paints go through PaintListView, which lets the gallery paint the
// list into the paint context and then draws the GIF badges, also outside the
// area that needed repainting; a tap on the camera item of the camera folder
// starts the camera instead of reaching the gallery; WM_DESTROY frees the
// overlays and undoes the hook.  Everything else is passed on.
#include "../stdafx.h"
#include "HookPix.h"
#include "ListQueries.h"
#include "CameraLaunch.h"
#include "../DebLog/DebLog.h"
#include "../thumbs/ThumbLayout.h"

LRESULT CALLBACK ListViewWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CHookPix *pHookPix = FindHookByListView(hWnd);
    if (pHookPix == NULL) {
        LUMORA_LOG(TEXT("ListViewWndProc No Hook Match."));
        return 0;
    }
    return HP_ListViewWndProc(pHookPix, hWnd, uMsg, wParam, lParam);
}

LRESULT PaintListView(CHookPix *pHookPix, HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(hWnd, &ps);

    LayoutVideoThumbnails(pHookPix, hWnd);

    // The gallery paints the list into this paint context.
    if (pHookPix->spfnOrigListViewWndProc != NULL)
        CallWindowProcW(pHookPix->spfnOrigListViewWndProc, hWnd, WM_PAINT, (WPARAM)hDC, lParam);

    // From here on the whole client area may be drawn, not only what needed
    // repainting.
    if (hDC != NULL) {
        RECT rcClient;
        if (GetClientRect(hWnd, &rcClient)) {
            HRGN hRgn = CreateRectRgn(rcClient.left, rcClient.top, rcClient.right, rcClient.bottom);
            if (hRgn != NULL) {
                SelectClipRgn(hDC, hRgn);
                DeleteObject(hRgn);
            }
        }
    }

    DrawGifBadges(pHookPix, hWnd, hDC);

    EndPaint(hWnd, &ps);
    return 0;
}

LRESULT HP_ListViewWndProc(CHookPix *pHookPix, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_NOTIFY:
        LayoutVideoThumbnails(pHookPix, hWnd);
        break;

    case WM_PAINT:
        IsCameraFolder(hWnd);
        return PaintListView(pHookPix, hWnd, wParam, lParam);

    case WM_DESTROY: {
        pHookPix->FreeThumbWnds();
        LUMORA_LOG(TEXT("HP_ListViewWndProc WM_DESTROY spfnOrigListViewWndProc = 0x%08x"),
                   (DWORD)(UINT_PTR)pHookPix->spfnOrigListViewWndProc);
        SetLastError(0);
        LONG_PTR nRetVal = SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)pHookPix->spfnOrigListViewWndProc);
        DWORD dwErr = GetLastError();
        LUMORA_LOG(TEXT("HP_ListViewWndProc SetWindowLong nRetVal = 0x%08x"), (DWORD)(UINT_PTR)nRetVal);
        if (nRetVal == 0)
            LUMORA_LOG(TEXT("HP_ListViewWndProc SetWindowLong dwErr = 0x%08x"), dwErr);
        // The record stays until the frame goes.
        break;
    }

    case WM_LBUTTONDOWN:
        if (pHookPix->HasCameraSupport() && IsPtInCameraItem(hWnd, lParam) && IsPimgProcess(hWnd) &&
            !IsFilePickerWindow(hWnd) && RunCameraAP(hWnd, lParam))
            return 0;
        break;

    default:
        break;
    }
    return CallWindowProcW(pHookPix->spfnOrigListViewWndProc, hWnd, uMsg, wParam, lParam);
}

void UnhookListViewOnRelease(CHookPix *pHookPix)
{
    HWND hWnd = pHookPix->m_hWndLV;

    if (hWnd == NULL || !IsWindow(hWnd) || GetWindowLongPtrW(hWnd, GWLP_WNDPROC) != (LONG_PTR)ListViewWndProc)
        return;
    pHookPix->FreeThumbWnds();
    LUMORA_LOG(TEXT("ReleaseHookRecord spfnOrigListViewWndProc = 0x%08x"),
               (DWORD)(UINT_PTR)pHookPix->spfnOrigListViewWndProc);
    SetLastError(0);
    LONG_PTR nRetVal = SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)pHookPix->spfnOrigListViewWndProc);
    DWORD dwErr = GetLastError();
    LUMORA_LOG(TEXT("ReleaseHookRecord SetWindowLong nRetVal = 0x%08x"), (DWORD)(UINT_PTR)nRetVal);
    if (nRetVal == 0)
        LUMORA_LOG(TEXT("ReleaseHookRecord SetWindowLong dwErr = 0x%08x"), dwErr);
}
