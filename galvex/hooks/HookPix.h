// HookPix.h - the hook records of the gallery's list views and the table that
// holds them, and the window procedures that the hooks install.
#ifndef GALVEX_HOOKPIX_H
#define GALVEX_HOOKPIX_H

#include "../stdafx.h"

class PointerArray;

// Slots of the hook table.
#define HOOKPIX_SLOTS 5

// One hooked list view and the gallery frame above it.  A plain structure that
// the module allocates (InstallHook) and frees (ReleaseHookRecord).
struct CHookPix {
    LONG_PTR m_lPrevUserData;          // list view's user data before the hook (kept only)
    WNDPROC spfnOrigListViewWndProc;   // list view's procedure before the hook
    HWND g_hWndListView;               // the list view, for the list queries
    WNDPROC spfnOrigPixWndProc;        // frame's procedure before the hook
    BOOL m_bSensorTypeZero;            // camera driver's "SensorType" exists and is 0
    BOOL m_bCameraKey;                 // the camera's "P1" key exists
    PointerArray *m_pThumbWnds;        // thumbnail overlays, overlay i for item i
    HWND m_hWndPix;                    // the gallery frame (lookup key of PixWndProc)
    HWND m_hWndLV;                     // the list view once subclassed (lookup key of ListViewWndProc)

    // A new record: everything 0 except m_bCameraKey.
    void Init();
    int Hook(HWND hWndListView);
    void FreeThumbWnds();
    BOOL HasCameraSupport() const { return !m_bSensorTypeZero && m_bCameraKey; }
};

extern CHookPix *g_pHookPix[HOOKPIX_SLOTS];

int InstallHook(HWND hWnd);

// Lookups scan the slots from 0 up and take the first match.
CHookPix *FindHookByListView(HWND hWnd);
int FindHookSlotByFrame(HWND hWnd);   // -1 when no record matches
// Frees the record of a slot (after its frame's WM_DESTROY) and clears the slot.
void ReleaseHookRecord(int nSlot);

LRESULT CALLBACK ListViewWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT HP_ListViewWndProc(CHookPix *pHookPix, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT PaintListView(CHookPix *pHookPix, HWND hWnd, WPARAM wParam, LPARAM lParam);
// When the record goes while its list view is still hooked (the frame is
// destroyed before its children), frees the overlays and gives the list view
// its previous procedure back.
void UnhookListViewOnRelease(CHookPix *pHookPix);
LRESULT CALLBACK PixWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT HP_PixWndProc(CHookPix *pHookPix, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

#endif // GALVEX_HOOKPIX_H
