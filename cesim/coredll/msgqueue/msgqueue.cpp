// Point-to-point message queues of the emulated device.
//
// A queue is shared by its handles; each handle is a reader or a writer.  Named
// queues live in one name table for the whole device (every process sees the
// same name), and a queue lives as long as any handle on it is open.  Waits with
// a time-out go through the kernel's wait helper, so that they follow the
// device's clock.
#include "internal/core.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "files/owned_handles.h"

namespace cesim {
namespace {

struct Message {
  std::vector<uint8_t> data;
  bool alert = false;
};

struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::u16string name;
  DWORD flags = 0;
  DWORD maxMessages = 0;  // 0: no limit
  DWORD cbMaxMessage = 0;
  std::deque<Message> messages;
  std::optional<Message> alert;  // the one slot for an alert message, read first
  DWORD maxSeen = 0;
  int readers = 0;
  int writers = 0;

  bool Broken() const { return (flags & MSGQUEUE_ALLOW_BROKEN) == 0; }
  bool Full() const { return maxMessages != 0 && messages.size() >= maxMessages; }
  bool HasMessage() const { return alert.has_value() || !messages.empty(); }
};

OwnedHandles g_owned;

struct QueueHandle : KernelObject {
  std::shared_ptr<Queue> queue;
  bool reader = false;
  HANDLE self = nullptr;

  QueueHandle(std::shared_ptr<Queue> q, bool r) : queue(std::move(q)), reader(r) {
    std::lock_guard<std::mutex> lock(queue->m);
    (reader ? queue->readers : queue->writers)++;
  }
  ~QueueHandle() override {
    if (self) g_owned.Remove(self);
    {
      std::lock_guard<std::mutex> lock(queue->m);
      (reader ? queue->readers : queue->writers)--;
    }
    // Waiters on the other side learn that the queue lost a peer.
    queue->cv.notify_all();
  }
  const char *Kind() const override { return "msgqueue"; }
};

std::mutex g_namesMutex;
std::map<std::u16string, std::weak_ptr<Queue>> g_names;

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

HANDLE NewHandle(std::shared_ptr<Queue> q, bool reader) {
  auto *obj = new QueueHandle(std::move(q), reader);
  HANDLE h = RegisterHandle(obj);
  if (h != nullptr) {
    obj->self = h;
    g_owned.Add(h, CurrentProcessIdOrZero());
  }
  return h;
}

// The queues of a process that ends are closed with it.
void CloseProcessQueues(DWORD processId) { g_owned.CloseAll(processId); }

void ForgetQueues() {
  std::lock_guard<std::mutex> lock(g_namesMutex);
  g_names.clear();
}

struct Registrar {
  Registrar() {
    RegisterDeviceHooks(DeviceHooks{nullptr, &ForgetQueues});
    RegisterProcessEndHook(&CloseProcessQueues);
  }
} g_registrar;

}  // namespace
}  // namespace cesim

using namespace cesim;

