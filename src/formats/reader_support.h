#pragma once
// What the reader family shares besides its base class: the exceptions its
// readers and decoders raise, and the byte-order helpers of big-endian formats.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <initializer_list>

#include "platform/exceptions.h"

class TStream;

// Decoder failures (damaged compressed data, bad decoder tables).
class EGraphicCompression : public Exception {
  using Exception::Exception;
};

// Raises EInvalidGraphic with the message; the second form fills the "%s"
// markers of a family text (see FormatGraphicMessage) with the arguments.
[[noreturn]] void RaiseGraphicError(const std::string& message);
[[noreturn]] void RaiseGraphicErrorFmt(std::string_view message, std::initializer_list<std::string_view> args);
// Raises EGraphicCompression.
[[noreturn]] void RaiseCompressionError(const std::string& message);
// Raises the platform's stream read error of `label` files saying what is
// wrong: "Stream read error in <label> file: <what>."
[[noreturn]] void RaiseStreamReadError(std::string_view label, const std::string& what);

// The family's refusals with what is wrong and where, after the fixed text:
// "Cannot load image. Invalid or unexpected <label> image format: <detail>."
// and likewise for the colour format, palette, compression, CRC and
// not-supported texts. The detail names the structure and its byte.
std::string WithDetail(const std::string& message, const std::string& detail);
[[noreturn]] void RaiseInvalidFormat(std::string_view label, const std::string& detail);
[[noreturn]] void RaiseInvalidColorFormat(std::string_view label, const std::string& detail);
[[noreturn]] void RaiseInvalidPalette(std::string_view label, const std::string& detail);
[[noreturn]] void RaiseCompressionFault(std::string_view label, const std::string& detail);
[[noreturn]] void RaiseNotSupported(std::string_view label, std::string_view what, const std::string& detail);
// "Stream read error in <label> file: <detail>." as EInvalidGraphic (the
// refusals made before reading, where a short file is found by its size).
[[noreturn]] void RaiseShortData(std::string_view label, const std::string& detail);
// "at byte <offset>", for the details.
std::string AtByte(int64_t offset);
// Bytes as they appear in a file, quoted: printable ASCII as it is, others
// as \xNN ("8bps", "\x89PNG").
std::string QuotedBytes(const uint8_t* bytes, size_t count);

// "Cannot load image. The picture size is not supported for <label> files.":
// the refusal of pictures that are empty or larger than the shared limit.
[[noreturn]] void RaisePictureSizeError(std::string_view label);
// Refuses a width x height picture outside the shared pixel limit.
void CheckPictureSize(int64_t width, int64_t height, std::string_view label);

// Refuses, with the stream read error of `label` files, a picture whose data
// (`available` bytes from byte `from`) is shorter than the `least` bytes it
// takes at the very least; `what` names the data ("its pixel rows").
// Readers call it before they size the picture, so that a short file cannot
// make a large one.
void CheckDataCanHold(int64_t least, int64_t available, std::string_view label, const std::string& what,
                      int64_t from);

// Refuses in the same way a width x height picture whose data is shorter
// than the `least` bytes it takes when reading it as far as it goes would
// cost more than a little memory on rows the data cannot reach (the rule of
// IEShortDataTooCostly, the picture weighed as the editor holds it, or at
// the reader's readerPixelBytes when more). For formats that read short
// files as far as they go.
void CheckShortDataCost(int64_t least, int64_t available, int64_t width, int64_t height, int readerPixelBytes,
                        std::string_view label, const std::string& what, int64_t from);

// The first step of a stream test: reads `size` header bytes where the
// stream stands, when more than that many remain, and puts the position back.
bool PeekHeader(TStream& stream, uint8_t* header, int64_t size);

// Reverse the byte order of `count` 16-bit / 32-bit values in place.
void ReverseWords(void* data, size_t count);
void ReverseLongs(void* data, size_t count);
uint32_t ReverseLong(uint32_t value);

// Big- and little-endian values read from memory.
inline uint16_t BigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t LittleEndian16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
