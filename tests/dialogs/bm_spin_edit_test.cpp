// The spin edit with gauge: text and value, arrows, gauge and track bar.
#include "dialogs/bm_spin_edit.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <limits>

#include "dialogs/control_colors.h"

namespace {

// Each row gives a text, the unit it is read with and what ParseSpinText returns, or no value. The
// rows show that a matching unit after the number is dropped, that one stray character between
// digits reads as the decimal point ("12a5" gives 12.5) and that reading stops at a space ("1 2"
// gives 1). An empty text, a lone "-" or a lone letter gives 0. A second point, a doubled or
// trailing minus, or a unit with no number gives no value.
TEST(SpinText, UnitsAndOddCharactersAreReadAsTheProgramExpects) {
  const struct {
    const char* text;
    const char* unit;
    std::optional<double> value;
  } cases[] = {
      {"12.4 px", "px", 12.4},  {"12 px", "px", 12},   {"5 %", "%", 5},      {"-3.25 mm", "mm", -3.25},
      {"12a5", "", 12.5},       {"1,5", "", 1.5},      {"-", "", 0},         {"", "", 0},
      {".5", "", 0.5},          {"5.", "", 5},         {"7 cm", "", 7},      {"1 2", "", 1},
      {"- 3", "", 0},           {"1.2.3", "", std::nullopt},                 {"--5", "", std::nullopt},
      {"5-", "", std::nullopt}, {"px", "px", std::nullopt},                  {"x", "", 0},
      // A letter outside ASCII is one character too, and a unit's place is
      // counted in characters.
      {"1\xC3\xA4" "5", "", 1.5}, {"12\xC3\xB6", "", 12}, {"\xC2\xB5" "3", "", 0.3},
      {"7 \xC2\xB5m", "\xC2\xB5m", 7}, {"\xC3\xA4" "5\xC2\xB5m", "\xC2\xB5m", 0.5},
      {"\xC3\xA9\xC2\xB5m 5", "\xC2\xB5m", std::nullopt},
  };
  for (const auto& c : cases) {
    // With an empty unit, trailing letters are still skipped, so "7 cm" reads 7.
    const std::optional<double> v = ParseSpinText(c.text, c.unit);
    // Presence is compared first, so the dereference below only runs when both sides hold a value.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << "'" << c.text << "'";
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value) << "'" << c.text << "'";
    }
  }
}

// Precision 0 to 6 gives that many fixed decimals. Precision -1 keeps four significant digits
// without an exponent, so 2/3 becomes 0.6667. Integer parts longer than four digits stay whole:
// 12345.6 becomes 12346.
TEST(SpinText, ValuesShowWithTheirPrecisionAndUnitAndReadBack) {
  const struct {
    double value;
    int precision;
    const char* unit;
    const char* text;
  } cases[] = {
      {12.4, 0, "px", "12 px"},   {3.14159, 2, "", "3.14"},   {-2.5, 1, "mm", "-2.5 mm"}, {7, 6, "", "7.000000"},
      {2.0 / 3, -1, "", "0.6667"}, {0.5, -1, "%", "0.5 %"},   {12345.6, -1, "", "12346"}, {0.00001234, -1, "", "0.00001234"},
      {-0.0, -1, "", "0"},
      // Exact halves go away from zero; a value just below a half goes down.
      {2.5, 0, "", "3"},          {-2.5, 0, "", "-3"},        {0.125, 2, "", "0.13"},     {1.005, 2, "", "1.00"},
      {1.0625, -1, "", "1.063"},  {12.345, -1, "", "12.35"},  {9.99951, -1, "", "10"},    {12346.5, -1, "", "12347"},
      {99.5, 0, "", "100"},
      // Small values keep four significant digits, written out without an exponent.
      {0.0000123456, -1, "", "0.00001235"}, {1.23456e-7, -1, "px", "0.0000001235 px"},
      {-2.5e-13, -1, "", "-0.00000000000025"}, {3e-20, -1, "", "0.00000000000000000003"},
  };
  for (const auto& c : cases) {
    // Each text is formatted and then read back with the same unit, so format and parse are
    // checked against each other.
    const std::string text = FormatSpinValue(c.value, c.precision, c.unit);
    EXPECT_EQ(text, c.text) << c.value;
    const std::optional<double> back = ParseSpinText(text, c.unit);
    ASSERT_TRUE(back) << text;
    // The allowance is half a unit in the last shown place, or 0.1 % of the value for precision
    // -1. With precision 2 it is about 0.005, which covers 1.005 shown as 1.00. The value 9.99951
    // shown as 10 is off by 0.00049, well under 0.00999951.
    EXPECT_NEAR(*back, c.value, c.precision >= 0 ? 0.5000001 * std::pow(10.0, -c.precision) : std::fabs(c.value) * 1e-3)
        << text;
  }
}

