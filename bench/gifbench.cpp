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
//   gifbench [--cache DIR] [--corpus DIR] [--small-rounds N] [--large-rounds N]
//            [--repeat N] [--large-files N] [--frames N]
// Each measurement is repeated (--repeat, 3) and the fastest run counts.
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
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path cache = GIFBENCH_CACHE_DIR;
  fs::path corpus = GIFBENCH_CORPUS_DIR;
  int smallRounds = 20;
  int largeRounds = 5;
  int repeat = 3;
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
  double seconds = 0;
  uint64_t bytes = 0;
  double GBps() const { return seconds > 0 ? double(bytes) / seconds / 1e9 : 0; }
};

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

// Runs `rounds` rounds over the set `repeat` times and keeps the fastest run,
// the one least disturbed by whatever else the machine does.
template <class Fn>
Result Measure(const Set &set, int rounds, int repeat, Fn fn) {
  Result best;
  for (int k = 0; k < repeat; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
      for (const File &f : set.files) fn(f);
    auto t1 = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    if (k == 0 || seconds < best.seconds) best.seconds = seconds;
  }
  best.bytes = set.bytes * uint64_t(rounds);
  return best;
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
      if (DGifGetImageDesc(gif) == GIF_ERROR) break;
      ++images;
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

bool ParseInt(const char *s, int *out) {
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != 0 || v < 1 || v > 100000) return false;
  *out = int(v);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (const char *env = std::getenv("GIFBENCH_CACHE")) o.cache = env;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool ok = i + 1 < argc;
    if (ok && a == "--cache") o.cache = argv[++i];
    else if (ok && a == "--corpus") o.corpus = argv[++i];
    else if (ok && a == "--small-rounds") ok = ParseInt(argv[++i], &o.smallRounds);
    else if (ok && a == "--large-rounds") ok = ParseInt(argv[++i], &o.largeRounds);
    else if (ok && a == "--repeat") ok = ParseInt(argv[++i], &o.repeat);
    else if (ok && a == "--large-files") ok = ParseInt(argv[++i], &o.largeFiles);
    else if (ok && a == "--frames") ok = ParseInt(argv[++i], &o.frames);
    else ok = false;
    if (!ok) {
      std::fprintf(stderr,
                   "usage: gifbench [--cache DIR] [--corpus DIR] [--small-rounds N] [--large-rounds N]\n"
                   "                [--repeat N] [--large-files N] [--frames N]\n");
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
              "best of %d runs\n",
              small.files.size(), small.bytes / 1e6, small.rounds, large.files.size(), large.bytes / 1e6,
              large.rounds, o.repeat);
  std::printf("%-6s %-34s %9s %9s %10s %14s %14s\n", "set", "method", "GB/s", "seconds", "animated", "ReadFile/8KiB",
              "ReadFile/file");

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
    row.floor = Measure(set, set.rounds, o.repeat, [&](const File &f) { sink += ReadFloor(f); });
    cesim::host::ResetFileReadCalls();
    row.module = Measure(set, set.rounds, o.repeat, [&](const File &f) { animated += isAnimated(f.device.c_str()) ? 1 : 0; });
    const double reads = double(cesim::host::FileReadCalls()) / o.repeat;
    row.readsPer8K = reads / (double(row.module.bytes) / 8192.0);
    row.readsPerFile = reads / (double(set.files.size()) * set.rounds);
    animated /= o.repeat;
    int walkAnimated = 0;
    row.walk = Measure(set, set.rounds, o.repeat, [&](const File &f) { walkAnimated += GiflibWalk(f) >= 2 ? 1 : 0; });
    int slurpAnimated = 0;
    row.slurp = Measure(set, 1, 1, [&](const File &f) { slurpAnimated += GiflibSlurp(f) >= 2 ? 1 : 0; });
    std::printf("%-6s %-34s %9.3f %9.3f %10s %14s %14s\n", set.name, "read floor (read() of 8192 bytes)",
                row.floor.GBps(), row.floor.seconds, "-", "-", "-");
    std::printf("%-6s %-34s %9.3f %9.3f %10d %14.4f %14.2f\n", set.name, "module IsAnimatedGifFile",
                row.module.GBps(), row.module.seconds, animated / set.rounds, row.readsPer8K, row.readsPerFile);
    std::printf("%-6s %-34s %9.3f %9.3f %10d %14s %14s\n", set.name, "giflib record walk", row.walk.GBps(),
                row.walk.seconds, walkAnimated / set.rounds / o.repeat, "-", "-");
    std::printf("%-6s %-34s %9.3f %9.3f %10d %14s %14s\n", set.name, "giflib DGifSlurp (1 round)", row.slurp.GBps(),
                row.slurp.seconds, slurpAnimated, "-", "-");
    if (sink == 0) std::printf("(nothing read)\n");
  }

  std::printf("\nratios (time per byte; below 1 is faster):\n");
  std::printf("%-6s %22s %22s %22s\n", "set", "module / read floor", "module / giflib walk", "module / DGifSlurp");
  bool goal = true;
  for (int s = 0; s < 2; ++s) {
    const Row &r = rows[s];
    double vsFloor = r.floor.GBps() / r.module.GBps();
    double vsWalk = r.walk.GBps() / r.module.GBps();
    double vsSlurp = r.slurp.GBps() / r.module.GBps();
    std::printf("%-6s %22.2f %22.2f %22.4f\n", sets[s]->name, vsFloor, vsWalk, vsSlurp);
    goal = goal && vsWalk <= 1.0 && vsSlurp < 0.1 && (s == 0 || vsFloor <= 1.5);
  }
  std::printf("\ngoal (module at least as fast as giflib's walk on both sets, within 1.5x the read floor on the "
              "large set, far ahead of DGifSlurp): %s\n",
              goal ? "met" : "NOT met");
  std::printf("ReadFile counts every ReadFile call of the device while the module's test ran: the stream's "
              "window fills\n(one per 8191 bytes or fewer, plus one for the file's last byte) and the "
              "content-protection library's 8-byte\nprotection query of each file.\n");

  FreeLibrary(probe);
  cesim::host::Shutdown();
  return 0;
}
