// The PNG picture class: bitmaps in and out, the transparency convention,
// the chunks it reads and writes, and damaged files refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/png_image.h"
#include "platform/streams.h"
#include "png_test_writer.h"

namespace {

// Saves into a fresh memory stream and copies all Size() bytes out from the start of its memory,
// so the result is the whole file as written.
std::vector<uint8_t> Save(TPngImage& image) {
  TMemoryStream s;
  image.SaveToStream(s);
  return {s.Memory(), s.Memory() + s.Size()};
}

// An empty vector writes nothing, so the load sees an empty stream; the last damaged-file test
// relies on this to get EReadError.
void Load(TPngImage& image, const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  // WriteBuffer leaves the position at the end; without the rewind the load would find no bytes to
  // read.
  s.SetPosition(0);
  image.LoadFromStream(s);
}

// A 32-bit picture whose fourth byte is a transparency ramp.
void Transparent32(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 4) {
      // The channel values stay below 256 for the sizes used here (x below 7 gives at most 120),
      // so the uint8_t casts do not wrap.
      p[0] = uint8_t(x * 20);
      p[1] = uint8_t(y * 30);
      p[2] = uint8_t(x + y);
      // The fourth byte is the transparency under the bitmap convention: file alpha is 255 minus
      // it. For example, (x=1, y=0) gives 37, and (0,0) gives 0, which is fully opaque.
      p[3] = uint8_t((x * 37 + y * 11) & 0xFF);
    }
  }
}

// Compares size and format first, then only the first Width*bytesPerPixel bytes of each row, so
// any row padding is ignored.
bool SameBytes(const TBitmap& a, const TBitmap& b, int bytesPerPixel) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width() * bytesPerPixel)) != 0) return false;
  return true;
}

TEST(PngImage, ThirtyTwoBitTransparencyRoundTrips) {
  TBitmap picture;
  Transparent32(picture, 7, 5);
  TPngImage out;
  out.CopyFromBitmap(picture);
  const std::vector<uint8_t> file = Save(out);
  // Colour type 6 at depth 8 is standard RGBA with 8 bits per sample.
  EXPECT_EQ(pngtest::DepthAndColourType(file), std::make_pair(8, 6));

  // Standard alpha in the file.
  const pngtest::Rgba rgba = pngtest::ReadRgba(file);
  ASSERT_EQ(rgba.error, "");
  // Pixel (0,0) has transparency byte 0, so the file must hold alpha 255 there.
  EXPECT_EQ(rgba.pixels[3], 255 - picture.ScanLine(0)[3]);
  // Offset 4*(2*7+3)=68 is the red byte of pixel (3,2) in RGBA order. Bitmap offset 3*4+2 on row 2
  // is the third byte of the same pixel, because the bitmap stores blue, green, red; its value is
  // x+y=5.
  EXPECT_EQ(rgba.pixels[size_t(4 * (2 * 7 + 3))], picture.ScanLine(2)[3 * 4 + 2]) << "red";

  TPngImage in;
  Load(in, file);
  // Reading back gives four channels, and copying at the origin must restore every byte, the
  // transparency byte included.
  EXPECT_EQ(in.Channels(), 4);
  TBitmap back;
  in.CopyToBitmap(back, 0, 0);
  EXPECT_TRUE(SameBytes(back, picture, 4));
}

TEST(PngImage, OpaqueThirtyTwoBitsAreWrittenWithFullAlpha) {
  TBitmap picture(3, 2, pf32bit);
  // Each row is 3 pixels of 4 bytes, so 12 bytes are set to 0x40.
  for (int y = 0; y < 2; ++y) std::memset(picture.ScanLine(y), 0x40, 12);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) picture.ScanLine(y)[4 * x + 3] = 0;
  TPngImage out;
  out.CopyFromBitmap(picture);
  const std::vector<uint8_t> file = Save(out);
  const pngtest::Rgba rgba = pngtest::ReadRgba(file);
  // Starting at index 3 with a step of 4 visits the alpha byte of every RGBA pixel.
  for (size_t i = 3; i < rgba.pixels.size(); i += 4) EXPECT_EQ(rgba.pixels[i], 255);
  TPngImage in;
  Load(in, file);
  TBitmap back;
  in.CopyToBitmap(back, 0, 0);
  // After reading, the opaque alpha turns back into transparency byte 0.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.ScanLine(y)[4 * x + 3], 0);
}

