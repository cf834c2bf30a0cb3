// The Gradients window: stops added, deleted, inverted and resized, the
// colour spin edit, the strip and the geometry preview, ".gdt" files and the
// last gradient kept between sessions.
#include "dialogs/gradients_window.h"

#include <gtest/gtest.h>

#include <QTest>
#include "common/spin_arrows.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "dialogs/color_swatch.h"
#include "dialogs/fake_dialog_host.h"
#include "platform/exceptions.h"
#include "dialogs/up_down.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Copies the stop percents out so each check compares a whole vector in one line; in every case
// checked here they add up to 100.
std::vector<int> Positions(const TGradientsWindow& g) { return g.FGradient.Positions; }

// Each test gets its own fake host, and message-box texts are collected instead of shown, so a
// test can count and read them.
class GradientsWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each text is recorded and answered with mrOk, so code that shows a box carries on as if it
    // was acknowledged.
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(m);
      return int(mrOk);
    });
  }
  // The hook captures this fixture, so it is cleared before the fixture goes away.
  void TearDown() override { SetMessageHook(nullptr); }
  // Passed to every window; it stands in for the folders, queries and commands the window asks
  // for.
  TFakeDialogHost host;
  std::vector<std::string> messages;
};

// A new window holds two stops at 50 and 50, from black to white, with the colour panel hidden and
// the 256-entry ramp running from red 0 to red 255.
TEST_F(GradientsWindowTest, StartsWithBlackToWhiteRolledUp) {
  TGradientsWindow g(host);
  ASSERT_EQ(g.FStopCount(), 2);
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[0]), clBlack);
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[1]), clWhite);
  EXPECT_EQ(Positions(g), (std::vector<int>{50, 50}));
  EXPECT_FALSE(g.ColorPanelShown());
  EXPECT_EQ(g.SpinEdit1->value(), 2);
  EXPECT_EQ(g.Label8->text().toStdString(), "Linear");
  EXPECT_TRUE(g.Label8->toolTip().isEmpty()) << "the type label carries no hint";
  EXPECT_EQ(g.FColorRamp[0].rgbtRed, 0);
  EXPECT_EQ(g.FColorRamp[255].rgbtRed, 255);
  // Rolled up the window is 1.36 times its top panel high.
  const int top = g.TopPanel->sizeHint().height();
  // For example, a top panel 100 pixels high gives a rolled-up window 136 pixels high.
  EXPECT_EQ(g.height(), int(std::lround(top * 1.36)));
  EXPECT_FALSE(g.ColorProperties1->isChecked());
  // The roll button and the ColorProperties1 menu item drive the same state, so the item's check
  // mark follows either one.
  g.RollButton->click();
  EXPECT_TRUE(g.ColorPanelShown());
  EXPECT_TRUE(g.ColorProperties1->isChecked());
  const int full = g.height();
  // GT against one less amounts to "at least the top panel plus the colour panel".
  EXPECT_GT(full, top + g.ColorPanel->sizeHint().height() - 1) << "the full height holds the colour panel";
  g.ColorProperties1->trigger();
  EXPECT_FALSE(g.ColorPanelShown());
  EXPECT_EQ(g.height(), int(std::lround(top * 1.36)));
  g.RollButton->click();
  // Rolling down again restores exactly the earlier full height.
  EXPECT_EQ(g.height(), full);
}

// Three stops share 100 as 33 each, and the remainder of 1 goes to the last stop. Deleting stop 0
// gives its 33 to its neighbour, so 33 + 33 = 66 and 34 remain, and the old white stop becomes
// index 0.
TEST_F(GradientsWindowTest, AddingAndDeletingStopsSharesThePercents) {
  TGradientsWindow g(host);
  g.AddColor(clRed);
  ASSERT_EQ(g.FStopCount(), 3);
  EXPECT_EQ(Positions(g), (std::vector<int>{33, 33, 34}));
  EXPECT_EQ(g.FSelectedStop, 2);
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[2]), clRed);
  EXPECT_EQ(g.SpinEdit1->value(), 3);
  g.DeleteStop(0);
  EXPECT_EQ(Positions(g), (std::vector<int>{66, 34}));
  EXPECT_EQ(g.FSelectedStop, 0);
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[0]), clWhite);
  EXPECT_TRUE(messages.empty());
  // Two stops is the floor: the delete is refused, and kTwoColorsMessage goes through the message
  // hook.
  g.DeleteStop(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], kTwoColorsMessage);
  EXPECT_EQ(g.FStopCount(), 2);
  // Index 7 is past the last stop and -1 is before the first, so neither call changes the count.
  g.InsertColorAfter(7, clRed);
  g.SetStopColor(-1, clRed);
  EXPECT_EQ(g.FStopCount(), 2) << "indices outside the stops are ignored";
  // Sixty additions stop growing at kMaxGradientStops.
  for (int i = 0; i < 60; ++i) g.AddColor(clBlue);
  EXPECT_EQ(g.FStopCount(), kMaxGradientStops);
}

