// The camera-raw reader: camera identification and sizes of a synthetic DNG,
// 8- and 16-bit output, the white point and curve of the output step, the
// preview instead of the raw data, CIFF heaps (texts, sizes, previews,
// maker-note arrays, and records read wherever they point), and files
// that are refused before anything is allocated for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/camera_raw.h"
#include "imageio/codec_run.h"
#include "imageio/imageio_fixture.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/jpeg_test_util.h"
#include "imageio/raw_driver.h"
#include "imageio/row_conversion.h"
#include "imageio/synthetic_crw.h"
#include "imageio/synthetic_dng.h"
#include "imaging/exif_tags.h"
#include "imaging/icc_test_profiles.h"
#include "imaging/ie_bitmap.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace {

class CameraRawTest : public IOFrameTest {};

TCodecRun DecodeBytes(const std::vector<uint8_t>& bytes, bool paramsOnly, bool native = false, bool thumb = false) {
  return ReadBytes(bytes, [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    r.params->ISNATIVEPIXELFORMAT = native;
    if (thumb) r.params->SetRAW_GETEXIFTHUMBNAIL(true);
    DecodeCameraRaw(s, *r.bitmap, *r.params, paramsOnly, progress);
  });
}

// A small JPEG of w x h in one colour.
std::vector<uint8_t> Jpeg(int w, int h, TIERGB colour) {
  TIEBitmap b(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixelRGB24(x, y, colour);
  TIOParamsVals p;
  p.JPEG_QUALITY = 95;
  return WriteBytes([&](TStream& s, TIEProgressRec& progress) { EncodeJpeg(s, b, p, progress); });
}

TEST_F(CameraRawTest, ParametersOnlyGiveTheCameraAndTheSizeLessTwo) {
  dng::Options o;
  o.width = 40, o.height = 30;
  TCodecRun r = DecodeBytes(dng::Build(o), true);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.params->RAW_CAMERA, "Vardotest Sensor One ");
  EXPECT_EQ(r.params->WIDTH, 38);
  EXPECT_EQ(r.params->HEIGHT, 28);
  EXPECT_EQ(r.params->DPIX, 300);
  EXPECT_EQ(r.params->EXIF_MAKE, "Vardotest") << "the EXIF fields of the TIFF structure";
  EXPECT_TRUE(r.bitmap->IsEmpty()) << "no pixels in a parameter read";
}

TEST_F(CameraRawTest, PicturesAreTrimmedAndComeInEightOrSixteenBits) {
  dng::Options o;
  o.width = 40, o.height = 30;
  const std::vector<uint8_t> file = dng::Build(o);
  TCodecRun r8 = DecodeBytes(file, false);
  ASSERT_FALSE(r8.aborted);
  EXPECT_EQ(r8.bitmap->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(r8.bitmap->GetWidth(), 38);
  EXPECT_EQ(r8.bitmap->GetHeight(), 28);
  TCodecRun r16 = DecodeBytes(file, false, true);
  ASSERT_FALSE(r16.aborted);
  EXPECT_EQ(r16.bitmap->GetPixelFormat(), ieRGB48);
  EXPECT_EQ(r16.params->BITSPERSAMPLE, 16);
  // The two depths come from one curve: the 16-bit value is the 8-bit one
  // scaled by 257, give or take the truncation of each.
  int far = 0;
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 38; ++x) {
      const TIERGB a = r8.bitmap->GetPixelRGB24(x, y);
      const TIERGB48 b = r16.bitmap->GetPixelRGB48(x, y);
      far += std::abs(int(b.r / 257) - a.r) > 1 || std::abs(int(b.g / 257) - a.g) > 1 || std::abs(int(b.b / 257) - a.b) > 1;
    }
  EXPECT_EQ(far, 0);
}

