#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QDate>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "browser/browser_dates.h"
#include "browser/browser_images.h"
#include "browser/browser_utils.h"
#include "browser/thumb_item.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "imageio/imaging_io.h"
#include "platform/parallel.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

const RGB3 kRed{220, 20, 20}, kGreen{20, 200, 20}, kBlue{20, 20, 220}, kYellow{230, 230, 20};
const RGB3 kPurple{150, 0, 150};

RGB3 At(TBitmap& b, int x, int y) {
  const TColor c = b.GetPixel(x, y);
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

RGB3 Of(TColor c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }

// The browser's images, as items get them from the template.
struct Images {
  TBitmap yes, no, info, rotate;
  Images() {
    LoadBrowserImage("CHECK_YES", yes);
    LoadBrowserImage("CHECK_NO", no);
    LoadBrowserImage("INFO_BOX", info);
    LoadBrowserImage("ROTATEBTNS1", rotate);
  }
};

// Draws the item's cell alone into a bitmap of its size.
void DrawAlone(TThumbEx& t, TBitmap& out) {
  out.SetPixelFormat(pf24bit);
  out.SetSize(t.FCellWidth, t.FCellHeight);
  t.DrawCell(out.Canvas(), 0, 0, false);
}

class LocaleGuard {
 public:
  explicit LocaleGuard(const TBrowserLocale& l) : saved_(BrowserLocale()) { SetBrowserLocale(l); }
  ~LocaleGuard() { SetBrowserLocale(saved_); }

 private:
  TBrowserLocale saved_;
};

}  // namespace

