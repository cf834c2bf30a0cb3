// The real loader thread on temporary folders: scans that follow new,
// changed, replaced and vanished files, the filter and file lists, visible
// items first, and the cache that lets a folder open without decoding.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QEvent>
#include <QPaintEvent>

#include "browser/browser_utils.h"
#include "browser/thumb_item.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_cache.h"
#include "browser/thumbs_loader.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "imageio/imaging_io.h"
#include "platform/main_thread.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

constexpr RGB3 kRed{220, 20, 20}, kGreen{20, 200, 20}, kBlue{20, 20, 220}, kYellow{230, 230, 20};

bool WritePicture(const fs::path& path, RGB3 colour, int w = 64, int h = 48) {
  auto picture = Solid(w, h, colour);
  TImagingIO io;
  io.SetAttachedIEBitmap(picture.get());
  io.SaveToFile(path);
  return !io.Aborting;
}

// The colour in the middle of an item's picture.
RGB3 Middle(TThumbEx& t) { return PixelAt(*t.FPicture, t.FPicture->GetWidth() / 2, t.FPicture->GetHeight() / 2); }

// The keys of every row of a cache file.
std::set<std::string> CachedKeys(const std::string& file) {
  std::set<std::string> keys;
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT IDString FROM Qz4_Thumbs", -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW) keys.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return keys;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeTempDir("pictures");
    cacheDir = testsupport::MakeTempDir("cachedir");
    // The real loader, with every given-back item noted.
    SetThumbsLoaderFactory([this](TThumbsBrowser& b, const TThumbsLoaderEvents& e) {
      TThumbsLoaderEvents events = e;
      events.ThumbLoaded = [this, &b, loaded = e.ThumbLoaded](int index) {
        made.push_back(b.GetThumb(index));
        if (loaded) loaded(index);
        if (afterThumb) afterThumb();
      };
      return MakeThumbsLoader(b, events);
    });
    browser = NewBrowser();
  }
  void TearDown() override {
    browser.reset();
    SetThumbsLoaderFactory(nullptr);
  }
  std::unique_ptr<TThumbsBrowser> NewBrowser() {
    auto b = std::make_unique<TThumbsBrowser>();
    b->resize(484, 400);
    b->OnfinishedLoading = [this](TThumbsBrowser*) { finished = true; };
    return b;
  }
  void UseCache(TThumbsBrowser& b) {
    b.SetDBLocation(cacheDir.string());
    b.SetDBTableName("Qz4_Thumbs");
    b.SetDBActive(true);
    ASSERT_TRUE(b.CacheInUse());
  }
  std::string CacheFile() const { return TThumbsCache::FileNameFor(cacheDir.string(), "Qz4_Thumbs"); }
  // Runs a browse operation and serves the loader until it has finished.
  void Load(const std::function<void()>& browse) {
    finished = false;
    made.clear();
    browse();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    WaitPumping([&] { return finished || std::chrono::steady_clock::now() > until; }, 2);
    ASSERT_TRUE(finished) << "the loader did not finish";
    ASSERT_FALSE(browser->LoaderBusy());
  }
  // Among all items, shown or not.
  TThumbEx* Item(const std::string& name) {
    for (int i = 0; i < browser->ThumbCount(); ++i)
      if (browser->GetThumb(i)->FFileName_Full == (dir / name).string()) return browser->GetThumb(i);
    return nullptr;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < browser->ThumbCount(); ++i) names.push_back(browser->GetThumb(i)->FFileName);
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir, cacheDir;
  std::unique_ptr<TThumbsBrowser> browser;
  std::vector<TThumbEx*> made;
  std::function<void()> afterThumb;
  bool finished = false;
};

