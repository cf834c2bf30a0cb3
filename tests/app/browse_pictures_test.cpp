// The "Browse Pictures" window (offscreen) with the core's services: stored
// options, captions, the context menu's states, cut / copy / paste of files,
// the trash, Escape, printing to PDF, and the main window's side that loads
// the selected pictures turned by their marks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QScreen>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/program_folders.h"
#include "app/core_services_setup.h"
#include "app/main_form_browser.h"
#include "app/layers_window.h"
#include "app/tool_windows.h"
#include "dialogs/clone_source_window.h"
#include "dialogs/gradients_window.h"
#include "dialogs/histogram_window.h"
#include "dialogs/objects_repository_window.h"
#include "dialogs/texture_window.h"
#include "browser/browse_pictures_form.h"
#include "browser/folder_tree.h"
#include "browser/print_options_dialog.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_browser_shell.h"
#include "browser/thumbs_cache.h"
#include "browser/thumbs_print.h"
#include "browser/browser_fixtures.h"
#include "common/test_support.h"
#include "platform/core_services.h"
#include "platform/settings.h"
#include "platform/temp_folder.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/printer.h"
#include "platform/ui/window_placement.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::PumpUntil;

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// XDG_DATA_HOME (the trash) inside the test's folder while the guard lives.
struct DataHome : browsertest::TEnvGuard {
  explicit DataHome(const fs::path& p) : TEnvGuard("XDG_DATA_HOME", p.string()) {}
};

class BrowsePicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doctest::EnsureCodecs();
    apptest::ClearProgramSettings();
    InstallCoreServices();
    dir = testsupport::MakeTempDir("browse");
  }
  void TearDown() override {
    form.reset();
    SetPrinterSetupHook(nullptr);
  }
  std::unique_ptr<TBrowsePicturesform>& Make() {
    form = std::make_unique<TBrowsePicturesform>();
    return form;
  }
  // Shows the window on `folder` and waits until its `count` pictures are in.
  void ShowOn(const fs::path& folder, int count) {
    WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());
    Make();
    form->show();
    Wait(count);
  }
  void Wait(int count) {
    TThumbsBrowser& b = *form->ThumbsBrowser1;
    ASSERT_TRUE(PumpUntil([&] { return b.ThumbCount() == count && !b.LoaderBusy() && b.AllThumbsMade(); }))
        << b.ThumbCount() << " of " << count;
  }
  void Picture(const std::string& name, uint8_t tag = 1, int w = 12, int h = 8) {
    doctest::WritePatternBmp(dir / name, w, h, tag);
  }
  void Select(const std::string& name) {
    TThumbsBrowser& b = *form->ThumbsBrowser1;
    b.SelectShown(b.IndexOfFileName((dir / name).string()));
  }
  fs::path dir;
  std::unique_ptr<TBrowsePicturesform> form;
  apptest::MessageRecorder messages;
};

TEST_F(BrowsePicturesTest, ACacheThatCannotBeSetUpIsReportedWhenTheWindowShows) {
  Picture("a.bmp");
  // A cache of an older definition whose definition row refuses every change.
  {
    TThumbsCache cache;
    ASSERT_TRUE(cache.Activate(TThumbsCache::FileNameFor(dir.string(), "Qz4_Thumbs"), "Qz4_Thumbs"));
    ASSERT_EQ(sqlite3_exec(cache.Handle(),
                           "UPDATE Qz4_Thumbs_Dict SET DBVersion=1.9; ALTER TABLE Qz4_Thumbs DROP COLUMN ExifXPTitle; "
                           "CREATE TRIGGER keep_u BEFORE UPDATE ON Qz4_Thumbs_Dict BEGIN SELECT RAISE(ABORT, "
                           "'definition is read-only'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", dir.string());
  Make();
  form->ThumbsBrowser1->SetDBLocation(dir.string());
  form->show();
  // The error of the showing goes to the program's exception handler.
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[0].text;
  EXPECT_NE(messages.boxes[0].text.find("definition is read-only"), std::string::npos) << messages.boxes[0].text;
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(form->ThumbsBrowser1->ThumbCount(), 0) << "the rest of the showing is not done";
  EXPECT_FALSE(form->ThumbsBrowser1->CacheInUse());
}

TEST_F(BrowsePicturesTest, FirstRunDefaults) {
  Make();
  EXPECT_EQ(form->windowTitle().toStdString(), "Browse Pictures");
  EXPECT_EQ(form->FCurrentFolder, "/");
  TThumbsBrowser& b = *form->ThumbsBrowser1;
  EXPECT_EQ(b.ThumbSize(), 80u);
  EXPECT_EQ(form->TrackBar1->value(), 80);
  EXPECT_EQ(form->TrackBar1->minimum(), 76);
  EXPECT_EQ(form->TrackBar1->maximum(), 150);
  EXPECT_EQ(form->TrackBar1->tickPosition(), QSlider::TicksBelow) << "the size bar shows its ticks";
  EXPECT_EQ(form->TrackBar1->tickInterval(), 1);
  EXPECT_EQ(b.SortType(), stNameA);
  EXPECT_EQ(form->ComboBox_Sortby->currentText().toStdString(), "File Name >");
  EXPECT_EQ(form->ComboBox_Filter->currentText().toStdString(), "*.*");
  EXPECT_TRUE(b.ShowCaptions());
  EXPECT_EQ(b.ThumbCaption_Settings() & (cap_ShowFileName | cap_ShowDateTime | cap_ShowFileSize | cap_ShowDimensions),
            cap_ShowFileName | cap_ShowDateTime);
  EXPECT_FALSE(b.ShowRotateButtons());
  EXPECT_TRUE(b.ShowInfoButton());
  EXPECT_TRUE(b.MultiSelect());
  EXPECT_EQ(b.DBTableName(), "Qz4_Thumbs");
}

// A pop-up without a title bar that stays above the editor: a thin border
// in the text colour on each side is its whole frame.
TEST_F(BrowsePicturesTest, TheWindowHasNoTitleBarOnlyAThinBorder) {
  Make();
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint) << "no title bar";
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form->isWindow());
  const QImage shot = form->grab().toImage();
  const int w = shot.width(), h = shot.height();
  ASSERT_GT(w, 10);
  ASSERT_GT(h, 10);
  const QColor border = form->palette().color(QPalette::WindowText);
  ASSERT_NE(border, shot.pixelColor(2, 2)) << "the border must show against the window";
  const struct {
    int x, y;
  } edge[] = {{0, 0}, {w / 2, 0}, {w - 1, h / 2}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h - 1}};
  for (const auto& p : edge) EXPECT_EQ(shot.pixelColor(p.x, p.y), border) << p.x << ", " << p.y;
  EXPECT_EQ(shot.pixelColor(1, h / 2), shot.pixelColor(2, h / 2)) << "one pixel wide";
}

