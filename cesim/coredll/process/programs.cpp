// The program registry (cesim/programs.h): device programs are host functions
// registered by the device path of their program file, each run on its own
// host thread acting as its process.
//
// A started program runs once the thread that started it waits.  On the
// device one processor runs the threads by priority, those of the same
// priority in turn, each until it blocks or its quantum (100 ms) ends; the
// new process's primary thread has the normal priority of its starter and so
// does not preempt it.  The starter goes on with what it does (it empties its
// queue, paints included, as GetMessageW hands out WM_PAINT before it blocks)
// and only when it waits does the new program run.  Here every thread runs
// at once, so the new thread, its queue made, holds before the program's
// function until the starter waits: for a message with nothing to take (an
// empty PeekMessageW counts, since a thread that polls would else never let
// it run), for another thread's answer, a sleep, an object, a message queue,
// a contended critical section, a program (WaitForProgramReady, ProgramsIdle
// ...), or ends.  After kHoldLimitMs of real time it runs anyway, with a
// message on stderr: a starter that busy-waits for its program without
// waiting would else hang.
#include "process/process_internal.h"

#include <processthreadsapi.h>

#include "cesim/programs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace cesim {
namespace {

struct Running {
  DWORD processId = 0;
  DWORD threadId = 0;
  std::thread thread;
  std::mutex joinMutex;  // one join at a time
  bool started = false;
  // The thread that started the program while the program waits for it to
  // wait (see above); 0 once the program runs.
  DWORD heldFor = 0;
  bool ready = false;
  bool returned = false;
  DWORD exitCode = STILL_ACTIVE;
};

struct Registry {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::u16string, host::ProgramMain> programs;  // key: folded device path
  std::vector<std::shared_ptr<Running>> running;          // every program started this boot
};

Registry &TheRegistry() {
  static Registry *r = new Registry;  // lives as long as the host process
  return *r;
}

thread_local Running *t_program = nullptr;

// How many started programs wait for their starter to wait.
std::atomic<int> g_held{0};

// How long (real time) a started program waits at most for its starter.
constexpr DWORD kHoldLimitMs = 5000;

// Lets the program run (r.mutex held); true when it was held.
bool LetRunLocked(Running &p) {
  if (p.heldFor == 0) return false;
  p.heldFor = 0;
  g_held.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

// Lets the programs run that wait for the thread.
void LetRunProgramsOf(DWORD threadId) {
  if (g_held.load(std::memory_order_relaxed) == 0) return;
  Registry &r = TheRegistry();
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto &p : r.running)
      if (p->heldFor == threadId && LetRunLocked(*p)) any = true;
  }
  if (any) r.cv.notify_all();
}

// A thread that started a program lets it run when the thread ends.
struct StarterEnd {
  DWORD threadId = 0;
  ~StarterEnd() {
    if (threadId) LetRunProgramsOf(threadId);
  }
};
thread_local StarterEnd t_starterEnd;

std::shared_ptr<Running> FindLocked(Registry &r, DWORD processId) {
  for (auto &p : r.running)
    if (p->processId == processId) return p;
  return nullptr;
}

// Joins the program's thread once it has returned (from any thread but its own).
void Join(Running &p) {
  std::lock_guard<std::mutex> lock(p.joinMutex);
  if (p.thread.joinable() && p.thread.get_id() != std::this_thread::get_id()) p.thread.join();
}

// How long ending a process waits for its program to return (real time).
constexpr DWORD kEndWaitMs = 5000;

// Asks the program to quit and waits for it; joins its thread.  Never called
// on the program's own thread.
bool StopAndJoin(const std::shared_ptr<Running> &p, DWORD timeoutMs) {
  using Clock = std::chrono::steady_clock;
  Registry &r = TheRegistry();
  ThreadWaits();
  const Clock::time_point limit =
      Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 24u * 3600u * 1000u : timeoutMs);
  {
    std::unique_lock<std::mutex> lock(r.mutex);
    // A program that has not run yet runs now, to see the WM_QUIT.
    if (LetRunLocked(*p)) r.cv.notify_all();
    // WM_QUIT ends the program's message loop.  It is posted again now and then
    // in case the program was not yet waiting for messages.
    while (!p->returned) {
      const DWORD tid = p->threadId;
      lock.unlock();
      PostThreadMessageW(tid, WM_QUIT, 0, 0);
      lock.lock();
      const Clock::time_point now = Clock::now();
      if (now >= limit) break;
      const Clock::time_point until = now + std::chrono::milliseconds(50) < limit ? now + std::chrono::milliseconds(50) : limit;
      r.cv.wait_until(lock, until, [&] { return p->returned; });
    }
    if (!p->returned) return false;
  }
  Join(*p);
  return true;
}

