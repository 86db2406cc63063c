// FramePicker.cpp - see FramePicker.h.
#include "FramePicker.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

namespace vthumb {

FrameLook LookAt(const AVFrame *frame) {
  FrameLook look;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  // Only a luma component in plane 0 that can be read as whole bytes will do; otherwise the
  // defaults go back with hasLuma false, which Offer accepts as good.
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                               AV_PIX_FMT_FLAG_BITSTREAM)) ||
      desc->nb_components < 1 || desc->comp[0].plane != 0 || !frame->data[0] || frame->width <= 0 ||
      frame->height <= 0)
    return look;  // no luma plane to look at
  const AVComponentDescriptor &c = desc->comp[0];
  const bool wide = c.depth > 8;
  const bool bigEndian = (desc->flags & AV_PIX_FMT_FLAG_BE) != 0;
  const int steps = 32;
  double sum = 0, sum2 = 0;
  int n = 0;
  for (int j = 0; j < steps; ++j) {
    // Samples sit at the centres of 32 equal bands, so y stays below the height: for 1080 rows
    // they run from 16 to 1063. Frames under 32 rows repeat some.
    int y = int((int64_t(frame->height) * (2 * j + 1)) / (2 * steps));
    const uint8_t *row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
    for (int i = 0; i < steps; ++i) {
      int x = int((int64_t(frame->width) * (2 * i + 1)) / (2 * steps));
      const uint8_t *p = row + ptrdiff_t(x) * c.step + c.offset;
      double v;
      if (wide) {
        unsigned raw = bigEndian ? (unsigned(p[0]) << 8 | p[1]) : (unsigned(p[1]) << 8 | p[0]);
        // Scales deeper samples to the 8-bit range the thresholds use: at 10 bits, 940 / 4 gives
        // 235.
        v = double((raw >> c.shift) & ((1u << c.depth) - 1)) / double(1u << (c.depth - 8));
      } else {
        v = double((p[0] >> c.shift) & ((1u << c.depth) - 1));
      }
      sum += v;
      sum2 += v * v;
      ++n;
    }
  }
  look.hasLuma = true;
  look.mean = sum / n;
  // Rounding can leave the variance of a flat frame slightly below zero, which sqrt would turn
  // into NaN.
  look.deviation = std::sqrt(std::max(0.0, sum2 / n - look.mean * look.mean));
  return look;
}

FramePicker::FramePicker(bool automatic, int64_t target)
    : automatic_(automatic), target_(target), chosen_(av_frame_alloc()) {}

FramePicker::~FramePicker() { av_frame_free(&chosen_); }

void FramePicker::Keep(const AVFrame *frame) {
  if (!chosen_) return;
  // av_frame_ref needs an empty destination. If it fails, the earlier choice is gone too and
  // Chosen answers null.
  av_frame_unref(chosen_);
  haveChosen_ = av_frame_ref(chosen_, frame) == 0;
}

bool FramePicker::Offer(const AVFrame *frame) {
  if (done_) return true;
  ++frames_;
  passedOver_ = false;
  const int64_t ts = frame->best_effort_timestamp;
  // A frame without a timestamp counts as having reached the target.
  if (target_ != AV_NOPTS_VALUE && ts != AV_NOPTS_VALUE && ts < target_) {
    // Before the target: the latest such frame stands in if the target is never reached.
    Keep(frame);
  } else if (!automatic_) {
    Keep(frame);
    done_ = true;
  } else {
    const FrameLook look = LookAt(frame);
    const bool good = !look.hasLuma || (look.deviation >= kMinDeviation && look.mean >= kMinMeanLuma);
    if (lookingAhead_) {
      // Following a fade-in: take the next frame while it is brighter.
      if (look.mean >= lastMean_ + kMinRise) {
        Keep(frame);
        lastMean_ = look.mean;
      } else {
        done_ = true;
      }
      if (++ahead_ >= kMaxLookAhead) done_ = true;
    } else if (good) {
      Keep(frame);
      // Even a bright frame is followed when it comes after rejected ones, unless Jumped cleared
      // the flag.
      if (look.hasLuma && (followsRejected_ || look.mean < kBrightEnough)) {
        lookingAhead_ = true;
        lastMean_ = look.mean;
      } else {
        done_ = true;
      }
    } else {
      // Flat or dark: remember the best of them in case nothing better comes.
      if (!rejected_ || look.Score() > bestScore_) {
        Keep(frame);
        bestScore_ = look.Score();
      }
      rejected_ = true;
      followsRejected_ = true;
      passedOver_ = true;
      if (++rejectedCount_ >= kMaxRejected) done_ = true;
    }
  }
  // Frames before the target count towards this limit as well.
  if (frames_ >= kMaxFrames) done_ = true;
  return done_;
}

}  // namespace vthumb
