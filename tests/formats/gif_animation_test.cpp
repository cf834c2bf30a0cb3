// GIF animation on a fake clock: frame delays and their limits, the
// animation rate, the time spent drawing, disposals, loop counts, painters
// that are not asynchronous, and painters whose target goes away.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/gif_image.h"
#include "gif_fake_timer.h"
#include "gif_test_builder.h"
#include "platform/canvas.h"

namespace {

using giftest::FakeClock;
using giftest::FrameSpec;
using namespace gif_draw;

// Three 4 x 4 frames: red for 10 units, green for 0 (taken as 3), blue
// without a graphic control extension (10 units).
void ThreeFrames(TGIFImage& gif, int loops = -1) {
  const TColor colours[3] = {clRed, clLime, clBlue};
  const int delays[3] = {10, 0, -1};
  for (int i = 0; i < 3; ++i) {
    FrameSpec f;
    f.colours = {colours[i]};
    f.delay = delays[i];
    giftest::AddFrame(gif, f);
  }
  if (loops >= 0) giftest::AddLoop(gif, loops);
}

struct Animation {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  TGIFImage gif;
  TBitmap target{4, 4, pf24bit};
  std::vector<std::string> events;

  explicit Animation(int loops = -1, uint16_t flags = 0x060F) {
    ThreeFrames(gif, loops);
    gif.DrawFlags = flags;
    gif.TimerFactory = giftest::FakeTimers(clock);
    gif.OnStartPaint = [this](TGIFPainter&) { events.push_back("start"); };
    gif.OnPaint = [this](TGIFPainter& p) { events.push_back("paint " + std::to_string(p.ActiveImage())); };
    gif.OnLoop = [this](TGIFPainter&) { events.push_back("loop"); };
    gif.OnEndPaint = [this](TGIFPainter&) { events.push_back("end"); };
  }
  void Draw() { gif.Draw(target.Canvas(), Rect(0, 0, 4, 4)); }
  TColor Shown() const { return target.GetPixel(2, 2); }
};

TEST(GIFAnimation, FramesFollowTheirDelays) {
  struct Case {
    int rate;
    std::vector<int64_t> changes;  // times at which frames 1, 2, 0 appear
  };
  for (const Case& c : {Case{100, {120, 156, 276}}, Case{200, {60, 78, 138}}, Case{50, {240, 312, 552}}}) {
    Animation a;
    a.gif.AnimationRate = c.rate;
    a.Draw();
    EXPECT_EQ(a.Shown(), clRed) << c.rate;
    a.clock->RunUntil(c.changes[0] - 1);
    EXPECT_EQ(a.Shown(), clRed) << c.rate;
    a.clock->RunUntil(c.changes[0]);
    EXPECT_EQ(a.Shown(), clLime) << c.rate;
    a.clock->RunUntil(c.changes[1] - 1);
    EXPECT_EQ(a.Shown(), clLime) << c.rate;
    a.clock->RunUntil(c.changes[1]);
    EXPECT_EQ(a.Shown(), clBlue) << c.rate;
    a.clock->RunUntil(c.changes[2]);
    EXPECT_EQ(a.Shown(), clRed) << c.rate << ": a file without a loop count loops for ever";
    ASSERT_NE(a.gif.Painter(), nullptr);
    EXPECT_EQ(a.gif.Painter()->LoopsDone(), 1);
    EXPECT_TRUE(a.gif.Painter()->Active());
  }
}

TEST(GIFAnimation, TimeSpentDrawingComesOffTheDelay) {
  Animation a;
  // Each frame takes 20 ms to prepare.
  a.gif.OnPaint = [&](TGIFPainter&) { a.clock->now += 20; };
  a.Draw();
  EXPECT_EQ(a.clock->due, 120);
  a.clock->RunUntil(120);
  EXPECT_EQ(a.Shown(), clLime);
  EXPECT_EQ(a.clock->due, 156);  // 36 ms after the tick, not after the drawing
}

TEST(GIFAnimation, LoopCountsAndEvents) {
  // Two plays, then the end.
  Animation twice(2);
  twice.Draw();
  for (int i = 0; i < 20 && twice.clock->FireNext();) ++i;
  EXPECT_FALSE(twice.gif.Painter()->Active());
  EXPECT_EQ(twice.events, (std::vector<std::string>{"start", "paint 0", "paint 1", "paint 2", "loop", "paint 0",
                                                    "paint 1", "paint 2", "loop", "end"}));
  EXPECT_EQ(twice.Shown(), clBlue);  // the last frame stays
  // The loop-for-ever flag ignores the count; a count of 0 loops for ever.
  for (const auto& [loops, flags] : std::vector<std::pair<int, uint16_t>>{{2, 0x060F | goLoopForever}, {0, 0x060F}}) {
    Animation a(loops, flags);
    a.Draw();
    for (int i = 0; i < 30; ++i) a.clock->FireNext();
    EXPECT_TRUE(a.gif.Painter()->Active()) << loops;
    EXPECT_EQ(a.gif.Painter()->LoopsDone(), 10) << loops;
  }
  // Without the loop flag one play ends it.
  Animation once(5, 0x060F & ~goLoop);
  once.Draw();
  for (int i = 0; i < 10; ++i) once.clock->FireNext();
  EXPECT_FALSE(once.gif.Painter()->Active());
  EXPECT_EQ(once.gif.Painter()->LoopsDone(), 1);
}

TEST(GIFAnimation, PaintersThatAreNotAsynchronousRunToTheirEnd) {
  // A count of 0 plays once; the waits are the delays.
  Animation a(0, 0x060F & ~goAsync);
  a.Draw();
  EXPECT_FALSE(a.gif.Painter()->Active());
  EXPECT_EQ(a.clock->sleeps, (std::vector<int64_t>{120, 36, 120}));
  EXPECT_EQ(a.clock->started, 0);
  // A count of 2 plays twice; delays above 1,000 units are cut to 1,000.
  Animation b(2, 0x060F & ~goAsync);
  b.gif.Images()[1]->GraphicControlExtension()->SetDelay(5000);
  b.Draw();
  EXPECT_EQ(b.clock->sleeps, (std::vector<int64_t>{120, 12000, 120, 120, 12000, 120}));
  // Asynchronous painters keep long delays.
  Animation c;
  c.gif.Images()[1]->GraphicControlExtension()->SetDelay(5000);
  c.Draw();
  c.clock->FireNext();
  EXPECT_EQ(c.clock->due - c.clock->now, 60000);
}

TEST(GIFAnimation, AStoppedRate) {
  // Asynchronous: the first frame stays and no tick is scheduled.
  Animation a;
  a.gif.AnimationRate = 0;
  a.Draw();
  EXPECT_EQ(a.Shown(), clRed);
  EXPECT_EQ(a.clock->due, -1);
  EXPECT_TRUE(a.gif.Painter()->Active());
  // Otherwise every frame waits 12 s.
  Animation b(0, 0x060F & ~goAsync);
  b.gif.AnimationRate = 0;
  b.Draw();
  EXPECT_EQ(b.clock->sleeps, (std::vector<int64_t>{12000, 12000, 12000}));
}

TEST(GIFAnimation, Disposals) {
  auto clock = std::make_shared<FakeClock>();
  TGIFImage gif;
  gif.TimerFactory = giftest::FakeTimers(clock);
  FrameSpec base;  // the whole screen, kept
  base.width = base.height = 6;
  base.colours = {clRed};
  base.delay = 1;
  base.disposal = 1;
  giftest::AddFrame(gif, base);
  FrameSpec restoreBackground;
  restoreBackground.left = restoreBackground.top = 1;
  restoreBackground.width = restoreBackground.height = 2;
  restoreBackground.colours = {clBlue, clBlack};
  restoreBackground.index = [](int x, int y) { return x == 1 && y == 1 ? 1 : 0; };
  restoreBackground.delay = 1;
  restoreBackground.disposal = 2;
  restoreBackground.transparent = 1;  // (2, 2) shows what lies under it
  giftest::AddFrame(gif, restoreBackground);
  FrameSpec restorePrevious = restoreBackground;
  restorePrevious.left = restorePrevious.top = 3;
  restorePrevious.colours = {clYellow, clBlack};
  restorePrevious.disposal = 3;
  giftest::AddFrame(gif, restorePrevious);
  FrameSpec last;
  last.width = last.height = 1;
  last.colours = {clWhite};
  last.delay = 1;
  giftest::AddFrame(gif, last);
  giftest::AddLoop(gif, 1);
  for (bool clearFirst : {false, true}) {
    gif.DrawFlags = 0x060F | (clearFirst ? goClearOnLoop : 0);
    gif.BackgroundOverride = clAqua;
    TBitmap target(6, 6, pf24bit);
    target.Canvas().Brush.Color = clLime;
    target.Canvas().FillRect(Rect(0, 0, 6, 6));
    gif.Draw(target.Canvas(), Rect(0, 0, 6, 6));
    const TColor background = clearFirst ? clAqua : clLime;
    clock->FireNext();
    EXPECT_EQ(target.GetPixel(1, 1), clBlue);
    EXPECT_EQ(target.GetPixel(2, 2), clRed);  // transparent: the red frame under it
    clock->FireNext();
    EXPECT_EQ(target.GetPixel(1, 1), background) << "disposal 2 restores the background";
    EXPECT_EQ(target.GetPixel(2, 2), background);
    EXPECT_EQ(target.GetPixel(3, 3), clYellow);
    clock->FireNext();
    EXPECT_EQ(target.GetPixel(3, 3), clRed) << "disposal 3 restores the picture before the frame";
    EXPECT_EQ(target.GetPixel(1, 1), background);
    EXPECT_EQ(target.GetPixel(0, 0), clWhite);
    clock->FireNext();
    EXPECT_FALSE(gif.Painter()->Active());
  }
}

// A screen damaged to a huge size is animated on the box around its frames:
// frames land at their place in it, and disposals act there.
TEST(GIFAnimation, ADamagedScreenAnimatesThePartItsFramesUse) {
  auto clock = std::make_shared<FakeClock>();
  TGIFImage gif;
  gif.TimerFactory = giftest::FakeTimers(clock);
  FrameSpec first;  // 4 x 4 at (100, 200), restored to the background
  first.left = 100, first.top = 200;
  first.colours = {clRed};
  first.delay = 1;
  first.disposal = 2;
  giftest::AddFrame(gif, first);
  FrameSpec second;  // 2 x 2 at (104, 204): the box is 6 x 6
  second.left = 104, second.top = 204, second.width = second.height = 2;
  second.colours = {clBlue};
  second.delay = 1;
  giftest::AddFrame(gif, second);
  gif.Header().SetWidth(60000);
  gif.Header().SetHeight(60000);
  const TGIFCanvasPlan drawn = gif.DrawnScreen();
  EXPECT_EQ(drawn.area, (TGIFArea{100, 200, 6, 6}));
  EXPECT_TRUE(drawn.cut);
  gif.DrawFlags = goAsync | goAnimate | goClearOnLoop;
  gif.BackgroundOverride = clAqua;
  TBitmap target(6, 6, pf24bit);
  gif.Draw(target.Canvas(), Rect(0, 0, 6, 6));
  ASSERT_NE(gif.Painter(), nullptr);
  EXPECT_EQ(gif.Painter()->Composite().Width(), 6);
  EXPECT_EQ(target.GetPixel(0, 0), clRed);
  EXPECT_EQ(target.GetPixel(3, 3), clRed);
  EXPECT_EQ(target.GetPixel(5, 5), clAqua);
  clock->FireNext();
  EXPECT_EQ(target.GetPixel(0, 0), clAqua) << "the first frame went back to the background";
  EXPECT_EQ(target.GetPixel(4, 4), clBlue);
  EXPECT_EQ(target.GetPixel(5, 5), clBlue);
  gif.PaintStop();
}

TEST(GIFAnimation, PaintersFollowTheirTargetAndTheirErrors) {
  Animation a;
  auto target = std::make_unique<TBitmap>(4, 4, pf24bit);
  a.gif.Draw(target->Canvas(), Rect(0, 0, 4, 4));
  TGIFPainter* painter = a.gif.Painter();
  ASSERT_NE(painter, nullptr);
  // Drawing again on the same place keeps the painter; another place starts anew.
  a.gif.Draw(target->Canvas(), Rect(0, 0, 4, 4));
  EXPECT_EQ(a.gif.Painter(), painter);
  // The target goes away: the next tick ends the painter.
  target.reset();
  a.clock->FireNext();
  EXPECT_FALSE(a.gif.Painter()->Active());
  EXPECT_EQ(a.events.back(), "end");
  // An error inside the painter stops it and is raised again by PaintStop.
  Animation b;
  b.Draw();
  b.gif.OnPaint = nullptr;
  b.gif.Painter()->OnPaint = [](TGIFPainter&) { throw std::runtime_error("broken frame"); };
  b.clock->FireNext();
  EXPECT_FALSE(b.gif.Painter()->Active());
  try {
    b.gif.PaintStop();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "broken frame");
  }
  EXPECT_EQ(b.gif.Painter(), nullptr);
}