// A process ends: a program still running in it is asked to quit and given
// time to return, so that it does not run on without its process.
void OnProcessEnd(DWORD processId) {
  Registry &r = TheRegistry();
  std::shared_ptr<Running> p;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    p = FindLocked(r, processId);
  }
  if (!p || p.get() == t_program) return;
  if (!StopAndJoin(p, kEndWaitMs))
    std::fprintf(stderr, "cesim: the program of process 0x%08x did not return when its process ended\n",
                 static_cast<unsigned>(processId));
}

// After the processes have ended: join what is left, forget this boot's programs.
void OnShutdown() {
  Registry &r = TheRegistry();
  std::vector<std::shared_ptr<Running>> all;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    all.swap(r.running);
  }
  for (auto &p : all) {
    if (StopAndJoin(p, kEndWaitMs)) continue;
    std::lock_guard<std::mutex> lock(p->joinMutex);
    if (p->thread.joinable()) {
      std::fprintf(stderr, "cesim: the program of process 0x%08x is left running\n",
                   static_cast<unsigned>(p->processId));
      p->thread.detach();
    }
  }
}

struct Registrar {
  Registrar() {
    // First of all: the program stops before its windows and modules go.
    RegisterProcessEndHook(&OnProcessEnd, true);
    RegisterDeviceHooks(DeviceHooks{nullptr, &OnShutdown});
  }
} g_registrar;

void RunProgram(std::shared_ptr<Running> p, host::ProgramMain main, std::u16string commandLine) {
  Registry &r = TheRegistry();
  ActAs(p->processId);
  t_program = p.get();
  // The thread's message queue exists from the start, so that messages posted
  // to the thread before it first asks for one are kept, and so that the
  // program counts as busy (ProgramsIdle) from the moment its start returns
  // until it first waits for a message.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    p->threadId = CurrentThreadId();
    p->started = true;
  }
  r.cv.notify_all();
  {
    std::unique_lock<std::mutex> lock(r.mutex);
    if (!r.cv.wait_for(lock, std::chrono::milliseconds(kHoldLimitMs), [&] { return p->heldFor == 0; })) {
      std::fprintf(stderr,
                   "cesim: the program of process 0x%08x runs although the thread that started it has not waited "
                   "for %u ms\n",
                   static_cast<unsigned>(p->processId), static_cast<unsigned>(kHoldLimitMs));
      LetRunLocked(*p);
    }
  }

  std::vector<WCHAR> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back(0);
  int result = main(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(p->processId)), cmd.data(), SW_SHOW);

  // The program is done: what it started runs, and its process ends with it.
  LetRunProgramsOf(p->threadId);
  EndProcess(p->processId);
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    p->exitCode = static_cast<DWORD>(result);
    p->returned = true;
  }
  r.cv.notify_all();
  t_program = nullptr;
}

}  // namespace

void ThreadWaits() {
  if (g_held.load(std::memory_order_relaxed) == 0) return;
  LetRunProgramsOf(CurrentThreadId());
}

bool ProgramsWaitToRun() { return g_held.load(std::memory_order_relaxed) != 0; }

namespace programs {

bool IsRegistered(const std::u16string &devicePath) { return host::IsProgramRegistered(devicePath); }

DWORD Start(DWORD processId, const std::u16string &programPath, const std::u16string &commandLine) {
  Registry &r = TheRegistry();
  host::ProgramMain main;
  auto p = std::make_shared<Running>();
  p->processId = processId;
  const DWORD starter = CurrentThreadId();
  std::unique_lock<std::mutex> lock(r.mutex);
  auto it = r.programs.find(FoldCase(programPath));
  if (it == r.programs.end()) return 0;
  main = it->second;
  // It runs once the starter waits.
  p->heldFor = starter;
  g_held.fetch_add(1, std::memory_order_relaxed);
  t_starterEnd.threadId = starter;
  // The new thread waits for the lock before it reports that it runs, so the
  // record is complete before anybody can see it.
  p->thread = std::thread(RunProgram, p, std::move(main), commandLine);
  r.running.push_back(p);
  r.cv.wait(lock, [&] { return p->started; });
  return p->threadId;
}

bool ExitCode(DWORD processId, DWORD *exitCode) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto p = FindLocked(r, processId);
  if (!p) return false;
  *exitCode = p->returned ? p->exitCode : STILL_ACTIVE;
  return true;
}

}  // namespace programs

