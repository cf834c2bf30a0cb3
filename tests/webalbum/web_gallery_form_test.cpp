// The web album builder's windows (offscreen): listing and importing files,
// the picture list's moves, titles and descriptions, the marks that settings
// clear, dropped files, projects, and "Go!" building the album.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QPointer>
#include <QComboBox>
#include <QLabel>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program_folders.h"
#include "browser/folder_tree.h"
#include "browser/thumbs_browser.h"
#include "common/adjust_recorder.h"
#include "platform/main_thread.h"
#include "platform/settings.h"
#include "platform/ui/message_box.h"
#include "web_fixture.h"
#include "webalbum/web_gallery_form.h"

namespace {

namespace fs = std::filesystem;
using namespace webtest;

// Creates the parent folders first, so a case can write into a folder that does not exist yet. The
// binary stream writes line breaks such as \r\n byte for byte, which the project files of the
// tests rely on.
void WriteText(const std::string& file, const std::string& text) {
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Catches message boxes for as long as it lives. Each text is recorded in order, and the box
// returns answer at once instead of waiting for a click, so a test sets answer (mrYes, mrNo)
// before a step that asks. The destructor clears the hook, which also ends any hook installed
// after this one.
struct Messages {
  std::vector<std::string> texts;
  int answer = mrOk;
  Messages() {
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      texts.push_back(m);
      return answer;
    });
  }
  ~Messages() { SetMessageHook(nullptr); }
};

// Each test gets a fresh temporary folder holding three pictures, p0 to p2, each 40 x 30.
// XDG_DATA_HOME points into that folder, and the core services record shell opens and the
// switching of the main windows instead of acting on them.
class AlbumFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureServices();
    dir = testsupport::MakeTempDir("albumform");
    // The old value is kept so that TearDown can restore it, or unset it if there was none. The
    // staging folder for descriptions is derived from this variable, as the first-page test
    // checks.
    if (const char* v = std::getenv("XDG_DATA_HOME")) oldData = v, hadData = true;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // Documents resolve to dir/docs, which decides the default target and album folders. These
    // hooks capture this, so TearDown replaces them before the fixture goes away.
    CoreServices().DocumentsFolder = [this] { return (dir / "docs").string(); };
    CoreServices().ShellOpen = [this](const std::string& target) { opened.push_back(target); };
    CoreServices().DisableMainWindows = [this] { ++disabled; };
    CoreServices().EnableMainWindows = [this] { ++enabled; };
    pictures = dir / "pictures";
    // P(i) names these files later; a width of 40 and a height of 30 let the rotation tests tell a
    // turned preview by its size.
    for (int i = 0; i < 3; ++i) WritePicture(pictures / ("p" + std::to_string(i) + ".png"), 40, 30, i);
  }
  void TearDown() override {
    // The window is released before the services are reinstalled, so its closing still reaches
    // this test's EnableMainWindows hook.
    Release();
    InstallCoreServices();
    CoreServices().DocumentsFolder = nullptr;
    CoreServices().DisableMainWindows = nullptr;
    CoreServices().EnableMainWindows = nullptr;
    if (hadData)
      setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  // The window frees itself when it closes.
  void Release() {
    // Only a window that is still alive is closed; the QPointer becomes null once the window has
    // deleted itself. Sending the posted deferred deletes runs that deletion now, so form.isNull()
    // holds right after Release.
    if (form) form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Releases any earlier window first, so a test holds at most one builder at a time. The
  // gallery's repository folder is set to the build-time path before any step runs. The frame that
  // is returned holds the steps, lists and buttons the tests drive.
  TWebGalleryFrame& Make() {
    Release();
    form = new TWebGalleryForm();
    form->Frame->Gallery.RepositoryFolder = VARDO_WEB_REPOSITORY;
    return *form->Frame;
  }
  // Lists a folder and waits until its files are in the check list.
  void List(TWebGalleryFrame& f, const fs::path& folder, int count) {
    f.ChooseFolder(folder.string());
    // ChooseFolder fills the list asynchronously, so the count is polled. On a timeout, the
    // failure message shows the count that was reached.
    ASSERT_TRUE(WaitFor([&] { return f.ListBox_ViewFiles->count() == count; })) << f.ListBox_ViewFiles->count();
  }
  // Pumps events until done holds or 30 seconds have passed, then asks done once more. A timeout
  // therefore returns false for the caller to assert on, instead of hanging the test.
  bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    WaitPumping([&] { return done() || std::chrono::steady_clock::now() > until; }, 5);
    return done();
  }
  // For example, P(2) is dir/pictures/p2.png, the path SetUp wrote for i = 2.
  std::string P(int i) const { return (pictures / ("p" + std::to_string(i) + ".png")).string(); }

  fs::path dir, pictures;
  // A QPointer, so code can tell whether the window has already deleted itself on close.
  QPointer<TWebGalleryForm> form;
  std::vector<std::string> opened;
  int disabled = 0, enabled = 0;
  std::string oldData;
  bool hadData = false;
  // Built together with the fixture, so every message box from SetUp onwards is caught. Tests
  // clear texts before a step whose messages they count.
  Messages messages;
};

// The builder and its description window are scaled to the screen for their
// 800 x 600 design and take the interface's look, once, while they are built.
TEST_F(AlbumFormTest, BothWindowsAreAdjustedToTheScreenAt800x600WhenCreated) {
  // The recorder must exist before Make, because the adjustment happens while the window is being
  // built.
  testsupport::AdjustRecorder adjusted;
  Make();
  adjusted.ExpectOnceAt800x600(form.data(), "builder");
  TWebMemoForm memo;
  adjusted.ExpectOnceAt800x600(&memo, "description window");
}

