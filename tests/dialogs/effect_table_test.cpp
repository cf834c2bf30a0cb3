// The effect table: names, sliders and ranges of every code, and what the
// effects that run do to small pictures.
#include "dialogs/effect_table.h"

#include <gtest/gtest.h>

#include <random>

#include <set>

#include "dialogs/filters_dialog.h"

namespace {

// A w x h picture whose pixel (x, y) is red x * 10, green y * 10, blue 7.
void Ramp(TBitmap& b, int w, int h) {
  // Bytes are stored blue, green, red. Red and green wrap past 255 once x or y reaches 26.
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = 7;
      p[1] = uint8_t(y * 10);
      p[2] = uint8_t(x * 10);
    }
  }
  b.Changed();
}

// Defaulted equality and the stream operator below let EXPECT_EQ compare colours and print them on
// failure.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb At(const TBitmap& b, int x, int y) {
  // Assumes a 24-bit bitmap, with 3 bytes per pixel stored in blue-green-red order.
  const uint8_t* p = b.ScanLine(y) + x * 3;
  return {p[2], p[1], p[0]};
}
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

TPreviewPlace Whole(const TBitmap& b) {
  TPreviewPlace p;
  p.R = {0, 0, b.Width(), b.Height()};
  // Covers the whole bitmap and marks the place as full size.
  p.FullSize = true;
  return p;
}

TEST(EffectTable, EveryTreeNodeHasANamedRowAndHiddenCodesHaveRowsToo) {
  std::set<int> nodes;
  // Only nodes with a code of 0 or more are counted. Each must appear once and have a named row.
  for (const TEffectNode& n : FilterTreeNodes)
    if (n.Code >= 0) {
      EXPECT_TRUE(nodes.insert(n.Code).second) << "code " << n.Code << " twice in the tree";
      EXPECT_STRNE(EffectRow(n.Code).Name, "") << n.Code;
    }
  // These codes have rows but no tree node. Code 60 has neither, 57 codes are in the tree, and a
  // code past the table gets a row whose Code is -1.
  for (int code : {1, 23, 38, 39, 58, 62}) {
    EXPECT_EQ(nodes.count(code), 0u) << code;
    EXPECT_STRNE(EffectRow(code).Name, "") << code;
  }
  EXPECT_EQ(nodes.count(60), 0u);
  EXPECT_STREQ(EffectRow(60).Name, "");
  EXPECT_EQ(nodes.size(), 57u);
  EXPECT_EQ(EffectRow(64).Code, -1) << "outside the table";
}

TEST(EffectTable, NamesCaptionsAndFlagsOfSelectedRows) {
  const struct {
    int code;
    const char* name;
    const char* c1;
    const char* c2;
    const char* c3;
    bool grid;
    uint8_t flags;  // the shown sliders (bits 0..2) and the grid (bit 3)
  } cases[] = {
      {0, "Sharpen", "- Base Intensity +", "- Contours Intensity +", "", false, 3},
      {5, "Multicolor Gradient: Linear", "- Angle +", "", "", false, 1},
      {6, "Convolution", "- Divisor +", "", "", true, 9},
      {11, "Emboss Gray", "", "- X shift +", "- Y shift +", false, 6},
      {15, "Red Filter", "- Min +", "- Max +", "", false, 3},
      {21, "Mirror", "Type: ", "", "", false, 1},
      {34, "Plasma", "- Turbulance +", "- Smooth Scale +", "", false, 3},
      {42, "Boost Colors", "- Intensity +", "<<<  RGB     CMY  >>>", "", false, 3},
      {54, "Sepia Classic", "", "", "", false, 0},
      {59, "Enhance Colors Strong", "- Intensity +", "", "", false, 1},
      {61, "Unsharp Mask", "- Radius +", "- Amount +", "- Treshold +", false, 7},
  };
  // The flags follow the captions. Code 11 shows sliders 2 and 3 only, so 2 + 4 = 6; the
  // convolution shows slider 1 and the grid, so 1 + 8 = 9.
  for (const auto& c : cases) {
    const TEffectRow& row = EffectRow(c.code);
    EXPECT_STREQ(row.Name, c.name);
    EXPECT_STREQ(row.Captions[0], c.c1) << c.code;
    EXPECT_STREQ(row.Captions[1], c.c2) << c.code;
    EXPECT_STREQ(row.Captions[2], c.c3) << c.code;
    EXPECT_EQ(row.Grid, c.grid) << c.code;
    // The dialog reads the same columns under their own names.
    EXPECT_STREQ(EffectNames[size_t(c.code)], c.name);
    EXPECT_STREQ(EffectSliderCaptions[size_t(c.code)][0], c.c1) << c.code;
    EXPECT_STREQ(EffectSliderCaptions[size_t(c.code)][1], c.c2) << c.code;
    EXPECT_STREQ(EffectSliderCaptions[size_t(c.code)][2], c.c3) << c.code;
    EXPECT_EQ(EffectSliderFlags[size_t(c.code)], c.flags) << c.code;
  }
  // The grid shows for the convolution only.
  for (int code = 0; code < kEffectCount; ++code)
    EXPECT_EQ((EffectSliderFlags[size_t(code)] & kEffectGrid) != 0, code == 6) << code;
}

