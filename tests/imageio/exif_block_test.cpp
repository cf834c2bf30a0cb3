// The EXIF fields and preview of a camera raw file's TIFF structure.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imageio/exif_block.h"
#include "imageio/io_params.h"
#include "imageio/tiff_writer.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace {

std::unique_ptr<TIEBitmap> Flat(int w, int h, TColor colour) {
  auto b = std::make_unique<TIEBitmap>(w, h, ieRGB24);
  b->Fill(colour);
  return b;
}

// A raw file: 12 bytes of its own header, then a TIFF structure of two pages
// (the first with the EXIF fields).
TMemoryStream& RawFile(TMemoryStream& file, TIEBitmap& first, TIEBitmap& second) {
  const uint8_t header[12] = {'R', 'A', 'W', 0, 1, 2, 3, 4, 5, 6, 7, 8};
  file.WriteBuffer(header, 12);
  TMemoryStream tiff;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  TIOParamsVals p;
  p.EXIF_HASEXIF = true;
  p.EXIF_MAKE = "Maker";
  EncodeTIFF(tiff, false, &first, rec, p);
  tiff.SetPosition(0);
  TIOParamsVals p2;
  p2.TIFF_IMAGEINDEX = 1;
  EncodeTIFF(tiff, true, &second, rec, p2);
  EXPECT_FALSE(abort);
  file.WriteBuffer(tiff.Memory(), tiff.Size());
  return file;
}

}  // namespace

TEST(RawExif, PreviewIsTheFirstPageOrTheSecondWhenTheFirstIsBlack) {
  struct Case {
    const char* what;
    TColor first, second;
    int width;  // of the preview; 0: none
  } cases[] = {
      {"a coloured first page", clRed, clBlue, 6},
      {"a black first page gives the second", clBlack, clBlue, 4},
      {"both black: no preview", clBlack, clBlack, 0},
  };
  for (const Case& c : cases) {
    auto first = Flat(6, 3, c.first), second = Flat(4, 2, c.second);
    TMemoryStream file;
    RawFile(file, *first, *second);
    file.SetPosition(0);
    const int64_t at = FindTIFFHeader(file);
    ASSERT_EQ(at, 12) << c.what;
    file.SetPosition(at);
    TIOParamsVals params;
    EXPECT_TRUE(ReadEXIFFromRawStream(file, params)) << c.what;
    EXPECT_EQ(file.Position(), 12) << c.what;
    EXPECT_TRUE(params.EXIF_HASEXIF) << c.what;
    EXPECT_EQ(params.EXIF_MAKE, "Maker") << c.what;
    ASSERT_TRUE(params.EXIF_THUMBNAIL) << c.what;
    EXPECT_EQ(params.EXIF_THUMBNAIL->GetWidth(), c.width) << c.what;
    if (c.width == 4) { EXPECT_EQ(params.EXIF_THUMBNAIL->GetPixelAsRGB(1, 1), (TIERGB{255, 0, 0})) << c.what; }
  }
}
