// The LZW coder of GIF image data.
#include "imageio/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "imageio/format_registry.h"
#include "imageio/io_params.h"
#include "platform/streams.h"

namespace {

constexpr int kMaxCodes = 4096;  // 12-bit codes
constexpr int kMaxCodeWidth = 12;

// ---------------------------------------------------------------- decoding

// Where decoded pixels go: row by row (or in interlace order), dropping what
// lies past the last row.
class TPixelSink {
 public:
  TPixelSink(uint8_t* output, int width, int height, bool interlaced)
      : out_(output), width_(width), height_(height), interlaced_(interlaced) {}
  bool Done() const { return row_ >= height_ || width_ <= 0; }
  // Stores pixels in the order given; false once the picture is complete.
  bool Put(const uint8_t* pixels, int count) {
    while (count > 0 && !Done()) {
      const int n = std::min(count, width_ - col_);
      std::memcpy(out_ + size_t(row_) * size_t(width_) + size_t(col_), pixels, size_t(n));
      stored_ += n;
      pixels += n;
      count -= n;
      col_ += n;
      if (col_ == width_) {
        col_ = 0;
        row_ = interlaced_ ? GIFNextInterlacedRow(row_, pass_, height_) : row_ + 1;
      }
    }
    return !Done();
  }
  int64_t Stored() const { return stored_; }

 private:
  uint8_t* out_;
  int width_, height_;
  bool interlaced_;
  int row_ = 0, col_ = 0, pass_ = 0;
  int64_t stored_ = 0;
};

// Counts the pixels of the data without storing them, up to a limit.
class TPixelCounter {
 public:
  explicit TPixelCounter(int64_t limit) : limit_(limit) {}
  // Counts a string of `count` pixels; false once the limit is reached.
  bool Skip(int64_t count) {
    pixels_ = std::min(limit_, pixels_ + count);
    return pixels_ < limit_;
  }
  int64_t Pixels() const { return pixels_; }

