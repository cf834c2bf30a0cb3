#include "formats/pxm_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/reader_support.h"
#include "platform/streams.h"

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The largest maximum value of a map: above 255 its binary samples take two bytes.
constexpr uint32_t kMaxSampleValue = 65535;

// A sample of 0..maxValue as 0..255, rounded; values above the maximum are
// white. A maximum of 0, or one above 65535 (which no map may have), gives no
// scale: the values are taken as they are.
inline uint8_t Scale(uint32_t v, uint32_t maxValue) {
  if (maxValue == 0 || maxValue > kMaxSampleValue) return uint8_t(v);
  if (v >= maxValue) return 255;
  return maxValue == 255 ? uint8_t(v) : uint8_t((uint64_t(v) * 255 + maxValue / 2) / maxValue);
}

}  // namespace

bool TPPMGraphic::IsValidStream(TStream& stream) {
  if (stream.Remaining() <= 10) return false;
  const int64_t position = stream.Position();
  uint8_t head[10];
  const bool read = stream.Read(head, 10) == 10;
  stream.SetPosition(position);
  return read && head[0] == 'P' && head[1] >= '1' && head[1] <= '6';
}

// ---- byte input ---------------------------------------------------------------------------------

uint8_t TPPMGraphic::ReadByte() {
  if (FReadIndex >= FReadCount) {
    FReadCount = FSourceStream ? int(FSourceStream->Read(FReadBuffer, kBufferSize)) : 0;
    FReadIndex = 0;
    if (FReadCount <= 0) {
      FReadCount = 0;
      RaiseShortData(kPPMReadLabel, "the data ends " + AtByte(FSourceStream ? FSourceStream->Position() : 0) +
                                        ", before the picture does");
    }
  }
  return FReadBuffer[FReadIndex++];
}

uint8_t TPPMGraphic::PeekByte() { return FReadIndex < FReadCount ? FReadBuffer[FReadIndex] : 0; }

void TPPMGraphic::ReadBytes(uint8_t* target, int64_t count) {
  while (count > 0) {
    if (FReadIndex >= FReadCount) {
      // Every byte comes through the read buffer, block by block, so the
      // stream stands where the last block ended whatever the row length.
      *target++ = ReadByte();
      --count;
      continue;
    }
    const int64_t n = std::min<int64_t>(count, FReadCount - FReadIndex);
    std::memcpy(target, FReadBuffer + FReadIndex, size_t(n));
    FReadIndex += int(n);
    target += n;
    count -= n;
  }
}

void TPPMGraphic::SkipLine() {
  for (;;) {
    const uint8_t c = ReadByte();
    if (c == '\n') return;
    if (c == '\r') {
      if (PeekByte() == '\n') ReadByte();
      return;
    }
  }
}

int64_t TPPMGraphic::BytePosition() const {
  return (FSourceStream ? FSourceStream->Position() : 0) - (FReadCount - FReadIndex);
}

uint32_t TPPMGraphic::ReadInteger() {
  // Anything but a digit before the number is passed over; "#" starts a
  // comment that runs to the end of its line.
  uint8_t c = ReadByte();
  while (!IsDigit(c)) {
    if (c == '#') SkipLine();
    c = ReadByte();
  }
  const int64_t at = BytePosition() - 1;
  uint64_t v = 0;
  while (IsDigit(c)) {
    v = v * 10 + uint64_t(c - '0');
    if (v > 0xFFFFFFFFu) RaiseInvalidFormat(kPPMLabel, "the number " + AtByte(at) + " has too many digits");
    c = ReadByte();
  }
  // The character after the number is consumed; a comment right behind it
  // is a comment still.
  if (c == '#') SkipLine();
  return uint32_t(v);
}

int TPPMGraphic::ReadBit() {
  for (;;) {
    const uint8_t c = ReadByte();
    if (IsDigit(c)) return (c - '0') & 1;
    if (c == '#') SkipLine();
  }
}

// ---- header -------------------------------------------------------------------------------------

bool TPPMGraphic::ReadHeader() {
  FReadIndex = FReadCount = 0;
  // The first line comes through the read buffer like everything after it:
  // a stream that ends before its first line does is a read error.
  const int64_t start = BytePosition();
  uint8_t magic[2] = {ReadByte(), 0};
  if (magic[0] != 'P') {
    size_t count = 1;
    if (FReadIndex < FReadCount) magic[count++] = PeekByte();
    const std::string shown = QuotedBytes(magic, count);
    // The rest of the first line is read before the refusal.
    if (magic[0] == '\r') {
      if (PeekByte() == '\n') ReadByte();
    } else if (magic[0] != '\n') {
      SkipLine();
    }
    return Refuse("the magic " + AtByte(start) + " is " + shown + ", not \"P1\" to \"P6\"");
  }
  magic[1] = ReadByte();
  const std::string shown = QuotedBytes(magic, 2);
  if (!IsDigit(magic[1])) {
    // The character after "P" read as a number: the platform's conversion
    // error (the first line ends at a line break or a comment).
    const bool ends = magic[1] == '\r' || magic[1] == '\n' || magic[1] == '#';
    throw EConvertError("'" + (ends ? std::string() : std::string(1, char(magic[1]))) + "' is not a valid integer value");
  }
  FMagic = magic[1] - '0';
  // Digits other than 1 to 6 name no map this reader knows: no picture.
  if (FMagic < 1 || FMagic > 6) {
    FRefusal = "the magic " + AtByte(start) + " is " + shown + ", not \"P1\" to \"P6\"";
    return true;
  }
  TImageProperties& p = FProperties;
  p.Width = ReadInteger();
  p.Height = ReadInteger();
  FMaxValue = (FMagic == 1 || FMagic == 4) ? 1 : ReadInteger();
  const bool bitmap = FMagic == 1 || FMagic == 4;
  const bool colour = FMagic == 3 || FMagic == 6;
  p.SampleCount = colour ? 3 : 1;
  p.SampleBits = bitmap ? 1 : 8;
  p.Scheme = colour ? ssRGB : ssIndexed;
  p.PixelBits = uint8_t(p.SampleCount * p.SampleBits);
  p.Coding = ctNone;
  return true;
}

