// WindowPredicates.cpp - window predicates of the hooks.
#include "../stdafx.h"
#include "WindowPredicates.h"

// The window itself and up to five ancestors.
#define ANCESTOR_WALK_WINDOWS 6

static int HasClassInAncestors(HWND hWnd, LPCWSTR pszClassName)
{
    WCHAR szClassName[MAX_PATH];

    for (int i = 0; i < ANCESTOR_WALK_WINDOWS && hWnd != NULL; i++) {
        szClassName[0] = 0;
        if (GetClassNameW(hWnd, szClassName, MAX_PATH) > 0) {
            szClassName[MAX_PATH - 1] = 0;
            if (_wcsicmp(szClassName, pszClassName) == 0)
                return 1;
        }
        hWnd = GetParent(hWnd);
    }
    return 0;
}

int IsFilePickerWindow(HWND hWnd)
{
    return HasClassInAncestors(hWnd, TEXT("FILEPICKER"));
}

int IsPimgProcess(HWND hWnd)
{
    WCHAR szModule[MAX_PATH];
    DWORD dwProcessId = 0;

    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == 0)
        return 0;
    // On Windows CE 5 a process identifier names that process's program here.
    DWORD nLen = GetModuleFileNameW((HMODULE)(UINT_PTR)dwProcessId, szModule, MAX_PATH);
    if (nLen == 0)
        return 0;
    szModule[MAX_PATH - 1] = 0;
    return _wcsicmp(szModule, TEXT("\\windows\\pimg.exe")) == 0 ? 1 : 0;
}
