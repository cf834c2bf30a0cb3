// The Layers window in the main window (offscreen): the image-layer values
// and the composite they give, the interactive resize, swaps with their undo
// slots and group, renaming, the preview, the text page, and the windows it
// opens (alpha channel editor, "New Layer :", "Group Layers", Objects
// Repository).
#include "app/layers_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/canvas_tools.h"
#include "app/dialog_support.h"
#include "app/form_scaling.h"
#include "app/screen_info.h"
#include "app/tool_windows.h"
#include "common/spin_arrows.h"
#include "platform/exceptions.h"
#include "app/group_layers_dialog.h"
#include "app/layer_commands.h"
#include "app/main_form.h"
#include "dialogs/alpha_channel_editor.h"
#include "dialogs/font_chooser.h"
#include "dialogs/line_input_form.h"
#include "dialogs/new_layer_form.h"
#include "dialogs/objects_repository_window.h"
#include "dialogs/up_down.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/window_placement.h"
#include "document_fixture.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;

class LayersWindowTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    form = std::make_unique<TFormMain_Vardo>();
    form->resize(640, 480);
    form->show();
    form->CreateToolWindows();
  }
  void TearDown() override {
    SetScreenInfoOverride(std::nullopt);
    SetLineInputRunner(nullptr);
    SetFontChooserRunner(nullptr);
    form->Document.WaitForWriters();
    form.reset();
    DocumentTest::TearDown();
  }
  // Types `text` over the whole edit, key by key.
  static void Type(TUpDown* u, const char* text) {
    u->Edit()->selectAll();
    QTest::keyClicks(u, text);
  }
  // A w x h picture of grey (100, 100, 100).
  void OpenGrey(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(100, 100, 100));
    const fs::path file = files / "grey.bmp";
    b.SaveToFile(file);
    std::vector<std::string> list = {file.string()};
    form->OpenFileList(list);
    ASSERT_TRUE(State().ProjectLoaded);
    form->ShowLayersWindow(0);
  }
  // An opaque layer of one colour; returns its number.
  int AddLayer(int w, int h, TColor c, const std::string& name = "layer") {
    TBitmap b(w, h, pf32bit);
    for (int y = 0; y < h; ++y) {
      uint8_t* p = b.ScanLine(y);
      for (int x = 0; x < w; ++x, p += 4) p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c), p[3] = 0;
    }
    return CreateImageLayer(form->Document, b, -1, name);
  }
  TDocumentState& State() { return form->Document.State; }
  TLayersWindow& L() { return *form->Form22; }
  TColor Composite(int x, int y) { return State().Composite->GetPixel(x, y); }
  void LayerFileSize(int n, int& w, int& h) { ASSERT_TRUE(form->Document.Layers.ReadLayerFileSize(n, w, h)); }

  std::unique_ptr<TFormMain_Vardo> form;
};

TEST_F(LayersWindowTest, PositionOpacityBlendAndVisibilityChangeTheCompositeAsWorkedOut) {
  OpenGrey(20, 10);
  ASSERT_EQ(AddLayer(4, 2, RGB(200, 0, 0)), 1);
  ASSERT_EQ(L().ListBox1->currentRow(), 1);
  EXPECT_TRUE(L().Panel7->isVisible()) << "a layer shows its size and position controls";
  EXPECT_EQ(Composite(0, 0), RGB(200, 0, 0));
  Type(L().UpDown1, "5");  // X: a key comes up in its edit
  EXPECT_EQ(State().ImageLayers[1].X, 5);
  EXPECT_EQ(Composite(0, 0), RGB(100, 100, 100));
  EXPECT_EQ(Composite(5, 0), RGB(200, 0, 0));
  L().UpDown2->SetPosition(2);
  testsupport::ClickSpinArrow(L().UpDown2, true);
  EXPECT_EQ(Composite(5, 3), RGB(200, 0, 0));
  EXPECT_EQ(Composite(5, 0), RGB(100, 100, 100));
  L().UpDown3->SetPosition(51);  // opacity
  testsupport::ClickSpinArrow(L().UpDown3, false);
  EXPECT_EQ(State().ImageLayers[1].Transparency, 50);
  EXPECT_EQ(Composite(5, 3), RGB(150, 50, 50)) << "half red, half grey";
  L().UpDown3->SetPosition(100);
  L().ComboBox2->setCurrentIndex(21);  // "Lighter"
  emit L().ComboBox2->activated(21);
  EXPECT_EQ(State().ImageLayers[1].BlendMode, 21);
  EXPECT_EQ(Composite(5, 3), RGB(200, 100, 100)) << "the lighter of each channel";
  L().ListBox1->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(State().ImageLayers[1].Visible);
  EXPECT_EQ(Composite(5, 3), RGB(100, 100, 100)) << "hidden";
  L().ListBox1->item(1)->setCheckState(Qt::Checked);
  // A blend list without a selection stores "Normal".
  L().ComboBox2->setCurrentIndex(-1);
  L().ApplyImageLayerValues();
  EXPECT_EQ(State().ImageLayers[1].BlendMode, 0);
  EXPECT_EQ(Composite(5, 3), RGB(200, 0, 0));
  // With the background current the controls change nothing. Choosing the
  // row composes nothing, even with a change pending.
  const int composed = form->Document.Compositor.CompositionCount();
  State().PictureUnchanged = false;
  L().ListBox1->setCurrentRow(0);
  EXPECT_EQ(State().CurrentImageLayer, 0);
  EXPECT_EQ(form->Document.Compositor.CompositionCount(), composed);
  EXPECT_FALSE(L().Panel7->isVisible());
  L().UpDown1->setValue(9);
  L().ApplyImageLayerValues();
  EXPECT_EQ(State().ImageLayers[1].X, 5);
  // The opacity shown is 100 - Transparency.
  State().ImageLayers[1].Transparency = 30;
  L().ListBox1->setCurrentRow(1);
  EXPECT_EQ(L().UpDown3->value(), 70);
}

