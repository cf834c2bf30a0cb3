// Gradient ramps, the dither matrix, rendering and the ".gdt" files.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <set>
#include <sstream>

#include "pixel/gradients.h"
#include "pixel/pixlib.h"
#include "pixel_test_util.h"
#include "platform/exceptions.h"
#include "common/test_support.h"

using namespace pixtest;

namespace {

// One Tmypix serves the rendering and file tests; the ramp, dither and stop-count routines are
// free functions in gradient.
Tmypix pix;

// TRGBTriple holds blue, green and red in that order, so Triple takes red, green and blue and
// stores them reversed.
TRGBTriple Triple(int r, int g, int b) { return {uint8_t(b), uint8_t(g), uint8_t(r)}; }

// The three arrays run in parallel, one entry per stop: its colour, its position and its
// transparency.
Tmultigradient Gradient(std::vector<TRGBTriple> colors, std::vector<int> positions, std::vector<int> transparencies) {
  return {std::move(colors), std::move(positions), std::move(transparencies)};
}

TEST(GradientRamp, OneStopFillsTheRamp) {
  gradient::Ramp ramp;
  gradient::BuildRamp(Gradient({Triple(10, 20, 30)}, {0}, {40}), 0, ramp);
  // With one stop there is nothing to mix, so the first entry, the middle and the last of the 4096
  // entries all carry that stop's colour and transparency.
  for (int t : {0, 1, 2048, 4095}) EXPECT_EQ(ramp[t], (gradient::RampEntry{10, 20, 30, 40})) << t;
}

TEST(GradientRamp, TwoStopsAcrossTheWholeRamp) {
  gradient::Ramp ramp;
  // A position is the spacing to the next stop as a percentage of 4096 entries, so stop 1 sits at
  // 4096, one past the last entry, and entry t mixes the two stops by f = t / 4096.
  gradient::BuildRamp(Gradient({Triple(0, 0, 0), Triple(255, 255, 255)}, {100, 0}, {0, 100}), 0, ramp);
  EXPECT_EQ(ramp[0], (gradient::RampEntry{0, 0, 0, 0}));
  EXPECT_EQ(ramp[2048].Red, 128);          // f = 0.5: 127.5 -> 128
  EXPECT_EQ(ramp[2048].Transparency, 50);
  EXPECT_EQ(ramp[1024].Red, 64);           // 63.75
  EXPECT_EQ(ramp[4095].Red, 255);          // 254.94
  EXPECT_EQ(ramp[4095].Transparency, 100); // 99.98
  // The second argument picks the curve: 1 squares f before the two stops are mixed.
  gradient::BuildRamp(Gradient({Triple(0, 0, 0), Triple(255, 255, 255)}, {100, 0}, {0, 100}), 1, ramp);
  EXPECT_EQ(ramp[1024].Red, 16);           // quadratic: 0.0625 x 255 = 15.94
  EXPECT_EQ(ramp[2048].Red, 64);           // 0.25 x 255 = 63.75
}

TEST(GradientRamp, StopsAtTheirPositions) {
  // Positions 50: the second half is the second colour.
  gradient::Ramp ramp;
  // A spacing of 50 puts stop 1 at entry 2048, and the entries after the last stop keep its
  // colour.
  gradient::BuildRamp(Gradient({Triple(0, 0, 0), Triple(200, 100, 50)}, {50, 0}, {0, 0}), 0, ramp);
  EXPECT_EQ(ramp[1024].Red, 100);  // halfway to stop 1
  for (int t : {2048, 3000, 4095}) EXPECT_EQ(ramp[t], (gradient::RampEntry{200, 100, 50, 0})) << t;
  // Three stops at 0, 25 % (1024) and 50 % (2048).
  gradient::BuildRamp(Gradient({Triple(0, 0, 0), Triple(100, 0, 0), Triple(0, 200, 0)}, {25, 25, 0}, {0, 10, 20}), 0,
                      ramp);
  EXPECT_EQ(ramp[1024], (gradient::RampEntry{100, 0, 0, 10}));
  EXPECT_EQ(ramp[2048], (gradient::RampEntry{0, 200, 0, 20}));
  // Entry 1536 lies midway between stops 1 and 2, so each channel and the transparency is their
  // plain average: (100 + 0) / 2, (0 + 200) / 2 and (10 + 20) / 2.
  EXPECT_EQ(ramp[1536], (gradient::RampEntry{50, 100, 0, 15}));
  EXPECT_EQ(ramp[4095], (gradient::RampEntry{0, 200, 0, 20}));
  // 33 % of 4096 is 1351.68, truncated: stop 1 sits at 1351.
  gradient::BuildRamp(Gradient({Triple(0, 0, 0), Triple(255, 0, 0), Triple(255, 0, 0)}, {33, 67, 0}, {0, 0, 0}), 0,
                      ramp);
  EXPECT_EQ(ramp[1351].Red, 255);
  EXPECT_EQ(ramp[1350].Red, 255);  // 1350 / 1351 x 255 = 254.81
  // Below entry 1351 red rises linearly from stop 0, with the truncated position 1351 as the
  // divisor.
  EXPECT_EQ(ramp[1000].Red, 189);  // 1000 / 1351 x 255 = 188.75
}

TEST(GradientRamp, TheLastStopClosesTheRampWhateverTheCount) {
  // Spacings of 0 put every stop but the last at the ramp's start: the whole
  // ramp is the last segment, the last stop's colour; also past 4096 stops.
  for (int n : {3, 4096, 5000}) {
    std::vector<TRGBTriple> colors(size_t(n), Triple(0, 0, 0));
    colors.back() = Triple(7, 8, 9);
    gradient::Ramp ramp;
    gradient::BuildRamp(Gradient(colors, std::vector<int>(size_t(n), 0), std::vector<int>(size_t(n), 30)), 0, ramp);
    for (int t : {0, 2048, 4095}) EXPECT_EQ(ramp[t], (gradient::RampEntry{7, 8, 9, 30})) << n << " stops, entry " << t;
  }
}

TEST(GradientDither, MatrixIsAPermutationPlacedByBitPairs) {
  const gradient::DitherMatrix m = gradient::BuildDitherMatrix();
  // The 16 by 16 matrix has 256 entries, and a set of them having 256 members shows that no
  // threshold repeats.
  std::set<int> seen(m.begin(), m.end());
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(m[0], 0);
  // Entries are read as m[row * 16 + column].
  EXPECT_EQ(m[8 * 16 + 8], 1);  // pair 0 = (1, 0): row bit 3 = 1, column bit 3 = 1
  EXPECT_EQ(m[8 * 16 + 0], 2);  // pair 0 = (0, 1): row bit 3 = 1, column bit 3 = 0
  EXPECT_EQ(m[0 * 16 + 8], 3);  // pair 0 = (1, 1): row bit 3 = 0, column bit 3 = 1
  EXPECT_EQ(m[4 * 16 + 4], 4);  // pair 1 = (1, 0): bit 2 of both
  EXPECT_EQ(gradient::DitherStep(2), 18);
  EXPECT_EQ(gradient::DitherStep(3), 16);
}

// A black gradient whose transparency runs 0 -> 100 over a white picture:
// dithering swaps colours of the same black, so each pixel is exactly
// round(p / 100 x 255) for the transparency p of its ramp entry k,
// p = round(100 k / 4096).
Tmultigradient FadingBlack() { return Gradient({Triple(0, 0, 0), Triple(0, 0, 0)}, {100, 0}, {0, 100}); }

// For k = 585: 100 x 585 / 4096 = 14.28 rounds to 14, and 0.14 x 255 = 35.7 rounds to 36, the
// expected value of column 1.
int FadeValue(int k) { return Round(Round(100.0 * k / 4096) / 100.0 * 255); }

TEST(GradientRendering, AngleZeroRunsLeftToRightInColumns) {
  TBitmap pic(7, 2, pf24bit);  // L = 7, k = 585 x
  // Column x maps to entry x / 7 x 4095, which is exactly 585 x since 4095 = 7 x 585, so no
  // rounding enters k; at angle 0 both rows get the same value.
  pix.DrawMultiGradient(pic, 0, 0, 7, 2, 0, 0, 7, 2, FadingBlack(), 50, 50, 0, pbmNormal, 0, gtlinear);
  const int expected[7] = {0, 36, 74, 110, 145, 181, 219};
  for (int x = 0; x < 7; ++x) {
    EXPECT_EQ(FadeValue(585 * x), expected[x]);
    EXPECT_EQ(At(pic, x, 0), Grey(expected[x])) << "column " << x;
    EXPECT_EQ(At(pic, x, 1), Grey(expected[x])) << "column " << x;
  }
}

TEST(GradientRendering, AnglePiRunsRightToLeft) {
  TBitmap pic(7, 1, pf24bit);
  pix.DrawMultiGradient(pic, 0, 0, 7, 1, 0, 0, 7, 1, FadingBlack(), 50, 50, M_PI, pbmNormal, 0, gtlinear);
  // d = 7 - x measured from X2.
  for (int x = 0; x < 7; ++x) EXPECT_EQ(At(pic, x, 0), Grey(FadeValue(585 * (7 - x)))) << "column " << x;
}

TEST(GradientRendering, QuarterTurnsRunAlongRows) {
  TBitmap down(2, 7, pf24bit);
  // Angle pi / 2 measures from the top edge and -pi / 2 from the bottom, and each row takes one
  // value across its two pixels.
  pix.DrawMultiGradient(down, 0, 0, 2, 7, 0, 0, 2, 7, FadingBlack(), 50, 50, M_PI / 2, pbmNormal, 0, gtlinear);
  TBitmap up(2, 7, pf24bit);
  pix.DrawMultiGradient(up, 0, 0, 2, 7, 0, 0, 2, 7, FadingBlack(), 50, 50, -M_PI / 2, pbmNormal, 0, gtlinear);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(At(down, x, y), Grey(FadeValue(585 * y))) << "row " << y;       // from Y1
      EXPECT_EQ(At(up, x, y), Grey(FadeValue(585 * (7 - y)))) << "row " << y;   // from the bottom edge
    }
}

