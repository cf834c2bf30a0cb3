// Metafile import: own sizes of WMF and EMF files, the sizes asked for (one
// side from the other, the 16000-pixel cap and the shared pixel limit), the
// shapes drawn where they are, the alpha rule, and data that is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "imageio/codec_run.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "platform/exceptions.h"
#include "imageio/metafile_import.h"
#include "imageio/synthetic_metafiles.h"
#include "imaging/ie_bitmap.h"
#include "platform/limits.h"

namespace fs = std::filesystem;

namespace {

class MetafileImportTest : public IOFrameTest {
 protected:
  void SetUp() override {
    IOFrameTest::SetUp();
    dir_ = testsupport::MakeTempDir("metafile");
  }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  fs::path dir_;
};

// A red rectangle on the left half and a green ellipse on the right.
const std::vector<metafile::Shape> kShapes = {{false, 10, 10, 90, 90, 0x0000FF}, {true, 110, 10, 190, 90, 0x00FF00}};

TEST_F(MetafileImportTest, SizesAskedFor) {
  struct Case {
    int ownW, ownH, w, h, expectW, expectH;
  };
  const Case cases[] = {
      {200, 100, 50, -1, 50, 25},    {200, 100, -1, 40, 80, 40},      {200, 100, -1, -1, 200, 100},
      {200, 100, 30, 70, 30, 70},    {32000, 8000, -1, -1, 16000, 4000}, {8000, 32000, -1, -1, 4000, 16000},
      {200, 100, 0, 10, 0, 10},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    MetafileImportSize(c.ownW, c.ownH, c.w, c.h, w, h);
    EXPECT_EQ(w, c.expectW) << c.ownW << "x" << c.ownH << " asked " << c.w << "x" << c.h;
    EXPECT_EQ(h, c.expectH) << c.ownW << "x" << c.ownH << " asked " << c.w << "x" << c.h;
  }
  // 16000 x 16000 is beyond the shared limit: scaled down to it, square kept.
  int w = 0, h = 0;
  MetafileImportSize(30000, 30000, -1, -1, w, h);
  EXPECT_TRUE(PictureSizeAllowed(w, h));
  EXPECT_EQ(w, h);
  EXPECT_GT(int64_t(w + 1) * (h + 1), kMaxPicturePixels) << "as large as the limit lets it be";
}

TEST_F(MetafileImportTest, BothKindsDrawTheirShapesWithAlpha) {
  for (const bool enhanced : {false, true}) {
    const fs::path file =
        enhanced ? Write("shapes.emf", metafile::Emf(200, 100, kShapes)) : Write("shapes.wmf", metafile::Wmf(200, 100, kShapes));
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.SetBackground(0x00FFFFFF);
    io.LoadFromFile(file);
    const char* kind = enhanced ? "EMF" : "WMF";
    ASSERT_FALSE(io.Aborting) << kind << ": " << io.AbortReason;
    EXPECT_EQ(io.Params().FILETYPE, enhanced ? ioEMF : ioWMF);
    EXPECT_EQ(image.GetWidth(), 200) << kind;
    EXPECT_EQ(image.GetHeight(), 100) << kind;
    const TIERGB red = image.GetPixelRGB24(50, 50), green = image.GetPixelRGB24(150, 50);
    EXPECT_GT(red.r, 200) << kind;
    EXPECT_LT(red.g, 60) << kind;
    EXPECT_GT(green.g, 200) << kind;
    EXPECT_LT(green.r, 60) << kind;
    ASSERT_TRUE(image.HasAlphaChannel()) << kind;
    EXPECT_EQ(image.GetAlphaAt(50, 50), 255) << kind << ": drawn on";
    EXPECT_EQ(image.GetAlphaAt(100, 95), 0) << kind << ": never drawn on";
    EXPECT_EQ(image.GetAlphaAt(2, 2), 0) << kind;
    EXPECT_EQ(image.GetPixelRGB24(100, 95), (TIERGB{255, 255, 255})) << kind << ": the background";
    // Half the size asked for by width alone.
    io.ImportMetafile(file, 100, false, -1);
    ASSERT_FALSE(io.Aborting) << kind;
    EXPECT_EQ(image.GetWidth(), 100) << kind;
    EXPECT_EQ(image.GetHeight(), 50) << kind;
    EXPECT_FALSE(image.HasAlphaChannel()) << kind;
    EXPECT_GT(image.GetPixelRGB24(25, 25).r, 200) << kind;
  }
}

// With AsyncMode and a picture of the caller's, the import runs on a thread
// of the component like every other load: the call returns first.
TEST_F(MetafileImportTest, AnAsynchronousImportRunsOnAThreadOfTheComponent) {
  const fs::path file = Write("async.wmf", metafile::Wmf(200, 100, kShapes));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.AsyncMode = true;
  std::thread::id finishedOn;
  bool insideThread = false;
  io.OnFinishWork = [&](TImagingIO* sender) {
    finishedOn = std::this_thread::get_id();
    insideThread = sender->IsInsideIOThread();
  };
  io.ImportMetafile(file, 100, false, -1);
  io.WaitThreads();
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_NE(finishedOn, std::this_thread::get_id());
  EXPECT_TRUE(insideThread);
  EXPECT_EQ(image.GetWidth(), 100);
  EXPECT_EQ(image.GetHeight(), 50);
}

// Pages whose box does not hold the drawing where the records put it: a
// window with a negative height (y up) over a box at negative coordinates,
// and an EMF frame or a WMF box damaged to 100 times its drawing. Both draw their whole
// picture at their own size, and pixels match the same drawing made plainly.
TEST_F(MetafileImportTest, DrawingsLandOnTheirPageWhateverTheHeaderSays) {
  // Logical y grows upwards; the drawing below is kShapes seen through that window.
  const metafile::WmfPage flipped{-100, -50, 100, 50, -100, 50, 200, -100};
  const std::vector<metafile::Shape> upwards = {{false, -100, 50, 100, -50, 0xFFFFFF},
                                                {false, -90, 40, -10, -40, 0x0000FF},
                                                {true, 10, 40, 90, -40, 0x00FF00}};
  std::vector<metafile::Shape> plain = kShapes;
  plain.insert(plain.begin(), metafile::Shape{false, 0, 0, 200, 100, 0xFFFFFF});
  const struct {
    const char* name;
    fs::path file, same;
  } cases[] = {
      {"WMF with a flipped window", Write("flipped.wmf", metafile::Wmf(flipped, upwards)),
       Write("plain.wmf", metafile::Wmf(200, 100, plain))},
      {"EMF with a frame 100 times its drawing", Write("frame100.emf", metafile::Emf(200, 100, kShapes, 100)),
       Write("plain.emf", metafile::Emf(200, 100, kShapes))},
  };
  for (const auto& c : cases) {
    TIEBitmap image, expected;
    for (auto [file, target] : {std::pair{c.file, &image}, std::pair{c.same, &expected}}) {
      TImagingIO io;
      io.SetAttachedIEBitmap(target);
      io.SetBackground(0x00FFFFFF);
      io.LoadFromFile(file);
      ASSERT_FALSE(io.Aborting) << c.name << ": " << io.AbortReason;
    }
    ASSERT_EQ(image.GetWidth(), 200) << c.name;
    ASSERT_EQ(image.GetHeight(), 100) << c.name;
    EXPECT_GT(image.GetPixelRGB24(50, 50).r, 200) << c.name << ": the red rectangle";
    EXPECT_LT(image.GetPixelRGB24(50, 50).g, 60) << c.name << ": the red rectangle";
    EXPECT_GT(image.GetPixelRGB24(150, 50).g, 200) << c.name << ": the green ellipse";
    EXPECT_EQ(image.GetPixelRGB24(100, 95), (TIERGB{255, 255, 255})) << c.name;
    int differ = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) differ += !(image.GetPixelRGB24(x, y) == expected.GetPixelRGB24(x, y));
    EXPECT_LT(differ, 200 * 100 / 50) << c.name << ": only edge pixels may differ from the plain drawing";
  }
  // A WMF whose box is 100 times its drawing takes the drawing's size (to
  // the half pixel its extent reaches beyond the shapes).
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFile(Write("box100.wmf", metafile::Wmf(metafile::WmfPage{0, 0, 20000, 10000, 0, 0, 20000, 10000}, plain)));
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_NEAR(image.GetWidth(), 200, 1);
  EXPECT_NEAR(image.GetHeight(), 100, 1);
  EXPECT_GT(image.GetPixelRGB24(50, 50).r, 200) << "the red rectangle";
  EXPECT_GT(image.GetPixelRGB24(150, 50).g, 200) << "the green ellipse";
}

