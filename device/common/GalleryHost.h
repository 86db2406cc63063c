// GalleryHost.h - the gallery's side of loading the plug-in module: the site it
// hands over and the calls it makes, in the gallery's order.
//
// Device code: written against the platform's API only (no emulator control
// calls), so that the gallery stand-in and the tests use the same steps.
#pragma once

// The C++ library first: the device's wide CRT overloads come with windows.h.
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <oleidl.h>

namespace gallery {

// The module's class: {D5DA6C41-D942-4A15-A857-70A5F569B64D}.
extern const CLSID kClsidPixBho;
// Where the gallery loads the module from.
extern const WCHAR kModulePath[];

// The gallery's site: an IOleWindow whose GetWindow answers the gallery's list
// view (or whatever window it was given).
class SiteWindow : public IOleWindow {
 public:
  explicit SiteWindow(HWND window, HRESULT getWindowResult = S_OK);
  virtual ~SiteWindow() = default;

  STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetWindow)(HWND *phwnd) override;
  STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;

  LONG refs() const { return refs_; }
  int getWindowCalls() const { return getWindowCalls_; }

 private:
  LONG refs_ = 1;
  HWND window_;
  HRESULT getWindowResult_;
  int getWindowCalls_ = 0;
};

// One loaded instance of the module and the objects the gallery takes from it.
// Every step returns the result it got; nothing is retried.
class ModuleHost {
 public:
  explicit ModuleHost(std::u16string path = kModulePath);
  ~ModuleHost();  // releases what is still held and unloads
  ModuleHost(const ModuleHost &) = delete;
  ModuleHost &operator=(const ModuleHost &) = delete;

  // LoadLibraryW and the exports by name.  E_FAIL-style results carry the
  // loader's last error (HRESULT_FROM_WIN32).
  HRESULT Load();
  // DllGetClassObject(CLSID_IPixBHO, IID_IClassFactory), then
  // CreateInstance(NULL, IID_IObjectWithSite).  The class object is released
  // right after the creation, as the gallery does.
  HRESULT CreateSiteObject();
  HRESULT SetSite(IUnknown *site);
  // Releases the site object; returns the count Release answered.
  ULONG ReleaseSiteObject();
  HRESULT CanUnloadNow();
  // FreeLibrary; false when it failed or nothing was loaded.
  bool Unload();

  HMODULE module() const { return module_; }
  IObjectWithSite *siteObject() const { return siteObject_; }
  FARPROC Export(const char16_t *name) const;

 private:
  std::u16string path_;
  HMODULE module_ = nullptr;
  LPFNGETCLASSOBJECT getClassObject_ = nullptr;
  LPFNCANUNLOADNOW canUnloadNow_ = nullptr;
  IObjectWithSite *siteObject_ = nullptr;
};

// The gallery's windows as far as the module sees them: a top-level frame, a
// pane inside it and the thumbnail list view (class "SysListView32") inside
// the pane.  Created on the calling thread.
struct GalleryWindows {
  HWND frame = nullptr;
  HWND pane = nullptr;
  HWND listView = nullptr;
};
// Registers the frame and pane classes (once per process), initialises the
// list-view control and creates the three windows.  False (with nothing left
// behind) when any of them cannot be made.
bool CreateGalleryWindows(HINSTANCE instance, GalleryWindows *windows);
// Destroys the frame and with it the pane and the list view.
void DestroyGalleryWindows(GalleryWindows *windows);

}  // namespace gallery
