// The format plug-in host with a test plug-in library of two formats:
// registration, refusal of incomplete libraries, rows copied into the
// container's layouts, plug-ins that misbehave, writing, detection, the
// thumbnail path, the host's own EXIF read and the parameter callbacks; and
// the program's camera-raw plug-in opening a synthetic DNG through the
// registry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "imageio/camera_raw.h"
#include "imageio/codec_run.h"
#include "imageio/format_plugins.h"
#include "imageio/format_registry.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/jpeg_codec.h"
#include "imageio/synthetic_crw.h"
#include "imageio/synthetic_dng.h"
#include "imaging/ie_bitmap.h"
#include "platform/dynamic_library.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

namespace fs = std::filesystem;

namespace {

class FormatPluginsTest : public IOFrameTest {
 protected:
  void SetUp() override {
    IOFrameTest::SetUp();
    dir_ = testsupport::MakeTempDir("plugins");
    counters_ = TDynamicLibrary::Load(VARDO_VTP_PLUGIN);
    ASSERT_TRUE(counters_);
    reset_ = reinterpret_cast<void (*)()>(counters_->Symbol("TestPlugin_Reset"));
    counter_ = reinterpret_cast<int (*)(int)>(counters_->Symbol("TestPlugin_Counter"));
    reset_();
  }
  int FullReads() { return counter_(0); }
  int PreviewReads() { return counter_(1); }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  fs::path dir_;
  std::unique_ptr<TDynamicLibrary> counters_;
  void (*reset_)() = nullptr;
  int (*counter_)(int) = nullptr;
};

void Le32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A VTP file: header and the rows as given.
std::vector<uint8_t> Vtp(int w, int h, int layout, int behaviour, const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> v = {'V', 'T', 'P', 'F'};
  Le32(v, uint32_t(w));
  Le32(v, uint32_t(h));
  Le32(v, uint32_t(layout));
  Le32(v, uint32_t(behaviour));
  v.insert(v.end(), rows.begin(), rows.end());
  return v;
}

TEST_F(FormatPluginsTest, ALibraryOfTwoFormatsAddsTwoRecords) {
  EXPECT_EQ(RegisterIEXPlugin(VARDO_VTP_PLUGIN), ioPluginFirst + 1);
  const TIEFormatRecord* a = GetFormatRecord(ioPluginFirst);
  const TIEFormatRecord* b = GetFormatRecord(ioPluginFirst + 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->FullName, "VTP picture");
  EXPECT_EQ(b->FullName, "VTP raw");
  EXPECT_TRUE(a->ReadFunction && a->WriteFunction && a->DetectFunction);
  EXPECT_TRUE(b->ReadFunction && !b->WriteFunction);
  EXPECT_FALSE(a->Internal);
  EXPECT_EQ(FormatIdOfExtension("vtr"), ioPluginFirst + 1);
  EXPECT_EQ(counter_(2), 2) << "the library is asked once per format";
  EXPECT_TRUE(FindIEXPlugin("/some/other/folder/" + fs::path(VARDO_VTP_PLUGIN).filename().string()));
  EXPECT_EQ(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0) << "the same file name twice";
  EXPECT_EQ(IEXPluginCount(), 2);
  UnregisterIEXPlugins();
  EXPECT_EQ(GetFormatRecord(ioPluginFirst), nullptr);
}

// Whether each format's record was in the registry when the library closed
// the handle it was described with.
std::vector<std::pair<int32_t, bool>> g_registeredAtFinalize;

TEST_F(FormatPluginsTest, EachFormatIsRegisteredBeforeItsHandleIsClosed) {
  auto onFinalize = reinterpret_cast<void (*)(void (*)(int32_t))>(counters_->Symbol("TestPlugin_OnFinalize"));
  ASSERT_TRUE(onFinalize);
  g_registeredAtFinalize.clear();
  onFinalize([](int32_t format) {
    g_registeredAtFinalize.emplace_back(format, GetFormatRecord(ioPluginFirst + format) != nullptr);
  });
  const TIEFormatId last = RegisterIEXPlugin(VARDO_VTP_PLUGIN);
  onFinalize(nullptr);
  EXPECT_EQ(last, ioPluginFirst + 1);
  const std::vector<std::pair<int32_t, bool>> expected = {{0, true}, {1, true}};
  EXPECT_EQ(g_registeredAtFinalize, expected);
  UnregisterIEXPlugins();
}

TEST_F(FormatPluginsTest, IncompleteOrMissingLibrariesRegisterNothing) {
  EXPECT_EQ(RegisterIEXPlugin(VARDO_VTP_PLUGIN_NOADD), 0) << "IEX_AddParameter is missing";
  EXPECT_EQ(RegisterIEXPlugin((dir_ / "no_such_library.so").string()), 0);
  EXPECT_EQ(IEXPluginCount(), 0);
  EXPECT_EQ(GetFormatRecord(ioPluginFirst), nullptr);
}

TEST_F(FormatPluginsTest, RowsLandInTheContainersLayouts) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  struct Case {
    const char* name;
    int layout;
    bool native;
    std::vector<uint8_t> rows;  // 2 x 2 pixels
    TIEPixelLayout expected;
    TIERGB topLeft, bottomRight;
  };
  const Case cases[] = {
      {"24-bit colour, red first in the plug-in", 5, false, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}, ieRGB24,
       TIERGB{0, 0, 255}, TIERGB{30, 20, 10}},
      {"black and white, padded rows", 1, false, {0x80, 0x40}, ieBW1, TIERGB{255, 255, 255}, TIERGB{255, 255, 255}},
      {"grey made 24-bit", 3, false, {0, 50, 100, 200}, ieRGB24, TIERGB{0, 0, 0}, TIERGB{200, 200, 200}},
      {"grey kept with the native layout", 3, true, {0, 50, 100, 200}, ieGray8, TIERGB{0, 0, 0}, TIERGB{200, 200, 200}},
  };
  for (const Case& c : cases) {
    const fs::path file = Write("rows.vtp", Vtp(2, 2, c.layout, 0, c.rows));
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.Params().ISNATIVEPIXELFORMAT = c.native;
    io.LoadFromFile(file);
    ASSERT_FALSE(io.Aborting) << c.name << ": " << io.AbortReason;
    EXPECT_EQ(image.GetPixelFormat(), c.expected) << c.name;
    EXPECT_EQ(image.GetPixelAsRGB(0, 0), c.topLeft) << c.name;
    EXPECT_EQ(image.GetPixelAsRGB(1, 1), c.bottomRight) << c.name;
    EXPECT_EQ(io.Params().FILETYPE, ioPluginFirst) << c.name;
    EXPECT_EQ(io.Params().TIFF_DOCUMENTNAME, "from the plug-in") << c.name << ": the set-parameter callback";
  }
}

