// ListQueries.h - read-only queries on the gallery's thumbnail list view, the
// path helpers their callers need, and the camera-folder flag.
#ifndef GALVEX_LISTQUERIES_H
#define GALVEX_LISTQUERIES_H

#include "../stdafx.h"
#include <commctrl.h>

struct CHookPix;

// The gallery's record behind an item's lParam: the item path is a UTF-16 text
// at byte offset 26; when that text is shorter than 4 characters the path is
// the text at byte offset 30.
#define GALLERY_RECORD_PATH_OFFSET 26
#define GALLERY_RECORD_ALTPATH_OFFSET 30

// The camera item's record text at offset 26.
#define CAMERA_ITEM_TEXT TEXT("81B-1DFC-4bd0-A72A-A9B3CCCDA653}")

// 1 while the camera command may be offered; refreshed by IsCameraFolder.
extern int g_bCameraFolder;

// Copies the path of an item into lpszFullPath (MAX_PATH characters).  Nonzero
// when a path was copied; 0 (output untouched) when the item cannot be read or
// has no record.
int GetItemPath(HWND hWndListView, int nIndex, LPWSTR lpszFullPath);
// Index of the first item whose path equals lpszFullName ignoring case; the
// item count when none does; -1 for an empty path.
int FindItemIndexbyPath(HWND hWndListView, LPCWSTR lpszFullName);
// Index of the first selected item of the record's list view, -1 when none.
int GetSelectedItemIndex(CHookPix *pHookPix);
// Nonzero when the list shows the camera folder; also sets g_bCameraFolder.
int IsCameraFolder(HWND hWndListView);
// Nonzero when the camera folder is shown and the tap's point (the lParam of
// WM_LBUTTONDOWN) lies on item 0.
int IsPtInCameraItem(HWND hWndListView, LPARAM lParam);

// Folder part of lpszSrc (separators: '\\', '/', ':'); bDropSeparator leaves
// the last separator out.  cchDest characters at most, always terminated.
void GetPathFolder(LPWSTR lpszDest, LPCWSTR lpszSrc, int bDropSeparator, int cchDest);
// Text after the last separator of lpszSrc.
void GetPathFileName(LPWSTR lpszDest, LPCWSTR lpszSrc, int cchDest);
// Nonzero when a file matches lpszPath (wildcards allowed).
int IsFileExist(LPCWSTR lpszPath);
// GetDeviceCaps of the screen, -1 when no screen device context can be had.
int GetScreenDeviceCaps(int nIndex);

#endif // GALVEX_LISTQUERIES_H
