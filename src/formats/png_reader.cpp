#include "formats/png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "formats/reader_support.h"
#include "platform/canvas.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// PNG caps chunk lengths at 2^31 - 1.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

// Adam7: starting row and column, row and column step, and the pixel mask of
// each pass (bit 7 - k set when column k of a group of eight belongs to it).
struct TPass {
  int row, column, rowStep, columnStep;
  uint8_t mask;
};
constexpr TPass kPasses[7] = {{0, 0, 8, 8, 128}, {0, 4, 8, 8, 8},  {4, 0, 8, 4, 136}, {0, 2, 4, 4, 34},
                              {2, 0, 4, 2, 170}, {0, 1, 2, 2, 85}, {1, 0, 2, 1, 255}};

inline uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// Reverses a row's filter in place; `bpp` bytes left of the first byte count as 0.
void UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* previous, int64_t size, int bpp) {
  switch (filter) {
    case 1:
      for (int64_t i = bpp; i < size; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
      break;
    case 2:
      for (int64_t i = 0; i < size; ++i) row[i] = uint8_t(row[i] + previous[i]);
      break;
    case 3: {
      const int64_t head = std::min<int64_t>(bpp, size);
      for (int64_t i = 0; i < head; ++i) row[i] = uint8_t(row[i] + (previous[i] >> 1));
      for (int64_t i = bpp; i < size; ++i) row[i] = uint8_t(row[i] + ((row[i - bpp] + previous[i]) >> 1));
      break;
    }
    case 4: {
      const int64_t head = std::min<int64_t>(bpp, size);
      for (int64_t i = 0; i < head; ++i) row[i] = uint8_t(row[i] + previous[i]);
      for (int64_t i = bpp; i < size; ++i)
        row[i] = uint8_t(row[i] + Paeth(row[i - bpp], previous[i], previous[i - bpp]));
      break;
    }
    default:  // 0 and unknown types: as stored
      break;
  }
}

}  // namespace

bool TPNGGraphic::IsValidStream(TStream& stream) {
  if (stream.Remaining() <= 8) return false;
  const int64_t position = stream.Position();
  uint8_t b[8];
  const bool read = stream.Read(b, 8) == 8;
  stream.SetPosition(position);
  return read && std::memcmp(b, kSignature, 8) == 0;
}

// ---- chunks ---------------------------------------------------------------------------------------

void TPNGGraphic::NextChunkHeader() {
  TStream& s = *FSourceStream;
  uint8_t h[8];
  FChunkStart = s.Position();
  if (s.Read(h, 8) != 8) {
    RaiseShortData(kPNGLabel, "the file ends " + AtByte(s.Size()) + ", where a chunk header was due");
  }
  FChunkLength = BigEndian32(h);
  std::memcpy(FChunkType, h + 4, 4);
  FRunningCRC = uint32_t(crc32(0, h + 4, 4));
}

std::string TPNGGraphic::ChunkPlace() const {
  return "chunk " + QuotedBytes(reinterpret_cast<const uint8_t*>(FChunkType), 4) + " " + AtByte(FChunkStart);
}

void TPNGGraphic::LoadChunkData() {
  TStream& s = *FSourceStream;
  // The length must fit what is left (data and CRC) before the buffer is
  // sized from it. A chunk that is only stepped over is not measured: past
  // the end, the next header is what is missing (and an IEND without its CRC
  // still ends the picture).
  if (FChunkLength > kMaxChunkLength || int64_t(FChunkLength) + 4 > s.Remaining())
    RaiseShortData(kPNGLabel, ChunkPlace() + " claims " + std::to_string(FChunkLength) + " bytes, " +
                                  std::to_string(std::max<int64_t>(s.Remaining() - 4, 0)) + " are left");
  if (FChunkData.size() < FChunkLength) FChunkData.resize(FChunkLength);
  uint8_t crc[4];
  if (FChunkLength > 0) s.ReadBuffer(FChunkData.data(), FChunkLength);
  s.ReadBuffer(crc, 4);
  FRunningCRC = uint32_t(crc32(FRunningCRC, FChunkData.data(), FChunkLength));
  if (FRunningCRC != BigEndian32(crc))
    throw EInvalidGraphic(WithDetail(GraphicCRCError(kPNGLabel).Message(),
                                     ChunkPlace() + " stores CRC " + std::to_string(BigEndian32(crc)) + ", its data gives " +
                                         std::to_string(FRunningCRC)));
}

