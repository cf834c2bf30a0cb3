// The browser as a loader sees it: browse operations make and replace
// loaders, the scan fills the lists, items are taken, made and given back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_utils.h"
#include "browser/thumbs_browser.h"
#include "browser_fixtures.h"
#include "common/test_support.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

// Shared record of loader lifetimes: each FakeLoader appends "new N", "start N", "terminate N",
// "wait N" and "free N", so a test can compare the whole sequence and check the order in which the
// browser makes, stops, waits for and frees loaders.
struct Log {
  std::vector<std::string> events;
};

// Implements IThumbsLoader with no thread: lifecycle calls are only logged, what the browser hands
// over is kept for inspection, and the test itself fires the events and sets the busy flag.
class FakeLoader : public IThumbsLoader {
 public:
  // Logging at construction puts "new N" after the previous loader's "free N" whenever the browser
  // frees the old loader before asking the factory for another.
  FakeLoader(TThumbsBrowser& b, const TThumbsLoaderEvents& e, Log& log, int id)
      : browser(b), events(e), log_(log), id_(id) {
    log_.events.push_back("new " + std::to_string(id_));
  }
  ~FakeLoader() override { log_.events.push_back("free " + std::to_string(id_)); }
  void SetFolder(const std::string& f) override { folder = f; }
  // A null list and an empty one differ: hasList stays false for null, while a non-null empty list
  // leaves hasList true with an empty copy. The copy outlives the caller's vector.
  void SetFileList(const std::vector<std::string>* l) override {
    hasList = l != nullptr;
    list = l ? *l : std::vector<std::string>{};
  }
  void Start() override { log_.events.push_back("start " + std::to_string(id_)); }
  void Terminate() override { log_.events.push_back("terminate " + std::to_string(id_)); }
  void WaitFor() override { log_.events.push_back("wait " + std::to_string(id_)); }
  // Only the test changes busy, so LoaderBusy() on the browser reports whatever the test last set.
  bool Busy() const override { return busy; }

  TThumbsBrowser& browser;
  // A copy of the browser's callbacks; calling events.Scanned(), ThumbLoaded(i) or Done() plays
  // the loader thread's part on the test's own thread.
  TThumbsLoaderEvents events;
  std::string folder;
  std::vector<std::string> list;
  bool hasList = false;
  bool busy = false;

 private:
  Log& log_;
  int id_;
};

class LoaderSide : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeTempDir("loader");
    // Each loader gets the id ++made and is owned by the browser through the returned pointer;
    // last only observes the newest one and is not owned here.
    SetThumbsLoaderFactory([this](TThumbsBrowser& b, const TThumbsLoaderEvents& e) {
      auto l = std::make_unique<FakeLoader>(b, e, log, ++made);
      last = l.get();
      return l;
    });
    // The browser's own first loader is loader 0; browse operations make 1, 2, ...
    made = -1;
    browser = std::make_unique<TThumbsBrowser>();
    // ScanMakeAndGiveBack relies on this size for its one visible row of three cells.
    browser->resize(484, 150);
  }
  // The browser goes first so its destructor frees its loader while log and made still exist.
  // Clearing the factory then keeps later tests from calling a lambda that captures this fixture.
  void TearDown() override {
    browser.reset();
    SetThumbsLoaderFactory(nullptr);
  }
  // What a scan does for one file.
  TThumbEx* Scanned(const std::string& name) {
    // The template is updated before the insert. The item is appended at index ThumbCount(), and
    // FLoaded = 0 marks it as not yet made so that NextThumbToMake and TakeThumb can pick it.
    browser->UpdateTemplate();
    TThumbEx* t = browser->InsertThumb(browser->ThumbCount());
    t->SetFileName(name);
    t->FLoaded = 0;
    t->BuildCaptions();
    t->UpdateLayout();
    return t;
  }
  fs::path dir;
  Log log;
  int made = 0;
  FakeLoader* last = nullptr;
  std::unique_ptr<TThumbsBrowser> browser;
};

}  // namespace

