#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "common/test_support.h"
#include "imageio/exif_block.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_metadata.h"
#include "imageio/jpeg_test_util.h"
#include "imageio/jpeg_transform.h"
#include "imageio/library_jpegs.h"
#include "imaging/iptc_info.h"
#include "platform/exceptions.h"

namespace {
std::vector<uint8_t> Seg(uint8_t m, std::vector<uint8_t> payload) {
  std::vector<uint8_t> s(4 + payload.size());
  s[0] = 0xFF;
  s[1] = m;
  s[2] = uint8_t((payload.size() + 2) >> 8);
  s[3] = uint8_t(payload.size() + 2);
  std::copy(payload.begin(), payload.end(), s.begin() + 4);
  return s;
}
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Marker codes of the segments before the scan.
std::vector<int> Markers(const uint8_t* d, int64_t n) {
  std::vector<int> out;
  int64_t pos = 2;
  while (pos + 4 <= n && d[pos] == 0xFF && d[pos + 1] != 0xDA) {
    out.push_back(d[pos + 1]);
    pos += 2 + ((int64_t(d[pos + 2]) << 8) | d[pos + 3]);
  }
  return out;
}
struct Copy {
  bool ok;
  std::vector<int> markers;
};
Copy RunIPTC(const std::vector<uint8_t>& file, const TIEIPTCInfoList& list) {
  TMemoryStream src, dst;
  src.WriteBuffer(file.data(), int64_t(file.size()));
  src.SetPosition(0);
  TIEProgressRec rec;
  const bool ok = ReplaceJpegIPTC(src, dst, list, rec);
  return {ok, Markers(dst.Memory(), dst.Size())};
}
const std::vector<uint8_t> kSOI = {0xFF, 0xD8}, kTail = {0xFF, 0xDA, 0, 2, 1, 2, 3, 0xFF, 0xD9};
}  // namespace

TEST(JpegSegments, IptcReplacementPlacesAndRemoves) {
  TIEIPTCInfoList list;
  list.AddItem(2, 120, 3, "cap");
  const auto app0 = Seg(0xE0, {'J', 'F', 'I', 'F', 0}), app1 = Seg(0xE1, {'E', 'x', 'i', 'f', 0, 0}),
             app1b = Seg(0xE1, {'E', 'x', 'i', 'f', 0, 0, 2}), app13 = Seg(0xED, {'o', 'l', 'd'}), dqt = Seg(0xDB, {0});
  Copy c = RunIPTC(Join({kSOI, app0, app1, app13, dqt, kTail}), list);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.markers, std::vector<int>({0xE0, 0xED, 0xE1, 0xDB}));
  c = RunIPTC(Join({kSOI, app1, app1b, dqt, kTail}), list);
  EXPECT_EQ(c.markers, std::vector<int>({0xE1, 0xED, 0xDB})) << "only the first EXIF APP1 stays";
  c = RunIPTC(Join({kSOI, dqt, kTail}), list);
  EXPECT_FALSE(c.ok) << "no place for the segment";
  EXPECT_EQ(c.markers, std::vector<int>({0xDB}));
  c = RunIPTC(Join({kSOI, app0, app13, dqt, kTail}), TIEIPTCInfoList());
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.markers, std::vector<int>({0xE0, 0xDB})) << "an empty list removes APP13";
  c = RunIPTC(Join({kSOI, app0, {0xFF, 0x05}, dqt, kTail}), list);
  EXPECT_FALSE(c.ok) << "a forbidden marker stops the copy";
  TIEIPTCInfoList huge;
  std::vector<uint8_t> big(70000, 'x');
  huge.AddItem(2, 120, int(big.size()), big.data());
  c = RunIPTC(Join({kSOI, app0, app13, dqt, kTail}), huge);
  EXPECT_FALSE(c.ok) << "a block longer than one segment is refused, not cut";
}

