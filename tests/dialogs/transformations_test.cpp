// The ten transformations as picture operations, and the Transformations
// dialog driven through its controls with a fake main window: the controls
// of each code, previews in the fit and 1:1 views, Apply chaining into one
// write-back, layers keeping their transparency with their colour.
#include "dialogs/transformations_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <numbers>

#include "common/screen_area.h"

#include "dialogs/color_swatch.h"
#include "dialogs/command_codes.h"
#include "dialogs/fake_dialog_host.h"
#include "dialogs/lslider.h"
#include "platform/notice.h"
#include "pixel/pixlib.h"
#include "platform/ui/message_box.h"

namespace {

// Pixel colour compared as a value, so EXPECT_EQ can check a pixel directly; the operator<< below
// prints a failing colour as (r,g,b).
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }
// Reads a pixel from a 24- or 32-bit bitmap: a pixel is 3 or 4 bytes wide and stored blue, green,
// red, so p[2] is red. For example, x = 3 on a 24-bit line starts at byte 9.
Rgb At(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + x * (b.PixelFormat() == pf32bit ? 4 : 3);
  return {p[2], p[1], p[0]};
}
// Takes the fourth byte of a pixel, so it only makes sense on a 32-bit bitmap.
int AlphaAt(const TBitmap& b, int x, int y) { return b.ScanLine(y)[x * 4 + 3]; }
// Compares sizes first, then the colour of every pixel through At; a fourth byte, where there is
// one, is not compared.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (At(a, x, y) != At(b, x, y)) return false;
  return true;
}
// A 24-bit picture whose pixel (x, y) is (x * 5, y * 5, 77).
void Pattern(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  // Pixel (0, 0) is (0, 0, 77), the mark the flip and turn tests look for after the move. Channels
  // stay within a byte while x and y are at most 51.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x * 5, y * 5, 77));
}
// A grey picture of one value.
void Grey(TBitmap& b, int w, int h, int v) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  // Writes the scan lines directly, three bytes per pixel, so red, green and blue all become v.
  for (int y = 0; y < h; ++y) std::fill_n(b.ScanLine(y), w * 3, uint8_t(v));
}
// Delivers pending deferred deletions now, so a dialog that closed itself is destroyed and the
// fixture's QPointer reads null.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Builds the inputs of one transformation: the four slider values default to zero, and a scale of
// 1 takes them as they are.
TTransformInputs In(int code, std::array<int, 4> v = {}, double scale = 1) {
  TTransformInputs in;
  in.Code = code;
  in.Values = v;
  in.Scale = scale;
  return in;
}

// --- The operations ------------------------------------------------------------------------------

TEST(TransformPictureTest, FlipsAndTurnsMovePixelsAndKeepTheTransparencyAligned) {
  Tmypix pix;
  struct {
    int code;
    std::array<int, 4> v;
    int w, h;   // the new size of a 20 x 10 picture
    int x, y;   // where its top-left pixel goes
  } cases[] = {{tcFlipHorizontal, {}, 20, 10, 19, 0},
               {tcFlipVertical, {}, 20, 10, 0, 9},
               {tcRotate, {900}, 10, 20, 9, 0},      // a quarter turn clockwise
               {tcRotate, {-900}, 10, 20, 0, 19},
               {tcRotate, {1800}, 20, 10, 19, 9}};
  for (const auto& c : cases) {
    // Folds the code and the first value into one number, so each failing case can be told apart.
    SCOPED_TRACE(c.code * 10000 + c.v[0]);
    TBitmap p, t;
    Pattern(p, 20, 10);
    // The transparency starts as the same pattern, so SamePixels of colour and transparency
    // afterwards proves both were moved the same way.
    Pattern(t, 20, 10);  // the transparency carries the same marks
    TransformPicture(pix, In(c.code, c.v), p, &t);
    ASSERT_EQ(p.Width(), c.w);
    ASSERT_EQ(p.Height(), c.h);
    // (0, 0, 77) is the colour of the old top-left pixel, found at its expected new place.
    EXPECT_EQ(At(p, c.x, c.y), (Rgb{0, 0, 77}));
    EXPECT_TRUE(SamePixels(p, t)) << "colour and transparency moved apart";
  }
}

