// NorvaDrmFormat.cpp - the protected-file format: header, chunk layout and the
// AES-128-GCM sealing of chunks (OpenSSL libcrypto).
//
// libcrypto is loaded when a cipher or random bytes are first asked for, not
// with the program: most files the device reads are not protected, and
// loading and relocating libcrypto costs about half a millisecond of every
// process that links this code (gifcheck, the device's protection library).
// When it cannot be loaded, no cipher can be made (Cipher::ok() is false) and
// RandomBytes fails, as when OpenSSL cannot allocate a context.
#include "NorvaDrmFormat.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>
#include <string.h>

namespace norvadrm {

const char kMagic[8] = {'N', 'O', 'R', 'V', 'A', 'D', 'R', 'M'};

namespace {

void Put16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t *p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t Get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool ValidChunkSize(uint32_t size) {
  return size >= kMinChunkSize && size <= kMaxChunkSize && (size & (size - 1)) == 0;
}

// The libcrypto functions this file calls, from the library the headers
// describe (its soname is libcrypto.so.<shared library version>).
#define NORVADRM_STR2(x) #x
#define NORVADRM_STR(x) NORVADRM_STR2(x)
const char kCryptoLibrary[] = "libcrypto.so." NORVADRM_STR(OPENSSL_SHLIB_VERSION);

struct Crypto {
  decltype(&EVP_CIPHER_CTX_new) ctxNew = nullptr;
  decltype(&EVP_CIPHER_CTX_free) ctxFree = nullptr;
  decltype(&EVP_CIPHER_CTX_ctrl) ctxCtrl = nullptr;
  decltype(&EVP_CipherInit_ex) init = nullptr;
  decltype(&EVP_CipherUpdate) update = nullptr;
  decltype(&EVP_CipherFinal_ex) finish = nullptr;
  decltype(&EVP_aes_128_gcm) aes128gcm = nullptr;
  decltype(&RAND_bytes) randBytes = nullptr;
  bool ok = false;
};

template <class Fn>
bool Bind(void *lib, const char *name, Fn *fn) {
  *fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return *fn != nullptr;
}

// Loaded once; kept for the life of the process (as a linked library is).
const Crypto &LoadCrypto() {
  static Crypto c;
  static std::once_flag once;
  std::call_once(once, [] {
    void *lib = dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    c.ok = Bind(lib, "EVP_CIPHER_CTX_new", &c.ctxNew) && Bind(lib, "EVP_CIPHER_CTX_free", &c.ctxFree) &&
           Bind(lib, "EVP_CIPHER_CTX_ctrl", &c.ctxCtrl) && Bind(lib, "EVP_CipherInit_ex", &c.init) &&
           Bind(lib, "EVP_CipherUpdate", &c.update) && Bind(lib, "EVP_CipherFinal_ex", &c.finish) &&
           Bind(lib, "EVP_aes_128_gcm", &c.aes128gcm) && Bind(lib, "RAND_bytes", &c.randBytes);
  });
  return c;
}

}  // namespace

const char *StatusText(Status s) {
  switch (s) {
    case Status::kOk: return "ok";
    case Status::kNotProtected: return "not a protected file";
    case Status::kUnsupported: return "unsupported protected-file version or layout";
    case Status::kDamaged: return "damaged protected file, or another device's key";
    case Status::kIoError: return "read or write error";
  }
  return "?";
}

bool HasMagic(const uint8_t *data, size_t size) {
  return size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

Status ParseHeader(const uint8_t raw[kHeaderSize], Header *out) {
  if (!HasMagic(raw, kHeaderSize)) return Status::kNotProtected;
  Header h;
  h.version = Get16(raw + 8);
  h.headerSize = Get16(raw + 10);
  h.chunkSize = Get32(raw + 12);
  h.contentLength = Get64(raw + 16);
  std::memcpy(h.nonce, raw + 24, kNonceSize);
  std::memcpy(h.tag, raw + 32, kTagSize);
  if (h.version != kVersion || h.headerSize != kHeaderSize || !ValidChunkSize(h.chunkSize))
    return Status::kUnsupported;
  // Chunk indexes must stay below the header tag's index.
  if (ChunkCount(h.contentLength, h.chunkSize) >= kHeaderTagIndex) return Status::kUnsupported;
  *out = h;
  return Status::kOk;
}

void EncodeHeader(const Header &h, uint8_t raw[kHeaderSize]) {
  std::memcpy(raw, kMagic, sizeof kMagic);
  Put16(raw + 8, h.version);
  Put16(raw + 10, h.headerSize);
  Put32(raw + 12, h.chunkSize);
  Put64(raw + 16, h.contentLength);
  std::memcpy(raw + 24, h.nonce, kNonceSize);
  std::memcpy(raw + 32, h.tag, kTagSize);
}

uint64_t ChunkCount(uint64_t contentLength, uint32_t chunkSize) {
  return contentLength / chunkSize + (contentLength % chunkSize != 0 ? 1 : 0);
}

uint64_t ProtectedSize(uint64_t contentLength, uint32_t chunkSize) {
  return kHeaderSize + contentLength + ChunkCount(contentLength, chunkSize) * kTagSize;
}

uint64_t ChunkOffset(const Header &h, uint64_t index) {
  return kHeaderSize + index * (uint64_t(h.chunkSize) + kTagSize);
}

uint32_t ChunkPlainSize(const Header &h, uint64_t index) {
  uint64_t start = index * h.chunkSize;
  if (start >= h.contentLength) return 0;
  uint64_t left = h.contentLength - start;
  return left < h.chunkSize ? uint32_t(left) : h.chunkSize;
}

// ---- Cipher ------------------------------------------------------------------

Cipher::Cipher(const Key &key) : key_(key) {
  const Crypto &c = LoadCrypto();
  if (!c.ok) return;
  EVP_CIPHER_CTX *ctx = c.ctxNew();
  if (ctx != nullptr && c.init(ctx, c.aes128gcm(), nullptr, key_.data(), nullptr, 1) != 1) {
    c.ctxFree(ctx);
    ctx = nullptr;
  }
  ctx_ = ctx;
}

Cipher::~Cipher() {
  // A context exists only when libcrypto was loaded; freeing it cleanses its
  // key schedule.
  if (ctx_ != nullptr) LoadCrypto().ctxFree(static_cast<EVP_CIPHER_CTX *>(ctx_));
  Wipe(key_.data(), key_.size());
}

bool Cipher::Run(bool encrypt, const uint8_t raw[kHeaderSize], uint32_t index, const uint8_t *in, size_t size,
                 uint8_t *out, uint8_t tag[kTagSize]) {
  auto *ctx = static_cast<EVP_CIPHER_CTX *>(ctx_);
  if (ctx == nullptr || size > kMaxChunkSize) return false;
  const Crypto &c = LoadCrypto();
  uint8_t iv[12];
  std::memcpy(iv, raw + 24, kNonceSize);
  iv[8] = uint8_t(index >> 24);
  iv[9] = uint8_t(index >> 16);
  iv[10] = uint8_t(index >> 8);
  iv[11] = uint8_t(index);
  int len = 0;
  if (c.init(ctx, nullptr, nullptr, key_.data(), iv, encrypt ? 1 : 0) != 1) return false;
  if (c.update(ctx, nullptr, &len, raw, int(kSignedHeaderBytes)) != 1) return false;
  if (size > 0 && c.update(ctx, out, &len, in, int(size)) != 1) return false;
  if (!encrypt && c.ctxCtrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) != 1) return false;
  uint8_t final[16];
  if (c.finish(ctx, final, &len) != 1) return false;
  if (encrypt && c.ctxCtrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) != 1) return false;
  return true;
}