// The middle triple reads back as clRed, so its last brace value is the red channel. With three
// stops the middle one stays in place while the outer colours and transparencies swap; the
// positions 20, 30, 50 do not move.
TEST_F(GradientsWindowTest, InvertingExchangesColoursAndTransparenciesOnly) {
  TGradientsWindow g(host);
  g.FGradient.Colors = {{0, 0, 0}, {0, 0, 255}, {255, 255, 255}};
  g.FGradient.Transparencies = {0, 50, 100};
  g.FGradient.Positions = {20, 30, 50};
  g.InvertGradient();
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[0]), clWhite);
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[1]), clRed);
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[2]), clBlack);
  EXPECT_EQ(g.FGradient.Transparencies, (std::vector<int>{100, 50, 0}));
  EXPECT_EQ(Positions(g), (std::vector<int>{20, 30, 50}));
}

// UpDown5 holds the selected stop's percent. Going from 59 to 60 takes the 1 from the neighbour,
// giving 60 and 40. From 99, a step to 100 would leave the neighbour 0, so the stops stay at 99
// and 1 and the spin still shows 99.
TEST_F(GradientsWindowTest, APercentMovesTheDifferenceToTheNeighbour) {
  TGradientsWindow g(host);
  g.RollButton->click();
  g.show();
  g.FSelectedStop = 0;
  g.UpDown5->SetPosition(59);
  testsupport::ClickSpinArrow(g.UpDown5, true);
  EXPECT_EQ(Positions(g), (std::vector<int>{60, 40}));
  g.UpDown5->SetPosition(99);
  testsupport::ClickSpinArrow(g.UpDown5, true);
  EXPECT_EQ(Positions(g), (std::vector<int>{99, 1}));
  EXPECT_EQ(g.UpDown5->value(), 99);
  g.FSelectedStop = 1;  // the last stop moves its left neighbour
  g.SetStopPosition(1, 30);
  EXPECT_EQ(Positions(g), (std::vector<int>{70, 30}));
  // UpDown1 is the red channel of the selected stop (stop 1 here): 199 plus one click up gives
  // 200.
  g.UpDown1->SetPosition(199);
  testsupport::ClickSpinArrow(g.UpDown1, true);
  EXPECT_EQ(g.FGradient.Colors[1].rgbtRed, 200);
  // Held on its arrows a value waits for the release.
  const QPoint up = testsupport::SpinArrowPoint(g.UpDown1, true);
  QTest::mousePress(g.UpDown1, Qt::LeftButton, Qt::NoModifier, up);
  g.UpDown1->setValue(90);
  EXPECT_EQ(g.FGradient.Colors[1].rgbtRed, 200) << "not while the arrow is held";
  QTest::mouseRelease(g.UpDown1, Qt::LeftButton, Qt::NoModifier, up);
  EXPECT_EQ(g.FGradient.Colors[1].rgbtRed, 90);
}

// Only the release of the arrows changes the gradient: a value typed or
// stepped by keyboard waits for the next click on the arrows.
TEST_F(GradientsWindowTest, TypedOrKeyedValuesWaitForTheArrows) {
  TGradientsWindow g(host);
  g.RollButton->click();
  g.show();
  g.FSelectedStop = 0;
  const std::vector<int> positions = Positions(g);
  const int red = g.FGradient.Colors[0].rgbtRed;
  g.UpDown1->setFocus();
  g.UpDown1->Edit()->selectAll();
  QTest::keyClicks(g.UpDown1, "77");
  QTest::keyClick(g.UpDown1, Qt::Key_Up);
  g.UpDown5->setFocus();
  g.UpDown5->Edit()->selectAll();
  QTest::keyClicks(g.UpDown5, "30");
  // "77" typed and then Key_Up would make the spin 78, yet the gradient still holds the old red
  // and the old percents.
  EXPECT_EQ(g.FGradient.Colors[0].rgbtRed, red);
  EXPECT_EQ(Positions(g), positions);
  // The down arrow takes the spin from 78 to 77, and only this release writes 77 into the stop.
  testsupport::ClickSpinArrow(g.UpDown1, false);
  EXPECT_EQ(g.FGradient.Colors[0].rgbtRed, 77);
}

