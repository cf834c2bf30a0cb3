// "Insert text" and "Text effects :": the preview drawn into the background,
// the three ways out (and the close box), the settings, and the wave values.
#include "dialogs/text_layer_dialogs.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>
#include "common/spin_arrows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "dialogs/fake_dialog_host.h"
#include "dialogs/font_chooser.h"
#include "dialogs/up_down.h"

namespace {

// The text tool's side: the snapshots of the background, the anchor, and a
// record of what the window asked.
class FakeTextTool : public TTextToolHost {
 public:
  explicit FakeTextTool(TFakeDialogHost& h) : host(h) {}
  TFakeDialogHost& host;
  // Owned by the tool and reset when the window frees it, so the tests can check for null to see
  // that the window let go of it.
  std::unique_ptr<TMemoryStream> Snapshot;
  // A second copy of the background taken at press time, which the window restores from when it
  // leaves without applying.
  TMemoryStream Clean;
  // (5, 4) is what the window must show in its X and Y fields when it opens.
  TPoint Anchor{5, 4};
  bool TableFull = false;  // the text layer table refuses every new layer
  std::vector<TTextLayerValues> Added;
  int Undos = 0, Draws = 0, Copies = 0;

  // The tool's press: both snapshots of the background as it is.
  void Press() {
    // Both snapshots come from the same background, so each test that resets the background must
    // press again before opening a window.
    Snapshot = std::make_unique<TMemoryStream>();
    host.Background().SaveToStream(*Snapshot);
    Clean.Clear();
    host.Background().SaveToStream(Clean);
  }
  TMemoryStream* TextToolSnapshot() override { return Snapshot.get(); }
  void FreeTextToolSnapshot() override { Snapshot.reset(); }
  TMemoryStream& CleanBackgroundSnapshot() override { return Clean; }
  TPoint TextAnchor() const override { return Anchor; }
  int TextAntialiasMode() const override { return 0; }
  void DrawView(const TBitmap&) override { ++Draws; }
  // The layer's visible pixels take the background's colours.
  void CopyBackgroundIntoLayer() override {
    // Counts how often the window asks for the layer to be filled before drawing on it.
    ++Copies;
    TBitmap& layer = *host.Layers[host.CurrentLayer];
    const TRect b = host.LayerBounds(host.CurrentLayer);
    for (int y = 0; y < layer.Height(); ++y)
      for (int x = 0; x < layer.Width(); ++x) {
        uint8_t* p = layer.ScanLine(y) + x * 4;
        // Fully opaque pixels keep their colour; any other pixel takes the background colour at
        // the layer's offset, written as B, G, R into its first three bytes.
        if (p[3] == 255) continue;
        const TColor c = host.Background().GetPixel(b.Left + x, b.Top + y);
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
      }
  }
  bool AddTextLayer(const TTextLayerValues& v) override {
    Added.push_back(v);
    // The values are recorded even when the table refuses, so a test can see that the table was
    // asked.
    return !TableFull;
  }
  void Undo() override { ++Undos; }
};

// Counts differing pixels in the half-open area [Left, Right) × [Top, Bottom).
int Differences(const TBitmap& a, const TBitmap& b, const TRect& r) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
  return n;
}

class InsertTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.BackgroundBitmap.SetPixelFormat(pf24bit);
    host.BackgroundBitmap.SetSize(80, 40);  // white
    host.Work = {0, 0, 80, 40};
    host.Colour = RGB(255, 0, 0);
    // Taken before the press, so every comparison is against the untouched white background.
    original.Assign(host.BackgroundBitmap);
    tool.Press();
  }
  // Each change below redraws the preview, so the background already holds the red "HH" when Open
  // returns.
  TInsertTextForm* Open() {
    auto* f = new TInsertTextForm(host, tool);
    f->ShowAtPoint();
    f->CheckBox3->setChecked(false);  // plain colours, easy to count
    f->SpinEdit_height->setValue(30);
    f->SpinEdit_width->setValue(0);
    f->Edit_Text->setText("HH");
    return f;
  }
  // Columns 0..11 selected; the selection's mask file holds 0 there and
  // `outside` elsewhere.
  void SelectFirstColumns(int outside) {
    host.SelectRect({0, 0, 12, 40});
    TBitmap mask(80, 40, pf24bit);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) mask.SetPixel(x, y, x < 12 ? RGB(0, 0, 0) : RGB(outside, outside, outside));
    // The form reads the mask from this file in the host's folder.
    mask.SaveToFile(host.Folder() + "maskobj.bmp");
  }
  TFakeDialogHost host;
  FakeTextTool tool{host};
  TBitmap original;
};

