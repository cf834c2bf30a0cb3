// Small hostile files: each is refused or read with the damaged mark, and
// none costs much more memory than the picture it really holds. Every case
// runs in a child process so that its peak memory can be measured alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/jpeg_transform.h"
#include "imageio/library_jpegs.h"
#include "imageio/synthetic_gifs.h"
#include "imageio/synthetic_metafiles.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

// ---- fixtures -------------------------------------------------------------------

void Be16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)}); }
void Le16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void Le32(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}
void Segment(std::vector<uint8_t>& v, uint8_t marker, const std::vector<uint8_t>& payload) {
  v.insert(v.end(), {0xFF, marker});
  Be16(v, uint32_t(payload.size() + 2));
  v.insert(v.end(), payload.begin(), payload.end());
}

// A JPEG without a scan: a frame header and `filler` bytes of nothing before
// its end (made here, so the repository keeps no megabytes).
std::vector<uint8_t> JpegWithoutScan(size_t filler) {
  std::vector<uint8_t> f = {0xFF, 0xD8};
  std::vector<uint8_t> dqt(65, 1);
  dqt[0] = 0;
  Segment(f, 0xDB, dqt);
  Segment(f, 0xC0, {8, 0x03, 0xE8, 0x03, 0xE8, 1, 1, 0x11, 0});
  f.resize(f.size() + filler, 0);
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

// A BMP that claims a picture and holds `rows` rows of it.
std::vector<uint8_t> BmpClaiming(int32_t w, int32_t h, int rows) {
  std::vector<uint8_t> f = {'B', 'M'};
  const uint32_t rowLength = uint32_t((w * 3 + 3) / 4 * 4);
  Le32(f, 54 + rowLength * uint32_t(h)), Le32(f, 0), Le32(f, 54);
  Le32(f, 40), Le32(f, uint32_t(w)), Le32(f, uint32_t(h)), Le16(f, 1), Le16(f, 24);
  Le32(f, 0), Le32(f, rowLength * uint32_t(h)), Le32(f, 2835), Le32(f, 2835), Le32(f, 0), Le32(f, 0);
  f.resize(f.size() + size_t(rows) * rowLength, 0x30);
  return f;
}

// RLE8 codes that end in the middle of the picture.
std::vector<uint8_t> TruncatedRle8() {
  std::vector<uint8_t> f = {'B', 'M'};
  std::vector<uint8_t> codes;
  for (int row = 0; row < 20; ++row) codes.insert(codes.end(), {100, uint8_t(row % 4), 0, 0});
  Le32(f, uint32_t(54 + 1024 + codes.size())), Le32(f, 0), Le32(f, 54 + 1024);
  Le32(f, 40), Le32(f, 100), Le32(f, 200), Le16(f, 1), Le16(f, 8);
  Le32(f, 1), Le32(f, uint32_t(codes.size())), Le32(f, 2835), Le32(f, 2835), Le32(f, 256), Le32(f, 0);
  for (int i = 0; i < 256; ++i) f.insert(f.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
  f.insert(f.end(), codes.begin(), codes.end());
  return f;
}

// A small real JPEG whose EXIF thumbnail claims 13000 x 13000 pixels (a tiny
// JPEG with its frame header's size changed).
std::vector<uint8_t> JpegWithHugeThumbnail() {
  TIEBitmap small(8, 8, ieRGB24), picture(64, 48, ieRGB24);
  TIOParamsVals p;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  TMemoryStream t, m;
  EncodeJpeg(t, small, p, rec);
  EncodeJpeg(m, picture, p, rec);
  std::vector<uint8_t> thumb(t.Memory(), t.Memory() + t.Size());
  for (size_t i = 2; i + 9 < thumb.size(); ++i)
    if (thumb[i] == 0xFF && thumb[i + 1] == 0xC0) {
      thumb[i + 5] = 0x32, thumb[i + 6] = 0xC8;  // 13000
      thumb[i + 7] = 0x32, thumb[i + 8] = 0xC8;
      break;
    }
  // EXIF: IFD 0 empty, IFD 1 with the thumbnail's offset and length.
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  Le16(tiff, 0), Le32(tiff, 14);                  // IFD 0 at 8: no entry, next at 14
  Le16(tiff, 2);                                  // IFD 1 at 14: two entries
  Le16(tiff, 513), Le16(tiff, 4), Le32(tiff, 1), Le32(tiff, 44);
  Le16(tiff, 514), Le16(tiff, 4), Le32(tiff, 1), Le32(tiff, uint32_t(thumb.size()));
  Le32(tiff, 0);
  tiff.insert(tiff.end(), thumb.begin(), thumb.end());  // at 44
  std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  std::vector<uint8_t> f = {0xFF, 0xD8};
  Segment(f, 0xE1, app1);
  f.insert(f.end(), m.Memory() + 2, m.Memory() + m.Size());
  return f;
}

// Headers of about 1 KB that declare 13000 x 13000 pixels (just under the
// shared limit), followed by `filler` bytes of data.
constexpr uint32_t kClaimed = 13000;
constexpr size_t kFiller = 900;

std::vector<uint8_t> PcxClaiming(bool runLength) {
  std::vector<uint8_t> f = {10, 5, uint8_t(runLength ? 1 : 0), 8};
  Le16(f, 0), Le16(f, 0), Le16(f, kClaimed - 1), Le16(f, kClaimed - 1), Le16(f, 72), Le16(f, 72);
  f.resize(65, 0);
  f.push_back(3);  // planes
  Le16(f, kClaimed);
  f.resize(128 + kFiller, 0x41);
  return f;
}

std::vector<uint8_t> PpmClaiming(char kind) {
  const std::string head = std::string("P") + kind + "\n13000 13000\n255\n";
  std::vector<uint8_t> f(head.begin(), head.end());
  f.resize(f.size() + kFiller, kind == '3' ? '7' : 0x41);
  if (kind == '3')
    for (size_t i = head.size(); i < f.size(); i += 2) f[i] = ' ';
  return f;
}

std::vector<uint8_t> TargaClaiming(uint8_t type) {
  std::vector<uint8_t> f = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Le16(f, kClaimed), Le16(f, kClaimed);
  f.insert(f.end(), {24, 0x20});
  f.resize(f.size() + kFiller, 0x85);  // runs of 6 pixels when run-length coded
  return f;
}

// A TIFF whose one strip declares the whole picture, of which the file holds `kFiller` bytes.
std::vector<uint8_t> TiffClaiming(uint16_t compression) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint16_t entries = 9;
  Le16(f, entries);
  const uint32_t data = 8 + 2 + entries * 12 + 4;
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    Le16(f, tag), Le16(f, type), Le32(f, 1);
    if (type == 3)
      Le16(f, value), Le16(f, 0);
    else
      Le32(f, value);
  };
  entry(256, 4, kClaimed), entry(257, 4, kClaimed), entry(258, 3, 8), entry(259, 3, compression);
  entry(262, 3, 1), entry(273, 4, data), entry(277, 3, 1), entry(278, 4, kClaimed);
  entry(279, 4, kClaimed * kClaimed);
  Le32(f, 0);
  f.resize(data + kFiller, 0x80);
  return f;
}

