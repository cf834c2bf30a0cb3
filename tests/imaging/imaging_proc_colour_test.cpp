// Colour and tone operations of the processing component and their routines.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "imaging/imaging_proc.h"
#include "platform/bitmap.h"
#include "proc_fixtures.h"

using namespace procfix;

// The weights 21, 71 and 8 sum to 100, so white maps to exactly 255 and the integer division only
// truncates the fractions of other colours.
TEST(ProcColour, ConvertToGrayWritesTheLuminance) {
  struct Case {
    TIERGB in;
    uint8_t level;
  };
  // (R x 21 + G x 71 + B x 8) div 100
  const Case cases[] = {
      {C(255, 0, 0), 53},     // 5355 / 100
      {C(0, 255, 0), 181},    // 18105 / 100
      {C(0, 0, 255), 20},     // 2040 / 100
      {C(100, 150, 200), 143},  // (2100 + 10650 + 1600) / 100
      {C(255, 255, 255), 255},
  };
  for (const auto& c : cases) {
    auto pic = MakeRGB(1, 1, {c.in});
    TImagingProc proc;
    proc.SetAttachedIEBitmap(pic.get());
    proc.ConvertToGray();
    // The message names only red and green; blue alone tells the first and third cases apart.
    EXPECT_EQ(pic->GetPixelRGB24(0, 0), C(c.level, c.level, c.level)) << int(c.in.r) << "," << int(c.in.g);
  }
}

// Only colour pictures are turned to grey; a Gray8 picture keeps both its layout and its levels.
TEST(ProcColour, ConvertToGrayLeavesOtherLayouts) {
  auto pic = MakeGray(2, 1, {3, 4});
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.ConvertToGray();
  EXPECT_EQ(pic->GetPixelFormat(), ieGray8);
  EXPECT_EQ(PixelsByte(*pic), (std::vector<uint8_t>{3, 4}));
}

TEST(ProcColour, ThresholdPerChannel) {
  struct Case {
    TIERGB lowLimit, highLimit, lowValue, highValue, in, out;
    const char* why;
  };
  // The first case expects no change although 0 equals the low limit, whereas in the second case
  // 100 at the low limit does become the low value; limits of black and white are therefore
  // handled apart from the per-channel rule.
  const Case cases[] = {
      {C(0, 0, 0), C(255, 255, 255), C(9, 9, 9), C(7, 7, 7), C(0, 128, 255), C(0, 128, 255),
       "black and white limits change nothing"},
      {C(100, 100, 100), C(200, 200, 200), C(0, 0, 0), C(255, 255, 255), C(100, 101, 201), C(0, 101, 255),
       "at or below the low limit, above the high limit"},
      {C(100, 100, 100), C(200, 200, 200), C(0, 0, 0), C(255, 255, 255), C(200, 99, 150), C(200, 0, 150),
       "the high limit itself stays"},
      {C(50, 50, 50), C(100, 100, 100), C(150, 150, 150), C(7, 8, 9), C(40, 60, 101), C(7, 60, 9),
       "a low value above the high limit goes on to the high value"},
  };
  for (const auto& c : cases) {
    auto pic = MakeRGB(1, 1, {c.in});
    TImagingProc proc;
    proc.SetAttachedIEBitmap(pic.get());
    proc.Threshold(c.lowLimit, c.highLimit, c.lowValue, c.highValue);
    EXPECT_EQ(pic->GetPixelRGB24(0, 0), c.out) << c.why;
  }
}

