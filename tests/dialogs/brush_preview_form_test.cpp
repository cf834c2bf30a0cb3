// The brush preview: its picture for a size and zoom, and closing itself
// once the size stops changing.
#include "dialogs/brush_preview_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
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

TEST(BrushPreview, ClosesAtATickWithoutChange) {
  QPointer<Tbrushprevform> f = new Tbrushprevform;
  f->ShowBrushSize(10, 1.0, {10, 10});
  ASSERT_TRUE(f->isVisible());
  EXPECT_TRUE(f->Timer1->isActive());
  EXPECT_EQ(f->Timer1->interval(), 1000);
  f->ShowBrushSize(12, 1.0, {10, 10});
  f->Timer1Timer();
  EXPECT_TRUE(f->isVisible()) << "the size changed since the last look";
  f->Timer1Timer();
  EXPECT_FALSE(f->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.isNull()) << "released when it closes";
}

}  // namespace
