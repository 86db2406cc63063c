// Player.cpp - playing a scenario: the session's life (the gallery started
// and closed, COM), letting the device settle after each step, the steps on
// the gallery (taps, keys, commands, scrolling, the clock, checks of the debug
// port) and the play of a script step by step.
#include "Scenario.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <msgqueue.h>
#include <objbase.h>

#include "Gallery.h"
#include "Session.h"

namespace scenario {
namespace play {

namespace {

// Takes the gallery's next message; with a seam, WM_PAINT only while its
// ProgramsIdleOrWaitingForGallery answers true.
bool NextMessage(MSG *msg, DeviceSeam *gate) {
  if (!gate) return PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
  if (PeekMessageW(msg, nullptr, 0, WM_PAINT - 1, PM_REMOVE) ||
      PeekMessageW(msg, nullptr, WM_PAINT + 1, UINT_MAX, PM_REMOVE))
    return true;
  return gate->ProgramsIdleOrWaitingForGallery() && PeekMessageW(msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE);
}

// Handles what waits for the gallery's thread; answers how many posted,
// input, paint and timer messages it handled (sent ones are handled inside).
// With a seam that asks for it (PaintsWhenProgramsIdle) the gallery's
// windows paint only while the device's other programs are idle or have
// not run yet: a message handled here may start a program (or end one).  A
// program that the gallery starts runs only once the gallery's thread waits,
// which here is when its queue is empty (the last PeekMessageW), so the
// gallery paints what it has left first; while the program then makes and
// shows its window the gallery's paints wait until it is idle, and so the
// gallery paints the same, and as often, every time.
int PumpGallery(DeviceSeam *seam) {
  DeviceSeam *gate = seam && seam->PaintsWhenProgramsIdle() ? seam : nullptr;
  MSG msg;
  int handled = 0;
  while (NextMessage(&msg, gate)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    ++handled;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return handled;
}

}  // namespace

// Lets the gallery and the device's other programs run until none has
// anything left to do: then nothing changes until the next step.  The
// programs can only be woken by the gallery's thread (which is idle when its
// queue is empty) or by the clock, which only the steps move.
void Session::Settle() {
  for (int round = 0; round < 4; ++round) {
    PumpGallery(&seam_);
    seam_.SettlePrograms();
  }
  RunUntilIdle();
  Collect();
}

void Session::RunUntilIdle() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    PumpGallery(&seam_);
    if (seam_.ProgramsIdle() && PumpGallery(&seam_) == 0 && seam_.ProgramsIdle()) break;
    if (std::chrono::steady_clock::now() > limit) {
      Emit("scenario: the device's programs are still busy after 20 s; going on\n");
      PumpGallery(nullptr);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

bool Session::Start(const std::string &folder, std::string *problem) {
  if (gallery_) {
    *problem = "the gallery is already running";
    return false;
  }
  if (closed_) {
    *problem = "the gallery was closed";
    return false;
  }
  comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  gallery_.reset(new pimg::Gallery());
  pimg::GalleryOptions go;
  go.folder = Widen(folder);
  if (!gallery_->Open(options_.instance, go)) {
    gallery_.reset();
    *problem = "the gallery could not open its windows";
    return false;
  }
  Settle();
  return true;
}

void Session::Finish() {
  if (states_) CloseMsgQueue(states_);
  states_ = nullptr;
  if (gallery_) {
    // The gallery's windows go first, and the other programs handle what
    // that gave them (what the frame uncovered of their windows is painted
    // again) before the plug-in is unloaded and the device goes down: else
    // whether a picker's gallery paints once more at the end, and whether
    // that comes before or after the plug-in's last lines, depends on how
    // the programs' threads run.
    if (gallery_->frame() && IsWindow(gallery_->frame())) DestroyWindow(gallery_->frame());
    RunUntilIdle();
    gallery_->Close();
    pimg::PumpMessages();
    gallery_.reset();
    closed_ = true;
    Collect();
  }
  if (comStarted_) CoUninitialize();
  comStarted_ = false;
}

// A tap on the list's scroll bar (in the window's non-client area, at its
// right edge) below or above the thumb pages; it keeps clear of the arrow
// buttons at the bar's ends (SM_CYVSCROLL high), which scroll a line.
void Session::PageList(HWND lv, bool down) {
  RECT wr;
  GetWindowRect(lv, &wr);
  int arrow = GetSystemMetrics(SM_CYVSCROLL);
  POINT pt = {wr.right - 2, down ? wr.bottom - arrow - 2 : wr.top + arrow + 2};
  seam_.Tap(pt.x, pt.y);
  Settle();
}

// Pages the list until the middle of item n's picture is in its client area
// (a page moves the list by its height, so the middle never skips over it);
// *pt is that middle in the list's client coordinates.
bool Session::ScrollToItem(int n, POINT *pt, std::string *problem) {
  HWND lv = gallery_->listView();
  for (int pages = 0;; ++pages) {
    RECT r;
    if (!lv || !IsWindow(lv) || !ListView_GetItemRect(lv, n, &r, LVIR_ICON)) {
      *problem = "the list has no item " + std::to_string(n);
      return false;
    }
    *pt = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    RECT client;
    GetClientRect(lv, &client);
    if (PtInRect(&client, *pt)) return true;
    // Sideways, or a list that does not scroll there: no page brings it.
    bool down = pt->y >= client.bottom;
    if (pt->x < client.left || pt->x >= client.right || pages > 1000 ||
        !(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL)) {
      *problem = "item " + std::to_string(n) + " cannot be scrolled onto the screen";
      return false;
    }
    int before = GetScrollPos(lv, SB_VERT);
    PageList(lv, down);
    if (GetScrollPos(lv, SB_VERT) == before) {
      *problem = "item " + std::to_string(n) + " cannot be scrolled onto the screen (the list does not scroll)";
      return false;
    }
  }
}

bool Session::Step(const Script &script, const struct Step &s, std::string *problem) {
  const std::string &c = s.command;
  if (c == "start") return Start(s.args.empty() ? "" : s.args[0], problem);
  if (c == "expect") {
    Collect();
    if (port_.find(s.args[0]) == std::string::npos && shown_.find(s.args[0]) == std::string::npos) {
      *problem = "expected text not on the debug port: \"" + Shown(s.args[0]) + "\"";
      return false;
    }
    return true;
  }
  if (c == "reject") {
    Collect();
    if (port_.find(s.args[0]) != std::string::npos || shown_.find(s.args[0]) != std::string::npos) {
      *problem = "text on the debug port that must not be there: \"" + Shown(s.args[0]) + "\"";
      return false;
    }
    return true;
  }
  if (c == "forget") {
    Collect();
    port_.clear();
    shown_.clear();
    return true;
  }
  bool ok = true;
  if (DeviceStep(s, problem, &ok)) return ok;
  if (c == "capture") {
    if (!seam_.QueueCapture(s.args[0])) {
      *problem = "the camera capture cannot be scripted here";
      return false;
    }
    return true;
  }
  if (c == "screenshot") {
    std::string path = s.args.empty() ? options_.screenshotPath : s.args[0];
    if (path.empty()) {
      Emit("scenario: screenshot skipped (no screenshot file given)\n");
      return true;
    }
    if (!seam_.SaveScreenshot(path)) {
      *problem = "the screen could not be saved to " + path;
      return false;
    }
    Emit("scenario: screen saved to " + path + "\n");
    return true;
  }
  if (c == "match-screen") return MatchScreen(script, s, problem);
  if (c == "wait") {
    long ms = std::strtol(s.args[0].c_str(), nullptr, 0);
    // Ten milliseconds at a time, the device settling after each.
    for (long t = 0; t < ms; t += 10) {
      seam_.AdvanceClock(DWORD(std::min(10L, ms - t)));
      RunUntilIdle();
    }
    seam_.WaitOver();
    Settle();
    return true;
  }

  // The rest acts on the running gallery.
  if (!gallery_ && !closed_ && !Start("", problem)) return false;
  if (!gallery_) {
    *problem = "the gallery was closed";
    return false;
  }
  if (c == "close") {
    if (gallery_->frame() && IsWindow(gallery_->frame())) PostMessageW(gallery_->frame(), WM_CLOSE, 0, 0);
    Settle();
    Finish();
    return true;
  }
  if (c == "tap") {
    long x = 0, y = 0;
    if (s.args[0] == "item") {
      // As a person does: scroll until the item is in sight, then tap it.
      POINT pt;
      if (!ScrollToItem(int(std::strtol(s.args[1].c_str(), nullptr, 0)), &pt, problem)) return false;
      ClientToScreen(gallery_->listView(), &pt);
      x = pt.x;
      y = pt.y;
    } else {
      x = std::strtol(s.args[0].c_str(), nullptr, 0);
      y = std::strtol(s.args[1].c_str(), nullptr, 0);
    }
    if (!seam_.Tap(int(x), int(y))) Emit("scenario: nothing to tap at " + std::to_string(x) + ", " + std::to_string(y) + "\n");
    Settle();
    return true;
  }
  if (c == "drag") {
    // The pen pressed at the first point, moved through the others, lifted
    // at the last: all queued before the gallery's thread (this one) takes
    // them, as a tap's press and release are, since a press may start a
    // modal loop (a scroll bar's) that ends only with the release.
    size_t n = s.args.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      int x = int(std::strtol(s.args[2 * i].c_str(), nullptr, 0));
      int y = int(std::strtol(s.args[2 * i + 1].c_str(), nullptr, 0));
      bool landed = i == 0 ? seam_.PenDown(x, y) : i + 1 == n ? seam_.PenUp(x, y) : seam_.PenMove(x, y);
      if (!landed && i == 0) {
        Emit("scenario: nothing to press at " + std::to_string(x) + ", " + std::to_string(y) + "\n");
        break;
      }
    }
    Settle();
    return true;
  }
  if (c == "press" || c == "release") {
    int x = int(std::strtol(s.args[0].c_str(), nullptr, 0));
    int y = int(std::strtol(s.args[1].c_str(), nullptr, 0));
    if (c == "press") {
      // The device takes the press before the next step; a press on a
      // window's frame or scroll bar would start a loop on this thread that
      // waits for the release, so it is refused there.
      POINT pt = {x, y};
      HWND under = WindowFromPoint(pt);
      const WORD wx = WORD(x), wy = WORD(y);
      LRESULT hit = under ? SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(wx, wy)) : 0;
      if (under && hit != HTCLIENT) {
        *problem = "press at " + s.args[0] + ", " + s.args[1] +
                   " lands on a window's frame or scroll bar, which waits for the release: use tap or drag";
        return false;
      }
      if (!seam_.PenDown(x, y)) Emit("scenario: nothing to press at " + s.args[0] + ", " + s.args[1] + "\n");
    } else if (!seam_.PenUp(x, y)) {
      Emit("scenario: nothing to release the pen on at " + s.args[0] + ", " + s.args[1] + "\n");
    }
    Settle();
    return true;
  }
  if (c == "key") {
    UINT vk = 0;
    FindKey(s.args[0], &vk);
    if (!seam_.PressKey(vk)) Emit("scenario: no window takes the key " + s.args[0] + "\n");
    Settle();
    return true;
  }
  if (c == "command") {
    HWND front = FrontWindow();
    if (!front || !IsWindow(front)) {
      *problem = "the gallery has no window for the command";
      return false;
    }
    WPARAM id = WPARAM(std::strtoul(s.args[0].c_str(), nullptr, 0));
    if (s.args.size() > 1) {
      // With a path as LPARAM: sent, so that the path lives while it is used.
      std::u16string path = Widen(s.args[1]);
      LRESULT r = SendMessageW(front, WM_COMMAND, id, reinterpret_cast<LPARAM>(path.c_str()));
      Show("scenario: command " + s.args[0] + " answered " + std::to_string(long(r)) + "\n");
    } else {
      PostMessageW(front, WM_COMMAND, id, 0);
    }
    Settle();
    return true;
  }
  if (c == "menu") {
    HWND frame = gallery_->frame();
    if (!frame || !IsWindow(frame)) {
      *problem = "the gallery has no menu";
      return false;
    }
    seam_.ChooseMenuItem(UINT(std::strtoul(s.args[0].c_str(), nullptr, 0)));
    RECT rc;
    GetClientRect(frame, &rc);
    POINT pt = pimg::SoftKeyPoint(rc, true);
    ClientToScreen(frame, &pt);
    seam_.Tap(pt.x, pt.y);
    Settle();
    return true;
  }
  if (c == "copydata") {
    if (!SendCopyData(gallery_->frame())) {
      *problem = "the gallery has no frame";
      return false;
    }
    Settle();
    return true;
  }
  if (c == "scroll" && s.args[0] == "to") {
    POINT pt;
    return ScrollToItem(int(std::strtol(s.args[2].c_str(), nullptr, 0)), &pt, problem);
  }
  if (c == "scroll") {
    int count = s.args.size() > 1 ? int(std::strtol(s.args[1].c_str(), nullptr, 0)) : 1;
    HWND lv = gallery_->listView();
    if (!lv || !IsWindow(lv)) {
      *problem = "the list is gone";
      return false;
    }
    for (int i = 0; i < count; ++i) PageList(lv, s.args[0] == "down");
    return true;
  }
  *problem = "unknown command '" + c + "'";
  return false;
}

bool Session::Run(const Script &script, std::string *error) {
  seam_.TakeClock();
  for (const struct Step &s : script.steps) {
    std::string text = s.command;
    for (const std::string &a : s.args) {
      std::string shown = Shown(a, 300);
      text += " " + (a.find(' ') != std::string::npos ? "\"" + shown + "\"" : shown);
    }
    Emit("scenario: " + std::to_string(s.line) + ": " + text + "\n");
    std::string problem;
    if (!Step(script, s, &problem)) {
      if (options_.keepGoing && (s.command == "expect" || s.command == "reject")) {
        Emit("scenario: " + std::to_string(s.line) + ": check failed: " + problem + "\n");
        if (error->empty()) *error = Where(script.name, s.line) + problem;
        continue;
      }
      *error = Where(script.name, s.line) + problem;
      Finish();
      return false;
    }
    if (options_.stepPlayed) options_.stepPlayed(s);
    if (options_.afterStep && !options_.afterStep()) {
      Emit("scenario: the window was closed; the rest of the scenario is not played\n");
      break;
    }
  }
  if (options_.userTurn) {
    options_.userTurn(gallery_ && gallery_->frame() && IsWindow(gallery_->frame()) ? gallery_->frame() : nullptr);
    Collect();
    if (gallery_) {
      // Closed as the step "close" does.
      struct Step close;
      close.command = "close";
      std::string problem;
      Step(script, close, &problem);
    }
  }
  Finish();
  return error->empty();
}

}  // namespace play

bool Play(const Script &script, DeviceSeam &seam, const PlayerOptions &options, std::string *error) {
  error->clear();
  play::Session session(seam, options);
  return session.Run(script, error);
}

}  // namespace scenario