TEST_F(AlbumFormTest, TheWindowStartsOnStepOneWithTheDocumentsAlbumFolder) {
  TWebGalleryFrame& f = Make();
  EXPECT_EQ(form->windowTitle().toStdString(), "Vardo Web Album Builder v. 1.5");
  EXPECT_EQ(disabled, 1) << "the main windows are switched off";
  // Both folders follow the documents hook from SetUp: the album folder is the target folder plus
  // the default album name.
  EXPECT_EQ(f.Settings().Album.TargetFolder, (dir / "docs").string() + "/QZ_albums/");
  EXPECT_EQ(f.Settings().Album.AlbumFolder, (dir / "docs").string() + "/QZ_albums/My_Album/");
  EXPECT_EQ(f.ActivePage(), 0);
  // The album edits carry their own captions, and only those.
  std::vector<std::string> captions;
  for (const QLabel* l : f.findChildren<QLabel*>()) captions.push_back(l->text().toStdString());
  for (const char* caption : {"Choose the Folder where the Web-Album will be Created", "Choose a Title for your Album",
                              "Author Name & Copyright", "Choose a Music to play", "BackGround Texture"})
    EXPECT_NE(std::find(captions.begin(), captions.end(), caption), captions.end()) << caption;
  // A label that took the "&" as a mnemonic would get a buddy; having none means the text is shown
  // as written.
  for (const QLabel* l : f.findChildren<QLabel*>()) {
    if (l->text() == "Author Name & Copyright") {
      EXPECT_EQ(l->buddy(), nullptr) << "the \"&\" is shown as written";
    }
  }
  for (const char* extra : {"Album Folder:", "Album Title:", "Author:", "Music:", "Picture", "Text"})
    EXPECT_EQ(std::find(captions.begin(), captions.end(), extra), captions.end()) << extra;
  // Steps 2 and 3 stay hidden until a picture is imported.
  EXPECT_FALSE(f.PageControl1->isTabVisible(1)) << "steps 2 and 3 need a picture";
  EXPECT_EQ(f.btnNext->text().toStdString(), "Next >>");
  EXPECT_TRUE(f.BtnPrevious->isHidden());
  // With an empty list, Next shows exactly one message and the page stays at 0.
  f.NextPage();
  EXPECT_EQ(messages.texts, std::vector<std::string>{"You have to Import at Least one file!"});
  EXPECT_EQ(f.ActivePage(), 0);
  // The staging folder lies under the XDG_DATA_HOME that SetUp set, not under the temporary
  // documents folder.
  EXPECT_EQ(f.Gallery.StagingFolder, (dir / "data").string() + "/vardo/web_album_memos/");
  // Closing the window switches the main windows back on, once.
  form->close();
  EXPECT_EQ(enabled, 1);
}

TEST_F(AlbumFormTest, AListedFolderChecksWhatIsNotInTheProjectAndImportsEachFileOnce) {
  TWebGalleryFrame& f = Make();
  // p1 is put into the project by hand before listing. Because it is unchanged on disk, the
  // listing leaves it unchecked and checks only p0 and p2.
  f.PicList().push_back(NewPictureItem(P(1), f.Gallery.StagingFolder));
  f.RefreshGrid();
  List(f, pictures, 3);
  EXPECT_EQ(f.CheckedCount(), 2) << "p1 is in the project, unchanged";
  EXPECT_EQ(f.btnImportFiles->text().toStdString(), "Import Checked Files (2)");
  EXPECT_EQ(f.ListBox_ViewFiles->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(f.ThumbsBrowser1->GetShownThumb(1)->FChecked, 0) << "the thumbnails follow the list";

  // Import appends the checked files in list order, after p1, giving p1, p0, p2. Each title is the
  // file name without its extension.
  f.ImportCheckedFiles();
  ASSERT_EQ(f.PicList().size(), 3u);
  EXPECT_EQ(f.PicList()[1].SourcePath, P(0));
  EXPECT_EQ(f.PicList()[2].SourcePath, P(2));
  EXPECT_EQ(f.PicList()[2].Title, "p2");
  EXPECT_EQ(f.StringGrid1->rowCount(), 3);
  EXPECT_EQ(f.CheckedCount(), 0);
  // Importing makes the step tabs visible, so the steps can be reached.
  EXPECT_TRUE(f.PageControl1->isTabVisible(2));

  // Checking p0 again and importing adds nothing.
  f.SetFileChecked(0, true);
  EXPECT_EQ(f.CheckedCount(), 1);
  f.ImportCheckedFiles();
  EXPECT_EQ(f.PicList().size(), 3u);
  // Unchecking all sets the button's count to 0. Checking all checks all three files, including
  // those already in the project.
  f.CheckAllFiles(false);
  EXPECT_EQ(f.btnImportFiles->text().toStdString(), "Import Checked Files (0)");
  f.CheckAllFiles(true);
  EXPECT_EQ(f.CheckedCount(), 3);
}

// Each click on a listed file previews it, also a click on the file that is
// already current while the preview shows a picture of the list.
TEST_F(AlbumFormTest, EveryClickOnAListedFilePreviewsIt) {
  TWebGalleryFrame& f = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  List(f, pictures, 3);
  // Dropping p0 gives the list one picture, so SelectPicture(0) has a picture of the list to
  // preview.
  f.DropFiles({P(0)});
  QListWidget* list = f.ListBox_ViewFiles;
  const auto click = [&](int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  };
  // Each case pairs a row with whether that row is already current before the click. Rows 1 and 2
  // are each clicked first as a new row and then again as the current one.
  const struct {
    int row;
    bool sameRow;
  } cases[] = {{1, false}, {1, true}, {2, false}, {2, true}};
  for (const auto& c : cases) {
    // A picture of the list shows the rotation panel and a listed file hides it; the tests use
    // this to tell the two previews apart.
    f.SelectPicture(0);
    ASSERT_FALSE(f.PanelRotation->isHidden()) << "a picture of the list is previewed";
    ASSERT_EQ(list->currentRow() == c.row, c.sameRow);
    click(c.row);
    EXPECT_EQ(list->currentRow(), c.row);
    EXPECT_TRUE(f.PanelRotation->isHidden()) << "file " << c.row << ", same row " << c.sameRow;
  }
}

// A click on a picture row previews that picture with its rotation buttons,
// also when the row is already the current one (the first row is taken
// silently by the import; a listed file may be previewed meanwhile).
TEST_F(AlbumFormTest, EveryClickOnAPictureRowPreviewsIt) {
  TWebGalleryFrame& f = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  List(f, pictures, 3);
  // The import makes row 0 current without previewing it, so the first case clicks a row that is
  // already current.
  f.ImportCheckedFiles();
  ASSERT_EQ(f.PicList().size(), 3u);
  // Rotation 1 turns the 40 x 30 picture into a 30 x 40 preview, which the upright column of the
  // cases expects for row 1 only.
  f.PicList()[1].Rotation = 1;  // previewed upright: taller than wide
  QTableWidget* grid = f.StringGrid1;
  const auto click = [&](int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 0)).center());
  };
  const struct {
    int row;
    bool sameRow;
    bool upright;
  } cases[] = {{0, true, false}, {1, false, true}, {1, true, true}, {0, false, false}, {0, true, false}};
  for (const auto& c : cases) {
    // FileListClicked(0) previews a listed file, so every click must bring back a picture preview,
    // even when the current row does not change.
    f.FileListClicked(0);
    ASSERT_TRUE(f.PanelRotation->isHidden()) << "a listed file is previewed";
    ASSERT_EQ(f.CurrentPicture() == c.row, c.sameRow);
    click(c.row);
    EXPECT_EQ(f.CurrentPicture(), c.row);
    EXPECT_FALSE(f.PanelRotation->isHidden()) << "row " << c.row << ", same row " << c.sameRow;
    const TBitmap& shown = f.ImagingView1->Shown();
    EXPECT_EQ(shown.Height() > shown.Width(), c.upright) << "row " << c.row << ", same row " << c.sameRow;
    // Column 0 is clicked, which holds the name, so editing must stay off.
    EXPECT_FALSE(f.GridEditing()) << "a click on a name does not edit";
  }
}

