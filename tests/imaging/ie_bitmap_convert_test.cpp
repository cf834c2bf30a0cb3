// Conversion between layouts, platform bitmaps and the CIELab pair.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ie_bitmap_fixtures.h"
#include "imaging/cmyk_conversion.h"
#include "imaging/ie_bitmap.h"
#include "imaging/imaging_proc.h"
#include "imaging/ie_routines.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

using namespace iefix;

namespace {

// Nine layouts, so EveryPairKeepsBlackAndWhite runs 9 x 8 = 72 ordered pairs for each place and
// each black-and-white rule; ieNoFormat is left out here and tested on its own in
// ToNoLayoutLeavesAnEmptyPicture.
const TIEPixelLayout kAllLayouts[] = {ieBW1, iePalette8, ieGray8, ieGray16, ieRGB24, ie32f, ieCMYK, ieRGB48, ieCIELab};

// A 2 x 1 picture: pixel 0 black, pixel 1 white, written in the layout's own cells.
std::unique_ptr<TIEBitmap> BlackWhite(Place place, TIEPixelLayout l) {
  // Cells are written as raw bytes through SetCellBytes, so the source picture does not lean on
  // the layout's own setters, except for ieBW1, where one bit is set through SetPixelBW.
  auto b = MakeIn(place, 2, 1, l);
  switch (l) {
    // Fill(0) clears both bits, then bit 1 is set; the checks below treat a set bit as white and a
    // clear bit as black.
    case ieBW1: b->Fill(0), b->SetPixelBW(1, 0, true); break;
    // Black sits at index 9 and white at index 5, so a conversion that read the index byte as a
    // grey level would give 9 and 5, not 0 and 255, and fail.
    case iePalette8:  // black and white not at 0 and 1
      b->SetPaletteEntry(9, 0x000000);
      b->SetPaletteEntry(5, 0xFFFFFF);
      SetCellBytes(*b, 0, 0, {9});
      SetCellBytes(*b, 1, 0, {5});
      break;
    case ieGray8: SetCellBytes(*b, 0, 0, {0}), SetCellBytes(*b, 1, 0, {255}); break;
    case ieGray16: SetCellBytes(*b, 0, 0, Bytes16({0})), SetCellBytes(*b, 1, 0, Bytes16({65535})); break;
    case ieRGB24: SetCellBytes(*b, 0, 0, {0, 0, 0}), SetCellBytes(*b, 1, 0, {255, 255, 255}); break;
    // In the float layout black is 0.0 and white 1.0.
    case ie32f: SetCellBytes(*b, 0, 0, BytesF(0)), SetCellBytes(*b, 1, 0, BytesF(1)); break;
    // All-zero bytes must read as black and all-255 as white, which the CMYK cases in
    // MidValuesFollowTheFormulas bear out: the bytes run opposite to the ink.
    case ieCMYK: SetCellBytes(*b, 0, 0, {0, 0, 0, 0}), SetCellBytes(*b, 1, 0, {255, 255, 255, 255}); break;
    case ieRGB48:
      SetCellBytes(*b, 0, 0, Bytes16({0, 0, 0})), SetCellBytes(*b, 1, 0, Bytes16({65535, 65535, 65535}));
      break;
    // CIELab cells here are L, a, b with L 255 as white and a, b at 0 for no colour.
    case ieCIELab: SetCellBytes(*b, 0, 0, {0, 0, 0}), SetCellBytes(*b, 1, 0, {255, 0, 0}); break;
    default: break;
  }
  return b;
}

// The cells black and white take in a target layout (from a source other
// than ieRGB48 for ie32f, see below).
std::vector<uint8_t> BlackCell(TIEPixelLayout l) {
  // Expected black cell per target layout, compared byte for byte after each conversion.
  switch (l) {
    case iePalette8:
    case ieGray8: return {0};
    case ieGray16: return Bytes16({0});
    case ieRGB24: return {0, 0, 0};
    case ie32f: return BytesF(0);
    // Built through the IERGBToCMYK and IEWriteCMYKCell pair instead of a literal, so the
    // expectation follows whatever bytes that pair writes for RGB black.
    case ieCMYK: {  // whatever the CMYK pair makes of black
      std::vector<uint8_t> v(4);
      IEWriteCMYKCell(v.data(), IERGBToCMYK(TIERGB{0, 0, 0}));
      return v;
    }
    case ieRGB48: return Bytes16({0, 0, 0});
    case ieCIELab: return {0, 0, 0};
    default: return {};
  }
}

// No white for ieBW1, iePalette8 or ieCIELab: the pairwise test checks those through bits, palette
// colours or a tolerance on L.
std::vector<uint8_t> WhiteCell(TIEPixelLayout l) {
  switch (l) {
    case ieGray8: return {255};
    case ieGray16: return Bytes16({65535});
    case ieRGB24: return {255, 255, 255};
    case ie32f: return BytesF(1);
    case ieCMYK: return {255, 255, 255, 255};
    case ieRGB48: return Bytes16({65535, 65535, 65535});
    default: return {};
  }
}

}  // namespace

