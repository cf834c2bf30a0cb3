// The added light as picture operations (the nova's formula and spokes, the
// ray and spot in their region, the global light, the slider ranges), and
// the Light studio dialog driven with a fake main window: its controls per
// effect, placing the light by a click, Apply in one undo step, layers,
// selections and a preview that shows exactly what Apply writes.
#include "dialogs/light_studio_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

#include "dialogs/color_swatch.h"
#include "dialogs/fake_dialog_host.h"
#include "dialogs/lslider.h"
#include "pixel/pixlib.h"
#include "platform/ui/message_box.h"

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }
// Reads pixel (x, y) as red, green, blue. A pf32bit bitmap steps 4 bytes per pixel and any other
// format 3, so x = 5 in a 24-bit row starts at byte 15. The bytes are stored blue first, hence
// p[2] is red.
Rgb At(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + x * (b.PixelFormat() == pf32bit ? 4 : 3);
  return {p[2], p[1], p[0]};
}
// Compares every pixel of the half-open rectangle [Left, Right) x [Top, Bottom) and stops at the
// first difference. An empty rectangle gives true.
bool SameIn(const TBitmap& a, const TBitmap& b, const TRect& r) {
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (At(a, x, y) != At(b, x, y)) return false;
  return true;
}
// Turns the bitmap into a 24-bit w x h picture whose every byte is v, so each pixel reads (v, v,
// v) through At.
void Grey(TBitmap& b, int w, int h, int v) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) std::fill_n(b.ScanLine(y), w * 3, uint8_t(v));
}
// Delivers pending deferred deletions, so a dialog closed by a button is really destroyed and a
// QPointer to it turns null.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// --- The nova -------------------------------------------------------------------------------------

TEST(SuperNovaTest, OneChannelFollowsTheCoreAndTheSpoke) {
  // Each row gives a source byte, a colour byte, the factor c, a spoke value and the expected
  // byte. For the halo rows: 100 half way to 200 is 150, and 150 + 25.5 = 175.5 truncates to 175.
  // In the last row, 99 + 0.5 = 99.5 truncates to 99.
  struct {
    int source, colour;
    double c, spoke;
    int want;
    const char* why;
  } cases[] = {
      {10, 200, 900, 0, 255, "core: the colour times 900, clamped"},
      {10, 0, 900, 0.5, 255, "core: a zero colour byte is still lit by the spoke"},
      {10, 0, 900, 0, 0, "core without spoke: a zero colour byte stays 0"},
      {100, 200, 0.5, 0, 150, "halo: half way to the colour"},
      {100, 200, 0.5, 0.2, 175, "halo plus 255 x 0.1 of spoke, truncated"},
      {100, 50, 0.01, 0, 99, "far away: truncated mix 100 x 0.99 + 0.5"},
  };
  // Rows are checked one by one, and the why text names the failing row.
  for (auto c : cases) EXPECT_EQ(SuperNovaChannel(c.source, c.colour, c.c, c.spoke), c.want) << c.why;
}

// The table has one value per requested spoke, each in [0, 1), with a mean within 0.05 of 0.5.
TEST(SuperNovaTest, SpokesClusterAroundAHalf) {
  const std::vector<double> a = SuperNovaSpokes(200);
  ASSERT_EQ(a.size(), 200u);
  double sum = 0;
  for (double r : a) {
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 1);
    sum += r;
  }
  EXPECT_NEAR(sum / 200, 0.5, 0.05);
}

