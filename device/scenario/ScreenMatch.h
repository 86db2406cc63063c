// ScreenMatch.h - the screen held against a saved picture: the comparison
// behind the scenario step "match-screen", its tolerance and its difference
// picture.  Plain C++ (no platform or picture library), so the Windows build
// of the player has it too; reading and writing PNG files is the device
// seam's (PngFile.h on the emulated device).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scenario {

// Pixels 0x00RRGGBB, row by row, top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// What may differ: up to `pixels` pixels, and a pixel differs only when one of
// its channels moved by more than `channel` (0 to 255).  Exact by default.
struct Tolerance {
  long pixels = 0;
  int channel = 0;
};

// The step's TOLERANCE: "N" (pixels), "channel:N", or both ("N,channel:M").
// False with *error for anything else.
bool ParseTolerance(const std::string &text, Tolerance *out, std::string *error);

struct Difference {
  bool sameSize = true;
  long count = 0;                              // pixels that differ
  int left = 0, top = 0, right = 0, bottom = 0;  // their bounding box (right, bottom exclusive)
  // The saved picture faded to light grey with the differing pixels in red
  // (empty when the sizes differ).
  Picture picture;
};

Difference Compare(const Picture &screen, const Picture &saved, int channel);

// The display's name for "%display%" in a picture's name: qvga, vga, wvga, with
// "-landscape" for the landscape form; another size as WxH.
std::string DisplayName(int width, int height);

}  // namespace scenario
