// GIF, PNG, Targa and icon files written by the editor's save routines
// through the picture classes, read back by those classes (and the GIF data
// by a small reader of the tests), and the save through the main window's
// dialog for the same formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/picture_load_save.h"
#include "app/picture_open_save.h"
#include "document_fixture.h"
#include "formats/gif_test_decoder.h"
#include "formats/png_image.h"
#include "formats/targa_image.h"
#include "platform/canvas.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;
using doctest::FillPattern;
using doctest::SamePixels;

std::vector<uint8_t> FileBytes(const fs::path& file) {
  TMemoryStream s;
  s.LoadFromFile(file);
  return {s.Memory(), s.Memory() + s.Size()};
}

// The colour of a pixel by the frame's own table, else the file's.
TColor GifColour(const giftest::Frame& f, int x, int y, const std::vector<uint8_t>& globalTable = {}) {
  const std::vector<uint8_t>& table = f.localTable.empty() ? globalTable : f.localTable;
  const size_t i = 3 * size_t(f.pixels[size_t(y) * size_t(f.width) + size_t(x)]);
  if (i + 2 >= table.size()) return TColor(0xFFFFFFFF);  // an index past the table
  return RGB(table[i], table[i + 1], table[i + 2]);
}

class PictureClassSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doctest::EnsureCodecs();  // the input/output writes some GIFs
    dir = testsupport::MakeTempDir("pcs");
  }
  fs::path dir;
};

TEST_F(PictureClassSaveTest, PngAtEachDepthReadsBack) {
  TBitmap picture;
  FillPattern(picture, 12, 7, 40);  // 84 colours
  // A true-colour write sets the picture itself to its depth: compare with
  // the colours as they were.
  TBitmap colours24;
  colours24.Assign(picture);
  struct Case {
    int bits, channels;
    bool exact;
  } cases[] = {{24, 3, true}, {32, 4, true}, {8, 3, true}, {4, 3, false}, {1, 3, false}};
  for (const Case& c : cases) {
    const fs::path file = dir / ("p" + std::to_string(c.bits) + ".PNG");
    ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 80, false, false, false, c.bits)) << c.bits;
    TPngImage png;
    png.LoadFromFile(file);
    EXPECT_EQ(png.Channels(), c.channels) << c.bits;
    TBitmap back;
    png.CopyToBitmap(back, 0, 0);
    back.SetPixelFormat(pf24bit);
    if (c.exact) {
      EXPECT_TRUE(SamePixels(back, colours24)) << c.bits;
    } else {
      std::set<TColor> colours;
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x) colours.insert(back.GetPixel(x, y));
      EXPECT_LE(colours.size(), size_t(1) << c.bits) << c.bits;
      EXPECT_GE(colours.size(), 2u) << c.bits;
    }
  }
  EXPECT_EQ(picture.PixelFormat(), pf32bit) << "set by the 32-bit write; the palette writes after it work on copies";
}

TEST_F(PictureClassSaveTest, A16BitPngRequestWritesNothing) {
  TBitmap picture;
  FillPattern(picture, 12, 7, 40);
  const fs::path file = dir / "p16.png";
  EXPECT_FALSE(SaveBitmapByExtension(picture, file.string(), 80, false, false, false, 16));
  EXPECT_FALSE(fs::exists(file)) << "the PNG class takes no 16-bit bitmap";
}