// The nova sits at (10, 8) with radius 5 on a 40 x 30 grey of 60. The centre turns white, and even
// the pixel at (39, 29), far outside the radius, changes.
TEST(SuperNovaTest, TheCoreIsWhiteAndTheWholePictureChanges) {
  TBitmap b;
  Grey(b, 40, 30, 60);
  const std::vector<double> spokes = SuperNovaSpokes(12);
  DrawSuperNova(b, RGB(200, 120, 30), 10, 8, 5, spokes);
  EXPECT_EQ(At(b, 10, 8), (Rgb{255, 255, 255}));
  EXPECT_NE(At(b, 39, 29), (Rgb{60, 60, 60})) << "the halo reaches the far corner";
  // The same table gives the same nova; radius 0 draws nothing.
  TBitmap again;
  Grey(again, 40, 30, 60);
  DrawSuperNova(again, RGB(200, 120, 30), 10, 8, 5, spokes);
  EXPECT_TRUE(SameIn(b, again, {0, 0, 40, 30}));
  Grey(again, 40, 30, 60);
  DrawSuperNova(again, RGB(200, 120, 30), 10, 8, 0, spokes);
  EXPECT_EQ(At(again, 10, 8), (Rgb{60, 60, 60}));
}

// On a black 9 x 9 picture the ten-argument entry, given radius 0 and 0 spokes, still whitens the
// centre (4, 4), unlike the radius-0 call above.
TEST(SuperNovaTest, TheClassicEntryRaisesRadiusAndSpokesToOne) {
  TBitmap b;
  Grey(b, 9, 9, 0);
  DrawSuperNova(b, 255, 255, 255, 4, 4, 0, 0, 0, 0, 0);
  EXPECT_EQ(At(b, 4, 4), (Rgb{255, 255, 255}));
}

// Each call draws its spoke table from the nova's own seed: the same spokes
// whatever the program's sequence did in between, and that sequence goes on
// where it was.
TEST(SuperNovaTest, TheClassicEntryDrawsItsSpokesFromAFixedSeed) {
  // Unlike the table checked above, this one's values are strictly above 0 as well as below 1.
  const std::vector<double> spokes = SuperNovaSpokes(7);
  EXPECT_EQ(spokes, SuperNovaSpokes(7)) << "the same table on every call";
  for (double r : spokes) {
    ASSERT_GT(r, 0);
    ASSERT_LT(r, 1);
  }
  TBitmap expected;
  Grey(expected, 60, 50, 40);
  DrawSuperNova(expected, RGB(30, 160, 220), 25, 20, 6, spokes);
  // For each seed, the ten-argument entry with 7 spokes must match the draw from
  // SuperNovaSpokes(7). Then the Random value drawn after the call must equal the one drawn after
  // merely reseeding, which shows the call consumed nothing from the program's sequence.
  for (uint32_t seed : {0u, 99u, 123456789u}) {
    SetRandSeed(seed);
    TBitmap b;
    Grey(b, 60, 50, 40);
    DrawSuperNova(b, 30, 160, 220, 25, 20, 6, 7, 0, 0, 0);
    EXPECT_TRUE(SameIn(b, expected, {0, 0, 60, 50})) << seed;
    const int next = Random(1000000);
    SetRandSeed(seed);
    EXPECT_EQ(Random(1000000), next) << "the program's sequence is left where it was";
  }
}

// --- The light -------------------------------------------------------------------------------------

TEST(ApplyLightTest, RayAndSpotStayInTheRegionAndTheNovaCoversEverything) {
  // The region is the 20 x 20 square around (20, 20), where the light is centred. The pixel (2, 2)
  // lies outside it.
  Tmypix pix;
  const TRect region{10, 10, 30, 30};
  for (int effect : {leDoubleRay, leEllipticSpot, leSuperNova}) {
    SCOPED_TRACE(effect);
    TBitmap b, before;
    Grey(b, 40, 40, 100);
    before.Assign(b);
    TLightInputs in;
    in.Effect = effect;
    in.S = {20, 20, 45, 10, 12, 80, 30, 0};
    in.Colour = RGB(255, 200, 0);
    ApplyLight(pix, in, b, region);
    EXPECT_NE(At(b, 20, 20), At(before, 20, 20)) << "the light's centre is lit";
    const bool outsideChanged = At(b, 2, 2) != At(before, 2, 2);
    // Only the nova may change pixels outside the region.
    EXPECT_EQ(outsideChanged, effect == leSuperNova);
  }
}

