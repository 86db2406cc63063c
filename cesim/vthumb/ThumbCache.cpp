// ThumbCache.cpp - see ThumbCache.h.
extern "C" {
#include <libavutil/crc.h>
}

#include <cstring>
#include <cwctype>
#include <vector>

#include "ThumbCache.h"
#include "VideoThumb.h"

namespace vthumb {
namespace {

// Keeps finished thumbnails as checksummed files on the device, two candidate files (ways) to a
// set. MakeKey describes the video and the request, SetOf hashes the path and the request to a
// set, and LookUp and Store both judge that set's files through Examine. The video's size, write
// time and fingerprint stay out of the hash, so a changed video leads to the same set, where its
// old entry can be recognised and replaced. Nothing is remembered in memory between calls; the
// entry files are the only shared state.
const WCHAR kFolder[] = u"\\Windows\\VideoThumb";
constexpr uint32_t kFingerprintBytes = 4096;
constexpr size_t kHeaderBytes = 56;
// Must agree with the 260 in ThumbCache::kMaxEntryBytes, or Store could write entries that
// ReadWhole refuses as too large.
constexpr size_t kMaxPath = 260;

// Starts from 0 without a final inversion, so values differ from zlib's crc32 of the same bytes.
// Passing an earlier result as crc continues the sum over another block.
uint32_t Crc(const void *data, size_t size, uint32_t crc = 0) {
  return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), crc, static_cast<const uint8_t *>(data), size);
}

void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put64(std::vector<uint8_t> &b, size_t at, uint64_t v) {
  Put32(b, at, uint32_t(v));
  Put32(b, at + 4, uint32_t(v >> 32));
}
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t Get64(const std::vector<uint8_t> &b, size_t at) { return Get32(b, at) | uint64_t(Get32(b, at + 4)) << 32; }

// Set 42, way 1 gives "\Windows\VideoThumb\2A-1.vtc". The way is a single digit, so kWays may not
// exceed 10.
std::u16string EntryPath(int set, int way) {
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string p = kFolder;
  p += u'\\';
  p += char16_t(kHex[(set >> 4) & 15]);
  p += char16_t(kHex[set & 15]);
  p += u'-';
  p += char16_t(u'0' + way);
  p += u".vtc";
  return p;
}

int SetOf(const ThumbCache::Key &key) {
  uint32_t h = Crc(key.path.data(), key.path.size() * 2);
  const int32_t request[] = {key.boxWidth, key.boxHeight, key.fit, key.permille};
  h = Crc(request, sizeof request, h);
  // A checksum's low bits follow its input too closely to pick sets with.
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  // With 64 sets only the low six bits of h count, hence the mixing before it.
  return int(h % ThumbCache::kSets);
}

// The whole of a device file of at most `limit` bytes.
bool ReadWhole(const std::u16string &path, uint32_t limit, std::vector<uint8_t> *out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD size = GetFileSize(h, &high);
  // The lower bound of 60 bytes lets Examine read the fixed fields and the trailing checksum
  // without further checks; the upper one is tested before the buffer is allocated.
  bool ok = size != INVALID_FILE_SIZE && high == 0 && size >= kHeaderBytes + 4 && size <= limit;
  if (ok) {
    out->resize(size);
    DWORD got = 0;
    ok = ReadFile(h, out->data(), size, &got, nullptr) && got == size;
  }
  CloseHandle(h);
  return ok;
}

// Damaged also covers a file that exists but cannot be opened or read; Other is a sound entry for
// a different video or request.
enum class Entry { Missing, Damaged, Other, Match };