TEST_F(InsertTextTest, ShowingPreviewsOnceAtTheDesignPlaceAndTheAnchorComesQuietly) {
  auto* f = new TInsertTextForm(host, tool);
  f->ShowAtPoint();
  // While the form is open, the program's other windows are disabled; leaving enables them again.
  EXPECT_FALSE(host.WindowsEnabled);
  // Opening draws one preview, setting the anchor values adds none, and each text edit adds one
  // more.
  EXPECT_EQ(f->PreviewCount(), 1);
  EXPECT_EQ(f->SpinEdit_X->value(), 5);
  EXPECT_EQ(f->SpinEdit_Y->value(), 4);
  f->Edit_Text->setText("a");
  EXPECT_EQ(f->PreviewCount(), 2);
  f->BitBtn1->click();
  EXPECT_TRUE(host.WindowsEnabled);
}

TEST_F(InsertTextTest, OpacityDecidesHowStronglyApplyDrawsTheText) {
  auto* f = Open();
  f->SpinEdit_amount->setValue(100);
  f->BitBtn2->click();
  const TRect all{0, 0, 80, 40};
  const int drawn = Differences(host.BackgroundBitmap, original, all);
  EXPECT_GT(drawn, 20) << "the text is there";
  // Counts pixels that are exactly (255, 0, 0), the text colour at full strength.
  const auto pureRed = [&] {
    int red = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) red += host.BackgroundBitmap.GetPixel(x, y) == RGB(255, 0, 0);
    return red;
  };
  EXPECT_GT(pureRed(), drawn / 4) << "at 100 % the strokes are the colour itself";
  EXPECT_EQ(tool.Undos, 0) << "the undo step of the press stays";
  EXPECT_EQ(tool.Snapshot, nullptr) << "the snapshot is freed";

  // Restoring the background and pressing again gives the next window snapshots of the white
  // original.
  host.BackgroundBitmap.Assign(original);
  tool.Press();
  f = Open();
  f->SpinEdit_amount->setValue(50);
  f->BitBtn2->click();
  EXPECT_GT(Differences(host.BackgroundBitmap, original, all), 20);
  // At 50 % every stroke pixel is blended with white, so none stays pure red.
  EXPECT_EQ(pureRed(), 0) << "at 50 % the white shows through";

  host.BackgroundBitmap.Assign(original);
  tool.Press();
  f = Open();
  f->SpinEdit_amount->setValue(0);
  f->BitBtn2->click();
  EXPECT_EQ(Differences(host.BackgroundBitmap, original, all), 0) << "at 0 % nothing shows";
}

TEST_F(InsertTextTest, ApplyWithASelectionChangesOnlyTheSelectedPixels) {
  SelectFirstColumns(255);
  auto* f = Open();
  f->BitBtn2->click();
  EXPECT_GT(Differences(host.BackgroundBitmap, original, {0, 0, 12, 40}), 0) << "inside the selection";
  EXPECT_EQ(Differences(host.BackgroundBitmap, original, {12, 0, 80, 40}), 0) << "outside the selection";
}

// Beside the selected columns the mask is 253, a feathered edge whose cells
// are not selected: 2/255 of the red text comes through there.
TEST_F(InsertTextTest, ApplyLetsTheMasksShareOfTheTextThroughASoftEdge) {
  SelectFirstColumns(253);
  auto* f = Open();
  f->SpinEdit_amount->setValue(100);
  f->BitBtn2->click();
  int faint = 0, strong = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 12; x < 80; ++x) {
      const TColor c = host.BackgroundBitmap.GetPixel(x, y);
      // 255 − 255·2/255 = 253: red text at a 2/255 share over white leaves red at 255 and lowers
      // green and blue to 253.
      faint += c == RGB(255, 253, 253);
      // Green below 253 would mean more text came through than the mask allows.
      strong += GetGValue(c) < 253;
    }
  EXPECT_GT(faint, 0) << "the strokes beside the selection show faintly";
  EXPECT_EQ(strong, 0) << "and no more than the mask lets through";
}

TEST_F(InsertTextTest, ApplyOnALayerPutsTheTextThereAndLeavesTheBackground) {
  // An opaque layer covering the whole image at index 1, made the current layer.
  host.AddLayer(0, 0, 80, 40, RGB(0, 0, 255), 0);  // opaque blue, current
  auto* f = Open();
  f->BitBtn2->click();
  // Applying on a layer fills its see-through pixels from the background once before drawing.
  EXPECT_EQ(tool.Copies, 1);
  EXPECT_EQ(Differences(host.BackgroundBitmap, original, {0, 0, 80, 40}), 0) << "the background is as before the click";
  int red = 0;
  const TBitmap& layer = *host.Layers[1];
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) red += layer.ScanLine(y)[x * 4 + 2] == 255;
  EXPECT_GT(red, 20) << "the text went into the layer";
}

