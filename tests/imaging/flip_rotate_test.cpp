// Flips, quarter turns and rotation by any angle.
#include "imaging/flip_rotate.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <cstring>

#include "imaging/ie_routines.h"
#include "imaging/imaging_proc_geometry.h"
#include "imaging/proc_fixtures.h"

using namespace procfix;

namespace {

const TIEPixelLayout kAllLayouts[] = {ieBW1, iePalette8, ieGray8, ieGray16, ieRGB24, ie32f, ieCMYK, ieRGB48, ieCIELab};

// A 3 x 2 picture whose cells all differ (1-bit: a pattern of bits).
std::unique_ptr<TIEBitmap> Distinct(TIEPixelLayout l, int w = 3, int h = 2) {
  auto b = Make(w, h, l);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    if (l == ieBW1) {
      for (int x = 0; x < w; ++x) SetPixelBit(row, x, ((x * 3 + y * 5) % 4) < 2);
    } else {
      const int n = w * IELayoutCellSize(l);
      for (int i = 0; i < n; ++i) row[i] = uint8_t(y * 97 + i * 13 + 1);
    }
  }
  return b;
}

// The bytes of cell (x, y) (1-bit: 0 or 1).
std::vector<uint8_t> Cell(TIEBitmap& b, int x, int y) {
  const uint8_t* row = b.GetScanline(y);
  if (b.GetPixelFormat() == ieBW1) return {uint8_t(GetPixelBit(row, x) ? 1 : 0)};
  const int c = IELayoutCellSize(b.GetPixelFormat());
  return std::vector<uint8_t>(row + x * c, row + (x + 1) * c);
}

// A black w x h picture with a white 3 x 3 block centred at (cx, cy).
std::unique_ptr<TIEBitmap> Marked(int w, int h, int cx, int cy) {
  auto b = Make(w, h, ieRGB24);
  for (int y = cy - 1; y <= cy + 1; ++y)
    for (int x = cx - 1; x <= cx + 1; ++x) b->SetPixelRGB24(x, y, C(255, 255, 255));
  return b;
}

// Where a point at offset (dx, dy) from the centre lands after turning the
// picture counter-clockwise (rows grow downwards) by `angle` degrees.
std::pair<double, double> Turned(double dx, double dy, double angle) {
  const double a = angle * M_PI / 180;
  return {dx * std::cos(a) + dy * std::sin(a), -dx * std::sin(a) + dy * std::cos(a)};
}

}  // namespace

TEST(Flip, EveryLayoutMirrorsExactly) {
  for (TIEPixelLayout l : kAllLayouts)
    for (int direction : {0, 1}) {
      auto original = Distinct(l);
      auto flipped = Distinct(l);
      FlipIEBitmap(*flipped, direction);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          const int sx = direction == 0 ? 2 - x : x, sy = direction == 1 ? 1 - y : y;
          EXPECT_EQ(Cell(*flipped, x, y), Cell(*original, sx, sy))
              << "layout " << int(l) << " direction " << direction << " at " << x << "," << y;
        }
    }
}

