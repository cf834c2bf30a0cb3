#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/bitmap_qimage.h"
#include "platform/ui/printer.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Sends the shared printer to a PDF file for one test and puts it back.
class PrinterToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("printer");
    pdf_ = dir_ / "out.pdf";
    Printer().Device().setPageSize(QPageSize(QPageSize::A4));
    Printer().SetOrientation(poPortrait);
    Printer().SetOutputFileName(pdf_.string());
  }
  void TearDown() override {
    Printer().EndDoc();
    Printer().SetOrientation(poPortrait);
    SetPrinterSetupHook(nullptr);
  }
  std::string ReadPdf() const {
    std::ifstream in(pdf_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_, pdf_;
};

}  // namespace

TEST_F(PrinterToFile, A4MetricsFollowTheOrientation) {
  const int dpi = Printer().DpiX();
  ASSERT_GT(dpi, 0);
  EXPECT_EQ(Printer().DpiY(), dpi);
  // 210 x 297 mm at the printer's resolution; the page size is kept in whole
  // points (595 x 842), so allow half a point.
  EXPECT_NEAR(Printer().PhysicalWidth(), 210 / 25.4 * dpi, dpi / 144.0);
  EXPECT_NEAR(Printer().PhysicalHeight(), 297 / 25.4 * dpi, dpi / 144.0);
  // The printable area lies inside the page.
  EXPECT_GE(Printer().OffsetX(), 0);
  EXPECT_LE(Printer().OffsetX() + Printer().PageWidth(), Printer().PhysicalWidth());
  EXPECT_LE(Printer().OffsetY() + Printer().PageHeight(), Printer().PhysicalHeight());

  const int portraitWidth = Printer().PhysicalWidth(), portraitHeight = Printer().PhysicalHeight();
  Printer().SetOrientation(poLandscape);
  EXPECT_EQ(Printer().Orientation(), poLandscape);
  EXPECT_EQ(Printer().PhysicalWidth(), portraitHeight);
  EXPECT_EQ(Printer().PhysicalHeight(), portraitWidth);
  EXPECT_GT(Printer().PageWidth(), Printer().PageHeight());
}

TEST_F(PrinterToFile, PagesWithABitmapMakeAPdf) {
  TBitmap b(40, 20);
  b.Canvas().Brush.Color = 0x0000FF;  // red
  b.Canvas().FillRect(TRect{0, 0, 20, 20});
  ASSERT_TRUE(Printer().BeginDoc("test"));
  EXPECT_TRUE(Printer().Printing());
  EXPECT_TRUE(Printer().StretchDraw(QRect(100, 100, 400, 200), b));
  EXPECT_TRUE(Printer().NewPage());
  EXPECT_TRUE(Printer().StretchDraw(QRect(0, 0, 40, 20), b));
  EXPECT_TRUE(Printer().EndDoc());
  EXPECT_FALSE(Printer().Printing());
  const std::string pdf = ReadPdf();
  ASSERT_GT(pdf.size(), 100u);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // Two page objects.
  size_t pages = 0;
  for (size_t at = pdf.find("/Type /Page\n"); at != std::string::npos; at = pdf.find("/Type /Page\n", at + 1)) ++pages;
  EXPECT_EQ(pages, 2u);
}

TEST_F(PrinterToFile, RefusalsAreReportedNotIgnored) {
  TBitmap b(4, 4);
  // Nothing to draw on before a document starts, and no second document.
  EXPECT_FALSE(Printer().StretchDraw(QRect(0, 0, 4, 4), b));
  EXPECT_FALSE(Printer().EndDoc());
  ASSERT_TRUE(Printer().BeginDoc("one"));
  EXPECT_FALSE(Printer().BeginDoc("two"));
  EXPECT_FALSE(Printer().LastError().empty());
  EXPECT_FALSE(Printer().StretchDraw(QRect(0, 0, 4, 4), TBitmap()));
  EXPECT_TRUE(Printer().EndDoc());
  // A file that cannot be created fails at the start, with a reason.
  Printer().SetOutputFileName((dir_ / "missing" / "folder" / "x.pdf").string());
  EXPECT_FALSE(Printer().BeginDoc("three"));
  EXPECT_FALSE(Printer().LastError().empty());
  EXPECT_FALSE(Printer().Printing());
}

TEST_F(PrinterToFile, TheSetupHookAnswersForTheDialog) {
  int calls = 0;
  SetPrinterSetupHook([&](TPrinter& p) {
    ++calls;
    p.SetOrientation(poLandscape);
    return false;
  });
  EXPECT_FALSE(ExecutePrinterSetupDialog(nullptr));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Printer().Orientation(), poLandscape);
  SetPrinterSetupHook([](TPrinter&) { return true; });
  EXPECT_TRUE(ExecutePrinterSetupDialog(nullptr));
}

TEST(BitmapToQImage, EveryFormatShowsItsColours) {
  struct Case {
    TPixelFormat format;
  } cases[] = {{pf1bit}, {pf4bit}, {pf8bit}, {pf15bit}, {pf16bit}, {pf24bit}, {pf32bit}};
  for (const Case& c : cases) {
    TBitmap b(3, 2, c.format);
    b.SetPixel(0, 0, 0x000000);  // black
    b.SetPixel(2, 1, 0xFFFFFF);  // white
    const QImage image = BitmapToQImage(b);
    ASSERT_EQ(image.size(), QSize(3, 2)) << c.format;
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x000000u) << c.format;
    EXPECT_EQ(image.pixel(2, 1) & 0xFFFFFF, 0xFFFFFFu) << c.format;
  }
  // Red in the low byte of the colour, blue first in the pixels: the image is red.
  TBitmap red(1, 1, pf24bit);
  red.SetPixel(0, 0, 0x0000FF);
  EXPECT_EQ(BitmapToQImage(red).pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  TBitmap wide(1, 1, pf32bit);
  wide.SetPixel(0, 0, 0xFF0000);  // blue
  EXPECT_EQ(BitmapToQImage(wide).pixel(0, 0), 0xFF0000FFu);
  EXPECT_TRUE(BitmapToQImage(TBitmap()).isNull());
}