// The red and blue scales act in the decoder's white balance, before the
// interpolation and the colour matrix: with the camera's balance, scaling red
// by 2 gives the picture of a camera whose balance doubles red, which the
// colour matrix then mixes into every channel.
TEST_F(CameraRawTest, RedAndBlueScalesActInTheWhiteBalance) {
  dng::Options o;
  o.width = 48, o.height = 40;
  const struct {
    double red, blue;
  } cases[] = {{2.0, 1.0}, {1.0, 0.5}, {2.0, 0.5}, {0.5, 1.0}};
  auto decode = [&](const dng::Options& file, double red, double blue, bool cameraWB, bool autoWB, double bright = 1.0) {
    return ReadBytes(dng::Build(file), [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
      r.params->RAW_BRIGHT = bright;
      r.params->RAW_REDSCALE = red;
      r.params->RAW_BLUESCALE = blue;
      r.params->RAW_USECAMERAWB = cameraWB;
      r.params->RAW_USEAUTOWB = autoWB;
      DecodeCameraRaw(s, *r.bitmap, *r.params, false, progress);
    });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("red " + std::to_string(c.red) + " blue " + std::to_string(c.blue));
    TCodecRun scaled = decode(o, c.red, c.blue, true, false);
    dng::Options balanced = o;
    balanced.neutral[0] = o.neutral[0] / c.red;
    balanced.neutral[2] = o.neutral[2] / c.blue;
    TCodecRun camera = decode(balanced, 1.0, 1.0, true, false);
    TCodecRun plain = decode(o, 1.0, 1.0, true, false);
    ASSERT_FALSE(scaled.aborted || camera.aborted || plain.aborted);
    ASSERT_EQ(scaled.bitmap->GetWidth(), camera.bitmap->GetWidth());
    ASSERT_EQ(scaled.bitmap->GetHeight(), camera.bitmap->GetHeight());
    int far = 0, changed = 0;
    for (int y = 0; y < scaled.bitmap->GetHeight(); ++y)
      for (int x = 0; x < scaled.bitmap->GetWidth(); ++x) {
        const TIERGB a = scaled.bitmap->GetPixelRGB24(x, y), b = camera.bitmap->GetPixelRGB24(x, y);
        far += std::abs(a.r - b.r) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.b - b.b) > 1;
        changed += !(a == plain.bitmap->GetPixelRGB24(x, y));
      }
    EXPECT_EQ(far, 0) << "the scaled picture is the one of the camera's own balance";
    EXPECT_GT(changed, scaled.bitmap->GetWidth() * scaled.bitmap->GetHeight() / 4) << "the scales change the picture";
  }
  // Under the daylight and the automatic balance the scales act too: the
  // picture's red and blue follow them (with headroom in the raw values and a
  // darker output, so that no channel clips).
  dng::Options headroom = o;
  headroom.whiteLevel = 16383;
  for (const bool autoWB : {false, true}) {
    SCOPED_TRACE(autoWB ? "automatic balance" : "daylight balance");
    TCodecRun plain = decode(headroom, 1.0, 1.0, false, autoWB, 0.3),
              scaled = decode(headroom, 1.5, 0.75, false, autoWB, 0.3);
    ASSERT_FALSE(plain.aborted || scaled.aborted);
    double pr = 0, pg = 0, pb = 0, sr = 0, sg = 0, sb = 0;
    for (int y = 0; y < plain.bitmap->GetHeight(); ++y)
      for (int x = 0; x < plain.bitmap->GetWidth(); ++x) {
        const TIERGB a = plain.bitmap->GetPixelRGB24(x, y), b = scaled.bitmap->GetPixelRGB24(x, y);
        pr += a.r, pg += a.g, pb += a.b, sr += b.r, sg += b.g, sb += b.b;
      }
    EXPECT_GT(sr / sg, 1.1 * pr / pg);
    EXPECT_LT(sb / sg, 0.95 * pb / pg);
  }
}

// Sensors of pixels that are not square: each pixel is repeated across, or
// each row down, by the pixel aspect; the parameters keep the sensor's size.
TEST_F(CameraRawTest, NonSquarePixelsAreRepeatedByTheMagnification) {
  dng::Options o;
  o.width = 40, o.height = 30;
  const struct {
    double scaleX, scaleY;
    int xmag, ymag;
  } cases[] = {{1.0, 1.0, 1, 1}, {2.0, 1.0, 2, 1}, {1.0, 2.0, 1, 2}, {3.0, 1.0, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.scaleX) + " x " + std::to_string(c.scaleY));
    o.scaleX = c.scaleX, o.scaleY = c.scaleY;
    const std::vector<uint8_t> file = dng::Build(o);
    TCodecRun r = DecodeBytes(file, false);
    ASSERT_FALSE(r.aborted);
    TIEBitmap& b = *r.bitmap;
    ASSERT_EQ(b.GetWidth(), 38 * c.xmag);
    ASSERT_EQ(b.GetHeight(), 28 * c.ymag);
    // Every pixel repeats the first of its group; neighbouring groups differ.
    int notRepeated = 0, groupsDiffer = 0;
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x) {
        const TIERGB first = b.GetPixelRGB24(x - x % c.xmag, y - y % c.ymag);
        notRepeated += !(b.GetPixelRGB24(x, y) == first);
        if (x >= c.xmag && x % c.xmag == 0) groupsDiffer += !(first == b.GetPixelRGB24(x - c.xmag, y - y % c.ymag));
      }
    EXPECT_EQ(notRepeated, 0);
    EXPECT_GT(groupsDiffer, 0) << "a picture, not one colour";
    TCodecRun p = DecodeBytes(file, true);
    EXPECT_EQ(p.params->WIDTH, 38);
    EXPECT_EQ(p.params->HEIGHT, 28);
  }
}

