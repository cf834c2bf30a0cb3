// The main window's side of the browser windows (offscreen): the thumbnail
// picker of the tool windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>
#include <string>

#include "app/main_commands.h"
#include "app/main_form_browser.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/dialog_support.h"
#include "app/core_services_setup.h"
#include "app/tool_windows.h"
#include "browser/picture_files_prev_form.h"
#include "browser/picture_load_thread.h"
#include "browser/thumbs_info_form.h"
#include "browser/thumbs_browser.h"
#include "dialogs/choose_directory_form.h"
#include "dialogs/gradients_window.h"
#include "dialogs/texture_window.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::PumpUntil;
using shelltest::EditorWindowTest;

// Waits until the picker's loader has listed `count` pictures and made
// every thumbnail.
bool PickerLoaded(TPictureFilesPrevform* p, int count) {
  // The count is compared with >=, and the callers check the exact count afterwards. The condition
  // also needs the loader idle and every thumbnail made, so the items are final before any click.
  TThumbsBrowser& b = *p->ThumbsBrowser1;
  return PumpUntil([&] { return b.ThumbCount() >= count && !b.LoaderBusy() && b.AllThumbsMade(); });
}

// Clicks the picture of a shown item.
void ClickThumb(TThumbsBrowser& b, const std::string& file) {
  // A failed ASSERT returns from this helper only. The caller's next checks still run against the
  // unclicked picker.
  const int i = b.IndexOfFileName(file);
  ASSERT_GE(i, 0) << file << " is not shown";
  const TThumbEx* t = b.GetShownThumb(i);
  // Clicks the centre of the item's cell. Half the cell width and height go through ItemLeft and
  // ItemTop with the item's index to give the browser point.
  b.HandleClick(TThumbButton::Left, Qt::NoModifier, b.ItemLeft(t->FCellWidth / 2, i),
                b.ItemTop(t->FCellHeight / 2, i));
}

class PickerTest : public EditorWindowTest {
 protected:
  // Closes any open picker and waits up to 2000 for the PictureFilesPrevform global to be cleared
  // before the base teardown. It then restores the brush folder as it was when the fixture was
  // built.
  void TearDown() override {
    if (PictureFilesPrevform) PictureFilesPrevform->close();
    PumpUntil([] { return PictureFilesPrevform == nullptr; }, 2000);
    EditorWindowTest::TearDown();
    // The brush folder of the program, for the windows of later tests.
    BrushesFolder = savedBrushesFolder_;
  }
  TMainBrowserWindows& Side() { return *form->BrowserWindows; }
  // A gradient of `stops` stops saved in the folder.
  std::string SaveGradient(const fs::path& folder, const std::string& name, int stops) {
    // Deletes the last stops or inserts a fixed colour after stop 0 until exactly `stops` remain,
    // then saves the gradient. It returns the path of the saved file.
    TGradientsWindow& g = *form->gradientform;
    while (g.FStopCount() > stops) g.DeleteStop(g.FStopCount() - 1);
    while (g.FStopCount() < stops) g.InsertColorAfter(0, RGB(10, 200, 30));
    const std::string file = (folder / name).string();
    g.SaveGradientToFile(file);
    return file;
  }

 private:
  // Initialised when the fixture is constructed, before any test body changes BrushesFolder.
  std::string savedBrushesFolder_ = BrushesFolder;
};