// Each stepUp adds one stop, so three steps take two stops to five, and the new last stop is
// black.
TEST_F(GradientsWindowTest, TheColoursSpinEditAddsOrRemovesOneStopPerChange) {
  TGradientsWindow g(host);
  g.SpinEdit1->stepUp();
  g.SpinEdit1->stepUp();
  g.SpinEdit1->stepUp();
  EXPECT_EQ(g.FStopCount(), 5);
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[4]), clBlack);
  TGradientsWindow h(host);
  // Jumping from 2 to 5 in one change still adds a single stop, and the spin is set back to the
  // real count, 3.
  h.SpinEdit1->setValue(5);  // typed at once: one stop
  EXPECT_EQ(h.FStopCount(), 3);
  EXPECT_EQ(h.SpinEdit1->value(), 3);
  h.SpinEdit1->setValue(2);
  EXPECT_EQ(h.FStopCount(), 2);
}

// On 300 pixels each percent is 3 pixels, so 33 percent ends at 99 and 66 percent at 198, and the
// last band takes the rest up to 300. A band's end pixel belongs to the next stop, so pixel 99 is
// stop 1.
TEST_F(GradientsWindowTest, TheStripSelectsByBandAndDragsTheBoundary) {
  TGradientsWindow g(host);
  g.AddColor(clRed);  // 33, 33, 34 over a 300-pixel strip: bands end at 99, 198, 300
  EXPECT_EQ(g.Bands(), (std::vector<int>{99, 198, 300}));
  EXPECT_EQ(g.StopAt(0), 0);
  EXPECT_EQ(g.StopAt(99), 1);
  EXPECT_EQ(g.StopAt(299), 2);
  // The press at x 120 falls in the second band (99 to 197), so it selects stop 1 and starts a
  // possible drag.
  g.StripMouseDown({120, 10}, Qt::LeftButton);
  EXPECT_EQ(g.FSelectedStop, 1);
  g.StripMouseMove({123, 12});  // within the 5-pixel threshold: a click
  EXPECT_EQ(Positions(g), (std::vector<int>{33, 33, 34}));
  // The drag is measured from the press: 150 - 120 = 30 pixels, which is 10 percent, so stop 1
  // goes from 33 to 43 and stop 2 from 34 to 24.
  g.StripMouseMove({150, 10});  // 30 px = 10 percent to the right
  EXPECT_EQ(Positions(g), (std::vector<int>{33, 43, 24}));
  // 123 - 120 = 3 pixels, which is 1 percent from the press, giving 34 and 33.
  g.StripMouseMove({123, 10});  // once dragging, every pixel counts: 1 percent
  EXPECT_EQ(Positions(g), (std::vector<int>{33, 34, 33}));
  g.StripMouseMove({150, 60});  // off the strip: nothing
  EXPECT_EQ(Positions(g), (std::vector<int>{33, 34, 33}));
  // 140 pixels would be 46 percent, more than the neighbour's 34, so the move is dropped.
  g.StripMouseMove({260, 10});  // would leave the neighbour nothing: kept
  EXPECT_EQ(Positions(g), (std::vector<int>{33, 34, 33}));
  g.StripMouseUp(260, Qt::LeftButton, {});
  g.StripMouseMove({200, 10});
  EXPECT_EQ(Positions(g), (std::vector<int>{33, 34, 33})) << "released";
  // Stop 1 (white) trades places with stop 0 and stays selected, now at index 0.
  g.MoveColor(-1);
  EXPECT_EQ(g.FSelectedStop, 0);
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[0]), clWhite);
  g.MoveColor(-1);
  EXPECT_EQ(g.FSelectedStop, 0) << "nothing left of the first stop";
}

