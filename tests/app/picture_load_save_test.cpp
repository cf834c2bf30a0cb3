#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/picture_load_save.h"
#include "imageio/imaging_io.h"
#include "imageio/row_conversion.h"
#include "imaging/icc_test_profiles.h"
#include "common/child_process.h"
#include "imageio/synthetic_gifs.h"
#include "document_fixture.h"
#include "platform/exceptions.h"
#include "platform/icon.h"

namespace {

namespace fs = std::filesystem;
using doctest::FillPattern;
using doctest::ReadFileText;
using doctest::SamePixels;
using doctest::WritePatternBmp;

uint32_t U32(const std::string& bytes, size_t at) {
  return uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8) | (uint8_t(bytes[at + 2]) << 16) |
         (uint32_t(uint8_t(bytes[at + 3])) << 24);
}

class PictureLoadSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doctest::EnsureCodecs();
    dir = testsupport::MakeTempDir("pls");
  }
  fs::path dir;
};

TEST_F(PictureLoadSaveTest, OpenPictureFileGivesTwentyFourBitsAndTheFileResolution) {
  const fs::path file = WritePatternBmp(dir / "a.bmp", 9, 5, 77, 2835, 3780);
  TBitmap b;
  TPictureResolution r;
  OpenPictureFile(b, 0, file.string(), r);
  TBitmap expected;
  FillPattern(expected, 9, 5, 77);
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_TRUE(SamePixels(b, expected));
  EXPECT_EQ(r.X, 72);
  EXPECT_EQ(r.Y, 96);
  int one = 0;
  OpenPictureFile(b, 0, file.string(), one);
  EXPECT_EQ(one, 72) << "the one-value form gives the horizontal resolution";
}

TEST_F(PictureLoadSaveTest, AFileThatCannotBeReadThrowsAndLeavesTheBitmapAlone) {
  const struct {
    const char* name;
    const char* content;
  } cases[] = {{"noise.bmp", "BM not really"}, {"text.jpg", "hello"}, {"empty.png", ""}};
  for (const auto& c : cases) {
    { std::ofstream(dir / c.name, std::ios::binary) << c.content; }
    TBitmap b(3, 2);
    b.SetPixel(1, 1, clRed);
    TPictureResolution r;
    EXPECT_THROW(OpenPictureFile(b, 0, (dir / c.name).string(), r), std::exception) << c.name;
    EXPECT_THROW(LoadPictureIntoBitmap(b, (dir / c.name).string()), std::exception) << c.name;
    EXPECT_EQ(b.Width(), 3) << c.name;
    EXPECT_EQ(b.GetPixel(1, 1), clRed) << c.name;
  }
  TBitmap b;
  TPictureResolution r;
  EXPECT_THROW(OpenPictureFile(b, 0, (dir / "missing.bmp").string(), r), std::exception);
}

TEST_F(PictureLoadSaveTest, LoadPictureIntoBitmapReadsAnyPictureAsTwentyFourBits) {
  TBitmap eight(4, 4, pf8bit);
  eight.SetPixel(2, 3, RGB(255, 0, 0));
  eight.SaveToFile(dir / "p8.bmp");
  TBitmap b;
  LoadPictureIntoBitmap(b, (dir / "p8.bmp").string());
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(b.GetPixel(2, 3), RGB(255, 0, 0));
  EXPECT_EQ(b.GetPixel(0, 0), eight.GetPixel(0, 0));
}

