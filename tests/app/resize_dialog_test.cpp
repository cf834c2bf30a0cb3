// "Resize..": the suggested method, the canvas anchors, rescaling with and
// without layers, the resolution and printed size, and the settings, on the
// main window's real document.
#include "dialogs/resize_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "app/dialog_support.h"
#include "app/document_dialogs.h"
#include "dialogs/up_down.h"
#include "platform/ui/frame_buttons.h"
#include "pixel/pixlib.h"
#include "platform/settings.h"
#include "shell_fixture.h"
#include "common/spin_arrows.h"

namespace {

using shelltest::EditorWindowTest;

// SuggestResizeMethod takes the old size (always 800 x 600 here), the new size and the method now
// chosen. The two reduction cases divide the old width by the new width plus one, so 800 / 401 is
// about 1.995 and 800 / 201 is about 3.98, on either side of 2.5.
TEST(ResizeSuggestion, EnlargementsReductionsAndOneSide) {
  // W and H are the asked size, current is the method already chosen and expected is what the
  // suggestion must return.
  struct Case {
    int W, H, current, expected;
    const char* why;
  };
  const Case cases[] = {
      {1200, 900, rmLinear, rmLanczos, "factor 1.5: Lanczos"},
      {1600, 1200, rmLinear, rmQualityEnlargement, "factor 2: quality enlargement"},
      {400, 300, rmLinear, rmBicubic, "800 / 401 is below 2.5: Bicubic"},
      {200, 150, rmLinear, rmLanczos, "800 / 201 is above 2.5: Lanczos"},
      {700, 600, rmMitchell, rmMitchell, "only the width shrinks: unchanged"},
      {800, 600, rmBell, rmBell, "no change"},
  };
  // The last two cases show that the chosen method is kept as it is when only one side shrinks or
  // when nothing changes.
  for (const Case& c : cases) EXPECT_EQ(SuggestResizeMethod(800, 600, c.W, c.H, c.current), c.expected) << c.why;
}

// CanvasPlacement(old width, old height, new width, new height, anchor) gives the old picture's
// offset on the new canvas and the size kept. Anchor 2 centres it with dx div 2 and dy div 2 (6 /
// 2 = 3, 5 / 2 = 2). Anchors 5 to 8 keep the old width or height, as the table shows.
TEST(CanvasAnchors, PlaceThePictureAndKeepTheSidesOfTheMiddleButtons) {
  struct Case {
    int anchor;
    // X and Y are where the old picture's top-left corner lands; Width and Height are the canvas
    // that results.
    TCanvasPlacement expected;
  };
  // 10 x 8 to 16 x 13: dx 6, dy 5.
  const Case grow[] = {
      {0, {6, 5, 16, 13}}, {1, {0, 5, 16, 13}}, {2, {3, 2, 16, 13}}, {3, {6, 0, 16, 13}}, {4, {0, 0, 16, 13}},
      {5, {0, 5, 10, 13}}, {6, {0, 0, 10, 13}}, {7, {0, 0, 16, 8}},  {8, {6, 0, 16, 8}},
  };
  for (const Case& c : grow) {
    const TCanvasPlacement p = CanvasPlacement(10, 8, 16, 13, c.anchor);
    EXPECT_EQ(p.X, c.expected.X) << "anchor " << c.anchor;
    EXPECT_EQ(p.Y, c.expected.Y) << "anchor " << c.anchor;
    EXPECT_EQ(p.Width, c.expected.Width) << "anchor " << c.anchor;
    EXPECT_EQ(p.Height, c.expected.Height) << "anchor " << c.anchor;
  }
  // A smaller canvas with the centre anchor crops both sides; dx div 2
  // rounds toward zero: -3 div 2 = -1.
  const TCanvasPlacement crop = CanvasPlacement(10, 8, 7, 5, 2);
  EXPECT_EQ(crop.X, -1);
  EXPECT_EQ(crop.Y, -1);
}

class ResizeDialogTest : public EditorWindowTest {
 protected:
  // The dialog is reached through DocDialogs->Form28, so this returns null when that holder does
  // not exist yet; each test asserts on the pointer before using it.
  TResizeDialog* OpenDialog(const char* item) {
    EXPECT_TRUE(form->Commands->Run(item)) << item;
    return form->DocDialogs ? form->DocDialogs->Form28.data() : nullptr;
  }
  // A 32-bit layer of w x h at (x, y), one colour, opaque.
  void AddLayer(int x, int y, int w, int h) {
    TBitmap b(w, h, pf32bit);
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        uint8_t* p = b.ScanLine(row) + 4 * col;
        p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 0;
      }
    // After the add, ImageLayerCount is the index of the new layer, because the layer list counts
    // from 1 (the first added layer is read back as LayerRect(1)). Its place is set only after it
    // has been added.
    ASSERT_TRUE(form->Document.Layers.AddImageLayer(b, -1, "layer"));
    State().ImageLayers[size_t(State().ImageLayerCount)].X = x;
    State().ImageLayers[size_t(State().ImageLayerCount)].Y = y;
  }
  // The rectangle is left, top, right, bottom, with right = x + w and bottom = y + h: a layer of 8
  // x 4 at (10, 6) reads back as {10, 6, 18, 10}.
  TRect LayerRect(int n) { return form->DialogHost->LayerBounds(n); }
  // True once the dialog closed and was released.
  bool DialogGone() {
    // The dialog is released by a deferred delete, and the guarded pointer Form28 becomes null
    // only after those posted events have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return form->DocDialogs->Form28.isNull();
  }
};

