// Contact sheets: pages of a pick, the layout of a page, where the pictures
// and captions go, cancelling, jobs that are refused before anything is
// printed, and the "Print Options" dialog with its stored values.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QGuiApplication>
#include <QScreen>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_dates.h"
#include "browser/print_options_dialog.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_print.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/ui/printer.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

constexpr RGB3 kColours[] = {{220, 20, 20}, {20, 180, 20}, {20, 20, 220}, {200, 200, 20}};

// Items with a thumbnail of their colour (the files themselves need not exist).
void Fill(TThumbsBrowser& b, int count) {
  for (int i = 0; i < count; ++i) {
    b.UpdateTemplate();
    TThumbEx* t = b.InsertThumb(b.ThumbCount());
    t->SetFileName("/pics/p" + std::to_string(1000 + i) + ".jpg");
    auto picture = Solid(80, 60, kColours[i % 4]);
    t->AssignPicture(picture.get());
    t->FPicture_Width = 80;
    t->FPicture_Height = 60;
    t->FPicture_Res = 96;
    t->FFileSize = 12345;
    t->FLoaded = 1;
  }
  b.SortAndFilter(b.SortType());
}

RGB3 At(const TBitmap& b, int x, int y) {
  const TColor c = b.GetPixel(x, y);
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override { browser.resize(400, 300); }
  TThumbsBrowserPrintProcessor& Print() { return browser.PrintProcessor(); }
  TThumbsBrowser browser;
};

TEST_F(PrintTest, PicksAreSplitIntoPagesOfRowsTimesColumns) {
  struct Case {
    int pictures, rows, columns, pages, lastPage;
  };
  const Case cases[] = {{50, 8, 6, 2, 2}, {48, 8, 6, 1, 48}, {0, 8, 6, 1, 0}, {3, 0, 0, 3, 1}};
  for (const Case& c : cases) {
    browser.ClearThumbs();
    Fill(browser, c.pictures);
    Print().PreparePages(c.rows, c.columns, 2, 0);
    EXPECT_EQ(Print().PictureCount, c.pictures);
    EXPECT_EQ(Print().PageCount, c.pages) << c.pictures << " on " << c.rows << " x " << c.columns;
    ASSERT_EQ(int(Print().Pages.size()), c.pages);
    EXPECT_EQ(int(Print().Pages.back()->Items.size()), c.lastPage);
    EXPECT_GE(Print().Rows, 1);
    EXPECT_GE(Print().Columns, 1);
  }
  // An empty pick draws nothing.
  browser.ClearThumbs();
  Print().PreparePages(8, 6, 2, 0);
  TBitmap page;
  Print().DrawPage(0, page, 200, 8, 10);
  EXPECT_TRUE(page.Empty());
}

// The captions under a picture: the name, the file's date and time in the
// user's format (with seconds) and the size in bytes, each only when asked.
TEST_F(PrintTest, CaptionLinesFollowTheOptions) {
  const TBrowserLocale saved = BrowserLocale();
  SetBrowserLocale(TBrowserLocale{'.', ':', "dd.mm.yyyy", ','});
  TThumbEx item;
  item.SetFileName("/pics/boat.jpg");
  item.FFileDate = double(QDate(1899, 12, 30).daysTo(QDate(2004, 5, 6))) + (12 * 3600 + 34 * 60 + 56) / 86400.0;
  item.FFileSize = 12345;
  EXPECT_TRUE(Print().CaptionLines(item).empty());
  Print().ShowName = Print().ShowDate = Print().ShowSize = 1;
  EXPECT_EQ(Print().CaptionLines(item),
            (std::vector<std::string>{"boat.jpg", "06.05.2004 12:34:56", "12345 bytes"}));
  Print().ShowName = Print().ShowSize = 0;
  EXPECT_EQ(Print().CaptionLines(item), std::vector<std::string>{"06.05.2004 12:34:56"});
  SetBrowserLocale(saved);
}