TEST_F(AlbumFormTest, RowMovesDeletesAndTitles) {
  TWebGalleryFrame& f = Make();
  List(f, pictures, 3);
  f.ImportCheckedFiles();
  // Joins the titles, each followed by a space, in list order; for example, "p0 p1 p2 ".
  auto order = [&] {
    std::string s;
    for (const TWebPicItem& p : f.PicList()) s += p.Title + " ";
    return s;
  };
  ASSERT_EQ(order(), "p0 p1 p2 ");
  f.SelectPicture(0);
  // Moving the first row up leaves both the order and the current row as they were.
  f.MovePicture(-1);
  EXPECT_EQ(order(), "p0 p1 p2 ") << "the first row moved up stays";
  EXPECT_EQ(f.CurrentPicture(), 0);
  // Moving row 0 down swaps it with row 1, and the current row follows the picture from 0 to 1.
  // The grid shows the file name with its extension, here p1.png.
  f.MovePicture(1);
  EXPECT_EQ(order(), "p1 p0 p2 ");
  EXPECT_EQ(f.CurrentPicture(), 1);
  EXPECT_EQ(f.StringGrid1->item(0, 0)->text().toStdString(), "p1.png");
  f.SelectPicture(2);
  f.MovePicture(1);
  EXPECT_EQ(order(), "p1 p0 p2 ") << "the last row moved down stays";

  // A title typed in the grid is taken before the list is sorted.
  f.StringGrid1->item(2, 1)->setText("a first");
  // Sorting first takes the title typed into row 2, so "a first" sorts ahead of p0 and p1.
  f.SortTitles();
  EXPECT_EQ(order(), "a first p0 p1 ");
  f.SelectPicture(1);
  f.DeletePicture();
  EXPECT_EQ(order(), "a first p1 ");
  // ClearImportList asks first: mrNo keeps both pictures, and mrYes empties both the list and the
  // grid.
  messages.answer = mrNo;
  f.ClearImportList();
  EXPECT_EQ(f.PicList().size(), 2u);
  messages.answer = mrYes;
  f.ClearImportList();
  EXPECT_TRUE(f.PicList().empty());
  EXPECT_EQ(f.StringGrid1->rowCount(), 0);
  EXPECT_FALSE(f.PageControl1->isTabVisible(1)) << "clearing the list updates the steps";
}

// Imported or dropped pictures give the list a current row (the first) with
// no click and no preview, so the row commands work on it at once; sorting
// keeps the current row where it was.
TEST_F(AlbumFormTest, TheRowCommandsWorkOnTheFirstRowWithoutAClick) {
  TWebGalleryFrame& f = Make();
  auto titles = [&] {
    std::string s;
    for (const TWebPicItem& p : f.PicList()) s += p.Title + " ";
    return s;
  };
  // Each case fills an empty list by dropping or by importing all three files, then runs one row
  // command with no click. Deleting row 0 leaves p1 p2, moving it down gives p1 p0 p2, and
  // rotating it sets its Rotation to 1. All of these show that row 0 was current.
  const struct {
    bool dropped;
    std::function<void()> command;
    std::string titles;
    uint8_t firstRotation;
  } cases[] = {
      {false, [&] { f.DeletePicture(); }, "p1 p2 ", 0},
      {true, [&] { f.DeletePicture(); }, "p1 p2 ", 0},
      {false, [&] { f.MovePicture(1); }, "p1 p0 p2 ", 0},
      {true, [&] { f.SetRotation(1); }, "p0 p1 p2 ", 1},
  };
  List(f, pictures, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titles + (c.dropped ? " dropped" : " imported"));
    // Clearing and refreshing leaves no current row (-1), so the row 0 seen after the fill comes
    // from the fill itself.
    f.PicList().clear();
    f.RefreshGrid();
    ASSERT_EQ(f.CurrentPicture(), -1);
    // A listed file is previewed before each fill, so a fill that previewed its first row would
    // show the rotation panel.
    f.FileListClicked(0);
    ASSERT_TRUE(f.PanelRotation->isHidden()) << "a listed file is previewed";
    if (c.dropped) {
      f.DropFiles({P(0), P(1), P(2)});
    } else {
      f.CheckAllFiles(true);
      f.ImportCheckedFiles();
    }
    ASSERT_EQ(titles(), "p0 p1 p2 ");
    EXPECT_EQ(f.CurrentPicture(), 0);
    EXPECT_TRUE(f.PanelRotation->isHidden()) << "taking the first row previews nothing";
    c.command();
    EXPECT_EQ(titles(), c.titles);
    EXPECT_EQ(f.PicList()[0].Rotation, c.firstRotation);
  }

  // After the last case the list is p0 p1 p2, with row 1 current. Row 0 is renamed "z last", so
  // sorting gives p1 p2 "z last", and the current row stays at index 1 rather than following its
  // picture.
  f.SelectPicture(1);
  f.StringGrid1->item(0, 1)->setText("z last");
  f.SortTitles();
  EXPECT_EQ(titles(), "p1 p2 z last ");
  EXPECT_EQ(f.CurrentPicture(), 1) << "the current row stays where it was";
}