 private:
  int64_t limit_;
  int64_t pixels_ = 0;
};

// Decodes the joined data into the sink; false on a code the table cannot
// hold yet. A TPixelSink gets every pixel; a TPixelCounter only the length
// of each string, which the table keeps beside its entries, so that counting
// costs a step per code rather than per pixel.
template <class Sink>
bool DecodeCodes(std::span<const uint8_t> data, int minCodeSize, Sink& sink) {
  constexpr bool kPixels = std::is_same_v<Sink, TPixelSink>;
  const int clear = 1 << minCodeSize;
  const int endCode = clear + 1;
  std::array<uint16_t, kMaxCodes> prefix{};
  std::array<uint8_t, kMaxCodes> suffix{};
  std::array<uint16_t, kMaxCodes> length{};  // pixels of each entry's string
  std::array<uint8_t, kMaxCodes> head{};     // its first pixel
  std::array<uint8_t, kMaxCodes + 1> stack{};
  for (int i = 0; i < clear; ++i) {
    suffix[size_t(i)] = head[size_t(i)] = uint8_t(i);
    length[size_t(i)] = 1;
  }

  int width = minCodeSize + 1;
  uint32_t mask = (1u << width) - 1;
  int next = clear + 2;
  int previous = -1;
  bool afterClear = false;
  uint8_t first = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  size_t pos = 0;
  const size_t size = data.size();

  for (;;) {
    while (bitCount < width) {
      if (pos >= size) return true;  // the data is used up
      bits |= uint32_t(data[pos++]) << bitCount;
      bitCount += 8;
    }
    int code = int(bits & mask);
    bits >>= width;
    bitCount -= width;

    if (code == clear) {
      width = minCodeSize + 1;
      mask = (1u << width) - 1;
      next = clear + 2;
      previous = -1;
      afterClear = true;
      continue;
    }
    // An end right after a clear is the end of the data, or damage.
    if (code == endCode) return !(afterClear && pos < size);
    afterClear = false;

    if (previous < 0) {
      // The first code after a clear stands for one pixel.
      if (code >= next) code = 0;
      first = uint8_t(code);
      previous = code;
      if constexpr (kPixels)
        sink.Put(&first, 1);
      else
        sink.Skip(1);
      continue;
    }

    const int incoming = code;
    if (code > next) return false;
    if (code == next && next >= kMaxCodes) return false;
    int sp = 0;  // pixels of this string (on the stack when they are stored)
    if constexpr (kPixels) {
      if (sink.Done()) {
        // Once the picture is complete only each string's first pixel is
        // needed, for the entry it adds: a step per code, whatever the
        // strings' lengths.
        first = head[size_t(code == next ? previous : code)];
      } else {
        if (code == next) {
          stack[size_t(sp++)] = first;
          code = previous;
        }
        while (code >= clear) {
          stack[size_t(sp++)] = suffix[size_t(code)];
          code = prefix[size_t(code)];
        }
        first = uint8_t(code);
        stack[size_t(sp++)] = first;
      }
    } else {
      // The first pixel of the string is all a new entry needs of it.
      sp = code == next ? length[size_t(previous)] + 1 : length[size_t(code)];
      first = head[size_t(code == next ? previous : code)];
    }

    if (next < kMaxCodes) {
      prefix[size_t(next)] = uint16_t(previous);
      suffix[size_t(next)] = first;
      head[size_t(next)] = head[size_t(previous)];
      if constexpr (!kPixels) length[size_t(next)] = uint16_t(length[size_t(previous)] + 1);
      ++next;
      if (next == (1 << width) && width < kMaxCodeWidth) {
        ++width;
        mask = (1u << width) - 1;
      }
    }
    previous = incoming;

    // Past the picture's last pixel the codes are still read and checked:
    // their pixels are dropped.
    if constexpr (kPixels) {
      if (sp > 0) {
        // The string was gathered last pixel first.
        std::reverse(stack.begin(), stack.begin() + sp);
        sink.Put(stack.data(), sp);
      }
    } else {
      sink.Skip(sp);
    }
  }
}

// ---------------------------------------------------------------- encoding

constexpr int kHashSize = 5003;  // prime, about 80 % occupancy at 4096 codes
constexpr int kHashShift = 4;
constexpr int kSubBlockSize = 254;

class TCodeWriter {
 public:
  TCodeWriter(TStream& stream, int bits)
      : stream_(stream), initWidth_(bits + 1), clear_(1 << bits), end_(clear_ + 1) {
    width_ = initWidth_;
    maxCode_ = (1 << width_) - 1;
    next_ = clear_ + 2;
  }

  int Clear() const { return clear_; }
  int End() const { return end_; }
  int Next() const { return next_; }
  void TakeNext() { ++next_; }
  void Restart() {
    next_ = clear_ + 2;
    clearFlag_ = true;
  }

  void Output(int code) {
    acc_ |= uint32_t(code) << accBits_;
    accBits_ += width_;
    while (accBits_ >= 8) {
      PutByte(uint8_t(acc_ & 0xFF));
      acc_ >>= 8;
      accBits_ -= 8;
    }
    if (next_ > maxCode_ || clearFlag_) {
      if (clearFlag_) {
        width_ = initWidth_;
        maxCode_ = (1 << width_) - 1;
        clearFlag_ = false;
      } else {
        ++width_;
        maxCode_ = width_ == kMaxCodeWidth ? kMaxCodes : (1 << width_) - 1;
      }
    }
    if (code == end_) {
      while (accBits_ > 0) {
        PutByte(uint8_t(acc_ & 0xFF));
        acc_ >>= 8;
        accBits_ = std::max(0, accBits_ - 8);
      }
      FlushBlock();
    }
  }

  void Terminate() {
    FlushBlock();
    const uint8_t zero = 0;
    stream_.Write(&zero, 1);
  }

