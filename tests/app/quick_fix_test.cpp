// The Quick Fix panel and the task wizard on the main window: the live
// preview, "Suggest!", "Apply" through a selection, and the four tasks with
// and without a picture open.
#include "dialogs/quick_fix_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <filesystem>
#include <fstream>

#include "app/dialog_support.h"
#include "app/layers_window.h"
#include "app/paint_panel.h"
#include "app/retouch_operations.h"
#include "app/document_dialogs.h"
#include "dialogs/gradients_window.h"
#include "dialogs/lslider.h"
#include "dialogs/new_picture_dialog.h"
#include "dialogs/radio_group.h"
#include "dialogs/clone_source_window.h"
#include "dialogs/palette_grid.h"
#include "dialogs/task_wizard_form.h"
#include "platform/ui/common_dialogs.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shelltest::EditorWindowTest;

// A dark picture (a quarter of the levels): the chain has work to do.
void Darken(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.ScanLine(y);
    // Each byte of a three-bytes-a-pixel row becomes v / 4 + 10, which maps 0 to 10 and 255 to 73.
    for (int x = 0; x < b.Width() * 3; ++x) p[x] = uint8_t(p[x] / 4 + 10);
  }
  // Called after the direct ScanLine writes so the bitmap registers the change.
  b.Changed();
}

// Compares colours through GetPixel rather than raw bytes; pictures of different sizes count as
// unequal.
bool SameBytes(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

class QuickFixTest : public EditorWindowTest {
 protected:
  // Clears both static runners so a hook installed by one test cannot reach the next.
  void TearDown() override {
    TTaskWizardForm::Runner = nullptr;
    TNewPictureDialog::ModalRunner = nullptr;
    EditorWindowTest::TearDown();
  }
  // Runs the wizard command, failing the test if it does not run, and returns the panel, which may
  // be null.
  TQuickFix_Frame* OpenPanel() {
    EXPECT_TRUE(form->Commands->Run("QuickFixWizard1"));
    return form->DocDialogs->QuickFixPanel;
  }
  // Darkens the background after opening and refreshes the composite, so the panel starts from the
  // dark pixels.
  void OpenDark(const std::string& name, int w, int h) {
    Open(name, w, h);
    Darken(*State().Background);
    form->Document.Compositor.RefreshPicture(false);
  }
  // An opaque 20 x 10 layer of one grey at 0, 0; it becomes current.
  bool AddGreyLayer(uint8_t grey, const std::string& name) {
    // Each pixel is B = G = R = grey with its fourth byte 0, and the layer test checks that this
    // byte is kept.
    TBitmap layer(20, 10, pf32bit);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        uint8_t* p = layer.ScanLine(y) + 4 * x;
        p[0] = p[1] = p[2] = grey;
        p[3] = 0;
      }
    return form->Document.Layers.AddImageLayer(layer, -1, name);
  }
  // Marks SelectionMask[x][y] = 1 over the rectangle, right and bottom edges excluded, on a
  // cleared mask. It then writes selection file 0 and switches the selection on.
  void SelectRect(const TRect& r) {
    form->Selection.ClearSelectionMask();
    for (int x = r.Left; x < r.Right; ++x)
      for (int y = r.Top; y < r.Bottom; ++y) State().SelectionMask[x][y] = 1;
    form->Selection.WriteSelectionFile(0);
    form->Selection.EnableSelection();
  }
};

// Closing the last picture takes the panel along; closing one of two keeps it.
TEST_F(QuickFixTest, ClosingTheLastProjectHidesThePanel) {
  Open("one.bmp", 60, 40);
  Open("two.bmp", 60, 40);
  TQuickFix_Frame* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  // Chiudi1Click closes the current project; with one project left the panel stays visible.
  form->Chiudi1Click();
  EXPECT_EQ(State().ProjectCount, 1);
  EXPECT_TRUE(panel->isVisible());
  form->Chiudi1Click();
  EXPECT_EQ(State().ProjectCount, 0);
  EXPECT_FALSE(panel->isVisible()) << "the panel outlived the last picture";
}