TEST_F(PickerTest, AGradientPickerNearTheRightEdgeStaysOnTheScreenListsOnlyGradientsAndLoadsThePick) {
  apptest::ScreenOverride narrow{1024, 768};
  InstallCoreServices();  // as at start-up: the picker adjusts itself through them
  const fs::path folder = files / "gradients";
  fs::create_directories(folder);
  const std::string three = SaveGradient(folder, "three.gdt", 3);
  SaveGradient(folder, "two.gdt", 2);
  doctest::WritePatternBmp(folder / "not_a_gradient.bmp", 8, 8, 1);

  // Requested at x 900 on a 1024-wide screen. 900 + 359 = 1259 runs past the edge, so the picker
  // is expected at 1024 - 359 = 665, with y unchanged at 40.
  Side().ShowFilesPreview(QPoint(900, 40), kPickGradients, 80, folder.string());
  TPictureFilesPrevform* p = PictureFilesPrevform;
  ASSERT_NE(p, nullptr);
  // The picker keeps its 359 pixels and is kept on the screen.
  EXPECT_EQ(p->width(), 359);
  EXPECT_EQ(p->x(), 1024 - 359);
  EXPECT_EQ(p->y(), 40);
  // The gradients mode filters for *.gdt, so the bmp in the folder is never listed.
  EXPECT_EQ(p->ThumbsBrowser1->Filter(), "*.gdt");
  EXPECT_EQ(p->ThumbsBrowser1->ThumbSize(), 80u);
  ASSERT_TRUE(PickerLoaded(p, 2));
  EXPECT_EQ(p->ThumbsBrowser1->ThumbCount(), 2) << "only the two gradient files are listed";

  // The QPointer becomes null once the picker is deleted, which the end of the test waits for.
  QPointer<TPictureFilesPrevform> watch(p);
  int stopsWhenPicked = -1;
  // Keeps the picker's own handler and calls it first, so the checks run after the gradient is
  // loaded but before the picker closes.
  const auto handler = p->OnPicked;
  p->OnPicked = [&](TPictureFilesPrevform* sender) {
    handler(sender);
    // The pick is reported while the window is still there.
    stopsWhenPicked = form->gradientform->FStopCount();
    EXPECT_TRUE(sender->isVisible());
  };
  ClickThumb(*p->ThumbsBrowser1, three);
  EXPECT_EQ(stopsWhenPicked, 3) << "the picked gradient is loaded into the gradient window";
  EXPECT_TRUE(form->gradientform->isVisible());
  EXPECT_EQ(PictureFilesPrevform, nullptr) << "one pick closes the picker";
  PumpUntil([&] { return watch.isNull(); }, 2000);
  EXPECT_TRUE(watch.isNull()) << "the closed picker releases itself";
}

// A request shows the picker first and then moves it to its place: the
// place is set on the shown window.
TEST_F(PickerTest, APickerIsShownAndThenPlaced) {
  apptest::ScreenOverride narrow{1024, 768};
  // Records whether a move to the target position reached the picker while it was visible or while
  // it was hidden. It returns false so the event is still delivered.
  struct MoveWatch : QObject {
    bool movedWhileShown = false, movedWhileHidden = false;
    QPoint target;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Move && qobject_cast<TPictureFilesPrevform*>(o) &&
          static_cast<QMoveEvent*>(e)->pos() == target)
        (static_cast<QWidget*>(o)->isVisible() ? movedWhileShown : movedWhileHidden) = true;
      return false;
    }
  } watch;
  struct Case {
    QPoint at, placed;
  };
  // One case for each edge. x 900 clamps to 665 on the right, and x -30 clamps to 0 on the left. y
  // is kept in both.
  for (const Case& c : {Case{{900, 40}, {1024 - 359, 40}}, Case{{-30, 70}, {0, 70}}}) {
    watch.movedWhileShown = watch.movedWhileHidden = false;
    watch.target = c.placed;
    // The filter is installed only around the request, so moves made by other windows or by later
    // tests are not counted.
    qApp->installEventFilter(&watch);
    Side().ShowFilesPreview(c.at, kPickPatterns, 40, files.string());
    qApp->removeEventFilter(&watch);
    ASSERT_NE(PictureFilesPrevform, nullptr);
    EXPECT_EQ(PictureFilesPrevform->pos(), c.placed);
    EXPECT_TRUE(watch.movedWhileShown) << c.at.x() << ": placed on the shown picker";
    EXPECT_FALSE(watch.movedWhileHidden) << c.at.x() << ": placed before it was shown";
  }
}

