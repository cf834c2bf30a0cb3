#include <gtest/gtest.h>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imageio/codec_run.h"
#include "imageio/exif_block.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/jpeg_lib_glue.h"
#include "imageio/jpeg_test_util.h"
#include "imageio/library_jpegs.h"
#include "imaging/icc_test_profiles.h"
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
    if (k <= 2 || k == bad.size() - 1) { EXPECT_TRUE(d.aborted) << "case " << k; }
    if (!d.aborted && k > 2 && k < 5) { EXPECT_GT(p.JPEG_WARNINGTOT, 0) << "case " << k; }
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

// The profile ReadJpegICCProfile collects from the start of a file (empty
// when none); the stream position is restored.
std::vector<uint8_t> CollectedProfile(const std::vector<uint8_t>& file) {
  TMemoryStream s;
  s.WriteBuffer(file.data(), int64_t(file.size()));
  s.SetPosition(0);
  TIOParamsVals p;
  ReadJpegICCProfile(s, p);
  EXPECT_EQ(s.Position(), 0);
  return p.INPUT_ICC ? p.INPUT_ICC->ProfileData() : std::vector<uint8_t>();
}
}  // namespace

TEST(JpegCodec, IccChunksAreJoinedInSequenceOnlyWhenComplete) {
  const std::vector<uint8_t> jpeg = MakeJpeg(8, 8);
  // count 0: the writer did not say how many chunks there are.
  struct Case {
    std::vector<int> order;
    int count;
    std::string profile;
  } cases[] = {{{2, 1, 3}, 3, "aabbcc"}, {{1, 3}, 3, ""},   {{1, 1, 2}, 2, ""},
               {{2, 1}, 0, "aabb"},      {{1, 3}, 0, ""},   {{1}, 0, "aa"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> file = jpeg;
    for (auto it = c.order.rbegin(); it != c.order.rend(); ++it)
      file = WithSegment(file, 0xE2, IccChunk(*it, c.count, {uint8_t('a' + *it - 1), uint8_t('a' + *it - 1)}));
    const std::vector<uint8_t> profile = CollectedProfile(file);
    EXPECT_EQ(std::string(profile.begin(), profile.end()), c.profile) << "chunks of " << c.count << ", " << c.order.size();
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

// The error manager's routines: warnings are counted, other messages are
// not, nothing is formatted or printed, and a reset clears the count and
// the message code.
TEST(JpegCodec, ErrorManagerCountsWarningsAndFormatsNothing) {
  jpeg_decompress_struct cinfo{};
  TIEJpegErrorMgr err;
  bool abort = false;
  cinfo.err = IEJpegSetupErrorMgr(err, &abort);
  jpeg_create_decompress(&cinfo);
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&cinfo);
  struct Case {
    int level;
    int warnings;
  } cases[] = {{-1, 1}, {0, 1}, {1, 1}, {-1, 2}, {3, 2}};
  for (const Case& c : cases) {
    err.pub.msg_code = JWRN_EXTRANEOUS_DATA;
    err.pub.emit_message(common, c.level);
    EXPECT_EQ(err.warnings, c.warnings) << "level " << c.level;
  }
  char buffer[JMSG_LENGTH_MAX];
  std::memset(buffer, 'x', sizeof buffer);
  buffer[sizeof buffer - 1] = 0;
  const std::string before = buffer;
  err.pub.format_message(common, buffer);
  EXPECT_EQ(std::string(buffer), before) << "format message leaves the buffer alone";
  err.pub.output_message(common);
  err.pub.reset_error_mgr(common);
  EXPECT_EQ(err.warnings, 0);
  EXPECT_EQ(err.pub.msg_code, 0);
  EXPECT_FALSE(abort) << "no message but an error sets the abort flag";
  jpeg_destroy_decompress(&cinfo);
}

TEST(JpegCodec, MessageTableUsesReleaseSixBNumbering) {
  EXPECT_EQ(IEJpegMessageText(5), "Invalid component ID ? in SOS");
  EXPECT_EQ(IEJpegMessageText(41), "Maximum supported image dimension is ? pixels");
  EXPECT_EQ(IEJpegMessageText(53), "Not a JPEG file: starts with ?");
  EXPECT_EQ(IEJpegMessageText(73), "");
  EXPECT_EQ(IEJpegMessageText(124), "Corrupted");
  EXPECT_EQ(IEJpegMessageCodeOfText("Not a JPEG file: starts with 0x%02x 0x%02x"), 53);
  EXPECT_EQ(IEJpegMessageCodeOfText("Premature end of JPEG file"), 120);
  // A truncated file counts its warnings; the code is the release 6b code of
  // the last message the library emitted: the end-of-image notice that
  // follows the warnings, as the invented end marker is read.
  std::vector<uint8_t> jpeg = MakeJpeg(64, 64);
  jpeg.resize(jpeg.size() / 2);
  TIOParamsVals p;
  Decoded d;
  DecodeBytes(jpeg, p, d);
  EXPECT_GT(p.JPEG_WARNINGTOT, 0);
  EXPECT_EQ(IEJpegMessageText(p.JPEG_WARNINGCODE), "End Of Image") << p.JPEG_WARNINGCODE;
  // A sound file has no warnings: both stay 0.
  TIOParamsVals whole;
  Decoded w;
  DecodeBytes(MakeJpeg(64, 64), whole, w);
  EXPECT_EQ(whole.JPEG_WARNINGTOT, 0);
  EXPECT_EQ(whole.JPEG_WARNINGCODE, 0);
}

// Data the decoder passes over - its frame, restart interval or tables do
// not fit the data - gives a picture of stripes or noise: it opens with the
// damaged mark, as data that ends early does.
class JpegCodecOpen : public IOFrameTest {};

TEST_F(JpegCodecOpen, DataTheDecoderPassesOverMarksThePictureDamaged) {
  const std::vector<uint8_t> sequential = LibraryJpeg({.width = 320, .height = 240, .photo = true});
  const std::vector<uint8_t> progressive = LibraryJpeg({.width = 320, .height = 240, .progressive = true, .photo = true});
  const std::vector<uint8_t> restarts = LibraryJpeg({.width = 320, .height = 240, .restartRows = 2, .photo = true});
  ASSERT_GT(RestartInterval(restarts), 1);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool damaged;
  } cases[] = {
      {"whole sequential", sequential, false},
      {"whole progressive", progressive, false},
      {"whole, restart markers", restarts, false},
      {"frame of half the rows", WithFrameSize(sequential, 320, 120), true},
      {"frame of half the width", WithFrameSize(sequential, 160, 240), true},
      {"progressive, frame of half the rows", WithFrameSize(progressive, 320, 120), true},
      {"restart interval halved", WithRestartInterval(restarts, uint16_t(RestartInterval(restarts) / 2)), true},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    TIEBitmap picture;
    TImagingIO io;
    io.SetAttachedIEBitmap(&picture);
    io.LoadFromBuffer(c.bytes.data(), int64_t(c.bytes.size()), ioJPEG);
    EXPECT_FALSE(io.Aborting) << c.name << ": " << io.AbortReason;
    EXPECT_EQ(io.Damaged, c.damaged) << c.name << " (" << io.Params().JPEG_WARNINGTOT << " warnings)";
    EXPECT_EQ(io.Params().JPEG_WARNINGTOT > 0, c.damaged) << c.name;
  }
}

// The scan limit names the format, what is wrong and where.
TEST(JpegCodec, AFileOfTooManyScansIsRefusedSayingWhichScanAndWhere) {
  const std::vector<uint8_t> progressive = LibraryJpeg({.width = 16, .height = 16, .progressive = true});
  for (const int scans : {1000, 1500}) {
    const std::vector<uint8_t> f = WithScans(progressive, scans);
    ASSERT_FALSE(f.empty());
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(f, p, d);
    EXPECT_EQ(d.aborted, scans > 1000) << scans << " scans";
    if (scans <= 1000) continue;
    const std::string why = IEJpegLastError();
    EXPECT_EQ(why.rfind("JPEG: too many scans: scan 1001, which begins near byte ", 0), 0u) << why;
    EXPECT_NE(why.find("the 1000 a picture may have"), std::string::npos) << why;
  }
}

// The progressive flag is the file's own: a sequential file whose
// components come in scans of their own is not progressive.
TEST(JpegCodec, TheProgressiveFlagIsTheFilesOwn) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool progressive;
  } cases[] = {{"sequential", LibraryJpeg({.width = 64, .height = 48}), false},
               {"sequential, a scan per component", LibraryJpeg({.width = 64, .height = 48, .scanEach = true}), false},
               {"progressive", LibraryJpeg({.width = 64, .height = 48, .progressive = true}), true}};
  for (const auto& c : cases) {
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(c.bytes, p, d, true);
    ASSERT_FALSE(d.aborted) << c.name;
    EXPECT_EQ(p.JPEG_PROGRESSIVE, c.progressive) << c.name;
  }
}

