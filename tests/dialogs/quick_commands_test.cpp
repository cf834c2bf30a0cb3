// The one-click command engine with a fake main window: every code on the
// background and on a layer against its routine run directly on a copy, the
// areas (work area, selection, layer position), the selection merge, the
// turns, the undo step and redraw, and the watermark fields.
#include "dialogs/quick_commands.h"

#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "batch/corrections.h"
#include "batch/watermark.h"
#include "dialogs/command_codes.h"
#include "dialogs/fake_dialog_host.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/jpeg_codec.h"
#include "imaging/imaging_proc.h"
#include "pixel/be_mask.h"
#include "pixel/bitmap_editor.h"
#include "pixel/pixlib.h"

namespace {

// A host that answers the colour dialog.
class TQuickHost : public TFakeDialogHost {
 public:
  // Answer decides whether the colour dialog accepts; Chosen is written to the caller's colour
  // only on accept.
  bool Answer = true;
  TColor Chosen = RGB(200, 30, 40);
  std::vector<TColor> Recent;
  // Returns false without touching c when Answer is false, which lets the red-eye test check that
  // a cancelled dialog changes nothing.
  bool ChooseColor(TColor& c) override {
    if (Answer) c = Chosen;
    return Answer;
  }
  // Records each colour the engine adds to the recent list, in call order.
  void AddRecentColor(TColor c) override { Recent.push_back(c); }
};

// A textured picture with dark, middle and light parts and some noise, so
// that every correction has something to change.
void MakeTextured(TBitmap& b, int w, int h, int pf = pf24bit) {
  b.SetPixelFormat(TPixelFormat(pf));
  b.SetSize(w, h);
  // Three bytes per pixel for 24-bit, four for 32-bit; the fourth byte holds the transparency.
  const int bpp = pf == pf32bit ? 4 : 3;
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += bpp) {
      // A fixed linear congruential seed makes every call give the same picture, so the expected
      // copy and the engine's input match.
      seed = seed * 1103515245u + 12345u;
      // The noise lies in -15..15: the remainder mod 31 gives 0..30, and 15 is then subtracted.
      const int noise = int((seed >> 16) % 31) - 15;
      // The base value runs from 20 at x = 0 to 200 at x = w - 1; max(1, w - 1) avoids dividing by
      // zero when w is 1.
      const int base = 20 + (x * 180) / std::max(1, w - 1);
      p[0] = uint8_t(std::clamp(base / 2 + noise + (y % 7) * 3, 0, 255));
      p[1] = uint8_t(std::clamp(base + noise / 2, 0, 255));
      // Red fades by up to 60 from top to bottom, so vertical changes also show in the picture.
      p[2] = uint8_t(std::clamp(base + 40 - (y * 60) / std::max(1, h) + noise, 0, 255));
      // Varied transparency bytes let the layer tests tell whether a command kept the alpha
      // channel.
      if (bpp == 4) p[3] = uint8_t((x * 7 + y * 3) % 256);
    }
  }
  b.Changed();
}

// Compares only the first three bytes of each pixel over the half-open rectangle, so a 32-bit
// layer can be checked against a 24-bit expected copy and alpha is ignored; on a mismatch it
// writes "(x,y)" of the first difference.
bool SamePixels(const TBitmap& a, const TBitmap& b, const TRect& r, std::string* where = nullptr) {
  const int abpp = a.PixelFormat() == pf32bit ? 4 : 3, bbpp = b.PixelFormat() == pf32bit ? 4 : 3;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      const uint8_t* p = a.ScanLine(y) + x * abpp;
      const uint8_t* q = b.ScanLine(y) + x * bbpp;
      if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) {
        if (where) *where = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        return false;
      }
    }
  return true;
}

// Outside the rectangle the two pictures are the same.
bool SameOutside(const TBitmap& a, const TBitmap& b, const TRect& r) {
  // Splits everything outside r into bands above, below, left and right; a band of zero size
  // compares nothing.
  const TRect whole{0, 0, a.Width(), a.Height()};
  return SamePixels(a, b, {0, 0, whole.Right, r.Top}) && SamePixels(a, b, {0, r.Bottom, whole.Right, whole.Bottom}) &&
         SamePixels(a, b, {0, r.Top, r.Left, r.Bottom}) && SamePixels(a, b, {r.Right, r.Top, whole.Right, r.Bottom});
}

// Copies the whole bitmap first and then crops it, so part ends up exactly r's size with r's
// pixels.
void CopyPart(const TBitmap& b, const TRect& r, TBitmap& part) {
  part.Assign(b);
  Tmypix().CropToRect(part, r.Left, r.Top, r.Right, r.Bottom);
}
// Writes rows back at (x, y) at three bytes per pixel, so both bitmaps must be 24-bit; ProcOn
// leaves part that way.
void PutBack(TBitmap& b, const TBitmap& part, int x, int y) {
  for (int row = 0; row < part.Height(); ++row)
    std::copy_n(part.ScanLine(row), part.Width() * 3, b.ScanLine(y + row) + x * 3);
}
// AutoUndo is off so the processor records no undo step of its own; the bitmap is detached before
// it is reset to 24-bit for PutBack.
void ProcOn(TBitmap& part, const std::function<void(TImagingProc&)>& op) {
  TImagingProc proc(nullptr);
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&part);
  op(proc);
  proc.SetAttachedBitmap(nullptr);
  part.SetPixelFormat(pf24bit);
}
// Turns a half-open rectangle into the inclusive corners these routines take: {10, 8, 100, 80}
// becomes {10, 8, 99, 79}.
TbeArea Inclusive(const TRect& r) { return {r.Left, r.Top, r.Right - 1, r.Bottom - 1}; }