TEST_F(QuickFixTest, ThePanelShowsAFittedPreviewThatFollowsTheSliders) {
  OpenDark("preview.bmp", 200, 100);
  TQuickFix_Frame* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  // A freshly opened panel has every slider at 0.
  for (TLSlider* s : panel->Sliders()) EXPECT_EQ(s->SliderPos(), 0);
  const TBitmap& base = panel->PreviewBase();
  EXPECT_LE(base.Width(), panel->PreviewWidth());
  EXPECT_LE(base.Height(), panel->PreviewHeight());
  // 200 x 100 has an aspect of 2, which the fitted base must keep within 0.05.
  EXPECT_NEAR(double(base.Width()) / base.Height(), 2.0, 0.05) << "fitted with its aspect";
  TBitmap before;
  before.Assign(panel->PreviewPicture());
  // A slider moved by the user reports and the preview changes.
  panel->TrackBar_Gamma->SetSliderPos(200);
  // SetSliderPos alone does not report, so the change handler is called the way the slider calls
  // it. It produces a new preview and leaves the base alone.
  panel->TrackBar_HistoStretchChange(panel->TrackBar_Gamma, 200);
  EXPECT_FALSE(SameBytes(before, panel->PreviewPicture())) << "gamma lightens the preview";
  EXPECT_TRUE(SameBytes(base, panel->PreviewBase())) << "the base stays for the next move";
  // Set by code (the updating flag): nothing reports.
  int reports = 0;
  // The wrapper counts reports and still forwards each one to the panel's own handler.
  auto previous = panel->OnChange;
  panel->OnChange = [&](QObject* s, int p) {
    ++reports;
    previous(s, p);
  };
  // While Updating is set the handler does not report; once it is cleared, the same call reports
  // once.
  panel->Updating = true;
  panel->TrackBar_HistoStretchChange(panel->TrackBar_Gamma, 100);
  panel->Updating = false;
  EXPECT_EQ(reports, 0);
  panel->TrackBar_HistoStretchChange(panel->TrackBar_Gamma, 100);
  EXPECT_EQ(reports, 1);
}

// The preview base fills the view along its longer side: wide pictures take
// the view's whole width, tall ones its whole height.
TEST_F(QuickFixTest, ThePreviewIsFittedIntoTheWholeView) {
  // wide chooses which side of the base must equal the view exactly; the other side may be
  // shorter.
  struct TCase {
    const char* name;
    int w, h;
    bool wide;
  };
  const TCase cases[] = {{"wide.bmp", 1600, 100, true}, {"tall.bmp", 100, 1600, false}, {"big.bmp", 3000, 900, true}};
  for (const TCase& c : cases) {
    // Each case opens another picture and runs the command again for the same panel.
    Open(c.name, c.w, c.h);
    TQuickFix_Frame* panel = OpenPanel();
    ASSERT_NE(panel, nullptr);
    const QLabel* view = panel->ImagingView1;
    ASSERT_GT(view->width(), 50) << c.name;
    ASSERT_GT(view->height(), 50) << c.name;
    const TBitmap& base = panel->PreviewBase();
    if (c.wide) {
      EXPECT_EQ(base.Width(), view->width()) << c.name;
      EXPECT_LE(base.Height(), view->height()) << c.name;
    } else {
      EXPECT_EQ(base.Height(), view->height()) << c.name;
      EXPECT_LE(base.Width(), view->width()) << c.name;
    }
    EXPECT_EQ(panel->PreviewWidth(), view->width()) << c.name;
    EXPECT_EQ(panel->PreviewHeight(), view->height()) << c.name;
  }
}

// Dragging a slider leaves the preview alone; letting it go reports once.
TEST_F(QuickFixTest, ASliderReportsWhenLetGoNotWhileDragged) {
  OpenDark("drag.bmp", 120, 90);
  TQuickFix_Frame* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  std::vector<int> reports;
  auto previous = panel->OnChange;
  panel->OnChange = [&](QObject* s, int p) {
    reports.push_back(p);
    previous(s, p);
  };
  TLSlider* s = panel->TrackBar_Gamma;
  // Builds a mouse event at x, half-way up the slider. A press has the left button as both the
  // changed and the held button, a move changes none while the left is held, and a release changes
  // the left with none held.
  auto send = [s](QEvent::Type type, int x) {
    const QPointF pos(x, s->height() / 2);
    QMouseEvent e(type, pos, s->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &e);
  };
  SliderChangingAllowed = true;
  send(QEvent::MouseButtonPress, s->ValueToPos());
  send(QEvent::MouseMove, s->ValueToPos() + 30);
  // A timer tick between the two moves still must not report during the drag.
  s->TimerTick();
  send(QEvent::MouseMove, s->ValueToPos() + 30);
  EXPECT_TRUE(reports.empty()) << "a drag does not recompute the preview";
  // The release reports once with the final position, which is above 0 after the move of 30 pixels
  // to the right.
  send(QEvent::MouseButtonRelease, s->ValueToPos());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], s->SliderPos());
  EXPECT_GT(reports[0], 0);
}