// What an entry file holds for `key`; on a match its picture.  *stale: it
// holds the same path as it was before a change.
Entry Examine(const std::u16string &entry, const ThumbCache::Key &key, Picture *out, bool *stale) {
  *stale = false;
  std::vector<uint8_t> b;
  if (GetFileAttributesW(entry.c_str()) == INVALID_FILE_ATTRIBUTES) return Entry::Missing;
  if (!ReadWhole(entry, ThumbCache::kMaxEntryBytes, &b)) return Entry::Damaged;
  if (std::memcmp(b.data(), "VTC1", 4) != 0 || Get32(b, 4) != b.size() ||
      Crc(b.data(), b.size() - 4) != Get32(b, b.size() - 4))
    return Entry::Damaged;
  const uint32_t w = Get32(b, 44), h = Get32(b, 48), n = Get32(b, 52);
  // The products are taken in 64 bits, so huge stored sizes cannot wrap around and pass. A 100 x
  // 75 picture with a 20-unit path must give 56 + 40 + 30000 + 4 = 30100 bytes exactly.
  if (w == 0 || h == 0 || uint64_t(w) * h > uint64_t(ThumbCache::kMaxPixels) || n == 0 || n > kMaxPath ||
      kHeaderBytes + 2 * uint64_t(n) + 4 * uint64_t(w) * h + 4 != b.size())
    return Entry::Damaged;
  std::u16string path(n, u'\0');
  std::memcpy(&path[0], b.data() + kHeaderBytes, 2 * size_t(n));
  const bool sameFile = path == key.path && Get64(b, 8) == key.size && Get64(b, 16) == key.writeTime &&
                        Get32(b, 24) == key.fingerprint;
  *stale = path == key.path && !sameFile;
  // The casts restore the sign: an automatic position of -1 is stored as 0xFFFFFFFF and reads back
  // as -1.
  if (!sameFile || int32_t(Get32(b, 28)) != key.boxWidth || int32_t(Get32(b, 32)) != key.boxHeight ||
      int32_t(Get32(b, 36)) != key.fit || int32_t(Get32(b, 40)) != key.permille)
    return Entry::Other;
  if (out) {
    out->width = int(w);
    out->height = int(h);
    out->pixels.resize(size_t(w) * h);
    const uint8_t *px = b.data() + kHeaderBytes + 2 * size_t(n);
    for (size_t i = 0; i < out->pixels.size(); ++i)
      out->pixels[i] = (uint32_t(px[4 * i]) | uint32_t(px[4 * i + 1]) << 8 | uint32_t(px[4 * i + 2]) << 16) &
                       0x00FFFFFFu;
  }
  return Entry::Match;
}

// The checksum of the first and last 4 KB of a video file.
bool Fingerprint(const WCHAR *path, uint64_t size, uint32_t *out) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  uint8_t buffer[2 * kFingerprintBytes];
  DWORD got = 0, got2 = 0;
  bool ok = ReadFile(h, buffer, kFingerprintBytes, &got, nullptr) != 0;
  // For 10000 bytes the second read starts at 5904. Up to 8192 bytes it simply goes on from the
  // first, so the whole file is covered: 5000 bytes are read as 4096 and 904.
  if (ok && size > 2 * kFingerprintBytes) {
    const uint64_t tail = size - kFingerprintBytes;
    LONG high = LONG(tail >> 32);
    // INVALID_SET_FILE_POINTER is also a possible low half of a valid position, so only
    // GetLastError tells a failed seek from a good one.
    ok = !(SetFilePointer(h, LONG(uint32_t(tail)), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
           GetLastError() != NO_ERROR) &&
         ReadFile(h, buffer + got, kFingerprintBytes, &got2, nullptr) != 0;
  } else if (ok) {
    ok = ReadFile(h, buffer + got, kFingerprintBytes, &got2, nullptr) != 0;
  }
  CloseHandle(h);
  if (ok) *out = Crc(buffer, size_t(got) + got2);
  return ok;
}

bool EnsureFolder() {
  DWORD a = GetFileAttributesW(kFolder);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return true;
  if (a != INVALID_FILE_ATTRIBUTES) DeleteFileW(kFolder);  // a file in the folder's place: damage
  if (CreateDirectoryW(kFolder, nullptr)) return true;
  a = GetFileAttributesW(kFolder);  // another thread may have made it meanwhile
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// An entry that cannot be found answers 0, which makes Store regard it as the oldest.
uint64_t WriteTimeOf(const std::u16string &path) {
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(path.c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE) return 0;
  FindClose(f);
  return uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32 | fd.ftLastWriteTime.dwLowDateTime;
}

}  // namespace

