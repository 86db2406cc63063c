// IPixBHO.h - the site object that the gallery creates and hands its site to.
#ifndef GALVEX_IPIXBHO_H
#define GALVEX_IPIXBHO_H

#include "../stdafx.h"

class CIPixBHO : public IObjectWithSite {
public:
    CIPixBHO();
    virtual ~CIPixBHO();

    STDMETHOD(QueryInterface)(REFIID riid, void **ppvObject);
    STDMETHOD_(ULONG, AddRef)();
    STDMETHOD_(ULONG, Release)();
    STDMETHOD(SetSite)(IUnknown *pUnkSite);
    STDMETHOD(GetSite)(REFIID riid, void **ppvSite);

private:
    LONG m_cRef;
    IUnknown *m_pUnkSite;
    // The same site, asked for the gallery's window; holds no reference.
    IOleWindow *m_pSiteWindow;
};

#endif // GALVEX_IPIXBHO_H
