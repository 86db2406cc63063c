// thumbcheck FILE... - what the device's video-thumbnail object makes of video
// files: boots a temporary emulated device with "\Windows\VideoThumb.dll"
// registered, reads each file (below), asks the object for its thumbnail the way
// the gallery module does (created and released per request) and writes a PNG.
// A file is read in place: its folder is mapped read-only into the device as
// "\Host1", "\Host2", ... (cesim/files.h); a file whose name is not plain
// ASCII, or holds a backslash, '*' or '?', is copied into the device instead.
//
//   thumbcheck [--size WxH] [--out DIR] [--position PERMILLE] [--fit letterbox|crop|shrink]
//              [--verbose] FILE...
//
// Prints one line per file: the path as given, a tab, then "WxH", a tab and
// the PNG written (DIR/<file name>.png; DIR defaults to the current folder),
// or the failure and its code, e.g. "not a video (0x80040201)", or why the
// file cannot be read ("cannot read the file: a folder, not a file").
// Exit status: 0 every file has a thumbnail, 3 some have not, 1 the device
// cannot be set up, 2 a usage error.
extern "C" {
#include <libavutil/log.h>
}

#include <cesim/files.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "ThumbDevice.h"

namespace fs = std::filesystem;

namespace {

// The box a thumbnail is made for, on each side: thumbnails are small (the
// gallery's are at most a few hundred pixels; the object takes up to
// VTHUMB_MAX_SIDE).
constexpr long kMaxSide = 1024;

const char kUsage[] =
    "usage: thumbcheck [--size WxH] [--out DIR] [--position PERMILLE] [--fit letterbox|crop|shrink]\n"
    "                  [--verbose] FILE...\n"
    "Asks the device's video-thumbnail object (\\Windows\\VideoThumb.dll) for each\n"
    "video file's thumbnail through the emulated device and writes DIR/<file>.png,\n"
    "or prints why there is none.\n"
    "\n"
    "  --size WxH          the thumbnail's box, 1 to 1024 on each side (default 96x72)\n"
    "  --out DIR           where the PNG files go (default: the current folder)\n"
    "  --position PERMILLE the frame to take, 0 to 1000 of the video's length (default:\n"
    "                      the object's own choice)\n"
    "  --fit MODE          letterbox (default), crop or shrink\n"
    "  --verbose           show FFmpeg's own messages about damaged files\n"
    "  --                  the arguments after it are files\n"
    "  --help              this text\n"
    "Exit status: 0 every file has a thumbnail, 3 some have not, 1 the device\n"
    "cannot be set up, 2 a usage error.\n";

int Usage(const std::string &problem = "") {
  if (!problem.empty()) std::cerr << "thumbcheck: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

bool ParseSize(const std::string &s, int *w, int *h) {
  size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  char *end = nullptr;
  long a = std::strtol(s.c_str(), &end, 10);
  if (end != s.c_str() + x || x == 0) return false;
  long b = std::strtol(s.c_str() + x + 1, &end, 10);
  if (*end != '\0' || end == s.c_str() + x + 1) return false;
  if (a < 1 || a > kMaxSide || b < 1 || b > kMaxSide) return false;
  *w = int(a);
  *h = int(b);
  return true;
}

// Why a file cannot be read; empty when it can be.
std::string Unreadable(const fs::path &path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return ec.message();
  if (fs::is_directory(st)) return "a folder, not a file";
  if (!fs::is_regular_file(st)) return "not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);
  return "";
}

// The device path of a host file read in place, its folder mapped read-only
// into the device; empty when it must be copied instead.
std::u16string InPlace(const fs::path &file, std::map<fs::path, std::u16string> *mapped) {
  std::error_code ec;
  const fs::path real = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  const std::string name = real.filename().string();
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E || c == '\\' || c == '*' || c == '?') return {};
  const fs::path folder = real.parent_path();
  auto it = mapped->find(folder);
  if (it == mapped->end()) {
    const std::string n = "Host" + std::to_string(mapped->size() + 1);
    const std::u16string device(n.begin(), n.end());
    if (!cesim::host::MapHostFolder(device, folder)) return {};
    it = mapped->emplace(folder, u"\\" + device).first;
  }
  return it->second + u"\\" + std::u16string(name.begin(), name.end());
}

}  // namespace