TEST(TransformPictureTest, RotateByExactlyAQuarterOrAHalfTurnIsExactAndOtherAnglesAreSmooth) {
  Tmypix pix;
  for (int tenths : {900, -900, 1800, -1800, 899, 450}) {
    SCOPED_TRACE(tenths);
    TBitmap p, expected;
    Pattern(p, 21, 13);
    expected.Assign(p);
    // Tenths of a degree become radians with the sign turned: 900 gives -π/2. The pivot (10, 6) is
    // the centre of the 21 x 13 picture.
    const double angle = -tenths / 3600.0 * 2 * std::numbers::pi;
    // Quarter and half turns go through the exact Rotate, all other angles through RotateSmooth;
    // 899 is one tenth off a quarter turn, so it is smooth.
    if (IsExactTurn(tenths))
      pix.Rotate(expected, true, angle, 10, 6);
    else
      pix.RotateSmooth(expected, true, angle, 10, 6);
    TransformPicture(pix, In(tcRotate, {tenths}), p, nullptr);
    EXPECT_TRUE(SamePixels(p, expected));
  }
  EXPECT_TRUE(IsExactTurn(900));
  EXPECT_FALSE(IsExactTurn(899));
}

TEST(TransformPictureTest, AddedBordersAreWhiteOnTheColourAndOpaqueOnTheTransparency) {
  Tmypix pix;
  TBitmap p, t;
  Pattern(p, 10, 8);
  // Grey 255 marks the whole transparency as invisible, so a 0 there afterwards can only come from
  // the added border.
  Grey(t, 10, 8, 255);
  // Half scale: the sliders' 4, 2, 6, 10 become 2, 1, 3, 5.
  TransformPicture(pix, In(tcAddBorders, {4, 2, 6, 10}, 0.5), p, &t);
  // 10 + 2 + 3 = 15 wide and 8 + 1 + 5 = 14 high after the halved borders.
  ASSERT_EQ(p.Width(), 15);
  ASSERT_EQ(p.Height(), 14);
  EXPECT_EQ(At(p, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(At(p, 2, 1), (Rgb{0, 0, 77})) << "the picture's corner moved by the left and top borders";
  EXPECT_EQ(At(t, 0, 0), (Rgb{0, 0, 0})) << "the border is opaque";
  // Inside the borders the transparency keeps its old value.
  EXPECT_EQ(At(t, 2, 1), (Rgb{255, 255, 255}));
}

TEST(TransformPictureTest, WaveAddsInvisibleRowsAndAPeriodRoundingToZeroChangesNothingElse) {
  Tmypix pix;
  TBitmap p, t, original;
  Pattern(p, 12, 10);
  original.Assign(p);
  // A transparency of 0 is opaque everywhere, so the rows the wave adds are the only ones that
  // turn to 255.
  Grey(t, 12, 10, 0);
  // Period: rounded(12 x 4 / 100) = 0; amplitude 3 x rounded(2 x 1) = 6.
  TransformPicture(pix, In(tcWave, {2, 4}), p, &t);
  // 10 rows plus 6 above and 6 below for the amplitude.
  ASSERT_EQ(p.Height(), 22);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(At(p, x, y + 6), At(original, x, y));
  EXPECT_EQ(At(p, 5, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(At(t, 5, 0), (Rgb{255, 255, 255})) << "the added rows are invisible";
  EXPECT_EQ(At(t, 5, 6), (Rgb{0, 0, 0}));
}

TEST(TransformPictureTest, DropShadowWithoutOffsetsAndSmoothnessAddsNoMargin) {
  Tmypix pix;
  TBitmap p, original;
  Pattern(p, 16, 12);
  original.Assign(p);
  TTransformInputs in = In(tcDropShadow, {0, 0, 0, 40});
  in.BackColor = RGB(100, 200, 50);
  TransformPicture(pix, in, p, nullptr);
  // With no offset, no blur and the back colour unused, the result is the original pixel for
  // pixel.
  EXPECT_TRUE(SamePixels(p, original));
}

TEST(TransformPictureTest, DropShadowGrowsTheCanvasOnTheSideTheShadowFallsTo) {
  Tmypix pix;
  // m = 20: dx = 20 x 30 / 100 = 6, dy = -6, no blur, transparence 50.
  TBitmap p;
  Pattern(p, 30, 20);
  TTransformInputs in = In(tcDropShadow, {30, -30, 0, 50});
  in.BackColor = RGB(200, 100, 40);
  TransformPicture(pix, in, p, nullptr);
  // The canvas grows by dx and |dy|: 30 + 6 and 20 + 6.
  ASSERT_EQ(p.Width(), 36);
  ASSERT_EQ(p.Height(), 26);
  // The shadow box from (6, 0); the picture at (0, 6).
  EXPECT_EQ(At(p, 0, 6), (Rgb{0, 0, 77}));
  // The picture's bottom-right pixel, (29, 19) before the move, is (145, 95, 77) and lands at (29,
  // 25).
  EXPECT_EQ(At(p, 29, 25), (Rgb{145, 95, 77}));
  // Transparence 50 halves each channel of the back colour (200, 100, 40).
  EXPECT_EQ(At(p, 20, 2), (Rgb{100, 50, 20})) << "the shadow: the back colour at half";
  // (2, 2) lies left of the shadow's x = 6 and above the picture's y = 6, so it is neither.
  EXPECT_EQ(At(p, 2, 2), (Rgb{200, 100, 40})) << "the margin: the back colour";
  // A blur of radius r adds 2r on the side the shadow falls to.
  Pattern(p, 30, 20);
  TransformPicture(pix, In(tcDropShadow, {30, -30, 100, 50}), p, nullptr);
  // Smoothness 100 adds 4 pixels on each axis beyond the 6 of the offsets, that is a blur radius
  // of 2.
  EXPECT_EQ(p.Width(), 30 + 6 + 4);
  EXPECT_EQ(p.Height(), 20 + 6 + 4);
}

TEST(TransformPictureTest, DropShadowOfALayerIsBlackAndMadeOfItsTransparency) {
  Tmypix pix;
  TBitmap p, t;
  Pattern(p, 10, 10);
  // Transparency 0 on every pixel makes the whole layer opaque.
  Grey(t, 10, 10, 0);  // opaque
  TransformPicture(pix, In(tcDropShadow, {30, 30, 0, 0}), p, &t);
  // m = 10: dx = dy = 3, no blur: a 13 x 13 layer with the picture at (0, 0).
  ASSERT_EQ(p.Width(), 13);
  // The transparency is grown to the same 13 x 13 as the colour.
  ASSERT_EQ(t.Width(), 13);
  EXPECT_EQ(At(p, 0, 0), (Rgb{0, 0, 77}));
  EXPECT_EQ(At(p, 12, 12), (Rgb{0, 0, 0})) << "a layer's shadow is black";
  EXPECT_EQ(At(t, 12, 12), (Rgb{0, 0, 0})) << "the shadow is as opaque as the layer";
  EXPECT_EQ(At(t, 12, 0), (Rgb{255, 255, 255})) << "outside the shadow nothing shows";
}

TEST(TransformPictureTest, BevelShadesTheColourAndLeavesTheSize) {
  Tmypix pix;
  TBitmap p, t, before;
  // A flat grey shows any shading, since every changed pixel differs from 128.
  Grey(p, 20, 20, 128);
  before.Assign(p);
  TTransformInputs in = In(tc3DBevel, {4, 4, 100, 100});
  TransformPicture(pix, in, p, nullptr);
  ASSERT_EQ(p.Width(), 20);
  EXPECT_FALSE(SamePixels(p, before)) << "the bevel shades the edges";
}

// --- The dialog -----------------------------------------------------------------------------------

class TransformationsDialogTest : public testing::Test {
 protected:
  // Records every message and answers Ok at once, so no message box blocks a test; tests that must
  // show nothing check the list.
  void SetUp() override {
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(m);
      return mrOk;
    });
  }
  // Closes a dialog still open through its Cancel handler. The QPointer is null for dialogs the
  // test already closed and deleted.
  void TearDown() override {
    if (dialog) dialog->BitBtn1Click();
    SetMessageHook(nullptr);
    FlushDeletes();
  }
  // The "zoomed" setting is written before the dialog is built, since LoadZoomSetting reads it: 1
  // opens the fit view, 0 the 1:1 view. The size-change callback is hooked before any code is
  // shown.
  TTransformationsDialog& Open(int code, bool fit = false) {
    host.WriteSettingInteger("TForm35", "zoomed", fit ? 1 : 0);
    dialog = new TTransformationsDialog(host);
    EXPECT_TRUE(dialog->Ready());
    dialog->PictureSizeChanged = [this] { ++sizeChanges; };
    dialog->LoadZoomSetting();
    dialog->ShowTransformation(code);
    return *dialog;
  }
  // After moving the slider, calls the change handler itself, so the preview, the value label and
  // linked sliders update as after a user's move.
  void Slide(int i, int v) {
    dialog->Sliders[size_t(i)]->SetSliderPos(v);
    dialog->rxSlider1Change(dialog->Sliders[size_t(i)]);
  }
  // The bitmap the preview image currently shows.
  const TBitmap& Shown() { return *dialog->Image1->Picture(); }
  // A press, move or release of the button on the 1:1 view.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    // A release carries no button still held; a press or move carries the given one. The event
    // goes straight to the matching handler of the preview image.
    QMouseEvent e(type, at, dialog->Image1->mapToGlobal(at), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    (type == QEvent::MouseButtonPress ? dialog->Image1->OnMouseDown
     : type == QEvent::MouseMove      ? dialog->Image1->OnMouseMove
                                      : dialog->Image1->OnMouseUp)(&e);
  }
  // Fake main window: it holds the picture, layers, settings, undo entries and refresh count the
  // dialog works on.
  TFakeDialogHost host;
  // Turns null once the dialog is deleted, which TearDown and the Ok test rely on.
  QPointer<TTransformationsDialog> dialog;
  std::vector<std::string> messages;
  // How many times the dialog reported that the picture's size changed.
  int sizeChanges = 0;
};

TEST_F(TransformationsDialogTest, EachCodeShowsItsNodeTitleAndSliders) {
  host.MakePicture(40, 30);
  const struct {
    int code;
    const char* title;
    std::array<const char*, 4> captions;  // "" hidden
    std::array<int, 4> minimum, maximum;
    // linked: the check box that ties the borders together; bumping: the up-down control; swatch:
    // the colour shape.
    bool linked, bumping, swatch;
  } cases[] = {
      {0, "Flip Horizontal", {"", "", "", ""}, {}, {}, false, false, false},
      {2, "Wave", {"- Strength +", "- Horz Period +", "", ""}, {0, 1}, {100, 100}, false, false, false},
      {3, "Wirlpool", {"- Intensity +", "", "", ""}, {-180}, {180}, false, false, false},
      {5, "Add Borders",
       {"- Left border +", "- Top border +", "- Right border +", "- Bottom border +"},
       {0, 0, 0, 0},
       {100, 100, 100, 100},
       true, false, false},
      {6, "Rotate", {"- Angle (degree) +", "", "", ""}, {-1800}, {1800}, false, false, false},
      {7, "3D Bevel",
       {"- X bevel Size +", "- Y bevel Size +", "- Light Amount +", "- Shadow Amount +"},
       {-30, -30, 0, 0},
       {30, 30, 100, 100},
       false, true, false},
      {9, "Drop Shadow",
       {"- OffSet Horz. +", "- OffSet Vert. +", "- Smoothness +", "- Transparence +"},
       {-30, -30, 0, 0},
       {30, 30, 100, 100},
       false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TTransformationsDialog& d = Open(c.code);
    EXPECT_EQ(d.Label6->text().toStdString(), c.title);
    EXPECT_EQ(d.Edit11->text().toInt(), c.code);
    ASSERT_TRUE(d.TreeView1->currentItem());
    EXPECT_EQ(d.TreeView1->currentItem()->data(0, Qt::UserRole).toInt(), c.code);
    for (size_t i = 0; i < 4; ++i) {
      // An empty caption means the slider must be hidden, and its range is then not checked.
      const bool shown = c.captions[i][0] != '\0';
      EXPECT_EQ(d.Sliders[i]->isVisibleTo(&d), shown) << i;
      EXPECT_EQ(d.CaptionLabels[i]->text().toStdString(), c.captions[i]);
      if (!shown) continue;
      EXPECT_EQ(d.Sliders[i]->MinValue(), c.minimum[i]) << i;
      EXPECT_EQ(d.Sliders[i]->MaxValue(), c.maximum[i]) << i;
    }
    EXPECT_EQ(d.CheckBox1->isVisibleTo(&d), c.linked);
    EXPECT_EQ(d.UpDown1->isVisibleTo(&d), c.bumping);
    EXPECT_EQ(d.Shape1->isVisibleTo(&d), c.swatch);
    // Ok is disabled until an Apply has produced something to write.
    EXPECT_FALSE(d.BitBtn2->isEnabled()) << "Ok waits for an Apply";
    // Each case closes its dialog before the next Open replaces the pointer.
    d.BitBtn1Click();
    FlushDeletes();
  }
}

// Every transformation in the list has a small picture of its own.
TEST_F(TransformationsDialogTest, EveryListItemHasAPictureOfItsOwn) {
  host.MakePicture(20, 20);
  TTransformationsDialog& d = Open(0);
  // The list holds exactly ten top-level items, one per code 0 to 9.
  ASSERT_EQ(d.TreeView1->topLevelItemCount(), 10);
  std::vector<QImage> pictures;
  for (int i = 0; i < 10; ++i) {
    const QTreeWidgetItem* item = d.TreeView1->topLevelItem(i);
    SCOPED_TRACE(item->text(0).toStdString());
    ASSERT_FALSE(item->icon(0).isNull());
    // Rendered at 16 x 16 in ARGB, so a pixel with any alpha counts as drawn.
    const QImage picture = item->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) drawn += qAlpha(picture.pixel(x, y)) > 0;
    EXPECT_GT(drawn, 20) << "a picture, not an empty square";
    // Each picture is compared with every earlier one, so no two items share a picture.
    for (size_t j = 0; j < pictures.size(); ++j)
      EXPECT_NE(picture, pictures[j]) << "the same picture as item " << j;
    pictures.push_back(picture);
  }
  d.BitBtn1Click();
  FlushDeletes();
}

TEST_F(TransformationsDialogTest, ThePreviewIsTheTransformationOfTheWorkingCopyInBothViews) {
  host.MakePicture(600, 400);
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "fit" : "1:1");
    TTransformationsDialog& d = Open(tcAddBorders, fit);
    // Unlinked, so left and top get different values: 40 and 20.
    d.CheckBox1->setChecked(false);
    Slide(0, 40);
    Slide(1, 20);
    TBitmap expected;
    // The expected picture starts from the same working copy the dialog shows: the shrunk preview
    // in the fit view, the full picture at 1:1.
    expected.Assign(fit ? d.Pictures.Preview : d.Pictures.Full);
    // Slider values are scaled by the preview's share of the 600-pixel width, as the dialog scales
    // them for the fit view.
    const double s = fit ? double(d.Pictures.Preview.Width()) / 600 : 1.0;
    TTransformInputs in = d.Inputs(s);
    TransformPicture(host.PixelLib(), in, expected, nullptr);
    if (fit) {
      EXPECT_LT(s, 1);
      // The preview is shrunk into the box after the borders were added.
      EXPECT_LE(Shown().Width(), d.ScrollBox1->width() - 5);
      EXPECT_EQ(At(Shown(), 0, 0), (Rgb{255, 255, 255}));
    } else {
      EXPECT_TRUE(SamePixels(Shown(), expected));
      // 600 + 40 by 400 + 20 at 1:1.
      EXPECT_EQ(Shown().Width(), 640);
      EXPECT_EQ(Shown().Height(), 420);
    }
    d.BitBtn1Click();
    FlushDeletes();
  }
}