// In the fit view of a large picture a small radius or ray width rounds to
// 0: the ray still has a width and the nova a radius of a pixel, so the
// preview shows the light that "Apply" makes.
TEST(ApplyLightTest, ASizeRoundingToZeroStillLights) {
  // With Scale 0.3 the spot 30 maps to 9 and a size of 1 rounds to 0. Both the ray and the nova
  // must still alter pixel (9, 9).
  Tmypix pix;
  for (int effect : {leDoubleRay, leSuperNova}) {
    TBitmap b;
    Grey(b, 20, 20, 100);
    TLightInputs in;
    in.Effect = effect;
    in.S = {30, 30, 0, 1, 1, 200, 0, 0};
    in.Scale = 0.3;  // the spot at (9, 9), the size rounded(1 x 0.3) = 0
    in.Colour = RGB(255, 255, 255);
    ApplyLight(pix, in, b, {0, 0, 20, 20});
    EXPECT_NE(At(b, 9, 9), (Rgb{100, 100, 100})) << effect;
  }
}

// The base goes from 1.05 at 0 to 0.05 at -100 and 0.001 at -200.
TEST(ApplyLightTest, GlobalLightDarkensAtMinusAHundredWithExponentTwentyOne) {
  EXPECT_DOUBLE_EQ(GlobalLightBase(0), 1.05);
  EXPECT_NEAR(GlobalLightBase(-100), 0.05, 1e-12);
  EXPECT_DOUBLE_EQ(GlobalLightBase(-200), 0.001);
  Tmypix pix;
  TBitmap b;
  Grey(b, 4, 4, 230);
  TLightInputs in;
  in.Effect = leDoubleRay;
  in.S = {-50, -50, 0, 1, 0, 0, 0, -100};  // a ray far outside, no luminosity
  // The region covers columns 0 and 1 only, so column 3 keeps its 230.
  ApplyLight(pix, in, b, {0, 0, 2, 4});
  // The expected dark byte is 255 x (230 / 255)^21, rounded to the nearest integer.
  const int dark = int(std::nearbyint(255 * std::pow(230 / 255.0, 21)));
  EXPECT_EQ(At(b, 0, 0).r, dark);
  EXPECT_EQ(At(b, 3, 0).r, 230) << "outside the region";
}

// For 1600 x 1200 (diagonal 2000) X spans -0.3 to 1.3 times the width, and Y the same for the
// height. The size maximum is d / 4 = 500 for the ray, d = 2000 for the ellipse and round(d / 6) =
// 333 for the nova. For 2 x 1 the bounds round: -0.6 gives -1, 2.6 gives 3 and -0.3 gives 0.
TEST(LightRangesTest, FollowTheBaseSize) {
  struct {
    int effect, a, b;
    TLightRanges want;
  } cases[] = {
      {0, 1600, 1200, {-480, 2080, -360, 1560, 500, 20}},
      {1, 1600, 1200, {-480, 2080, -360, 1560, 2000, 2000}},
      {2, 1600, 1200, {-480, 2080, -360, 1560, 333, 150}},
      {2, 2, 1, {-1, 3, 0, 1, 0, 150}},  // round(2.24 / 6) = 0: the range [1, 0] as it comes
      {1, 1, 1, {0, 1, 0, 1, 1, 1}},
  };
  for (auto c : cases) {
    const TLightRanges r = LightRanges(c.effect, c.a, c.b);
    EXPECT_EQ(r.XMin, c.want.XMin);
    EXPECT_EQ(r.XMax, c.want.XMax);
    EXPECT_EQ(r.YMin, c.want.YMin);
    EXPECT_EQ(r.YMax, c.want.YMax);
    EXPECT_EQ(r.SizeMax, c.want.SizeMax) << c.effect << " " << c.a << "x" << c.b;
    EXPECT_EQ(r.FifthMax, c.want.FifthMax);
  }
}

// --- The dialog -----------------------------------------------------------------------------------

