// Builds GIF byte streams block by block for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mediatest {

class GifBuilder {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit GifBuilder(const std::string &signature = "GIF89a") { Raw(signature); }

  // Logical screen descriptor; a global colour table of 2^(sizeBits+1)
  // entries follows when `table` is set, filled with `fill`.
  GifBuilder &Screen(bool table = true, int sizeBits = 1, uint8_t fill = 0) {
    Word(16);
    Word(16);
    bytes_.push_back(uint8_t((table ? 0x80 : 0) | 0x70 | (sizeBits & 7)));
    bytes_.push_back(0);  // background
    bytes_.push_back(0);  // aspect ratio
    if (table) bytes_.insert(bytes_.end(), size_t(3) << (sizeBits + 1), fill);
    return *this;
  }
  GifBuilder &GraphicControl(uint16_t delay = 10) {
    Raw({0x21, 0xF9, 0x04, 0x04});
    Word(delay);
    Raw({0x00, 0x00});
    return *this;
  }
  GifBuilder &Looping() {
    Raw({0x21, 0xFF, 0x0B});
    Raw("NETSCAPE2.0");
    Raw({0x03, 0x01, 0x00, 0x00, 0x00});
    return *this;
  }
  GifBuilder &Comment(const std::string &text) {
    Raw({0x21, 0xFE});
    SubBlocks(Bytes(text.begin(), text.end()));
    return *this;
  }
  // An image descriptor, an optional local colour table, the LZW code size and
  // `dataSize` bytes of (opaque) image data in sub-blocks of at most `maxBlock`.
  GifBuilder &Image(size_t dataSize = 20, bool localTable = false, int sizeBits = 0, uint8_t fill = 0x2C,
                    size_t maxBlock = 255) {
    Raw({0x2C});
    Word(0);
    Word(0);
    Word(16);
    Word(16);
    bytes_.push_back(uint8_t((localTable ? 0x80 : 0) | (sizeBits & 7)));
    if (localTable) bytes_.insert(bytes_.end(), size_t(3) << (sizeBits + 1), fill);
    bytes_.push_back(0x02);
    Bytes data(dataSize);
    for (size_t i = 0; i < dataSize; ++i) data[i] = uint8_t(0x21 + i * 7);  // introducer-like bytes
    SubBlocks(data, maxBlock);
    return *this;
  }
  GifBuilder &Trailer() { return Raw({0x3B}); }
  GifBuilder &Raw(std::initializer_list<uint8_t> b) {
    bytes_.insert(bytes_.end(), b);
    return *this;
  }
  GifBuilder &Raw(const std::string &s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  GifBuilder &Cut(size_t size) {
    bytes_.resize(size);
    return *this;
  }
  GifBuilder &CutBy(size_t n) {
    bytes_.resize(bytes_.size() - n);
    return *this;
  }
  size_t size() const { return bytes_.size(); }
  const Bytes &bytes() const { return bytes_; }

 private:
  void Word(uint16_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
  }
  void SubBlocks(const Bytes &data, size_t maxBlock = 255) {
    for (size_t i = 0; i < data.size(); i += maxBlock) {
      size_t n = data.size() - i < maxBlock ? data.size() - i : maxBlock;
      bytes_.push_back(uint8_t(n));
      bytes_.insert(bytes_.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    bytes_.push_back(0);
  }
  Bytes bytes_;
};

}  // namespace mediatest
