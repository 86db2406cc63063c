// gifbench - how fast the module's animated GIF test runs on real files,
// against the floor of reading the same bytes and against giflib.
//
// Two sets of files, each measured in one process and one run, warm cache:
//   small  the GIF corpus (shared/corpus/gif): many small files and a few large
//   large  large animated GIFs generated once with ImageMagick into the cache
// Methods, each over every file of a set, several rounds:
//   module       IsAnimatedGifFile through the emulated device: the module's
//                media objects in GalvexMediaProbe.dll, loaded by a device
//                process; each file opened by its device path
//   read floor   open, read() in 8192-byte calls to the end, close
//   giflib walk  DGifOpenFileName and the record walk (DGifGetRecordType,
//                image descriptors, code and extension blocks), no decoding
//   giflib slurp DGifSlurp, the full decode (one round: it is slow)
// It prints each method's throughput, the ratios that the goals name, and the
// module's file-system reads (ReadFile calls) per 8 KiB of file.
//
// and, for the tool a user runs, the whole process: gifcheck over the small
// set's list against a process that walks the same list with giflib
// (gifbench --walk FILE..., which prints what gifcheck prints).
//
//   gifbench [--cache DIR] [--corpus DIR] [--small-rounds N] [--large-rounds N]
//            [--repeat N] [--large-files N] [--frames N] [--gifcheck PROGRAM]
// Each measurement is repeated (--repeat, 7); the median run counts and the
// fastest and slowest runs give the spread.
#include <cesim/files.h>
#include <cesim/host.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path cache = GIFBENCH_CACHE_DIR;
  fs::path corpus = GIFBENCH_CORPUS_DIR;
  int smallRounds = 33;
  int largeRounds = 5;
  int repeat = 7;
  fs::path gifcheck = GIFBENCH_GIFCHECK;
  int largeFiles = 4;
  int frames = 64;
};

struct File {
  fs::path host;
  std::u16string device;
  uint64_t size;
};

struct Set {
  const char *name = "";
  std::vector<File> files;
  uint64_t bytes = 0;
  int rounds = 1;
};

struct Result {
  double seconds = 0;  // median run
  double fastest = 0, slowest = 0;
  uint64_t bytes = 0;
  double GBps() const { return seconds > 0 ? double(bytes) / seconds / 1e9 : 0; }
  // The spread of the runs around the median, as "-a%/+b%".
  std::string Spread() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "-%.0f%%/+%.0f%%", seconds > 0 ? (seconds - fastest) / seconds * 100 : 0,
                  seconds > 0 ? (slowest - seconds) / seconds * 100 : 0);
    return buf;
  }
};

Result Summarize(std::vector<double> runs, uint64_t bytes) {
  Result r;
  std::sort(runs.begin(), runs.end());
  r.fastest = runs.front();
  r.slowest = runs.back();
  size_t n = runs.size();
  r.seconds = n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
  r.bytes = bytes;
  return r;
}

