// What the painting tools paint with, without a window: the recent colours,
// the eye colour, the painting blend mode, the gradient made from a palette
// and the automatic palette; the brush files, the brush pattern, the paint
// texture and the names a texture is saved under.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/brushes_textures.h"
#include "app/main_settings.h"
#include "app/paint_colors.h"
#include "document_fixture.h"
#include "layers_fixture.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;
using layertest::Fill24;

// --- Colours ---------------------------------------------------------------------------------

TEST(PaintColorsTest, RecentColorsMoveToTheFrontWithoutRepeats) {
  // Each case starts from this six-cell list; the expected lists always keep six cells, with the
  // added colour in cell 0.
  const std::vector<TColor> start = {1, 2, 3, 4, 5, 6};
  const struct {
    TColor added;
    std::vector<TColor> expected;
    const char* why;
  } cases[] = {
      {1, {1, 2, 3, 4, 5, 6}, "already first: nothing moves"},
      {4, {4, 1, 2, 3, 5, 6}, "cell 3 goes first, cells 0 to 2 move up"},
      {2, {2, 1, 3, 4, 5, 6}, "cell 1 swaps with cell 0"},
      {9, {9, 1, 2, 3, 4, 5}, "a new colour pushes the last one out"},
      {6, {6, 1, 2, 3, 4, 5}, "the last cell's colour is not kept twice"},
  };
  for (const auto& c : cases) {
    // AddRecentColor changes the vector in place. Copying the start list for each case keeps one
    // case's result from becoming the next case's input.
    std::vector<TColor> cells = start;
    AddRecentColor(cells, c.added);
    EXPECT_EQ(cells, c.expected) << c.why;
  }
}

TEST(PaintColorsTest, TheEyeColorIsSaturatedAndBlendModesBelowOneAreNormal) {
  Tmypix pix;
  double h, l, s;
  // The eye colour is turned back into HSL through the same Tmypix so its saturation can be read.
  // Each channel is divided by 255 to give the 0 to 1 range that RGBToHSL takes here.
  const TColor eye = EyeColorFromColor(RGB(120, 110, 100), pix);
  pix.RGBToHSL(GetRValue(eye) / 255.0, GetGValue(eye) / 255.0, GetBValue(eye) / 255.0, h, l, s);
  EXPECT_NEAR(s, 0.6, 0.02) << "a dull colour is raised to saturation 0.6";
  // RGB(120, 110, 100) has red above blue, so a kept hue means red still beats blue after the
  // saturation is raised.
  EXPECT_GT(GetRValue(eye), GetBValue(eye)) << "with its hue";
  EXPECT_EQ(EyeColorFromColor(RGB(255, 0, 0), pix), RGB(255, 0, 0)) << "a saturated colour stays";

  TPaintBlend blend;
  // -3 is below every mode; the checks show it is taken as mode 0, which fills the table.
  blend.SetBlendMode(-3, pix);
  EXPECT_EQ(blend.Mode, 0);
  EXPECT_FALSE(blend.Table.Empty()) << "mode 0 is table-driven";
  blend.SetBlendMode(pbmMultiply, pix);
  // The table cell [100][128] must equal BlendChannel with 128 and 100 as its last two arguments,
  // so the row index is the last argument and the column index the one before it.
  EXPECT_EQ(blend.Table[100][128], pix.BlendChannel(pbmMultiply, 0, 128, 100));
  EXPECT_FALSE(PerChannelBlendMode(pbmHue));
}