TEST(Flip, BWOfWidthTenKeepsTenMeaningfulBits) {
  auto b = Make(10, 1, ieBW1);
  b->SetPixelBW(0, 0, true);
  b->SetPixelBW(3, 0, true);
  FlipIEBitmap(*b, 0);
  EXPECT_EQ(PixelsBW(*b), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(b->GetScanline(0)[1] & 0x3F, 0);  // nothing beyond the width
}

TEST(Flip, AlphaChannelFollows) {
  auto b = MakeRGB(2, 1, {C(1, 1, 1), C(2, 2, 2)});
  b->GetAlphaChannel()->SetPixelByte(0, 0, 10);
  b->GetAlphaChannel()->SetPixelByte(1, 0, 20);
  FlipIEBitmap(*b, 0);
  EXPECT_EQ(PixelsByte(*b->GetAlphaChannel()), (std::vector<uint8_t>{20, 10}));
}

TEST(Flip, NeitherPictureNorAlphaKeepsTheFullMark) {
  for (int direction : {0, 1}) {
    auto b = MakeRGB(2, 2, {C(1, 1, 1), C(2, 2, 2), C(3, 3, 3), C(4, 4, 4)});
    b->GetAlphaChannel()->Fill(255);
    b->SetFull(true);
    ASSERT_TRUE(b->GetAlphaChannel()->Full());
    FlipIEBitmap(*b, direction);
    EXPECT_FALSE(b->Full()) << direction;
    EXPECT_FALSE(b->GetAlphaChannel()->Full()) << direction;
  }
}

TEST(QuarterTurns, EveryLayoutTurnsExactly) {
  for (TIEPixelLayout l : kAllLayouts)
    for (double angle : {90.0, -90.0, 270.0, 180.0, 450.0}) {
      auto original = Distinct(l);
      auto turned = Distinct(l);
      RotateIEBitmap(*turned, false, angle, TIERGB{}, TIEProgressRec{});
      ASSERT_EQ(turned->GetPixelFormat(), l);
      const bool half = angle == 180;
      ASSERT_EQ(turned->GetWidth(), half ? 3 : 2) << "layout " << int(l) << " angle " << angle;
      for (int y = 0; y < turned->GetHeight(); ++y)
        for (int x = 0; x < turned->GetWidth(); ++x) {
          int sx, sy;
          if (half) {
            sx = 2 - x;
            sy = 1 - y;
          } else if (angle == 90 || angle == 450) {  // counter-clockwise
            sx = 3 - 1 - y;
            sy = x;
          } else {
            sx = y;
            sy = 2 - 1 - x;
          }
          EXPECT_EQ(Cell(*turned, x, y), Cell(*original, sx, sy))
              << "layout " << int(l) << " angle " << angle << " at " << x << "," << y;
        }
    }
}

TEST(QuarterTurns, AlphaTurnsWithThePicture) {
  auto b = MakeRGB(2, 1, {C(1, 1, 1), C(2, 2, 2)});
  b->GetAlphaChannel()->SetPixelByte(0, 0, 10);
  b->GetAlphaChannel()->SetPixelByte(1, 0, 20);
  RotateIEBitmap(*b, false, 90, TIERGB{}, TIEProgressRec{});
  ASSERT_EQ(b->GetAlphaChannel()->GetWidth(), 1);
  EXPECT_EQ(PixelsByte(*b->GetAlphaChannel()), (std::vector<uint8_t>{20, 10}));
  EXPECT_EQ(PixelsRGB(*b), (std::vector<TIERGB>{C(2, 2, 2), C(1, 1, 1)}));
}

TEST(ShearRotation, SizeFollowsTheThreeShears) {
  // 30 degrees on 40 x 20: t = tan 15 = 0.26795, s = 0.5; W1 = round(20t + 41)
  // = 46, off1 = round(6 x 0.5) = 3, H2 = round(23 + 21) = 44, off2 =
  // round(t x 21) = 6, H3 = 44 - 6 = 38, W3 = round(38t + 47 - 12) = 45.
  auto b = Make(40, 20, ieRGB24);
  RotateIEBitmap(*b, false, 30, TIERGB{}, TIEProgressRec{});
  EXPECT_EQ(b->GetWidth(), 45);
  EXPECT_EQ(b->GetHeight(), 38);
}

TEST(ShearRotation, AMarkedPointLandsWhereTheGeometrySays) {
  // A red block at the centre (20, 15) and a green one 10 pixels to its right:
  // after the turn the green block lies at the turned offset from the red one,
  // and the red one near the middle of the larger canvas.
  for (double angle : {30.0, -20.0, 10.0}) {
    for (bool smooth : {false, true}) {
      auto b = Make(41, 31, ieRGB24);
      for (int y = 14; y <= 16; ++y)
        for (int x = -1; x <= 1; ++x) {
          b->SetPixelRGB24(20 + x, y, C(255, 0, 0));
          b->SetPixelRGB24(30 + x, y, C(0, 255, 0));
        }
      RotateIEBitmap(*b, smooth, angle, TIERGB{}, TIEProgressRec{});
      double rx = 0, ry = 0, rn = 0, gx = 0, gy = 0, gn = 0;
      for (int y = 0; y < b->GetHeight(); ++y)
        for (int x = 0; x < b->GetWidth(); ++x) {
          const TIERGB p = b->GetPixelRGB24(x, y);
          rx += p.r * x, ry += p.r * y, rn += p.r;
          gx += p.g * x, gy += p.g * y, gn += p.g;
        }
      ASSERT_GT(rn, 0);
      ASSERT_GT(gn, 0);
      const auto [ex, ey] = Turned(10, 0, angle);
      EXPECT_NEAR(gx / gn - rx / rn, ex, 1.0) << "angle " << angle << " smooth " << smooth;
      EXPECT_NEAR(gy / gn - ry / rn, ey, 1.0) << "angle " << angle << " smooth " << smooth;
      EXPECT_NEAR(rx / rn, (b->GetWidth() - 1) / 2.0, 1.5) << "angle " << angle;
      EXPECT_NEAR(ry / rn, (b->GetHeight() - 1) / 2.0, 1.5) << "angle " << angle;
    }
  }
}

TEST(ShearRotation, SmoothBlendRoundsHalfAStepUp) {
  // Two equal samples v blend to round(v + 0.5) with halves to even: odd
  // levels rise by one in the first pass, even levels keep.
  std::vector<TIERGB> px(size_t(30 * 30), C(101, 100, 99));
  auto b = MakeRGB(30, 30, px);
  RotateIEBitmap(*b, true, 20, TIERGB{}, TIEProgressRec{});
  EXPECT_EQ(b->GetPixelRGB24(b->GetWidth() / 2, b->GetHeight() / 2), C(102, 100, 100));
  EXPECT_EQ(b->GetPixelRGB24(0, 0), C(0, 0, 0));  // a background corner
}

TEST(ShearRotation, AngleIsReducedToThousandthsModulo360) {
  auto a = Marked(21, 15, 15, 7);
  auto b = Marked(21, 15, 15, 7);
  RotateIEBitmap(*a, false, 405, TIERGB{}, TIEProgressRec{});
  RotateIEBitmap(*b, false, 45, TIERGB{}, TIEProgressRec{});
  EXPECT_EQ(PixelsRGB(*a), PixelsRGB(*b));
  auto c = Marked(21, 15, 15, 7);
  RotateIEBitmap(*c, false, 0.0004, TIERGB{}, TIEProgressRec{});
  EXPECT_EQ(PixelsRGB(*c), PixelsRGB(*Marked(21, 15, 15, 7)));
}

TEST(ShearRotation, FortySixIsAQuarterTurnThenMinusFortyFour) {
  auto a = Marked(21, 15, 15, 7);
  RotateIEBitmap(*a, false, 46, TIERGB{}, TIEProgressRec{});
  auto b = Marked(21, 15, 15, 7);
  RotateIEBitmap(*b, false, 90, TIERGB{}, TIEProgressRec{});
  RotateIEBitmap(*b, false, -44, TIERGB{}, TIEProgressRec{});
  EXPECT_EQ(PixelsRGB(*a), PixelsRGB(*b));
}

TEST(ShearRotation, GreyBlendsAndPaletteKeepsItsIndices) {
  std::vector<uint8_t> levels(size_t(20 * 20), 77);
  auto grey = MakeGray(20, 20, levels);
  RotateIEBitmap(*grey, true, 25, C(255, 255, 255), TIEProgressRec{});
  EXPECT_EQ(grey->GetPixelFormat(), ieGray8);
  EXPECT_EQ(grey->GetPixelByte(grey->GetWidth() / 2, grey->GetHeight() / 2), 78);  // 77.5 to even
  EXPECT_EQ(grey->GetPixelByte(0, 0), 255);

  auto pal = Make(20, 20, iePalette8);
  pal->SetPaletteEntry(4, 0x00FF00);
  pal->SetPaletteEntry(9, 0xFFFFFF);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) pal->SetPixelByte(x, y, 4);
  RotateIEBitmap(*pal, true, 25, C(255, 255, 255), TIEProgressRec{});
  for (uint8_t v : PixelsByte(*pal)) ASSERT_TRUE(v == 4 || v == 9) << int(v);
}

