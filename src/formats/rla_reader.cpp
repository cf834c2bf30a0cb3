#include "formats/rla_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/reader_support.h"
#include "formats/rle_decoders.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

constexpr int kHeaderSize = 740;

struct TRLAHeader {
  int16_t left = 0, right = 0, bottom = 0, top = 0;  // the active window
  uint16_t colourChannels = 0, matteChannels = 0, revision = 0;
  std::string gamma, channelType;
  uint16_t channelBits = 0, matteBits = 0;
};

// A fixed-size text field up to its first NUL, lower-cased when asked.
std::string Text(const uint8_t* p, size_t size, bool lower) {
  std::string s;
  for (size_t i = 0; i < size && p[i] != 0; ++i)
    s.push_back(lower ? char(std::tolower(p[i])) : char(p[i]));
  return s;
}

TRLAHeader ParseHeader(const uint8_t* h) {
  TRLAHeader r;
  r.left = int16_t(BigEndian16(h + 8));
  r.right = int16_t(BigEndian16(h + 10));
  r.bottom = int16_t(BigEndian16(h + 12));
  r.top = int16_t(BigEndian16(h + 14));
  r.colourChannels = BigEndian16(h + 20);
  r.matteChannels = BigEndian16(h + 22);
  r.revision = BigEndian16(h + 26);
  r.gamma = Text(h + 28, 16, false);
  r.channelType = Text(h + 580, 32, true);
  r.channelBits = BigEndian16(h + 658);
  r.matteBits = BigEndian16(h + 662);
  return r;
}

// A channel's samples as 8-bit values: bytes as they are for 8 bits,
// otherwise scaled from `bits` bits (two bytes, most significant first, above 8).
void ToBytes(const uint8_t* decoded, uint8_t* plane, int width, int bits) {
  if (bits == 8) {
    std::memcpy(plane, decoded, size_t(width));
    return;
  }
  const uint32_t top = (1u << bits) - 1;
  for (int x = 0; x < width; ++x) {
    const uint32_t v = bits > 8 ? BigEndian16(decoded + 2 * x) : decoded[x];
    plane[x] = uint8_t(std::min(v, top) * 255 / top);
  }
}

}  // namespace

float TRLAGraphic::ParseGamma(std::string_view text) {
  // The program's number format: a point before the decimals, whatever the
  // locale. Blanks around the number are allowed; anything else keeps 1.0.
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b < e && text[b] == '+') ++b;
  double value = 0;
  const auto r = std::from_chars(text.data() + b, text.data() + e, value);
  if (b == e || r.ec != std::errc() || r.ptr != text.data() + e || !std::isfinite(value)) return 1.0f;
  return float(value);
}

bool TRLAGraphic::IsValidStream(TStream& stream) {
  uint8_t h[kHeaderSize];
  if (!PeekHeader(stream, h, kHeaderSize)) return false;
  const TRLAHeader r = ParseHeader(h);
  return r.revision == 0xFFFE && (r.channelType == "rgb" || r.channelType == "xyz");
}

bool TRLAGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  uint8_t h[kHeaderSize];
  const int64_t got = stream.Read(h, kHeaderSize);
  if (got != kHeaderSize)
    RaiseStreamReadError(kRLALabel, "the file ends inside its 740-byte header, after " +
                                        std::to_string(std::max<int64_t>(got, 0)) + " bytes");
  const TRLAHeader r = ParseHeader(h);
  TImageProperties& p = FProperties;
  p.Flags = flBigEndian;
  p.SampleCount = uint8_t(std::min<int>(255, r.colourChannels + (r.matteChannels == 1 ? 1 : 0)));
  p.SampleBits = uint8_t(std::min<int>(255, r.channelBits));
  p.PixelBits = uint8_t(std::min(255, p.SampleCount * p.SampleBits));
  if (r.channelType == "rgb")
    p.Scheme = r.matteChannels > 0 ? ssRGBA : ssRGB;
  else
    p.Scheme = ssUnknown;
  p.Gamma = ParseGamma(r.gamma);
  p.Coding = ctRLE;
  p.Width = r.right >= r.left ? uint32_t(r.right - r.left + 1) : 0;
  p.Height = uint32_t(std::abs(int(r.bottom) - int(r.top)) + 1);
  p.IsBottomUp = r.bottom < r.top;
  if (r.channelType == "xyz")
    return Refuse("the colour channel type " + AtByte(stream.Position() - kHeaderSize + 580) +
                  " is \"xyz\", which is not read");
  return true;
}

void TRLAGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  if (!ReadProperties(stream, 0)) return;
  stream.SetPosition(FStartPosition);
  uint8_t h[kHeaderSize];
  stream.ReadBuffer(h, kHeaderSize);
  const TRLAHeader r = ParseHeader(h);
  TImageProperties& p = FProperties;
  // An active window whose right edge lies left of its left edge has no width.
  if (r.right < r.left) p.Width = 0;
  CheckPictureSize(p.Width, p.Height, kRLALabel);
  const int width = int(p.Width), height = int(p.Height);

  Progress(psStarting, 0, reader_messages::kTransfering);
  // The colour manager refuses, in its words, bits and channel counts it
  // cannot take, and colour channel types it has no converter for. Three
  // colour channels are read, and the matte when there is one: another
  // colour channel count is refused as a sample count that does not fit the
  // scheme, rather than written past the scan lines. Channels of other sizes
  // than 8 bits are scaled to bytes before conversion.
  TColorManager& cm = FConverter;
  cm.SourceFlags = 0;
  cm.TargetFlags = 0;
  cm.SetSourceSampleCount(p.SampleCount);
  cm.SetSourceSampleBits(p.SampleBits);
  const bool matte = p.Scheme == ssRGBA;
  const int matteBits = r.matteBits == 0 ? r.channelBits : r.matteBits;
  if (matte) cm.SetSourceSampleBits(uint8_t(std::min(matteBits, 255)));
  if (r.colourChannels != 3) throw EColorConversionError(colour_messages::kBadSampleCount);
  cm.SetSourceSampleCount(uint8_t(matte ? 4 : 3));
  cm.SetTargetSampleCount(uint8_t(matte ? 4 : 3));
  cm.SetSourceSampleBits(8);
  cm.SetTargetSampleBits(8);
  cm.SetSourceScheme(p.Scheme);
  cm.SetTargetScheme(matte ? ssBGRA : ssBGR);
  if (p.Gamma != 1.0f) {
    cm.SetGammaValues(p.Gamma, 2.2f);
    cm.TargetFlags |= coApplyGamma;
    p.Flags |= flGammaSet;
  }
  cm.SetupConverter();
  SetPixelFormat(cm.GetPixelFormatFor(1));
  // The row offsets first: a file too short for them makes no picture.
  CheckDataCanHold(int64_t(height) * 4, stream.Remaining(), kRLALabel, "its table of row offsets", stream.Position());
  SetSize(width, height);

  std::vector<uint32_t> offsets(static_cast<size_t>(height));
  stream.ReadBuffer(offsets.data(), int64_t(height) * 4);
  ReverseLongs(offsets.data(), offsets.size());

  const int channels = matte ? 4 : 3;
  std::vector<uint8_t> planes(size_t(width) * channels), decoded(size_t(width) * 2), packed;
  TRLADecoder decoder;
  for (int y = 0; y < height; ++y) {
    const int64_t rowAt = FStartPosition + offsets[size_t(y)];
    if (rowAt + 2 > stream.Size())
      RaiseShortData(kRLALabel, "row " + std::to_string(y) + " is said to start " + AtByte(rowAt) +
                                    ", the file ends at byte " + std::to_string(stream.Size()));
    stream.SetPosition(rowAt);
    const void* rows[4] = {};
    for (int c = 0; c < channels; ++c) {
      uint8_t count[2];
      stream.ReadBuffer(count, 2);
      const int64_t length = BigEndian16(count);
      if (length > stream.Remaining())
        RaiseShortData(kRLALabel, "channel " + std::to_string(c) + " of row " + std::to_string(y) + " (" +
                                      std::to_string(length) + " bytes " + AtByte(stream.Position()) +
                                      ") runs past the end at byte " + std::to_string(stream.Size()));
      if (packed.size() < size_t(length)) packed.resize(size_t(length));
      stream.ReadBuffer(packed.data(), length);
      const int bits = c == 3 ? matteBits : r.channelBits;
      const int64_t room = int64_t(width) * (bits > 8 ? 2 : 1);
      std::fill(decoded.begin(), decoded.end(), 0);
      const uint8_t* s = packed.data();
      uint8_t* t = decoded.data();
      decoder.DecodeData(s, t, length, room);
      uint8_t* plane = planes.data() + size_t(c) * width;
      ToBytes(decoded.data(), plane, width, bits);
      rows[c] = plane;
    }
    cm.ConvertSamples(std::span<const void* const>(rows, size_t(channels)), ScanLine(p.IsBottomUp ? height - 1 - y : y),
                      uint32_t(width));
    RowDone(y, height);
  }
  // Only a read that got to its end reports the ending stage.
  Progress(psEnding, 0);
  Changed();
}
