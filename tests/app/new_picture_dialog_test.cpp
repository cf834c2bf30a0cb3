// "New Picture": predefined and custom sizes, the guides of card formats,
// unit conversion, the new project it makes and the sizes it refuses.
#include "dialogs/new_picture_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "app/dialog_support.h"
#include "app/document_dialogs.h"
#include "dialogs/radio_group.h"
#include "platform/settings.h"
#include "shell_fixture.h"

namespace {

using shelltest::EditorWindowTest;

class NewPictureTest : public EditorWindowTest {
 protected:
  // Returns null when DocDialogs is absent; the EXPECT records the failed command, but each caller
  // still asserts the pointer.
  TNewPictureDialog* OpenDialog() {
    EXPECT_TRUE(form->Commands->Run("NewPicture1"));
    return form->DocDialogs ? form->DocDialogs->Form19.data() : nullptr;
  }
  void Predefined(TNewPictureDialog& d, int format, int dpi) {
    // SetItemIndex does not run the click handler here, so the handler is called by hand to switch
    // the dialog to predefined formats.
    d.Preference_RadioGroup->SetItemIndex(1);
    d.Preference_RadioGroupClick();
    d.Formats_ComboBox->setCurrentIndex(format);
    d.DPISpinEdit->setValue(dpi);
  }
  // The order matters. The resolution is set before the unit, so the unit handler converts at the
  // right dpi. The sizes are set after the unit handler, so they land inside that unit's ranges
  // and are not cut to the pixel ranges.
  void Custom(TNewPictureDialog& d, int unit, double w, double h, int dpi) {
    d.Preference_RadioGroup->SetItemIndex(0);
    d.Preference_RadioGroupClick();
    d.DPISpinEdit->setValue(dpi);
    d.Units_ComboBox->setCurrentIndex(unit);
    d.Units_ComboBoxClick();
    d.Width_SpinEdit->setValue(w);
    d.Height_Spinedit->setValue(h);
  }
  // Compares for an exact grey, with all three channels equal to level.
  static bool Grey(const TBitmap& b, int x, int y, int level) { return b.GetPixel(x, y) == RGB(level, level, level); }
};

TEST_F(NewPictureTest, SizesOfPredefinedAndCustomFormats) {
  TNewPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  struct Case {
    bool predefined;
    int formatOrUnit;
    double w, h;
    int dpi;
    int width, height;
    const char* what;
  };
  // Worked example for the 10 x 15 cm row: 10 / 2.54 * 200 = 787.4, giving 787, and 15 / 2.54 *
  // 200 = 1181.1, giving 1181. In the mm row, 254 mm is 10 inches, giving 1000 pixels at 100 dpi.
  // The icon row keeps 32 x 32 although 300 dpi is asked.
  const Case cases[] = {
      {true, 0, 0, 0, 150, 1240, 1754, "A4 at 150 dpi"},
      {true, 7, 0, 0, 300, 1382, 1382, "CD Disk Label at 300 dpi"},
      {true, 21, 0, 0, 300, 32, 32, "icon: pixels at the screen's resolution"},
      {true, 14, 0, 0, 300, 468, 60, "banner"},
      {false, 1, 10, 15, 200, 787, 1181, "10 x 15 cm at 200 dpi"},
      {false, 2, 2, 1.5, 100, 200, 150, "inches"},
      {false, 3, 254, 127, 100, 1000, 500, "mm"},
      {false, 0, 321, 123, 100, 321, 123, "pixels"},
  };
  for (const Case& c : cases) {
    if (c.predefined)
      Predefined(*d, c.formatOrUnit, c.dpi);
    else
      Custom(*d, c.formatOrUnit, c.w, c.h, c.dpi);
    TBitmap b;
    ASSERT_TRUE(d->BuildPicture(b)) << c.what;
    EXPECT_EQ(b.Width(), c.width) << c.what;
    EXPECT_EQ(b.Height(), c.height) << c.what;
    // Every size, predefined or custom, is built as 24-bit.
    EXPECT_EQ(b.PixelFormat(), pf24bit) << c.what;
  }
  // The icon takes the screen's resolution and shows no resolution box.
  Predefined(*d, 21, 300);
  // The visibility update is called directly so the hidden box can be checked at once.
  d->UpdateDPIVisibility();
  EXPECT_TRUE(d->DPISpinEdit->isHidden());
  TBitmap icon;
  d->BuildPicture(icon);
  EXPECT_EQ(d->Resolution(), 96);
  d->close();
}

TEST_F(NewPictureTest, CardFormatsGetGreyGuides) {
  TNewPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  // The label is 1382 pixels square, so its centre is 691.
  Predefined(*d, 7, 300);  // CD Disk Label: border and circles of radius 236 and 690
  TBitmap b;
  ASSERT_TRUE(d->BuildPicture(b));
  EXPECT_TRUE(Grey(b, 0, 0, 210)) << "the border starts at the corner";
  EXPECT_TRUE(Grey(b, b.Width() - 1, 5, 210));
  const int cx = 691, cy = 691;
  EXPECT_EQ(b.GetPixel(cx, cy), clWhite) << "circles are not filled";
  for (int r : {236, 690}) {
    bool found = false;
    // The search spans four pixels around cx + r, to allow for rounding of the drawn circle.
    for (int x = cx + r - 2; x <= cx + r + 1; ++x) found |= Grey(b, x, cy, 210);
    EXPECT_TRUE(found) << "circle of radius " << r;
    EXPECT_EQ(b.GetPixel(cx + r - 8, cy), clWhite) << "inside the circle of radius " << r;
  }
  // The cassette cover: fold lines at rounded(1.5 f) and rounded(2.8 f).
  Predefined(*d, 4, 254);  // f = 100 pixels per cm
  ASSERT_TRUE(d->BuildPicture(b));
  EXPECT_EQ(b.Width(), 940);
  int foldPixels = 0;
  for (int y = 0; y < 200; ++y) foldPixels += Grey(b, 150, y, 230) + Grey(b, 280, y, 230);
  EXPECT_GT(foldPixels, 100) << "dash-dot lines at x 150 and 280";
  // Column 200 lies between the two folds and must stay white down its length.
  for (int y = 0; y < 200; ++y) ASSERT_EQ(b.GetPixel(200, y + 5), clWhite);
  // Pixel sizes get no guides.
  Predefined(*d, 12, 150);
  ASSERT_TRUE(d->BuildPicture(b));
  EXPECT_EQ(b.GetPixel(0, 0), clWhite);
  d->close();
}

TEST_F(NewPictureTest, UnitsConvertAtTheResolution) {
  TNewPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  // At 150 dpi, 800 pixels are 800 / 150 * 2.54 = 13.546 cm, shown as 13.55. Likewise 600 pixels
  // are 10.16 cm.
  Custom(*d, 0, 800, 600, 150);
  d->Units_ComboBox->setCurrentIndex(1);
  d->Units_ComboBoxClick();
  EXPECT_DOUBLE_EQ(d->Width_SpinEdit->value(), 13.55) << "800 pixels at 150 dpi";
  EXPECT_DOUBLE_EQ(d->Height_Spinedit->value(), 10.16);
  d->Units_ComboBox->setCurrentIndex(3);
  d->Units_ComboBoxClick();
  EXPECT_DOUBLE_EQ(d->Width_SpinEdit->value(), 135.5);
  // The factors are single-precision: 54 pixels at 72 dpi are 190.5000011
  // hundredths of a centimetre, so 1.91.
  Custom(*d, 0, 54, 600, 72);
  d->Units_ComboBox->setCurrentIndex(1);
  d->Units_ComboBoxClick();
  EXPECT_DOUBLE_EQ(d->Width_SpinEdit->value(), 1.91);
  Custom(*d, 0, 800, 600, 150);
  d->Units_ComboBox->setCurrentIndex(3);
  d->Units_ComboBoxClick();
  // The box changed meanwhile: back to pixels at the box's resolution.
  d->DPISpinEdit->setValue(300);
  d->Units_ComboBox->setCurrentIndex(0);
  d->Units_ComboBoxClick();
  EXPECT_DOUBLE_EQ(d->Width_SpinEdit->value(), 1600);
  d->close();
}

TEST_F(NewPictureTest, OkMakesANewWhiteProjectBesideTheCurrentOne) {
  Open("first.bmp", 40, 30);
  TNewPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  // The main windows stay disabled from the opening of the dialog until OK has made the project.
  EXPECT_TRUE(form->DialogHost->MainWindowsDisabled());
  Custom(*d, 0, 64, 48, 200);
  d->BitBtn1->click();
  EXPECT_EQ(State().ProjectCount, 2);
  EXPECT_EQ(State().PictureWidth, 64);
  EXPECT_EQ(State().PictureHeight, 48);
  EXPECT_EQ(State().PictureDPI, (TPictureDPI{200, 200}));
  EXPECT_EQ(PictureFileName, "newimage");
  EXPECT_EQ(SourcePictureFile, "newimage");
  // The new project counts as saved, so an unchanged new picture is not treated as unsaved work.
  EXPECT_TRUE(State().PictureSaved);
  EXPECT_EQ(State().Background->GetPixel(10, 10), clWhite);
  EXPECT_FALSE(form->DialogHost->MainWindowsDisabled());
  // The first project is parked whole: back on its tab it is there.
  form->Document.TabPageControlChange(0);
  EXPECT_EQ(State().PictureWidth, 40);
}

// Each unit bounds its own value: sizes in cm, inches or mm at a resolution
// may give more than 9000 pixels a side.
TEST_F(NewPictureTest, CustomSizesInUnitsGoBeyond9000PixelsASide) {
  TNewPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  const struct {
    int unit;
    double w, h;
    int width, height;
  } cases[] = {{1, 80, 10, 9449, 1181}, {2, 31, 4, 9300, 1200}, {3, 800, 100, 9449, 1181}};
  for (const auto& c : cases) {
    Custom(*d, c.unit, c.w, c.h, 300);
    // The spin box keeps the value in its own unit and does not clip it to a pixel limit of 9000.
    EXPECT_DOUBLE_EQ(d->Width_SpinEdit->value(), c.w) << "unit " << c.unit;
    TBitmap b;
    ASSERT_TRUE(d->BuildPicture(b)) << "unit " << c.unit;
    EXPECT_EQ(b.Width(), c.width) << "unit " << c.unit;
    EXPECT_EQ(b.Height(), c.height) << "unit " << c.unit;
  }
  d->close();
}

TEST_F(NewPictureTest, ACustomSizeBeyondTheLimitIsRefusedAndChangesNothing) {
  Open("keep.bmp", 40, 30);
  TNewPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  // 100 cm at 600 dpi is 100 / 2.54 * 600 = 23622 pixels a side.
  Custom(*d, 1, 100, 100, 600);  // 23622 x 23622 pixels: beyond what a picture may hold
  // Clearing the recorded boxes first means the count checks only the box raised by this OK.
  messages.boxes.clear();
  d->BitBtn1->click();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kNewPictureTooLarge);
  EXPECT_EQ(State().ProjectCount, 1);
  EXPECT_EQ(State().PictureWidth, 40);
  EXPECT_TRUE(d->isVisible()) << "the dialog stays for another size";
  d->close();
}

