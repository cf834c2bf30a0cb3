// The Filters/Effects dialog driven through its controls with a fake main
// window: choosing effects, slider ranges, the views, Apply, Ok and Cancel,
// the selection, layers, and the Gradients and Texture windows.
#include "dialogs/filters_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "dialogs/color_swatch.h"
#include "dialogs/fake_dialog_host.h"
#include "dialogs/gradients_window.h"
#include "dialogs/hsv_box.h"
#include "dialogs/lslider.h"
#include "dialogs/texture_window.h"
#include "platform/exceptions.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_placement.h"
#include "common/screen_area.h"

namespace {

// A pixel as red, green and blue. The defaulted comparison lets EXPECT_EQ compare pixels directly.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
// Lets gtest print a mismatched pixel as (r,g,b) rather than as raw bytes.
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }
// Steps 4 bytes per pixel for pf32bit and 3 otherwise. The bytes run blue, green, red, so stored
// bytes {8, 3, 250} read back as (250, 3, 8).
Rgb At(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + x * (b.PixelFormat() == pf32bit ? 4 : 3);
  return {p[2], p[1], p[0]};
}

// Runs the pending deferred deletions now, so a dialog scheduled for deletion is gone and any
// QPointer to it reads null before the next check.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Each test gets a fake host and a guarded pointer to the open dialog. Every message box text is
// recorded, and every box returns `answer`.
class FiltersDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    // Replaces the message boxes. The text is stored and `answer` is returned, so a test sets
    // `answer` before the step that asks.
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(m);
      return answer;
    });
  }
  void TearDown() override {
    // Cancels a dialog that is still open, answering any question with `answer`. Its deletion is
    // then flushed while the hook is already removed.
    if (dialog) dialog->BitBtn1Click();
    SetMessageHook(nullptr);
    FlushDeletes();
  }
  // Opens the dialog as the main window does.
  TFiltersDialog& Open(int code) {
    // Never deleted here: closing the dialog releases it, which is why tests check
    // `dialog.isNull()` after FlushDeletes.
    dialog = new TFiltersDialog(host);
    EXPECT_TRUE(dialog->Ready());
    dialog->LoadZoomSetting();
    dialog->ShowEffect(code);
    return *dialog;
  }
  // The bitmap the preview image shows at this moment.
  const TBitmap& Shown() { return *dialog->Image1->Picture(); }
  TFakeDialogHost host;
  // Goes null once the dialog is deleted, which tells whether closing released it.
  QPointer<TFiltersDialog> dialog;
  std::vector<std::string> messages;
  // The reply every message box gets unless a test changes it.
  int answer = mrOk;
};

TEST_F(FiltersDialogTest, MenuCodesSelectTheirNodeNameAndCodeField) {
  host.MakePicture(60, 40);
  // Each case gives a menu code, the tree node it must select and the name Label2 must show.
  const struct {
    int code;
    const char* node;
    const char* name;
  } cases[] = {{2, "Erosion", "Erosion"},         {3, "Soft", "Soft"},
               {16, "Threshold Green", "Green Filter"}, {17, "Threshold Blue", "Blue Filter"},
               {48, "Invert R", "Invert R Channel"},    {5, "Linear", "Multicolor Gradient: Linear"},
               {59, "Enhance Colors", "Enhance Colors Strong"}};
  for (const auto& c : cases) {
    TFiltersDialog& d = Open(c.code);
    ASSERT_NE(d.TreeView1->currentItem(), nullptr);
    EXPECT_EQ(d.TreeView1->currentItem()->text(0).toStdString(), c.node);
    EXPECT_EQ(d.Edit11->text().toInt(), c.code);
    EXPECT_EQ(d.Label2->text().toStdString(), c.name);
    // The host counts how often it turned its windows off and on while the dialog was showing.
    EXPECT_EQ(host.Disables, 1) << "the main windows are off while it shows";
    EXPECT_FALSE(host.WindowsEnabled);
    d.BitBtn1Click();
    FlushDeletes();
    EXPECT_TRUE(dialog.isNull()) << "the dialog is released when it closes";
    EXPECT_TRUE(host.WindowsEnabled);
    // Resets the counters so the next code is checked from zero.
    host.Disables = host.Enables = 0;
  }
  EXPECT_TRUE(host.Undos.empty());
}

TEST_F(FiltersDialogTest, ClickingAGroupDoesNothingAndAnEffectSetsItUp) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(48);
  QTreeWidgetItem* group = d.TreeView1->topLevelItem(0);
  d.TreeView1->expandAll();
  // Clicks through the viewport at the centre of the item's rectangle, as a real mouse click
  // lands.
  QTest::mouseClick(d.TreeView1->viewport(), Qt::LeftButton, {}, d.TreeView1->visualItemRect(group).center());
  EXPECT_EQ(d.Edit11->text().toInt(), 48);
  QTreeWidgetItem* sepia = d.NodeOf(54);
  d.TreeView1->scrollToItem(sepia);
  // Sepia may sit below the visible rows. Scrolling first makes sure the click hits its item and
  // not empty space.
  ASSERT_TRUE(d.TreeView1->viewport()->rect().contains(d.TreeView1->visualItemRect(sepia).center()));
  QTest::mouseClick(d.TreeView1->viewport(), Qt::LeftButton, {}, d.TreeView1->visualItemRect(sepia).center());
  EXPECT_EQ(d.Edit11->text().toInt(), 54);
  EXPECT_EQ(d.Label2->text(), "Sepia Classic");
  // Sepia has no sliders, so the panel shows the no-options label instead.
  EXPECT_TRUE(d.Label_NoOptions->isVisibleTo(&d)) << "no sliders: \"No Options for this Filter\"";
  d.TreeView1Click(d.NodeOf(22));
  EXPECT_FALSE(d.Label_NoOptions->isVisibleTo(&d));
  EXPECT_TRUE(d.Sliders[0]->isVisibleTo(&d));
  EXPECT_FALSE(d.Sliders[1]->isVisibleTo(&d));
  EXPECT_EQ(d.CaptionLabels[0]->text(), "- Intensity +");
}

