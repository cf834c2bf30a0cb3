// Fast linear, area-coverage and black-and-white resamplers.
#include "imaging/resamplers.h"

#include <gtest/gtest.h>

#include "imaging/proc_fixtures.h"

using namespace procfix;

namespace {

std::unique_ptr<TIEBitmap> GreyRow(const std::vector<uint8_t>& levels) {
  std::vector<TIERGB> px;
  for (uint8_t v : levels) px.push_back(C(v, v, v));
  return MakeRGB(int(levels.size()), 1, px);
}

std::vector<int> Reds(TIEBitmap& b) {
  std::vector<int> v;
  for (const TIERGB& p : PixelsRGB(b)) v.push_back(p.r);
  return v;
}

// A white w x h page with black pixels at the given points.
std::unique_ptr<TIEBitmap> Page(int w, int h, std::initializer_list<std::pair<int, int>> black) {
  auto b = Make(w, h, ieBW1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelBW(x, y, true);
  for (auto [x, y] : black) b->SetPixelBW(x, y, false);
  return b;
}

}  // namespace

TEST(FastLinear, RowsWorkedOutByHand) {
  struct Case {
    std::vector<uint8_t> in;
    int width;
    std::vector<int> out;
  } cases[] = {
      // Centres i / 2; the half step floors: 0 + 127.5 -> 127, 255 - 127.5 -> 127.
      {{0, 255}, 4, {0, 127, 255, 255}},
      {{255, 0}, 4, {255, 127, 0, 0}},
      // Halving: target 0 averages columns 0..2, target 1 column 2 only.
      {{0, 10, 20, 30}, 2, {10, 20}},
  };
  for (const Case& c : cases) {
    auto src = GreyRow(c.in);
    auto dst = Make(c.width, 1, ieRGB24);
    ResampleFastLinearRGB24(*src, *dst, TIEProgressRec{});
    EXPECT_EQ(Reds(*dst), c.out);
    auto plane = MakeGray(int(c.in.size()), 1, c.in);
    auto planeOut = Make(c.width, 1, ieGray8);
    ResampleFastLinearGray8(*plane, *planeOut, TIEProgressRec{});
    std::vector<int> grey;
    for (uint8_t v : PixelsByte(*planeOut)) grey.push_back(v);
    EXPECT_EQ(grey, c.out);
  }
}

TEST(FastLinear, VerticalEnlargementInterpolatesRows) {
  auto src = MakeRGB(1, 2, {C(0, 0, 0), C(200, 200, 200)});
  auto dst = Make(1, 4, ieRGB24);
  ResampleFastLinearRGB24(*src, *dst, TIEProgressRec{});
  EXPECT_EQ(Reds(*dst), (std::vector<int>{0, 100, 200, 200}));
}

TEST(FastLinear, SameSizeCopies) {
  auto src = GreyRow({3, 7, 250});
  auto dst = Make(3, 1, ieRGB24);
  ResampleFastLinearRGB24(*src, *dst, TIEProgressRec{});
  EXPECT_EQ(Reds(*dst), (std::vector<int>{3, 7, 250}));
}

TEST(FastLinear, AnAxisWhoseSizeStaysKeepsTheBoxRule) {
  // 4 x 1 to 4 x 3: the width keeps its size, so each column is averaged with
  // its right neighbour (the box of a scale of 1); 1 x 4 to 3 x 4 likewise
  // averages each row with the one below.
  auto row = GreyRow({0, 100, 200, 40});
  auto wide = Make(4, 3, ieRGB24);
  ResampleFastLinearRGB24(*row, *wide, TIEProgressRec{});
  EXPECT_EQ(Reds(*wide), (std::vector<int>{50, 150, 120, 40, 50, 150, 120, 40, 50, 150, 120, 40}));
  auto column = MakeGray(1, 4, {0, 100, 200, 40});
  auto tall = Make(3, 4, ieGray8);
  ResampleFastLinearGray8(*column, *tall, TIEProgressRec{});
  std::vector<int> grey;
  for (uint8_t v : PixelsByte(*tall)) grey.push_back(v);
  EXPECT_EQ(grey, (std::vector<int>{50, 50, 50, 150, 150, 150, 120, 120, 120, 40, 40, 40}));
}

TEST(CubicInterpolate, WeightsOfMinusOne) {
  EXPECT_DOUBLE_EQ(CubicInterpolate4(10, 20, 30, 40, 0), 20);
  // k(1.5) = -0.125, k(0.5) = 0.625.
  EXPECT_DOUBLE_EQ(CubicInterpolate4(0, 0, 200, 200, 0.5), 100);
  EXPECT_DOUBLE_EQ(CubicInterpolate4(0, 200, 200, 200, 0.5), 225);
  EXPECT_DOUBLE_EQ(CubicInterpolate4(255, 255, 0, 0, 0.5), 127.5);
  EXPECT_DOUBLE_EQ(CubicInterpolate4(0, 255, 255, 0, 0.5), 255);  // 318.75 clamped
  EXPECT_DOUBLE_EQ(CubicInterpolate4(255, 0, 0, 255, 0.5), 0);    // -63.75 clamped
  EXPECT_DOUBLE_EQ(CubicInterpolate4(0, 0, 255, 255, 0.0), 0);
}

TEST(AreaResampler, SameSizeCopiesExactly) {
  for (int mode : {0, 1}) {
    auto src = MakeRGB(3, 2, {C(1, 2, 3), C(40, 50, 60), C(255, 0, 128), C(9, 9, 9), C(100, 200, 50), C(7, 8, 9)});
    auto dst = Make(3, 2, ieRGB24);
    ResampleAreaInterpolated(*src, *dst, mode, TIEProgressRec{});
    EXPECT_EQ(PixelsRGB(*dst), PixelsRGB(*src)) << "mode " << mode;
  }
}

TEST(AreaResampler, HalvingAveragesBlocks) {
  // 4 x 2 to 2 x 1: each target covers 2 x 2 source pixels with weight 1.
  auto src = MakeRGB(4, 2, {C(0, 0, 0), C(100, 100, 100), C(10, 10, 10), C(30, 30, 30), C(20, 20, 20),
                            C(80, 80, 80), C(50, 50, 50), C(70, 70, 70)});
  auto dst = Make(2, 1, ieRGB24);
  ResampleAreaInterpolated(*src, *dst, 0, TIEProgressRec{});
  EXPECT_EQ(Reds(*dst), (std::vector<int>{50, 40}));
}

TEST(AreaResampler, OtherLayoutsAreLeftAlone) {
  auto src = MakeGray(2, 1, {0, 200});
  auto dst = MakeGray(4, 1, {9, 9, 9, 9});
  ResampleAreaInterpolated(*src, *dst, 0, TIEProgressRec{});
  EXPECT_EQ(PixelsByte(*dst), (std::vector<uint8_t>{9, 9, 9, 9}));
}

TEST(Projections, BlackWinsAndWhiteWinsOnAPage) {
  // 8 x 8 to 2 x 2: c(i) = 4i, rows likewise; target (1, 1) sees columns and
  // rows 0..4, so the black pixel at (2, 2) decides it with black wins only.
  auto page = Page(8, 8, {{2, 2}});
  auto bw = Make(2, 2, ieRGB24);
  ProjectBWToBW(*page, *bw, false, TIEProgressRec{});
  ASSERT_EQ(bw->GetPixelFormat(), ieBW1);
  EXPECT_EQ(PixelsBW(*bw), (std::vector<int>{1, 1, 1, 0}));
  auto wb = Make(2, 2, ieBW1);
  ProjectBWToBW(*page, *wb, true, TIEProgressRec{});
  EXPECT_EQ(PixelsBW(*wb), (std::vector<int>{1, 1, 1, 1}));
  // A black pixel after the last sample point is never looked at.
  auto late = Page(8, 8, {{6, 6}});
  auto out = Make(2, 2, ieBW1);
  ProjectBWToBW(*late, *out, false, TIEProgressRec{});
  EXPECT_EQ(PixelsBW(*out), (std::vector<int>{1, 1, 1, 1}));
}

TEST(Projections, MiddleGreyDecidesNeither) {
  auto src = MakeRGB(2, 1, {C(128, 128, 128), C(128, 128, 128)});
  auto black = Make(1, 1, ieBW1);
  ProjectRGB24ToBW(*src, *black, false, TIEProgressRec{});
  EXPECT_EQ(PixelsBW(*black), (std::vector<int>{1}));  // not darkened
  auto white = Make(1, 1, ieBW1);
  ProjectRGB24ToBW(*src, *white, true, TIEProgressRec{});
  EXPECT_EQ(PixelsBW(*white), (std::vector<int>{0}));  // not lightened
  auto dark = MakeRGB(1, 1, {C(127, 127, 127)});
  ProjectRGB24ToBW(*dark, *black, false, TIEProgressRec{});
  EXPECT_EQ(PixelsBW(*black), (std::vector<int>{0}));
}

TEST(BWToGray, OneToOneGivesABWCopy) {
  auto page = Page(3, 2, {{1, 1}});
  auto dst = Make(3, 2, ieRGB24);
  ResampleBWFastToGray(*page, *dst, TIEProgressRec{});
  ASSERT_EQ(dst->GetPixelFormat(), ieBW1);
  EXPECT_EQ(PixelsBW(*dst), PixelsBW(*page));
}

TEST(BWToGray, EnlargementInterpolatesBits) {
  auto page = Page(2, 1, {{0, 0}});
  auto dst = Make(4, 1, ieRGB24);
  ResampleBWFastToGray(*page, *dst, TIEProgressRec{});
  EXPECT_EQ(Reds(*dst), (std::vector<int>{0, 127, 255, 255}));
}

TEST(BWToGray, ReductionCountsSetBitsInWindows) {
  // 4 x 4, columns 0..1 black: cx = cy = 2. Row windows 0..1 and 1..3,
  // column windows 0..1 (all black) and 1..3 (two of three white).
  auto page = Page(4, 4, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}});
  auto dst = Make(2, 2, ieRGB24);
  ResampleBWFastToGray(*page, *dst, TIEProgressRec{});
  EXPECT_EQ(Reds(*dst), (std::vector<int>{0, 170, 0, 170}));
  auto part = Make(1, 1, ieRGB24);
  // Columns 2..3, rows 0..3 into one pixel: cx = 2, cy = 4; the window reaches
  // half a window left (column 1, black) and rows 0..trunc(4 / 2) = 0..2.
  ReduceBWRectToGray(*page, 2, 0, *part, 3, 3);
  EXPECT_EQ(Reds(*part), (std::vector<int>{170}));
}

