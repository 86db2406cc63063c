// Sending: to a window of the calling thread a call of its procedure; to one
// of another thread the message is queued there and the sender waits,
// handling what is sent to it meanwhile.  Notices between threads are queued
// without waiting.
#include "wm/queue_internal.h"

namespace cesim::wm {

// Called with lk held and returns with it held, but the lock is released around each procedure
// call, so the queue can change meanwhile. Each message is popped before its call, so a nested run
// cannot deliver it twice.
void HandleIncomingSent(Lock &lk, const std::shared_ptr<ThreadQueue> &q) {
  while (!q->sent.empty()) {
    std::shared_ptr<SentMessage> s = q->sent.front();
    q->sent.pop_front();
    // Focus is cleared only if it is still on this window; a focus moved elsewhere since queuing
    // stays.
    if (s->dropFocus && q->focus == s->hwnd) q->focus = nullptr;
    Window *w = FindWindowLocked(s->hwnd);
    WNDPROC proc = w ? w->proc : nullptr;
    // A depth rather than a flag: a procedure that sends to another thread can handle a further
    // message while it waits, taking this 1, 2, 1, 0.
    ++q->inSend;
    lk.unlock();
    // A window gone since queuing gives 0, and the message still counts as done, so its sender
    // stops waiting.
    LRESULT r = proc ? proc(s->hwnd, s->msg, s->wParam, s->lParam) : 0;
    lk.lock();
    --q->inSend;
    s->result = r;
    s->done = true;
    if (s->sender) WakeLocked(s->sender.get());
  }
}

LRESULT SendMessageInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool *ok) {
  if (ok) *ok = false;
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hwnd);
  if (!w) return 0;
  // The direct call leaves inSend alone, so InSendMessage does not count it.
  if (w->threadId == CurrentThreadId()) {
    WNDPROC proc = w->proc;
    lk.unlock();
    if (ok) *ok = true;
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
  }
  std::shared_ptr<ThreadQueue> target = w->queue;
  if (!target || !target->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::shared_ptr<ThreadQueue> me = CurrentQueueLocked();
  auto s = std::make_shared<SentMessage>();
  s->hwnd = hwnd;
  s->msg = msg;
  s->wParam = wParam;
  s->lParam = lParam;
  s->sender = me;
  target->sent.push_back(s);
  WakeLocked(target.get());
  // Serving this thread's own sent messages while waiting lets two threads that send to each other
  // both finish.
  while (!s->done) {
    if (!me->sent.empty()) {
      HandleIncomingSent(lk, me);
      continue;
    }
    ThreadWaits();
    me->waiting = true;
    me->waitingUntil = 0;
    me->cv.wait(lk);
    me->waiting = false;
  }
  if (ok) *ok = true;
  return s->result;
}

// The caller holds the lock. With sender left unset, nobody is woken and the result goes unread.
void SendNotifyLocked(Window *w, UINT msg, WPARAM wParam, LPARAM lParam, bool dropFocus) {
  if (!w->queue || !w->queue->alive) return;
  auto s = std::make_shared<SentMessage>();
  s->dropFocus = dropFocus;
  s->hwnd = w->handle;
  s->msg = msg;
  s->wParam = wParam;
  s->lParam = lParam;
  w->queue->sent.push_back(s);
  WakeLocked(w->queue.get());
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageInternal(hWnd, Msg, wParam, lParam, nullptr);
}

BOOL WINAPI InSendMessage(void) {
  Lock lk(WmMutex());
  return CurrentQueueLocked()->inSend > 0 ? TRUE : FALSE;
}

}  // extern "C"
