// The browser's file operations on temporary folders: picking files by mode
// and filter, the trash, turning marked files (JPEG, exact pixel turns,
// files of several pictures, failures) and converting copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include <QDate>
#include <QDateTime>

#include <jpeglib.h>

#include "browser/browser_dates.h"
#include "browser/exif_thumbnail.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_browser_shell.h"
#include "browser_fixtures.h"
#include "common/child_process.h"
#include "common/test_support.h"
#include "formats/png_test_writer.h"
#include "imageio/imaging_io.h"
#include "imageio/jpeg_metadata.h"
#include "imageio/jpeg_transform.h"
#include "imageio/synthetic_gifs.h"
#include "imaging/flip_rotate.h"
#include "imaging/resample_filters.h"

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
  // A two-page TIFF, a one-page TIFF, a palette PNG with transparency, a
  // 16-bit grey PNG, a GIF of two frames and a one-frame GIF of four colours
  // (a palette picture).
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
  {
    // A palette with a half-transparent entry: written back, the file would
    // keep only full transparency.
    pngtest::Spec clear;
    clear.width = 8, clear.height = 6, clear.colorType = PNG_COLOR_TYPE_PALETTE;
    clear.palette = {{220, 20, 20}, {20, 200, 20}, {20, 20, 220}, {230, 230, 20}};
    clear.trnsAlpha = {255, 128, 255, 0};
    for (int y = 0; y < 6; ++y) {
      std::vector<uint8_t> row;
      for (int x = 0; x < 8; ++x) row.push_back(uint8_t((y >= 3 ? 2 : 0) + (x >= 4 ? 1 : 0)));
      clear.rows.push_back(row);
    }
    const std::vector<uint8_t> bytes = pngtest::Write(clear);
    WriteFile(dir / "clear.png", std::string(bytes.begin(), bytes.end()));
    auto read = Load(dir / "clear.png");
    ASSERT_TRUE(read->HasAlphaChannel());
    ASSERT_EQ(read->GetAlphaChannel()->GetPixelByte(5, 0), 128);
  }
  auto greys = Picture(8, 6, [](int x, int y) {
    const uint8_t v = uint8_t(x * 30 + y * 4);
    return RGB3{v, v, v};
  });
  ASSERT_TRUE(Save(*greys, dir / "deep.png", 16, 1));
  gifs::Spec frames{8, 6, {{220, 20, 20}, {20, 200, 20}}, 0, {}, {gifs::Solid(0, 0, 8, 6, 0), gifs::Solid(2, 2, 3, 3, 1)}};
  WriteFile(dir / "anim.gif", [&] {
    const std::vector<uint8_t> bytes = gifs::Build(frames);
    return std::string(bytes.begin(), bytes.end());
  }());
  ASSERT_TRUE(Save(*quads, dir / "pal.gif"));
  const std::string twoBefore = ReadFile(dir / "two.tif"), clearBefore = ReadFile(dir / "clear.png"),
                    deepBefore = ReadFile(dir / "deep.png"),
                    gifBefore = ReadFile(dir / "anim.gif"), palBefore = ReadFile(dir / "pal.gif");

  for (const char* n : {"two.tif", "one.tif", "clear.png", "deep.png", "anim.gif", "pal.gif"})
    Add(*browser, P(n))->SetRotation(kMarkCounterClockwise);
  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  EXPECT_TRUE(r.Failed.empty()) << (r.Failed.empty() ? "" : r.Failed[0]);
  EXPECT_EQ(r.Turned, 1) << "only the one-page TIFF is written back";
  EXPECT_EQ(r.Copies, (std::vector<std::string>{P("two.bmp"), P("clear.bmp"), P("deep.bmp"), P("anim.bmp"), P("pal.bmp")}));
  EXPECT_EQ(ReadFile(dir / "two.tif"), twoBefore) << "no page of a two-page file is lost";
  EXPECT_EQ(ReadFile(dir / "clear.png"), clearBefore) << "no transparency level is lost";
  EXPECT_EQ(ReadFile(dir / "deep.png"), deepBefore) << "no 16-bit sample is cut to 8 bits";
  EXPECT_EQ(ReadFile(dir / "anim.gif"), gifBefore) << "no frame of an animation is lost";
  EXPECT_EQ(ReadFile(dir / "pal.gif"), palBefore) << "a palette GIF stays as it is";
  EXPECT_EQ(browser->RotationMarkedCount(), 0);
  EXPECT_GE(browser->IndexOfFileName(P("two.bmp")), 0) << "the copy is added to the browser";

  TIEBitmap expected;
  Rotate90IEBitmap(*first, expected, true);
  auto copy = Load(dir / "two.bmp");
  EXPECT_TRUE(SamePixels(*copy, expected)) << "the copy is the first page turned counter-clockwise";
  auto one = Load(dir / "one.tif");
  EXPECT_TRUE(SamePixels(*one, expected));
  for (const char* n : {"clear.bmp", "deep.bmp", "anim.bmp", "pal.bmp"}) {
    auto turned = Load(dir / n);
    EXPECT_EQ(turned->GetWidth(), 6) << n;
    EXPECT_EQ(turned->GetHeight(), 8) << n;
    TImagingIO params;
    params.ReadParamsFromFile(dir / n);
    EXPECT_EQ(params.Params().BMP_COMPRESSION, 0) << n << ": an uncompressed BMP";
  }
}