// The window follows the screen as every window does: its 704 x 514 are made
// for 800 x 600 and scaled (a little less than fully on large screens).
TEST_F(BrowsePicturesTest, TheWindowIsScaledToTheScreen) {
  struct Case {
    QSize screen, client;
  } cases[] = {
      {{800, 600}, {704, 514}},    // the design screen
      {{860, 640}, {704, 514}},    // not clearly larger: kept
      {{1024, 768}, {793, 579}},   // 1.28 x 0.88 both ways
      {{1366, 768}, {1058, 579}},
      {{1920, 1080}, {1487, 814}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TBrowsePicturesform::ScaledClientSize(c.screen), c.client)
        << c.screen.width() << " x " << c.screen.height();
  Make();
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QSize expected = TBrowsePicturesform::ScaledClientSize(screen->geometry().size())
                             .boundedTo(screen->availableGeometry().size() - QSize(16, 48))
                             .expandedTo({704, 514});
  EXPECT_EQ(form->size(), expected);
}

TEST_F(BrowsePicturesTest, StoredOptionsAreReadBackAndKeptInRange) {
  struct Case {
    int stored, expected;
  };
  // -1: the window's width less 100.
  for (const Case& c : {Case{50, 140}, Case{5000, -1}, Case{300, 300}}) {
    WriteSettingInteger(TBrowsePicturesform::kSection, "PanelThumbs_Width", c.stored);
    Make();
    EXPECT_EQ(form->PanelThumbsWidth(), c.expected < 0 ? form->width() - 100 : c.expected) << c.stored;
  }
  WriteSettingInteger(TBrowsePicturesform::kSection, "Sortby", 9);
  WriteSettingInteger(TBrowsePicturesform::kSection, "ThumbSize", 120);
  WriteSettingInteger(TBrowsePicturesform::kSection, "ShowRotate", 1);
  Make();
  EXPECT_EQ(form->ComboBox_Sortby->currentIndex(), 7) << "a stored 9 selects the last entry";
  EXPECT_EQ(form->ComboBox_Sortby->currentText().toStdString(), "File Type <");
  EXPECT_EQ(form->ThumbsBrowser1->SortType(), stFileTypeD);
  EXPECT_EQ(form->ThumbsBrowser1->ThumbSize(), 120u);
  EXPECT_TRUE(form->CheckBox_ShowRotate->isChecked());

  // Closing stores what the window shows.
  form->show();
  form->ComboBox_Sortby->setCurrentIndex(2);
  form->SortbyClick(2);
  EXPECT_EQ(form->ThumbsBrowser1->SortType(), stDateA);
  form->close();
  EXPECT_EQ(ReadSettingInteger(TBrowsePicturesform::kSection, "Sortby", -1), 2);
  EXPECT_FALSE(form->ThumbsBrowser1->DBActive()) << "the cache is closed with the window";
}

TEST_F(BrowsePicturesTest, TheSizeOptionAloneShowsSizeAndDimensionLines) {
  Make();
  form->CheckBox_ShowFileName->setChecked(false);
  form->CheckBox_showDate->setChecked(false);
  EXPECT_FALSE(form->ThumbsBrowser1->ShowCaptions());
  form->CheckBox_ShowSize->setChecked(true);
  EXPECT_TRUE(form->ThumbsBrowser1->ShowCaptions());
  const TTBCaptionSettings c = form->ThumbsBrowser1->ThumbCaption_Settings();
  EXPECT_TRUE(c & cap_ShowFileSize);
  EXPECT_TRUE(c & cap_ShowDimensions);
  EXPECT_FALSE(c & (cap_ShowFileName | cap_ShowDateTime));
}

TEST_F(BrowsePicturesTest, CutThenPasteMovesAndTheNextPasteCopies) {
  Picture("one.bmp", 1);
  Picture("two.bmp", 2);
  ShowOn(dir, 2);
  Select("one.bmp");
  Select("two.bmp");
  form->PopupMenuOpening();
  EXPECT_TRUE(form->CutSelectedFiles1->isEnabled());
  form->CopySelectionToClipboard(1);
  EXPECT_EQ(form->FCutMode, 1);
  form->PopupMenuOpening();
  EXPECT_TRUE(form->PasteFiles1->isEnabled()) << "the clipboard holds the files";

  const fs::path moved = dir / "moved";
  fs::create_directories(moved);
  form->FCurrentFolder = moved.string();
  const std::string one = ReadText(dir / "one.bmp");
  form->PasteFiles();
  EXPECT_FALSE(fs::exists(dir / "one.bmp")) << "cut files are moved";
  EXPECT_EQ(ReadText(moved / "one.bmp"), one);
  EXPECT_TRUE(fs::exists(moved / "two.bmp"));
  EXPECT_EQ(form->FCutMode, 0);

  // The clipboard still names the old places; files there again are copied.
  Picture("one.bmp", 3);
  const fs::path copied = dir / "copied";
  fs::create_directories(copied);
  form->FCurrentFolder = copied.string();
  form->PasteFiles();
  EXPECT_TRUE(fs::exists(dir / "one.bmp")) << "the second paste copies";
  EXPECT_TRUE(fs::exists(copied / "one.bmp"));

  // Cut here, then another program copies other files: they are copied, not
  // taken from where that program left them.
  ASSERT_TRUE(PumpUntil([&] { return form->ThumbsBrowser1->IndexOfFileName((dir / "one.bmp").string()) >= 0; }));
  Select("one.bmp");
  form->CopySelectionToClipboard(1);
  Picture("other.bmp", 4);
  ASSERT_TRUE(CoreServices().PutClipboardFileList(std::vector<std::string>{(dir / "other.bmp").string()}));
  const fs::path third = dir / "third";
  fs::create_directories(third);
  form->FCurrentFolder = third.string();
  form->PasteFiles();
  EXPECT_TRUE(fs::exists(dir / "other.bmp")) << "a file copied elsewhere stays";
  EXPECT_TRUE(fs::exists(third / "other.bmp"));
  EXPECT_TRUE(fs::exists(dir / "one.bmp")) << "the cut file was not on the clipboard any more";
}

// Showing the window again empties its file list but not the cut: files cut
// before it was closed are still moved by a paste after it shows again; a copy
// made then is still copied.
TEST_F(BrowsePicturesTest, ACutSurvivesClosingAndShowingTheWindowAgain) {
  struct Case {
    uint8_t cut;
    bool sourceStays;
  };
  for (const Case c : {Case{1, false}, Case{0, true}}) {
    SCOPED_TRACE(int(c.cut));
    const fs::path here = dir / ("case" + std::to_string(c.cut));
    fs::create_directories(here);
    doctest::WritePatternBmp(here / "one.bmp", 12, 8, 1);
    WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", here.string());
    Make();
    form->show();
    Wait(1);
    form->ThumbsBrowser1->SelectShown(0);
    form->CopySelectionToClipboard(c.cut);
    form->close();
    form->show();
    Wait(1);
    EXPECT_TRUE(form->FClipFiles.empty()) << "showing empties the window's file list";
    EXPECT_EQ(form->FCutMode, c.cut);
    const fs::path target = here / "target";
    fs::create_directories(target);
    form->FCurrentFolder = target.string();
    form->PasteFiles();
    EXPECT_EQ(fs::exists(here / "one.bmp"), c.sourceStays);
    EXPECT_TRUE(fs::exists(target / "one.bmp"));
    form.reset();
  }
}

// The window keeps its cache in the program's own temporary folder, made when
// the program has not made it yet (not in a folder shared with other
// programs and users).
TEST_F(BrowsePicturesTest, TheCacheIsKeptInTheProgramsOwnTemporaryFolder) {
  const browsertest::TEnvGuard tmp("TMPDIR", (dir / "tmp").string());
  fs::create_directories(dir / "tmp");
  ASSERT_FALSE(fs::exists(UserBaseFolder()));
  Picture("a.bmp");
  ShowOn(dir, 1);
  TThumbsBrowser& b = *form->ThumbsBrowser1;
  EXPECT_TRUE(b.CacheInUse());
  EXPECT_EQ(fs::path(b.CacheFileName()), UserBaseFolder() / "Qz4_Thumbs.db");
  EXPECT_TRUE(fs::exists(UserBaseFolder() / "Qz4_Thumbs.db"));
  EXPECT_EQ(fs::status(UserBaseFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
  form.reset();
}

TEST_F(BrowsePicturesTest, MenuItemsFollowSelectionAndRotationMarks) {
  Picture("a.bmp", 1);
  Picture("b.bmp", 2);
  ShowOn(dir, 2);
  QGuiApplication::clipboard()->clear();
  form->PopupMenuOpening();
  for (QAction* a : {form->LoadSelectedFiles1, form->DeleteSelectedFiles1, form->CopySelectedFiles1,
                     form->CutSelectedFiles1, form->PasteFiles1, form->RotateMarkedFiles1})
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  EXPECT_FALSE(form->ConvertMenu->menuAction()->isEnabled());

  Select("a.bmp");
  form->ThumbsBrowser1->GetShownThumb(0)->SetRotation(kMarkClockwise);
  form->PopupMenuOpening();
  EXPECT_TRUE(form->DeleteSelectedFiles1->isEnabled());
  EXPECT_TRUE(form->ConvertMenu->menuAction()->isEnabled());
  EXPECT_FALSE(form->RotateMarkedFiles1->isEnabled()) << "disabled while Show Rotation is off, marks or not";
  form->CheckBox_ShowRotate->setChecked(true);
  form->PopupMenuOpening();
  EXPECT_TRUE(form->RotateMarkedFiles1->isEnabled());
}

TEST_F(BrowsePicturesTest, EscapeSaysAbortedEvenWhenNothingRuns) {
  Make();
  form->show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form->ThumbsBrowser1, &escape);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "aborted");
  EXPECT_EQ(form->ThumbsBrowser1->ShellProcessor().FCancelled, 1);
  EXPECT_EQ(form->ThumbsBrowser1->PrintProcessor().Stopped, 1);
}

// The window sees Escape first and the control that has it still gets it;
// handed up to the parents, it is acted on once.
TEST_F(BrowsePicturesTest, EscapeStillReachesTheControl) {
  Make();
  form->show();
  struct Counter : QObject {
    int escapes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) ++escapes;
      return false;
    }
  };
  for (QWidget* control : std::initializer_list<QWidget*>{form->ThumbsBrowser1, form->TrackBar1, form->ShellTree1}) {
    SCOPED_TRACE(control->metaObject()->className());
    messages.boxes.clear();
    Counter counter;
    control->installEventFilter(&counter);
    control->installEventFilter(form.get());  // the window's look comes first again
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(control, &escape);
    EXPECT_EQ(counter.escapes, 1);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "aborted");
    control->removeEventFilter(&counter);
    QCoreApplication::processEvents();
  }
}

