// The icon and cursor codecs: files built here byte by byte (every depth,
// the transparency mask, sizes that disagree, cursors with their hotspot,
// PNG pictures inside an icon, bitmap files named as icons), what the writer
// makes, and damaged directories ending with the abort flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/bmp_codec.h"
#include "imageio/codec_run.h"
#include "imageio/codec_support.h"
#include "imageio/ico_codec.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/png_codec.h"
#include "imageio/returned_mask.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

struct RGB {
  uint8_t r = 0, g = 0, b = 0;
};

// One picture of an icon file: colours as indices (1, 4, 8 bits) or
// colours (24, 32 bits, with the alpha byte), and the mask (1 transparent).
struct PictureSpec {
  int entryWidth = 0, entryHeight = 0;  // what the directory says (0: 256)
  int headerWidth = 0, headerHeight = 0;  // what the info header says (height counts both masks)
  int depth = 8;
  int entryBits = 0;     // icons: bit count field; cursors: hotspot y
  int entryPlanes = 0;   // icons: planes; cursors: hotspot x
  int entryColours = 0;
  int32_t pixelsPerMetre = 3780;  // 96 dpi, both ways
  std::vector<RGB> palette;
  std::vector<uint32_t> pixels;  // top row first: index, or 0xAARRGGBB
  std::vector<bool> mask;        // top row first
  std::vector<uint8_t> raw;      // when set: the picture data as it stands (e.g. a PNG)
};

std::vector<uint8_t> PictureData(const PictureSpec& p) {
  if (!p.raw.empty()) return p.raw;
  const int w = p.headerWidth, h = p.headerHeight / 2;
  std::vector<uint8_t> v;
  Put32(v, 40);
  Put32(v, uint32_t(p.headerWidth));
  Put32(v, uint32_t(p.headerHeight));
  Put16(v, 1);
  Put16(v, uint32_t(p.depth));
  Put32(v, 0);
  Put32(v, 0);
  Put32(v, uint32_t(p.pixelsPerMetre));
  Put32(v, uint32_t(p.pixelsPerMetre));
  Put32(v, 0);
  Put32(v, 0);
  for (const RGB& c : p.palette) v.insert(v.end(), {c.b, c.g, c.r, 0});
  const size_t colourRow = size_t(((w * p.depth + 31) / 32) * 4);
  const size_t maskRow = size_t(((w + 31) / 32) * 4);
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(colourRow, 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t px = p.pixels[size_t(y * w + x)];
      switch (p.depth) {
        case 1: row[size_t(x / 8)] |= uint8_t((px & 1) << (7 - x % 8)); break;
        case 4: row[size_t(x / 2)] |= uint8_t((px & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[size_t(x)] = uint8_t(px); break;
        case 24: row[size_t(3 * x)] = uint8_t(px), row[size_t(3 * x + 1)] = uint8_t(px >> 8), row[size_t(3 * x + 2)] = uint8_t(px >> 16); break;
        case 32: for (int k = 0; k < 4; ++k) row[size_t(4 * x + k)] = uint8_t(px >> (8 * k)); break;
      }
    }
    v.insert(v.end(), row.begin(), row.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskRow, 0);
    for (int x = 0; x < w; ++x)
      if (!p.mask.empty() && p.mask[size_t(y * w + x)]) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

std::vector<uint8_t> BuildIcon(const std::vector<PictureSpec>& pictures, uint16_t type = 1) {
  std::vector<uint8_t> v;
  Put16(v, 0);
  Put16(v, type);
  Put16(v, uint32_t(pictures.size()));
  std::vector<std::vector<uint8_t>> data;
  for (const PictureSpec& p : pictures) data.push_back(PictureData(p));
  uint32_t offset = uint32_t(6 + 16 * pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    const PictureSpec& p = pictures[i];
    v.insert(v.end(), {uint8_t(p.entryWidth), uint8_t(p.entryHeight), uint8_t(p.entryColours), 0});
    Put16(v, uint32_t(p.entryPlanes));
    Put16(v, uint32_t(p.entryBits));
    Put32(v, uint32_t(data[i].size()));
    Put32(v, offset);
    offset += uint32_t(data[i].size());
  }
  for (const auto& d : data) v.insert(v.end(), d.begin(), d.end());
  return v;
}

// A square picture of size n with a pattern of indices 0..colours-1 and a mask.
PictureSpec Pattern(int n, int depth, int colours) {
  PictureSpec p;
  p.entryWidth = p.entryHeight = n & 0xFF;
  p.headerWidth = n;
  p.headerHeight = 2 * n;
  p.depth = depth;
  p.entryBits = depth;
  p.entryPlanes = 1;
  for (int i = 0; i < (depth <= 8 ? (1 << depth) : 0); ++i)
    p.palette.push_back(RGB{uint8_t(i * 53 + 1), uint8_t(i * 17 + 2), uint8_t(255 - i)});
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const uint32_t k = uint32_t((x * 3 + y * 5) % colours);
      p.pixels.push_back(depth <= 8 ? k : (0xFF000000u | k * 0x030507u));
      p.mask.push_back((x + y) % 7 == 0);
    }
  return p;
}

// A 32 x 32 picture stored as a PNG stream in the icon's entry.
PictureSpec PngEntry(TIEBitmap& picture) {
  TIOParamsVals params;
  bool aborted = false;
  PictureSpec p;
  p.raw = WriteBytes([&](TStream& s, TIEProgressRec& progress) { EncodePNG(s, picture, params, progress); }, &aborted);
  EXPECT_FALSE(aborted);
  p.entryWidth = p.entryHeight = 32;
  p.entryBits = 32;
  return p;
}

using Decoded = TCodecRun;

Decoded DecodeIcon(const std::vector<uint8_t>& bytes, int index = 0, bool cursor = false,
                   TIERGB background = TIERGB{255, 255, 255}) {
  return ReadBytes(bytes, [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    r.params->ICO_IMAGEINDEX = index;
    r.params->CUR_IMAGEINDEX = index;
    r.params->ICO_BACKGROUND = background;
    r.params->CUR_BACKGROUND = background;
    std::unique_ptr<TIEMask> mask;
    if (cursor)
      DecodeCUR(s, *r.bitmap, *r.params, false, mask, false, progress);
    else
      DecodeICO(s, *r.bitmap, *r.params, false, mask, false, progress);
    // As the load/save component does: the mask becomes the alpha channel.
    IECopyMaskToAlpha(*r.bitmap, mask.get());
  });
}

class IcoCodecTest : public IOFrameTest {};

// ---------------------------------------------------------------- reading

// Palette pictures take their transparency from the AND mask; a 24-bit
// picture has none, whatever its mask marks.
TEST_F(IcoCodecTest, EveryDepthReadsWithItsTransparency) {
  struct Case {
    int depth, colours;
  };
  for (const Case c : {Case{1, 2}, Case{4, 16}, Case{4, 5}, Case{8, 256}, Case{8, 40}, Case{24, 200}}) {
    const std::string name = std::to_string(c.depth) + " bits";
    PictureSpec p = Pattern(13, c.depth, c.colours);
    if (c.depth == 1) p.palette = {{200, 10, 10}, {10, 10, 200}};  // colours, not black and white
    const TIERGB bg{1, 2, 3};
    const Decoded d = DecodeIcon(BuildIcon({p}), 0, false, bg);
    ASSERT_FALSE(d.aborted) << name;
    ASSERT_EQ(d.bitmap->GetWidth(), 13) << name;
    ASSERT_EQ(d.bitmap->GetPixelFormat(), ieRGB24) << name;
    ASSERT_EQ(d.bitmap->HasAlphaChannel(), c.depth <= 8) << name;
    EXPECT_EQ(d.params->BITSPERSAMPLE, c.depth > 8 ? 8 : c.depth) << name;
    EXPECT_EQ(d.params->SAMPLESPERPIXEL, c.depth > 8 ? 3 : 1) << name;
    EXPECT_EQ(d.params->DPIX, 96) << name;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 13; ++x) {
        const bool clear = p.mask[size_t(y * 13 + x)];
        const uint32_t px = p.pixels[size_t(y * 13 + x)];
        const TIERGB got = d.bitmap->GetPixelAsRGB(x, y);
        TIERGB want;
        if (c.depth > 8)
          want = TIERGB{uint8_t(px), uint8_t(px >> 8), uint8_t(px >> 16)};
        else if (clear)
          want = bg;
        else
          want = TIERGB{p.palette[px].b, p.palette[px].g, p.palette[px].r};
        ASSERT_EQ(got, want) << name << " at " << x << "," << y;
        if (c.depth <= 8) { ASSERT_EQ(d.bitmap->GetAlphaAt(x, y), clear ? 0 : 255) << name << " at " << x << "," << y; }
      }
  }
}

// A file that ends inside the AND mask keeps the transparency of the rows it
// still holds (the mask is stored bottom-up); the rows cut off are opaque.
TEST_F(IcoCodecTest, MaskCutByTheEndOfTheFileKeepsTheRowsItHolds) {
  struct Case {
    int depth, colours, rowsKept;
  };
  for (const Case c : {Case{8, 40, 6}, Case{4, 16, 3}, Case{1, 2, 9}, Case{8, 40, 0}}) {
    const std::string name = std::to_string(c.depth) + " bits, " + std::to_string(c.rowsKept) + " mask rows";
    const int n = 12;
    PictureSpec p = Pattern(n, c.depth, c.colours);
    if (c.depth == 1) p.palette = {{200, 10, 10}, {10, 10, 200}};
    std::vector<uint8_t> file = BuildIcon({p});
    const size_t maskRow = 4;  // 12 pixels
    file.resize(file.size() - (n - size_t(c.rowsKept)) * maskRow);
    const uint32_t dataSize = uint32_t(file.size() - 22);
    for (int k = 0; k < 4; ++k) file[size_t(14 + k)] = uint8_t(dataSize >> (8 * k));
    const TIERGB bg{1, 2, 3};
    const Decoded d = DecodeIcon(file, 0, false, bg);
    ASSERT_FALSE(d.aborted) << name;
    ASSERT_EQ(d.bitmap->GetWidth(), n) << name;
    bool anyClear = false;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const bool held = y >= n - c.rowsKept;
        const bool clear = held && p.mask[size_t(y * n + x)];
        anyClear = anyClear || clear;
        const uint32_t px = p.pixels[size_t(y * n + x)];
        const TIERGB want = clear ? bg : TIERGB{p.palette[px].b, p.palette[px].g, p.palette[px].r};
        ASSERT_EQ(d.bitmap->GetPixelAsRGB(x, y), want) << name << " at " << x << "," << y;
        ASSERT_EQ(d.bitmap->HasAlphaChannel() ? d.bitmap->GetAlphaAt(x, y) : 255, clear ? 0 : 255)
            << name << " at " << x << "," << y;
      }
    EXPECT_EQ(anyClear, c.rowsKept > 0) << name;
  }
}