TEST_F(ShellTest, EightBitGreyAndPaletteFilesAreTurnedInPlaceWithEveryLevelAndColour) {
  // 256 grey levels and 256 colours, each on one pixel: the most an 8-bit
  // file holds, so a palette that dropped or merged one would show.
  auto grey = Picture(32, 8, [](int x, int y) {
    const uint8_t v = uint8_t(y * 32 + x);
    return RGB3{v, v, v};
  });
  auto colours = Picture(32, 8, [](int x, int y) {
    const int i = y * 32 + x;
    return RGB3{uint8_t(i), uint8_t(255 - i), uint8_t((i * 37) % 256)};
  });
  struct TCase {
    const char* name;
    TIEBitmap* picture;
  };
  const std::vector<TCase> cases = {{"grey.png", grey.get()}, {"pal.png", colours.get()}, {"grey.tif", grey.get()},
                                    {"pal.tif", colours.get()}, {"grey.bmp", grey.get()}, {"pal.bmp", colours.get()}};
  for (const TCase& c : cases) {
    ASSERT_TRUE(Save(*c.picture, dir / c.name, 8, 1)) << c.name;
    Add(*browser, P(c.name))->SetRotation(kMarkClockwise);
  }
  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  EXPECT_TRUE(r.Failed.empty()) << (r.Failed.empty() ? "" : r.Failed[0]);
  EXPECT_TRUE(r.Copies.empty()) << (r.Copies.empty() ? "" : r.Copies[0]);
  EXPECT_EQ(r.Turned, int(cases.size()));
  EXPECT_EQ(browser->RotationMarkedCount(), 0);
  for (const TCase& c : cases) {
    TIEBitmap expected;
    Rotate90IEBitmap(*c.picture, expected, false);
    auto turned = Load(dir / c.name);
    EXPECT_TRUE(SamePixels(*turned, expected)) << c.name << ": turned clockwise, every level and colour kept";
    TImagingIO io;
    io.ReadParamsFromFile(dir / c.name);
    EXPECT_EQ(io.Params().BITSPERSAMPLE, 8) << c.name;
    EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 1) << c.name << ": still one 8-bit sample a pixel";
  }
  // Grey files stay grey: read natively, they give grey pictures again.
  for (const char* n : {"grey.png", "grey.tif"}) {
    TIEBitmap native;
    TImagingIO io;
    io.Params().ISNATIVEPIXELFORMAT = true;
    io.SetAttachedIEBitmap(&native);
    io.LoadFromFile(dir / n);
    EXPECT_EQ(native.GetPixelFormat(), ieGray8) << n;
  }
}

// A 4-bit BMP whose 16 palette entries are the greys 0, 17, ... 255, each
// pixel (x, y) of a 16 x 6 picture taking entry (x + y) % 16: what other
// programs write for 16 grey levels.
std::string FourBitGreyBmp() {
  const int w = 16, h = 6, rowBytes = 8;
  std::string b;
  auto u16 = [&](int v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(int(v & 0xFFFF)), u16(int(v >> 16)); };
  const uint32_t offset = 14 + 40 + 16 * 4;
  b += "BM";
  u32(offset + uint32_t(rowBytes * h)), u32(0), u32(offset);
  u32(40), u32(w), u32(h), u16(1), u16(4), u32(0), u32(uint32_t(rowBytes * h)), u32(2835), u32(2835), u32(16), u32(0);
  for (int i = 0; i < 16; ++i) b += char(i * 17), b += char(i * 17), b += char(i * 17), b += char(0);
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; x += 2) b += char((((x + y) % 16) << 4) | ((x + 1 + y) % 16));
  return b;
}

// How a file is read: depth, samples and the layout its reader gives natively.
struct TFileDepth {
  int bits = 0, samples = 0;
  TIEPixelLayout native = ieNoFormat;
  bool operator==(const TFileDepth&) const = default;
};
TFileDepth DepthOf(const fs::path& file) {
  TFileDepth d;
  TImagingIO io;
  auto read = Load(file, &io);
  d.bits = io.Params().BITSPERSAMPLE;
  d.samples = io.Params().SAMPLESPERPIXEL;
  TIEBitmap native;
  TImagingIO nio;
  nio.Params().ISNATIVEPIXELFORMAT = true;
  nio.SetAttachedIEBitmap(&native);
  nio.LoadFromFile(file);
  d.native = native.GetPixelFormat();
  return d;
}