// An XMP packet in APP1 is not an EXIF block: writing IPTC or EXIF into a
// file keeps it wherever it stands, and a second EXIF block goes.
TEST(JpegSegments, XmpBlocksSurviveTheReplacements) {
  const std::string xmpText = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>";
  const std::vector<uint8_t> xmpData(xmpText.begin(), xmpText.end());
  const auto app0 = Seg(0xE0, {'J', 'F', 'I', 'F', 0}), exif = Seg(0xE1, {'E', 'x', 'i', 'f', 0, 0, 1}),
             exif2 = Seg(0xE1, {'E', 'x', 'i', 'f', 0, 0, 2}), xmp = Seg(0xE1, xmpData), dqt = Seg(0xDB, {0});
  // The segments before the scan as "E0", "ED", "DB", "Exif1", "Exif2", "XMP"
  // (the new EXIF block as "ExifNew").
  auto names = [](const TMemoryStream& s) {
    std::vector<std::string> out;
    const uint8_t* d = s.Memory();
    int64_t pos = 2;
    while (pos + 4 <= s.Size() && d[pos] == 0xFF && d[pos + 1] != 0xDA) {
      const int64_t length = (int64_t(d[pos + 2]) << 8) | d[pos + 3];
      const uint8_t m = d[pos + 1];
      std::string name = m == 0xE0 ? "E0" : m == 0xED ? "ED" : m == 0xDB ? "DB" : "?";
      if (m == 0xE1) {
        const std::string payload(reinterpret_cast<const char*>(d + pos + 4), size_t(length - 2));
        name = payload.rfind("Exif", 0) != 0 ? "XMP" : payload.size() == 7 ? "Exif" + std::to_string(payload[6]) : "ExifNew";
      }
      out.push_back(name);
      pos += 2 + length;
    }
    return out;
  };
  TIEIPTCInfoList list;
  list.AddItem(2, 120, 3, "cap");
  TIOParamsVals exifParams;
  exifParams.EXIF_HASEXIF = true;
  exifParams.EXIF_MAKE = "Maker";
  using Names = std::vector<std::string>;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    Names afterIptc, afterExif;
  } cases[] = {
      {"EXIF then XMP", Join({kSOI, exif, xmp, dqt, kTail}), {"Exif1", "ED", "XMP", "DB"}, {"ExifNew", "XMP", "DB"}},
      {"XMP then EXIF", Join({kSOI, xmp, exif, dqt, kTail}), {"XMP", "ED", "Exif1", "DB"}, {"ExifNew", "XMP", "DB"}},
      {"JFIF, EXIF, XMP, EXIF", Join({kSOI, app0, exif, xmp, exif2, dqt, kTail}),
       {"E0", "ED", "Exif1", "XMP", "DB"}, {"E0", "ExifNew", "XMP", "DB"}},
      {"JFIF, XMP", Join({kSOI, app0, xmp, dqt, kTail}), {"E0", "ED", "XMP", "DB"}, {"E0", "ExifNew", "XMP", "DB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream src, dst, dst2;
    src.WriteBuffer(c.file.data(), int64_t(c.file.size()));
    src.SetPosition(0);
    TIEProgressRec rec;
    EXPECT_TRUE(ReplaceJpegIPTC(src, dst, list, rec));
    EXPECT_EQ(names(dst), c.afterIptc);
    src.SetPosition(0);
    EXPECT_TRUE(ReplaceJpegEXIF(src, dst2, exifParams, rec));
    EXPECT_EQ(names(dst2), c.afterExif);
  }
}

// After each marker the copy reports how far it is into the source, once per
// new percent; a forbidden marker ends the copy without a further report.
TEST(JpegSegments, ProgressFollowsTheMarkersAndStopsAtAForbiddenOne) {
  TIEIPTCInfoList list;
  list.AddItem(2, 120, 3, "cap");
  const auto app0 = Seg(0xE0, {'J', 'F', 'I', 'F', 0}), dqt = Seg(0xDB, {0});
  // SOI ends at 2, APP0 at 11; the whole file is 27 bytes (25 with FF 05 left out).
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<int> reports;
  } cases[] = {
      {"forbidden marker", Join({kSOI, app0, {0xFF, 0x05}, dqt, kTail}), {2 * 100 / 27, 11 * 100 / 27}},
      {"whole file", Join({kSOI, app0, dqt, kTail}), {2 * 100 / 25, 11 * 100 / 25, 16 * 100 / 25, 20 * 100 / 25, 100}},
  };
  for (const auto& c : cases) {
    TMemoryStream src, dst;
    src.WriteBuffer(c.file.data(), int64_t(c.file.size()));
    src.SetPosition(0);
    std::vector<int> seen;
    TIEProgressRec rec;
    rec.OnProgress = [&](void*, int percent) { seen.push_back(percent); };
    ReplaceJpegIPTC(src, dst, list, rec);
    EXPECT_EQ(seen, c.reports) << c.name;
  }
}

