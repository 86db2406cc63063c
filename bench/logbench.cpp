// logbench - the module's log against spdlog, line for line.
//
// The same lines go through the module's log (zone 86 of DebLog, the module's
// line format, in the device library LogBenchProbe.dll loaded by a device
// process "\windows\pimg.exe") and through spdlog with the same text:
//   file  the module's log file ("OutputType" 2) / spdlog's basic file sink,
//         neither flushed per line
//   port  the device's debug port, echoed to standard error ("OutputType" 1) /
//         spdlog's standard-error sink
//   both  "OutputType" 3 / one spdlog logger with both sinks
// from 1 and from 16 threads, a million lines per row and library.  Standard
// error goes to a file in the cache folder meanwhile.  After each run every
// line is checked: each writer's lines must all be there, intact and in order,
// in the file and on standard error.  The time counts from the start of the
// writers to the end of the last one; each run is repeated (--repeat) and the
// median counts, with the spread (fastest and slowest run) beside it.
//
//   logbench [--cache DIR] [--lines N] [--repeat N] [--threads N,N...] [--outputs file,port,both]
#include <cesim/host.h>
#include <fcntl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

const char kText[] = ": the quick brown fox jumps over the lazy dog";
const char kPrefix[] = "[A][R][pimg][Lumora]";

struct Options {
  fs::path cache = LOGBENCH_CACHE_DIR;
  int lines = 1000000;
  int repeat = 3;
  std::vector<int> threads{1, 16};
  std::vector<int> outputs{2, 1, 3};  // file, port, both
};

enum Output { kFile = 2, kPort = 1, kBoth = 3 };
const char *OutputName(int o) { return o == kFile ? "file" : o == kPort ? "port" : "both"; }

std::string ReadAll(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// UTF-16LE (with or without byte-order mark) of ASCII text to bytes; false
// when a character is not ASCII.
bool NarrowUtf16(const std::string &in, std::string *out) {
  size_t i = in.size() >= 2 && uint8_t(in[0]) == 0xFF && uint8_t(in[1]) == 0xFE ? 2 : 0;
  out->clear();
  out->reserve(in.size() / 2);
  for (; i + 1 < in.size(); i += 2) {
    if (in[i + 1] != 0 || uint8_t(in[i]) >= 0x80) return false;
    out->push_back(in[i]);
  }
  return true;
}

// Checks that every writer's lines 0..perWriter-1 are in `text`, each whole
// and in order.  Lines of other kinds (the log file's header, notices) are
// allowed; a line that starts like a benchmark line must be one exactly.
bool CheckLines(const std::string &text, int writers, int perWriter, std::string *why) {
  std::vector<int> next(writers, 0);
  const size_t prefixLen = std::strlen(kPrefix);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const char *s = text.data() + pos;
    size_t len = end - pos;
    pos = end + 1;
    if (len < prefixLen || std::memcmp(s, kPrefix, prefixLen) != 0) continue;
    int w = -1, n = -1, used = 0;
    std::string line(s + prefixLen, len - prefixLen);
    if (std::sscanf(line.c_str(), "writer %d line %d%n", &w, &n, &used) != 2 || w < 0 || w >= writers ||
        line.compare(used, std::string::npos, kText) != 0) {
      *why = "damaged line: " + std::string(s, len);
      return false;
    }
    if (n != next[w]) {
      *why = "writer " + std::to_string(w) + ": line " + std::to_string(n) + " where " + std::to_string(next[w]) +
             " was due";
      return false;
    }
    ++next[w];
  }
  for (int w = 0; w < writers; ++w)
    if (next[w] != perWriter) {
      *why = "writer " + std::to_string(w) + ": " + std::to_string(next[w]) + " of " + std::to_string(perWriter) +
             " lines";
      return false;
    }
  return true;
}

