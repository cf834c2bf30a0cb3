// Picture work of the album: gradient frames, fitting, framed thumbnails,
// frame widths and turned pictures.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "platform/parallel.h"
#include "web_fixture.h"

namespace fs = std::filesystem;
using webtest::TGalleryFixture;

namespace {

uint8_t Red(const TBitmap& b, int x, int y) { return b.ScanLine(y)[3 * x + 2]; }

}  // namespace

TEST(WebGradient, BlackToWhiteAlongARowGivesTheExpectedSteps) {
  TBitmap b(100, 3, pf24bit);
  FillLinearGradient(b, TRect{0, 0, 100, 3}, TPoint{0, 0}, TPoint{99, 0}, clBlack, clWhite);
  // t = 255 x x / 99 rounded (halves to even), then 255 x t / 256 toward zero.
  struct {
    int X, Value;
  } const cases[] = {{0, 0}, {1, 2}, {50, 128}, {98, 251}, {99, 254}};
  for (const auto& c : cases)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(Red(b, c.X, y), c.Value) << "column " << c.X << " row " << y;
  EXPECT_EQ(b.Canvas().GetPixel(50, 1), RGB(128, 128, 128)) << "all three channels";
}

TEST(WebGradient, ClipsToTheBitmapAndIgnoresDegenerateCalls) {
  TBitmap inside(40, 30, pf24bit), clipped(40, 30, pf24bit);
  const TPoint a{0, 0}, b{39, 29};
  FillLinearGradient(inside, TRect{0, 0, 40, 30}, a, b, RGB(255, 0, 0), RGB(0, 0, 255));
  FillLinearGradient(clipped, TRect{-100, -50, 500, 400}, a, b, RGB(255, 0, 0), RGB(0, 0, 255));
  for (int y = 0; y < 30; ++y) ASSERT_EQ(0, memcmp(inside.ScanLine(y), clipped.ScanLine(y), 40 * 3)) << "row " << y;
  EXPECT_EQ(inside.Canvas().GetPixel(0, 0), RGB(255, 0, 0));

  TBitmap same(10, 10, pf24bit);
  FillLinearGradient(same, TRect{0, 0, 10, 10}, TPoint{3, 3}, TPoint{3, 3}, clBlack, clBlack);
  EXPECT_EQ(same.Canvas().GetPixel(5, 5), clWhite) << "A = B draws nothing";
  TBitmap eight(10, 10, pf8bit);
  FillLinearGradient(eight, TRect{0, 0, 10, 10}, TPoint{0, 0}, TPoint{9, 9}, clBlack, clBlack);
  EXPECT_EQ(eight.Canvas().GetPixel(5, 5), clWhite) << "only 24-bit bitmaps";
}

TEST(WebGradient, SameResultOnOneThread) {
  TBitmap many(301, 257, pf24bit), one(301, 257, pf24bit);
  const TPoint a{-20, 10}, b{280, 240};
  FillLinearGradient(many, TRect{0, 0, 301, 257}, a, b, RGB(10, 200, 30), RGB(250, 5, 90));
  {
    TParallelLimit single(1);
    FillLinearGradient(one, TRect{0, 0, 301, 257}, a, b, RGB(10, 200, 30), RGB(250, 5, 90));
  }
  for (int y = 0; y < 257; ++y) ASSERT_EQ(0, memcmp(many.ScanLine(y), one.ScanLine(y), 301 * 3)) << "row " << y;
}

TEST(WebExport, FitPictureSizeReducesKeepingTheRatioAndNeverEnlarges) {
  struct {
    int W, H, BoxW, BoxH, ExpectW, ExpectH;
  } const cases[] = {
      {400, 300, 135, 128, 135, 101},  // 300 / 400 x 135 = 101.25
      {400, 300, 150, 142, 150, 112},  // 112.5: halves to even
      {300, 400, 135, 128, 96, 128},
      {100, 80, 135, 128, 100, 80},    // fits: unchanged
      {2000, 1500, 614, 461, 614, 460},
      {1, 1000, 10, 10, 1, 10},        // never below one pixel
      {0, 0, 10, 10, 1, 1},
      {47, 82, 100, 41, 24, 41},       // 41 x 47 / 82 = 23.5: even 24
      {82, 47, 41, 100, 41, 24},       // 47 / 82 x 41 = 23.5: even 24
      {82, 181, 41, 200, 41, 90},      // 181 / 82 x 41 = 90.5: even 90
      {181, 82, 100, 41, 90, 41},      // 90.5: even 90
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    FitPictureSize(c.W, c.H, c.BoxW, c.BoxH, w, h);
    EXPECT_EQ(w, c.ExpectW) << c.W << "x" << c.H << " in " << c.BoxW << "x" << c.BoxH;
    EXPECT_EQ(h, c.ExpectH) << c.W << "x" << c.H << " in " << c.BoxW << "x" << c.BoxH;
  }
}