TEST(ThumbItem, PictureIsReducedToTheBufferNeverEnlarged) {
  struct Case {
    int w, h, ew, eh;
  };
  const Case cases[] = {{80, 60, 80, 60}, {200, 100, 100, 50}, {100, 200, 50, 100}, {150, 150, 100, 100},
                        {301, 100, 100, 33}};
  for (const Case& c : cases) {
    TThumb t;
    auto picture = Solid(c.w, c.h, kRed);
    t.AssignPicture(picture.get());
    EXPECT_EQ(t.FPictureWidth, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(t.FPictureHeight, c.eh) << c.w << "x" << c.h;
    EXPECT_EQ(t.FPicture->GetWidth(), c.ew);
    EXPECT_EQ(t.FPicture->GetHeight(), c.eh);
  }
}

// An emptied picture is 24-bit whatever it held before: a cleared item and
// one whose file gave no picture both come out 24-bit and 0 x 0.
TEST(ThumbItem, AnEmptyPictureIsMadeTwentyFourBit) {
  const TIEPixelLayout before[] = {ieGray8, ieBW1, ieRGB48, iePalette8};
  for (const TIEPixelLayout layout : before) {
    for (const bool clear : {true, false}) {
      TThumb t;
      t.FPicture->Allocate(7, 5, layout);
      if (clear)
        t.ClearPicture();
      else {
        t.FPicture->FreeImage(true);
        t.FitPictureToBuffer(true);
      }
      EXPECT_TRUE(t.FPicture->IsEmpty()) << int(layout) << " clear " << clear;
      EXPECT_EQ(t.FPicture->GetPixelFormat(), ieRGB24) << int(layout) << " clear " << clear;
    }
  }
}

TEST(ThumbItem, WithoutOptionsThePictureIsCentredInTheFrame) {
  TThumbEx t;
  auto picture = Solid(100, 75, kRed);
  t.AssignPicture(picture.get());
  EXPECT_EQ(t.FCellWidth, 120);
  EXPECT_EQ(t.FCellHeight, 120);
  EXPECT_EQ(t.FPictureArea, (TRect{10, 10, 110, 110}));
  EXPECT_EQ(t.FPictureRect, t.FPictureArea);
  TBitmap cell;
  DrawAlone(t, cell);
  // 100 x 75 drawn at its own size: x = 10 + (101 - 100) div 2, y = 10 + (101 - 75) div 2.
  // The frame is drawn over the picture's outermost columns.
  EXPECT_TRUE(Near(At(cell, 50, 23), kRed, 2));
  EXPECT_TRUE(Near(At(cell, 50, 97), kRed, 2));
  EXPECT_TRUE(Near(At(cell, 12, 60), kRed, 2));
  EXPECT_TRUE(Near(At(cell, 107, 60), kRed, 2));
  EXPECT_TRUE(Near(At(cell, 60, 22), {255, 255, 255}, 0)) << "above the picture: background";
  EXPECT_TRUE(Near(At(cell, 60, 98), {255, 255, 255}, 0));
  EXPECT_TRUE(Near(At(cell, 2, 60), Of(t.FFrameColor), 0)) << "the frame";
}

TEST(ThumbItem, DecorationsTakeTheirCornersAndThePictureMakesRoom) {
  Images images;
  TFont font;  // 8 points
  TThumbEx t;
  t.SetButtonImages(&images.yes, &images.no, &images.info, &images.rotate);
  t.SetFont(&font);
  t.SetOptions(kOptionCaptions | kOptionCheckBox | kOptionRotateButtons | kOptionInfoButton);
  auto picture = Solid(100, 75, kRed);
  t.AssignPicture(picture.get());
  EXPECT_EQ(t.FCaptionHeight, 32) << "two lines of an 8-point font";
  EXPECT_EQ(t.FCellHeight, 152);
  EXPECT_EQ(t.FCaptionRect, (TRect{0, 120, 120, 152}));
  EXPECT_EQ(t.FCheckRect, (TRect{11, 95, 23, 110}));
  EXPECT_EQ(t.FInfoRect, (TRect{96, 93, 110, 110}));
  EXPECT_EQ(t.FLeftButtonRect, (TRect{10, 10, 30, 30}));
  EXPECT_EQ(t.FRightButtonRect, (TRect{89, 10, 109, 30}));
  // Margins 2 x max(13 + 2, 12 + 2, 20 + 2) = 44 each way; the landscape picture
  // keeps the full width and gives up the top and bottom bands.
  EXPECT_EQ(t.FPictureRect, (TRect{10, 32, 110, 88}));
  EXPECT_EQ(t.FDrawWidth, 76);
  EXPECT_EQ(t.FDrawHeight, 57);
}

// The magenta key of the top-left pixel belongs to the check images: a check
// box so keyed shows the cell through its magenta pixels, the info box is
// drawn as it stands.
TEST(ThumbItem, OnlyCheckImagesTakeTheMagentaKey) {
  TBitmap keyed;
  keyed.SetPixelFormat(pf24bit);
  keyed.SetSize(12, 12);
  keyed.Canvas().Brush.Color = RGB(kYellow.r, kYellow.g, kYellow.b);
  keyed.Canvas().FillRect(Rect(0, 0, 12, 12));
  keyed.SetPixel(0, 0, RGB(255, 0, 255));
  keyed.SetPixel(11, 11, RGB(255, 0, 255));
  struct Case {
    uint8_t option;
    bool keyedAsTransparent;
  };
  const Case cases[] = {{kOptionCheckBox, true}, {kOptionInfoButton, false}};
  for (const Case& c : cases) {
    TThumbEx t;
    t.FBackgroundColor = RGB(kBlue.r, kBlue.g, kBlue.b);
    t.SetButtonImages(&keyed, &keyed, &keyed, nullptr);
    t.SetOptions(c.option);
    TBitmap out;
    DrawAlone(t, out);
    const TRect r = c.option == kOptionCheckBox ? t.FCheckRect : t.FInfoRect;
    const RGB3 magenta{255, 0, 255};
    EXPECT_TRUE(Near(At(out, r.Left + 5, r.Top + 5), kYellow, 0)) << int(c.option) << ": the image is drawn";
    for (const TPoint p : {TPoint{r.Left, r.Top}, TPoint{r.Left + 11, r.Top + 11}}) {
      if (c.keyedAsTransparent)
        EXPECT_FALSE(Near(At(out, p.X, p.Y), magenta, 0)) << int(c.option) << " at " << p.X << "," << p.Y;
      else
        EXPECT_TRUE(Near(At(out, p.X, p.Y), magenta, 0)) << int(c.option) << " at " << p.X << "," << p.Y;
    }
  }
}

TEST(ThumbItem, HitCodes) {
  Images images;
  TFont font;
  TThumbEx t;
  t.SetButtonImages(&images.yes, &images.no, &images.info, &images.rotate);
  t.SetFont(&font);
  t.SetOptions(kOptionCaptions | kOptionCheckBox | kOptionRotateButtons | kOptionInfoButton);
  struct Case {
    TThumbButton button;
    int x, y;
    uint8_t rotation;
    int code;
  };
  const Case cases[] = {
      {TThumbButton::Right, 60, 60, kMarkNone, hitNothing},   {TThumbButton::Right, 15, 100, kMarkNone, hitNothing},
      {TThumbButton::Left, 60, 60, kMarkNone, hitPicture},    {TThumbButton::Left, 0, 0, kMarkNone, hitPicture},
      {TThumbButton::Left, 60, 130, kMarkNone, hitCaption},   {TThumbButton::Left, 11, 95, kMarkNone, hitCheckBox},
      {TThumbButton::Left, 23, 110, kMarkNone, hitCheckBox},  // right and bottom edges count
      {TThumbButton::Left, 100, 100, kMarkNone, hitInfoButton},
      {TThumbButton::Left, 15, 15, kMarkNone, hitSetClockwise},
      {TThumbButton::Left, 15, 15, kMarkCounterClockwise, hitSetClockwise},
      {TThumbButton::Left, 15, 15, kMarkClockwise, hitClearMark},
      {TThumbButton::Left, 100, 15, kMarkNone, hitSetCounterClockwise},
      {TThumbButton::Left, 100, 15, kMarkClockwise, hitSetCounterClockwise},
      {TThumbButton::Left, 100, 15, kMarkCounterClockwise, hitClearMark},
      {TThumbButton::Left, 121, 60, kMarkNone, hitNothing},   {TThumbButton::Left, 60, 153, kMarkNone, hitNothing},
  };
  for (const Case& c : cases) {
    t.FRotation = c.rotation;
    EXPECT_EQ(t.HitTest(c.button, c.x, c.y), c.code) << c.x << "," << c.y << " mark " << int(c.rotation);
  }
}

TEST(ThumbItem, CaptionLines) {
  LocaleGuard locale({'.', ':', "dd.mm.yyyy", ','});
  TThumbEx t;
  t.SetFileName("/pics/a.jpg");
  t.FFileDate = double(QDate(1899, 12, 30).daysTo(QDate(2004, 5, 6))) + (12 * 60 + 34) / 1440.0;
  t.FExifFileDate = 0;
  t.FExifXPTitle = "Title";
  t.FFileSize = 1048577;
  t.FPicture_Width = 4000;
  t.FPicture_Height = 3000;
  t.SetCaptionSettings(0xFF);
  EXPECT_EQ(t.FCaptionLines, (std::vector<std::string>{"a.jpg", "06.05.2004 12:34", "\?\?\?\?/\?\?/\?\? \?\?:\?\?", "????", "Title",
                                                        "????", "1 Mb", "4000 X 3000"}));
  t.FFileSize = 1048576;
  t.FExifFileDate = t.FFileDate;
  t.SetCaptionSettings(cap_ShowFileSize | cap_ShowEXIFDateTime);
  EXPECT_EQ(t.FCaptionLines, (std::vector<std::string>{"06.05.2004 12:34", "1024 Kb"}));
}

TEST(ThumbItem, LongCaptionsKeepTheirExtension) {
  TBitmap b(10, 10);
  TCanvas& c = b.Canvas();
  const std::string line = "a_rather_long_name_of_a_holiday_picture.jpeg";
  const int limit = 96;
  const std::string cut = ShortenCaptionLine(c, line, limit);
  ASSERT_NE(cut, line);
  EXPECT_EQ(cut.substr(cut.size() - 6), "..jpeg");
  EXPECT_EQ(cut.substr(0, 5), "a_rat");
  EXPECT_LT(c.TextWidth(cut), limit + c.TextWidth("..jpeg"));
  const std::string plain = ShortenCaptionLine(c, "no extension in this long line of text at all", limit);
  EXPECT_EQ(plain.substr(plain.size() - 2), "..");
  EXPECT_EQ(ShortenCaptionLine(c, "a.jpg", limit), "a.jpg") << "short lines stay";
}

// Only a file's extension is put back after the "..": a line whose last dot
// is followed by a ':' (a date and time such as "06.05.2004 12:34") has none
// and loses two more characters instead.
TEST(ThumbItem, LinesWithoutAnExtensionAreCutByTwoMoreCharacters) {
  TBitmap b(10, 10);
  TCanvas& c = b.Canvas();
  const struct {
    const char* line;
    const char* keptBeginning;  // the longest beginning narrower than the limit
    const char* expected;
  } cases[] = {
      {"06.05.2004 12:34", "06.05.20", "06.05..."},
      {"2004/05/06 12:34", "2004/05/", "2004/0.."},
      {"holiday_at_sea.jpeg", "holiday_at", "holi...jpeg"},
      {"at 12.30 hours.tif", "at 12.30 h", "at 12...tif"},
  };
  for (const auto& k : cases) {
    const int limit = c.TextWidth(k.keptBeginning) + 1;
    const std::string longer = std::string(k.line).substr(0, std::string(k.keptBeginning).size() + 1);
    ASSERT_GE(c.TextWidth(longer), limit) << k.line;
    EXPECT_EQ(ShortenCaptionLine(c, k.line, limit), k.expected) << k.line;
  }
}

TEST(ThumbItem, StateSettersNotifyAlwaysAndAssignNever) {
  TThumbEx t;
  int shown = 0, selected = 0, checked = 0, rotation = 0;
  t.OnShownChange = [&](TThumbEx*) { ++shown; };
  t.OnSelectedChange = [&](TThumbEx*) { ++selected; };
  t.OnCheckedChange = [&](TThumbEx*) { ++checked; };
  t.OnRotationChange = [&](TThumbEx*) { ++rotation; };
  t.SetShown(1);  // the same value
  t.SetSelected(1);
  t.SetChecked(1);
  t.SetRotation(kMarkClockwise);
  EXPECT_EQ(shown + selected + checked + rotation, 4);

  TThumbEx copy;
  copy.Assign(t);
  EXPECT_EQ(copy.FSelected, 1);
  EXPECT_EQ(copy.FRotation, kMarkClockwise);
  EXPECT_EQ(shown + selected + checked + rotation, 4) << "Assign raises nothing";
  copy.SetChecked(0);
  EXPECT_EQ(checked, 2) << "the copy carries the notifications";
}

TEST(ThumbItem, ANewItemStartsWithItsInitialValues) {
  TThumbEx t;
  EXPECT_EQ(t.FCheckRect, Rect(0, 0, 13, 13));
  EXPECT_EQ(t.FInfoRect, Rect(0, 0, 13, 13));
  EXPECT_EQ(t.FFrameRect, Rect(0, 0, 120, 120));
  EXPECT_EQ(t.FPictureArea, Rect(10, 10, 110, 110));
  EXPECT_EQ(t.FCellRect, Rect(0, 0, 120, 120));
  EXPECT_EQ(t.FSpareButtonRect, Rect(-1, -1, -1, -1));
  EXPECT_EQ(t.FClickPoint.X, -1);
  EXPECT_EQ(t.FClickPoint.Y, -1);
  EXPECT_EQ(t.FButtonHeight, 0);
  EXPECT_EQ(t.FButtonWidth, 16);
  EXPECT_EQ(t.FChecked, 1);
  EXPECT_EQ(t.FRotation, kMarkNone);
  EXPECT_EQ(t.FShown, 1);
  EXPECT_EQ(t.FCaptionSettings, cap_ShowFileName | cap_ShowDateTime);
  EXPECT_EQ(t.FFrameSelectedColor, InverseColor(t.FFrameColor));
  EXPECT_EQ(t.FFrameColor, RGB(0, 128, 255));
  EXPECT_EQ(t.FPicture_Res, 150);
  // A layout with the images and options gives the corners their places.
  Images images;
  t.SetButtonImages(&images.yes, &images.no, &images.info, &images.rotate);
  t.SetOptions(kOptionCheckBox | kOptionInfoButton);
  EXPECT_EQ(t.FCheckRect, Rect(11, 120 - 10 - images.yes.Height() - 2, 10 + images.yes.Width(), 110));
  EXPECT_EQ(t.FInfoRect, Rect(120 - 10 - images.info.Width() - 2, 120 - 10 - images.info.Height() - 2, 110, 110));
}

TEST(ThumbItem, AspectMatch) {
  TThumbEx t;
  struct Case {
    int pw, ph, w, h;
    bool match;
  };
  const Case cases[] = {{4000, 3000, 100, 75, true}, {4000, 3000, 100, 100, false}, {0, 3000, 100, 100, true},
                        {4000, 3000, 0, 0, true},    {3000, 3000, 100, 84, true}};
  for (const Case& c : cases) {
    t.FPicture_Width = c.pw;
    t.FPicture_Height = c.ph;
    t.FPictureWidth = c.w;
    t.FPictureHeight = c.h;
    EXPECT_EQ(t.ThumbAspectMatches(), c.match) << c.pw << "x" << c.ph << " " << c.w << "x" << c.h;
  }
}

TEST(ThumbItem, ReducedReadsUseTheJpegScale) {
  const fs::path dir = testsupport::MakeTempDir("scale");
  auto picture = Quadrants(1600, 1200);
  ASSERT_TRUE(WriteJpeg(dir / "big.jpg", *picture));
  TIEBitmap out;
  TImagingIO io;
  PrepareScaledLoad(io.Params(), 100, false);
  io.SetAttachedIEBitmap(&out);
  io.LoadFromFile(dir / "big.jpg");
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().JPEG_SCALE_USED, 8);
  EXPECT_EQ(out.GetWidth(), 200);
  EXPECT_EQ(out.GetHeight(), 150);
  // Too small for an eighth: the largest reduction that still gives 100.
  TImagingIO io2;
  PrepareScaledLoad(io2.Params(), 350, false);
  io2.SetAttachedIEBitmap(&out);
  io2.LoadFromFile(dir / "big.jpg");
  EXPECT_EQ(io2.Params().JPEG_SCALE_USED, 2);
}

