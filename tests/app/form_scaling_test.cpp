/*
 * Tests for form scaling and interface colours. ScaleFormToScreen and AdjustFormToScreen scale a
 * form and its children from an 800 × 600 design to the screen set by apptest::ScreenOverride, set
 * InterfaceFontSize, and adjust particular kinds of control. FormFactor gives the per-form
 * reduction applied on top of the screen ratio. SetInterfaceColor, DeriveInterfaceShades and
 * ApplyInterfaceColors produce and spread the interface colours. InterfaceColor, its shades and
 * InterfaceFontSize are globals, so each test sets the ones it depends on before calling the code
 * under test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>
#include <functional>

#include "app/form_scaling.h"
#include "batch/batch_color_button.h"
#include "app/zoom_view.h"
#include "dialogs/checked_combo_box.h"
#include "dialogs/lslider.h"
#include "dialogs/picture_combo_box.h"
#include "dialogs/radio_group.h"
#include "dialogs/up_down.h"
#include "platform/settings.h"
#include "app_fixtures.h"

namespace {

// Each case holds a screen size and pixels per inch, the form's object name, the expected combined
// scale factor and the expected interface font size.
struct ScaleCase {
  int w, h, ppi;
  const char* form;
  double factor;  // the combined factor fx = fy (design 800 x 600, 4:3 screens)
  int fontSize;
};

// On 1024 × 768 the screen ratio is 1024 / 800 = 1.28, and Form5's factor 0.88 gives 1.1264. The
// 400 × 300 form then becomes Round(450.56) × Round(337.92) = 451 × 338.
TEST(FormScalingTest, FormFactorsAndFontSizes) {
  const ScaleCase cases[] = {
      {800, 600, 96, "Form5", 1.0, 8},
      {880, 660, 96, "Form5", 1.1, 8},  // not more than 10 % larger: e stays 1, windows grow by 1.1
      {1024, 768, 96, "Form5", 1.28 * 0.88, 8},
      {1024, 768, 96, "FormMain_Vardo", 1.28 * 0.84, 8},
      {1024, 768, 96, "RollUp", 1.28 * 0.8, 8},
      {1024, 768, 96, "Form22", 1.28 * 0.8, 8},
      {1600, 1200, 96, "FormMain_Vardo", 2.0 * 0.75, 10},
      {1600, 1200, 96, "Modalform1", 2.0 * 0.88, 10},
  };
  for (const ScaleCase& c : cases) {
    apptest::ScreenOverride screen(c.w, c.h, c.ppi);
    QWidget form;
    form.setObjectName(c.form);
    form.resize(400, 300);
    auto* label = new QLabel("x", &form);
    label->setGeometry(10, 20, 100, 30);
    ScaleFormToScreen(&form, 800, 600, true, false);
    const double f = c.factor;
    const std::string what = std::string(c.form) + " on " + std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(form.size(), QSize(Round(400 * f), Round(300 * f))) << what;
    // Left and top are expected as f × 10.49 and f × 20.49, not f × 10 and f × 20. Positions can
    // therefore round one pixel higher than the same factor applied to a width or height.
    EXPECT_EQ(label->geometry(), QRect(Round(f * 10.49), Round(f * 20.49), Round(f * 100), Round(f * 30))) << what;
    // The font size depends only on the screen here: 800 × 600 and 1024 × 768 give 8, and 1600 ×
    // 1200 gives 10.
    EXPECT_EQ(InterfaceFontSize, c.fontSize) << what;
    EXPECT_EQ(label->font().pointSize(), c.fontSize) << what;
  }
}

// At 1280 × 1024 a higher pixel density gives a smaller font: 96 gives 10 and 120 gives 9. Both
// 150 and 200 give 8, and a wider 1700 × 1300 screen at 96 gives 11.
TEST(FormScalingTest, TheFontSizeFollowsThePixelsPerInch) {
  const struct {
    int w, h, ppi, size;
  } cases[] = {{1280, 1024, 96, 10}, {1280, 1024, 120, 9}, {1280, 1024, 150, 8}, {1280, 1024, 200, 8},
               {1024, 768, 96, 8},   {1700, 1300, 96, 11}};
  for (const auto& c : cases) {
    apptest::ScreenOverride screen(c.w, c.h, c.ppi);
    QWidget form;
    ScaleFormToScreen(&form, 800, 600, true, false);
    EXPECT_EQ(InterfaceFontSize, c.size) << c.w << "x" << c.h << " at " << c.ppi;
  }
}

// The form name is matched without regard to case, as "rollup" and "FORMMAIN_VARDO" show. A screen
// size outside the listed ones, 1000 × 750, gives 1.0. With the last argument false, the factor is
// 1.0 even for a size that would otherwise give 0.88.
TEST(FormScalingTest, TheFactorTable) {
  const struct {
    const char* name;
    int w, h;
    double e;
  } cases[] = {{"rollup", 1024, 768, 0.8},  {"FORMMAIN_VARDO", 1024, 768, 0.84}, {"other", 1024, 768, 0.88},
               {"RollUp", 1280, 1024, 0.75}, {"other", 1280, 1024, 0.88},        {"FormMain_Vardo", 1000, 750, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(FormFactor(c.name, c.w, c.h, true), c.e) << c.name;
  EXPECT_DOUBLE_EQ(FormFactor("other", 1280, 1024, false), 1.0);
}

// A control with a non-zero "Tag" property keeps its geometry entirely. A line edit and a spin box
// keep their one-line height of 22, but their widths still scale: 100 × 1.1264 = 112.64 → 113.
TEST(FormScalingTest, TaggedControlsAndOneLineHeightsKeepTheirSize) {
  apptest::ScreenOverride screen(1024, 768);
  QWidget form;
  auto* kept = new QLabel("k", &form);
  kept->setGeometry(5, 6, 70, 20);
  kept->setProperty("Tag", 1234);
  auto* edit = new QLineEdit(&form);
  edit->setGeometry(10, 10, 100, 22);
  auto* spin = new QSpinBox(&form);
  spin->setGeometry(10, 40, 60, 22);
  ScaleFormToScreen(&form, 800, 600, true, false);
  EXPECT_EQ(kept->geometry(), QRect(5, 6, 70, 20));
  EXPECT_EQ(edit->height(), 22);
  EXPECT_EQ(spin->height(), 22);
  EXPECT_EQ(edit->width(), Round(1.1264 * 100));
}

// With keepSize true, neither the form nor its children change geometry. The font size ends at 8,
// although the same screen gives 10 when sizes are scaled.
TEST(FormScalingTest, KeepSizeChangesNoGeometry) {
  apptest::ScreenOverride screen(1600, 1200);
  QWidget form;
  form.resize(300, 200);
  auto* label = new QLabel("x", &form);
  label->setGeometry(1, 2, 3, 4);
  ScaleFormToScreen(&form, 800, 600, true, true);
  EXPECT_EQ(form.size(), QSize(300, 200));
  EXPECT_EQ(label->geometry(), QRect(1, 2, 3, 4));
  EXPECT_EQ(InterfaceFontSize, 8);
}

// An editable combo box with no current item becomes a plain list showing its first item, and it
// is enabled. A stock QSlider gets neither the tooltip nor the hand cursor.
TEST(FormScalingTest, CombosGetTheListStyleAndAFirstItem) {
  apptest::ScreenOverride screen(800, 600);
  QWidget form;
  auto* combo = new QComboBox(&form);
  combo->setEditable(true);
  combo->addItems({"Random", "Decreasing"});
  combo->setCurrentIndex(-1);
  auto* trackBar = new QSlider(&form);
  trackBar->setValue(42);
  ScaleFormToScreen(&form, 800, 600, true, false);
  EXPECT_FALSE(combo->isEditable());
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_TRUE(combo->isEnabled());
  // The hand cursor and the position hint belong to the program's own slider.
  EXPECT_TRUE(trackBar->toolTip().isEmpty());
  EXPECT_NE(trackBar->cursor().shape(), Qt::PointingHandCursor);
}

// Qt reports a child as disabled while its parent is disabled, so the combo in the panel only
// shows as enabled again once the panel is. The combo that was switched off on its own is enabled
// by the adjustment.
TEST(FormScalingTest, CombosAreSwitchedOnAgainAndComeBackWithTheirPanel) {
  apptest::ScreenOverride screen(800, 600);
  QWidget form;
  auto* panel = new QWidget(&form);
  auto* inPanel = new QComboBox(panel);
  auto* offItself = new QComboBox(panel);
  offItself->setEnabled(false);
  panel->setEnabled(false);
  ScaleFormToScreen(&form, 800, 600, true, false);
  EXPECT_FALSE(inPanel->isEnabled()) << "the panel is still off";
  panel->setEnabled(true);
  EXPECT_TRUE(inPanel->isEnabled()) << "it comes back with its panel";
  EXPECT_TRUE(offItself->isEnabled()) << "the adjustment switches every combo box on again";
}

// A window sized by its layout keeps to it; one given its design size grows
// with the screen. Both take the font size of the screen.
TEST(FormScalingTest, OnlyWindowsGivenASizeAreResized) {
  // laidOut is never resized explicitly, so WA_Resized staying false shows that the adjustment
  // left its size to the layout. Its label still takes the screen's font size of 10.
  apptest::ScreenOverride screen(1280, 1024);
  QDialog laidOut;
  auto* box = new QVBoxLayout(&laidOut);
  auto* label = new QLabel("text", &laidOut);
  box->addWidget(label);
  QDialog sized;
  sized.resize(300, 200);
  AdjustFormToScreen(&laidOut, 800, 600);
  EXPECT_FALSE(laidOut.testAttribute(Qt::WA_Resized));
  EXPECT_EQ(label->font().pointSize(), 10);
  AdjustFormToScreen(&sized, 800, 600);
  // Worked: 300 × 1.6 × 0.88 = 422.4 → 422 and 200 × (1024 / 600) × 0.88 ≈ 300.4 → 300.
  EXPECT_EQ(sized.size(), QSize(422, 300)) << "1.6 x 0.88 wide, 1024 / 600 x 0.88 high";
  EXPECT_EQ(InterfaceFontSize, 10);
}

// A splitter's minimum size follows the horizontal factor in both
// orientations (1366 x 768: fx = 1.7075 x 0.88, fy = 1.28 x 0.88).
TEST(FormScalingTest, SplittersScaleTheirMinimumSizeByTheHorizontalFactor) {
  // fx = 1366 / 800 × 0.88 ≈ 1.5026, so a minimum of 100 becomes 150 along the splitter's
  // orientation, whichever way it runs.
  apptest::ScreenOverride screen(1366, 768);
  QWidget form;
  const double fx = 1366.0 / 800 * 0.88;
  for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
    auto* splitter = new QSplitter(o, &form);
    auto* part = new QLabel("p");
    part->setMinimumSize(100, 100);
    splitter->addWidget(part);
    ScaleFormToScreen(&form, 800, 600, true, false);
    const int scaled = o == Qt::Horizontal ? part->minimumWidth() : part->minimumHeight();
    EXPECT_EQ(scaled, Round(fx * 100)) << "orientation " << int(o);
    // The splitter is deleted after each pass so the second pass scales only the new splitter's
    // part; otherwise the first part would be scaled again.
    delete splitter;
  }
}

// A group box with a caption takes the screen's font size of 10, while one without a caption keeps
// the 13 it was given.
TEST(FormScalingTest, AGroupBoxWithoutCaptionKeepsItsFontSize) {
  apptest::ScreenOverride screen(1280, 1024);
  QWidget form;
  auto* titled = new QGroupBox("Options", &form);
  auto* plain = new QGroupBox(&form);
  QFont f = plain->font();
  f.setPointSize(13);
  plain->setFont(f);
  ScaleFormToScreen(&form, 800, 600, true, false);
  EXPECT_EQ(titled->font().pointSize(), 10);
  EXPECT_EQ(plain->font().pointSize(), 13);
}

// A radio group takes the font size whether or not it has a caption; a
// plain group box only with one (above).
TEST(FormScalingTest, RadioGroupsTakeTheFontSizeWithOrWithoutCaption) {
  // Both captions start at 13 and must end at 10, unlike the captionless plain group box above.
  apptest::ScreenOverride screen(1280, 1024);
  for (const char* title : {"Mode", ""}) {
    QWidget form;
    auto* group = new TRadioGroup(title, {"one", "two"}, &form);
    QFont f = group->font();
    f.setPointSize(13);
    group->setFont(f);
    ScaleFormToScreen(&form, 800, 600, true, false);
    EXPECT_EQ(group->font().pointSize(), 10) << "caption \"" << title << "\"";
  }
}

// A picture combo box only gets its first item when none is chosen; it is
// not switched on like a plain combo box.
TEST(FormScalingTest, PictureCombosOnlyGetAFirstItem) {
  // `pictures` has no chosen item, so it gets index 0 and stays disabled. `chosen` keeps its index
  // 1.
  apptest::ScreenOverride screen(800, 600);
  QWidget form;
  auto* pictures = new TPictureComboBox(&form);
  pictures->AddItem("a|0");
  pictures->AddItem("b|1");
  pictures->setCurrentIndex(-1);
  pictures->setEnabled(false);
  auto* chosen = new TPictureComboBox(&form);
  chosen->AddItem("a|0");
  chosen->AddItem("b|1");
  chosen->setCurrentIndex(1);
  ScaleFormToScreen(&form, 800, 600, true, false);
  EXPECT_EQ(pictures->currentIndex(), 0);
  EXPECT_FALSE(pictures->isEnabled()) << "a picture combo that was off stays off";
  EXPECT_EQ(chosen->currentIndex(), 1);
}

// Controls are adjusted whatever holds them: a dock, a tool box page, a
// status bar. The inner parts of a compound control are left to it.
TEST(FormScalingTest, ControlsInEveryHolderAreAdjusted) {
  // Each holder places the same panel of a slider, a line edit and a spin box in a different part
  // of a main window. The checks show that the adjustment reaches controls through docks, tool box
  // pages and status bars alike.
  apptest::ScreenOverride screen(1024, 768);
  InterfaceColor = RGB(160, 208, 203);
  const std::vector<std::pair<const char*, std::function<void(QMainWindow&, QWidget*)>>> holders = {
      {"dock",
       [](QMainWindow& w, QWidget* panel) {
         auto* dock = new QDockWidget(&w);
         dock->setWidget(panel);
         w.addDockWidget(Qt::LeftDockWidgetArea, dock);
       }},
      {"tool box",
       [](QMainWindow& w, QWidget* panel) {
         auto* box = new QToolBox;
         box->addItem(panel, "page");
         w.setCentralWidget(box);
       }},
      {"status bar", [](QMainWindow& w, QWidget* panel) { w.statusBar()->addWidget(panel); }},
  };
  for (const auto& [name, hold] : holders) {
    QMainWindow window;
    window.setObjectName("Form5");
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    auto* slider = new TLSlider;
    auto* edit = new QLineEdit;
    auto* spin = new QSpinBox;
    column->addWidget(slider);
    column->addWidget(edit);
    column->addWidget(spin);
    hold(window, panel);
    AdjustFormToScreen(&window, 800, 600);
    EXPECT_EQ(slider->cursor().shape(), Qt::PointingHandCursor) << name;
    EXPECT_EQ(slider->BackColor(), RGB(160, 208, 203)) << name;
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(160, 208, 203)) << name;
    EXPECT_EQ(spin->palette().color(QPalette::Base), QColor(160, 208, 203)) << name;
    // The spin box's internal line edit must have no palette of its own; WA_SetPalette false means
    // nothing called setPalette on it.
    auto* inner = spin->findChild<QLineEdit*>();
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->testAttribute(Qt::WA_SetPalette)) << name << ": the spin box's own edit is not a control";
  }
}

// Interface colour tests start from empty program settings, because SetInterfaceColor stores the
// colour under "Interface"/"skin_color" and an earlier test's value would otherwise remain.
class InterfaceColorTest : public ::testing::Test {
 protected:
  void SetUp() override { apptest::ClearProgramSettings(); }
};

// For each input the test checks the resulting colour, its light companion, the stored setting and
// InterfaceShade100, which always equals the resulting colour.
TEST_F(InterfaceColorTest, DarkColoursAreLightenedAndStored) {
  const struct {
    TColor in, color, light;
  } cases[] = {
      {clBlack, RGB(180, 180, 180), RGB(135, 135, 135)},
      {clWhite, clWhite, RGB(172, 172, 172)},
      {RGB(200, 200, 200), RGB(200, 200, 200), RGB(145, 145, 145)},
      {RGB(180, 180, 178), clWhite, RGB(172, 172, 172)},  // luminance 179: lightened
      {RGB(100, 0, 0), RGB(226, 180, 180), RGB(158, 135, 135)},
  };
  for (const auto& c : cases) {
    SetInterfaceColor(c.in);
    EXPECT_EQ(InterfaceColor, c.color) << std::hex << c.in;
    EXPECT_EQ(InterfaceLightColor, c.light) << std::hex << c.in;
    EXPECT_EQ(TColor(ReadSettingInteger("Interface", "skin_color", -1)), c.color);
    EXPECT_EQ(InterfaceShade100, c.color);
  }
}

// Each channel is multiplied and rounded: 60 % of (180, 140, 85) is (108, 84, 51). 30 % gives 54,
// 42 and 25.5, whose rounding the test takes from Round itself.
TEST_F(InterfaceColorTest, ShadesAreSixtyAndThirtyPercentRounded) {
  InterfaceColor = RGB(180, 140, 85);
  DeriveInterfaceShades();
  EXPECT_EQ(InterfaceShade60, RGB(108, 84, 51));
  EXPECT_EQ(InterfaceShade30, RGB(54, 42, uint8_t(Round(85 * 0.3))));
}

// Edits and memos take the interface colour as their base; edits, memos and labels take the
// style's button-text colour as their text. The QDoubleSpinBox is added only to show that it does
// not make the form take the interface colour.
TEST_F(InterfaceColorTest, EditsTakeTheInterfaceColourAndTextsTheButtonTextColour) {
  apptest::ScreenOverride screen(800, 600);
  InterfaceColor = RGB(160, 208, 203);
  QWidget form;
  auto* edit = new QLineEdit(&form);
  auto* memo = new QPlainTextEdit(&form);
  auto* label = new QLabel("l", &form);
  auto* trackBar = new QSlider(&form);
  const QPalette trackBarBefore = trackBar->palette();
  new QDoubleSpinBox(&form);
  const QColor formBefore = form.palette().color(QPalette::Window);
  ApplyInterfaceColors(&form);
  const QColor text = QApplication::palette().color(QPalette::ButtonText);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(160, 208, 203));
  EXPECT_EQ(edit->palette().color(QPalette::Text), text);
  EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(160, 208, 203));
  EXPECT_EQ(memo->palette().color(QPalette::Text), text);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), text);
  EXPECT_EQ(trackBar->palette().color(QPalette::Button), trackBarBefore.color(QPalette::Button))
      << "a track bar keeps its colours";
  EXPECT_EQ(form.palette().color(QPalette::Window), formBefore) << "a spin edit is no up-down";
  // Fields keep the interface colour when disabled; disabled texts keep the
  // style's grey, so they look disabled.
  const QPalette style = QApplication::palette();
  EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Base), QColor(160, 208, 203));
  EXPECT_EQ(memo->palette().color(QPalette::Disabled, QPalette::Base), QColor(160, 208, 203));
  EXPECT_EQ(label->palette().color(QPalette::Disabled, QPalette::WindowText),
            style.color(QPalette::Disabled, QPalette::WindowText));
  EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Text), style.color(QPalette::Disabled, QPalette::Text));
  EXPECT_NE(style.color(QPalette::Disabled, QPalette::WindowText), text);
  // A colour button takes the interface colour as its button colour.
  auto* colourButton = new TBatchColorButton(RGB(255, 0, 0), &form);
  ApplyInterfaceColors(&form);
  EXPECT_EQ(colourButton->palette().color(QPalette::Button), QColor(160, 208, 203));
  EXPECT_EQ(colourButton->Color(), RGB(255, 0, 0)) << "it keeps the colour it holds";
}

// On 1024 × 768 Form5's factor is 1.1264. The slider thumb becomes Round(9.01) = 9 wide and
// Round(17.74) = 18 high, and the ruler's font drops from 13 to the screen's size of 8.
TEST_F(InterfaceColorTest, SlidersRulersAndFormsWithUpDownsTakeTheInterfaceColour) {
  apptest::ScreenOverride screen(1024, 768);
  InterfaceColor = RGB(160, 208, 203);
  QWidget form;
  form.setObjectName("Form5");
  form.resize(400, 300);
  auto* slider = new TLSlider(&form);
  slider->setGeometry(10, 10, 200, 40);
  slider->SetSliderPos(37);
  auto* ruler = new TRulerBox(Qt::Horizontal, &form);
  QFont big = ruler->font();
  big.setPointSize(13);
  ruler->setFont(big);
  new TUpDown(&form);
  AdjustFormToScreen(&form, 800, 600, true, false);
  // The slider: hand cursor, its position as hint, the thumb scaled by 1.28 x 0.88.
  EXPECT_EQ(slider->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(slider->toolTip(), "37");
  EXPECT_EQ(slider->SliderWidth(), Round(1.1264 * 8));
  EXPECT_EQ(slider->SliderHeight(), Round(1.1264 * 15 * 1.05));
  EXPECT_EQ(slider->BackColor(), RGB(160, 208, 203));
  // The thumb colour is 70 % of the interface colour: 160, 208 and 203 give 112, 145.6 → 146 and
  // 142.1 → 142.
  EXPECT_EQ(slider->SliderColor(), RGB(112, 146, 142));
  EXPECT_EQ(ruler->palette().color(QPalette::Window), QColor(160, 208, 203));
  EXPECT_EQ(ruler->font().family(), QString::fromStdString(MenuFontName())) << "rulers take the interface font";
  EXPECT_EQ(ruler->font().pointSize(), 8);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(160, 208, 203)) << "the form holds an up-down";
}

// A form holding an up-down takes the interface colour itself: an up-down
// with its own arrows, or a spin box standing for an edit with its up-down
// (named after the up-down); a spin edit is no up-down.
TEST_F(InterfaceColorTest, FormsHoldingAnUpDownTakeTheInterfaceColour) {
  // Whether the form takes the colour depends on the widget's kind and object name. A QSpinBox
  // named like an up-down counts as one, while the same class named as a spin edit does not.
  InterfaceColor = RGB(160, 208, 203);
  const struct {
    const char* what;
    const char* objectName;
    std::function<QWidget*(QWidget*)> add;
    bool coloured;
  } cases[] = {
      {"up-down", "UpDown1", [](QWidget* f) { return new TUpDown(f); }, true},
      {"spin box for an up-down", "UpDown_DPI", [](QWidget* f) { return new QSpinBox(f); }, true},
      {"spin edit", "SpinEdit1", [](QWidget* f) { return new QSpinBox(f); }, false},
      {"floating spin edit", "SpinEdit2", [](QWidget* f) { return new QDoubleSpinBox(f); }, false},
  };
  for (const auto& c : cases) {
    QWidget form;
    const QColor before = form.palette().color(QPalette::Window);
    // This guards against a form whose window colour already equals the interface colour, which
    // would make the check pass regardless.
    ASSERT_NE(before, QColor(160, 208, 203));
    c.add(&form)->setObjectName(c.objectName);
    ApplyInterfaceColors(&form);
    EXPECT_EQ(form.palette().color(QPalette::Window), c.coloured ? QColor(160, 208, 203) : before) << c.what;
  }
}

// A gauge takes the interface colour for its bar and its background; a
// progress bar keeps its style's colours, so its bar stays visible.
TEST_F(InterfaceColorTest, GaugesTakeTheInterfaceColourAndProgressBarsKeepTheirs) {
  // Both widgets are QProgressBars; only the object name distinguishes the gauge from the plain
  // progress bar.
  InterfaceColor = RGB(160, 208, 203);
  QWidget form;
  auto* gauge = new QProgressBar(&form);
  gauge->setObjectName("Gauge_Undobuffer");
  auto* progress = new QProgressBar(&form);
  progress->setObjectName("ProgressBar1");
  const QPalette before = progress->palette();
  ApplyInterfaceColors(&form);
  EXPECT_EQ(gauge->palette().color(QPalette::Base), QColor(160, 208, 203));
  EXPECT_EQ(gauge->palette().color(QPalette::Highlight), QColor(160, 208, 203));
  EXPECT_EQ(progress->palette().color(QPalette::Highlight), before.color(QPalette::Highlight));
  EXPECT_EQ(progress->palette().color(QPalette::Base), before.color(QPalette::Base));
  EXPECT_NE(progress->palette().color(QPalette::Highlight), progress->palette().color(QPalette::Base));
}

// A picture combo fills its items with the interface colour; its own field
// takes the inactive-border colour.
TEST_F(InterfaceColorTest, PictureCombosFillTheirItemsWithTheInterfaceColour) {
  // A picture combo's item background and its field colour are set separately, while a plain
  // QComboBox is coloured as a field.
  InterfaceColor = RGB(160, 208, 203);
  QWidget form;
  auto* combo = new TPictureComboBox(&form);
  auto* plain = new QComboBox(&form);
  ApplyInterfaceColors(&form);
  EXPECT_EQ(combo->BackgroundColour(), RGB(160, 208, 203));
  EXPECT_EQ(combo->palette().color(QPalette::Base), QColor(212, 208, 200));
  EXPECT_EQ(combo->palette().color(QPalette::Text), QApplication::palette().color(QPalette::ButtonText));
  EXPECT_EQ(plain->palette().color(QPalette::Base), QColor(160, 208, 203)) << "a plain combo is a field";
}

// The batch panel's multi-select combo takes the interface colour for its
// edit and its list, and the button-text colour for its texts; a later
// change of the interface colour reaches it too.
TEST_F(InterfaceColorTest, TheBatchStepComboTakesTheInterfaceColour) {
  // The combo starts with a white back colour. Applying two different colours in turn shows that
  // each call of ApplyInterfaceColors replaces the colour set by the one before.
  const TColor colours[] = {RGB(160, 208, 203), RGB(255, 245, 220)};
  QWidget form;
  auto* panel = new QWidget(&form);
  auto* combo = new TCheckedComboBox(panel);
  ASSERT_EQ(combo->BackColor(), clWhite);
  for (const TColor colour : colours) {
    InterfaceColor = colour;
    ApplyInterfaceColors(&form);
    EXPECT_EQ(combo->BackColor(), colour);
    EXPECT_EQ(combo->palette().color(QPalette::Text), QApplication::palette().color(QPalette::ButtonText));
    EXPECT_EQ(combo->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::ButtonText));
  }
}

// MainWindowSkinColor is a replaceable function. It is stubbed to a fixed colour here and restored
// at the end so that later tests see the original.
TEST_F(InterfaceColorTest, TheMainWindowTakesItsSkinColour) {
  apptest::ScreenOverride screen(800, 600);
  auto saved = MainWindowSkinColor;
  MainWindowSkinColor = [] { return RGB(180, 140, 84); };
  QWidget dialog;
  dialog.setObjectName("Form5");
  InterfaceColor = RGB(1, 2, 3);
  AdjustFormToScreen(&dialog, 800, 600);
  EXPECT_EQ(InterfaceColor, RGB(1, 2, 3)) << "another window changed the interface colour";
  QWidget main;
  main.setObjectName("FormMain_Vardo");
  AdjustFormToScreen(&main, 800, 600);
  EXPECT_EQ(InterfaceColor, RGB(255, 245, 220)) << "the skin's colour, lightened";
  MainWindowSkinColor = saved;
}

}  // namespace
