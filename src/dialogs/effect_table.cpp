/*
 * Builds the table of image effects: one row per effect code, with its name, up to three slider
 * captions, slider ranges and a processing function. BuildRows fills the table once, on the first
 * call of Rows(). EffectRow, the by-code arrays and RunEffect all read the table from there. A
 * dialog runs an effect through RunEffect, passing the working bitmap, a TPreviewPlace (the
 * rectangle R and the scale k from document to working picture), the inputs, and the outputs that
 * some effects fill back. The fixed lists at the end feed the dialogs' choosers.
 */
#include "dialogs/effect_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pixel/bitmap_editor.h"
#include "pixel/processing_calls.h"

namespace {

constexpr double kPi = std::numbers::pi;

// The area of the bitmap editor (right and bottom inclusive) of a rectangle.
TbeArea EditorArea(const TRect& r) { return {r.Left, r.Top, r.Right - 1, r.Bottom - 1}; }

// A document box converted to the working picture (round((x - layer x) x k))
// and clamped to it.
TRect BoxOnPicture(const TRect& box, const TPreviewPlace& p, const TBitmap& b) {
  // Example: box.Left 150, LayerX 50 and k 0.5 give round(100 x 0.5) = 50. Left and top are
  // clamped at 0, and right and bottom at the bitmap's size.
  return {std::max(0, Round((box.Left - p.LayerX) * p.k)), std::max(0, Round((box.Top - p.LayerY) * p.k)),
          std::min(b.Width(), Round((box.Right - p.LayerX) * p.k)),
          std::min(b.Height(), Round((box.Bottom - p.LayerY) * p.k))};
}

// The current texture, scaled by k in the fit view.
void ScaledTexture(const TEffectInputs& in, const TPreviewPlace& p, TBitmap& texture) {
  // A loader supplied by the dialog takes precedence; without one, the built-in texture is made.
  if (in.LoadTexture)
    in.LoadTexture(texture);
  else
    MakeBuiltInTexture(texture);
  // An empty texture becomes a 100 x 100 24-bit bitmap, so the effects always receive a non-empty
  // one.
  if (texture.Empty()) {
    texture.SetPixelFormat(pf24bit);
    texture.SetSize(100, 100);
  }
  // A side that rounds to 0 keeps its size: the resampler reads 0 so.
  if (p.k != 1)
    pixel_processing::ResampleLanczos3(texture, Round(texture.Width() * p.k), Round(texture.Height() * p.k));
  // The texture always ends 24-bit, whether it was resampled or not.
  texture.SetPixelFormat(pf24bit);
}

// The texture of "Texturize" and "Paper Canvas": false (and reported) when
// no texture file was chosen.
bool TextureForEffect(const TEffectInputs& in, const TPreviewPlace& p, TBitmap& texture, TEffectOutputs& out) {
  // Frame uses ScaledTexture directly, but these two effects need a chosen file. NoTexture tells
  // the dialog, and the bitmap stays as it was.
  if (!in.TextureFileExists) {
    out.NoTexture = true;
    return false;
  }
  ScaledTexture(in, p, texture);
  return true;
}

// The texture fills a separate full-size layer d over R, and DrawFrame takes its texture from d.
// Border widths S2 and S3 scale by k, so the preview frame matches the full-size one. The texture
// amount becomes 1 - S1 / 100; for example, S1 = 25 gives 0.75. Blend is raised to 0, and the
// light flag counts only for the 3D frame.
void Frame(TBitmap& b, const TPreviewPlace& p, const TEffectInputs& in, Tmypix& pix, bool threeDimensional) {
  const TRect& r = p.R;
  TBitmap texture;
  ScaledTexture(in, p, texture);
  TBitmap d(b.Width(), b.Height(), pf24bit);
  pix.FillWithTexture(d, r.Left, r.Top, r.Right, r.Bottom, texture);
  pix.DrawFrame(b, in.Color, Round(in.S2 * p.k), Round(in.S3 * p.k), d, 1 - in.S1 / 100.0, std::max(0, in.Blend),
                threeDimensional, threeDimensional ? in.FrameLight != 0 : false);
  pix.ResetBitmap24(texture);
}

// The Gradients window takes the effect's geometry, and its gradient, as it
// is, is drawn; without a Gradients window there is no gradient to draw.
void Gradient(TBitmap& b, const TPreviewPlace& p, const TEffectInputs& in, TEffectOutputs& out, Tmypix& pix,
              bool circular) {
  // Set before the gradient check, so the geometry reaches the dialog even when nothing is drawn.
  out.GradientGeometry = true;
  if (!circular) {
    out.GradientType = 0;
    // S1 comes from the -180..180 slider in degrees and is turned into radians; 90 gives pi / 2.
    out.GradientAngle = in.S1 / 180.0 * kPi;
  } else {
    out.GradientType = 1;
    out.GradientCentreX = in.S1;
    out.GradientCentreY = in.S2;
  }
  if (!in.Gradient) return;
  // The gradient spans the extent box mapped onto the working picture, while drawing stays inside
  // R.
  const TRect g = BoxOnPicture(in.ExtentBox, p, b);
  const TRect& r = p.R;
  if (!circular)
    pix.DrawMultiGradient(b, g.Left, g.Top, g.Right, g.Bottom, r.Left, r.Top, r.Right, r.Bottom, *in.Gradient, 0, 0,
                          out.GradientAngle, in.GradientBlend, 0, gtlinear);
  else
    pix.DrawMultiGradient(b, g.Left, g.Top, g.Right, g.Bottom, r.Left, r.Top, r.Right, r.Bottom, *in.Gradient, in.S1,
                          in.S2, 0, in.GradientBlend, 0, gtcircular);
}

void Dissolvence(TBitmap& b, const TPreviewPlace& p, const TEffectInputs& in, Tmypix& pix) {
  const TRect& r = p.R;
  TBitmap d(b.Width(), b.Height(), pf24bit);
  // A Blend below 1 makes the colour layer a flat fill, written in blue, green, red byte order.
  // Otherwise the layer is the picture's pixels over R, with the colour overlaid in Blend mode.
  if (in.Blend < 1) {
    const TRGBTriple c = ColorToTriple(in.Color);
    for (int y = r.Top; y < r.Bottom; ++y) {
      uint8_t* q = d.ScanLine(y) + size_t(r.Left) * 3;
      for (int x = r.Left; x < r.Right; ++x, q += 3) {
        q[0] = c.rgbtBlue;
        q[1] = c.rgbtGreen;
        q[2] = c.rgbtRed;
      }
    }
    d.Changed();
  } else {
    for (int y = r.Top; y < r.Bottom; ++y)
      std::copy_n(b.ScanLine(y) + size_t(r.Left) * 3, size_t(r.Width()) * 3, d.ScanLine(y) + size_t(r.Left) * 3);
    d.Changed();
    pix.ColorOverlay(d, r.Left, r.Top, r.Right, r.Bottom, in.Color, 100, in.Blend, false, 1);
  }
  // The picture over the colour layer, fading out from the centre.
  pix.Dissolvence(b, d, 0, 0, r.Left, r.Top, r.Right, r.Bottom, in.S1, in.S2, pbmNormal);
  // The picture takes the mix inside the rectangle only: outside it the
  // colour layer was never filled.
  for (int y = r.Top; y < r.Bottom; ++y)
    std::copy_n(d.ScanLine(y) + size_t(r.Left) * 3, size_t(r.Width()) * 3, b.ScanLine(y) + size_t(r.Left) * 3);
  b.Changed();
  // Contrast S3 is applied around the mean brightness of R, measured on the already mixed picture.
  pix.Contrast(0, pix.MeanBrightness(b, r.Left, r.Top, r.Right, r.Bottom), b, r.Left, r.Top, r.Right, r.Bottom, in.S3);
}

void PhotoFilter(TBitmap& b, const TPreviewPlace& p, const TEffectInputs& in, TEffectOutputs& out, Tmypix& pix) {
  const TRect& r = p.R;
  std::string description, name, filterClass;
  TColor colour = in.Color;
  // A value of 0 or less uses the custom colour. A positive value selects filter PhotoFilter - 1
  // and reports that filter's colour, name, class and description back to the dialog.
  if (in.PhotoFilter <= 0) {
    pix.FilterSim(description, name, filterClass, colour, b, r.Left, r.Top, r.Right, r.Bottom, in.S1, true, in.Color, 0);
  } else {
    pix.FilterSim(description, name, filterClass, colour, b, r.Left, r.Top, r.Right, r.Bottom, in.S1, false, in.Color,
                  in.PhotoFilter - 1);
    out.FilterChosen = true;
    out.FilterColor = colour;
    out.FilterName = name;
    out.FilterClass = filterClass;
    out.FilterDescription = description;
  }
  // Black and white comes after the filter and touches R only.
  if (in.BlackWhite) pix.Grayscale(b, r.Left, r.Top, r.Right, r.Bottom, 0.3, 0.6);
}

// Shorthands for the table.
#define RECT p.R.Left, p.R.Top, p.R.Right, p.R.Bottom
using P = const TPreviewPlace&;
using I = const TEffectInputs&;
using O = TEffectOutputs&;

// Ranges shared by many rows; none, the default range, goes with the empty captions.
constexpr TSliderRange R100{0, 100};
constexpr TSliderRange RShift{-10, 10};
constexpr TSliderRange RIterations{1, 5};
constexpr const char* kIntensity = "- Intensity +";

std::array<TEffectRow, kEffectCount> BuildRows() {
  std::array<TEffectRow, kEffectCount> t;
  // Every slot gets its code first; a code that no row() call fills keeps no Process, and
  // RunEffect then does nothing.
  for (int c = 0; c < kEffectCount; ++c) t[size_t(c)].Code = c;
  auto row = [&](int code, const char* name, std::array<const char*, 3> captions, std::array<TSliderRange, 3> ranges,
                 TEffectProc proc) {
    TEffectRow& r = t[size_t(code)];
    r.Name = name;
    r.Captions = captions;
    r.Ranges = ranges;
    r.Process = std::move(proc);
  };
  const TSliderRange none{};
  row(0, "Sharpen", {"- Base Intensity +", "- Contours Intensity +", ""}, {R100, R100, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.Sharpen(b, RECT, 2 * in.S1, in.S2); });
  row(1, "Blur", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.SmoothNeighbours(b, in.S1, RECT); });
  row(2, "Erosion", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.Erosion(2, b, RECT, in.S1); });
  row(3, "Soft", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.Soften(b, RECT, in.S1); });
  row(4, "Color Filter", {kIntensity, "", ""}, {R100, none, none}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
    static constexpr int kKinds[3][2] = {{0, 0}, {1, 2}, {1, 1}};
    // Preserve is clamped to 0..2 and picks one flag-and-mode pair for ColorOverlay.
    const int* pq = kKinds[std::clamp(in.Preserve, 0, 2)];
    pix.ColorOverlay(b, RECT, in.Color, in.S1, in.Blend, pq[0] != 0, pq[1]);
  });
  row(5, "Multicolor Gradient: Linear", {"- Angle +", "", ""}, {TSliderRange{-180, 180}, none, none},
      [](TBitmap& b, P p, I in, O out, Tmypix& pix) { Gradient(b, p, in, out, pix, false); });
  row(6, "Convolution", {"- Divisor +", "", ""}, {TSliderRange{1, 8}, none, none}, [](TBitmap& b, P p, I in, O, Tmypix&) {
    TbeKernel kernel{};
    int divisor = 1;
    // S1, the divisor slider, is appended to the dialog's kernel values for LoadKernel and is also
    // passed to Convolve.
    std::vector<int> values(in.Kernel.begin(), in.Kernel.end());
    values.push_back(in.S1);
    Tbitmapeditor editor;
    Tbitmapeditor::LoadKernel(kernel, divisor, values);
    editor.Convolve(b, EditorArea(p.R), in.S1, kernel);
  });
  // Grid becomes kEffectGrid in EffectSliderFlags; row 6 is the only one that sets it.
  t[6].Grid = true;
  row(7, "Spray", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.Spray(b, RECT, in.S1 / 10); });
  row(8, "Noise", {kIntensity, "", ""}, {R100, none, none}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
    // NoiseType 1 gives mono noise, and any other value gives colour noise. The amount is round(S1
    // x 2.5), so 100 gives 250.
    if (in.NoiseType == 1)
      pix.AddMonoNoise(b, RECT, Round(in.S1 * 2.5));
    else
      pix.AddColorNoise(b, RECT, Round(in.S1 * 2.5));
  });
  // The border sliders run up to half the picture's width and height (see SliderRangeFor), and
  // Frame scales them by k.
  row(9, "Frame", {"- Texture amount +", "- Horiz. borders +", "- Vert. borders +"},
      {R100, TSliderRange{0, 0, TRangeKind::HalfWidth}, TSliderRange{0, 0, TRangeKind::HalfHeight}},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { Frame(b, p, in, pix, false); });
  row(10, "Dissolvence", {"- Dissolvence +", "- Fade +", "- Contrast +"}, {R100, R100, R100},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { Dissolvence(b, p, in, pix); });
  row(11, "Emboss Gray", {"", "- X shift +", "- Y shift +"}, {none, RShift, RShift},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) {
        pix.Emboss(b, in.S2, in.S3, RECT);
        pix.GrayscaleAverage(b, RECT);
      });
  // The maximum follows the diagonal / 12, and the cell size scales by k, so preview cells match
  // the size of full-size ones.
  row(12, "Mosaic", {kIntensity, "", ""}, {TSliderRange{0, 0, TRangeKind::Diagonal12}, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.Mosaic(b, Round(in.S1 * p.k), RECT); });
  // (21 - S1) x k: S1 from 0 to 11 gives 21 down to 10 before scaling, so a higher slider gives a
  // smaller value.
  row(13, "Glass", {kIntensity, "", ""}, {TSliderRange{0, 11}, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.Glass(b, RECT, 5.0, (21 - in.S1) * p.k); });
  row(14, "Tiles", {kIntensity, "- Spacing +", ""}, {R100, R100, none}, [](TBitmap& b, P, I in, O, Tmypix& pix) {
    // S1 from 0 to 100 gives n from 1 to 15. Spacing is S2 percent of a quarter of width plus
    // height, divided by n. Example: 800x600 with S2 50 and n 15 gives round(1400 x 50 / 400 / 15)
    // = 12.
    const int n = in.S1 / 7 + 1;
    pix.Tiles(b, n, in.Warhol, Round((b.Width() + b.Height()) * in.S2 / 400.0 / n));
  });
  const std::array<const char*, 3> thresholdCaptions{"- Min +", "- Max +", ""};
  // Both sliders run 0..122, and the max is shifted by 123, so it always lies above the min: Max 0
  // passes 123, and 122 passes 245.
  const std::array<TSliderRange, 3> thresholdRanges{TSliderRange{0, 122}, TSliderRange{0, 122}, none};
  row(15, "Red Filter", thresholdCaptions, thresholdRanges,
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.ThresholdRed(b, in.S1, in.S2 + 123, RECT); });
  row(16, "Green Filter", thresholdCaptions, thresholdRanges,
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.ThresholdGreen(b, in.S1, in.S2 + 123, RECT); });
  row(17, "Blue Filter", thresholdCaptions, thresholdRanges,
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.ThresholdBlue(b, in.S1, in.S2 + 123, RECT); });
  row(18, "Buttonize", {kIntensity, "", ""}, {TSliderRange{0, 0, TRangeKind::Diagonal6}, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) {
        // Works on the whole bitmap rather than R; its size scales by k.
        pix.Buttonize(b, TRect{0, 0, b.Width(), b.Height()}, Round(in.S1 * p.k), in.ButtonLight, in.Color);
      });
  row(19, "Ripple", {kIntensity, "", ""}, {R100, none, none}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
    // Example: S1 60 at k 0.5 gives round(3.0) = 3. RippleType 2 selects the random ripple; other
    // types go to Ripple, with negative values raised to 0.
    const int amplitude = Round(in.S1 * p.k / 10);
    if (in.RippleType == 2)
      pix.RippleRandom(b, RECT, amplitude);
    else
      pix.Ripple(b, amplitude, RECT, std::max(0, in.RippleType));
  });
  row(20, "Splitlight", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.SplitLight(b, RECT, in.S1 / 10 + 1, 0.5); });
  row(21, "Mirror", {"Type: ", "", ""}, {TSliderRange{0, 3}, none, none}, [](TBitmap& b, P, I in, O, Tmypix& pix) {
    // Values outside 0..3 leave the picture unchanged.
    switch (in.S1) {
      case 0: pix.MirrorRightToLeft(b); break;
      case 1: pix.MirrorLeftToRight(b); break;
      case 2: pix.MirrorBottomToTop(b); break;
      case 3: pix.MirrorTopToBottom(b); break;
      default: break;
    }
  });
  // The blur amount S1 / 4.0 runs from 0 to 25.
  row(22, "Gaussian Blur", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.GaussianBlurRect(b, RECT, in.S1 / 4.0); });
  // The whole bitmap is used, with a strength from 0.05 to 1.05.
  row(23, "Fish-Eye", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P, I in, O, Tmypix& pix) { pix.FishEye(b, in.S1 / 100.0 + 0.05); });
  row(24, "Texturize", {kIntensity, "", ""}, {R100, none, none}, [](TBitmap& b, P p, I in, O out, Tmypix& pix) {
    TBitmap texture;
    // Returns with the bitmap unchanged when no texture file was chosen.
    if (!TextureForEffect(in, p, texture, out)) return;
    pix.Texturize(in.Blend, b, texture, in.S1, RECT);
    pix.ResetBitmap24(texture);
  });
  row(25, "Paper Canvas", {kIntensity, "- X shift +", "- Y shift +"}, {R100, RShift, RShift},
      [](TBitmap& b, P p, I in, O out, Tmypix& pix) {
        TBitmap texture;
        if (!TextureForEffect(in, p, texture, out)) return;
        pix.PaperCanvas(b, texture, in.S1, RECT, in.S2, in.S3);
        pix.ResetBitmap24(texture);
      });
  row(26, "Colored Print", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.ColoredPrint(b, RECT, in.S1); });
  // The morphological passes, repeated S1 times; "Close" and "Open" pair two modes.
  const std::pair<int, std::vector<int>> morphology[5] = {
      {27, {0}}, {28, {1}}, {29, {2}}, {30, {1, 2}}, {31, {2, 1}}};
  const char* morphologyNames[5] = {"Despeckle", "Erode", "Dilate", "Close", "Open"};
  // Each lambda captures its own mode list by value, because the lambdas outlive this function
  // inside the table.
  for (int i = 0; i < 5; ++i)
    row(morphology[i].first, morphologyNames[i], {"- Iterations +", "", ""}, {RIterations, none, none},
        [modes = morphology[i].second](TBitmap& b, P p, I in, O, Tmypix& pix) {
          // Close runs mode 1 then mode 2 in each iteration, and Open runs 2 then 1.
          for (int n = 0; n < in.S1; ++n)
            for (int mode : modes) pix.MorphologyFilter(mode, 100, b, RECT);
        });
  // Pixel Shift blends at Blend (raised to 0) with no bump. Bumping blends at 100 with a bump of
  // S3 / 30, from 0 to about 3.33.
  row(32, "Pixel Shift", {"- X shift +", "- Y shift +", ""}, {RShift, RShift, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.PixelShift(std::max(0, in.Blend), in.S1, in.S2, b, RECT, 0); });
  row(33, "Bumping", {"- X shift +", "- Y shift +", "- Bump Amount +"}, {RShift, RShift, R100},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.PixelShift(100, in.S1, in.S2, b, RECT, in.S3 / 30.0); });
  row(34, "Plasma", {"- Turbulance +", "- Smooth Scale +", ""}, {TSliderRange{0, 11}, TSliderRange{1, 30}, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) {
        // Both steps scale by k; the glass size is kept at 1 or more, so a small preview still
        // gets a positive value.
        pix.GaussianBlurRect(b, RECT, (in.S2 / 20.0 + 0.2) * p.k);
        pix.Glass(b, RECT, std::max(5 * p.k, 1.0), (21 - in.S1) * p.k);
      });
  row(35, "Trace", {"- Threshold +", kIntensity, "- Clean Factor +"},
      {TSliderRange{0, 10}, R100, TSliderRange{0, 10}}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
        // The threshold is inverted (10 - S1), the intensity becomes S2 x 2.5, and the clean
        // factor runs from 1 to 11.
        pix.Trace(b, RECT, Round(in.S2 * 2.5), 10 - in.S1, in.S3 + 1);
      });
  row(36, "Color Twisting", {"", "", ""}, {none, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.ColorTwisting(b, RECT, in.Matrix); });
  row(37, "Colorize", {"", "", ""}, {none, none, none}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
    // Modes 0..7 go to Colorize and mode 8 to the four-colour call; any other mode changes
    // nothing.
    if (in.ColorizeMode >= 0 && in.ColorizeMode <= 7)
      pix.Colorize(in.ColorizeMode, 100, b, RECT, in.Color);
    else if (in.ColorizeMode == 8)
      pix.ColorizeFourColors(b, RECT, in.Color);
  });
  // The paints: passes of a filter, then two sharpenings.
  row(38, "Dark Paint", {kIntensity, "", ""}, {RIterations, none, none}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
    for (int n = 0; n < in.S1; ++n) pix.MorphologyFilter(1, 100, b, RECT);
    for (int n = 0; n < 2; ++n) pix.Sharpen(b, RECT, 80, 20);
  });
  row(39, "Bright Paint", {kIntensity, "", ""}, {RIterations, none, none}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
    for (int n = 0; n < in.S1; ++n) pix.MorphologyFilter(2, 100, b, RECT);
    for (int n = 0; n < 2; ++n) pix.Sharpen(b, RECT, 80, 20);
  });
  row(40, "Oil Paint 1", {kIntensity, "", ""}, {RIterations, none, none}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
    // Twice S1 passes of mode 0, then the stronger sharpening of 100 and 40.
    for (int n = 0; n < 2 * in.S1; ++n) pix.MorphologyFilter(0, 100, b, RECT);
    for (int n = 0; n < 2; ++n) pix.Sharpen(b, RECT, 100, 40);
  });
  row(41, "Oil Paint 2", {kIntensity, "", ""}, {RIterations, none, none}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
    for (int n = 0; n < in.S1; ++n) {
      pix.OilPaint(2, b, RECT);
      pix.OilPaint(1, b, RECT);
    }
    for (int n = 0; n < 2; ++n) pix.Sharpen(b, RECT, 80, 20);
  });
  row(42, "Boost Colors", {kIntensity, "<<<  RGB     CMY  >>>", ""}, {R100, R100, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.BoostColors(in.Blend, b, in.S2 / 100.0, RECT, in.S1); });
  row(43, "Colorize by Gradient", {kIntensity, "", ""}, {R100, none, none}, [](TBitmap& b, P p, I in, O, Tmypix& pix) {
    // Without a ramp the picture stays unchanged; the strength is inverted to 100 - S1.
    if (in.Ramp) pix.ColorizeByGradient(b, in.GradientBlend, 100 - in.S1, RECT, *in.Ramp);
  });
  row(44, "Frame 3D", {"- Texture amount +", "- Horiz. borders +", "- Vert. borders +"},
      {R100, TSliderRange{0, 0, TRangeKind::HalfWidth}, TSliderRange{0, 0, TRangeKind::HalfHeight}},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { Frame(b, p, in, pix, true); });
  row(45, "Filter SIM", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P p, I in, O out, Tmypix& pix) { PhotoFilter(b, p, in, out, pix); });
  row(46, "Multicolor Gradient: Circular", {"- X center +", "- Y center +", ""}, {R100, R100, none},
      [](TBitmap& b, P p, I in, O out, Tmypix& pix) { Gradient(b, p, in, out, pix, true); });
  row(47, "Sepia Studio", {kIntensity, "- Saturation Range +", "- Luminosity Range +"}, {R100, RShift, RShift},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) {
        // SepiaStyle is raised to 0.
        pix.SepiaStudio(std::max(0, in.SepiaStyle), in.S1, in.S2, in.S3, b, RECT);
      });
  const char* inversions[6] = {"Invert R Channel",    "Invert G Channel",    "Invert B Channel",
                               "Invert R&G Channels", "Invert R&B Channels", "Invert G&B Channels"};
  // Codes 48..53 map to channel modes 1..6 through c - 47, and each lambda captures its own c.
  for (int c = 48; c <= 53; ++c)
    row(c, inversions[c - 48], {"", "", ""}, {none, none, none},
        [c](TBitmap& b, P p, I, O, Tmypix& pix) { pix.InvertChannels(c - 47, b, RECT); });
  row(54, "Sepia Classic", {"", "", ""}, {none, none, none},
      [](TBitmap& b, P p, I, O, Tmypix& pix) { pix.SepiaClassic(b, RECT); });
  const std::pair<int, const char*> enhance[4] = {
      {55, "Enhance Light"}, {56, "Enhance Contrast 1"}, {57, "Enhance Contrast 2"}, {59, "Enhance Colors Strong"}};
  // Each enhance row passes its position in this list, 0..3, not its code; code 58 has its own
  // row.
  for (int i = 0; i < 4; ++i)
    row(enhance[i].first, enhance[i].second, {kIntensity, "", ""}, {R100, none, none},
        [i](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.EnhanceImage(i, in.S1, b, RECT); });
  row(58, "Enhance Colors Light", {kIntensity, "", ""}, {R100, none, none},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) { pix.BoostColors(pbmColorize1, b, 0.5, RECT, in.S1); });
  // Code 60 runs a function that does nothing, so RunEffect leaves the bitmap as it is.
  row(60, "", {kIntensity, "", ""}, {R100, none, none}, [](TBitmap&, P, I, O, Tmypix&) {});
  row(61, "Unsharp Mask", {"- Radius +", "- Amount +", "- Treshold +"}, {none, none, TSliderRange{0, 30}},
      [](TBitmap& b, P p, I in, O, Tmypix& pix) {
        // Radius and Amount come from their own inputs, not from the sliders; the threshold is
        // clamped into a byte.
        pix.UnsharpMask(b, RECT, in.Radius, float(in.Amount), uint8_t(std::clamp(in.S3, 0, 255)), false);
      });
  row(62, "Negative Variations", {"", "", ""}, {none, none, none}, [](TBitmap& b, P p, I in, O, Tmypix&) {
    Tbitmapeditor editor;
    // Rows 62 and 63 share a name but run different bitmap-editor calls over R, which is converted
    // to inclusive bounds.
    editor.ColorVariation(b, EditorArea(p.R), bebColorHSL, 255, in.Color);
  });
  row(63, "Negative Variations", {"", "", ""}, {none, none, none}, [](TBitmap& b, P p, I in, O, Tmypix&) {
    Tbitmapeditor editor;
    editor.NegativeVariations(b, EditorArea(p.R), bebNormal, 255, in.Color);
  });
  // These eleven codes are exactly the rows whose three ranges are all none.
  for (int c : {36, 37, 48, 49, 50, 51, 52, 53, 54, 62, 63}) t[size_t(c)].KeepRanges = true;
  return t;
}