// Each column of the picture list is half the list's width less 14 once the
// window is shown; a press in the title column switches editing on, the
// editor follows the mouse over that column, and a press on a name switches
// editing off again, keeping what was typed.
TEST_F(AlbumFormTest, TitlesAreEditedWhereTheMouseIsOverTheTitleColumn) {
  TWebGalleryFrame& f = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  QTableWidget* grid = f.StringGrid1;
  // Integer division: a grid 600 pixels wide gives columns of 600 / 2 - 14 = 286 pixels.
  const int half = grid->width() / 2 - 14;
  EXPECT_EQ(grid->horizontalHeader()->defaultSectionSize(), half);
  EXPECT_EQ(grid->columnWidth(0), half);

  List(f, pictures, 3);
  f.ImportCheckedFiles();
  ASSERT_EQ(f.PicList().size(), 3u);
  QWidget* view = grid->viewport();
  // y is the middle of row 1. inName lies halfway across column 0, and inTitle lies 20 pixels into
  // column 1, since column 0 ends at half.
  const int y = grid->rowViewportPosition(1) + grid->rowHeight(1) / 2;
  const QPoint inName(half / 2, y), inTitle(half + 20, y);
  EXPECT_FALSE(f.GridEditing());
  // Hovering over the title column shows no editor until a press has switched editing on.
  QTest::mouseMove(view, inTitle);
  EXPECT_FALSE(f.GridEditorShown()) << "no editor before a press in the title column";

  QTest::mouseClick(view, Qt::LeftButton, {}, inTitle);
  EXPECT_TRUE(f.GridEditing());
  QTest::mouseMove(view, inTitle + QPoint(5, 0));
  ASSERT_TRUE(f.GridEditorShown());
  // The editor is the index widget of the current cell. Text typed there reaches the item once the
  // editor hides, as the next checks show.
  auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
  ASSERT_NE(editor, nullptr);
  editor->setText("typed");
  QTest::mouseMove(view, inName);
  EXPECT_FALSE(f.GridEditorShown()) << "the editor hides outside the title column";
  EXPECT_EQ(grid->item(1, 1)->text().toStdString(), "typed");
  QTest::mouseMove(view, inTitle);
  EXPECT_TRUE(f.GridEditorShown());

  // A press on a name switches editing off, so hovering over the title column afterwards shows no
  // editor.
  QTest::mouseClick(view, Qt::LeftButton, {}, inName);
  EXPECT_FALSE(f.GridEditing());
  EXPECT_FALSE(f.GridEditorShown());
  QTest::mouseMove(view, inTitle);
  EXPECT_FALSE(f.GridEditorShown());
  // Text in the grid reaches the picture list only through ApplyGridTitles.
  f.ApplyGridTitles();
  EXPECT_EQ(f.PicList()[1].Title, "typed");
}

// Deleting pictures one by one leaves the steps' tabs as they were; only
// importing, dropping, clearing or changing the page updates them.
TEST_F(AlbumFormTest, DeletingTheLastPictureLeavesTheStepsShown) {
  TWebGalleryFrame& f = Make();
  List(f, pictures, 3);
  f.ImportCheckedFiles();
  ASSERT_TRUE(f.PageControl1->isTabVisible(1));
  // Row 0 is deleted three times, emptying the list, yet both step tabs that the import showed
  // stay visible.
  for (int i = 0; i < 3; ++i) {
    f.SelectPicture(0);
    f.DeletePicture();
  }
  EXPECT_TRUE(f.PicList().empty());
  EXPECT_EQ(f.StringGrid1->rowCount(), 0);
  EXPECT_TRUE(f.PageControl1->isTabVisible(1));
  EXPECT_TRUE(f.PageControl1->isTabVisible(2));
}

