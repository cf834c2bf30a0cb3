/*
 * Tests the batch watermark window and the settings reader behind it. The window's defaults on
 * first use come from the desktop palette and SetBatchWatermarkDefaults. The field-code menus
 * write into the line of whichever image was clicked last. OK copies the controls into Watermark1,
 * stores them under kBatchWatermarkSection and then calls OnAccept. Closing any other way stores
 * nothing. ReadBatchWatermarkSettings is checked on its own for style flags, font sizes and
 * colours. Each test starts from cleared batch settings, so a window sees only what that test
 * wrote.
 */
#include "batch/batch_watermark_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QFontComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QSpinBox>
#include <QToolButton>

#include "batch/batch_color_button.h"
#include "batch/batch_watermark_settings.h"
#include "batch_fixtures.h"
#include "platform/settings.h"

namespace {

// Settings are cleared before every test so the dialog's constructor finds no stored section and
// falls back to its first-use defaults.
class BatchWatermarkDialog : public ::testing::Test {
 protected:
  void SetUp() override { batchtest::ClearBatchSettings(); }
};

// Replaces the button's ChooseColor callback with one that writes the given colour and returns
// true, as if the user accepted it, then clicks the button so no real chooser is shown.
void AnswerColor(TBatchColorButton* button, TColor color) {
  button->ChooseColor = [color](TColor& c) {
    c = color;
    return true;
  };
  button->click();
}

}  // namespace

TEST_F(BatchWatermarkDialog, FirstUseShowsTheComponentsSetUp) {
  // The desktop's window-text colour, whatever it is.
  const QPalette desktop = QGuiApplication::palette();
  // The window-text colour is set to a known value only while the constructor runs and then
  // restored, so the checks below show that the colour is read from the palette at construction;
  // later tests keep the desktop palette.
  QPalette text = desktop;
  text.setColor(QPalette::WindowText, QColor(12, 34, 56));
  QGuiApplication::setPalette(text);
  TBatchWatermarkDLG d;
  QGuiApplication::setPalette(desktop);
  EXPECT_EQ(d.windowTitle(), "Batch Watermark Options");
  EXPECT_EQ(d.Line1->text(), "<<FileName>>");
  EXPECT_EQ(d.Line2->text(), "");
  // The font's colour is the window-text colour, not the button's white.
  EXPECT_EQ(d.ColorButton1->Color(), RGB(12, 34, 56));
  EXPECT_EQ(d.FontDialog1.Font.Color, RGB(12, 34, 56));
  EXPECT_EQ(d.sFontComboBox1->currentText(), "times New Roman");
  EXPECT_EQ(d.FontDialog1.Font.Name, "times New Roman");
  EXPECT_EQ(d.FontDialog1.Font.Height(), -21);
  EXPECT_EQ(d.FontDialog1.Font.Style, 0u);
  EXPECT_EQ(d.SpinEdit_Transp->value(), 0);
  EXPECT_EQ(d.SpinEdit_Transp->singleStep(), 5);
  EXPECT_FALSE(d.CheckBox_Autosize->isChecked());
  EXPECT_FALSE(d.CheckBox_Shadow->isChecked());
  // A fresh dialog has no OnAccept handler; BitBtn1Click is still called on such dialogs further
  // down, so OK must work without one.
  EXPECT_FALSE(d.OnAccept);
  EXPECT_EQ(d.FieldCodeTarget(), d.Line1);
  EXPECT_EQ(d.Watermark1.Alignedto(), waBottomCenter);
  EXPECT_EQ(d.Watermark1.BlendMode, wbwatercolor);
}

