/*
 * Tests the batch step table and the steps it dispatches to, running each one as a script does.
 * RunStep builds a TBatchScript with the step's id and sample flag, adds the table's action,
 * passes the four parameter arrays and the bitmap, then executes. The pure geometry functions for
 * resize, crop and drop shadow are checked first with worked cases. Each step is then run on real
 * pixels. Last come SAVE TO FILE's output files and its error reporting, which need the core
 * services installed through UseCoreServices.
 */
#include "batch/batch_steps.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

#include "app/picture_load_save.h"
#include "batch_fixtures.h"
#include "imaging/imaging_proc.h"
#include "platform/core_services.h"

using batchtest::FillGradient;
using batchtest::FillUniform;
using batchtest::SameBytes;
namespace fs = std::filesystem;

namespace {

// RequireSample is copied from the table because ExecuteScript fills FSample when it is set, and
// steps 0 and 1 are the ones flagged to need that sample.
void RunStep(int step, TBitmap& b, const TBatchParamsBGRA& params = {}) {
  TBatchScript s;
  s.Id = step;
  s.RequireSample = BatchStepRequireSample[size_t(step)];
  s.AddAction(BatchStepActions[size_t(step)]);
  s.SetParams(params);
  s.SetBitmap(&b);
  s.ExecuteScript();
}

// Array 0 holds width, height and percent, and array 1 holds the mode; the last two arrays stay
// empty.
TBatchParamsBGRA ResizeParams(int w, int h, double p, int mode) {
  return {TBatchparamArray{int32_t(w), int32_t(h), p}, TBatchparamArray{int32_t(mode)}, {}, {}};
}

// The layout is that of ResizeParams, with left, top, right and bottom margins appended to array
// 0; the crop step refuses fewer than seven values.
TBatchParamsBGRA CropParams(int w, int h, double p, int l, int t, int r, int b, int mode) {
  return {TBatchparamArray{int32_t(w), int32_t(h), p, int32_t(l), int32_t(t), int32_t(r), int32_t(b)},
          TBatchparamArray{int32_t(mode)}, {}, {}};
}

// The tests below treat index 4 as the transparence and index 6 as the bold flag.
TBatchParamsBGRA WatermarkParams() {
  return {TBatchparamArray{std::string("Line one"), std::string("Line two"), int32_t(clRed),
                           std::string("Liberation Serif"), int32_t(20), int32_t(14), true, false, false, false,
                           false, true},
          {}, {}, {}};
}

// The direction takes 0 to 3, as decoded in the DropShadowGeometry test.
TBatchParamsBGRA ShadowParams(TColor c, int size, int direction) {
  return {TBatchparamArray{int32_t(c)}, TBatchparamArray{int32_t(size), int32_t(direction)}, {}, {}};
}

}  // namespace

// Only steps 0 and 1 need a sample, every step from 14 on is synchronized, and each entry has an
// action.
TEST(BatchSteps, TheTableNamesAndFlags) {
  EXPECT_STREQ(BatchStepNames[0], "Auto Contrast");
  EXPECT_STREQ(BatchStepNames[12], "SAVE TO FILE");
  EXPECT_STREQ(BatchStepNames[36], "Auto Rotate");
  for (int i = 0; i < kBatchStepCount; ++i) {
    EXPECT_EQ(BatchStepRequireSample[size_t(i)], i <= 1) << i;
    EXPECT_EQ(BatchStepSynchronized[size_t(i)], i >= 14) << i;
    EXPECT_NE(BatchStepActions[size_t(i)], nullptr) << i;
  }
}

// Only letter case may differ. A prefix, a trailing space, an empty string or a name missing from
// the table returns -1.
TEST(BatchSteps, NamesAreFoundIgnoringCase) {
  struct Case {
    const char* name;
    int index;
  };
  for (const Case& c : {Case{"Auto Contrast", 0}, Case{"auto contrast", 0}, Case{"save to file", 12},
                        Case{"CLARIFY", 17}, Case{"Natural Sky Tones", 28}, Case{"Apply Last PHP Plugin", -1},
                        Case{"", -1}, Case{"Auto Contras", -1}, Case{"Auto Contrast ", -1}})
    EXPECT_EQ(FindDefaultScriptIndex(c.name), c.index) << c.name;
}

