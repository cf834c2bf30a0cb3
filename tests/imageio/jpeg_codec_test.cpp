#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "imageio/exif_block.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/jpeg_test_util.h"
#include "imaging/ie_icc.h"
#include "imaging/iptc_info.h"
#include "imaging/jpeg_markers.h"

TEST(JpegCodec, DetectionSearchesOneHundredPositions) {
  const std::vector<uint8_t> jpeg = MakeJpeg(16, 16);
  struct Case {
    size_t prefix;
    bool found;
  } cases[] = {{0, true}, {99, true}, {100, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.prefix, 0x11);
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    EXPECT_EQ(DetectJpeg(s), c.found ? int64_t(c.prefix) : -1) << c.prefix << " bytes before";
    EXPECT_EQ(s.Position(), 0);
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(bytes, p, d);
    EXPECT_EQ(d.aborted, !c.found);
  }
}

TEST(JpegCodec, RoundTripKeepsSizeAndApproximatePixels) {
  auto pic = TestPicture(40, 24);
  TIOParamsVals w;
  w.JPEG_QUALITY = 95;
  const std::vector<uint8_t> bytes = EncodeToBytes(*pic, w);
  ASSERT_FALSE(bytes.empty());
  TIOParamsVals p;
  Decoded d;
  DecodeBytes(bytes, p, d);
  ASSERT_FALSE(d.aborted);
  ASSERT_EQ(d.bitmap.GetWidth(), 40);
  ASSERT_EQ(d.bitmap.GetHeight(), 24);
  EXPECT_EQ(p.JPEG_COLORSPACE, 2);
  EXPECT_EQ(p.DPIX, 300) << "written with the default resolution";
  int worst = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 3 * 40; ++x)
      worst = std::max(worst, std::abs(int(d.bitmap.GetScanline(y)[x]) - int(pic->GetScanline(y)[x])));
  EXPECT_LT(worst, 60) << "blue, green, red stay in their places";
  EXPECT_GT(int(d.bitmap.GetScanline(0)[3 * 39]), 200) << "blue grows to the right";
}

TEST(JpegCodec, AutomaticScaleChoosesTheSmallestSufficient) {
  const std::vector<uint8_t> bytes = MakeJpeg(1600, 1200, 50);
  struct Case {
    int w, h, denom, outW;
  } cases[] = {{100, 100, 8, 200}, {300, 300, 4, 400}, {2000, 100, 1, 1600}, {0, 100, 1, 1600}};
  for (const Case& c : cases) {
    TIOParamsVals p;
    p.JPEG_SCALE = 0;
    p.WIDTH = c.w;
    p.HEIGHT = c.h;
    Decoded d;
    DecodeBytes(bytes, p, d, true);
    EXPECT_EQ(p.JPEG_SCALE_USED, c.denom) << c.w << " x " << c.h;
    EXPECT_EQ(p.WIDTH, c.outW);
    EXPECT_EQ(p.JPEG_ORIGINALWIDTH, 1600);
    EXPECT_TRUE(d.bitmap.IsEmpty()) << "parameters only leave the bitmap alone";
  }
}

TEST(JpegCodec, TruncatedAndCorruptFilesNeverCrash) {
  const std::vector<uint8_t> good = MakeJpeg(64, 48);
  std::vector<std::vector<uint8_t>> bad;
  for (size_t n : {size_t(0), size_t(3), size_t(20), good.size() / 3, good.size() - 3}) bad.emplace_back(good.begin(), good.begin() + long(n));
  std::vector<uint8_t> flipped = good;
  for (size_t i = 20; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
  bad.push_back(flipped);
  std::vector<uint8_t> hugeSize = good;  // SOF dimensions set to 65535 x 65535
  for (size_t i = 0; i + 9 < hugeSize.size(); ++i)
    if (hugeSize[i] == 0xFF && hugeSize[i + 1] == 0xC0) {
      hugeSize[i + 5] = hugeSize[i + 6] = hugeSize[i + 7] = hugeSize[i + 8] = 0xFF;
      break;
    }
  bad.push_back(hugeSize);
  for (size_t k = 0; k < bad.size(); ++k) {
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(bad[k], p, d);
    // Short files end with a library warning or the abort flag, never with
    // a crash; a picture above the size limit is refused.
    if (k <= 2 || k == bad.size() - 1) EXPECT_TRUE(d.aborted) << "case " << k;
    if (!d.aborted && k > 2 && k < 5) EXPECT_GT(p.JPEG_WARNINGTOT, 0) << "case " << k;
  }
}

TEST(JpegCodec, MarkersAreKeptAndWrittenBack) {
  std::vector<uint8_t> jpeg = MakeJpeg(16, 16);
  jpeg = WithSegment(jpeg, 0xFE, {'h', 'i'});
  jpeg = WithSegment(jpeg, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1});
  TIOParamsVals p;
  Decoded d;
  DecodeBytes(jpeg, p, d);
  ASSERT_FALSE(d.aborted);
  ASSERT_TRUE(p.JPEG_MARKERLIST);
  const TIEMarkerList& m = *p.JPEG_MARKERLIST.Get();
  EXPECT_EQ(m.IndexOfMarker(0xE0), -1) << "the first APP0 is made anew by the writer";
  ASSERT_GE(m.IndexOfMarker(0xFE), 0);
  EXPECT_GE(m.IndexOfMarker(0xEE), 0);
  const std::vector<uint8_t> again = EncodeToBytes(d.bitmap, p);
  TIOParamsVals q;
  Decoded e;
  DecodeBytes(again, q, e);
  EXPECT_GE(q.JPEG_MARKERLIST->IndexOfMarker(0xFE), 0);
  EXPECT_EQ(q.JPEG_MARKERLIST->IndexOfMarker(0xEE), -1) << "APP14 from the list is never written";
}

