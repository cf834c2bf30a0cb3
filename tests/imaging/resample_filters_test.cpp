// Kernel resampler, plain stretch and the resample dispatch.
#include "imaging/resample_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "imaging/imaging_proc_geometry.h"
#include "imaging/proc_fixtures.h"
#include "platform/bitmap.h"

using namespace procfix;

namespace {

// A grey ramp row of levels, as ieRGB24.
std::unique_ptr<TIEBitmap> Ramp(const std::vector<uint8_t>& levels) {
  std::vector<TIERGB> px;
  for (uint8_t v : levels) px.push_back(C(v, v, v));
  return MakeRGB(int(levels.size()), 1, px);
}

std::vector<int> RedRow(TIEBitmap& b) {
  std::vector<int> v;
  for (int x = 0; x < b.GetWidth(); ++x) v.push_back(b.GetPixelRGB24(x, 0).r);
  return v;
}

struct FilterCase {
  TResampleFilter filter;
  std::vector<int> expected;  // the row [0, 200] resampled to 3 (1..8) or 4 (9..11) pixels
};

// Worked out by hand. Enlarging 2 -> 3 pixels: scale (3-1)/(2-1) = 2, target
// centres 0, 0.5, 1; weights round(K(centre - j) x 256), indices outside
// 0..1 reflected (-1 -> 1, 2 -> 1, 3 -> 0, -2 -> 2 -> clamped 1).
//  Triangle/Hermite/Linear: K(0.5) = 0.5 -> 128 + 128 -> 100; corners K(0)=1.
//  Bell: middle 128 + 128 -> 100; corner 0: K(0) = 0.75 (192) at 0, K(1) =
//    0.125 (32) at j = -1 and 1, both index 1 -> 200 x 64 / 256 = 50; corner
//    2: 32 at 0, 192 + 32 at 1 -> 200 x 224 / 256 = 175.
//  BSpline: K(0.5) = 0.479 -> 123, K(1.5) = 0.0208 -> 5; middle: index 1
//    gets 5 + 123 + 5 of s = 256 -> 26600 / 256 = 103; corner 0: K(0) = 2/3
//    -> 171, K(1) = 1/6 -> 43 twice at index 1, s = 257 -> 17200 / 257 = 66;
//    corner 2: 171 + 43 at index 1 -> 42800 / 257 = 166.
//  Lanczos3: K(0.5) = 6/pi^2 -> 156, K(1.5) = -4/(3 pi^2) -> -35, K(2.5) ->
//    6; index 1 gets 6 - 35 + 156 - 35 = 92, s = 254 -> 18400 / 254 = 72;
//    corners: K at whole numbers is 0 except K(0) -> 0 and 200.
//  Mitchell: K(0.5) -> 137, K(1.5) -> -9: index 1 gets 137 - 18, s = 256 ->
//    92; K(0) = 16/18 -> 228, K(1) = 1/18 -> 14: corner 0 = 200 x 28 / 256 =
//    21, corner 2 = 200 x 242 / 256 = 189.
//  Nearest (box, -0.5 < x <= 0.5): centre 0.5 takes j = 0 only -> 0.
// Enlarging 2 -> 4 pixels:
//  FastLinear: centres i / 2: 0, 0 + 200 x 65536 shr 17 = 100, 200, 200.
//  Bilinear (area, rx = 0.5, fraction of each segment's end): segments of 0.5
//    end at fx 0.5, 1, 0.5, 1 -> 100, 200, 200, 200.
//  Bicubic: k(1.5) = -0.125, k(0.5) = 0.625: first = 200 x 0.5 = 100, third
//    = 200 x (0.625 + 0.625 - 0.125) = 225.
const FilterCase kFilterCases[] = {
    {rfTriangle, {0, 100, 200}},  {rfHermite, {0, 100, 200}},  {rfBell, {50, 100, 175}},
    {rfBSpline, {66, 103, 166}},  {rfLanczos3, {0, 72, 200}},  {rfMitchell, {21, 92, 189}},
    {rfNearest, {0, 0, 200}},     {rfLinear, {0, 100, 200}},   {rfFastLinear, {0, 100, 200, 200}},
    {rfBilinear, {100, 200, 200, 200}}, {rfBicubic, {100, 200, 225, 200}},
};

}  // namespace