// Raw colour delivers the file's components unconverted: through no
// profile, however colour management stands, and it fails on a file that
// has no three components to deliver.
TEST(JpegCodec, RawColourIsNeverConverted) {
  const std::vector<uint8_t> adobe = AdobeLikeProfileBytes();
  std::vector<uint8_t> chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  chunk.insert(chunk.end(), adobe.begin(), adobe.end());
  const std::vector<uint8_t> colour = WithSegment(MakeJpeg(32, 24), 0xE2, chunk);
  const auto decode = [](const std::vector<uint8_t>& bytes, bool managed, Decoded& out) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    TIOParamsVals p;
    p.ColorManagement = managed;
    TIEProgressRec rec;
    rec.Aborting = &out.aborted;
    DecodeJpeg(s, nullptr, out.bitmap, p, rec, false, false, false, true, false);
  };
  Decoded managed, plain;
  decode(colour, true, managed);
  decode(colour, false, plain);
  ASSERT_FALSE(managed.aborted || plain.aborted);
  ASSERT_EQ(managed.bitmap.GetHeight(), 24);
  bool same = true;
  for (int y = 0; y < 24; ++y)
    same &= std::memcmp(managed.bitmap.GetScanline(y), plain.bitmap.GetScanline(y), 32 * 3) == 0;
  EXPECT_TRUE(same) << "the embedded profile was applied to the raw components";
  Decoded grey;
  decode(LibraryJpeg({.width = 32, .height = 24, .grey = true}), false, grey);
  EXPECT_TRUE(grey.aborted) << "a greyscale file has no three components to deliver";
  EXPECT_EQ(IEJpegLastError(), "Unsupported color conversion request");
}

