// Saving pictures as PNG files: the screen, or any pixels (the tools'
// difference pictures).  A file is written beside its name and renamed over
// it.
#include "wm/wm.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cesim/screen.h"
#include "gdi/surface.h"

using namespace cesim;
using namespace cesim::wm;

namespace cesim::host {

bool SavePng(const std::filesystem::path &path, int w, int h, const std::vector<uint32_t> &pixels) {
  if (w <= 0 || h <= 0 || pixels.size() < static_cast<size_t>(w) * h) return false;
  // Written to a fresh name beside the file, then renamed over it: whatever
  // had the name (a link included) is replaced, never written through, and a
  // file that cannot be written completely leaves the old one as it was.
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  FILE *f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(name.data());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    ::unlink(name.data());
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    const uint32_t *src = pixels.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  bool ok = fclose(f) == 0 && ::rename(name.data(), path.c_str()) == 0;
  if (!ok) ::unlink(name.data());
  return ok;
}

bool SaveScreenPng(const std::filesystem::path &path) {
  int w, h;
  {
    Lock lk(WmMutex());
    gdi::Surface &s = ScreenSurfaceLocked();
    w = s.width;
    h = s.height;
  }
  return SavePng(path, w, h, ScreenPixels());
}

}  // namespace cesim::host
