// Turning marked JPEG files, checked with independent tools: the picture must
// equal what "jpegtran -rotate 90 -perfect" makes of a file of whole MCUs and
// what "jpegtran <transform> -trim" makes of any other, and the EXIF
// thumbnail (read back with exiftool) must be turned with it; a picture with
// an EXIF orientation must look turned in ImageMagick as in the browser (the
// area the lossless turn keeps).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_picture_io.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_browser_shell.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "imageio/imageio_init.h"
#include "imageio/rgba_pictures.h"
#include "imageio/synthetic_gifs.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

std::unique_ptr<TIEBitmap> Decode(const fs::path& file) {
  auto b = std::make_unique<TIEBitmap>();
  TImagingIO io;
  io.SetAttachedIEBitmap(b.get());
  io.LoadFromFile(file);
  io.SetAttachedIEBitmap(nullptr);
  return b;
}

// "Rotate Marked Files" on one file carrying the mark (the item set up as a
// scan makes it, without a picture).
TRotateReport TurnMarked(const fs::path& file, uint8_t mark) {
  TThumbsBrowser browser;
  browser.UpdateTemplate();
  TThumbEx* item = browser.InsertThumb(0);
  item->SetFileName(file.string());
  browser.SortAndFilter(browser.SortType());
  item->SetRotation(mark);
  return browser.ShellProcessor().RotateMarkedPictures(3, 2);
}

int Orientation(const fs::path& file) {
  std::string out;
  testsupport::RunCommand("exiftool -s3 -n -IFD0:Orientation '" + file.string() + "'", &out);
  return out.empty() ? 0 : std::stoi(out);
}

}  // namespace

TEST(ShellReference, AMarkedJpegIsTurnedLikeJpegtranAndItsThumbnailFollows) {
  if (!testsupport::HaveTool("jpegtran") || !testsupport::HaveTool("exiftool"))
    GTEST_SKIP() << "jpegtran or exiftool is not installed";
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("shellref");
  const fs::path file = dir / "photo.jpg", expected = dir / "expected.jpg", thumbFile = dir / "thumb.jpg";
  // 64 x 48: whole 16-pixel blocks both ways, so the turn is perfect.
  auto picture = Quadrants(64, 48);
  auto thumb = Quadrants(32, 24);
  ASSERT_TRUE(WriteJpegWithExif(file, *picture, thumb.get(), 1));
  ASSERT_EQ(testsupport::RunCommand("jpegtran -copy all -rotate 90 -perfect -outfile '" + expected.string() + "' '" +
                                    file.string() + "'"),
            0);

  const TRotateReport report = TurnMarked(file, kMarkClockwise);
  ASSERT_TRUE(report.Failed.empty()) << report.Failed[0];
  EXPECT_EQ(report.Turned, 1);

  auto ours = Decode(file), theirs = Decode(expected);
  ASSERT_EQ(ours->GetWidth(), 48);
  ASSERT_EQ(ours->GetHeight(), 64);
  ASSERT_EQ(theirs->GetWidth(), 48);
  bool same = true;
  for (int y = 0; y < 64 && same; ++y)
    for (int x = 0; x < 48 && same; ++x) {
      const RGB3 a = PixelAt(*ours, x, y), b = PixelAt(*theirs, x, y);
      same = a.r == b.r && a.g == b.g && a.b == b.b;
    }
  EXPECT_TRUE(same) << "the same coefficients as jpegtran's lossless turn";

  ASSERT_EQ(testsupport::RunCommand("exiftool -b -ThumbnailImage '" + file.string() + "' > '" +
                                    thumbFile.string() + "'"),
            0);
  auto t = Decode(thumbFile);
  ASSERT_EQ(t->GetWidth(), 24) << "the thumbnail is turned with the picture";
  ASSERT_EQ(t->GetHeight(), 32);
  // Clockwise: red (top left) goes to the top right, blue (bottom left) to the top left.
  EXPECT_TRUE(Near(PixelAt(*t, 20, 4), {220, 20, 20}));
  EXPECT_TRUE(Near(PixelAt(*t, 3, 4), {20, 20, 220}));
  EXPECT_EQ(Orientation(file), 1);
}

