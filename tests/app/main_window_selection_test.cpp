// The "Selection" menu, the selection tool bar and the canvas menu's
// work-area items in the main window (offscreen): what each item changes,
// when it can run, the moving and painting selection tools, and a selection
// that travels with its parked project.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "app/open_picture_dialog.h"
#include "app/program_folders.h"
#include "app/selection_commands.h"
#include "dialogs/transform_selection_dialog.h"
#include "app/tool_windows.h"
#include "common/file_size_limit.h"
#include <QSlider>
#include "paint_window_fixture.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;
using painttest::PaintWindowTest;

class MainWindowSelectionTest : public PaintWindowTest {
 protected:
  bool Enabled(const char* name) { return form->Commands->Action(name)->isEnabled(); }
};

TEST_F(MainWindowSelectionTest, MenuItemsSelectUndoRedoInvertAndSwitchTheSelection) {
  OpenPicture(40, 30);
  EXPECT_FALSE(Enabled("UndoSelection"));
  EXPECT_FALSE(Enabled("Inverti1")) << "needs a selection";
  EXPECT_TRUE(form->Commands->Action("SpeedButton_HideSelection")->isChecked()) << "no selection: the button is down";
  State().SetWorkArea(Rect(5, 5, 15, 10));
  ASSERT_TRUE(Run("SelectAll1"));
  EXPECT_TRUE(State().SelectionActive);
  EXPECT_EQ(SelectedCells(), 11 * 6) << "the work area and one column and row more";
  EXPECT_EQ(State().WorkArea, Rect(0, 0, 40, 30));
  EXPECT_FALSE(form->Commands->Action("SpeedButton_HideSelection")->isChecked());
  EXPECT_FALSE(Enabled("UndoSelection")) << "there was no mask file to keep";
  ASSERT_TRUE(Run("Inverti1"));
  EXPECT_EQ(SelectedCells(), 1200 - 66);
  EXPECT_TRUE(Enabled("UndoSelection"));
  EXPECT_TRUE(Enabled("SpeedButton_UndoSelection"));
  ASSERT_TRUE(Run("SpeedButton_UndoSelection"));
  EXPECT_EQ(SelectedCells(), 66);
  EXPECT_TRUE(Enabled("RedoSelection"));
  ASSERT_TRUE(Run("RedoSelection"));
  EXPECT_EQ(SelectedCells(), 1134);

  // "Disable Selection" keeps the mask; the button brings it back.
  ASSERT_TRUE(Run("Disattiva1"));
  EXPECT_FALSE(State().SelectionActive);
  EXPECT_TRUE(form->Selection.MaskFileExists());
  EXPECT_FALSE(Enabled("Inverti1"));
  QAction* hide = form->Commands->Action("SpeedButton_HideSelection");
  hide->trigger();
  EXPECT_TRUE(State().SelectionActive);
  EXPECT_FALSE(hide->isChecked());
  EXPECT_EQ(SelectedCells(), 1134) << "enabled again without recomputation";
}

// A selection drawn while the disk is full: its undo copy cannot be written.
// The failed command shows one box and leaves the earlier selection as it was.
TEST_F(MainWindowSelectionTest, ASelectionDrawnOnAFullDiskShowsOneBoxAndKeepsTheEarlierSelection) {
  OpenPicture(200, 150);  // a mask file of more than 30,000 bytes
  form->SelectTool(14);
  TGeometricOptions o = form->RollUp->GeometricOptions();
  o.Filled = true;
  o.Antialias = false;
  form->RollUp->SetGeometricOptions(o);
  const auto drag = [&](TPoint a, TPoint b) {
    Press(a);
    Tick(b);
    Release(b);
  };
  drag({10, 10}, {50, 50});
  ASSERT_TRUE(State().SelectionActive);
  const int cells = SelectedCells();
  ASSERT_GT(cells, 1000);
  const std::string maskBefore = doctest::ReadFileText(form->Selection.MaskFileName());
  const int undoPosition = State().SelectionUndoPosition;

  messages.boxes.clear();
  {
    // Files of this process may not grow past 20,000 bytes for a moment.
    testsupport::FileSizeLimit full(20000);
    drag({100, 60}, {150, 120});
  }

  ASSERT_EQ(messages.boxes.size(), 1u) << "one failed command, one box";
  // The undo copy's own box.
  EXPECT_EQ(messages.boxes[0].text.rfind("Error writing", 0), 0u) << messages.boxes[0].text;
  EXPECT_EQ(SelectedCells(), cells) << "the earlier selection stays";
  EXPECT_TRUE(State().SelectionActive);
  EXPECT_EQ(doctest::ReadFileText(form->Selection.MaskFileName()), maskBefore);
  EXPECT_EQ(State().SelectionUndoPosition, undoPosition);
}