namespace {
std::vector<uint8_t> IccChunk(int seq, int count, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> p = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(seq), uint8_t(count)};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}
}  // namespace

TEST(JpegCodec, IccChunksAreJoinedInSequenceOnlyWhenComplete) {
  const std::vector<uint8_t> jpeg = MakeJpeg(8, 8);
  struct Case {
    std::vector<int> order;
    bool profile;
  } cases[] = {{{2, 1, 3}, true}, {{1, 3}, false}, {{1, 1, 2}, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> file = jpeg;
    const int count = c.order.size() == 2 ? 3 : int(c.order.size()) == 3 && c.order[0] == 1 ? 2 : 3;
    for (auto it = c.order.rbegin(); it != c.order.rend(); ++it)
      file = WithSegment(file, 0xE2, IccChunk(*it, count, {uint8_t('a' + *it - 1), uint8_t('a' + *it - 1)}));
    TMemoryStream s;
    s.WriteBuffer(file.data(), int64_t(file.size()));
    s.SetPosition(0);
    TIOParamsVals p;
    ReadJpegICCProfile(s, p);
    EXPECT_EQ(s.Position(), 0);
    if (c.profile) {
      ASSERT_TRUE(p.INPUT_ICC);
      EXPECT_EQ(p.INPUT_ICC->ProfileData(), std::vector<uint8_t>({'a', 'a', 'b', 'b', 'c', 'c'}));
    } else {
      EXPECT_TRUE(!p.INPUT_ICC || p.INPUT_ICC->ProfileData().empty());
    }
  }
}

TEST(JpegCodec, ExifBlockRoundTripWithThumbnail) {
  TIOParamsVals p;
  p.EXIF_HASEXIF = true;
  p.EXIF_MAKE = "Maker";
  p.EXIF_MODEL = "Camera 1";
  p.EXIF_ORIENTATION = 1;
  p.EXIF_FNUMBER = 4.0;
  p.EXIF_DATETIMEORIGINAL = "2020:01:02 03:04:05";
  p.EXIF_XPCOMMENT = u"Comment";
  p.EXIF_THUMBNAIL = TestPicture(32, 24);
  std::vector<uint8_t> block;
  ASSERT_TRUE(BuildEXIFBlock(p, block));
  ASSERT_EQ(std::string(block.begin(), block.begin() + 4), "Exif");
  TIOParamsVals back;
  ASSERT_EQ(ParseEXIFBlock(block.data(), int64_t(block.size()), back), 1);
  EXPECT_TRUE(back.EXIF_HASEXIF);
  EXPECT_EQ(back.EXIF_MAKE, "Maker");
  EXPECT_EQ(back.EXIF_MODEL, "Camera 1");
  EXPECT_DOUBLE_EQ(back.EXIF_FNUMBER, 4.0);
  EXPECT_EQ(back.EXIF_DATETIMEORIGINAL, "2020:01:02 03:04:05");
  EXPECT_EQ(back.EXIF_XPCOMMENT, u"Comment");
  ASSERT_TRUE(back.EXIF_THUMBNAIL);
  EXPECT_EQ(back.EXIF_THUMBNAIL->GetWidth(), 32) << "the block's thumbnail is read with it";
  ASSERT_TRUE(DecodeEXIFThumbnail(back));
  EXPECT_EQ(back.EXIF_THUMBNAIL->GetWidth(), 32);
  EXPECT_EQ(back.EXIF_THUMBNAIL->GetHeight(), 24);
  const uint8_t notExif[] = {'J', 'F', 'I', 'F', 0, 0};
  EXPECT_EQ(ParseEXIFBlock(notExif, 6, back), 0);
}

TEST(JpegCodec, OversizedExifDropsItsThumbnailAndNeverTruncates) {
  TIOParamsVals p;
  p.EXIF_HASEXIF = true;
  p.EXIF_MAKE = "M";
  auto noisy = std::make_unique<TIEBitmap>(400, 400, ieRGB24);
  uint32_t r = 1;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 1200; ++x) noisy->GetScanline(y)[x] = uint8_t((r = r * 1103515245u + 12345u) >> 24);
  p.EXIF_THUMBNAIL = std::move(noisy);
  std::vector<uint8_t> block;
  ASSERT_TRUE(BuildEXIFBlock(p, block));
  EXPECT_LE(block.size(), 65533u);
  TIOParamsVals back;
  ASSERT_EQ(ParseEXIFBlock(block.data(), int64_t(block.size()), back), 1);
  EXPECT_EQ(back.EXIF_MAKE, "M");
  EXPECT_FALSE(DecodeEXIFThumbnail(back)) << "the thumbnail went, the tags stayed";
  p.EXIF_USERCOMMENT = std::string(70000, 'c');
  EXPECT_FALSE(BuildEXIFBlock(p, block)) << "tags alone too long: refused";
  EXPECT_TRUE(block.empty());
}

