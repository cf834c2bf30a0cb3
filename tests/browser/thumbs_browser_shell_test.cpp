// The browser's file operations on temporary folders: picking files by mode
// and filter, the trash, turning marked files (JPEG, exact pixel turns,
// files of several pictures, failures) and converting copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QDate>
#include <QDateTime>

#include "browser/browser_dates.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_browser_shell.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "imageio/imaging_io.h"
#include "imageio/synthetic_gifs.h"
#include "imaging/flip_rotate.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

double Date(int y, int m, int d, int hour = 12) {
  return DateTimeFromQDateTime(QDateTime(QDate(y, m, d), QTime(hour, 0)));
}

// An item as a scan makes it, for a file that may or may not exist.
TThumbEx* Add(TThumbsBrowser& b, const std::string& name, double fileDate = 0, double exifDate = -1) {
  b.UpdateTemplate();
  TThumbEx* t = b.InsertThumb(b.ThumbCount());
  t->SetFileName(name);
  t->FFileDate = fileDate;
  t->FExifFileDate = exifDate;
  t->FLoaded = 1;
  b.SortAndFilter(b.SortType());
  return t;
}

bool Save(TIEBitmap& picture, const fs::path& file, int bitsPerSample = 8, int samplesPerPixel = 3) {
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  io.Params().BITSPERSAMPLE = bitsPerSample;
  io.Params().SAMPLESPERPIXEL = samplesPerPixel;
  io.SaveToFile(file);
  return !io.Aborting;
}

std::unique_ptr<TIEBitmap> Load(const fs::path& file, TImagingIO* into = nullptr) {
  auto b = std::make_unique<TIEBitmap>();
  TImagingIO own;
  TImagingIO& io = into ? *into : own;
  io.SetAttachedIEBitmap(b.get());
  io.LoadFromFile(file);
  io.SetAttachedIEBitmap(nullptr);
  return b;
}

// Every pixel equal (24-bit pictures).
bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const RGB3 p = PixelAt(a, x, y), q = PixelAt(b, x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  return true;
}

// A picture of distinct pixels: any turn or mirror shows.
std::unique_ptr<TIEBitmap> Gradient(int w, int h) {
  return Picture(w, h, [](int x, int y) { return RGB3{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x * 3 + y * 5)}; });
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeTempDir("shell");
    browser = std::make_unique<TThumbsBrowser>();
    browser->resize(400, 300);
    browser->SetShowRotateButtons(true);
  }
  TThumbsBrowserShellProcessor& Shell() { return browser->ShellProcessor(); }
  std::string P(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
  std::unique_ptr<TThumbsBrowser> browser;
};

// ---------------------------------------------------------------------------
// Picking.

TEST_F(ShellTest, PickModesAndFilters) {
  TThumbsBrowser& b = *browser;
  TThumbEx* a = Add(b, "/p/a.jpg", Date(2004, 5, 6), Date(1999, 1, 2));
  TThumbEx* c = Add(b, "/p/c.jpg", Date(2004, 7, 6), -1);
  TThumbEx* d = Add(b, "/p/d.jpg", Date(2010, 5, 9), Date(1960, 5, 6));  // EXIF date too early: file date counts
  Add(b, "/p/e.jpg", Date(2011, 12, 25));
  b.SelectShown(b.IndexOfShownThumb(d));
  b.SelectShown(b.IndexOfShownThumb(a));
  b.SetThumbChecked(b.IndexOfShownThumb(a), 0);
  c->SetRotation(kMarkClockwise);
  d->SetRotation(kMarkCounterClockwise);

  TThumbsBrowserShellProcessor& s = Shell();
  s.FReferenceDate = Date(2004, 5, 6, 12);
  s.FDateFrom = Date(2004, 5, 1);
  s.FDateTo = Date(2010, 7, 9);
  struct Case {
    uint8_t mode, filter;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, 2, {"/p/a.jpg", "/p/c.jpg", "/p/d.jpg", "/p/e.jpg"}},
      {1, 2, {"/p/d.jpg", "/p/a.jpg"}},  // in the order of selection
      {1, 1, {"/p/d.jpg"}},              // selected and checked
      {0, 0, {"/p/a.jpg", "/p/d.jpg"}},  // shown and selected
      {2, 2, {"/p/c.jpg", "/p/d.jpg", "/p/e.jpg"}},
      {3, 2, {"/p/c.jpg", "/p/d.jpg"}},
      {4, 2, {"/p/a.jpg", "/p/c.jpg"}},              // the year 2004
      {5, 2, {"/p/a.jpg", "/p/d.jpg"}},              // May of any year
      {6, 2, {"/p/a.jpg", "/p/c.jpg"}},              // the 6th of any month
      {7, 2, {"/p/a.jpg"}},                          // May 2004
      {8, 2, {"/p/a.jpg"}},                          // 6 May 2004
      {9, 2, {"/p/a.jpg", "/p/c.jpg", "/p/d.jpg"}},  // year, month and day each within the bounds
      {10, 2, {"/p/a.jpg"}},                         // the same instant
      {11, 2, {"/p/c.jpg"}},                         // picture date: a's EXIF year is 1999
      {12, 2, {}},
      {15, 2, {}},
      {16, 2, {"/p/c.jpg", "/p/d.jpg"}},
      {17, 2, {}},
  };
  for (const Case& k : cases) {
    std::vector<std::string> list{"left over"};
    s.CollectFiles(list, k.mode, k.filter);
    EXPECT_EQ(list, k.want) << "mode " << int(k.mode) << " filter " << int(k.filter);
  }
}

