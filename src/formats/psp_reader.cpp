#include "formats/psp_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstring>

#include "formats/lz77_decoder.h"
#include "formats/reader_support.h"
#include "formats/rle_decoders.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

constexpr int kHeaderSize = 36;
constexpr char kHeaderText[] = "Paint Shop Pro Image File";
constexpr int kHeaderTextLength = 25;
constexpr int kLayerInfoSize = 115;

enum : uint16_t { kImageBlock = 0, kPaletteBlock = 2, kLayerBankBlock = 3, kLayerBlock = 4, kChannelBlock = 5 };

uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Read16(TStream& s) {
  uint8_t b[2];
  s.ReadBuffer(b, 2);
  return LittleEndian16(b);
}
uint32_t Read32(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return LittleEndian32(b);
}

// Moves to a position that must lie in the stream; `what` names what lies there.
// A block said to end past the file's end leaves the stream at its end: the
// next block header cannot be read and the walk stops there; a read that
// needs the missing bytes fails on its own.
void MoveTo(TStream& s, int64_t position, const char* what) {
  if (position < 0)
    RaiseShortData(kPSPLabel, std::string(what) + " is said to lie at byte " + std::to_string(position));
  s.SetPosition(std::min(position, s.Size()));
}

bool HeaderTextMatches(const uint8_t* h) {
  for (int i = 0; i < kHeaderTextLength; ++i)
    if (std::tolower(h[i]) != std::tolower(static_cast<unsigned char>(kHeaderText[i]))) return false;
  return true;
}

}  // namespace

bool TPSPGraphic::IsValidStream(TStream& stream) {
  uint8_t h[kHeaderSize];
  return PeekHeader(stream, h, kHeaderSize) && HeaderTextMatches(h) && LittleEndian16(h + 32) >= 3;
}

bool TPSPGraphic::ReadPSPBlockHeader(TStream& stream, TBlockHeader& block) {
  const int size = FProperties.FormatVersion == 3 ? 14 : 10;
  if (stream.Remaining() <= 0) return false;
  uint8_t h[14];
  stream.ReadBuffer(h, size);  // a header cut short is a read error
  block.marked = h[0] == '~';
  block.id = LittleEndian16(h + 4);
  block.start = stream.Position();
  block.end = block.start + LittleEndian32(h + size - 4);
  return true;
}

void TPSPGraphic::ReadGeneralAttributes(TStream& stream) {
  if (FProperties.FormatVersion > 3) Read32(stream);  // the chunk size
  uint8_t a[42];  // up to the graphic contents, which nothing uses
  stream.ReadBuffer(a, sizeof a);
  TImageProperties& p = FProperties;
  p.Width = LittleEndian32(a);
  p.Height = LittleEndian32(a + 4);
  double resolution;
  std::memcpy(&resolution, a + 8, 8);
  const uint8_t unit = a[16];
  FCompression = LittleEndian16(a + 17);
  const uint16_t depth = LittleEndian16(a + 19);
  const bool greyscale = a[27] != 0;
  if (depth == 24) {
    p.SampleBits = 8;
    p.SampleCount = 3;
    p.Scheme = ssRGB;
  } else {
    p.SampleBits = uint8_t(std::min<uint16_t>(depth, 255));
    p.SampleCount = 1;
    p.Scheme = greyscale ? ssGray : ssIndexed;
  }
  p.PixelBits = uint8_t(std::min(255, p.SampleBits * p.SampleCount));
  switch (FCompression) {
    case 0: p.Coding = ctNone; break;
    case 1: p.Coding = ctRLE; break;
    case 2: p.Coding = ctLZ77; break;
    case 3: p.Coding = ctJPEG; break;
    default: p.Coding = ctUnknown; break;
  }
  if (unit == 2) resolution *= 2.54;
  // A finite value beyond the float range has no float value; it reads as infinite.
  if (std::isfinite(resolution) && std::fabs(resolution) > std::numeric_limits<float>::max())
    resolution = std::copysign(std::numeric_limits<double>::infinity(), resolution);
  p.ResolutionX = p.ResolutionY = float(resolution);
}