class ThumbItemFile : public ::testing::Test {
 protected:
  void SetUp() override { dir = testsupport::MakeTempDir("item"); }
  fs::path Jpeg(const std::string& name, TIEBitmap* thumb, int orientation) {
    auto picture = Quadrants(800, 600);
    const fs::path p = dir / name;
    EXPECT_TRUE(WriteJpegWithExif(p, *picture, thumb, orientation));
    return p;
  }
  fs::path dir;
};

TEST_F(ThumbItemFile, ExifThumbnailUsedOnlyWhenItsShapeFits) {
  auto fitting = Solid(160, 120, kPurple);
  TThumbEx a;
  a.LoadFromFile(Jpeg("fit.jpg", fitting.get(), 1).string());
  EXPECT_EQ(a.FPicture_Width, 800);
  EXPECT_EQ(a.FPictureWidth, 100);
  EXPECT_EQ(a.FPictureHeight, 75);
  EXPECT_TRUE(Near(PixelAt(*a.FPicture, 5, 5), kPurple)) << "the EXIF thumbnail";
  EXPECT_TRUE(Near(PixelAt(*a.FPicture, 95, 70), kPurple));

  auto square = Solid(160, 160, kPurple);  // 1.0 against 1.333: over 0.08 apart
  TThumbEx b;
  b.LoadFromFile(Jpeg("square.jpg", square.get(), 0).string());
  EXPECT_EQ(b.FPictureWidth, 100);
  EXPECT_EQ(b.FPictureHeight, 75);
  EXPECT_TRUE(Near(PixelAt(*b.FPicture, 5, 5), kRed)) << "the picture itself, decoded";
  EXPECT_TRUE(Near(PixelAt(*b.FPicture, 95, 70), kYellow));
}