// Standard error into a file while a run writes, back to the terminal after.
class StderrToFile {
 public:
  explicit StderrToFile(const fs::path &file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

bool SetDword(LPCWSTR key, LPCWSTR name, DWORD value) {
  HKEY h = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &h, &disposition) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

typedef BOOL (*HasLoggerFn)();
typedef int (*LogLinesFn)(int, int, int);

struct Run {
  double seconds = -1;  // negative: failed
  std::string why;
};

class Bench {
 public:
  Bench(const Options &o, DWORD pid) : o_(o), pid_(pid) {}

  Run Module(int output, int threads) {
    Run run;
    const fs::path root = o_.cache / "logdevice";
    fs::remove(root / "DebLogger" / "pimg.log");
    SetDword(u"SOFTWARE\\Norva\\DebLogger", u"OutputType", DWORD(output));
    SetDword(u"SOFTWARE\\Norva\\DebLogger", u"FileMode", 0);
    const int perWriter = o_.lines / threads;
    const fs::path err = o_.cache / "logbench-stderr.txt";
    {
      StderrToFile redirect(err);
      HMODULE h = LoadLibraryW(u"LogBenchProbe.dll");
      HasLoggerFn has = h ? reinterpret_cast<HasLoggerFn>(reinterpret_cast<void (*)()>(GetProcAddressW(h, u"BenchHasLogger")))
                          : nullptr;
      LogLinesFn log = h ? reinterpret_cast<LogLinesFn>(reinterpret_cast<void (*)()>(GetProcAddressW(h, u"BenchLogLines")))
                         : nullptr;
      if (!has || !log || !has()) {
        run.why = "the module's log does not start";
        if (h) FreeLibrary(h);
        return run;
      }
      std::vector<std::thread> writers;
      auto t0 = std::chrono::steady_clock::now();
      for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
          cesim::host::ActAs(pid_);
          log(t, 0, perWriter);
        });
      for (std::thread &w : writers) w.join();
      auto t1 = std::chrono::steady_clock::now();
      run.seconds = Seconds(t0, t1);
      FreeLibrary(h);  // the logger flushes and closes its file
    }
    cesim::host::ClearDebugOutput();
    std::string text;
    if ((output & kFile) && (!NarrowUtf16(ReadAll(root / "DebLogger" / "pimg.log"), &text) ||
                             !CheckLines(text, threads, perWriter, &run.why))) {
      run.why = "log file: " + (run.why.empty() ? std::string("not ASCII UTF-16") : run.why);
      run.seconds = -1;
    } else if ((output & kPort) && !CheckLines(ReadAll(err), threads, perWriter, &run.why)) {
      run.why = "standard error: " + run.why;
      run.seconds = -1;
    }
    return run;
  }

  Run Spdlog(int output, int threads) {
    Run run;
    const fs::path file = o_.cache / "spdlog.log";
    const fs::path err = o_.cache / "logbench-stderr.txt";
    const int perWriter = o_.lines / threads;
    {
      StderrToFile redirect(err);
      std::vector<spdlog::sink_ptr> sinks;
      if (output & kFile) sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), true));
      if (output & kPort) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
      auto logger = std::make_shared<spdlog::logger>("bench", sinks.begin(), sinks.end());
      logger->set_pattern(std::string(kPrefix) + "%v");
      logger->flush_on(spdlog::level::off);
      std::vector<std::thread> writers;
      auto t0 = std::chrono::steady_clock::now();
      for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
          for (int i = 0; i < perWriter; ++i) logger->info("writer {} line {}: the quick brown fox jumps over the lazy dog", t, i);
        });
      for (std::thread &w : writers) w.join();
      auto t1 = std::chrono::steady_clock::now();
      run.seconds = Seconds(t0, t1);
      logger->flush();
    }
    if ((output & kFile) && !CheckLines(ReadAll(file), threads, perWriter, &run.why)) {
      run.why = "spdlog file: " + run.why;
      run.seconds = -1;
    } else if ((output & kPort) && !CheckLines(ReadAll(err), threads, perWriter, &run.why)) {
      run.why = "standard error: " + run.why;
      run.seconds = -1;
    }
    return run;
  }

 private:
  const Options &o_;
  DWORD pid_;
};

struct Stats {
  double median = 0, low = 0, high = 0;
  bool ok = true;
};

Stats Summarize(std::vector<double> v) {
  Stats s;
  std::sort(v.begin(), v.end());
  s.low = v.front();
  s.high = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return s;
}