// In both places, switching to ieNoFormat must empty the picture and report ieNoFormat.
TEST(IEBitmapConvert, ToNoLayoutLeavesAnEmptyPicture) {
  for (Place place : {Place::Memory, Place::TempFile}) {
    auto b = BlackWhite(place, ieRGB24);
    b->SetPixelFormat(ieNoFormat);
    EXPECT_TRUE(b->IsEmpty()) << PlaceName(place);
    EXPECT_EQ(b->GetPixelFormat(), ieNoFormat) << PlaceName(place);
  }
}

// Every pair of layouts on black and white, in memory and in a temporary file.
TEST(IEBitmapConvert, EveryPairKeepsBlackAndWhite) {
  // 2 places x 72 pairs x 2 rules gives 288 conversions, each named in the failure message by the
  // string built below.
  for (Place place : {Place::Memory, Place::TempFile}) {
    for (TIEPixelLayout s : kAllLayouts) {
      for (TIEPixelLayout t : kAllLayouts) {
        if (s == t) continue;
        // 0 selects dither and 1 the threshold rule, as the message labels show; pure black and
        // white must come out exact under either.
        for (uint8_t bw : {0, 1}) {
          const std::string what = std::string(LayoutName(s)) + " -> " + LayoutName(t) + " in " + PlaceName(place) +
                                   (bw ? " (threshold)" : " (dither)");
          auto b = BlackWhite(place, s);
          b->SetBWConversion(bw);
          // GetAlphaChannel gives the picture an alpha channel where it has none
          // (CopyAndConvertFormatHandsTheAlphaChannelAlsoWhenEmpty relies on this); the 17 at
          // pixel 1 must survive every pair.
          b->GetAlphaChannel()->SetPixelByte(1, 0, 17);
          b->SetPixelFormat(t);
          ASSERT_EQ(b->GetPixelFormat(), t) << what;
          ASSERT_EQ(b->GetWidth(), 2) << what;
          EXPECT_EQ(b->GetAlphaAt(1, 0), 17) << what << ": the alpha channel passes over";
          if (t == ieBW1) {
            EXPECT_FALSE(b->GetPixelBW(0, 0)) << what;
            EXPECT_TRUE(b->GetPixelBW(1, 0)) << what;
          } else if (t == iePalette8) {
            EXPECT_EQ(b->GetPixelAsRGB(0, 0), (TIERGB{0, 0, 0})) << what;
            EXPECT_EQ(b->GetPixelAsRGB(1, 0), (TIERGB{255, 255, 255})) << what;
          } else {
            EXPECT_EQ(CellBytes(*b, 0, 0), BlackCell(t)) << what << " black";
            // L may land one step short of 255 by rounding, hence at least 254.
            if (t == ieCIELab) {
              const auto white = CellBytes(*b, 1, 0);
              EXPECT_GE(white[0], 254) << what;
              EXPECT_EQ(white[1], 0) << what;
              EXPECT_EQ(white[2], 0) << what;
            } else if (t == ie32f && s == ieRGB48) {
              // 65535 x (0.2126 + 0.7152 + 0.0722) / 256 / 255 = 65535 / 65280
              EXPECT_FLOAT_EQ(b->GetPixelFloat(1, 0), float(65535.0 / 65280.0)) << what;
            } else if (t == ie32f) {
              // From every source other than ieRGB48, white lands on exactly 1.0.
              EXPECT_FLOAT_EQ(b->GetPixelFloat(1, 0), 1.0f) << what;
            } else {
              // Every remaining target must match WhiteCell byte for byte.
              EXPECT_EQ(CellBytes(*b, 1, 0), WhiteCell(t)) << what << " white";
            }
          }
        }
      }
    }
  }
}