void TPNGGraphic::SkipChunk() { FSourceStream->Seek(int64_t(FChunkLength) + 4, TSeekOrigin::soCurrent); }

bool TPNGGraphic::ChunkTypeIs(const char* type) const {
  for (int i = 0; i < 4; ++i)
    if ((uint8_t(FChunkType[i]) & ~0x20) != (uint8_t(type[i]) & ~0x20)) return false;
  return true;
}

// ---- properties ------------------------------------------------------------------------------------

bool TPNGGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  FSourceStream = &stream;
  uint8_t signature[8];
  const int64_t start = stream.Position();
  const int64_t got = stream.Read(signature, 8);
  if (got != 8 || std::memcmp(signature, kSignature, 8) != 0)
    return Refuse("the signature " + AtByte(start) + " is " + QuotedBytes(signature, size_t(std::max<int64_t>(got, 0))) +
                  ", not \"\\x89PNG\\r\\n\\x1A\\n\"");
  NextChunkHeader();
  if (!ChunkTypeIs("IHDR")) return Refuse("the first " + ChunkPlace() + " is no \"IHDR\"");
  if (FChunkLength < 13) return Refuse("the " + ChunkPlace() + " holds " + std::to_string(FChunkLength) + " bytes, not 13");
  LoadChunkData();
  const uint8_t* d = FChunkData.data();
  TImageProperties& p = FProperties;
  p.Flags = flBigEndian;
  p.Width = BigEndian32(d);
  p.Height = BigEndian32(d + 4);
  p.SampleBits = d[8];
  switch (d[9]) {
    case 0:
      p.Scheme = ssGray;
      p.SampleCount = 1;
      break;
    case 2:
      p.Scheme = ssRGB;
      p.SampleCount = 3;
      break;
    case 3:
      p.Scheme = ssIndexed;
      p.SampleCount = 1;
      break;
    case 4:
      p.Scheme = ssGrayAlpha;
      p.SampleCount = 1;
      break;
    case 6:
      p.Scheme = ssRGBA;
      p.SampleCount = 4;
      break;
    default:
      p.Scheme = ssUnknown;
      break;
  }
  p.PixelBits = uint8_t(p.SampleCount * p.SampleBits);
  p.Coding = d[10] == 0 ? ctLZ77 : ctUnknown;
  p.FilterMethod = d[11];
  p.IsInterlaced = d[12] != 0;
  p.HasAlphaChannel = p.Scheme == ssGrayAlpha || p.Scheme == ssRGBA;
  if (p.Width == 0 || p.Height == 0)
    return Refuse("the header " + AtByte(start + 16) + " gives " + std::to_string(p.Width) + " x " +
                  std::to_string(p.Height) + " pixels");
  // The file gamma: the first gAMA before the image ends.
  for (;;) {
    NextChunkHeader();
    if (ChunkTypeIs("IEND")) break;
    if (ChunkTypeIs("gAMA") && FChunkLength >= 4) {
      // Read as every chunk is: a damaged gAMA gives no gamma.
      LoadChunkData();
      p.Gamma = float(BigEndian32(FChunkData.data()) / 100000.0);
      break;
    }
    SkipChunk();
  }
  return true;
}

// ---- loading ---------------------------------------------------------------------------------------

void TPNGGraphic::ApplyGamma() {
  if (!FHaveGamma) return;
  // The gamma table is indexed by 8-bit values whatever the depth: palettes
  // and the 16 -> 8 bit paths look colours up after reducing them to 8 bits.
  TColorManager& cm = FConverter;
  const uint8_t sourceBits = cm.SourceSampleBits(), targetBits = cm.TargetSampleBits();
  cm.SetSourceSampleBits(8);
  cm.SetTargetSampleBits(8);
  cm.SetGammaValues(FFileGamma, 2.2f);
  cm.SetSourceSampleBits(sourceBits);
  cm.SetTargetSampleBits(targetBits);
  cm.TargetFlags |= coApplyGamma;
}

namespace {

// How each PNG colour type is converted: the depths it allows, source and
// target schemes and sample counts, and the bytes of one complete 8-bit pixel
// (twice that at depth 16).
struct TPNGConversion {
  int colourType;
  std::initializer_list<int> depths;
  TSampleScheme source;
  int sourceSamples;
  TSampleScheme target;
  int targetSamples;
  int pixelBytes;
};

const TPNGConversion kPNGConversions[] = {
    {0, {1, 2, 4, 8, 16}, ssGray, 1, ssGray, 1, 1},
    {2, {8, 16}, ssRGB, 3, ssBGR, 3, 3},
    {3, {1, 2, 4, 8}, ssIndexed, 1, ssIndexed, 1, 1},
    {4, {8, 16}, ssGrayAlpha, 1, ssIndexed, 1, 2},  // the alpha is dropped
    {6, {8, 16}, ssRGBA, 4, ssBGRA, 4, 4},
};

}  // namespace

