// The ".gdt" gradient reader on arbitrary bytes: it must load a gradient or
// throw one of its read errors, and never store more stops than the
// caller's arrays hold. A gradient it loads must draw, and must come
// back unchanged after a save and a second load.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pixel/gradients.h"
#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

std::filesystem::path ScratchFile(const char* name) {
  return std::filesystem::temp_directory_path() / ("vardo-fuzz-" + std::to_string(getpid()) + "-" + name);
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path in = ScratchFile("in.gdt"), out = ScratchFile("out.gdt");
  WriteFile(in, data, size);

  // A caller's arrays hold a fixed number of stops; a file with more is
  // refused before anything is stored.
  constexpr int kRoom = 64;
  Tmypix pix;
  int stops = 0, mode = 0;
  std::vector<TRGBTriple> colors(kRoom);
  std::vector<int> positions(kRoom), transparencies(kRoom);
  try {
    gradient::ReadGradientStopCount(in);
    pix.LoadGradient(in, stops, mode, colors, positions, transparencies);
  } catch (const EReadError&) {
    return 0;
  } catch (const EConvertError&) {
    return 0;
  }
  if (stops > kRoom) std::abort();
  const int n = std::max(stops, 0);

  Tmultigradient g{std::vector<TRGBTriple>(colors.begin(), colors.begin() + n),
                   std::vector<int>(positions.begin(), positions.begin() + n),
                   std::vector<int>(transparencies.begin(), transparencies.begin() + n)};
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(24, 16);
  pix.DrawMultiGradient(picture, 0, 0, 24, 16, 0, 0, 24, 16, g, 50, 50, 0.5, TPixelBlendMode(mode), 0, gtlinear);
  pix.DrawMultiGradient(picture, -3, -2, 30, 20, 0, 0, 24, 16, g, 25, 75, 0, TPixelBlendMode(mode), 1, gtcircular);

  pix.SaveGradient(out, stops, mode, colors, positions, transparencies);
  int stops2 = 0, mode2 = 0;
  std::vector<TRGBTriple> colors2(kRoom);
  std::vector<int> positions2(kRoom), transparencies2(kRoom);
  pix.LoadGradient(out, stops2, mode2, colors2, positions2, transparencies2);
  if (stops2 != stops || mode2 != mode) std::abort();
  for (int i = 0; i < n; ++i)
    if (colors2[i].rgbtRed != colors[i].rgbtRed || colors2[i].rgbtGreen != colors[i].rgbtGreen ||
        colors2[i].rgbtBlue != colors[i].rgbtBlue || positions2[i] != positions[i] ||
        transparencies2[i] != transparencies[i])
      std::abort();
  return 0;
}
