// Scenario.cpp - parsing and playing scenarios.
#include "Scenario.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <msgqueue.h>
#include <objbase.h>

#include "Gallery.h"
#include "ScreenMatch.h"

namespace scenario {

namespace {

// The counts leave out the command word itself. ParseScript checks them before CheckArgs runs,
// which is why CheckArgs and the steps may read args up to minArgs without testing the size.
struct Syntax {
  const char *command;
  int minArgs;
  int maxArgs;
};

const Syntax kSyntax[] = {
    {"start", 0, 1}, {"tap", 2, 2},        {"key", 1, 1},    {"command", 1, 2}, {"menu", 1, 1}, {"scroll", 1, 3},
    {"wait", 1, 1},  {"capture", 1, 1},    {"screenshot", 0, 1}, {"expect", 1, 1}, {"close", 0, 0},
    {"reject", 1, 1}, {"set", 3, 3},       {"registry", 2, 2}, {"automation", 0, 0}, {"states", 0, 0},
    {"program", 1, 1}, {"run", 1, 2},      {"picker", 1, 1}, {"captures", 0, 0}, {"windows", 0, 0},
    {"copydata", 0, 1}, {"selection", 0, 1}, {"forget", 0, 0}, {"drag", 4, 64}, {"match-screen", 1, 2},
    {"press", 2, 2}, {"release", 2, 2},
};

struct KeyName {
  const char *name;
  UINT vk;
};

const KeyName kKeys[] = {
    {"up", VK_UP},     {"down", VK_DOWN},     {"left", VK_LEFT}, {"right", VK_RIGHT},
    {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"home", VK_HOME}, {"end", VK_END},
    {"pageup", VK_PRIOR}, {"pagedown", VK_NEXT},
};

// The prefix of messages about a script line: "demo.txt:12: ".
std::string Where(const std::string &name, int line) { return name + ":" + std::to_string(line) + ": "; }

// Splits a line into words; double quotes group (no escapes).  False on an
// unterminated quote.
bool Split(const std::string &line, std::vector<std::string> *words) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // A # begins a comment only where a word could begin, so a#b stays one word.
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    // Quotes count only at the start of a word: ab"c d" gives ab"c and d". An empty pair gives an
    // empty word, which is how a step passes an empty argument.
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      w = line.substr(i + 1, end - i - 1);
      // Whatever follows the closing quote directly starts a new word: "a"b gives a and b.
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    words->push_back(w);
  }
  return true;
}

// long long: the range of a command number does not fit a 32-bit long.
bool ToInt(const std::string &s, long long lo, long long hi, long *out) {
  // strtoll takes nothing from an empty string, and the end test below would then hold and let it
  // pass as 0.
  if (s.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char *end = nullptr;
  // Base 0 reads 0x10 as 16 and 010 as 8. The end test then demands that the whole word was used,
  // so 12a is refused.
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || end != s.c_str() + s.size() || v < lo || v > hi) return false;
  *out = long(v);
  return true;
}

bool FindKey(const std::string &name, UINT *vk) {
  for (const KeyName &k : kKeys)
    if (name == k.name) {
      *vk = k.vk;
      return true;
    }
  return false;
}

// A saved picture's name: a PNG file inside the scenario's folder (relative,
// no "..", no backslashes); an empty string when it is one.
std::string CheckPictureName(const std::string &name) {
  const std::string want = "match-screen wants a .png file inside the scenario's folder (a relative path without ..)";
  if (name.size() < 5 || name.compare(name.size() - 4, 4, ".png") != 0) return want;
  if (name[0] == '/' || name.find('\\') != std::string::npos || name.find(':') != std::string::npos) return want;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "..") return want;
    if (slash == std::string::npos) return "";
    start = slash + 1;
  }
}

