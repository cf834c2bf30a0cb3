#pragma once
// What the codec benches share: a photograph-like test picture and the time
// of a peer program run on the same input.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "imaging/ie_bitmap.h"

// Smooth shapes with fine grain, so that it compresses and quantises like a
// photograph. Kept in memory; the same for the same seed.
inline void FillPhotoLike(TIEBitmap& b, int width, int height, uint32_t seed) {
  b.SetFileThreshold(INT64_MAX);
  b.SetLocation(ieInMemory);
  b.Allocate(width, height, ieRGB24);
  const double scaleX = width / 8.5, scaleY = height / 8.0;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 29) - 4;
      const double u = x / scaleX, v = y / scaleY;
      const double base = 128 + 60 * std::sin(u + 0.7 * v) + 40 * std::cos(1.3 * v - 0.4 * u);
      for (int c = 0; c < 3; ++c) {
        const int value = int(base + 25 * std::sin(u * (c + 1) * 0.9 + v * 0.3 * c)) + grain;
        row[3 * x + c] = uint8_t(std::clamp(value, 0, 255));
      }
    }
  }
}

// Fastest of `runs` runs of a shell command, in milliseconds; 0 when it fails.
inline double PeerMs(const std::string& command, int runs = 3) {
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best == 0 || ms < best) best = ms;
  }
  return best;
}

// Milliseconds since `start`.
inline double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A folder of the bench's own under the temporary folder, removed when the
// program ends.
struct TBenchScratch {
  std::filesystem::path folder;
  explicit TBenchScratch(const std::string& name)
      : folder(std::filesystem::temp_directory_path() / ("vardo-" + name + "-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder);
  }
  ~TBenchScratch() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};