TEST_F(FiltersDialogTest, SliderPositionsCarryOverClampedIntoTheNewRange) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(22);
  // 80 is beyond Mirror's range and is clamped down to its maximum of 3 there.
  d.Sliders[0]->SetSliderPos(80);
  d.Sliders[1]->SetSliderPos(10);
  d.TreeView1Click(d.NodeOf(21));  // Mirror: 0..3
  EXPECT_EQ(d.Sliders[0]->MaxValue(), 3);
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 3);
  EXPECT_EQ(d.ValueLabels[0]->text(), "3");
  d.TreeView1Click(d.NodeOf(42));  // Boost Colors: slider 2 always at 50
  EXPECT_EQ(d.Sliders[1]->SliderPos(), 50);
  d.TreeView1Click(d.NodeOf(9));  // Frame: borders up to half the picture
  // The picture is 60 by 40, so the borders go up to 30 and 20.
  EXPECT_EQ(d.Sliders[1]->MaxValue(), 30);
  EXPECT_EQ(d.Sliders[2]->MaxValue(), 20);
  EXPECT_TRUE(d.ComboBox4->isVisibleTo(&d));
  EXPECT_TRUE(d.Label6->isVisibleTo(&d));
}

// Each shown slider caption stands centred in the sliders' panel, whatever
// its value reads, and the value stands 4 pixels after it.
TEST_F(FiltersDialogTest, SliderCaptionsAreCentredAndTheirValuesFollowThem) {
  host.MakePicture(600, 400);
  const struct {
    int code;
    const char* what;
    // Runs after opening and before the layout is measured.
    std::function<void(TFiltersDialog&)> change;
    // An empty entry means that slider has no value label to check.
    std::vector<std::string> values;  // the value labels that show, by slider
  } cases[] = {
      {0, "two sliders as they open", [](TFiltersDialog&) {}, {"0", "0"}},
      {0, "a longer value after a move",
       [](TFiltersDialog& d) {
         d.Sliders[0]->SetSliderPos(100);
         d.rxSlider1Change(d.Sliders[0]);
       },
       {"100", "0"}},
      {9, "three sliders", [](TFiltersDialog&) {}, {"0", "0", "0"}},
      {61, "the spin edit's value",
       [](TFiltersDialog& d) { d.FSpinEdit1->setValue(12.5); },
       {"12.50", "", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFiltersDialog& d = Open(c.code);
    c.change(d);
    // Lets the relabelled captions take their new sizes before positions are read.
    QApplication::processEvents();
    const int centre = d.Panel_sliders->width() / 2;
    for (size_t i = 0; i < c.values.size(); ++i) {
      SCOPED_TRACE(i);
      const QLabel* caption = d.CaptionLabels[i];
      const QLabel* value = d.ValueLabels[i];
      ASSERT_TRUE(caption->isVisibleTo(&d));
      const QRect cap(caption->mapTo(d.Panel_sliders, QPoint(0, 0)), caption->size());
      // Half a width can fall on .5, so the caption centre may miss the panel centre by one pixel.
      EXPECT_NEAR(cap.left() + cap.width() / 2.0, centre, 1.0);
      if (c.values[i].empty()) continue;
      ASSERT_TRUE(value->isVisibleTo(&d));
      EXPECT_EQ(value->text().toStdString(), c.values[i]);
      const QRect val(value->mapTo(d.Panel_sliders, QPoint(0, 0)), value->size());
      // The value's left edge sits 4 pixels after the caption's right edge, on the same top.
      EXPECT_EQ(val.left(), cap.left() + cap.width() + 4);
      EXPECT_EQ(val.top(), cap.top());
      // The label must be at least wide enough for its text, for example "12.50".
      EXPECT_GE(val.width(), value->sizeHint().width());
    }
    d.BitBtn1Click();
    FlushDeletes();
  }
}

// Every effect that blends by the list shows the list, except Texturize,
// whose list stays inside the hidden options box: the mode chosen on
// another effect still decides how it blends.
TEST_F(FiltersDialogTest, EveryEffectThatBlendsShowsItsBlendList) {
  host.MakePicture(60, 40);
  // A 4 by 4 texture whose colours vary in x and y, so different blend modes give different
  // pictures.
  TBitmap texture(4, 4, pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texture.SetPixel(x, y, RGB(uint8_t(60 * x), uint8_t(200 - 40 * y), 90));
  // Saved where the host looks for the current texture, so Texturize has one to use.
  texture.SaveToFile(host.CurrentTextureFile());
  TFiltersDialog& d = Open(4);  // Color Filter
  d.ComboBox4->setCurrentIndex(2);  // "Difference"
  // Codes that blend by the list. Only 24, Texturize, hides it.
  for (int code : {4, 9, 10, 24, 32, 42, 44}) {
    d.TreeView1Click(d.NodeOf(code));
    const bool shown = code != 24;
    EXPECT_EQ(d.GroupBox3->isVisibleTo(&d), shown) << code;
    EXPECT_EQ(d.ComboBox4->isVisibleTo(&d), shown) << code;
    EXPECT_EQ(d.Label6->isVisibleTo(&d), shown) << code;
    // The mode chosen on Color Filter stays chosen on every effect, hidden or shown.
    EXPECT_EQ(d.ComboBox4->currentText(), "Difference") << code;
  }
  d.TreeView1Click(d.NodeOf(24));  // Texturize: the mode changes what it makes
  d.Sliders[0]->SetSliderPos(60);
  d.rxSlider1Change(d.Sliders[0]);
  TBitmap difference;
  // Keeps the preview made in Difference mode, to compare once the list says Normal.
  difference.Assign(Shown());
  d.ComboBox4->setCurrentIndex(0);  // "Normal"
  d.RefreshPreview();
  bool differs = false;
  for (int y = 0; y < difference.Height() && !differs; ++y)
    for (int x = 0; x < difference.Width() && !differs; ++x) differs = !(At(difference, x, y) == At(Shown(), x, y));
  EXPECT_TRUE(differs) << "Texturize blends in the mode of the list";
}

TEST_F(FiltersDialogTest, ThePreserveListStartsOnItsOwnTextAndFiltersAsNoPreserve) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(4);  // Color Filter
  d.Sliders[0]->SetSliderPos(70);
  d.rxSlider1Change(d.Sliders[0]);
  ASSERT_TRUE(d.ComboBox5->isVisibleTo(&d));
  // The form as designed (this host does not scale forms, which would choose item 0).
  EXPECT_EQ(d.ComboBox5->currentIndex(), -1) << "no item chosen at first";
  EXPECT_EQ(d.ComboBox5->placeholderText().toStdString(), "Preserve lum. Off");
  EXPECT_TRUE(d.ComboBox5->toolTip().isEmpty());
  TBitmap first;
  first.Assign(Shown());
  // Choosing "No Preserve" must leave every pixel as it was with nothing chosen.
  d.ComboBox5->setCurrentIndex(0);  // "No Preserve"
  d.RefreshPreview();
  for (int y = 0; y < first.Height(); ++y)
    for (int x = 0; x < first.Width(); ++x) ASSERT_EQ(At(first, x, y), At(Shown(), x, y)) << x << "," << y;
}

TEST_F(FiltersDialogTest, ControlsCarryTheirCaptionsAndHintsOnly) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(4);  // Color Filter: the option group and the colour show
  const struct {
    const QWidget* control;
    // The exact caption and tooltip each control must carry, empty meaning none.
    std::string text, hint;
  } cases[] = {
      {d.SpeedButton1, "1:1", ""},
      {d.SpeedButton2, "", ""},  // a glyph
      {d.PreviewBtn, "", "Before/After Preview"},
      {d.btnApply, "Apply", "Apply the Changes"},
      {d.Shape1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control->objectName().toStdString());
    // Only buttons have a caption to compare; the shape is checked for its tooltip alone.
    if (auto* b = qobject_cast<const QAbstractButton*>(c.control)) {
      EXPECT_EQ(b->text().toStdString(), c.text);
    }
    EXPECT_EQ(c.control->toolTip().toStdString(), c.hint);
  }
  ASSERT_TRUE(d.GroupBox3->isVisibleTo(&d));
  ASSERT_TRUE(d.GroupBox4->isVisibleTo(&d));
  EXPECT_TRUE(d.GroupBox3->title().isEmpty());
  EXPECT_TRUE(d.GroupBox4->title().isEmpty());
}

TEST_F(FiltersDialogTest, OkWaitsForApplyAndWritesTheLastAppliedPicture) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(48);  // Invert R
  // Ok stays disabled until an Apply goes through.
  EXPECT_FALSE(d.BitBtn2->isEnabled());
  d.btnApply->click();
  EXPECT_TRUE(d.BitBtn2->isEnabled());
  EXPECT_EQ(d.PendingApplyCount, 1);
  // The picture's pixel (x, y) starts as (x, y, x + y), so (5, 3) is (5, 3, 8) and Invert R turns
  // it into (250, 3, 8).
  EXPECT_EQ(At(d.Pictures.Full, 5, 3), (Rgb{250, 3, 8})) << "the applied picture is the new working copy";
  d.btnApply->click();
  EXPECT_EQ(At(d.Pictures.Result, 5, 3), (Rgb{5, 3, 8})) << "the second Apply inverts again";
  // The third Apply takes red back to 250. That is the picture Ok writes, whatever is previewed
  // after it.
  d.btnApply->click();
  // Another effect previewed but not applied is not written.
  d.TreeView1Click(d.NodeOf(54));
  d.BitBtn2->click();
  FlushDeletes();
  EXPECT_TRUE(dialog.isNull());
  // All three Applies are recorded as a single entry holding 0.
  EXPECT_EQ(host.Undos, std::vector<int>{0}) << "one undo step for the whole dialog";
  EXPECT_EQ(host.Refreshes, 1);
  EXPECT_EQ(At(host.BackgroundBitmap, 5, 3), (Rgb{250, 3, 8}));
  EXPECT_TRUE(host.WindowsEnabled);
  EXPECT_TRUE(messages.empty()) << "Ok after Apply asks nothing";
}

