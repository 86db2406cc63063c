// gifcheck FILE... - tells which GIF files the gallery module hands to the GIF
// player: runs the module's animated GIF test on host files inside a temporary
// emulated device and prints, per file, "1" or "0", a tab and the path as given.
//
//   gifcheck [--key HEX | --keyfile FILE] FILE...
//
// The module's test is loaded the way the gallery loads the module: the device
// library GalvexMediaProbe.dll (the module's galvex/media objects) is loaded
// with LoadLibraryW inside a device process "\windows\pimg.exe"; one device is
// booted for the whole run, its "\Windows" the build's folder of the two
// device libraries, mapped read-only (see DeviceWindowsFolder).  The files are tested in place: the folder of each
// (links resolved) is mapped read-only into the device as "\Host1", "\Host2",
// ... (cesim/files.h), and the file is tested by its device path there.  A
// file whose name the device cannot spell (not UTF-8, a backslash, '*' or '?',
// a device path of 260 characters or more) is copied into the device folder
// and tested there instead: holes stay holes, a file with more than 1 GiB of
// data is not copied, and the copy goes right after its test.  The device
// folder is a run folder (cesim::host::MakeRunFolder) that the next run removes
// when this one was killed.  With a key,
// the device's content-protection library gets it as its device key, so
// protected copies (tools/drmtool) are tested on their plain content.
//
// A file that cannot be read (missing, a folder, no permission) is named on
// standard error with the reason and gets no line: it has no verdict.
//
// Exit status: 0 when every file got its verdict (whatever the verdicts), 1
// when a file could not be read or the device cannot be set up, 2 for a
// usage error.
#include <cesim/files.h>
#include <cesim/host.h>

#include "NorvaDrmFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxCopyBytes = uint64_t(1) << 30;

const char kUsage[] =
    "usage: gifcheck [--key HEX | --keyfile FILE] FILE...\n"
    "Runs the gallery module's animated-GIF test on each file through the emulated\n"
    "device and prints one line per file: 1 (an animated GIF, which goes to the GIF\n"
    "player) or 0, a tab, the path as given.\n"
    "\n"
    "  --key HEX      the device key (32 hexadecimal digits) for protected files\n"
    "  --keyfile FILE the device key from a file (16 bytes, or 32 hexadecimal digits)\n"
    "  --             the arguments after it are files\n"
    "  --help         this text\n"
    "Exit status: 0 when every file got its verdict, 1 when a file could not be\n"
    "read (named on standard error) or the device cannot be set up, 2 for a usage\n"
    "error.\n";

int Usage(const std::string &problem = "") {
  if (!problem.empty()) std::cerr << "gifcheck: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

// Why a file cannot be tested; empty when it can be read.
std::string Unreadable(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);
  return "";
}

const fs::path &SelfDir() {
  static const fs::path dir = [] {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
  }();
  return dir;
}

// The build's \Windows for the device: ../lib/gifcheck beside the program
// holds the two libraries without debug sections under their device names
// (GalvexMediaProbe.dll, NorvaDrmAPI.dll); it is mapped into the device
// read-only.  Empty when GALVEX_DEVICE_LIBDIR chooses other libraries or the
// folder is not there.
fs::path DeviceWindowsFolder() {
  const fs::path &self = SelfDir();
  if (std::getenv("GALVEX_DEVICE_LIBDIR") != nullptr || self.empty()) return {};
  const fs::path dir = self.parent_path() / "lib" / "gifcheck";
  std::error_code ec;
  if (!fs::is_regular_file(dir / "GalvexMediaProbe.dll", ec) || !fs::is_regular_file(dir / "NorvaDrmAPI.dll", ec))
    return {};
  return dir;
}