TEST_F(BatchWatermarkDialog, FieldCodeMenusReplaceTheWholeLineOfTheirImage) {
  TBatchWatermarkDLG d;
  // Each case pairs a button handler with the menu item to trigger, the line that must receive the
  // code and the other line that must stay as it was; member pointers let one loop drive both
  // images.
  struct Case {
    void (TBatchWatermarkDLG::*click)();
    QAction* TBatchWatermarkDLG::*item;
    QLineEdit* TBatchWatermarkDLG::*target;
    QLineEdit* TBatchWatermarkDLG::*other;
    const char* code;
  };
  // Image2Click comes first and last, around an Image1Click, so the target has to move from Line2
  // to Line1 and back, following the latest click.
  const Case cases[] = {
      {&TBatchWatermarkDLG::Image2Click, &TBatchWatermarkDLG::FileDate1, &TBatchWatermarkDLG::Line2,
       &TBatchWatermarkDLG::Line1, "<<FileDate>>"},
      {&TBatchWatermarkDLG::Image1Click, &TBatchWatermarkDLG::ExifSummary1, &TBatchWatermarkDLG::Line1,
       &TBatchWatermarkDLG::Line2, "<<ExifSummary>>"},
      {&TBatchWatermarkDLG::Image2Click, &TBatchWatermarkDLG::FileName1, &TBatchWatermarkDLG::Line2,
       &TBatchWatermarkDLG::Line1, "<<FileName>>"},
  };
  // Both lines are filled first, so the check after the trigger shows the item replaces the
  // target's whole text and leaves the other line alone.
  for (const Case& c : cases) {
    (d.*c.target)->setText("Copyright 2024 me");
    (d.*c.other)->setText("kept");
    (d.*c.click)();
    EXPECT_EQ(d.FieldCodeTarget(), d.*c.target) << c.code;
    EXPECT_TRUE(d.PopupMenu_AutoCaptions->isVisible()) << c.code;
    (d.*c.item)->trigger();
    // The popup is closed so the next case's visibility check reflects that case's own click.
    d.PopupMenu_AutoCaptions->close();
    EXPECT_EQ((d.*c.target)->text(), c.code);
    EXPECT_EQ((d.*c.other)->text(), "kept") << c.code;
  }
}

