// The Objects Repository window: thumbnails, the object buttons, deleting,
// resizing and promoting objects, and loading and saving collections.
#include "dialogs/objects_repository_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "dialogs/fake_dialog_host.h"
#include "dialogs/line_input_form.h"
#include "dialogs/up_down.h"
#include "dialogs/object_collection.h"
#include "platform/exceptions.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "common/screen_area.h"

namespace {

namespace fs = std::filesystem;

// A side-by-side object whose every colour pixel is (tag, x, y).
void MakeObject(TBitmap& b, int halfWidth, int height, int tag) {
  // The picture is halfWidth * 2 wide. Columns below halfWidth get the tag in red, x in green and
  // y in blue, and the rest is black. So (100, 25, 7) gives a 200 x 25 bitmap whose top-left pixel
  // is RGB(7, 0, 0).
  b.SetPixelFormat(pf24bit);
  b.SetSize(halfWidth * 2, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < halfWidth * 2; ++x) b.SetPixel(x, y, x < halfWidth ? RGB(tag, x, y) : RGB(0, 0, 0));
}

// Fake host for the window. It answers whether a main command is wired from Wired, keeps a copy of
// every object sent to the clipboard, and calls OnCommand after each main command the window runs.
class RepositoryHost : public TFakeDialogHost {
 public:
  // Names that MainCommandWired reports as wired; while it is empty, every command counts as
  // unwired.
  std::vector<std::string> Wired;
  // One new bitmap per SaveObjectClipboard call, filled with Assign. Each entry keeps the object
  // as it was at that call, in call order.
  std::vector<std::unique_ptr<TBitmap>> Clipboards;
  // Optional hook that RunMainCommand calls after the base host has handled the name. Tests use it
  // to inspect the clipboard or to add objects at that moment.
  std::function<void(const std::string&)> OnCommand;
  bool MainCommandWired(const std::string& name) const override {
    return std::find(Wired.begin(), Wired.end(), name) != Wired.end();
  }
  void SaveObjectClipboard(const TBitmap& o) override {
    Clipboards.push_back(std::make_unique<TBitmap>());
    Clipboards.back()->Assign(o);
  }
  // Reports success for every name, wired or not.
  bool RunMainCommand(const std::string& name) override {
    TFakeDialogHost::RunMainCommand(name);
    if (OnCommand) OnCommand(name);
    return true;
  }
  // Adds an object whose colour pixels carry `tag` in red.
  void Add(int halfWidth, int height, int tag) {
    TBitmap b;
    MakeObject(b, halfWidth, height, tag);
    // The object enters the repository as its saved bitmap stream, appended after the existing
    // ones.
    auto s = std::make_unique<TMemoryStream>();
    b.SaveToStream(*s);
    ObjectsRepository().push_back(std::move(s));
  }
  // The red of the top-left pixel of each object: the tags, in order.
  std::vector<int> Tags() {
    std::vector<int> tags;
    for (auto& s : ObjectsRepository()) {
      TBitmap b;
      // Each stream is rewound first, so the whole picture is read whatever position an earlier
      // read or write left behind.
      s->SetPosition(0);
      b.LoadFromStream(*s);
      // Pixel (0, 0) lies in the colour half, where MakeObject put the tag in red.
      tags.push_back(GetRValue(b.GetPixel(0, 0)));
    }
    return tags;
  }
};

class ObjectsRepositoryTest : public ::testing::Test {
 protected:
  // Each test gets a fresh host, a temp folder and a message hook. The hook records every message
  // box text and answers with the current value of answer, so a test sets answer before a click to
  // choose Yes or No.
  void SetUp() override {
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(m);
      return answer;
    });
    folder = testsupport::MakeTempDir("repository");
  }
  void TearDown() override {
    // The hooks are set process-wide through free functions and their lambdas capture this
    // fixture, so they are cleared here before the next test.
    SetMessageHook(nullptr);
    SetLineInputRunner(nullptr);
  }
  std::unique_ptr<TObjectsform> Window() {
    auto w = std::make_unique<TObjectsform>(host);
    // With delete-on-close off, close() only hides the window, and the unique_ptr stays its one
    // owner even in the test that closes it.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    return w;
  }
  static void Select(TObjectsform& w, std::initializer_list<int> rows) {
    // Adds to the current selection without clearing it; tests call clearSelection first when they
    // want only these rows.
    for (int r : rows) w.ListView1->item(r)->setSelected(true);
  }
  RepositoryHost host;
  std::vector<std::string> messages;
  // Every message box answers Yes unless a test changes this.
  int answer = mrYes;
  fs::path folder;
};