TEST(BatchSteps, NamesAreFoundIgnoringCaseInATurkishLocale) {
  // Only A..Z fold: a Turkish locale lowers "I" to a dotless i, and Latin-1
  // letters must not stand in for ASCII ones either.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  const char* found = nullptr;
  // Locale spellings differ between systems, so several are tried and the first one accepted is
  // used.
  for (const char* name : {"tr_TR.ISO-8859-9", "tr_TR.iso88599", "tr_TR.UTF-8", "tr_TR.utf8", "tr_TR"})
    if ((found = std::setlocale(LC_CTYPE, name))) break;
  if (!found) GTEST_SKIP() << "no Turkish locale installed";
  const int rotateRight = FindDefaultScriptIndex("ROTATE 90 RIGHT");
  const int clarify = FindDefaultScriptIndex("clarIfy");
  const int noise = FindDefaultScriptIndex("Remove Jpg NOISE");
  const int dotless = FindDefaultScriptIndex("Clar\xFD" "fy");
  // All lookups are done before the saved LC_CTYPE is restored, so the checks and later tests run
  // under the original locale.
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(rotateRight, 10);
  EXPECT_EQ(clarify, 17);
  EXPECT_EQ(noise, 15);
  // A name with a non-ASCII byte where the i belongs must match nothing.
  EXPECT_EQ(dotless, -1);
}

