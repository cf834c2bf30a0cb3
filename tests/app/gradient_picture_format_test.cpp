// The gradient files as pictures of colour bars, read through the format
// registry like any other picture.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/gradient_picture_format.h"
#include "common/test_support.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace {

struct Stop {
  int r, g, b, spacing;
};

std::string GradientText(const std::vector<Stop>& stops, const char* eol = "\r\n") {
  std::string t = std::to_string(stops.size()) + eol + "0" + eol;
  for (const Stop& s : stops)
    t += std::to_string(s.r) + eol + std::to_string(s.g) + eol + std::to_string(s.b) + eol + std::to_string(s.spacing) +
         eol + "0" + eol;
  return t;
}

class GradientPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitialize();
    RegisterGradientPictureFormat();
    dir_ = testsupport::MakeTempDir("gdt");
  }
  void TearDown() override { IEFinalize(); }

  // Loads the text as a ".gdt" file; false (with the reason) when the load aborted.
  bool Load(const std::string& text, TIEBitmap& image, std::string* reason = nullptr) {
    const auto file = dir_ / "g.gdt";
    std::ofstream(file, std::ios::binary) << text;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.LoadFromFile(file);
    if (reason) *reason = io.AbortReason;
    if (!io.Aborting) {
      width_ = io.Params().WIDTH;
      height_ = io.Params().HEIGHT;
      bits_ = io.Params().BITSPERSAMPLE;
      samples_ = io.Params().SAMPLESPERPIXEL;
      dpiX_ = io.Params().DPIX;
      dpiY_ = io.Params().DPIY;
    }
    return !io.Aborting;
  }

  // The colour of column x (the same on every row) as RGB, or -1 when the
  // column is not one colour from top to bottom.
  static long Column(TIEBitmap& image, int x) {
    const TIERGB top = image.GetPixelRGB24(x, 0);
    for (int y = 1; y < image.GetHeight(); ++y) {
      const TIERGB p = image.GetPixelRGB24(x, y);
      if (p.r != top.r || p.g != top.g || p.b != top.b) return -1;
    }
    return (long(top.r) << 16) | (long(top.g) << 8) | top.b;
  }

  std::filesystem::path dir_;
  int width_ = 0, height_ = 0, bits_ = 0, samples_ = 0, dpiX_ = 0, dpiY_ = 0;
};

TEST_F(GradientPicture, RecordIsReadOnlyAndFoundByExtensionOnly) {
  const TIEFormatRecord* r = GetFormatRecord(ioGDT);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FullName, "Vardo Redivivaroz Gradient");
  EXPECT_EQ(r->Extensions, "gdt");
  EXPECT_FALSE(r->Internal);
  EXPECT_EQ(r->DialogPage, 0);
  EXPECT_TRUE(bool(r->ReadFunction));
  EXPECT_FALSE(bool(r->WriteFunction));
  EXPECT_EQ(FormatIdOfExtension(".GDT"), ioGDT);
  const int before = FormatRecordCount();
  RegisterGradientPictureFormat();
  EXPECT_EQ(FormatRecordCount(), before) << "registered once";
  // Its text is never taken for a gradient by content.
  TMemoryStream s;
  const std::string text = GradientText({{1, 2, 3, 50}, {4, 5, 6, 50}});
  s.WriteBuffer(text.data(), int64_t(text.size()));
  s.SetPosition(0);
  EXPECT_NE(DetectStreamFormat(s), ioGDT);
}

TEST_F(GradientPicture, StopsBecomeBarsAsWideAsTheirSpacing) {
  TIEBitmap image;
  std::string why;
  ASSERT_TRUE(Load(GradientText({{255, 0, 0, 20}, {0, 255, 0, 30}, {0, 0, 255, 50}}), image, &why)) << why;
  ASSERT_EQ(image.GetWidth(), 100);
  ASSERT_EQ(image.GetHeight(), 50);
  EXPECT_EQ(image.GetPixelFormat(), ieRGB24);
  EXPECT_EQ(width_, 100);
  EXPECT_EQ(height_, 50);
  EXPECT_EQ(bits_, 8);
  EXPECT_EQ(samples_, 3);
  EXPECT_EQ(dpiX_, 72);
  EXPECT_EQ(dpiY_, 72);
  const struct {
    int x;
    long rgb;
  } want[] = {{0, 0xFF0000}, {19, 0xFF0000}, {20, 0x00FF00}, {49, 0x00FF00}, {50, 0x0000FF}, {99, 0x0000FF}};
  for (const auto& w : want) EXPECT_EQ(Column(image, w.x), w.rgb) << "column " << w.x;
}