TEST_F(ThumbItemFile, OrientedThumbnailShowsUpright) {
  auto thumb = Quadrants(160, 120);
  const fs::path p = Jpeg("six.jpg", thumb.get(), 6);
  // Without rotate buttons the picture itself is turned upright.
  TThumbEx plain;
  plain.LoadFromFile(p.string());
  EXPECT_EQ(plain.FRotation, kMarkNone);
  ASSERT_EQ(plain.FPictureWidth, 75);
  ASSERT_EQ(plain.FPictureHeight, 100);
  EXPECT_TRUE(Near(PixelAt(*plain.FPicture, 3, 3), kBlue)) << "top-left is the stored bottom-left";
  EXPECT_TRUE(Near(PixelAt(*plain.FPicture, 71, 3), kRed));

  // With rotate buttons the file is marked for its turn and the cell shows
  // the picture turned by the mark: upright again.
  TThumbEx marked;
  marked.SetOptions(kOptionRotateButtons);
  marked.LoadFromFile(p.string());
  EXPECT_EQ(marked.FRotation, kMarkClockwise);
  EXPECT_EQ(marked.FPictureWidth, 100) << "kept as the file stores it";
  EXPECT_TRUE(Near(PixelAt(*marked.FPicture, 3, 3), kRed));
  TBitmap cell;
  DrawAlone(marked, cell);
  const TRect& r = marked.FPictureRect;
  const int dw = std::min(marked.FDrawWidth, 75), dh = std::min(marked.FDrawHeight, 100);
  const int x = r.Left + (r.Right + 1 - r.Left - dw) / 2, y = r.Top + (r.Bottom + 1 - r.Top - dh) / 2;
  EXPECT_TRUE(Near(At(cell, x + 2, y + 2), kBlue)) << "upright in the cell";
  EXPECT_TRUE(Near(At(cell, x + dw - 3, y + 2), kRed));
}