// The routine of each code run directly: on the area `a`, or on the work-area
// copy `w` (both in the bitmap's coordinates).
using TDirect = std::function<void(TBitmap&, const TRect& a, const TRect& w, TColor current)>;
// One quick command, paired with a direct call of the routine it should run, for comparing pixel
// by pixel.
struct TCodeCase {
  int Code;
  const char* Name;
  TDirect Direct;
  bool WholeWorkArea;  // the change may reach the whole work area
};

// Builds the table of every code and its direct routine; each test runs the same table, so a new
// code needs a row here.
std::vector<TCodeCase> CodeCases() {
  // Calibrates a copy over the area, then blends the copy back by hue, so only colours near `hue`
  // within `tol` change.
  auto tones = [](int a0, int a1, double hue, double sat, double tol) {
    return [=](TBitmap& b, const TRect& a, const TRect&, TColor) {
      TBitmap c;
      c.Assign(b);
      Tbitmapeditor().CalibrateColors(c, Inclusive(a), 3, {a0, a1, 0, 0});
      Tmypix().BlendBitmapByHue(pbmNormal, c, b, a, 0, 0, tol, hue, sat);
    };
  };
  // Gamma is applied to all three channels with the same exponent e, against 2.2.
  auto gamma = [](double e) {
    return [=](TBitmap& b, const TRect& a, const TRect&, TColor) {
      Tmypix().GammaRGB(b, a.Left, a.Top, a.Right, a.Bottom, 2.2, e, e, e);
    };
  };
  // These three codes act on the whole work-area copy, not on the processing area, and put the
  // result back at the work area's corner.
  auto proc = [](int code) {
    return [=](TBitmap& b, const TRect&, const TRect& w, TColor current) {
      TBitmap part;
      CopyPart(b, w, part);
      ProcOn(part, [&](TImagingProc& p) {
        if (code == qcEqualize) p.HistAutoEqualize();
        if (code == qcAutoWhiteBalance) p.WhiteBalance_AutoWhite();
        if (code == qcSetAsWhitePoint) p.WhiteBalance_WhiteAt(current);
      });
      PutBack(b, part, w.Left, w.Top);
    };
  };
  // The mask radius comes from the picture's size, the same way the engine computes it.
  auto flash = [](int strength) {
    return [=](TBitmap& b, const TRect& a, const TRect&, TColor) {
      ApplySmartFlash(&b, Inclusive(a), 0, QuickMaskRadius(b.Width(), b.Height()), strength);
    };
  };
  auto hilights = [](int strength) {
    return [=](TBitmap& b, const TRect& a, const TRect&, TColor) {
      ApplyReduceHilights(&b, Inclusive(a), strength, QuickMaskRadius(b.Width(), b.Height()));
    };
  };
// Wraps a one-line call on the area in a lambda that supplies a Tmypix named p.
#define AREA(call) [](TBitmap& b, const TRect& a, const TRect&, TColor) { Tmypix p; call; }
  return {
      {qcAutoContrast, "Auto Contrast", AREA(p.AutoContrast(b, a.Left, a.Top, a.Right, a.Bottom, 100, false, nullptr)), false},
      {qcAutoColors, "Auto Colors",
       [](TBitmap& b, const TRect& a, const TRect& w, TColor) {
         // Auto Colors runs on the area and then blends a gray-world copy of the whole work area
         // in at 45, which is why the row marks it as reaching the whole work area.
         Tmypix p;
         p.AutoColors(b, a.Left, a.Top, a.Right, a.Bottom, 100, false, nullptr);
         TBitmap part;
         CopyPart(b, w, part);
         ProcOn(part, [](TImagingProc& q) { q.WhiteBalance_GrayWorld(); });
         p.BlendBitmap(pbmNormal, part, b, w.Left, w.Top, 45);
       },
       true},
      {qcAutoSharpen, "Auto Sharpen", AREA(p.AutoSharpen(b, a.Left, a.Top, a.Right, a.Bottom)), false},
      {qcDecreaseGamma10, "Gamma -10", gamma(2.4), false},
      {qcDecreaseGamma20, "Gamma -20", gamma(2.6), false},
      {qcIncreaseGamma10, "Gamma +10", gamma(1.8), false},
      {qcIncreaseGamma20, "Gamma +20", gamma(1.6), false},
      {qcRemoveRGBNoise, "Remove RGB Noise",
       [](TBitmap& b, const TRect& a, const TRect&, TColor) { Tbitmapeditor().RemoveRGBNoise(b, {a.Left, a.Top, a.Right, a.Bottom}, 127); },
       false},
      {qcRemovePixelNoise, "Remove Pixel Noise", AREA(p.RemovePixelNoise(b, a.Left, a.Top, a.Right, a.Bottom, 3, true)),
       false},
      {qcRemoveRedEye, "Remove Red Eye",
       AREA(p.TintByLuminance(RGB(200, 30, 40), b, a.Left, a.Top, a.Right, a.Bottom)), false},
      {qcNegative, "Negative", AREA(p.Negative(b, a.Left, a.Top, a.Right, a.Bottom)), false},
      {qcQuickGrayscale, "Quick Grayscale", AREA(p.Grayscale(b, a.Left, a.Top, a.Right, a.Bottom, 0.3, 0.6)), false},
      {qcAutoStretch, "Auto Stretch", AREA(p.AutoColors(b, a.Left, a.Top, a.Right, a.Bottom, 100, false, nullptr)),
       false},
      {qcRemoveLuminanceNoise, "Remove Luminance Noise",
       [](TBitmap& b, const TRect&, const TRect& w, TColor) {
         // A contour mask of the work-area copy is placed at the work area's corner, so the
         // denoised copy merges back through it only along that mask.
         TBitmap part;
         CopyPart(b, w, part);
         TBEMask m;
         m.MakeContourMask(part, 1);
         m.SetLeft(w.Left);
         m.SetTop(w.Top);
         Tmypix().RemoveNoise(part, 0, 0, part.Width(), part.Height(), 2);
         m.MergeThroughMask(b, part, true, bebNormal, 255);
       },
       true},
      {qcSmartFlashStrong, "Smart Flash Strong", flash(255), false},
      {qcSmartFlashNormal, "Smart Flash Normal", flash(150), false},
      {qcSmartFlashFaint, "Smart Flash Faint", flash(80), false},
      {qcReduceHilightsStrong, "Reduce Hilights Strong", hilights(255), false},
      {qcReduceHilightsNormal, "Reduce Hilights Normal", hilights(150), false},
      {qcReduceHilightsFaint, "Reduce Hilights Faint", hilights(80), false},
      {qcClarify, "Clarify", [](TBitmap& b, const TRect& a, const TRect&, TColor) { ApplyClarify(&b, Inclusive(a), 60); },
       false},
      {qcQuickFix, "Quick Fix",
       [](TBitmap& b, const TRect& a, const TRect&, TColor) { Tbitmapeditor().QuickFix(b, Inclusive(a), false, 0); },
       false},
      {qcEqualize, "Equalize", proc(qcEqualize), true},
      {qcQuickEnhance, "Quick Enhance",
       [](TBitmap& b, const TRect& a, const TRect&, TColor) { Tbitmapeditor().QuickFix(b, Inclusive(a), false, 1); },
       false},
      {qcSkinTones, "Skin Tones", tones(0, 12, 300, 1.0, 0.23), false},
      {qcGreenTones, "Green Tones", tones(-16, 0, 84, 0.7, 0.18), false},
      {qcAutoWhiteBalance, "Auto White Balance", proc(qcAutoWhiteBalance), true},
      {qcSkyTones, "Sky Tones", tones(-2, 6, 166, 0.8, 0.15), false},
      {qcSetAsWhitePoint, "Set as White Point", proc(qcSetAsWhitePoint), true},
      {qcRemoveShadowsNoise, "Remove Shadows Noise",
       [](TBitmap& b, const TRect& a, const TRect&, TColor) {
         // Lightens a copy, takes a tone mask from it and inverts it, takes a second tone mask
         // from the area, denoises a copy through that mask, and finally merges into b twice
         // through the first mask, once in HSL colour mode at 210 and once in normal mode at 180.
         Tmypix p;
         TBitmap copy, work;
         copy.Assign(b);
         work.Assign(copy);
         Tbitmapeditor().GammaLighten(work, Inclusive(a), 50);
         TBEMask c, s;
         MakeToneMask(c, work, true, 5, a.Left, a.Top, a.Right, a.Bottom);
         c.Invert();
         CopyPart(copy, a, work);
         MakeToneMask(s, work, false, 3, a.Left, a.Top, a.Right, a.Bottom);
         work.Assign(copy);
         p.RemovePixelNoise(work, a.Left, a.Top, a.Right, a.Bottom, 3, false);
         s.MergeThroughMask(copy, work, false, bebNormal, 255);
         c.MergeThroughMask(b, copy, false, bebColorHSL, 210);
         c.MergeThroughMask(b, copy, false, bebNormal, 180);
       },
       false},
      {qcRemoveChromaNoise, "Remove Chroma Noise", AREA(p.RemoveChromaNoise(b, a.Left, a.Top, a.Right, a.Bottom)),
       false},
  };
#undef AREA
}