// An animation of small frames of 2 colours on a logical screen of
// screenW x screenH whose header may be damaged to a huge size.
struct GifFrameAt {
  int left, top, width, height;
};
std::vector<uint8_t> GifOnScreen(int screenW, int screenH, const std::vector<GifFrameAt>& frames) {
  gifs::Spec spec{screenW, screenH, gifs::kTwoColours, 0, {}, {}};
  for (size_t i = 0; i < frames.size(); ++i) {
    const GifFrameAt& at = frames[i];
    gifs::Frame f = gifs::Solid(at.left, at.top, at.width, at.height, uint8_t(i % 2));
    f.control = true;
    f.delay = 10;
    spec.frames.push_back(f);
  }
  return gifs::Build(spec);
}

std::vector<uint8_t> DataFile(const std::string& name) {
  std::ifstream in(testsupport::DataDir() / "hostile" / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ---- measuring -----------------------------------------------------------------------

// What a child reports back: the outcome bits and the picture's size.
struct Outcome {
  bool aborted = false, damaged = false;
  int32_t width = 0, height = 0;
  int64_t peakKB = 0;  // the child's peak resident size
  char reason[160] = {};  // why it was refused
};

// Runs `work` in a child process; its outcome comes back through a pipe.
Outcome InChild(const std::function<Outcome()>& work) {
  const testsupport::ChildRun<Outcome> run = testsupport::RunInChild(work);
  Outcome o = run.result;
  if (!run.finished) o.aborted = o.damaged = true, o.width = -1;  // the child died
  o.peakKB = run.peakKB;
  return o;
}

bool UnderSanitizer() { return testsupport::UnderAddressSanitizer(); }

class HostileFilesTest : public IOFrameTest {};

}  // namespace

TEST_F(HostileFilesTest, RefusedOrReadAsDamagedAtTheCostOfThePictureTheyHold) {
  const fs::path dir = testsupport::MakeTempDir("hostile");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool refused, damaged;
    bool paramsRefused;      // a parameter read needs the header only
    bool thumbnail = false;  // asked for the EXIF thumbnail
    int peakMB = 0;          // when set, the peak beyond an idle child stays below it whatever the picture
  };
  Case cases[] = {
      {"noscan.jpg", JpegWithoutScan(4 << 20), true, false, true},
      {"claims13000.bmp", BmpClaiming(13000, 13000, 0), true, false, false},
      {"huge-thumbnail.jpg", JpegWithHugeThumbnail(), false, false, false, true},
      {"arithmetic.jpg", DataFile("arithmetic_truncated.jpg"), false, true, false},
      {"progressive.jpg", DataFile("progressive_truncated.jpg"), false, true, false},
      {"rle8.bmp", TruncatedRle8(), false, true, false},
      {"claims13000-rle.pcx", PcxClaiming(true), true, false, false},
      {"claims13000.pcx", PcxClaiming(false), true, false, false},
      {"claims13000-raw.ppm", PpmClaiming('6'), true, false, false},
      {"claims13000-plain.ppm", PpmClaiming('3'), true, false, false},
      {"claims13000.tga", TargaClaiming(2), true, false, false},
      {"claims13000-rle.tga", TargaClaiming(10), true, false, false},
      {"claims13000.tif", TiffClaiming(1), true, false, false},
      {"claims13000-lzw.tif", TiffClaiming(5), true, false, false},
      {"claims13000-packbits.tif", TiffClaiming(32773), true, false, false},
      // Two frames in the corner of a 641 x 64984 screen, and two 8 x 8 frames
      // in opposite corners of a 2657 x 63488 one: shown as the part the
      // frames paint (a note says so); their data is whole, so not damaged.
      {"huge-screen.gif", GifOnScreen(641, 64984, {{0, 0, 40, 30}, {0, 0, 40, 30}}), false, false, false},
      {"corners.gif", GifOnScreen(2657, 63488, {{2649, 63480, 8, 8}, {0, 0, 8, 8}}), false, false, false, false, 100},
      {"frame100.emf", metafile::Emf(200, 100, {{false, 10, 10, 90, 90, 0x0000FF}}, 100), false, false, false},
  };
  const Outcome idle = InChild([] { return Outcome{}; });
  for (const Case& c : cases) {
    if (c.name != std::string("noscan.jpg")) { EXPECT_LT(c.bytes.size(), 20000u) << c.name << " is a small file"; }
    const fs::path file = dir / c.name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    for (bool paramsOnly : {false, true}) {
      const Outcome o = InChild([&] {
        TImagingIO io;
        io.Params().JPEG_GETEXIFTHUMBNAIL = c.thumbnail;
        if (paramsOnly)
          io.ReadParamsFromFile(file);
        else
          io.LoadFromFileDetected(file);
        Outcome o{io.Aborting, io.Damaged, io.IEBitmap()->GetWidth(), io.IEBitmap()->GetHeight(), 0, {}};
        std::strncpy(o.reason, io.AbortReason.c_str(), sizeof o.reason - 1);
        return o;
      });
      const std::string what = std::string(c.name) + (paramsOnly ? ", parameters" : ", load");
      ASSERT_GE(o.width, 0) << what << ": the reader crashed";
      EXPECT_EQ(o.aborted, paramsOnly ? c.paramsRefused : c.refused) << what << (o.reason[0] ? ": " : "") << o.reason;
      if (o.aborted) { EXPECT_EQ(std::string(o.reason).find("gave up"), std::string::npos) << what << ": " << o.reason; }
      if (!paramsOnly && !c.refused) {
        EXPECT_EQ(o.damaged, c.damaged) << what;
        EXPECT_GT(o.width, 0) << what;
      }
      if (c.thumbnail && !paramsOnly) { EXPECT_EQ(o.width, 64) << what << ": the picture, not the claimed thumbnail"; }
      if (UnderSanitizer()) continue;  // shadow memory says nothing about the reader
      const int64_t picture = int64_t(o.width) * o.height * 4;
      EXPECT_LT((o.peakKB - idle.peakKB) * 1024, (int64_t(64) << 20) + picture)
          << what << ": " << (o.peakKB - idle.peakKB) / 1024 << " MB beyond an idle child";
      if (c.peakMB > 0) {
        EXPECT_LT((o.peakKB - idle.peakKB) / 1024, c.peakMB)
            << what << ": " << (o.peakKB - idle.peakKB) / 1024 << " MB beyond an idle child";
      }
    }
  }
}