TEST(GradientRendering, CircularFromACorner) {
  TBitmap pic(8, 8, pf24bit);
  // Centre (0, 0): L = round(sqrt(8^2 + 8^2)) + 1 = 12.
  pix.DrawMultiGradient(pic, 0, 0, 8, 8, 0, 0, 8, 8, FadingBlack(), 0, 0, 0, pbmNormal, 0, gtcircular);
  // At the centre d is 0, which gives entry 0 with transparency 0, so the black covers the white
  // fully.
  EXPECT_EQ(At(pic, 0, 0), Grey(0));
  // (3, 4): d = 5, k = round(5 / 12 x 4095) = 1706 (1706.25).
  EXPECT_EQ(At(pic, 3, 4), Grey(FadeValue(1706)));
  // (7, 7): d = 9.8995, k = 3378, p = 82 -> 209.
  EXPECT_EQ(At(pic, 7, 7), Grey(209));
}

TEST(GradientRendering, OneStopBlendsItsColourAtItsTransparency) {
  TBitmap pic(3, 2, pf24bit);
  // Halves go to the even neighbour here: 132.5 becomes 132 and 142.5 becomes 142, while 137.5
  // becomes 138.
  pix.DrawMultiGradient(pic, 0, 0, 3, 2, 0, 0, 3, 2, Gradient({Triple(10, 20, 30)}, {0}, {50}), 0, 0, 0.3, pbmNormal,
                        0, gtlinear);
  // 0.5 x (255 - 10) + 10 = 132.5 -> 132; 137.5 -> 138; 142.5 -> 142.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(pic, x, y), Rgb(132, 138, 142));
}

