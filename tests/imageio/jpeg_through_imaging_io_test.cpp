// The JPEG codec reached the way the editor reaches it: through TImagingIO,
// by extension, by content and with EXIF written into the saved file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/iptc_info.h"
#include "imaging/jpeg_markers.h"

namespace fs = std::filesystem;

namespace {

// A smooth 32 x 24 picture: flat areas survive JPEG with small errors.
void PaintSmooth(TIEBitmap& b) {
  b.Allocate(32, 24, ieRGB24);
  for (int y = 0; y < 24; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < 32; ++x) {
      row[3 * x + 0] = uint8_t(40 + 4 * x);   // blue
      row[3 * x + 1] = uint8_t(200 - 3 * y);  // green
      row[3 * x + 2] = 128;                   // red
    }
  }
}

int MaxDifference(TIEBitmap& a, TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    const uint8_t* ra = a.GetScanline(y);
    const uint8_t* rb = b.GetScanline(y);
    for (int i = 0; i < 3 * a.GetWidth(); ++i) worst = std::max(worst, std::abs(int(ra[i]) - int(rb[i])));
  }
  return worst;
}

}  // namespace

TEST_F(IOFrameTest, JpegSavesByExtensionAndOpensByContent) {
  const fs::path dir = testsupport::MakeTempDir("jpegio");
  TImagingIO writer;
  PaintSmooth(*writer.IEBitmap());
  writer.Params().JPEG_QUALITY = 95;
  writer.SaveToFile(dir / "picture.jpeg");
  ASSERT_FALSE(writer.Aborting) << writer.AbortReason;

  // A misleading extension: the content decides.
  fs::rename(dir / "picture.jpeg", dir / "picture.bmp");
  TImagingIO reader;
  reader.LoadFromFileDetected(dir / "picture.bmp");
  ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
  EXPECT_EQ(reader.Params().FILETYPE, ioJPEG);
  ASSERT_EQ(reader.IEBitmap()->GetWidth(), 32);
  ASSERT_EQ(reader.IEBitmap()->GetHeight(), 24);
  EXPECT_LE(MaxDifference(*writer.IEBitmap(), *reader.IEBitmap()), 12);
}

TEST_F(IOFrameTest, ExifInjectedIntoASavedJpegReadsBack) {
  const fs::path dir = testsupport::MakeTempDir("jpegexif");
  TImagingIO writer;
  PaintSmooth(*writer.IEBitmap());
  writer.SaveToFile(dir / "p.jpg");
  ASSERT_FALSE(writer.Aborting) << writer.AbortReason;

  writer.Params().EXIF_HASEXIF = true;
  writer.Params().EXIF_MAKE = "Maker";
  writer.Params().EXIF_MODEL = "Model 7";
  ASSERT_TRUE(writer.InjectJpegEXIF(dir / "p.jpg")) << writer.AbortReason;

  TImagingIO reader;
  reader.ReadParamsFromFile(dir / "p.jpg");
  EXPECT_EQ(reader.Params().FILETYPE, ioJPEG);
  EXPECT_TRUE(reader.Params().EXIF_HASEXIF);
  EXPECT_EQ(reader.Params().EXIF_MAKE, "Maker");
  EXPECT_EQ(reader.Params().EXIF_MODEL, "Model 7");
}

