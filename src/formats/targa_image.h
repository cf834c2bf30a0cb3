#pragma once
// The Targa picture class: a picture kept as two 32-bit bitmaps, the image
// and its alpha mask, written as an uncompressed (or, after reading a
// run-length file, run-length) true-colour Targa file, and read from the
// common Targa image types.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphic.h"

// The 18-byte header of the last file read.
struct TTargaHeader {
  uint8_t IDLength = 0;
  uint8_t ColorMapType = 0;
  uint8_t ImageType = 0;
  uint16_t ColorMapStart = 0;
  uint16_t ColorMapLength = 0;
  uint8_t ColorMapEntrySize = 0;
  uint16_t XOrigin = 0, YOrigin = 0;
  uint16_t Width = 0, Height = 0;
  uint8_t PixelDepth = 0;
  uint8_t AlphaBits = 0;
  bool TopToBottom = false;
  bool RightToLeft = false;
};

class TTarga : public TGraphic {
 public:
  // Private clipboard format number of Targa data blocks.
  static constexpr int kClipboardFormat = 20;

  TTarga();
  ~TTarga() override;

  // The picture and its alpha mask; callers assign pictures to the image
  // directly. Both stay 32 bits deep whatever is assigned to them.
  TBitmap& Image() { return image_; }
  TBitmap& AlphaMask() { return mask_; }
  // The mask takes the bitmap (nullptr empties it); OnTargaChange follows.
  void SetAlphaMask(const TBitmap* mask);

  // Uncompressed depth: 1 = 16, 2 = 24, 3 = 32 bits (alpha from the mask's
  // blue byte), anything else 24.
  uint8_t SaveDepth = 0;
  // 5 writes run-length true colour (type 10, 24 bits); reading sets it from
  // the file: 0 no data, 1 colour-mapped, 2 true colour, 3 grey, 4 to 6 their
  // run-length forms.
  uint8_t SaveKind = 0;
  bool HasAlpha() const { return hasAlpha_; }
  const TTargaHeader& Header() const { return header_; }
  const std::string& ImageID() const { return imageID_; }

  std::function<void(TTarga&)> OnTargaChange;

  // Both bitmaps of another Targa picture.
  void Assign(const TTarga& source);

  // A name ending in ".bmp" (any case) writes the image as a BMP file; any
  // other writes a Targa file.
  void SaveToFile(const std::filesystem::path& fileName) override;
  void SaveToStream(TStream& stream) override;
  // Reads types 1, 2, 3, 9, 10 and 11; other types and depths leave both
  // bitmaps blank at the header's size. Short data raises EReadError.
  void LoadFromStream(TStream& stream) override;
  // Stretches the image over the rectangle.
  void Draw(TCanvas& canvas, const TRect& rect) override;

  bool GetEmpty() const override { return image_.Empty(); }
  // The size of the last header read (0 before any read).
  int GetWidth() const override { return header_.Width; }
  int GetHeight() const override { return header_.Height; }
  void SetWidth(int) override {}
  void SetHeight(int) override {}

  // The clipboard format (kClipboardFormat) and its data block: the stream
  // size as a 32-bit little-endian value, then the Targa stream.
  void SaveToClipboardFormat(int& format, std::vector<uint8_t>& data);
  // Accepts only the Targa format with data; false otherwise.
  bool LoadFromClipboardFormat(int format, const std::vector<uint8_t>& data);

 protected:
  void Changed() override;

 private:
  void KeepThirtyTwoBits();
  void WriteUncompressed(TStream& stream);
  void WriteRunLength(TStream& stream);

  TBitmap image_;
  TBitmap mask_;
  bool adjusting_ = false;
  bool hasAlpha_ = false;
  TTargaHeader header_;
  std::string imageID_;
  std::array<TRGBQuad, 256> colorMap_{};
};