// Profile chunks are collected up to the end of image, past the scans.
TEST(JpegCodec, IccChunksAfterTheFirstScanAreFound) {
  std::vector<uint8_t> f = LibraryJpeg({.width = 32, .height = 24, .progressive = true});
  size_t sos = 2;
  while (!(f[sos] == 0xFF && f[sos + 1] == 0xDA)) ++sos;
  const size_t at = ScanDataEnd(f, sos);
  const std::vector<uint8_t> chunk = IccChunk(1, 1, {'x', 'y', 'z'});
  std::vector<uint8_t> segment = {0xFF, 0xE2, 0, uint8_t(chunk.size() + 2)};
  segment.insert(segment.end(), chunk.begin(), chunk.end());
  f.insert(f.begin() + long(at), segment.begin(), segment.end());
  EXPECT_EQ(CollectedProfile(f), std::vector<uint8_t>({'x', 'y', 'z'}));
}

// Fill bytes (FF) may stand before any marker: the chunk behind them is
// still found, and its payload is not scanned for markers.
TEST(JpegCodec, IccChunkBehindFillBytesIsFound) {
  std::vector<uint8_t> f = MakeJpeg(8, 8);
  const std::vector<uint8_t> chunk = IccChunk(1, 1, {'p', 'q'});
  std::vector<uint8_t> segment = {0xFF, 0xFF, 0xFF, 0xE2, 0, uint8_t(chunk.size() + 2)};
  segment.insert(segment.end(), chunk.begin(), chunk.end());
  f.insert(f.begin() + 2, segment.begin(), segment.end());
  EXPECT_EQ(CollectedProfile(f), std::vector<uint8_t>({'p', 'q'}));
}

// Files coded as RGB take their rows red first, whatever number asks for RGB.
TEST(JpegCodec, RGBFilesKeepRedAndBlueWhateverTheColourSpaceNumber) {
  TIEBitmap red(16, 16, ieRGB24);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) red.SetPixelRGB24(x, y, TIERGB{0, 0, 255});
  for (int space : {0, 5, -1}) {
    TIOParamsVals w;
    w.JPEG_COLORSPACE = space;
    w.JPEG_QUALITY = 95;
    const std::vector<uint8_t> bytes = EncodeToBytes(red, w);
    ASSERT_FALSE(bytes.empty()) << space;
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(bytes, p, d);
    ASSERT_FALSE(d.aborted) << space;
    EXPECT_EQ(p.JPEG_COLORSPACE, 0) << space << ": an RGB file";
    const TIERGB c = d.bitmap.GetPixelAsRGB(8, 8);
    EXPECT_GT(c.r, 240) << space;
    EXPECT_LT(c.b, 15) << space;
  }
}

