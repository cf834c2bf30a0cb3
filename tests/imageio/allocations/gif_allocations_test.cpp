// What the GIF reader asks of the heap for each frame, counted by this
// program's own operator new: a frame's data costs what its sub-blocks hold,
// however much of the file follows it. (A reservation of the rest of the
// file for every frame made files of many small frames crawl under the
// sanitizers.) The counting operator new is why these tests have a program
// of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "imageio/gif_codec.h"
#include "imageio/gif_lzw.h"
#include "imageio/io_params.h"
#include "imageio/synthetic_gifs.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<int64_t> gBytes{0};
std::atomic<int64_t> gLargest{0};

void Count(std::size_t n) {
  if (!gCounting.load(std::memory_order_relaxed)) return;
  gBytes += int64_t(n);
  int64_t largest = gLargest.load();
  while (int64_t(n) > largest && !gLargest.compare_exchange_weak(largest, int64_t(n))) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  Count(n);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct THeapUse {
  int64_t bytes = 0;    // asked for in all
  int64_t largest = 0;  // the largest single request
};

template <class Work>
THeapUse HeapUseOf(Work&& work) {
  gBytes = 0;
  gLargest = 0;
  gCounting = true;
  work();
  gCounting = false;
  return THeapUse{gBytes.load(), gLargest.load()};
}

TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  return s;
}

constexpr size_t kMegabyte = size_t(1) << 20;

// One pixel of LZW data (two bytes in one sub-block) with a megabyte of file
// after it: measuring and decoding it ask for a few bytes, not the megabyte.
TEST(GifHeapUse, OneFramesDataCostsWhatItsSubBlocksHold) {
  std::vector<uint8_t> bytes = gifs::OnePixel();
  const size_t dataEnd = bytes.size();
  bytes.resize(dataEnd + kMegabyte, 0x2C);
  const struct {
    const char* road;
    void (*run)(TStream&);
  } roads[] = {
      {"GIFLZWMeasure", [](TStream& s) { EXPECT_EQ(GIFLZWMeasure(s, 1).pixels, 1); }},
      {"GIFLZWDecompress",
       [](TStream& s) {
         uint8_t pixel = 0xEE;
         GIFLZWDecompress(s, 1, 1, &pixel, false);
         EXPECT_EQ(pixel, 0);
       }},
  };
  for (const auto& r : roads) {
    TMemoryStream s = StreamOf(bytes);
    const THeapUse use = HeapUseOf([&] { r.run(s); });
    EXPECT_EQ(s.Position(), int64_t(dataEnd)) << r.road << " reads the frame's data and no more";
    EXPECT_LT(use.largest, 1024) << r.road << " asked for " << use.largest << " bytes at once";
  }
}

// The load/save component's composed read of the last of n one-pixel
// frames, a megabyte of comment after them: every frame is measured and
// painted, and each frame more costs its bitmaps and small change, nothing
// that grows with the file after it.
TEST(GifHeapUse, EachFrameOfAnAnimationCostsWhatItHolds) {
  auto readLast = [](int frames) {
    const std::vector<uint8_t> bytes = gifs::OnePixelFrames(frames, kMegabyte);
    TMemoryStream s = StreamOf(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.GIF_LZWDECOMPRESS = GIFLZWDecompress;
    params.GIF_IMAGEINDEX = frames - 1;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    const THeapUse use = HeapUseOf([&] { ReadGIFStream(s, bitmap, params, false, progress); });
    EXPECT_FALSE(aborted) << frames << " frames";
    EXPECT_EQ(params.GIF_IMAGECOUNT, frames);
    EXPECT_EQ(bitmap.GetWidth(), 1);
    return use;
  };
  const THeapUse fifty = readLast(50), hundred = readLast(100);
  const int64_t perFrame = (hundred.bytes - fifty.bytes) / 50;
  EXPECT_LT(perFrame, 32 * 1024) << "each frame asked for " << perFrame << " bytes";
  EXPECT_LT(hundred.largest, int64_t(kMegabyte) / 4) << "the largest request: " << hundred.largest << " bytes";
}

}  // namespace
