// Message queues: sent, posted and input messages, WM_QUIT, WM_PAINT and
// timers; message retrieval and dispatch (DefWindowProcW is in defproc.cpp).
#include "wm/wm.h"

#include <unordered_map>

namespace cesim::wm {

namespace {

// Keeps one message queue per thread, all guarded by WmMutex. Posts, sends and input append to the
// target's queue and call WakeLocked; Peek and GetMessageW then answer sent messages, hit test pen
// input and search the queue, in that order, and GetMessageW sleeps in WaitForQueueLocked when
// nothing is found. Window and timer procedures run with the lock released, so window pointers and
// iterators from before such a call must be looked up again. A send to another thread waits until
// the receiver marks the SentMessage done.
constexpr size_t kMaxPosted = 10000;

// Holds weak references, so the map does not keep a queue alive after its thread. The map is never
// deleted, so a QueueHolder that runs late in shutdown can still use it.
std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> &Queues() {
  static auto *m = new std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>;
  return *m;
}

// When a host thread ends, messages still sent to it are answered with 0 so
// that their senders do not wait for ever.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (!q) return;
    Lock lk(WmMutex());
    // Others may still hold the queue through a shared_ptr; this flag makes later sends and posts
    // refuse it.
    q->alive = false;
    for (auto &s : q->sent) {
      s->done = true;
      s->result = 0;
      // Messages from SendNotifyLocked have no sender, so there is nobody to wake.
      if (s->sender) WakeLocked(s->sender.get());
    }
    q->sent.clear();
    Queues().erase(q->threadId);
    FreeThreadWindowsLocked(q->threadId);
  }
};

thread_local QueueHolder t_queue;

// Shared by all threads under WmMutex; it starts at 1 because SetTimer returns 0 for failure.
UINT_PTR g_nextThreadTimer = 1;

// Which messages a retrieval asks for.
struct Filter {
  // Null admits every target, -1 only messages without a window, and another value just that
  // window.
  HWND hwnd;
  // Both bounds 0 admit every message; otherwise the range includes both ends, so 0 to 5 admits 0
  // and 5 but not 6.
  UINT first;
  UINT last;
  bool Admits(HWND target, UINT msg) const {
    if (hwnd == reinterpret_cast<HWND>(-1)) {
      if (target) return false;
    } else if (hwnd && target != hwnd) {
      return false;
    }
    if (first == 0 && last == 0) return true;
    return msg >= first && msg <= last;
  }
};

// Takes the oldest admitted message and leaves the skipped ones in place. The erase invalidates
// the iterator, so the function must return right after it.
bool TakeFromQueue(std::deque<MSG> &queue, const Filter &f, bool remove, MSG *out) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (f.Admits(it->hwnd, it->message)) {
      *out = *it;
      if (remove) queue.erase(it);
      return true;
    }
  }
  return false;
}

bool TakeFromInput(std::deque<InputMessage> &queue, const Filter &f, bool remove, MSG *out) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    // WaitMessage does no hit testing, so an entry still awaiting its test counts as a match
    // there. After HitTestInputLocked none is left ahead of the first admitted entry.
    if (it->hitTest || f.Admits(it->msg.hwnd, it->msg.message)) {
      *out = it->msg;
      if (remove) queue.erase(it);
      return true;
    }
  }
  return false;
}

// Gives each input entry a serial number, by which HitTestInputLocked finds it again after
// releasing the lock.
uint64_t g_nextInputSeq = 1;

// Keeps the low 16 bits of each coordinate, so negative ones survive as signed words: (-3, 5)
// becomes 0x0005FFFD.
LPARAM PointParam(POINT p) {
  return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(p.x)), static_cast<WORD>(static_cast<SHORT>(p.y)));
}

