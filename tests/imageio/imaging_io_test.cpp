// TImagingIO with a stand-in codec: loads and saves by file, stream and id,
// stream headers, progress and abort, the finish step, and the faults that
// must end with a definite result and no stray file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "imageio/format_registry.h"
#include "imageio/imaging_io.h"
#include "imageio/synthetic_avi.h"
#include "imageio/row_conversion.h"
#include "imageio_fixture.h"
#include "imaging/ie_bitmap.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/picture_control.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

// The stand-in format: "BM", width, height, horizontal and vertical
// resolution (16 bits each, little-endian), then rows of blue, green, red.
constexpr int kFakeHeader = 10;
bool g_writerFails = false;
TIEPixelLayout g_layoutWritten = ieNoFormat;
bool g_colorManagementSeen = false;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void FakeRead(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, bool preview, TIEProgressRec& progress) {
  g_colorManagementSeen = params.ColorManagement;
  uint8_t h[kFakeHeader];
  if (s.Read(h, kFakeHeader) != kFakeHeader || h[0] != 'B' || h[1] != 'M') {
    progress.Abort();
    return;
  }
  const int w = Get16(h + 2), ht = Get16(h + 4);
  if (!PictureSizeAllowed(w, ht)) {
    progress.Abort();
    return;
  }
  params.WIDTH = w;
  params.HEIGHT = ht;
  params.DPIX = Get16(h + 6);
  params.DPIY = Get16(h + 8);
  if (preview) return;
  bmp.Allocate(w, ht, ieRGB24);
  for (int y = 0; y < ht; ++y) {
    if (progress.Aborted()) return;
    if (s.Read(bmp.GetScanline(y), int64_t(w) * 3) != int64_t(w) * 3) {
      progress.Abort();
      return;
    }
    progress.Report((y + 1) * 100 / ht);
  }
}

void FakeWrite(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressRec& progress) {
  g_layoutWritten = bmp.GetPixelFormat();
  uint8_t h[kFakeHeader] = {'B', 'M'};
  Put16(h + 2, bmp.GetWidth());
  Put16(h + 4, bmp.GetHeight());
  Put16(h + 6, params.DPIX);
  Put16(h + 8, params.DPIY);
  s.WriteBuffer(h, kFakeHeader);
  if (g_writerFails) {
    progress.Abort();
    return;
  }
  if (bmp.GetPixelFormat() != ieRGB24) return;
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    s.WriteBuffer(bmp.GetScanline(y), int64_t(bmp.GetWidth()) * 3);
    progress.Report((y + 1) * 100 / bmp.GetHeight());
  }
}

bool FakeDetect(TStream& s, TIEFormatId) {
  uint8_t b[2];
  return s.Read(b, 2) == 2 && b[0] == 'B' && b[1] == 'M';
}

// A picture of w x h whose pixel (x, y) is (x, y, seed).
void Paint(TIEBitmap& bmp, int w, int h, uint8_t seed) {
  bmp.Allocate(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixelRGB24(x, y, TIERGB{uint8_t(x), uint8_t(y), seed});
}
bool Painted(TIEBitmap& bmp, int w, int h, uint8_t seed) {
  if (bmp.GetWidth() != w || bmp.GetHeight() != h || bmp.GetPixelFormat() != ieRGB24) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!(bmp.GetPixelRGB24(x, y) == TIERGB{uint8_t(x), uint8_t(y), seed})) return false;
  return true;
}

std::vector<uint8_t> FakeFile(int w, int h, int dpix, int dpiy, uint8_t seed) {
  std::vector<uint8_t> out(kFakeHeader + size_t(w) * h * 3);
  out[0] = 'B';
  out[1] = 'M';
  Put16(&out[2], w);
  Put16(&out[4], h);
  Put16(&out[6], dpix);
  Put16(&out[8], dpiy);
  size_t i = kFakeHeader;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      out[i++] = uint8_t(x);
      out[i++] = uint8_t(y);
      out[i++] = seed;
    }
  return out;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