// The value is written with the user's decimal separator and read back.
TEST(SpinText, ValuesBeyondNumbersShowAsWordsAndReadAsNoNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  // Infinities and NaN are written as words whatever the precision, and the unit follows after a
  // space.
  const struct {
    double value;
    int precision;
    const char* text;
  } cases[] = {{inf, 0, "INF"}, {inf, -1, "INF"}, {-inf, 2, "-INF px"}, {std::nan(""), -1, "NAN"}, {std::nan(""), 3, "NAN px"}};
  for (const auto& c : cases) {
    // The unit is taken from the expected text, so one row also checks that the unit follows the
    // word.
    const std::string unit = std::string(c.text).ends_with(" px") ? "px" : "";
    EXPECT_EQ(FormatSpinValue(c.value, c.precision, unit), c.text) << c.precision;
    EXPECT_FALSE(ParseSpinText(c.text, unit).has_value()) << c.text;
  }
  // Equal limits clamp nothing: the edit shows the word and reads its minimum.
  TBMSpinEdit edit;
  edit.SetMinValue(7);
  edit.SetMaxValue(7);
  edit.SetPrecision(0);
  // The limits are equal, so nothing clamps the infinity and the text shows the word.
  edit.SetValue(inf);
  EXPECT_EQ(edit.text().toStdString(), "INF");
  // Value() reads the text back. INF is no number, so the result falls back to the minimum, 7.
  EXPECT_DOUBLE_EQ(edit.Value(), 7);
}

TEST(SpinEdit, WritesTheUsersDecimalSeparator) {
  // The optional fourth argument picks the decimal separator; the padding to two decimals still
  // applies.
  EXPECT_EQ(FormatSpinValue(2.5, 2, "mm", ','), "2,50 mm");
  // The old default is kept and put back at the end, so later tests still see '.' as the
  // separator.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    TBMSpinEdit edit;
    // An edit made while German is the default writes a comma and also reads the comma back.
    edit.SetValue(3.25);
    EXPECT_EQ(edit.text().toStdString(), "3,25");
    EXPECT_DOUBLE_EQ(edit.Value(), 3.25);
  }
  QLocale::setDefault(before);
}

class SpinEditTest : public testing::Test {
 protected:
  void SetUp() override {
    // A width of 121 leaves a gauge 117 pixels wide, 2 pixels of border on each side, which
    // SpinGaugeTest relies on.
    edit.resize(121, edit.sizeHint().height());
    // Every change the edit reports bumps the counter, so tests can count reports.
    edit.OnChange = [this](TBMSpinEdit&) { ++changes; };
  }
  std::string Text() const { return edit.text().toStdString(); }
  TBMSpinEdit edit;
  int changes = 0;
};

TEST_F(SpinEditTest, StartsAtZeroInZeroToHundred) {
  EXPECT_EQ(Text(), "0.00");
  EXPECT_EQ(edit.MinValue(), 0);
  EXPECT_EQ(edit.MaxValue(), 100);
  EXPECT_EQ(edit.Precision(), 2);
  // These defaults show that the track bar width and gauge height have starting values before any
  // setter is called.
  EXPECT_EQ(edit.TrackBarWidth(), 150);
  EXPECT_EQ(edit.GuageHeight(), 5);
  EXPECT_EQ(edit.GuageEndColor(), clRed);
  // The arrow cursor replaces the usual text cursor of a line edit.
  EXPECT_EQ(edit.cursor().shape(), Qt::ArrowCursor) << "no text cursor over the value";
}