TEST(ResampleFilters, KernelValuesAtKnownPoints) {
  EXPECT_DOUBLE_EQ(TriangleFilter(0.25), 0.75);
  EXPECT_DOUBLE_EQ(HermiteFilter(0.5), 0.5);
  EXPECT_DOUBLE_EQ(BellFilter(1.0), 0.125);
  EXPECT_NEAR(BSplineFilter(0), 2.0 / 3.0, 1e-15);
  EXPECT_DOUBLE_EQ(Sinc(0), 1.0);
  EXPECT_NEAR(Lanczos3Filter(0.5), 6 / (M_PI * M_PI), 1e-12);
  EXPECT_DOUBLE_EQ(Lanczos3Filter(3.0), 0.0);
  EXPECT_NEAR(MitchellFilter(0), 16.0 / 18.0, 1e-15);
  EXPECT_NEAR(MitchellFilter(2.0), 0.0, 1e-15);
  EXPECT_EQ(BoxFilter(0.5), 1.0);
  EXPECT_EQ(BoxFilter(-0.5), 0.0);
  EXPECT_EQ(LinearFilter(-1.0), 0.0);
  EXPECT_EQ(LinearFilter(-0.25), 0.75);
  EXPECT_EQ(ResampleKernel(rfBell).Support, 1.5);
  EXPECT_EQ(ResampleKernel(rfNearest).Support, 1.0);
  EXPECT_EQ(ResampleKernel(rfFastLinear).Filter, nullptr);
}

TEST(ResampleFilters, LinearKernelRoundsItsExtendedSumOnce) {
  // Summed in extended precision, 1 - 2^-54 - 2^-106 is held as 1 - 2^-54,
  // halfway between two doubles, and rounds to the even 1.0; a double sum
  // rounds the exact value straight down to 1 - 2^-53.
  if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no extended precision here";
  const double tiny = 0x1p-54 + 0x1p-106;
  const struct {
    double x;
    double expected;
  } cases[] = {{-tiny, 1.0}, {tiny, 1.0}, {-1.0 + 0x1p-52, 0x1p-52}, {0.5, 0.5}};
  for (const auto& c : cases) EXPECT_EQ(LinearFilter(c.x), c.expected) << "x = " << c.x;
}

TEST(ResampleFilters, EveryFilterResamplesARampAsWorkedOut) {
  for (const FilterCase& c : kFilterCases) {
    auto src = Ramp({0, 200});
    auto dst = Make(int(c.expected.size()), 1, ieRGB24);
    ResampleIEBitmap(*src, *dst, c.filter, TIEProgressRec{});
    EXPECT_EQ(RedRow(*dst), c.expected) << "filter " << int(c.filter);
    EXPECT_EQ(PixelsRGB(*dst)[1].b, PixelsRGB(*dst)[1].r) << "channels differ, filter " << int(c.filter);
  }
}

TEST(ResampleFilters, ProjectionsOfARampGiveOneBit) {
  // Columns c(i) = trunc(2/4 x i) = 0, 0, 1, 1: targets see columns 0, 0..0,
  // 0..1 and 1..1; black wins darkens the first three, white wins lightens the
  // last two.
  for (auto [filter, expected] : {std::pair{rfProjectBW, std::vector<int>{0, 0, 0, 1}},
                                  std::pair{rfProjectWB, std::vector<int>{0, 0, 1, 1}}}) {
    auto src = Ramp({0, 200});
    auto dst = Make(4, 1, ieRGB24);
    ResampleIEBitmap(*src, *dst, filter, TIEProgressRec{});
    ASSERT_EQ(dst->GetPixelFormat(), ieBW1);
    EXPECT_EQ(PixelsBW(*dst), expected) << "filter " << int(filter);
  }
}

