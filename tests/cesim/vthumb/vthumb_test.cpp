// The device's video-thumbnail object (VideoThumb.dll): thumbnails of the
// bundled sample videos compared by their pixels, the frame it chooses, the
// stream's rotation and sample aspect ratio, every failure with its code and a
// null handle, and creation through the registry as the gallery module does.
#include <gtest/gtest.h>

#include <cesim/host.h>

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "ThumbDevice.h"

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/stat.h>

#include <objbase.h>

namespace fs = std::filesystem;

namespace {

using vthumb_host::RequestThumbnail;
using vthumb_host::Thumb;
using vthumb_host::ThumbDevice;

// FFmpeg's remarks on the damaged files of these tests are not wanted.
const bool kQuiet = (av_log_set_level(AV_LOG_QUIET), true);
const fs::path kSamples = SAMPLES_DIR;
const fs::path kData = DATA_DIR;

struct Rgb {
  int r, g, b;
};
Rgb Split(uint32_t p) { return Rgb{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)}; }
bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
bool Black(Rgb c) { return c.r + c.g + c.b < 24; }

// The most frequent colour (in buckets of 32 levels per channel) among the
// pixels that are not black, and that bucket's mean colour.
Rgb Dominant(const Thumb &t) {
  std::map<int, std::pair<int, Rgb>> buckets;
  for (uint32_t p : t.pixels) {
    Rgb c = Split(p);
    if (Black(c)) continue;
    auto &b = buckets[(c.r >> 5) << 6 | (c.g >> 5) << 3 | (c.b >> 5)];
    ++b.first;
    b.second.r += c.r;
    b.second.g += c.g;
    b.second.b += c.b;
  }
  std::pair<int, Rgb> best{0, {0, 0, 0}};
  for (auto &kv : buckets)
    if (kv.second.first > best.first) best = kv.second;
  if (best.first == 0) return Rgb{0, 0, 0};
  return Rgb{best.second.r / best.first, best.second.g / best.first, best.second.b / best.first};
}

// The mean colour of the pixels that are not black (for a gradient).
Rgb Mean(const Thumb &t) {
  long r = 0, g = 0, b = 0, n = 0;
  for (uint32_t p : t.pixels) {
    Rgb c = Split(p);
    if (Black(c)) continue;
    r += c.r, g += c.g, b += c.b, ++n;
  }
  return n ? Rgb{int(r / n), int(g / n), int(b / n)} : Rgb{0, 0, 0};
}

Rgb At(const Thumb &t, int x, int y) { return Split(t.pixels[size_t(y) * t.width + x]); }

class VideoThumb : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dev.ok()) << dev.error(); }
  std::u16string Sample(const std::string &name) {
    std::u16string p = dev.AddFile(kSamples / name, name);
    EXPECT_FALSE(p.empty()) << name;
    return p;
  }
  ThumbDevice dev{VIDEOTHUMB_PATH};
};

// Each sample at both sizes the gallery uses: the box's size, the clip's own
// colour as the picture's dominant colour, and (for letterboxed pictures) black bars.
TEST_F(VideoThumb, EachSampleShowsItsPicture) {
  struct Case {
    const char *file;
    Rgb colour;
    bool fillsBox;  // shown in 4:3, so no bars at 96x72 and 192x144
  } cases[] = {
      {"Harbour.3gp", {0xC0, 0x20, 0x20}, true},  // 176x144 with 12:11 samples
      {"Party.3g2", {0x20, 0xA0, 0x40}, false},
      {"Fadein.mp4", {0x20, 0x40, 0xD0}, false},
      {"Trailer.m4v", {0xE0, 0x80, 0x20}, true},  // 144x144 with 4:3 samples
      {"Portrait.mp4", {0x80, 0x20, 0xA0}, false},
      {"Meeting.wmv", {0x20, 0xA0, 0xA0}, false},
      {"Clip01.avi", {0x28, 0x50, 0x78}, false},  // a gradient: its mean
  };
  for (const Case &c : cases) {
    std::u16string path = Sample(c.file);
    for (auto size : {std::pair<int, int>{96, 72}, std::pair<int, int>{192, 144}}) {
      SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(size.first));
      Thumb t = RequestThumbnail(path, size.first, size.second);
      ASSERT_EQ(S_OK, t.hr);
      ASSERT_EQ(size.first, t.width);
      ASSERT_EQ(size.second, t.height);
      Rgb d = c.file[0] == 'C' ? Mean(t) : Dominant(t);
      EXPECT_TRUE(Near(d, c.colour, 40)) << d.r << "," << d.g << "," << d.b;
      Rgb corner = At(t, 0, t.height / 2);
      if (c.fillsBox)
        EXPECT_FALSE(Black(corner));
      else
        EXPECT_TRUE(Black(corner));
    }
  }
}