int FilesIn(const fs::path& dir) {
  int n = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

// Counts the events of one component.
struct EventLog {
  std::vector<int> percents;
  int finishes = 0;
  void Attach(TImagingIO& io) {
    io.OnProgress = [this](void*, int p) { percents.push_back(p); };
    io.OnFinishWork = [this](TImagingIO*) { ++finishes; };
  }
};

// Registers a record read and written through its procedures.
void AddOutsideFormat(TIEFormatId id, const char* name, const char* extensions, TIEReadFunction read,
                      TIEWriteFunction write = nullptr) {
  TIEFormatRecord r;
  r.FileType = id;
  r.FullName = name;
  r.Extensions = extensions;
  r.ReadFunction = std::move(read);
  r.WriteFunction = std::move(write);
  AddFileFormat(r);
}

class ImagingIOTest : public IOFrameTest {
 protected:
  void SetUp() override {
    IOFrameTest::SetUp();
    g_writerFails = false;
    g_layoutWritten = ieNoFormat;
    for (TIEFormatId id : {ioBMP, ioTIFF, ioJPEG, ioPCX}) IESetInternalCodec(id, {FakeRead, FakeWrite, FakeDetect});
    dir = testsupport::MakeTempDir("imagingio");
    log.Attach(io);
  }
  fs::path dir;
  TImagingIO io;
  EventLog log;
};

TEST_F(ImagingIOTest, SaveAndLoadByFileName) {
  Paint(*io.IEBitmap(), 4, 3, 9);
  io.SaveToFile(dir / "pic.BMP");
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(log.finishes, 1);
  EXPECT_EQ(io.Params().FILENAME, (dir / "pic.BMP").string());
  EXPECT_EQ(FilesIn(dir), 1);  // no temporary file left behind

  TImagingIO reader;
  EventLog readLog;
  readLog.Attach(reader);
  reader.LoadFromFile(dir / "pic.BMP");
  EXPECT_FALSE(reader.Aborting) << reader.AbortReason;
  EXPECT_TRUE(Painted(*reader.IEBitmap(), 4, 3, 9));
  EXPECT_EQ(reader.Params().FILETYPE, ioBMP);
  EXPECT_EQ(reader.Params().FILENAME, (dir / "pic.BMP").string());
  EXPECT_EQ(readLog.finishes, 1);
  ASSERT_FALSE(readLog.percents.empty());
  EXPECT_EQ(readLog.percents.front(), 33);  // Trunc(1 x 100 / 3)
  EXPECT_EQ(readLog.percents.back(), 100);
}

TEST_F(ImagingIOTest, ContentWinsOverTheExtension) {
  WriteFile(dir / "really_bmp.png", FakeFile(2, 2, 72, 72, 1));
  io.LoadFromFileDetected(dir / "really_bmp.png");
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().FILETYPE, ioBMP);
  EXPECT_TRUE(Painted(*io.IEBitmap(), 2, 2, 1));

  // Nothing recognised: the extension decides, and the reader refuses the bytes.
  WriteFile(dir / "noise.bmp", Bytes("not a picture at all"));
  io.LoadFromFileDetected(dir / "noise.bmp");
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(log.finishes, 2);

  // Content with a format id but no record (an AVI clip) goes by the
  // extension: the ".avi" path loads the clip's frame.
  const fs::path clip = dir / "clip.avi";
  {
    const std::vector<uint8_t> bytes = avi::File(8, 8, {{255, 0, 0}, {40, 80, 120}});
    std::ofstream(clip, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  io.Params().IMAGEINDEX = 1;
  io.LoadFromFileDetected(clip);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().FILETYPE, ioAVI);
  EXPECT_EQ(io.IEBitmap()->GetPixelRGB24(4, 4).r, 40);
  io.Params().IMAGEINDEX = 0;
}

// A subclass can take over the loads, saves and parameter reads: callers
// holding the base component reach its versions.
TEST_F(ImagingIOTest, ASubclassTakesOverTheDispatchers) {
  struct TCounting : TImagingIO {
    std::vector<std::string> calls;
    void LoadFromFile(const fs::path&) override { calls.push_back("LoadFromFile"); }
    void LoadFromFileDetected(const fs::path&) override { calls.push_back("LoadFromFileDetected"); }
    void SaveToFile(const fs::path&) override { calls.push_back("SaveToFile"); }
    void LoadFromStream(TStream&) override { calls.push_back("LoadFromStream"); }
    void SaveToStreamFormat(TStream&, TIEFormatId) override { calls.push_back("SaveToStreamFormat"); }
    void ReadParamsFromFile(const fs::path&) override { calls.push_back("ReadParamsFromFile"); }
    bool DoAcquireBitmap(const TBitmap&) override {
      calls.push_back("DoAcquireBitmap");
      return true;
    }
  } sub;
  TImagingIO& base = sub;
  TMemoryStream s;
  TBitmap scanned;
  TIOParamsVals* out = nullptr;
  base.LoadFromFile("a.bmp");
  base.LoadFromFileDetected("a.bmp");
  base.SaveToFile("a.bmp");
  base.LoadFromStream(s);
  base.SaveToStreamFormat(s, ioBMP);
  base.ReadParamsFromFile("a.bmp");
  base.AcquiredBitmap(scanned, out);
  EXPECT_EQ(sub.calls, (std::vector<std::string>{"LoadFromFile", "LoadFromFileDetected", "SaveToFile", "LoadFromStream",
                                                 "SaveToStreamFormat", "ReadParamsFromFile", "DoAcquireBitmap"}));
  EXPECT_EQ(out, nullptr) << "the handler kept the acquired picture";
}

TEST_F(ImagingIOTest, LoadByFormatIdFromFileStreamAndBuffer) {
  const auto bytes = FakeFile(3, 2, 100, 100, 4);
  WriteFile(dir / "odd.name", bytes);
  io.LoadFromFileFormat(dir / "odd.name", ioBMP);
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_TRUE(Painted(*io.IEBitmap(), 3, 2, 4));

  TMemoryStream s;
  Fill(s, bytes);
  io.LoadFromStreamFormat(s, ioBMP);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FILENAME, "");
  EXPECT_TRUE(Painted(*io.IEBitmap(), 3, 2, 4));

  Fill(s, bytes);
  io.LoadFromStream(s);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FILETYPE, ioBMP);

  io.LoadFromBuffer(bytes.data(), int64_t(bytes.size()), ioUnknown);
  EXPECT_FALSE(io.Aborting);
  EXPECT_TRUE(Painted(*io.IEBitmap(), 3, 2, 4));
  EXPECT_EQ(log.finishes, 4);
}

TEST_F(ImagingIOTest, SaveToStreamByFormatId) {
  Paint(*io.IEBitmap(), 2, 2, 5);
  io.Params().SetDPI(96);
  TMemoryStream s;
  io.SaveToStreamFormat(s, ioBMP);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()), FakeFile(2, 2, 96, 96, 5));
}

TEST_F(ImagingIOTest, StreamHeadersLetPicturesLieBackToBack) {
  struct Case {
    TIEFormatId id;
    const char* tag;
  };
  for (const Case c : {Case{ioJPEG, "JFIF"}, Case{ioTIFF, "TIFF"}, Case{ioPCX, "PCX2"}}) {
    TImagingIO w;
    w.StreamHeaders = true;
    TMemoryStream s;
    Paint(*w.IEBitmap(), 2, 1, 1);
    w.SaveToStreamFormat(s, c.id);
    const int64_t first = s.Position();
    Paint(*w.IEBitmap(), 3, 2, 2);
    w.SaveToStreamFormat(s, c.id);
    const int64_t second = s.Position();
    ASSERT_EQ(first, 12 + kFakeHeader + 2 * 1 * 3) << c.tag;
    ASSERT_EQ(second, first + 12 + kFakeHeader + 3 * 2 * 3) << c.tag;
    EXPECT_EQ(std::memcmp(s.Memory(), c.tag, 4), 0) << c.tag;
    EXPECT_EQ(s.Memory()[8], kFakeHeader + 6) << c.tag;  // length of the data that follows

    TImagingIO r;
    r.StreamHeaders = true;
    s.SetPosition(0);
    r.LoadFormatStream(c.id, s);
    EXPECT_FALSE(r.Aborting) << c.tag;
    EXPECT_TRUE(Painted(*r.IEBitmap(), 2, 1, 1)) << c.tag;
    EXPECT_EQ(s.Position(), first) << c.tag;
    r.LoadFormatStream(c.id, s);
    EXPECT_TRUE(Painted(*r.IEBitmap(), 3, 2, 2)) << c.tag;
    EXPECT_EQ(s.Position(), second) << c.tag;
  }
}

TEST_F(ImagingIOTest, JpegStreamHeaderIsAcceptedWithoutTheSwitch) {
  TImagingIO w;
  w.StreamHeaders = true;
  TMemoryStream s;
  Paint(*w.IEBitmap(), 2, 2, 3);
  w.SaveJpegStream(s);
  s.SetPosition(0);
  io.LoadJpegStream(s);  // StreamHeaders off
  EXPECT_FALSE(io.Aborting);
  EXPECT_TRUE(Painted(*io.IEBitmap(), 2, 2, 3));
  // Without a header the JPEG loader reads from the position.
  const auto plain = FakeFile(1, 1, 1, 1, 7);
  Fill(s, plain);
  io.LoadJpegStream(s);
  EXPECT_TRUE(Painted(*io.IEBitmap(), 1, 1, 7));
}

TEST_F(ImagingIOTest, MissingStreamHeaderAborts) {
  io.StreamHeaders = true;
  TMemoryStream s;
  Fill(s, FakeFile(1, 1, 1, 1, 1));
  io.Params().SetImageCount(4);
  EXPECT_EQ(io.LoadTIFFStream(s), 0) << "no pages without the header";
  EXPECT_TRUE(io.Aborting);
  s.SetPosition(0);
  io.LoadPCXStream(s);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(log.finishes, 2);
}