// The preview is 60 by 40, so its centre is at 30,20. Points straight above or below both give
// pi/2. At 40,30 the offset is +10,+10, giving pi/4; at 20,30 it is -10,+10, giving 3pi/4; at
// 20,10 it is -10,-10, giving -3pi/4.
TEST_F(GradientsWindowTest, PreviewClicksSetTheAngleOrTheCentre) {
  TGradientPreview p;
  p.resize(60, 40);
  const struct {
    int x, y;
    double angle;
  } cases[] = {{30, 5, kPi / 2},
               {30, 35, kPi / 2},
               {40, 30, std::atan(10.0 / 10)},
               {20, 30, kPi - std::atan(10.0 / 10)},
               {20, 10, std::atan(10.0 / 10) - kPi}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(p.AngleAt(c.x, c.y), c.angle) << c.x << "," << c.y;
  TGradientsWindow g(host);
  // Type 1 is the circular gradient, where a release in the preview sets the centre instead of the
  // angle.
  g.SetGradientType(1);
  EXPECT_EQ(g.Label8->text(), "Circular");
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(14, 30), QPointF(14, 30), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(g.GradientPreview1, &release);
  // The centre is stored as rounded percents of the preview's width and height.
  EXPECT_EQ(g.FCenterX, Round(14.0 / g.GradientPreview1->width() * 100));
  EXPECT_EQ(g.FCenterY, Round(30.0 / g.GradientPreview1->height() * 100));
}

// The type's name and the mark before it both open the type menu, whose
// choice changes the type and the name.
TEST_F(GradientsWindowTest, TheTypeMenuOpensFromTheNameAndItsMark) {
  TGradientsWindow g(host);
  g.show();
  const struct {
    const char* name;
    QWidget* control;
    int chosen;
    const char* caption;
  } cases[] = {{"name", g.Label8, 1, "Circular"}, {"mark", g.Image3, 0, "Linear"}};
  for (const auto& c : cases) {
    QWidget* control = c.control;
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_TRUE(control->isVisible()) << c.name;
    EXPECT_FALSE(g.PopupMenu2->isVisible()) << c.name;
    QTest::mouseClick(control, Qt::LeftButton);
    ASSERT_TRUE(g.PopupMenu2->isVisible()) << c.name;
    // Triggering an action from code need not close the menu, so it is hidden before the next
    // case.
    g.PopupMenu2->actions()[c.chosen]->trigger();
    g.PopupMenu2->hide();
    EXPECT_EQ(g.FGradientType, c.chosen) << c.name;
    EXPECT_EQ(g.Label8->text().toStdString(), c.caption) << c.name;
  }
}

// Only a left click opens the type menu: another button, or a press let go
// away from the control, leaves it shut.
TEST_F(GradientsWindowTest, OnlyALeftClickOnTheTypeOpensItsMenu) {
  TGradientsWindow g(host);
  g.show();
  const struct {
    const char* name;
    QWidget* control;
    Qt::MouseButton button;
    bool releasedOutside;
    bool opens;
  } cases[] = {
      {"name left", g.Label8, Qt::LeftButton, false, true},
      {"mark left", g.Image3, Qt::LeftButton, false, true},
      {"name right", g.Label8, Qt::RightButton, false, false},
      {"mark middle", g.Image3, Qt::MiddleButton, false, false},
      {"name left let go outside", g.Label8, Qt::LeftButton, true, false},
  };
  for (const auto& c : cases) {
    g.PopupMenu2->hide();
    // The press is at the control's centre; the "outside" point lies 30 pixels beyond its
    // bottom-right corner.
    const QPoint inside = c.control->rect().center();
    const QPoint outside(c.control->width() + 30, c.control->height() + 30);
    QTest::mousePress(c.control, c.button, {}, inside);
    QTest::mouseRelease(c.control, c.button, {}, c.releasedOutside ? outside : inside);
    EXPECT_EQ(g.PopupMenu2->isVisible(), c.opens) << c.name;
  }
  g.PopupMenu2->hide();
}

// The pixels where the preview as shown differs from its gradient alone:
// the mark of the last choice.
std::vector<QPoint> MarkedPixels(TGradientPreview& p) {
  TBitmap plain;
  p.Render(plain);
  const QImage shown = p.grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::vector<QPoint> marked;
  for (int y = 0; y < plain.Height() && y < shown.height(); ++y) {
    const uint8_t* s = plain.ScanLine(y);
    for (int x = 0; x < plain.Width() && x < shown.width(); ++x, s += 3)
      if (shown.pixel(x, y) != qRgb(s[2], s[1], s[0])) marked.push_back({x, y});
  }
  return marked;
}

// The choice stays marked - a line from the centre, or a small ring - until
// the gradient is painted anew; the window takes the values without a redraw.
TEST_F(GradientsWindowTest, APreviewClickStaysMarkedUntilTheGradientIsRedrawn) {
  // These checks keep the release point, 10 right of and 7 above the centre, inside the preview.
  TGradientsWindow g(host);
  TGradientPreview& p = *g.GradientPreview1;
  const int cx = p.width() / 2, cy = p.height() / 2;
  ASSERT_GT(cx, 12);
  ASSERT_GT(cy, 8);
  for (const int type : {0, 1}) {
    SCOPED_TRACE(type == 0 ? "linear" : "circular");
    g.SetGradientType(type);
    // Before any click the widget shows exactly its plain gradient.
    ASSERT_TRUE(MarkedPixels(p).empty());
    const QPoint at(cx + 10, cy - 7);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&p, &release);
    // Lets the repaint that draws the mark happen before the grab.
    QCoreApplication::processEvents();
    const std::vector<QPoint> marked = MarkedPixels(p);
    ASSERT_FALSE(marked.empty()) << "the choice is marked";
    for (const QPoint& m : marked) {
      if (type == 1) {
        EXPECT_LE((m - at).manhattanLength(), 6) << m.x() << "," << m.y() << ": a ring around the release";
      } else {
        // On the line from the centre to the release.
        const double cross = double(m.x() - cx) * (at.y() - cy) - double(m.y() - cy) * (at.x() - cx);
        EXPECT_LE(std::abs(cross) / std::hypot(at.x() - cx, at.y() - cy), 2.5) << m.x() << "," << m.y();
      }
    }
    // The window already holds the preview's angle and centre although nothing has been redrawn;
    // RedrawGradient then removes the mark.
    EXPECT_DOUBLE_EQ(g.FAngle, p.FAngle);
    EXPECT_EQ(g.FCenterX, p.FCenter.X);
    g.RedrawGradient();
    EXPECT_TRUE(MarkedPixels(p).empty()) << "painted anew without the mark";
  }
}

