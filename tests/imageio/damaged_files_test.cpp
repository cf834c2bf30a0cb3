// Damaged files say so. Every cut of a small valid file either is refused
// with a reason that says what is wrong (never the bare "reader gave up"),
// or reads with the damaged mark, or - when only bytes after the picture
// were lost - gives the very picture of the whole file. Headers that claim
// what no picture has, or more than the data holds, are refused or marked.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/claiming_files.h"
#include "imageio/codec_test_util.h"
#include "imageio/every_cut.h"
#include "imageio/imageio_fixture.h"
#include "imageio/jpeg2000_test_util.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/synthetic_metafiles.h"
#include "imaging/ie_bitmap.h"

using namespace codectest;

namespace {

using everycut::Outcome;

std::vector<uint8_t> Save(TIEBitmap& picture, TIEFormatId id, const std::function<void(TIOParamsVals&)>& setup = {}) {
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  if (setup) setup(io.Params());
  TMemoryStream s;
  io.SaveToStreamFormat(s, id);
  EXPECT_FALSE(io.Aborting) << IEFormatShortName(id) << ": " << io.AbortReason;
  io.SetAttachedIEBitmap(nullptr);
  return StreamBytes(s);
}

class DamagedFiles : public IOFrameTest {};

}  // namespace

TEST_F(DamagedFiles, EveryCutIsRefusedWithAReasonOrMarkedDamagedOrLosesNothing) {
  auto colour = Gradient(13, 7);
  auto few = FewColours(12, 9, 7);
  auto bw = FewColours(21, 9, 2);
  struct Case {
    const char* what;
    TIEFormatId id;
    std::vector<uint8_t> file;
    const char* label;  // how every refusal begins
    size_t step = 1;    // every step-th cut (the JPEG 2000 library takes its time per file)
  };
  std::vector<Case> cases = {
      {"PNG colour", ioPNG, Save(*colour, ioPNG), "PNG: "},
      {"PNG palette, interlaced", ioPNG,
       Save(*few, ioPNG,
            [](TIOParamsVals& p) {
              p.SAMPLESPERPIXEL = 1;
              p.BITSPERSAMPLE = 4;
              p.PNG_INTERLACED = true;
            }),
       "PNG: "},
      {"ICO", ioICO,
       Save(*colour, ioICO,
            [](TIOParamsVals& p) {
              p.ICO_SIZES.fill({});
              p.ICO_SIZES[0] = {8, 8};
              p.ICO_BITCOUNTS[0] = 24;
            }),
       "ICO: "},
      {"WBMP", ioWBMP, Save(*bw, ioWBMP), "WBMP: "},
      {"PPM", ioPXM, Save(*colour, ioPXM), "PXM: "},
      {"BMP", ioBMP, Save(*colour, ioBMP), "BMP: "},
      {"TGA run-length", ioTGA, Save(*few, ioTGA, [](TIOParamsVals& p) { p.TGA_COMPRESSED = true; }), "TGA: "},
      {"PCX", ioPCX, Save(*colour, ioPCX), "PCX: "},
      {"JPEG 2000 code stream", ioJ2K, Save(*colour, ioJ2K), "JPEG 2000: ", 5},
      {"JP2", ioJP2, Save(*colour, ioJP2), "JPEG 2000: ", 5},
  };
  // A cursor is an icon file of type 2.
  Case cursor{"CUR", ioCUR, cases[2].file, "CUR: "};
  cursor.file[2] = 2;
  cases.push_back(cursor);

  for (const Case& c : cases) {
    ASSERT_GT(c.file.size(), 16u) << c.what;
    everycut::ExpectEveryCutSaysSo(c.what, c.file, c.id, c.label, 0, c.step);
  }
}