TEST_F(LoaderSide, BrowseFolderIgnoresMissingFoldersAndReplacesLoaders) {
  EXPECT_EQ(log.events, (std::vector<std::string>{"new 0"})) << "the browser starts with a loader that waits";
  EXPECT_FALSE(browser->LoaderBusy());
  // An empty name and a folder that does not exist both return without asking the factory, so made
  // stays 0.
  browser->BrowseFolder("");
  browser->BrowseFolder((dir / "missing").string());
  EXPECT_EQ(made, 0) << "nothing happens for a folder that does not exist";

  browser->BrowseFolder(dir.string());
  ASSERT_EQ(made, 1);
  EXPECT_EQ(last->folder, dir.string());
  EXPECT_FALSE(last->hasList);
  // A folder browse gives its loader the folder with Rescan() 0. RefreshFolders gives an empty
  // folder with Rescan() 1, meaning the folders already browsed are scanned again.
  EXPECT_EQ(browser->Rescan(), 0);

  browser->RefreshFolders();
  ASSERT_EQ(made, 2);
  EXPECT_EQ(last->folder, "");
  EXPECT_EQ(browser->Rescan(), 1);
  // The old loader is told to stop, waited for and freed before the new one starts.
  EXPECT_EQ(log.events, (std::vector<std::string>{"new 0", "terminate 0", "wait 0", "free 0", "new 1", "start 1",
                                                   "terminate 1", "wait 1", "free 1", "new 2", "start 2"}));
}

// The subfolder is expanded to its pictures in name order (a.jpg before b.png), notes.txt is left
// out, and gone.jpg is dropped because it does not exist. A null list makes no loader.
TEST_F(LoaderSide, BrowseFileListExpandsFoldersAndDropsMissingNames) {
  WriteFile(dir / "one.jpg", "x");
  WriteFile(dir / "sub" / "b.png", "x");
  WriteFile(dir / "sub" / "a.jpg", "x");
  WriteFile(dir / "sub" / "notes.txt", "x");
  browser->BrowseFileList(nullptr);
  EXPECT_EQ(made, 0);
  const std::vector<std::string> list{(dir / "one.jpg").string(), (dir / "sub").string(),
                                      (dir / "gone.jpg").string()};
  browser->BrowseFileList(&list);
  ASSERT_EQ(made, 1);
  EXPECT_EQ(last->folder, "");
  ASSERT_TRUE(last->hasList);
  const std::string sub = WithTrailingBackslash((dir / "sub").string());
  EXPECT_EQ(last->list, (std::vector<std::string>{(dir / "one.jpg").string(), sub + "a.jpg", sub + "b.png"}));
}

// Two loaders: one for the folder's own browse and one for the gathered file list. The symlink
// back to dir appears once among the folders, yet deep.jpg and side.png each appear only once in
// the list, so the walk does not descend through it again. dir itself is not listed.
TEST_F(LoaderSide, RecursiveBrowsingGathersEveryFolderOnce) {
  fs::create_directories(dir / "x" / "y");
  fs::create_directories(dir / "z");
  WriteFile(dir / "x" / "y" / "deep.jpg", "x");
  WriteFile(dir / "z" / "side.png", "x");
  fs::create_directory_symlink(dir, dir / "x" / "loop");  // a way back up must not run forever
  browser->BrowseFolderRecursively(dir.string());
  ASSERT_EQ(made, 2);
  const std::string d = WithTrailingBackslash(dir.string());
  EXPECT_EQ(browser->BrowsedFolders(), (std::vector<std::string>{d + "x", d + "x/loop", d + "x/y", d + "z"}));
  EXPECT_EQ(last->folder, "");
  EXPECT_EQ(last->list, (std::vector<std::string>{d + "x/y/deep.jpg", d + "z/side.png"}));
}

// Unlike BrowseFileList(nullptr), which makes nothing, the recursive browse hands over a real but
// empty list.
TEST_F(LoaderSide, RecursiveBrowsingOfAMissingFolderStartsALoaderWithAnEmptyList) {
  browser->BrowseFolderRecursively((dir / "missing").string());
  ASSERT_EQ(made, 1) << "the folder's own browse does nothing; the list's does";
  EXPECT_EQ(last->folder, "");
  EXPECT_TRUE(last->hasList);
  EXPECT_TRUE(last->list.empty());
  EXPECT_TRUE(browser->BrowsedFolders().empty());
  EXPECT_EQ(log.events, (std::vector<std::string>{"new 0", "terminate 0", "wait 0", "free 0", "new 1", "start 1"}));
}