TEST_F(VideoThumb, FadeInFromBlackGivesThePictureNotBlack) {
  std::u16string path = Sample("Fadein.mp4");
  Thumb t = RequestThumbnail(path, 96, 72);
  ASSERT_EQ(S_OK, t.hr);
  // The white square in the middle at full brightness, the blue around it.
  EXPECT_TRUE(Near(At(t, 48, 36), Rgb{255, 255, 255}, 24));
  EXPECT_TRUE(Near(At(t, 12, 10), Rgb{0x20, 0x40, 0xD0}, 24));
  // The first frame, asked for explicitly, is the black one that was avoided.
  Thumb first = RequestThumbnail(path, 96, 72, [](IVideoThumbnail *o) { EXPECT_EQ(S_OK, o->SetFramePosition(0)); });
  ASSERT_EQ(S_OK, first.hr);
  EXPECT_TRUE(Black(At(first, 48, 36)));
}

TEST_F(VideoThumb, RotatedClipComesOutUpright) {
  std::u16string path = Sample("Portrait.mp4");
  Thumb t = RequestThumbnail(path, 96, 72);
  ASSERT_EQ(S_OK, t.hr);
  // Shown 240x320: 54x72 in the middle of the box, the yellow band on top.
  EXPECT_TRUE(Black(At(t, 20, 36)));
  EXPECT_TRUE(Black(At(t, 75, 36)));
  EXPECT_TRUE(Near(At(t, 48, 5), Rgb{0xFF, 0xE0, 0x20}, 40));
  EXPECT_TRUE(Near(At(t, 30, 66), Rgb{0x80, 0x20, 0xA0}, 40));
  // The triangle points up: narrow near its top, wide near its base.
  auto whiteRun = [&](int y) {
    int n = 0;
    for (int x = 0; x < t.width; ++x) n += Near(At(t, x, y), Rgb{255, 255, 255}, 60);
    return n;
  };
  EXPECT_LT(whiteRun(28), whiteRun(46));
}

TEST_F(VideoThumb, SettingsOfTheObject) {
  std::u16string path = Sample("Portrait.mp4");
  // Shrink: the bitmap is the picture's own size, no bars.
  Thumb s = RequestThumbnail(path, 96, 72, [](IVideoThumbnail *o) { o->SetFitMode(VTHUMB_FIT_SHRINK); });
  ASSERT_EQ(S_OK, s.hr);
  EXPECT_EQ(54, s.width);
  EXPECT_EQ(72, s.height);
  EXPECT_FALSE(Black(At(s, 0, 36)));
  // Crop: the box filled, the top band cut away partly.
  Thumb c = RequestThumbnail(path, 96, 72, [](IVideoThumbnail *o) { o->SetFitMode(VTHUMB_FIT_CROP); });
  ASSERT_EQ(S_OK, c.hr);
  EXPECT_EQ(96, c.width);
  EXPECT_FALSE(Black(At(c, 0, 36)));
  EXPECT_TRUE(Near(At(c, 5, 68), Rgb{0x80, 0x20, 0xA0}, 40));

  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IVideoThumbnail *o = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoThumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoThumbnail,
                                   reinterpret_cast<void **>(&o)));
  EXPECT_EQ(E_INVALIDARG, o->SetFramePosition(1001));
  EXPECT_EQ(E_INVALIDARG, o->SetFramePosition(-2));
  EXPECT_EQ(E_INVALIDARG, o->SetFitMode(3));
  int w = 0, h = 0;
  DWORD ms = 0;
  EXPECT_EQ(S_OK, o->GetVideoInfo(path.c_str(), &w, &h, &ms));
  EXPECT_EQ(240, w);
  EXPECT_EQ(320, h);
  EXPECT_EQ(2000u, ms);
  std::u16string trailer = Sample("Trailer.m4v");
  EXPECT_EQ(S_OK, o->GetVideoInfo(trailer.c_str(), &w, &h, &ms));
  EXPECT_EQ(192, w);
  EXPECT_EQ(144, h);
  EXPECT_EQ(E_POINTER, o->GetVideoInfo(trailer.c_str(), &w, nullptr, &ms));
  EXPECT_EQ(VTHUMB_E_NOTVIDEO, o->GetVideoInfo(Sample("Damaged.mp4").c_str(), &w, &h, &ms));
  o->Release();
  CoUninitialize();
}

