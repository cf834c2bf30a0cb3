/*
 * Tests the batch resize and crop option dialogs and the length conversion they use. A dialog
 * loads its last accepted values from its settings section when it is built. It converts the shown
 * lengths when the unit combo changes. It writes the shown values and their pixel equivalents only
 * when BitBtn1Click accepts it, so a second dialog built later shows what the first one stored. A
 * format entry fills width, height and unit together, and a later edit of a size drops the combo
 * back to its custom entry.
 */
#include "batch/batch_size_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTabWidget>

#include "batch_fixtures.h"
#include "platform/settings.h"

namespace {

// SetUp clears the batch settings, so each dialog test starts from first use and no values
// accepted by an earlier test reach the constructor.
class BatchSizeDialogs : public ::testing::Test {
 protected:
  void SetUp() override { batchtest::ClearBatchSettings(); }
};

// Sets the index and then calls the format handler directly, so width, height and unit are filled
// in as they are when a user picks the entry.
void ChooseFormat(TBatchSizeDialogBase& d, int index) {
  d.CB_Format->setCurrentIndex(index);
  d.CB_FormatClick();  // what activating the entry does
}

}  // namespace

TEST(BatchLengths, ConvertLengthTable) {
  struct Case {
    TBatchLengthUnit from, to;
    double value;
    int dpi;
    double expected;
  };
  // Pixel results round halves to even, and decimal results keep two places: 21 cm at 120 dpi is
  // 21 / 2.54 * 120 = 992.13 -> 992, 29.7 cm gives 1403.1 -> 1403, and 100 px at 96 dpi is 26.458
  // mm -> 26.46.
  const Case cases[] = {
      {luCm, luPixels, 21, 120, 992},     {luCm, luPixels, 29.7, 120, 1403}, {luCm, luInch, 21, 120, 8.27},
      {luInch, luCm, 4, 300, 10.16},      {luPixels, luInch, 600, 300, 2},   {luPixels, luMm, 100, 96, 26.46},
      {luMm, luPixels, 25.4, 72, 72},     {luInch, luPixels, 0.5, 5, 2},  // 2.5 halves to even
      {luPixels, luPixels, 17, 1, 17},
      // Shown with two decimals, halves away from zero.
      {luPixels, luInch, 1, 8, 0.13},     {luMm, luCm, 82.65, 1, 8.27},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ConvertLength(c.from, c.to, c.value, c.dpi), c.expected)
        << int(c.from) << "->" << int(c.to) << " " << c.value << " at " << c.dpi;
  // A tiny length is still one pixel when it is a size, none as a margin.
  EXPECT_EQ(LengthInPixels(luMm, 0.01, 1, 1), 1);
  // 0.01 mm at 1 dpi is about 0.0004 px and rounds to 0; a last argument of 1 keeps a floor of one
  // pixel, and 0 does not.
  EXPECT_EQ(LengthInPixels(luMm, 0.01, 1, 0), 0);
}

// With no stored settings, the resize dialog opens in percent mode with the size panel off, pixel
// units and a disabled dpi box. The crop dialog hides its unit panel on page 0 and caps percent at
// 100, where resize allows 300.
TEST_F(BatchSizeDialogs, FirstUseShowsTheInitialValues) {
  TBatchResizeDLG d;
  EXPECT_EQ(d.windowTitle(), "Batch Resize Options");
  EXPECT_EQ(d.RadioGroup_Mode->checkedId(), 0);
  EXPECT_TRUE(d.PnPercent->isEnabled());
  EXPECT_FALSE(d.PnFixedSize->isEnabled());
  EXPECT_EQ(d.CB_Format->currentText(), "Custom");
  EXPECT_EQ(d.CB_Format->count(), 29);
  EXPECT_EQ(d.FSpinEdit1->value(), 640);
  EXPECT_EQ(d.FSpinEdit2->value(), 480);
  EXPECT_EQ(d.FSpinEdit3->value(), 100);
  EXPECT_EQ(d.CB_UnitLength->currentText(), "pix.");
  EXPECT_EQ(d.SpinEdit_DPI->value(), 120);
  EXPECT_FALSE(d.SpinEdit_DPI->isEnabled());
  TBatchCropDLG c;
  EXPECT_EQ(c.windowTitle(), "Batch Crop Options");
  EXPECT_EQ(c.PageControl1->currentIndex(), 0);
  EXPECT_TRUE(c.PnUnitLength->isHidden());
  EXPECT_EQ(c.FSpinEdit3->maximum(), 100);
  EXPECT_EQ(d.FSpinEdit3->maximum(), 300);
}

