// The Photo-CD reader on packs made in the test: placement of the Base image
// in every orientation, the overview pack, chroma upsampling and bad packs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/extra_read_formats.h"
#include "formats/photocd_reader.h"
#include "imageio/every_cut.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int W = 768, H = 512;

// A pack whose Base image has luma(x, y) and the given chroma (per half-size sample).
Bytes Pack(int rotation, const std::function<uint8_t(int, int)>& luma,
           const std::function<uint8_t(int, int)>& cb = [](int, int) { return 156; },
           const std::function<uint8_t(int, int)>& cr = [](int, int) { return 137; }, bool overview = false) {
  Bytes b(size_t((overview ? 5 : 96) * 2048), 0);
  if (overview) {
    std::memcpy(b.data(), "PCD_OPA", 7);
    b[10] = 0;
    b[11] = 3;
  } else {
    std::memcpy(&b[2048], "PCD_IPI", 7);
  }
  b[3586] = uint8_t(0xA0 | rotation);  // only the low two bits count
  for (int y = 0; y < H; y += 2) {
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < W; ++x) b.push_back(luma(x, y + r));
    for (int x = 0; x < W / 2; ++x) b.push_back(cb(x, y / 2));
    for (int x = 0; x < W / 2; ++x) b.push_back(cr(x, y / 2));
  }
  return b;
}

void Load(TPCDGraphic& pcd, const Bytes& b) {
  TMemoryStream s;
  s.Write(b.data(), int64_t(b.size()));
  s.SetPosition(0);
  pcd.LoadFromStream(s);
}

uint8_t Luma(int x, int y) { return uint8_t((x * 3 + y * 5) % 251); }

// Grey pixel value at bitmap (column, row).
int Grey(const TPCDGraphic& b, int column, int row) {
  const uint8_t* p = b.ScanLine(row) + 3 * column;
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << column << "," << row;
  return p[0];
}

TEST(PCDReader, OrientationPlacesTheBaseImage) {
  struct Case {
    int rotation, width, height;
    std::function<std::pair<int, int>(int, int)> source;  // bitmap (column, row) -> stored (x, y)
  };
  const std::vector<Case> cases = {
      {0, 768, 512, [](int c, int r) { return std::make_pair(c, r); }},
      {2, 768, 512, [](int c, int r) { return std::make_pair(c, r); }},  // shown as stored
      {1, 512, 768, [](int c, int r) { return std::make_pair(767 - r, c); }},
      {3, 512, 768, [](int c, int r) { return std::make_pair(r, 511 - c); }},
  };
  for (const Case& c : cases) {
    TPCDGraphic pcd;
    Load(pcd, Pack(c.rotation, Luma));
    ASSERT_EQ(pcd.PixelFormat(), pf24bit);
    ASSERT_EQ(pcd.Width(), c.width) << c.rotation;
    ASSERT_EQ(pcd.Height(), c.height) << c.rotation;
    EXPECT_EQ(pcd.ImageProperties().Rotation, c.rotation);
    EXPECT_EQ(int(pcd.ImageProperties().Width), c.width);
    for (int r = 0; r < c.height; r += 37)
      for (int col = 0; col < c.width; col += 13) {
        const auto [x, y] = c.source(col, r);
        ASSERT_EQ(Grey(pcd, col, r), Luma(x, y)) << "rotation " << c.rotation << " at " << col << "," << r;
      }
  }
  // Code 1: the first row is the rightmost stored column.
  TPCDGraphic turned;
  Load(turned, Pack(1, Luma));
  for (int col = 0; col < 512; ++col) ASSERT_EQ(Grey(turned, col, 0), Luma(767, col));
}

TEST(PCDReader, ChromaTurnsIntoColour) {
  // Luma 100 with C2 200 everywhere (63 above its centre 137), luma weights
  // 0.2125, 0.7154, 0.0721: red = 100 + round(1.575 x 63),
  // green = 100 - round(0.2125 x 1.575 / 0.7154 x 63), blue = 100.
  TPCDGraphic pcd;
  Load(pcd, Pack(0, [](int, int) { return 100; }, [](int, int) { return 156; }, [](int, int) { return 200; }));
  const uint8_t* p = pcd.ScanLine(300) + 3 * 400;
  EXPECT_EQ(p[0], 100);
  EXPECT_EQ(p[1], 71);
  EXPECT_EQ(p[2], 199);
  // C1 200 (44 above its centre 156): blue = 100 + round(1.8558 x 44),
  // green = 100 - round(0.0721 x 1.8558 / 0.7154 x 44), red = 100.
  TPCDGraphic blue;
  Load(blue, Pack(0, [](int, int) { return 100; }, [](int, int) { return 200; }, [](int, int) { return 137; }));
  const uint8_t* q = blue.ScanLine(300) + 3 * 400;
  EXPECT_EQ(q[0], 182);
  EXPECT_EQ(q[1], 92);
  EXPECT_EQ(q[2], 100);
  // Chroma only on the left half of the stored columns: the right half stays grey.
  TPCDGraphic half;
  Load(half, Pack(0, [](int, int) { return 100; }, [](int x, int) { return x < 192 ? 60 : 156; }));
  EXPECT_NE(half.ScanLine(10)[3 * 100], 100);
  EXPECT_EQ(Grey(half, 700, 10), 100);
}