TEST_F(ThumbItemFile, OrientedPictureWithoutThumbnailIsDecodedUpright) {
  const fs::path p = Jpeg("eight.jpg", nullptr, 8);
  TThumbEx plain;
  plain.LoadFromFile(p.string());
  ASSERT_EQ(plain.FPictureWidth, 75);
  ASSERT_EQ(plain.FPictureHeight, 100);
  EXPECT_TRUE(Near(PixelAt(*plain.FPicture, 3, 3), kGreen)) << "orientation 8: top-left is the stored top-right";
  TThumbEx marked;
  marked.SetOptions(kOptionRotateButtons);
  marked.LoadFromFile(p.string());
  EXPECT_EQ(marked.FRotation, kMarkCounterClockwise);
  EXPECT_TRUE(Near(PixelAt(*marked.FPicture, 3, 3), kRed)) << "kept as stored, the mark shows the turn";
}

// A decoded picture clears a mark the item had, unless the file's own
// orientation is a quarter turn, which becomes the mark.
TEST_F(ThumbItemFile, DecodedPictureSetsOrClearsTheMark) {
  struct Case {
    int orientation;
    uint8_t before, after;
  };
  const Case cases[] = {{1, kMarkClockwise, kMarkNone},
                        {3, kMarkClockwise, kMarkNone},
                        {3, kMarkCounterClockwise, kMarkNone},
                        {4, kMarkClockwise, kMarkNone},
                        {6, kMarkCounterClockwise, kMarkClockwise},
                        {8, kMarkClockwise, kMarkCounterClockwise}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const fs::path p = Jpeg("o" + std::to_string(c.orientation) + ".jpg", nullptr, c.orientation);
    TThumbEx t;
    t.SetOptions(kOptionRotateButtons);
    t.SetRotation(c.before);
    t.LoadFromFile(p.string());
    ASSERT_FALSE(t.FPicture->IsEmpty());
    EXPECT_EQ(int(t.FRotation), int(c.after));
  }
}

