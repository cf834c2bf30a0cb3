#include "formats/photoshop_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/reader_support.h"
#include "formats/rle_decoders.h"
#include "platform/limits.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace {

constexpr int kHeaderSize = 26;
// Rows decoded and converted together; progress is reported per row after each band.
constexpr int kBandRows = 128;

struct TPSDHeader {
  uint16_t version = 0;
  uint16_t channels = 0;
  uint32_t height = 0, width = 0;
  uint16_t depth = 0, mode = 0;
};

TPSDHeader ParseHeader(const uint8_t* h) {
  TPSDHeader r;
  r.version = BigEndian16(h + 4);
  r.channels = BigEndian16(h + 12);
  r.height = BigEndian32(h + 14);
  r.width = BigEndian32(h + 18);
  r.depth = BigEndian16(h + 22);
  r.mode = BigEndian16(h + 24);
  return r;
}

// The platform's stream read error, saying what is wrong:
// "Stream read error in PSD or PDD file: <what>."
[[noreturn]] void RaiseReadError(const std::string& what) { RaiseStreamReadError(kPSDLabel, what); }

// The same for a file that ends too early, saying where.
[[noreturn]] void RaiseTruncated(const std::string& where) { RaiseReadError("the file ends " + where); }

// Reads `count` bytes that must be in the stream; `what` names them.
void ReadPart(TStream& s, void* buffer, int64_t count, const std::string& what) {
  const int64_t at = s.Position();
  if (count > s.Remaining() || s.Read(buffer, count) != count)
    RaiseTruncated("inside " + what + " (" + std::to_string(count) + " bytes " + AtByte(at) + ")");
}

uint32_t ReadBigEndian32(TStream& s, const std::string& what) {
  uint8_t b[4];
  ReadPart(s, b, 4, what);
  return BigEndian32(b);
}

// Skips `count` bytes that must be in the stream.
void SkipBytes(TStream& s, int64_t count, const std::string& what) {
  if (count > s.Remaining())
    RaiseTruncated("inside " + what + " " + AtByte(s.Position()) + ": it declares " + std::to_string(count) +
                   " bytes, " + std::to_string(s.Remaining()) + " are left");
  s.Seek(count, TSeekOrigin::soCurrent);
}

// The sections between the header and the pixel data, in file order.
constexpr const char* kSections[3] = {"colour mode data", "image resources", "layer and mask information"};

// Skips one section: its 32-bit length, then that many bytes.
void SkipSection(TStream& s, int section) {
  const std::string name = std::string("its ") + kSections[section] + " section";
  SkipBytes(s, ReadBigEndian32(s, "the length of " + name), name);
}

// Samples a scheme reads from its planes.
int PlanesNeeded(TSampleScheme scheme) {
  switch (scheme) {
    case ssRGBA:
    case ssCMYK:
      return 4;
    case ssRGB:
    case ssCIELab:
      return 3;
    default:
      return 1;
  }
}

// Raw or PackBits rows of this many bytes in all cannot come from fewer
// stored bytes than this (a PackBits run of 2 bytes stands for at most 128).
int64_t LeastStoredBytes(int64_t rowBytes, bool packed) { return packed ? (rowBytes + 63) / 64 : rowBytes; }

}  // namespace

bool TPSDGraphic::IsValidStream(TStream& stream) {
  if (stream.Remaining() <= kHeaderSize) return false;
  const int64_t position = stream.Position();
  uint8_t h[kHeaderSize];
  const bool read = stream.Read(h, kHeaderSize) == kHeaderSize;
  stream.SetPosition(position);
  if (!read) return false;
  for (int i = 0; i < 4; ++i) h[i] = uint8_t(std::toupper(h[i]));
  return std::memcmp(h, "8BPS", 4) == 0 && BigEndian16(h + 4) == 1;
}