TEST_F(SpinEditTest, ArrowsStepAndJumpToTheLimits) {
  const struct {
    double from;
    bool up;
    double to;
  } cases[] = {{97, true, 98}, {98, true, 100}, {99.5, true, 100}, {100, true, 100}, {1, false, 0},
               {1.5, false, 0.5}, {0.5, false, 0}, {50, false, 49}, {50.25, true, 51.25}};
  // The rows set where each arrow snaps to a limit. Up from 98 lands on 100, not 99, while down
  // from 1.5 lands on 0.5 and only down from 1 reaches 0.
  for (const auto& c : cases) {
    edit.SetValue(c.from);
    c.up ? edit.UpClick() : edit.DownClick();
    EXPECT_DOUBLE_EQ(edit.Value(), c.to) << c.from << (c.up ? " up" : " down");
  }
  // The keys and the buttons step the same way.
  edit.SetValue(98);
  // The Up and Down keys go through the same stepping as the buttons, so 98 again jumps to 100.
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(Text(), "100.00");
  QTest::keyClick(&edit, Qt::Key_Down);
  EXPECT_EQ(Text(), "99.00");
  QTest::mouseClick(edit.DownButton(), Qt::LeftButton);
  EXPECT_EQ(Text(), "98.00");
  QTest::mouseClick(edit.UpButton(), Qt::LeftButton);
  EXPECT_EQ(Text(), "100.00");

  // Read-only keeps the typing out, not the arrows.
  edit.SetReadOnly(true);
  // From 100, DownClick still steps to 99 while the edit is read-only.
  edit.DownClick();
  EXPECT_EQ(Text(), "99.00");
}

// Equal limits leave a value unclamped, but the arrows still jump to them
// from the last increment on.
TEST_F(SpinEditTest, ArrowsWithEqualLimitsStillJumpToTheLimit) {
  // Setting both limits to 0 turns clamping off, yet the arrows still snap to 0 near it or beyond
  // it.
  edit.SetMinValue(0);
  edit.SetMaxValue(0);
  const struct {
    double from;
    bool up;
    double to;
  } cases[] = {{5, true, 0}, {-0.5, true, 0}, {-1234.5, true, -1233.5}, {0.5, false, 0}, {1, false, 0},
               {3, false, 2}, {-7, false, 0}};
  for (const auto& c : cases) {
    edit.SetValue(c.from);
    // This first check confirms the start value was kept, so the row really tests the arrow and
    // not a clamp.
    ASSERT_DOUBLE_EQ(edit.Value(), c.from) << "equal limits clamp nothing";
    c.up ? edit.UpClick() : edit.DownClick();
    EXPECT_DOUBLE_EQ(edit.Value(), c.to) << c.from << (c.up ? " up" : " down");
  }
}

TEST_F(SpinEditTest, ValuesAreClampedAndChangesReported) {
  // 150 is clamped to the maximum and counts as one change.
  edit.SetValue(150);
  EXPECT_EQ(Text(), "100.00");
  EXPECT_EQ(changes, 1);
  // Setting the value it already has reports nothing.
  edit.SetValue(100);
  EXPECT_EQ(changes, 1) << "the same value again";
  edit.SetValue(-4);
  EXPECT_EQ(Text(), "0.00");
  EXPECT_EQ(changes, 2);
  // Raising the minimum to 10 also moves the current value 0 up to 10.
  edit.SetMinValue(10);
  EXPECT_EQ(Text(), "10.00") << "a new minimum clamps the value";
  edit.SetMinValue(0);
  edit.SetMaxValue(0);
  edit.SetValue(-1234.5);
  EXPECT_EQ(Text(), "-1234.50") << "equal limits mean no limits";
}

TEST_F(SpinEditTest, UnitsAndPrecisionShapeTheText) {
  edit.SetValueUnit("px");
  edit.SetPrecision(0);
  edit.SetValue(12.4);
  EXPECT_EQ(Text(), "12 px");
  EXPECT_DOUBLE_EQ(edit.Value(), 12);
  // Precision is kept within -1 to 6, so 9 becomes 6 and -3 becomes -1.
  edit.SetPrecision(9);
  EXPECT_EQ(edit.Precision(), 6);
  edit.SetPrecision(-3);
  EXPECT_EQ(edit.Precision(), -1);
  const struct {
    int set, stored;
  } widths[] = {{20, 50}, {50, 50}, {180, 180}, {400, 300}};
  // The rows show the track bar width is kept within 50 to 300.
  for (const auto& w : widths) {
    edit.SetTrackBarWidth(w.set);
    EXPECT_EQ(edit.TrackBarWidth(), w.stored) << w.set;
  }
  // The gauge height has no limits of its own.
  for (const int h : {-3, 0, 12}) {
    edit.SetGuageHeight(h);
    EXPECT_EQ(edit.GuageHeight(), h);
  }
}