// A painter stopped by an error hands it on when a new draw replaces it;
// the draw after that starts afresh.
TEST(GIFAnimation, ANewDrawRaisesTheErrorOfThePainterItReplaces) {
  Animation a;
  a.Draw();
  a.gif.Painter()->OnPaint = [](TGIFPainter&) { throw std::runtime_error("broken frame"); };
  a.clock->FireNext();
  ASSERT_FALSE(a.gif.Painter()->Active());
  TBitmap other(4, 4, pf24bit);
  try {
    a.gif.Draw(other.Canvas(), Rect(0, 0, 4, 4));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "broken frame");
  }
  EXPECT_EQ(a.gif.Painter(), nullptr);
  a.gif.Draw(other.Canvas(), Rect(0, 0, 4, 4));
  ASSERT_NE(a.gif.Painter(), nullptr);
  EXPECT_TRUE(a.gif.Painter()->Active());
  EXPECT_EQ(other.GetPixel(2, 2), clRed);
  a.gif.PaintStop();
}

TEST(GIFAnimation, OneFrameOrNoAnimationDrawsTheFirstFrame) {
  Animation a(-1, 0x060F & ~goAnimate);
  a.Draw();
  EXPECT_EQ(a.Shown(), clRed);
  EXPECT_EQ(a.gif.Painter(), nullptr);
  EXPECT_EQ(a.clock->due, -1);
}

}  // namespace