TEST_F(ImagingIOTest, OlderPcxStreamHeaderRunsToTheEnd) {
  io.StreamHeaders = true;
  TMemoryStream s;
  auto bytes = Bytes({'P', 'C', 'X', 0});
  const auto pic = FakeFile(2, 1, 1, 1, 6);
  bytes.insert(bytes.end(), pic.begin(), pic.end());
  Fill(s, bytes);
  io.LoadPCXStream(s);
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_TRUE(Painted(*io.IEBitmap(), 2, 1, 6));
}

TEST_F(ImagingIOTest, AbortMidwayStopsAndReports) {
  WriteFile(dir / "big.bmp", FakeFile(2, 10, 72, 72, 0));
  io.OnProgress = [this](void*, int p) {
    log.percents.push_back(p);
    if (p >= 50) io.Aborting = true;
  };
  io.LoadFromFile(dir / "big.bmp");
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(log.finishes, 1);
  // Rows 1..5 reported, then the reader stopped; the finish step adds 100.
  EXPECT_EQ(log.percents, (std::vector<int>{10, 20, 30, 40, 50, 100}));
}

struct FailCase {
  const char* what;
  bool finishes;  // the finish step runs (progress 100, OnFinishWork)
  std::function<void(TImagingIO&, const fs::path&)> run;
};

// Every failure sets Aborting with a reason, also where there is nothing to
// work on at all (no format, no name): those fire no event; a failure met
// while working ends with the finish step.
TEST_F(ImagingIOTest, EveryFailureSetsAbortingAndOnlyWorkEndsWithTheFinishStep) {
  WriteFile(dir / "pic.unknownext", FakeFile(1, 1, 1, 1, 1));
  WriteFile(dir / "pic.png", Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}));
  const FailCase cases[] = {
      {"unknown extension", false, [](TImagingIO& io, const fs::path& d) { io.LoadFromFile(d / "pic.unknownext"); }},
      {"empty name", true, [](TImagingIO& io, const fs::path&) { io.LoadFromFile(""); }},
      {"codec not yet available", true, [](TImagingIO& io, const fs::path& d) { io.LoadFromFile(d / "pic.png"); }},
      {"format id without record", false,
       [](TImagingIO& io, const fs::path& d) { io.LoadFromFileFormat(d / "pic.png", 9999); }},
      {"stream not recognised", false,
       [](TImagingIO& io, const fs::path&) {
         TMemoryStream s;
         Fill(s, Bytes("nothing to see"));
         io.LoadFromStream(s);
       }},
      {"stream by unknown id", false,
       [](TImagingIO& io, const fs::path&) {
         TMemoryStream s;
         io.LoadFromStreamFormat(s, 4242);
       }},
      {"stream by the id of a metafile", false,
       [](TImagingIO& io, const fs::path&) {
         TMemoryStream s;
         io.LoadFromStreamFormat(s, ioWMF);
       }},
      {"WBMP stream with its codec missing", true,
       [](TImagingIO& io, const fs::path&) {
         TMemoryStream s;
         io.LoadFromStreamFormat(s, ioWBMP);
       }},
      {"save with unknown extension", false, [](TImagingIO& io, const fs::path& d) { io.SaveToFile(d / "out.xyz"); }},
      {"save as cursor", false, [](TImagingIO& io, const fs::path& d) { io.SaveToFile(d / "out.cur"); }},
      {"save as camera raw", false, [](TImagingIO& io, const fs::path& d) { io.SaveToFile(d / "out.raw"); }},
      {"save with codec missing", true,
       [](TImagingIO& io, const fs::path& d) {
         IESetInternalCodec(ioPNG, {});
         io.SaveToFile(d / "out.png");
       }},
      {"save to empty name", false, [](TImagingIO& io, const fs::path&) { io.SaveToFile(""); }},
      {"save to stream as cursor", false,
       [](TImagingIO& io, const fs::path&) {
         TMemoryStream s;
         io.SaveToStreamFormat(s, ioCUR);
       }},
  };
  for (const FailCase& c : cases) {
    TImagingIO one;
    EventLog l;
    l.Attach(one);
    Paint(*one.IEBitmap(), 1, 1, 0);
    const int before = FilesIn(dir);
    c.run(one, dir);
    EXPECT_TRUE(one.Aborting) << c.what;
    EXPECT_FALSE(one.AbortReason.empty()) << c.what;
    EXPECT_EQ(l.finishes, c.finishes ? 1 : 0) << c.what;
    if (c.finishes) {
      ASSERT_FALSE(l.percents.empty()) << c.what;
      EXPECT_EQ(l.percents.back(), 100) << c.what;
    } else {
      EXPECT_TRUE(l.percents.empty()) << c.what;
    }
    EXPECT_EQ(FilesIn(dir), before) << c.what << ": no file created";
  }
}

// Detaching the caller's image leaves no working image: nothing is read into
// or written from a picture the caller no longer lends, every operation says
// it did not complete, and attaching again brings the component back.
TEST_F(ImagingIOTest, DetachedImageLeavesNoWorkingImage) {
  WriteFile(dir / "pic.bmp", FakeFile(2, 2, 72, 72, 5));
  WriteFile(dir / "pic.ofm", FakeFile(2, 2, 72, 72, 6));
  WriteFile(dir / "pic.wmf", Bytes("not a metafile"));
  AddOutsideFormat(10051, "Outside format", "OFM", FakeRead, FakeWrite);
  const FailCase cases[] = {
      {"load by extension", false, [](TImagingIO& io, const fs::path& d) { io.LoadFromFile(d / "pic.bmp"); }},
      {"load by content", true, [](TImagingIO& io, const fs::path& d) { io.LoadFromFileDetected(d / "pic.bmp"); }},
      {"file loader", true, [](TImagingIO& io, const fs::path& d) { io.LoadBMPFile(d / "pic.bmp"); }},
      {"stream loader", true,
       [](TImagingIO& io, const fs::path&) {
         TMemoryStream s;
         Fill(s, FakeFile(2, 2, 72, 72, 5));
         io.LoadBMPStream(s);
       }},
      {"outside record by id", true, [](TImagingIO& io, const fs::path& d) { io.LoadFromFileFormat(d / "pic.ofm", 10051); }},
      {"outside record from a stream", true,
       [](TImagingIO& io, const fs::path&) {
         TMemoryStream s;
         Fill(s, FakeFile(2, 2, 72, 72, 6));
         io.LoadFromStreamFormat(s, 10051);
       }},
      {"metafile", true, [](TImagingIO& io, const fs::path& d) { io.ImportMetafile(d / "pic.wmf", -1, true, -1); }},
      {"file saver", true, [](TImagingIO& io, const fs::path& d) { io.SaveToFile(d / "out.bmp"); }},
      {"outside writer", true, [](TImagingIO& io, const fs::path& d) { io.SaveToFile(d / "out.ofm"); }},
      {"stream saver", true,
       [](TImagingIO& io, const fs::path&) {
         TMemoryStream s;
         io.SaveBMPStream(s);
         if (s.Size() != 0) throw std::runtime_error("wrote a picture");
       }},
      {"outside stream writer", true,
       [](TImagingIO& io, const fs::path&) {
         TMemoryStream s;
         io.SaveToStreamFormat(s, 10051);
         if (s.Size() != 0) throw std::runtime_error("wrote a picture");
       }},
  };
  for (const FailCase& c : cases) {
    TIEBitmap lent;
    Paint(lent, 3, 1, 9);
    TImagingIO one;
    one.SetAttachedIEBitmap(&lent);
    one.SetAttachedIEBitmap(nullptr);
    EXPECT_EQ(one.IEBitmap(), nullptr) << c.what;
    EventLog l;
    l.Attach(one);
    const int before = FilesIn(dir);
    EXPECT_NO_THROW(c.run(one, dir)) << c.what;
    EXPECT_TRUE(one.Aborting) << c.what;
    EXPECT_EQ(one.AbortReason, "no working image") << c.what;
    EXPECT_EQ(l.finishes, c.finishes ? 1 : 0) << c.what;
    EXPECT_EQ(one.IEBitmap(), nullptr) << c.what;
    EXPECT_TRUE(Painted(lent, 3, 1, 9)) << c.what << ": the detached picture is the caller's alone";
    EXPECT_EQ(FilesIn(dir), before) << c.what << ": no file written";
  }
  TIEBitmap again;
  io.SetAttachedIEBitmap(&again);
  io.SetAttachedIEBitmap(nullptr);
  io.SetAttachedIEBitmap(&again);
  io.LoadFromFile(dir / "pic.bmp");
  EXPECT_FALSE(io.Aborting);
  EXPECT_TRUE(Painted(again, 2, 2, 5));
}