TEST_F(ShellTest, FilesOfFewColoursOrGreyLevelsAreTurnedInPlaceAtTheirOwnDepth) {
  // Pictures of exactly 2^bits grey levels or colours, each level or colour
  // on several pixels, so that a merged or moved palette entry shows.
  auto greys = [](int bits) {
    const int n = 1 << bits;
    return Picture(16, 6, [n](int x, int y) {
      const uint8_t v = uint8_t((x + y) % n * 255 / (n - 1));
      return RGB3{v, v, v};
    });
  };
  auto colours = [](int bits) {
    const int n = 1 << bits;
    return Picture(16, 6, [n](int x, int y) {
      const int i = (x + y) % n;
      return RGB3{uint8_t(i * 16 + 3), uint8_t(250 - i * 13), uint8_t((i * 37) % 256)};
    });
  };
  auto libpng = [&](const char* name, int bits, int colorType, std::vector<png_color> palette) {
    pngtest::Spec s;
    s.width = 16, s.height = 6, s.bitDepth = bits, s.colorType = colorType, s.palette = std::move(palette);
    const int n = 1 << bits, perByte = 8 / bits;
    for (int y = 0; y < 6; ++y) {
      std::vector<uint8_t> row(size_t(16 / perByte), 0);
      for (int x = 0; x < 16; ++x)
        row[size_t(x / perByte)] |= uint8_t(((x + y) % n) << (8 - bits * (x % perByte + 1)));
      s.rows.push_back(row);
    }
    const std::vector<uint8_t> bytes = pngtest::Write(s);
    WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
  };
  std::vector<png_color> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({uint8_t(i * 15), uint8_t(200 - i * 9), uint8_t(i * 7 + 40)});
  libpng("grey2.png", 2, PNG_COLOR_TYPE_GRAY, {});
  libpng("grey4.png", 4, PNG_COLOR_TYPE_GRAY, {});
  libpng("pal2.png", 2, PNG_COLOR_TYPE_PALETTE, {{200, 10, 10}, {10, 180, 10}, {10, 10, 220}, {240, 240, 0}});
  libpng("pal4.png", 4, PNG_COLOR_TYPE_PALETTE, sixteen);
  struct TWritten {
    const char* name;
    bool grey;
    int bits;
  };
  const std::vector<TWritten> written = {{"grey2.tif", true, 2},  {"grey4.tif", true, 4}, {"pal2.tif", false, 2},
                                         {"pal4.tif", false, 4},  {"grey4.bmp", true, 4}, {"pal4.bmp", false, 4},
                                         {"pal4.pcx", false, 4},  {"grey8.pcx", true, 8}, {"pal8.pcx", false, 8},
                                         {"grey8.tga", true, 8},  {"pal8.tga", false, 8}};
  for (const TWritten& w : written) {
    auto picture = w.grey ? greys(w.bits) : colours(w.bits);
    ASSERT_TRUE(Save(*picture, dir / w.name, w.bits, 1)) << w.name;
  }
  std::vector<std::string> names = {"grey2.png", "grey4.png", "pal2.png", "pal4.png"};
  for (const TWritten& w : written) names.push_back(w.name);

  std::map<std::string, std::unique_ptr<TIEBitmap>> before;
  std::map<std::string, TFileDepth> depth;
  for (const std::string& n : names) {
    before[n] = Load(dir / n);
    depth[n] = DepthOf(dir / n);
    ASSERT_GT(before[n]->GetWidth(), 0) << n;
    ASSERT_EQ(depth[n].samples, 1) << n;
    Add(*browser, P(n))->SetRotation(kMarkCounterClockwise);
  }
  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  EXPECT_TRUE(r.Failed.empty()) << (r.Failed.empty() ? "" : r.Failed[0]);
  EXPECT_TRUE(r.Copies.empty()) << (r.Copies.empty() ? "" : r.Copies[0]);
  EXPECT_EQ(r.Turned, int(names.size()));
  EXPECT_EQ(browser->RotationMarkedCount(), 0);
  for (const std::string& n : names) {
    TIEBitmap expected;
    Rotate90IEBitmap(*before[n], expected, true);
    auto turned = Load(dir / n);
    EXPECT_TRUE(SamePixels(*turned, expected)) << n << ": turned counter-clockwise, every level and colour kept";
    EXPECT_EQ(DepthOf(dir / n), depth[n]) << n << ": the same depth, samples and grey or palette layout";
  }
}

