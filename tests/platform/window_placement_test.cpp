#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "common/screen_area.h"
#include "platform/ui/window_placement.h"

namespace {

using AreaOverride = testsupport::ScreenAreaOverride;

TEST(WindowPlacementTest, CentredWindowsStandInTheMiddleOfTheScreen) {
  const struct {
    QRect area;
    QSize size;
    QPoint expected;
  } cases[] = {
      {{0, 0, 1366, 768}, {375, 234}, {495, 267}},
      {{0, 0, 1024, 768}, {409, 128}, {307, 320}},
      {{0, 30, 1024, 738}, {409, 128}, {307, 335}},  // a panel at the top
      {{0, 0, 800, 600}, {742, 640}, {29, 0}},      // taller than the screen: shrunk to it
  };
  for (const auto& c : cases) {
    AreaOverride screen(c.area);
    QWidget w(nullptr, Qt::Window);
    w.resize(c.size);
    CentreWindowOnScreen(&w);
    EXPECT_EQ(w.pos(), c.expected) << c.size.width() << "x" << c.size.height();
    EXPECT_TRUE(c.area.contains(w.geometry())) << "off the screen";
  }
}

TEST(WindowPlacementTest, AWindowCentredOnAShownOwnerStandsOverItsMiddle) {
  AreaOverride screen({0, 0, 1366, 768});
  QWidget owner(nullptr, Qt::Window);
  QWidget w(&owner, Qt::Window);
  w.resize(200, 100);
  // Not shown yet: the screen's middle.
  CentreWindowOn(&w, &owner);
  EXPECT_EQ(w.pos(), QPoint(583, 334));
  owner.setGeometry(100, 100, 600, 400);
  owner.show();
  CentreWindowOn(&w, &owner);
  // Its frame (the size it will have once shown) over the owner's.
  const QRect frame = owner.frameGeometry();
  const QSize outer = w.size().grownBy(WindowFrameOf(&w));
  EXPECT_EQ(w.pos(), QPoint(frame.left() + (frame.width() - outer.width()) / 2,
                            frame.top() + (frame.height() - outer.height()) / 2));
  // Over an owner at the screen's corner it still stands wholly on the screen.
  owner.move(1200, 700);
  CentreWindowOn(&w, &owner);
  EXPECT_TRUE(QRect(0, 0, 1366, 768).contains(w.geometry())) << w.geometry().x() << "," << w.geometry().y();
}

TEST(WindowPlacementTest, AWindowOffTheScreenIsPulledWhollyOntoIt) {
  AreaOverride screen({0, 0, 1024, 768});
  const struct {
    QRect placed;
    QRect expected;
  } cases[] = {
      {{100, 100, 260, 300}, {100, 100, 260, 300}},   // on the screen: left alone
      {{100, 440, 260, 588}, {100, 180, 260, 588}},   // the bottom off the screen
      {{900, -50, 260, 300}, {764, 0, 260, 300}},     // right and top off
      {{-500, 10, 260, 300}, {0, 10, 260, 300}},      // left off
      {{10, 10, 260, 1000}, {10, 0, 260, 768}},       // taller than the screen
  };
  for (const auto& c : cases) {
    QWidget w(nullptr, Qt::Window);
    w.setGeometry(c.placed);
    KeepWindowOnScreen(&w);
    EXPECT_EQ(w.geometry(), c.expected) << c.placed.x() << "," << c.placed.y();
  }
}

TEST(WindowPlacementTest, TheLayoutsMinimumHeightIsCountedBeforeTheWindowIsPlaced) {
  AreaOverride screen({0, 0, 1024, 768});
  QWidget w(nullptr, Qt::Window);
  auto* layout = new QVBoxLayout(&w);
  auto* tall = new QWidget(&w);
  tall->setMinimumHeight(580);
  layout->addWidget(tall);
  w.setGeometry(100, 440, 260, 470);  // the layout will make it taller than 470
  KeepWindowOnScreen(&w);
  EXPECT_GE(w.height(), 580);
  EXPECT_LE(w.geometry().bottom(), 767) << "the grown window reaches below the screen";
}

TEST(WindowPlacementTest, AWindowNearAPointStandsBelowItOrAboveItWhereThereIsNoRoom) {
  AreaOverride screen({0, 0, 1024, 768});
  const struct {
    QPoint point;
    QPoint expected;
  } cases[] = {
      {{100, 100}, {100, 130}},  // below the point
      {{100, 700}, {100, 520}},  // no room below: its bottom 30 above the point
      {{950, 100}, {824, 130}},  // pulled in from the right edge
      {{-40, 300}, {0, 330}},
  };
  for (const auto& c : cases) {
    QWidget w(nullptr, Qt::Window);
    w.resize(200, 150);
    PlaceWindowNear(&w, c.point, 30);
    EXPECT_EQ(w.pos(), c.expected) << c.point.x() << "," << c.point.y();
  }
}

// Under a window manager a window learns its frame only once it is mapped;
// a window placed before its first show counts the frame of a window that
// has one, so that it does not end a title bar's height below the screen.
// (This platform frames every window 2 pixels wide.)
TEST(WindowPlacementTest, AWindowPlacedBeforeItsFirstShowCountsTheFrameItWillGet) {
  const QRect area(0, 0, 1024, 768);
  AreaOverride screen(area);
  QWidget unframed(nullptr, Qt::Window);
  unframed.resize(300, 200);
  EXPECT_TRUE(WindowFrameOf(&unframed).isNull()) << "no window has a frame yet: none to count";

  QWidget main(nullptr, Qt::Window);
  main.setGeometry(0, 0, 1024, 600);
  main.show();
  const QMargins frame = main.windowHandle()->frameMargins();
  ASSERT_FALSE(frame.isNull()) << "this platform draws no frames";
  const struct {
    Qt::WindowType type;
    QRect placed;
  } cases[] = {
      {Qt::Tool, {100, 700, 300, 200}},    // the bottom off the screen
      {Qt::Window, {800, 100, 300, 200}},  // the right edge off
      {Qt::Dialog, {10, 10, 300, 780}},    // taller than the screen
  };
  for (const auto& c : cases) {
    QWidget w(&main, c.type);
    w.setGeometry(c.placed);
    ASSERT_TRUE(w.frameGeometry() == w.geometry()) << "the window knows its frame already";
    EXPECT_EQ(WindowFrameOf(&w), frame) << "another window's frame stands in";
    KeepWindowOnScreen(&w);
    const QPoint placed = w.pos();
    w.show();
    EXPECT_EQ(w.frameGeometry().topLeft(), placed) << "moved once shown";
    EXPECT_TRUE(area.contains(w.frameGeometry()))
        << c.placed.x() << "," << c.placed.y() << ": ends at " << w.frameGeometry().right() << ","
        << w.frameGeometry().bottom();
    EXPECT_EQ(WindowFrameOf(&w), frame) << "its own frame";
  }
  // A frameless window has none to count.
  QWidget bare(&main, Qt::Tool | Qt::FramelessWindowHint);
  EXPECT_TRUE(WindowFrameOf(&bare).isNull());
}

// Every window of the program: placed over the main window when shown
// without a place, never over its menu bar, and back on the screen when it
// grows. (The window system may add a frame: its outer edges are checked.)
TEST(WindowPlacementTest, EveryWindowStaysOnTheScreenAndOffTheMenuBarAlsoWhenItGrows) {
  const QRect area(0, 0, 1024, 768);
  AreaOverride screen(area);
  QMainWindow main;
  main.menuBar()->addMenu("File");
  main.setCentralWidget(new QWidget);
  main.setGeometry(area);
  main.show();
  const QPoint mainAt = main.pos();
  SetMainWindow(&main);
  KeepEveryWindowOnScreen();
  const QRect bar(main.menuBar()->mapToGlobal(QPoint(0, 0)), main.menuBar()->size());
  ASSERT_GT(bar.height(), 0);

  QWidget unplaced(&main, Qt::Window);
  unplaced.resize(300, 200);
  unplaced.show();
  const QPoint middle = main.frameGeometry().center(), at = unplaced.frameGeometry().center();
  EXPECT_LE(std::abs(at.x() - middle.x()) + std::abs(at.y() - middle.y()), 2)
      << "a window shown without a place stands over the main window: " << at.x() << "," << at.y();

  QWidget tool(&main, Qt::Tool);
  tool.setGeometry(100, 0, 200, 150);
  tool.show();
  EXPECT_EQ(tool.frameGeometry().top(), bar.bottom() + 1) << "over the menu bar: moved below it";
  EXPECT_EQ(tool.geometry().x(), 100) << "across it stays where it was";
  EXPECT_EQ(tool.size(), QSize(200, 150));
  tool.move(100, 600);
  tool.resize(200, 250);
  EXPECT_EQ(tool.frameGeometry().bottom(), area.bottom()) << "grown past the bottom: pulled up";
  EXPECT_EQ(tool.size(), QSize(200, 250));
  tool.resize(200, 900);
  EXPECT_EQ(tool.frameGeometry().top(), bar.bottom() + 1) << "taller than the room below the menu bar";
  EXPECT_EQ(tool.frameGeometry().bottom(), area.bottom()) << "made as tall as the room";
  tool.hide();
  tool.move(100, 5);
  tool.show();
  EXPECT_EQ(tool.frameGeometry().top(), bar.bottom() + 1) << "shown again over the menu bar";

  EXPECT_EQ(main.pos(), mainAt) << "the main window keeps its place";
  SetMainWindow(nullptr);
}

}  // namespace
