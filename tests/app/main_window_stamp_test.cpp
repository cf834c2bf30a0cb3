// The object stamp in the main window (offscreen) with scripted ticks of the
// paint-engine timer: stamps of the object clipboard at the spacing set on the
// Tools window, smaller and smaller in the "Decreasing" order, into the
// current layer, and one undo step per stroke.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <memory>
#include <set>
#include <tuple>

#include "app/dialog_support.h"
#include "app/layer_commands.h"
#include "app/paint_panel.h"
#include "app/picture_load_save.h"
#include "app/tool_windows.h"
#include "layers_fixture.h"
#include "paint_window_fixture.h"

namespace {

using layertest::PixelAt;
using layertest::Rgb;
using layertest::SamePixels;
using painttest::PaintWindowTest;

constexpr TColor kGrey = 0x646464;  // 100, 100, 100
constexpr Rgb kRed{255, 0, 0};

class MainWindowStampTest : public PaintWindowTest {
 protected:
  // An 800 x 600 grey picture at 100 % and an object of w x h red pixels in
  // the object clipboard, its bottom right pixel invisible when asked.
  void SetUpStamp(int w, int h, bool cornerInvisible) {
    OpenPicture(800, 600, kGrey);
    form->ComboBox_ZoomClick(4);  // "100%"
    ASSERT_DOUBLE_EQ(State().ZoomFactor, 1.0);
    TBitmap object;
    layertest::Fill24(object, 2 * w, h, 255, 0, 0);
    for (int y = 0; y < h; ++y)
      for (int x = w; x < 2 * w; ++x) object.SetPixel(x, y, 0);
    if (cornerInvisible) object.SetPixel(2 * w - 1, h - 1, RGB(255, 255, 255));
    SaveObjectClipboard(object);
    form->PaintPanel->PageControl_EditMode->setCurrentIndex(kPageColor);
    ASSERT_TRUE(Run("speedbutton_ObjectStamp"));
    ASSERT_EQ(State().CurrentTool, tcObjectStamp);
    EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), 3) << "the \"Objects Stamp tool\" page";
    EXPECT_EQ(form->PaintPanel->PageControl_EditMode->currentIndex(), kPageObject) << "the paint source shows the object";
  }
  TRollUp& Tools() { return *form->RollUp; }
  // The red pixels within r of a point.
  int RedAround(TPoint c, int r) {
    int n = 0;
    for (int y = c.Y - r; y <= c.Y + r; ++y)
      for (int x = c.X - r; x <= c.X + r; ++x) n += PixelAt(*State().Background, x, y) == kRed ? 1 : 0;
    return n;
  }
};

TEST_F(MainWindowStampTest, ADragStampsTheObjectAtTheSpacingSetAndUndoRestoresThePicture) {
  SetUpStamp(10, 6, true);
  Tools().rxSlider21->setValue(20);  // "- Distance +"
  Press({300, 300});
  Tick({305, 300});  // not yet 20 pixels from the press
  Tick({321, 300});  // a stamp
  Tick({330, 300});
  Tick({342, 300});  // 21 pixels further: a stamp
  Tick({342, 321});  // 21 pixels down: a stamp
  Release({342, 321});

  // By hand: each stamp covers x - 5 .. x + 4 and y - 3 .. y + 2, all red but
  // its bottom right pixel.
  TBitmap expected(800, 600, pf24bit);
  layertest::Fill24(expected, 800, 600, 100, 100, 100);
  for (const TPoint c : {TPoint{321, 300}, TPoint{342, 300}, TPoint{342, 321}})
    for (int y = c.Y - 3; y <= c.Y + 2; ++y)
      for (int x = c.X - 5; x <= c.X + 4; ++x)
        if (x != c.X + 4 || y != c.Y + 2) expected.SetPixel(x, y, RGB(255, 0, 0));
  EXPECT_TRUE(SamePixels(expected, *State().Background));

  ASSERT_TRUE(form->Document.Ring.CanUndo());
  Run("Undo2");
  TBitmap grey(800, 600, pf24bit);
  layertest::Fill24(grey, 800, 600, 100, 100, 100);
  EXPECT_TRUE(SamePixels(grey, *State().Background)) << "undo gives the picture back";
  EXPECT_FALSE(form->Document.Ring.CanUndo()) << "one stroke, one step";
}

