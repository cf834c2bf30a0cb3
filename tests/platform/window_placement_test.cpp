#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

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
  const QRect frame = owner.frameGeometry();
  EXPECT_EQ(w.pos(), QPoint(frame.left() + (frame.width() - 200) / 2, frame.top() + (frame.height() - 100) / 2));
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

}  // namespace