// A file cut right after an FF: the FF has no code byte, and the copy ends
// before it.
TEST(JpegSegments, AnFFWithoutItsCodeEndsTheCopy) {
  TIEIPTCInfoList list;
  list.AddItem(2, 120, 3, "cap");
  const auto app0 = Seg(0xE0, {'J', 'F', 'I', 'F', 0});
  const std::vector<uint8_t> cut = Join({kSOI, app0, {0xFF, 0xDA, 0, 2, 1, 2, 3, 0xFF}});
  TMemoryStream src, dst;
  src.WriteBuffer(cut.data(), int64_t(cut.size()));
  src.SetPosition(0);
  TIEProgressRec rec;
  EXPECT_TRUE(ReplaceJpegIPTC(src, dst, list, rec));
  ASSERT_GT(dst.Size(), 3);
  const uint8_t* d = dst.Memory();
  const int64_t n = dst.Size();
  EXPECT_EQ((std::vector<uint8_t>(d + n - 3, d + n)), (std::vector<uint8_t>{1, 2, 3})) << "the lone FF is not written";
}

// A segment to copy that runs past the end of the source raises the stream
// read error, as does a length the end cuts off; a dropped one running past
// the end stops the copy with false (passing over it would write the file
// without everything after its start, as a success).
TEST(JpegSegments, ASegmentRunningPastTheEndRaisesTheStreamReadError) {
  TIEIPTCInfoList list;
  list.AddItem(2, 120, 3, "cap");
  const auto app0 = Seg(0xE0, {'J', 'F', 'I', 'F', 0});
  std::vector<uint8_t> longDqt = Seg(0xDB, std::vector<uint8_t>(40, 1)), longApp13 = Seg(0xED, std::vector<uint8_t>(40, 1));
  longDqt.resize(20);
  longApp13.resize(20);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool raises;
  } cases[] = {
      {"copied segment past the end", Join({kSOI, app0, longDqt}), true},
      {"length cut off", Join({kSOI, app0, {0xFF, 0xDB, 0x00}}), true},
      {"dropped segment past the end", Join({kSOI, app0, longApp13}), false},
  };
  for (const auto& c : cases) {
    TMemoryStream src, dst;
    src.WriteBuffer(c.file.data(), int64_t(c.file.size()));
    src.SetPosition(0);
    TIEProgressRec rec;
    bool raised = false, ok = true;
    try {
      ok = ReplaceJpegIPTC(src, dst, list, rec);
    } catch (const EReadError&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.raises) << c.name;
    if (!raised) {
      EXPECT_FALSE(ok) << c.name << ": the copy stops as bad";
    }
  }
}

// EXIF replacement refuses a block that one segment cannot hold with its
// thumbnail: the thumbnail is not dropped to make it fit.
TEST(JpegSegments, ExifReplacementRefusesABlockTooLongForOneSegment) {
  const auto app0 = Seg(0xE0, {'J', 'F', 'I', 'F', 0}), app1 = Seg(0xE1, {'E', 'x', 'i', 'f', 0, 0}),
             dqt = Seg(0xDB, {0});
  const std::vector<uint8_t> file = Join({kSOI, app0, app1, dqt, kTail});
  auto noisy = std::make_unique<TIEBitmap>(400, 400, ieRGB24);
  uint32_t r = 1;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 1200; ++x) noisy->GetScanline(y)[x] = uint8_t((r = r * 1103515245u + 12345u) >> 24);
  const struct {
    const char* name;
    std::unique_ptr<TIEBitmap> thumbnail;
    bool placed;
  } cases[] = {
      {"small thumbnail", TestPicture(40, 30), true},
      {"thumbnail too big for the segment", std::move(noisy), false},
  };
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.EXIF_HASEXIF = true;
    p.EXIF_MAKE = "Maker";
    p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
    p.EXIF_THUMBNAIL->Assign(c.thumbnail.get());
    TMemoryStream src, dst;
    src.WriteBuffer(file.data(), int64_t(file.size()));
    src.SetPosition(0);
    TIEProgressRec rec;
    EXPECT_EQ(ReplaceJpegEXIF(src, dst, p, rec), c.placed) << c.name;
    if (!c.placed) {
      EXPECT_EQ(dst.Size(), 0) << c.name << ": nothing written";
      continue;
    }
    const std::vector<int> markers = Markers(dst.Memory(), dst.Size());
    ASSERT_EQ(markers, std::vector<int>({0xE0, 0xE1, 0xDB})) << c.name;
    const int64_t at = 2 + 2 + 2 + 5;  // SOI, APP0
    const int64_t length = (int64_t(dst.Memory()[at + 2]) << 8) | dst.Memory()[at + 3];
    TIOParamsVals back;
    ASSERT_EQ(ParseEXIFBlock(dst.Memory() + at + 4, length - 2, back), 1) << c.name;
    EXPECT_EQ(back.EXIF_MAKE, "Maker") << c.name;
    ASSERT_TRUE(back.EXIF_THUMBNAIL) << c.name;
    EXPECT_EQ(back.EXIF_THUMBNAIL->GetWidth(), 40) << c.name;
  }
}

