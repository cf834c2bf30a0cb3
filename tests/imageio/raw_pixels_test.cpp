// The headerless raw pixel reader: interleaved and planar data, colour order,
// row alignments, header skipping, other layouts and data that ends early.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "common/test_support.h"
#include "imageio/imaging_io.h"
#include "imageio/raw_pixels.h"
#include "codec_test_util.h"
#include "imageio_fixture.h"

using namespace codectest;
namespace fs = std::filesystem;

namespace {

// The per-read settings that Read copies into the RAWPIXELS parameters; `align` is in bits, so the
// default 8 pads rows only to whole bytes (three RGB pixels take 9 bytes).
struct Options {
  int header = 0;
  int align = 8;
  bool planar = false;
  bool bgr = false;
};

// Allocates the picture at w x h in `layout` and zeroes it before decoding, so any byte the
// decoder does not write reads back as 0. The Lab test relies on that. The caller inspects the
// returned Result for the abort flag, progress reports and pixels.
std::unique_ptr<Result> Read(const std::vector<uint8_t>& bytes, int w, int h, TIEPixelLayout layout, Options o) {
  auto r = std::make_unique<Result>();
  r->bmp->Allocate(w, h, layout);
  r->bmp->Fill(0);
  r->params->RAWPIXELS_HEADERSIZE = o.header;
  r->params->RAWPIXELS_ROWALIGN = o.align;
  r->params->RAWPIXELS_PLANAR = o.planar ? 1 : 0;
  r->params->RAWPIXELS_BGR = o.bgr;
  TMemoryStream s;
  Load(s, bytes);
  DecodeRawPixels(s, *r->bmp, *r->params, r->progress);
  return r;
}

// 3 x 2 pixels; pixel (x, y) is red 10 x + y, green 100 + x, blue 200 + y.
TIERGB Expected(int x, int y) { return Rgb(uint8_t(10 * x + y), uint8_t(100 + x), uint8_t(200 + y)); }

// Interleaved rows of the test pixels in red-first or blue-first order, each
// padded to `rowBytes`.
std::vector<uint8_t> Interleaved(bool bgr, size_t rowBytes, int header = 0) {
  // Header bytes are 0xEE, a value no test pixel has, so a reader that failed to skip them would
  // give wrong pixels.
  std::vector<uint8_t> out(size_t(header), 0xEE);
  for (int y = 0; y < 2; ++y) {
    const size_t start = out.size();
    for (int x = 0; x < 3; ++x) {
      const TIERGB c = Expected(x, y);
      if (bgr)
        out.insert(out.end(), {c.b, c.g, c.r});
      else
        out.insert(out.end(), {c.r, c.g, c.b});
    }
    // Pads the row from its own start with 0x55; with rowBytes 9 nothing is added, since three
    // pixels already fill 9 bytes.
    out.resize(start + rowBytes, 0x55);
  }
  return out;
}

TEST(RawPixels, InterleavedOrdersAndAlignments) {
  // `rowBytes` is the stored row length that `align` bits imply for 9 pixel bytes: 32 bits gives
  // 12 bytes, 64 gives 16 and 16 gives 10. `header` is the count of bytes to skip first.
  struct Case {
    const char* what;
    bool bgr;
    int align;
    size_t rowBytes;
    int header;
  } cases[] = {
      {"RGB, bytes", false, 8, 9, 0},
      {"BGR, bytes", true, 8, 9, 0},
      {"RGB, 32-bit rows", false, 32, 12, 0},
      {"BGR, 64-bit rows, header", true, 64, 16, 7},
      {"RGB, 16-bit rows", false, 16, 10, 3},
  };
  for (const auto& c : cases) {
    Options o;
    o.bgr = c.bgr;
    o.align = c.align;
    o.header = c.header;
    // The same `bgr` flag builds the data and reads it, so every case must come back red first as
    // Expected gives it.
    auto r = Read(Interleaved(c.bgr, c.rowBytes, c.header), 3, 2, ieRGB24, o);
    ASSERT_FALSE(r->aborted) << c.what;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(r->At(x, y), Expected(x, y)) << c.what << " at " << x << "," << y;
  }
}

TEST(RawPixels, PlanarColour) {
  // Three planes red, green, blue (or blue, green, red) of 3 x 2 bytes, rows
  // padded to 4 bytes.
  for (bool bgr : {false, true}) {
    std::vector<uint8_t> f;
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
          const TIERGB c = Expected(x, y);
          const uint8_t rgb[3] = {c.r, c.g, c.b};
          // With bgr, plane 0 takes blue (index 2) and plane 2 takes red, the stored order the
          // reader must undo.
          f.push_back(rgb[bgr ? 2 - plane : plane]);
        }
        // One pad byte makes each 3-byte plane row 4 bytes, which matches the 32-bit alignment set
        // below.
        f.push_back(0x77);
      }
    Options o;
    o.planar = true;
    o.bgr = bgr;
    o.align = 32;
    auto r = Read(f, 3, 2, ieRGB24, o);
    ASSERT_FALSE(r->aborted);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(r->At(x, y), Expected(x, y)) << bgr << " " << x << "," << y;
    // The values match one report per finished plane: 1/3 and 2/3 rounded down give 33 and 66,
    // after a first report of 0.
    EXPECT_EQ(r->reports, (std::vector<int>{0, 33, 66, 100}));
  }
}

