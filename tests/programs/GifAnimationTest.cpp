// The GIF player's frames: composition, disposal, transparency, delays and
// files it must refuse.
#include <gtest/gtest.h>

#include "GifAnimation.h"
#include "GifWriter.h"

namespace programs_test {
namespace {

using programs::DecodeGif;
using programs::GifAnimation;

constexpr uint32_t kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
const std::vector<uint32_t> kColors = {kBlack, kRed, kGreen, kBlue};

uint32_t At(const GifAnimation &a, size_t frame, int x, int y) {
  return a.frames[frame][static_cast<size_t>(y) * a.width + x];
}

TEST(GifAnimation, ComposesFramesWithTheirDisposalAndTransparency) {
  // Frame 0: all red.  Frame 1: green in the top-left 2x2, kept (no disposal).
  // Frame 2: blue in the bottom-right 2x2, then disposed to the background.
  // Frame 3: a transparent 4x4 except one green pixel: what is beneath shows.
  GifFrame kept = Solid(2, 2, 2, 0);
  GifFrame gone = Solid(2, 2, 3, 5);
  gone.left = 2;
  gone.top = 2;
  gone.disposal = DISPOSE_BACKGROUND;
  GifFrame over = Solid(4, 4, 0, 7);
  over.transparent = 0;
  over.pixels[5] = 2;  // (1, 1)
  over.disposal = DISPOSE_PREVIOUS;
  GifFrame last = Solid(1, 1, 3, 30);
  std::vector<uint8_t> gif = WriteGif(4, 4, kColors, {Solid(4, 4, 1, 1), kept, gone, over, last});

  GifAnimation a;
  std::string why;
  ASSERT_TRUE(DecodeGif(gif, &a, &why)) << why;
  ASSERT_EQ(a.frames.size(), 5u);
  EXPECT_EQ(a.width, 4);
  EXPECT_EQ(a.height, 4);
  EXPECT_EQ(a.delaysMs, (std::vector<int>{100, 100, 50, 70, 300}));  // below 20 ms: 100 ms
  EXPECT_EQ(At(a, 0, 3, 3), kRed);
  EXPECT_EQ(At(a, 1, 0, 0), kGreen);
  EXPECT_EQ(At(a, 1, 3, 3), kRed);
  EXPECT_EQ(At(a, 2, 3, 3), kBlue);
  EXPECT_EQ(At(a, 3, 3, 3), kBlack);  // frame 2 went back to the background
  EXPECT_EQ(At(a, 3, 0, 0), kGreen);  // transparent: frame 1's green shows
  EXPECT_EQ(At(a, 3, 2, 0), kRed);
  EXPECT_EQ(At(a, 3, 1, 1), kGreen);
  EXPECT_EQ(At(a, 4, 0, 0), kBlue);   // frame 3 restored what was before it
  EXPECT_EQ(At(a, 4, 1, 1), kGreen);  // (that is frame 1's green at (1, 1))
  EXPECT_EQ(At(a, 4, 3, 3), kBlack);
  EXPECT_EQ(a.loopCount, 0);
}

TEST(GifAnimation, ClipsImagesOutsideTheScreen) {
  GifFrame wide = Solid(6, 3, 3);
  wide.left = 2;
  wide.top = 2;
  std::vector<uint8_t> gif = WriteGif(4, 4, kColors, {Solid(4, 4, 1), wide});
  GifAnimation a;
  std::string why;
  ASSERT_TRUE(DecodeGif(gif, &a, &why)) << why;
  EXPECT_EQ(At(a, 1, 3, 3), kBlue);
  EXPECT_EQ(At(a, 1, 1, 1), kRed);
}

TEST(GifAnimation, RefusesWhatIsNoGif) {
  std::vector<uint8_t> good = WriteGif(4, 4, kColors, {Solid(4, 4, 1)});
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 13)},
      {"cut in the image", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size()) - 8)},
      {"too large", WriteGif(5000, 10, kColors, {Solid(1, 1, 1)})},
  };
  for (const Case &c : cases) {
    GifAnimation a;
    std::string why;
    EXPECT_FALSE(DecodeGif(c.bytes, &a, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

}  // namespace
}  // namespace programs_test