// Checks a step's arguments; an empty string when they are fine.
std::string CheckArgs(const Step &s) {
  long v = 0;
  if (s.command == "tap") {
    if (s.args[0] == "item") return ToInt(s.args[1], 0, INT_MAX, &v) ? "" : "tap item wants an item number";
    if (!ToInt(s.args[0], -32768, 32767, &v) || !ToInt(s.args[1], -32768, 32767, &v))
      return "tap wants X and Y (whole numbers) or 'item N'";
  } else if (s.command == "key") {
    UINT vk;
    if (!FindKey(s.args[0], &vk)) return "unknown key '" + Shown(s.args[0]) + "'";
  } else if (s.command == "picker" && s.args[0] == "menu") {
  } else if (s.command == "command" || s.command == "menu" || s.command == "picker") {
    if (!ToInt(s.args[0], 0, 0xFFFFFFFFLL, &v)) return s.command + " wants a command number";
  } else if (s.command == "scroll" && s.args[0] == "to") {
    if (s.args.size() != 3 || s.args[1] != "item" || !ToInt(s.args[2], 0, INT_MAX, &v))
      return "scroll to wants 'item N'";
  } else if (s.command == "scroll") {
    if (s.args[0] != "down" && s.args[0] != "up") return "scroll wants 'down', 'up' or 'to item N'";
    if (s.args.size() > 2) return "wrong number of arguments for 'scroll'";
    if (s.args.size() > 1 && !ToInt(s.args[1], 1, 1000, &v)) return "scroll wants a count from 1 to 1000";
  } else if (s.command == "wait") {
    if (!ToInt(s.args[0], 0, 3600000, &v)) return "wait wants milliseconds (0 to 3600000)";
  } else if (s.command == "capture") {
    if (s.args[0] != "picture" && s.args[0] != "cancel" && s.args[0] != "fail")
      return "capture wants 'picture', 'cancel' or 'fail'";
  } else if (s.command == "expect" || s.command == "reject") {
    if (s.args[0].empty()) return s.command + " wants a text";
  } else if (s.command == "selection" && !s.args.empty()) {
    if (!ToInt(s.args[0], 0, INT_MAX, &v)) return "selection wants an item number";
  } else if (s.command == "program" || s.command == "run") {
    if (s.args[0].empty() || s.args[0][0] != '\\') return s.command + " wants a program's device path";
  } else if (s.command == "drag") {
    if (s.args.size() % 2 != 0) return "drag wants pairs of X and Y";
    for (const std::string &a : s.args)
      if (!ToInt(a, -32768, 32767, &v)) return "drag wants X and Y (whole numbers), from the press to the release";
  } else if (s.command == "press" || s.command == "release") {
    if (!ToInt(s.args[0], -32768, 32767, &v) || !ToInt(s.args[1], -32768, 32767, &v))
      return s.command + " wants X and Y (whole numbers)";
  } else if (s.command == "match-screen") {
    std::string bad = CheckPictureName(s.args[0]);
    if (!bad.empty()) return bad;
    Tolerance t;
    if (s.args.size() > 1 && !ParseTolerance(s.args[1], &t, &bad)) return bad;
  } else if (s.command == "set") {
    RegistryValue value;
    std::string bad;
    if (s.args[2] != "-" && !ParseRegistryValue(s.args[2], &value, &bad)) return "set: " + bad;
  }
  return "";
}


// ---- the player -------------------------------------------------------------------------------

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
  // Tells a gallery that was closed from one not started yet, as gallery_ is null in both cases.
  // Once set, neither "start" nor the automatic start opens another.
  bool closed_ = false;
  // Whether CoInitializeEx succeeded and still needs its CoUninitialize.
  bool comStarted_ = false;
  std::string port_;
  std::string shown_;     // what the steps printed ("scenario: ..." lines)
  HANDLE states_ = nullptr;  // reader of the automation channel
};