// Values in between, worked out by hand from the conversion formulas.
TEST(IEBitmapConvert, MidValuesFollowTheFormulas) {
  // One 1 x 1 case; in RGB24 and CMYK checks the cell bytes run blue first, so {50, 100, 200} is R
  // 200, G 100, B 50. Widening multiplies by 257 (128 x 257 = 32896), narrowing keeps the high
  // byte (0x80FF gives 128), and floats scale by 255 or 65535 and truncate (0.5 x 255 = 127.5
  // gives 127).
  struct Case {
    const char* what;
    TIEPixelLayout s;
    // Raw bytes of the source cell, written with SetCellBytes before the conversion.
    std::vector<uint8_t> cell;
    TIEPixelLayout t;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"grey 128 to 16 bits: x 257", ieGray8, {128}, ieGray16, Bytes16({32896})},
      {"grey 128 to RGB48", ieGray8, {128}, ieRGB48, Bytes16({32896, 32896, 32896})},
      {"grey 128 to RGB24", ieGray8, {128}, ieRGB24, {128, 128, 128}},
      {"grey 128 to float", ieGray8, {128}, ie32f, BytesF(float(128 / 255.0))},
      {"grey 128 to palette", ieGray8, {128}, iePalette8, {128}},
      {"gray16 0x8000 to 8 bits", ieGray16, Bytes16({0x8000}), ieGray8, {128}},
      {"gray16 0x8000 to palette index", ieGray16, Bytes16({0x8000}), iePalette8, {128}},
      {"gray16 to RGB24", ieGray16, Bytes16({0x80FF}), ieRGB24, {128, 128, 128}},
      {"gray16 to float", ieGray16, Bytes16({0x8000}), ie32f, BytesF(float(32768 / 65535.0))},
      {"gray16 to RGB48", ieGray16, Bytes16({1234}), ieRGB48, Bytes16({1234, 1234, 1234})},
      // R 200, G 100, B 50: luminance (4200 + 7100 + 400) div 100 = 117
      {"RGB24 to grey: luminance", ieRGB24, {50, 100, 200}, ieGray8, {117}},
      {"RGB24 to gray16", ieRGB24, {50, 100, 200}, ieGray16, Bytes16({30184})},
      {"RGB24 to RGB48: x 257, red first", ieRGB24, {50, 100, 200}, ieRGB48, Bytes16({51400, 25700, 12850})},
      {"RGB24 to float", ieRGB24, {50, 100, 200}, ie32f, BytesF(float(117.65 / 255))},
      {"RGB24 to CMYK", ieRGB24, {50, 100, 200}, ieCMYK, {255, 127, 63, 200}},
      {"RGB24 pure red to CIELab", ieRGB24, {0, 0, 255}, ieCIELab, {135, 80, 67}},
      {"CMYK to RGB24", ieCMYK, {255, 127, 63, 200}, ieRGB24, {49, 99, 200}},
      {"CMYK to grey via RGB24", ieCMYK, {255, 127, 63, 200}, ieGray8, {(200 * 21 + 99 * 71 + 49 * 8) / 100}},
      // R 0x8000, G 0x4000, B 0x2000: (128 x 21 + 64 x 71 + 32 x 8) div 100 = 74
      {"RGB48 to grey", ieRGB48, Bytes16({0x8000, 0x4000, 0x2000}), ieGray8, {74}},
      {"RGB48 to gray16", ieRGB48, Bytes16({0x8000, 0x4000, 0x2000}), ieGray16, Bytes16({19243})},
      {"RGB48 to RGB24: high bytes", ieRGB48, Bytes16({0x80FF, 0x4000, 0x20AA}), ieRGB24, {0x20, 0x40, 0x80}},
      {"float 0.5 to grey", ie32f, BytesF(0.5f), ieGray8, {127}},
      {"float 0.5 to gray16", ie32f, BytesF(0.5f), ieGray16, Bytes16({32767})},
      {"float 0.5 to RGB48", ie32f, BytesF(0.5f), ieRGB48, Bytes16({32767, 32767, 32767})},
      {"float 0.5 to palette index", ie32f, BytesF(0.5f), iePalette8, {127}},
      {"float above 1 clamps", ie32f, BytesF(1.5f), ieGray8, {255}},
      {"float above 1 clamps in 16 bits", ie32f, BytesF(2.0f), ieGray16, Bytes16({65535})},
      {"negative float clamps", ie32f, BytesF(-0.25f), ieRGB24, {0, 0, 0}},
      {"CIELab white to RGB24", ieCIELab, {255, 0, 0}, ieRGB24, {255, 255, 255}},
  };
  // Every case runs both in memory and in a temporary file.
  for (Place place : {Place::Memory, Place::TempFile}) {
    for (const Case& c : cases) {
      auto b = MakeIn(place, 1, 1, c.s);
      SetCellBytes(*b, 0, 0, c.cell);
      b->SetPixelFormat(c.t);
      // Float results are compared with EXPECT_FLOAT_EQ, a few-ulp tolerance, because values such
      // as 117.65 / 255 need not match to the bit. The CMYK round trip truncates too: green 127 x
      // 200 / 255 = 99.6 gives 99 and blue 63 x 200 / 255 = 49.4 gives 49.
      if (c.t == ie32f)
        EXPECT_FLOAT_EQ(b->GetPixelFloat(0, 0), *reinterpret_cast<const float*>(c.expected.data())) << c.what;
      else
        EXPECT_EQ(CellBytes(*b, 0, 0), c.expected) << c.what << " (" << PlaceName(place) << ")";
    }
  }
}