TEST_F(GradientsWindowTest, ExactAngleAndHueChangeGoThroughTheQueries) {
  TGradientsWindow g(host);
  // The angle query is answered in degrees, and the window keeps radians: 45 becomes pi/4, about
  // 0.785.
  host.QueryValue = [](TDialogQuery& q) {
    EXPECT_EQ(q.Caption, "Exact Gradient Angle");
    EXPECT_DOUBLE_EQ(q.Increment, 0.2);
    q.Value = 45;
    return true;
  };
  g.ExactAngleClick();
  EXPECT_DOUBLE_EQ(g.FAngle, 45.0 / 180 * kPi);
  g.SetStopColor(0, clRed);
  // Hue shifted by 120 degrees while the slider moves, then cancelled.
  host.QuerySliders = [&](TDialogQuery& h, TDialogQuery&, TDialogQuery&) {
    h.OnChange({120, 0, 0});
    EXPECT_EQ(TripleToColor(g.FGradient.Colors[0]), RGB(0, 255, 0));
    return false;
  };
  g.ChangeHueSaturation();
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[0]), clRed) << "cancel restores the gradient";
}

TEST_F(GradientsWindowTest, GradientFilesReadBackAndBadFilesAreRefused) {
  // The host's folder is used as a path prefix, so it ends with a separator.
  const std::string dir = host.Folder();
  {
    TGradientsWindow g(host);
    g.AddColor(RGB(10, 20, 30));
    g.FGradient.Transparencies[1] = 40;
    g.ComboBox1->setCurrentIndex(3);
    g.ComboBox1Change();
    g.SaveGradientToFile(dir + "a.gdt");
  }
  TGradientsWindow g(host);
  ASSERT_TRUE(g.LoadGradientFromFile(dir + "a.gdt"));
  EXPECT_EQ(g.FStopCount(), 3);
  EXPECT_EQ(g.FBlendMode, 3);
  EXPECT_EQ(g.ComboBox1->currentIndex(), 3);
  EXPECT_EQ(g.SpinEdit1->value(), 3);
  EXPECT_EQ(TripleToColor(g.FGradient.Colors[2]), RGB(10, 20, 30));
  EXPECT_EQ(g.FGradient.Transparencies[1], 40);
  // 60 stops, 1 stop, a short file, letters: refused, gradient kept.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + name) << text;
    return dir + name;
  };
  // The files follow the shape of a count line, one more line, then five lines per stop. sixty.gdt
  // exceeds the stop limit, one.gdt is below the two-stop floor, short.gdt ends inside its first
  // stop, text.gdt has letters for the count, and the last path names no file.
  std::string sixty = "60\r\n0\r\n";
  for (int i = 0; i < 60; ++i) sixty += "1\r\n2\r\n3\r\n1\r\n0\r\n";
  const std::string bad[] = {write("sixty.gdt", sixty), write("one.gdt", "1\r\n0\r\n1\r\n2\r\n3\r\n100\r\n0\r\n"),
                             write("short.gdt", "2\r\n0\r\n1\r\n2\r\n3\r\n"), write("text.gdt", "two\r\n"),
                             dir + "missing.gdt"};
  // The error goes to the caller (the program's error display); the window
  // shows no box of its own.
  for (const std::string& file : bad) {
    messages.clear();
    EXPECT_THROW(g.LoadGradientFromFile(file), std::exception) << file;
    EXPECT_TRUE(messages.empty()) << file;
    EXPECT_EQ(g.FStopCount(), 3) << file;
  }
  // The letters case is caught by its exact type and text.
  try {
    g.LoadGradientFromFile(bad[3]);
    ADD_FAILURE() << "letters were read as a count";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'two' is not a valid integer value");
  }
}

