// The emulated camera's pictures: a synthetic scene encoded with libjpeg.
#include "JpegPicture.h"

#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <jpeglib.h>

namespace cesim::aygshell {
namespace {

// Draws a test scene into an RGB buffer and compresses it in memory with libjpeg.
// MakeCameraPicture checks its arguments, has RenderScene fill the pixels, then feeds them to the
// encoder row by row. This struct extends libjpeg's error manager with a jump target, so a fatal
// encoder error returns to MakeCameraPicture, which then gives an empty vector.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
  // The cast relies on pub being the first member. libjpeg requires error_exit not to return,
  // hence the jump.
  ErrorManager *err = reinterpret_cast<ErrorManager *>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Replaces libjpeg's default, which prints messages to stderr.
void OnJpegMessage(j_common_ptr) {}

// Sky, a sun whose place moves with the shot number, hills and a strip of
// coloured blocks that spell the shot number in binary.
void RenderScene(std::vector<uint8_t> &rgb, int width, int height, unsigned shot) {
  const int horizon = height * 3 / 5;
  // At width 640, shot 1 gives 57 percent, x = 364, and shot 2 gives 94 percent, x = 601. The
  // position repeats after 100 shots.
  const int sunX = static_cast<int>((shot * 37u + 20u) % 100u) * width / 100;
  const int sunY = height / 4;
  const int sunR = (width < height ? width : height) / 10 + 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // Splits the width into seven bands of alternating height. At height 480 the horizon is 288
      // and hill is 248 or 328; the sky also stops at the horizon, so the visible edge alternates
      // between 248 and 288.
      int hill = horizon + static_cast<int>(height / 12 * ((x * 7 / (width + 1)) % 2 ? 1 : -1));
      if (y < horizon && y < hill) {
        p[0] = static_cast<uint8_t>(90 + 100 * y / (horizon + 1));
        p[1] = static_cast<uint8_t>(140 + 80 * y / (horizon + 1));
        p[2] = 235;
      } else {
        p[0] = static_cast<uint8_t>(40 + (x + y) % 30);
        p[1] = static_cast<uint8_t>(120 + 60 * (height - y) / (height + 1));
        p[2] = 50;
      }
      const int dx = x - sunX, dy = y - sunY;
      if (dx * dx + dy * dy <= sunR * sunR) {
        p[0] = 255;
        p[1] = 220;
        p[2] = 60;
      }
    }
  }
  const int block = width / 20 > 0 ? width / 20 : 1;
  for (int bit = 0; bit < 16 && (bit + 1) * block <= width; ++bit) {
    // The lowest bit is leftmost: shot 5 lights the first and third blocks.
    const bool on = ((shot >> bit) & 1u) != 0;
    for (int y = height - block; y < height; ++y)
      for (int x = bit * block; x < (bit + 1) * block - 1; ++x) {
        uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = on ? 250 : 20;
        p[1] = on ? 250 : 20;
        p[2] = on ? 250 : 20;
      }
  }
}

}  // namespace

std::vector<uint8_t> MakeCameraPicture(int width, int height, int quality, unsigned shot) {
  if (width < 1 || height < 1 || width > 4096 || height > 4096 || quality < 1 || quality > 100) return {};
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  RenderScene(rgb, width, height, shot);

  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  err.pub.output_message = OnJpegMessage;
  unsigned char *out = nullptr;
  unsigned long outSize = 0;
  // Must be armed before the first libjpeg call that can fail. The jump runs no destructors, so
  // create no C++ object that needs one between here and jpeg_finish_compress.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Must follow jpeg_set_defaults, which would reset the quality; that call in turn needs
  // in_color_space already set.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // out and outSize are final only after jpeg_finish_compress, and the buffer belongs to this
  // function, so it is copied and then freed.
  std::vector<uint8_t> result(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return result;
}

}  // namespace cesim::aygshell