// A host whose texture file cannot be read while `Failing` is set.
class TTextureFailingHost : public TFakeDialogHost {
 public:
  bool Failing = false;
  // Throws before reading when Failing is set, and otherwise reads as the fake host does.
  void LoadTexture(TBitmap& bitmap, const std::string& fileName, bool invert, bool tint) override {
    if (Failing) throw Exception("the texture cannot be read");
    TFakeDialogHost::LoadTexture(bitmap, fileName, invert, tint);
  }
};

// "Ok" comes on with an Apply that went through: one that fails leaves it
// off, or on from an earlier Apply whose picture is still what it writes.
TEST_F(FiltersDialogTest, AnApplyThatFailsLeavesOkAsItWas) {
  // This case uses its own host and pointer, so the fixture's TearDown finds no dialog.
  TTextureFailingHost failing;
  failing.MakePicture(60, 40);
  QPointer<TFiltersDialog> d = new TFiltersDialog(failing);
  // With an Apply behind it, closing asks whether to drop the changes; yes lets it close.
  answer = mrYes;  // the closing question at the end
  if (d->Ready()) {
    d->LoadZoomSetting();
    d->ShowEffect(9);  // a frame, drawn with the texture
    failing.Failing = true;
    // The frame needs the texture, so the Apply throws. Ok stays off and no Apply is counted.
    EXPECT_THROW(d->btnApplyClick(), Exception);
    EXPECT_FALSE(d->BitBtn2->isEnabled()) << "no Apply went through";
    EXPECT_EQ(d->PendingApplyCount, 0);
    failing.Failing = false;
    d->btnApplyClick();
    EXPECT_TRUE(d->BitBtn2->isEnabled());
    // Kept to show that a later failed Apply does not replace the applied result.
    const Rgb applied = At(d->Pictures.Full, 1, 1);
    failing.Failing = true;
    EXPECT_THROW(d->btnApplyClick(), Exception);
    EXPECT_TRUE(d->BitBtn2->isEnabled()) << "the first Apply still stands";
    EXPECT_EQ(d->PendingApplyCount, 1);
    EXPECT_EQ(At(d->Pictures.Result, 1, 1), applied) << "Ok writes the applied picture";
  } else {
    ADD_FAILURE() << "no working copies";
  }
  if (d) d->BitBtn1Click();
  FlushDeletes();
  EXPECT_TRUE(d.isNull());
}

TEST_F(FiltersDialogTest, CancelLeavesThePictureAndHandsTheColourBack) {
  host.MakePicture(60, 40);
  host.Colour = RGB(1, 2, 3);
  TFiltersDialog& d = Open(48);
  // The colour the dialog holds on Cancel goes back to the host in place of its own.
  d.SetDialogColor(RGB(90, 80, 70));
  d.BitBtn1->click();
  FlushDeletes();
  EXPECT_TRUE(dialog.isNull());
  EXPECT_TRUE(host.Undos.empty());
  EXPECT_EQ(At(host.BackgroundBitmap, 5, 3), (Rgb{5, 3, 8}));
  EXPECT_EQ(host.CurrentColors, std::vector<TColor>{RGB(90, 80, 70)});
  // Closing turned the host's windows back on exactly once.
  EXPECT_EQ(host.Enables, 1);
}