TEST(WebExport, FramedThumbnailOf400x300Is135x101CentredOnA150x142Frame) {
  TGalleryFixture f("thumb");
  const std::string file = webtest::WritePicture(f.Root / "s.bmp", 400, 300);
  f.Gallery.Settings().ThumbnailSize = 150;
  f.Gallery.Settings().Appearence.Page.BackColor = RGB(0, 0, 128);  // frame white -> (lightened) navy
  f.Gallery.PicList().push_back(NewPictureItem(file, f.Gallery.StagingFolder));
  const int boxH = f.Gallery.GetThumbBoxHeight(0, 150);
  EXPECT_EQ(boxH, 142) << "150 x 0.95 lies just below 142.5";
  f.Gallery.PicList()[0].Title = std::string(101, 't');
  EXPECT_EQ(f.Gallery.GetThumbBoxHeight(0, 150), 139) << "a title over 100 characters: 150 x 0.925 = 138.75";

  const QPalette desktop = QGuiApplication::palette();
  QPalette edges = desktop;
  edges.setColor(QPalette::Light, QColor(250, 235, 215));
  edges.setColor(QPalette::Dark, QColor(90, 70, 50));
  QGuiApplication::setPalette(edges);
  TBitmap thumb;
  int w = 0, h = 0;
  const bool made = f.Gallery.MakeThumbnail(nullptr, 0, thumb, w, h, file, 150, boxH, 0, true);
  QGuiApplication::setPalette(desktop);
  ASSERT_TRUE(made);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  ASSERT_EQ(thumb.Width(), 150);
  ASSERT_EQ(thumb.Height(), 142);
  // The sunken bevel on the 135 x 101 thumbnail placed at (7, 20): shadow
  // colour on its top and left edges, highlight on its bottom and right, in
  // the desktop's 3-D colours.
  const TColor shadow = RGB(90, 70, 50), light = RGB(250, 235, 215);
  EXPECT_EQ(thumb.Canvas().GetPixel(7, 60), shadow);
  EXPECT_EQ(thumb.Canvas().GetPixel(70, 20), shadow);
  EXPECT_EQ(thumb.Canvas().GetPixel(7 + 134, 60), light);
  EXPECT_EQ(thumb.Canvas().GetPixel(70, 20 + 100), light);
  EXPECT_NE(thumb.Canvas().GetPixel(70, 20 + 101), light) << "the frame starts below the thumbnail";
  // The raised bevel of the frame itself.
  EXPECT_EQ(thumb.Canvas().GetPixel(75, 0), light);
  EXPECT_EQ(thumb.Canvas().GetPixel(0, 70), light);
  EXPECT_EQ(thumb.Canvas().GetPixel(75, 141), shadow);
  EXPECT_EQ(thumb.Canvas().GetPixel(149, 70), shadow);
}

TEST(WebExport, ThumbnailThatFitsGetsNeitherFrameNorShadow) {
  TGalleryFixture f("thumb");
  f.Gallery.Settings().Appearence.ThumbDropShadow = 1;
  const std::string file = webtest::WritePicture(f.Root / "small.bmp", 100, 80);
  TBitmap source, thumb;
  webtest::FillPicture(source, 100, 80);
  int w = 0, h = 0;
  ASSERT_TRUE(f.Gallery.MakeThumbnail(nullptr, 0, thumb, w, h, file, 150, 142, 0, true));
  ASSERT_EQ(thumb.Width(), 100);
  ASSERT_EQ(thumb.Height(), 80);
  for (int y = 0; y < 80; ++y) ASSERT_EQ(0, memcmp(thumb.ScanLine(y), source.ScanLine(y), 300)) << "row " << y;
}

TEST(WebExport, PictureFrameWidthFollowsTheScreenSizeAndTheBox) {
  struct {
    int ScreenSize, BoxW, BoxH, SourceW, SourceH, ExpectW, ExpectH;
  } const cases[] = {
      // 640 x 480: fitting box 614 x 461, picture 614 x 460, frame 5 (not 12.8).
      {0, 640, 480, 2000, 1500, 619, 465},
      // Box 582 x 508: fitting box 559 x 488, picture 559 x 419 (419.25);
      // frame 15 capped at 582 x 0.02 = 11.64, rounded 12.
      {2, 582, 508, 1600, 1200, 559 + 12, 419 + 12},
      // A small box caps the frame at 2 % of its longer side: 200 x 0.02 = 4.
      {3, 200, 100, 2000, 1000, 196, 100},
  };
  for (const auto& c : cases) {
    TGalleryFixture f("frame");
    f.Gallery.Settings().ScreenSize = uint8_t(c.ScreenSize);
    const std::string file = webtest::WritePicture(f.Root / "p.bmp", c.SourceW, c.SourceH);
    TBitmap pic;
    int w = 0, h = 0;
    ASSERT_TRUE(f.Gallery.MakePicture(nullptr, 0, pic, w, h, file, c.BoxW, c.BoxH, 0, true));
    EXPECT_EQ(pic.Width(), c.ExpectW) << "screen size " << c.ScreenSize;
    EXPECT_EQ(pic.Height(), c.ExpectH) << "screen size " << c.ScreenSize;
    EXPECT_EQ(pic.Canvas().GetPixel(0, 0), clWhite) << "mode 0 starts white at the top left";
  }
}