// A4 is 21 x 29.7 cm, so at the default 120 dpi the stored pixels are 992 x 1403, next to the
// shown 29.7 and unit id 1. The block scope ends the first dialog before the settings are read
// back.
TEST_F(BatchSizeDialogs, A4At120DpiStoresItsPixelsAndASecondWindowShowsIt) {
  {
    TBatchResizeDLG d;
    d.RadioGroup_Mode->button(1)->click();
    EXPECT_TRUE(d.PnFixedSize->isEnabled());
    ChooseFormat(d, 20);
    EXPECT_EQ(d.CB_Format->currentText(), "Printing A4 Document  (21x 30 cm)");
    EXPECT_DOUBLE_EQ(d.FSpinEdit1->value(), 21);
    EXPECT_DOUBLE_EQ(d.FSpinEdit2->value(), 29.7);
    EXPECT_EQ(d.CB_UnitLength->currentText(), "cm");
    EXPECT_TRUE(d.SpinEdit_DPI->isEnabled());
    EXPECT_DOUBLE_EQ(d.FSpinEdit1->singleStep(), 0.01);
    d.BitBtn1Click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  const std::string s = kBatchResizeSection;
  EXPECT_EQ(ReadSettingInteger(s, "Size_inpixels_W", 0), 992);
  EXPECT_EQ(ReadSettingInteger(s, "Size_inpixels_H", 0), 1403);
  EXPECT_EQ(ReadSettingInteger(s, "Resize_mode", -1), 1);
  EXPECT_EQ(ReadSettingInteger(s, "Format_id", -1), 20);
  EXPECT_EQ(ReadSettingInteger(s, "Unit_Length_id", -1), 1);
  EXPECT_EQ(ReadSettingInteger(s, "dpi", -1), 120);
  EXPECT_DOUBLE_EQ(ReadSettingFloat(s, "Size_H", 0), 29.7);
  EXPECT_DOUBLE_EQ(ReadSettingFloat(s, "Percent_Size", 0), 100);

  TBatchResizeDLG again;
  EXPECT_EQ(again.RadioGroup_Mode->checkedId(), 1);
  EXPECT_EQ(again.CB_Format->currentIndex(), 20);
  EXPECT_DOUBLE_EQ(again.FSpinEdit2->value(), 29.7);
  EXPECT_EQ(again.CB_UnitLength->currentText(), "cm");
  EXPECT_EQ(again.Model().PixelHeight, 1403);
}

// A4 in inches shows 21 / 2.54 = 8.27 by 29.7 / 2.54 = 11.69, and the format entry stays selected.
// A pixel format forces pixel units and disables dpi.
TEST_F(BatchSizeDialogs, UnitFormatAndEditingRules) {
  TBatchResizeDLG d;
  d.RadioGroup_Mode->button(3)->click();  // the size panel is enabled
  ChooseFormat(d, 20);
  d.CB_UnitLength->setCurrentIndex(luInch);
  EXPECT_DOUBLE_EQ(d.FSpinEdit1->value(), 8.27);
  EXPECT_DOUBLE_EQ(d.FSpinEdit2->value(), 11.69);
  EXPECT_EQ(d.CB_Format->currentIndex(), 20) << "converting is not editing";
  d.CB_UnitLength->setCurrentIndex(luCm);
  ChooseFormat(d, 11);  // "Video 800 x 600" from cm
  EXPECT_EQ(d.CB_UnitLength->currentText(), "pix.");
  EXPECT_EQ(d.FSpinEdit1->value(), 800);
  EXPECT_EQ(d.FSpinEdit2->value(), 600);
  EXPECT_FALSE(d.SpinEdit_DPI->isEnabled());
  d.FSpinEdit1->setValue(801);
  EXPECT_EQ(d.CB_Format->currentText(), "Custom");
  ChooseFormat(d, 10);
  // SpeedButton1 swaps the two sizes of format 10. The result is 480 x 640, which no longer
  // matches the format, so the combo falls back to index 0.
  d.SpeedButton1->click();
  EXPECT_EQ(d.FSpinEdit1->value(), 480);
  EXPECT_EQ(d.FSpinEdit2->value(), 640);
  EXPECT_EQ(d.CB_Format->currentIndex(), 0);
  // A dpi change does not convert what is shown.
  d.CB_UnitLength->setCurrentIndex(luMm);
  const double shown = d.FSpinEdit1->value();
  d.SpinEdit_DPI->setValue(300);
  EXPECT_EQ(d.FSpinEdit1->value(), shown);
}

// Closing the shown window without BitBtn1Click must not create the crop section. A new dialog
// then falls back to page 0 and a zero left margin.
TEST_F(BatchSizeDialogs, ClosingWithoutOkStoresNothing) {
  {
    TBatchCropDLG c;
    c.PageControl1->setCurrentIndex(2);
    c.FSpinEdit4->setValue(12);
    c.show();
    c.close();
  }
  EXPECT_FALSE(SettingsSectionExists(kBatchCropSection));
  TBatchCropDLG again;
  EXPECT_EQ(again.PageControl1->currentIndex(), 0);
  EXPECT_EQ(again.FSpinEdit4->value(), 0);
}

// The margins are typed in pixels and converted at 120 dpi: 10 px is 10 / 120 * 25.4 = 2.12 mm,
// and 254 px is 53.76 mm. The pixel entries keep 10 and 254, while Margin_B keeps the shown mm.
TEST_F(BatchSizeDialogs, CropMarginsConvertAndStoreInPixels) {
  {
    TBatchCropDLG c;
    c.PageControl1->setCurrentIndex(2);
    EXPECT_FALSE(c.PnUnitLength->isHidden());
    c.FSpinEdit4->setValue(10);
    c.FSpinEdit7->setValue(254);
    c.CB_UnitLength->setCurrentIndex(luMm);  // pixels at 120 dpi into mm
    EXPECT_DOUBLE_EQ(c.FSpinEdit4->value(), 2.12);
    EXPECT_DOUBLE_EQ(c.FSpinEdit7->value(), 53.76);
    EXPECT_DOUBLE_EQ(c.FSpinEdit4->singleStep(), 0.1);
    c.BitBtn1Click();
  }
  const std::string s = kBatchCropSection;
  EXPECT_EQ(ReadSettingInteger(s, "Crop_mode", -1), 2);
  EXPECT_EQ(ReadSettingInteger(s, "Margin_inpixels_L", -1), 10);
  EXPECT_EQ(ReadSettingInteger(s, "Margin_inpixels_B", -1), 254);
  EXPECT_EQ(ReadSettingInteger(s, "Margin_inpixels_T", -1), 0);
  EXPECT_DOUBLE_EQ(ReadSettingFloat(s, "Margin_B", 0), 53.76);
  EXPECT_FALSE(SettingsSectionExists(kBatchResizeSection));
  TBatchCropDLG again;
  EXPECT_EQ(again.PageControl1->currentIndex(), 2);
  EXPECT_DOUBLE_EQ(again.FSpinEdit7->value(), 53.76);
  EXPECT_EQ(again.CB_UnitLength->currentText(), "mm");
}

// With pixel units the stored dpi of 300 is not loaded and the box shows 120. With inches the
// stored value is used.
TEST_F(BatchSizeDialogs, DpiIsReadOnlyForUnitsOtherThanPixels) {
  const std::string s = kBatchResizeSection;
  WriteSettingInteger(s, "Unit_Length_id", luPixels);
  WriteSettingInteger(s, "dpi", 300);
  EXPECT_EQ(TBatchResizeDLG().SpinEdit_DPI->value(), 120);
  WriteSettingInteger(s, "Unit_Length_id", luInch);
  EXPECT_EQ(TBatchResizeDLG().SpinEdit_DPI->value(), 300);
}

// Format_id 40 lies past the 29 entries, so nothing is selected. Accepting then stores -1, and the
// next dialog again selects nothing.
TEST_F(BatchSizeDialogs, AStoredFormatOutsideTheListSelectsNoneAndIsStoredAsNone) {
  const std::string s = kBatchResizeSection;
  WriteSettingInteger(s, "Format_id", 40);
  TBatchResizeDLG dlg;
  EXPECT_EQ(dlg.CB_Format->currentIndex(), -1) << "no entry of the list is chosen";
  dlg.BitBtn1Click();
  EXPECT_EQ(ReadSettingInteger(s, "Format_id", 0), -1);
  EXPECT_EQ(TBatchResizeDLG().CB_Format->currentIndex(), -1);
}

TEST_F(BatchSizeDialogs, ChoosingAFormatKeepsWhatWasEnteredElsewhere) {
  TBatchCropDLG c;
  c.FSpinEdit3->setValue(40);  // percent page
  c.PageControl1->setCurrentIndex(2);
  c.FSpinEdit5->setValue(15);  // top margin
  c.PageControl1->setCurrentIndex(1);
  ChooseFormat(c, 21);  // "Printing Small Card (10 x 15 cm)"
  EXPECT_EQ(c.PageControl1->currentIndex(), 1);
  EXPECT_DOUBLE_EQ(c.FSpinEdit1->value(), 10);
  EXPECT_DOUBLE_EQ(c.FSpinEdit3->value(), 40);
  // The format's unit (cm) is a unit change for the margins too: 15 pixels
  // at 120 dpi are 0.32 cm, not 15 cm.
  EXPECT_EQ(c.CB_UnitLength->currentText(), "cm");
  EXPECT_DOUBLE_EQ(c.FSpinEdit5->value(), 0.32);
  c.BitBtn1Click();
  EXPECT_DOUBLE_EQ(ReadSettingFloat(kBatchCropSection, "Percent_Size", 0), 40);
  EXPECT_EQ(ReadSettingInteger(kBatchCropSection, "Margin_inpixels_T", -1), 15);
  EXPECT_EQ(ReadSettingInteger(kBatchCropSection, "Size_inpixels_W", -1), 472);  // 10 cm
}
