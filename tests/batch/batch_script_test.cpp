/*
 * Tests the batch step engine: parameter conversions, the image statistics a step may need, and
 * TBatchScript. TBatchScript applies per-byte table functions and per-pixel functions to the
 * pixels of FArea in two passes, then runs its actions. A test sets FLUTFunctions or
 * FPixelFunctions at chosen byte positions, plus FArea, params and actions, gives a bitmap with
 * SetBitmap and calls ExecuteScript. OnProgress reports the row progress of each pass. With
 * RequireSample set, the script computes a TBatchSample and hands it to each action; the sample
 * tests call ComputeSample and MakeSampleCopy directly. TBatchScriptLibrary holds named steps, and
 * its copies hold their own steps.
 */
#include "batch/batch_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <stdexcept>

#include "batch_fixtures.h"

using batchtest::FillGradient;
using batchtest::SameBytes;

// ---------------------------------------------------------------------------
// Parameters

TEST(BatchParams, ConversionsTheStepsRead) {
  struct Case {
    TBatchValue value;
    int asInt;
    double asFloat;
    std::string asText;
  };
  // Floats become integers by rounding half to even: 2.5 gives 2 and 3.5 gives 4. Strings are
  // parsed with blanks around them allowed, so " 12.5 " reads as 12, and they are returned as text
  // unchanged.
  const Case cases[] = {
      {int32_t(42), 42, 42.0, "42"},
      {2.5, 2, 2.5, "2.5"},  // halves to even
      {3.5, 4, 3.5, "3.5"},
      {-7.25, -7, -7.25, "-7.25"},
      {std::string("640"), 640, 640.0, "640"},
      {std::string(" 12.5 "), 12, 12.5, " 12.5 "},
      {true, -1, -1.0, "True"},  // as a Variant converts a Boolean
      {false, 0, 0.0, "False"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BatchToInt(c.value), c.asInt) << c.asText;
    EXPECT_DOUBLE_EQ(BatchToFloat(c.value), c.asFloat) << c.asText;
    EXPECT_EQ(BatchToString(c.value), c.asText);
  }
  EXPECT_TRUE(BatchToBool(true));
  EXPECT_FALSE(BatchToBool(false));
  // -1 reads as true and 0 as false; the text "TRUE" in capitals is accepted.
  EXPECT_TRUE(BatchToBool(int32_t(-1)));
  EXPECT_FALSE(BatchToBool(int32_t(0)));
  EXPECT_TRUE(BatchToBool(std::string("TRUE")));
  EXPECT_EQ(BatchToString(true), "True");
}

TEST(BatchParams, WrongTypesAndMissingEntriesRaise) {
  EXPECT_THROW(BatchToInt(std::string("wide")), EBatchParamError);
  EXPECT_THROW(BatchToFloat(std::string("1.5x")), EBatchParamError);
  EXPECT_THROW(BatchToBool(std::string("maybe")), EBatchParamError);
  EXPECT_THROW(BatchToInt(1e12), EBatchParamError) << "beyond 32 bits";
  const TBatchparamArray three{int32_t(1), int32_t(2), int32_t(3)};
  EXPECT_EQ(BatchToInt(BatchParam(three, 2)), 3);
  // Index 3 of a three-entry array is out of range and raises.
  EXPECT_THROW(BatchParam(three, 3), EBatchParamError);
  // The platform's conversion error is what callers catch.
  EXPECT_THROW(BatchToInt(std::string("x")), EConvertError);
}

// ---------------------------------------------------------------------------
// The statistics

TEST(BatchSample, ScanLayoutByFormat) {
  struct Case {
    TPixelFormat format;
    int bpp, last;
  };
  // Bytes per pixel and the index of the last byte. A 1-bit picture has no whole byte per pixel,
  // shown as 0 and -1.
  for (const Case& c : {Case{pf8bit, 1, 0}, Case{pf16bit, 2, 1}, Case{pf24bit, 3, 2}, Case{pf32bit, 4, 3},
                        Case{pf1bit, 0, -1}}) {
    TBitmap b(2, 2, c.format);
    EXPECT_EQ(GetScanLayout(b).BytesPerPixel, c.bpp) << int(c.format);
    EXPECT_EQ(GetScanLayout(b).LastByte, c.last) << int(c.format);
  }
}