// The entry's colour equals the RGB24 cell of the mid-value cases, so each conversion must give
// the same bytes as from RGB24: the index 3 itself never shows in the results.
TEST(IEBitmapConvert, PaletteSourcesUseTheirEntries) {
  auto b = MakeIn(Place::Memory, 1, 1, iePalette8);
  b->SetPaletteEntry(3, 0xC86432);  // R 200, G 100, B 50
  SetCellBytes(*b, 0, 0, {3});
  struct Case {
    TIEPixelLayout t;
    std::vector<uint8_t> expected;
  } cases[] = {
      {ieGray8, {117}},
      {ieGray16, Bytes16({30184})},
      {ieRGB24, {50, 100, 200}},
      {ieRGB48, Bytes16({51400, 25700, 12850})},
      {ieCMYK, {255, 127, 63, 200}},
  };
  // Each target layout is converted on a fresh copy taken with Assign, so b stays in iePalette8
  // for the next case.
  for (const Case& c : cases) {
    TIEBitmap copy;
    copy.Assign(b.get());
    copy.SetPixelFormat(c.t);
    EXPECT_EQ(CellBytes(copy, 0, 0), c.expected) << LayoutName(c.t);
  }
  // BW1 to palette: entries 0 black and 1 white, index = bit.
  auto bw = MakeIn(Place::Memory, 2, 1, ieBW1);
  bw->Fill(0);
  bw->SetPixelBW(1, 0, true);
  // Black and white become entries 0 and 1 and each index equals the old bit.
  bw->SetPixelFormat(iePalette8);
  EXPECT_EQ(CellBytes(*bw, 1, 0), std::vector<uint8_t>{1});
  EXPECT_EQ(bw->GetPaletteEntry(1), (TIERGB{255, 255, 255}));
}

// 16 x 8 pixels make two 8 x 8 tiles of the ordered dither.
TEST(IEBitmapConvert, DitherOfMidGreySetsHalfOfEveryTile) {
  auto b = MakeIn(Place::TempFile, 16, 8, ieGray8);
  b->Fill(128);  // level 32
  b->SetBWConversion(0);
  b->SetPixelFormat(ieBW1);
  // With a height of 8 there is a single row of tiles, so ty only takes 0.
  for (int ty = 0; ty < 1; ++ty)
    for (int tx = 0; tx < 2; ++tx) {
      int set = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) set += b->GetPixelBW(tx * 8 + x, ty * 8 + y) ? 1 : 0;
      // Half of the 64 cells of each tile must be set.
      EXPECT_EQ(set, 32) << "tile " << tx;
    }
  // Where the matrix entry is below 32 the bit is set: (0,0) entry 0, (1,0) entry 48.
  EXPECT_TRUE(b->GetPixelBW(0, 0));
  EXPECT_FALSE(b->GetPixelBW(1, 0));
}

