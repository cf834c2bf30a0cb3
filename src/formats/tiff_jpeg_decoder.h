#pragma once
// TTIFFJPEGDecoder: JPEG-compressed TIFF strips and tiles through libjpeg.
// BeginDecoding creates the decompressor and reads the shared JPEGTables;
// each DecodeData decodes one strip (or tile) into consecutive rows of the
// target as blue, green, red. Only YCbCr strips convert: the library refuses
// any other colour space with its "JPEG error". The header of every strip is
// checked against the TIFF properties (size, components, precision,
// sampling) before anything is written.
//
// Library errors raise EInvalidGraphic "JPEG error #<code>"; checks raise
// EGraphicCompression. The first library warning of a strip and a strip
// that ends early (it is completed with an end-of-image marker) are shown in
// a warning box (ShowWarningBox), or handed to OnWarning when it is set.
// The pointers passed to DecodeData are not written back.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstdint>
#include <functional>
#include <string>

#include "formats/decoder.h"
#include "formats/graphic_reader.h"
#include "imageio/jpeg_lib_glue.h"

namespace jpeg_strip_messages {
inline constexpr const char* kBogusTables = "Bogus JPEG tables field.";
inline constexpr const char* kImproperSize = "Improper JPEG strip/tile size.";
inline constexpr const char* kImproperComponents = "Improper JPEG component count.";
inline constexpr const char* kImproperPrecision = "Improper JPEG data precision.";
inline constexpr const char* kImproperSampling = "Improper JPEG sampling factors.";
inline constexpr const char* kFractionalScanline = "Fractional JPEG scanline unsupported.";
inline constexpr const char* kUnexpectedEnd = "JPEG decompression error. Unexpected end of input.";
}  // namespace jpeg_strip_messages

class TTIFFJPEGDecoder : public TDecoder {
 public:
  // The reader's properties are read at every call (strip index, rows read).
  explicit TTIFFJPEGDecoder(const TImageProperties* properties);
  ~TTIFFJPEGDecoder() override;
  TTIFFJPEGDecoder(const TTIFFJPEGDecoder&) = delete;
  TTIFFJPEGDecoder& operator=(const TTIFFJPEGDecoder&) = delete;

  void BeginDecoding() override;
  void EndDecoding() override;
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only

  // Takes the warnings instead of the warning box.
  std::function<void(const std::string&)> OnWarning;

 private:
  struct TErrorRecord {
    TIEJpegErrorMgr glue;  // first: libjpeg sees &glue.pub
    TTIFFJPEGDecoder* owner = nullptr;
    void (*chainedEmit)(j_common_ptr, int) = nullptr;
  };
  static void EmitMessage(j_common_ptr cinfo, int level);
  static void InitTableSource(j_decompress_ptr cinfo);
  static void InitStripSource(j_decompress_ptr cinfo);
  static boolean FillStripSource(j_decompress_ptr cinfo);
  static void SkipStripSource(j_decompress_ptr cinfo, long count);
  static void TermSource(j_decompress_ptr cinfo);

  // Runs one library call; false when the library failed (its code in
  // FError.glue.errorCode).
  template <class F>
  bool Guard(F&& call);
  [[noreturn]] void RaiseLibraryError();
  void Warn(const std::string& text);
  void Release();

  jpeg_decompress_struct FDecompressor{};
  TErrorRecord FError;
  jpeg_source_mgr FTableSource{};
  jpeg_source_mgr FStripSource{};
  const uint8_t* FStrip = nullptr;
  size_t FStripSize = 0;
  bool FEndWarned = false;
  bool FCreated = false;
  bool FAborted = false;
  uint8_t FSubsampleX = 1, FSubsampleY = 1;
  const TImageProperties* FReaderProperties;
};