// The arrows act when the mouse lets go of them; the number edits that can
// be typed into act when a key comes up and refuse text that is no number.
// Keys in the read-only edits and the wheel change nothing.
TEST_F(LayersWindowTest, NumberEditsActOnKeyUpAndArrowsOnlyOnTheirRelease) {
  OpenGrey(20, 10);
  ASSERT_EQ(AddLayer(4, 2, RGB(200, 0, 0)), 1);
  TImageLayerInfo& layer = State().ImageLayers[1];
  QTest::keyClick(L().UpDown1, Qt::Key_Up);
  EXPECT_EQ(layer.X, 1) << "an arrow key in the edit comes up there too";
  L().UpDown1->Edit()->setText("-");
  EXPECT_THROW(emit L().UpDown1->KeyUp(), EConvertError);
  L().UpDown2->Edit()->setText("");
  EXPECT_THROW(emit L().UpDown2->KeyUp(), EConvertError);
  EXPECT_EQ(layer.X, 1);
  EXPECT_EQ(layer.Y, 0);

  QTest::keyClick(L().UpDown3, Qt::Key_Down);
  QWheelEvent wheel(QPointF(5, 5), L().UpDown3->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(L().UpDown3, &wheel);
  EXPECT_EQ(layer.Transparency, 0) << "the opacity waits for its arrows";
  QTest::keyClick(L().UpDown_Layerwidth, Qt::Key_Up);
  QApplication::sendEvent(L().UpDown_LayerHeight, &wheel);
  EXPECT_FALSE(form->Document.Layers.LayerResizePending) << "keys and the wheel start no resize";
  EXPECT_TRUE(L().ListBox1->isEnabled());

  State().TextLayerCount = 1;
  State().TextLayers[1].Text = "t";
  State().TextLayers[1].FontHeight = 20;
  form->ShowLayersWindow(1);
  L().StringGrid1->setCurrentCell(1, 0);
  ASSERT_EQ(State().CurrentTextLayer, 1);
  TTextLayerInfo& text = State().TextLayers[1];
  for (TUpDown* u : {L().UpDown4, L().UpDown7, L().UpDown8, L().UpDown10, L().UpDown11}) {
    SCOPED_TRACE(u->objectName().toStdString());
    u->Edit()->setText("-");
    EXPECT_THROW(emit u->KeyUp(), EConvertError);
  }
  Type(L().UpDown11, "5");
  EXPECT_EQ(text.Angle, 5);
  Type(L().UpDown10, "3");
  EXPECT_EQ(text.FontHeight, 3);
  QTest::keyClick(L().UpDown9, Qt::Key_Down);
  EXPECT_EQ(text.Transparency, 0) << "the read-only opacity waits for its arrows";
  testsupport::ClickSpinArrow(L().UpDown9, false);
  EXPECT_EQ(text.Transparency, 2) << "the arrow's release stores what the keys stepped too";
}

TEST_F(LayersWindowTest, APreviewedResizeThenApplyIsOneUndoStep) {
  OpenGrey(40, 30);
  TBitmap pattern(200, 100, pf32bit);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) pattern.ScanLine(y)[x * 4 + 2] = uint8_t(x);
  ASSERT_EQ(CreateImageLayer(form->Document, pattern, -1, "big"), 1);
  const int steps = form->Document.State.UndoPosition;
  // The first change, without keeping the ratio: 300 x 100.
  L().CheckBox_PreserveLayerRatio->setChecked(false);
  L().UpDown_LayerwidthMouseDown(L().UpDown_Layerwidth);
  EXPECT_FALSE(L().ListBox1->isEnabled()) << "the list waits while a resize is previewed";
  EXPECT_FALSE(L().PageControl1->isTabEnabled(1));
  L().UpDown_Layerwidth->SetPosition(300);
  L().UpDown_LayerwidthMouseUp(L().UpDown_Layerwidth);
  int w = 0, h = 0;
  LayerFileSize(1, w, h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 100);
  EXPECT_TRUE(form->Document.Layers.LayerResizePending);
  EXPECT_TRUE(L().button_applyresize->isEnabled());
  EXPECT_TRUE(L().Timer_LayerResizing->isActive()) << "Apply blinks";
  EXPECT_TRUE(fs::exists(form->Document.Layers.LayerResizeTempFile()));
  // The next change works from the unresized copy: 50 high keeps 200 x 100's ratio.
  L().CheckBox_PreserveLayerRatio->setChecked(true);
  L().UpDown_LayerHeight->SetPosition(51);
  testsupport::ClickSpinArrow(L().UpDown_LayerHeight, false);
  LayerFileSize(1, w, h);
  EXPECT_EQ(w, 100) << "from the copy, not from the 300 x 100 preview";
  EXPECT_EQ(h, 50);
  EXPECT_EQ(L().UpDown_Layerwidth->value(), 100);
  EXPECT_EQ(form->Document.State.UndoPosition, steps) << "previews record nothing";
  L().button_applyresize->click();
  EXPECT_EQ(form->Document.State.UndoPosition, steps + 1);
  EXPECT_FALSE(form->Document.Layers.LayerResizePending);
  EXPECT_FALSE(L().button_applyresize->isEnabled());
  EXPECT_FALSE(L().Timer_LayerResizing->isActive());
  EXPECT_TRUE(L().ListBox1->isEnabled());
  EXPECT_TRUE(L().PageControl1->isTabEnabled(1));
  EXPECT_FALSE(fs::exists(form->Document.Layers.LayerResizeTempFile()));
  LayerFileSize(1, w, h);
  EXPECT_EQ(w, 100);
  form->Undo2->trigger();
  LayerFileSize(1, w, h);
  EXPECT_EQ(w, 200) << "undone, the layer has its old size";
  EXPECT_EQ(h, 100);
}

// A resize that leaves the window's right edge beyond the screen brings it
// back to the edge; a window inside the screen stays where it is.
TEST_F(LayersWindowTest, AResizeBringsTheWindowBackToTheScreensRightEdge) {
  OpenGrey(20, 10);
  AddLayer(10, 10, RGB(1, 2, 3));
  SetScreenInfoOverride(TScreenInfo{640, 480, 96});
  const int outer = OuterFrameOf(&L()).width();
  ASSERT_LT(outer, 600);
  const struct {
    int left;
    int expected;
  } cases[] = {{640 - outer + 30, 640 - outer}, {640 - outer + 1, 640 - outer}, {640 - outer, 640 - outer}, {100, 100}};
  for (const auto& c : cases) {
    L().move(c.left, 50);
    L().UpDown_LayerwidthMouseDown(L().UpDown_Layerwidth);
    L().UpDown_Layerwidth->SetPosition(12);
    L().UpDown_LayerwidthMouseUp(L().UpDown_Layerwidth);
    EXPECT_EQ(L().x(), c.expected) << "from " << c.left;
    EXPECT_EQ(L().y(), 50);
  }
  SetScreenInfoOverride(std::nullopt);
}

TEST_F(LayersWindowTest, AResizeBeyondThePixelLimitIsRefusedAndChangesNothing) {
  OpenGrey(20, 10);
  AddLayer(10, 10, RGB(1, 2, 3));
  L().CheckBox_PreserveLayerRatio->setChecked(false);
  L().UpDown_LayerwidthMouseDown(L().UpDown_Layerwidth);
  L().UpDown_Layerwidth->SetPosition(30000);
  L().UpDown_LayerHeight->SetPosition(30000);
  L().UpDown_LayerwidthMouseUp(L().UpDown_Layerwidth);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kResizeTooLargeMessage, 0), 0u);
  int w = 0, h = 0;
  LayerFileSize(1, w, h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(L().UpDown_Layerwidth->value(), 10);
  EXPECT_FALSE(form->Document.Layers.LayerResizePending);
  EXPECT_TRUE(L().ListBox1->isEnabled());
  EXPECT_FALSE(fs::exists(form->Document.Layers.LayerResizeTempFile()));
}