// The hook answers both the save and the load with the same existing file, so the load reads back
// what the save just wrote over "old".
TEST_F(GradientsWindowTest, TheFileButtonsWriteOverTheChosenFileAndRememberItsFolder) {
  const std::string dir = host.Folder() + "chosen/";
  std::filesystem::create_directories(dir);
  const std::string chosen = dir + "mine.gdt";
  std::ofstream(chosen) << "old";
  std::vector<TFileDialogRequest> asked;
  SetFileDialogHook([&](const TFileDialogRequest& r) {
    asked.push_back(r);
    return chosen;
  });
  TGradientsWindow g(host);
  g.AddColor(RGB(10, 20, 30));
  g.Button_SaveGradient->click();
  TGradientsWindow h(host);
  h.button_LoadGradient->click();
  SetFileDialogHook(nullptr);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].Save);
  EXPECT_FALSE(asked[0].OverwritePrompt) << "an existing file is replaced without a question";
  EXPECT_EQ(asked[0].DefaultExtension, "gdt");
  EXPECT_EQ(asked[0].Filters, (std::vector<std::string>{"gradient files (*.gdt)"}));
  EXPECT_FALSE(asked[1].Save);
  EXPECT_EQ(asked[1].Title, "Load a Color Gradient");
  EXPECT_EQ(h.FStopCount(), 3) << "the saved gradient came back";
  // The remembered folder is the chosen folder without the trailing separator, which is what
  // parent_path yields for "chosen/".
  EXPECT_EQ(std::filesystem::path(host.LastGradientFolder()), std::filesystem::path(dir).parent_path());
}