TEST_F(LoaderTest, AFolderFillsWithItsPicturesAndABadFileStaysInItsItem) {
  ASSERT_TRUE(WritePicture(dir / "a.jpg", kRed));
  ASSERT_TRUE(WritePicture(dir / "b.png", kGreen));
  ASSERT_TRUE(WritePicture(dir / "c.bmp", kBlue));
  WriteFile(dir / "notes.txt", "not a picture");
  WriteFile(dir / "broken.jpg", std::string(3000, 'x'));
  fs::create_directories(dir / "sub");
  ASSERT_TRUE(WritePicture(dir / "sub" / "d.png", kYellow));

  Load([&] { browser->BrowseFolder(dir.string()); });
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.jpg", "b.png", "broken.jpg", "c.bmp"}));
  EXPECT_EQ(made.size(), 4u);
  const struct {
    const char* name;
    RGB3 colour;
  } expected[] = {{"a.jpg", kRed}, {"b.png", kGreen}, {"c.bmp", kBlue}};
  for (const auto& e : expected) {
    TThumbEx* t = Item(e.name);
    ASSERT_NE(t, nullptr) << e.name;
    EXPECT_EQ(t->FLoaded, 1) << e.name;
    ASSERT_FALSE(t->FPicture->IsEmpty()) << e.name;
    EXPECT_TRUE(Near(Middle(*t), e.colour)) << e.name;
    EXPECT_EQ(t->FPicture_Width, 64) << e.name;
  }
  TThumbEx* broken = Item("broken.jpg");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->FLoaded, 1);
  EXPECT_TRUE(broken->FPicture->IsEmpty()) << "an undecodable file is never shown as a picture";
  EXPECT_EQ(broken->FFileSize, 3000);
  EXPECT_EQ(browser->CheckedCount(), 4) << "new items start checked";
}

// A mark set before an item is made: a thumbnail decoded from the file sets
// the mark anew (none for a file without a turn of its own); one read from the
// cache keeps it.
TEST_F(LoaderTest, AMarkSetBeforeAnItemIsMadeStaysOnlyForACachedThumbnail) {
  ASSERT_TRUE(WritePicture(dir / "a.jpg", kRed, 80, 60));
  ASSERT_TRUE(WritePicture(dir / "b.jpg", kGreen, 80, 60));
  struct Case {
    const char* what;
    bool cached;
    uint8_t mark;
  };
  const Case cases[] = {{"no cache: decoded", false, kMarkNone},
                        {"empty cache: decoded", true, kMarkNone},
                        {"read from the cache", true, kMarkCounterClockwise}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    browser = NewBrowser();
    browser->SetShowRotateButtons(true);
    if (c.cached) UseCache(*browser);
    browser->OnInitialized = [](TThumbsBrowser* b) { b->SetThumbRotation(0, kMarkCounterClockwise); };
    Load([&] { browser->BrowseFolder(dir.string()); });
    EXPECT_EQ(browser->GetShownThumb(0)->FRotation, c.mark);
    EXPECT_EQ(browser->GetShownThumb(1)->FRotation, kMarkNone);
    EXPECT_EQ(browser->RotationMarkedCount(), c.mark == kMarkNone ? 0 : 1);
  }
}

// A photo stored sideways (EXIF orientation 6 or 8) is marked for its turn
// and kept as stored, so that the cell shows it upright; a thumbnail read from
// the cache is marked the same way as one decoded from the file.
TEST_F(LoaderTest, AFileTurnedByItsOrientationIsMarkedWithOrWithoutTheCache) {
  auto picture = Quadrants(80, 60);
  ASSERT_TRUE(WriteJpegWithExif(dir / "six.jpg", *picture, nullptr, 6));
  ASSERT_TRUE(WriteJpegWithExif(dir / "eight.jpg", *picture, nullptr, 8));
  ASSERT_TRUE(WriteJpegWithExif(dir / "three.jpg", *picture, nullptr, 3));
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "from the cache" : "decoded");
    browser = NewBrowser();
    browser->SetShowRotateButtons(true);
    UseCache(*browser);
    if (second) { ASSERT_EQ(CachedKeys(CacheFile()).size(), 3u) << "the first browser cached every thumbnail"; }
    Load([&] { browser->BrowseFolder(dir.string()); });
    const struct {
      const char* name;
      uint8_t mark;
      int turns;       // from the picture as the file shows it to the cell
      RGB3 topLeft;    // of the item's picture
    } cases[] = {
        {"six.jpg", kMarkClockwise, 0, kRed},          // kept as stored
        {"eight.jpg", kMarkCounterClockwise, 0, kRed},
        {"three.jpg", kMarkNone, 0, kYellow},          // upright: a half turn of the stored picture
    };
    for (const auto& c : cases) {
      TThumbEx* t = Item(c.name);
      ASSERT_NE(t, nullptr) << c.name;
      EXPECT_EQ(t->FRotation, c.mark) << c.name;
      EXPECT_EQ(t->QuarterTurnsFromUpright(), c.turns) << c.name;
      ASSERT_FALSE(t->FPicture->IsEmpty()) << c.name;
      EXPECT_TRUE(Near(PixelAt(*t->FPicture, 2, 2), c.topLeft)) << c.name;
    }
    EXPECT_EQ(browser->RotationMarkedCount(), 2);
    // Clearing the mark of a file that gave one leaves the file as it is:
    // the cell shows it upright, the way the file shows it, and "Rotate
    // Marked Files" has nothing to do with it.
    TThumbEx* six = Item("six.jpg");
    six->SetRotation(kMarkNone);
    EXPECT_EQ(six->QuarterTurnsFromUpright(), 0);
    EXPECT_FALSE(six->RotationMarked());
    EXPECT_EQ(browser->RotationMarkedCount(), 1);
    EXPECT_TRUE(Near(PixelAt(*six->FPicture, 2, 2), kBlue)) << "upright: the stored bottom-left at the top-left";
  }
}