// With the ratio kept, the side that follows stops at its up-down's end
// (30000), and the layer takes the size the two up-downs show.
TEST_F(LayersWindowTest, AKeptRatioSideStopsAtItsUpDownsEndAndTheLayerTakesWhatTheyShow) {
  const struct {
    int layerW, layerH;
    bool byWidth;
    int typed;
    int expectedW, expectedH;
  } cases[] = {
      {1, 3000, true, 11, 11, 30000},   // 33000 high by the ratio
      {3000, 1, false, 11, 30000, 11},  // 33000 wide by the ratio
      {200, 100, true, 300, 300, 150},  // within the range the ratio stands
      {3, 2, false, 3, 4, 3},           // 3 x 3 / 2 = 4.5 rounds to the even 4
  };
  OpenGrey(20, 10);
  for (const auto& c : cases) {
    const int n = AddLayer(c.layerW, c.layerH, RGB(1, 2, 3));
    TUpDown* sender = c.byWidth ? L().UpDown_Layerwidth : L().UpDown_LayerHeight;
    L().CheckBox_PreserveLayerRatio->setChecked(true);
    L().UpDown_LayerwidthMouseDown(sender);
    sender->SetPosition(c.typed);
    L().UpDown_LayerwidthMouseUp(sender);
    EXPECT_TRUE(messages.boxes.empty()) << c.layerW << " x " << c.layerH;
    int w = 0, h = 0;
    LayerFileSize(n, w, h);
    EXPECT_EQ(w, c.expectedW) << c.layerW << " x " << c.layerH;
    EXPECT_EQ(h, c.expectedH) << c.layerW << " x " << c.layerH;
    EXPECT_EQ(L().UpDown_Layerwidth->value(), w);
    EXPECT_EQ(L().UpDown_LayerHeight->value(), h);
    L().button_applyresize->click();
    ASSERT_FALSE(form->Document.Layers.LayerResizePending);
  }
}

TEST_F(LayersWindowTest, ExchangingLayersTwoAndFiveMovesTheirUndoStepsAndGroup) {
  OpenGrey(20, 10);
  const TColor colours[5] = {RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0), RGB(40, 0, 0), RGB(50, 0, 0)};
  for (int i = 0; i < 5; ++i) AddLayer(2, 2, colours[i], "l" + std::to_string(i + 1));
  TDocumentState& s = State();
  s.LayerGroup = {5, 1};
  // A step recorded for layer 2, then layer 2 painted over.
  form->Document.PushUndo(2);
  TBitmap painted(2, 2, pf32bit);
  form->Document.Layers.SaveLayerBitmap(2, painted);
  const int stepSlot = s.UndoPosition;
  ASSERT_EQ(s.UndoSlots[size_t(stepSlot)].LayerIndex, 2);
  form->Document.Layers.SetCurrentLayer(2);
  L().SwapImageLayers(2, 5);
  EXPECT_EQ(s.ImageLayers[2].Name, "l5");
  EXPECT_EQ(s.ImageLayers[5].Name, "l2");
  EXPECT_EQ(s.UndoSlots[size_t(stepSlot)].LayerIndex, 5) << "the step follows its layer";
  EXPECT_EQ(s.LayerGroup, (Tgrouparray{2, 1}));
  EXPECT_EQ(s.CurrentImageLayer, 5);
  EXPECT_EQ(L().ListBox1->item(5)->text().toStdString(), "l2");
  form->Undo2->trigger();
  TBitmap restored;
  form->Document.Layers.LoadLayerBitmap(false, 5, restored);
  EXPECT_EQ(GetRValue(restored.GetPixel(0, 0)), 20) << "undo restores into slot 5";
  form->Document.Layers.LoadLayerBitmap(false, 2, restored);
  EXPECT_EQ(GetRValue(restored.GetPixel(0, 0)), 50) << "slot 2 keeps the other layer";

  // Moving past either end does nothing; moving up exchanges with the next.
  L().SpeedButton5->click();
  EXPECT_EQ(s.CurrentImageLayer, 5);
  EXPECT_EQ(s.ImageLayers[5].Name, "l2");
  form->Document.Layers.SetCurrentLayer(1);
  L().SpeedButton6->click();
  EXPECT_EQ(s.ImageLayers[1].Name, "l1");
  L().SpeedButton5->click();
  EXPECT_EQ(s.CurrentImageLayer, 2);
  EXPECT_EQ(s.ImageLayers[2].Name, "l1");
  EXPECT_EQ(s.ImageLayers[1].Name, "l5");
}

TEST_F(LayersWindowTest, RenameMovesTheFileFirstAndTheBackgroundCannotBeRenamed) {
  OpenGrey(20, 10);
  AddLayer(2, 2, RGB(1, 1, 1), "first");
  AddLayer(2, 2, RGB(2, 2, 2), "second");
  const std::string run = form->Document.Layers.RunFolder();
  SetLineInputRunner([](TLineInputForm& f) {
    EXPECT_EQ(f.windowTitle().toStdString(), "Rename Layer :");
    EXPECT_EQ(f.Label1->text().toStdString(), "Enter New Name");
    EXPECT_EQ(f.Text(), "second");
    f.Edit2->setText("/some/folder/sky");
    return 1;
  });
  ASSERT_TRUE(form->Commands->Run("Rename1"));
  EXPECT_EQ(State().ImageLayers[2].Name, "sky") << "the file-name part of what was typed";
  EXPECT_TRUE(fs::exists(LayerFilePath(run, "sky")));
  EXPECT_FALSE(fs::exists(LayerFilePath(run, "second")));
  EXPECT_EQ(L().ListBox1->item(2)->text().toStdString(), "sky");
  // A taken name gets a number.
  SetLineInputRunner([](TLineInputForm& f) {
    f.Edit2->setText("first");
    return 1;
  });
  L().RenameLayer1Click();
  EXPECT_EQ(State().ImageLayers[2].Name, "first1");
  // A move that fails leaves name and file as they were, and says so.
  fs::create_directory(LayerFilePath(run, "blocked"));
  fs::create_directory(LayerFilePath(run, "blocked") + "/inside");
  SetLineInputRunner([](TLineInputForm& f) {
    f.Edit2->setText("blocked");
    return 1;
  });
  L().RenameLayer1Click();
  EXPECT_EQ(State().ImageLayers[2].Name, "first1");
  EXPECT_TRUE(fs::exists(LayerFilePath(run, "first1")));
  ASSERT_FALSE(messages.boxes.empty());
  EXPECT_EQ(messages.boxes.back().text.rfind(kRenameFailedMessage, 0), 0u);
  // Cancel and an empty name change nothing.
  SetLineInputRunner([](TLineInputForm& f) {
    f.Edit2->setText("");
    return 1;
  });
  L().RenameLayer1Click();
  EXPECT_EQ(State().ImageLayers[2].Name, "first1");
  form->Document.Layers.SetCurrentLayer(0);
  messages.boxes.clear();
  L().RenameLayer1Click();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kCannotRenameBackground);
}

