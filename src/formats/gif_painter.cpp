/*
 * Plays the frames of a GIF image onto a target bitmap. Each frame is drawn into a 32-bit
 * composite the size of the drawn screen, and the composite is then stretched or tiled into the
 * painter's rectangle of the target. Start builds the composite and its background and shows the
 * first frame through Advance. An asynchronous painter re-arms the timer from each Advance; any
 * other painter is looped by Start with Sleep. Finish ends every run, and an exception thrown
 * while advancing is stored and ends the run too. The free functions move pixels between target
 * bitmaps and 32-bit screen bitmaps by nearest-pixel sampling.
 */
#include "formats/gif_painter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "formats/gif_image.h"
#include "platform/canvas.h"

using namespace gif_draw;

namespace {

// Frame delays count in units of this many milliseconds: 10 units at rate 100 give 10 * 12 * 100 /
// 100 = 120 ms, and at rate 200 they give 60 ms.
constexpr int64_t kDelayUnitMs = 12;
constexpr int kDefaultDelayUnits = 10;
constexpr int kMinimumDelayUnits = 3;
// 1000 units are 12 s at rate 100.
constexpr int kMaximumDelayUnits = 1000;  // painters that are not asynchronous
// What a painter that is not asynchronous waits per frame when the rate is below 1.
constexpr int64_t kStoppedRateWaitMs = 12000;

// Ticks come from a single-shot QTimer on the creating thread's event loop, and the clock is a
// QElapsedTimer started at construction.
class TMainThreadAnimationTimer : public TGIFAnimationTimer {
 public:
  TMainThreadAnimationTimer() {
    clock_.start();
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The tick may start the timer again or destroy its painter: take it first.
      std::function<void()> tick = std::move(tick_);
      tick_ = nullptr;
      if (tick) tick();
    });
  }
  int64_t NowMs() override { return clock_.elapsed(); }
  void Start(int64_t delayMs, std::function<void()> tick) override {
    tick_ = std::move(tick);
    // QTimer takes an int, so the delay is clamped into 0..INT32_MAX and a negative delay fires at
    // once.
    timer_.start(int(std::clamp<int64_t>(delayMs, 0, INT32_MAX)));
  }
  void Stop() override {
    timer_.stop();
    tick_ = nullptr;
  }
  void Sleep(int64_t delayMs) override {
    // In pieces of at most 100 ms, serving the event loop between them.
    const int64_t until = NowMs() + delayMs;
    // The time left is read from the clock on each pass, so time spent in processEvents counts
    // against the wait; a delay of 0 or less returns at once.
    for (int64_t left = delayMs; left > 0; left = until - NowMs()) {
      // Events are served only when an application object exists.
      if (QCoreApplication::instance()) QCoreApplication::processEvents();
      QThread::msleep(unsigned(std::min<int64_t>(left, 100)));
    }
  }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  std::function<void()> tick_;
};

}  // namespace

std::unique_ptr<TGIFAnimationTimer> MakeMainThreadAnimationTimer() {
  return std::make_unique<TMainThreadAnimationTimer>();
}

// ---- screen bitmaps --------------------------------------------------------------------------------

void FillBitmap(TBitmap& screen, TColor colour, uint8_t mark) {
  // Bytes are blue, green, red, mark: the layout BlitScreen reads.
  const uint8_t pixel[4] = {GetBValue(colour), GetGValue(colour), GetRValue(colour), mark};
  for (int y = 0; y < screen.Height(); ++y) {
    uint8_t* row = screen.ScanLine(y);
    for (int x = 0; x < screen.Width(); ++x) std::memcpy(row + 4 * x, pixel, 4);
  }
  screen.Changed();
}

