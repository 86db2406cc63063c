// Device processes and threads.
//
// A device process here is a record (id, program path); host threads act as
// one process at a time.  The choice is per host thread and per boot: a thread
// that never chose, or whose process ended, acts as the default process, which
// is the first process the host created or, before that, the kernel process.
#include "kernel/kernel_internal.h"

#include "cesim/host.h"

#include <atomic>
#include <deque>

namespace cesim {
namespace {

constexpr DWORD kFirstProcessId = 0x00400002;
constexpr DWORD kProcessIdStep = 4;
// Thread ids come from a range that process ids do not reach.
constexpr DWORD kFirstThreadId = 0x08000006;

struct ProcessTable {
  std::mutex mutex;
  std::deque<Process> processes;  // deque: records never move
  DWORD nextId = kFirstProcessId;
  Process *kernel = nullptr;
  Process *firstHostProcess = nullptr;
  std::vector<void (*)(DWORD)> endHooks;
};

ProcessTable &Table() {
  static ProcessTable *t = new ProcessTable;  // lives as long as the host process
  return *t;
}

std::atomic<uint64_t> g_bootGeneration{0};
std::atomic<DWORD> g_nextThreadId{kFirstThreadId};

struct ThreadState {
  uint64_t generation = 0;
  DWORD actAs = 0;
  DWORD threadId = 0;
};
thread_local ThreadState t_state;

Process *FindLocked(ProcessTable &t, DWORD id) {
  if (id < kFirstProcessId || (id - kFirstProcessId) % kProcessIdStep != 0) return nullptr;
  size_t index = (id - kFirstProcessId) / kProcessIdStep;
  if (index >= t.processes.size()) return nullptr;
  Process *p = &t.processes[index];
  return p->ended ? nullptr : p;
}

Process *DefaultLocked(ProcessTable &t) {
  if (t.firstHostProcess && !t.firstHostProcess->ended) return t.firstHostProcess;
  return t.kernel;
}

Process *NewLocked(ProcessTable &t, const std::u16string &programPath, const std::u16string &commandLine) {
  Process p;
  p.id = t.nextId;
  p.programPath = programPath;
  p.commandLine = commandLine;
  t.nextId += kProcessIdStep;
  t.processes.push_back(std::move(p));
  return &t.processes.back();
}

}  // namespace

Process *CurrentProcess() {
  ProcessTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.kernel) return nullptr;
  if (t_state.generation == g_bootGeneration.load() && t_state.actAs != 0) {
    if (Process *p = FindLocked(t, t_state.actAs)) return p;
  }
  return DefaultLocked(t);
}

Process *FindProcess(DWORD id) {
  ProcessTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return FindLocked(t, id);
}

Process *KernelProcess() {
  ProcessTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.kernel;
}

Process *NewProcess(const std::u16string &programPath, const std::u16string &commandLine) {
  ProcessTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.kernel) return nullptr;
  Process *p = NewLocked(t, programPath, commandLine);
  if (!t.firstHostProcess) t.firstHostProcess = p;
  return p;
}

bool ActAs(DWORD processId) {
  if (!FindProcess(processId)) return false;
  t_state.generation = g_bootGeneration.load();
  t_state.actAs = processId;
  return true;
}

bool EndProcess(DWORD processId) {
  ProcessTable &t = Table();
  std::vector<void (*)(DWORD)> hooks;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    Process *p = FindLocked(t, processId);
    if (!p || p == t.kernel) return false;
    hooks = t.endHooks;
  }
  // The hooks may look the process up (its windows, queues, modules go now).
  for (auto hook : hooks) hook(processId);
  std::lock_guard<std::mutex> lock(t.mutex);
  Process *p = FindLocked(t, processId);
  if (!p) return false;
  p->ended = true;
  return true;
}

std::vector<DWORD> ProcessIds() {
  ProcessTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::vector<DWORD> ids;
  for (const Process &p : t.processes)
    if (!p.ended) ids.push_back(p.id);
  return ids;
}

void RegisterProcessEndHook(void (*onProcessEnd)(DWORD processId), bool first) {
  if (!onProcessEnd) return;
  ProcessTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (first)
    t.endHooks.insert(t.endHooks.begin(), onProcessEnd);
  else
    t.endHooks.push_back(onProcessEnd);
}

DWORD CurrentThreadId() {
  if (t_state.threadId == 0) t_state.threadId = g_nextThreadId.fetch_add(4);
  return t_state.threadId;
}

namespace kernel {

bool IsThreadId(DWORD id) {
  return id >= kFirstThreadId && id < g_nextThreadId.load() && (id - kFirstThreadId) % 4 == 0;
}

void ProcessesBoot() {
  ProcessTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  g_bootGeneration.fetch_add(1);
  t.processes.clear();
  t.nextId = kFirstProcessId;
  t.firstHostProcess = nullptr;
  t.kernel = NewLocked(t, u"\\windows\\nk.exe", u"");
}

void ProcessesEndAll() {
  ProcessTable &t = Table();
  std::vector<void (*)(DWORD)> hooks;
  std::vector<DWORD> ids;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    hooks = t.endHooks;
    for (auto it = t.processes.rbegin(); it != t.processes.rend(); ++it)
      if (!it->ended) ids.push_back(it->id);
  }
  // Newest first, the kernel process last.  The records stay live until
  // ProcessesClear, so that the shutdown hooks can still act as a process.
  for (DWORD id : ids)
    for (auto hook : hooks) hook(id);
}

void ProcessesClear() {
  ProcessTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  g_bootGeneration.fetch_add(1);
  t.processes.clear();
  t.kernel = nullptr;
  t.firstHostProcess = nullptr;
}

}  // namespace kernel

namespace host {

DWORD CreateProcess(const std::u16string &programPath) {
  Process *p = NewProcess(programPath);
  return p ? p->id : 0;
}

bool ActAs(DWORD processId) { return cesim::ActAs(processId); }

DWORD CurrentProcessId() {
  Process *p = CurrentProcess();
  return p ? p->id : 0;
}

void EndProcess(DWORD processId) { cesim::EndProcess(processId); }

}  // namespace host
}  // namespace cesim

extern "C" {

DWORD WINAPI GetCurrentProcessId(void) { return cesim::host::CurrentProcessId(); }

DWORD WINAPI GetCurrentThreadId(void) { return cesim::CurrentThreadId(); }

}  // extern "C"