TEST_F(LayersWindowTest, TheLayerPreviewIsReducedFirstThenFitted) {
  OpenGrey(20, 10);
  AddLayer(1000, 500, RGB(0, 200, 0));
  L().Panel3->setFixedSize(100, 80);
  L().ShowLayerPreview(1);
  // 80 x 40 side by side is 160 x 40, fitted into 100 x 80.
  EXPECT_EQ(L().PreviewPicture().Width(), 100);
  EXPECT_EQ(L().PreviewPicture().Height(), 25);
  EXPECT_EQ(GetGValue(L().PreviewPicture().GetPixel(10, 12)), 200) << "the colour half";
  EXPECT_EQ(L().PreviewPicture().GetPixel(90, 12), RGB(0, 0, 0)) << "the transparency half: opaque";
  L().ShowLayerPreview(0);
  EXPECT_EQ(L().PreviewPicture().Width(), 20) << "the background fits as it is";
}

TEST_F(LayersWindowTest, TheTextPageEditsItsLayers) {
  OpenGrey(20, 10);
  TDocumentState& s = State();
  s.TextLayerCount = 3;
  for (int t = 1; t <= 3; ++t) {
    s.TextLayers[size_t(t)].Text = "text" + std::to_string(t);
    s.TextLayers[size_t(t)].FontName = "DejaVu Sans";
    s.TextLayers[size_t(t)].Color = RGB(255, 0, 10 * t);
    s.TextLayers[size_t(t)].X = t;
    s.TextLayers[size_t(t)].Transparency = 30;
    s.TextLayers[size_t(t)].FontHeight = 20;
  }
  form->ShowLayersWindow(1);
  QTableWidget* grid = L().StringGrid1;
  ASSERT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->item(0, 0)->text().toStdString(), "Text:");
  EXPECT_EQ(grid->item(2, 1)->text().toStdString(), "DejaVu Sans");
  EXPECT_EQ(grid->item(2, 2)->text().toStdString(), "255,0,20");
  EXPECT_FALSE(L().Panel5->isEnabled());

  // Selecting a row stores nothing and redraws nothing.
  const int before = form->Document.Compositor.CompositionCount();
  grid->setCurrentCell(2, 0);
  EXPECT_EQ(s.CurrentTextLayer, 2);
  EXPECT_TRUE(L().Panel5->isEnabled());
  EXPECT_EQ(L().UpDown7->value(), 2);
  EXPECT_EQ(L().UpDown9->value(), 70);
  EXPECT_EQ(form->Document.Compositor.CompositionCount(), before);
  // A value of the current, visible layer is stored and redrawn.
  Type(L().UpDown7, "9");
  EXPECT_EQ(s.TextLayers[2].X, 9);
  EXPECT_EQ(form->Document.Compositor.CompositionCount(), before + 1);
  // Typing into its cell changes its text as each key comes up, and redraws.
  QTest::keyClick(grid, Qt::Key_T);  // the first key opens the cell's editor
  EXPECT_EQ(s.TextLayers[2].Text, "t");
  EXPECT_EQ(form->Document.Compositor.CompositionCount(), before + 2);
  auto* editor = grid->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "ype");
  EXPECT_EQ(s.TextLayers[2].Text, "type");
  EXPECT_EQ(form->Document.Compositor.CompositionCount(), before + 5);
  QTest::keyPress(editor, Qt::Key_D);
  EXPECT_EQ(s.TextLayers[2].Text, "type") << "the key is still down";
  QTest::keyRelease(editor, Qt::Key_D);
  EXPECT_EQ(s.TextLayers[2].Text, "typed");
  EXPECT_TRUE(editor->isVisible()) << "the cell is still being typed into";
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(grid->item(2, 0)->text().toStdString(), "typed");
  // Hidden, a change is stored without a redraw; the hiding itself redraws.
  const int shown = form->Document.Compositor.CompositionCount();
  L().CheckBox3->click();
  EXPECT_FALSE(s.TextLayers[2].Visible);
  EXPECT_EQ(form->Document.Compositor.CompositionCount(), shown + 1);
  L().UpDown8->SetPosition(6);
  testsupport::ClickSpinArrow(L().UpDown8, true);
  EXPECT_EQ(s.TextLayers[2].Y, 7);
  EXPECT_EQ(form->Document.Compositor.CompositionCount(), shown + 1);

  // Moving up exchanges with the next text layer; past the ends nothing moves.
  L().SpeedButton7->click();
  EXPECT_EQ(s.CurrentTextLayer, 3);
  EXPECT_EQ(s.TextLayers[3].Text, "typed");
  EXPECT_EQ(grid->item(3, 0)->text().toStdString(), "typed");
  EXPECT_EQ(grid->currentRow(), 3);
  L().SpeedButton7->click();
  EXPECT_EQ(s.TextLayers[3].Text, "typed");
  grid->setCurrentCell(1, 0);
  L().SpeedButton8->click();
  EXPECT_EQ(s.TextLayers[1].Text, "text1");

  // The font column opens the font chooser.
  SetFontChooserRunner([](TFontChooser& c) {
    c.Italic->setChecked(true);
    return int(QDialog::Accepted);
  });
  grid->setCurrentCell(1, 1);
  L().StringGrid1Click();
  EXPECT_EQ(s.TextLayers[1].FontStyle & kFontItalic, kFontItalic);
  // The title row clears the current text layer; the layer label keeps the
  // name it showed.
  const QString label = form->Label_layer->text();
  EXPECT_FALSE(label.isEmpty());
  grid->setCurrentCell(0, 0);
  EXPECT_EQ(s.CurrentTextLayer, 0);
  EXPECT_FALSE(L().Panel6->isEnabled());
  EXPECT_EQ(form->Label_layer->text(), label);
}