TEST_F(InsertTextTest, CancelAndTheCloseBoxTakeEverythingBack) {
  for (bool closeBox : {false, true}) {
    host.BackgroundBitmap.Assign(original);
    tool.Press();
    // Reset so that each pass counts only its own undo.
    tool.Undos = 0;
    auto* f = Open();
    // Since the preview draws straight into the background, leaving the window has to restore it.
    ASSERT_GT(Differences(host.BackgroundBitmap, original, {0, 0, 80, 40}), 0) << "the preview draws into the background";
    if (closeBox)
      f->close();
    else
      f->BitBtn1->click();
    EXPECT_EQ(Differences(host.BackgroundBitmap, original, {0, 0, 80, 40}), 0) << (closeBox ? "close box" : "Cancel");
    EXPECT_EQ(tool.Undos, 1) << "the press's undo step is taken back";
    EXPECT_EQ(tool.Snapshot, nullptr);
    EXPECT_TRUE(host.WindowsEnabled);
    EXPECT_TRUE(tool.Added.empty());
  }
}

TEST_F(InsertTextTest, NewLayerTakesTheWindowsValuesAndLeavesTheLimitToTheTable) {
  auto* f = Open();
  f->SpinEdit_amount->setValue(70);
  f->SpinEdit_angle->setValue(30);
  f->CheckBox_italic->setChecked(true);
  f->SpinEdit_X->setValue(11);
  f->BitBtn4->click();
  ASSERT_EQ(tool.Added.size(), 1u);
  const TTextLayerValues& v = tool.Added[0];
  // Transparency is 100 minus the opacity field: 100 − 70 = 30.
  EXPECT_EQ(v.Transparency, 30);
  EXPECT_EQ(v.Angle, 30);
  EXPECT_EQ(v.X, 11);
  // Y keeps the anchor's 4 because only X was changed.
  EXPECT_EQ(v.Y, 4);
  EXPECT_EQ(v.Text, "HH");
  EXPECT_EQ(v.FontStyle, kFontItalic);
  EXPECT_EQ(v.FontHeight, 30);
  EXPECT_EQ(v.FontWidth, 0);
  EXPECT_EQ(Differences(host.BackgroundBitmap, original, {0, 0, 80, 40}), 0) << "the text lives in the layer only";
  EXPECT_EQ(tool.Undos, 0);

  // A full table is not checked here: the button stays offered, the table
  // is asked and refuses, and the window leaves with the background clean.
  tool.Press();
  tool.TableFull = true;
  tool.Added.clear();
  f = Open();
  ASSERT_GT(Differences(host.BackgroundBitmap, original, {0, 0, 80, 40}), 0);
  EXPECT_TRUE(f->BitBtn4->isEnabled());
  f->BitBtn4->click();
  EXPECT_EQ(tool.Added.size(), 1u) << "the table decides";
  EXPECT_EQ(Differences(host.BackgroundBitmap, original, {0, 0, 80, 40}), 0);
  EXPECT_EQ(tool.Snapshot, nullptr) << "the window closed";
  EXPECT_TRUE(host.WindowsEnabled);
  // A refusal closes the window without taking back the press's undo step.
  EXPECT_EQ(tool.Undos, 0);
}

TEST_F(InsertTextTest, SettingsComeBackAndAFontIndexBeyondTheListTakesTheLast) {
  auto* f = Open();
  f->SpinEdit_amount->setValue(40);
  f->CheckBox_bold->setChecked(true);
  f->BitBtn1->click();
  // Settings are stored under "TForm17" even when the window is cancelled.
  EXPECT_EQ(host.ReadSettingInteger("TForm17", "transparence", -1), 40);
  EXPECT_EQ(host.ReadSettingInteger("TForm17", "antialias", -1), 0);
  // An index far past the end of the font list, to check how it is limited.
  host.WriteSettingInteger("TForm17", "font", 1000000);
  tool.Press();
  f = new TInsertTextForm(host, tool);
  f->ShowAtPoint();
  EXPECT_EQ(f->SpinEdit_amount->value(), 40);
  EXPECT_TRUE(f->CheckBox_bold->isChecked());
  EXPECT_FALSE(f->CheckBox3->isChecked());
  EXPECT_TRUE(f->Edit_Text->font().bold()) << "the style boxes set the text's font";
  EXPECT_EQ(f->sFontComboBox1->currentIndex(), f->sFontComboBox1->count() - 1);
  f->BitBtn1->click();
}

