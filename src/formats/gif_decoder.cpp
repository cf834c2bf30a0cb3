#include "formats/gif_decoder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/gif_types.h"
#include "platform/streams.h"

using namespace gif_messages;

namespace {

constexpr int kTableSize = 4096;

// Bits of the data sub-blocks, least significant first.
class TSubBlockBits {
 public:
  TSubBlockBits(TStream& stream, const std::function<void(const std::string&)>& warn) : stream_(stream), warn_(warn) {}

  // The next `bits` bits; false when the data ended.
  bool Read(int bits, int& code) {
    while (count_ < bits) {
      if (at_ == size_ && !NextBlock()) return false;
      buffer_ |= uint32_t(block_[size_t(at_++)]) << count_;
      count_ += 8;
    }
    code = int(buffer_ & ((1u << bits) - 1));
    buffer_ >>= bits;
    count_ -= bits;
    return true;
  }

  // Skips the sub-blocks left, up to and including the terminator.
  void SkipRest() {
    while (!ended_) NextBlock();
  }

 private:
  bool NextBlock() {
    if (ended_) return false;
    uint8_t n = 0;
    if (stream_.Read(&n, 1) != 1) {
      ended_ = true;
      warn_(kPrematureEnd);
      return false;
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    const int64_t got = stream_.Read(block_.data(), n);
    if (got < n) {
      warn_(kPrematureEnd);
      ended_ = true;  // the stream is used up
    }
    size_ = int(got);
    at_ = 0;
    return size_ > 0;
  }

  TStream& stream_;
  const std::function<void(const std::string&)>& warn_;
  std::array<uint8_t, 255> block_{};
  int size_ = 0, at_ = 0;
  uint32_t buffer_ = 0;
  int count_ = 0;
  bool ended_ = false;
};

// Where the pixels of each row go: the rows in stored order.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(size_t(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  return rows;
}

}  // namespace

int64_t MaxGIFPixelsFromData(int64_t dataBytes) {
  // While the table fills, code k yields at most k strings' worth (about
  // 4096^2 / 2 pixels in all); afterwards every code yields at most 4096.
  const int64_t codes = dataBytes * 8 / 3 + 1;  // codes of at least 3 bits
  return int64_t(kTableSize) * kTableSize / 2 + codes * kTableSize;
}

void DecodeGIFImageData(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced,
                        const std::function<void(const std::string&)>& warn) {
  uint8_t codeSize = 0;
  if (stream.Read(&codeSize, 1) != 1) {
    warn(kPrematureEnd);
    return;
  }
  TSubBlockBits bits(stream, warn);
  if (codeSize > 11) {
    // No table can be built for such a code size: the pixels stay as filled.
    warn(kInvalidData);
    bits.SkipRest();
    return;
  }
  const int clear = 1 << codeSize, end = clear + 1;
  std::vector<uint16_t> prefix(kTableSize, 0);
  std::vector<uint8_t> suffix(kTableSize, 0);
  std::vector<uint8_t> stack(kTableSize + 1);
  for (int i = 0; i < clear; ++i) suffix[size_t(i)] = uint8_t(i);

  const std::vector<int> rows = RowOrder(height, interlaced);
  const int64_t total = int64_t(width) * height;
  int64_t written = 0;
  auto put = [&](uint8_t index) {
    const int64_t row = written / width, x = written % width;
    pixels[int64_t(rows[size_t(row)]) * width + x] = index;
    ++written;
  };

  int codeWidth = codeSize + 1;
  int next = clear + 2;
  int old = -1;
  uint8_t first = 0;
  while (written < total) {
    int code;
    if (!bits.Read(codeWidth, code)) {
      warn(kBitBufferUnderrun);
      break;
    }
    if (code == clear) {
      codeWidth = codeSize + 1;
      next = clear + 2;
      old = -1;
      continue;  // further clear codes are skipped the same way
    }
    if (code == end) {
      break;
    }
    if (old < 0) {
      if (code >= clear) break;  // not in the table yet
      first = uint8_t(code);
      put(first);
      old = code;
      continue;
    }
    int in = code;
    int sp = 0;
    if (code > next || (code == next && next >= kTableSize)) break;  // a missing code ends the picture
    if (code == next) {
      stack[size_t(sp++)] = first;
      code = old;
    }
    int chain = 0;
    while (code >= clear) {
      if (++chain > kTableSize) throw GIFException(kCircularTable);
      stack[size_t(sp++)] = suffix[size_t(code)];
      code = prefix[size_t(code)];
    }
    first = suffix[size_t(code)];
    stack[size_t(sp++)] = first;
    while (sp > 0 && written < total) put(stack[size_t(--sp)]);
    if (next < kTableSize) {
      prefix[size_t(next)] = uint16_t(old);
      suffix[size_t(next)] = first;
      ++next;
      if (next >= (1 << codeWidth) && codeWidth < 12) ++codeWidth;
    }
    old = in;
  }
  bits.SkipRest();
}