std::string ReadHost(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void PutBe32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
}
uint32_t GetBe32(const std::string &s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// The track header's display matrix (a b u / c d v / x y w; a..d in 16.16)
// set to a, b, c, d: every quarter turn, with and without a mirror, shows
// the four coloured quarters where a person turning the picture would see them.
TEST_F(VideoThumb, DisplayMatrixTurnsAndMirrors) {
  const std::string original = ReadHost(kData / "Quadrants.mp4");
  const Rgb R{0xE0, 0x20, 0x20}, G{0x20, 0xC0, 0x20}, B{0x20, 0x20, 0xE0}, W{0xFF, 0xFF, 0xFF};
  struct Case {
    const char *what;
    int a, b, c, d;
    Rgb topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {"as stored", 1, 0, 0, 1, R, G, B, W},
      {"a quarter turn clockwise", 0, 1, -1, 0, B, R, W, G},
      {"a half turn", -1, 0, 0, -1, W, B, G, R},
      {"a quarter turn counter-clockwise", 0, -1, 1, 0, G, W, R, B},
      {"mirrored left to right", -1, 0, 0, 1, G, R, W, B},
      {"mirrored top to bottom", 1, 0, 0, -1, B, W, R, G},
      {"turned clockwise and mirrored: transposed", 0, 1, 1, 0, R, B, G, W},
      {"turned counter-clockwise and mirrored", 0, -1, -1, 0, W, G, B, R},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = original;
    size_t tkhd = file.find("tkhd");
    ASSERT_NE(std::string::npos, tkhd);
    const size_t matrix = tkhd + 44;  // after version, flags, times, track, duration, layer, group, volume
    ASSERT_EQ(0x10000u, GetBe32(file, matrix));
    PutBe32(file, matrix, uint32_t(c.a * 0x10000));
    PutBe32(file, matrix + 4, uint32_t(c.b * 0x10000));
    PutBe32(file, matrix + 12, uint32_t(c.c * 0x10000));
    PutBe32(file, matrix + 16, uint32_t(c.d * 0x10000));
    std::u16string path = dev.AddBytes("turned.mp4", file.data(), file.size());
    Thumb t = RequestThumbnail(path, 96, 72, [](IVideoThumbnail *o) { o->SetFitMode(VTHUMB_FIT_SHRINK); });
    ASSERT_EQ(S_OK, t.hr);
    const bool quarter = c.a == 0;
    EXPECT_EQ(quarter ? 54 : 96, t.width);
    EXPECT_EQ(72, t.height);
    const int qx = t.width / 4, qy = t.height / 4;
    EXPECT_TRUE(Near(At(t, qx, qy), c.topLeft, 48));
    EXPECT_TRUE(Near(At(t, 3 * qx, qy), c.topRight, 48));
    EXPECT_TRUE(Near(At(t, qx, 3 * qy), c.bottomLeft, 48));
    EXPECT_TRUE(Near(At(t, 3 * qx, 3 * qy), c.bottomRight, 48));
  }
}

// The cache's entry files on the host, by name.
std::map<std::string, std::string> CacheEntries(const ThumbDevice &dev) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dev.root() / "Windows" / "VideoThumb", ec))
    entries[e.path().filename().string()] = ReadHost(e.path());
  return entries;
}

