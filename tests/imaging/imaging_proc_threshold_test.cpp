// Threshold conversion to black and white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "imaging/imaging_proc.h"
#include "proc_fixtures.h"

using namespace procfix;

namespace {

std::vector<int> Convert(TIEBitmap& src, int threshold, std::vector<int>* progress = nullptr) {
  TIEBitmap dst;
  dst.Allocate(src.GetWidth(), src.GetHeight(), ieBW1);
  TIEProgressRec rec;
  if (progress) rec.OnProgress = [progress](void*, int p) { progress->push_back(p); };
  ConvertToBWByThreshold(src, dst, threshold, rec);
  return PixelsBW(dst);
}

}  // namespace

TEST(ProcThreshold, FixedLevelsOnEveryLayout) {
  // Each picture holds a dark and a light pixel; threshold 0 makes all white,
  // 256 all black, 128 separates them.
  auto rgb = MakeRGB(2, 1, {C(10, 10, 10), C(240, 240, 240)});
  auto grey = MakeGray(2, 1, {10, 240});
  auto g16 = Make(2, 1, ieGray16);
  g16->SetPixelWord(0, 0, 0x0A00), g16->SetPixelWord(1, 0, 0xF000);
  auto f32 = Make(2, 1, ie32f);
  f32->SetPixelFloat(0, 0, 0.04f), f32->SetPixelFloat(1, 0, 0.95f);
  auto pal = Make(2, 1, iePalette8);
  pal->SetPaletteEntry(1, C(240, 240, 240).Packed());
  pal->SetPixelByte(0, 0, 0), pal->SetPixelByte(1, 0, 1);
  auto rgb48 = Make(2, 1, ieRGB48);
  rgb48->SetPixelRGB48(1, 0, TIERGB48{0xF000, 0xF000, 0xF000});
  struct Case {
    TIEBitmap* pic;
    const char* name;
  } cases[] = {{rgb.get(), "ieRGB24"}, {grey.get(), "ieGray8"}, {g16.get(), "ieGray16"},
               {f32.get(), "ie32f"},   {pal.get(), "iePalette8"}, {rgb48.get(), "ieRGB48"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(*c.pic, 0), (std::vector<int>{1, 1})) << c.name;
    EXPECT_EQ(Convert(*c.pic, 256), (std::vector<int>{0, 0})) << c.name;
    EXPECT_EQ(Convert(*c.pic, 128), (std::vector<int>{0, 1})) << c.name;
  }
}

TEST(ProcThreshold, Rgb48UsesTheHighBytes) {
  auto pic = Make(1, 1, ieRGB48);
  pic->SetPixelRGB48(0, 0, TIERGB48{0x80FF, 0x80FF, 0x80FF});  // luminance 128
  EXPECT_EQ(Convert(*pic, 128), (std::vector<int>{1}));
  EXPECT_EQ(Convert(*pic, 129), (std::vector<int>{0}));
}

TEST(ProcThreshold, MeanThreshold) {
  // Row mean (0 + 100 + 200 + 255) div 4 = 138: levels from 138 up are white.
  auto pic = MakeGray(4, 1, {0, 100, 200, 255});
  EXPECT_EQ(Convert(*pic, -1), (std::vector<int>{0, 0, 1, 1}));
}

TEST(ProcThreshold, MaxEntropyOfOneLevelStaysAtMinusTwo) {
  // No score exists (P is 0 or 1 for every t): the threshold stays -2 and
  // every level, black included, is white.
  for (const uint8_t level : {uint8_t(0), uint8_t(100), uint8_t(255)}) {
    auto pic = MakeGray(3, 2, std::vector<uint8_t>(6, level));
    EXPECT_EQ(Convert(*pic, -2), std::vector<int>(6, 1)) << int(level);
  }
  std::array<uint32_t, 256> counts{};
  counts[100] = 6;
  EXPECT_EQ(MaxEntropyThreshold(counts, 6, -7), -7);
}