// The file dialogs show each filter by its caption and list the files of its
// patterns only.
TEST_F(AlbumFormTest, FileDialogsShowTheFilterCaptionsAndListTheirPatterns) {
  const fs::path files = dir / "mixed";
  // One file for each filter's patterns, plus d.txt, which no filter lists.
  for (const char* name : {"a.wav", "b.mp3", "c.mid", "d.txt", "e.jpg", "f.wpf"}) WriteText((files / name).string(), "x");
  const struct {
    const char* Filter;
    const char* Shown;
    std::vector<std::string> Listed;
  } cases[] = {
      {kWebMusicFilter, "All Music files (*.*)", {"a.wav", "b.mp3", "c.mid"}},
      {kWebPictureFilter, "All Picture files (*.*)", {"e.jpg"}},
      {kWebProjectFilter, "Web Project Format", {"f.wpf"}},
  };
  for (const auto& c : cases) {
    // The non-native dialog is needed so that its combo box and model exist as Qt objects that
    // findChild can reach.
    QFileDialog dialog(nullptr, QString(), QString::fromStdString(files.string()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    PrepareWebFileDialog(dialog, c.Filter);
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentText().toStdString(), c.Shown);
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(QString::fromStdString(files.string()));
    // QFileSystemModel reads the folder in the background, so the rows are waited for before they
    // are counted.
    ASSERT_TRUE(WaitFor([&] { return model->rowCount(root) > 0; }));
    std::vector<std::string> listed;
    for (int i = 0; i < model->rowCount(root); ++i) {
      const QModelIndex at = model->index(i, 0, root);
      // Files outside the patterns stay in the model, hidden from view.
      if (model->flags(at) & Qt::ItemIsEnabled) listed.push_back(model->fileName(at).toStdString());
    }
    // Sorted, because the model's row order is not the order of the expected names.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.Listed) << c.Shown;
  }
}

// A listed picture that exists but cannot be read previews as a white
// 300 x 300 picture, fitted; the previous picture does not stay.
TEST_F(AlbumFormTest, AnUnreadablePicturePreviewsAsAWhiteSquare) {
  TWebGalleryFrame& f = Make();
  WriteText((dir / "broken.png").string(), "not a picture");
  // Dropping takes any existing file, including one that is not a readable picture.
  f.DropFiles({P(0), (dir / "broken.png").string()});
  ASSERT_EQ(f.PicList().size(), 2u);
  f.SelectPicture(0);
  // Picture 0 is previewed first at its width of 40, so a preview left over from it would fail the
  // 300 x 300 checks.
  ASSERT_EQ(f.ImagingView1->Shown().Width(), 40);
  f.SelectPicture(1);
  const TBitmap& shown = f.ImagingView1->Shown();
  ASSERT_EQ(shown.Width(), 300);
  ASSERT_EQ(shown.Height(), 300);
  EXPECT_TRUE(f.ImagingView1->Fitted());
  for (const TPoint at : {TPoint{0, 0}, TPoint{150, 150}, TPoint{299, 299}})
    EXPECT_EQ(shown.GetPixel(at.X, at.Y), clWhite);
  // The broken file is still a picture of the list, so its rotation panel shows.
  EXPECT_TRUE(f.PanelRotation->isVisibleTo(form));
}

// With Quick Fix on, the preview holds the picture as it is and corrects what
// the view draws, at every repaint.
TEST_F(AlbumFormTest, QuickFixPreviewCorrectsTheViewsDrawing) {
  TWebGalleryFrame& f = Make();
  // A dull picture, so that the correction changes it.
  TBitmap dull(60, 40, pf24bit);
  // Every channel stays in a narrow band. For x up to 59 and y up to 39, blue runs from 100 to
  // 114, green from 110 to 119, and red from 120 to 132.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      uint8_t* p = dull.ScanLine(y) + 3 * x;
      p[0] = uint8_t(100 + x / 4), p[1] = uint8_t(110 + y / 4), p[2] = uint8_t(120 + (x + y) / 8);
    }
  dull.Changed();
  const std::string file = (dir / "dull.bmp").string();
  ASSERT_TRUE(CoreServices().SaveBitmapByExtension(dull, file, 90, false, false, false, 24));
  f.PicList().push_back(NewPictureItem(file, f.Gallery.StagingFolder));
  f.RefreshGrid();
  f.SelectPicture(0);
  TWebPreview& view = *f.ImagingView1;
  view.resize(120, 90);
  // The view is grabbed before Quick Fix is switched on, to serve as the uncorrected reference.
  const QImage plain = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  f.btn_QFix->click();
  ASSERT_EQ(f.PicList()[0].QuickFix, 1);
  EXPECT_TRUE(f.QuickFixPreview());
  // The first byte of the shown bitmap still equals the source, so the correction happens only
  // when the view draws.
  EXPECT_EQ(view.Shown().ScanLine(0)[0], dull.ScanLine(0)[0]) << "the picture itself stays as it is";

  // The plain grab is copied into a 24-bit bitmap in blue, green, red order and corrected with
  // ApplyQuickFix. The grab taken with Quick Fix on must match it pixel for pixel.
  TBitmap expected(plain.width(), plain.height(), pf24bit);
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      const QRgb c = plain.pixel(x, y);
      uint8_t* p = expected.ScanLine(y) + 3 * x;
      p[0] = uint8_t(qBlue(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qRed(c));
    }
  expected.Changed();
  ApplyQuickFix(expected);
  const QImage fixed = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(fixed.size(), plain.size());
  int differing = 0;
  for (int y = 0; y < fixed.height(); ++y)
    for (int x = 0; x < fixed.width(); ++x) {
      const QRgb c = fixed.pixel(x, y);
      const uint8_t* p = expected.ScanLine(y) + 3 * x;
      if (qBlue(c) != p[0] || qGreen(c) != p[1] || qRed(c) != p[2]) ++differing;
    }
  EXPECT_EQ(differing, 0);
  // It must also differ from the plain grab, which shows that the dull picture was in fact
  // changed.
  EXPECT_NE(fixed, plain);
  // A second click switches the preview correction off, and the view draws exactly as it did
  // before.
  f.btn_QFix->click();
  EXPECT_FALSE(f.QuickFixPreview()) << "every preview starts without the correction";
  EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), plain);
}

// A title edited in the grid marks its picture for export only when its
// length changes by more than 100 characters (not bytes).
TEST_F(AlbumFormTest, ATitleMarksItsPictureWhenItsLengthChangesByMoreThan100Characters) {
  TWebGalleryFrame& f = Make();
  List(f, pictures, 3);
  f.ImportCheckedFiles();
  ASSERT_EQ(f.PicList().size(), 3u);
  ASSERT_EQ(f.PicList()[0].Title, "p0");
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\u00e9";  // 100 characters, 200 bytes
  const struct {
    std::string Title;
    uint8_t Exported;
  } cases[] = {
      {accented, 1},                     // 98 characters longer than "p0"
      {std::string(103, 'x'), 0},        // 101 characters longer
      {"p0" + std::string(100, 'y'), 1}, // exactly 100 longer
  };
  for (const auto& c : cases) {
    // Each case resets the title to p0 and the mark to 1, so only the title edit can clear the
    // mark.
    f.PicList()[0].Title = "p0";
    f.PicList()[0].Exported = 1;
    f.StringGrid1->item(0, 1)->setText(QString::fromStdString(c.Title));
    f.ApplyGridTitles();
    EXPECT_EQ(f.PicList()[0].Title, c.Title);
    // Only the 103 x's clear the mark: 103 - 2 = 101 characters longer. The accented title is 200
    // bytes, but it counts as 100 characters, 98 longer.
    EXPECT_EQ(f.PicList()[0].Exported, c.Exported) << c.Title.size() << " bytes";
  }
}

