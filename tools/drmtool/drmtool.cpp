// drmtool - protects and unprotects host files in the emulated device's
// protected-file format (see cesim/norvadrm/NorvaDrmFormat.h).
//
//   drmtool protect   (--key HEX | --keyfile FILE) [--chunk-size N] IN OUT
//   drmtool unprotect (--key HEX | --keyfile FILE) IN OUT
//   drmtool info      [--key HEX | --keyfile FILE] IN
//
// A key file holds the 16 key bytes, raw or as 32 hex digits.  The key is never
// printed.  Exit status: 0 done, 1 failed (unreadable, damaged, wrong key), 2
// usage error.
#include "NorvaDrmFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: drmtool protect   (--key HEX | --keyfile FILE) [--chunk-size N] IN OUT\n"
    "       drmtool unprotect (--key HEX | --keyfile FILE) IN OUT\n"
    "       drmtool info      [--key HEX | --keyfile FILE] IN\n"
    "Makes (protect) and reads (unprotect, info) the device's protected media files.\n"
    "  --key HEX       the device key, 32 hexadecimal digits\n"
    "  --keyfile FILE  the device key from a file (16 bytes, or 32 hexadecimal digits)\n"
    "  --chunk-size N  protect: the size of the file's chunks, a power of two\n"
    "  --help          this text\n";

int Usage(const std::string &problem = "") {
  if (!problem.empty()) std::cerr << "drmtool: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

bool ReadAll(const std::string &path, std::vector<uint8_t> *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteAll(const std::string &path, const std::vector<uint8_t> &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
  out.close();
  if (!out) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

bool LoadKeyFile(const std::string &path, norvadrm::Key *key) {
  std::vector<uint8_t> data;
  if (!ReadAll(path, &data)) return false;
  bool ok;
  if (data.size() == norvadrm::kKeySize) {
    std::memcpy(key->data(), data.data(), norvadrm::kKeySize);
    ok = true;
  } else {
    ok = norvadrm::ParseKeyHex(std::string(data.begin(), data.end()), key);
  }
  norvadrm::Wipe(data.data(), data.size());
  return ok;
}

std::string Hex(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

int Info(const std::string &in, const norvadrm::Key *key) {
  std::vector<uint8_t> file;
  if (!ReadAll(in, &file)) {
    std::cerr << "drmtool: cannot read " << in << "\n";
    return 1;
  }
  if (!norvadrm::HasMagic(file.data(), file.size())) {
    std::cout << in << ": not protected\n";
    return 1;
  }
  norvadrm::Header h;
  norvadrm::Status s = file.size() < norvadrm::kHeaderSize ? norvadrm::Status::kDamaged
                                                           : norvadrm::ParseHeader(file.data(), &h);
  if (s != norvadrm::Status::kOk) {
    std::cout << in << ": protected, " << norvadrm::StatusText(s) << "\n";
    return 1;
  }
  std::cout << in << ": protected\n"
            << "  version        " << h.version << "\n"
            << "  chunk size     " << h.chunkSize << "\n"
            << "  content length " << h.contentLength << "\n"
            << "  nonce          " << Hex(h.nonce, sizeof h.nonce) << "\n";
  bool sizeOk = norvadrm::ProtectedSize(h.contentLength, h.chunkSize) == file.size();
  std::cout << "  file size      " << file.size() << (sizeOk ? " (as expected)" : " (wrong: damaged)") << "\n";
  if (key == nullptr) return sizeOk ? 0 : 1;
  std::vector<uint8_t> plain;
  s = norvadrm::Unprotect(*key, file, &plain);
  norvadrm::Wipe(plain.data(), plain.size());
  std::cout << "  with this key  " << (s == norvadrm::Status::kOk ? "intact" : norvadrm::StatusText(s)) << "\n";
  return s == norvadrm::Status::kOk ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  if (argc < 2) return Usage("no command given");
  std::string command = argv[1];
  if (command != "protect" && command != "unprotect" && command != "info")
    return Usage("unknown command '" + command + "' (protect, unprotect or info)");

  norvadrm::Key key{};
  bool haveKey = false;
  uint32_t chunkSize = norvadrm::kDefaultChunkSize;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--key" || a == "--keyfile" || a == "--chunk-size") && i + 1 >= argc) return Usage(a + " wants a value");
    if (a == "--key") {
      if (haveKey || !norvadrm::ParseKeyHex(argv[++i], &key)) {
        std::cerr << "drmtool: --key wants 32 hex digits\n";
        return 2;
      }
      haveKey = true;
    } else if (a == "--keyfile") {
      if (haveKey || !LoadKeyFile(argv[++i], &key)) {
        std::cerr << "drmtool: cannot read a 16-byte key from " << argv[i] << "\n";
        return 2;
      }
      haveKey = true;
    } else if (a == "--chunk-size") {
      char *end = nullptr;
      unsigned long v = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0 || v < norvadrm::kMinChunkSize || v > norvadrm::kMaxChunkSize ||
          (v & (v - 1)) != 0) {
        std::cerr << "drmtool: --chunk-size wants a power of two from " << norvadrm::kMinChunkSize << " to "
                  << norvadrm::kMaxChunkSize << "\n";
        return 2;
      }
      chunkSize = uint32_t(v);
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'");
    } else {
      files.push_back(a);
    }
  }

  int rc;
  if (command == "info") {
    if (files.size() != 1) return Usage("info wants one file IN");
    rc = Info(files[0], haveKey ? &key : nullptr);
  } else {
    if (files.size() != 2) return Usage(command + " wants two files, IN and OUT");
    if (!haveKey) return Usage(command + " wants the key (--key or --keyfile)");
    std::vector<uint8_t> in, out;
    if (!ReadAll(files[0], &in)) {
      std::cerr << "drmtool: cannot read " << files[0] << "\n";
      rc = 1;
    } else if (command == "protect") {
      out = norvadrm::Protect(key, in, chunkSize);
      rc = out.empty() ? 1 : 0;
      if (rc) std::cerr << "drmtool: cannot protect " << files[0] << "\n";
    } else {
      norvadrm::Status s = norvadrm::Unprotect(key, in, &out);
      rc = s == norvadrm::Status::kOk ? 0 : 1;
      if (rc) std::cerr << "drmtool: " << files[0] << ": " << norvadrm::StatusText(s) << "\n";
    }
    if (rc == 0 && !WriteAll(files[1], out)) {
      std::cerr << "drmtool: cannot write " << files[1] << "\n";
      rc = 1;
    }
    if (command == "unprotect") norvadrm::Wipe(out.data(), out.size());
  }
  norvadrm::Wipe(key.data(), key.size());
  return rc;
}