TEST(BatchSteps, ResizeGeometry) {
  struct Case {
    int W, H, w, h;
    double p;
    int mode;
    TBatchResizeGeometry expected;
  };
  // Mode 2 fits the picture in the box and keeps its aspect: 1000 x 500 scales by 0.64 to 640 x
  // 320. Mode 3 scales the same way but makes the last two fields the full box. Mode 0 applies the
  // percent, rounding halves to even, and every size is clamped to at least 1.
  const Case cases[] = {
      {1000, 500, 640, 480, 0, 2, {640, 320, 640, 320}},
      {1000, 500, 640, 480, 0, 3, {640, 320, 640, 480}},
      {500, 1000, 640, 480, 0, 2, {240, 480, 240, 480}},
      {101, 51, 0, 0, 50, 0, {50, 26, 50, 26}},  // 50.5 -> 50, 25.5 -> 26
      {4000, 3000, 1600, 1200, 0, 2, {1600, 1200, 1600, 1200}},
      {300, 200, 77, 55, 0, 1, {77, 55, 77, 55}},
      {1000, 3, 100, 100, 0, 2, {100, 1, 100, 1}},  // never below one pixel
      {5, 5, 0, 0, 1, 0, {1, 1, 1, 1}},
      {10, 10, -4, 0, 0, 1, {1, 1, 1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BatchResizeGeometry(c.W, c.H, c.w, c.h, c.p, c.mode), c.expected)
        << c.W << "x" << c.H << " mode " << c.mode;
}

TEST(BatchSteps, CropRectangles) {
  struct Case {
    int W, H, w, h;
    double p;
    int l, t, r, b, mode;
    TRect expected;
  };
  // Mode 2 takes the margins from the edges, giving right 200 - 30 = 170 and bottom 100 - 40 = 60.
  // Modes 0 and 1 centre a rectangle, so 60 x 40 in 200 x 100 starts at (70, 30).
  const Case cases[] = {
      {200, 100, 0, 0, 0, 10, 20, 30, 40, 2, {10, 20, 170, 60}},
      {200, 100, 0, 0, 50, 0, 0, 0, 0, 0, {50, 25, 150, 75}},
      {200, 100, 60, 40, 0, 0, 0, 0, 0, 1, {70, 30, 130, 70}},
      // Passed on past the picture's edges: CropToRect decides.
      {200, 100, 300, 300, 0, 0, 0, 0, 0, 1, {-50, -100, 250, 200}},
      {200, 100, 0, 0, 0, -5, -5, -5, -5, 2, {-5, -5, 205, 105}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BatchCropRect(c.W, c.H, c.w, c.h, c.p, c.l, c.t, c.r, c.b, c.mode), c.expected) << c.mode;
}

TEST(BatchSteps, DropShadowGeometry) {
  // For 1000 x 800 at size 3 the offset is 27 and the radius 43.2. Directions 0 to 3 give up-left,
  // up-right, down-left and down-right, and an unknown 9 gives down-right.
  const TBatchDropShadowGeometry g = BatchDropShadowGeometry(1000, 800, 3, 3);
  EXPECT_EQ(g.Offset, 27);
  EXPECT_DOUBLE_EQ(g.Radius, 43.2);
  struct Case {
    int direction, dx, dy;
  };
  for (const Case& c : {Case{0, -27, -27}, Case{1, 27, -27}, Case{2, -27, 27}, Case{3, 27, 27}, Case{9, 27, 27}}) {
    const TBatchDropShadowGeometry d = BatchDropShadowGeometry(1000, 800, 3, c.direction);
    EXPECT_EQ(d.Dx, c.dx) << c.direction;
    EXPECT_EQ(d.Dy, c.dy) << c.direction;
  }
}

// Every step runs on a test picture; those without options change it (the
// two placeholders leave it alone).
TEST(BatchSteps, EveryStepRunsOnATestPicture) {
  batchtest::UseCoreServices();
  const fs::path dir = testsupport::MakeTempDir("batch_steps_all");
  for (int i = 0; i < kBatchStepCount; ++i) {
    TBitmap b, before;
    FillGradient(b, 96, 64);
    before.Assign(b);
    TBatchParamsBGRA params;
    // Only the steps with options get parameters; the others run with four empty arrays.
    switch (i) {
      case 12: params[0] = {(dir / "all.bmp").string()}; break;
      case 18: params = ResizeParams(48, 48, 0, 2); break;
      case 19: params = CropParams(0, 0, 0, 4, 4, 4, 4, 2); break;
      case 20: params = WatermarkParams(); break;
      case 29: params = ShadowParams(clWhite, 5, 3); break;
      default: break;
    }
    ASSERT_NO_THROW(RunStep(i, b, params)) << BatchStepNames[size_t(i)];
    const bool unchanged = SameBytes(b, before);
    if (i == 3 || i == 36 || i == 12)
      EXPECT_TRUE(unchanged) << BatchStepNames[size_t(i)];
    else
      EXPECT_FALSE(unchanged) << BatchStepNames[size_t(i)];
  }
  // all.bmp shows that step 12 really wrote, even though it left the picture's bytes unchanged.
  EXPECT_TRUE(fs::exists(dir / "all.bmp"));
}

// Each step runs once with no bitmap attached and once with an empty one, and must not throw in
// either case.
TEST(BatchSteps, StepsLeaveAMissingPictureAlone) {
  for (int i = 0; i < kBatchStepCount; ++i) {
    TBatchScript s;
    s.AddAction(BatchStepActions[size_t(i)]);
    EXPECT_NO_THROW(s.ExecuteScript()) << BatchStepNames[size_t(i)];
    TBitmap empty;
    s.SetBitmap(&empty);
    EXPECT_NO_THROW(s.ExecuteScript()) << BatchStepNames[size_t(i)];
  }
}

TEST(BatchSteps, RotationsTurnAQuarter) {
  TBitmap b(5, 3, pf24bit);
  FillUniform(b, 0, 0, 0);
  // The one marked byte follows the top-left pixel. After a right turn it sits in the last pixel
  // of row 0, at offset 3 * 2 in a 3-pixel row. After a left turn it sits in the first pixel of
  // row 4.
  b.ScanLine(0)[0] = 200;  // top-left corner
  TBitmap right, left;
  right.Assign(b);
  left.Assign(b);
  RunStep(10, right);
  RunStep(11, left);
  ASSERT_EQ(right.Width(), 3);
  ASSERT_EQ(right.Height(), 5);
  EXPECT_EQ(right.ScanLine(0)[3 * 2], 200) << "clockwise: the top-left corner goes to the top right";
  ASSERT_EQ(left.Width(), 3);
  EXPECT_EQ(left.ScanLine(4)[0], 200) << "counter-clockwise: it goes to the bottom left";
}

TEST(BatchSteps, AutoContrastStretchesTheSampleRange) {
  // A picture of one grey: the sample gives low = high = that grey.
  TBatchScript s;
  // A script with RequireSample set and no actions only gathers the sample, so FSample can be read
  // on its own.
  s.RequireSample = true;
  TBitmap grey(30, 20, pf24bit);
  FillUniform(grey, 90, 90, 90);
  s.SetBitmap(&grey);
  s.ExecuteScript();
  EXPECT_EQ(s.FSample.LumLow, 90);
  EXPECT_EQ(s.FSample.LumHigh, 90);
  // A picture from 50 to 150: stretched to the full range.
  TBitmap ramp(101, 10, pf24bit);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 101; ++x) std::memset(ramp.ScanLine(y) + 3 * x, 50 + x, 3);
  // The ramp runs from 50 in column 0 to 150 in column 100 and must stretch to near 0 and near
  // 255.
  RunStep(0, ramp);
  EXPECT_LE(ramp.ScanLine(5)[0], 3);
  EXPECT_GE(ramp.ScanLine(5)[3 * 100], 252);
}

TEST(BatchSteps, ResizeAndCropByParameters) {
  TBitmap b;
  FillGradient(b, 1000, 500);
  // The picture fits as 640 x 320, centred with (480 - 320) / 2 = 80 rows above and below.
  RunStep(18, b, ResizeParams(640, 480, 0, 3));
  ASSERT_EQ(b.Width(), 640);
  ASSERT_EQ(b.Height(), 480);
  // Bands of 80 rows above and below keep the new picture's white.
  for (int y : {0, 79, 400, 479}) EXPECT_EQ(b.Canvas().GetPixel(320, y), clWhite) << y;
  EXPECT_NE(b.Canvas().GetPixel(320, 80), clWhite);
  EXPECT_NE(b.Canvas().GetPixel(320, 399), clWhite);

  TBitmap c, original;
  FillGradient(c, 200, 100);
  original.Assign(c);
  // Margins 10, 20, 30 and 40 leave 160 x 40, and the new origin is the old (10, 20).
  RunStep(19, c, CropParams(0, 0, 0, 10, 20, 30, 40, 2));
  ASSERT_EQ(c.Width(), 160);
  ASSERT_EQ(c.Height(), 40);
  EXPECT_EQ(c.Canvas().GetPixel(0, 0), original.Canvas().GetPixel(10, 20));
  EXPECT_EQ(c.Canvas().GetPixel(159, 39), original.Canvas().GetPixel(169, 59));

  TBitmap big;
  FillGradient(big, 200, 100);
  RunStep(19, big, CropParams(500, 500, 0, 0, 0, 0, 0, 1));
  // The centred rectangle reaches past every edge; the pixel library sizes
  // the picture to it.
  EXPECT_EQ(big.Width(), 500);
  EXPECT_EQ(big.Height(), 500);
}

TEST(BatchSteps, ParametersOfTheWrongTypeRaise) {
  TBitmap b;
  FillGradient(b, 20, 20);
  // A string in a numeric slot raises EBatchParamError. So does a crop given only the three resize
  // values, while a real in a flag slot is accepted.
  TBatchParamsBGRA bad = ResizeParams(10, 10, 0, 1);
  bad[0][0] = std::string("wide");
  EXPECT_THROW(RunStep(18, b, bad), EBatchParamError);
  EXPECT_THROW(RunStep(19, b, ResizeParams(10, 10, 0, 1)), EBatchParamError) << "crop needs seven values";
  TBatchParamsBGRA wm = WatermarkParams();
  wm[0][6] = 2.5;  // "bold" as a real is still a number: non-zero is true
  EXPECT_NO_THROW(RunStep(20, b, wm));
  wm[0][5] = std::string("big");
  EXPECT_THROW(RunStep(20, b, wm), EBatchParamError);
  // The refused steps and the watermark never resized the picture, so it is still 20 wide.
  EXPECT_EQ(b.Width(), 20) << "a refused resize leaves the picture";
}

// A stored transparence outside 0..100 (a hand-edited setting) draws as the
// nearest end: a negative one would wrap and a larger one blend past the text.
TEST(BatchSteps, WatermarkTransparenceOutsideItsRangeDrawsAsItsEnd) {
  const struct {
    int stored, end;
  } cases[] = {{-20, 0}, {-1, 0}, {250, 100}, {101, 100}};
  // Each out-of-range value and its end are drawn on copies of the same gradient, and the
  // resulting bytes must match.
  for (const auto& c : cases) {
    TBitmap original, stored, end;
    FillGradient(original, 120, 60);
    stored.Assign(original);
    end.Assign(original);
    TBatchParamsBGRA p = WatermarkParams();
    p[0][4] = int32_t(c.stored);
    RunStep(20, stored, p);
    p[0][4] = int32_t(c.end);
    RunStep(20, end, p);
    EXPECT_TRUE(SameBytes(stored, end)) << c.stored;
    if (c.end == 0) {
      EXPECT_FALSE(SameBytes(end, original)) << "an opaque mark shows";
    }
  }
}

TEST(BatchSteps, DropShadowKeepsTheSizeAndFillsTheBackground) {
  TBitmap b(100, 80, pf24bit);
  FillUniform(b, 0, 0, 255);  // red
  // This draws a green background with size 10 and direction 3, which is down-right.
  RunStep(29, b, ShadowParams(RGB(0, 255, 0), 10, 3));
  ASSERT_EQ(b.Width(), 100);
  ASSERT_EQ(b.Height(), 80);
  EXPECT_EQ(b.Canvas().GetPixel(1, 1), RGB(0, 255, 0)) << "the background colour shows at the far corner";
  // The picture itself, shrunk into the middle: drawn through its opaque alpha
  // over green, it keeps the one-step remainder of a 255 blend (254, 0, 0).
  EXPECT_EQ(b.Canvas().GetPixel(50, 40), RGB(254, 0, 0)) << "the picture itself, shrunk into the middle";
  // The shadow (black over the green background) falls to the bottom right.
  int before = 0, after = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      const TColor c = b.Canvas().GetPixel(x, y);
      // Dark pixels that are not the green background count as shadow. They must show past the
      // centre toward the bottom right, and none may show in the top-left corner.
      if (GetRValue(c) < 60 && GetGValue(c) < 200) {
        after += x > 50 && y > 40;
        before += x < 20 && y < 15;
      }
    }
  EXPECT_GT(after, 50);
  EXPECT_EQ(before, 0);
}

// ---------------------------------------------------------------------------
// "SAVE TO FILE"

namespace {

// The colour type byte of a PNG file (3 palette, 2 RGB).
int PngColourType(const fs::path& file) {
  // A PNG starts with its 8-byte signature, then the IHDR length, type, width and height at 4
  // bytes each, then the bit depth, which puts the colour type at byte 25.
  std::ifstream f(file, std::ios::binary);
  char header[26] = {};
  f.read(header, 26);
  return header[25];
}

// A picture of exactly n distinct colours.
void FillColours(TBitmap& b, int n) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(40, 20);
  // The 800 pixels cycle through n colours, with the colour number split over the first two bytes
  // and a fixed third. Any n up to 800 therefore gives exactly n distinct colours.
  for (int i = 0; i < 800; ++i) {
    const int c = i % n;
    uint8_t* p = b.ScanLine(i / 40) + 3 * (i % 40);
    p[0] = uint8_t(c & 0xFF);
    p[1] = uint8_t(c >> 8);
    p[2] = 77;
  }
  b.Changed();
}

}  // namespace