// A true-colour PNG is written from the caller's bitmap itself, set to the
// depth asked for; a palette PNG from a reduced copy.
TEST_F(PictureClassSaveTest, TrueColourPngSetsTheCallersBitmapToItsDepth) {
  const struct {
    TPixelFormat start;
    int bits;
    TPixelFormat after;
    bool written;
  } cases[] = {{pf24bit, 32, pf32bit, true}, {pf32bit, 24, pf24bit, true}, {pf24bit, 16, pf16bit, false},
               {pf24bit, 8, pf24bit, true}, {pf32bit, 4, pf32bit, true}};
  for (const auto& c : cases) {
    TBitmap picture;
    FillPattern(picture, 12, 7, 40);
    picture.SetPixelFormat(c.start);
    const fs::path file = dir / ("depth" + std::to_string(c.bits) + ".png");
    EXPECT_EQ(SaveBitmapByExtension(picture, file.string(), 80, false, false, false, c.bits), c.written) << c.bits;
    EXPECT_EQ(picture.PixelFormat(), c.after) << c.bits << " bits from format " << int(c.start);
    EXPECT_EQ(picture.Width(), 12);
  }
}

TEST_F(PictureClassSaveTest, TargaReadsBackIdentically) {
  TBitmap picture;
  FillPattern(picture, 9, 5, 3);
  const fs::path file = dir / "t.tga";
  ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 80, false, false, false, 24));
  EXPECT_EQ(fs::file_size(file), 18u + 9 * 5 * 3);
  TTarga targa;
  targa.LoadFromFile(file);
  TBitmap back;
  back.Assign(targa.Image());
  back.SetPixelFormat(pf24bit);
  EXPECT_TRUE(SamePixels(back, picture));
}

TEST_F(PictureClassSaveTest, GifKeepsColoursThatFitAndRefusesBitsItCannotHold) {
  TBitmap picture;
  FillPattern(picture, 16, 10, 9);  // 160 colours: all fit in 256
  for (bool dither : {false, true}) {
    const fs::path file = dir / (dither ? "d.gif" : "n.gif");
    ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 80, false, dither, false, 8));
    const giftest::File gif = giftest::Parse(FileBytes(file));
    ASSERT_EQ(gif.error, "");
    EXPECT_EQ(gif.signature, "GIF87a");
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(GifColour(gif.frames[0], x, y), picture.GetPixel(x, y)) << x << "," << y;
  }
  // Fewer colours than the picture has: 2^bits entries.
  const fs::path few = dir / "few.gif";
  ASSERT_TRUE(SaveBitmapByExtension(picture, few.string(), 80, false, true, false, 3));
  const giftest::File gif = giftest::Parse(FileBytes(few));
  ASSERT_EQ(gif.error, "");
  EXPECT_EQ(gif.frames[0].localTable.size(), 24u);
  // Two bits is not a GIF colour reduction depth: nothing is written.
  EXPECT_FALSE(SaveBitmapByExtension(picture, (dir / "two.gif").string(), 80, false, false, false, 2));
  EXPECT_FALSE(fs::exists(dir / "two.gif"));
}

TEST_F(PictureClassSaveTest, TransparentGifMarksTheColourOfTheFirstPixel) {
  TBitmap picture(6, 3, pf24bit);
  picture.Canvas().Brush.Color = RGB(200, 10, 10);
  picture.Canvas().FillRect(Rect(0, 0, 6, 3));
  picture.SetPixel(5, 2, RGB(205, 15, 0));  // within 20 of the key: transparent too
  picture.SetPixel(4, 2, RGB(0, 0, 255));
  const fs::path file = dir / "key.gif";
  ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 80, false, false, true, 8));
  const giftest::File gif = giftest::Parse(FileBytes(file));
  ASSERT_EQ(gif.error, "");
  EXPECT_EQ(gif.signature, "GIF89a");
  ASSERT_EQ(gif.frames[0].extensions.size(), 1u);
  const std::vector<uint8_t>& gce = gif.frames[0].extensions[0];
  ASSERT_EQ(gce.size(), 7u);  // label, size 4, four bytes, terminator
  EXPECT_EQ(gce[0], 249);
  EXPECT_EQ(gce[2] & 1, 1) << "transparent colour given";
  const int key = gce[5];
  const giftest::Frame& f = gif.frames[0];
  EXPECT_EQ(f.pixels[0], key);
  EXPECT_EQ(f.pixels[size_t(2 * 6 + 5)], key);
  EXPECT_NE(f.pixels[size_t(2 * 6 + 4)], key);
}

