/*
 * Builds the reader family's error texts and raises them, refuses pictures before their pixels are
 * sized, and swaps byte orders. Each detailed refusal takes a fixed family message, drops its
 * final full stop with WithDetail and appends ": detail." so the whole reads as one sentence. The
 * size and short-data checks report through ShortDetail and RaiseShortData, so a short file found
 * by its size raises EInvalidGraphic, while RaiseStreamReadError raises EReadError.
 */
#include "formats/reader_support.h"

#include <algorithm>
#include <utility>

#include "imageio/codec_support.h"
#include "platform/limits.h"
#include "platform/streams.h"

void RaiseGraphicError(const std::string& message) { throw EInvalidGraphic(message); }

void RaiseGraphicErrorFmt(std::string_view message, std::initializer_list<std::string_view> args) {
  throw EInvalidGraphic(FormatGraphicMessage(message, args));
}

void RaiseCompressionError(const std::string& message) { throw EGraphicCompression(message); }

// The formatted text loses its final full stop and gets it back after the detail, so "<text>."
// with what "x" becomes "<text>: x.".
void RaiseStreamReadError(std::string_view label, const std::string& what) {
  std::string message = FormatGraphicMessage(graphic_messages::kStreamReadError, {label});
  if (!message.empty() && message.back() == '.') message.pop_back();
  throw EReadError(message + ": " + what + ".");
}

// A message without a final full stop keeps all its text, and an empty one gives ": detail."
// alone.
std::string WithDetail(const std::string& message, const std::string& detail) {
  std::string out = message;
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out + ": " + detail + ".";
}

std::string AtByte(int64_t offset) { return "at byte " + std::to_string(offset); }

// Quote and backslash count as unprintable here, so they come out as \x22 and \x5C and cannot end
// or break the quoted text; bytes 0x89 and 'P' give "\x89P".
std::string QuotedBytes(const uint8_t* bytes, size_t count) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out.push_back(char(b));
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out + "\"";
}

void RaiseInvalidFormat(std::string_view label, const std::string& detail) {
  throw EInvalidGraphic(WithDetail(InvalidImageFormat(label).Message(), detail));
}

void RaiseInvalidColorFormat(std::string_view label, const std::string& detail) {
  throw EInvalidGraphic(WithDetail(InvalidColorFormat(label).Message(), detail));
}

void RaiseInvalidPalette(std::string_view label, const std::string& detail) {
  throw EInvalidGraphic(WithDetail(InvalidPalette(label).Message(), detail));
}

void RaiseCompressionFault(std::string_view label, const std::string& detail) {
  throw EInvalidGraphic(WithDetail(GraphicCompressionError(label).Message(), detail));
}

void RaiseNotSupported(std::string_view label, std::string_view what, const std::string& detail) {
  throw EInvalidGraphic(WithDetail(NotSupportedFor(label, what).Message(), detail));
}

void RaiseShortData(std::string_view label, const std::string& detail) {
  throw EInvalidGraphic(WithDetail(GraphicStreamReadError(label).Message(), detail));
}

// Throws the exception object that NotSupportedFor returns, with no detail added.
void RaisePictureSizeError(std::string_view label) { throw NotSupportedFor(label, "The picture size is"); }

// PictureSizeAllowed alone decides; the detail only picks its wording by sign, calling a zero or
// negative side an empty picture and anything else above the limit.
void CheckPictureSize(int64_t width, int64_t height, std::string_view label) {
  if (PictureSizeAllowed(width, height)) return;
  const std::string claim = "the header claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
  RaiseNotSupported(label, "The picture size is",
                    width <= 0 || height <= 0 ? claim + ", an empty picture"
                                              : claim + ", above the limit of " + std::to_string(kMaxPicturePixels));
}

namespace {

// A negative available count is shown as 0: least 300 and available -5 give "take at least 300
// bytes, 0 are left".
std::string ShortDetail(int64_t least, int64_t available, const std::string& what, int64_t from) {
  return what + " from byte " + std::to_string(from) + " take at least " + std::to_string(least) + " bytes, " +
         std::to_string(std::max<int64_t>(available, 0)) + " are left";
}

}  // namespace

void CheckDataCanHold(int64_t least, int64_t available, std::string_view label, const std::string& what,
                      int64_t from) {
  if (least > available) RaiseShortData(label, ShortDetail(least, available, what, from));
}

// Unlike CheckDataCanHold, data shorter than least passes whenever IEShortDataTooCostly judges the
// unreachable rows cheap.
void CheckShortDataCost(int64_t least, int64_t available, int64_t width, int64_t height, int readerPixelBytes,
                        std::string_view label, const std::string& what, int64_t from) {
  if (IEShortDataTooCostly(least, available, IEHeldPictureBytes(width, height, readerPixelBytes)))
    RaiseShortData(label, ShortDetail(least, available, what, from));
}

// count counts 16-bit values, so data must hold 2 * count bytes; ReverseLongs needs 4 * count.
void ReverseWords(void* data, size_t count) {
  auto* p = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
}

void ReverseLongs(void* data, size_t count) {
  auto* p = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < count; ++i, p += 4) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
}

uint32_t ReverseLong(uint32_t value) { return __builtin_bswap32(value); }

// More than size bytes must remain, so a stream of exactly size bytes fails; the position is put
// back even when the read comes up short.
bool PeekHeader(TStream& stream, uint8_t* header, int64_t size) {
  if (stream.Remaining() <= size) return false;
  const int64_t position = stream.Position();
  const bool read = stream.Read(header, size) == size;
  stream.SetPosition(position);
  return read;
}
