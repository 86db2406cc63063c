// FrameGrabber.h - the decoding half of the video-thumbnail object: opens a
// device file with FFmpeg's libraries (read through the device's own file
// API), picks a frame and renders it upright, scaled into a box.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <windows.h>

namespace vthumb {

using Clock = std::chrono::steady_clock;

struct GrabOptions {
  long permille = -1;  // VTHUMB_POS_AUTO, or 0..1000
  DWORD fit = 0;       // VTHUMB_FIT_*
  Clock::time_point deadline;  // the request fails with ERROR_TIMEOUT after it
};

// 0x00RRGGBB pixels, top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct VideoInfo {
  int width = 0;   // as shown
  int height = 0;
  DWORD durationMs = 0;
};

// The box must be 1..VTHUMB_MAX_SIDE on each side (the object checks).
HRESULT GrabThumbnail(const WCHAR *path, int boxWidth, int boxHeight, const GrabOptions &options, Picture *out);
HRESULT ReadVideoInfo(const WCHAR *path, Clock::time_point deadline, VideoInfo *out);

}  // namespace vthumb
