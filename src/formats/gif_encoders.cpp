#include "formats/gif_encoders.h"

#include <algorithm>
#include <cstring>

#include "formats/gif_types.h"

using namespace gif_messages;

// --- Sub-block streams -----------------------------------------------------------

int64_t TGIFStream::Read(void*, int64_t) { throw Exception(kInvalidStreamOperation); }
int64_t TGIFStream::Write(const void*, int64_t) { throw Exception(kInvalidStreamOperation); }
int64_t TGIFStream::Seek(int64_t, TSeekOrigin) { throw Exception(kInvalidStreamOperation); }
void TGIFStream::SetSize(int64_t) { throw Exception(kInvalidStreamOperation); }
int64_t TGIFStream::Size() const { throw Exception(kInvalidStreamOperation); }
int64_t TGIFStream::GetPosition() const { throw Exception(kInvalidStreamOperation); }

TGIFWriter::~TGIFWriter() {
  try {
    Flush();
  } catch (...) {
    // The caller already leaves with an error; the block it was writing is lost.
  }
}

int64_t TGIFWriter::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  for (int64_t i = 0; i < count; ++i) PutByte(p[i]);
  return count;
}

void TGIFWriter::FlushFull() {
  buffer_[0] = 255;
  target_.WriteBuffer(buffer_, 256);
  fill_ = 1;
  dirty_ = false;
}

void TGIFWriter::Flush() {
  if (!dirty_ || fill_ <= 1) return;
  buffer_[0] = uint8_t(fill_ - 1);
  dirty_ = false;
  const int n = fill_;
  fill_ = 1;
  target_.WriteBuffer(buffer_, n);
}

// --- Common encoder ----------------------------------------------------------------

void TGIFEncoder::Encode(TStream& stream, uint8_t bitsPerPixel, int colorCount, const uint8_t* data, bool interlaced,
                         int height, int width) {
  if (bitsPerPixel < 2) bitsPerPixel = 2;
  // From 12 bits on the clear code itself no longer fits the 12-bit codes.
  if (bitsPerPixel > 11) bitsPerPixel = 11;
  bitsPerPixel_ = bitsPerPixel;
  initialBitSize_ = bitsPerPixel_ + 1;
  stream.WriteBuffer(&bitsPerPixel, 1);  // the LZW minimum code size

  bitSize_ = initialBitSize_;
  maxCode_ = (1 << bitSize_) - 1;
  clearCode_ = 1 << bitsPerPixel_;
  eoiCode_ = clearCode_ + 1;
  baseCode_ = clearCode_ + 2;
  bitBucket_ = 0;
  bitCount_ = 0;
  width_ = width;
  height_ = height;
  interlaced_ = interlaced;
  data_ = pixel_ = data;
  pixelsLeft_ = interlaced ? int64_t(width) : int64_t(width) * height;
  row_ = 0;
  pass_ = 0;
  maxColor_ = colorCount;
  clearFlag_ = false;

  TGIFWriter writer(stream);
  writer.OnWarning = OnWarning;
  writer_ = &writer;
  try {
    if (data && height > 0 && width > 0) EncodePixels();
    EmitCode(eoiCode_);
    FlushBits();
    writer.Flush();
  } catch (...) {
    writer_ = nullptr;
    throw;
  }
  writer_ = nullptr;
  const uint8_t terminator = 0;
  stream.WriteBuffer(&terminator, 1);
}

void TGIFEncoder::EmitCode(int code) {
  // Codes go in least significant bit first, above the bits already held.
  bitBucket_ &= (uint32_t(1) << bitCount_) - 1;
  bitBucket_ |= uint32_t(code) << bitCount_;
  bitCount_ += bitSize_;
  while (bitCount_ >= 8) {
    writer_->PutByte(uint8_t(bitBucket_ & 0xFF));
    bitBucket_ >>= 8;
    bitCount_ -= 8;
  }
}

void TGIFEncoder::FlushBits() {
  if (bitCount_ > 0) writer_->PutByte(uint8_t(bitBucket_ & ((1u << bitCount_) - 1)));
  bitBucket_ = 0;
  bitCount_ = 0;
}

uint8_t TGIFEncoder::CurrentPixel() const {
  const uint8_t v = *pixel_;
  if (v >= maxColor_) throw GIFException(kColorNotInTable);
  return v;
}