TEST(BatchSample, NearestNeighbourTakesTruncatedSourcePositions) {
  TBitmap b(4, 3, pf24bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) b.ScanLine(y)[3 * x] = uint8_t(10 * y + x);
  ResizeNearestNeighbour(b, 2, 5);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 5);
  // Columns 0 and Trunc(1 x 2) = 2; rows Trunc(y x 0.6) = 0, 0, 1, 1, 2.
  const int rows[5] = {0, 0, 1, 1, 2};
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(b.ScanLine(y)[0], 10 * rows[y]) << y;
    EXPECT_EQ(b.ScanLine(y)[3], 10 * rows[y] + 2) << y;
  }
  TBitmap same(4, 3, pf24bit);
  ResizeNearestNeighbour(same, 0, 3);
  EXPECT_EQ(same.Width(), 4) << "a size below 1 changes nothing";
}

TEST(BatchSample, SampleCopyHasALongerSideOf400) {
  struct Case {
    int w, h, cw, ch;
  };
  // The longer side becomes 400 and the shorter scales with it, never below 1. For 801x2, 2 x 400
  // / 801 is 0.998, so the height is 1; small pictures are enlarged.
  for (const Case& c : {Case{4000, 3000, 400, 300}, Case{3000, 4000, 300, 400}, Case{1, 1, 400, 400},
                        Case{10, 10, 400, 400}, Case{801, 2, 400, 1}, Case{3, 1000, 1, 400}}) {
    TBitmap source(c.w, c.h, pf24bit), copy;
    MakeSampleCopy(copy, source);
    EXPECT_EQ(copy.Width(), c.cw) << c.w << "x" << c.h;
    EXPECT_EQ(copy.Height(), c.ch) << c.w << "x" << c.h;
    EXPECT_EQ(source.Width(), c.w) << "the source is left alone";
  }
}

TEST(BatchSample, OnePixelAndUniformPictures) {
  struct Case {
    int w, h;
    uint8_t b, g, r;
    uint8_t lum;
  };
  // Luminance Round(0.3 R + 0.6 G + 0.1 B), halves to even: 18.5 gives 18
  // and 5.5 gives 6.
  for (const Case& c : {Case{1, 1, 30, 20, 10, 18}, Case{7, 5, 255, 255, 255, 255}, Case{40, 30, 0, 0, 0, 0},
                        Case{3, 9, 100, 150, 200, 160}, Case{2, 2, 179, 1, 0, 18}, Case{5, 3, 1, 9, 0, 6}}) {
    TBitmap b(c.w, c.h, pf24bit);
    batchtest::FillUniform(b, c.b, c.g, c.r);
    TBatchSample s;
    ComputeSample(b, s);
    const uint8_t v[3] = {c.b, c.g, c.r};
    for (int j = 0; j < 3; ++j) {
      // With every pixel equal, the low, high and mean of each channel are that value.
      EXPECT_EQ(s.ChannelMean[size_t(j)], v[j]) << j;
      EXPECT_EQ(s.ChannelLow[size_t(j)], v[j]) << j;
      EXPECT_EQ(s.ChannelHigh[size_t(j)], v[j]) << j;
    }
    EXPECT_EQ(s.LumMean, c.lum);
    EXPECT_EQ(s.LumLow, c.lum);
    EXPECT_EQ(s.LumHigh, c.lum);
    // A 24-bit picture has no 4th byte: its entries keep their defaults.
    EXPECT_EQ(s.ChannelLow[3], 0);
    EXPECT_EQ(s.ChannelHigh[3], 255);
    EXPECT_EQ(s.ChannelMean[3], 127);
  }
}