TEST_F(ShellTest, GreyFilesWhoseLevelsTheWriterWouldMoveGetATurnedBmpCopy) {
  // A 4-bit BMP of the greys 0, 17, ... 255 (the writer's own 16-level ramp
  // is 0, 16, ... 240: white would come back as 240) and a 2-bit palette PNG
  // of four greys off the 2-bit grey levels (100 would come back as 85).
  WriteFile(dir / "levels.bmp", FourBitGreyBmp());
  pngtest::Spec s;
  s.width = 8, s.height = 2, s.bitDepth = 2, s.colorType = PNG_COLOR_TYPE_PALETTE;
  s.palette = {{0, 0, 0}, {100, 100, 100}, {200, 200, 200}, {255, 255, 255}};
  s.rows = {{0x1B, 0x1B}, {0xE4, 0xE4}};
  const std::vector<uint8_t> png = pngtest::Write(s);
  WriteFile(dir / "greys.png", std::string(png.begin(), png.end()));
  auto white = Load(dir / "levels.bmp");
  ASSERT_EQ(PixelAt(*white, 15, 0).r, 255) << "the fixture holds white";
  ASSERT_EQ(PixelAt(*Load(dir / "greys.png"), 1, 0).r, 100) << "the fixture holds the grey 100";

  std::map<std::string, std::string> bytes;
  std::map<std::string, std::unique_ptr<TIEBitmap>> before;
  for (const char* n : {"levels.bmp", "greys.png"}) {
    bytes[n] = ReadFile(dir / n);
    before[n] = Load(dir / n);
    Add(*browser, P(n))->SetRotation(kMarkClockwise);
  }
  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  EXPECT_TRUE(r.Failed.empty()) << (r.Failed.empty() ? "" : r.Failed[0]);
  EXPECT_EQ(r.Turned, 0);
  EXPECT_EQ(r.Copies, (std::vector<std::string>{P("levels1.bmp"), P("greys.bmp")}));
  for (const char* n : {"levels.bmp", "greys.png"}) EXPECT_EQ(ReadFile(dir / n), bytes[n]) << n << " stays as it is";
  const std::map<std::string, std::string> copies = {{"levels.bmp", "levels1.bmp"}, {"greys.png", "greys.bmp"}};
  for (const auto& [original, copy] : copies) {
    TIEBitmap expected;
    Rotate90IEBitmap(*before[original], expected, false);
    EXPECT_TRUE(SamePixels(*Load(dir / copy), expected)) << copy << ": every grey level kept, turned clockwise";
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

// ---------------------------------------------------------------------------
// Turning JPEG files losslessly, trimmed.

// A JPEG written by the library itself with the luminance sampling asked for
// (h x v; 0 x 0 for a greyscale file), quality 90, without any marker of ours.
bool WriteSampledJpeg(const fs::path& file, TIEBitmap& picture, int h, int v) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  const bool grey = h == 0;
  c.image_width = JDIMENSION(picture.GetWidth());
  c.image_height = JDIMENSION(picture.GetHeight());
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (!grey) {
    c.comp_info[0].h_samp_factor = h;
    c.comp_info[0].v_samp_factor = v;
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(size_t(picture.GetWidth()) * size_t(c.input_components));
  for (int y = 0; y < picture.GetHeight(); ++y) {
    for (int x = 0; x < picture.GetWidth(); ++x) {
      const RGB3 p = PixelAt(picture, x, y);
      if (grey) row[size_t(x)] = JSAMPLE((p.r * 3 + p.g * 5 + p.b * 2) / 10);
      else row[size_t(3 * x)] = p.r, row[size_t(3 * x + 1)] = p.g, row[size_t(3 * x + 2)] = p.b;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(out) == 0;
}

// An EXIF block with the orientation, the picture's size and a thumbnail
// of the picture as stored, put into the file.
bool AddExif(const fs::path& file, TIEBitmap& picture, int orientation, bool withThumbnail = true) {
  TImagingIO io;
  TIOParamsVals& p = io.Params();
  p.EXIF_HASEXIF = true;
  p.SetEXIF_ORIENTATION(orientation);
  p.EXIF_MAKE = "Vardo Test Camera";
  p.EXIF_EXIFIMAGEWIDTH = picture.GetWidth();
  p.EXIF_EXIFIMAGEHEIGHT = picture.GetHeight();
  if (!withThumbnail) return io.InjectJpegEXIF(file);
  const int tw = 160, th = std::max(1, 160 * picture.GetHeight() / picture.GetWidth());
  p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(tw, th, ieRGB24);
  ResampleIEBitmap(picture, *p.EXIF_THUMBNAIL, rfFastLinear, TIEProgressRec{});
  // The parameters hold the thumbnail as shown; the writer turns it back.
  ApplyEXIFOrientation(*p.EXIF_THUMBNAIL, orientation);
  return io.InjectJpegEXIF(file);
}

// The picture as the file stores it (its orientation not applied).
std::unique_ptr<TIEBitmap> LoadStored(const fs::path& file, TImagingIO* into = nullptr) {
  auto b = std::make_unique<TIEBitmap>();
  TImagingIO own;
  TImagingIO& io = into ? *into : own;
  io.Params().JPEG_ENABLEADJUSTORIENTATION = false;
  io.SetAttachedIEBitmap(b.get());
  io.LoadFromFile(file);
  io.SetAttachedIEBitmap(nullptr);
  if (!b->IsEmpty()) b->SetPixelFormat(ieRGB24);
  return b;
}

std::map<int, std::vector<int>> Transposed(std::map<int, std::vector<int>> tables) {
  for (auto& [id, t] : tables)
    for (int r = 0; r < 8; ++r)
      for (int c = r + 1; c < 8; ++c) std::swap(t[size_t(r * 8 + c)], t[size_t(c * 8 + r)]);
  return tables;
}

// A picture with quadrants (so any wrong turn or mirror shows) and fine
// texture (so the coders have work to do).
std::unique_ptr<TIEBitmap> Textured(int w, int h) {
  return Picture(w, h, [w, h](int x, int y) {
    const RGB3 c = QuadrantColour(x, y, w, h);
    const int t = (x * 7 + y * 3) % 29 - 14 + ((x / 5 + y / 7) % 3 - 1) * 5;
    auto channel = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    return RGB3{channel(c.r + t), channel(c.g - t), channel(c.b + t / 2)};
  });
}

// The mean and largest difference of two pictures' channels; -1 when their
// sizes differ.
std::pair<double, int> Differences(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return {-1, -1};
  double sum = 0;
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const RGB3 p = PixelAt(a, x, y), q = PixelAt(b, x, y);
      for (const int d : {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) {
        sum += d;
        worst = std::max(worst, d);
      }
    }
  return {sum / (3.0 * a.GetWidth() * a.GetHeight()), worst};
}

// The picture without a border of m pixels.
std::unique_ptr<TIEBitmap> Inner(TIEBitmap& b, int m) {
  return Picture(b.GetWidth() - 2 * m, b.GetHeight() - 2 * m, [&](int x, int y) { return PixelAt(b, x + m, y + m); });
}

// The operations on the stored picture, named by the EXIF orientation that
// each one turns upright, with the edges of the source that trimming drops.
struct TOperation {
  int exif;  // 1 none, 2 mirror, 3 half turn, 4 flip, 5 transpose, 6 clockwise, 7 transverse, 8 counter-clockwise
  bool trimRight, trimBottom;
};
constexpr TOperation kNone{1, false, false}, kMirror{2, true, false}, kHalf{3, true, true}, kFlip{4, false, true},
    kTranspose{5, false, false}, kClockwise{6, false, true}, kTransverse{7, true, true},
    kCounterClockwise{8, true, false};

// A marked JPEG whose size is not a whole number of MCUs is turned on its
// coefficients with the partial MCUs trimmed, as the cell shows it (its EXIF
// orientation composed with the turn): the size is the trimmed size, the
// quantisation tables are the file's own (transposed with the blocks by a
// quarter turn: nothing was quantised again), the pixels are the original's
// trimmed area turned, the EXIF block says orientation 1 and the new size,
// and its thumbnail shows what the picture shows.
TEST_F(ShellTest, AJpegOfPartialMcusIsTurnedLosslesslyAndTrimmed) {
  struct TFile {
    std::string name;
    int w, h, sh, sv;  // size, luminance sampling (0 x 0 greyscale)
    int wholeW, wholeH;
  } files[] = {{"s420", 1283, 961, 2, 2, 1280, 960},
               {"s444", 203, 141, 1, 1, 200, 136},
               {"grey", 130, 97, 0, 0, 128, 96}};
  struct TCase {
    int orientation;  // 0: no EXIF block
    int angle;        // clockwise
    TOperation op;
    bool allFiles;
  } cases[] = {{0, 90, kClockwise, true},  {0, 180, kHalf, true},          {0, 270, kCounterClockwise, true},
               {6, 90, kHalf, true},       {6, 180, kCounterClockwise, true}, {6, 270, kNone, true},
               {8, 90, kNone, false},      {2, 90, kTransverse, false},   {5, 90, kMirror, false},
               {2, 180, kFlip, false},     {2, 270, kTranspose, false},   {3, 90, kCounterClockwise, false}};
  for (const TFile& f : files) {
    auto picture = Textured(f.w, f.h);
    for (const TCase& c : cases) {
      if (!c.allFiles && f.name != "s420") continue;
      const std::string name = f.name + "_o" + std::to_string(c.orientation) + "_" + std::to_string(c.angle);
      SCOPED_TRACE(name);
      const fs::path file = dir / (name + ".jpg");
      ASSERT_TRUE(WriteSampledJpeg(file, *picture, f.sh, f.sv));
      auto original = LoadStored(file);
      if (c.orientation) {
        ASSERT_TRUE(AddExif(file, *original, c.orientation));
      }
      const auto tables = JpegQuantTables(file);
      ASSERT_FALSE(tables.empty());

      std::string reason;
      ASSERT_EQ(Shell().RotateJpegFile(file.string(), c.angle, &reason), 0) << reason;

      // The trimmed area of the original, given the operation.
      const int kw = c.op.trimRight ? f.wholeW : f.w, kh = c.op.trimBottom ? f.wholeH : f.h;
      auto expected = Picture(kw, kh, [&](int x, int y) { return PixelAt(*original, x, y); });
      ApplyEXIFOrientation(*expected, c.op.exif);
      TImagingIO io;
      auto turned = LoadStored(file, &io);
      ASSERT_EQ(turned->GetWidth(), expected->GetWidth()) << "the trimmed size";
      ASSERT_EQ(turned->GetHeight(), expected->GetHeight());
      const bool swaps = c.op.exif >= 5;
      EXPECT_EQ(JpegQuantTables(file), swaps ? Transposed(tables) : tables)
          << "the file's own tables: no recompression";
      const auto [mean, worst] = Differences(*turned, *expected);
      // Only the rounding of the inverse DCT on turned blocks differs, and,
      // along the trimmed edges, the colour smoothing of subsampled files
      // (which there no longer has the dropped pixels to smooth with).
      EXPECT_LT(mean, 0.6) << "the original's pixels, turned";
      const int m = f.sh == 2 ? 2 : 0;
      EXPECT_LE(Differences(*Inner(*turned, m), *Inner(*expected, m)).second, f.sh == 2 ? 6 : 3);

      if (!c.orientation) continue;
      EXPECT_EQ(io.Params().EXIF_ORIENTATION, 1);
      EXPECT_EQ(io.Params().EXIF_EXIFIMAGEWIDTH, turned->GetWidth());
      EXPECT_EQ(io.Params().EXIF_EXIFIMAGEHEIGHT, turned->GetHeight());
      TIEBitmap thumb;
      ASSERT_TRUE(DecodeExifThumbnail(ReadExifThumbnailBytes(file.string()), thumb));
      EXPECT_NEAR(double(thumb.GetWidth()) / thumb.GetHeight(), double(turned->GetWidth()) / turned->GetHeight(), 0.03)
          << "the thumbnail has the picture's shape";
      // Compared at a size where the texture averages out; a wrong turn
      // moves whole quadrants.
      const int cw = 24, ch = std::max(1, 24 * turned->GetHeight() / turned->GetWidth());
      TIEBitmap a(cw, ch, ieRGB24), b(cw, ch, ieRGB24);
      ResampleIEBitmap(thumb, a, rfFastLinear, TIEProgressRec{});
      ResampleIEBitmap(*turned, b, rfFastLinear, TIEProgressRec{});
      EXPECT_LT(Differences(a, b).first, 8) << "the thumbnail shows what the picture shows";
    }
  }
}

// Through "Rotate Marked Files": the 1283 x 961 photo of the report comes
// back 960 x 1283, with the file's own tables; its mark is cleared.
TEST_F(ShellTest, RotateMarkedFilesTurnsAJpegLosslessly) {
  auto picture = Textured(1283, 961);
  ASSERT_TRUE(WriteSampledJpeg(dir / "photo.jpg", *picture, 2, 2));
  ASSERT_TRUE(AddExif(dir / "photo.jpg", *picture, 1));
  const auto tables = JpegQuantTables(dir / "photo.jpg");
  Add(*browser, P("photo.jpg"))->SetRotation(kMarkCounterClockwise);
  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  ASSERT_TRUE(r.Failed.empty()) << r.Failed[0];
  EXPECT_EQ(r.Turned, 1);
  EXPECT_EQ(browser->RotationMarkedCount(), 0);
  TImagingIO io;
  auto turned = LoadStored(dir / "photo.jpg", &io);
  EXPECT_EQ(turned->GetWidth(), 961) << "counter-clockwise: the right partial MCU column of the source is dropped";
  EXPECT_EQ(turned->GetHeight(), 1280);
  EXPECT_EQ(JpegQuantTables(dir / "photo.jpg"), Transposed(tables));
  // Counter-clockwise: red (top left) goes to the bottom left, green (top right) to the top left.
  EXPECT_TRUE(Near(PixelAt(*turned, 100, 1100), {220, 20, 20}, 60));
  EXPECT_TRUE(Near(PixelAt(*turned, 100, 100), {20, 200, 20}, 60));
}

// A JPEG the lossless transformation cannot turn stays byte for byte as it
// was, keeps its mark, and the report says which file and why: a picture
// smaller than one MCU along the edge the turn trims (nothing would be
// left), a file whose data is damaged, and one that holds no JPEG at all.
TEST_F(ShellTest, AJpegThatCannotBeTurnedLosslesslyIsLeftAsItWasAndTheReasonGiven) {
  auto tiny = Textured(12, 40);
  ASSERT_TRUE(WriteSampledJpeg(dir / "tiny.jpg", *tiny, 2, 2));
  auto fine = Textured(40, 12);
  ASSERT_TRUE(WriteSampledJpeg(dir / "fine.jpg", *fine, 2, 2));
  std::string damaged = ReadFile(dir / "fine.jpg");
  // The frame header gives the first component a horizontal sampling of 0.
  const size_t sof = damaged.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  damaged[sof + 11] = char(0x02);
  WriteFile(dir / "damaged.jpg", damaged);
  WriteFile(dir / "png.jpg", std::string("\x89PNG\r\n\x1a\n not a JPEG", 19));
  // A photo cut to half its bytes is turned all the same: the library's
  // warnings do not stop a lossless turn.
  auto photo = Textured(320, 240);
  ASSERT_TRUE(WriteSampledJpeg(dir / "cut.jpg", *photo, 2, 2));
  const std::string whole = ReadFile(dir / "cut.jpg");
  WriteFile(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
  struct TCase {
    const char* name;
    const char* why;  // words the reason holds
  } cases[] = {{"tiny.jpg", "(12 x 40 pixels) is smaller than one whole MCU (16 x 16 pixels"},
               {"damaged.jpg", "sampling"},
               {"png.jpg", "no JPEG"}};
  std::map<std::string, std::string> before;
  for (const TCase& c : cases) {
    before[c.name] = ReadFile(dir / c.name);
    Add(*browser, P(c.name))->SetRotation(kMarkCounterClockwise);
  }
  const std::string cutBefore = ReadFile(dir / "cut.jpg");
  Add(*browser, P("cut.jpg"))->SetRotation(kMarkCounterClockwise);
  // Counter-clockwise drops the right partial column: 12 pixels leave none.
  const TRotateReport r = Shell().RotateMarkedPictures(3, 2);
  EXPECT_EQ(r.Turned, 1) << "the cut photo";
  EXPECT_NE(ReadFile(dir / "cut.jpg"), cutBefore) << "the cut photo is turned";
  ASSERT_EQ(r.Failed.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFile(dir / c.name), before[c.name]) << "byte for byte as it was";
    EXPECT_EQ(r.Failed[i].rfind(P(c.name) + ": ", 0), 0u) << r.Failed[i];
    EXPECT_NE(r.Failed[i].find(c.why), std::string::npos) << r.Failed[i];
    EXPECT_NE(browser->FindThumbByFileName(P(c.name))->FRotation, kMarkNone) << "the mark stays";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 5) << "no temporary file left beside them";
}

// The names renamed into place in the folder while `work` ran.
std::vector<std::string> RenamedInto(const fs::path& folder, const std::function<void()>& work) {
  const int watch = inotify_init1(IN_NONBLOCK);
  std::vector<std::string> names;
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO) < 0) {
    ADD_FAILURE() << "no inotify";
    return names;
  }
  work();
  alignas(inotify_event) char events[65536];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
    for (char* p = events; p < events + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len > 0) names.emplace_back(e->name);
      p += sizeof(inotify_event) + e->len;
    }
  close(watch);
  return names;
}

// A turn makes the turned picture and its EXIF block (orientation 1, the
// new size, the thumbnail turned) in memory and writes the file once, so
// that a write that fails - here on a file size limit that the turned file,
// whose thumbnail is written at a higher quality, passes - leaves the file
// byte for byte as it was and says why, never the pixels turned under the
// old orientation.
TEST_F(ShellTest, ATurnWritesTheFileOnceAndAFailedWriteLeavesItAsItWas) {
  auto picture = Textured(640, 480);
  const fs::path file = dir / "photo.jpg";
  ASSERT_TRUE(WriteSampledJpeg(file, *picture, 2, 2));
  ASSERT_TRUE(AddExif(file, *picture, 6));
  // A thumbnail written at the lowest quality, as some cameras do.
  TJpegExifSegment exif;
  ASSERT_TRUE(ReadJpegExifSegment(file.string(), exif));
  TIEBitmap thumb;
  ASSERT_TRUE(DecodeExifThumbnail(ExifThumbnailBytes(exif.Block), thumb));
  TMemoryStream coarse;
  {
    TImagingIO io;
    io.SetAttachedIEBitmap(&thumb);
    io.Params().JPEG_QUALITY = 3;
    io.SaveToStreamFormat(coarse, ioJPEG);
  }
  std::vector<uint8_t> block;
  ASSERT_TRUE(ReplaceExifThumbnail(exif.Block, std::vector<uint8_t>(coarse.Memory(), coarse.Memory() + coarse.Size()),
                                   thumb.GetWidth(), thumb.GetHeight(), 0, block));
  ASSERT_TRUE(WriteJpegExifBlock(file.string(), block));
  const std::string before = ReadFile(file);

  struct TOutcome {
    int result = -1;
    char reason[300] = {};
  };
  const auto turnUnder = [&](int64_t limit) {
    return testsupport::RunInChild(std::function<TOutcome()>([&] {
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit fsize{rlim_t(limit), rlim_t(limit)};
             setrlimit(RLIMIT_FSIZE, &fsize);
             TOutcome o;
             std::string reason;
             o.result = Shell().RotateJpegFile(file.string(), 90, &reason);
             std::strncpy(o.reason, reason.c_str(), sizeof o.reason - 1);
             return o;
           }))
        .result;
  };
  // The limit lets the picture turned alone be written, not the file with
  // its new thumbnail.
  TMemoryStream turnedAlone;
  ASSERT_TRUE(TransformJpegFileToMemory(file, turnedAlone, jtRotate180, false, TIEJpegRect{}, 2));
  const int64_t limit = std::max<int64_t>(turnedAlone.Size(), int64_t(before.size())) + 1024;
  const TOutcome failed = turnUnder(limit);
  EXPECT_EQ(failed.result, 1) << "the turn is reported as failed";
  EXPECT_NE(std::string(failed.reason).find(std::strerror(EFBIG)), std::string::npos) << failed.reason;
  EXPECT_TRUE(ReadFile(file) == before) << "byte for byte as it was";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "no temporary file left beside it";

  std::string reason;
  const std::vector<std::string> renamed =
      RenamedInto(dir, [&] { ASSERT_EQ(Shell().RotateJpegFile(file.string(), 90, &reason), 0) << reason; });
  EXPECT_EQ(renamed, std::vector<std::string>{"photo.jpg"}) << "written once";
  TImagingIO io;
  auto turned = LoadStored(file, &io);
  EXPECT_EQ(io.Params().EXIF_ORIENTATION, 1);
  EXPECT_EQ(turned->GetWidth(), 640) << "orientation 6 and a quarter turn clockwise: a half turn";
  EXPECT_GT(int64_t(ReadFile(file).size()), limit) << "the thumbnail written again at a higher quality";
}

// The EXIF thumbnail follows the turn only where the file holds one that
// can be read: a photo without a thumbnail gets none, and one whose
// thumbnail cannot be read keeps those bytes as they are; the picture is
// turned and marked upright all the same.
TEST_F(ShellTest, ATurnAddsNoThumbnailAndLeavesAnUnreadableOneAsItIs) {
  struct TCase {
    const char* name;
    std::vector<uint8_t> thumbnail;  // empty: none
  } cases[] = {{"none.jpg", {}},
               {"unreadable.jpg", {0xFF, 0xD8, 'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', 0xFF, 0xD9}}};
  auto picture = Textured(640, 480);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    ASSERT_TRUE(WriteSampledJpeg(file, *picture, 2, 2));
    ASSERT_TRUE(AddExif(file, *picture, 1, false));
    if (!c.thumbnail.empty()) {
      TJpegExifSegment exif;
      ASSERT_TRUE(ReadJpegExifSegment(file.string(), exif));
      std::vector<uint8_t> block;
      ASSERT_TRUE(ReplaceExifThumbnail(exif.Block, c.thumbnail, 160, 120, 0, block));
      ASSERT_TRUE(WriteJpegExifBlock(file.string(), block));
    }
    ASSERT_EQ(ReadExifThumbnailBytes(file.string()), c.thumbnail);

    std::string reason;
    ASSERT_EQ(Shell().RotateJpegFile(file.string(), 90, &reason), 0) << reason;
    TImagingIO io;
    auto turned = LoadStored(file, &io);
    EXPECT_EQ(turned->GetWidth(), 480) << "turned a quarter";
    EXPECT_EQ(turned->GetHeight(), 640);
    EXPECT_EQ(io.Params().EXIF_ORIENTATION, 1);
    EXPECT_EQ(ReadExifThumbnailBytes(file.string()), c.thumbnail) << "the thumbnail as the file had it";
  }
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

// The target takes newExt in place of the source's extension, as it is
// given; a name already taken is numbered before the extension of the first
// target name.
TEST_F(ShellTest, AConversionTargetReplacesTheExtensionAndNumbersBeforeTheLastOne) {
  struct Case {
    const char* source;
    const char* newExt;
    std::vector<const char*> taken;
    const char* expected;  // nullptr: the target cannot be written
    const char* notWritten;
  };
  const Case cases[] = {
      {"a.png", ".bmp", {}, "a.bmp", nullptr},
      {"a.b.png", ".bmp", {"a.b.bmp"}, "a.b1.bmp", "a1.b.bmp"},
      {"a.png", ".x.bmp", {"a.x.bmp"}, "a.x1.bmp", "a1.x.bmp"},
      {"a.png", ".x.bmp", {"a.x.bmp", "a.x1.bmp"}, "a.x2.bmp", "a2.x.bmp"},
      // Without a dot the extension is joined to the name: no format is
      // known for it, so nothing is written under the dotted name.
      {"a.png", "bmp", {}, nullptr, "a.bmp"},
  };
  auto picture = Gradient(4, 4);
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.newExt);
    const fs::path folder = dir / ("case" + std::to_string(k++));
    const fs::path out = folder / "out";
    fs::create_directories(out);
    ASSERT_TRUE(Save(*picture, folder / c.source));
    for (const char* t : c.taken) WriteFile(out / t, "older");
    browser->ClearThumbs();
    Add(*browser, (folder / c.source).string());
    browser->SelectShown(0);
    if (c.expected) {
      Shell().ConvertFiles(out.string(), c.newExt, 2, 1);
      ASSERT_TRUE(fs::exists(out / c.expected));
      EXPECT_EQ(Load(out / c.expected)->GetWidth(), 4);
    } else {
      EXPECT_THROW(Shell().ConvertFiles(out.string(), c.newExt, 2, 1), EBrowserConvertError);
    }
    if (c.notWritten) {
      EXPECT_FALSE(fs::exists(out / c.notWritten));
    }
    for (const char* t : c.taken) EXPECT_EQ(ReadFile(out / t), "older");
  }
}

// A GIF converted to GIF keeps its frame where the source placed it; the
// screen written reaches on to hold it.
TEST_F(ShellTest, AConvertedGifKeepsItsFramePlace) {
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
  EXPECT_EQ(screen(out / "a.gif"), (std::vector<int>{5 + copy->GetWidth(), 5 + copy->GetHeight(), 5, 5}));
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