class TLightHost : public TFakeDialogHost {
 public:
  // Colours handed to the recent list, in the order the dialog adds them.
  std::vector<TColor> Recent;
  void AddRecentColor(TColor c) override { Recent.push_back(c); }
  // How many undo steps stood when the dialog last took the pixel library to compute.
  size_t UndosAtLastRun = 0;
  // Records the undo count on every request for the pixel library. The last request, by the
  // dialog's full-size run, shows whether its undo step was already taken.
  Tmypix& PixelLib() override {
    UndosAtLastRun = Undos.size();
    return TFakeDialogHost::PixelLib();
  }
};

class LightStudioDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every message box answers OK at once, so none waits for a user.
    SetMessageHook([](const std::string&, TMsgDlgType, TMsgDlgButtons) { return int(mrOk); });
  }
  void TearDown() override {
    // A dialog still alive is closed with BitBtn1Click. Once it has been deleted, the QPointer is
    // null and this is skipped.
    if (dialog) dialog->BitBtn1Click();
    SetMessageHook(nullptr);
    FlushDeletes();
  }
  TLightStudioDialog& Open(bool fit = false) {
    // The zoom setting is written before the dialog is built, so it opens in the fit view (1) or
    // the 1:1 view (0).
    host.WriteSettingInteger("TForm33", "zoomed", fit ? 1 : 0);
    dialog = new TLightStudioDialog(host);
    EXPECT_TRUE(dialog->Ready());
    dialog->LoadSettings();
    dialog->ShowEffect(0);
    return *dialog;
  }
  void Effect(int e) {
    // Selects the effect, then runs the dialog's change handler for it directly.
    dialog->ComboBox1->setCurrentIndex(e);
    dialog->ComboBox1Change();
  }
  void Slide(int i, int v) {
    // Moves slider i, then calls the shared change handler with that slider as its sender.
    dialog->Sliders[size_t(i)]->SetSliderPos(v);
    dialog->rxSlider1Change(dialog->Sliders[size_t(i)]);
  }
  const TBitmap& Shown() { return *dialog->Image1->Picture(); }
  TLightHost host;
  // A QPointer, so tests can see the dialog vanish after FlushDeletes.
  QPointer<TLightStudioDialog> dialog;
};

TEST_F(LightStudioDialogTest, EachEffectShowsItsSlidersWithRangesFromThePicture) {
  // The diagonal of 200 gives X -48 to 208, Y up to 156, and size maxima 50, 200 and 33 (d / 4, d
  // and round(d / 6)).
  host.MakePicture(160, 120);  // d = 200
  TLightStudioDialog& d = Open();
  const struct {
    int effect;
    std::array<const char*, 8> captions;
    int sizeMax, fifthMax;
    bool angle, luminosity;
  } cases[] = {
      {0, {"X spot", "Y spot", "Angle", "Ray width", "Opening", "Luminosity", "Percent Color", "Global light"}, 50, 20,
       true, true},
      {1, {"X spot", "Y spot", "Angle", "Minor Axis ", "Major Axis", "Luminosity", "Percent Color", "Global light"},
       200, 200, true, true},
      {2, {"X spot", "Y spot", "", "Radius", "Spikes", "", "", "Global light"}, 33, 150, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effect);
    Effect(c.effect);
    // The captions must match exactly, including the trailing space of "Minor Axis ".
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(d.CaptionLabels[i]->text().toStdString(), c.captions[i]) << i;
    EXPECT_EQ(d.Sliders[0]->MinValue(), -48);
    EXPECT_EQ(d.Sliders[0]->MaxValue(), 208);
    EXPECT_EQ(d.Sliders[1]->MaxValue(), 156);
    EXPECT_EQ(d.Sliders[3]->MaxValue(), c.sizeMax);
    EXPECT_EQ(d.Sliders[4]->MaxValue(), c.fifthMax);
    // The nova hides the angle, luminosity and percent-colour sliders.
    EXPECT_EQ(d.Sliders[2]->isVisibleTo(&d), c.angle);
    EXPECT_EQ(d.Sliders[5]->isVisibleTo(&d), c.luminosity);
    EXPECT_EQ(d.Sliders[6]->isVisibleTo(&d), c.luminosity);
  }
}