TEST_F(LoaderTest, RescansFollowChangedReplacedVanishedAndNewFiles) {
  UseCache(*browser);
  ASSERT_TRUE(WritePicture(dir / "a.png", kRed));
  ASSERT_TRUE(WritePicture(dir / "b.png", kGreen));
  ASSERT_TRUE(WritePicture(dir / "c.png", kBlue));
  Load([&] { browser->BrowseFolder(dir.string()); });
  ASSERT_EQ(browser->ThumbCount(), 3);
  TThumbEx* b = Item("b.png");
  TThumbEx* c = Item("c.png");
  const std::string oldKeyB = b->FIDString, oldKeyC = c->FIDString;
  EXPECT_EQ(CachedKeys(CacheFile()), (std::set<std::string>{Item("a.png")->FIDString, oldKeyB, oldKeyC}));

  // b: same name and date, another size. c: replaced by a newer file.
  const auto dateB = fs::last_write_time(dir / "b.png");
  ASSERT_TRUE(WritePicture(dir / "b.png", kYellow, 80, 60));
  fs::last_write_time(dir / "b.png", dateB);
  ASSERT_TRUE(WritePicture(dir / "c.png", kRed));
  fs::last_write_time(dir / "c.png", fs::last_write_time(dir / "c.png") + std::chrono::seconds(10));
  fs::remove(dir / "a.png");
  ASSERT_TRUE(WritePicture(dir / "e.png", kBlue));
  browser->SelectShown(browser->ThumbToShownIndex(browser->IndexOfThumb(b)));

  Load([&] { browser->RefreshFolders(); });
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.png", "c.png", "e.png"}));
  EXPECT_EQ(Item("b.png"), b) << "a changed file keeps its item";
  EXPECT_EQ(Item("c.png"), c) << "a replaced file keeps its item";
  EXPECT_TRUE(Near(Middle(*b), kYellow));
  EXPECT_EQ(b->FPicture_Width, 80);
  EXPECT_TRUE(Near(Middle(*c), kRed));
  EXPECT_NE(b->FIDString, oldKeyB);
  EXPECT_NE(c->FIDString, oldKeyC);
  EXPECT_EQ(b->FSelected, 1) << "the selection made meanwhile stays";
  EXPECT_EQ(std::set<TThumbEx*>(made.begin(), made.end()), (std::set<TThumbEx*>{b, c, Item("e.png")}))
      << "only changed and new files are made again";
  // The old rows of changed and vanished files went at this scan.
  EXPECT_EQ(CachedKeys(CacheFile()), (std::set<std::string>{b->FIDString, c->FIDString, Item("e.png")->FIDString}));
}

