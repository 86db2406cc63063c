// Wic.h - the Windows Imaging Component as the Windows build of the device's
// programs uses it to decode pictures (PictureCodecs.cpp, GifAnimationWic.cpp).
#pragma once

#include <wincodec.h>

#include <cstdint>
#include <vector>

namespace wic {

// COM for the calling thread while it lives (balanced when it was started here).
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

template <class T>
class Ptr {
 public:
  Ptr() = default;
  ~Ptr() { reset(); }
  Ptr(const Ptr &) = delete;
  Ptr &operator=(const Ptr &) = delete;
  T **out() {
    reset();
    return &p_;
  }
  T *operator->() const { return p_; }
  T *get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T *p_ = nullptr;
};

// A decoder for the bytes (kept alive by the stream it returns too).
bool OpenDecoder(IWICImagingFactory **factory, IWICStream **stream, IWICBitmapDecoder **decoder,
                 const std::vector<unsigned char> &bytes);
// The frame's pixels as 32-bit BGRA, rows top-down.
bool FramePixels(IWICImagingFactory *factory, IWICBitmapSource *frame, UINT *width, UINT *height,
                 std::vector<uint32_t> *bgra);
// An unsigned metadata value (0 when absent).
unsigned MetadataNumber(IWICMetadataQueryReader *reader, const char16_t *name);

}  // namespace wic