// Screen pixel x maps to rect.Left + x * rect.Width() / w on the real target, shifted by
// targetOrigin into the copy's coordinates. With a screen 100 wide, rect 200 wide at Left 10 and
// origin X 10, x = 3 reads 10 + 6 - 10 = 6.
void SampleTarget(const TBitmap& target, TPoint targetOrigin, const TRect& rect, TBitmap& screen, const TRect& area) {
  const int w = screen.Width(), h = screen.Height();
  if (rect.IsEmpty() || w <= 0 || h <= 0) return;
  const TRect inside = IntersectRect(area, Rect(0, 0, w, h));
  for (int y = inside.Top; y < inside.Bottom; ++y) {
    uint8_t* row = screen.ScanLine(y);
    // The 64-bit product keeps y * height from overflowing int.
    const int ty = rect.Top + int(int64_t(y) * rect.Height() / h) - targetOrigin.Y;
    for (int x = inside.Left; x < inside.Right; ++x) {
      const int tx = rect.Left + int(int64_t(x) * rect.Width() / w) - targetOrigin.X;
      const TColor c = target.GetPixel(tx, ty);
      // A colour of -1 from GetPixel is drawn as white.
      const TColor use = c == TColor(-1) ? clWhite : c;
      row[4 * x] = GetBValue(use);
      row[4 * x + 1] = GetGValue(use);
      row[4 * x + 2] = GetRValue(use);
      // Sampled pixels are unmarked, so a masked blit draws them.
      row[4 * x + 3] = 0;
    }
  }
  screen.Changed();
}

void SampleTarget(const TBitmap& target, const TRect& rect, TBitmap& screen) {
  SampleTarget(target, Point(0, 0), rect, screen, Rect(0, 0, screen.Width(), screen.Height()));
}

void BlitScreen(const TBitmap& screen, TBitmap& target, const TRect& rect, bool tile, bool masked) {
  const int sw = screen.Width(), sh = screen.Height();
  if (sw <= 0 || sh <= 0 || rect.IsEmpty()) return;
  // The loops run only over the part of rect inside the target.
  const int left = std::max(rect.Left, 0), right = std::min(rect.Right, target.Width());
  const int top = std::max(rect.Top, 0), bottom = std::min(rect.Bottom, target.Height());
  const TPixelFormat format = target.PixelFormat();
  // 24- and 32-bit targets are written through their scan lines; any other format goes through
  // SetPixel one pixel at a time.
  const bool direct = format == pf24bit || format == pf32bit;
  const int step = format == pf32bit ? 4 : 3;
  for (int y = top; y < bottom; ++y) {
    // Offsets count from rect's own corner, so clipping the top keeps rows aligned. Tiling repeats
    // the screen; stretching maps proportionally, e.g. rect height 200, sh 100: offset 51 reads
    // row 25.
    const int sy = tile ? (y - rect.Top) % sh : int(int64_t(y - rect.Top) * sh / rect.Height());
    const uint8_t* src = screen.ScanLine(sy);
    uint8_t* dst = direct ? target.ScanLine(y) : nullptr;
    for (int x = left; x < right; ++x) {
      const int sx = tile ? (x - rect.Left) % sw : int(int64_t(x - rect.Left) * sw / rect.Width());
      const uint8_t* p = src + 4 * sx;
      // With masked, a nonzero fourth byte skips the pixel and leaves the target's pixel as it is.
      if (masked && p[3]) continue;
      if (direct) {
        uint8_t* d = dst + step * x;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
        if (step == 4) d[3] = 0;  // block copies write 0 into the 4th byte
      } else {
        // Screen bytes are blue, green, red, so they are swapped into RGB order.
        target.SetPixel(x, y, RGB(p[2], p[1], p[0]));
      }
    }
  }
  target.Changed();
}

// targetLife_ holds a weak token of the canvas's bitmap, and TargetAlive checks it before each use
// of canvas_.
TGIFPainter::TGIFPainter(TGIFImage& image, TCanvas& canvas, const TRect& rect, uint16_t drawFlags, int animationRate,
                         std::unique_ptr<TGIFAnimationTimer> timer)
    : image_(image),
      canvas_(&canvas),
      rect_(rect),
      targetLife_(canvas.Bitmap().LifeToken()),
      flags_(drawFlags),
      rate_(animationRate),
      timer_(std::move(timer)) {}

// Only the timer is stopped, so no end event is raised from the destructor and a pending tick can
// no longer call Advance on this painter.
TGIFPainter::~TGIFPainter() {
  OnEndPaint = nullptr;
  if (timer_) timer_->Stop();
}

// Returns -1 when no frame from `from` on has content.
int TGIFPainter::NextNonEmpty(int from) const {
  const TGIFImageList& frames = image_.Images();
  for (int i = from; i < frames.Count(); ++i)
    if (!frames[i]->Empty()) return i;
  return -1;
}

