#pragma once
// Small helpers shared by the TIFF codec tests.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/exif_tags.h"
#include "platform/streams.h"

namespace tifftest {

// A small TIFF: directories of (tag, type, count, value bytes) in either byte order.
struct E {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint32_t> values;  // one per item (rationals: numerator, denominator pairs)
};

class TiffBuilder {
 public:
  explicit TiffBuilder(bool intel) : intel_(intel) {
    b_ = {uint8_t(intel ? 'I' : 'M'), uint8_t(intel ? 'I' : 'M')};
    Put16(42);
    Put32(0);
  }
  // Appends a directory; returns its offset. The previous directory links to it.
  uint32_t Dir(const std::vector<E>& entries) {
    while (b_.size() % 2) b_.push_back(0);
    const uint32_t at = uint32_t(b_.size());
    Patch32(link_, at);
    Put16(uint16_t(entries.size()));
    std::vector<size_t> valueFields;
    for (const E& e : entries) {
      Put16(e.tag);
      Put16(e.type);
      Put32(e.count);
      valueFields.push_back(b_.size());
      Put32(0);
    }
    link_ = b_.size();
    Put32(0);
    for (size_t i = 0; i < entries.size(); ++i) {
      const E& e = entries[i];
      const int size = TIFFTypeSize(e.type);
      std::vector<uint8_t> bytes;
      for (uint32_t v : e.values) {
        if (size == 1) bytes.push_back(uint8_t(v));
        else if (size == 2) Append16(bytes, uint16_t(v));
        else Append32(bytes, v);
      }
      if (bytes.size() <= 4) {
        bytes.resize(4, 0);
        std::copy(bytes.begin(), bytes.end(), b_.begin() + long(valueFields[i]));
      } else {
        Patch32(valueFields[i], uint32_t(b_.size()));
        b_.insert(b_.end(), bytes.begin(), bytes.end());
      }
    }
    return at;
  }
  void LinkLastTo(uint32_t offset) { Patch32(link_, offset); }
  // Appends raw bytes (strip or tile data) at an even offset; returns the offset.
  uint32_t Data(const std::vector<uint8_t>& bytes) {
    while (b_.size() % 2) b_.push_back(0);
    const uint32_t at = uint32_t(b_.size());
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return at;
  }
  const std::vector<uint8_t>& Bytes() const { return b_; }
  TMemoryStream& Stream() {
    s_.Clear();
    s_.WriteBuffer(b_.data(), int64_t(b_.size()));
    s_.SetPosition(0);
    return s_;
  }

 private:
  void Append16(std::vector<uint8_t>& v, uint16_t x) {
    if (intel_) v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
    else v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
  }
  void Append32(std::vector<uint8_t>& v, uint32_t x) {
    if (intel_) v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    else v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
  }
  void Put16(uint16_t x) { Append16(b_, x); }
  void Put32(uint32_t x) { Append32(b_, x); }
  void Patch32(size_t at, uint32_t x) {
    std::vector<uint8_t> v;
    Append32(v, x);
    std::copy(v.begin(), v.end(), b_.begin() + long(at));
  }
  bool intel_;
  std::vector<uint8_t> b_;
  size_t link_ = 4;
  TMemoryStream s_;
};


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