TEST(PngImage, ReadThenWrittenAgainKeepsTheAlpha) {
  TBitmap picture;
  Transparent32(picture, 4, 4);
  TPngImage first;
  first.CopyFromBitmap(picture);
  const std::vector<uint8_t> a = Save(first);
  TPngImage second;
  Load(second, a);
  const std::vector<uint8_t> b = Save(second);
  // Compares decoded pixels, not file bytes, so different chunk layouts between the two saves
  // would not fail the test.
  EXPECT_EQ(pngtest::ReadRgba(a).pixels, pngtest::ReadRgba(b).pixels);
}

TEST(PngImage, EightAndTwentyFourBitBitmapsAreWrittenAsTheyShow) {
  struct Case {
    const char* name;
    TPixelFormat pf;
    bool identityGrey;
    int colourType;
  } cases[] = {{"24-bit", pf24bit, false, 2}, {"grey palette", pf8bit, true, 0}, {"colour palette", pf8bit, false, 3}};
  for (const Case& c : cases) {
    TBitmap picture(6, 3, c.pf);
    if (c.pf == pf8bit) {
      std::vector<TRGBQuad> palette;
      // The grey case puts i into all three colour bytes; the other case gives the three bytes
      // different values so the palette is not grey.
      for (int i = 0; i < 256; ++i)
        palette.push_back(c.identityGrey ? TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0}
                                         : TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
      picture.SetPalette(palette);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) picture.ScanLine(y)[x] = uint8_t(x * 40 + y);
    } else {
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) picture.SetPixel(x, y, RGB(uint8_t(x * 40), uint8_t(y * 90), 7));
    }
    TPngImage out;
    out.CopyFromBitmap(picture);
    const std::vector<uint8_t> file = Save(out);
    EXPECT_EQ(pngtest::DepthAndColourType(file).second, c.colourType) << c.name;
    const pngtest::Rgba rgba = pngtest::ReadRgba(file);
    ASSERT_EQ(rgba.error, "") << c.name;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) {
        // The decoded pixels are row-major with 4 bytes each and a width of 6.
        const uint8_t* p = &rgba.pixels[size_t(4 * (y * 6 + x))];
        // GetPixel resolves palette indices through the palette, so all three cases compare what
        // the picture shows.
        EXPECT_EQ(RGB(p[0], p[1], p[2]), picture.GetPixel(x, y)) << c.name << " " << x << "," << y;
      }
  }
  TBitmap sixteen(2, 2, pf16bit);
  TPngImage image;
  try {
    // A 16-bit bitmap is refused with EInvalidGraphicOperation; ADD_FAILURE records the case where
    // no throw happens.
    image.CopyFromBitmap(sixteen);
    ADD_FAILURE();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "Unsupported bitmap format");
  }
}

