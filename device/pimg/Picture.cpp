// Picture.cpp - decoding and scaling of the gallery's pictures.
#include "Picture.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#ifndef PIMG_SYSTEM_CODECS
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#endif

namespace pimg {

namespace {

constexpr DWORD kMaxFileBytes = 16u << 20;
// 67,108,864 pixels. The decoders compare 64-bit products with it, so large header dimensions
// cannot overflow before the test.
constexpr int kMaxPixels = 8192 * 8192;
constexpr long kMaxJpegMemory = 96L << 20;

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// A dot before the last separator belongs to a folder: "\a.b\pic" gives an empty extension,
// "\a\X.JPG" gives "jpg".
std::u16string Extension(const std::u16string &name) {
  size_t dot = name.find_last_of(u'.');
  size_t sep = name.find_last_of(u"\\/");
  if (dot == std::u16string::npos || (sep != std::u16string::npos && dot < sep)) return u"";
  std::u16string ext = name.substr(dot + 1);
  for (char16_t &c : ext) c = Lower(c);
  return ext;
}

// Fails on an empty file, one above kMaxFileBytes and a short read. The size is tested before the
// buffer is allocated.
bool ReadDeviceFile(const std::u16string &path, std::vector<unsigned char> *out) {
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(h, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size > 0 && size <= kMaxFileBytes;
  if (ok) {
    out->resize(size);
    DWORD got = 0;
    ok = ReadFile(h, out->data(), size, &got, nullptr) && got == size;
  }
  CloseHandle(h);
  return ok;
}

#ifdef PIMG_SYSTEM_CODECS
}  // namespace
// The Windows build decodes with the system's codecs (PictureCodecs.cpp).
bool DecodeWithSystemCodecs(const std::vector<unsigned char> &data, Picture *out);
namespace {
bool DecodeJpeg(const std::vector<unsigned char> &data, int, int, Picture *out) {
  return DecodeWithSystemCodecs(data, out);
}
bool DecodePng(const std::vector<unsigned char> &data, Picture *out) { return DecodeWithSystemCodecs(data, out); }
bool DecodeGif(const std::vector<unsigned char> &data, Picture *out) { return DecodeWithSystemCodecs(data, out); }
#else
// ---- JPEG --------------------------------------------------------------------------
struct JpegError {
  // Must stay the first member: JpegFail casts the jpeg_error_mgr pointer in cinfo->err back to
  // the whole JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so this jumps to the setjmp in DecodeJpeg.
void JpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr) {}

// The largest of libjpeg's reductions (1/2, 1/4, 1/8) that leaves a picture
// of w x h at least as large as it is shown fitted into fitWidth x fitHeight.
unsigned JpegReduction(unsigned w, unsigned h, int fitWidth, int fitHeight) {
  // Without a fit size the picture is decoded at full size.
  if (fitWidth <= 0 || fitHeight <= 0 || w == 0 || h == 0) return 1;
  const double scale = std::min(double(fitWidth) / w, double(fitHeight) / h);
  // 1000 x 800 shown in 320 x 320 has scale 0.32: halving passes (0.64), a quarter does not
  // (1.28), so the result is 2 and the decoded picture is 500 x 400.
  unsigned denom = 1;
  while (denom < 8 && scale * (denom * 2) <= 1.0) denom *= 2;
  return denom;
}

bool DecodeJpeg(const std::vector<unsigned char> &data, int fitWidth, int fitHeight, Picture *out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.output_message = JpegQuiet;
  // Changed after setjmp, so volatile.
  JSAMPROW volatile row = nullptr;
  // Errors raised by libjpeg and the explicit longjmp calls below all come back here with a
  // nonzero result, so this one block does the cleanup. row is null until it is allocated, and
  // freeing null does nothing.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // What a progressive file's coefficients may take (they are kept for the
  // whole picture, whatever the reduction): 24-megapixel photographs fit.
  cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) longjmp(err.jump, 1);
  if (int64_t(cinfo.image_width) * cinfo.image_height > kMaxPixels) longjmp(err.jump, 1);
  // Set between the header, whose reading puts defaults in these fields, and
  // jpeg_start_decompress, which fixes the output size from them.
  cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = JpegReduction(cinfo.image_width, cinfo.image_height, fitWidth, fitHeight);
  jpeg_start_decompress(&cinfo);
  int w = int(cinfo.output_width), h = int(cinfo.output_height);
  // The three components are what the row buffer's size and the pixel loop below count on.
  if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxPixels || cinfo.output_components != 3) longjmp(err.jump, 1);
  out->width = w;
  out->height = h;
  out->pixels.assign(size_t(w) * h, 0);
  row = static_cast<JSAMPROW>(std::malloc(size_t(w) * 3));
  if (!row) longjmp(err.jump, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    int y = int(cinfo.output_scanline);
    JSAMPROW line = row;
    jpeg_read_scanlines(&cinfo, &line, 1);
    // Pixels are packed as 0x00RRGGBB, top row first, with no padding between rows; the other
    // decoders and MakeBitmap use the same layout.
    uint32_t *dst = out->pixels.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x)
      dst[x] = (uint32_t(line[3 * x]) << 16) | (uint32_t(line[3 * x + 1]) << 8) | line[3 * x + 2];
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  return true;
}

// ---- PNG ------------------------------------------------------------------------------
bool DecodePng(const std::vector<unsigned char> &data, Picture *out) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  if (image.width == 0 || image.height == 0 || int64_t(image.width) * image.height > kMaxPixels) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint32_t> px(size_t(image.width) * image.height);
  png_color white = {255, 255, 255};
  // Transparent areas are composed over white.
  image.format = PNG_FORMAT_BGR;
  // Three bytes a pixel with rows packed tightly, which is what the row stride of 0 in the read
  // below asks for.
  std::vector<unsigned char> bgr(size_t(image.width) * image.height * 3);
  if (!png_image_finish_read(&image, &white, bgr.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  // The read has released the image's internal state by now, so this path needs no png_image_free.
  // out is written only once all pixels are decoded.
  out->width = int(image.width);
  out->height = int(image.height);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = (uint32_t(bgr[3 * i + 2]) << 16) | (uint32_t(bgr[3 * i + 1]) << 8) | bgr[3 * i];
  out->pixels = std::move(px);
  return true;
}

// ---- GIF --------------------------------------------------------------------------------
struct GifSource {
  // Borrowed: the buffer must outlive the open GIF, which reads from it through GifRead.
  const std::vector<unsigned char> *data;
  // Never passes the size of data, so the subtraction in GifRead cannot wrap.
  size_t pos;
};

int GifRead(GifFileType *gif, GifByteType *buf, int len) {
  auto *src = static_cast<GifSource *>(gif->UserData);
  // Near the end fewer bytes than asked for are copied; the short count tells giflib that the data
  // ran out.
  size_t n = std::min(size_t(std::max(len, 0)), src->data->size() - src->pos);
  std::memcpy(buf, src->data->data() + src->pos, n);
  src->pos += n;
  return int(n);
}

bool DecodeGif(const std::vector<unsigned char> &data, Picture *out) {
  GifSource src{&data, 0};
  int error = 0;
  GifFileType *gif = DGifOpen(&src, GifRead, &error);
  if (!gif) return false;
  bool ok = false;
  // Only the first image is needed: read records up to it.
  int w = gif->SWidth, h = gif->SHeight;
  if (w > 0 && h > 0 && int64_t(w) * h <= kMaxPixels) {
    out->width = w;
    out->height = h;
    // The canvas starts white, so transparent pixels and parts the image does not cover stay
    // white.
    out->pixels.assign(size_t(w) * h, 0xFFFFFF);
    // Colour indexes run from 0 to 255, so -1 matches none of them.
    int transparent = -1;
    GifRecordType type;
    while (!ok && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType *ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
        // ext[0] is the block's length; at least 4 means that the flags in ext[1] and the
        // transparent index in ext[4] are present.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
        // The remaining sub-blocks have to be read before the next record can be. A failure is
        // passed on through type, which ends the outer loop with ok still false.
        while (ext) {
          if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
            ext = nullptr;
            type = TERMINATE_RECORD_TYPE;
          }
        }
        if (type == TERMINATE_RECORD_TYPE) break;
      } else if (type == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(gif) != GIF_OK) break;
        const GifImageDesc &d = gif->Image;
        // The image's own colour table comes before the one shared by the file.
        const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || d.Width <= 0 || d.Height <= 0 || int64_t(d.Width) * d.Height > kMaxPixels) break;
        std::vector<GifPixelType> line(size_t(d.Width));
        // rows[k] is the image row that the k-th line in the file belongs to. Interlaced with
        // height 10, the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        std::vector<int> rows(size_t(d.Height));
        if (d.Interlace) {
          static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
          size_t k = 0;
          for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < d.Height; y += step[pass]) rows[k++] = y;
        } else {
          for (int y = 0; y < d.Height; ++y) rows[size_t(y)] = y;
        }
        bool lines = true;
        for (int k = 0; k < d.Height && lines; ++k) {
          // A line that cannot be read fails the whole picture, not just its lower part.
          if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
            lines = false;
            break;
          }
          // The image may reach outside the canvas. Its rows there are still read, to keep the
          // data in step, but not drawn.
          int y = d.Top + rows[size_t(k)];
          if (y < 0 || y >= h) continue;
          for (int x = 0; x < d.Width; ++x) {
            int px = d.Left + x;
            int c = line[size_t(x)];
            if (px < 0 || px >= w || c == transparent || c >= map->ColorCount) continue;
            const GifColorType &col = map->Colors[c];
            out->pixels[size_t(y) * w + px] = (uint32_t(col.Red) << 16) | (uint32_t(col.Green) << 8) | col.Blue;
          }
        }
        ok = lines;
        break;
      } else {
        break;
      }
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}
#endif