 private:
  void PutByte(uint8_t b) {
    block_[size_t(blockLen_++)] = b;
    if (blockLen_ == kSubBlockSize) FlushBlock();
  }
  void FlushBlock() {
    if (blockLen_ == 0) return;
    uint8_t out[kSubBlockSize + 1];
    out[0] = uint8_t(blockLen_);
    std::memcpy(out + 1, block_.data(), size_t(blockLen_));
    stream_.Write(out, blockLen_ + 1);
    blockLen_ = 0;
  }

  TStream& stream_;
  const int initWidth_;
  const int clear_, end_;
  int width_ = 0, maxCode_ = 0, next_ = 0;
  bool clearFlag_ = false;
  uint32_t acc_ = 0;
  int accBits_ = 0;
  std::array<uint8_t, kSubBlockSize> block_{};
  int blockLen_ = 0;
};

// The pixels in coding order: rows top to bottom, or the interlace passes.
class TPixelSource {
 public:
  TPixelSource(const uint8_t* input, int width, int height, bool interlaced)
      : in_(input), width_(width), height_(height), interlaced_(interlaced) {}
  bool Empty() const { return width_ <= 0 || height_ <= 0; }
  // The row at coding position; nullptr after the last.
  const uint8_t* NextRow() {
    if (Empty() || row_ >= height_) return nullptr;
    const uint8_t* r = in_ + size_t(row_) * size_t(width_);
    row_ = interlaced_ ? GIFNextInterlacedRow(row_, pass_, height_) : row_ + 1;
    return r;
  }
  int Width() const { return width_; }

 private:
  const uint8_t* in_;
  int width_, height_;
  bool interlaced_;
  int row_ = 0, pass_ = 0;
};

}  // namespace

int GIFNextInterlacedRow(int row, int& pass, int height) {
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  if (pass < 0 || pass > 3) return height;
  row += kStep[pass];
  while (row >= height && pass < 3) {
    ++pass;
    row = kStart[pass];
  }
  return row;
}

void TGIFLZWBuffer::ReadSubBlocks(TStream& stream) {
  size_ = 0;
  for (;;) {
    uint8_t length = 0;
    if (stream.Read(&length, 1) != 1 || length == 0) break;
    if (size_ + length > capacity_) {
      // Doubling: a buffer that serves many frames soon stops growing.
      const size_t capacity = std::max<size_t>({size_ + length, 2 * capacity_, 256});
      std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);  // filled as read: no zeroing
      if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
      bytes_ = std::move(grown);
      capacity_ = capacity;
    }
    const int64_t got = std::max<int64_t>(stream.Read(bytes_.get() + size_, length), 0);
    size_ += size_t(got);
    if (got < length) break;
  }
}

void GIFLZWDecompress(TStream& stream, int height, int width, uint8_t* output, bool interlaced) {
  TGIFLZWBuffer buffer;
  GIFLZWDecode(stream, height, width, output, interlaced, buffer);
}

TGIFLZWExtent GIFLZWDecode(TStream& stream, int height, int width, uint8_t* output, bool interlaced,
                           TGIFLZWBuffer& buffer) {
  TGIFLZWExtent extent;
  const int64_t start = stream.Position();
  uint8_t minCodeSize = 0;
  if (stream.Read(&minCodeSize, 1) != 1 || minCodeSize < 2 || minCodeSize > 9) {
    if (stream.Position() != start) extent.codeSize = minCodeSize;
    stream.SetPosition(start);
    extent.decodable = false;
    return extent;
  }
  extent.codeSize = minCodeSize;
  buffer.ReadSubBlocks(stream);
  extent.bytes = int64_t(buffer.Data().size());
  if (width <= 0 || height <= 0 || output == nullptr || buffer.Data().empty()) return extent;
  std::memset(output, 0, size_t(width) * size_t(height));
  TPixelSink sink(output, width, height, interlaced);
  extent.decodable = DecodeCodes(buffer.Data(), minCodeSize, sink);
  extent.pixels = sink.Stored();
  if (!extent.decodable) stream.SetPosition(start);
  return extent;
}