// Pixels that differ between two cells (all of them when the sizes differ).
static int Differing(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return std::max(1, a.Width() * a.Height());
  int differing = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) differing += a.GetPixel(x, y) != b.GetPixel(x, y);
  return differing;
}

// Once the file holds what the cell showed, the item shows the same with no
// mark left, whichever marks it had.
TEST_F(ThumbItemFile, AnAppliedTurnKeepsWhatTheCellShows) {
  auto thumb = Quadrants(160, 120);
  const fs::path p = Jpeg("applied.jpg", thumb.get(), 6);
  for (const uint8_t mark : {kMarkClockwise, kMarkNone, kMarkCounterClockwise}) {
    SCOPED_TRACE(int(mark));
    TThumbEx t;
    t.SetOptions(kOptionRotateButtons);
    t.LoadFromFile(p.string());
    ASSERT_EQ(t.FFileMark, kMarkClockwise);
    TBitmap automatic;
    DrawAlone(t, automatic);
    t.SetRotation(mark);
    EXPECT_EQ(t.RotationMarked(), mark != kMarkNone) << "a cleared mark leaves the file alone";
    TBitmap before, after;
    DrawAlone(t, before);
    // Cleared, the cell shows the file as it is: upright, as the automatic mark showed it.
    if (mark == kMarkNone) { EXPECT_EQ(Differing(automatic, before), 0); }
    t.TurnApplied();
    EXPECT_EQ(t.FRotation, kMarkNone);
    EXPECT_EQ(t.FFileMark, kMarkNone);
    EXPECT_FALSE(t.RotationMarked());
    EXPECT_EQ(t.QuarterTurnsFromUpright(), 0);
    DrawAlone(t, after);
    EXPECT_EQ(Differing(before, after), 0);
  }
}