TEST(GradientRendering, DrawsOnlyInsideTheClipRectangle) {
  TBitmap pic(4, 4, pf24bit);
  // An opaque black stop paints 0 wherever it draws, so the remaining white shows exactly which
  // pixels the clip let through.
  const Tmultigradient g = Gradient({Triple(0, 0, 0)}, {0}, {0});
  // The gradient rectangle ends at 2 where the clip begins, and nothing is drawn, so right and
  // bottom edges are exclusive.
  pix.DrawMultiGradient(pic, 0, 0, 2, 2, 2, 2, 4, 4, g, 0, 0, 0, pbmNormal, 0, gtlinear);  // no overlap
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(pic, x, y), Grey(255));
  // The clip 1, 1, 3, 2 lets through only columns 1 and 2 of row 1, again leaving out its right
  // and bottom edges.
  pix.DrawMultiGradient(pic, 0, 0, 4, 4, 1, 1, 3, 2, g, 0, 0, 0, pbmNormal, 0, gtlinear);
  EXPECT_EQ(At(pic, 1, 1), Grey(0));
  EXPECT_EQ(At(pic, 2, 1), Grey(0));
  EXPECT_EQ(At(pic, 3, 1), Grey(255));
  EXPECT_EQ(At(pic, 1, 2), Grey(255));
}