TEST(JpegCodec, ExifThumbnailPathReadsFromTheRememberedStart) {
  TIOParamsVals w;
  w.EXIF_HASEXIF = true;
  w.EXIF_THUMBNAIL = TestPicture(20, 10);
  auto pic = TestPicture(64, 48);
  std::vector<uint8_t> withExif = EncodeToBytes(*pic, w);
  // Nothing kept a marker list, so the writer added no EXIF: put it in by hand.
  std::vector<uint8_t> block;
  ASSERT_TRUE(BuildEXIFBlock(w, block));
  withExif = WithSegment(withExif, 0xE1, block);
  const std::vector<uint8_t> plain = MakeJpeg(64, 48);
  struct Case {
    const std::vector<uint8_t>* file;
    int width;
  } cases[] = {{&withExif, 20}, {&plain, 64}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(12, 0);  // a 12-byte stream header before the picture
    bytes.insert(bytes.end(), c.file->begin(), c.file->end());
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(12);
    TIOParamsVals p;
    p.SetJPEG_GETEXIFTHUMBNAIL(true);
    p.JPEG_GETEXIFTHUMBNAIL = true;
    TIEBitmap b;
    bool abort = false;
    TIEProgressRec rec;
    rec.Aborting = &abort;
    DecodeJpeg(s, nullptr, b, p, rec, true, false, true, false, false);
    EXPECT_FALSE(abort);
    EXPECT_EQ(b.GetWidth(), c.width);
  }
}

// A thumbnail is decoded with its block, and again on request, only when its
// declared size is what a thumbnail can be; the block keeps it either way.
TEST(JpegCodec, ExifThumbnailsAreSizeChecked) {
  struct Case {
    int w, h;
    int64_t mainW, mainH;
    bool decoded;
  } cases[] = {
      {160, 120, 0, 0, true},        {160, 120, 640, 480, true},     {1024, 8, 0, 0, true},
      {1025, 8, 0, 0, false},        {8, 1300, 0, 0, false},         {160, 120, 100, 480, false},
  };
  for (const Case& c : cases) {
    TIOParamsVals w;
    w.EXIF_HASEXIF = true;
    w.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(c.w, c.h, ieRGB24);  // flat: a small JPEG
    std::vector<uint8_t> block;
    ASSERT_TRUE(BuildEXIFBlock(w, block));
    TIOParamsVals p;
    ASSERT_EQ(ParseEXIFBlock(block.data(), int64_t(block.size()), p), 1);
    const bool thumbnailSized = c.w <= 1024 && c.h <= 1024;
    EXPECT_EQ(p.EXIF_THUMBNAIL->GetWidth(), thumbnailSized ? c.w : 0) << "read with the block: " << c.w;
    EXPECT_EQ(DecodeEXIFThumbnail(p, c.mainW, c.mainH), c.decoded) << c.w << " x " << c.h;
    EXPECT_EQ(p.EXIF_THUMBNAIL->GetWidth(), c.decoded ? c.w : 0) << c.w << " x " << c.h;
    EXPECT_EQ(p.EXIF_SOURCEBLOCK, block) << "the block keeps its thumbnail";
  }
}

TEST(JpegCodec, MessageTableUsesReleaseSixBNumbering) {
  EXPECT_EQ(IEJpegMessageText(5), "Invalid component ID ? in SOS");
  EXPECT_EQ(IEJpegMessageText(41), "Maximum supported image dimension is ? pixels");
  EXPECT_EQ(IEJpegMessageText(53), "Not a JPEG file: starts with ?");
  EXPECT_EQ(IEJpegMessageText(73), "");
  EXPECT_EQ(IEJpegMessageText(124), "Corrupted");
  EXPECT_EQ(IEJpegMessageCodeOfText("Not a JPEG file: starts with 0x%02x 0x%02x"), 53);
  EXPECT_EQ(IEJpegMessageCodeOfText("Premature end of JPEG file"), 120);
  // A truncated file gives the warning code of release 6b.
  std::vector<uint8_t> jpeg = MakeJpeg(64, 64);
  jpeg.resize(jpeg.size() / 2);
  TIOParamsVals p;
  Decoded d;
  DecodeBytes(jpeg, p, d);
  EXPECT_GT(p.JPEG_WARNINGTOT, 0);
  EXPECT_TRUE(p.JPEG_WARNINGCODE == 120 || p.JPEG_WARNINGCODE == 117) << p.JPEG_WARNINGCODE;
}
