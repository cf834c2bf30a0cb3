#pragma once
// Camera raw decoding over LibRaw, shared by the camera-raw reader of the
// load/save component and by the raw format plug-in library (dcrawlib.dll).
// It depends on the standard library, the pixel limit, the parallel row loop
// and the LibRaw engine (raw_engine.h) only, so that the plug-in can carry it;
// the program opens the engine's library when it first decodes a raw file.
//
// The stages: identification of the camera (LibRaw's, within a size guard;
// the plug-in's content test tries cheap signature tests first), the raw loader, colour
// scaling, bilinear interpolation and conversion to RGB by LibRaw into a
// linear 16-bit image, and then our own output step: a white point taken from
// the brightness histogram and a gamma curve indexed by each pixel's
// brightness (the largest of its three channels), trimmed by one pixel on each
// side when the picture was interpolated from a colour filter array, with each
// pixel repeated across or each row repeated down by the camera's pixel
// magnification. Rows come as the sensor stored them (not turned upright).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>


namespace rawdrv {

class TRawEngine;

// A block of output pixels, freed with std::free (large ones ask for huge pages).
struct TFreeDelete {
  void operator()(uint8_t* p) const;
};
using TRawBlock = std::unique_ptr<uint8_t, TFreeDelete>;

// The bytes of a raw file. Positions are absolute.
class TRawSource {
 public:
  virtual ~TRawSource() = default;
  virtual int64_t Read(void* buffer, int64_t count) = 0;  // bytes read
  virtual void Seek(int64_t position) = 0;
  virtual int64_t Tell() = 0;
  virtual int64_t Size() = 0;
};

// A source over a memory block (not copied).
class TMemoryRawSource : public TRawSource {
 public:
  TMemoryRawSource(const void* data, int64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  int64_t Read(void* buffer, int64_t count) override;
  void Seek(int64_t position) override { pos_ = position < 0 ? 0 : position; }
  int64_t Tell() override { return pos_; }
  int64_t Size() override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

struct TRawSettings {
  float Gamma = 0.6f;
  float Bright = 1.0f;
  float RedScale = 1.0f;
  float BlueScale = 1.0f;
  bool FourColorRGB = false;
  bool AutoWB = false;
  bool CameraWB = false;
  bool HalfSize = false;
  bool Output16 = false;  // 16 bits per channel, else 8
};

struct TRawIdentity {
  std::string Make, Model, Model2;
  int Width = 0, Height = 0;  // the picture area of the sensor
  bool ColourFilter = false;  // a colour filter array to interpolate
  // "Make Model Model2", the camera's name as the parameters carry it.
  std::string CameraName() const { return Make + " " + Model + " " + Model2; }
};

// Cheap tests of the first bytes (TIFF-structured raws, CIFF, RAF, ORF, RW2,
// MRW, X3F, CR3 and the other containers LibRaw reads); false means the data
// cannot be a camera raw file. head holds the first bytes of the data.
bool LooksLikeCameraRaw(const uint8_t* head, int64_t headSize, int64_t totalSize);

class TRawDecoder {
 public:
  TRawDecoder();
  ~TRawDecoder();
  TRawDecoder(const TRawDecoder&) = delete;
  TRawDecoder& operator=(const TRawDecoder&) = delete;

  // Identifies the camera of the data from the source's start. False (Error()
  // says why) when the data is no raw file LibRaw knows or its picture is too
  // large for its data or for the shared pixel limit. The source must stay
  // valid until the decoder is freed or identifies another source.
  bool Identify(TRawSource& source, TRawIdentity& identity);
  // After Identify: raw loading, colour scaling, interpolation and conversion
  // to linear 16-bit RGB. progress(percent) returning false cancels; it is
  // asked at every stage with -1 (nothing to report) and with 70 once the
  // colour scaling is done.
  bool DecodeLinear(const TRawSettings& settings, const std::function<bool(int)>& progress = {});
  // The linear picture of DecodeLinear: red, green, blue, and a fourth
  // value, per pixel; rows top to bottom as stored (not turned upright).
  int LinearWidth() const;
  int LinearHeight() const;
  const uint16_t (*LinearPixels() const)[4];
  // Whether DecodeLinear interpolated a colour filter array (then the output trims a pixel on each side).
  bool Interpolated() const { return interpolated_; }
  // The camera's pixel magnification: how many times the output repeats each
  // pixel across (xmag) and each row down (ymag), the sensor's pixel aspect
  // rounded to a whole number (1 x 1 for square pixels).
  void Magnification(int& xmag, int& ymag) const;

  // The output step on the linear picture: size of the result and its rows.
  // 8-bit rows hold three bytes per pixel, 16-bit rows three 16-bit samples
  // in the machine's byte order; blueFirst orders each pixel blue, green,
  // red, else red, green, blue.
  void OutputSize(int& width, int& height) const;
  // Into rows the caller gives: rowAt(y) is asked once per output row, on
  // the calling thread, before any row is written.
  bool RenderOutput(const TRawSettings& settings, bool blueFirst, const std::function<uint8_t*(int row)>& rowAt);
  // Into one block of rows back to back (allocated here, not cleared first).
  bool RenderOutput(const TRawSettings& settings, bool blueFirst, TRawBlock& pixels, int64_t& bytes);
  // The white point of the last RenderOutput (for tests).
  int WhitePoint() const { return white_; }

  const std::string& Error() const { return error_; }
  // The engine after Identify (for ExtractPreview); nullptr before.
  TRawEngine* Engine() { return identified_ ? engine_.get() : nullptr; }

 private:
  std::unique_ptr<TRawEngine> engine_;
  std::string error_;
  std::string make_;
  bool identified_ = false;
  bool decoded_ = false;
  bool interpolated_ = false;
  int white_ = 0;
};

// The white point of the output step for a brightness histogram of 8192
// buckets of 16 levels each: the bucket at which the count of the brightest
// pixels first exceeds fraction x pixels, times 16; 1 when that is 0.
int RawWhitePoint(const uint32_t* histogram, int64_t pixels, double fraction);

// The share of the pixels that the white point leaves above it: 0.005 for a
// "FUJIFILM" camera (in any case: LibRaw names it "Fujifilm"), else 0.01.
double RawWhiteFraction(const std::string& make);

// The output curve (65536 entries): curve[0] = 0, curve[i] = (2 i / white)^(gamma - 1) x bright x 442 / white,
// times 65535 / 255 for 16-bit output.
void RawOutputCurve(int white, float gamma, float bright, bool sixteen, std::vector<float>& curve);

}  // namespace rawdrv

namespace rawdrv {

// The camera's embedded preview of an identified decoder: a JPEG file
// (jpeg true) or 8-bit red, green, blue rows of width x height.
struct TRawPreview {
  bool jpeg = false;
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
};
bool ExtractPreview(TRawDecoder& decoder, TRawPreview& preview);

}  // namespace rawdrv