bool TPSPGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  uint8_t h[kHeaderSize];
  const int64_t start = stream.Position();
  const int64_t got = stream.Read(h, kHeaderSize);
  if (got != kHeaderSize)
    RaiseStreamReadError(kPSPLabel, "the file ends inside its 36-byte header, after " +
                                        std::to_string(std::max<int64_t>(got, 0)) + " bytes");
  const uint16_t major = LittleEndian16(h + 32);
  if (!HeaderTextMatches(h))
    return Refuse("the header text " + AtByte(start) + " is " + QuotedBytes(h, kHeaderTextLength) + ", not \"" +
                  kHeaderText + "\"");
  if (major < 3) return Refuse("the major version " + AtByte(start + 32) + " is " + std::to_string(major) + ", not 3 or later");
  FProperties.FormatVersion = major;
  // The first block's signature is not looked at; at the end of the stream
  // the attributes cannot be read.
  TBlockHeader block;
  ReadPSPBlockHeader(stream, block);
  ReadGeneralAttributes(stream);
  stream.SetPosition(block.start);
  return true;
}

void TPSPGraphic::ReadPSPChannel(TStream& stream) {
  TBlockHeader block;
  // Its signature is not looked at; at the end of the stream the reads below fail.
  ReadPSPBlockHeader(stream, block);
  const TImageProperties& p = FProperties;
  if (p.FormatVersion > 3) Read32(stream);  // the chunk size
  const uint32_t compressed = Read32(stream);
  const uint32_t uncompressed = Read32(stream);
  Read16(stream);  // bitmap type
  const uint16_t channelType = Read16(stream);
  // Channels of other types (past blue) are stepped over.
  if (channelType > 3) {
    MoveTo(stream, block.end, "the end of a channel block");
    return;
  }
  // The plane always covers the picture, so rows are never read past it; a
  // channel holding fewer bytes leaves the rest of the plane zero. Bytes past
  // the picture are never shown and are not kept.
  const int64_t planeSize = FRowLength * p.Height;
  const int64_t needed = std::min<int64_t>(uncompressed, planeSize);
  if (FCompression == 0)
    CheckDataCanHold(needed, stream.Remaining(), kPSPLabel, "channel " + std::to_string(channelType),
                     stream.Position());
  std::vector<uint8_t>& plane = FPlanes[channelType];
  plane.assign(size_t(planeSize), 0);
  switch (FCompression) {
    case 0:
      stream.ReadBuffer(plane.data(), needed);
      break;
    case 1:
    case 2: {
      CheckDataCanHold(compressed, stream.Remaining(), kPSPLabel,
                       "the compressed channel " + std::to_string(channelType), stream.Position());
      std::vector<uint8_t> packed(compressed);
      stream.ReadBuffer(packed.data(), compressed);
      const uint8_t* s = packed.data();
      uint8_t* t = plane.data();
      if (FCompression == 1) {
        TPSPRLEDecoder decoder;
        decoder.DecodeData(s, t, compressed, needed);
      } else {
        TLZ77Decoder decoder(Z_FINISH, false);
        decoder.BeginDecoding();
        decoder.DecodeData(s, t, compressed, needed);
        decoder.EndDecoding();
      }
      break;
    }
    default:
      RaiseNotSupported(kPSPLabel, graphic_messages::kCompressionSchemeIs,
                        "compression " + std::to_string(FCompression));
  }
  MoveTo(stream, block.end, "the end of a channel block");
}

void TPSPGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  if (!ReadProperties(stream, 0)) RaiseRefusal(kPSPLabel);
  // The planes go also when the load raises; a load that raises reports no
  // ending: the stage ends only with the rows.
  struct TFinally {
    TPSPGraphic* self;
    ~TFinally() {
      for (auto& plane : self->FPlanes) {
        plane.clear();
        plane.shrink_to_fit();
      }
    }
  } finally{this};
  TImageProperties& p = FProperties;
  stream.SetPosition(FStartPosition + kHeaderSize);
  Progress(psStarting, 0, reader_messages::kPreparing);
  TBlockHeader first;
  ReadPSPBlockHeader(stream, first);  // read once already by ReadProperties
  const int64_t attributes = stream.Position();
  ReadGeneralAttributes(stream);
  MoveTo(stream, first.end, "the end of the image attributes");
  if (p.Coding == ctJPEG || p.Coding == ctUnknown)
    RaiseNotSupported(kPSPLabel, graphic_messages::kCompressionSchemeIs,
                      "compression " + std::to_string(FCompression) + " in the image attributes " + AtByte(attributes));

  // The colour manager first: bit depths it cannot take are refused in its
  // words, other depths without a channel row length in the family's.
  TColorManager& cm = FConverter;
  cm.SourceFlags = 0;
  cm.TargetFlags = 0;
  cm.SetSourceSampleBits(p.SampleBits);
  cm.SetTargetSampleBits(p.SampleBits);
  cm.SetSourceSampleCount(p.SampleCount);
  cm.SetTargetSampleCount(p.SampleCount);
  cm.SetSourceScheme(p.Scheme);
  cm.SetTargetScheme(p.Scheme == ssRGB ? ssBGR : p.Scheme);
  SetPixelFormat(cm.GetPixelFormatFor(1));
  if (p.Scheme == ssGray) SetPalette(cm.MakeGreyPalette(false));

  const int depth = p.SampleCount == 3 ? 8 : p.SampleBits;
  switch (depth) {
    case 1: FRowLength = (int64_t(p.Width) + 7) / 8; break;
    case 4: FRowLength = int64_t(p.Width) / 2 + 1; break;
    case 8: FRowLength = p.Width; break;
    default:
      RaiseInvalidColorFormat(kPSPLabel, "the bit depth in the image attributes " + AtByte(attributes) + " is " +
                                             std::to_string(p.SampleBits));
  }
  CheckPictureSize(p.Width, p.Height, kPSPLabel);
  // A plane's stored bytes bound its pixels: all of them uncoded, two per
  // run of 127 run-length coded, about one per 1032 deflated. A file far
  // too short for one plane is refused before the picture is sized.
  {
    const int64_t plane = FRowLength * p.Height;
    const int64_t least = p.Coding == ctNone ? plane : p.Coding == ctRLE ? (plane + 126) / 127 * 2 : plane / 1032;
    CheckShortDataCost(least, stream.Size() - stream.Position(), p.Width, p.Height, std::max<int>(p.SampleCount, 1),
                       kPSPLabel, "the blocks of one channel plane", stream.Position());
  }

  const int width = int(p.Width), height = int(p.Height);
  SetSize(width, height);
  Progress(psEnding, 0);

  bool layerRead = false;
  bool alpha = false;
  TBlockHeader block;
  while (ReadPSPBlockHeader(stream, block) && block.marked) {
    if (block.id == kPaletteBlock) {
      if (p.FormatVersion > 3) Read32(stream);
      const uint32_t count = Read32(stream);
      // Entries the count puts past the block are read all the same; a
      // bitmap holds no more than 256.
      const uint32_t used = std::min<uint32_t>(count, 256);
      std::vector<uint8_t> entries(size_t(used) * 4);
      stream.ReadBuffer(entries.data(), int64_t(entries.size()));
      std::vector<TRGBQuad> palette(used);
      for (uint32_t i = 0; i < used; ++i)
        palette[i] = TRGBQuad{entries[4 * i], entries[4 * i + 1], entries[4 * i + 2], 0};
      const size_t room = size_t(1) << std::min(8, BitsPerPixelOf(PixelFormat()));
      if (palette.size() > room) palette.resize(room);
      // Only palette bitmaps hold one.
      if (!palette.empty() && BitsPerPixelOf(PixelFormat()) <= 8) SetPalette(palette);
      MoveTo(stream, block.end, "the end of the palette block");
    } else if (block.id == kLayerBankBlock) {
      // The bank's first block header is read before its stage begins.
      TBlockHeader layer;
      const auto nextLayer = [&] { return stream.Position() < block.end && ReadPSPBlockHeader(stream, layer); };
      bool more = nextLayer();
      Progress(psStarting, 0, reader_messages::kLoadingData);
      for (; more; more = nextLayer()) {
        if (layer.id != kLayerBlock) break;
        uint8_t info[kLayerInfoSize];
        int64_t infoEnd = 0;
        if (p.FormatVersion == 3) {
          MoveTo(stream, stream.Position() + 256, "a layer's information");  // after the name
          stream.ReadBuffer(info, kLayerInfoSize);
        } else {
          const int64_t chunkStart = stream.Position();
          const uint32_t chunk = Read32(stream);
          const uint16_t nameLength = Read16(stream);
          MoveTo(stream, stream.Position() + nameLength, "a layer's information");
          stream.ReadBuffer(info, kLayerInfoSize);
          MoveTo(stream, chunkStart + chunk, "the end of a layer's information");
        }
        const bool raster = p.FormatVersion == 3 ? info[0] != 0 : info[0] <= 1;
        if (!raster) {
          MoveTo(stream, layer.end, "the end of a layer block");
          continue;
        }
        if (p.FormatVersion > 3) {
          // The chunk's length counts its own four bytes, as the one above.
          const int64_t chunkStart = stream.Position();
          infoEnd = chunkStart + Read32(stream);
        }
        Read16(stream);  // bitmap count
        const uint16_t channels = Read16(stream);
        if (channels > 3) {
          // The composite plane of an RGB picture is then its alpha; a grey or
          // palette picture gets a target the colour manager cannot convert to.
          alpha = p.Scheme == ssRGB;
          if (alpha) {
            cm.SetSourceScheme(ssRGBA);
            cm.SetSourceSampleCount(4);
            cm.SetTargetSampleCount(4);
          }
          cm.SetTargetScheme(ssBGRA);
          SetPixelFormat(pf32bit);
        }
        if (p.FormatVersion > 3) MoveTo(stream, infoEnd, "the end of a raster layer's information");
        for (int c = 0; c < channels; ++c) ReadPSPChannel(stream);
        layerRead = true;
        break;
      }
      Progress(psEnding, 0);
      if (!layerRead) MoveTo(stream, block.end, "the end of the layer bank");
    } else {
      MoveTo(stream, block.end, "the end of a block");
    }
  }
  // The picture is that of its first raster layer: without one there is none.
  if (!layerRead) RaiseInvalidFormat(kPSPLabel, "the file holds no raster layer");

  Progress(psStarting, 0, reader_messages::kTransfering);
  const int64_t planeSize = FRowLength * height;
  for (auto& plane : FPlanes)
    if (int64_t(plane.size()) < planeSize) plane.assign(size_t(planeSize), 0);
  cm.SetupConverter();
  for (int y = 0; y < height; ++y) {
    const int64_t at = int64_t(y) * FRowLength;
    uint8_t* line = ScanLine(y);
    if (p.Scheme == ssRGB) {
      const void* planes[4] = {FPlanes[1].data() + at, FPlanes[2].data() + at, FPlanes[3].data() + at,
                               FPlanes[0].data() + at};
      cm.ConvertSamples(std::span<const void* const>(planes, alpha ? 4 : 3), line, uint32_t(width));
    } else {
      cm.ConvertSamples(FPlanes[0].data() + at, line, uint32_t(width));
    }
    RowDone(y, height);
  }
  Progress(psEnding, 0);
  Changed();
}
