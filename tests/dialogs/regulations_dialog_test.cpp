// The Regulations dialog driven through its controls with a fake main
// window: rows and sliders per adjustment, hand-worked results, the stored
// levels and balance values, picking colours, and Apply stacking into one
// write-back.
#include "dialogs/regulations_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <set>

#include "dialogs/color_swatch.h"
#include "dialogs/fake_dialog_host.h"
#include "dialogs/lslider.h"
#include "dialogs/picture_combo_box.h"
#include "dialogs/radio_group.h"
#include "dialogs/rgb_curves.h"
#include "pixel/bitmap_editor.h"
#include "platform/ui/message_box.h"

namespace {

// A colour as three ints; the defaulted == compares r, g and b in turn, and the stream operator
// below lets gtest print a failing value, e.g. "(250,252,247)".
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }
// Bytes are stored blue, green, red, so they are read back in reverse. A pixel is 4 bytes wide in
// a pf32bit picture and 3 in any other, so the fourth byte is skipped; in a 32-bit picture x = 5
// starts at byte 20.
Rgb At(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + x * (b.PixelFormat() == pf32bit ? 4 : 3);
  return {p[2], p[1], p[0]};
}
// Steps 3 bytes a pixel and writes blue, green, red. The tests use it on the background picture
// the fake host makes.
void Fill(TBitmap& b, Rgb c) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x, p += 3) {
      p[0] = uint8_t(c.b);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.r);
    }
  }
}
// Compares only what At reads. A fourth byte never counts, so a 24-bit and a 32-bit picture with
// the same colours compare equal.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (At(a, x, y) != At(b, x, y)) return false;
  return true;
}

// Delivers the DeferredDelete events that deleteLater has posted. Widgets scheduled for deletion
// are then destroyed, and the QPointer to them reads null before the next step.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class RegulationsDialogTest : public testing::Test {
 protected:
  // Every message the dialog raises goes to this hook instead of a box. Its text is kept in
  // messages and the answer is always mrOk.
  void SetUp() override {
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(m);
      return mrOk;
    });
  }
  // The QPointer is null once a test has closed and flushed its dialog, so only a dialog still
  // alive is cancelled here. The hook is then removed and pending deletions run.
  void TearDown() override {
    if (dialog) dialog->BitBtn1Click();
    SetMessageHook(nullptr);
    FlushDeletes();
  }
  // Each call builds a new dialog on the fake host and overwrites the pointer. Tests that open
  // several therefore close and flush the previous one first. Stored settings are loaded before
  // the adjustment code is shown; the settings test relies on this when it reopens.
  TRegulationsDialog& Open(int code) {
    dialog = new TRegulationsDialog(host);
    EXPECT_TRUE(dialog->Ready());
    dialog->LoadSettings();
    dialog->ShowAdjustment(code);
    return *dialog;
  }
  // Moves a slider as a release of the mouse would.
  void Slide(int i, int v) {
    // The changing handler is called by hand with its flag true, as the existing comment says a
    // mouse release would. The preview is read straight after it.
    dialog->Sliders[size_t(i)]->SetSliderPos(v);
    dialog->rxSlider1Changing(dialog->Sliders[size_t(i)], true);
  }
  // A reference to the picture the preview image holds, read after each change.
  const TBitmap& Shown() { return *dialog->Image1->Picture(); }
  // A 100 x 80 picture with a 40 x 30 layer at (20, 10) of colour (10, 100,
  // 200): its left half invisible (fourth byte 255), its right half opaque.
  void MakeHalfOpaqueLayer() {
    // Layer 1 is the added 40 x 30 layer and is 4 bytes a pixel. Only its first 20 columns get a
    // fourth byte of 255.
    host.MakePicture(100, 80);
    host.AddLayer(20, 10, 40, 30, RGB(10, 100, 200), 0);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 20; ++x) host.Layers[1]->ScanLine(y)[x * 4 + 3] = 255;
  }
  // The fake main window that holds the picture, layers, selection, work area, folder and undo
  // list.
  TFakeDialogHost host;
  // A QPointer, so it turns null when the dialog is deleted; TearDown depends on that.
  QPointer<TRegulationsDialog> dialog;
  // Texts the message hook has received.
  std::vector<std::string> messages;
};