// Handles what waits for the gallery's thread; answers how many posted,
// input, paint and timer messages it handled (sent ones are handled inside).
int PumpGallery() {
  MSG msg;
  int handled = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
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

// Lets the gallery and the device's other programs run until none has
// anything left to do: then nothing changes until the next step.  The
// programs can only be woken by the gallery's thread (which is idle when its
// queue is empty) or by the clock, which only the steps move.
void Session::Settle() {
  for (int round = 0; round < 4; ++round) {
    pimg::PumpMessages();
    seam_.SettlePrograms();
  }
  RunUntilIdle();
  Collect();
}

void Session::RunUntilIdle() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    PumpGallery();
    if (seam_.ProgramsIdle() && PumpGallery() == 0 && seam_.ProgramsIdle()) break;
    if (std::chrono::steady_clock::now() > limit) {
      Emit("scenario: the device's programs are still busy after 20 s; going on\n");
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Runs for "start" and, with an empty folder, before the first step that needs the gallery. A
// second gallery or a new one after closing is refused.
bool Session::Start(const std::string &folder, std::string *problem) {
  if (gallery_) {
    *problem = "the gallery is already running";
    return false;
  }
  if (closed_) {
    *problem = "the gallery was closed";
    return false;
  }
  // The result is kept because only a successful call may be balanced in Finish; SUCCEEDED also
  // covers S_FALSE, which needs balancing too.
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

// Safe to repeat: Run, the step "close" and the destructor all end here, and each resource is
// cleared once released. Messages are pumped between Close and reset so that those left by closing
// are handled while the gallery object still exists. COM ends last, after the gallery is gone.
void Session::Finish() {
  if (states_) CloseMsgQueue(states_);
  states_ = nullptr;
  if (gallery_) {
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
// buttons that a desktop scroll bar has at its ends.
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
    POINT pt = {rc.right - rc.right / 4, rc.bottom - 2};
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

// The folder part of a path as given ("" for a bare name).
std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Session::MatchScreen(const Script &script, const struct Step &s, std::string *problem) {
  Settle();
  Picture screen;
  if (!seam_.ReadScreen(&screen)) {
#if defined(_WIN32)
    Emit("scenario: skipped on Windows: comparing the screen with " + s.args[0] + "\n");
#else
    Emit("scenario: match-screen skipped (the screen cannot be read here)\n");
#endif
    return true;
  }
  // "%display%" names the display, so that a scenario keeps a picture per
  // display profile.
  std::string name = s.args[0];
  bool perDisplay = false;
  for (size_t at; (at = name.find("%display%")) != std::string::npos; perDisplay = true)
    name.replace(at, 9, DisplayName(screen.width, screen.height));
  const std::string path = FolderOf(script.name) + name;
  Tolerance tolerance;
  std::string bad;
  if (s.args.size() > 1) ParseTolerance(s.args[1], &tolerance, &bad);  // checked when parsed
  Picture saved;
  std::string why;
  const bool have = seam_.ReadPicture(path, &saved, &why);
  if (options_.updateScreens) {
    if (have && Compare(screen, saved, 0).count == 0 && saved.width == screen.width && saved.height == screen.height) {
      Emit("scenario: screen unchanged in " + path + "\n");
      return true;
    }
    if (!seam_.WritePicture(path, screen, &why)) {
      *problem = why;
      return false;
    }
    Emit("scenario: screen written to " + path + " (--update-screens)\n");
    return true;
  }
  if (!have) {
    if (perDisplay && why.find("no such picture") != std::string::npos) {
      Emit("scenario: no saved picture " + path + " for this display; not compared\n");
      return true;
    }
    *problem = why + (why.find("no such picture") != std::string::npos ? " (--update-screens writes it)" : "");
    return false;
  }
  if (saved.width != screen.width || saved.height != screen.height) {
    *problem = "the screen is " + std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", " + path +
               " is " + std::to_string(saved.width) + "x" + std::to_string(saved.height);
    return false;
  }
  Difference d = Compare(screen, saved, tolerance.channel);
  if (d.count <= tolerance.pixels) {
    Emit("scenario: screen matches " + path +
         (d.count ? " (" + std::to_string(d.count) + " pixels differ, within the tolerance)" : std::string()) + "\n");
    return true;
  }
  // The difference picture and the screen as it is, beside the scenario's
  // screenshots (the folder of the screenshot file, else the current folder).
  std::string stem = BaseName(name).substr(0, BaseName(name).size() - 4);
  std::string folder = FolderOf(options_.screenshotPath);
  std::string diffPath = folder + stem + "-diff.png", screenPath = folder + stem + "-screen.png";
  std::string written;
  if (seam_.WritePicture(diffPath, d.picture, &why) && seam_.WritePicture(screenPath, screen, &why))
    written = "; the difference (red) in " + diffPath + ", the screen in " + screenPath;
  else
    written = "; no difference picture: " + why;
  *problem = "the screen differs from " + path + " in " + std::to_string(d.count) + " pixels (within x " +
             std::to_string(d.left) + " to " + std::to_string(d.right - 1) + ", y " + std::to_string(d.top) +
             " to " + std::to_string(d.bottom - 1) + ")" + written;
  return false;
}

// Works on UTF-16 units, so a character outside ASCII prints as ? and a surrogate pair as two of
// them.
std::string Narrow(const std::u16string &s) {
  std::string out;
  for (char16_t ch : s) out += ch < 0x80 ? char(ch) : '?';
  return out;
}

// Brings the accepted spellings to one form under HKEY_LOCAL_MACHINE: HKLM\Software\X and
// \Software\X both give Software\X.
std::u16string RegistryPath(const std::string &key) {
  std::string k = key;
  for (const char *prefix : {"HKLM\\", "HKEY_LOCAL_MACHINE\\"})
    if (k.rfind(prefix, 0) == 0) k = k.substr(std::string(prefix).size());
  // A subkey must not start with a backslash (RegCreateKeyEx, Windows CE).
  while (!k.empty() && k[0] == '\\') k.erase(0, 1);
  return Widen(k);
}

// The value as a scenario writes it: dword:N (hex), N (decimal), "-" (none),
// else text.
LONG SetValue(const std::string &key, const std::string &name, const std::string &v) {
  HKEY h = nullptr;
  std::u16string n = Widen(name);
  // Deleting aims at the value being absent, so a key or value that does not exist counts as
  // success.
  if (v == "-") {
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(RegistryPath(key).c_str()), 0, 0, &h);
    if (rc != ERROR_SUCCESS) return ERROR_SUCCESS;  // no key, no value
    RegDeleteValueW(h, reinterpret_cast<LPCWSTR>(n.c_str()));
    RegCloseKey(h);
    return ERROR_SUCCESS;
  }
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(RegistryPath(key).c_str()), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &h, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  RegistryValue value;
  std::string bad;
  // Scripts have passed the same test in CheckArgs; it matters for calls that bypass it. The key
  // is open by now and must be closed before leaving.
  if (!ParseRegistryValue(v, &value, &bad)) {
    RegCloseKey(h);
    return ERROR_INVALID_DATA;
  }
  if (value.isDword) {
    rc = RegSetValueExW(h, reinterpret_cast<LPCWSTR>(n.c_str()), 0, REG_DWORD,
                        reinterpret_cast<const BYTE *>(&value.dword), sizeof value.dword);
  } else {
    std::u16string t = Widen(value.text);
    // The size of a REG_SZ is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
    rc = RegSetValueExW(h, reinterpret_cast<LPCWSTR>(n.c_str()), 0, REG_SZ, reinterpret_cast<const BYTE *>(t.c_str()),
                        DWORD((t.size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(h);
  return rc;
}

// Texts longer than this many characters are cut for display.
constexpr size_t kShownText = 200;

std::string ShowValue(const std::string &key, const std::string &name) {
  HKEY h = nullptr;
  // Replaced only after a successful read, so a missing key, a missing value and a failed query
  // all print as absent.
  std::string what = "absent";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(RegistryPath(key).c_str()), 0, 0, &h) ==
      ERROR_SUCCESS) {
    std::u16string n = Widen(name);
    DWORD size = 0, type = 0;
    // The first query has no buffer and only asks for type and size; the second fetches the data.
    LONG rc = RegQueryValueExW(h, reinterpret_cast<LPCWSTR>(n.c_str()), nullptr, &type, nullptr, &size);
    std::vector<BYTE> buf;
    if (rc == ERROR_SUCCESS) {
      // Room for a terminator the value may lack.
      buf.assign(size_t(size) + 2, 0);
      DWORD got = size;
      rc = RegQueryValueExW(h, reinterpret_cast<LPCWSTR>(n.c_str()), nullptr, &type, buf.data(), &got);
      size = got;
    }
    if (rc == ERROR_SUCCESS) {
      if (type == REG_DWORD && size == 4) {
        DWORD d;
        std::memcpy(&d, buf.data(), 4);
        what = "dword:" + std::to_string(d);
      } else if (type == REG_SZ) {
        std::u16string text(reinterpret_cast<const char16_t *>(buf.data()), size / 2);
        // The stored size normally counts the terminator, so the text is cut at its first zero: 8
        // bytes give 4 units, of which "abc" remains.
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        if (text.size() > kShownText)
          what = "[" + Narrow(text.substr(0, kShownText)) + "...] (" + std::to_string(size) + " bytes)";
        else
          what = "[" + Narrow(text) + "]";
      } else {
        what = "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes";
      }
    }
    RegCloseKey(h);
  }
  return "scenario: registry " + key + " " + name + " = " + what + "\n";
}

// Empties the queue: the timeout is 0, so the loop ends once nothing is waiting. Callers settle
// first to let the records arrive. Without a reader the result is empty.
std::string Session::ReadStates() {
  std::string out;
  for (;;) {
    BYTE buf[1024];
    DWORD n = 0, flags = 0;
    if (!states_ || !ReadMsgQueue(states_, buf, sizeof buf, &n, 0, &flags)) break;
    // A record is 96 bytes of name, 4 of type and 128 of value, together 228. Other sizes are
    // reported and skipped, since their fields could not be located.
    if (n != 228) {
      out += "scenario: state record of " + std::to_string(n) + " bytes\n";
      continue;
    }
    // Each array is one unit longer than its field (48 and 64) and zeroed, so a name or text that
    // fills its field still ends in a zero.
    char16_t name[49] = {}, text[65] = {};
    std::memcpy(name, buf, 96);
    DWORD type;
    std::memcpy(&type, buf + 96, 4);
    out += "scenario: state " + Narrow(name) + " = ";
    // Type 1 holds text; any other type is read as a signed 32-bit number from the same offset.
    if (type == 1) {
      std::memcpy(text, buf + 100, 128);
      out += "[" + Narrow(text) + "]\n";
    } else {
      int32_t v;
      std::memcpy(&v, buf + 100, 4);
      out += std::to_string(v) + "\n";
    }
  }
  return out;
}

std::string ProgramOf(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  WCHAR path[MAX_PATH] = {};
  // The process id stands in for a module handle, the Windows CE way to ask for another process's
  // file name. Where that fails the program shows as "?".
  if (pid == 0 || GetModuleFileNameW(reinterpret_cast<HMODULE>(UINT_PTR(pid)), path, MAX_PATH) == 0) return "?";
  return Narrow(reinterpret_cast<const char16_t *>(path));
}

std::string WindowLine(HWND w, const std::string &indent) {
  // The buffers cut class names and captions to 127 characters.
  WCHAR cls[128] = {}, text[128] = {};
  GetClassNameW(w, cls, 128);
  GetWindowTextW(w, text, 128);
  return "scenario: window " + indent + "[" + Narrow(reinterpret_cast<const char16_t *>(cls)) + "] [" +
         Narrow(reinterpret_cast<const char16_t *>(text)) + "] of " + ProgramOf(w) +
         (IsWindowVisible(w) ? "" : " (hidden)") + "\n";
}

// The LPARAM carries the vector to fill; returning TRUE keeps the enumeration going to the last
// window.
BOOL CALLBACK CollectWindow(HWND w, LPARAM l) {
  reinterpret_cast<std::vector<HWND> *>(l)->push_back(w);
  return TRUE;
}

// A program outside the device: its path has a drive ("C:\\windows\\..."),
// which no program of the device's file system has.  Desktop Windows runs
// programs of its own that make top-level windows (the shell's desktop
// process with its hidden tray and DDE windows); they are not the device's.
bool OutsideDevice(const std::string &program) {
  return program.size() >= 3 && program[1] == ':' && program[2] == '\\';
}

std::string Session::ListWindows() {
  std::vector<HWND> top;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&top));
  std::string out;
  for (HWND w : top)
    if (!OutsideDevice(ProgramOf(w))) out += WindowLine(w, "");
  return out;
}

// The frame of the gallery that another program shows in a picker.
HWND Session::PickerFrame() {
  std::vector<HWND> top;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&top));
  // The session's own gallery has a frame of the same class and must not be taken for one in a
  // picker.
  HWND own = gallery_ ? gallery_->frame() : nullptr;
  for (HWND w : top) {
    // Breadth first through the window's descendants.
    std::vector<HWND> level = {w};
    // Depth 0 is the top-level window itself, so the search goes five generations below it.
    for (int depth = 0; depth < 6 && !level.empty(); ++depth) {
      std::vector<HWND> next;
      for (HWND h : level) {
        WCHAR cls[64] = {};
        GetClassNameW(h, cls, 64);
        // The GetParent test passes over a frame that stands alone on the desktop. The first match
        // in EnumWindows order wins.
        if (h != own && std::u16string(reinterpret_cast<const char16_t *>(cls)) == u"PimgFrame" && GetParent(h))
          return h;
        for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) next.push_back(c);
      }
      level.swap(next);
    }
  }
  return nullptr;
}

// True means the message was sent, whatever the frame answered. The size counts the terminator: 9
// units, 18 bytes.
bool SendCopyData(HWND frame) {
  if (!frame || !IsWindow(frame)) return false;
  static const char16_t kData[] = u"scenario";
  COPYDATASTRUCT cds;
  cds.dwData = 1;
  cds.cbData = sizeof kData;
  cds.lpData = const_cast<char16_t *>(kData);
  SendMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  return true;
}

bool Session::DeviceStep(const struct Step &s, std::string *problem, bool *ok) {
  const std::string &c = s.command;
  *ok = true;
  // Without an argument the step concerns the session's own gallery and is left to Step, which
  // starts it if needed.
  if (c == "copydata" && !s.args.empty()) {
    if (s.args[0] != "picker" || !SendCopyData(PickerFrame())) {
      *problem = "no program shows the gallery in a picker";
      *ok = false;
    }
    Settle();
    return true;
  }
  if (c == "set") {
    if (SetValue(s.args[0], s.args[1], s.args[2]) != ERROR_SUCCESS) {
      *problem = "cannot set " + s.args[0] + " " + s.args[1];
      *ok = false;
    }
    return true;
  }
  if (c == "registry") {
    Show(ShowValue(s.args[0], s.args[1]));
    return true;
  }
  // Handled without starting the gallery, so a script can switch the states on before its first
  // gallery step.
  if (c == "automation") {
    // The module publishes its states while "AutoTestEnable" is set when it
    // hooks the gallery; the reader takes them from the queue.
    SetValue("\\Software\\Norva\\UnitTester\\Lumora", "AutoTestEnable", "1");
    // The reader is made once and kept until Finish; repeating the step uses the same one.
    if (!states_) {
      MSGQUEUEOPTIONS o;
      std::memset(&o, 0, sizeof o);
      o.dwSize = sizeof o;
      // Lets the reader's queue be used while no writer has it open.
      o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
      // Matches the buffer in ReadStates; a read with a buffer smaller than the waiting message
      // fails.
      o.cbMaxMessage = 1024;
      o.bReadAccess = TRUE;
      states_ = CreateMsgQueue(reinterpret_cast<LPCWSTR>(u"NorvaAutoTesting"), &o);
    }
    if (!states_) {
      *problem = "the automation channel cannot be read";
      *ok = false;
    }
    return true;
  }
  if (c == "states") {
    Settle();
    Show(ReadStates());
    return true;
  }
  if (c == "program") {
    if (!seam_.AddPickerHost(s.args[0])) {
      *problem = "cannot make " + s.args[0] + " a picker host here";
      *ok = false;
    }
    return true;
  }
  if (c == "run") {
    std::u16string program = Widen(s.args[0]);
    std::string line = s.args.size() > 1 ? s.args[1] : "";
    // %frame% and %pickerframe%: the handle (hex) of the gallery's frame, or
    // of the gallery's frame in another program's picker.
    for (const char *name : {"%frame%", "%pickerframe%"}) {
      // Only the first occurrence of each name is replaced.
      size_t at = line.find(name);
      if (at == std::string::npos) continue;
      // Without such a window the handle is null and the text becomes 0, which gwes takes as "no
      // owner".
      HWND h = std::string(name) == "%frame%" ? (gallery_ ? gallery_->frame() : nullptr) : PickerFrame();
      char hex[32];
      std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
      line.replace(at, std::strlen(name), hex);
    }
    std::u16string args = Widen(line);
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);
    // CreateProcessW may write to its command line, so it gets the buffer of a local string; an
    // empty one is passed as null.
    if (!CreateProcessW(reinterpret_cast<LPCWSTR>(program.c_str()),
                        args.empty() ? nullptr : reinterpret_cast<LPWSTR>(&args[0]), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, nullptr, &pi)) {
      *problem = "cannot start " + s.args[0] + " (error " + std::to_string(GetLastError()) + ")";
      *ok = false;
      return true;
    }
    // Closing the handles does not end the program. Settle finds it again through the seam's list
    // of running programs.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Settle();
    return true;
  }
  if (c == "picker") {
    HWND frame = PickerFrame();
    if (!frame) {
      *problem = "no program shows the gallery in a picker";
      *ok = false;
      return true;
    }
    if (s.args[0] == "menu") {
      // The gallery's right soft key in the picker; the menu is looked at and
      // dismissed.  Sent, so that the menu has been shown when it returns.
      RECT rc;
      GetClientRect(frame, &rc);
      // 0 dismisses the menu. It must be set first, because the menu opens while one of the two
      // messages below is handled.
      seam_.ChooseMenuItem(0);
      SendMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.right - rc.right / 4, rc.bottom - 2));
      SendMessageW(frame, WM_LBUTTONUP, 0, MAKELPARAM(rc.right - rc.right / 4, rc.bottom - 2));
      Settle();
      Show(seam_.LastMenu());
      return true;
    }
    // Sent: the picker's program handles it (and a capture) before the next step.
    LRESULT r = SendMessageW(frame, WM_COMMAND, WPARAM(std::strtoul(s.args[0].c_str(), nullptr, 0)), 0);
    Show("scenario: picker command " + s.args[0] + " answered " + std::to_string(long(r)) + "\n");
    Settle();
    return true;
  }
  if (c == "captures") {
    Settle();
    Show(seam_.TakeCaptures());
    return true;
  }
  if (c == "windows") {
    Settle();
    Show(ListWindows());
    return true;
  }
  if (c == "selection") {
    // The list of the gallery in a picker when there is one, else the gallery's.
    HWND frame = PickerFrame();
    HWND lv = nullptr;
    if (frame) {
      // Another program's gallery object is out of reach, so its list is found by position: the
      // first child of the frame's first child. A change in how those windows are nested or
      // ordered breaks this.
      HWND pane = GetWindow(frame, GW_CHILD);
      lv = pane ? GetWindow(pane, GW_CHILD) : nullptr;
    } else if (gallery_) {
      lv = gallery_->listView();
    }
    if (!lv || !IsWindow(lv)) {
      *problem = "there is no list";
      *ok = false;
      return true;
    }
#if defined(_WIN32)
    // A real Windows process cannot hand another its LVITEMW by address.
    DWORD owner = 0;
    GetWindowThreadProcessId(lv, &owner);
    if (!s.args.empty() && owner != GetCurrentProcessId()) {
      Show("scenario: skipped on Windows: selecting item " + s.args[0] + " of another program's list\n");
    } else
#endif
    if (!s.args.empty()) {
      LVITEMW it;
      std::memset(&it, 0, sizeof it);
      // The mask names the bits to change and the state gives them their value, so the item gets
      // both the focus and the selection.
      it.state = it.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
      SendMessageW(lv, LVM_SETITEMSTATE, WPARAM(std::strtol(s.args[0].c_str(), nullptr, 0)),
                   reinterpret_cast<LPARAM>(&it));
    }
    Settle();
    int n = int(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0));
    std::string marked;
    for (int i = 0; i < n; ++i) {
      UINT st = UINT(SendMessageW(lv, LVM_GETITEMSTATE, WPARAM(i), LVIS_FOCUSED | LVIS_SELECTED));
      if (st == 0) continue;
      // An s stands for selected and an f for focused: item 3 with both adds " 3sf", and items
      // with neither are left out.
      marked += " " + std::to_string(i) + ((st & LVIS_SELECTED) ? "s" : "") + ((st & LVIS_FOCUSED) ? "f" : "");
    }
    Show("scenario: " + std::to_string(n) + " items, marked:" + (marked.empty() ? " none" : marked) + "\n");
    return true;
  }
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

}  // namespace