// ---- BMP (uncompressed 24/32-bit) ------------------------------------------------------------
uint32_t Le32(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Built byte by byte, so the fields need no alignment; the width, for one, sits at offset 18.
uint16_t Le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }

bool DecodeBmp(const std::vector<unsigned char> &d, Picture *out) {
  // 54 bytes hold the 14-byte file header and the 40-byte info header, so the fixed offsets read
  // below are in range.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
  uint32_t offset = Le32(&d[10]);
  int32_t w = int32_t(Le32(&d[18])), h = int32_t(Le32(&d[22]));
  int bpp = Le16(&d[28]);
  if (Le32(&d[30]) != 0 || (bpp != 24 && bpp != 32) || w <= 0 || h == 0) return false;
  bool topDown = h < 0;
  // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart. A negative
  // height means that the top row comes first.
  int64_t ah = topDown ? -int64_t(h) : h;
  if (int64_t(w) * ah > kMaxPixels) return false;
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and a stride of
  // 16.
  size_t stride = (size_t(w) * (bpp / 8) + 3) & ~size_t(3);
  // The offset is tested first so that the subtraction cannot wrap, and dividing by the stride
  // avoids a product that could overflow.
  if (offset > d.size() || (d.size() - offset) / stride < size_t(ah)) return false;
  out->width = w;
  out->height = int(ah);
  out->pixels.resize(size_t(w) * ah);
  for (int64_t y = 0; y < ah; ++y) {
    // In a bottom-up file, output row 0 comes from the last stored row, ah - 1.
    const unsigned char *src = &d[offset + stride * size_t(topDown ? y : ah - 1 - y)];
    for (int x = 0; x < w; ++x) {
      const unsigned char *p = src + x * (bpp / 8);
      out->pixels[size_t(y) * w + x] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
  }
  return true;
}

void PutPixel(Picture &p, int x, int y, uint32_t c) {
  // Clips to the picture, so the drawing functions may pass coordinates outside it.
  if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.pixels[size_t(y) * p.width + x] = c;
}

// The right and bottom edges are exclusive; an empty or reversed box draws nothing.
void FillBox(Picture &p, int l, int t, int r, int b, uint32_t c) {
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) PutPixel(p, x, y, c);
}

