#pragma once
// Animation of GIF images: a painter that shows the frames of a TGIFImage
// one after the other on a target canvas, driven by a single-shot timer on
// the main thread (no painter threads: frames are rendered when they are
// shown, into platform bitmaps).
//
// Timing: a frame stays for its delay in units of 12 ms (10 units when it
// has no graphic control extension, at least 3), at most 1,000 units when
// the painter is not asynchronous, scaled by 100 / AnimationRate and less
// the time spent drawing. A rate below 1 stops the clock of an asynchronous
// painter on the current frame and waits 12 s per frame otherwise.
// Disposal of the frame before the one drawn: 0 and 1 keep it, 2 restores
// the background under it, 3 restores the picture from before it.
// Looping needs the animate and loop flags; the loop count of the first
// loop extension counts down the plays (0, or none in the file, loops for
// ever on an asynchronous painter, plays once otherwise; the loop-for-ever
// flag ignores the count of an asynchronous painter).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "platform/bitmap.h"
#include "platform/types.h"

class TCanvas;
class TGIFImage;
class TGIFPainter;

// DrawFlags bits.
namespace gif_draw {
constexpr uint16_t goAsync = 0x0001;          // paint on the timer (else Draw waits for the end)
constexpr uint16_t goTransparent = 0x0002;    // draw through the frames' masks
constexpr uint16_t goAnimate = 0x0004;
constexpr uint16_t goLoop = 0x0008;
constexpr uint16_t goLoopForever = 0x0010;
constexpr uint16_t goValidateCanvas = 0x0020;  // the target is always checked here
constexpr uint16_t goDirectDraw = 0x0040;      // paint on the target, not the composite bitmap
constexpr uint16_t goClearOnLoop = 0x0080;     // fill the background before the first frame
constexpr uint16_t goTile = 0x0100;
constexpr uint16_t goDither = 0x0200;
constexpr uint16_t goAutoDither = 0x0400;
}  // namespace gif_draw

// The clock and single-shot timer a painter runs on. The program's runs on
// the main thread's event loop; tests use a fake one.
class TGIFAnimationTimer {
 public:
  virtual ~TGIFAnimationTimer() = default;
  // Milliseconds of a monotonic clock.
  virtual int64_t NowMs() = 0;
  // Calls `tick` once, `delayMs` from now (replaces a pending call).
  virtual void Start(int64_t delayMs, std::function<void()> tick) = 0;
  virtual void Stop() = 0;
  // Waits `delayMs` keeping the program responsive (the waits of a painter
  // that is not asynchronous).
  virtual void Sleep(int64_t delayMs) = 0;
};

// A timer on the calling (main) thread's event loop.
std::unique_ptr<TGIFAnimationTimer> MakeMainThreadAnimationTimer();

// Screen bitmaps: 32-bit pictures of a GIF's logical screen. A 4th byte of 1
// marks a pixel that no frame covers (it leaves the target as it is).
void FillBitmap(TBitmap& screen, TColor colour, uint8_t mark = 0);
// The target's rectangle sampled (nearest pixel) into an area of the
// screen bitmap (the whole of it by default); `target` may be a copy of part
// of the real target whose top left corner lies at `targetOrigin` on it.
// Pixels outside the target sample white.
void SampleTarget(const TBitmap& target, const TRect& rect, TBitmap& screen);
void SampleTarget(const TBitmap& target, TPoint targetOrigin, const TRect& rect, TBitmap& screen, const TRect& area);
// Draws a screen bitmap into a rectangle of the target (clipped to it):
// stretched to it (nearest pixel) or tiled at its own size; with `masked`,
// marked pixels are left out.
void BlitScreen(const TBitmap& screen, TBitmap& target, const TRect& rect, bool tile, bool masked);

using TGIFPainterEvent = std::function<void(TGIFPainter&)>;

class TGIFPainter {
 public:
  // Paints `image` into `rect` of `canvas`; the canvas's bitmap must live
  // as long as the painter paints (a painter whose target went away stops).
  TGIFPainter(TGIFImage& image, TCanvas& canvas, const TRect& rect, uint16_t drawFlags, int animationRate,
              std::unique_ptr<TGIFAnimationTimer> timer);
  ~TGIFPainter();
  TGIFPainter(const TGIFPainter&) = delete;
  TGIFPainter& operator=(const TGIFPainter&) = delete;

  // Draws the first frame now and starts the clock; a painter that is not
  // asynchronous runs to its end before returning.
  void Start();
  // Stops at the frame shown (the end event follows when it was running).
  void Stop();
  bool Active() const { return active_; }
  // The frame on show (in the before-frame event: the frame about to be
  // drawn), -1 when idle.
  int ActiveImage() const { return current_; }
  // Loops completed.
  int LoopsDone() const { return loopsDone_; }
  // The delay set for the frame on show, in milliseconds.
  int64_t CurrentDelayMs() const { return delayMs_; }
  // The picture on show, the size of the drawn screen (TGIFImage::DrawnScreen).
  const TBitmap& Composite() const { return composite_; }
  TCanvas* Canvas() const { return canvas_; }
  const TRect& Rect() const { return rect_; }
  uint16_t DrawFlags() const { return flags_; }
  // The error that stopped the painter, if one did.
  std::exception_ptr Error() const { return error_; }
  // Draws the picture on show into the target again (a repaint).
  void Repaint();

  // Start, before each frame, after each loop, end.
  TGIFPainterEvent OnStartPaint, OnPaint, OnLoop, OnEndPaint;

 private:
  bool Async() const { return (flags_ & gif_draw::goAsync) != 0; }
  bool TargetAlive() const { return !targetLife_.expired(); }
  // Shows the next frame and schedules the one after it.
  void Advance();
  void Finish();
  // The delay of a frame in milliseconds, before the time spent is taken off;
  // -1 waits for ever.
  int64_t FrameDelayMs(int index) const;
  int NextNonEmpty(int from) const;
  void DisposeOf(int index);
  // The background under an area of the composite: the colour, or the target sampled.
  void PaintBackground(const TRect& area);
  void DrawToTarget();

  TGIFImage& image_;
  TCanvas* canvas_;
  TRect rect_;
  std::weak_ptr<const void> targetLife_;
  uint16_t flags_;
  int rate_;
  std::unique_ptr<TGIFAnimationTimer> timer_;
  // The one bitmap of the drawn screen's size. What disposals restore is
  // kept only where it is needed: the target under the picture (unless the
  // background is a plain colour) and the frame's area before a frame that
  // restores the previous picture.
  TBitmap composite_;
  TPoint origin_;             // where the composite's corner lies on the logical screen
  TBitmap savedTarget_;       // the target's pixels under the picture
  TPoint savedTargetOrigin_;  // where they lie on the target
  TBitmap previous_;          // the composite under previousArea_ before the frame
  int current_ = -1;
  int previousDisposal_ = 0;
  TRect previousArea_;  // on the composite
  int loopCount_ = -1;  // -1 until a loop extension is met in the first loop
  int loopsLeft_ = 0;
  int loopsDone_ = 0;
  int64_t delayMs_ = 0;
  bool active_ = false;
  bool finishing_ = false;
  std::exception_ptr error_;
};