// Choosing a text row or turning the page draws the layer frames over the
// view as it stands: the view itself is not drawn again, so what was drawn
// into it (the selection outline) stays, and only the frames change.
TEST_F(LayersWindowTest, ChoosingATextRowOrAPageDrawsTheFramesOverTheViewAsItStands) {
  OpenGrey(80, 60);
  TDocumentState& s = State();
  s.TextLayerCount = 2;
  for (int t = 1; t <= 2; ++t) {
    s.TextLayers[size_t(t)].Text = "Ab";
    s.TextLayers[size_t(t)].FontName = "DejaVu Sans";
    s.TextLayers[size_t(t)].FontHeight = 12;
    s.TextLayers[size_t(t)].X = 20 * t;
    s.TextLayers[size_t(t)].Y = 20;
    s.TextLayers[size_t(t)].Visible = true;
  }
  form->ShowLayersWindow(1);
  ASSERT_TRUE(s.ViewBitmap && !s.ViewBitmap->Empty());
  const TColor marker = RGB(1, 2, 3);
  // Whether the shown view differs from the view anywhere but the marker.
  const auto framed = [&] {
    const TBitmap& shown = form->Zoom.ShownBitmap;
    for (int y = 0; y < shown.Height(); ++y)
      for (int x = 2; x < shown.Width(); ++x)
        if (shown.GetPixel(x, y) != s.ViewBitmap->GetPixel(x, y)) return true;
    return false;
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    bool frames;
  };
  const Case cases[] = {
      {"text row 2", [&] { L().StringGrid1->setCurrentCell(2, 0); }, true},
      {"text row 1", [&] { L().StringGrid1->setCurrentCell(1, 0); }, true},
      {"image page", [&] { L().PageControl1->setCurrentIndex(0); }, false},
      {"text page", [&] { L().PageControl1->setCurrentIndex(1); }, true},
  };
  for (const Case& c : cases) {
    s.ViewBitmap->SetPixel(0, 0, marker);
    c.act();
    ASSERT_FALSE(form->Zoom.ShownBitmap.Empty()) << c.what;
    EXPECT_EQ(form->Zoom.ShownBitmap.GetPixel(0, 0), marker) << c.what << ": the view was drawn again";
    EXPECT_EQ(s.ViewBitmap->GetPixel(0, 0), marker) << c.what;
    EXPECT_EQ(framed(), c.frames) << c.what;
  }
}

// The right button chooses no row: the popup menus act on the current layer
// and text layer, so a right press on another row leaves both as they are and
// opens neither the font nor the colour dialog of a text row. A left press
// still chooses.
TEST_F(LayersWindowTest, TheRightButtonLeavesTheCurrentLayerAndTextLayer) {
  OpenGrey(20, 10);
  ASSERT_EQ(AddLayer(4, 2, RGB(200, 0, 0), "a"), 1);
  ASSERT_EQ(AddLayer(4, 2, RGB(0, 200, 0), "b"), 2);
  TDocumentState& s = State();
  s.TextLayerCount = 2;
  for (int t = 1; t <= 2; ++t) {
    s.TextLayers[size_t(t)].Text = "text" + std::to_string(t);
    s.TextLayers[size_t(t)].FontName = "DejaVu Sans";
    s.TextLayers[size_t(t)].FontHeight = 20;
  }
  form->Document.Layers.SetCurrentLayer(1);
  form->ShowLayersWindow(1);
  QTableWidget* grid = L().StringGrid1;
  grid->setCurrentCell(1, 0);
  ASSERT_EQ(s.CurrentImageLayer, 1);
  ASSERT_EQ(s.CurrentTextLayer, 1);
  int dialogs = 0;
  SetFontChooserRunner([&](TFontChooser&) { return ++dialogs, int(QDialog::Rejected); });
  SetColorDialogHook([&](TColor&) { return ++dialogs, false; });
  QListWidget* list = L().ListBox1;
  const struct {
    QAbstractItemView* view;
    QModelIndex at;
  } cases[] = {{list, list->model()->index(2, 0)},
               {list, list->model()->index(0, 0)},
               {grid, grid->model()->index(2, 0)},
               {grid, grid->model()->index(2, 1)},
               {grid, grid->model()->index(2, 2)},
               {grid, grid->model()->index(1, 1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view->objectName().toStdString() + " row " + std::to_string(c.at.row()) + " column " +
                 std::to_string(c.at.column()));
    const QPoint centre = c.view->visualRect(c.at).center();
    QTest::mousePress(c.view->viewport(), Qt::RightButton, {}, centre);
    QTest::mouseRelease(c.view->viewport(), Qt::RightButton, {}, centre);
    EXPECT_EQ(s.CurrentImageLayer, 1);
    EXPECT_EQ(s.CurrentTextLayer, 1);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(dialogs, 0);
  }
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
  EXPECT_EQ(s.CurrentImageLayer, 2);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 0)).center());
  EXPECT_EQ(s.CurrentTextLayer, 2);
  SetColorDialogHook(nullptr);
}

// A left click on a text row's font or colour cell opens that dialog once,
// whether the row was already current or becomes current by the click.
TEST_F(LayersWindowTest, AClickOnAFontOrColourCellOpensItsDialogOnce) {
  OpenGrey(20, 10);
  TDocumentState& s = State();
  s.TextLayerCount = 2;
  for (int t = 1; t <= 2; ++t) {
    s.TextLayers[size_t(t)].Text = "text" + std::to_string(t);
    s.TextLayers[size_t(t)].FontName = "DejaVu Sans";
    s.TextLayers[size_t(t)].FontHeight = 20;
  }
  form->ShowLayersWindow(1);
  QTableWidget* grid = L().StringGrid1;
  int fonts = 0, colours = 0;
  SetFontChooserRunner([&](TFontChooser&) { return ++fonts, int(QDialog::Rejected); });
  SetColorDialogHook([&](TColor&) { return ++colours, false; });
  const struct {
    int from, row, column, fonts, colours;
  } cases[] = {{1, 2, 1, 1, 0}, {1, 2, 2, 0, 1}, {2, 2, 1, 1, 0}, {2, 2, 2, 0, 1}, {2, 1, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("from row " + std::to_string(c.from) + " to row " + std::to_string(c.row) + " column " +
                 std::to_string(c.column));
    grid->setCurrentCell(c.from, 0);
    ASSERT_EQ(s.CurrentTextLayer, c.from);
    fonts = colours = 0;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(c.row, c.column)).center());
    EXPECT_EQ(s.CurrentTextLayer, c.row);
    EXPECT_EQ(fonts, c.fonts);
    EXPECT_EQ(colours, c.colours);
  }
  SetColorDialogHook(nullptr);
}