TEST(EffectTable, SliderRangesFollowThePictureSize) {
  const struct {
    int code, slider, w, h, min, max;
  } cases[] = {
      {9, 1, 640, 480, 0, 320},  {9, 2, 640, 480, 0, 240},  {44, 1, 33, 480, 0, 16},
      {12, 0, 640, 480, 0, 67},  // sqrt(640^2 + 480^2) = 800; 800 / 12 = 66.67
      {18, 0, 640, 480, 0, 133},  // 800 / 6 = 133.3
      {12, 0, 3, 4, 0, 1},        // 5 / 12 rounds to 0, at least 1
      {5, 0, 10, 10, -180, 180}, {15, 1, 10, 10, 0, 122},  {27, 0, 10, 10, 1, 5},
      {34, 1, 10, 10, 1, 30},    {61, 2, 10, 10, 0, 30},   {47, 1, 10, 10, -10, 10},
  };
  // Some limits come from the picture. For 640 x 480, code 9 gives half the width and half the
  // height, 320 and 240; on a 33-wide picture, code 44 gives 33 / 2 = 16.
  for (const auto& c : cases) {
    // -99 marks a limit that the call failed to set.
    int lo = -99, hi = -99;
    SliderRangeFor(EffectRow(c.code), c.slider, c.w, c.h, lo, hi);
    EXPECT_EQ(lo, c.min) << c.code << "/" << c.slider;
    EXPECT_EQ(hi, c.max) << c.code << "/" << c.slider;
  }
}

TEST(EffectTable, MirrorCopiesOneHalfOntoTheOther) {
  Tmypix pix;
  const struct {
    int type;
    int x, y;        // a pixel of the changed half
    int from_x, from_y;  // the pixel it copies
  } cases[] = {{0, 0, 1, 5, 1}, {1, 5, 1, 0, 1}, {2, 2, 0, 2, 3}, {3, 2, 3, 2, 0}};
  // S1 picks the direction: type 0 copies the right half onto the left, 1 the left onto the right,
  // 2 the bottom onto the top, and 3 the top onto the bottom. On 6 x 4, column x mirrors 5 - x and
  // row y mirrors 3 - y.
  for (const auto& c : cases) {
    TBitmap b, original;
    Ramp(b, 6, 4);
    Ramp(original, 6, 4);
    TEffectInputs in;
    in.S1 = c.type;
    TEffectOutputs out;
    RunEffect(21, b, Whole(b), in, out, pix);
    EXPECT_EQ(At(b, c.x, c.y), At(original, c.from_x, c.from_y)) << "type " << c.type;
  }
}

TEST(EffectTable, RedFilterKeepsRedBetweenTheLimits) {
  Tmypix pix;
  TBitmap b;
  Ramp(b, 26, 1);  // red 0, 10, .., 250
  TEffectInputs in;
  in.S1 = 0;
  in.S2 = 122;  // high limit 245
  TEffectOutputs out;
  RunEffect(15, b, Whole(b), in, out, pix);
  // The row has green 0 and blue 7. A red strictly between 0 and 245 becomes pure red; red 0 and
  // red 250 become black, blue included.
  for (int x = 0; x < 26; ++x) {
    const int red = x * 10;
    EXPECT_EQ(At(b, x, 0), (Rgb{red > 0 && red < 245 ? 255 : 0, 0, 0})) << "red " << red;
  }
}