namespace {

// The length of the valid UTF-8 sequence at s[i] and its code point; 0 when
// the bytes there do not start one.
size_t DecodeUtf8(const std::string &s, size_t i, uint32_t *cp) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t len;
  uint32_t v, min;
  // C0 and C1 could only begin overlong forms, and lead bytes from F5 up lie above U+10FFFF, so
  // none of them starts a sequence.
  if (c >= 0xC2 && c <= 0xDF) len = 2, v = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, v = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, v = c & 0x07, min = 0x10000;
  else return 0;
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    // E2 82 AC builds up as 2, 0x82 and 0x20AC.
    v = (v << 6) | (t & 0x3F);
  }
  // The minimum refuses overlong forms: E0 80 80 decodes to 0, which is below 0x800. Surrogates
  // are not characters in UTF-8.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

// How many bytes of the invalid sequence at s[i] count as one: a lead byte
// with the continuation bytes that could still belong to it.
size_t InvalidLength(const std::string &s, size_t i) {
  // The result is at least 1, so callers move on. E2 82 before an A counts as 2 bytes and gives
  // one replacement character, while in E0 80 each byte counts alone, because after E0 the second
  // byte starts at A0.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t want = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  size_t n = 1;
  while (n < want && i + n < s.size()) {
    const unsigned char t = static_cast<unsigned char>(s[i + n]);
    // The second byte's range rules out overlong forms, surrogates and code
    // points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (n == 1 && c == 0xE0) lo = 0xA0;
    if (n == 1 && c == 0xED) hi = 0x9F;
    if (n == 1 && c == 0xF0) lo = 0x90;
    if (n == 1 && c == 0xF4) hi = 0x8F;
    if (t < lo || t > hi) break;
    ++n;
  }
  return n;
}

}  // namespace