// The engine is bound to a fresh host for each test; ShowNotice is turned off in the constructor
// so no notice interrupts a run.
struct QuickCommandsTest : ::testing::Test {
  TQuickHost host;
  TQuickCommands engine{host};
  QuickCommandsTest() { engine.ShowNotice = false; }
};

// On the background, the area and the work-area copy are both the work area, so each routine runs
// on host.Work directly.
TEST_F(QuickCommandsTest, EveryCodeOnTheBackgroundMatchesItsRoutineInsideTheWorkArea) {
  for (const TCodeCase& c : CodeCases()) {
    SCOPED_TRACE(c.Name);
    MakeTextured(host.BackgroundBitmap, 120, 90);
    host.Work = {10, 8, 100, 80};
    host.Colour = RGB(180, 170, 150);
    host.Undos.clear();
    host.Refreshes = 0;
    TBitmap before, expected;
    before.Assign(host.BackgroundBitmap);
    expected.Assign(before);
    // The direct routine works on its own copy before the engine runs, from the same starting
    // pixels.
    c.Direct(expected, host.Work, host.Work, host.Colour);
    engine.RunQuickCommand(c.Code);
    std::string where;
    EXPECT_TRUE(SamePixels(host.BackgroundBitmap, expected, {0, 0, 120, 90}, &where)) << "differs at " << where;
    EXPECT_FALSE(SamePixels(host.BackgroundBitmap, before, host.Work)) << "the command changed nothing";
    EXPECT_TRUE(SameOutside(host.BackgroundBitmap, before, host.Work)) << "a pixel outside the work area changed";
    // One undo step, recorded as 0, and one redraw per command.
    EXPECT_EQ(host.Undos, std::vector<int>{0});
    EXPECT_EQ(host.Refreshes, 1);
  }
}