TEST(EffectTable, ChannelInversionsInvertTheNamedChannels) {
  Tmypix pix;
  const struct {
    int code;
    bool r, g, b;
  } cases[] = {{48, true, false, false}, {49, false, true, false}, {50, false, false, true},
               {51, true, true, false},  {52, true, false, true},  {53, false, true, true}};
  for (const auto& c : cases) {
    TBitmap b;
    Ramp(b, 3, 3);
    TEffectOutputs out;
    RunEffect(c.code, b, Whole(b), TEffectInputs{}, out, pix);
    // Pixel (2, 1) of the ramp is red 20, green 10, blue 7, and each named channel becomes 255
    // minus its value.
    const Rgb want{c.r ? 255 - 20 : 20, c.g ? 255 - 10 : 10, c.b ? 255 - 7 : 7};
    EXPECT_EQ(At(b, 2, 1), want) << c.code;
  }
}

TEST(EffectTable, ConvolutionResetKernelIsTheIdentityAndPresetsAreAsListed) {
  Tmypix pix;
  TBitmap b, original;
  Ramp(b, 6, 6);
  Ramp(original, 6, 6);
  TEffectInputs in;
  // A single 1 at the kernel's centre, index 12, with divisor 1 must leave every pixel as it was,
  // borders included.
  in.Kernel = {};
  in.Kernel[12] = 1;
  in.S1 = 1;
  TEffectOutputs out;
  RunEffect(6, b, Whole(b), in, out, pix);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(At(b, x, y), At(original, x, y)) << x << "," << y;
  // "Blur (3x3)": eight neighbours over 8; on a linear ramp the centre stays.
  const TConvolutionPreset& blur = ConvolutionPresets[3];
  EXPECT_STREQ(blur.Name, "Blur (3x3)");
  in.Kernel = blur.Kernel;
  in.S1 = blur.Divisor;
  // b holds the identity output, equal to the ramp. Opposite neighbours of an inner pixel on a
  // linear ramp average to its own value.
  RunEffect(6, b, Whole(b), in, out, pix);
  EXPECT_EQ(At(b, 3, 3), At(original, 3, 3));
  EXPECT_EQ(ConvolutionPresets[12].Kernel[12], -12);
  EXPECT_EQ(ConvolutionPresets[13].Kernel[11], 10);
  EXPECT_EQ(ConvolutionPresets[0].Divisor, 4);
  EXPECT_EQ(ConvolutionPresets[0].Kernel[12], 16);
}

TEST(EffectTable, EffectsStayInsideTheRectangle) {
  Tmypix pix;
  // Effects that act on the rectangle only; a pixel outside must not change.
  for (int code : {4, 6, 10, 15, 20, 22, 26, 36, 37, 42, 45, 47, 48, 54, 55, 56, 57, 58, 59, 62, 63}) {
    TBitmap b, original;
    Ramp(b, 12, 12);
    Ramp(original, 12, 12);
    // The rectangle 3..9 leaves (1, 1) and (10, 10) outside. Each input is filled so that every
    // listed code has values to act on.
    TPreviewPlace p;
    p.R = {3, 3, 9, 9};
    TEffectInputs in;
    in.S1 = 60;
    in.S2 = 40;
    in.S3 = 30;
    in.Color = RGB(200, 30, 90);
    in.Kernel = ConvolutionPresets[0].Kernel;
    in.Matrix = {0, 255, 0, 255, 0, 0, 0, 0, 255};
    TEffectOutputs out;
    RunEffect(code, b, p, in, out, pix);
    EXPECT_EQ(At(b, 1, 1), At(original, 1, 1)) << "code " << code;
    EXPECT_EQ(At(b, 10, 10), At(original, 10, 10)) << "code " << code;
    bool changed = false;
    for (int y = 3; y < 9; ++y)
      for (int x = 3; x < 9; ++x) changed = changed || !(At(b, x, y) == At(original, x, y));
    EXPECT_TRUE(changed) << "code " << code << " changed nothing inside";
  }
}

TEST(EffectTable, ColorTwistingSwapsChannelsByItsMatrix) {
  Tmypix pix;
  TBitmap b;
  Ramp(b, 3, 3);
  TEffectInputs in;
  in.Matrix = {0, 255, 0, 255, 0, 0, 0, 0, 255};  // red from green, green from red
  TEffectOutputs out;
  // Pixel (2, 1) is red 20, green 10, blue 7, so the swap gives red 10, green 20.
  RunEffect(36, b, Whole(b), in, out, pix);
  EXPECT_EQ(At(b, 2, 1), (Rgb{10, 20, 7}));
}