// The resolution is the header's, rounded; the default stands in only where
// the header gives none (below 1 pixel per metre).
TEST_F(IcoCodecTest, ResolutionComesFromTheHeader) {
  const struct {
    int32_t pixelsPerMetre;
    int dpi;  // -1: the default resolution
  } cases[] = {{3780, 96}, {2835, 72}, {10, 0}, {1, 0}, {0, -1}, {-5, -1}};
  for (const auto& c : cases) {
    PictureSpec p = Pattern(5, 8, 4);
    p.pixelsPerMetre = c.pixelsPerMetre;
    const Decoded d = DecodeIcon(BuildIcon({p}));
    ASSERT_FALSE(d.aborted) << c.pixelsPerMetre;
    const int want = c.dpi >= 0 ? c.dpi : d.params->DefaultResolutionX();
    EXPECT_EQ(d.params->DPIX, want) << c.pixelsPerMetre;
    EXPECT_EQ(d.params->DPIY, c.dpi >= 0 ? c.dpi : d.params->DefaultResolutionY()) << c.pixelsPerMetre;
  }
}

// The parameters are reused from one read to the next: a picture of more than
// 8 bits must not be left describing the palette of the file read before it.
TEST_F(IcoCodecTest, ColourMapDescribesTheLastPictureRead) {
  const struct {
    int depth;
    int entries;  // COLORMAPCOUNT after the read
  } cases[] = {{4, 16}, {8, 256}, {24, 0}, {32, 0}};
  for (const auto& c : cases) {
    TIOParamsVals params;
    const std::vector<TIERGB> earlier(256, TIERGB{9, 9, 9});
    params.SetColorMap(earlier.data(), 256);
    const std::vector<uint8_t> bytes = BuildIcon({Pattern(6, c.depth, 3)});
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> mask;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    DecodeICO(s, bitmap, params, false, mask, false, progress);
    ASSERT_FALSE(aborted) << c.depth;
    EXPECT_EQ(params.COLORMAPCOUNT, c.entries) << c.depth;
    if (c.entries > 0) { EXPECT_NE(params.GetColorMapItem(1), (TIERGB{9, 9, 9})) << c.depth; }
  }
}

TEST_F(IcoCodecTest, ThirtyTwoBitPicturesTakeAlphaFromTheFourthByte) {
  PictureSpec p = Pattern(9, 32, 50);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = (p.pixels[i] & 0xFFFFFF) | (uint32_t(i * 3 % 256) << 24);
  Decoded d = DecodeIcon(BuildIcon({p}));
  ASSERT_FALSE(d.aborted);
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  EXPECT_EQ(d.params->SAMPLESPERPIXEL, 4);
  for (int i = 0; i < 81; ++i) ASSERT_EQ(d.bitmap->GetAlphaAt(i % 9, i / 9), i * 3 % 256) << i;

  // Fourth bytes all 0: still the fourth bytes, not the AND mask.
  for (uint32_t& px : p.pixels) px &= 0xFFFFFF;
  d = DecodeIcon(BuildIcon({p}));
  ASSERT_FALSE(d.aborted);
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  for (int i = 0; i < 81; ++i) ASSERT_EQ(d.bitmap->GetAlphaAt(i % 9, i / 9), 0) << i;
  EXPECT_EQ(d.bitmap->GetPixelAsRGB(4, 4), (TIERGB{uint8_t(p.pixels[40]), uint8_t(p.pixels[40] >> 8),
                                                   uint8_t(p.pixels[40] >> 16)}));
}