// Every layout that can hold a grey exactly gives both black-and-white
// rules the same grey as the 8-bit grey picture: the same bits come out.
TEST(IEBitmapConvert, BlackAndWhiteRulesReadTheSameGreyInEveryLayout) {
  const int w = 64, h = 16;
  // A ramp from x alone covers 0 to 252 over the 64 columns; the y x 37 term shifts each row so
  // the pattern is not the same on every line.
  const auto grey = [](int x, int y) { return uint8_t((x * 4 + y * 37) & 255); };
  const auto make = [&](Place place, TIEPixelLayout l) {
    auto b = MakeIn(place, w, h, l);
    // An identity grey palette (entry i holds i, i, i) makes each index read as the same grey.
    if (l == iePalette8)
      for (int i = 0; i < 256; ++i) b->SetPaletteEntry(i, uint32_t(i) * 0x010101u);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t g = grey(x, y);
        // Multiplying by 257 fills both bytes, so the high byte gives g back: 128 x 257 = 32896 =
        // 0x8080.
        const uint16_t g16 = uint16_t(g * 257);
        switch (l) {
          case iePalette8:
          case ieGray8: SetCellBytes(*b, x, y, {g}); break;
          case ieGray16: SetCellBytes(*b, x, y, Bytes16({g16})); break;
          case ieRGB24: SetCellBytes(*b, x, y, {g, g, g}); break;
          // The half step keeps the float inside its grey's cell: for g = 100, (100.5 / 255) x 255
          // = 100.5 truncates to 100, where 100 / 255 could come back as 99.999 and read as 99.
          case ie32f: SetCellBytes(*b, x, y, BytesF((g + 0.5f) / 255)); break;
          case ieRGB48: SetCellBytes(*b, x, y, Bytes16({g16, g16, g16})); break;
          default: break;
        }
      }
    return b;
  };
  const auto bits = [&](TIEBitmap& b) {
    std::vector<bool> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(b.GetPixelBW(x, y));
    return out;
  };
  // For each rule, the 8-bit grey picture in memory gives the reference bits that every other
  // layout and place must reproduce.
  for (uint8_t rule : {0, 1}) {
    auto reference = make(Place::Memory, ieGray8);
    reference->SetBWConversion(rule);
    reference->SetPixelFormat(ieBW1);
    const std::vector<bool> expected = bits(*reference);
    int white = 0;
    for (bool b : expected) white += b;
    // Between a quarter and three quarters white, so an all-black or all-white result cannot pass
    // by chance.
    ASSERT_GT(white, w * h / 4) << "the ramp gives both colours";
    ASSERT_LT(white, w * h * 3 / 4);
    for (Place place : {Place::Memory, Place::TempFile}) {
      for (TIEPixelLayout l : {iePalette8, ieGray16, ieRGB24, ie32f, ieRGB48}) {
        auto b = make(place, l);
        b->SetBWConversion(rule);
        b->SetPixelFormat(ieBW1);
        EXPECT_EQ(bits(*b), expected) << LayoutName(l) << " in " << PlaceName(place)
                                      << (rule ? " (threshold)" : " (dither)");
      }
    }
  }
}

// The threshold rule is the threshold operation at the mean luminance: white
// where a pixel's level (as that operation reads it) is at least the mean's.
TEST(IEBitmapConvert, ThresholdUsesTheMeanLuminance) {
  // Each case is one row of cells in one layout, with the expected white flag per pixel.
  struct Case {
    const char* name;
    TIEPixelLayout layout;
    std::vector<std::vector<uint8_t>> cells;
    std::vector<bool> white;
  };
  const Case cases[] = {
      // Levels 10, 20, 30, 100: mean 40.
      {"grey levels", ieGray8, {{10}, {20}, {30}, {100}}, {false, false, false, true}},
      // The mean of -0.5 and 0.0 is level 0; the negative value reads as
      // level -127, under it, while 0.0 is at it.
      {"negative float under a mean of 0", ie32f, {BytesF(-0.5f), BytesF(0.0f)}, {false, true}},
  };
  for (const Case& c : cases)
    for (Place place : {Place::Memory, Place::TempFile}) {
      const int w = int(c.cells.size());
      auto b = MakeIn(place, w, 1, c.layout);
      for (int x = 0; x < w; ++x) SetCellBytes(*b, x, 0, c.cells[size_t(x)]);
      // 1 selects the threshold rule.
      b->SetBWConversion(1);
      b->SetPixelFormat(ieBW1);
      ASSERT_EQ(b->GetPixelFormat(), ieBW1) << c.name;
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(b->GetPixelBW(x, 0), c.white[size_t(x)]) << c.name << " in " << PlaceName(place) << ", pixel " << x;
    }
}

// Equal sizes are all it takes: an empty picture has no pixels to convert,
// yet the source's alpha channel (or its lack) still passes to it.
TEST(IEBitmapConvert, CopyAndConvertFormatHandsTheAlphaChannelAlsoWhenEmpty) {
  // Both pictures have 0 x 0 pixels, so only the alpha channel state can change.
  for (bool sourceHasAlpha : {true, false}) {
    TIEBitmap source, target;
    source.Allocate(0, 0, ieRGB24);
    target.Allocate(0, 0, ieGray8);
    // The alpha channel is created on the source when it should have one and on the target
    // otherwise, so the target always starts in the opposite state and the final check passes only
    // if CopyAndConvertFormat hands the source's state across.
    if (sourceHasAlpha)
      source.GetAlphaChannel();
    else
      target.GetAlphaChannel();
    ASSERT_EQ(source.HasAlphaChannel(), sourceHasAlpha);
    ASSERT_NE(target.HasAlphaChannel(), sourceHasAlpha);
    target.CopyAndConvertFormat(&source);
    EXPECT_EQ(target.HasAlphaChannel(), sourceHasAlpha) << (sourceHasAlpha ? "source with alpha" : "source without");
  }
}