// Escape that closes the context menu does only that; on the window it
// still stops what runs and says so.
TEST_F(BrowsePicturesTest, EscapeInTheContextMenuOnlyClosesTheMenu) {
  Picture("a.bmp", 1);
  ShowOn(dir, 1);
  form->PopupMenu1->popup(form->ThumbsBrowser1->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(PumpUntil([&] { return form->PopupMenu1->isVisible(); }, 3000));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form->PopupMenu1, &escape);
  PumpUntil([&] { return !form->PopupMenu1->isVisible(); }, 3000);
  EXPECT_FALSE(form->PopupMenu1->isVisible()) << "Escape closes the menu";
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;

  QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form->ThumbsBrowser1, &again);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "aborted");
}

// Every window of a run, not only the first, starts with its tree at the
// folder it shows, expanded, and the label naming that folder.
TEST_F(BrowsePicturesTest, ALaterWindowShowsItsFolderInTheLabelAndTheTree) {
  const fs::path folder = dir / "holiday";
  fs::create_directories(folder);
  doctest::WritePatternBmp(folder / "a.bmp", 12, 8, 1);
  for (const char* round : {"first window", "second window"}) {
    SCOPED_TRACE(round);
    ShowOn(folder, 1);
    EXPECT_EQ(form->Label_FolderName->text().toStdString(), folder.string());
    EXPECT_EQ(form->Label_FolderName->toolTip().toStdString(), folder.string());
    EXPECT_EQ(form->ShellTree1->Folder(), folder.string());
    EXPECT_TRUE(form->ShellTree1->isExpanded(form->ShellTree1->currentIndex()));
    TFolderTree& tree = *form->ShellTree1;
    PumpUntil([&] { return tree.isExpanded(tree.currentIndex().parent()); }, 3000);
    EXPECT_TRUE(tree.isExpanded(tree.currentIndex().parent())) << "the way down is open";
    form->close();
  }
}

