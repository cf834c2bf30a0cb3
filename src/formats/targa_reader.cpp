#include "formats/targa_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/reader_support.h"
#include "formats/rle_decoders.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

constexpr int kHeaderSize = 18;

struct TTargaFileHeader {
  uint8_t idLength = 0, mapType = 0, imageType = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntrySize = 0;
  uint16_t width = 0, height = 0;
  uint8_t pixelSize = 0, descriptor = 0;
};

TTargaFileHeader ParseHeader(const uint8_t* h) {
  TTargaFileHeader r;
  r.idLength = h[0];
  r.mapType = h[1];
  r.imageType = h[2];
  r.mapLength = LittleEndian16(h + 5);
  r.mapEntrySize = h[7];
  r.width = LittleEndian16(h + 12);
  r.height = LittleEndian16(h + 14);
  r.pixelSize = h[16];
  r.descriptor = h[17];
  return r;
}

bool KnownPixelSize(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }
bool KnownEntrySize(int bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }
int BytesOf(int bits) { return (bits + 7) / 8; }

}  // namespace

bool TTargaGraphic::IsValidStream(TStream& stream) {
  uint8_t h[kHeaderSize];
  if (!PeekHeader(stream, h, kHeaderSize)) return false;
  const TTargaFileHeader t = ParseHeader(h);
  const bool type = t.imageType <= 3 || (t.imageType >= 9 && t.imageType <= 11);
  // The entry size matters only where a colour map is present.
  return type && t.mapType <= 1 && KnownPixelSize(t.pixelSize) && (t.mapType == 0 || KnownEntrySize(t.mapEntrySize));
}

bool TTargaGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  uint8_t h[kHeaderSize];
  const int64_t got = stream.Read(h, kHeaderSize);
  if (got != kHeaderSize)
    RaiseStreamReadError(kTargaLabel, "the file ends inside its 18-byte header, after " +
                                          std::to_string(std::max<int64_t>(got, 0)) + " bytes");
  const TTargaFileHeader t = ParseHeader(h);
  TImageProperties& p = FProperties;
  p.Width = t.width;
  p.Height = t.height;
  p.SampleBits = 8;
  switch (t.pixelSize) {
    case 8:
      p.SampleCount = 1;
      p.Scheme = (t.imageType == 3 || t.imageType == 11) ? ssGray : ssIndexed;
      break;
    case 15:
    case 16:
      p.Scheme = ssRGB;
      p.SampleBits = 5;
      p.SampleCount = 3;
      break;
    case 24:
      p.Scheme = ssRGB;
      p.SampleCount = 3;
      break;
    case 32:
      p.Scheme = ssRGBA;
      p.SampleCount = 4;
      break;
    default:
      p.Scheme = ssUnknown;
      p.SampleCount = 0;
      break;
  }
  p.PixelBits = uint8_t(p.SampleCount * p.SampleBits);
  p.Coding = t.imageType >= 9 && t.imageType <= 11 ? ctRLE : ctNone;
  return true;
}

void TTargaGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  if (!ReadProperties(stream, 0)) return;
  // A load that raises reports no ending: the stage ends only with the rows.
  Progress(psStarting, 0, reader_messages::kPreparing);
  stream.SetPosition(FStartPosition);
  uint8_t h[kHeaderSize];
  stream.ReadBuffer(h, kHeaderSize);
  const TTargaFileHeader t = ParseHeader(h);
  const TImageProperties& p = FProperties;
  // Type 0 holds no pixel data: the picture is sized and left blank.
  const bool noPixels = t.imageType == 0;
  const bool knownType = t.imageType <= 3 || (t.imageType >= 9 && t.imageType <= 11);
  const int64_t at = FStartPosition;
  // Image types of an unknown coding, and colour maps of an unknown kind
  // (whose bytes would be read as pixels), are refused rather than shown as
  // a blank or shifted picture.
  if (!knownType)
    RaiseInvalidFormat(kTargaLabel, "the image type " + AtByte(at + 2) + " is " + std::to_string(t.imageType) +
                                        ", not 0 to 3 or 9 to 11");
  if (t.mapType > 1)
    RaiseInvalidFormat(kTargaLabel, "the colour-map type " + AtByte(at + 1) + " is " + std::to_string(t.mapType) +
                                        ", not 0 or 1");
  // A picture of no rows loads as an empty bitmap; rows of no width are refused.
  if (t.height > 0) CheckPictureSize(t.width, t.height, kTargaLabel);
  if (t.idLength > 0) {
    if (t.idLength > stream.Remaining())
      RaiseShortData(kTargaLabel, "its identification text " + AtByte(stream.Position()) + " takes " +
                                      std::to_string(t.idLength) + " bytes, " + std::to_string(stream.Remaining()) +
                                      " are left");
    stream.Seek(t.idLength, TSeekOrigin::soCurrent);
  }

  // Pixel sizes without a scheme leave no samples: the colour manager
  // refuses them in its words.
  TColorManager& cm = FConverter;
  cm.SourceFlags = 0;
  cm.TargetFlags = 0;
  cm.SetSourceSampleCount(p.SampleCount);
  cm.SetTargetSampleCount(p.SampleCount);
  cm.SetSourceSampleBits(p.SampleBits);
  cm.SetTargetSampleBits(p.SampleBits);
  cm.SetSourceScheme(p.Scheme);
  cm.SetTargetScheme(ssBGR);  // rows are copied as stored, never converted
  SetPixelFormat(cm.GetPixelFormatFor(1));

  // The colour map: used by colour-mapped pictures, stepped over by the others.
  if (t.mapType == 1) {
    if (!KnownEntrySize(t.mapEntrySize))
      RaiseInvalidFormat(kTargaLabel, "the colour-map entry size " + AtByte(at + 7) + " is " +
                                          std::to_string(t.mapEntrySize) + " bits, not 15, 16, 24 or 32");
    const int entryBytes = BytesOf(t.mapEntrySize);
    const int64_t mapBytes = int64_t(t.mapLength) * entryBytes;
    if (mapBytes > stream.Remaining())
      RaiseShortData(kTargaLabel, "its colour map " + AtByte(stream.Position()) + " takes " + std::to_string(mapBytes) +
                                      " bytes, " + std::to_string(stream.Remaining()) + " are left");
    // A map of no entries makes no palette: the bitmap keeps its own.
    if (p.Scheme == ssIndexed && t.mapLength > 0) {
      std::vector<uint8_t> map(static_cast<size_t>(mapBytes));
      stream.ReadBuffer(map.data(), mapBytes);
      // 8-bit pixels reach the first 256 entries only.
      const int entries = std::min<int>(t.mapLength, 256);
      std::vector<TRGBQuad> palette(size_t(entries), TRGBQuad{});
      for (int i = 0; i < entries; ++i) {
        const uint8_t* e = map.data() + i * entryBytes;
        if (entryBytes == 2) {
          const uint16_t v = LittleEndian16(e);
          palette[size_t(i)] = TRGBQuad{uint8_t((v & 0x1F) << 3), uint8_t((v & 0x03E0) >> 2), uint8_t((v & 0x7C00) >> 7), 0};
        } else {
          palette[size_t(i)] = TRGBQuad{e[0], e[1], e[2], 0};
        }
      }
      SetPalette(palette);
    } else {
      stream.Seek(mapBytes, TSeekOrigin::soCurrent);
    }
  }
  if (p.Scheme == ssGray) SetPalette(cm.MakeGreyPalette(false));

  const int width = t.width, height = t.height;
  const int pixelBytes = BytesOf(t.pixelSize);
  const int64_t rowSize = int64_t(width) * pixelBytes;
  // A run-length packet of 1 + pixel bytes stands for at most 128 pixels.
  if (!noPixels)
    CheckDataCanHold(p.Coding == ctNone ? rowSize * height : (int64_t(width) * height + 127) / 128 * (1 + pixelBytes),
                     stream.Remaining(), kTargaLabel, "its pixel data", stream.Position());
  SetSize(width, height);
  Progress(psEnding, 0);
  Progress(psStarting, 0, reader_messages::kTransfering);
  const bool topDown = t.descriptor & 32;
  auto targetRow = [&](int r) { return ScanLine(topDown ? r : height - 1 - r); };

  if (noPixels) {
    // Nothing is stored: the rows stay as sized.
  } else if (p.Coding == ctNone) {
    CheckDataCanHold(rowSize * height, stream.Remaining(), kTargaLabel, "its pixel rows", stream.Position());
    for (int r = 0; r < height; ++r) {
      stream.ReadBuffer(targetRow(r), rowSize);
      RowDone(r, height);
    }
  } else {
    // Packets may run across row ends: the whole picture is decoded in one
    // go into a buffer of exactly its pixels, then shared out into the rows.
    const int64_t total = rowSize * height;
    const int64_t packedSize = std::min<int64_t>(stream.Remaining(), 2 * total + height);
    std::vector<uint8_t> packed(static_cast<size_t>(packedSize));
    stream.ReadBuffer(packed.data(), packedSize);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(total)]());
    TTargaRLEDecoder decoder(t.pixelSize);
    const uint8_t* source = packed.data();
    uint8_t* target = pixels.get();
    decoder.DecodeData(source, target, packedSize, int64_t(width) * height);
    stream.SetPosition(stream.Position() - packedSize + (source - packed.data()));
    for (int r = 0; r < height; ++r) {
      std::memcpy(targetRow(r), pixels.get() + r * rowSize, size_t(rowSize));
      RowDone(r, height);
    }
  }
  Progress(psEnding, 0);
  Changed();
}