// Three distinct colours fit the palette, so every pixel must come back with its exact colour, and
// equal colours must share one index.
TEST(IEBitmapConvert, RGB24ToPaletteFollowsConversionColors) {
  auto b = MakeIn(Place::Memory, 4, 1, ieRGB24);
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000};
  for (int x = 0; x < 4; ++x) b->SetPixelRGB24(x, 0, colours[x]);
  b->SetConversionColors(1000);  // clamped to 256
  EXPECT_EQ(b->ConversionColors(), 256);
  b->SetPixelFormat(iePalette8);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(b->GetPixelAsRGB(x, 0).Packed(), colours[x]) << x;
  EXPECT_EQ(b->GetPixelByte(0, 0), b->GetPixelByte(3, 0));
}

// These values match the "RGB24 pure red to CIELab" and "CIELab white" cases above, which convert
// whole pictures.
TEST(IEBitmapConvert, CIELabPair) {
  uint8_t L;
  int8_t a, bb;
  RGBToCIELab(0xFF0000, L, a, bb);
  EXPECT_EQ(int(L), 135);
  EXPECT_EQ(int(a), 80);
  EXPECT_EQ(int(bb), 67);
  RGBToCIELab(0xFFFFFF, L, a, bb);
  EXPECT_GE(int(L), 254);
  EXPECT_EQ(int(a), 0);
  EXPECT_EQ(int(bb), 0);
  EXPECT_EQ(CIELabToRGB(255, 0, 0), (TIERGB{255, 255, 255}));
  EXPECT_EQ(CIELabToRGB(0, 0, 0), (TIERGB{0, 0, 0}));
  // Far outside the gamut the bytes clamp rather than wrap.
  const TIERGB c = CIELabToRGB(255, 127, -128);
  // Only red is checked: at this extreme it must sit at the top of the byte range.
  EXPECT_EQ(c.r, 255);
}

// ---- platform bitmaps --------------------------------------------------------

TEST(IEBitmapPlatformCopy, FromEveryPlatformFormat) {
  // Each row is raw platform bytes for a 2 x 1 bitmap. For 1 bit, 0x40 has bit 6 set, so pixel 0
  // is 0 and pixel 1 is 1. A 15-bit word 0x7C00 holds red 31, shifted to 248, while a 16-bit
  // 0x07E0 holds green 63, shifted to 252; TIERGB lists blue first, so {0, 0, 248} is red 248.
  struct Case {
    const char* what;
    TPixelFormat pf;
    std::vector<uint8_t> row;       // raw first row bytes
    std::vector<TRGBQuad> palette;  // for palette formats
    TIEPixelLayout layout;
    TIERGB pixel0, pixel1;
  } cases[] = {
      {"1 bit black and white", pf1bit, {0x40}, {{0, 0, 0, 0}, {255, 255, 255, 0}}, ieBW1, {0, 0, 0}, {255, 255, 255}},
      {"1 bit with colours", pf1bit, {0x40}, {{0, 0, 255, 0}, {255, 0, 0, 0}}, iePalette8, {0, 0, 255}, {255, 0, 0}},
      {"4 bits, high nibble first", pf4bit, {0x2F}, {}, iePalette8, {}, {}},
      {"8 bits", pf8bit, {7, 200}, {}, iePalette8, {}, {}},
      {"15 bits", pf15bit, {0x00, 0x7C, 0xE0, 0x03}, {}, ieRGB24, {0, 0, 248}, {0, 248, 0}},
      {"16 bits", pf16bit, {0x00, 0xF8, 0xE0, 0x07}, {}, ieRGB24, {0, 0, 248}, {0, 252, 0}},
      {"24 bits", pf24bit, {1, 2, 3, 4, 5, 6}, {}, ieRGB24, {1, 2, 3}, {4, 5, 6}},
      {"32 bits drops the 4th byte", pf32bit, {1, 2, 3, 99, 4, 5, 6, 99}, {}, ieRGB24, {1, 2, 3}, {4, 5, 6}},
  };
  // Place::Platform keeps the pixels inside a platform bitmap, so only colours are compared there,
  // not the layout.
  for (Place place : {Place::Memory, Place::TempFile, Place::Platform}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + " into " + PlaceName(place);
      TBitmap t(2, 1, c.pf);
      if (!c.palette.empty()) t.SetPalette(c.palette);
      std::copy(c.row.begin(), c.row.end(), t.ScanLine(0));
      auto b = EmptyIn(place);
      // A full mark from before must not outlive the new pixels, wherever they are kept.
      b->SetFull(true);
      b->CopyFromTBitmap(&t);
      ASSERT_EQ(b->GetWidth(), 2) << what;
      if (place == Place::Platform) {
        // Over a platform bitmap the pixels stay in the platform's format
        // (4, 15, 16 and 32 bits become 24 bits); colours must agree.
        for (int x = 0; x < 2; ++x)
          EXPECT_EQ(TIERGBToColor(b->GetPixelAsRGB(x, 0)), t.GetPixel(x, 0)) << what << " pixel " << x;
        EXPECT_FALSE(b->Full()) << what;
        continue;
      }
      ASSERT_EQ(b->GetPixelFormat(), c.layout) << what;
      // No palette is set for pf4bit and pf8bit, so the bitmap's own palette is used, and its
      // entries must be copied with the blue, green, red order of TRGBQuad.
      if (c.pf == pf4bit) {
        EXPECT_EQ(b->GetPixelByte(0, 0), 2) << what;
        EXPECT_EQ(b->GetPixelByte(1, 0), 15) << what;
        const TRGBQuad q = t.Palette()[15];
        EXPECT_EQ(b->GetPaletteEntry(15), (TIERGB{q.rgbBlue, q.rgbGreen, q.rgbRed})) << what;
      } else if (c.pf == pf8bit) {
        EXPECT_EQ(b->GetPixelByte(1, 0), 200) << what;
        const TRGBQuad q = t.Palette()[200];
        EXPECT_EQ(b->GetPixelAsRGB(1, 0), (TIERGB{q.rgbBlue, q.rgbGreen, q.rgbRed})) << what;
      } else {
        EXPECT_EQ(b->GetPixelAsRGB(0, 0), c.pixel0) << what;
        EXPECT_EQ(b->GetPixelAsRGB(1, 0), c.pixel1) << what;
      }
      EXPECT_FALSE(b->Full()) << what;
    }
  }
}

