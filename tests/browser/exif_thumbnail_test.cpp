/*
 * Tests the browser's EXIF thumbnail handling and its picture load and save wrappers. Orientation
 * values are checked against StoredOf, which maps each displayed pixel to the stored pixel it
 * should show. GIF saving is checked to keep the frame's place, and the colour management setting
 * is checked to apply to one load only. The ExifThumbnailFile fixture writes JPEGs that carry
 * EXIF. These files are turned, rebuilt and have their thumbnails replaced, with checks that
 * everything outside the thumbnail stays as it was, that a write that fails leaves the file
 * untouched, and that new thumbnails use the same quantisation as the block writer.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser_picture_io.h"
#include "browser/exif_thumbnail.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "imageio/imaging_io.h"
#include "imaging/jpeg_markers.h"
#include "imaging/resample_filters.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

// Where the stored pixel (sx, sy) of a W x H picture shows for each EXIF
// orientation, from the EXIF definition: the displayed (x, y) reads stored...
struct StoredOf {
  // W and H are the stored picture's size before any orientation is applied.
  int W, H;
  // For orientation o and displayed (x, y), it writes into sx and sy the stored pixel that should
  // appear there; o = 1 and any value outside 2..8 map each pixel to itself. Example for o = 6
  // with W = 4 and H = 3: displayed (0, 0) reads stored (0, 2), the bottom-left, so the left
  // column becomes the top row.
  void operator()(int o, int x, int y, int& sx, int& sy) const {
    switch (o) {
      case 2: sx = W - 1 - x, sy = y; break;
      case 3: sx = W - 1 - x, sy = H - 1 - y; break;
      case 4: sx = x, sy = H - 1 - y; break;
      case 5: sx = y, sy = x; break;                  // transpose
      case 6: sx = y, sy = H - 1 - x; break;          // shown turned a quarter clockwise
      case 7: sx = W - 1 - y, sy = H - 1 - x; break;  // transverse
      case 8: sx = W - 1 - y, sy = x; break;          // shown turned a quarter counter-clockwise
      default: sx = x, sy = y; break;
    }
  }
};

// Returns the whole file as bytes, for splicing segments and for comparing bytes.
std::vector<uint8_t> Bytes(const fs::path& p) {
  const std::string s = ReadFile(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(ExifOrientation, EveryValueTurnsOrMirrorsAsTheStandardSays) {
  const int W = 4, H = 3;
  const StoredOf stored{W, H};
  // Values 0 and 9 lie outside EXIF's 1..8, and the oracle expects them to leave the picture
  // unchanged.
  for (int o = 0; o <= 9; ++o) {
    // Each pixel carries its own stored coordinates (red = 40x, green = 40y), so a displayed pixel
    // shows where it came from; with W = 4 the values stay within 0..120.
    auto b = Picture(W, H, [](int x, int y) { return RGB3{uint8_t(x * 40), uint8_t(y * 40), 100}; });
    ApplyExifOrientation(*b, o);
    // Orientations 5 to 8 transpose or turn by a quarter, which swaps the sides: 4 x 3 becomes 3 x
    // 4.
    const bool swapped = o >= 5 && o <= 8;
    ASSERT_EQ(b->GetWidth(), swapped ? H : W) << "orientation " << o;
    ASSERT_EQ(b->GetHeight(), swapped ? W : H) << "orientation " << o;
    for (int y = 0; y < b->GetHeight(); ++y)
      for (int x = 0; x < b->GetWidth(); ++x) {
        int sx, sy;
        stored(o, x, y, sx, sy);
        const RGB3 p = PixelAt(*b, x, y);
        EXPECT_EQ(p.r, sx * 40) << "orientation " << o << " at " << x << "," << y;
        EXPECT_EQ(p.g, sy * 40) << "orientation " << o << " at " << x << "," << y;
      }
  }
}

// A GIF converted to GIF keeps its frame where the source placed it on its
// screen; the source's colour profiles and kept markers are not written.
TEST(BrowserPictureSave, ConvertedGifKeepsItsFramePlace) {
  const fs::path dir = testsupport::MakeTempDir("browsersave");
  const fs::path source = dir / "framed.gif", target = dir / "framed1.gif";
  {
    auto picture = Solid(6, 4, RGB3{200, 40, 40});
    TImagingIO io;
    io.SetAttachedIEBitmap(picture.get());
    // These place the 6 x 4 frame at (10, 3) on the GIF's screen.
    io.Params().GIF_XPOS = 10;
    io.Params().GIF_YPOS = 3;
    io.SaveToFile(source);
    ASSERT_FALSE(io.Aborting);
  }
  TIEBitmap loaded;
  TImagingIO io;
  io.SetAttachedIEBitmap(&loaded);
  LoadFileForBrowser(io, source.string());
  ASSERT_EQ(io.Params().GIF_XPOS, 10);
  ASSERT_TRUE(io.Params().DEFAULT_ICC) << "the browser's load names its output profile";
  // 0xFE is the JPEG comment marker. It is added to the kept markers so the test can see the
  // browser's save clear them.
  io.Params().JPEG_MARKERLIST.Obtain<TIEMarkerList>().AddMarker(0xFE, "note", 4);
  SaveFileForBrowser(io, target.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_FALSE(io.Params().DEFAULT_ICC);
  EXPECT_EQ(io.Params().JPEG_MARKERLIST.Obtain<TIEMarkerList>().GetCount(), 0);

  TImagingIO check;
  check.ReadParamsFromFile(target);
  EXPECT_EQ(check.Params().GIF_XPOS, 10);
  EXPECT_EQ(check.Params().GIF_YPOS, 3);
  // The screen is 16 x 7 because the frame's place plus its size gives 10 + 6 and 3 + 4.
  EXPECT_EQ(check.Params().GIF_WINWIDTH, 16);
  EXPECT_EQ(check.Params().GIF_WINHEIGHT, 7);
}

// The browser's load applies the file's profile for that load alone: the
// component's own choice holds again for its next loads, also after a load
// that fails.
TEST(BrowserPictureLoad, ColourManagementIsChosenForOneLoadOnly) {
  const fs::path dir = testsupport::MakeTempDir("browserload");
  const fs::path good = dir / "plain.bmp";
  {
    auto picture = Solid(6, 4, RGB3{200, 40, 40});
    TImagingIO io;
    io.SetAttachedIEBitmap(picture.get());
    io.SaveToFile(good);
    ASSERT_FALSE(io.Aborting);
  }
  // std::nullopt means the component makes no choice of its own; off and on are the explicit
  // choices.
  const std::optional<bool> choices[] = {std::nullopt, false, true};
  // Two kinds of load times two files times three choices gives 12 loads. The missing file makes
  // the load fail.
  for (const bool thumbnail : {false, true})
    for (const fs::path& file : {good, dir / "missing.bmp"})
      for (const std::optional<bool>& choice : choices) {
        TIEBitmap loaded;
        TImagingIO io;
        io.SetAttachedIEBitmap(&loaded);
        io.ColorManagement = choice;
        io.Params().GETTHUMBNAIL = thumbnail;
        // A failed load may throw. The exception is swallowed because the test only checks what
        // the load leaves behind.
        try {
          LoadFileForBrowser(io, file.string());
        } catch (const std::exception&) {
        }
        const std::string what = file.filename().string() + (thumbnail ? ", thumbnail" : ", picture") + ", choice " +
                                 (choice ? (*choice ? "on" : "off") : "none");
        // The component's own choice must be the same after the load as before it, even when the
        // load threw.
        EXPECT_EQ(io.ColorManagement, choice) << what;
        if (file == good) {
          // After a successful load, the load's own settings show colour management on for a full
          // picture and off for a thumbnail, whatever the component chose.
          EXPECT_EQ(io.Params().ColorManagement, !thumbnail) << what << ": the load itself";
        }
      }
}

class ExifThumbnailFile : public ::testing::Test {
 protected:
  void SetUp() override { dir = testsupport::MakeTempDir("exifthumb"); }
  // Writes a 400 x 300 quadrant picture with the given thumbnail (none when it is null) and
  // orientation. A failure is only recorded, so the test goes on to its own checks.
  fs::path Make(const std::string& name, TIEBitmap* thumbnail, int orientation) {
    const fs::path p = dir / name;
    auto picture = Quadrants(400, 300);
    EXPECT_TRUE(WriteJpegWithExif(p, *picture, thumbnail, orientation));
    return p;
  }
  // Returns false when the file has no thumbnail or its bytes do not decode.
  static bool Thumbnail(const fs::path& p, TIEBitmap& out) {
    return DecodeExifThumbnail(ReadExifThumbnailBytes(p.string()), out);
  }
  // Returns -1 when no EXIF segment is found, which keeps that case apart from any tag value.
  static int Orientation(const fs::path& p) {
    TJpegExifSegment s;
    return ReadJpegExifSegment(p.string(), s) ? ExifBlockOrientation(s.Block) : -1;
  }
  fs::path dir;
};

TEST_F(ExifThumbnailFile, ReadsTheThumbnailAsStored) {
  auto thumb = Quadrants(160, 120);
  const fs::path p = Make("a.jpg", thumb.get(), 6);
  TIEBitmap t;
  ASSERT_TRUE(Thumbnail(p, t));
  EXPECT_EQ(t.GetWidth(), 160);
  EXPECT_EQ(t.GetHeight(), 120);
  // The top-left is red, as in stored order even though the orientation is 6, so decoding does not
  // apply the orientation.
  EXPECT_TRUE(Near(PixelAt(t, 5, 5), {220, 20, 20})) << "not turned by the orientation";
  EXPECT_EQ(Orientation(p), 6);
}

TEST_F(ExifThumbnailFile, TurningKeepsThePictureTheTagsAndTheOtherSegments) {
  auto thumb = Quadrants(160, 120);
  const fs::path p = Make("turn.jpg", thumb.get(), 6);
  // An XMP packet and a comment after the EXIF segment must survive.
  TJpegExifSegment seg;
  ASSERT_TRUE(ReadJpegExifSegment(p.string(), seg));
  std::vector<uint8_t> file = Bytes(p);
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>";
  // An APP1 segment: marker FF E1, then a big-endian length that counts its own two bytes (hence
  // +2), then the payload.
  std::vector<uint8_t> extra{0xFF, 0xE1, uint8_t((xmp.size() + 2) >> 8), uint8_t(xmp.size() + 2)};
  extra.insert(extra.end(), xmp.begin(), xmp.end());
  const std::string comment = "kept comment";
  // A COM segment. The high length byte can be 0 because the 12-byte comment gives a length of 14.
  extra.insert(extra.end(), {0xFF, 0xFE, 0, uint8_t(comment.size() + 2)});
  extra.insert(extra.end(), comment.begin(), comment.end());
  file.insert(file.begin() + seg.End, extra.begin(), extra.end());
  WriteFile(p, std::string(file.begin(), file.end()));
  // Everything from the end of the EXIF segment to the end of the file is recorded (XMP, comment
  // and picture data) for a byte comparison after the turn.
  const std::vector<uint8_t> tailBefore(file.begin() + seg.End, file.end());

  ASSERT_TRUE(RotateExifThumbnail(p.string(), 270));  // a quarter turn clockwise

  TIEBitmap t;
  ASSERT_TRUE(Thumbnail(p, t));
  ASSERT_EQ(t.GetWidth(), 120);
  ASSERT_EQ(t.GetHeight(), 160);
  EXPECT_TRUE(Near(PixelAt(t, 5, 5), {20, 20, 220})) << "top-left shows the old bottom-left";
  EXPECT_TRUE(Near(PixelAt(t, 114, 5), {220, 20, 20})) << "top-right shows the old top-left";
  EXPECT_EQ(Orientation(p), 1) << "written as 1, not 0";

  // The segment is read again because a new thumbnail can change the EXIF segment's size, which
  // moves the offset where the tail begins.
  ASSERT_TRUE(ReadJpegExifSegment(p.string(), seg));
  const std::vector<uint8_t> after = Bytes(p);
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + seg.End, after.end()), tailBefore)
      << "XMP, comment and the picture's data are untouched";
  TImagingIO io;
  io.ReadParamsFromFile(p);
  // The main EXIF tags still hold the values the fixture wrote.
  EXPECT_EQ(io.Params().EXIF_MAKE, "Vardo Test Camera");
  EXPECT_EQ(io.Params().EXIF_DATETIMEORIGINAL, "2004:05:06 12:34:56");
  // A width of 400 shows that the main picture was not turned.
  EXPECT_EQ(io.Params().WIDTH, 400);
}

// Angles other than quarter turns: a whole turn keeps the thumbnail and
// writes the orientation; any other angle turns the thumbnail (counter-
// clockwise positive) on a picture grown to hold it.
TEST_F(ExifThumbnailFile, TurningByAnyAngleTurnsTheThumbnailAndWritesTheOrientation) {
  struct Case {
    double angle;
    int width, height;  // of the turned 160 x 120 thumbnail, within 2 pixels
    int dx, dy;         // where the red quadrant's point (-40, -30) from the centre lands
  };
  // Whole turns (0, 360, -720) keep 160 x 120. At 45 degrees both sides are (160 + 120) * 0.707 =
  // 198. At -30 the width is 160 * 0.866 + 120 * 0.5 = 199 and the height is 160 * 0.5 + 120 *
  // 0.866 = 184. With y pointing down, (-40, -30) turned by 45 goes to (-70 * 0.707, 10 * 0.707),
  // which is about (-50, 7).
  const Case cases[] = {
      {0, 160, 120, -40, -30},  {360, 160, 120, -40, -30}, {-720, 160, 120, -40, -30},
      {45, 198, 198, -50, 7},   {-30, 199, 184, -20, -46},
  };
  for (const Case& c : cases) {
    auto thumb = Quadrants(160, 120);
    // Each angle gets its own file, named after the whole-number angle.
    const fs::path p = Make("any" + std::to_string(int(c.angle)) + ".jpg", thumb.get(), 6);
    ASSERT_TRUE(RotateExifThumbnail(p.string(), c.angle)) << c.angle;
    EXPECT_EQ(Orientation(p), 1) << c.angle;
    TIEBitmap t;
    ASSERT_TRUE(Thumbnail(p, t)) << c.angle;
    EXPECT_NEAR(t.GetWidth(), c.width, 2) << c.angle;
    EXPECT_NEAR(t.GetHeight(), c.height, 2) << c.angle;
    const int x = t.GetWidth() / 2 + c.dx, y = t.GetHeight() / 2 + c.dy;
    EXPECT_TRUE(Near(PixelAt(t, x, y), {220, 20, 20})) << c.angle << " at " << x << "," << y;
    TImagingIO io;
    io.ReadParamsFromFile(p);
    EXPECT_EQ(io.Params().WIDTH, 400) << "the picture stays as it was";
  }
}

TEST_F(ExifThumbnailFile, FilesWithoutExifAreLeftAlone) {
  const fs::path p = dir / "plain.jpg";
  auto picture = Quadrants(64, 48);
  ASSERT_TRUE(WriteJpeg(p, *picture));
  const std::string before = ReadFile(p);
  // A JPEG without EXIF is refused by both calls and stays byte for byte as it was.
  EXPECT_FALSE(RotateExifThumbnail(p.string(), 90));
  EXPECT_FALSE(RebuildExifThumbnail(p.string(), true));
  EXPECT_EQ(ReadFile(p), before);
  // A file that is not a JPEG is also refused, and its text is kept.
  WriteFile(dir / "text.jpg", "not a picture");
  EXPECT_FALSE(RotateExifThumbnail((dir / "text.jpg").string(), 90));
  EXPECT_EQ(ReadFile(dir / "text.jpg"), "not a picture");
}

// Files may grow only to `bytes` while it lives: writes past that fail for
// every user, root too, so a save can be made to fail anywhere.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered; the hard limit stays as it was.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // The default action of SIGXFSZ ends the process, so the signal is ignored. A write past the
    // limit then fails with an error instead.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the previous limit and signal handler when the object goes out of scope.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST_F(ExifThumbnailFile, AFileThatCannotBeWrittenRaisesAndStaysAsItWas) {
  // The 160 x 160 square does not fit the 4:3 picture, so the rebuild case also has work to do.
  auto square = Solid(160, 160, {0, 0, 0});
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> run;
  };
  const Case cases[] = {
      {"quarter turn", [](const std::string& f) { return RotateExifThumbnail(f, 90); }},
      {"turn by 30 degrees", [](const std::string& f) { return RotateExifThumbnail(f, 30); }},
      {"rebuild", [](const std::string& f) { return RebuildExifThumbnail(f, true); }},
  };
  for (const Case& c : cases) {
    const fs::path p = Make(std::string("locked ") + c.what + ".jpg", square.get(), 6);
    const std::string before = ReadFile(p);
    // The file must be larger than 2048 bytes so that the 1024-byte limit is sure to stop any
    // rewrite of it.
    ASSERT_GT(before.size(), 2048u);
    {
      FileSizeLimit limit(1024);
      // The failure must come out as an EStreamError exception, not as a return of false.
      EXPECT_THROW(c.run(p.string()), EStreamError) << c.what;
    }
    // After the failed write, the original file is still byte for byte the same.
    EXPECT_EQ(ReadFile(p), before) << c.what;
    // With room to write, the same call goes through.
    EXPECT_TRUE(c.run(p.string())) << c.what;
    EXPECT_NE(ReadFile(p), before) << c.what;
  }
}

TEST_F(ExifThumbnailFile, TurningWithoutAThumbnailMakesOneFromThePicture) {
  const fs::path p = Make("none.jpg", nullptr, 6);
  TIEBitmap t;
  ASSERT_FALSE(Thumbnail(p, t));
  // There is no thumbnail to turn, yet the call succeeds and writes one.
  ASSERT_TRUE(RotateExifThumbnail(p.string(), 270));
  ASSERT_TRUE(Thumbnail(p, t));
  EXPECT_EQ(t.GetWidth(), 150);
  EXPECT_EQ(t.GetHeight(), 112) << "150 / (400 / 300) = 112.5, halves to even";
  EXPECT_TRUE(Near(PixelAt(t, 3, 3), {220, 20, 20}));
  EXPECT_EQ(Orientation(p), 1);
}

TEST_F(ExifThumbnailFile, RebuildOnlyWhenTheShapeIsWrongOrForced) {
  auto fitting = Quadrants(160, 120);
  const fs::path good = Make("good.jpg", fitting.get(), 6);
  const std::string before = ReadFile(good);
  // A 160 x 120 thumbnail already fits the 4:3 picture, so an unforced rebuild returns false and
  // the file is left unchanged.
  EXPECT_FALSE(RebuildExifThumbnail(good.string(), false));
  EXPECT_EQ(ReadFile(good), before);

  auto square = Solid(160, 160, {0, 0, 0});
  const fs::path bad = Make("bad.jpg", square.get(), 6);
  ASSERT_TRUE(RebuildExifThumbnail(bad.string(), false));
  TIEBitmap t;
  ASSERT_TRUE(Thumbnail(bad, t));
  // The rebuilt thumbnail has the picture's 4:3 shape.
  EXPECT_EQ(t.GetWidth(), 160);
  EXPECT_EQ(t.GetHeight(), 120);
  EXPECT_TRUE(Near(PixelAt(t, 150, 110), {230, 230, 20})) << "made from the picture as stored";
  EXPECT_EQ(Orientation(bad), 6) << "a thumbnail as stored keeps the orientation valid";
}

// The new thumbnail is the whole picture resampled with Lanczos3, not a
// reduced read of the JPEG resampled further.
TEST_F(ExifThumbnailFile, ARebuiltThumbnailIsResampledFromTheWholePicture) {
  // Stripes three pixels bright and three dark are detail that a reduced read and a full-size
  // resample render visibly differently.
  TIEBitmap stripes(1200, 800, ieRGB24);
  for (int y = 0; y < 800; ++y) {
    uint8_t* row = stripes.GetScanline(y);
    for (int x = 0; x < 1200; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = x % 6 < 3 ? 250 : 10;
  }
  auto square = Solid(160, 160, {0, 0, 0});
  const fs::path p = dir / "stripes.jpg";
  // The square thumbnail does not fit the 3:2 picture, so even the unforced rebuild that follows
  // makes a new one.
  ASSERT_TRUE(WriteJpegWithExif(p, stripes, square.get(), 1));
  ASSERT_TRUE(RebuildExifThumbnail(p.string(), false));
  TIEBitmap thumb;
  ASSERT_TRUE(Thumbnail(p, thumb));
  ASSERT_EQ(thumb.GetWidth(), 160);
  ASSERT_EQ(thumb.GetHeight(), 107) << "160 / 1.5 = 106.7";

  // Both roads, from the picture as the file now holds it.
  auto resampled = [&](bool reducedRead) {
    TIEBitmap read;
    TImagingIO io;
    io.SetAttachedIEBitmap(&read);
    if (reducedRead) {
      io.Params().JPEG_SCALE = 0;
      io.Params().WIDTH = io.Params().HEIGHT = 160;
    }
    io.LoadFromFile(p);
    read.SetPixelFormat(ieRGB24);
    auto out = std::make_unique<TIEBitmap>(160, 107, ieRGB24);
    ResampleIEBitmap(read, *out, rfLanczos3, TIEProgressRec{});
    return out;
  };
  // The mean absolute difference per channel byte over the whole 160 x 107 area.
  auto meanDifference = [](TIEBitmap& a, TIEBitmap& b) {
    double sum = 0;
    for (int y = 0; y < 107; ++y)
      for (int x = 0; x < 160 * 3; ++x) sum += std::abs(int(a.GetScanline(y)[x]) - int(b.GetScanline(y)[x]));
    return sum / (160.0 * 3 * 107);
  };
  auto whole = resampled(false), reduced = resampled(true);
  const double roads = meanDifference(*whole, *reduced);
  // This precondition keeps the test meaningful: if the two ways of making the thumbnail did not
  // clearly differ, being near one of them would prove nothing.
  ASSERT_GT(roads, 4.0) << "the two roads give visibly different thumbnails";
  EXPECT_LT(meanDifference(thumb, *whole), roads / 3) << "near the whole picture's resampling";
}

// The quantisation table a JPEG codes its first component with; empty when
// the bytes hold none.
std::vector<int> FirstQuantTable(const std::vector<uint8_t>& jpeg) {
  // Walks the marker segments, starting after the two-byte start marker. Each segment is FF, a
  // marker byte and a two-byte big-endian length that counts itself, so the next segment starts at
  // i + 2 + length.
  for (size_t i = 2; i + 4 < jpeg.size();) {
    // Any byte other than FF where a segment should start ends the search with an empty result.
    if (jpeg[i] != 0xFF) return {};
    const uint8_t marker = jpeg[i + 1];
    const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    // A DQT segment (0xDB) is taken when its length of at least 67 holds 2 length bytes, 1 byte
    // with the table id and 64 entries, and when that id (the low four bits) is 0. The 64 entries
    // start at i + 5.
    if (marker == 0xDB && length >= 67 && i + 5 + 64 <= jpeg.size() && (jpeg[i + 4] & 0x0F) == 0)
      return std::vector<int>(jpeg.begin() + long(i) + 5, jpeg.begin() + long(i) + 5 + 64);
    // SOS (0xDA) starts the coded data, so the search stops there.
    if (marker == 0xDA) return {};
    i += 2 + length;
  }
  return {};
}

// Every thumbnail written into a file is coded the way the EXIF block writer
// codes one (as the fixture's files were made): the same quality.
TEST_F(ExifThumbnailFile, NewThumbnailsAreCodedAsTheBlockWriterCodesThem) {
  auto thumb = Quadrants(160, 120);
  const fs::path made = Make("ref.jpg", thumb.get(), 1);
  // The reference table comes from a thumbnail that the fixture's block writer coded.
  const std::vector<int> writers = FirstQuantTable(ReadExifThumbnailBytes(made.string()));
  ASSERT_EQ(writers.size(), 64u);
  struct Case {
    const char* what;
    bool withThumbnail;
    std::function<bool(const std::string&)> run;
  };
  const Case cases[] = {
      {"quarter turn", true, [](const std::string& f) { return RotateExifThumbnail(f, 90); }},
      {"turn by 30 degrees", true, [](const std::string& f) { return RotateExifThumbnail(f, 30); }},
      {"turn without a thumbnail", false, [](const std::string& f) { return RotateExifThumbnail(f, 270); }},
      {"forced rebuild", true, [](const std::string& f) { return RebuildExifThumbnail(f, true); }},
  };
  for (const Case& c : cases) {
    auto t = Quadrants(160, 120);
    const fs::path p = Make(std::string(c.what) + ".jpg", c.withThumbnail ? t.get() : nullptr, 1);
    ASSERT_TRUE(c.run(p.string())) << c.what;
    // Each operation's new thumbnail must have the same table 0 as the block writer's thumbnail.
    EXPECT_EQ(FirstQuantTable(ReadExifThumbnailBytes(p.string())), writers) << c.what;
  }
}

TEST_F(ExifThumbnailFile, ReplacingGrowsMovesAndRefusesOversizedBlocks) {
  // A tiny 16 x 12 thumbnail makes any replacement larger, so the block has to grow.
  auto thumb = Solid(16, 12, {10, 200, 10});
  const fs::path p = Make("grow.jpg", thumb.get(), 1);
  TJpegExifSegment seg;
  ASSERT_TRUE(ReadJpegExifSegment(p.string(), seg));
  const std::vector<uint8_t> small = ExifThumbnailBytes(seg.Block);
  ASSERT_FALSE(small.empty());

  // A larger thumbnail: made and read back whole.
  auto big = Quadrants(160, 120);
  TImagingIO io;
  io.SetAttachedIEBitmap(big.get());
  TMemoryStream s;
  io.SaveToStreamFormat(s, ioJPEG);
  const std::vector<uint8_t> jpeg(s.Memory(), s.Memory() + s.Size());
  ASSERT_GT(jpeg.size(), small.size());
  std::vector<uint8_t> out;
  // The new thumbnail is 160 x 120 and the orientation is 0; the new block goes into out.
  ASSERT_TRUE(ReplaceExifThumbnail(seg.Block, jpeg, 160, 120, 0, out));
  EXPECT_EQ(ExifThumbnailBytes(out), jpeg);
  EXPECT_EQ(ExifBlockOrientation(out), 1) << "orientation 0 leaves the tag";

  // 70000 bytes cannot fit, because a JPEG segment's 16-bit length caps it at 65535 bytes.
  std::vector<uint8_t> huge(70000, 0xAB);
  std::vector<uint8_t> untouched{1, 2, 3};
  EXPECT_FALSE(ReplaceExifThumbnail(seg.Block, huge, 10, 10, 1, untouched));
  // When the block is refused, the output vector is left exactly as it was passed in.
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));

  // Cut blocks: the thumbnail that no longer lies inside is not read.
  for (size_t cut : {size_t(3), size_t(8), size_t(14), seg.Block.size() / 2, seg.Block.size() - 1}) {
    const std::vector<uint8_t> broken(seg.Block.begin(), seg.Block.begin() + long(cut));
    EXPECT_TRUE(ExifThumbnailBytes(broken).empty()) << cut;
  }
}

}  // namespace
