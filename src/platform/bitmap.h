#pragma once
// The platform bitmap: a device-independent pixel block in one of seven
// formats, rows padded to 4 bytes and kept bottom-up in one block (row 0, the
// top row, lies last in memory), byte order blue, green, red(, 4th).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/types.h"

class TStream;
class TCanvas;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits per pixel of a format (pfDevice and pfCustom count as 24 and 0).
int BitsPerPixelOf(TPixelFormat pf);
// Bytes of one row of `width` pixels, padded to 4.
int64_t BytesPerScanLine(int width, int bitsPerPixel);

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
  uint8_t* Bits() { return pixels_.data(); }
  const uint8_t* Bits() const { return pixels_.data(); }
  int64_t ImageSize() const { return static_cast<int64_t>(pixels_.size()); }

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
  std::weak_ptr<const void> LifeToken() const {
    if (!lifeToken_) lifeToken_ = std::make_shared<char>(0);
    return lifeToken_;
  }

  // BMP file images: 14-byte file header, 40-byte info header, bottom-up,
  // palette for 8 bits and less, 32-bit pixels raw. Writing starts at the
  // stream's position and never shortens the stream. Reading also takes OS/2,
  // top-down, bit-field, V4/V5 headers and RLE8/RLE4, and throws EInvalidGraphic
  // on bad data, leaving the bitmap as it was. An empty bitmap writes nothing,
  // and a stream with nothing left loads an empty bitmap. After a load the
  // stream stands at the end of the image (its header's file size).
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);
  void SaveToFile(const std::filesystem::path& path) const;  // temporary file + rename
  void LoadFromFile(const std::filesystem::path& path);

 private:
  void Reallocate(int w, int h, TPixelFormat pf);

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pf24bit;
  int64_t stride_ = 0;
  std::vector<uint8_t> pixels_;
  std::vector<TRGBQuad> palette_;
  std::unique_ptr<TCanvas> canvas_;
  uint64_t changeCounter_ = 0;
  mutable std::shared_ptr<const void> lifeToken_;
};