#undef RECT

const std::array<TEffectRow, kEffectCount>& Rows() {
  // C++ initialises a function-local static once, on the first call, so the by-code arrays below
  // can call Rows() during their own static initialisation in any order.
  static const std::array<TEffectRow, kEffectCount> rows = BuildRows();
  return rows;
}

}  // namespace

const TEffectRow& EffectRow(int code) {
  // Codes outside 0..kEffectCount - 1 get a default row with no Process.
  static const TEffectRow empty;
  if (code < 0 || code >= kEffectCount) return empty;
  return Rows()[size_t(code)];
}

namespace {
// Copies one column of the table into an array indexed by code.
template <typename T, typename F>
std::array<T, kEffectCount> ByCode(F column) {
  std::array<T, kEffectCount> a{};
  for (int c = 0; c < kEffectCount; ++c) a[size_t(c)] = column(Rows()[size_t(c)]);
  return a;
}
}  // namespace

const std::array<const char*, kEffectCount> EffectNames =
    ByCode<const char*>([](const TEffectRow& r) { return r.Name; });
const std::array<std::array<const char*, 3>, kEffectCount> EffectSliderCaptions =
    ByCode<std::array<const char*, 3>>([](const TEffectRow& r) { return r.Captions; });
const std::array<uint8_t, kEffectCount> EffectSliderFlags = ByCode<uint8_t>([](const TEffectRow& r) {
  // A shown slider sets its flag, and the Grid row adds kEffectGrid.
  return uint8_t((r.SliderShown(0) ? kEffectSlider1 : 0) | (r.SliderShown(1) ? kEffectSlider2 : 0) |
                 (r.SliderShown(2) ? kEffectSlider3 : 0) | (r.Grid ? kEffectGrid : 0));
});