// Runs a program with arguments (no shell); true when it exits with 0.
bool Spawn(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same with standard output into `out`; the wall time of the whole
// process in *seconds.
bool SpawnTo(const std::vector<std::string> &argv, const fs::path &out, double *seconds) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OnPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    fs::path candidate = fs::path(p.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// ImageMagick's converter: "magick" (version 7) or "convert-im6.q16"/"convert"
// (version 6), or GIFBENCH_CONVERT.
std::vector<std::string> ImageMagick() {
  if (const char *env = std::getenv("GIFBENCH_CONVERT")) return {env};
  if (OnPath("magick")) return {"magick"};
  if (OnPath("convert-im6.q16")) return {"convert-im6.q16"};
  if (OnPath("convert")) return {"convert"};
  return {};
}

// Large animated GIFs: `frames` frames of 800x600 random colour noise (six
// different frames, repeated), 4 ms apart, looping.  About 0.65 MB a frame.
bool GenerateLarge(const Options &o, const fs::path &dir) {
  std::vector<std::string> im = ImageMagick();
  if (im.empty()) {
    std::fprintf(stderr, "gifbench: ImageMagick (convert) is needed to generate the large GIFs\n");
    return false;
  }
  fs::path frames = o.cache / "frames";
  fs::create_directories(frames);
  fs::create_directories(dir);
  const int distinct = 6;
  for (int f = 0; f < distinct; ++f) {
    fs::path out = frames / ("noise-" + std::to_string(f) + ".gif");
    if (fs::exists(out)) continue;
    std::vector<std::string> a = im;
    for (const char *s : {"-size", "800x600", "xc:", "-seed"}) a.push_back(s);
    a.push_back(std::to_string(1000 + f));
    for (const char *s : {"+noise", "Random", "-colors", "256"}) a.push_back(s);
    a.push_back(out.string());
    if (!Spawn(a)) return false;
  }
  for (int i = 0; i < o.largeFiles; ++i) {
    fs::path out = dir / ("anim-" + std::to_string(o.frames) + "f-" + std::to_string(i) + ".gif");
    if (fs::exists(out)) continue;
    std::printf("gifbench: generating %s\n", out.c_str());
    std::fflush(stdout);
    std::vector<std::string> a = im;
    for (const char *s : {"-delay", "4", "-loop", "0"}) a.push_back(s);
    for (int f = 0; f < o.frames; ++f) a.push_back((frames / ("noise-" + std::to_string((f + i) % distinct) + ".gif")).string());
    fs::path tmp = out;
    tmp += ".part";
    a.push_back(tmp.string());
    if (!Spawn(a)) return false;
    fs::rename(tmp, out);
  }
  return true;
}

std::u16string DevicePath(const std::string &rel) {
  std::u16string d = u"\\";
  for (char c : rel) d += c == '/' ? u'\\' : char16_t(static_cast<unsigned char>(c));
  return d;
}

void AddFiles(Set *set, const fs::path &root, const std::string &sub) {
  std::vector<fs::path> paths;
  for (const auto &e : fs::directory_iterator(root / sub))
    if (e.is_regular_file()) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path &p : paths) {
    File f{p, DevicePath(sub + "/" + p.filename().string()), fs::file_size(p)};
    set->bytes += f.size;
    set->files.push_back(f);
  }
}

// Runs `rounds` rounds over the set `repeat` times; the median run counts,
// and the fastest and slowest runs show the spread.
template <class Fn>
Result Measure(const Set &set, int rounds, int repeat, Fn fn) {
  std::vector<double> runs;
  for (int k = 0; k < repeat; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
      for (const File &f : set.files) fn(f);
    auto t1 = std::chrono::steady_clock::now();
    runs.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  return Summarize(runs, set.bytes * uint64_t(rounds));
}

uint64_t ReadFloor(const File &f) {
  static char buf[8192];
  int fd = ::open(f.host.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  uint64_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) total += uint64_t(n);
  ::close(fd);
  return total;
}

int GiflibWalk(const File &f) {
  int err = 0;
  GifFileType *gif = DGifOpenFileName(f.host.c_str(), &err);
  if (gif == nullptr) return 0;
  int images = 0;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  do {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      // An image counts at its descriptor record, as the module and a walk
      // over the format's records count it, whether or not giflib accepts
      // the descriptor that follows.
      ++images;
      if (DGifGetImageDesc(gif) == GIF_ERROR) break;
      int codeSize = 0;
      GifByteType *block = nullptr;
      if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) break;
      bool ok = true;
      while (block != nullptr && ok) ok = DGifGetCodeNext(gif, &block) != GIF_ERROR;
      if (!ok) break;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      bool ok = true;
      while (ext != nullptr && ok) ok = DGifGetExtensionNext(gif, &ext) != GIF_ERROR;
      if (!ok) break;
    }
  } while (type != TERMINATE_RECORD_TYPE);
  DGifCloseFile(gif, &err);
  return images;
}

int GiflibSlurp(const File &f) {
  int err = 0;
  GifFileType *gif = DGifOpenFileName(f.host.c_str(), &err);
  if (gif == nullptr) return 0;
  DGifSlurp(gif);
  int images = gif->ImageCount;
  DGifCloseFile(gif, &err);
  return images;
}

std::string SelfPath() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