TEST(ObjectThumbnail, FitsEightyPixelsAtTheTopLeftOfAWhiteSquare) {
  // The longer side is scaled to 80 and the other in proportion, rounded. 200 x 50 gives 80 x 20,
  // and 10 x 5 grows to 80 x 40. 100 x 1 gives 80 x 0.8, which rounds to 1, and 400 x 1 gives 80 x
  // 0.2, which rounds to 0.
  const struct {
    int w, h, tw, th;
  } cases[] = {{200, 50, 80, 20}, {50, 200, 20, 80}, {80, 80, 80, 80}, {400, 1, 80, 0}, {1, 400, 0, 80}, {100, 1, 80, 1}, {10, 5, 80, 40}};
  for (const auto& c : cases) {
    TBitmap picture(c.w, c.h, pf24bit);
    picture.Canvas().Brush.Color = RGB(200, 0, 0);
    picture.Canvas().FillRect(TRect{0, 0, c.w, c.h});
    TBitmap thumb;
    MakeObjectThumbnail(picture, thumb);
    ASSERT_EQ(thumb.Width(), 80);
    ASSERT_EQ(thumb.Height(), 80);
    // Where both sides are at least one pixel, the last pixel of the scaled picture is the
    // picture's red; a side of zero leaves the corner white.
    if (c.tw > 0 && c.th > 0) {
      EXPECT_EQ(thumb.GetPixel(c.tw - 1, c.th - 1), RGB(200, 0, 0)) << c.w << "x" << c.h;
    } else {
      EXPECT_EQ(thumb.GetPixel(0, 0), clWhite) << c.w << "x" << c.h << " rounds to no pixel";
    }
    // The first column and row past the scaled picture are white, so the picture sits at the
    // top-left and the rest of the 80 x 80 square is white.
    if (c.tw < 80) {
      EXPECT_EQ(thumb.GetPixel(c.tw, 0), clWhite) << c.w << "x" << c.h;
    }
    if (c.th < 80) {
      EXPECT_EQ(thumb.GetPixel(0, c.th), clWhite) << c.w << "x" << c.h;
    }
  }
}

// Buttons 1, 3, 4 and 5 act on selected objects and stay disabled until a row is selected. Button
// 2 empties the whole repository after a question.
TEST_F(ObjectsRepositoryTest, ObjectButtonsFollowTheSelectionAndClearAllEmptiesEverything) {
  for (int i = 0; i < 3; ++i) host.Add(4, 4, 10 + i);
  auto w = Window();
  ASSERT_EQ(w->ListView1->count(), 3);
  for (QPushButton* b : {w->SpeedButton1, w->SpeedButton3, w->SpeedButton4, w->SpeedButton5})
    EXPECT_FALSE(b->isEnabled()) << "nothing selected: " << b->text().toStdString();
  Select(*w, {1});
  for (QPushButton* b : {w->SpeedButton1, w->SpeedButton3, w->SpeedButton4, w->SpeedButton5})
    EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
  // Answering No to the question leaves all three objects.
  answer = mrNo;
  w->SpeedButton2->click();
  EXPECT_EQ(host.ObjectsRepository().size(), 3u) << "No keeps the objects";
  answer = mrYes;
  w->SpeedButton2->click();
  // Yes empties both the repository and the list; with nothing left to select, the four buttons
  // become disabled again.
  EXPECT_EQ(messages.back(), kDeleteAllObjectsQuestion);
  EXPECT_TRUE(host.ObjectsRepository().empty());
  EXPECT_EQ(w->ListView1->count(), 0);
  for (QPushButton* b : {w->SpeedButton1, w->SpeedButton3, w->SpeedButton4, w->SpeedButton5})
    EXPECT_FALSE(b->isEnabled()) << "after Clear All: " << b->text().toStdString();
}

TEST_F(ObjectsRepositoryTest, DeletingItemsOneAndThreeOfFiveKeepsTheOthersInOrder) {
  // Rows 1 and 3 of tags 100 to 104 are selected. A No first keeps all five, then Yes removes
  // exactly those two, leaving 100, 102 and 104 in their old order.
  for (int i = 0; i < 5; ++i) host.Add(3, 2, 100 + i);
  auto w = Window();
  Select(*w, {1, 3});
  answer = mrNo;
  w->SpeedButton3->click();
  EXPECT_EQ(host.ObjectsRepository().size(), 5u);
  answer = mrYes;
  w->SpeedButton3->click();
  EXPECT_EQ(messages.back(), kDeleteObjectsQuestion);
  EXPECT_EQ(host.Tags(), (std::vector<int>{100, 102, 104}));
  EXPECT_EQ(w->ListView1->count(), 3);
}