Picture Blank(int cx, int cy, uint32_t c) {
  Picture p;
  // At least 1 x 1, so sizes taken from the result can be used as divisors.
  p.width = std::max(1, cx);
  p.height = std::max(1, cy);
  p.pixels.assign(size_t(p.width) * p.height, c);
  return p;
}

}  // namespace

// Goes by the extension alone and opens no file; LoadPicture chooses its decoder by the file's
// first bytes instead.
FileKind KindOfFile(const std::u16string &name) {
  std::u16string ext = Extension(name);
  if (ext == u"jpg" || ext == u"jpeg" || ext == u"png" || ext == u"bmp") return FileKind::Picture;
  if (ext == u"gif") return FileKind::Gif;
  if (ext == u"3gp" || ext == u"3g2" || ext == u"mp4" || ext == u"m4v" || ext == u"wmv" || ext == u"asf" ||
      ext == u"avi")
    return FileKind::Video;
  return FileKind::None;
}

Picture LoadPicture(const std::u16string &path, int fitWidth, int fitHeight) {
  Picture p;
  std::vector<unsigned char> data;
  if (!ReadDeviceFile(path, &data)) return p;
  bool ok = false;
  // The signature decides, so a PNG named .jpg still decodes. Only the JPEG decoder uses the fit
  // size.
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8) ok = DecodeJpeg(data, fitWidth, fitHeight, &p);
  else if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) == 0) ok = DecodePng(data, &p);
  else if (data.size() >= 6 && std::memcmp(data.data(), "GIF8", 4) == 0) ok = DecodeGif(data, &p);
  else if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') ok = DecodeBmp(data, &p);
  // A decoder may have set the size and some pixels before it failed; clearing them lets callers
  // rely on empty() to detect failure.
  if (!ok) p = Picture();
  return p;
}

