// FramePicker.h - which decoded frame becomes the thumbnail.  The decoding
// loop offers every frame it decodes, in presentation order; the picker keeps
// (a reference to) the frame it chooses and says when it needs no more.
//
// With a position asked for, the first frame at or after the target is
// taken, whatever it shows.  The automatic choice takes the first frame from
// the target on whose picture varies and is not dark; after dark or flat
// frames, or on a dim one, the picture may still be fading in, so the frames
// after it are taken while they grow brighter.  Before any frame reaches the
// target the latest one is kept in case the target is never reached; while
// none is acceptable the best of them is kept.  Plain FFmpeg API only.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

namespace vthumb {

// Luma statistics of a frame on a grid of 32 x 32 samples, on the 0..255
// scale of 8-bit video.  Frames without a luma plane (RGB, palette, hardware)
// count as acceptable.
struct FrameLook {
  double mean = 255;
  double deviation = 255;
  bool hasLuma = false;
  double Score() const { return deviation + mean / 4; }
};
FrameLook LookAt(const AVFrame *frame);

class FramePicker {
 public:
  // Limits of the automatic choice.
  static constexpr double kMinDeviation = 8.0;   // flatter than this: one colour
  static constexpr double kMinMeanLuma = 40.0;   // darker than this: dark
  static constexpr double kBrightEnough = 96.0;  // dimmer than this: may be fading in
  static constexpr double kMinRise = 2.0;        // a fade-in goes on while the mean rises this much
  static constexpr int kMaxLookAhead = 15;       // frames followed after a fade-in's first good one
  static constexpr int kMaxRejected = 30;        // dark or flat frames looked at from the target on
  static constexpr int kMaxFrames = 300;         // frames offered in all

  // automatic: the choice above; otherwise the first frame at the target.
  // target: presentation time in the stream's time base, or AV_NOPTS_VALUE
  // when there is none (the first frame offered counts as reaching it).
  FramePicker(bool automatic, int64_t target);
  ~FramePicker();
  FramePicker(const FramePicker &) = delete;
  FramePicker &operator=(const FramePicker &) = delete;

  // Offers a decoded frame (timestamp: its best_effort_timestamp).  Answers
  // true when the choice is made and no more frames are wanted.  A frame
  // that cannot be referenced (no memory) is not kept.
  bool Offer(const AVFrame *frame);
  bool Done() const { return done_; }
  // Past the target and still looking (dark or flat frames, or a fade-in
  // followed): every other frame will do, so frames that no other frame
  // refers to need not be decoded.
  bool Searching() const { return automatic_ && (followsRejected_ || lookingAhead_); }
  // The last frame offered was passed over as dark or flat.
  bool PassedOver() const { return passedOver_; }
  // The frames offered next do not follow the earlier ones (the reading went
  // on at a later keyframe): a good one among them is no fade-in's start.
  void Jumped() { followsRejected_ = false; }
  // The chosen frame, or null when none was kept.
  AVFrame *Chosen() const { return haveChosen_ ? chosen_ : nullptr; }
  int Offered() const { return frames_; }

 private:
  void Keep(const AVFrame *frame);

  const bool automatic_;
  const int64_t target_;
  AVFrame *chosen_;
  bool haveChosen_ = false;
  bool done_ = false;
  bool rejected_ = false;         // a dark or flat frame was kept as the fallback
  bool followsRejected_ = false;  // ... and the frames since follow it
  bool passedOver_ = false;
  bool lookingAhead_ = false;
  int frames_ = 0, rejectedCount_ = 0, ahead_ = 0;
  double bestScore_ = -1, lastMean_ = 0;
};

}  // namespace vthumb