// A folder reached in the tree without the mouse (the keys) is browsed at
// the next mouse-up anywhere on the tree, not only on a click on an item.
TEST_F(BrowsePicturesTest, AMouseUpOnTheTreeBrowsesItsFolder) {
  const fs::path one = dir / "one", two = dir / "two";
  fs::create_directories(one);
  fs::create_directories(two);
  doctest::WritePatternBmp(one / "a.bmp", 12, 8, 1);
  doctest::WritePatternBmp(two / "b.bmp", 12, 8, 2);
  doctest::WritePatternBmp(two / "c.bmp", 12, 8, 3);
  ShowOn(one, 1);
  TFolderTree& tree = *form->ShellTree1;
  struct Case {
    fs::path current;  // the tree's folder before the mouse-up ("" for none)
    fs::path shown;    // the window's folder after it
    int count;         // thumbnails then
  } cases[] = {{two, two, 2}, {two, two, 2}, {one, one, 1}, {"", one, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current.string());
    const QModelIndex index = c.current.empty() ? QModelIndex() : tree.Model()->index(QString::fromStdString(c.current.string()));
    ASSERT_EQ(index.isValid(), !c.current.empty());
    tree.setCurrentIndex(index);
    ASSERT_EQ(tree.Folder(), c.current.string());
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(2, 2), tree.viewport()->mapToGlobal(QPointF(2, 2)),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &up);
    EXPECT_EQ(form->FCurrentFolder, c.shown.string());
    Wait(c.count);
  }
}