TEST(ShearRotation, OtherLayoutsKeepTheirLayout) {
  auto b = Make(10, 10, ieGray16);
  RotateIEBitmap(*b, true, 15, C(255, 255, 255), TIEProgressRec{});
  EXPECT_EQ(b->GetPixelFormat(), ieGray16);
  EXPECT_GT(b->GetWidth(), 10);
  EXPECT_EQ(b->GetPixelWord(0, 0) >> 8, 255);  // background corner
}

TEST(NearestRotation, BWPointLandsWhereTheGeometrySays) {
  auto b = Make(41, 31, ieBW1);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 41; ++x) b->SetPixelBW(x, y, !(std::abs(x - 30) <= 1 && std::abs(y - 15) <= 1));
  RotateBW(*b, 30, true, TIEProgressRec{});
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < b->GetHeight(); ++y)
    for (int x = 0; x < b->GetWidth(); ++x)
      if (!b->GetPixelBW(x, y)) {
        sx += x;
        sy += y;
        ++n;
      }
  ASSERT_GT(n, 0);
  // W' = trunc(41 x 0.866 + 31 x 0.5) = 51, H' = trunc(20.5 + 26.85) = 47.
  EXPECT_EQ(b->GetWidth(), 51);
  EXPECT_EQ(b->GetHeight(), 47);
  // The mapping truncates its two terms separately, which may shift a pixel
  // by up to about one step per term.
  const auto [ex, ey] = Turned(10, 0, 30);
  EXPECT_NEAR(sx / n, 25 + ex, 2.0);
  EXPECT_NEAR(sy / n, 23 + ey, 2.0);
}