// "Delete All !" leaves the image list with its "Background" row, the text
// grid with its title row, and the text page's panels disabled: the layer
// they were editing is gone.
TEST_F(LayersWindowTest, DeleteAllLeavesBackgroundRowTitleRowAndTextPanelsDisabled) {
  OpenGrey(20, 10);
  TDocumentState& s = State();
  AddLayer(4, 4, RGB(255, 0, 0), "red");
  s.TextLayerCount = 2;
  for (int t = 1; t <= 2; ++t) {
    s.TextLayers[size_t(t)].Text = "text" + std::to_string(t);
    s.TextLayers[size_t(t)].FontName = "DejaVu Sans";
    s.TextLayers[size_t(t)].FontHeight = 20;
  }
  form->ShowLayersWindow(1);
  L().StringGrid1->setCurrentCell(2, 0);
  ASSERT_TRUE(L().Panel5->isEnabled());
  ASSERT_TRUE(L().Panel6->isEnabled());

  messages.answer = mrYes;
  ASSERT_TRUE(form->Commands->Run("DeleteAll1"));
  ASSERT_EQ(s.TextLayerCount, 0);
  ASSERT_EQ(L().StringGrid1->rowCount(), 1);
  EXPECT_EQ(L().StringGrid1->item(0, 0)->text().toStdString(), "Text:");
  EXPECT_EQ(L().StringGrid1->item(0, 2)->text().toStdString(), "Color:");
  EXPECT_FALSE(L().Panel5->isEnabled());
  EXPECT_FALSE(L().Panel6->isEnabled());
  ASSERT_EQ(L().ListBox1->count(), 1);
  EXPECT_EQ(L().ListBox1->item(0)->text().toStdString(), "Background");
  EXPECT_EQ(L().ListBox1->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(L().ListBox1->currentRow(), 0);
}

// A project that leaves (closed, or parked for another tab) takes its rows
// and the current layer's controls with it.
TEST_F(LayersWindowTest, ClosingTheProjectEmptiesTheListsAndHidesTheLayerControls) {
  OpenGrey(20, 10);
  ASSERT_EQ(AddLayer(4, 2, RGB(200, 0, 0), "red"), 1);
  form->Document.Layers.SetCurrentLayer(1);
  ASSERT_TRUE(L().Panel7->isVisible());

  messages.answer = mrYes;
  form->Chiudi1Click();
  ASSERT_EQ(State().ProjectCount, 0);
  EXPECT_EQ(L().ListBox1->count(), 0);
  EXPECT_EQ(L().StringGrid1->rowCount(), 1);
  for (QWidget* w : {L().Panel7, L().Panel12, L().Panel10}) {
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
}

TEST_F(LayersWindowTest, TheAlphaEditorOpensOnALayerOnlyAndApplyIsOneUndoStep) {
  OpenGrey(20, 10);
  ASSERT_TRUE(form->Commands->Run("OpenEditor1") == false) << "no layer: the item cannot run";
  L().SpeedButton13Click();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "You cannot Edit the Background's Alpha Channel");
  AddLayer(6, 4, RGB(0, 0, 200));
  const int steps = form->Document.State.UndoPosition;
  ASSERT_TRUE(form->Commands->Run("OpenEditor1"));
  ASSERT_TRUE(L().AlphaEditor);
  TAlphaChannelEditor& editor = *L().AlphaEditor;
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.PreviewPicture().Width(), 6);
  editor.ComboBox1->setCurrentIndex(4);  // Invert: the opaque layer becomes invisible
  editor.BitBtn2->click();
  EXPECT_EQ(form->Document.State.UndoPosition, steps + 1);
  EXPECT_EQ(Composite(2, 2), RGB(100, 100, 100));
  EXPECT_TRUE(form->Undo2->isEnabled()) << "the editor's step can be undone at once";
  form->Undo2->trigger();
  EXPECT_EQ(Composite(2, 2), RGB(0, 0, 200));
}

TEST_F(LayersWindowTest, NewLayerWindowMakesAnOpaqueWhiteLayerAndSetsTheAlphaSwitch) {
  OpenGrey(700, 500);
  for (bool transparent : {false, true}) {
    ASSERT_TRUE(form->Commands->Run("BlankLayer1"));
    auto* window = form->findChild<Tnewlayerform*>();
    ASSERT_NE(window, nullptr);
    window->SpinEdit1->setValue(640);
    window->SpinEdit2->setValue(480);
    window->Transparentcbox->setChecked(transparent);
    window->BitBtn1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(L().EditAlphaButton->isChecked(), transparent);
  }
  ASSERT_EQ(State().ImageLayerCount, 2);
  EXPECT_EQ(State().ImageLayers[1].Name, "newlayer");
  EXPECT_EQ(State().ImageLayers[2].Name, "newlayer1");
  EXPECT_EQ(State().CurrentImageLayer, 2);
  EXPECT_EQ(Composite(639, 479), clWhite);
  EXPECT_EQ(Composite(640, 480), RGB(100, 100, 100));
  TBitmap layer;
  form->Document.Layers.LoadLayerBitmap(false, 1, layer);
  EXPECT_EQ(layer.ScanLine(479)[639 * 4 + 3], 0) << "fully opaque";
}

// A transparent new layer switches alpha editing on, which leaves no room for
// the deformer and the objects stamp; an opaque one switches it off again and
// must give both tools back, or they would stay greyed out with nothing to
// explain it.
TEST_F(LayersWindowTest, NewLayerWindowGivesTheDeformerAndStampBackWhenAlphaEditingGoesOff) {
  OpenGrey(40, 30);
  const auto toolEnabled = [this](int code) {
    QAction* button = form->Commands->Action(ToolInfo(code).Button);
    return button && button->isEnabled();
  };
  const struct {
    bool transparent;
    bool toolsEnabled;
  } steps[] = {{true, false}, {false, true}, {true, false}, {false, true}};
  for (const auto& step : steps) {
    ASSERT_TRUE(form->Commands->Run("BlankLayer1"));
    auto* window = form->findChild<Tnewlayerform*>();
    ASSERT_NE(window, nullptr);
    window->SpinEdit1->setValue(8);
    window->SpinEdit2->setValue(6);
    window->Transparentcbox->setChecked(step.transparent);
    window->BitBtn1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(L().EditAlphaButton->isChecked(), step.transparent);
    for (int code : {int(tcDeformer), int(tcObjectStamp)})
      EXPECT_EQ(toolEnabled(code), step.toolsEnabled)
          << "tool " << code << " after a new layer with Transparent " << step.transparent;
  }
}

TEST_F(LayersWindowTest, GroupLayersOffersVisibleLayersAndKeepsTheGroupInLayerOrder) {
  OpenGrey(20, 10);
  for (const char* name : {"a", "b", "c", "hidden", "grouped"}) AddLayer(2, 2, RGB(1, 1, 1), name);
  TDocumentState& s = State();
  s.ImageLayers[4].Visible = false;
  s.ImageLayers[5].Visible = false;
  s.LayerGroup = {5};
  ASSERT_TRUE(form->Commands->Run("grouplayers1"));
  auto* dialog = form->findChild<TGroupLayersDlg*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(form->menuBar()->isEnabled()) << "the main windows wait";
  const auto texts = [](QListWidget* list) {
    std::vector<std::string> t;
    for (int i = 0; i < list->count(); ++i) t.push_back(list->item(i)->text().toStdString());
    return t;
  };
  EXPECT_EQ(texts(dialog->SrcList), (std::vector<std::string>{"a", "b", "c"})) << "hidden layers are not offered";
  EXPECT_EQ(texts(dialog->DstList), (std::vector<std::string>{"grouped"})) << "a hidden member stays";
  EXPECT_TRUE(dialog->ExcludeBtn->isEnabled());
  // "c", then "a".
  dialog->SrcList->item(2)->setSelected(true);
  dialog->IncludeBtn->click();
  dialog->SrcList->clearSelection();
  dialog->SrcList->item(0)->setSelected(true);
  dialog->IncludeBtn->click();
  EXPECT_EQ(texts(dialog->DstList), (std::vector<std::string>{"grouped", "c", "a"}));
  EXPECT_EQ(s.LayerGroup, (Tgrouparray{1, 3, 5})) << "the group keeps layer order";
  EXPECT_FALSE(dialog->PreviewPicture().Empty()) << "the selected layer is previewed";
  dialog->IncAllBtn->click();
  EXPECT_FALSE(dialog->IncludeBtn->isEnabled());
  dialog->ExAllBtn->click();
  EXPECT_TRUE(s.LayerGroup.empty());
  EXPECT_FALSE(dialog->ExAllBtn->isEnabled());
  // A click and a ctrl-click select two layers; both go over.
  const auto click = [](QListWidget* list, int row, Qt::KeyboardModifiers keys) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, keys, list->visualItemRect(list->item(row)).center());
  };
  ASSERT_EQ(texts(dialog->SrcList), (std::vector<std::string>{"a", "b", "c", "grouped"}));
  click(dialog->SrcList, 0, Qt::NoModifier);
  click(dialog->SrcList, 2, Qt::ControlModifier);
  dialog->IncludeBtn->click();
  EXPECT_EQ(texts(dialog->DstList), (std::vector<std::string>{"c", "a"}));
  dialog->ExAllBtn->click();
  dialog->btnOk->click();
  EXPECT_TRUE(s.LayerGroup.empty());
  EXPECT_TRUE(form->menuBar()->isEnabled());
}