TEST_F(ObjectsRepositoryTest, ThumbnailsShowEachObjectAndABrokenOneStaysBlankInItsPlace) {
  // The middle entry is 13 bytes of text, so its thumbnail stays white. The objects on either side
  // still get their own thumbnails, at their own rows.
  host.Add(100, 25, 7);  // 200 x 25 side by side
  host.ObjectsRepository().push_back(std::make_unique<TMemoryStream>());
  host.ObjectsRepository().back()->WriteBuffer("not a picture", 13);
  host.Add(10, 40, 9);
  auto w = Window();
  ASSERT_EQ(w->ListView1->count(), 3);
  EXPECT_EQ(GetRValue(w->Thumbnail(0).GetPixel(0, 0)), 7);
  EXPECT_EQ(w->Thumbnail(0).GetPixel(0, 10), clWhite) << "200 x 25 becomes 80 x 10";
  EXPECT_EQ(w->Thumbnail(1).GetPixel(40, 40), clWhite);
  EXPECT_EQ(GetRValue(w->Thumbnail(2).GetPixel(0, 0)), 9);
  EXPECT_EQ(w->Thumbnail(2).GetPixel(40, 0), clWhite) << "20 x 40 becomes 40 x 80";
}

TEST_F(ObjectsRepositoryTest, ResizeAtFiftyPercentHalvesBothHalvesAndCancelChangesNothing) {
  // The first object is 200 x 100 (two 100 x 100 halves) and the second is 20 x 6.
  host.Add(100, 100, 50);
  host.Add(10, 6, 60);
  auto w = Window();
  Select(*w, {0});
  // The runner stands in for the dialog. It checks the prompt, sets 50 and returns 2, which the
  // window takes as not Ok, so the width stays 200.
  SetLineInputRunner([](TLineInputForm& f) {
    EXPECT_EQ(f.windowTitle().toStdString(), "Resize :");
    EXPECT_EQ(f.Label1->text().toStdString(), "Amount") << "the prompt keeps its design text";
    EXPECT_FALSE(f.UpDown1->isHidden());
    f.UpDown1->setValue(50);
    return 2;  // closed without "Ok"
  });
  w->SpeedButton4->click();
  TBitmap b;
  host.ObjectsRepository()[0]->SetPosition(0);
  b.LoadFromStream(*host.ObjectsRepository()[0]);
  EXPECT_EQ(b.Width(), 200);
  // Returning 1 accepts. 50 percent applies to each half, 100 x 100 becomes 50 x 50, and the
  // object becomes 100 x 50.
  SetLineInputRunner([](TLineInputForm& f) {
    f.UpDown1->setValue(50);
    return 1;
  });
  w->SpeedButton4->click();
  host.ObjectsRepository()[0]->SetPosition(0);
  b.LoadFromStream(*host.ObjectsRepository()[0]);
  EXPECT_EQ(b.Width(), 100) << "two 50 x 50 halves";
  EXPECT_EQ(b.Height(), 50);
  host.ObjectsRepository()[1]->SetPosition(0);
  b.LoadFromStream(*host.ObjectsRepository()[1]);
  EXPECT_EQ(b.Width(), 20) << "an object not selected keeps its size";
  // The smallest percentage never makes an object vanish.
  w->ListView1->clearSelection();
  Select(*w, {1});
  // At 1 percent the second object's 10 x 6 halves would be 0.1 x 0.06. Each side is held at one
  // pixel, so the whole object is 2 x 1.
  SetLineInputRunner([](TLineInputForm& f) {
    f.UpDown1->setValue(1);
    return 1;
  });
  w->SpeedButton4->click();
  host.ObjectsRepository()[1]->SetPosition(0);
  b.LoadFromStream(*host.ObjectsRepository()[1]);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 1);
}