int main(int argc, char **argv) {
  int width = 96, height = 72;
  fs::path outDir = ".";
  long position = VTHUMB_POS_AUTO;
  DWORD fit = VTHUMB_FIT_LETTERBOX;
  bool verbose = false;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    if (options && (a == "--help" || a == "-h")) {
      std::cout << kUsage;
      return 0;
    } else if (options && a == "--") {
      options = false;
    } else if (options && a == "--size") {
      const char *v = value();
      if (!v) return Usage("--size wants WxH");
      if (!ParseSize(v, &width, &height))
        return Usage("--size " + std::string(v) + ": wants WxH, each side a whole number from 1 to " +
                     std::to_string(kMaxSide));
    } else if (options && a == "--out") {
      const char *v = value();
      if (!v) return Usage("--out wants a folder");
      outDir = v;
    } else if (options && a == "--position") {
      const char *v = value();
      char *end = nullptr;
      if (!v) return Usage("--position wants a number from 0 to 1000");
      position = std::strtol(v, &end, 10);
      if (*end != '\0' || end == v || position < 0 || position > 1000)
        return Usage("--position " + std::string(v) + ": wants a number from 0 to 1000");
    } else if (options && a == "--fit") {
      const char *v = value();
      std::string m = v ? v : "";
      if (m == "letterbox") fit = VTHUMB_FIT_LETTERBOX;
      else if (m == "crop") fit = VTHUMB_FIT_CROP;
      else if (m == "shrink") fit = VTHUMB_FIT_SHRINK;
      else return Usage("--fit wants letterbox, crop or shrink");
    } else if (options && a == "--verbose") {
      verbose = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'");
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage("no files given");
  // FFmpeg's own remarks about damaged files only with --verbose.
  if (!verbose) av_log_set_level(AV_LOG_QUIET);

  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (!fs::is_directory(outDir, ec)) {
    std::cerr << "thumbcheck: " << outDir.string() << ": not a folder\n";
    return 1;
  }
  fs::path library = vthumb_host::FindDeviceLibrary("libVideoThumb.so");
  if (library.empty()) {
    std::cerr << "thumbcheck: cannot find the device library libVideoThumb.so; set GALVEX_DEVICE_LIBDIR\n";
    return 1;
  }
  vthumb_host::ThumbDevice device(library);
  if (!device.ok()) {
    std::cerr << "thumbcheck: " << device.error() << "\n";
    return 1;
  }

  int rc = 0;
  std::map<fs::path, std::u16string> mapped;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path path = files[i];
    // A device copy keeps the file's extension, as a gallery item would.
    const std::string name = std::to_string(i) + path.extension().string();
    std::string why = Unreadable(path);
    std::u16string devicePath = why.empty() ? InPlace(path, &mapped) : std::u16string();
    const bool copied = why.empty() && devicePath.empty();
    if (copied) devicePath = device.AddFile(path, name);
    if (devicePath.empty()) {
      std::cout << files[i] << "\tcannot read the file: " << (why.empty() ? "it could not be copied in" : why)
                << "\n";
      rc = 3;
      continue;
    }
    vthumb_host::Thumb t = vthumb_host::RequestThumbnail(devicePath, width, height, [&](IVideoThumbnail *obj) {
      obj->SetFramePosition(position);
      obj->SetFitMode(fit);
    });
    if (FAILED(t.hr)) {
      std::cout << files[i] << '\t' << vthumb_host::DescribeResult(t.hr) << '\n';
      rc = 3;
    } else {
      fs::path png = outDir / (path.filename().string() + ".png");
      if (!vthumb_host::WritePng(png, t.width, t.height, t.pixels)) {
        std::cout << files[i] << '\t' << t.width << 'x' << t.height << "\tcannot write " << png.string() << '\n';
        rc = 3;
      } else {
        std::cout << files[i] << '\t' << t.width << 'x' << t.height << '\t' << png.string() << '\n';
      }
    }
    if (copied) fs::remove(device.root() / "Media" / name, ec);
  }
  std::cout.flush();
  return rc;
}
