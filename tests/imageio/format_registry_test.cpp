// The format registry: the built-in records, lookups, additions and removals,
// and content detection from tiny byte fixtures.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "imageio/format_registry.h"
#include "imageio/jpeg_codec.h"
#include "imageio/io_params.h"
#include "imageio_fixture.h"
#include "platform/streams.h"
#include "common/test_support.h"

namespace {

using RegistryTest = IOFrameTest;

// The record table lists id 16 between 12 and 13 and has no id 15, so a record's position and its
// FileType differ from position 12 on. All 19 built-ins are internal and carry a content test, and
// index 19, one past the end, gives null rather than failing.
TEST_F(RegistryTest, BuiltInRecordsInRegistrationOrder) {
  const TIEFormatId order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 13, 14, 17, 18, 19, 20};
  ASSERT_EQ(FormatRecordCount(), 19);
  for (int i = 0; i < 19; ++i) {
    const TIEFormatRecord* r = FormatRecordAt(i);
    EXPECT_EQ(r->FileType, order[i]) << "position " << i;
    EXPECT_TRUE(r->Internal) << r->FullName;
    EXPECT_TRUE(bool(r->DetectFunction)) << r->FullName;
  }
  EXPECT_EQ(FormatRecordAt(19), nullptr);
}

// One expected built-in record; page is compared with the record's DialogPage value, and 0 means
// the record has none.
struct RecordCase {
  TIEFormatId id;
  const char* name;
  const char* extensions;
  bool read, write;
  uint16_t page;
};