bool GIFLZWDecodeKept(int minCodeSize, const TGIFLZWBuffer& buffer, int height, int width, uint8_t* output,
                      bool interlaced) {
  if (minCodeSize < 2 || minCodeSize > 9) return false;
  if (width <= 0 || height <= 0 || output == nullptr || buffer.Data().empty()) return true;
  std::memset(output, 0, size_t(width) * size_t(height));
  TPixelSink sink(output, width, height, interlaced);
  return DecodeCodes(buffer.Data(), minCodeSize, sink);
}

TGIFLZWExtent GIFLZWMeasure(TStream& stream, int64_t limit) {
  TGIFLZWBuffer buffer;
  return GIFLZWMeasure(stream, limit, buffer);
}

TGIFLZWExtent GIFLZWMeasure(TStream& stream, int64_t limit, TGIFLZWBuffer& buffer) {
  TGIFLZWExtent extent;
  uint8_t minCodeSize = 0;
  if (stream.Read(&minCodeSize, 1) != 1) {
    extent.decodable = false;
    return extent;
  }
  extent.codeSize = minCodeSize;
  buffer.ReadSubBlocks(stream);
  extent.bytes = int64_t(buffer.Data().size());
  if (minCodeSize < 2 || minCodeSize > 9) {
    extent.decodable = false;
    return extent;
  }
  if (buffer.Data().empty() || limit <= 0) return extent;
  TPixelCounter counter(limit);
  extent.decodable = DecodeCodes(buffer.Data(), minCodeSize, counter);
  extent.pixels = counter.Pixels();
  return extent;
}

void GIFLZWCompress(TStream& stream, int height, int width, int bits, const uint8_t* input, bool interlaced) {
  // From 12 bits on the clear code itself would need 13-bit codes.
  bits = std::clamp(bits, 2, 11);
  const uint8_t codeSize = uint8_t(bits);
  stream.Write(&codeSize, 1);
  const uint8_t pixelMask = uint8_t((1 << bits) - 1);

  TCodeWriter out(stream, bits);
  std::vector<int32_t> hashKeys(kHashSize, -1);
  std::vector<uint16_t> hashCodes(kHashSize, 0);
  out.Output(out.Clear());

  TPixelSource source(input, width, height, interlaced);
  const uint8_t* row = source.NextRow();
  if (row != nullptr) {
    int prefix = row[0] & pixelMask;
    int x = 1;
    while (row != nullptr) {
      for (; x < source.Width(); ++x) {
        const int c = row[x] & pixelMask;
        const int32_t key = (int32_t(c) << 12) + prefix;
        int slot = (c << kHashShift) ^ prefix;
        if (hashKeys[size_t(slot)] == key) {
          prefix = hashCodes[size_t(slot)];
          continue;
        }
        bool found = false;
        if (hashKeys[size_t(slot)] >= 0) {
          const int displacement = slot == 0 ? 1 : kHashSize - slot;
          do {
            slot -= displacement;
            if (slot < 0) slot += kHashSize;
            if (hashKeys[size_t(slot)] == key) {
              prefix = hashCodes[size_t(slot)];
              found = true;
              break;
            }
          } while (hashKeys[size_t(slot)] > 0);
        }
        if (found) continue;
        out.Output(prefix);
        if (out.Next() < kMaxCodes) {
          hashCodes[size_t(slot)] = uint16_t(out.Next());
          hashKeys[size_t(slot)] = key;
          out.TakeNext();
        } else {
          std::fill(hashKeys.begin(), hashKeys.end(), -1);
          out.Restart();
          out.Output(out.Clear());
        }
        prefix = c;
      }
      row = source.NextRow();
      x = 0;
    }
    out.Output(prefix);
  }
  out.Output(out.End());
  out.Terminate();
}

void IERegisterGIFLZW() {
  GIFLZWDecompressProc = GIFLZWDecompress;
  GIFLZWCompressProc = GIFLZWCompress;
  UpdateGIFFormat();
}
