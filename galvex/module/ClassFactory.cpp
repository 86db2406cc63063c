// ClassFactory.cpp - the class object of CIPixBHO.
#include "../stdafx.h"
#include "ClassFactory.h"
#include "Galvex.h"
#include "IPixBHO.h"

// Creates the site objects COM asks for and counts each live factory in g_nObjects, which
// DllCanUnloadNow reads. A factory starts with a count of 0 and gets its first reference from
// QueryInterface. The Release that brings the count back to 0 deletes it.
CClassFactory::CClassFactory() : m_cRef(0)
{
    g_nObjects++;
}

CClassFactory::~CClassFactory()
{
    g_nObjects--;
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void **ppvObject)
{
    if (ppvObject == NULL)
        return E_INVALIDARG;
    *ppvObject = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppvObject = static_cast<IClassFactory *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    return (ULONG)++m_cRef;
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    if (--m_cRef == 0) {
        delete this;
        return 0;
    }
    return (ULONG)m_cRef;
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppvObject)
{
    if (ppvObject == NULL)
        return E_INVALIDARG;
    if (pUnkOuter != NULL)
        return CLASS_E_NOAGGREGATION;

    CIPixBHO *pObject = new CIPixBHO();
    if (pObject == NULL)
        return E_OUTOFMEMORY;
    // The new object has a count of 0, so a successful query makes the caller its sole owner. A
    // failed one adds no reference, hence delete and not Release.
    HRESULT hr = pObject->QueryInterface(riid, ppvObject);
    if (FAILED(hr))
        delete pObject;
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    return S_OK;
}