// Upper-case extensions and .jpeg must be recognised. Each file is loaded back at 64 x 40, and the
// .jpeg file must start with the JPEG start-of-image marker.
TEST(BatchSteps, SaveToFileWritesEveryName) {
  batchtest::UseCoreServices();
  const fs::path dir = testsupport::MakeTempDir("batch_save");
  TBitmap b;
  FillGradient(b, 64, 40);
  TBatchParamsBGRA p;
  p[0] = {(dir / "one.jpg").string(), (dir / "two.BMP").string(), (dir / "three.jpeg").string(),
          (dir / "four.tif").string()};
  RunStep(12, b, p);
  for (const char* name : {"one.jpg", "two.BMP", "three.jpeg", "four.tif"}) {
    TBitmap back;
    ASSERT_NO_THROW(LoadPictureIntoBitmap(back, (dir / name).string())) << name;
    EXPECT_EQ(back.Width(), 64) << name;
    EXPECT_EQ(back.Height(), 40) << name;
  }
  std::ifstream jpeg(dir / "three.jpeg", std::ios::binary);
  EXPECT_EQ(jpeg.get(), 0xFF) << "\".jpeg\" is written as JPEG";
  EXPECT_EQ(jpeg.get(), 0xD8);
}

TEST(BatchSteps, SaveToFilePngDepthByColourCount) {
  batchtest::UseCoreServices();
  const fs::path dir = testsupport::MakeTempDir("batch_save_png");
  struct Case {
    int colours, colourType;
  };
  // 400 colours still give a palette PNG, and 401 give RGB. The colour count is checked first, so
  // a failure points at the fill rather than the saver.
  for (const Case& c : {Case{400, 3}, Case{401, 2}, Case{2, 3}}) {
    TBitmap b;
    FillColours(b, c.colours);
    TImagingProc count;
    count.SetAttachedBitmap(&b);
    ASSERT_EQ(count.CountImageColors(), c.colours);
    const fs::path file = dir / ("c" + std::to_string(c.colours) + ".PNG");
    TBatchParamsBGRA p;
    p[0] = {file.string()};
    RunStep(12, b, p);
    EXPECT_EQ(PngColourType(file), c.colourType) << c.colours << " colours";
  }
}