TEST_F(IOFrameTest, InjectingIntoAFileThatIsNotJpegFailsAndLeavesIt) {
  const fs::path dir = testsupport::MakeTempDir("jpegnot");
  {
    std::FILE* f = std::fopen((dir / "x.jpg").c_str(), "wb");
    std::fputs("plain text, no picture", f);
    std::fclose(f);
  }
  // Both injections answer with their result alone: the abort flag is
  // cleared at the start and not set by the failure, and the finish step runs.
  const struct {
    const char* name;
    bool (TImagingIO::*inject)(const fs::path&);
  } cases[] = {{"EXIF", &TImagingIO::InjectJpegEXIF}, {"IPTC", &TImagingIO::InjectJpegIPTC}};
  for (const auto& c : cases) {
    TImagingIO io;
    io.Params().EXIF_HASEXIF = true;
    io.Params().IPTC_INFO.Obtain().AddItem(2, 120, 7, "caption");
    io.Aborting = true;
    int finished = 0, last = -1;
    io.OnFinishWork = [&](TImagingIO*) { ++finished; };
    io.OnProgress = [&](void*, int percent) { last = percent; };
    EXPECT_FALSE((io.*c.inject)(dir / "x.jpg")) << c.name;
    EXPECT_FALSE(io.Aborting) << c.name;
    EXPECT_NE(io.AbortReason.find("x.jpg"), std::string::npos) << c.name << ": " << io.AbortReason;
    EXPECT_EQ(finished, 1) << c.name;
    EXPECT_EQ(last, 100) << c.name;
    EXPECT_EQ(fs::file_size(dir / "x.jpg"), 22u) << c.name;
  }
}

namespace {

// A little-endian EXIF block written by hand: IFD 0 with Make "Old",
// Orientation, a private tag 0xC7A1 "secret" the program has no field for,
// and a GPS directory holding GPSLatitudeRef "N".
std::vector<uint8_t> HandMadeExif(uint16_t orientation) {
  std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint16_t v) { t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  // IFD 0 at 8: four entries (54 bytes), then the GPS IFD at 62 (18 bytes), data at 80.
  u16(4);
  u16(271), u16(2), u32(4), t.insert(t.end(), {'O', 'l', 'd', 0});
  u16(274), u16(3), u32(1), u16(orientation), u16(0);
  u16(34853), u16(4), u32(1), u32(62);
  u16(0xC7A1), u16(2), u32(7), u32(80);
  u32(0);
  u16(1);
  u16(1), u16(2), u32(2), t.insert(t.end(), {'N', 0, 0, 0});
  u32(0);
  t.insert(t.end(), {'s', 'e', 'c', 'r', 'e', 't', 0});
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), t.begin(), t.end());
  return block;
}

// The first EXIF APP1 payload of a JPEG file's bytes.
std::vector<uint8_t> ExifOf(const std::vector<uint8_t>& f) {
  for (size_t p = 2; p + 4 <= f.size() && f[p] == 0xFF;) {
    const size_t len = size_t(f[p + 2]) << 8 | f[p + 3];
    if (f[p + 1] == 0xE1 && len >= 8 && std::memcmp(&f[p + 4], "Exif", 4) == 0)
      return std::vector<uint8_t>(f.begin() + long(p + 4), f.begin() + long(p + 2 + len));
    if (f[p + 1] == 0xDA) break;
    p += 2 + len;
  }
  return {};
}

// Entry tag -> its 10 bytes after the tag (type 2, count 4, value 4) of the
// little-endian IFD at offset.
using TEntry = std::array<uint8_t, 10>;
std::map<uint16_t, TEntry> Entries(const std::vector<uint8_t>& tiff, uint32_t at) {
  std::map<uint16_t, TEntry> out;
  if (at + 2 > tiff.size()) return out;
  const int n = tiff[at] | tiff[at + 1] << 8;
  for (int i = 0; i < n && at + 2 + 12 * i + 12 <= tiff.size(); ++i) {
    const uint8_t* e = &tiff[at + 2 + 12 * i];
    TEntry v;
    std::copy(e + 2, e + 12, v.begin());
    out[uint16_t(e[0] | e[1] << 8)] = v;
  }
  return out;
}
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
std::string AsciiAt(const std::vector<uint8_t>& tiff, const TEntry& e) {
  const uint32_t count = Le32(&e[2]);
  const char* p = count <= 4 ? reinterpret_cast<const char*>(&e[6])
                             : Le32(&e[6]) + count <= tiff.size() ? reinterpret_cast<const char*>(&tiff[Le32(&e[6])])
                                                                  : "";
  return std::string(p, strnlen(p, count));
}

