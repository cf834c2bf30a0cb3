// Gaussian blur, soft shadow and the processing presets.
#include <gtest/gtest.h>

#include <QLocale>

#include "imaging/imaging_proc.h"
#include "proc_fixtures.h"

using namespace procfix;

// The kernel table is addressed around a fixed centre at index 100, so taps[100 + d] holds the
// weight at distance d; the check at d = 5 expects zero just past the half-width of 4.
TEST(ProcBlur, KernelOfRadiusOne) {
  // w(d) = exp(-d^2 / 2); sum of the 201 weights = 2.5066283; 65536 / sum =
  // 26144.68: t(0) 26145, t(1) 15858, t(2) 3538, t(3) 290, t(4) 9, t(5) 0.
  TGaussKernel k;
  MakeGaussKernel(k, 1.0);
  EXPECT_EQ(k.halfWidth, 4);
  const int expected[] = {26145, 15858, 3538, 290, 9, 0};
  for (int d = 0; d <= 5; ++d) {
    // Both sides are checked with the same expected value, so the kernel must be symmetric about
    // index 100.
    EXPECT_EQ(k.taps[100 + d], expected[d]) << "t(" << d << ")";
    EXPECT_EQ(k.taps[100 - d], expected[d]) << "t(-" << d << ")";
  }
}

// A radius of 1000 would want far more than the 201 table entries; the half-width is expected to
// be clamped to 100, and taps[0] to stay above zero so the clamped edge is not all zeros.
TEST(ProcBlur, KernelReachIsCappedAtOneHundred) {
  TGaussKernel k;
  MakeGaussKernel(k, 1000.0);
  EXPECT_EQ(k.halfWidth, 100);
  EXPECT_GT(k.taps[0], 0);
}

// At radius 0.1 the centre tap takes the full 65536 weight, so a pass with this kernel reproduces
// its input, while halfWidth still reports 1.
TEST(ProcBlur, SmallRadiusIsTheIdentity) {
  TGaussKernel k;
  MakeGaussKernel(k, 0.1);
  EXPECT_EQ(k.halfWidth, 1);
  EXPECT_EQ(k.taps[100], 65536);
}

TEST(ProcBlur, OneRowWorkedByHand) {
  // Horizontal: x0 = (t1 x 255 + 32768) >> 16 = 62; x1 = (t0 x 255 + 32768) >> 16 = 102.
  // Vertical over one row: the taps sum to 65535, (65535 x 62 + 32768) >> 16 = 62.
  auto pic = MakeGray(3, 1, {0, 255, 0});
  // Blur works in place on whatever bitmap is attached here, so pic itself is checked afterwards.
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.Blur(1.0);
  EXPECT_EQ(PixelsByte(*pic), (std::vector<uint8_t>{62, 102, 62}));
}

// BlurRowRGB24 runs only the horizontal pass over three packed pixels; the comments below read
// byte 0 as blue and byte 2 as red.
TEST(ProcBlur, RowPassOfRGB) {
  TGaussKernel k;
  MakeGaussKernel(k, 1.0);
  const uint8_t src[9] = {0, 0, 0, 255, 0, 10, 0, 0, 0};
  uint8_t dst[9] = {};
  // Each channel is weighted on its own, so the red 10 of the middle pixel gives 2 at the left
  // pixel while its blue 255 gives 62.
  BlurRowRGB24(k, src, dst, 3);
  EXPECT_EQ(dst[0], 62);   // blue of the left pixel: (15858 x 255 + 32768) >> 16
  EXPECT_EQ(dst[1], 0);    // no green anywhere
  EXPECT_EQ(dst[2], 2);    // red of the left pixel: (15858 x 10 + 32768) >> 16
  EXPECT_EQ(dst[3], 102);  // blue of the middle pixel: (26145 x 255 + 32768) >> 16
}

// Zero and a negative radius both leave the pixels untouched, but with AutoUndo on an undo entry
// is still pushed, so the caller sees one undo step even when nothing changed.
TEST(ProcBlur, NonPositiveRadiusChangesNothing) {
  const std::vector<uint8_t> px{0, 255, 0, 9};
  for (double r : {0.0, -1.0}) {
    auto pic = MakeGray(2, 2, px);
    TImagingProc proc;
    proc.AutoUndo = true;
    proc.SetAttachedIEBitmap(pic.get());
    proc.Blur(r);
    EXPECT_EQ(PixelsByte(*pic), px) << r;
    EXPECT_EQ(proc.UndoCount(), 1) << "the undo entry is still recorded";
  }
}