TEST(PaintColorsTest, AGradientFromThePaletteSpacesItsStops) {
  // The palette holds n reds, red 0 to n-1; the lambda also checks that each gradient is accepted.
  const auto spacing = [](int n) {
    std::vector<TColor> palette;
    for (int i = 0; i < n; ++i) palette.push_back(RGB(uint8_t(i), 0, 0));
    Tmultigradient g;
    EXPECT_TRUE(GradientFromPalette(palette, g)) << n;
    return g;
  };
  Tmultigradient g = spacing(16);
  // For 16 colours the 15 gaps must sum to 100: 5 x 6 + 10 x 7 = 100, and the last stop gets 0.
  std::vector<int> expected16(16, 7);
  std::fill_n(expected16.begin(), 5, 6);
  expected16[15] = 0;
  EXPECT_EQ(g.Positions, expected16) << "a = 6, b = 1: stops 0 to 4 at 6, 5 to 14 at 7, the last at 0";
  // TRGBTriple lists blue first, so red 3 appears as {0, 0, 3}.
  EXPECT_EQ(g.Colors[3], (TRGBTriple{0, 0, 3}));
  EXPECT_EQ(g.Transparencies, std::vector<int>(16, 0));
  // Two colours leave a single gap, which takes the whole 100.
  EXPECT_EQ(spacing(2).Positions, (std::vector<int>{100, 0}));
  // Seven colours give six gaps: 4 x 17 + 2 x 16 = 100.
  EXPECT_EQ(spacing(7).Positions, (std::vector<int>{17, 17, 17, 17, 16, 16, 0})) << "even steps for 2 to 10 colours";
  g = spacing(256);
  ASSERT_EQ(g.Colors.size(), 50u) << "at most 50 stops";
  EXPECT_EQ(g.Colors.front(), (TRGBTriple{0, 0, 0}));
  EXPECT_EQ(g.Colors.back(), (TRGBTriple{0, 0, 255})) << "picked evenly, the last colour included";
  // Even with 50 stops picked out of 256, the positions still total 100.
  int sum = 0;
  for (int p : g.Positions) sum += p;
  EXPECT_EQ(sum, 100);
  // The 42 marks the output, so a refused palette is seen to leave it unchanged.
  Tmultigradient untouched;
  untouched.Positions = {42};
  EXPECT_FALSE(GradientFromPalette({clRed}, untouched)) << "one colour makes no gradient";
  EXPECT_EQ(untouched.Positions, std::vector<int>{42});
}

TEST(PaintColorsTest, APictureOf24PixelsOrLessGivesTheTwelveFixedColours) {
  TBitmap small;
  Fill24(small, 24, 24, 10, 200, 30);
  std::vector<TColor> colours = AutomaticPalette(small, Rect(0, 0, 24, 24), 32);
  std::vector<TColor> fixed(kFixedPaletteColors.begin(), kFixedPaletteColors.end());
  // The order of the colours is not checked, so both lists are sorted before they are compared.
  std::sort(colours.begin(), colours.end());
  std::sort(fixed.begin(), fixed.end());
  EXPECT_EQ(colours, fixed);

  TBitmap big;
  // The left 30 columns are red; the loop below paints columns 30 to 59 blue.
  Fill24(big, 60, 40, 250, 10, 10);
  for (int y = 0; y < 40; ++y)
    for (int x = 30; x < 60; ++x) big.SetPixel(x, y, RGB(10, 10, 250));
  colours = AutomaticPalette(big, Rect(0, 0, 60, 40), 16);
  ASSERT_FALSE(colours.empty());
  EXPECT_LE(colours.size(), 16u);
  // A colour counts as found when some palette entry is within a total channel distance of 29.
  const auto near = [&](TColor c) {
    return std::any_of(colours.begin(), colours.end(), [&](TColor p) {
      return std::abs(GetRValue(p) - GetRValue(c)) + std::abs(GetGValue(p) - GetGValue(c)) +
                 std::abs(GetBValue(p) - GetBValue(c)) < 30;
    });
  };
  EXPECT_TRUE(near(RGB(250, 10, 10)));
  EXPECT_TRUE(near(RGB(10, 10, 250)));
  // Only the work area counts.
  colours = AutomaticPalette(big, Rect(0, 0, 29, 40), 16);
  EXPECT_FALSE(near(RGB(10, 10, 250)));
}

// The automatic palette fills every cell of the custom palette, also when a
// stored count is above the 256 that the count query offers.
TEST(PaintColorsTest, TheAutomaticPaletteHasOneColourPerCell) {
  TBitmap picture;
  Fill24(picture, 64, 48, 0, 0, 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) picture.SetPixel(x, y, RGB(x * 4, y * 5, (x + y) * 2));
  for (int count : {16, 32, 256, 300}) {
    const std::vector<TColor> colours = AutomaticPalette(picture, Rect(0, 0, 64, 48), count);
    EXPECT_EQ(int(colours.size()), count) << count << " cells";
  }
}

