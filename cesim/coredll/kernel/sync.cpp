// The thread's last error and critical sections.
//
// A critical section's hCrit points to a host mutex made by
// InitializeCriticalSection.  Re-entry by the owner only counts up LockCount;
// OwnerThread holds the owner's thread id, as on the device.
#include "kernel/kernel_internal.h"

#include <cstdio>
#include <cstdlib>

namespace {

thread_local DWORD t_lastError = 0;

// Rounds a contended EnterCriticalSection spins before it sleeps.
constexpr int kSpinCount = 400;

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

std::mutex *LockOf(LPCRITICAL_SECTION cs, const char *what) {
  if (!cs || !cs->hCrit) {
    std::fprintf(stderr, "cesim: %s on a critical section that was not initialised\n", what);
    std::abort();
  }
  return static_cast<std::mutex *>(cs->hCrit);
}

HANDLE OwnerOf(LPCRITICAL_SECTION cs) { return __atomic_load_n(&cs->OwnerThread, __ATOMIC_RELAXED); }

void SetOwner(LPCRITICAL_SECTION cs, HANDLE owner) { __atomic_store_n(&cs->OwnerThread, owner, __ATOMIC_RELAXED); }

HANDLE Self() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(cesim::CurrentThreadId())); }

}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void) { return t_lastError; }

void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  lpCriticalSection->LockCount = 0;
  lpCriticalSection->OwnerThread = nullptr;
  lpCriticalSection->needtrap = 0;
  lpCriticalSection->dwContentions = 0;
  lpCriticalSection->hCrit = new std::mutex;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection || !lpCriticalSection->hCrit) return;
  delete static_cast<std::mutex *>(lpCriticalSection->hCrit);
  lpCriticalSection->hCrit = nullptr;
  lpCriticalSection->OwnerThread = nullptr;
  lpCriticalSection->LockCount = 0;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  std::mutex *m = LockOf(lpCriticalSection, "EnterCriticalSection");
  HANDLE self = Self();
  if (OwnerOf(lpCriticalSection) == self) {
    ++lpCriticalSection->LockCount;
    return;
  }
  if (!m->try_lock()) {
    // As the platform's critical sections do on several processors: spin a
    // little before sleeping, since the owner usually leaves soon.
    bool got = false;
    for (int i = 0; i < kSpinCount && !got; ++i) {
      SpinPause();
      got = OwnerOf(lpCriticalSection) == nullptr && m->try_lock();
    }
    if (!got) {
      cesim::ThreadWaits();
      m->lock();
    }
    ++lpCriticalSection->dwContentions;  // counted by the new owner, under the lock
  }
  SetOwner(lpCriticalSection, self);
  lpCriticalSection->LockCount = 1;
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  std::mutex *m = LockOf(lpCriticalSection, "TryEnterCriticalSection");
  HANDLE self = Self();
  if (OwnerOf(lpCriticalSection) == self) {
    ++lpCriticalSection->LockCount;
    return TRUE;
  }
  if (!m->try_lock()) return FALSE;
  SetOwner(lpCriticalSection, self);
  lpCriticalSection->LockCount = 1;
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  std::mutex *m = LockOf(lpCriticalSection, "LeaveCriticalSection");
  // Leaving a section the thread does not own is a program error; it is ignored
  // rather than breaking the owner's hold.
  if (OwnerOf(lpCriticalSection) != Self() || lpCriticalSection->LockCount == 0) return;
  if (--lpCriticalSection->LockCount == 0) {
    SetOwner(lpCriticalSection, nullptr);
    m->unlock();
  }
}

}  // extern "C"
