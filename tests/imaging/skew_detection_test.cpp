// Skew detection on synthetic pages.
#include "imaging/skew_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/imaging_proc_geometry.h"
#include "imaging/proc_fixtures.h"

using namespace procfix;

namespace {

// A white w x h page with bars every 40 rows, tilted so that they rise to the
// right by `tilt` degrees (the page turned counter-clockwise); 1-bit or
// 24-bit. Colour pages get bars of text-like thickness (edge detection finds
// their outlines); 1-bit pages analysed as they are get one-pixel lines, as
// a thick bar votes equally for every angle within its thickness.
std::unique_ptr<TIEBitmap> TiltedPage(int w, int h, double tilt, TIEPixelLayout layout) {
  const double halfThickness = layout == ieBW1 ? 0.5 : 2.5;
  auto b = Make(w, h, layout);
  const double slope = std::tan(tilt * M_PI / 180);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool black = false;
      if (x >= w / 12 && x < w - w / 12)
        for (int y0 = 40; y0 < h - 20; y0 += 40)
          if (std::fabs(y - (y0 - (x - w / 2.0) * slope)) < halfThickness) black = true;
      if (layout == ieBW1)
        b->SetPixelBW(x, y, !black);
      else
        b->SetPixelRGB24(x, y, black ? C(0, 0, 0) : C(255, 255, 255));
    }
  return b;
}

}  // namespace

TEST(SkewDetection, TiltedColourPageIsFoundWithinThePrecision) {
  for (double tilt : {5.0, -3.0}) {
    auto page = TiltedPage(600, 400, tilt, ieRGB24);
    const double angle = DetectSkewAngleCore(*page, 300, 15, TIEProgressRec{}, true, 0.1);
    // Rotating by the result straightens the page.
    EXPECT_NEAR(angle, -tilt, 0.2) << "tilt " << tilt;
  }
}

TEST(SkewDetection, TiltedBWPageWithoutEdgeDetection) {
  auto page = TiltedPage(300, 200, 4.0, ieBW1);
  EXPECT_NEAR(DetectSkewAngleCore(*page, 0, 15, TIEProgressRec{}, false, 0.1), -4.0, 0.2);
  EXPECT_NEAR(DetectSkewAngleCore(*page, 150, 15, TIEProgressRec{}, false, 0.5), -4.0, 0.5);
}

// A 1-bit page with edge detection is expanded to colour first (set bits
// white), at its own width as well as reduced.
TEST(SkewDetection, TiltedBWPageWithEdgeDetection) {
  auto page = TiltedPage(600, 400, -3.0, ieBW1);
  for (const int width : {0, 600, 300}) {
    SCOPED_TRACE(width);
    EXPECT_NEAR(DetectSkewAngleCore(*page, width, 15, TIEProgressRec{}, true, 0.1), 3.0, 0.2);
  }
}

TEST(SkewDetection, StraightLinesGiveZero) {
  // Lines long enough that 0.1 degree moves their ends by half a pixel (the
  // votes round their two terms separately; shorter lines tie over a few
  // steps and the first angle scanned wins).
  auto page = TiltedPage(700, 200, 0, ieBW1);
  EXPECT_EQ(DetectSkewAngleCore(*page, 0, 15, TIEProgressRec{}, false, 0.1), 0.0);
}

TEST(SkewDetection, BlankPageGivesMinus90) {
  // No counter beats 0, so the best row stays 0: row 0 is -90 degrees,
  // whatever the precision.
  auto blank = TiltedPage(200, 40, 0, ieRGB24);  // no bar fits: all white
  EXPECT_EQ(DetectSkewAngleCore(*blank, 100, 15, TIEProgressRec{}, true, 0.1), -90.0);
  auto bw = TiltedPage(200, 40, 0, ieBW1);
  for (const double precision : {0.1, 0.4, 1.0}) {
    SCOPED_TRACE(precision);
    EXPECT_EQ(HoughSkewAngle(*bw, TIEProgressRec{}, 15, precision), -90.0);
  }
}

TEST(SkewDetection, EmptyPictures) {
  // An empty 1-bit picture analysed as it is has no black pixel: -90 like a
  // blank page, with one report per row it has. One that would be
  // edge-detected or reduced has nothing to measure: 0, without a report.
  const struct {
    int w, h;
    TIEPixelLayout layout;
    int resampleWidth;
    bool edgeDetect;
    double expected;
    size_t reports;
  } cases[] = {
      {0, 0, ieBW1, 0, false, -90.0, 0},  {0, 3, ieBW1, 0, false, -90.0, 3}, {5, 0, ieBW1, 0, false, -90.0, 0},
      {0, 0, ieBW1, 300, false, 0.0, 0},  {0, 0, ieBW1, 0, true, 0.0, 0},    {0, 0, ieRGB24, 0, false, 0.0, 0},
      {5, 0, ieRGB24, 300, true, 0.0, 0}, {0, 3, ieBW1, 300, true, 0.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " layout " << int(c.layout) << " width "
                                    << c.resampleWidth << " edges " << c.edgeDetect);
    TIEBitmap pic;
    pic.Allocate(c.w, c.h, c.layout);
    ASSERT_EQ(pic.GetPixelFormat(), c.layout);
    std::vector<int> reports;
    TIEProgressRec progress;
    progress.OnProgress = [&](void*, int v) { reports.push_back(v); };
    EXPECT_EQ(DetectSkewAngleCore(pic, c.resampleWidth, 15, progress, c.edgeDetect, 0.1), c.expected);
    EXPECT_EQ(reports.size(), c.reports);
    if (c.layout == ieBW1) {
      EXPECT_EQ(HoughSkewAngle(pic, TIEProgressRec{}, 15, 0.1), -90.0);
    }
  }
}

