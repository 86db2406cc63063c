// mkpe - writes a small Windows CE program file (PE, 32-bit ARM) with a version
// resource, for the emulated device's image and for tests.
//
//   mkpe --version 5.2.1620.0 --out pimg.exe
//   mkpe --no-version --out plain.exe
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "PeWriter.h"

namespace {

// Each pass takes one lead byte and the bytes it announces. A byte that cannot lead a sequence
// becomes U+FFFD by itself, and decoding goes on with the next one.
std::u16string Widen(const std::string &s) {
  // UTF-8 to UTF-16 (the characters of the basic plane are enough for version texts).
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; extra = 1; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; extra = 2; }
    else if ((c >> 3) == 30) { cp = c & 0x07; extra = 3; }
    else { cp = 0xFFFD; extra = 0; }
    ++i;
    // Each further byte adds six bits. The size test keeps a sequence cut off at the end of the
    // text from reading past it.
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    // Above the basic plane two units are needed: U+1F600 leaves 0xF600, which splits into 0xD83D
    // and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void Usage(FILE *to) {
  std::fprintf(to,
               "usage: mkpe --out FILE [--version A.B.C.D] [--product-version A.B.C.D]\n"
               "            [--machine arm|thumb] [--dll] [--string NAME=VALUE]... [--no-version]\n"
               "Writes a Windows CE program file (PE, 32-bit ARM, subsystem 9).  With a version\n"
               "it carries a VS_VERSIONINFO resource with the fixed file information and a\n"
               "string table (language 0409, code page 04B0).\n");
}

}  // namespace

// Reads all arguments before building anything, so their order matters only among repeated options
// and --string entries. Returns 0 on success or after --help, 1 when the file cannot be written
// and 2 for bad usage.
int main(int argc, char **argv) {
  cesim::pe::ImageOptions options;
  cesim::pe::VersionInfo info;
  bool noVersion = false, haveProduct = false, haveVersion = false;
  std::string out, versionText, productText;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i past the value it takes, so the loop does not read that value as an option. It
    // reports a missing value itself.
    auto value = [&](std::string *v) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "mkpe: %s needs a value\n", a.c_str());
        return false;
      }
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--out") {
      if (!value(&out)) return 2;
    } else if (a == "--version") {
      if (!value(&versionText) || !cesim::pe::ParseVersion(versionText, info.fileVersion)) {
        std::fprintf(stderr, "mkpe: bad version '%s'\n", versionText.c_str());
        return 2;
      }
      haveVersion = true;
    } else if (a == "--product-version") {
      if (!value(&productText) || !cesim::pe::ParseVersion(productText, info.productVersion)) {
        std::fprintf(stderr, "mkpe: bad product version '%s'\n", productText.c_str());
        return 2;
      }
      haveProduct = true;
    } else if (a == "--machine") {
      if (!value(&v)) return 2;
      if (v == "arm") options.machine = cesim::pe::kMachineArm;
      else if (v == "thumb") options.machine = cesim::pe::kMachineThumb;
      else {
        std::fprintf(stderr, "mkpe: machine must be arm or thumb\n");
        return 2;
      }
    } else if (a == "--dll") {
      options.dll = true;
    } else if (a == "--string") {
      if (!value(&v)) return 2;
      // Splits at the first '=', so "A=B=C" gives the name "A" and the value "B=C". An empty value
      // is accepted, an empty name is not.
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "mkpe: --string needs NAME=VALUE\n");
        return 2;
      }
      info.strings.emplace_back(Widen(v.substr(0, eq)), Widen(v.substr(eq + 1)));
    } else if (a == "--no-version") {
      noVersion = true;
    } else {
      std::fprintf(stderr, "mkpe: unknown argument '%s'\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (out.empty()) {
    Usage(stderr);
    return 2;
  }
  // With --no-version the version field stays empty, and BuildImage then leaves out the resource
  // section, whatever other version options were given.
  if (!noVersion) {
    // Matches the numbers VersionInfo starts with, so the text and the fixed fields agree.
    if (!haveVersion) versionText = "1.0.0.0";
    if (!haveProduct) std::memcpy(info.productVersion, info.fileVersion, sizeof(info.fileVersion));
    info.fileType = options.dll ? 2 : 1;
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name.
    std::string base = out.substr(out.find_last_of('/') + 1);
    // Both inserts go to the front, so the table reads FileVersion, OriginalFilename, the --string
    // entries, then ProductVersion.
    info.strings.insert(info.strings.begin(), {u"OriginalFilename", Widen(base)});
    info.strings.insert(info.strings.begin(), {u"FileVersion", Widen(versionText)});
    // The texts keep the form typed: --version 5.2 stores "5.2" here, while the fixed fields hold
    // 5.2.0.0.
    info.strings.emplace_back(u"ProductVersion", Widen(haveProduct ? productText : versionText));
    options.version = info;
  }
  std::vector<uint8_t> image = cesim::pe::BuildImage(options);
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
  // Closing before the test flushes buffered bytes, so a late write error is caught as well as a
  // failed open.
  f.close();
  if (!f) {
    std::fprintf(stderr, "mkpe: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