bool ParseInt(const char *s, int *out) {
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != 0 || v < 1 || v > 100000) return false;
  *out = int(v);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--walk") == 0) {
    // The peer of gifcheck: the same verdict lines from giflib's record walk.
    std::string out;
    for (int i = 2; i < argc; ++i) {
      File f{argv[i], u"", 0};
      out += GiflibWalk(f) >= 2 ? '1' : '0';
      out += '\t';
      out += argv[i];
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  Options o;
  if (const char *env = std::getenv("GIFBENCH_CACHE")) o.cache = env;
  static const char kUsage[] =
      "usage: gifbench [--cache DIR] [--corpus DIR] [--small-rounds N] [--large-rounds N]\n"
      "                [--repeat N] [--large-files N] [--frames N] [--gifcheck PROGRAM]\n"
      "       gifbench --walk FILE...\n";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    bool ok = i + 1 < argc;
    if (ok && a == "--cache") o.cache = argv[++i];
    else if (ok && a == "--corpus") o.corpus = argv[++i];
    else if (ok && a == "--small-rounds") ok = ParseInt(argv[++i], &o.smallRounds);
    else if (ok && a == "--large-rounds") ok = ParseInt(argv[++i], &o.largeRounds);
    else if (ok && a == "--repeat") ok = ParseInt(argv[++i], &o.repeat);
    else if (ok && a == "--large-files") ok = ParseInt(argv[++i], &o.largeFiles);
    else if (ok && a == "--frames") ok = ParseInt(argv[++i], &o.frames);
    else if (ok && a == "--gifcheck") o.gifcheck = argv[++i];
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "gifbench: unknown or incomplete option '%s'\n", a.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  // The cache folder is the device's root: \small holds the corpus, \large the
  // generated files, \Windows the device libraries.
  const fs::path root = o.cache / "device";
  std::error_code ec;
  fs::create_directories(root / "Windows", ec);
  fs::create_directories(root / "small", ec);
  if (!fs::is_directory(o.corpus)) {
    std::fprintf(stderr, "gifbench: no GIF corpus at %s\n", o.corpus.c_str());
    return 1;
  }
  for (const auto &e : fs::directory_iterator(o.corpus)) {
    if (!e.is_regular_file() || e.path().extension() != ".gif") continue;
    fs::path to = root / "small" / e.path().filename();
    if (!fs::exists(to) || fs::file_size(to) != e.file_size()) fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
  }
  if (!GenerateLarge(o, root / "large")) return 1;
  fs::copy_file(GIFBENCH_PROBE_LIB, root / "Windows" / "GalvexMediaProbe.dll", fs::copy_options::overwrite_existing);
  fs::copy_file(GIFBENCH_DRM_LIB, root / "Windows" / "NorvaDrmAPI.dll", fs::copy_options::overwrite_existing);

  Set small, large;
  small.name = "small";
  large.name = "large";
  AddFiles(&small, root, "small");
  small.rounds = o.smallRounds;
  AddFiles(&large, root, "large");
  // Only the files this configuration names.
  large.files.erase(std::remove_if(large.files.begin(), large.files.end(),
                                   [&](const File &f) {
                                     std::string n = f.host.filename().string();
                                     std::string prefix = "anim-" + std::to_string(o.frames) + "f-";
                                     if (n.rfind(prefix, 0) != 0) return true;
                                     int idx = std::atoi(n.c_str() + prefix.size());
                                     return idx >= o.largeFiles;
                                   }),
                    large.files.end());
  large.bytes = 0;
  for (const File &f : large.files) large.bytes += f.size;
  large.rounds = o.largeRounds;

  cesim::host::BootOptions boot;
  boot.root = root;
  boot.echoDebugPort = false;
  if (!cesim::host::Boot(boot)) {
    std::fprintf(stderr, "gifbench: the emulated device does not boot\n");
    return 1;
  }
  DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  cesim::host::ActAs(pid);
  HMODULE probe = LoadLibraryW(u"GalvexMediaProbe.dll");
  auto isAnimated = probe ? reinterpret_cast<BOOL (*)(LPCWSTR)>(
                                reinterpret_cast<void (*)()>(GetProcAddressW(probe, u"IsAnimatedGifFile")))
                          : nullptr;
  if (isAnimated == nullptr) {
    std::fprintf(stderr, "gifbench: cannot load the module's GIF test\n");
    cesim::host::Shutdown();
    return 1;
  }

  std::printf("gifbench: small set %zu files, %.1f MB, %d rounds; large set %zu files, %.1f MB, %d rounds; "
              "median of %d runs (spread: fastest and slowest run against the median)\n",
              small.files.size(), small.bytes / 1e6, small.rounds, large.files.size(), large.bytes / 1e6,
              large.rounds, o.repeat);
  std::printf("%-6s %-34s %8s %8s %12s %9s %14s %14s\n", "set", "method", "GB/s", "seconds", "spread", "animated",
              "ReadFile/8KiB", "ReadFile/file");

  struct Row {
    Result floor, module, walk, slurp;
    double readsPer8K = 0;
    double readsPerFile = 0;
  };
  Row rows[2];
  Set *sets[2] = {&small, &large};
  for (int s = 0; s < 2; ++s) {
    Set &set = *sets[s];
    Row &row = rows[s];
    // Warm the cache and every code path once.
    for (const File &f : set.files) {
      ReadFloor(f);
      isAnimated(f.device.c_str());
      GiflibWalk(f);
    }
    uint64_t sink = 0;
    int animated = 0;
    // The three peers take turns in every run, so that the machine's load
    // at any moment weighs on all of them alike.
    int walkAnimated = 0;
    uint64_t reads = 0;
    std::vector<double> floorRuns, moduleRuns, walkRuns;
    for (int k = 0; k < o.repeat; ++k) {
      floorRuns.push_back(Measure(set, set.rounds, 1, [&](const File &f) { sink += ReadFloor(f); }).seconds);
      cesim::host::ResetFileReadCalls();
      moduleRuns.push_back(
          Measure(set, set.rounds, 1, [&](const File &f) { animated += isAnimated(f.device.c_str()) ? 1 : 0; }).seconds);
      reads += cesim::host::FileReadCalls();
      walkRuns.push_back(
          Measure(set, set.rounds, 1, [&](const File &f) { walkAnimated += GiflibWalk(f) >= 2 ? 1 : 0; }).seconds);
    }
    const uint64_t setBytes = set.bytes * uint64_t(set.rounds);
    row.floor = Summarize(floorRuns, setBytes);
    row.module = Summarize(moduleRuns, setBytes);
    row.walk = Summarize(walkRuns, setBytes);
    row.readsPer8K = double(reads) / o.repeat / (double(row.module.bytes) / 8192.0);
    row.readsPerFile = double(reads) / o.repeat / (double(set.files.size()) * set.rounds);
    animated /= o.repeat;
    int slurpAnimated = 0;
    row.slurp = Measure(set, 1, 1, [&](const File &f) { slurpAnimated += GiflibSlurp(f) >= 2 ? 1 : 0; });
    std::printf("%-6s %-34s %8.3f %8.3f %12s %9s %14s %14s\n", set.name, "read floor (read() of 8192 bytes)",
                row.floor.GBps(), row.floor.seconds, row.floor.Spread().c_str(), "-", "-", "-");
    std::printf("%-6s %-34s %8.3f %8.3f %12s %9d %14.4f %14.2f\n", set.name, "module IsAnimatedGifFile",
                row.module.GBps(), row.module.seconds, row.module.Spread().c_str(), animated / set.rounds,
                row.readsPer8K, row.readsPerFile);
    std::printf("%-6s %-34s %8.3f %8.3f %12s %9d %14s %14s\n", set.name, "giflib record walk", row.walk.GBps(),
                row.walk.seconds, row.walk.Spread().c_str(), walkAnimated / set.rounds / o.repeat, "-", "-");
    std::printf("%-6s %-34s %8.3f %8.3f %12s %9d %14s %14s\n", set.name, "giflib DGifSlurp (1 round)",
                row.slurp.GBps(), row.slurp.seconds, "-", slurpAnimated, "-", "-");
    if (sink == 0) std::printf("(nothing read)\n");
  }
  FreeLibrary(probe);
  cesim::host::Shutdown();

  // The tool a user runs, whole process, over the small set's list once:
  // gifcheck against a process that walks the same list with giflib.
  Result tool, toolPeer;
  bool toolOk = false, toolAgree = false;
  {
    std::vector<std::string> list;
    for (const File &f : small.files) list.push_back(f.host.string());
    std::vector<std::string> check{o.gifcheck.string()}, walk{SelfPath(), "--walk"};
    check.insert(check.end(), list.begin(), list.end());
    walk.insert(walk.end(), list.begin(), list.end());
    const fs::path outCheck = o.cache / "gifcheck.out", outWalk = o.cache / "gifwalk.out";
    std::vector<double> a, b;
    toolOk = fs::exists(o.gifcheck);
    double t = 0;
    if (toolOk) toolOk = SpawnTo(check, outCheck, &t) && SpawnTo(walk, outWalk, &t);  // warm
    for (int k = 0; toolOk && k < o.repeat; ++k) {
      toolOk = SpawnTo(check, outCheck, &t);
      a.push_back(t);
      toolOk = toolOk && SpawnTo(walk, outWalk, &t);
      b.push_back(t);
    }
    if (toolOk) {
      tool = Summarize(a, small.bytes);
      toolPeer = Summarize(b, small.bytes);
      std::ifstream c(outCheck), w(outWalk);
      std::string cs((std::istreambuf_iterator<char>(c)), std::istreambuf_iterator<char>());
      std::string ws((std::istreambuf_iterator<char>(w)), std::istreambuf_iterator<char>());
      toolAgree = cs == ws;
      int ones = 0;
      for (size_t i = 0; i < cs.size(); ++i)
        if ((i == 0 || cs[i - 1] == '\n') && cs[i] == '1') ++ones;
      std::printf("%-6s %-34s %8.3f %8.3f %12s %9d %14s %14s\n", "tool", "gifcheck FILE... (whole process)",
                  tool.GBps(), tool.seconds, tool.Spread().c_str(), ones, "-", "-");
      ones = 0;
      for (size_t i = 0; i < ws.size(); ++i)
        if ((i == 0 || ws[i - 1] == '\n') && ws[i] == '1') ++ones;
      std::printf("%-6s %-34s %8.3f %8.3f %12s %9d %14s %14s\n", "tool", "giflib walk FILE... (whole process)",
                  toolPeer.GBps(), toolPeer.seconds, toolPeer.Spread().c_str(), ones, "-", "-");
    } else {
      std::printf("tool   gifcheck (%s) did not run\n", o.gifcheck.c_str());
    }
  }

  std::printf("\nratios (time per byte of the medians; below 1 is faster):\n");
  std::printf("%-6s %22s %22s %22s\n", "set", "module / read floor", "module / giflib walk", "module / DGifSlurp");
  bool goal = true;
  for (int s = 0; s < 2; ++s) {
    const Row &r = rows[s];
    double vsFloor = r.floor.GBps() / r.module.GBps();
    double vsWalk = r.walk.GBps() / r.module.GBps();
    double vsSlurp = r.slurp.GBps() / r.module.GBps();
    std::printf("%-6s %22.2f %22.2f %22.4f\n", sets[s]->name, vsFloor, vsWalk, vsSlurp);
    goal = goal && (s == 0 ? vsWalk <= 0.8 : vsFloor <= 1.2);
  }
  double toolRatio = toolOk ? tool.seconds / toolPeer.seconds : 0;
  if (toolOk) std::printf("%-6s %22s %22.2f %22s   (gifcheck / giflib walk process; same verdicts: %s)\n", "tool",
                          "-", toolRatio, "-", toolAgree ? "yes" : "NO");
  goal = goal && toolOk && toolRatio <= 1.2;
  std::printf("\ngoal (small: module at most 0.8x giflib's walk; large: module at most 1.2x the read floor; "
              "gifcheck's whole process at most 1.2x giflib's): %s\n",
              goal ? "met" : "NOT met");
  std::printf("ReadFile counts every ReadFile call of the device while the module's test ran: the stream's "
              "window fills\n(one per 8191 bytes or fewer, plus one for the file's last byte) and the "
              "content-protection library's 8-byte\nprotection query of each file.\n");
  return 0;

}