TEST_F(ResizeDialogTest, RescaleWithKeptAspectResamplesTheBackgroundAsOneUndoStep) {
  Open("rescale.bmp", 40, 30);
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->PageControl1->currentIndex(), 0);
  EXPECT_EQ(d->Edit1->value(), 40);
  EXPECT_EQ(d->Edit2->value(), 30);
  const int undo = State().UndoPosition;
  // Setting the width runs the aspect and percent updates at once: 30 * 20 / 40 = 15 for the
  // height and 20 / 40 = 50 for the percent. It also re-runs the method suggestion, because the
  // suggest box starts checked.
  d->Edit1->setValue(20);
  EXPECT_EQ(d->Edit2->value(), 15) << "height follows the width";
  EXPECT_EQ(d->Edit3->value(), 50) << "percent follows the width";
  EXPECT_EQ(d->MethodIndex(), rmBicubic) << "40 / 21 and 30 / 16 are below 2.5";
  d->BitBtn1->click();
  EXPECT_EQ(State().PictureWidth, 20);
  EXPECT_EQ(State().PictureHeight, 15);
  EXPECT_EQ(State().Background->Width(), 20);
  EXPECT_EQ(State().WorkArea, (TRect{0, 0, 20, 15}));
  EXPECT_EQ(State().UndoPosition, undo + 1);
  EXPECT_TRUE(DialogGone()) << "Apply closes the dialog";
  // The undo is finished by the document's writers, so the test waits for them before it reads the
  // width back.
  form->Document.Undo();
  form->Document.WaitForWriters();
  EXPECT_EQ(State().PictureWidth, 40);
}

TEST_F(ResizeDialogTest, PercentSetsBothSidesAndAnUnchangedSizeClosesWithoutUndo) {
  Open("percent.bmp", 40, 30);
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  // 150 percent of 40 x 30 gives 60 x 45. Going back to 100 asks for the current size, so Apply
  // only closes the dialog.
  d->Edit3->setValue(150);
  EXPECT_EQ(d->Edit1->value(), 60);
  EXPECT_EQ(d->Edit2->value(), 45);
  d->Edit3->setValue(100);
  const int undo = State().UndoPosition;
  d->BitBtn1->click();
  EXPECT_EQ(State().UndoPosition, undo);
  EXPECT_EQ(State().PictureWidth, 40);
  EXPECT_TRUE(DialogGone());
}

