// Picture.h - the gallery's pictures: files decoded into 32-bit pixels and
// scaled to fit a box, and the bitmaps made from them.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pimg {

// Pixels 0x00RRGGBB, row by row from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  bool empty() const { return width <= 0 || height <= 0; }
};

enum class FileKind { None, Picture, Gif, Video };

// By the file name's extension (letter case ignored): JPEG, PNG and BMP
// pictures; GIF; 3GP, 3G2, MP4, M4V, WMV, ASF and AVI videos.
FileKind KindOfFile(const std::u16string &name);

// Reads a device file and decodes it (JPEG with libjpeg, PNG with libpng, GIF's
// first image with giflib).  An empty picture when the file cannot be read or
// decoded.  Files above 16 MB are not read.  With a box (fitWidth and
// fitHeight above 0) the picture may come smaller than the file's, though
// never smaller than FitPicture shows it in that box: a JPEG is decoded at a
// half, a quarter or an eighth of its size where that is enough (libjpeg's
// scaled decoding), so a large photograph costs a fraction of its full
// decode in time and memory.
Picture LoadPicture(const std::u16string &path, int fitWidth = 0, int fitHeight = 0);

// The picture scaled (area average, aspect kept) to fit a box of cx x cy,
// centred on the background colour.
Picture FitPicture(const Picture &source, int cx, int cy, uint32_t background);

// A 32-bit top-down DIB section holding the picture; null on failure.
HBITMAP MakeBitmap(const Picture &picture);

// The gallery's own pictures for items without a picture of their own.
Picture DrawCameraImage(int cx, int cy);
Picture DrawVideoImage(int cx, int cy);
Picture DrawBrokenImage(int cx, int cy);

}  // namespace pimg