TEST_F(ThumbItemFile, FileFactsAndExifTexts) {
  auto thumb = Solid(160, 120, kPurple);
  const fs::path p = Jpeg("facts.jpg", thumb.get(), 1);
  TThumbEx t;
  t.LoadFromFile(p.string());
  EXPECT_EQ(t.FFileName, "facts.jpg");
  EXPECT_EQ(t.FExt, ".jpg");
  EXPECT_EQ(t.FPath, dir.string() + "/");
  EXPECT_EQ(t.FFileSize, int64_t(fs::file_size(p)));
  EXPECT_EQ(t.FFileDate, FileDateOf(p.string()));
  const double exif = double(QDate(1899, 12, 30).daysTo(QDate(2004, 5, 6))) + (12 * 3600 + 34 * 60 + 56) / 86400.0;
  EXPECT_NEAR(t.FExifFileDate, exif, 1e-9);
  EXPECT_EQ(t.FIDString, MakeIDString(p.string(), t.FFileSize, t.FFileDate));

  const fs::path plainFile = dir / "plain.jpg";
  auto picture = Quadrants(40, 30);
  ASSERT_TRUE(WriteJpeg(plainFile, *picture));
  TThumbEx u;
  u.LoadFromFile(plainFile.string());
  EXPECT_EQ(u.FExifFileDate, -1);
  u.RereadFileInfo(plainFile.string());
  EXPECT_EQ(u.FExifFileDate, -2) << "read again: a file without EXIF data";
  EXPECT_EQ(u.FPicture_Width, 40);
}

TEST_F(ThumbItemFile, UndecodableFileLeavesAFramedEmptyItem) {
  WriteFile(dir / "broken.jpg", std::string(3000, 'x'));
  TThumbEx t;
  ASSERT_NO_THROW(t.LoadFromFile((dir / "broken.jpg").string()));
  EXPECT_TRUE(t.FPicture->IsEmpty());
  EXPECT_EQ(t.FPictureWidth, 0);
  EXPECT_EQ(t.FFileSize, 3000);
  EXPECT_EQ(t.FFileName, "broken.jpg");
  TBitmap cell;
  DrawAlone(t, cell);
  EXPECT_TRUE(Near(At(cell, 3, 3), Of(t.FFrameColor), 0));
  EXPECT_TRUE(Near(At(cell, 60, 60), {255, 255, 255}, 0));

  TThumbEx missing;
  missing.LoadFromFile((dir / "none.jpg").string());
  EXPECT_TRUE(missing.FFileName_Full.empty()) << "a missing file changes nothing";
}

TEST_F(ThumbItemFile, SizesBeyondFourGigabytesAreKeptWhole) {
  // A small picture followed by a sparse tail (no disk is used): the file is
  // 5 GiB long, its size does not fit 32 bits.
  const fs::path p = dir / "huge.jpg";
  auto picture = Quadrants(40, 30);
  ASSERT_TRUE(WriteJpeg(p, *picture));
  fs::resize_file(p, 5368709120ULL);
  LocaleGuard locale({'/', ':', "dd/mm/yyyy", '.'});
  TThumbEx t;
  t.SetCaptionSettings(cap_ShowFileSize);
  t.LoadFromFile(p.string());
  t.BuildCaptions();
  EXPECT_EQ(t.FFileSize, 5368709120LL);
  EXPECT_EQ(t.FIDString.substr(t.FIDString.size() - 10), "5368709120");
  EXPECT_EQ(t.FCaptionLines, std::vector<std::string>{"5120 Mb"});
}