// A library error while writing (a marker longer than one segment holds)
// sets the abort flag and reaches the caller as EIEJpegException.
TEST(JpegCodec, LibraryErrorsOfTheWriterReachTheCaller) {
  TIEBitmap picture(8, 8, ieRGB24);
  picture.Fill(0x336699);
  TIOParamsVals p;
  const std::vector<uint8_t> big(65534, 'x');
  ASSERT_TRUE(p.JPEG_MARKERLIST.Obtain().AddMarker(0xFE, big.data(), int32_t(big.size())));
  TMemoryStream s;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  std::string message;
  try {
    EncodeJpeg(s, picture, p, rec);
  } catch (const EIEJpegException& e) {
    message = e.what();
  }
  EXPECT_TRUE(abort);
  EXPECT_FALSE(message.empty()) << "the library's error comes as EIEJpegException";
  // Within one segment the marker is written.
  TIOParamsVals q;
  const std::vector<uint8_t> fits(65533, 'y');
  ASSERT_TRUE(q.JPEG_MARKERLIST.Obtain().AddMarker(0xFE, fits.data(), int32_t(fits.size())));
  EXPECT_FALSE(EncodeToBytes(picture, q).empty());
}

// The reason a read gives for a library error is the library's message as
// the message table holds it: a "?" where the library would put a number.
TEST(JpegCodec, ReasonsForLibraryErrorsAreTheTableTexts) {
  const std::vector<TLibraryErrorJpeg> cases = LibraryErrorJpegs();
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const TCodecRun r = ReadBytes(c.bytes, [](TStream& s, TCodecRun& run, TIEProgressRec& progress) {
      DecodeJpeg(s, nullptr, *run.bitmap, *run.params, progress, true, false, true, false, false);
    });
    EXPECT_TRUE(r.aborted) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
  }
}

// The end of image the source puts in place of missing data is no warning
// of its own: the warnings are the library's (the decoder meeting that
// marker in a scan's data), and a picture the data stops short of is still
// marked damaged.
TEST_F(JpegCodecOpen, ACutFileCountsOnlyTheLibrarysWarnings) {
  const std::vector<uint8_t> sequential = LibraryJpeg({.width = 160, .height = 120, .photo = true});
  const std::vector<uint8_t> progressive = LibraryJpeg({.width = 160, .height = 120, .progressive = true, .photo = true});
  const size_t secondScan = MarkerAt(progressive, 0xDA, MarkerAt(progressive, 0xDA) + 2);
  ASSERT_NE(secondScan, std::string::npos);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int warnings;
    const char* lastMessage;  // the text of JPEG_WARNINGCODE; nullptr: the code stays 0
  } cases[] = {
      // One warning, then the notice of the end of image the source supplied.
      {"cut inside the scan's data", std::vector<uint8_t>(sequential.begin(), sequential.begin() + long(sequential.size() / 2)),
       1, "End Of Image"},
      {"cut before the second scan", std::vector<uint8_t>(progressive.begin(), progressive.begin() + long(secondScan)), 0,
       nullptr},
  };
  for (const auto& c : cases) {
    TIEBitmap picture;
    TImagingIO io;
    io.SetAttachedIEBitmap(&picture);
    io.LoadFromBuffer(c.bytes.data(), int64_t(c.bytes.size()), ioJPEG);
    EXPECT_FALSE(io.Aborting) << c.name << ": " << io.AbortReason;
    EXPECT_EQ(picture.GetWidth(), 160) << c.name;
    EXPECT_EQ(io.Params().JPEG_WARNINGTOT, c.warnings) << c.name;
    if (c.lastMessage)
      EXPECT_EQ(IEJpegMessageText(io.Params().JPEG_WARNINGCODE), c.lastMessage) << c.name;
    else
      EXPECT_EQ(io.Params().JPEG_WARNINGCODE, 0) << c.name;
    EXPECT_TRUE(io.Damaged) << c.name;
  }
}