TEST(ProcColour, NegativePerLayoutAndTwiceRestores) {
  struct Case {
    TIEPixelLayout layout;
    std::vector<uint8_t> cell, negated;
  };
  // f gives the four raw bytes of a float, so the float layout can be compared byte by byte like
  // the others.
  auto f = [](float v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  const Case cases[] = {
      {ieGray8, {10}, {245}},
      {ieGray16, {0xE8, 0x03}, {0x17, 0xFC}},  // 1000 -> 64535
      {ieRGB24, {1, 2, 3}, {254, 253, 252}},
      {ie32f, f(0.25f), f(0.75f)},
      {ieRGB48, {0x01, 0x00, 0xFF, 0x00, 0x00, 0x80}, {0xFE, 0xFF, 0x00, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    auto pic = Make(1, 1, c.layout);
    // The cell is copied straight into the first scanline, so the bytes follow the layout's memory
    // form: the Gray16 pair is 1000 low byte first, and each RGB48 channel is a 16-bit word that
    // inverts as 65535 - v.
    std::memcpy(pic->GetScanline(0), c.cell.data(), c.cell.size());
    TImagingProc proc;
    proc.SetAttachedIEBitmap(pic.get());
    proc.Negative();
    EXPECT_EQ(std::vector<uint8_t>(pic->GetScanline(0), pic->GetScanline(0) + c.cell.size()), c.negated)
        << int(c.layout);
    // A second Negative must give back the original bytes exactly, floats included.
    proc.Negative();
    EXPECT_EQ(std::vector<uint8_t>(pic->GetScanline(0), pic->GetScanline(0) + c.cell.size()), c.cell)
        << int(c.layout);
  }
}

TEST(ProcColour, NegativeOfOneBitAndPalettePictures) {
  // Ten one-bit pixels take two bytes; only the top two bits of the second byte belong to pixels,
  // hence the 0xC0 mask below.
  auto bw = Make(10, 1, ieBW1);
  bw->GetScanline(0)[0] = 0xF0;
  bw->GetScanline(0)[1] = 0x40;
  TImagingProc proc;
  proc.SetAttachedIEBitmap(bw.get());
  proc.Negative();
  EXPECT_EQ(bw->GetScanline(0)[0], 0x0F);
  // 0x40 has 01 in its top two bits, inverted to 10, which is 0x80 under the mask.
  EXPECT_EQ(bw->GetScanline(0)[1] & 0xC0, 0x80) << "only the ten pixels' bits are inverted";

  auto pal = Make(2, 1, iePalette8);
  pal->SetPaletteEntry(0, C(10, 20, 30).Packed());
  pal->SetPixelByte(1, 0, 0);
  proc.SetAttachedIEBitmap(pal.get());
  // For a palette picture the palette entry is inverted, 255 minus each channel, while the pixel
  // indices are left alone.
  proc.Negative();
  EXPECT_EQ(pal->GetPaletteEntry(0), C(245, 235, 225));
  EXPECT_EQ(pal->GetPixelByte(1, 0), 0) << "indices stay";
}

TEST(ProcColour, HistAutoEqualizeOfOneColour) {
  // L = 100 for every pixel; bin size S = 4 / 256: levels below 100 map to
  // 0..0, level 100 to 0..255, above to 255..255. Each channel c = 100 takes
  // (Start[100] + End[100]) div 2 = 127, since m = 100 lies between 0 and 255.
  auto pic = MakeRGB(2, 2, std::vector<TIERGB>(4, C(100, 100, 100)));
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.HistAutoEqualize();
  EXPECT_EQ(PixelsRGB(*pic), (std::vector<TIERGB>(4, C(127, 127, 127))));
}

TEST(ProcColour, HistAutoEqualizeOfTwoLevels) {
  // Two pixels of L 0 and two of L 255 (grey). S = 1/64. Level 0: Start 0,
  // A = 2 -> 127 steps -> End 127. Levels 1..254: Start = End = 127.
  // Level 255: Start 127, A = 1/64 + 2 -> End 255 (capped).
  // Pixel 0: Start[0] 0 != End[0] 127; m = mean of 3 x 3 with edge copies.
  auto pic = MakeRGB(2, 2, {C(0, 0, 0), C(255, 255, 255), C(0, 0, 0), C(255, 255, 255)});
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.HistAutoEqualize();
  // Every 3 x 3 neighbourhood holds the left column three times (0) and the
  // right column six times (255) or the other way round: m = 170 or 85.
  // Pixel (0,0): l = 0, m = 85 -> m > End[0] = 127? no; m < Start[0] = 0? no
  //   -> (Start[0] + End[0]) div 2 = 63.
  // Pixel (1,0): l = 255, m = 170 -> between 127 and 255 -> (127 + 255) div 2 = 191.
  EXPECT_EQ(PixelsRGB(*pic),
            (std::vector<TIERGB>{C(63, 63, 63), C(191, 191, 191), C(63, 63, 63), C(191, 191, 191)}));
}

TEST(ProcColour, HistAutoEqualizeOfOneRowReportsTwoHundredThenHundred) {
  auto pic = MakeRGB(3, 1, std::vector<TIERGB>(3, C(5, 5, 5)));
  TImagingProc proc;
  TEvents ev;
  ev.Attach(proc);
  proc.SetAttachedIEBitmap(pic.get());
  proc.HistAutoEqualize();
  // A one-row picture is expected to report 200 and then 100, in that order.
  EXPECT_EQ(ev.progress, (std::vector<int>{200, 100}));
}

TEST(ProcColour, HistogramCountsChannelsAndLuminance) {
  auto pic = MakeRGB(2, 2, {C(255, 0, 0), C(255, 0, 0), C(0, 0, 255), C(10, 20, 30)});
  TImagingProc proc;
  TEvents ev;
  ev.Attach(proc);
  proc.SetAttachedIEBitmap(pic.get());
  TIEHistogram h;
  proc.GetHistogram(h);
  EXPECT_EQ(h[255].r, 2u);
  EXPECT_EQ(h[0].r, 1u);
  EXPECT_EQ(h[10].r, 1u);
  EXPECT_EQ(h[0].g, 3u);
  EXPECT_EQ(h[255].b, 1u);
  EXPECT_EQ(h[53].gray, 2u);  // red
  EXPECT_EQ(h[20].gray, 1u);  // blue
  EXPECT_EQ(h[18].gray, 1u);  // (210 + 1420 + 240) / 100
  // GetHistogram raises neither progress nor finish events, unlike the operations that change
  // pixels.
  EXPECT_TRUE(ev.progress.empty());
  EXPECT_EQ(ev.finished, 0);
}

TEST(ProcColour, HistogramOfASelectionCountsSelectedPixelsOnly) {
  TTestView view(MakeRGB(2, 1, {C(1, 1, 1), C(2, 2, 2)}));
  // With a view attached only the selected pixel (1, 0) is counted, so the level of pixel (0, 0)
  // stays at zero.
  view.Select(1, 0);
  TImagingProc proc;
  proc.SetAttachedImaging(&view);
  TIEHistogram h;
  proc.GetHistogram(h);
  EXPECT_EQ(h[1].r, 0u);
  EXPECT_EQ(h[2].r, 1u);
}

TEST(ProcColour, CountImageColors) {
  auto rgb = MakeRGB(3, 2, {C(1, 1, 1), C(1, 1, 1), C(2, 1, 1), C(1, 2, 1), C(1, 1, 2), C(2, 1, 1)});
  auto bw = Make(4, 4, ieBW1);  // all black
  auto grey = MakeGray(2, 1, {1, 2});
  struct Case {
    TIEBitmap* pic;
    int64_t expected;
  } cases[] = {{rgb.get(), 4}, {bw.get(), 2}, {grey.get(), 0}};
  for (const auto& c : cases) {
    TImagingProc proc;
    proc.SetAttachedIEBitmap(c.pic);
    EXPECT_EQ(proc.CountImageColors(), c.expected);
  }
}

TEST(ProcColour, FindNearestColorIndex) {
  const TIERGB pal[] = {C(0, 0, 0), C(100, 100, 100), C(100, 100, 100), C(255, 0, 0)};
  struct Case {
    TIERGB colour;
    int count;
    int expected;
  } cases[] = {
      {C(90, 100, 110), 4, 1},  // the first of two equal entries
      {C(200, 10, 0), 4, 3},
      {C(10, 10, 10), 4, 0},
      {C(10, 10, 10), 0, 0},  // no entries
  };
  // Ties go to the lower index (entries 1 and 2 are equal), and a count of zero returns index 0
  // without reading the palette.
  for (const auto& c : cases) EXPECT_EQ(FindNearestColorIndex(pal, c.count, c.colour), c.expected);
}

TEST(ProcColour, ConvertToBWIfTwoColors) {
  TIERGB c0, c1;
  {
    auto pic = MakeRGB(3, 1, {C(10, 10, 10), C(200, 200, 200), C(10, 10, 10)});
    auto bw = ConvertToBWIfTwoColors(*pic, c0, c1);
    ASSERT_NE(bw, nullptr);
    // The darker colour is always output as index 0; here it comes first in the scan, so the bits
    // follow the scan order unchanged.
    EXPECT_EQ(PixelsBW(*bw), (std::vector<int>{0, 1, 0})) << "dark first: no inversion";
    EXPECT_EQ(c0, C(10, 10, 10));
    EXPECT_EQ(c1, C(200, 200, 200));
  }
  {
    auto pic = MakeRGB(3, 1, {C(200, 200, 200), C(10, 10, 10), C(200, 200, 200)});
    auto bw = ConvertToBWIfTwoColors(*pic, c0, c1);
    ASSERT_NE(bw, nullptr);
    // Here the lighter colour is met first, so the bits are inverted to keep the darker colour at
    // 0, and c0 still names the darker one.
    EXPECT_EQ(PixelsBW(*bw), (std::vector<int>{1, 0, 1})) << "light first: inverted";
    EXPECT_EQ(c0, C(10, 10, 10));
  }
  {
    auto one = MakeRGB(2, 1, {C(5, 5, 5), C(5, 5, 5)});
    EXPECT_EQ(ConvertToBWIfTwoColors(*one, c0, c1), nullptr) << "one colour";
    auto three = MakeRGB(3, 1, {C(5, 5, 5), C(6, 6, 6), C(7, 7, 7)});
    EXPECT_EQ(ConvertToBWIfTwoColors(*three, c0, c1), nullptr);
  }
}

TEST(ProcColour, TwoColourScanHandsOutTheColoursItMet) {
  // After a nil result the colours still name what the scan met first; a
  // colour it never met leaves the caller's value.
  const TIERGB unset = C(1, 2, 3);
  struct Case {
    std::vector<TIERGB> pixels;
    bool converted;
    TIERGB colour0, colour1;
  } cases[] = {
      {{C(5, 5, 5), C(5, 5, 5)}, false, C(5, 5, 5), unset},                          // one colour
      {{C(50, 0, 0), C(60, 0, 0), C(50, 0, 0), C(70, 0, 0)}, false, C(50, 0, 0), C(60, 0, 0)},  // a third
      {{C(90, 90, 90), C(20, 20, 20)}, true, C(20, 20, 20), C(90, 90, 90)},          // swapped: darker is 0
  };
  for (const auto& c : cases) {
    TIERGB c0 = unset, c1 = unset;
    auto pic = MakeRGB(int(c.pixels.size()), 1, c.pixels);
    auto bw = ConvertToBWIfTwoColors(*pic, c0, c1);
    EXPECT_EQ(bw != nullptr, c.converted);
    EXPECT_EQ(c0, c.colour0);
    EXPECT_EQ(c1, c.colour1);
  }
}

TEST(ProcColour, OrderedDitherOfWhiteAndNearWhite) {
  TImagingProc proc;
  auto white = MakeRGB(8, 8, std::vector<TIERGB>(64, C(255, 255, 255)));
  proc.SetAttachedIEBitmap(white.get());
  // With two colours, a second argument of 0 takes the ordered-dither path to ieBW1, and 1 the
  // threshold at the mean in the next test.
  proc.ConvertTo(2, 0);
  ASSERT_EQ(white->GetPixelFormat(), ieBW1);
  EXPECT_EQ(PixelsBW(*white), std::vector<int>(64, 1)) << "level 64 beats every matrix entry";

  // L = (250 x 21 + 253 x 71 + 251 x 8) div 100 = 252, red not above 250:
  // level 63, black only where the matrix holds 63 (x 7, y 0).
  auto near = MakeRGB(8, 8, std::vector<TIERGB>(64, C(250, 253, 251)));
  proc.SetAttachedIEBitmap(near.get());
  proc.ConvertTo(2, 0);
  std::vector<int> expected(64, 1);
  // Index 7 is x 7 in row 0, the only cell where the matrix holds 63.
  expected[7] = 0;
  EXPECT_EQ(PixelsBW(*near), expected);
}

TEST(ProcColour, ConvertToTwoColoursByThresholdAtTheMean) {
  // Mean of black and white: (0 + 255) div 2 = 127 per channel, luminance 127.
  auto pic = MakeRGB(2, 1, {C(0, 0, 0), C(255, 255, 255)});
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // Black falls at or below the luminance 127 and turns 0; white lies above it and turns 1.
  proc.ConvertTo(1, 1);
  ASSERT_EQ(pic->GetPixelFormat(), ieBW1);
  EXPECT_EQ(PixelsBW(*pic), (std::vector<int>{0, 1}));
}

TEST(ProcColour, ConvertToFewColoursKeepsAnRGBPicture) {
  const std::vector<TIERGB> px{C(1, 2, 3), C(200, 0, 0), C(1, 2, 3), C(0, 0, 250)};
  auto pic = MakeRGB(2, 2, px);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // Asking for four colours when the picture has three keeps the 24-bit layout and every pixel as
  // it was.
  proc.ConvertTo(4, 0);
  EXPECT_EQ(pic->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(PixelsRGB(*pic), px) << "three colours fit in four";
}

// The picture stays 24-bit, so up to 1024 colours are kept, not a palette's 256.
TEST(ProcColour, ConvertToKeepsUpTo1024Colours) {
  std::vector<TIERGB> px;
  // i % 256 together with i / 256 x 100 makes each of the 300 colours distinct.
  for (int i = 0; i < 300; ++i) px.push_back(C(uint8_t(i % 256), uint8_t(i / 256 * 100), uint8_t(i % 7)));
  auto pic = MakeRGB(20, 15, px);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  ASSERT_EQ(proc.CountImageColors(), 300);
  proc.ConvertTo(1000, 0);
  EXPECT_EQ(pic->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(PixelsRGB(*pic), px) << "300 colours fit in 1000: none changes";

  std::vector<TIERGB> many;
  for (int i = 0; i < 64 * 64; ++i)
    many.push_back(C(uint8_t(i % 64 * 4), uint8_t(i / 64 * 4), uint8_t((i * 37) % 256)));
  auto big = MakeRGB(64, 64, many);
  proc.SetAttachedIEBitmap(big.get());
  ASSERT_GT(proc.CountImageColors(), 1000);
  proc.ConvertTo(1000, 0);
  EXPECT_EQ(big->GetPixelFormat(), ieRGB24);
  // After reduction the count is expected between 257 and 1000, which shows the picture was not
  // forced into a 256-colour palette.
  EXPECT_GT(proc.CountImageColors(), 256);
  EXPECT_LE(proc.CountImageColors(), 1000);
}

TEST(ProcColour, QuantizeKeepsEveryColourWhenAskedForAllOfThemAbove1024) {
  // 1100 distinct colours asked as 1100 (the limit of 1024 belongs to
  // ConvertTo, not to the quantising routine): nothing changes.
  std::vector<TIERGB> px;
  for (int i = 0; i < 1100; ++i) px.push_back(C(uint8_t(i % 256), uint8_t(i / 256 * 50), uint8_t(i % 5)));
  auto pic = MakeRGB(55, 20, px);
  std::vector<TIERGB> pal;
  TIEProgressRec progress;
  // Unlike ConvertTo, QuantizeRGB24 writes its palette through the pointer, and here it gives back
  // all 1100 entries.
  QuantizeRGB24(*pic, 1100, &pal, progress);
  EXPECT_EQ(pal.size(), 1100u);
  EXPECT_EQ(PixelsRGB(*pic), px);
}

TEST(ProcColour, ConvertToAbove1024ChangesNothingButNotifies) {
  const std::vector<TIERGB> px{C(1, 2, 3), C(4, 5, 6)};
  auto pic = MakeRGB(2, 1, px);
  TImagingProc proc;
  TEvents ev;
  ev.Attach(proc);
  proc.SetAttachedIEBitmap(pic.get());
  // Above 1024 the pixels stay as they were, yet one finish event and a single progress of 100 are
  // still reported.
  proc.ConvertTo(5000, 0);
  EXPECT_EQ(PixelsRGB(*pic), px);
  EXPECT_EQ(ev.finished, 1);
  EXPECT_EQ(ev.progress, (std::vector<int>{100}));
}

TEST(ProcColour, ConvertToPalette) {
  TImagingProc proc;
  TEvents ev;
  ev.Attach(proc);
  auto pic = MakeRGB(2, 1, {C(0, 0, 0), C(255, 255, 255)});
  proc.SetAttachedIEBitmap(pic.get());
  std::vector<TIERGB> pal;
  // A request for zero colours is expected to return before any event is fired and to leave the
  // layout alone.
  proc.ConvertToPalette(0, pal, 0);
  EXPECT_EQ(ev.finished, 0) << "zero colours does nothing at all";
  EXPECT_EQ(pic->GetPixelFormat(), ieRGB24);
  // Two colours with a second argument of 1 give black and white in that order and a one-bit
  // picture.
  proc.ConvertToPalette(2, pal, 1);
  EXPECT_EQ(pal, (std::vector<TIERGB>{C(0, 0, 0), C(255, 255, 255)}));
  EXPECT_EQ(pic->GetPixelFormat(), ieBW1);

  auto three = MakeRGB(3, 1, {C(9, 0, 0), C(0, 9, 0), C(0, 0, 9)});
  proc.SetAttachedIEBitmap(three.get());
  proc.ConvertToPalette(3, pal, 0);
  ASSERT_EQ(pal.size(), 3u);
  for (const TIERGB c : PixelsRGB(*three))
    EXPECT_NE(std::find(pal.begin(), pal.end(), c), pal.end()) << "every pixel takes a palette colour";
}

TEST(ProcColour, CalcOptimalPaletteLeavesThePicture) {
  const std::vector<TIERGB> px{C(9, 0, 0), C(0, 9, 0)};
  auto pic = MakeRGB(2, 1, px);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  std::vector<TIERGB> pal;
  std::vector<int> progress;
  int finished = 0;
  // OnProgress and OnFinishWork are set as lambdas directly, without TEvents, to count the events
  // of one call.
  proc.OnProgress = [&](void*, int per) { progress.push_back(per); };
  proc.OnFinishWork = [&](TImagingProc*) { ++finished; };
  proc.CalcOptimalPalette(pal, 0, 2);
  ASSERT_EQ(pal.size(), 2u);
  EXPECT_NE(std::find(pal.begin(), pal.end(), px[0]), pal.end());
  EXPECT_NE(std::find(pal.begin(), pal.end(), px[1]), pal.end());
  EXPECT_EQ(PixelsRGB(*pic), px);
  // It runs the whole operation protocol, so the work-done events come.
  EXPECT_EQ(finished, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST(ProcColour, CalcOptimalPaletteGivesAsManyColoursAsAskedAlsoAbove256) {
  // 300 distinct colours asked as 300: every one of them is in the palette.
  std::vector<TIERGB> px;
  for (int i = 0; i < 300; ++i) px.push_back(C(uint8_t(i % 256), uint8_t(i / 256 * 100), 7));
  auto pic = MakeRGB(300, 1, px);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // 300 lies above a palette's 256 and must still come back in full; 2 checks the small case on
  // the same picture.
  for (const int asked : {300, 2}) {
    std::vector<TIERGB> pal;
    proc.CalcOptimalPalette(pal, 0, asked);
    ASSERT_EQ(int(pal.size()), asked);
    if (asked == 300) {
      for (const TIERGB c : px) EXPECT_NE(std::find(pal.begin(), pal.end(), c), pal.end());
    }
  }
}

TEST(ProcColour, AnEmptyPictureStillHandsBackThePaletteAskedFor) {
  // A 0 x 0 colour picture: the quantiser still fills the caller's palette
  // with as many entries as asked, replacing what it held before.
  struct Case {
    const char* what;
    int asked;
    std::function<void(TImagingProc&, std::vector<TIERGB>&, int)> run;
  };
  const Case cases[] = {
      {"CalcOptimalPalette", 4, [](TImagingProc& p, std::vector<TIERGB>& pal, int n) { p.CalcOptimalPalette(pal, 0, n); }},
      {"ConvertToPalette", 5, [](TImagingProc& p, std::vector<TIERGB>& pal, int n) { p.ConvertToPalette(n, pal, 0); }},
      {"ConvertToPalette", 300, [](TImagingProc& p, std::vector<TIERGB>& pal, int n) { p.ConvertToPalette(n, pal, 0); }},
  };
  for (const auto& c : cases) {
    TIEBitmap pic;
    // Allocate with 0 x 0 gives a colour picture with no pixels, the input under test.
    pic.Allocate(0, 0, ieRGB24);
    TImagingProc proc;
    proc.SetAttachedIEBitmap(&pic);
    // The palette starts with one entry so that its replacement, not an append, can be seen in the
    // size.
    std::vector<TIERGB> pal{C(1, 2, 3)};
    c.run(proc, pal, c.asked);
    EXPECT_EQ(int(pal.size()), c.asked) << c.what << " " << c.asked;
  }
}

TEST(ProcColour, GetAverageColorPerLayout) {
  int r, g, b;
  auto rgb = MakeRGB(2, 2, {C(0, 0, 0), C(10, 21, 3), C(100, 0, 0), C(101, 0, 0)});
  // Red is truncated twice: row means (0 + 10) div 2 = 5 and (100 + 101) div 2 = 100, then (5 +
  // 100) div 2 = 52.
  GetAverageColor(*rgb, r, g, b);
  // row means: red 5, 100; green 10, 0; blue 1, 0 -> 52, 5, 0
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{52, 5, 0}));
  auto g16 = Make(1, 1, ieGray16);
  g16->SetPixelWord(0, 0, 32768);  // 32768 x 255 / 65535 = 127.5 -> 127
  GetAverageColor(*g16, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{127, 127, 127}));
  auto bw = Make(2, 1, ieBW1);
  // A set bit counts as 255 and a clear one as 0, so the mean of the two pixels truncates to 127.
  bw->SetPixelBW(0, 0, true);  // 255 and 0 -> 127
  GetAverageColor(*bw, r, g, b);
  EXPECT_EQ(r, 127);
}

TEST(ProcColour, ExpandAndInvertOneBitRows) {
  auto bw = Make(10, 1, ieBW1);
  bw->GetScanline(0)[0] = 0xA5;  // 1010 0101
  bw->GetScanline(0)[1] = 0x80;  // 10
  TIEBitmap rgb;
  TIEProgressRec rec;
  std::vector<int> seen;
  rec.OnProgress = [&](void*, int p) { seen.push_back(p); };
  // The 24-bit copy is expected to hold 255 in green for a set bit and 0 for a clear one, read
  // from the most significant bit down.
  ExpandBWToRGB24(*bw, rgb, rec);
  ASSERT_EQ(rgb.GetPixelFormat(), ieRGB24);
  const int expected[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(rgb.GetPixelRGB24(x, 0).g, expected[x] ? 255 : 0) << x;
  // A single progress report of 66 is expected for the single row.
  EXPECT_EQ(seen, (std::vector<int>{66})) << "trunc(1 x 100 / 1.5)";

  InvertBitmapBits(*bw);
  EXPECT_EQ(bw->GetScanline(0)[0], 0x5A);
  // InvertBitmapBits is expected to flip every bit of the second byte, padding included, so 0x80
  // becomes 0x7F.
  EXPECT_EQ(bw->GetScanline(0)[1], 0x7F);
}

TEST(ProcColour, ExpandPlatformBitmap) {
  TBitmap src(3, 1, pf1bit);
  src.ScanLine(0)[0] = 0x40;  // 010
  TBitmap dst;
  TIEProgressRec rec;
  // The platform bitmap variant writes three bytes per pixel: byte 3 starts pixel 1, whose bit is
  // set, and byte 8 ends pixel 2.
  ExpandBWBitmapToRGB24(src, dst, rec);
  EXPECT_EQ(dst.PixelFormat(), pf24bit);
  ASSERT_EQ(dst.Width(), 3);
  EXPECT_EQ(dst.ScanLine(0)[0], 0);
  EXPECT_EQ(dst.ScanLine(0)[3], 255);
  EXPECT_EQ(dst.ScanLine(0)[8], 0);
}