// The hints are the dialog's own: the two mouse modes say what they do, the
// colour swatch and the effect list say nothing.
TEST_F(LightStudioDialogTest, OnlyTheMouseModesCarryHints) {
  host.MakePicture(40, 30);
  TLightStudioDialog& d = Open();
  const struct {
    QWidget* control;
    const char* hint;
  } cases[] = {
      {d.SpeedButton3, "Set Down to move the preview by the mouse"},
      {d.SpeedButton4, "Set Down to Put the Light source on the preview by the mouse"},
      {d.Shape1, ""},
      {d.ComboBox1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.control->toolTip().toStdString(), c.hint) << c.control->objectName().toStdString();
}

// The window has its client size of 530 x 314 and every control shows whole
// in it, for each effect's set of sliders.
TEST_F(LightStudioDialogTest, TheWindowKeepsItsSizeAndShowsEveryControlWhole) {
  // Each effect's slider set must keep the window at 530 x 314 and the preview box at 250 x 253.
  host.MakePicture(160, 120);
  TLightStudioDialog& d = Open();
  for (int e : {0, 1, 2}) {
    SCOPED_TRACE(e);
    Effect(e);
    // Lets pending layout work run before sizes and positions are measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.size(), QSize(530, 314));
    EXPECT_EQ(d.ScrollBox1->size(), QSize(250, 253));
    std::vector<QWidget*> controls{d.Label9, d.ComboBox1, d.Shape1, d.Panel1, d.SpeedButton1, d.SpeedButton2,
                                   d.SpeedButton3, d.SpeedButton4, d.ScrollBox1, d.BitBtn2, d.BitBtn1};
    for (size_t i = 0; i < 8; ++i) controls.insert(controls.end(), {d.Sliders[i], d.CaptionLabels[i]});
    for (QWidget* w : controls) {
      if (!w->isVisibleTo(&d)) continue;
      const QRect at(w->mapTo(&d, QPoint(0, 0)), w->size());
      EXPECT_TRUE(d.rect().contains(at)) << w->objectName().toStdString();
      // Apart from the box itself, no visible control may overlap the preview box's rectangle.
      if (w != d.ScrollBox1) EXPECT_FALSE(at.intersects(QRect(d.ScrollBox1->mapTo(&d, QPoint(0, 0)), QSize(250, 253))))
          << w->objectName().toStdString();
    }
  }
}

TEST_F(LightStudioDialogTest, TheMajorAxisIsNeverShorterThanTheMinor) {
  host.MakePicture(160, 120);
  TLightStudioDialog& d = Open();
  Effect(1);
  // The major axis is set to 20 first. Raising the minor axis to 60 must push the major axis up to
  // 60.
  Slide(4, 20);
  Slide(3, 60);
  EXPECT_EQ(d.Sliders[4]->SliderPos(), 60);
}

TEST_F(LightStudioDialogTest, AClickInTheFitViewPlacesTheLightInPictureCoordinates) {
  host.MakePicture(1000, 500);
  TLightStudioDialog& d = Open(true);
  d.SpeedButton4->click();
  EXPECT_FALSE(d.PanMode());
  // k is the shown width over the picture width. With k = 0.25, the click at (100, 50) would put
  // the light at (400, 200).
  const double k = double(Shown().Width()) / 1000;
  ASSERT_LT(k, 0.5);
  d.Image1MouseUp(QPoint(100, 50));
  EXPECT_EQ(d.Sliders[0]->SliderPos(), int(std::nearbyint(100 / k)));
  EXPECT_EQ(d.Sliders[1]->SliderPos(), int(std::nearbyint(50 / k)));
  // The release of any button places the light.
  const struct {
    Qt::MouseButton button;
    QPoint at;
  } releases[] = {{Qt::LeftButton, {20, 30}}, {Qt::RightButton, {40, 10}}, {Qt::MiddleButton, {60, 70}}};
  for (const auto& r : releases) {
    // The buttons state is NoButton, as it is once a button has been released.
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(r.at), d.Image1->mapToGlobal(QPointF(r.at)), r.button,
                  Qt::NoButton, Qt::NoModifier);
    d.Image1->OnMouseUp(&e);
    EXPECT_EQ(d.Sliders[0]->SliderPos(), int(std::nearbyint(r.at.x() / k))) << r.button;
    EXPECT_EQ(d.Sliders[1]->SliderPos(), int(std::nearbyint(r.at.y() / k))) << r.button;
  }
}