TEST(PngImage, ReadingExpandsToRgbAndTurnsTransparencyIntoAlpha) {
  // Palette with transparency: four channels; grey without: three; 16-bit
  // samples: their high byte; interlaced rows land in place.
  pngtest::Spec palette;
  palette.width = 2;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{10, 20, 30}, {40, 50, 60}};
  // Index 0 is opaque and index 1 is fully transparent; the one row uses both.
  palette.trnsAlpha = {255, 0};
  palette.rows = {{0, 1}};

  pngtest::Spec grey;
  grey.width = 3;
  grey.colorType = PNG_COLOR_TYPE_GRAY;
  grey.bitDepth = 4;
  // At 4 bits, two samples fit in each byte. The low nibble of the second byte is only padding for
  // the width of 3.
  grey.rows = {{0x1F, 0x80}};  // 1, 15, 8

  pngtest::Spec deep;
  deep.width = 1;
  deep.bitDepth = 16;
  // Six bytes for one pixel at 16 bits make three samples, R=0x1234, G=0xABCD, B=0xFF00. Reading
  // keeps the high bytes, which land in the bitmap as FF, AB, 12.
  deep.rows = {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}};

  pngtest::Spec interlaced;
  interlaced.width = 9;
  interlaced.height = 9;
  interlaced.interlaced = true;
  for (int y = 0; y < 9; ++y) {
    std::vector<uint8_t> row;
    // Pixel (x,y) is (x, y, x*y), so (7,5) must read back as red 7, green 5, blue 35, stored in
    // the bitmap as 35, 5, 7.
    for (int x = 0; x < 9; ++x) row.insert(row.end(), {uint8_t(x), uint8_t(y), uint8_t(x * y)});
    interlaced.rows.push_back(row);
  }

  struct Case {
    const char* name;
    const pngtest::Spec* spec;
    int channels;
    int x, y;
    std::vector<uint8_t> bgrx;  // bitmap bytes of pixel (x, y)
  } cases[] = {
      {"palette + tRNS", &palette, 4, 1, 0, {60, 50, 40, 255}},
      {"palette + tRNS opaque", &palette, 4, 0, 0, {30, 20, 10, 0}},
      {"grey 4-bit", &grey, 3, 1, 0, {255, 255, 255}},
      {"grey 4-bit", &grey, 3, 2, 0, {136, 136, 136}},
      {"16-bit", &deep, 3, 0, 0, {0xFF, 0xAB, 0x12}},
      {"interlaced", &interlaced, 3, 7, 5, {35, 5, 7}},
  };
  for (const Case& c : cases) {
    TPngImage image;
    Load(image, pngtest::Write(*c.spec));
    EXPECT_EQ(image.Channels(), c.channels) << c.name;
    EXPECT_EQ(image.BitDepth(), 8) << c.name;
    TBitmap b;
    image.CopyToBitmap(b, 0, 0);
    // The test takes the bitmap's bytes per pixel to equal the channel count: 3 for a 24-bit
    // result and 4 for a 32-bit one.
    const uint8_t* p = b.ScanLine(c.y) + c.x * c.channels;
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.channels), c.bgrx) << c.name;
  }
}

TEST(PngImage, WithoutExpansionPaletteAndGreyPicturesKeepOneSample) {
  pngtest::Spec palette;
  palette.width = 2;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{10, 20, 30}, {40, 50, 60}};
  palette.rows = {{1, 0}};
  pngtest::Spec grey;
  grey.width = 2;
  grey.colorType = PNG_COLOR_TYPE_GRAY;
  grey.rows = {{7, 200}};
  struct Case {
    const pngtest::Spec* spec;
    int paletteCount;
    TColor first, second;
  } cases[] = {{&palette, 2, RGB(40, 50, 60), RGB(10, 20, 30)}, {&grey, 0, RGB(7, 7, 7), RGB(200, 200, 200)}};
  for (const Case& c : cases) {
    TPngImage image;
    image.ExpandToRGB = false;
    Load(image, pngtest::Write(*c.spec));
    EXPECT_EQ(image.Channels(), 1);
    EXPECT_EQ(image.PaletteCount(), c.paletteCount);
    TBitmap b;
    image.CopyToBitmap(b, 0, 0);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.GetPixel(0, 0), c.first);
    EXPECT_EQ(b.GetPixel(1, 0), c.second);
  }
}

TEST(PngImage, WithoutExpansionOnlyEightBitPalettesAreKept) {
  pngtest::Spec four;
  four.width = 2;
  four.bitDepth = 4;
  four.colorType = PNG_COLOR_TYPE_PALETTE;
  four.palette = {{10, 20, 30}, {40, 50, 60}};
  // One byte holds the two 4-bit indices: 0x10 gives 1 then 0. The rows keep them unpacked, one
  // index per byte, but no palette is kept at this depth.
  four.rows = {{0x10}};
  TPngImage image;
  image.ExpandToRGB = false;
  Load(image, pngtest::Write(four));
  EXPECT_EQ(image.Channels(), 1);
  EXPECT_EQ(image.PaletteCount(), 0);
  EXPECT_EQ(image.Row(0)[0], 1);
  EXPECT_EQ(image.Row(0)[1], 0);
}