TEST_F(RegulationsDialogTest, EachCodeOpensAtItsRowWithItsSliders) {
  host.MakePicture(40, 30);
  // Each case gives an adjustment code, the ComboBox1 row it must open at, and the caption panel
  // text. It also gives the three slider captions and their starting positions. The row is not the
  // code: code 3 opens at row 5 and code 18 at row 20.
  const struct {
    int code, row;
    const char* caption;
    std::array<const char*, 3> sliders;  // "" hidden
    std::array<int, 3> positions;
  } cases[] = {
      {3, 5, "Gamma & Levels", {"- Gamma Correction +", "- Shadows Level +", "- Highlights Level +"}, {0, 0, 0}},
      {4, 6, "Histogram Stretch", {"- Min. value  +", "- Max. value +", ""}, {0, 255, 0}},
      {18, 20, "Grayscale", {"- Red Weight +", "- Green Weight +", "- Blue Weight +"}, {30, 60, 10}},
      {16, 17, "Calibrate Colors", {"", "", ""}, {0, 0, 0}},
      {0, 0, "Smart Flash/ Reduce Highlights", {"- Base Flash +", "- Extra Flash +", "- Reduce Highlights +"}, {0, 0, 0}},
      {20, 22, "Optimized Palette", {"- Number of Colors +", "", ""}, {4, 0, 0}},
  };
  for (const auto& c : cases) {
    TRegulationsDialog& d = Open(c.code);
    EXPECT_EQ(d.ComboBox1->currentIndex(), c.row) << c.caption;
    EXPECT_EQ(d.Panel1->text().toStdString(), c.caption);
    for (size_t i = 0; i < 3; ++i) {
      // An empty caption marks a hidden slider; a hidden slider's caption and position are not
      // checked.
      const bool shown = c.sliders[i][0] != '\0';
      EXPECT_EQ(d.Sliders[i]->isVisibleTo(&d), shown) << c.caption << " slider " << i;
      if (!shown) continue;
      EXPECT_EQ(d.CaptionLabels[i]->text().toStdString(), c.sliders[i]) << c.caption;
      EXPECT_EQ(d.Sliders[i]->SliderPos(), c.positions[i]) << c.caption << " slider " << i;
    }
    // Only Calibrate Colors (16) shows GroupBox4, and only Histogram Stretch (4) shows GroupBox7.
    EXPECT_EQ(d.GroupBox4->isVisibleTo(&d), c.code == 16) << c.caption;
    EXPECT_EQ(d.GroupBox7->isVisibleTo(&d), c.code == 4) << c.caption;
    // Closed and flushed per case, so the next Open starts from a fresh dialog.
    d.BitBtn1Click();
    FlushDeletes();
  }
}

TEST_F(RegulationsDialogTest, HandWorkedValues) {
  // With red weight 30 per 100, (30 x 255) div 100 = 76, the same for all three channels.
  EXPECT_EQ(CopyToGray(RGB(255, 0, 0)), RGB(76, 76, 76));
  double red = 0, green = 0;
  // The denominator is the weights' sum plus one, 101. Blue gets 11 / 101, as the comment below
  // uses, so the three fractions add up to 1.
  GrayscaleWeights(30, 60, 10, red, green);
  EXPECT_DOUBLE_EQ(red, 30.0 / 101);
  EXPECT_DOUBLE_EQ(green, 60.0 / 101);

  host.MakePicture(20, 10);
  Fill(host.BackgroundBitmap, {200, 100, 50});
  // Grayscale opens at 30, 60, 10, and the preview is read without moving a slider.
  TRegulationsDialog& d = Open(18);
  // (30 x 200 + 60 x 100 + 11 x 50) / 101 = 124.26
  EXPECT_EQ(At(Shown(), 3, 3), (Rgb{124, 124, 124}));
  d.BitBtn1Click();
  FlushDeletes();

  host.MakePicture(40, 30);
  Open(15);
  // Color Temperature opens at 0, which must leave the picture untouched.
  EXPECT_TRUE(SamePixels(Shown(), host.BackgroundBitmap)) << "Color Temperature at 0 changes nothing";
  Slide(0, -120);
  EXPECT_GT(At(Shown(), 30, 20).r, 30) << "warmer lifts red";
  EXPECT_LT(At(Shown(), 30, 20).b, 50) << "and lowers blue";
}

