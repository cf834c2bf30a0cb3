// Automatic corrections of the bitmap editor: analyses, Quick Fix, fill light
// and the smart contrast family.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pixel/bitmap_editor.h"
#include "pixel_test_util.h"
#include "platform/notice.h"

using namespace pixtest;

namespace {

// Records what an operation announces through the notice hook.
class NoticeRecorder {
 public:
  NoticeRecorder() {
    SetNoticeHook([this](TNoticeAction a, const std::string& text, int width) {
      calls.push_back({a, text});
      if (a == naShow) showWidth = width;
    });
  }
  ~NoticeRecorder() { SetNoticeHook(nullptr); }
  std::vector<std::pair<TNoticeAction, std::string>> calls;
  int showWidth = 0;
};

// Rows from dark (20) to bright (230) with blue 25 above red and green.
void BluishGradient(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    const int v = 20 + 210 * y / (b.Height() - 1);
    for (int x = 0; x < b.Width(); ++x) Put(b, x, y, v, v, std::min(255, v + 25));
  }
}

double MeanChannel(const TBitmap& b, int Bgra::*channel) {
  double s = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) s += At(b, x, y).*channel;
  return s / (b.Width() * b.Height());
}

TEST(BeAnalysis, LevelsOfAUniformPicture) {
  TBitmap b(60, 60, pf32bit);
  Fill(b, 100, 150, 200, 44);
  Tbitmapeditor ed;
  const TbeLevels l = ed.GetLevels(b, WholeArea(b), false);
  EXPECT_EQ(l.Mean[0], 200);
  EXPECT_EQ(l.Low[1], 150);
  EXPECT_EQ(l.High[2], 100);
  EXPECT_EQ(l.Mean[3], 44);
  int mean = 0, high = 0, low = 0;
  ed.GetLuminanceLevels(b, WholeArea(b), mean, high, low);
  EXPECT_EQ(mean, 140);  // 30 + 90 + 20
  EXPECT_EQ(high, 140);
  EXPECT_EQ(low, 140);
  const TbeLevels lum = ed.GetLevels(b, WholeArea(b), true);
  EXPECT_EQ(lum.Mean[0], 0) << "luminance only";
}

TEST(BeAnalysis, SaturationEstimate) {
  Tbitmapeditor ed;
  int amount = 0, diff = -1;
  TBitmap grey(8, 8, pf24bit);
  Fill(grey, 90, 90, 90);
  ASSERT_TRUE(ed.EstimateSaturation(grey, WholeArea(grey), amount, diff));
  EXPECT_EQ(amount, 255);
  EXPECT_EQ(diff, 0);
  // Counted pixels (mean 80) differ by 20 at least; pixels of mean 153 and
  // 30 are not counted.
  TBitmap b(8, 8, pf24bit);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      if (y < 4)
        Put(b, x, y, 100, 60, 80);
      else if (y < 6)
        Put(b, x, y, 150, 150, 160);
      else
        Put(b, x, y, 0, 90, 0);
    }
  ASSERT_TRUE(ed.EstimateSaturation(b, WholeArea(b), amount, diff));
  EXPECT_EQ(diff, 20);
  EXPECT_EQ(amount, -97);  // (9 - 20) / 29 x 255 = -96.7
  TBitmap none(2, 2, pf1bit);
  EXPECT_FALSE(ed.EstimateSaturation(none, WholeArea(none), amount, diff));
}

TEST(BeAnalysis, ColourCastFollowsBrightNearGreyPixels) {
  Tbitmapeditor ed;
  // Every pixel bluish and bright: p = 13/28 per pixel, the cast settles at
  // one below the pixel in each channel, and enough pixels count to keep it.
  TBitmap blue(4, 4, pf24bit);
  Fill(blue, 225, 225, 240);
  EXPECT_EQ(ed.DetectColorCast(blue, WholeArea(blue)), RGB(224, 224, 239));
  // Eight such pixels of 1600: drawn three quarters toward its grey (229).
  TBitmap few(40, 40, pf24bit);
  Fill(few, 50, 50, 50);
  for (int x = 0; x < 8; ++x) Put(few, x, 3, 225, 225, 240);
  EXPECT_EQ(ed.DetectColorCast(few, WholeArea(few)), RGB(228, 228, 232));
  // No bright near-grey pixels: the start colour toward its grey.
  TBitmap dark(10, 10, pf24bit);
  Fill(dark, 50, 60, 70);
  EXPECT_EQ(ed.DetectColorCast(dark, WholeArea(dark)), RGB(151, 151, 152));
  TBitmap eight(4, 4, pf8bit);
  EXPECT_EQ(ed.DetectColorCast(eight, WholeArea(eight)), RGB(150, 151, 153));
}