// A read replaces the palette entries and the pass count only with what the
// file holds; what it does not hold stays as it was.
TEST(PngImage, AReadKeepsThePaletteEntriesAndPassesTheFileDoesNotHold) {
  TBitmap indexed(1, 1, pf8bit);
  // The bitmap palette is given as TRGBQuad. The expected entries show each quad's first three
  // bytes in reverse, so (7,8,9) becomes {9,8,7}.
  indexed.SetPalette({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}});
  pngtest::Spec twoEntries;
  twoEntries.colorType = PNG_COLOR_TYPE_PALETTE;
  twoEntries.palette = {{10, 20, 30}, {40, 50, 60}};
  twoEntries.rows = {{1}};
  pngtest::Spec rgb;
  rgb.rows = {{1, 2, 3}};
  struct Case {
    const char* name;
    const pngtest::Spec* spec;
    int count;
    std::vector<TPngPaletteEntry> entries;  // the first three afterwards
  } cases[] = {
      {"palette of two", &twoEntries, 2, {{10, 20, 30}, {40, 50, 60}, {9, 8, 7}}},
      {"no palette", &rgb, 0, {{3, 2, 1}, {6, 5, 4}, {9, 8, 7}}},
  };
  for (const Case& c : cases) {
    TPngImage image;
    image.ExpandToRGB = false;
    image.CopyFromBitmap(indexed);
    // This precondition shows that CopyFromBitmap took all three entries before the read.
    ASSERT_EQ(image.PaletteCount(), 3) << c.name;
    Load(image, pngtest::Write(*c.spec));
    EXPECT_EQ(image.PaletteCount(), c.count) << c.name;
    EXPECT_EQ(std::vector<TPngPaletteEntry>(image.Palette().begin(), image.Palette().begin() + 3), c.entries)
        << c.name;
  }

  pngtest::Spec interlaced;
  interlaced.width = 2;
  interlaced.height = 2;
  interlaced.interlaced = true;
  interlaced.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  TPngImage image;
  Load(image, pngtest::Write(interlaced));
  // Seven is the number of Adam7 passes.
  EXPECT_EQ(image.InterlacePasses(), 7);
  Load(image, pngtest::Write(rgb));
  EXPECT_EQ(image.InterlaceMethod(), 0);
  // The plain file sets the interlace method to 0 but leaves the pass count from the earlier read.
  EXPECT_EQ(image.InterlacePasses(), 7) << "a plain file reports no passes";
}

TEST(PngImage, ProgressTakesThePlaceOfTheOwnersRowHandler) {
  pngtest::Spec spec;
  spec.height = 3;
  spec.rows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  struct Case {
    bool progress;
    int handlerRows;
  };
  // Without OnProgress, the row handler sees each of the 3 rows. With OnProgress set, the handler
  // is never called.
  for (const Case& c : {Case{false, 3}, Case{true, 0}}) {
    TPngImage image;
    int rows = 0, reports = 0;
    image.ReadRowHandler = [&](int, int) { ++rows; };
    if (c.progress) image.OnProgress = [&](const void*, TProgressStage, int, const std::string&) { ++reports; };
    // The last-report time is shared across images, so it is cleared here; otherwise an earlier
    // test's report could suppress the first row report.
    SetPngLastProgressReport(0);  // no earlier report holds the first row back
    Load(image, pngtest::Write(spec));
    EXPECT_EQ(rows, c.handlerRows) << c.progress;
    if (c.progress) {
      EXPECT_GE(reports, 3) << "start, first row, end";
    }
  }
}