TEST(ProcThreshold, MaxEntropyWinsWithAScoreOfZero) {
  // Half the pixels at 50, half at 200: for t in 51..200, P = 1/2 and
  // B = ln 2 / 2, so score = ln(1/4) + ln 2 + ln 2 = 0. Starting from minus
  // infinity the first such level, 51, is chosen (a best score starting at 0
  // never chose one and made the picture white).
  std::array<uint32_t, 256> counts{};
  counts[50] = 2;
  counts[200] = 2;
  EXPECT_EQ(MaxEntropyThreshold(counts, 4, -1), 51);
  auto pic = MakeGray(4, 1, {50, 200, 50, 200});
  EXPECT_EQ(Convert(*pic, -2), (std::vector<int>{0, 1, 0, 1}));
}

TEST(ProcThreshold, MaxEntropyPicksTheBestOfSeveralLevels) {
  // Levels 10 (1 pixel), 20 (1 pixel), 200 (2 pixels): p = 1/4, 1/4, 1/2,
  // T = 1.5 ln 2.
  //   t 11..20:  P 1/4, B = ln 4 / 4: ln(3/16) + ln 4 + ln 2 / (3/4)     = 0.637
  //   t 21..200: P 1/2, B = ln 2:     ln(1/4) + 2 ln 2 + (0.5 ln 2) x 2  = 0.693
  // The first level of the better run, 21, wins.
  std::array<uint32_t, 256> counts{};
  counts[10] = 1;
  counts[20] = 1;
  counts[200] = 2;
  EXPECT_EQ(MaxEntropyThreshold(counts, 4, -1), 21);
}

