// VideoThumb.cpp - the device's video-thumbnail object (VideoThumb.dll): the
// class object, the IVideoThumbnail object and the library's entry points.
// The decoding is in FrameGrabber.cpp.
//
// An object holds its reference count and its two settings, nothing more;
// each GetThumbnail opens, decodes and closes the file within the call, so an
// object is cheap to create for one request and release afterwards.  The only
// library-wide value is the count of live objects and locks that
// DllCanUnloadNow answers from.
//
// On the emulated device, FFmpeg's libraries are host system libraries to
// this device library: once loaded they stay in the host process
// (RTLD_NODELETE), as the system's own libraries do, while this library itself
// is unloaded and loaded afresh as COM decides.  Unloading them with it would
// throw away (and leak) their one-time tables on every request of a gallery
// that frees the object's library after each one.  The Windows build
// (tools/build-wine.sh) links FFmpeg's libraries into the DLL itself, so they
// come and go with it.
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstring>
#include <new>

#include "CallBudget.h"
#include "FrameGrabber.h"
#include "ThumbCache.h"
#include "VideoThumb.h"

#include <objbase.h>

namespace {

std::atomic<long> g_nLive{0};  // live objects, class objects and server locks

// The calling thread's time budget (VideoThumb.h, "Time").
vthumb::CallBudget &ThreadBudget() {
  using Ms = vthumb::CallBudget::Ms;
  thread_local vthumb::CallBudget budget(Ms(VTHUMB_TIME_LIMIT_MS), Ms(VTHUMB_THREAD_BUDGET_MS),
                                         Ms(VTHUMB_BUDGET_WINDOW_MS), Ms(VTHUMB_MIN_SLICE_MS),
                                         Ms(VTHUMB_UNCOUNTED_MS));
  return budget;
}

// Runs one request within the calling thread's budget.
template <typename Request>
HRESULT WithinBudget(Request request) {
  vthumb::CallBudget &budget = ThreadBudget();
  const vthumb::Clock::time_point began = vthumb::Clock::now();
  vthumb::Clock::time_point deadline;
  if (!budget.Begin(began, &deadline)) return VTHUMB_E_BUSY;
  HRESULT hr = request(deadline);
  budget.End(began, vthumb::Clock::now());
  return hr;
}

class CVideoThumbnail : public IVideoThumbnail {
 public:
  CVideoThumbnail() { ++g_nLive; }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IVideoThumbnail))
      *ppv = static_cast<IVideoThumbnail *>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() { return ULONG(++m_cRef); }
  STDMETHODIMP_(ULONG) Release() {
    long n = --m_cRef;
    if (n == 0) delete this;
    return ULONG(n);
  }

  STDMETHODIMP SetFramePosition(LONG lPermille) {
    if (lPermille != VTHUMB_POS_AUTO && (lPermille < 0 || lPermille > 1000)) return E_INVALIDARG;
    m_options.permille = lPermille;
    return S_OK;
  }
  STDMETHODIMP SetFitMode(DWORD dwMode) {
    if (dwMode != VTHUMB_FIT_LETTERBOX && dwMode != VTHUMB_FIT_CROP && dwMode != VTHUMB_FIT_SHRINK)
      return E_INVALIDARG;
    m_options.fit = dwMode;
    return S_OK;
  }
  STDMETHODIMP GetVideoInfo(LPCWSTR pszPath, int *pnWidth, int *pnHeight, DWORD *pdwDurationMs) {
    if (pszPath == NULL || pnWidth == NULL || pnHeight == NULL || pdwDurationMs == NULL) return E_POINTER;
    vthumb::VideoInfo info;
    HRESULT hr = WithinBudget(
        [&](vthumb::Clock::time_point deadline) { return vthumb::ReadVideoInfo(pszPath, deadline, &info); });
    if (FAILED(hr)) return hr;
    *pnWidth = info.width;
    *pnHeight = info.height;
    *pdwDurationMs = info.durationMs;
    return S_OK;
  }
  STDMETHODIMP GetThumbnail(LPCWSTR pszPath, HBITMAP *phbm, int *pnWidth, int *pnHeight) {
    if (phbm != NULL) *phbm = NULL;
    if (pszPath == NULL || phbm == NULL || pnWidth == NULL || pnHeight == NULL) return E_POINTER;
    const int w = *pnWidth, h = *pnHeight;
    if (w <= 0 || h <= 0 || w > VTHUMB_MAX_SIDE || h > VTHUMB_MAX_SIDE) return E_INVALIDARG;
    vthumb::Picture picture;
    // A thumbnail made before of the same file and request comes from the cache.
    vthumb::ThumbCache::Key key;
    const bool cacheable = vthumb::ThumbCache::MakeKey(pszPath, w, h, m_options, &key);
    HRESULT hr = S_OK;
    if (!cacheable || !vthumb::ThumbCache::LookUp(key, &picture)) {
      hr = WithinBudget([&](vthumb::Clock::time_point deadline) {
        vthumb::GrabOptions options = m_options;
        options.deadline = deadline;
        return vthumb::GrabThumbnail(pszPath, w, h, options, &picture);
      });
      if (SUCCEEDED(hr) && cacheable) vthumb::ThumbCache::Store(key, picture);
    }
    if (FAILED(hr)) return hr;

    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = picture.width;
    bmi.bmiHeader.biHeight = -picture.height;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HBITMAP hbm = CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (hbm == NULL || bits == NULL) {
      if (hbm != NULL) DeleteObject(hbm);
      return E_OUTOFMEMORY;
    }
    std::memcpy(bits, picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t));
    *phbm = hbm;
    *pnWidth = picture.width;
    *pnHeight = picture.height;
    return S_OK;
  }

 private:
  virtual ~CVideoThumbnail() { --g_nLive; }
  std::atomic<long> m_cRef{1};
  vthumb::GrabOptions m_options;
};