TEST(BatchSteps, SaveToFileReportsAFailedSave) {
  batchtest::UseCoreServices();
  const fs::path dir = testsupport::MakeTempDir("batch_save_fail");
  TBitmap b;
  FillGradient(b, 10, 10);
  TBatchParamsBGRA p;
  // The names are an unwritable directory, a good name and an unknown extension. Every name is
  // attempted, and one EWriteError lists only the failures.
  p[0] = {(dir / "nowhere" / "x.jpg").string(), (dir / "fine.bmp").string(), (dir / "x.unknown").string()};
  try {
    RunStep(12, b, p);
    FAIL() << "a failed save must be reported";
  } catch (const EWriteError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("x.jpg"), std::string::npos) << m;
    EXPECT_NE(m.find("x.unknown"), std::string::npos) << m;
    EXPECT_EQ(m.find("fine.bmp"), std::string::npos) << m;
    // Why, in the system's words.
    EXPECT_NE(m.find("No such file or directory"), std::string::npos) << m;
    EXPECT_NE(m.find("no picture format"), std::string::npos) << m;
  }
  EXPECT_TRUE(fs::exists(dir / "fine.bmp")) << "the other names are still written";
}

// A JPEG whose metadata source is gone is still written; the step says
// which file lost its camera data and why, as a note (the run goes on).
TEST(BatchSteps, SaveToFileWithAMetadataSourceGoneWritesThePictureAndSaysSo) {
  batchtest::UseCoreServices();
  const fs::path dir = testsupport::MakeTempDir("batch_save_lost");
  TBitmap b;
  FillGradient(b, 16, 12);
  TBatchParamsBGRA p;
  p[0] = {(dir / "out.jpg").string(), (dir / "out.bmp").string()};
  p[1] = {(dir / "gone.jpg").string()};
  // The note is raised after both files are written. It names the JPEG and its missing source but
  // not the BMP.
  try {
    RunStep(12, b, p);
    FAIL() << "the loss must be told";
  } catch (const EBatchStepNote& note) {
    const std::string m = note.what();
    EXPECT_NE(m.find("\"" + (dir / "out.jpg").string() + "\" was saved without the camera data"), std::string::npos)
        << m;
    EXPECT_NE(m.find("\"" + (dir / "gone.jpg").string() + "\" no longer exists"), std::string::npos) << m;
    EXPECT_EQ(m.find("out.bmp"), std::string::npos) << "a BMP takes no camera data: " << m;
  }
  EXPECT_TRUE(fs::exists(dir / "out.jpg"));
  EXPECT_TRUE(fs::exists(dir / "out.bmp"));
}