// A 32-bit layer at (30, 20); routines run on a 24-bit copy, so only the colour bytes are compared
// and the alpha bytes are checked separately.
TEST_F(QuickCommandsTest, EveryCodeOnAnOffsetLayerWorksInTheLayersOwnCoordinatesAndKeepsItsTransparency) {
  MakeTextured(host.BackgroundBitmap, 160, 120);
  for (const TCodeCase& c : CodeCases()) {
    SCOPED_TRACE(c.Name);
    host.Layers.clear();
    host.LayerCount = 0;
    host.AddLayer(30, 20, 100, 80, 0, 0);
    MakeTextured(*host.Layers[1], 100, 80, pf32bit);
    // Shifting by (30, 20) gives (10, 10) - (120, 70), and clamping to the 100-pixel-wide layer
    // gives (10, 10) - (100, 70).
    host.Work = {40, 30, 150, 90};  // (10, 10) - (100, 70) on the layer
    const TRect onLayer{10, 10, 100, 70};
    host.Colour = RGB(180, 170, 150);
    TBitmap before, expected;
    before.Assign(*host.Layers[1]);
    expected.Assign(before);
    expected.SetPixelFormat(pf24bit);
    c.Direct(expected, onLayer, onLayer, host.Colour);
    engine.RunQuickCommand(c.Code);
    const TBitmap& after = *host.Layers[1];
    ASSERT_EQ(after.PixelFormat(), pf32bit);
    std::string where;
    EXPECT_TRUE(SamePixels(after, expected, {0, 0, 100, 80}, &where)) << "differs at " << where;
    EXPECT_TRUE(SameOutside(after, before, onLayer));
    // Samples every seventh row and every third column; each alpha byte must be the one the layer
    // had before.
    for (int y = 0; y < 80; y += 7)
      for (int x = 0; x < 100; x += 3) ASSERT_EQ(after.ScanLine(y)[x * 4 + 3], before.ScanLine(y)[x * 4 + 3]);
    // Running a command must not move the layer.
    EXPECT_EQ(host.Bounds[1].Left, 30);
    EXPECT_EQ(host.Bounds[1].Top, 20);
  }
}

// Every pixel outside the selection's cells back from `before` (the mask
// file selects its cells fully).
void KeepOnlySelection(TBitmap& b, const TBitmap& before, const TRect& sel, int dx, int dy) {
  // dx, dy move a pixel of b into picture coordinates; each pixel outside the selection gets its
  // three colour bytes back from `before`, whatever the bytes per pixel of either bitmap.
  const int bpp = b.PixelFormat() == pf32bit ? 4 : 3, obpp = before.PixelFormat() == pf32bit ? 4 : 3;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const int px = x + dx, py = y + dy;
      if (px >= sel.Left && px < sel.Right && py >= sel.Top && py < sel.Bottom) continue;
      std::copy_n(before.ScanLine(y) + x * obpp, 3, b.ScanLine(y) + x * bpp);
    }
}

// The selection's mask file: 0 (fully selected) over the rectangle, 255 elsewhere.
void WriteSelectionFile(const std::string& folder, int w, int h, const TRect& r) {
  // Saves a grey 8-bit picture of the whole picture's size into the host's folder as maskobj.bmp,
  // the file these tests use for the selection mask.
  TBitmap mask;
  mask.SetPixelFormat(pf8bit);
  mask.SetSize(w, h);
  Tmypix().SetGrayPalette(mask);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask.ScanLine(y)[x] = r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom ? 0 : 255;
  mask.SaveToFile(folder + "maskobj.bmp");
}

// For the background and then for a layer at (20, 15), each routine runs on the selection's bounds
// and the clamped work area, and everything outside the selection is then put back.
TEST_F(QuickCommandsTest, EveryCodeInsideASelectionMatchesItsRoutineOnTheSelectionsBoundsAndChangesNothingElse) {
  const TRect sel{30, 25, 90, 70};
  for (const bool onLayer : {false, true}) {
    for (const TCodeCase& c : CodeCases()) {
      SCOPED_TRACE(std::string(c.Name) + (onLayer ? " on a layer" : " on the background"));
      MakeTextured(host.BackgroundBitmap, 120, 90);
      host.Layers.clear();
      host.LayerCount = 0;
      host.CurrentLayer = 0;
      host.Work = {10, 8, 110, 80};
      host.SelectRect(sel);
      WriteSelectionFile(host.Folder(), 120, 90, sel);
      host.Colour = RGB(180, 170, 150);
      TPoint o{0, 0};
      if (onLayer) {
        host.AddLayer(20, 15, 100, 75, 0, 0);
        MakeTextured(*host.Layers[1], 100, 75, pf32bit);
        o = {20, 15};
      }
      TBitmap& target = onLayer ? *host.Layers[1] : host.BackgroundBitmap;
      TBitmap before, expected;
      before.Assign(target);
      expected.Assign(before);
      expected.SetPixelFormat(pf24bit);
      // Selection in the target's own pixels: on the layer, {30, 25, 90, 70} becomes {10, 10, 70,
      // 55}.
      const TRect a{sel.Left - o.X, sel.Top - o.Y, sel.Right - o.X, sel.Bottom - o.Y};
      // The work area in the target's pixels, clamped to it.
      const TRect w = IntersectRect({host.Work.Left - o.X, host.Work.Top - o.Y, host.Work.Right - o.X,
                                     host.Work.Bottom - o.Y},
                                    {0, 0, target.Width(), target.Height()});
      c.Direct(expected, a, w, host.Colour);
      KeepOnlySelection(expected, before, sel, o.X, o.Y);
      host.Undos.clear();
      engine.RunQuickCommand(c.Code);
      std::string where;
      EXPECT_TRUE(SamePixels(target, expected, {0, 0, target.Width(), target.Height()}, &where)) << "differs at " << where;
      EXPECT_FALSE(SamePixels(target, before, a)) << "the command changed nothing";
      EXPECT_EQ(host.Undos.size(), 1u);
    }
  }
  // Clears the selection the loop left on the shared host.
  host.Selection = false;
}

