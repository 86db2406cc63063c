// The video-thumbnail object's policies on their own: the frame picker on
// synthetic frames (what it keeps, when it stops, when frames may be
// skipped) and the calling thread's time budget on a clock of its own.
#include <gtest/gtest.h>

#include <vector>

#include "CallBudget.h"
#include "FramePicker.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using vthumb::CallBudget;
using vthumb::FramePicker;

// A 64x64 4:2:0 frame at `ts` whose luma is a checkerboard (8x8 squares) of mean +- deviation.
struct Frame {
  Frame(int64_t ts, int mean, int deviation) : f(av_frame_alloc()) {
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 64;
    f->height = 64;
    EXPECT_EQ(0, av_frame_get_buffer(f, 0));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(mean + ((((x >> 3) ^ (y >> 3)) & 1) ? deviation : -deviation));
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) f->data[p][y * f->linesize[p] + x] = 128;
    f->best_effort_timestamp = ts;
  }
  ~Frame() { av_frame_free(&f); }
  AVFrame *f;
};

struct Shot {
  int mean, deviation;
};

// Offers the frames ts = 0, 1, ... until the picker is done; answers the
// chosen frame's timestamp (-1 for none) and how many were offered.
std::pair<int64_t, int> Pick(bool automatic, int64_t target, const std::vector<Shot> &shots) {
  FramePicker picker(automatic, target);
  int offered = 0;
  for (size_t i = 0; i < shots.size() && !picker.Done(); ++i) {
    Frame fr(int64_t(i), shots[i].mean, shots[i].deviation);
    picker.Offer(fr.f);
    ++offered;
  }
  AVFrame *c = picker.Chosen();
  return {c ? c->best_effort_timestamp : -1, offered};
}

const Shot kGood{120, 40}, kDark{10, 5}, kFlat{128, 0};