TEST_F(ImagingIOTest, CodecNotAvailableSaysSo) {
  IESetInternalCodec(ioPNG, {});  // as before the PNG codec registers
  Paint(*io.IEBitmap(), 1, 1, 0);
  io.SaveToFile(dir / "x.png");
  EXPECT_EQ(io.AbortReason, "PNG codec not available");
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST_F(ImagingIOTest, FailedSaveLeavesTheOldFileWhole) {
  const auto old = FakeFile(1, 1, 1, 1, 42);
  WriteFile(dir / "keep.bmp", old);
  Paint(*io.IEBitmap(), 5, 5, 1);
  g_writerFails = true;
  io.SaveToFile(dir / "keep.bmp");
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadFile(dir / "keep.bmp"), old);
  EXPECT_EQ(FilesIn(dir), 1);
  g_writerFails = false;
  io.SaveToFile(dir / "keep.bmp");
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(ReadFile(dir / "keep.bmp"), FakeFile(5, 5, 300, 300, 1));
}

TEST_F(ImagingIOTest, RegisteredExtensionsOutsideTheSaverListUseTheirFormatsSaver) {
  Paint(*io.IEBitmap(), 2, 2, 8);
  io.SaveToFile(dir / "scan.xif");  // a TIFF extension
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(ReadFile(dir / "scan.xif"), FakeFile(2, 2, 300, 300, 8));
  io.SaveToFile(dir / "pic.pix");  // a Targa extension
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(DetectFileFormat(dir / "pic.pix", false), ioTGA);
}

// A file that never opened ends the operation before it started: the error
// reaches the caller with no finish step, by extension, by id and by name.
TEST_F(ImagingIOTest, MissingFileRaisesWithoutTheFinishStep) {
  AddOutsideFormat(10051, "Outside format", "OFM", FakeRead);
  EXPECT_THROW(io.LoadFromFile(dir / "absent.bmp"), EFOpenError);
  EXPECT_TRUE(io.Aborting);
  EXPECT_THROW(io.LoadFromFileFormat(dir / "absent.tif", ioTIFF), EFOpenError);
  EXPECT_TRUE(io.Aborting);
  EXPECT_THROW(io.LoadFromFile(dir / "absent.ofm"), EFOpenError);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(log.finishes, 0);
  EXPECT_TRUE(log.percents.empty());
}

TEST_F(ImagingIOTest, OutsideRecordsGoThroughTheirProcedures) {
  AddOutsideFormat(10051, "Outside format", "OFM", FakeRead, FakeWrite);
  AddOutsideFormat(10053, "Throwing format", "THR", [](TStream&, TIEBitmap&, TIOParamsVals&, bool, TIEProgressRec&) {
    throw std::runtime_error("reader broke");
  });

  Paint(*io.IEBitmap(), 3, 3, 2);
  io.SaveToFile(dir / "a.ofm");
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().FILETYPE, 10051);
  TImagingIO r2;
  r2.LoadFromFile(dir / "a.ofm");
  EXPECT_FALSE(r2.Aborting);
  EXPECT_TRUE(Painted(*r2.IEBitmap(), 3, 3, 2));
  EXPECT_EQ(r2.Params().FILENAME, (dir / "a.ofm").string());

  TMemoryStream s;
  io.SaveToStreamFormat(s, 10051);
  EXPECT_FALSE(io.Aborting);
  s.SetPosition(0);
  r2.LoadFromStreamFormat(s, 10051);
  EXPECT_TRUE(Painted(*r2.IEBitmap(), 3, 3, 2));

  WriteFile(dir / "b.thr", Bytes("x"));
  EventLog l;
  l.Attach(r2);
  EXPECT_NO_THROW(r2.LoadFromFile(dir / "b.thr"));
  EXPECT_TRUE(r2.Aborting);
  EXPECT_EQ(r2.AbortReason, "reader broke");
  EXPECT_EQ(l.finishes, 1);
  // By format id and from a stream the reader's error reaches the caller,
  // after the finish step.
  EXPECT_THROW(r2.LoadFromFileFormat(dir / "b.thr", 10053), std::runtime_error);
  EXPECT_EQ(l.finishes, 2);
  TMemoryStream t;
  Fill(t, Bytes("x"));
  EXPECT_THROW(r2.LoadFromStreamFormat(t, 10053), std::runtime_error);
  EXPECT_EQ(l.finishes, 3);
  // A record that cannot be written creates no file.
  io.SaveToFile(dir / "c.thr");
  EXPECT_TRUE(io.Aborting);
  EXPECT_FALSE(fs::exists(dir / "c.thr"));
}

