// Every image command of the menus, the view's pop-up and the batch panel,
// walked from the tables of the dispatch design (offscreen, on a real
// document): each item stands in its menu with its caption and shortcut,
// and reaches its dialog at the right effect, row or transformation, the
// one-click engine with its code, or its own handler. While a dialog shows,
// no item opens a second one. Opening "Auto", "Process" or "Filters" first
// applies a pending layer resize.
//
// Items whose module has not landed yet are listed in kWaiting with their
// owner: they must show their caption, disabled. When one lands, move it to
// the table of what it reaches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <map>
#include <set>

#include "app/paint_panel.h"
#include "app/batch_driver.h"
#include "batch/batch_watermark_dialog.h"
#include "dialogs/checked_combo_box.h"
#include "dialogs/color_swatch.h"
#include "dialogs/filters_dialog.h"
#include "dialogs/light_studio_dialog.h"
#include "dialogs/picture_combo_box.h"
#include "dialogs/regulations_dialog.h"
#include "dialogs/transformations_dialog.h"
#include "layers_fixture.h"
#include "shell_fixture.h"

namespace {

using shelltest::EditorWindowTest;
using F = TCommandFamily;

// Sending the posted deferred deletes at once destroys dialogs that closed with deleteLater, so
// the form's dialog pointers read null before the next row runs.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// --- The filter items: the tree node each opens (group > node).
struct TFilterRow {
  // A menu path as the command table stores it; nested submenus are joined by '|', as in
  // "Filters|Color".
  const char* menu;
  const char* caption;
  // The component name that Run, A and ExpectPlace look up; unlike the caption it is unique, since
  // two items are both captioned "Soft..".
  const char* name;
  // The effect code the Filters dialog must show in Edit11; two items can share one, such as Blur1
  // and Erode1 with 2.
  int code;
  // The group is the top-level tree item above the selected node and can differ from the menu:
  // Splitlight1 sits in Miscellaneous but opens under Artistic.
  const char* group;
  const char* node;
};
// Rows are walked in order by the filter case and pooled with the other tables by the handler-name
// case.
const TFilterRow kFilterRows[] = {
    {"Noise/Sharpness", "Unsharp Mask..", "UnsharpMask2", 61, "Sharpen - Blur", "Unsharp Mask"},
    {"Filters|Sharpen , Blur", "Sharpen..", "Sharpen1", 0, "Sharpen - Blur", "Sharpen"},
    {"Filters|Sharpen , Blur", "Unsharp Mask..", "UnsharpMask1", 61, "Sharpen - Blur", "Unsharp Mask"},
    // The first "Soft.." opens the erosion node, the second one "Soft".
    {"Filters|Sharpen , Blur", "Soft..", "Blur1", 2, "Embossing", "Erosion"},
    {"Filters|Sharpen , Blur", "Gaussian Blur..", "GaussianBlur1", 22, "Sharpen - Blur", "Gaussian Blur"},
    {"Filters|Sharpen , Blur", "Soft..", "Soft1", 3, "Sharpen - Blur", "Soft"},
    {"Filters", "Image Enhancement..", "ImageEnhancement1", 55, "Image Enhancement", "Enhance Light"},
    {"Filters|Artistic", "Oil Paint 1..", "OilPaint11", 40, "Artistic", "Oil Paint 1"},
    {"Filters|Artistic", "Oil Paint 2..", "OilPaint21", 41, "Artistic", "Oil Paint 2"},
    {"Filters|Artistic", "Negative Variations..", "NegativeVariations1", 63, "Artistic", "Negative Variations"},
    {"Filters|Color", "Boost Colors..", "BoostColors1", 42, "Color", "Boost Colors"},
    {"Filters|Color", "Color Channels..", "ColorChannels1", 48, "Channels", "Invert R"},
    {"Filters|Color", "Color Filter..", "ColorFilter1", 4, "Color", "Color Filter"},
    {"Filters|Color", "Colored Print..", "ColoredPrint1", 26, "Color", "Colored Print"},
    {"Filters|Color", "Colorize..", "Recolor1", 37, "Color", "Colorize"},
    {"Filters|Color", "Colorize by Gradient..", "ColorizebyGradient1", 43, "Color", "Colorize by Gradient"},
    {"Filters|Color", "Color Twisting..", "ColorTwisting1", 36, "Color", "Color Twisting"},
    {"Filters|Color", "Dissolvence..", "Dissolvence1", 10, "Color", "Dissolvence"},
    {"Filters|Color", "Filter SIM..", "FilterSIM1", 45, "Color", "Filter SIM"},
    {"Filters|Color", "Multicolor Gradient..", "MulticolorGradient1", 5, "Color", "Linear"},
    {"Filters|Color", "Sepia..", "Sepia1", 54, "Color", "Sepia Classic"},
    {"Filters|Color", "Sepia Studio..", "SepiaStudio1", 47, "Color", "Sepia Studio"},
    {"Filters|Embossing", "Bumping..", "BumpMapping1", 33, "Embossing", "Bumping"},
    {"Filters|Embossing", "Convolution..", "Convolution1", 6, "Embossing", "Convolution"},
    {"Filters|Embossing", "Emboss Gray..", "EmbossGray1", 11, "Embossing", "Emboss Gray"},
    {"Filters|Embossing", "Erosion..", "Erode1", 2, "Embossing", "Erosion"},
    {"Filters|Layout", "Buttonize..", "Buttonize1", 18, "Layout", "Buttonize"},
    {"Filters|Layout", "Frame..", "Frame1", 9, "Layout", "Frame"},
    {"Filters|Layout", "Frame 3D..", "Frame2", 44, "Layout", "Frame 3D"},
    {"Filters|Layout", "Tiles..", "Tile1", 14, "Layout", "Tiles"},
    {"Filters|Miscellaneous", "Glass..", "Glass1", 13, "Miscellaneous", "Glass"},
    {"Filters|Miscellaneous", "Mirror..", "Mirror1", 21, "Miscellaneous", "Mirror"},
    {"Filters|Miscellaneous", "Mosaic..", "Mosaic1", 12, "Miscellaneous", "Mosaic"},
    {"Filters|Miscellaneous", "Noise..", "Noise1", 8, "Miscellaneous", "Add Noise"},
    {"Filters|Miscellaneous", "Pixel Shifting..", "PixelShifting1", 32, "Miscellaneous", "Pixel Shift"},
    {"Filters|Miscellaneous", "Plasma..", "Plasma1", 34, "Miscellaneous", "Plasma"},
    {"Filters|Miscellaneous", "Ripple..", "Ripple1", 19, "Miscellaneous", "Ripple"},
    {"Filters|Miscellaneous", "Splitlight..", "Splitlight1", 20, "Artistic", "SplitLight"},
    {"Filters|Miscellaneous", "Spray..", "Spray1", 7, "Miscellaneous", "Spray"},
    {"Filters|Miscellaneous", "Trace..", "Trace", 35, "Miscellaneous", "Trace"},
    {"Filters|Miscellaneous", "Threshold Red..", "RedFilter1", 15, "Miscellaneous", "Threshold Red"},
    // The green and blue items are crossed.
    {"Filters|Miscellaneous", "Threshold Green..", "BlueFilter1", 17, "Miscellaneous", "Threshold Blue"},
    {"Filters|Miscellaneous", "Threshold Blue..", "GreenFilter1", 16, "Miscellaneous", "Threshold Green"},
    {"Filters|Morphological", "Despeckle..", "Despeckle1", 27, "Morphological", "Despeckle"},
    {"Filters|Morphological", "Erode..", "Erode2", 28, "Morphological", "Erode"},
    {"Filters|Morphological", "Dilate..", "Dilate1", 29, "Morphological", "Dilate"},
    {"Filters|Morphological", "Close..", "Close1", 30, "Morphological", "Close"},
    {"Filters|Morphological", "Open..", "Open1", 31, "Morphological", "Open"},
    {"Filters|Texture", "Paper Canvas..", "PaperCanvas1", 25, "Texture", "Paper Canvas"},
    {"Filters|Texture", "Texturize..", "Texturize1", 24, "Texture", "Texturize"},
};

// --- The adjustment items: the combo row each opens and its text.
struct TAdjustRow {
  const char* menu;
  const char* caption;
  const char* name;
  // The adjustment code the Regulations dialog must hold in AdjustmentCode.
  int code;
  // The ComboBox1 index the dialog selects, which need not equal the code: Color Temperature has
  // code 15 at row 16.
  int row;
  // The row's text up to its first '|', with any trailing blank kept, such as "Curves ".
  const char* rowText;
};
// The two pop-up rows reach the same code and row as their Color menu counterparts, Remove Cast
// (16, row 17) and Replace Color (17, row 18).
const TAdjustRow kAdjustRows[] = {
    {"Exposure", "Smart Flash / Reduce Hilights..", "SmartFlashReduceHilights1", 0, 0,
     "Smart Flash/ Reduce Highlights"},
    {"Exposure", "Smart Contrast..", "UnlinearContrast1", 7, 1, "Smart Contrast "},
    {"Exposure", "Exposure Compensation..", "SmartExposurecompensation1", 1, 2,
     "Exposure Compensation / Midtones Compression"},
    {"Exposure", "Fill Light / Back Light / Contrast..", "BackandFillLight1", 2, 3, "Fill Light/ Back Light /Contrast"},
    {"Exposure", "Curves..", "Curves1", 8, 4, "Curves "},
    {"Exposure", "Gamma / Levels..", "GammaCorrection1", 3, 5, "Gamma & Levels "},
    {"Exposure", "Histogram Stretch..", "HistogramStretch1", 4, 6, "Histogram Stretch "},
    {"Exposure", "Shadows - Midlights - Hilights..", "ShadowsMidlightsHilights1", 5, 7,
     "Shadows - Midlights - Hilights "},
    {"Exposure", "Brightness & Contrast..", "BrightnessContrast1", 6, 8, "Brightness & Contrast "},
    {"Color", "Hue / Saturation..", "HLSHVSBalance1", 14, 10, "Hue / Saturation "},
    {"Color", "Saturation - RGB..", "Saturation1", 13, 11, "Saturation "},
    {"Color", "Color Channels..", "ChannelsRGB1", 10, 12, "RGB Channels"},
    {"Color", "Color Balance - RGB..", "RGBBalance1", 11, 13, "Color Balance - RGB "},
    {"Color", "Color Balance - CMY..", "CYMBalance1", 12, 14, "Color Balance - CMY "},
    {"Color", "Color Temperature..", "ColorTemperature1", 15, 16, "Color Temperature"},
    {"Color", "Remove Cast / Calibrate Color..", "CalibrateColors1", 16, 17, "Calibrate Colors"},
    {"Color", "Replace Color..", "ColorReplace1", 17, 18, "Color Replacement"},
    {"Color", "Grayscale..", "Grayscale1", 18, 20, "Grayscale"},
    {"Color", "Negative..", "InvertColors2", 19, 21, "Invert Colors"},
    {"Color", "Optimized Palette..", "OptimizedPalette1", 20, 22, "Optimized Palette"},
    {"#PopupMenu6", "Remove Color Cast", "RemoveColorCast1", 16, 17, "Calibrate Colors"},
    {"#PopupMenu6", "Replace Color", "ReplaceColor1", 17, 18, "Color Replacement"},
};

// --- The transformation items: the tree node each opens.
struct TTransformRow {
  const char* caption;
  const char* name;
  // The value TTransformationsDialog::Code() must report after the item opens it.
  int code;
  const char* node;
};
// Codes run from 0 to 9 in table order; every item stands in the Transform menu, so the rows carry
// no menu field.
const TTransformRow kTransformRows[] = {
    {"Flip Horizontal..", "FlipHorizontal1", 0, "Flip Horizontal"},
    {"Flip Vertical..", "FlipVertical1", 1, "Flip Vertical"},
    {"Wave..", "Wave1", 2, "Wave"},
    {"Whirlpool..", "Whirlpool1", 3, "Whirlpool"},
    {"Skew..", "skew1", 4, "Skew"},
    {"Add Borders..", "AddBorders1", 5, "Add Borders"},
    {"Rotate Custom..", "Rotate1", 6, "Rotate"},
    {"3D Bevel..", "N3DBevel1", 7, "3D Bevel"},
    {"Make Seamless..", "MakeSeamless1", 8, "Make Seamless"},
    {"Drop Shadow..", "DropShadows1", 9, "Drop Shadow"},
};

// --- The one-click items.
struct TQuickRow {
  const char* menu;
  const char* caption;
  const char* name;
  // The code passed to RunQuickCommand to make the reference picture the item's picture is
  // compared against.
  int code;
  // Parsed with QKeySequence; an empty string means the action must have no shortcut at all.
  const char* shortcut;
};
// Code 12, Remove Red Eye, asks for a colour first, so the pixel loop skips it and checks it
// separately.
const TQuickRow kQuickRows[] = {
    {"Auto", "Auto Contrast", "AutoLevels1", 1, "Shift+F1"},
    {"Auto", "Auto Colors", "Autocolorsrgb1", 2, "Shift+F4"},
    {"Noise/Sharpness", "Auto Sharpen", "Autosharpen1", 5, "Shift+F9"},
    {"Exposure|Quick Adjustments", "- Decrease Gamma by 10 percent", "decreaseby10percent1", 6, ""},
    {"Exposure|Quick Adjustments", "-- Decrease Gamma by 20 percent", "decreaseby20percent1", 7, ""},
    {"Exposure|Quick Adjustments", "+ Increase Gamma by 10 percent", "increaseby10percent1", 8, ""},
    {"Exposure|Quick Adjustments", "++ Increase Gamma by 20 percent", "increaseby20percent1", 9, ""},
    {"Noise/Sharpness", "Remove RGB Noise", "RemoveRGBNoise", 10, ""},
    {"Noise/Sharpness", "Remove Pixel Noise", "RemovePixelNoise", 11, "Shift+F7"},
    {"Auto", "Remove Red Eye", "RemoveRedEye", 12, ""},
    {"Process", "Negative", "InvertColors1", 14, "Ctrl+F5"},
    {"Process", "Quick Grayscale", "EasyGrayscale1", 15, "Ctrl+F4"},
    {"Transform", "Rotate 90\u00b0 Left", "RotateLeft1", 16, "Ctrl+F1"},
    {"Transform", "Rotate 90\u00b0 Right", "RotateRight1", 17, "Ctrl+F2"},
    {"Transform", "Rotate 180\u00b0", "Rotate180UpDown1", 18, "Ctrl+F3"},
    {"Auto", "Auto Stretch", "AutoStretch1", 20, "Shift+F2"},
    {"Noise/Sharpness", "Remove Luminance Noise", "RemoveJpgartifacts1", 22, "Shift+F5"},
    {"Exposure|Quick Adjustments|Smart Flash", "Strong", "OneTouchAdjust1", 23, ""},
    {"Exposure|Quick Adjustments|Smart Flash", "Normal", "FlashLight1", 24, ""},
    {"Exposure|Quick Adjustments|Smart Flash", "Faint", "Faint1", 25, ""},
    {"Exposure|Quick Adjustments|Reduce Hilights", "Strong", "Strong1", 26, ""},
    {"Exposure|Quick Adjustments|Reduce Hilights", "Normal", "Normal1", 27, ""},
    {"Exposure|Quick Adjustments|Reduce Hilights", "Faint", "Faint2", 28, ""},
    {"Noise/Sharpness", "Clarify", "Clarify1", 29, "Shift+F8"},
    {"Auto", "Quick Fix", "QuickFix1", 30, "Shift+Q"},
    {"Process", "Equalize", "Equalize1", 31, "Ctrl+F6"},
    {"Auto", "Quick Enhance", "QuickEnhance1", 34, ""},
    {"Color|Improve Tones", "Skin Tones", "CorrectSkinColor1", 35, ""},
    {"Color|Improve Tones", "Green Tones", "CorrectGreenTones1", 36, ""},
    {"Auto", "Auto White Balance", "AutoWhiteBalance1", 37, "Shift+F3"},
    {"Color|Improve Tones", "Sky Tones", "NaturalSkyTones1", 38, ""},
    {"#PopupMenu6", "Set as White Point", "SetasWhitePoint1", 44, ""},
    {"Noise/Sharpness", "Remove Shadows Noise", "MediumDetails1", 45, ""},
    {"Noise/Sharpness", "Remove Chroma Noise", "RemoveChromaNoise1", 46, "Shift+F6"},
};

// --- The other image commands: where they stand; what they reach is
// checked one by one below.
struct TOtherRow {
  const char* menu;
  const char* caption;
  const char* name;
  const char* shortcut;
};
// Each row is placed with family None and code 0; what each item does is checked case by case in
// TheOtherImageCommandsReachTheirHandlers.
const TOtherRow kOtherRows[] = {
    {"Filters", "Light Studio..", "MenuStudioLuci1", "Ctrl+F9"},
    {"Edit", "Crop to Work Area", "CropBackground1", "Ctrl+A"},
    {"#PopupMenu6", "Crop to Work Area", "CroptoWorkArea1", ""},
    {"Edit", "Resize to Work Area", "ResizetoWorkArea1", "Ctrl+Shift+A"},
    {"#PopupMenu6", "Resize to Work Area", "ResizetoWorkArea2", ""},
    {"Process", "Fill with Color", "Fill1", "Ctrl+F"},
    {"Process", "Fill with Gradient", "FillwithGradient", "Ctrl+G"},
    {"Process", "Fill with Texture", "FillwithTexture", "Ctrl+T"},
    {"Process|Convert Gamma", "for Printer", "Print1", ""},
    {"Process|Convert Gamma", "for Macintosh Screen", "MacintoshScreen1", ""},
    {"Process|Convert Gamma", "for PC Screen", "ConverttoPCScreen1", ""},
    {"Transform", "Auto Rotate Scanned Document", "AutoRotateScannedDocument1", "Shift+F10"},
    {"Process", "Add Watermark", "AddWatermark1", ""},
    {"Process|Batch", "Start", "Start1", ""},
    {"Process|Batch", "Start [from..to]", "Startfromto1", ""},
    {"Process|Batch", "Stop", "Stop1", ""},
    {"Process|Batch", "Clear Script", "ClearScript1", ""},
    {"Process|Batch", "Load Script from File..", "LoadScriptfromFile1", ""},
    {"Process|Batch", "Save Script to File..", "SaveScripttoFile1", ""},
    {"Edit", "Rescale Project..", "Modifica1", "Ctrl+R"},
    {"Edit", "Change Canvas Size..", "ResizeCanvas1", ""},
    {"Auto", "Quick Fix Wizard..", "QuickFixWizard1", ""},
    {"Tasks", "Recolor a photo", "Recolorapicture1", ""},
    {"Tasks", "Remove Red Eye", "RemoveRedEye1", ""},
    {"Tasks", "Clone a Picture", "Clone1", ""},
    {"Tasks", "Quick Fix a Photo", "QuickFixaPhoto1", ""},
    {"Filters|PHP Plugins", "Locate Plugins Folder..", "PhotoshopPluginsFolder1", ""},
    {"Filters", "LastPlugin", "LastPlugin1", ""},
};

// The panel's buttons run the handlers of the batch menu.
struct TPanelRow {
  const char* name;
  const char* hint;
  // The batch menu item whose handler the button runs; kSharedHandlers states the same pairing by
  // handler name.
  const char* sameAs;
};
// Hints are compared verbatim with the action's tooltip, the double blank in the second included.
const TPanelRow kPanelRows[] = {
    {"BtnBatchProcess", "Start Batch Processing of All opened Projects", "Start1"},
    {"SpeedButton30", "Batch Processing  of a selection of projects", "Startfromto1"},
    {"btnStopBatch", "Stop Batch Processing", "Stop1"},
};

// Qt stores a literal '&' in action text as "&&", so collapsing it lets the shown text equal the
// table caption, as in "Brightness & Contrast..".
std::string Shown(const QAction* a) {
  QString t = a->text();
  t.replace("&&", "&");
  return t.toStdString();
}

// The text of the item's tree node's top-level group.
std::string GroupOf(const QTreeWidgetItem* item) {
  while (item && item->parent()) item = item->parent();
  // A null item yields an empty string, so the comparison fails instead of dereferencing null.
  return item ? item->text(0).toStdString() : std::string();
}

// Builds on the editor-window fixture and adds closing any image dialog plus two shared checks:
// where an item stands, and that a showing dialog blocks every other command.
class CommandDispatchTest : public EditorWindowTest {
 protected:
  void TearDown() override {
    // Dialogs are closed before the base teardown, so an ASSERT that stopped a loop halfway leaves
    // no dialog behind when the window goes.
    CloseDialogs();
    EditorWindowTest::TearDown();
  }
  void CloseDialogs() {
    // The filters, regulations, transformations and light studio dialogs, in that order, as the
    // cases below open them; any that is not open is null and skipped.
    TImageDialogBase* dialogs[] = {form->Form23.data(), form->Form20.data(), form->Form35.data(), form->Form33.data()};
    for (TImageDialogBase* d : dialogs)
      if (d) {
        d->PendingApplyCount = 0;
        d->BitBtn1Click();
      }
    // Flushing makes the pointers read null at once, which the next Run needs to open its dialog
    // again.
    FlushDeletes();
  }
  // Checks where the item stands: menu, caption, shortcut, family and code.
  void ExpectPlace(const char* name, const char* menu, const char* caption, const char* shortcut, F family,
                   int code) {
    const TCommandItem* item = form->Commands->Item(name);
    // An ASSERT in this void helper ends only the helper, so the calling loop goes on to its Run
    // step.
    ASSERT_NE(item, nullptr) << name;
    EXPECT_STREQ(item->Menu, menu) << name;
    EXPECT_STREQ(item->Caption, caption) << name;
    // Both the table entry and the live QAction are checked, so a caption changed in only one of
    // them fails.
    EXPECT_EQ(Shown(A(name)), caption) << name;
    EXPECT_EQ(A(name)->shortcut(), QKeySequence(QString::fromUtf8(shortcut))) << name;
    EXPECT_EQ(item->Family, family) << name;
    // The code is compared only for families that dispatch by code; rows of family None pass 0,
    // which is ignored.
    if (family != F::None) { EXPECT_EQ(item->Code, code) << name; }
    // A menu starting with '@' names a panel, as the batch buttons' "@Pn_Batch" shows, so no QMenu
    // is looked up for it.
    if (menu[0] != '@') {
      QMenu* m = form->Commands->Menu(menu);
      ASSERT_NE(m, nullptr) << menu;
      EXPECT_TRUE(m->actions().contains(A(name))) << name << " stands in " << menu;
    }
  }
  // While a dialog shows, no item of any family runs, from the menus or by
  // its shortcut, and no second dialog opens.
  void ExpectNoSecondDialog(const char* showing) {
    // One item from each family, plus Light Studio and Add Watermark; Run must refuse every one
    // while the dialog is up.
    for (const char* other : {"Sharpen1", "Curves1", "Rotate1", "MenuStudioLuci1", "AutoLevels1", "AddWatermark1"})
      EXPECT_FALSE(form->Commands->Run(other)) << other << " while " << showing << " shows";
    // The undo position is taken first, so any one-click command that a shortcut starts shows up
    // as an extra step.
    const int undo = State().UndoPosition;
    // The shortcuts go to the window itself, so key dispatch is exercised and not only Run.
    QTest::keyClick(form.get(), Qt::Key_F9, Qt::ControlModifier);  // "Light Studio.."
    QTest::keyClick(form.get(), Qt::Key_F8, Qt::ControlModifier);  // "Image Enhancement.."
    QTest::keyClick(form.get(), Qt::Key_F1, Qt::ShiftModifier);    // "Auto Contrast"
    EXPECT_EQ(State().UndoPosition, undo) << "no one-click command ran while " << showing << " shows";
    int dialogs = 0;
    // Exactly one visible image dialog means the showing one stayed and nothing opened beside it.
    for (TImageDialogBase* d : form->findChildren<TImageDialogBase*>()) dialogs += d->isVisible() ? 1 : 0;
    EXPECT_EQ(dialogs, 1) << "one dialog while " << showing << " shows";
  }
};

TEST_F(CommandDispatchTest, EveryFilterItemOpensTheFiltersDialogAtItsNode) {
  Open("filters.bmp", 40, 30);
  for (const TFilterRow& r : kFilterRows) {
    SCOPED_TRACE(r.name);
    // Among the filter items only Image Enhancement has a shortcut, Ctrl+F8, which
    // ExpectNoSecondDialog also presses.
    ExpectPlace(r.name, r.menu, r.caption, std::string(r.name) == "ImageEnhancement1" ? "Ctrl+F8" : "", F::Filter,
                r.code);
    ASSERT_TRUE(form->Commands->Run(r.name));
    ASSERT_TRUE(form->Form23);
    TFiltersDialog& d = *form->Form23;
    EXPECT_EQ(d.windowTitle().toStdString(), "Filters/Effects");
    EXPECT_EQ(d.Edit11->text().toInt(), r.code);
    ASSERT_NE(d.TreeView1->currentItem(), nullptr);
    EXPECT_EQ(d.TreeView1->currentItem()->text(0).toStdString(), r.node);
    // Checks that the node sits under the right top-level group, not only that its text matches.
    EXPECT_EQ(GroupOf(d.TreeView1->currentItem()), r.group);
    ExpectNoSecondDialog(r.name);
    CloseDialogs();
    // If the dialog survived closing, the next row's Run would be refused as a second dialog.
    EXPECT_FALSE(form->Form23);
  }
}

TEST_F(CommandDispatchTest, EveryAdjustmentItemOpensTheRegulationsDialogAtItsRow) {
  Open("adjust.bmp", 40, 30);
  for (const TAdjustRow& r : kAdjustRows) {
    SCOPED_TRACE(r.name);
    ExpectPlace(r.name, r.menu, r.caption, "", F::Adjustment, r.code);
    ASSERT_TRUE(form->Commands->Run(r.name));
    ASSERT_TRUE(form->Form20);
    TRegulationsDialog& d = *form->Form20;
    EXPECT_EQ(d.windowTitle().toStdString(), "Regulations");
    EXPECT_EQ(d.AdjustmentCode, r.code);
    // The row is checked as an index and, below, as text, so a reordered combo still fails even if
    // the index matches.
    EXPECT_EQ(d.ComboBox1->currentIndex(), r.row);
    // A row's text is what stands before its picture's index.
    const std::string text = d.ComboBox1->ItemText(r.row);
    // The text is cut at its first '|'; with no '|', find returns npos and substr keeps the whole
    // text.
    EXPECT_EQ(text.substr(0, text.find('|')), r.rowText);
    ExpectNoSecondDialog(r.name);
    CloseDialogs();
  }
}

TEST_F(CommandDispatchTest, ThePopUpColourItemsHandTheColourUnderTheClickToTheDialog) {
  // With blue 9, pixel (30, 12) is RGB(30, 12, 9), and its grey is (30 + 12 + 9) div 3 = 51 div 3
  // = 17.
  Open("colours.bmp", 40, 30, 9);  // pixel (x, y) is red x, green y, blue 9
  const struct {
    const char* name;
    int x, y;
    TColor source, destination;  // the dialog's two swatches
  } cases[] = {
      // "Remove Color Cast": the picked colour and its grey, (R + G + B) div 3.
      {"RemoveColorCast1", 30, 12, RGB(30, 12, 9), RGB(17, 17, 17)},
      // "Replace Color": the picked colour, and the colour that was current.
      {"ReplaceColor1", 7, 3, RGB(7, 3, 9), RGB(200, 100, 50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets the current colour, because running the item replaces it and Replace
    // Color's second swatch must show this earlier colour, 200, 100, 50.
    State().CurrentColor = RGB(200, 100, 50);
    // The colour comes from the side panel's readout swatch, which shows the
    // view's pixel under the mouse, not from the picture at the pop-up point.
    form->PopupPoint = {0, 0};
    form->PaintPanel->Shape3->SetColor(RGB(c.x, c.y, 9));
    ASSERT_TRUE(form->Commands->Run(c.name));
    ASSERT_TRUE(form->Form20);
    EXPECT_EQ(form->Form20->Shape2->Color(), c.source);
    EXPECT_EQ(form->Form20->Shape3->Color(), c.destination);
    EXPECT_EQ(State().CurrentColor, RGB(c.x, c.y, 9)) << "the picked colour becomes the current colour";
    CloseDialogs();
  }
  // "Set as White Point" makes the swatch's colour current before it runs.
  form->PopupPoint = {0, 0};
  form->PaintPanel->Shape3->SetColor(RGB(33, 22, 9));
  ASSERT_TRUE(form->Commands->Run("SetasWhitePoint1"));
  // The swatch's colour is current after the run, while the picture at the pop-up point holds
  // RGB(0, 0, 9).
  EXPECT_EQ(State().CurrentColor, RGB(33, 22, 9));
}

TEST_F(CommandDispatchTest, EveryTransformItemOpensTheTransformationsDialogAtItsNode) {
  Open("transform.bmp", 40, 30);
  for (const TTransformRow& r : kTransformRows) {
    SCOPED_TRACE(r.name);
    ExpectPlace(r.name, "Transform", r.caption, "", F::Transformation, r.code);
    ASSERT_TRUE(form->Commands->Run(r.name));
    ASSERT_TRUE(form->Form35);
    TTransformationsDialog& d = *form->Form35;
    EXPECT_EQ(d.windowTitle().toStdString(), "Transformations");
    // Code() is the transformations dialog's counterpart of the filters dialog's Edit11.
    EXPECT_EQ(d.Code(), r.code);
    ASSERT_NE(d.TreeView1->currentItem(), nullptr);
    EXPECT_EQ(d.TreeView1->currentItem()->text(0).toStdString(), r.node);
    ExpectNoSecondDialog(r.name);
    CloseDialogs();
  }
  // "Light Studio..": its own dialog at the first light effect.
  ExpectPlace("MenuStudioLuci1", "Filters", "Light Studio..", "Ctrl+F9", F::None, 0);
  ASSERT_TRUE(form->Commands->Run("MenuStudioLuci1"));
  ASSERT_TRUE(form->Form33);
  EXPECT_EQ(form->Form33->Effect(), 0);
  // This dialog is left open here; teardown closes it through Form33.
  ExpectNoSecondDialog("Light Studio");
}

TEST_F(CommandDispatchTest, EveryOneClickItemReachesTheEngineWithItsCode) {
  // Placement is checked before any document is open.
  for (const TQuickRow& r : kQuickRows) {
    SCOPED_TRACE(r.name);
    ExpectPlace(r.name, r.menu, r.caption, r.shortcut, F::QuickCommand, r.code);
  }
  // The picture an item makes is the one the engine makes with the code.
  Open("quick.bmp", 48, 36, 60);
  TBitmap original;
  // This copy is the reference that every undo below must restore before the next comparison.
  original.Assign(*State().Background);
  const auto undo = [&] {
    form->Document.Undo();
    // Waiting for the writers means the background read after undo is the finished result.
    form->Document.WaitForWriters();
  };
  for (const TQuickRow& r : kQuickRows) {
    if (r.code == 12) continue;  // asks for a colour first: below
    SCOPED_TRACE(r.name);
    // Point and colour are reset before each row because some commands read them and some change
    // the current colour.
    form->PopupPoint = {20, 10};
    State().CurrentColor = RGB(90, 80, 70);
    const int before = State().UndoPosition;
    ASSERT_TRUE(form->Commands->Run(r.name));
    // Each item must add exactly one undo step, no more and no fewer.
    EXPECT_EQ(State().UndoPosition, before + 1) << "one undo step";
    TBitmap byItem;
    byItem.Assign(*State().Background);
    undo();
    // Had undo left a change, the direct engine run would start from another picture and the pixel
    // comparison would mean nothing.
    ASSERT_TRUE(doctest::SamePixels(*State().Background, original));
    State().CurrentColor = RGB(90, 80, 70);
    // The same code on the same start picture, with the same current colour, must give the same
    // pixels as the item did.
    form->RunQuickCommand(r.code);
    EXPECT_TRUE(doctest::SamePixels(byItem, *State().Background));
    undo();
  }
  // "Remove Red Eye": the colour dialog starts at the current colour; a
  // cancelled choice leaves the picture as it was, with its undo step.
  State().CurrentColor = RGB(10, 200, 30);
  QColor offered;
  // A zero-delay timer fires inside the colour dialog's modal loop, records the offered colour and
  // cancels; if no colour dialog is modal, offered stays invalid and the check fails.
  QTimer::singleShot(0, [&] {
    if (auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
      offered = d->currentColor();
      d->reject();
    }
  });
  const int before = State().UndoPosition;
  ASSERT_TRUE(form->Commands->Run("RemoveRedEye"));
  EXPECT_EQ(offered, QColor(10, 200, 30));
  // The cancelled choice still leaves one undo step, while the pixels stay the original ones.
  EXPECT_EQ(State().UndoPosition, before + 1);
  EXPECT_TRUE(doctest::SamePixels(*State().Background, original));
}

TEST_F(CommandDispatchTest, TheOtherImageCommandsReachTheirHandlers) {
  for (const TOtherRow& r : kOtherRows) {
    SCOPED_TRACE(r.name);
    ExpectPlace(r.name, r.menu, r.caption, r.shortcut, F::None, 0);
  }
  Open("other.bmp", 60, 40, 4);
  // Crop and resize to the work area, from the Edit menu and the pop-up.
  const struct {
    const char* name;
    int width, height;
  } area[] = {{"CropBackground1", 30, 20}, {"CroptoWorkArea1", 15, 10}, {"ResizetoWorkArea1", 7, 5},
              {"ResizetoWorkArea2", 3, 2}};
  for (const auto& c : area) {
    State().SetWorkArea({0, 0, c.width, c.height});
    ASSERT_TRUE(form->Commands->Run(c.name)) << c.name;
    EXPECT_EQ(State().PictureWidth, c.width) << c.name;
    EXPECT_EQ(State().PictureHeight, c.height) << c.name;
  }
  // The fills and the gamma conversions change the picture in one undo step.
  Open("changes.bmp", 60, 40, 4);
  // Auto Rotate is checked the same way, as one undo step, alongside the fills and gamma
  // conversions.
  for (const char* name : {"Fill1", "FillwithGradient", "FillwithTexture", "Print1", "MacintoshScreen1",
                           "ConverttoPCScreen1", "AutoRotateScannedDocument1"}) {
    const int before = State().UndoPosition;
    ASSERT_TRUE(form->Commands->Run(name)) << name;
    EXPECT_EQ(State().UndoPosition, before + 1) << name;
  }
  // "Add Watermark": the watermark options, modal.
  ASSERT_TRUE(form->Commands->Run("AddWatermark1"));
  // Run returns while the options dialog is still shown, so it is found as a child of the window
  // and not through a blocking call.
  auto* options = form->findChild<TBatchWatermarkDLG*>();
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->isModal());
  EXPECT_EQ(options->windowTitle().toStdString(), "Watermark Options");
  // Its apply event draws as one step while it is open, and nothing after.
  int steps = State().UndoPosition;
  form->ApplyQuickWatermark();
  EXPECT_EQ(State().UndoPosition, steps + 1);
  // After rejecting, events and deferred deletes are processed so the dialog is gone before the
  // second apply.
  options->reject();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  steps = State().UndoPosition;
  form->ApplyQuickWatermark();
  // With the options closed, the apply event adds no step.
  EXPECT_EQ(State().UndoPosition, steps);
}

TEST_F(CommandDispatchTest, TheBatchItemsAndThePanelsButtonsReachTheBatchDriver) {
  Open("batch.bmp", 20, 20);
  TBatchDriver* driver = BatchDriverOf(*form);
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(form->Pn_Batch->isAncestorOf(driver->BatchScriptCombo));
  EXPECT_EQ(driver->BatchScriptCombo->toolTip().toStdString(), kBatchScriptHint);
  // The script combo is expected to offer 34 entries.
  EXPECT_EQ(driver->BatchScriptCombo->Items().Count(), 34);
  int scriptDialogs = 0;
  // One counting lambda replaces both file dialogs and reports a cancel, so no real dialog blocks
  // and each call is counted.
  driver->OpenDialog_BatchScripts = driver->SaveDialog_BatchScripts = [&](std::filesystem::path&) {
    ++scriptDialogs;
    return false;
  };
  // Start and its button: nothing is checked, which the driver says.
  for (const char* name : {"Start1", "BtnBatchProcess"}) {
    // The boxes are cleared so that exactly one message counts for this run alone.
    messages.boxes.clear();
    ASSERT_TRUE(form->Commands->Run(name)) << name;
    ASSERT_EQ(messages.boxes.size(), 1u) << name;
    EXPECT_EQ(messages.boxes[0].text, kNoBatchScriptMessage) << name;
  }
  // Start [from..to] and its button ask for the range.
  for (const char* name : {"Startfromto1", "SpeedButton30"}) {
    // The object named cancel supplies the answer to the range prompt and records how often it was
    // asked and with what title.
    apptest::QueryAnswer cancel(nullptr, 2);
    ASSERT_TRUE(form->Commands->Run(name)) << name;
    EXPECT_EQ(cancel.asked, 1) << name;
    // rfind with position 0 returns 0 only when the title starts with kBatchRangeCaption.
    EXPECT_EQ(cancel.title.rfind(kBatchRangeCaption, 0), 0u) << name;
  }
  // Stop and its button give the window back.
  for (const char* name : {"Stop1", "btnStopBatch"}) {
    // The canvas is disabled first, so re-enabling it is visible proof that Stop ran.
    form->ViewCanvas->setEnabled(false);
    ASSERT_TRUE(form->Commands->Run(name)) << name;
    EXPECT_TRUE(form->ViewCanvas->isEnabled()) << name;
  }
  // One script entry is checked, so Clear Script has something to clear.
  driver->BatchScriptCombo->SetItemChecked(3, true);
  ASSERT_TRUE(form->Commands->Run("ClearScript1"));
  EXPECT_EQ(driver->BatchScriptCombo->CheckedCount(), 0);
  ASSERT_TRUE(form->Commands->Run("LoadScriptfromFile1"));
  ASSERT_TRUE(form->Commands->Run("SaveScripttoFile1"));
  // Load and save each reached the injected dialog exactly once.
  EXPECT_EQ(scriptDialogs, 2);
  for (const TPanelRow& r : kPanelRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(form->Commands->Item(r.name)->Menu, std::string("@Pn_Batch"));
    EXPECT_EQ(A(r.name)->toolTip().toStdString(), r.hint);
    ASSERT_NE(form->CommandButton(r.name), nullptr);
    EXPECT_TRUE(form->Pn_Batch->isAncestorOf(form->CommandButton(r.name)));
    // Each panel button is found through CommandButton, sits inside Pn_Batch and is enabled.
    EXPECT_TRUE(form->CommandButton(r.name)->isEnabled());
  }
}

// The items that share a handler; every other item runs the handler named
// after its component.
const std::pair<const char*, const char*> kSharedHandlers[] = {
    {"UnsharpMask2", "UnsharpMask1Click"},   {"UnsharpMask1", "UnsharpMask1Click"},
    {"Fill1", "Fill1Click"},                 {"FillwithGradient", "Fill1Click"},
    {"FillwithTexture", "Fill1Click"},       {"BtnBatchProcess", "Start1Click"},
    {"SpeedButton30", "Startfromto1Click"},  {"btnStopBatch", "Stop1Click"},
};

TEST_F(CommandDispatchTest, EachItemRunsTheHandlerNamedAfterItsComponent) {
  std::vector<std::string> names;
  for (const TFilterRow& r : kFilterRows) names.push_back(r.name);
  for (const TAdjustRow& r : kAdjustRows) names.push_back(r.name);
  for (const TTransformRow& r : kTransformRows) names.push_back(r.name);
  for (const TQuickRow& r : kQuickRows) names.push_back(r.name);
  for (const TOtherRow& r : kOtherRows) names.push_back(r.name);
  for (const TPanelRow& r : kPanelRows) names.push_back(r.name);
  for (const std::string& name : names) {
    std::string expected = name + "Click";
    for (const auto& [component, handler] : kSharedHandlers)
      if (name == component) expected = handler;
    EXPECT_EQ(TMainCommands::HandlerName(name), expected) << name;
  }
  // Named after the component, not the caption.
  EXPECT_EQ(TMainCommands::HandlerName("BlueFilter1"), "BlueFilter1Click");
  EXPECT_EQ(TMainCommands::HandlerName("Trace"), "TraceClick");
  EXPECT_EQ(TMainCommands::HandlerName("RemoveRedEye"), "RemoveRedEyeClick");
  // The main window offers each handler once, and no handler of a sharing item.
  const std::vector<std::string> handlers = form->Commands->HandlerNames();
  const std::set<std::string> offered(handlers.begin(), handlers.end());
  // Equal sizes of set and vector mean no handler name is offered twice.
  EXPECT_EQ(offered.size(), handlers.size());
  for (const char* h : {"Sharpen1Click", "UnsharpMask1Click", "Fill1Click", "TraceClick", "RemoveRGBNoiseClick",
                        "RemovePixelNoiseClick", "RemoveRedEyeClick", "BlueFilter1Click", "Start1Click"})
    EXPECT_EQ(offered.count(h), 1u) << h;
  // An item that shares a handler never gets one under its own name.
  for (const char* h : {"UnsharpMask2Click", "FillwithGradientClick", "FillwithTextureClick", "BtnBatchProcessClick"})
    EXPECT_EQ(offered.count(h), 0u) << h;
}

TEST_F(CommandDispatchTest, AHandlerCalledByItsNameDoesWhatItsItemDoes) {
  Open("handlers.bmp", 40, 30);
  // The dialog items: the dialog and the code the handler passes.
  const struct {
    const char* handler;
    const char* sender;
    F family;
    int code;
  } dialogs[] = {
      {"BlueFilter1Click", "", F::Filter, 17},       {"GreenFilter1Click", "", F::Filter, 16},
      {"UnsharpMask1Click", "", F::Filter, 61},      {"UnsharpMask1Click", "UnsharpMask2", F::Filter, 61},
      {"TraceClick", "", F::Filter, 35},             {"Blur1Click", "", F::Filter, 2},
      {"Soft1Click", "", F::Filter, 3},              {"ChannelsRGB1Click", "", F::Adjustment, 10},
      {"Curves1Click", "", F::Adjustment, 8},        {"Rotate1Click", "", F::Transformation, 6},
      {"DropShadows1Click", "", F::Transformation, 9},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.handler);
    ASSERT_TRUE(form->InvokeHandler(d.handler, d.sender));
    if (d.family == F::Filter) {
      ASSERT_TRUE(form->Form23);
      EXPECT_EQ(form->Form23->Edit11->text().toInt(), d.code);
    } else if (d.family == F::Adjustment) {
      ASSERT_TRUE(form->Form20);
      EXPECT_EQ(form->Form20->AdjustmentCode, d.code);
    } else {
      ASSERT_TRUE(form->Form35);
      EXPECT_EQ(form->Form35->Code(), d.code);
    }
    // Called by name while a dialog shows, a handler opens no second one.
    EXPECT_FALSE(form->InvokeHandler("Sharpen1Click"));
    CloseDialogs();
  }
  // Names that are no handler, or a sender that does not run it.
  for (const auto& [handler, sender] : std::vector<std::pair<const char*, const char*>>{
           {"UnsharpMask2Click", ""}, {"FillwithGradientClick", ""}, {"Sharpen1", ""}, {"Fill1Click", "Sharpen1"}}) {
    EXPECT_FALSE(form->InvokeHandler(handler, sender)) << handler << " from " << sender;
    // Checking Form23 shows that none of the refused calls opened the filters dialog.
    EXPECT_FALSE(form->Form23) << handler;
  }
  // The one-click handlers and the shared fill handler change the picture
  // as their item's click does.
  TBitmap original;
  original.Assign(*State().Background);
  const auto undo = [&] {
    form->Document.Undo();
    form->Document.WaitForWriters();
  };
  const struct {
    const char* item;
    const char* handler;
  } changes[] = {{"RemoveRGBNoise", "RemoveRGBNoiseClick"}, {"RemovePixelNoise", "RemovePixelNoiseClick"},
                 {"InvertColors1", "InvertColors1Click"},   {"Fill1", "Fill1Click"},
                 {"FillwithGradient", "Fill1Click"},        {"FillwithTexture", "Fill1Click"}};
  std::map<std::string, TBitmap> byItem;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(form->Commands->Run(c.item));
    byItem[c.item].Assign(*State().Background);
    undo();
    ASSERT_TRUE(doctest::SamePixels(*State().Background, original));
    const int before = State().UndoPosition;
    // The item is passed as sender, because Fill1Click picks the fill kind from it.
    ASSERT_TRUE(form->InvokeHandler(c.handler, c.item));
    EXPECT_EQ(State().UndoPosition, before + 1);
    EXPECT_TRUE(doctest::SamePixels(byItem[c.item], *State().Background));
    undo();
  }
  // The shared handler fills as its sender asks, not always with the colour.
  EXPECT_FALSE(doctest::SamePixels(byItem["Fill1"], byItem["FillwithGradient"]));
}

