// The kernel's handle table and CloseHandle.
#include "kernel/kernel_internal.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace cesim {
namespace {

constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kHandleStep = 4;

struct Entry {
  std::shared_ptr<KernelObject> object;
  bool closing = false;  // a CloseHandle of this handle is running
};

struct HandleTable {
  std::mutex mutex;
  bool open = false;  // a device runs
  uintptr_t next = kFirstHandle;
  std::unordered_map<uintptr_t, Entry> entries;
};

HandleTable &Table() {
  static HandleTable *t = new HandleTable;
  return *t;
}

uintptr_t Key(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }

// Counts the closings of handles (and the boots and shutdowns, which drop all
// of them).  A thread keeps the last object it looked up with the count it
// saw: as long as no handle was closed since, the table would still give the
// same answer, so a thread that works on one handle call after call (a log
// file, a stream) finds it without the table's lock.  Handle values are not
// reused within a boot.  The thread keeps only a weak reference: an object
// still goes when the table and its users let it go (a file object's end is
// what closes the host file).
std::atomic<uint64_t> g_closings{1};

struct LastLookup {
  uintptr_t key = 0;
  uint64_t closings = 0;
  std::weak_ptr<KernelObject> object;
};
thread_local LastLookup t_last;

}  // namespace

HANDLE RegisterHandle(KernelObject *obj) {
  if (!obj) return nullptr;
  std::shared_ptr<KernelObject> owned(obj);
  HandleTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.open) return nullptr;  // `owned` deletes the object
  uintptr_t value = t.next;
  t.next += kHandleStep;
  t.entries[value].object = std::move(owned);
  return reinterpret_cast<HANDLE>(value);
}

KernelObject *LookupHandle(HANDLE h) {
  HandleTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(Key(h));
  if (it == t.entries.end() || it->second.closing) return nullptr;
  return it->second.object.get();
}

std::shared_ptr<KernelObject> RefHandle(HANDLE h) {
  LastLookup &last = t_last;
  // Read before the table: a closing that begins after this read makes the
  // next lookup go to the table again.
  const uint64_t closings = g_closings.load(std::memory_order_acquire);
  if (last.key == Key(h) && last.closings == closings) {
    if (std::shared_ptr<KernelObject> obj = last.object.lock()) return obj;
  }
  std::shared_ptr<KernelObject> obj;
  {
    HandleTable &t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(Key(h));
    if (it == t.entries.end() || it->second.closing) return nullptr;
    obj = it->second.object;
  }
  last.key = Key(h);
  last.closings = closings;
  last.object = obj;
  return obj;
}

BOOL ReleaseHandle(HANDLE h) {
  HandleTable &t = Table();
  std::shared_ptr<KernelObject> obj;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(Key(h));
    if (it == t.entries.end() || it->second.closing) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    it->second.closing = true;
    g_closings.fetch_add(1, std::memory_order_acq_rel);
    obj = it->second.object;
  }
  BOOL closed = obj->Close();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(Key(h));
  if (it == t.entries.end()) return closed;  // the device shut down meanwhile
  if (!closed) {
    it->second.closing = false;
    return FALSE;
  }
  t.entries.erase(it);
  return TRUE;  // `obj` goes last, after the lock: its destructor may use the table
}

namespace kernel {

void HandlesBoot() {
  HandleTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.open = true;
  t.next = kFirstHandle;
  t.entries.clear();
  g_closings.fetch_add(1, std::memory_order_acq_rel);
}

void HandlesClear() {
  HandleTable &t = Table();
  std::vector<std::pair<uintptr_t, std::shared_ptr<KernelObject>>> left;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.open = false;
    g_closings.fetch_add(1, std::memory_order_acq_rel);
    for (auto &e : t.entries)
      if (!e.second.closing) left.emplace_back(e.first, e.second.object);
    t.entries.clear();
  }
  // Newest first, as a program that closes what it opened would.  Close gets
  // its say, but the handle goes either way.
  std::sort(left.begin(), left.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  for (auto &e : left) e.second->Close();
  left.clear();
}

}  // namespace kernel
}  // namespace cesim

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (cesim::LookupHandle(hObject)) return cesim::ReleaseHandle(hObject);
  // Process and thread handles are their ids.
  uintptr_t v = reinterpret_cast<uintptr_t>(hObject);
  if (v != 0 && v <= 0xFFFFFFFFu) {
    DWORD id = static_cast<DWORD>(v);
    if (cesim::FindProcess(id)) return TRUE;
    if (cesim::kernel::IsThreadId(id)) return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
