// The EXIF fields and preview of a camera raw file's TIFF structure.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/exif_block.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_metadata.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_writer.h"
#include "imaging/ie_bitmap.h"
#include "imaging/imaging_annot.h"
#include "imaging/iptc_info.h"
#include "platform/streams.h"

namespace {

std::unique_ptr<TIEBitmap> Flat(int w, int h, TColor colour) {
  auto b = std::make_unique<TIEBitmap>(w, h, ieRGB24);
  b->Fill(colour);
  return b;
}

// A raw file: 12 bytes of its own header, then a TIFF structure of two pages
// (the first with the EXIF fields).
// A TIFF structure of two plain pages, the first with the EXIF fields of a
// camera by "make".
void TwoPages(TMemoryStream& tiff, TIEBitmap& first, TIEBitmap& second, const char* make) {
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  TIOParamsVals p;
  p.EXIF_HASEXIF = true;
  p.EXIF_MAKE = make;
  EncodeTIFF(tiff, false, &first, rec, p);
  tiff.SetPosition(0);
  TIOParamsVals p2;
  p2.TIFF_IMAGEINDEX = 1;
  EncodeTIFF(tiff, true, &second, rec, p2);
  EXPECT_FALSE(abort);
}

TMemoryStream& RawFile(TMemoryStream& file, TIEBitmap& first, TIEBitmap& second) {
  const uint8_t header[12] = {'R', 'A', 'W', 0, 1, 2, 3, 4, 5, 6, 7, 8};
  file.WriteBuffer(header, 12);
  TMemoryStream tiff;
  TwoPages(tiff, first, second, "Maker");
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

namespace {

// The first (index 0) or second (index 1) directory of an APP1 block's TIFF part.
bool BlockDirectory(const std::vector<uint8_t>& block, int index, TMemoryStream& s, TTIFFDirectory& dir) {
  s.WriteBuffer(block.data() + 6, int64_t(block.size()) - 6);
  s.SetPosition(0);
  int64_t base;
  bool intel;
  uint32_t first;
  if (!ReadTIFFHeader(s, true, base, intel, first)) return false;
  bool found = false;
  WalkTIFFDirectories(s, base, intel, first, index, dir, found);
  return found;
}

// Two pages of plain (uncompressed) TIFF behind "Exif" 0 0.
std::vector<uint8_t> BlockOfTwoPlainPages(TIEBitmap& first, TIEBitmap& second) {
  TMemoryStream tiff;
  TwoPages(tiff, first, second, "Cam");
  std::vector<uint8_t> block(size_t(tiff.Size()) + 6, 0);
  std::memcpy(block.data(), "Exif", 4);
  std::memcpy(block.data() + 6, tiff.Memory(), size_t(tiff.Size()));
  return block;
}

}  // namespace

// The block is the TIFF structure the writer makes of the parameters: IPTC and
// annotations among its tags, the thumbnail page with only its own settings.
TEST(ExifBlock, IsTheTIFFStructureOfTheParametersWithTheirIPTC) {
  TIOParamsVals p;
  p.EXIF_HASEXIF = true;
  p.EXIF_MAKE = "Maker";
  const char caption[] = "A caption";
  p.IPTC_INFO.Obtain().AddItem(2, 120, int32_t(sizeof caption - 1), caption);
  p.EXIF_THUMBNAIL = Flat(16, 8, clRed);
  std::vector<uint8_t> block;
  ASSERT_TRUE(BuildEXIFBlock(p, block));
  TMemoryStream s0, s1;
  TTIFFDirectory ifd0, ifd1;
  ASSERT_TRUE(BlockDirectory(block, 0, s0, ifd0));
  EXPECT_TRUE(ifd0.Has(33723)) << "the IPTC record travels in the first directory";
  ASSERT_TRUE(BlockDirectory(block, 1, s1, ifd1));
  EXPECT_EQ(ifd1.GetInteger(259, 0), 6);
  EXPECT_NE(ifd1.GetRational(282), 72.0) << "the thumbnail page carries no resolution of its own making";
}

// The IPTC record and annotations go into the first directory, whether the
// block is built anew or patched from the one the picture came with (there a
// changed field makes the patch). One that would not fit a segment is left
// out (it has a marker of its own) and the camera's fields stay.
TEST(ExifBlock, CarriesTheIPTCAndAnnotationsOfTheParametersWhenTheyFit) {
  struct Case {
    const char* what;
    size_t iptcLength;  // of each of its captions; 0: no IPTC record
    int captions;
    bool annotations;
    bool iptcKept;
  } cases[] = {
      {"IPTC", 9, 1, false, true},
      {"annotations", 0, 0, true, true},
      {"both", 9, 1, true, true},
      {"neither", 0, 0, false, false},
      {"an IPTC record too long for a segment", 30000, 3, true, false},
  };
  for (const Case& c : cases) {
    TIOParamsVals w;
    w.EXIF_HASEXIF = true;
    w.EXIF_MAKE = "Cam";
    std::vector<uint8_t> original;
    ASSERT_TRUE(BuildEXIFBlock(w, original)) << c.what;
    TIOParamsVals p;
    ASSERT_EQ(ParseEXIFBlock(original.data(), int64_t(original.size()), p), 1) << c.what;
    ASSERT_FALSE(p.EXIF_SOURCEBLOCK.empty()) << c.what;
    p.EXIF_MODEL = "Model";
    const std::string caption(c.iptcLength, 'c');
    for (int i = 0; i < c.captions; ++i) p.IPTC_INFO.Obtain().AddItem(2, 120, int32_t(caption.size()), caption.data());
    if (c.annotations) {
      auto line = std::make_unique<TIEImagingObject>();
      line->SetMarkType(3);
      line->points = {{1, 2}, {30, 40}};
      p.TIFF_ANNOTATIONS.Obtain().Add(std::move(line));
    }
    for (const bool patched : {true, false}) {
      const std::string road = std::string(c.what) + (patched ? ", patched" : ", built anew");
      std::vector<uint8_t> block;
      ASSERT_TRUE(patched ? MakeEXIFBlock(p, block) : BuildEXIFBlock(p, block)) << road;
      EXPECT_LE(int64_t(block.size()), kJpegMaxSegmentPayload) << road;
      TMemoryStream s;
      TTIFFDirectory ifd0;
      ASSERT_TRUE(BlockDirectory(block, 0, s, ifd0)) << road;
      EXPECT_EQ(ifd0.Has(33723), c.iptcKept && c.iptcLength > 0) << road;
      EXPECT_EQ(ifd0.Has(32932), c.iptcKept && c.annotations) << road;
      TIOParamsVals back;
      ASSERT_EQ(ParseEXIFBlock(block.data(), int64_t(block.size()), back), 1) << road;
      if (patched) {
        EXPECT_EQ(back.EXIF_MAKE, "Cam") << road << ": the original's fields stay";
      }
      EXPECT_EQ(back.EXIF_MODEL, "Model") << road;
      if (c.iptcKept && c.annotations) {
        std::vector<uint8_t> stored;
        ASSERT_TRUE(ifd0.GetRawBytes(32932, stored, 1 << 20)) << road;
        TIEImagingAnnot read;
        ReadWangAnnotations(read, stored.data(), int64_t(stored.size()));
        ASSERT_EQ(read.Count(), 1) << road;
        EXPECT_EQ(read.Object(0).points, (std::vector<TIEAnnotPoint>{{1, 2}, {30, 40}})) << road;
      }
    }
  }
}

TEST(ExifBlock, ReadingReplacesTheFieldsAndTakesAnyThumbnailPage) {
  auto mainPage = Flat(8, 8, clWhite), thumbPage = Flat(16, 8, clBlue);
  const std::vector<uint8_t> plainPages = BlockOfTwoPlainPages(*mainPage, *thumbPage);
  std::vector<uint8_t> unreadable = {'E', 'x', 'i', 'f', 0, 0};
  unreadable.insert(unreadable.end(), 20, 0xAB);
  const std::vector<uint8_t> bare = {'E', 'x', 'i', 'f', 0};
  const std::vector<uint8_t> cut = {'E', 'x', 'i', 'f'};
  std::vector<uint8_t> jpegThumb;
  {
    TIOParamsVals w;
    w.EXIF_HASEXIF = true;
    w.EXIF_MAKE = "Cam";
    w.EXIF_THUMBNAIL = Flat(16, 8, clBlue);
    ASSERT_TRUE(BuildEXIFBlock(w, jpegThumb));
  }
  struct Case {
    const char* what;
    const std::vector<uint8_t>* block;
    int result;
    const char* make;  // after reading into fields whose maker was "Old"
    int thumbWidth;
  } cases[] = {
      {"a JPEG thumbnail", &jpegThumb, 1, "Cam", 16},
      {"an uncompressed thumbnail page", &plainPages, 1, "Cam", 16},
      {"a TIFF part that cannot be read", &unreadable, 1, "", 0},
      {"\"Exif\" and its zero alone", &bare, 1, "", 0},
      {"no zero after \"Exif\"", &cut, 0, "Old", 0},
  };
  for (const Case& c : cases) {
    TIOParamsVals p;
    p.EXIF_MAKE = "Old";
    p.WIDTH = 4;  // a picture smaller than its thumbnail still gets it
    p.HEIGHT = 4;
    EXPECT_EQ(ParseEXIFBlock(c.block->data(), int64_t(c.block->size()), p), c.result) << c.what;
    EXPECT_EQ(p.EXIF_HASEXIF, c.result == 1) << c.what;
    EXPECT_EQ(p.EXIF_MAKE, c.make) << c.what;
    EXPECT_EQ(p.EXIF_THUMBNAIL ? p.EXIF_THUMBNAIL->GetWidth() : 0, c.thumbWidth) << c.what;
  }
}