// Each layout must land in the platform format listed, with these first row bytes; greys go to 8
// bits with a grey palette (entry 128 is 128, 128, 128), 0.5 truncates to 127 and 3.0 clamps to
// 255.
TEST(IEBitmapPlatformCopy, ToPlatformBitmapPerLayout) {
  struct Case {
    TIEPixelLayout layout;
    std::vector<uint8_t> cell;
    TPixelFormat pf;
    std::vector<uint8_t> expected;  // first bytes of row 0
  } cases[] = {
      {ieGray8, {77}, pf8bit, {77}},
      {ieGray16, Bytes16({0x8000}), pf8bit, {128}},
      {ie32f, BytesF(0.5f), pf8bit, {127}},
      {ie32f, BytesF(3.0f), pf8bit, {255}},
      {ieRGB24, {1, 2, 3}, pf24bit, {1, 2, 3}},
      {iePalette8, {4}, pf8bit, {4}},
  };
  for (Place place : {Place::Memory, Place::TempFile}) {
    for (const Case& c : cases) {
      auto b = MakeIn(place, 1, 1, c.layout);
      if (c.layout == iePalette8) b->SetPaletteEntry(4, 0x0A0B0C);
      SetCellBytes(*b, 0, 0, c.cell);
      TBitmap t;
      b->CopyToTBitmap(&t);
      ASSERT_EQ(t.PixelFormat(), c.pf) << LayoutName(c.layout);
      ASSERT_EQ(t.Width(), 1);
      EXPECT_EQ(std::vector<uint8_t>(t.ScanLine(0), t.ScanLine(0) + c.expected.size()), c.expected)
          << LayoutName(c.layout);
      if (c.pf == pf8bit && c.layout != iePalette8) { EXPECT_EQ(t.Palette()[128], (TRGBQuad{128, 128, 128, 0})); }
      // 0x0A0B0C packs red 0x0A, green 0x0B, blue 0x0C, so TRGBQuad starts with 0x0C.
      if (c.layout == iePalette8) { EXPECT_EQ(t.Palette()[4], (TRGBQuad{0x0C, 0x0B, 0x0A, 0})); }
    }
  }
  // Nine pixels put bit 8 in the second byte of the row, so the copy must cross a byte boundary.
  auto bw = MakeIn(Place::TempFile, 9, 1, ieBW1);
  bw->Fill(0);
  bw->SetPixelBW(8, 0, true);
  TBitmap t;
  bw->CopyToTBitmap(&t);
  EXPECT_EQ(t.PixelFormat(), pf1bit);
  EXPECT_EQ(t.GetPixel(8, 0), clWhite);
  EXPECT_EQ(t.GetPixel(7, 0), clBlack);

  // CMYK, RGB48 and CIELab have no platform format and must raise EInvalidGraphicOperation with
  // these exact messages.
  for (auto [l, msg] : {std::pair{ieCMYK, "CMYK to TBitmap not supported"}, std::pair{ieRGB48, "RGB48 to TBitmap not supported"},
                        std::pair{ieCIELab, "CIELab to TBitmap not supported"}}) {
    auto b = MakeIn(Place::Memory, 2, 2, l);
    TBitmap target(3, 3, pf24bit);
    try {
      b->CopyToTBitmap(&target);
      ADD_FAILURE() << LayoutName(l);
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message(), msg);
    }
    EXPECT_EQ(target.Width(), 1) << "the target is set to 1 x 1 before the refusal";
    EXPECT_EQ(target.Height(), 1);
  }
}

