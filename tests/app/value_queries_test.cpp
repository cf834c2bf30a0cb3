/*
 * Drives the modal value queries through their windows and checks what comes back in the option
 * records. A test sets a window's fields either through a QueryAnswer, which runs a lambda on the
 * window and then answers with a code (1 ends it as Ok, 2 as Cancel), or through a runner given to
 * SetValueQueryRunner that shows the window, types real keys and returns its result.
 * InputQueryValue uses TModalform1, InputQueryTwoValues uses TModalform2 and InputQuerySliders
 * uses TModalform_slider3. On Ok the first two write limited values back into their records, while
 * the slider query writes none. A runner stays set until it is cleared with nullptr.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include "app/value_queries.h"
#include "dialogs/lslider.h"
#include "app_fixtures.h"

namespace {

using apptest::QueryAnswer;

// Every record gets an increment of 1. Caption and label default to empty, and the two-value title
// shows an empty second caption as a trailing space.
TInputQueryOptions Options(double min, double max, double value, const char* caption = "", const char* label = "") {
  TInputQueryOptions o;
  o.MinValue = min;
  o.MaxValue = max;
  o.Increment = 1;
  o.Value = value;
  o.Caption = caption;
  o.LabelText = label;
  return o;
}

// Each case types into the field and answers Ok, and the value is limited only at that point. So
// "500" ends as 120, the maximum, and "-4", "abc" and the empty text all end as the minimum 1.
TEST(ValueQueryTest, OneValueIsLimitedAtOk) {
  apptest::ScreenOverride screen(1024, 768);
  const struct {
    const char* typed;
    double expected;
  } cases[] = {{"500", 120}, {"abc", 1}, {"", 1}, {"37", 37}, {"2.5", 2.5}, {"-4", 1}};
  for (const auto& c : cases) {
    TInputQueryOptions o = Options(1, 120, 10, "Zoom");
    QueryAnswer answer([&](QDialog& w) { static_cast<TModalform1&>(w).SpinEdit1->Edit()->setText(c.typed); }, 1);
    EXPECT_TRUE(InputQueryValue(o));
    EXPECT_EQ(o.Value, c.expected) << "typed \"" << c.typed << "\"";
    EXPECT_EQ(answer.title, "Zoom");
    EXPECT_TRUE(answer.stayOnTop);
  }
}

// A long caption must appear only as the window title, with no QLabel inside. The window must also
// be wider than the title's text as the window's own font measures it.
TEST(ValueQueryTest, TheOneValueWindowShowsItsCaptionOnlyAsItsTitle) {
  TInputQueryOptions o = Options(1, 120, 10, "Change Undo Buffer size for current project", "Size");
  std::vector<std::string> texts;
  int width = 0, titleWidth = 0;
  QueryAnswer answer(
      [&](QDialog& w) {
        for (auto* label : w.findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
        width = w.width();
        titleWidth = w.fontMetrics().horizontalAdvance(w.windowTitle());
      },
      1);
  EXPECT_TRUE(InputQueryValue(o));
  EXPECT_EQ(answer.title, "Change Undo Buffer size for current project");
  EXPECT_TRUE(texts.empty()) << "the window holds a label: " << (texts.empty() ? "" : texts[0]);
  EXPECT_GT(width, titleWidth) << "the title is cut";
}

// Types into a field with real key presses, then confirms: a click on "Ok"
// (the field loses its focus first) or the Enter key in the field.
int TypeAndConfirm(QDialog& w, TFloatSpinEdit* spin, const char* keys, QPushButton* ok, bool enter = false) {
  // The window has to be shown and active before focus and key events reach the field as they
  // would for a user.
  w.show();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  spin->setFocus();
  // Selecting all makes the typed keys replace the starting 10 instead of joining it.
  spin->selectAll();
  QTest::keyClicks(spin, keys);
  if (enter) {
    QTest::keyClick(spin, Qt::Key_Return);
  } else {
    QTest::mouseClick(ok, Qt::LeftButton);
  }
  // The dialog's result code is what the runner hands back to the query.
  return w.result();
}

// Typing "500" must give the limit 120, not a prefix such as 50 that fits the range. Likewise
// "121" gives 120 and "0" gives 1, whether confirmed by Ok or by Enter.
TEST(ValueQueryTest, TypedValuesAreLimitedNotCutToAPrefix) {
  const struct {
    const char* keys;
    bool enter;
    double expected;
  } cases[] = {
      {"500", false, 120}, {"500", true, 120}, {"121", false, 120}, {"0", false, 1},  {"-4", false, 1},
      {"37", false, 37},   {"2.5", true, 2.5}, {"abc", false, 1},   {"abc", true, 1},
      {"1x2", false, 1},
  };
  for (const auto& c : cases) {
    TInputQueryOptions o = Options(1, 120, 10, "Brush Size");
    SetValueQueryRunner([&](QDialog& w) {
      auto& f = static_cast<TModalform1&>(w);
      return TypeAndConfirm(w, f.SpinEdit1, c.keys, f.BitBtn1, c.enter);
    });
    EXPECT_TRUE(InputQueryValue(o)) << c.keys;
    EXPECT_EQ(o.Value, c.expected) << "typed \"" << c.keys << "\"" << (c.enter ? " and Enter" : " and Ok");
    // The runner captures c by reference, so it is cleared before the case goes out of scope and
    // no later query reuses it.
    SetValueQueryRunner(nullptr);
  }
}

TEST(ValueQueryTest, BothTypedValuesOfTheTwoValueQueryAreLimited) {
  TInputQueryOptions a = Options(1, 1000, 20, "Grid"), b = Options(1, 1000, 20);
  SetValueQueryRunner([&](QDialog& w) {
    auto& f = static_cast<TModalform2&>(w);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    f.SpinEdit1->setFocus();
    f.SpinEdit1->selectAll();
    QTest::keyClicks(f.SpinEdit1, "5000");
    // Moving to the second field finishes the first.
    f.SpinEdit2->setFocus();
    // The first field already shows 1000 once it loses its focus, before Ok is pressed.
    EXPECT_EQ(f.SpinEdit1->text().toStdString(), "1000");
    f.SpinEdit2->selectAll();
    QTest::keyClicks(f.SpinEdit2, "64");
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    return w.result();
  });
  EXPECT_TRUE(InputQueryTwoValues(a, b, false, 1.0));
  SetValueQueryRunner(nullptr);
  EXPECT_EQ(a.Value, 1000);
  EXPECT_EQ(b.Value, 64);
}

// The spin edit takes the record's limits, increment and value as they are;
// limits the wrong way round are not put in order, and "Ok" still limits the
// answer to Min(Max(value, MinValue), MaxValue).
TEST(ValueQueryTest, TheSpinEditShowsTheRecord) {
  // In the reversed case the field's range ends as 10..10, so it shows 10. Ok then limits it to
  // Min(Max(10, 10), 5) = 5.
  const struct {
    double min, max, value, increment;
    const char* text;  // what the field shows
    double answer;     // "Ok" with nothing typed
  } cases[] = {
      {-5, 50, 12.5, 0.5, "12.5", 12.5},
      {10, 5, 7, 1, "10", 5},  // reversed limits: the field holds its minimum only
  };
  for (const auto& c : cases) {
    TInputQueryOptions o = Options(c.min, c.max, c.value);
    o.Increment = c.increment;
    // std::to_string writes six decimals, so a failure reads as "-5.000000..50.000000".
    const std::string what = std::to_string(c.min) + ".." + std::to_string(c.max);
    QueryAnswer answer(
        [&](QDialog& w) {
          auto* spin = static_cast<TModalform1&>(w).SpinEdit1;
          EXPECT_EQ(spin->minimum(), c.min) << what;
          // The field's maximum is expected to be the larger limit: with 10 and 5 it is 10.
          EXPECT_EQ(spin->maximum(), std::max(c.min, c.max)) << what;
          EXPECT_EQ(spin->singleStep(), c.increment) << what;
          EXPECT_EQ(spin->text().toStdString(), c.text) << what;
        },
        1);
    EXPECT_TRUE(InputQueryValue(o));
    EXPECT_EQ(o.Value, c.answer) << what;
  }
}

TEST(ValueQueryTest, CancelLeavesEveryRecordAsItWas) {
  // Each window has a field or slider moved to 8 before Cancel, yet every record keeps its
  // starting value.
  TInputQueryOptions a = Options(1, 9, 3), b = Options(1, 9, 4), c = Options(1, 9, 5);
  {
    QueryAnswer answer([](QDialog& w) { static_cast<TModalform1&>(w).SpinEdit1->Edit()->setText("8"); }, 2);
    EXPECT_FALSE(InputQueryValue(a));
  }
  {
    QueryAnswer answer([](QDialog& w) { static_cast<TModalform2&>(w).SpinEdit1->setValue(8); }, 2);
    EXPECT_FALSE(InputQueryTwoValues(a, b, false, 1.0));
  }
  {
    QueryAnswer answer([](QDialog& w) { static_cast<TModalform_slider3&>(w).LSlider1->SetSliderPos(8); }, 2);
    EXPECT_FALSE(InputQuerySliders(a, b, c));
  }
  EXPECT_EQ(a.Value, 3);
  EXPECT_EQ(b.Value, 4);
  EXPECT_EQ(c.Value, 5);
}

TEST(ValueQueryTest, TwoValuesTakeBothCaptionsAndLabels) {
  TInputQueryOptions a = Options(1, 10000, 800, "Increase Work Area", "Width:");
  TInputQueryOptions b = Options(1, 10000, 600, "", "Height:");
  std::string label1, label2;
  QueryAnswer answer(
      [&](QDialog& w) {
        auto& f = static_cast<TModalform2&>(w);
        label1 = f.Label1->text().toStdString();
        label2 = f.Label2->text().toStdString();
        f.SpinEdit1->Edit()->setText("20000");
        f.SpinEdit2->Edit()->setText("640");
      },
      1);
  EXPECT_TRUE(InputQueryTwoValues(a, b, false, 1.0));
  // The title joins both captions with a space, so the empty second caption leaves a trailing one.
  // The typed 20000 is limited to the maximum 10000.
  EXPECT_EQ(answer.title, "Increase Work Area ");
  EXPECT_EQ(label1, "Width:");
  EXPECT_EQ(label2, "Height:");
  EXPECT_EQ(a.Value, 10000);
  EXPECT_EQ(b.Value, 640);
}

// With ratio 1.5 the first field starts at 4.5 / 1.5 = 3, not the record's 2. Setting the first to
// 10 gives 10 * 1.5 = 15. Setting the second to 7 gives 7 / 1.5 = 4.666..., shown as 4.67, and the
// second stays 7. Setting the second to 0 leaves the first at 4.67, and Ok stores that rounded
// 4.67.
TEST(ValueQueryTest, LinkedValuesFollowTheRatioWithTwoDecimals) {
  TInputQueryOptions a = Options(0, 1000, 2), b = Options(0, 1000, 4.5);
  QueryAnswer answer(
      [](QDialog& w) {
        auto& f = static_cast<TModalform2&>(w);
        EXPECT_TRUE(f.Linked);
        EXPECT_EQ(f.Ratio, 1.5);
        EXPECT_EQ(f.SpinEdit2->value(), 4.5);
        EXPECT_EQ(f.SpinEdit1->text().toStdString(), "3") << "the second value sets the first through the ratio";
        f.SpinEdit1->setValue(10);
        EXPECT_EQ(f.SpinEdit2->text().toStdString(), "15");
        f.SpinEdit2->setValue(7);
        EXPECT_EQ(f.SpinEdit1->text().toStdString(), "4.67");
        EXPECT_EQ(f.SpinEdit2->value(), 7) << "the boxes fed each other";
        f.SpinEdit2->setValue(0);
        EXPECT_EQ(f.SpinEdit1->value(), 4.67) << "an empty product keeps the other value";
      },
      1);
  EXPECT_TRUE(InputQueryTwoValues(a, b, true, 1.5));
  EXPECT_EQ(a.Value, 4.67);
  EXPECT_EQ(b.Value, 0);
}

TEST(ValueQueryTest, UnlinkedValuesAreIndependent) {
  TInputQueryOptions a = Options(0, 100, 2), b = Options(0, 100, 3);
  QueryAnswer answer(
      [](QDialog& w) {
        auto& f = static_cast<TModalform2&>(w);
        // With Linked false the ratio 2.0 has no effect: the second field stays 3 when the first
        // becomes 50.
        f.SpinEdit1->setValue(50);
        EXPECT_EQ(f.SpinEdit2->value(), 3);
      },
      1);
  EXPECT_TRUE(InputQueryTwoValues(a, b, false, 2.0));
}

TEST(ValueQueryTest, TwoDecimalFormat) {
  const struct {
    double v;
    const char* text;
  } cases[] = {{0, ""}, {15, "15"}, {4.666666, "4.67"}, {0.5, ".5"}, {1234.5, "1234.5"}, {-2.25, "-2.25"}};
  // Zero gives an empty text, the leading zero of 0.5 is dropped, 4.666666 is rounded to 4.67, and
  // no trailing zeros are kept.
  for (const auto& c : cases) EXPECT_EQ(FormatTwoDecimals(c.v), c.text) << c.v;
}

// The records' values round half to even onto whole slider positions: 2.5 to 2, 3.5 to 4, and the
// second range 0.5..20.5 to 0..20.
TEST(ValueQueryTest, SlidersStartRoundedAndReportEveryMove) {
  TInputQueryOptions a = Options(0, 10, 2.5, "Mix", "Red"), b = Options(0.5, 20.5, 3.5, "it", "Green"),
                     c = Options(-3, 3, -1, "", "Blue");
  std::vector<std::pair<QObject*, std::vector<double>>> calls;
  // Only the first record carries OnChange, yet each call gets the moved slider as sender and all
  // three positions.
  a.OnChange = [&](QObject* sender, const std::vector<double>& v) { calls.push_back({sender, v}); };
  TLSlider* moved = nullptr;
  int expectedPos = 0;
  QueryAnswer answer(
      [&](QDialog& w) {
        auto& f = static_cast<TModalform_slider3&>(w);
        EXPECT_EQ(f.LSlider1->SliderPos(), 2) << "2.5 rounds to the even 2";
        EXPECT_EQ(f.LSlider2->MinValue(), 0);
        EXPECT_EQ(f.LSlider2->MaxValue(), 20);
        EXPECT_EQ(f.LSlider2->SliderPos(), 4);
        EXPECT_EQ(f.LSlider3->SliderPos(), -1);
        EXPECT_TRUE(f.LSlider1->ShowUnits());
        EXPECT_EQ(f.Label3->text().toStdString(), "Blue");
        EXPECT_TRUE(calls.empty()) << "placing the sliders reported a move";
        // A drag of the second slider's thumb to its right end.
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        moved = f.LSlider2;
        // The press starts at the thumb's present position, so the move drags the thumb to the
        // right edge, which is position 20.
        const QPoint from(moved->ValueToPos(), moved->height() / 2), to(moved->width() - 1, moved->height() / 2);
        QTest::mousePress(moved, Qt::LeftButton, {}, from);
        QTest::mouseMove(moved, to);
        QTest::mouseRelease(moved, Qt::LeftButton, {}, to);
        expectedPos = moved->SliderPos();
        EXPECT_EQ(f.LSlider2->toolTip().toStdString(), std::to_string(expectedPos));
      },
      1);
  EXPECT_TRUE(InputQuerySliders(a, b, c));
  // The slider title also joins the captions with a space: "Mix" and "it" give "Mix it".
  EXPECT_EQ(answer.title, "Mix it");
  EXPECT_EQ(expectedPos, 20);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, moved);
  EXPECT_EQ(calls.back().second, (std::vector<double>{2, 20, -1}));
  EXPECT_EQ(a.Value, 2.5) << "the slider query writes no record";
  EXPECT_EQ(b.Value, 3.5);
}

// Even with a 1600 by 1200 screen override the form keeps point size 10, its object name and its
// button texts.
TEST(ValueQueryTest, WindowsAreScaledLikeEveryOther) {
  apptest::ScreenOverride screen(1600, 1200);
  TModalform1 form;
  EXPECT_EQ(form.objectName().toStdString(), "Modalform1");
  EXPECT_EQ(form.BitBtn1->text().toStdString(), "Ok");
  EXPECT_EQ(form.BitBtn2->text().toStdString(), "Cancel");
  EXPECT_EQ(form.font().pointSize(), 10);
}

}  // namespace
