#include "app/gradient_picture_format.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "pixel/gradients.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/text_utils.h"
#include "platform/types.h"

namespace {

// A gradient of 50 stops takes about 1.5 KB; anything much longer is not one.
constexpr int64_t kMaxGradientBytes = 64 * 1024;

struct TBar {
  uint8_t Red = 0, Green = 0, Blue = 0;
  int Width = 0;
};

std::string ReadText(TStream& stream) {
  const int64_t left = stream.Size() - stream.Position();
  if (left > kMaxGradientBytes) throw EReadError("Not a gradient file: it is too long");
  std::string text(size_t(std::max<int64_t>(left, 0)), '\0');
  text.resize(size_t(stream.Read(text.data(), int64_t(text.size()))));
  return text;
}

int Channel(std::string_view line) {
  const int v = gradient::ParseGradientInt(line);
  if (v < 0 || v > 255) throw EReadError("Gradient file: colour value " + std::to_string(v) + " is outside 0..255");
  return v;
}

// Every line is read and checked before anything is drawn.
std::vector<TBar> ReadBars(TStream& stream) {
  const std::string text = ReadText(stream);
  const std::vector<std::string> lines = SplitTextLines(text);
  if (lines.empty()) throw EReadError("Gradient file is empty");
  const int count = gradient::ParseGradientInt(lines[0]);
  if (count < kGradientPictureMinStops || count > kGradientPictureMaxStops)
    throw EReadError("Gradient file declares " + std::to_string(count) + " stops; a gradient has " +
                     std::to_string(kGradientPictureMinStops) + " to " + std::to_string(kGradientPictureMaxStops));
  const size_t needed = 2 + size_t(count) * 5;
  if (lines.size() < needed)
    throw EReadError("Gradient file ends before its last stop (" + std::to_string(lines.size()) + " of " +
                     std::to_string(needed) + " lines)");
  gradient::ParseGradientInt(lines[1]);  // the blend mode: read, not shown
  std::vector<TBar> bars(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const size_t at = 2 + size_t(i) * 5;
    bars[i].Red = uint8_t(Channel(lines[at]));
    bars[i].Green = uint8_t(Channel(lines[at + 1]));
    bars[i].Blue = uint8_t(Channel(lines[at + 2]));
    bars[i].Width = std::max(0, gradient::ParseGradientInt(lines[at + 3]));
    gradient::ParseGradientInt(lines[at + 4]);  // the transparency: read, not shown
  }
  return bars;
}

void SetParameters(TIOParamsVals& params) {
  params.BITSPERSAMPLE = 8;
  params.SAMPLESPERPIXEL = 3;
  params.WIDTH = kGradientPictureWidth;
  params.HEIGHT = kGradientPictureHeight;
  params.SetDPIX(kGradientPictureDPI);
  params.SetDPIY(kGradientPictureDPI);
}

}  // namespace

void ReadGradientPicture(TStream& /*stream*/, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                         TIEProgressRec& progress) {
  // The reader reads the file the component names, as a text file; a
  // picture handed over without a file name is no gradient it can read.
  if (params.FILENAME.empty()) throw EReadError("A gradient picture is read from its file only");
  TFileStream file(params.FILENAME, fmOpenRead);
  const std::vector<TBar> bars = ReadBars(file);
  SetParameters(params);
  if (preview) return;
  bitmap.Allocate(kGradientPictureWidth, kGradientPictureHeight, ieRGB24);
  bitmap.Fill(double(clWhite));
  int x = 0;
  for (const TBar& bar : bars) {
    const int right = int(std::min<int64_t>(int64_t(x) + bar.Width, kGradientPictureWidth));
    if (right > x) bitmap.FillRect(x, 0, right - 1, kGradientPictureHeight - 1, double(RGB(bar.Red, bar.Green, bar.Blue)));
    x = right;
  }
  progress.Report(100);
}

void RegisterGradientPictureFormat() {
  if (GetFormatRecord(ioGDT) != nullptr) return;
  TIEFormatRecord r;
  r.FileType = ioGDT;
  r.FullName = kGradientFormatName;
  r.Extensions = "GDT";
  r.Internal = false;
  r.DialogPage = 0;
  r.ReadFunction = ReadGradientPicture;
  r.DetectFunction = [](TStream&, TIEFormatId) { return false; };
  AddFileFormat(r);
}