TEST_F(ResizeDialogTest, EveryMethodGivesTheAskedSize) {
  Open("methods.bmp", 24, 18);
  // -1 is the index that names no method. It is run together with every real method up to
  // rmBSpline.
  for (int method = -1; method <= rmBSpline; ++method) {
    // ResizeByMethod changes the picture in place, so each method gets a fresh patterned picture.
    TBitmap picture;
    doctest::FillPattern(picture, 24, 18, 7);
    Tmypix pix;
    ResizeByMethod(picture, 37, 11, method, pix);
    EXPECT_EQ(picture.Width(), 37) << "method " << method;
    EXPECT_EQ(picture.Height(), 11) << "method " << method;
    EXPECT_EQ(picture.PixelFormat(), pf24bit) << "method " << method;
  }
}

TEST_F(ResizeDialogTest, LayersFollowTheRescaleOnlyWhenTheUserSaysYes) {
  for (const int answer : {int(mrYes), int(mrNo)}) {
    Open(answer == mrYes ? "yes.bmp" : "no.bmp", 40, 30);
    AddLayer(10, 6, 8, 4);
    TResizeDialog* d = OpenDialog("Modifica1");
    ASSERT_NE(d, nullptr);
    // messages answers the next message box with this result and records each box. It is cleared
    // so that the check below counts only the question raised by this Apply.
    messages.answer = answer;
    messages.boxes.clear();
    d->Edit3->setValue(200);
    d->BitBtn1->click();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, kResizeLayersQuestion);
    EXPECT_EQ(State().PictureWidth, 80);
    // At 200 percent, both the place and the size are doubled: (10, 6) with 8 x 4 becomes (20, 12)
    // with 16 x 8, which is {20, 12, 36, 20}.
    if (answer == mrYes)
      EXPECT_EQ(LayerRect(1), (TRect{20, 12, 36, 20})) << "size and place doubled";
    else
      EXPECT_EQ(LayerRect(1), (TRect{10, 6, 18, 10})) << "the layer stays as it was";
  }
}

// The factor is a single-precision real; its product with a layer's size or
// place is rounded as it is: 600 -> 100 gives 1/6 as 0.16666667f, so 3 x it
// is a little above 0.5 and 15 x it a little above 2.5.
TEST_F(ResizeDialogTest, LayerSizesAndPlacesRoundTheExactProductOfTheFactor) {
  Open("factor.bmp", 600, 60);
  AddLayer(3, 0, 15, 6);
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  messages.answer = mrYes;
  d->Edit1->setValue(100);
  // With the aspect kept, 60 * 100 / 600 gives a height of 10.
  ASSERT_EQ(d->Edit2->value(), 10);
  d->BitBtn1->click();
  // With f = 0.16666667f: x = 3 * f rounds to 1, width = 15 * f rounds to 3, and height = 6 * f
  // rounds to 1. That gives right = 1 + 3 = 4 and bottom = 0 + 1 = 1.
  EXPECT_EQ(LayerRect(1), (TRect{1, 0, 4, 1}));
}

TEST_F(ResizeDialogTest, ATypedPercentKeepsTheMethodAndOnlyItsArrowsSuggestOne) {
  Open("typed.bmp", 40, 30);
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->CheckBox_SuggestResample->isChecked());
  d->Combo_Resample->setCurrentIndex(rmMitchell);
  d->Edit3->setValue(50);
  EXPECT_EQ(d->Edit1->value(), 20);
  EXPECT_EQ(d->MethodIndex(), rmMitchell) << "typing a percent leaves the method";
  // A click into the percent's text is no use of its arrows.
  const QPoint text = d->Edit3->findChild<QLineEdit*>()->geometry().center();
  QTest::mouseClick(d->Edit3, Qt::LeftButton, Qt::NoModifier, text);
  EXPECT_EQ(d->MethodIndex(), rmMitchell) << "clicking into the text leaves the method";
  // The false argument clicks the down arrow, which takes 50 to 49. The suggestion runs only when
  // the arrow is released.
  testsupport::ClickSpinArrow(d->Edit3, false);
  EXPECT_EQ(d->Edit3->value(), 49);
  EXPECT_EQ(d->MethodIndex(), rmBicubic) << "letting go of the arrows suggests";
  d->close();
}