TEST(FramePicker, ChoosesAsDocumented) {
  struct Case {
    const char *what;
    bool automatic;
    int64_t target;
    std::vector<Shot> shots;
    int64_t chosen;
    int offered;
  } cases[] = {
      {"a position: the first frame at it, dark or not", false, 3, {kGood, kGood, kGood, kDark, kGood}, 3, 4},
      {"automatic: a good frame at the target", true, 2, {kDark, kDark, kGood, kGood}, 2, 3},
      {"automatic: dark frames at the target are passed", true, 1, {kGood, kDark, kDark, kGood, kGood, kGood}, 3, 5},
      {"automatic: a fade-in is followed while it brightens",
       true,
       0,
       {kDark, {50, 30}, {80, 30}, {110, 30}, {140, 30}, {140, 30}, {140, 30}},
       4,
       6},
      {"automatic: flat frames, the best of them when nothing better comes",
       true,
       0,
       std::vector<Shot>(size_t(FramePicker::kMaxRejected) + 10, kFlat),
       0,
       FramePicker::kMaxRejected},
      {"the target never reached: the latest frame before it", true, 100, {kGood, kGood, kDark}, 2, 3},
      {"no target: the first frame counts", true, AV_NOPTS_VALUE, {kGood, kDark}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto got = Pick(c.automatic, c.target, c.shots);
    EXPECT_EQ(c.chosen, got.first);
    EXPECT_EQ(c.offered, got.second);
  }
}

TEST(FramePicker, SearchesOnlyPastTheTargetAndOnlyAutomatically) {
  FramePicker automatic(true, 1);
  Frame before(0, 10, 5), dark(1, 10, 5), good(2, 120, 40);
  automatic.Offer(before.f);
  EXPECT_FALSE(automatic.Searching());  // before the target every frame may matter
  automatic.Offer(dark.f);
  EXPECT_TRUE(automatic.Searching());
  EXPECT_FALSE(automatic.Done());
  // A good frame after dark ones may be the start of a fade-in: it is kept
  // and the frames after it are followed.
  EXPECT_FALSE(automatic.Offer(good.f));
  EXPECT_TRUE(automatic.Searching());
  EXPECT_EQ(2, automatic.Chosen()->best_effort_timestamp);

  // After a jump to a later keyframe a good frame is no fade-in's start: taken at once.
  FramePicker jumping(true, 0);
  Frame first(0, 10, 5), later(250, 120, 40);
  EXPECT_FALSE(jumping.Offer(first.f));
  EXPECT_TRUE(jumping.PassedOver());
  jumping.Jumped();
  EXPECT_TRUE(jumping.Offer(later.f));
  EXPECT_FALSE(jumping.PassedOver());
  EXPECT_EQ(250, jumping.Chosen()->best_effort_timestamp);

  FramePicker position(false, 1);
  position.Offer(before.f);
  EXPECT_FALSE(position.Searching());
  EXPECT_TRUE(position.Offer(dark.f));
  EXPECT_EQ(1, position.Chosen()->best_effort_timestamp);
}

using Ms = CallBudget::Ms;
using Clock = CallBudget::Clock;
Clock::duration D(double ms) { return std::chrono::duration_cast<Clock::duration>(Ms(ms)); }

CallBudget Budget() { return CallBudget(Ms(4000), Ms(4000), Ms(30000), Ms(250), Ms(100)); }

TEST(CallBudget, TenRequestsThatRunIntoTheLimitCostTheBudgetOnce) {
  CallBudget b = Budget();
  Clock::time_point t = Clock::time_point() + std::chrono::hours(1);
  const Clock::time_point start = t;
  int refused = 0;
  for (int i = 0; i < 10; ++i) {
    Clock::time_point began = t, deadline;
    if (!b.Begin(began, &deadline)) {
      ++refused;
      t += D(1);  // a refusal costs next to nothing
      continue;
    }
    t = deadline;  // the request runs until it is stopped
    b.End(began, t);
  }
  EXPECT_EQ(9, refused);
  EXPECT_LE(t - start, D(4200));
}

TEST(CallBudget, GivesWhatIsLeftAndRefillsOverTheWindow) {
  CallBudget b = Budget();
  Clock::time_point t = Clock::time_point() + std::chrono::hours(1), deadline;
  ASSERT_TRUE(b.Begin(t, &deadline));
  EXPECT_EQ(t + D(4000), deadline);  // a fresh thread: the request's own limit
  t += D(4000);
  b.End(t - D(4000), t);
  EXPECT_FALSE(b.Begin(t, &deadline));
  // 3.9 s of it counted (0.1 s is not); a budget of 4 s per 30 s refills 0.5 s
  // in 3.75 s, which leaves 0.6 s and the uncounted 0.1 s on top.
  t += D(3750);
  ASSERT_TRUE(b.Begin(t, &deadline));
  EXPECT_NEAR(700, Ms(deadline - t).count(), 1);
  b.End(t, t + D(100));
  // After a whole window it is full again.
  t += D(30000);
  ASSERT_TRUE(b.Begin(t, &deadline));
  EXPECT_EQ(t + D(4000), deadline);
}

TEST(CallBudget, QuickRequestsAreNeverRefusedSlowOnesAreCountedBeyondTheirFirstPart) {
  CallBudget b = Budget();
  Clock::time_point t = Clock::time_point() + std::chrono::hours(1), deadline;
  for (int i = 0; i < 5000; ++i) {  // 100 s of 20 ms requests back to back: a folder of healthy videos
    ASSERT_TRUE(b.Begin(t, &deadline)) << i;
    t += D(20);
    b.End(t - D(20), t);
  }
  EXPECT_EQ(0, b.Used().count());
  // Requests of 300 ms back to back: 200 ms of each counted, less what fills
  // again meanwhile (40 ms), so the budget lasts 25 of them.
  int served = 0;
  while (b.Begin(t, &deadline) && served < 100) {
    t += D(300);
    b.End(t - D(300), t);
    ++served;
  }
  EXPECT_NEAR(25, served, 1);
}

}  // namespace