// A stored count is taken as it is; only a negative one or one so large that
// the grid would take gigabytes reads as the design's 32.
TEST(PaintColorsTest, AStoredPaletteCountIsTakenUnlessItCannotBeAGrid) {
  // Clearing the settings before and after keeps the stored count from leaking into other tests.
  apptest::ClearProgramSettings();
  // Each pair is a stored count and the count expected back. 65536 is kept, while 65537, -5 and
  // the largest int fall back to 32; 0 is kept as well.
  const std::vector<std::pair<int, int>> cases = {{0, 0},        {257, 257},  {300, 300},      {65536, 65536},
                                                  {65537, 32},   {-5, 32},    {2147483647, 32}, {1, 1},
                                                  {256, 256},    {64, 64}};
  for (const auto& [stored, expected] : cases) {
    WriteSettingInteger("layout", "custom_palette_colors", stored);
    // A fresh settings object for each case means the count can only come from the read.
    TMainWindowSettings s;
    ReadMainWindowSettings(s, TMainSettingsDefaults{});
    EXPECT_EQ(s.CustomPaletteColors, expected) << stored;
  }
  apptest::ClearProgramSettings();
}

// --- Brushes, patterns and textures ---------------------------------------------------------

class BrushesTexturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Codecs are made ready before any picture is saved, and each test gets its own temporary
    // folder.
    doctest::EnsureCodecs();
    folder = testsupport::MakeTempDir("brushes");
  }
  fs::path Picture(const std::string& name, int w, int h, int r, int g, int b) {
    TBitmap bmp;
    Fill24(bmp, w, h, r, g, b);
    bmp.SaveToFile(folder / name);
    return folder / name;
  }
  fs::path folder;
};

TEST_F(BrushesTexturesTest, BrushFilesAreThePicturesSortedWithoutRegardToCase) {
  EXPECT_TRUE(BrushFileList((folder / "none").string()).empty()) << "a missing folder: the built-in brush";
  Picture("b.bmp", 2, 2, 0, 0, 0);
  Picture("A.bmp", 2, 2, 0, 0, 0);
  Picture("c.BMP", 2, 2, 0, 0, 0);
  // A text file in the folder is not listed, which leaves exactly three brushes.
  std::ofstream(folder / "notes.txt") << "x";
  const std::vector<std::string> files = BrushFileList(folder.string());
  ASSERT_EQ(files.size(), 3u);
  // "A.bmp" sorts before "b.bmp" only when case is ignored, and "c.BMP" shows that an upper-case
  // extension is accepted.
  EXPECT_EQ(fs::path(files[0]).filename(), "A.bmp");
  EXPECT_EQ(fs::path(files[1]).filename(), "b.bmp");
  EXPECT_EQ(fs::path(files[2]).filename(), "c.BMP");
}

TEST_F(BrushesTexturesTest, ThePatternIsTheRootOfTheBrightnessAndMissingOrBadFilesGiveBlack) {
  const fs::path grey = Picture("grey.bmp", 3, 2, 64, 64, 64);
  TBrushPattern pattern;
  TBitmap shown;
  LoadBrushPattern(grey.string(), pattern, &shown);
  ASSERT_EQ(pattern.Width, 3);
  ASSERT_EQ(pattern.Height, 2);
  EXPECT_EQ(pattern.At(2, 1), 128) << "Round(sqrt(64 / 255) x 255) = Round(127.75)";
  // The shown bitmap is set to grey at the pattern value.
  EXPECT_EQ(shown.GetPixel(2, 1), RGB(128, 128, 128));
  std::ofstream(folder / "broken.png") << "not a picture";
  for (const fs::path& bad : {folder / "missing.bmp", folder / "broken.png"}) {
    // The pattern still holds the grey load, so the checks show it is replaced. This call passes
    // no bitmap to show.
    LoadBrushPattern(bad.string(), pattern);
    EXPECT_EQ(pattern.Width, kMissingPatternSide) << bad;
    EXPECT_EQ(pattern.Height, kMissingPatternSide);
    EXPECT_EQ(pattern.At(19, 19), 0);
  }
}