TEST(ResampleFilters, ContributorIndicesAreReflectedOnceThenClamped) {
  // An index left of 0 is mirrored to -j and one past the end to 2n - 1 - j,
  // once each; what still lies outside is clamped. Worked out by hand:
  //  3 -> 2, Lanczos3, column 0: scale 1/2, reach 6; non-zero weights at
  //    j = -5, -3, -1, 0, 1, 3, 5 -> 5 (clamped 2), 3 (2), 1, 0, 1, 2, 0.
  //  2 -> 1, BSpline: scale 1/2, reach 4; j = -3..3 -> 3 (1), 2 (1), 1, 0,
  //    1, 1, 0.
  //  4 -> 2, Triangle, column 1: centre 3, reach 3; j = 1..5 -> 1, 2, 3, 3, 2.
  struct Case {
    int source, target;
    TResampleFilter filter;
    int column;
    std::vector<int> pixels;
  } cases[] = {
      {3, 2, rfLanczos3, 0, {2, 2, 1, 0, 1, 2, 0}},
      {2, 1, rfBSpline, 0, {1, 1, 1, 0, 1, 1, 0}},
      {4, 2, rfTriangle, 1, {1, 2, 3, 3, 2}},
  };
  for (const auto& c : cases) {
    const auto lists = BuildContributors(c.source, c.target, c.filter);
    ASSERT_EQ(int(lists.size()), c.target);
    std::vector<int> pixels;
    for (const TContributor& e : lists[size_t(c.column)].Entries) pixels.push_back(e.Pixel);
    EXPECT_EQ(pixels, c.pixels) << c.source << " -> " << c.target << " filter " << int(c.filter);
  }
}

TEST(ResampleFilters, TwoByTwoToThreeByThreeTriangleAveragesTheCentre) {
  auto src = MakeRGB(2, 2, {C(10, 10, 10), C(20, 20, 20), C(30, 30, 30), C(40, 40, 40)});
  auto dst = Make(3, 3, ieRGB24);
  ResampleIEBitmap(*src, *dst, rfTriangle, TIEProgressRec{});
  std::vector<int> red;
  for (const TIERGB& p : PixelsRGB(*dst)) red.push_back(p.r);
  EXPECT_EQ(red, (std::vector<int>{10, 15, 20, 20, 25, 30, 30, 35, 40}));
}

// Every filter replicates a single pixel; the projections make their 1-bit
// picture of it as of any other.
TEST(ResampleFilters, OnePixelSourceIsReplicatedByEveryFilter) {
  for (int f = 0; f < kResampleFilterCount; ++f) {
    auto src = MakeRGB(1, 1, {C(10, 20, 30)});
    auto dst = Make(3, 2, ieRGB24);
    ResampleIEBitmap(*src, *dst, TResampleFilter(f), TIEProgressRec{});
    if (f == rfProjectBW || f == rfProjectWB) {
      EXPECT_EQ(dst->GetPixelFormat(), ieBW1) << "filter " << f;
      continue;
    }
    // The bicubic area walk's weights may fall a level short of the pixel.
    const int slack = f == rfBicubic ? 1 : 0;
    for (const TIERGB& p : PixelsRGB(*dst)) {
      EXPECT_NEAR(p.r, 10, slack) << "filter " << f;
      EXPECT_NEAR(p.g, 20, slack) << "filter " << f;
      EXPECT_NEAR(p.b, 30, slack) << "filter " << f;
    }
  }
}

TEST(ResampleFilters, OnePixelBWSourceGivesItsGreyWithKernelFilters) {
  auto src = Make(1, 1, ieBW1);
  src->SetPixelBW(0, 0, true);
  auto dst = Make(2, 2, ieRGB24);
  ResampleBWFiltered(*src, *dst, rfLanczos3);
  for (const TIERGB& p : PixelsRGB(*dst)) EXPECT_EQ(p, C(255, 255, 255));
}

TEST(ResampleFilters, Gray8IsFilteredOnItsChannel) {
  auto src = MakeGray(2, 1, {0, 200});
  auto dst = Make(3, 1, ieGray8);
  ResampleIEBitmap(*src, *dst, rfTriangle, TIEProgressRec{});
  EXPECT_EQ(PixelsByte(*dst), (std::vector<uint8_t>{0, 100, 200}));
}