// The brush picture opens the brushes' picker over itself on a click; the
// pattern button opens the patterns' picker below itself as soon as the
// right button goes down.
TEST_F(PickerTest, TheToolsWindowOpensItsPickersWhereItsPicturesAre) {
  TRollUp& tools = *form->RollUp;
  // Builds a mouse event at local point 2,2. A release carries no held buttons, and a press holds
  // the button it presses.
  const auto send = [](QWidget* w, QEvent::Type type, Qt::MouseButton button) {
    QMouseEvent e(type, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  send(tools.Image_brush, QEvent::MouseButtonPress, Qt::LeftButton);
  send(tools.Image_brush, QEvent::MouseButtonRelease, Qt::LeftButton);
  ASSERT_NE(PictureFilesPrevform, nullptr);
  // The brushes' picker opens level with the top of the brush picture.
  EXPECT_EQ(PictureFilesPrevform->y(), tools.Image_brush->mapToGlobal(QPoint(0, 0)).y());
  PictureFilesPrevform->close();
  PumpUntil([] { return PictureFilesPrevform == nullptr; }, 2000);
  // Only a press is sent, which shows the picker opens without waiting for the release.
  send(tools.SpeedButton_pattern, QEvent::MouseButtonPress, Qt::RightButton);
  ASSERT_NE(PictureFilesPrevform, nullptr) << "the press opens it";
  // Below the button means at the y of the button's bottom edge, in global coordinates.
  EXPECT_EQ(PictureFilesPrevform->y(),
            tools.SpeedButton_pattern->mapToGlobal(QPoint(0, tools.SpeedButton_pattern->height())).y());
  EXPECT_EQ(PictureFilesPrevform->FMode, kPickPatterns);
}

// A click on the side panel's texture picture opens the textures' picker
// over it; the other mouse buttons leave it closed.
TEST_F(PickerTest, OnlyALeftClickOnTheTexturePictureOpensTheTexturePicker) {
  QLabel* image = form->PaintPanel->Image_Texture;
  const struct {
    Qt::MouseButton button;
    bool opens;
  } cases[] = {{Qt::RightButton, false}, {Qt::MiddleButton, false}, {Qt::LeftButton, true}};
  for (const auto& c : cases) {
    // Labels any failure with the button's numeric value.
    SCOPED_TRACE(int(c.button));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, QPointF(2, 2), image->mapToGlobal(QPointF(2, 2)), c.button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : c.button, Qt::NoModifier);
      QApplication::sendEvent(image, &e);
    }
    // ASSERT_EQ ends the test on a mismatch, so a picker opened by a wrong button stops the later
    // cases.
    ASSERT_EQ(PictureFilesPrevform != nullptr, c.opens);
    if (!c.opens) continue;
    EXPECT_EQ(PictureFilesPrevform->FMode, kPickTextures);
    EXPECT_EQ(PictureFilesPrevform->y(), image->mapToGlobal(QPoint(0, 0)).y());
  }
}

TEST_F(PickerTest, ANewRequestReplacesTheOpenPickerWithoutAPick) {
  const fs::path folder = files / "pats";
  fs::create_directories(folder);
  doctest::WritePatternBmp(folder / "a.bmp", 8, 8, 1);
  doctest::WritePatternBmp(folder / "b.bmp", 8, 8, 2);
  // Saved so the test can show that replacing the picker leaves the default pattern as it was.
  const std::string before = DefaultPatternFile;

  Side().ShowFilesPreview(QPoint(10, 10), kPickPatterns, 40, folder.string());
  QPointer<TPictureFilesPrevform> first(PictureFilesPrevform);
  ASSERT_FALSE(first.isNull());
  Side().ShowFilesPreview(QPoint(20, 20), kPickPatterns, 40, folder.string());
  EXPECT_NE(PictureFilesPrevform, first.data());
  // The old picker may already be deleted or only hidden, and either one counts as closed.
  EXPECT_TRUE(first.isNull() || !first->isVisible()) << "the old picker is closed";
  EXPECT_EQ(DefaultPatternFile, before) << "replacing a picker picks nothing";

  TPictureFilesPrevform* p = PictureFilesPrevform;
  ASSERT_TRUE(PickerLoaded(p, 2));
  // The patterns' picker lists every file, not only bmp files.
  EXPECT_EQ(p->ThumbsBrowser1->Filter(), "*.*");
  ClickThumb(*p->ThumbsBrowser1, (folder / "b.bmp").string());
  EXPECT_EQ(DefaultPatternFile, (folder / "b.bmp").string());
}