// With no format chosen the box shows its own text and the first format's
// size is made; the setting keeps "none" until one is chosen.
TEST_F(NewPictureTest, AtFirstNoFormatIsChosenAndTheFirstIsMade) {
  // As on first use (or after closing with no format chosen).
  WriteSettingInteger("NewPicture_form", "custom_fmt_idx", -1);
  TNewPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Formats_ComboBox->currentIndex(), -1);
  EXPECT_EQ(d->Formats_ComboBox->placeholderText().toStdString(), "A4 Document  (21 cm  X 29,8 cm )");
  d->Preference_RadioGroup->SetItemIndex(1);
  d->Preference_RadioGroupClick();
  d->DPISpinEdit->setValue(150);
  // With no format chosen, the resolution box shows as it does for the first format, A4. At 150
  // dpi, A4 gives 1240 x 1754.
  EXPECT_TRUE(d->DPISpinEdit->isVisible()) << "taken as the first format, a paper size";
  TBitmap b;
  ASSERT_TRUE(d->BuildPicture(b));
  EXPECT_EQ(b.Width(), 1240);
  EXPECT_EQ(b.Height(), 1754);
  d->close();
  // The default of 5 differs from -1, so a missing key would fail this check rather than pass it.
  EXPECT_EQ(ReadSettingInteger("NewPicture_form", "custom_fmt_idx", 5), -1);
}

