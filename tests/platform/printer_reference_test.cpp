// The printer's PDF output read by poppler's tools.
#include <gtest/gtest.h>

#include <QPageSize>
#include <QPrinter>

#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/ui/printer.h"

using namespace testsupport;

TEST(PrinterReference, PdfinfoSeesThePagesAndTheirSize) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  const auto dir = MakeTempDir("printer_ref");
  const auto pdf = dir / "two.pdf";
  // Printer() is one shared object, so the landscape orientation set here is put back to portrait
  // after EndDoc for later tests.
  Printer().Device().setPageSize(QPageSize(QPageSize::A4));
  Printer().SetOrientation(poLandscape);
  Printer().SetOutputFileName(pdf.string());
  TBitmap b(30, 10);
  ASSERT_TRUE(Printer().BeginDoc("pages"));
  ASSERT_TRUE(Printer().StretchDraw(QRect(0, 0, 300, 100), b));
  // NewPage opens a second page, left empty, which is why pdfinfo must report two pages.
  ASSERT_TRUE(Printer().NewPage());
  ASSERT_TRUE(Printer().EndDoc());
  Printer().SetOrientation(poPortrait);
  std::string out;
  // The path is single-quoted so a folder name with spaces reaches pdfinfo as one argument.
  ASSERT_EQ(RunCommand("pdfinfo '" + pdf.string() + "'", &out), 0) << out;
  EXPECT_NE(out.find("Pages:           2"), std::string::npos) << out;
  // A4 lying: 842 x 595 points.
  EXPECT_NE(out.find("Page size:       842 x 595 pts (A4)"), std::string::npos) << out;
}