TEST_F(SpinEditTest, WithAUnitATypedTextEndingInADigitShowsItsValue) {
  // The value of a text that is no number is the minimum, as reading gives.
  const struct {
    const char* before;
    const char* typed;
    const char* shown;
  } cases[] = {{"1", "2", "12.00 mm"}, {"1.2.", "3", "5.00 mm"}, {"1-", "2", "5.00 mm"}, {"4", "x", "4x"}};
  // The text is parsed against the minimum 5, so a text that is no number shows as "5.00 mm".
  edit.SetValueUnit("mm");
  edit.SetMinValue(5);
  for (const auto& c : cases) {
    edit.setText(c.before);
    // The cursor is moved to the end so the typed keys append to the text.
    edit.end(false);
    // "4x" does not end in a digit, so it stays as typed. "1.2.3" and "1-2" end in a digit but are
    // no number, so they become the minimum.
    QTest::keyClicks(&edit, c.typed);
    EXPECT_EQ(Text(), c.shown) << c.before << c.typed;
  }
}

TEST_F(SpinEditTest, ReadingATextThatIsNoNumberRestoresIt) {
  // Reading an unparsable text gives the minimum and rewrites the text formatted.
  edit.SetMinValue(5);
  edit.setText("1.2.3");
  EXPECT_DOUBLE_EQ(edit.Value(), 5);
  EXPECT_EQ(Text(), "5.00");
  // An empty text parses as 0, so the value here is 0 and not the minimum 5.
  edit.setText("");
  EXPECT_DOUBLE_EQ(edit.Value(), 0);
  EXPECT_EQ(Text(), "0.00");
  edit.setText("-");
  EXPECT_DOUBLE_EQ(edit.Value(), 0);
}

TEST_F(SpinEditTest, TypingReportsEveryChangeAndKeepsTheUnit) {
  edit.setFocus();
  edit.selectAll();
  // One change is reported per keystroke. "3x7" stays as typed while its value reads 3.7, with the
  // letter taken as the point.
  QTest::keyClicks(&edit, "3x7");
  EXPECT_EQ(Text(), "3x7");
  EXPECT_DOUBLE_EQ(edit.ValueOfText(), 3.7);
  EXPECT_EQ(changes, 3);

  edit.SetValueUnit("mm");
  edit.selectAll();
  // After the unit is added back, the cursor stays right after the typed 4, so the next digit is
  // inserted before ".00 mm".
  QTest::keyClicks(&edit, "4");
  EXPECT_EQ(Text(), "4.00 mm") << "a text ending in a digit gets its unit back";
  EXPECT_EQ(edit.cursorPosition(), 1);
  QTest::keyClicks(&edit, "2");
  EXPECT_EQ(Text(), "42.00 mm");

  // With the editor off, keys that type are ignored but the arrow keys still step.
  edit.SetEditorEnabled(false);
  edit.selectAll();
  QTest::keyClicks(&edit, "9");
  EXPECT_EQ(Text(), "42.00 mm") << "typing is off";
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(Text(), "43.00 mm") << "the arrows still work";
}

TEST(SpinEdit, LeavingTheEditClampsWhatWasTyped) {
  // Focus only moves in a real, active window, so the test shows one and waits for it.
  QWidget window;
  auto* edit = new TBMSpinEdit(&window);
  auto* other = new QLineEdit(&window);
  other->move(0, 50);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "250");
  EXPECT_EQ(edit->text().toStdString(), "250");
  // Losing focus clamps the typed 250 to 100 and writes it in full format.
  other->setFocus();
  EXPECT_EQ(edit->text().toStdString(), "100.00");
}

