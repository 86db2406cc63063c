// VideoThumbWnd.cpp - the overlay window: its class, creation, painting, the
// badges, tap forwarding, and what it shows for an item's path.
#include "../stdafx.h"
#include "VideoThumbWnd.h"
#include "../module/Galvex.h"
#include "../module/Text.h"
#include "../media/GifDetect.h"

// Shows a video's thumbnail in a child window laid over its list view item. The layout pass calls
// ShowFor with the item's path, which either updates the picture and shows the window, or hides it
// and tests for an animated GIF. A GIF's badge therefore goes into the list view's own device
// context through DrawGifBadge, while a video's badge is drawn in OnPaint. The window class must
// be registered before Create. Badge size and icon offset are shared by all overlays.
int g_nBadgeIconOffset = 0;
SIZE g_sizeBadge = { 20, 20 };

ATOM CVideoThumbWnd::RegisterWndClass(HINSTANCE hInstance, LPCWSTR pszClassName)
{
    WNDCLASSW wc;

    // The structure is not zeroed first, so every member has to be set here. The redraw styles
    // repaint the whole window on a resize, which the stretched picture and the corner badge need.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ThumbWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconW(NULL, IDI_APPLICATION);
    wc.hCursor = NULL;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = pszClassName;

    ATOM atom = RegisterClassW(&wc);
    if (atom != 0)
        NKDbgPrintfW(TEXT("[CVideoThumbWnd::RegisterWndClass] / RegisterClass success  \r\n"));
    else
        NKDbgPrintfW(TEXT("[CVideoThumbWnd::RegisterWndClass] / RegisterClass Failed \r\n"));
    return atom;
}

void CVideoThumbWnd::UnregisterWndClass(HINSTANCE hInstance, LPCWSTR pszClassName)
{
    if (hInstance == NULL)
        return;
    UnregisterClassW(pszClassName, hInstance);
}

CVideoThumbWnd::CVideoThumbWnd()
{
    m_hWnd = NULL;
    m_szThumbPath[0] = 0;
    m_szFailedPath[0] = 0;
    m_szSupportedVideoFormat[0] = 0;
    m_hVideoIcon = NULL;
    m_hGifIcon = NULL;
    m_hThumbBitmap = NULL;
    m_nThumbWidth = 0;
    m_nThumbHeight = 0;
    m_bAnimatedGif = FALSE;
    m_szGifCheckedPath[0] = 0;
    LoadSupportedVideoFormat();
}

CVideoThumbWnd::~CVideoThumbWnd()
{
    // The window is a child of the list view and goes with it; until then its
    // messages must not reach this object any more.
    Reset();
    if (m_hWnd != NULL)
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
}

int CVideoThumbWnd::Create(HWND hWndParent, int nLeft, int nTop, int nRight, int nBottom)
{
    if (hWndParent == NULL)
        return 0;

    m_hWnd = CreateWindowExW(0, THUMBWND_CLASS, NULL, WS_CHILD, nLeft, nTop, nRight - nLeft, nBottom - nTop,
                             hWndParent, (HMENU)(INT_PTR)-1, g_hInstance, NULL);
    if (m_hWnd != NULL)
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);

    // VGA screens, either way up, take the large badges.
    int cx = GetSystemMetrics(SM_CXSCREEN);
    int cy = GetSystemMetrics(SM_CYSCREEN);
    if ((cx == 640 && cy == 480) || (cx == 800 && cy == 480) || (cx == 480 && cy == 640) ||
        (cx == 480 && cy == 800)) {
        g_nBadgeIconOffset = BADGE_ICON_OFFSET_VGA;
        g_sizeBadge.cx = 40;
        g_sizeBadge.cy = 40;
    }
    return 1;
}

