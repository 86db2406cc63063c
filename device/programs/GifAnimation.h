// GifAnimation.h - the frames of a GIF as the player shows them: every frame
// composed onto the logical screen, with its delay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace programs {

struct GifAnimation {
  int width = 0;
  int height = 0;
  // One 0x00RRGGBB pixel per position, rows top-down, width * height each.
  std::vector<std::vector<uint32_t>> frames;
  std::vector<int> delaysMs;  // how long each frame stays
  int loopCount = 0;          // 0: for ever
};

// Largest logical screen and largest total of frame pixels accepted.
constexpr int kGifMaxSide = 4096;
constexpr size_t kGifMaxPixels = 64u * 1024u * 1024u;

// Decodes a GIF file's bytes (giflib) and composes its frames: the disposal
// methods (none, background, previous), transparency, local and global colour
// tables, and images that lie partly outside the logical screen (clipped).
// A delay below 20 ms is taken as 100 ms, as browsers do.  False with a
// reason for anything that is not a GIF, is damaged or too large.
bool DecodeGif(const std::vector<uint8_t> &bytes, GifAnimation *out, std::string *error);

}  // namespace programs
