#pragma once
// TGraphicReaderGraphic: the base of the reader family. A reader is itself a
// platform bitmap: after LoadFromStream its pixel format, palette, size and
// rows are the picture, so it can be drawn, assigned or handed on as a
// TBitmap. Pixel conversion goes through the reader's own colour manager,
// decompression through the decoders.
//
// Readers of one picture at a time on one thread; they raise EInvalidGraphic
// (texts of platform/exceptions.h) for files they cannot read, leave the
// bitmap as far as they got, and release every buffer on the way out.
//
// Note: TBitmap has no virtual destructor. Hold readers by their own type (or
// a shared_ptr made from it), never delete one through a TBitmap pointer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/colour_manager.h"
#include "platform/bitmap.h"
#include "platform/graphic.h"
#include "platform/streams.h"
#include "platform/types.h"

// TImageProperties.Flags
using TImageFlags = uint8_t;
constexpr TImageFlags flTiled = 1;
constexpr TImageFlags flBigEndian = 2;
constexpr TImageFlags flMinIsWhite = 4;
constexpr TImageFlags flReversedBits = 8;
constexpr TImageFlags flGammaSet = 16;

// The compression of the stored pixels.
enum TImageCoding : uint8_t {
  ctUnknown,
  ctNone,
  ctRLE,  // the format's own run-length coding
  ctPackedBits,
  ctLZW,
  ctFax3,
  ctFaxRLE,
  ctFax4,
  ctFaxRLEW,
  ctLZ77,
  ctJPEG,
  ctOJPEG,
  ctThunderscan,
  ctNext,
  ctIT8CTPAD,
  ctIT8LW,
  ctIT8MP,
  ctIT8BL,
  ctPixarFilm,
  ctPixarLog,
  ctDCS,
  ctJBIG,
  ctPCDHuffmann,
};

// What a reader found in a file's header.
struct TImageProperties {
  uint32_t FormatVersion = 0;
  TImageFlags Flags = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  TSampleScheme Scheme = ssUnknown;
  uint8_t SampleBits = 0;
  uint8_t SampleCount = 0;
  uint8_t PixelBits = 0;
  TImageCoding Coding = ctUnknown;
  float Gamma = 1.0f;
  float ResolutionX = 0;  // dots per inch, 0 when the file gives none
  float ResolutionY = 0;
  bool IsInterlaced = false;
  bool HasAlphaChannel = false;
  uint32_t IFDOffset = 0;
  uint32_t PlanarLayout = 0;
  uint32_t RowCounter = 0;
  uint32_t TileW = 0, TileH = 0;
  uint32_t RowBytes = 0;
  std::vector<uint32_t> StripRows;
  std::vector<uint8_t> ChromaSubsampling;
  std::vector<uint8_t> JPEGTableData;
  uint32_t JPEGMode = 0, JPEGTableMode = 0;
  uint32_t StripIndex = 0, StripTotal = 0;
  uint32_t PredictorKind = 0;
  bool IsOverview = false;  // Photo-CD
  uint8_t Rotation = 0;     // Photo-CD orientation code 0-3
  uint16_t SubImageCount = 0;
  bool UsesLocalPalette = false;
  bool IsBottomUp = false;
  uint8_t ChannelCount = 0;  // Photoshop
  uint8_t FilterMethod = 0;  // PNG
};

// Progress of a load: a phase starts (percent 0, with a message such as
// "Loading data..."), runs row by row (percent = row x 100 / height, the
// redraw flag set, the rectangle naming the row just finished) and ends.
// (The stages are the platform's, shared with the picture classes.)
constexpr TProgressStage psStarting = TProgressStage::psStarting;
constexpr TProgressStage psRunning = TProgressStage::psRunning;
constexpr TProgressStage psEnding = TProgressStage::psEnding;
using TReaderProgressEvent =
    std::function<void(TProgressStage Stage, int PercentDone, bool RedrawNow, const TRect& R, const std::string& Msg)>;

namespace reader_messages {
inline constexpr const char* kPreparing = "Preparing...";
inline constexpr const char* kLoadingData = "Loading data...";
inline constexpr const char* kUpsampling = "Upsampling...";
inline constexpr const char* kTransfering = "Transfering...";
}  // namespace reader_messages

class TGraphicReaderGraphic : public TBitmap {
 public:
  TGraphicReaderGraphic() = default;
  virtual ~TGraphicReaderGraphic() = default;

  // Whether the bytes at the stream's position begin a picture of the class;
  // each reader hides this with its own test (the position is kept).
  static bool IsValidStream(TStream&) { return false; }
  // The stream test of Reader on a file; a file that cannot be opened raises
  // the platform's EFOpenError (the stream is freed either way).
  template <class Reader>
  static bool IsValidFile(const std::filesystem::path& fileName);

  // Reads the header at the stream's position into the properties; true when
  // it is usable. The base clears the record (gamma 1.0) and answers false.
  // The image index selects a sub-image where a format has several.
  virtual bool ReadProperties(TStream& stream, int imageIndex);
  // Decodes the picture at the stream's position into this bitmap.
  virtual void LoadFromStream(TStream& stream) = 0;
  // Opens the file for reading and loads it.
  virtual void LoadFromFile(const std::filesystem::path& fileName);

  // Copies the properties (arrays included) and the bitmap of another reader.
  void Assign(const TGraphicReaderGraphic& source);
  using TBitmap::Assign;

  const TImageProperties& ImageProperties() const { return FProperties; }
  TColorManager& ColorManager() { return FConverter; }
  // Whether the last load ran out of data before the picture was complete:
  // the bitmap holds what was read, the rest as the picture was sized.
  bool Damaged() const { return FDamaged; }
  // Why the last ReadProperties answered false, or the last load left the
  // bitmap empty without an error: what is wrong and where ("the signature
  // at byte 0 is ..."); empty when nothing was said.
  const std::string& Refusal() const { return FRefusal; }
  // The bitmap's transparent colour and whether it is drawn transparently
  // (a reader whose file names a colour as transparent switches it on).
  bool Transparent() const { return FTransparent; }
  TColor TransparentColor() const { return FTransparentColor; }
  void SetTransparentColor(TColor color);
  // EInvalidGraphic "Cannot load image. Invalid or unexpected <label> image
  // format" with the refusal's detail when there is one.
  [[noreturn]] void RaiseRefusal(std::string_view label) const;

  TReaderProgressEvent OnProgress;

 protected:
  // Releases the current picture (the bitmap becomes empty).
  void ReleaseImage();
  // Reports a phase start, a finished row or a phase end.
  void Progress(TProgressStage stage, int percent, const std::string& message = {});
  // Reports row `row` of `rows` finished.
  void RowDone(int64_t row, int64_t rows);

  // Notes why there is no picture; answers false for ReadProperties.
  bool Refuse(std::string why);

  TColorManager FConverter;
  TImageProperties FProperties;
  std::string FRefusal;
  int64_t FStartPosition = 0;
  TStream* FSourceStream = nullptr;  // borrowed
  bool FDamaged = false;
  bool FTransparent = false;
  TColor FTransparentColor = 0;
  TRect FProgressArea;
};

template <class Reader>
bool TGraphicReaderGraphic::IsValidFile(const std::filesystem::path& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  return Reader::IsValidStream(stream);
}