TEST_F(GradientPicture, SpacingEdgeCases) {
  struct Case {
    const char* what;
    std::vector<Stop> stops;
    std::vector<std::pair<int, long>> columns;  // column, expected colour
  } cases[] = {
      {"stops summing to 80 leave the last 20 columns white",
       {{10, 20, 30, 40}, {40, 50, 60, 40}},
       {{0, 0x0A141E}, {39, 0x0A141E}, {40, 0x28323C}, {79, 0x28323C}, {80, 0xFFFFFF}, {99, 0xFFFFFF}}},
      {"a negative spacing paints nothing and moves the next bar back",
       {{9, 9, 9, -30}, {200, 0, 0, 60}, {0, 0, 200, 40}},
       {{0, 0xC80000}, {29, 0xC80000}, {30, 0x0000C8}, {69, 0x0000C8}, {70, 0xFFFFFF}}},
      {"a later bar paints over an earlier one",
       {{1, 1, 1, 60}, {2, 2, 2, -40}, {3, 3, 3, 10}},
       {{0, 0x010101}, {19, 0x010101}, {20, 0x030303}, {29, 0x030303}, {30, 0x010101}, {59, 0x010101}}},
      {"one stop is one bar", {{1, 2, 3, 100}}, {{0, 0x010203}, {99, 0x010203}}},
      {"colour values are taken as bytes", {{256, 300, -1, 100}}, {{50, 0x002CFF}}},
      {"spacings past 100 are cut at the picture's edge",
       {{1, 1, 1, 90}, {2, 2, 2, 2000000000}, {3, 3, 3, 2000000000}},
       {{89, 0x010101}, {90, 0x020202}, {99, 0x020202}}},
  };
  for (const Case& c : cases) {
    TIEBitmap image;
    std::string why;
    ASSERT_TRUE(Load(GradientText(c.stops), image, &why)) << c.what << ": " << why;
    for (const auto& [x, rgb] : c.columns) EXPECT_EQ(Column(image, x), rgb) << c.what << ", column " << x;
  }
}

TEST_F(GradientPicture, EitherLineEndingReads) {
  TIEBitmap image;
  ASSERT_TRUE(Load(GradientText({{255, 255, 0, 50}, {0, 0, 0, 50}}, "\n"), image));
  EXPECT_EQ(Column(image, 10), 0xFFFF00);
}

