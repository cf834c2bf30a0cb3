#pragma once
// GIF files made in code, block by block: a logical screen with an optional
// global table, comment blocks, and frames with their control blocks, local
// tables, interlace and LZW data (coded here from index bytes, or given as
// the bytes themselves for data that is cut short or empty). The codec tests
// and the GIF bench build ordinary and hostile files with it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/gif_lzw.h"
#include "platform/streams.h"

namespace gifs {

struct RGB {
  uint8_t r = 0, g = 0, b = 0;
};

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<RGB> local;
  bool control = false;
  int disposal = 0;
  bool transparent = false;
  int delay = 0;
  int transparentIndex = 0;
  std::vector<uint8_t> indices;
  int bits = 0;               // 0: from the table in use
  std::vector<uint8_t> data;  // when set: the LZW data as written (code size, sub-blocks, 0)
};

struct Spec {
  int screenWidth = 0, screenHeight = 0;
  std::vector<RGB> global;
  int background = 0;
  std::vector<std::string> comments;  // one block each, before the frames
  std::vector<Frame> frames;
  std::vector<std::string> commentsAfter{};  // one block each, after the frames
};

inline void Put16(std::vector<uint8_t>& v, int x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }

inline int TableBits(size_t entries) {
  int bits = 1;
  while ((size_t(1) << bits) < entries) ++bits;
  return bits;
}

inline void PutTable(std::vector<uint8_t>& v, const std::vector<RGB>& table) {
  const size_t n = size_t(1) << TableBits(table.size());
  for (size_t i = 0; i < n; ++i) {
    const RGB c = i < table.size() ? table[i] : RGB{};
    v.insert(v.end(), {c.r, c.g, c.b});
  }
}

// A comment block; text longer than a sub-block goes on in the next.
inline void PutComment(std::vector<uint8_t>& v, const std::string& text) {
  v.insert(v.end(), {0x21, 0xFE});
  for (size_t at = 0; at < text.size(); at += 255) {
    const size_t n = std::min<size_t>(255, text.size() - at);
    v.push_back(uint8_t(n));
    v.insert(v.end(), text.begin() + long(at), text.begin() + long(at + n));
  }
  v.push_back(0);
}

inline std::vector<uint8_t> Build(const Spec& spec) {
  std::vector<uint8_t> v = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(v, spec.screenWidth);
  Put16(v, spec.screenHeight);
  const int gbits = spec.global.empty() ? 0 : TableBits(spec.global.size());
  v.push_back(uint8_t(spec.global.empty() ? 0 : (0x80 | (gbits - 1))));
  v.push_back(uint8_t(spec.background));
  v.push_back(0);
  if (!spec.global.empty()) PutTable(v, spec.global);
  for (const std::string& c : spec.comments) PutComment(v, c);
  for (const Frame& f : spec.frames) {
    if (f.control) {
      v.insert(v.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent ? 1 : 0))});
      Put16(v, f.delay);
      v.insert(v.end(), {uint8_t(f.transparentIndex), 0});
    }
    v.push_back(0x2C);
    Put16(v, f.left);
    Put16(v, f.top);
    Put16(v, f.width);
    Put16(v, f.height);
    const int lbits = f.local.empty() ? 0 : TableBits(f.local.size());
    v.push_back(uint8_t((f.local.empty() ? 0 : (0x80 | (lbits - 1))) | (f.interlaced ? 0x40 : 0)));
    if (!f.local.empty()) PutTable(v, f.local);
    if (!f.data.empty()) {
      v.insert(v.end(), f.data.begin(), f.data.end());
      continue;
    }
    TMemoryStream data;
    const int bits = f.bits ? f.bits : (lbits ? lbits : std::max(gbits, 2));
    GIFLZWCompress(data, f.height, f.width, bits, f.indices.data(), f.interlaced);
    v.insert(v.end(), data.Memory(), data.Memory() + data.Size());
  }
  for (const std::string& c : spec.commentsAfter) PutComment(v, c);
  v.push_back(0x3B);
  return v;
}

inline Frame Solid(int left, int top, int w, int h, uint8_t index) {
  Frame f;
  f.left = left, f.top = top, f.width = w, f.height = h;
  f.indices.assign(size_t(w) * size_t(h), index);
  return f;
}

