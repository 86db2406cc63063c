// ThumbLayout.cpp - the thumbnail overlays of a hooked list view: made at the
// first pass, placed over their items at every paint and notification, GIF
// badges drawn after the gallery's painting, deleted with the list view.
#include "../stdafx.h"
#include <commctrl.h>
#include "ThumbLayout.h"
#include "PointerArray.h"
#include "VideoThumbWnd.h"
#include "../hooks/HookPix.h"
#include "../hooks/ListQueries.h"

// The screen's logical densities, read once for the life of the process
// (0: not read yet).
static int s_nLogPixelsX = 0;
static int s_nLogPixelsY = 0;

static int LogPixelsX()
{
    if (s_nLogPixelsX == 0)
        s_nLogPixelsX = GetScreenDeviceCaps(LOGPIXELSX);
    return s_nLogPixelsX;
}

static int LogPixelsY()
{
    if (s_nLogPixelsY == 0)
        s_nLogPixelsY = GetScreenDeviceCaps(LOGPIXELSY);
    return s_nLogPixelsY;
}

// Item i's bounding rectangle, set in by 2 pixels at 96 dots per inch.
static void GetOverlayRect(HWND hWndListView, int nItem, RECT *prc)
{
    prc->left = LVIR_BOUNDS;
    prc->top = prc->right = prc->bottom = 0;
    if (!SendMessageW(hWndListView, LVM_GETITEMRECT, (WPARAM)nItem, (LPARAM)prc))
        SetRectEmpty(prc);
    int dx = (2 * LogPixelsX() + 48) / 96;
    int dy = (2 * LogPixelsY() + 48) / 96;
    InflateRect(prc, -dx, -dy);
}

// Makes one overlay, hidden and empty, and appends it.  0 when it could not
// be made.
static int AddVideoThumbnail(PointerArray *pThumbWnds, HWND hWndListView)
{
    CVideoThumbWnd *pThumbWnd = new CVideoThumbWnd;
    if (pThumbWnd == NULL)
        return 0;
    // An overlay whose window could not be made stays in the array.
    if (!pThumbWnd->Create(hWndListView, 0, 0, 0, 0)) {
        delete pThumbWnd;
        return 0;
    }
    if (pThumbWnds->Add(pThumbWnd) < 0) {
        // Its window goes with it: no hidden child is left behind in the list
        // view for a pass that ran out of memory.
        HWND hWnd = pThumbWnd->m_hWnd;
        delete pThumbWnd;
        if (hWnd != NULL)
            DestroyWindow(hWnd);
        return 0;
    }
    return 1;
}

int LayoutVideoThumbnails(CHookPix *pHookPix, HWND hWndListView)
{
    int i;

    if (pHookPix->m_pThumbWnds == NULL) {
        pHookPix->m_pThumbWnds = new PointerArray;
        if (pHookPix->m_pThumbWnds == NULL)
            return 0;
        for (i = 0; i < THUMBWND_INITIAL_COUNT; i++) {
            if (!AddVideoThumbnail(pHookPix->m_pThumbWnds, hWndListView))
                return 0;
        }
    }
    PointerArray *pThumbWnds = pHookPix->m_pThumbWnds;

    int nItems = (int)SendMessageW(hWndListView, LVM_GETITEMCOUNT, 0, 0);
    int nThumbWnds = pThumbWnds->GetSize();

    // Overlays for further items; they are placed from the next pass on.
    for (i = nThumbWnds; i < nItems; i++) {
        if (!AddVideoThumbnail(pThumbWnds, hWndListView))
            return 0;
    }

    for (i = 0; i < nThumbWnds; i++) {
        CVideoThumbWnd *pThumbWnd = (CVideoThumbWnd *)pThumbWnds->GetAt(i);
        if (pThumbWnd == NULL)
            continue;
        if (i >= nItems) {
            pThumbWnd->Reset();
            continue;
        }

        RECT rc;
        WCHAR szPath[MAX_PATH];
        szPath[0] = 0;
        GetOverlayRect(hWndListView, i, &rc);
        GetItemPath(hWndListView, i, szPath);
        SetWindowPos(pThumbWnd->m_hWnd, NULL, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOZORDER);
        pThumbWnd->ShowFor(szPath);
        InvalidateRect(pThumbWnd->m_hWnd, NULL, TRUE);
        UpdateWindow(pThumbWnd->m_hWnd);
    }
    return 1;
}

void DrawGifBadges(CHookPix *pHookPix, HWND hWndListView, HDC hDC)
{
    PointerArray *pThumbWnds = pHookPix->m_pThumbWnds;
    if (pThumbWnds == NULL)
        return;

    int nItems = (int)SendMessageW(hWndListView, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < pThumbWnds->GetSize() && i < nItems; i++) {
        CVideoThumbWnd *pThumbWnd = (CVideoThumbWnd *)pThumbWnds->GetAt(i);
        // The flag was worked out by the layout pass that ran before the
        // gallery painted.
        if (pThumbWnd == NULL || !pThumbWnd->IsAnimatedGif())
            continue;
        RECT rc;
        GetOverlayRect(hWndListView, i, &rc);
        pThumbWnd->DrawGifBadge(hDC, &rc);
    }
}

void DeleteVideoThumbnails(CHookPix *pHookPix)
{
    PointerArray *pThumbWnds = pHookPix->m_pThumbWnds;
    if (pThumbWnds == NULL)
        return;
    for (int i = 0; i < pThumbWnds->GetSize(); i++) {
        CVideoThumbWnd *pThumbWnd = (CVideoThumbWnd *)pThumbWnds->GetAt(i);
        if (pThumbWnd != NULL)
            delete pThumbWnd;
    }
    pThumbWnds->RemoveAll();
}