// A browser on the screen browsed again: the cells laid out anew by the scan
// reach the screen, also when no thumbnail has to be made (a file that went
// leaves the others where the earlier layout had them otherwise).
TEST_F(LoaderTest, TheScreenFollowsTheCellsOfEveryScan) {
  ASSERT_TRUE(WritePicture(dir / "a.png", kRed));
  ASSERT_TRUE(WritePicture(dir / "b.png", kGreen));
  ASSERT_TRUE(WritePicture(dir / "c.png", kBlue));
  browser->show();
  Load([&] { browser->BrowseFolder(dir.string()); });
  ASSERT_EQ(browser->ShownCount(), 3);
  // Pumps until done() or the time is up.
  const auto pump = [](const std::function<bool()>& done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    WaitPumping([&] { return done() || std::chrono::steady_clock::now() > until; }, 5);
  };
  pump([] { return false; }, 200);

  // The number of cells the browser showed when it was last painted whole.
  struct TWholePaints : QObject {
    explicit TWholePaints(TThumbsBrowser& browser) : b(browser) { b.installEventFilter(this); }
    ~TWholePaints() override { b.removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == &b && event->type() == QEvent::Paint && static_cast<QPaintEvent*>(event)->rect().contains(b.rect()))
        shown = b.ShownCount();
      return false;
    }
    TThumbsBrowser& b;
    int shown = -1;
  } painted(*browser);

  const struct {
    const char* what;
    std::function<void()> browse;
  } roads[] = {{"browsing the folder again", [&] { browser->BrowseFolder(dir.string()); }},
               {"refreshing", [&] { browser->RefreshFolders(); }}};
  int left = 3;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    fs::remove(dir / (std::string(1, char('a' + 3 - left)) + ".png"));
    --left;
    Load(road.browse);
    ASSERT_EQ(browser->ShownCount(), left);
    EXPECT_TRUE(made.empty()) << "no thumbnail had to be made";
    pump([&] { return painted.shown == left; }, 2000);
    EXPECT_EQ(painted.shown, left) << "the screen still shows the cells of the earlier scan";
  }
}

TEST_F(LoaderTest, TheFilterLimitsFolderScansButNotFileLists) {
  ASSERT_TRUE(WritePicture(dir / "a.jpg", kRed));
  ASSERT_TRUE(WritePicture(dir / "b.png", kGreen));
  ASSERT_TRUE(WritePicture(dir / "c.PNG", kBlue));
  browser->SetFilter("*.png");
  Load([&] { browser->BrowseFolder(dir.string()); });
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.png", "c.PNG"}));
  const std::vector<std::string> list{(dir / "a.jpg").string()};
  Load([&] { browser->BrowseFileList(&list); });
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.jpg", "b.png", "c.PNG"}));
  ASSERT_NE(Item("a.jpg"), nullptr);
  EXPECT_EQ(Item("a.jpg")->FLoaded, 1);
  EXPECT_FALSE(Item("a.jpg")->FPicture->IsEmpty());
  EXPECT_EQ(browser->ShownCount(), 2) << "the filter still hides it";
}

TEST_F(LoaderTest, AScannedFolderJoinsTheBrowsedFoldersUnlessTheSameNameIsThere) {
  ASSERT_TRUE(WritePicture(dir / "a.png", kRed));
  const std::string bare = dir.string(), slashed = WithTrailingBackslash(dir.string());
  struct {
    std::vector<std::string> before, after;
  } cases[] = {{{}, {slashed}}, {{slashed}, {slashed}}, {{bare}, {bare, slashed}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.empty() ? "none" : c.before[0]);
    browser = NewBrowser();
    browser->BrowsedFolders() = c.before;
    Load([&] { browser->BrowseFolder(dir.string()); });
    EXPECT_EQ(browser->BrowsedFolders(), c.after);
  }
}

// While it lives, this thread obeys file permissions even when run as root:
// the effective capabilities that override them are lowered (the permitted
// ones stay, so they come back at the end).
class ObeyPermissions {
 public:
  ObeyPermissions() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ObeyPermissions() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};