TEST_F(CameraRawTest, OutputIsTheSameOnOneThread) {
  dng::Options o;
  o.width = 96, o.height = 80;
  const std::vector<uint8_t> file = dng::Build(o);
  TCodecRun many = DecodeBytes(file, false);
  TCodecRun one;
  {
    TParallelLimit limit(1);
    one = DecodeBytes(file, false);
  }
  ASSERT_FALSE(many.aborted || one.aborted);
  for (int y = 0; y < many.bitmap->GetHeight(); ++y)
    ASSERT_EQ(std::memcmp(many.bitmap->GetScanline(y), one.bitmap->GetScanline(y), size_t(many.bitmap->GetWidth()) * 3), 0)
        << "row " << y;
}

// A picture whose memory runs out when it is allocated.
class TNoMemoryBitmap : public TIEBitmap {
 public:
  void Allocate(int, int, TIEPixelLayout) override { throw EOutOfResources("Out of memory"); }
};

// No memory for the output: the decoder's own error names the output stage.
TEST_F(CameraRawTest, NoMemoryForTheOutputRaisesTheDecodersError) {
  dng::Options o;
  o.width = 40, o.height = 30;
  const std::vector<uint8_t> file = dng::Build(o);
  const struct {
    bool native;
    const char* text;
  } cases[] = {{false, ": Out of memory in write_ppm()"}, {true, ": Out of memory in write_ppm16()"}};
  for (const auto& c : cases) {
    TMemoryStream s;
    Fill(s, file);
    TNoMemoryBitmap bitmap;
    TIOParamsVals params;
    params.ISNATIVEPIXELFORMAT = c.native;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    std::string raised;
    try {
      DecodeCameraRaw(s, bitmap, params, false, progress);
    } catch (const ECameraRawError& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised, c.text);
  }
}

TEST_F(CameraRawTest, WhitePointCountsTheBrightestPixels) {
  // A 3000 x 2000 picture: 1% is 60,000 pixels, 0.5% (Fuji cameras) 30,000.
  std::vector<uint32_t> h(8192, 0);
  h[5000] = 50000;
  h[4000] = 15000;
  h[10] = 6000000 - 65000;
  EXPECT_EQ(rawdrv::RawWhitePoint(h.data(), 6000000, 0.01), 16 * 4000);
  EXPECT_EQ(rawdrv::RawWhitePoint(h.data(), 6000000, 0.005), 16 * 5000);
  std::vector<uint32_t> dark(8192, 0);
  dark[0] = 100;
  EXPECT_EQ(rawdrv::RawWhitePoint(dark.data(), 100, 0.01), 1) << "a white of 0 counts as 1";
}

// Fuji cameras keep their white point at the brightest 0.5%, whatever case
// the decoder gives the make in.
TEST_F(CameraRawTest, FujiCamerasTakeTheWhitePointAtHalfAPercent) {
  EXPECT_EQ(rawdrv::RawWhiteFraction("FUJIFILM"), 0.005);
  EXPECT_EQ(rawdrv::RawWhiteFraction("Fujifilm"), 0.005);
  EXPECT_EQ(rawdrv::RawWhiteFraction("Canon"), 0.01);
  EXPECT_EQ(rawdrv::RawWhiteFraction("Vardotest"), 0.01);
  // The same sensor data under the two makes: the Fuji one's white point
  // lies among fewer of its brightest pixels, so it is not below the other's.
  int white[2] = {0, 0};
  std::string makes[2];
  for (int i = 0; i < 2; ++i) {
    dng::Options o;
    o.width = 160, o.height = 120;
    o.whiteLevel = 16383;  // headroom: the brightest pixels do not clip
    o.make = i == 0 ? "FUJIFILM" : "Vardotest";
    const std::vector<uint8_t> file = dng::Build(o);
    rawdrv::TMemoryRawSource source(file.data(), int64_t(file.size()));
    rawdrv::TRawDecoder decoder;
    rawdrv::TRawIdentity id;
    ASSERT_TRUE(decoder.Identify(source, id)) << decoder.Error();
    makes[i] = id.Make;
    rawdrv::TRawSettings settings;
    ASSERT_TRUE(decoder.DecodeLinear(settings)) << decoder.Error();
    rawdrv::TRawBlock block;
    int64_t bytes = 0;
    ASSERT_TRUE(decoder.RenderOutput(settings, true, block, bytes)) << decoder.Error();
    white[i] = decoder.WhitePoint();
  }
  EXPECT_GT(white[0], white[1]) << "makes as identified: \"" << makes[0] << "\", \"" << makes[1] << "\"";
}