TEST_F(PickerTest, TextureAndBrushPicksFollowTheClickedFileAndTheCurrentOneIsSelectedFirst) {
  // Textures: the Texture window's category folder.
  TTextureWindow& t = *form->form18;
  const fs::path tex = files / "tex";
  fs::create_directories(tex);
  doctest::WritePatternBmp(tex / "Bricks.bmp", 8, 8, 1);
  doctest::WritePatternBmp(tex / "apple.bmp", 8, 8, 2);
  doctest::WritePatternBmp(tex / "cloth.bmp", 8, 8, 3);
  // The order of TextureFiles is set by hand here. The expected number after the click comes from
  // this list, not from where the browser shows Bricks.bmp.
  t.CategoryFolder = tex.string() + "/";
  t.TextureFiles = {(tex / "Bricks.bmp").string(), (tex / "apple.bmp").string(), (tex / "cloth.bmp").string()};
  t.UpDown2->setRange(0, 2);
  // Texture number 2 is cloth.bmp, which the picker is expected to select once it opens.
  t.UpDown2->setValue(2);

  Side().ShowFilesPreview(QPoint(0, 0), kPickTextures, 65, t.CategoryFolder);
  TPictureFilesPrevform* p = PictureFilesPrevform;
  ASSERT_TRUE(PickerLoaded(p, 3));
  // The selection can arrive after the thumbnails are made, so the test waits for it separately.
  PumpUntil([p] { return p->ThumbsBrowser1->SelectedCount() > 0; }, 3000);
  ASSERT_EQ(p->ThumbsBrowser1->SelectedCount(), 1);
  EXPECT_EQ(p->ThumbsBrowser1->GetSelectedThumb(0)->FFileName, "cloth.bmp") << "the current texture is selected";
  ClickThumb(*p->ThumbsBrowser1, (tex / "Bricks.bmp").string());
  EXPECT_EQ(t.UpDown2->value(), 0) << "the texture number of the clicked file, whatever the browser's order";

  // Brushes: the Tools window's brush list.
  TRollUp& r = *form->RollUp;
  BrushesFolder = tex.string() + "/";
  r.LoadBrushFileList(BrushesFolder);
  ASSERT_EQ(r.BrushFiles.size(), 3u);
  Side().ShowFilesPreview(QPoint(0, 0), kPickBrushes, 30, tex.string());
  p = PictureFilesPrevform;
  ASSERT_TRUE(PickerLoaded(p, 3));
  // The third brush of the list, so the click must set brush number 2.
  const std::string wanted = r.BrushFiles[2];
  ClickThumb(*p->ThumbsBrowser1, wanted);
  EXPECT_EQ(r.CurrentBrush, 2);
  EXPECT_EQ(r.UpDown1->value(), 2);
}

// The brush picker reads the brush folder again when its scan ends: the list
// starts over at its first brush, and the picker selects the brush number
// that was current before the reread (none for the built-in brush).
TEST_F(PickerTest, ABrushPickerReloadsTheBrushListWhenItsScanEndsAndSelectsThePreviousBrushNumber) {
  struct Case {
    int previous;
    const char* selected;  // nullptr: no thumbnail selected
  };
  const fs::path folder = files / "brushes";
  // After the reread the list is a, b, c, d. The old number 1, which was c.bmp, now selects b.bmp,
  // and 2 selects c.bmp. The built-in brush, -1, selects nothing.
  for (const Case& c : {Case{1, "b.bmp"}, Case{2, "c.bmp"}, Case{-1, nullptr}}) {
    SCOPED_TRACE(c.previous);
    // Rebuilt each round, so the a.bmp written in an earlier round is gone before
    // LoadBrushFileList runs.
    fs::remove_all(folder);
    fs::create_directories(folder);
    doctest::WritePatternBmp(folder / "b.bmp", 8, 8, 1);
    doctest::WritePatternBmp(folder / "c.bmp", 8, 8, 2);
    doctest::WritePatternBmp(folder / "d.bmp", 8, 8, 2);
    BrushesFolder = folder.string() + "/";
    TRollUp& r = *form->RollUp;
    r.LoadBrushFileList(BrushesFolder);
    ASSERT_EQ(r.BrushFiles.size(), 3u);
    r.UpDown1->setValue(c.previous);
    r.CurrentBrush = c.previous;
    // A brush added to the folder after the list was made, sorting first.
    doctest::WritePatternBmp(folder / "a.bmp", 8, 8, 3);

    Side().ShowFilesPreview(QPoint(0, 0), kPickBrushes, 30, BrushesFolder);
    TPictureFilesPrevform* p = PictureFilesPrevform;
    ASSERT_TRUE(PickerLoaded(p, 4));
    ASSERT_TRUE(PumpUntil([&] { return r.BrushFiles.size() == 4u; }, 3000)) << "the list was read again";
    if (c.selected) PumpUntil([p] { return p->ThumbsBrowser1->SelectedCount() > 0; }, 3000);
    // Four brushes give a spin range that ends at 3.
    EXPECT_EQ(r.UpDown1->maximum(), 3);
    EXPECT_EQ(r.CurrentBrush, 0) << "the reread list starts at its first brush";
    EXPECT_EQ(r.UpDown1->value(), 0);
    if (c.selected) {
      ASSERT_EQ(p->ThumbsBrowser1->SelectedCount(), 1);
      EXPECT_EQ(p->ThumbsBrowser1->GetSelectedThumb(0)->FFileName, c.selected);
    } else {
      EXPECT_EQ(p->ThumbsBrowser1->SelectedCount(), 0) << "the built-in brush has no thumbnail";
    }
    // A pick takes its place in the reloaded list.
    ClickThumb(*p->ThumbsBrowser1, (folder / "c.bmp").string());
    EXPECT_EQ(r.CurrentBrush, 2);
  }
}

