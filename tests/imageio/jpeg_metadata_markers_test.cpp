// A JPEG saved with the camera data of its source in the one write is byte
// for byte the file that saving it and then injecting the EXIF and IPTC
// blocks gave, whatever markers the writer keeps and whatever colour space
// it writes; where the injection finds no place the blocks still go in, and
// a block that does not fit is left out with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_metadata.h"
#include "imaging/ie_bitmap.h"
#include "imaging/iptc_info.h"
#include "imaging/jpeg_markers.h"

namespace fs = std::filesystem;

namespace {

void Paint(TIEBitmap& b, int w, int h, int tag) {
  b.Allocate(w, h, ieRGB24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = uint8_t(30 + 5 * x + tag);
      row[3 * x + 1] = uint8_t(220 - 4 * y);
      row[3 * x + 2] = uint8_t(90 + tag * 7);
    }
  }
}

// The parameters a camera JPEG gives when its parameters are read: EXIF with
// a thumbnail and orientation 6, and/or IPTC words.
std::unique_ptr<TImagingIO> CameraSource(const fs::path& dir, bool exif, bool iptc) {
  const fs::path file = dir / "camera.jpg";
  {
    TImagingIO w;
    Paint(*w.IEBitmap(), 40, 32, 3);
    TIOParamsVals& p = w.Params();
    if (exif) {
      p.EXIF_HASEXIF = true;
      p.EXIF_MAKE = "Kelvara";
      p.EXIF_MODEL = "K1";
      p.EXIF_DATETIMEORIGINAL = "2021:05:04 10:11:12";
      p.SetEXIF_ORIENTATION(6);
      p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
      Paint(*p.EXIF_THUMBNAIL, 16, 12, 9);
    }
    if (iptc) {
      p.IPTC_INFO.Obtain().AddItem(2, 25, 7, "harbour");
      p.IPTC_INFO.Obtain().AddItem(2, 90, 7, "Trieste");
    }
    w.SaveToFile(file);
    EXPECT_FALSE(w.Aborting) << w.AbortReason;
  }
  auto source = std::make_unique<TImagingIO>();
  source->ReadParamsFromFile(file);
  // What a save changes before the blocks go in.
  if (exif) {
    source->Params().EXIF_SOFTWARE = "Vardo Redivivaroz v. 5.2.1 ";
    source->Params().SetEXIF_ORIENTATION(1);
  }
  return source;
}

struct TKept {
  uint8_t type;
  std::string data;
};

struct TWriterCase {
  const char* name;
  int colourSpace;
  std::vector<TKept> kept;  // markers the writer carries already
};

// A writer of a 48 x 36 picture with the case's settings.
void SetUpWriter(TImagingIO& w, const TWriterCase& c) {
  Paint(*w.IEBitmap(), 48, 36, 1);
  w.Params().JPEG_QUALITY = 88;
  w.Params().JPEG_COLORSPACE = c.colourSpace;
  for (const TKept& k : c.kept)
    w.Params().JPEG_MARKERLIST.Obtain().AddMarker(k.type, k.data.data(), int32_t(k.data.size()));
}

const std::string kXmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>";
const std::string kOldIptc = std::string("Photoshop 3.0") + '\0' + "8BIM old";

}  // namespace

TEST_F(IOFrameTest, CameraDataInTheOneWriteGiveTheFileTheInjectionsGave) {
  const TWriterCase writers[] = {
      {"YCbCr, no kept markers", 2, {}},
      {"grey", 1, {}},
      {"a kept XMP block and a comment", 2, {{0xE1, kXmp}, {0xFE, "a comment"}}},
      {"an old EXIF block, then an XMP block", 2, {{0xE1, std::string("Exif\0\0old", 9)}, {0xE1, kXmp}}},
      {"a kept IPTC block after a comment", 2, {{0xFE, "first"}, {0xED, kOldIptc}}},
      {"a second APP0 kept", 2, {{0xE0, "AVI1 extra"}, {0xFE, "c"}}},
  };
  const struct {
    bool exif, iptc;
  } sources[] = {{true, true}, {true, false}, {false, true}};
  const fs::path dir = testsupport::MakeTempDir("jpeg_meta_one_write");
  for (const auto& s : sources) {
    const std::unique_ptr<TImagingIO> source = CameraSource(dir, s.exif, s.iptc);
    for (const TWriterCase& c : writers) {
      SCOPED_TRACE(std::string(c.name) + (s.exif ? " +EXIF" : "") + (s.iptc ? " +IPTC" : ""));
      // Saved, then the blocks injected into the saved file.
      const fs::path twoStep = dir / "two.jpg", oneWrite = dir / "one.jpg";
      {
        TImagingIO w;
        SetUpWriter(w, c);
        w.SaveToFile(twoStep);
        ASSERT_FALSE(w.Aborting) << w.AbortReason;
        TIOParamsVals m;
        m.Assign(source->Params());
        bool abort = false;
        TIEProgressRec rec;
        rec.Aborting = &abort;
        if (s.exif) { ASSERT_TRUE(InjectJpegEXIF(twoStep, m, rec)); }
        if (s.iptc) { ASSERT_TRUE(InjectJpegIPTC(twoStep, m, rec)); }
      }
      // The blocks placed first, then one save.
      {
        TImagingIO w;
        SetUpWriter(w, c);
        TIOParamsVals m;
        m.Assign(source->Params());
        EXPECT_EQ(PlaceJpegMetadataMarkers(m, w.Params()), "");
        w.SaveToFile(oneWrite);
        ASSERT_FALSE(w.Aborting) << w.AbortReason;
      }
      const std::string a = testsupport::ReadFileBytes(twoStep), b = testsupport::ReadFileBytes(oneWrite);
      ASSERT_GT(a.size(), 100u);
      EXPECT_TRUE(a == b) << "the files differ (" << a.size() << " and " << b.size() << " bytes)";
      // An XMP packet is not EXIF: neither block takes its place.
      for (const TKept& k : c.kept)
        if (k.data == kXmp) EXPECT_NE(a.find(kXmp), std::string::npos) << "the XMP block is lost";
    }
  }
}

