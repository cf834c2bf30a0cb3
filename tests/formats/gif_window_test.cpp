// An animated GIF in a small window, painted by the class's painter on the
// main thread's timer into the window's bitmap. The test waits for the
// frames to change on screen (the window's own rendering, grabbed). Set
// VARDO_GIF_WINDOW_HOLD_MS to keep the window up that long (for looking at it
// under a real display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <set>

#include "formats/gif_image.h"
#include "gif_test_builder.h"
#include "platform/canvas.h"

namespace {

// Shows a platform bitmap, repainting whenever it changes.
class TBitmapWindow : public QWidget {
 public:
  explicit TBitmapWindow(TBitmap& bitmap) : bitmap_(bitmap) {
    bitmap_.OnChange = [this](TBitmap&) { update(); };
    setFixedSize(bitmap.Width(), bitmap.Height());
    setWindowTitle("Animated GIF");
  }
  ~TBitmapWindow() override { bitmap_.OnChange = nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QImage image(bitmap_.Width(), bitmap_.Height(), QImage::Format_BGR888);
    for (int y = 0; y < bitmap_.Height(); ++y) std::memcpy(image.scanLine(y), bitmap_.ScanLine(y), size_t(bitmap_.Width()) * 3);
    QPainter(this).drawImage(0, 0, image);
  }

 private:
  TBitmap& bitmap_;
};

// A ball crossing a striped field in seven steps: each step is a small
// frame that is taken away again before the next (disposal 3).
void Ball(TGIFImage& gif) {
  giftest::FrameSpec field;
  field.width = 160;
  field.height = 80;
  field.colours = {RGB(30, 60, 120), RGB(40, 90, 160)};
  field.index = [](int x, int y) { return ((x + y) / 10) % 2; };
  field.delay = 12;
  giftest::AddFrame(gif, field);
  for (int k = 0; k < 7; ++k) {
    giftest::FrameSpec f;
    f.left = 10 + 18 * k;
    f.top = 25;
    f.width = f.height = 30;
    f.colours = {RGB(250, 200, 30), RGB(0, 0, 0)};
    f.index = [](int x, int y) { return (x - 15) * (x - 15) + (y - 15) * (y - 15) < 12 * 12 ? 0 : 1; };
    f.delay = 12;
    f.disposal = 3;
    f.transparent = 1;
    giftest::AddFrame(gif, f);
  }
  giftest::AddLoop(gif, 0);
}

TEST(GIFWindow, TheAnimationRunsOnTheMainThreadTimer) {
  TGIFImage gif;
  Ball(gif);
  TBitmap canvas(gif.Width() + 20, gif.Height() + 20, pf24bit);
  canvas.Canvas().Brush.Color = RGB(230, 230, 230);
  canvas.Canvas().FillRect(Rect(0, 0, canvas.Width(), canvas.Height()));
  TBitmapWindow window(canvas);
  window.show();
  gif.Draw(canvas.Canvas(), Bounds(10, 10, gif.Width(), gif.Height()));
  ASSERT_NE(gif.Painter(), nullptr);
  std::set<int> framesSeen;
  std::set<qint64> distinctPictures;
  QElapsedTimer clock;
  clock.start();
  const char* hold = std::getenv("VARDO_GIF_WINDOW_HOLD_MS");
  const qint64 holdMs = hold ? std::atoll(hold) : 0;
  while (clock.elapsed() < 10000 && (framesSeen.size() < 4 || clock.elapsed() < holdMs)) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    framesSeen.insert(gif.Painter()->ActiveImage());
    // What the window shows: the ball's left edge moves from frame to frame.
    const QImage shown = window.grab().toImage();
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixelColor(x, 10 + 40) == QColor(250, 200, 30)) {
        distinctPictures.insert(x);
        break;
      }
  }
  EXPECT_GE(framesSeen.size(), 4u);
  EXPECT_GE(distinctPictures.size(), 3u) << "the window did not show the ball moving";
  EXPECT_TRUE(gif.Painter()->Active());
  gif.PaintStop();
}

}  // namespace