TEST_F(AlbumFormTest, RotationQuickFixAndSettingsClearTheMarksTheyShould) {
  TWebGalleryFrame& f = Make();
  List(f, pictures, 2 + 1);
  f.ImportCheckedFiles();
  // Every mark is set, so marked() counts the pictures that a change leaves marked.
  for (TWebPicItem& p : f.PicList()) p.Exported = 1;
  auto marked = [&] {
    int n = 0;
    for (const TWebPicItem& p : f.PicList()) n += p.Exported;
    return n;
  };
  f.SelectPicture(1);
  // Rotating right clears only picture 1's mark (3 marks become 2) and turns its 40 x 30 preview
  // to a width of 30.
  f.btn_RR->click();
  EXPECT_EQ(f.PicList()[1].Rotation, 1);
  EXPECT_EQ(marked(), 2);
  EXPECT_FALSE(f.PanelRotation->isHidden()) << "a picture of the list shows its rotation buttons";
  EXPECT_EQ(f.ImagingView1->Shown().Width(), 30) << "the preview is turned";

  for (TWebPicItem& p : f.PicList()) p.Exported = 1;
  f.Edit_AlbumTitle->setText("Summer 2004");
  EXPECT_EQ(marked(), 3) << "a new title alone clears no mark";
  EXPECT_EQ(f.Settings().Album.AlbumTitle, "Summer 2004");
  // Unchecking the memo and then checking EXIF turns the memo back on; after both changes, no mark
  // is left.
  f.Check_UseMemo->setChecked(false);
  f.Check_Exif->setChecked(true);
  EXPECT_TRUE(f.Check_UseMemo->isChecked()) << "EXIF facts need the memo frame";
  EXPECT_EQ(f.Settings().Appearence.UseMemo, 1);
  EXPECT_EQ(marked(), 0);

  for (TWebPicItem& p : f.PicList()) p.Exported = 1;
  // Toggling the slide show keeps all three marks, while switching the file format to index 4
  // clears them all.
  f.Check_HasSlideShow->setChecked(!f.Check_HasSlideShow->isChecked());
  EXPECT_EQ(marked(), 3) << "the slide show is only a page";
  f.CB_FileFormat->setCurrentIndex(4);
  EXPECT_EQ(f.Settings().FileFormat, 4);
  EXPECT_EQ(marked(), 0);
}

TEST(AlbumSettings, WhichAppearanceChangesExportAgain) {
  TAllSettings base;
  struct Case {
    const char* what;
    std::function<void(TAllSettings&)> change;
    bool again;
  };
  const Case cases[] = {
      {"background, no frames", [](TAllSettings& s) { s.Appearence.Page.BackColor = clRed; }, false},
      {"background, thumbnail frame 0",
       [](TAllSettings& s) {
         s.Appearence.ThumbFrame = 1;
         s.Appearence.Page.BackColor = clRed;
       },
       true},
      {"font colour, picture frame 1",
       [](TAllSettings& s) {
         s.Appearence.PicFrame = 1;
         s.Appearence.PicFrameMode = 1;
         s.Appearence.Page.FontColor = clRed;
       },
       true},
      {"font colour, picture frame 0 (white to background)",
       [](TAllSettings& s) {
         s.Appearence.PicFrame = 1;
         s.Appearence.Page.FontColor = clRed;
       },
       false},
      {"font colour, no frame", [](TAllSettings& s) { s.Appearence.Page.FontColor = clRed; }, false},
      {"link to original on", [](TAllSettings& s) { s.Appearence.LinkToOriginal = 1; }, true},
      {"slide show", [](TAllSettings& s) { s.Appearence.SlideShow = 0; }, false},
      {"picture drop shadow", [](TAllSettings& s) { s.Appearence.PicDropShadow = 1; }, true},
      {"fit to screen", [](TAllSettings& s) { s.Appearence.FitToScreen = 1; }, true},
      {"font size", [](TAllSettings& s) { s.Appearence.Page.FontSize = 20; }, false},
  };
  // Each case compares base against base with one change made. The frame settings are copied into
  // before as well, so the colour or flag is the only difference.
  for (const Case& c : cases) {
    TAllSettings before = base, after = base;
    c.change(after);
    // The frames switched on by a case are on before it too, so only the colour changes.
    before.Appearence.ThumbFrame = after.Appearence.ThumbFrame;
    before.Appearence.PicFrame = after.Appearence.PicFrame;
    before.Appearence.PicFrameMode = after.Appearence.PicFrameMode;
    EXPECT_EQ(AppearanceChangeNeedsExport(before, after), c.again) << c.what;
  }
  // Turning LinkToOriginal on needs another export, as a case above shows, but turning it off does
  // not.
  TAllSettings on = base, off = base;
  on.Appearence.LinkToOriginal = 1;
  EXPECT_FALSE(AppearanceChangeNeedsExport(on, off)) << "switching the link off";
}

TEST_F(AlbumFormTest, DescriptionsAreStagedInAFolderThatOutlivesTheRun) {
  TWebGalleryFrame& f = Make();
  List(f, pictures, 3);
  f.ImportCheckedFiles();
  f.SelectPicture(0);
  std::string caption;
  // RunMemoDialog stands in for running the window modally: it types the text and reports
  // Accepted.
  f.RunMemoDialog = [&](TWebMemoForm& m) {
    caption = m.windowTitle().toStdString();
    m.Memo1->setPlainText("A windy day.\nSecond line.");
    return int(QDialog::Accepted);
  };
  f.EditDescription();
  EXPECT_EQ(caption, "Description for: p0");
  // The staged file is named after the title, and it is written with \r\n line ends and a final
  // break.
  const fs::path staged = fs::path(f.Gallery.StagingFolder) / "p0.txt";
  ASSERT_TRUE(fs::exists(staged));
  EXPECT_EQ(ReadFile(staged), "A windy day.\r\nSecond line.\r\n");
  EXPECT_EQ(f.PicList()[0].MemoFile, staged.string());

  // A saved project names the staged text, which stays after the window goes.
  const fs::path project = dir / "saved.wpf";
  // The chooser returns a .xyz name, and saving replaces the extension with .wpf.
  f.ChooseProjectFile = [&](bool) { return (dir / "saved.xyz").string(); };
  f.SaveProjectClick();
  ASSERT_TRUE(fs::exists(project)) << "the extension becomes .wpf";
  // The window is deleted here, yet the staged description stays on disk.
  Release();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(fs::exists(staged));
  TWebGalleryFrame& again = Make();
  // A new window that loads the project reads the description back; the memo shows \n line ends
  // and keeps the final break.
  again.LoadProject(project.string());
  ASSERT_EQ(again.PicList().size(), 3u);
  std::string shown;
  again.SelectPicture(0);
  again.RunMemoDialog = [&](TWebMemoForm& m) {
    shown = m.Memo1->toPlainText().toStdString();
    return int(QDialog::Rejected);
  };
  again.EditDescription();
  EXPECT_EQ(shown, "A windy day.\nSecond line.\n");
}