// The time of the last row report is shared by every read and write: a read
// or write that starts within 101 ms of it reports no row until the interval
// has passed, while its start and end are always reported.
TEST(PngImage, RowReportsKeepTheirIntervalAcrossReadsAndWrites) {
  pngtest::Spec spec;
  spec.height = 3;
  spec.rows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const std::vector<uint8_t> file = pngtest::Write(spec);
  std::vector<std::string> messages;
  const auto record = [&](const void*, TProgressStage, int, const std::string& m) { messages.push_back(m); };
  // Row reports are the messages "Running"; start and end reports use other texts.
  const auto running = [&] { return std::count(messages.begin(), messages.end(), std::string("Running")); };

  TPngImage reader;
  reader.OnProgress = record;
  SetPngLastProgressReport(0);
  Load(reader, file);
  EXPECT_GE(running(), 1) << "long after the last report the first row reports";
  // The first row report stored its time, so the shared stamp is no longer 0.
  const int64_t reported = PngLastProgressReport();
  EXPECT_GT(reported, 0) << "the report's time is kept";

  // A report just made (here: stamped an hour ahead) holds back every row of
  // the next read and the next write.
  const int64_t recent = reported + 3600000;
  TPngImage writer;
  TBitmap picture(4, 3, pf24bit);
  writer.CopyFromBitmap(picture);
  writer.OnProgress = record;
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> expected;
  } cases[] = {{"read", [&] { Load(reader, file); }, {"Start PNG read", "Ended PNG read"}},
               {"write", [&] { Save(writer); }, {"Starting PNG write", "Ended PNG write"}}};
  for (const Case& c : cases) {
    SetPngLastProgressReport(recent);
    messages.clear();
    c.run();
    EXPECT_EQ(messages, c.expected) << c.name;
    // No row was reported, so the stamp is left exactly as it was set.
    EXPECT_EQ(PngLastProgressReport(), recent) << c.name;
  }
  // Clearing the stamp again lets the next write report its rows.
  SetPngLastProgressReport(0);
  messages.clear();
  Save(writer);
  EXPECT_GE(running(), 1) << "a write reports its rows too";
}

TEST(PngImage, BackgroundChunkAndItsAbsence) {
  struct Case {
    int colourType, bitDepth;
    png_color_16 bkgd;
    bool present;
    TColor expected;
  } cases[] = {
      {PNG_COLOR_TYPE_RGB, 8, {0, 10, 20, 30, 0}, true, RGB(10, 20, 30)},
      {PNG_COLOR_TYPE_RGB, 16, {0, 0x1234, 0x5678, 0x9ABC, 0}, true, RGB(0x12, 0x56, 0x9A)},
      {PNG_COLOR_TYPE_GRAY, 1, {0, 0, 0, 0, 1}, true, RGB(255, 255, 255)},
      {PNG_COLOR_TYPE_GRAY, 2, {0, 0, 0, 0, 2}, true, RGB(170, 170, 170)},
      {PNG_COLOR_TYPE_GRAY, 4, {0, 0, 0, 0, 5}, true, RGB(85, 85, 85)},
      {PNG_COLOR_TYPE_RGB, 8, {}, false, RGB(0, 0, 0)},
  };
  for (const Case& c : cases) {
    pngtest::Spec s;
    s.colorType = c.colourType;
    s.bitDepth = c.bitDepth;
    // A one-pixel row takes 3 bytes for RGB at 8 bits, 6 bytes at 16 bits, and one byte for grey
    // at 1, 2 or 4 bits.
    const int bytes = c.colourType == PNG_COLOR_TYPE_RGB ? 3 * c.bitDepth / 8 : 1;
    s.rows = {std::vector<uint8_t>(size_t(bytes), 0)};
    s.hasBackground = c.present;
    s.background = c.bkgd;
    TPngImage image;
    Load(image, pngtest::Write(s));
    EXPECT_EQ(image.HasBackground(), c.present);
    EXPECT_EQ(image.BackgroundColor(), c.expected) << c.colourType << "/" << c.bitDepth;
  }
}

TEST(PngImage, TextsAndTimeAreWrittenAndRead) {
  TBitmap picture(2, 2, pf24bit);
  TPngImage out;
  out.CopyFromBitmap(picture);
  out.Title = "A title";
  out.Author = "   ";  // blank: not written
  out.Software = "Vardo";
  out.Description = std::string(20000, 'd');
  const std::vector<uint8_t> file = Save(out);
  EXPECT_TRUE(pngtest::HasChunk(file, "tIME"));
  TPngImage in;
  in.Author = "kept from before";
  Load(in, file);
  EXPECT_EQ(in.Title, "A title");
  EXPECT_EQ(in.Description.size(), 20000u);
  EXPECT_EQ(in.Author, "kept from before") << "a field the file does not hold keeps its value";
  // The three texts read back are Title, Software and Description; the blank Author is not among
  // them.
  EXPECT_EQ(in.Texts.Count(), 3);
  EXPECT_EQ(in.Texts.Values("Software"), "Vardo");
  // Saving wrote a time chunk, and reading it fills TimeStamp.
  EXPECT_GE(in.TimeStamp.Year, 2024);
}