// Indexes that name no row, as a damaged store may hold them, select none.
TEST_F(ResizeDialogTest, StoredIndexesWithoutARowSelectNoMethodAndNoUnit) {
  Open("norow.bmp", 300, 150);
  // The resolution is set before the dialog opens, because the printed-size label is worked out
  // from it: 300 px at 100 ppi is 3 inches, or 76.2 mm.
  State().PictureDPI = TPictureDPI{100, 100};
  // Every stored unit tried (3, 20, -7) lies outside the unit rows 0 to 2 and selects none. The
  // stored filters are 12, 29 and 2; the last of these may be a real row, which is why the
  // expectation compares it with rmBSpline.
  for (const int stored : {3, 20, -7}) {
    WriteSettingInteger("TForm28", "Units", stored);
    WriteSettingInteger("TForm28", "ResampleFilter", stored + 9);
    TResizeDialog* d = OpenDialog("Modifica1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->CB_Unit->currentIndex(), -1) << stored;
    EXPECT_EQ(d->Lab_RealSizemm->text().toStdString(), "76.2 x 38.1 mm") << "no unit shows millimetres";
    EXPECT_EQ(d->MethodIndex(), stored + 9 <= rmBSpline ? stored + 9 : -1) << stored;
    d->close();
    // Letting the close finish, which stores the settings and releases the dialog, before the next
    // open reads the store again.
    QCoreApplication::processEvents();
  }
}

TEST_F(ResizeDialogTest, ATypedMethodIsStoredAsNoItemAndComesBackSo) {
  Open("nomethod.bmp", 40, 30);
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  d->Combo_Resample->setCurrentIndex(-1);  // a typed text matches no item
  ASSERT_EQ(d->MethodIndex(), -1);
  d->close();
  QCoreApplication::processEvents();
  // The default of -5 tells a missing key apart from a stored -1.
  EXPECT_EQ(ReadSettingInteger("TForm28", "ResampleFilter", -5), -1);
  d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Combo_Resample->currentIndex(), -1) << "no item: resampled as Linear";
  EXPECT_EQ(d->MethodIndex(), -1);
  d->close();
}