TEST_F(LoaderTest, OnlyAFolderThatCanBeListedJoinsTheBrowsedFolders) {
  struct {
    const char* name;
    fs::perms perms;
    bool joins;
  } cases[] = {{"empty", fs::perms::owner_all, true}, {"locked", fs::perms::none, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    fs::permissions(folder, c.perms);
    browser = NewBrowser();
    int scans = 0;
    browser->OnInitialized = [&](TThumbsBrowser*) { ++scans; };
    {
      // The scan runs on this thread.
      ObeyPermissions obey;
      std::error_code ec;
      fs::directory_iterator probe(folder, ec);
      ASSERT_EQ(bool(ec), !c.joins) << "the folder's listing must fail exactly when it is locked";
      browser->BrowseFolder(folder.string());
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      WaitPumping([&] { return scans > 0 || std::chrono::steady_clock::now() > until; }, 2);
    }
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(scans, 1);
    const std::vector<std::string> want =
        c.joins ? std::vector<std::string>{WithTrailingBackslash(folder.string())} : std::vector<std::string>{};
    EXPECT_EQ(browser->BrowsedFolders(), want);
    EXPECT_EQ(browser->ThumbCount(), 0);
    browser->StopLoading();
  }
}

TEST_F(LoaderTest, VisibleItemsAreMadeFirstAfterEveryJump) {
  for (int i = 0; i < 500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%03d.bmp", i);
    ASSERT_TRUE(WritePicture(dir / name, {uint8_t(i), uint8_t(i / 2), 90}, 24, 16));
  }
  browser->resize(484, 800);
  int columns = 0;
  // Rows 20 to 25 are in view when the item loop starts.
  browser->OnInitialized = [&](TThumbsBrowser* b) {
    columns = b->Layout().Columns;
    b->ScrollToThumb(20 * columns);
  };
  struct Jump {
    size_t at;
    std::set<int> visible;
  };
  std::vector<Jump> jumps;
  auto visible = [&] {
    std::set<int> shown;
    for (int i = browser->Layout().FirstVisible; i <= browser->Layout().LastVisible; ++i) shown.insert(i);
    return shown;
  };
  afterThumb = [&] {
    if (made.size() == 1) jumps.push_back({0, visible()});
    // Later the user jumps to row 60, then back to the top.
    if (made.size() == 80) {
      browser->ScrollToThumb(60 * columns);
      jumps.push_back({made.size(), visible()});
    }
    if (made.size() == 150) {
      browser->ScrollToThumb(0);
      jumps.push_back({made.size(), visible()});
    }
  };
  Load([&] { browser->BrowseFolder(dir.string()); });
  ASSERT_EQ(made.size(), 500u);
  ASSERT_EQ(jumps.size(), 3u);
  ASSERT_GT(columns, 1);
  // Rows 20 to 25 are in view (and the edges of their neighbours, at most).
  EXPECT_LE(*jumps[0].visible.begin(), 20 * columns);
  EXPECT_GE(*jumps[0].visible.begin(), 19 * columns);
  EXPECT_GE(*jumps[0].visible.rbegin(), 26 * columns - 1);
  EXPECT_LT(*jumps[0].visible.rbegin(), 28 * columns);
  for (const Jump& j : jumps) {
    std::set<int> next;
    for (size_t k = j.at; k < j.at + j.visible.size(); ++k) next.insert(browser->IndexOfShownThumb(made[k]));
    EXPECT_EQ(next, j.visible) << "after " << j.at << " items the visible ones come next";
  }
}

TEST_F(LoaderTest, ANewThumbSizeReachesItemsGivenBackLater) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(WritePicture(dir / ("p" + std::to_string(i) + ".png"), kGreen, 300, 200));
  afterThumb = [&] {
    if (made.size() == 3) browser->SetThumbSize(60);
  };
  Load([&] { browser->BrowseFolder(dir.string()); });
  ASSERT_EQ(browser->ThumbCount(), 20);
  // Items given back before and after the change are laid out alike.
  const int drawWidth = browser->GetThumb(0)->FDrawWidth;
  for (int i = 0; i < 20; ++i) {
    TThumbEx& t = *browser->GetThumb(i);
    EXPECT_EQ(t.FThumbSize, 60u) << t.FFileName;
    EXPECT_EQ(t.FDrawWidth, drawWidth) << t.FFileName;
  }
}