// Every kind of text chunk gives its text: plain, compressed and
// international (plain or compressed), and a title in any of them sets the
// title.
TEST(PngImage, TextsAreReadFromEveryKindOfTextChunk) {
  const struct {
    int compression;
    const char* chunk;
  } cases[] = {
      {PNG_TEXT_COMPRESSION_NONE, "tEXt"},
      {PNG_TEXT_COMPRESSION_zTXt, "zTXt"},
      {PNG_ITXT_COMPRESSION_NONE, "iTXt"},
      {PNG_ITXT_COMPRESSION_zTXt, "iTXt"},
  };
  for (const auto& c : cases) {
    pngtest::Spec spec;
    spec.rows = {{1, 2, 3}};
    // The 300-character comment is long enough for compression to matter in the compressed cases.
    spec.texts = {{"Title", "A title"}, {"Comment", std::string(300, 'c')}};
    spec.textCompression = c.compression;
    const std::vector<uint8_t> file = pngtest::Write(spec);
    ASSERT_TRUE(pngtest::HasChunk(file, c.chunk)) << c.compression;
    TPngImage in;
    // A title read from any kind of text chunk must replace this earlier value.
    in.Title = "from before";
    ASSERT_NO_THROW(Load(in, file)) << c.compression;
    EXPECT_EQ(in.Title, "A title") << c.compression;
    EXPECT_EQ(in.Texts.Values("Title"), "A title") << c.compression;
    EXPECT_EQ(in.Texts.Values("Comment"), std::string(300, 'c')) << c.compression;
  }
}

// The chunks of a file with all picture data chunks joined into one.
std::vector<uint8_t> JoinPictureData(const std::vector<uint8_t>& file) {
  // This is the CRC-32 that PNG uses, with the reflected polynomial 0xEDB88320. It is taken over
  // the chunk type and data, without the length.
  auto crc = [](const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
      // applied only for odd values.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  // Appends the value most significant byte first, since PNG lengths and CRCs are big-endian.
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
  };
  // head starts as the 8-byte signature. Chunks before the first data chunk go to head, and every
  // later non-data chunk, including IEND, goes to tail.
  std::vector<uint8_t> head(file.begin(), file.begin() + 8), data, tail;
  // Each chunk takes 12+len bytes: length, type, data and CRC. The loop stops once fewer than 12
  // bytes remain.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t len = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    const bool idat = std::memcmp(&file[at + 4], "IDAT", 4) == 0;
    // Only the data of each IDAT is kept; its own length and CRC are dropped and recomputed below.
    if (idat)
      data.insert(data.end(), file.begin() + long(at + 8), file.begin() + long(at + 8 + len));
    else
      (data.empty() ? head : tail).insert((data.empty() ? head : tail).end(), file.begin() + long(at),
                                          file.begin() + long(at + 12 + len));
    at += 12 + size_t(len);
  }
  std::vector<uint8_t> chunk = {'I', 'D', 'A', 'T'};
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The rebuilt chunk is length, type and data, then the CRC of type and data, followed by the
  // tail chunks.
  be32(head, uint32_t(data.size()));
  head.insert(head.end(), chunk.begin(), chunk.end());
  be32(head, crc(chunk.data(), chunk.size()));
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A chunk longer than 8,193 bytes is read and written like any other: the
// XMP text of a photo program's PNG often runs to 10-30 KB.
TEST(PngImage, LongChunksAreReadAndWritten) {
  pngtest::Spec spec;
  spec.rows = {{1, 2, 3}};
  // A 20,000-byte text needs a chunk far longer than 8,193 bytes.
  spec.texts = {{"Description", std::string(20000, 'd')}};
  TPngImage in;
  ASSERT_NO_THROW(Load(in, pngtest::Write(spec)));
  EXPECT_EQ(in.Description, std::string(20000, 'd'));
  TBitmap picture(2, 2, pf24bit);
  TPngImage out;
  out.CopyFromBitmap(picture);
  out.Description = std::string(20000, 'e');
  std::vector<uint8_t> written;
  ASSERT_NO_THROW(written = Save(out));
  TPngImage reread;
  ASSERT_NO_THROW(Load(reread, written));
  EXPECT_EQ(reread.Description, std::string(20000, 'e'));
  // Picture data is read in pieces: one long data chunk loads.
  TBitmap noise(300, 300, pf24bit);
  uint32_t seed = 1;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 900; ++x) noise.ScanLine(y)[x] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  TPngImage big;
  big.CopyFromBitmap(noise);
  const std::vector<uint8_t> joined = JoinPictureData(Save(big));
  TPngImage again;
  ASSERT_NO_THROW(Load(again, joined));
  TBitmap back;
  again.CopyToBitmap(back, 0, 0);
  // The last pixel decoding correctly shows that the whole joined chunk was read.
  EXPECT_EQ(back.GetPixel(299, 299), noise.GetPixel(299, 299));
}