LRESULT CALLBACK ThumbWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Null while CreateWindowExW is still running, and again once the destructor has cleared it,
    // so the handlers test it first.
    CVideoThumbWnd *pThumbWnd = (CVideoThumbWnd *)GetWindowLongPtrW(hWnd, GWLP_USERDATA);

    switch (uMsg) {
    case WM_PAINT:
        if (pThumbWnd != NULL)
            pThumbWnd->OnPaint();
        return 0;
    case WM_LBUTTONDOWN:
        if (pThumbWnd != NULL)
            pThumbWnd->OnLButtonDown(wParam, lParam);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

void CVideoThumbWnd::OnPaint()
{
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(m_hWnd, &ps);
    if (hDC == NULL)
        return;

    HDC hMemDC = CreateCompatibleDC(hDC);
    if (hMemDC == NULL) {
        EndPaint(m_hWnd, &ps);
        return;
    }

    RECT rcClient;
    GetClientRect(m_hWnd, &rcClient);

    if (m_hThumbBitmap != NULL) {
        HGDIOBJ hOldBitmap = SelectObject(hMemDC, m_hThumbBitmap);
        BOOL bStretched = StretchBlt(hDC, rcClient.left, rcClient.top, rcClient.right - rcClient.left,
                                     rcClient.bottom - rcClient.top, hMemDC, 0, 0, m_nThumbWidth, m_nThumbHeight,
                                     SRCCOPY);
        // The bitmap has to leave the memory context here, since GDI does not delete a bitmap that
        // is still selected and Reset must be able to.
        SelectObject(hMemDC, hOldBitmap);
        if (!bStretched) {
            DeleteDC(hMemDC);
            EndPaint(m_hWnd, &ps);
            return;
        }
    }

    DeleteDC(hMemDC);
    DrawVideoBadge(hDC, &rcClient);
    EndPaint(m_hWnd, &ps);
}

void CVideoThumbWnd::DrawBadge(HDC hDC, LPCRECT prc, HICON *phIcon, int nIconId)
{
    if (*phIcon == NULL) {
        *phIcon = LoadIconW(g_hInstance, MAKEINTRESOURCEW(nIconId));
        if (*phIcon == NULL)
            return;   // tried again at the next draw
    }
    // The badge sits in the bottom right corner: for a rectangle ending at (100, 80) and a 20 x 20
    // badge the icon starts at (80, 60). Zero width and height with DI_NORMAL draw the icon at its
    // own size.
    DrawIconEx(hDC, prc->right - g_sizeBadge.cx, prc->bottom - g_sizeBadge.cy, *phIcon, 0, 0, 0, NULL, DI_NORMAL);
}

void CVideoThumbWnd::DrawVideoBadge(HDC hDC, LPCRECT prc)
{
    DrawBadge(hDC, prc, &m_hVideoIcon, IDI_VIDEO_BADGE + g_nBadgeIconOffset);
}

void CVideoThumbWnd::DrawGifBadge(HDC hDC, LPCRECT prc)
{
    DrawBadge(hDC, prc, &m_hGifIcon, IDI_GIF_BADGE + g_nBadgeIconOffset);
}

void CVideoThumbWnd::OnLButtonDown(WPARAM wParam, LPARAM lParam)
{
    POINT pt;
    // The casts keep the sign: a low word of 0xFFFE is -2, not 65534.
    pt.x = (short)LOWORD(lParam);
    pt.y = (short)HIWORD(lParam);

    if (m_szThumbPath[0] == 0)
        return;

    HWND hWndParent = GetParent(m_hWnd);
    ClientToScreen(m_hWnd, &pt);
    ScreenToClient(hWndParent, &pt);
    // The list view gets the tap in its own client coordinates: (5, 6) on an overlay at (30, 40)
    // arrives as (35, 46).
    SendMessageW(hWndParent, WM_LBUTTONDOWN, wParam, MAKELPARAM(pt.x, pt.y));
}

int CVideoThumbWnd::ShowFor(LPCWSTR pszPath)
{
    if (IsVideoFile(pszPath)) {
        if (UpdateThumbnail(pszPath)) {
            m_szFailedPath[0] = 0;
            CopyText(m_szThumbPath, MAX_PATH, pszPath);
            ShowWindow(m_hWnd, SW_SHOW);
            return 1;
        }
        // A video without a thumbnail loses its tap path and goes on to be hidden below, like a
        // file that is no video.
        m_szThumbPath[0] = 0;
        CopyText(m_szFailedPath, MAX_PATH, pszPath);
    }

    ShowWindow(m_hWnd, SW_HIDE);

    // The file is opened only for a path this overlay has not tested yet.
    if (_wcsicmp(pszPath, m_szGifCheckedPath) != 0)
        m_bAnimatedGif = HasFileExtension(pszPath, TEXT("gif")) && IsAnimatedGifFile(pszPath);
    // Stored whatever the outcome, so later passes over the same path reuse m_bAnimatedGif. The
    // extension is tested first, so a file not named .gif is not opened for this.
    CopyText(m_szGifCheckedPath, MAX_PATH, pszPath);
    return 1;
}

// Runs for overlays beyond the item count and from the destructor. Handles are nulled as they are
// freed, so a repeated call frees nothing twice, and the next draw loads its icon again.
void CVideoThumbWnd::Reset()
{
    if (m_hThumbBitmap != NULL) {
        DeleteObject(m_hThumbBitmap);
        m_hThumbBitmap = NULL;
    }
    m_szThumbPath[0] = 0;
    m_szFailedPath[0] = 0;
    m_szGifCheckedPath[0] = 0;
    if (m_hVideoIcon != NULL) {
        DestroyIcon(m_hVideoIcon);
        m_hVideoIcon = NULL;
    }
    if (m_hGifIcon != NULL) {
        DestroyIcon(m_hGifIcon);
        m_hGifIcon = NULL;
    }
    ShowWindow(m_hWnd, SW_HIDE);
}
