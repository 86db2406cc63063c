// An in-process COM server with one class, {6C1D2E3F-0A1B-4C5D-8E9F-A0B1C2D3E4F5},
// whose objects are IOleWindow objects with the window 0x1234.
#include <windows.h>
#include <objbase.h>
#include <oleidl.h>

namespace {

const CLSID CLSID_TestWindow = {0x6C1D2E3F, 0x0A1B, 0x4C5D, {0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}};
// Counts live windows and factories together; DllCanUnloadNow lets the library go when it is back
// at 0.
LONG g_objects = 0;

class TestWindow : public IOleWindow {
 public:
  // The object starts with one reference, which belongs to whoever created it.
  TestWindow() : m_cRef(1) { ++g_objects; }
  // The out pointer is cleared before the IID is compared, so an unsupported interface leaves null
  // behind. A match adds a reference that the caller must release.
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleWindow)) *ppv = static_cast<IOleWindow *>(this);
    if (*ppv == NULL) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() { return ++m_cRef; }
  // After the delete the member can no longer be read, so the final release returns a literal 0.
  STDMETHODIMP_(ULONG) Release() {
    if (--m_cRef == 0) {
      delete this;
      return 0;
    }
    return m_cRef;
  }
  STDMETHODIMP GetWindow(HWND *phwnd) {
    *phwnd = reinterpret_cast<HWND>(0x1234);
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

 private:
  // The destructor is private, so outside code can end the object's life only through Release.
  virtual ~TestWindow() { --g_objects; }
  ULONG m_cRef;
};

class Factory : public IClassFactory {
 public:
  Factory() : m_cRef(1) { ++g_objects; }
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) *ppv = static_cast<IClassFactory *>(this);
    if (*ppv == NULL) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() { return ++m_cRef; }
  STDMETHODIMP_(ULONG) Release() {
    if (--m_cRef == 0) {
      delete this;
      return 0;
    }
    return m_cRef;
  }
  STDMETHODIMP CreateInstance(IUnknown *outer, REFIID riid, void **ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    if (outer != NULL) return CLASS_E_NOAGGREGATION;
    TestWindow *w = new TestWindow;
    HRESULT hr = w->QueryInterface(riid, ppv);
    // Drops the creator's reference. If the query succeeded the count went 1, 2, 1 and the caller
    // holds the last one; if it failed, the count reaches 0 here and the object is deleted.
    w->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) { return S_OK; }

 private:
  virtual ~Factory() { --g_objects; }
  ULONG m_cRef;
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

STDAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv) {
  if (ppv == NULL) return E_INVALIDARG;
  *ppv = NULL;
  if (!IsEqualCLSID(clsid, CLSID_TestWindow)) return CLASS_E_CLASSNOTAVAILABLE;
  Factory *f = new Factory;
  HRESULT hr = f->QueryInterface(riid, ppv);
  // The same hand-over as in CreateInstance: the factory survives only if the query gave the
  // caller a reference.
  f->Release();
  return hr;
}