TEST(ResampleFilters, PaletteIndicesAreStretchedNotMixed) {
  auto src = Make(2, 1, iePalette8);
  src->SetPaletteEntry(3, 0xFF0000);
  src->SetPaletteEntry(7, 0x0000FF);
  src->SetPixelByte(0, 0, 3);
  src->SetPixelByte(1, 0, 7);
  auto dst = Make(4, 1, iePalette8);
  ResampleIEBitmap(*src, *dst, rfLanczos3, TIEProgressRec{});
  EXPECT_EQ(PixelsByte(*dst), (std::vector<uint8_t>{3, 3, 7, 7}));
  EXPECT_EQ(dst->GetPaletteEntry(7).b, 255);
}

TEST(ResampleFilters, OtherLayoutsAreFilteredAsColourAndConvertedBack) {
  auto src = Make(2, 1, ieGray16);
  src->SetPixelWord(0, 0, 0);
  src->SetPixelWord(1, 0, 200 * 257);
  auto dst = Make(3, 1, ieGray16);
  dst->SetPixelWord(1, 0, 12345);  // must be overwritten
  ResampleIEBitmap(*src, *dst, rfTriangle, TIEProgressRec{});
  EXPECT_EQ(dst->GetPixelWord(0, 0) >> 8, 0);
  EXPECT_EQ(dst->GetPixelWord(1, 0) >> 8, 100);
  EXPECT_EQ(dst->GetPixelWord(2, 0) >> 8, 200);
}

TEST(ResampleFilters, StretchCopiesWholeCellsOfEveryLayout) {
  for (TIEPixelLayout l : {ieBW1, iePalette8, ieGray8, ieGray16, ieRGB24, ie32f, ieCMYK, ieRGB48, ieCIELab}) {
    auto src = Make(2, 1, l);
    uint8_t* row = src->GetScanline(0);
    const int cell = IELayoutCellSize(l);
    if (l == ieBW1)
      row[0] = 0x40;  // pixel 0 black, pixel 1 white
    else
      for (int i = 0; i < 2 * cell; ++i) row[i] = uint8_t(11 + i);
    auto dst = Make(4, 1, l);
    StretchIEBitmap(*src, *dst, TIEProgressRec{});
    const uint8_t* out = dst->GetScanline(0);
    if (l == ieBW1) {
      EXPECT_EQ(PixelsBW(*dst), (std::vector<int>{0, 0, 1, 1}));
      continue;
    }
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(std::memcmp(out + x * cell, src->GetScanline(0) + (x / 2) * cell, size_t(cell)), 0)
          << "layout " << int(l) << " pixel " << x;
  }
}

TEST(ResampleFilters, TargetSizeRules) {
  struct Case {
    int nw, nh, w, h;
  } cases[] = {{-1, 0, 1, 300}, {200, -1, 200, 150}, {-200, 0, 200, 300}, {0, 0, 400, 300}, {-1, 150, 200, 150},
               {5, -7, 5, 7}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    ResolveResampleSize(400, 300, c.nw, c.nh, w, h);
    EXPECT_EQ(w, c.w) << c.nw << "," << c.nh;
    EXPECT_EQ(h, c.h) << c.nw << "," << c.nh;
  }
}

TEST(ResampleFilters, TransparentPixelsTurnMiddleGreyAndAlphaIsResampled) {
  auto src = MakeRGB(2, 1, {C(255, 0, 0), C(0, 0, 255)});
  src->GetAlphaChannel()->SetPixelByte(0, 0, 0);
  src->GetAlphaChannel()->SetPixelByte(1, 0, 200);
  src->GetAlphaChannel()->SetFull(false);
  auto dst = Make(3, 1, ieRGB24);
  ResampleWithAlpha(*src, *dst, rfTriangle, TIEProgressRec{});
  EXPECT_EQ(src->GetPixelRGB24(0, 0), C(128, 128, 128));
  ASSERT_TRUE(dst->HasAlphaChannel());
  EXPECT_EQ(PixelsByte(*dst->GetAlphaChannel()), (std::vector<uint8_t>{0, 100, 200}));
  EXPECT_FALSE(dst->GetAlphaChannel()->Full());
  EXPECT_EQ(dst->GetPixelRGB24(1, 0), C(64, 64, 191));  // (128 + 0) / 2, (128 + 255) / 2
}