std::u16string Widen(const std::string &s) {
  std::u16string out;
  // Enough for any input: a character takes no more UTF-16 units than it has UTF-8 bytes.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8(s, i, &cp);
    if (len == 0) {
      out += u'\uFFFD';
      i += InvalidLength(s, i);
      continue;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
      // DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Shown(const std::string &s, size_t limit) {
  std::string out;
  size_t i = 0;
  // The limit is tested before each piece is added, so a character or escape is not cut in half
  // and the text may run up to 3 bytes over.
  while (i < s.size() && out.size() < limit) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8(s, i, &cp);
    // Control characters and invalid bytes are written as escapes, one byte at a time: a line feed
    // shows as \x0A. This keeps a message on one line and valid UTF-8.
    if (len == 0 || cp < 0x20 || cp == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(s[i]));
      out += hex;
      ++i;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  // The number is the length of the whole original string, so a cut text can be told from a short
  // one.
  if (i < s.size()) out += "... (" + std::to_string(s.size()) + " bytes)";
  return out;
}

bool ParseRegistryValue(const std::string &v, RegistryValue *out, std::string *error) {
  *out = RegistryValue();
  if (v.rfind("sz:", 0) == 0) {  // text, whatever it looks like
    out->text = v.substr(3);
    return true;
  }
  const bool hex = v.rfind("dword:", 0) == 0;
  const bool decimal = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
  // What looks like a number but is not written as one would silently become
  // text: a sign, or C's 0x.
  const bool signedNumber = v.size() > 1 && (v[0] == '-' || v[0] == '+') &&
                            v.find_first_not_of("0123456789", 1) == std::string::npos;
  const bool cHex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X') &&
                    v.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
  if (signedNumber || cHex) {
    // The value is quoted once; the ways to write it repeat it only when it is short.
    const bool shortValue = v.size() <= 24;
    *error = "'" + Shown(v) + "' is neither a number nor meant as text: a REG_DWORD is written as decimal digits " +
             "(0 to 4294967295, no sign) or dword:HEX (" +
             (cHex ? (shortValue ? "dword:" + Shown(v.substr(2)) : std::string("dword:HEX"))
                   : std::string("dword:ffffffff for -1")) +
             "); sz:" + (shortValue ? Shown(v) : std::string("TEXT")) + " sets the text";
    return false;
  }
  if (!hex && !decimal) {
    out->text = v;
    return true;
  }
  const std::string digits = hex ? v.substr(6) : v;
  uint64_t n = 0;
  bool fits = !digits.empty();
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) {
      *error = "'" + Shown(v) + "' is not a number (dword: wants hexadecimal digits)";
      return false;
    }
    n = n * (hex ? 16 : 10) + uint64_t(d);
    if (n > 0xFFFFFFFFull) fits = false, n = 0x100000000ull;
  }
  if (digits.empty()) {
    *error = "'" + Shown(v) + "' is not a number (dword: wants hexadecimal digits)";
    return false;
  }
  if (!fits) {
    *error = "'" + Shown(v) + "' does not fit a 32-bit value (" + (hex ? "at most dword:ffffffff" : "at most 4294967295") + ")";
    return false;
  }
  out->isDword = true;
  out->dword = DWORD(n);
  return true;
}