// The percentage is the field's text: one that is no number stops the
// resize with the conversion error; a typed number beyond the arrows' range
// is taken as it stands, also after the field was left for "Ok" or by Enter,
// and a side never shrinks below one pixel.
TEST_F(ObjectsRepositoryTest, ThePercentageIsTheTypedText) {
  // The cases run in order on this one object, so each resize starts from the width the case
  // before left.
  host.Add(10, 10, 50);
  auto w = Window();
  Select(*w, {0});
  const auto width = [&] {
    TBitmap b;
    host.ObjectsRepository()[0]->SetPosition(0);
    b.LoadFromStream(*host.ObjectsRepository()[0]);
    return b.Width();
  };
  // Worked from 20: the two refused texts keep 20, and 50 gives 10. 500 makes it 50, then 250, and
  // 400 makes it 1000. 0 would leave nothing, but each half keeps one pixel, so the width is 2.
  const struct {
    const char* typed;
    bool refused;
    int width;  // afterwards; the object starts 20 wide
    int leave;  // 0: "Ok" read at once, 1: the focus went to "Ok", 2: Enter
  } cases[] = {{"", true, 20, 1},     {"x", true, 20, 2},     {"50", false, 10, 0},
               {"500", false, 50, 0}, {"500", false, 250, 1}, {"400", false, 1000, 2},
               {"0", false, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + ", left " + std::to_string(c.leave));
    SetLineInputRunner([&c](TLineInputForm& f) {
      // The current text is selected and deleted so the typed characters replace the arrows' value
      // instead of joining it.
      f.UpDown1->Edit()->selectAll();
      f.UpDown1->Edit()->del();
      QTest::keyClicks(f.UpDown1, c.typed);
      if (c.leave == 1) {
        // A mouse-reason focus-out is what the field receives when the user clicks Ok.
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(f.UpDown1, &out);
      } else if (c.leave == 2) {
        QTest::keyClick(f.UpDown1, Qt::Key_Return);
      }
      return 1;
    });
    const int before = width();
    if (c.refused) {
      // The handler is called directly, not through click(), so the exception comes straight to
      // the test.
      EXPECT_THROW(w->SpeedButton4Click(), EConvertError);
      EXPECT_EQ(width(), before);
    } else {
      w->SpeedButton4Click();
      EXPECT_EQ(width(), c.width);
    }
  }
}

TEST_F(ObjectsRepositoryTest, PromoteMakesEachSelectedObjectTheClipboardAndALayer) {
  // Three 4 x 2 objects are tagged 30 to 32, and rows 0 and 2 are promoted.
  for (int i = 0; i < 3; ++i) host.Add(2, 2, 30 + i);
  auto w = Window();
  std::vector<int> clipboardAtCommand;
  // At each main command the hook notes the red of the newest clipboard copy. The two entries show
  // that the clipboard held that row's object when its layer command ran.
  host.OnCommand = [&](const std::string&) { clipboardAtCommand.push_back(GetRValue(host.Clipboards.back()->GetPixel(0, 0))); };
  Select(*w, {0, 2});
  w->SpeedButton5->click();
  EXPECT_EQ(host.Commands, (std::vector<std::string>{"Creanuovolivello1", "Creanuovolivello1"}));
  EXPECT_EQ(clipboardAtCommand, (std::vector<int>{30, 32})) << "each layer is made from its own object";
  host.Clipboards.clear();
  w->ListView1->clearSelection();
  Select(*w, {1});
  // Set as Current sends only the selected object, tag 31, to the clipboard.
  w->SpeedButton1->click();
  ASSERT_EQ(host.Clipboards.size(), 1u);
  EXPECT_EQ(GetRValue(host.Clipboards[0]->GetPixel(0, 0)), 31);
}

