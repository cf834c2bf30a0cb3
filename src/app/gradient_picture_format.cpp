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

void SetParameters(TIOParamsVals& params) {
  params.BITSPERSAMPLE = 8;
  params.SAMPLESPERPIXEL = 3;
  params.WIDTH = kGradientPictureWidth;
  params.HEIGHT = kGradientPictureHeight;
  params.SetDPIX(kGradientPictureDPI);
  params.SetDPIY(kGradientPictureDPI);
}

}  // namespace

void ReadGradientPicture(TStream& /*stream*/, TIEBitmap& bitmap, TIOParamsVals& params, bool /*preview*/,
                         TIEProgressRec& progress) {
  // The picture and its parameters come first; the file is read after them,
  // so a file that breaks off leaves the stops read until then painted. A
  // preview takes the same steps.
  SetParameters(params);
  bitmap.Allocate(kGradientPictureWidth, kGradientPictureHeight, ieRGB24);
  bitmap.Fill(double(clWhite));
  // The reader reads the file the component names, as a text file; a
  // picture handed over without a file name is no gradient it can read.
  if (params.FILENAME.empty()) throw EReadError("A gradient picture is read from its file only");
  TLineReader lines(params.FILENAME);
  const int count = lines.Next();
  lines.Next();  // the blend mode, not shown
  int64_t x = 0;
  for (int i = 0; i < count; ++i) {
    // Red, green and blue (each taken as a byte), the spacing and the
    // transparency (not shown); the bar covers x_i to x_i + spacing_i.
    const uint8_t red = uint8_t(lines.Next()), green = uint8_t(lines.Next()), blue = uint8_t(lines.Next());
    const int64_t spacing = lines.Next();
    lines.Next();
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(x + spacing, kGradientPictureWidth);
    if (right > left)
      bitmap.FillRect(int(left), 0, int(right - 1), kGradientPictureHeight - 1, double(RGB(red, green, blue)));
    x += spacing;
  }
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
