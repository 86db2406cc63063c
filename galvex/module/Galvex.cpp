// Galvex.cpp - the module entry and the exports of the COM server.
#include "../stdafx.h"
#include "Galvex.h"
#include "ClassFactory.h"
#include "../DebLog/DebLog.h"
#include "../hooks/HookTable.h"
#include "../thumbs/VideoThumbWnd.h"

HINSTANCE g_hInstance = NULL;
LONG g_nObjects = 0;

// {D5DA6C41-D942-4A15-A857-70A5F569B64D}
const CLSID CLSID_IPixBHO = { 0xD5DA6C41, 0xD942, 0x4A15, { 0xA8, 0x57, 0x70, 0xA5, 0xF5, 0x69, 0xB6, 0x4D } };

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved)
{
    DebLogRegisterZone(ZONE_LUMORA, TEXT("Lumora"), TEXT(".\\Galvex"), 20);

    switch (fdwReason) {
    case DLL_PROCESS_ATTACH:
        LUMORA_LOG(TEXT("DLL_PROCESS_ATTACH"));
        g_hInstance = hinstDLL;
        CVideoThumbWnd::RegisterWndClass(g_hInstance, THUMBWND_CLASS);
        break;
    case DLL_PROCESS_DETACH:
        FreeHookTable();
        CVideoThumbWnd::UnregisterWndClass(g_hInstance, THUMBWND_CLASS);
        LUMORA_LOG(TEXT("DLL_PROCESS_DETACH"));
        break;
    default:
        break;
    }
    return TRUE;
}

// The module's window procedures stay installed in the gallery's windows after
// the site object is gone (until those windows are destroyed); unloading the
// module under them would leave the windows calling into freed code.
STDAPI DllCanUnloadNow(void)
{
    return g_nObjects == 0 && !IsAnyWindowHooked() ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv)
{
    if (ppv == NULL)
        return E_INVALIDARG;
    *ppv = NULL;
    if (!IsEqualCLSID(rclsid, CLSID_IPixBHO))
        return CLASS_E_CLASSNOTAVAILABLE;

    CClassFactory *pFactory = new CClassFactory();
    if (pFactory == NULL)
        return E_OUTOFMEMORY;
    HRESULT hr = pFactory->QueryInterface(riid, ppv);
    if (FAILED(hr))
        delete pFactory;
    return hr;
}

STDAPI DllRegisterServer(void)
{
    return S_OK;
}