void WriteHost(const fs::path &p, const std::string &bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

uint32_t Crc32(const std::string &s, size_t n) {
  return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0, reinterpret_cast<const uint8_t *>(s.data()), n);
}

// A thumbnail made once is kept under "\Windows\VideoThumb" and served
// again; a file changed in any way, even with its size and time kept, is not
// served from it.
TEST_F(VideoThumb, CacheServesWhatItMadeAndNothingStale) {
  std::u16string path = Sample("Party.3g2");
  Thumb first = RequestThumbnail(path, 96, 72);
  ASSERT_EQ(S_OK, first.hr);
  auto entries = CacheEntries(dev);
  ASSERT_EQ(1u, entries.size());
  // The entry holds the picture: painted over (its checksum made right), it is what comes back.
  const fs::path entry = dev.root() / "Windows" / "VideoThumb" / entries.begin()->first;
  std::string bytes = entries.begin()->second;
  ASSERT_EQ("VTC1", bytes.substr(0, 4));
  const size_t pixels = bytes.size() - 4 - 96 * 72 * 4;
  for (size_t i = pixels; i < bytes.size() - 4; i += 4) bytes.replace(i, 4, std::string("\xFF\x00\xFF\x00", 4));
  PutBe32(bytes, bytes.size() - 4, 0);
  const uint32_t crc = Crc32(bytes, bytes.size() - 4);
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = char(crc >> (8 * i));
  WriteHost(entry, bytes);
  Thumb cached = RequestThumbnail(path, 96, 72);
  ASSERT_EQ(S_OK, cached.hr);
  EXPECT_TRUE(Near(At(cached, 48, 36), Rgb{0xFF, 0x00, 0xFF}, 0));
  // Another box is another thumbnail.
  Thumb other = RequestThumbnail(path, 64, 48);
  ASSERT_EQ(S_OK, other.hr);
  EXPECT_TRUE(Near(Dominant(other), Rgb{0x20, 0xA0, 0x40}, 40));
  EXPECT_EQ(2u, CacheEntries(dev).size());

  // A changed file of the same name: another video.
  ASSERT_TRUE(fs::copy_file(kSamples / "Harbour.3gp", dev.root() / "Media" / "Party.3g2",
                            fs::copy_options::overwrite_existing));
  Thumb changed = RequestThumbnail(path, 96, 72);
  ASSERT_EQ(S_OK, changed.hr);
  EXPECT_TRUE(Near(Dominant(changed), Rgb{0xC0, 0x20, 0x20}, 40));
  EXPECT_EQ(2u, CacheEntries(dev).size());  // in the place of the old one

  // Changed with its size and last write time kept: mirrored by its display matrix.
  std::string quadrants = ReadHost(kData / "Quadrants.mp4");
  const fs::path host = dev.root() / "Media" / "q.mp4";
  WriteHost(host, quadrants);
  std::u16string q = u"\\Media\\q.mp4";
  struct stat st {};
  ASSERT_EQ(0, stat(host.c_str(), &st));
  Thumb asStored = RequestThumbnail(q, 96, 72);
  ASSERT_EQ(S_OK, asStored.hr);
  EXPECT_TRUE(Near(At(asStored, 24, 18), Rgb{0xE0, 0x20, 0x20}, 48));
  PutBe32(quadrants, quadrants.find("tkhd") + 44, uint32_t(-0x10000));
  WriteHost(host, quadrants);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, host.c_str(), times, 0));
  Thumb mirrored = RequestThumbnail(q, 96, 72);
  ASSERT_EQ(S_OK, mirrored.hr);
  EXPECT_TRUE(Near(At(mirrored, 24, 18), Rgb{0x20, 0xC0, 0x20}, 48));
}

