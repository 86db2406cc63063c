// HookTable.cpp - the hook table as a whole: whether the module's window
// procedures are still installed, and the records' end at unload.
#include "../stdafx.h"
#include "HookTable.h"
#include "HookPix.h"
#include "DetailView.h"

BOOL IsAnyWindowHooked()
{
    for (int i = 0; i < HOOKPIX_SLOTS; i++) {
        CHookPix *pHookPix = g_pHookPix[i];
        if (pHookPix != NULL && (pHookPix->m_hWndLV != NULL || pHookPix->m_hWndPix != NULL))
            return TRUE;
    }
    // The gallery's detail view runs through DetailViewProc while hooked.
    return spfnOrigDetailView != NULL;
}

void FreeHookTable()
{
    for (int i = 0; i < HOOKPIX_SLOTS; i++) {
        if (g_pHookPix[i] != NULL) {
            g_pHookPix[i]->FreeThumbWnds();
            delete g_pHookPix[i];
            g_pHookPix[i] = NULL;
        }
    }
}
