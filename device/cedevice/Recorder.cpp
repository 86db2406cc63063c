// Recorder.cpp - the live window's session as a scenario.
#include "Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace live {

namespace {

constexpr int kTapSlop = 3;       // device pixels a tap may move
constexpr int kDragSpacing = 8;   // pixels between the points a drag keeps
constexpr size_t kDragPoints = 32;

// The larger of the two axis distances: (0,0) to (3,3) is 3 and still within kTapSlop.
int Distance(int x0, int y0, int x1, int y1) { return std::max(std::abs(x1 - x0), std::abs(y1 - y0)); }

}  // namespace

// write_ is called with mutex_ held, on whichever thread writes the step, so it must not call back
// into the Recorder: the mutex is not recursive.
Recorder::Recorder(std::function<void(const std::string &)> write) : write_(std::move(write)) {}

bool Recorder::OpenFile(const std::string &path, std::FILE **file, std::string *error) {
  // O_EXCL: a file that is there already (a recording of an earlier session)
  // is not overwritten, and a symbolic link is not followed.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = errno == EEXIST ? "--record " + path + ": the file exists already (name a new one)"
                             : "--record " + path + ": cannot make the file (" + std::strerror(errno) + ")";
    return false;
  }
  *file = fdopen(fd, "w");
  if (!*file) {
    close(fd);
    *error = "--record " + path + ": cannot write the file";
    return false;
  }
  return true;
}

void Recorder::Write(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_(text);
}

void Recorder::Begin(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  begun_ = true;
  last_ = ms;
  write_("# In the window, by hand:\n");
}

// The caller holds mutex_. Puts a rounded wait before the step: a gap of 149 ms gives "wait 100",
// 150 gives "wait 200" and 49 none. last_ keeps the exact time.
void Recorder::StepLocked(const std::string &line, uint32_t ms) {
  std::string out;
  uint32_t gap = ms - last_;
  // A step may carry a time before last_; the unsigned difference would then wrap and could come
  // out as the longest wait.
  if (ms < last_) gap = 0;
  gap = (gap + 50) / 100 * 100;
  if (gap > kMaxWait) gap = kMaxWait;
  if (gap > 0) out += "wait " + std::to_string(gap) + "\n";
  out += line + "\n";
  last_ = ms;
  write_(out);
}

void Recorder::FlushLocked() {
  if (!held_.any) return;
  Held h = held_;
  held_ = Held();
  std::string line = h.text;
  if (h.tap) {
    int item = h.item;
    // PressOnItem's answer counts only if it names the same point as the tap. With (100, 50) and
    // item 4 the line is "tap item 4"; without a match it is "tap 100 50".
    if (item < 0 && itemX_ == h.x && itemY_ == h.y) item = item_;
    line = item >= 0 ? "tap item " + std::to_string(item) : "tap " + std::to_string(h.x) + " " + std::to_string(h.y);
  }
  // Dated by the step's own time, not the flush: a key at 1000 after a step at 400 gives "wait
  // 600" even if it is written at 1250.
  StepLocked(line, h.ms);
}

void Recorder::Press(int x, int y, uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!begun_) return;
  // Must come before the item fields are reset below, since a held tap still reads them.
  FlushLocked();
  pressing_ = true;
  pressIgnored_ = menuOpen_;
  pressMs_ = ms;
  path_.assign(1, {x, y});
  itemX_ = itemY_ = item_ = -1;  // the list answers for this press
}

void Recorder::Move(int x, int y) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pressing_ || pressIgnored_) return;
  if (Distance(path_.back().first, path_.back().second, x, y) >= kDragSpacing) path_.push_back({x, y});
}