TEST(FastLinear, SameSizeIsACopyOfThePicture) {
  // Both scales 1: the target becomes a copy (Assign), alpha channel included.
  auto src = GreyRow({10, 20, 30});
  src->SetAlphaAt(1, 0, 77);
  auto dst = Make(3, 1, ieRGB24);
  ResampleFastLinearRGB24(*src, *dst, TIEProgressRec{});
  EXPECT_EQ(Reds(*dst), (std::vector<int>{10, 20, 30}));
  ASSERT_TRUE(dst->HasAlphaChannel());
  EXPECT_EQ(dst->GetAlphaAt(1, 0), 77);
}

TEST(FastLinear, SameSizeCopiesWhateverTheTargetLayout) {
  // At scale 1 the target becomes a copy of the source, layout included, even
  // when it was allocated in another layout.
  using Resampler = void (*)(TIEBitmap&, TIEBitmap&, const TIEProgressRec&);
  struct Case {
    const char* name;
    Resampler resample;
    TIEPixelLayout sourceLayout, targetLayout;
  } cases[] = {
      {"colour into grey", ResampleFastLinearRGB24, ieRGB24, ieGray8},
      {"grey into colour", ResampleFastLinearGray8, ieGray8, ieRGB24},
  };
  for (const Case& c : cases) {
    auto src = c.sourceLayout == ieRGB24 ? GreyRow({10, 20, 30}) : MakeGray(3, 1, {10, 20, 30});
    auto dst = Make(3, 1, c.targetLayout);
    c.resample(*src, *dst, TIEProgressRec{});
    ASSERT_EQ(dst->GetPixelFormat(), c.sourceLayout) << c.name;
    ASSERT_EQ(dst->GetWidth(), 3) << c.name;
    if (c.sourceLayout == ieRGB24)
      EXPECT_EQ(Reds(*dst), (std::vector<int>{10, 20, 30})) << c.name;
    else
      EXPECT_EQ(PixelsByte(*dst), (std::vector<uint8_t>{10, 20, 30})) << c.name;
  }
}

