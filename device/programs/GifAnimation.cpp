// GifAnimation.cpp - decoding and composing a GIF's frames with giflib.
#include "GifAnimation.h"

#include <cstring>
#include <gif_lib.h>

namespace programs {
namespace {

// Decodes a GIF held in memory and turns its images into complete frames, each the size of the
// logical screen. giflib pulls the bytes through ReadFromMemory, and DecodeGif then draws the
// images in order onto one canvas, copying it after each. Because every image builds on what the
// previous one left, frames cannot be composed out of order or singly. The size limits are checked
// before the canvas and frames are allocated.
struct MemoryReader {
  const std::vector<uint8_t> *bytes;
  size_t pos;
};

int ReadFromMemory(GifFileType *gif, GifByteType *buf, int len) {
  MemoryReader *r = static_cast<MemoryReader *>(gif->UserData);
  if (len <= 0) return 0;
  size_t left = r->bytes->size() - r->pos;
  // Near the end the read is cut short: with 10 bytes left and 16 asked for, 10 are copied and
  // returned, and giflib treats the short count as a read failure.
  size_t n = static_cast<size_t>(len) < left ? static_cast<size_t>(len) : left;
  if (n > 0) std::memcpy(buf, r->bytes->data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

uint32_t ColorOf(const ColorMapObject *map, int index, bool *valid) {
  // Raster bytes can exceed a small colour table, so the index is checked and the caller told
  // through valid.
  if (map == nullptr || index < 0 || index >= map->ColorCount) {
    *valid = false;
    return 0;
  }
  *valid = true;
  const GifColorType &c = map->Colors[index];
  return (static_cast<uint32_t>(c.Red) << 16) | (static_cast<uint32_t>(c.Green) << 8) | c.Blue;
}

// The NETSCAPE2.0 application extension's loop count, 0 when there is none.
int LoopCountOf(const SavedImage &image) {
  // The loop stops one block early because the count sits in the block after the identifier.
  for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock &b = image.ExtensionBlocks[i];
    if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
        std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
      const ExtensionBlock &d = image.ExtensionBlocks[i + 1];
      // The count is stored low byte first: bytes 1, 44, 1 give 44 + 256 = 300.
      if (d.ByteCount >= 3 && d.Bytes[0] == 1) return d.Bytes[1] | (d.Bytes[2] << 8);
    }
  }
  return 0;
}

// giflib's text for an error code; it has none for some codes.
std::string ErrorText(int code) {
  const char *text = GifErrorString(code);
  return text ? text : "error " + std::to_string(code);
}

}  // namespace

bool DecodeGif(const std::vector<uint8_t> &bytes, GifAnimation *out, std::string *error) {
  MemoryReader reader{&bytes, 0};
  int err = 0;
  GifFileType *gif = DGifOpen(&reader, ReadFromMemory, &err);
  if (gif == nullptr) {
    *error = "not a GIF: " + ErrorText(err);
    return false;
  }
  // Closes the GIF on every return from here on, so the saved images and colour maps stay valid
  // until the function ends.
  struct Closer {
    GifFileType *gif;
    ~Closer() {
      int e = 0;
      DGifCloseFile(gif, &e);
    }
  } closer{gif};

  const int width = gif->SWidth, height = gif->SHeight;
  if (width <= 0 || height <= 0 || width > kGifMaxSide || height > kGifMaxSide) {
    *error = "the logical screen is empty or too large";
    return false;
  }
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount <= 0) {
    *error = "damaged GIF: " + ErrorText(gif->Error);
    return false;
  }
  const size_t screen = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Every frame is stored in full, so the total is what counts: at 640 x 480 (307200 pixels) 218
  // frames pass and 219 do not.
  if (screen * static_cast<size_t>(gif->ImageCount) > kGifMaxPixels) {
    *error = "too many frames of this size";
    return false;
  }

  bool valid = false;
  uint32_t background = 0;
  if (gif->SColorMap != nullptr) {
    background = ColorOf(gif->SColorMap, gif->SBackGroundColor, &valid);
    if (!valid) background = 0;
  }
  std::vector<uint32_t> canvas(screen, background);
  std::vector<uint32_t> saved;

  // The output is first written here, so a failed decode leaves it as the caller passed it.
  out->width = width;
  out->height = height;
  out->frames.clear();
  out->delaysMs.clear();
  out->loopCount = LoopCountOf(gif->SavedImages[0]);
  for (int n = 0; n < gif->ImageCount; ++n) {
    const SavedImage &image = gif->SavedImages[n];
    GraphicsControlBlock gcb;
    // These defaults stand when an image has no graphics control extension, which is why the
    // call's result is not checked.
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = 0;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, n, &gcb);
    // The copy must be taken before this image is drawn, as it is what the disposal step puts
    // back.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;

    const GifImageDesc &d = image.ImageDesc;
    const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // The part of the image that lies on the logical screen.
    const int x0 = d.Left > 0 ? d.Left : 0, y0 = d.Top > 0 ? d.Top : 0;
    // An image at Left 90 with Width 20 on a screen 100 wide is drawn in columns 90 to 99 only.
    const int x1 = d.Left + d.Width < width ? d.Left + d.Width : width;
    const int y1 = d.Top + d.Height < height ? d.Top + d.Height : height;
    if (image.RasterBits != nullptr) {
      for (int cy = y0; cy < y1; ++cy) {
        for (int cx = x0; cx < x1; ++cx) {
          // Raster rows keep the image's full width even when clipped, so the position is taken
          // relative to Left and Top with d.Width as the stride.
          const int index = image.RasterBits[static_cast<size_t>(cy - d.Top) * d.Width + (cx - d.Left)];
          // Skipped pixels keep what earlier frames left on the canvas. NO_TRANSPARENT_COLOR is -1
          // and so never equals a raster byte.
          if (index == gcb.TransparentColor) continue;
          uint32_t color = ColorOf(map, index, &valid);
          if (valid) canvas[static_cast<size_t>(cy) * width + cx] = color;
        }
      }
    }
    out->frames.push_back(canvas);
    // DelayTime counts hundredths of a second: 5 becomes 50 ms and 2 becomes 20 ms, while 0 and 1
    // become 100 ms.
    out->delaysMs.push_back(gcb.DelayTime < 2 ? 100 : gcb.DelayTime * 10);

    // Disposal, before the next frame is drawn.
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      // Only this image's clipped rectangle is cleared; the rest of the canvas carries over to the
      // next frame.
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) canvas[static_cast<size_t>(y) * width + x] = background;
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !saved.empty()) {
      canvas = saved;
    }
  }
  return true;
}

}  // namespace programs