std::vector<uint8_t> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(IOFrameTest, SavingAJpegPatchesItsExifWithTheEditedFieldsAndKeepsTheRest) {
  const fs::path dir = testsupport::MakeTempDir("jpegpatch");
  TImagingIO writer;
  PaintSmooth(*writer.IEBitmap());
  writer.SaveToFile(dir / "plain.jpg");
  ASSERT_FALSE(writer.Aborting) << writer.AbortReason;
  std::vector<uint8_t> jpeg = FileBytes(dir / "plain.jpg");
  std::vector<uint8_t> app1 = HandMadeExif(6);
  std::vector<uint8_t> withExif(jpeg.begin(), jpeg.begin() + 2);
  withExif.insert(withExif.end(), {0xFF, 0xE1, uint8_t((app1.size() + 2) >> 8), uint8_t(app1.size() + 2)});
  withExif.insert(withExif.end(), app1.begin(), app1.end());
  withExif.insert(withExif.end(), jpeg.begin() + 2, jpeg.end());
  std::ofstream(dir / "camera.jpg", std::ios::binary).write(reinterpret_cast<const char*>(withExif.data()), long(withExif.size()));

  TImagingIO io;
  io.Params().JPEG_ENABLEADJUSTORIENTATION = true;
  io.LoadFromFile(dir / "camera.jpg");
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.IEBitmap()->GetWidth(), 24) << "turned upright";
  EXPECT_EQ(io.Params().EXIF_ORIENTATION, 1) << "the turned picture needs no more turning";
  io.Params().EXIF_MAKE = "New";
  io.SaveToFile(dir / "saved.jpg");
  ASSERT_FALSE(io.Aborting) << io.AbortReason;

  const std::vector<uint8_t> block = ExifOf(FileBytes(dir / "saved.jpg"));
  ASSERT_GE(block.size(), 14u) << "the saved file has an EXIF block";
  const std::vector<uint8_t> tiff(block.begin() + 6, block.end());
  ASSERT_EQ(tiff[0], 'I') << "the block keeps its byte order";
  auto ifd0 = Entries(tiff, Le32(&tiff[4]));
  ASSERT_TRUE(ifd0.count(271));
  EXPECT_EQ(AsciiAt(tiff, ifd0[271]), "New") << "the edited field is written";
  ASSERT_TRUE(ifd0.count(274));
  EXPECT_EQ(ifd0[274][6], 1) << "orientation 1";
  ASSERT_TRUE(ifd0.count(0xC7A1)) << "a tag without a field survives";
  EXPECT_EQ(AsciiAt(tiff, ifd0[0xC7A1]), "secret");
  ASSERT_TRUE(ifd0.count(34853)) << "the GPS directory survives";
  auto gps = Entries(tiff, Le32(&ifd0[34853][6]));
  ASSERT_TRUE(gps.count(1));
  EXPECT_EQ(AsciiAt(tiff, gps[1]), "N");
}

