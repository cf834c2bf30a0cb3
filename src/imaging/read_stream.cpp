// The buffered read stream.
#include "imaging/read_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"

TIEBufferedReadStream::TIEBufferedReadStream(TStream& source, int32_t bufferSize)
    : source_(source), size_(source.Size()) {
  position_ = source.Position();
  SetBufferSize(bufferSize);
}

void TIEBufferedReadStream::SetBufferSize(int32_t n) {
  buffer_.reset();
  bufferSize_ = std::max<int32_t>(n, 1);
  buffer_ = std::make_unique<uint8_t[]>(static_cast<size_t>(bufferSize_));
  Fill();
}

void TIEBufferedReadStream::Fill() {
  bufferIndex_ = 0;
  bufferValid_ = 0;
  ++fillCount_;
  // A position outside the source (a seek before the start or past the end)
  // has nothing to deliver.
  if (position_ < 0 || position_ >= size_) return;
  source_.Seek(position_, TSeekOrigin::soBeginning);
  int64_t got = source_.Read(buffer_.get(), bufferSize_);
  // A negative result from the source counts as nothing read.
  bufferValid_ = static_cast<int32_t>(std::clamp<int64_t>(got, 0, bufferSize_));
}

int64_t TIEBufferedReadStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
  // Sizing the buffer to the whole remaining request lets a large read take a single fill.
  if (count > bufferSize_) {
    // Never more than the source still holds, so a huge count cannot make a huge buffer.
    int64_t wanted = std::min(count, size_ - position_);
    if (wanted > bufferSize_) SetBufferSize(static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX)));
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t delivered = 0;
  while (delivered < count && position_ < size_) {
    // Both tests are needed: after a short fill bufferValid_ is below bufferSize_.
    if (bufferIndex_ >= bufferSize_ || bufferIndex_ >= bufferValid_) {
      Fill();
      if (bufferValid_ == 0) break;  // the source gave less than its size said
    }
    // Never more than was asked for, what the buffer still holds, or what the source says remains.
    int64_t n = std::min<int64_t>({count - delivered, bufferValid_ - bufferIndex_, size_ - position_});
    std::memcpy(out + delivered, buffer_.get() + bufferIndex_, static_cast<size_t>(n));
    delivered += n;
    bufferIndex_ += static_cast<int32_t>(n);
    position_ += n;
  }
  return delivered;
}

bool TIEBufferedReadStream::SkipPast(uint8_t value) {
  while (position_ < size_) {
    if (bufferIndex_ >= bufferSize_ || bufferIndex_ >= bufferValid_) {
      Fill();
      if (bufferValid_ == 0) return false;
    }
    const int32_t available = int32_t(std::min<int64_t>(bufferValid_ - bufferIndex_, size_ - position_));
    const uint8_t* from = buffer_.get() + bufferIndex_;
    const void* hit = std::memchr(from, value, size_t(available));
    // A hit counts the matched byte as passed, so the position ends just after it.
    const int32_t passed = hit ? int32_t(static_cast<const uint8_t*>(hit) - from) + 1 : available;
    bufferIndex_ += passed;
    position_ += passed;
    if (hit) return true;
  }
  return false;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw EStreamError("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = position_;
  switch (origin) {
    case TSeekOrigin::soBeginning: target = offset; break;
    case TSeekOrigin::soCurrent: target = position_ + offset; break;
    case TSeekOrigin::soEnd: target = size_ - offset; break;
  }
  // A seek to the current position keeps the buffer. A target before 0 or past the end is stored
  // as given, and Fill then delivers nothing.
  if (target != position_) {
    position_ = target;
    Fill();
  }
  return position_;
}