TEST_F(MainWindowSelectionTest, DisablingTheSelectionTurnsSubtractIntoReplace) {
  OpenPicture(20, 20);
  ASSERT_TRUE(Run("SelectAll1"));
  form->ComboBox_SelMode->setCurrentIndex(2);
  ASSERT_TRUE(Run("Disattiva1"));
  EXPECT_EQ(form->ComboBox_SelMode->currentIndex(), 0);
  // The mode list changes only from its dropped-down list, not by the wheel.
  QWheelEvent wheel(QPointF(5, 5), form->ComboBox_SelMode->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(form->ComboBox_SelMode, &wheel);
  EXPECT_EQ(form->ComboBox_SelMode->currentIndex(), 0);
}

// One tick of the marching outline: the counter steps (101 wraps to 0), and
// every outline point on the view becomes white where (x + y + counter) mod 10
// is below 6 and black elsewhere, also while a mouse button is held (a
// redraw during the press starts the timer again).
TEST_F(MainWindowSelectionTest, TheOutlineMarchesInDiagonalStripesOfSixWhiteAndFourBlack) {
  OpenPicture(40, 30);
  ASSERT_TRUE(Run("SelectAll1"));
  ASSERT_TRUE(State().ViewBitmap && !State().ViewBitmap->Empty());
  TBitmap& view = *State().ViewBitmap;
  const auto grey = [&](TPoint p) {
    uint8_t* q = view.ScanLine(p.Y) + size_t(p.X) * 3;
    q[0] = q[1] = q[2] = 128;
  };
  const auto shade = [&](TPoint p) { return view.ScanLine(p.Y)[size_t(p.X) * 3 + 1]; };
  struct TCase {
    TPoint point;
    int counterBefore;
    bool mouseDown;
    int counterAfter;
    uint8_t shade;
  };
  const TCase cases[] = {
      {{3, 4}, 100, false, 0, 0},   // (3 + 4 + 0) mod 10 = 7: black
      {{3, 4}, 2, false, 3, 255},   // (3 + 4 + 3) mod 10 = 0: white
      {{3, 4}, 5, false, 6, 255},   // 13 mod 10 = 3
      {{0, 0}, 5, false, 6, 0},     // 6 is not below 6
      {{0, 0}, 4, false, 5, 255},   // 5 is
      {{12, 7}, 40, false, 41, 255},  // 12 + 7 + 41 = 60: white
      {{12, 7}, 46, false, 47, 0},    // 66: black
      {{3, 4}, 2, true, 3, 255},    // a held button does not stop it
      {{0, 0}, 5, true, 6, 0},
  };
  for (const TCase& c : cases) {
    State().MouseIsDown = c.mouseDown;
    grey(c.point);
    // Points off the view are passed over.
    form->Zoom.SelectionOutline = {{-1, 2}, c.point, {view.Width(), 0}, {2, view.Height()}};
    form->MarchCounter = c.counterBefore;
    form->Timer_SelectionsTimer();
    State().MouseIsDown = false;
    EXPECT_EQ(form->MarchCounter, c.counterAfter);
    EXPECT_EQ(int(shade(c.point)), int(c.shade))
        << "point (" << c.point.X << ", " << c.point.Y << ") counter " << c.counterAfter << " mouse down "
        << c.mouseDown;
    EXPECT_EQ(form->Timer_Selections->interval(), 800);
  }
}

TEST_F(MainWindowSelectionTest, FeatherAsksItsRadiusAndRemembersIt) {
  OpenPicture(60, 40);
  State().SetWorkArea(Rect(20, 10, 40, 30));
  ASSERT_TRUE(Run("SelectAll1"));
  AnswerQueries({2});
  ASSERT_TRUE(Run("Applicasfumatura1"));
  ASSERT_EQ(queryTitles.size(), 1u);
  EXPECT_EQ(queryTitles[0], "Apply Feather");
  EXPECT_EQ(queryShown[0], 1.0) << "the stored radius, 1 by default";
  EXPECT_EQ(ReadSettingFloat("general_settings", "selection_feather", 0), 2.0);
  EXPECT_GT(MaskByte(20, 20), 0) << "the edge is soft";
  EXPECT_LT(MaskByte(18, 20), 255);
  EXPECT_EQ(MaskByte(30, 20), 0) << "the middle, beyond the blur's reach, stays selected";
  AnswerQueries({9}, false);
  const int position = State().SelectionUndoPosition;
  ASSERT_TRUE(Run("SpeedButton_Feather"));
  EXPECT_EQ(State().SelectionUndoPosition, position) << "Cancel changes nothing";
}

TEST_F(MainWindowSelectionTest, ImportsComeThroughTheFileDialogAndABadFileIsReported) {
  OpenPicture(20, 10);
  TBitmap red(20, 10, pf24bit);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) red.SetPixel(x, y, RGB(255, 0, 0));
  red.SaveToFile(files / "red.bmp");
  fileAnswer = (files / "red.bmp").string();
  ASSERT_TRUE(Run("AsBlackWhiteSelection1"));
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].FilterIndex, 2) << "the \"Selections\" filter";
  {
    // The dialog gets the preview pane of the open-picture dialog.
    ASSERT_TRUE(fileRequests[0].Prepare);
    QFileDialog dialog;
    fileRequests[0].Prepare(dialog);
    auto* pane = static_cast<TPicturePreviewPane*>(dialog.findChild<QWidget*>(TPicturePreviewPane::kObjectName));
    ASSERT_NE(pane, nullptr);
    emit dialog.currentChanged(QString::fromStdString(fileAnswer));
    EXPECT_EQ(pane->Info()->text().toStdString(), "20 x 10\nPages: 1");
    EXPECT_FALSE(pane->Picture()->pixmap().isNull());
  }
  EXPECT_EQ(MaskByte(3, 3), 85);
  EXPECT_TRUE(State().SelectionActive);
  EXPECT_EQ(form->Settings.LastFolder_Selections, files.string() + "/");
  // The "Transform Selection" window comes up to place the import.
  ASSERT_TRUE(form->Form9);
  form->Form9->reject();
  QCoreApplication::processEvents();
  EXPECT_EQ(MaskByte(3, 3), 85) << "closed without OK, the import stays as it was";

  std::ofstream(files / "bad.bmp") << "not a picture";
  fileAnswer = (files / "bad.bmp").string();
  messages.boxes.clear();
  ASSERT_TRUE(Run("AsGrayScaleSelection1"));
  ASSERT_EQ(messages.boxes.size(), 1u);
  // The reader's error goes to the program's error report.
  EXPECT_EQ(messages.boxes[0].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[0].text;
  EXPECT_GT(messages.boxes[0].text.size(), std::string(kUnexpectedErrorMessage).size()) << "with the reason";
  EXPECT_EQ(MaskByte(3, 3), 85) << "the selection stays";
  fileAnswer.clear();
  ASSERT_TRUE(Run("SpeedButton_ImportSelection"));
  EXPECT_EQ(MaskByte(3, 3), 85) << "Cancel changes nothing";
}