// While the loader runs a cell is drawn with the linear filter, after it with
// the display filter: neither picture stands in for the other.
TEST(ThumbItem, CellsDrawnWhileLoadingUseTheLinearFilter) {
  auto pattern = std::make_unique<TIEBitmap>(100, 80, ieRGB24);
  for (int y = 0; y < 80; ++y) {
    uint8_t* row = pattern->GetScanline(y);
    for (int x = 0; x < 300; ++x) row[x] = uint8_t((x * 37 + y * 91) % 251);
  }
  auto item = [&](TResampleFilter display) {
    auto t = std::make_unique<TThumbEx>();
    t->FDisplayMethod = display;
    t->SetThumbSize(50);  // the 100 x 80 picture is reduced when drawn
    t->AssignPicture(pattern.get());
    return t;
  };
  auto draw = [](TThumbEx& t, bool loading, TBitmap& cell) {
    cell.SetPixelFormat(pf24bit);
    cell.SetSize(t.FCellWidth, t.FCellHeight);
    t.DrawCell(cell.Canvas(), 0, 0, loading);
  };
  auto differing = [](TBitmap& a, TBitmap& b) {
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
    return n;
  };
  auto lanczos = item(rfLanczos3), linear = item(rfLinear);
  TBitmap expectedLinear, expectedLanczos;
  draw(*linear, false, expectedLinear);
  draw(*lanczos, false, expectedLanczos);
  ASSERT_GT(differing(expectedLinear, expectedLanczos), 0) << "the two filters give different cells";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TBitmap loading, done;
    draw(*lanczos, true, loading);
    EXPECT_EQ(differing(loading, expectedLinear), 0);
    draw(*lanczos, false, done);
    EXPECT_EQ(differing(done, expectedLanczos), 0);
  }
}

TEST(ThumbItem, TheCellShowsThePictureTurnedByItsMark) {
  struct Case {
    uint8_t mark;
    RGB3 topLeft, topRight;
  };
  // Quadrants: red top-left, green top-right, blue bottom-left, yellow bottom-right.
  const Case cases[] = {{kMarkNone, kRed, kGreen}, {kMarkClockwise, kBlue, kRed}, {kMarkCounterClockwise, kGreen, kYellow}};
  for (const Case& c : cases) {
    TThumbEx t;
    auto picture = Quadrants(80, 80);
    t.AssignPicture(picture.get());
    t.SetRotation(c.mark);
    TBitmap cell;
    DrawAlone(t, cell);
    // 80 x 80 drawn at its size, centred in the area 10..110.
    EXPECT_TRUE(Near(At(cell, 25, 25), c.topLeft, 4)) << "mark " << int(c.mark);
    EXPECT_TRUE(Near(At(cell, 95, 25), c.topRight, 4)) << "mark " << int(c.mark);
  }
}

namespace {

// A turn that cannot be made (here: no memory left for the turned copy)
// draws the picture unturned instead of leaving the frame empty. Run in a
// child process: exits 0 when unturned, 2 when turned, 1 when nothing shows.
[[noreturn]] void DrawTurnedWithoutMemory() {
  // Large blocks go back to the system when freed, so the limit below
  // counts only what is held.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // One thread: no thread is started once the limit is set.
  TParallelLimit oneThread(1);
  (void)ParallelThreadCount();
  TThumbEx t;
  {
    auto picture = Quadrants(4000, 2000);  // 24 MB, kept unreduced
    t.FPicture->Assign(picture.get());
  }
  t.PictureChanged();
  t.UpdateLayout();
  t.SetRotation(kMarkClockwise);
  // Room for the small drawing, none for a turned copy of the picture.
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16u << 20);
  const rlimit limit{room, room};
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  TBitmap cell;
  DrawAlone(t, cell);
  // Drawn about 50 x 100 at (35, 10): unturned, red is top-left and
  // green top-right; turned clockwise, blue would be top-left.
  const bool unturned = Near(At(cell, 40, 20), kRed, 4) && Near(At(cell, 80, 20), kGreen, 4);
  const bool turned = Near(At(cell, 40, 20), kBlue, 4);
  std::_Exit(unturned ? 0 : turned ? 2 : 1);
}

}  // namespace

TEST(ThumbItem, AFailedTurnDrawsThePictureUnturned) {
  // A fresh process: the limit must count only what this drawing holds.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DrawTurnedWithoutMemory(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
