// thumbbench: the device's video-thumbnail object against libffmpegthumbnailer,
// per thumbnail, for each sample video of the device image at 96x72 and
// 192x144, in one process and one sitting, the two alternating request by
// request.
//
//   ours  the object inside the emulated device, created and released per
//         request as the gallery module does (CoInitializeEx, CoCreateInstance,
//         GetThumbnail, reading the bitmap's size, DeleteObject, Release,
//         CoUninitialize), the file read by its device path through the
//         device's file API
//   peer  libffmpegthumbnailer's C API (one thumbnailer made once, which
//         favours the peer), the same file from the host file system, RGB
//         into memory, aspect kept, 10 % seek as its default
//
// Each run takes --pairs alternating pairs per file and size and keeps the
// mean time per thumbnail of each side; the table shows the median over
// --runs runs with the spread (lowest to highest run), the ratio of the
// medians ours / peer, and each side's picture: its size without bars and its
// mean brightness (a black frame shows as a value near 0).  Before each of
// our timed requests the object's cache ("\Windows\VideoThumb") is removed,
// so each makes its thumbnail; the column "from its cache" times the same
// request again with the cache kept.  Goal: ours at most 0.5 x the peer.
//
//   thumbbench [--runs N] [--pairs N] [--samples DIR] [--clips DIR [--clip-pairs N]] [--only-clips]
//
// --clips adds the clips of bench/make-clips.sh (HD H.264 with long keyframe
// intervals, MPEG-4 Part 2 3GP, Motion-JPEG) at --clip-pairs pairs (5) each;
// --library benches another build of the object (VideoThumb's host file).
extern "C" {
#include <libavutil/log.h>
}
#include <libffmpegthumbnailer/videothumbnailerc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ThumbDevice.h"

#include <objbase.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kGoal = 0.5;

namespace {

struct Stat {
  double median, low, high;
};
Stat Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return Stat{median, v.front(), v.back()};
}

double Brightness(const std::vector<uint32_t> &px) {
  double sum = 0;
  for (uint32_t p : px) sum += 0.299 * (p >> 16 & 0xFF) + 0.587 * (p >> 8 & 0xFF) + 0.114 * (p & 0xFF);
  return px.empty() ? 0 : sum / px.size();
}

// One request as the module makes it; answers false on failure.
bool Ours(const std::u16string &path, int w, int h) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
  IVideoThumbnail *o = nullptr;
  bool ok = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_VideoThumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoThumbnail,
                                 reinterpret_cast<void **>(&o)))) {
    HBITMAP hbm = nullptr;
    int bw = w, bh = h;
    if (SUCCEEDED(o->GetThumbnail(path.c_str(), &hbm, &bw, &bh))) {
      BITMAP bm = {};
      ok = GetObjectW(hbm, sizeof bm, &bm) != 0 && bm.bmWidth == bw && bm.bmHeight == bh;
      DeleteObject(hbm);
    }
    o->Release();
  }
  CoUninitialize();
  return ok;
}