TEST(NearestRotation, Gray8UsesTheBackgroundOutside) {
  std::vector<uint8_t> levels(size_t(10 * 10), 50);
  auto b = MakeGray(10, 10, levels);
  RotateGray8Nearest(*b, 45, 7);
  EXPECT_EQ(b->GetPixelByte(0, 0), 7);
  EXPECT_EQ(b->GetPixelByte(b->GetWidth() / 2, b->GetHeight() / 2), 50);
}

// The nearest rotations hand back a new picture that replaces the old one
// whole: an alpha channel of the old size does not stay behind it, whatever
// the angle (exact turns, 360, and the inverse mapping).
TEST(NearestRotation, ResultReplacesThePictureAndItsAlpha) {
  for (const double angle : {90.0, -90.0, 180.0, 360.0, 30.0}) {
    SCOPED_TRACE(angle);
    auto bw = Distinct(ieBW1, 10, 4);
    bw->GetAlphaChannel()->Fill(100);
    RotateBW(*bw, angle, true, TIEProgressRec{});
    EXPECT_FALSE(bw->HasAlphaChannel());

    auto grey = Distinct(ieGray8, 10, 4);
    grey->GetAlphaChannel()->Fill(100);
    RotateGray8Nearest(*grey, angle, 0);
    EXPECT_FALSE(grey->HasAlphaChannel());
  }
  // The pixels still turn: a quarter turn of 10 x 4 is 4 x 10 with the
  // counter-clockwise mapping.
  auto grey = Distinct(ieGray8, 10, 4);
  auto before = Distinct(ieGray8, 10, 4);
  grey->GetAlphaChannel()->Fill(100);
  RotateGray8Nearest(*grey, 90, 0);
  ASSERT_EQ(grey->GetWidth(), 4);
  ASSERT_EQ(grey->GetHeight(), 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Cell(*grey, x, y), Cell(*before, 9 - y, x)) << x << "," << y;
}