// Metafiles open from files only: every cut is written to one.
TEST_F(DamagedFiles, EveryCutOfAMetafileIsRefusedSayingWhatFailedOrDrawnAsDamaged) {
  const auto dir = testsupport::MakeTempDir("damaged-metafiles");
  const std::vector<metafile::Shape> shapes = {{false, 10, 10, 90, 60, 0x0000FF}, {true, 100, 20, 190, 90, 0x00FF00}};
  std::vector<uint8_t> bare = metafile::Wmf(200, 100, shapes);
  bare.erase(bare.begin(), bare.begin() + 22);  // without its placeable header
  const struct {
    const char* what;
    const char* name;
    std::vector<uint8_t> file;
    const char* label;
  } cases[] = {
      {"placeable WMF", "cut.wmf", metafile::Wmf(200, 100, shapes), "WMF: "},
      {"WMF", "cut.wmf", bare, "WMF: "},
      {"EMF", "cut.emf", metafile::Emf(200, 100, shapes), "EMF: "},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir / c.name, c.file);
    const Outcome whole = everycut::LoadFile(dir / c.name);
    ASSERT_FALSE(whole.aborted) << c.what << ": " << whole.reason;
    ASSERT_FALSE(whole.damaged) << c.what;
    everycut::Tally tally;
    for (size_t n = 1; n < c.file.size(); ++n) {
      WriteFileBytes(dir / c.name, std::vector<uint8_t>(c.file.begin(), c.file.begin() + long(n)));
      everycut::Judge(everycut::LoadFile(dir / c.name), whole, everycut::CutName(c.what, n, c.file.size()), c.label,
                      tally);
    }
    EXPECT_GT(tally.refused, 0) << c.what << ": a cut header is refused";
  }
}

TEST_F(DamagedFiles, HeadersThatClaimWhatTheDataCannotBeSaySo) {
  const auto dir = testsupport::MakeTempDir("damaged-headers");
  // A bitmap whose header says height 0: no picture, refused.
  auto picture = Gradient(8, 4);
  std::vector<uint8_t> flat = Save(*picture, ioBMP);
  for (int k = 0; k < 4; ++k) flat[22 + size_t(k)] = 0;
  // A 16 x 103 code stream whose header claims 65,530 rows.
  TLibraryImage li;
  li.width = 16;
  li.height = 103;
  for (int k = 0; k < 3; ++k) li.comps.push_back({1, 1, 8, false, false, [](int x, int y) { return 60 + (x + y) % 100; }});
  std::vector<uint8_t> tall = WriteWithLibrary(li, 1);
  size_t siz = 0;  // the SIZ segment, right after the start of the code stream
  while (siz + 14 < tall.size() && !(tall[siz] == 0xFF && tall[siz + 1] == 0x51)) ++siz;
  ASSERT_LT(siz + 14, tall.size());
  tall[siz + 10] = 0, tall[siz + 11] = 0, tall[siz + 12] = 0xFF, tall[siz + 13] = 0xFA;  // 65530
  const std::string narrow = "P6 0 1\n255\n\x10\x20\x30";

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool refused, damaged;
    std::string reason;
    int width, height;
  } cases[] = {
      {"flat.bmp", flat, true, false, "BMP: the picture has no size: its header says 8 x 0 pixels", 0, 0},
      {"narrow.ppm", std::vector<uint8_t>(narrow.begin(), narrow.end()), true, false,
       "PXM: the picture has no size: its header says 0 x 1 pixels", 0, 0},
      {"tall.j2k", tall, false, true, "", 16, 65530},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir / c.name, c.bytes);
    const Outcome l = everycut::LoadFile(dir / c.name);
    EXPECT_EQ(l.aborted, c.refused) << c.name << ": " << l.reason;
    EXPECT_EQ(l.damaged, c.damaged) << c.name;
    EXPECT_EQ(l.reason, c.reason) << c.name;
    EXPECT_EQ(l.picture->GetWidth(), c.width) << c.name;
    EXPECT_EQ(l.picture->GetHeight(), c.height) << c.name;
  }
}