// An embedded profile is converted to sRGB by both loads: a green of the
// Adobe-like space lies outside sRGB, so its red goes to about 0 (it stays
// about 60 unconverted), while a grey stays grey. The switch stays off for
// other loads, also after a load that failed.
TEST_F(PictureLoadSaveTest, BothLoadsConvertAnEmbeddedProfileToSrgb) {
  TBitmap picture(32, 16, pf24bit);
  picture.Canvas().Brush.Color = RGB(60, 170, 60);
  picture.Canvas().FillRect(TRect{0, 0, 16, 16});
  picture.Canvas().Brush.Color = RGB(128, 128, 128);
  picture.Canvas().FillRect(TRect{16, 0, 32, 16});
  const fs::path plainFile = dir / "plain.jpg";
  ASSERT_TRUE(SaveBitmapByExtension(picture, plainFile.string(), 100, false, false, false, 24));
  // The profile goes in an APP2 "ICC_PROFILE" segment right after SOI.
  std::string jpeg = ReadFileText(plainFile);
  const std::vector<uint8_t> profile = AdobeLikeProfileBytes();
  std::string segment = "\xFF\xE2";
  const size_t length = 2 + 14 + profile.size();
  segment += char(length >> 8);
  segment += char(length & 0xFF);
  segment += std::string("ICC_PROFILE\0\x01\x01", 14);
  segment.append(profile.begin(), profile.end());
  jpeg.insert(2, segment);
  const fs::path adobeFile = dir / "adobe.jpg";
  { std::ofstream(adobeFile, std::ios::binary) << jpeg; }

  const auto open = [](TBitmap& b, const std::string& f) {
    TPictureResolution r;
    OpenPictureFile(b, 0, f, r);
  };
  const auto load = [](TBitmap& b, const std::string& f) { LoadPictureIntoBitmap(b, f); };
  const struct {
    const char* name;
    std::function<void(TBitmap&, const std::string&)> read;
  } roads[] = {{"OpenPictureFile", open}, {"LoadPictureIntoBitmap", load}};
  for (const auto& road : roads) {
    TBitmap plain, managed;
    road.read(plain, plainFile.string());
    road.read(managed, adobeFile.string());
    const TColor g0 = plain.GetPixel(8, 8), g1 = managed.GetPixel(8, 8);
    EXPECT_NEAR(GetRValue(g0), 60, 4) << road.name << ": a file without a profile is not converted";
    EXPECT_LT(GetRValue(g1), 12) << road.name << ": the Adobe green is converted to sRGB";
    EXPECT_NEAR(GetGValue(g1), 171, 6) << road.name;
    EXPECT_NEAR(GetBValue(g1), 44, 8) << road.name;
    const TColor grey = managed.GetPixel(24, 8);
    EXPECT_NEAR(GetRValue(grey), 128, 4) << road.name;
    EXPECT_NEAR(GetRValue(grey), GetGValue(grey), 2) << road.name << ": a grey stays grey";
    EXPECT_NEAR(GetBValue(grey), GetGValue(grey), 2) << road.name << ": a grey stays grey";
    EXPECT_FALSE(IEEnableColorManagement.load()) << road.name << ": the switch is off after the load";
    { std::ofstream(dir / "broken.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 3); }
    TBitmap broken;
    try {
      road.read(broken, (dir / "broken.jpg").string());
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(IEEnableColorManagement.load()) << road.name << ": the switch is off after a failed load";
  }
  // The component's own loads keep the switch as it stands: unconverted.
  TBitmap direct;
  TImagingIO io;
  io.SetAttachedBitmap(&direct);
  io.LoadFromFile(adobeFile.string());
  EXPECT_NEAR(GetRValue(direct.GetPixel(8, 8)), 60, 4) << "a load outside these routines is not converted";
}

// The transparent parts of palette icons (their AND mask) become white.
TEST_F(PictureLoadSaveTest, TransparentPartsOfIconsLoadWhite) {
  // A 4 x 2 icon: the left two pixels of each row transparent, the others
  // dark blue.
  const auto icon = [](int depth) {
    const int w = 4, h = 2;
    std::string bytes;
    const auto u16 = [&](unsigned v) { bytes += char(v & 0xFF), bytes += char(v >> 8); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const int paletteBytes = (1 << depth) * 4;
    const int xorBytes = h * ((w * depth / 8 + 3) / 4 * 4);
    const int andBytes = h * 4;
    u16(0), u16(1), u16(1);
    bytes += char(w), bytes += char(h), bytes += char(0), bytes += char(0);
    u16(1), u16(depth), u32(40 + paletteBytes + xorBytes + andBytes), u32(22);
    u32(40), u32(w), u32(2 * h), u16(1), u16(depth), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    bytes += std::string("\0\0\0\0", 4);        // entry 0: black
    bytes += std::string("\x80\x20\x10\0", 4);  // entry 1: dark blue
    bytes += std::string(size_t(paletteBytes - 8), '\0');
    for (int y = 0; y < h; ++y) {
      if (depth == 8)
        bytes += std::string("\0\0\x01\x01", 4);
      else
        bytes += std::string("\x00\x11\0\0", 4);  // two pixels a byte, padded to 4 bytes
    }
    for (int y = 0; y < h; ++y) bytes += std::string("\xC0\0\0\0", 4);  // the left two pixels
    return bytes;
  };
  for (const int depth : {4, 8}) {
    const fs::path file = dir / ("icon" + std::to_string(depth) + ".ico");
    { std::ofstream(file, std::ios::binary) << icon(depth); }
    TBitmap b;
    LoadPictureIntoBitmap(b, file.string());
    ASSERT_EQ(b.Width(), 4) << depth;
    EXPECT_EQ(b.PixelFormat(), pf24bit) << depth;
    for (int y = 0; y < 2; ++y) {
      EXPECT_EQ(b.GetPixel(0, y), RGB(255, 255, 255)) << depth << "-bit icon, row " << y;
      EXPECT_EQ(b.GetPixel(1, y), RGB(255, 255, 255)) << depth << "-bit icon, row " << y;
      EXPECT_EQ(b.GetPixel(3, y), RGB(0x10, 0x20, 0x80)) << depth << "-bit icon, row " << y;
    }
  }
}

TEST_F(PictureLoadSaveTest, SaveByExtensionWorksOnACopyAndTellsWhetherItWrote) {
  TBitmap picture;
  FillPattern(picture, 20, 10, 5);
  const struct {
    const char* name;
    bool written;
  } cases[] = {{"x.bmp", true}, {"x.BMP", true}, {"x.targa", false}, {"x.xyz", false}, {"x", false}};
  for (const auto& c : cases) {
    const fs::path file = dir / c.name;
    EXPECT_EQ(SaveBitmapByExtension(picture, file.string(), 80, false, false, false, 24), c.written) << c.name;
    EXPECT_EQ(fs::exists(file), c.written) << c.name;
    EXPECT_EQ(picture.PixelFormat(), pf24bit) << "the caller's bitmap is not changed";
  }
  TBitmap back;
  back.LoadFromFile(dir / "x.bmp");
  EXPECT_TRUE(SamePixels(back, picture));
  TBitmap empty;
  EXPECT_FALSE(SaveBitmapByExtension(empty, (dir / "empty.bmp").string(), 80, false, false, false, 24));
}

TEST_F(PictureLoadSaveTest, SavingOverAnExistingFileReplacesItWhole) {
  // A hard link to the old file keeps seeing the old bytes when the new file
  // was written beside it and renamed into place; a write in place would show
  // through the link.
  const fs::path file = dir / "over.bmp";
  TBitmap old;
  FillPattern(old, 8, 8, 1);
  old.SaveToFile(file);
  const std::string oldBytes = ReadFileText(file);
  fs::create_hard_link(file, dir / "link.bmp");

  TBitmap picture;
  FillPattern(picture, 12, 6, 2);
  ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 80, false, false, false, 24));
  EXPECT_EQ(ReadFileText(dir / "link.bmp"), oldBytes) << "the old file was not written over in place";
  TBitmap back;
  back.LoadFromFile(file);
  EXPECT_TRUE(SamePixels(back, picture));
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_TRUE(entry.path().filename() == "over.bmp" || entry.path().filename() == "link.bmp")
        << "left behind: " << entry.path();
}

// A 32-bit object BMP keeps the layer transparency in byte 3 (0 opaque, 255
// invisible) under a plain 40-byte header, and is read back the same way:
// files the program wrote before come back as they were.
TEST_F(PictureLoadSaveTest, ThirtyTwoBitBmpsKeepTheLayerTransparencyInTheFourthByte) {
  // Side by side: colour left, transparency right (red byte: 0 opaque, 255 invisible).
  TBitmap sideBySide(4, 1, pf24bit);
  sideBySide.SetPixel(0, 0, RGB(10, 20, 30));
  sideBySide.SetPixel(1, 0, RGB(40, 50, 60));
  sideBySide.SetPixel(2, 0, RGB(0, 0, 0));      // pixel 0 opaque
  sideBySide.SetPixel(3, 0, RGB(200, 0, 0));    // pixel 1 mostly transparent
  const fs::path file = dir / "object.bmp";
  Save32BitPicture(sideBySide, file.string());
  EXPECT_EQ(sideBySide.Width(), 2) << "the caller keeps the colour half";
  EXPECT_EQ(sideBySide.PixelFormat(), pf32bit);

  const std::string bytes = ReadFileText(file);
  ASSERT_GE(bytes.size(), 14u + 40u + 8u);
  EXPECT_EQ(U32(bytes, 14), 40u) << "a plain header";
  EXPECT_EQ(U32(bytes, 30), 0u) << "no bit fields";
  const size_t pixels = U32(bytes, 10);
  EXPECT_EQ(uint8_t(bytes[pixels + 2]), 10) << "red of pixel 0";
  EXPECT_EQ(uint8_t(bytes[pixels + 3]), 0) << "opaque is 0";
  EXPECT_EQ(uint8_t(bytes[pixels + 7]), 200) << "the transparency as it is";

  const struct {
    const char* name;
    TPixelFormat format;
    uint8_t fourth[2];    // written
    uint8_t expected[2];  // read back
  } cases[] = {
      {"object.bmp", pf32bit, {0, 200}, {0, 200}},
      {"all-zero.bmp", pf32bit, {0, 0}, {0, 0}},
      {"invisible.bmp", pf32bit, {255, 0}, {255, 0}},
      {"rgb.bmp", pf24bit, {0, 0}, {0, 0}},  // a 24-bit file is opaque
  };
  for (const auto& c : cases) {
    if (std::string(c.name) != "object.bmp") {
      TBitmap picture(2, 1, c.format);
      if (c.format == pf32bit) {
        picture.ScanLine(0)[3] = c.fourth[0];
        picture.ScanLine(0)[7] = c.fourth[1];
        picture.Changed();
      }
      picture.SaveToFile(dir / c.name);
    }
    TBitmap back;
    Load32BitBmp(back, (dir / c.name).string());
    ASSERT_EQ(back.PixelFormat(), pf32bit) << c.name;
    EXPECT_EQ(back.ScanLine(0)[3], c.expected[0]) << c.name;
    EXPECT_EQ(back.ScanLine(0)[7], c.expected[1]) << c.name;
  }
}

// An icon is made from the whole picture reduced to 256 colours, then cut to
// the icon's size: a colour only outside the cut is in its colour table, and
// the part inside keeps its colour and its place, not scaled.
TEST_F(PictureLoadSaveTest, AnIconIsReducedFromTheWholePictureThenCut) {
  TBitmap picture(64, 32, pf24bit);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) picture.SetPixel(x, y, x < 32 ? RGB(250, 10, 10) : RGB(10, 10, 250));
  TIcon icon;
  BitmapToIcon(icon, picture, 32);
  ASSERT_EQ(icon.Width(), 32);
  ASSERT_EQ(icon.Height(), 32);
  EXPECT_EQ(icon.Color.PixelFormat(), pf8bit);
  bool blueInTable = false;
  for (const TRGBQuad& q : icon.Color.Palette()) blueInTable = blueInTable || (q.rgbBlue > 200 && q.rgbRed < 50);
  EXPECT_TRUE(blueInTable) << "the colour table was made from the cut picture only";
  for (const TPoint p : {TPoint{0, 0}, TPoint{31, 31}}) EXPECT_EQ(icon.Color.GetPixel(p.X, p.Y), RGB(250, 10, 10));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(icon.Mask.ScanLine(y)[x], 0) << "every pixel of the icon is opaque";
}

TEST_F(PictureLoadSaveTest, SaveThirtyTwoBitPictureOfAnOddWidthWritesHalfTheWidth) {
  TBitmap sideBySide(201, 3, pf24bit);
  Save32BitPicture(sideBySide, (dir / "odd.bmp").string());
  TBitmap back;
  back.LoadFromFile(dir / "odd.bmp");
  EXPECT_EQ(back.Width(), 100);
  EXPECT_EQ(back.Height(), 3);
  Save32BitPicture(sideBySide, (dir / "other.xyz").string());
  EXPECT_FALSE(fs::exists(dir / "other.xyz")) << "other extensions write nothing";
}

TEST_F(PictureLoadSaveTest, JpgAndJpegNamesBothWriteAJpeg) {
  TBitmap picture;
  FillPattern(picture, 20, 10, 128);
  for (const char* name : {"a.jpg", "b.jpeg", "c.JPEG"}) {
    const fs::path file = dir / name;
    ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 95, false, false, false, 24)) << name;
    const std::string bytes = ReadFileText(file);
    ASSERT_GE(bytes.size(), 3u) << name;
    EXPECT_EQ(uint8_t(bytes[0]), 0xFF) << name;
    EXPECT_EQ(uint8_t(bytes[1]), 0xD8) << name;
    TBitmap back;
    TPictureResolution r;
    OpenPictureFile(back, 0, file.string(), r);
    ASSERT_EQ(back.Width(), 20) << name;
    ASSERT_EQ(back.Height(), 10) << name;
    int64_t error = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x)
        for (int c = 0; c < 3; ++c) error += std::abs(back.ScanLine(y)[3 * x + c] - picture.ScanLine(y)[3 * x + c]);
    EXPECT_LT(error / (20 * 10 * 3), 4) << name << ": a quality-95 JPEG stays close to the picture";
  }
}

