// The kernel debug port: NKDbgPrintfW and its capture for hosts and tests.
//
// Every call is one output.  Outputs are kept in a capture list until the host
// takes them (at most kCaptureLimit; the oldest go first when a long run
// produces more), echoed to standard error as UTF-8 when echo is on, and handed
// to the host's listener if one is set.
#include "kernel/kernel_internal.h"

#include "cesim/host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

namespace cesim {
namespace {

constexpr size_t kCaptureLimit = 100000;

struct DebugPort {
  std::mutex mutex;  // guards the capture list, the settings and the echo queue
  // The capture list: a ring of kCaptureLimit texts whose storage is used
  // again as outputs come and go; `first` is the oldest of `count`.
  std::vector<std::u16string> ring;
  size_t first = 0;
  size_t count = 0;
  bool echo = true;
  std::shared_ptr<std::function<void(const std::u16string &)>> listener;
  // Echo: outputs queue up in the order they are captured; one writing thread
  // at a time takes the queue and writes it to standard error, whole outputs
  // only, until the queue is empty.  Threads that find a writer at work leave
  // their output to it.
  std::string echoQueue;
  bool echoWriting = false;

  // Keeps a copy of the text as the newest output (mutex held).
  const std::u16string &Capture(const char16_t *text, size_t len) {
    if (ring.empty()) ring.resize(kCaptureLimit);
    size_t at;
    if (count < kCaptureLimit) {
      at = (first + count) % kCaptureLimit;
      ++count;
    } else {
      at = first;  // the oldest goes
      first = (first + 1) % kCaptureLimit;
    }
    ring[at].assign(text, len);
    return ring[at];
  }
  // Empties the list and lets its storage go.
  void ClearCapture() {
    for (size_t i = 0; i < count; ++i) std::u16string().swap(ring[(first + i) % kCaptureLimit]);
    first = count = 0;
  }
};

DebugPort &Port() {
  static DebugPort *p = new DebugPort;
  return *p;
}

void AppendUtf8(const char16_t *text, size_t len, std::string *out) {
  size_t at = out->size();
  out->resize(at + len);
  size_t i = 0;
  for (; i < len && text[i] < 0x80; ++i) (*out)[at + i] = static_cast<char>(text[i]);
  out->resize(at + i);
  for (; i < len; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    if (c >= 0x80) out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void WriteAll(const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(2, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// One output: captured, queued for the echo, handed to the listener.
void DebugPortWriteText(const char16_t *text, size_t len) {
  DebugPort &port = Port();
  std::shared_ptr<std::function<void(const std::u16string &)>> listener;
  std::unique_lock<std::mutex> lock(port.mutex);
  if (port.listener) listener = port.listener;
  bool writeEcho = false;
  if (port.echo) {
    AppendUtf8(text, len, &port.echoQueue);
    writeEcho = !port.echoWriting;
    if (writeEcho) port.echoWriting = true;
  }
  const std::u16string &kept = port.Capture(text, len);
  // The listener sees the text after the capture may have let it go.
  std::u16string copy;
  if (listener && *listener) copy = kept;
  if (writeEcho) {
    thread_local std::string chunk;
    while (!port.echoQueue.empty()) {
      chunk.swap(port.echoQueue);
      lock.unlock();
      WriteAll(chunk);
      chunk.clear();
      lock.lock();
    }
    port.echoWriting = false;
  }
  lock.unlock();
  if (listener && *listener) (*listener)(copy);
}

void DebugPortWrite(const std::u16string &text) { DebugPortWriteText(text.data(), text.size()); }

void DebugPortWrite(std::u16string &&text) { DebugPortWriteText(text.data(), text.size()); }

namespace kernel {

void DebugPortBoot(bool echo) {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  port.ClearCapture();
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
  std::vector<std::u16string> out;
  out.reserve(port.count);
  for (size_t i = 0; i < port.count; ++i) out.push_back(port.ring[(port.first + i) % kCaptureLimit]);
  port.ClearCapture();
  return out;
}

std::string DebugOutputUtf8() {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  std::string out;
  for (size_t i = 0; i < port.count; ++i) out += Utf16ToUtf8(port.ring[(port.first + i) % kCaptureLimit]);
  return out;
}

void ClearDebugOutput() {
  DebugPort &port = Port();
  std::lock_guard<std::mutex> lock(port.mutex);
  port.ClearCapture();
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
  // Most outputs fit a buffer on the stack and go from there.
  WCHAR local[512];
  va_list copy;
  va_copy(copy, ap);
  int n = _vsnwprintf(local, sizeof local / sizeof local[0], lpszFmt, copy);
  va_end(copy);
  if (n >= 0 && static_cast<size_t>(n) < sizeof local / sizeof local[0]) {
    va_end(ap);
    cesim::DebugPortWriteText(local, static_cast<size_t>(n));
    return;
  }
  std::u16string text = cesim::FormatV(lpszFmt, ap);
  va_end(ap);
  cesim::DebugPortWriteText(text.data(), text.size());
}
