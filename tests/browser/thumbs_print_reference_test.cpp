// Contact sheets printed to PDF and read back with poppler: the page count
// and paper size from pdfinfo, and, in the page pdftoppm renders, each
// picture where the layout puts it.
#include <gtest/gtest.h>

#include <QPageSize>
#include <QPrinter>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/thumbs_browser.h"
#include "browser/thumbs_print.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "platform/ui/printer.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

// The four fill colours, used in turn: picture i gets kColours[i % 4], and the checks below expect
// the same cycle cell by cell.
constexpr RGB3 kColours[] = {{220, 20, 20}, {20, 180, 20}, {20, 20, 220}, {200, 200, 20}};

// Holds one page read back from a binary PPM, with rows from top to bottom and three bytes per
// pixel.
struct Ppm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  RGB3 At(int x, int y) const {
    // Index of the red byte is row times width plus column, times three; x 2, y 1 on a width of 10
    // gives 36. There is no bounds check, so callers keep x and y inside the page.
    const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Reads the header (magic, width, height, maxval) with formatted input, then the raw pixels; only
// 8-bit P6 is accepted, and anything else returns false.
bool ReadPpm(const fs::path& file, Ppm& out) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> out.width >> out.height >> maxval;
  // Skips the single whitespace byte after maxval so the pixel data starts on the right byte.
  in.get();
  if (magic != "P6" || maxval != 255) return false;
  out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
  in.read(reinterpret_cast<char*>(out.rgb.data()), std::streamsize(out.rgb.size()));
  // Also false when the file ends before width × height × 3 bytes were read.
  return bool(in);
}

}  // namespace

TEST(PrintReference, TwoPagesOfPicturesWhereTheLayoutPutsThem) {
  if (!testsupport::HaveTool("pdfinfo") || !testsupport::HaveTool("pdftoppm"))
    GTEST_SKIP() << "pdfinfo or pdftoppm is not installed";
  const fs::path dir = testsupport::MakeTempDir("printref");
  const fs::path pdf = dir / "sheet.pdf";
  TThumbsBrowser browser;
  browser.resize(400, 300);
  // Seven pictures, so a page of 2 × 3 cells leaves one over for a second page.
  for (int i = 0; i < 7; ++i) {
    browser.UpdateTemplate();
    TThumbEx* t = browser.InsertThumb(browser.ThumbCount());
    t->SetFileName((dir / ("p" + std::to_string(10 + i) + ".png")).string());
    auto picture = Solid(90, 60, kColours[i % 4]);
    t->AssignPicture(picture.get());
    t->FPicture_Width = 90;
    t->FPicture_Height = 60;
    t->FPicture_Res = 96;
    t->FLoaded = 1;
  }
  browser.SortAndFilter(browser.SortType());

  TPrinter& printer = Printer();
  printer.Device().setPageSize(QPageSize(QPageSize::A4));
  printer.SetOutputFileName(pdf.string());
  TThumbsBrowserPrintProcessor& p = browser.PrintProcessor();
  p.PreparePages(2, 3, 2, 0);  // 7 pictures: 6 + 1
  // 18 × 24 cm in inches, the size of the print on the paper.
  const double w = 18.0 / 2.54, h = 24.0 / 2.54;
  p.PrintPages(w, h);
  // Clears the output file name once printing is done, so the shared printer no longer writes to
  // this PDF.
  printer.SetOutputFileName("");

  std::string info;
  ASSERT_EQ(testsupport::RunCommand("pdfinfo '" + pdf.string() + "'", &info), 0);
  // Returns the text after "name:" and its padding spaces up to the end of the line, so "Pages:
  // 2" gives "2"; an absent field gives an empty string.
  auto field = [&](const std::string& name) {
    const size_t at = info.find(name + ":");
    if (at == std::string::npos) return std::string();
    const size_t start = info.find_first_not_of(' ', at + name.size() + 1);
    return info.substr(start, info.find('\n', start) - start);
  };
  EXPECT_EQ(field("Pages"), "2");
  // 595 x 842 points is A4 at 72 points per inch.
  EXPECT_EQ(field("Page size"), "595 x 842 pts (A4)") << "portrait A4: the print is taller than wide";

  // Renders only page 1 at 60 dpi, and pdftoppm names it page-1.ppm from the given prefix.
  ASSERT_EQ(testsupport::RunCommand("pdftoppm -r 60 -f 1 -l 1 '" + pdf.string() + "' '" + (dir / "page").string() +
                                    "'"),
            0);
  Ppm page;
  ASSERT_TRUE(ReadPpm(dir / "page-1.ppm", page));
  // 210 mm is 8.27 inches, and 8.27 × 60 gives about 496 pixels.
  EXPECT_NEAR(page.width, 496, 1);  // 210 mm at 60 dpi
  // Where a point of the page bitmap lands on the paper, at 60 dpi.
  const TThumbsPageLayout l = p.Layout(200, w, h);
  const QRect r = GetPrintRect(w, h);
  // Converts printer device pixels to pixels of the 60 dpi render.
  const double scale = 60.0 / printer.DpiX();
  // Scales a point of the l.Width × l.Height page bitmap into the print rectangle, adds the
  // printer's offset, then converts to render pixels.
  auto onPaper = [&](int bx, int by) {
    return QPoint(int((printer.OffsetX() + r.left() + double(bx) * r.width() / l.Width) * scale),
                  int((printer.OffsetY() + r.top() + double(by) * r.height() / l.Height) * scale));
  };
  // Only the six cells of page one are checked, since the seventh picture is on page two.
  for (int k = 0; k < 6; ++k) {
    const int cx = l.Left + (k % 3) * (l.CellSize + l.GapX) + l.CellSize / 2;
    const int cy = l.Top + (k / 3) * (l.CellSize + l.GapY) + l.CellSize / 2;
    const QPoint at = onPaper(cx, cy);
    // A tolerance of 30 allows for the colour shifts of rendering and scaling.
    EXPECT_TRUE(Near(page.At(at.x(), at.y()), kColours[k % 4], 30)) << "picture " << k << " at " << at.x() << ","
                                                                     << at.y();
  }
  // Outside the print rectangle the paper stays white.
  EXPECT_TRUE(Near(page.At(2, 2), {255, 255, 255}, 0));
}