// A writer's error reaches the caller on the registry paths, without a finish
// step, and an existing file keeps its bytes.
TEST_F(ImagingIOTest, OutsideWritersErrorsReachTheCaller) {
  AddOutsideFormat(10054, "Breaking writer", "BRK", FakeRead, [](TStream& s, TIEBitmap&, TIOParamsVals&, TIEProgressRec&) {
    s.WriteBuffer("half", 4);
    throw std::runtime_error("writer broke");
  });
  Paint(*io.IEBitmap(), 2, 2, 5);
  WriteFile(dir / "old.brk", Bytes("kept"));
  EXPECT_THROW(io.SaveToFile(dir / "old.brk"), std::runtime_error);
  EXPECT_EQ(ReadFile(dir / "old.brk"), Bytes("kept"));
  TMemoryStream s;
  EXPECT_THROW(io.SaveToStreamFormat(s, 10054), std::runtime_error);
  EXPECT_EQ(log.finishes, 0);
}

// The file loaders that run their stream loader over the file name the file
// only once the load has finished; the others name it before.
TEST_F(ImagingIOTest, WhenTheFileNameIsSetDependsOnTheLoader) {
  IESetInternalCodec(ioPNG, {FakeRead, FakeWrite, FakeDetect});
  for (TIEFormatId id : {ioBMP, ioTIFF, ioPCX, ioPNG}) {
    const fs::path file = dir / ("pic." + IEFormatShortName(id));
    WriteFile(file, FakeFile(2, 2, 72, 72, 3));
    TImagingIO one;
    std::string nameAtFinish = "not called";
    one.OnFinishWork = [&](TImagingIO* sender) { nameAtFinish = sender->Params().FILENAME; };
    one.LoadFormatFile(id, file);
    ASSERT_FALSE(one.Aborting) << one.AbortReason;
    EXPECT_EQ(nameAtFinish, id == ioPNG ? file.string() : std::string()) << IEFormatShortName(id);
    EXPECT_EQ(one.Params().FILENAME, file.string()) << IEFormatShortName(id);
  }
}

TEST_F(ImagingIOTest, SaversConvertTo24BitWhereTheFormatAsks) {
  struct Case {
    TIEFormatId id;
    TIEPixelLayout before, written;
  };
  const Case cases[] = {
      {ioJPEG, iePalette8, ieRGB24},
      {ioJPEG, ieBW1, ieBW1},
      {ioJPEG, ieGray8, ieRGB24},
      {ioBMP, iePalette8, iePalette8},
      {ioTIFF, ieGray8, ieGray8},
      {ioPCX, ieGray8, ieRGB24},
  };
  for (const Case& c : cases) {
    io.IEBitmap()->Allocate(2, 2, c.before);
    TMemoryStream s;
    io.SaveFormatStream(c.id, s);
    EXPECT_EQ(g_layoutWritten, c.written) << IEFormatShortName(c.id) << " from layout " << int(c.before);
  }
}

TEST_F(ImagingIOTest, ResolutionRulesAfterALoad) {
  WriteFile(dir / "nodpi.bmp", FakeFile(2, 2, 0, 1, 0));
  io.LoadFromFile(dir / "nodpi.bmp");
  EXPECT_EQ(io.Params().DPIX, 300);
  EXPECT_EQ(io.Params().DPIY, 300);

  WriteFile(dir / "wide.bmp", FakeFile(10, 5, 300, 150, 0));
  io.AutoAdjustDPI = true;
  io.LoadFromFile(dir / "wide.bmp");
  EXPECT_EQ(io.IEBitmap()->GetWidth(), 10);
  EXPECT_EQ(io.IEBitmap()->GetHeight(), 10);
  EXPECT_EQ(io.Params().DPIX, 300);
  EXPECT_EQ(io.Params().DPIY, 300);
  // Rows are repeated by the plain stretch: row 1 of the result is row 0 of the file.
  EXPECT_EQ(io.IEBitmap()->GetPixelRGB24(3, 1), (TIERGB{3, 0, 0}));
}

TEST_F(ImagingIOTest, FilteredAdjustDPIInterpolatesWhatThePlainStretchRepeats) {
  // 4 x 2 at 300 x 150 dpi becomes 4 x 4: between a black and a grey row the
  // filter puts a middle row where the plain stretch repeats the black one.
  for (bool filtered : {false, true}) {
    TIEBitmap& b = *io.IEBitmap();
    b.Allocate(4, 2, ieRGB24);
    for (int x = 0; x < 4; ++x) {
      b.SetPixelRGB24(x, 0, TIERGB{0, 0, 0});
      b.SetPixelRGB24(x, 1, TIERGB{200, 200, 200});
    }
    io.Params().WIDTH = 4;
    io.Params().HEIGHT = 2;
    io.Params().DPIX = 300;
    io.Params().DPIY = 150;
    io.AutoAdjustDPI = true;
    io.FilteredAdjustDPI = filtered;
    io.AdjustDPI();
    ASSERT_EQ(b.GetHeight(), 4);
    EXPECT_EQ(b.GetPixelRGB24(2, 1).g, filtered ? 100 : 0) << (filtered ? "filtered" : "plain");
    EXPECT_EQ(b.GetPixelRGB24(2, 3).g, 200);
  }
}

TEST_F(ImagingIOTest, ColourManagementTravelsWithEachLoad) {
  WriteFile(dir / "cm.bmp", FakeFile(1, 1, 72, 72, 0));
  IEEnableColorManagement = true;
  io.LoadFromFile(dir / "cm.bmp");
  EXPECT_TRUE(g_colorManagementSeen);
  io.ColorManagement = false;
  io.LoadFromFile(dir / "cm.bmp");
  EXPECT_FALSE(g_colorManagementSeen);
  IEEnableColorManagement = false;
  io.ColorManagement = true;
  io.LoadFromFile(dir / "cm.bmp");
  EXPECT_TRUE(g_colorManagementSeen);
}

TEST_F(ImagingIOTest, LoadIntoAnAttachedPlatformBitmap) {
  WriteFile(dir / "into.bmp", FakeFile(4, 2, 72, 72, 3));
  TBitmap target(1, 1, pf24bit);
  int changes = 0;
  target.OnChange = [&](TBitmap&) { ++changes; };
  io.SetAttachedBitmap(&target);
  io.LoadFromFile(dir / "into.bmp");
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(target.Width(), 4);
  EXPECT_EQ(target.Height(), 2);
  EXPECT_GT(changes, 0);
  EXPECT_FALSE(io.IEBitmap()->HasAlphaChannel());
  io.SetAttachedBitmap(nullptr);
}