TEST_F(IcoCodecTest, BlackAndWhitePicturesShowTheBackgroundThroughInvertedBits) {
  PictureSpec p = Pattern(10, 1, 2);
  p.palette = {{0, 0, 0}, {255, 255, 255}};
  for (const TIERGB bg : {TIERGB{255, 255, 255}, TIERGB{0, 0, 0}}) {
    const bool white = bg == TIERGB{255, 255, 255};
    const Decoded d = DecodeIcon(BuildIcon({p}), 0, false, bg);
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(d.bitmap->GetPixelFormat(), ieBW1);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool bit = p.pixels[size_t(y * 10 + x)] == 1, clear = p.mask[size_t(y * 10 + x)];
        ASSERT_EQ(d.bitmap->GetPixelBW(x, y), clear && white ? !bit : bit) << x << "," << y;
        ASSERT_EQ(d.bitmap->GetAlphaAt(x, y), clear ? 0 : 255);
      }
  }
}

TEST_F(IcoCodecTest, SizesFromTheEntryOrTheHeader) {
  struct Case {
    const char* name;
    int entryW, entryH, headerW, headerH;
    int wantW, wantH;
  };
  const Case cases[] = {
      {"entry and header agree", 16, 16, 16, 32, 16, 16},
      {"header wins over a different entry", 32, 32, 48, 96, 48, 48},
      {"256 pixels: entry width 0", 0, 0, 256, 512, 256, 256},
      {"entry height when widths agree", 8, 4, 8, 8, 8, 4},
  };
  for (const Case& c : cases) {
    PictureSpec p = Pattern(c.headerW, 24, 7);
    p.entryWidth = c.entryW;
    p.entryHeight = c.entryH;
    p.headerHeight = c.headerH;
    const Decoded d = DecodeIcon(BuildIcon({p}));
    ASSERT_FALSE(d.aborted) << c.name;
    EXPECT_EQ(d.bitmap->GetWidth(), c.wantW) << c.name;
    EXPECT_EQ(d.bitmap->GetHeight(), c.wantH) << c.name;
  }
}

TEST_F(IcoCodecTest, DirectoryFillsTheSizeListAndIndexChoosesThePicture) {
  const std::vector<uint8_t> bytes = BuildIcon({Pattern(16, 4, 16), Pattern(32, 8, 100), Pattern(48, 32, 9)});
  Decoded d = DecodeIcon(bytes, 1);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.bitmap->GetWidth(), 32);
  EXPECT_EQ(d.params->ICO_SIZES[0], (TIEIcoSize{16, 16}));
  EXPECT_EQ(d.params->ICO_SIZES[2], (TIEIcoSize{48, 48}));
  EXPECT_EQ(d.params->ICO_SIZES[3], (TIEIcoSize{0, 0}));
  EXPECT_EQ(d.params->ICO_BITCOUNTS[0], 4);
  EXPECT_EQ(d.params->ICO_BITCOUNTS[2], 32);
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  EXPECT_EQ(CountICOImages(s), 3);
  EXPECT_EQ(s.Position(), 0);
}

// Reading clears the size list only: depths past the directory's entries
// keep what the parameters held, those of the entries are replaced.
TEST_F(IcoCodecTest, ReadingClearsTheSizeListButNotTheDepthsPastIt) {
  const std::vector<uint8_t> bytes = BuildIcon({Pattern(16, 4, 16), Pattern(32, 8, 100)});
  for (bool cursor : {false, true}) {
    const TCodecRun d = ReadBytes(bytes, [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
      for (int i = 0; i < 16; ++i) {
        r.params->ICO_SIZES[size_t(i)] = TIEIcoSize{40 + i, 40 + i};
        r.params->ICO_BITCOUNTS[size_t(i)] = 32;
      }
      std::unique_ptr<TIEMask> mask;
      if (cursor)
        DecodeCUR(s, *r.bitmap, *r.params, false, mask, false, progress);
      else
        DecodeICO(s, *r.bitmap, *r.params, false, mask, false, progress);
    });
    ASSERT_FALSE(d.aborted) << cursor;
    EXPECT_EQ(d.params->ICO_SIZES[1], (TIEIcoSize{32, 32})) << cursor;
    for (size_t i = 2; i < 16; ++i) {
      EXPECT_EQ(d.params->ICO_SIZES[i], (TIEIcoSize{0, 0})) << cursor << " size " << i;
      EXPECT_EQ(d.params->ICO_BITCOUNTS[i], 32) << cursor << " depth " << i;
    }
  }
}

TEST_F(IcoCodecTest, CursorsGiveTheirHotspot) {
  PictureSpec p = Pattern(12, 4, 16);
  p.entryPlanes = 5;  // hotspot x
  p.entryBits = 7;    // hotspot y
  p.entryColours = 16;
  const std::vector<uint8_t> bytes = BuildIcon({p}, 2);
  const Decoded d = DecodeIcon(bytes, 0, true);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.params->CUR_XHOTSPOT, 5);
  EXPECT_EQ(d.params->CUR_YHOTSPOT, 7);
  EXPECT_EQ(d.bitmap->GetWidth(), 12);
  EXPECT_EQ(d.params->BITSPERSAMPLE, 4);
  const uint32_t px = p.pixels[1];
  EXPECT_EQ(d.bitmap->GetPixelAsRGB(1, 0), (TIERGB{p.palette[px].b, p.palette[px].g, p.palette[px].r}));

  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  EXPECT_TRUE(DetectCUR(s));
}

// Icons and cursors share their structure: both content tests take either
// type, so content alone names both "icon", and the extension decides.
TEST_F(IcoCodecTest, ContentTestsTakeIconsAndCursorsAlike) {
  const PictureSpec p = Pattern(12, 4, 16);
  struct Case {
    const char* what;
    uint16_t type;
    bool want;
  } cases[] = {
      {"icon", 1, true},
      {"cursor", 2, true},
      {"type 0", 0, false},
      {"type 3", 3, false},
  };
  const std::filesystem::path dir = testsupport::MakeTempDir("icodetect");
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = BuildIcon({p}, c.type);
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    EXPECT_EQ(DetectICO(s), c.want) << c.what;
    EXPECT_EQ(s.Position(), 0) << c.what;
    EXPECT_EQ(DetectCUR(s), c.want) << c.what;
    EXPECT_EQ(s.Position(), 0) << c.what;
    if (c.want) {
      EXPECT_EQ(DetectStreamFormat(s), ioICO) << c.what;
    }
    for (const char* ext : {".ico", ".cur"}) {
      const std::filesystem::path file = dir / (std::string("f") + std::to_string(c.type) + ext);
      testsupport::WriteFileBytes(file, std::string(bytes.begin(), bytes.end()));
      const TIEFormatId byName = std::string(ext) == ".ico" ? ioICO : ioCUR;
      EXPECT_EQ(DetectFileFormat(file, true), c.want ? byName : ioUnknown) << c.what << ext;
    }
  }
}

