// The kernel debug port: NKDbgPrintfW and its capture for hosts and tests.
//
// Every call is one output.  Outputs are kept in a capture list until the host
// takes them (at most kCaptureLimit; the oldest go first when a long run
// produces more), echoed to standard error as UTF-8 when echo is on, and handed
// to the host's listener if one is set.
#include "kernel/kernel_internal.h"

#include "cesim/host.h"

#include <cstdio>
#include <deque>
#include <functional>

namespace cesim {
namespace {

constexpr size_t kCaptureLimit = 100000;

struct DebugPort {
  std::mutex mutex;  // guards the capture list and the settings
  std::deque<std::u16string> captured;
  bool echo = true;
  std::shared_ptr<std::function<void(const std::u16string &)>> listener;
  std::mutex echoMutex;  // keeps echoed outputs whole on stderr
};

DebugPort &Port() {
  static DebugPort *p = new DebugPort;
  return *p;
}

}  // namespace

void DebugPortWrite(const std::u16string &text) {
  DebugPort &port = Port();
  bool echo;
  std::shared_ptr<std::function<void(const std::u16string &)>> listener;
  {
    std::lock_guard<std::mutex> lock(port.mutex);
    port.captured.push_back(text);
    if (port.captured.size() > kCaptureLimit) port.captured.pop_front();
    echo = port.echo;
    listener = port.listener;
  }
  if (echo) {
    std::string utf8 = Utf16ToUtf8(text);
    std::lock_guard<std::mutex> lock(port.echoMutex);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
  }
  if (listener && *listener) (*listener)(text);
}

namespace kernel {

void DebugPortBoot(bool echo) {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  port.captured.clear();
  port.echo = echo;
}

void DebugPortShutdown() {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  port.listener.reset();
}

}  // namespace kernel

namespace host {

std::vector<std::u16string> TakeDebugOutput() {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  std::vector<std::u16string> out(port.captured.begin(), port.captured.end());
  port.captured.clear();
  return out;
}

std::string DebugOutputUtf8() {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  std::string out;
  for (const std::u16string &s : port.captured) out += Utf16ToUtf8(s);
  return out;
}

void ClearDebugOutput() {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  port.captured.clear();
}

void SetDebugEcho(bool echo) {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  port.echo = echo;
}

void SetDebugListener(std::function<void(const std::u16string &)> listener) {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  if (listener)
    port.listener = std::make_shared<std::function<void(const std::u16string &)>>(std::move(listener));
  else
    port.listener.reset();
}

}  // namespace host
}  // namespace cesim

extern "C" void WINAPIV NKDbgPrintfW(LPCWSTR lpszFmt, ...) {
  if (!lpszFmt) return;
  va_list ap;
  va_start(ap, lpszFmt);
  std::u16string text = cesim::FormatV(lpszFmt, ap);
  va_end(ap);
  cesim::DebugPortWrite(text);
}
