// A fresh device for each window-manager test, and a window procedure that
// records what it receives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <cesim/host.h>
#include <cesim/screen.h>

#include "ScratchDevice.h"

namespace wmtest {

// A message as a window procedure received it.  Equal records have the same
// window, message and parameters; a test that looks at the order only
// compares OrderOf(...) with a list of {window, message}.
struct Received {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool operator==(const Received &o) const {
    return hwnd == o.hwnd && msg == o.msg && wParam == o.wParam && lParam == o.lParam;
  }
};

inline std::ostream &operator<<(std::ostream &os, const Received &r) {
  return os << "{" << r.hwnd << " " << std::hex << r.msg << " " << r.wParam << " " << r.lParam << std::dec << "}";
}

// Which window received which message, in order.
using Order = std::vector<std::pair<HWND, UINT>>;
inline Order OrderOf(const std::vector<Received> &messages) {
  Order out;
  for (const Received &r : messages) out.emplace_back(r.hwnd, r.msg);
  return out;
}

// The messages that reach RecordingProc, in order.  Windows of other threads
// (a Program's) record too, so every access takes the lock; Messages() is a
// copy to look at.
class MessageLog {
 public:
  void push_back(const Received &r) {
    std::lock_guard<std::mutex> g(mu_);
    messages_.push_back(r);
  }
  void clear() {
    std::lock_guard<std::mutex> g(mu_);
    messages_.clear();
  }
  std::vector<Received> Messages() const {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
  }
  size_t size() const {
    std::lock_guard<std::mutex> g(mu_);
    return messages_.size();
  }
  bool empty() const { return size() == 0; }
  Received operator[](size_t i) const {
    std::lock_guard<std::mutex> g(mu_);
    return messages_.at(i);
  }
  Received front() const { return (*this)[0]; }

 private:
  mutable std::mutex mu_;
  std::vector<Received> messages_;
};

inline MessageLog &Log() {
  static MessageLog log;
  return log;
}

// Messages the recording procedure keeps (others pass unrecorded).
inline bool Recorded(UINT msg) {
  switch (msg) {
    case WM_CREATE: case WM_DESTROY: case WM_SIZE: case WM_MOVE: case WM_SHOWWINDOW:
    case WM_ACTIVATE: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_PAINT: case WM_ERASEBKGND:
    case WM_TIMER: case WM_COMMAND: case WM_USER: case WM_USER + 1: case WM_USER + 2:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR:
    case WM_INITMENUPOPUP: case WM_WINDOWPOSCHANGED:
      return true;
    default:
      return false;
  }
}

inline LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (Recorded(m)) Log().push_back(Received{h, m, w, l});
  return DefWindowProcW(h, m, w, l);
}

class WmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = testsupport::MakeScratchFolder("cesim-wm");
    ASSERT_FALSE(base_.empty());
    process_ = testsupport::BootAsGallery(base_);
    ASSERT_NE(process_, 0u);
    instance_ = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x10000));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = instance_;
    wc.lpszClassName = u"Recorder";
    wc.cbWndExtra = 16;
    ASSERT_NE(RegisterClassW(&wc), 0);
    Log().clear();
  }
  void TearDown() override {
    testsupport::ShutdownAndRemove(base_);
    Log().clear();
  }

  HWND Top(DWORD style = WS_VISIBLE, HWND owner = nullptr, RECT r = {0, 0, 240, 320}) {
    return CreateWindowExW(0, u"Recorder", u"top", style, r.left, r.top, r.right - r.left, r.bottom - r.top, owner,
                           nullptr, instance_, nullptr);
  }
  HWND Child(HWND parent, int id, RECT r = {0, 0, 50, 50}, DWORD style = WS_VISIBLE) {
    return CreateWindowExW(0, u"Recorder", u"child", WS_CHILD | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), instance_,
                           nullptr);
  }
  // Retrieves and dispatches everything that is waiting.
  int Pump() {
    MSG m;
    int n = 0;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
      ++n;
    }
    return n;
  }
  // The recorded messages of some kinds only.
  static std::vector<Received> Only(std::initializer_list<UINT> kinds) {
    std::vector<Received> out;
    for (const Received &r : Log().Messages()) {
      for (UINT k : kinds)
        if (r.msg == k) out.push_back(r);
    }
    return out;
  }

  std::filesystem::path base_;
  DWORD process_ = 0;
  HINSTANCE instance_ = nullptr;
};

// Another program: a thread with a message loop that runs what it is given
// and waits until it has handled what was sent to it.
class Program {
 public:
  Program() {
    thread_ = std::thread([this] {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
      {
        std::lock_guard<std::mutex> g(mu_);
        threadId_ = GetCurrentThreadId();
      }
      cv_.notify_all();
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.hwnd == nullptr && m.message == WM_APP) {
          (*reinterpret_cast<const std::function<void()> *>(m.lParam))();
          while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
          std::lock_guard<std::mutex> g(mu_);
          ++done_;
          cv_.notify_all();
        } else {
          DispatchMessageW(&m);
        }
      }
    });
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return threadId_ != 0; });
  }
  ~Program() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  // Runs `f` on the program's thread and waits for it; then that thread
  // handles what is waiting for it (the messages sent to it without waiting).
  void Run(std::function<void()> f) {
    RunOnThread(f);
    RunOnThread([] {});
  }
  DWORD threadId() const { return threadId_; }

 private:
  // Posts `f` to the program's thread and waits until it has run and the
  // thread has dispatched what waited for it then.
  void RunOnThread(const std::function<void()> &f) {
    std::unique_lock<std::mutex> lk(mu_);
    int target = done_ + 1;
    PostThreadMessageW(threadId_, WM_APP, 0, reinterpret_cast<LPARAM>(&f));
    cv_.wait(lk, [&] { return done_ >= target; });
  }
  std::mutex mu_;
  std::condition_variable cv_;
  DWORD threadId_ = 0;
  int done_ = 0;
  std::thread thread_;
};

}  // namespace wmtest