TEST_F(BrowsePicturesTest, DeletingAsksThenTrashesAndNamesWhatStayed) {
  const fs::path data = dir / "data";
  fs::create_directories(data);
  DataHome home(data);
  Picture("a.bmp", 1);
  Picture("b.bmp", 2);
  Picture("c.bmp", 3);
  ShowOn(dir, 3);
  Select("a.bmp");
  Select("b.bmp");
  messages.answer = mrNo;
  form->DeleteSelectedFiles();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "Send 2 files to the Recycle Bin?");
  EXPECT_TRUE(fs::exists(dir / "a.bmp")) << "No keeps the files";

  messages.answer = mrYes;
  form->DeleteSelectedFiles();
  EXPECT_FALSE(fs::exists(dir / "a.bmp"));
  EXPECT_TRUE(fs::exists(data / "Trash" / "files" / "a.bmp"));
  EXPECT_TRUE(fs::exists(data / "Trash" / "info" / "b.bmp.trashinfo"));
  Wait(1);

  // A trash that cannot be made: the file stays and is named.
  WriteText(dir / "blocker", "x");
  DataHome blocked(dir / "blocker" / "share");
  Select("c.bmp");
  messages.boxes.clear();
  form->DeleteSelectedFiles();
  EXPECT_TRUE(fs::exists(dir / "c.bmp"));
  ASSERT_EQ(messages.boxes.size(), 2u);
  EXPECT_NE(messages.boxes[1].text.find((dir / "c.bmp").string()), std::string::npos) << messages.boxes[1].text;
}

TEST_F(BrowsePicturesTest, ConvertingAndPrintingFromTheMenu) {
  Picture("a.bmp", 1, 40, 30);
  Picture("b.bmp", 2, 40, 30);
  ShowOn(dir, 2);
  Select("a.bmp");
  form->ConvertSelectedFiles(".png");
  EXPECT_TRUE(fs::exists(dir / "a.png"));
  Wait(3);

  // The sheets go to the printer as it is set up: no further question.
  const fs::path pdf = dir / "sheet.pdf";
  int setupAsked = 0;
  SetPrinterSetupHook([&](TPrinter&) {
    ++setupAsked;
    return false;
  });
  Printer().SetOutputFileName(pdf.string());
  form->RunPrintDialog = [](TSI_PrintPrev_DLG_form& d) {
    d.ComboBox_PickMode->setCurrentIndex(0);
    d.UpDown_Rows->setValue(1);
    d.UpDown_Cols->setValue(2);
    EXPECT_TRUE(d.Panel_DPI->isHidden());
    return int(QDialog::Accepted);
  };
  form->PrintFiles();
  Printer().SetOutputFileName("");
  EXPECT_EQ(setupAsked, 0);
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(ReadText(pdf).rfind("%PDF", 0), 0u);
  EXPECT_EQ(form->ThumbsBrowser1->PrintProcessor().PageCount, 2) << "3 pictures, 2 a page";
  EXPECT_TRUE(messages.boxes.empty());

  // A refused job is reported and prints nothing.
  fs::remove(pdf);
  form->RunPrintDialog = [](TSI_PrintPrev_DLG_form& d) {
    d.UpDown_Rows->setValue(50);
    d.UpDown_Cols->setValue(50);
    d.Edit_Width->setValue(0.5);
    d.Edit_Height->setValue(0.5);
    return int(QDialog::Accepted);
  };
  Printer().SetOutputFileName(pdf.string());
  form->PrintFiles();
  Printer().SetOutputFileName("");
  EXPECT_FALSE(fs::exists(pdf));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[0].text;
  EXPECT_NE(messages.boxes[0].text.find("smaller than a pixel"), std::string::npos) << messages.boxes[0].text;
  EXPECT_EQ(setupAsked, 0);
}

// A conversion that stops at a file it cannot read is reported, and the
// folder is not read again: what was made before shows at the next refresh.
TEST_F(BrowsePicturesTest, AFailedConversionIsReportedWithoutRefreshing) {
  Picture("a.bmp", 1, 40, 30);
  Picture("b.bmp", 2, 40, 30);
  ShowOn(dir, 2);
  WriteText(dir / "b.bmp", "not a picture");
  Select("a.bmp");
  Select("b.bmp");
  form->ConvertSelectedFiles(".png");
  EXPECT_TRUE(fs::exists(dir / "a.png")) << "the file before the bad one is converted";
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_NE(messages.boxes[0].text.find((dir / "b.bmp").string()), std::string::npos) << messages.boxes[0].text;
  // A refresh shows a.png within this wait (as the one below does).
  TThumbsBrowser& b = *form->ThumbsBrowser1;
  EXPECT_FALSE(PumpUntil([&] { return b.ThumbCount() == 3; }, 3000)) << "the folder was read again";
  b.RefreshFolders();
  Wait(3);
}

// ---------------------------------------------------------------------------
// The main window's side.

using BrowseFromMainWindowTest = shelltest::EditorWindowTest;