// A cursor hands back its alpha channel even when nothing in it is
// transparent; an icon drops such a channel.
TEST_F(IcoCodecTest, ACursorKeepsAnOpaqueAlphaChannel) {
  PictureSpec p = Pattern(8, 4, 16);
  p.entryColours = 16;
  p.mask.assign(p.mask.size(), false);
  const Decoded cursor = DecodeIcon(BuildIcon({p}, 2), 0, true);
  ASSERT_FALSE(cursor.aborted) << cursor.reason;
  ASSERT_TRUE(cursor.bitmap->HasAlphaChannel());
  EXPECT_EQ(cursor.bitmap->GetAlphaAt(3, 3), 255);
  const Decoded icon = DecodeIcon(BuildIcon({p}, 1));
  ASSERT_FALSE(icon.aborted) << icon.reason;
  EXPECT_FALSE(icon.bitmap->HasAlphaChannel());
}

// The readers hand the transparency back as a mask, not as an alpha channel
// of the bitmap: 8 bits at the picture's size, 0 where the AND mask marks a
// pixel of a palette picture, the fourth bytes of a 32-bit one, the alpha of
// a PNG picture or of a bitmap file named as an icon. An icon with nothing
// transparent gives no mask, a cursor an opaque one; noAlpha leaves the
// mask as it was, and a mask handed in is reused.
TEST_F(IcoCodecTest, TransparencyComesBackAsAMask) {
  auto andMask = [](const PictureSpec& p) {
    std::vector<int> a;
    for (const bool clear : p.mask) a.push_back(clear ? 0 : 255);
    return a;
  };
  PictureSpec eight = Pattern(5, 8, 40);
  PictureSpec four = Pattern(6, 4, 16);
  PictureSpec opaque = Pattern(5, 8, 40);
  opaque.mask.assign(opaque.mask.size(), false);
  PictureSpec cursor = Pattern(4, 4, 16);
  cursor.entryColours = 16;
  cursor.mask.assign(cursor.mask.size(), false);
  PictureSpec true24 = Pattern(4, 24, 30);
  PictureSpec true32 = Pattern(3, 32, 9);
  std::vector<int> fourth;
  for (size_t i = 0; i < true32.pixels.size(); ++i) {
    fourth.push_back(int(i * 29 % 256));
    true32.pixels[i] = (true32.pixels[i] & 0xFFFFFF) | (uint32_t(fourth.back()) << 24);
  }
  // A PNG picture and a whole bitmap file, 3 x 2 pixels with alpha 40 x + 100 y.
  TIEBitmap withAlpha(3, 2, ieRGB24);
  std::vector<int> ramp;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      withAlpha.SetPixelRGB24(x, y, TIERGB{uint8_t(x * 8), uint8_t(y * 8), 100});
      withAlpha.SetAlphaAt(x, y, uint8_t(40 * x + 100 * y));
      ramp.push_back(40 * x + 100 * y);
    }
  TIOParamsVals params;
  bool pngAborted = true, bmpAborted = true;
  PictureSpec pngEntry;
  pngEntry.entryWidth = 3;
  pngEntry.entryHeight = 2;
  pngEntry.entryBits = 32;
  pngEntry.raw = WriteBytes([&](TStream& s, TIEProgressRec& p) { EncodePNG(s, withAlpha, params, p); }, &pngAborted);
  const std::vector<uint8_t> bmp =
      WriteBytes([&](TStream& s, TIEProgressRec& p) { EncodeBMP(s, withAlpha, params, p); }, &bmpAborted);
  ASSERT_FALSE(pngAborted || bmpAborted);

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool cursor;
    int width, height;
    std::vector<int> alphas;  // top row first; empty: no mask
  } cases[] = {
      {"8 bits, AND mask", BuildIcon({eight}), false, 5, 5, andMask(eight)},
      {"4 bits, AND mask", BuildIcon({four}), false, 6, 6, andMask(four)},
      {"32 bits, fourth bytes", BuildIcon({true32}), false, 3, 3, fourth},
      {"24 bits, AND mask not read", BuildIcon({true24}), false, 4, 4, {}},
      {"icon, nothing transparent", BuildIcon({opaque}), false, 5, 5, {}},
      {"cursor, nothing transparent", BuildIcon({cursor}, 2), true, 4, 4, std::vector<int>(16, 255)},
      {"PNG picture", BuildIcon({pngEntry}), false, 3, 2, ramp},
      {"bitmap file", bmp, false, 3, 2, ramp},
  };
  for (const Case& c : cases) {
    for (const bool noAlpha : {false, true}) {
      for (const bool given : {false, true}) {
        const std::string what =
            std::string(c.what) + (noAlpha ? ", no alpha" : "") + (given ? ", mask given" : "");
        std::unique_ptr<TIEMask> mask;
        if (given) {
          mask = std::make_unique<TIEMask>();
          mask->AllocBits(9, 4, 1);
        }
        const TIEMask* before = mask.get();
        const Decoded d = ReadBytes(c.file, [&](TStream& s, TCodecRun& r, TIEProgressRec& p) {
          if (c.cursor)
            DecodeCUR(s, *r.bitmap, *r.params, noAlpha, mask, false, p);
          else
            DecodeICO(s, *r.bitmap, *r.params, noAlpha, mask, false, p);
        });
        ASSERT_FALSE(d.aborted) << what << ": " << d.reason;
        ASSERT_EQ(d.bitmap->GetWidth(), c.width) << what;
        EXPECT_FALSE(d.bitmap->HasAlphaChannel()) << what << ": the bitmap gets no alpha channel of its own";
        ExpectReturnedMask(mask, before, noAlpha, c.width, c.height, c.alphas, what);
        if (noAlpha && given) {
          EXPECT_EQ(mask->BitsPerPixel(), 1) << what;
        }
      }
    }
  }
}

TEST_F(IcoCodecTest, CursorWithAColourCountOf255ReadsItsOwnPalette) {
  PictureSpec p = Pattern(8, 8, 256);
  p.entryColours = 255;  // read as 256: no more than the 8-bit palette
  p.entryBits = 0;
  const Decoded d = DecodeIcon(BuildIcon({p}, 2), 0, true);
  ASSERT_FALSE(d.aborted);
  const uint32_t px = p.pixels[9];
  EXPECT_EQ(d.bitmap->GetPixelAsRGB(1, 1), (TIERGB{p.palette[px].b, p.palette[px].g, p.palette[px].r}));
}