TEST(BatchSteps, SaveToFileWithoutServicesRaises) {
  TCoreServices saved = CoreServices();
  // With empty services the save must throw. The saved services are restored afterwards because
  // EXPECT_THROW does not abort, so later tests keep working services.
  CoreServices() = TCoreServices{};
  TBitmap b(4, 4, pf24bit);
  TBatchParamsBGRA p;
  p[0] = {std::string("/tmp/never.bmp")};
  EXPECT_THROW(RunStep(12, b, p), EWriteError);
  CoreServices() = saved;
}

TEST(BatchSteps, ResizeFitAndFillEndsOnA24BitPicture) {
  // Box sizes with and without bands; the picture's own format must not survive.
  const struct {
    TPixelFormat Format;
    int BoxWidth, BoxHeight;
  } cases[] = {{pf8bit, 200, 100}, {pf32bit, 200, 100}, {pf32bit, 200, 140}, {pf24bit, 200, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.Format) << " box " << c.BoxWidth << "x" << c.BoxHeight);
    TBitmap b;
    FillGradient(b, 100, 50);
    b.SetPixelFormat(c.Format);
    TBitmap fixed;
    fixed.Assign(b);
    RunStep(18, b, ResizeParams(c.BoxWidth, c.BoxHeight, 0, 3));
    // The mode 1 resize to exactly 200 x 100 is the reference. The 100 x 50 source fills a 200 x
    // 100 box with no bands, and in the 140-row box it starts (140 - 100) / 2 = 20 rows down.
    RunStep(18, fixed, ResizeParams(200, 100, 0, 1));
    ASSERT_EQ(b.Width(), c.BoxWidth);
    ASSERT_EQ(b.Height(), c.BoxHeight);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    // The fitted picture sits in the middle unchanged.
    const int top = (c.BoxHeight - 100) / 2;
    for (int x : {0, 57, 199})
      for (int y : {0, 33, 99}) EXPECT_EQ(b.Canvas().GetPixel(x, top + y), fixed.Canvas().GetPixel(x, y)) << x << "," << y;
  }
}