// A header that claims a picture above the pixel limit is refused with the
// claim, the limit and the structure that makes it.
TEST_F(DamagedFiles, OversizedClaimsNameTheClaimAndTheLimit) {
  auto picture = Gradient(13, 7);
  auto put16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v, bool big) {
    b[at] = uint8_t(big ? v >> 8 : v);
    b[at + 1] = uint8_t(big ? v : v >> 8);
  };
  std::vector<uint8_t> jpeg = Save(*picture, ioJPEG);
  size_t sof = 2;
  while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 9, jpeg.size());
  put16(jpeg, sof + 5, 30000, true);
  put16(jpeg, sof + 7, 30000, true);
  std::vector<uint8_t> pcx = Save(*picture, ioPCX);
  put16(pcx, 8, 29999, false);
  put16(pcx, 10, 29999, false);
  put16(pcx, 66, 30000, false);
  std::vector<uint8_t> tga = Save(*picture, ioTGA);
  put16(tga, 12, 30000, false);
  put16(tga, 14, 30000, false);
  std::vector<uint8_t> bmp = Save(*picture, ioBMP);
  put16(bmp, 18, 30000, false);
  put16(bmp, 22, 30000, false);
  const std::string claim = " claims 30000 x 30000 pixels, more than the limit of 178,956,970 pixels";
  const struct {
    TIEFormatId id;
    std::vector<uint8_t> file;
    std::string reason;
  } cases[] = {
      {ioJPEG, jpeg, "JPEG: the frame header" + claim},
      {ioPCX, pcx, "PCX: the header" + claim},
      {ioTGA, tga, "TGA: the header" + claim},
      {ioBMP, bmp, "BMP: the info header" + claim},
  };
  for (const auto& c : cases) {
    const Outcome l = everycut::Load(c.file.data(), c.file.size(), c.id);
    EXPECT_TRUE(l.aborted) << IEFormatShortName(c.id);
    EXPECT_EQ(l.reason, c.reason) << IEFormatShortName(c.id);
  }
}

// A short file that claims a large picture of few bits a pixel is weighed
// as the editor holds the picture, at 24 or 32 bits: refused when the rows
// its data cannot reach would cost much there, read with the damaged mark
// when they cost little.
TEST_F(DamagedFiles, ShortFilesClaimingLargePicturesOfFewBitsAreWeighedAsTheEditorHoldsThem) {
  const struct {
    const char* name;
    TIEFormatId id;
    std::vector<uint8_t> file;
    std::string refusal;  // empty: read, marked damaged
    int width, height;
  } cases[] = {
      {"PCX 1-bit claiming 12000 x 12000 in 1 KB", ioPCX, claims::PcxMono(12000, 12000, 1024),
       "PCX: the file is truncated: 12000 x 12000 pixels need far more data than its 1024 bytes", 0, 0},
      {"PCX 1-bit 2000 x 2000 in 1 KB", ioPCX, claims::PcxMono(2000, 2000, 1024), "", 2000, 2000},
      {"DCX of a PCX 1-bit claiming 12000 x 12000 in 1 KB", ioDCX, claims::Dcx(claims::PcxMono(12000, 12000, 1024)),
       "PCX: the file is truncated: 12000 x 12000 pixels need far more data than its 1024 bytes", 0, 0},
      {"WBMP claiming 16000 x 11000 in 100 bytes", ioWBMP, claims::Wbmp(16000, 11000, 100),
       "WBMP: the file is truncated: 16000 x 11000 pixels need far more data than it holds", 0, 0},
      {"WBMP 2000 x 2000 in 100 bytes", ioWBMP, claims::Wbmp(2000, 2000, 100), "", 2000, 2000},
      {"TIFF 1-bit claiming 7000 x 9000, a strip of 1 KB", ioTIFF, claims::TiffMono(7000, 9000, 1024),
       "TIFF: the file is truncated: its strips or tiles hold 1024 bytes, far too few for 7000 x 9000 pixels (page 0, "
       "directory at byte 8)",
       0, 0},
      {"TIFF 1-bit 2000 x 2000, a strip of 1 KB", ioTIFF, claims::TiffMono(2000, 2000, 1024), "", 2000, 2000},
  };
  for (const auto& c : cases) {
    const Outcome l = everycut::Load(c.file.data(), c.file.size(), c.id);
    EXPECT_EQ(l.aborted, !c.refusal.empty()) << c.name << ": " << l.reason;
    EXPECT_EQ(l.reason, c.refusal) << c.name;
    EXPECT_EQ(l.damaged, c.refusal.empty()) << c.name;
    EXPECT_EQ(l.picture->GetWidth(), c.width) << c.name;
    EXPECT_EQ(l.picture->GetHeight(), c.height) << c.name;
  }
}