TEST(EffectTable, GradientsReportTheirGeometry) {
  Tmypix pix;
  Tmultigradient g;
  g.Colors = {{0, 0, 0}, {255, 255, 255}};
  g.Positions = {50, 50};
  g.Transparencies = {0, 0};
  TBitmap b;
  Ramp(b, 40, 10);
  TEffectInputs in;
  in.Gradient = &g;
  in.ExtentBox = {0, 0, 40, 10};
  in.S1 = 90;
  TEffectOutputs out;
  // The linear gradient reports S1 in radians, 90 degrees as pi / 2. The circular one reports type
  // 1 and takes its centre straight from S1 and S2.
  RunEffect(5, b, Whole(b), in, out, pix);
  ASSERT_TRUE(out.GradientGeometry);
  EXPECT_EQ(out.GradientType, 0);
  EXPECT_DOUBLE_EQ(out.GradientAngle, std::numbers::pi / 2);
  in.S1 = 30;
  in.S2 = 70;
  TEffectOutputs circular;
  RunEffect(46, b, Whole(b), in, circular, pix);
  EXPECT_EQ(circular.GradientType, 1);
  EXPECT_EQ(circular.GradientCentreX, 30);
  EXPECT_EQ(circular.GradientCentreY, 70);
  // No Gradients window: nothing to draw, the geometry is still handed back.
  TBitmap c, original;
  Ramp(c, 5, 5);
  Ramp(original, 5, 5);
  TEffectInputs none;
  none.S1 = 45;
  TEffectOutputs nothing;
  // No Gradient pointer is set here, so the linear gradient draws nothing, yet S1 = 45 still comes
  // back as pi / 4.
  RunEffect(5, c, Whole(c), none, nothing, pix);
  EXPECT_EQ(At(c, 2, 2), At(original, 2, 2));
  EXPECT_TRUE(nothing.GradientGeometry);
  EXPECT_DOUBLE_EQ(nothing.GradientAngle, std::numbers::pi / 4);
}

// Whatever gradient the Gradients window holds is drawn, a single stop too:
// it covers the box in its colour.
TEST(EffectTable, GradientsDrawTheWindowsGradientAsItIs) {
  Tmypix pix;
  Tmultigradient single;
  single.Colors = {{90, 30, 200}};  // blue, green, red
  single.Positions = {100};
  single.Transparencies = {0};
  // The single stop is stored blue, green, red, so every pixel reads red 200, green 30, blue 90,
  // for the linear and the circular gradient alike.
  for (int code : {5, 46}) {
    TBitmap b;
    Ramp(b, 12, 8);
    TEffectInputs in;
    in.Gradient = &single;
    in.ExtentBox = {0, 0, 12, 8};
    in.S1 = 30;
    in.S2 = 60;
    TEffectOutputs out;
    RunEffect(code, b, Whole(b), in, out, pix);
    EXPECT_TRUE(out.GradientGeometry) << code;
    EXPECT_EQ(out.GradientType, code == 5 ? 0 : 1);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(At(b, x, y), (Rgb{200, 30, 90})) << code << " at " << x << "," << y;
  }
}

TEST(EffectTable, FilterSimReportsTheChosenFilterAndCustomDoesNot) {
  Tmypix pix;
  TBitmap b;
  Ramp(b, 4, 4);
  TEffectInputs in;
  in.S1 = 50;
  in.PhotoFilter = 3;  // "Kodak Wr. #2B": filter index 2
  TEffectOutputs out;
  RunEffect(45, b, Whole(b), in, out, pix);
  EXPECT_TRUE(out.FilterChosen);
  EXPECT_FALSE(out.FilterName.empty());
  EXPECT_FALSE(out.FilterDescription.empty());
  // PhotoFilter 0 is the custom entry, which reports no chosen filter.
  in.PhotoFilter = 0;
  TEffectOutputs custom;
  RunEffect(45, b, Whole(b), in, custom, pix);
  EXPECT_FALSE(custom.FilterChosen);
}

TEST(EffectTable, CodesWithoutAnEffectChangeNothing) {
  Tmypix pix;
  // Code 60 has an empty row, 64 lies past the table, and -1 and 1000 are out of range; each
  // leaves the picture unchanged.
  for (int code : {60, 64, -1, 1000}) {
    TBitmap b, original;
    Ramp(b, 4, 4);
    Ramp(original, 4, 4);
    TEffectInputs in;
    in.S1 = 50;
    TEffectOutputs out;
    RunEffect(code, b, Whole(b), in, out, pix);
    EXPECT_EQ(At(b, 2, 2), At(original, 2, 2)) << code;
  }
}

}  // namespace