TEST(BeQuickFix, SlidersAtZeroLeaveThePictureAlone) {
  TBitmap b(90, 70, pf24bit);
  Pattern(b);
  TBitmap orig;
  orig.Assign(b);
  Tbitmapeditor ed;
  int stretch = 0, gamma = 0, contrast = 0, saturation = 0, cast = 0, flash = 0, hilights = 0;
  ed.QuickFixWithSettings(b, WholeArea(b), false, false, stretch, gamma, contrast, saturation, cast, flash, hilights);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 90; ++x) ASSERT_EQ(At(b, x, y), At(orig, x, y)) << x << "," << y;
}

TEST(BeQuickFix, CastSliderAloneRemovesAKnownCastFromTheWholePicture) {
  // Cast (224, 224, 239), grey 228: amounts blue -11, green and red +4. The
  // cast slider calibrates the whole picture whatever area the other sliders
  // act on.
  const TbeArea areas[] = {{0, 0, 3, 3}, {0, 0, 1, 1}, {2, 2, 3, 3}};
  for (const TbeArea& area : areas) {
    TBitmap b(4, 4, pf24bit);
    Fill(b, 225, 225, 240);
    Tbitmapeditor ed;
    int stretch = 0, gamma = 0, contrast = 0, saturation = 0, cast = 255, flash = 0, hilights = 0;
    ed.QuickFixWithSettings(b, area, false, false, stretch, gamma, contrast, saturation, cast, flash, hilights);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At(b, x, y), Rgb(228, 228, 233)) << x << "," << y << " area " << area.Left << "," << area.Top;
  }
}

TEST(BeQuickFix, AnalysisWritesTheSliderValuesBack) {
  TBitmap b(120, 80, pf24bit);
  BluishGradient(b);
  Tbitmapeditor ed;
  int stretch = 7, gamma = -1, contrast = 999, saturation = 999, cast = 7, flash = -1, hilights = -1;
  NoticeRecorder notices;
  ed.QuickFixWithSettings(b, WholeArea(b), true, true, stretch, gamma, contrast, saturation, cast, flash, hilights);
  EXPECT_EQ(stretch, 255);
  EXPECT_EQ(cast, 255);
  EXPECT_GE(gamma, 0);
  EXPECT_LE(gamma, 255);
  EXPECT_GE(flash, 0);
  EXPECT_LE(flash, 150);
  EXPECT_GE(hilights, 0);
  EXPECT_LE(hilights, 255);
  EXPECT_GE(contrast, -255);
  EXPECT_LE(contrast, 255);
  EXPECT_NE(saturation, 999);
  const std::vector<std::pair<TNoticeAction, std::string>> expected = {
      {naBusy, ""}, {naShow, "Analyzing picture.."}, {naText, "Applying Gamma Correction.."}, {naClose, ""},
      {naIdle, ""}};
  EXPECT_EQ(notices.calls, expected);
}

TEST(BeQuickFix, StagesAreAnnouncedAndTheNoticeClosed) {
  TBitmap b(120, 80, pf24bit);
  BluishGradient(b);
  Tbitmapeditor ed;
  {
    NoticeRecorder notices;
    ed.QuickFix(b, WholeArea(b), true, 0);
    EXPECT_EQ(notices.showWidth, 300);
    const std::vector<std::pair<TNoticeAction, std::string>> expected = {
        {naShow, "Analyzing picture.."},
        {naText, "Applying Histogram Stretch.."},
        {naText, "Applying Smart Flash and Reducing Hilights.."},
        {naText, "Applying Gamma Correction.."},
        {naText, "Applying Auto Contrast.."},
        {naText, "Applying Color Cast Removal.."},
        {naText, "Applying auto Saturation.."},
        {naClose, ""}};
    EXPECT_EQ(notices.calls, expected);
  }
  NoticeRecorder silent;
  ed.QuickFix(b, WholeArea(b), false, 1);
  EXPECT_TRUE(silent.calls.empty());
}

