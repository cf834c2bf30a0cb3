// Portrait camera photos in "Browse Pictures". "Load" opens each photo as its
// file stores it, turned a quarter by its cell's mark (clockwise or counter-
// clockwise) or not at all. "Rotate Marked Files" writes what the cell shows.
// The photos are made by ImageMagick and exiftool (EXIF orientations 3, 6 and
// 8, with and without an embedded thumbnail); the expected pictures are what
// ImageMagick makes of the source: for "Load" its stored pixels turned by the
// mark, for the rotation what it shows (-auto-orient) turned by the quarter
// turns the clicks on the cell's turn buttons made on top of the automatic
// mark. A file whose mark is cleared (the automatic one too) is left byte for
// byte.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_form_browser.h"
#include "browser/browse_pictures_form.h"
#include "browser/browser_fixtures.h"
#include "browser/thumbs_browser.h"
#include "platform/settings.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::PumpUntil;
using browsertest::Difference;
using browsertest::ShownByImageMagick;
using browsertest::TShown;

TShown ShownOf(const TBitmap& b) {
  TShown shown{b.Width(), b.Height(), {}};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t* p = b.ScanLine(y) + 3 * x;  // blue, green, red
      shown.rgb += {char(p[2]), char(p[1]), char(p[0])};
    }
  return shown;
}

// A wrong turn moves whole quadrants (a mean difference near 100); the
// coders' rounding stays far below 3.
constexpr double kSame = 3;

std::string Describe(const TShown& s) { return std::to_string(s.w) + " x " + std::to_string(s.h); }

// A camera's photo as it stores it: 64 x 48 (whole JPEG blocks, so the
// lossless turns are perfect), red, green, blue and yellow quadrants, the
// EXIF orientation and, when asked, a thumbnail stored the same way.
fs::path MakePhoto(const fs::path& dir, int orientation, bool thumbnail) {
  const std::string name = "o" + std::to_string(orientation) + (thumbnail ? "_thumb" : "_plain");
  const fs::path file = dir / (name + ".jpg"), thumb = dir / (name + "_t.jpg");
  const std::string draw =
      "-fill red -draw 'rectangle 0,0 31,23' -fill lime -draw 'rectangle 32,0 63,23' "
      "-fill blue -draw 'rectangle 0,24 31,47'";
  EXPECT_EQ(testsupport::RunCommand("convert-im6.q16 -size 64x48 xc:yellow " + draw + " -quality 95 '" +
                                    file.string() + "'"),
            0);
  std::string exif = "-Orientation=" + std::to_string(orientation);
  if (thumbnail) {
    EXPECT_EQ(testsupport::RunCommand("convert-im6.q16 '" + file.string() + "' -resize 32x24 '" + thumb.string() + "'"),
              0);
    exif += " '-ThumbnailImage<=" + thumb.string() + "'";
  }
  EXPECT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -n " + exif + " '" + file.string() + "'"), 0);
  return file;
}

struct TCase {
  int orientation;
  bool thumbnail;
  std::string clicks;  // turn buttons pressed on the cell: 'L' left, 'R' right
  const char* turn;    // ImageMagick's turn after -auto-orient
};

