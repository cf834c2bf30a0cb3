// "Print Picture": the page to scale, the printed size at the picture's
// resolution, "Fit", "Multiple Copies", gamma, the resolution box, and the
// document sent to the printer (a PDF file here).
#include "dialogs/print_picture_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPageSize>
#include <QPrinter>
#include <QSpinBox>
#include <cmath>
#include <optional>

#include "app/dialog_support.h"
#include "app/document_dialogs.h"
#include "app/program_folders.h"
#include "dialogs/radio_group.h"
#include "platform/limits.h"
#include "platform/ui/printer.h"
#include "shell_fixture.h"

namespace {

using shelltest::EditorWindowTest;

class PrintDialogTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    Printer().Device().setPageSize(QPageSize(QPageSize::A4));
    Printer().SetOutputFileName((files / "print.pdf").string());
    SetPrinterSetupHook([this](TPrinter& printer) {
      ++setups;
      if (setupOrientation) printer.SetOrientation(*setupOrientation);
      return confirm;
    });
  }
  void TearDown() override {
    SetPrinterSetupHook(nullptr);
    Printer().SetOrientation(poPortrait);
    EditorWindowTest::TearDown();
  }
  TPrintPictureDialog* OpenDialog() {
    EXPECT_TRUE(form->Commands->Run("PrintFile1"));
    return form->DocDialogs ? form->DocDialogs->Form26.data() : nullptr;
  }
  // Millimetres of printer pixels.
  static double Mm(int pixels, int dpi) { return pixels * 25.4 / dpi; }
  int setups = 0;
  bool confirm = true;
  // The orientation the user picks in the set-up window, if any.
  std::optional<TPrinterOrientation> setupOrientation;
};

TEST_F(PrintDialogTest, AWidePictureLiesOnTheLandscapePageAtItsPrintedSize) {
  Open("wide.bmp", 3000, 2000);
  State().PictureDPI = TPictureDPI{300, 300};
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->RadioGroup1->ItemIndex(), 1) << "wider than high: Horizontal";
  EXPECT_EQ(Printer().Orientation(), poLandscape);
  EXPECT_DOUBLE_EQ(d->SpinEdit_Scale->value(), 100);
  EXPECT_GT(d->PrintPanel->width(), d->PrintPanel->height());
  const TPrintMetrics m = d->GetPrinterMetrics();
  EXPECT_NEAR(Mm(d->PrintRect().Width(), m.DpiX), 254, 1) << "3000 pixels at 300 ppi";
  EXPECT_NEAR(Mm(d->PrintRect().Height(), m.DpiY), 169.3, 1);
  EXPECT_NE(d->StatusBar1->text().indexOf("Width: 25"), -1) << d->StatusBar1->text().toStdString();
  EXPECT_TRUE(d->PaperLabel->text().startsWith("Paper: 297 X 210")) << d->PaperLabel->text().toStdString();
  // The printable frame lies within the page.
  EXPECT_GE(d->Bevel1->x(), 0);
  EXPECT_LE(d->Bevel1->x() + d->Bevel1->width(), d->PrintPanel->width());
  EXPECT_LE(d->Bevel1->y() + d->Bevel1->height(), d->PrintPanel->height());
  // Centred: as much room left as right, within a preview pixel.
  const int leftRoom = d->Image1->x() - d->Bevel1->x();
  const int rightRoom = d->Bevel1->x() + d->Bevel1->width() - d->Image1->x() - d->Image1->width();
  EXPECT_LE(std::abs(leftRoom - rightRoom), 1);
  d->close();
}

TEST_F(PrintDialogTest, FitMakesATallPictureAsHighAsThePrintablePage) {
  Open("tall.bmp", 200, 900);
  State().PictureDPI = TPictureDPI{100, 100};
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->RadioGroup1->ItemIndex(), 0);
  d->BitBtn4->click();
  const TPrintMetrics m = d->GetPrinterMetrics();
  const double expected = double(m.PageHeight) / 900 / m.DpiY * 100 * 100;
  EXPECT_NEAR(d->SpinEdit_Scale->value(), expected, 0.01);
  EXPECT_NEAR(d->PrintRect().Height(), m.PageHeight, m.DpiY / 10.0) << "within a tenth of an inch";
  // A picture far larger than the page: never below 1 %.
  d->close();
  Open("huge.bmp", 100, 8000);
  State().PictureDPI = TPictureDPI{50, 50};
  d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->SpinEdit_DPI->setValue(600);
  d->BitBtn4->click();
  EXPECT_GE(d->SpinEdit_Scale->value(), 1);
  d->close();
}