TEST(IEBitmapPlatformCopy, PlatformBitmapDithersAsTheOrderedDither) {
  // Left half white, right half mid grey.
  auto paint = [](TIEBitmap& b) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) b.SetPixelRGB24(x, y, x < 8 ? 0xFFFFFF : 0x646464);
  };
  auto onPlatform = MakeIn(Place::Platform, 16, 8, ieRGB24);
  paint(*onPlatform);
  onPlatform->SetBWConversion(0);
  onPlatform->SetPixelFormat(ieBW1);
  ASSERT_EQ(onPlatform->GetTBitmap()->PixelFormat(), pf1bit);

  auto inMemory = MakeIn(Place::Memory, 16, 8, ieRGB24);
  paint(*inMemory);
  TIEProgressRec quiet;
  // OrderedDitherToBW over the in-memory copy gives the bits that the conversion over a platform
  // bitmap must match pixel for pixel.
  OrderedDitherToBW(*inMemory, quiet);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(onPlatform->GetPixelBW(x, y), inMemory->GetPixelBW(x, y)) << x << "," << y;
      if (x < 8) {
        EXPECT_TRUE(onPlatform->GetPixelBW(x, y)) << "white stays white at " << x << "," << y;
      }
    }
}

TEST(IEBitmapPlatformCopy, ConversionOverAPlatformBitmap) {
  auto b = MakeIn(Place::Platform, 2, 1, ieRGB24);
  b->SetPixelRGB24(0, 0, 0x000000);
  b->SetPixelRGB24(1, 0, 0xC86432);
  // 0xC86432 is R 200, G 100, B 50, whose luminance is 117 as in the mid-value cases, and the
  // platform bitmap turns 8-bit.
  b->SetPixelFormat(ieGray8);
  EXPECT_EQ(b->GetTBitmap()->PixelFormat(), pf8bit);
  EXPECT_EQ(b->GetPixelByte(1, 0), 117);
  b->SetPixelFormat(ieRGB24);
  EXPECT_EQ(b->GetPixelRGB24(1, 0), (TIERGB{117, 117, 117}));
  b->SetBWConversion(1);
  // The threshold sits at the mean luminance of 0 and 117; 0 lies under it and turns black, 117
  // lies above it and turns white.
  b->SetPixelFormat(ieBW1);
  EXPECT_EQ(b->GetTBitmap()->PixelFormat(), pf1bit);
  EXPECT_FALSE(b->GetPixelBW(0, 0));
  EXPECT_TRUE(b->GetPixelBW(1, 0));
  // A platform bitmap cannot hold float pixels; the refusal must leave the format at ieBW1.
  EXPECT_THROW(b->SetPixelFormat(ie32f), EInvalidGraphicOperation);
  EXPECT_EQ(b->GetPixelFormat(), ieBW1);

  // A wrapped 32-bit bitmap converts through the platform to 24 bits.
  TBitmap t32(1, 1, pf32bit);
  // RGB gives red 10, green 20, blue 30; TIERGB lists blue first, hence {30, 20, 10} below.
  t32.SetPixel(0, 0, RGB(10, 20, 30));
  TIEBitmap w;
  w.EncapsulateTBitmap(&t32, true);
  w.SetPixelFormat(ieRGB24);
  EXPECT_EQ(t32.PixelFormat(), pf24bit);
  EXPECT_EQ(w.GetPixelRGB24(0, 0), (TIERGB{30, 20, 10}));
}

TEST(IEBitmapPlatformCopy, CopyIntoItsOwnPlatformBitmapKeepsThePicture) {
  // Setting the target to 1 x 1 first would throw away the very rows to copy.
  auto b = MakeIn(Place::Platform, 3, 2, ieRGB24);
  b->SetPixelRGB24(2, 1, 0x102030);
  // The target passed below is the very bitmap the picture wraps.
  TBitmap* own = b->GetTBitmap();
  b->CopyToTBitmap(own);
  EXPECT_EQ(own->Width(), 3);
  EXPECT_EQ(own->Height(), 2);
  EXPECT_EQ(b->GetWidth(), 3);
  // The pixel at the far corner must still hold its colour, blue first, after the copy onto
  // itself.
  EXPECT_EQ(b->GetPixelRGB24(2, 1), (TIERGB{0x30, 0x20, 0x10}));
}