// In the fit view a preview shrinks only when it is wider or higher than
// the box, and then to the box less 5 pixels on its longer side; a picture
// exactly of the preview's size (scale 1) is shown as the transformation
// makes it.
TEST_F(TransformationsDialogTest, TheFitViewShrinksOnlyWhatExceedsTheBox) {
  const struct {
    int w, h, left;
    QSize shown;
  } cases[] = {
      {600, 400, 3, {256, 170}},    // preview 255 x 170, a border of 1: stays
      {600, 400, 94, {255, 147}},   // 255 + 40 > 260: shrunk to 255 wide
      {255, 170, 40, {295, 170}},   // scale 1: never shrunk
  };
  for (const auto& c : cases) {
    host.MakePicture(c.w, c.h);
    TTransformationsDialog& d = Open(tcAddBorders, true);
    // The box is 260 wide, so "less 5" means 255.
    ASSERT_EQ(d.ScrollBox1->width(), 260);
    d.CheckBox1->setChecked(false);
    // Case 2: the preview's scale is 255 / 600; 94 x 0.425 rounds to 40, and 295 > 260 is shrunk
    // to 255 x 147 (170 x 255 / 295 = 146.9).
    Slide(0, c.left);
    EXPECT_EQ(QSize(Shown().Width(), Shown().Height()), c.shown) << c.w << " x " << c.h << ", left " << c.left;
    d.BitBtn1Click();
    FlushDeletes();
  }
}