TEST(JpegSegments, MeasureLengthStopsAtTheEndOfImage) {
  std::vector<uint8_t> jpeg = MakeJpeg(16, 16);
  const size_t n = jpeg.size();
  jpeg.insert(jpeg.end(), {1, 2, 3, 0xFF, 0xD9});
  TMemoryStream s;
  s.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
  s.SetPosition(0);
  EXPECT_EQ(MeasureJpegLength(s), int64_t(n));
}

namespace {
// A stream over memory that counts what its readers ask for.
class TCountingStream : public TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    largest = std::max(largest, count);
    const int64_t got = TMemoryStream::Read(buffer, count);
    total += std::max<int64_t>(got, 0);
    return got;
  }
  int64_t largest = 0, total = 0;
};
}  // namespace

TEST(JpegSegments, MeasureLengthReadsAsItGoes) {
  // A JPEG at position 5, fill bytes before its end, then 4 MB of other data.
  std::vector<uint8_t> jpeg = MakeJpeg(16, 16);
  jpeg.insert(jpeg.end() - 2, {0xFF, 0xFF});
  TCountingStream s;
  const std::vector<uint8_t> before(5, 7);
  s.WriteBuffer(before.data(), 5);
  s.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
  const std::vector<uint8_t> after(4 << 20, 0x55);
  s.WriteBuffer(after.data(), int64_t(after.size()));
  s.SetPosition(5);
  s.largest = s.total = 0;
  EXPECT_EQ(MeasureJpegLength(s), int64_t(jpeg.size())) << "up to and including the end of image";
  EXPECT_EQ(s.Position(), 5);
  EXPECT_LE(s.largest, 8192) << "read through a small buffer";
  // A buffer refill for every segment skipped, but never the 4 MB after.
  EXPECT_LT(s.total, 256 * 1024) << "the data after the picture is never read";
}

namespace {
struct Result {
  bool aborted = false;
  int w = 0, h = 0;
};
Result Transform(const std::vector<uint8_t>& jpeg, int code, TIEJpegRect rect = {}, bool grayscale = false) {
  TMemoryStream src, dst;
  src.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
  src.SetPosition(0);
  Result r;
  TIEProgressRec rec;
  rec.Aborting = &r.aborted;
  TransformJpegLossless(src, dst, rec, rect, 2, grayscale, code);
  if (r.aborted) return r;
  TIOParamsVals p;
  Decoded d;
  DecodeBytes(std::vector<uint8_t>(dst.Memory(), dst.Memory() + dst.Size()), p, d, true);
  r.aborted = d.aborted;
  r.w = p.WIDTH, r.h = p.HEIGHT;
  return r;
}
}  // namespace