// A parameter read starts the decompressor as a picture read does: a
// progressive file is read through, and the warnings of one cut short are
// counted; the size is the file's, and no pixels are decoded.
TEST_F(JpegCodecOpen, ParameterReadCountsTheWarningsOfAProgressiveFile) {
  const std::vector<uint8_t> progressive = LibraryJpeg({.width = 160, .height = 120, .progressive = true, .photo = true});
  const size_t lastScan = MarkerAt(progressive, 0xDA, MarkerAt(progressive, 0xDA) + 2);
  ASSERT_NE(lastScan, std::string::npos);
  const std::vector<uint8_t> cut(progressive.begin(), progressive.begin() + long(lastScan + 40));
  for (const auto* bytes : {&progressive, &cut}) {
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(*bytes, p, d, true);
    const bool whole = bytes == &progressive;
    EXPECT_FALSE(d.aborted) << whole;
    EXPECT_EQ(p.WIDTH, 160) << whole;
    EXPECT_EQ(p.HEIGHT, 120) << whole;
    EXPECT_TRUE(p.JPEG_PROGRESSIVE);
    EXPECT_TRUE(d.bitmap.IsEmpty()) << "no pixels";
    if (whole)
      EXPECT_EQ(p.JPEG_WARNINGTOT, 0);
    else
      EXPECT_GT(p.JPEG_WARNINGTOT, 0) << "the cut scan's warning";
  }
}

// A file whose data ends far before the rows its frame header claims: the
// parameter read stops the decompressor where the rows would cost too much
// and gives the size of the header, without an abort, whatever the coding.
TEST_F(JpegCodecOpen, ParameterReadOfAFileFarShortOfItsRowsGivesItsSize) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"progressive", ClaimingSize(LibraryJpeg({128, 96, true}), 13000, 12000)},
      {"baseline", ClaimingSize(LibraryJpeg({128, 96}), 13000, 12000)},
      {"arithmetic", ClaimingSize(LibraryJpeg({160, 120, false, true}), 13000, 12000)},
  };
  for (const auto& c : cases) {
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(c.bytes, p, d, true);
    EXPECT_FALSE(d.aborted) << c.what;
    EXPECT_EQ(p.WIDTH, 13000) << c.what;
    EXPECT_EQ(p.HEIGHT, 12000) << c.what;
    EXPECT_TRUE(d.bitmap.IsEmpty()) << c.what;
  }
}

// An abort flag the caller set before the read ends it, on the thumbnail
// path as on the picture's: neither the thumbnail nor the picture is read.
TEST(JpegCodec, TheThumbnailPathKeepsAnAbortAlreadySet) {
  TIOParamsVals w;
  w.EXIF_HASEXIF = true;
  w.EXIF_THUMBNAIL = TestPicture(20, 10);
  std::vector<uint8_t> block;
  ASSERT_TRUE(BuildEXIFBlock(w, block));
  const std::vector<uint8_t> withExif = WithSegment(MakeJpeg(64, 48), 0xE1, block), plain = MakeJpeg(64, 48);
  for (const std::vector<uint8_t>* file : {&withExif, &plain}) {
    TMemoryStream s;
    s.WriteBuffer(file->data(), int64_t(file->size()));
    s.SetPosition(0);
    TIOParamsVals p;
    p.SetJPEG_GETEXIFTHUMBNAIL(true);
    TIEBitmap b;
    bool abort = true;
    TIEProgressRec rec;
    rec.Aborting = &abort;
    DecodeJpeg(s, nullptr, b, p, rec, true, false, true, false, false);
    EXPECT_TRUE(abort) << (file == &plain ? "plain" : "with thumbnail");
    EXPECT_TRUE(b.IsEmpty()) << (file == &plain ? "plain" : "with thumbnail");
    EXPECT_TRUE(p.JPEG_GETEXIFTHUMBNAIL);
  }
  // A header the library refuses fails the parameter read: the picture is
  // not read after it, and the reason is the library's.
  const std::vector<TLibraryErrorJpeg> bad = LibraryErrorJpegs();
  ASSERT_FALSE(bad.empty());
  const TCodecRun r = ReadBytes(bad[0].bytes, [](TStream& s, TCodecRun& run, TIEProgressRec& progress) {
    run.params->SetJPEG_GETEXIFTHUMBNAIL(true);
    DecodeJpeg(s, nullptr, *run.bitmap, *run.params, progress, true, false, true, false, false);
  });
  EXPECT_TRUE(r.aborted);
  EXPECT_TRUE(r.bitmap->IsEmpty());
  EXPECT_EQ(r.reason, bad[0].reason);
}