// In pan mode any button drags the 1:1 view, as in the Transformations dialog.
TEST_F(LightStudioDialogTest, AnyButtonDragsTheActualSizeViewInPanMode) {
  host.MakePicture(600, 500);
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(int(button));
    // Each button gets a fresh dialog, closed and deleted at the end of its round, so every drag
    // starts from scroll (0, 0).
    TLightStudioDialog& d = Open();
    ASSERT_TRUE(d.PanMode());
    // The event type picks the image's press, move or release handler. The buttons state holds the
    // button except on release.
    const auto mouse = [&](QEvent::Type type, QPointF at) {
      QMouseEvent e(type, at, d.Image1->mapToGlobal(at), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
      (type == QEvent::MouseButtonPress ? d.Image1->OnMouseDown
       : type == QEvent::MouseMove      ? d.Image1->OnMouseMove
                                        : d.Image1->OnMouseUp)(&e);
    };
    const int x = d.Sliders[0]->SliderPos(), y = d.Sliders[1]->SliderPos();
    mouse(QEvent::MouseButtonPress, {200, 100});
    mouse(QEvent::MouseMove, {150, 60});
    mouse(QEvent::MouseButtonRelease, {150, 60});
    // Dragging from (200, 100) to (150, 60) moves the view by 50 right and 40 down in the picture.
    EXPECT_EQ(d.ScrollX, 50);
    EXPECT_EQ(d.ScrollY, 40);
    EXPECT_FALSE(d.Dragging);
    EXPECT_EQ(d.Sliders[0]->SliderPos(), x) << "panning leaves the light where it was";
    EXPECT_EQ(d.Sliders[1]->SliderPos(), y);
    d.BitBtn1Click();
    FlushDeletes();
  }
}

// The 1:1 view shows the picture from its top-left corner, also when it is
// smaller than the box; the fit view centres it.
TEST_F(LightStudioDialogTest, TheActualSizeViewShowsThePictureFromItsCorner) {
  host.MakePicture(80, 60);
  TLightStudioDialog& d = Open();
  // The 80 x 60 picture is narrower than the box, yet the 1:1 view places it at (0, 0).
  // SpeedButton2 switches to the fit view, which centres it.
  ASSERT_GT(d.ScrollBox1->width(), 80);
  EXPECT_EQ(d.Image1->pos(), QPoint(0, 0));
  d.SpeedButton2->click();
  EXPECT_EQ(d.Image1->pos(), QPoint((d.ScrollBox1->width() - d.Image1->width()) / 2,
                                    (d.ScrollBox1->height() - d.Image1->height()) / 2));
}

TEST_F(LightStudioDialogTest, ASmallNovaShowsInTheFitViewOfALargePicture) {
  host.MakePicture(1600, 1200);
  TLightStudioDialog& d = Open(true);
  Effect(leSuperNova);
  Slide(0, 800);
  Slide(1, 600);
  Slide(3, 2);  // a radius of 2 pixels: 0 at the preview's scale
  // The preview is under a quarter of the picture's width, so the radius of 2 rounds to 0.
  ASSERT_LT(double(d.Pictures.Preview.Width()) / 1600, 0.25);
  TBitmap unlit;
  unlit.Assign(d.Pictures.Preview);
  // Converted to 24 bits so At reads the copy with the same 3-byte step.
  unlit.SetPixelFormat(pf24bit);
  const double k = double(unlit.Width()) / 1600;
  // The spot's preview position is the picture position times k, rounded.
  const int x = int(std::nearbyint(800 * k)), y = int(std::nearbyint(600 * k));
  // The spot marker inverts a ring 10 pixels out; the core inside it is white.
  EXPECT_EQ(At(Shown(), x, y), (Rgb{255, 255, 255})) << "the core shows at the spot";
  EXPECT_NE(At(Shown(), x + 4, y + 4), At(unlit, x + 4, y + 4)) << "and the light around it";
}