TEST(JpegLossless, SizesPerTransformAndTrimming) {
  const std::vector<uint8_t> odd = MakeJpeg(100, 75);  // 4:2:0, 16 x 16 MCUs
  const std::vector<uint8_t> even = MakeJpeg(64, 48);
  struct Case {
    const std::vector<uint8_t>* file;
    int code;
    bool aborted;
    int w, h;
  } cases[] = {
      {&odd, jtRotate90, false, 64, 100},         {&odd, jtTranspose, false, 75, 100},
      {&odd, jtRotate180, false, 96, 64},         {&odd, jtFlipHorizontal, false, 96, 75},
      {&odd, jtRotate270, false, 75, 96},         {&even, jtRotate90, false, 48, 64},
      {&even, jtTransverse, false, 48, 64},       {&even, jtNone, false, 64, 48},
  };
  for (const Case& c : cases) {
    const Result r = Transform(*c.file, c.code);
    EXPECT_EQ(r.aborted, c.aborted) << "code " << c.code;
    if (!c.aborted) {
      EXPECT_EQ(r.w, c.w) << "code " << c.code;
      EXPECT_EQ(r.h, c.h) << "code " << c.code;
    }
  }
  const Result crop = Transform(MakeJpeg(64, 64), jtCrop, TIEJpegRect{10, 10, 29, 29});
  EXPECT_FALSE(crop.aborted);
  EXPECT_EQ(crop.w, 32);
  EXPECT_EQ(crop.h, 32);
  const Result edge = Transform(MakeJpeg(100, 75), jtCrop, TIEJpegRect{90, 60, 99, 74});
  EXPECT_EQ(edge.w, 20) << "never past the picture's own edge";
  EXPECT_EQ(edge.h, 27) << "rows 48 to 74: two MCU rows cut at the bottom edge";
  const Result left = Transform(MakeJpeg(64, 64), jtCrop, TIEJpegRect{-20, -3, 9, 20});
  EXPECT_EQ(left.w, 16) << "a rectangle reaching out to the left is clipped there: columns 0 to 9";
  EXPECT_EQ(left.h, 32) << "rows 0 to 20";
  // Right left of left: the width counts from x mod MCU; nothing left to
  // cover gives 0 MCUs and the picture's own width, from the corner's MCU.
  const struct {
    TIEJpegRect rect;
    bool aborted;
    int w, h;
  } turned[] = {
      {TIEJpegRect{10, 10, 5, 5}, false, 16, 16},
      // Nothing to cover: from the MCU holding the corner to the picture's edge.
      {TIEJpegRect{20, 20, 5, 5}, false, 48, 48},
      {TIEJpegRect{40, 0, 30, 15}, false, 32, 16},
      {TIEJpegRect{0, 50, 20, 40}, false, 32, 16},
      {TIEJpegRect{70, 0, 80, 10}, true, 0, 0},
  };
  for (const auto& c : turned) {
    const Result r = Transform(MakeJpeg(64, 64), jtCrop, c.rect);
    EXPECT_EQ(r.aborted, c.aborted) << c.rect.Left << "," << c.rect.Top;
    if (!c.aborted) {
      EXPECT_EQ(r.w, c.w) << c.rect.Left << "," << c.rect.Top;
      EXPECT_EQ(r.h, c.h) << c.rect.Left << "," << c.rect.Top;
    }
  }
}

// A crop keeps the file's MCUs (16 x 16 in a 4:2:0 file) also when the
// result is greyscale, whose own MCUs are 8 x 8.
TEST(JpegLossless, GreyscaleCropKeepsTheFilesMCUs) {
  const std::vector<uint8_t> file = MakeJpeg(64, 64);  // 4:2:0
  const struct {
    TIEJpegRect rect;
    int w, h;
  } cases[] = {
      {TIEJpegRect{10, 10, 29, 29}, 32, 32},  // from (0, 0): two MCUs cover 10 + 20 pixels
      {TIEJpegRect{20, 4, 35, 9}, 32, 16},    // from (16, 0)
      {TIEJpegRect{40, 40, 63, 63}, 32, 32},  // from (32, 32) to the edge
  };
  for (const auto& c : cases) {
    for (bool grayscale : {false, true}) {
      const Result r = Transform(file, jtCrop, c.rect, grayscale);
      ASSERT_FALSE(r.aborted) << c.rect.Left << "," << c.rect.Top;
      EXPECT_EQ(r.w, c.w) << c.rect.Left << "," << c.rect.Top << (grayscale ? " grey" : " colour");
      EXPECT_EQ(r.h, c.h) << c.rect.Left << "," << c.rect.Top << (grayscale ? " grey" : " colour");
    }
  }
}

// Trimming is always on; a picture without one whole MCU along
// the edge a transform trims cannot be transformed, and says so.
// A library error fails the transform with the message table's text: a "?"
// where the library would put a number.
TEST(JpegLossless, ReasonsForLibraryErrorsAreTheTableTexts) {
  const std::vector<TLibraryErrorJpeg> cases = LibraryErrorJpegs();
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    EXPECT_TRUE(Transform(c.bytes, jtRotate90).aborted) << c.name;
    EXPECT_EQ(IEJpegLastError(), c.reason) << c.name;
  }
}