bool Cipher::SignHeader(uint8_t raw[kHeaderSize]) {
  uint8_t tag[kTagSize];
  if (!Run(true, raw, kHeaderTagIndex, nullptr, 0, nullptr, tag)) return false;
  std::memcpy(raw + kSignedHeaderBytes, tag, kTagSize);
  return true;
}

bool Cipher::VerifyHeader(const uint8_t raw[kHeaderSize]) {
  uint8_t tag[kTagSize];
  std::memcpy(tag, raw + kSignedHeaderBytes, kTagSize);
  return Run(false, raw, kHeaderTagIndex, nullptr, 0, nullptr, tag);
}

bool Cipher::SealChunk(const uint8_t raw[kHeaderSize], uint32_t index, const uint8_t *plain, size_t size,
                       uint8_t *out, uint8_t tag[kTagSize]) {
  return Run(true, raw, index, plain, size, out, tag);
}

bool Cipher::OpenChunk(const uint8_t raw[kHeaderSize], uint32_t index, const uint8_t *cipher, size_t size,
                       const uint8_t tag[kTagSize], uint8_t *out) {
  uint8_t t[kTagSize];
  std::memcpy(t, tag, kTagSize);
  return Run(false, raw, index, cipher, size, out, t);
}

// ---- whole buffers -------------------------------------------------------------

