#pragma once
// Small helpers shared by the TIFF codec tests.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace tifftest {

// A stream that takes only so many bytes.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, limit_ - Position()));
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }

 private:
  int64_t limit_;
};

// Packs codes most significant bit first, each with its own width.
class BitWriter {
 public:
  void Put(uint32_t code, int width) {
    for (int i = width - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((code >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  // A code given as text of 0 and 1, e.g. "0001".
  void Put(const std::string& pattern) {
    for (char c : pattern) Put(c == '1' ? 1 : 0, 1);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  int64_t BitCount() const { return bits_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t bits_ = 0;
};

// Reads codes most significant bit first.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // -1 past the end.
  int Get(int width) {
    int v = 0;
    for (int i = 0; i < width; ++i) {
      if (pos_ >= int64_t(bytes_.size()) * 8) return -1;
      v = (v << 1) | ((bytes_[size_t(pos_ / 8)] >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  // The next n bits as text of 0 and 1.
  std::string Text(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const int b = Get(1);
      if (b < 0) break;
      s.push_back(b ? '1' : '0');
    }
    return s;
  }
  int64_t Position() const { return pos_; }

 private:
  const std::vector<uint8_t>& bytes_;
  int64_t pos_ = 0;
};

// Deterministic test bytes: a small linear congruential sequence.
inline std::vector<uint8_t> Noise(size_t n, uint32_t seed, int levels = 256) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = uint8_t((x >> 24) % uint32_t(levels));
  }
  return v;
}

inline std::vector<uint8_t> StreamBytes(const TMemoryStream& s) {
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

}  // namespace tifftest
