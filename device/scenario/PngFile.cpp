// PngFile.cpp - reading and writing PNG pictures with libpng's simplified API.
#include "PngFile.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace scenario {

namespace fs = std::filesystem;

// The header is read first, so the size can be checked before memory is set aside for the pixels;
// *out changes only once the whole picture has been decoded.
bool ReadPng(const std::string &path, Picture *out, std::string *error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    // MatchScreen searches its failure reason for the words "no such picture", so keep that
    // wording for a path where nothing exists.
    std::error_code ec;
    *error = fs::exists(path, ec) ? path + ": not a PNG picture (" + image.message + ")" : path + ": no such picture";
    png_image_free(&image);
    return false;
  }
  // The limit also bounds the buffer below: 8192 x 8192 x 3 is 201326592 bytes.
  if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
    *error = path + ": a picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
             " pixels is no screen";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    *error = path + ": the picture cannot be read (" + image.message + ")";
    png_image_free(&image);
    return false;
  }
  out->width = int(image.width);
  out->height = int(image.height);
  out->pixels.resize(size_t(out->width) * size_t(out->height));
  // Row stride 0 left the rows packed, so pixel i starts at byte 3 * i; the bytes 255, 128, 0
  // become 0xFF8000.
  for (size_t i = 0; i < out->pixels.size(); ++i)
    out->pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | uint32_t(rgb[3 * i + 2]);
  return true;
}

// picture.pixels must hold width * height entries, since libpng takes the size from those two
// fields and not from the buffer.
bool WritePng(const std::string &path, const Picture &picture, std::string *error) {
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    *error = path + ": a symbolic link; the picture is not written through it";
    return false;
  }
  std::vector<png_byte> rgb(picture.pixels.size() * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    rgb[3 * i] = png_byte(picture.pixels[i] >> 16);
    rgb[3 * i + 1] = png_byte(picture.pixels[i] >> 8);
    rgb[3 * i + 2] = png_byte(picture.pixels[i]);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_RGB;
  // The process id keeps two players from sharing a temporary file, and staying in the same folder
  // lets the rename replace the old picture in one step.
  const std::string fresh = path + ".new-" + std::to_string(getpid());
  if (!png_image_write_to_file(&image, fresh.c_str(), 0, rgb.data(), 0, nullptr)) {
    *error = path + ": the picture cannot be written (" + image.message + ")";
    fs::remove(fresh, ec);
    return false;
  }
  fs::rename(fresh, path, ec);
  if (ec) {
    *error = path + ": the picture cannot be written (" + ec.message() + ")";
    // Comes after the message is built, because remove overwrites ec.
    fs::remove(fresh, ec);
    return false;
  }
  return true;
}

}  // namespace scenario