TEST(EffectTable, FiltersOfTheDrawingLibraryWorkInsideTheRectangle) {
  Tmypix pix;
  // A noisy picture: every filter below has something to change in it.
  const auto noisy = [&](TBitmap& b) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(40, 40);
    // The fixed seed makes every call produce the same pixels, so b and original start identical.
    std::minstd_rand r(11);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) b.SetPixel(x, y, RGB(r() % 256, r() % 256, r() % 256));
  };
  for (int code : {0, 1, 2, 3, 7, 8, 11, 12, 13, 19, 27, 28, 29, 30, 31, 32, 33, 34, 35, 38, 39, 40, 41, 61}) {
    ASSERT_TRUE(EffectRow(code).Process) << "code " << code << " has its effect";
    TBitmap b, original;
    noisy(b);
    noisy(original);
    TPreviewPlace p;
    // The rectangle 8..32 sits inside a 40 x 40 picture. Pixels (1, 1) and (38, 38) check that
    // filters reading neighbours, such as those with radius 2, write nothing outside it.
    p.R = {8, 8, 32, 32};
    TEffectInputs in;
    in.S1 = 60;
    in.S2 = 40;
    in.S3 = 30;
    in.Radius = 2;
    in.Amount = 2;
    if (code == 32 || code == 33) {  // pixel shifts of a few pixels, fully blended
      in.S1 = 3;
      in.S2 = 2;
      in.Blend = 100;
    }
    TEffectOutputs out;
    RunEffect(code, b, p, in, out, pix);
    EXPECT_EQ(At(b, 1, 1), At(original, 1, 1)) << "code " << code;
    EXPECT_EQ(At(b, 38, 38), At(original, 38, 38)) << "code " << code;
    bool changed = false;
    for (int y = 8; y < 32; ++y)
      for (int x = 8; x < 32; ++x) changed = changed || !(At(b, x, y) == At(original, x, y));
    EXPECT_TRUE(changed) << "code " << code << " changed nothing inside";
  }
  // Texturize and Paper Canvas without a texture file say so and leave the picture.
  for (int code : {24, 25}) {
    TBitmap b, original;
    noisy(b);
    noisy(original);
    TPreviewPlace p;
    p.R = {0, 0, 40, 40};
    TEffectInputs in;
    in.S1 = 60;
    // Without a texture file, NoTexture must be set and the checked pixel must stay as it was.
    in.TextureFileExists = false;
    TEffectOutputs out;
    RunEffect(code, b, p, in, out, pix);
    EXPECT_TRUE(out.NoTexture) << "code " << code;
    EXPECT_EQ(At(b, 20, 20), At(original, 20, 20)) << "code " << code;
  }
}

// In the fit view the texture is resampled to its sides times k; a side that
// rounds to 0 keeps its size, as the resampler takes a new size of 0.
TEST(EffectTable, ATextureSideThatRoundsToNoughtKeepsItsSize) {
  Tmypix pix;
  TBitmap b(8, 2, pf24bit);
  TPreviewPlace p;
  p.R = {0, 0, 8, 2};
  p.k = 0.2;  // 2 x 0.2 and 1 x 0.2 both round to 0
  TEffectInputs in;
  in.S1 = 100;  // the texture alone
  in.Blend = 0;
  in.TextureFileExists = true;
  // A 2 x 1 texture, black then white. With its size kept, it tiles across the 8 x 2 picture.
  in.LoadTexture = [](TBitmap& t) {
    t.SetPixelFormat(pf24bit);
    t.SetSize(2, 1);
    t.SetPixel(0, 0, RGB(0, 0, 0));
    t.SetPixel(1, 0, RGB(255, 255, 255));
  };
  TEffectOutputs out;
  RunEffect(24, b, p, in, out, pix);
  ASSERT_FALSE(out.NoTexture);
  // Column x takes texture column x mod 2: black on even columns and white on odd ones. Row 1
  // repeats the texture's single row.
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(At(b, x, 1), x % 2 == 0 ? (Rgb{0, 0, 0}) : (Rgb{255, 255, 255})) << "column " << x;
}