// Gives a pen message its final form (see InputMessage): to the capture of
// the moment, or by the window's answer to WM_NCHITTEST.  Only the messages
// that the retrieval comes to are hit tested, in their order, so a press that
// takes the capture (a scroll bar, a list view) gets its release.
void HitTestInputLocked(Lock &lk, ThreadQueue *q, const Filter &f) {
  // Each turn settles one entry and then searches again, because its new window or message may no
  // longer pass the filter. It ends when the first candidate needs no test.
  for (;;) {
    auto it = std::find_if(q->input.begin(), q->input.end(), [&f](const InputMessage &m) {
      return m.hitTest || f.Admits(m.msg.hwnd, m.msg.message);
    });
    if (it == q->input.end() || !it->hitTest) return;
    // Cleared before the lock is released, so a retrieval nested in the window procedure does not
    // test the entry again and each continue below makes progress.
    it->hitTest = false;
    MSG m = it->msg;
    uint64_t seq = it->seq;
    // With a capture no WM_NCHITTEST is sent: hit stays HTCLIENT and the message goes to the
    // capture window in its client coordinates.
    Window *to = FindWindowLocked(q->capture);
    LRESULT hit = HTCLIENT;
    if (!to) {
      to = FindWindowLocked(m.hwnd);
      if (!to) continue;  // gone: DispatchMessageW refuses it
      HWND h = m.hwnd;
      WNDPROC proc = to->proc;
      // The procedure may call functions here that take WmMutex themselves.
      lk.unlock();
      hit = proc ? proc(h, WM_NCHITTEST, 0, PointParam(m.pt)) : HTNOWHERE;
      lk.lock();
      to = FindWindowLocked(h);
      // The deque may have changed meanwhile, which makes the old iterator invalid; the serial
      // number tells whether the entry is still there.
      it = std::find_if(q->input.begin(), q->input.end(), [seq](const InputMessage &x) { return x.seq == seq; });
      if (it == q->input.end() || !to) continue;
    }
    if (hit == HTCLIENT) {
      // The screen point becomes relative to the receiving window: (110, 60) with the client
      // origin at (100, 40) gives (10, 20).
      POINT o = ClientOriginLocked(to);
      it->msg.hwnd = to->handle;
      it->msg.lParam = PointParam(POINT{m.pt.x - o.x, m.pt.y - o.y});
    } else {
      // Outside the client area the message changes to its WM_NC form, wParam carries the hit code
      // and lParam stays in screen coordinates.
      it->msg.message = m.message == WM_LBUTTONDOWN ? WM_NCLBUTTONDOWN
                        : m.message == WM_LBUTTONUP ? WM_NCLBUTTONUP
                                                    : WM_NCMOUSEMOVE;
      it->msg.wParam = static_cast<WPARAM>(hit);
      it->msg.lParam = PointParam(m.pt);
    }
  }
}

// Looks for a message in the device's order.  Mutex held; sent messages have
// been handled already.
bool FindMessageLocked(ThreadQueue *q, const Filter &f, bool remove, MSG *out) {
  // The order of these steps is the priority: posted, input, quit, paint, timer. Moving one
  // changes which message a program sees first.
  if (TakeFromQueue(q->posted, f, remove, out)) return true;
  if (TakeFromInput(q->input, f, remove, out)) return true;
  // WM_QUIT is a flag and not a queue entry, so it waits behind admitted posted and input
  // messages. It has no window, so a filter for a particular window does not admit it.
  if (q->quit && f.Admits(nullptr, WM_QUIT)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, TickCount(), q->lastMessagePos};
    if (remove) q->quit = false;
    return true;
  }
  if (f.first == 0 && f.last == 0 ? true : (WM_PAINT >= f.first && WM_PAINT <= f.last)) {
    Window *pw = FindPaintWindowLocked(q);
    // WM_PAINT is made up here and remove has no effect on it, so it is returned again as long as
    // a window still needs painting.
    if (pw && (!f.hwnd || f.hwnd == pw->handle)) {
      *out = MSG{pw->handle, WM_PAINT, 0, 0, TickCount(), q->lastMessagePos};
      return true;
    }
    if (pw && f.hwnd && f.hwnd != reinterpret_cast<HWND>(-1)) {
      // The filtered window may need painting even when another one comes first.
      Window *fw = FindWindowLocked(f.hwnd);
      if (fw && fw->queue.get() == q && !fw->update.empty() && IsVisibleLocked(fw)) {
        *out = MSG{fw->handle, WM_PAINT, 0, 0, TickCount(), q->lastMessagePos};
        return true;
      }
    }
  }
  ULONGLONG now = TickCount64();
  Timer *due = nullptr;
  for (Timer &t : q->timers) {
    // The earliest due timer wins; on a tie the strict comparison keeps the one first in the list.
    if (t.due <= now && f.Admits(t.hwnd, WM_TIMER) && (!due || t.due < due->due)) due = &t;
  }
  if (due) {
    *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), TickCount(), q->lastMessagePos};
    // Counted from now, so missed ticks are not made up: interval 100, due at 1000 and taken at
    // 1250 gives 1350, not 1100.
    if (remove) due->due = now + due->interval;
    return true;
  }
  return false;
}

// The earliest due time of a timer the filter admits, or 0 when none.
ULONGLONG NextTimerLocked(ThreadQueue *q, const Filter &f) {
  ULONGLONG next = 0;
  for (Timer &t : q->timers) {
    if (f.Admits(t.hwnd, WM_TIMER) && (next == 0 || t.due < next)) next = t.due;
  }
  return next;
}