TEST_F(FiltersDialogTest, CancelAfterApplyAsksAndNoKeepsTheDialog) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(48);
  d.btnApply->click();
  // Cancel after an Apply asks about the pending changes. No keeps the dialog open and visible.
  answer = mrNo;
  d.BitBtn1->click();
  FlushDeletes();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], kPendingChangesQuestion);
  answer = mrYes;
  // The window's close path asks the same question. Yes now closes the dialog and writes nothing.
  d.close();  // the window's close button asks too
  FlushDeletes();
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_TRUE(host.Undos.empty());
  EXPECT_EQ(At(host.BackgroundBitmap, 5, 3), (Rgb{5, 3, 8}));
}

TEST_F(FiltersDialogTest, FitViewRunsOnThePreviewCopyAndIsRemembered) {
  host.MakePicture(1000, 800);
  // The stored setting opens the dialog in the fit view.
  host.WriteSettingInteger("TForm23", "zoomed", 1);
  TFiltersDialog& d = Open(48);
  ASSERT_TRUE(d.FitView());
  EXPECT_EQ(Shown().Width(), d.Pictures.PreviewWidth);
  EXPECT_EQ(Shown().Height(), d.Pictures.PreviewHeight);
  EXPECT_LT(d.Pictures.PreviewWidth, 480);
  // The whole preview is inverted: its first pixel was black.
  EXPECT_EQ(At(Shown(), 0, 0).r, 255);
  d.SpeedButton1->click();
  EXPECT_EQ(Shown().Width(), 1000) << "1:1 shows the full-size picture";
  d.BitBtn1Click();
  // On close, the view last shown (here 1:1) is stored as zoomed = 0.
  EXPECT_EQ(host.ReadSettingInteger("TForm23", "zoomed", -1), 0);
}

TEST_F(FiltersDialogTest, OneToOneViewComputesOnlyWhatTheBoxShowsAndDraggingScrolls) {
  host.MakePicture(1000, 800);
  TFiltersDialog& d = Open(48);
  ASSERT_FALSE(d.FitView());
  const int bw = d.BoxWidth(), bh = d.BoxHeight();
  // The box is centred on the 1000 by 800 picture: ScrollX = (1000 - box width) / 2.
  EXPECT_EQ(d.ScrollX, (1000 - bw) / 2) << "opened centred";
  EXPECT_EQ(d.ScrollY, (800 - bh) / 2);
  EXPECT_EQ(d.Image1->pos(), QPoint(-d.ScrollX, -d.ScrollY));
  const int cx = d.ScrollX + bw / 2, cy = d.ScrollY + bh / 2;
  // Red of the source picture is x kept to 0..255, so the computed pixel reads 255 - (cx & 255).
  EXPECT_EQ(At(Shown(), cx, cy).r, 255 - (cx & 255)) << "visible part computed";
  // Pixel (2, 2) lies outside the box, so it still holds the source red of 2.
  EXPECT_EQ(At(Shown(), 2, 2).r, 2) << "the hidden corner is not";
  // Drag the picture 100 pixels right and 50 down: the offsets fall.
  const int x0 = d.ScrollX, y0 = d.ScrollY;
  // Sends the event to the image at a point in its own coordinates. The left button is held during
  // press and move and released on release.
  auto send = [&](QEvent::Type type, QPoint at) {
    QMouseEvent e(type, at, d.Image1->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d.Image1, &e);
  };
  const QPoint start(d.ScrollX + 10, d.ScrollY + 10);
  send(QEvent::MouseButtonPress, start);
  EXPECT_TRUE(d.Dragging);
  send(QEvent::MouseMove, start + QPoint(100, 50));
  EXPECT_EQ(d.ScrollX, x0 - 100);
  EXPECT_EQ(d.ScrollY, y0 - 50);
  // Far beyond the picture's edge: stops at 0.
  send(QEvent::MouseMove, QPoint(d.ScrollX + 5000, d.ScrollY + 5000));
  EXPECT_EQ(d.ScrollX, 0);
  EXPECT_EQ(d.ScrollY, 0);
  send(QEvent::MouseButtonRelease, QPoint(10, 10));
  EXPECT_FALSE(d.Dragging);
  // After release, the corner (2, 2) that scrolled into view is inverted: 255 - 2 = 253.
  EXPECT_EQ(At(Shown(), 2, 2).r, 253) << "the part that came into view is computed on release";
}

TEST_F(FiltersDialogTest, SelectionKeepsUnselectedPixels) {
  host.MakePicture(60, 40);
  // The rectangle spans x 10 to 30 and y 10 to 20, so (15, 15) lies inside and (5, 15) and (15,
  // 25) lie outside.
  host.SelectRect({10, 10, 30, 20});
  TBitmap mask(60, 40, pf8bit);
  for (int y = 0; y < 40; ++y) std::fill_n(mask.ScanLine(y), 60, uint8_t(0));
  // An all-zero mask file next to the picture. The dialog still loads a selection mask from it.
  mask.SaveToFile(host.Folder() + "maskobj.bmp");
  TFiltersDialog& d = Open(48);
  EXPECT_FALSE(d.SelectionMaskBitmap.Empty());
  d.btnApply->click();
  d.BitBtn2->click();
  // Inside the selection red is inverted: (15, 15, 30) becomes (240, 15, 30).
  EXPECT_EQ(At(host.BackgroundBitmap, 15, 15), (Rgb{255 - 15, 15, 30}));
  EXPECT_EQ(At(host.BackgroundBitmap, 5, 15), (Rgb{5, 15, 20}));
  EXPECT_EQ(At(host.BackgroundBitmap, 15, 25), (Rgb{15, 25, 40}));
}