// A cursor's palette holds as many entries as its directory's colour count,
// whatever the info header says.
TEST_F(IcoCodecTest, CursorPaletteSizeComesFromItsColourCount) {
  PictureSpec p = Pattern(8, 8, 16);
  p.palette.resize(16);
  p.entryColours = 16;
  p.entryBits = 0;
  const Decoded d = DecodeIcon(BuildIcon({p}, 2), 0, true);
  ASSERT_FALSE(d.aborted) << d.reason;
  EXPECT_EQ(d.params->COLORMAPCOUNT, 16);
  for (int i : {1, 9, 62}) {  // pixels the mask keeps opaque
    const uint32_t px = p.pixels[size_t(i)];
    EXPECT_EQ(d.bitmap->GetPixelAsRGB(i % 8, i / 8), (TIERGB{p.palette[px].b, p.palette[px].g, p.palette[px].r})) << i;
  }
}

// Detection: every entry's data must start after that entry; where it starts
// beyond is for the reader to judge.
TEST_F(IcoCodecTest, DetectionLooksAtEachEntrysOffset) {
  const PictureSpec p = Pattern(8, 4, 16);
  struct Case {
    const char* what;
    uint32_t firstOffset;  // 0: as built
    bool want;
  } cases[] = {
      {"as built", 0, true},
      {"first picture inside the second entry", 22, true},
      {"first picture past the end", 100000, true},
      {"first picture inside its own entry", 21, false},
      {"first picture inside the header", 4, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = BuildIcon({p, p});
    if (c.firstOffset != 0)
      for (int k = 0; k < 4; ++k) bytes[size_t(6 + 12 + k)] = uint8_t(c.firstOffset >> (8 * k));
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    EXPECT_EQ(DetectICO(s), c.want) << c.what;
    EXPECT_EQ(s.Position(), 0) << c.what;
  }
}

TEST_F(IcoCodecTest, PngPicturesInsideIconsAndBitmapsNamedAsIcons) {
  // A 32 x 32 PNG picture as the second entry.
  TIEBitmap picture(32, 32, ieRGB24);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      picture.SetPixelRGB24(x, y, TIERGB{uint8_t(x * 8), uint8_t(y * 8), 100});
      picture.SetAlphaAt(x, y, uint8_t(x * 8));
    }
  const PictureSpec p = PngEntry(picture);
  const Decoded d = DecodeIcon(BuildIcon({Pattern(16, 8, 3), p}), 1);
  ASSERT_FALSE(d.aborted);
  ASSERT_EQ(d.bitmap->GetWidth(), 32);
  EXPECT_EQ(d.bitmap->GetPixelAsRGB(5, 6), picture.GetPixelAsRGB(5, 6));
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  EXPECT_EQ(d.bitmap->GetAlphaAt(5, 6), 40);

  // A bitmap file with the extension of an icon.
  TIEBitmap small(3, 2, ieRGB24);
  for (int y = 0; y < 2; ++y) std::memset(small.GetScanline(y), 60, 9);
  TIOParamsVals params;
  const Decoded b = DecodeIcon(
      WriteBytes([&](TStream& s, TIEProgressRec& progress) { EncodeBMP(s, small, params, progress); }));
  ASSERT_FALSE(b.aborted);
  EXPECT_EQ(b.bitmap->GetWidth(), 3);
  EXPECT_EQ(b.bitmap->GetPixelAsRGB(2, 1), (TIERGB{60, 60, 60}));
}

// Each refusal names the part of the file that is wrong and the picture it
// belongs to.
TEST_F(IcoCodecTest, DamagedDirectoriesEndWithTheAbortFlagAndSayWhy) {
  const std::vector<uint8_t> good = BuildIcon({Pattern(16, 8, 30)});
  ASSERT_FALSE(DecodeIcon(good).aborted);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;  // how the reason begins
    int index = 0;
    bool cursor = false;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "ICO: the file is truncated inside its directory"});
  cases.push_back({"directory cut short", std::vector<uint8_t>(good.begin(), good.begin() + 12),
                   "ICO: the file is truncated inside its directory"});
  cases.push_back({"cursor directory cut short", std::vector<uint8_t>(good.begin(), good.begin() + 12),
                   "CUR: the file is truncated inside its directory", 0, true});
  cases.push_back({"index past the directory", good, "ICO: picture 1 is asked for, the directory lists 1", 1});
  cases.push_back({"negative index", good, "ICO: picture -1 is asked for, the directory lists 1", -1});
  std::vector<uint8_t> b = good;
  b[18] = 0xFF, b[19] = 0xFF, b[20] = 0xFF, b[21] = 0x7F;  // data offset far past the end
  cases.push_back({"offset past the file", b,
                   "ICO: the file is truncated: picture 0 at offset 2147483647 lies past its end at " +
                       std::to_string(good.size())});
  b = std::vector<uint8_t>(good.begin(), good.begin() + 22 + 20);
  cases.push_back({"header cut short", b, "ICO: the file is truncated inside the header of picture 0"});
  b = good;
  b[22] = 5;  // a header of 5 bytes
  cases.push_back({"header size", b, "ICO: the header of picture 0 gives its size as 5 bytes, which is damaged"});
  b = good;
  b[22 + 14] = 16;  // 16 bits per pixel in the info header
  cases.push_back({"depth of 16 bits", b, "ICO: picture 0 has 16-bit pixels, which are not read"});
  b = good;
  b[22 + 14] = 0, b[12] = 0, b[8] = 0;  // no bit count in the header, the entry or its colour count
  cases.push_back({"no depth anywhere", b, "ICO: neither the header nor the directory gives the depth of picture 0"});
  b = good;
  b[22 + 16] = 1;  // run-length compressed
  cases.push_back({"compressed picture", b, "ICO: picture 0 is compressed (compression 1), which is not read"});
  b = good;
  b[22 + 4] = 0x10, b[22 + 5] = 0x27, b[22 + 8] = 0x20, b[22 + 9] = 0x4E;  // 10000 x 10000 in the header
  b[6] = 0;                                                                 // entry width 0: the header's
  b[7] = 0;
  cases.push_back({"colour data past the end", b,
                   "ICO: the file is truncated inside the colour rows of picture 0: they take 100000000 bytes"});
  b = good;
  b[22 + 4] = 0xFF, b[22 + 5] = 0xFF, b[22 + 6] = 0xFF, b[22 + 7] = 0x7F;  // width 2^31 - 1
  b[6] = 0;
  cases.push_back({"picture above the pixel limit", b,
                   "ICO: picture 0 claims 2147483647 x 16 pixels, more than the limit of 178,956,970 pixels"});
  b = good;
  b[22 + 4] = 32;                                            // the header's width differs from the entry's 16
  b[22 + 8] = 0, b[22 + 9] = 0, b[22 + 10] = 0, b[22 + 11] = 0;  // and its height is 0: the header still wins
  cases.push_back({"header of another width and no height", b, "ICO: picture 0 has no size: 32 x 0 pixels"});
  b = good;
  b[22 + 4] = 32;
  b[22 + 8] = 0xFE, b[22 + 9] = 0xFF, b[22 + 10] = 0xFF, b[22 + 11] = 0xFF;  // height -2
  cases.push_back({"header of another width and a negative height", b, "ICO: picture 0 has no size: 32 x -1 pixels"});
  b = good;
  b[22 + 4] = 0xF0, b[22 + 5] = 0xFF, b[22 + 6] = 0xFF, b[22 + 7] = 0xFF;  // width -16
  cases.push_back({"header of a negative width", b, "ICO: picture 0 has no size: -16 x 16 pixels"});
  b = std::vector<uint8_t>(good.begin(), good.end() - 100);  // the mask and 36 bytes of colour rows
  b[14] = uint8_t(b.size() - 22);
  b[15] = uint8_t((b.size() - 22) >> 8);
  cases.push_back({"colour rows cut short", b,
                   "ICO: the file is truncated inside the colour rows of picture 0: they take 256 bytes, the file holds 220"});
  for (const Case& c : cases) {
    const Decoded d = DecodeIcon(c.bytes, c.index, c.cursor);
    EXPECT_TRUE(d.aborted) << c.name;
    EXPECT_EQ(d.reason.substr(0, c.reason.size()), c.reason) << c.name << ": " << d.reason;
  }
}