TEST_F(MainWindowStampTest, ASkippedTickTakesTheSampleAndKeepsTheLastStampsPoint) {
  SetUpStamp(10, 6, true);
  Tools().rxSlider21->setValue(20);  // "- Distance +"
  Press({300, 300});
  Tick({321, 300});  // a stamp
  EXPECT_EQ(form->Press.LastPoint, (TPoint{321, 300}));
  Tick({330, 310});  // within 20 on both axes: skipped
  EXPECT_EQ(form->Press.CurrentPoint, (TPoint{330, 310}));
  EXPECT_EQ(form->Press.LastPoint, (TPoint{321, 300})) << "the spacing still counts from the last stamp";
  Release({330, 310});
}

TEST_F(MainWindowStampTest, TheDecreasingOrderMakesEveryStampSmaller) {
  SetUpStamp(40, 20, false);
  Tools().rxSlider21->setValue(0);  // a stamp every tick
  Tools().CheckBox3->setChecked(true);  // "Vary Size"
  Tools().ComboBox4->setCurrentIndex(1);  // "Decreasing"
  Tools().rxSlider14->setValue(20);  // each stamp 16 % smaller
  const TPoint at[] = {{100, 300}, {200, 300}, {300, 300}, {400, 300}, {500, 300}};
  Press(at[0]);
  for (const TPoint p : at) Tick(p);
  Release(at[4]);
  // 84 % of 40 x 20 is 34 x 17, then 27 x 14, 21 x 10, 14 x 7, 8 x 4.
  const int area[] = {34 * 17, 27 * 14, 21 * 10, 14 * 7, 8 * 4};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(RedAround(at[i], 40), area[i]) << "stamp " << i;
}

TEST_F(MainWindowStampTest, TheTransparencyAndUseAllOfTheToolsPageReachTheStamp) {
  SetUpStamp(10, 6, false);
  // Two objects in the repository: a green one and a blue one.
  TObjectsRepository& repository = form->DialogHost->ObjectsRepository();
  for (const TColor c : {RGB(0, 255, 0), RGB(0, 0, 255)}) {
    TBitmap o(20, 6, pf24bit);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 20; ++x) o.SetPixel(x, y, x < 10 ? c : 0);
    repository.push_back(std::make_unique<TMemoryStream>());
    BitmapToStream(o, *repository.back());
  }
  const struct {
    const char* what;
    int transparency;
    bool useAll;
    std::set<std::tuple<int, int, int>> colours;
  } cases[] = {
      {"\"Transp.\" 50 halves the red over the grey", 50, false, {{177, 50, 50}, {178, 50, 50}}},
      {"\"Use all\" takes the repository's objects", 0, true, {{0, 255, 0}, {0, 0, 255}}},
  };
  for (const auto& c : cases) {
    Tools().rxSlider21->setValue(0);
    Tools().UpDown3->setValue(c.transparency);
    Tools().sCheckBox5->setChecked(c.useAll);
    std::set<std::tuple<int, int, int>> seen;
    // The object is drawn at random: 40 stamps all of one object happen
    // once in 2^39 runs.
    for (int i = 0; i < 40; ++i) {
      Press({400, 300});
      Tick({400, 300});
      Release({400, 300});
      const Rgb p = PixelAt(*State().Background, 400, 300);
      seen.insert({p.r, p.g, p.b});
      Run("Undo2");
    }
    for (const auto& colour : seen) EXPECT_TRUE(c.colours.count(colour)) << c.what << ": " << std::get<0>(colour)
                                                                         << "," << std::get<1>(colour) << ","
                                                                         << std::get<2>(colour);
    if (c.useAll) { EXPECT_EQ(seen, c.colours) << c.what << ": both objects in 40 stamps"; }
  }
}

TEST_F(MainWindowStampTest, OnALayerTheStampLandsInTheLayer) {
  SetUpStamp(10, 6, false);
  const int n = AddLayer(100, 100, RGB(0, 0, 255), 0, 250, 250);
  ASSERT_TRUE(Run("speedbutton_ObjectStamp"));
  Tools().rxSlider21->setValue(0);
  Press({300, 300});
  Tick({300, 300});
  Release({300, 300});
  const auto layer = Layer(n);
  EXPECT_EQ(PixelAt(*layer, 50, 50), kRed) << "the stamp's centre";
  EXPECT_EQ(PixelAt(*layer, 45, 47), kRed) << "its top left";
  EXPECT_EQ(PixelAt(*layer, 44, 47), (Rgb{0, 0, 255})) << "left of it";
  EXPECT_EQ(PixelAt(*State().Background, 300, 300), (Rgb{100, 100, 100})) << "the background stays";
}

}  // namespace
