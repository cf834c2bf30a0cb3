// "Print Picture" to a PDF file, rendered by poppler's pdftoppm: a 3000 x
// 2000 picture at 300 ppi prints 254 mm wide, on a page lying and standing.
#include <gtest/gtest.h>

#include <QPageSize>
#include <QPrinter>
#include <fstream>
#include <sstream>

#include "app/document_dialogs.h"
#include "dialogs/print_picture_dialog.h"
#include "dialogs/radio_group.h"
#include "platform/ui/printer.h"
#include "shell_fixture.h"

namespace {

using shelltest::EditorWindowTest;

// The width and height in pixels of the dark part of a binary PGM page.
bool DarkBox(const std::filesystem::path& pgm, int& width, int& height) {
  std::ifstream in(pgm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Consumes the single whitespace byte after maxval so the read below starts at the first pixel.
  in.get();
  // Only binary greyscale with 8-bit samples is measured; any other header reports false.
  if (magic != "P5" || w <= 0 || h <= 0 || maxval != 255) return false;
  std::vector<unsigned char> pixels(size_t(w) * size_t(h));
  in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pixels[size_t(y) * size_t(w) + size_t(x)] < 64) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // right is still -1 when no dark sample was found.
  if (right < 0) return false;
  width = right - left + 1;
  height = bottom - top + 1;
  return true;
}

class PrintReferenceTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    // Without pdftoppm the PDF cannot be rendered, so the whole test is skipped rather than
    // failed.
    if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    // The set-up hook confirms at once, so PrintPicture goes on to write the PDF.
    SetPrinterSetupHook([](TPrinter&) { return true; });
  }
  void TearDown() override {
    SetPrinterSetupHook(nullptr);
    Printer().SetOrientation(poPortrait);
    // Puts the page back to A4, since the test switches it to A3.
    Printer().Device().setPageSize(QPageSize(QPageSize::A4));
    EditorWindowTest::TearDown();
  }
};

TEST_F(PrintReferenceTest, APictureAt300PpiPrints254MillimetresWideInBothOrientations) {
  // A3, so that 254 mm fit across a standing page too.
  Printer().Device().setPageSize(QPageSize(QPageSize::A3));
  Open("print3000.bmp", 3000, 2000);
  TBitmap& picture = *State().Background;
  // Every byte of each 24-bit row (3000 x 3 bytes) is 20, well under the 64 that DarkBox counts as
  // dark.
  for (int y = 0; y < 2000; ++y) std::fill_n(picture.ScanLine(y), 3000 * 3, uint8_t(20));
  State().PictureDPI = TPictureDPI{300, 300};
  // Item 1 of RadioGroup1 is the landscape choice and item 0 the portrait one.
  for (const int orientation : {1, 0}) {
    const auto pdf = files / ("page" + std::to_string(orientation) + ".pdf");
    Printer().SetOutputFileName(pdf.string());
    ASSERT_TRUE(form->Commands->Run("PrintFile1"));
    TPrintPictureDialog* d = form->DocDialogs->Form26.data();
    ASSERT_NE(d, nullptr);
    d->RadioGroup1->SetItemIndex(orientation);
    d->RadioGroup1Click();
    ASSERT_TRUE(d->PrintPicture());
    d->close();
    // Delivers pending deferred deletions before the next round opens the dialog again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto stem = files / ("page" + std::to_string(orientation));
    // At 100 dots per inch each rendered pixel is 0.254 mm, so 254 mm is about 1000 pixels;
    // -singlefile names the output stem.pgm with no page number.
    ASSERT_EQ(testsupport::RunCommand("pdftoppm -r 100 -gray -singlefile '" + pdf.string() + "' '" + stem.string() +
                                      "'"),
              0);
    int w = 0, h = 0;
    ASSERT_TRUE(DarkBox(stem.string() + ".pgm", w, h)) << "orientation " << orientation;
    // 3000 pixels at 300 ppi is 10 inches = 254 mm; 2000 pixels is 6.667 inches = 169.33 mm.
    EXPECT_NEAR(w * 25.4 / 100, 254, 1) << "orientation " << orientation;
    EXPECT_NEAR(h * 25.4 / 100, 169.33, 1) << "orientation " << orientation;
    std::string info;
    testsupport::RunCommand("pdfinfo '" + pdf.string() + "'", &info);
    // pdfinfo gives the page in points: A3 is 842 x 1191 standing and 1191 x 842 lying.
    EXPECT_NE(info.find(orientation == 1 ? "1191 x 842" : "842 x 1191"), std::string::npos) << info;
  }
}

}  // namespace