// Where the encoder writes a header of its own that the injection did not
// know of, the blocks follow it. An RGB file has no JFIF header, so the
// injection found no place and the camera data were lost; a CMYK file has
// the library's Adobe marker after its JFIF header, which the injection put
// them before. The one write puts them after the encoder's header, and they
// read back whole.
TEST_F(IOFrameTest, CameraDataFollowTheEncodersOwnHeader) {
  const fs::path dir = testsupport::MakeTempDir("jpeg_meta_header");
  const std::unique_ptr<TImagingIO> source = CameraSource(dir, true, true);
  ASSERT_TRUE(source->Params().IPTC_INFO);
  const int records = source->Params().IPTC_INFO->GetCount();
  const struct {
    const char* name;
    int colourSpace;
    std::vector<uint8_t> start;  // the file's first bytes: the encoder's header, then the IPTC block
  } cases[] = {
      {"RGB", 0, {0xFF, 0xD8, 0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e'}},
      {"CMYK", 3, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImagingIO w;
    SetUpWriter(w, {c.name, c.colourSpace, {}});
    EXPECT_EQ(PlaceJpegMetadataMarkers(source->Params(), w.Params()), "");
    const fs::path file = dir / (std::string(c.name) + ".jpg");
    w.SaveToFile(file);
    ASSERT_FALSE(w.Aborting) << w.AbortReason;
    const std::string bytes = testsupport::ReadFileBytes(file);
    ASSERT_GT(bytes.size(), c.start.size());
    EXPECT_EQ(std::memcmp(bytes.data(), c.start.data(), c.start.size()), 0);
    // The Adobe marker comes before both blocks.
    const size_t adobe = bytes.find("\xFF\xEE"), iptc = bytes.find("\xFF\xED"), exif = bytes.find("\xFF\xE1");
    EXPECT_LT(adobe, iptc);
    EXPECT_LT(adobe, exif);
    TImagingIO back;
    back.ReadParamsFromFile(file);
    EXPECT_EQ(back.Params().FILETYPE, ioJPEG);
    EXPECT_EQ(back.Params().JPEG_COLORSPACE, c.colourSpace);
    EXPECT_EQ(back.Params().EXIF_MAKE, "Kelvara");
    EXPECT_EQ(back.Params().EXIF_DATETIMEORIGINAL, "2021:05:04 10:11:12");
    ASSERT_TRUE(back.Params().IPTC_INFO);
    EXPECT_EQ(back.Params().IPTC_INFO->GetCount(), records);
  }
}

// An IPTC block longer than a segment is left out and said so; the EXIF
// block still goes in, and nothing is half written.
TEST_F(IOFrameTest, ABlockTooLongForASegmentIsLeftOutWithAReason) {
  const fs::path dir = testsupport::MakeTempDir("jpeg_meta_long");
  const std::unique_ptr<TImagingIO> source = CameraSource(dir, true, false);
  const std::string words(30000, 'w');
  source->Params().IPTC_INFO.Obtain().AddItem(2, 120, int32_t(words.size()), words.data());
  source->Params().IPTC_INFO.Obtain().AddItem(2, 120, int32_t(words.size()), words.data());
  source->Params().IPTC_INFO.Obtain().AddItem(2, 120, int32_t(words.size()), words.data());
  TImagingIO w;
  SetUpWriter(w, {"YCbCr", 2, {}});
  const std::string reason = PlaceJpegMetadataMarkers(source->Params(), w.Params());
  EXPECT_NE(reason.find("IPTC"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("EXIF"), std::string::npos) << reason;
  w.SaveToFile(dir / "long.jpg");
  TImagingIO back;
  back.ReadParamsFromFile(dir / "long.jpg");
  EXPECT_EQ(back.Params().EXIF_MAKE, "Kelvara");
  EXPECT_TRUE(!back.Params().IPTC_INFO || back.Params().IPTC_INFO->GetCount() == 0);
}
