#include "platform/pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"
#include "platform/parallel.h"

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;
constexpr size_t kAlign = 64;

size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

}  // namespace

TPixelMemory::TPixelMemory(size_t bytes) {
  if (bytes == 0) return;
  if (bytes >= kHugeBlockBytes) {
    // One huge page more than needed, so that the block can start on a huge
    // page boundary; the slack on both sides is unmapped again.
    if (bytes > SIZE_MAX - 2 * kHugePage) throw EOutOfResources("Out of system resources");
    const size_t length = RoundUp(bytes, kHugePage);
    const size_t span = length + kHugePage;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw EOutOfResources("Out of system resources");
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = RoundUp(start, kHugePage);
    if (aligned > start) munmap(p, aligned - start);
    const uintptr_t end = start + span, alignedEnd = aligned + length;
    if (end > alignedEnd) munmap(reinterpret_cast<void*>(alignedEnd), end - alignedEnd);
    data_ = reinterpret_cast<uint8_t*>(aligned);
    madvise(data_, length, MADV_HUGEPAGE);
    mapped_ = length;
  } else {
    data_ = static_cast<uint8_t*>(std::aligned_alloc(kAlign, RoundUp(bytes, kAlign)));
    if (data_ == nullptr) throw EOutOfResources("Out of system resources");
    std::memset(data_, 0, bytes);
  }
  size_ = bytes;
}

TPixelMemory::~TPixelMemory() { Reset(); }

TPixelMemory::TPixelMemory(TPixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

TPixelMemory& TPixelMemory::operator=(TPixelMemory&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void TPixelMemory::Reset() {
  if (data_ != nullptr) {
    if (mapped_ > 0)
      munmap(data_, mapped_);
    else
      std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

void TPixelMemory::ReleasePages(size_t offset, size_t length) {
  if (mapped_ == 0 || offset >= size_) return;
  if (length > size_ - offset) length = size_ - offset;
  const size_t first = RoundUp(offset, kPage);
  const size_t last = (offset + length) / kPage * kPage;
  if (last > first) madvise(data_ + first, last - first, MADV_DONTNEED);
}

void ParallelCopy(void* destination, const void* source, size_t bytes) {
  constexpr size_t kBand = size_t(1) << 20;
  if (bytes < 4 * kBand) {
    if (bytes > 0) std::memcpy(destination, source, bytes);
    return;
  }
  const int bands = int((bytes + kBand - 1) / kBand);
  auto* d = static_cast<uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  ParallelRows(0, bands, [&](int b0, int b1) {
    const size_t from = size_t(b0) * kBand, to = std::min(bytes, size_t(b1) * kBand);
    std::memcpy(d + from, s + from, to - from);
  }, 1);
}