// GIFs of a few kilobytes whose headers declare far more than their data
// holds (a 13000 x 13000 screen of frames without data, 4096 x 4096 frames of
// one pixel in the corners of a 13300 x 13300 screen, 200 frames of
// 2000 x 2000 restoring what was under them): every page opens, or is
// refused, within 150 MB, and the editor holds no more than the picture
// afterwards. Each open runs in a child process whose peak the kernel
// measures.
TEST_F(PictureLoadSaveTest, SmallGifsDeclaringHugePicturesOpenAtEveryPageForWhatTheyHold) {
  struct Opened {
    bool refused = false, damaged = false;
    int32_t width = 0, height = 0;
    int64_t heldBytes = 0;  // resident memory after the open beyond before it
  };
  auto resident = [] {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return int64_t(std::atoll(line.c_str() + 6)) * 1024;
    return int64_t(0);
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int> pages;
    bool refused;  // nothing of it can be shown
  } cases[] = {
      {"empty-frames.gif", gifs::EmptyFramesOnAHugeScreen(), {0, 5, 10}, true},
      {"corners.gif", gifs::EmptyFramesInTheCorners(), {0, 7, 15}, false},
      {"restoring.gif", gifs::RestoringFramesOfNoData(200), {0, 100, 199}, false},
  };
  const testsupport::ChildRun<Opened> idle = testsupport::RunInChild<Opened>([] { return Opened{}; });
  for (const auto& c : cases) {
    EXPECT_LT(c.bytes.size(), 6000u) << c.name << " is a small file";
    const fs::path file = dir / c.name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    for (int page : c.pages) {
      const std::string what = std::string(c.name) + ", page " + std::to_string(page);
      const testsupport::ChildRun<Opened> run = testsupport::RunInChild<Opened>([&] {
        Opened o;
        TBitmap bitmap;
        TPictureFileInfo info;
        const int64_t before = resident();
        try {
          OpenPictureFile(bitmap, page, file.string(), info);
        } catch (const std::exception&) {
          o.refused = true;
        }
        o.damaged = info.Damaged;
        o.width = bitmap.Width();
        o.height = bitmap.Height();
        o.heldBytes = resident() - before;
        return o;
      });
      ASSERT_TRUE(run.finished) << what << ": the open crashed";
      const Opened& o = run.result;
      EXPECT_EQ(o.refused, c.refused) << what;
      if (!c.refused) { EXPECT_TRUE(o.damaged) << what << ": its frames' data ends early"; }
      if (testsupport::UnderAddressSanitizer()) continue;  // shadow memory says nothing about the reader
      const int64_t peakMB = (run.peakKB - idle.peakKB) / 1024;
      EXPECT_LT(peakMB, 150) << what << ": " << peakMB << " MB at the peak";
      const int64_t picture = int64_t(o.width) * o.height * 3;
      EXPECT_LT(o.heldBytes - picture, int64_t(16) << 20)
          << what << ": holds " << (o.heldBytes - picture) / (1 << 20) << " MB beyond its " << o.width << " x "
          << o.height << " picture";
    }
  }
}

}  // namespace