// The dialog stands centred on the screen, its preview with the hand cursor;
// "Bumping" recomputes when the mouse goes up on its arrows.
TEST_F(TransformationsDialogTest, CentredOnTheScreenWithAHandOnThePreviewAndBumpingOnMouseUp) {
  const QRect area(0, 0, 1366, 768);
  // Stands in a 1366 x 768 screen area, so the dialog's centre can be checked against (683, 384)
  // to within a pixel.
  testsupport::ScreenAreaOverride screen(area);
  host.MakePicture(60, 40);
  TTransformationsDialog& d = Open(tc3DBevel);
  const QPoint centre = d.frameGeometry().center();
  EXPECT_LE(std::abs(centre.x() - area.center().x()), 1) << centre.x();
  EXPECT_LE(std::abs(centre.y() - area.center().y()), 1) << centre.y();
  EXPECT_EQ(d.Image1->cursor().shape(), Qt::PointingHandCursor);
  Slide(0, 10);
  TBitmap before;
  before.Assign(Shown());
  // Changing the up-down's value alone must leave the preview as it was.
  d.UpDown1->setValue(90);
  EXPECT_TRUE(SamePixels(Shown(), before)) << "no refresh while stepping";
  // Only the mouse release on the control recomputes the preview.
  QTest::mouseRelease(d.UpDown1, Qt::LeftButton);
  EXPECT_FALSE(SamePixels(Shown(), before)) << "refresh on mouse up";
}