TEST(ResampleFilters, BWSourceGivesGreyWithKernelsAndStaysBWWithProjections) {
  auto src = Make(2, 1, ieBW1);
  src->SetPixelBW(0, 0, false);
  src->SetPixelBW(1, 0, true);
  auto grey = Make(3, 1, ieRGB24);
  ResampleWithAlpha(*src, *grey, rfTriangle, TIEProgressRec{});
  ASSERT_EQ(grey->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(RedRow(*grey), (std::vector<int>{0, 127, 255}));  // 255 x 128 / 256 truncated
  auto bw = Make(4, 1, ieRGB24);
  ResampleWithAlpha(*src, *bw, rfProjectWB, TIEProgressRec{});
  EXPECT_EQ(bw->GetPixelFormat(), ieBW1);
}

TEST(ResampleFilters, KernelProgressCountsSourceRowsThenTargetColumns) {
  // 4 x 2 to 3 x 5: factor 100 / (2 + 3 + 0.5); after source rows 0, 1 and
  // then after target columns 0, 1, 2 (not after the 5 target rows).
  std::vector<TIERGB> px;
  for (int i = 0; i < 8; ++i) px.push_back(C(uint8_t(30 * i), uint8_t(200 - 20 * i), uint8_t(7 * i)));
  auto src = MakeRGB(4, 2, px);
  auto quiet = Make(3, 5, ieRGB24);
  ResampleIEBitmap(*src, *quiet, rfMitchell, TIEProgressRec{});
  auto dst = Make(3, 5, ieRGB24);
  std::vector<int> seen;
  TIEProgressRec p;
  p.OnProgress = [&](void*, int v) { seen.push_back(v); };
  ResampleIEBitmap(*src, *dst, rfMitchell, p);
  EXPECT_EQ(seen, (std::vector<int>{18, 36, 54, 72, 90}));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(dst->GetPixelRGB24(x, y), quiet->GetPixelRGB24(x, y)) << "the same pixels with a listener, " << x
                                                                       << "," << y;
}

// ---- the component's operation ---------------------------------------------

TEST(ResampleOperation, BothSizesNegativeKeepThePictureButRecordUndo) {
  auto pic = MakeRGB(2, 2, {C(1, 2, 3), C(4, 5, 6), C(7, 8, 9), C(10, 11, 12)});
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.AutoUndo = true;
  TEvents ev;
  ev.Attach(proc);
  ProcResample(proc, -1, -1, rfLanczos3);
  EXPECT_EQ(pic->GetWidth(), 2);
  EXPECT_EQ(pic->GetPixelRGB24(1, 1), C(10, 11, 12));
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaption(0), "Resample -1,-1");
  EXPECT_EQ(ev.finished, 1);
}

TEST(ResampleOperation, ResizesKeepingAspectAndNotifiesTwice) {
  auto pic = Make(40, 30, ieRGB24);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  TEvents ev;
  ev.Attach(proc);
  ProcResample(proc, 20, -1, rfTriangle);
  EXPECT_EQ(pic->GetWidth(), 20);
  EXPECT_EQ(pic->GetHeight(), 15);
  EXPECT_EQ(ev.finished, 2);
  EXPECT_EQ(ev.progress.back(), 100);
}

TEST(ResampleOperation, ResamplesAnAttachedPlatformBitmap) {
  TBitmap bmp(8, 6, pf24bit);
  TImagingProc proc;
  proc.SetAttachedBitmap(&bmp);
  ProcResample(proc, -1, 3, rfFastLinear);
  EXPECT_EQ(bmp.Width(), 4);
  EXPECT_EQ(bmp.Height(), 3);
  EXPECT_EQ(bmp.GetPixel(2, 1), clWhite);
}