// A separate tables stream the library cannot read fails the call with the
// library's error as EIEJpegException (the abort flag set), not as a quiet
// abort; tables it can read serve the picture.
TEST(JpegCodec, ErrorsOfATablesStreamReachTheCaller) {
  const std::vector<uint8_t> jpeg = MakeJpeg(16, 16);
  const size_t sof = MarkerAt(jpeg, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // SOI, the tables up to the frame, EOI: a tables-only datastream.
  std::vector<uint8_t> tables(jpeg.begin(), jpeg.begin() + long(sof));
  tables.insert(tables.end(), {0xFF, 0xD9});
  std::vector<uint8_t> badLength = tables;
  const size_t dqt = MarkerAt(badLength, 0xDB);
  ASSERT_NE(dqt, std::string::npos);
  badLength[dqt + 2] = 0;
  badLength[dqt + 3] = 1;  // a segment length below its own two bytes
  const struct {
    const char* name;
    std::vector<uint8_t> tables;
    bool raises;
  } cases[] = {
      {"empty tables stream", {}, true},
      {"tables with a bogus segment length", badLength, true},
      {"good tables", tables, false},
  };
  for (const auto& c : cases) {
    TMemoryStream s, t;
    s.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
    s.SetPosition(0);
    if (!c.tables.empty()) t.WriteBuffer(c.tables.data(), int64_t(c.tables.size()));
    t.SetPosition(0);
    TIOParamsVals p;
    TIEBitmap b;
    bool abort = false;
    TIEProgressRec rec;
    rec.Aborting = &abort;
    std::string message;
    bool raised = false;
    try {
      DecodeJpeg(s, &t, b, p, rec, false, true, false, false, false);
    } catch (const EIEJpegException& e) {
      raised = true;
      message = e.what();
    }
    EXPECT_EQ(raised, c.raises) << c.name;
    EXPECT_EQ(abort, c.raises) << c.name;
    if (c.raises) {
      EXPECT_FALSE(message.empty()) << c.name;
      EXPECT_EQ(message.find_first_of("0123456789"), std::string::npos) << c.name << ": " << message;
    } else {
      EXPECT_EQ(b.GetWidth(), 16) << c.name;
    }
  }
}

namespace {
// A JPEG whose JFIF header says the given density unit and densities.
std::vector<uint8_t> WithJfifDensity(std::vector<uint8_t> jpeg, uint8_t unit, uint16_t x, uint16_t y) {
  const size_t app0 = MarkerAt(jpeg, 0xE0);
  EXPECT_EQ(app0, 2u);
  EXPECT_EQ(std::memcmp(&jpeg[app0 + 4], "JFIF", 5), 0);
  const size_t u = app0 + 4 + 7;  // "JFIF\0", version
  jpeg[u] = unit;
  jpeg[u + 1] = uint8_t(x >> 8), jpeg[u + 2] = uint8_t(x);
  jpeg[u + 3] = uint8_t(y >> 8), jpeg[u + 4] = uint8_t(y);
  return jpeg;
}
}  // namespace

// The resolution comes from the JFIF density; the EXIF resolution stands in
// only for a file whose density is 1 x 1 (an aspect ratio), in centimetres
// when the EXIF unit says so.
TEST(JpegCodec, ResolutionFromTheJfifDensityOrElseTheExifBlock) {
  struct Case {
    uint8_t unit;
    uint16_t density;
    int exifUnit;  // 0: no EXIF block
    int dpi;
  } cases[] = {
      {2, 28, 0, 71},   {0, 1, 2, 72},  {0, 1, 3, 182}, {0, 1, 0, 1},
      {1, 96, 3, 96},   {1, 1, 3, 182}, {0, 3, 2, 3},
  };
  const std::vector<uint8_t> plain = MakeJpeg(16, 16);
  for (const Case& c : cases) {
    std::vector<uint8_t> file = WithJfifDensity(plain, c.unit, c.density, c.density);
    if (c.exifUnit != 0) {
      TIOParamsVals w;
      w.EXIF_HASEXIF = true;
      w.SetEXIF_XRESOLUTION(72);
      w.SetEXIF_YRESOLUTION(72);
      std::vector<uint8_t> block;
      ASSERT_TRUE(BuildEXIFBlock(w, block));
      // The block is written in inches: its ResolutionUnit entry (296, one
      // SHORT) gets the case's unit.
      const std::vector<uint8_t> intel = {0x28, 0x01, 3, 0, 1, 0, 0, 0, 2, 0},
                                 motorola = {0x01, 0x28, 0, 3, 0, 0, 0, 1, 0, 2};
      auto at = std::search(block.begin(), block.end(), intel.begin(), intel.end());
      size_t value = 8;
      if (at == block.end()) at = std::search(block.begin(), block.end(), motorola.begin(), motorola.end()), value = 9;
      ASSERT_NE(at, block.end());
      *(at + long(value)) = uint8_t(c.exifUnit);
      file = WithSegment(file, 0xE1, block);
    }
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(file, p, d);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(p.DPIX, c.dpi) << "unit " << int(c.unit) << ", density " << c.density << ", EXIF unit " << c.exifUnit;
    EXPECT_EQ(p.DPIY, c.dpi) << "unit " << int(c.unit) << ", density " << c.density << ", EXIF unit " << c.exifUnit;
  }
}

// The EXIF block is the APP1 that says "Exif": an XMP packet before it does
// not hide the camera data (which a save would then leave out).
TEST(JpegCodec, ExifIsReadFromItsOwnApp1WhereverItStands) {
  TIOParamsVals w;
  w.EXIF_HASEXIF = true;
  w.EXIF_MAKE = "Kelvara";
  std::vector<uint8_t> exif;
  ASSERT_TRUE(BuildEXIFBlock(w, exif));
  const std::string xmpText = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>";
  const std::vector<uint8_t> xmp(xmpText.begin(), xmpText.end()), plain = MakeJpeg(32, 24);
  // WithSegment puts each block right after SOI: the last one added comes first.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool hasExif;
  } cases[] = {
      {"XMP before EXIF", WithSegment(WithSegment(plain, 0xE1, exif), 0xE1, xmp), true},
      {"EXIF before XMP", WithSegment(WithSegment(plain, 0xE1, xmp), 0xE1, exif), true},
      {"XMP alone", WithSegment(plain, 0xE1, xmp), false},
  };
  for (const auto& c : cases) {
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(c.file, p, d);
    ASSERT_FALSE(d.aborted) << c.name;
    EXPECT_EQ(p.EXIF_HASEXIF, c.hasExif) << c.name;
    EXPECT_EQ(p.EXIF_MAKE, c.hasExif ? "Kelvara" : "") << c.name;
    ASSERT_TRUE(p.JPEG_MARKERLIST) << c.name;
    EXPECT_EQ(p.JPEG_MARKERLIST->GetCount(), c.hasExif ? 2 : 1) << c.name << ": every APP1 kept";
  }
}