// The clamps come before the rate. A delay of 2 units is raised to 3, giving 36 ms at rate 100 and
// 72 ms at rate 50. With no control extension the delay is 120 ms at rate 100.
int64_t TGIFPainter::FrameDelayMs(int index) const {
  const TGIFSubImage& frame = *image_.Images()[index];
  int units = kDefaultDelayUnits;
  if (const TGIFGraphicControlExtension* gce = frame.GraphicControlExtension()) units = gce->Delay();
  units = std::max(units, kMinimumDelayUnits);
  if (!Async()) units = std::min(units, kMaximumDelayUnits);
  if (rate_ < 1) return Async() ? -1 : kStoppedRateWaitMs;
  return int64_t(units) * kDelayUnitMs * 100 / rate_;
}

// A second Start while running does nothing. Every run resets the frame, loop and error state, so
// a painter can be started again after it ends.
void TGIFPainter::Start() {
  if (active_) return;
  image_.CheckScreenSize();
  const TGIFArea drawn = image_.DrawnScreen().area;
  active_ = true;
  current_ = -1;
  loopCount_ = -1;
  loopsDone_ = 0;
  previousDisposal_ = 0;
  error_ = nullptr;
  origin_ = Point(drawn.left, drawn.top);
  composite_.SetPixelFormat(pf32bit);
  composite_.SetSize(drawn.width, drawn.height);
  previous_.SetSize(0, 0);
  savedTarget_.SetSize(0, 0);
  // The background: the target under the picture, or the background colour.
  if (!(flags_ & goClearOnLoop) && TargetAlive()) {
    const TBitmap& target = canvas_->Bitmap();
    const TRect under = IntersectRect(rect_, ::Rect(0, 0, target.Width(), target.Height()));
    if (!under.IsEmpty()) {
      savedTarget_.SetPixelFormat(pf24bit);
      savedTarget_.SetSize(under.Width(), under.Height());
      savedTarget_.Canvas().CopyRect(::Rect(0, 0, under.Width(), under.Height()), target, under);
    }
    // Set even when the copy is empty.
    savedTargetOrigin_ = Point(under.Left, under.Top);
  }
  PaintBackground(::Rect(0, 0, composite_.Width(), composite_.Height()));
  if (OnStartPaint) OnStartPaint(*this);
  // The first frame is drawn before Start returns.
  Advance();
  // Here Start loops until Finish clears active_; each pass sleeps the delay left by the last
  // Advance, with a negative delay taken as 0.
  if (!Async()) {
    while (active_) {
      timer_->Sleep(std::max<int64_t>(delayMs_, 0));
      Advance();
    }
  }
}