// A layer that reaches past the picture's right edge, with a work area that
// does too: the cells beyond the picture are never selected.
TEST_F(QuickCommandsTest, LayerPixelsBeyondThePictureAreNeverSelected) {
  MakeTextured(host.BackgroundBitmap, 60, 40);
  host.AddLayer(40, 0, 40, 40, 0, 0);
  MakeTextured(*host.Layers[1], 40, 40, pf32bit);
  host.Work = {0, 0, 80, 40};
  host.SelectRect({0, 0, 60, 40});
  WriteSelectionFile(host.Folder(), 60, 40, {0, 0, 60, 40});
  TBitmap before;
  before.Assign(*host.Layers[1]);
  engine.RunQuickCommand(qcEqualize);  // changes the whole work-area copy
  const TBitmap& l = *host.Layers[1];
  EXPECT_FALSE(SamePixels(l, before, {0, 0, 20, 40})) << "over the picture the layer is selected";
  EXPECT_TRUE(SamePixels(l, before, {20, 0, 40, 40})) << "past the picture's edge nothing is selected";
}

TEST(QuickMaskRadiusTest, FollowsThePictureSize) {
  struct {
    int w, h, radius;
  } cases[] = {{1600, 1200, 3}, {400, 300, 1}, {6000, 4000, 7}, {1, 1, 1}, {850, 849, 1}, {850, 850, 2}};
  for (auto c : cases) EXPECT_EQ(QuickMaskRadius(c.w, c.h), c.radius) << c.w << " x " << c.h;
}

// Layer at (100, 50): the work area shifted by (-100, -50) and clamped to the 250 x 200 layer
// gives {0, 0, 200, 150}; with false the bitmap is taken as the background and the whole bitmap is
// used.
TEST_F(QuickCommandsTest, ProcessingAreaOfALayerIsTheShiftedClampedWorkArea) {
  host.MakePicture(300, 200);
  host.AddLayer(100, 50, 250, 200, 0, 0);
  TBitmap layer(250, 200, pf24bit);
  EXPECT_EQ(engine.ProcessingArea(layer, true), (TRect{0, 0, 200, 150}));
  EXPECT_EQ(engine.ProcessingArea(layer, false), (TRect{0, 0, 250, 200}));
  host.SelectRect({110, 60, 130, 70});
  // The selection {110, 60, 130, 70} minus the layer's corner (100, 50) gives {10, 10, 30, 20}.
  EXPECT_EQ(engine.ProcessingArea(layer, true), (TRect{10, 10, 30, 20}));
}

// Selected cells outside the work area do not widen the area: the
// corrections measure only the selected part they change.
TEST_F(QuickCommandsTest, OnlySelectedCellsInsideTheWorkAreaShapeTheProcessingArea) {
  host.MakePicture(300, 200);
  host.Work = {0, 0, 100, 100};
  host.SelectRect({10, 10, 21, 21});
  for (int x = 200; x < 211; ++x)
    for (int y = 150; y < 161; ++y) host.Cells[size_t(x) * 200u + size_t(y)] = 1;
  TBitmap picture(300, 200, pf24bit);
  EXPECT_EQ(engine.ProcessingArea(picture, false), (TRect{10, 10, 21, 21}));
  // A layer at (5, 5) sees the same cells in its own coordinates.
  host.AddLayer(5, 5, 200, 150, 0, 0);
  TBitmap layer(200, 150, pf24bit);
  // The selection bounds {10, 10, 21, 21} minus the layer's corner (5, 5).
  EXPECT_EQ(engine.ProcessingArea(layer, true), (TRect{5, 5, 16, 16}));
  // Selected cells only outside the work area: nothing to process.
  host.SelectRect({200, 150, 211, 161});
  EXPECT_TRUE(engine.ProcessingArea(picture, false).IsEmpty());
}

// A layer wholly outside the work area gives an empty area: the pixels stay,
// but "Remove Red Eye" still asks for its colour and the watermark, which
// covers the whole layer, is still drawn.
TEST_F(QuickCommandsTest, WithNothingToProcessTheColourIsStillAskedAndTheWatermarkDrawn) {
  host.MakePicture(200, 150);
  host.Work = {0, 0, 50, 50};
  // The layer spans (100, 80) to (190, 140), which does not overlap the work area {0, 0, 50, 50}.
  host.AddLayer(100, 80, 90, 60, RGB(120, 90, 60), 0);
  TBitmap before;
  before.Assign(*host.Layers[1]);
  engine.RunQuickCommand(qcRemoveRedEye);
  EXPECT_EQ(host.Colour, host.Chosen) << "the colour dialog was not shown";
  EXPECT_TRUE(SamePixels(*host.Layers[1], before, {0, 0, 90, 60}));
  engine.RunQuickCommand(qcNegative);
  EXPECT_TRUE(SamePixels(*host.Layers[1], before, {0, 0, 90, 60})) << "outside the work area nothing changes";
  TWatermark mark;
  mark.SetWatermarkLines({"MARK", "MARK"});
  mark.SetAlignedto(waCenter);
  engine.Watermark = &mark;
  engine.RunQuickCommand(qcAddWatermark);
  EXPECT_FALSE(SamePixels(*host.Layers[1], before, {0, 0, 90, 60})) << "the watermark was not drawn";
}

// An 8-bit grey picture of w x h, every byte 255 (nothing selected).
void MakeGrayMask8(TBitmap& mask, int w, int h) {
  // The grey palette makes each byte's value the mask value the merge reads; 255 everywhere means
  // nothing is selected.
  mask.SetPixelFormat(pf8bit);
  mask.SetSize(w, h);
  Tmypix().SetGrayPalette(mask);
  for (int y = 0; y < h; ++y) std::fill_n(mask.ScanLine(y), w, uint8_t(255));
  mask.Changed();
}