void TTargaGraphic::SaveToStream(TStream& stream) const { WriteTarga(*this, stream, true, OnProgress); }

void WriteTarga(const TBitmap& bitmap, TStream& stream, bool compressed, const TReaderProgressEvent& progress) {
  // Progress as the readers report it: a phase start, one step per row
  // (the rectangle naming the row), the phase end.
  TRect area = Rect(0, 0, bitmap.Width(), 1);
  auto report = [&](TProgressStage stage, int percent, const std::string& message) {
    if (stage == psStarting) area = Rect(0, 0, bitmap.Width(), 1);
    if (progress) progress(stage, percent, stage == psRunning, area, message);
    if (stage == psRunning) {
      ++area.Top;
      ++area.Bottom;
    }
  };
  report(psStarting, 0, reader_messages::kPreparing);
  if (bitmap.Empty()) return;
  // Formats the file cannot take as they are become ones it can.
  const TBitmap* source = &bitmap;
  TBitmap converted;
  int bytes;
  switch (bitmap.PixelFormat()) {
    case pf1bit:
    case pf4bit:
      converted.Assign(bitmap);
      converted.SetPixelFormat(pf8bit);
      source = &converted;
      bytes = 1;
      break;
    case pf8bit:
      bytes = 1;
      break;
    case pf15bit:
      bytes = 2;
      break;
    case pf16bit:  // Targa's 16-bit pixels are 5-5-5
      converted.Assign(bitmap);
      converted.SetPixelFormat(pf15bit);
      source = &converted;
      bytes = 2;
      break;
    case pf32bit:
      bytes = 4;
      break;
    case pf24bit:
      bytes = 3;
      break;
    default:  // device-dependent bitmaps count as 24 bits
      converted.Assign(bitmap);
      converted.SetPixelFormat(pf24bit);
      source = &converted;
      bytes = 3;
      break;
  }
  const int width = source->Width(), height = source->Height();
  uint8_t h[kHeaderSize] = {};
  h[1] = bytes == 1 ? 1 : 0;
  h[2] = uint8_t(bytes == 1 ? (compressed ? 9 : 1) : (compressed ? 10 : 2));
  h[5] = 0;  // 256 entries of 24 bits, also without a colour map
  h[6] = 1;
  h[7] = 24;
  h[12] = uint8_t(width);
  h[13] = uint8_t(width >> 8);
  h[14] = uint8_t(height);
  h[15] = uint8_t(height >> 8);
  h[16] = uint8_t(bytes * 8);
  h[17] = 32;  // rows are written from the top
  stream.WriteBuffer(h, kHeaderSize);
  if (bytes == 1) {
    uint8_t map[256 * 3] = {};
    const auto& palette = source->Palette();
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
      map[3 * i] = palette[i].rgbBlue;
      map[3 * i + 1] = palette[i].rgbGreen;
      map[3 * i + 2] = palette[i].rgbRed;
    }
    stream.WriteBuffer(map, sizeof map);
  }
  const int64_t rowBytes = int64_t(width) * bytes;
  std::vector<uint8_t> packed(size_t(2 * rowBytes + 2));
  TTargaRLEDecoder encoder(bytes * 8);
  report(psStarting, 0, reader_messages::kTransfering);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = source->ScanLine(y);
    if (compressed) {
      uint32_t stored = 0;
      encoder.EncodeRow(row, packed.data(), uint32_t(width), stored);
      stream.WriteBuffer(packed.data(), stored);
    } else {
      stream.WriteBuffer(row, rowBytes);
    }
    report(psRunning, int(int64_t(y) * 100 / height), {});
  }
  report(psEnding, 0, {});
}
