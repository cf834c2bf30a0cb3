#include "formats/drhalo_reader.h"

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "formats/reader_support.h"
#include "formats/rle_decoders.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

constexpr int kBlock = 512;

}  // namespace

bool TCUTGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  uint8_t h[6];
  const int64_t got = stream.Read(h, 6);
  // The platform's own stream read error, with where the file ends.
  if (got != 6)
    throw EReadError("Stream read error: the file ends inside its 6-byte header, after " +
                     std::to_string(std::max<int64_t>(got, 0)) + " bytes.");
  SetPixelFormat(pf8bit);
  TImageProperties& p = FProperties;
  p.Width = LittleEndian16(h);
  p.Height = LittleEndian16(h + 2);
  p.Scheme = ssIndexed;
  p.SampleBits = 8;
  p.SampleCount = 1;
  p.PixelBits = 8;
  p.Coding = ctRLE;
  return true;
}

std::vector<TRGBQuad> TCUTGraphic::ReadPaletteFile(const std::filesystem::path& fileName) {
  // No palette file: the grey ramp. One that is there but cannot be read
  // stops the load with the reason.
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec) || std::filesystem::is_directory(fileName, ec)) return {};
  std::vector<uint8_t> data;
  TFileStream file(fileName, fmOpenRead);
  // The palette needs at most 256 entries of 6 bytes in blocks of 512.
  const int64_t size = std::min<int64_t>(file.Size(), 8 * kBlock);
  data.resize(size_t(size));
  file.ReadBuffer(data.data(), size);
  if (data.size() < 14) return {};
  const int count = std::min(LittleEndian16(&data[12]) + 1, 256);
  std::vector<TRGBQuad> palette;
  size_t at = 40;
  for (int i = 0; i < count; ++i) {
    if (at % kBlock > kBlock - 6) at = (at / kBlock + 1) * kBlock;
    if (at + 6 > data.size()) break;  // a short file gives the entries it holds
    palette.push_back(TRGBQuad{data[at + 4], data[at + 2], data[at], 0});
    at += 6;
  }
  return palette;
}

void TCUTGraphic::LoadFromFile(const std::filesystem::path& fileName) {
  FPaletteFileName = fileName;
  FPaletteFileName.replace_extension(".pal");
  TGraphicReaderGraphic::LoadFromFile(fileName);
}

void TCUTGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  ReadProperties(stream, 0);
  stream.SetPosition(FStartPosition + 6);
  const int width = int(FProperties.Width), height = int(FProperties.Height);
  CheckPictureSize(width, height, kCUTLabel);
  Progress(psStarting, 0, reader_messages::kTransfering);
  // A load that raises reports no ending: the stage ends only with the rows.

  // Each row takes its 2-byte length and at least one 2-byte run packet per
  // 127 pixels: a file much shorter than that is refused before the picture
  // is sized, so that a few bytes cannot make a huge blank one.
  const int64_t leastRow = 2 + 2 * ((int64_t(width) + 126) / 127);
  CheckShortDataCost(leastRow * height, stream.Remaining(), width, height, 1, kCUTLabel,
                     "its coded rows", stream.Position());

  // The bitmap is sized before the palette comes: pixels no packet reaches
  // keep the index white had in the bitmap, and show that entry of the
  // picture's palette.
  SetPixelFormat(pf8bit);
  SetSize(width, height);
  std::vector<TRGBQuad> palette;
  if (!FPaletteFileName.empty()) palette = ReadPaletteFile(FPaletteFileName);
  if (palette.empty()) {
    palette.resize(256);
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  }
  SetPalette(palette);

  const int64_t size = stream.Remaining();
  std::unique_ptr<uint8_t[]> data(new uint8_t[size_t(size > 0 ? size : 1)]);
  stream.ReadBuffer(data.get(), size);
  const uint8_t* source = data.get();
  const uint8_t* const end = data.get() + size;
  TCUTRLEDecoder decoder;
  const uint8_t white = uint8_t(NearestPaletteIndex(clWhite));
  for (int y = 0; y < height; ++y) {
    uint8_t* line = ScanLine(y);
    const uint8_t* rowStart = source;
    decoder.DecodeData(source, line, end - source, width);
    if (decoder.RowCutShort()) {
      // A row whose packets the data cuts off, and every row after it, is
      // missing from the file: the picture keeps what was read, and what
      // the data does not reach is blank.
      FDamaged = true;
      std::fill(line, line + width, white);
      source = rowStart;
      decoder.DecodeData(source, line, end - source, width);
    }
    RowDone(y, height);
  }
  Progress(psEnding, 0);
  Changed();
}