TEST(GradientRendering, DitheringOnlyMovesTowardTheEntryAStepAhead) {
  TBitmap pic(300, 16, pf24bit);
  // Transparency 0 throughout leaves each pixel the exact ramp colour, so only dithering can move
  // it.
  const Tmultigradient g = Gradient({Triple(0, 0, 0), Triple(255, 255, 255)}, {100, 0}, {0, 0});
  pix.DrawMultiGradient(pic, 0, 0, 300, 16, 0, 0, 300, 16, g, 0, 0, 0, pbmNormal, 0, gtlinear);
  gradient::Ramp ramp;
  gradient::BuildRamp(g, 0, ramp);
  const gradient::DitherMatrix m = gradient::BuildDitherMatrix();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 300; ++x) {
      // The entry for column x is x / 300 x 4095, rounded.
      const int k = Round(x / 300.0 * 4095);
      int v = ramp[k].Red;
      // The dithered pixel takes the entry 18 further on; that happens only when the ramp value is
      // above the matrix threshold at row x mod 16, column y, and only for k strictly between 18
      // and 4077.
      if (18 < k && k < 4095 - 18 && v > m[(x % 16) * 16 + y]) v = ramp[k + 18].Red;
      ASSERT_EQ(At(pic, x, y), Grey(v)) << "pixel " << x << "," << y;
    }
}

// ---- Gradient files ---------------------------------------------------------