Picture FitPicture(const Picture &src, int cx, int cy, uint32_t background) {
  Picture out = Blank(cx, cy, background);
  if (src.empty()) return out;
  // The smaller ratio keeps the whole picture visible, and small pictures are enlarged too. 320 x
  // 240 in 100 x 100 has scale 0.3125 and becomes 100 x 75, placed at x 0, y 12.
  double scale = std::min(double(out.width) / src.width, double(out.height) / src.height);
  int w = std::max(1, int(std::lround(src.width * scale)));
  int h = std::max(1, int(std::lround(src.height * scale)));
  int ox = (out.width - w) / 2, oy = (out.height - h) / 2;
  for (int y = 0; y < h; ++y) {
    // Each output pixel averages the block of source pixels it covers: from 320 to 100, pixel 0
    // takes 0 to 2 and pixel 1 takes 3 to 5. When enlarging, a block could be empty, so it is
    // widened to one pixel, which also keeps n above zero.
    int sy0 = int(int64_t(y) * src.height / h), sy1 = std::max(sy0 + 1, int(int64_t(y + 1) * src.height / h));
    for (int x = 0; x < w; ++x) {
      int sx0 = int(int64_t(x) * src.width / w), sx1 = std::max(sx0 + 1, int(int64_t(x + 1) * src.width / w));
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int sy = sy0; sy < sy1; ++sy) {
        const uint32_t *row = src.pixels.data() + size_t(sy) * src.width;
        for (int sx = sx0; sx < sx1; ++sx) {
          uint32_t c = row[sx];
          r += (c >> 16) & 0xFF;
          g += (c >> 8) & 0xFF;
          b += c & 0xFF;
          ++n;
        }
      }
      out.pixels[size_t(oy + y) * out.width + ox + x] = uint32_t((r / n) << 16 | (g / n) << 8 | (b / n));
    }
  }
  return out;
}