TEST_F(CameraRawTest, CurveFollowsGammaAndBrightness) {
  std::vector<float> c8, c16;
  rawdrv::RawOutputCurve(4000, 0.6f, 1.0f, false, c8);
  rawdrv::RawOutputCurve(4000, 0.6f, 1.0f, true, c16);
  EXPECT_EQ(c8[0], 0.0f);
  // At half the white point (2 i / white = 1) the curve is the scale itself.
  EXPECT_NEAR(c8[2000], 442.0 / 4000, 1e-6);
  EXPECT_NEAR(c8[4000], std::pow(2.0, -0.4) * 442.0 / 4000, 1e-6);
  EXPECT_NEAR(c16[4000], c8[4000] * 65535.0 / 255.0, 1e-4);
  std::vector<float> bright;
  rawdrv::RawOutputCurve(4000, 0.6f, 2.0f, false, bright);
  EXPECT_NEAR(bright[3000], 2 * c8[3000], 1e-6);
}

TEST_F(CameraRawTest, FilesThatAreNoRawOrPromiseTooMuchAreRefused) {
  dng::Options o;
  const std::vector<uint8_t> whole = dng::Build(o);
  std::vector<uint8_t> huge = whole;
  // Claim 30000 x 30000 pixels in a file of a few kilobytes.
  for (size_t i = 10; i + 12 <= 8 + 2 + 12 * 3; i += 12) {
    const uint16_t tag = uint16_t(huge[i] | (huge[i + 1] << 8));
    if (tag == 256 || tag == 257) huge[i + 8] = 0x30, huge[i + 9] = 0x75;
  }
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", Bytes("this is no camera raw file at all, just some words", 200)},
      {"DNG header only", std::vector<uint8_t>(whole.begin(), whole.begin() + 100)},
      {"30000 x 30000 in a small file", huge},
  };
  for (const auto& c : cases) {
    TCodecRun r = DecodeBytes(c.bytes, false);
    EXPECT_TRUE(r.aborted) << c.name;
    EXPECT_TRUE(r.bitmap->IsEmpty()) << c.name;
    TMemoryStream s;
    Fill(s, c.bytes);
    EXPECT_FALSE(DetectCameraRaw(s)) << c.name;
    EXPECT_EQ(s.Position(), 0) << c.name;
  }
}

TEST_F(CameraRawTest, DetectionRecognisesRawsAndNotPlainPictures) {
  TMemoryStream s;
  Fill(s, dng::Build(dng::Options{}));
  EXPECT_TRUE(DetectCameraRaw(s));
  EXPECT_EQ(s.Position(), 0);
  Fill(s, Jpeg(16, 16, TIERGB{10, 20, 30}));
  EXPECT_FALSE(DetectCameraRaw(s)) << "a JPEG names no camera";
}

// ---- CIFF heaps ---------------------------------------------------------------------------

std::vector<uint8_t> Shorts(std::initializer_list<uint16_t> v) {
  std::vector<uint8_t> out;
  for (uint16_t x : v) crw::Put16(out, x);
  return out;
}

TEST_F(CameraRawTest, CiffHeapTextsSizesPreviewsAndArrays) {
  std::vector<uint8_t> sizes;
  crw::Put32(sizes, 2160);
  crw::Put32(sizes, 1440);
  const std::vector<uint8_t> file = crw::File({
      {0x0805, crw::Text("A description")},
      {0x300A,
       {},
       {{0x080A, crw::Text("Canon", "Canon EOS D30")},
        {0x1810, sizes},
        {0x102A, Shorts({1, 2, 3, 4, 5})},
        {0x2007, Jpeg(32, 24, TIERGB{0, 0, 200})},
        {0x2008, Jpeg(16, 8, TIERGB{0, 200, 0})}}},
      {0x300B, {}, {{0x080B, crw::Text("Firmware 1.0")}, {0x102D, Shorts({7, 8})}}},
  });
  TMemoryStream s;
  Fill(s, file);
  TIOParamsVals p;
  ASSERT_TRUE(ReadCRWInfo(s, p));
  EXPECT_EQ(p.EXIF_IMAGEDESCRIPTION, "A description");
  EXPECT_EQ(p.EXIF_MAKE, "Canon");
  EXPECT_EQ(p.EXIF_MODEL, "Canon EOS D30");
  EXPECT_EQ(p.EXIF_SOFTWARE, "Firmware 1.0");
  EXPECT_EQ(p.EXIF_EXIFIMAGEWIDTH, 2160);
  EXPECT_EQ(p.EXIF_EXIFIMAGEHEIGHT, 1440);
  ASSERT_TRUE(p.EXIF_THUMBNAIL && !p.EXIF_THUMBNAIL->IsEmpty());
  EXPECT_EQ(p.EXIF_THUMBNAIL->GetWidth(), 16) << "the smaller preview";
  EXPECT_GT(p.EXIF_THUMBNAIL->GetPixelAsRGB(4, 4).g, 150);
  ASSERT_TRUE(p.EXIF_MAKERNOTE);
  const auto& tags = p.EXIF_MAKERNOTE->Tags();
  ASSERT_EQ(tags.size(), 2u);
  // The record's size counts values: ten values, twice its ten bytes read.
  EXPECT_EQ(tags[0].Tag, 4);
  EXPECT_EQ(tags[0].Count, 10u);
  EXPECT_EQ(tags[1].Tag, 1);
  EXPECT_EQ(tags[1].Count, 4u);
}