// A picture of 4 x 4 blocks of at most 256 colours, so that every route
// keeps them all, no two closer than 25 in some channel, so that a
// transparency key takes no colour but its own.
void FillBlocks(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, RGB(uint8_t(x / 4 % 10 * 25), uint8_t(y / 4 % 10 * 25), uint8_t(90 + (x / 40 + y / 40) * 50)));
}

// Pictures of at least 24 pixels each way saved without dithering go through
// the input/output writer (interlaced, one global table, the transparency
// colour in its control block); smaller ones and dithered ones go through the
// GIF class (not interlaced).
TEST_F(PictureClassSaveTest, GifRouteFollowsSizeAndDithering) {
  const struct {
    int w, h;
    bool dither, transparent, throughIO;
  } cases[] = {{24, 24, false, false, true},  {60, 40, false, true, true},  {23, 60, false, false, false},
               {20, 100, false, false, false}, {100, 20, false, true, false}, {60, 40, true, false, false}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.dither ? " dither" : "") +
                             (c.transparent ? " transparent" : "");
    TBitmap picture;
    FillBlocks(picture, c.w, c.h);
    const fs::path file = dir / ("route" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".gif");
    ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 80, false, c.dither, c.transparent, 8)) << what;
    const giftest::File gif = giftest::Parse(FileBytes(file));
    ASSERT_EQ(gif.error, "") << what;
    ASSERT_EQ(gif.frames.size(), 1u) << what;
    const giftest::Frame& f = gif.frames[0];
    EXPECT_EQ((f.flags & 0x40) != 0, c.throughIO) << what << ": interlaced";
    EXPECT_EQ(f.localTable.empty(), c.throughIO) << what << ": the writer's table is global";
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_EQ(GifColour(f, x, y, gif.globalTable), picture.GetPixel(x, y)) << what << " " << x << "," << y;
    if (c.transparent) {
      ASSERT_FALSE(f.extensions.empty()) << what;
      const std::vector<uint8_t>& gce = f.extensions[0];
      ASSERT_EQ(gce[0], 249) << what;
      EXPECT_EQ(gce[2] & 1, 1) << what << ": transparency on";
      EXPECT_EQ(gce[5], f.pixels[0]) << what << ": the colour of pixel (0, 0)";
    } else if (c.throughIO) {
      ASSERT_FALSE(f.extensions.empty()) << what;
      EXPECT_EQ(f.extensions[0][2] & 1, 0) << what << ": no transparency";
    }
  }
}

TEST_F(PictureClassSaveTest, IconIsOneThirtyTwoSquareImageCutFromThePicture) {
  TBitmap picture;
  FillPattern(picture, 40, 20, 77);
  const fs::path file = dir / "x.ICO";
  ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 80, false, false, false, 24));
  const std::vector<uint8_t> b = FileBytes(file);
  ASSERT_EQ(b.size(), 2238u);
  EXPECT_EQ(b[6], 32);
  EXPECT_EQ(b[7], 32);
  // The picture is reduced to 256 colours first and then extended: rows past
  // its 20 take the white of an extended bitmap as its colour table gives
  // it, the entry nearest to white. The mask is all opaque.
  const size_t table = 22 + 40, colour = table + 1024, mask = colour + 1024;
  auto entry = [&](size_t e) {
    const size_t i = table + 4 * e;
    return RGB(b[i + 2], b[i + 1], b[i]);
  };
  auto at = [&](int x, int y) { return entry(b[colour + size_t(31 - y) * 32 + size_t(x)]); };
  TColor nearestWhite = 0;
  int best = 1 << 30;
  for (size_t e = 0; e < 256; ++e) {
    const TColor c = entry(e);
    const int dr = 255 - GetRValue(c), dg = 255 - GetGValue(c), db = 255 - GetBValue(c);
    if (dr * dr + dg * dg + db * db < best) best = dr * dr + dg * dg + db * db, nearestWhite = c;
  }
  EXPECT_EQ(at(3, 25), nearestWhite);
  EXPECT_EQ(at(35 - 4, 31), nearestWhite);
  EXPECT_EQ(std::count(b.begin() + long(mask), b.end(), 0), 128);
  // Inside the picture the colours stay close to the pattern.
  const TColor c = at(10, 5), p = picture.GetPixel(10, 5);
  EXPECT_NEAR(GetRValue(c), GetRValue(p), 24);
  EXPECT_NEAR(GetGValue(c), GetGValue(p), 24);
}

