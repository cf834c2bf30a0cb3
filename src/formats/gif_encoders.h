#pragma once
// Encoders of GIF image data: a true LZW compressor, and a run-length encoder
// that writes valid GIF codes (any decoder reads them) without building a
// string table. Both write one complete table-based image data block: the
// minimum code size byte, the data sub-blocks and the block terminator 0.
#include <array>
#include <memory>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/streams.h"

// A stream over another one that refuses plain reads, writes and seeks (its
// position and size too: asking them is a seek); the writer below overrides
// writing.
class TGIFStream : public TStream {
 public:
  explicit TGIFStream(TStream& target) : target_(target) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override;
  void SetSize(int64_t newSize) override;

  std::function<void(const std::string&)> OnWarning;

 protected:
  int64_t GetPosition() const override;

  TStream& target_;
  uint8_t buffer_[256] = {};
  int fill_ = 1;  // byte 0 is kept for the sub-block length
  bool dirty_ = false;
};

// Cuts what is written into data sub-blocks of at most 255 bytes.
class TGIFWriter : public TGIFStream {
 public:
  using TGIFStream::TGIFStream;
  // Writes the last, partly filled sub-block (errors are dropped here; call
  // Flush to see them).
  ~TGIFWriter() override;
  int64_t Write(const void* buffer, int64_t count) override;
  void PutByte(uint8_t b) {
    buffer_[fill_++] = b;
    dirty_ = true;
    if (fill_ == 256) FlushFull();
  }
  // Writes the pending sub-block, if any.
  void Flush();

 private:
  void FlushFull();
};

class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;

  // Encodes width x height pixel indices (rows top to bottom); every index
  // must be below colorCount ("Color not in color table"). Bits per pixel
  // below 2 are taken as 2.
  void Encode(TStream& stream, uint8_t bitsPerPixel, int colorCount, const uint8_t* data, bool interlaced, int height,
              int width);

  std::function<void(const std::string&)> OnWarning;

 protected:
  virtual void EmitCode(int code);
  // Emits the clear code and restarts the code table.
  virtual void ResetCodes() = 0;
  virtual void EncodePixels() = 0;

  // The pixel under the cursor, checked against the colour count.
  uint8_t CurrentPixel() const;
  // Moves to the next pixel in file order (interlaced or not); false when
  // the frame is done.
  bool AdvancePixel();
  // Hands the remaining bits out after the end code.
  void FlushBits();

  TGIFWriter* writer_ = nullptr;
  int bitsPerPixel_ = 0;
  int initialBitSize_ = 0;
  int bitSize_ = 0;
  int maxCode_ = 0;
  int clearCode_ = 0;
  int eoiCode_ = 0;
  int baseCode_ = 0;
  uint32_t bitBucket_ = 0;
  int bitCount_ = 0;

  int width_ = 0;
  int height_ = 0;
  bool interlaced_ = false;
  const uint8_t* data_ = nullptr;
  const uint8_t* pixel_ = nullptr;
  int64_t pixelsLeft_ = 0;
  int row_ = 0;
  int pass_ = 0;
  int maxColor_ = 0;
  bool clearFlag_ = false;
  int prefix_ = 0;
};

// The LZW encoder's string table: 8,009 open-addressed slots; a slot holds
// key shl 12 or code, key = prefix shl 8 or pixel; all ones in the upper 20
// bits = empty.
class THashTable {
 public:
  static constexpr int kSize = 8009;
  THashTable() { Clear(); }
  // Empties every slot by one fill of 255 bytes.
  void Clear();
  int Lookup(uint32_t key) const;  // code or -1
  // False when the chain met no empty slot.
  bool Insert(uint32_t key, int code);
  uint32_t Slot(int index) const { return slots_[size_t(index)]; }
  static bool Empty(uint32_t slot) { return (slot & 0xFFFFF000u) == 0xFFFFF000u; }
  // The chain of slots a key walks: its first slot, and the one after h.
  static int FirstSlot(uint32_t key) { return int((key ^ (key >> 4)) % kSize); }
  static int NextSlot(int h) {
    if (h == 0) return kSize - 1;  // 0 - 8,009 + 8,009 would stay at 0
    const int next = h - (kSize - h);
    return next < 0 ? next + kSize : next;
  }

 private:
  std::array<uint32_t, kSize> slots_;
};

class TLZWEncoder : public TGIFEncoder {
 protected:
  void EmitCode(int code) override;
  void ResetCodes() override;
  void EncodePixels() override;

 private:
  std::unique_ptr<THashTable> table_;  // made for one frame
  int nextCode_ = 0;
};

class TRLEEncoder : public TGIFEncoder {
 protected:
  void ResetCodes() override;
  void EncodePixels() override;

 private:
  void Output(int code);  // plain output of one code
  void FlushRun(int count, int value);
  void BuildFromScratch(int count, int value);
  void UseTable(int count, int value);
  void ClearAndBuild(int count, int value);
  void LiftClearPoint() { clearPoint_ = maxRunCodes_; }
  void RestoreClearPoint();
  // Codes that n pixels of one value cost when built as growing runs.
  int64_t TriangleCost(int64_t n) const;

  int codeCount_ = 0;
  int growPoint_ = 0;
  int growPointAfterClear_ = 0;
  int clearPoint_ = 0;
  int clearPointAfterClear_ = 0;
  int maxRunCodes_ = 0;
  int tableMax_ = 0;       // longest run of tablePixel_ the decoder's table holds
  int tablePixel_ = -1;
};
