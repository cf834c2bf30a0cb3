// The Texture window: categories from the textures folder, the pictures of
// a category, the current texture file, the preview's place in its bevel and
// the listener of an open Filters/Effects dialog.
#include "dialogs/texture_window.h"

#include <gtest/gtest.h>

#include <QTest>
#include "common/spin_arrows.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <filesystem>
#include <functional>
#include <fstream>

#include "dialogs/fake_dialog_host.h"
#include "platform/ui/message_box.h"
#include "dialogs/up_down.h"

namespace fs = std::filesystem;

namespace {

// Counts every request to recompute an open dialog's preview; reporting itself as always showing
// lets the window treat the listener as a visible dialog.
struct CountingListener : TPreviewListener {
  int refreshes = 0;
  void RefreshPreview() override { ++refreshes; }
  bool ListenerShowing() const override { return true; }
};

// Every byte of the 24-bit picture (three per pixel) is set to shade, so reading back
// ScanLine(0)[0] tells which file became the current texture.
void WriteTexture(const fs::path& file, int w, int h, uint8_t shade) {
  TBitmap b(w, h, pf24bit);
  for (int y = 0; y < h; ++y) std::fill_n(b.ScanLine(y), size_t(w) * 3, shade);
  b.SaveToFile(file);
}

class TextureWindowTest : public testing::Test {
 protected:
  // Builds a textures folder with two real categories beside three entries that must not count: a
  // folder with an extension, a dot folder and a text file.
  void SetUp() override {
    root = fs::path(host.Folder()) / "textures";
    fs::create_directories(root / "Wood");
    fs::create_directories(root / "Stone");
    fs::create_directories(root / "old.bak");  // a folder with an extension is no category
    fs::create_directories(root / ".thumbs");  // nor one whose name starts with the dot
    std::ofstream(root / "readme.txt") << "x";
    // The Stone files are written out of name order with different shapes and shades: a.bmp is a
    // 10 x 30 portrait at 60, b.bmp a 30 x 10 landscape at 90.
    WriteTexture(root / "Stone" / "b.bmp", 30, 10, 90);
    WriteTexture(root / "Stone" / "a.bmp", 10, 30, 60);
    std::ofstream(root / "Stone" / "notes.txt") << "not a picture";
    WriteTexture(root / "Wood" / "oak.bmp", 8, 8, 200);
    // The root is given with a trailing slash, so the expected category folders below read root +
    // "/Stone/".
    host.TexturesRoot = root.string() + "/";
  }
  TFakeDialogHost host;
  fs::path root;
};

// The bevel at (10,10) is 104 wide, leaving 100 inside its 2-pixel margins. For 300 x 100 the
// width is 100 and the height 33; centred across, (104 - 33) / 2 = 35.5 rounds to 36, giving top
// 46 and left 12.
TEST(FitTextureInBevel, FitsWithATwoPixelMarginCentredAcross) {
  const struct {
    int w, h;
    TRect want;
  } cases[] = {
      {300, 100, Bounds(12, 46, 100, 33)},   // 33.3 high, top 10 + round(35.5)
      {100, 300, Bounds(46, 12, 33, 100)},   // portrait: 100 high, 33.3 wide
      {104, 104, Bounds(12, 12, 100, 100)},  // square counts as landscape
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitTextureInBevel(Bounds(10, 10, 104, 104), c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(TextureFileFilter, AllTexturesFirstThenEachFormat) {
  const QStringList entries = TextureFileFilter().split(";;");
  // One combined entry comes first, followed by fourteen single-format entries.
  ASSERT_EQ(entries.size(), 15);
  EXPECT_EQ(entries[0].toStdString(),
            "textures (*.dib *.blz *.bmp *.gif *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.png *.pcx *.tga *.ico *.emf "
            "*.wmf)");
  EXPECT_EQ(entries[1].toStdString(), "dib (*.dib)");
  EXPECT_EQ(entries[14].toStdString(), "wmf (*.wmf)");
}

TEST_F(TextureWindowTest, CategoriesAreTheEntriesWithoutExtension) {
  // A plain file without an extension counts as well; chosen, it lists
  // nothing and the pictures shown stay.
  std::ofstream(root / "README") << "x";
  TTextureWindow t(host);
  ASSERT_EQ(t.ComboBox1->count(), 3);
  EXPECT_EQ(t.ComboBox1->itemText(0), "README");
  EXPECT_EQ(t.ComboBox1->itemText(1), "Stone");
  EXPECT_EQ(t.ComboBox1->itemText(2), "Wood");
  t.ComboBox1->setCurrentIndex(1);
  // The change handler is called directly after the item is picked.
  t.ComboBox1Change();
  EXPECT_EQ(t.CategoryFolder, root.string() + "/Stone/");
  // notes.txt is dropped, and a.bmp sorts before b.bmp even though it was written second.
  ASSERT_EQ(t.TextureFiles.size(), 2u) << "pictures only, sorted";
  EXPECT_EQ(fs::path(t.TextureFiles[0]).filename(), "a.bmp");
  EXPECT_EQ(fs::path(t.TextureFiles[1]).filename(), "b.bmp");
  // Names are sorted without regard to letter case.
  WriteTexture(root / "Stone" / "C.bmp", 4, 4, 10);
  WriteTexture(root / "Stone" / "B2.bmp", 4, 4, 10);
  t.ListCategoryFiles();
  std::vector<std::string> names;
  for (const std::string& f : t.TextureFiles) names.push_back(fs::path(f).filename().string());
  // Without regard to case, "b.bmp" precedes "B2.bmp" because '.' sorts before '2'.
  EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "b.bmp", "B2.bmp", "C.bmp"}));
  t.ComboBox1->setCurrentIndex(0);
  // README is not a folder, so the category folder is cleared while the four pictures listed
  // before stay.
  t.ComboBox1Change();
  EXPECT_TRUE(t.CategoryFolder.empty());
  EXPECT_EQ(t.TextureFiles.size(), 4u);
}

TEST_F(TextureWindowTest, WithoutCategoriesTheTexturesFolderItselfIsListed) {
  // With no sub-entries left, the combo box stays empty and the root itself serves as the category
  // folder.
  fs::remove_all(root);
  fs::create_directories(root);
  WriteTexture(root / "plain.bmp", 6, 4, 30);
  std::ofstream(root / "notes.txt") << "not a picture";
  TTextureWindow t(host);
  EXPECT_EQ(t.ComboBox1->count(), 0);
  EXPECT_EQ(t.CategoryFolder, root.string() + "/");
  ASSERT_EQ(t.TextureFiles.size(), 1u);
  EXPECT_EQ(t.TextureFiles[0], root.string() + "/plain.bmp");
  TBitmap current;
  // The only picture, 6 pixels wide, is written as the current texture file right at construction.
  current.LoadFromFile(host.CurrentTextureFile());
  EXPECT_EQ(current.Width(), 6);
}

TEST_F(TextureWindowTest, TheShownTextureBecomesTheCurrentTextureFile) {
  TTextureWindow t(host);
  // The window opens on the first sorted texture.
  EXPECT_EQ(t.windowTitle(), "Textures : a.bmp");
  TBitmap current;
  current.LoadFromFile(host.CurrentTextureFile());
  EXPECT_EQ(current.Width(), 10);
  EXPECT_EQ(current.ScanLine(0)[0], 60);
  // a.bmp is 10 x 30, and the 130-high bevel minus 4 margin pixels leaves 126. Its width is
  // therefore 10 x 126 / 30 = 42.
  EXPECT_EQ(t.Image3->width(), Round(10.0 * (130 - 4) / 30)) << "portrait preview fitted in the bevel";
  CountingListener listener;
  t.Listener = &listener;
  t.show();
  // A single up click moves to b.bmp. It writes that texture (shade 90) as the current file,
  // refreshes the listener once and moves the host's panel to index 1.
  testsupport::ClickSpinArrow(t.UpDown2, true);
  EXPECT_EQ(t.windowTitle(), "Textures : b.bmp");
  current.LoadFromFile(host.CurrentTextureFile());
  EXPECT_EQ(current.ScanLine(0)[0], 90);
  EXPECT_EQ(listener.refreshes, 1) << "an open dialog recomputes its preview";
  EXPECT_EQ(host.PanelIndex, 1) << "the main window's panel follows";
  EXPECT_EQ(t.ShownTextureIndex, 1);
  // Held on its arrows the texture index waits for the release.
  const QPoint down = testsupport::SpinArrowPoint(t.UpDown2, false);
  QTest::mousePress(t.UpDown2, Qt::LeftButton, Qt::NoModifier, down);
  EXPECT_EQ(t.windowTitle(), "Textures : b.bmp") << "not while the arrow is held";
  QTest::mouseRelease(t.UpDown2, Qt::LeftButton, Qt::NoModifier, down);
  EXPECT_EQ(t.windowTitle(), "Textures : a.bmp");
  EXPECT_EQ(listener.refreshes, 2);
}

// The scale's arrows recompute the effect's preview and leave the main
// window's panel alone; a typed scale goes to the panel and leaves the
// preview alone.
TEST_F(TextureWindowTest, TheScaleArrowsRefreshThePreviewAndATypedScaleThePanel) {
  TTextureWindow t(host);
  CountingListener listener;
  t.Listener = &listener;
  t.show();
  const int panelScale = host.PanelScale;
  // Two up clicks take the scale from 100 to 102, with one listener refresh each.
  testsupport::ClickSpinArrow(t.UpDown1, true, 2);
  EXPECT_EQ(t.UpDown1->value(), 102);
  EXPECT_EQ(listener.refreshes, 2);
  EXPECT_EQ(host.PanelScale, panelScale) << "the arrows do not reach the main window's panel";
  t.UpDown1->setFocus();
  // Selecting all first means the typed "42" replaces the old value rather than adding to it.
  t.UpDown1->Edit()->selectAll();
  QTest::keyClicks(t.UpDown1, "42");
  EXPECT_EQ(t.UpDown1->value(), 42);
  EXPECT_EQ(host.PanelScale, 42) << "the typed scale reaches the panel";
  EXPECT_EQ(t.UpDown1->cleanText(), "42") << "the \"4\" out of range was left to be typed on";
  EXPECT_EQ(listener.refreshes, 2) << "typing does not recompute the preview";
}

TEST_F(TextureWindowTest, SelectingByNameAndIndicesBeyondTheList) {
  TTextureWindow t(host);
  // Choosing the second listed file by name moves the index to 1.
  t.SelectTextureByName(t.TextureFiles[1]);
  EXPECT_EQ(t.UpDown2->value(), 1);
  t.SelectTextureByName("nothing.bmp");
  EXPECT_EQ(t.UpDown2->value(), 1) << "an unknown name ends on the last texture";
  t.show();
  // The position is set beyond the two-texture list; an up click then brings the index to the last
  // texture, 1.
  t.UpDown2->SetPosition(6);
  testsupport::ClickSpinArrow(t.UpDown2, true);
  EXPECT_EQ(t.UpDown2->value(), 1);
}

// The texture number moves by the arrows only: typing into its field changes
// neither the number nor the texture shown.
TEST_F(TextureWindowTest, TheTextureNumberMovesByItsArrowsOnly) {
  TTextureWindow t(host);
  t.show();
  ASSERT_EQ(t.TextureFiles.size(), 2u);
  // The rows act one after another on the same window, so each starts where the last ended. Typing
  // "1" keeps index 0, up gives 1, typing "0" keeps 1 and down gives 0.
  const struct {
    const char* how;
    std::function<void(TUpDown*)> act;
    int index;
  } cases[] = {
      {"typed 1",
       [](TUpDown* u) {
         u->Edit()->selectAll();
         QTest::keyClicks(u, "1");
       },
       0},
      {"up arrow", [](TUpDown* u) { testsupport::ClickSpinArrow(u, true); }, 1},
      {"typed 0",
       [](TUpDown* u) {
         u->Edit()->selectAll();
         QTest::keyClicks(u, "0");
       },
       1},
      {"down arrow", [](TUpDown* u) { testsupport::ClickSpinArrow(u, false); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    c.act(t.UpDown2);
    EXPECT_EQ(t.UpDown2->value(), c.index);
    // The field's text always has to match the index the spin box holds.
    EXPECT_EQ(t.UpDown2->Edit()->text().toInt(), c.index) << "the field shows the number";
    EXPECT_EQ(t.windowTitle().toStdString(),
              "Textures : " + fs::path(t.TextureFiles[size_t(c.index)]).filename().string());
  }
}

TEST_F(TextureWindowTest, ChangingTheCategoryStartsAtItsFirstTexture) {
  TTextureWindow t(host);
  // Stone is shown at index 1 before the switch to Wood, which is the second category because no
  // README exists in this test.
  t.UpDown2->setValue(1);
  t.ComboBox1->setCurrentIndex(1);
  t.ComboBox1Change();
  EXPECT_EQ(t.UpDown2->value(), 0);
  ASSERT_EQ(t.TextureFiles.size(), 1u);
  EXPECT_EQ(t.windowTitle(), "Textures : oak.bmp");
  // A category whose folder went keeps the list it had.
  fs::remove_all(root / "Wood");
  // Relisting after the Wood folder is gone clears the category folder but keeps oak.bmp in the
  // list.
  t.ListCategoryFiles();
  EXPECT_TRUE(t.CategoryFolder.empty());
  EXPECT_EQ(t.TextureFiles.size(), 1u);
}

TEST_F(TextureWindowTest, ASingleTextureFileIsLoadedAndRemembered) {
  TTextureWindow t(host);
  WriteTexture(fs::path(host.Folder()) / "single.bmp", 12, 12, 33);
  // The file lies outside the textures folder; host.Folder() already ends with a separator.
  ASSERT_TRUE(t.LoadSingleTexture(host.Folder() + "single.bmp"));
  TBitmap current;
  current.LoadFromFile(host.CurrentTextureFile());
  EXPECT_EQ(current.ScanLine(0)[0], 33);
  // On success the folder of the loaded file is remembered.
  EXPECT_EQ(fs::path(host.LastTextureFolder()), fs::path(host.Folder()));
}

// A texture file that cannot be read is said with its reason, whether it is
// a listed texture or a single file; the texture, the current texture file
// and the main window's panel stay as they were.
TEST_F(TextureWindowTest, ATextureThatCannotBeReadIsReported) {
  std::vector<std::string> messages;
  // Collects each message text and answers OK, so no box is ever shown; the hook is cleared at the
  // end.
  SetMessageHook([&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
    messages.push_back(m);
    return int(mrOk);
  });
  // c.bmp sorts third in Stone, so the list holds three entries and index 2 is the unreadable one.
  std::ofstream(root / "Stone" / "c.bmp") << "not a picture at all";
  std::ofstream(fs::path(host.Folder()) / "broken.bmp") << "BM garbage";
  const struct {
    const char* what;
    std::function<bool(TTextureWindow&)> load;  // false: nothing was taken
  } cases[] = {
      {"listed texture",
       [](TTextureWindow& t) {
         t.SelectTextureByName(t.CategoryFolder + "c.bmp");
         // The listed case counts as taken only if the shown index actually moved to c.bmp.
         return t.ShownTextureIndex == 2;
       }},
      {"single file not a picture", [&](TTextureWindow& t) { return t.LoadSingleTexture(host.Folder() + "broken.bmp"); }},
      {"single file gone", [&](TTextureWindow& t) { return t.LoadSingleTexture(host.Folder() + "missing.bmp"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    // A fresh window for each case starts on a.bmp at shade 60, so the checks below detect any
    // change made by the failed load.
    TTextureWindow t(host);
    ASSERT_EQ(t.ComboBox1->currentText(), "Stone");
    ASSERT_EQ(t.TextureFiles.size(), 3u);
    ASSERT_TRUE(messages.empty());
    const int panel = host.PanelIndex;
    const QString title = t.windowTitle();
    EXPECT_FALSE(c.load(t));
    EXPECT_EQ(messages.size(), 1u) << "the failure is said";
    EXPECT_EQ(host.PanelIndex, panel) << "the main window's panel is left alone";
    TBitmap current;
    current.LoadFromFile(host.CurrentTextureFile());
    EXPECT_EQ(current.ScanLine(0)[0], 60) << "the current texture file stays the shown texture";
    EXPECT_TRUE(host.LastTextureFolder().empty());
  }
  SetMessageHook(nullptr);
}

// A current texture file that cannot be written is said, and the effects'
// texture is not taken to have changed.
TEST_F(TextureWindowTest, ACurrentTextureFileThatCannotBeWrittenIsReported) {
  std::vector<std::string> messages;
  SetMessageHook([&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
    messages.push_back(m);
    return int(mrOk);
  });
  // A folder is put where the current texture file goes, so every write of it fails.
  fs::create_directories(host.CurrentTextureFile());  // a folder where the file should go
  {
    TTextureWindow t(host);
    // The constructor's first write of a.bmp already fails once, and the panel keeps the fake
    // host's -1.
    EXPECT_EQ(messages.size(), 1u) << "the first texture of the category";
    EXPECT_EQ(host.PanelIndex, -1) << "the main window's panel is left alone";
    WriteTexture(fs::path(host.Folder()) / "single.bmp", 12, 12, 33);
    // The single file can be read but cannot be written, which is a second message, and its folder
    // is not remembered.
    EXPECT_FALSE(t.LoadSingleTexture(host.Folder() + "single.bmp"));
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(host.LastTextureFolder().empty());
  }
  SetMessageHook(nullptr);
}

TEST_F(TextureWindowTest, WithoutATexturesFolderTheWindowIsEmpty) {
  // The textures root named here does not exist.
  host.TexturesRoot = host.Folder() + "none/";
  TTextureWindow t(host);
  EXPECT_EQ(t.ComboBox1->count(), 0);
  EXPECT_TRUE(t.TextureFiles.empty());
  EXPECT_TRUE(t.CategoryFolder.empty());
}

// A host that records the thumbnail pickers the window opens.
struct PickerHost : TFakeDialogHost {
  struct Opened {
    QPoint at;
    int purpose, size;
    std::string folder;
  };
  std::vector<Opened> opened;
  // Records where, why, how large and from which folder the picker would open, instead of showing
  // it.
  void ShowFilesPreview(QPoint at, int purpose, int thumbnailSize, const std::string& folder) override {
    opened.push_back({at, purpose, thumbnailSize, folder});
  }
};

TEST_F(TextureWindowTest, ALeftClickOnThePreviewOpensTheTexturePickerAndNoOtherButtonDoes) {
  PickerHost picker;
  picker.TexturesRoot = host.TexturesRoot;
  TTextureWindow t(picker);
  ASSERT_FALSE(t.CategoryFolder.empty());
  const struct {
    Qt::MouseButton button;
    bool opens;
  } cases[] = {{Qt::RightButton, false}, {Qt::MiddleButton, false}, {Qt::LeftButton, true}};
  for (const auto& c : cases) {
    picker.opened.clear();
    // Each button clicks at (1,1) on the preview. Only the left button opens a picker, at the
    // preview's global top-left with purpose 1, thumbnail size 65 and the current category folder.
    QTest::mouseClick(t.Image3, c.button, Qt::NoModifier, QPoint(1, 1));
    ASSERT_EQ(picker.opened.size(), c.opens ? 1u : 0u) << int(c.button);
    if (!c.opens) continue;
    EXPECT_EQ(picker.opened[0].at, t.Image3->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(picker.opened[0].purpose, 1);
    EXPECT_EQ(picker.opened[0].size, 65);
    EXPECT_EQ(picker.opened[0].folder, t.CategoryFolder);
  }
}

}  // namespace