// A damaged entry or a file in the cache folder's place is rebuilt; the
// cache never holds more than its sets and ways, nor boxes above its bound.
TEST_F(VideoThumb, CacheIsRebuiltWhenDamagedAndStaysBounded) {
  std::u16string path = Sample("Party.3g2");
  ASSERT_EQ(S_OK, RequestThumbnail(path, 96, 72).hr);
  auto entries = CacheEntries(dev);
  ASSERT_EQ(1u, entries.size());
  const fs::path folder = dev.root() / "Windows" / "VideoThumb";
  const fs::path entry = folder / entries.begin()->first;
  const std::string good = entries.begin()->second;
  for (const std::string &damage : {good.substr(0, good.size() / 2), std::string("VTC1garbage"),
                                    std::string(good.size(), '\0')}) {
    WriteHost(entry, damage);
    Thumb t = RequestThumbnail(path, 96, 72);
    ASSERT_EQ(S_OK, t.hr);
    EXPECT_TRUE(Near(Dominant(t), Rgb{0x20, 0xA0, 0x40}, 40));
    EXPECT_EQ(good, ReadHost(entry));
  }
  fs::remove_all(folder);
  WriteHost(folder, "not a folder");
  ASSERT_EQ(S_OK, RequestThumbnail(path, 96, 72).hr);
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(good, ReadHost(entry));

  // 150 different boxes: no more than 64 sets of 2 entries, each within its bound.
  for (int w = 40; w < 190; ++w) ASSERT_EQ(S_OK, RequestThumbnail(path, w, 30).hr);
  ASSERT_EQ(S_OK, RequestThumbnail(path, 400, 300).hr);  // above the cache's bound: not kept
  entries = CacheEntries(dev);
  EXPECT_LE(entries.size(), 128u);
  EXPECT_GT(entries.size(), 64u);
  for (const auto &e : entries) EXPECT_LE(e.second.size(), 56u + 2 * 260 + 4 * 40000 + 4) << e.first;
}

long PeakMegabytes() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

// A video whose automatic start (the keyframe after a tenth of it) is a dark
// keyframe next to its end: the decoder gives that frame only once reading
// has ended, and the jump to the next keyframe made then finds next to
// nothing left to read.  The picture is the best frame there was, made at
// once, not a request that waits for its time limit.
TEST_F(VideoThumb, ADarkKeyframeNextToTheEndGivesItsPictureAtOnce) {
  std::u16string path = dev.AddFile(kData / "DarkEnd.ts", "DarkEnd.ts");
  Thumb t = RequestThumbnail(path, 96, 72);
  ASSERT_EQ(S_OK, t.hr) << vthumb_host::DescribeResult(t.hr);
  EXPECT_FALSE(t.handleNull);
  EXPECT_TRUE(Black(At(t, 48, 36)));
}