TEST_F(RegistryTest, BuiltInRecordContents) {
  const RecordCase cases[] = {
      {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true, 8},
      {2, "CompuServe Bitmap", "GIF", true, true, 16},
      {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true, 4},
      {4, "PaintBrush", "PCX", true, true, 64},
      {5, "Windows Bitmap", "BMP;DIB;RLE", true, true, 32},
      {6, "Windows Icon", "ICO", true, true, 0},
      {7, "Windows Cursor", "CUR", true, false, 0},
      {8, "Portable Network Graphics", "PNG", true, true, 128},
      {9, "Windows Metafile", "WMF", true, false, 0},
      {10, "Enhanced Windows Metafile", "EMF", true, false, 0},
      {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true, 256},
      {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true, 0},
      {16, "Wireless Bitmap", "WBMP", true, true, 0},
      {13, "JPEG2000", "JP2", true, true, 512},
      {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, 512},
      {17, "PostScript Level 2", "PS;EPS", false, true, 0},
      {18, "Adobe PDF", "PDF", false, true, 0},
      {19, "Multipage PCX", "DCX", true, true, 0},
      {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR", true, false, 0},
  };
  for (const RecordCase& c : cases) {
    const TIEFormatRecord* r = GetFormatRecord(c.id);
    ASSERT_NE(r, nullptr) << c.id;
    EXPECT_EQ(r->FullName, c.name);
    EXPECT_EQ(r->Extensions, c.extensions);
    EXPECT_EQ(bool(r->ReadFunction), c.read) << c.name;
    EXPECT_EQ(bool(r->WriteFunction), c.write) << c.name;
    EXPECT_EQ(r->DialogPage, c.page) << c.name;
  }
  // These ids have no record, although content detection can still return ioAVI, as the detection
  // cases below expect.
  EXPECT_EQ(GetFormatRecord(ioAVI), nullptr);
  EXPECT_EQ(GetFormatRecord(ioRawPixels), nullptr);
  EXPECT_EQ(GetFormatRecord(0), nullptr);
}

struct ExtensionCase {
  const char* extension;
  TIEFormatId id;
};

// Lookup ignores case and strips a single leading dot, so "..jpg" keeps a dot and fails; it
// matches whole entries only, so "jp" finds nothing; "" and "." find nothing.
TEST_F(RegistryTest, FindByExtensionIgnoresCaseAndOneDot) {
  const ExtensionCase cases[] = {
      {".JPEG", 3}, {"jpeg", 3}, {".jpeg", 3}, {"JpG", 3}, {"xif", 1},  {".pix", 11}, {"nef", 20},
      {"", 0},      {".", 0},    {"..jpg", 0}, {"jp", 0},  {"avi", 0}, {"eps", 17},
  };
  for (const ExtensionCase& c : cases) {
    const TIEFormatRecord* r = FindFormatByExtension(c.extension);
    // A null record counts as id 0, so both lookups are held to the same expected id.
    EXPECT_EQ(r ? r->FileType : 0, c.id) << "\"" << c.extension << "\"";
    EXPECT_EQ(FormatIdOfExtension(c.extension), c.id) << "\"" << c.extension << "\"";
  }
}

// The index counts entries in the semicolon list: "TIF;TIFF;FAX;G3N;G3F;XIF" has indices 0 to 5,
// so 6 and -1 give "". Id 15 has no record and gives "" and a count of 0; the camera-raw list has
// 12 entries.
TEST_F(RegistryTest, ExtensionsByIndex) {
  EXPECT_EQ(GetFormatExtension(1, 5), "XIF");
  EXPECT_EQ(GetFormatExtension(1, 0), "TIF");
  EXPECT_EQ(GetFormatExtension(1, 6), "");
  EXPECT_EQ(GetFormatExtension(1, -1), "");
  EXPECT_EQ(GetFormatExtension(15, 0), "");
  EXPECT_EQ(CountFormatExtensions(20), 12);
  EXPECT_EQ(CountFormatExtensions(2), 1);
  EXPECT_EQ(CountFormatExtensions(15), 0);
}

// A duplicate id is accepted and the call returns its position, 19, after the built-ins. Both
// lookups return the first match, so the added record is only reached through an extension no
// earlier record has.
TEST_F(RegistryTest, AddedRecordsLoseToEarlierOnes) {
  TIEFormatRecord dup;
  dup.FileType = 3;
  dup.FullName = "Second JPEG";
  dup.Extensions = "JPG;ZZQ";
  EXPECT_EQ(AddFileFormat(dup), 19);
  EXPECT_EQ(GetFormatRecord(3)->FullName, "JPEG Bitmap");  // first by id
  EXPECT_EQ(FindFormatByExtension("jpg")->FullName, "JPEG Bitmap");  // first by extension
  EXPECT_EQ(FindFormatByExtension("zzq")->FullName, "Second JPEG");

  TIEFormatRecord longName;
  longName.FileType = 10051;
  longName.FullName = std::string(100, 'n');
  longName.Extensions = "QQA";
  AddFileFormat(longName);
  // A 100-character name is cut to kIEFormatTextMax characters when it is added.
  EXPECT_EQ(GetFormatRecord(10051)->FullName.size(), kIEFormatTextMax);
}

// A removal that finds nothing is a no-op, and the count stays at 18.
TEST_F(RegistryTest, RemovingTheCameraRawRecord) {
  RemoveFileFormat(ioRAW);
  EXPECT_EQ(GetFormatRecord(ioRAW), nullptr);
  EXPECT_EQ(FormatIdOfExtension("nef"), 0);
  EXPECT_EQ(FormatRecordCount(), 18);
  RemoveFileFormat(ioRAW);  // nothing left to remove
  EXPECT_EQ(FormatRecordCount(), 18);
}

// UpdateGIFFormat sets the GIF record's reader and writer from the two LZW procedures, each
// independently: with only the decompressor set, the record can read but not write.
TEST_F(RegistryTest, GifRecordFollowsTheLzwProcedures) {
  GIFLZWDecompressProc = nullptr;  // as before the LZW coders register
  GIFLZWCompressProc = nullptr;
  UpdateGIFFormat();
  EXPECT_FALSE(bool(GetFormatRecord(ioGIF)->ReadFunction));
  EXPECT_FALSE(bool(GetFormatRecord(ioGIF)->WriteFunction));
  GIFLZWDecompressProc = [](TStream&, int, int, uint8_t*, bool) {};
  UpdateGIFFormat();
  EXPECT_TRUE(bool(GetFormatRecord(ioGIF)->ReadFunction));
  EXPECT_FALSE(bool(GetFormatRecord(ioGIF)->WriteFunction));
  // The procedure is cleared again so that no later test sees a GIF reader it did not set up.
  GIFLZWDecompressProc = nullptr;
}

// ---- content detection ---------------------------------------------------------------

bool StartsWith(TStream& s, const std::vector<uint8_t>& sig) {
  // Reading moves the stream, so a detector built on this leaves the position just after the
  // signature, and that is the position the "left" field of the detection cases records; a stream
  // shorter than the signature fails.
  std::vector<uint8_t> b(sig.size());
  return s.Read(b.data(), int64_t(b.size())) == int64_t(b.size()) && b == sig;
}

// Stand-ins for the codecs' content tests (the codecs install the real ones).
void InstallFakeDetectors() {
  // The signature is captured by value, so each detector keeps its own copy after the call
  // returns.
  auto detector = [](std::vector<uint8_t> sig) {
    return [sig](TStream& s, TIEFormatId) { return StartsWith(s, sig); };
  };
  // Only the content test is given; the reader and writer slots stay empty.
  IESetInternalCodec(ioTIFF, {{}, {}, detector({'I', 'I', 42, 0})});
  IESetInternalCodec(ioPNG, {{}, {}, detector({0x89, 'P', 'N', 'G', 13, 10, 26, 10})});
  IESetInternalCodec(ioICO, {{}, {}, detector({0, 0, 1, 0})});
  IESetInternalCodec(ioCUR, {{}, {}, detector({0, 0, 2, 0})});
  // The TGA signature starts with the JPEG one, and the cases below expect TGA to win on those
  // bytes, which shows TGA is asked before JPEG.
  IESetInternalCodec(ioTGA, {{}, {}, detector({0xFF, 0xD8, 0xFF, 'T'})});  // a loose test
  IESetInternalCodec(ioJPEG, {{}, {}, detector({0xFF, 0xD8, 0xFF})});
  IESetInternalCodec(ioDCX, {{}, {}, detector({0xB1, 0x68, 0xDE, 0x3A})});
  IESetInternalCodec(ioRAW, {{}, {}, detector({'R', 'A', 'W', '!'})});
}

struct DetectCase {
  const char* what;
  std::vector<uint8_t> bytes;
  TIEFormatId expected;
  // The default of 0 covers the stream-header tests inside the registry, which leave the stream
  // where it started.
  int64_t left = 0;  // the position afterwards: a codec's own test leaves it where it stopped
};

// a is taken by value, so the caller's vector is never changed.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The first bytes of a JFIF file: what the JPEG test looks for.
std::vector<uint8_t> JfifStart() {
  // FF D8 is the JPEG start-of-image marker; FF E0 opens an APP0 segment of length 16 holding the
  // JFIF identifier.
  return {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
}

// A format added from outside whose test throws on files starting "BAD!".
void AddThrowingDetector() {
  // The record has no name; only its id, extension and test matter here.
  TIEFormatRecord thrower;
  thrower.FileType = 10053;
  thrower.Extensions = "THR";
  thrower.DetectFunction = [](TStream& s, TIEFormatId) -> bool {
    if (StartsWith(s, Bytes("BAD!"))) throw std::runtime_error("detector failed");
    return false;
  };
  AddFileFormat(thrower);
}

TEST_F(RegistryTest, DetectStreamFormatFromTinyFixtures) {
  InstallFakeDetectors();
  // A PCX header of 129 bytes: the first byte is 10 and the second the version; version 5 passes,
  // while version 6 is rejected.
  std::vector<uint8_t> pcx128(129, 0);
  pcx128[0] = 10;
  pcx128[1] = 5;
  std::vector<uint8_t> notPcx = pcx128;
  notPcx[1] = 6;
  // The size thresholds come in pairs: JFIF needs 13 bytes, GIF more than 13, BMP 15, and PNG a
  // byte beyond its 8-byte signature, so each case one byte shorter is unknown.
  const DetectCase cases[] = {
      {"JPEG stream header", Bytes("JFIF", 13), ioJPEG},
      {"JPEG stream header, 12 bytes only", Bytes("JFIF", 12), ioUnknown},
      {"JFIF followed by a non-zero byte", Concat(Bytes("JFIFX"), Bytes("", 8)), ioUnknown},
      {"GIF, 14 bytes", Bytes("GIF89a", 14), ioGIF},
      {"GIF, exactly 13 bytes", Bytes("GIF89a", 13), ioUnknown},
      {"PCX stream header", Bytes("PCX2", 13), ioPCX},
      {"older PCX stream header", Bytes("PCX", 5), ioPCX},
      {"BMP", Bytes("BM", 15), ioBMP},
      {"BMP, 14 bytes", Bytes("BM", 14), ioUnknown},
      {"PCX header", pcx128, ioPCX},
      {"PCX header with version 6", notPcx, ioUnknown},
      {"TIFF stream header", Bytes("TIFF", 13), ioTIFF},
      {"TIFF", Concat(Bytes({'I', 'I', 42, 0}), Bytes("", 8)), ioTIFF, 4},
      {"PNG, 9 bytes", Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0}), ioPNG, 8},
      {"PNG, 8 bytes", Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), ioUnknown},
      {"icon", Bytes({0, 0, 1, 0, 1, 0}), ioICO, 4},
      {"cursor", Bytes({0, 0, 2, 0, 1, 0}), ioCUR, 4},
      {"loose Targa test wins over JPEG", Bytes({0xFF, 0xD8, 0xFF, 'T', 0}), ioTGA, 4},
      {"JPEG", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0}), ioJPEG, 3},
      {"AVI", Concat(Bytes("RIFF"), Concat(Bytes({1, 2, 3, 4}), Bytes("AVI LIST"))), ioAVI},
      {"RIFF without AVI", Concat(Bytes("RIFF"), Concat(Bytes({1, 2, 3, 4}), Bytes("WAVE"))), ioUnknown},
      {"DCX", Bytes({0xB1, 0x68, 0xDE, 0x3A, 0}), ioDCX, 4},
      {"camera raw, last", Bytes("RAW!", 8), ioRAW},
      {"nothing known", Bytes("hello world, nothing here"), ioUnknown},
      {"empty", {}, ioUnknown},
  };
  // Each case gets a fresh stream, so a position left by one case cannot affect the next.
  for (const DetectCase& c : cases) {
    TMemoryStream s;
    Fill(s, c.bytes);
    EXPECT_EQ(DetectStreamFormat(s), c.expected) << c.what;
    EXPECT_EQ(s.Position(), c.left) << c.what;
  }
}