TEST_F(LoaderTest, ACachedFolderOpensWithoutDecodingItsFiles) {
  UseCache(*browser);
  const struct {
    const char* name;
    RGB3 colour;
  } files[] = {{"a.jpg", kRed}, {"b.png", kGreen}, {"c.bmp", kBlue}};
  for (const auto& f : files) ASSERT_TRUE(WritePicture(dir / f.name, f.colour, 240, 160));
  Load([&] { browser->BrowseFolder(dir.string()); });
  EXPECT_EQ(CachedKeys(CacheFile()).size(), 3u);

  // Every file becomes undecodable, with its size and date kept: only the
  // cache can give its thumbnail now.
  for (const auto& f : files) {
    const fs::path p = dir / f.name;
    const auto date = fs::last_write_time(p);
    WriteFile(p, std::string(size_t(fs::file_size(p)), 'z'));
    fs::last_write_time(p, date);
  }
  browser = NewBrowser();
  UseCache(*browser);
  Load([&] { browser->BrowseFolder(dir.string()); });
  for (const auto& f : files) {
    TThumbEx* t = Item(f.name);
    ASSERT_NE(t, nullptr) << f.name;
    ASSERT_FALSE(t->FPicture->IsEmpty()) << f.name;
    EXPECT_TRUE(Near(Middle(*t), f.colour)) << f.name;
    EXPECT_EQ(t->FPicture_Width, 240) << f.name;
  }
  // Without the cache the same files give nothing.
  browser = NewBrowser();
  Load([&] { browser->BrowseFolder(dir.string()); });
  for (const auto& f : files) EXPECT_TRUE(Item(f.name)->FPicture->IsEmpty()) << f.name;
}

// A browser that was never given a folder for its cache (or refused the one
// it was given: it does not exist) keeps none, rather than one in the root
// folder that every program run with the right to write there would share.
// A file gone between the scan and the making of its thumbnail still gets
// its row (without a picture), as every new item does.
TEST_F(LoaderTest, AFileGoneBeforeItsThumbnailIsMadeStillGetsItsRow) {
  ASSERT_TRUE(WritePicture(dir / "a.png", kRed));
  ASSERT_TRUE(WritePicture(dir / "b.png", kGreen));
  browser = NewBrowser();
  UseCache(*browser);
  browser->OnInitialized = [&](TThumbsBrowser*) { fs::remove(dir / "b.png"); };
  Load([&] { browser->BrowseFolder(dir.string()); });
  ASSERT_NE(Item("b.png"), nullptr);
  EXPECT_TRUE(Item("b.png")->FPicture->IsEmpty());
  TThumbsCache cache;
  ASSERT_TRUE(cache.Connect(CacheFile(), "Qz4_Thumbs"));
  ASSERT_TRUE(cache.OpenTable());
  EXPECT_EQ(cache.RowCount(), 2);
  EXPECT_NE(cache.LookupThumb(*Item("b.png")).State, clNoRow);
}

TEST_F(LoaderTest, TheCacheLivesInTheRootUntilAWindowNamesAFolder) {
  browser = NewBrowser();
  EXPECT_EQ(browser->DBLocation(), "/");
  browser->SetDBLocation((dir / "missing").string());
  EXPECT_EQ(browser->DBLocation(), "/") << "a folder that does not exist is refused";
  browser->SetDBTableName("Qz4_Thumbs");
  EXPECT_EQ(browser->CacheFileName(), TThumbsCache::FileNameFor("/", "Qz4_Thumbs"));
  browser->SetDBLocation(dir.string());
  EXPECT_EQ(browser->DBLocation(), dir.string());
}

// A cache found damaged when the browser takes it up again is set aside once
// no connection has it open: the loader that filled it has closed its own
// connection with its thread (while the finished loader object is kept), so
// the next activation sets the file aside and the thumbnails are made and
// cached anew.
TEST_F(LoaderTest, ADamagedCacheIsSetAsideAndFilledAgainAfterTheLoaderFinished) {
  UseCache(*browser);
  for (const char* name : {"a.png", "b.png", "c.png"}) ASSERT_TRUE(WritePicture(dir / name, kGreen, 200, 150));
  Load([&] { browser->BrowseFolder(dir.string()); });
  ASSERT_EQ(CachedKeys(CacheFile()).size(), 3u);
  browser->SetDBActive(false);
  std::string bytes = ReadFile(CacheFile());
  // With no connection left the rows are in the file itself, not in its log.
  ASSERT_GT(bytes.size(), 8192u) << "a connection is still open";
  bytes.replace(4096, 4096, std::string(4096, '\x5a'));
  WriteFile(CacheFile(), bytes);

  browser->SetDBActive(true);
  EXPECT_TRUE(browser->CacheInUse()) << "a new cache in place of the damaged one";
  EXPECT_TRUE(fs::exists(CacheFile() + ".damaged"));
  browser->ClearThumbs();
  Load([&] { browser->BrowseFolder(dir.string()); });
  for (const char* name : {"a.png", "b.png", "c.png"}) EXPECT_TRUE(Near(Middle(*Item(name)), kGreen)) << name;
  EXPECT_EQ(CachedKeys(CacheFile()).size(), 3u) << "cached again";
}

