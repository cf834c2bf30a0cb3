#pragma once
// TIEBufferedReadStream: a read-only stream that puts a buffer in front of
// another stream, so that parsers reading a byte at a time do not call the
// source for every byte.
//
// The stream starts at the source's current position and delivers the source's
// bytes from there; its position is the position in the source. Positions are
// 64-bit throughout, the source is positioned with 64-bit values too.
//
// Seeking from the end counts back: Seek(n, soEnd) moves to Size() - n (not
// Size() + n). Every seek to another position refills the buffer; there is no
// check whether the target already lies in the buffer.
#include <cstdint>
#include <memory>

#include "platform/streams.h"

class TIEBufferedReadStream : public TStream {
 public:
  // Takes the source's size and position, allocates bufferSize bytes (at least
  // one) and fills them. The source is not owned and must outlive the stream.
  TIEBufferedReadStream(TStream& source, int32_t bufferSize);
  ~TIEBufferedReadStream() override = default;
  TIEBufferedReadStream(const TIEBufferedReadStream&) = delete;
  TIEBufferedReadStream& operator=(const TIEBufferedReadStream&) = delete;

  // Drops the buffer, allocates n bytes (at least one) and refills from the position.
  void SetBufferSize(int32_t n);
  int32_t BufferSize() const { return bufferSize_; }

  // Delivers up to count bytes; fewer at the end of the source. A count above
  // the buffer size first enlarges the buffer (to no more than what is left in
  // the source).
  int64_t Read(void* buffer, int64_t count) override;
  // Always throws EStreamError "TIEBufferedReadStream cannot write!".
  int64_t Write(const void* buffer, int64_t count) override;
  // soBeginning: offset; soCurrent: position + offset; soEnd: size - offset.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return size_; }
  // Does nothing: the stream is read-only.
  void SetSize(int64_t) override {}

  // Moves just past the next byte equal to value (false, at the end, when
  // there is none): a search through the buffer, not a read per byte.
  bool SkipPast(uint8_t value);
  // One byte; false at the end.
  bool ReadByte(uint8_t& value) {
    if (bufferIndex_ < bufferValid_ && position_ < size_) {
      value = buffer_[size_t(bufferIndex_++)];
      ++position_;
      return true;
    }
    return Read(&value, 1) == 1;
  }

  // How many times the buffer was filled from the source (for tests and benchmarks).
  int64_t FillCount() const { return fillCount_; }

 protected:
  int64_t GetPosition() const override { return position_; }

 private:
  void Fill();

  TStream& source_;
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t bufferSize_ = 0;
  int64_t position_ = 0;    // position in the source of the next byte to deliver
  int32_t bufferIndex_ = 0;  // index in the buffer of the next byte to deliver
  int32_t bufferValid_ = 0;  // bytes the last fill actually read
  int64_t size_ = 0;
  int64_t fillCount_ = 0;
};
