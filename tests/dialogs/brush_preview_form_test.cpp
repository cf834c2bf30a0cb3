// The brush preview: its picture for a size and zoom, and closing itself
// once the size stops changing.
#include "dialogs/brush_preview_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QTimer>

namespace {

int DarkPixels(const TBitmap& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (b.ScanLine(y)[x * 3] < 128) ++n;
  return n;
}

TEST(BrushPreview, ThePictureIsTwiceTheZoomedSizeWithTheNumberWhenLarge) {
  const struct {
    int size;
    double zoom;
    int side;
    bool number;
  } cases[] = {{8, 2.0, 32, true},  {8, 1.0, 16, false}, {14, 1.1, 31, false},
               {16, 1.0, 32, true}, {20, 1.0, 40, true}, {1, 0.1, 1, false}};
  for (const auto& c : cases) {
    TBitmap b;
    Tbrushprevform::DrawBrushSize(b, c.size, c.zoom);
    ASSERT_EQ(b.Width(), c.side) << c.size << " at " << c.zoom;
    ASSERT_EQ(b.Height(), c.side);
    if (c.side < 24) continue;  // the outline runs through the middle of small pictures
    EXPECT_GT(DarkPixels(b, 0, 0, c.side, c.side), 0) << "the outline";
    const int m = c.side / 2;
    EXPECT_EQ(DarkPixels(b, m - 5, m - 5, m + 4, m + 4) > 0, c.number) << c.size << " at " << c.zoom;
  }
}

// Beside the size control, wholly on the screen and never over the control:
// right of it where it fits, else the side with room, made smaller when no
// side has room for it whole.
TEST(BrushPreview, StandsBesideTheSizeControlOnTheScreenAndNeverOverIt) {
  const QRect screen(0, 0, 1024, 768);
  const struct {
    QRect control;
    int side;
    QRect expected;
  } cases[] = {
      {{100, 200, 220, 40}, 32, {320, 200, 32, 32}},      // right of it, top edges level
      {{800, 200, 220, 40}, 32, {768, 200, 32, 32}},      // at the screen's right edge: left of it
      {{100, 740, 220, 20}, 32, {320, 736, 32, 32}},      // near the bottom: raised to stay on
      {{100, 200, 220, 40}, 1120, {320, 64, 704, 704}},   // 560 at 100 %: the room right of it
      {{800, 200, 220, 40}, 1120, {32, 0, 768, 768}},     // ... left of it when it is at the right edge
      {{0, 300, 1024, 40}, 600, {0, 340, 428, 428}},      // a control across the screen: below it
      {{0, 600, 1024, 40}, 600, {0, 0, 600, 600}},        // ... above it where there is more room
  };
  for (const auto& c : cases) {
    const QRect at = Tbrushprevform::PlaceBeside(c.control, c.side, screen);
    EXPECT_EQ(at, c.expected) << c.control.x() << "," << c.control.y() << " side " << c.side;
    EXPECT_TRUE(screen.contains(at)) << "off the screen";
    EXPECT_FALSE(at.intersects(c.control)) << "over the size control";
  }
  // The picture of a preview made smaller keeps the outline and the number.
  TBitmap b;
  Tbrushprevform::DrawBrushSize(b, 560, 1.0, 704);
  EXPECT_EQ(b.Width(), 704);
  EXPECT_EQ(b.Height(), 704);
  EXPECT_GT(DarkPixels(b, 348, 348, 356, 356), 0) << "the size written in the middle";
}

// The size is written in the preview window's font: its height follows the
// font the window has.
TEST(BrushPreview, WritesTheSizeInTheWindowsFont) {
  const struct {
    int points;
    int minRows, maxRows;
  } cases[] = {{8, 4, 12}, {24, 16, 32}};
  for (const auto& c : cases) {
    QPointer<Tbrushprevform> f = new Tbrushprevform;
    QFont font("Liberation Sans");
    font.setPointSize(c.points);
    f->setFont(font);
    // 40 at 100 %: an 80-pixel square, the number from (34, 34) inside the outline.
    f->ShowBrushSize(40, 1.0, QRect(0, 10, 10, 20));
    const QImage shown = f->pixmap().toImage();
    ASSERT_EQ(shown.width(), 80);
    int rows = 0;
    for (int y = 34; y < 66; ++y) {
      bool dark = false;
      for (int x = 34; x < 62; ++x) dark = dark || qGray(shown.pixel(x, y)) < 128;
      rows += dark;
    }
    EXPECT_GE(rows, c.minRows) << c.points << " pt";
    EXPECT_LE(rows, c.maxRows) << c.points << " pt";
    delete f.data();
  }
}

TEST(BrushPreview, ClosesAtATickWithoutChange) {
  QPointer<Tbrushprevform> f = new Tbrushprevform;
  f->ShowBrushSize(10, 1.0, QRect(0, 10, 10, 20));
  ASSERT_TRUE(f->isVisible());
  EXPECT_TRUE(f->Timer1->isActive());
  EXPECT_EQ(f->Timer1->interval(), 1000);
  f->ShowBrushSize(12, 1.0, QRect(0, 10, 10, 20));
  f->Timer1Timer();
  EXPECT_TRUE(f->isVisible()) << "the size changed since the last look";
  f->Timer1Timer();
  EXPECT_FALSE(f->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.isNull()) << "released when it closes";
}

}  // namespace
