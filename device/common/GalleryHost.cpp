// GalleryHost.cpp - the gallery's side of loading the plug-in module.
#include "GalleryHost.h"

#if GALLERY_HAVE_COMMCTRL
#include <commctrl.h>
#endif

namespace gallery {

// Drives a COM plug-in DLL from the host's side: it loads the library, finds its two COM exports,
// takes one object from the class factory and gives it a site that answers a window handle. The
// calls go Load, CreateSiteObject, SetSite, then ReleaseSiteObject and Unload, and a step whose
// forerunner did not succeed answers a failure and leaves the state alone. The rest builds a small
// frame, pane and list view, the kind of window such a site can point at.
const CLSID kClsidPixBho = {0xD5DA6C41, 0xD942, 0x4A15, {0xA8, 0x57, 0x70, 0xA5, 0xF5, 0x69, 0xB6, 0x4D}};
const WCHAR kModulePath[] = u"\\Windows\\Galvex.dll";

// ---- SiteWindow -------------------------------------------------------------------

SiteWindow::SiteWindow(HWND window, HRESULT getWindowResult)
    : window_(window), getWindowResult_(getWindowResult) {}

STDMETHODIMP SiteWindow::QueryInterface(REFIID riid, void **ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Both interfaces answer the same pointer, as COM's identity rule wants for IUnknown; anything
  // else leaves *ppv null.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleWindow)) {
    *ppv = static_cast<IOleWindow *>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SiteWindow::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) SiteWindow::Release() {
  // The new count is kept in n because refs_ is gone once the object deletes itself. The count
  // starts at 1, which belongs to whoever made the object.
  LONG n = --refs_;
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

STDMETHODIMP SiteWindow::GetWindow(HWND *phwnd) {
  // Counted before the null check, so a call with a bad pointer counts as well.
  ++getWindowCalls_;
  if (phwnd == nullptr) return E_POINTER;
  *phwnd = SUCCEEDED(getWindowResult_) ? window_ : nullptr;
  return getWindowResult_;
}

STDMETHODIMP SiteWindow::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---- ModuleHost -------------------------------------------------------------------

ModuleHost::ModuleHost(std::u16string path) : path_(std::move(path)) {}

ModuleHost::~ModuleHost() {
  // The site object's code lives in the module, so it has to be released before the library goes.
  if (siteObject_ != nullptr) ReleaseSiteObject();
  if (module_ != nullptr) Unload();
}

static HRESULT LastErrorResult() {
  DWORD err = GetLastError();
  // HRESULT_FROM_WIN32(0) is S_OK, so a failure that left no error code becomes E_FAIL rather than
  // looking like success.
  return err != 0 ? HRESULT_FROM_WIN32(err) : E_FAIL;
}

HRESULT ModuleHost::Load() {
  if (module_ != nullptr) return S_FALSE;
  module_ = LoadLibraryW(path_.c_str());
  if (module_ == nullptr) return LastErrorResult();
  // Through a plain function pointer type: exports are found untyped.
  getClassObject_ = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void (*)()>(Export(u"DllGetClassObject")));
  canUnloadNow_ = reinterpret_cast<LPFNCANUNLOADNOW>(reinterpret_cast<void (*)()>(Export(u"DllCanUnloadNow")));
  if (getClassObject_ == nullptr || canUnloadNow_ == nullptr) {
    // The error is read first, since FreeLibrary may change the thread's last error. After this
    // branch the host is back in its unloaded state and Load can be called again.
    HRESULT hr = LastErrorResult();
    FreeLibrary(module_);
    module_ = nullptr;
    getClassObject_ = nullptr;
    canUnloadNow_ = nullptr;
    return hr;
  }
  return S_OK;
}

FARPROC ModuleHost::Export(const char16_t *name) const {
  return module_ != nullptr ? GetProcAddressW(module_, name) : nullptr;
}

HRESULT ModuleHost::CreateSiteObject() {
  if (getClassObject_ == nullptr) return E_UNEXPECTED;
  if (siteObject_ != nullptr) return S_FALSE;
  IClassFactory *factory = nullptr;
  HRESULT hr = getClassObject_(kClsidPixBho, IID_IClassFactory, reinterpret_cast<void **>(&factory));
  if (FAILED(hr)) return hr;
  if (factory == nullptr) return E_UNEXPECTED;
  void *object = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IObjectWithSite, &object);
  // The factory is let go whether or not CreateInstance succeeded; a created object holds its own
  // reference.
  factory->Release();
  if (SUCCEEDED(hr)) siteObject_ = static_cast<IObjectWithSite *>(object);
  return hr;
}

HRESULT ModuleHost::SetSite(IUnknown *site) {
  if (siteObject_ == nullptr) return E_UNEXPECTED;
  return siteObject_->SetSite(site);
}

ULONG ModuleHost::ReleaseSiteObject() {
  if (siteObject_ == nullptr) return 0;
  ULONG refs = siteObject_->Release();
  siteObject_ = nullptr;
  return refs;
}

HRESULT ModuleHost::CanUnloadNow() {
  if (canUnloadNow_ == nullptr) return E_UNEXPECTED;
  return canUnloadNow_();
}

// Doesn't look at siteObject_: callers release that object first, because a later Release would
// jump into unmapped code.
bool ModuleHost::Unload() {
  if (module_ == nullptr) return false;
  BOOL ok = FreeLibrary(module_);
  module_ = nullptr;
  getClassObject_ = nullptr;
  canUnloadNow_ = nullptr;
  return ok != FALSE;
}

// ---- GalleryWindows -----------------------------------------------------------------

static const WCHAR kFrameClass[] = u"GalleryFrame";
static const WCHAR kPaneClass[] = u"GalleryPane";

static LRESULT CALLBACK GalleryWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

static bool RegisterOnce(HINSTANCE instance, const WCHAR *name) {
  WNDCLASSW wc = {};
  if (GetClassInfoW(instance, name, &wc)) return true;
  wc.lpfnWndProc = GalleryWndProc;
  wc.hInstance = instance;
  wc.lpszClassName = name;
  return RegisterClassW(&wc) != 0;
}

bool CreateGalleryWindows(HINSTANCE instance, GalleryWindows *windows) {
  *windows = GalleryWindows();
  if (!RegisterOnce(instance, kFrameClass) || !RegisterOnce(instance, kPaneClass)) return false;
#if GALLERY_HAVE_COMMCTRL
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
  if (!InitCommonControlsEx(&icc)) return false;
#endif
  windows->frame = CreateWindowExW(0, kFrameClass, u"Pictures & Videos", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                   nullptr, instance, nullptr);
  if (windows->frame == nullptr) return false;
  windows->pane = CreateWindowExW(0, kPaneClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 294, windows->frame,
                                  nullptr, instance, nullptr);
#if GALLERY_HAVE_COMMCTRL
  if (windows->pane != nullptr)
    windows->listView = CreateWindowExW(0, WC_LISTVIEWW, u"My Pictures", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0,
                                        240, 294, windows->pane, reinterpret_cast<HMENU>(12), instance, nullptr);
#endif
  // Also reached when the pane failed, since the list view is then never tried. Destroying the
  // frame takes along whatever children exist.
  if (windows->pane == nullptr || windows->listView == nullptr) {
    DestroyGalleryWindows(windows);
    return false;
  }
  return true;
}

void DestroyGalleryWindows(GalleryWindows *windows) {
  if (windows->frame != nullptr) DestroyWindow(windows->frame);
  *windows = GalleryWindows();
}

}  // namespace gallery