TEST(PCDReader, OverviewPackReadsSectorFive) {
  TPCDGraphic pcd;
  Load(pcd, Pack(0, Luma, [](int, int) { return 156; }, [](int, int) { return 137; }, true));
  ASSERT_EQ(pcd.Width(), 768);
  EXPECT_TRUE(pcd.ImageProperties().IsOverview);
  EXPECT_EQ(pcd.ImageProperties().SubImageCount, 3);
  EXPECT_EQ(Grey(pcd, 123, 45), Luma(123, 45));
}

TEST(PCDReader, PacksItCannotRead) {
  {  // no signature: nothing loaded, nothing raised
    Bytes b = Pack(0, Luma);
    std::memcpy(&b[2048], "XYZ", 3);
    TPCDGraphic pcd;
    EXPECT_NO_THROW(Load(pcd, b));
    EXPECT_TRUE(pcd.Empty());
  }
  {  // shorter than the header
    TPCDGraphic pcd;
    EXPECT_THROW(Load(pcd, Bytes(6000, 0)), EReadError);
  }
  {  // shorter than its Base image
    Bytes b = Pack(0, Luma);
    b.resize(b.size() - 100);
    TPCDGraphic pcd;
    EXPECT_THROW(Load(pcd, b), EReadError);
  }
}

TEST(PCDReader, StreamTest) {
  const Bytes good = Pack(0, Luma);
  TMemoryStream s;
  s.Write(good.data(), 6145);
  s.SetPosition(0);
  EXPECT_TRUE(TPCDGraphic::IsValidStream(s));
  EXPECT_EQ(s.Position(), 0);
  TMemoryStream exact;
  exact.Write(good.data(), 6144);
  exact.SetPosition(0);
  EXPECT_FALSE(TPCDGraphic::IsValidStream(exact)) << "needs more than 6144 bytes";
}

TEST(PCDReader, ReadPropertiesByResolution) {
  const Bytes good = Pack(3, Luma);
  for (int index : {0, 2, 4, 5, 7}) {
    TMemoryStream s;
    s.Write(good.data(), int64_t(good.size()));
    s.SetPosition(0);
    TPCDGraphic pcd;
    ASSERT_TRUE(pcd.ReadProperties(s, index));
    const int i = index > 5 ? 5 : index;
    // Rotation 3 exchanges the sides.
    EXPECT_EQ(int(pcd.ImageProperties().Width), 128 << i) << index;
    EXPECT_EQ(int(pcd.ImageProperties().Height), 192 << i) << index;
    EXPECT_EQ(pcd.ImageProperties().Coding, i > 2 ? ctPCDHuffmann : ctNone);
  }
}

TEST(PCDReader, InterpolatePlane) {
  // The 2 x 2 plane (10, 20 / 30, 40) in a plane of stride 4.
  uint8_t plane[16] = {10, 20, 0, 0, 30, 40};
  TPCDGraphic::InterpolatePlane(2, 2, 4, plane);
  const uint8_t want[16] = {10, 15, 20, 20, 20, 25, 30, 30, 30, 35, 40, 40, 30, 35, 40, 40};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(plane[i], want[i]) << i;
  // 3 x 2 with odd sums: averages round up.
  uint8_t odd[24] = {0, 1, 3, 0, 0, 0, 2, 5, 8};
  TPCDGraphic::InterpolatePlane(3, 2, 6, odd);
  const uint8_t wantOdd[24] = {0, 1, 1, 2, 3, 3, 1, 2, 3, 4, 6, 6, 2, 4, 5, 7, 8, 8, 2, 4, 5, 7, 8, 8};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(odd[i], wantOdd[i]) << i;
}