class SpinGaugeTest : public SpinEditTest {
 protected:
  // Row 3 lies inside the bar. Row 0 is the frame, checked below.
  QColor GaugePixel(int x) const { return edit.Gauge()->Render().pixelColor(x, 3); }
  QColor Background() const { return edit.palette().color(QPalette::Base); }
  void SetUp() override {
    SpinEditTest::SetUp();
    edit.SetGuageBeginColor(RGB(10, 200, 0));
    edit.SetGuageEndColor(RGB(250, 0, 100));
    // 117 is 121 minus 4 border pixels; 7 is the gauge height 5 plus a frame pixel above and
    // below.
    ASSERT_EQ(edit.Gauge()->width(), 117);
    ASSERT_EQ(edit.Gauge()->height(), 7);
  }
};

TEST_F(SpinGaugeTest, TheBarRunsToTheValueInTheColourBetweenItsEnds) {
  // Value 50 of 0..100 on a 117-pixel gauge: w = 116, the bar ends before
  // Round(50 * 116 / 100 + 1) = 59; B = Round(50 * 256 / 100 + 1) = 129 gives
  // 10 + 129 * 240 / 256 = 130, 200 - 129 * 200 / 256 = 100 (truncated
  // toward zero) and 129 * 100 / 256 = 50.
  edit.SetValue(50);
  EXPECT_EQ(GaugePixel(1), QColor(130, 100, 50));
  EXPECT_EQ(GaugePixel(58), QColor(130, 100, 50));
  EXPECT_EQ(GaugePixel(59), Background());
  // The top row is the frame drawn in the button face colour.
  EXPECT_EQ(edit.Gauge()->Render().pixelColor(30, 0), ToQColor(DesktopColor(TDesktopColor::BtnFace))) << "frame";

  // The full range: B = 257 keeps the end colour.
  edit.SetValue(100);
  // Pixel 115 is the last one inside; pixel 116 is the right frame.
  EXPECT_EQ(GaugePixel(115), QColor(250, 0, 100));
  EXPECT_EQ(GaugePixel(116), ToQColor(DesktopColor(TDesktopColor::BtnFace)));
  edit.SetValue(0);
  EXPECT_EQ(GaugePixel(1), Background()) << "no bar at the minimum";
}

TEST_F(SpinGaugeTest, AroundACentreTheBarGrowsBothWays) {
  edit.SetMinValue(-100);
  // Taking 0 as the centre makes the bar start at the value 0 instead of at the gauge's minimum.
  edit.SetGaugeAroundCenter(0);
  const QColor frame = ToQColor(DesktopColor(TDesktopColor::WindowFrame));
  // Centre at Round(100 * 116 / 200 + 1) = 59; value 50 at Round(150 * 116 / 200 + 1) = 88;
  // B measured from the centre: Round(50 * 256 / 100 + 1) = 129.
  edit.SetValue(50);
  EXPECT_EQ(GaugePixel(58), Background());
  EXPECT_EQ(GaugePixel(59), frame) << "the centre line";
  EXPECT_EQ(GaugePixel(60), QColor(130, 100, 50));
  EXPECT_EQ(GaugePixel(87), QColor(130, 100, 50));
  EXPECT_EQ(GaugePixel(88), Background());
  // Value -50 at Round(50 * 116 / 200 + 1) = 30, the same distance from the centre.
  edit.SetValue(-50);
  EXPECT_EQ(GaugePixel(29), Background());
  EXPECT_EQ(GaugePixel(30), QColor(130, 100, 50));
  EXPECT_EQ(GaugePixel(58), QColor(130, 100, 50));
  EXPECT_EQ(GaugePixel(59), frame);
}