TEST_F(ShellTest, UniqueFileNamesCountUpFromOne) {
  WriteFile(dir / "a.bmp", "x");
  WriteFile(dir / "a1.bmp", "x");
  EXPECT_EQ(TThumbsBrowserShellProcessor::UniqueFileName(P("b.bmp")), P("b.bmp"));
  EXPECT_EQ(TThumbsBrowserShellProcessor::UniqueFileName(P("a.bmp")), P("a2.bmp"));
}

// ---------------------------------------------------------------------------
// The trash.

TEST_F(ShellTest, SelectedFilesGoToTheTrashWithTheirInfoFilesAndStayListed) {
  const fs::path data = dir / "data";
  fs::create_directories(data);
  TEnvGuard home("XDG_DATA_HOME", data.string());
  WriteFile(dir / "one.jpg", "first");
  WriteFile(dir / "two.jpg", "second");
  WriteFile(dir / "keep.jpg", "kept");
  Add(*browser, P("one.jpg"));
  Add(*browser, P("two.jpg"));
  Add(*browser, P("keep.jpg"));
  Add(*browser, P("gone.jpg"));  // listed, but no file any more
  for (const char* n : {"one.jpg", "two.jpg", "gone.jpg"}) browser->SelectShown(browser->IndexOfFileName(P(n)));

  const std::vector<std::string> failed = Shell().SendToRecycleBin(1, 2);
  EXPECT_TRUE(failed.empty()) << "a missing file is left out, not reported";
  for (const char* n : {"one.jpg", "two.jpg"}) {
    EXPECT_FALSE(fs::exists(dir / n)) << n;
    EXPECT_TRUE(fs::exists(data / "Trash" / "files" / n)) << n;
    EXPECT_TRUE(fs::exists(data / "Trash" / "info" / (std::string(n) + ".trashinfo"))) << n;
  }
  EXPECT_EQ(ReadFile(dir / "keep.jpg"), "kept");
  EXPECT_EQ(browser->ThumbCount(), 4) << "the caller refreshes the browser";
}

TEST_F(ShellTest, AFileTheTrashRefusesStaysAndIsNamed) {
  WriteFile(dir / "blocker", "a file where the trash would go");
  TEnvGuard home("XDG_DATA_HOME", (dir / "blocker" / "share").string());
  WriteFile(dir / "a.jpg", "alpha");
  Add(*browser, P("a.jpg"));
  browser->SelectShown(0);
  EXPECT_EQ(Shell().SendToRecycleBin(1, 2), std::vector<std::string>{P("a.jpg")});
  EXPECT_EQ(ReadFile(dir / "a.jpg"), "alpha") << "never deleted for good";
}

// ---------------------------------------------------------------------------
// Turning marked files.

TEST_F(ShellTest, APngIsTurnedExactlyInPlaceAndItsMarkCleared) {
  auto picture = Gradient(7, 5);
  ASSERT_TRUE(Save(*picture, dir / "g.png"));
  TThumbEx* t = Add(*browser, P("g.png"));
  t->SetRotation(kMarkClockwise);
  std::vector<int> progress;
  Shell().OnShellProgress = [&](TThumbsBrowserShellProcessor*, int p) { progress.push_back(p); };

  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  EXPECT_EQ(r.Turned, 1);
  EXPECT_TRUE(r.Failed.empty());
  EXPECT_EQ(progress, std::vector<int>{100});
  EXPECT_EQ(browser->RotationMarkedCount(), 0);
  EXPECT_EQ(t->FRotation, kMarkNone);
  EXPECT_EQ(Shell().FCancelled, 1);

  TIEBitmap expected;
  Rotate90IEBitmap(*picture, expected, false);
  auto turned = Load(dir / "g.png");
  EXPECT_TRUE(SamePixels(*turned, expected)) << "a quarter turn clockwise, pixel for pixel";
  EXPECT_FALSE(fs::exists(dir / "g.bmp"));
}