// The caller owns the bitmap and frees it with DeleteObject, as FreeTiles does for the tiles. Null
// means an empty picture or a failed creation.
HBITMAP MakeBitmap(const Picture &picture) {
  if (picture.empty()) return nullptr;
  BITMAPINFO bmi;
  std::memset(&bmi, 0, sizeof(bmi));
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = picture.width;
  // A negative height makes the rows run from the top down, as they do in Picture.
  bmi.bmiHeader.biHeight = -picture.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!h || !bits) {
    if (h) DeleteObject(h);
    return nullptr;
  }
  // Rows of 32-bit pixels need no padding, so the whole picture copies as one block.
  std::memcpy(bits, picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t));
  return h;
}

Picture DrawCameraImage(int cx, int cy) {
  Picture p = Blank(cx, cy, 0xE8EEF4);
  int w = p.width, h = p.height;
  // All parts scale with the size: at 96 x 96 the body spans x 12 to 84 and y 32 to 80, and the
  // lens has radius 18 around (48, 56).
  int l = w / 8, r = w - w / 8, t = h / 3, b = h - h / 6;
  FillBox(p, l, t, r, b, 0x303840);                              // body
  FillBox(p, w / 2 - w / 8, t - h / 10, w / 2 + w / 8, t, 0x303840);  // prism
  FillBox(p, r - w / 6, t + h / 20, r - w / 12, t + h / 10, 0xF0C020);  // flash
  int cxl = w / 2, cyl = (t + b) / 2, rad = std::min(r - l, b - t) * 3 / 8;
  for (int y = cyl - rad; y <= cyl + rad; ++y)
    for (int x = cxl - rad; x <= cxl + rad; ++x) {
      // Squared distances avoid a square root. The inner two thirds of the radius are the glass,
      // the rest its ring.
      int dx = x - cxl, dy = y - cyl, d2 = dx * dx + dy * dy;
      if (d2 <= rad * rad) PutPixel(p, x, y, d2 <= (rad * 2 / 3) * (rad * 2 / 3) ? 0x3060A0 : 0xC0C8D0);
    }
  return p;
}

Picture DrawVideoImage(int cx, int cy) {
  Picture p = Blank(cx, cy, 0x202020);
  int w = p.width, h = p.height;
  // The minimum of 2 keeps the loop's step above zero. A width of 96 gives holes of 8 pixels at x
  // 4, 20, 36, 52, 68 and 84.
  int hole = std::max(2, w / 12);
  for (int x = hole / 2; x + hole <= w; x += hole * 2) {  // film holes
    FillBox(p, x, hole / 2, x + hole, hole / 2 + hole, 0xD0D0D0);
    FillBox(p, x, h - hole / 2 - hole, x + hole, h - hole / 2, 0xD0D0D0);
  }
  int t = h / 3, b = h - h / 3, l = w / 2 - (b - t) / 3;  // play triangle
  for (int y = t; y < b; ++y) {
    int half = (b - t) / 2, dy = y - (t + half);
    // The row's length grows towards the middle: with height 96, half is 16, so row 32 gets 0
    // pixels and row 48 gets 21.
    int len = (half - (dy < 0 ? -dy : dy)) * 4 / 3;
    FillBox(p, l, y, l + len, y + 1, 0xF0F0F0);
  }
  return p;
}

Picture DrawBrokenImage(int cx, int cy) {
  Picture p = Blank(cx, cy, 0xF4F4F4);
  int w = p.width, h = p.height;
  // Draws both diagonals, one point of each per step along the shorter side, which Blank keeps at
  // 1 or more. In 5 x 5, step 1 sets (1, 1) and (3, 1).
  for (int i = 0; i < std::min(w, h); ++i) {
    PutPixel(p, i * w / std::min(w, h), i * h / std::min(w, h), 0xC03030);
    PutPixel(p, w - 1 - i * w / std::min(w, h), i * h / std::min(w, h), 0xC03030);
  }
  return p;
}

}  // namespace pimg