// Packs codes the way a GIF encoder does, following the decoder's code
// width: after a clear the width is m + 1; every code after the first one of
// a clear adds a table entry, and the width grows when the next free code
// reaches 2^width (up to 12 bits).
class CodePacker {
 public:
  explicit CodePacker(int m) : m_(m) { Reset(); }
  void Clear() {
    Put(1 << m_);
    Reset();
  }
  void End() { Put((1 << m_) + 1); }
  // A code that stands for a string (adds an entry unless it follows a clear).
  void Code(int code) {
    Put(code);
    if (first_) {
      first_ = false;
      return;
    }
    if (next_ < 4096) {
      ++next_;
      if (next_ == (1 << width_) && width_ < 12) ++width_;
    }
  }
  // The data: code size byte, sub-blocks of 255 bytes, terminator.
  std::vector<uint8_t> Data() const {
    std::vector<uint8_t> bytes = bytes_;
    if (bits_ > 0) bytes.push_back(uint8_t(acc_));
    std::vector<uint8_t> out = {uint8_t(m_)};
    for (size_t at = 0; at < bytes.size(); at += 255) {
      const size_t n = std::min<size_t>(255, bytes.size() - at);
      out.push_back(uint8_t(n));
      out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
  }
  int Next() const { return next_; }

 private:
  void Reset() {
    width_ = m_ + 1;
    next_ = (1 << m_) + 2;
    first_ = true;
  }
  void Put(int code) {
    acc_ |= uint32_t(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      bytes_.push_back(uint8_t(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  int m_;
  int width_ = 0, next_ = 0;
  bool first_ = true;
  uint32_t acc_ = 0;
  int bits_ = 0;
  std::vector<uint8_t> bytes_;
};

// LZW data of the given codes for a minimum code size (the clear and end
// codes among them).
inline std::vector<uint8_t> Codes(int codeSize, const std::vector<int>& codes) {
  CodePacker p(codeSize);
  for (int code : codes) {
    if (code == 1 << codeSize)
      p.Clear();
    else if (code == (1 << codeSize) + 1)
      p.End();
    else
      p.Code(code);
  }
  return p.Data();
}

// LZW data without a single code: the code size and the 0 length.
inline std::vector<uint8_t> NoData(int codeSize = 2) { return {uint8_t(codeSize), 0}; }

// LZW data of one pixel of index 0 (clear, pixel, end), for a frame of any size.
inline std::vector<uint8_t> OnePixel(int codeSize = 2) {
  const int clear = 1 << codeSize;
  return Codes(codeSize, {clear, 0, clear + 1});
}

const std::vector<RGB> kTwoColours = {{0, 0, 0}, {255, 255, 255}};

// ---- hostile files: headers that declare far more than their data holds ----

// A w x h frame at (left, top) with a control block of that disposal,
// holding `data` as its LZW data.
inline Frame FrameOfData(int left, int top, int w, int h, int disposal, std::vector<uint8_t> data) {
  Frame f;
  f.left = left, f.top = top, f.width = w, f.height = h;
  f.control = true;
  f.disposal = disposal;
  f.data = std::move(data);
  return f;
}

// An 834-byte file: a 13000 x 13000 screen, eleven 1024 x 1024 frame
// descriptors each with an LZW stream holding no code, and a 560-byte
// comment after them (so that the file goes on after the frames).
inline std::vector<uint8_t> EmptyFramesOnAHugeScreen() {
  Spec s{13000, 13000, kTwoColours, 0, {}, {}, {std::string(560, 'c')}};
  for (int i = 0; i < 11; ++i) s.frames.push_back(FrameOfData((i % 4) * 3000, (i / 4) * 4000, 1024, 1024, 1, NoData()));
  return Build(s);
}

// About 2.9 KB: sixteen 4096 x 4096 frames of one pixel each, in turn in the
// four corners of a 13300 x 13300 screen, and a comment after them.
inline std::vector<uint8_t> EmptyFramesInTheCorners() {
  Spec s{13300, 13300, kTwoColours, 0, {}, {}, {std::string(2500, 'k')}};
  for (int i = 0; i < 16; ++i)
    s.frames.push_back(FrameOfData((i % 2) * (13300 - 4096), ((i / 2) % 2) * (13300 - 4096), 4096, 4096, 1, OnePixel()));
  return Build(s);
}

// About 5.8 KB: `count` frames of 2000 x 2000 with "restore to previous" and
// one pixel of data each, and a comment after them.
inline std::vector<uint8_t> RestoringFramesOfNoData(int count = 200) {
  Spec s{2000, 2000, kTwoColours, 0, {}, {}, {std::string(1200, 'r')}};
  for (int i = 0; i < count; ++i) s.frames.push_back(FrameOfData(0, 0, 2000, 2000, 3, OnePixel()));
  return Build(s);
}

// `count` frames of 1 x 1 on a 1 x 1 screen, each no more than its
// descriptor and one pixel of data (15 bytes a frame), then a comment of
// `tail` bytes: a file whose every frame is followed by much more file.
inline std::vector<uint8_t> OnePixelFrames(int count, size_t tail = 0) {
  Spec s{1, 1, kTwoColours, 0, {}, {}, {}};
  if (tail > 0) s.commentsAfter.push_back(std::string(tail, 't'));
  for (int i = 0; i < count; ++i) {
    Frame f;
    f.width = f.height = 1;
    f.data = OnePixel();
    s.frames.push_back(std::move(f));
  }
  return Build(s);
}

}  // namespace gifs