// A library's seek goes where it asks, also before the start of the
// stream, where it then stands and reads nothing.
TEST_F(FormatPluginsTest, APluginSeekBeforeTheStartIsTakenAsAsked) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFile(Write("seek.vtp", Vtp(2, 1, 3, 6, {40, 80})));
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().TIFF_PAGENAME, "-20 0") << "position told and bytes read after seeking to -20";
  EXPECT_EQ(image.GetPixelAsRGB(1, 0), (TIERGB{80, 80, 80}));
}

TEST_F(FormatPluginsTest, PluginsThatFailOrLieSetTheAbortFlag) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  const std::vector<uint8_t> rows(12, 7);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"raises", Vtp(2, 2, 5, 1, rows)},
      {"no pixels", Vtp(2, 2, 5, 3, rows)},
      {"unknown layout", Vtp(2, 2, 5, 4, rows)},
      {"rows missing from the file", Vtp(2, 2, 5, 0, std::vector<uint8_t>(5, 1))},
      {"no picture at all", Bytes("VTPX not this format", 40)},
  };
  for (const auto& c : cases) {
    TIEBitmap image(3, 3, ieRGB24);
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    int finished = 0;
    io.OnFinishWork = [&](TImagingIO*) { ++finished; };
    io.LoadFromFileFormat(Write("bad.vtp", c.bytes), ioPluginFirst);
    EXPECT_TRUE(io.Aborting) << c.name;
    EXPECT_EQ(finished, 1) << c.name;
    EXPECT_EQ(image.GetWidth(), 3) << c.name << ": the picture is left as it was";
  }
}