namespace {

std::string Output(const std::string& command) {
  std::string out;
  testsupport::RunCommand(command, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

// "Rotate Marked Files" on JPEGs whose size is not a whole number of MCUs
// (the 1283 x 961 4:2:0 photo that came back recompressed, a 4:4:4 and a
// greyscale file), turned 90, 180 and 270 degrees, with and without an EXIF
// orientation that the turn composes with: the picture is exactly what
// "jpegtran <transform> -trim" makes of the file (the same djpeg output and
// quantisation tables), identify sees the trimmed size and exiftool sees
// orientation 1 and that size.
TEST(ShellReference, AJpegOfPartialMcusIsTurnedLikeJpegtranTrim) {
  for (const char* tool : {"jpegtran", "cjpeg", "djpeg", "exiftool", "identify-im6.q16", "convert-im6.q16"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("shelltrim");
  struct File {
    std::string name, cjpeg;
    int w, h;
  } files[] = {{"s420", "-sample 2x2", 1283, 961}, {"s444", "-sample 1x1", 203, 141}, {"grey", "-grayscale", 130, 97}};
  struct Case {
    int orientation;  // 0: no EXIF block
    int clockwise;
    std::string jpegtran;  // the transformation of the stored picture
  } cases[] = {{0, 90, "-rotate 90"},  {0, 180, "-rotate 180"}, {0, 270, "-rotate 270"},
               {6, 90, "-rotate 180"}, {6, 180, "-rotate 270"}, {6, 270, ""}};
  for (const File& f : files) {
    const fs::path source = dir / (f.name + ".jpg"), pnm = dir / (f.name + ".ppm");
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size " + std::to_string(f.w) + "x" + std::to_string(f.h) +
                                      " -seed 7 plasma: '" + pnm.string() + "'"),
              0);
    ASSERT_EQ(testsupport::RunCommand("cjpeg -quality 90 " + f.cjpeg + " -outfile '" + source.string() + "' '" +
                                      pnm.string() + "'"),
              0);
    for (const Case& c : cases) {
      const std::string name = f.name + "_o" + std::to_string(c.orientation) + "_" + std::to_string(c.clockwise);
      SCOPED_TRACE(name);
      const fs::path file = dir / (name + ".jpg"), expected = dir / (name + "_jpegtran.jpg");
      fs::copy_file(source, file);
      if (c.orientation) {
        ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -n -Orientation=" +
                                          std::to_string(c.orientation) + " -ExifImageWidth=" + std::to_string(f.w) +
                                          " -ExifImageHeight=" + std::to_string(f.h) + " '" + file.string() + "'"),
                  0);
      }
      ASSERT_EQ(testsupport::RunCommand("jpegtran -copy none " + c.jpegtran + " -trim -outfile '" + expected.string() +
                                        "' '" + source.string() + "'"),
                0);

      TThumbsBrowser browser;
      std::string reason;
      ASSERT_EQ(browser.ShellProcessor().RotateJpegFile(file.string(), c.clockwise, &reason), 0) << reason;

      EXPECT_EQ(Output("djpeg -pnm '" + file.string() + "' | md5sum | cut -c1-32"),
                Output("djpeg -pnm '" + expected.string() + "' | md5sum | cut -c1-32"))
          << "the coefficients of jpegtran's trimmed lossless turn";
      EXPECT_EQ(JpegQuantTables(file), JpegQuantTables(expected)) << "no recompression";
      const std::string size = Output("identify-im6.q16 -format '%w %h' '" + expected.string() + "'");
      EXPECT_EQ(Output("identify-im6.q16 -format '%w %h' '" + file.string() + "'"), size);
      if (c.orientation) {
        EXPECT_EQ(Orientation(file), 1);
        EXPECT_EQ(Output("exiftool -s3 -n -ExifImageWidth -ExifImageHeight '" + file.string() + "' | paste -sd' '"),
                  size);
      }
    }
  }
}

namespace {

TShown ShownByTheBrowser(const fs::path& file) {
  TIEBitmap b;
  TShown shown;
  if (!LoadPictureFile(b, file.string())) return shown;
  b.SetPixelFormat(ieRGB24);
  shown.w = b.GetWidth();
  shown.h = b.GetHeight();
  for (int y = 0; y < shown.h; ++y)
    for (int x = 0; x < shown.w; ++x) {
      const RGB3 p = PixelAt(b, x, y);
      shown.rgb += {char(p.r), char(p.g), char(p.b)};
    }
  return shown;
}

int ExifNumber(const fs::path& file, const std::string& tag) {
  std::string out;
  testsupport::RunCommand("exiftool -s3 -n -" + tag + " '" + file.string() + "'", &out);
  try {
    return out.empty() ? 0 : std::stoi(out);
  } catch (...) {
    return 0;
  }
}

}  // namespace

// A camera picture is shown turned by its EXIF orientation; a quarter turn in
// the browser turns what the user sees, whatever the orientation, and the
// EXIF size and thumbnail follow.
TEST(ShellReference, ATurnFollowsWhatTheOrientationShows) {
  if (!testsupport::HaveTool("convert-im6.q16") || !testsupport::HaveTool("exiftool"))
    GTEST_SKIP() << "ImageMagick (convert-im6.q16) or exiftool is not installed";
  if (!IEInitialized()) IEInitialize();
  struct Case {
    int orientation, w, h;
    bool clockwise;
    const char* sampling;
    int keptW, keptH;  // the area of the stored picture the lossless turn keeps
  } cases[] = {
      {1, 64, 48, true, "2x2", 64, 48},  {3, 64, 48, true, "2x2", 64, 48}, {6, 64, 48, true, "2x2", 64, 48},
      {8, 64, 48, true, "2x2", 64, 48},  {6, 64, 48, false, "2x2", 64, 48}, {2, 64, 48, true, "2x2", 64, 48},
      {5, 64, 48, true, "2x2", 64, 48},
      // Not a whole number of MCUs: the edges the transformation moves lose
      // their partial MCUs. Orientation 6 and a clockwise turn make a half
      // turn of the stored picture (right and bottom edges trimmed); 1 and
      // clockwise a quarter turn (bottom edge); 8 and counter-clockwise a
      // half turn; 6 and counter-clockwise nothing at all; 5 and clockwise a
      // mirror (right edge).
      {6, 61, 45, true, "1x1", 56, 40},  {6, 61, 45, true, "2x2", 48, 32}, {1, 61, 45, true, "2x2", 61, 32},
      {8, 61, 45, false, "1x1", 56, 40}, {6, 61, 45, false, "2x2", 61, 45}, {5, 61, 45, true, "2x2", 48, 45},
  };
  const fs::path dir = testsupport::MakeTempDir("shellorient");
  for (const Case& c : cases) {
    const std::string name = "o" + std::to_string(c.orientation) + "_" + std::to_string(c.w) +
                             (c.clockwise ? "_cw_" : "_ccw_") + c.sampling;
    SCOPED_TRACE(name);
    const fs::path file = dir / (name + ".jpg"), thumb = dir / (name + "_thumb.jpg");
    // Four quadrants, as the camera stored them; a thumbnail of the same.
    const std::string draw = "-fill red -draw 'rectangle 0,0 " + std::to_string(c.w / 2 - 1) + "," +
                             std::to_string(c.h / 2 - 1) + "' -fill lime -draw 'rectangle " +
                             std::to_string(c.w / 2) + ",0 " + std::to_string(c.w - 1) + "," +
                             std::to_string(c.h / 2 - 1) + "' -fill blue -draw 'rectangle 0," +
                             std::to_string(c.h / 2) + " " + std::to_string(c.w / 2 - 1) + "," +
                             std::to_string(c.h - 1) + "'";
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                      " xc:yellow " + draw + " -quality 95 -sampling-factor " + c.sampling + " '" +
                                      file.string() + "'"),
              0);
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 '" + file.string() + "' -resize 32x32 '" + thumb.string() + "'"),
              0);
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -n -Orientation=" +
                                      std::to_string(c.orientation) + " -ExifImageWidth=" + std::to_string(c.w) +
                                      " -ExifImageHeight=" + std::to_string(c.h) + " '-ThumbnailImage<=" +
                                      thumb.string() + "' '" + file.string() + "'"),
              0);
    const std::string kept = "-crop " + std::to_string(c.keptW) + "x" + std::to_string(c.keptH) + "+0+0 +repage ";
    const TShown expected =
        ShownByImageMagick(file, kept + (c.clockwise ? "-auto-orient -rotate 90" : "-auto-orient -rotate -90"));
    ASSERT_GT(expected.w, 0);

    const TRotateReport report = TurnMarked(file, c.clockwise ? kMarkClockwise : kMarkCounterClockwise);
    ASSERT_TRUE(report.Failed.empty()) << report.Failed[0];

    const TShown viewer = ShownByImageMagick(file, "-auto-orient");
    // The coefficients are moved, never quantised again: only the rounding
    // of the inverse DCT on turned blocks and the colour smoothing along a
    // trimmed edge differ. A wrong turn moves whole quadrants: a mean
    // difference of about 100.
    const double tolerance = 3;
    const double seen = Difference(viewer, expected), browsed = Difference(ShownByTheBrowser(file), expected);
    EXPECT_TRUE(seen >= 0 && seen <= tolerance) << "a viewer shows " << viewer.w << " x " << viewer.h << ", expected "
                                                << expected.w << " x " << expected.h << ", mean difference " << seen;
    EXPECT_TRUE(browsed >= 0 && browsed <= tolerance) << "the browser shows the same; mean difference " << browsed;
    EXPECT_EQ(ExifNumber(file, "ExifImageWidth"), expected.w);
    EXPECT_EQ(ExifNumber(file, "ExifImageHeight"), expected.h);

    // The thumbnail, as a viewer shows it, is turned too: red lands where the
    // picture has it.
    const fs::path shownThumb = dir / (name + "_after.jpg");
    ASSERT_EQ(testsupport::RunCommand("exiftool -b -ThumbnailImage '" + file.string() + "' > '" +
                                      shownThumb.string() + "'"),
              0);
    std::string orientation;
    testsupport::RunCommand("exiftool -s3 -n -IFD0:Orientation '" + file.string() + "'", &orientation);
    const TShown t = ShownByImageMagick(shownThumb, orientation.empty() || orientation[0] == '1'
                                                        ? std::string()
                                                        : "-orient " + orientation.substr(0, 1) + " -auto-orient");
    ASSERT_GT(t.w, 0);
    EXPECT_EQ(t.w > t.h, expected.w > expected.h) << "the thumbnail has the picture's shape";
    auto redAt = [](const TShown& s, double fx, double fy) {
      const size_t i = (size_t(fy * s.h) * size_t(s.w) + size_t(fx * s.w)) * 3;
      return uint8_t(s.rgb[i]) > 150 && uint8_t(s.rgb[i + 1]) < 100 && uint8_t(s.rgb[i + 2]) < 100;
    };
    for (const auto& [fx, fy] : {std::pair{0.2, 0.2}, {0.8, 0.2}, {0.2, 0.8}, {0.8, 0.8}})
      EXPECT_EQ(redAt(t, fx, fy), redAt(expected, fx, fy)) << "thumbnail quadrant " << fx << ", " << fy;
  }
}

