#pragma once
// The platform bitmap: a device-independent pixel block in one of seven
// formats, rows padded to 4 bytes and kept bottom-up in one block (row 0, the
// top row, lies last in memory), byte order blue, green, red(, 4th).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/life_token.h"
#include "platform/pixel_memory.h"
#include "platform/types.h"

class TStream;
class TCanvas;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits per pixel of a format (pfDevice and pfCustom count as 24 and 0).
int BitsPerPixelOf(TPixelFormat pf);
// Bytes of one row of `width` pixels, padded to 4.
int64_t BytesPerScanLine(int width, int bitsPerPixel);
// The width and height that a BMP file's headers give, read without its
// pixels; false when the file cannot be read or holds no BMP header.
bool BmpFileDimensions(const std::filesystem::path& path, int& width, int& height);

class TBitmap {
 public:
  TBitmap();
  // A white bitmap of the given size and format.
  TBitmap(int width, int height, TPixelFormat pf = pf24bit);
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Copies size, format, palette and pixels of source (not the canvas state).
  void Assign(const TBitmap& source);
  // Hands source's pixels over without copying them: this bitmap takes its
  // size, format, palette and pixel block, and source is left empty (0 x 0,
  // its format and palette kept). Both change counters move and both OnChange
  // hooks run.
  void TakeOver(TBitmap& source);
  // For a caller that writes every pixel next: the bitmap takes the size and
  // format with a new block and no fill pass. The pixels hold whatever the
  // block held (a block given back earlier by this program is reused as it
  // is) until written; row padding is 0. The palette follows the rule of
  // size and format changes. The old pixels are dropped first.
  void AllocateUninitialised(int width, int height, TPixelFormat pf);
  // The same for a caller that may leave pixels unwritten: they read 0
  // (black). A fresh block from the system costs no fill pass; a reused
  // one is cleared.
  void AllocateZeroed(int width, int height, TPixelFormat pf);
  // Takes a pixel block laid out as this bitmap keeps its pixels (bottom-up
  // rows of BytesPerScanLine bytes, at least that many bytes in all) with
  // its size, format and palette (palette formats only; empty takes the
  // default). Throws EInvalidGraphicOperation when the block is too small or
  // the size or format is invalid, leaving the bitmap as it was.
  void AdoptPixels(TPixelMemory&& block, int width, int height, TPixelFormat pf,
                   const std::vector<TRGBQuad>& palette = {});
  // Gives the pixel block away; the bitmap is left empty (0 x 0).
  TPixelMemory ReleasePixels();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Size and format changes keep the pixels that still fit, converted to the new
  // format; new pixels take the canvas brush colour (white by default).
  // Throw EOutOfResources above the shared pixel limit.
  void SetWidth(int w);
  void SetHeight(int h);
  void SetSize(int w, int h);
  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat pf);
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // Row y from the top. Outside 0..Height()-1 throws EInvalidGraphicOperation
  // "Scan line index out of range".
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;
  int64_t BytesPerLine() const { return stride_; }
  // The whole block: the bottom row first.
  uint8_t* Bits() { return pixels_.Data(); }
  const uint8_t* Bits() const { return pixels_.Data(); }
  int64_t ImageSize() const { return stride_ * height_; }

  // Palette of pf1bit, pf4bit and pf8bit bitmaps (at most 256 entries). New
  // palette bitmaps get a default palette: black/white, the 16 standard colours,
  // or a 256-entry colour cube with greys (the 16 standard colours, a 6x6x6
  // cube, 24 greys). A palette survives a change to a palette format that can
  // hold it. SetPalette ignores colour formats and throws
  // EInvalidGraphicOperation for an empty palette or one past 2^bits entries.
  const std::vector<TRGBQuad>& Palette() const { return palette_; }
  void SetPalette(const std::vector<TRGBQuad>& palette);
  // Index of the palette entry nearest to a colour (squared RGB distance).
  int NearestPaletteIndex(TColor c) const;

  // Colour of one pixel and its setter, in any format (palette formats look up
  // and search the palette). Out-of-range coordinates read -1 / are ignored.
  TColor GetPixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  TCanvas& Canvas();

  // Incremented whenever the pixel block may have moved (size, format, assign,
  // load): containers that keep row pointers into it compare this.
  uint64_t ChangeCounter() const { return changeCounter_; }
  // Called after every change of size, format, palette or pixels through the
  // bitmap's own methods and its canvas.
  std::function<void(TBitmap&)> OnChange;
  // Canvas and callers that write pixels directly report it here.
  void Changed();

  // Lives as long as this bitmap: a weak_ptr taken from it expires when the
  // bitmap is destroyed, so holders of a non-owning pointer (a processing
  // component attached to it) can tell that it is gone.
  std::weak_ptr<const void> LifeToken() const { return lifeToken_.Get(); }

  // BMP file images: 14-byte file header, 40-byte info header, bottom-up,
  // palette for 8 bits and less, 32-bit pixels raw. Writing starts at the
  // stream's position and never shortens the stream. Reading also takes OS/2,
  // top-down, bit-field, V4/V5 headers and RLE8/RLE4, and throws EInvalidGraphic
  // on bad data, leaving the bitmap as it was. An empty bitmap writes nothing,
  // and a stream with nothing left loads an empty bitmap. After a load the
  // stream stands at the end of the image (its header's file size).
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);
  // Through a temporary file and a rename; `scratch` as for TMemoryStream.
  void SaveToFile(const std::filesystem::path& path, bool scratch = false) const;
  void LoadFromFile(const std::filesystem::path& path);

 private:
  void Reallocate(int w, int h, TPixelFormat pf);
  // The checks of a new size and format; pfDevice becomes pf24bit.
  static TPixelFormat CheckedFormat(int w, int h, TPixelFormat pf);
  // Installs a block as the bitmap's pixels with its geometry.
  void Install(TPixelMemory&& block, std::vector<TRGBQuad>&& palette, int w, int h, TPixelFormat pf);
  void AllocateBlock(int width, int height, TPixelFormat pf, bool zeroed);

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pf24bit;
  int64_t stride_ = 0;
  TPixelMemory pixels_;
  std::vector<TRGBQuad> palette_;
  std::unique_ptr<TCanvas> canvas_;
  uint64_t changeCounter_ = 0;
  TLifeToken lifeToken_;
};