// An 8- or 16-bit picture is measured on its bytes as they are: the bytes
// it has get their statistics, the others keep theirs, and in the luminance
// the missing bytes count as 0.
TEST(BatchSample, EightAndSixteenBitPicturesAreMeasuredOnTheirOwnBytes) {
  struct Case {
    TPixelFormat format;
    uint8_t byte0, byte1;
    int mean0, mean1, lum;  // mean1 -1: byte 1 keeps its default
  };
  // 8-bit: index 200 is byte 0, so the luminance counts only 0.1 x 200 = 20. 16-bit: 0.1 x 50 +
  // 0.6 x 100 = 65.
  for (const Case& c : {Case{pf8bit, 200, 0, 200, -1, 20}, Case{pf16bit, 50, 100, 50, 100, 65}}) {
    TBitmap b(9, 7, c.format);
    if (c.format == pf8bit) {
      // Index 200 is a dark colour: the index is what is measured.
      std::vector<TRGBQuad> palette(256);
      for (size_t i = 0; i < palette.size(); ++i) palette[i] = TRGBQuad{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0};
      b.SetPalette(palette);
    }
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        uint8_t* p = b.ScanLine(y) + x * (c.format == pf8bit ? 1 : 2);
        p[0] = c.byte0;
        if (c.format == pf16bit) p[1] = c.byte1;
      }
    TBatchSample s;
    ComputeSample(b, s);
    EXPECT_EQ(s.ChannelMean[0], c.mean0) << c.format;
    EXPECT_EQ(s.ChannelLow[0], c.mean0) << c.format;
    EXPECT_EQ(s.ChannelMean[1], c.mean1 < 0 ? 127 : c.mean1) << c.format;
    EXPECT_EQ(s.ChannelMean[2], 127) << c.format;
    EXPECT_EQ(s.ChannelHigh[2], 255) << c.format;
    EXPECT_EQ(s.LumMean, c.lum) << c.format;
    EXPECT_EQ(s.LumHigh, c.lum) << c.format;
  }
}

// On a 400 x 300 picture (its own sample copy) the clip count is 120: a dark
// tail of 120 pixels is cut at the bin after it, one pixel fewer is not
// enough and the clip point runs on to the mean.
TEST(BatchSample, ClipPointsCountOneTenthOfAPercent) {
  struct Case {
    int darkPixels;
    int expectedLow;  // -1: the mean
  };
  for (const Case& c : {Case{120, 1}, Case{119, -1}, Case{300, 1}}) {
    TBitmap b(400, 300, pf24bit);
    batchtest::FillUniform(b, 200, 200, 200);
    for (int i = 0; i < c.darkPixels; ++i) {
      uint8_t* p = b.ScanLine(i / 400) + 3 * (i % 400);
      p[0] = p[1] = p[2] = 0;
    }
    TBatchSample s;
    ComputeSample(b, s);
    // The mean of 200 over all pixels, with the dark ones at 0: for 120 dark pixels, 200 x 119880
    // / 120000 = 199.8, rounded to 200.
    const int mean = Round((200.0 * (120000 - c.darkPixels)) / 120000);
    EXPECT_EQ(s.ChannelMean[0], mean);
    EXPECT_EQ(s.ChannelLow[0], c.expectedLow < 0 ? mean : c.expectedLow) << c.darkPixels;
    EXPECT_EQ(s.LumLow, c.expectedLow < 0 ? mean : c.expectedLow) << c.darkPixels;
    // The bright end: nothing above 200, so the clip point walks down to it.
    EXPECT_EQ(s.ChannelHigh[0], 200) << c.darkPixels;
  }
}

// ---------------------------------------------------------------------------
// The step and its passes

namespace {

uint8_t InvertValue(const TBatchparamArray&, const TBatchSample&, int v) { return uint8_t(255 - v); }
// Adds entry 0 of the byte's own parameter array, capped at 255, so a test can see which array a
// byte reads.
uint8_t PlusParam(const TBatchparamArray& p, const TBatchSample&, int v) {
  return uint8_t(std::min(255, v + BatchToInt(p.at(0))));
}
// Byte 0 takes the old byte 2 and byte 2 the old byte 0: only right when
// both read the pixel as it was before the pass.
uint8_t TakeRed(const TBatchparamArray&, const TBatchSample&, uint32_t pixel, uint8_t) {
  // The pixel holds byte 0 in bits 0-7, byte 1 in 8-15 and byte 2 in 16-23, as the row-order test
  // builds its expected values.
  return uint8_t(pixel >> 16);
}
uint8_t TakeBlue(const TBatchparamArray&, const TBatchSample&, uint32_t pixel, uint8_t) { return uint8_t(pixel); }
// The test expects the grey value to be the integer mean of the three bytes.
uint8_t TakeGrey(const TBatchparamArray&, const TBatchSample&, uint32_t, uint8_t grey) { return grey; }

// Shared with the tests, which reset it before a run and read it after.
int gActionCalls = 0;
// The last sample an action received; the sample test compares it to the defaults.
TBatchSample gSeenSample;
void CountingAction(const TBatchSample& s, TBitmap*, const TBatchParamsBGRA&) {
  ++gActionCalls;
  gSeenSample = s;
}
void FailingAction(const TBatchSample&, TBitmap*, const TBatchParamsBGRA&) {
  throw std::runtime_error("action failed");
}

}  // namespace