// Another category chosen on the texture panel: an open texture picker shows
// the new category's textures.
TEST_F(PickerTest, AnotherTextureCategoryIsBrowsedByAnOpenTexturePicker) {
  const fs::path textures = files / "textures";
  fs::create_directories(textures / "Bark");
  fs::create_directories(textures / "Cloth");
  doctest::WritePatternBmp(textures / "Bark" / "oak.bmp", 8, 8, 1);
  for (const char* name : {"linen.bmp", "silk.bmp"}) doctest::WritePatternBmp(textures / "Cloth" / name, 8, 8, 2);
  // Saved so the global can be restored at the end of the test.
  const std::string saved = TexturesFolder;
  TexturesFolder = textures.string() + "/";
  TTextureWindow& t = *form->form18;
  t.ListCategories();
  // With the categories listed, the first one, Bark, becomes the current category.
  t.ComboBox1Change();
  t.UpdateMainTexturePanel();
  ASSERT_EQ(t.CategoryFolder, (textures / "Bark").string() + "/");
  TPaintPanel& panel = *form->PaintPanel;
  ASSERT_EQ(panel.ComboBox_TextureFolders->count(), 2);
  ASSERT_EQ(panel.ComboBox_TextureFolders->currentText(), "Bark");
  Side().ShowFilesPreview(QPoint(0, 0), kPickTextures, 65, t.CategoryFolder);
  TPictureFilesPrevform* p = PictureFilesPrevform;
  ASSERT_TRUE(PickerLoaded(p, 1));
  // Chooses Cloth, the second entry, and then runs the change handler directly.
  panel.ComboBox_TextureFolders->setCurrentIndex(1);
  panel.ComboBox_TextureFoldersChange();
  ASSERT_EQ(PictureFilesPrevform, p) << "the open picker stays";
  ASSERT_TRUE(PickerLoaded(p, 2));
  EXPECT_EQ(p->ThumbsBrowser1->ThumbCount(), 2) << "only the new category's textures";
  EXPECT_GE(p->ThumbsBrowser1->IndexOfFileName((textures / "Cloth" / "silk.bmp").string()), 0);
  TexturesFolder = saved;
}

TEST_F(PickerTest, BrushesDirectoryReloadsTheBrushesAndAnOpenBrushPickerOrKeepsAllOnCancel) {
  const fs::path first = files / "brushes1", second = files / "brushes2";
  fs::create_directories(first);
  fs::create_directories(second);
  doctest::WritePatternBmp(first / "a.bmp", 8, 8, 1);
  for (const char* name : {"x.bmp", "y.bmp", "z.bmp"}) doctest::WritePatternBmp(second / name, 8, 8, 2);
  TRollUp& r = *form->RollUp;
  BrushesFolder = first.string() + "/";
  r.LoadBrushFileList(BrushesFolder);
  ASSERT_EQ(r.BrushFiles.size(), 1u);
  QAction* item = form->Commands->Action("ChooseBrushesdirectory1");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  EXPECT_EQ(item->text().toStdString(), "Brushes directory..");

  // Cancelled: nothing changes.
  std::string started;
  // Stands in for the directory dialog. It checks the caption, records the folder the dialog would
  // start at, and returns false as a cancel.
  SetChooseDirectoryHook([&](const std::string& caption, std::string& folder) {
    EXPECT_EQ(caption, "Choose Brushes Directory:");
    started = folder;
    return false;
  });
  item->trigger();
  EXPECT_EQ(started, first.string() + "/") << "the chooser opens at the brush folder";
  EXPECT_EQ(BrushesFolder, first.string() + "/");
  EXPECT_EQ(r.BrushFiles.size(), 1u);

  // Chosen while a brush picker shows the old folder: the list, the current
  // brush and the picker follow; the Tools window's button runs the same.
  r.UpDown1->setValue(-1);
  Side().ShowFilesPreview(QPoint(0, 0), kPickBrushes, 30, BrushesFolder);
  TPictureFilesPrevform* p = PictureFilesPrevform;
  ASSERT_TRUE(PickerLoaded(p, 1));
  SetChooseDirectoryHook([&](const std::string&, std::string& folder) {
    folder = second.string() + "/";
    return true;
  });
  // The Tools window's button is expected to do the same as the menu command.
  r.BitBtn1->click();
  // The hook is cleared so later tests do not answer the directory dialog through it.
  SetChooseDirectoryHook(nullptr);
  EXPECT_EQ(BrushesFolder, second.string() + "/");
  ASSERT_EQ(r.BrushFiles.size(), 3u);
  EXPECT_EQ(r.CurrentBrush, 0);
  EXPECT_EQ(r.UpDown1->maximum(), 2);
  ASSERT_EQ(PictureFilesPrevform, p) << "the open picker stays";
  ASSERT_TRUE(PickerLoaded(p, 3));
  EXPECT_EQ(p->ThumbsBrowser1->ThumbCount(), 3) << "only the new folder's brushes";
  // The first folder's brush must be gone from the open picker.
  EXPECT_LT(p->ThumbsBrowser1->IndexOfFileName((first / "a.bmp").string()), 0);
}

}  // namespace