// A selection with no selected cell over the part being processed (its cells
// lie elsewhere) but a soft mask byte there, as a feathered selection leaves
// below its threshold: the processing area is empty, so the codes of the area
// change nothing, while the codes of the work-area copy still run over the
// work area and keep (255 - m) / 255 of their change through the mask.
TEST_F(QuickCommandsTest, WorkAreaCopyCodesRunWhenNoSelectedCellLiesInTheArea) {
  // With a mask byte of 200, each pixel keeps 200/255 of its old value and takes 55/255 of the
  // change.
  constexpr uint8_t kSoft = 200;
  for (const bool onLayer : {false, true}) {
    for (const TCodeCase& c : CodeCases()) {
      SCOPED_TRACE(std::string(c.Name) + (onLayer ? " on a layer" : " on the background"));
      if (c.Code == qcRemoveRedEye) continue;  // asks for its colour whatever the area
      MakeTextured(host.BackgroundBitmap, 80, 60);
      host.Layers.clear();
      host.LayerCount = 0;
      host.CurrentLayer = 0;
      // The background: work area beside the cells. The layer: at (50, 35),
      // the cells beside it, the work area over the whole picture.
      const TRect cells = onLayer ? TRect{0, 0, 10, 10} : TRect{60, 40, 70, 50};
      host.Work = onLayer ? TRect{0, 0, 80, 60} : TRect{0, 0, 40, 30};
      host.SelectRect(cells);
      TBitmap mask;
      MakeGrayMask8(mask, 80, 60);
      for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
          mask.ScanLine(y)[x] = cells.Left <= x && x < cells.Right && cells.Top <= y && y < cells.Bottom ? 0 : kSoft;
      mask.SaveToFile(host.Folder() + "maskobj.bmp");
      TPoint o{0, 0};
      if (onLayer) {
        host.AddLayer(50, 35, 30, 25, 0, 0);
        MakeTextured(*host.Layers[1], 30, 25, pf32bit);
        o = {50, 35};
      }
      TBitmap& target = onLayer ? *host.Layers[1] : host.BackgroundBitmap;
      // The 30 x 25 layer at (50, 35) lies inside the 80 x 60 picture, so its clamped work area is
      // the whole layer.
      const TRect w = onLayer ? TRect{0, 0, 30, 25} : host.Work;
      host.Colour = RGB(180, 170, 150);
      TBitmap before, changed;
      before.Assign(target);
      before.SetPixelFormat(pf24bit);
      changed.Assign(before);
      const bool copyCode = c.Code == qcAutoColors || c.WholeWorkArea;
      // An empty area stands for "no selected cell"; only the work-area copy routines produce a
      // change to mix.
      if (copyCode) c.Direct(changed, TRect{}, w, host.Colour);
      engine.RunQuickCommand(c.Code);
      const int bpp = onLayer ? 4 : 3;
      bool differs = false;
      for (int y = 0; y < target.Height(); ++y)
        for (int x = 0; x < target.Width(); ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const int u = before.ScanLine(y)[x * 3 + ch], n = changed.ScanLine(y)[x * 3 + ch];
            const bool inWork = w.Left <= x && x < w.Right && w.Top <= y && y < w.Bottom;
            // The background rounds, a layer truncates.
            const int mixed = onLayer ? ((255 - kSoft) * n + kSoft * u) / 255 : ((255 - kSoft) * n + kSoft * u + 127) / 255;
            const int want = inWork ? mixed : u;
            const int got = target.ScanLine(y)[x * bpp + ch];
            ASSERT_EQ(got, want) << "at (" << x << "," << y << ") channel " << ch;
            differs = differs || got != u;
          }
      // Checks both directions: copy codes must change something, and area codes must change
      // nothing.
      EXPECT_EQ(differs, copyCode) << (copyCode ? "the work-area copy's change was lost"
                                                : "a code of the empty area changed the picture");
    }
  }
  host.Selection = false;
}

// A mask file of the picture's size: 0 inside the rectangle, 255 elsewhere,
// and `inner` in the rectangle's left half.
void WriteMask(const std::string& folder, int w, int h, const TRect& r, uint8_t inner) {
  // The left half means x below (Left + Right) / 2; every byte outside the rectangle is 255.
  TBitmap mask;
  MakeGrayMask8(mask, w, h);
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) mask.ScanLine(y)[x] = x < (r.Left + r.Right) / 2 ? inner : 0;
  mask.SaveToFile(folder + "maskobj.bmp");
}

// The selection {10, 10, 60, 40} has its midpoint at x = 35, so the left half blends with mask 100
// and the right half takes the full change.
TEST_F(QuickCommandsTest, SelectionLimitsTheChangeAndBlendsByTheMaskOnTheBackground) {
  MakeTextured(host.BackgroundBitmap, 80, 60);
  host.Work = {0, 0, 80, 60};
  const TRect sel{10, 10, 60, 40};
  host.SelectRect(sel);
  WriteMask(host.Folder(), 80, 60, sel, 100);
  TBitmap before;
  before.Assign(host.BackgroundBitmap);
  engine.RunQuickCommand(qcNegative);
  const TBitmap& b = host.BackgroundBitmap;
  EXPECT_TRUE(SameOutside(b, before, sel));
  for (int y = sel.Top; y < sel.Bottom; ++y)
    for (int x = sel.Left; x < sel.Right; ++x)
      for (int c = 0; c < 3; ++c) {
        const int o = before.ScanLine(y)[x * 3 + c], n = 255 - o;
        const int m = x < 35 ? 100 : 0;
        // For o = 40 and n = 215 with m = 100: (155 * 215 + 100 * 40 + 127) / 255 = 37452 / 255 =
        // 146; with m = 0 it gives 215.
        const int want = ((255 - m) * n + m * o + 127) / 255;
        ASSERT_EQ(b.ScanLine(y)[x * 3 + c], want) << x << "," << y;
      }
}