// Records as the heap's directory gives them: a tag of 0x4000 and above
// holds its data in the record, texts run to their zero byte however long,
// and the maker note is rebuilt from the arrays (none: no entries).
TEST_F(CameraRawTest, CiffRecordsInTheRecordLongTextsAndNoArrays) {
  const std::string longText(5000, 'x');
  std::vector<uint8_t> inRecord = {'S', 'h', 'o', 'r', 't', 0, 0, 0};
  const std::vector<uint8_t> file = crw::File({
      {0x8805, inRecord},  // bit 14 clear, yet 0x4000 and above
      {0x080B, crw::Text(longText)},
      {0x080A, crw::Text("Canon", "Canon EOS D30")},
  });
  TMemoryStream s;
  Fill(s, file);
  TIOParamsVals p;
  p.EXIF_MAKERNOTE.Obtain().Data().WriteBuffer("\x01\x00\x04\x00\x03\x00\x01\x00\x00\x00\x07\x00\x00\x00", 14);
  p.EXIF_MAKERNOTE->Data().SetPosition(0);
  p.EXIF_MAKERNOTE->ReadTagTable();
  ASSERT_EQ(p.EXIF_MAKERNOTE->Tags().size(), 1u) << "a maker note left by an earlier read";
  ASSERT_TRUE(ReadCRWInfo(s, p));
  EXPECT_EQ(p.EXIF_IMAGEDESCRIPTION, "Short");
  EXPECT_EQ(p.EXIF_SOFTWARE, longText);
  EXPECT_EQ(p.EXIF_MODEL, "Canon EOS D30");
  EXPECT_TRUE(p.EXIF_MAKERNOTE->Tags().empty());
}

// "HEAPCCDR" is looked at only when the byte order is neither "II" nor "MM".
TEST_F(CameraRawTest, CiffSignatureOnlyWithoutAByteOrder) {
  const std::vector<crw::Record> records = {{0x080A, crw::Text("Canon", "Canon EOS D30")}};
  const struct {
    const char* order;
    const char* signature;
    bool heap;
  } cases[] = {
      {"II", "HEAPCCDR", true},
      {"II", "NOTAHEAP", true},
      {"XY", "NOTAHEAP", false},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    Fill(s, crw::File(records, c.order, c.signature));
    TIOParamsVals p;
    EXPECT_EQ(ReadCRWInfo(s, p), c.heap) << c.order << " " << c.signature;
    EXPECT_EQ(p.EXIF_MAKE, c.heap ? "Canon" : "") << c.order << " " << c.signature;
  }
}

// The heap runs from the header's length to the end of the file, wherever
// that is: a heap right after a short header is read, and one that starts at
// or past the end holds nothing, but still renews the preview and maker note.
TEST_F(CameraRawTest, CiffHeapStartsWhereTheHeaderLengthSays) {
  const std::vector<crw::Record> records = {{0x080A, crw::Text("Canon", "Canon EOS D30")},
                                            {0x2007, Jpeg(16, 8, TIERGB{0, 200, 0})}};
  std::vector<uint8_t> shortHeader = {'I', 'I'};
  crw::Put32(shortHeader, 6);
  const std::vector<uint8_t> heap = crw::Heap(records);
  shortHeader.insert(shortHeader.end(), heap.begin(), heap.end());
  const std::vector<uint8_t> whole = crw::File(records);
  auto withLength = [&](uint32_t length) {
    std::vector<uint8_t> f = whole;
    f[2] = uint8_t(length), f[3] = uint8_t(length >> 8), f[4] = uint8_t(length >> 16), f[5] = uint8_t(length >> 24);
    return f;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool records;  // the make and the preview are found
  } cases[] = {
      {"a 6-byte header", shortHeader, true},
      {"the file's own length", withLength(uint32_t(whole.size())), false},
      {"past the end", withLength(uint32_t(whole.size()) + 1000), false},
      {"the largest length", withLength(0xFFFFFFFFu), false},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    Fill(s, c.file);
    TIOParamsVals p;
    p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(4, 4, ieRGB24);
    p.EXIF_MAKERNOTE.Obtain().Data().WriteBuffer("\x01\x00\x04\x00\x03\x00\x01\x00\x00\x00\x07\x00\x00\x00", 14);
    p.EXIF_MAKERNOTE->Data().SetPosition(0);
    p.EXIF_MAKERNOTE->ReadTagTable();
    ASSERT_EQ(p.EXIF_MAKERNOTE->Tags().size(), 1u) << c.name;
    EXPECT_TRUE(ReadCRWInfo(s, p)) << c.name;
    EXPECT_EQ(p.EXIF_MAKE, c.records ? "Canon" : "") << c.name;
    ASSERT_TRUE(p.EXIF_THUMBNAIL) << c.name;
    EXPECT_EQ(p.EXIF_THUMBNAIL->GetWidth(), c.records ? 16 : 0) << c.name << ": the earlier picture is gone";
    EXPECT_TRUE(p.EXIF_MAKERNOTE->Tags().empty()) << c.name << ": the earlier maker note is gone";
  }
}