TEST(BatchScript, GreenTableChangesOnlyByteOneInsideTheArea) {
  TBitmap b, before;
  FillGradient(b, 30, 20);
  before.Assign(b);
  TBatchScript s;
  // Byte 1 of a 24-bit pixel is green, byte 0 blue and byte 2 red.
  s.FLUTFunctions[1] = InvertValue;
  // FArea is Left, Top, Right, Bottom with Right and Bottom excluded, as the inside check below
  // shows.
  s.FArea = {5, 4, 25, 16};
  s.SetBitmap(&b);
  s.ExecuteScript();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const uint8_t* p = b.ScanLine(y) + 3 * x;
      const uint8_t* q = before.ScanLine(y) + 3 * x;
      const bool inside = x >= 5 && x < 25 && y >= 4 && y < 16;
      EXPECT_EQ(p[0], q[0]);
      EXPECT_EQ(p[2], q[2]);
      ASSERT_EQ(p[1], inside ? 255 - q[1] : q[1]) << x << "," << y;
    }
}

// An area that holds no pixel of the picture changes nothing, but each pass
// still walks the area's rows inside the picture, reporting every 100th of
// them, and ends by reporting 0; the actions run, also without a bitmap.
TEST(BatchScript, EmptyAreaOrNoBitmapChangesNothingButActionsStillRun) {
  struct Case {
    TRect area;
    std::vector<int> progress;  // both passes
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0}},
      {{0, 250, 4, 260}, {0, 0}},                         // below the picture
      {{20, 0, 30, 5}, {0, 0, 0, 0}},                     // right of it: row 0 reported
      {{20, 0, 30, 250}, {0, 40, 80, 0, 0, 40, 80, 0}},   // rows 0..249 walked
      {{-9, 0, 0, 250}, {0, 40, 80, 0, 0, 40, 80, 0}},    // left of it
  };
  // Progress worked: an area with rows 0..249 in a 250-row picture reports rows 0, 100 and 200 as
  // 0, 40 and 80, then 0. An area right of the picture still walks its rows 0..4 and reports only
  // row 0.
  for (const Case& c : cases) {
    const TRect area = c.area;
    TBitmap b, before;
    FillGradient(b, 12, 250);
    before.Assign(b);
    TBatchScript s;
    s.FLUTFunctions[0] = InvertValue;
    s.FPixelFunctions[2] = TakeGrey;
    s.AddAction(CountingAction);
    s.FArea = area;
    std::vector<int> seen;
    s.OnProgress = [&](TBatchScript*, int p) { seen.push_back(p); };
    s.SetBitmap(&b);
    gActionCalls = 0;
    s.ExecuteScript();
    EXPECT_TRUE(SameBytes(b, before)) << area.Left << "," << area.Top;
    EXPECT_EQ(seen, c.progress) << area.Left << "," << area.Top << "," << area.Right << "," << area.Bottom;
    // Without a bitmap nothing is changed, but the action runs again, making two calls per case.
    s.SetBitmap(nullptr);
    s.ExecuteScript();
    EXPECT_EQ(gActionCalls, 2);
  }
}

TEST(BatchScript, PixelFunctionsReadThePixelAsItWasAndParamsByByte) {
  TBitmap b;
  FillGradient(b, 17, 11);
  TBitmap before;
  before.Assign(b);
  TBatchScript s;
  s.FPixelFunctions[0] = TakeRed;
  s.FPixelFunctions[2] = TakeBlue;
  s.FPixelFunctions[1] = TakeGrey;
  s.FArea = {0, 0, 17, 11};
  s.SetBitmap(&b);
  s.ExecuteScript();
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 17; ++x) {
      const uint8_t* p = b.ScanLine(y) + 3 * x;
      const uint8_t* q = before.ScanLine(y) + 3 * x;
      ASSERT_EQ(p[0], q[2]);
      ASSERT_EQ(p[2], q[0]);
      ASSERT_EQ(p[1], (q[0] + q[1] + q[2]) / 3);
    }
  // The table function of byte 2 reads parameter array 2.
  TBatchScript t;
  t.FLUTFunctions[2] = PlusParam;
  // Params are set per byte position; only array 2 holds the value 5.
  t.SetParams({TBatchparamArray{}, TBatchparamArray{}, TBatchparamArray{int32_t(5)}, TBatchparamArray{}});
  t.FArea = {0, 0, 1, 1};
  t.SetBitmap(&b);
  const uint8_t red = b.ScanLine(0)[2];
  t.ExecuteScript();
  EXPECT_EQ(b.ScanLine(0)[2], std::min(255, red + 5));
}