TEST_F(FiltersDialogTest, LayerPreviewShowsTheCheckerboardAndOkChangesOnlyTheColour) {
  host.MakePicture(100, 80);
  // A 40 by 30 layer at (20, 10). The working copies are the layer's, hence a full width of 40.
  host.AddLayer(20, 10, 40, 30, RGB(10, 100, 200), 0);
  // The left half of the layer is invisible.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 20; ++x) host.Layers[1]->ScanLine(y)[x * 4 + 3] = 255;
  TFiltersDialog& d = Open(48);
  EXPECT_EQ(d.Pictures.FullWidth, 40);
  const Rgb hidden = At(Shown(), 1, 1);
  EXPECT_EQ(hidden.r, hidden.g) << "checkerboard grey or white where the layer is invisible";
  // The layer colour (10, 100, 200) with red inverted gives (245, 100, 200).
  EXPECT_EQ(At(Shown(), 30, 5), (Rgb{245, 100, 200})) << "the visible half shows the effect";
  d.btnApply->click();
  d.BitBtn2->click();
  EXPECT_EQ(host.Undos, std::vector<int>{1});
  const TBitmap& layer = *host.Layers[1];
  EXPECT_EQ(At(layer, 30, 5), (Rgb{245, 100, 200}));
  // The Apply changed the colour but left each alpha byte as it was: 0 at x = 30 and 255 at x = 3.
  EXPECT_EQ(layer.ScanLine(5)[30 * 4 + 3], 0);
  EXPECT_EQ(layer.ScanLine(5)[3 * 4 + 3], 255) << "transparency kept";
  EXPECT_EQ(At(host.BackgroundBitmap, 25, 15), (Rgb{25, 15, 40})) << "the background is not touched";
}

TEST_F(FiltersDialogTest, PhotoFilterSetsTheColourAndThePickerReturnsToCustom) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(45);
  EXPECT_TRUE(d.ComboBox6->isVisibleTo(&d));
  EXPECT_TRUE(d.CheckBox3->isVisibleTo(&d));
  // Item 10 is a preset whose colour differs from the host's current colour.
  d.ComboBox6->setCurrentIndex(10);
  d.RefreshPreview();
  EXPECT_TRUE(d.Memo1->isVisibleTo(&d));
  // The memo shows two lines of the preset, each with " : ".
  EXPECT_EQ(d.Memo1->document()->blockCount(), 2);
  EXPECT_TRUE(d.Memo1->toPlainText().contains(" : "));
  const TColor filterColour = d.DialogColor();
  EXPECT_NE(filterColour, host.Colour);
  EXPECT_EQ(d.HSVBox1->Color(), filterColour);
  // A pick in the colour box goes back to "Custom".
  QTest::mouseClick(d.HSVBox1, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(d.ComboBox6->currentIndex(), 0);
  EXPECT_EQ(d.DialogColor(), d.HSVBox1->Color());
  EXPECT_FALSE(d.Memo1->isVisibleTo(&d));
}

TEST_F(FiltersDialogTest, ConvolutionPresetsFillTheGridAndResetGivesTheIdentity) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(6);
  EXPECT_TRUE(d.GroupBox1->isVisibleTo(&d));
  // Slider 0 is the divisor, from 1 to 8.
  EXPECT_EQ(d.Sliders[0]->MinValue(), 1);
  EXPECT_EQ(d.Sliders[0]->MaxValue(), 8);
  d.ComboBox_ConvFilters->setCurrentIndex(10);  // "Edge2"
  d.ComboBox_ConvFiltersChange();
  // The 5 by 5 grid is stored row by row, so index 12 (row 2, column 2) is the centre and index 6
  // is row 1, column 1.
  EXPECT_EQ(d.GridUpDowns[12]->value(), 32);
  EXPECT_EQ(d.GridUpDowns[6]->value(), -6);
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 1);
  d.ComboBox_ConvFilters->setCurrentIndex(1);  // divisor 8
  d.ComboBox_ConvFiltersChange();
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 8);
  // Reset: centre weight 1, every other weight 0, divisor 1.
  d.BitBtn5->click();
  for (int i = 0; i < 25; ++i) EXPECT_EQ(d.GridUpDowns[size_t(i)]->value(), i == 12 ? 1 : 0);
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 1);
  EXPECT_EQ(At(Shown(), 5, 3), (Rgb{5, 3, 8})) << "the identity kernel changes nothing";
}

TEST_F(FiltersDialogTest, ThePreviewPaintsThePictureRowByRow) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(48);
  // Grabs what the widget actually painted, not the bitmap behind it.
  const QImage shot = d.Image1->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(60, 40));
  // Corners (0, 0) and (59, 39) and two inner points show that every row from top to bottom was
  // painted, inverted in red.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 3}, {0, 0}, {59, 39}, {20, 30}})
    EXPECT_EQ(shot.pixelColor(x, y), QColor(255 - x, y, x + y)) << x << "," << y;
}

TEST_F(FiltersDialogTest, BeforeAfterShowsTheUnprocessedPicture) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(48);
  EXPECT_EQ(At(Shown(), 5, 3).r, 250);
  // While the button is held, the preview shows the source red of 5; on release the effect
  // returns.
  d.PreviewBtnMouseDown();
  EXPECT_EQ(At(Shown(), 5, 3).r, 5);
  d.PreviewBtnMouseUp();
  EXPECT_EQ(At(Shown(), 5, 3).r, 250);
}

TEST_F(FiltersDialogTest, ApplyingMethodAndChannelsFinishEveryEffect) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(51);  // Invert R&G
  // Invert R&G would give (250, 252, 8). With channel R only red keeps the effect.
  d.ComboBox7->setCurrentIndex(1);  // "R": green comes back
  d.RefreshPreview();
  EXPECT_EQ(At(Shown(), 5, 3), (Rgb{250, 3, 8}));
  d.ComboBox7->setCurrentIndex(0);
  // Item 9 mixes the effect with the source at the percentage in UpDown1, which therefore shows.
  // At 50 % red falls between 5 and 250.
  d.ComboBox2->setCurrentIndex(9);  // "Average" at 50 %
  d.ComboBox2Change();
  EXPECT_TRUE(d.UpDown1->isVisibleTo(&d));
  const Rgb mixed = At(Shown(), 5, 3);
  EXPECT_GT(mixed.r, 5);
  EXPECT_LT(mixed.r, 250);
}

TEST_F(FiltersDialogTest, UnreadableWorkingCopiesKeepTheDialogFromOpening) {
  host.MakePicture(60, 40);
  host.AddLayer(0, 0, 10, 10, clRed, 0);
  // Reading layer 1 fails, so the constructor gives up and reports it in one message.
  host.FailLayerLoad = true;
  auto* d = new TFiltersDialog(host);
  EXPECT_FALSE(d->Ready());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Error reading stream: layer number: 1");
  // Deleted here because the dialog was never shown and so never closes itself.
  delete d;
  // The host's windows were never turned off and nothing went on the undo list.
  EXPECT_EQ(host.Disables, 0);
  EXPECT_TRUE(host.Undos.empty());
}