int TPNGGraphic::PrepareConverter(int colourType, int bitDepth) {
  TColorManager& cm = FConverter;
  const TPNGConversion* c = std::find_if(std::begin(kPNGConversions), std::end(kPNGConversions),
                                         [&](const TPNGConversion& k) { return k.colourType == colourType; });
  if (c == std::end(kPNGConversions) || std::find(c->depths.begin(), c->depths.end(), bitDepth) == c->depths.end())
    RaiseInvalidColorFormat(kPNGLabel, "colour type " + std::to_string(colourType) + " with bit depth " +
                                           std::to_string(bitDepth) + " in the header " + AtByte(FStartPosition + 24));
  cm.SetSourceScheme(c->source);
  cm.SetSourceSampleBits(uint8_t(bitDepth));
  cm.SetSourceSampleCount(uint8_t(c->sourceSamples));
  cm.SetTargetScheme(c->target);
  // Grey and palette indices keep their depth (2 bits widen to the 4 a
  // palette bitmap holds); everything else becomes 8-bit samples.
  const bool keepsDepth = colourType == 0 || colourType == 3;
  cm.SetTargetSampleBits(uint8_t(!keepsDepth || bitDepth == 16 ? 8 : bitDepth == 2 ? 4 : bitDepth));
  cm.SetTargetSampleCount(uint8_t(c->targetSamples));
  const int answer = bitDepth == 16 ? 2 * c->pixelBytes : c->pixelBytes;
  ApplyGamma();
  cm.SetupConverter();
  SetPixelFormat(colourType == 2 ? pf24bit : colourType == 6 ? pf32bit : colourType == 4 ? pf8bit
                                                                                         : cm.GetPixelFormatFor(1));
  if (colourType == 0 || colourType == 4) SetPalette(cm.MakeGreyPalette(false));
  FConverterReady = true;
  return answer;
}

uint16_t TPNGGraphic::ScaledSample(const uint8_t* p) const {
  const uint32_t v = BigEndian16(p);
  if (FBitDepth == 16) return uint16_t(v * 255 / 65535);
  if (FBitDepth == 2) return uint16_t(v * 15 / 3);
  return uint16_t(v & 0xFF);
}

void TPNGGraphic::TakeBackground() {
  LoadChunkData();
  const uint8_t* d = FChunkData.data();
  switch (FColourType) {
    case 2:
    case 6:
      if (FChunkLength >= 6) FFillColor = RGB(uint8_t(ScaledSample(d)), uint8_t(ScaledSample(d + 2)), uint8_t(ScaledSample(d + 4)));
      break;
    case 0:
    case 4:
      if (FChunkLength >= 2) FFillColor = ScaledSample(d);
      break;
    case 3:
      if (FChunkLength >= 1) FFillColor = d[0];
      break;
    default:
      break;
  }
}

void TPNGGraphic::TakeTransparency() {
  LoadChunkData();
  const uint8_t* d = FChunkData.data();
  switch (FColourType) {
    case 0:
      if (FChunkLength >= 2) {
        const uint8_t g = uint8_t(ScaledSample(d));
        FTransparentRGB = RGB(g, g, g);
      }
      break;
    case 2:
      if (FChunkLength >= 6)
        FTransparentRGB = RGB(uint8_t(ScaledSample(d)), uint8_t(ScaledSample(d + 2)), uint8_t(ScaledSample(d + 4)));
      break;
    case 3:
      FTransparency.assign(d, d + std::min<uint32_t>(FChunkLength, 256));
      break;
    default:
      break;
  }
}