// Files whose tables or streams would make the demuxer take more than the
// object gives: each refused with its code, before the memory is taken.
TEST_F(VideoThumb, OversizedTablesAndManyStreamsAreRefused) {
  const std::string fadein = ReadHost(kSamples / "Fadein.mp4");
  // A sample-size table of 4-bit fields that claims 530 million entries, in
  // a file as long as such a table (sparse: its bytes are zeros).
  std::string claim = fadein;
  size_t stsz = claim.find("stsz");
  ASSERT_NE(std::string::npos, stsz);
  claim.replace(stsz, 4, "stz2");
  PutBe32(claim, stsz + 8, 4);            // reserved, then a field size of 4 bits
  PutBe32(claim, stsz + 12, 530000000u);  // entries
  std::u16string compact = dev.AddBytes("compact.mp4", claim.data(), claim.size());
  std::u16string sparse = dev.AddBytes("sparse.mp4", claim.data(), claim.size());
  fs::resize_file(dev.root() / "Media" / "sparse.mp4", 265u << 20);

  // 65 tracks: the movie box with its track repeated.
  std::string many = fadein;
  size_t moov = many.find("moov") - 4, trak = many.find("trak") - 4;
  ASSERT_LT(moov, trak);
  const std::string track = many.substr(trak, GetBe32(many, trak));
  const size_t moovEnd = moov + GetBe32(many, moov);
  std::string copies;
  for (int i = 0; i < VTHUMB_MAX_STREAMS; ++i) copies += track;
  many.insert(moovEnd, copies);
  PutBe32(many, moov, uint32_t(moovEnd - moov + copies.size()));
  std::u16string streams = dev.AddBytes("streams.mp4", many.data(), many.size());

  // A video stream of a kind no decoder knows: the AVI's FourCC changed and
  // its frames' data made unlike any codec's, so that no probe finds one.
  std::string unknown = ReadHost(kSamples / "Clip02.avi");
  size_t strh = unknown.find("vids"), strf = unknown.find("strf");
  ASSERT_TRUE(strh != std::string::npos && strf != std::string::npos);
  unknown.replace(strh + 4, 4, "QQQQ");  // the handler
  unknown.replace(strf + 24, 4, "QQQQ");  // biCompression
  for (size_t at = unknown.find("00dc"); at != std::string::npos; at = unknown.find("00dc", at + 4)) {
    const size_t size = uint8_t(unknown[at + 4]) | uint8_t(unknown[at + 5]) << 8 | uint8_t(unknown[at + 6]) << 16;
    for (size_t i = at + 8; i < std::min(unknown.size(), at + 8 + size); ++i) unknown[i] = char(0x55);
  }
  std::u16string fourcc = dev.AddBytes("fourcc.avi", unknown.data(), unknown.size());

  struct Case {
    const char *what;
    std::u16string path;
    HRESULT expected;
  } cases[] = {
      {"a table that claims more than the file holds", compact, VTHUMB_E_UNDECODABLE},
      {"a table that claims 530 million entries of a sparse file", sparse, VTHUMB_E_UNDECODABLE},
      {"more streams than the object looks at", streams, VTHUMB_E_TOOMANYSTREAMS},
      {"a codec no decoder knows", fourcc, VTHUMB_E_UNDECODABLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Thumb t = RequestThumbnail(c.path, 96, 72);
    EXPECT_EQ(c.expected, t.hr) << vthumb_host::DescribeResult(t.hr);
    EXPECT_TRUE(t.handleNull);
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IVideoThumbnail *o = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoThumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoThumbnail,
                                     reinterpret_cast<void **>(&o)));
    int w = 0, h = 0;
    DWORD ms = 0;
    EXPECT_EQ(c.expected, o->GetVideoInfo(c.path.c_str(), &w, &h, &ms));
    o->Release();
    CoUninitialize();
  }
  // None of it took the memory its tables claim (gigabytes).
  EXPECT_LT(PeakMegabytes(), 512);
}