TEST_F(SpinGaugeTest, AGaugeRangeOfNoWidthCountsAsAHundred) {
  // Gauge 5..5: the range is taken as 100. Value 50 ends the bar before
  // Round(45 * 116 / 100 + 1) = 53; B = Round(45 * 256 / 100 + 1) = 116
  // gives 10 + 116 * 240 / 256 = 118, 200 - 116 * 200 / 256 = 110 and
  // 116 * 100 / 256 = 45.
  edit.SetGaugeMinValue(5);
  edit.SetGaugeMaxValue(5);
  edit.SetValue(50);
  EXPECT_EQ(GaugePixel(1), QColor(118, 110, 45));
  EXPECT_EQ(GaugePixel(52), QColor(118, 110, 45));
  EXPECT_EQ(GaugePixel(53), Background());
  // A press at x maps to 5 + 100 * (x + 1) / 115.
  EXPECT_DOUBLE_EQ(edit.Gauge()->ValueAt(60), 5 + 100.0 * 61 / 115);

  // With a gauge range of 0..0 and limits of 20..20, the track position is taken against a range
  // of 100.
  edit.SetGaugeMinValue(0);
  edit.SetGaugeMaxValue(0);
  edit.SetMinValue(20);
  edit.SetMaxValue(20);
  edit.show();
  QTest::mousePress(edit.DropButton(), Qt::LeftButton);
  EXPECT_TRUE(edit.Popup()->isVisible());
  EXPECT_EQ(edit.Popup()->TrackBar()->value(), 300) << "(50 - 20) * 1000 / 100";
  // Dragging the pointer with the button held writes a value from the track, which here shows as
  // 20.00.
  QTest::mouseMove(edit.DropButton(), QPoint(200, 5));
  EXPECT_EQ(Text(), "20.00");
  QTest::mouseRelease(edit.DropButton(), Qt::LeftButton, {}, QPoint(200, 5));
  EXPECT_FALSE(edit.Popup()->isVisible());
}

TEST_F(SpinGaugeTest, TheTrackBarStartsAtTheValueAlsoWithoutLimits) {
  // Equal limits set no limits; the track position then takes a range of
  // 100, as the gauge does, and stays within 0..1000.
  const struct {
    double limit, value;
    int position;
  } cases[] = {{20, 50, 300}, {20, 20, 0}, {20, 27.5, 75}, {20, 150, 1000}, {20, -10, 0}, {0, 64, 640}};
  // Each pass opens the popup with a press and closes it with a release, so every row starts
  // closed.
  edit.show();
  // Positions are capped to 0..1000. For example, 150 with limit 20 gives (150 - 20) * 10 = 1300,
  // kept at 1000, and -10 gives -300, kept at 0.
  for (const auto& c : cases) {
    edit.SetMinValue(c.limit);
    edit.SetMaxValue(c.limit);
    edit.SetValue(c.value);
    QTest::mousePress(edit.DropButton(), Qt::LeftButton);
    EXPECT_EQ(edit.Popup()->TrackBar()->value(), c.position) << c.limit << " " << c.value;
    QTest::mouseRelease(edit.DropButton(), Qt::LeftButton);
    EXPECT_FALSE(edit.Popup()->isVisible());
  }
  // With a range the value's place in it, as before.
  edit.SetMinValue(-50);
  edit.SetMaxValue(150);
  edit.SetValue(0);
  // With limits -50..150, the value 0 sits at 50 * 1000 / 200 = 250.
  QTest::mousePress(edit.DropButton(), Qt::LeftButton);
  EXPECT_EQ(edit.Popup()->TrackBar()->value(), 250);
  QTest::mouseRelease(edit.DropButton(), Qt::LeftButton);
}

TEST_F(SpinGaugeTest, PressingAndDraggingOnTheGaugeSetsTheValue) {
  int ups = 0;
  // The release callback gets the button and modifiers; it must not fire on press or drag.
  edit.OnButtonMouseUP = [&](TBMSpinEdit&, Qt::MouseButton b, Qt::KeyboardModifiers m, int, int) {
    EXPECT_EQ(b, Qt::LeftButton);
    EXPECT_EQ(m, Qt::NoModifier);
    ++ups;
  };
  // x maps to 100 * (x + 1) / (117 - 2).
  QTest::mousePress(edit.Gauge(), Qt::LeftButton, {}, QPoint(56, 3));
  // 100 * 57 / 115 = 49.565, shown rounded as 49.57.
  EXPECT_EQ(Text(), "49.57");
  QTest::mouseMove(edit.Gauge(), QPoint(114, 3));
  EXPECT_EQ(Text(), "100.00");
  QTest::mouseMove(edit.Gauge(), QPoint(0, 3));
  EXPECT_EQ(Text(), "0.00");
  // A gauge increment of 5 rounds dragged values to multiples of 5.
  edit.SetIncrementGauge(5);
  QTest::mouseMove(edit.Gauge(), QPoint(56, 3));
  EXPECT_EQ(Text(), "50.00") << "49.57 snapped to a multiple of 5";
  EXPECT_EQ(ups, 0);
  QTest::mouseRelease(edit.Gauge(), Qt::LeftButton, {}, QPoint(56, 3));
  EXPECT_EQ(ups, 1);
}