namespace {

class FileInformationTest : public EditorWindowTest {
 protected:
  // Closes every information window and waits for all picture-loading threads before the base
  // teardown removes what they may use.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TThumbsbrowser_InfoForm*>(w)) w->close();
    TThumbsBrowser_LoadPicThread::WaitForAll();
    EditorWindowTest::TearDown();
  }
  // Only visible windows count, because a closed one may still be listed until it is deleted.
  std::vector<TThumbsbrowser_InfoForm*> InfoWindows() const {
    std::vector<TThumbsbrowser_InfoForm*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TThumbsbrowser_InfoForm*>(w); f && f->isVisible()) out.push_back(f);
    return out;
  }
};

TEST_F(FileInformationTest, ShowsTheFileThePictureCameFromOrSaysThereIsNone) {
  const std::string file = Open("shown.bmp", 12, 9);
  A("FileInformation1")->trigger();
  std::vector<TThumbsbrowser_InfoForm*> windows = InfoWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->Path(), file);
  EXPECT_EQ(windows[0]->Index(), -1);
  EXPECT_EQ(windows[0]->windowTitle().toStdString(), "Info Picture");
  EXPECT_TRUE(windows[0]->Edit_FileName->isReadOnly()) << "the editor's window renames nothing";
  A("FileInformation1")->trigger();
  // Each trigger opens another window rather than reusing the first one.
  EXPECT_EQ(InfoWindows().size(), 2u) << "one window per command";

  // The picture's own file name decides, not the file its metadata come from.
  const std::string other = Open("other.bmp", 5, 4);
  // The two globals are set to different files to show which one the command follows.
  PictureFileName = file;
  SourcePictureFile = other;
  A("FileInformation1")->trigger();
  windows = InfoWindows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows.back()->Path(), file);

  messages.boxes.clear();
  // With no file behind the name, a message box is expected and no window is added to the three.
  PictureFileName = "newimage";
  A("FileInformation1")->trigger();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "No Original File found on disk");
  EXPECT_EQ(InfoWindows().size(), 3u);
}

}  // namespace

namespace {

// The command opens one album window and disables the main windows while it is open. A second
// trigger reuses that window, and closing it enables the main windows again and releases it.
TEST_F(EditorWindowTest, TheWebAlbumBuilderIsOneWindowThatSwitchesTheMainWindowsOffWhileOpen) {
  A("CreateWebAlbum1")->trigger();
  QPointer<TWebGalleryForm> album = form->BrowserWindows->WebGalleryForm();
  ASSERT_FALSE(album.isNull());
  EXPECT_TRUE(album->isVisible());
  EXPECT_TRUE(form->DialogHost->MainWindowsDisabled());
  A("CreateWebAlbum1")->trigger();
  EXPECT_EQ(form->BrowserWindows->WebGalleryForm(), album.data()) << "made once";
  album->close();
  EXPECT_FALSE(form->DialogHost->MainWindowsDisabled());
  // Closing only schedules the deletion. Delivering the posted deferred deletes now lets the
  // QPointer go null within the test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(album.isNull()) << "released when it closes";
  ASSERT_TRUE(A("CreateWebAlbum1")->isEnabled());
  A("CreateWebAlbum1")->trigger();
  EXPECT_NE(form->BrowserWindows->WebGalleryForm(), nullptr) << "a later command makes a new one";
  form->BrowserWindows->WebGalleryForm()->close();
}

}  // namespace