// Each adjustment at non-neutral values changes the preview in both views,
// and only within the picture's rectangle of the adjustment.
TEST_F(RegulationsDialogTest, EveryAdjustmentPreviewsInFitAndActualSize) {
  host.MakePicture(120, 90);
  const struct {
    int code;
    std::array<int, 3> s;
  } cases[] = {{0, {200, 200, 0}},   {1, {120, 0, 0}},  {2, {200, 100, 60}}, {3, {50, 30, 30}},
               {4, {40, 200, 0}},    {5, {60, 0, -60}}, {6, {40, 20, 60}},   {7, {50, 100, 0}},
               {10, {60, -40, 20}},  {11, {60, -60, 40}}, {12, {60, -60, 40}}, {13, {150, -80, 100}},
               {14, {90, 20, 50}},   {15, {150, 0, 0}}, {18, {90, 5, 5}},    {19, {0, 0, 0}},
               {20, {4, 0, 0}}};
  for (bool fit : {false, true}) {
    for (const auto& c : cases) {
      TRegulationsDialog& d = Open(c.code);
      // SpeedButton2 switches to the fit view, which the settings test reads back through FitView.
      if (fit) d.SpeedButton2->click();
      // CheckBox1 links the sliders, as the saturation test shows, so it is cleared to let each
      // slider keep its own value.
      d.CheckBox1->setChecked(false);
      for (int i = 0; i < 3; ++i)
        if (d.Sliders[size_t(i)]->isVisibleTo(&d)) Slide(i, c.s[size_t(i)]);
      // The preview is compared with the unprocessed source of the current view: Pictures.Preview
      // when fitted, Pictures.Full at 1:1.
      const TBitmap& source = fit ? d.Pictures.Preview : d.Pictures.Full;
      TBitmap before;
      before.Assign(source);
      before.SetPixelFormat(pf24bit);
      EXPECT_FALSE(SamePixels(Shown(), before)) << "code " << c.code << (fit ? " fit" : " 1:1");
      d.BitBtn1Click();
      FlushDeletes();
    }
  }
}

TEST_F(RegulationsDialogTest, ApplyStacksAndOkWritesOnceWithOneUndo) {
  host.MakePicture(40, 30);
  TRegulationsDialog& d = Open(19);
  // Ok stays disabled until Apply has produced something to write.
  EXPECT_FALSE(d.BitBtn2->isEnabled());
  d.btnApply->click();
  EXPECT_TRUE(d.BitBtn2->isEnabled());
  // Apply writes the inverted picture into Pictures.Full, which later adjustments start from.
  EXPECT_EQ(At(d.Pictures.Full, 5, 3), (Rgb{250, 252, 247}));
  // Gamma & Levels on the applied picture; Apply returns its sliders to 0.
  d.ComboBox1->setCurrentIndex(5);
  d.ComboBox1Change();
  Slide(1, 40);
  Slide(2, 40);
  d.btnApply->click();
  // After Apply every slider is back at 0, the neutral position, so the preview equals the applied
  // picture.
  for (TLSlider* s : d.Sliders) EXPECT_EQ(s->SliderPos(), 0);
  EXPECT_TRUE(SamePixels(Shown(), d.Pictures.Full)) << "the preview shows the applied picture";
  // Its shadows and highlights curves.
  TBitmap one(1, 1, pf24bit);
  one.SetPixel(0, 0, RGB(250, 252, 247));
  // The expected colour comes from running the same editor call, with shadows and highlights at
  // 40, on one pixel holding the applied value.
  Tbitmapeditor().AdjustShadowsHighlights(one, {0, 0, 0, 0}, 40, 40);
  const Rgb expected = At(one, 0, 0);
  ASSERT_NE(expected, (Rgb{250, 252, 247})) << "the highlights curve moves these values";
  // Pictures.Result holds both steps stacked. Ok writes it to the background once and records a
  // single undo.
  EXPECT_EQ(At(d.Pictures.Result, 5, 3), expected);
  d.BitBtn2->click();
  EXPECT_EQ(host.Undos.size(), 1u);
  EXPECT_EQ(At(host.BackgroundBitmap, 5, 3), expected);
}

// A slider whose range leaves out the neutral position keeps its place
// after Apply: the preview goes on showing the number of colours "Ok" writes.
TEST_F(RegulationsDialogTest, OptimizedPaletteKeepsItsNumberOfColoursAfterApply) {
  host.MakePicture(60, 40);
  TRegulationsDialog& d = Open(20);
  // The slider's range starts at 4, so 0 is not a position it can take.
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 4) << "it opens at the lowest count";
  Slide(0, 99);
  d.btnApply->click();
  // Unlike the sliders at 434, this slider stays at 99 after Apply, with its value label matching.
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 99);
  EXPECT_EQ(d.ValueLabels[0]->text(), "99");
  std::set<uint32_t> colours;
  for (int y = 0; y < Shown().Height(); ++y)
    for (int x = 0; x < Shown().Width(); ++x) {
      const Rgb c = At(Shown(), x, y);
      // Each colour is packed as r << 16 | g << 8 | b, so the set counts distinct colours.
      colours.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
    }
  EXPECT_GT(colours.size(), 20u) << "the preview goes on at 99 colours, not 4";
  EXPECT_LE(colours.size(), 99u);
  d.BitBtn2->click();
  EXPECT_TRUE(SamePixels(host.BackgroundBitmap, d.Pictures.Result));
}