// A JPEG whose frame header claims far more rows than its data reaches opens
// with the damaged mark as the rows its data reaches, which the decoder
// learns where the data ends, before it fills the rows below in; so on the
// editor's road and on the browser's scaled one, whether the file is Huffman
// or arithmetic coded (the arithmetic decoder meets the end of the data
// without a word). One whose data reaches every row is read whole however
// small the file is, and one that misses little is read at its size with the
// damaged mark.
TEST_F(HostileFilesTest, JpegsAreReadAsFarAsTheirDataGoes) {
  const fs::path dir = testsupport::MakeTempDir("hostile-jpeg");
  const std::vector<uint8_t> progressive = LibraryJpeg({128, 96, true});
  const std::vector<uint8_t> arithmetic = LibraryJpeg({160, 120, false, true});
  const std::vector<uint8_t> arithmeticProgressive = LibraryJpeg({160, 120, true, true});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool damaged;
    int side;  // > 0: the browser's load, scaled to cover side x side
    int width, height;
  };
  const Case cases[] = {
      // The data of each fills part of the first row of blocks (16 rows).
      {"claims13000-progressive.jpg", ClaimingSize(progressive, 13000, 13000), true, 0, 13000, 16},
      {"claims13000-progressive-thumbnail.jpg", ClaimingSize(progressive, 13000, 13000), true, 160, 1625, 2},
      {"claims13000-progressive-grey.jpg", ClaimingSize(LibraryJpeg({128, 96, true, false, true}), 13000, 13000), true,
       0, 13000, 8},
      {"claims13000-baseline.jpg", ClaimingSize(LibraryJpeg({128, 96}), 13000, 13000), true, 0, 13000, 16},
      {"claims13000-arithmetic.jpg", ClaimingSize(arithmetic, 13000, 13000), true, 0, 13000, 16},
      // The arithmetic decoder makes every block of the rows past the data,
      // whatever the scale: it stops where the data ends.
      {"claims13000-arithmetic-thumbnail.jpg", ClaimingSize(arithmetic, 13000, 13000), true, 160, 1625, 2},
      {"claims13000-arithmetic-progressive.jpg", ClaimingSize(arithmeticProgressive, 13000, 13000), true, 0, 13000,
       16},
      // The coarse first scan of a smooth picture goes on from zero bits as
      // the close of a flat picture would; its later scans tell that its
      // data ends early.
      {"claims13000-arithmetic-progressive-smooth.jpg",
       ClaimingSize(LibraryJpeg({.width = 160, .height = 120, .progressive = true, .arithmetic = true, .photo = true}),
                    13000, 13000),
       true, 0, 13000, 16},
      // A thumbnail of a sequential Huffman-coded file costs only the rows
      // of the thumbnail (the decoder passes over the blocks past the data).
      {"claims13000-baseline-thumbnail.jpg", ClaimingSize(LibraryJpeg({128, 96}), 13000, 13000), true, 160, 1625, 1625},
      // The data that a restart marker cuts short resumes after it.
      {"short-restart-interval.jpg", ShortFirstRestartInterval(LibraryJpeg({6000, 4000, false, false, false, true, 1})),
       true, 0, 6000, 4000},
      // Half the first scan of a small picture: little is missing.
      {"half-dc-scan.jpg", CutInFirstScan(LibraryJpeg({640, 480, true}), 0.5), true, 0, 640, 480},
      // Half of a small arithmetic-coded picture, whose end of image follows.
      {"half-arithmetic.jpg", FirstPartWithItsEnd(LibraryJpeg({640, 480, false, true}), 0.5), true, 0, 640, 480},
      // ... and of one whose components are in scans of their own, whose
      // data ends in the last scan.
      {"arithmetic-last-scan-cut.jpg",
       FirstPartWithItsEnd(LibraryJpeg({.width = 320, .height = 240, .arithmetic = true, .scanEach = true}), 0.95),
       true, 0, 320, 240},
      // Flat 4000 x 4000 pictures in a few hundred bytes, every row there:
      // the decoder meets the end of their data in the first rows and makes
      // the rest from what it has, as their encoder meant.
      {"flat-arithmetic-progressive.jpg", LibraryJpeg({4000, 4000, true, true, true, true}), false, 0, 4000, 4000},
      {"flat-arithmetic-progressive-colour.jpg", LibraryJpeg({4000, 4000, true, true, false, true}), false, 0, 4000,
       4000},
      {"flat-arithmetic.jpg", LibraryJpeg({4000, 4000, false, true, true, true}), false, 0, 4000, 4000},
      {"whole-arithmetic-progressive.jpg", arithmeticProgressive, false, 0, 160, 120},
  };
  const Outcome idle = InChild([] { return Outcome{}; });
  for (const Case& c : cases) {
    const fs::path file = dir / c.name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    const Outcome o = InChild([&] {
      TImagingIO io;
      if (c.side > 0) {
        io.Params().WIDTH = io.Params().HEIGHT = c.side;
        io.Params().JPEG_SCALE = 0;
      }
      io.LoadFromFileDetected(file);
      Outcome o{io.Aborting, io.Damaged, io.IEBitmap()->GetWidth(), io.IEBitmap()->GetHeight(), 0, {}};
      std::strncpy(o.reason, io.AbortReason.c_str(), sizeof o.reason - 1);
      return o;
    });
    ASSERT_GE(o.width, 0) << c.name << ": the reader crashed";
    EXPECT_FALSE(o.aborted) << c.name << ": " << o.reason;
    EXPECT_EQ(o.damaged, c.damaged) << c.name;
    EXPECT_EQ(o.width, c.width) << c.name;
    EXPECT_EQ(o.height, c.height) << c.name;
    if (UnderSanitizer()) continue;
    const int64_t picture = int64_t(o.width) * o.height * 4;
    EXPECT_LT((o.peakKB - idle.peakKB) * 1024, (int64_t(64) << 20) + picture)
        << c.name << ": " << (o.peakKB - idle.peakKB) / 1024 << " MB beyond an idle child";
  }
}

