// White balance and histogram matching.
#include "imaging/white_balance.h"

#include <gtest/gtest.h>

#include "imaging/ie_routines.h"
#include "imaging/imaging_proc_geometry.h"
#include "imaging/proc_fixtures.h"

using namespace procfix;

TEST(WhiteBalance, GreyPictureKeepsItsColoursWithGreyWorld) {
  auto b = MakeRGB(3, 1, {C(0, 0, 0), C(128, 128, 128), C(250, 250, 250)});
  TIEGains avg{};
  SampleGrayWorld(*b, 0, 0, 3, 1, avg);
  EXPECT_EQ(avg, (TIEGains{1.0, 1.0, 1.0}));
  WhiteBalanceGrayWorldCore(*b, 0, 0, 3, 1, TIEProgressRec{});
  EXPECT_EQ(PixelsRGB(*b), (std::vector<TIERGB>{C(0, 0, 0), C(128, 128, 128), C(250, 250, 250)}));
}

TEST(WhiteBalance, GreyWorldPullsAWarmCastTowardsNeutral) {
  // (200, 160, 140): H 0.056, S 0.35, L 0.67 is taken. Averages B 140, G
  // round(155.2) = 155, R round(194) = 194; gains 194/140, 194/155, 1. Gained
  // (B 194 (or 193 by the truncation), G trunc(200.26) = 200, R 200); luminance
  // before m = 170, after w = round(60 + 120 + 19.4) = 199: R = G =
  // round(200 x 170 / 199) = 171, B = round(194 x 170 / 199) = 166.
  auto b = MakeRGB(2, 2, std::vector<TIERGB>(4, C(200, 160, 140)));
  TIEGains avg{};
  SampleGrayWorld(*b, 0, 0, 2, 2, avg);
  EXPECT_DOUBLE_EQ(avg[0], 140);
  EXPECT_DOUBLE_EQ(avg[1], 155);
  EXPECT_DOUBLE_EQ(avg[2], 194);
  WhiteBalanceGrayWorldCore(*b, 0, 0, 2, 2, TIEProgressRec{});
  const TIERGB p = b->GetPixelRGB24(1, 1);
  EXPECT_EQ(p.r, 171);
  EXPECT_EQ(p.g, 171);
  EXPECT_NEAR(p.b, 166, 1);
}

TEST(WhiteBalance, GreyWorldChannelThatNoTakenPixelCarriesKeepsGainOne) {
  // Dark saturated pixels are taken although a channel of theirs is 0; that
  // channel's average is 0 and its gain stays 1 (no division by zero, no
  // undefined table entries), while the other gains still apply.
  struct Case {
    const char* what;
    std::vector<TIERGB> pixels;
    TIEGains averages;  // blue, green, red
    std::vector<TIERGB> after;
  } cases[] = {
      // (100, 0, 0): H 0, S 1, L 0.196 is taken and carries red only, round(97);
      // the grey pixel (S 0) is not taken and keeps its colour under gains 1.
      {"red only", {C(100, 0, 0), C(128, 128, 128)}, {0, 0, 97}, {C(100, 0, 0), C(128, 128, 128)}},
      // Red and blue: averages B 50, G 0, R 48.5; red gain 50 / 48.5. (100, 0, 0):
      // nR 103, m 30, w 31, R round(99.68) = 100. Grey: nR 131, m 128,
      // w round(128.9) = 129: R round(129.98) = 130, G = B round(127.01) = 127.
      {"red and blue", {C(100, 0, 0), C(0, 0, 100), C(128, 128, 128)}, {50, 0, 48.5},
       {C(100, 0, 0), C(0, 0, 100), C(130, 127, 127)}},
  };
  for (const auto& c : cases) {
    auto b = MakeRGB(int(c.pixels.size()), 1, c.pixels);
    TIEGains avg{};
    SampleGrayWorld(*b, 0, 0, int(c.pixels.size()), 1, avg);
    for (int ch = 0; ch < 3; ++ch) EXPECT_DOUBLE_EQ(avg[size_t(ch)], c.averages[size_t(ch)]) << c.what << " " << ch;
    WhiteBalanceGrayWorldCore(*b, 0, 0, int(c.pixels.size()), 1, TIEProgressRec{});
    EXPECT_EQ(PixelsRGB(*b), c.after) << c.what;
  }
}

