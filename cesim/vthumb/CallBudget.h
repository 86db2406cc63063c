// CallBudget.h - the time budget of one calling thread (VideoThumb.h, "Time"):
// a leaky bucket that holds the time the thread's requests took beyond a
// first part that is not counted, drained at budget / window; each request
// may take what is left (and the part not counted).
#pragma once

#include <algorithm>
#include <chrono>

namespace vthumb {

class CallBudget {
 public:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::duration<double, std::milli>;

  CallBudget(Ms limit, Ms budget, Ms window, Ms minSlice, Ms uncounted)
      : limit_(limit), budget_(budget), window_(window), minSlice_(minSlice), uncounted_(uncounted) {}

  // The deadline of a request starting at `now`, or false when less than the
  // smallest slice is left (the request is refused).
  bool Begin(Clock::time_point now, Clock::time_point *deadline) {
    Drain(now);
    const Ms left = budget_ - used_;
    if (left < minSlice_) return false;
    *deadline = now + std::chrono::duration_cast<Clock::duration>(std::min(limit_, left + uncounted_));
    return true;
  }
  // A request that began at `began` ends at `now`.
  void End(Clock::time_point began, Clock::time_point now) {
    Drain(now);
    used_ = std::min(budget_, used_ + std::max(Ms(0), Ms(now - began) - uncounted_));
  }
  Ms Used() const { return used_; }

 private:
  void Drain(Clock::time_point now) {
    if (last_ != Clock::time_point() && now > last_)
      used_ = std::max(Ms(0), used_ - Ms(now - last_) * (budget_ / window_));
    last_ = std::max(last_, now);
  }

  const Ms limit_, budget_, window_, minSlice_, uncounted_;
  Ms used_{0};
  Clock::time_point last_{};
};

}  // namespace vthumb
