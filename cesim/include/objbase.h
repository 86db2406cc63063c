/*
 * objbase.h - the COM library of the emulated device (ole32).
 *
 * Windows CE 5 initialises COM per thread in one of two modes, multithreaded
 * or apartment-threaded; every successful CoInitializeEx (S_OK or S_FALSE) is
 * balanced by one CoUninitialize.  Objects are created in process only.
 */
#ifndef _CESIM_OBJBASE_H_
#define _CESIM_OBJBASE_H_

#include <windef.h>
#include <winerror.h>
#include <unknwn.h>

typedef enum tagCOINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8
} COINIT;

typedef enum tagCLSCTX {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

/* What an in-process server exports. */
typedef HRESULT(STDAPICALLTYPE *LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID *);
typedef HRESULT(STDAPICALLTYPE *LPFNCANUNLOADNOW)(void);

STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
EXTERN_C void STDAPICALLTYPE CoUninitialize(void);
STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID *ppv);
STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID *ppv);
EXTERN_C void STDAPICALLTYPE CoFreeUnusedLibraries(void);
EXTERN_C LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb);
EXTERN_C void STDAPICALLTYPE CoTaskMemFree(LPVOID pv);

/* "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}": 39 characters with the terminator. */
EXTERN_C int STDAPICALLTYPE StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

#endif /* _CESIM_OBJBASE_H_ */
