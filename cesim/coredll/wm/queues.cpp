// Each host thread's message queue: made on first use, and when the thread
// ends, its senders answered and its windows freed.
#include "wm/queue_internal.h"

namespace cesim::wm {

std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> &QueuesLocked() {
  static auto *m = new std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>;
  return *m;
}

namespace {

// When a host thread ends, messages still sent to it are answered with 0 so
// that their senders do not wait for ever.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (!q) return;
    Lock lk(WmMutex());
    q->alive = false;
    for (auto &s : q->sent) {
      s->done = true;
      s->result = 0;
      if (s->sender) WakeLocked(s->sender.get());
    }
    q->sent.clear();
    QueuesLocked().erase(q->threadId);
    FreeThreadWindowsLocked(q->threadId);
  }
};

thread_local QueueHolder t_queue;

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueueLocked() {
  if (!t_queue.q) {
    auto q = std::make_shared<ThreadQueue>();
    q->threadId = CurrentThreadId();
    t_queue.q = q;
    QueuesLocked()[q->threadId] = q;
  }
  return t_queue.q;
}

std::shared_ptr<ThreadQueue> QueueOfThreadLocked(DWORD threadId) {
  auto it = QueuesLocked().find(threadId);
  if (it == QueuesLocked().end()) return nullptr;
  return it->second.lock();
}

void WakeLocked(ThreadQueue *q) {
  q->waiting = false;
  ++q->wakeSeq;
  q->cv.notify_all();
}

void ResetQueuesLocked() {
  for (auto &entry : QueuesLocked()) {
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

namespace cesim {

bool ThreadIdle(DWORD threadId) {
  wm::Lock lk(wm::WmMutex());
  std::shared_ptr<wm::ThreadQueue> q = wm::QueueOfThreadLocked(threadId);
  if (!q || !q->alive) return true;
  if (!q->waiting || !q->sent.empty()) return false;
  if (q->waitingUntil != 0 && q->waitingUntil <= TickCount64()) {
    wm::WakeLocked(q.get());
    return false;
  }
  return true;
}

}  // namespace cesim