TEST_F(LoaderSide, ScanMakeAndGiveBack) {
  int initialized = 0, finished = 0;
  browser->OnInitialized = [&](TThumbsBrowser*) { ++initialized; };
  browser->OnfinishedLoading = [&](TThumbsBrowser*) { ++finished; };
  browser->BrowseFolder(dir.string());
  ASSERT_NE(last, nullptr);

  for (int i = 0; i < 9; ++i) Scanned("/p/f" + std::to_string(i) + ".jpg");
  EXPECT_EQ(browser->CheckedCount(), 9) << "new items start checked";
  // SortAndFilter builds the shown list before the Scanned event, which calls OnInitialized once
  // and leaves all nine items shown.
  browser->SortAndFilter(browser->SortType());
  last->events.Scanned();
  EXPECT_EQ(initialized, 1);
  EXPECT_EQ(browser->ShownCount(), 9);
  last->busy = true;
  EXPECT_TRUE(browser->LoaderBusy());

  // One row of three is in view; scrolled to the second row, those come first.
  browser->UpdateView(true);
  // With three cells per row, scrolling to item 3 makes it the first visible one, so
  // NextThumbToMake(0) returns 3 instead of 0.
  browser->ScrollToThumb(3);
  ASSERT_EQ(browser->Layout().FirstVisible, 3);
  EXPECT_EQ(browser->NextThumbToMake(0), 3);

  TThumbEx work;
  TThumbEx* item = browser->GetThumb(3);
  // TakeThumb copies the item into work and sets the item's FLoaded to 1, so a second take of the
  // same index fails.
  ASSERT_TRUE(browser->TakeThumb(3, work));
  EXPECT_EQ(item->FLoaded, 1) << "taken: not picked again";
  EXPECT_EQ(work.FFileName_Full, "/p/f3.jpg");
  EXPECT_EQ(browser->NextThumbToMake(0), 4);
  EXPECT_FALSE(browser->TakeThumb(3, work));

  // The user selects the item while its copy is being made.
  browser->SelectThumb(3);
  work.FLoaded = 0;
  auto picture = Solid(100, 75, {10, 200, 10});
  work.AssignPicture(picture.get());
  work.SetRotation(kMarkClockwise);
  // GiveBackThumb copies the picture and rotation into the item but not the selection, and returns
  // the item's index.
  ASSERT_EQ(browser->GiveBackThumb(item, 3, work), 3);
  EXPECT_EQ(item->FPictureWidth, 100);
  EXPECT_EQ(item->FSelected, 1) << "the selection made meanwhile stays";
  EXPECT_EQ(browser->SelectedCount(), 1);
  EXPECT_EQ(browser->RotationMarkedCount(), 1) << "a mark from the copy is registered";
  // ThumbLoaded(3) repaints the cell into the back buffer, and the test reads the pixel at the
  // point that ItemLeft and ItemTop give for index 3.
  last->events.ThumbLoaded(3);
  const int x = browser->ItemLeft(60, 3), y = browser->ItemTop(60, 3);
  EXPECT_EQ(browser->BackBuffer().GetPixel(x, y), RGB(10, 200, 10)) << "the cell is repainted with its picture";

  // An item that moved is found again; one that is gone takes nothing back.
  TThumbEx work2;
  TThumbEx* five = browser->GetThumb(5);
  ASSERT_TRUE(browser->TakeThumb(5, work2));
  // Sorting by name descending moves item five; GiveBackThumb finds the item again and returns its
  // new index rather than 5. A deleted item is not found, so the result is -1.
  browser->SetSortType(stNameD);
  EXPECT_EQ(browser->GiveBackThumb(five, 5, work2), browser->IndexOfThumb(five));
  TThumbEx work3;
  TThumbEx* gone = browser->GetThumb(0);
  ASSERT_TRUE(browser->TakeThumb(0, work3));
  browser->DeleteThumbItem(gone);
  EXPECT_EQ(browser->GiveBackThumb(gone, 0, work3), -1);

  EXPECT_FALSE(browser->AllThumbsMade());
  // TakeThumb fails on items already taken and its result is ignored; the loop only needs every
  // FLoaded set to 1.
  for (int i = 0; i < browser->ThumbCount(); ++i) {
    TThumbEx w;
    browser->TakeThumb(i, w);
  }
  EXPECT_TRUE(browser->AllThumbsMade());

  last->busy = false;
  // busy is cleared before Done, which calls OnfinishedLoading once.
  last->events.Done();
  EXPECT_EQ(finished, 1);
}

// Gathers what a widget is asked to paint.
class PaintedArea : public QObject {
 public:
  // Adds up the region of every paint event; returning false lets the widget paint as usual.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) area += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
  QRegion area;
};