TEST(SkewDetection, OnlyColourAndOneBitPicturesAreMeasured) {
  // The same tilted page in other layouts has nothing that votes, with or
  // without the reduction to the working width.
  for (TIEPixelLayout layout : {ieGray8, iePalette8, ieRGB48}) {
    auto page = TiltedPage(600, 400, 5.0, ieRGB24);
    page->SetPixelFormat(layout);
    ASSERT_EQ(page->GetPixelFormat(), layout);
    std::vector<int> reports;
    TIEProgressRec progress;
    progress.OnProgress = [&](void*, int v) { reports.push_back(v); };
    EXPECT_EQ(DetectSkewAngleCore(*page, 300, 15, progress, true, 0.1), 0.0) << int(layout);
    EXPECT_EQ(DetectSkewAngleCore(*page, 0, 15, progress, true, 0.1), 0.0) << int(layout);
    EXPECT_TRUE(reports.empty()) << int(layout);
  }
}

TEST(SkewDetection, OutOfRangeParametersGiveZero) {
  auto page = TiltedPage(300, 200, 4.0, ieBW1);
  EXPECT_EQ(HoughSkewAngle(*page, TIEProgressRec{}, 15, 0.05), 0.0);
  EXPECT_EQ(HoughSkewAngle(*page, TIEProgressRec{}, 15, 1.5), 0.0);
  EXPECT_EQ(HoughSkewAngle(*page, TIEProgressRec{}, 200, 0.1), 0.0);
  // Precisions whose tenths do not fit an integer are out of range too.
  for (const double precision : {1e12, -1e12, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(HoughSkewAngle(*page, TIEProgressRec{}, 15, precision), 0.0) << "precision " << precision;
  auto colour = TiltedPage(30, 20, 4.0, ieRGB24);
  EXPECT_EQ(HoughSkewAngle(*colour, TIEProgressRec{}, 15, 0.1), 0.0);
}

TEST(SkewDetection, PrecisionStepsAndRangeLimits) {
  // Precision 0.4 gives half-degree steps (h = round(2.5) = 2); a tilt beyond
  // the range is clipped to the range's edge (-7.5 .. 7.4 for 15 and 0.1).
  auto page = TiltedPage(300, 200, 4.0, ieBW1);
  const double half = HoughSkewAngle(*page, TIEProgressRec{}, 15, 0.4);
  EXPECT_EQ(half * 2, std::trunc(half * 2));
  EXPECT_NEAR(half, -4.0, 0.5);
  auto steep = TiltedPage(300, 200, 12.0, ieBW1);
  const double clipped = HoughSkewAngle(*steep, TIEProgressRec{}, 15, 0.1);
  EXPECT_GE(clipped, -7.5);
  EXPECT_LE(clipped, 7.4);
}

TEST(SkewDetection, EdgeMapIsOneBitOfTheSourceSizeWithWhiteBorderColumn) {
  auto page = TiltedPage(120, 90, 0, ieRGB24);
  TIEBitmap edges;
  TShenCastanParams params;
  std::vector<int> steps;
  params.progress.OnProgress = [&](void*, int v) { steps.push_back(v); };
  ShenCastanEdges(*page, edges, params);
  ASSERT_EQ(edges.GetPixelFormat(), ieBW1);
  EXPECT_EQ(edges.GetWidth(), 120);
  EXPECT_EQ(edges.GetHeight(), 90);
  EXPECT_EQ(steps, (std::vector<int>{16, 33, 50, 66, 83, 100}));
  int black = 0;
  for (int y = 0; y < 90; ++y) {
    EXPECT_TRUE(edges.GetPixelBW(0, y));
    for (int x = 0; x < 120; ++x) black += edges.GetPixelBW(x, y) ? 0 : 1;
  }
  EXPECT_GT(black, 0);
  for (int x = 0; x < 120; ++x) EXPECT_TRUE(edges.GetPixelBW(x, 89));
}

TEST(SkewDetection, OperationMeasuresWithoutChangingThePicture) {
  auto page = TiltedPage(300, 200, 4.0, ieBW1);
  const std::vector<uint8_t> before = AllBytes(*page);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(page.get());
  TEvents ev;
  ev.Attach(proc);
  EXPECT_NEAR(ProcDetectSkewAngle(proc, 0, 15, false, 0.1), -4.0, 0.2);
  EXPECT_EQ(AllBytes(*page), before);
  EXPECT_EQ(ev.finished, 1);
}