// The layer sits at (30, 20); a picture point (px, py) is layer pixel (px - 30, py - 20), and
// Cells is indexed x * 60 + y for the 60-high picture.
TEST_F(QuickCommandsTest, LayerSelectionMergeKeepsSelectedCellsAndBlendsTheOthersByTheMask) {
  host.MakePicture(80, 60);
  host.AddLayer(30, 20, 60, 50, RGB(40, 100, 200), 0);
  host.Work = {0, 0, 80, 60};
  host.SelectRect({40, 30, 70, 50});
  TBitmap mask;
  MakeGrayMask8(mask, 80, 60);
  for (int y = 30; y < 50; ++y)
    for (int x = 40; x < 70; ++x) mask.ScanLine(y)[x] = x < 50 ? 51 : 0;
  mask.ScanLine(45)[65] = 255;
  mask.SaveToFile(host.Folder() + "maskobj.bmp");
  auto unselect = [&](int x, int y) { host.Cells[size_t(x) * 60 + size_t(y)] = 0; };
  unselect(60, 40);  // mask 0
  unselect(65, 45);  // mask 255
  unselect(42, 32);  // mask 51
  engine.RunQuickCommand(qcNegative);
  const TBitmap& l = *host.Layers[1];
  auto colour = [&](int x, int y) {
    const uint8_t* p = l.ScanLine(y) + x * 4;
    // Scanline bytes run blue, green, red, so they are swapped back for RGB.
    return RGB(p[2], p[1], p[0]);
  };
  const TColor negated = RGB(215, 155, 55), original = RGB(40, 100, 200);
  // Picture (45, 35) is a selected cell: it takes the full change even though its mask byte is 51.
  EXPECT_EQ(colour(15, 15), negated) << "selected cell with a partial mask byte";
  EXPECT_EQ(colour(30, 20), negated) << "unselected cell, mask 0";
  EXPECT_EQ(colour(35, 25), original) << "unselected cell, mask 255";
  // Red: (204 * 215 + 51 * 40) / 255 = 45900 / 255 = 180; green and blue follow the same way to
  // 144 and 84.
  EXPECT_EQ(colour(12, 12), RGB(180, 144, 84)) << "unselected cell, mask 51: (204 changed + 51 kept) div 255";
  EXPECT_EQ(colour(5, 5), original) << "outside the selection's bounds";
  EXPECT_EQ(colour(45, 35), original) << "outside the selection's bounds";
}

TEST_F(QuickCommandsTest, TurningTheBackgroundSwapsItsSizeAndReportsIt) {
  host.MakePicture(40, 30);
  int reported = 0;
  engine.BackgroundSizeChanged = [&] { ++reported; };
  const TColor corner = RGB(39, 0, 39);  // top-right pixel (x, y, x + y)
  struct {
    int code;
    int x, y;  // where the top-right pixel goes
    int w, h;
  } cases[] = {{qcRotateLeft, 0, 0, 30, 40}, {qcRotateRight, 29, 39, 30, 40}, {qcRotate180, 0, 29, 40, 30}};
  for (auto c : cases) {
    host.MakePicture(40, 30);
    engine.RunQuickCommand(c.code);
    const TBitmap& b = host.BackgroundBitmap;
    ASSERT_EQ(b.Width(), c.w);
    ASSERT_EQ(b.Height(), c.h);
    const uint8_t* p = b.ScanLine(c.y) + c.x * 3;
    EXPECT_EQ(RGB(p[2], p[1], p[0]), corner) << "code " << c.code;
  }
  // Each of the three turns reports the background's new size once.
  EXPECT_EQ(reported, 3);
}

TEST_F(QuickCommandsTest, TurningALayerKeepsItsTransparencyWithItsColour) {
  host.MakePicture(100, 100);
  host.AddLayer(10, 10, 30, 20, RGB(0, 0, 0), 0);
  TBitmap& l = *host.Layers[1];
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      uint8_t* p = l.ScanLine(y) + x * 4;
      p[2] = uint8_t(x * 8);
      p[1] = uint8_t(y * 12);
      // Alpha equals red at every pixel, so after a turn any pixel whose alpha did not move with
      // its colour shows up as a mismatch.
      p[3] = uint8_t(x * 8);  // the transparency follows the red
    }
  struct {
    int code, w, h;
  } turns[] = {{qcRotateLeft, 20, 30}, {qcRotate180, 20, 30}, {qcRotateRight, 30, 20}};
  for (auto [code, w, h] : turns) {
    engine.RunQuickCommand(code);
    ASSERT_EQ(host.Layers[1]->Width(), w);
    ASSERT_EQ(host.Layers[1]->Height(), h);
    const TBitmap& t = *host.Layers[1];
    for (int y = 0; y < t.Height(); ++y)
      for (int x = 0; x < t.Width(); ++x) ASSERT_EQ(t.ScanLine(y)[x * 4 + 3], t.ScanLine(y)[x * 4 + 2]) << code;
  }
  // Turning a layer leaves the background's size alone.
  EXPECT_EQ(host.BackgroundBitmap.Width(), 100);
}

TEST_F(QuickCommandsTest, RedEyeTakesTheChosenColourAndACancelChangesNothingButStillRecordsTheStep) {
  MakeTextured(host.BackgroundBitmap, 40, 30);
  host.Work = {0, 0, 40, 30};
  const TColor old = host.Colour;
  TBitmap before;
  before.Assign(host.BackgroundBitmap);
  host.Answer = false;
  // The dialog cancels: the pixels and the current colour stay, but the undo step and the redraw
  // still happen.
  engine.RunQuickCommand(qcRemoveRedEye);
  EXPECT_TRUE(SamePixels(host.BackgroundBitmap, before, host.Work));
  EXPECT_EQ(host.Undos.size(), 1u);
  EXPECT_EQ(host.Refreshes, 1);
  EXPECT_EQ(host.Colour, old);
  host.Answer = true;
  engine.RunQuickCommand(qcRemoveRedEye);
  EXPECT_EQ(host.Colour, host.Chosen);
  // Accepting stores the chosen colour and adds the previous one to the recent colours.
  EXPECT_EQ(host.Recent, std::vector<TColor>{old});
}

