// ScreenMatch.cpp - comparing the screen with a saved picture.
#include "ScreenMatch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace scenario {

namespace {

// Only plain digits pass, so signs, spaces and an empty string are refused. The nine-digit cap
// keeps strtol within a 32-bit long, and *out is written only on success.
bool Number(const std::string &s, long lo, long hi, long *out) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9) return false;
  long v = std::strtol(s.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

// Takes the comma-separated parts in either order, each kind at most once. An empty part, as in
// "5,", fails in Number.
bool ParseTolerance(const std::string &text, Tolerance *out, std::string *error) {
  *out = Tolerance();
  bool havePixels = false, haveChannel = false;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long v = 0;
    // A second "channel:" part falls through to the pixel branch, where its letters make Number
    // refuse it.
    if (part.rfind("channel:", 0) == 0 && !haveChannel && Number(part.substr(8), 0, 255, &v)) {
      out->channel = int(v);
      haveChannel = true;
    } else if (!havePixels && Number(part, 0, 100000000, &v)) {
      out->pixels = v;
      havePixels = true;
    } else {
      *error = "match-screen wants a tolerance of N pixels, channel:N (0 to 255) or both (N,channel:M)";
      return false;
    }
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

Difference Compare(const Picture &screen, const Picture &saved, int channel) {
  Difference d;
  // A size mismatch returns with count still 0, so a caller must check the sizes before reading 0
  // as a match.
  if (screen.width != saved.width || screen.height != saved.height ||
      screen.pixels.size() != saved.pixels.size()) {
    d.sameSize = false;
    return d;
  }
  d.picture.width = saved.width;
  d.picture.height = saved.height;
  d.picture.pixels.resize(saved.pixels.size());
  // Left and top start past the last pixel so that the first difference replaces them.
  d.left = saved.width;
  d.top = saved.height;
  for (int y = 0; y < saved.height; ++y) {
    for (int x = 0; x < saved.width; ++x) {
      size_t i = size_t(y) * size_t(saved.width) + size_t(x);
      uint32_t a = screen.pixels[i], b = saved.pixels[i];
      int moved = 0;
      // The largest single channel change decides, not the sum; the top byte is ignored.
      for (int shift = 0; shift <= 16; shift += 8)
        moved = std::max(moved, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
      if (moved > channel) {
        ++d.count;
        d.left = std::min(d.left, x);
        d.top = std::min(d.top, y);
        d.right = std::max(d.right, x + 1);
        d.bottom = std::max(d.bottom, y + 1);
        d.picture.pixels[i] = 0xFF0000;
      } else {
        // Faded: a quarter of the picture's brightness over light grey.
        uint32_t out = 0;
        // Each channel lands between 176 and 239 (176 + 255 / 4), so it cannot carry into its
        // neighbour or look like the red marker.
        for (int shift = 0; shift <= 16; shift += 8) out |= uint32_t(176 + ((b >> shift) & 0xFF) / 4) << shift;
        d.picture.pixels[i] = out;
      }
    }
  }
  if (d.count == 0) d.left = d.top = 0;
  return d;
}

std::string DisplayName(int width, int height) {
  // Sorting the sides lets one test serve both orientations: 640x480 gives "vga-landscape".
  const int w = std::min(width, height), h = std::max(width, height);
  std::string name = w == 240 && h == 320 ? "qvga" : w == 480 && h == 640 ? "vga" : w == 480 && h == 800 ? "wvga" : "";
  if (name.empty()) return std::to_string(width) + "x" + std::to_string(height);
  return width > height ? name + "-landscape" : name;
}

}  // namespace scenario
