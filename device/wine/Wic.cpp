// Wic.cpp - decoding through the Windows Imaging Component (Wic.h).
#include "Wic.h"

#include <cstring>

namespace wic {

// Wraps the system's imaging codecs: OpenDecoder makes a decoder over bytes in memory, FramePixels
// converts a frame to one fixed pixel format, and MetadataNumber reads numbers from the metadata.
// The calling thread needs COM running first. The stream reads the caller's bytes in place, so
// they must outlive the stream and the decoder. On failure, interfaces already made stay in the
// caller's pointers, which must release them.
bool OpenDecoder(IWICImagingFactory **factory, IWICStream **stream, IWICBitmapDecoder **decoder,
                 const std::vector<unsigned char> &bytes) {
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return false;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void **>(factory))))
    return false;
  if (FAILED((*factory)->CreateStream(stream)) ||
      FAILED((*stream)->InitializeFromMemory(const_cast<BYTE *>(bytes.data()), DWORD(bytes.size()))))
    return false;
  return SUCCEEDED((*factory)->CreateDecoderFromStream(*stream, nullptr, WICDecodeMetadataCacheOnLoad, decoder));
}

bool FramePixels(IWICImagingFactory *factory, IWICBitmapSource *frame, UINT *width, UINT *height,
                 std::vector<uint32_t> *bgra) {
  Ptr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(width, height)) || *width == 0 || *height == 0 || *width > 8192 || *height > 8192)
    return false;
  bgra->assign(size_t(*width) * *height, 0);
  // Rows are packed without padding, width * 4 bytes each, which is why callers can index by y *
  // width + x.
  return SUCCEEDED(converter->CopyPixels(nullptr, *width * 4, UINT(bgra->size() * 4),
                                         reinterpret_cast<BYTE *>(bgra->data())));
}

unsigned MetadataNumber(IWICMetadataQueryReader *reader, const char16_t *name) {
  if (!reader) return 0;
  PROPVARIANT v;
  PropVariantInit(&v);
  unsigned out = 0;
  if (SUCCEEDED(reader->GetMetadataByName(reinterpret_cast<LPCWSTR>(name), &v))) {
    // Only unsigned and boolean values are taken; another type gives 0, just like an absent name.
    switch (v.vt) {
      case VT_UI1: out = v.bVal; break;
      case VT_UI2: out = v.uiVal; break;
      case VT_UI4: out = v.ulVal; break;
      case VT_BOOL: out = v.boolVal ? 1 : 0; break;
      default: break;
    }
  }
  // Frees what the value may own, such as a string of a type not taken above.
  PropVariantClear(&v);
  return out;
}

}  // namespace wic