// Waits until something new happens to the queue or the next timer is due.
void WaitForQueueLocked(Lock &lk, ThreadQueue *q, const Filter &f) {
  // Read under the same lock hold as the failed search, so no post can slip in between unnoticed.
  // The test of sent also catches a message that came while the hit test had the lock released.
  uint64_t seq = q->wakeSeq;
  auto changed = [q, seq] { return q->wakeSeq != seq || !q->sent.empty(); };
  ULONGLONG next = NextTimerLocked(q, f);
  // Published for ThreadIdle; a waitingUntil of 0 means that no timer limits the wait.
  q->waiting = true;
  q->waitingUntil = next;
  if (next == 0) {
    q->cv.wait(lk, changed);
  } else if (ClockDrivenByAnother()) {
    // The driver moves the clock (and wakes the thread when it finds the
    // timer due); the clock is looked at now and then as well.
    while (!changed() && TickCount64() < next) q->cv.wait_for(lk, std::chrono::milliseconds(2));
  } else {
    WaitUntilTick(lk, q->cv, next, changed);
  }
  q->waiting = false;
}

bool Peek(MSG *msg, const Filter &f, bool remove) {
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  HandleIncomingSent(lk, q);
  HitTestInputLocked(lk, q.get(), f);
  MSG m;
  if (!FindMessageLocked(q.get(), f, remove, &m)) return false;
  // Only a removal updates the values behind GetMessagePos and GetMessageTime; a mere look leaves
  // them alone.
  if (remove) {
    q->lastMessageTime = m.time;
    q->lastMessagePos = m.pt;
  }
  *msg = m;
  return true;
}

}  // namespace

// Creates the queue on a thread's first use. Until then other threads cannot find it, and
// PostThreadMessageW to that thread fails.
std::shared_ptr<ThreadQueue> CurrentQueueLocked() {
  if (!t_queue.q) {
    auto q = std::make_shared<ThreadQueue>();
    q->threadId = CurrentThreadId();
    t_queue.q = q;
    Queues()[q->threadId] = q;
  }
  return t_queue.q;
}

// Gives null for an unknown thread or a queue already freed; callers still have to check alive.
std::shared_ptr<ThreadQueue> QueueOfThreadLocked(DWORD threadId) {
  auto it = Queues().find(threadId);
  if (it == Queues().end()) return nullptr;
  return it->second.lock();
}

void WakeLocked(ThreadQueue *q) {
  // Cleared here and not only when the thread runs again, so ThreadIdle reports it busy from the
  // moment it is woken.
  q->waiting = false;
  ++q->wakeSeq;
  q->cv.notify_all();
}

void HandleIncomingSent(Lock &lk, const std::shared_ptr<ThreadQueue> &q) {
  while (!q->sent.empty()) {
    std::shared_ptr<SentMessage> s = q->sent.front();
    // Popped before the lock is released, so a nested retrieval in the procedure cannot handle the
    // same message twice; the local shared_ptr keeps it alive.
    q->sent.pop_front();
    if (s->dropFocus && q->focus == s->hwnd) q->focus = nullptr;
    Window *w = FindWindowLocked(s->hwnd);
    // A window destroyed since the send is answered with 0, and the sender is still released.
    WNDPROC proc = w ? w->proc : nullptr;
    // A count and not a flag, because a procedure may retrieve messages and so handle further sent
    // ones inside this one.
    ++q->inSend;
    lk.unlock();
    LRESULT r = proc ? proc(s->hwnd, s->msg, s->wParam, s->lParam) : 0;
    lk.lock();
    --q->inSend;
    s->result = r;
    s->done = true;
    if (s->sender) WakeLocked(s->sender.get());
  }
}

// The result 0 is also a valid answer, so ok tells a delivered message from a failure.
LRESULT SendMessageInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool *ok) {
  if (ok) *ok = false;
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hwnd);
  if (!w) return 0;
  // A send within the thread calls the procedure directly and passes no queue, so it overtakes
  // everything pending.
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
  // While waiting, the sender answers messages sent to it; otherwise two threads sending to each
  // other would both wait for ever. The receiver, or its QueueHolder when the thread ends, sets
  // done.
  while (!s->done) {
    if (!me->sent.empty()) {
      HandleIncomingSent(lk, me);
      continue;
    }
    me->waiting = true;
    me->waitingUntil = 0;
    // Needs no predicate: the loop tests done and sent again after each wake, even a spurious one.
    me->cv.wait(lk);
    me->waiting = false;
  }
  if (ok) *ok = true;
  return s->result;
}