TEST_F(QuickFixTest, SuggestProposesStrengthsWithoutASecondPreview) {
  OpenDark("suggest.bmp", 120, 90);
  TQuickFix_Frame* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  int reports = 0;
  auto previous = panel->OnChange;
  panel->OnChange = [&](QObject* s, int p) {
    ++reports;
    previous(s, p);
  };
  // Suggest sets the sliders from code, so OnChange stays silent, yet the preview is recomputed.
  // The dark picture gets HistoStretch 255.
  panel->ButtonSuggest->click();
  EXPECT_EQ(reports, 0) << "setting the proposed strengths runs no preview";
  EXPECT_EQ(panel->TrackBar_HistoStretch->SliderPos(), 255) << "a dark picture is stretched fully";
  EXPECT_FALSE(SameBytes(panel->PreviewBase(), panel->PreviewPicture())) << "the preview shows the correction";
  // The preview is lighter than the base.
  EXPECT_GT(GetGValue(panel->PreviewPicture().GetPixel(40, 40)), GetGValue(panel->PreviewBase().GetPixel(40, 40)));
}

// The chain works on the whole background, so the selection holds the
// change back everywhere, also outside a smaller work area.
TEST_F(QuickFixTest, ApplyThroughASelectionChangesOnlyTheSelectedPart) {
  const struct {
    const char* name;
    TRect workArea;
  } cases[] = {{"apply.bmp", {0, 0, 60, 40}}, {"apply_area.bmp", {20, 10, 60, 40}}};
  // In the second case the work area starts at x 20, so selected pixels 0 to 19 lie outside it and
  // must change all the same.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDark(c.name, 60, 40);
    State().SetWorkArea(c.workArea);
    SelectRect({0, 0, 30, 40});
    TQuickFix_Frame* panel = OpenPanel();
    ASSERT_NE(panel, nullptr);
    TBitmap before;
    before.Assign(*State().Background);
    panel->TrackBar_Gamma->SetSliderPos(180);
    panel->TrackBar_Contrast->SetSliderPos(60);
    const int undo = State().UndoPosition;
    // One undo step must be added. More than 600 of the 1200 selected pixels must change and none
    // in x 30 to 59, and every slider returns to 0.
    panel->Button_Test->click();
    EXPECT_EQ(State().UndoPosition, undo + 1);
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        if (State().Background->GetPixel(x, y) != before.GetPixel(x, y)) ++(x < 30 ? changedInside : changedOutside);
    EXPECT_GT(changedInside, 30 * 40 / 2);
    EXPECT_EQ(changedOutside, 0);
    for (TLSlider* s : panel->Sliders()) EXPECT_EQ(s->SliderPos(), 0) << "the sliders go back to 0";
  }
}

TEST_F(QuickFixTest, ApplyOnALayerWorksOnTheLayerWhereTheSelectionCoversIt) {
  OpenDark("layer.bmp", 60, 40);
  ASSERT_TRUE(AddGreyLayer(40, "fix"));
  State().ImageLayers[1].X = 10;
  State().ImageLayers[1].Y = 5;
  form->Document.Layers.SetCurrentLayer(1);
  SelectRect({0, 0, 20, 40});  // covers the layer's left half (picture x 10..19)
  TQuickFix_Frame* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  TBitmap background;
  background.Assign(*State().Background);
  panel->TrackBar_Gamma->SetSliderPos(200);
  panel->Button_Test->click();
  TBitmap result;
  // The layer sits at (10, 5), so row 3 is picture y 8. Layer x 2 is picture x 12, inside the
  // selection, and layer x 15 is picture x 25, outside it; byte 3 of the pixel must stay 0.
  form->Document.Layers.LoadLayerBitmap(false, 1, result);
  EXPECT_NE(result.ScanLine(3)[4 * 2], 40) << "inside the selection";
  EXPECT_EQ(result.ScanLine(3)[4 * 15], 40) << "outside the selection";
  EXPECT_EQ(result.ScanLine(3)[4 * 2 + 3], 0) << "the transparency stays";
  EXPECT_TRUE(SameBytes(background, *State().Background)) << "the background is not touched";
}

