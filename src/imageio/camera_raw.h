#pragma once
// The camera-raw reader of the load/save component (format id 20): camera
// raw files decoded through the LibRaw driver (raw_driver.h), with the EXIF
// data of TIFF-structured raws, the texts, sizes, previews and maker-note
// arrays of Canon CRW heaps, the embedded preview as EXIF_THUMBNAIL, and the
// optional matching of the result to that preview.
//
// Failures set the progress record's abort flag; only the decoder's own
// error (ECameraRawError) is thrown.
#include <cstdint>

#include "imageio/format_registry.h"
#include "imageio/raw_driver.h"
#include "platform/exceptions.h"

// The decoder's error: no memory for the output, ": Out of memory in
// write_ppm()" (8 bits per channel) or "... write_ppm16()" (16 bits).
class ECameraRawError : public Exception {
  using Exception::Exception;
};

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// The content test: true when LibRaw's camera identification recognises the
// data from the position on. The position is restored.
bool DetectCameraRaw(TStream& stream, TIEFormatId formatId = ioRAW);

// Reads the raw file that fills the stream from position 0. paramsOnly: the
// camera (RAW_CAMERA), sizes (WIDTH and HEIGHT are the sensor's picture area
// less 2), resolution, EXIF fields and EXIF_THUMBNAIL only. Otherwise 24-bit
// output, or 48-bit with ISNATIVEPIXELFORMAT. RAW_GETEXIFTHUMBNAIL returns the
// embedded preview instead of decoding the raw data when there is one.
// Throws ECameraRawError when the output cannot be allocated.
void DecodeCameraRaw(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                     TIEProgressRec& progress);

// Reads a Canon CIFF heap at position 0: texts (EXIF_IMAGEDESCRIPTION,
// EXIF_MAKE, EXIF_MODEL, EXIF_SOFTWARE), the EXIF picture size, the smallest
// JPEG preview as EXIF_THUMBNAIL and two 16-bit arrays as a maker-note
// directory. Records are read only within their own size and the heap;
// other data is ignored. False when the stream is no CIFF heap.
bool ReadCRWInfo(TStream& stream, TIOParamsVals& params);

// The camera's embedded preview (the raw file fills the stream from position
// 0) into EXIF_THUMBNAIL; nothing changes when there is none.
void ReadRawPreview(TStream& stream, TIOParamsVals& params);

// The driver's settings from the parameters (RAW_GAMMA, RAW_BRIGHT,
// RAW_REDSCALE, RAW_BLUESCALE, RAW_FOURCOLORRGB, RAW_USEAUTOWB,
// RAW_USECAMERAWB, RAW_HALFSIZE, ISNATIVEPIXELFORMAT).
rawdrv::TRawSettings RawSettingsFromParams(const TIOParamsVals& params);

// A TStream as the driver's byte source (positions from the stream's start).
class TStreamRawSource : public rawdrv::TRawSource {
 public:
  explicit TStreamRawSource(TStream& stream) : stream_(stream) {}
  int64_t Read(void* buffer, int64_t count) override;
  void Seek(int64_t position) override;
  int64_t Tell() override;
  int64_t Size() override;

 private:
  TStream& stream_;
};

// The reader with the registry's calling convention (preview: parameters only).
void ReadCameraRawStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                         TIEProgressRec& progress);

// Installs the reader and the content test for ioRAW.
void IERegisterCameraRawCodec();
