// CallBudget.h - the time budget of one calling thread (VideoThumb.h, "Time"):
// a leaky bucket that holds the time the thread's requests took, drained at
// budget / window, from which each request may take what is left.
#pragma once

#include <algorithm>
#include <chrono>

namespace vthumb {

class CallBudget {
 public:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::duration<double, std::milli>;

  CallBudget(Ms limit, Ms budget, Ms window, Ms minSlice)
      : limit_(limit), budget_(budget), window_(window), minSlice_(minSlice) {}

  // The deadline of a request starting at `now`, or false when less than the
  // smallest slice is left (the request is refused).
  bool Begin(Clock::time_point now, Clock::time_point *deadline) {
    Drain(now);
    const Ms left = budget_ - used_;
    if (left < minSlice_) return false;
    *deadline = now + std::chrono::duration_cast<Clock::duration>(std::min(limit_, left));
    return true;
  }
  // A request that began at `began` ends at `now`.
  void End(Clock::time_point began, Clock::time_point now) {
    Drain(now);
    used_ = std::min(budget_, used_ + Ms(now - began));
  }
  Ms Used() const { return used_; }

 private:
  void Drain(Clock::time_point now) {
    if (last_ != Clock::time_point() && now > last_)
      used_ = std::max(Ms(0), used_ - Ms(now - last_) * (budget_ / window_));
    last_ = std::max(last_, now);
  }

  const Ms limit_, budget_, window_, minSlice_;
  Ms used_{0};
  Clock::time_point last_{};
};

}  // namespace vthumb
