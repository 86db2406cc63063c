// PictureCodecs.cpp - the gallery's picture decoding on Windows: JPEG, PNG and
// a GIF's first image through the system's codecs (WIC); Picture.cpp does
// the rest, as on the emulated device.
#include "Picture.h"
#include "Wic.h"

namespace pimg {

bool DecodeWithSystemCodecs(const std::vector<unsigned char> &data, Picture *out) {
  wic::ComScope com;
  wic::Ptr<IWICImagingFactory> factory;
  wic::Ptr<IWICStream> stream;
  wic::Ptr<IWICBitmapDecoder> decoder;
  wic::Ptr<IWICBitmapFrameDecode> frame;
  if (!wic::OpenDecoder(factory.out(), stream.out(), decoder.out(), data) || FAILED(decoder->GetFrame(0, frame.out())))
    return false;
  UINT w = 0, h = 0;
  std::vector<uint32_t> bgra;
  if (!wic::FramePixels(factory.get(), frame.get(), &w, &h, &bgra)) return false;
  out->width = int(w);
  out->height = int(h);
  out->pixels.resize(bgra.size());
  // Transparent parts show white, as the gallery's own decoders give them.
  for (size_t i = 0; i < bgra.size(); ++i) {
    uint32_t a = bgra[i] >> 24, c = bgra[i];
    uint32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    r = (r * a + 255 * (255 - a)) / 255;
    g = (g * a + 255 * (255 - a)) / 255;
    b = (b * a + 255 * (255 - a)) / 255;
    out->pixels[i] = r << 16 | g << 8 | b;
  }
  return true;
}

}  // namespace pimg