TEST_F(RegulationsDialogTest, ApplyGoesThroughTheSelection) {
  host.MakePicture(60, 40);
  host.SelectRect({10, 10, 30, 20});
  // An all-zero 60 x 40 8-bit mask is written as maskobj.bmp in the host's folder before the
  // dialog opens.
  TBitmap mask(60, 40, pf8bit);
  for (int y = 0; y < 40; ++y) std::fill_n(mask.ScanLine(y), 60, uint8_t(0));
  mask.SaveToFile(host.Folder() + "maskobj.bmp");
  TRegulationsDialog& d = Open(19);
  d.btnApply->click();
  d.BitBtn2->click();
  // (15, 15) lies inside the selected rectangle and is changed. (5, 15) lies left of it and keeps
  // its colour.
  EXPECT_EQ(At(host.BackgroundBitmap, 15, 15), (Rgb{240, 240, 225}));
  EXPECT_EQ(At(host.BackgroundBitmap, 5, 15), (Rgb{5, 15, 20}));
}

TEST_F(RegulationsDialogTest, HistogramStretchKeepsPairsPerChannelAndCountsTheWholePicture) {
  host.MakePicture(60, 40);
  // The work area covers only the left 30 columns, so (40, 10) must never change.
  host.Work = {0, 0, 30, 40};
  TRegulationsDialog& d = Open(4);
  EXPECT_TRUE(SamePixels(Shown(), host.BackgroundBitmap)) << "0 and 255 change nothing";
  // Crossed or equal levels stretch too (the level's span taken as 1 when equal).
  for (const auto& pair : {std::array<int, 2>{200, 100}, std::array<int, 2>{120, 120}}) {
    Slide(0, pair[0]);
    Slide(1, pair[1]);
    EXPECT_FALSE(SamePixels(Shown(), host.BackgroundBitmap)) << pair[0] << "," << pair[1];
    EXPECT_EQ(At(Shown(), 40, 10), At(host.BackgroundBitmap, 40, 10)) << "outside the work area";
  }
  Slide(0, 20);
  Slide(1, 230);
  EXPECT_FALSE(SamePixels(Shown(), host.BackgroundBitmap));
  // ComboBox5 picks the channel: 0 is the master, then 1 red, 2 green and 3 blue, the order the
  // next test's levels use.
  d.ComboBox5->setCurrentIndex(1);
  d.ComboBox5Change();
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 0) << "red starts at its own pair";
  Slide(0, 30);
  d.ComboBox5->setCurrentIndex(0);
  d.ComboBox5Change();
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 20);
  EXPECT_EQ(d.Sliders[1]->SliderPos(), 230);
  // LevelsValues keeps a pair per channel. Red's is {30, 255}, while the master kept 20 and 230.
  EXPECT_EQ(d.LevelsValues[1], (std::array<int, 2>{30, 255}));
  // The histogram box counts the grey values of the whole working picture,
  // not only the work area.
  uint64_t total = 0;
  for (uint32_t c : d.HistogramBox1->Counts()) total += c;
  // 60 x 40 = 2400 pixels, although the work area holds only 30 x 40.
  EXPECT_EQ(total, 60u * 40u);
}

// The master histogram counts each pixel at its grey level (R x 21 + G x 71
// + B x 8) div 100; the colour channels at their own levels.
TEST_F(RegulationsDialogTest, TheMasterHistogramCountsTheProcessingGreyLevels) {
  const struct {
    Rgb colour;
    int grey;
  } cases[] = {{{0, 255, 0}, 181}, {{255, 0, 0}, 53}, {{0, 0, 255}, 20}, {{10, 100, 200}, 89}, {{200, 200, 200}, 200}};
  for (const auto& c : cases) {
    host.MakePicture(12, 10);
    Fill(host.BackgroundBitmap, c.colour);
    TRegulationsDialog& d = Open(4);
    const int levels[4] = {c.grey, c.colour.r, c.colour.g, c.colour.b};
    for (int channel = 0; channel < 4; ++channel) {
      d.ComboBox5->setCurrentIndex(channel);
      d.ComboBox5Change();
      // 12 x 10 = 120 pixels, all of one colour, fall into a single bin per channel.
      EXPECT_EQ(d.HistogramBox1->Counts()[size_t(levels[channel])], 120u) << c.colour << " channel " << channel;
    }
    d.BitBtn1Click();
    FlushDeletes();
  }
}

