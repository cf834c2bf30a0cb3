#include "formats/reader_support.h"

#include <utility>

#include "imageio/codec_support.h"
#include "platform/limits.h"
#include "platform/streams.h"

void RaiseGraphicError(const std::string& message) { throw EInvalidGraphic(message); }

void RaiseGraphicErrorFmt(std::string_view message, std::initializer_list<std::string_view> args) {
  throw EInvalidGraphic(FormatGraphicMessage(message, args));
}

void RaiseCompressionError(const std::string& message) { throw EGraphicCompression(message); }

void RaiseStreamReadError(std::string_view label, const std::string& what) {
  std::string message = FormatGraphicMessage(graphic_messages::kStreamReadError, {label});
  if (!message.empty() && message.back() == '.') message.pop_back();
  throw EReadError(message + ": " + what + ".");
}

void RaisePictureSizeError(std::string_view label) { throw NotSupportedFor(label, "The picture size is"); }

void CheckPictureSize(int64_t width, int64_t height, std::string_view label) {
  if (!PictureSizeAllowed(width, height)) RaisePictureSizeError(label);
}

void CheckDataCanHold(int64_t least, int64_t available, std::string_view label) {
  if (least > available) throw GraphicStreamReadError(label);
}

void CheckShortDataCost(int64_t least, int64_t available, int64_t pictureBytes, std::string_view label) {
  if (IEShortDataTooCostly(least, available, pictureBytes)) throw GraphicStreamReadError(label);
}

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

bool PeekHeader(TStream& stream, uint8_t* header, int64_t size) {
  if (stream.Remaining() <= size) return false;
  const int64_t position = stream.Position();
  const bool read = stream.Read(header, size) == size;
  stream.SetPosition(position);
  return read;
}
