#include "app/gradient_picture_format.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "pixel/gradients.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/types.h"

namespace {

// One bar as it lands on the picture: columns [Left, Right) of a colour.
struct TBar {
  int Left = 0, Right = 0;
  TColor Color = clWhite;
};

// The file's lines one after another (CR LF or LF); a missing line is an
// error like a line that is no number.
class TLineReader {
 public:
  explicit TLineReader(const std::string& fileName) : in_(fileName, std::ios::binary) {
    if (!in_) throw EFOpenError("Cannot open file \"" + fileName + "\"");
  }
  int Next() {
    std::string line;
    if (!std::getline(in_, line)) throw EReadError("Gradient file ends before its last stop");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return gradient::ParseGradientInt(line);
  }

 private:
  std::ifstream in_;
};

// Every line is read before anything is drawn: the stop count, the blend
// mode (not shown), then per stop red, green and blue (each taken as a
// byte), the spacing and the transparency (not shown). The bar of stop i
// covers x_i to x_i + spacing_i; x_(i+1) = x_i + spacing_i.
std::vector<TBar> ReadBars(const std::string& fileName) {
  TLineReader lines(fileName);
  const int count = lines.Next();
  lines.Next();  // the blend mode
  std::vector<TBar> bars;
  int64_t x = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t red = uint8_t(lines.Next()), green = uint8_t(lines.Next()), blue = uint8_t(lines.Next());
    const int64_t spacing = lines.Next();
    lines.Next();  // the transparency
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(x + spacing, kGradientPictureWidth);
    if (right > left) bars.push_back(TBar{int(left), int(right), RGB(red, green, blue)});
    x += spacing;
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
  const std::vector<TBar> bars = ReadBars(params.FILENAME);
  SetParameters(params);
  if (preview) return;
  bitmap.Allocate(kGradientPictureWidth, kGradientPictureHeight, ieRGB24);
  bitmap.Fill(double(clWhite));
  for (const TBar& bar : bars)
    bitmap.FillRect(bar.Left, 0, bar.Right - 1, kGradientPictureHeight - 1, double(bar.Color));
  progress.Report(100);
}

void RegisterGradientPictureFormat() {
  if (GetFormatRecord(ioGDT) != nullptr) return;
  TIEFormatRecord r;
  r.FileType = ioGDT;
  r.FullName = kGradientFormatName;
  r.Extensions = "gdt";
  r.Internal = false;
  r.DialogPage = 0;
  r.ReadFunction = ReadGradientPicture;
  r.DetectFunction = [](TStream&, TIEFormatId) { return false; };
  AddFileFormat(r);
}