bool TPNGGraphic::InflateRow(uint8_t* buffer, int64_t size) {
  uint8_t* target = buffer;
  const uint8_t* const end = buffer + size;
  while (target < end) {
    if (FIDATLength <= 0) {
      // The next IDAT chunk's data; empty ones are skipped.
      do {
        if (!ChunkTypeIs("IDAT")) return false;
        LoadChunkData();
        FIDATPos = FChunkData.data();
        FIDATLength = FChunkLength;
        NextChunkHeader();
      } while (FIDATLength == 0);
    }
    const uint8_t* source = FIDATPos;
    FLZ77Decoder->DecodeData(source, target, FIDATLength, end - target);
    FIDATLength -= source - FIDATPos;
    FIDATPos = source;
    const int result = FLZ77Decoder->LastResult();
    if (result == Z_STREAM_END) {
      if (target == end && FIDATLength == 0) return true;
      const std::string what = target != end ? "the image data ends before the rows do"
                                             : std::to_string(FIDATLength) + " bytes follow the end of the image data";
      throw EInvalidGraphic(WithDetail(ExtraCompressedData(kPNGLabel).Message(),
                                       what + ", in the IDAT chunk ending at byte " +
                                           std::to_string(FChunkStart)));
    }
    if (result != Z_OK)
      RaiseCompressionFault(kPNGLabel, "inflating the IDAT chunk ending at byte " + std::to_string(FChunkStart) +
                                           " gives zlib result " + std::to_string(result));
  }
  return true;
}

void TPNGGraphic::ReadImageRows() {
  Progress(psStarting, 0, reader_messages::kTransfering);
  // A palette picture without a PLTE chunk keeps the bitmap's own palette.
  if (!FConverterReady) FBytesPerPixel = PrepareConverter(FColourType, FBitDepth);
  const int samples = FBitDepth == 16 ? FBytesPerPixel / 2 : FBytesPerPixel;
  if (!FPNGPalette.empty()) {
    const size_t room = size_t(1) << std::min(8, BitsPerPixelOf(PixelFormat()));
    if (FPNGPalette.size() > room) FPNGPalette.resize(room);
    SetPalette(FPNGPalette);
  }
  const int width = int(FProperties.Width), height = int(FProperties.Height);
  SetSize(width, height);
  // A grey or RGB picture's tRNS colour is the bitmap's transparent colour.
  if (FTransparentRGB != kNoTransparentColor) SetTransparentColor(FTransparentRGB);
  auto fill = [&](int fromRow) {
    if (fromRow >= height) return;
    Canvas().Brush.Style = bsSolid;
    Canvas().Brush.Color = FFillColor;
    Canvas().FillRect(Rect(0, fromRow, width, height));
  };
  const bool interlaced = FProperties.IsInterlaced;
  // Interlaced rows fill in over several passes: the background goes first.
  if (interlaced) fill(0);

  const int64_t rowBytes = (int64_t(width) * FBitDepth + 7) / 8 * samples;
  std::vector<uint8_t> rowA(size_t(rowBytes + 1), 0), rowB(size_t(rowBytes + 1), 0);
  uint8_t* current = rowA.data();
  uint8_t* previous = rowB.data();
  TColorManager& cm = FConverter;
  bool complete = true;
  if (!interlaced) {
    int y = 0;
    for (; y < height; ++y) {
      if (!InflateRow(current, rowBytes + 1)) {
        complete = false;
        break;
      }
      UnfilterRow(current[0], current + 1, previous + 1, rowBytes, FBytesPerPixel);
      cm.ConvertSamples(current + 1, ScanLine(y), uint32_t(width));
      RowDone(y, height);
      std::swap(current, previous);
    }
    if (!complete) fill(y);
  } else {
    for (int pass = 0; pass < 7 && complete; ++pass) {
      const TPass& ps = kPasses[pass];
      if (ps.column >= width) continue;
      const int64_t pixels = (int64_t(width) + ps.columnStep - ps.column - 1) / ps.columnStep;
      const int64_t passBytes = (pixels * FBitDepth + 7) / 8 * samples;
      std::fill(previous, previous + passBytes + 1, 0);
      for (int y = ps.row; y < height; y += ps.rowStep) {
        if (!InflateRow(current, passBytes + 1)) {
          complete = false;
          break;
        }
        UnfilterRow(current[0], current + 1, previous + 1, passBytes, FBytesPerPixel);
        cm.ConvertSamples(current + 1, ScanLine(y), uint32_t(width), ps.mask);
        if (pass == 6) RowDone(y, height);
        std::swap(current, previous);
      }
    }
  }
  // Rows the data did not reach keep the fill colour: the picture is not whole.
  if (!complete) FDamaged = true;
  Changed();
  // The rest of the image data, checked, so that the chunk after it is current.
  while (ChunkTypeIs("IDAT")) {
    LoadChunkData();
    NextChunkHeader();
  }
}

void TPNGGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  FSourceStream = &stream;
  if (!ReadProperties(stream, 0)) RaiseRefusal(kPNGLabel);
  CheckPictureSize(FProperties.Width, FProperties.Height, kPNGLabel);
  stream.SetPosition(FStartPosition + 8);
  struct TCleanUp {
    TPNGGraphic* self;
    ~TCleanUp() {
      try {
        if (self->FLZ77Decoder) self->FLZ77Decoder->EndDecoding();
      } catch (...) {
      }
      self->FLZ77Decoder.reset();
      self->FChunkData.clear();
      self->FChunkData.shrink_to_fit();
      self->FIDATPos = nullptr;
      self->FIDATLength = 0;
      self->Progress(psEnding, 0);
    }
  } cleanUp{this};
  Progress(psStarting, 0, reader_messages::kPreparing);
  FPNGPalette.clear();
  FTransparency.clear();
  FFillColor = 0xFFFFFF;
  FTransparentRGB = kNoTransparentColor;
  FConverterReady = false;
  FHaveGamma = false;
  FIDATLength = 0;
  TColorManager& cm = FConverter;
  cm.SourceFlags = coNeedByteSwap;
  cm.TargetFlags = 0;

  NextChunkHeader();
  LoadChunkData();
  FBitDepth = FChunkData[8];
  FColourType = FChunkData[9];
  if (FProperties.Coding != ctLZ77)
    RaiseNotSupported(kPNGLabel, graphic_messages::kCompressionSchemeIs,
                      "compression method " + std::to_string(FChunkData[10]) + " in the header " +
                          AtByte(FStartPosition + 26));

  FLZ77Decoder = std::make_unique<TLZ77Decoder>(Z_PARTIAL_FLUSH, false);
  FLZ77Decoder->BeginDecoding();

  bool imageRead = false;
  NextChunkHeader();
  for (;;) {
    // Chunks this loop does not take, and the one right after the image
    // data, are stepped over unread.
    bool skip = false;
    if (ChunkTypeIs("IDAT")) {
      if (imageRead) {
        // The zlib stream of the image ended with its rows: image data
        // after other chunks is more than the picture holds.
        throw EInvalidGraphic(WithDetail(ExtraCompressedData(kPNGLabel).Message(),
                                         ChunkPlace() + " follows the image data after other chunks"));
      }
      Progress(psEnding, 0);
      ReadImageRows();
      imageRead = true;
      skip = true;  // the chunk after the image data is current
    } else if (ChunkTypeIs("PLTE")) {
      if (FChunkLength % 3 != 0)
        RaiseInvalidPalette(kPNGLabel, ChunkPlace() + " holds " + std::to_string(FChunkLength) +
                                           " bytes, not a multiple of 3");
      LoadChunkData();
      if (FColourType == 3 && !imageRead) {
        FBytesPerPixel = PrepareConverter(FColourType, FBitDepth);
        // No entries make no palette: the bitmap keeps its own.
        const uint32_t count = FChunkLength / 3;
        if (count > 0) {
          const void* entries[1] = {FChunkData.data()};
          FPNGPalette = cm.MakeColorPalette(entries, false, count, plInterlaced8Triple);
        }
      }
    } else if (ChunkTypeIs("gAMA")) {
      LoadChunkData();
      // A gamma of 0 corrects as 1.0 (the colour manager's rule). Once the
      // converter is set up (a palette read, the rows done) the gamma no
      // longer changes a colour, but the picture still says it has one.
      if (FChunkLength >= 4) {
        if (!FConverterReady) {
          FHaveGamma = true;
          FFileGamma = float(BigEndian32(FChunkData.data()) / 100000.0);
        }
        FProperties.Flags |= flGammaSet;
      }
    } else if (ChunkTypeIs("bKGD")) {
      TakeBackground();
    } else if (ChunkTypeIs("tRNS")) {
      TakeTransparency();
    } else {
      skip = true;
    }
    if (skip) {
      // Upper case first letter: a critical chunk this reader does not know.
      // A repeated IHDR is known: stepped over, the first one holds.
      const bool known = ChunkTypeIs("IHDR") || ChunkTypeIs("PLTE") || ChunkTypeIs("IEND");
      if (!(uint8_t(FChunkType[0]) & 0x20) && !known)
        throw EInvalidGraphic(WithDetail(graphic_messages::kUnexpectedCriticalChunk, ChunkPlace()));
      SkipChunk();
      if (ChunkTypeIs("IEND")) break;
    }
    NextChunkHeader();
  }
  // Without image data the bitmap stays empty.
}