TEST_F(ImagingIOTest, ParametersOnlyLeaveThePictureAlone) {
  WriteFile(dir / "params.bmp", FakeFile(7, 5, 120, 130, 0));
  Paint(*io.IEBitmap(), 1, 1, 0);
  io.ReadParamsFromFile(dir / "params.bmp");
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().WIDTH, 7);
  EXPECT_EQ(io.Params().HEIGHT, 5);
  EXPECT_EQ(io.Params().FILETYPE, ioBMP);
  EXPECT_EQ(io.IEBitmap()->GetWidth(), 1);
  // Parameter reads finish like loads: progress 100, the finish event and the
  // file name, whether they succeed or not.
  struct Case {
    const char* file;
    TIEFormatId type;
  } cases[] = {{"params.bmp", ioBMP}, {"absent.bmp", ioUnknown}, {"bad.bmp", ioUnknown}};
  WriteFile(dir / "bad.bmp", Bytes("BM junk, not a bitmap"));
  for (const Case& c : cases) {
    const int finishes = log.finishes;
    log.percents.clear();
    io.ReadParamsFromFile(dir / c.file);
    EXPECT_EQ(io.Params().FILETYPE, c.type) << c.file;
    EXPECT_EQ(io.Aborting, c.type == ioUnknown) << c.file;
    EXPECT_EQ(log.finishes, finishes + 1) << c.file;
    ASSERT_FALSE(log.percents.empty()) << c.file;
    EXPECT_EQ(log.percents.back(), 100) << c.file;
    EXPECT_EQ(io.Params().FILENAME, (dir / c.file).string()) << c.file;
  }
  // A written-only format has nothing to read: its read gives the format alone.
  WriteFile(dir / "page.ps", Bytes("%!PS-Adobe-3.0\n"));
  io.ReadParamsFromFileFormat(dir / "page.ps", ioPS);
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().FILETYPE, ioPS);

  // Ids nothing reads (no format, an AVI clip, headerless raw pixels) read
  // nothing and are no failure: the id stands. A stream read leaves the
  // name of the file read before.
  std::vector<uint8_t> clip = Bytes("RIFF", 8);
  for (char ch : std::string("AVI LIST")) clip.push_back(uint8_t(ch));
  clip.resize(32, 0);
  WriteFile(dir / "noise.dat", Bytes("nothing to recognise here"));
  io.ReadParamsFromFileFormat(dir / "noise.dat", ioUnknown);
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().FILETYPE, ioUnknown);
  EXPECT_EQ(io.Params().FILENAME, (dir / "noise.dat").string());
  TMemoryStream s;
  Fill(s, clip);
  io.ReadParamsFromStream(s);
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().FILETYPE, ioAVI);
  EXPECT_EQ(io.Params().FILENAME, (dir / "noise.dat").string());
  Fill(s, FakeFile(3, 3, 72, 72, 1));
  io.ReadParamsFromStreamFormat(s, ioRawPixels);
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().FILETYPE, ioRawPixels);
  io.ReadParamsFromStreamFormat(s, ioBMP);
  EXPECT_EQ(io.Params().WIDTH, 3);
  EXPECT_EQ(io.Params().FILENAME, (dir / "noise.dat").string());
}

// True when this process holds the file open.
bool HeldOpen(const fs::path& file) {
  std::error_code ec;
  const fs::path target = fs::canonical(file, ec);
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lc;
    if (fs::read_symlink(e.path(), lc) == target) return true;
  }
  return false;
}

// The finish event of a parameter read comes after the file is closed, read
// or not, so that its handler may move or rewrite the file.
TEST_F(ImagingIOTest, AParameterReadClosesTheFileBeforeItsFinishEvent) {
  WriteFile(dir / "closed.bmp", FakeFile(4, 3, 72, 72, 0));
  WriteFile(dir / "closed.dat", Bytes("not a picture of any kind"));
  struct Case {
    const char* file;
    TIEFormatId id;
  } cases[] = {{"closed.bmp", ioBMP}, {"closed.bmp", ioUnknown}, {"closed.dat", ioBMP}, {"closed.dat", ioPS}};
  for (const Case& c : cases) {
    const fs::path file = dir / c.file;
    int finishes = 0;
    bool open = true;
    io.OnFinishWork = [&](TImagingIO*) {
      ++finishes;
      open = HeldOpen(file);
    };
    io.ReadParamsFromFileFormat(file, c.id);
    EXPECT_EQ(finishes, 1) << c.file << " " << c.id;
    EXPECT_FALSE(open) << c.file << " " << c.id;
    // The check itself sees a file that is held open.
    TFileStream held(file, fmOpenRead);
    EXPECT_TRUE(HeldOpen(file));
  }
  io.OnFinishWork = nullptr;
}

TEST_F(ImagingIOTest, SaveOptionPagesFollowTheFormatOfTheName) {
  const struct {
    const char* file;
    uint16_t pages;
  } cases[] = {{"a.jpg", iepJPEG},  {"a.JPEG", iepJPEG},    {"a.tif", iepTIFF},   {"a.fax", iepTIFF},
               {"a.gif", iepGIF},   {"a.bmp", iepBMP},      {"a.pcx", iepPCX},    {"a.png", iepPNG},
               {"a.tga", iepTGA},   {"a.jp2", iepJ2000},    {"a.j2k", iepJ2K},    {"a.jpc", iepJ2K},
               {"a.ppm", iepPXM},   {"a.pbm", iepPXM},      {"a.ps", iepPS},      {"a.eps", iepPS},
               {"a.pdf", iepPDF},   {"a.ico", iepICO},
               {"a.cur", 0},        {"a.wbmp", 0},          {"a.xyz", 0},         {"a", 0}};
  for (const auto& c : cases) EXPECT_EQ(SaveOptionsPagesOf(c.file), c.pages) << c.file;
}

TEST_F(ImagingIOTest, DoPreviewsShowsTheInstalledDialogUnlessAHandlerTakesOver) {
  TBitmap picture;
  picture.SetPixelFormat(pf32bit);
  picture.SetSize(5, 4);
  io.SetAttachedBitmap(&picture);
  // Without a dialog there is nothing to show: not accepted.
  SetSaveOptionsDialog(nullptr);
  EXPECT_FALSE(io.DoPreviews(iepJPEG));

  std::vector<uint16_t> shown;
  bool answer = true;
  SetSaveOptionsDialog([&](TImagingIO& d, uint16_t pages, const std::function<void(QDialog*)>&) {
    shown.push_back(pages);
    EXPECT_EQ(d.IEBitmap()->GetPixelFormat(), ieRGB24) << "the dialog sees the picture as 24-bit";
    d.Params().JPEG_QUALITY = 61;
    return answer;
  });
  EXPECT_TRUE(io.DoPreviews(iepJPEG | iepTIFF));
  EXPECT_EQ(io.Params().JPEG_QUALITY, 61);
  answer = false;
  EXPECT_FALSE(io.DoPreviews(iepGIF)) << "Cancel";
  EXPECT_EQ(shown, (std::vector<uint16_t>{iepJPEG | iepTIFF, iepGIF}));

  // A handler that does not set handled leaves the dialog its turn; one that
  // does replaces it and accepts.
  int handlerCalls = 0;
  bool handle = false;
  io.OnDoPreviews = [&](TImagingIO* sender, bool& handled) {
    EXPECT_EQ(sender, &io);
    ++handlerCalls;
    handled = handle;
  };
  answer = true;
  EXPECT_TRUE(io.DoPreviews(iepPNG));
  EXPECT_EQ(shown.size(), 3u);
  handle = true;
  answer = false;
  EXPECT_TRUE(io.DoPreviews(iepPNG));
  EXPECT_EQ(shown.size(), 3u) << "the handler replaced the dialog";
  EXPECT_EQ(handlerCalls, 2);
  SetSaveOptionsDialog(nullptr);
  io.SetAttachedBitmap(nullptr);
}

