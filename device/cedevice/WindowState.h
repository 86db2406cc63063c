// WindowState.h - the live window's state, shared by the window's thread
// (Window.cpp) and the gallery's thread's side of it (UserTurn.cpp).
#pragma once

#include <SDL.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Window.h"

namespace live {

class Recorder;

// The recorder's clock.
inline uint32_t NowMs() {
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

enum EventCode { kRedraw = 1, kDebugPort = 2, kStop = 3, kWindowGone = 4 };

struct Window::State {
  std::thread thread;
  // Ctrl+C and SIGTERM close the window as its close button does: they are
  // taken by a thread of their own (sigwait), blocked everywhere else.
  std::thread signals;
  sigset_t signalSet;
  sigset_t oldMask;
  std::atomic<bool> signalsDone{false};
  int zoom = 1;
  std::atomic<bool> closed{false};
  std::atomic<bool> dirty{false};
  std::atomic<bool> portPending{false};
  std::atomic<bool> userTurn{false};
  std::atomic<DWORD> galleryThread{0};
  // The connection to the display is gone: the window thread is parked in
  // Xlib's handler for good and cannot be joined.
  std::atomic<bool> displayLost{false};
  std::atomic<Recorder *> recorder{nullptr};
  // The recorder takes the person's input only in the user's turn.
  Recorder *Recording() const { return userTurn ? recorder.load() : nullptr; }
  Uint32 eventType = 0;

  // SDL events from other threads go through Push, which knows whether SDL runs.
  std::mutex pushMutex;
  bool sdlUp = false;
  void Push(EventCode code) {
    std::lock_guard<std::mutex> lock(pushMutex);
    if (!sdlUp) return;
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = eventType;
    ev.user.code = code;
    SDL_PushEvent(&ev);
  }

  // Start-up handshake with Open.
  std::mutex startMutex;
  std::condition_variable startCv;
  bool started = false;
  bool ok = false;
  std::string error;

  // Window thread only.
  SDL_Window *window = nullptr;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  Uint32 lastPresent = 0;
  bool penDown = false;
  HWND pressRoot = nullptr;  // the top-level window under the press (recording)

  void Run();
  void Started(bool success, const std::string &why) {
    std::lock_guard<std::mutex> lock(startMutex);
    started = true;
    ok = success;
    error = why;
    startCv.notify_all();
  }
  void Present();
  void Redraw();
  void Key(SDL_Keycode key, bool repeat);
  void SoftKey(bool right);
  void Screenshot();
  void PrintDebugPort();
  void Closed();
  void FitTheScreen(int *x, int *y);
  void Gone(const char *what);
};

}  // namespace live