TEST(RawPixels, SixteenBitAndFourChannelPlanes) {
  // RGB48 planes of little-endian words, red first.
  std::vector<uint8_t> f;
  for (int plane = 0; plane < 3; ++plane)
    for (int x = 0; x < 2; ++x) Le16(f, uint32_t(1000 * plane + x + 1));
  Options o;
  o.planar = true;
  auto r = Read(f, 2, 1, ieRGB48, o);
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->bmp->GetPixelRGB48(0, 0), (TIERGB48{1, 1001, 2001}));
  EXPECT_EQ(r->bmp->GetPixelRGB48(1, 0), (TIERGB48{2, 1002, 2002}));

  // Interleaved blue-first words land red first in the container.
  std::vector<uint8_t> bgr;
  // Stored blue first, pixel 0 is 3, 2, 1 and pixel 1 is 60000, 50000, 40000.
  for (uint32_t v : {3u, 2u, 1u, 60000u, 50000u, 40000u}) Le16(bgr, v);
  Options ob;
  ob.bgr = true;
  auto b = Read(bgr, 2, 1, ieRGB48, ob);
  EXPECT_EQ(b->bmp->GetPixelRGB48(0, 0), (TIERGB48{1, 2, 3}));
  EXPECT_EQ(b->bmp->GetPixelRGB48(1, 0), (TIERGB48{40000, 50000, 60000}));

  // CMYK planes go to channel bytes 0 to 3 as they come.
  std::vector<uint8_t> k = {1, 2, 11, 12, 21, 22, 31, 32};
  // This reuses the planar options. The four 2-byte planes interleave to 1, 11, 21, 31 then 2, 12,
  // 22, 32, with no inversion or reordering of the inks.
  auto c = Read(k, 2, 1, ieCMYK, o);
  ASSERT_FALSE(c->aborted);
  const uint8_t* row = c->bmp->GetScanline(0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{1, 11, 21, 31, 2, 12, 22, 32}));
}

TEST(RawPixels, OtherLayoutsTakeRowsAsTheyCome) {
  // 10 x 2 bits, rows of 2 bytes; grey bytes with 32-bit rows.
  Options o;
  // Bits are taken from the most significant end. In row 0, 0xA5 is 10100101, so pixel 0 is set
  // and pixel 1 is clear, and 0x80 sets pixel 8. In row 1, 0x40 sets pixel 9 and leaves pixel 8
  // clear.
  auto bw = Read({0xA5, 0x80, 0x00, 0x40}, 10, 2, ieBW1, o);
  ASSERT_FALSE(bw->aborted);
  EXPECT_TRUE(bw->bmp->GetPixelBW(0, 0));
  EXPECT_FALSE(bw->bmp->GetPixelBW(1, 0));
  EXPECT_TRUE(bw->bmp->GetPixelBW(8, 0));
  EXPECT_TRUE(bw->bmp->GetPixelBW(9, 1));
  EXPECT_FALSE(bw->bmp->GetPixelBW(8, 1));

  o.align = 32;
  // Three grey bytes pad to 4 at 32-bit alignment. The data stops right after the last row's
  // pixels, without its pad byte, and the read still must not abort.
  auto grey = Read({1, 2, 3, 0, 4, 5, 6}, 3, 2, ieGray8, o);
  ASSERT_FALSE(grey->aborted);
  EXPECT_EQ(grey->bmp->GetPixelByte(2, 0), 3);
  EXPECT_EQ(grey->bmp->GetPixelByte(0, 1), 4);
  EXPECT_EQ(grey->bmp->GetPixelByte(2, 1), 6);
}