std::vector<uint8_t> Protect(const Key &key, const std::vector<uint8_t> &plain, uint32_t chunkSize) {
  if (!ValidChunkSize(chunkSize)) return {};
  Header h;
  h.chunkSize = chunkSize;
  h.contentLength = plain.size();
  if (ChunkCount(h.contentLength, chunkSize) >= kHeaderTagIndex) return {};
  if (!RandomBytes(h.nonce, kNonceSize)) return {};
  std::vector<uint8_t> file(ProtectedSize(plain.size(), chunkSize));
  uint8_t *raw = file.data();
  EncodeHeader(h, raw);
  Cipher cipher(key);
  if (!cipher.ok() || !cipher.SignHeader(raw)) return {};
  uint64_t chunks = ChunkCount(h.contentLength, chunkSize);
  for (uint64_t i = 0; i < chunks; ++i) {
    uint32_t n = ChunkPlainSize(h, i);
    uint8_t *dst = file.data() + ChunkOffset(h, i);
    if (!cipher.SealChunk(raw, uint32_t(i), plain.data() + i * chunkSize, n, dst, dst + n)) return {};
  }
  return file;
}

Status Unprotect(const Key &key, const std::vector<uint8_t> &file, std::vector<uint8_t> *plain) {
  if (file.size() < kHeaderSize) return HasMagic(file.data(), file.size()) ? Status::kDamaged : Status::kNotProtected;
  Header h;
  Status s = ParseHeader(file.data(), &h);
  if (s != Status::kOk) return s;
  if (ProtectedSize(h.contentLength, h.chunkSize) != file.size()) return Status::kDamaged;
  Cipher cipher(key);
  if (!cipher.ok()) return Status::kIoError;
  if (!cipher.VerifyHeader(file.data())) return Status::kDamaged;
  std::vector<uint8_t> out(h.contentLength);
  uint64_t chunks = ChunkCount(h.contentLength, h.chunkSize);
  for (uint64_t i = 0; i < chunks; ++i) {
    uint32_t n = ChunkPlainSize(h, i);
    const uint8_t *src = file.data() + ChunkOffset(h, i);
    if (!cipher.OpenChunk(file.data(), uint32_t(i), src, n, src + n, out.data() + i * h.chunkSize)) {
      Wipe(out.data(), out.size());
      return Status::kDamaged;
    }
  }
  plain->swap(out);
  return Status::kOk;
}

bool ParseKeyHex(const std::string &text, Key *key) {
  Key k{};
  size_t digits = 0;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':' || c == '-') continue;
    else return false;
    if (digits >= 2 * kKeySize) return false;
    k[digits / 2] = uint8_t((k[digits / 2] << 4) | v);
    ++digits;
  }
  if (digits != 2 * kKeySize) return false;
  *key = k;
  Wipe(k.data(), k.size());
  return true;
}

bool RandomBytes(uint8_t *out, size_t size) {
  const Crypto &c = LoadCrypto();
  return c.ok && c.randBytes(out, int(size)) == 1;
}

// explicit_bzero, like OPENSSL_cleanse, is not removed by the compiler as a
// store that is never read.
void Wipe(void *p, size_t size) { explicit_bzero(p, size); }

}  // namespace norvadrm