// An object that is no picture is not passed over in silence: its read error
// reaches the caller, and promoting stops at it.
TEST_F(ObjectsRepositoryTest, AnObjectThatIsNoPictureStopsSetAsCurrentAndPromoteWithItsError) {
  struct Case {
    const char* command;
    std::initializer_list<int> rows;
    std::vector<int> clipboardTags;  // the objects taken before the broken one
    size_t layers;
  };
  // Each case rebuilds the repository as tag 40, a 13-byte text stream, then tag 42. Set as
  // Current on rows 1 and 2 fails at the broken row before any copy. Promoting rows 0 to 2 copies
  // and layers tag 40, then fails at row 1, so tag 42 is never taken.
  const Case cases[] = {
      {"Set as Current", {1, 2}, {}, 0},
      {"Promote to Layer", {0, 1, 2}, {40}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    host.ObjectsRepository().clear();
    host.Clipboards.clear();
    host.Commands.clear();
    host.Add(2, 2, 40);
    host.ObjectsRepository().push_back(std::make_unique<TMemoryStream>());
    host.ObjectsRepository().back()->WriteBuffer("not a picture", 13);
    host.Add(2, 2, 42);
    auto w = Window();
    Select(*w, c.rows);
    // The handlers are called directly so the exception arrives at the test.
    if (std::string(c.command) == "Set as Current")
      EXPECT_ANY_THROW(w->SpeedButton1Click());
    else
      EXPECT_ANY_THROW(w->SpeedButton5Click());
    std::vector<int> tags;
    for (const auto& b : host.Clipboards) tags.push_back(GetRValue(b->GetPixel(0, 0)));
    EXPECT_EQ(tags, c.clipboardTags);
    EXPECT_EQ(host.Commands.size(), c.layers) << "no layer after the broken object";
  }
}

// With nothing in Wired the three import buttons are disabled. Once their commands are wired, each
// click runs its own command in order, and the hook adds an object each time, so the open list
// shows all three.
TEST_F(ObjectsRepositoryTest, ImportButtonsWaitForTheirCommandsAndRebuildTheView) {
  {
    auto w = Window();
    EXPECT_FALSE(w->SpeedButton6->isEnabled());
    EXPECT_FALSE(w->SpeedButton7->isEnabled());
    EXPECT_FALSE(w->SpeedButton8->isEnabled());
  }
  host.Wired = {"importaimmagine1", "importaclipart1", "N32bitPNGwithAlphaChannel1"};
  host.OnCommand = [&](const std::string&) { host.Add(2, 2, 1); };
  auto w = Window();
  w->SpeedButton6->click();
  w->SpeedButton7->click();
  w->SpeedButton8->click();
  EXPECT_EQ(host.Commands, (std::vector<std::string>{"importaimmagine1", "importaclipart1", "N32bitPNGwithAlphaChannel1"}));
  EXPECT_EQ(w->ListView1->count(), 3);
}

TEST_F(ObjectsRepositoryTest, CollectionsLoadAfterTheObjectsThroughLoadAndExport) {
  // One window is used throughout; it saves and loads whatever the host repository holds when a
  // button is pressed.
  auto w = Window();
  // An empty repository saves the 90-byte collection.
  w->SaveDialog1 = [&] { return (folder / "empty.ocv").string(); };
  // Even an empty repository writes 90 bytes, so a file with three objects must be longer.
  w->BtnSaveCollection->click();
  EXPECT_EQ(fs::file_size(folder / "empty.ocv"), 90u);

  for (int i = 0; i < 3; ++i) host.Add(3, 3, 70 + i);
  w->SaveDialog1 = [&] { return (folder / "three.ocv").string(); };
  w->BtnSaveCollection->click();
  std::ifstream a(folder / "three.ocv", std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(a)), {});
  EXPECT_GT(saved.size(), 90u);

  // Loading appends: the two objects already present stay in front, the three from the file
  // follow, and the list shows all five.
  host.ObjectsRepository().clear();
  host.Add(3, 3, 1);
  host.Add(3, 3, 2);
  w->OpenDialog1 = [&] { return (folder / "three.ocv").string(); };
  w->BtnLoadCollection->click();
  EXPECT_EQ(host.Tags(), (std::vector<int>{1, 2, 70, 71, 72}));
  EXPECT_EQ(w->ListView1->count(), 5);
  // "Export .." opens a collection just as "Load Collection.." does.
  w->SaveDialog1 = [&] { return (folder / "not-written.ocv").string(); };
  // Button3 loads the open dialog's file a second time and does not write to the save dialog's
  // path.
  w->Button3->click();
  EXPECT_EQ(host.Tags(), (std::vector<int>{1, 2, 70, 71, 72, 70, 71, 72}));
  EXPECT_FALSE(fs::exists(folder / "not-written.ocv"));

  // A cut file brings every object of its count, the cut one partial (a
  // blank thumbnail); a refused one adds nothing. Neither says a word.
  host.ObjectsRepository().clear();
  // All three saved objects are 6 x 3, so their streams are equally long. Dropping the last five
  // bytes leaves the third one five bytes shorter than the second.
  std::ofstream(folder / "cut.ocv", std::ios::binary) << saved.substr(0, saved.size() - 5);
  w->OpenDialog1 = [&] { return (folder / "cut.ocv").string(); };
  w->BtnLoadCollection->click();
  ASSERT_EQ(host.ObjectsRepository().size(), 3u);
  EXPECT_EQ(host.ObjectsRepository()[2]->Size(), host.ObjectsRepository()[1]->Size() - 5);
  EXPECT_EQ(w->ListView1->count(), 3);
  // Content that does not match the collection format adds nothing and raises no message box, so
  // messages stays empty.
  std::ofstream(folder / "other.ocv", std::ios::binary) << "TMultiPicsFormatHandler but not ours";
  w->OpenDialog1 = [&] { return (folder / "other.ocv").string(); };
  w->BtnLoadCollection->click();
  EXPECT_EQ(host.ObjectsRepository().size(), 3u);
  EXPECT_TRUE(messages.empty());
  w->OpenDialog1 = [] { return std::string(); };
  w->BtnLoadCollection->click();
  EXPECT_EQ(host.ObjectsRepository().size(), 3u) << "a cancelled dialog loads nothing";
  // A file that cannot be opened reaches the caller.
  w->OpenDialog1 = [&] { return (folder / "missing.ocv").string(); };
  // LoadCollection is called directly so EFOpenError reaches the test.
  EXPECT_THROW(w->LoadCollection(), EFOpenError);
}