TEST(BatchScript, PassProgressEveryHundredRowsThenZero) {
  TBitmap b(3, 250, pf24bit);
  TBatchScript s;
  s.FLUTFunctions[0] = InvertValue;
  s.FArea = {0, 0, 3, 250};
  std::vector<int> seen;
  s.OnProgress = [&](TBatchScript* sender, int p) {
    // The sender handed to OnProgress is the step itself.
    EXPECT_EQ(sender, &s);
    seen.push_back(p);
  };
  s.SetBitmap(&b);
  s.ExecuteScript();
  // Rows 0, 100 and 200 of 0..249: Trunc(row x 100 / 249).
  EXPECT_EQ(seen, (std::vector<int>{0, 40, 80, 0}));
}

TEST(BatchScript, AFailingActionReachesTheCallerAfterThePassReportedZero) {
  TBitmap b(4, 4, pf24bit);
  TBatchScript s;
  s.FLUTFunctions[0] = InvertValue;
  s.FArea = {0, 0, 4, 4};
  s.AddAction(FailingAction);
  s.AddAction(CountingAction);
  std::vector<int> seen;
  s.OnProgress = [&](TBatchScript*, int p) { seen.push_back(p); };
  s.SetBitmap(&b);
  gActionCalls = 0;
  // The action's exception leaves ExecuteScript as it was thrown.
  EXPECT_THROW(s.ExecuteScript(), std::runtime_error);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 0);
  EXPECT_EQ(gActionCalls, 0) << "actions after the failing one do not run";
}

TEST(BatchScript, SampleIsComputedWhenRequiredAndHandedToActions) {
  TBitmap b(6, 6, pf24bit);
  batchtest::FillUniform(b, 10, 20, 30);
  TBatchScript s;
  s.AddAction(CountingAction);
  s.SetBitmap(&b);
  s.ExecuteScript();
  EXPECT_EQ(gSeenSample, TBatchSample{}) << "without RequireSample the defaults stand";
  // A uniform picture's sample has means equal to its bytes: byte 2 is 30, and the luminance is
  // 0.3 x 30 + 0.6 x 20 + 0.1 x 10 = 22.
  s.RequireSample = true;
  s.ExecuteScript();
  EXPECT_EQ(gSeenSample.ChannelMean[2], 30);
  EXPECT_EQ(gSeenSample.LumMean, Round(0.3 * 30 + 0.6 * 20 + 0.1 * 10));
}

TEST(BatchScript, AssignCopiesEverythingButTheSampleAndDeepCopiesParams) {
  TBitmap b(2, 2, pf24bit);
  TBatchScript a;
  a.Id = 18;
  a.Name = "Resize";
  a.Synchronized = true;
  a.Nparams = 3;
  a.RequireSample = true;
  a.FArea = {1, 2, 3, 4};
  a.SetBitmap(&b);
  a.FLUTFunctions[3] = InvertValue;
  a.FPixelFunctions[1] = TakeGrey;
  a.AddAction(CountingAction);
  a.SetParams({TBatchparamArray{int32_t(640), int32_t(480), 50.0}, TBatchparamArray{int32_t(2)}, {}, {}});
  // Set so the check below can show that the copy's sample keeps its default of 127.
  a.FSample.LumMean = 3;
  TBatchScript c;
  c.Assign(a);
  EXPECT_EQ(c.Id, 18);
  EXPECT_EQ(c.Name, "Resize");
  EXPECT_TRUE(c.Synchronized);
  EXPECT_EQ(c.Nparams, 3);
  EXPECT_TRUE(c.RequireSample);
  EXPECT_EQ(c.FArea, a.FArea);
  EXPECT_EQ(c.FBitmap, &b);
  EXPECT_EQ(c.FLUTFunctions, a.FLUTFunctions);
  EXPECT_EQ(c.FPixelFunctions, a.FPixelFunctions);
  EXPECT_EQ(c.FActions, a.FActions);
  EXPECT_EQ(c.FSample.LumMean, 127) << "the sample is not copied";
  // Writing into the copy's params must leave the original's 640.
  c.FParams[0][0] = int32_t(1);
  EXPECT_EQ(BatchToInt(a.FParams[0][0]), 640) << "the copy's params are its own";
}