std::string ReadAll(const std::filesystem::path& p) {
  // Binary mode keeps each CR LF pair as two bytes, so the saved text can be compared exactly.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A gradient loaded into arrays of room stops, by a caller whose count and
// blend mode start at -1.
struct LoadedGradient {
  // Starting at -1 shows whether the loader wrote count and mode at all.
  int count = -1, mode = -1;
  std::vector<TRGBTriple> colors;
  std::vector<int> positions, transparencies;
};

LoadedGradient LoadInto(const std::filesystem::path& file, size_t room) {
  // LoadGradient fills arrays of room entries that already exist; a file with more stops than room
  // is refused.
  LoadedGradient g{-1, -1, std::vector<TRGBTriple>(room), std::vector<int>(room), std::vector<int>(room)};
  pix.LoadGradient(file, g.count, g.mode, g.colors, g.positions, g.transparencies);
  return g;
}

TEST(GradientFiles, SaveWritesTheLinesWithCrLf) {
  const auto dir = testsupport::MakeTempDir("gdt");
  // After a count line and a blend-mode line, each stop is written as red, green, blue, position
  // and transparency, and every line ends in CR LF.
  pix.SaveGradient(dir / "a.gdt", 2, 3, {Triple(1, 2, 3), Triple(250, 0, 17)}, {60, 40}, {0, 100});
  EXPECT_EQ(ReadAll(dir / "a.gdt"), "2\r\n3\r\n1\r\n2\r\n3\r\n60\r\n0\r\n250\r\n0\r\n17\r\n40\r\n100\r\n");
}

TEST(GradientFiles, RoundTrip) {
  const auto dir = testsupport::MakeTempDir("gdt");
  const std::vector<TRGBTriple> colors = {Triple(255, 0, 0), Triple(0, 128, 0), Triple(1, 2, 254)};
  // Positions outside 0 to 100 come through saving and loading unchanged.
  const std::vector<int> positions = {-5, 150, 0}, transparencies = {0, 55, 100};
  pix.SaveGradient(dir / "g.gdt", 3, 25, colors, positions, transparencies);
  // ReadGradientStopCount returns only the count from the first line.
  EXPECT_EQ(gradient::ReadGradientStopCount(dir / "g.gdt"), 3);
  const LoadedGradient g = LoadInto(dir / "g.gdt", 3);
  EXPECT_EQ(g.count, 3);
  EXPECT_EQ(g.mode, 25);
  EXPECT_EQ(g.colors, colors);
  EXPECT_EQ(g.positions, positions);
  EXPECT_EQ(g.transparencies, transparencies);
}

TEST(GradientFiles, LoadStoresEachLineAsItStands) {
  // LF or CR LF line ends, no final line end needed, a sign allowed. A blend
  // mode, spacing or transparency outside the usual ranges is kept; a colour
  // is stored in its byte (clamped to 0..255).
  const struct {
    const char* name;
    std::string text;
    int mode;
    std::vector<TRGBTriple> colors;
    std::vector<int> positions, transparencies;
  } cases[] = {
      {"bare line feeds and signs", "2\n+7\n10\n20\n30\n-100\n40\n1\n2\n3\n0\n0", 7,
       {Triple(10, 20, 30), Triple(1, 2, 3)}, {-100, 0}, {40, 0}},
      {"values out of the usual ranges", "2\r\n30\r\n300\r\n-4\r\n255\r\n250\r\n150\r\n0\r\n1\r\n2\r\n-5\r\n-20\r\n", 30,
       {Triple(255, 0, 255), Triple(0, 1, 2)}, {250, -5}, {150, -20}},
  };
  const auto dir = testsupport::MakeTempDir("gdt");
  for (const auto& k : cases) {
    WriteAll(dir / "g.gdt", k.text);
    const LoadedGradient g = LoadInto(dir / "g.gdt", 2);
    EXPECT_EQ(g.count, 2) << k.name;
    EXPECT_EQ(g.mode, k.mode) << k.name;
    EXPECT_EQ(g.colors, k.colors) << k.name;
    EXPECT_EQ(g.positions, k.positions) << k.name;
    EXPECT_EQ(g.transparencies, k.transparencies) << k.name;
  }
}

// The count is stored even when it is zero or negative, and the mode line after it is still read;
// no stop goes into the arrays, and the extra 9 in the second file is ignored.
TEST(GradientFiles, ACountOfZeroOrLessReadsNoStop) {
  const auto dir = testsupport::MakeTempDir("gdt");
  for (const auto& [text, expected] : {std::pair<std::string, int>{"0\r\n3\r\n", 0}, {"-3\r\n3\r\n9\r\n", -3}}) {
    WriteAll(dir / "none.gdt", text);
    EXPECT_EQ(gradient::ReadGradientStopCount(dir / "none.gdt"), expected);
    int count = 2, mode = 4;
    std::vector<TRGBTriple> c = {Triple(1, 1, 1), Triple(2, 2, 2)};
    std::vector<int> p = {50, 50}, t = {10, 20};
    pix.LoadGradient(dir / "none.gdt", count, mode, c, p, t);
    EXPECT_EQ(count, expected);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(c[0], Triple(1, 1, 1));
    EXPECT_EQ(p, (std::vector<int>{50, 50}));
  }
}

TEST(GradientFiles, ACountReadsAsManyStopsAsTheArraysHold) {
  // No limit of the reader's own: 5000 stops load into arrays of 5000.
  const auto dir = testsupport::MakeTempDir("gdt");
  std::string text = "5000\r\n0\r\n";
  // Each stop takes five lines: red i mod 256, green 1, blue 2, spacing 0 and transparency i mod
  // 101.
  for (int i = 0; i < 5000; ++i) text += std::to_string(i % 256) + "\r\n1\r\n2\r\n0\r\n" + std::to_string(i % 101) + "\r\n";
  WriteAll(dir / "many.gdt", text);
  EXPECT_EQ(gradient::ReadGradientStopCount(dir / "many.gdt"), 5000);
  const LoadedGradient g = LoadInto(dir / "many.gdt", 5000);
  EXPECT_EQ(g.count, 5000);
  EXPECT_EQ(g.mode, 0);
  EXPECT_EQ(g.colors[4999], Triple(4999 % 256, 1, 2));
  EXPECT_EQ(g.transparencies[4999], 4999 % 101);
}

struct BadFile {
  const char* name;
  std::string text;
  std::string message;  // of the conversion error
  int count, mode;      // the caller's variables afterwards
  std::array<TRGBTriple, 2> colors;
};

class GradientBadFiles : public ::testing::TestWithParam<BadFile> {};

// The load stores each value as soon as it parses, so the state after a failure shows how far it
// got: the count comes before the mode, and a stop's channels are stored one by one, as the short
// file leaves stop 1 with red 60 and its old green and blue.
TEST_P(GradientBadFiles, StopAtTheBadLineKeepingWhatWasRead) {
  // The caller starts with 2 stops (1, 1, 1) and (2, 2, 2), mode 4.
  const BadFile& bad = GetParam();
  const auto dir = testsupport::MakeTempDir("gdt");
  const auto file = dir / "bad.gdt";
  WriteAll(file, bad.text);
  int count = 2, mode = 4;
  std::vector<TRGBTriple> c = {Triple(1, 1, 1), Triple(2, 2, 2)};
  std::vector<int> p = {50, 50}, t = {10, 20};
  try {
    pix.LoadGradient(file, count, mode, c, p, t);
    ADD_FAILURE() << bad.name << ": loaded";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), bad.message) << bad.name;
  }
  EXPECT_EQ(count, bad.count) << bad.name;
  EXPECT_EQ(mode, bad.mode) << bad.name;
  EXPECT_EQ(c[0], bad.colors[0]) << bad.name;
  EXPECT_EQ(c[1], bad.colors[1]) << bad.name;
}