// The window's own dialogs: a collection saved over an existing file
// replaces it without a question, and both dialogs offer the collection
// files only.
TEST_F(ObjectsRepositoryTest, SavingOverACollectionAsksNothing) {
  const fs::path target = folder / "kept.ocv";
  std::ofstream(target, std::ios::binary) << "an older file";
  host.Add(3, 3, 5);
  std::vector<TFileDialogRequest> asked;
  // The hook records each request and answers both dialogs with the same path. The save writes
  // over the old text file, and the load reads it back into the emptied repository.
  SetFileDialogHook([&](const TFileDialogRequest& r) {
    asked.push_back(r);
    return target.string();
  });
  auto w = Window();
  w->BtnSaveCollection->click();
  host.ObjectsRepository().clear();
  w->BtnLoadCollection->click();
  SetFileDialogHook(nullptr);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].Save);
  EXPECT_FALSE(asked[0].OverwritePrompt) << "an existing collection is replaced without a question";
  EXPECT_EQ(asked[0].DefaultExtension, "ocv");
  EXPECT_FALSE(asked[1].Save);
  for (const TFileDialogRequest& r : asked)
    EXPECT_EQ(r.Filters, (std::vector<std::string>{"Objects Collections Vardo (*.ocv)"}));
  EXPECT_EQ(host.Tags(), (std::vector<int>{5})) << "the collection written over the old file loads back";
}

// The window keeps its place and whether it was open in "TObjectsform": the
// first time it stands in the middle of the screen, later where it was left,
// and a place kept on a larger screen is brought wholly onto a smaller one.
TEST_F(ObjectsRepositoryTest, TheWindowKeepsItsPlaceAndOpenStateAndOpensWhollyOnTheScreen) {
  // The screen area is fixed at 1024 x 768 for this test.
  testsupport::ScreenAreaOverride screen(QRect(0, 0, 1024, 768));
  const QRect area(0, 0, 1024, 768);
  {
    auto w = Window();
    EXPECT_NE(w->pos(), QPoint(0, 0)) << "not over the menu bar";
    EXPECT_LE(std::abs(w->frameGeometry().center().x() - area.center().x()), 2);
    w->show();
    // Showing writes IsVisible 1, moving then hiding writes the position, and close() writes
    // IsVisible 0.
    EXPECT_EQ(host.ReadSettingInteger("TObjectsform", "IsVisible", -1), 1);
    w->move(300, 200);
    w->hide();
    EXPECT_EQ(host.ReadSettingInteger("TObjectsform", "xpos", -1), 300);
    EXPECT_EQ(host.ReadSettingInteger("TObjectsform", "ypos", -1), 200);
    w->show();
    w->close();
    EXPECT_EQ(host.ReadSettingInteger("TObjectsform", "IsVisible", -1), 0) << "closed by the user";
  }
  EXPECT_EQ(Window()->pos(), QPoint(300, 200)) << "where it was left";
  // Kept on a 1920 x 1080 screen at its right and bottom.
  host.WriteSettingInteger("TObjectsform", "xpos", 1700);
  host.WriteSettingInteger("TObjectsform", "ypos", 950);
  auto w = Window();
  w->show();
  EXPECT_TRUE(area.contains(w->frameGeometry())) << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
                                                 << w->frameGeometry().width() << "x" << w->frameGeometry().height();
}

}  // namespace