TEST_F(FiltersDialogTest, EveryEffectOfTheTreeCanBeApplied) {
  host.MakePicture(60, 40);
  for (const TEffectNode& n : FilterTreeNodes) {
    // Negative codes mark group nodes, which have no effect to apply.
    if (n.Code < 0) continue;
    TFiltersDialog& d = Open(n.Code);
    EXPECT_TRUE(EffectRow(n.Code).Available()) << n.Caption;
    EXPECT_TRUE(d.btnApply->isEnabled()) << n.Caption;
    d.BitBtn1Click();
    FlushDeletes();
  }
}

TEST_F(FiltersDialogTest, GradientEffectsFollowTheGradientsWindow) {
  host.MakePicture(60, 40);
  TGradientsWindow gradients(host);
  host.Gradients = &gradients;
  TFiltersDialog& d = Open(5);
  // The dialog registers as the window's listener, so changes to the gradient reach its preview.
  EXPECT_EQ(gradients.Listener, &d);
  EXPECT_TRUE(gradients.isVisible()) << "gradient effects show the Gradients window";
  EXPECT_FALSE(gradients.GradientApplybtn->isVisibleTo(&gradients)) << "its own apply hides meanwhile";
  d.Sliders[0]->SetSliderPos(90);
  d.RefreshPreview();
  // Slider 0 is the angle in degrees: 90 becomes pi / 2 radians.
  EXPECT_DOUBLE_EQ(gradients.FAngle, std::numbers::pi / 2);
  EXPECT_EQ(gradients.FGradientType, 0);
  // Black to white, vertical: the top row is darker than the bottom row.
  EXPECT_LT(At(Shown(), 30, 1).r, At(Shown(), 30, 38).r);
  // A change of the gradient recomputes the preview.
  gradients.SetStopColor(0, clRed);
  gradients.SetStopColor(1, clRed);
  // Both stops red give a plain red picture wherever it is sampled.
  EXPECT_EQ(At(Shown(), 30, 20), (Rgb{255, 0, 0}));
  d.TreeView1Click(d.NodeOf(46));
  d.Sliders[0]->SetSliderPos(25);
  d.Sliders[1]->SetSliderPos(75);
  d.RefreshPreview();
  // Code 46 sets gradient type 1, and sliders 0 and 1 give its centre.
  EXPECT_EQ(gradients.FGradientType, 1);
  EXPECT_EQ(gradients.FCenterX, 25);
  EXPECT_EQ(gradients.FCenterY, 75);
  d.BitBtn1Click();
  FlushDeletes();
  EXPECT_FALSE(gradients.isVisible()) << "closed with the dialog";
  // Closing hides the window and drops the dialog as listener.
  EXPECT_EQ(gradients.Listener, nullptr);
}

// A Gradients window that cannot be shown.
class TUnshowableGradientsWindow : public TGradientsWindow {
 public:
  using TGradientsWindow::TGradientsWindow;
  int Tries = 0;
  // Every attempt to show throws and is counted. Hiding works as usual.
  void setVisible(bool visible) override {
    if (visible) {
      ++Tries;
      throw Exception("the window cannot be shown");
    }
    TGradientsWindow::setVisible(false);
  }
};

TEST_F(FiltersDialogTest, AGradientsWindowThatFailsToShowLeavesThePreviewStanding) {
  host.MakePicture(60, 40);
  TUnshowableGradientsWindow gradients(host);
  host.Gradients = &gradients;
  for (int code : {5, 43, 46}) {
    SCOPED_TRACE(code);
    // Opening must survive the failed show for each gradient code, 5, 43 and 46.
    ASSERT_NO_THROW(Open(code));
    const int tries = gradients.Tries;
    EXPECT_GE(tries, 1) << "the refresh tried to show the window";
    ASSERT_NE(dialog->Image1->Picture(), nullptr);
    // The preview of full width 60 exists although the show after it failed.
    EXPECT_EQ(Shown().Width(), 60) << "the preview was computed before";
    // A later change refreshes again, and fails alike without a word.
    dialog->Sliders[0]->SetSliderPos(10);
    ASSERT_NO_THROW(dialog->rxSlider1Change(dialog->Sliders[0]));
    // Each refresh tries to show the window again and swallows the failure, so no message appears.
    EXPECT_GT(gradients.Tries, tries);
    EXPECT_TRUE(messages.empty());
    dialog->BitBtn1Click();
    FlushDeletes();
  }
  // Detached before the window on the stack goes away.
  host.Gradients = nullptr;
}

TEST_F(FiltersDialogTest, FramesUseTheTextureWindowAndOtherEffectsHideIt) {
  host.MakePicture(60, 40);
  TTextureWindow texture(host);
  host.Texture = &texture;
  // Code 9, Frame, shows the Texture window. Code 48 hides it.
  TFiltersDialog& d = Open(9);
  EXPECT_TRUE(texture.isVisible());
  d.TreeView1Click(d.NodeOf(48));
  EXPECT_FALSE(texture.isVisible());
  d.BitBtn1Click();
  FlushDeletes();
  host.Texture = nullptr;
}

// The dialog has one fixed layout: the preview box keeps its size whatever
// the screen (a screen narrower than the dialog leaves part of it off the
// screen, as a window too large for it does).
TEST_F(FiltersDialogTest, ThePreviewBoxKeepsItsSizeOnANarrowScreen) {
  host.MakePicture(60, 40);
  QSize boxes[2];
  const QRect screens[2] = {QRect(0, 0, 1366, 768), QRect(0, 0, 640, 480)};
  for (int i = 0; i < 2; ++i) {
    // Each pass opens the dialog under its own screen size, 1366 by 768 and then 640 by 480.
    testsupport::ScreenAreaOverride area(screens[i]);
    TFiltersDialog& d = Open(0);
    boxes[i] = d.ScrollBox1->size();
    d.BitBtn1Click();
    FlushDeletes();
  }
  // The preview box has the same size on both screens.
  EXPECT_EQ(boxes[1], boxes[0]);
}