// The stored font index is held only at the last font: an index below the
// list (written when no font was chosen) chooses none again, and the text
// is drawn and stored without a font name.
TEST_F(InsertTextTest, AStoredFontIndexIsLimitedOnlyByTheLastFont) {
  // A form that is built but never shown, used only to learn how many fonts the list holds.
  auto* probe = new TInsertTextForm(host, tool);
  const int last = probe->sFontComboBox1->count() - 1;
  delete probe;
  ASSERT_GE(last, 1) << "the machine needs two fonts for this test";
  const struct {
    int stored;
    int expected;
  } cases[] = {{1, 1}, {last, last}, {last + 5, last}, {-1, -1}, {-7, -1}};
  for (const auto& c : cases) {
    host.WriteSettingInteger("TForm17", "font", c.stored);
    tool.Press();
    auto* f = new TInsertTextForm(host, tool);
    f->ShowAtPoint();
    EXPECT_EQ(f->sFontComboBox1->currentIndex(), c.expected) << "stored " << c.stored;
    if (c.expected < 0) {
      EXPECT_EQ(f->FontName(), "") << "stored " << c.stored;
      f->Edit_Text->setText("A");
      f->BitBtn4->click();
      ASSERT_FALSE(tool.Added.empty());
      EXPECT_EQ(tool.Added.back().FontName, "") << "stored " << c.stored;
      // A window with no font chosen stores -1, which the next window again reads as none.
      EXPECT_EQ(host.ReadSettingInteger("TForm17", "font", 0), -1) << "none chosen is kept as none";
    } else {
      f->BitBtn1->click();
    }
  }
}

TEST(TextEffects, LettingGoOfAnUpDownReportsBothWaveValues) {
  TFakeDialogHost host;
  auto* f = new TTextEffectsForm(host);
  std::vector<std::pair<int, int>> reported;
  // Receives UpDown4's value first and UpDown12's second, as the (3, 20) result below shows.
  f->OnWaveChanged = [&](int a, int p) { reported.emplace_back(a, p); };
  f->UpDown4->SetPosition(3);
  f->UpDown12->SetPosition(9);
  f->show();
  EXPECT_FALSE(host.WindowsEnabled);
  // SetPosition calls made before showing do not report.
  EXPECT_TRUE(reported.empty()) << "values the program sets are quiet";
  // Keys and the wheel do not count; the release of an arrow does.
  f->UpDown12->setFocus();
  // A key press and a wheel turn may change the value, but neither reports.
  QTest::keyClick(f->UpDown12, Qt::Key_Up);
  QWheelEvent wheel(QPointF(5, 5), f->UpDown12->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(f->UpDown12, &wheel);
  EXPECT_TRUE(reported.empty());
  // The quiet SetPosition(19) plus one arrow click gives 20, reported only when the arrow is
  // released.
  f->UpDown12->SetPosition(19);
  testsupport::ClickSpinArrow(f->UpDown12, true);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], std::make_pair(3, 20));
  f->BitBtn1->click();
  EXPECT_TRUE(host.WindowsEnabled);
}

TEST(FontChooser, GivesTheChosenFamilyAndStyleOnlyOnOk) {
  std::string name = "DejaVu Sans";
  unsigned style = kFontBold;
  // The runner stands in for running the dialog: it edits the boxes and returns the result code.
  SetFontChooserRunner([](TFontChooser& c) {
    EXPECT_TRUE(c.Bold->isChecked());
    c.Bold->setChecked(false);
    c.StrikeOut->setChecked(true);
    // On Rejected, Choose returns false and leaves style unchanged even though the boxes were
    // edited.
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(TFontChooser::Choose(nullptr, name, style));
  EXPECT_EQ(style, kFontBold);
  SetFontChooserRunner([](TFontChooser& c) {
    c.Bold->setChecked(false);
    c.Underline->setChecked(true);
    c.StrikeOut->setChecked(true);
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(TFontChooser::Choose(nullptr, name, style));
  // On Accepted, style is read from the boxes: bold cleared, underline and strike-out set.
  EXPECT_EQ(style, kFontUnderline | kFontStrikeOut);
  EXPECT_FALSE(name.empty());
  SetFontChooserRunner(nullptr);
}

}  // namespace