extern "C" HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions) {
  if (lpOptions == nullptr || lpOptions->dwSize != sizeof(MSGQUEUEOPTIONS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool reader = lpOptions->bReadAccess != FALSE;
  std::u16string name = ToU16(lpszName);
  std::lock_guard<std::mutex> lock(g_namesMutex);
  if (!name.empty()) {
    auto it = g_names.find(name);
    if (it != g_names.end()) {
      if (std::shared_ptr<Queue> q = it->second.lock()) {
        // An existing queue keeps its own limits; only the access is taken.
        HANDLE h = NewHandle(q, reader);
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
      }
      g_names.erase(it);
    }
  }
  if ((lpOptions->dwFlags & ~static_cast<DWORD>(MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN)) != 0 ||
      lpOptions->cbMaxMessage == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto q = std::make_shared<Queue>();
  q->name = name;
  q->flags = lpOptions->dwFlags;
  if (lpOptions->dwMaxMessages == 0) q->flags |= MSGQUEUE_NOPRECOMMIT;
  q->maxMessages = lpOptions->dwMaxMessages;
  q->cbMaxMessage = lpOptions->cbMaxMessage;
  if (!name.empty()) g_names[name] = q;
  HANDLE h = NewHandle(q, reader);
  SetLastError(ERROR_SUCCESS);
  return h;
}

extern "C" HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
  (void)hSrcProc;  // all processes share one handle table here
  if (lpOptions == nullptr || lpOptions->dwSize != sizeof(MSGQUEUEOPTIONS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<QueueHandle> src = RefHandleAs<QueueHandle>(hMsgQ);
  if (src == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HANDLE h = NewHandle(src->queue, lpOptions->bReadAccess != FALSE);
  SetLastError(ERROR_SUCCESS);
  return h;
}

extern "C" BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout,
                                     DWORD dwFlags) {
  std::shared_ptr<QueueHandle> h = RefHandleAs<QueueHandle>(hMsgQ);
  if (h == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (lpBuffer == nullptr || cbDataSize == 0 || (dwFlags & ~static_cast<DWORD>(MSGQUEUE_MSGALERT)) != 0)
    return Fail(ERROR_INVALID_PARAMETER);
  if (h->reader) return Fail(ERROR_ACCESS_DENIED);
  // Hold the queue, not the handle: a handle closed while we wait must count
  // as gone at once.
  std::shared_ptr<Queue> keep = h->queue;
  h.reset();
  Queue &q = *keep;
  if (cbDataSize > q.cbMaxMessage) return Fail(ERROR_INSUFFICIENT_BUFFER);

  std::unique_lock<std::mutex> lock(q.m);
  const bool alert = (dwFlags & MSGQUEUE_MSGALERT) != 0;
  bool connected = true;
  auto canWrite = [&] {
    connected = !(q.readers == 0 && q.Broken());
    return !connected || (alert && !q.alert) || !q.Full();
  };
  if (!WaitUntil(lock, q.cv, dwTimeout, canWrite)) return Fail(ERROR_TIMEOUT);
  if (!connected) return Fail(ERROR_PIPE_NOT_CONNECTED);
  Message msg;
  msg.data.assign(static_cast<const uint8_t *>(lpBuffer), static_cast<const uint8_t *>(lpBuffer) + cbDataSize);
  msg.alert = alert;
  if (alert && !q.alert) {
    q.alert = std::move(msg);
  } else {
    msg.alert = false;  // the alert slot is taken: it goes in as an ordinary message
    q.messages.push_back(std::move(msg));
  }
  DWORD count = static_cast<DWORD>(q.messages.size());
  if (count > q.maxSeen) q.maxSeen = count;
  lock.unlock();
  q.cv.notify_all();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                                    DWORD dwTimeout, DWORD *pdwFlags) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  if (pdwFlags) *pdwFlags = 0;
  std::shared_ptr<QueueHandle> h = RefHandleAs<QueueHandle>(hMsgQ);
  if (h == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (lpBuffer == nullptr || cbBufferSize == 0 || lpNumberOfBytesRead == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!h->reader) return Fail(ERROR_ACCESS_DENIED);
  std::shared_ptr<Queue> keep = h->queue;
  h.reset();
  Queue &q = *keep;

  std::unique_lock<std::mutex> lock(q.m);
  bool connected = true;
  auto canRead = [&] {
    if (q.HasMessage()) return true;
    connected = !(q.writers == 0 && q.Broken());
    return !connected;
  };
  if (!WaitUntil(lock, q.cv, dwTimeout, canRead)) return Fail(ERROR_TIMEOUT);
  if (!q.HasMessage()) return Fail(ERROR_PIPE_NOT_CONNECTED);
  Message msg;
  if (q.alert) {
    msg = std::move(*q.alert);
    q.alert.reset();
  } else {
    msg = std::move(q.messages.front());
    q.messages.pop_front();
  }
  lock.unlock();
  q.cv.notify_all();
  const DWORD size = static_cast<DWORD>(msg.data.size());
  const DWORD n = size < cbBufferSize ? size : cbBufferSize;
  std::memcpy(lpBuffer, msg.data.data(), n);
  *lpNumberOfBytesRead = n;
  if (pdwFlags) *pdwFlags = msg.alert ? MSGQUEUE_MSGALERT : 0;
  // A message larger than the buffer is taken off the queue all the same, with
  // only the first cbBufferSize bytes delivered.
  if (size > cbBufferSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo) {
  std::shared_ptr<QueueHandle> h = RefHandleAs<QueueHandle>(hMsgQ);
  if (h == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (lpInfo == nullptr || lpInfo->dwSize != sizeof(MSGQUEUEINFO)) return Fail(ERROR_INVALID_PARAMETER);
  Queue &q = *h->queue;
  std::lock_guard<std::mutex> lock(q.m);
  lpInfo->dwFlags = q.flags;
  lpInfo->dwMaxMessages = q.maxMessages;
  lpInfo->cbMaxMessage = q.cbMaxMessage;
  lpInfo->dwCurrentMessages = static_cast<DWORD>(q.messages.size() + (q.alert ? 1 : 0));
  lpInfo->dwMaxQueueMessages = q.maxSeen;
  lpInfo->wNumReaders = static_cast<WORD>(q.readers);
  lpInfo->wNumWriters = static_cast<WORD>(q.writers);
  return TRUE;
}

extern "C" BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ) {
  if (LookupHandleAs<QueueHandle>(hMsgQ) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return ReleaseHandle(hMsgQ);
}
