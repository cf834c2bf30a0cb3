#pragma once
// TPNGGraphic: PNG pictures read with the family's own chunk reader: CRC
// check of every chunk it reads, inflate through TLZ77Decoder, filter
// reversal, Adam7 de-interlacing and row conversion by the colour manager.
//
// Results: grey pictures as 1-, 4- or 8-bit grey palette bitmaps (2-bit grey
// widened to 4 bits, 16-bit reduced to 8), palette pictures as 1-, 4- or
// 8-bit bitmaps with their palette, RGB as 24 bits, RGBA as 32 bits with the
// alpha in the 4th byte, grey with alpha as 8-bit grey (alpha dropped).
// A gAMA chunk makes the colours pass a gamma table of the file gamma
// against a display gamma of 2.2. A tRNS colour of a grey or RGB picture
// becomes the bitmap's transparent colour, with transparency on; palette
// transparency is read and not used.
//
// Refused: a bad signature or header ("Cannot load image. Invalid or
// unexpected PNG image format."), a compression method other than deflate,
// colour type and depth pairs that PNG does not define ("Invalid color format
// in PNG file."), a palette of a length not divisible by 3, CRC errors,
// damaged deflate data, an unknown critical chunk, chunks whose data it reads
// running past the end of the stream, a file that ends where a chunk header
// is due ("Stream read error in PNG file.") and pictures outside the shared
// pixel limit; an IEND cut inside its CRC still ends the picture. A palette picture without PLTE keeps the bitmap's own
// palette. Image data that stops early leaves the rows it did not reach in
// the background colour and the picture Damaged(). The chunk right after the
// image data is stepped over unread, as are chunks the reader does not take
// (a repeated IHDR among them); the stream is left after IEND.
#include <memory>
#include <vector>

#include "formats/graphic_reader.h"
#include "formats/lz77_decoder.h"

inline constexpr const char* kPNGLabel = "PNG";

class TPNGGraphic : public TGraphicReaderGraphic {
 public:
  // More than 8 bytes left and they are the PNG signature; the position is kept.
  static bool IsValidStream(TStream& stream);
  // The signature and IHDR (CRC checked); then the chunks up to the first
  // gAMA are walked for the file gamma (its CRC checked too). False for
  // another signature, a first chunk other than IHDR, or a width or height
  // of 0.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;

  // The palette transparency (tRNS entries) of a palette picture, as read.
  const std::vector<uint8_t>& PaletteAlpha() const { return FTransparency; }

 private:
  static constexpr TColor kNoTransparentColor = 0x1FFFFFFF;

  // Reads the next chunk's length and type and starts its CRC.
  void NextChunkHeader();
  // Reads the current chunk's data and CRC; raises the CRC message when they differ.
  void LoadChunkData();
  // Skips the current chunk's data and CRC (not checked).
  void SkipChunk();
  bool ChunkTypeIs(const char* type) const;
  // "chunk "IDAT" at byte 1234", for the refusals.
  std::string ChunkPlace() const;
  // Sets up the colour manager and the bitmap format; answers the bytes of
  // one complete pixel.
  int PrepareConverter(int colourType, int bitDepth);
  void ReadImageRows();
  // Fills `size` bytes from the image data; false when the data stopped.
  bool InflateRow(uint8_t* buffer, int64_t size);
  void TakeBackground();
  void TakeTransparency();
  uint16_t ScaledSample(const uint8_t* p) const;
  // Gives the colour manager the file gamma (kept from gAMA) for 8-bit values.
  void ApplyGamma();

  std::unique_ptr<TLZ77Decoder> FLZ77Decoder;
  int64_t FIDATLength = 0;  // bytes of the current IDAT data left
  std::vector<uint8_t> FChunkData;
  const uint8_t* FIDATPos = nullptr;
  uint32_t FChunkLength = 0;
  char FChunkType[4] = {};
  int64_t FChunkStart = 0;  // where the current chunk's header lies
  uint32_t FRunningCRC = 0;
  std::vector<TRGBQuad> FPNGPalette;
  std::vector<uint8_t> FTransparency;
  TColor FFillColor = 0xFFFFFF;
  TColor FTransparentRGB = kNoTransparentColor;
  int FBytesPerPixel = 1;
  // Header fields kept for the loading steps.
  int FColourType = 0, FBitDepth = 0;
  bool FConverterReady = false;
  bool FHaveGamma = false;
  float FFileGamma = 1.0f;
};
