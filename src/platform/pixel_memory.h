#pragma once
// Pixel memory: one owned block of bytes for a picture, handed from owner to
// owner without copying.
//
// A new block reads 0 without being filled here: blocks of kHugeBlockBytes
// and more come straight from the system, whose fresh pages are zero, on a
// 2 MB boundary and ask for huge pages (a first touch of 4 KB pages costs more
// than most work done on them); smaller blocks come from the heap and are
// cleared, which costs little at their size. A system block given back is
// kept a while (until the program is idle for a moment) and serves the next
// block of about its size, cleared in bands
// (Uninitialised skips that for callers that overwrite every byte). So no
// new block shows what memory held before, and every block starts on a
// 64-byte boundary.
#include <cstddef>
#include <cstdint>

class TPixelMemory {
 public:
  static constexpr size_t kHugeBlockBytes = size_t(1) << 20;

  TPixelMemory() = default;
  // A block of `bytes` bytes reading 0. Throws EOutOfResources
  // ("Out of system resources") when the system has no memory for it.
  explicit TPixelMemory(size_t bytes);
  // A block whose bytes the caller overwrites before it reads them: it may
  // hold what a block given back earlier held (never another process's
  // data). Blocks of kHugeBlockBytes and more that are freed are kept a
  // while for the next block of about their size.
  static TPixelMemory Uninitialised(size_t bytes);
  ~TPixelMemory();
  TPixelMemory(TPixelMemory&& other) noexcept;
  TPixelMemory& operator=(TPixelMemory&& other) noexcept;
  TPixelMemory(const TPixelMemory&) = delete;
  TPixelMemory& operator=(const TPixelMemory&) = delete;

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // Frees the block; the object is empty afterwards.
  void Reset();
  // Hands the whole pages inside [offset, offset + length) back to the system
  // while the block lives on: a step that has read the last of a part of its
  // source gives that part back, so that its result and its source are never
  // both whole. Those bytes are undefined afterwards (zero for system blocks).
  // Heap blocks and pages only partly inside the range are left as they are.
  void ReleasePages(size_t offset, size_t length);

 private:
  // Takes a kept system block for `bytes` when one fits (its bytes as they
  // were left).
  bool TakeKeptBlock(size_t bytes);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // bytes mapped from the system; 0 for heap blocks
};

// Hands the big blocks kept for reuse back to the system at once, and the
// heap's free memory with them (a document that closed its picture calls it).
// Kept blocks also go back by themselves once no block has been taken or
// given for two seconds.
void ReleaseKeptPixelBlocks();
// The bytes kept for reuse now.
size_t KeptPixelBlockBytes();

// Copies `bytes` bytes in bands on all cores (a plain memcpy for small
// copies). The ranges must not overlap.
void ParallelCopy(void* destination, const void* source, size_t bytes);
// Sets `bytes` bytes to `value` in bands on all cores.
void ParallelFill(void* destination, uint8_t value, size_t bytes);