TEST_F(PrintDialogTest, MultipleCopiesFillThePageWithWholeCopies) {
  Open("small.bmp", 120, 80);
  State().PictureDPI = TPictureDPI{100, 100};
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->CheckBox_MultiplePictures->setChecked(true);
  const TPrintMetrics m = d->GetPrinterMetrics();
  const double kx = double(m.PhysicalWidth) / d->PrintPanel->width();
  const double ky = double(m.PhysicalHeight) / d->PrintPanel->height();
  const int nx = int(d->PrintPanel->width() / (120 / kx * m.DpiX / 100));
  const int ny = int(d->PrintPanel->height() / (80 / ky * m.DpiY / 100));
  EXPECT_EQ(d->PrintBitmap().Width(), nx * 120);
  EXPECT_EQ(d->PrintBitmap().Height(), ny * 80);
  EXPECT_GE(nx, 2);
  EXPECT_EQ(d->Image1->pos(), d->Bevel1->pos()) << "copies start at the printable corner";
  // Every copy is the picture: pixel (5, 7) of the copy at (1, 1).
  EXPECT_EQ(d->PrintBitmap().GetPixel(120 + 5, 80 + 7), State().Background->GetPixel(5, 7));
  d->close();
}

TEST(PrintCopies, NeverPastTheSharedPixelLimit) {
  int across = 0, down = 0;
  PrintCopies(100, 100, 10, 10, 400, 300, across, down);
  EXPECT_EQ(across, 40);
  EXPECT_EQ(down, 30);
  PrintCopies(9000, 9000, 0.5, 0.5, 400, 300, across, down);
  EXPECT_GE(across, 1);
  EXPECT_GE(down, 1);
  EXPECT_TRUE(PictureSizeAllowed(int64_t(across) * 9000, int64_t(down) * 9000));
  EXPECT_GT(int64_t(across) * down, 1);
}

// The printed size goes through the single-precision millimetres, so a size
// a hair under a twentieth in double precision shows rounded up.
TEST(PrintedSizeText, MillimetresWithOneDecimal) {
  const struct {
    int width, height, dpiX, dpiY;
    const char* text;
  } cases[] = {
      {3000, 2000, 300, 300, "Width: 254.0 mm   Height: 169.3 mm"},
      {1500, 2100, 1200, 1200, "Width: 31.8 mm   Height: 44.5 mm"},  // 1.25 and 1.75 inches
      {375, 675, 300, 300, "Width: 31.8 mm   Height: 57.2 mm"},
      {100, 100, 0, 100, "Width: 2540.0 mm   Height: 25.4 mm"},  // a resolution below 1 counts as 1
  };
  for (const auto& c : cases)
    EXPECT_EQ(PrintedSizeText(c.width, c.height, c.dpiX, c.dpiY).toStdString(), c.text) << c.width << " x " << c.height;
}

TEST_F(PrintDialogTest, GammaAndResolution) {
  Open("grey.bmp", 60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) State().Background->SetPixel(x, y, RGB(128, 128, 128));
  State().PictureDPI = TPictureDPI{100, 100};
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->CheckBox_CorrectGamma->setChecked(true);
  // 255 x (128 / 255) ^ (2.2 / 1.8) = 109.8
  EXPECT_NEAR(GetRValue(d->PrintBitmap().GetPixel(3, 3)), 110, 1);
  // A resolution below the box's range becomes 50, at once in the document.
  QLineEdit* dpiText = d->SpinEdit_DPI->findChild<QLineEdit*>();
  ASSERT_NE(dpiText, nullptr);
  dpiText->selectAll();
  QTest::keyClicks(dpiText, "20");
  QTest::keyClick(dpiText, Qt::Key_Return);
  EXPECT_EQ(State().PictureDPI, (TPictureDPI{50, 50}));
  d->SpinEdit_DPI->setValue(200);
  EXPECT_EQ(State().PictureDPI, (TPictureDPI{200, 200}));
  const TPrintMetrics m = d->GetPrinterMetrics();
  EXPECT_NEAR(Mm(d->PrintRect().Width(), m.DpiX), 60 * 25.4 / 200, 1);
  d->close();
}