TEST_F(LightStudioDialogTest, ApplyWritesTheLightOfTheFullPictureInOneStepAndClosesTheDialog) {
  host.MakePicture(80, 60);
  // The work area excludes a 10-pixel border, so pixel (5, 5) must keep its unlit value.
  host.Work = {10, 10, 70, 50};
  TBitmap expected;
  expected.Assign(host.BackgroundBitmap);
  TLightStudioDialog& d = Open(true);
  d.Shape1->SetColor(RGB(0, 200, 255));
  Slide(0, 40);
  Slide(1, 30);
  Slide(5, 120);
  Slide(7, 30);
  TLightInputs in = d.Inputs(1);
  // The expected result is computed at scale 1 on an unlit copy, before Apply. This PixelLib call
  // sets UndosAtLastRun to 0, and the dialog's own later call overwrites it.
  ApplyLight(host.PixelLib(), in, expected, host.Work);
  d.BitBtn2->click();
  EXPECT_TRUE(SameIn(host.BackgroundBitmap, expected, {0, 0, 80, 60}));
  EXPECT_NE(At(host.BackgroundBitmap, 40, 30), (Rgb{40, 30, 70})) << "the light shows";
  EXPECT_EQ(At(host.BackgroundBitmap, 5, 5), (Rgb{5, 5, 10})) << "outside the work area";
  // One undo step, for layer 0.
  EXPECT_EQ(host.Undos, std::vector<int>{0});
  EXPECT_EQ(host.UndosAtLastRun, 1u) << "the undo step is taken before the full-size run";
  EXPECT_EQ(host.Refreshes, 1);
  FlushDeletes();
  EXPECT_FALSE(dialog);
  // The chosen light colour is the only entry in the recent colours.
  EXPECT_EQ(host.Recent, std::vector<TColor>{RGB(0, 200, 255)}) << "the light colour goes to the recent colours";
  EXPECT_TRUE(host.WindowsEnabled);
}

TEST_F(LightStudioDialogTest, TheNovaPreviewIsExactlyWhatApplyWrites) {
  // The 120 x 90 picture shows whole at 1:1, so the preview holds the same pixels Apply writes.
  host.MakePicture(120, 90);  // the whole picture shows in the 1:1 box
  TLightStudioDialog& d = Open(false);
  Effect(2);
  // The centre off the picture, so the spot's mark stays off the preview.
  Slide(0, -20);
  Slide(1, -20);
  Slide(3, 15);
  Slide(4, 9);
  TBitmap preview;
  preview.Assign(Shown());
  // Other spokes and back: the nine spokes come back as they were.
  Slide(4, 10);
  EXPECT_FALSE(SameIn(preview, Shown(), {0, 0, 120, 90}));
  // Advances the program's random sequence. Back at nine spokes the preview must still be
  // identical, so the spokes never draw on that sequence.
  Random(1000);
  Slide(4, 9);
  EXPECT_TRUE(SameIn(preview, Shown(), {0, 0, 120, 90}));
  d.BitBtn2->click();
  ASSERT_EQ(preview.Width(), 120);
  EXPECT_TRUE(SameIn(preview, host.BackgroundBitmap, {0, 0, 120, 90}));
}