TEST(WhiteBalance, GainsReportTheRowPercentOfThePicture) {
  // After row y the event receives trunc(y x 100 / H), H the picture's height.
  using TApply = void (*)(TIEBitmap&, int, int, int, int, uint8_t, const TIEGains&, const TIEProgressRec&);
  for (TApply apply : {static_cast<TApply>(ApplyGainsKeepLuminance), static_cast<TApply>(ApplyGainsKeepValue)}) {
    auto b = MakeRGB(1, 3, std::vector<TIERGB>(3, C(90, 120, 150)));
    std::vector<int> seen;
    TIEProgressRec progress;
    progress.OnProgress = [&](void*, int percent) { seen.push_back(percent); };
    apply(*b, 0, 0, 1, 3, 255, TIEGains{1.0, 1.0, 1.0}, progress);
    EXPECT_EQ(seen, (std::vector<int>{0, 33, 66}));
  }
}

TEST(WhiteBalance, WhiteAtPureWhite) {
  // Brightest red 200, green and blue 255: gains R 200/255, G 1, B 1; strength 95.
  // (100,100,100): m 100, n = (78, 100, 100), w = round(93.4) = 93;
  //   R round((83.87 x 95 + 160 x 78) / 255) = 80, G, B round(102.80) = 103.
  // (200,255,255): m = round(238.5) = 238, nR = 156, w = round(225.3) = 225;
  //   R round((165.01 x 95 + 160 x 156) / 255) = 159, G, B 260 -> 255.
  auto b = MakeRGB(2, 1, {C(200, 255, 255), C(100, 100, 100)});
  WhiteBalanceWhiteAtCore(*b, 0, 0, 2, 1, clWhite, TIEProgressRec{});
  EXPECT_EQ(PixelsRGB(*b), (std::vector<TIERGB>{C(159, 255, 255), C(80, 103, 103)}));
}

TEST(WhiteBalance, ChannelMinMaxOfBothDepths) {
  auto b = MakeRGB(2, 1, {C(10, 20, 30), C(5, 200, 7)});
  std::array<int, 3> mn{}, mx{};
  ChannelMinMax(*b, 0, 0, 2, 1, mn, mx);
  EXPECT_EQ(mx, (std::array<int, 3>{30, 200, 10}));
  EXPECT_EQ(mn, (std::array<int, 3>{7, 20, 5}));
  auto w = Make(1, 1, ieRGB48);
  w->SetPixelRGB48(0, 0, TIERGB48{1000, 2000, 3000});
  ChannelMinMax(*w, 0, 0, 1, 1, mn, mx);
  EXPECT_EQ(mx, (std::array<int, 3>{3000, 2000, 1000}));
}

TEST(WhiteBalance, AutoWhiteNeutralisesABrightCast) {
  // (220, 210, 200): H 0.083, S 0.22, L 0.82 is taken; gains 255 / average
  // make it (about) white, so the result keeps its hue 34, takes the gained
  // saturation 0 and the value (99 x 127 + 128 x 85) div 255 = 91.
  auto b = MakeRGB(1, 1, {C(220, 210, 200)});
  TIEGains avg{};
  SampleBrightNeutral(*b, 0, 0, 1, 1, avg);
  EXPECT_EQ(avg, (TIEGains{200.0, 210.0, 220.0}));
  WhiteBalanceAutoWhiteCore(*b, 0, 0, 1, 1, TIEProgressRec{});
  const TIERGB p = b->GetPixelRGB24(0, 0);
  EXPECT_EQ(p, IEHSVToRGB(34, 0, 91));
  EXPECT_EQ(p.r, p.g);
  EXPECT_EQ(p.g, p.b);
}

TEST(WhiteBalance, AutoWhiteWithoutBrightNeutralPixelsOnlyRoundsThroughHSV) {
  auto b = MakeRGB(1, 1, {C(200, 40, 30)});
  TIEGains avg{};
  SampleBrightNeutral(*b, 0, 0, 1, 1, avg);
  EXPECT_EQ(avg, (TIEGains{255.0, 255.0, 255.0}));
  int h, s, v;
  IERGBToHSV(C(200, 40, 30).Packed(), h, s, v);
  WhiteBalanceAutoWhiteCore(*b, 0, 0, 1, 1, TIEProgressRec{});
  EXPECT_EQ(b->GetPixelRGB24(0, 0), IEHSVToRGB(h, s, v));
}

TEST(HistogramMatching, ReferenceOfOneLevel) {
  // Target levels 10, 20, 30, 40 equalise to 63, 127, 191, 255; the
  // reference's curve is 0 below 90 and 255 from 90: below 128 -> 0, else 90.
  std::vector<TIERGB> ref(9, C(90, 90, 90));
  auto reference = MakeRGB(3, 3, ref);
  auto target = MakeRGB(4, 1, {C(10, 10, 10), C(20, 20, 20), C(30, 30, 30), C(40, 40, 40)});
  MatchHistograms(*reference, *target);
  EXPECT_EQ(PixelsRGB(*target), (std::vector<TIERGB>{C(0, 0, 0), C(0, 0, 0), C(90, 90, 90), C(90, 90, 90)}));

  auto deep = Make(4, 1, ieRGB48);
  for (int x = 0; x < 4; ++x) {
    const uint16_t v = uint16_t((x + 1) * 10 * 257);
    deep->SetPixelRGB48(x, 0, TIERGB48{v, v, v});
  }
  MatchHistograms(*reference, *deep);
  EXPECT_EQ(deep->GetPixelRGB48(0, 0).r, 0);
  EXPECT_EQ(deep->GetPixelRGB48(3, 0).b, 90 * 257);
}

