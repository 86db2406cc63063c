// HookPix.cpp - the hook table, the installation of the hooks on the gallery's
// list view and frame, and the records' lookup and release.
#include "../stdafx.h"
#include "HookPix.h"
#include "../DebLog/DebLog.h"
#include "../autotest/AutoTestLib.h"
#include "../thumbs/PointerArray.h"
#include "../thumbs/ThumbLayout.h"

// Holds up to five hook records and ties each one to a list view and the gallery frame two levels
// above it. InstallHook accepts a window by its class name, puts a fresh record in the first empty
// slot and lets Hook swap both window procedures, saving the old ones in the record. The replaced
// procedures get back to their record through the two lookups, which compare window handles.
// ReleaseHookRecord ends a record: the list view is unhooked first, then the memory is freed and
// the slot emptied.
CHookPix *g_pHookPix[HOOKPIX_SLOTS];

// CHookPix has no constructor, so the fields of a new record are indeterminate until this has run;
// it must come before Hook.
void CHookPix::Init()
{
    m_lPrevUserData = 0;
    spfnOrigListViewWndProc = NULL;
    g_hWndListView = NULL;
    spfnOrigPixWndProc = NULL;
    m_bSensorTypeZero = FALSE;
    m_bCameraKey = TRUE;
    m_pThumbWnds = NULL;
    m_hWndPix = NULL;
    m_hWndLV = NULL;
}

// Returns 0 on every path, so the result does not tell whether a hook was installed.
int InstallHook(HWND hWnd)
{
    WCHAR szClassName[MAX_PATH];

    if (GetClassNameW(hWnd, szClassName, MAX_PATH) == 0)
        return 0;
    szClassName[MAX_PATH - 1] = 0;
    // A case-sensitive substring test, so a longer class name that contains this text is accepted
    // too.
    if (wcsstr(szClassName, TEXT("SysListView32")) == NULL)
        return 0;

    for (int i = 0; i < HOOKPIX_SLOTS; i++) {
        if (g_pHookPix[i] != NULL)
            continue;
        CHookPix *pHookPix = new CHookPix;
        if (pHookPix == NULL)
            continue;
        pHookPix->Init();
        // Entered in the table before Hook runs, because the installed procedures find their
        // record only through the table.
        g_pHookPix[i] = pHookPix;
        pHookPix->Hook(hWnd);
        break;
    }
    return 0;
}

int CHookPix::Hook(HWND hWndListView)
{
    LUMORA_LOG(TEXT("CHookPix::Hook hWndListView = 0x%08x"), (DWORD)(UINT_PTR)hWndListView);

    HWND hWndParent = GetParent(hWndListView);
    if (hWndParent == NULL)
        return 0;

    g_hWndListView = hWndListView;
    // Must be read before the replacement below; afterwards the window would report
    // ListViewWndProc itself.
    spfnOrigListViewWndProc = (WNDPROC)GetWindowLongPtrW(hWndListView, GWLP_WNDPROC);
    LUMORA_LOG(TEXT("CHookPix::Hook spfnOrigListViewWndProc = 0x%08x"), (DWORD)(UINT_PTR)spfnOrigListViewWndProc);
    m_lPrevUserData = SetWindowLongPtrW(hWndListView, GWLP_USERDATA, (LONG_PTR)this);
    SetWindowLongPtrW(hWndListView, GWLP_WNDPROC, (LONG_PTR)ListViewWndProc);
    LUMORA_LOG(TEXT("CHookPix::Hook ListViewWndProc = 0x%08x"), (DWORD)(UINT_PTR)ListViewWndProc);
    m_hWndLV = hWndListView;

    // The frame is the grandparent of the list view, not its direct parent.
    HWND hWndPix = GetParent(hWndParent);
    spfnOrigPixWndProc = (WNDPROC)GetWindowLongPtrW(hWndPix, GWLP_WNDPROC);
    LUMORA_LOG(TEXT("CHookPix::Hook spfnOrigPixWndProc = 0x%08x"), (DWORD)(UINT_PTR)spfnOrigPixWndProc);
    SetWindowLongPtrW(hWndPix, GWLP_WNDPROC, (LONG_PTR)PixWndProc);
    LUMORA_LOG(TEXT("CHookPix::Hook PixWndProc = 0x%08x"), (DWORD)(UINT_PTR)PixWndProc);
    m_hWndPix = hWndPix;

    // Camera driver: a "SensorType" of 0 means no usable camera.
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Drivers\\BuiltIn\\Camera"), 0, KEY_ALL_ACCESS, &hKey) ==
        ERROR_SUCCESS) {
        DWORD dwSensorType = 0;
        DWORD cbSensorType = sizeof(dwSensorType);
        // The variable starts at 0, so success of the query has to be checked as well; otherwise a
        // missing value would pass for a sensor type of 0.
        if (RegQueryValueExW(hKey, TEXT("SensorType"), NULL, NULL, (LPBYTE)&dwSensorType, &cbSensorType) ==
                ERROR_SUCCESS &&
            dwSensorType == 0)
            m_bSensorTypeZero = TRUE;
        RegCloseKey(hKey);
    }

    // The maker's camera key.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("\\SOFTWARE\\Norva\\Camera\\P1"), 0, KEY_ALL_ACCESS, &hKey) !=
        ERROR_SUCCESS)
        m_bCameraKey = FALSE;
    else
        RegCloseKey(hKey);

    AutoTestLib::Initialize(TEXT("Lumora"));
    return 0;
}

void CHookPix::FreeThumbWnds()
{
    if (m_pThumbWnds == NULL)
        return;
    // Called while the overlay array is still attached to the record. The pointer is set to NULL
    // at the end, so a second call does nothing.
    DeleteVideoThumbnails(this);
    delete m_pThumbWnds;
    m_pThumbWnds = NULL;
}

// Pass a real window: a NULL handle would match a record whose list view field is still NULL.
CHookPix *FindHookByListView(HWND hWnd)
{
    for (int i = 0; i < HOOKPIX_SLOTS; i++) {
        if (g_pHookPix[i] != NULL && g_pHookPix[i]->m_hWndLV == hWnd)
            return g_pHookPix[i];
    }
    return NULL;
}

// Gives the slot rather than the record, since ReleaseHookRecord needs the slot to clear the table
// entry.
int FindHookSlotByFrame(HWND hWnd)
{
    for (int i = 0; i < HOOKPIX_SLOTS; i++) {
        if (g_pHookPix[i] != NULL && g_pHookPix[i]->m_hWndPix == hWnd)
            return i;
    }
    return -1;
}

void ReleaseHookRecord(int nSlot)
{
    // A -1 from FindHookSlotByFrame can be passed straight in and has no effect.
    if (nSlot < 0 || nSlot >= HOOKPIX_SLOTS || g_pHookPix[nSlot] == NULL)
        return;
    // Needs the saved procedure in the record, so it has to precede the delete.
    UnhookListViewOnRelease(g_pHookPix[nSlot]);
    AutoTestLib::Deinitialize();
    delete g_pHookPix[nSlot];
    g_pHookPix[nSlot] = NULL;
}
