// ListQueries.cpp - read-only queries on the gallery's thumbnail list view.
//
// Every query asks the list view again with a synchronous message; nothing is
// cached.  The gallery's item records are read, never written or kept.
#include "../stdafx.h"
#include "ListQueries.h"
#include "HookPix.h"
#include "../DebLog/DebLog.h"
#include "../module/Text.h"

// Answers questions about the thumbnail list by sending it messages, and offers small path, file
// and screen helpers. ReadItemParam fetches an item's lParam, which is treated as the address of
// the gallery's record, and RecordText reads a text at a byte offset inside it; this works only
// within the gallery's own process. FindItemIndexbyPath builds on GetItemPath, and
// IsPtInCameraItem on IsCameraFolder. IsCameraFolder also updates g_bCameraFolder, which can
// differ from its return value, so calling it is not free of side effects.
int g_bCameraFolder = 1;

// Characters of the list view's own text taken part in the camera-folder test,
// terminator included.
#define FOLDER_TEXT_CHARS 39

static BOOL IsPathSeparator(WCHAR ch)
{
    return ch == TEXT('\\') || ch == TEXT('/') || ch == TEXT(':');
}

// Reads item nIndex with every field asked for; gives back its lParam.
static BOOL ReadItemParam(HWND hWndListView, int nIndex, LPARAM *plParam)
{
    WCHAR szText[MAX_PATH];
    LVITEMW lvi;

    szText[0] = 0;
    ZeroMemory(&lvi, sizeof(lvi));
    // This mask includes the item's text, so pszText must point to a real buffer even though only
    // lParam is passed on.
    lvi.mask = 0xFFFF;
    lvi.iItem = nIndex;
    lvi.iSubItem = 0;
    lvi.stateMask = 0xFFFF;
    lvi.pszText = szText;
    lvi.cchTextMax = MAX_PATH - 1;
    if (!SendMessageW(hWndListView, LVM_GETITEMW, 0, (LPARAM)&lvi))
        return FALSE;
    *plParam = lvi.lParam;
    return TRUE;
}

// The offset counts bytes, hence the cast: an offset of 8 skips four WCHARs.
static LPCWSTR RecordText(LPARAM lParam, int nOffset)
{
    return (LPCWSTR)((const BYTE *)lParam + nOffset);
}

int GetItemPath(HWND hWndListView, int nIndex, LPWSTR lpszFullPath)
{
    LPARAM lParam = 0;

    // On failure, or when the item carries no record, lpszFullPath is left untouched, so callers
    // should initialise it.
    if (!ReadItemParam(hWndListView, nIndex, &lParam) || lParam == 0)
        return 0;
    // A result below 4 counts as no usable path, and the alternative text then overwrites the
    // first.
    if (CopyText(lpszFullPath, MAX_PATH, RecordText(lParam, GALLERY_RECORD_PATH_OFFSET)) < 4)
        CopyText(lpszFullPath, MAX_PATH, RecordText(lParam, GALLERY_RECORD_ALTPATH_OFFSET));
    LUMORA_LOG(TEXT("GetItemPath lpszFullPath = %s"), lpszFullPath);
    return 1;
}

// There are three kinds of result: -1 for a NULL or empty name, the index of the first match, or
// the item count when nothing matches. With 12 items a miss returns 12, so callers must compare
// against the count and not only against -1.
int FindItemIndexbyPath(HWND hWndListView, LPCWSTR lpszFullName)
{
    WCHAR szGetName[MAX_PATH];
    int nItemCount = (int)SendMessageW(hWndListView, LVM_GETITEMCOUNT, 0, 0);

    LUMORA_LOG(TEXT("FindItemIndexbyPath nItemCount = %d"), nItemCount);
    if (lpszFullName == NULL || lpszFullName[0] == 0)
        return -1;
    for (int nIndex = 0; nIndex < nItemCount; nIndex++) {
        // Emptied on each round, since a failed GetItemPath would otherwise leave the previous
        // item's path to be compared again. An empty text cannot match, because the name sought is
        // not empty.
        szGetName[0] = 0;
        GetItemPath(hWndListView, nIndex, szGetName);
        LUMORA_LOG(TEXT("FindItemIndexbyPath nIndex = %d, szGetName = %s lpszFullName = %s"), nIndex, szGetName,
                   lpszFullName);
        if (_wcsicmp(szGetName, lpszFullName) == 0)
            return nIndex;
    }
    return nItemCount;
}

int GetSelectedItemIndex(CHookPix *pHookPix)
{
    HWND hWndListView = pHookPix->g_hWndListView;
    int nItemCount = (int)SendMessageW(hWndListView, LVM_GETITEMCOUNT, 0, 0);

    if (nItemCount <= 0)
        return -1;
    for (int nIndex = 0; nIndex < nItemCount; nIndex++) {
        // The mask lets through four state bits, so the selected bit is tested separately: 3
        // (focused and selected) passes, 1 (focused only) does not.
        UINT uState = (UINT)SendMessageW(hWndListView, LVM_GETITEMSTATE, (WPARAM)nIndex, 0xF);
        if (uState & LVIS_SELECTED)
            return nIndex;
    }
    return -1;
}

