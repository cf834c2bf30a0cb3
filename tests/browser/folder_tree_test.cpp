// The browser windows' folder tree: the folder it is sent to stays in view
// while the folders above it are still being listed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QMouseEvent>
#include <QScrollBar>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "browser/folder_tree.h"
#include "common/test_support.h"

namespace fs = std::filesystem;

namespace {

// Serves events for `ms` milliseconds.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A folder with `count` sub-folders that sort before "zz", and "zz/inner".
fs::path CrowdedFolder(int count) {
  const fs::path dir = testsupport::MakeTempDir("tree");
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a%03d", i);
    fs::create_directories(dir / name);
  }
  fs::create_directories(dir / "zz" / "inner");
  return dir;
}

// Serves events until the model holds `rows` rows under `folder` (ten seconds at most).
bool WaitForListing(TFolderTree& tree, const fs::path& folder, int rows) {
  const QModelIndex parent = tree.Model()->index(QString::fromStdString(folder.string()));
  QElapsedTimer waited;
  waited.start();
  while (tree.Model()->rowCount(parent) < rows && waited.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return tree.Model()->rowCount(parent) >= rows;
}

bool CurrentInView(const TFolderTree& tree) {
  const QRect r = tree.visualRect(tree.currentIndex());
  return r.isValid() && tree.viewport()->rect().intersects(r);
}

class FolderTreeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // Shows `tree` on a crowded folder and sends it to "zz/inner" in it,
  // before the folders above that one are listed.
  void GoToCrowdedFolder(TFolderTree& tree) {
    dir = CrowdedFolder(300);
    target = dir / "zz" / "inner";
    tree.resize(220, 300);
    tree.show();
    ASSERT_TRUE(tree.GoTo(target.string()));
  }
  fs::path dir, target;
};

// A new window's tree goes to its folder before the model has listed the
// folders above it. The listings arrive later, above the folder; when the
// program was busy for a while first (a new process opening its window and
// its cache), they came after the tree had stopped following its folder,
// and the tree stayed at the top, showing "/" rather than the folder.
TEST_F(FolderTreeTest, TheFolderStaysInViewWhenTheListingsAboveItArriveLate) {
  TFolderTree tree;
  GoToCrowdedFolder(tree);
  if (HasFatalFailure()) return;
  // The program is busy: nothing is served for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  ASSERT_TRUE(WaitForListing(tree, dir, 301)) << "the folder was listed";
  Pump(300);
  EXPECT_EQ(tree.Folder(), target.string());
  EXPECT_TRUE(CurrentInView(tree)) << "the folder shown is in view (scroll position "
                                   << tree.verticalScrollBar()->value() << " of "
                                   << tree.verticalScrollBar()->maximum() << ")";
}

// Once the user takes the tree over (here: its scroll bar), the tree no
// longer brings its folder back into view as the listings come in.
TEST_F(FolderTreeTest, TheUserScrollingTheTreeEndsTheFollowing) {
  TFolderTree tree;
  GoToCrowdedFolder(tree);
  if (HasFatalFailure()) return;
  QScrollBar& bar = *tree.verticalScrollBar();
  const QPoint inside(bar.width() / 2, bar.height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, inside, bar.mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&bar, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, bar.mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&bar, &release);
  bar.setValue(0);
  ASSERT_TRUE(WaitForListing(tree, dir, 301)) << "the folder was listed";
  Pump(300);
  EXPECT_EQ(bar.value(), 0) << "the tree stays where the user put it";
  EXPECT_FALSE(CurrentInView(tree));
}

}  // namespace