TEST(BeQuickFix, APictureWithoutPixelsToAnalyseStillShowsAndClosesTheNotice) {
  // The chain ends at the first analysis: the notice (and, with settings,
  // the busy cursor) comes and goes, and nothing else is touched.
  struct Case {
    const char* what;
    TPixelFormat format;
    int width, height;
  };
  const Case cases[] = {{"empty", pf24bit, 0, 0}, {"4-bit", pf4bit, 8, 8}};
  const std::vector<std::pair<TNoticeAction, std::string>> quickFix = {{naShow, "Analyzing picture.."},
                                                                       {naClose, ""}};
  const std::vector<std::pair<TNoticeAction, std::string>> withSettings = {
      {naBusy, ""}, {naShow, "Analyzing picture.."}, {naClose, ""}, {naIdle, ""}};
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(c.width, c.height);
    TBitmap orig;
    orig.Assign(b);
    Tbitmapeditor ed;
    {
      NoticeRecorder notices;
      ed.QuickFix(b, WholeArea(b), true, 0);
      EXPECT_EQ(notices.calls, quickFix) << c.what;
    }
    int sliders[7] = {7, 7, 7, 7, 7, 7, 7};
    {
      NoticeRecorder notices;
      ed.QuickFixWithSettings(b, WholeArea(b), true, true, sliders[0], sliders[1], sliders[2], sliders[3],
                              sliders[4], sliders[5], sliders[6]);
      EXPECT_EQ(notices.calls, withSettings) << c.what;
    }
    for (int v : sliders) EXPECT_EQ(v, 7) << c.what << ": a slider was written";
    ASSERT_EQ(b.PixelFormat(), c.format) << c.what;
    ASSERT_EQ(b.Width(), c.width) << c.what;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) EXPECT_EQ(b.GetPixel(x, y), orig.GetPixel(x, y)) << c.what;
  }
}

TEST(BeQuickFix, ReducesACastAndWidensTheRange) {
  TBitmap b(120, 80, pf24bit);
  BluishGradient(b);
  const double castBefore = MeanChannel(b, &Bgra::b) - MeanChannel(b, &Bgra::r);
  Tbitmapeditor ed;
  ed.QuickFix(b, WholeArea(b), false, 0);
  const double castAfter = MeanChannel(b, &Bgra::b) - MeanChannel(b, &Bgra::r);
  EXPECT_LT(castAfter, castBefore * 0.6);
  EXPECT_LT(At(b, 0, 0).g, 20) << "the darkest row is darker";
  EXPECT_GT(At(b, 0, 79).g, 230) << "the brightest row is brighter";
}

TEST(BeQuickFix, AStripTooThinToResizeIsAnalysedWhole) {
  // 800 x 1 would become 350 x Round(0.4375) = 350 x 0: the nearest resize
  // refuses a side below 1, so the strip itself is analysed. 800 x 2 with
  // the same row twice becomes 350 x 1, the columns Trunc(c x 800 / 350).
  // Those columns are mid grey, the others dark: the two analyses differ, so
  // the corrections do although the strips hold the same distribution.
  const auto strip = [](TBitmap& b, int rows) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(800, rows);
    Fill(b, 30, 32, 34);
    for (int c = 0; c < 350; ++c)
      for (int y = 0; y < rows; ++y) Put(b, c * 800 / 350, y, 120, 125, 130);
  };
  TBitmap one, two;
  strip(one, 1);
  strip(two, 2);
  Tbitmapeditor ed;
  ed.QuickFix(one, WholeArea(one), false, 0);
  ed.QuickFix(two, WholeArea(two), false, 0);
  int differing = 0;
  for (int x = 0; x < 800; ++x) {
    ASSERT_EQ(At(two, x, 0), At(two, x, 1)) << x;
    differing += !(At(one, x, 0) == At(two, x, 0));
  }
  EXPECT_GT(differing, 300);
}

TEST(BeQuickFix, QuickEnhanceSkipsOnlyTheColourStretch) {
  // On a picture whose colour stretch is the identity (too few pixels for
  // any bound) both modes agree; on a compressed range they do not.
  TBitmap small(10, 10, pf24bit), a, b;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) Put(small, x, y, 60 + 10 * x, 70 + 8 * y, 90 + x + y);
  a.Assign(small);
  b.Assign(small);
  Tbitmapeditor ed;
  ed.QuickFix(a, WholeArea(a), false, 0);
  ed.QuickFix(b, WholeArea(b), false, 1);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(At(a, x, y), At(b, x, y)) << x << "," << y;

  TBitmap big(80, 60, pf24bit);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) Put(big, x, y, 60 + x, 70 + y, 90 + (x + y) / 2);
  a.Assign(big);
  b.Assign(big);
  ed.QuickFix(a, WholeArea(a), false, 0);
  ed.QuickFix(b, WholeArea(b), false, 1);
  int differing = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) differing += !(At(a, x, y) == At(b, x, y));
  EXPECT_GT(differing, 80 * 60 / 2);
}