int IsCameraFolder(HWND hWndListView)
{
    WCHAR szLastPath[MAX_PATH];
    WCHAR szFolder[MAX_PATH];
    WCHAR szText[FOLDER_TEXT_CHARS];
    LPARAM lParam = 0;
    int nItemCount = (int)SendMessageW(hWndListView, LVM_GETITEMCOUNT, 0, 0);

    // This return and the next one leave g_bCameraFolder at its earlier value.
    if (nItemCount <= 0)
        return 0;
    // The last item stands for the whole list; its path supplies the folder.
    if (!ReadItemParam(hWndListView, nItemCount - 1, &lParam) || lParam == 0)
        return 0;
    CopyText(szLastPath, MAX_PATH, RecordText(lParam, GALLERY_RECORD_PATH_OFFSET));
    GetPathFolder(szFolder, szLastPath, 1, MAX_PATH);

    szText[0] = 0;
    // At most 38 characters are read, so a longer folder cannot compare equal.
    if (GetWindowTextW(hWndListView, szText, FOLDER_TEXT_CHARS) <= 0)
        szText[0] = 0;
    szText[FOLDER_TEXT_CHARS - 1] = 0;

    // The empty check matters for an item in the root: "\a.jpg" has the empty folder, which would
    // equal a missing window text.
    if (szText[0] != 0 && wcscmp(szText, szFolder) == 0) {
        g_bCameraFolder = 1;
        return 1;
    }
    // Here the flag becomes 1 although the function returns 0, so the flag and the result answer
    // different questions.
    if (wcscmp(szLastPath, CAMERA_ITEM_TEXT) == 0) {
        g_bCameraFolder = 1;
        return 0;
    }
    g_bCameraFolder = 0;
    return 0;
}

int IsPtInCameraItem(HWND hWndListView, LPARAM lParam)
{
    RECT rcItem;
    POINT pt;

    if (!IsCameraFolder(hWndListView))
        return 0;
    // LVM_GETITEMRECT reads from left which part of the item is wanted, then overwrites the
    // rectangle.
    rcItem.left = LVIR_BOUNDS;
    rcItem.top = rcItem.right = rcItem.bottom = 0;
    if (!SendMessageW(hWndListView, LVM_GETITEMRECT, 0, (LPARAM)&rcItem))
        return 0;
    // The casts keep the sign: 0xFFFF becomes -1 instead of 65535, as happens for points left of
    // or above the window.
    pt.x = (SHORT)LOWORD(lParam);
    pt.y = (SHORT)HIWORD(lParam);
    return PtInRect(&rcItem, pt) ? 1 : 0;
}

void GetPathFolder(LPWSTR lpszDest, LPCWSTR lpszSrc, int bDropSeparator, int cchDest)
{
    int nLast = -1;
    int nCount;
    int i;

    if (lpszDest == NULL || cchDest <= 0)
        return;
    if (lpszSrc == NULL)
        lpszSrc = TEXT("");
    for (i = 0; lpszSrc[i] != 0; i++) {
        if (IsPathSeparator(lpszSrc[i]))
            nLast = i;
    }
    // Without a separator the whole text is copied, not an empty folder.
    if (nLast < 0)
        nCount = cchDest - 1;
    else {
        // For "\a\b.jpg" the last separator is at index 2, so 2 characters give "\a" and 3 give
        // "\a\".
        nCount = nLast + (bDropSeparator ? 0 : 1);
        if (nCount >= cchDest)
            nCount = cchDest - 1;
    }
    for (i = 0; i < nCount && lpszSrc[i] != 0; i++)
        lpszDest[i] = lpszSrc[i];
    lpszDest[i] = 0;
    // nCount is at most cchDest - 1 on both branches, so the terminators stay inside the buffer.
    lpszDest[nCount] = 0;
}

// A path that ends in a separator gives an empty name, which CallContactPhotoMode rejects because
// wcsstr finds an empty text everywhere.
void GetPathFileName(LPWSTR lpszDest, LPCWSTR lpszSrc, int cchDest)
{
    LPCWSTR pszStart;

    if (lpszDest == NULL || cchDest <= 0)
        return;
    if (lpszSrc == NULL)
        lpszSrc = TEXT("");
    pszStart = lpszSrc;
    for (LPCWSTR p = lpszSrc; *p != 0; p++) {
        if (IsPathSeparator(*p))
            pszStart = p + 1;
    }
    CopyText(lpszDest, (size_t)cchDest, pszStart);
}

int IsFileExist(LPCWSTR lpszPath)
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind;

    if (lpszPath == NULL || lpszPath[0] == 0)
        return 0;
    // Directories and wildcard patterns with a match count as existing too.
    hFind = FindFirstFileW(lpszPath, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(hFind);
    return 1;
}

int GetScreenDeviceCaps(int nIndex)
{
    HDC hDC = GetDC(NULL);
    int nValue;

    // -1 means that no screen context was available; one that was obtained must be released before
    // returning.
    if (hDC == NULL)
        return -1;
    nValue = GetDeviceCaps(hDC, nIndex);
    ReleaseDC(NULL, hDC);
    return nValue;
}