// The histogram box labels its level axis: 0 at the left, 128 in the middle,
// 255 at the right, under the bars.
TEST(HistogramBoxTest, TheLevelAxisIsLabelledUnderTheBars) {
  THistogramBox box;
  // At 256 pixels wide, each level gets one column, so bin 255 is column 255.
  box.setFixedSize(256, 90);
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(8, 8);
  for (int y = 0; y < 8; ++y) std::fill_n(picture.ScanLine(y), 8 * 3, uint8_t(255));  // all in bin 255
  box.SetFromBitmap(picture, {0, 0, 8, 8}, 0);
  const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Counts dark pixels (grey below 128) in an inclusive rectangle of the grabbed image.
  const auto inkIn = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += qGray(shown.pixel(x, y)) < 128;
    return n;
  };
  const int h = shown.height();
  // Only bin 255 holds pixels: all ink low in the box left of it is text.
  EXPECT_GT(inkIn(0, 8, h - 12, h - 2), 3) << "\"0\" at the left";
  EXPECT_GT(inkIn(116, 140, h - 12, h - 2), 6) << "\"128\" in the middle";
  EXPECT_GT(inkIn(232, 254, h - 12, h - 2), 6) << "\"255\" at the right";
  // The band above the bottom 20 rows holds no ink left of column 251. Column 255 must be dark
  // over nearly all of those h - 19 rows.
  EXPECT_EQ(inkIn(0, 250, 0, h - 20), 0) << "no bars where no pixels are";
  EXPECT_GT(inkIn(255, 255, 0, h - 20), h - 25) << "the bar of level 255 stands above the labels";
}

// "^Min" and "Max^" stand whole under the histogram, at the levels of the
// two sliders ("Max^" ending there).
TEST_F(RegulationsDialogTest, TheMinAndMaxMarkersShowWholeAtTheirLevels) {
  host.MakePicture(40, 30);
  TRegulationsDialog& d = Open(4);
  // The form's font as a large screen scales it.
  QFont large = d.font();
  // An 18-pixel font makes the marker labels larger than at the design size.
  large.setPixelSize(18);
  d.setFont(large);
  Slide(0, 64);
  Slide(1, 192);
  const int w = d.HistogramBox1->width();
  // The left edge of ^Min sits at the slider level's share of the box width. With w = 256, 64 /
  // 255 x 256 = 64.25 rounds to 64.
  EXPECT_EQ(d.Label_Min->x(), Round(64 / 255.0 * w));
  // The right edge of Max^ sits at its level. With w = 256, 192 / 255 x 256 = 192.75 rounds to
  // 193.
  EXPECT_EQ(d.Label_Max->x() + d.Label_Max->width(), Round(192 / 255.0 * w));
  for (const QLabel* marker : {d.Label_Min, d.Label_Max}) {
    SCOPED_TRACE(marker->text().toStdString());
    EXPECT_GE(marker->height(), marker->sizeHint().height());
    EXPECT_GE(marker->width(), marker->sizeHint().width());
    EXPECT_TRUE(marker->parentWidget()->rect().contains(marker->geometry())) << "not cut off";
  }
}

// Each visible caption stands centred in the slider group with its value 4
// pixels after it, however wide the value; a value growing wider leaves the
// caption where it is.
TEST_F(RegulationsDialogTest, SliderCaptionsAreCentredWithTheirValuesAfterThem) {
  host.MakePicture(40, 30);
  const struct {
    int code;
    std::array<int, 3> s;  // slid to these (hidden sliders skipped)
  } cases[] = {{15, {-255, 0, 0}}, {20, {1000, 0, 0}}, {4, {7, 255, 0}}, {3, {-100, 0, 255}}, {18, {5, 60, 100}}};
  for (const auto& c : cases) {
    TRegulationsDialog& d = Open(c.code);
    d.CheckBox1->setChecked(false);
    // Step 0 checks the layout at the opening positions and step 1 after the slides. processEvents
    // lets pending layout run before the geometry is read.
    for (int step = 0; step < 2; ++step) {
      if (step == 1)
        for (int i = 0; i < 3; ++i)
          if (d.Sliders[size_t(i)]->isVisibleTo(&d)) Slide(i, c.s[size_t(i)]);
      QCoreApplication::processEvents();
      for (size_t i = 0; i < 3; ++i) {
        if (!d.Sliders[i]->isVisibleTo(&d)) continue;
        SCOPED_TRACE("code " + std::to_string(c.code) + " slider " + std::to_string(i) + " step " +
                     std::to_string(step));
        const QLabel* caption = d.CaptionLabels[i];
        const QLabel* value = d.ValueLabels[i];
        ASSERT_TRUE(caption->isVisibleTo(&d));
        ASSERT_TRUE(value->isVisibleTo(&d));
        EXPECT_EQ(value->text().toInt(), d.Sliders[i]->SliderPos());
        const QPoint at = caption->mapTo(d.GroupBox8, QPoint(0, 0));
        const QPoint valueAt = value->mapTo(d.GroupBox8, QPoint(0, 0));
        EXPECT_GE(caption->width(), caption->sizeHint().width());
        EXPECT_GE(value->width(), value->sizeHint().width());
        // |2 x left + width - group width| <= 1 means the caption's centre is within half a pixel
        // of the group's centre.
        EXPECT_LE(std::abs(2 * at.x() + caption->width() - d.GroupBox8->width()), 1) << "centred";
        // The value starts exactly 4 pixels after the caption's right edge, on the same top line.
        EXPECT_EQ(valueAt.x(), at.x() + caption->width() + 4);
        EXPECT_EQ(valueAt.y(), at.y());
        EXPECT_LE(valueAt.x() + value->width(), d.GroupBox8->width()) << "the value shows whole";
      }
    }
    d.BitBtn1Click();
    FlushDeletes();
  }
}