TEST_F(BrowseFromMainWindowTest, LoadOpensTheSelectedPicturesTurnedByTheirMarksThenTheWindowGoes) {
  const fs::path folder = files / "browse";
  fs::create_directories(folder);
  doctest::WritePatternBmp(folder / "plain.bmp", 12, 8, 1);
  doctest::WritePatternBmp(folder / "turned.bmp", 12, 8, 2);
  WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());
  Open("first.bmp", 10, 10);
  form->RollUp->show();
  ASSERT_TRUE(form->RollUp->isVisible());

  A("BrowsePictures1")->trigger();
  QPointer<TBrowsePicturesform> w = form->BrowserWindows->BrowsePicturesform();
  ASSERT_FALSE(w.isNull());
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(form->RollUp->isVisible()) << "the floating tool windows close";
  A("BrowsePictures1")->trigger();
  EXPECT_EQ(form->BrowserWindows->BrowsePicturesform(), w.data()) << "one window";

  TThumbsBrowser& b = *w->ThumbsBrowser1;
  ASSERT_TRUE(PumpUntil([&] { return b.ThumbCount() == 2 && !b.LoaderBusy(); }));
  b.SelectShown(b.IndexOfFileName((folder / "turned.bmp").string()));
  b.SelectShown(b.IndexOfFileName((folder / "plain.bmp").string()));
  b.FindThumbByFileName((folder / "turned.bmp").string())->SetRotation(kMarkClockwise);
  const int before = State().ProjectCount;
  w->btn_load->click();
  EXPECT_EQ(State().ProjectCount, before + 2);
  EXPECT_EQ(PictureFileName, (folder / "plain.bmp").string()) << "opened in the order of selection";
  EXPECT_EQ(form->BrowserWindows->BrowsePicturesform(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull()) << "the window is freed after loading";
  EXPECT_TRUE(form->RollUp->isVisible()) << "the tool windows come back";

  // The marked picture came in a quarter turn clockwise: 8 x 12, and its
  // top-left pixel is the file's bottom-left one.
  form->TabPageControlChange(State().ProjectCount - 2);
  TBitmap original;
  original.LoadFromFile((folder / "turned.bmp").string());
  ASSERT_EQ(State().PictureWidth, 8);
  ASSERT_EQ(State().PictureHeight, 12);
  EXPECT_EQ(State().Background->GetPixel(0, 0), original.GetPixel(0, 7));
  EXPECT_EQ(State().Background->GetPixel(7, 0), original.GetPixel(0, 0));
}

TEST_F(BrowseFromMainWindowTest, LoadWithNoThumbnailChosenOpensNothingAndClosesTheBrowser) {
  const fs::path folder = files / "browse";
  fs::create_directories(folder);
  doctest::WritePatternBmp(folder / "plain.bmp", 12, 8, 1);
  WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());
  Open("first.bmp", 10, 10);
  const std::string current = PictureFileName;

  // "Load" by its button and by the context menu's "Load Selected Files".
  for (const bool byMenu : {false, true}) {
    SCOPED_TRACE(byMenu ? "menu" : "button");
    A("BrowsePictures1")->trigger();
    QPointer<TBrowsePicturesform> w = form->BrowserWindows->BrowsePicturesform();
    ASSERT_FALSE(w.isNull());
    TThumbsBrowser& b = *w->ThumbsBrowser1;
    ASSERT_TRUE(PumpUntil([&] { return b.ThumbCount() == 1 && !b.LoaderBusy(); }));
    ASSERT_EQ(b.SelectedCount(), 0);
    if (byMenu)
      w->LoadSelectedFiles1->trigger();
    else
      w->btn_load->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull()) << "the browser was kept";
    EXPECT_EQ(form->BrowserWindows->BrowsePicturesform(), nullptr);
    EXPECT_EQ(State().ProjectCount, 1);
    EXPECT_EQ(PictureFileName, current);
  }

  // Once a thumbnail is chosen, the same button opens it and the browser goes.
  A("BrowsePictures1")->trigger();
  QPointer<TBrowsePicturesform> w = form->BrowserWindows->BrowsePicturesform();
  ASSERT_FALSE(w.isNull());
  TThumbsBrowser& b = *w->ThumbsBrowser1;
  ASSERT_TRUE(PumpUntil([&] { return b.ThumbCount() == 1 && !b.LoaderBusy(); }));
  b.SelectShown(b.IndexOfFileName((folder / "plain.bmp").string()));
  w->btn_load->click();
  EXPECT_EQ(State().ProjectCount, 2);
  EXPECT_EQ(form->BrowserWindows->BrowsePicturesform(), nullptr);
}

TEST_F(BrowseFromMainWindowTest, TheBrowserClosesTheToolWindowsAndBringsBackThoseThatWereShown) {
  const fs::path folder = files / "browse";
  fs::create_directories(folder);
  doctest::WritePatternBmp(folder / "one.bmp", 12, 8, 1);
  WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());
  Open("first.bmp", 10, 10);
  form->RollUp->show();
  form->Form22->hide();
  form->gradientform->show();
  form->form18->show();
  form->OpenCloneSourceWindow();
  ASSERT_TRUE(form->Form8 && form->Form8->isVisible());
  A("ObjectsWindow1")->trigger();
  QPointer<TObjectsform> objects = form->findChild<TObjectsform*>();
  ASSERT_TRUE(objects && objects->isVisible());

  A("BrowsePictures1")->trigger();
  QPointer<TBrowsePicturesform> w = form->BrowserWindows->BrowsePicturesform();
  ASSERT_FALSE(w.isNull());
  // Each in the section named after its class.
  const struct {
    const char* section;
    int shown;
  } remembered[] = {{"TRollUp", 1}, {"TForm22", 0}, {"Tgradientform", 1}};
  for (const auto& r : remembered) EXPECT_EQ(ReadSettingInteger(r.section, "IsVisible", -1), r.shown) << r.section;
  const auto visible = [](QWidget* window) { return window && window->isVisible(); };
  for (QWidget* window : {static_cast<QWidget*>(form->RollUp), static_cast<QWidget*>(form->Form22),
                          static_cast<QWidget*>(form->gradientform), static_cast<QWidget*>(form->form18),
                          static_cast<QWidget*>(form->Form8.data()), static_cast<QWidget*>(objects.data())})
    EXPECT_FALSE(visible(window)) << (window ? window->metaObject()->className() : "a closed window");

  // Closing the browser brings back every window that was shown, and only those.
  w->close();
  EXPECT_TRUE(visible(form->RollUp));
  EXPECT_TRUE(visible(form->gradientform));
  EXPECT_FALSE(visible(form->Form22)) << "it was hidden before";
  EXPECT_TRUE(visible(form->form18)) << "the Texture window is lost";
  EXPECT_TRUE(visible(form->Form8.data())) << "the Clone Source window is lost";
  EXPECT_TRUE(visible(objects.data())) << "the Objects Repository window is lost";
}