bool TGIFEncoder::AdvancePixel() {
  if (--pixelsLeft_ >= 1) {
    ++pixel_;
    return true;
  }
  if (!interlaced_) return false;
  // Rows of the four interlace passes: 0, 8, 16...; 4, 12...; 2, 6...; 1, 3...
  static constexpr int kStep[4] = {8, 8, 4, 2};
  static constexpr int kStart[4] = {0, 4, 2, 1};
  pixelsLeft_ = width_;
  row_ += kStep[pass_];
  while (row_ >= height_ && pass_ < 3) {
    ++pass_;
    row_ = kStart[pass_];
  }
  if (row_ >= height_) return false;
  pixel_ = data_ + int64_t(row_) * width_;
  return true;
}

// --- LZW -------------------------------------------------------------------------------

void THashTable::Clear() { std::memset(slots_.data(), 255, sizeof(slots_)); }

int THashTable::Lookup(uint32_t key) const {
  int h = FirstSlot(key);
  // Bounded, so that a chain that never meets an empty slot still ends.
  for (int probes = 0; probes < kSize; ++probes) {
    const uint32_t slot = slots_[size_t(h)];
    if (Empty(slot)) return -1;
    if ((slot >> 12) == key) return int(slot & 0xFFF);
    h = NextSlot(h);
  }
  return -1;
}

bool THashTable::Insert(uint32_t key, int code) {
  int h = FirstSlot(key);
  for (int probes = 0; probes < kSize; ++probes) {
    uint32_t& slot = slots_[size_t(h)];
    if (Empty(slot)) {
      slot = (key << 12) | uint32_t(code);
      return true;
    }
    h = NextSlot(h);
  }
  return false;
}

void TLZWEncoder::EmitCode(int code) {
  TGIFEncoder::EmitCode(code);
  if (clearFlag_) {
    bitSize_ = initialBitSize_;
    maxCode_ = (1 << bitSize_) - 1;
    clearFlag_ = false;
  } else if (nextCode_ > maxCode_) {
    ++bitSize_;
    // At 12 bits the width stays: no code is ever above 4,094.
    maxCode_ = bitSize_ >= 12 ? 4096 : (1 << bitSize_) - 1;
  }
}

void TLZWEncoder::ResetCodes() {
  clearFlag_ = true;
  EmitCode(clearCode_);
  table_->Clear();
  nextCode_ = baseCode_;
}

void TLZWEncoder::EncodePixels() {
  // The table lives for this frame only, also when a pixel is refused.
  table_ = std::make_unique<THashTable>();
  struct TFree {
    std::unique_ptr<THashTable>& table;
    ~TFree() { table.reset(); }
  } freeTable{table_};
  nextCode_ = baseCode_;
  ResetCodes();
  prefix_ = CurrentPixel();
  while (AdvancePixel()) {
    const int pixel = CurrentPixel();
    const uint32_t key = (uint32_t(prefix_) << 8) | uint32_t(pixel);
    const int code = table_->Lookup(key);
    if (code >= 0) {
      prefix_ = code;
      continue;
    }
    EmitCode(prefix_);
    prefix_ = pixel;
    if (nextCode_ >= 4095 || !table_->Insert(key, nextCode_))
      ResetCodes();
    else
      ++nextCode_;
  }
  EmitCode(prefix_);
}

// --- Run-length ----------------------------------------------------------------------
//
// After a clear the decoder adds one table entry per code (none for the first).
// Emitting v, then base, base + 1, ... makes it define runs of v of length 2,
// 3, ... (each code is the one it is about to define), so a long run costs
// about the square root of its length in codes, and later runs of the same
// value reuse those codes.

void TRLEEncoder::ResetCodes() {
  growPoint_ = growPointAfterClear_;
  clearPoint_ = clearPointAfterClear_;
  codeCount_ = 0;
  tableMax_ = 0;
  clearFlag_ = true;
  TGIFEncoder::EmitCode(clearCode_);
  bitSize_ = initialBitSize_;
  maxCode_ = (1 << bitSize_) - 1;
}

void TRLEEncoder::Output(int code) {
  clearFlag_ = false;
  TGIFEncoder::EmitCode(code);
  ++codeCount_;
  if (codeCount_ == growPoint_ && bitSize_ < 12) {
    growPoint_ += 1 << bitSize_;
    ++bitSize_;
    maxCode_ = (1 << bitSize_) - 1;
  }
  if (codeCount_ >= clearPoint_) ResetCodes();
}