// Comment segments hold no picture: the allowance for rows a file's data
// misses counts the coded data of its scans only. 10 KB of data behind 1 MB
// of comments, claiming 13000 x 13000, opens as the same file without the
// comments does, at the same cost.
TEST_F(HostileFilesTest, CommentsBuyAJpegNoAllowanceForMissingRows) {
  const fs::path dir = testsupport::MakeTempDir("hostile-padded");
  for (const bool progressive : {false, true}) {
    const std::vector<uint8_t> bare = ClaimingSize(
        LibraryJpeg({.width = 272, .height = 204, .progressive = progressive, .photo = true}), 13000, 13000);
    std::vector<uint8_t> padded = bare;
    for (int i = 0; i < 16; ++i) {
      std::vector<uint8_t> comment = {0xFF, 0xFE, 0xFF, 0xFF};
      comment.resize(65537, 'c');
      padded.insert(padded.begin() + 2, comment.begin(), comment.end());
    }
    Outcome o[2];
    for (int i = 0; i < 2; ++i) {
      const fs::path file = dir / (i == 0 ? "bare.jpg" : "padded.jpg");
      const std::vector<uint8_t>& bytes = i == 0 ? bare : padded;
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      o[i] = InChild([&] {
        TImagingIO io;
        io.LoadFromFileDetected(file);
        Outcome r{io.Aborting, io.Damaged, io.IEBitmap()->GetWidth(), io.IEBitmap()->GetHeight(), 0, {}};
        std::strncpy(r.reason, io.AbortReason.c_str(), sizeof r.reason - 1);
        return r;
      });
    }
    const char* kind = progressive ? "progressive" : "baseline";
    ASSERT_GE(o[1].width, 0) << kind << ": the reader crashed";
    EXPECT_FALSE(o[1].aborted) << kind << ": " << o[1].reason;
    EXPECT_TRUE(o[1].damaged) << kind;
    EXPECT_EQ(o[1].width, o[0].width) << kind;
    EXPECT_EQ(o[1].height, o[0].height) << kind << ": the rows the data reaches";
    if (UnderSanitizer()) continue;
    EXPECT_LT((o[1].peakKB - o[0].peakKB) / 1024, 16)
        << kind << ": " << o[1].peakKB / 1024 << " MB against " << o[0].peakKB / 1024 << " MB without the comments";
  }
}

