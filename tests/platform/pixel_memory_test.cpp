// Pixel memory: blocks that read 0 without a fill, hand-overs that carry
// every field, pages given back, and the copy in bands.
#include "platform/pixel_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include "platform/parallel.h"

namespace {

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

TEST(PixelMemory, NewBlocksReadZeroAndAreAligned) {
  // Heap blocks (below the huge-block size) and system blocks alike; a heap
  // block reuses freed memory, so one is dirtied and freed first.
  for (size_t bytes : {size_t(1), size_t(4093), TPixelMemory::kHugeBlockBytes - 1, TPixelMemory::kHugeBlockBytes,
                       TPixelMemory::kHugeBlockBytes * 3 + 5}) {
    {
      TPixelMemory dirty(bytes);
      std::memset(dirty.Data(), 0xA5, bytes);
    }
    TPixelMemory block(bytes);
    ASSERT_NE(block.Data(), nullptr);
    EXPECT_EQ(block.Size(), bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Data()) % 64, 0u) << bytes << " bytes";
    EXPECT_TRUE(AllZero(block.Data(), bytes)) << bytes << " bytes: a new block shows what memory held before";
  }
  TPixelMemory none(0);
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.Data(), nullptr);
}

TEST(PixelMemory, AMoveHandsTheBlockOverWhole) {
  TPixelMemory a(TPixelMemory::kHugeBlockBytes + 100);
  a.Data()[7] = 42;
  uint8_t* const data = a.Data();
  TPixelMemory b(std::move(a));
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(b.Data(), data);
  EXPECT_EQ(b.Size(), TPixelMemory::kHugeBlockBytes + 100);
  TPixelMemory c(16);
  c = std::move(b);
  EXPECT_EQ(c.Data(), data);
  EXPECT_EQ(c.Data()[7], 42);
  EXPECT_TRUE(b.Empty());
  c.Reset();
  EXPECT_TRUE(c.Empty());
  // A block given back keeps only what lies outside the range, whole pages.
  const size_t pages = 3 * TPixelMemory::kHugeBlockBytes;
  TPixelMemory d(pages);
  std::memset(d.Data(), 9, pages);
  d.ReleasePages(4096 + 1, 3 * 4096);  // 4097 .. 16384: the whole pages 8192 .. 16383
  EXPECT_EQ(d.Data()[8191], 9) << "a page only partly in the range stays";
  EXPECT_TRUE(AllZero(d.Data() + 8192, 8192));
  EXPECT_EQ(d.Data()[16384], 9) << "a page only partly in the range stays";
  d.ReleasePages(pages - 10, 1000);  // past the end: clipped, no whole page
  EXPECT_EQ(d.Data()[pages - 1], 9);
}

TEST(PixelMemory, TheCopyInBandsEqualsMemcpyOnOneThreadOrMany) {
  for (size_t bytes : {size_t(0), size_t(17), size_t(4) << 20, (size_t(9) << 20) + 3}) {
    std::vector<uint8_t> from(bytes);
    std::iota(from.begin(), from.end(), uint8_t(3));
    for (int threads : {1, 8}) {
      TParallelLimit limit(threads);
      std::vector<uint8_t> to(bytes + 1, 0xEE);
      ParallelCopy(to.data(), from.data(), bytes);
      EXPECT_TRUE(std::equal(from.begin(), from.end(), to.begin())) << bytes << " bytes, " << threads << " threads";
      EXPECT_EQ(to[bytes], 0xEE) << "nothing past the end is written";
    }
  }
}

// A big block given back serves the next block of its size: the system is
// not asked again, and a block that must read 0 still does.
TEST(PixelMemory, AFreedBigBlockIsReusedAndStillReadsZero) {
  const size_t bytes = 3 * TPixelMemory::kHugeBlockBytes + 77;
  uint8_t* first = nullptr;
  {
    TPixelMemory a(bytes);
    first = a.Data();
    std::memset(a.Data(), 0xC3, bytes);
  }
  TPixelMemory b(bytes - 1000);  // about the same size
  EXPECT_EQ(b.Data(), first) << "the freed block was not kept";
  EXPECT_EQ(b.Size(), bytes - 1000);
  EXPECT_TRUE(AllZero(b.Data(), b.Size())) << "a reused block shows what it held";
  std::memset(b.Data(), 0x5A, b.Size());
  b.Reset();
  TPixelMemory c = TPixelMemory::Uninitialised(bytes);
  EXPECT_EQ(c.Data(), first) << "the block is handed out again for overwriting";
  EXPECT_EQ(c.Size(), bytes);
  c.Data()[bytes - 1] = 1;  // all of it is there
  // A block much smaller than any kept one comes from elsewhere.
  TPixelMemory small(TPixelMemory::kHugeBlockBytes);
  EXPECT_NE(small.Data(), first);
  EXPECT_TRUE(AllZero(small.Data(), small.Size()));
}

// A batch step's working set (three picture buffers, planes of a third and
// a sixth of their size, a few rows' buffers) comes back whole for the next
// picture: the small blocks freed last must not push the big ones out.
TEST(PixelMemory, AStepsWholeWorkingSetIsKeptForTheNextPicture) {
  ReleaseKeptPixelBlocks();
  const size_t big = 18 * TPixelMemory::kHugeBlockBytes;
  const std::vector<size_t> sizes = {big, big, big, big / 3, big / 6, big / 6, big / 6, TPixelMemory::kHugeBlockBytes};
  {
    // Each block marked: a kept block hands its bytes on as they were, a
    // fresh one from the system reads 0.
    std::vector<TPixelMemory> step;
    for (size_t n : sizes) step.push_back(TPixelMemory::Uninitialised(n));
    for (TPixelMemory& m : step) std::memset(m.Data(), 0xA5, m.Size());
  }
  std::vector<TPixelMemory> next;
  for (size_t n : sizes) next.push_back(TPixelMemory::Uninitialised(n));
  for (size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(next[i].Data()[0], 0xA5) << "block " << i << " of " << sizes[i]
                                       << " bytes was not one kept from the last picture";
  next.clear();
  ReleaseKeptPixelBlocks();
}

// Kept blocks go back to the system on request, and by themselves once the
// program has left them alone for a moment; a block in use is never touched.
TEST(PixelMemory, KeptBlocksAreGivenBackOnRequestAndWhenIdle) {
  const size_t bytes = 4 * TPixelMemory::kHugeBlockBytes;
  TPixelMemory inUse(bytes);
  std::memset(inUse.Data(), 0x11, bytes);
  { TPixelMemory freed(bytes); }
  EXPECT_GE(KeptPixelBlockBytes(), bytes) << "a freed big block was not kept";
  ReleaseKeptPixelBlocks();
  EXPECT_EQ(KeptPixelBlockBytes(), 0u);

  { TPixelMemory freed(bytes); }
  ASSERT_GE(KeptPixelBlockBytes(), bytes);
  const auto start = std::chrono::steady_clock::now();
  while (KeptPixelBlockBytes() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(KeptPixelBlockBytes(), 0u) << "an idle program kept its blocks";
  EXPECT_EQ(inUse.Data()[bytes - 1], 0x11) << "the block in use was touched";
}