TEST(ProcBlur, CaptionCarriesTheRadius) {
  // The radius is written with the user's decimal separator.
  const struct {
    QLocale locale;
    double radius;
    const char* caption;
  } cases[] = {
      {QLocale::c(), 2.5, "Blur 2.5"},
      {QLocale(QLocale::German, QLocale::Germany), 2.5, "Blur 2,5"},
      {QLocale(QLocale::German, QLocale::Germany), 3.0, "Blur 3"},
      {QLocale(QLocale::English, QLocale::UnitedStates), 0.75, "Blur 0.75"},
  };
  // The default locale is saved here and put back after the loop because QLocale::setDefault
  // changes process-wide state that later tests would inherit.
  const QLocale before;
  for (const auto& c : cases) {
    QLocale::setDefault(c.locale);
    auto pic = MakeGray(2, 2, {0, 0, 0, 0});
    TImagingProc proc;
    proc.AutoUndo = true;
    proc.SetAttachedIEBitmap(pic.get());
    // A whole radius such as 3.0 is expected without decimals ("Blur 3"), and 0.75 keeps both
    // digits, so the caption is not a fixed-precision format.
    proc.Blur(c.radius);
    EXPECT_EQ(proc.UndoCaption(0), c.caption) << c.locale.name().toStdString();
  }
  QLocale::setDefault(before);
}

// With one colour everywhere each weighted sum must return the input, edge pixels included, so any
// drift from the rounding with 32768 would show as a changed pixel.
TEST(ProcBlur, UniformPictureStaysUnchanged) {
  auto pic = MakeRGB(7, 5, std::vector<TIERGB>(35, C(200, 17, 93)));
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.Blur(3.0);
  EXPECT_EQ(PixelsRGB(*pic), (std::vector<TIERGB>(35, C(200, 17, 93))));
}

TEST(ProcBlur, ProgressRisesBelowHundredThenHundred) {
  auto pic = MakeGray(3, 2, {0, 1, 2, 3, 4, 5});
  TImagingProc proc;
  TEvents ev;
  // TEvents collects every progress percentage the processor reports during the next call.
  ev.Attach(proc);
  proc.SetAttachedIEBitmap(pic.get());
  // The step count is height plus width, 2 + 3 = 5, so each step is worth 20: the row pass reports
  // 0 and 20, and the column pass continues at 40.
  proc.Blur(1.0);
  // factor 100 / 5: rows 0, 20; columns (2 + x) x 20: 40, 60, 80; then 100.
  EXPECT_EQ(ev.progress, (std::vector<int>{0, 20, 40, 60, 80, 100}));
}

TEST(ProcBlur, ProgressIsSaidAfterEveryRowAndEveryColumn) {
  // 250 x 3: factor 100 / 253, one report per row and per column, repeated
  // values included, then the final 100; the pixels as without a listener.
  std::vector<uint8_t> levels(750);
  // uint8_t(i * 7) wraps modulo 256, giving varied levels along the rows.
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(i * 7);
  auto quiet = MakeGray(250, 3, levels);
  // The quiet copy goes through BlurIEBitmap with an empty progress record and serves as the
  // reference that shows a listener does not change the pixels.
  BlurIEBitmap(*quiet, TIEProgressRec{}, 2.0);
  auto pic = MakeGray(250, 3, levels);
  TImagingProc proc;
  TEvents ev;
  ev.Attach(proc);
  proc.SetAttachedIEBitmap(pic.get());
  proc.Blur(2.0);
  std::vector<int> expected;
  // int() truncates, and 100 / 253 is below 0.4, so steps 0, 1 and 2 all report 0 and step 3
  // reports 1; the repeats are part of the expected list.
  for (int i = 0; i < 253; ++i) expected.push_back(int(i * (100.0 / 253)));
  expected.push_back(100);
  EXPECT_EQ(ev.progress, expected);
  EXPECT_EQ(PixelsByte(*pic), PixelsByte(*quiet));
}

