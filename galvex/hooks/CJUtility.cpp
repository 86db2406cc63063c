// CJUtility.cpp - dialog dismissal.
#include "../stdafx.h"
#include "CJUtility.h"

// The program file of the window manager's process, which owns system dialogs.
#define WINDOW_MANAGER_PROGRAM TEXT("\\windows\\gwes.exe")

// The program file of the process that owns hWnd; FALSE when it cannot be had.
static BOOL GetWindowProgram(HWND hWnd, LPWSTR pszProgram)
{
    DWORD dwProcessId = 0;

    GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == 0)
        return FALSE;
    // On Windows CE 5 a process identifier names that process's program here.
    pszProgram[0] = 0;
    if (GetModuleFileNameW((HMODULE)(UINT_PTR)dwProcessId, pszProgram, MAX_PATH) == 0)
        return FALSE;
    pszProgram[MAX_PATH - 1] = 0;
    return TRUE;
}

CJUtility::CJUtility()
{
    m_hWnd = NULL;
    m_szModuleName[0] = 0;
    if (GetModuleFileNameW(NULL, m_szModuleName, MAX_PATH) == 0)
        m_szModuleName[0] = 0;
    m_szModuleName[MAX_PATH - 1] = 0;
}

CJUtility::~CJUtility()
{
}

void CJUtility::DismissDialogs(HWND hWnd)
{
    m_hWnd = hWnd;
    EnumWindows(EnumDialogProc, (LPARAM)this);
}

BOOL CALLBACK CJUtility::EnumDialogProc(HWND hWnd, LPARAM lParam)
{
    CJUtility *pThis = (CJUtility *)lParam;
    pThis->DismissIfOwnDialog(hWnd);
    return TRUE;
}

void CJUtility::DismissIfOwnDialog(HWND hWnd)
{
    WCHAR szProgram[MAX_PATH];
    WCHAR szClassName[MAX_PATH];

    if (!GetWindowProgram(hWnd, szProgram))
        return;
    // A system dialog belongs to the program that owns it.
    if (_wcsicmp(szProgram, WINDOW_MANAGER_PROGRAM) == 0) {
        HWND hWndOwner = GetWindow(hWnd, GW_OWNER);
        if (hWndOwner == NULL || !GetWindowProgram(hWndOwner, szProgram))
            return;
    }
    if (wcscmp(szProgram, m_szModuleName) != 0)
        return;

    szClassName[0] = 0;
    if (GetClassNameW(hWnd, szClassName, MAX_PATH) <= 0)
        return;
    szClassName[MAX_PATH - 1] = 0;
    if (wcscmp(szClassName, TEXT("Dialog")) != 0)
        return;

    if (IsWindow(hWnd))
        SendMessageW(hWnd, WM_COMMAND, (WPARAM)DISMISS_COMMAND, 0);
}
