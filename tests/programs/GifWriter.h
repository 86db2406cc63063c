// Writes small GIFs with real pixels (giflib's encoder) for the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace programs_test {

// Builds a GIF file in memory from a list of frames, each with its own place, colour indexes,
// delay, disposal and transparent index. Solid makes a one-colour frame at the top left, which a
// test can then move or change, and WriteGif encodes the frames in the order given. The pixels
// must hold at least width * height entries, since rows are copied without a check.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;  // colour indexes, width * height
  int delay = 10;               // hundredths of a second
  int disposal = DISPOSAL_UNSPECIFIED;
  int transparent = NO_TRANSPARENT_COLOR;
};

// A GIF of `width` x `height` with a global table of the given 0xRRGGBB
// colours (padded to 4 entries), background index 0, and the frames.
inline std::vector<uint8_t> WriteGif(int width, int height, const std::vector<uint32_t> &colors,
                                     const std::vector<GifFrame> &frames, bool looping = true) {
  std::vector<uint8_t> out;
  // giflib hands over each piece of output here; UserData is the &out given to EGifOpen. Returning
  // less than len would count as a write error.
  auto write = [](GifFileType *gif, const GifByteType *buf, int len) -> int {
    auto *o = static_cast<std::vector<uint8_t> *>(gif->UserData);
    o->insert(o->end(), buf, buf + len);
    return len;
  };
  int err = 0;
  GifFileType *gif = EGifOpen(&out, write, &err);
  if (gif == nullptr) return {};
  std::vector<GifColorType> table(4);
  for (size_t i = 0; i < colors.size() && i < 4; ++i)
    table[i] = GifColorType{uint8_t(colors[i] >> 16), uint8_t(colors[i] >> 8), uint8_t(colors[i])};
  ColorMapObject *map = GifMakeMapObject(4, table.data());
  // Must come before the screen descriptor, which writes the version into the header; the
  // extensions below belong to GIF89a.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  if (looping) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    // Sub-block 1, then a 16-bit loop count of 0, which means endless.
    const uint8_t loop[3] = {1, 0, 0};
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (const GifFrame &f : frames) {
    GraphicsControlBlock gcb;
    gcb.DisposalMode = f.disposal;
    gcb.UserInputFlag = false;
    gcb.DelayTime = f.delay;
    gcb.TransparentColor = f.transparent;
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
    // EGifPutLine takes a writable row, so each row is copied out of the const frame.
    std::vector<GifPixelType> row(static_cast<size_t>(f.width));
    for (int y = 0; y < f.height; ++y) {
      std::memcpy(row.data(), &f.pixels[static_cast<size_t>(y) * f.width], row.size());
      EGifPutLine(gif, row.data(), f.width);
    }
  }
  // Closing writes the trailer, so `out` is complete only after this. The screen descriptor took
  // its own copy of the map, which leaves this one to free.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

inline GifFrame Solid(int width, int height, uint8_t index, int delay = 10) {
  GifFrame f;
  f.width = width;
  f.height = height;
  f.pixels.assign(static_cast<size_t>(width) * height, index);
  f.delay = delay;
  return f;
}

}  // namespace programs_test