// Choosing another layer in the Layers window changes no pixel, yet the panel
// takes the new current layer as its picture.
TEST_F(QuickFixTest, ThePreviewFollowsTheCurrentLayer) {
  // The grey-250 layer is added and then layer 0 is made current again, so the panel first shows
  // the dark background.
  OpenDark("current.bmp", 60, 40);
  ASSERT_TRUE(AddGreyLayer(250, "white"));
  form->Document.Layers.SetCurrentLayer(0);
  form->Document.SetPictureUnchanged(false);
  form->Document.RefreshPicture();
  TQuickFix_Frame* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  TBitmap background;
  background.Assign(panel->PreviewBase());
  const auto centre = [](const TBitmap& b) { return GetGValue(b.GetPixel(b.Width() / 2, b.Height() / 2)); };
  ASSERT_LT(centre(background), 200) << "the dark background";
  // Choosing row 1 and calling the list's click handler makes image layer 1 current; the preview
  // base must then show its grey of 250.
  form->Form22->ListBox1->setCurrentRow(1);
  form->Form22->ListBox1Click();
  ASSERT_EQ(State().CurrentImageLayer, 1);
  EXPECT_FALSE(SameBytes(background, panel->PreviewBase()));
  EXPECT_EQ(centre(panel->PreviewBase()), 250) << "the white layer";
}

TEST_F(QuickFixTest, ClosingHidesThePanelAndItsPreviewFollowsThePicture) {
  OpenDark("close.bmp", 80, 60);
  TQuickFix_Frame* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  TBitmap before;
  before.Assign(panel->PreviewBase());
  // A change of the picture renews the preview while the panel shows.
  ASSERT_TRUE(form->Commands->Run("InvertColors1"));
  // While the panel shows, an invert renews the base; once Done hides it, a second invert leaves
  // the base as it was.
  EXPECT_FALSE(SameBytes(before, panel->PreviewBase()));
  panel->ButtonDone->click();
  EXPECT_TRUE(panel->isHidden());
  before.Assign(panel->PreviewBase());
  ASSERT_TRUE(form->Commands->Run("InvertColors1"));
  EXPECT_TRUE(SameBytes(before, panel->PreviewBase())) << "a hidden panel is left alone";
  // Opening again starts from 0.
  panel->TrackBar_Saturation->SetSliderPos(50);
  // The same panel object comes back, and the slider moved while it was hidden is set back to 0.
  EXPECT_EQ(OpenPanel(), panel) << "one panel for the whole session";
  EXPECT_EQ(panel->TrackBar_Saturation->SliderPos(), 0);
}

TEST(QuickFixPanel, ThePreviewPanelFollowsTheScreenHeight) {
  // Opening grows the view by 100 on screens above 700 pixels; below 750 the
  // panel stays 180 high.
  const struct {
    // screen is the height passed to the panel, grows says whether the test calls GrowPreview(100)
    // as opening does, panel is the fixed height of Panel4, and viewAtLeast is the view's minimum:
    // 110, or 210 once grown.
    int screen;
    bool grows;
    int panel, viewAtLeast;
  } cases[] = {{700, false, 180, 110}, {720, true, 180, 210}, {749, true, 180, 210}, {750, true, 230, 210},
               {1024, true, 230, 210}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    TQuickFix_Frame panel(c.screen, nullptr);
    if (c.grows) panel.GrowPreview(100);
    EXPECT_EQ(panel.Panel4->maximumHeight(), c.panel);
    EXPECT_EQ(panel.Panel4->minimumHeight(), c.panel);
    EXPECT_EQ(panel.ImagingView1->minimumHeight(), c.viewAtLeast);
  }
}

TEST_F(QuickFixTest, TheWizardExplainsEachTask) {
  // The wizard is never shown, so isVisibleTo checks visibility relative to the wizard.
  // Panel_options appears for tasks 0 and 1 only, each with its own radio group.
  for (int task = 0; task < 4; ++task) {
    TTaskWizardForm wizard;
    wizard.SetTask(task, files.string(), nullptr);
    const std::string text = wizard.Memo1->toPlainText().toStdString();
    EXPECT_EQ(text.rfind("Description:\n\n", 0), 0u) << task;
    EXPECT_NE(text.find(TaskTexts(task).front()), std::string::npos) << task;
    EXPECT_NE(text.find("I am Ready to help you to perform this Task..press the \"Do Task\" button"),
              std::string::npos);
    EXPECT_EQ(wizard.Label_TaskTitle->text().toStdString(), TaskTitle(task));
    EXPECT_EQ(wizard.Panel_options->isVisibleTo(&wizard), task <= 1) << task;
    EXPECT_EQ(wizard.RadioGroup_Recolor->isVisibleTo(&wizard), task == 0);
    EXPECT_EQ(wizard.RadioGroup_Redeye->isVisibleTo(&wizard), task == 1);
  }
  EXPECT_EQ(TaskTitle(3), "Quick Fix Photo");
}