TEST_F(BatchWatermarkDialog, OkFillsTheComponentStoresAndCallsOnAccept) {
  {
    // The dialog lives in an inner scope, so it is destroyed before the stored values are read
    // back and a second dialog is built from them.
    TBatchWatermarkDLG d;
    d.Line1->setText("Holiday");
    d.Line2->setText("<<FileDate>>");
    AnswerColor(d.ColorButton1, RGB(200, 30, 10));
    EXPECT_EQ(d.FontDialog1.Font.Color, RGB(200, 30, 10)) << "the colour goes into the dialog's font";
    d.SpinEdit_Transp->setValue(35);
    TFont startedFrom;
    // The stub records the font the font dialog was opened with, then returns a changed name, size
    // and style; the check that follows shows it starts from the combo box's font.
    d.FontDialog1.Execute = [&](TFont& f) {
      startedFrom = f;
      f.Name = "DejaVu Sans";
      f.Size = 20;
      f.Style = fsBold | fsItalic;
      return true;
    };
    d.SpeedButton1->click();
    EXPECT_EQ(startedFrom.Name, "times New Roman");
    EXPECT_EQ(d.sFontComboBox1->currentText(), "DejaVu Sans");
    d.CheckBox_Autosize->setChecked(true);
    d.CheckBox_Shadow->setChecked(true);
    int calls = 0;
    // Checks run inside the callback: by the time OnAccept is called, Watermark1 is already filled
    // and result() is already Accepted.
    d.OnAccept = [&](TBatchWatermarkDLG& sender) {
      ++calls;
      EXPECT_EQ(&sender, &d);
      // The component is filled before the command draws it.
      EXPECT_EQ(sender.Watermark1.WatermarkLines(), (std::vector<std::string>{"Holiday", "<<FileDate>>"}));
      const TFont& f = sender.Watermark1.WatermarkFont();
      EXPECT_EQ(f.Name, "DejaVu Sans");
      EXPECT_EQ(f.Size, 20);
      EXPECT_EQ(f.Style, unsigned(fsBold | fsItalic));
      EXPECT_EQ(f.Color, RGB(200, 30, 10));
      EXPECT_EQ(sender.Watermark1.Transparence, 35u);
      EXPECT_TRUE(sender.Watermark1.Autoscale);
      // A checked shadow box becomes the bottom-right shadow mode.
      EXPECT_EQ(sender.Watermark1.Shadowmode, wsbottomright);
      EXPECT_EQ(sender.result(), QDialog::Accepted);
    };
    d.BitBtn1->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  // What the batch run reads, under the stored names.
  const std::string s = kBatchWatermarkSection;
  EXPECT_EQ(ReadSettingString(s, "Line1", ""), "Holiday");
  EXPECT_EQ(ReadSettingString(s, "Line2", ""), "<<FileDate>>");
  EXPECT_EQ(ReadSettingInteger(s, "Color", -1), int32_t(RGB(200, 30, 10)));
  EXPECT_EQ(ReadSettingInteger(s, "Transparence", -1), 35);
  EXPECT_EQ(ReadSettingString(s, "Font_name", ""), "DejaVu Sans");
  EXPECT_EQ(ReadSettingInteger(s, "Font_size", -1), 20);
  // Each style flag is stored as its own 0 or 1 integer.
  EXPECT_EQ(ReadSettingInteger(s, "Font_options_bold", -1), 1);
  EXPECT_EQ(ReadSettingInteger(s, "Font_options_italic", -1), 1);
  EXPECT_EQ(ReadSettingInteger(s, "Font_options_underline", -1), 0);
  EXPECT_EQ(ReadSettingInteger(s, "Font_options_strikeout", -1), 0);
  EXPECT_EQ(ReadSettingInteger(s, "Autosize", -1), 1);
  EXPECT_EQ(ReadSettingInteger(s, "HasShadow", -1), 1);

  // A new dialog reads the stored section and shows every value that OK wrote.
  TBatchWatermarkDLG again;
  EXPECT_EQ(again.Line1->text(), "Holiday");
  EXPECT_EQ(again.Line2->text(), "<<FileDate>>");
  EXPECT_EQ(again.ColorButton1->Color(), RGB(200, 30, 10));
  EXPECT_EQ(again.SpinEdit_Transp->value(), 35);
  EXPECT_EQ(again.sFontComboBox1->currentText(), "DejaVu Sans");
  EXPECT_EQ(again.FontDialog1.Font.Size, 20);
  EXPECT_EQ(again.FontDialog1.Font.Style, unsigned(fsBold | fsItalic));
  EXPECT_TRUE(again.CheckBox_Autosize->isChecked());
  EXPECT_TRUE(again.CheckBox_Shadow->isChecked());
}

TEST_F(BatchWatermarkDialog, ANameChosenInTheListReachesTheFont) {
  TBatchWatermarkDLG d;
  // The name actually shown may differ from the one requested, depending on the installed fonts,
  // so the test compares against the box's text and first asserts that it changed from the
  // default.
  d.sFontComboBox1->setCurrentFont(QFont("DejaVu Serif"));
  const std::string chosen = d.sFontComboBox1->currentText().toStdString();
  ASSERT_NE(chosen, "times New Roman");
  EXPECT_EQ(d.FontDialog1.Font.Name, chosen);
  // A name typed without picking it from the list counts on OK.
  d.sFontComboBox1->setEditText("Liberation Mono");
  d.BitBtn1Click();
  EXPECT_EQ(d.Watermark1.WatermarkFont().Name, "Liberation Mono");
  EXPECT_EQ(ReadSettingString(kBatchWatermarkSection, "Font_name", ""), "Liberation Mono");
}

TEST_F(BatchWatermarkDialog, ClosingWithoutOkStoresNothing) {
  {
    TBatchWatermarkDLG d;
    bool called = false;
    d.OnAccept = [&](TBatchWatermarkDLG&) { called = true; };
    d.Line1->setText("not kept");
    // Closing the shown window without OK rejects it; the inner scope also shows that destroying
    // the dialog stores nothing.
    d.show();
    d.close();
    EXPECT_FALSE(called);
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  EXPECT_FALSE(SettingsSectionExists(kBatchWatermarkSection));
  // With no section stored, a new dialog shows the first-use line again.
  EXPECT_EQ(TBatchWatermarkDLG().Line1->text(), "<<FileName>>");
}

TEST_F(BatchWatermarkDialog, StoredStyleFlagsOnlyAddStyles) {
  TWatermark w;
  SetBatchWatermarkDefaults(w);
  TFont bold = w.WatermarkFont();
  bold.Style = fsBold | fsUnderline;
  w.SetWatermarkFont(bold);
  // With no section at all, the reader leaves the component, lines included, as the defaults set
  // it.
  ReadBatchWatermarkSettings(w);  // no section: nothing changes
  EXPECT_EQ(w.WatermarkLines(), (std::vector<std::string>{"<<FileName>>", ""}));

  const std::string s = kBatchWatermarkSection;
  WriteSettingInteger(s, "Font_options_bold", 0);
  WriteSettingInteger(s, "Font_options_underline", 0);
  // Stored zeros do not clear bold or underline, but a stored 1 adds strikeout, so the result is
  // bold, underline and strikeout together.
  WriteSettingInteger(s, "Font_options_strikeout", 1);
  WriteSettingInteger(s, "Font_size", 5000);  // too large to render: the current size stays
  ReadBatchWatermarkSettings(w);
  EXPECT_EQ(w.WatermarkFont().Style, unsigned(fsBold | fsUnderline | fsStrikeOut));
  EXPECT_EQ(w.WatermarkFont().Height(), -21);
  // Missing lines read as empty, the shadow as none.
  EXPECT_EQ(w.WatermarkLines(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(w.Shadowmode, wsnone);
  EXPECT_EQ(w.WatermarkFont().Name, "times New Roman");
}

TEST_F(BatchWatermarkDialog, StoredFontSizesAreTakenUnlessTooLarge) {
  // 0 is the default height and a negative size a cell height: both are taken
  // as stored; only sizes beyond the limit keep the current one.
  const std::string s = kBatchWatermarkSection;
  const struct {
    int32_t stored;
    int expected;
  } cases[] = {{0, 0},     {-12, -12},   {1, 1},     {kBatchWatermarkMaxFontSize, kBatchWatermarkMaxFontSize},
               {-kBatchWatermarkMaxFontSize, -kBatchWatermarkMaxFontSize},
               {kBatchWatermarkMaxFontSize + 1, 16}, {-kBatchWatermarkMaxFontSize - 1, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TWatermark w;
    SetBatchWatermarkDefaults(w);
    ASSERT_EQ(w.WatermarkFont().Size, 16);  // 21 pixels at 96 dpi
    WriteSettingInteger(s, "Font_size", c.stored);
    ReadBatchWatermarkSettings(w);
    EXPECT_EQ(w.WatermarkFont().Size, c.expected);
  }
  // The window shows and keeps what it read: OK writes the stored 0 back.
  WriteSettingInteger(s, "Font_size", 0);
  // The window keeps a stored size of 0 as it is rather than replacing it, and OK writes that 0
  // back.
  TBatchWatermarkDLG window;
  EXPECT_EQ(window.Watermark1.WatermarkFont().Size, 0);
  window.BitBtn1Click();
  EXPECT_EQ(ReadSettingInteger(s, "Font_size", -1), 0);
}

TEST_F(BatchWatermarkDialog, StoredColoursAreTakenAsStored) {
  // The component takes the colour as it was stored, every byte of it.
  const std::string s = kBatchWatermarkSection;
  // The cases include values whose top byte is not zero, and zero itself; each must reach the
  // font's colour unchanged.
  const int32_t cases[] = {int32_t(RGB(200, 30, 10)), int32_t(0x01123456), int32_t(0xFF000008), 0};
  for (const int32_t stored : cases) {
    SCOPED_TRACE(stored);
    TWatermark w;
    SetBatchWatermarkDefaults(w);
    WriteSettingInteger(s, "Color", stored);
    ReadBatchWatermarkSettings(w);
    EXPECT_EQ(w.WatermarkFont().Color, TColor(stored));
  }
}