// The preview is loaded as the load/save component loads a JPEG stream:
// with colour management on, its embedded profile is applied.
TEST_F(CameraRawTest, CiffPreviewIsLoadedWithColourManagement) {
  const std::vector<uint8_t> profile = AdobeLikeProfileBytes();
  std::vector<uint8_t> chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  chunk.insert(chunk.end(), profile.begin(), profile.end());
  const std::vector<uint8_t> preview = WithSegment(Jpeg(16, 8, TIERGB{0, 200, 0}), 0xE2, chunk);
  TIERGB seen[2];
  for (bool managed : {false, true}) {
    IEEnableColorManagement = managed;
    TMemoryStream s;
    Fill(s, crw::File({{0x080A, crw::Text("Canon", "Canon EOS D30")}, {0x2007, preview}}));
    TIOParamsVals p;
    const bool read = ReadCRWInfo(s, p);
    IEEnableColorManagement = false;
    ASSERT_TRUE(read);
    ASSERT_TRUE(p.EXIF_THUMBNAIL && !p.EXIF_THUMBNAIL->IsEmpty());
    seen[managed] = p.EXIF_THUMBNAIL->GetPixelAsRGB(8, 4);
  }
  EXPECT_GT(seen[0].g, 150);
  EXPECT_FALSE(seen[0] == seen[1]) << "the profile moved the colours";
}

// Previews are compared and kept at their own size, however large.
TEST_F(CameraRawTest, CiffPreviewsKeepTheirOwnSize) {
  const std::vector<uint8_t> big = Jpeg(1280, 960, TIERGB{0, 0, 200});
  // A record of more than 64 MB: a small picture and the bytes after it.
  std::vector<uint8_t> padded = Jpeg(16, 8, TIERGB{0, 200, 0});
  padded.resize(padded.size() + (65 << 20), 0);
  const struct {
    const char* name;
    std::vector<std::vector<uint8_t>> previews;  // in the order of the records
    int width, height;                           // EXIF_THUMBNAIL expected
  } cases[] = {
      {"one large preview", {big}, 1280, 960},
      {"a smaller one first", {Jpeg(800, 600, TIERGB{0, 200, 0}), big}, 800, 600},
      {"a smaller one after", {big, Jpeg(1000, 700, TIERGB{0, 200, 0})}, 1000, 700},
      {"a smaller one in a record past 64 MB", {big, padded}, 16, 8},
  };
  for (const auto& c : cases) {
    std::vector<crw::Record> records{{0x080A, crw::Text("Canon", "Canon EOS D30")}};
    uint16_t tag = 0x2007;
    for (const auto& jpeg : c.previews) records.push_back({tag++, jpeg});
    TMemoryStream s;
    Fill(s, crw::File(records));
    TIOParamsVals p;
    ASSERT_TRUE(ReadCRWInfo(s, p)) << c.name;
    ASSERT_TRUE(p.EXIF_THUMBNAIL && !p.EXIF_THUMBNAIL->IsEmpty()) << c.name;
    EXPECT_EQ(p.EXIF_THUMBNAIL->GetWidth(), c.width) << c.name;
    EXPECT_EQ(p.EXIF_THUMBNAIL->GetHeight(), c.height) << c.name;
  }
}

// Record data are read where the record puts them, inside its heap or not,
// as far as the file holds them; a sub-heap already being read is not
// entered again.
TEST_F(CameraRawTest, CiffRecordsAreReadWhereTheyPointAsFarAsTheFileGoes) {
  // A sub-heap first in the heap, then a text record's data right after it:
  // the sub-heap's description record points past its own end at that text.
  crw::Record described{0x0805, {}};
  const int64_t subHeapSize = int64_t(crw::Heap({described}).size());
  described.forceOffset = subHeapSize;
  described.forceSize = 32;
  crw::Record pastTheFile{0x080B, crw::Text("never there")};
  pastTheFile.forceOffset = 100000;
  crw::Record tooLong{0x080A, crw::Text("Canon", "Canon EOS D30")};
  tooLong.forceSize = 0x7FFFFFF0;
  crw::Record hugeArray{0x102A, Shorts({1, 2, 3})};
  hugeArray.forceSize = 0x7FFFFFF0;
  crw::Record loop{0x300B, {}, {}};
  loop.forceOffset = 0;  // a sub-heap that is the whole heap again
  loop.forceSize = 0x7FFFFFF0;
  const std::vector<uint8_t> file = crw::File(
      {{0x300A, {}, {described}}, {0x0810, crw::Text("Outside its sub-heap")}, pastTheFile, tooLong, hugeArray, loop});
  TMemoryStream s;
  Fill(s, file);
  TIOParamsVals p;
  p.EXIF_SOFTWARE = "earlier";
  ASSERT_TRUE(ReadCRWInfo(s, p));
  EXPECT_EQ(p.EXIF_IMAGEDESCRIPTION, "Outside its sub-heap");
  EXPECT_EQ(p.EXIF_SOFTWARE, "") << "a text past the end of the file is read as nothing";
  EXPECT_EQ(p.EXIF_MAKE, "Canon") << "texts end at their zero byte whatever the size says";
  EXPECT_EQ(p.EXIF_MODEL, "Canon EOS D30");
  // The array's count stops at the end of the file.
  ASSERT_TRUE(p.EXIF_MAKERNOTE);
  const auto& tags = p.EXIF_MAKERNOTE->Tags();
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].Tag, 4);
  EXPECT_GT(tags[0].Count, 3u);
  EXPECT_LT(tags[0].Count, uint32_t(file.size()));
  // Not a heap at all: no byte order and no "HEAPCCDR".
  Fill(s, Bytes("GIF89a, not a heap", 64));
  EXPECT_FALSE(ReadCRWInfo(s, p));
}