namespace host {

void RegisterProgram(const std::u16string &devicePath, ProgramMain main) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (main)
    r.programs[FoldCase(devicePath)] = std::move(main);
  else
    r.programs.erase(FoldCase(devicePath));
}

bool UnregisterProgram(const std::u16string &devicePath) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.programs.erase(FoldCase(devicePath)) != 0;
}

bool IsProgramRegistered(const std::u16string &devicePath) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.programs.count(FoldCase(devicePath)) != 0;
}

void ProgramReady() {
  Registry &r = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (t_program == nullptr) return;
    t_program->ready = true;
  }
  r.cv.notify_all();
}

std::vector<DWORD> RunningPrograms() {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<DWORD> ids;
  for (auto &p : r.running)
    if (!p->returned) ids.push_back(p->processId);
  return ids;
}

namespace {

template <class Pred>
bool WaitFor(std::unique_lock<std::mutex> &lock, DWORD timeoutMs, Pred pred) {
  Registry &r = TheRegistry();
  if (timeoutMs == INFINITE) {
    r.cv.wait(lock, pred);
    return true;
  }
  return r.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

}  // namespace

bool WaitForProgramReady(DWORD processId, DWORD timeoutMs) {
  Registry &r = TheRegistry();
  ThreadWaits();
  std::unique_lock<std::mutex> lock(r.mutex);
  auto p = FindLocked(r, processId);
  if (!p) return false;
  WaitFor(lock, timeoutMs, [&] { return p->ready || p->returned; });
  return p->ready;
}

bool WaitForProgramExit(DWORD processId, DWORD timeoutMs, DWORD *exitCode) {
  Registry &r = TheRegistry();
  ThreadWaits();
  std::shared_ptr<Running> p;
  {
    std::unique_lock<std::mutex> lock(r.mutex);
    p = FindLocked(r, processId);
    if (!p) return false;
    if (!WaitFor(lock, timeoutMs, [&] { return p->returned; })) return false;
    if (exitCode) *exitCode = p->exitCode;
  }
  if (p.get() != t_program) Join(*p);
  return true;
}

bool StopPrograms(DWORD timeoutMs) {
  Registry &r = TheRegistry();
  std::vector<std::shared_ptr<Running>> all;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    all = r.running;
  }
  bool allStopped = true;
  for (auto &p : all) {
    if (p.get() == t_program) continue;
    if (!StopAndJoin(p, timeoutMs)) allStopped = false;
  }
  return allStopped;
}

namespace {

// Whether every program but the caller's own is idle; with waitingForMe, a
// program that waits for the calling thread to wait before it runs counts as
// idle too.
bool Idle(bool waitingForMe) {
  Registry &r = TheRegistry();
  const DWORD me = CurrentThreadId();
  std::vector<DWORD> threads;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto &p : r.running) {
      if (p->returned || p.get() == t_program) continue;
      if (waitingForMe && p->heldFor == me) continue;
      threads.push_back(p->threadId);
    }
  }
  bool idle = true;
  for (DWORD tid : threads)
    if (!ThreadIdle(tid)) idle = false;
  if (!idle) return false;
  // A program that returned meanwhile is idle; one whose thread still runs
  // after its main returned is not, nor one that began to run meanwhile.
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto &p : r.running)
    if (!p->returned && p.get() != t_program && !(waitingForMe && p->heldFor == me) &&
        std::find(threads.begin(), threads.end(), p->threadId) == threads.end())
      return false;
  return true;
}

}  // namespace

bool ProgramsIdle() {
  // Who waits for the programs to be idle waits: what it started runs.
  ThreadWaits();
  return Idle(false);
}

bool ProgramsIdleOrWaitingForMe() { return Idle(true); }

}  // namespace host
}  // namespace cesim