bool TPPMGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  TStream* kept = FSourceStream;
  FSourceStream = &stream;
  bool ok = false;
  try {
    ok = ReadHeader();
  } catch (...) {
    FSourceStream = kept;
    throw;
  }
  FSourceStream = kept;
  return ok;
}

// ---- pixels -------------------------------------------------------------------------------------

void TPPMGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  FSourceStream = &stream;
  struct Forget {
    TPPMGraphic* self;
    ~Forget() { self->FSourceStream = nullptr; }
  } forget{this};
  FRefusal.clear();
  if (!ReadHeader()) RaiseRefusal(kPPMLabel);
  if (FMagic < 1 || FMagic > 6) {
    // A map of a kind not known here: the transfer starts, but no rows are
    // read and the bitmap stays empty.
    Progress(psStarting, 0, reader_messages::kTransfering);
    Progress(psEnding, 0);
    return;
  }
  const TImageProperties& p = FProperties;
  CheckPictureSize(p.Width, p.Height, kPPMLabel);
  const int width = int(p.Width), height = int(p.Height);
  Progress(psStarting, 0, reader_messages::kTransfering);
  // A load that raises reports no ending: the stage ends only with the rows.

  TColorManager& cm = FConverter;
  cm.SetTargetSampleCount(1);
  switch (FMagic) {
    case 1:
    case 4:
      cm.SetTargetSampleBits(1);
      SetPixelFormat(pf1bit);
      SetPalette(cm.MakeGreyPalette(true));
      break;
    case 2:
    case 5:
      cm.SetTargetSampleBits(8);
      SetPixelFormat(pf8bit);
      SetPalette(cm.MakeGreyPalette(false));
      break;
    default:
      SetPixelFormat(pf24bit);
      break;
  }
  const bool wide = FMaxValue > 255 && FMaxValue <= kMaxSampleValue;  // binary samples of two bytes
  const int samples = (FMagic == 3 || FMagic == 6) ? 3 : 1;
  {
    // Plain samples take a digit and a separator (plain bits their digit only).
    const int64_t values = int64_t(width) * height * samples;
    const int64_t least = FMagic == 1   ? values
                          : FMagic == 4 ? int64_t(width + 7) / 8 * height
                          : FMagic <= 3 ? 2 * values - 1
                                        : values * (wide ? 2 : 1);
    // What is left: the bytes read ahead and those still in the stream.
    const int64_t left = int64_t(FReadCount - FReadIndex) + (FSourceStream ? FSourceStream->Remaining() : 0);
    CheckDataCanHold(least, left, kPPMReadLabel, "its samples", BytePosition());
  }
  SetSize(width, height);
  const int64_t rowSamples = int64_t(width) * samples;
  std::vector<uint8_t> raw;
  if (FMagic >= 5) raw.resize(size_t(rowSamples * (wide ? 2 : 1)));
  for (int y = 0; y < height; ++y) {
    uint8_t* line = ScanLine(y);
    switch (FMagic) {
      case 1:
        std::memset(line, 0, size_t((width + 7) / 8));
        for (int x = 0; x < width; ++x)
          if (ReadBit()) line[x / 8] |= uint8_t(0x80 >> (x % 8));
        break;
      case 4:
        ReadBytes(line, (width + 7) / 8);
        break;
      case 2:
      case 3:
        for (int64_t i = 0; i < rowSamples; ++i) {
          const uint8_t v = Scale(ReadInteger(), FMaxValue);
          if (samples == 1)
            line[i] = v;
          else
            line[(i / 3) * 3 + 2 - i % 3] = v;  // red, green, blue stored as blue, green, red
        }
        break;
      default: {
        ReadBytes(raw.data(), int64_t(raw.size()));
        for (int64_t i = 0; i < rowSamples; ++i) {
          const uint32_t s = wide ? uint32_t(raw[size_t(2 * i)] << 8 | raw[size_t(2 * i + 1)]) : raw[size_t(i)];
          const uint8_t v = Scale(s, FMaxValue);
          if (samples == 1)
            line[i] = v;
          else
            line[(i / 3) * 3 + 2 - i % 3] = v;
        }
        break;
      }
    }
    RowDone(y, height);
  }
  // The stream stays where the last block read ended: the bytes read ahead
  // are not handed back.
  Progress(psEnding, 0);
  Changed();
}