// Panned far into a picture that a transformation enlarged, the 1:1 view
// comes back to the start when the picture shrinks below the offset.
TEST_F(TransformationsDialogTest, AnOffsetBeyondTheShrunkPictureGoesBackToTheStart) {
  host.MakePicture(270, 900);
  TTransformationsDialog& d = Open(tcRotate);
  // 450 tenths is 45 degrees; the turned 270 x 900 picture becomes more than twice as wide.
  Slide(0, 450);  // 45 degrees: the picture grows wider than the box
  const int wide = d.Image1->width();
  ASSERT_GT(wide, 2 * 270);
  // Dragged to the left as far as it goes: the right edge shows.
  mouse(QEvent::MouseButtonPress, {200, 100});
  // A move of 5000 pixels to the left is clamped to the picture's width less the box's width.
  mouse(QEvent::MouseMove, {200 - 5000, 100});
  mouse(QEvent::MouseButtonRelease, {200 - 5000, 100});
  ASSERT_EQ(d.ScrollX, wide - d.ScrollBox1->width());
  ASSERT_GE(d.ScrollX, 270);
  // Back at 0 the picture is 270 wide again, smaller than the old offset, so the offset returns to
  // 0.
  Slide(0, 0);  // back to the picture's own 270 pixels
  EXPECT_EQ(d.ScrollX, 0);
  EXPECT_EQ(d.Image1->x(), 0) << "the picture stands in the box, not beyond its left edge";
}