TEST_F(ShellTest, FilesOfSeveralPicturesOrUnwritableLayoutsGetATurnedBmpCopy) {
  // A two-page TIFF, a one-page TIFF, an 8-bit grey PNG and a GIF of two
  // frames.
  auto first = Gradient(6, 4);
  auto second = Solid(6, 4, {10, 20, 30});
  for (TIEBitmap* page : {first.get(), second.get()}) {
    TImagingIO io;
    io.SetAttachedIEBitmap(page);
    io.Params().TIFF_IMAGEINDEX = 99;  // appended
    ASSERT_GT(io.InsertTIFFFile(dir / "two.tif"), 0);
  }
  ASSERT_TRUE(Save(*first, dir / "one.tif"));
  auto quads = Quadrants(8, 6);
  ASSERT_TRUE(Save(*quads, dir / "grey.png", 8, 1));
  gifs::Spec frames{8, 6, {{220, 20, 20}, {20, 200, 20}}, 0, {}, {gifs::Solid(0, 0, 8, 6, 0), gifs::Solid(2, 2, 3, 3, 1)}};
  WriteFile(dir / "anim.gif", [&] {
    const std::vector<uint8_t> bytes = gifs::Build(frames);
    return std::string(bytes.begin(), bytes.end());
  }());
  const std::string twoBefore = ReadFile(dir / "two.tif"), greyBefore = ReadFile(dir / "grey.png"),
                    gifBefore = ReadFile(dir / "anim.gif");

  for (const char* n : {"two.tif", "one.tif", "grey.png", "anim.gif"})
    Add(*browser, P(n))->SetRotation(kMarkCounterClockwise);
  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  EXPECT_TRUE(r.Failed.empty()) << (r.Failed.empty() ? "" : r.Failed[0]);
  EXPECT_EQ(r.Turned, 1) << "only the one-page TIFF is written back";
  EXPECT_EQ(r.Copies, (std::vector<std::string>{P("two.bmp"), P("grey.bmp"), P("anim.bmp")}));
  EXPECT_EQ(ReadFile(dir / "two.tif"), twoBefore) << "no page of a two-page file is lost";
  EXPECT_EQ(ReadFile(dir / "grey.png"), greyBefore);
  EXPECT_EQ(ReadFile(dir / "anim.gif"), gifBefore) << "no frame of an animation is lost";
  EXPECT_EQ(browser->RotationMarkedCount(), 0);
  EXPECT_GE(browser->IndexOfFileName(P("two.bmp")), 0) << "the copy is added to the browser";

  TIEBitmap expected;
  Rotate90IEBitmap(*first, expected, true);
  auto copy = Load(dir / "two.bmp");
  EXPECT_TRUE(SamePixels(*copy, expected)) << "the copy is the first page turned counter-clockwise";
  auto one = Load(dir / "one.tif");
  EXPECT_TRUE(SamePixels(*one, expected));
  for (const char* n : {"grey.bmp", "anim.bmp"}) {
    auto turned = Load(dir / n);
    EXPECT_EQ(turned->GetWidth(), 6) << n;
    EXPECT_EQ(turned->GetHeight(), 8) << n;
    TImagingIO params;
    params.ReadParamsFromFile(dir / n);
    EXPECT_EQ(params.Params().BMP_COMPRESSION, 0) << n << ": an uncompressed BMP";
  }
}

TEST_F(ShellTest, AFailedTurnKeepsTheFileAndTheMarkAndIsReported) {
  WriteFile(dir / "broken.png", "not a picture at all");
  WriteFile(dir / "broken.jpg", std::string("\xFF\xD8\xFF\xE0 truncated", 14));
  auto picture = Gradient(5, 3);
  ASSERT_TRUE(Save(*picture, dir / "fine.png"));
  for (const char* n : {"broken.png", "broken.jpg", "fine.png"}) Add(*browser, P(n))->SetRotation(kMarkClockwise);

  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  ASSERT_EQ(r.Failed.size(), 2u);
  EXPECT_EQ(r.Failed[0].rfind(P("broken.png"), 0), 0u) << r.Failed[0];
  EXPECT_EQ(r.Failed[1].rfind(P("broken.jpg"), 0), 0u) << r.Failed[1];
  EXPECT_EQ(r.Turned, 1);
  EXPECT_EQ(ReadFile(dir / "broken.png"), "not a picture at all");
  EXPECT_EQ(browser->RotationMarkedCount(), 2) << "the failed files keep their marks";
  EXPECT_EQ(browser->FindThumbByFileName(P("fine.png"))->FRotation, kMarkNone);
}