// A tool window opened again while the browser shows is closed by the next
// "Browse Pictures..", which stores it as shown, and it comes back with the
// browser's closing; those closed by the first one still come back too.
TEST_F(BrowseFromMainWindowTest, BrowsingAgainClosesTheToolWindowsOpenedMeanwhile) {
  const fs::path folder = files / "browse";
  fs::create_directories(folder);
  doctest::WritePatternBmp(folder / "one.bmp", 12, 8, 1);
  WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());
  Open("first.bmp", 10, 10);
  struct TCase {
    const char* section;
    QWidget* window;
  } cases[] = {{"TRollUp", form->RollUp}, {"TForm22", form->Form22}, {"Tgradientform", form->gradientform}};
  for (const TCase& reopened : cases) {
    SCOPED_TRACE(reopened.section);
    for (const TCase& c : cases) c.window->show();
    A("BrowsePictures1")->trigger();
    QPointer<TBrowsePicturesform> w = form->BrowserWindows->BrowsePicturesform();
    ASSERT_FALSE(w.isNull());
    for (const TCase& c : cases) ASSERT_FALSE(c.window->isVisible()) << c.section;

    reopened.window->show();
    A("BrowsePictures1")->trigger();
    EXPECT_FALSE(reopened.window->isVisible()) << "closed again for the browser";
    for (const TCase& c : cases)
      EXPECT_EQ(ReadSettingInteger(c.section, "IsVisible", -1), c.window == reopened.window ? 1 : 0) << c.section;

    w->close();
    for (const TCase& c : cases) EXPECT_TRUE(c.window->isVisible()) << c.section << " did not come back";
  }
}

// The windows come back where they stood before the browser opened, wholly
// on a 1024 x 768 screen, however often "Browse Pictures.." was chosen; a
// window that stayed open is pulled onto the screen. After pictures were
// loaded the Clone Source window, which belongs to the project left, stays
// closed.
TEST_F(BrowseFromMainWindowTest, TheWindowsComeBackWhereTheyStoodWhollyOnTheScreen) {
  const QRect screenArea(0, 0, 1024, 768);
  SetScreenAreaOverride(screenArea);
  struct TAreaBack {
    ~TAreaBack() { SetScreenAreaOverride(std::nullopt); }
  } areaBack;
  const fs::path folder = files / "browse";
  fs::create_directories(folder);
  doctest::WritePatternBmp(folder / "one.bmp", 12, 8, 1);
  WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());
  Open("first.bmp", 10, 10);
  A("ShowLayerWindow1")->trigger();
  A("ObjectsWindow1")->trigger();
  form->OpenCloneSourceWindow();
  form->gradientform->show();
  form->form18->show();
  ASSERT_TRUE(form->Commands->Run("Histogram1"));
  QPointer<TObjectsform> objects = form->findChild<TObjectsform*>();
  QPointer<QWidget> histogram = form->findChild<THistogram_Form*>();
  ASSERT_TRUE(objects && histogram && form->Form8);
  // Guarded: the Clone Source window may be freed once its project is left.
  struct TCase {
    QPointer<QWidget> window;
    QPoint place;
    bool cloneSource = false;
  } cases[] = {{form->RollUp, {20, 90}},        {form->Form22, {374, 163}}, {form->gradientform, {300, 420}},
               {objects.data(), {520, 200}},    {form->form18, {60, 380}},
               {form->Form8.data(), {640, 60}, true}};
  for (TCase& c : cases) {
    c.window->show();
    // Each one wholly on the screen where it stands.
    const QSize size = c.window->frameGeometry().size();
    c.place = QPoint(std::min(c.place.x(), screenArea.right() + 1 - size.width()),
                     std::min(c.place.y(), screenArea.bottom() + 1 - size.height()));
    ASSERT_GE(c.place.y(), 0) << c.window->metaObject()->className() << " is taller than the screen";
    c.window->move(c.place);
    ASSERT_EQ(c.window->pos(), c.place) << c.window->metaObject()->className();
  }
  // The histogram stands partly below the screen's edge.
  histogram->move(724, 700);

  const auto standsWhereItStood = [&](const char* when, bool cloneSourceBack) {
    for (const auto& c : cases) {
      if (c.cloneSource && !cloneSourceBack) {
        EXPECT_FALSE(c.window && c.window->isVisible()) << "the Clone Source window " << when;
        continue;
      }
      ASSERT_TRUE(c.window) << when;
      const std::string name = std::string(c.window->metaObject()->className()) + " " + when;
      ASSERT_TRUE(c.window->isVisible()) << name << " did not come back";
      EXPECT_EQ(c.window->pos(), c.place) << name;
      EXPECT_TRUE(screenArea.contains(c.window->frameGeometry())) << name << " is not wholly on the screen";
    }
    ASSERT_TRUE(histogram && histogram->isVisible()) << when;
    EXPECT_TRUE(screenArea.contains(histogram->frameGeometry())) << "the histogram " << when;
  };

  A("BrowsePictures1")->trigger();
  A("BrowsePictures1")->trigger();
  QPointer<TBrowsePicturesform> w = form->BrowserWindows->BrowsePicturesform();
  ASSERT_FALSE(w.isNull());
  for (const auto& c : cases) EXPECT_FALSE(c.window->isVisible()) << c.window->metaObject()->className();
  w->close();
  standsWhereItStood("after closing", true);

  // Loading pictures from the browser.
  A("BrowsePictures1")->trigger();
  w = form->BrowserWindows->BrowsePicturesform();
  ASSERT_FALSE(w.isNull());
  TThumbsBrowser& b = *w->ThumbsBrowser1;
  ASSERT_TRUE(PumpUntil([&] { return b.ThumbCount() == 1 && !b.LoaderBusy(); }));
  b.SelectShown(0);
  w->btn_load->click();
  ASSERT_EQ(PictureFileName, (folder / "one.bmp").string());
  standsWhereItStood("after loading", false);
}