// A TIFF that stores its picture turned (orientation tag) is shown upright
// by the browser; a mark turns it from there, and the file written back
// shows the same in ImageMagick.
TEST(ShellReference, AMarkedTiffWithAnOrientationIsTurnedAsShown) {
  if (!testsupport::HaveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("shelltiff");
  const fs::path file = dir / "turned.tif";
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 40x30 xc:yellow -fill red -draw 'rectangle 0,0 19,14' "
                                    "-fill lime -draw 'rectangle 20,0 39,14' -orient right-top -type TrueColor -depth 8 -compress none '" +
                                    file.string() + "'"),
            0);
  const TShown expected = ShownByImageMagick(file, "-auto-orient -rotate 90");
  ASSERT_EQ(expected.w, 40) << "stored 40 x 30 and turned: 30 x 40 upright, 40 x 30 after the quarter turn";

  const TRotateReport report = TurnMarked(file, kMarkClockwise);
  ASSERT_TRUE(report.Failed.empty()) << report.Failed[0];
  ASSERT_EQ(report.Turned, 1);
  const TShown viewer = ShownByImageMagick(file, "-auto-orient");
  EXPECT_EQ(Difference(viewer, expected), 0) << "ImageMagick shows " << viewer.w << " x " << viewer.h;
  EXPECT_EQ(Difference(ShownByTheBrowser(file), expected), 0) << "and so does the browser";
}