// Sends without waiting: no sender is recorded, so the result goes to nobody. Without a live queue
// the message is dropped silently.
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

// Queued with hitTest false, so the window and parameters given here are final.
void PostInputLocked(Window *w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!w->queue) return;
  POINT pt = w->queue->lastMessagePos;
  w->queue->input.push_back(InputMessage{MSG{w->handle, msg, wParam, lParam, TickCount(), pt}, false, g_nextInputSeq++});
  WakeLocked(w->queue.get());
}

void PostPenLocked(Window *w, UINT msg, WPARAM wParam, POINT screen) {
  if (!w->queue) return;
  POINT o = ClientOriginLocked(w);
  // Provisional client coordinates; the screen point kept in pt is what HitTestInputLocked works
  // from when the message is retrieved.
  LPARAM lp = PointParam(POINT{screen.x - o.x, screen.y - o.y});
  w->queue->input.push_back(InputMessage{MSG{w->handle, msg, wParam, lp, TickCount(), screen}, true, g_nextInputSeq++});
  WakeLocked(w->queue.get());
}

}  // namespace cesim::wm

namespace cesim {

bool ThreadIdle(DWORD threadId) {
  wm::Lock lk(wm::WmMutex());
  std::shared_ptr<wm::ThreadQueue> q = wm::QueueOfThreadLocked(threadId);
  // A thread without a live queue has nothing pending here and counts as idle.
  if (!q || !q->alive) return true;
  if (!q->waiting || !q->sent.empty()) return false;
  // The thread sleeps although its timer is due, so it is woken and reported busy.
  if (q->waitingUntil != 0 && q->waitingUntil <= TickCount64()) {
    wm::WakeLocked(q.get());
    return false;
  }
  return true;
}

}  // namespace cesim

namespace cesim::wm {

void RemoveTimersOfLocked(HWND hwnd) {
  for (auto &entry : Queues()) {
    std::shared_ptr<ThreadQueue> q = entry.second.lock();
    if (!q) continue;
    auto &t = q->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [hwnd](const Timer &x) { return x.hwnd == hwnd; }), t.end());
  }
}

// Leaves sent untouched, so senders that are still waiting get their answers.
void ResetQueuesLocked() {
  for (auto &entry : Queues()) {
    std::shared_ptr<ThreadQueue> q = entry.second.lock();
    if (!q) continue;
    q->posted.clear();
    q->input.clear();
    q->timers.clear();
    q->quit = false;
    q->focus = q->active = q->capture = nullptr;
  }
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageInternal(hWnd, Msg, wParam, lParam, nullptr);
}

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
  if (!q || !q->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only posted messages are counted: with 10000 of them waiting the next is refused until a
  // retrieval makes room.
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
  // The own thread gets a queue on demand; another thread must already have one.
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
  // Repeated calls before the retrieval yield one WM_QUIT with the latest exit code.
  q->quit = true;
  q->quitCode = nExitCode;
  WakeLocked(q.get());
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Filter f{hWnd, wMsgFilterMin, wMsgFilterMax};
  return Peek(lpMsg, f, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Returns -1 on an error, 0 for WM_QUIT and 1 otherwise, so a loop that only tests for nonzero
// goes on after an error.
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Filter f{hWnd, wMsgFilterMin, wMsgFilterMax};
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  for (;;) {
    // Tested on each turn, because the window can be destroyed while the thread waits or handles
    // sent messages.
    if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !FindWindowLocked(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    HandleIncomingSent(lk, q);
    HitTestInputLocked(lk, q.get(), f);
    MSG m;
    if (FindMessageLocked(q.get(), f, true, &m)) {
      q->lastMessageTime = m.time;
      q->lastMessagePos = m.pt;
      *lpMsg = m;
      return m.message == WM_QUIT ? FALSE : TRUE;
    }
    WaitForQueueLocked(lk, q.get(), f);
  }
}

BOOL WINAPI WaitMessage(void) {
  Filter f{nullptr, 0, 0};
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  for (;;) {
    HandleIncomingSent(lk, q);
    MSG m;
    // Only looks, so the message stays for the next retrieval.
    if (FindMessageLocked(q.get(), f, false, &m)) return TRUE;
    WaitForQueueLocked(lk, q.get(), f);
  }
}

BOOL WINAPI TranslateMessage(const MSG *lpMsg) {
  if (!lpMsg || lpMsg->message != WM_KEYDOWN) return FALSE;
  UINT vk = static_cast<UINT>(lpMsg->wParam);
  WCHAR ch = 0;
  if (vk >= 'A' && vk <= 'Z') ch = static_cast<WCHAR>(vk - 'A' + 'a');
  else if (vk >= '0' && vk <= '9') ch = static_cast<WCHAR>(vk);
  else if (vk == VK_SPACE) ch = u' ';
  else if (vk == VK_RETURN) ch = u'\r';
  else if (vk == VK_BACK) ch = 8;
  else if (vk == VK_TAB) ch = u'\t';
  else if (vk == VK_ESCAPE) ch = 27;
  if (!ch) return FALSE;
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  // Put at the front, so the character arrives before messages posted earlier, such as those of
  // later keys.
  q->posted.push_front(MSG{lpMsg->hwnd, WM_CHAR, ch, lpMsg->lParam, lpMsg->time, lpMsg->pt});
  WakeLocked(q.get());
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG *lpMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDPROC proc = nullptr;
  TIMERPROC timerProc = nullptr;
  {
    Lock lk(WmMutex());
    // If no live timer matches, the message goes on to the window's procedure, or is dropped when
    // it has no window.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
      // Only the procedure of a live timer is called, never an arbitrary value.
      for (Timer &t : CurrentQueueLocked()->timers) {
        if (t.hwnd == lpMsg->hwnd && t.id == lpMsg->wParam &&
            reinterpret_cast<LPARAM>(t.proc) == lpMsg->lParam)
          timerProc = t.proc;
      }
    }
    if (!timerProc) {
      if (!lpMsg->hwnd) return 0;
      Window *w = FindWindowOrFailLocked(lpMsg->hwnd);
      if (!w) return 0;
      // A window's procedure runs only on the thread that owns it.
      if (w->threadId != CurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
      }
      proc = w->proc;
    }
  }
  if (timerProc) {
    timerProc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, TickCount());
    return 0;
  }
  return proc ? proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam) : 0;
}