TEST_F(PrintTest, AnA4LikePageAndWhereItsCellsGo) {
  Print().ShowName = 1;
  const double w = 20.5 / 2.54, h = 29.0 / 2.54;
  Print().Rows = 8;
  Print().Columns = 6;
  const TThumbsPageLayout l = Print().Layout(200, w, h);
  EXPECT_EQ(l.Width, 1614);
  EXPECT_EQ(l.Height, 2283);
  EXPECT_EQ(l.FontSize, 9);
  EXPECT_EQ(l.MarginX, 48);
  EXPECT_EQ(l.MarginY, 68);
  EXPECT_EQ(l.GapY, 68 + l.LineHeight);
  EXPECT_EQ(l.CellSize, std::min(253 - 48, 268 - l.GapY));
  EXPECT_EQ(l.Left, 48 + (1614 - 6 * (l.CellSize + 48)) / 2 - 48);

  Fill(browser, 5);
  Print().PreparePages(2, 3, 2, 0);
  TBitmap page;
  std::vector<int> progress;
  Print().OnPrintProgress = [&](int p, int percent) {
    EXPECT_EQ(p, 0);
    progress.push_back(percent);
  };
  Print().DrawPage(0, page, 200, w, h);
  ASSERT_EQ(page.Width(), 1614);
  ASSERT_EQ(page.Height(), 2283);
  EXPECT_EQ(progress, (std::vector<int>{20, 40, 60, 80, 100}));
  const TThumbsPageLayout m = Print().Layout(200, w, h);
  // Each picture in the middle of its cell, in the order of the items.
  for (int k = 0; k < 5; ++k) {
    const int cx = m.Left + (k % 3) * (m.CellSize + m.GapX) + m.CellSize / 2;
    const int cy = m.Top + (k / 3) * (m.CellSize + m.GapY) + m.CellSize / 2;
    EXPECT_TRUE(Near(At(page, cx, cy), kColours[k % 4], 8)) << "picture " << k;
  }
  // The sixth cell is empty, and the caption sits under the first cell.
  EXPECT_TRUE(Near(At(page, m.Left + 2 * (m.CellSize + m.GapX) + m.CellSize / 2,
                      m.Top + m.CellSize + m.GapY + m.CellSize / 2),
                   {255, 255, 255}, 0));
  int dark = 0;
  for (int y = m.Top + m.CellSize; y < m.Top + m.CellSize + m.LineHeight; ++y)
    for (int x = m.Left; x < m.Left + m.CellSize; ++x) dark += At(page, x, y).r < 128;
  EXPECT_GT(dark, 20) << "the file name under the picture";
}

TEST_F(PrintTest, CancellingStopsThePageAfterThePictureBeingDrawn) {
  Fill(browser, 12);
  Print().PreparePages(2, 3, 2, 0);
  ASSERT_EQ(Print().PageCount, 2);
  std::vector<int> progress;
  Print().OnPrintProgress = [&](int, int percent) {
    progress.push_back(percent);
    if (progress.size() == 3) Print().Cancel();
  };
  TBitmap page;
  Print().DrawPage(0, page, 100, 6, 8);
  EXPECT_EQ(progress, (std::vector<int>{17, 33, 50, 100}));
  EXPECT_EQ(Print().Stopped, 1);
  EXPECT_EQ(Print().Pages[1]->Cancelled, 1);
}

// The percent after each picture is the share of the page done times 100,
// rounded with halves to even: on a page of 40 the 23rd picture is 57 %.
TEST_F(PrintTest, ProgressIsTheShareOfThePageDoneTimesAHundred) {
  Fill(browser, 40);
  Print().PreparePages(5, 8, 2, 0);
  ASSERT_EQ(Print().PageCount, 1);
  std::vector<int> progress;
  Print().OnPrintProgress = [&](int, int percent) { progress.push_back(percent); };
  TBitmap page;
  Print().DrawPage(0, page, 100, 6, 8);
  ASSERT_EQ(progress.size(), 40u);
  struct Case {
    int picture, percent;
  };
  for (const Case& c : {Case{1, 2}, Case{5, 12}, Case{20, 50}, Case{23, 57}, Case{27, 68}, Case{40, 100}})
    EXPECT_EQ(progress[size_t(c.picture - 1)], c.percent) << "after picture " << c.picture;
}

// A picture comes from its stored thumbnail (red) while its size on the page
// is within the size the thumbnails were made for, else from its file (blue).
// The thumbnail itself is 80 x 60 whatever that size; on a page at 100 dpi a
// picture of 200 dpi is drawn at half its longest side.
TEST_F(PrintTest, StoredThumbnailsServeUpToTheSizeTheyWereMadeFor) {
  const fs::path dir = testsupport::MakeTempDir("print_thumbs");
  const RGB3 red{220, 20, 20}, blue{20, 20, 220};
  auto file = Solid(320, 240, blue);
  ASSERT_TRUE(WriteJpeg(dir / "blue.jpg", *file));
  struct Case {
    int longest;
    uint32_t buffer;
    RGB3 expected;
    const char* why;
  };
  const Case cases[] = {{180, 100, red, "drawn at 90, thumbnails made for 100: the thumbnail"},
                        {240, 100, blue, "drawn at 120, thumbnails made for 100: the file"},
                        {240, 200, red, "drawn at 120, thumbnails made for 200: the thumbnail"},
                        {60, 100, red, "drawn at 30: the thumbnail"}};
  for (const Case& c : cases) {
    browser.ClearThumbs();
    browser.UpdateTemplate();
    TThumbEx* t = browser.InsertThumb(0);
    t->SetFileName((dir / "blue.jpg").string());
    auto thumb = Solid(80, 60, red);
    t->AssignPicture(thumb.get());
    t->FBuffer_ThumbSize = c.buffer;
    t->FPicture_Width = c.longest;
    t->FPicture_Height = c.longest * 3 / 4;
    t->FPicture_Res = 200;
    t->FLoaded = 1;
    browser.SortAndFilter(browser.SortType());
    Print().PreparePages(1, 1, 2, 0);
    TBitmap page;
    Print().DrawPage(0, page, 100, 6, 8);
    const TThumbsPageLayout l = Print().Layout(100, 6, 8);
    ASSERT_EQ(page.Width(), l.Width);
    EXPECT_TRUE(Near(At(page, l.Left + l.CellSize / 2, l.Top + l.CellSize / 2), c.expected, 30)) << c.why;
  }
}