TEST_F(GradientPicture, BadFilesAbortWithTheStopsReadUntilThenPainted) {
  const std::string two = GradientText({{1, 2, 3, 50}, {4, 5, 6, 50}});
  // column0: what the reader has painted in column 0 when it gives up (the
  // stops read whole until then are there; the rest stays white).
  const struct {
    const char* what;
    std::string text;
    long column0;
  } cases[] = {
      {"empty", "", 0xFFFFFF},
      {"count not a number", "two" + two.substr(1), 0xFFFFFF},
      {"last line missing", two.substr(0, two.rfind("0\r\n")), 0x010203},
      {"a count far beyond the file", "2000000000\r\n0\r\n1\r\n2\r\n3\r\n4\r\n0\r\n", 0x010203},
      {"spacing not a number", "2\r\n0\r\n1\r\n2\r\n3\r\nwide\r\n0\r\n4\r\n5\r\n6\r\n50\r\n0\r\n", 0xFFFFFF},
      {"transparency not a number", two.substr(0, two.size() - 3) + "x\r\n", 0x010203},
  };
  for (const auto& c : cases) {
    // Through the component: the load aborts with a reason.
    TIEBitmap loaded;
    std::string why;
    EXPECT_FALSE(Load(c.text, loaded, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    // The reader itself has set the parameters and made the white 100 x 50
    // picture before it read the file, and throws where the file fails.
    const auto file = dir_ / "bad.gdt";
    std::ofstream(file, std::ios::binary) << c.text;
    TMemoryStream s;
    TIEBitmap image;
    image.Allocate(3, 2, ieRGB24);
    image.Fill(double(RGB(9, 8, 7)));
    TIOParamsVals params;
    params.FILENAME = file.string();
    TIEProgressRec progress;
    EXPECT_ANY_THROW(ReadGradientPicture(s, image, params, false, progress)) << c.what;
    EXPECT_EQ(params.WIDTH, 100) << c.what;
    EXPECT_EQ(params.HEIGHT, 50) << c.what;
    ASSERT_EQ(image.GetWidth(), 100) << c.what;
    ASSERT_EQ(image.GetHeight(), 50) << c.what;
    EXPECT_EQ(Column(image, 0), c.column0) << c.what;
    EXPECT_EQ(Column(image, 99), 0xFFFFFF) << c.what;
  }
}

// Files that hold what the reader asks for are read, whatever their count
// and however long they go on after it.
TEST_F(GradientPicture, AnyCountTheFileHoldsIsRead) {
  std::vector<Stop> fiftyOne(51, Stop{7, 7, 7, 2});
  fiftyOne.back() = Stop{9, 9, 9, 2};
  const struct {
    const char* what;
    std::string text;
    long column0, column99;
  } cases[] = {
      {"51 stops", GradientText(fiftyOne), 0x070707, 0x070707},
      {"no stops", "0\r\n0\r\n", 0xFFFFFF, 0xFFFFFF},
      {"a negative count", "-3\r\n0\r\n", 0xFFFFFF, 0xFFFFFF},
      {"lines after the last stop", GradientText({{1, 2, 3, 50}, {4, 5, 6, 50}}) + std::string(70000, '\n'), 0x010203,
       0x040506},
  };
  for (const auto& c : cases) {
    TIEBitmap image;
    std::string why;
    ASSERT_TRUE(Load(c.text, image, &why)) << c.what << ": " << why;
    EXPECT_EQ(Column(image, 0), c.column0) << c.what;
    EXPECT_EQ(Column(image, 99), c.column99) << c.what;
  }
}

// The reader reads the file the component names, not the stream it is
// handed: a gradient in a memory stream, without a file name, cannot be read.
TEST_F(GradientPicture, TheReaderReadsTheNamedFileAndNotTheStream) {
  const std::string text = GradientText({{0, 0, 255, 100}, {0, 0, 0, 0}});
  const auto file = dir_ / "named.gdt";
  std::ofstream(file, std::ios::binary) << text;
  TMemoryStream s;
  s.WriteBuffer(text.data(), int64_t(text.size()));
  s.SetPosition(0);
  TIEBitmap image;
  TIOParamsVals params;
  TIEProgressRec progress;
  EXPECT_ANY_THROW(ReadGradientPicture(s, image, params, false, progress)) << "read without a file name";
  // The picture and parameters were set before the file was looked for.
  EXPECT_EQ(params.WIDTH, 100);
  ASSERT_EQ(image.GetWidth(), 100);
  EXPECT_EQ(Column(image, 50), 0xFFFFFF);
  TMemoryStream junk;
  junk.WriteBuffer("junk", 4);
  junk.SetPosition(0);
  params.FILENAME = file.string();
  ReadGradientPicture(junk, image, params, false, progress);
  EXPECT_EQ(Column(image, 50), 0x0000FF);
  // A preview takes the same steps: the picture of the bars as well.
  TIEBitmap previewed;
  TIOParamsVals p2;
  p2.FILENAME = file.string();
  ReadGradientPicture(junk, previewed, p2, true, progress);
  EXPECT_EQ(p2.WIDTH, 100);
  ASSERT_EQ(previewed.GetWidth(), 100);
  ASSERT_EQ(previewed.GetHeight(), 50);
  EXPECT_EQ(Column(previewed, 50), 0x0000FF);
}

}  // namespace