TEST(RawPixels, LabPicturesReadNothing) {
  Options o;
  // Read filled the picture with 0 first, so zero bytes after a read that did not abort show that
  // nothing was decoded.
  auto lab = Read({1, 2, 3, 4, 5, 6}, 2, 1, ieCIELab, o);
  EXPECT_FALSE(lab->aborted);
  const uint8_t* row = lab->bmp->GetScanline(0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(row[i], 0) << "byte " << i << " stays as allocated";
}

TEST(RawPixels, DataEndingEarlySetsTheAbortFlag) {
  Options o;
  // The data holds 18 bytes, two of the three rows, so the read aborts partway but keeps the rows
  // it decoded.
  auto r = Read(Interleaved(false, 9, 0), 3, 3, ieRGB24, o);
  EXPECT_TRUE(r->aborted);
  EXPECT_EQ(r->At(2, 1), Expected(2, 1)) << "the rows read are kept";
  o.planar = true;
  // Three planes of 3 x 2 bytes need 18 bytes, and 12 covers only two of them.
  EXPECT_TRUE(Read(std::vector<uint8_t>(12, 1), 3, 2, ieRGB24, o)->aborted);
}

// Each stored row's padding is skipped, the last row's too: two pictures
// stored one after the other in a stream read back in turn.
TEST(RawPixels, TheStreamIsLeftAfterTheLastRowsPadding) {
  // For planar data `rowBytes` is one plane row: 3 bytes padded to 4.
  struct Case {
    const char* what;
    bool planar;
    int align;
    size_t rowBytes;
  } cases[] = {
      {"interleaved, 32-bit rows", false, 32, 12},
      {"interleaved, 64-bit rows", false, 64, 16},
      {"planar, 32-bit rows", true, 32, 4},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> one;
    if (c.planar) {
      for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < 2; ++y) {
          const size_t start = one.size();
          for (int x = 0; x < 3; ++x) {
            const TIERGB e = Expected(x, y);
            const uint8_t rgb[3] = {e.r, e.g, e.b};
            one.push_back(rgb[plane]);
          }
          one.resize(start + c.rowBytes, 0x77);
        }
    } else {
      one = Interleaved(false, c.rowBytes);
    }
    // Two copies back to back; both pictures are decoded from the one stream without rewinding, so
    // the second read starts where the first stopped.
    std::vector<uint8_t> two = one;
    two.insert(two.end(), one.begin(), one.end());
    TMemoryStream s;
    Load(s, two);
    for (int picture = 0; picture < 2; ++picture) {
      Result r;
      r.bmp->Allocate(3, 2, ieRGB24);
      r.params->RAWPIXELS_ROWALIGN = c.align;
      r.params->RAWPIXELS_PLANAR = c.planar ? 1 : 0;
      DecodeRawPixels(s, *r.bmp, *r.params, r.progress);
      ASSERT_FALSE(r.aborted) << c.what << ", picture " << picture;
      // The stream must sit exactly one or two picture lengths in. For 64-bit interleaved rows
      // that is 2 x 16 = 32, then 64. Both of the other cases give 24, then 48.
      EXPECT_EQ(s.Position(), int64_t(one.size()) * (picture + 1)) << c.what << ", picture " << picture;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
          EXPECT_EQ(r.At(x, y), Expected(x, y)) << c.what << ", picture " << picture << " at " << x << "," << y;
    }
  }
}

class RawPixelsLoad : public IOFrameTest {};