bool ParseInt(const char *s, int *out) {
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != 0 || v < 1 || v > 100000000) return false;
  *out = int(v);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (const char *env = std::getenv("LOGBENCH_CACHE")) o.cache = env;
  static const char kUsage[] =
      "usage: logbench [--cache DIR] [--lines N] [--repeat N] [--threads N,N...] [--outputs file,port,both]\n";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    bool ok = i + 1 < argc;
    if (ok && a == "--cache") {
      o.cache = argv[++i];
    } else if (ok && a == "--lines") {
      ok = ParseInt(argv[++i], &o.lines);
    } else if (ok && a == "--repeat") {
      ok = ParseInt(argv[++i], &o.repeat);
    } else if (ok && a == "--threads") {
      o.threads.clear();
      std::string list = argv[++i];
      size_t start = 0;
      while (ok && start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        int n = 0;
        ok = ParseInt(list.substr(start, end - start).c_str(), &n) && n <= 256;
        o.threads.push_back(n);
        start = end + 1;
      }
    } else if (ok && a == "--outputs") {
      o.outputs.clear();
      std::string list = argv[++i];
      size_t start = 0;
      while (ok && start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        int out = name == "file" ? kFile : name == "port" ? kPort : name == "both" ? kBoth : 0;
        ok = out != 0;
        o.outputs.push_back(out);
        start = end + 1;
      }
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "logbench: unknown or incomplete option '%s'\n", a.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  const fs::path root = o.cache / "logdevice";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / "Windows", ec);
  fs::copy_file(LOGBENCH_PROBE_LIB, root / "Windows" / "LogBenchProbe.dll", fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "logbench: cannot set up %s: %s\n", root.c_str(), ec.message().c_str());
    return 1;
  }
  cesim::host::BootOptions boot;
  boot.root = root;
  boot.virtualClock = false;
  boot.echoDebugPort = true;
  if (!cesim::host::Boot(boot)) {
    std::fprintf(stderr, "logbench: the emulated device does not boot\n");
    return 1;
  }
  DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  cesim::host::ActAs(pid);
  HKEY norva = nullptr;
  DWORD disposition = 0;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norva", 0, nullptr, 0, 0, nullptr, &norva, &disposition);
  RegCloseKey(norva);
  Bench bench(o, pid);
  {
    // The first load creates the log's settings; the runs then set theirs.
    StderrToFile quiet(o.cache / "logbench-stderr.txt");
    HMODULE h = LoadLibraryW(u"LogBenchProbe.dll");
    if (h) FreeLibrary(h);
  }

  std::printf("logbench: %d lines per run, median of %d runs (fastest-slowest), time per line in ns\n", o.lines,
              o.repeat);
  std::printf("%-7s %7s %24s %24s %8s %6s\n", "output", "threads", "module ns/line", "spdlog ns/line", "ratio",
              "goal");
  bool allMet = true, allOk = true;
  for (int output : o.outputs) {
    for (int threads : o.threads) {
      std::vector<double> mod, spd;
      std::string failure;
      for (int k = 0; k < o.repeat && failure.empty(); ++k) {
        // Alternate the order so that neither peer always runs on a warmer machine.
        Run a, b;
        if (k % 2 == 0) {
          a = bench.Module(output, threads);
          b = bench.Spdlog(output, threads);
        } else {
          b = bench.Spdlog(output, threads);
          a = bench.Module(output, threads);
        }
        if (a.seconds < 0) failure = "module: " + a.why;
        else if (b.seconds < 0) failure = "spdlog: " + b.why;
        mod.push_back(a.seconds);
        spd.push_back(b.seconds);
      }
      if (!failure.empty()) {
        std::printf("%-7s %7d  FAILED: %s\n", OutputName(output), threads, failure.c_str());
        allOk = false;
        continue;
      }
      const double perLine = 1e9 / (double(o.lines / threads) * threads);
      Stats m = Summarize(mod), s = Summarize(spd);
      char ms[64], ss[64];
      std::snprintf(ms, sizeof ms, "%.0f (%.0f-%.0f)", m.median * perLine, m.low * perLine, m.high * perLine);
      std::snprintf(ss, sizeof ss, "%.0f (%.0f-%.0f)", s.median * perLine, s.low * perLine, s.high * perLine);
      double ratio = m.median / s.median;
      bool met = ratio <= 1.0;
      allMet = allMet && met;
      std::printf("%-7s %7d %24s %24s %8.2f %6s\n", OutputName(output), threads, ms, ss, ratio, met ? "met" : "NOT");
      std::fflush(stdout);
    }
  }
  std::printf("\nevery line intact and in order: %s\ngoal (the module's log at most 1.0x spdlog's time per line in "
              "every row): %s\n",
              allOk ? "yes" : "NO", allMet && allOk ? "met" : "NOT met");
  cesim::host::Shutdown();
  return allOk ? 0 : 1;
}