TEST(Rotation, HelpersAndExifOrientation) {
  EXPECT_TRUE(IsMultipleOf90(-270));
  EXPECT_FALSE(IsMultipleOf90(90.5));
  EXPECT_FALSE(IsMultipleOf90(45));
  for (int o : {1, 9}) {
    auto b = Distinct(ieRGB24);
    ApplyEXIFOrientation(*b, o);
    EXPECT_EQ(AllBytes(*b), AllBytes(*Distinct(ieRGB24)));
  }
  auto six = Distinct(ieRGB24);
  ApplyEXIFOrientation(*six, 6);
  auto cw = Distinct(ieRGB24);
  RotateIEBitmap(*cw, false, -90, TIERGB{}, TIEProgressRec{});
  EXPECT_EQ(AllBytes(*six), AllBytes(*cw));
  auto three = Distinct(ieRGB24);
  ApplyEXIFOrientation(*three, 3);
  auto half = Distinct(ieRGB24);
  RotateIEBitmap(*half, false, 180, TIERGB{}, TIEProgressRec{});
  EXPECT_EQ(AllBytes(*three), AllBytes(*half));
}

// Each EXIF orientation, as the EXIF standard defines it: where the stored
// pixel (sx, sy) of a W x H picture is shown, worked out independently.
TEST(Rotation, ExifOrientationsPutEveryStoredPixelWhereTheStandardShowsIt) {
  const int W = 3, H = 2;
  struct Case {
    int orientation;
    bool swapped;  // shown W x H turned to H x W
    std::pair<int, int> (*shown)(int sx, int sy);
  } cases[] = {
      {2, false, [](int x, int y) { return std::pair{W - 1 - x, y}; }},
      {3, false, [](int x, int y) { return std::pair{W - 1 - x, H - 1 - y}; }},
      {4, false, [](int x, int y) { return std::pair{x, H - 1 - y}; }},
      {5, true, [](int x, int y) { return std::pair{y, x}; }},                   // transpose
      {6, true, [](int x, int y) { return std::pair{H - 1 - y, x}; }},           // 90 clockwise
      {7, true, [](int x, int y) { return std::pair{H - 1 - y, W - 1 - x}; }},   // transverse
      {8, true, [](int x, int y) { return std::pair{y, W - 1 - x}; }},           // 90 counter-clockwise
  };
  for (const Case& c : cases) {
    auto stored = Distinct(ieRGB24, W, H);
    auto shown = Distinct(ieRGB24, W, H);
    ApplyEXIFOrientation(*shown, c.orientation);
    ASSERT_EQ(shown->GetWidth(), c.swapped ? H : W) << "orientation " << c.orientation;
    for (int sy = 0; sy < H; ++sy)
      for (int sx = 0; sx < W; ++sx) {
        const auto [dx, dy] = c.shown(sx, sy);
        EXPECT_EQ(Cell(*shown, dx, dy), Cell(*stored, sx, sy))
            << "orientation " << c.orientation << " stored (" << sx << "," << sy << ")";
      }
    // And the inverse puts it back.
    ApplyEXIFOrientation(*shown, InverseEXIFOrientation(c.orientation));
    EXPECT_EQ(AllBytes(*shown), AllBytes(*stored)) << "inverse of " << c.orientation;
  }
}