// Otherwise the device libraries, copied into the device folder's \Windows:
// from GALVEX_DEVICE_LIBDIR, else ../lib beside the program.
fs::path FindLibrary(const std::string &name) {
  std::vector<fs::path> dirs;
  if (const char *env = std::getenv("GALVEX_DEVICE_LIBDIR")) dirs.emplace_back(env);
  const fs::path &self = SelfDir();
  if (!self.empty()) {
    dirs.push_back(self.parent_path() / "lib");
    dirs.push_back(self);
  }
  for (const fs::path &d : dirs) {
    std::error_code ec;
    if (fs::is_regular_file(d / name, ec)) return d / name;
  }
  return {};
}

// The UTF-16 text of a UTF-8 name, or "" when the name is not UTF-8 (or holds
// a character the device's paths cannot hold).
std::u16string Utf8ToUtf16Exact(const std::string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      return u"";
    }
    if (i + n > s.size()) return u"";
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return u"";
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0) return u"";
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

// The file a path names, with its folder's links resolved (and its own, when
// it is a link); empty when it is not a regular file.  Folders are resolved
// once each.
fs::path RealFile(const std::string &path, std::map<std::string, fs::path> *folders, std::error_code *ec) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    fs::path real = fs::canonical(path, *ec);
    return !*ec && fs::is_regular_file(real, *ec) ? real : fs::path();
  }
  if (!S_ISREG(st.st_mode)) return {};
  fs::path p(path);
  std::string folder = p.parent_path().string();
  auto it = folders->find(folder);
  if (it == folders->end()) {
    fs::path real = fs::canonical(folder.empty() ? fs::path(".") : fs::path(folder), *ec);
    if (*ec) return {};
    it = folders->emplace(folder, real).first;
  }
  return it->second / p.filename();
}

bool LoadKeyFile(const std::string &path, norvadrm::Key *key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool ok;
  if (data.size() == norvadrm::kKeySize) {
    std::copy(data.begin(), data.end(), key->begin());
    ok = true;
  } else {
    ok = norvadrm::ParseKeyHex(data, key);
  }
  norvadrm::Wipe(data.data(), data.size());
  return ok;
}

