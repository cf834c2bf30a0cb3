#pragma once
// A PNG picture held as rows of samples, read and written through libpng,
// and the graphic class that wraps it. The editor uses it to read PNG files
// with alpha into 32-bit bitmaps and to write 8-, 24- and 32-bit bitmaps.
//
// In 32-bit bitmaps the fourth byte is a transparency (0 opaque, 255
// invisible); PNG alpha is its inverse. Reading leaves the transparency in
// the rows, CopyFromBitmap puts standard alpha there, and the class keeps
// track of which one its rows hold, so that both roads write correct files.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphic.h"
#include "platform/string_list.h"

class TCanvas;
class TStream;

// PNG colour types.
enum TPngColorType { pctGray = 0, pctRGB = 2, pctPalette = 3, pctGrayAlpha = 4, pctRGBAlpha = 6 };

struct TPngTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  friend bool operator==(const TPngTime&, const TPngTime&) = default;
};

struct TPngPaletteEntry {
  uint8_t Red = 0, Green = 0, Blue = 0;
  friend bool operator==(const TPngPaletteEntry&, const TPngPaletteEntry&) = default;
};

class TPngImage {
 public:
  TPngImage() = default;
  TPngImage(const TPngImage&) = delete;
  TPngImage& operator=(const TPngImage&) = delete;

  // The holders of an image made with new: 1 after construction; Release
  // destroys the image when the count falls to 0 or less. Graphics that
  // share one image hold one count each.
  void AddRef() { ++refCount_; }
  void Release();
  int RefCount() const { return refCount_; }

  // Reads a PNG: "Is not a valid PNG !" when the first bytes are not a PNG
  // signature; a file the library refuses raises EInvalidGraphic with the
  // library's message; stream errors pass through. Palette and grey
  // pictures become RGB when ExpandToRGB is set, transparency chunks become
  // alpha, 16-bit samples are reduced to 8 bits, and alpha is held inverted
  // (as transparency). A read that fails before the picture data keeps what
  // the image held; one that fails in it keeps the rows read so far.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::filesystem::path& fileName);
  // Writes the rows as a PNG (nothing but the header and the texts when
  // there are no rows).
  void SaveToStream(TStream& stream);
  // Replaces the file only when the whole PNG was written.
  void SaveToFile(const std::filesystem::path& fileName);

  // Draws the rows into the bitmap at (x, y), growing it as needed; its
  // format follows the channels: 1 -> 8 bits (with the palette when there is
  // one), 2 -> 16, 3 -> 24, 4 -> 32 bits with the fourth byte the
  // transparency.
  void CopyToBitmap(TBitmap& target, int x, int y) const;
  // Takes an 8-bit (grey or palette), 24-bit or 32-bit bitmap; other formats
  // raise EInvalidGraphicOperation "Unsupported bitmap format".
  void CopyFromBitmap(const TBitmap& source);
  // Draws the picture at the canvas origin.
  void Draw(TCanvas& canvas) const;

  int BitDepth() const { return bitDepth_; }
  int Channels() const { return channels_; }
  int ColorType() const { return colorType_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int InterlaceMethod() const { return interlaceMethod_; }
  int CompressionMethod() const { return compressionMethod_; }
  int FilterMethod() const { return filterMethod_; }
  int RowBytes() const { return rowBytes_; }
  int InterlacePasses() const { return interlacePasses_; }
  double FileGamma() const { return fileGamma_; }
  double ScreenGamma() const { return screenGamma_; }
  TColor BackgroundColor() const { return backgroundColor_; }
  bool HasBackground() const { return hasBackground_; }
  const std::array<TPngPaletteEntry, 256>& Palette() const { return palette_; }
  int PaletteCount() const { return paletteCount_; }
  // Row y of the samples, or nullptr outside the picture.
  const uint8_t* Row(int y) const;
  bool Empty() const { return pixels_.empty(); }

  // Row filters allowed when writing (none, sub, up = 8 + 16 + 32).
  int FilterMask = 56;
  // Deflate level used when writing.
  int CompressionLevel = 3;
  bool ExpandToRGB = true;
  std::string Author, Description, Software, Title;
  // Every text chunk read, as key=text.
  TStringList Texts;
  TPngTime TimeStamp;
  // Called for every row the library reads (row, pass).
  std::function<void(int row, int pass)> ReadRowHandler;
  TGraphicProgressEvent OnProgress;

 private:
  friend struct TPngReadState;
  friend struct TPngWriteState;
  void Progress(TProgressStage stage, int percent, const std::string& message);
  void MakeRowTable();

  int bitDepth_ = 0;
  int channels_ = 0;
  int colorType_ = pctRGB;
  int width_ = 0, height_ = 0;
  int interlaceMethod_ = 0, compressionMethod_ = 0, filterMethod_ = 0;
  TColor backgroundColor_ = 0;
  bool hasBackground_ = false;
  int rowBytes_ = 0;
  double fileGamma_ = 0, screenGamma_ = 0;
  int interlacePasses_ = 0;
  std::array<TPngPaletteEntry, 256> palette_{};
  int paletteCount_ = 0;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t*> rows_;
  // The fourth (or second) sample holds transparency rather than alpha.
  bool alphaInverted_ = false;
  int refCount_ = 1;
};

// The time of the last row progress report of any PNG read or write, in
// milliseconds of the steady clock (0 at start). Rows report "Running" at most
// once per 101 ms across all reads and writes.
int64_t PngLastProgressReport();
void SetPngLastProgressReport(int64_t ms);

// The graphic class over a shared TPngImage.
class TPngGraphic : public TGraphic {
 public:
  TPngGraphic();
  // Releases the image.
  ~TPngGraphic() override;
  TPngGraphic(const TPngGraphic&) = delete;
  TPngGraphic& operator=(const TPngGraphic&) = delete;
  // Releases its own image and shares the source's (one more count).
  void Assign(const TPngGraphic& source);

  TPngImage* Image() const { return image_; }

  bool GetEmpty() const override { return !image_; }
  int GetWidth() const override { return image_ ? image_->Width() : 0; }
  int GetHeight() const override { return image_ ? image_->Height() : 0; }
  // "Cannot set width on a TPngGraphic" / "... height ...".
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  // Draws at the canvas origin; the rectangle is not used.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  void LoadFromFile(const std::filesystem::path& fileName) override;
  void SaveToFile(const std::filesystem::path& fileName) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // The clipboard is not supported: "Cannot load a TPngGraphic from the
  // Clipboard" / "Cannot save a TPngGraphic to the Clipboard".
  void LoadFromClipboardFormat();
  void SaveToClipboardFormat();

 private:
  TPngImage* image_ = nullptr;
};