TEST_F(QuickFixTest, QuickFixAPhotoWithoutAPictureAsksThenMakesOneAndOpensThePanel) {
  ASSERT_FALSE(State().ProjectLoaded);
  messages.answer = mrNo;
  int newPictures = 0, wizards = 0;
  // Chooses the first preference, sets 64 x 48 and presses BitBtn1, making a picture without any
  // modal dialog.
  TNewPictureDialog::ModalRunner = [&](TNewPictureDialog& d) {
    ++newPictures;
    d.Preference_RadioGroup->SetItemIndex(0);
    d.Preference_RadioGroupClick();
    d.Width_SpinEdit->setValue(64);
    d.Height_Spinedit->setValue(48);
    d.BitBtn1->click();
  };
  // Checks that the wizard was set to task 3 and accepts it.
  TTaskWizardForm::Runner = [&](TTaskWizardForm& w) {
    ++wizards;
    EXPECT_EQ(w.Task(), 3);
    return int(QDialog::Accepted);
  };
  // With no project and the answer No, RunTask asks once, runs the new-picture dialog, runs the
  // wizard and then shows the panel.
  form->RunTask(3);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "There are no pictures loaded in the editor, do you want to load a new one?");
  EXPECT_EQ(messages.boxes[0].type, mtConfirmation);
  EXPECT_EQ(newPictures, 1);
  EXPECT_EQ(wizards, 1);
  EXPECT_TRUE(State().ProjectLoaded);
  ASSERT_NE(form->DocDialogs->QuickFixPanel, nullptr);
  EXPECT_TRUE(form->DocDialogs->QuickFixPanel->isVisible());
}

TEST_F(QuickFixTest, AnsweringYesOpensAPictureFirst) {
  const std::string file = doctest::WritePatternBmp(files / "chosen.bmp", 30, 20, 1).string();
  messages.answer = mrYes;
  int opens = 0;
  // Stands in for the file chooser: counts the calls and returns the one written file.
  form->OpenChooser = [&](const std::string&) {
    ++opens;
    return std::vector<std::string>{file};
  };
  TTaskWizardForm::Runner = [](TTaskWizardForm&) { return int(QDialog::Accepted); };
  form->RunTask(2);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(State().PictureWidth, 30);
  // Task 2 leaves tool 32, the same value the task table below expects for task 2.
  EXPECT_EQ(State().CurrentTool, 32);
}

// With still no picture after the question, "Do Task" sets the task up
// all the same, ready for the picture to come; the Quick Fix panel waits
// for a picture.
TEST_F(QuickFixTest, DoTaskWithStillNoPictureSetsTheTaskUpWithoutAnotherMessage) {
  messages.answer = mrNo;
  // BitBtn2 leaves the dialog without a picture, so no project exists when the wizard accepts.
  TNewPictureDialog::ModalRunner = [](TNewPictureDialog& d) { d.BitBtn2->click(); };
  TTaskWizardForm::Runner = [](TTaskWizardForm& w) {
    w.RadioGroup_Redeye->SetItemIndex(1);
    return int(QDialog::Accepted);
  };
  // Redeye option 1 gives tool 23 and psRedEye even without a picture, and no second box appears.
  form->RunTask(1);
  EXPECT_FALSE(State().ProjectLoaded);
  ASSERT_EQ(messages.boxes.size(), 1u) << "only the question";
  EXPECT_EQ(State().CurrentTool, 23);
  EXPECT_EQ(State().EditMode, psRedEye);
  // Task 3 asks its question again as the second box and leaves the panel unshown.
  form->RunTask(3);
  EXPECT_EQ(messages.boxes.size(), 2u);
  EXPECT_FALSE(form->DocDialogs->QuickFixPanel && form->DocDialogs->QuickFixPanel->isVisible());
}