// Deep and signed layouts are sheared in their own samples: a uniform picture
// keeps its exact cell inside, smooth or not, and its layout.
TEST(Rotation, DeepLayoutsKeepTheirValues) {
  const float f32 = 0.123456f;
  struct Case {
    TIEPixelLayout layout;
    std::vector<uint8_t> cell;
  } cases[] = {
      {ieGray16, {0x34, 0x12}},                           // 4660: no 8-bit level
      {ieRGB48, {0xE8, 0x03, 0x30, 0x75, 0xE8, 0xFD}},  // 1000, 30000, 65000
      {ieCMYK, {17, 200, 3, 250}},
      {ieCIELab, {140, uint8_t(int8_t(-50)), 60}},       // a* negative
      {ie32f, {}},
  };
  cases[4].cell.resize(4);
  std::memcpy(cases[4].cell.data(), &f32, 4);
  for (const Case& c : cases) {
    for (bool smooth : {false, true}) {
      auto b = Make(24, 16, c.layout);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) std::memcpy(b->GetScanline(y) + x * c.cell.size(), c.cell.data(), c.cell.size());
      RotateIEBitmap(*b, smooth, 30, TIERGB{0, 0, 0}, TIEProgressRec{});
      const std::string what = std::to_string(int(c.layout)) + (smooth ? " smooth" : " plain");
      ASSERT_EQ(b->GetPixelFormat(), c.layout) << what;
      EXPECT_GT(b->GetWidth(), 24) << what;
      EXPECT_EQ(Cell(*b, b->GetWidth() / 2, b->GetHeight() / 2), c.cell) << what << ": the centre keeps its value";
    }
  }
}

TEST(RotateOperation, CaptionWritesTheAngleAsTheUserWritesNumbers) {
  const struct {
    QLocale locale;
    double angle;
    const char* caption;
  } cases[] = {
      {QLocale::c(), 12.5, "Rotate 12.5"},
      {QLocale(QLocale::German, QLocale::Germany), 12.5, "Rotate 12,5"},
      {QLocale(QLocale::German, QLocale::Germany), -0.75, "Rotate -0,75"},
      {QLocale(QLocale::German, QLocale::Germany), 90, "Rotate 90"},
  };
  const QLocale before;
  for (const auto& c : cases) {
    QLocale::setDefault(c.locale);
    auto pic = Make(6, 4, ieRGB24);
    TImagingProc proc;
    proc.SetAttachedIEBitmap(pic.get());
    proc.AutoUndo = true;
    ProcRotate(proc, c.angle, false, 0, kProcBackground);
    ASSERT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(proc.UndoCaption(0), c.caption) << c.locale.name().toStdString();
  }
  QLocale::setDefault(before);
}

TEST(RotateOperation, CaptionBackgroundAndInterpolation) {
  auto pic = Make(20, 10, ieRGB24);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.AutoUndo = true;
  proc.SetBackground(clWhite);
  TEvents ev;
  ev.Attach(proc);
  ProcRotate(proc, 0, true, 1, kProcBackground);
  EXPECT_EQ(proc.UndoCount(), 0);
  ProcRotate(proc, 30, true, 1, kProcBackground);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaption(0), "Rotate 30");
  // Interpolated: 26 x 16 padded -> Wn = round(0.5 x 15 + 0.866 x 25) = 29,
  // Hn = round(0.866 x 15 + 0.5 x 25) = 25; minus the border: 23 x 19.
  EXPECT_EQ(pic->GetWidth(), 23);
  EXPECT_EQ(pic->GetHeight(), 19);
  EXPECT_EQ(pic->GetPixelRGB24(0, 0), C(255, 255, 255));
  EXPECT_EQ(ev.finished, 1);
  ProcRotate(proc, 90, false, 0, clBlack);
  EXPECT_EQ(pic->GetWidth(), 19);
}

TEST(RotateOperation, EmptyPictureStillRefreshesAndNotifies) {
  TIEBitmap pic;
  pic.Allocate(0, 0, ieRGB24);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(&pic);
  TEvents ev;
  ev.Attach(proc);
  ProcRotate(proc, 30, false, 0, clBlack);
  EXPECT_EQ(ev.finished, 1) << "an empty picture is rotated as nothing, then notified";
  EXPECT_TRUE(pic.IsEmpty());
}