// Every failure: its code, a null handle and the two integers as they were.
TEST_F(VideoThumb, FailuresGiveTheirCodeAndNoBitmap) {
  // A real container whose picture data is destroyed: the video's bytes in
  // its "mdat" box overwritten.
  std::string broken = ReadHost(kSamples / "Fadein.mp4");
  size_t mdat = broken.find("mdat");
  ASSERT_TRUE(mdat != std::string::npos && mdat >= 4);
  size_t boxSize = size_t(uint8_t(broken[mdat - 4])) << 24 | size_t(uint8_t(broken[mdat - 3])) << 16 |
                   size_t(uint8_t(broken[mdat - 2])) << 8 | size_t(uint8_t(broken[mdat - 1]));
  ASSERT_LE(mdat - 4 + boxSize, broken.size());
  for (size_t i = mdat + 4; i < mdat - 4 + boxSize; ++i) broken[i] = char(0xFF);
  std::u16string undecodable = dev.AddBytes("broken.mp4", broken.data(), broken.size());
  // A picture size beyond what the object decodes, as the AVI stream's
  // BITMAPINFOHEADER states it (biWidth and biHeight 12 bytes after "strf").
  std::string huge = ReadHost(kSamples / "Clip02.avi");
  size_t strf = huge.find("strf");
  ASSERT_NE(std::string::npos, strf);
  for (size_t at : {strf + 12, strf + 16}) {
    const int side = 30000;
    std::memcpy(&huge[at], &side, 4);  // little-endian, as the file
  }
  std::u16string tooLarge = dev.AddBytes("huge.avi", huge.data(), huge.size());
  std::u16string empty = dev.AddBytes("empty.3gp", "", 0);
  std::u16string voice = dev.AddFile(kData / "Voice.3gp", "Voice.3gp");
  std::u16string picture = dev.AddFile(kSamples / "Beach.jpg", "Beach.jpg");
  std::u16string damaged = Sample("Damaged.mp4");
  std::u16string good = Sample("Party.3g2");

  struct Case {
    const char *what;
    std::u16string path;
    int w, h;
    HRESULT expected;
  } cases[] = {
      {"missing file", u"\\Media\\none.mp4", 96, 72, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"missing folder", u"\\Nowhere\\clip.mp4", 96, 72, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {"a folder", u"\\Media", 96, 72, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {"outside the device", u"\\..\\..\\..\\etc\\passwd", 96, 72, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {"random bytes", damaged, 96, 72, VTHUMB_E_NOTVIDEO},
      {"a picture", picture, 96, 72, VTHUMB_E_NOTVIDEO},
      {"empty file", empty, 96, 72, VTHUMB_E_NOTVIDEO},
      {"no video stream", voice, 96, 72, VTHUMB_E_NOVIDEOSTREAM},
      {"undecodable", undecodable, 96, 72, VTHUMB_E_UNDECODABLE},
      {"picture too large", tooLarge, 96, 72, VTHUMB_E_UNDECODABLE},
      {"zero width", good, 0, 72, E_INVALIDARG},
      {"negative height", good, 96, -1, E_INVALIDARG},
      {"too wide", good, VTHUMB_MAX_SIDE + 1, 72, E_INVALIDARG},
      {"too high", good, 96, 100000, E_INVALIDARG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Thumb t = RequestThumbnail(c.path, c.w, c.h);
    EXPECT_EQ(c.expected, t.hr) << vthumb_host::DescribeResult(t.hr);
    EXPECT_TRUE(t.handleNull);
  }
  // The largest box is served.
  Thumb big = RequestThumbnail(good, VTHUMB_MAX_SIDE, 8);
  EXPECT_EQ(S_OK, big.hr);
  EXPECT_EQ(VTHUMB_MAX_SIDE, big.width);

  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IVideoThumbnail *o = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoThumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoThumbnail,
                                   reinterpret_cast<void **>(&o)));
  HBITMAP hbm = reinterpret_cast<HBITMAP>(1);
  int w = 96, h = 72;
  EXPECT_EQ(E_POINTER, o->GetThumbnail(nullptr, &hbm, &w, &h));
  EXPECT_EQ(nullptr, hbm);
  EXPECT_EQ(E_POINTER, o->GetThumbnail(good.c_str(), nullptr, &w, &h));
  hbm = reinterpret_cast<HBITMAP>(1);
  EXPECT_EQ(E_POINTER, o->GetThumbnail(good.c_str(), &hbm, nullptr, &h));
  EXPECT_EQ(nullptr, hbm);
  hbm = reinterpret_cast<HBITMAP>(1);
  EXPECT_EQ(E_POINTER, o->GetThumbnail(good.c_str(), &hbm, &w, nullptr));
  EXPECT_EQ(nullptr, hbm);
  hbm = reinterpret_cast<HBITMAP>(1);
  EXPECT_EQ(VTHUMB_E_NOTVIDEO, o->GetThumbnail(damaged.c_str(), &hbm, &w, &h));
  EXPECT_EQ(nullptr, hbm);
  EXPECT_EQ(96, w);
  EXPECT_EQ(72, h);
  o->Release();
  CoUninitialize();
}

// The object is what CoCreateInstance finds under the class's InprocServer32
// key; the library goes once the last object is released.
TEST_F(VideoThumb, CreatedThroughTheRegistryAndUnloadedAfterwards) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IUnknown *unk = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoThumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void **>(&unk)));
  IVideoThumbnail *o = nullptr;
  EXPECT_EQ(S_OK, unk->QueryInterface(IID_IVideoThumbnail, reinterpret_cast<void **>(&o)));
  IClassFactory *notThere = reinterpret_cast<IClassFactory *>(1);
  EXPECT_EQ(E_NOINTERFACE, unk->QueryInterface(IID_IClassFactory, reinterpret_cast<void **>(&notThere)));
  EXPECT_EQ(nullptr, notThere);
  EXPECT_NE(nullptr, GetModuleHandleW(u"VideoThumb.dll"));
  unk->Release();
  CoFreeUnusedLibraries();
  EXPECT_NE(nullptr, GetModuleHandleW(u"VideoThumb.dll"));
  // GetThumbnail is the seventh entry of the method table, as the module calls it.
  typedef HRESULT(STDMETHODCALLTYPE * GetThumbnailFn)(IVideoThumbnail *, LPCWSTR, HBITMAP *, int *, int *);
  GetThumbnailFn slot7 = (*reinterpret_cast<GetThumbnailFn **>(o))[6];
  std::u16string path = Sample("Harbour.3gp");
  HBITMAP hbm = nullptr;
  int w = 64, h = 48;
  ASSERT_EQ(S_OK, slot7(o, path.c_str(), &hbm, &w, &h));
  BITMAP bm = {};
  ASSERT_NE(0, GetObjectW(hbm, sizeof bm, &bm));
  EXPECT_EQ(64, bm.bmWidth);
  EXPECT_EQ(48, bm.bmHeight);
  EXPECT_EQ(32, bm.bmBitsPixel);
  EXPECT_TRUE(DeleteObject(hbm));
  o->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(nullptr, GetModuleHandleW(u"VideoThumb.dll"));
  CoUninitialize();
}

