// The icon file writer: the sizes and directory it writes, and the colour
// table, indices and mask of its one image.
#include <gtest/gtest.h>

#include <vector>

#include "formats/icon_writer.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

// Reads a little-endian 32-bit value at byte `at`. The top byte is widened to uint32_t before the
// shift by 24, so a byte of 0x80 or more does not shift into the sign bit of an int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Writes the icon into a memory stream and returns a copy of every byte. With prefix true the
// output gains a 4-byte length in front, as the first test checks.
std::vector<uint8_t> Write(const TIcon& icon, bool prefix) {
  TMemoryStream s;
  TIconWriter().WriteIconToStream(s, icon, prefix);
  return {s.Memory(), s.Memory() + s.Size()};
}

TEST(IconWriter, ThirtyTwoSquareIconHasTheStatedLayout) {
  TIcon icon;
  icon.Color.SetPixelFormat(pf8bit);
  icon.Color.SetSize(32, 32);
  icon.Mask.SetSize(32, 32);
  const std::vector<uint8_t> file = Write(icon, false);
  // The size adds up as 22 directory bytes (6 of header, 16 of entry), a 40-byte info header, 256
  // palette entries of 4 bytes (1024), 32 x 32 index bytes (1024) and 32 mask rows of 4 bytes
  // (128), which makes 2238.
  ASSERT_EQ(file.size(), 2238u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 10),
            (std::vector<uint8_t>{0, 0, 1, 0, 1, 0, 32, 32, 8, 0}));
  EXPECT_EQ(file[10] | file[11] << 8, 0) << "planes";
  EXPECT_EQ(file[12] | file[13] << 8, 0) << "bits";
  // The image data takes 2238 - 22 = 2216 bytes, and the next field places it right after the
  // directory, at byte 22.
  EXPECT_EQ(U32(file, 14), 2216u);
  EXPECT_EQ(U32(file, 18), 22u);
  EXPECT_EQ(U32(file, 22), 40u);
  EXPECT_EQ(U32(file, 26), 32u);
  EXPECT_EQ(U32(file, 30), 64u) << "colour and mask rows";
  EXPECT_EQ(file[36], 8);

  const std::vector<uint8_t> prefixed = Write(icon, true);
  ASSERT_EQ(prefixed.size(), 2242u);
  EXPECT_EQ(U32(prefixed, 0), 2238u);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), prefixed.begin() + 4));
}

TEST(IconWriter, PaletteIndicesAndMaskAreWrittenBottomRowFirst) {
  TIcon icon;
  icon.Color.SetPixelFormat(pf8bit);
  icon.Color.SetSize(3, 2);
  icon.Color.SetPalette({TRGBQuad{1, 2, 3, 0}, TRGBQuad{4, 5, 6, 0}, TRGBQuad{7, 8, 9, 0}});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) icon.Color.ScanLine(y)[x] = uint8_t((x + y) % 3);
  icon.Mask.SetSize(3, 2);
  icon.Mask.SetPixel(0, 0, clBlack);
  icon.Mask.SetPixel(1, 0, clWhite);
  icon.Mask.SetPixel(2, 0, clBlack);
  for (int x = 0; x < 3; ++x) icon.Mask.SetPixel(x, 1, clBlack);
  const std::vector<uint8_t> f = Write(icon, false);
  // Rows are padded to 4 bytes, so 3 index bytes per row take 4 and 3 mask bits take one 4-byte
  // row. The palette still holds all 256 entries, hence the 1024.
  const size_t table = 22 + 40, colour = table + 1024, mask = colour + 2 * 4;
  ASSERT_EQ(f.size(), mask + 2 * 4);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(table), f.begin() + long(table + 12)),
            (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
  EXPECT_EQ(f[table + 12], 0) << "padding entries are black";
  // Bottom row (y = 1) first: indices 1, 2, 0; then the top row 0, 1, 2.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(colour), f.begin() + long(colour + 8)),
            (std::vector<uint8_t>{1, 2, 0, 0, 0, 1, 2, 0}));
  EXPECT_EQ(f[mask], 0);
  // The first mask row written is the bottom row, which is all black and so 0. The top row follows
  // at mask + 4, and its pixel 1 is the second bit from the top of its byte, 0x40.
  EXPECT_EQ(f[mask + 4], 0x40) << "the white mask pixel at (1, 0) is transparent";
}

TEST(IconWriter, TrueColourImagesAreConverted) {
  TIcon icon;
  icon.Color.SetSize(16, 16);
  icon.Color.SetPixel(3, 4, clRed);
  icon.Mask.SetSize(16, 16);
  icon.Mask.Canvas().Brush.Color = clBlack;
  icon.Mask.Canvas().FillRect(Rect(0, 0, 16, 16));
  const std::vector<uint8_t> f = Write(icon, false);
  ASSERT_EQ(f.size(), 22u + 1064 + 16 * 16 + 16 * 4);
  // Pixel (3, 4) of a 16-row image is in stored row 15 - 4 = 11. That row comes after the
  // directory and the 1064 bytes of info header and palette, at 16 bytes per row.
  const uint8_t index = f[22 + 1064 + (15 - 4) * 16 + 3];
  const size_t e = 22 + 40 + 4 * size_t(index);
  // Palette entries are stored blue, green, red, so the red of the chosen entry is at e + 2.
  EXPECT_EQ(RGB(f[e + 2], f[e + 1], f[e]), clRed);
}

TEST(IconWriter, IconsWithoutColourImageOrMaskAreRefused) {
  struct Case {
    const char* name;
    int colourSize, maskSize;
  } cases[] = {{"nothing", 0, 0}, {"no mask", 16, 0}, {"no colour image", 0, 16}};
  for (const Case& c : cases) {
    TIcon icon;
    icon.Color.SetPixelFormat(pf8bit);
    icon.Color.SetSize(c.colourSize, c.colourSize);
    icon.Mask.SetSize(c.maskSize, c.maskSize);
    TMemoryStream s;
    try {
      TIconWriter().WriteIconToStream(s, icon, false);
      ADD_FAILURE() << c.name << ": written";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Bitmap image is not valid") << c.name;
    }
    // The stream stays empty even for a refused icon, so the checks run before any byte is
    // written.
    EXPECT_EQ(s.Size(), 0) << c.name << ": nothing written";
  }
}

}  // namespace