// A frame or texture effect puts the Texture window at the top of the
// screen and the dialog right under it, unless the window is shown already
// and the dialog's top is not above half its height; every other code,
// the before/after button's too, hides it.
TEST_F(FiltersDialogTest, TheTextureWindowComesAboveTheDialogUnlessTheDialogStandsLowEnough) {
  host.MakePicture(60, 40);
  TTextureWindow texture(host);
  host.Texture = &texture;
  texture.resize(150, 300);
  texture.move(40, 200);
  TFiltersDialog& d = Open(25);  // Paper Canvas
  const int h = texture.frameGeometry().height();
  ASSERT_TRUE(texture.isVisible());
  // Opening moves the window to the top of the screen, keeping its x of 40. The dialog's frame
  // then starts at the window's frame height.
  EXPECT_EQ(texture.frameGeometry().topLeft(), QPoint(40, 0));
  EXPECT_EQ(d.frameGeometry().top(), h);
  const struct {
    int dialogTop;
    bool placed;
  } cases[] = {
      {h / 2, false},     // low enough: both stay
      {h / 2 - 1, true},  // above half the height: back under it
      {5, true},
  };
  for (const auto& c : cases) {
    // The window is moved off the top each time, so a re-placement shows as y returning to 0 with
    // x left at 70.
    texture.move(70, 30);
    d.move(d.frameGeometry().left(), c.dialogTop);
    d.RefreshPreview();
    EXPECT_EQ(d.frameGeometry().top(), c.placed ? h : c.dialogTop) << c.dialogTop;
    EXPECT_EQ(texture.frameGeometry().topLeft(), QPoint(70, c.placed ? 0 : 30)) << c.dialogTop;
  }
  d.PreviewBtnMouseDown();
  EXPECT_FALSE(texture.isVisible()) << "before/after hides it";
  d.PreviewBtnMouseUp();
  EXPECT_TRUE(texture.isVisible());
  // Put low enough to stay, so that only the change of effect hides the window.
  d.move(d.frameGeometry().left(), h);
  d.TreeView1Click(d.NodeOf(48));
  EXPECT_FALSE(texture.isVisible());
  d.BitBtn1Click();
  FlushDeletes();
  host.Texture = nullptr;
}

TEST_F(FiltersDialogTest, TextureEffectsWithoutATextureSayItAtEveryRun) {
  host.MakePicture(60, 40);
  std::filesystem::remove(host.CurrentTextureFile());
  // Counts only the no-texture message among all recorded ones.
  const auto count = [this] { return std::count(messages.begin(), messages.end(), kSelectTextureFirst); };
  for (int code : {24, 25}) {  // Texturize, Paper Canvas
    messages.clear();
    TFiltersDialog& d = Open(code);
    EXPECT_EQ(count(), 1) << code << ": the first preview tells";
    const Rgb before = At(Shown(), 5, 3);
    for (int i = 0; i < 3; ++i) d.RefreshPreview();
    // One message on opening plus one for each of the three refreshes gives 4.
    EXPECT_EQ(count(), 4) << code << ": every refresh tells";
    EXPECT_EQ(At(Shown(), 5, 3), before) << code << ": the picture without the effect";
    d.btnApply->click();
    d.btnApply->click();
    // Each of the two Applies adds one, giving 6, and no other message was shown.
    EXPECT_EQ(count(), 6) << code << ": every Apply tells";
    EXPECT_EQ(messages.size(), size_t(count())) << code;
    // Yes closes the dialog whether or not it asks; mrOk is restored for the next code.
    answer = mrYes;  // leave without the applies
    d.BitBtn1Click();
    answer = mrOk;
    FlushDeletes();
    EXPECT_TRUE(dialog.isNull()) << code;
  }
}

// The percent box and the convolution grid's arrows recompute when the
// mouse goes up, not at each step while an arrow is held; a grid cell also
// when a key goes up on it.
TEST_F(FiltersDialogTest, PercentAndGridArrowsRefreshOnMouseUp) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(48);  // Invert R
  d.ComboBox2->setCurrentIndex(9);  // "Average"
  d.ComboBox2Change();
  const Rgb at50 = At(Shown(), 5, 3);
  // Changing the value alone recomputes nothing.
  d.UpDown1->setValue(100);
  EXPECT_EQ(At(Shown(), 5, 3), at50) << "no refresh while stepping";
  QTest::mouseRelease(d.UpDown1, Qt::LeftButton);
  EXPECT_NE(At(Shown(), 5, 3), at50) << "refresh on mouse up";

  d.TreeView1Click(d.NodeOf(6));  // Convolution
  d.ComboBox2->setCurrentIndex(0);
  d.ComboBox2Change();
  // Item 0 of ComboBox2 above turns the percentage mix off again, so the identity leaves the pixel
  // as (5, 3, 8).
  d.BitBtn5Click();  // the identity: centre 1, divisor 1
  EXPECT_NE(d.GridUpDowns[0]->buttonSymbols(), QAbstractSpinBox::NoButtons) << "the cells have up-down arrows";
  const Rgb identity = At(Shown(), 5, 3);
  EXPECT_EQ(identity, (Rgb{5, 3, 8}));
  d.GridUpDowns[0]->setValue(5);
  EXPECT_EQ(At(Shown(), 5, 3), identity) << "no refresh while stepping";
  QTest::mouseRelease(d.GridUpDowns[0], Qt::LeftButton);
  EXPECT_NE(At(Shown(), 5, 3), identity) << "refresh on mouse up";
  d.GridUpDowns[0]->setValue(0);
  // Weight 0 restores the identity kernel, and the key release refreshes the preview back to it.
  QTest::keyRelease(d.GridUpDowns[0], Qt::Key_0);
  EXPECT_EQ(At(Shown(), 5, 3), identity) << "a typed weight refreshes on key up";
}


