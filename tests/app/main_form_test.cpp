/*
 * Exercises the editor's main window against a fake document, a 1024 x 768 screen override and
 * cleared program settings. The checks cover the menu and command enabling with and without a
 * picture, and the creation and placement of tool windows. They also cover modal stacking, the
 * close query, shutdown and start-up, and the queue of file names handed over by later starts.
 * Many tests read and write the settings store directly, so they rely on ClearProgramSettings to
 * start from an empty store. Globals such as InstanceTempFolder, ActualTextureFile and
 * PictureFileName are reset at the end of the tests that set them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/dialog_support.h"
#include "app/form_scaling.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "common/screen_area.h"
#include "platform/settings.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_stacking.h"
#include "app/layers_window.h"
#include "app/tool_windows.h"
#include "app/canvas_tools.h"
#include "dialogs/gradients_window.h"
#include "dialogs/objects_repository_window.h"
#include "dialogs/texture_window.h"
#include "imageio/format_registry.h"
#include "pixel/pixlib.h"
#include "app_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Fixture giving each test a freshly built main window linked to a fake document.
class MainFormTest : public ::testing::Test {
 protected:
  // Settings are cleared before the form is built, so the form never sees values left by an
  // earlier test.
  void SetUp() override {
    apptest::ClearProgramSettings();
    form = std::make_unique<TFormMain_Vardo>();
    form->SetDocumentLink(&doc);
  }
  // The form goes first, while the document it links to and the screen override still exist.
  void TearDown() override { form.reset(); }
  // Declared before the form so the 1024 x 768 screen is in force when the form is constructed and
  // is torn down after it.
  apptest::ScreenOverride screen{1024, 768};
  // Declared before the form, so it outlives the form even without TearDown.
  apptest::FakeDocument doc;
  std::unique_ptr<TFormMain_Vardo> form;
};

// Each case starts the list with "kept" to show that SplitToList appends and never clears. A
// trailing separator adds no empty piece ("a;b;" gives a, b). A doubled one does add one ("a;;b"
// gives a, "", b). A lone ";" gives one empty piece, and empty text gives nothing. Spaces and
// slashes inside a piece are kept.
TEST(SplitToListTest, PiecesAsTheSeparatorsCutThem) {
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}},
      {"a;b;", {"a", "b"}},
      {"a;;b", {"a", "", "b"}},
      {"/x/y z.jpg;", {"/x/y z.jpg"}},
      {"one", {"one"}},
      {";", {""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> list = {"kept"};
    SplitToList(c.text, ';', list);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(list, expected) << "text \"" << c.text << "\"";
  }
}

// ExtractToken returns the text before the separator and removes that text and the separator from
// its argument. With no separator left it returns the rest and leaves the string empty.
TEST(SplitToListTest, ExtractTokenTakesThePieceAndTheSeparator) {
  std::string text = "ab;cd";
  EXPECT_EQ(ExtractToken(text, ';'), "ab");
  EXPECT_EQ(text, "cd");
  EXPECT_EQ(ExtractToken(text, ';'), "cd");
  EXPECT_EQ(text, "");
}

// Without a picture, only File, Options and Help are enabled. EnableEditorUI enables all sixteen.
TEST_F(MainFormTest, SixteenMenusInTheirOrderAndOnlyThreeUsableWithoutAPicture) {
  const std::vector<std::string> captions = {"File",    "Edit",      "View",  "Process", "Auto",   "Exposure",
                                             "Color",   "Noise/Sharpness", "Filters", "Transform", "Layer",
                                             "Object",  "Selection", "Tasks", "Options", "Help"};
  ASSERT_EQ(form->MainMenus().size(), captions.size());
  for (size_t i = 0; i < captions.size(); ++i) {
    QMenu* m = form->MainMenus()[i];
    EXPECT_EQ(m->title().toStdString(), captions[i]);
    const bool usable = captions[i] == "File" || captions[i] == "Options" || captions[i] == "Help";
    EXPECT_EQ(m->menuAction()->isEnabled(), usable) << captions[i];
  }
  form->EnableEditorUI();
  for (QMenu* m : form->MainMenus()) EXPECT_TRUE(m->menuAction()->isEnabled()) << m->title().toStdString();
  // DisableMainMenu turns off the Edit menu (index 1) but leaves Help (index 15) usable.
  // EnableMainMenu turns Tasks (index 13) back on.
  form->DisableMainMenu();
  EXPECT_FALSE(form->MainMenus()[1]->menuAction()->isEnabled());
  EXPECT_TRUE(form->MainMenus()[15]->menuAction()->isEnabled());
  form->EnableMainMenu();
  EXPECT_TRUE(form->MainMenus()[13]->menuAction()->isEnabled());
}

TEST_F(MainFormTest, TheEditorInterfaceSwitchesItsPanelsAndPictureCommands) {
  // A child with the object name Panel_Side is added by hand; the form is expected to find it by
  // that name and switch it with the rest of the editor interface.
  auto* side = new QWidget(form.get());
  side->setObjectName("Panel_Side");
  QAction* closeFile = form->Commands->Action("Chiudi1");
  QAction* open = form->Commands->Action("OpenFile1");
  ASSERT_TRUE(closeFile && open);
  form->setWindowTitle("something");
  // Disabling the editor replaces whatever title was set with the bare program caption, trailing
  // space included. It disables the close command but keeps the open command usable.
  form->DisableEditorUI();
  EXPECT_EQ(form->windowTitle().toStdString(), "Vardo Redivivaroz v. 5.2.1 ");
  EXPECT_FALSE(side->isEnabled());
  EXPECT_FALSE(closeFile->isEnabled());
  EXPECT_TRUE(open->isEnabled());
  // The fake document is given a loaded state with one saved project before the interface is
  // enabled again.
  doc.loaded = true;
  doc.saved = {true};
  form->EnableEditorUI();
  EXPECT_TRUE(side->isEnabled());
  EXPECT_TRUE(closeFile->isEnabled());
  EXPECT_TRUE(open->isEnabled());
}

// Each pair is a speed button and a box on the same panel. Only the button is disabled, so the
// panel itself must stay enabled or the box would go with it.
TEST_F(MainFormTest, WithoutAPictureOnlyTheSpeedButtonsOfTheCommandPanelsAreOff) {
  // Each command panel: a speed button that goes, and a box beside it that stays.
  const struct {
    const char* button;
    const char* box;
  } panels[] = {
      {"SpeedButton34", "ComboBox_Zoom"},
      {"SpeedButton36", "Slider_Zoom"},
      {"SpeedButton_HideSelection", "ComboBox_SelMode"},
      {"SpeedButton23", "Label_layer"},
  };
  form->DisableEditorUI();
  for (const auto& p : panels) {
    auto* button = form->findChild<QToolButton*>(p.button);
    auto* box = form->findChild<QWidget*>(p.box);
    ASSERT_TRUE(button && box) << p.button << " / " << p.box;
    EXPECT_FALSE(button->isEnabled()) << p.button;
    EXPECT_TRUE(box->isEnabled()) << p.box << " without a picture";
  }
  // The batch panel follows the same rule: its button goes off while the panel, which holds the
  // batch-step box, stays on.
  auto* batchButton = form->findChild<QToolButton*>("BtnBatchProcess");
  ASSERT_TRUE(batchButton && form->Pn_Batch);
  EXPECT_FALSE(batchButton->isEnabled());
  EXPECT_TRUE(form->Pn_Batch->isEnabled()) << "the batch-step box sits on it";
  doc.loaded = true;
  doc.saved = {true};
  form->EnableEditorUI();
  for (const auto& p : panels) {
    EXPECT_TRUE(form->findChild<QToolButton*>(p.button)->isEnabled()) << p.button;
    EXPECT_TRUE(form->findChild<QWidget*>(p.box)->isEnabled()) << p.box;
  }
  EXPECT_TRUE(batchButton->isEnabled());
}

// Creating the tool windows builds four widgets whose meta-object class names are checked. They
// start hidden.
TEST_F(MainFormTest, ToolWindowsAreCreatedUnderTheirClassNamesInTheirOrder) {
  form->CreateToolWindows();
  ASSERT_TRUE(form->RollUp && form->Form22 && form->gradientform && form->form18);
  EXPECT_STREQ(form->RollUp->metaObject()->className(), "TRollUp");
  EXPECT_STREQ(form->Form22->metaObject()->className(), "TLayersWindow");
  // The Layers window reads and writes its settings under the section TForm22, not under its class
  // name. The Gradients and Texture windows likewise use fixed section constants.
  EXPECT_EQ(form->Form22->ClassSection(), "TForm22") << "its stored place and visibility stay where they were";
  // The Gradients and Texture windows keep their settings sections.
  EXPECT_STREQ(form->gradientform->metaObject()->className(), "TGradientsWindow");
  EXPECT_STREQ(form->form18->metaObject()->className(), "TTextureWindow");
  EXPECT_STREQ(TGradientsWindow::kSection, "Tgradientform");
  EXPECT_STREQ(TTextureWindow::kSection, "Tform18");
  EXPECT_EQ(form->RollUp->windowTitle().toStdString(), "Tools:");
  EXPECT_EQ(form->form18->windowTitle().toStdString(), "Texture :");
  EXPECT_FALSE(form->RollUp->isVisible());
}

// A place stored under the window's section before creation is applied when the window is built.
TEST_F(MainFormTest, AToolWindowIsCreatedAtItsRememberedPlace) {
  WriteSettingInteger("TForm22", "xpos", 321);
  WriteSettingInteger("TForm22", "ypos", 123);
  form->CreateToolWindows();
  EXPECT_EQ(form->Form22->pos(), QPoint(321, 123));
}

// For each screen size the whole setup is rebuilt inside the loop, so the screen override is in
// force when the form and its tool windows are made.
TEST(ToolWindowPlacementTest, TheLayersWindowFirstStandsOverTheMainWindowWhollyOnTheScreen) {
  for (const QSize screenSize : {QSize(800, 600), QSize(1024, 768), QSize(1366, 768), QSize(1600, 900)}) {
    apptest::ClearProgramSettings();
    apptest::ScreenOverride screen(screenSize.width(), screenSize.height());
    apptest::FakeDocument doc;
    TFormMain_Vardo form;
    form.SetDocumentLink(&doc);
    form.CreateToolWindows();
    // With fresh settings the first show of the Layers window must put its frame wholly inside the
    // screen.
    form.ShowToolWindow(form.Form22, true);
    const QRect area(QPoint(0, 0), screenSize);
    const QRect placed = form.Form22->frameGeometry();
    EXPECT_TRUE(area.contains(placed)) << screenSize.width() << "x" << screenSize.height() << ": the Layers window at "
                                       << placed.x() << "," << placed.y() << " size " << placed.width() << "x"
                                       << placed.height();
    // Over the middle of the (maximised) main window's screen; the window
    // frame that the window system adds when it shows is not known before.
    const int frameMargin = (placed.width() - form.Form22->width()) / 2;
    // frameMargin is half the difference between frame width and inner width, so roughly one
    // side's frame. The horizontal centre may miss the screen's centre by that much plus one
    // pixel.
    EXPECT_LE(std::abs(placed.center().x() - area.center().x()), frameMargin + 1)
        << screenSize.width() << ": at " << placed.x() << ", " << placed.width() << " wide";
    // The other tool windows were created but not shown; their widget geometry must already lie on
    // the screen.
    for (QWidget* w : std::initializer_list<QWidget*>{form.RollUp, form.gradientform, form.form18})
      EXPECT_TRUE(area.contains(w->geometry())) << w->objectName().toStdString() << " off the screen";
  }
}

// A kept place comes back by the window's own rule: up to half of the
// window may stay beyond the screen's left, right and bottom edges, never
// above its top. Without a kept place the window comes wholly onto the screen.
TEST_F(MainFormTest, ShowToolWindowPullsAKeptPlaceBackByItsRule) {
  // The window is shown once just to learn its outer frame size, since the half-off rule is
  // measured on the frame.
  form->CreateToolWindows();
  QWidget* w = form->RollUp;
  w->show();
  const QSize outer = w->frameGeometry().size();
  w->hide();
  // With halfW = 150 on the 1024-wide screen, x = 5000 comes back as 874 and x = -5000 as -150.
  // Any y at or above the top edge comes back as 1. The last pair marks a boundary: (964, 708) is
  // kept, while one pixel further each way is pulled to the half-off corner.
  const int halfW = outer.width() / 2, halfH = outer.height() / 2;
  const struct {
    int x, y;
    QPoint expected;
  } cases[] = {
      {100, 100, {100, 100}},
      {5000, 100, {1024 - halfW, 100}},
      {100, 0, {100, 1}},
      {100, -300, {100, 1}},
      {-5000, 50, {-halfW, 50}},
      {-20, 50, {-20, 50}},
      {964, 708, {964, 708}},
      {965, 709, {1024 - halfW, 768 - halfH}},
      {100, 5000, {100, 768 - halfH}},
  };
  for (const auto& c : cases) {
    w->hide();
    WriteSettingInteger("TRollUp", "xpos", c.x);
    WriteSettingInteger("TRollUp", "ypos", c.y);
    // The window is hidden first because showing an already visible window leaves it where it is
    // (see the test further down).
    form->ShowToolWindow(w, true);
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    // The offscreen window system moves a window whose inside would start
    // left of the screen by its frame's width: that much is allowed there.
    const int frameLeft = w->geometry().x() - w->frameGeometry().x();
    // When the expected x lies left of the frame width, the tolerance equals that frame width.
    // Otherwise the x must match exactly.
    EXPECT_NEAR(w->pos().x(), c.expected.x(), c.expected.x() < frameLeft ? frameLeft : 0)
        << "stored " << c.x << "," << c.y;
    EXPECT_EQ(w->pos().y(), c.expected.y()) << "stored " << c.x << "," << c.y;
  }
  // A value missing from the settings keeps that coordinate where the window
  // is; the stored one is pulled back by the rule.
  const struct {
    // Each case stores only one coordinate; the other comes from where the window was moved
    // beforehand.
    const char* key;
    int value;
    QPoint expected;
  } halves[] = {
      {"xpos", 5000, {1024 - halfW, 200}},
      {"ypos", -300, {100, 1}},
      {"ypos", 5000, {100, 768 - halfH}},
  };
  for (const auto& c : halves) {
    w->hide();
    // Clearing the settings removes the other coordinate, so only the key under test exists.
    apptest::ClearProgramSettings();
    w->move(100, 200);
    WriteSettingInteger("TRollUp", c.key, c.value);
    form->ShowToolWindow(w, true);
    QApplication::processEvents();
    EXPECT_EQ(w->pos(), c.expected) << "only " << c.key << " = " << c.value << " stored";
  }
  // Without a kept place the window stands wholly on the screen.
  w->hide();
  // This place would overhang the right and bottom edges, but with no stored place the whole frame
  // must end on the screen.
  w->move(1000, 740);
  apptest::ClearProgramSettings();
  form->ShowToolWindow(w, true);
  EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(w->frameGeometry()))
      << w->frameGeometry().x() << "," << w->frameGeometry().y();
}

// Places kept on a 1920 x 1080 screen, at its right and bottom, bring the
// tool windows back half on a 1024 x 768 one, by their rule; a window opened
// otherwise stands wholly on it.
TEST(ToolWindowPlacementTest, PlacesKeptOnALargerScreenComeBackByTheRuleOnASmallerOne) {
  // The same far place, (1650, 900), is stored for the sections of six windows before the form
  // exists, so every window meets it at creation.
  apptest::ClearProgramSettings();
  for (const char* section : {"TRollUp", "TForm22", "Tgradientform", "Tform18", "TObjectsform", "TForm8"}) {
    WriteSettingInteger(section, "xpos", 1650);
    WriteSettingInteger(section, "ypos", 900);
  }
  apptest::ScreenOverride screen(1024, 768);
  apptest::FakeDocument doc;
  TFormMain_Vardo form;
  form.SetDocumentLink(&doc);
  form.CreateToolWindows();
  const QRect area(0, 0, 1024, 768);
  // The rule puts the frame's top left at screen size minus half the frame size. For example, a
  // 200 x 300 frame lands at (924, 618).
  const auto byTheRule = [&](QWidget* w, const char* how) {
    ASSERT_NE(w, nullptr) << how;
    EXPECT_TRUE(w->isVisible()) << how;
    const QRect r = w->frameGeometry();
    EXPECT_EQ(r.topLeft(), QPoint(1024 - r.width() / 2, 768 - r.height() / 2)) << how;
  };
  form.ShowToolWindow(form.RollUp, true);
  byTheRule(form.RollUp, "the Tools window");
  form.ShowToolWindow(form.Form22, true);
  byTheRule(form.Form22, "the Layers window");
  form.ShowToolWindow(form.form18, true);
  byTheRule(form.form18, "the Texture window");
  ASSERT_NE(form.DialogHost, nullptr);
  // The Gradients window is shown through the dialog host with its section constant rather than
  // through the main window.
  form.DialogHost->ShowToolWindow(form.gradientform, TGradientsWindow::kSection);
  byTheRule(form.gradientform, "the Gradients window");
  // As the main window's command makes it.
  auto* objects = new TObjectsform(*form.DialogHost, &form);
  objects->show();
  const QRect r = objects->frameGeometry();
  EXPECT_TRUE(area.contains(r)) << "the Objects Repository window at " << r.x() << "," << r.y() << " size "
                                << r.width() << "x" << r.height();
}

// With fresh settings every tool's page keeps the Tools window wholly on a
// 1024 x 768 or 1366 x 768 screen and off the main window's menu bar, also
// the pages whose brush panels make it taller; with a place kept on a
// 1920 x 1080 screen, every page that changes its size does.
TEST(ToolWindowPlacementTest, EveryToolsPageKeepsTheToolsWindowOnTheScreenAndOffTheMenuBar) {
  // Four runs: two 768-high screens, each with fresh settings and with a place kept from a larger
  // screen.
  for (const QSize screenSize : {QSize(1024, 768), QSize(1366, 768)}) {
    for (const bool keptOnALargerScreen : {false, true}) {
      apptest::ClearProgramSettings();
      if (keptOnALargerScreen) {
        WriteSettingInteger("TRollUp", "xpos", 1650);
        WriteSettingInteger("TRollUp", "ypos", 900);
      }
      apptest::ScreenOverride screen(screenSize.width(), screenSize.height());
      const QRect area(QPoint(0, 0), screenSize);
      // Pins the work area the code under test sees to the whole screen, so the bounds are exact.
      testsupport::ScreenAreaOverride screenArea(area);
      apptest::FakeDocument doc;
      TFormMain_Vardo form;
      form.SetDocumentLink(&doc);
      // The main window fills the screen and is shown, so its menu bar has a real place to avoid.
      form.setGeometry(area);
      form.show();
      form.CreateToolWindows();
      form.ShowToolWindow(form.RollUp, true);
      QApplication::processEvents();
      // The size right after the first show serves as a reference: while a page keeps that size, a
      // kept place may still leave the window half off the screen, and the page is skipped.
      const QSize placedSize = form.RollUp->frameGeometry().size();
      // The menu bar's rectangle in screen coordinates, for comparison with the tool window's
      // frame.
      const QRect bar(form.menuBar()->mapToGlobal(QPoint(0, 0)), form.menuBar()->size());
      int infoPageHeight = 0, tallest = 0;
      // Every tool code is selected in turn, and processEvents lets the layout resize the window
      // before it is measured.
      for (int code = 0; code < kToolCount; ++code) {
        form.SelectTool(code);
        QApplication::processEvents();  // the layout sizes the window to its page
        const QRect r = form.RollUp->frameGeometry();
        // A kept place may leave half the window off the screen until the
        // window changes size.
        if (keptOnALargerScreen && r.size() == placedSize) continue;
        const std::string what = std::to_string(screenSize.width()) + (keptOnALargerScreen ? " kept" : " fresh") +
                                 ", tool " + std::to_string(code) + ": at " + std::to_string(r.x()) + "," +
                                 std::to_string(r.y()) + " size " + std::to_string(r.width()) + "x" +
                                 std::to_string(r.height());
        // Each page's frame must lie inside the screen and must not cover the menu bar.
        EXPECT_TRUE(area.contains(r)) << what;
        EXPECT_FALSE(r.intersects(bar)) << what << " is over the menu bar";
        // The tcNone page's height is the baseline for the final check.
        if (code == tcNone) infoPageHeight = r.height();
        tallest = std::max(tallest, r.height());
      }
      // Guards the test itself: if no page grew the window, the loop would only have measured
      // windows that never needed moving.
      EXPECT_GT(tallest, infoPageHeight) << "no page made the window taller: the test shows nothing";
    }
  }
}

// ShowToolWindow with false leaves a hidden window hidden. A second true show of a visible window
// keeps the place the user moved it to rather than the stored one.
TEST_F(MainFormTest, ShowToolWindowLeavesAVisibleWindowAndAFalseShowAlone) {
  form->CreateToolWindows();
  QWidget* w = form->gradientform;
  WriteSettingInteger("Tgradientform", "xpos", 200);
  WriteSettingInteger("Tgradientform", "ypos", 200);
  form->ShowToolWindow(w, false);
  EXPECT_FALSE(w->isVisible());
  form->ShowToolWindow(w, true);
  w->move(300, 300);
  form->ShowToolWindow(w, true);
  EXPECT_EQ(w->pos(), QPoint(300, 300));
}

TEST_F(MainFormTest, VisibilityIsStoredAndRestored) {
  form->CreateToolWindows();
  // A hidden window is stored as 0 under IsVisible, a shown one as 1. RestoreToolWindow then shows
  // or keeps hidden according to that flag.
  form->SaveToolWindowVisible(form->Form22);
  EXPECT_EQ(ReadSettingInteger("TForm22", "IsVisible", -1), 0);
  form->ShowToolWindow(form->Form22, true);
  form->SaveToolWindowVisible(form->Form22);
  EXPECT_EQ(ReadSettingInteger("TForm22", "IsVisible", -1), 1);
  form->Form22->hide();
  form->RestoreToolWindow(form->Form22);
  EXPECT_TRUE(form->Form22->isVisible());
  WriteSettingInteger("TForm22", "IsVisible", 0);
  form->Form22->hide();
  form->RestoreToolWindow(form->Form22);
  EXPECT_FALSE(form->Form22->isVisible());
}

TEST_F(MainFormTest, ErrorBoxesAndModalDialogsStandAboveTheShownToolsWindow) {
  // Called before any window exists; the test then expects modal windows opened later to carry the
  // stay-on-top mark.
  BringOpenedWindowsToFront();
  form->CreateToolWindows();
  form->show();
  form->activateWindow();
  form->ShowToolWindow(form->RollUp, true);
  ASSERT_TRUE(form->RollUp->isVisible());
  // The Tools window stays on top. It is also marked to show without activation, so it does not
  // take keyboard focus from the main window.
  EXPECT_TRUE(form->RollUp->windowFlags() & Qt::WindowStaysOnTopHint);
  // The offscreen platform activates every window it shows, so the test
  // checks the mark that the X11 window system honours.
  EXPECT_TRUE(form->RollUp->testAttribute(Qt::WA_ShowWithoutActivating))
      << "showing the Tools window takes the keyboard from the main window";
  // What the modal window looked like while it waited for its answer.
  struct Seen {
    // Records the modal window's state from inside its own event loop; the text is filled only for
    // message boxes.
    bool shown = false, modal = false, onTop = false, handleOnTop = false;
    std::string text;
  };
  // A zero-delay single shot runs once the blocking call below has entered its nested event loop.
  // It records what it sees and closes the modal window, which lets the call return. The Seen
  // object lives on the test's stack and outlives the timer because the call blocks until the
  // close.
  const auto watchModal = [](Seen& seen) {
    QTimer::singleShot(0, [&seen] {
      QWidget* modal = QApplication::activeModalWidget();
      // With no modal window active nothing is recorded, and the shown flag stays false for the
      // check that follows.
      if (!modal) return;
      seen.shown = modal->isVisible();
      seen.modal = modal->isModal();
      seen.onTop = modal->windowFlags() & Qt::WindowStaysOnTopHint;
      // Both the widget's flags and its native window's flags must carry stay-on-top, or the box
      // could still open under the Tools window.
      seen.handleOnTop = modal->windowHandle() && (modal->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
      if (auto* box = qobject_cast<QMessageBox*>(modal)) seen.text = box->text().toStdString();
      modal->close();
    });
  };
  Seen boxSeen;
  watchModal(boxSeen);
  MessageDlg("Couldnt find Help file: /nowhere/help/index.htm", mtError, mbOK);
  EXPECT_TRUE(boxSeen.shown) << "no error box was shown";
  EXPECT_EQ(boxSeen.text, "Couldnt find Help file: /nowhere/help/index.htm");
  EXPECT_TRUE(boxSeen.modal && boxSeen.onTop && boxSeen.handleOnTop) << "the error box opens under the Tools window";
  // A dialog of the program's own, made without any mark, run modal.
  QDialog dialog(form.get());
  Seen dialogSeen;
  watchModal(dialogSeen);
  dialog.exec();
  EXPECT_TRUE(dialogSeen.shown && dialogSeen.modal);
  EXPECT_TRUE(dialogSeen.onTop && dialogSeen.handleOnTop) << "a modal dialog opens under the Tools window";
  // A window that is not modal keeps its own stacking.
  QWidget plain(nullptr, Qt::Window);
  plain.show();
  EXPECT_FALSE(plain.windowFlags() & Qt::WindowStaysOnTopHint);
}

// The batch panel is 300 wide on the 800-pixel design, scaled to the screen
// and rounded, at most 350.
TEST(AutoButtonsTest, NarrowScreensHideTheAutoButtonsButNotTheirMenuItemsAndTheBatchPanelScales) {
  // Widths below 850 hide the two auto buttons. The batch width is 300 x width / 800, rounded and
  // capped at 350: 849 gives 318.4, so 318; 850 gives 318.75, so 319; 900 gives 337.5, so 338;
  // 1024 gives 384, capped to 350.
  const struct {
    int width;
    bool shown;
    int batchWidth;
  } cases[] = {{800, false, 300}, {849, false, 318}, {850, true, 319}, {900, true, 338}, {1024, true, 350},
               {1366, true, 350}};
  for (const auto& c : cases) {
    apptest::ClearProgramSettings();
    apptest::ScreenOverride screen(c.width, 768);
    apptest::FakeDocument doc;
    TFormMain_Vardo form;
    form.SetDocumentLink(&doc);
    // InitializeEditor and a real show are needed so the layout reacts to the window width.
    form.InitializeEditor({});
    form.resize(c.width, 700);
    form.show();
    QApplication::processEvents();
    for (const char* name : {"ToolButton_whitebalance", "ToolButton_autocontrast"}) {
      QToolButton* button = form.CommandButton(name);
      ASSERT_NE(button, nullptr) << name;
      EXPECT_EQ(button->isVisible(), c.shown) << name << " on a screen " << c.width << " wide";
    }
    EXPECT_EQ(form.Pn_Batch->width(), c.batchWidth) << "on a screen " << c.width << " wide";
    // Hiding the buttons leaves their menu commands visible, so the functions stay reachable on
    // narrow screens.
    EXPECT_TRUE(form.Commands->Action("AutoWhiteBalance1")->isVisible());
    EXPECT_TRUE(form.Commands->Action("AutoLevels1")->isVisible());
  }
}

TEST_F(MainFormTest, HidingAToolWindowRemembersItsPlace) {
  form->CreateToolWindows();
  form->ShowToolWindow(form->form18, true);
  form->form18->move(222, 111);
  // Hiding alone writes the current position under the window's section, with no explicit save
  // call.
  form->form18->hide();
  EXPECT_EQ(ReadSettingInteger("Tform18", "xpos", -1), 222);
  EXPECT_EQ(ReadSettingInteger("Tform18", "ypos", -1), 111);
}

// The question is asked once when any entry in the saved list is false, including one that is not
// last. Yes lets the window close; No keeps it open. An empty list or an all-saved list closes
// without asking.
TEST_F(MainFormTest, TheCloseQueryAsksWhenAnyOpenProjectIsUnsaved) {
  const struct {
    std::vector<bool> saved;
    int answer;
    bool asked;
    bool closes;
  } cases[] = {
      {{}, mrNo, false, true},
      {{true, true}, mrNo, false, true},
      {{false}, mrNo, true, false},
      {{false}, mrYes, true, true},
      {{true, false, true}, mrNo, true, false},  // a parked project is unsaved
      {{true, true, false}, mrYes, true, true},
  };
  form->InitializeEditor({});
  for (const auto& c : cases) {
    // Created per case so each case counts only its own boxes and answers with its own reply.
    apptest::MessageRecorder boxes;
    boxes.answer = c.answer;
    doc.saved = c.saved;
    EXPECT_EQ(form->FormCloseQuery(), c.closes);
    // At most one box is expected per close query, and none when everything is saved.
    ASSERT_EQ(boxes.boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(boxes.boxes[0].text, "There are unsaved files, do you really want to exit?");
      EXPECT_EQ(boxes.boxes[0].buttons, TMsgDlgButtons(mbYes | mbNo));
    }
  }
}

TEST_F(MainFormTest, AnsweringNoKeepsTheWindowOpenAndWritesNothing) {
  form->InitializeEditor({});
  form->show();
  doc.saved = {false};
  apptest::MessageRecorder boxes;
  boxes.answer = mrNo;
  // Refusing the close must stop before shutdown runs: the window stays visible, ShutdownDone
  // stays false and no layout value is written.
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->ShutdownDone);
  // The registry key under the program's settings path is opened (created if absent) only to check
  // that the maximised flag was not written.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(std::string(kProgramSettingsKey) + "layout", true));
  EXPECT_FALSE(reg.ValueExists("MainForm_maximized"));
}

TEST_F(MainFormTest, ShutdownWritesTheSettingsAndDeletesTheRunFolderOnce) {
  std::string error;
  // Creates the per-run temporary folder that shutdown is expected to delete.
  ASSERT_TRUE(SetupProgramFolders(&error)) << error;
  const fs::path runFolder = InstanceTempFolder;
  ASSERT_TRUE(fs::is_directory(runFolder));
  form->InitializeEditor({});
  form->show();
  doc.saved = {true};
  // A changed grid step shows whether shutdown wrote the settings.
  form->Settings.GridStepX = 33;
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(form->ShutdownDone);
  EXPECT_FALSE(fs::exists(runFolder));
  EXPECT_EQ(ReadSettingInteger("painting", "gridstepx", 0), 33);
  // The first close frees the document once and waits for it once.
  EXPECT_EQ(doc.frees, 1);
  EXPECT_EQ(doc.waits, 1);
  // A second close or shutdown waits again but writes nothing.
  WriteSettingInteger("painting", "gridstepx", 44);
  // A repeated shutdown waits again but neither writes settings nor frees again. The 44 written in
  // between therefore survives.
  form->ShutdownEditor();
  EXPECT_EQ(ReadSettingInteger("painting", "gridstepx", 0), 44);
  EXPECT_EQ(doc.frees, 1);
  EXPECT_EQ(doc.waits, 2);
  // The deleted run folder's names go with it.
  InstanceTempFolder.clear();
  ActualTextureFile.clear();
}

TEST_F(MainFormTest, StartUpMakesTheSharedPixelObjectsAndShutdownFreesThem) {
  std::string error;
  ASSERT_TRUE(SetupProgramFolders(&error)) << error;
  form->InitializeEditor({});
  // Start-up creates the shared pixel library and fills the blend tables for the listed modes,
  // leaving modes 5, 7, 8 and 15 empty.
  ASSERT_NE(PixelLib, nullptr);
  for (int mode : {0, 1, 2, 3, 4, 6, 9, 10, 11, 12, 13, 14})
    EXPECT_FALSE(BlendTables[size_t(mode)].Empty()) << "blend table " << mode << " missing";
  for (int mode : {5, 7, 8, 15}) EXPECT_TRUE(BlendTables[size_t(mode)].Empty()) << "blend table " << mode;
  // After start-up the test expects no format record for ioRAW and a record for ioJPEG.
  EXPECT_EQ(GetFormatRecord(ioRAW), nullptr) << "the built-in camera-raw format stays registered";
  EXPECT_NE(GetFormatRecord(ioJPEG), nullptr);
  // Shutdown frees the library and empties the tables again.
  form->ShutdownEditor();
  EXPECT_EQ(PixelLib, nullptr);
  EXPECT_TRUE(BlendTables[0].Empty());
  InstanceTempFolder.clear();
  ActualTextureFile.clear();
}

// Shutting down an editor that was never initialised is not counted as done and creates no
// painting section.
TEST_F(MainFormTest, ShutdownBeforeInitialisationWritesNothing) {
  form->ShutdownEditor();
  EXPECT_FALSE(form->ShutdownDone);
  EXPECT_FALSE(SettingsSectionExists("painting"));
}

// Values written before InitializeEditor must appear in the form's Settings.
TEST_F(MainFormTest, StartUpReadsTheSettings) {
  WriteSettingInteger("painting", "gridstepy", 7);
  WriteSettingBool("layout", "HasRulers", true);
  // 0.1 + 0.7 is not exactly representable and differs from 0.8 in its last bit, so the exact
  // comparison below checks that the stored float comes back without loss.
  WriteSettingFloat("layout", "Plugin_backcolor", 0.1 + 0.7);
  form->InitializeEditor({});
  EXPECT_TRUE(form->EditorInitialised);
  EXPECT_EQ(form->Settings.GridStepY, 7);
  EXPECT_TRUE(form->Settings.HasRulers);
  EXPECT_EQ(form->Settings.PluginBackColor, 0.1 + 0.7);
  EXPECT_EQ(form->windowTitle().toStdString(), "Vardo Redivivaroz v. 5.2.1 ");
}

// At the first show the command line's files open, then the names handed
// over before it, and only then does the window take its kept place.
TEST_F(MainFormTest, TheFirstShowOpensTheFilesAndThenAppliesTheStoredPlacement) {
  // A stored, non-maximised 700 x 500 placement at (40, 30).
  WriteSettingBool("layout", "MainForm_maximized", false);
  WriteSettingInteger("layout", "MainForm_x", 40);
  WriteSettingInteger("layout", "MainForm_y", 30);
  WriteSettingInteger("layout", "MainForm_w", 700);
  WriteSettingInteger("layout", "MainForm_h", 500);
  form->InitializeEditor({"/a.jpg", "/missing.png", "/p.vds"});
  // Names handed over before the first show are held back, like the command-line files, and
  // nothing opens yet.
  form->WMCopyData("/handed.jpg;");
  EXPECT_TRUE(doc.opened.empty());
  std::vector<QSize> sizesAtOpen;
  // Records the window size during each open, to prove the stored placement had not been applied
  // yet.
  doc.duringOpen = [&] { sizesAtOpen.push_back(form->size()); };
  form->show();
  // Two separate opens happen inside show: first the command-line batch (passed on unfiltered,
  // including the missing file), then the handed-over batch. Both queues are empty afterwards.
  ASSERT_EQ(doc.opened.size(), 2u) << "the files open inside the show";
  EXPECT_EQ(doc.opened[0], (std::vector<std::string>{"/a.jpg", "/missing.png", "/p.vds"}));
  EXPECT_EQ(doc.opened[1], std::vector<std::string>{"/handed.jpg"});
  // No open may have seen the final 700 x 500 size, because the placement is applied only after
  // the files open.
  for (const QSize& size : sizesAtOpen) EXPECT_NE(size, QSize(700, 500)) << "placed before the files opened";
  EXPECT_TRUE(form->FilesToOpen.empty());
  EXPECT_TRUE(form->PendingFiles.empty());
  EXPECT_FALSE(form->isMaximized());
  EXPECT_EQ(form->pos(), QPoint(40, 30));
  EXPECT_EQ(form->size(), QSize(700, 500));
}

// The stored place and size are taken as they stand, also where the window
// overlaps a screen edge; only a place wholly off every screen is given up.
TEST_F(MainFormTest, TheStoredPlacementIsTakenAsItStands) {
  // Cases are built from the primary screen's actual geometry, one overhanging the bottom-right
  // corner, one larger than the screen and one wholly off to the right.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const struct {
    QRect stored;
    QPoint pos;
  } cases[] = {
      {QRect(screen.right() - 300, screen.bottom() - 200, 700, 500), QPoint(screen.right() - 300, screen.bottom() - 200)},
      {QRect(-100, -50, screen.width() + 300, screen.height() + 200), QPoint(-100, -50)},
      {QRect(screen.right() + 5000, 40, 700, 500), QPoint(0, 0)},
  };
  for (const auto& c : cases) {
    WriteSettingBool("layout", "MainForm_maximized", false);
    WriteSettingInteger("layout", "MainForm_x", c.stored.x());
    WriteSettingInteger("layout", "MainForm_y", c.stored.y());
    WriteSettingInteger("layout", "MainForm_w", c.stored.width());
    WriteSettingInteger("layout", "MainForm_h", c.stored.height());
    // A new form per case, since the stored placement is applied at the first show. The wholly
    // off-screen place falls back to (0, 0) but keeps its stored size.
    form.reset();
    form = std::make_unique<TFormMain_Vardo>();
    form->SetDocumentLink(&doc);
    form->InitializeEditor({});
    form->show();
    EXPECT_EQ(form->pos(), c.pos) << c.stored.x() << "," << c.stored.y();
    EXPECT_EQ(form->size(), c.stored.size()) << c.stored.x() << "," << c.stored.y();
  }
}

// With no stored placement, the first show maximises the window and opens nothing.
TEST_F(MainFormTest, AFirstStartOpensMaximised) {
  form->InitializeEditor({});
  form->show();
  EXPECT_TRUE(form->isMaximized());
  EXPECT_TRUE(doc.opened.empty());
}

TEST_F(MainFormTest, HandedOverNamesWaitForTheTimer) {
  // Before InitializeEditor, handed-over names are dropped rather than queued.
  form->WMCopyData("/x.jpg;");
  EXPECT_TRUE(form->PendingFiles.empty()) << "ignored before the editor is up";
  form->InitializeEditor({});
  form->WMCopyData("/x.jpg;/y.png;");
  EXPECT_EQ(form->PendingFiles, (std::vector<std::string>{"/x.jpg", "/y.png"}));
  // After start-up, names are queued and a 120 ms timer is started. The tick opens the whole queue
  // in one call, empties it and stops the timer.
  EXPECT_TRUE(form->Timer_CheckParametersQue->isActive());
  EXPECT_EQ(form->Timer_CheckParametersQue->interval(), 120);
  EXPECT_TRUE(doc.opened.empty()) << "nothing opens inside the hand-over";
  form->Timer_CheckParametersQueTimer();
  ASSERT_EQ(doc.opened.size(), 1u);
  EXPECT_EQ(doc.opened[0], (std::vector<std::string>{"/x.jpg", "/y.png"}));
  EXPECT_TRUE(form->PendingFiles.empty());
  EXPECT_FALSE(form->Timer_CheckParametersQue->isActive());
}

// The timer is not restarted by a second hand-over: after sleeping 50 ms, at most 120 - 50 = 70 ms
// remain, and the check allows up to 80 for timing slack.
TEST_F(MainFormTest, ALaterHandOverDoesNotPostponeTheWaitingTick) {
  form->InitializeEditor({});
  form->WMCopyData("/x.jpg;");
  QThread::msleep(50);
  form->WMCopyData("/y.png;");
  // The tick stays where the first hand-over set it, 120 ms after it.
  EXPECT_LE(form->Timer_CheckParametersQue->remainingTime(), 80);
  EXPECT_EQ(form->PendingFiles, (std::vector<std::string>{"/x.jpg", "/y.png"}));
}

TEST_F(MainFormTest, NamesHandedOverWhileOpeningWaitForTheNextTick) {
  form->InitializeEditor({});
  form->WMCopyData("/first.jpg;");
  // During the first open, a second hand-over arrives and a tick fires. That tick must not start a
  // nested open, so the second name stays queued and the timer stays active for the next tick.
  doc.duringOpen = [&] {
    // A later start hands names over while this open runs.
    if (doc.opened.size() == 1) {
      form->WMCopyData("/second.jpg;");
      form->Timer_CheckParametersQueTimer();  // a tick during the open
      EXPECT_EQ(doc.opened.size(), 1u) << "a second open started inside the first";
    }
  };
  form->Timer_CheckParametersQueTimer();
  // After the first tick returns, only the name handed over during it is pending, and the
  // following tick opens it on its own.
  EXPECT_EQ(form->PendingFiles, std::vector<std::string>{"/second.jpg"});
  EXPECT_TRUE(form->Timer_CheckParametersQue->isActive());
  form->Timer_CheckParametersQueTimer();
  ASSERT_EQ(doc.opened.size(), 2u);
  EXPECT_EQ(doc.opened[1], std::vector<std::string>{"/second.jpg"});
}

TEST_F(MainFormTest, TheCaptionShowsThePicturesFacts) {
  PictureFileName = "holiday.jpg";
  doc.hasPicture = true;
  // The four values appear in the caption as the byte count, width X height and DPI, after the
  // picture's file name.
  doc.facts = {123456, 640, 480, 72};
  form->UpdateCaption();
  EXPECT_EQ(form->windowTitle().toStdString(),
            "Vardo Redivivaroz v. 5.2.1 :  holiday.jpg : 123456 bytes    640 X 480 DPI= 72");
  // Without a picture, UpdateCaption leaves whatever title is set untouched.
  doc.hasPicture = false;
  form->setWindowTitle("kept");
  form->UpdateCaption();
  EXPECT_EQ(form->windowTitle().toStdString(), "kept");
  // Resets the global file name so later tests start without it.
  PictureFileName.clear();
}

TEST_F(MainFormTest, ResizingRedrawsOnlyALoadedProject) {
  form->InitializeEditor({});
  // A resize refreshes the document only when it is loaded: zero refreshes before, one after
  // marking it loaded with a saved project.
  form->FormResize();
  EXPECT_EQ(doc.refreshes, 0);
  doc.loaded = true;
  doc.saved = {true};
  form->FormResize();
  EXPECT_EQ(doc.refreshes, 1);
}

}  // namespace