// The view buttons sit in the caption panel over the preview, clear of its
// centred text; the option groups stand in the column below the sliders.
TEST_F(RegulationsDialogTest, ViewButtonsInTheCaptionPanelAndOptionsBelowTheSliders) {
  host.MakePicture(40, 30);
  for (const int code : {0, 1, 4, 11, 14, 17, 10}) {
    SCOPED_TRACE("code " + std::to_string(code));
    TRegulationsDialog& d = Open(code);
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.Panel1->isAncestorOf(d.SpeedButton1));
    EXPECT_TRUE(d.Panel1->isAncestorOf(d.SpeedButton2));
    // The text's left edge is worked out as for centred text: half of the panel width left over
    // after the text.
    const int textWidth = d.Panel1->fontMetrics().horizontalAdvance(d.Panel1->text());
    const int textLeft = (d.Panel1->width() - textWidth) / 2;
    for (const QToolButton* b : {d.SpeedButton1, d.SpeedButton2}) {
      EXPECT_TRUE(b->isVisibleTo(&d));
      EXPECT_LT(b->geometry().right(), textLeft) << "clear of the caption";
      EXPECT_TRUE(d.Panel1->rect().contains(b->geometry()));
    }
    ASSERT_TRUE(d.GroupBox8->isVisibleTo(&d));
    const QRect sliders(d.GroupBox8->mapTo(&d, QPoint(0, 0)), d.GroupBox8->size());
    int groups = 0;
    // Each option group that is visible must start at or below the slider group's bottom edge, at
    // the same left edge.
    for (QWidget* w : std::initializer_list<QWidget*>{d.GroupBox10, d.GroupBox7, d.RGBcurvesBox, d.GroupBox9,
                                                      d.GroupBox4, d.RadioGroup_CalibrateOptions, d.GroupBox1,
                                                      d.GroupBox6}) {
      if (!w->isVisibleTo(&d)) continue;
      ++groups;
      const QRect g(w->mapTo(&d, QPoint(0, 0)), w->size());
      EXPECT_GE(g.top(), sliders.bottom()) << w->objectName().toStdString();
      EXPECT_EQ(g.left(), sliders.left()) << w->objectName().toStdString();
    }
    // Each of these codes shows at least two of the option groups.
    EXPECT_GE(groups, 2);
    d.BitBtn1Click();
    FlushDeletes();
  }
}

TEST_F(RegulationsDialogTest, LinkedSaturationAndStoredBalanceRanges) {
  host.MakePicture(40, 30);
  TRegulationsDialog& d = Open(13);
  // Saturation opens with the sliders linked, so moving one slider moves all three.
  ASSERT_TRUE(d.CheckBox1->isChecked());
  Slide(1, 70);
  for (TLSlider* s : d.Sliders) EXPECT_EQ(s->SliderPos(), 70);

  d.ComboBox1->setCurrentIndex(13);  // Color Balance - RGB
  d.ComboBox1Change();
  // Each balance range in RadioGroup1 keeps its own slider values: range 2 shows 0, and range 0
  // gets back 40 and -20.
  d.RadioGroup1->SetItemIndex(0);
  d.RadioGroup1Click();
  Slide(0, 40);
  Slide(1, -20);
  d.RadioGroup1->SetItemIndex(2);
  d.RadioGroup1Click();
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 0);
  d.RadioGroup1->SetItemIndex(0);
  d.RadioGroup1Click();
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 40);
  EXPECT_EQ(d.Sliders[1]->SliderPos(), -20);
  d.RadioGroup1->SetItemIndex(3);
  d.RadioGroup1Click();
  Slide(0, 50);
  d.RadioGroup1->SetItemIndex(0);
  d.RadioGroup1Click();
  d.RadioGroup1->SetItemIndex(3);
  d.RadioGroup1Click();
  // Setting 50 on item 3 and then switching away and back reads 25.
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 25) << "All keeps half the value";
}