// When the loader ends the whole grid is laid out and painted again into the
// back buffer; the screen takes it at its next paint, none is asked for.
TEST_F(LoaderSide, TheLoadersEndPaintsTheBackBufferAndLeavesTheScreen) {
  browser->show();
  browser->BrowseFolder(dir.string());
  for (int i = 0; i < 3; ++i) Scanned("/p/f" + std::to_string(i) + ".jpg");
  browser->SortAndFilter(browser->SortType());
  last->events.Scanned();
  last->busy = true;
  browser->UpdateView(true);
  QApplication::processEvents();

  // A thumbnail given back without its own repaint.
  TThumbEx work;
  TThumbEx* item = browser->GetThumb(1);
  ASSERT_TRUE(browser->TakeThumb(1, work));
  auto picture = Solid(100, 75, {10, 200, 10});
  work.AssignPicture(picture.get());
  // The give-back alone leaves the back buffer unchanged at the cell, so a change seen after Done
  // comes from the repaint at the loader's end.
  ASSERT_EQ(browser->GiveBackThumb(item, 1, work), 1);
  const int x = browser->ItemLeft(60, 1), y = browser->ItemTop(60, 1);
  ASSERT_NE(browser->BackBuffer().GetPixel(x, y), RGB(10, 200, 10));

  PaintedArea painted;
  // Installed only after the earlier paints were served, so the filter sees only paints that
  // follow Done.
  browser->installEventFilter(&painted);
  last->busy = false;
  last->events.Done();
  QApplication::processEvents();
  EXPECT_EQ(browser->BackBuffer().GetPixel(x, y), RGB(10, 200, 10)) << "the grid is painted again";
  EXPECT_FALSE(painted.area.contains(QPoint(x, y))) << "the cell is not copied to the screen";
  browser->removeEventFilter(&painted);
}

TEST_F(LoaderSide, OnlyABusyLoaderIsStoppedAndClearingStopsIt) {
  browser->BrowseFolder(dir.string());
  // Clearing the log leaves only the calls made by the stop and the clear to be checked.
  log.events.clear();
  browser->StopLoading();
  EXPECT_TRUE(log.events.empty()) << "an idle loader is left alone";
  last->busy = true;
  for (int i = 0; i < 3; ++i) Scanned("/p/" + std::to_string(i) + ".jpg");
  // With the loader busy, ClearThumbs terminates, waits for and frees it, then empties the items,
  // the checked count and the browsed folders.
  browser->ClearThumbs();
  EXPECT_EQ(log.events, (std::vector<std::string>{"terminate 1", "wait 1", "free 1"}));
  EXPECT_EQ(browser->ThumbCount(), 0);
  EXPECT_EQ(browser->CheckedCount(), 0);
  EXPECT_TRUE(browser->BrowsedFolders().empty());
}

// A rescan that drops files so that the rest fits in the window: the scroll
// position goes back to the top, and the grid that moved is shown at once,
// although the scan itself only paints the back buffer. At the top already,
// the screen is left alone as above.
TEST_F(LoaderSide, AScanThatBringsTheGridBackToTheTopShowsIt) {
  browser->show();
  browser->BrowseFolder(dir.string());
  for (int i = 0; i < 30; ++i) Scanned("/p/f" + std::to_string(100 + i) + ".jpg");
  browser->SortAndFilter(browser->SortType());
  last->events.Scanned();
  browser->UpdateView(true);
  // 1000 is past the last of the 30 items; the test only needs a scroll offset above zero with the
  // scroll bar shown.
  browser->ScrollToThumb(1000);
  ASSERT_TRUE(browser->ScrollBarShown());
  ASSERT_GT(browser->Layout().ScrollOffset, 0);
  QApplication::processEvents();

  while (browser->ThumbCount() > 3) browser->DeleteThumb(browser->ThumbCount() - 1);
  PaintedArea painted;
  browser->installEventFilter(&painted);
  last->events.Scanned();
  QApplication::processEvents();
  EXPECT_FALSE(browser->ScrollBarShown());
  EXPECT_EQ(browser->Scroll().Position, browser->Scroll().Min);
  EXPECT_EQ(browser->Layout().ScrollOffset, 0);
  for (int i = 0; i < 3; ++i) {
    const QPoint centre(browser->ItemLeft(60, i), browser->ItemTop(60, i));
    EXPECT_TRUE(painted.area.contains(centre)) << "cell " << i << " is shown where it now is";
  }

  // After the region is reset, a second Scanned event changes no layout, so no paint is asked for
  // over cell 0.
  painted.area = QRegion();
  last->events.Scanned();
  QApplication::processEvents();
  EXPECT_FALSE(painted.area.contains(QPoint(browser->ItemLeft(60, 0), browser->ItemTop(60, 0))))
      << "nothing moved: the screen is not asked to paint";
  browser->removeEventFilter(&painted);
}