TEST_F(QuickCommandsTest, AFailingLayerFileStillRedraws) {
  host.MakePicture(40, 30);
  host.AddLayer(0, 0, 10, 10, 0, 0);
  host.FailLayerLoad = true;
  int busy = 0;
  engine.BusyCursor = [&](bool on) { busy += on ? 1 : -1; };
  // The layer file fails to load, so the command throws; the undo step for layer 1 and the redraw
  // still happen, and the busy cursor's on and off calls balance.
  EXPECT_THROW(engine.RunQuickCommand(qcNegative), std::runtime_error);
  EXPECT_EQ(host.Undos, std::vector<int>{1});
  EXPECT_EQ(host.Refreshes, 1);
  EXPECT_EQ(busy, 0);
}

TEST_F(QuickCommandsTest, WatermarkFieldsReplaceOnlyWholeLines) {
  const std::string png = host.Folder() + "Holiday.PNG";
  const std::string jpg = host.Folder() + "plain.jpg";
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::gray);
  ASSERT_TRUE(img.save(QString::fromStdString(png), "PNG"));
  ASSERT_TRUE(img.save(QString::fromStdString(jpg), "JPG"));
  std::string file = png;
  engine.PictureFile = [&] { return file; };
  struct {
    const char* line;
    std::string want;
  } cases[] = {{"<<filename>>", "Holiday.PNG"},
               {"<<FileName>>", "Holiday.PNG"},
               {"by <<FILENAME>>", "by <<FILENAME>>"},
               {"<<EXIFSUMMARY>>", ""},
               {"plain text", "plain text"}};
  for (auto c : cases) EXPECT_EQ(engine.ReplaceWatermarkField(c.line), c.want) << c.line;
  file = jpg;
  EXPECT_EQ(engine.ReplaceWatermarkField("<<exifsummary>>"), "") << "a JPEG without EXIF";
  // The file-date field gives some text for a file that exists; the exact format is not checked
  // here.
  EXPECT_FALSE(engine.ReplaceWatermarkField("<<FILEDATE>>").empty());
}

TEST_F(QuickCommandsTest, ExifSummaryReadsEveryJpegExtensionOnly) {
  if (!IEInitialized()) IEInitialize();
  IERegisterJpegCodec();
  TBitmap b;
  MakeTextured(b, 16, 16);
  const std::string want = "2021:05:06 07:08:09 Me Lake Maker M1 FNumber: 2.8 0.004";
  std::string file;
  engine.PictureFile = [&] { return file; };
  struct {
    const char* name;
    bool summary;
  } cases[] = {{"a.jpg", true}, {"b.JPEG", true}, {"c.jpe", true}, {"d.jif", true}, {"e.png", false},
               {"f", false}};
  for (auto c : cases) {
    file = host.Folder() + c.name;
    TImagingIO io;
    io.SetAttachedBitmap(&b);
    io.Params().EXIF_HASEXIF = true;
    io.Params().EXIF_DATETIME = "2021:05:06 07:08:09";
    io.Params().EXIF_COPYRIGHT = "Me";
    io.Params().EXIF_IMAGEDESCRIPTION = "Lake";
    io.Params().EXIF_MAKE = "Maker";
    io.Params().EXIF_MODEL = "M1";
    io.Params().EXIF_FNUMBER = 2.8;
    io.Params().EXIF_EXPOSURETIME = 0.004;
    // Every case is saved as a JPEG whatever its name, so only the extension decides whether a
    // summary is read.
    io.SaveJpegFile(file);
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    EXPECT_EQ(engine.ReplaceWatermarkField("<<EXIFSUMMARY>>"), c.summary ? want : std::string()) << c.name;
  }
}

TEST(FormatExposureTest, KeepsAtMostFourDecimals) {
  struct {
    double v;
    const char* want;
  } cases[] = {{0.004, "0.004"}, {1.0 / 3, "0.3333"}, {2, "2"}, {0.00001, "0"}, {125.5, "125.5"}};
  for (auto c : cases) EXPECT_EQ(FormatExposure(c.v), c.want) << c.v;
}

TEST_F(QuickCommandsTest, WatermarkDrawsOnlyWithTheOptionsComponentAndFillsItsFields) {
  MakeTextured(host.BackgroundBitmap, 200, 120);
  host.Work = {0, 0, 200, 120};
  TBitmap before;
  before.Assign(host.BackgroundBitmap);
  // Without a watermark component set on the engine, the command draws nothing.
  engine.RunQuickCommand(qcAddWatermark);
  EXPECT_TRUE(SamePixels(host.BackgroundBitmap, before, host.Work)) << "no options dialog: nothing drawn";
  TWatermark mark;
  mark.SetWatermarkLines({"<<FILENAME>>", "second", "<<FILENAME>>"});
  mark.SetAlignedto(waCenter);
  engine.Watermark = &mark;
  engine.PictureFile = [] { return std::string("/x/photo.jpg"); };
  engine.RunQuickCommand(qcAddWatermark);
  // Only the first line is filled with the file's name; the same field on the third line stays as
  // written.
  EXPECT_EQ(mark.WatermarkLines(), (std::vector<std::string>{"photo.jpg", "second", "<<FILENAME>>"}));
  EXPECT_FALSE(SamePixels(host.BackgroundBitmap, before, host.Work)) << "the watermark was not drawn";
  // The watermark's FBitmap is null again once drawing is done.
  EXPECT_EQ(mark.FBitmap, nullptr);
}

}  // namespace