TEST(WebExport, TurnedPictureReportsSwappedSizeAndMissingOrBrokenSourcesMakeNothing) {
  TGalleryFixture f("turn");
  const std::string file = webtest::WritePicture(f.Root / "p.bmp", 40, 30);
  for (int rotation : {1, 2}) {
    TBitmap pic;
    int w = 0, h = 0;
    ASSERT_TRUE(f.Gallery.MakePicture(nullptr, 0, pic, w, h, file, 600, 600, rotation, false));
    EXPECT_EQ(w, 30) << "rotation " << rotation;
    EXPECT_EQ(h, 40) << "rotation " << rotation;
    EXPECT_EQ(pic.Width(), 30);
  }
  std::ofstream(f.Root / "broken.jpg", std::ios::binary) << "\xFF\xD8\xFF\xE0 not a picture";
  for (const fs::path& bad : {f.Root / "missing.jpg", f.Root / "broken.jpg"}) {
    TBitmap pic(5, 5);
    int w = -1, h = -1;
    std::string reason;
    EXPECT_FALSE(f.Gallery.MakePicture(nullptr, 0, pic, w, h, bad.string(), 600, 600, 0, false, &reason)) << bad;
    EXPECT_FALSE(reason.empty()) << bad;
    EXPECT_EQ(pic.Width(), 5) << "no white stand-in picture";
  }
}

TEST(WebExport, FrameColoursByMode) {
  const TColor font = RGB(1, 2, 3), back = RGB(200, 201, 202);
  struct {
    int Mode;
    TColor Start, End;
  } const cases[] = {{0, clWhite, back}, {1, clWhite, font}, {2, font, back}, {3, back, font}, {7, clWhite, font}};
  for (const auto& c : cases) {
    const TFrameColours got = FrameColours(c.Mode, font, back);
    EXPECT_EQ(got.Start, c.Start) << "mode " << c.Mode;
    EXPECT_EQ(got.End, c.End) << "mode " << c.Mode;
  }
}

// The thumbnail frame lightens an end colour whose average is more than 160
// below the start colour's: each channel + 80 (at most 255). Pixel (148, 140)
// of the 150 x 142 frame lies at t = 253 (255 x 41792 / 42082 = 253.2), so a
// channel there is start + (end - start) x 253 / 256, toward zero.
TEST(WebExport, ThumbnailFrameLightensADarkEndColour) {
  struct {
    const char* What;
    int Mode;
    TColor Font, Back;
    TColor Expected;  // at (148, 140)
  } const cases[] = {
      // white -> navy (average 42): raised to (80, 80, 208).
      {"white to navy, raised", 0, clBlack, RGB(0, 0, 128), RGB(83, 83, 209)},
      // white -> light grey (average 200): kept.
      {"white to light grey, kept", 0, clBlack, RGB(200, 200, 200), RGB(201, 201, 201)},
      // white back -> black font: raised to (80, 80, 80).
      {"white to black, raised", 3, clBlack, clWhite, RGB(83, 83, 83)},
      // black font -> navy back: the end is lighter than the start, kept.
      {"black to navy, kept", 2, clBlack, RGB(0, 0, 128), RGB(0, 0, 126)},
  };
  for (const auto& c : cases) {
    TGalleryFixture f("thumbframe");
    const std::string file = webtest::WritePicture(f.Root / "s.bmp", 400, 300);
    TAppearenceSettings& a = f.Gallery.Settings().Appearence;
    a.ThumbFrameMode = uint8_t(c.Mode);
    a.Page.FontColor = c.Font;
    a.Page.BackColor = c.Back;
    TBitmap thumb;
    int w = 0, h = 0;
    ASSERT_TRUE(f.Gallery.MakeThumbnail(nullptr, 0, thumb, w, h, file, 150, 142, 0, true)) << c.What;
    ASSERT_EQ(thumb.Width(), 150) << c.What;
    ASSERT_EQ(thumb.Height(), 142) << c.What;
    EXPECT_EQ(thumb.Canvas().GetPixel(148, 140), c.Expected) << c.What;
  }
}