// Detection reads from the current position, here 4 where "BM" begins, and puts the position back
// to 4 afterwards.
TEST_F(RegistryTest, DetectionStartsAtThePosition) {
  TMemoryStream s;
  Fill(s, Concat(Bytes("junk"), Bytes("BM", 20)));
  s.SetPosition(4);
  EXPECT_EQ(DetectStreamFormat(s), ioBMP);
  EXPECT_EQ(s.Position(), 4);
}

TEST_F(RegistryTest, RecordsAddedFromOutsideAreAskedInOrder) {
  TIEFormatRecord r;
  r.FileType = 10051;
  r.FullName = "Outside";
  r.Extensions = "OUT";
  // The test also receives the id it is asked for, so one function can serve several records; this
  // one claims only 10051.
  r.DetectFunction = [](TStream& s, TIEFormatId id) { return id == 10051 && StartsWith(s, Bytes("OUT!")); };
  AddFileFormat(r);
  AddThrowingDetector();
  TMemoryStream s;
  Fill(s, Bytes("OUT!", 10));
  EXPECT_EQ(DetectStreamFormat(s), 10051);
  Fill(s, Bytes("BAD!", 10));
  // After the throw the result is unknown and the position is still 0, so the exception does not
  // escape and the stream is restored.
  EXPECT_EQ(DetectStreamFormat(s), ioUnknown);  // the exception ends detection quietly
  EXPECT_EQ(s.Position(), 0);
}