TEST(ProcBlur, BlurOfAnotherLayoutConvertsIt) {
  auto pic = Make(2, 2, ieGray16);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // Gray16 is not blurred in its own layout; the picture is expected to come back as Gray8.
  proc.Blur(1.0);
  EXPECT_EQ(pic->GetPixelFormat(), ieGray8) << "ieGray16's first allowed candidate";
}

// ---------------------------------------------------------------------------
// Soft shadow

TEST(ProcShadow, TinyShadowWorkedByHand) {
  // Radius 0.1 blurs nothing; the shadow (alpha 255, 0, 0) moves right by one:
  // (0, 255, 0). Pixel 0 is opaque and keeps its alpha; pixel 1 was fully
  // transparent and takes the shadow colour and alpha; pixel 2 stays.
  auto pic = MakeRGB(3, 1, {C(255, 0, 0), C(0, 255, 0), C(0, 0, 255)});
  TIEBitmap* a = pic->GetAlphaChannel();
  a->SetPixelByte(0, 0, 255);
  a->SetPixelByte(1, 0, 0);
  a->SetPixelByte(2, 0, 0);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // The arguments read radius, dx, dy, grow-canvas flag and shadow colour; with the flag false the
  // canvas stays 3 x 1.
  proc.AddSoftShadow(0.1, 1, 0, false, RGB(1, 2, 3));
  EXPECT_EQ(PixelsRGB(*pic), (std::vector<TIERGB>{C(255, 0, 0), C(1, 2, 3), C(0, 0, 255)}));
  EXPECT_EQ(PixelsByte(*pic->GetAlphaChannel()), (std::vector<uint8_t>{255, 255, 0}));
  // Pixel 2 is still fully transparent, so the alpha channel is not expected to report Full.
  EXPECT_FALSE(pic->GetAlphaChannel()->Full());
}

TEST(ProcShadow, AdjustSizeGrowsTheCanvas) {
  auto pic = MakeRGB(100, 100, std::vector<TIERGB>(10000, C(0, 255, 0)));
  TIEBitmap* a = pic->GetAlphaChannel();
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) a->SetPixelByte(x, y, (x >= 40 && x < 60 && y >= 40 && y < 60) ? 255 : 0);
  TImagingProc proc;
  proc.AutoUndo = true;
  proc.SetAttachedIEBitmap(pic.get());
  proc.AddSoftShadow(4, 5, 5, true, clBlack);
  // Growing by 30 on each axis gives 130, and half of it, 15, becomes the border on each side.
  ASSERT_EQ(pic->GetWidth(), 130) << "grow = max(2 x 5 + 20, 1)";
  ASSERT_EQ(pic->GetHeight(), 130);
  EXPECT_EQ(proc.UndoCaption(0), "AddSoftShadow");
  // The square now lies at 55..74 (15 pixels of centred border).
  EXPECT_EQ(pic->GetPixelRGB24(60, 60), C(0, 255, 0));
  EXPECT_EQ(pic->GetAlphaAt(60, 60), 255);
  // Just below and right of the square: black shadow, partly opaque.
  EXPECT_EQ(pic->GetPixelRGB24(77, 77), C(0, 0, 0));
  EXPECT_GT(pic->GetAlphaAt(77, 77), 0);
  EXPECT_LT(pic->GetAlphaAt(77, 77), 255);
  // Above and left of the square the shadow does not reach.
  EXPECT_EQ(pic->GetAlphaAt(52, 52), 0);
  EXPECT_EQ(pic->GetPixelRGB24(52, 52), C(0, 255, 0));
}

TEST(ProcShadow, WithoutAlphaAndWithoutGrowingNothingVisibleChanges) {
  const std::vector<TIERGB> px(9, C(10, 20, 30));
  auto pic = MakeRGB(3, 3, px);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // The alpha read back afterwards is all 255, so every pixel is opaque and the red shadow behind
  // them cannot show.
  proc.AddSoftShadow(1, 1, 1, false, clRed);
  EXPECT_EQ(PixelsRGB(*pic), px);
  EXPECT_EQ(PixelsByte(*pic->GetAlphaChannel()), std::vector<uint8_t>(9, 255));
}