// What the "PPI" box does to a document at 300 x 200 ppi, at once while
// typing and when the typing ends: a number (held to 50 at the bottom) sets
// both resolutions; an emptied box keeps the horizontal one and gives it to
// the vertical one as well.
TEST_F(PrintDialogTest, ResolutionBoxTextSetsBothResolutions) {
  struct Case {
    const char* typed;
    TPictureDPI expected;
    double shownAfter;
  };
  for (const Case& c : {Case{"", {300, 300}, 300}, Case{"20", {50, 50}, 50}, Case{"150", {150, 150}, 150},
                      Case{"900", {600, 600}, 600}}) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    Open("res.bmp", 60, 40);
    State().PictureDPI = TPictureDPI{300, 200};
    TPrintPictureDialog* d = OpenDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(State().PictureDPI, (TPictureDPI{300, 200})) << "opening leaves the document as it is";
    QLineEdit* dpiText = d->SpinEdit_DPI->findChild<QLineEdit*>();
    ASSERT_NE(dpiText, nullptr);
    dpiText->selectAll();
    if (*c.typed)
      QTest::keyClicks(dpiText, c.typed);
    else
      QTest::keyClick(dpiText, Qt::Key_Backspace);
    EXPECT_EQ(State().PictureDPI, c.expected) << "while typing";
    // The page shows the picture at the document's resolution already.
    const TPrintMetrics m = d->GetPrinterMetrics();
    EXPECT_NEAR(Mm(d->PrintRect().Height(), m.DpiY), 40 * 25.4 / c.expected.Y, 1);
    QTest::keyClick(dpiText, Qt::Key_Return);
    EXPECT_EQ(State().PictureDPI, c.expected) << "after Return";
    EXPECT_DOUBLE_EQ(d->SpinEdit_DPI->value(), c.shownAfter);
    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A scale typed past the box's 400 is held at 400 when the typing ends,
// not cut to its first digits.
TEST_F(PrintDialogTest, AScaleTypedAboveTheRangeIsHeldAtTheMaximum) {
  Open("scale.bmp", 100, 60);
  State().PictureDPI = TPictureDPI{100, 100};
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->SpinEdit_Scale->setValue(100);
  const int width100 = d->PrintRect().Width();
  QLineEdit* scaleText = d->SpinEdit_Scale->findChild<QLineEdit*>();
  ASSERT_NE(scaleText, nullptr);
  scaleText->selectAll();
  QTest::keyClicks(scaleText, "500");
  QTest::keyClick(scaleText, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(d->SpinEdit_Scale->value(), 400);
  // Within the rounding of the preview's pixel size at both scales.
  const TPrintMetrics m = d->GetPrinterMetrics();
  const double kx = double(m.PhysicalWidth) / d->PrintPanel->width();
  EXPECT_NEAR(d->PrintRect().Width(), 4.0 * width100, 5 * kx);
  d->close();
}

TEST_F(PrintDialogTest, TypedPositionsMoveThePictureAndPrintWritesTheDocument) {
  Open("place.bmp", 300, 200);
  State().PictureDPI = TPictureDPI{100, 100};
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  const QPoint placed = d->Image1->pos();
  d->SpinXPos->setValue(50);
  d->spinYPos->setValue(40);
  EXPECT_EQ(d->Image1->pos(), placed) << "a typed position waits for the mouse on the box";
  for (QSpinBox* box : {d->SpinXPos, d->spinYPos}) {
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(2, 2), box->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &up);
  }
  EXPECT_EQ(d->SpinXPos->value(), 50);
  const TPrintMetrics m = d->GetPrinterMetrics();
  // 50 mm from the page's edge, less the unprintable margin, within a
  // preview pixel.
  const double kx = double(m.PhysicalWidth) / d->PrintPanel->width();
  EXPECT_NEAR(d->PrintRect().Left + m.Left, 50 / 25.4 * m.DpiX, kx);
  // Not confirmed: nothing printed.
  confirm = false;
  std::error_code ec;
  std::filesystem::remove(files / "print.pdf", ec);
  EXPECT_FALSE(d->PrintPicture());
  EXPECT_FALSE(std::filesystem::exists(files / "print.pdf"));
  confirm = true;
  EXPECT_TRUE(d->PrintPicture());
  EXPECT_GT(std::filesystem::file_size(files / "print.pdf"), 500u);
  EXPECT_EQ(setups, 2);
  d->close();
}

// The picture follows the mouse whichever button holds it, and the print
// rectangle follows the picture when the button comes up.
TEST_F(PrintDialogTest, DraggingWithAnyButtonMovesThePicture) {
  Open("drag.bmp", 300, 200);
  State().PictureDPI = TPictureDPI{100, 100};
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(int(button));
    d->BitBtn3->click();
    const QPoint placed = d->Image1->pos();
    const int printLeft = d->PrintRect().Left, printTop = d->PrintRect().Top;
    const QPointF grip(5, 5);
    const QPointF at = d->Image1->mapToGlobal(grip);
    QMouseEvent down(QEvent::MouseButtonPress, grip, at, button, button, Qt::NoModifier);
    QApplication::sendEvent(d->Image1, &down);
    QMouseEvent move(QEvent::MouseMove, grip, at + QPointF(30, -20), Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(d->Image1, &move);
    EXPECT_EQ(d->Image1->pos(), placed + QPoint(30, -20));
    QMouseEvent up(QEvent::MouseButtonRelease, grip, at + QPointF(30, -20), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(d->Image1, &up);
    const TPrintMetrics m = d->GetPrinterMetrics();
    const double kx = double(m.PhysicalWidth) / d->PrintPanel->width();
    const double ky = double(m.PhysicalHeight) / d->PrintPanel->height();
    EXPECT_NEAR(d->PrintRect().Left - printLeft, 30 * kx, 1);
    EXPECT_NEAR(d->PrintRect().Top - printTop, -20 * ky, 1);
  }
  d->close();
}

// The dialog's own "Vertical"/"Horizontal" choice rules the page: an
// orientation picked in the printer's set-up window is put back to it.
TEST_F(PrintDialogTest, SettingsKeepTheDialogsOwnOrientation) {
  Open("upright.bmp", 200, 300);
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->RadioGroup1->ItemIndex(), 0);
  setupOrientation = poLandscape;
  d->BitBtn5->click();
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(d->RadioGroup1->ItemIndex(), 0) << "the set-up window's landscape is not taken over";
  EXPECT_EQ(Printer().Orientation(), poPortrait);
  EXPECT_LT(d->PrintPanel->width(), d->PrintPanel->height()) << "the page stays upright";
  // And the other way round: "Horizontal" stays landscape.
  d->RadioGroup1->SetItemIndex(1);
  d->RadioGroup1Click();
  setupOrientation = poPortrait;
  d->BitBtn5->click();
  EXPECT_EQ(setups, 2);
  EXPECT_EQ(d->RadioGroup1->ItemIndex(), 1);
  EXPECT_EQ(Printer().Orientation(), poLandscape);
  EXPECT_GT(d->PrintPanel->width(), d->PrintPanel->height());
  d->close();
}

TEST_F(PrintDialogTest, APrintThatFailsGoesToTheErrorHandler) {
  Open("fail.bmp", 30, 20);
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  // A document is open already: the printer refuses a second one.
  ASSERT_TRUE(Printer().BeginDoc("blocking"));
  messages.boxes.clear();
  EXPECT_FALSE(d->PrintPicture());
  Printer().EndDoc();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[0].text;
  d->close();
}

TEST_F(PrintDialogTest, TheDialogKeepsTheMainWindowsOffWhileOpen) {
  Open("windows.bmp", 30, 20);
  TPrintPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(form->DialogHost->MainWindowsDisabled());
  d->BitBtn1->click();
  EXPECT_FALSE(form->DialogHost->MainWindowsDisabled());
}

}  // namespace