TEST(VideoThumbRegistration, WithoutTheRegistrationTheClassIsNotRegistered) {
  ThumbDevice dev(VIDEOTHUMB_PATH, false);
  ASSERT_TRUE(dev.ok()) << dev.error();
  std::u16string path = dev.AddFile(kSamples / "Party.3g2", "Party.3g2");
  Thumb t = RequestThumbnail(path, 96, 72);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, t.hr);
  EXPECT_TRUE(t.handleNull);
}

// The bundled image registers the object and holds it as "\Windows\VideoThumb.dll".
TEST(VideoThumbRegistration, TheBundledImageHasTheObject) {
  const fs::path image = DEVICE_IMAGE_DIR;
  ASSERT_TRUE(fs::exists(image / "root" / "Windows" / "VideoThumb.dll"));
  // Boot a copy, so the image stays as built.
  ThumbDevice scratch(VIDEOTHUMB_PATH, false);  // only for its temporary folder
  ASSERT_TRUE(scratch.ok());
  cesim::host::Shutdown();
  fs::path copy = scratch.root().parent_path() / "image";
  fs::copy(image, copy, fs::copy_options::recursive);
  cesim::host::BootOptions boot;
  boot.root = copy / "root";
  boot.registryFile = copy / "registry.reg";
  boot.echoDebugPort = false;
  ASSERT_TRUE(cesim::host::Boot(boot));
  ASSERT_TRUE(cesim::host::ActAs(cesim::host::CreateProcess(u"\\windows\\pimg.exe")));
  for (const char16_t *p : {u"\\My Documents\\My Pictures\\Harbour.3gp", u"\\My Documents\\My Pictures\\Clip02.avi"}) {
    Thumb t = RequestThumbnail(p, 96, 72);
    EXPECT_EQ(S_OK, t.hr);
    EXPECT_EQ(96, t.width);
  }
  EXPECT_EQ(VTHUMB_E_NOTVIDEO, RequestThumbnail(u"\\My Documents\\My Pictures\\Damaged.mp4", 96, 72).hr);
}

}  // namespace