// The rows' size follows from the picture's header: the directory's data
// size, whatever it says, neither refuses a picture whose data is all there
// nor cuts a PNG picture (which is read no further than the file's end).
TEST_F(IcoCodecTest, TheEntrysDataSizeDoesNotStopAReadablePicture) {
  const std::vector<uint8_t> good = BuildIcon({Pattern(16, 8, 30)});
  const Decoded expected = DecodeIcon(good);
  ASSERT_FALSE(expected.aborted);

  TIEBitmap picture(32, 32, ieRGB24);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) picture.SetPixelRGB24(x, y, TIERGB{uint8_t(x * 8), uint8_t(y * 8), 70});
  const PictureSpec p = PngEntry(picture);
  const std::vector<uint8_t> pngIcon = BuildIcon({p});

  struct Case {
    const char* name;
    bool png;
    uint32_t size;
  };
  const Case cases[] = {
      {"no data size", false, 0},
      {"a size far past the end", false, 0xFFFFFFFFu},
      {"a size too small for the header", false, 10},
      {"a PNG with no data size", true, 0},
      {"a PNG with a size far past the end", true, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = c.png ? pngIcon : good;
    for (int k = 0; k < 4; ++k) b[size_t(14 + k)] = uint8_t(c.size >> (8 * k));
    const Decoded d = DecodeIcon(b);
    ASSERT_FALSE(d.aborted) << c.name << ": " << d.reason;
    if (c.png) {
      ASSERT_EQ(d.bitmap->GetWidth(), 32) << c.name;
      EXPECT_EQ(d.bitmap->GetPixelAsRGB(31, 5), picture.GetPixelAsRGB(31, 5)) << c.name;
      EXPECT_EQ(d.bitmap->GetPixelAsRGB(3, 30), picture.GetPixelAsRGB(3, 30)) << c.name;
    } else {
      ASSERT_EQ(d.bitmap->GetWidth(), 16) << c.name;
      ASSERT_EQ(d.bitmap->GetHeight(), 16) << c.name;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          ASSERT_EQ(d.bitmap->GetPixelAsRGB(x, y), expected.bitmap->GetPixelAsRGB(x, y)) << c.name << " at " << x << "," << y;
          ASSERT_EQ(d.bitmap->GetAlphaAt(x, y), expected.bitmap->GetAlphaAt(x, y)) << c.name << " at " << x << "," << y;
        }
    }
  }
}

// ---------------------------------------------------------------- writing

std::unique_ptr<TIEBitmap> ColourPicture(int n, int colours, bool alpha) {
  auto b = std::make_unique<TIEBitmap>(n, n, ieRGB24);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int k = (x * 3 + y * 7) % colours;
      b->SetPixelRGB24(x, y, TIERGB{uint8_t(k * 9), uint8_t(200 - k * 5), uint8_t(k * 31)});
      if (alpha) b->SetAlphaAt(x, y, (x + y) % 5 == 0 ? 0 : ((x * y) % 7 == 1 ? 100 : 255));
    }
  return b;
}

std::vector<uint8_t> Write(TIEBitmap& picture, TIOParamsVals& params, const std::vector<int32_t>& bits,
                           const std::vector<TIEIcoSize>& sizes, bool* aborted = nullptr) {
  return WriteBytes(
      [&](TStream& s, TIEProgressRec& progress) { EncodeICO(s, picture, params, bits, sizes, progress); }, aborted);
}

TEST_F(IcoCodecTest, MultiSizeIconDirectory) {
  std::unique_ptr<TIEBitmap> picture = ColourPicture(64, 300, true);
  TIOParamsVals params;
  bool aborted = false;
  const std::vector<uint8_t> bytes = Write(*picture, params, {4, 8, 32, 24, 1}, {{16, 16}, {32, 32}, {48, 48}, {256, 256}, {20, 10}}, &aborted);
  ASSERT_FALSE(aborted);
  ASSERT_EQ(bytes[4], 5);
  struct Want {
    int width, height, colours, planes, bits, depth;
  };
  const Want want[] = {{16, 16, 16, 0, 0, 4}, {32, 32, 255, 0, 0, 8}, {48, 48, 0, 1, 32, 32}, {0, 0, 0, 1, 24, 24}, {20, 10, 2, 0, 0, 1}};
  for (int i = 0; i < 5; ++i) {
    const uint8_t* e = &bytes[size_t(6 + 16 * i)];
    EXPECT_EQ(e[0], want[i].width) << i;
    EXPECT_EQ(e[1], want[i].height) << i;
    EXPECT_EQ(e[2], want[i].colours) << i;
    EXPECT_EQ(e[4] | (e[5] << 8), want[i].planes) << i;
    EXPECT_EQ(e[6] | (e[7] << 8), want[i].bits) << i;
    const uint32_t size = Le32(e + 8), offset = Le32(e + 12);
    ASSERT_LE(uint64_t(offset) + size, bytes.size()) << i;
    EXPECT_EQ(bytes[offset + 14], want[i].depth) << i << ": depth in the info header";
    const int w = want[i].width ? want[i].width : 256, h = want[i].height ? want[i].height : 256;
    const size_t palette = want[i].depth <= 8 ? size_t(4) << want[i].depth : 0;
    const size_t rows = size_t(((w * want[i].depth + 31) / 32) * 4 + ((w + 31) / 32) * 4) * h;
    EXPECT_EQ(size, 40 + palette + rows) << i;
    // The info header's data size: 0 for 24 and 32 bits, else the colour rows
    // and an unpadded mask of width x height bits.
    const size_t colourRows = size_t(((w * want[i].depth + 31) / 32) * 4) * h;
    const uint32_t declared = want[i].depth > 8 ? 0 : uint32_t(colourRows + size_t(w * h / 8));
    EXPECT_EQ(Le32(&bytes[offset + 20]), declared) << i << ": data size in the info header";
  }
  for (int i = 0; i < 5; ++i) {
    const Decoded d = DecodeIcon(bytes, i);
    ASSERT_FALSE(d.aborted) << i;
    EXPECT_EQ(d.bitmap->GetWidth(), want[i].width ? want[i].width : 256) << i;
  }
}