TEST_F(CommandDispatchTest, NoItemOffersACommandWithoutAHandler) {
  Open("wired.bmp", 20, 20);
  // Commands are updated first, so enabled states reflect which handlers are wired.
  form->UpdateCommands();
  for (const TCommandItem& item : MainCommandTable()) {
    // Wired items are skipped; only the rest must be disabled, keep their caption and refuse to
    // run.
    if (form->Commands->Wired(item.Name)) continue;
    // An item whose handler is not there yet shows its caption disabled and
    // runs nothing; it never looks like a command that silently does nothing.
    EXPECT_FALSE(A(item.Name)->isEnabled()) << item.Name << " is enabled without a handler";
    EXPECT_EQ(Shown(A(item.Name)), item.Caption) << item.Name;
    EXPECT_FALSE(form->Commands->Run(item.Name)) << item.Name;
  }
}

TEST_F(CommandDispatchTest, OpeningAutoProcessOrFiltersAppliesAPendingLayerResize) {
  Open("resize.bmp", 40, 30);
  for (const char* menu : {"Auto", "Process", "Filters"}) {
    SCOPED_TRACE(menu);
    TBitmap layer;
    layertest::Fill32(layer, 20, 20, 90, 0, 0, 0);
    // A fresh layer is added for each menu, so every menu starts from its own pending resize.
    ASSERT_TRUE(form->Document.Layers.AddImageLayer(layer, -1, menu));
    // The layer count is used as the new layer's index for loading and saving.
    const int n = State().ImageLayerCount;
    TBitmap original;
    form->Document.Layers.LoadLayerBitmap(false, n, original);
    // The current bitmap is saved as the resize temp file, and a different preview then replaces
    // the layer, which sets up an unfinished resize.
    original.SaveToFile(form->Document.Layers.LayerResizeTempFile());
    TBitmap preview;
    layertest::Fill32(preview, 9, 5, 90, 0, 0, 0);
    form->Document.Layers.SaveLayerBitmap(n, preview);
    form->Document.Layers.LayerResizePending = true;
    const int before = State().UndoPosition;
    QMenu* m = form->Commands->Menu(menu);
    ASSERT_NE(m, nullptr);
    // Emitting aboutToShow runs the menu's hook without showing the menu.
    emit m->aboutToShow();
    EXPECT_FALSE(form->Document.Layers.LayerResizePending);
    // Applying the resize clears the pending flag and adds exactly one undo step.
    EXPECT_EQ(State().UndoPosition, before + 1) << "the resize became an undo step";
  }
}

}  // namespace