TEST_F(FormatPluginsTest, WritingGoesThroughThePlugin) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  TIEBitmap picture(3, 2, ieRGB24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) picture.SetPixelRGB24(x, y, TIERGB{uint8_t(10 * x), uint8_t(50 + y), uint8_t(200 - x)});
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  const fs::path file = dir_ / "written.vtp";
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  const std::vector<uint8_t> bytes = FileBytes(file);
  ASSERT_EQ(bytes.size(), 20u + 18u);
  EXPECT_EQ(bytes[20], 200) << "red first in the plug-in's rows";
  TIEBitmap back;
  TImagingIO reader;
  reader.SetAttachedIEBitmap(&back);
  reader.LoadFromFile(file);
  ASSERT_FALSE(reader.Aborting);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.GetPixelRGB24(x, y), picture.GetPixelRGB24(x, y));
  // A stream that fills up: the plug-in's short write is a failure.
  TFullStream full(10);
  io.SaveToStreamFormat(full, ioPluginFirst);
  EXPECT_TRUE(io.Aborting);
  // The format's writer starts each write with the flag clear: a flag left
  // set by an earlier failure does not fail a write that succeeds.
  const TIEFormatRecord* record = GetFormatRecord(ioPluginFirst);
  ASSERT_TRUE(record && record->WriteFunction);
  bool aborting = true;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals params;
  params.FILETYPE = ioPluginFirst;
  TMemoryStream written;
  record->WriteFunction(written, picture, params, progress);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(written.Size(), int64_t(bytes.size()));
}

// A library made to the interface is asked only for the info codes it lists
// and called only through its exports, on every road: registering, reading,
// reading with the host's EXIF read, thumbnails and writing.
TEST_F(FormatPluginsTest, TheHostUsesOnlyTheInterfacesInfoCodesAndExports) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  TIEBitmap picture(3, 2, ieRGB24);
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  const fs::path file = dir_ / "listed.vtp";
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  io.Params().SetGetThumbnail(true);
  io.LoadFromFile(Write("listed.vtr", Bytes("VTRAW", 64)));
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(counter_(3), 0) << "info codes the interface does not list";
  EXPECT_EQ(counter_(4), 0) << "calls of an export the interface does not have";
}

TEST_F(FormatPluginsTest, ContentDetectionAsksThePlugins) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  TMemoryStream s;
  Fill(s, Vtp(1, 1, 3, 0, {9}));
  EXPECT_EQ(DetectStreamFormat(s), ioPluginFirst);
  Fill(s, Bytes("some header and then VTRAW and more", 64));
  EXPECT_EQ(DetectStreamFormat(s), ioPluginFirst + 1);
  EXPECT_EQ(s.Position(), 0);
}

std::vector<uint8_t> JpegOf(int w, int h) {
  TIEBitmap b(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixelRGB24(x, y, TIERGB{0, 180, 0});
  TIOParamsVals p;
  return WriteBytes([&](TStream& s, TIEProgressRec& progress) { EncodeJpeg(s, b, p, progress); });
}

// The thumbnail the host finds is the picture, also when the plug-in's own
// preview pass gives no size.
TEST_F(FormatPluginsTest, AThumbnailReadTakesThePreviewAndNeverTheFullRead) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  for (const char* marker : {"VTRAW", "VTRAW-NOSIZE"}) {
    reset_();
    // A CIFF heap with a preview, marked for the "raw" format of the plug-in.
    const fs::path file =
        Write("camera.vtr", crw::File({{0x0805, crw::Text(marker)}, {0x2007, JpegOf(20, 12)}}));
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.Params().SetGetThumbnail(true);
    io.LoadFromFile(file);
    EXPECT_FALSE(io.Aborting) << marker << ": " << io.AbortReason;
    EXPECT_EQ(io.AbortReason, "") << marker;
    EXPECT_EQ(image.GetWidth(), 20) << marker;
    EXPECT_EQ(image.GetHeight(), 12) << marker;
    EXPECT_EQ(FullReads(), 0) << marker;
    EXPECT_EQ(PreviewReads(), 1) << marker;
  }
  reset_();
  const fs::path file =
      Write("camera.vtr", crw::File({{0x0805, crw::Text("VTRAW")}, {0x2007, JpegOf(20, 12)}}));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  // Without the flag the plug-in's own picture comes back.
  io.Params().SetGetThumbnail(false);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(FullReads(), 1);
}

// A thumbnail read whose preview pass finds no picture goes on to the full
// read, whose success stands.
TEST_F(FormatPluginsTest, AThumbnailReadWithoutAPreviewLoadsThePicture) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  const fs::path file = Write("nopreview.vtp", Vtp(2, 1, 5, 5, {0, 0, 255, 255, 0, 0}));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.Params().SetGetThumbnail(true);
  io.LoadFromFile(file);
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.AbortReason, "");
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(PreviewReads(), 1);
  EXPECT_EQ(FullReads(), 1);
}