void TGIFPainter::PaintBackground(const TRect& area) {
  if (!(flags_ & goClearOnLoop)) {
    SampleTarget(savedTarget_, savedTargetOrigin_, rect_, composite_, area);
    return;
  }
  const TColor colour = image_.BackgroundColor();
  // The mark byte is 0, so a masked blit draws these pixels.
  const uint8_t pixel[4] = {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
  const TRect inside = IntersectRect(area, ::Rect(0, 0, composite_.Width(), composite_.Height()));
  for (int y = inside.Top; y < inside.Bottom; ++y) {
    uint8_t* row = composite_.ScanLine(y);
    for (int x = inside.Left; x < inside.Right; ++x) std::memcpy(row + 4 * x, pixel, 4);
  }
  composite_.Changed();
}

void TGIFPainter::Stop() {
  if (!active_) return;
  timer_->Stop();
  Finish();
}

// finishing_ stops a nested call from inside OnEndPaint from running Finish twice. active_ is
// cleared before the event, and current_ only after it, so the handler sees an idle painter that
// still reports the last frame.
void TGIFPainter::Finish() {
  if (finishing_) return;
  finishing_ = true;
  timer_->Stop();
  active_ = false;
  if (OnEndPaint) OnEndPaint(*this);
  current_ = -1;
  finishing_ = false;
}

// Undoes the frame shown last, through previousDisposal_ and previousArea_ saved when it was
// drawn; `index` is only checked for -1.
void TGIFPainter::DisposeOf(int index) {
  if (index < 0 || previousArea_.IsEmpty()) return;
  const TRect& a = previousArea_;
  switch (previousDisposal_) {
    case 2:  // the background under the frame
      PaintBackground(a);
      break;
    case 3:  // the picture from before the frame
      // previous_ was filled from this same area in Advance, before that frame was drawn.
      composite_.Canvas().CopyRect(a, previous_, ::Rect(0, 0, a.Width(), a.Height()));
      break;
    default:  // 0 and 1 leave the frame in place
      break;
  }
}

void TGIFPainter::DrawToTarget() {
  if (!TargetAlive()) return;
  BlitScreen(composite_, canvas_->Bitmap(), rect_, (flags_ & goTile) != 0, false);
}

// Draws nothing before the first frame or after the end.
void TGIFPainter::Repaint() {
  if (current_ >= 0) DrawToTarget();
}

void TGIFPainter::Advance() {
  if (!active_) return;
  try {
    if (!TargetAlive()) {
      Finish();
      return;
    }
    // The start time lets the drawing time be taken off the frame's delay.
    const int64_t started = timer_->NowMs();
    int next = NextNonEmpty(current_ + 1);
    if (next < 0) {
      if (current_ < 0) {  // nothing to show
        Finish();
        return;
      }
      // One loop done: play again or end.
      ++loopsDone_;
      if (OnLoop) OnLoop(*this);
      // An OnLoop handler may have stopped the painter.
      if (!active_) return;
      bool again = (flags_ & goAnimate) && (flags_ & goLoop);
      if (again) {
        // The count is taken once, after the first loop; no loop extension (-1) counts as 0.
        if (loopsDone_ == 1) loopsLeft_ = std::max(loopCount_, 0);
        const bool endless = Async() && ((flags_ & goLoopForever) || loopsLeft_ == 0);
        // With a count of 3: after loop 1 loopsLeft_ goes 3 to 2 and plays again, after loop 2 it
        // goes to 1, and after loop 3 it goes to 0 and ends: three plays. A count of 0 without the
        // endless case drops to -1 and ends after one play.
        if (!endless) again = --loopsLeft_ > 0;
      }
      if (!again) {
        Finish();
        return;
      }
      next = NextNonEmpty(0);
    }
    TGIFSubImage& frame = *image_.Images()[next];
    // The last frame's disposal runs before the new frame is drawn.
    DisposeOf(current_);
    current_ = next;  // the frame about to be drawn, for the event
    if (OnPaint) OnPaint(*this);
    // An OnPaint handler may have stopped the painter.
    if (!active_) return;
    const TGIFGraphicControlExtension* gce = frame.GraphicControlExtension();
    previousDisposal_ = gce ? gce->Disposal() : 0;
    // Loop extensions are looked for only in the first loop, and only until one is found.
    if (loopsDone_ == 0 && loopCount_ < 0) {
      for (int i = 0; i < frame.Extensions().Count(); ++i)
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(frame.Extensions()[i])) {
          loopCount_ = loop->Loops;
          break;
        }
    }
    // The frame's area on the composite; what a restoring frame covers is kept.
    previousArea_ = IntersectRect(Bounds(frame.Left() - origin_.X, frame.Top() - origin_.Y, frame.Width(), frame.Height()),
                                  ::Rect(0, 0, composite_.Width(), composite_.Height()));
    // Only a restoring frame keeps the composite under its area.
    if (previousDisposal_ == 3 && !previousArea_.IsEmpty()) {
      previous_.SetPixelFormat(pf32bit);
      previous_.SetSize(previousArea_.Width(), previousArea_.Height());
      previous_.Canvas().CopyRect(::Rect(0, 0, previous_.Width(), previous_.Height()), composite_, previousArea_);
    }
    const bool masked = (flags_ & goTransparent) && frame.Transparent();
    frame.DrawOnScreen(composite_, origin_.X, origin_.Y, masked);
    DrawToTarget();
    const int64_t delay = FrameDelayMs(next);
    if (delay < 0) {  // a stopped clock: the frame stays
      delayMs_ = -1;
      return;
    }
    // E.g. a 120 ms delay with 30 ms spent drawing leaves 90 ms; it never goes below 0.
    delayMs_ = std::max<int64_t>(0, delay - (timer_->NowMs() - started));
    // A single frame, or no animation: nothing follows.
    if (!(flags_ & goAnimate)) {
      Finish();
      return;
    }
    // The tick captures this; the destructor and Finish stop the timer, so no tick outlives the
    // run.
    if (Async()) timer_->Start(delayMs_, [this] { Advance(); });
  } catch (...) {
    error_ = std::current_exception();
    Finish();
  }
}