TEST(HistogramMatching, ChannelCallsOutsideTheirRangeChangeNothing) {
  // A reference count of 0 (or less) or a channel outside 0..2 would divide by
  // zero or reach past the pixel; the target stays as it was.
  std::array<uint32_t, 256> histogram{};
  histogram[90] = 9;
  struct Case {
    int channel;
    int64_t referenceCount;
  } cases[] = {{0, 0}, {1, -9}, {3, 9}, {-1, 9}, {7, 9}};
  for (const auto& c : cases) {
    auto target = MakeRGB(2, 1, {C(10, 20, 30), C(200, 210, 220)});
    MatchChannel(*target, c.channel, histogram, c.referenceCount);
    EXPECT_EQ(PixelsRGB(*target), (std::vector<TIERGB>{C(10, 20, 30), C(200, 210, 220)}))
        << "channel " << c.channel << " count " << c.referenceCount;
  }
  // The same histogram with its true count does reshape the channel.
  auto target = MakeRGB(2, 1, {C(10, 20, 30), C(200, 210, 220)});
  MatchChannel(*target, 0, histogram, 9);
  EXPECT_EQ(PixelsRGB(*target), (std::vector<TIERGB>{C(10, 20, 0), C(200, 210, 90)}));
}

TEST(HistogramMatching, OtherLayoutsAreLeftAlone) {
  auto reference = MakeRGB(1, 1, {C(90, 90, 90)});
  auto grey = MakeGray(2, 1, {10, 20});
  MatchHistograms(*reference, *grey);
  EXPECT_EQ(PixelsByte(*grey), (std::vector<uint8_t>{10, 20}));
}

TEST(WhiteBalanceOperation, RunsTheProtocolWithItsCaption) {
  auto pic = MakeRGB(2, 2, {C(200, 255, 255), C(100, 100, 100), C(100, 100, 100), C(100, 100, 100)});
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.AutoUndo = true;
  ProcWhiteBalance_WhiteAt(proc, clWhite);
  ProcWhiteBalance_GrayWorld(proc);
  ProcWhiteBalance_AutoWhite(proc);
  ASSERT_EQ(proc.UndoCount(), 1);  // the default undo limit keeps the newest
  EXPECT_EQ(proc.UndoCaption(0), "WhiteBalance_AutoWhite");
  EXPECT_NE(pic->GetPixelRGB24(1, 0), C(100, 100, 100));  // the white-at step ran
}

TEST(WhiteBalance, GainsAndSamplesLeaveOtherLayoutsAlone) {
  // Called directly on an 8-bit plane the routines must not read three bytes
  // per pixel: the plane stays as it was and the measurements find nothing.
  using TApply = void (*)(TIEBitmap&, int, int, int, int, uint8_t, const TIEGains&, const TIEProgressRec&);
  for (TApply apply : {static_cast<TApply>(ApplyGainsKeepLuminance), static_cast<TApply>(ApplyGainsKeepValue)}) {
    auto grey = MakeGray(6, 2, {10, 60, 200, 30, 90, 150, 5, 40, 80, 120, 160, 240});
    apply(*grey, 0, 0, 6, 2, 200, TIEGains{2.0, 0.5, 1.5}, TIEProgressRec{});
    EXPECT_EQ(PixelsByte(*grey), (std::vector<uint8_t>{10, 60, 200, 30, 90, 150, 5, 40, 80, 120, 160, 240}));
  }
  auto grey = MakeGray(6, 2, {10, 60, 200, 30, 90, 150, 5, 40, 80, 120, 160, 240});
  TIEGains avg{};
  SampleGrayWorld(*grey, 0, 0, 6, 2, avg);
  EXPECT_EQ(avg, (TIEGains{1.0, 1.0, 1.0}));
  SampleBrightNeutral(*grey, 0, 0, 6, 2, avg);
  EXPECT_EQ(avg, (TIEGains{255.0, 255.0, 255.0}));
  std::array<int, 3> mn{}, mx{};
  ChannelMinMax(*grey, 0, 0, 6, 2, mn, mx);
  EXPECT_EQ(mx, (std::array<int, 3>{0, 0, 0}));
}