class CVideoThumbnailFactory : public IClassFactory {
 public:
  CVideoThumbnailFactory() { ++g_nLive; }
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory))
      *ppv = static_cast<IClassFactory *>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() { return ULONG(++m_cRef); }
  STDMETHODIMP_(ULONG) Release() {
    long n = --m_cRef;
    if (n == 0) delete this;
    return ULONG(n);
  }
  STDMETHODIMP CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    if (pUnkOuter != NULL) return CLASS_E_NOAGGREGATION;
    CVideoThumbnail *obj = new (std::nothrow) CVideoThumbnail;
    if (obj == NULL) return E_OUTOFMEMORY;
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL fLock) {
    if (fLock)
      ++g_nLive;
    else
      --g_nLive;
    return S_OK;
  }

 private:
  virtual ~CVideoThumbnailFactory() { --g_nLive; }
  std::atomic<long> m_cRef{1};
};

}  // namespace

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#ifndef _WIN32
namespace {

// Keeps the host library that holds `symbol` loaded for the host process's life.
void PinLibraryOf(void *symbol) {
  Dl_info info;
  if (dladdr(symbol, &info) != 0 && info.dli_fname != NULL)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);  // a reference that is never given back
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    PinLibraryOf(reinterpret_cast<void *>(&avformat_open_input));
    PinLibraryOf(reinterpret_cast<void *>(&avcodec_open2));
    PinLibraryOf(reinterpret_cast<void *>(&sws_getContext));
    PinLibraryOf(reinterpret_cast<void *>(&av_malloc));
    // No single block beyond this, whatever a file claims (VideoThumb.h).
    av_max_alloc(size_t(VTHUMB_MAX_BLOCK_BYTES));
  }
  return TRUE;
}
#endif

STDAPI DllCanUnloadNow() { return g_nLive.load() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv) {
  if (ppv == NULL) return E_POINTER;
  *ppv = NULL;
  if (!IsEqualCLSID(rclsid, CLSID_VideoThumbnail)) return CLASS_E_CLASSNOTAVAILABLE;
  CVideoThumbnailFactory *factory = new (std::nothrow) CVideoThumbnailFactory;
  if (factory == NULL) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}