// "Ok" writes the memo's lines: a final line break ends the last line and
// adds none, so a description opened and kept is written back unchanged.
TEST_F(AlbumFormTest, ADescriptionKeptWithOkIsWrittenBackAsItWas) {
  TWebGalleryFrame& f = Make();
  List(f, pictures, 3);
  f.ImportCheckedFiles();
  f.SelectPicture(0);
  const fs::path staged = fs::path(f.Gallery.StagingFolder) / "p0.txt";
  // Each typed text maps to the file that is written. \n becomes \r\n, a missing final break is
  // added and a trailing one is not doubled, blank lines are kept, and an empty memo writes an
  // empty file.
  const struct {
    std::string typed, file;
  } cases[] = {{"A windy day.\nSecond line.", "A windy day.\r\nSecond line.\r\n"},
               {"A windy day.\nSecond line.\n", "A windy day.\r\nSecond line.\r\n"},
               {"One.\n\n", "One.\r\n\r\n"},
               {"\nAfter a blank.", "\r\nAfter a blank.\r\n"},
               {"", ""}};
  for (const auto& c : cases) {
    f.RunMemoDialog = [&](TWebMemoForm& m) {
      m.Memo1->setPlainText(QString::fromStdString(c.typed));
      return int(QDialog::Accepted);
    };
    f.EditDescription();
    EXPECT_EQ(ReadFile(staged), c.file) << "typed \"" << c.typed << "\"";
    // Opened again and kept: the file stays as it is.
    f.RunMemoDialog = [](TWebMemoForm&) { return int(QDialog::Accepted); };
    f.EditDescription();
    f.EditDescription();
    EXPECT_EQ(ReadFile(staged), c.file) << "kept twice, typed \"" << c.typed << "\"";
  }
}

// The description window is captioned with the title the list holds: a title
// still being typed in the grid is taken only when the page changes.
TEST_F(AlbumFormTest, TheDescriptionWindowLeavesTitlesTypedInTheGridPending) {
  TWebGalleryFrame& f = Make();
  List(f, pictures, 3);
  f.ImportCheckedFiles();
  f.SelectPicture(0);
  // The title is typed into the grid but not applied, so the list still holds p0.
  f.StringGrid1->item(0, 1)->setText("Beach");
  std::string caption;
  f.RunMemoDialog = [&](TWebMemoForm& m) {
    caption = m.windowTitle().toStdString();
    return int(QDialog::Rejected);
  };
  f.EditDescription();
  EXPECT_EQ(caption, "Description for: p0");
  EXPECT_EQ(f.PicList()[0].Title, "p0");
  EXPECT_EQ(f.StringGrid1->item(0, 1)->text().toStdString(), "Beach") << "the typed title waits in the grid";
  // Changing the page applies the titles waiting in the grid.
  f.NextPage();
  EXPECT_EQ(f.PicList()[0].Title, "Beach");
}

// The album folder edit: the separator is added to whatever it holds, so an
// emptied edit names the root folder; the album folder follows.
TEST_F(AlbumFormTest, TheAlbumFolderEditAddsTheSeparatorToItsText) {
  TWebGalleryFrame& f = Make();
  const std::string d = dir.string();
  const struct {
    std::string text, target;
  } cases[] = {{d + "/albums", d + "/albums/"}, {d + "/other/", d + "/other/"}, {"", "/"}};
  for (const auto& c : cases) {
    f.DirectoryEdit1->setText(QString::fromStdString(c.text));
    EXPECT_EQ(f.Settings().Album.TargetFolder, c.target) << "\"" << c.text << "\"";
    EXPECT_EQ(f.Settings().Album.AlbumFolder, c.target + "My_Album/") << "\"" << c.text << "\"";
  }
}

TEST_F(AlbumFormTest, DroppedFilesAreAppendedOnceWithoutAQuestion) {
  TWebGalleryFrame& f = Make();
  WriteText((dir / "notes.txt").string(), "hello");
  // Dropping does not filter by kind and asks nothing, so the text file is listed too, in the
  // order the files were dropped.
  f.DropFiles({(dir / "notes.txt").string(), P(2)});
  ASSERT_EQ(f.PicList().size(), 2u);
  EXPECT_EQ(f.PicList()[0].SourcePath, (dir / "notes.txt").string());
  EXPECT_EQ(f.PicList()[1].SourcePath, P(2));
  EXPECT_TRUE(messages.texts.empty());
  // p2 unchanged on disk is recognised as already listed.
  f.DropFiles({P(2)});
  EXPECT_EQ(f.PicList().size(), 2u) << "an unchanged picture is not added twice";
}

TEST_F(AlbumFormTest, AFileThatIsNoProjectChangesNothingAndSaysNothing) {
  TWebGalleryFrame& f = Make();
  // p0 is listed, marked, and then deleted from disk. If the sources are checked, the missing
  // source clears the mark.
  f.DropFiles({P(0)});
  f.PicList()[0].Exported = 1;
  fs::remove(P(0));
  WriteText((dir / "bad.wpf").string(), "Something else\r\n");
  f.ChooseProjectFile = [&](bool) { return (dir / "bad.wpf").string(); };
  // A file that is not a project leaves the list unchanged and shows no message.
  f.LoadProjectClick();
  EXPECT_EQ(f.PicList().size(), 1u);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(f.PicList()[0].Exported, 0) << "the sources are still checked";
  // Its folder is still remembered, and closing the window writes it to the settings.
  EXPECT_EQ(f.LastOpenedProjectFolder(), dir.string());
  form->close();
  EXPECT_EQ(ReadSettingString(TWebGalleryForm::kSection, "LastProjectDir", ""), dir.string());
}

