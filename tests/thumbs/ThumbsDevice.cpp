#include "ThumbsDevice.h"

#include <cesim/com.h>

#include "VideoThumb.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace thumbs_test {

namespace {

std::mutex g_mutex;
std::vector<ThumbRequest> g_requests;
std::vector<HBITMAP> g_handedOut;
std::atomic<int> g_live{0};

// The device's thumbnail object as the gallery module meets it, counting what
// it is asked for; only GetThumbnail answers.
class CountingThumbnail : public IVideoThumbnail {
 public:
  CountingThumbnail() { ++g_live; }
  virtual ~CountingThumbnail() { --g_live; }
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IVideoThumbnail) return E_NOINTERFACE;
    *ppv = static_cast<IVideoThumbnail *>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP SetFramePosition(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP SetFitMode(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoInfo(LPCWSTR, int *, int *, DWORD *) override { return E_NOTIMPL; }
  STDMETHODIMP GetThumbnail(LPCWSTR path, HBITMAP *bitmap, int *width, int *height) override {
    std::u16string p = path ? std::u16string(path) : u"";
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_requests.push_back(ThumbRequest{p, width ? *width : -1, height ? *height : -1});
    }
    if (p.find(u"Broken") != std::u16string::npos) return E_FAIL;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = kThumbSize;
    bmi.bmiHeader.biHeight = -kThumbSize;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP h = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!h) return E_OUTOFMEMORY;
    for (int y = 0; y < kThumbSize; ++y)
      for (int x = 0; x < kThumbSize; ++x)
        static_cast<uint32_t *>(bits)[y * kThumbSize + x] = x < kThumbSize / 2 ? kThumbLeft : kThumbRight;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_handedOut.push_back(h);
    }
    *bitmap = h;
    *width = kThumbSize;
    *height = kThumbSize;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{0};
};

}  // namespace

void ThumbsDevice::SetUp() {
  GalleryDevice::SetUp();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_requests.clear();
    g_handedOut.clear();
  }
  RegisterThumbnailObject();
}

void ThumbsDevice::TearDown() {
  GalleryDevice::TearDown();
  EXPECT_EQ(g_live.load(), 0) << "thumbnail objects left alive";
}

void ThumbsDevice::RegisterThumbnailObject() {
  ASSERT_TRUE(cesim::host::RegisterClassCreator(CLSID_VideoThumbnail, [](IUnknown *outer, REFIID riid, void **ppv) {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto *o = new CountingThumbnail();
    o->AddRef();
    HRESULT hr = o->QueryInterface(riid, ppv);
    o->Release();
    return hr;
  }));
}

void ThumbsDevice::RevokeThumbnailObject() { cesim::host::RevokeClassObject(CLSID_VideoThumbnail); }

std::vector<ThumbRequest> ThumbsDevice::TakeRequests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<ThumbRequest> out;
  out.swap(g_requests);
  return out;
}

std::vector<std::u16string> ThumbsDevice::TakeRequestedPaths() {
  std::vector<std::u16string> out;
  for (const ThumbRequest &r : TakeRequests()) out.push_back(r.path);
  return out;
}

int ThumbsDevice::LiveObjects() { return g_live.load(); }

const std::vector<HBITMAP> &ThumbsDevice::HandedOut() { return g_handedOut; }

void ThumbsDevice::MakeFolder(const std::u16string &folder, const std::vector<std::u16string> &names) {
  std::string rel = Utf8(folder.substr(1));
  std::replace(rel.begin(), rel.end(), '\\', '/');
  std::filesystem::create_directories(HostPath(rel));
  const std::filesystem::path pictures = std::filesystem::path(DEVICE_IMAGE_ROOT) / "My Documents" / "My Pictures";
  for (const std::u16string &name : names) {
    std::string n = Utf8(name);
    if (n.size() > 4 && n.substr(n.size() - 4) == ".gif")
      std::filesystem::copy_file(pictures / (n.find("Dance") != std::string::npos ? "Dance.gif" : "Logo.gif"),
                                 HostPath(rel + "/" + n), std::filesystem::copy_options::overwrite_existing);
  }
  MakeGallery(folder);
  AddCameraItem();
  for (const std::u16string &name : names) AddItem(Path(folder, name));
  Pump();
}

int ThumbsDevice::LiveIcons() {
  // GDI handles count up from 0x01000004 and are never given out twice.
  HBRUSH probe = CreateSolidBrush(0);
  uintptr_t last = reinterpret_cast<uintptr_t>(probe);
  DeleteObject(probe);
  int n = 0;
  for (uintptr_t h = 0x01000004; h < last; h += 4) {
    ICONINFO ii = {};
    if (GetIconInfo(reinterpret_cast<HICON>(h), &ii)) {
      ++n;
      DeleteObject(ii.hbmColor);
      DeleteObject(ii.hbmMask);
    }
  }
  return n;
}

}  // namespace thumbs_test