TEST_F(RawPixelsLoad, ReachedThroughTheComponentWithTheAllocatedPicture) {
  // The picture is allocated before the load; the reader takes the width, height and layout from
  // it, since raw data carries none.
  TIEBitmap pic(3, 2, ieRGB24);
  TImagingIO io;
  io.SetAttachedIEBitmap(&pic);
  io.Params().RAWPIXELS_BGR = false;
  const auto bytes = Interleaved(false, 9);
  TMemoryStream s;
  Load(s, bytes);
  io.LoadRawPixelsStream(s);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(pic.GetPixelAsRGB(1, 1), Expected(1, 1));
  // A load through the component records the file type in the parameters.
  EXPECT_EQ(io.Params().FILETYPE, ioRawPixels);
}

// Raw pixels have no resolution: the caller's stands, no default replaces it
// and nothing is resampled; a file load without a name does nothing.
TEST_F(RawPixelsLoad, TheCallersResolutionStandsAndAnEmptyNameDoesNothing) {
  TIEBitmap pic(3, 2, ieRGB24);
  TImagingIO io;
  io.SetAttachedIEBitmap(&pic);
  // Automatic DPI adjustment is on and the two resolutions differ, so any resampling would show up
  // as a changed width or height.
  io.AutoAdjustDPI = true;
  io.Params().SetDPIX(1);
  io.Params().SetDPIY(200);
  TMemoryStream s;
  Load(s, Interleaved(false, 9));
  io.LoadRawPixelsStream(s);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().DPIX, 1);
  EXPECT_EQ(io.Params().DPIY, 200);
  EXPECT_EQ(pic.GetWidth(), 3);
  EXPECT_EQ(pic.GetHeight(), 2);

  int finishes = 0;
  // Counts OnFinishWork calls; with an empty name the load must not reach that event, and the
  // pixels from the stream load remain.
  io.OnFinishWork = [&](TImagingIO*) { ++finishes; };
  EXPECT_NO_THROW(io.LoadRawPixelsFile(""));
  EXPECT_EQ(finishes, 0);
  EXPECT_EQ(pic.GetPixelAsRGB(1, 1), Expected(1, 1));
}

}  // namespace

namespace {

// Raw pixels have no record: asked for by their id, the dispatchers load
// nothing (only the direct calls above read them), fire no event and leave
// the picture as it was.
TEST_F(RawPixelsLoad, TheDispatchersByIdDoNotReachThem) {
  const fs::path file = testsupport::MakeTempDir("rawpix") / "pixels.raw";
  {
    const auto bytes = Interleaved(false, 9);
    // Writing in its own scope closes the file before the loads below read it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  struct Case {
    const char* what;
    std::function<void(TImagingIO&)> load;
  };
  // The lambdas capture `file` by reference and run within this test, while it is still alive.
  const Case cases[] = {
      {"LoadFromFileFormat", [&](TImagingIO& io) { io.LoadFromFileFormat(file, ioRawPixels); }},
      {"LoadFromStreamFormat",
       [&](TImagingIO& io) {
         TMemoryStream s;
         Load(s, Interleaved(false, 9));
         io.LoadFromStreamFormat(s, ioRawPixels);
       }},
  };
  for (const Case& c : cases) {
    TIEBitmap pic(3, 2, ieRGB24);
    // The picture is zeroed so that the check of pixel (1, 1) below can tell whether anything was
    // written.
    pic.Fill(0);
    TImagingIO io;
    io.SetAttachedIEBitmap(&pic);
    io.Params().RAWPIXELS_BGR = false;
    int finishes = 0;
    io.OnFinishWork = [&](TImagingIO*) { ++finishes; };
    c.load(io);
    EXPECT_TRUE(io.Aborting) << c.what << ": nothing was loaded";
    EXPECT_EQ(finishes, 0) << c.what;
    // The file type is not set to raw pixels when the load did not happen.
    EXPECT_NE(io.Params().FILETYPE, ioRawPixels) << c.what;
    EXPECT_EQ(pic.GetPixelAsRGB(1, 1), Rgb(0, 0, 0)) << c.what << ": the picture is untouched";
  }
}

}  // namespace