// A parameter read takes the sample shape from the plug-in's layout code; a
// code the interface does not list leaves what the parameters held.
TEST_F(FormatPluginsTest, AParameterReadTakesTheSampleShapeOfTheLayoutCode) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  const struct {
    int layout, behaviour, bits, samples;
  } cases[] = {
      {1, 0, 1, 1},  {2, 0, 8, 1},  {3, 0, 8, 1},  {4, 0, 16, 1}, {5, 0, 8, 3},
      {6, 0, 32, 1}, {7, 0, 8, 4},  {8, 0, 16, 3},
      {0, 0, 12, 2},  // no layout given
      {5, 4, 12, 2},  // the plug-in answers the layout code 99
  };
  for (const auto& c : cases) {
    TImagingIO io;
    io.Params().BITSPERSAMPLE = 12;
    io.Params().SAMPLESPERPIXEL = 2;
    io.ReadParamsFromFile(Write("shape.vtp", Vtp(3, 2, c.layout, c.behaviour, {})));
    EXPECT_EQ(io.Params().FILETYPE, ioPluginFirst) << "layout " << c.layout << " behaviour " << c.behaviour;
    EXPECT_EQ(io.Params().WIDTH, 3);
    EXPECT_EQ(io.Params().BITSPERSAMPLE, c.bits) << "layout " << c.layout << " behaviour " << c.behaviour;
    EXPECT_EQ(io.Params().SAMPLESPERPIXEL, c.samples) << "layout " << c.layout << " behaviour " << c.behaviour;
  }
}

// A little-endian TIFF holding only a resolution (tags 282, 283, 296) and the marker text.
std::vector<uint8_t> TiffWithResolution(uint32_t num, uint32_t den, int unit) {
  std::vector<uint8_t> v = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto p16 = [&](uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); };
  p16(5);
  const uint32_t values = 8 + 2 + 5 * 12 + 4;
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    p16(tag), p16(type), Le32(v, count), Le32(v, value);
  };
  entry(256, 4, 1, 1);
  entry(257, 4, 1, 1);
  entry(282, 5, 1, values);
  entry(283, 5, 1, values);
  entry(296, 3, 1, uint32_t(unit));
  Le32(v, 0);
  Le32(v, num);
  Le32(v, den);
  const std::string marker = "VTRAW";
  v.insert(v.end(), marker.begin(), marker.end());
  return v;
}

TEST_F(FormatPluginsTest, TheHostTakesTheResolutionFromTheExifData) {
  ASSERT_NE(RegisterIEXPlugin(VARDO_VTP_PLUGIN), 0);
  const struct {
    uint32_t num, den;
    int unit, dpi;
  } cases[] = {{11811, 100, 3, 299}, {300, 1, 2, 300}, {72, 1, 2, 72}};
  for (const auto& c : cases) {
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.LoadFromFile(Write("res.vtr", TiffWithResolution(c.num, c.den, c.unit)));
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().DPIX, c.dpi) << c.num << "/" << c.den << " unit " << c.unit;
    EXPECT_EQ(io.Params().DPIY, c.dpi);
  }
}

TEST_F(FormatPluginsTest, TheCameraRawPluginOpensADngThroughTheRegistry) {
  RemoveFileFormat(ioRAW);
  const TIEFormatId id = RegisterIEXPlugin(VARDO_RAW_PLUGIN);
  ASSERT_EQ(id, ioPluginFirst);
  EXPECT_EQ(FormatIdOfExtension("NEF"), id);
  EXPECT_EQ(FormatIdOfExtension("dng"), id);
  dng::Options o;
  o.width = 50, o.height = 36;
  const fs::path file = Write("shot.dng", dng::Build(o));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(image.GetWidth(), 48);
  EXPECT_EQ(image.GetHeight(), 34);
  EXPECT_EQ(io.Params().RAW_CAMERA, "Vardotest Sensor One ");
  EXPECT_EQ(io.Params().FILETYPE, id);
  // The same picture as the built-in reader makes from the same driver.
  TCodecRun builtIn = ReadBytes(FileBytes(file), [](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    DecodeCameraRaw(s, *r.bitmap, *r.params, false, progress);
  });
  ASSERT_FALSE(builtIn.aborted);
  for (int y = 0; y < 34; ++y)
    ASSERT_EQ(std::memcmp(image.GetScanline(y), builtIn.bitmap->GetScanline(y), 48 * 3), 0) << "row " << y;
  // Detected by content too, under any name.
  EXPECT_EQ(DetectFileFormat(Write("shot.bin", dng::Build(o)), false), id);
}