// An item with neither a stored thumbnail nor a readable file leaves its cell
// empty but still gets its captions.
TEST_F(PrintTest, APictureThatCannotBeMadeKeepsItsCaptions) {
  browser.UpdateTemplate();
  TThumbEx* t = browser.InsertThumb(0);
  t->SetFileName("/no/such/folder/gone.jpg");
  t->FPicture_Width = 800;
  t->FPicture_Height = 600;
  t->FFileSize = 4321;
  t->FLoaded = 1;
  browser.SortAndFilter(browser.SortType());
  Print().ShowName = Print().ShowSize = 1;
  Print().PreparePages(1, 1, 2, 0);
  TBitmap page;
  Print().DrawPage(0, page, 100, 6, 8);
  const TThumbsPageLayout l = Print().Layout(100, 6, 8);
  ASSERT_EQ(page.Width(), l.Width);
  EXPECT_TRUE(Near(At(page, l.Left + l.CellSize / 2, l.Top + l.CellSize / 2), {255, 255, 255}, 0));
  for (int line = 0; line < 2; ++line) {
    int dark = 0;
    const int top = l.Top + l.CellSize + line * l.LineHeight;
    for (int y = top; y < top + l.LineHeight; ++y)
      for (int x = l.Left; x < l.Left + l.CellSize; ++x) dark += At(page, x, y).r < 128;
    EXPECT_GT(dark, 20) << "caption line " << line;
  }
}

TEST_F(PrintTest, JobsThatCannotBePrintedAreRefusedBeforeTheyStart) {
  Fill(browser, 4);
  const fs::path dir = testsupport::MakeTempDir("print");
  const fs::path pdf = dir / "never.pdf";
  Printer().SetOutputFileName(pdf.string());
  Print().PreparePages(2, 2, 2, 0);
  EXPECT_THROW(Print().PrintPages(100, 100), EThumbPrintError) << "20000 x 20000 pixels";
  Print().PreparePages(50, 50, 2, 0);
  EXPECT_THROW(Print().PrintPages(1, 1), EThumbPrintError) << "cells smaller than a pixel";
  EXPECT_FALSE(fs::exists(pdf)) << "nothing was printed";

  // A printer that cannot start: reported, and no empty pages are made.
  Print().PreparePages(2, 2, 2, 0);
  Printer().SetOutputFileName((dir / "no such folder" / "x.pdf").string());
  try {
    Print().PrintPages(4, 5);
    FAIL() << "no error";
  } catch (const EThumbPrintError& e) {
    EXPECT_NE(std::string(e.what()).find("printer"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Print().Stopped, 1);
  EXPECT_FALSE(Printer().Printing());
  Printer().SetOutputFileName("");
}

TEST(PrinterPage, AWidePrintTurnsThePageToLandscape) {
  SetupPrinterPage(10, 5);
  EXPECT_EQ(Printer().Orientation(), poLandscape);
  SetupPrinterPage(5, 10);
  EXPECT_EQ(Printer().Orientation(), poPortrait);
  const QRect r = GetPrintRect(2, 3);
  EXPECT_EQ(r.width(), 2 * Printer().DpiX());
  EXPECT_EQ(r.left(), (Printer().PageWidth() - r.width()) / 2);
}

// ---------------------------------------------------------------------------
// The dialog.

class PrintOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    reg.DeleteKey(std::string(kProgramSettingsKey) + TSI_PrintPrev_DLG_form::kSection);
    browser.resize(400, 300);
  }
  TThumbsBrowser browser;
};