TEST_F(RegistryTest, AJpegFoundFurtherInLosesOnlyToAFormatThatClaimsTheFile) {
  // The real JPEG test finds a JPEG start anywhere in the first 100 bytes, so it can match files
  // of other formats that carry a JPEG.
  IERegisterJpegCodec();  // the real JPEG test: a start among the first 100 bytes
  TIEFormatRecord psd;
  psd.FileType = 10051;
  psd.FullName = "Photoshop";
  psd.Extensions = "PSD";
  psd.DetectFunction = [](TStream& s, TIEFormatId) { return StartsWith(s, Bytes("8BPS")); };
  AddFileFormat(psd);
  const std::vector<uint8_t> jpeg = JfifStart();
  // A JPEG found past the start is kept only while no other test claims the file; a claim such as
  // TIFF at 8 or PNG overrides it.
  const DetectCase cases[] = {
      // A format that claims the file wins over the preview it carries.
      {"Photoshop with a JPEG preview at 30", Concat(Bytes("8BPS", 30), jpeg), 10051},
      {"TIFF header with a JPEG strip at 8", Concat(Bytes({'I', 'I', 42, 0, 8, 0, 0, 0}), jpeg), ioTIFF},
      {"PNG signature, JPEG inside", Concat(Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), jpeg), ioPNG},
      // Files no test claims are the JPEG they hold, whatever their first bytes.
      {"PDF with a JPEG at 20", Concat(Bytes("%PDF-1.4", 20), jpeg), ioJPEG},
      {"IFF FORM with a JPEG at 12", Concat(Bytes("FORM", 12), jpeg), ioJPEG},
      {"RIFF that is no AVI, JPEG at 12", Concat(Bytes("RIFF", 12), jpeg), ioJPEG},
      {"a JPEG after 40 bytes of something else", Concat(Bytes("x", 40), jpeg), ioJPEG},
      {"a JPEG at the start", jpeg, ioJPEG},
  };
  for (const DetectCase& c : cases) {
    TMemoryStream s;
    Fill(s, c.bytes);
    EXPECT_EQ(DetectStreamFormat(s), c.expected) << c.what;
    EXPECT_EQ(s.Position(), 0) << c.what;
  }
}