BOOL WINAPI InSendMessage(void) {
  Lock lk(WmMutex());
  return CurrentQueueLocked()->inSend > 0 ? TRUE : FALSE;
}

DWORD WINAPI GetMessagePos(void) {
  Lock lk(WmMutex());
  POINT p = CurrentQueueLocked()->lastMessagePos;
  // x goes to the low word and y to the high word: (10, 20) gives 0x0014000A.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

LONG WINAPI GetMessageTime(void) {
  Lock lk(WmMutex());
  return static_cast<LONG>(CurrentQueueLocked()->lastMessageTime);
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    Lock lk(WmMutex());
    proc = ResolveProcLocked(lpPrevWndFunc);
  }
  if (!proc) return 0;
  return proc(hWnd, Msg, wParam, lParam);
}

// ---- timers ------------------------------------------------------------------------------------

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q;
  if (hWnd) {
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return 0;
    q = w->queue;
  } else {
    q = CurrentQueueLocked();
    // The caller's id is ignored for a timer without a window; the new one is returned and is
    // needed for KillTimer.
    nIDEvent = g_nextThreadTimer++;
  }
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (uElapse < USER_TIMER_MINIMUM) uElapse = USER_TIMER_MINIMUM;
  ULONGLONG due = TickCount64() + uElapse;
  bool found = false;
  for (Timer &t : q->timers) {
    // The same window and id restart the existing timer with new values instead of adding a
    // second.
    if (t.hwnd == hWnd && t.id == nIDEvent) {
      t.interval = uElapse;
      t.due = due;
      t.proc = lpTimerFunc;
      found = true;
    }
  }
  if (!found) q->timers.push_back(Timer{hWnd, nIDEvent, uElapse, due, lpTimerFunc});
  // A sleeping thread worked out its wake time without this timer and must do so again.
  WakeLocked(q.get());
  // 0 would mean failure, so a window timer with id 0 returns 1 while its stored id stays 0.
  return nIDEvent ? nIDEvent : 1;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q;
  if (hWnd) {
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    q = w->queue;
  } else {
    q = CurrentQueueLocked();
  }
  if (!q) return FALSE;
  auto &t = q->timers;
  auto it = std::find_if(t.begin(), t.end(), [&](const Timer &x) { return x.hwnd == hWnd && x.id == uIDEvent; });
  if (it == t.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t.erase(it);
  auto &p = q->posted;
  // Due timers are turned into messages only on retrieval, so what is dropped here are WM_TIMER
  // messages that were posted explicitly.
  p.erase(std::remove_if(p.begin(), p.end(),
                         [&](const MSG &m) { return m.message == WM_TIMER && m.hwnd == hWnd && m.wParam == uIDEvent; }),
          p.end());
  return TRUE;
}

}  // extern "C"