void SliderRangeFor(const TEffectRow& row, int slider, int pictureWidth, int pictureHeight, int& minValue,
                    int& maxValue) {
  // The slider index is clamped to 0..2, so any index outside that range reads the first or the
  // third range.
  const TSliderRange& r = row.Ranges[size_t(std::clamp(slider, 0, 2))];
  minValue = r.Min;
  // Example: 800 x 600 has a diagonal of 1000, so Diagonal12 gives 83, Diagonal6 gives 167 and
  // HalfWidth gives 400; both diagonal limits are at least 1.
  const double diagonal = std::sqrt(double(pictureWidth) * pictureWidth + double(pictureHeight) * pictureHeight);
  switch (r.MaxKind) {
    case TRangeKind::Fixed: maxValue = r.Max; break;
    case TRangeKind::HalfWidth: maxValue = pictureWidth / 2; break;
    case TRangeKind::HalfHeight: maxValue = pictureHeight / 2; break;
    case TRangeKind::Diagonal12: maxValue = std::max(1, Round(diagonal / 12)); break;
    case TRangeKind::Diagonal6: maxValue = std::max(1, Round(diagonal / 6)); break;
  }
}

void RunEffect(int code, TBitmap& b, const TPreviewPlace& place, const TEffectInputs& in, TEffectOutputs& out,
               Tmypix& pix) {
  const TEffectRow& row = EffectRow(code);
  // Rows without a Process and empty bitmaps are skipped. Otherwise the bitmap is set to 24 bits
  // first, because the effects write 3-byte pixels.
  if (!row.Process || b.Empty()) return;
  b.SetPixelFormat(pf24bit);
  row.Process(b, place, in, out, pix);
}