// A new EXIF block takes the place of the kept EXIF APP1; with none it comes
// after the kept markers, and a kept XMP APP1 stays.
TEST_F(IOFrameTest, ANewExifBlockFollowsTheKeptMarkers) {
  const fs::path dir = testsupport::MakeTempDir("jpegexifplace");
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>";
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> kept;
    std::vector<std::string> expected;  // APPn/COM segments in file order
  } cases[] = {
      {"a comment", {{0xFE, "note"}}, {"FE", "E1 Exif"}},
      {"XMP and a comment", {{0xE1, xmp}, {0xFE, "note"}}, {"E1 xmp", "FE", "E1 Exif"}},
      {"an old EXIF block after a comment", {{0xFE, "note"}, {0xE1, std::string("Exif\0\0", 6)}}, {"FE", "E1 Exif"}},
  };
  for (const auto& c : cases) {
    TImagingIO writer;
    PaintSmooth(*writer.IEBitmap());
    for (const auto& [type, data] : c.kept)
      writer.Params().JPEG_MARKERLIST.Obtain().AddMarker(type, data.data(), int32_t(data.size()));
    writer.Params().EXIF_HASEXIF = true;
    writer.Params().EXIF_MAKE = "Maker";
    writer.SaveToFile(dir / "p.jpg");
    ASSERT_FALSE(writer.Aborting) << writer.AbortReason;
    const std::string f = testsupport::ReadFileBytes(dir / "p.jpg");
    std::vector<std::string> order;
    for (size_t p = 2; p + 4 <= f.size() && uint8_t(f[p]) == 0xFF;) {
      const int type = uint8_t(f[p + 1]);
      const size_t len = size_t(uint8_t(f[p + 2])) << 8 | uint8_t(f[p + 3]);
      if (type == 0xDA) break;
      if (type == 0xFE) order.push_back("FE");
      if (type == 0xE1) order.push_back(f.compare(p + 4, 4, "Exif") == 0 ? "E1 Exif" : "E1 xmp");
      p += 2 + len;
    }
    EXPECT_EQ(order, c.expected) << c.what;
  }
}

TEST_F(IOFrameTest, AJpegTheLibraryRefusesSaysWhatTheLibrarySaid) {
  // A 12-bit JPEG (the precision byte of the frame header set to 12): the
  // 8-bit library refuses it, in the words of the message table.
  TImagingIO writer;
  PaintSmooth(*writer.IEBitmap());
  TMemoryStream s;
  writer.SaveJpegStream(s);
  ASSERT_FALSE(writer.Aborting) << writer.AbortReason;
  uint8_t* b = s.Memory();
  int64_t sof = -1;
  for (int64_t i = 2; i + 4 < s.Size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_GT(sof, 0);
  b[sof + 4] = 12;
  s.SetPosition(0);
  TImagingIO reader;
  reader.LoadFromStream(s);
  EXPECT_TRUE(reader.Aborting);
  EXPECT_EQ(reader.AbortReason, "Unsupported JPEG data precision ?");
}

// A parameter read trusts a file only when its content and its name agree:
// a JPEG renamed ".png" or a PNG renamed ".jpg" yields no parameters (so its
// EXIF cannot pass for the metadata of another kind of file), only its name.
TEST_F(IOFrameTest, ParametersAreReadOnlyWhenContentAndNameAgree) {
  const fs::path dir = testsupport::MakeTempDir("jpegparams");
  TImagingIO writer;
  PaintSmooth(*writer.IEBitmap());
  writer.Params().EXIF_HASEXIF = true;
  writer.Params().EXIF_MAKE = "Maker";
  writer.SaveJpegFile(dir / "jpeg.jpg");
  ASSERT_FALSE(writer.Aborting) << writer.AbortReason;
  writer.SavePNGFile(dir / "png.png");
  ASSERT_FALSE(writer.Aborting) << writer.AbortReason;
  fs::copy_file(dir / "jpeg.jpg", dir / "jpeg.png");
  fs::copy_file(dir / "png.png", dir / "png.jpg");
  const struct {
    const char* file;
    TIEFormatId type;
  } cases[] = {{"jpeg.jpg", ioJPEG}, {"png.png", ioPNG}, {"jpeg.png", ioUnknown}, {"png.jpg", ioUnknown}};
  for (const auto& c : cases) {
    TImagingIO reader;
    reader.ReadParamsFromFile(dir / c.file);
    EXPECT_EQ(reader.Params().FILETYPE, c.type) << c.file;
    EXPECT_EQ(reader.Params().FILENAME, (dir / c.file).string()) << c.file;
    EXPECT_EQ(reader.Params().WIDTH, c.type == ioUnknown ? 0 : 32) << c.file;
    EXPECT_EQ(reader.Params().EXIF_MAKE, c.type == ioJPEG ? "Maker" : "") << c.file;
  }
}