TEST_F(LayersWindowTest, GroupLayersSortsTheAvailableLayersWithoutRegardToCase) {
  OpenGrey(20, 10);
  for (const char* name : {"Sky", "b", "background", "Cloud", "a"}) AddLayer(2, 2, RGB(1, 1, 1), name);
  ASSERT_TRUE(form->Commands->Run("grouplayers1"));
  auto* dialog = form->findChild<TGroupLayersDlg*>();
  ASSERT_NE(dialog, nullptr);
  const auto texts = [](QListWidget* list) {
    std::vector<std::string> t;
    for (int i = 0; i < list->count(); ++i) t.push_back(list->item(i)->text().toStdString());
    return t;
  };
  const std::vector<std::string> sorted{"a", "b", "background", "Cloud", "Sky"};
  EXPECT_EQ(texts(dialog->SrcList), sorted) << "as the window opens";
  // Each way back into the list finds its place there again.
  const struct {
    const char* how;
    std::vector<int> rows;  // rows of "Available Layers :" sent to the group
    bool all;               // back with "<<", else with "<" on every group row
  } moves[] = {{"<", {4, 0}, false}, {"<<", {3, 1}, true}, {">> and <<", {}, true}};
  for (const auto& m : moves) {
    dialog->SrcList->clearSelection();
    if (m.rows.empty()) {
      dialog->IncAllBtn->click();
    } else {
      for (int row : m.rows) dialog->SrcList->item(row)->setSelected(true);
      dialog->IncludeBtn->click();
    }
    if (m.all) {
      dialog->ExAllBtn->click();
    } else {
      dialog->DstList->selectAll();
      dialog->ExcludeBtn->click();
    }
    EXPECT_EQ(texts(dialog->SrcList), sorted) << m.how;
    EXPECT_TRUE(State().LayerGroup.empty()) << m.how;
  }
  dialog->btnOk->click();
}

TEST_F(LayersWindowTest, GroupLayersReportsALayerFileItCannotReadAndKeepsThePreview) {
  OpenGrey(20, 10);
  AddLayer(4, 2, RGB(200, 10, 10), "a");
  AddLayer(2, 2, RGB(1, 1, 1), "b");
  AddLayer(2, 2, RGB(1, 1, 1), "c");
  ASSERT_TRUE(form->Commands->Run("grouplayers1"));
  auto* dialog = form->findChild<TGroupLayersDlg*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->SrcList->count(), 3);
  const struct {
    const char* what;
    int layer;    // its row in "Available Layers :" too
    bool remove;  // the file is gone, else it holds bytes that are no picture
  } cases[] = {{"missing layer file", 2, true}, {"layer file that is no picture", 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialog->SrcList->clearSelection();
    dialog->SelectAndPreview(dialog->SrcList, 0);
    ASSERT_FALSE(dialog->PreviewPicture().Empty());
    TBitmap before;
    before.Assign(dialog->PreviewPicture());
    const fs::path file = form->Document.Layers.LayerFileName(c.layer);
    if (c.remove)
      fs::remove(file);
    else
      std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a picture";
    EXPECT_THROW(dialog->SelectAndPreview(dialog->SrcList, c.layer - 1), std::exception)
        << "the read error reaches the caller";
    EXPECT_TRUE(dialog->SrcList->item(c.layer - 1)->isSelected());
    const TBitmap& after = dialog->PreviewPicture();
    ASSERT_EQ(after.Width(), before.Width());
    ASSERT_EQ(after.Height(), before.Height());
    EXPECT_EQ(after.GetPixel(after.Width() / 2, after.Height() / 2), before.GetPixel(before.Width() / 2, before.Height() / 2))
        << "the last good preview stays";
  }
  dialog->btnOk->click();
}

TEST_F(LayersWindowTest, RollingTheWindowShowsBothValuePanelsAgain) {
  OpenGrey(20, 10);
  ASSERT_TRUE(L().Panel7->isHidden()) << "the background is current: no size group";
  ASSERT_EQ(L().height(), L().DesignHeight);
  const int pagesHeight = L().PageControl1->height();
  ASSERT_GT(pagesHeight, 0);
  L().RollButtonClick();
  EXPECT_TRUE(L().PageControl1->isHidden()) << "rolled up";
  EXPECT_EQ(L().height(), L().DesignHeight - pagesHeight) << "its full height less the pages'";
  L().RollButtonClick();
  EXPECT_FALSE(L().PageControl1->isHidden()) << "rolled down";
  EXPECT_EQ(L().height(), L().DesignHeight);
  EXPECT_FALSE(L().Panel7->isHidden());
  EXPECT_FALSE(L().Panel5->isHidden());
  EXPECT_FALSE(L().Panel7->isEnabled()) << "shown, but still off for the background";
  // Made shorter than its full height, the window rolls down to it first.
  L().resize(L().width(), L().DesignHeight - 40);
  ASSERT_LT(L().height(), L().DesignHeight);
  L().RollButtonClick();
  EXPECT_FALSE(L().PageControl1->isHidden());
  EXPECT_EQ(L().height(), L().DesignHeight);
  L().RollButtonClick();
  EXPECT_TRUE(L().PageControl1->isHidden()) << "then up again";
  EXPECT_EQ(L().height(), L().DesignHeight - pagesHeight);
  // Made taller than its full height while rolled up, it rolls up to the same height.
  L().resize(L().width(), L().DesignHeight + 30);
  L().RollButtonClick();
  EXPECT_TRUE(L().PageControl1->isHidden());
  EXPECT_EQ(L().height(), L().DesignHeight - pagesHeight);
}

