// The up-down edit: its owners hear of the arrows only when the mouse lets
// go, of the edit when a key comes up, and of nothing else.
#include "dialogs/up_down.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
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

// Left by the focus or by Enter, a plain up-down shows its position again;
// one that keeps the typed text works as an edit beside an up-down: the text
// stays, a number past the range is read as it stands, and a text that is no
// number is refused when read.
TEST(UpDown, KeepingTheTypedTextLeavesANumberPastTheRangeInTheEdit) {
  const struct {
    const char* typed;
    bool keeps;
    bool byEnter;
    const char* shown;  // afterwards; the position is 40
    bool refused;       // reading the edit throws
    int read;           // else what it reads
  } cases[] = {
      {"250", false, false, "25", false, 25}, {"250", false, true, "25", false, 25},
      {"250", true, false, "250", false, 250}, {"250", true, true, "250", false, 250},
      {"ab", false, false, "40", false, 40},  {"ab", true, true, "ab", true, 0},
      {"-7", true, false, "-7", false, -7},   {"70", true, false, "70", false, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.keeps ? ", kept" : ", plain") + (c.byEnter ? ", Enter" : ", focus out"));
    TUpDown u;
    u.setRange(0, 100);
    u.SetPosition(40);
    u.SetKeepsTypedText(c.keeps);
    u.Edit()->selectAll();
    QTest::keyClicks(&u, c.typed);
    if (c.byEnter) {
      QTest::keyClick(&u, Qt::Key_Return);
    } else {
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(&u, &out);
    }
    EXPECT_EQ(u.Edit()->text().toStdString(), c.shown);
    if (c.refused) {
      EXPECT_THROW(u.EditValue(), EConvertError);
      EXPECT_EQ(u.Number(), 40) << "the position stands in for no number";
    } else {
      EXPECT_EQ(u.EditValue(), c.read);
      EXPECT_EQ(u.Number(), c.read);
    }
  }
}