TEST_F(IcoCodecTest, WrittenPicturesReadBackAtTheirDepth) {
  struct Case {
    const char* name;
    int bits;
    int colours;
    bool alpha;
    bool exactColours;  // the depth holds every colour of the picture
    bool fullAlpha;     // 32 bits keep every alpha value; others keep "opaque or not"
  };
  const Case cases[] = {
      {"32 bits", 32, 500, true, true, true},
      {"24 bits", 24, 500, true, true, false},
      {"8 bits", 8, 200, true, true, false},
      // The middle grey under the fully transparent pixels takes the 15th colour.
      {"4 bits", 4, 14, true, true, false},
      {"8 bits many colours", 8, 600, false, false, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TIEBitmap> picture = ColourPicture(24, c.colours, c.alpha);
    TIOParamsVals params;
    bool aborted = false;
    const std::vector<uint8_t> bytes = Write(*picture, params, {c.bits}, {{24, 24}}, &aborted);
    ASSERT_FALSE(aborted) << c.name;
    const Decoded d = DecodeIcon(bytes, 0, false, TIERGB{0, 0, 0});
    ASSERT_FALSE(d.aborted) << c.name;
    int colourErrors = 0;
    int64_t difference = 0, compared = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        const int a = picture->HasAlphaChannel() ? picture->GetAlphaAt(x, y) : 255;
        const int got = d.bitmap->HasAlphaChannel() ? d.bitmap->GetAlphaAt(x, y) : 255;
        // A 24-bit icon reads without transparency, whatever its mask says.
        const int want = c.bits == 24 ? 255 : c.fullAlpha ? a : (a < 255 ? 0 : 255);
        ASSERT_EQ(got, want) << c.name << " alpha at " << x << "," << y;
        if (got == 0 && !c.fullAlpha) continue;
        // Fully transparent pixels pass the resampler, which paints them middle grey.
        const TIERGB g = d.bitmap->GetPixelAsRGB(x, y);
        const TIERGB w = a == 0 ? TIERGB{128, 128, 128} : picture->GetPixelAsRGB(x, y);
        if (!(g == w)) ++colourErrors;
        difference += std::abs(g.r - w.r) + std::abs(g.g - w.g) + std::abs(g.b - w.b);
        compared += 3;
      }
    if (c.exactColours)
      EXPECT_EQ(colourErrors, 0) << c.name;
    else
      EXPECT_LT(double(difference) / double(compared), 8.0) << c.name << ": quantised colours stay close";
  }
}

// A 1-bit picture is black and white in the file whatever the picture's two
// colours were: the darker becomes black, the lighter white, and the
// transparency survives in the mask.
TEST_F(IcoCodecTest, OneBitIconsAreBlackAndWhite) {
  // Both colours are light: only the two-colour rule makes the darker black.
  // The fully transparent pixels (middle grey from the resampler) do not
  // count as a third colour; they take the first visible pixel's colour.
  const TIERGB dark{160, 170, 180}, light{120, 230, 250};
  auto picture = std::make_unique<TIEBitmap>(24, 24, ieRGB24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      picture->SetPixelRGB24(x, y, (x * 3 + y) % 4 == 0 ? dark : light);
      picture->SetAlphaAt(x, y, (x + y) % 5 == 0 ? 0 : 255);
    }
  TIOParamsVals params;
  bool aborted = false;
  const std::vector<uint8_t> bytes = Write(*picture, params, {1}, {{24, 24}}, &aborted);
  ASSERT_FALSE(aborted);
  const uint32_t offset = Le32(&bytes[18]);
  const std::vector<uint8_t> palette(bytes.begin() + offset + 40, bytes.begin() + offset + 48);
  EXPECT_EQ(palette, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));

  const Decoded d = DecodeIcon(bytes, 0, false, TIERGB{0, 0, 0});
  ASSERT_FALSE(d.aborted);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool clear = (x + y) % 5 == 0;
      ASSERT_EQ(d.bitmap->GetAlphaAt(x, y), clear ? 0 : 255) << x << "," << y;
      // Pixel (1, 0) is the first visible one, and light.
      const bool black = clear ? false : (x * 3 + y) % 4 == 0;
      const TIERGB want = black ? TIERGB{0, 0, 0} : TIERGB{255, 255, 255};
      ASSERT_EQ(d.bitmap->GetPixelAsRGB(x, y), want) << x << "," << y;
    }
}

// Every entry's picture goes through the resampler, at the picture's own size
// too: fully transparent pixels are written middle grey, the others as they
// are (a size that only repeats pixels keeps them).
TEST_F(IcoCodecTest, FullyTransparentPixelsAreWrittenMiddleGreyAtEverySize) {
  const TIERGB hidden{0, 0, 255}, shown{200, 40, 10};
  auto picture = std::make_unique<TIEBitmap>(16, 16, ieRGB24);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      picture->SetPixelRGB24(x, y, x < 8 ? hidden : shown);
      picture->SetAlphaAt(x, y, x < 8 ? 0 : 255);
    }
  struct Case {
    int depth, size;
  };
  for (const Case c : {Case{24, 16}, Case{32, 16}, Case{24, 32}, Case{32, 32}}) {
    const std::string name = std::to_string(c.depth) + " bits at " + std::to_string(c.size);
    TIOParamsVals params;
    bool aborted = false;
    const std::vector<uint8_t> bytes = Write(*picture, params, {c.depth}, {{c.size, c.size}}, &aborted);
    ASSERT_FALSE(aborted) << name;
    const uint32_t offset = Le32(&bytes[18]);
    const int pixelBytes = c.depth / 8;
    const size_t row = size_t(((c.size * c.depth + 31) / 32) * 4);
    for (int stored = 0; stored < c.size; ++stored) {
      const uint8_t* left = &bytes[offset + 40 + size_t(stored) * row];
      const uint8_t* right = left + size_t(pixelBytes * (c.size - 1));
      ASSERT_EQ((TIERGB{left[0], left[1], left[2]}), (TIERGB{128, 128, 128})) << name << " row " << stored;
      ASSERT_EQ((TIERGB{right[0], right[1], right[2]}), shown) << name << " row " << stored;
      if (c.depth == 32) {
        ASSERT_EQ(left[3], 0) << name << " row " << stored;
        ASSERT_EQ(right[3], 255) << name << " row " << stored;
      }
    }
  }
  // The caller's picture keeps its colours.
  EXPECT_EQ(picture->GetPixelAsRGB(0, 0), hidden);
}