// The layer list and the text grid are one point smaller than the window's
// other texts, whatever interface font size the screen gives.
TEST_F(LayersWindowTest, TheListAndTheGridAreOnePointSmallerThanTheInterfaceFont) {
  const struct {
    int w, h, ppi;
  } screens[] = {{800, 600, 96}, {1920, 1080, 96}, {2560, 1600, 96}};
  for (const auto& c : screens) {
    SetScreenInfoOverride(TScreenInfo{c.w, c.h, c.ppi});
    TLayersWindow window(form->Document, *form->DialogHost, form.get());
    const int size = InterfaceFontSize;
    ASSERT_GE(size, 8) << c.w;
    EXPECT_EQ(window.UpDown1->font().pointSize(), size) << c.w;
    EXPECT_EQ(window.StringGrid1->font().pointSize(), size - 1) << c.w;
    EXPECT_EQ(window.ListBox1->font().pointSize(), size - 1) << c.w;
  }
  SetScreenInfoOverride(std::nullopt);
}

// With no picture open a page change still brings the Tools window to the
// current tool's page; the layer label stays empty, there is no layer.
TEST_F(LayersWindowTest, APageChangeWithNoPictureShowsTheToolsOptions) {
  ASSERT_FALSE(State().ProjectLoaded);
  const int toolPage = ToolInfo(State().CurrentTool).Page;
  const int other = toolPage == 0 ? 1 : 0;
  for (int page : {1, 0}) {
    form->RollUp->TabbedNotebook1->setCurrentIndex(other);
    L().PageControl1->setCurrentIndex(page);
    EXPECT_EQ(State().LayersPage, page);
    EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), toolPage) << "page " << page;
    EXPECT_TRUE(form->Label_layer->text().isEmpty()) << "page " << page;
  }
}

TEST_F(LayersWindowTest, PopupItemsRunTheirCommandsAndWaitForThoseNotThere) {
  OpenGrey(20, 10);
  AddLayer(2, 2, RGB(1, 1, 1));
  emit L().PopupMenu1->aboutToShow();
  const auto item = [&](const char* name) { return L().PopupMenu1->findChild<QAction*>(name); };
  ASSERT_NE(item("BlankLayer1"), nullptr);
  EXPECT_TRUE(item("BlankLayer1")->isEnabled());
  EXPECT_TRUE(item("grouplayers1")->isEnabled());
  EXPECT_TRUE(item("RenameLayer1")->isEnabled());
  EXPECT_EQ(item("Delete1")->isEnabled(), form->Commands->Wired("Delete1"));
  EXPECT_EQ(L().SpeedButton1->isEnabled(), form->Commands->Wired("Delete1"));
  EXPECT_FALSE(item("Group_Center1")->isEnabled()) << "no group yet";
  item("grouplayers1")->trigger();
  auto* dialog = form->findChild<TGroupLayersDlg*>();
  ASSERT_NE(dialog, nullptr);
  dialog->btnOk->click();
  form->Document.Layers.SetCurrentLayer(0);
  emit L().PopupMenu1->aboutToShow();
  EXPECT_FALSE(item("RenameLayer1")->isEnabled()) << "the background cannot be renamed";
  // With the background current only the layer's own commands wait; the
  // order commands and the alpha editor stay offered.
  const struct {
    const char* item;
    bool enabled;
  } rules[] = {{"Duplicate1", false},   {"CopytoObject1", false}, {"MergewithBackground1", false},
               {"Delete1", false},      {"BringtoFront1", true},  {"SendtoBack1", true},
               {"AlphaChannelEditor1", true}};
  for (const auto& r : rules) {
    const bool wired = std::string(r.item) == "AlphaChannelEditor1" || form->Commands->Wired(r.item);
    EXPECT_EQ(item(r.item)->isEnabled(), r.enabled && wired) << r.item;
  }
  EXPECT_FALSE(L().PopupMenu1->findChild<QMenu*>("CurrentLayerPosition1")->menuAction()->isEnabled());
}

// Every "Grouped Position" item goes through one handler, which runs the
// group command numbered the item's place in the submenu + 1. Layer a is
// 4 x 2 at (5, 4), b 6 x 3 at (12, 9): the group spans columns 5 to 17 and
// rows 4 to 11 of the 40 x 20 work area.
TEST_F(LayersWindowTest, EachGroupedPositionItemRunsTheGroupCommandOfItsPlacePlusOne) {
  OpenGrey(40, 20);
  const int a = AddLayer(4, 2, RGB(1, 1, 1));
  const int b = AddLayer(6, 3, RGB(2, 2, 2));
  const struct {
    int menuIndex;
    const char* item;
    int ax, ay, bx, by;
  } cases[] = {
      {0, "Group_AligntotheLeft1", 0, 4, 7, 9},       {1, "Group_AligntotheRight1", 27, 4, 34, 9},
      {2, "Group_Alignthetop1", 5, 0, 12, 5},         {3, "Group_AligntotheBottom1", 5, 12, 12, 17},
      {9, "Group_AlignEdgestoLeftmost1", 5, 4, 5, 9}, {12, "Group_AlignEdgestoBottommost1", 5, 10, 12, 9},
  };
  for (const auto& c : cases)
    for (bool byMenu : {false, true}) {
      State().ImageLayers[size_t(a)].X = 5, State().ImageLayers[size_t(a)].Y = 4;
      State().ImageLayers[size_t(b)].X = 12, State().ImageLayers[size_t(b)].Y = 9;
      State().LayerGroup = {a, b};
      if (byMenu)
        ASSERT_TRUE(form->Commands->Run(c.item)) << c.item;
      else
        form->Group_AligntotheLeft1Click(c.menuIndex);
      const std::string what = std::string(c.item) + (byMenu ? " from the menu" : " by its index");
      EXPECT_EQ(State().ImageLayers[size_t(a)].X, c.ax) << what;
      EXPECT_EQ(State().ImageLayers[size_t(a)].Y, c.ay) << what;
      EXPECT_EQ(State().ImageLayers[size_t(b)].X, c.bx) << what;
      EXPECT_EQ(State().ImageLayers[size_t(b)].Y, c.by) << what;
    }
}

TEST_F(LayersWindowTest, TheObjectsRepositoryWindowOpensAndPromotesAnObjectToALayer) {
  OpenGrey(20, 10);
  TBitmap object(8, 3, pf24bit);  // 4 x 3, opaque (black right half)
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) object.SetPixel(x, y, RGB(0, 150, 0));
  for (int y = 0; y < 3; ++y)
    for (int x = 4; x < 8; ++x) object.SetPixel(x, y, RGB(0, 0, 0));
  auto stream = std::make_unique<TMemoryStream>();
  object.SaveToStream(*stream);
  form->DialogHost->ObjectsRepository().push_back(std::move(stream));
  ASSERT_TRUE(form->Commands->Run("ObjectsWindow1"));
  auto* window = form->findChild<TObjectsform*>();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(window->ListView1->count(), 1);
  window->ListView1->item(0)->setSelected(true);
  window->SpeedButton5->click();
  ASSERT_EQ(State().ImageLayerCount, 1);
  EXPECT_EQ(Composite(3, 2), RGB(0, 150, 0));
}

}  // namespace