std::string StepText(const Step &step) {
  std::string line = step.command;
  for (const std::string &a : step.args) {
    bool quote = a.empty() || a.find_first_of(" \t#") != std::string::npos;
    line += " " + (quote ? "\"" + a + "\"" : a);
  }
  return line;
}

// Stops at the first bad line. The steps parsed before it stay in *script, so the result is usable
// only when true is returned.
bool ParseScript(const std::string &name, const std::string &text, Script *script, std::string *error) {
  script->name = name;
  script->steps.clear();
  size_t start = 0;
  // A UTF-8 byte-order mark is not part of the first line.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Skips the newline; after a last line without one, start passes the end and the loop stops.
    start = end + 1;
    // Empty lines and comments are counted too, so that numbers in messages match the file.
    ++number;
    // The numeric checks and the key search read words as C strings, which a NUL would cut short.
    // The column counts bytes from 1.
    size_t nul = line.find('\0');
    if (nul != std::string::npos) {
      *error = Where(name, number) + "a NUL byte at column " + std::to_string(nul + 1) +
               " (a scenario is UTF-8 text)";
      return false;
    }
    std::vector<std::string> words;
    if (!Split(line, &words)) {
      *error = Where(name, number) + "unterminated quote";
      return false;
    }
    if (words.empty()) continue;
    Step s;
    s.line = number;
    s.command = words[0];
    s.args.assign(words.begin() + 1, words.end());
    const Syntax *syntax = nullptr;
    for (const Syntax &k : kSyntax)
      if (s.command == k.command) syntax = &k;
    if (!syntax) {
      *error = Where(name, number) + "unknown command '" + Shown(s.command) + "'";
      return false;
    }
    if (int(s.args.size()) < syntax->minArgs || int(s.args.size()) > syntax->maxArgs) {
      *error = Where(name, number) + "wrong number of arguments for '" + s.command + "'";
      return false;
    }
    std::string bad = CheckArgs(s);
    if (!bad.empty()) {
      *error = Where(name, number) + bad;
      return false;
    }
    script->steps.push_back(std::move(s));
  }
  return true;
}