TEST_F(RegulationsDialogTest, PickerTakesTheShownPixelAndIgnoresClicksBesideIt) {
  host.MakePicture(40, 30);
  TRegulationsDialog& d = Open(17);
  // The picker buttons carry their glyph and no hint.
  EXPECT_TRUE(d.button_pickerSource->toolTip().isEmpty());
  EXPECT_TRUE(d.button_pickerTarget->toolTip().isEmpty());
  for (bool fit : {false, true}) {
    if (fit) d.SpeedButton2->click();
    d.button_pickerSource->click();
    ASSERT_TRUE(d.PickingColor);
    const TBitmap& shown = Shown();
    // The click point in Image1 is used as a picture coordinate as well. The test compares with
    // the shown pixel in both views.
    const int x = shown.Width() / 2, y = shown.Height() / 3;
    const Rgb want = At(shown, x, y);
    QTest::mouseClick(d.Image1, Qt::LeftButton, {}, QPoint(x, y));
    EXPECT_FALSE(d.PickingColor);
    EXPECT_FALSE(d.button_pickerSource->isChecked());
    EXPECT_EQ(d.Shape2->Color(), RGB(uint8_t(want.r), uint8_t(want.g), uint8_t(want.b))) << (fit ? "fit" : "1:1");
  }
  d.button_pickerTarget->click();
  const TColor before = d.Shape3->Color();
  // A point outside the picture leaves the target swatch's colour unchanged, but picking still
  // ends.
  d.PickAt(QPoint(-3, 2000));
  EXPECT_EQ(d.Shape3->Color(), before);
  EXPECT_FALSE(d.PickingColor);
}

// With a layer current, picking shows the working picture as it is: the
// colour picked where the layer is invisible is the layer's own, not the
// checkerboard's.
TEST_F(RegulationsDialogTest, PickingOnALayerTakesTheLayersOwnColour) {
  MakeHalfOpaqueLayer();
  TRegulationsDialog& d = Open(17);
  const Rgb board = At(Shown(), 5, 5);
  // Equal red and green show the checkerboard grey, not the layer's colour (10, 100, 200).
  EXPECT_EQ(board.r, board.g) << "the preview shows the checkerboard there";
  d.button_pickerSource->click();
  // While picking, the preview shows the layer's own colour even where it is invisible.
  EXPECT_EQ(At(Shown(), 5, 5), (Rgb{10, 100, 200}));
  QTest::mouseClick(d.Image1, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(d.Shape2->Color(), RGB(10, 100, 200));
  EXPECT_EQ(At(Shown(), 5, 5), board) << "the preview over the checkerboard again";
}

// Before/after shows the unprocessed working picture the same way: the
// layer's own colour where it is invisible, and the checkerboard again once
// the button is released.
TEST_F(RegulationsDialogTest, BeforeAfterOnALayerShowsTheLayersOwnColour) {
  MakeHalfOpaqueLayer();
  TRegulationsDialog& d = Open(19);
  const Rgb board = At(Shown(), 5, 5);
  ASSERT_EQ(board.r, board.g) << "the preview shows the checkerboard there";
  // Where the layer is opaque the preview shows the inverted colour.
  EXPECT_EQ(At(Shown(), 30, 5), (Rgb{245, 155, 55}));
  for (bool fit : {false, true}) {
    if (fit) d.SpeedButton2->click();
    const Rgb shownBoard = At(Shown(), 1, 1);
    // The button's pressed and released signals are emitted directly rather than by a mouse.
    emit d.PreviewBtn->pressed();
    EXPECT_EQ(At(Shown(), 1, 1), (Rgb{10, 100, 200})) << (fit ? "fit" : "1:1");
    emit d.PreviewBtn->released();
    EXPECT_EQ(At(Shown(), 1, 1), shownBoard) << (fit ? "fit" : "1:1");
  }
}

// The selectivity label reads its design text until the slider moves; the
// percent box of the applying method recomputes when the mouse goes up on it.
TEST_F(RegulationsDialogTest, SelectivityLabelAndPercentBox) {
  host.MakePicture(40, 30);
  TRegulationsDialog& d = Open(19);
  // Row 1 of ComboBox4 is "Red"; choosing it shows Label7 with its design text.
  d.ComboBox4->setCurrentIndex(1);  // "Red"
  d.ComboBox4Change();
  EXPECT_TRUE(d.Label7->isVisibleTo(&d));
  EXPECT_EQ(d.Label7->text(), "0 %");
  d.LSlider1->SetSliderPos(30);
  int position = 30;
  // The change handler is called by hand with position 30; its third argument is passed as 0.
  d.LSlider1->OnChange(d.LSlider1, position, 0);
  EXPECT_EQ(d.Label7->text(), "30 %");
  d.ComboBox4->setCurrentIndex(0);
  d.ComboBox4Change();
  d.ComboBox2->setCurrentIndex(9);  // "Average"
  d.ComboBox2Change();
  const Rgb at50 = At(Shown(), 5, 3);
  // A step on UpDown1 alone must not refresh the preview. Only the mouse release on it does.
  d.UpDown1->setValue(100);
  EXPECT_EQ(At(Shown(), 5, 3), at50) << "no refresh while stepping";
  QTest::mouseRelease(d.UpDown1, Qt::LeftButton);
  EXPECT_NE(At(Shown(), 5, 3), at50) << "refresh on mouse up";
}

TEST_F(RegulationsDialogTest, ReplacementRunsOnlyForDifferentColours) {
  host.MakePicture(40, 30);
  Fill(host.BackgroundBitmap, {200, 20, 20});
  TRegulationsDialog& d = Open(17);
  d.Shape2->SetColor(RGB(200, 20, 20));
  d.Shape3->SetColor(RGB(200, 20, 20));
  Slide(0, 50);
  // With source and target the same colour, the slider at 50 leaves every pixel as it was.
  EXPECT_TRUE(SamePixels(Shown(), host.BackgroundBitmap));
  d.Shape3->SetColor(RGB(20, 20, 200));
  // Setting a swatch's colour does not redraw by itself, so RefreshPreview is called by hand.
  d.RefreshPreview();
  EXPECT_GT(At(Shown(), 4, 4).b, 100);
  EXPECT_LT(At(Shown(), 4, 4).r, 100);
  d.BitBtn3Click();
  // (30 x 200 + 60 x 20 + 10 x 20) = 7400, and 7400 div 100 = 74.
  EXPECT_EQ(d.Shape3->Color(), RGB(74, 74, 74)) << "(30 x 200 + 60 x 20 + 10 x 20) div 100";
}

TEST_F(RegulationsDialogTest, SettingsKeepZoomAndSwatches) {
  host.MakePicture(40, 30);
  TRegulationsDialog& d = Open(16);
  d.Shape2->SetColor(RGB(1, 2, 3));
  d.Shape3->SetColor(RGB(4, 5, 6));
  d.SpeedButton2->click();
  // Closing with BitBtn1Click still keeps the swatches and the fit view. The reopened dialog reads
  // them in its LoadSettings.
  d.BitBtn1Click();
  FlushDeletes();
  TRegulationsDialog& again = Open(16);
  EXPECT_EQ(again.Shape2->Color(), RGB(1, 2, 3));
  EXPECT_EQ(again.Shape3->Color(), RGB(4, 5, 6));
  EXPECT_TRUE(again.FitView());
}

}  // namespace