// What a save writes before the scans: the library's JFIF header (for CMYK
// too) and Adobe marker, then the kept markers in list order, APP14 left out;
// a second APP0 read from a file survives behind the new JFIF header.
TEST(JpegCodec, SavedHeaderMarkersAndKeptMarkersInOrder) {
  std::vector<uint8_t> file = MakeJpeg(16, 16);
  const size_t sos = MarkerAt(file, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  // A second APP0 right after the JFIF header.
  const size_t afterJfif = 2 + 2 + ((size_t(file[4]) << 8) | file[5]);
  const std::vector<uint8_t> second = {0xFF, 0xE0, 0x00, 0x07, 'X', 'T', 'R', 'A', 0};
  file.insert(file.begin() + long(afterJfif), second.begin(), second.end());
  TIOParamsVals read;
  Decoded d;
  DecodeBytes(file, read, d);
  ASSERT_FALSE(d.aborted);
  const TIEMarkerList& kept = *read.JPEG_MARKERLIST.Get();
  ASSERT_EQ(kept.IndexOfMarker(0xE0), 0);
  EXPECT_EQ(kept.GetMarkerLength(0), 5);
  EXPECT_EQ(std::memcmp(kept.GetMarkerData(0), "XTRA", 5), 0) << "only the second APP0 is kept";

  struct Case {
    int colorSpace;
    bool jfif, adobe;
  } cases[] = {{2, true, false}, {3, true, true}, {0, false, true}};
  for (const Case& c : cases) {
    TIOParamsVals w;
    w.JPEG_COLORSPACE = c.colorSpace;
    TIEMarkerList& list = w.JPEG_MARKERLIST.Obtain();
    const uint8_t iptc[] = {'8', 'B', 'I', 'M'}, exif[] = {'E', 'x', 'i', 'f', 0, 0}, adobe[] = {'A', 'd', 'o', 'b', 'e'};
    list.AddMarker(0xED, iptc, 4);
    list.AddMarker(0xEE, adobe, 5);
    list.AddMarker(0xE1, exif, 6);
    list.AddMarker(0xE0, kept.GetMarkerData(0), kept.GetMarkerLength(0));
    const std::vector<uint8_t> out = EncodeToBytes(d.bitmap, w);
    ASSERT_FALSE(out.empty()) << "colour space " << c.colorSpace;
    const size_t app14 = MarkerAt(out, 0xEE), app13 = MarkerAt(out, 0xED), app1 = MarkerAt(out, 0xE1);
    size_t header = 2;  // where the library's markers end
    if (c.jfif) {
      ASSERT_EQ(MarkerAt(out, 0xE0), 2u) << "colour space " << c.colorSpace;
      EXPECT_EQ(std::memcmp(&out[2 + 4], "JFIF", 5), 0) << "colour space " << c.colorSpace;
      header = 4;
    }
    EXPECT_EQ(app14 != std::string::npos, c.adobe) << "colour space " << c.colorSpace;
    if (c.adobe) {
      EXPECT_GE(app14, header - 2) << "colour space " << c.colorSpace;
      EXPECT_EQ(MarkerAt(out, 0xEE, app14 + 2), std::string::npos) << "the list's APP14 is not written";
      header = app14 + 2;
    }
    const size_t extra = MarkerAt(out, 0xE0, header);
    EXPECT_GE(app13, header) << "colour space " << c.colorSpace;
    EXPECT_LT(app13, app1) << "list order";
    EXPECT_LT(app1, extra) << "list order";
    ASSERT_LT(extra, MarkerAt(out, 0xDA));
    EXPECT_EQ(std::memcmp(&out[extra + 4], "XTRA", 5), 0);
  }
}

// IPTC records written by the JPEG writer come back from the reader whatever
// bytes the block's header holds: resource sizes of 0x1C (28 bytes of
// datasets) were once read as the start of the records.
TEST_F(JpegCodecOpen, IptcRecordsSurviveASaveAndReopen) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> records;  // record 2 datasets
  } cases[] = {
      {"a 16-byte caption", {{120, "A lake at sunset"}}},
      {"a caption and a keyword adding up to 28 bytes", {{120, "Stillness"}, {25, "ab"}}},
      {"a caption of another size", {{120, "Harbour at dawn, Trieste"}}},
  };
  for (const auto& c : cases) {
    TImagingIO writer;
    const auto picture = TestPicture(24, 16);
    writer.IEBitmap()->Assign(picture.get());
    for (const auto& [dataset, text] : c.records)
      writer.Params().IPTC_INFO.Obtain().AddItem(2, dataset, int32_t(text.size()), text.data());
    TMemoryStream stream;
    writer.SaveToStreamFormat(stream, ioJPEG);
    ASSERT_FALSE(writer.Aborting) << c.name << ": " << writer.AbortReason;
    stream.SetPosition(0);
    TImagingIO reader;
    reader.LoadFromStream(stream);
    ASSERT_FALSE(reader.Aborting) << c.name << ": " << reader.AbortReason;
    const TIEIPTCInfoList* iptc = reader.Params().IPTC_INFO.Get();
    EXPECT_NE(iptc, nullptr) << c.name;
    if (iptc == nullptr) continue;
    EXPECT_EQ(iptc->GetCount(), int(c.records.size()) + 1) << c.name << ": the version record and every dataset";
    if (iptc->GetCount() != int(c.records.size()) + 1) continue;
    EXPECT_EQ(iptc->GetDataSet(0), 0) << c.name;
    for (size_t i = 0; i < c.records.size(); ++i) {
      const int at = int(i) + 1;
      EXPECT_EQ(iptc->GetRecordNumber(at), 2) << c.name;
      EXPECT_EQ(iptc->GetDataSet(at), c.records[i].first) << c.name;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(iptc->GetItemData(at)), size_t(iptc->GetItemLength(at))),
                c.records[i].second)
          << c.name;
    }
  }
}
