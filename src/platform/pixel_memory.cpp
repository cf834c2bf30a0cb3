#include "platform/pixel_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/parallel.h"

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;
constexpr size_t kAlign = 64;

size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

// System blocks given back lately, kept for the next block of about their
// size: a picture's buffers come and go step after step and file after file
// at one size, and a kept block spares the system's page faults, the zeroing
// of fresh pages and the unmapping. A batch step holds several pictures'
// buffers and a few smaller planes at once, so enough blocks are kept for
// all of them to come back (too few, and the small ones push the big ones
// out); the bytes are bounded, and the oldest goes back to the system
// first. Kept blocks go back to the system when the program has not taken
// or given one for kIdle (an editor that has closed its picture should not
// sit on its memory), or at once on request.
class TBlockCache {
 public:
  static constexpr size_t kMaxBlocks = 16;
  static constexpr size_t kMaxBytes = size_t(512) << 20;
  static constexpr auto kIdle = std::chrono::seconds(2);

  // A kept block of `length` bytes or a little more (then `length` is set to
  // its own); null when none fits.
  uint8_t* Take(size_t& length) {
    std::lock_guard lock(mutex_);
    size_t best = blocks_.size();
    for (size_t i = 0; i < blocks_.size(); ++i)
      if (blocks_[i].length >= length && blocks_[i].length - length <= length / 4 &&
          (best == blocks_.size() || blocks_[i].length < blocks_[best].length))
        best = i;
    if (best == blocks_.size()) return nullptr;
    uint8_t* data = blocks_[best].data;
    length = blocks_[best].length;
    bytes_ -= length;
    blocks_.erase(blocks_.begin() + std::ptrdiff_t(best));
    lastUse_ = Clock::now();
    return data;
  }
  void Give(uint8_t* data, size_t length) {
    std::vector<TBlock> drop;
    {
      std::lock_guard lock(mutex_);
      if (length > kMaxBytes) {
        drop.push_back({data, length});
      } else {
        blocks_.push_back({data, length});
        bytes_ += length;
        while (blocks_.size() > kMaxBlocks || bytes_ > kMaxBytes) {
          drop.push_back(blocks_.front());
          bytes_ -= blocks_.front().length;
          blocks_.erase(blocks_.begin());
        }
        lastUse_ = Clock::now();
        StartTrimmer();
        wake_.notify_one();
      }
    }
    Unmap(drop);
  }
  // Hands every kept block back to the system.
  void Clear() {
    std::vector<TBlock> drop;
    {
      std::lock_guard lock(mutex_);
      drop.swap(blocks_);
      bytes_ = 0;
    }
    Unmap(drop);
  }
  size_t KeptBytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct TBlock {
    uint8_t* data;
    size_t length;
  };

  static void Unmap(const std::vector<TBlock>& blocks) {
    for (const TBlock& b : blocks) munmap(b.data, b.length);
  }

  // One thread, started with the first kept block, that sleeps until the
  // blocks have been left alone for kIdle and then gives them back.
  void StartTrimmer() {
    if (trimmer_) return;
    trimmer_ = true;
    std::thread([this] {
      std::unique_lock lock(mutex_);
      for (;;) {
        wake_.wait(lock, [&] { return !blocks_.empty(); });
        const Clock::time_point due = lastUse_ + kIdle;
        if (Clock::now() < due) {
          wake_.wait_until(lock, due);
          continue;
        }
        std::vector<TBlock> drop;
        drop.swap(blocks_);
        bytes_ = 0;
        lock.unlock();
        Unmap(drop);
        lock.lock();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<TBlock> blocks_;
  size_t bytes_ = 0;
  Clock::time_point lastUse_;
  bool trimmer_ = false;
};

// Never destroyed: blocks may be given back by objects destroyed at exit.
TBlockCache& BlockCache() {
  static TBlockCache* cache = new TBlockCache;
  return *cache;
}

}  // namespace

void ReleaseKeptPixelBlocks() {
  BlockCache().Clear();
  // The heap keeps what large vectors and rows gave back as well.
  malloc_trim(0);
}

size_t KeptPixelBlockBytes() { return BlockCache().KeptBytes(); }

bool TPixelMemory::TakeKeptBlock(size_t bytes) {
  if (bytes < kHugeBlockBytes || bytes > SIZE_MAX - 2 * kHugePage) return false;
  size_t length = RoundUp(bytes, kHugePage);
  uint8_t* data = BlockCache().Take(length);
  if (data == nullptr) return false;
  data_ = data;
  size_ = bytes;
  mapped_ = length;
  return true;
}

TPixelMemory TPixelMemory::Uninitialised(size_t bytes) {
  TPixelMemory block;
  if (block.TakeKeptBlock(bytes)) return block;
  return TPixelMemory(bytes);
}

TPixelMemory::TPixelMemory(size_t bytes) {
  if (bytes == 0) return;
  if (TakeKeptBlock(bytes)) {
    // A kept block holds what it held: cleared in bands, still cheaper than
    // fresh pages.
    ParallelFill(data_, 0, bytes);
    return;
  }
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
      BlockCache().Give(data_, mapped_);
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

namespace {

// Runs `part(from, to)` over [0, bytes) in bands of 1 MB on all cores (at
// once for less than 4 MB).
template <typename Part>
void InBands(size_t bytes, const Part& part) {
  constexpr size_t kBand = size_t(1) << 20;
  if (bytes < 4 * kBand) {
    if (bytes > 0) part(0, bytes);
    return;
  }
  const int bands = int((bytes + kBand - 1) / kBand);
  ParallelRows(0, bands, [&](int b0, int b1) { part(size_t(b0) * kBand, std::min(bytes, size_t(b1) * kBand)); }, 1);
}

}  // namespace

void ParallelFill(void* destination, uint8_t value, size_t bytes) {
  auto* d = static_cast<uint8_t*>(destination);
  InBands(bytes, [&](size_t from, size_t to) { std::memset(d + from, value, to - from); });
}

void ParallelCopy(void* destination, const void* source, size_t bytes) {
  auto* d = static_cast<uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  InBands(bytes, [&](size_t from, size_t to) { std::memcpy(d + from, s + from, to - from); });
}
