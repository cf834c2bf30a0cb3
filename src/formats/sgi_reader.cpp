/*
 * Reads SGI images. The header gives the size, the sample bytes, the channel count and whether
 * rows are run-length coded. LoadFromStream then converts the picture one row at a time through
 * the colour manager. Each output row gathers row y from every used channel plane via ReadSGIRow,
 * which either reads it directly from the planar data after the header or, for coded files, finds
 * its offset and length in row tables loaded beforehand and decodes it. The tables, the decoder
 * and the packed buffer live in members only during a load, and a scope guard releases them.
 */
#include "formats/sgi_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/reader_support.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

constexpr int kHeaderSize = 512;
constexpr const char* kSGIFormats = "sgi, bw or rgb(a)";

struct TSGIHeader {
  uint16_t magic = 0;
  uint8_t storage = 0, bytesPerSample = 0;
  uint16_t dimension = 0, xSize = 0, ySize = 0, zSize = 0;
};

TSGIHeader ParseHeader(const uint8_t* h) {
  TSGIHeader r;
  r.magic = BigEndian16(h);
  r.storage = h[2];
  r.bytesPerSample = h[3];
  r.dimension = BigEndian16(h + 4);
  r.xSize = BigEndian16(h + 6);
  r.ySize = BigEndian16(h + 8);
  r.zSize = h[11];  // the low byte of the channel count
  return r;
}

// A stored row the file does not hold.
[[noreturn]] void RaiseRowOutside(int channel, int row, int64_t at, int64_t bytes, int64_t size) {
  RaiseShortData(kSGILabel, "row " + std::to_string(row) + " of channel " + std::to_string(channel) + " (" +
                                std::to_string(bytes) + " bytes " + AtByte(at) + ") runs past the end at byte " +
                                std::to_string(size));
}

}  // namespace

bool TSGIGraphic::IsValidStream(TStream& stream) {
  uint8_t h[kHeaderSize];
  if (!PeekHeader(stream, h, kHeaderSize)) return false;
  const TSGIHeader s = ParseHeader(h);
  // A valid stream has magic 474 and 1 or 2 bytes per sample; a dimension outside 1..3 is rejected
  // here, though ReadProperties does not check it.
  return s.magic == 474 && (s.bytesPerSample == 1 || s.bytesPerSample == 2) && s.dimension >= 1 && s.dimension <= 3;
}

bool TSGIGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  uint8_t h[kHeaderSize];
  const int64_t got = stream.Read(h, kHeaderSize);
  if (got != kHeaderSize)
    RaiseStreamReadError(kSGILabel, "the file ends inside its 512-byte header, after " +
                                        std::to_string(std::max<int64_t>(got, 0)) + " bytes");
  const TSGIHeader s = ParseHeader(h);
  TImageProperties& p = FProperties;
  p.Flags = flBigEndian;
  // 2 bytes per sample gives 16-bit samples; other byte counts pass through here and are left to
  // the colour manager.
  p.SampleBits = uint8_t(8 * s.bytesPerSample);
  p.Width = s.xSize;
  p.Height = s.ySize;
  p.SampleCount = uint8_t(s.zSize);
  // 3 channels mean RGB and 4 mean RGBA; any other count is treated as a single grey channel.
  p.Scheme = s.zSize == 3 ? ssRGB : s.zSize == 4 ? ssRGBA : ssIndexed;
  p.PixelBits = uint8_t(std::min(255, p.SampleBits * p.SampleCount));
  // Storage 1 means run-length coded rows; any other value means uncoded rows.
  p.Coding = s.storage == 1 ? ctRLE : ctNone;
  if (s.magic != 474)
    return Refuse("the magic number " + AtByte(stream.Position() - kHeaderSize) + " is " + std::to_string(s.magic) +
                  ", not 474");
  return true;
}

void TSGIGraphic::ReadSGIRow(uint8_t* buffer, int z, int y) {
  TStream& s = *FSourceStream;
  const int64_t rowBytes = int64_t(FProperties.Width) * FSampleBytes;
  if (!FRowDecoder) {
    // Uncoded data is planar: all rows of channel 0 come first, then channel 1, and so on. With
    // width 100, 1 byte per sample and height 50, row 2 of channel 1 lies 512 + (50 + 2) * 100 =
    // 5712 bytes past the start.
    const int64_t at = FStartPosition + kHeaderSize + (int64_t(z) * FProperties.Height + y) * rowBytes;
    if (at + rowBytes > s.Size()) RaiseRowOutside(z, y, at, rowBytes, s.Size());
    s.SetPosition(at);
    s.ReadBuffer(buffer, rowBytes);
    return;
  }
  // Table entries follow the same order, so row y of channel z is entry z*Height+y.
  const size_t i = size_t(z) * FProperties.Height + size_t(y);
  // Offsets count from the start of the picture, not from the start of the stream.
  const int64_t at = FStartPosition + FRowOffsets[i];
  // The length table counts bytes, whatever the sample size.
  const int64_t length = FRowLengths[i];
  if (at + length > s.Size()) RaiseRowOutside(z, y, at, length, s.Size());
  // The packed buffer only grows and is reused across rows until the load ends.
  if (FPacked.size() < size_t(length)) FPacked.resize(size_t(length));
  s.SetPosition(at);
  s.ReadBuffer(FPacked.data(), length);
  // Zeroing first leaves 0 in any samples a short row does not cover.
  std::memset(buffer, 0, size_t(rowBytes));
  const uint8_t* source = FPacked.data();
  uint8_t* target = buffer;
  // The room is given in bytes; the decoder divides it by the sample size.
  FRowDecoder->DecodeData(source, target, length, rowBytes);
}

void TSGIGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  FSourceStream = &stream;
  // A wrong magic is raised as an error here rather than returned as false.
  if (!ReadProperties(stream, 0)) RaiseRefusal(kSGIFormats);
  const TImageProperties& p = FProperties;
  // The guard's destructor runs on success or on an exception. It ends the progress stage and
  // drops the row tables, the decoder and the packed bytes.
  struct TFinally {
    TSGIGraphic* self;
    ~TFinally() {
      self->Progress(psEnding, 0);
      self->FRowDecoder.reset();
      self->FRowOffsets.clear();
      self->FRowLengths.clear();
      self->FPacked.clear();
      self->FPacked.shrink_to_fit();
    }
  } finally{this};
  Progress(psStarting, 0, reader_messages::kPreparing);
  // This is 1 for 8-bit samples and 2 for 16-bit samples.
  FSampleBytes = p.SampleBits / 8;
  CheckPictureSize(p.Width, p.Height, kSGILabel);
  const int width = int(p.Width), height = int(p.Height), channels = p.SampleCount;

  if (p.Coding == ctRLE) {
    // There is one offset and one length per row per channel, counting every channel in the file,
    // not only the used ones.
    const int64_t entries = int64_t(height) * channels;
    stream.SetPosition(FStartPosition + kHeaderSize);
    // The two tables have 4-byte entries, so they take 8 bytes per entry together.
    if (entries * 8 > stream.Remaining())
      RaiseShortData(kSGILabel, "its row tables " + AtByte(stream.Position()) + " take " + std::to_string(entries * 8) +
                                    " bytes, " + std::to_string(stream.Remaining()) + " are left");
    FRowOffsets.resize(size_t(entries));
    FRowLengths.resize(size_t(entries));
    stream.ReadBuffer(FRowOffsets.data(), entries * 4);
    stream.ReadBuffer(FRowLengths.data(), entries * 4);
    // Both tables are stored big-endian, and ReverseLongs is applied before use.
    ReverseLongs(FRowOffsets.data(), size_t(entries));
    ReverseLongs(FRowLengths.data(), size_t(entries));
    FRowDecoder = std::make_unique<TSGIRLEDecoder>(p.SampleBits);
  }

  // Bits and channel counts the colour manager cannot take are refused in
  // its words. Pictures of other than 3 or 4 channels show their first
  // channel as grey (a grey picture with alpha still gets a palette
  // bitmap); the grey path also reduces 16-bit samples.
  const bool colour = p.Scheme == ssRGB || p.Scheme == ssRGBA;
  const int used = colour ? (p.Scheme == ssRGBA ? 4 : 3) : 1;
  TColorManager& cm = FConverter;
  // SGI samples are big-endian, so the source is flagged for byte swapping.
  cm.SourceFlags = coNeedByteSwap;
  cm.TargetFlags = 0;
  cm.SetSourceSampleBits(p.SampleBits);
  cm.SetTargetSampleBits(8);
  cm.SetSourceSampleCount(p.SampleCount);
  // The second call narrows the count to the planes actually passed for each row.
  cm.SetSourceSampleCount(uint8_t(used));
  cm.SetTargetSampleCount(uint8_t(used));
  cm.SetSourceScheme(colour ? p.Scheme : ssGray);
  cm.SetTargetScheme(p.Scheme == ssRGB ? ssBGR : p.Scheme == ssRGBA ? ssBGRA : ssGray);
  cm.SetupConverter();
  SetPixelFormat(cm.GetPixelFormatFor(1));
  // Grey output is an 8-bit palette bitmap, so it needs a grey palette.
  if (!colour) SetPalette(cm.MakeGreyPalette(false));
  // Uncoded rows are read from where they must lie: a file too short for
  // them would fail at its first row, so it is refused before the picture
  // is sized rather than after.
  if (p.Coding != ctRLE)
    CheckDataCanHold(int64_t(width) * FSampleBytes * height * used, stream.Size() - (FStartPosition + kHeaderSize),
                     kSGILabel, "its channel planes", FStartPosition + kHeaderSize);
  SetSize(width, height);
  // This ends the preparing stage before transfer starts; the guard ends the transfer stage.
  Progress(psEnding, 0);
  Progress(psStarting, 0, reader_messages::kTransfering);

  const int64_t rowBytes = int64_t(width) * FSampleBytes;
  // The buffer holds one row for each used channel and is reused for every row.
  std::vector<uint8_t> buffers(size_t(rowBytes * used));
  for (int y = 0; y < height; ++y) {
    const void* planes[4] = {};
    for (int z = 0; z < used; ++z) {
      uint8_t* buffer = buffers.data() + z * rowBytes;
      ReadSGIRow(buffer, z, y);
      planes[z] = buffer;
    }
    // The first stored row is the bottom one, so row y fills scan line height-1-y.
    uint8_t* line = ScanLine(height - 1 - y);
    // A single plane goes through the plain-buffer overload; several planes go as a span of plane
    // pointers.
    if (used == 1)
      cm.ConvertSamples(static_cast<const uint8_t*>(planes[0]), line, uint32_t(width));
    else
      cm.ConvertSamples(std::span<const void* const>(planes, size_t(used)), line, uint32_t(width));
    RowDone(y, height);
  }
  Changed();
}
