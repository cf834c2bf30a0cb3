#include "formats/icon_writer.h"

#include <cstring>
#include <vector>

#include "formats/color_reduction.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

void PutU16(std::vector<uint8_t>& v, int x) {
  v.push_back(uint8_t(x & 0xFF));
  v.push_back(uint8_t((x >> 8) & 0xFF));
}

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

void TIconWriter::SaveIconToFile(const TIcon& icon, const std::filesystem::path& fileName) {
  TMemoryStream stream;
  WriteIconToStream(stream, icon, false);
  stream.SaveToFile(fileName);
}

void TIconWriter::WriteIconToStream(TStream& stream, const TIcon& icon, bool withLengthPrefix) {
  // Both halves are needed: an icon without its mask has no valid bitmap to
  // write the transparency from.
  if (icon.Empty() || icon.Mask.Empty()) throw EInvalidGraphic("Bitmap image is not valid");
  const int w = icon.Width(), h = icon.Height();

  // The 8-bit colour image and its table.
  TBitmap colour;
  colour.Assign(icon.Color);
  if (colour.PixelFormat() != pf8bit) colour.SetPixelFormat(pf8bit);
  std::vector<TRGBQuad> table = colour.Palette();
  table.resize(256, TRGBQuad{0, 0, 0, 0});

  const int64_t colourRow = RowByteCount(w, 8, 32), maskRow = RowByteCount(w, 1, 32);
  const uint32_t infoSize = 40 + 4 * 256;
  const uint32_t colourBits = uint32_t(colourRow * h), maskBits = uint32_t(maskRow * h);
  const uint32_t imageSize = infoSize + colourBits + maskBits;

  std::vector<uint8_t> out;
  out.reserve(size_t(22 + imageSize + 4));
  if (withLengthPrefix) PutU32(out, 22 + imageSize);
  // Directory header and its one entry.
  PutU16(out, 0);
  PutU16(out, 1);
  PutU16(out, 1);
  out.push_back(uint8_t(w & 0xFF));
  out.push_back(uint8_t(h & 0xFF));
  out.push_back(8);  // planes x bits per pixel of the colour image
  out.push_back(0);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU32(out, imageSize);
  PutU32(out, 22);
  // The colour image's header with the height of colour and mask rows.
  PutU32(out, 40);
  PutU32(out, uint32_t(w));
  PutU32(out, uint32_t(2 * h));
  PutU16(out, 1);
  PutU16(out, 8);
  PutU32(out, 0);
  PutU32(out, colourBits);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);
  for (const TRGBQuad& q : table) out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
  // Colour rows, bottom row first.
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* s = colour.ScanLine(y);
    out.insert(out.end(), s, s + w);
    out.insert(out.end(), size_t(colourRow - w), 0);
  }
  // Mask rows, bottom row first: a set bit is transparent.
  const bool maskFits = icon.Mask.Width() >= w && icon.Mask.Height() >= h;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(size_t(maskRow), 0);
    if (maskFits)
      for (int x = 0; x < w; ++x) {
        const TColor c = icon.Mask.GetPixel(x, y);
        if (GetRValue(c) + GetGValue(c) + GetBValue(c) > 384) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      }
    out.insert(out.end(), row.begin(), row.end());
  }
  stream.WriteBuffer(out.data(), int64_t(out.size()));
}