namespace {

// What giftext says of a GIF's colour table, transparency and interlacing.
struct TGifText {
  std::vector<std::string> table;  // "rrh ggh bbh" per entry
  std::string transparentIndex;    // "-1" without
  bool interlaced = false;
};

TGifText GifText(const fs::path& file) {
  TGifText t;
  std::string out;
  if (testsupport::RunCommand("giftext -c '" + file.string() + "'", &out) != 0) return t;
  std::istringstream in(out);
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.find("Global Color Map:") != std::string::npos) {
      inTable = true;
      continue;
    }
    if (inTable && line.find(':') != std::string::npos && line.find('h') != std::string::npos &&
        line.find("Sort Flag") == std::string::npos) {
      // "  0: ffh 00h ffh     1: 00h 00h 00h ..."
      std::istringstream entries(line);
      std::string index, r, g, b;
      while (entries >> index >> r >> g >> b) t.table.push_back(r + " " + g + " " + b);
      continue;
    }
    if (inTable && line.find("Sort Flag") == std::string::npos) inTable = false;
    if (line.find("Transparent Index:") != std::string::npos) t.transparentIndex = line.substr(line.find(':') + 2);
    if (line.find("Image is Interlaced") != std::string::npos) t.interlaced = true;
  }
  return t;
}

}  // namespace

