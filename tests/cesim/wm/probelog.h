// The output of a probe whose windows belong to two threads.  How the two
// threads' lines interleave depends on the scheduler; what each thread sees,
// in what order, does not.  So each thread's lines are kept in order and
// printed together at the end of each step: the main thread's first, then
// the other thread's, each marked "B:".  Before printing, the other thread
// handles everything posted to it so far (ProbeSync; its message loop passes
// each message to ProbeSyncMessage first).
#pragma once

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace probelog {

struct State {
  CRITICAL_SECTION cs;
  DWORD mainThread, otherThread;
  HANDLE synced;
  char out[2][32768];
  int len[2];
};

inline State &S() {
  static State s;
  return s;
}

}  // namespace probelog

// Called once by the main thread, before any other.
inline void ProbeLogStart() {
  probelog::State &s = probelog::S();
  InitializeCriticalSection(&s.cs);
  s.mainThread = GetCurrentThreadId();
  s.synced = CreateEventW(0, TRUE, FALSE, 0);
  setvbuf(stdout, 0, _IONBF, 0);
}

// The other thread, once its message queue exists.
inline void ProbeLogOtherThread(DWORD thread) { probelog::S().otherThread = thread; }

// One line (or part of one) of the calling thread.
inline void ProbeLog(const char *format, ...) {
  probelog::State &s = probelog::S();
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  EnterCriticalSection(&s.cs);
  int t = GetCurrentThreadId() == s.mainThread ? 0 : 1;
  for (const char *p = text; *p; ++p) {
    bool lineStart = s.len[t] == 0 || s.out[t][s.len[t] - 1] == '\n';
    if (s.len[t] + 4 >= (int)sizeof s.out[t]) break;
    if (t == 1 && lineStart) {
      memcpy(s.out[t] + s.len[t], "B:", 2);
      s.len[t] += 2;
    }
    s.out[t][s.len[t]++] = *p;
  }
  s.out[t][s.len[t]] = 0;
  LeaveCriticalSection(&s.cs);
}

// The other thread's message loop: true for the synchronisation message
// (handled here, after what else the thread has to do, its paints included),
// false for any other.
inline bool ProbeSyncMessage(const MSG &msg) {
  if (msg.hwnd || msg.message != WM_APP + 99) return false;
  MSG m;
  while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      break;
    }
    DispatchMessageW(&m);
  }
  SetEvent(probelog::S().synced);
  return true;
}

// Handles what comes for this thread for `ms` milliseconds.
inline void ProbePumpFor(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    LONG left = (LONG)(end - GetTickCount());
    if (left <= 0) break;
    MsgWaitForMultipleObjects(0, 0, FALSE, (DWORD)left, QS_ALLINPUT);
  }
}

// The main thread: prints both threads' lines so far, once the other thread
// (if any) has handled what was posted to it.
inline void ProbeFlush() {
  probelog::State &s = probelog::S();
  if (s.otherThread) {
    ResetEvent(s.synced);
    if (PostThreadMessageW(s.otherThread, WM_APP + 99, 0, 0)) {
      // Sent messages from the other thread are handled while waiting.
      while (MsgWaitForMultipleObjects(1, &s.synced, FALSE, 5000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG m;
        PeekMessageW(&m, 0, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      }
    }
  }
  EnterCriticalSection(&s.cs);
  for (int t = 0; t < 2; ++t) {
    fputs(s.out[t], stdout);
    s.len[t] = 0;
    s.out[t][0] = 0;
  }
  LeaveCriticalSection(&s.cs);
}
