// GifAnimationWic.cpp - DecodeGif (GifAnimation.h) on Windows: the frames come
// from the system's GIF codec (WIC), each with its place, delay and disposal
// from the frame's metadata, and are composed onto the logical screen as on
// the emulated device.  The background is black; the loop count is not read
// (the player loops for ever).
#include "GifAnimation.h"
#include "Wic.h"

namespace programs {

// Turns GIF bytes into a list of full-screen pictures, each with the time it stays up. The
// signature, the logical screen size and the frame count are checked before out is touched. The
// frames are then drawn in file order onto one canvas that carries over from frame to frame: a
// copy of it goes to out, and the frame's disposal prepares it for the next one. A frame that
// fails to decode ends the work with false, with the earlier frames already in out.
bool DecodeGif(const std::vector<uint8_t> &bytes, GifAnimation *out, std::string *error) {
  wic::ComScope com;
  wic::Ptr<IWICImagingFactory> factory;
  wic::Ptr<IWICStream> stream;
  wic::Ptr<IWICBitmapDecoder> decoder;
  GUID format;
  if (bytes.size() < 6 || bytes[0] != 'G' || bytes[1] != 'I' || bytes[2] != 'F' ||
      !wic::OpenDecoder(factory.out(), stream.out(), decoder.out(), bytes) ||
      FAILED(decoder->GetContainerFormat(&format)) || format != GUID_ContainerFormatGif) {
    *error = "not a GIF";
    return false;
  }
  wic::Ptr<IWICMetadataQueryReader> global;
  // The result needs no check: without a reader MetadataNumber gives 0, and a width of 0 is
  // refused below.
  decoder->GetMetadataQueryReader(global.out());
  const int width = int(wic::MetadataNumber(global.get(), u"/logscrdesc/Width"));
  const int height = int(wic::MetadataNumber(global.get(), u"/logscrdesc/Height"));
  if (width <= 0 || height <= 0 || width > kGifMaxSide || height > kGifMaxSide) {
    *error = "the logical screen is empty or too large";
    return false;
  }
  UINT count = 0;
  if (FAILED(decoder->GetFrameCount(&count)) || count == 0) {
    *error = "damaged GIF: no image";
    return false;
  }
  const size_t screen = size_t(width) * size_t(height);
  // Every frame is kept as a whole canvas, however small its own image, so the cost is screen
  // times count: 50 frames on a 100 x 100 screen count as 500000 pixels.
  if (screen * count > kGifMaxPixels) {
    *error = "too many frames of this size";
    return false;
  }
  std::vector<uint32_t> canvas(screen, 0), saved;
  out->width = width;
  out->height = height;
  out->frames.clear();
  out->delaysMs.clear();
  out->loopCount = 0;
  for (UINT n = 0; n < count; ++n) {
    wic::Ptr<IWICBitmapFrameDecode> frame;
    wic::Ptr<IWICMetadataQueryReader> meta;
    UINT fw = 0, fh = 0;
    std::vector<uint32_t> bgra;
    if (FAILED(decoder->GetFrame(n, frame.out())) || !wic::FramePixels(factory.get(), frame.get(), &fw, &fh, &bgra)) {
      *error = "damaged GIF: frame " + std::to_string(n);
      return false;
    }
    frame->GetMetadataQueryReader(meta.out());
    const int left = int(wic::MetadataNumber(meta.get(), u"/imgdesc/Left"));
    const int top = int(wic::MetadataNumber(meta.get(), u"/imgdesc/Top"));
    const unsigned delay = wic::MetadataNumber(meta.get(), u"/grctlext/Delay");
    const unsigned disposal = wic::MetadataNumber(meta.get(), u"/grctlext/Disposal");
    // Taken before the frame is drawn, since disposal 3 brings back what was there before it.
    if (disposal == 3) saved = canvas;
    const int x0 = left, y0 = top;
    // Clips the frame to the screen: with width 100, left 90 and fw 20, x1 is 100 and not 110. The
    // source index below still steps by the full fw, so the rows stay aligned.
    const int x1 = left + int(fw) < width ? left + int(fw) : width;
    const int y1 = top + int(fh) < height ? top + int(fh) : height;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint32_t p = bgra[size_t(y - top) * fw + size_t(x - left)];
        if ((p >> 24) != 0) canvas[size_t(y) * width + x] = p & 0xFFFFFF;
      }
    out->frames.push_back(canvas);
    // The delay counts hundredths of a second: 5 becomes 50 ms, while 0 and 1 become 100 ms.
    out->delaysMs.push_back(delay < 2 ? 100 : int(delay) * 10);
    if (disposal == 2) {
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) canvas[size_t(y) * width + x] = 0;
    } else if (disposal == 3 && !saved.empty()) {
      canvas = saved;
    }
  }
  return true;
}

}  // namespace programs
