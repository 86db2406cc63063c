// Retrieval: messages sent from other threads are handled first, then
// posted messages, input, WM_QUIT, WM_PAINT (parents first) and WM_TIMER, as
// the filter admits them; a pen message is hit tested when retrieval comes to
// it.
#include "wm/queue_internal.h"

namespace cesim::wm {

namespace {

// Which messages a retrieval asks for.
struct Filter {
  HWND hwnd;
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
    if (it->hitTest || f.Admits(it->msg.hwnd, it->msg.message)) {
      *out = it->msg;
      if (remove) queue.erase(it);
      return true;
    }
  }
  return false;
}

// Gives a pen message its final form (see InputMessage): to the capture of
// the moment, or by the window's answer to WM_NCHITTEST.  Only the messages
// that the retrieval comes to are hit tested, in their order, so a press that
// takes the capture (a scroll bar, a list view) gets its release.
void HitTestInputLocked(Lock &lk, ThreadQueue *q, const Filter &f) {
  for (;;) {
    auto it = std::find_if(q->input.begin(), q->input.end(), [&f](const InputMessage &m) {
      return m.hitTest || f.Admits(m.msg.hwnd, m.msg.message);
    });
    if (it == q->input.end() || !it->hitTest) return;
    it->hitTest = false;
    MSG m = it->msg;
    uint64_t seq = it->seq;
    Window *to = FindWindowLocked(q->capture);
    LRESULT hit = HTCLIENT;
    if (!to) {
      to = FindWindowLocked(m.hwnd);
      if (!to) continue;  // gone: DispatchMessageW refuses it
      HWND h = m.hwnd;
      WNDPROC proc = to->proc;
      lk.unlock();
      hit = proc ? proc(h, WM_NCHITTEST, 0, PointParam(m.pt)) : HTNOWHERE;
      lk.lock();
      to = FindWindowLocked(h);
      it = std::find_if(q->input.begin(), q->input.end(), [seq](const InputMessage &x) { return x.seq == seq; });
      if (it == q->input.end() || !to) continue;
    }
    if (hit == HTCLIENT) {
      POINT o = ClientOriginLocked(to);
      it->msg.hwnd = to->handle;
      it->msg.lParam = PointParam(POINT{m.pt.x - o.x, m.pt.y - o.y});
    } else {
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
  if (TakeFromQueue(q->posted, f, remove, out)) return true;
  if (TakeFromInput(q->input, f, remove, out)) return true;
  if (q->quit && f.Admits(nullptr, WM_QUIT)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, TickCount(), q->lastMessagePos};
    if (remove) q->quit = false;
    return true;
  }
  if (f.first == 0 && f.last == 0 ? true : (WM_PAINT >= f.first && WM_PAINT <= f.last)) {
    Window *pw = FindPaintWindowLocked(q);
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
    if (t.due <= now && f.Admits(t.hwnd, t.message) && (!due || t.due < due->due)) due = &t;
  }
  if (due) {
    *out = MSG{due->hwnd, due->message, due->id, reinterpret_cast<LPARAM>(due->proc), TickCount(), q->lastMessagePos};
    if (remove) due->due = now + due->interval;
    return true;
  }
  return false;
}

// The earliest due time of a timer the filter admits, or 0 when none.
ULONGLONG NextTimerLocked(ThreadQueue *q, const Filter &f) {
  ULONGLONG next = 0;
  for (Timer &t : q->timers) {
    if (f.Admits(t.hwnd, t.message) && (next == 0 || t.due < next)) next = t.due;
  }
  return next;
}

// Waits until something new happens to the queue or the next timer is due.
void WaitForQueueLocked(Lock &lk, ThreadQueue *q, const Filter &f) {
  // The programs this thread started run from now on.
  ThreadWaits();
  uint64_t seq = q->wakeSeq;
  auto changed = [q, seq] { return q->wakeSeq != seq || !q->sent.empty(); };
  ULONGLONG next = NextTimerLocked(q, f);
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
  if (!FindMessageLocked(q.get(), f, remove, &m)) {
    // A thread that finds its queue empty would wait next: the programs it
    // started run (see ThreadWaits).
    if (ProgramsWaitToRun() && !FindMessageLocked(q.get(), Filter{nullptr, 0, 0}, false, &m)) ThreadWaits();
    return false;
  }
  if (remove) {
    q->lastMessageTime = m.time;
    q->lastMessagePos = m.pt;
  }
  *msg = m;
  return true;
}

}  // namespace
}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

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

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Filter f{hWnd, wMsgFilterMin, wMsgFilterMax};
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  for (;;) {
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
    if (FindMessageLocked(q.get(), f, false, &m)) return TRUE;
    WaitForQueueLocked(lk, q.get(), f);
  }
}

DWORD WINAPI GetMessagePos(void) {
  Lock lk(WmMutex());
  POINT p = CurrentQueueLocked()->lastMessagePos;
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

LONG WINAPI GetMessageTime(void) {
  Lock lk(WmMutex());
  return static_cast<LONG>(CurrentQueueLocked()->lastMessageTime);
}

}  // extern "C"