TEST_F(NewPictureTest, SettingsComeBackAtTheNextOpening) {
  TNewPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  Custom(*d, 1, 12.5, 7.25, 240);
  d->close();
  EXPECT_EQ(ReadSettingInteger("NewPicture_form", "unitlength", -1), 1);
  // Destroys the closed dialog, so the next opening builds a new one that reads the saved
  // settings.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Units_ComboBox->currentIndex(), 1);
  EXPECT_DOUBLE_EQ(d->Width_SpinEdit->value(), 12.5) << "not cut to the pixel range on the way";
  EXPECT_DOUBLE_EQ(d->Height_Spinedit->value(), 7.25);
  EXPECT_EQ(d->DPISpinEdit->value(), 240);
  // The size labels follow the restored unit.
  EXPECT_EQ(d->Label1->text().toStdString(), "cm");
  d->close();
}

// Sizes under 1 exist only in the other units: set before that unit's ranges,
// they would be cut to the pixels' minimum of 1.
TEST_F(NewPictureTest, SavedSizesBelowOneComeBackInTheirUnit) {
  const struct {
    int unit;
    double width, height;
    const char* label;
  } cases[] = {{1, 0.5, 0.25, "cm"}, {2, 0.05, 0.75, "inch"}};
  for (const auto& c : cases) {
    TNewPictureDialog* d = OpenDialog();
    ASSERT_NE(d, nullptr);
    Custom(*d, c.unit, c.width, c.height, 300);
    d->close();
    // Flushing after every close means each pass, and the next case, opens a newly built dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    d = OpenDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Units_ComboBox->currentIndex(), c.unit) << c.label;
    EXPECT_DOUBLE_EQ(d->Width_SpinEdit->value(), c.width) << c.label;
    EXPECT_DOUBLE_EQ(d->Height_Spinedit->value(), c.height) << c.label;
    EXPECT_EQ(d->Label2->text().toStdString(), c.label);
    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(NewPictureTest, ASavedUnitOutsideTheListLeavesNoUnitChosen) {
  WriteSettingInteger("NewPicture_form", "Format", 0);
  // 7 is beyond the last index of the unit box, which leaves the box at -1.
  WriteSettingInteger("NewPicture_form", "unitlength", 7);
  WriteSettingFloat("NewPicture_form", "width_f", 320);
  WriteSettingFloat("NewPicture_form", "height_f", 200);
  TNewPictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Units_ComboBox->currentIndex(), -1);
  EXPECT_EQ(d->Label1->text().toStdString(), "pixels") << "labels and ranges of no unit are those of pixels";
  EXPECT_FALSE(d->DPISpinEdit->isVisible());
  TBitmap b;
  // With no unit chosen, the stored 320 and 200 are read as pixels and the resolution plays no
  // part.
  ASSERT_TRUE(d->BuildPicture(b));
  EXPECT_EQ(b.Width(), 320) << "sizes in pixels";
  EXPECT_EQ(b.Height(), 200);
  d->close();
  // Closing writes -1 back for the unit, so the out-of-range 7 is not kept.
  EXPECT_EQ(ReadSettingInteger("NewPicture_form", "unitlength", 5), -1);
}

}  // namespace