TEST(PngImage, DamagedFilesAreRefusedAndKeepWhatWasReadBeforeTheError) {
  TBitmap picture;
  Transparent32(picture, 8, 8);
  TPngImage good;
  good.CopyFromBitmap(picture);
  const std::vector<uint8_t> file = Save(good);

  std::vector<uint8_t> badCrc = file;
  // Offsets 29 to 32 hold the header chunk's CRC, so flipping byte 30 makes that check fail before
  // any picture data.
  badCrc[30] ^= 0xFF;  // inside the header chunk
  std::vector<uint8_t> truncated(file.begin(), file.begin() + long(file.size() / 2));
  std::vector<uint8_t> noPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  std::vector<uint8_t> badData = file;
  // Overwrites up to 15 bytes well past the header chunk. The expected width 8 and 4 channels show
  // that the header was adopted before the error.
  for (size_t i = 45; i < 60 && i < badData.size(); ++i) badData[i] = 0x55;

  // Files refused before the picture data keep the image as it was; an
  // error inside the picture data leaves the new header and the rows read.
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    int width, channels;
  } cases[] = {{"bad CRC", &badCrc, 3, 3},
               {"truncated", &truncated, 3, 3},
               {"not a PNG", &noPng, 3, 3},
               {"damaged data", &badData, 8, 4}};
  for (const Case& c : cases) {
    TPngImage image;
    TBitmap other(3, 3, pf24bit);
    image.CopyFromBitmap(other);
    EXPECT_THROW(Load(image, *c.bytes), Exception) << c.name;
    EXPECT_EQ(image.Width(), c.width) << c.name;
    EXPECT_EQ(image.Channels(), c.channels) << c.name;
    // The pictures are square, so width-1 is also the last row index; the row must exist for every
    // case.
    EXPECT_NE(image.Row(c.width - 1), nullptr) << c.name << ": rows for the header held";
  }
  TPngImage image;
  try {
    Load(image, noPng);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Is not a valid PNG !");
  }
  // A chunk claiming far more bytes than the file holds is refused before
  // anything of that size is allocated.
  std::vector<uint8_t> hugeText(file.begin(), file.end() - 12);  // without IEND
  // The first four bytes are a big-endian length far above the file's size. They are followed by
  // the type tEXt and only three data bytes, with no CRC and no IEND.
  const uint8_t text[] = {0x32, 0x36, 0x2D, 0x25, 't', 'E', 'X', 't', 'a', '=', 'b'};
  hugeText.insert(hugeText.end(), std::begin(text), std::end(text));
  try {
    Load(image, hugeText);
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "PNG chunk longer than the file");
  }
  EXPECT_THROW(Load(image, {}), EReadError);
}

