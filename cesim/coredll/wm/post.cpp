// Posting: posted messages (PostMessageW, PostThreadMessageW, at most
// kMaxPosted waiting per queue), the input queue (keys, the pen) and
// WM_QUIT.
#include "wm/queue_internal.h"

namespace cesim::wm {

namespace {

// Checked before each append, so the post that finds 10000 waiting fails; input is not counted.
constexpr size_t kMaxPosted = 10000;

// Numbers input messages under the mutex. HitTestInputLocked drops the lock while a window answers
// WM_NCHITTEST and then finds its message again by this number, as its iterator may no longer
// hold.
uint64_t g_nextInputSeq = 1;

}  // namespace

// With hitTest false, retrieval applies its filter and leaves the target window as given here.
void PostInputLocked(Window *w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!w->queue) return;
  POINT pt = w->queue->lastMessagePos;
  w->queue->input.push_back(InputMessage{MSG{w->handle, msg, wParam, lParam, TickCount(), pt}, false, g_nextInputSeq++});
  WakeLocked(w->queue.get());
}

// The lParam is provisional: a client origin of (10, 20) turns screen (50, 70) into (40, 50), but
// the hit test at retrieval works it out again from the screen point kept in pt.
void PostPenLocked(Window *w, UINT msg, WPARAM wParam, POINT screen) {
  if (!w->queue) return;
  POINT o = ClientOriginLocked(w);
  LPARAM lp = PointParam(POINT{screen.x - o.x, screen.y - o.y});
  w->queue->input.push_back(InputMessage{MSG{w->handle, msg, wParam, lp, TickCount(), screen}, true, g_nextInputSeq++});
  WakeLocked(w->queue.get());
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q;
  if (!hWnd) {
    q = CurrentQueueLocked();
  } else {
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    q = w->queue;
  }
  // A shared pointer can outlive the queue's thread; alive turns false when that thread ends.
  if (!q || !q->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (q->posted.size() >= kMaxPosted) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  q->posted.push_back(MSG{hWnd, Msg, wParam, lParam, TickCount(), POINT{0, 0}});
  WakeLocked(q.get());
  return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Lock lk(WmMutex());
  // Only the calling thread gets a queue made on demand; another thread without one fails below.
  std::shared_ptr<ThreadQueue> q = idThread == CurrentThreadId() ? CurrentQueueLocked() : QueueOfThreadLocked(idThread);
  if (!q || !q->alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  if (q->posted.size() >= kMaxPosted) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  q->posted.push_back(MSG{nullptr, Msg, wParam, lParam, TickCount(), POINT{0, 0}});
  WakeLocked(q.get());
  return TRUE;
}

VOID WINAPI PostQuitMessage(int nExitCode) {
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  // A flag, not a queued message: retrieval reports WM_QUIT after matching posted messages and
  // input, and a second call before that replaces the exit code.
  q->quit = true;
  q->quitCode = nExitCode;
  WakeLocked(q.get());
}

}  // extern "C"