// Without a window manager nothing hands the keyboard on when the browser
// closes: the main window takes it back, so that its shortcuts work at once.
TEST_F(BrowseFromMainWindowTest, ClosingTheBrowserGivesTheKeyboardBackToTheMainWindow) {
  const fs::path folder = files / "browse";
  fs::create_directories(folder);
  WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());
  Open("first.bmp", 10, 10);
  // The tool windows stay away: this platform activates every window shown.
  form->RollUp->hide();
  form->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == form.get(); }, 2000));
  A("BrowsePictures1")->trigger();
  QPointer<TBrowsePicturesform> w = form->BrowserWindows->BrowsePicturesform();
  ASSERT_FALSE(w.isNull());
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == w.data(); }, 2000));
  w->close();
  EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == form.get(); }, 2000))
      << "the keyboard stays with "
      << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "no window");
}

}  // namespace

// The folder tree's menu: a new folder, a rename and the trash, each refusing
// bad or taken names with a message, and the window follows the folder.
TEST_F(BrowsePicturesTest, TheFolderTreeMakesRenamesAndTrashesFolders) {
  const fs::path data = dir / "data";
  fs::create_directories(data);
  DataHome home(data);
  Picture("a.bmp", 1);
  ShowOn(dir, 1);
  TFolderTree& tree = *form->ShellTree1;
  std::string typed;
  SetTextDialogHook([&](const std::string&, const std::string&, std::string& text) {
    text = typed;
    return true;
  });
  enum Op { kNew, kRename, kTrash };
  struct Case {
    Op op;
    fs::path from;          // the tree's folder before
    std::string typed;      // the name typed, or "" for a trash
    int answer;             // to the trash question
    bool changed;           // the disk changed
    std::string message;    // part of the message shown ("" for none)
    fs::path shown;         // the window's folder after
  } cases[] = {
      {kNew, dir, "Album", mrYes, true, "", dir / "Album"},
      {kNew, dir, "Album", mrYes, false, "already exists in " + dir.string(), dir / "Album"},
      {kNew, dir, "a/b", mrYes, false, "cannot be a folder name", dir / "Album"},
      {kNew, dir, "..", mrYes, false, "cannot be a folder name", dir / "Album"},
      {kRename, dir / "Album", "Trip", mrYes, true, "", dir / "Trip"},
      {kRename, dir / "Trip", "a.bmp", mrYes, false, "\"a.bmp\" already exists", dir / "Trip"},
      {kTrash, dir / "Trip", "", mrNo, false, "Recycle Bin?", dir / "Trip"},
      {kTrash, dir / "Trip", "", mrYes, true, "Recycle Bin?", dir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.empty() ? "trash " + c.from.string() : c.typed);
    ASSERT_TRUE(tree.GoTo(c.from.string()));
    typed = c.typed;
    messages.boxes.clear();
    messages.answer = c.answer;
    const bool changed = c.op == kNew ? tree.NewFolder() : c.op == kRename ? tree.RenameFolder() : tree.TrashFolder();
    EXPECT_EQ(changed, c.changed);
    if (c.message.empty()) {
      EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
    } else {
      ASSERT_FALSE(messages.boxes.empty());
      EXPECT_NE(messages.boxes[0].text.find(c.message), std::string::npos) << messages.boxes[0].text;
    }
    EXPECT_EQ(form->FCurrentFolder, c.shown.string());
  }
  EXPECT_FALSE(fs::exists(dir / "Album"));
  EXPECT_FALSE(fs::exists(dir / "Trip"));
  EXPECT_TRUE(fs::is_directory(data / "Trash" / "files" / "Trip"));
  EXPECT_TRUE(fs::exists(dir / "a.bmp")) << "the file of the taken name is untouched";
  SetTextDialogHook(nullptr);
}