TEST_F(LightStudioDialogTest, ASelectionKeepsTheLightInsideIt) {
  host.MakePicture(60, 40);
  const TRect sel{20, 10, 40, 30};
  // The rectangle is selected, and a grey 8-bit mask of the same picture size is saved as
  // maskobj.bmp in the host's folder. The mask is 0 inside the rectangle and 255 outside.
  host.SelectRect(sel);
  TBitmap mask;
  mask.SetPixelFormat(pf8bit);
  mask.SetSize(60, 40);
  host.PixelLib().SetGrayPalette(mask);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) mask.ScanLine(y)[x] = sel.Left <= x && x < sel.Right && sel.Top <= y && y < sel.Bottom ? 0 : 255;
  mask.SaveToFile(host.Folder() + "maskobj.bmp");
  TBitmap before;
  before.Assign(host.BackgroundBitmap);
  TLightStudioDialog& d = Open();
  Effect(1);
  Slide(0, 30);
  Slide(1, 20);
  // The major axis goes to 60 before the minor axis, so raising the minor axis to 60 leaves both
  // at 60.
  Slide(4, 60);
  Slide(3, 60);
  Slide(5, 200);
  d.BitBtn2->click();
  EXPECT_NE(At(host.BackgroundBitmap, 30, 20), At(before, 30, 20));
  // The ellipse around (30, 20) with 60-pixel axes reaches (10, 20), but that pixel lies outside
  // the selection.
  EXPECT_EQ(At(host.BackgroundBitmap, 10, 20), At(before, 10, 20)) << "lit, but outside the selection";
  EXPECT_EQ(At(host.BackgroundBitmap, 45, 5), At(before, 45, 5));
}

TEST_F(LightStudioDialogTest, OnALayerTheLightIsPlacedInTheLayersPixelsAndItsTransparencyStays) {
  host.MakePicture(100, 80);
  // The layer stands at (30, 20), is 40 x 30, filled with grey 50 and alpha 77. The work area
  // starts at picture column 40, which is the layer's column 10.
  host.AddLayer(30, 20, 40, 30, RGB(50, 50, 50), 77);
  host.Work = {40, 20, 100, 80};  // the layer's columns from 10 on
  TLightStudioDialog& d = Open();
  // The X range now follows the layer: 1.3 x 40 = 52.
  EXPECT_EQ(d.Sliders[0]->MaxValue(), 40 + 12) << "the ranges follow the layer";
  Slide(0, 20);
  Slide(1, 15);
  Slide(5, 200);
  d.BitBtn2->click();
  const TBitmap& l = *host.Layers[1];
  ASSERT_EQ(l.PixelFormat(), pf32bit);
  EXPECT_NE(At(l, 20, 15), (Rgb{50, 50, 50})) << "lit at the layer's own (20, 15)";
  EXPECT_EQ(At(l, 5, 15), (Rgb{50, 50, 50})) << "left of the work area";
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(l.ScanLine(y)[x * 4 + 3], 77);
  // The single undo step belongs to layer 1.
  EXPECT_EQ(host.Undos, std::vector<int>{1});
  EXPECT_EQ(host.UndosAtLastRun, 1u) << "the undo step is taken before the full-size run";
}

// A picture of a few pixels (diagonal 2.24) gets the maxima its size gives,
// a size range [1, 0] for the nova included (the slider then stands at 0),
// and still a preview.
TEST_F(LightStudioDialogTest, APictureOfAFewPixelsTakesTheRangesItsSizeGives) {
  // The diagonal of 2.24 gives size maxima round(d / 4) = 1, round(d) = 2 and round(d / 6) = 0.
  // The minimum stays 1, so the nova's slider stands at 0.
  host.MakePicture(2, 1);
  TLightStudioDialog& d = Open(true);
  const struct {
    int effect, sizeMax, sizePos, fifthMax;
  } cases[] = {{0, 1, 1, 20}, {1, 2, 1, 2}, {2, 0, 0, 150}};
  for (const auto& c : cases) {
    Effect(c.effect);
    EXPECT_EQ(d.Sliders[3]->MinValue(), 1) << c.effect;
    EXPECT_EQ(d.Sliders[3]->MaxValue(), c.sizeMax) << c.effect;
    EXPECT_EQ(d.Sliders[3]->SliderPos(), c.sizePos) << c.effect;
    EXPECT_EQ(d.Sliders[4]->MaxValue(), c.fifthMax) << c.effect;
    // Even at the smallest picture, each effect still yields a preview bitmap.
    ASSERT_NE(d.Image1->Picture(), nullptr);
  }
}

}  // namespace