TEST_F(AlbumFormTest, ADamagedProjectShowsTheErrorAndStopsTheOpening) {
  TWebGalleryFrame& f = Make();
  f.DropFiles({P(0)});
  f.PicList()[0].Exported = 1;
  fs::remove(P(0));
  // The opening lines are accepted, but "many" stands where an integer must be read, so reading
  // stops with an error.
  WriteText((dir / "cut.wpf").string(), "Web Project Format\r\nv. 1.5\r\n1\r\n5\r\nPublished Pictures\r\nmany\r\n");
  f.LoadProject((dir / "cut.wpf").string());
  // The conversion error reaches the program's exception handler: its box.
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], std::string(kUnexpectedErrorMessage) + "'many' is not a valid integer value");
  // The error stops the opening before the sources are checked, so the mark stays at 1.
  EXPECT_EQ(f.PicList()[0].Exported, 1) << "the sources are not checked after the error";

  // So does the file error of a project that cannot be written.
  f.ChooseProjectFile = [&](bool) { return (dir / "no such folder" / "p.wpf").string(); };
  f.SaveProjectClick();
  ASSERT_EQ(messages.texts.size(), 2u);
  EXPECT_EQ(messages.texts[1].rfind(kUnexpectedErrorMessage, 0), 0u) << messages.texts[1];
  EXPECT_NE(messages.texts[1].find("p.wpf"), std::string::npos) << messages.texts[1];
}

TEST_F(AlbumFormTest, GoOnTheLastPageBuildsTheAlbumAndOpensIt) {
  TWebGalleryFrame& f = Make();
  List(f, pictures, 3);
  f.ImportCheckedFiles();
  // Albums are built under dir/albums, named after the default album name.
  f.SetTargetFolder((dir / "albums").string());
  std::vector<std::string> explored;
  // Records each folder it is asked to explore, in call order, for the checks further down.
  CoreServices().ShellExplore = [&](const std::string& folder) { explored.push_back(folder); };
  f.ExploreAlbumNode(2);  // no album yet: its target folder opens
  // Page 1 shows Previous, and the first picture becomes the album's presentation picture.
  f.NextPage();
  EXPECT_EQ(f.ActivePage(), 1);
  EXPECT_FALSE(f.BtnPrevious->isHidden());
  EXPECT_EQ(f.Settings().Appearence.PresentationPicture, P(0)) << "the first picture presents the album";
  f.NextPage();
  EXPECT_EQ(f.ActivePage(), 2);
  EXPECT_EQ(f.btnNext->text().toStdString(), "Go!");
  // Cleared, so that only the build's own messages are counted.
  messages.texts.clear();
  // While the build runs (the album opens at its end) the folder tree is
  // disabled and does not follow the disk; both come back afterwards.
  std::vector<std::pair<bool, bool>> treeWhileBuilding;
  // The album opens at the end of the build, so this hook records the tree's state at that moment:
  // disabled, and not watching the disk.
  CoreServices().ShellOpen = [&](const std::string& target) {
    opened.push_back(target);
    treeWhileBuilding.emplace_back(f.ShellTree1->isEnabled(),
                                   f.ShellTree1->Model()->testOption(QFileSystemModel::DontWatchForChanges));
  };
  f.NextPage();
  EXPECT_EQ(treeWhileBuilding, (std::vector<std::pair<bool, bool>>{{false, true}}));
  EXPECT_TRUE(f.ShellTree1->isEnabled());
  EXPECT_FALSE(f.ShellTree1->Model()->testOption(QFileSystemModel::DontWatchForChanges));
  const fs::path album = dir / "albums" / "My_Album";
  EXPECT_TRUE(fs::exists(album / "index.htm"));
  EXPECT_TRUE(fs::exists(album / "My_Album.wpf"));
  // One thumbnail file for each of the three pictures.
  int thumbs = 0;
  for (const auto& e : fs::directory_iterator(album / "thumbnails")) thumbs += e.is_regular_file();
  EXPECT_EQ(thumbs, 3);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0].rfind("The Web Album was Created successfully!", 0), 0u) << messages.texts[0];
  EXPECT_EQ(opened, std::vector<std::string>{(album / "index.htm").string()});
  // After the build, every picture is marked as exported.
  for (const TWebPicItem& p : f.PicList()) EXPECT_EQ(p.Exported, 1);

  // The album's folder tree opens its folders.
  f.ExploreAlbumNode(3);
  f.ExploreAlbumNode(0);
  EXPECT_EQ(explored, (std::vector<std::string>{(dir / "albums").string() + "/", album.string() + "/thumbnails/",
                                                (dir / "albums").string() + "/"}));

  // A new title: the next build asks whether to rename the album's folder.
  f.Edit_AlbumTitle->setText("Holidays");
  messages.texts.clear();
  // Answering yes renames the folder: the album is built under the new title, and the old folder
  // is gone.
  messages.answer = mrYes;
  f.NextPage();
  ASSERT_GE(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "You modified the Title of your Album, do you just want to Change the folder name?");
  EXPECT_TRUE(fs::exists(dir / "albums" / "Holidays" / "index.htm"));
  EXPECT_FALSE(fs::exists(album));
}

}  // namespace

// Without a documents folder the core names the program's folder; albums then
// go under the user's home instead, never beside the program.
TEST_F(AlbumFormTest, WithoutDocumentsTheAlbumsGoUnderTheHomeFolder) {
  const fs::path home = dir / "home", program = dir / "program", locked = dir / "locked";
  fs::create_directories(home);
  fs::create_directories(program);
  fs::create_directories(locked);
  // locked can be read and entered but not written, so it cannot hold albums.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  // The old program folder hook is kept so that it can be put back at the end.
  const auto oldProgram = CoreServices().ProgramFolder;
  CoreServices().ProgramFolder = [&] { return program.string() + "/"; };
  struct Case {
    std::string documents, expected;
  } cases[] = {
      {(dir / "docs").string(), (dir / "docs").string()},
      {program.string(), home.string()},
      {"", home.string()},
      {locked.string(), home.string()},
  };
  for (const Case& c : cases) {
    if (c.documents == locked.string() && ::geteuid() == 0) continue;  // root may write anywhere
    CoreServices().DocumentsFolder = [&] { return c.documents; };
    EXPECT_EQ(DefaultAlbumRoot(), c.expected) << "documents folder: \"" << c.documents << "\"";
  }
  // The builder picks the same root when it is created: documents that name the program folder put
  // the target folder under HOME.
  CoreServices().DocumentsFolder = [&] { return program.string(); };
  TWebGalleryFrame& f = Make();
  EXPECT_EQ(f.Settings().Album.TargetFolder, home.string() + "/QZ_albums/");
  CoreServices().ProgramFolder = oldProgram;
  if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
  // Restores write access to locked once the cases have run.
  fs::permissions(locked, fs::perms::owner_all);
}