// The 1:1 view holds the whole transformed picture: a drag with any button
// moves it, and letting go computes nothing again.
TEST_F(TransformationsDialogTest, LettingGoOfADragKeepsThePreview) {
  host.MakePicture(600, 500);
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(int(button));
    // Flipping keeps the 600 x 500 size, larger than the box, so there is room to drag.
    TTransformationsDialog& d = Open(tcFlipHorizontal);
    const TBitmap* shown = d.Image1->Picture();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->Width(), 600);
    mouse(QEvent::MouseButtonPress, {200, 100}, button);
    mouse(QEvent::MouseMove, {150, 60}, button);
    mouse(QEvent::MouseButtonRelease, {150, 60}, button);
    // From (200, 100) to (150, 60): 50 to the left and 40 up, so the view scrolls by 50 and 40 and
    // the image stands at x = -50.
    EXPECT_EQ(d.ScrollX, 50);
    EXPECT_EQ(d.ScrollY, 40);
    EXPECT_EQ(d.Image1->x(), -50);
    // Same pointer: the drag moved the image, it did not recompute it.
    EXPECT_EQ(d.Image1->Picture(), shown) << "the same preview, moved";
    EXPECT_FALSE(d.Dragging) << "letting go ends the drag";
    d.BitBtn1Click();
    FlushDeletes();
  }
}

// Each shown caption stands centred over its slider, its value 4 pixels to
// its right, whatever the length of the value.
TEST_F(TransformationsDialogTest, CaptionsAreCentredOverTheirSlidersWithTheValueBeside) {
  host.MakePicture(40, 30);
  TTransformationsDialog& d = Open(tcAddBorders);
  const auto check = [&d](const char* when) {
    SCOPED_TRACE(when);
    // The layout is activated and events processed so geometries reflect the latest text before
    // they are measured.
    d.layout()->activate();
    QCoreApplication::processEvents();
    for (size_t i = 0; i < 4; ++i) {
      if (d.Sliders[i]->isHidden()) continue;
      SCOPED_TRACE(d.CaptionLabels[i]->text().toStdString());
      const QRect slider(d.Sliders[i]->mapTo(&d, QPoint(0, 0)), d.Sliders[i]->size());
      const QRect caption(d.CaptionLabels[i]->mapTo(&d, QPoint(0, 0)), d.CaptionLabels[i]->sizeHint());
      const QRect value(d.ValueLabels[i]->mapTo(&d, QPoint(0, 0)), d.ValueLabels[i]->sizeHint());
      // Centred: the caption starts half the difference of the widths past the slider's left edge.
      EXPECT_EQ(caption.x(), slider.x() + (slider.width() - caption.width()) / 2);
      EXPECT_EQ(value.x(), caption.x() + caption.width() + 4);
      // The label's width equals its size hint, so the value is never clipped.
      EXPECT_EQ(d.ValueLabels[i]->width(), value.width()) << "the whole value shows";
      EXPECT_LE(value.x() + value.width(), d.width()) << "inside the dialog";
    }
  };
  check("Add Borders at 0");
  Slide(0, 100);
  check("Add Borders at 100");
  // The list is not in code order: its first item is Rotate and its ninth is 3D Bevel.
  d.TreeView1Click(d.TreeView1->topLevelItem(0));  // Rotate
  Slide(0, -1795);
  check("Rotate at -179.5");
  d.TreeView1Click(d.TreeView1->topLevelItem(8));  // 3D Bevel
  check("3D Bevel");
}

