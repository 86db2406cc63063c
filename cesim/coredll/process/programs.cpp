// The program registry (cesim/programs.h): device programs are host functions
// registered by the device path of their program file, each run on its own
// host thread acting as its process.
#include "process/process_internal.h"

#include <processthreadsapi.h>

#include "cesim/programs.h"

#include <algorithm>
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
  const Clock::time_point limit =
      Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 24u * 3600u * 1000u : timeoutMs);
  {
    std::unique_lock<std::mutex> lock(r.mutex);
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

  std::vector<WCHAR> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back(0);
  int result = main(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(p->processId)), cmd.data(), SW_SHOW);

  // The program is done: its process ends with it.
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

namespace programs {

bool IsRegistered(const std::u16string &devicePath) { return host::IsProgramRegistered(devicePath); }

DWORD Start(DWORD processId, const std::u16string &programPath, const std::u16string &commandLine) {
  Registry &r = TheRegistry();
  host::ProgramMain main;
  auto p = std::make_shared<Running>();
  p->processId = processId;
  std::unique_lock<std::mutex> lock(r.mutex);
  auto it = r.programs.find(FoldCase(programPath));
  if (it == r.programs.end()) return 0;
  main = it->second;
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
  std::unique_lock<std::mutex> lock(r.mutex);
  auto p = FindLocked(r, processId);
  if (!p) return false;
  WaitFor(lock, timeoutMs, [&] { return p->ready || p->returned; });
  return p->ready;
}

bool WaitForProgramExit(DWORD processId, DWORD timeoutMs, DWORD *exitCode) {
  Registry &r = TheRegistry();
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

bool ProgramsIdle() {
  Registry &r = TheRegistry();
  std::vector<DWORD> threads;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto &p : r.running) {
      if (p->returned || p.get() == t_program) continue;
      threads.push_back(p->threadId);
    }
  }
  bool idle = true;
  for (DWORD tid : threads)
    if (!ThreadIdle(tid)) idle = false;
  if (!idle) return false;
  // A program that returned meanwhile is idle; one whose thread still runs
  // after its main returned is not.
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto &p : r.running)
    if (!p->returned && p.get() != t_program &&
        std::find(threads.begin(), threads.end(), p->threadId) == threads.end())
      return false;
  return true;
}

}  // namespace host
}  // namespace cesim