// Stores the device key where the content-protection library looks for it.
bool InstallDeviceKey(const norvadrm::Key &key) {
  HKEY hKey = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\Security\\NorvaDrm", 0, nullptr, 0, 0, nullptr, &hKey,
                      &disposition) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExW(hKey, u"DeviceKey", 0, REG_BINARY, key.data(), DWORD(key.size()));
  RegCloseKey(hKey);
  return rc == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char **argv) {
  norvadrm::Key key{};
  bool haveKey = false;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (options && (a == "--help" || a == "-h")) {
      std::cout << kUsage;
      return 0;
    } else if (options && a == "--") {
      options = false;
    } else if (options && (a == "--key" || a == "--keyfile")) {
      if (i + 1 >= argc) return Usage(a + " wants a value");
      if (haveKey) return Usage("one key at most (--key or --keyfile)");
      std::string v = argv[++i];
      if (a == "--key" ? !norvadrm::ParseKeyHex(v, &key) : !LoadKeyFile(v, &key)) {
        std::cerr << "gifcheck: " << a << ": not a 16-byte key\n";
        return 2;
      }
      haveKey = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'");
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage("no files given");

  const fs::path windowsFolder = DeviceWindowsFolder();
  fs::path probeLib, drmLib;
  if (windowsFolder.empty()) {
    probeLib = FindLibrary("libGalvexMediaProbe.so");
    drmLib = FindLibrary("libNorvaDrmAPI.so");
  }
  if (windowsFolder.empty() && (probeLib.empty() || drmLib.empty())) {
    std::cerr << "gifcheck: cannot find the device libraries (libGalvexMediaProbe.so, libNorvaDrmAPI.so); "
                 "set GALVEX_DEVICE_LIBDIR\n";
    return 1;
  }

  // A temporary device: \Windows holds the two libraries (the build's folder
  // mapped, or copies), \gifcheck the copies of files it cannot name.
  std::error_code ec;
  // The device and the loader's private copies of its libraries live on a
  // memory file system when there is one and the user chose no TMPDIR.
  if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK | X_OK) == 0 &&
      fs::is_directory("/dev/shm", ec))
    ::setenv("TMPDIR", "/dev/shm", 0);
  // The run's folder; those of runs that were killed go first.
  std::string runError;
  const fs::path root = cesim::host::MakeRunFolder("gifcheck", &runError);
  if (root.empty()) {
    std::cerr << "gifcheck: " << runError << "\n";
    return 1;
  }
  if (windowsFolder.empty()) {
    fs::create_directories(root / "Windows", ec);
    if (!ec) fs::copy_file(probeLib, root / "Windows" / "GalvexMediaProbe.dll", ec);
    if (!ec) fs::copy_file(drmLib, root / "Windows" / "NorvaDrmAPI.dll", ec);
  }
  if (ec) {
    std::cerr << "gifcheck: cannot set up the device folder: " << ec.message() << "\n";
    fs::remove_all(root, ec);
    return 1;
  }

  cesim::host::BootOptions boot;
  boot.root = root;
  boot.echoDebugPort = false;
  if (!cesim::host::Boot(boot)) {
    std::cerr << "gifcheck: the emulated device does not boot\n";
    fs::remove_all(root, ec);
    return 1;
  }
  std::string mapError;
  if (!windowsFolder.empty() && !cesim::host::MapHostFolder(u"Windows", windowsFolder, &mapError)) {
    std::cerr << "gifcheck: cannot set up the device folder: " << mapError << "\n";
    cesim::host::Shutdown();
    fs::remove_all(root, ec);
    return 1;
  }
  int rc = 0;
  DWORD pid = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  typedef BOOL (*IsAnimatedGifFileFn)(LPCWSTR);
  IsAnimatedGifFileFn isAnimated = nullptr;
  HMODULE probe = nullptr;
  if (pid == 0 || !cesim::host::ActAs(pid) || (haveKey && !InstallDeviceKey(key))) {
    std::cerr << "gifcheck: cannot set up the device process\n";
    rc = 1;
  } else if ((probe = LoadLibraryW(u"GalvexMediaProbe.dll")) == nullptr ||
             (isAnimated = reinterpret_cast<IsAnimatedGifFileFn>(
                  reinterpret_cast<void *>(GetProcAddressW(probe, u"IsAnimatedGifFile")))) ==
                 nullptr) {
    std::cerr << "gifcheck: cannot load the module's GIF test (error " << GetLastError() << ")\n";
    rc = 1;
  }
  norvadrm::Wipe(key.data(), key.size());

  std::map<fs::path, std::u16string> mapped;  // host folder -> its device folder
  std::map<std::string, fs::path> canonicalFolders;
  // A folder as given -> the folder it is (empty when it cannot be resolved)
  // and a descriptor of it, through which its files are looked at by name.
  struct GivenFolder {
    fs::path real;
    int fd = -1;
  };
  std::map<std::string, GivenFolder> givenFolders;
  auto deviceFolderOf = [&](const fs::path &realFolder) -> std::u16string {
    auto it = mapped.find(realFolder);
    if (it == mapped.end()) {
      std::string n = std::to_string(mapped.size() + 1);
      std::u16string folder = u"Host" + std::u16string(n.begin(), n.end());
      std::string why;
      if (!cesim::host::MapHostFolder(folder, realFolder, &why)) {
        std::cerr << "gifcheck: " << realFolder.string() << ": " << why << "\n";
        return u"";
      }
      it = mapped.emplace(realFolder, u"\\" + folder + u"\\").first;
    }
    return it->second;
  };
  std::string out;
  bool unread = false;
  for (size_t i = 0; rc == 0 && i < files.size(); ++i) {
    const std::string &path = files[i];
    BOOL verdict = FALSE;
    std::error_code fe;
    std::u16string devicePath;
    fs::path real;
    // The common case, a regular file that is no link, costs one stat of it
    // in its folder (resolved, opened and mapped once per folder as given);
    // whether it can be read is asked only when the test did not read it as
    // an animated GIF.  Everything else takes the general way below.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const GivenFolder *gf = nullptr;
    bool plain = false;
    if (!name.empty()) {
      const std::string given = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
      auto it = givenFolders.find(given);
      if (it == givenFolders.end()) {
        GivenFolder g;
        const fs::path at = given.empty() ? fs::path(".") : fs::path(given);
        std::error_code ce;
        fs::path realFolder = fs::canonical(at, ce);
        if (!ce) {
          g.real = realFolder;
          g.fd = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        it = givenFolders.emplace(given, g).first;
      }
      gf = &it->second;
      struct stat st;
      plain = gf->fd >= 0 && ::fstatat(gf->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(st.st_mode);
    }
    // Opens the file as the readability check (no device or FIFO gets here:
    // the stat said regular file).
    auto readable = [&]() {
      int fd = ::openat(gf->fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
      if (fd >= 0) ::close(fd);
      return fd >= 0;
    };
    bool resolved = false;
    if (plain) {
      resolved = true;
      const std::u16string wide = Utf8ToUtf16Exact(name);
      if (!wide.empty() && wide.find_first_of(u"\\*?") == std::u16string::npos) {
        const std::u16string deviceFolder = deviceFolderOf(gf->real);
        if (!deviceFolder.empty() && deviceFolder.size() + wide.size() < MAX_PATH) devicePath = deviceFolder + wide;
      }
      if (!devicePath.empty()) {
        verdict = isAnimated(devicePath.c_str());
        if (!verdict && !readable()) {
          resolved = false;
          devicePath.clear();
        }
      } else if (readable()) {
        real = gf->real / name;
      } else {
        resolved = false;
      }
    }
    if (!resolved) {
      const std::string unreadable = Unreadable(path);
      real = unreadable.empty() ? RealFile(path, &canonicalFolders, &fe) : fs::path();
      if (real.empty()) {
        std::cerr << "gifcheck: " << path << ": cannot read it: " << (unreadable.empty() ? fe.message() : unreadable)
                  << "\n";
        unread = true;
        continue;
      }
      const std::u16string wide = Utf8ToUtf16Exact(real.filename().string());
      if (!wide.empty() && wide.find_first_of(u"\\*?") == std::u16string::npos) {
        const std::u16string folder = deviceFolderOf(real.parent_path());
        if (!folder.empty() && folder.size() + wide.size() < MAX_PATH) devicePath = folder + wide;
      }
    }
    if (!devicePath.empty()) {
      if (!resolved) verdict = isAnimated(devicePath.c_str());
    } else {
      // A name the device cannot spell: test a copy, its holes kept and its
      // data bounded, removed right after.
      const std::string copyName = std::to_string(i) + ".gif";
      const fs::path copy = root / "gifcheck" / copyName;
      std::string why;
      fs::create_directories(copy.parent_path(), fe);
      fs::remove(copy, fe);
      if (cesim::host::CopyHostFileSparse(real, copy, kMaxCopyBytes, &why)) {
        devicePath = u"\\gifcheck\\" + std::u16string(copyName.begin(), copyName.end());
        verdict = isAnimated(devicePath.c_str());
        fs::remove(copy, fe);
      } else {
        std::cerr << "gifcheck: " << path << ": cannot read it: " << why << "\n";
        unread = true;
        continue;
      }
    }
    out += verdict ? '1' : '0';
    out += '\t';
    out += path;
    out += '\n';
  }
  std::cout << out;
  std::cout.flush();

  if (probe != nullptr) FreeLibrary(probe);
  cesim::host::Shutdown();
  fs::remove_all(root, ec);
  return rc != 0 ? rc : unread ? 1 : 0;
}