TEST_F(LoaderTest, ALargerBufferSizeRewritesSmallerRows) {
  UseCache(*browser);
  for (const char* name : {"a.png", "b.png"}) ASSERT_TRUE(WritePicture(dir / name, kBlue, 400, 300));
  Load([&] { browser->BrowseFolder(dir.string()); });
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(CacheFile(), "Qz4_Thumbs"));
  auto lookup = [&](const std::string& key, uint32_t buffer) {
    TThumb probe;
    probe.FIDString = key;
    probe.FBuffer_ThumbSize = buffer;
    return cache.LookupThumb(probe).State;
  };
  const std::string keyA = Item("a.png")->FIDString;
  EXPECT_EQ(lookup(keyA, 100), clComplete);
  EXPECT_EQ(lookup(keyA, 150), clTooSmall);

  browser = NewBrowser();
  UseCache(*browser);
  browser->SetBuffer_ThumbSize(150);
  Load([&] { browser->BrowseFolder(dir.string()); });
  EXPECT_EQ(lookup(keyA, 150), clComplete);
  EXPECT_EQ(lookup(Item("b.png")->FIDString, 150), clComplete);
  EXPECT_EQ(CachedKeys(CacheFile()).size(), 2u) << "rewritten in place, not added";
  TThumb read;
  read.FIDString = keyA;
  read.FBuffer_ThumbSize = 150;
  ASSERT_EQ(cache.LookupThumb(read).State, clComplete);
  ASSERT_TRUE(cache.ReadFromDB(read));
  EXPECT_EQ(read.FPicture->GetWidth(), 150);
}

TEST_F(LoaderTest, BrowsingAgainOrClosingWhileLoadingLosesNothing) {
  UseCache(*browser);
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(WritePicture(dir / ("p" + std::to_string(i) + ".jpg"), kRed, 320, 240));
  // A new browse replaces a running loader; the items are kept and matched.
  bool again = false;
  afterThumb = [&] {
    if (made.size() == 5 && !again) {
      again = true;
      browser->BrowseFolder(dir.string());
    }
  };
  Load([&] { browser->BrowseFolder(dir.string()); });
  EXPECT_TRUE(again);
  EXPECT_EQ(browser->ThumbCount(), 60) << "no item twice";
  for (int i = 0; i < browser->ThumbCount(); ++i) EXPECT_FALSE(browser->GetThumb(i)->FPicture->IsEmpty());
  EXPECT_EQ(CachedKeys(CacheFile()).size(), 60u);

  // A browser closed in the middle of a run stops its loader and frees it;
  // the cache stays whole.
  afterThumb = nullptr;
  auto closing = NewBrowser();
  UseCache(*closing);
  closing->BrowseFolder(dir.string());
  WaitPumping([&] { return closing->LoaderBusy(); }, 1);
  closing.reset();
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(CacheFile(), "Qz4_Thumbs"));
  EXPECT_EQ(cache.RowCount(), 60);
}