TEST_F(ShellTest, AJpegThatCannotTurnLosslesslyIsTurnedWholeAtItsOwnQuality) {
  // 21 x 13 is not a whole number of 16 x 16 blocks either way.
  auto picture = Quadrants(21, 13);
  ASSERT_TRUE(WriteJpeg(dir / "odd.jpg", *picture, 72));
  Add(*browser, P("odd.jpg"))->SetRotation(kMarkClockwise);
  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  ASSERT_TRUE(r.Failed.empty()) << r.Failed[0];
  auto turned = Load(dir / "odd.jpg");
  ASSERT_EQ(turned->GetWidth(), 13) << "never trimmed";
  ASSERT_EQ(turned->GetHeight(), 21);
  // Clockwise: the top-left (red) quadrant goes to the top right.
  EXPECT_TRUE(Near(PixelAt(*turned, 12, 0), {220, 20, 20})) << "red at the top right";
  EXPECT_TRUE(Near(PixelAt(*turned, 0, 0), {20, 20, 220})) << "blue at the top left";
  EXPECT_NEAR(EstimateJpegQuality(P("odd.jpg")), 72, 1) << "saved at the quality it had";
}

TEST(JpegQuality, EstimatedFromTheLuminanceTable) {
  const fs::path dir = testsupport::MakeTempDir("quality");
  auto picture = Quadrants(32, 32);
  for (int q : {20, 50, 75, 90, 100}) {
    const fs::path f = dir / ("q" + std::to_string(q) + ".jpg");
    ASSERT_TRUE(WriteJpeg(f, *picture, q));
    EXPECT_NEAR(EstimateJpegQuality(f.string()), q, 1) << q;
  }
  WriteFile(dir / "none.jpg", "plain text");
  EXPECT_EQ(EstimateJpegQuality((dir / "none.jpg").string()), 0);
}

// ---------------------------------------------------------------------------
// Converting.

TEST_F(ShellTest, AConversionTakesTheFirstFreeNameInTheTargetFolder) {
  auto picture = Gradient(4, 4);
  ASSERT_TRUE(Save(*picture, dir / "a.png"));
  const fs::path out = dir / "out";
  WriteFile(out / "a.jpg", "older");
  WriteFile(out / "a1.jpg", "older");
  Add(*browser, P("a.png"));
  browser->SelectShown(0);
  Shell().ConvertFiles(out.string(), ".jpg", 2, 1);
  ASSERT_TRUE(fs::exists(out / "a2.jpg"));
  EXPECT_EQ(ReadFile(out / "a.jpg"), "older");
  auto copy = Load(out / "a2.jpg");
  EXPECT_EQ(copy->GetWidth(), 4);
  // A target folder that does not exist puts the copy beside the file.
  Shell().ConvertFiles((dir / "nowhere").string(), ".bmp", 2, 1);
  EXPECT_TRUE(fs::exists(dir / "a.bmp"));
}

// A GIF's logical screen and frame place belong to its file: a copy made of
// the picture gets a screen of the picture's own size, at the origin.
TEST_F(ShellTest, AConvertedGifGetsAScreenOfItsOwnSize) {
  // A 20 x 10 frame at 5,5 of a 200 x 100 screen.
  gifs::Spec source{200, 100, {{200, 30, 30}, {30, 30, 200}}, 0, {}, {gifs::Solid(5, 5, 20, 10, 1)}};
  WriteFile(dir / "a.gif", [&] {
    const std::vector<uint8_t> bytes = gifs::Build(source);
    return std::string(bytes.begin(), bytes.end());
  }());
  // Logical screen width and height, then the first frame's place.
  auto screen = [](const fs::path& file) {
    const std::string b = ReadFile(file);
    auto byte = [&](size_t at) { return at < b.size() ? int(uint8_t(b[at])) : -1; };
    auto u16 = [&](size_t at) { return at + 1 < b.size() ? byte(at) | byte(at + 1) << 8 : -1; };
    size_t at = 13;
    if (byte(10) > 0 && (byte(10) & 0x80)) at += 3u << ((byte(10) & 7) + 1);
    while (byte(at) == 0x21) {  // extensions: label, then sub-blocks up to an empty one
      at += 2;
      while (byte(at) > 0) at += size_t(byte(at)) + 1;
      ++at;
    }
    const bool frame = byte(at) == 0x2C;
    return std::vector<int>{u16(6), u16(8), frame ? u16(at + 1) : -1, frame ? u16(at + 3) : -1};
  };
  ASSERT_EQ(screen(dir / "a.gif"), (std::vector<int>{200, 100, 5, 5})) << "the source has a larger screen";
  Add(*browser, P("a.gif"));
  browser->SelectShown(0);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  Shell().ConvertFiles(out.string(), ".gif", 2, 1);
  auto copy = Load(out / "a.gif");
  ASSERT_FALSE(copy->IsEmpty());
  EXPECT_EQ(screen(out / "a.gif"), (std::vector<int>{copy->GetWidth(), copy->GetHeight(), 0, 0}));
}