TEST(BeFillLight, NothingWithoutFillOrBackAndStagesWithoutSender) {
  TBitmap b(40, 30, pf24bit);
  BluishGradient(b);
  TBitmap orig;
  orig.Assign(b);
  Tbitmapeditor ed;
  std::vector<int> own, inner;
  ed.OnProgress = [&](Tbitmapeditor* sender, int p) { (sender ? inner : own).push_back(p); };
  ed.FillLight(b, WholeArea(b), 1, 2, 0, 0);
  EXPECT_TRUE(own.empty() && inner.empty());
  EXPECT_EQ(At(b, 5, 3), At(orig, 5, 3));
  ed.FillLight(b, WholeArea(b), 1, 2, 100, 80);
  EXPECT_EQ(own, (std::vector<int>{25, 65, 100, 0}));
  EXPECT_GT(At(b, 5, 3).g, At(orig, 5, 3).g) << "the dark rows are lifted";
}

// Progress calls of an operation: the sender (null or the component) and
// the percentage.
using TProgressLog = std::vector<std::pair<bool, int>>;  // (from the component, percent)

TEST(BeMaskedCorrections, TheirPassesOnTheCopyReportTheirRows) {
  // 120 rows: a pass over them reports 0, 42 and 84 (rows 0, 50, 100) and 0
  // at its end, with the component as sender; fill light's own stages name
  // no sender. An area outside the picture: every pass still reports its end.
  const TProgressLog pass = {{true, 0}, {true, 42}, {true, 84}, {true, 0}};
  const auto join = [](std::initializer_list<TProgressLog> parts) {
    TProgressLog all;
    for (const TProgressLog& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const TbeArea outside{50, 0, 60, 119};
  const TbeArea rows10to59{0, 10, 39, 59};
  const struct {
    const char* name;
    std::function<void(Tbitmapeditor&, TBitmap&)> run;
    TProgressLog expected;
  } cases[] = {
      {"fill light, fill above 50 and back",
       [](Tbitmapeditor& ed, TBitmap& b) { ed.FillLight(b, WholeArea(b), 1, 2, 60, 20); },
       join({{{false, 25}, {false, 65}}, pass, pass, {{false, 100}}, pass, {{false, 0}}})},
      {"fill light, fill only", [](Tbitmapeditor& ed, TBitmap& b) { ed.FillLight(b, WholeArea(b), 0, 2, 40, 0); },
       join({{{false, 25}, {false, 65}}, pass, {{false, 0}}})},
      {"fill light outside the picture",
       [&](Tbitmapeditor& ed, TBitmap& b) { ed.FillLight(b, outside, 1, 2, 60, 20); },
       {{false, 25}, {false, 65}, {true, 0}, {true, 0}, {false, 100}, {true, 0}, {false, 0}}},
      {"smart contrast", [](Tbitmapeditor& ed, TBitmap& b) { ed.SmartContrast(b, WholeArea(b), 200); }, pass},
      {"smart exposure outside the picture",
       [&](Tbitmapeditor& ed, TBitmap& b) { ed.SmartExposureCompensation(b, outside, 200); }, {{true, 0}}},
      {"compress midtones, the curve over the whole picture",
       [&](Tbitmapeditor& ed, TBitmap& b) { ed.CompressMidtones(b, rows10to59, 40); }, pass},
  };
  for (const auto& c : cases) {
    TBitmap b(40, 120, pf24bit);
    BluishGradient(b);
    Tbitmapeditor ed;
    TProgressLog log;
    ed.OnProgress = [&](Tbitmapeditor* sender, int p) {
      EXPECT_TRUE(sender == nullptr || sender == &ed) << c.name;
      log.push_back({sender != nullptr, p});
    };
    c.run(ed, b);
    EXPECT_EQ(log, c.expected) << c.name;
  }
}

TEST(BeSmartContrast, UniformPicturesThroughTheMidtonesMask) {
  Tbitmapeditor ed;
  // 188: midtones block 194, inverted 61; the curve meets (188, 226):
  // (188 x 194 + 61 x 226) / 255 = 197.
  TBitmap b(36, 24, pf24bit);
  Fill(b, 188, 188, 188);
  ed.SmartContrast(b, WholeArea(b), 255);
  EXPECT_EQ(At(b, 17, 11), Grey(197));
  EXPECT_EQ(At(b, 0, 0), Grey(197));
  // 79 meets (79, 104) of the lowering curve: (79 x 207 + 48 x 104) / 255 = 83.
  Fill(b, 79, 79, 79);
  ed.SmartDecontrast(b, WholeArea(b), 255);
  EXPECT_EQ(At(b, 30, 20), Grey(83));
  Fill(b, 79, 79, 79);
  ed.SmartDecontrast(b, WholeArea(b), 0);
  EXPECT_EQ(At(b, 30, 20), Grey(79)) << "strength 0";
  ed.CompressMidtones(b, WholeArea(b), 0);
  EXPECT_EQ(At(b, 30, 20), Grey(79)) << "amount 0";
}

}  // namespace
