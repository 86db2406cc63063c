// ClassFactory.h - the class object of CIPixBHO.
#ifndef GALVEX_CLASSFACTORY_H
#define GALVEX_CLASSFACTORY_H

#include "../stdafx.h"

// Hands out site objects through the standard COM factory interface; DllGetClassObject creates one
// per successful request.
class CClassFactory : public IClassFactory {
public:
    CClassFactory();
    virtual ~CClassFactory();

    STDMETHOD(QueryInterface)(REFIID riid, void **ppvObject);
    STDMETHOD_(ULONG, AddRef)();
    STDMETHOD_(ULONG, Release)();
    STDMETHOD(CreateInstance)(IUnknown *pUnkOuter, REFIID riid, void **ppvObject);
    STDMETHOD(LockServer)(BOOL fLock);

private:
    // 0 until QueryInterface succeeds, so a failed query is followed by delete.
    LONG m_cRef;
};

#endif // GALVEX_CLASSFACTORY_H