bool ThumbCache::MakeKey(const WCHAR *path, int boxWidth, int boxHeight, const GrabOptions &options, Key *key) {
  // Multiplied in 64 bits to avoid overflow, and tested before the file is touched: 200 x 200
  // passes, 201 x 200 does not.
  if (int64_t(boxWidth) * boxHeight > kMaxPixels) return false;
  size_t n = 0;
  for (; path[n]; ++n) {
    if (path[n] == u'*' || path[n] == u'?') return false;  // a pattern names no one file
    // A path of exactly 260 units still passes, the same limit Examine applies to a stored path.
    if (n >= kMaxPath) return false;
  }
  if (n == 0) return false;
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(path, &fd);
  if (f == INVALID_HANDLE_VALUE) return false;
  FindClose(f);
  if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  key->path.assign(path, n);
  // Spellings that differ only in case share one entry. Each unit maps to one unit, so the length
  // stays n.
  for (char16_t &c : key->path) c = char16_t(std::towupper(wint_t(c)));
  key->size = uint64_t(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow;
  key->writeTime = uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32 | fd.ftLastWriteTime.dwLowDateTime;
  key->boxWidth = boxWidth;
  key->boxHeight = boxHeight;
  key->fit = int32_t(options.fit);
  key->permille = int32_t(options.permille);
  // The fingerprint catches a change at either end of the file that left size and write time
  // alone. If it cannot be read there is no usable key.
  return Fingerprint(path, key->size, &key->fingerprint);
}

bool ThumbCache::LookUp(const Key &key, Picture *out) {
  const int set = SetOf(key);
  for (int way = 0; way < kWays; ++way) {
    const std::u16string entry = EntryPath(set, way);
    bool stale = false;
    Entry e = Examine(entry, key, out, &stale);
    if (e == Entry::Match) return true;
    // Removing it here leaves the way free for the Store that normally follows a miss.
    if (e == Entry::Damaged) DeleteFileW(entry.c_str());
  }
  return false;
}

void ThumbCache::Store(const Key &key, const Picture &picture) {
  // EnsureFolder comes last, so the folder is made only for a picture that can be stored.
  if (picture.width <= 0 || picture.height <= 0 || int64_t(picture.width) * picture.height > kMaxPixels ||
      picture.pixels.size() != size_t(picture.width) * picture.height || !EnsureFolder())
    return;
  // The way that holds this path as it was before a change, else an empty
  // one, else the one written longer ago.
  const int set = SetOf(key);
  int chosen = -1;
  uint64_t oldest = UINT64_MAX;
  int oldestWay = 0;
  for (int way = 0; way < kWays && chosen < 0; ++way) {
    const std::u16string entry = EntryPath(set, way);
    bool stale = false;
    Entry e = Examine(entry, key, nullptr, &stale);
    if (e == Entry::Missing || e == Entry::Damaged || stale) {
      chosen = way;
    } else {
      uint64_t t = WriteTimeOf(entry);
      // These are times of writing, not of use: LookUp does not renew an entry. On a tie the lower
      // way is kept.
      if (t < oldest) oldest = t, oldestWay = way;
    }
  }
  if (chosen < 0) chosen = oldestWay;

  const size_t n = key.path.size();
  std::vector<uint8_t> b(kHeaderBytes + 2 * n + 4 * picture.pixels.size() + 4);
  std::memcpy(b.data(), "VTC1", 4);
  Put32(b, 4, uint32_t(b.size()));
  Put64(b, 8, key.size);
  Put64(b, 16, key.writeTime);
  Put32(b, 24, key.fingerprint);
  Put32(b, 28, uint32_t(key.boxWidth));
  Put32(b, 32, uint32_t(key.boxHeight));
  Put32(b, 36, uint32_t(key.fit));
  Put32(b, 40, uint32_t(key.permille));
  Put32(b, 44, uint32_t(picture.width));
  Put32(b, 48, uint32_t(picture.height));
  Put32(b, 52, uint32_t(n));
  std::memcpy(b.data() + kHeaderBytes, key.path.data(), 2 * n);
  uint8_t *px = b.data() + kHeaderBytes + 2 * n;
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t p = picture.pixels[i];
    px[4 * i] = uint8_t(p), px[4 * i + 1] = uint8_t(p >> 8), px[4 * i + 2] = uint8_t(p >> 16), px[4 * i + 3] = 0;
  }
  // Has to follow all other writes to b, since it covers every byte before itself.
  Put32(b, b.size() - 4, Crc(b.data(), b.size() - 4));

  const std::u16string entry = EntryPath(set, chosen);
  // A share mode of 0 keeps other openers out until the entry is complete.
  HANDLE h = CreateFileW(entry.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;  // another thread writes it, or the folder cannot be written
  DWORD put = 0;
  bool ok = WriteFile(h, b.data(), DWORD(b.size()), &put, nullptr) && put == b.size();
  // CloseHandle stands first so that it runs even after a failed write; the handle must be closed
  // before the file is deleted.
  ok = CloseHandle(h) && ok;
  if (!ok) DeleteFileW(entry.c_str());
}

}  // namespace vthumb
