/*
 * Reads Autodesk Animator pictures into 8-bit bitmaps. ParseHeader takes magic, width and height
 * as little-endian words at offsets 0, 2 and 4, and the bit depth and compression bytes at 10 and
 * 11 of the 32-byte header. IsValidStream peeks these fields, and ReadProperties fills the
 * properties and refuses a wrong magic. LoadFromStream calls ReadProperties, rewinds and rereads
 * the header to check depth, compression and size, then reads a 768-byte palette and the pixel
 * rows.
 */
#include "formats/autodesk_reader.h"

#include <algorithm>
#include <string>

#include "formats/reader_support.h"
#include "platform/streams.h"

namespace {

constexpr int kHeaderSize = 32;

struct TAutodeskHeader {
  uint16_t magic = 0, width = 0, height = 0;
  uint8_t bits = 0, compression = 0;
};

TAutodeskHeader ParseHeader(const uint8_t* h) {
  return TAutodeskHeader{LittleEndian16(h), LittleEndian16(h + 2), LittleEndian16(h + 4), h[10], h[11]};
}

}  // namespace

bool TAutodeskGraphic::IsValidStream(TStream& stream) {
  uint8_t h[kHeaderSize];
  if (!PeekHeader(stream, h, kHeaderSize)) return false;
  const TAutodeskHeader a = ParseHeader(h);
  return a.magic == 0x9119 && a.bits == 8 && a.compression == 0;
}

bool TAutodeskGraphic::ReadProperties(TStream& stream, int imageIndex) {
  // The base call runs first; the fields set below then describe one indexed image of one 8-bit
  // sample per pixel.
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  uint8_t h[kHeaderSize];
  const int64_t got = stream.Read(h, kHeaderSize);
  // A short or failed read stops with a stream read error that names the bytes got, a negative
  // count shown as 0.
  if (got != kHeaderSize)
    RaiseStreamReadError(kAutodeskLabel, "the file ends inside its 32-byte header, after " +
                                             std::to_string(std::max<int64_t>(got, 0)) + " bytes");
  const TAutodeskHeader a = ParseHeader(h);
  TImageProperties& p = FProperties;
  p.Scheme = ssIndexed;
  p.Width = a.width;
  p.Height = a.height;
  p.SampleBits = 8;
  p.SampleCount = 1;
  p.PixelBits = 8;
  p.Coding = ctNone;
  // The properties are already filled when the magic is checked; the refusal names the header's
  // start, the position before the 32 bytes were read.
  if (a.magic != 0x9119)
    return Refuse("the magic number " + AtByte(stream.Position() - kHeaderSize) + " is " + QuotedBytes(h, 2) +
                  ", not \"\\x19\\x91\"");
  return true;
}

void TAutodeskGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  if (!ReadProperties(stream, 0)) RaiseRefusal(kAutodeskLabel);
  // ReadProperties moved past the header; the rewind lets it be read again here, so depth and
  // compression can be checked.
  stream.SetPosition(FStartPosition);
  uint8_t h[kHeaderSize];
  stream.ReadBuffer(h, kHeaderSize);
  const TAutodeskHeader a = ParseHeader(h);
  // Only uncompressed 8-bit pixels are defined; anything else would be misread.
  if (a.bits != 8)
    RaiseInvalidColorFormat(kAutodeskLabel, "the bits per pixel " + AtByte(FStartPosition + 10) + " are " +
                                                std::to_string(a.bits) + ", not 8");
  if (a.compression != 0)
    RaiseInvalidColorFormat(kAutodeskLabel, "the compression " + AtByte(FStartPosition + 11) + " is " +
                                                std::to_string(a.compression) + ", not 0");
  CheckPictureSize(a.width, a.height, kAutodeskLabel);
  const int width = a.width, height = a.height;
  // Palette and pixels need 768 + width × height bytes, computed in 64 bits; for 320 × 200 that is
  // 64,768 bytes, checked before anything is allocated.
  CheckDataCanHold(768 + int64_t(width) * height, stream.Remaining(), kAutodeskLabel, "its palette and pixel rows",
                   stream.Position());
  Progress(psStarting, 0, reader_messages::kTransfering);
  uint8_t map[768];
  stream.ReadBuffer(map, 768);
  std::vector<TRGBQuad> palette(256);
  // Each entry is three 6-bit components stored in reverse into the quad; times 4 turns 63 into
  // 252.
  for (int i = 0; i < 256; ++i)
    palette[size_t(i)] = TRGBQuad{uint8_t(map[3 * i + 2] * 4), uint8_t(map[3 * i + 1] * 4), uint8_t(map[3 * i] * 4), 0};
  SetPixelFormat(pf8bit);
  SetPalette(palette);
  SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    // Rows run top first without padding, so each takes exactly width bytes straight into the
    // bitmap's row.
    stream.ReadBuffer(ScanLine(y), width);
    RowDone(y, height);
  }
  // Only a read that got to its end reports the ending stage.
  Progress(psEnding, 0);
  Changed();
}