TEST(PCDReader, ProgressPhases) {
  TPCDGraphic pcd;
  std::vector<std::string> phases;
  pcd.OnProgress = [&](TProgressStage stage, int, bool, const TRect&, const std::string& msg) {
    if (stage == psStarting) phases.push_back(msg);
  };
  Load(pcd, Pack(0, Luma));
  EXPECT_EQ(phases, (std::vector<std::string>{"Preparing...", "Loading data...", "Upsampling...", "Transfering..."}));
}

TEST(PCDFormatRecord, EveryCutIsRefusedSayingWhereTheFileEnds) {
  IEInitialize();
  RegisterExtraReadFormats();
  const Bytes pack = Pack(1, Luma);
  const Bytes overview = Pack(0, Luma, [](int, int) { return 156; }, [](int, int) { return 137; }, true);
  const struct {
    const Bytes& file;
    size_t cut;
    const char* reason;
  } cases[] = {
      {pack, 5000,
       "Stream read error in PCD file: the file ends inside its first three sectors (6144 bytes), after 5000 "
       "bytes."},
      {pack, 200000,
       "Stream read error in PCD file: the Base image takes 589824 bytes from sector 96 (byte 196608), the file "
       "ends at byte 200000."},
      {overview, 6144,
       "Stream read error in PCD file: the Base image takes 589824 bytes from sector 5 (byte 10240), the file "
       "ends at byte 6144."},
  };
  for (const auto& c : cases) {
    const everycut::Outcome o = everycut::Load(c.file.data(), c.cut, ioPCD);
    EXPECT_TRUE(o.aborted) << c.cut;
    EXPECT_EQ(o.reason, c.reason);
  }
  // Every cut of the three sectors the header is read from; past them a
  // file is only longer or shorter than its Base image needs.
  everycut::ExpectEveryCutSaysSo("PCD image pack", pack, ioPCD, "Stream read error in PCD file: ", 6200, 997);
  everycut::ExpectEveryCutSaysSo("PCD overview pack", overview, ioPCD, "Stream read error in PCD file: ", 6200, 997);
  IEFinalize();
}

TEST(PCDFormatRecord, OpensByExtensionOnly) {
  IEInitialize();
  RegisterExtraReadFormats();
  const auto dir = testsupport::MakeTempDir("pcd");
  const Bytes b = Pack(1, Luma);
  for (const char* name : {"picture.pcd", "picture.bin"})
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFile(dir / "picture.pcd");
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(image.GetWidth(), 512);
  EXPECT_EQ(image.GetHeight(), 768);
  EXPECT_EQ(io.Params().WIDTH, 512);
  EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 3);
  EXPECT_NE(DetectFileFormat(dir / "picture.bin", false), ioPCD);
  // A pack without signature is refused, not shown empty.
  Bytes bad = b;
  std::memcpy(&bad[2048], "XYZ", 3);
  std::ofstream(dir / "bad.pcd", std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), long(bad.size()));
  TImagingIO io2;
  TIEBitmap image2;
  io2.SetAttachedIEBitmap(&image2);
  io2.LoadFromFile(dir / "bad.pcd");
  EXPECT_TRUE(io2.Aborting);
  EXPECT_EQ(io2.AbortReason, "Cannot load image. Invalid or unexpected PCD image format: neither \"PCD_OPA\" at byte 0 (found \"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\") nor \"PCD\" at byte 2048 (found \"XYZ\").");
  IEFinalize();
}

// A parameter read takes the same road as a load: a pack whose Base image is
// cut gives no parameters, like the load that refuses it.
TEST(PCDFormatRecord, AParameterReadReadsThePictureAsALoadDoes) {
  IEInitialize();
  RegisterExtraReadFormats();
  const auto dir = testsupport::MakeTempDir("pcdparams");
  const Bytes whole = Pack(1, Luma);
  const Bytes cut(whole.begin(), whole.begin() + 200000);  // header whole, Base image cut
  const struct {
    const char* what;
    const Bytes& file;
    TIEFormatId type;
    int width;
  } cases[] = {{"whole", whole, ioPCD, 512}, {"Base image cut", cut, ioUnknown, 0}};
  for (const auto& c : cases) {
    std::ofstream(dir / "p.pcd", std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), long(c.file.size()));
    TImagingIO io;
    io.ReadParamsFromFileFormat(dir / "p.pcd", ioPCD);
    EXPECT_EQ(io.Params().FILETYPE, c.type) << c.what;
    EXPECT_EQ(io.Params().WIDTH, c.width) << c.what;
  }
  IEFinalize();
}

}  // namespace