bool Peer(video_thumbnailer *t, image_data *img, const std::string &file) {
  return video_thumbnailer_generate_thumbnail_to_buffer(t, file.c_str(), img) == 0 && img->image_data_size > 0;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 5, pairs = 20, clipPairs = 5;
  bool onlyClips = false;
  fs::path samples = THUMBBENCH_SAMPLES_DIR, clips, library = THUMBBENCH_VTHUMB_LIB;
  static const char kUsage[] =
      "usage: thumbbench [--runs N] [--pairs N] [--samples DIR] [--clips DIR [--clip-pairs N]] [--only-clips]\n"
      "                  [--library VIDEOTHUMB.so]\n";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--pairs" && i + 1 < argc) pairs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--clip-pairs" && i + 1 < argc) clipPairs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--samples" && i + 1 < argc) samples = argv[++i];
    else if (a == "--clips" && i + 1 < argc) clips = argv[++i];
    else if (a == "--only-clips") onlyClips = true;
    else if (a == "--library" && i + 1 < argc) library = argv[++i];
    else {
      std::fprintf(stderr, "thumbbench: unknown or incomplete option '%s'\n", a.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  av_log_set_level(AV_LOG_QUIET);
  struct Item {
    fs::path host;
    int pairs;
  };
  std::vector<Item> items;
  if (!onlyClips)
    for (const char *n : {"Clip01.avi", "Clip02.avi", "Harbour.3gp", "Party.3g2", "Fadein.mp4", "Trailer.m4v",
                          "Portrait.mp4", "Meeting.wmv"})
      items.push_back({samples / n, pairs});
  if (!clips.empty())
    for (const char *n : {"vga30.mp4", "hd720-60.mp4", "hd1080-20.mp4", "cif60.3gp", "mjpeg20.avi", "fade720.mp4",
                          "portrait1080.mp4", "anamorphic.mp4"})
      items.push_back({clips / n, clipPairs});
  const int sizes[][2] = {{96, 72}, {192, 144}};

  vthumb_host::ThumbDevice device(library);
  if (!device.ok()) {
    std::fprintf(stderr, "thumbbench: %s\n", device.error().c_str());
    return 1;
  }
  // COM stays initialised on this thread, as the gallery keeps it for its
  // life: the module's own CoInitializeEx then answers S_FALSE and the object's
  // library stays loaded between requests; each request still creates and
  // releases the object.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;

  video_thumbnailer *peer = video_thumbnailer_create();
  image_data *img = video_thumbnailer_create_image_data();
  peer->thumbnail_image_type = Rgb;
  peer->maintain_aspect_ratio = 1;

  std::printf("%d runs of %d (sample videos) or %d (clips) alternating pairs per file and size; times in ms per "
              "thumbnail, median [lowest-highest run]\n\n",
              runs, pairs, clipPairs);
  std::printf("| file | box | ours | libffmpegthumbnailer | ours / peer | ours, from its cache | picture: size, "
              "brightness ours / peer |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  const fs::path cacheFolder = device.root() / "Windows" / "VideoThumb";
  std::error_code ec;
  bool allMet = true;
  double worst = 0;
  for (const Item &item : items) {
    const fs::path host = item.host;
    const std::string nameString = host.filename().string();
    const char *name = nameString.c_str();
    const int pairs = item.pairs;
    std::u16string path = device.AddFile(host, name);
    if (path.empty()) {
      std::fprintf(stderr, "thumbbench: %s: cannot read it\n", host.c_str());
      return 1;
    }
    for (const auto &size : sizes) {
      video_thumbnailer_set_size(peer, size[0], size[1]);
      // Warm up both, and look at the pictures each side chooses.
      // (ours without the letterbox bars, which are no part of the picture)
      vthumb_host::Thumb mine = vthumb_host::RequestThumbnail(
          path, size[0], size[1], [](IVideoThumbnail *o) { o->SetFitMode(VTHUMB_FIT_SHRINK); });
      if (FAILED(mine.hr) || !Ours(path, size[0], size[1]) || !Peer(peer, img, host.string())) {
        std::fprintf(stderr, "thumbbench: %s: no thumbnail (ours 0x%08X)\n", name, unsigned(mine.hr));
        return 1;
      }
      std::vector<uint32_t> theirs(size_t(img->image_data_width) * img->image_data_height);
      for (size_t i = 0; i < theirs.size(); ++i) {
        const uint8_t *p = img->image_data_ptr + i * 3;
        theirs[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }

      std::vector<double> oursRuns, peerRuns, cachedRuns;
      for (int r = 0; r < runs; ++r) {
        double oursTotal = 0, peerTotal = 0, cachedTotal = 0;
        for (int i = 0; i < pairs; ++i) {
          // Alternate which side goes first within the pair too.
          for (int side = 0; side < 2; ++side) {
            bool first = ((i + side) % 2) == 0;
            if (first) fs::remove_all(cacheFolder, ec);  // each request makes its thumbnail
            auto t0 = Clock::now();
            bool ok = first ? Ours(path, size[0], size[1]) : Peer(peer, img, host.string());
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (!ok) {
              std::fprintf(stderr, "thumbbench: %s: a request failed\n", name);
              return 1;
            }
            (first ? oursTotal : peerTotal) += ms;
          }
        }
        // The same request again, served from the object's cache (a build
        // without one makes the thumbnail again).
        for (int i = 0; i < pairs; ++i) {
          auto t0 = Clock::now();
          if (!Ours(path, size[0], size[1])) return 1;
          cachedTotal += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        oursRuns.push_back(oursTotal / pairs);
        peerRuns.push_back(peerTotal / pairs);
        cachedRuns.push_back(cachedTotal / pairs);
      }
      Stat o = Summarise(oursRuns), p = Summarise(peerRuns), c = Summarise(cachedRuns);
      double ratio = o.median / p.median;
      worst = std::max(worst, ratio);
      if (ratio > kGoal) allMet = false;
      std::printf("| %s | %dx%d | %.3f [%.3f-%.3f] | %.3f [%.3f-%.3f] | %.2f | %.3f [%.3f-%.3f] | %dx%d, %.0f / %dx%d, %.0f |\n",
                  name, size[0], size[1], o.median, o.low, o.high, p.median, p.low, p.high, ratio, c.median, c.low,
                  c.high, mine.width, mine.height, Brightness(mine.pixels), img->image_data_width,
                  img->image_data_height, Brightness(theirs));
      std::fflush(stdout);
    }
  }
  std::printf("\ngoal ours <= %.1f x libffmpegthumbnailer on every file: %s (worst ratio %.2f)\n", kGoal,
              allMet ? "met" : "NOT met", worst);
  video_thumbnailer_destroy_image_data(img);
  video_thumbnailer_destroy(peer);
  CoUninitialize();
  return 0;
}