TEST(BWToGray, RectangleRowWindowsStartAtItsTopRow) {
  // A 4 x 8 page whose rows 0 and 1 are black. The rectangle is columns 0..3,
  // rows 2..5 (all white): the row window of each target row is clamped as an
  // offset from the rectangle's top, so the black rows above it are never
  // counted. Columns: cx = 4, window 0..2.
  std::initializer_list<std::pair<int, int>> black = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}};
  auto page = Page(4, 8, black);
  struct Case {
    int height;  // target height: cy = 4 / height
    std::vector<int> out;
  } cases[] = {
      // cy = 4: offsets trunc(-2) -> 0 .. trunc(2) = 2: rows 2..4.
      {1, {255}},
      // cy = 2: row 0 offsets -1 -> 0 .. 1 (rows 2..3); row 1 offsets 1..3 (rows 3..5).
      {2, {255, 255}},
  };
  for (const Case& c : cases) {
    auto dst = Make(1, c.height, ieRGB24);
    ReduceBWRectToGray(*page, 0, 2, *dst, 5, 3);
    EXPECT_EQ(Reds(*dst), c.out) << "height " << c.height;
  }
  // The same rectangle one row lower sees the black row only through its own
  // first row: rows 1..4 with cy = 4 give offsets 0..2, rows 1..3: 3 of 9 pixels black.
  auto dst = Make(1, 1, ieRGB24);
  ReduceBWRectToGray(*page, 0, 1, *dst, 4, 3);
  EXPECT_EQ(Reds(*dst), (std::vector<int>{255 * 6 / 9}));
}

