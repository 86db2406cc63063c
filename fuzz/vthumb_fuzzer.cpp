// vthumb_fuzzer: arbitrary bytes as a video file of the device, through the
// video-thumbnail object (VideoThumb.dll) exactly as the gallery module asks
// for it: CoCreateInstance, GetThumbnail, Release.  Every answer must be a
// failure code with a null handle or a bitmap of the size handed back; the
// sanitizers and libFuzzer's limits catch the rest (crashes, leaks, hangs,
// memory).  The last byte of the input picks the box and the fit mode, so the
// scaling and rotation paths see odd sizes too.
extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>

#include "ThumbDevice.h"

#include <objbase.h>

namespace {
vthumb_host::ThumbDevice *g_device = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  av_log_set_level(AV_LOG_QUIET);
  g_device = new vthumb_host::ThumbDevice(FUZZ_VTHUMB_LIB);
  if (!g_device->ok()) {
    std::fprintf(stderr, "vthumb_fuzzer: %s\n", g_device->error().c_str());
    std::abort();
  }
  // COM stays initialised, so the object's library stays loaded between inputs.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int kBoxes[][2] = {{96, 72}, {192, 144}, {1, 1}, {7, 300}, {300, 7}, {54, 72}};
  const uint8_t pick = size ? data[size - 1] : 0;
  const int *box = kBoxes[pick % 6];
  const DWORD fit = (pick / 6) % 3;
  std::u16string path = g_device->AddBytes("input.mp4", data, size);
  if (path.empty()) std::abort();
  vthumb_host::Thumb t = vthumb_host::RequestThumbnail(path, box[0], box[1], [&](IVideoThumbnail *o) {
    if (FAILED(o->SetFitMode(fit))) std::abort();
  });
  if (FAILED(t.hr) && !t.handleNull) std::abort();  // a failure must leave no bitmap
  if (SUCCEEDED(t.hr)) {
    if (t.handleNull || t.width < 1 || t.height < 1 || t.width > box[0] || t.height > box[1]) std::abort();
    if (fit != VTHUMB_FIT_SHRINK && (t.width != box[0] || t.height != box[1])) std::abort();
  }
  return 0;
}