// The quantiser fills the parameters' colour map from entry 0 (16 or 256
// entries); the file's palette is black at 0 and the same colours after it.
TEST_F(IcoCodecTest, PaletteDepthsLeaveTheQuantisersColourMapInTheParameters) {
  std::unique_ptr<TIEBitmap> picture = ColourPicture(16, 6, false);
  for (int depth : {4, 8}) {
    TIOParamsVals params;
    bool aborted = false;
    const std::vector<uint8_t> bytes = Write(*picture, params, {depth}, {{16, 16}}, &aborted);
    ASSERT_FALSE(aborted) << depth;
    const int entries = 1 << depth;
    ASSERT_EQ(params.COLORMAPCOUNT, entries) << depth;
    const uint32_t offset = Le32(&bytes[18]);
    const uint8_t* palette = &bytes[offset + 40];
    EXPECT_EQ(palette[0] | palette[1] | palette[2], 0) << depth << ": entry 0 is black";
    // The six colours in order of first appearance, top row first.
    std::vector<TIERGB> seen;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const TIERGB c = picture->GetPixelAsRGB(x, y);
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
      }
    ASSERT_EQ(seen.size(), 6u);
    for (int i = 0; i + 1 < entries; ++i) {
      const TIERGB inMap = params.GetColorMapItem(i);
      const TIERGB inFile{palette[4 * (i + 1)], palette[4 * (i + 1) + 1], palette[4 * (i + 1) + 2]};
      EXPECT_EQ(inMap, inFile) << depth << " entry " << i;
      if (i < 6) {
        EXPECT_EQ(inMap, seen[size_t(i)]) << depth << " entry " << i;
      }
    }
    EXPECT_EQ(params.GetColorMapItem(entries - 1), (TIERGB{0, 0, 0})) << depth << ": last entry untouched";
  }
}

TEST_F(IcoCodecTest, EightBitIconsMarkTransparentPixelsWithIndexZero) {
  std::unique_ptr<TIEBitmap> picture = ColourPicture(16, 40, true);
  TIOParamsVals params;
  const std::vector<uint8_t> bytes = Write(*picture, params, {8}, {{16, 16}});
  const uint32_t offset = Le32(&bytes[18]);
  const uint8_t* palette = &bytes[offset + 40];
  EXPECT_EQ(palette[0] | palette[1] | palette[2], 0) << "entry 0 is black";
  const uint8_t* rows = palette + 1024;
  const uint8_t* mask = rows + 16 * 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool clear = picture->GetAlphaAt(x, y) < 255;
      const int stored = 15 - y;
      EXPECT_EQ(rows[stored * 16 + x] == 0, clear) << x << "," << y;
      EXPECT_EQ(((mask[stored * 4 + x / 8] >> (7 - x % 8)) & 1) == 1, clear) << x << "," << y;
    }
}

TEST_F(IcoCodecTest, AndMaskMarksTransparencyExceptAt24Bits) {
  std::unique_ptr<TIEBitmap> picture = ColourPicture(16, 40, true);
  int transparent = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) transparent += picture->GetAlphaAt(x, y) < 255;
  ASSERT_GT(transparent, 0);
  for (int depth : {4, 8, 24, 32}) {
    TIOParamsVals params;
    const std::vector<uint8_t> bytes = Write(*picture, params, {depth}, {{16, 16}});
    const uint32_t offset = Le32(&bytes[18]);
    const size_t palette = depth <= 8 ? size_t(4) << depth : 0;
    const size_t colourRows = size_t(((16 * depth + 31) / 32) * 4) * 16;
    const uint8_t* mask = &bytes[offset + 40 + palette + colourRows];
    int set = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool bit = ((mask[(15 - y) * 4 + x / 8] >> (7 - x % 8)) & 1) == 1;
        set += bit;
        if (depth != 24) {
          EXPECT_EQ(bit, picture->GetAlphaAt(x, y) < 255) << depth << " bits at " << x << "," << y;
        }
      }
    // 24-bit pictures are written fully opaque: every mask row is zero.
    EXPECT_EQ(set, depth == 24 ? 0 : transparent) << depth << " bits";
  }
}

TEST_F(IcoCodecTest, WriterRefusesWhatAnIconCannotHoldAndFullStreams) {
  std::unique_ptr<TIEBitmap> picture = ColourPicture(40, 50, false);
  TIOParamsVals params;
  bool aborted = false;
  Write(*picture, params, {32}, {{257, 16}}, &aborted);
  EXPECT_TRUE(aborted) << "more than 256 pixels";
  Write(*picture, params, {}, {}, &aborted);
  EXPECT_TRUE(aborted) << "no size";

  TFullStream full(300);
  bool abort = false;
  TIEProgressRec progress;
  progress.Aborting = &abort;
  const std::vector<int32_t> bits = {32};
  const std::vector<TIEIcoSize> sizes = {{32, 32}};
  EncodeICO(full, *picture, params, bits, sizes, progress);
  EXPECT_TRUE(abort) << "a full disk is reported";
}

TEST_F(IcoCodecTest, TheLoadSaveComponentReadsAndWritesIcons) {
  const std::filesystem::path dir = testsupport::MakeTempDir("icoio");
  std::unique_ptr<TIEBitmap> picture = ColourPicture(32, 500, true);
  TImagingIO io;
  io.SetAttachedIEBitmap(picture.get());
  io.Params().ICO_SIZES[0] = TIEIcoSize{32, 32};
  io.Params().ICO_BITCOUNTS[0] = 32;
  io.Params().ICO_SIZES[1] = TIEIcoSize{16, 16};
  io.Params().ICO_BITCOUNTS[1] = 8;
  io.SaveToFile(dir / "saved.ico");
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(DetectFileFormat(dir / "saved.ico", true), ioICO);
  EXPECT_EQ(CountICOFileImages(dir / "saved.ico"), 2);

  TIEBitmap loaded;
  TImagingIO reader;
  reader.SetAttachedIEBitmap(&loaded);
  reader.LoadFromFile(dir / "saved.ico");
  ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
  EXPECT_EQ(reader.Params().FILETYPE, ioICO);
  ASSERT_EQ(loaded.GetWidth(), 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const TIERGB want = picture->GetAlphaAt(x, y) == 0 ? TIERGB{128, 128, 128} : picture->GetPixelAsRGB(x, y);
      ASSERT_EQ(loaded.GetPixelAsRGB(x, y), want) << x << "," << y;
      ASSERT_EQ(loaded.GetAlphaAt(x, y), picture->GetAlphaAt(x, y)) << x << "," << y;
    }
  reader.Params().ICO_IMAGEINDEX = 1;
  reader.LoadFromFile(dir / "saved.ico");
  ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
  EXPECT_EQ(loaded.GetWidth(), 16);
}

}  // namespace
