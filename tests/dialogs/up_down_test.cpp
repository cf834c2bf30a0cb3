// The up-down edit: its owners hear of the arrows only when the mouse lets
// go, of the edit when a key comes up, and of nothing else.
#include "dialogs/up_down.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <functional>

#include "common/spin_arrows.h"
#include "platform/exceptions.h"

namespace {

struct Counts {
  int pressed = 0, released = 0, keyUps = 0;
};

void Watch(TUpDown& u, Counts& c) {
  QObject::connect(&u, &TUpDown::Pressed, [&c] { ++c.pressed; });
  QObject::connect(&u, &TUpDown::Released, [&c] { ++c.released; });
  QObject::connect(&u, &TUpDown::KeyUp, [&c] { ++c.keyUps; });
}

void Wheel(QWidget* w, int delta) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(UpDown, OnlyTheArrowsReleaseAndOnlyKeysInTheEditReportKeyUp) {
  const struct {
    const char* what;
    std::function<void(TUpDown&)> act;
    int value;  // from 10
    Counts want;
  } cases[] = {
      {"up arrow clicked", [](TUpDown& u) { testsupport::ClickSpinArrow(&u, true); }, 11, {1, 1, 0}},
      {"down arrow clicked twice", [](TUpDown& u) { testsupport::ClickSpinArrow(&u, false, 2); }, 8, {2, 2, 0}},
      {"click into the text", [](TUpDown& u) { QTest::mouseClick(&u, Qt::LeftButton, Qt::NoModifier, QPoint(4, u.height() / 2)); }, 10, {0, 0, 0}},
      {"typed", [](TUpDown& u) { u.Edit()->selectAll(); QTest::keyClicks(&u, "25"); }, 25, {0, 0, 2}},
      {"arrow key", [](TUpDown& u) { QTest::keyClick(&u, Qt::Key_Up); }, 11, {0, 0, 1}},
      {"wheel", [](TUpDown& u) { Wheel(&u, 120); Wheel(&u, 120); }, 10, {0, 0, 0}},
      {"set by the program", [](TUpDown& u) { u.setValue(40); }, 40, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TUpDown u;
    u.setRange(0, 100);
    u.SetPosition(10);
    u.resize(80, 24);
    u.show();
    u.setFocus();
    Counts got;
    Watch(u, got);
    c.act(u);
    EXPECT_EQ(u.value(), c.value);
    EXPECT_EQ(got.pressed, c.want.pressed);
    EXPECT_EQ(got.released, c.want.released);
    EXPECT_EQ(got.keyUps, c.want.keyUps);
  }
}

TEST(UpDown, TheEditsTextMustBeAnIntegerToBeRead) {
  TUpDown u;
  u.setRange(-100, 100);
  u.setSuffix(" %");
  u.SetPosition(7);
  EXPECT_EQ(u.EditValue(), 7);
  for (const char* text : {"", "-"}) {
    u.Edit()->setText(text);
    try {
      u.EditValue();
      ADD_FAILURE() << "'" << text << "' was read as a number";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid integer value");
    }
  }
  u.Edit()->setText("-12 %");
  EXPECT_EQ(u.EditValue(), -12);
  // Letters can be typed; they are refused only when read.
  u.SetPosition(7);
  u.Edit()->selectAll();
  QTest::keyClicks(&u, "ab");
  EXPECT_EQ(u.cleanText(), "ab");
  EXPECT_EQ(u.value(), 7) << "the number stays until a number is typed";
  EXPECT_THROW(u.EditValue(), EConvertError);
}
