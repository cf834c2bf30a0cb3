/*
 * Reads PCX pictures into the reader's bitmap. ReadProperties parses the 128-byte header into the
 * properties and refuses a wrong manufacturer byte. LoadFromStream rewinds and parses the header
 * again, checks the plane layout and line length, and builds the palette. It then reads the pixel
 * data either whole or RLE-decoded, and converts each row into the bitmap's scan line through the
 * colour manager. Four 1-bit planes are the exception: their bits are gathered by hand into 4-bit
 * pixels.
 */
#include "formats/pcx_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/reader_support.h"
#include "formats/rle_decoders.h"
#include "platform/limits.h"
#include "platform/streams.h"
#include "platform/system_palette.h"

namespace {

constexpr int kHeaderSize = 128;

// The header fields this reader uses; palette points into the caller's header buffer, so it is
// valid only while that buffer lives.
struct TPCXHeader {
  uint8_t manufacturer = 0, version = 0, encoding = 0, bitsPerPixel = 0;
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t hRes = 0, vRes = 0;
  const uint8_t* palette = nullptr;  // 16 red, green, blue triples
  uint8_t planes = 0;
  uint16_t bytesPerLine = 0, paletteType = 0;
};

TPCXHeader ParseHeader(const uint8_t* h) {
  TPCXHeader r;
  r.manufacturer = h[0];
  r.version = h[1];
  r.encoding = h[2];
  r.bitsPerPixel = h[3];
  r.xMin = LittleEndian16(h + 4);
  r.yMin = LittleEndian16(h + 6);
  r.xMax = LittleEndian16(h + 8);
  r.yMax = LittleEndian16(h + 10);
  r.hRes = LittleEndian16(h + 12);
  r.vRes = LittleEndian16(h + 14);
  r.palette = h + 16;
  r.planes = h[65];
  r.bytesPerLine = LittleEndian16(h + 66);
  r.paletteType = LittleEndian16(h + 68);
  return r;
}

}  // namespace

// The header is peeked, so the position stays. It accepts manufacturer 10 or 205, versions 0, 2, 3
// or 5, and encoding 0 or 1.
bool TPCXGraphic::IsValidStream(TStream& stream) {
  uint8_t h[kHeaderSize];
  if (!PeekHeader(stream, h, kHeaderSize)) return false;
  const TPCXHeader x = ParseHeader(h);
  return (x.manufacturer == 10 || x.manufacturer == 205) &&
         (x.version == 0 || x.version == 2 || x.version == 3 || x.version == 5) && x.encoding <= 1;
}

bool TPCXGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  uint8_t h[kHeaderSize];
  const int64_t got = stream.Read(h, kHeaderSize);
  if (got != kHeaderSize)
    RaiseStreamReadError(kPCXLabel, "the file ends inside its 128-byte header, after " +
                                        std::to_string(std::max<int64_t>(got, 0)) + " bytes");
  const TPCXHeader x = ParseHeader(h);
  TImageProperties& p = FProperties;
  // A window whose maximum lies before its minimum has no size.
  p.Width = x.xMax >= x.xMin ? uint32_t(x.xMax - x.xMin + 1) : 0;
  // For example, xMin 0 and xMax 639 give a width of 640.
  p.Height = x.yMax >= x.yMin ? uint32_t(x.yMax - x.yMin + 1) : 0;
  p.SampleCount = x.planes;
  p.SampleBits = x.bitsPerPixel;
  // The product is capped at 255. Three planes of 8 bits give 24 pixel bits, which is more than 8
  // and so RGB.
  p.PixelBits = uint8_t(std::min(255, x.planes * x.bitsPerPixel));
  p.Scheme = p.PixelBits <= 8 ? ssIndexed : ssRGB;
  p.Coding = x.encoding == 1 ? ctRLE : ctNone;
  p.ResolutionX = x.hRes;
  p.ResolutionY = x.vRes;
  // The properties are filled before this check, so a refused header still leaves its sizes
  // readable.
  if (x.manufacturer != 10 && x.manufacturer != 205)
    return Refuse("the manufacturer byte " + AtByte(stream.Position() - kHeaderSize) + " is " +
                  std::to_string(x.manufacturer) + ", not 10 or 205");
  return true;
}

void TPCXGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  // On refusal the bitmap stays empty, and the caller raises with the noted reason.
  if (!ReadProperties(stream, 0)) return;
  // A load that raises reports no ending: the stage ends only with the rows.
  Progress(psStarting, 0, reader_messages::kPreparing);
  // The header is read a second time because the palette and the plane layout are not kept in the
  // properties.
  stream.SetPosition(FStartPosition);
  uint8_t h[kHeaderSize];
  stream.ReadBuffer(h, kHeaderSize);
  const TPCXHeader x = ParseHeader(h);
  const int64_t streamSize = stream.Size();
  const int64_t dataStart = stream.Position();
  const TImageProperties& p = FProperties;
  // A picture of no rows loads as an empty bitmap; rows of no width are refused.
  if (p.Height > 0) CheckPictureSize(p.Width, p.Height, kPCXLabel);

  // The layouts this reader converts: one plane of 1, 2, 4 or 8 bits, four
  // planes of 1 bit (16 colours) and three planes of 8 bits (true colour).
  const bool onePlane = x.planes == 1 && (x.bitsPerPixel == 1 || x.bitsPerPixel == 2 || x.bitsPerPixel == 4 ||
                                          x.bitsPerPixel == 8);
  const bool sixteen = x.planes == 4 && x.bitsPerPixel == 1;
  const bool trueColour = x.planes == 3 && x.bitsPerPixel == 8;
  const int64_t at = FStartPosition;
  if (!onePlane && !sixteen && !trueColour)
    RaiseInvalidColorFormat(kPCXLabel, std::to_string(x.planes) + " planes " + AtByte(at + 65) + " of " +
                                           std::to_string(x.bitsPerPixel) + " bits " + AtByte(at + 3) +
                                           " are not read");
  // Every plane line must hold its pixels.
  const auto lineTooShort = [&] {
    RaiseInvalidColorFormat(kPCXLabel, "the bytes per plane line " + AtByte(at + 66) + " are " +
                                           std::to_string(x.bytesPerLine) + ", for " + std::to_string(p.Width) +
                                           " pixels of " + std::to_string(x.bitsPerPixel) + " bits");
  };
  // For example, 100 pixels of 1 bit need 100 bits: 12 bytes per line (96 bits) are refused, 13
  // bytes are enough.
  if (int64_t(x.bytesPerLine) * 8 < int64_t(p.Width) * x.bitsPerPixel) lineTooShort();

  TColorManager& cm = FConverter;
  cm.SourceFlags = 0;
  cm.TargetFlags = 0;
  cm.SetSourceScheme(p.Scheme);
  cm.SetSourceSampleBits(p.SampleBits);
  cm.SetSourceSampleCount(p.SampleCount);
  cm.SetTargetScheme(p.Scheme == ssIndexed ? ssIndexed : ssBGR);
  // 2-bit pixels are widened to 4-bit samples; the other layouts keep their sample size.
  cm.SetTargetSampleBits(p.PixelBits == 2 ? 4 : p.SampleBits);
  cm.SetTargetSampleCount(p.SampleCount);
  // Four 1-bit planes are packed into 4-bit pixels below rather than by the colour manager.
  const TPixelFormat format = sixteen ? pf4bit : cm.GetPixelFormatFor(1);
  SetPixelFormat(format);

  // Palettes of the palette bitmaps.
  if (format != pf24bit) {
    std::vector<TRGBQuad> palette;
    const int bits = sixteen ? 4 : x.bitsPerPixel;
    // In version 3 files, pictures of more than 1 bit take the fixed 16-colour system palette
    // whatever the header holds.
    if (x.version == 3 && bits != 1) {
      palette = SystemPalette16();
    } else if (bits == 1) {
      palette = cm.MakeGreyPalette(false);  // black, white, whatever the header holds
    } else if (bits <= 4) {
      if (x.paletteType == 2) {
        palette = cm.MakeGreyPalette(false);
      } else if (sixteen) {
        for (int i = 0; i < 16; ++i)
          palette.push_back(TRGBQuad{x.palette[3 * i + 2], x.palette[3 * i + 1], x.palette[3 * i], 0});
      } else {
        const void* entries[1] = {x.palette};
        palette = cm.MakeColorPalette(entries, false, 1u << bits, plInterlaced8Triple);
      }
    } else if (streamSize - 769 >= dataStart) {
      uint8_t tail[769];
      stream.SetPosition(streamSize - 769);
      stream.ReadBuffer(tail, 769);
      stream.SetPosition(dataStart);
      if (tail[0] == 12) {
        const void* entries[1] = {tail + 1};
        palette = cm.MakeColorPalette(entries, false, 256, plInterlaced8Triple);
      } else if (x.paletteType == 2) {
        palette = cm.MakeGreyPalette(false);
      }
    }
    // For example, 256 entries for a 4-bit bitmap are cut to 16.
    const size_t room = size_t(1) << BitsPerPixelOf(format);
    if (palette.size() > room) palette.resize(room);
    if (!palette.empty()) SetPalette(palette);
  }

  const int width = int(p.Width), height = int(p.Height);
  const int64_t rowSize = int64_t(x.planes) * x.bytesPerLine;
  // The 769-byte palette tail is not pixel data for 8-bit pictures; a file too short for it counts
  // as no data.
  int64_t dataSize = streamSize - dataStart - (format == pf8bit ? 769 : 0);
  if (dataSize < 0) dataSize = 0;
  int64_t unpacked = 0;
  // A row size times height that overflows is refused with the same line message.
  if (!CheckedMul(rowSize, height, unpacked)) lineTooShort();
  // A run of two bytes stands for at most 63.
  CheckDataCanHold(p.Coding == ctRLE ? (unpacked + 62) / 63 : unpacked, dataSize, kPCXLabel, "its pixel data",
                   dataStart);
  SetSize(width, height);
  // The buffer is zeroed and has at least one byte, so a picture with no rows still allocates, and
  // bytes the decoder never reaches stay zero.
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(std::max<int64_t>(unpacked, 1))]());
  if (p.Coding == ctRLE) {
    std::vector<uint8_t> packed(static_cast<size_t>(dataSize));
    stream.ReadBuffer(packed.data(), dataSize);
    TPCXRLEDecoder decoder;
    const uint8_t* source = packed.data();
    uint8_t* target = pixels.get();
    // All the remaining data goes to the decoder in one call.
    decoder.DecodeData(source, target, dataSize, unpacked);
  } else {
    // Uncompressed pixels must all be present: the whole unpacked size is checked against the
    // data.
    CheckDataCanHold(unpacked, dataSize, kPCXLabel, "its pixel data", dataStart);
    stream.ReadBuffer(pixels.get(), unpacked);
  }
  Progress(psEnding, 0);
  Progress(psStarting, 0, reader_messages::kTransfering);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels.get() + y * rowSize;
    uint8_t* line = ScanLine(y);
    if (sixteen) {
      // Bit k of each pixel from plane k, most significant bits first; two
      // pixels per byte, the first in the high nibble.
      std::memset(line, 0, size_t((width + 1) / 2));
      for (int xPos = 0; xPos < width; ++xPos) {
        // Pixel 10, for example, is in byte 1 of each plane line, bit shift 5.
        const int byte = xPos >> 3, shift = 7 - (xPos & 7);
        int value = 0;
        // Plane k gives bit k of the value, so plane 0 is the lowest bit.
        for (int k = 0; k < 4; ++k) value |= ((row[k * x.bytesPerLine + byte] >> shift) & 1) << k;
        // Even pixels fill the high nibble and odd pixels the low one; the memset above cleared
        // the line for these ORs.
        line[xPos >> 1] |= uint8_t((xPos & 1) ? value : value << 4);
      }
    } else if (trueColour) {
      const void* planes[3] = {row, row + x.bytesPerLine, row + 2 * x.bytesPerLine};
      cm.ConvertSamples(planes, line, uint32_t(width));
    } else {
      cm.ConvertSamples(row, line, uint32_t(width));
    }
    RowDone(y, height);
  }
  Progress(psEnding, 0);
  // The bitmap's change is announced only after every row has been converted.
  Changed();
}
