/*
 * unknwn.h - IUnknown and IClassFactory, the base interfaces of COM on the
 * emulated device, as plain C++ abstract classes in the platform's slot order.
 */
#ifndef _CESIM_UNKNWN_H_
#define _CESIM_UNKNWN_H_

#include <windef.h>
#include <winerror.h>
#include <string.h>

#ifndef interface
/* As a struct, an interface has public methods and public default inheritance without saying so. */
#define interface struct
#endif

#ifndef EXTERN_C
#ifdef __cplusplus
#define EXTERN_C extern "C"
#else
#define EXTERN_C extern
#endif
#endif

/* For declarations inside a class: STDMETHOD(LockServer)(BOOL fLock) PURE becomes a virtual
   function returning HRESULT, ending in = 0. STDMETHODIMP leaves out virtual, which C++ does not
   allow on a definition outside the class. */
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
#ifndef STDAPI
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#endif

typedef WCHAR OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
typedef const IID *LPCIID;
typedef const CLSID *LPCCLSID;

/* GUIDs are equal when all 16 bytes are. */
#ifdef __cplusplus
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
inline BOOL IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline BOOL IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(REFGUID a, REFGUID b) { return !(a == b); }
#else
/* In C the arguments are pointers, as in IsEqualGUID(&x, &y), whereas the C++ functions above take
   the GUIDs by reference. */
#define IsEqualGUID(a, b) (memcmp((a), (b), sizeof(GUID)) == 0)
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
#endif

EXTERN_C const IID IID_IUnknown;      /* {00000000-0000-0000-C000-000000000046} */
EXTERN_C const IID IID_IClassFactory; /* {00000001-0000-0000-C000-000000000046} */

#ifdef __cplusplus
/* Declaration order fixes the vtable slots: QueryInterface 0, AddRef 1, Release 2. Adding, moving
   or removing a virtual function here, even a destructor, would shift the slots of every derived
   interface. */
interface IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void **ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)(void) PURE;
  STDMETHOD_(ULONG, Release)(void) PURE;
};
typedef IUnknown *LPUNKNOWN;

/* Its own methods follow the three inherited ones, so CreateInstance is slot 3 and LockServer slot
   4. */
interface IClassFactory : public IUnknown {
  STDMETHOD(CreateInstance)(IUnknown *pUnkOuter, REFIID riid, void **ppvObject) PURE;
  STDMETHOD(LockServer)(BOOL fLock) PURE;
};
typedef IClassFactory *LPCLASSFACTORY;
#endif

#endif /* _CESIM_UNKNWN_H_ */