TEST(JpegLossless, TrimmingIsAlwaysOnAndNeverLeavesNothing) {
  const std::vector<uint8_t> narrow = MakeJpeg(12, 40);  // 4:2:0: less than one 16-pixel MCU across
  TMemoryStream src, dst;
  src.WriteBuffer(narrow.data(), int64_t(narrow.size()));
  struct Case {
    int code;
    bool aborted;
    int w, h;
  } cases[] = {{jtRotate90, false, 32, 12},  // the bottom partial MCU row dropped
               {jtFlipVertical, false, 12, 32},
               {jtTranspose, false, 40, 12},
               {jtRotate270, true, 0, 0},  // the right column would go, and it is all there is
               {jtFlipHorizontal, true, 0, 0},
               {jtRotate180, true, 0, 0}};
  for (const Case& c : cases) {
    src.SetPosition(0);
    dst.SetSize(0);
    dst.SetPosition(0);
    bool aborted = false;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    TransformJpegLossless(src, dst, rec, TIEJpegRect{}, 2, false, c.code);
    EXPECT_EQ(aborted, c.aborted) << "code " << c.code;
    if (c.aborted) {
      EXPECT_NE(IEJpegLastError().find("12 x 40 pixels) is smaller than one whole MCU (16 x 16"),
                std::string::npos)
          << IEJpegLastError();
      continue;
    }
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(std::vector<uint8_t>(dst.Memory(), dst.Memory() + dst.Size()), p, d, true);
    EXPECT_EQ(p.WIDTH, c.w) << "code " << c.code;
    EXPECT_EQ(p.HEIGHT, c.h) << "code " << c.code;
  }
  TMemoryStream text, out;
  text.WriteBuffer("not a picture", 13);
  text.SetPosition(0);
  bool aborted = false;
  TIEProgressRec rec;
  rec.Aborting = &aborted;
  TransformJpegLossless(text, out, rec, TIEJpegRect{}, 2, false, jtRotate90);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(IEJpegLastError(), "the file holds no JPEG picture");
}

TEST(JpegLossless, FailedFileTransformLeavesTheOriginal) {
  const auto dir = testsupport::MakeTempDir("jpegxf");
  const auto file = dir / "pic.jpg";
  const std::vector<uint8_t> odd = MakeJpeg(100, 75);
  // A file that holds no JPEG picture is refused and stays as it is.
  const std::vector<uint8_t> cut{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'};
  {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), long(cut.size()));
  }
  EXPECT_FALSE(TransformJpegFile(file, jtRotate90, false, {}, 2));
  {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, cut);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";
  {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(odd.data()), long(odd.size()));
  }
  EXPECT_TRUE(TransformJpegFile(file, jtRotate90, false, {}, 2));
  TIOParamsVals p;
  Decoded d;
  std::ifstream in2(file, std::ios::binary);
  DecodeBytes(std::vector<uint8_t>((std::istreambuf_iterator<char>(in2)), {}), p, d, true);
  EXPECT_EQ(p.WIDTH, 64);
  EXPECT_EQ(p.HEIGHT, 100);
}

// Warnings of the source's data (cut short, bytes passed over) do not stop
// the transform: whichever coding, the result is a whole file of the
// turned size, the missing part as the library filled it in.
TEST(JpegLossless, ASourceWithDamagedDataIsStillTransformed) {
  const std::vector<uint8_t> sequential = LibraryJpeg({.width = 640, .height = 480, .photo = true});
  const std::vector<uint8_t> progressive = LibraryJpeg({.width = 640, .height = 480, .progressive = true, .photo = true});
  const std::vector<uint8_t> arithmetic =
      LibraryJpeg({.width = 640, .height = 480, .progressive = true, .arithmetic = true, .sky = true});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int width, height;  // of the turned result
  } cases[] = {
      {"whole sequential", sequential, 480, 640},
      {"whole progressive", progressive, 480, 640},
      {"whole arithmetic progressive", arithmetic, 480, 640},
      {"sequential cut to half", FirstPart(sequential, 0.5), 480, 640},
      {"progressive cut to 90 %", FirstPart(progressive, 0.9), 480, 640},
      {"arithmetic cut to 3 %, then an end of image", FirstPartWithItsEnd(arithmetic, 0.03), 480, 640},
      {"frame of half the rows", WithFrameSize(sequential, 640, 240), 240, 640},
  };
  for (const auto& c : cases) {
    TMemoryStream src, dst;
    src.WriteBuffer(c.bytes.data(), int64_t(c.bytes.size()));
    src.SetPosition(0);
    bool aborted = false;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    TransformJpegLossless(src, dst, rec, TIEJpegRect{}, 2, false, jtRotate90);
    ASSERT_FALSE(aborted) << c.name << ": " << IEJpegLastError();
    TIOParamsVals p;
    Decoded d;
    DecodeBytes(std::vector<uint8_t>(dst.Memory(), dst.Memory() + dst.Size()), p, d);
    EXPECT_FALSE(d.aborted) << c.name;
    EXPECT_EQ(d.bitmap.GetWidth(), c.width) << c.name;
    EXPECT_EQ(d.bitmap.GetHeight(), c.height) << c.name;
  }
}