namespace {

TEST_F(RegulationsDialogTest, TheCurvesBackdropShowsTheCurvedPreviewOfTheEditedChannel) {
  host.MakePicture(40, 30);
  // Code 8 shows the RGB curves box with its histogram as a transparent, log-scaled backdrop.
  TRegulationsDialog& d = Open(8);
  TRGBCurves& curves = *d.RGBCurves1;
  EXPECT_TRUE(curves.ShowHistogram);
  ASSERT_TRUE(curves.HistogramValid());
  EXPECT_EQ(curves.HistogramDisplayMode(), HDmTransparent);
  EXPECT_EQ(curves.Histogramscalemode(), HSmLog);
  // The box as the dialog lays it out: its size, margin, points and captions.
  EXPECT_EQ(curves.size(), QSize(217, 208));
  EXPECT_EQ(curves.BorderFixed(), 45);
  EXPECT_EQ(curves.PointSize(), 8);
  EXPECT_EQ(curves.Color(), clWhite);
  EXPECT_EQ(curves.CurveFont().family(), "Small Fonts");
  EXPECT_EQ(curves.CurveFont().pixelSize(), 9);
  uint64_t total = 0;
  for (uint32_t c : curves.Histogram(0)) total += c;
  // The backdrop's histogram counts the fitted preview's pixels, not the full picture's.
  EXPECT_EQ(total, uint64_t(d.Pictures.Preview.Width()) * uint64_t(d.Pictures.Preview.Height()));
  const struct {
    int channel;
    TCurveHistogramRGBMode mode;
  } cases[] = {{1, HmRed}, {2, HmGreen}, {3, HmBlue}, {0, HmAll}};
  for (const auto& c : cases) {
    d.ComboBox3->setCurrentIndex(c.channel);
    curves.SetChannel(c.channel);
    EXPECT_EQ(curves.HistogramRGBMode(), c.mode) << "channel " << c.channel;
  }
}

}  // namespace