TEST_F(PictureClassSaveTest, ThirtyTwoBitPngObjectsRoundTripAndOthersLoadEmpty) {
  // Side by side: colour left, transparency (red byte) right.
  TBitmap sideBySide(6, 2, pf24bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      sideBySide.SetPixel(x, y, RGB(uint8_t(10 * x), uint8_t(50 * y), 99));
      sideBySide.SetPixel(3 + x, y, RGB(uint8_t(x * 100 + y), 0, 0));
    }
  const fs::path file = dir / "object.png";
  Save32BitPicture(sideBySide, file.string());
  TBitmap back;
  Load32BitPng(back, file.string());
  ASSERT_EQ(back.PixelFormat(), pf32bit);
  ASSERT_EQ(back.Width(), 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(back.ScanLine(y)[4 * x + 3], x * 100 + y) << "transparency";
      EXPECT_EQ(back.GetPixel(x, y), RGB(uint8_t(10 * x), uint8_t(50 * y), 99));
    }
  TBitmap picture;
  FillPattern(picture, 4, 4, 1);
  ASSERT_TRUE(SaveBitmapByExtension(picture, (dir / "rgb.png").string(), 80, false, false, false, 24));
  TBitmap none(2, 2);
  Load32BitPng(none, (dir / "rgb.png").string());
  EXPECT_TRUE(none.Empty()) << "a PNG without alpha gives an empty bitmap";
}

class SaveAsPictureClassTest : public DocumentTest {};

// The main window's save writes these through the input/output component's
// codecs; other readers read them back as the picture.
TEST_F(SaveAsPictureClassTest, SaveAsWritesPngGifTargaAndIcons) {
  OpenPattern("photo.bmp", 14, 9, 3);
  TBitmap expected;
  FillPattern(expected, 14, 9, 3);
  for (const char* name : {"a.png", "a.gif", "a.tga", "a.ico", "a.targa"}) {
    const fs::path target = files / name;
    auto chooser = [&](TSaveDialogRequest&) { return target.string(); };
    ASSERT_TRUE(SaveWithPlatformDialog(doc, chooser)) << name;
    EXPECT_TRUE(messages.boxes.empty()) << name << ": " << (messages.boxes.empty() ? "" : messages.boxes[0].text);
    EXPECT_EQ(PictureFileName, target.string());
    ASSERT_TRUE(fs::exists(target)) << name;
  }
  TPngImage png;
  png.LoadFromFile(files / "a.png");
  TBitmap back;
  png.CopyToBitmap(back, 0, 0);
  EXPECT_TRUE(SamePixels(back, expected));
  TTarga targa;
  targa.LoadFromFile(files / "a.tga");
  EXPECT_TRUE(SamePixels(targa.Image(), expected));
  const giftest::File gif = giftest::Parse(FileBytes(files / "a.gif"));
  ASSERT_EQ(gif.error, "");
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 14; ++x) ASSERT_EQ(GifColour(gif.frames[0], x, y, gif.globalTable), expected.GetPixel(x, y));
  const std::vector<uint8_t> ico = FileBytes(files / "a.ico");
  ASSERT_GT(ico.size(), 8u);
  EXPECT_EQ(ico[6], 16) << "a picture below 32 pixels makes a 16-pixel icon";
  EXPECT_EQ(ico[7], 16);
}

}  // namespace