// "Load.." opens where the last load left the dialog: at the gradient folder
// known when that load began, the dialogs' usual place before the first load. A
// load started in a given folder opens there; cancelled, it leaves the
// remembered folder as it was.
TEST_F(GradientsWindowTest, LoadOpensWhereTheLastLoadLeftTheDialog) {
  namespace fs = std::filesystem;
  const std::string presets = host.Folder() + "presets", remembered = host.Folder() + "remembered";
  const std::string a = host.Folder() + "a", b = host.Folder() + "b";
  // All four folders must exist so each can be chosen or opened.
  for (const std::string& d : {presets, remembered, a, b}) fs::create_directories(d);
  host.SetLastGradientFolder(remembered);
  std::string answer;
  std::vector<std::string> started;
  SetFileDialogHook([&](const TFileDialogRequest& r) {
    started.push_back(r.Folder);
    return answer;
  });
  TGradientsWindow g(host);
  g.SaveGradientToFile(a + "/one.gdt");
  g.SaveGradientToFile(b + "/two.gdt");
  struct Step {
    std::string given, chosen, opensAt, lastAfter;
  };
  // Each step gives a starting folder (empty for none), a chosen file (empty for a cancel), the
  // folder the dialog should open at, and the remembered folder after the step.
  const std::vector<Step> steps = {
      {presets, "", presets, remembered},
      {"", "", "", remembered},                  // no load yet in this session
      {"", a + "/one.gdt", "", a},               // the load notes "remembered" before "a" is taken
      {"", b + "/two.gdt", remembered, b},
      {"", "", a, b},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    answer = s.chosen;
    started.clear();
    // Each click must open exactly one file dialog, so started holds one entry per step.
    g.LoadButtonClick(s.given);
    ASSERT_EQ(started.size(), 1u) << "step " << i;
    // An empty folder is the platform dialogs' usual starting place.
    EXPECT_EQ(fs::path(started[0]), fs::path(FileDialogFolder(s.opensAt))) << "step " << i;
    EXPECT_EQ(fs::path(host.LastGradientFolder()), fs::path(s.lastAfter)) << "step " << i;
  }
  SetFileDialogHook(nullptr);
}

// The first window's gradient is stored in LastGradient.gdt, and a later window reads it back, so
// the second window starts with three stops.
TEST_F(GradientsWindowTest, TheLastGradientOutlivesTheWindowAndADamagedOneIsIgnored) {
  {
    TGradientsWindow g(host);
    g.AddColor(RGB(1, 2, 3));
  }
  {
    TGradientsWindow g(host);
    EXPECT_EQ(g.FStopCount(), 3) << "read back from LastGradient.gdt";
  }
  // A count of 999 with text after it cannot be read, so the next window keeps its starting two
  // stops and shows no message.
  std::ofstream(host.TempBaseFolder() + kLastGradientFile) << "999\r\nrubbish\r\n";
  messages.clear();
  TGradientsWindow g(host);
  EXPECT_EQ(g.FStopCount(), 2) << "a damaged file leaves the first gradient";
  EXPECT_TRUE(messages.empty()) << "and says nothing at start";
}

// A click with another button than the left on either colour swatch opens
// the options menu at the swatch, not where the mouse let go on it.
TEST_F(GradientsWindowTest, OtherButtonsOnTheSwatchesOpenTheOptionsAtTheSwatch) {
  TGradientsWindow g(host);
  g.RollButton->click();  // Shape1 is on the colour panel
  g.move(100, 80);
  g.show();
  // Waiting until the window is exposed makes mapToGlobal give real screen positions to compare
  // with the menu's position.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  const struct {
    const char* name;
    QWidget* shape;
    Qt::MouseButton button;
  } cases[] = {{"Shape1 right", g.Shape1, Qt::RightButton},
               {"Shape2 right", g.Shape2, Qt::RightButton},
               {"Shape2 middle", g.Shape2, Qt::MiddleButton}};
  for (const auto& c : cases) {
    g.PopupMenu1->hide();
    ASSERT_TRUE(c.shape->isVisible()) << c.name;
    // The release is near the bottom-right corner, yet the menu must open at the swatch's top-left
    // corner.
    const QPoint inside(c.shape->width() - 3, c.shape->height() - 3);
    QTest::mousePress(c.shape, c.button, {}, inside);
    QTest::mouseRelease(c.shape, c.button, {}, inside);
    ASSERT_TRUE(g.PopupMenu1->isVisible()) << c.name;
    EXPECT_EQ(g.PopupMenu1->pos(), c.shape->mapToGlobal(QPoint(0, 0))) << c.name;
  }
  g.PopupMenu1->hide();
}

// The apply button sends exactly one command, FillwithGradient, to the host.
TEST_F(GradientsWindowTest, TheApplyButtonRunsTheFillCommand) {
  TGradientsWindow g(host);
  g.GradientApplybtn->click();
  EXPECT_EQ(host.Commands, std::vector<std::string>{"FillwithGradient"});
}

}  // namespace
