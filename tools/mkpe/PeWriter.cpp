/*
 * Assembles a PE image in memory, appending multi-byte values low byte first whatever the host's
 * own byte order. BuildImage first fills separate buffers for the code and, when a version is
 * given, the resource section, because the headers need their final sizes; it then writes headers
 * and sections into one file buffer. The version block comes from BuildVersionBlock, which nests
 * nodes by pairing BeginNode with EndNode. ParseVersion stands apart and turns version text into
 * the four numbers that VersionInfo holds.
 */
#include "PeWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cesim::pe {
namespace {

class Buffer {
 public:
  void U8(uint8_t v) { b_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Text(const std::u16string &s) {  // with terminator
    for (char16_t c : s) U16(c);
    U16(0);
  }
  void Bytes(const std::vector<uint8_t> &v) { b_.insert(b_.end(), v.begin(), v.end()); }
  void Zeros(size_t n) { b_.insert(b_.end(), n, 0); }
  // Counts from the start of this buffer, so a block built here keeps its alignment only when it
  // is later placed at a multiple of a. BuildImage puts the version block at offset 88, which is a
  // multiple of 4.
  void Align(size_t a) {
    while (b_.size() % a) U8(0);
  }
  void PadTo(size_t n) {
    if (b_.size() < n) Zeros(n - b_.size());
  }
  // Overwrites bytes already appended and does not grow the buffer, so at + 1 must be below
  // size().
  void Put16(size_t at, uint16_t v) {
    b_[at] = static_cast<uint8_t>(v);
    b_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at, static_cast<uint16_t>(v));
    Put16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  size_t size() const { return b_.size(); }
  std::vector<uint8_t> &data() { return b_; }

 private:
  std::vector<uint8_t> b_;
};

// One node of a version block: header, key, value, then children; the length
// field covers the node without padding after its last child.
size_t BeginNode(Buffer &b, const std::u16string &key, uint16_t valueLength, uint16_t type) {
  b.Align(4);
  size_t start = b.size();
  // Placeholder for the length, which EndNode fills in once the children are written.
  b.U16(0);
  b.U16(valueLength);
  b.U16(type);
  b.Text(key);
  // Values start on a 4-byte boundary: for VS_VERSION_INFO the header takes 6 bytes and the key
  // 32, so 38 is padded to 40.
  b.Align(4);
  return start;
}
// Must run before the next sibling begins, since BeginNode pads first and that padding would be
// counted in this node.
void EndNode(Buffer &b, size_t start) { b.Put16(start, static_cast<uint16_t>(b.size() - start)); }

// Works for any non-zero a: 456 with 0x200 gives 512, and 0 stays 0.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

}  // namespace

std::vector<uint8_t> BuildVersionBlock(const VersionInfo &info) {
  Buffer b;
  // 52 is the size in bytes of the thirteen 32-bit fields that follow.
  size_t root = BeginNode(b, u"VS_VERSION_INFO", 52, 0);
  b.U32(0xFEEF04BD);  // signature
  b.U32(0x00010000);  // structure version
  // Two parts share a field, the first in the high half: 5.2 becomes 0x00050002.
  b.U32((uint32_t(info.fileVersion[0]) << 16) | info.fileVersion[1]);
  b.U32((uint32_t(info.fileVersion[2]) << 16) | info.fileVersion[3]);
  b.U32((uint32_t(info.productVersion[0]) << 16) | info.productVersion[1]);
  b.U32((uint32_t(info.productVersion[2]) << 16) | info.productVersion[3]);
  b.U32(0x3F);        // flags mask
  b.U32(0);           // flags
  b.U32(0x00000004);  // VOS__WINDOWS32
  b.U32(info.fileType);
  b.U32(0);           // subtype
  b.U32(0);           // date
  b.U32(0);

  size_t sfi = BeginNode(b, u"StringFileInfo", 0, 1);
  // Eight hex digits and a terminator; the defaults give "040904B0".
  char lang[9];
  std::snprintf(lang, sizeof(lang), "%04X%04X", info.language, info.codePage);
  std::u16string langKey(lang, lang + 8);
  size_t table = BeginNode(b, langKey, 0, 1);
  for (const auto &kv : info.strings) {
    // A text node gives its value length in UTF-16 units with the terminator, while the binary
    // nodes give theirs in bytes.
    size_t s = BeginNode(b, kv.first, static_cast<uint16_t>(kv.second.size() + 1), 1);
    b.Text(kv.second);
    EndNode(b, s);
  }
  EndNode(b, table);
  EndNode(b, sfi);

  size_t vfi = BeginNode(b, u"VarFileInfo", 0, 1);
  size_t var = BeginNode(b, u"Translation", 4, 0);
  b.U16(info.language);
  b.U16(info.codePage);
  EndNode(b, var);
  EndNode(b, vfi);
  EndNode(b, root);
  return std::move(b.data());
}

std::vector<uint8_t> BuildImage(const ImageOptions &o) {
  const uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000, kImageBase = 0x10000;
  const bool withRsrc = o.version.has_value();
  const uint16_t nsec = withRsrc ? 2 : 1;

  // .text: return 0 from the entry point.
  Buffer text;
  if (o.machine == kMachineThumb) {
    text.U16(0x2000);  // movs r0, #0
    text.U16(0x4770);  // bx lr
  } else {
    text.U32(0xE3A00000);  // mov r0, #0
    text.U32(0xE1A0F00E);  // mov pc, lr
  }

  // .rsrc: type 16 -> id 1 -> language -> data entry -> VS_VERSIONINFO.
  const uint32_t textRva = kSectionAlign, rsrcRva = 2 * kSectionAlign;
  Buffer rsrc;
  std::vector<uint8_t> block;
  if (withRsrc) {
    block = BuildVersionBlock(*o.version);
    auto dir = [&](uint32_t id, uint32_t target) {
      rsrc.U32(0);  // characteristics
      rsrc.U32(0);  // time stamp
      rsrc.U16(0);  // version
      rsrc.U16(0);
      rsrc.U16(0);  // named entries
      rsrc.U16(1);  // id entries
      rsrc.U32(id);
      rsrc.U32(target);
    };
    // Each directory is a 16-byte header plus one 8-byte entry, so they lie at 0, 24 and 48, and
    // the data entry at 72. The high bit marks a target that is another directory; the last
    // target, without it, is the data entry.
    dir(16, 0x80000000u | 24);
    dir(1, 0x80000000u | 48);
    dir(o.version->language, 72);
    // Directory targets are offsets within the section, but this address is relative to the image
    // base. The block follows the 16-byte data entry: 72 + 16 = 88.
    rsrc.U32(rsrcRva + 88);  // data entry: address, size, code page, reserved
    rsrc.U32(static_cast<uint32_t>(block.size()));
    rsrc.U32(0);
    rsrc.U32(0);
    rsrc.PadTo(88);
    rsrc.Bytes(block);
  }

  // With two sections the headers take 128 + 4 + 20 + 224 + 80 = 456 bytes, rounded up to 512.
  const uint32_t headersSize = AlignUp(0x80 + 4 + 20 + 224 + 40u * nsec, kFileAlign);
  const uint32_t textRaw = AlignUp(static_cast<uint32_t>(text.size()), kFileAlign);
  const uint32_t rsrcRaw = AlignUp(static_cast<uint32_t>(rsrc.size()), kFileAlign);
  const uint32_t imageSize = withRsrc ? rsrcRva + AlignUp(static_cast<uint32_t>(rsrc.size()), kSectionAlign)
                                      : textRva + kSectionAlign;

  Buffer f;
  // DOS header: "MZ" and the offset of the PE header; no real-mode stub.
  f.U16(0x5A4D);
  // Fills up to 0x3C, where a loader looks for the PE header's offset.
  f.Zeros(0x3A);
  f.U32(0x80);
  f.PadTo(0x80);
  f.U32(0x00004550);  // "PE\0\0"
  // COFF header
  f.U16(o.machine);
  f.U16(nsec);
  f.U32(0);  // time stamp: 0 keeps the output reproducible
  f.U32(0);
  f.U32(0);
  // Size of the optional header: 96 bytes of fields and 16 directories of 8 bytes. It must change
  // if either does.
  f.U16(224);
  f.U16(static_cast<uint16_t>(0x010F | (o.dll ? 0x2000 : 0)));
  // Optional header (PE32)
  f.U16(0x10B);
  f.U8(8);
  f.U8(0);
  f.U32(textRaw);  // size of code
  f.U32(rsrcRaw);  // size of initialised data
  f.U32(0);
  f.U32(textRva);  // entry point
  f.U32(textRva);  // base of code
  f.U32(rsrcRva);  // base of data
  f.U32(kImageBase);
  f.U32(kSectionAlign);
  f.U32(kFileAlign);
  f.U16(5);  // operating system 5.0
  f.U16(0);
  f.U16(0);  // image version
  f.U16(0);
  f.U16(5);  // subsystem 5.0
  f.U16(0);
  f.U32(0);
  f.U32(imageSize);
  f.U32(headersSize);
  f.U32(0);  // checksum
  f.U16(9);  // IMAGE_SUBSYSTEM_WINDOWS_CE_GUI
  f.U16(0);
  f.U32(0x10000);  // stack reserve, commit
  f.U32(0x1000);
  f.U32(0x100000);  // heap reserve, commit
  f.U32(0x1000);
  f.U32(0);
  f.U32(16);  // data directories
  for (int i = 0; i < 16; ++i) {
    if (i == 2 && withRsrc) {
      f.U32(rsrcRva);
      f.U32(static_cast<uint32_t>(rsrc.size()));
    } else {
      f.U32(0);
      f.U32(0);
    }
  }
  auto section = [&](const char *name, uint32_t vsize, uint32_t rva, uint32_t raw, uint32_t ptr, uint32_t flags) {
    char n[8] = {0};
    // A name of eight characters would fill the field without a terminator, which the format
    // allows; shorter ones are padded with zeros.
    std::strncpy(n, name, 8);
    for (char c : n) f.U8(static_cast<uint8_t>(c));
    f.U32(vsize);
    f.U32(rva);
    f.U32(raw);
    f.U32(ptr);
    f.U32(0);
    f.U32(0);
    f.U16(0);
    f.U16(0);
    f.U32(flags);
  };
  // The file offsets given here must agree with the padding below, which places the code at
  // headersSize and the resources at headersSize + textRaw.
  section(".text", static_cast<uint32_t>(text.size()), textRva, textRaw, headersSize, 0x60000020);
  if (withRsrc)
    section(".rsrc", static_cast<uint32_t>(rsrc.size()), rsrcRva, rsrcRaw, headersSize + textRaw, 0x40000040);
  f.PadTo(headersSize);
  f.Bytes(text.data());
  f.PadTo(headersSize + textRaw);
  if (withRsrc) {
    f.Bytes(rsrc.data());
    f.PadTo(headersSize + textRaw + rsrcRaw);
  }
  return std::move(f.data());
}

// Clears out first, so "5.2" yields 5, 2, 0, 0. On failure the parts read so far stay in out.
bool ParseVersion(const std::string &text, uint16_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // An empty part fails, which also rejects "1." and "1..2". Five digits at most keep strtoul
    // far from overflow.
    if (end == pos || end - pos > 5) return false;
    unsigned long v = std::strtoul(text.substr(pos, end - pos).c_str(), nullptr, 10);
    if (v > 65535) return false;
    out[part] = static_cast<uint16_t>(v);
    if (end == text.size()) return true;
    if (text[end] != '.') return false;
    pos = end + 1;
  }
  return false;  // more than four parts
}

}  // namespace cesim::pe