class BrowsePortraitTest : public shelltest::EditorWindowTest {
 protected:
  // Shows the browser on `folder` (its rotate buttons on before the folder
  // is read, or ticked afterwards) and waits for every thumbnail.
  TBrowsePicturesform* ShowBrowser(const fs::path& folder, int count, bool tickedBefore) {
    WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());
    WriteSettingInteger(TBrowsePicturesform::kSection, "ShowRotate", tickedBefore ? 1 : 0);
    A("BrowsePictures1")->trigger();
    TBrowsePicturesform* w = form->BrowserWindows->BrowsePicturesform();
    EXPECT_NE(w, nullptr);
    if (!w) return nullptr;
    TThumbsBrowser& b = *w->ThumbsBrowser1;
    EXPECT_TRUE(PumpUntil([&] { return b.ThumbCount() == count && !b.LoaderBusy() && b.AllThumbsMade(); }))
        << b.ThumbCount() << " of " << count;
    if (!tickedBefore) w->CheckBox_ShowRotate->setChecked(true);
    return w;
  }

  // Presses the turn buttons of the file's cell, as a user does.
  static void Press(TThumbsBrowser& b, const fs::path& file, const std::string& clicks) {
    for (const char c : clicks) {
      const int i = b.IndexOfFileName(file.string());
      ASSERT_GE(i, 0) << file;
      b.ScrollToThumb(i);
      const TThumbEx* t = b.GetShownThumb(i);
      const TRect& r = c == 'L' ? t->FLeftButtonRect : t->FRightButtonRect;
      const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
      b.HandleClick(TThumbButton::Left, Qt::NoModifier, b.ItemLeft(x, i), b.ItemTop(y, i));
    }
  }

  // Runs the table: every case's file is opened by "Load" from a first
  // window, then turned by "Rotate Marked Files" from a second one (whose
  // thumbnails come from the cache the first one filled).
  void Run(const std::string& label, bool tickedBefore, const std::vector<TCase>& cases) {
    const fs::path sources = files / (label + "_sources"), folder = files / label;
    fs::create_directories(sources);
    fs::create_directories(folder);
    std::vector<fs::path> photos;
    std::vector<TShown> expected;
    for (size_t k = 0; k < cases.size(); ++k) {
      const TCase& c = cases[k];
      const fs::path source = sources / ("o" + std::to_string(c.orientation) + (c.thumbnail ? "_thumb" : "_plain") + ".jpg");
      if (!fs::exists(source)) { ASSERT_EQ(MakePhoto(sources, c.orientation, c.thumbnail), source); }
      const fs::path photo = folder / ("p" + std::to_string(10 + k) + ".jpg");
      fs::copy_file(source, photo);
      photos.push_back(photo);
      expected.push_back(ShownByImageMagick(source, std::string("-auto-orient ") + c.turn));
      ASSERT_GT(expected.back().w, 0) << photo;
    }
    auto trace = [&](size_t k) {
      const TCase& c = cases[k];
      return label + ": orientation " + std::to_string(c.orientation) +
             (c.thumbnail ? " with" : " without") + " thumbnail, clicks \"" + c.clicks + "\", " + photos[k].string();
    };
    const int count = int(cases.size());

    // "Load".
    TBrowsePicturesform* w = ShowBrowser(folder, count, tickedBefore);
    ASSERT_NE(w, nullptr);
    TThumbsBrowser& b = *w->ThumbsBrowser1;
    std::vector<uint8_t> automatic;
    for (const fs::path& p : photos) automatic.push_back(b.FindThumbByFileName(p.string())->FRotation);
    for (size_t k = 0; k < cases.size(); ++k) Press(b, photos[k], cases[k].clicks);
    std::vector<TShown> expectedLoad;
    for (size_t k = 0; k < cases.size(); ++k) {
      const uint8_t mark = b.FindThumbByFileName(photos[k].string())->FRotation;
      const int degrees = mark == kMarkClockwise ? 90 : mark == kMarkCounterClockwise ? -90 : 0;
      expectedLoad.push_back(ShownByImageMagick(photos[k], "-rotate " + std::to_string(degrees)));
    }
    b.DeselectAll();
    for (const fs::path& p : photos) b.SelectShown(b.IndexOfFileName(p.string()));
    const int before = State().ProjectCount;
    w->btn_load->click();
    ASSERT_EQ(State().ProjectCount, before + count);
    for (size_t k = 0; k < cases.size(); ++k) {
      form->TabPageControlChange(before + int(k));
      const TShown loaded = ShownOf(*State().Background);
      const double d = Difference(loaded, expectedLoad[k]);
      EXPECT_TRUE(d >= 0 && d <= kSame) << trace(k) << ": \"Load\" gives " << Describe(loaded) << ", expected "
                                    << Describe(expectedLoad[k]) << ", mean difference " << d;
    }

    // "Rotate Marked Files", from a window whose thumbnails come from the cache.
    w = ShowBrowser(folder, count, tickedBefore);
    ASSERT_NE(w, nullptr);
    TThumbsBrowser& again = *w->ThumbsBrowser1;
    for (size_t k = 0; k < cases.size(); ++k)
      EXPECT_EQ(again.FindThumbByFileName(photos[k].string())->FRotation, automatic[k])
          << trace(k) << ": a cached thumbnail gets the automatic mark a decoded one gets";
    for (size_t k = 0; k < cases.size(); ++k) Press(again, photos[k], cases[k].clicks);
    std::vector<std::string> unmarked(cases.size());  // the bytes of each file left without a mark
    for (size_t k = 0; k < cases.size(); ++k)
      if (again.FindThumbByFileName(photos[k].string())->FRotation == kMarkNone)
        unmarked[k] = browsertest::ReadFile(photos[k]);
    w->RotateMarkedFiles();
    EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
    for (size_t k = 0; k < cases.size(); ++k) {
      if (!unmarked[k].empty()) {
        EXPECT_TRUE(browsertest::ReadFile(photos[k]) == unmarked[k])
            << trace(k) << ": a file without a mark is left as it is";
      }
      const TShown viewer = ShownByImageMagick(photos[k], "-auto-orient");
      const double d = Difference(viewer, expected[k]);
      EXPECT_TRUE(d >= 0 && d <= kSame) << trace(k) << ": the turned file shows " << Describe(viewer) << ", expected "
                                    << Describe(expected[k]) << ", mean difference " << d;
    }
    w->close();
  }

  bool HaveTools() const { return testsupport::HaveTool("convert-im6.q16") && testsupport::HaveTool("exiftool"); }
};