TEST_F(MetafileImportTest, ParameterReadsGiveTheSize) {
  TImagingIO io;
  io.ReadParamsFromFile(Write("p.emf", metafile::Emf(120, 80, kShapes)));
  EXPECT_EQ(io.Params().FILETYPE, ioEMF);
  EXPECT_EQ(io.Params().WIDTH, 120);
  EXPECT_EQ(io.Params().HEIGHT, 80);
}

TEST_F(MetafileImportTest, BrokenDataIsRefusedAndNothingChanges) {
  std::vector<uint8_t> cut = metafile::Wmf(200, 100, kShapes);
  cut.resize(30);
  std::vector<uint8_t> emfCut = metafile::Emf(200, 100, kShapes);
  emfCut.resize(60);
  // Inside the first record after the header (SetWindowOrg, 10 bytes at byte 40).
  std::vector<uint8_t> recordCut = metafile::Wmf(200, 100, kShapes);
  recordCut.resize(47);
  // Without its end-of-file record (20 bytes).
  std::vector<uint8_t> noEnd = metafile::Emf(200, 100, kShapes);
  noEnd.resize(noEnd.size() - 20);
  const std::string noEndReason =
      "EMF: the file ends at byte " + std::to_string(noEnd.size()) + ", before its end-of-file record";
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  } cases[] = {
      {"WMF cut after its header", cut, "WMF: the file ends inside its 40-byte header, after 30 bytes"},
      {"EMF cut inside its header", emfCut, "EMF: the header record takes 88 bytes, the file ends after 60 of them"},
      {"WMF cut inside a record", recordCut,
       "WMF: the record at byte 40 (function 0x020B) takes 10 bytes, the file ends after 7 of them"},
      {"EMF without its last record", noEnd, noEndReason},
      // "no" and " m" read as the header's type and size.
      {"text", Bytes("no metafile", 64), "WMF: the header at byte 0 is no metafile header (type 28526, 27936 words)"},
  };
  for (const auto& c : cases) {
    TIEBitmap image(4, 4, ieRGB24);
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    int finished = 0;
    io.OnFinishWork = [&](TImagingIO*) { ++finished; };
    io.ImportMetafile(Write("bad.wmf", c.bytes), -1, true, -1);
    EXPECT_TRUE(io.Aborting) << c.name;
    EXPECT_EQ(io.AbortReason, c.reason) << c.name;
    EXPECT_EQ(finished, 1) << c.name;
    EXPECT_EQ(image.GetWidth(), 4) << c.name;
  }
}

// A file that cannot be opened raises to the caller before the import starts.
TEST_F(MetafileImportTest, AMissingFileRaisesWithoutTheFinishStep) {
  TIEBitmap image(4, 4, ieRGB24);
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  int finished = 0;
  io.OnFinishWork = [&](TImagingIO*) { ++finished; };
  const fs::path absent = Write("there.wmf", metafile::Wmf(20, 10, kShapes)).parent_path() / "absent.wmf";
  EXPECT_THROW(io.ImportMetafile(absent, -1, true, -1), EFOpenError);
  EXPECT_THROW(io.LoadFromFile(absent), EFOpenError);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(image.GetWidth(), 4);
}

}  // namespace
