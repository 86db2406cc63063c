// PE file and VS_VERSIONINFO parsing for the version functions.
#include <cstring>
#include <string>

#include "version/peimage.h"

namespace cesim::pe {
namespace {

constexpr uint32_t kRtVersion = 16;
constexpr size_t kMaxSections = 96;  // the format's own limit

// Bounds-checked little-endian reads: false when [at, at+width) is not inside.
bool Read16(const uint8_t *p, size_t size, size_t at, uint16_t *v) {
  if (at > size || size - at < 2) return false;
  *v = static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
  return true;
}
bool Read32(const uint8_t *p, size_t size, size_t at, uint32_t *v) {
  if (at > size || size - at < 4) return false;
  *v = static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
       (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
  return true;
}

struct Section {
  uint32_t va, vsize, rawSize, rawPtr;
};

// Maps a range of the image's address space to a file range inside one section.
bool RvaToOffset(const Section *secs, size_t n, size_t fileSize, uint32_t rva, uint32_t len, size_t *off) {
  for (size_t i = 0; i < n; ++i) {
    const Section &s = secs[i];
    uint64_t extent = s.rawSize;  // only bytes present in the file can be read
    if (rva >= s.va && static_cast<uint64_t>(rva) - s.va + len <= extent) {
      uint64_t o = static_cast<uint64_t>(s.rawPtr) + (rva - s.va);
      if (o + len > fileSize) return false;
      *off = static_cast<size_t>(o);
      return true;
    }
  }
  return false;
}

// Picks the first entry of a resource directory at `dir` (offset in the
// resource area), or the entry with id `wantId`.  Gives the entry's data field.
bool DirectoryEntry(const uint8_t *rsrc, size_t rsize, size_t dir, bool byId, uint32_t wantId, uint32_t *data,
                    bool *found) {
  uint16_t named = 0, ids = 0;
  if (!Read16(rsrc, rsize, dir + 12, &named) || !Read16(rsrc, rsize, dir + 14, &ids)) return false;
  size_t count = static_cast<size_t>(named) + ids;
  *found = false;
  for (size_t i = 0; i < count; ++i) {
    size_t e = dir + 16 + i * 8;
    uint32_t name = 0, off = 0;
    if (!Read32(rsrc, rsize, e, &name) || !Read32(rsrc, rsize, e + 4, &off)) return false;
    if (!byId || (!(name & 0x80000000u) && name == wantId)) {
      *data = off;
      *found = true;
      return true;
    }
  }
  return true;
}

}  // namespace

DWORD FindVersionResource(const uint8_t *file, size_t size, size_t *offset, size_t *length) {
  uint16_t mz = 0;
  uint32_t lfanew = 0, sig = 0;
  if (!Read16(file, size, 0, &mz) || mz != 0x5A4D || !Read32(file, size, 0x3C, &lfanew)) return ERROR_BAD_FORMAT;
  if (!Read32(file, size, lfanew, &sig) || sig != 0x00004550) return ERROR_BAD_FORMAT;
  const size_t coff = static_cast<size_t>(lfanew) + 4;
  uint16_t nsec = 0, optSize = 0, magic = 0;
  if (!Read16(file, size, coff + 2, &nsec) || !Read16(file, size, coff + 16, &optSize)) return ERROR_BAD_FORMAT;
  const size_t opt = coff + 20;
  if (!Read16(file, size, opt, &magic)) return ERROR_BAD_FORMAT;
  size_t dirsAt, countAt;
  if (magic == 0x10B) {
    countAt = 92;
    dirsAt = 96;
  } else if (magic == 0x20B) {
    countAt = 108;
    dirsAt = 112;
  } else {
    return ERROR_BAD_FORMAT;
  }
  if (nsec > kMaxSections) return ERROR_BAD_FORMAT;
  uint32_t ndirs = 0;
  if (optSize < dirsAt || !Read32(file, size, opt + countAt, &ndirs)) return ERROR_BAD_FORMAT;
  Section secs[kMaxSections];
  const size_t secTable = opt + optSize;
  for (size_t i = 0; i < nsec; ++i) {
    size_t s = secTable + i * 40;
    if (!Read32(file, size, s + 8, &secs[i].vsize) || !Read32(file, size, s + 12, &secs[i].va) ||
        !Read32(file, size, s + 16, &secs[i].rawSize) || !Read32(file, size, s + 20, &secs[i].rawPtr))
      return ERROR_BAD_FORMAT;
  }
  // Data directory 2: resources.
  uint32_t rsrcRva = 0, rsrcSize = 0;
  if (ndirs < 3 || optSize < dirsAt + 3 * 8) return ERROR_RESOURCE_DATA_NOT_FOUND;
  if (!Read32(file, size, opt + dirsAt + 16, &rsrcRva) || !Read32(file, size, opt + dirsAt + 20, &rsrcSize))
    return ERROR_BAD_FORMAT;
  if (rsrcRva == 0 || rsrcSize < 16) return ERROR_RESOURCE_DATA_NOT_FOUND;
  // The resource area: from its start to the end of its section's bytes in the file.
  size_t rsrcOff = 0;
  if (!RvaToOffset(secs, nsec, size, rsrcRva, 16, &rsrcOff)) return ERROR_RESOURCE_DATA_NOT_FOUND;
  size_t rsize = size - rsrcOff;
  for (size_t i = 0; i < nsec; ++i)
    if (rsrcRva >= secs[i].va && rsrcRva - secs[i].va < secs[i].rawSize) {
      size_t inSection = secs[i].rawSize - (rsrcRva - secs[i].va);
      if (inSection < rsize) rsize = inSection;
      break;
    }
  const uint8_t *rsrc = file + rsrcOff;

  // type -> name -> language -> data entry; each level must be a directory
  // except the last, which must be a data entry.
  uint32_t entry = 0;
  bool found = false;
  if (!DirectoryEntry(rsrc, rsize, 0, true, kRtVersion, &entry, &found)) return ERROR_RESOURCE_DATA_NOT_FOUND;
  if (!found) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  for (int level = 0; level < 2; ++level) {
    if (!(entry & 0x80000000u)) return ERROR_RESOURCE_DATA_NOT_FOUND;
    if (!DirectoryEntry(rsrc, rsize, entry & 0x7FFFFFFFu, false, 0, &entry, &found) || !found)
      return level == 0 ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_LANG_NOT_FOUND;
  }
  if (entry & 0x80000000u) return ERROR_RESOURCE_DATA_NOT_FOUND;
  uint32_t dataRva = 0, dataSize = 0;
  if (!Read32(rsrc, rsize, entry, &dataRva) || !Read32(rsrc, rsize, entry + 4, &dataSize))
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  size_t dataOff = 0;
  if (dataSize == 0 || !RvaToOffset(secs, nsec, size, dataRva, dataSize, &dataOff))
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  *offset = dataOff;
  *length = dataSize;
  return ERROR_SUCCESS;
}

namespace {

char16_t Fold(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  return c;
}

struct Node {
  size_t start;      // offset of the node in the block
  size_t length;     // wLength, limited to the parent
  uint16_t valueLength;
  uint16_t type;     // 1: text value, 0: binary value
  size_t keyStart;   // first character of the key
  size_t keyChars;   // without terminator
  size_t valueStart;
  size_t childrenStart;
};

size_t Align4(size_t v) { return (v + 3) & ~static_cast<size_t>(3); }

// Parses the node at `at`, which must end within `limit`.
bool ParseNode(const uint8_t *b, size_t limit, size_t at, Node *n) {
  uint16_t len = 0, vlen = 0, type = 0;
  if (!Read16(b, limit, at, &len) || !Read16(b, limit, at + 2, &vlen) || !Read16(b, limit, at + 4, &type))
    return false;
  if (len < 6 || len > limit - at) return false;
  const size_t end = at + len;
  n->start = at;
  n->length = len;
  n->valueLength = vlen;
  n->type = type;
  n->keyStart = at + 6;
  size_t p = n->keyStart;
  for (;;) {
    uint16_t c = 0;
    if (!Read16(b, end, p, &c)) return false;
    if (c == 0) break;
    p += 2;
  }
  n->keyChars = (p - n->keyStart) / 2;
  n->valueStart = Align4(p + 2);
  size_t valueBytes = type == 1 ? static_cast<size_t>(vlen) * 2 : vlen;
  if (n->valueStart > end || valueBytes > end - n->valueStart) {
    // Some tools count text values in bytes; take what fits.
    if (n->valueStart > end) return false;
    valueBytes = end - n->valueStart;
  }
  n->childrenStart = Align4(n->valueStart + valueBytes);
  return true;
}

bool KeyEquals(const uint8_t *b, const Node &n, const std::u16string &key) {
  if (n.keyChars != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t c = static_cast<char16_t>(b[n.keyStart + 2 * i] | (b[n.keyStart + 2 * i + 1] << 8));
    if (Fold(c) != Fold(key[i])) return false;
  }
  return true;
}

}  // namespace

bool QueryVersionValue(const uint8_t *block, size_t size, const char16_t *path, const void **value, UINT *length) {
  if (block == nullptr || path == nullptr) return false;
  Node node;
  if (!ParseNode(block, size, 0, &node)) return false;
  std::u16string rest(path);
  size_t pos = 0;
  for (;;) {
    while (pos < rest.size() && rest[pos] == u'\\') ++pos;
    if (pos >= rest.size()) break;
    size_t next = rest.find(u'\\', pos);
    std::u16string key = rest.substr(pos, next == std::u16string::npos ? std::u16string::npos : next - pos);
    pos = next == std::u16string::npos ? rest.size() : next;
    // Find the child with that key.
    bool found = false;
    const size_t end = node.start + node.length;
    size_t at = node.childrenStart;
    while (at < end) {
      Node child;
      if (!ParseNode(block, end, at, &child)) break;
      if (KeyEquals(block, child, key)) {
        node = child;
        found = true;
        break;
      }
      at = Align4(child.start + child.length);
    }
    if (!found) return false;
  }
  if (node.start == 0) {
    // The root's value is the VS_FIXEDFILEINFO.
    uint32_t sig = 0;
    if (node.valueLength < sizeof(VS_FIXEDFILEINFO) || !Read32(block, size, node.valueStart, &sig) ||
        sig != static_cast<uint32_t>(VS_FFI_SIGNATURE) || node.valueStart + sizeof(VS_FIXEDFILEINFO) > size)
      return false;
    *value = block + node.valueStart;
    *length = sizeof(VS_FIXEDFILEINFO);
    return true;
  }
  const size_t end = node.start + node.length;
  size_t avail = end > node.valueStart ? end - node.valueStart : 0;
  size_t len = node.valueLength;
  if (node.type == 1) {
    if (len * 2 > avail) len = avail / 2;
  } else if (len > avail) {
    len = avail;
  }
  *value = block + node.valueStart;
  *length = static_cast<UINT>(len);
  return true;
}

}  // namespace cesim::pe
