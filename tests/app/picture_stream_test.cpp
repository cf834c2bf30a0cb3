/*
 * Checks that BitmapToStream writes a BMP image at the start of a stream, wherever the stream's
 * position stood, and that the header's size field holds the image's own length. It also checks
 * that StreamToBitmap reads from offset 0 and replaces the target bitmap's size and pixels. The
 * remaining cases are a reused stream that keeps its larger length, an empty bitmap that reads
 * back empty, and non-image bytes that raise EInvalidGraphic and leave the target unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/picture_load_save.h"
#include "platform/exceptions.h"

namespace {

// Reads the little-endian 32-bit file-size field that follows the two signature bytes.
uint32_t HeaderFileSize(const TMemoryStream& s) {
  const uint8_t* p = s.Memory() + 2;
  // The top byte is widened to uint32_t before the 24-bit shift so it cannot land in an int's sign
  // bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

TEST(PictureStreams, ABitmapRoundTripsThroughAStream) {
  TBitmap src(5, 3, pf32bit);
  src.SetPixel(4, 2, RGB(10, 20, 30));
  // Byte 3 of pixel 4 in a 32-bit row (4 bytes per pixel) is the fourth, non-colour byte.
  src.ScanLine(2)[4 * 4 + 3] = 128;  // a layer transparency, kept as stored

  TMemoryStream s;
  s.WriteBuffer("junk", 4);  // wherever the stream stood, the image goes to 0
  BitmapToStream(src, s);
  EXPECT_EQ(s.Memory()[0], 'B');
  EXPECT_EQ(HeaderFileSize(s), uint32_t(s.Size()));

  s.SetPosition(s.Size());  // wherever it stands, reading starts at 0
  TBitmap back;
  StreamToBitmap(back, s);
  EXPECT_EQ(back.PixelFormat(), pf32bit);
  ASSERT_EQ(back.Width(), 5);
  ASSERT_EQ(back.Height(), 3);
  EXPECT_EQ(back.GetPixel(4, 2), RGB(10, 20, 30));
  EXPECT_EQ(back.ScanLine(2)[4 * 4 + 3], 128);
  // A byte-for-byte comparison of the whole pixel block, so the fourth bytes must survive too.
  EXPECT_EQ(std::memcmp(back.Bits(), src.Bits(), size_t(src.ImageSize())), 0);
}

TEST(PictureStreams, AStreamThatHeldALargerImageKeepsItsSize) {
  TBitmap large(60, 40, pf24bit), small(2, 2, pf24bit);
  small.SetPixel(1, 1, clRed);

  TMemoryStream s;
  BitmapToStream(large, s);
  const int64_t oldSize = s.Size();
  BitmapToStream(small, s);
  EXPECT_EQ(s.Size(), oldSize) << "the stream is not shortened";
  // 54 header bytes plus 2 rows of 2 x 3 = 6 pixel bytes, each row padded to 8, gives 54 + 16.
  EXPECT_EQ(HeaderFileSize(s), 54u + 16u) << "the header gives the new image's own length";

  TBitmap back(9, 9);
  StreamToBitmap(back, s);
  EXPECT_EQ(back.Width(), 2);
  EXPECT_EQ(back.Height(), 2);
  EXPECT_EQ(back.GetPixel(1, 1), clRed);
  EXPECT_EQ(back.GetPixel(0, 0), clWhite);
}

TEST(PictureStreams, AnEmptyBitmapDoesNotBringBackTheOlderPicture) {
  TMemoryStream s;
  BitmapToStream(TBitmap(8, 8), s);
  BitmapToStream(TBitmap(), s);
  TBitmap back(3, 3);
  StreamToBitmap(back, s);
  EXPECT_TRUE(back.Empty());
}

TEST(PictureStreams, AStreamWithoutAnImageIsRefused) {
  TMemoryStream s;
  s.WriteBuffer("not a picture at all, just text", 31);
  TBitmap b(4, 4);
  EXPECT_THROW(StreamToBitmap(b, s), EInvalidGraphic);
  EXPECT_EQ(b.Width(), 4) << "the bitmap is left as it was";
}