// A size record gives its two numbers whatever its size says (numbers of 2^31
// and above keep their 32 bits), and a heap's directory is read where its
// offset points, inside the heap or past it.
TEST_F(CameraRawTest, CiffSizesAndDirectoriesWhereverTheRecordsSay) {
  // A sub-heap of four bytes, only its directory offset: the directory (one
  // description record) lies right after it, in the next record's data.
  std::vector<uint8_t> pointerOnly;
  crw::Put32(pointerOnly, 4);
  std::vector<uint8_t> outsideDirectory;
  crw::Put16(outsideDirectory, 1);
  crw::Put16(outsideDirectory, 0x0805);
  crw::Put32(outsideDirectory, 6);
  crw::Put32(outsideDirectory, 16);  // from the sub-heap's start: past this directory
  const std::vector<uint8_t> found = crw::Text("Found");
  outsideDirectory.insert(outsideDirectory.end(), found.begin(), found.end());
  const struct {
    const char* name;
    int64_t sizeField;  // the size record's size, -1: its eight bytes
    bool subHeap;
    uint32_t storedWidth, storedHeight;
    int width, height;
    const char* description;
  } cases[] = {
      {"sizes of eight bytes", -1, false, 2160, 1440, 2160, 1440, ""},
      {"sizes with a size of 4", 4, false, 2160, 1440, 2160, 1440, ""},
      {"sizes with a size of 0", 0, false, 2160, 1440, 2160, 1440, ""},
      {"a directory past its sub-heap", -1, true, 2160, 1440, 2160, 1440, "Found"},
      {"numbers of 2^31 and above", -1, false, 0xFFFFFFF0u, 0x80000000u, -16, INT32_MIN, ""},
      {"the largest positive number", -1, false, 0x7FFFFFFFu, 1, INT32_MAX, 1, ""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> sizes;
    crw::Put32(sizes, c.storedWidth);
    crw::Put32(sizes, c.storedHeight);
    crw::Record size{0x1810, sizes};
    size.forceSize = c.sizeField;
    std::vector<crw::Record> records;
    if (c.subHeap) records = {{0x300A, pointerOnly}, {0x0001, outsideDirectory}};
    records.push_back(size);
    TMemoryStream s;
    Fill(s, crw::File(records));
    TIOParamsVals p;
    p.EXIF_EXIFIMAGEWIDTH = 7;
    p.EXIF_EXIFIMAGEHEIGHT = 7;
    ASSERT_TRUE(ReadCRWInfo(s, p)) << c.name;
    EXPECT_EQ(p.EXIF_EXIFIMAGEWIDTH, c.width) << c.name;
    EXPECT_EQ(p.EXIF_EXIFIMAGEHEIGHT, c.height) << c.name;
    EXPECT_EQ(p.EXIF_IMAGEDESCRIPTION, c.description) << c.name;
  }
}

// The depth is set by a read of pixels only; the progress of a read is 70
// (the colour scaling done), 85, 90 and 100 percent, in that order.
TEST_F(CameraRawTest, DepthAfterTheParameterStopAndProgressSteps) {
  dng::Options o;
  o.width = 40, o.height = 30;
  const std::vector<uint8_t> file = dng::Build(o);
  for (bool paramsOnly : {true, false}) {
    std::vector<int> reports;
    TCodecRun r = ReadBytes(file, [&](TStream& s, TCodecRun& run, TIEProgressRec& progress) {
      run.params->BITSPERSAMPLE = 5;
      run.params->SAMPLESPERPIXEL = 7;
      progress.OnProgress = [&](void*, int percent) { reports.push_back(percent); };
      DecodeCameraRaw(s, *run.bitmap, *run.params, paramsOnly, progress);
    });
    ASSERT_FALSE(r.aborted) << paramsOnly;
    EXPECT_EQ(r.params->BITSPERSAMPLE, paramsOnly ? 5 : 8) << paramsOnly;
    EXPECT_EQ(r.params->SAMPLESPERPIXEL, paramsOnly ? 7 : 3) << paramsOnly;
    if (!paramsOnly) {
      EXPECT_EQ(reports, (std::vector<int>{70, 85, 90, 100}));
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
}

// A decode stopped before the conversion leaves the depth as it was.
TEST_F(CameraRawTest, StoppedDecodeLeavesTheDepth) {
  dng::Options o;
  o.width = 40, o.height = 30;
  const std::vector<uint8_t> file = dng::Build(o);
  TCodecRun r = ReadBytes(file, [&](TStream& s, TCodecRun& run, TIEProgressRec& progress) {
    run.params->BITSPERSAMPLE = 5;
    run.params->SAMPLESPERPIXEL = 7;
    TIEProgressRec* rec = &progress;
    progress.OnProgress = [rec](void*, int) { rec->Abort(); };
    DecodeCameraRaw(s, *run.bitmap, *run.params, false, progress);
  });
  ASSERT_TRUE(r.aborted);
  EXPECT_EQ(r.params->BITSPERSAMPLE, 5);
  EXPECT_EQ(r.params->SAMPLESPERPIXEL, 7);
}

TEST_F(CameraRawTest, ThePreviewStandsInForTheRawDataWhenAsked) {
  const std::vector<uint8_t> file = crw::File({{0x080A, crw::Text("Canon", "Canon EOS D30")},
                                               {0x2007, Jpeg(24, 16, TIERGB{200, 0, 0})}});
  // The preview is the picture; the raw data are never decoded. The
  // parameter read that found it does not identify this made-up camera, and
  // its abort flag is the caller's.
  TCodecRun r = DecodeBytes(file, false, false, true);
  EXPECT_TRUE(r.aborted) << "no camera identified";
  ASSERT_FALSE(r.bitmap->IsEmpty());
  EXPECT_EQ(r.bitmap->GetWidth(), 24);
  EXPECT_GT(r.bitmap->GetPixelAsRGB(3, 3).b, 150);
  EXPECT_TRUE(r.params->RAW_GETEXIFTHUMBNAIL) << "the flag is set again";

  // A parameter read asked for the preview gives it as well.
  TCodecRun p = DecodeBytes(file, true, false, true);
  EXPECT_EQ(p.bitmap->GetWidth(), 24);
  // Without the flag the same file must be decoded, and it cannot be.
  TCodecRun full = DecodeBytes(file, false);
  EXPECT_TRUE(full.aborted);
}


// A file in memory that notes how many bytes each read of it asks for.
class TReadSizeStream : public TMemoryStream {
 public:
  explicit TReadSizeStream(const std::vector<uint8_t>& bytes) {
    WriteBuffer(bytes.data(), int64_t(bytes.size()));
    SetPosition(0);
  }
  int64_t Read(void* buffer, int64_t count) override {
    asked.push_back(count);
    return TMemoryStream::Read(buffer, count);
  }
  std::vector<int64_t> asked;
};

TEST_F(CameraRawTest, TheFileIsReadInBlocksOfEightKilobytes) {
  dng::Options o;
  o.width = 40, o.height = 30;
  const std::vector<uint8_t> dngFile = dng::Build(o);
  const std::vector<uint8_t> crwFile = crw::File({{0x080A, crw::Text("Canon", "Canon EOS D30")},
                                                  {0x080B, crw::Text("Firmware 1.0")},
                                                  {0x2007, Jpeg(24, 16, TIERGB{0, 200, 0})}});
  struct Case {
    const char* name;
    const std::vector<uint8_t>& file;
    bool paramsOnly, thumbnail;
    const char* make;
  } cases[] = {
      {"raw parameters", dngFile, true, false, "Vardotest"},
      {"raw picture", dngFile, false, false, "Vardotest"},
      {"CIFF heap", crwFile, true, false, "Canon"},
      {"CIFF preview", crwFile, false, true, "Canon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReadSizeStream file(c.file);
    TIOParamsVals params;
    TIEBitmap bitmap;
    bool abort = false;
    TIEProgressRec progress;
    progress.Aborting = &abort;
    if (c.thumbnail) params.SetRAW_GETEXIFTHUMBNAIL(true);
    DecodeCameraRaw(file, bitmap, params, c.paramsOnly, progress);
    EXPECT_EQ(params.EXIF_MAKE, c.make) << "the metadata are read through the buffer";
    ASSERT_FALSE(file.asked.empty());
    for (int64_t n : file.asked) EXPECT_GE(n, 8192) << "a read of the file itself";
  }
}
}  // namespace
