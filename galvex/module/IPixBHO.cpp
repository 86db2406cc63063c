// IPixBHO.cpp - the site object: learns the gallery's window from its site and
// hands it to the hook installer.
#include "../stdafx.h"
#include "IPixBHO.h"
#include "Galvex.h"
#include "../hooks/HookPix.h"

// Takes the gallery's site, asks it for its window and passes that window to InstallHook. SetSite
// does this work and keeps a reference to the site, which GetSite queries and the destructor gives
// back. The object also counts itself in g_nObjects, so the module stays loaded while it lives.
CIPixBHO::CIPixBHO() : m_cRef(0), m_pUnkSite(NULL), m_pSiteWindow(NULL)
{
    g_nObjects++;
}

CIPixBHO::~CIPixBHO()
{
    if (m_pUnkSite != NULL) {
        m_pUnkSite->Release();
        m_pUnkSite = NULL;
        m_pSiteWindow = NULL;
    }
    g_nObjects--;
}

STDMETHODIMP CIPixBHO::QueryInterface(REFIID riid, void **ppvObject)
{
    if (ppvObject == NULL)
        return E_POINTER;
    *ppvObject = NULL;
    if (IsEqualIID(riid, IID_IUnknown))
        *ppvObject = static_cast<IUnknown *>(this);
    else if (IsEqualIID(riid, IID_IContextMenu))
        *ppvObject = dynamic_cast<IContextMenu *>(this);
    else if (IsEqualIID(riid, IID_IObjectWithSite))
        *ppvObject = static_cast<IObjectWithSite *>(this);

    // CIPixBHO has no IContextMenu base, so the cast for that interface gives null and ends in
    // E_NOINTERFACE.
    if (*ppvObject != NULL) {
        static_cast<IUnknown *>(*ppvObject)->AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CIPixBHO::AddRef()
{
    return (ULONG)++m_cRef;
}

STDMETHODIMP_(ULONG) CIPixBHO::Release()
{
    if (--m_cRef == 0) {
        delete this;
        return 0;
    }
    return (ULONG)m_cRef;
}

STDMETHODIMP CIPixBHO::SetSite(IUnknown *pUnkSite)
{
    if (pUnkSite != NULL) {
        // The gallery's site is an IOleWindow; it is used as one directly.
        m_pSiteWindow = static_cast<IOleWindow *>(pUnkSite);
        // Taken before the old site is released, so that setting the same site again cannot drop
        // its last reference.
        pUnkSite->AddRef();
    }
    if (m_pUnkSite != NULL) {
        m_pUnkSite->Release();
        m_pSiteWindow = NULL;
    }
    m_pUnkSite = pUnkSite;

    if (m_pSiteWindow != NULL) {
        HWND hWnd = NULL;
        // On failure the caller gets this result and nothing is hooked, but the site stays stored.
        HRESULT hr = m_pSiteWindow->GetWindow(&hWnd);
        if (SUCCEEDED(hr))
            InstallHook(hWnd);
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CIPixBHO::GetSite(REFIID riid, void **ppvSite)
{
    if (ppvSite == NULL)
        return E_POINTER;
    if (m_pUnkSite == NULL) {
        *ppvSite = NULL;
        return E_FAIL;
    }
    return m_pUnkSite->QueryInterface(riid, ppvSite);
}