TEST_F(PrintOptionsTest, DefaultsPageCountsAndTheUnit) {
  Fill(browser, 50);
  TSI_PrintPrev_DLG_form d;
  EXPECT_EQ(d.windowTitle().toStdString(), "Print Options");
  EXPECT_DOUBLE_EQ(d.Edit_Width->value(), 20.5);
  EXPECT_DOUBLE_EQ(d.Edit_Height->value(), 29.0);
  EXPECT_TRUE(d.UnitButtons[1]->isChecked()) << "cm";
  EXPECT_EQ(d.UpDown_Rows->value(), 8);
  EXPECT_EQ(d.UpDown_Cols->value(), 6);
  EXPECT_TRUE(d.CheckBox_ShowFileName->isChecked());
  EXPECT_FALSE(d.CheckBox_DropShadow->isChecked());
  EXPECT_NEAR(d.WidthInches, 20.5 / 2.54, 1e-12);
  d.SetBrowser(&browser);
  d.HideDPI();
  EXPECT_TRUE(d.Panel_DPI->isHidden());
  EXPECT_EQ(d.Label_Pages->text().toStdString(), "Total N° of Pages: 2");
  d.UpDown_Cols->setValue(7);
  EXPECT_EQ(d.Label_Pages->text().toStdString(), "Total N° of Pages: 1") << "56 cells hold 50 pictures";

  // Only the selected pictures: 3 of them fit one page.
  for (int i = 0; i < 3; ++i) browser.SelectShown(i);
  d.ComboBox_PickMode->setCurrentIndex(1);
  EXPECT_EQ(d.PickMode, 1);
  EXPECT_EQ(browser.PrintProcessor().PictureCount, 3);

  // The numbers are read in the unit chosen.
  d.UnitButtons[0]->setChecked(true);
  EXPECT_NEAR(d.WidthInches, 20.5 / 25.4, 1e-12);
  struct Case {
    double value;
    uint8_t from, to;
    double want;
  };
  for (const Case& c : {Case{254, 0, 2, 10}, Case{2.54, 1, 2, 1}, Case{1, 2, 0, 25.4}, Case{1, 2, 1, 2.54},
                        Case{10, 0, 1, 1}, Case{3, 1, 0, 30}})
    EXPECT_NEAR(TSI_PrintPrev_DLG_form::ConvertLength(c.value, c.from, c.to), c.want, 1e-9);
}

// Between millimetres and centimetres the length is multiplied by 10 or 0.1
// as it stands, so round values stay round.
TEST(PrintLength, MetricUnitsConvertByTheirOwnFactor) {
  struct Case {
    double value;
    uint8_t from, to;
    double want;
  };
  using D = TSI_PrintPrev_DLG_form;
  for (const Case& c : {Case{20.5, D::kCentimetres, D::kMillimetres, 205}, Case{29, D::kCentimetres, D::kMillimetres, 290},
                        Case{3, D::kCentimetres, D::kMillimetres, 30}, Case{5, D::kMillimetres, D::kCentimetres, 0.5},
                        Case{10, D::kMillimetres, D::kCentimetres, 1}, Case{4, D::kInches, D::kMillimetres, 101.6},
                        Case{7, D::kCentimetres, D::kCentimetres, 7}})
    EXPECT_EQ(D::ConvertLength(c.value, c.from, c.to), c.want)
        << c.value << " from unit " << int(c.from) << " to " << int(c.to);
}

TEST_F(PrintOptionsTest, ValuesAreStoredWhenTheDialogGoesAndReadBack) {
  {
    TSI_PrintPrev_DLG_form d;
    d.UnitButtons[2]->setChecked(true);
    d.Edit_Width->setValue(6);
    d.UpDown_Rows->setValue(3);
    d.CheckBox_DropShadow->setChecked(true);
    d.CheckBox_ShowFileName->setChecked(false);
  }
  EXPECT_EQ(ReadSettingInteger(TSI_PrintPrev_DLG_form::kSection, "NRows", 0), 3);
  TSI_PrintPrev_DLG_form again;
  EXPECT_TRUE(again.UnitButtons[2]->isChecked());
  EXPECT_DOUBLE_EQ(again.Edit_Width->value(), 6);
  EXPECT_EQ(again.UpDown_Rows->value(), 3);
  EXPECT_TRUE(again.CheckBox_DropShadow->isChecked());
  EXPECT_FALSE(again.CheckBox_ShowFileName->isChecked());
  EXPECT_NEAR(again.WidthInches, 6, 1e-12);
}

// The dialog stands in the middle of the screen, also over an owner that is
// elsewhere.
TEST_F(PrintOptionsTest, TheDialogIsCentredOnTheScreen) {
  QWidget owner;
  owner.setGeometry(10, 10, 200, 150);
  owner.show();
  TSI_PrintPrev_DLG_form d(&owner);
  d.show();
  QCoreApplication::processEvents();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(d.geometry().center().x() - screen.center().x()), 2);
  EXPECT_LE(std::abs(d.geometry().center().y() - screen.center().y()), 2);
  d.close();
}

}  // namespace