TEST(ProcThreshold, MaxEntropyTiesFollowTheRunningSums) {
  // Three levels with as many pixels at the ends: both cuts give the sum of
  // the two halves' entropies, equal in exact arithmetic. P and B are summed
  // share by share in level order, and those sums choose the cut (counting
  // the pixels below t instead chose the other one in these cases).
  struct Case {
    uint32_t ends, middle;
    int expected;
  } cases[] = {{1, 5, 101}, {1, 12, 1}, {1, 17, 101}, {1, 20, 1}};
  for (const auto& c : cases) {
    std::array<uint32_t, 256> counts{};
    counts[0] = c.ends;
    counts[100] = c.middle;
    counts[200] = c.ends;
    EXPECT_EQ(MaxEntropyThreshold(counts, 2 * c.ends + c.middle, -2), c.expected) << c.middle;
  }
  // The picture of the first case: the middle level falls on the dark side.
  auto pic = MakeGray(7, 1, {0, 100, 100, 100, 100, 100, 200});
  EXPECT_EQ(Convert(*pic, -2), (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
}

TEST(ProcThreshold, OneBitSourceIsCopied) {
  auto pic = Make(5, 1, ieBW1);
  pic->GetScanline(0)[0] = 0xA8;  // 10101
  for (int t : {-2, -1, 0, 128, 256}) EXPECT_EQ(Convert(*pic, t), (std::vector<int>{1, 0, 1, 0, 1})) << t;
}

TEST(ProcThreshold, ProgressPerRow) {
  auto pic = MakeGray(1, 2, {0, 255});
  std::vector<int> seen;
  Convert(*pic, 128, &seen);
  EXPECT_EQ(seen, (std::vector<int>{40, 80})) << "per = 100 / 2.5";
}

TEST(ProcThreshold, ProgressFactorIsSetAlsoForAnEmptySource) {
  // The factor is the job's whatever the picture holds: 100 / (H + 0.5).
  struct Case {
    int w, h;
    double per;
  } cases[] = {{0, 0, 200.0}, {3, 3, 100.0 / 3.5}};
  for (const Case& c : cases) {
    TIEBitmap src, dst;
    if (c.w > 0) src.Allocate(c.w, c.h, ieGray8);
    dst.Allocate(std::max(c.w, 1), std::max(c.h, 1), ieBW1);
    TIEProgressRec rec;
    rec.Per = -1;
    ConvertToBWByThreshold(src, dst, 128, rec);
    EXPECT_DOUBLE_EQ(rec.Per, c.per) << c.w << "x" << c.h;
  }
}

TEST(ProcThreshold, LuminanceHistogramOfOneBit) {
  auto pic = Make(3, 1, ieBW1);
  pic->SetPixelBW(1, 0, true);
  std::array<uint32_t, 256> counts;
  LuminanceHistogram(*pic, counts);
  EXPECT_EQ(counts[0], 2u);
  EXPECT_EQ(counts[1], 1u);
}

TEST(ProcThreshold, ComponentOperation) {
  auto pic = MakeRGB(3, 1, {C(0, 0, 0), C(128, 128, 128), C(255, 255, 255)});
  TImagingProc proc;
  proc.AutoUndo = true;
  TEvents ev;
  ev.Attach(proc);
  proc.SetAttachedIEBitmap(pic.get());
  proc.ConvertToBWThreshold(128);
  ASSERT_EQ(pic->GetPixelFormat(), ieBW1);
  EXPECT_EQ(PixelsBW(*pic), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(ev.progress, (std::vector<int>{66, 100})) << "trunc(100 / 1.5), then the final 100";
  EXPECT_EQ(proc.UndoCount(), 0) << "a 3 x 1 picture takes no undo entry";

  auto big = MakeGray(2, 2, {0, 255, 255, 0});
  proc.SetAttachedIEBitmap(big.get());
  proc.ConvertToBWThreshold(-1);
  EXPECT_EQ(proc.UndoCaption(proc.UndoCount() - 1), "ConvertToBWThreshold -1");
  EXPECT_EQ(PixelsBW(*big), (std::vector<int>{0, 1, 1, 0}));
}

TEST(ProcThreshold, PutThresholdBitWritesFromTheMostSignificantBitAcrossBytes) {
  // Ten bits into bytes that hold other bits: white sets, black clears, and
  // the eleventh bit onwards is left alone.
  uint8_t row[2] = {0x0F, 0xFF};
  TThresholdBitContext context{row, 0};
  const uint32_t colours[10] = {0xFFFFFF, 0, 0x000100, 0, 0, 0, 0, 0x010000, 0, 0xFFFFFF};
  for (uint32_t c : colours) PutThresholdBit(c, context);
  EXPECT_EQ(context.Bit, 10);
  EXPECT_EQ(row[0], 0b10100001);
  EXPECT_EQ(row[1], 0b01111111);
}

TEST(ProcThreshold, FloatValuesOutsideTheUnitRangeKeepTheirLevel) {
  // trunc(value x 255): 2.0 is level 510 and -0.5 is -127; a threshold beyond
  // 0..255 still sees those levels. The histogram puts them in its end bins.
  auto pic = Make(4, 1, ie32f);
  const float values[4] = {-0.5f, 0.5f, 2.0f, 1.0f};
  for (int x = 0; x < 4; ++x) pic->SetPixelFloat(x, 0, values[x]);
  const struct {
    int threshold;
    std::vector<int> bits;
  } cases[] = {
      {300, {0, 0, 1, 0}},   // only 510 reaches 300
      {510, {0, 0, 1, 0}},   // 510 >= 510
      {511, {0, 0, 0, 0}},   //
      {-100, {0, 1, 1, 1}},  // -127 < -100
      {-127, {1, 1, 1, 1}},  // -127 >= -127
      {128, {0, 0, 1, 1}},   // 127 (0.5) stays black
  };
  for (const auto& c : cases) EXPECT_EQ(Convert(*pic, c.threshold), c.bits) << c.threshold;

  std::array<uint32_t, 256> counts;
  LuminanceHistogram(*pic, counts);
  EXPECT_EQ(counts[0], 1u);
  EXPECT_EQ(counts[127], 1u);
  EXPECT_EQ(counts[255], 2u);
}