// The angle's value shows the tenths as a decimal number, whole degrees
// without a fraction; the other sliders show their positions.
TEST_F(TransformationsDialogTest, ValueLabelsShowTheAngleInDegreesAndOtherPositionsAsTheyAre) {
  host.MakePicture(40, 30);
  struct Case {
    int code, slider, pos;
    const char* shown;
  } cases[] = {{tcRotate, 0, 455, "45.5"},   {tcRotate, 0, 900, "90"},      {tcRotate, 0, -1795, "-179.5"},
               {tcRotate, 0, 0, "0"},        {tcRotate, 0, -1800, "-180"},  {tcSkew, 0, -45, "-45"},
               {tc3DBevel, 2, 25, "25"},     {tcDropShadow, 1, -7, "-7"}};
  // One dialog serves every case; ShowTransformation switches the code between them.
  TTransformationsDialog& d = Open(tcRotate);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    d.ShowTransformation(c.code);
    Slide(c.slider, c.pos);
    EXPECT_EQ(d.ValueLabels[size_t(c.slider)]->text().toStdString(), c.shown);
  }
}

TEST_F(TransformationsDialogTest, LinkedBordersMoveTogether) {
  host.MakePicture(40, 30);
  TTransformationsDialog& d = Open(tcAddBorders);
  // The borders start linked.
  ASSERT_TRUE(d.CheckBox1->isChecked());
  Slide(2, 17);
  // Moving any one border moves all four.
  for (TLSlider* s : d.Sliders) EXPECT_EQ(s->SliderPos(), 17);
  d.CheckBox1->setChecked(false);
  Slide(0, 3);
  // Once unlinked, moving the left border leaves the top one at 17.
  EXPECT_EQ(d.Sliders[1]->SliderPos(), 17);
}

TEST_F(TransformationsDialogTest, ApplyChainsAndOkWritesTheFinalResultInOneUndoStep) {
  host.MakePicture(40, 30);
  TBitmap expected;
  expected.Assign(host.BackgroundBitmap);
  TTransformationsDialog& d = Open(tcRotate);
  Slide(0, 900);
  d.btnApply->click();
  EXPECT_TRUE(d.BitBtn2->isEnabled());
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 0) << "Apply resets the sliders";
  // The 40 x 30 picture turned a quarter is 30 wide.
  EXPECT_EQ(d.Pictures.Full.Width(), 30) << "the next transformation starts from the turned picture";
  // Then a drop shadow of the turned picture.
  d.TreeView1Click(d.TreeView1->topLevelItem(9));
  ASSERT_EQ(d.Code(), tcDropShadow);
  Slide(0, 10);
  d.btnApply->click();
  EXPECT_TRUE(host.Undos.empty()) << "nothing is written before Ok";
  d.BitBtn2->click();
  // The same two steps on a copy of the original give the expected result: the turned 30 x 40
  // picture has m = 30, so dx = 30 x 10 / 100 = 3 and the width is 33.
  TTransformInputs rotate = In(tcRotate, {900}), shadow = In(tcDropShadow, {10, 0, 0, 0});
  TransformPicture(host.PixelLib(), rotate, expected, nullptr);
  TransformPicture(host.PixelLib(), shadow, expected, nullptr);
  EXPECT_TRUE(SamePixels(host.BackgroundBitmap, expected));
  EXPECT_EQ(host.BackgroundBitmap.Width(), 33);
  // One undo entry, naming picture 0, the background, for both applied steps.
  EXPECT_EQ(host.Undos, std::vector<int>{0});
  EXPECT_EQ(sizeChanges, 1);
  EXPECT_EQ(host.Refreshes, 1);
  FlushDeletes();
  // Ok closes the dialog, and it is deleted once deferred deletions are flushed.
  EXPECT_FALSE(dialog);
}

TEST_F(TransformationsDialogTest, ApplyKeepsTheCursorBusyUntilTheWorkingCopyHoldsTheResultAndOkIsEnabled) {
  // On the background and on a layer (whose transparency is split off too).
  for (const bool onLayer : {false, true}) {
    SCOPED_TRACE(onLayer ? "layer" : "background");
    host.MakePicture(40, 30);
    // A layer covering the whole 40 x 30 picture.
    if (onLayer) host.AddLayer(0, 0, 40, 30, clRed, 0);
    TTransformationsDialog& d = Open(tcAddBorders);
    Slide(0, 5);  // linked: 5 on every side
    int depth = 0, idleWidth = -1;
    bool idleOkEnabled = false;
    // Counts nested busy notices; when the outermost one ends, records the working copy's width
    // and whether Ok is enabled.
    SetNoticeHook([&](TNoticeAction a, const std::string&, int) {
      if (a == naBusy) ++depth;
      if (a != naIdle) return;
      // The cursor turns normal when the outermost busy scope ends.
      if (--depth == 0) {
        idleWidth = d.Pictures.Full.Width();
        idleOkEnabled = d.BitBtn2->isEnabled();
      }
    });
    d.btnApply->click();
    SetNoticeHook(nullptr);
    EXPECT_EQ(depth, 0);
    // 40 + 5 + 5 = 50, so the result was stored before the cursor turned normal.
    EXPECT_EQ(idleWidth, 50);
    EXPECT_TRUE(idleOkEnabled);
    d.BitBtn1->click();
    FlushDeletes();
  }
}