TEST(Resamplers, AnEmptyTargetStillRunsItsRows) {
  // Nothing is written, but the target of a projection becomes 1-bit and each
  // pass reports its progress as usual.
  std::vector<int> seen;
  TIEProgressRec progress;
  progress.OnProgress = [&](void*, int percent) { seen.push_back(percent); };

  // Projection into 0 x 3: 100 / 3.5 per row: 0, 28, 57.
  auto page = Page(4, 4, {{1, 1}});
  TIEBitmap projected;
  projected.Allocate(0, 3, ieRGB24);
  ProjectBWToBW(*page, projected, false, progress);
  EXPECT_EQ(projected.GetPixelFormat(), ieBW1);
  EXPECT_EQ(seen, (std::vector<int>{0, 28, 57}));

  // Fast linear 2 x 2 into 0 x 3: factor 100 / 5.5; source rows 0, 1 give 0, 18,
  // target rows 0..2 give trunc(factor x (2 + j)) = 36, 54, 72.
  const std::vector<int> passes{0, 18, 36, 54, 72};
  seen.clear();
  auto colour = MakeRGB(2, 2, {C(1, 2, 3), C(4, 5, 6), C(7, 8, 9), C(10, 11, 12)});
  TIEBitmap flat;
  flat.Allocate(0, 3, ieRGB24);
  ResampleFastLinearRGB24(*colour, flat, progress);
  EXPECT_EQ(seen, passes);

  // 1-bit to grey enlarges in y (3 / 2), so it interpolates with the same passes.
  seen.clear();
  auto bits = Page(2, 2, {{0, 0}});
  TIEBitmap grey;
  grey.Allocate(0, 3, ieRGB24);
  ResampleBWFastToGray(*bits, grey, progress);
  EXPECT_EQ(seen, passes);
}