// A window that changes folder stops loading and clears the browser before it
// browses the new folder. The old folder's scan may not have run yet (it
// waits for the main thread): it must not bring the old files back into the
// emptied lists, nor the old folder into the folders a refresh scans.
TEST_F(LoaderTest, AScanQueuedBeforeTheBrowserWasClearedAddsNothing) {
  const fs::path old = dir / "old", chosen = dir / "chosen";
  fs::create_directories(old);
  fs::create_directories(chosen);
  for (const char* name : {"o1.png", "o2.png", "o3.png"}) ASSERT_TRUE(WritePicture(old / name, kRed));
  ASSERT_TRUE(WritePicture(chosen / "c1.png", kGreen));
  const std::vector<std::string> list{(chosen / "c1.png").string()};
  const struct {
    const char* road;
    std::function<void()> after;  // what follows the clear
    std::vector<std::string> names;
  } cases[] = {
      {"another folder", [&] { browser->BrowseFolder(chosen.string()); }, {"c1.png"}},
      {"a list of files", [&] { browser->BrowseFileList(&list); }, {"c1.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    browser = NewBrowser();
    // No event is served in between: the old folder's scan stays queued.
    browser->BrowseFolder(old.string());
    browser->StopLoading();
    browser->ClearThumbs();
    c.after();
    int scans = 0;
    browser->OnInitialized = [&](TThumbsBrowser*) { ++scans; };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    WaitPumping([&] { return scans > 0 || std::chrono::steady_clock::now() > until; }, 2);
    ASSERT_EQ(scans, 1) << "the new loader scanned";
    EXPECT_EQ(Names(), c.names);
    for (const std::string& f : browser->BrowsedFolders())
      EXPECT_NE(fs::path(f).parent_path(), old) << "a refresh would scan the old folder again";
  }
}

// The loader that is replaced still finishes its queued scan, and does the
// scan it was started for: a folder's scan, or a rescan of the folders seen.
TEST_F(LoaderTest, ABrowseRightAfterAnotherStillDoesTheScanTheFirstWasStartedFor) {
  const fs::path first = dir / "first", second = dir / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  ASSERT_TRUE(WritePicture(first / "f1.png", kRed));
  ASSERT_TRUE(WritePicture(second / "s1.png", kGreen));
  const std::vector<std::string> list{(second / "s1.png").string()};
  const struct {
    const char* road;
    bool browsedBefore;              // first browsed and loaded, then f2.png added
    std::function<void()> twoSteps;  // no event served between the two
    std::vector<std::string> names;
  } cases[] = {
      {"browse, then refresh", false,
       [&] {
         browser->BrowseFolder(first.string());
         browser->RefreshFolders();
       },
       {"f1.png"}},
      {"refresh, then another folder", true,
       [&] {
         browser->RefreshFolders();
         browser->BrowseFolder(second.string());
       },
       {"f1.png", "f2.png", "s1.png"}},
      {"refresh, then a list of files", true,
       [&] {
         browser->RefreshFolders();
         browser->BrowseFileList(&list);
       },
       {"f1.png", "f2.png", "s1.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    fs::remove(first / "f2.png");
    browser = NewBrowser();
    if (c.browsedBefore) {
      Load([&] { browser->BrowseFolder(first.string()); });
      ASSERT_TRUE(WritePicture(first / "f2.png", kBlue));
    }
    Load(c.twoSteps);
    EXPECT_EQ(Names(), c.names);
    const std::string known = WithTrailingBackslash(first.string());
    EXPECT_NE(std::find(browser->BrowsedFolders().begin(), browser->BrowsedFolders().end(), known),
              browser->BrowsedFolders().end())
        << "the first folder stays among the folders a refresh scans";
  }
}

}  // namespace

namespace {

TEST_F(LoaderTest, AnEmptyFolderLeavesItsLoaderBusyWithoutEndEventsUntilItIsStopped) {
  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  int scans = 0;
  bool ended = false;
  browser->OnInitialized = [&](TThumbsBrowser*) { ++scans; };
  browser->OnfinishedLoading = [&](TThumbsBrowser*) { ended = true; };
  browser->BrowseFolder(empty.string());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  WaitPumping([&] { return scans > 0 || std::chrono::steady_clock::now() > until; }, 2);
  ASSERT_EQ(scans, 1);
  // Time for the thread to leave after its scan, and for any event it would queue.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  WaitPumping([&] { return std::chrono::steady_clock::now() > settle; }, 2);
  EXPECT_TRUE(browser->LoaderBusy()) << "busy from the end of the scan; no item loop resets it";
  EXPECT_FALSE(ended) << "no end events";
  browser->StopLoading();
  EXPECT_FALSE(browser->LoaderBusy());
}

}  // namespace
