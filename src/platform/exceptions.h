#pragma once
// The exception family the program raises and catches by kind, and the fixed
// message texts of the invalid-graphic family.
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EOutOfResources : public Exception { using Exception::Exception; };
class EConvertError : public Exception { using Exception::Exception; };
class ERegistryException : public Exception { using Exception::Exception; };
// Index errors and refused operations of TStringList.
class EStringListError : public Exception { using Exception::Exception; };

// Pictures that cannot be decoded or operations a picture cannot take.
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EInvalidGraphicOperation : public Exception { using Exception::Exception; };

// Fixed texts of the invalid-graphic family. "%s" stands for a format label
// such as "PSD or PDD" or "TIF/TIFF"; fill it with FormatGraphicMessage, which
// replaces the "%s" markers in order and never reads the arguments as formats.
namespace graphic_messages {
inline constexpr const char* kInvalidImageFormat = "Cannot load image. Invalid or unexpected %s image format.";
inline constexpr const char* kInvalidColorFormat = "Invalid color format in %s file.";
inline constexpr const char* kStreamReadError = "Stream read error in %s file.";
inline constexpr const char* kNotSupportedFor = "Cannot load image. %s not supported for %s files.";
inline constexpr const char* kCompressionSchemeIs = "The compression scheme is";
inline constexpr const char* kCRCError = "Cannot load image. CRC error found in %s file.";
inline constexpr const char* kCompressionError = "Cannot load image. Compression error found in %s file.";
inline constexpr const char* kExtraCompressedData = "Cannot load image. Extra compressed data found in %s file.";
inline constexpr const char* kInvalidPalette = "Cannot load image. Palette in %s file is invalid.";
inline constexpr const char* kUnexpectedCriticalChunk = "Cannot load PNG image. Unexpected but critical chunk detected.";
inline constexpr const char* kInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* kScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* kUnsupportedBitmapFormat = "Unsupported bitmap format";
}  // namespace graphic_messages

// Replaces each "%s" of `pattern` with the next argument (missing arguments
// leave the marker out); "%%" gives "%".
inline std::string FormatGraphicMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        if (next != args.end()) out.append(*next++);
        ++i;
        continue;
      }
      if (pattern[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
    }
    out.push_back(pattern[i]);
  }
  return out;
}

// "Cannot load image. Invalid or unexpected <label> image format."
inline EInvalidGraphic InvalidImageFormat(std::string_view label) {
  return EInvalidGraphic(FormatGraphicMessage(graphic_messages::kInvalidImageFormat, {label}));
}
// "Invalid color format in <label> file."
inline EInvalidGraphic InvalidColorFormat(std::string_view label) {
  return EInvalidGraphic(FormatGraphicMessage(graphic_messages::kInvalidColorFormat, {label}));
}
// "Stream read error in <label> file."
inline EInvalidGraphic GraphicStreamReadError(std::string_view label) {
  return EInvalidGraphic(FormatGraphicMessage(graphic_messages::kStreamReadError, {label}));
}
// "Cannot load image. The compression scheme is not supported for <label> files."
// (`what` defaults to the compression-scheme text the readers use).
inline EInvalidGraphic NotSupportedFor(std::string_view label,
                                       std::string_view what = graphic_messages::kCompressionSchemeIs) {
  return EInvalidGraphic(FormatGraphicMessage(graphic_messages::kNotSupportedFor, {what, label}));
}
// "Cannot load image. CRC error found in <label> file."
inline EInvalidGraphic GraphicCRCError(std::string_view label) {
  return EInvalidGraphic(FormatGraphicMessage(graphic_messages::kCRCError, {label}));
}
// "Cannot load image. Compression error found in <label> file."
inline EInvalidGraphic GraphicCompressionError(std::string_view label) {
  return EInvalidGraphic(FormatGraphicMessage(graphic_messages::kCompressionError, {label}));
}
// "Cannot load image. Extra compressed data found in <label> file."
inline EInvalidGraphic ExtraCompressedData(std::string_view label) {
  return EInvalidGraphic(FormatGraphicMessage(graphic_messages::kExtraCompressedData, {label}));
}
// "Cannot load image. Palette in <label> file is invalid."
inline EInvalidGraphic InvalidPalette(std::string_view label) {
  return EInvalidGraphic(FormatGraphicMessage(graphic_messages::kInvalidPalette, {label}));
}