TEST(PngImage, TheGraphicSharesItsImageAndRefusesSizes) {
  TBitmap picture(5, 4, pf24bit);
  TPngGraphic a;
  a.Image()->CopyFromBitmap(picture);
  TPngGraphic b;
  b.Assign(a);
  // Assign shares the same image object rather than copying it.
  EXPECT_EQ(b.Image(), a.Image());
  EXPECT_EQ(b.Width(), 5);
  // One count per graphic that holds the image.
  EXPECT_EQ(a.Image()->RefCount(), 2);
  {
    TPngGraphic d;
    d.Assign(b);
    EXPECT_EQ(a.Image()->RefCount(), 3);
    // Assigning a graphic to itself leaves the count unchanged.
    d.Assign(d);
    EXPECT_EQ(a.Image()->RefCount(), 3);
  }
  // Destroying d at the end of its scope releases its count.
  EXPECT_EQ(a.Image()->RefCount(), 2);
  auto* image = new TPngImage;
  // A new image starts with one count, which belongs to whoever created it.
  EXPECT_EQ(image->RefCount(), 1);
  image->AddRef();
  image->Release();
  EXPECT_EQ(image->RefCount(), 1);
  image->Release();  // the last count: the image is destroyed
  EXPECT_TRUE(a.GetTransparent());
  try {
    b.SetWidth(3);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot set width on a TPngGraphic");
  }
  EXPECT_THROW(b.SetHeight(3), Exception);
  EXPECT_THROW(b.SaveToClipboardFormat(), Exception);
  // Empty means without an image, not an image without pixels.
  TPngGraphic fresh;
  // A fresh graphic already holds an image, so it is not empty even without pixels.
  EXPECT_FALSE(fresh.Empty());

  const auto dir = testsupport::MakeTempDir("png");
  a.SaveToFile(dir / "a.png");
  TPngGraphic c;
  c.LoadFromFile(dir / "a.png");
  EXPECT_EQ(c.Height(), 4);

  // Of its own operations only Assign signals a change; loads change the image alone.
  const std::vector<uint8_t> bytes = Save(*a.Image());
  struct Case {
    const char* name;
    std::function<void(TPngGraphic&)> run;
    int changes;
  } cases[] = {{"LoadFromFile", [&](TPngGraphic& g) { g.LoadFromFile(dir / "a.png"); }, 0},
               {"LoadFromStream",
                [&](TPngGraphic& g) {
                  TMemoryStream s;
                  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
                  s.SetPosition(0);
                  g.LoadFromStream(s);
                },
                0},
               {"Assign", [&](TPngGraphic& g) { g.Assign(a); }, 1}};
  for (const Case& k : cases) {
    TPngGraphic g;
    int changes = 0;
    g.OnChange = [&](TGraphic&) { ++changes; };
    k.run(g);
    EXPECT_EQ(g.Height(), 4) << k.name;
    EXPECT_EQ(changes, k.changes) << k.name;
  }
}

// A picture without rows still grows the target to its place; the target
// keeps its format when the picture has no channels, and takes the one the
// channels name when it has.
TEST(PngImage, CopyToBitmapGrowsTheTargetForAPictureWithoutRows) {
  struct Case {
    const char* name;
    int width, height;  // of the bitmap taken first (none: -1)
    int x, y;
    int wantWidth, wantHeight;
    TPixelFormat wantFormat;
  } cases[] = {{"new image", -1, -1, 5, 3, 5, 3, pf24bit},
               {"new image at the origin", -1, -1, 0, 0, 2, 2, pf24bit},
               {"no columns", 0, 4, 1, 2, 2, 6, pf32bit},
               {"no rows", 3, 0, 4, 1, 7, 2, pf32bit}};
  for (const Case& c : cases) {
    TPngImage image;
    if (c.width >= 0) image.CopyFromBitmap(TBitmap(c.width, c.height, pf32bit));
    TBitmap target(2, 2, pf24bit);
    image.CopyToBitmap(target, c.x, c.y);
    EXPECT_EQ(target.Width(), c.wantWidth) << c.name;
    EXPECT_EQ(target.Height(), c.wantHeight) << c.name;
    EXPECT_EQ(target.PixelFormat(), c.wantFormat) << c.name;
  }
}

TEST(PngImage, CopyToBitmapGrowsTheTargetAndPlacesThePicture) {
  TBitmap picture(2, 2, pf24bit);
  picture.SetPixel(1, 1, RGB(1, 2, 3));
  TPngImage image;
  image.CopyFromBitmap(picture);
  TBitmap target(3, 1, pf24bit);
  // Placing the picture at (4,2) needs 4+2=6 columns and 2+2=4 rows, so the 3x1 target grows to
  // 6x4. Picture pixel (1,1) lands at (5,3).
  image.CopyToBitmap(target, 4, 2);
  EXPECT_EQ(target.Width(), 6);
  EXPECT_EQ(target.Height(), 4);
  EXPECT_EQ(target.GetPixel(5, 3), RGB(1, 2, 3));
  // Target pixel (4,2) is picture pixel (0,0), which was never set; the test expects it to read as
  // white.
  EXPECT_EQ(target.GetPixel(4, 2), clWhite);
}

}  // namespace