TEST_F(ShellTest, EveryFileStartsFromTheSameSaveChoices) {
  // A 1-bit TIFF, then a 24-bit PNG: the PNG must not inherit one bit.
  auto bw = std::make_unique<TIEBitmap>(16, 8, ieBW1);
  bw->Fill(0);
  ASSERT_TRUE(Save(*bw, dir / "bw.tif", 1, 1));
  auto colour = Gradient(6, 6);
  ASSERT_TRUE(Save(*colour, dir / "colour.png"));
  Add(*browser, P("bw.tif"));
  Add(*browser, P("colour.png"));
  browser->SelectShown(browser->IndexOfFileName(P("bw.tif")));
  browser->SelectShown(browser->IndexOfFileName(P("colour.png")));
  const fs::path out = dir / "out";
  fs::create_directories(out);
  Shell().ConvertFiles(out.string(), ".tif", 2, 1);

  TImagingIO a, b;
  a.ReadParamsFromFile(out / "bw.tif");
  b.ReadParamsFromFile(out / "colour.tif");
  EXPECT_EQ(a.Params().BITSPERSAMPLE * a.Params().SAMPLESPERPIXEL, 1);
  EXPECT_EQ(b.Params().BITSPERSAMPLE * b.Params().SAMPLESPERPIXEL, 24);
  auto back = Load(out / "colour.tif");
  EXPECT_TRUE(SamePixels(*back, *colour));
}

TEST_F(ShellTest, CancellingAfterTheThirdOfTenFilesStopsTheConversion) {
  auto picture = Gradient(4, 4);
  for (int i = 0; i < 10; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    ASSERT_TRUE(Save(*picture, dir / name));
    Add(*browser, P(name));
  }
  browser->SelectAll();
  std::vector<int> progress;
  Shell().OnShellProgress = [&](TThumbsBrowserShellProcessor* s, int p) {
    progress.push_back(p);
    if (progress.size() == 3) s->Cancel();
  };
  const fs::path out = dir / "out";
  fs::create_directories(out);
  Shell().ConvertFiles(out.string(), ".bmp", 2, 1);
  EXPECT_EQ(progress, (std::vector<int>{10, 20, 30, 100}));
  int written = 0;
  for (const auto& e : fs::directory_iterator(out)) written += e.path().extension() == ".bmp";
  EXPECT_EQ(written, 3);
  EXPECT_EQ(Shell().FCancelled, 1);
}

TEST_F(ShellTest, AnUnreadableFileStopsTheConversionWithItsNameAndKeepsWhatWasDone) {
  auto picture = Gradient(4, 4);
  ASSERT_TRUE(Save(*picture, dir / "a.png"));
  WriteFile(dir / "b.png", "rubbish");
  ASSERT_TRUE(Save(*picture, dir / "c.png"));
  for (const char* n : {"a.png", "b.png", "c.png"}) Add(*browser, P(n));
  browser->SelectAll();
  const fs::path out = dir / "out";
  fs::create_directories(out);
  try {
    Shell().ConvertFiles(out.string(), ".bmp", 2, 1);
    FAIL() << "no error";
  } catch (const EBrowserConvertError& e) {
    EXPECT_NE(std::string(e.what()).find(P("b.png")), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::exists(out / "a.bmp"));
  EXPECT_FALSE(fs::exists(out / "b.bmp"));
  EXPECT_FALSE(fs::exists(out / "c.bmp"));
  EXPECT_EQ(Shell().FCancelled, 1);
}

}  // namespace