// The dialog always sees 24-bit colour or 1-bit: every other layout, an empty
// picture's too, is converted before it is shown, whether or not a page applies.
TEST_F(ImagingIOTest, DoPreviewsMakesThePicture24BitOr1BitFirst) {
  const struct {
    TIEPixelLayout before;
    int width;
    TIEPixelLayout after;
  } cases[] = {{ieNoFormat, 0, ieRGB24}, {iePalette8, 3, ieRGB24}, {ieGray8, 3, ieRGB24},
               {ieRGB48, 3, ieRGB24},    {ieBW1, 3, ieBW1},         {ieRGB24, 3, ieRGB24}};
  std::vector<TIEPixelLayout> seen;
  SetSaveOptionsDialog([&](TImagingIO& d, uint16_t, const std::function<void(QDialog*)>&) {
    seen.push_back(d.IEBitmap()->GetPixelFormat());
    return true;
  });
  for (const auto& c : cases) {
    for (const uint16_t pages : {uint16_t(iepJPEG), uint16_t(0)}) {
      TImagingIO one;
      if (c.before != ieNoFormat) one.IEBitmap()->Allocate(c.width, 2, c.before);
      ASSERT_EQ(one.IEBitmap()->GetPixelFormat(), c.before);
      seen.clear();
      one.DoPreviews(pages);
      EXPECT_EQ(one.IEBitmap()->GetPixelFormat(), c.after) << int(c.before) << " pages " << pages;
      EXPECT_EQ(seen, pages ? std::vector<TIEPixelLayout>{c.after} : std::vector<TIEPixelLayout>{})
          << int(c.before);
    }
  }
  SetSaveOptionsDialog(nullptr);
}

// OnIOPreview fires once per dialog, with the dialog's window, after the
// dialog is built and before it is shown; never when no dialog is shown.
TEST_F(ImagingIOTest, OnIOPreviewFiresWithTheDialogBeforeItIsShown) {
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(5, 4);
  io.SetAttachedBitmap(&picture);
  std::vector<std::string> steps;
  int window = 0;  // stands for the dialog's window; the component only hands it on
  QDialog* const form = reinterpret_cast<QDialog*>(&window);
  SetSaveOptionsDialog([&](TImagingIO&, uint16_t, const std::function<void(QDialog*)>& beforeShow) {
    steps.push_back("built");
    beforeShow(form);
    steps.push_back("shown");
    return true;
  });
  QDialog* seen = nullptr;
  io.OnIOPreview = [&](TImagingIO* sender, QDialog* previewForm) {
    EXPECT_EQ(sender, &io);
    seen = previewForm;
    steps.push_back("preview");
  };
  EXPECT_TRUE(io.DoPreviews(iepJPEG));
  EXPECT_EQ(seen, form);
  EXPECT_EQ(steps, (std::vector<std::string>{"built", "preview", "shown"}));

  // No event where no dialog is shown: a handler that takes over, no pages,
  // no dialog installed.
  steps.clear();
  io.OnDoPreviews = [](TImagingIO*, bool& handled) { handled = true; };
  EXPECT_TRUE(io.DoPreviews(iepJPEG));
  io.OnDoPreviews = nullptr;
  EXPECT_FALSE(io.DoPreviews(0));
  SetSaveOptionsDialog(nullptr);
  EXPECT_FALSE(io.DoPreviews(iepJPEG));
  EXPECT_TRUE(steps.empty());

  // Without a handler the dialog still runs.
  SetSaveOptionsDialog([&](TImagingIO&, uint16_t, const std::function<void(QDialog*)>& beforeShow) {
    beforeShow(form);
    steps.push_back("shown");
    return true;
  });
  io.OnIOPreview = nullptr;
  EXPECT_TRUE(io.DoPreviews(iepPNG));
  EXPECT_EQ(steps, (std::vector<std::string>{"shown"}));
  SetSaveOptionsDialog(nullptr);
  io.SetAttachedBitmap(nullptr);
}

TEST_F(ImagingIOTest, AnAcquiredPictureBecomesTheWorkingImageUnlessAHandlerKeepsIt) {
  TBitmap scanned;
  scanned.SetPixelFormat(pf24bit);
  scanned.SetSize(10, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) scanned.SetPixel(x, y, TColor(x * 20 + y));
  TBitmap target;
  io.SetAttachedBitmap(&target);

  TIOParamsVals* params = nullptr;
  bool keep = true;
  io.OnAcquireBitmap = [&](TImagingIO*, const TBitmap& b, bool& handled) {
    EXPECT_EQ(&b, &scanned);
    handled = keep;
  };
  io.AcquiredBitmap(scanned, params);
  EXPECT_EQ(params, nullptr) << "the handler kept the picture";
  EXPECT_EQ(target.Width(), 0);

  keep = false;
  io.AcquiredBitmap(scanned, params);
  EXPECT_EQ(params, &io.Params());
  ASSERT_EQ(target.Width(), 10);
  ASSERT_EQ(target.Height(), 4);
  EXPECT_EQ(target.GetPixel(7, 3), TColor(7 * 20 + 3));
  EXPECT_EQ(io.Params().WIDTH, 10);

  // With AutoAdjustDPI a picture scanned at 300 x 150 dpi is stretched to
  // square pixels.
  io.AutoAdjustDPI = true;
  io.Params().DPIX = 300;
  io.Params().DPIY = 150;
  io.AcquiredBitmap(scanned, params);
  EXPECT_EQ(target.Width(), 10);
  EXPECT_EQ(target.Height(), 8);
  EXPECT_EQ(io.Params().DPIY, 300);
  io.SetAttachedBitmap(nullptr);
}

}  // namespace

namespace {

// An image view with a picture of its own (or only a platform bitmap), that
// counts its refreshes and keeps the resolution it was given.
class TRecordingView : public TIEView {
 public:
  explicit TRecordingView(bool platformBitmapOnly = false) : bitmapOnly_(platformBitmapOnly) {}
  TIEBitmap* GetIEBitmap() override { return bitmapOnly_ ? nullptr : &picture; }
  TBitmap* GetTBitmap() override { return bitmapOnly_ ? &bitmap : nullptr; }
  void Update() override {
    ++updates;
    updatedOn = std::this_thread::get_id();
  }
  void SetDPI(int x, int y) override { dpi = {x, y}; }
  void SetDPIX(int x) override { dpi.first = x; }
  void SetDPIY(int y) override { dpi.second = y; }
  TIEBitmap picture;
  TBitmap bitmap;
  int updates = 0;
  std::thread::id updatedOn;
  std::pair<int, int> dpi{0, 0};

 private:
  bool bitmapOnly_;
};

}  // namespace