// Kept on purpose: the layers move with the picture, so that they keep their
// place over it.
TEST_F(ResizeDialogTest, CanvasChangesKeepThePictureAndItsLayersInPlaceForEveryAnchor) {
  // 20 x 10 to 26 x 14: dx 6, dy 4. The background pixel (0, 0) and the
  // layers (image and text) move by the anchor's offset.
  const struct {
    // anchor is the frame-button position. x and y are where the old top-left pixel lands, and w
    // and h are the resulting picture size, for 20 x 10 grown to 26 x 14.
    int anchor;
    int x, y, w, h;
  } cases[] = {{0, 6, 4, 26, 14}, {1, 0, 4, 26, 14}, {2, 3, 2, 26, 14}, {3, 6, 0, 26, 14}, {4, 0, 0, 26, 14},
               {5, 0, 4, 20, 14}, {6, 0, 0, 20, 14}, {7, 0, 0, 26, 10}, {8, 6, 0, 26, 10}};
  for (const auto& c : cases) {
    Open("canvas" + std::to_string(c.anchor) + ".bmp", 20, 10, 9);
    AddLayer(5, 3, 4, 2);
    // The text layer is written straight into the state, counting from 1 like the image layers, so
    // that its X and Y can be checked after the move.
    State().TextLayerCount = 1;
    State().TextLayers[1].Text = "t";
    State().TextLayers[1].X = 2;
    State().TextLayers[1].Y = 1;
    TResizeDialog* d = OpenDialog("ResizeCanvas1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->PageControl1->currentIndex(), 1);
    // With CheckBox1 cleared, the test sets width and height separately. A 20 : 10 ratio would
    // otherwise not give 26 x 14.
    d->CheckBox1->setChecked(false);
    d->Edit1->setValue(26);
    d->Edit2->setValue(14);
    d->Framebuttons1->SetPosition(c.anchor);
    d->BitBtn1->click();
    EXPECT_EQ(State().PictureWidth, c.w) << "anchor " << c.anchor;
    EXPECT_EQ(State().PictureHeight, c.h) << "anchor " << c.anchor;
    // The background has 3 bytes per pixel, so column c.x starts at byte 3 * c.x of row c.y.
    const uint8_t* moved = State().Background->ScanLine(c.y) + 3 * c.x;
    EXPECT_EQ(moved[0], 9) << "anchor " << c.anchor << ": the old top-left pixel";
    EXPECT_EQ(moved[2], 0);
    EXPECT_EQ(LayerRect(1), (TRect{5 + c.x, 3 + c.y, 9 + c.x, 5 + c.y})) << "anchor " << c.anchor;
    EXPECT_EQ(State().TextLayers[1].X, 2 + c.x) << "anchor " << c.anchor;
    EXPECT_EQ(State().TextLayers[1].Y, 1 + c.y) << "anchor " << c.anchor;
    // New canvas is white.
    if (c.x > 0) { EXPECT_EQ(State().Background->GetPixel(0, c.h - 1), clWhite) << "anchor " << c.anchor; }
  }
}

TEST_F(ResizeDialogTest, ASmallerCanvasWithTheCentreCrops) {
  Open("crop.bmp", 20, 10, 3);
  TResizeDialog* d = OpenDialog("ResizeCanvas1");
  ASSERT_NE(d, nullptr);
  d->CheckBox1->setChecked(false);
  d->Edit1->setValue(17);
  d->Edit2->setValue(7);
  // Position 2 is the centre anchor, as in the CanvasAnchors table.
  d->Framebuttons1->SetPosition(2);
  d->BitBtn1->click();
  ASSERT_EQ(State().PictureWidth, 17);
  // dx = -3, dy = -3: the picture at (-1, -1); pixel (0, 0) is the old (1, 1).
  EXPECT_EQ(State().Background->ScanLine(0)[2], 1);
  EXPECT_EQ(State().Background->ScanLine(0)[1], 1);
}

// Scans are often 1200 or 2400 ppi: a typed resolution is taken whatever
// its size, while the arrows stay within 10..1000.
TEST_F(ResizeDialogTest, AnyTypedResolutionIsTakenAndTheArrowsStayInTheirRange) {
  Open("typeddpi.bmp", 120, 60);
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  const struct {
    const char* typed;
    int dpi;
  } cases[] = {{"1200", 1200}, {"2400", 2400}, {"5", 5}};
  for (const auto& c : cases) {
    // selectAll followed by keyClicks replaces the text, and the resolution is taken at each key.
    // "1200" therefore ends above the arrows' upper bound of 1000.
    d->Edit4->selectAll();
    QTest::keyClicks(d->Edit4, c.typed);
    EXPECT_EQ(State().PictureDPI, (TPictureDPI{c.dpi, c.dpi})) << c.typed;
  }
  // stepUp at 1000 and stepDown at 10 show the arrows' range of 10 to 1000.
  d->Edit4->setValue(1000);
  d->Edit4->stepUp();
  EXPECT_EQ(d->Edit4->value(), 1000);
  d->Edit4->setValue(10);
  d->Edit4->stepDown();
  EXPECT_EQ(d->Edit4->value(), 10);
  d->close();
}

// What is typed that is no whole number: in the percent it gives way to the
// last percent at once (an empty edit stays empty for the next keys); in the
// resolution it stays as typed and the resolution stays the last one taken.
TEST_F(ResizeDialogTest, TypedTextsThatAreNoNumbers) {
  Open("badtext.bmp", 40, 30);
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  const struct {
    const char* typed;
    const char* shown;
    int percent;
  } percents[] = {{"50x", "50", 50}, {"7-", "7", 7}, {"q", "7", 7}, {"25", "25", 25}};
  // Traced key by key: "7-" takes 7 and refuses the "-", and "q" is refused and gives way to the 7
  // before it. The width follows each percent: Round(40 * 7 / 100) = Round(2.8) = 3.
  for (const auto& c : percents) {
    d->Edit3->selectAll();
    QTest::keyClicks(d->Edit3, c.typed);
    EXPECT_EQ(d->Edit3->Edit()->text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(d->Edit3->value(), c.percent) << c.typed;
    EXPECT_EQ(d->Edit1->value(), Round(40 * c.percent / 100.0)) << c.typed;
  }
  d->Edit3->selectAll();
  QTest::keyClick(d->Edit3, Qt::Key_Backspace);
  EXPECT_EQ(d->Edit3->Edit()->text().toStdString(), "") << "an emptied percent waits for the next keys";
  const struct {
    const char* typed;
    const char* shown;
    int dpi;
  } resolutions[] = {{"9a", "9a", 9}, {"300", "300", 300}, {"x", "x", 300}, {"72.5", "72.5", 72}};
  // Resolutions are also taken key by key. In "9a" the "9" is taken and the "a" is not, so 9
  // stays. In "72.5", "72" is taken, while "72." and "72.5" are no whole numbers, so 72 stays.
  for (const auto& c : resolutions) {
    d->Edit4->selectAll();
    QTest::keyClicks(d->Edit4, c.typed);
    EXPECT_EQ(d->Edit4->findChild<QLineEdit*>()->text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(State().PictureDPI, (TPictureDPI{c.dpi, c.dpi})) << c.typed;
  }
  d->close();
}

TEST_F(ResizeDialogTest, ResolutionTakesEffectAtOnceAndCancelRestoresIt) {
  Open("dpi.bmp", 300, 150);
  State().PictureDPI = TPictureDPI{100, 100};
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  // Unit rows 0, 1 and 2 are mm, cm and inches, as the labels below show. At 300 ppi, 300 x 150 px
  // is 1 x 0.5 inch.
  d->CB_Unit->setCurrentIndex(0);
  EXPECT_EQ(d->Lab_RealSizemm->text().toStdString(), "76.2 x 38.1 mm");
  d->Edit4->setValue(300);
  EXPECT_EQ(State().PictureDPI, (TPictureDPI{300, 300}));
  EXPECT_EQ(d->Lab_RealSizemm->text().toStdString(), "25.4 x 12.7 mm");
  d->CB_Unit->setCurrentIndex(1);
  EXPECT_EQ(d->Lab_RealSizemm->text().toStdString(), "2.54 x 1.27 cm");
  d->CB_Unit->setCurrentIndex(2);
  EXPECT_EQ(d->Lab_RealSizemm->text().toStdString(), "1.00 x 0.50 \"");
  // BitBtn2 cancels, and the resolution returns to the value it had before the dialog opened.
  d->BitBtn2->click();
  EXPECT_EQ(State().PictureDPI, (TPictureDPI{100, 100}));
  // Apply after a resolution change alone keeps it, without resampling.
  d = OpenDialog("Modifica1");
  d->Edit4->setValue(240);
  const int undo = State().UndoPosition;
  d->BitBtn1->click();
  EXPECT_EQ(State().PictureDPI, (TPictureDPI{240, 240}));
  EXPECT_EQ(State().UndoPosition, undo);
  EXPECT_EQ(State().PictureWidth, 300);
}

TEST_F(ResizeDialogTest, PrintedSizeQueryGivesPixelsAtTheResolution) {
  Open("printed.bmp", 300, 150);
  // At 254 ppi there are 100 px per cm, so 300 px is 3 cm, and 5 cm asked for gives 500 px. The
  // height keeps the 2 : 1 ratio and becomes 250.
  State().PictureDPI = TPictureDPI{254, 254};
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  d->CB_Unit->setCurrentIndex(1);  // cm
  // The callback runs on the query dialog when it appears, and answer.asked counts how many times
  // it ran.
  apptest::QueryAnswer answer(
      [](QDialog& w) {
        const auto spins = w.findChildren<QDoubleSpinBox*>();
        ASSERT_GE(spins.size(), 2);
        EXPECT_DOUBLE_EQ(spins[0]->value(), 3.0) << "300 px at 254 ppi is 3 cm";
        spins[0]->setValue(5);  // the height follows at the picture's ratio
      },
      1);
  d->button_editPrintsize->click();
  EXPECT_EQ(answer.asked, 1);
  EXPECT_EQ(d->Edit1->value(), 500);
  EXPECT_EQ(d->Edit2->value(), 250);
  d->close();
}

// "Screen" and "Printed" are two buttons standing apart, each outlined on
// all sides, not tabs joined in a row over a base line.
TEST_F(ResizeDialogTest, TheLowerPagesAreChosenByButtonsStandingApart) {
  Open("pages.bmp", 40, 30);
  TResizeDialog* d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  QTabBar* bar = d->PageControl2->tabBar();
  ASSERT_EQ(bar->count(), 2);
  // The grabbed tab bar's corner pixel is taken as the background colour. Each tab's left, right
  // and bottom edge must match it, and a point 2 px inside must be more than 30 grey levels
  // darker.
  const QImage image = bar->grab().toImage();
  const QRgb outside = image.pixel(0, 0);
  for (int i = 0; i < bar->count(); ++i) {
    const QRect r = bar->tabRect(i);
    const int midY = r.center().y(), midX = r.center().x();
    struct Probe {
      QPoint edge;     // the edge of the tab's place: background
      QPoint outline;  // a little inside: the button's frame
      const char* side;
    };
    const Probe probes[] = {{{r.left(), midY}, {r.left() + 2, midY}, "left"},
                            {{r.right(), midY}, {r.right() - 2, midY}, "right"},
                            {{midX, r.bottom()}, {midX, r.bottom() - 2}, "bottom"}};
    for (const Probe& p : probes) {
      EXPECT_EQ(image.pixel(p.edge), outside) << "tab " << i << " " << p.side << ": no gap around the button";
      EXPECT_LT(qGray(image.pixel(p.outline)), qGray(outside) - 30) << "tab " << i << " " << p.side << ": no outline";
    }
  }
  d->close();
}

TEST_F(ResizeDialogTest, SettingsSurviveAndTheMainWindowsComeBack) {
  Open("settings.bmp", 40, 30);
  // The dialog is opened on its canvas page and later reopened through "Modifica1". This shows
  // that the stored method, unit, anchor and suggest box are shared by both commands.
  TResizeDialog* d = OpenDialog("ResizeCanvas1");
  ASSERT_NE(d, nullptr);
  // While the dialog is open the main windows are disabled; the check after the close shows that
  // closing enables them again.
  EXPECT_TRUE(form->DialogHost->MainWindowsDisabled());
  d->CheckBox_SuggestResample->setChecked(false);
  d->Combo_Resample->setCurrentIndex(rmMitchell);
  d->CB_Unit->setCurrentIndex(2);
  d->Framebuttons1->SetPosition(7);
  d->close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->DialogHost->MainWindowsDisabled());
  EXPECT_EQ(ReadSettingInteger("TForm28", "ResampleFilter", -5), rmMitchell);
  d = OpenDialog("Modifica1");
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->CheckBox_SuggestResample->isChecked());
  EXPECT_EQ(d->MethodIndex(), rmMitchell);
  EXPECT_EQ(d->CB_Unit->currentIndex(), 2);
  EXPECT_EQ(d->Framebuttons1->Position, 7);
  d->close();
}

}  // namespace