TEST_F(QuickFixTest, TheTasksSetTheMainWindowUpAndTheSidePanelShowsThePaintSource) {
  Open("tasks.bmp", 40, 30);
  int gradientLoads = 0;
  std::string gradientStart;
  // A user folder that must still be there after the gradient option has loaded from the presets.
  form->Settings.LastFolder_Gradients = "/my/gradients";
  form->DocDialogs->LoadGradient = [&](const std::string& start) {
    ++gradientLoads;
    gradientStart = start;
  };
  // "Load Palette from file.." reads the file the dialog gives.
  const fs::path palette = files / "three.vdl";
  // Three decimal colour values, one a line; the palette grid must end up with three colours.
  std::ofstream(palette) << "255\n65280\n16711680\n";
  std::vector<std::string> fileDialogs;
  SetFileDialogHook([&](const TFileDialogRequest& r) {
    fileDialogs.push_back(r.Title);
    return palette.string();
  });
  TPaintPanel& panel = *form->PaintPanel;
  struct Case {
    int task, option;
    int editMode, page, retouchItem;  // what the panel shows (item -1: not the retouch page)
    int tool;
  };
  // Each row gives the task, the option chosen in both radio groups, and the expected edit mode,
  // page, retouch row (-1 when not checked) and tool.
  const Case cases[] = {{0, 1, 12, kPageRetouch, 10, 30},
                        {0, 0, psColor, kPageColor, -1, 30},
                        {1, 0, psRedEye, kPageRetouch, 0, 30},
                        {1, 1, psRedEye, kPageRetouch, 0, 23},
                        {2, 0, psContrast, kPageRetouch, 3, 32}};
  for (const Case& c : cases) {
    // The panel on another retouch row before each task.
    panel.SetEditMode(psContrast);
    // psContrast puts the retouch combo on row 3, so each task has to move it.
    ASSERT_EQ(panel.ComboBox_Retouch->currentIndex(), 3);
    TTaskWizardForm::Runner = [&](TTaskWizardForm& w) {
      w.RadioGroup_Recolor->SetItemIndex(c.option);
      w.RadioGroup_Redeye->SetItemIndex(c.option);
      return int(QDialog::Accepted);
    };
    form->RunTask(c.task);
    const std::string what = "task " + std::to_string(c.task) + " option " + std::to_string(c.option);
    EXPECT_EQ(State().EditMode, c.editMode) << what;
    EXPECT_EQ(panel.PageControl_EditMode->currentIndex(), c.page) << what;
    if (c.retouchItem >= 0) {
      EXPECT_EQ(panel.ComboBox_Retouch->currentIndex(), c.retouchItem) << what;
    }
    if (c.task == 1) {
      EXPECT_FALSE(panel.GroupBox_EyeColor->isHidden()) << "the eye colours of Anti Red-Eye";
    }
    EXPECT_EQ(State().CurrentTool, c.tool) << what;
  }
  EXPECT_EQ(gradientLoads, 1) << "only the gradient option loads a gradient";
  // The single gradient load starts in GradientPresetsFolder, while the user's last gradient
  // folder setting is kept.
  EXPECT_EQ(gradientStart, ::GradientPresetsFolder) << "the load starts among the presets";
  EXPECT_EQ(form->Settings.LastFolder_Gradients, "/my/gradients") << "the user's own folder is kept";
  ASSERT_NE(form->gradientform, nullptr);
  EXPECT_EQ(form->gradientform->ComboBox1->currentIndex(), 8) << "Hue&Sat.";
  // The palette option: painting in Hue&Sat. with the colours of a palette file.
  EXPECT_EQ(panel.ComboBox_ColorBlendMode->currentIndex(), 8);
  EXPECT_EQ(panel.Blend.Mode, 8);
  ASSERT_EQ(fileDialogs, std::vector<std::string>{"Load a Color Palette"});
  EXPECT_EQ(panel.PaletteGrid1->NumberOfColors(), 3);
  // The clone task brings up the Clone Source window with the clone brush.
  EXPECT_TRUE(form->Form8 && form->Form8->isVisible());
  SetFileDialogHook(nullptr);

  // Cancel does nothing.
  TTaskWizardForm::Runner = [](TTaskWizardForm&) { return int(QDialog::Rejected); };
  // A rejected wizard leaves the edit mode and the retouch row as they were, and releases the
  // wizard form.
  panel.SetEditMode(psContrast);
  form->RunTask(1);
  EXPECT_EQ(State().EditMode, psContrast);
  EXPECT_EQ(panel.ComboBox_Retouch->currentIndex(), 3);
  EXPECT_EQ(form->DocDialogs->TaskWizardForm.data(), nullptr) << "the wizard is released";
}

}  // namespace