TEST_F(SpinGaugeTest, TheTrackBarDropsDownUnderThePointerAndFollowsTheDrag) {
  edit.SetValue(25);
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
  int ups = 0;
  edit.OnButtonMouseUP = [&](TBMSpinEdit&, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
  QToolButton* drop = edit.DropButton();
  // The thumb is placed under the pressed point, so the press itself moves nothing.
  const QPoint press = drop->rect().center();
  QTest::mousePress(drop, Qt::LeftButton, {}, press);
  TPopupForm* popup = edit.Popup();
  ASSERT_TRUE(popup->isVisible());
  TTrackSlider* bar = popup->TrackBar();
  EXPECT_EQ(bar->value(), 250);
  // The popup's length equals the default track bar width, 150.
  EXPECT_EQ(popup->width(), 150);
  const QPoint thumb = bar->mapToGlobal(bar->ThumbRect().center());
  EXPECT_LE((thumb - drop->mapToGlobal(press)).manhattanLength(), 1) << "the thumb lies under the pointer";
  EXPECT_EQ(Text(), "25.00") << "the press alone changes nothing";

  QTest::mouseMove(drop, press + QPoint(30, 0));
  const double moved = edit.ValueOfText();
  EXPECT_GT(moved, 25);
  // The track runs 0..1000 over the range 0..100, so the position is about ten times the value.
  EXPECT_NEAR(bar->value(), moved * 10, 1) << "the thumb follows the value";
  QTest::mouseMove(drop, press + QPoint(400, 40));
  EXPECT_EQ(Text(), "100.00");
  QTest::mouseMove(drop, press - QPoint(400, 0));
  EXPECT_EQ(Text(), "0.00");
  edit.SetIncrementGauge(10);
  // With an increment of 10, each value written by the drag is a multiple of 10.
  QTest::mouseMove(drop, press + QPoint(17, 0));
  EXPECT_EQ(std::fmod(edit.ValueOfText(), 10), 0) << Text();
  QTest::mouseRelease(drop, Qt::LeftButton, {}, press + QPoint(17, 0));
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(ups, 1);
}

TEST_F(SpinGaugeTest, AVerticalTrackBarRisesWithTheValue) {
  edit.SetTrackBarOrientation(trVertical);
  // In vertical orientation the width setting becomes the popup's height.
  edit.SetTrackBarWidth(120);
  edit.SetValue(50);
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
  QToolButton* drop = edit.DropButton();
  const QPoint press = drop->rect().center();
  QTest::mousePress(drop, Qt::LeftButton, {}, press);
  ASSERT_TRUE(edit.Popup()->isVisible());
  EXPECT_EQ(edit.Popup()->height(), 120);
  // Moving the pointer up raises the value and moving it down lowers it.
  QTest::mouseMove(drop, press - QPoint(0, 20));
  EXPECT_GT(edit.ValueOfText(), 50);
  QTest::mouseMove(drop, press + QPoint(0, 20));
  EXPECT_LT(edit.ValueOfText(), 50);
  QTest::mouseRelease(drop, Qt::LeftButton, {}, press);
  EXPECT_FALSE(edit.Popup()->isVisible());
}

TEST_F(SpinGaugeTest, TheTrackBarThumbIsFifteenPixelsAcrossTheChannel) {
  for (const TTrackBarOrientation o : {trHorizontal, trVertical}) {
    edit.SetTrackBarOrientation(o);
    // The thumb rectangle is checked without showing the popup, in both orientations.
    const QRect thumb = edit.Popup()->TrackBar()->ThumbRect();
    EXPECT_EQ(o == trHorizontal ? thumb.height() : thumb.width(), 15) << "orientation " << o;
  }
}

TEST_F(SpinGaugeTest, TheDropButtonShowsOnlyWhenTheTrackBarIsOn) {
  edit.show();
  EXPECT_TRUE(edit.DropButton()->isVisible());
  const int withButton = edit.ButtonPanel()->width();
  edit.SetTrackBarEnabled(false);
  EXPECT_FALSE(edit.DropButton()->isVisible());
  // Hiding the drop button frees its 13-pixel column, and the panel stays right-aligned.
  EXPECT_EQ(edit.ButtonPanel()->width(), withButton - 13);
  EXPECT_EQ(edit.ButtonPanel()->geometry().right(), edit.width() - 3) << "the panel stays at the right";
}

TEST_F(SpinEditTest, PanelGaugeAndTextTakeTheirPlacesForEachGaugeHeight) {
  // Widget coordinates: the inside starts 2 pixels in, so the gauge's inside
  // top H - gauge - 5 lies at H - gauge - 3; the panel is H - gauge - 4 high.
  struct Case {
    int height, gauge, trackBar;
  };
  edit.show();  // a hidden control lays itself out only when shown
  for (const Case c : {Case{40, 5, 1}, Case{40, 5, 0}, Case{60, 9, 1}, Case{60, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << ", gauge " << c.gauge << ", bar " << c.trackBar);
    edit.SetGuageHeight(c.gauge);
    edit.SetTrackBarEnabled(c.trackBar != 0);
    edit.resize(121, c.height);
    // Each button column is 13 wide, plus 3. For example, height 40, gauge 5 and bar on give a
    // 29-wide panel at x 90, 31 pixels high, with the gauge at y 32 and 7 pixels high.
    const int panelWidth = 13 + (c.trackBar ? 13 : 0) + 3;
    EXPECT_EQ(edit.ButtonPanel()->geometry(), QRect(121 - 2 - panelWidth, 2, panelWidth, c.height - c.gauge - 4));
    EXPECT_EQ(edit.Gauge()->geometry(), QRect(2, c.height - c.gauge - 3, 117, c.gauge + 2));
    // The up and down buttons share the panel's height less 2 pixels.
    EXPECT_EQ(edit.UpButton()->height() + edit.DownButton()->height(), c.height - c.gauge - 6);
    if (c.trackBar) {
      EXPECT_EQ(edit.DropButton()->height(), c.height - c.gauge - 6);
    }
    // A bottom margin of -1 gives the text one extra pixel of height.
    EXPECT_EQ(edit.textMargins(), QMargins(0, 0, 0, -1)) << "the text has the whole inside, a pixel taller";
  }
}

TEST_F(SpinEditTest, TheLowestHeightTakesAQuarterOfTheSmallerOfSystemAndOwnText) {
  // Text height + the smaller of the system's and the font's text height div
  // 4 + 4 border rows + gauge + 3: a font much larger than the system's adds
  // only a quarter of the system's text.
  const int system = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).height();
  struct Case {
    int pixelSize, gauge;
  };
  // The fonts are set relative to the system font's height: well above it, and smaller. With a
  // font four times the system height, only system / 4 is added.
  for (const Case c : {Case{4 * system, 5}, Case{3 * system, 9}, Case{std::max(2, system / 3), 5}}) {
    SCOPED_TRACE(testing::Message() << "font " << c.pixelSize << " px, gauge " << c.gauge);
    QFont font = edit.font();
    font.setPixelSize(c.pixelSize);
    edit.setFont(font);
    edit.SetGuageHeight(c.gauge);
    const int text = QFontMetrics(font).height();
    const int quarter = (text > system ? system : text) / 4;
    const int lowest = text + quarter + 4 + c.gauge + 3;
    EXPECT_EQ(edit.minimumSizeHint().height(), lowest);
    // Asking for a height of 1 is raised to the lowest height.
    edit.resize(121, 1);
    EXPECT_EQ(edit.height(), lowest) << "never lower";
  }
}

TEST_F(SpinEditTest, TheDropButtonGlyphFollowsTheOrientation) {
  EXPECT_EQ(edit.DropButton()->arrowType(), Qt::DownArrow);
  edit.SetTrackBarOrientation(trVertical);
  // The vertical bar shows a left arrow, and switching back restores the down arrow.
  EXPECT_EQ(edit.DropButton()->arrowType(), Qt::LeftArrow);
  edit.SetTrackBarOrientation(trHorizontal);
  EXPECT_EQ(edit.DropButton()->arrowType(), Qt::DownArrow);
}

}  // namespace
