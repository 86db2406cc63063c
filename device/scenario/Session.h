// Session.h - the scenario player's session, shared by the player's files:
// Player.cpp (the session's life, the gallery's steps, the play),
// ScreenStep.cpp ("match-screen") and DeviceSteps.cpp (the steps that need no
// gallery).  Also the few helpers of the language and of texts that the
// player uses.  Not part of the scenario library's interface (Scenario.h).
#pragma once

#include <memory>
#include <string>

#include "Gallery.h"
#include "Scenario.h"

namespace scenario {

// Script.cpp: "NAME:LINE: ", the start of an error line.
std::string Where(const std::string &name, int line);
// Script.cpp: the virtual key of a key's name in a scenario ("up", "enter").
bool FindKey(const std::string &name, UINT *vk);
// Text.cpp: UTF-16 as UTF-8 for shown lines, as the debug port shows text: a
// half surrogate pair as U+FFFD, control characters as \xNN.
std::string Narrow(const std::u16string &s);

namespace play {

// DeviceSteps.cpp: sends the frame WM_COPYDATA as a program does; false when
// there is no such window.
bool SendCopyData(HWND frame);

class Session {
 public:
  Session(DeviceSeam &seam, const PlayerOptions &options) : seam_(seam), options_(options) {}
  ~Session() { Finish(); }

  bool Run(const Script &script, std::string *error);

 private:
  bool Step(const Script &script, const struct Step &s, std::string *problem);
  bool Start(const std::string &folder, std::string *problem);
  bool MatchScreen(const Script &script, const struct Step &s, std::string *problem);
  void Settle();
  // Handles the gallery's messages until neither it nor the device's other
  // programs have anything left to do.
  void RunUntilIdle();
  void Finish();
  void PageList(HWND lv, bool down);
  bool ScrollToItem(int n, POINT *pt, std::string *problem);
  void Emit(const std::string &text) {
    if (options_.output) options_.output(text);
  }
  void Collect() {
    std::string out = seam_.TakeDebugOutput();
    port_ += out;
    if (!out.empty()) Emit(out);
  }
  HWND FrontWindow() const {
    if (!gallery_) return nullptr;
    HWND detail = gallery_->detailView();
    return detail && IsWindow(detail) ? detail : gallery_->frame();
  }

  // Steps that need no gallery: the registry, the automation reader,
  // programs, what the device shows.  False when `s` is none of them.
  bool DeviceStep(const struct Step &s, std::string *problem, bool *ok);
  void Show(const std::string &text) {
    shown_ += text;
    Emit(text);
  }
  std::string ReadStates();
  std::string ListWindows();
  HWND PickerFrame();

  DeviceSeam &seam_;
  const PlayerOptions &options_;
  std::unique_ptr<pimg::Gallery> gallery_;
  bool closed_ = false;
  bool comStarted_ = false;
  std::string port_;
  std::string shown_;     // what the steps printed ("scenario: ..." lines)
  HANDLE states_ = nullptr;  // reader of the automation channel
};

}  // namespace play
}  // namespace scenario