TEST_F(MainWindowSelectionTest, SaveToFileAndMemoryKeepTheMask) {
  OpenPicture(20, 10);
  EXPECT_FALSE(Enabled("ReadfromMemory1"));
  State().SetWorkArea(Rect(2, 2, 6, 6));
  ASSERT_TRUE(Run("SelectAll1"));
  fileAnswer = (files / "saved.bmp").string();
  ASSERT_TRUE(Run("Salva1"));
  ASSERT_FALSE(fileRequests.empty());
  EXPECT_FALSE(fileRequests.back().OverwritePrompt) << "the save dialog asks nothing of its own";
  TBitmap saved;
  LoadMaskPicture(fileAnswer, saved);
  EXPECT_EQ(saved.ScanLine(3)[3], 0);
  EXPECT_EQ(saved.ScanLine(7)[7], 255);
  ASSERT_TRUE(Run("SavetoMemory1"));
  EXPECT_TRUE(Enabled("ReadfromMemory1"));
  ASSERT_TRUE(Run("Inverti1"));
  ASSERT_TRUE(Run("ReadfromMemory1"));
  EXPECT_EQ(SelectedCells(), 25);

  // A save that fails goes to the program's error report; an unreadable
  // memory file is reported in the selection's own box; the selection stays.
  messages.boxes.clear();
  fileAnswer = (files / "no such folder" / "saved.bmp").string();
  ASSERT_TRUE(Run("Salva1"));
  ASSERT_EQ(messages.boxes.size(), 1u) << "a save that failed says so";
  EXPECT_EQ(messages.boxes[0].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[0].text;
  std::ofstream(form->SelectionCommands.MemoryFileName(), std::ios::binary | std::ios::trunc) << "damaged";
  const int position = State().SelectionUndoPosition;
  messages.boxes.clear();
  ASSERT_TRUE(Run("ReadfromMemory1"));
  ASSERT_EQ(messages.boxes.size(), 1u) << "an unreadable memory file is reported";
  EXPECT_NE(messages.boxes[0].text.find("The selection stays as it was."), std::string::npos)
      << messages.boxes[0].text;
  EXPECT_EQ(SelectedCells(), 25);
  EXPECT_EQ(State().SelectionUndoPosition, position);
}

TEST_F(MainWindowSelectionTest, AParkedProjectKeepsItsMaskUndoFilesMemoryAndPosition) {
  OpenPicture(20, 10, RGB(1, 1, 1), "first.bmp");
  State().SetWorkArea(Rect(1, 1, 3, 3));
  ASSERT_TRUE(Run("SelectAll1"));
  ASSERT_TRUE(Run("SavetoMemory1"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Run("Inverti1"));
  ASSERT_TRUE(Run("UndoSelection"));
  ASSERT_EQ(State().SelectionUndoPosition, 2);
  const int cells = SelectedCells();
  OpenPicture(30, 30, RGB(2, 2, 2), "second.bmp");
  EXPECT_FALSE(State().SelectionActive) << "a new project starts without selection";
  EXPECT_TRUE(form->Commands->Action("SpeedButton_HideSelection")->isChecked()) << "and its button shows it";
  EXPECT_FALSE(Enabled("UndoSelection"));
  // The memory went with the parked project; the item stays enabled once a
  // mask was saved to memory, and here it finds nothing to load.
  EXPECT_TRUE(Enabled("ReadfromMemory1"));
  ASSERT_TRUE(Run("ReadfromMemory1"));
  EXPECT_FALSE(State().SelectionActive) << "nothing to load: the new project keeps no selection";
  EXPECT_FALSE(form->Selection.MaskFileExists());
  EXPECT_EQ(State().SelectionUndoPosition, 0);
  form->Document.TabPageControlChange(0);
  EXPECT_EQ(State().PictureWidth, 20);
  EXPECT_TRUE(State().SelectionActive);
  EXPECT_EQ(State().SelectionUndoPosition, 2);
  EXPECT_EQ(SelectedCells(), cells);
  EXPECT_TRUE(Enabled("ReadfromMemory1"));
  EXPECT_TRUE(Enabled("RedoSelection")) << "the step undone before parking can be redone";
  ASSERT_TRUE(Run("UndoSelection"));
  ASSERT_TRUE(Run("UndoSelection"));
  EXPECT_FALSE(Enabled("UndoSelection")) << "three changes, one undone before and two after";
  EXPECT_EQ(SelectedCells(), 9) << "the work area and one column and row more";
}

TEST_F(MainWindowSelectionTest, TheSelectionBecomesANewProjectWithItsSelectedPartsWhite) {
  OpenPicture(20, 10, RGB(1, 2, 3), "source.bmp");
  State().PictureDPI = TPictureDPI{300, 300};
  State().SetWorkArea(Rect(2, 2, 6, 6));
  ASSERT_TRUE(Run("SelectAll1"));
  ASSERT_TRUE(Run("EditSelectioninaNewProject1"));
  EXPECT_EQ(State().ProjectCount, 2);
  EXPECT_EQ(PictureFileName, "New Selection");
  EXPECT_TRUE(State().PictureSaved);
  EXPECT_EQ(State().PictureDPI.X, 300) << "the resolution is kept";
  EXPECT_EQ(State().Background->GetPixel(3, 3), clWhite);
  EXPECT_EQ(State().Background->GetPixel(8, 8), clBlack);
  EXPECT_FALSE(State().SelectionActive) << "the new project starts without selection";
}

TEST_F(MainWindowSelectionTest, TheMoveToolMovesTheSelectionWhereThePreviewShowedIt) {
  OpenPicture(40, 30);
  State().SetWorkArea(Rect(2, 2, 6, 6));
  ASSERT_TRUE(Run("SelectAll1"));
  ASSERT_TRUE(Run("speedbutton_MoveSelection"));
  const int position = State().SelectionUndoPosition;
  Press({3, 3});
  EXPECT_EQ(State().SelectionUndoPosition, position + 1) << "a press on the selection keeps an undo copy";
  Tick({10, 5});
  // The preview shows the moved cells inverted: grey 100 becomes 155.
  const QPoint v = View({10, 5});
  EXPECT_EQ(State().ViewBitmap->GetPixel(v.x(), v.y()), RGB(155, 155, 155));
  Release({13, 8});
  EXPECT_EQ(SelectedCells(), 25);
  // Moved by the last sample minus the press, (7, 2), as the preview
  // showed, not to the release point: cells 2..6 become 9..13 and 4..8.
  EXPECT_EQ(State().SelectionMask[9][4], 1);
  EXPECT_EQ(State().SelectionMask[13][8], 1);
  EXPECT_EQ(State().SelectionMask[14][9], 0);
  EXPECT_EQ(State().SelectionMask[16][11], 0) << "not by the release minus the press";
  EXPECT_EQ(State().SelectionMask[2][2], 0);
  EXPECT_EQ(MaskByte(9, 4), 0) << "the file moved with the cells";
  EXPECT_EQ(MaskByte(8, 3), 255);
  EXPECT_EQ(State().Background->GetPixel(12, 7), RGB(100, 100, 100)) << "the preview left the picture alone";
}

TEST_F(MainWindowSelectionTest, PaintingASelectionSetsTheCellsUnderTheBrush) {
  OpenPicture(60, 40);
  form->RollUp->TrackBar2->setValue(4);
  ASSERT_TRUE(Run("speedbutton_SelectbyPainting"));
  Press({20, 20});
  Tick({20, 20});
  Tick({40, 20});
  EXPECT_EQ(State().Background->GetPixel(40, 20), RGB(155, 155, 155)) << "painted cells preview inverted";
  Release({40, 20});
  EXPECT_TRUE(State().SelectionActive);
  EXPECT_EQ(State().SelectionMask[20][20], 1);
  EXPECT_EQ(State().SelectionMask[40][20], 1);
  EXPECT_EQ(State().SelectionMask[30][20], 0) << "two dabs, nothing between them";
  EXPECT_EQ(State().SelectionMask[50][20], 0);
  EXPECT_EQ(MaskByte(40, 20), 0);
  EXPECT_EQ(State().Background->GetPixel(40, 20), RGB(100, 100, 100)) << "the preview is gone";
}

// With "stop when still" a tick within the press's stroke step of the last
// dab paints nothing, the step raised to step ^ 1.6 by "Large Steps". A
// tick leaves the shown work-area frame (here with the grid) as it was
// outside the refreshed square.
TEST_F(MainWindowSelectionTest, SelectionPaintingSkipsWithinThePressStepAndKeepsTheFrame) {
  OpenPicture(60, 40);
  form->Settings.StopWhenStill = 1;
  form->RollUp->TrackBar2->setValue(4);
  SetSliderPos(form->RollUp->rxslider16, form->RollUp->rxslider16->maximum());  // step 4 + 1 = 5
  ASSERT_TRUE(Run("ShowGrid1"));
  ASSERT_TRUE(Run("speedbutton_SelectbyPainting"));
  QAction* large = form->Commands->Action("LargeSteps1");
  for (const bool on : {false, true}) {
    large->setChecked(on);
    Press({10, 20});
    Tick({10, 20});
    const QPoint frame = View({0, 35});
    const TColor before = State().ViewBitmap->GetPixel(frame.x(), frame.y());
    Tick({20, 20});  // 10 pixels: beyond 5, within Round(5 ^ 1.6) = 13
    EXPECT_EQ(State().ViewBitmap->GetPixel(frame.x(), frame.y()), before) << "large steps " << on;
    EXPECT_EQ(form->Press.CurrentPoint, (TPoint{20, 20})) << "a skipped tick still takes the sample";
    EXPECT_EQ(form->Press.LastPoint, (on ? TPoint{10, 20} : TPoint{20, 20})) << "large steps " << on;
    Release({20, 20});
    EXPECT_EQ(State().SelectionMask[10][20], 1) << "large steps " << on;
    EXPECT_EQ(State().SelectionMask[20][20], on ? 0 : 1) << "large steps " << on;
  }
  large->setChecked(false);
}

TEST_F(MainWindowSelectionTest, WorkAreaItemsPlaceAndSizeTheWorkArea) {
  OpenPicture(80, 60);
  ASSERT_TRUE(Run("SquareRatio1"));
  EXPECT_EQ(State().WorkArea, Rect(10, 0, 70, 60));
  ASSERT_TRUE(Run("AligntoRight1"));
  EXPECT_EQ(State().WorkArea, Rect(20, 0, 80, 60));
  AnswerQueries({5, 10});
  ASSERT_TRUE(Run("Decreaseby1"));
  EXPECT_EQ(queryTitles.back(), "Decrease Work Area ");
  EXPECT_EQ(State().WorkArea, Rect(25, 10, 75, 50));
  AnswerQueries({40, 40});
  ASSERT_TRUE(Run("Decreaseby1"));
  EXPECT_EQ(State().WorkArea, Rect(25, 10, 75, 50)) << "nothing would be left: the old area stays";
  ASSERT_TRUE(Run("N32aspectratiophotofmt1"));
  EXPECT_EQ(State().WorkArea, Rect(25, 10, 75, 43)) << "50 wide: Round(50 / 1.5) = 33 high";
  ASSERT_TRUE(Run("AdapttoCurrentLayer1"));
  EXPECT_EQ(State().WorkArea, Rect(0, 0, 80, 60)) << "the background is current: the whole picture";
  EXPECT_FALSE(Enabled("CroptoWorkArea1"));
}

}  // namespace
