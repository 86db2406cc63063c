// The device's clock: GetTickCount, GetLocalTime and Sleep on a virtual or a
// real clock.
//
// Virtual clock: a tick counter that only AdvanceClock (host), Sleep (device
// code) and expiring waits (cesim::WaitUntil) move.  A Sleep advances the clock
// for every thread and returns at once, so time-dependent behaviour is the same
// on every run.  Real clock: milliseconds of the host's steady clock since boot.
//
// Local time is kept as an offset in milliseconds (since 1601-01-01, the
// platform's epoch) from the tick count, so GetLocalTime and GetTickCount never
// disagree.
#include "kernel/kernel_internal.h"

#include "cesim/host.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace cesim {
namespace {

constexpr uint64_t kVirtualStartTick = 10000;
constexpr int64_t kMsPerDay = 86400000;

std::atomic<bool> g_virtual{true};
std::atomic<uint64_t> g_virtualTicks{kVirtualStartTick};
std::atomic<int64_t> g_realStartNs{0};
std::atomic<int64_t> g_localOffsetMs{0};  // local time (ms since 1601) minus tick count
std::atomic<DWORD> g_waitGrace{50};
std::atomic<DWORD> g_driver{0};  // thread id of the clock's driver, 0 for none

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Days since 1601-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysFrom1970 = era * 146097 + static_cast<int64_t>(doe) - 719468;
  return daysFrom1970 + 134774;  // 1601-01-01 is 134774 days before 1970-01-01
}

void CivilFromDays(int64_t daysFrom1601, int64_t *y, unsigned *m, unsigned *d) {
  int64_t z = daysFrom1601 - 134774 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidTime(const SYSTEMTIME &t) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12) return false;
  unsigned dim = kDays[t.wMonth - 1] + (t.wMonth == 2 && IsLeap(t.wYear) ? 1 : 0);
  return t.wDay >= 1 && t.wDay <= dim && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

int64_t ToMs(const SYSTEMTIME &t) {
  return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * kMsPerDay + t.wHour * 3600000LL + t.wMinute * 60000LL +
         t.wSecond * 1000LL + t.wMilliseconds;
}

void FromMs(int64_t ms, SYSTEMTIME *t) {
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  t->wYear = static_cast<WORD>(y);
  t->wMonth = static_cast<WORD>(m);
  t->wDay = static_cast<WORD>(d);
  t->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  t->wHour = static_cast<WORD>(rest / 3600000);
  t->wMinute = static_cast<WORD>(rest / 60000 % 60);
  t->wSecond = static_cast<WORD>(rest / 1000 % 60);
  t->wMilliseconds = static_cast<WORD>(rest % 1000);
}

void SetLocalAtCurrentTick(int64_t localMs) {
  g_localOffsetMs.store(localMs - static_cast<int64_t>(TickCount64()));
}

}  // namespace

ULONGLONG TickCount64() {
  if (g_virtual.load(std::memory_order_relaxed)) return g_virtualTicks.load(std::memory_order_relaxed);
  return static_cast<ULONGLONG>((SteadyNs() - g_realStartNs.load(std::memory_order_relaxed)) / 1000000);
}

DWORD TickCount() { return static_cast<DWORD>(TickCount64()); }

bool VirtualClock() { return g_virtual.load(std::memory_order_relaxed); }

void AdvanceClock(DWORD milliseconds) {
  if (!VirtualClock()) return;
  g_virtualTicks.fetch_add(milliseconds);
}

void AdvanceClockTo(ULONGLONG tick) {
  if (!VirtualClock()) return;
  uint64_t cur = g_virtualTicks.load();
  while (cur < tick && !g_virtualTicks.compare_exchange_weak(cur, tick)) {
  }
}

void LocalTimeNow(SYSTEMTIME *out) {
  FromMs(g_localOffsetMs.load() + static_cast<int64_t>(TickCount64()), out);
}

DWORD VirtualWaitGrace() { return g_waitGrace.load(std::memory_order_relaxed); }

bool ClockDrivenByAnother() {
  DWORD driver = g_driver.load(std::memory_order_relaxed);
  return driver != 0 && VirtualClock() && driver != CurrentThreadId();
}

namespace kernel {

void ClockBoot(bool virtualClock) {
  g_driver.store(0);
  g_virtual.store(virtualClock);
  g_virtualTicks.store(kVirtualStartTick);
  g_realStartNs.store(SteadyNs());
  if (virtualClock) {
    SYSTEMTIME t = {2026, 1, 0, 15, 9, 30, 0, 0};
    SetLocalAtCurrentTick(ToMs(t));
  } else {
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    SYSTEMTIME t = {static_cast<WORD>(tm.tm_year + 1900), static_cast<WORD>(tm.tm_mon + 1), 0,
                    static_cast<WORD>(tm.tm_mday), static_cast<WORD>(tm.tm_hour), static_cast<WORD>(tm.tm_min),
                    static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec), static_cast<WORD>(ms < 0 ? 0 : ms)};
    SetLocalAtCurrentTick(ToMs(t));
  }
}

}  // namespace kernel

namespace host {

void AdvanceClock(DWORD milliseconds) { cesim::AdvanceClock(milliseconds); }

void SetLocalTime(const SYSTEMTIME &time) {
  if (!ValidTime(time)) {
    std::fprintf(stderr, "cesim: SetLocalTime: not a valid date and time; the clock is unchanged\n");
    return;
  }
  SetLocalAtCurrentTick(ToMs(time));
}

void SetVirtualWaitGrace(DWORD milliseconds) { g_waitGrace.store(milliseconds); }

void DriveClock(bool drive) { g_driver.store(drive ? CurrentThreadId() : 0); }

}  // namespace host
}  // namespace cesim

extern "C" {

DWORD WINAPI GetTickCount(void) { return cesim::TickCount(); }

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime) cesim::LocalTimeNow(lpSystemTime);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  // Even Sleep(0) lets the other threads of the same priority run.
  cesim::ThreadWaits();
  if (dwMilliseconds == INFINITE) {
    // as on the device, the thread never wakes up
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  if (cesim::VirtualClock()) {
    cesim::AdvanceClock(dwMilliseconds);
    std::this_thread::yield();
  } else if (dwMilliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
  }
}

}  // extern "C"
