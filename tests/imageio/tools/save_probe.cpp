// Saves a picture over the same file again and again, so that a script can
// kill the process at random moments and check what is left on the disk.
//
//   save_probe FILE [SAVES [WIDTH HEIGHT]]
//
// The format follows FILE's extension. SAVES 0 (the default) saves until the
// process is killed. Two different pictures take turns, so that the file on
// the disk is always one of two whole pictures. Exit status 0 when every
// save was reported done, 1 otherwise. "saving" on the standard output says
// that the pictures are made and the saves begin.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: save_probe FILE [SAVES [WIDTH HEIGHT]]\n");
    return 2;
  }
  const std::string file = argv[1];
  const long saves = argc > 2 ? std::atol(argv[2]) : 0;
  const int width = argc > 4 ? std::atoi(argv[3]) : 3000;
  const int height = argc > 4 ? std::atoi(argv[4]) : 2000;
  if (width <= 0 || height <= 0) return 2;

  IEInitialize();
  TIEBitmap pictures[2];
  for (int k = 0; k < 2; ++k) {
    pictures[k].Allocate(width, height, ieRGB24);
    // Noise over a gradient: compressors have work to do and every save
    // takes long enough to be caught halfway.
    uint32_t seed = 12345u + uint32_t(k);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = pictures[k].GetScanline(y);
      for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const uint8_t noise = uint8_t(seed >> 27);
        row[3 * x] = uint8_t(x * 255 / width) ^ noise;
        row[3 * x + 1] = uint8_t(y * 255 / height) + noise;
        row[3 * x + 2] = uint8_t(k ? 200 : 40) - noise;
      }
    }
  }
  // The pictures are ready: from here on the process is saving.
  std::printf("saving\n");
  std::fflush(stdout);
  bool allDone = true;
  for (long n = 0; saves == 0 || n < saves; ++n) {
    TImagingIO io;
    io.SetAttachedIEBitmap(&pictures[n % 2]);
    io.SaveToFile(file);
    if (io.Aborting) {
      std::fprintf(stderr, "save %ld failed: %s\n", n + 1, io.AbortReason.c_str());
      allDone = false;
    }
  }
  return allDone ? 0 : 1;
}