const std::array<TRGBTriple, 2> kUntouched = {Triple(1, 1, 1), Triple(2, 2, 2)};

// Blanks around a number are not trimmed, so " 7 " fails like a word; a number past the integer
// range fails the same way, and each failure quotes its line.
INSTANTIATE_TEST_SUITE_P(
    Cases, GradientBadFiles,
    ::testing::Values(
        BadFile{"empty", "", "'' is not a valid integer value", 2, 4, kUntouched},
        BadFile{"count not a number", "two\r\n0\r\n", "'two' is not a valid integer value", 2, 4, kUntouched},
        BadFile{"blanks", " 7 \r\n0\r\n", "' 7 ' is not a valid integer value", 2, 4, kUntouched},
        BadFile{"mode not a number", "1\r\nx\r\n", "'x' is not a valid integer value", 1, 4, kUntouched},
        BadFile{"colour not a number", "1\r\n0\r\n12a\r\n2\r\n3\r\n100\r\n0\r\n",
                "'12a' is not a valid integer value", 1, 0, kUntouched},
        BadFile{"short file", "2\r\n6\r\n7\r\n8\r\n9\r\n50\r\n0\r\n60\r\n", "'' is not a valid integer value", 2,
                6, {Triple(7, 8, 9), Triple(60, 2, 2)}},
        BadFile{"number too large", "1\r\n0\r\n1\r\n2\r\n3\r\n99999999999999999999\r\n0\r\n",
                "'99999999999999999999' is not a valid integer value", 1, 0, {Triple(1, 2, 3), Triple(2, 2, 2)}}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
      // Test names may hold only letters, digits and underscores, so every other character of the
      // case name becomes '_'.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Three stops for arrays of two raise EReadError before even the count and mode are stored, so all
// of the caller's values stay.
TEST(GradientFiles, MoreStopsThanTheArraysHoldAreRefusedBeforeAnythingIsStored) {
  const auto dir = testsupport::MakeTempDir("gdt");
  WriteAll(dir / "three.gdt", "3\r\n5\r\n1\r\n1\r\n1\r\n0\r\n0\r\n1\r\n1\r\n1\r\n0\r\n0\r\n1\r\n1\r\n1\r\n0\r\n0\r\n");
  int count = 2, mode = 4;
  std::vector<TRGBTriple> c = {Triple(9, 9, 9), Triple(8, 8, 8)};
  std::vector<int> p = {50, 50}, t = {10, 20};
  EXPECT_THROW(pix.LoadGradient(dir / "three.gdt", count, mode, c, p, t), EReadError);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(mode, 4);
  EXPECT_EQ(c[0], Triple(9, 9, 9));
}

// A missing file raises EFOpenError, not a conversion error for an empty first line.
TEST(GradientFiles, MissingFileRaisesTheOpenError) {
  int count = 0, mode = 0;
  std::vector<TRGBTriple> c(1);
  std::vector<int> p(1), t(1);
  EXPECT_THROW(pix.LoadGradient(testsupport::MakeTempDir("gdt") / "none.gdt", count, mode, c, p, t), EFOpenError);
}

TEST(GradientFiles, AFileThatCannotBeOpenedOrReadRaisesAnInputOutputError) {
  // A folder does not open; this process's memory file opens but its first
  // read fails. Either is an input/output error naming the file, never an
  // empty or cut line reported as "not a valid integer value", and the
  // caller's variables stay as they were.
  const auto dir = testsupport::MakeTempDir("gdt");
  std::filesystem::create_directory(dir / "folder.gdt");
  const std::filesystem::path files[] = {dir / "folder.gdt", "/proc/self/mem"};
  for (const auto& file : files) {
    // A path this system lacks, such as /proc/self/mem where there is no /proc, is skipped.
    if (!std::filesystem::exists(file)) continue;
    // Passes only when an EStreamError whose message contains the path comes out; a normal return
    // or an EConvertError counts as a failure.
    const auto expectIoError = [&](const char* what, const auto& call) {
      try {
        call();
        ADD_FAILURE() << file << " " << what << ": read";
      } catch (const EConvertError& e) {
        ADD_FAILURE() << file << " " << what << ": reported as a conversion error: " << e.what();
      } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << what << ": " << e.what();
      }
    };
    expectIoError("count", [&] { gradient::ReadGradientStopCount(file); });
    int count = 2, mode = 4;
    std::vector<TRGBTriple> c = {Triple(1, 1, 1), Triple(2, 2, 2)};
    std::vector<int> p = {50, 50}, t = {10, 20};
    expectIoError("load", [&] { pix.LoadGradient(file, count, mode, c, p, t); });
    // The failed load leaves the caller's count, mode and colours as they were.
    EXPECT_EQ(count, 2) << file;
    EXPECT_EQ(mode, 4) << file;
    EXPECT_EQ(c[0], Triple(1, 1, 1)) << file;
  }
}

TEST(GradientFiles, SaveWritesAnyCountAndRefusesOnlyArraysTooShort) {
  const auto dir = testsupport::MakeTempDir("gdt");
  // A count of 0 or below writes only the count and mode lines, so the empty arrays are never
  // read.
  pix.SaveGradient(dir / "zero.gdt", 0, 12, {}, {}, {});
  EXPECT_EQ(ReadAll(dir / "zero.gdt"), "0\r\n12\r\n");
  pix.SaveGradient(dir / "neg.gdt", -2, 3, {}, {}, {});
  EXPECT_EQ(ReadAll(dir / "neg.gdt"), "-2\r\n3\r\n");
  // Arrays shorter than the count would be read past their ends.
  EXPECT_THROW(pix.SaveGradient(dir / "x.gdt", 2, 0, {Triple(1, 1, 1)}, {0}, {0}), EWriteError);
  // The refusal comes before the file is created, so no partial file is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.gdt"));
}

}  // namespace