void TRLEEncoder::RestoreClearPoint() {
  clearPoint_ = clearPointAfterClear_;
  if (codeCount_ >= clearPoint_) ResetCodes();
}

namespace {

// Newton's iteration in integers, from a power of two at or above the root;
// it ends when an estimate stays or rises by one (the two-value cycle).
int64_t IntegerSqrt(int64_t n) {
  if (n < 2) return n;
  int64_t x = 1;
  while (x * x < n) x <<= 1;
  for (;;) {
    const int64_t next = (x + n / x) / 2;
    if (next == x || next == x + 1) return std::min(x, next);
    x = next;
  }
}

}  // namespace

int64_t TRLEEncoder::TriangleCost(int64_t n) const {
  const int64_t c = maxRunCodes_;
  const int64_t full = c * (c + 1) / 2;
  int64_t cost = n / full * c;
  const int64_t t = n % full;
  if (t > 0) {
    // The smallest k with k (k + 1) / 2 >= t lies next to the integer square
    // root of 2t.
    int64_t k = IntegerSqrt(2 * t);
    while (k * (k + 1) / 2 < t) ++k;
    while (k > 1 && (k - 1) * k / 2 >= t) --k;
    cost += k;
  }
  return cost;
}

void TRLEEncoder::BuildFromScratch(int count, int value) {
  LiftClearPoint();
  tablePixel_ = value;
  int remaining = count;
  int k = 1;
  while (remaining > 0) {
    if (k == 1) {
      tableMax_ = 1;
      Output(value);
      remaining -= 1;
    } else if (remaining >= k) {
      tableMax_ = k;
      Output(baseCode_ + k - 2);
      remaining -= k;
    } else {
      ++tableMax_;
      Output(remaining == 1 ? value : baseCode_ + remaining - 2);
      break;
    }
    // A forced clear empties the decoder's table: start again from one pixel.
    k = codeCount_ == 0 ? 1 : k + 1;
  }
  RestoreClearPoint();
}

void TRLEEncoder::ClearAndBuild(int count, int value) {
  ResetCodes();
  BuildFromScratch(count, value);
}

void TRLEEncoder::UseTable(int count, int value) {
  const int m = tableMax_;
  int64_t runs = count / m;
  int64_t rest = count % m;
  int64_t restCost = rest > 0 ? 1 : 0;
  if (codeCount_ + runs + (rest > 0 ? 1 : 0) > maxRunCodes_) {
    runs = std::max<int64_t>(0, maxRunCodes_ - codeCount_);
    rest = count - runs * m;
    restCost = TriangleCost(rest) + 1;
  }
  if (TriangleCost(count) + 1 < runs + restCost) {
    ClearAndBuild(count, value);
    return;
  }
  LiftClearPoint();
  int remaining = count;
  for (int64_t i = 0; i < runs && !clearFlag_; ++i) {
    Output(baseCode_ + m - 2);
    remaining -= m;
  }
  if (remaining > 0) {
    if (clearFlag_)
      BuildFromScratch(remaining, value);
    else
      Output(remaining == 1 ? value : baseCode_ + remaining - 2);
  }
  RestoreClearPoint();
}

void TRLEEncoder::FlushRun(int count, int value) {
  if (count == 1) {
    Output(value);
  } else if (clearFlag_) {
    BuildFromScratch(count, value);
  } else if (tablePixel_ == value && tableMax_ > 1) {
    UseTable(count, value);
  } else if (TriangleCost(count) + 1 < count) {
    ClearAndBuild(count, value);
  } else {
    for (int i = 0; i < count; ++i) Output(value);
  }
}

void TRLEEncoder::EncodePixels() {
  growPointAfterClear_ = clearCode_ - 1;
  clearPointAfterClear_ = bitsPerPixel_ > 3 ? clearCode_ - 2 : 9;
  maxRunCodes_ = 4095 - baseCode_;
  tablePixel_ = -1;
  ResetCodes();
  int value = CurrentPixel();
  int run = 1;
  while (AdvancePixel()) {
    const int pixel = CurrentPixel();
    if (pixel == value) {
      ++run;
    } else {
      FlushRun(run, value);
      value = pixel;
      run = 1;
    }
  }
  FlushRun(run, value);
}
