/*
 * Tests for the batch drop-shadow options window, each starting from cleared batch settings so the
 * window behaves as on first use. They check its defaults and labels, and the mapping between the
 * stored direction (0 to 3) and the corner button codes (0, 1, 3, 4). They also check that
 * whatever the window shows is written to the settings section when it closes, whether by OK or by
 * the window's close button, and is read back by the next window.
 */
#include "batch/batch_drop_shadow_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

#include "batch/batch_color_button.h"
#include "batch_fixtures.h"
#include "platform/ui/frame_buttons.h"
#include "platform/settings.h"

namespace {

class BatchDropShadowDialog : public ::testing::Test {
 protected:
  // Clearing the stored batch values before each test makes every constructed window start from
  // its defaults.
  void SetUp() override { batchtest::ClearBatchSettings(); }
};

const std::string kSection = kBatchDropShadowSection;

}  // namespace

TEST_F(BatchDropShadowDialog, FirstUseShowsBottomRightSize3OnWhite) {
  TBatchDropShadowDLG d;
  EXPECT_EQ(d.windowTitle(), "Batch Drop Shadow Options");
  EXPECT_EQ(d.ColorButton1->Color(), clWhite);
  EXPECT_EQ(d.Edit_Size->value(), 3);
  EXPECT_EQ(d.Edit_Size->minimum(), 1);
  EXPECT_EQ(d.Edit_Size->maximum(), 10);
  // Code 4 is the bottom-right corner, direction 3 in the table of the next test.
  EXPECT_EQ(d.Framebuttons1->Position, 4);
  EXPECT_TRUE(d.Framebuttons1->SpeedButton_BR->isChecked());
  // Only the four corners are offered.
  for (int code = 0; code <= 8; ++code)
    EXPECT_EQ(d.Framebuttons1->Button(code)->isHidden(), code == 2 || code >= 5) << code;
}

TEST_F(BatchDropShadowDialog, LabelsTheColourAndTheSizeOnly) {
  TBatchDropShadowDLG d;
  QStringList texts;
  for (const QLabel* label : d.findChildren<QLabel*>()) texts << label->text();
  texts.sort();
  EXPECT_EQ(texts, QStringList({"Background Color", "Shadow Size %"}));
}

TEST_F(BatchDropShadowDialog, DirectionsGoBetweenTheStoreAndTheCornerButtons) {
  struct Case {
    int direction, code;
  };
  // Directions run 0 to 3, but button codes skip 2, so direction 2 maps to code 3 and direction 3
  // to code 4.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}};
  for (const Case& c : cases) {
    WriteSettingInteger(kSection, "DropShadow_Direction", c.direction);
    {
      TBatchDropShadowDLG d;
      EXPECT_EQ(d.Framebuttons1->Position, c.code) << c.direction;
      EXPECT_TRUE(d.Framebuttons1->Button(c.code)->isChecked()) << c.direction;
      // A click on another corner is what the next window shows.
      const Case& next = cases[(c.direction + 1) % 4];
      d.Framebuttons1->Button(next.code)->click();
      d.BitBtn1->click();
      EXPECT_EQ(d.result(), QDialog::Accepted);
      EXPECT_EQ(ReadSettingInteger(kSection, "DropShadow_Direction", -1), next.direction) << c.direction;
    }
  }
  // A stored direction out of range and codes without a corner mean bottom-right.
  WriteSettingInteger(kSection, "DropShadow_Direction", 9);
  EXPECT_EQ(TBatchDropShadowDLG().Framebuttons1->Position, 4);
  // Code 200 is outside the buttons, yet still maps to direction 3, bottom-right.
  for (int code : {2, 5, 6, 7, 8, 200}) EXPECT_EQ(DropShadowDirection(code), 3) << code;
}

TEST_F(BatchDropShadowDialog, ClosingWithoutOkStillStores) {
  {
    TBatchDropShadowDLG d;
    d.show();
    // Replacing the picker makes the click choose this colour without opening a colour dialog.
    d.ColorButton1->ChooseColor = [](TColor& c) {
      c = RGB(10, 20, 30);
      return true;
    };
    d.ColorButton1->click();
    d.Edit_Size->setValue(7);
    d.Framebuttons1->SpeedButton_TL->click();
    d.close();  // the window's close button
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  EXPECT_EQ(ReadSettingInteger(kSection, "Background_Color", -1), int32_t(RGB(10, 20, 30)));
  EXPECT_EQ(ReadSettingInteger(kSection, "DropShadow_Size", -1), 7);
  // The top-left button is code 0, stored as direction 0.
  EXPECT_EQ(ReadSettingInteger(kSection, "DropShadow_Direction", -1), 0);
  TBatchDropShadowDLG again;
  EXPECT_EQ(again.ColorButton1->Color(), RGB(10, 20, 30));
  EXPECT_EQ(again.Edit_Size->value(), 7);
  EXPECT_TRUE(again.Framebuttons1->SpeedButton_TL->isChecked());
}