// "Rotate Marked Files" on a GIF of two colours writes it back as the 1-bit
// picture it is, in its own two colours: giftext sees the same colour table,
// transparent index and interlacing before and after, and ImageMagick sees
// what its own -rotate makes of the file (transparent pixels compared by
// their transparency). A GIF of more colours is a palette picture: it stays
// byte for byte and a turned ".bmp" copy is made beside it, which
// ImageMagick sees as its own -rotate of the GIF.
TEST(ShellReference, AGifOfTwoColoursIsTurnedInPlaceAndAPaletteGifGetsABmpCopy) {
  if (!testsupport::HaveTool("convert-im6.q16") || !testsupport::HaveTool("giftext"))
    GTEST_SKIP() << "ImageMagick (convert-im6.q16) or giftext (giflib-tools) is not installed";
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("shellgif");
  struct Case {
    int colours;
    int transparent;  // the transparent index, -1 without
    bool interlaced;
  };
  // Two colours: magenta and black, black transparent (the file that came
  // back black and white).
  const Case cases[] = {{2, 1, false}, {2, -1, false}, {2, 1, true},    {16, 5, false}, {16, -1, true},
                        {16, 5, true}, {256, 200, false}, {256, -1, false}, {256, 0, true}};
  for (const Case& c : cases) {
    gifs::Spec spec{23, 14, {}, 0, {}, {}};
    for (int i = 0; i < c.colours; ++i)
      spec.global.push_back(i == 0 ? gifs::RGB{255, 0, 255} : gifs::RGB{uint8_t(i * 37), uint8_t(i * 11 % 256), uint8_t(255 - i)});
    if (c.colours == 2) spec.global[1] = {0, 0, 0};
    gifs::Frame f = gifs::Solid(0, 0, 23, 14, 0);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 23; ++x) f.indices[size_t(y * 23 + x)] = uint8_t((x * 7 + y * 3 + x * y) % c.colours);
    f.interlaced = c.interlaced;
    f.control = true;
    f.transparent = c.transparent >= 0;
    f.transparentIndex = std::max(c.transparent, 0);
    spec.frames.push_back(f);
    const std::vector<uint8_t> bytes = gifs::Build(spec);
    for (int clockwise : {90, 180, 270}) {
      const std::string name = std::to_string(c.colours) + "c_t" + std::to_string(c.transparent) +
                               (c.interlaced ? "_i_" : "_") + std::to_string(clockwise);
      SCOPED_TRACE(name);
      const fs::path file = dir / (name + ".gif"), expected = dir / (name + "_im.gif");
      const fs::path copy = dir / (name + ".bmp"), opaque = dir / (name + "_im.png");
      WriteFile(file, std::string(bytes.begin(), bytes.end()));
      const TGifText before = GifText(file);
      ASSERT_EQ(before.table.size(), size_t(c.colours));
      ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 '" + file.string() + "' -rotate " + std::to_string(clockwise) +
                                        " '" + expected.string() + "'"),
                0);
      const bool inPlace = c.colours == 2;
      if (clockwise == 180) {
        TThumbsBrowser browser;
        std::string made, reason;
        ASSERT_EQ(browser.ShellProcessor().RotateInPlace(file.string(), 180, &made, &reason), inPlace ? 0 : 2)
            << reason;
        if (!inPlace) {
          EXPECT_EQ(made, copy.string());
        }
      } else {
        const TRotateReport report = TurnMarked(file, clockwise == 90 ? kMarkClockwise : kMarkCounterClockwise);
        ASSERT_TRUE(report.Failed.empty()) << report.Failed[0];
        ASSERT_EQ(report.Turned, inPlace ? 1 : 0) << "written back in place";
        ASSERT_EQ(report.Copies, inPlace ? std::vector<std::string>{} : std::vector<std::string>{copy.string()});
      }
      if (!inPlace) {
        EXPECT_EQ(testsupport::ReadFileBytes(file), std::string(bytes.begin(), bytes.end())) << "the GIF stays";
        // The copy has no transparency: it shows the colours under it.
        ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 '" + file.string() + "' -alpha off -rotate " +
                                          std::to_string(clockwise) + " '" + opaque.string() + "'"),
                  0);
        EXPECT_EQ(rgba::Compare(rgba::ImageMagick(copy.string(), dir), rgba::ImageMagick(opaque.string(), dir), 0), "");
        continue;
      }
      const TGifText after = GifText(file);
      // An opaque picture of two colours is written the two-colour way, the
      // darker (black) first; with a transparent index the table stays.
      const std::vector<std::string> table =
          c.transparent < 0 ? std::vector<std::string>{before.table[1], before.table[0]} : before.table;
      EXPECT_EQ(after.table, table) << "the colour table";
      EXPECT_EQ(after.transparentIndex, before.transparentIndex);
      EXPECT_EQ(after.interlaced, c.interlaced);
      EXPECT_EQ(rgba::Compare(rgba::ImageMagick(file.string(), dir), rgba::ImageMagick(expected.string(), dir), 0, true),
                "");
    }
  }
}