TEST(ProcShadow, OffsetOffTheCanvasLeavesTheLook) {
  const std::vector<TIERGB> px{C(1, 1, 1), C(2, 2, 2)};
  auto pic = MakeRGB(2, 1, px);
  pic->GetAlphaChannel()->SetPixelByte(1, 0, 0);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // An offset of 10, 10 on a 2 x 1 canvas moves the whole shadow outside the picture, so the
  // transparent pixel 1 stays transparent.
  proc.AddSoftShadow(1, 10, 10, false, clRed);
  EXPECT_EQ(PixelsRGB(*pic), px);
  EXPECT_EQ(PixelsByte(*pic->GetAlphaChannel()), (std::vector<uint8_t>{255, 0}));
}

TEST(ProcShadow, EmptyPictureGrowsIntoATransparentCanvas) {
  // grow = max(2 x max(|dx|, |dy|) + trunc(5 x r), 1) for each case.
  struct Case {
    TIEPixelLayout layout;
    double radius;
    int dx, dy;
    bool adjust;
    int side;
  } cases[] = {{ieRGB24, 4, 5, 5, true, 30}, {ieGray8, 0.1, 0, 0, true, 1}, {ieBW1, 1, -3, 2, true, 11},
               {ieRGB24, 4, 5, 5, false, 0}};
  for (const Case& c : cases) {
    auto p = Make(0, 0, c.layout);
    TIEBitmap& pic = *p;
    ASSERT_TRUE(pic.IsEmpty());
    // AddSoftShadowCore takes its arguments in another order than AddSoftShadow: offsets, progress
    // record, colour, grow flag, and the radius last.
    AddSoftShadowCore(pic, c.dx, c.dy, TIEProgressRec{}, TIERGB{0, 0, 0}, c.adjust, c.radius);
    SCOPED_TRACE(c.side);
    EXPECT_EQ(pic.GetWidth(), c.side);
    EXPECT_EQ(pic.GetHeight(), c.side);
    // A picture that did not grow stays 0 x 0, so its layout and alpha are not checked.
    if (c.side == 0) continue;
    EXPECT_EQ(pic.GetPixelFormat(), c.layout);
    ASSERT_TRUE(pic.HasAlphaChannel());
    EXPECT_EQ(PixelsByte(*pic.GetAlphaChannel()), std::vector<uint8_t>(size_t(c.side) * c.side, 0));
  }
}

// ---------------------------------------------------------------------------
// Presets

TEST(ProcPresets, NineBuiltInFilters) {
  const std::vector<std::string> names{"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                                       "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
  ASSERT_GE(IEPresetFilterNames().size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(IEPresetFilterNames()[i], names[i]);
  // Index 3 is "Emboss" in the name list, so the filter list and the name list are read as
  // parallel arrays.
  const TIEFilterPreset& emboss = IEPresetFilters()[3];
  EXPECT_EQ((std::vector<int>(emboss.coefficients, emboss.coefficients + 9)),
            (std::vector<int>{-1, 0, 1, -1, 1, 1, -1, 0, 1}));
  EXPECT_EQ(IEPresetFilters()[8].divisor, 16);
  // This is the name under which the raw format is registered on the clipboard; it is compared as
  // an exact string.
  EXPECT_STREQ(IEClipboardRawFormatName, "IMAGING RAW FORMAT");
}

TEST(ProcPresets, AddedFilterIsAppended) {
  const size_t before = IEPresetFilters().size();
  // The nine coefficients come first, then the divisor of 1.
  AddPresetFilter(TIEFilterPreset{{1, 0, 0, 0, 0, 0, 0, 0, 0}, 1}, "Corner");
  ASSERT_EQ(IEPresetFilters().size(), before + 1);
  EXPECT_EQ(IEPresetFilterNames().back(), "Corner");
  EXPECT_EQ(IEPresetFilters().back().coefficients[0], 1);
  // Both lists are popped again because IEPresetFilters and IEPresetFilterNames return lists that
  // keep their contents between calls; a leftover entry would change the sizes other tests see.
  IEPresetFilters().pop_back();
  IEPresetFilterNames().pop_back();
}