// A later test that throws does not discard the JPEG already found at 40; with no JPEG in the
// data, the same throw gives unknown.
TEST_F(RegistryTest, AFailingLaterTestKeepsTheJpegFoundFurtherIn) {
  IERegisterJpegCodec();
  AddThrowingDetector();
  const std::vector<uint8_t> jpeg = JfifStart();
  const DetectCase cases[] = {
      {"JPEG at 40 behind bytes a later test chokes on", Concat(Bytes("BAD!", 40), jpeg), ioJPEG},
      {"the same bytes without a JPEG", Bytes("BAD!", 60), ioUnknown},
  };
  for (const DetectCase& c : cases) {
    TMemoryStream s;
    Fill(s, c.bytes);
    EXPECT_EQ(DetectStreamFormat(s), c.expected) << c.what;
    EXPECT_EQ(s.Position(), 0) << c.what;
  }
}

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct FileCase {
  const char* file;
  std::vector<uint8_t> bytes;
  bool checkExtension;
  TIEFormatId expected;
};

// With checkExtension true, the extension can change or veto the content result: ICO bytes named
// .bmp give BMP, PNG bytes named .bmp give unknown, and an unknown extension gives unknown. With
// false, only the content counts, except that .nef gives RAW even for TIFF bytes.
TEST_F(RegistryTest, DetectFileFormatWeighsTheExtension) {
  InstallFakeDetectors();
  const auto dir = testsupport::MakeTempDir("detect");
  const auto icon = Bytes({0, 0, 1, 0, 1, 0, 0, 0});
  const auto png = Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0});
  const auto tiff = Concat(Bytes({'I', 'I', 42, 0}), Bytes("", 12));
  const FileCase cases[] = {
      {"icon.bmp", icon, true, ioBMP},
      {"icon.bmp", icon, false, ioICO},
      {"icon.cur", icon, true, ioCUR},
      {"icon.xyz", icon, true, ioUnknown},
      {"pic.bmp", png, true, ioUnknown},
      {"pic.bmp", png, false, ioPNG},
      {"pic.png", png, true, ioPNG},
      {"pic.png", png, false, ioPNG},
      {"shot.nef", tiff, false, ioRAW},
      {"shot.nef", tiff, true, ioRAW},
      {"page.tif", tiff, true, ioTIFF},
      {"noise.png", Bytes("nothing"), true, ioUnknown},
      // A name that starts with its only dot still has that extension.
      {".png", png, true, ioPNG},
      {".bmp", icon, true, ioBMP},
      {".nef", tiff, false, ioRAW},
      {"pic.", png, true, ioUnknown},
  };
  for (const FileCase& c : cases) {
    const auto path = dir / c.file;
    WriteFile(path, c.bytes);
    EXPECT_EQ(DetectFileFormat(path, c.checkExtension), c.expected) << c.file << " check=" << c.checkExtension;
  }
  // An empty path and a missing file both give unknown rather than raising.
  EXPECT_EQ(DetectFileFormat("", true), ioUnknown);
  EXPECT_EQ(DetectFileFormat(dir / "missing.png", true), ioUnknown);
  RemoveFileFormat(ioRAW);
  // With the raw record removed, .nef no longer maps to anything, so the TIFF content decides.
  EXPECT_EQ(DetectFileFormat(dir / "shot.nef", false), ioTIFF);
}

}  // namespace