bool TPSDGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  uint8_t h[kHeaderSize];
  ReadPart(stream, h, kHeaderSize, "its header");
  if (std::memcmp(h, "8BPS", 4) != 0)
    return Refuse("the signature " + AtByte(stream.Position() - kHeaderSize) + " is " + QuotedBytes(h, 4) +
                  ", not \"8BPS\"");
  const TPSDHeader header = ParseHeader(h);
  TImageProperties& p = FProperties;
  p.FormatVersion = header.version;
  p.ChannelCount = uint8_t(header.channels);
  p.SampleCount = uint8_t(std::min<uint16_t>(header.channels, 4));
  p.Height = header.height;
  p.Width = header.width;
  p.SampleBits = uint8_t(header.depth);
  p.Flags = flBigEndian;
  switch (header.mode) {
    case 0:
      p.Scheme = ssGray;
      p.Flags |= flMinIsWhite;
      break;
    case 1:
    case 8:
      p.Scheme = ssGray;
      break;
    case 2:
      p.Scheme = ssIndexed;
      break;
    case 3:
    case 7:
      p.Scheme = header.channels == 3 ? ssRGB : ssRGBA;
      break;
    case 4:
      p.Scheme = ssCMYK;
      break;
    case 9:
      p.Scheme = ssCIELab;
      break;
    default:
      p.Scheme = ssUnknown;
      break;
  }
  p.PixelBits = uint8_t(p.SampleCount * p.SampleBits);
  // The large document version stores longer section lengths: not read here.
  if (header.version == 2) return true;
  for (int section = 0; section < 3; ++section) SkipSection(stream, section);
  uint8_t code[2];
  ReadPart(stream, code, 2, "its compression code");
  p.Coding = BigEndian16(code) == 1 ? ctPackedBits : ctNone;
  return true;
}

void TPSDGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  if (!ReadProperties(stream, 0)) RaiseRefusal(kPSDLabel);
  const TImageProperties& p = FProperties;
  if (p.FormatVersion == 2)
    RaiseNotSupported(kPSDLabel, "The large document format is",
                      "version " + std::to_string(p.FormatVersion) + " " + AtByte(FStartPosition + 4));
  stream.SetPosition(FStartPosition);
  uint8_t headerBytes[kHeaderSize];
  ReadPart(stream, headerBytes, kHeaderSize, "its header");
  const TPSDHeader header = ParseHeader(headerBytes);
  const int channels = header.channels;
  // A picture without rows or columns loads as an empty bitmap; a side past
  // the limit is refused all the same.
  if ((p.Width != 0 && p.Height != 0) || p.Width > kMaxPicturePixels || p.Height > kMaxPicturePixels)
    CheckPictureSize(p.Width, p.Height, kPSDLabel);
  const int width = int(p.Width), height = int(p.Height);
  // A file too short for its rows is refused before the picture is sized.
  const std::string pixels = std::to_string(width) + " x " + std::to_string(height) + " pixels";

  struct ProgressEnd {  // stage "ending" also when a step below raises
    TPSDGraphic* self;
    bool done = false;
    ~ProgressEnd() {
      if (!done) self->Progress(psEnding, 0);
    }
  } progressEnd{this};
  Progress(psStarting, 0, reader_messages::kPreparing);

  // Colour manager: bits and sample counts it cannot take are refused in
  // its own words.
  TColorManager& cm = FConverter;
  cm.SourceFlags = coNeedByteSwap;
  cm.TargetFlags = 0;
  cm.SetSourceSampleBits(p.SampleBits);
  cm.SetTargetSampleBits(p.SampleBits == 16 ? 8 : p.SampleBits);
  cm.SetSourceSampleCount(p.SampleCount);
  cm.SetTargetSampleCount(p.SampleCount);
  cm.SetSourceScheme(p.Scheme);
  switch (p.Scheme) {
    case ssIndexed:
    case ssGray:
      // Only the first channel is shown: a grey picture with an alpha
      // channel still gets a palette bitmap.
      cm.SetTargetScheme(p.Scheme);
      cm.SetTargetSampleCount(1);
      break;
    case ssRGB:
      cm.SetTargetScheme(ssBGR);
      break;
    case ssRGBA:
      cm.SetTargetScheme(ssBGRA);
      break;
    case ssCMYK:
      cm.SetTargetScheme(ssBGR);
      cm.SetTargetSampleCount(3);
      break;
    case ssCIELab:
      // Three colour samples whatever extra channels follow.
      cm.SourceFlags |= coLabByteRange | coLabChromaOffset;
      cm.SetTargetScheme(ssBGR);
      cm.SetTargetSampleCount(3);
      break;
    default:  // unknown colour modes: no converter, refused at the rows
      break;
  }
  cm.SetupConverter();
  SetPixelFormat(cm.GetPixelFormatFor(1));

  // Colour mode data: the palette of indexed pictures (256 red values, then
  // green, then blue; at most 256 entries are used).
  const std::string colourSection = std::string("its ") + kSections[0] + " section";
  const int64_t colourData = ReadBigEndian32(stream, "the length of " + colourSection);
  if (colourData > stream.Remaining()) SkipBytes(stream, colourData, colourSection);  // refused, saying where
  if (p.Scheme == ssIndexed) {
    // No colour table makes no palette: the bitmap keeps its own.
    const int64_t planeSize = std::min<int64_t>(colourData / 3, 256);
    const int64_t paletteBytes = 3 * planeSize;
    std::vector<uint8_t> data(static_cast<size_t>(paletteBytes));
    ReadPart(stream, data.data(), paletteBytes, "its colour table");
    SkipBytes(stream, colourData - paletteBytes, colourSection);
    const void* planes[3] = {data.data(), data.data() + planeSize, data.data() + 2 * planeSize};
    if (planeSize > 0) SetPalette(cm.MakeColorPalette(planes, false, uint32_t(planeSize), plPlanar8Triple));
  } else {
    SkipBytes(stream, colourData, colourSection);  // duotone settings and the like
    if (p.Scheme == ssGray) SetPalette(cm.MakeGreyPalette(p.Flags & flMinIsWhite));
  }
  // Image resources and the layer and mask section, then the compression code.
  SkipSection(stream, 1);
  SkipSection(stream, 2);
  SkipBytes(stream, 2, "its compression code");

  // Colour pictures gather their channel planes first ("Loading data...");
  // indexed and grey ones go straight to their rows.
  const bool gathered = p.Scheme != ssIndexed && p.Scheme != ssGray;
  // The planes this reader converts: the first SampleCount channels of a
  // colour picture; only the first channel of an indexed or grey one.
  const int used = gathered ? p.SampleCount : 1;
  // Colour pictures whose pixels the colour manager would not write (an
  // unknown colour mode, samples other than 8 or 16 bits), or whose scheme
  // needs more channels than the file has, are refused in its words rather
  // than shown as an empty picture or read past their planes.
  if (p.Scheme != ssIndexed && p.Scheme != ssGray) {
    if (p.Scheme == ssUnknown || (p.SampleBits != 8 && p.SampleBits != 16))
      throw EColorConversionError(colour_messages::kNoConverter);
    if (used < PlanesNeeded(p.Scheme)) throw EColorConversionError(colour_messages::kTooFewPlanes);
  }
  const int64_t rowBytes = (int64_t(width) * p.SampleBits + 7) / 8;
  const bool packed = p.Coding == ctPackedBits;
  std::vector<uint8_t> packedData;
  std::vector<int64_t> rowStart;  // per channel and row: offset of the packed row in packedData
  std::vector<uint16_t> rowLength;
  int64_t rawStart = 0;
  const auto preparationEnds = [&] {
    Progress(psEnding, 0);
    if (gathered) Progress(psStarting, 0, reader_messages::kLoadingData);
  };
  if (packed) {
    const int64_t entries = int64_t(height) * channels;
    const int64_t tableAt = stream.Position();
    if (entries * 2 > stream.Remaining())
      RaiseTruncated("inside its table of packed row lengths " + AtByte(tableAt) + ": " + std::to_string(height) +
                     " rows in " +
                     std::to_string(channels) + " channels take " + std::to_string(entries * 2) + " bytes, " +
                     std::to_string(stream.Remaining()) + " are left");
    std::vector<uint8_t> table(size_t(entries) * 2);
    ReadPart(stream, table.data(), int64_t(table.size()), "its table of packed row lengths");
    const int64_t usedRows = int64_t(height) * used;
    rowLength.resize(size_t(usedRows));
    rowStart.resize(size_t(usedRows));
    int64_t total = 0;
    for (int64_t i = 0; i < usedRows; ++i) {
      rowLength[size_t(i)] = BigEndian16(&table[size_t(2 * i)]);
      rowStart[size_t(i)] = total;
      total += rowLength[size_t(i)];
    }
    const int64_t usedTotal = total;
    // Colour pictures read the packed rows of every channel, the ones past
    // the scheme's included.
    if (gathered)
      for (int64_t i = usedRows; i < entries; ++i) total += BigEndian16(&table[size_t(2 * i)]);
    preparationEnds();
    if (total > stream.Remaining())
      RaiseTruncated("inside its packed pixel data " + AtByte(stream.Position()) + ": the rows take " +
                     std::to_string(total) + " bytes, " + std::to_string(stream.Remaining()) + " are left");
    if (usedTotal < LeastStoredBytes(rowBytes * usedRows, true))
      RaiseReadError("its table of packed row lengths " + AtByte(tableAt) + " gives " + std::to_string(usedTotal) +
                     " bytes, too few for " + pixels);
    packedData.resize(size_t(total));
    ReadPart(stream, packedData.data(), total, "its packed pixel data");
  } else {
    rawStart = stream.Position();
    int64_t need = 0;
    const int stored = gathered ? channels : 1;  // colour pictures read every channel's plane
    if (!CheckedMul(rowBytes, int64_t(height) * stored, need) || need > stream.Remaining())
      RaiseTruncated("inside its pixel data " + AtByte(rawStart) + ": " + pixels + " in " + std::to_string(stored) +
                     " channels take " +
                     (need > 0 ? std::to_string(need) : std::string("more")) + " bytes, " +
                     std::to_string(stream.Remaining()) + " are left");
    preparationEnds();
  }
  // Colour pictures: the planes are loaded whole, the packed data decoded in
  // one pass through every channel, so that packets run on across row ends.
  const int64_t planeSize = rowBytes * height;
  std::unique_ptr<uint8_t[]> wholePlanes;
  if (gathered) {
    wholePlanes.reset(new uint8_t[size_t(planeSize * used)]());
    if (packed) {
      TPackbitsRLEDecoder decoder;
      const uint8_t* source = packedData.data();
      uint8_t* target = wholePlanes.get();
      decoder.DecodeData(source, target, int64_t(packedData.size()), planeSize * used);
    } else {
      stream.SetPosition(rawStart);
      ReadPart(stream, wholePlanes.get(), planeSize * used, "its pixel data");
    }
    Progress(psEnding, 0);
  }
  SetSize(width, height);

  // Decode and convert band by band: every row of every used channel into
  // its plane row, then each row into its scan line.
  Progress(psStarting, 0, reader_messages::kTransfering);
  const int bandRows = std::min(kBandRows, height);
  const int64_t planeStride = rowBytes;  // bytes of one row in a band plane
  const int64_t bandPlane = planeStride * bandRows;
  std::unique_ptr<uint8_t[]> band(new uint8_t[size_t(gathered ? 1 : bandPlane * used)]);
  const bool invert = p.Scheme == ssCMYK;
  for (int y0 = 0; y0 < height; y0 += bandRows) {
    const int rows = std::min(bandRows, height - y0);
    if (gathered) {
      // The planes are whole already.
    } else if (packed) {
      ParallelRows(0, rows * used, [&](int first, int last) {
        TPackbitsRLEDecoder decoder;
        for (int k = first; k < last; ++k) {
          const int c = k / rows, r = k % rows;
          const size_t i = size_t(int64_t(c) * height + y0 + r);
          uint8_t* target = band.get() + c * bandPlane + r * planeStride;
          std::memset(target, 0, size_t(planeStride));
          const uint8_t* source = packedData.data() + rowStart[i];
          decoder.DecodeData(source, target, rowLength[i], planeStride);
        }
      }, 4);
    } else {
      for (int c = 0; c < used; ++c) {
        stream.SetPosition(rawStart + (int64_t(c) * height + y0) * rowBytes);
        ReadPart(stream, band.get() + c * bandPlane, rows * rowBytes, "its pixel data");
      }
    }
    if (width > 0) ParallelRows(0, rows, [&](int first, int last) {
      for (int r = first; r < last; ++r) {
        const void* planes[4] = {};
        for (int c = 0; c < used; ++c)
          planes[c] = gathered ? wholePlanes.get() + c * planeSize + int64_t(y0 + r) * rowBytes
                               : band.get() + c * bandPlane + r * planeStride;
        if (invert) {
          // CMYK inks are stored inverted (0 = full ink).
          for (int c = 0; c < 4; ++c) {
            auto* plane = static_cast<uint8_t*>(const_cast<void*>(planes[c]));
            for (int64_t x = 0; x < planeStride; ++x) plane[x] = uint8_t(255 - plane[x]);
          }
        }
        uint8_t* line = ScanLine(y0 + r);
        if (used == 1)
          cm.ConvertSamples(static_cast<const uint8_t*>(planes[0]), line, uint32_t(width));
        else
          cm.ConvertSamples(std::span<const void* const>(planes, size_t(used)), line, uint32_t(width));
      }
    }, 8);
    for (int r = 0; r < rows; ++r) RowDone(y0 + r, height);
  }
  Changed();
  progressEnd.done = true;
  Progress(psEnding, 0);
}