// A pixel function that notes the pixels it is given and the thread it runs on.
std::mutex gSeenMutex;
std::vector<uint32_t> gSeenPixels;
std::vector<std::thread::id> gSeenThreads;
// Records under the mutex, so calls from several threads could not corrupt the two lists.
uint8_t NotePixel(const TBatchparamArray&, const TBatchSample&, uint32_t pixel, uint8_t) {
  const std::lock_guard lock(gSeenMutex);
  gSeenPixels.push_back(pixel);
  gSeenThreads.push_back(std::this_thread::get_id());
  return uint8_t(pixel);
}

TEST(BatchScript, PassesRunOnTheCallersThreadPixelByPixelInRowOrder) {
  TBitmap b;
  FillGradient(b, 700, 333);
  const TRect area{3, 5, 690, 330};
  // Every pixel of the area, row by row and left to right, packed as NotePixel receives it.
  std::vector<uint32_t> expected;
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x) {
      const uint8_t* p = b.ScanLine(y) + 3 * x;
      expected.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
    }
  gSeenPixels.clear();
  gSeenThreads.clear();
  TBatchScript s;
  s.FPixelFunctions[0] = NotePixel;
  s.FArea = area;
  s.SetBitmap(&b);
  s.ExecuteScript();
  EXPECT_EQ(gSeenPixels, expected);
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_TRUE(std::all_of(gSeenThreads.begin(), gSeenThreads.end(), [&](std::thread::id t) { return t == caller; }));
}

TEST(BatchScriptLibrary, AddCopyAndClear) {
  TBatchScriptLibrary lib;
  lib.AddScript(4, "Smart Flash Strong", CountingAction);
  lib.AddScript(7, "Reduce Hilights Strong", FailingAction);
  // A text param in step 1's array 1 lets the copy be checked for it.
  lib.Script(1).FParams[1].push_back(std::string("x"));
  ASSERT_EQ(lib.Count(), 2);
  EXPECT_EQ(lib.Script(0).Id, 4);
  EXPECT_EQ(lib.Script(0).FActions, std::vector<TBatchAction>{CountingAction});
  TBatchScriptLibrary copy;
  copy.CopyFrom(lib);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Script(1).Name, "Reduce Hilights Strong");
  EXPECT_EQ(BatchToString(copy.Script(1).FParams[1][0]), "x");
  // The copy holds distinct step objects, not references to the source's.
  EXPECT_NE(&copy.Script(1), &lib.Script(1));
  lib.Clear();
  EXPECT_EQ(lib.Count(), 0);
  // Clearing the source leaves the copy's steps in place.
  EXPECT_EQ(copy.Count(), 2);
}

// A step or a library copied from itself keeps what it holds: emptying the
// target before copying would empty the source too.
TEST(BatchScriptLibrary, CopyingFromItselfKeepsEverything) {
  TBatchScriptLibrary lib;
  lib.AddScript(4, "Smart Flash Strong", CountingAction);
  lib.AddScript(7, "Reduce Hilights Strong", FailingAction);
  lib.Script(0).AddAction(FailingAction);
  lib.Script(0).SetParams({TBatchparamArray{int32_t(640)}, {}, {}, {}});
  TBatchScript& step = lib.Script(0);
  step.Assign(step);
  EXPECT_EQ(step.FActions, (std::vector<TBatchAction>{CountingAction, FailingAction}));
  ASSERT_EQ(step.FParams[0].size(), 1u);
  EXPECT_EQ(BatchToInt(step.FParams[0][0]), 640);
  // Copying the library from itself keeps both steps with their names and actions.
  lib.CopyFrom(lib);
  ASSERT_EQ(lib.Count(), 2);
  EXPECT_EQ(lib.Script(0).Name, "Smart Flash Strong");
  EXPECT_EQ(lib.Script(1).FActions, std::vector<TBatchAction>{FailingAction});
}