void Recorder::Release(int x, int y, uint32_t ms, bool elsewhere) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pressing_) return;
  pressing_ = false;
  if (pressIgnored_ || menuOpen_) return;
  const int x0 = path_.front().first, y0 = path_.front().second;
  bool moved = Distance(x0, y0, x, y) > kTapSlop;
  // The kept points count too, so a pen that wanders off and returns to its start makes a drag,
  // not a tap.
  for (const auto &p : path_) moved |= Distance(x0, y0, p.first, p.second) > kTapSlop;
  if (elsewhere && !moved) {
    // The two halves apart, so that the press is taken (and what it starts
    // comes up) before the release.
    StepLocked("press " + std::to_string(x0) + " " + std::to_string(y0), pressMs_);
    StepLocked("release " + std::to_string(x) + " " + std::to_string(y), ms);
    return;
  }
  held_ = Held();
  held_.any = true;
  held_.ms = pressMs_;
  held_.due = ms + kHold;
  if (!moved) {
    held_.tap = true;
    held_.x = x0;
    held_.y = y0;
    return;
  }
  if (path_.back() != std::make_pair(x, y)) path_.push_back({x, y});
  // At most kDragPoints: the press, the release and evenly spaced ones between.
  std::vector<std::pair<int, int>> kept;
  if (path_.size() <= kDragPoints) {
    kept = path_;
  } else {
    // The index is scaled so that both ends are kept: with 100 points, i = 1 takes point 3 and i =
    // 31 takes point 99.
    for (size_t i = 0; i < kDragPoints; ++i) kept.push_back(path_[i * (path_.size() - 1) / (kDragPoints - 1)]);
  }
  std::string line = "drag";
  for (const auto &p : kept) line += " " + std::to_string(p.first) + " " + std::to_string(p.second);
  held_.text = line;
}

void Recorder::Key(const std::string &name, uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!begun_) return;
  FlushLocked();
  if (menuOpen_) return;
  held_ = Held();
  held_.any = true;
  held_.text = "key " + name;
  held_.ms = ms;
  held_.due = ms + kHold;
}

// Held as ready text rather than as a tap, so FlushLocked never turns it into "tap item N"; held
// at all because it may open a menu, which then takes the step over.
void Recorder::SoftKey(int x, int y, uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!begun_) return;
  FlushLocked();
  if (menuOpen_) return;
  held_ = Held();
  held_.any = true;
  held_.text = "tap " + std::to_string(x) + " " + std::to_string(y);
  held_.ms = ms;
  held_.due = ms + kHold;
}

void Recorder::Screenshot(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!begun_) return;
  FlushLocked();
  if (menuOpen_) return;  // a menu's screen cannot be played again
  StepLocked("screenshot", ms);
}

int Recorder::Tick(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!held_.any) return -1;
  // The signed difference stays right when the 32-bit clock wraps: due 5 at time 0xFFFFFFF0 is 21
  // ms ahead.
  if (int32_t(ms - held_.due) >= 0) {
    FlushLocked();
    return -1;
  }
  return int(held_.due - ms);
}

void Recorder::Close(uint32_t ms, bool galleryOpen) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!begun_) return;
  FlushLocked();
  if (galleryOpen) StepLocked("close", ms);
  begun_ = false;
}

void Recorder::PressOnItem(int x, int y, int item) {
  std::lock_guard<std::mutex> lock(mutex_);
  itemX_ = x;
  itemY_ = y;
  item_ = item;
}

// The opener is either a step already held or the press still down. Both are set aside so that
// neither is written before MenuEnded knows whose menu it was.
void Recorder::MenuShown() {
  std::lock_guard<std::mutex> lock(mutex_);
  menuOpen_ = true;
  opener_ = Held();
  if (held_.any) {
    // The step that opened the menu: "menu N" stands for it.
    opener_ = held_;
    held_ = Held();
  } else if (pressing_) {
    opener_.any = true;
    opener_.tap = true;
    opener_.x = path_.front().first;
    opener_.y = path_.front().second;
    opener_.ms = pressMs_;
    pressIgnored_ = true;
  }
}

void Recorder::MenuEnded(unsigned chosen, bool ownMenu) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!menuOpen_) return;
  menuOpen_ = false;
  if (!begun_) return;
  // The opener's time is used, so the time spent in the menu counts towards the wait before the
  // next step.
  uint32_t ms = opener_.any ? opener_.ms : last_;
  if (ownMenu) {
    StepLocked("menu " + std::to_string(chosen), ms);
  } else {
    // "menu N" cannot stand for this menu, so the step that opened it is written after all.
    if (opener_.any) {
      held_ = opener_;
      FlushLocked();
    }
    write_("# here a menu of another program was worked by hand (command " + std::to_string(chosen) +
           "); a scenario chooses only in the gallery's own menu\n");
  }
  opener_ = Held();
}

}  // namespace live