// The start registers the camera-raw plug-in by its bare name, which is
// looked for in the program's own folder first: the build must put it there
// under that name, and the file found there must claim the raw formats.
TEST_F(FormatPluginsTest, TheCameraRawPluginLiesBesideTheProgramUnderItsName) {
  const fs::path beside = fs::path(VARDO_PROGRAM).parent_path() / "dcrawlib.dll";
  EXPECT_EQ(std::string(kRawPluginLibrary), beside.filename().string());
  ASSERT_TRUE(fs::is_regular_file(beside)) << beside;
  RemoveFileFormat(ioRAW);
  const TIEFormatId id = RegisterIEXPlugin(beside.string());
  ASSERT_NE(id, 0);
  EXPECT_EQ(FormatIdOfExtension("NEF"), id);
  EXPECT_EQ(FormatIdOfExtension("dng"), id);
}

// With the built-in camera-raw record removed, the direct raw loaders hand the
// data to whatever claims "RAW", as a stream: the picture, the claimer's
// type, and no file name (a stream load keeps none).
TEST_F(FormatPluginsTest, TheRawLoadersHandOverToTheClaimingPlugin) {
  RemoveFileFormat(ioRAW);
  const TIEFormatId id = RegisterIEXPlugin(VARDO_RAW_PLUGIN);
  ASSERT_EQ(FormatIdOfExtension("RAW"), id);
  dng::Options o;
  o.width = 50, o.height = 36;
  const fs::path file = Write("shot.raw", dng::Build(o));
  for (const bool fromFile : {true, false}) {
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.Params().FILENAME = "before.bmp";
    if (fromFile) {
      io.LoadRAWFile(file);
    } else {
      TFileStream s(file, fmOpenRead);
      io.LoadRAWStream(s);
    }
    ASSERT_FALSE(io.Aborting) << fromFile << ": " << io.AbortReason;
    EXPECT_EQ(image.GetWidth(), 48) << fromFile;
    EXPECT_EQ(image.GetHeight(), 34) << fromFile;
    EXPECT_EQ(io.Params().FILETYPE, id) << fromFile;
    EXPECT_EQ(io.Params().FILENAME, "") << fromFile;
  }
}

// With no reader claiming "RAW" the file loader still opens its file: one
// that cannot be opened raises; one that opens loads nothing, fires no
// event and leaves the abort flag set.
TEST_F(FormatPluginsTest, WithoutARawReaderTheFileIsOpenedAndNothingLoads) {
  RemoveFileFormat(ioRAW);
  ASSERT_EQ(FormatIdOfExtension("RAW"), 0);
  TIEBitmap image(5, 4, ieRGB24);
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  int finishes = 0;
  io.OnFinishWork = [&](TImagingIO*) { ++finishes; };
  EXPECT_THROW(io.LoadRAWFile(dir_ / "absent.raw"), EFOpenError);
  EXPECT_TRUE(io.Aborting);
  dng::Options o;
  o.width = 50, o.height = 36;
  io.Aborting = false;
  io.LoadRAWFile(Write("shot.raw", dng::Build(o)));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finishes, 0);
  EXPECT_EQ(image.GetWidth(), 5);
}

int ProcessThreads() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(FormatPluginsTest, TheCameraRawPluginLeavesNoThreadsBehind) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: the rows run on the calling thread";
  // The program's pool is up before the plug-in decodes anything.
  std::vector<int> rows(4096);
  ParallelRows(0, int(rows.size()), [&](int first, int last) {
    for (int y = first; y < last; ++y) rows[size_t(y)] = y;
  }, 1);
  // Large enough for the plug-in's row work to be cut into bands.
  dng::Options o;
  o.width = 640, o.height = 480;
  // LibRaw keeps threads of its own once it has decoded (OpenMP): the
  // built-in reader decodes first, so that only the plug-in's are counted.
  TCodecRun builtIn = ReadBytes(dng::Build(o), [](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    DecodeCameraRaw(s, *r.bitmap, *r.params, false, progress);
  });
  ASSERT_FALSE(builtIn.aborted);
  const int before = ProcessThreads();
  RemoveFileFormat(ioRAW);
  ASSERT_NE(RegisterIEXPlugin(VARDO_RAW_PLUGIN), 0);
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFile(Write("big.dng", dng::Build(o)));
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(image.GetWidth(), 638);
  // Threads the plug-in started for its rows are joined before the read
  // returns; the kernel may list one a moment longer.
  for (int i = 0; i < 500 && ProcessThreads() > before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ProcessThreads(), before) << "the plug-in left threads of its own running";
}

}  // namespace