TEST_F(ImagingIOTest, TheDialogSettingsAndAttachmentsStartEmpty) {
  TImagingIO fresh;
  EXPECT_EQ(fresh.PreviewFont.Name, TFont().Name);
  EXPECT_EQ(fresh.PreviewFont.Size, TFont().Size);
  EXPECT_EQ(fresh.MsgLanguage, msSystem);
  EXPECT_EQ(fresh.DialogsMeasureUnit, ieduInches);
  EXPECT_EQ(fresh.GetAttachedImaging(), nullptr);
  EXPECT_EQ(fresh.GetAttachedTImage(), nullptr);
  EXPECT_EQ(fresh.Background(), TColor(0)) << "black";
}

// A view's picture is the one loads fill and saves write; after a load the
// view takes the resolution, is refreshed and is told its picture changed.
TEST_F(ImagingIOTest, AnAttachedViewTakesTheLoadedPicture) {
  WriteFile(dir / "view.bmp", FakeFile(4, 2, 150, 300, 7));
  for (const bool bitmapOnly : {false, true}) {
    SCOPED_TRACE(bitmapOnly ? "a view of a platform bitmap" : "a view of its own picture");
    auto view = std::make_unique<TRecordingView>(bitmapOnly);
    view->SetBackground(clRed);
    int told = 0;
    view->RegisterBitmapChangeEvent([&](bool forget) { told += forget ? 0 : 1; });
    TImagingIO io;
    io.SetAttachedImaging(view.get());
    EXPECT_EQ(io.GetAttachedImaging(), view.get());
    EXPECT_EQ(io.Background(), clRed) << "the view's background";
    io.SetBackground(clBlue);
    EXPECT_EQ(io.Background(), clRed) << "the view keeps its own";
    io.SetAttachedBitmap(nullptr);
    io.SetAttachedIEBitmap(nullptr);
    EXPECT_EQ(io.GetAttachedImaging(), view.get()) << "no picture given: the view stays";

    io.LoadFromFile(dir / "view.bmp");
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    if (bitmapOnly) {
      EXPECT_EQ(view->bitmap.Width(), 4);
      EXPECT_EQ(view->bitmap.Height(), 2);
    } else {
      EXPECT_TRUE(Painted(view->picture, 4, 2, 7));
    }
    EXPECT_EQ(view->updates, 1);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(view->dpi, std::make_pair(150, 300));
    // The parameters' resolution setters reach the view too.
    io.Params().SetDPIX(72);
    EXPECT_EQ(view->dpi, std::make_pair(72, 300));
    io.Params().SetProperty("DPIY", "96");
    EXPECT_EQ(view->dpi, std::make_pair(72, 96));
    // Each setter hands the view its own axis only: the other axis stays what
    // the view shows, whatever the parameters hold there.
    io.Params().DPIY = 50;
    io.Params().SetDPIX(60);
    EXPECT_EQ(view->dpi, std::make_pair(60, 96));
    io.Params().DPIX = 10;
    io.Params().SetProperty("DPIY", "120");
    EXPECT_EQ(view->dpi, std::make_pair(60, 120));
    io.Params().SetDPI(200);
    EXPECT_EQ(view->dpi, std::make_pair(200, 200));
    io.Params().DPIX = 150;
    io.Params().DPIY = 300;

    // A save writes what the view shows.
    io.SaveToFile(dir / "again.bmp");
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    EXPECT_EQ(ReadFile(dir / "again.bmp"), ReadFile(dir / "view.bmp"));

    // A view that goes away leaves the component with a picture of its own.
    view.reset();
    EXPECT_EQ(io.GetAttachedImaging(), nullptr);
    ASSERT_NE(io.IEBitmap(), nullptr);
    EXPECT_EQ(io.IEBitmap()->GetWidth(), 0);
    io.LoadFromFile(dir / "view.bmp");
    EXPECT_TRUE(Painted(*io.IEBitmap(), 4, 2, 7));
  }
}

// A view replaced by another picture is followed; detaching gives the
// component an empty picture of its own and the view stays as it is.
TEST_F(ImagingIOTest, TheComponentFollowsItsViewUntilDetached) {
  TRecordingView view;
  Paint(view.picture, 3, 3, 1);
  TImagingIO io;
  io.SetAttachedImaging(&view);
  EXPECT_EQ(io.IEBitmap(), &view.picture);
  TIEBitmap other;
  Paint(other, 2, 2, 5);
  view.picture.Assign(&other);
  view.CallBitmapChangeEvents();
  EXPECT_TRUE(Painted(*io.IEBitmap(), 2, 2, 5));
  io.SetAttachedImaging(nullptr);
  EXPECT_EQ(io.GetAttachedImaging(), nullptr);
  EXPECT_NE(io.IEBitmap(), &view.picture);
  EXPECT_EQ(io.IEBitmap()->GetWidth(), 0);
  WriteFile(dir / "after.bmp", FakeFile(6, 6, 72, 72, 9));
  io.LoadFromFile(dir / "after.bmp");
  EXPECT_TRUE(Painted(*io.IEBitmap(), 6, 6, 9));
  EXPECT_TRUE(Painted(view.picture, 2, 2, 5)) << "a detached view is left alone";
  EXPECT_EQ(view.updates, 0);
}

// A picture control: loads write into its bitmap and it hears of them; a
// control that is destroyed is dropped.
TEST_F(ImagingIOTest, AnAttachedPictureControlTakesTheLoadedPicture) {
  WriteFile(dir / "control.bmp", FakeFile(5, 3, 72, 72, 4));
  auto control = std::make_unique<TImage>();
  int heard = 0;
  control->OnChange = [&](TImage&) { ++heard; };
  TImagingIO io;
  io.SetAttachedTImage(control.get());
  EXPECT_EQ(io.GetAttachedTImage(), control.get());
  io.SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(io.GetAttachedTImage(), control.get()) << "no picture given: the control stays";
  io.LoadFromFile(dir / "control.bmp");
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(control->Bitmap().Width(), 5);
  EXPECT_EQ(control->Bitmap().Height(), 3);
  EXPECT_EQ(control->Bitmap().GetPixel(2, 1), TColor(4 | (1 << 8) | (2 << 16))) << "red 4, green 1, blue 2";
  EXPECT_GT(heard, 0);

  control.reset();
  EXPECT_EQ(io.GetAttachedTImage(), nullptr);
  io.LoadFromFile(dir / "control.bmp");
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_TRUE(Painted(*io.IEBitmap(), 5, 3, 4)) << "into a picture of the component's own";

  // Detaching empties the working image.
  TImage second;
  io.SetAttachedTImage(&second);
  io.LoadFromFile(dir / "control.bmp");
  io.SetAttachedTImage(nullptr);
  EXPECT_EQ(io.GetAttachedTImage(), nullptr);
  EXPECT_EQ(io.IEBitmap()->GetWidth(), 0);
  EXPECT_EQ(second.Bitmap().Width(), 5) << "the control keeps its picture";
}
