// The value slider: range rules, thumb geometry, mouse steps and drags, the
// by-reference events and the shared 90 ms throttle of OnChanging.
#include "dialogs/lslider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "platform/ui/message_box.h"

namespace {

void Send(QWidget& w, QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
  const QPointF pos(x, y);
  QMouseEvent e(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}
void Press(QWidget& w, int x, int y) { Send(w, QEvent::MouseButtonPress, x, y, Qt::LeftButton); }
void Move(QWidget& w, int x, int y) { Send(w, QEvent::MouseMove, x, y, Qt::LeftButton); }
void Release(QWidget& w, int x, int y) { Send(w, QEvent::MouseButtonRelease, x, y, Qt::NoButton); }

struct EventLog {
  std::vector<int> changing, change;
  void Attach(TLSlider& s) {
    s.OnChanging = [this](QObject*, int& pos, TSlider which) {
      EXPECT_EQ(which, 1);
      changing.push_back(pos);
    };
    s.OnChange = [this](QObject*, int& pos, TSlider which) {
      EXPECT_EQ(which, 1);
      change.push_back(pos);
    };
  }
};

TEST(LSlider, FreshControlHasTheDefaultsAndPaintsAWhiteThumbOfAutomaticSize) {
  TLSlider s;
  EXPECT_EQ(s.width(), 250);
  EXPECT_EQ(s.height(), 32);
  EXPECT_EQ(s.MinValue(), 0);
  EXPECT_EQ(s.MaxValue(), 100);
  EXPECT_EQ(s.SliderPos(), 50);
  EXPECT_EQ(s.Units(), 10);
  EXPECT_TRUE(s.AutoSlider());
  const QImage image = s.Render();
  EXPECT_EQ(s.SliderWidth(), 25);
  EXPECT_EQ(s.SliderHeight(), 6);
  // Thumb centre: round(225 x 50 / 100) + 12 = 112 + 12 (112.5 rounds to even).
  EXPECT_EQ(s.ValueToPos(), 124);
  EXPECT_EQ(image.pixelColor(124, 3), QColor(255, 255, 255));
  EXPECT_EQ(image.pixelColor(124 - 12, 3), QColor(170, 170, 170)) << "left outline of the thumb";
  EXPECT_NE(image.pixelColor(124 + 20, 3), QColor(255, 255, 255)) << "background beside the thumb";
}

TEST(LSlider, RangeRulesKeepThePositionInsideAndIgnoreOutOfRangePositions) {
  TLSlider s;
  EventLog log;
  log.Attach(s);
  s.SetSliderPos(150);
  EXPECT_EQ(s.SliderPos(), 50) << "out-of-range position ignored";
  s.SetSliderPos(-1);
  EXPECT_EQ(s.SliderPos(), 50);
  s.SetMaxValue(30);
  EXPECT_EQ(s.SliderPos(), 30);
  s.SetMinValue(40);
  EXPECT_EQ(s.SliderPos(), 40) << "raising the minimum raises the position";
  s.SetMinValue(-10);
  s.SetMaxValue(10);
  s.SetSliderPos(10);
  EXPECT_EQ(s.SliderPos(), 10);
  s.SetRange(0, 3);
  EXPECT_EQ(s.SliderPos(), 3) << "a position of 80 on an effect becomes 3 on Mirror";
  EXPECT_TRUE(log.changing.empty());
  EXPECT_TRUE(log.change.empty()) << "setting from code fires nothing";
}

TEST(LSlider, PixelAndValueMappingFollowTheThumbWidth) {
  TLSlider s;
  s.SetSliderWidth(20);
  struct Case {
    int min, max, x, value;
  } cases[] = {
      {0, 100, 10, 0},     {0, 100, 240, 100}, {0, 100, 125, 50},  {-100, 100, 125, 0},
      {0, 10, 10 + 23, 1},  // 23 x 10 / 230 = 1
      {0, 10, 10 + 34, 1},  // 1.478 rounds to 1
      {0, 10, 10 + 35, 2},  // 1.52 rounds to 2
      {0, 100, 0, -4},      // left of the first value: the caller clamps
  };
  for (const Case& c : cases) {
    s.SetRange(c.min, c.max);
    EXPECT_EQ(s.PosToValue(c.x), c.value) << c.min << ".." << c.max << " at " << c.x;
  }
  s.SetRange(0, 100);
  for (int v : {0, 1, 37, 50, 99, 100}) {
    s.SetSliderPos(v);
    EXPECT_EQ(s.PosToValue(s.ValueToPos()), v) << "round trip of " << v;
  }
  s.SetRange(5, 5);
  EXPECT_EQ(s.ValueToPos(), 1) << "an empty range puts the thumb at pixel 1";
}

// A slider laid out narrower than its thumb still maps by the same formula
// (a negative travel); only a travel of exactly 0 has no value to give.
TEST(LSlider, PixelMappingOfASliderNarrowerThanItsThumb) {
  struct Case {
    int width, min, max, x, value;
  } cases[] = {
      {20, 0, 100, 0, 240},       // (0 - 12) x 100 / (20 - 25)
      {20, 0, 100, 20, -160},     // (20 - 12) x 100 / -5
      {20, -100, 100, 0, 380},    // -100 + (-12 x 200 / -5)
      {22, 0, 10, 0, 40},         // -120 / -3
      {25, 0, 100, 0, 0},         // no travel at all: the minimum
      {25, -50, 50, 30, -50},
  };
  for (const Case& c : cases) {
    TLSlider s;
    s.SetSliderWidth(25);  // on the 250-pixel control, then squeezed
    s.resize(c.width, 32);
    s.SetRange(c.min, c.max);
    ASSERT_EQ(s.SliderWidth(), 25);
    EXPECT_EQ(s.PosToValue(c.x), c.value) << c.width << " wide, " << c.min << ".." << c.max << " at " << c.x;
  }
  // A drag there ends at the limit the formula points to.
  TLSlider s;
  s.SetSliderWidth(25);
  s.resize(20, 32);
  Press(s, s.ValueToPos(), 4);
  ASSERT_TRUE(s.Dragging());
  Move(s, 0, 4);
  EXPECT_EQ(s.SliderPos(), 100);
  Release(s, 0, 4);
}

// Panelwidth, SliderWidth, SliderHeight and Units are byte-sized: a value
// keeps its low byte before the property's own rule applies.
TEST(LSlider, ByteSizedPropertiesKeepTheLowByteOfTheValue) {
  struct Case {
    const char* what;
    int width, height, value, expected;
  } cases[] = {
      {"Panelwidth", 250, 32, -1, 2},     // 255, above 2
      {"Panelwidth", 250, 32, 256, 0},
      {"Panelwidth", 250, 32, 1, 1},
      {"SliderWidth", 1000, 32, 300, 44},  // 300 is 44 in a byte
      {"SliderWidth", 250, 32, -1, 125},   // 255, at most Width div 2
      {"SliderWidth", 250, 32, 17, 17},
      {"SliderHeight", 250, 1000, 300, 44},
      {"SliderHeight", 250, 32, -1, 16},
      {"Units", 250, 32, -3, 253},
      {"Units", 250, 32, 12, 12},
      {"AutoSlider", 3000, 2400, 1, 44},  // 3000 div 10 = 300 and 2400 div 8 = 300 as bytes
  };
  for (const Case& c : cases) {
    TLSlider s;
    s.resize(c.width, c.height);
    const std::string what = c.what;
    int got = -1;
    if (what == "Panelwidth") {
      s.SetPanelwidth(c.value);
      got = s.Panelwidth();
    } else if (what == "SliderWidth") {
      s.SetSliderWidth(c.value);
      got = s.SliderWidth();
    } else if (what == "SliderHeight") {
      s.SetSliderHeight(c.value);
      got = s.SliderHeight();
    } else if (what == "Units") {
      s.SetUnits(c.value);
      got = s.Units();
    } else {
      s.SetAutoSlider(c.value != 0);
      EXPECT_EQ(s.SliderHeight(), c.expected) << "AutoSlider height";
      got = s.SliderWidth();
    }
    EXPECT_EQ(got, c.expected) << what << " " << c.value << " on " << c.width << " x " << c.height;
  }
  // 256 units are 0 units as a byte: refused with the message, the old count kept.
  std::string shown;
  SetMessageHook([&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
    shown = m;
    return int(mrOk);
  });
  TLSlider s;
  s.SetUnits(256);
  SetMessageHook(nullptr);
  EXPECT_EQ(shown, kSliderUnitsMessage);
  EXPECT_EQ(s.Units(), 10);
}

TEST(LSlider, ClicksBesideTheThumbStepByOneTowardsTheClick) {
  TLSlider s;
  s.SetSliderWidth(20);
  s.SetSliderHeight(8);
  EventLog log;
  log.Attach(s);
  const int centre = s.ValueToPos();
  // Right of the thumb: +1.
  Press(s, centre + 40, 4);
  Release(s, centre + 40, 4);
  EXPECT_EQ(s.SliderPos(), 51);
  ASSERT_EQ(log.change.size(), 1u);
  EXPECT_EQ(log.change[0], 51);
  // Below the thumb band, exactly on the centre column: -1.
  const int c2 = s.ValueToPos();
  Press(s, c2, 20);
  Release(s, c2, 20);
  EXPECT_EQ(s.SliderPos(), 50);
  EXPECT_EQ(log.change.size(), 2u);
  // A press on the thumb and a release without a move changes nothing but
  // still reports.
  Press(s, s.ValueToPos(), 4);
  EXPECT_TRUE(s.Dragging());
  Release(s, s.ValueToPos(), 4);
  EXPECT_EQ(s.SliderPos(), 50);
  EXPECT_EQ(log.change.size(), 3u);
  EXPECT_FALSE(s.Dragging());
  EXPECT_TRUE(log.changing.empty()) << "no drag, no OnChanging";
  // At the top of the range a step up stays there.
  s.SetSliderPos(100);
  Press(s, 249, 20);
  Release(s, 249, 20);
  EXPECT_EQ(s.SliderPos(), 100);
}

TEST(LSlider, WithoutOnChangeTheReleaseFiresOnChanging) {
  TLSlider s;
  int fired = 0;
  s.OnChanging = [&](QObject*, int&, TSlider) { ++fired; };
  Press(s, 5, 20);
  Release(s, 5, 20);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(s.SliderPos(), 49);
}

TEST(LSlider, HandlersChangeThePositionThroughTheirArgument) {
  TLSlider s;
  s.SetSliderWidth(20);
  s.SetSliderHeight(8);
  s.OnChange = [](QObject*, int& pos, TSlider) { pos = 7; };
  Press(s, 240, 20);
  Release(s, 240, 20);
  EXPECT_EQ(s.SliderPos(), 7);
  // A value outside the range is brought back by the next mouse action.
  s.OnChange = [](QObject*, int& pos, TSlider) { pos = 500; };
  Press(s, 240, 20);
  Release(s, 240, 20);
  EXPECT_EQ(s.SliderPos(), 500);
  s.OnChange = nullptr;
  Press(s, 0, 20);
  Release(s, 0, 20);
  EXPECT_EQ(s.SliderPos(), 100) << "stepped down from 500, then clamped into the range";
}

TEST(LSlider, AMoveOverTheControlWithoutAButtonClampsAPositionAHandlerPushedOut) {
  struct Case {
    int min, max, written, expected;
  };
  const Case cases[] = {{0, 100, 500, 100}, {0, 100, -40, 0}, {-100, 100, 300, 100}, {1, 20, 0, 1}};
  int step = 0;
  for (const Case& c : cases) {
    TLSlider s;
    s.SetSliderWidth(20);
    s.SetSliderHeight(8);
    s.SetRange(c.min, c.max);
    s.SetSliderPos(c.min);
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    const int written = c.written;
    s.OnChange = [written](QObject*, int& pos, TSlider) { pos = written; };
    // Press and release through the window system, as a hand would.
    const QPoint thumb(s.ValueToPos(), 4);
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, thumb);
    ASSERT_EQ(s.SliderPos(), c.written) << "the handler's value stands after the release";
    // A point the pointer was not at before, so the window system sees a move.
    QTest::mouseMove(&s, QPoint(thumb.x() + 5 + ++step, 20));
    EXPECT_EQ(s.SliderPos(), c.expected) << c.min << ".." << c.max << " after " << c.written;
    EXPECT_FALSE(s.Dragging());
  }
}

TEST(LSlider, DragFiresOnChangingOncePerTimerTickSharedByAllSliders) {
  TLSlider a, b;
  for (TLSlider* s : {&a, &b}) {
    s->SetSliderWidth(20);
    s->SetSliderHeight(8);
  }
  EventLog la, lb;
  la.Attach(a);
  lb.Attach(b);
  SliderChangingAllowed = true;
  Press(a, a.ValueToPos(), 4);
  Move(a, 60, 4);
  EXPECT_TRUE(a.Timer()->isActive()) << "the throttle timer runs during a drag";
  Move(a, 80, 4);
  Move(a, 100, 4);
  ASSERT_EQ(la.changing.size(), 1u) << "one OnChanging until the timer ticks";
  EXPECT_EQ(la.changing[0], a.PosToValue(60));
  EXPECT_EQ(a.SliderPos(), a.PosToValue(100)) << "the thumb follows every move";
  a.TimerTick();
  Move(a, 120, 4);
  ASSERT_EQ(la.changing.size(), 2u);
  EXPECT_EQ(la.changing[1], a.PosToValue(120));
  // The flag is shared: a second slider dragged now does not fire until a tick.
  Press(b, b.ValueToPos(), 4);
  Move(b, 30, 4);
  EXPECT_TRUE(lb.changing.empty());
  b.TimerTick();
  Move(b, 40, 4);
  EXPECT_EQ(lb.changing.size(), 1u);
  Release(b, 40, 4);
  Release(a, 120, 4);
  EXPECT_FALSE(a.Timer()->isActive());
  EXPECT_EQ(la.change, std::vector<int>{a.PosToValue(120)});
  // Dragging past the ends stops at the limits.
  Press(a, a.ValueToPos(), 4);
  Move(a, 1000, 4);
  EXPECT_EQ(a.SliderPos(), 100);
  Move(a, -1000, 4);
  EXPECT_EQ(a.SliderPos(), 0);
  Release(a, -1000, 4);
}

TEST(LSlider, RealTimerTicksAllowTheNextOnChanging) {
  TLSlider s;
  s.SetSliderWidth(20);
  s.SetSliderHeight(8);
  int fired = 0;
  s.OnChanging = [&](QObject*, int&, TSlider) { ++fired; };
  SliderChangingAllowed = true;
  Press(s, s.ValueToPos(), 4);
  Move(s, 50, 4);
  Move(s, 60, 4);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(s.Timer()->interval(), 90);
  QEventLoop loop;
  QTimer::singleShot(200, &loop, &QEventLoop::quit);
  loop.exec();
  Move(s, 70, 4);
  EXPECT_EQ(fired, 2);
  Release(s, 70, 4);
}

// A hand that keeps moving: the throttle must keep letting OnChanging
// through every 90 ms, not only when the hand pauses.
TEST(LSlider, AContinuousDragFiresOnChangingAboutEveryNinetyMilliseconds) {
  TLSlider s;
  s.SetSliderWidth(20);
  s.SetSliderHeight(8);
  s.SetRange(0, 1000);
  s.SetSliderPos(0);
  std::vector<qint64> firedAt;
  QElapsedTimer clock;
  s.OnChanging = [&](QObject*, int&, TSlider) { firedAt.push_back(clock.elapsed()); };
  SliderChangingAllowed = true;
  Press(s, s.ValueToPos(), 4);
  clock.start();
  int x = s.ValueToPos();
  while (clock.elapsed() < 1000) {
    x = x >= 240 ? 10 : x + 1;
    Move(s, x, 4);
    QTest::qWait(15);  // moves every 10-20 ms, events served between them
  }
  const qint64 dragged = clock.elapsed();
  Release(s, x, 4);
  ASSERT_FALSE(firedAt.empty());
  EXPECT_GE(firedAt.size(), 6u) << "OnChanging stalled while the thumb kept moving";
  EXPECT_LE(qint64(firedAt.size()), dragged / 90 + 2) << "more than one OnChanging per 90 ms tick";
  EXPECT_GT(firedAt.back(), dragged - 400) << "the last OnChanging came long before the drag ended";
}

TEST(LSlider, ThumbSizeSettersAndPanelWidthLimits) {
  TLSlider s;
  s.SetSliderWidth(200);
  EXPECT_EQ(s.SliderWidth(), 125);
  EXPECT_FALSE(s.AutoSlider());
  s.SetSliderHeight(40);
  EXPECT_EQ(s.SliderHeight(), 16);
  s.SetAutoSlider(true);
  EXPECT_EQ(s.SliderWidth(), 25);
  EXPECT_EQ(s.SliderHeight(), 4);
  s.Render();
  EXPECT_EQ(s.SliderHeight(), 6) << "the paint's own automatic height is Height div 5";
  s.SetPanelwidth(5);
  EXPECT_EQ(s.Panelwidth(), 2);
}

TEST(LSlider, ZeroUnitsAreRefusedWithTheMessage) {
  std::string shown;
  SetMessageHook([&](const std::string& m, TMsgDlgType type, TMsgDlgButtons) {
    EXPECT_EQ(type, mtError);
    shown = m;
    return int(mrOk);
  });
  TLSlider s;
  s.SetUnits(4);
  s.SetUnits(0);
  SetMessageHook(nullptr);
  EXPECT_EQ(shown, kSliderUnitsMessage);
  EXPECT_EQ(s.Units(), 4);
}

}  // namespace