TEST_F(BrushesTexturesTest, TexturesAreScaledInvertedOrTintedAndMissingOnesAreEmpty) {
  // A 30 x 21 picture makes halving give one exact side (15) and one rounded side (10.5).
  const fs::path file = Picture("wood.bmp", 30, 21, 200, 100, 50);
  TBitmap texture;
  LoadPaintTexture(texture, file.string(), false, false, clBlack, 100);
  EXPECT_EQ(texture.Width(), 30) << "100 percent leaves it unscaled";
  EXPECT_EQ(texture.GetPixel(4, 4), RGB(200, 100, 50));
  LoadPaintTexture(texture, file.string(), false, false, clBlack, 50);
  EXPECT_EQ(texture.Width(), 15);
  EXPECT_EQ(texture.Height(), 10) << "Round(10.5) = 10";
  LoadPaintTexture(texture, file.string(), false, true, clBlack, 100);
  // The inverted channels are 255 - 200 = 55, 255 - 100 = 155 and 255 - 50 = 205.
  EXPECT_EQ(texture.GetPixel(4, 4), RGB(55, 155, 205)) << "inverted";
  LoadPaintTexture(texture, file.string(), true, false, RGB(0, 0, 255), 100);
  EXPECT_GT(GetBValue(texture.GetPixel(4, 4)), GetRValue(texture.GetPixel(4, 4))) << "tinted toward the colour";
  // One percent of 30 and of 21 rounds to 0, which is raised to 1.
  LoadPaintTexture(texture, file.string(), false, false, clBlack, 1);
  EXPECT_EQ(texture.Width(), 1) << "a scaled texture keeps at least one pixel";
  EXPECT_EQ(texture.Height(), 1);
  // A two-byte file that cannot be read as a picture.
  std::ofstream(folder / "broken.bmp") << "BM";
  // A missing or unreadable texture leaves the bitmap empty whatever the
  // panel asks, also when it held the previous texture.
  const struct {
    bool colored, inverted;
    int size;
  } asks[] = {{false, false, 100}, {false, true, 100}, {true, false, 100}, {false, false, 50}, {true, true, 200}};
  for (const fs::path& bad : {folder / "missing.bmp", folder / "broken.bmp"}) {
    for (const auto& a : asks) {
      // A good texture is loaded again before each bad load, so an empty result shows the bitmap
      // was cleared, not simply left over.
      LoadPaintTexture(texture, file.string(), false, false, clBlack, 100);
      ASSERT_FALSE(texture.Empty());
      LoadPaintTexture(texture, bad.string(), a.colored, a.inverted, RGB(0, 0, 255), a.size);
      EXPECT_TRUE(texture.Empty()) << bad << " size " << a.size << " inverted " << a.inverted;
      EXPECT_EQ(texture.Width(), 0) << bad;
      EXPECT_EQ(texture.Height(), 0) << bad;
      // The cleared bitmap still reports 24-bit pixels.
      EXPECT_EQ(texture.PixelFormat(), pf24bit) << bad;
    }
  }
}

TEST_F(BrushesTexturesTest, ASavedTextureTakesTheBaseNameAndANumberWhenTaken) {
  // The folders of the source path are dropped and the extension becomes .bmp.
  const std::string first = TextureTargetName(folder.string(), "/photos/holiday/beach.jpg");
  EXPECT_EQ(first, (folder / "beach.bmp").string());
  // Creating the file takes the name "beach.bmp", so the next request for the same base name gets
  // the number 1.
  std::ofstream(first) << "x";
  EXPECT_EQ(TextureTargetName(folder.string(), "/photos/beach.jpg"), (folder / "beach1.bmp").string());
  EXPECT_EQ(TextureTargetName(folder.string(), "..\\..\\evil.png"), (folder / "evil.bmp").string())
      << "the name never leads out of the category";
  // A name without an extension is used whole, spaces included.
  EXPECT_EQ(TextureTargetName(folder.string(), "New Selection"), (folder / "New Selection.bmp").string());
}

}  // namespace
