// NorvaDrmFormat.h - the protected-file format of the emulated device's
// content-protection library (NorvaDrmAPI.dll) and of tools/drmtool.
//
// A protected file is a 48-byte header followed by the content in chunks:
//
//   offset size  field
//   0      8     magic "NORVADRM"
//   8      2     format version, 1                      (little-endian)
//   10     2     header size, 48
//   12     4     chunk size in bytes, a power of two from 4 KiB to 1 MiB
//   16     8     content length in bytes (plain)
//   24     8     file nonce, random per file
//   32     16    header tag
//   48     ...   chunk 0, chunk 1, ...: each the chunk's ciphertext (chunk size
//                bytes; the last one holds what is left) followed by its
//                16-byte tag
//
// Every chunk is sealed with AES-128-GCM under the device key, with the 12-byte
// IV = file nonce || chunk index (big-endian 32 bits) and the header's first 32
// bytes as additional data, so a chunk cannot be changed, moved to another
// place or into another file.  The header tag is a GCM tag over no plaintext
// with the same additional data and chunk index 0xFFFFFFFF: it proves the
// header (and the key) at open without reading the content.  The file's size
// must be exactly the one the header gives.  Reads can start anywhere: only
// the chunks that cover the range are read and checked.
//
// The key is never part of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvadrm {

constexpr size_t kKeySize = 16;
constexpr size_t kHeaderSize = 48;
constexpr size_t kSignedHeaderBytes = 32;  // the part of the header that the tags cover
constexpr size_t kTagSize = 16;
constexpr size_t kNonceSize = 8;
constexpr uint16_t kVersion = 1;
constexpr uint32_t kDefaultChunkSize = 16384;
constexpr uint32_t kMinChunkSize = 4096;
constexpr uint32_t kMaxChunkSize = 1u << 20;
constexpr uint32_t kHeaderTagIndex = 0xFFFFFFFFu;
extern const char kMagic[8];

using Key = std::array<uint8_t, kKeySize>;

enum class Status {
  kOk,
  kNotProtected,   // no magic: not a protected file at all
  kUnsupported,    // magic, but a version or layout this library does not know
  kDamaged,        // sizes do not add up, or a tag does not match (wrong key or changed bytes)
  kIoError,
};
const char *StatusText(Status s);

struct Header {
  uint16_t version = kVersion;
  uint16_t headerSize = kHeaderSize;
  uint32_t chunkSize = kDefaultChunkSize;
  uint64_t contentLength = 0;
  uint8_t nonce[kNonceSize] = {};
  uint8_t tag[kTagSize] = {};
};

bool HasMagic(const uint8_t *data, size_t size);

// Structural checks only (magic, version, sizes); the tag is checked by
// Cipher::VerifyHeader.
Status ParseHeader(const uint8_t raw[kHeaderSize], Header *out);
void EncodeHeader(const Header &h, uint8_t raw[kHeaderSize]);

uint64_t ChunkCount(uint64_t contentLength, uint32_t chunkSize);
// Total size of a protected file with this content length and chunk size.
uint64_t ProtectedSize(uint64_t contentLength, uint32_t chunkSize);
// Where chunk `index` starts in the file, and how many plain bytes it holds.
uint64_t ChunkOffset(const Header &h, uint64_t index);
uint32_t ChunkPlainSize(const Header &h, uint64_t index);

// AES-128-GCM sealing and opening of chunks under one device key.
class Cipher {
 public:
  explicit Cipher(const Key &key);
  ~Cipher();
  Cipher(const Cipher &) = delete;
  Cipher &operator=(const Cipher &) = delete;

  bool ok() const { return ctx_ != nullptr; }

  // Computes the header tag into raw[32..48).
  bool SignHeader(uint8_t raw[kHeaderSize]);
  bool VerifyHeader(const uint8_t raw[kHeaderSize]);

  // Encrypts `size` bytes of chunk `index`; writes the ciphertext to `out`
  // (size bytes) and the tag to `tag`.
  bool SealChunk(const uint8_t raw[kHeaderSize], uint32_t index, const uint8_t *plain, size_t size,
                 uint8_t *out, uint8_t tag[kTagSize]);
  // Decrypts and checks chunk `index`.  `out` receives `size` bytes; on a
  // mismatch false is returned and `out` must not be used.
  bool OpenChunk(const uint8_t raw[kHeaderSize], uint32_t index, const uint8_t *cipher, size_t size,
                 const uint8_t tag[kTagSize], uint8_t *out);

 private:
  bool Run(bool encrypt, const uint8_t raw[kHeaderSize], uint32_t index, const uint8_t *in, size_t size,
           uint8_t *out, uint8_t tag[kTagSize]);
  void *ctx_ = nullptr;  // EVP_CIPHER_CTX
  Key key_{};
};

// Whole-buffer helpers (tools and tests).
std::vector<uint8_t> Protect(const Key &key, const std::vector<uint8_t> &plain,
                             uint32_t chunkSize = kDefaultChunkSize);
Status Unprotect(const Key &key, const std::vector<uint8_t> &file, std::vector<uint8_t> *plain);

// Parses "00112233..." (32 hex digits, optional spaces) into a key.
bool ParseKeyHex(const std::string &text, Key *key);
// Fills `out` from the system's random source.
bool RandomBytes(uint8_t *out, size_t size);
// Overwrites memory that held key material.
void Wipe(void *p, size_t size);

}  // namespace norvadrm