TEST_F(TransformationsDialogTest, CancelAfterApplyWritesNothing) {
  host.MakePicture(40, 30);
  TBitmap before;
  before.Assign(host.BackgroundBitmap);
  TTransformationsDialog& d = Open(tcFlipVertical);
  d.btnApply->click();
  d.BitBtn1->click();
  // Cancel gives no prompt, even with an Apply not yet written.
  EXPECT_TRUE(messages.empty()) << "closing asks nothing";
  EXPECT_TRUE(SamePixels(host.BackgroundBitmap, before));
  EXPECT_TRUE(host.Undos.empty());
  // The host's windows are enabled again once the dialog closes.
  EXPECT_TRUE(host.WindowsEnabled);
}

TEST_F(TransformationsDialogTest, OnALayerBordersAreOpaqueWhiteAndTheLayerTakesItsNewSize) {
  host.MakePicture(60, 50);
  // A 20 x 10 layer at (10, 5) in (10, 20, 30) with transparency 255.
  host.AddLayer(10, 5, 20, 10, RGB(10, 20, 30), 255);  // invisible everywhere
  TTransformationsDialog& d = Open(tcAddBorders);
  Slide(0, 3);  // linked: 3 on every side
  // At 1:1 the preview shows the layer alone: 20 + 3 + 3 wide.
  EXPECT_EQ(Shown().Width(), 26) << "the 1:1 preview shows the layer with its borders";
  EXPECT_EQ(At(Shown(), 0, 0), (Rgb{255, 255, 255})) << "an opaque white border";
  d.btnApply->click();
  d.BitBtn2->click();
  const TBitmap& l = *host.Layers[1];
  ASSERT_EQ(l.PixelFormat(), pf32bit);
  ASSERT_EQ(l.Width(), 26);
  ASSERT_EQ(l.Height(), 16);
  EXPECT_EQ(At(l, 0, 0), (Rgb{255, 255, 255}));
  // The layer's fourth byte keeps the transparency's sense: 0 on the opaque border, 255 where the
  // layer was invisible.
  EXPECT_EQ(AlphaAt(l, 0, 0), 0);
  EXPECT_EQ(At(l, 3, 3), (Rgb{10, 20, 30}));
  EXPECT_EQ(AlphaAt(l, 3, 3), 255);
  // The undo entry names picture 1, the layer.
  EXPECT_EQ(host.Undos, std::vector<int>{1});
  EXPECT_EQ(sizeChanges, 0) << "the background keeps its size";
}

TEST_F(TransformationsDialogTest, ResetKeepsAPositionTheRangeExcludes) {
  host.MakePicture(40, 30);
  TTransformationsDialog& d = Open(tcWave);
  Slide(0, 30);
  Slide(1, 40);
  // Strength goes back to 0; the period keeps 40 because its range starts at 1.
  d.ResetSliders();
  EXPECT_EQ(d.Sliders[0]->SliderPos(), 0);
  EXPECT_EQ(d.Sliders[1]->SliderPos(), 40) << "0 is outside the period's range";
}

TEST_F(TransformationsDialogTest, TheViewChoiceIsKept) {
  host.MakePicture(40, 30);
  TTransformationsDialog& d = Open(tcFlipHorizontal, true);
  // The fit view opens with SpeedButton2 checked; SpeedButton1 picks 1:1, and closing stores 0.
  EXPECT_TRUE(d.SpeedButton2->isChecked());
  d.SpeedButton1->click();
  d.BitBtn1Click();
  FlushDeletes();
  EXPECT_EQ(host.ReadSettingInteger("TForm35", "zoomed", -1), 0);
}

TEST_F(TransformationsDialogTest, EveryCodeOnAOnePixelPictureShowsAPreviewInBothViews) {
  host.MakePicture(1, 1);
  for (const bool fit : {false, true})
    for (int code = 0; code <= 9; ++code) {
      // Adds 100 in the fit view, so a failing case names both the code and the view.
      SCOPED_TRACE(code + (fit ? 100 : 0));
      TTransformationsDialog& d = Open(code, fit);
      for (int i = 0; i < 4; ++i)
        if (d.Sliders[size_t(i)]->isVisibleTo(&d)) Slide(i, d.Sliders[size_t(i)]->MaxValue());
      ASSERT_NE(d.Image1->Picture(), nullptr);
      EXPECT_GT(Shown().Width(), 0);
      d.btnApply->click();
      // Apply must leave a picture at least one pixel wide in the working copy.
      EXPECT_GT(d.Pictures.Full.Width(), 0);
      d.BitBtn1Click();
      FlushDeletes();
    }
}

}  // namespace
