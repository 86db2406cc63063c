// ListQueryProbe.cpp - exports that let tests call the module's list queries
// and window predicates directly: the module itself only exports its COM entry
// points.
#include "../../../galvex/stdafx.h"
#include "../../../galvex/hooks/HookPix.h"
#include "../../../galvex/hooks/ListQueries.h"
#include "../../../galvex/hooks/CameraLaunch.h"
#include "../../../galvex/DebLog/DebLog.h"

extern "C" {

// The module's log zone, registered as the module entry does.
BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved)
{
    if (fdwReason == DLL_PROCESS_ATTACH)
        DebLogRegisterZone(ZONE_LUMORA, TEXT("Lumora"), TEXT(".\\Galvex"), 20);
    return TRUE;
}

int ProbeGetItemPath(HWND hWndListView, int nIndex, LPWSTR lpszFullPath)
{
    return GetItemPath(hWndListView, nIndex, lpszFullPath);
}

int ProbeFindItemIndexbyPath(HWND hWndListView, LPCWSTR lpszFullName)
{
    return FindItemIndexbyPath(hWndListView, lpszFullName);
}

// A record of its own around the list view, as the hooks have it.
int ProbeGetSelectedItemIndex(HWND hWndListView)
{
    CHookPix record = CHookPix();
    record.g_hWndListView = hWndListView;
    return GetSelectedItemIndex(&record);
}

int ProbeIsCameraFolder(HWND hWndListView)
{
    return IsCameraFolder(hWndListView);
}

int ProbeIsPtInCameraItem(HWND hWndListView, LPARAM lParam)
{
    return IsPtInCameraItem(hWndListView, lParam);
}

void ProbeGetPathFolder(LPWSTR lpszDest, LPCWSTR lpszSrc, int bDropSeparator, int cchDest)
{
    GetPathFolder(lpszDest, lpszSrc, bDropSeparator, cchDest);
}

void ProbeGetPathFileName(LPWSTR lpszDest, LPCWSTR lpszSrc, int cchDest)
{
    GetPathFileName(lpszDest, lpszSrc, cchDest);
}

int ProbeIsFileExist(LPCWSTR lpszPath)
{
    return IsFileExist(lpszPath);
}

int ProbeGetScreenDeviceCaps(int nIndex)
{
    return GetScreenDeviceCaps(nIndex);
}

// Reads the flag, and sets it first when nSet is 0 or 1.
int ProbeCameraFolderFlag(int nSet)
{
    if (nSet == 0 || nSet == 1)
        g_bCameraFolder = nSet;
    return g_bCameraFolder;
}

int ProbeIsPimgProcess(HWND hWnd)
{
    return IsPimgProcess(hWnd);
}

int ProbeIsFilePickerWindow(HWND hWnd)
{
    return IsFilePickerWindow(hWnd);
}

}