TEST_F(FiltersDialogTest, ColourMatrixArrowsAccelerateFromWhereTheMouseLastWentDown) {
  host.MakePicture(60, 40);
  TFiltersDialog& d = Open(36);  // Color Twisting
  QSpinBox* red = d.MatrixUpDowns[0];    // 255
  QSpinBox* green = d.MatrixUpDowns[1];  // 0
  const QPoint inText(4, red->height() / 2);
  // The mouse goes down on another up-down: its position is the one remembered.
  QTest::mousePress(green, Qt::LeftButton, {}, inText);
  QTest::mouseRelease(green, Qt::LeftButton, {}, inText);
  EXPECT_EQ(d.MatrixStartPosition, 0);
  // Every step sets the increment from the distance to it.
  struct Step {
    Qt::Key key;
    int value, increment;
  };
  // From red at 255: 255 - 1 = 254 with step round(254 x 0.08) + 1 = 21; then 254 - 21 = 233 with
  // step round(18.64) + 1 = 20; then 233 + 20 = 253 with step 21.
  for (const Step& s : {Step{Qt::Key_Down, 254, 21}, Step{Qt::Key_Down, 233, 20}, Step{Qt::Key_Up, 253, 21}}) {
    QTest::keyClick(red, s.key);
    EXPECT_EQ(red->value(), s.value);
    EXPECT_EQ(red->singleStep(), s.increment) << "round(|position - 0| x 0.08) + 1";
  }
  // A mouse release on the arrow box puts the step back to one.
  QTest::mouseRelease(red, Qt::LeftButton, {}, inText);
  EXPECT_EQ(red->singleStep(), 1) << "mouse up steps by one again";

  // With "Instant Preview" a step refreshes; a typed value is no step.
  d.CheckBox2->setChecked(true);
  const Rgb before = At(Shown(), 30, 20);
  red->selectAll();
  QTest::keyClicks(red, "100");
  EXPECT_EQ(red->value(), 100);
  EXPECT_EQ(red->singleStep(), 1) << "typing leaves the increment";
  EXPECT_EQ(At(Shown(), 30, 20), before) << "typing does not refresh";
  QTest::keyClick(red, Qt::Key_Up);
  EXPECT_EQ(red->value(), 101);
  // The step from 100 is 1, giving 101 and then round(101 x 0.08) + 1 = 9.
  EXPECT_EQ(red->singleStep(), 9);
  EXPECT_NE(At(Shown(), 30, 20), before) << "a step refreshes with Instant Preview";
}

TEST_F(FiltersDialogTest, AnyButtonDragsTheOneToOneViewAndLettingGoRecomputes) {
  host.MakePicture(1000, 800);
  TFiltersDialog& d = Open(48);  // Invert R
  ASSERT_FALSE(d.FitView());
  // Like the earlier helper, except that the button is chosen by the caller.
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button) {
    QMouseEvent e(type, at, d.Image1->mapToGlobal(at), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(d.Image1, &e);
  };
  const int x0 = d.ScrollX, y0 = d.ScrollY;
  const QPoint start(d.ScrollX + 10, d.ScrollY + 10);
  send(QEvent::MouseButtonPress, start, Qt::RightButton);
  EXPECT_TRUE(d.Dragging) << "the right button drags too";
  send(QEvent::MouseMove, start + QPoint(40, 30), Qt::RightButton);
  EXPECT_EQ(d.ScrollX, x0 - 40);
  EXPECT_EQ(d.ScrollY, y0 - 30);
  send(QEvent::MouseButtonRelease, start, Qt::RightButton);
  EXPECT_FALSE(d.Dragging);

  // In the fit view a click drags nothing, yet letting go recomputes the
  // preview: a change of the working copy shows.
  d.SpeedButton2->click();
  ASSERT_TRUE(d.FitView());
  send(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  EXPECT_FALSE(d.Dragging);
  // Writes bytes blue 10, green 20, red 30 into pixel (2, 2) of the preview copy. Inverting red
  // gives (225, 20, 10).
  uint8_t* p = d.Pictures.Preview.ScanLine(2) + 2 * 3;
  p[0] = 10, p[1] = 20, p[2] = 30;
  d.Pictures.Preview.Changed();
  EXPECT_NE(At(Shown(), 2, 2), (Rgb{225, 20, 10}));
  // The release recomputes from the changed copy although no drag took place.
  send(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  EXPECT_EQ(At(Shown(), 2, 2), (Rgb{225, 20, 10})) << "red inverted from the changed copy";
}


}  // namespace

// A working rectangle of zero width still runs the effects that work on the
// whole picture ("Mirror" here): the fit view of a narrow work area, and a
// layer whose left edge touches the work area's right edge.
TEST_F(FiltersDialogTest, AFlatWorkingRectangleStillRunsWholePictureEffects) {
  // Each case gives a name, the view to open in and how to build the host's picture.
  const struct {
    const char* name;
    bool zoomed;
    std::function<void(TFakeDialogHost&)> setUp;
  } cases[] = {
      {"fit view of a 1 pixel wide work area", true,
       [](TFakeDialogHost& h) {
         h.MakePicture(1000, 100);
         h.Work = {10, 0, 11, 100};  // 10 * k and 11 * k round alike
       }},
      {"layer touching the work area", false,
       [](TFakeDialogHost& h) {
         h.MakePicture(100, 80);
         h.Work = {0, 0, 50, 80};
         h.AddLayer(50, 10, 40, 30, RGB(10, 100, 200), 0);
         for (int y = 0; y < 30; ++y)
           for (int x = 0; x < 40; ++x) h.Layers[1]->ScanLine(y)[x * 4 + 2] = uint8_t(x * 6);
       }},
  };
  // Counts the pixels that differ over the area both bitmaps share.
  auto differing = [](const TBitmap& a, const TBitmap& b) {
    int n = 0;
    for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
      for (int x = 0; x < std::min(a.Width(), b.Width()); ++x) n += At(a, x, y) == At(b, x, y) ? 0 : 1;
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeDialogHost h;
    c.setUp(h);
    h.WriteSettingInteger("TForm23", "zoomed", c.zoomed ? 1 : 0);
    // Its own host and pointer for each case, apart from the fixture's.
    QPointer<TFiltersDialog> opened = new TFiltersDialog(h);
    TFiltersDialog& d = *opened;
    ASSERT_TRUE(d.Ready());
    d.LoadZoomSetting();
    d.ShowEffect(21);  // "Mirror", type 0
    // Reads this case's dialog in place of the fixture's Shown, which follows `dialog`.
    auto Shown = [&d]() -> const TBitmap& { return *d.Image1->Picture(); };
    ASSERT_EQ(d.FitView(), c.zoomed);
    // The place the preview gets for the picture in use, in the view the case chose.
    const TPreviewPlace place = d.PlaceFor(c.zoomed ? d.Pictures.Preview : d.Pictures.Full, false);
    ASSERT_EQ(place.R.Left, place.R.Right) << "the case makes a flat rectangle";
    TBitmap mirrored;
    mirrored.Assign(Shown());
    d.PreviewBtnMouseDown();
    TBitmap plain;
    plain.Assign(Shown());
    d.PreviewBtnMouseUp();
    EXPECT_GT(differing(mirrored, plain), 0) << "the preview shows the mirrored picture";
    // After the button goes up, the preview is the mirrored picture again.
    EXPECT_EQ(differing(mirrored, Shown()), 0);
    d.BitBtn1Click();
    FlushDeletes();
  }
}
