// Pictures written as program source text in the four modes, the grey ramp
// of the character picture, and GIF frame counts through the load/save
// component.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/multi_frame.h"
#include "imageio/gif_codec.h"
#include "imageio/ico_codec.h"
#include "platform/exceptions.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

class MultiFrameTest : public IOFrameTest {
 protected:
  void SetUp() override {
    IOFrameTest::SetUp();
    dir_ = testsupport::MakeTempDir("srcarray");
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(MultiFrameTest, GreyRampOfTheCharacterPicture) {
  struct Case {
    uint8_t r, g, b;
    char expected;
  };
  const Case cases[] = {{0, 0, 0, 'W'}, {255, 255, 255, ' '}, {128, 128, 128, '+'}, {255, 0, 0, '@'},
                        {0, 255, 0, '.'}, {0, 0, 255, 'W'},     {200, 200, 200, ','}};
  for (const Case& c : cases) EXPECT_EQ(SourceArrayShade(c.r, c.g, c.b), c.expected) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST_F(MultiFrameTest, SourceTextInEveryMode) {
  TIEBitmap image(3, 2, ieRGB24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) image.SetPixelRGB24(x, y, TIERGB{255, 255, 255});
  image.SetPixelRGB24(0, 0, TIERGB{0, 0, 0});
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  // The bytes the text must hold.
  TMemoryStream bmp;
  io.SaveToStreamFormat(bmp, ioBMP);
  const int64_t n = bmp.Size();

  const fs::path pas = dir_ / "logo.small.bmp";
  io.SaveToSourceArray(pas, ioBMP, 0);
  ASSERT_FALSE(io.Aborting);
  const std::string p = Read(pas);
  EXPECT_EQ(p.rfind("const\r\n  logo_small.bmp_Size = " + std::to_string(n) + ";\r\n  logo_small.bmp : array [0..logo_small.bmp_Size-1] of byte = (\r\n", 0), 0u) << p;
  EXPECT_EQ(std::count(p.begin(), p.end(), '$'), n);
  EXPECT_EQ(p.substr(p.size() - 4), ");\r\n");
  EXPECT_NE(p.find("    $42,$4D,"), std::string::npos) << "the BMP signature first";
  std::istringstream lines(p);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 4u + 75u + 1u) << line;

  const fs::path c = dir_ / "c.txt";
  io.SaveToSourceArray(c, ioBMP, 1);
  const std::string ctext = Read(c);
  EXPECT_EQ(ctext.rfind("\\\\ Size=" + std::to_string(n) + "\r\n0x42,0x4D,", 0), 0u) << ctext;
  EXPECT_EQ(std::count(ctext.begin(), ctext.end(), 'x'), n);

  const fs::path b64 = dir_ / "b.txt";
  io.SaveToSourceArray(b64, ioBMP, 2);
  EXPECT_EQ(Read(b64).rfind("Qk", 0), 0u) << "Base64 of \"BM\"";

  const fs::path art = dir_ / "art.txt";
  io.SaveToSourceArray(art, ioBMP, 3);
  EXPECT_EQ(Read(art), "W  \r\n   \r\n");
  EXPECT_EQ(io.Params().FILENAME, art.string());

  // A mode without a text form still writes the file, empty, and names it.
  const fs::path other = dir_ / "other.txt";
  io.SaveToSourceArray(other, ioBMP, 4);
  EXPECT_FALSE(io.Aborting);
  ASSERT_TRUE(fs::exists(other));
  EXPECT_EQ(fs::file_size(other), 0u);
  EXPECT_EQ(io.Params().FILENAME, other.string());
}

// A file that cannot be opened is an error for the page and image counts;
// only the GIF frame count answers 0 for it. A file that opens is counted.
TEST_F(MultiFrameTest, CountsOfAFileThatCannotBeOpenedRaiseButTheGIFCount) {
  TIEBitmap image(6, 4, ieRGB24);
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  struct Case {
    const char* ext;
    int (*count)(const fs::path&);
  };
  const Case cases[] = {{".tif", CountTIFFFilePages}, {".dcx", CountDCXFilePages}, {".ico", CountICOFileImages}};
  for (const Case& c : cases) {
    const fs::path absent = dir_ / (std::string("absent") + c.ext);
    EXPECT_THROW(c.count(absent), EFOpenError) << c.ext;
    EXPECT_THROW(CountFileImages(absent), EFOpenError) << c.ext;
    const fs::path saved = dir_ / (std::string("saved") + c.ext);
    io.SaveToFile(saved);
    ASSERT_FALSE(io.Aborting) << c.ext << ": " << io.AbortReason;
    EXPECT_EQ(c.count(saved), 1) << c.ext;
    EXPECT_EQ(CountFileImages(saved), 1) << c.ext;
  }
  EXPECT_EQ(CountGIFFileFrames(dir_ / "absent.gif"), 0);
  EXPECT_EQ(CountFileImages(dir_ / "absent.gif"), 0);
}

// A picture the format cannot write still gives its text file, of the bytes
// the save made (none here), and is named; the abort flag tells the failure.
TEST_F(MultiFrameTest, AFailedSaveStillWritesItsSourceText) {
  TIEBitmap image(3, 2, ieRGB24);
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  struct Case {
    int mode;
    const char* text;
  };
  const Case cases[] = {
      {0, "const\r\n  none_txt_Size = 0;\r\n  none_txt : array [0..none_txt_Size-1] of byte = (\r\n    );\r\n"},
      {1, "\\\\ Size=0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir_ / "none.txt";
    fs::remove(file);
    io.SaveToSourceArray(file, ioWMF, c.mode);  // metafiles are read only
    EXPECT_TRUE(io.Aborting) << "mode " << c.mode;
    ASSERT_TRUE(fs::exists(file)) << "mode " << c.mode;
    EXPECT_EQ(Read(file), c.text) << "mode " << c.mode;
    EXPECT_EQ(io.Params().FILENAME, file.string()) << "mode " << c.mode;
  }
}

}  // namespace