// With the rotate buttons on while the folder is read, orientation 6 gets
// the clockwise mark (left button) and 8 the counter-clockwise one (right
// button), each showing the photo upright; 3 gets none.
TEST_F(BrowsePortraitTest, MarksTakenFromTheOrientationMeanWhatTheCellShows) {
  if (!HaveTools()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) or exiftool is not installed";
  std::vector<TCase> cases;
  for (const bool thumbnail : {true, false}) {
    const std::vector<TCase> some = {
        {6, thumbnail, "", ""},                // the automatic mark: upright
        {6, thumbnail, "R", "-rotate 180"},    // a quarter back, a quarter further
        {6, thumbnail, "L", ""},               // the mark cleared: the file as it is
        {8, thumbnail, "", ""},
        {8, thumbnail, "L", "-rotate 180"},
        {8, thumbnail, "R", ""},               // cleared too
        {3, thumbnail, "", ""},                // no mark: the file stays as it is
        {3, thumbnail, "L", "-rotate 90"},
        {3, thumbnail, "R", "-rotate -90"},
    };
    cases.insert(cases.end(), some.begin(), some.end());
  }
  Run("before", true, cases);
}

// Ticked after the folder was read, no item takes a mark of its own: the
// marks turn the photos as they are shown.
TEST_F(BrowsePortraitTest, MarksSetAfterTheFolderWasReadTurnThePhotoAsShown) {
  if (!HaveTools()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) or exiftool is not installed";
  std::vector<TCase> cases;
  for (const bool thumbnail : {true, false}) {
    const std::vector<TCase> some = {
        {6, thumbnail, "", ""},
        {6, thumbnail, "L", "-rotate 90"},
        {6, thumbnail, "R", "-rotate -90"},
        {8, thumbnail, "R", "-rotate -90"},
        {8, thumbnail, "LL", ""},              // pressed twice: the mark is cleared
        {3, thumbnail, "L", "-rotate 90"},
    };
    cases.insert(cases.end(), some.begin(), some.end());
  }
  Run("after", false, cases);
}

}  // namespace