// Each preset is a name, a divisor and 25 values: a 5 x 5 kernel row by row, where the 3x3 presets
// use the middle nine values with zeros around them.
const std::array<TConvolutionPreset, 14> ConvolutionPresets = {{
    {"Sharpen more (3x3)", 4, {0, 0, 0, 0, 0, 0, -1, -2, -1, 0, 0, -2, 16, -2, 0, 0, -1, -2, -1, 0, 0, 0, 0, 0, 0}},
    {"Sharpen less (3x3)", 8, {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 16, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}},
    {"Sharpen (3x3)", 4, {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 12, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}},
    {"Blur (3x3)", 8, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
    {"Emboss up (3x3)", 1, {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
    {"Emboss down (3x3)", 1, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}},
    {"Emboss left (3x3)", 1, {0, 0, 0, 0, 0, 0, -1, 0, 1, 0, 0, -1, 1, 1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0}},
    {"Emboss Right (3x3)", 1, {0, 0, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 1, -1, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0}},
    {"Emboss dark (3x3)", 1, {0, 0, 0, 0, 0, 0, -1, -2, -1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0}},
    {"Edge1", 1, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, -2, 1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}},
    {"Edge2", 1, {0, 0, 0, 0, 0, 0, -6, -2, -6, 0, 0, -1, 32, -1, 0, 0, -6, -2, -6, 0, 0, 0, 0, 0, 0}},
    {"All Edges (3x3)", 1, {0, 0, 0, 0, 0, 0, 1, 3, 1, 0, 0, 3, -16, 3, 0, 0, 1, 3, 1, 0, 0, 0, 0, 0, 0}},
    {"All Edges (5x5)", 1, {1, 1, 1, 1, 1, 1, -1, 0, -1, 1, 1, 0, -12, 0, 1, 1, -1, 0, -1, 1, 1, 1, 1, 1, 1}},
    {"Psychidelic distilation (5x5)",
     1,
     {0, -1, -2, -3, -4, 0, -1, 3, 2, 1, -1, 10, 2, 1, 0, 0, -1, 3, 2, 1, 0, -1, -2, -3, -4}},
}};

// Entry 0 is the custom choice, matching PhotoFilter above, which treats 0 or less as custom and
// passes value - 1 for the rest.
const std::array<const char*, 66> PhotoFilterItems = {
    "Custom",           "Kodak Wr. #1A UV", "Kodak Wr. #2A",   "Kodak Wr. #2B",   "Kodak Wr. #2E",
    "Kodak Wr. #3",     "Kodak Wr. #8",     "Kodak Wr. #9",    "Kodak Wr. #12",   "Kodak Wr. #15",
    "Kodak Wr. #16",    "Kodak Wr. #18A",   "Kodak Wr. #21",   "Kodak Wr. #32",   "Kodak Wr. #80A",
    "Kodak Wr. #80B",   "Kodak Wr. #80C",   "Kodak Wr. #80D",  "Kodak Wr. #81",   "Kodak Wr. #81A",
    "Kodak Wr. #81B",   "Kodak Wr. #81C",   "Kodak Wr. #81D",  "Kodak Wr. #81E",  "Kodak Wr. #82",
    "Kodak Wr. #82A",   "Kodak Wr. #82B",   "Kodak Wr. #82C",  "Kodak Wr. #85",   "Kodak Wr. #85B",
    "Kodak Wr. #85C",   "Kodak Wr. #85N3",  "Kodak Wr. #102",  "Kodak Wr. #11",   "Kodak Wr. #22",
    "Kodak Wr. #23A",   "Kodak Wr. #24",    "Kodak Wr. #25",   "Kodak Wr. #26",   "Kodak Wr. #29",
    "Kodak Wr. #33",    "Kodak Wr. #34A",   "Kodak Wr. #38A",  "Kodak Wr. #39",   "Kodak Wr. #44",
    "Kodak Wr. #44A",   "Kodak Wr. #47",    "Kodak Wr. #47A",  "Kodak Wr. #47B",  "Kodak Wr. #58",
    "Kodak Wr. #61",    "Kodak Wr. #70",    "Kodak Wr. #74",   "Kodak Wr. #85N6", "Kodak Wr. #85N9",
    "Kodak Wr. #87",    "Kodak Wr. #87C",   "Kodak Wr. #87B",  "Kodak Wr. #88B",  "Kodak Wr. #89B",
    "Kodak Wr. #90",    "Kodak Wr. #92",    "Kodak Wr. #96",   "Kodak Wr. #98",   "Kodak Wr. #99",
    "Kodak Wr. #106"};

// Nine entries; the last one goes with ColorizeMode 8, the four-colour call in the Colorize row.
const std::array<const char*, 9> ColorizeItems = {
    "Colorize HLS",   "Colorize Overlay",   "Colorize RGB 1", "Colorize RGB 2",   "Colorize RGB 3",
    "Colorize Softlight", "Colorize Burn", "Colorize Boost", "Colorize 4 colors"};

// Choices for how an effect is applied across the box that EffectExtentBox gives.
const std::array<const char*, 11> ApplyingMethodItems = {"Full",
                                                         "From Top to Bottom",
                                                         "From Bottom to Top",
                                                         "From Left to Right",
                                                         "From Right to Left",
                                                         "From Top-Left to Bottom-Right",
                                                         "From Bottom-Right to Top-Left",
                                                         "From Bottom-Left to Top-Right",
                                                         "From Top-Right to Bottom-Left",
                                                         "Average",
                                                         "Dissolve"};

const std::array<const char*, 7> ChannelItems = {"R,G,B", "R", "G", "B", "R,G", "R,B", "G,B"};