// The browser's lossless turn holds the coefficients of the whole picture
// twice: a file whose data ends long before its rows is refused where it ends.
TEST_F(HostileFilesTest, ALosslessTurnOfAJpegWhoseDataEndsEarlyIsRefusedAtASmallCost) {
  const std::vector<uint8_t> claims = ClaimingSize(LibraryJpeg({128, 96, true}), 13000, 13000);
  const std::vector<uint8_t> whole = LibraryJpeg({640, 480, true});
  const Outcome idle = InChild([] { return Outcome{}; });
  for (const auto* file : {&claims, &whole}) {
    const Outcome o = InChild([&] {
      TMemoryStream source, dest;
      source.WriteBuffer(file->data(), int64_t(file->size()));
      source.SetPosition(0);
      bool abort = false;
      TIEProgressRec rec;
      rec.Aborting = &abort;
      TransformJpegLossless(source, dest, rec, TIEJpegRect{}, 2, false, jtRotate90);
      Outcome o{abort, false, int32_t(dest.Size()), 0, 0, {}};
      std::strncpy(o.reason, IEJpegLastError().c_str(), sizeof o.reason - 1);
      return o;
    });
    const bool hostile = file == &claims;
    ASSERT_GE(o.width, 0) << "the transform crashed";
    EXPECT_EQ(o.aborted, hostile) << o.reason;
    if (hostile) {
      EXPECT_EQ(std::string(o.reason).rfind("the file is damaged: the data of scan 1 ends at byte ", 0), 0u) << o.reason;
    }
    if (UnderSanitizer() || !hostile) continue;
    EXPECT_LT((o.peakKB - idle.peakKB) / 1024, 64) << (o.peakKB - idle.peakKB) / 1024 << " MB beyond an idle child";
  }
}