bool LoadScript(const std::string &path, Script *script, std::string *error) {
  // Only a regular file, and one of a scenario's size: a device, a FIFO or a
  // folder given as the scenario is named, never read on and on or waited on.
#ifdef _WIN32
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    *error = path + ": cannot read the scenario: " + (ec ? ec.message() : std::string("No such file or directory"));
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = path + ": " + (std::filesystem::is_directory(status) ? "is a folder" : "is not a regular file") +
             ", not a scenario file";
    return false;
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxScenarioBytes) {
    *error = path + ": the scenario has " + std::to_string(size) + " bytes; at most " +
             std::to_string(kMaxScenarioBytes) + " are read";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot read the scenario";
    return false;
  }
  std::string bytes;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxScenarioBytes) {
      *error = path + ": the scenario grew past " + std::to_string(kMaxScenarioBytes) + " bytes while it was read";
      return false;
    }
  }
#else
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot read the scenario: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  const char *kind = nullptr;
  if (::fstat(fd, &st) != 0) kind = "cannot be looked at";
  else if (S_ISDIR(st.st_mode)) kind = "is a folder";
  else if (S_ISFIFO(st.st_mode)) kind = "is a named pipe";
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) kind = "is a device";
  else if (S_ISSOCK(st.st_mode)) kind = "is a socket";
  else if (!S_ISREG(st.st_mode)) kind = "is not a regular file";
  if (kind) {
    ::close(fd);
    *error = path + ": " + kind + ", not a scenario file";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxScenarioBytes) {
    ::close(fd);
    *error = path + ": the scenario has " + std::to_string(st.st_size) + " bytes; at most " +
             std::to_string(kMaxScenarioBytes) + " are read";
    return false;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = path + ": cannot read the scenario: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxScenarioBytes) {
      *error = path + ": the scenario grew past " + std::to_string(kMaxScenarioBytes) + " bytes while it was read";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
#endif
  // UTF-16, with its byte-order mark or without (a NUL beside most ASCII
  // characters of the first line), is named rather than read as garbage.
  const char *utf16 = nullptr;
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) utf16 = "UTF-16LE";
  else if (bytes.compare(0, 2, "\xFE\xFF") == 0) utf16 = "UTF-16BE";
  else if (bytes.size() >= 4 && bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0)
    utf16 = "UTF-16LE (without a byte-order mark)";
  else if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0)
    utf16 = "UTF-16BE (without a byte-order mark)";
  if (utf16) {
    *error = path + ": the scenario is " + utf16 + "; save it as UTF-8";
    return false;
  }
  return ParseScript(path, bytes, script, error);
}

bool Play(const Script &script, DeviceSeam &seam, const PlayerOptions &options, std::string *error) {
  // Run treats any text in *error as a failure, so one left from an earlier call must go first.
  error->clear();
  Session session(seam, options);
  return session.Run(script, error);
}

}  // namespace scenario
