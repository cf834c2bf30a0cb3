#pragma once
// Pictures, JPEG files with EXIF blocks and environment guards for the
// browser tests.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_support.h"
#include "imageio/imaging_io.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"

namespace browsertest {

// A picture filled by colour(x, y) -> {r, g, b}.
struct RGB3 {
  uint8_t r = 0, g = 0, b = 0;
};
inline std::unique_ptr<TIEBitmap> Picture(int w, int h, const std::function<RGB3(int, int)>& colour) {
  auto b = std::make_unique<TIEBitmap>(w, h, ieRGB24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      const RGB3 c = colour(x, y);
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
  }
  return b;
}
inline std::unique_ptr<TIEBitmap> Solid(int w, int h, RGB3 c) {
  return Picture(w, h, [c](int, int) { return c; });
}
// Four quadrants of clearly different colours: red top-left, green top-right,
// blue bottom-left, yellow bottom-right. Turns and mirrors are easy to see.
inline RGB3 QuadrantColour(int x, int y, int w, int h) {
  const bool right = x >= w / 2, bottom = y >= h / 2;
  if (!right && !bottom) return {220, 20, 20};
  if (right && !bottom) return {20, 200, 20};
  if (!right && bottom) return {20, 20, 220};
  return {230, 230, 20};
}
inline std::unique_ptr<TIEBitmap> Quadrants(int w, int h) {
  return Picture(w, h, [w, h](int x, int y) { return QuadrantColour(x, y, w, h); });
}

inline RGB3 PixelAt(TIEBitmap& b, int x, int y) {
  const uint8_t* p = b.GetScanline(y) + 3 * x;
  return {p[2], p[1], p[0]};
}
// Within tol on every channel (JPEG is lossy).
inline bool Near(RGB3 a, RGB3 b, int tol = 40) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

inline bool WriteJpeg(const std::filesystem::path& path, TIEBitmap& picture, int quality = 90) {
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  io.Params().JPEG_QUALITY = quality;
  io.SaveToFile(path);
  return !io.Aborting;
}

// Writes the picture as JPEG, then an EXIF block with the orientation, the
// capture date and the thumbnail (when given).
inline bool WriteJpegWithExif(const std::filesystem::path& path, TIEBitmap& picture, TIEBitmap* thumbnail,
                              int orientation, const std::string& dateTimeOriginal = "2004:05:06 12:34:56") {
  if (!WriteJpeg(path, picture)) return false;
  TImagingIO io;
  TIOParamsVals& p = io.Params();
  p.EXIF_HASEXIF = true;
  p.SetEXIF_ORIENTATION(orientation);
  p.EXIF_DATETIMEORIGINAL = dateTimeOriginal;
  p.EXIF_MAKE = "Vardo Test Camera";
  if (thumbnail) {
    // `thumbnail` is the form the file should store; the parameters hold a
    // thumbnail as shown, which the writer turns back by the orientation.
    p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
    p.EXIF_THUMBNAIL->Assign(thumbnail);
    ApplyEXIFOrientation(*p.EXIF_THUMBNAIL, orientation);
  }
  return io.InjectJpegEXIF(path);
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Sets an environment variable for the lifetime of the guard.
class TEnvGuard {
 public:
  TEnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~TEnvGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  TEnvGuard(const TEnvGuard&) = delete;
  TEnvGuard& operator=(const TEnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Whether this process holds a POSIX record lock on the file, as the kernel
// lists it in /proc/locks (looking never opens the file, so it cannot drop
// the locks it looks for).
inline bool HoldsRecordLock(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: POSIX  ADVISORY  READ 4242 fe:00:1234 128 128"
    std::istringstream in(line);
    std::string id, kind, advisory, mode, device;
    long pid = 0;
    if (!(in >> id >> kind >> advisory >> mode >> pid >> device) || kind != "POSIX" || pid != ::getpid()) continue;
    const size_t colon = device.rfind(':');
    if (colon != std::string::npos && device.substr(colon + 1) == std::to_string(st.st_ino)) return true;
  }
  return false;
}

// A picture as red, green, blue bytes, for comparing with what another
// program shows.
struct TShown {
  int w = 0, h = 0;
  std::string rgb;
};

// What ImageMagick shows of a file after `operations` (empty when it fails).
inline TShown ShownByImageMagick(const std::filesystem::path& file, const std::string& operations) {
  std::string out;
  TShown shown;
  if (testsupport::RunCommand("convert-im6.q16 '" + file.string() + "' " + operations + " -depth 8 ppm:-", &out) != 0)
    return shown;
  // "P6\nW H\n255\n" then the bytes.
  std::istringstream in(out);
  std::string magic;
  int maxval = 0;
  in >> magic >> shown.w >> shown.h >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) return {};
  shown.rgb = out.substr(size_t(in.tellg()));
  if (shown.rgb.size() != size_t(shown.w) * shown.h * 3) return {};
  return shown;
}

// The mean difference of the channels; -1 when the sizes differ.
inline double Difference(const TShown& a, const TShown& b) {
  if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return -1;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(uint8_t(a.rgb[i])) - int(uint8_t(b.rgb[i])));
  return sum / double(a.rgb.size());
}

// The quantisation tables of a JPEG file in natural (row by row) order, by
// table number.
inline std::map<int, std::vector<int>> JpegQuantTables(const std::filesystem::path& file) {
  static const int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  const std::string b = ReadFile(file);
  auto at = [&](size_t i) { return i < b.size() ? int(uint8_t(b[i])) : -1; };
  std::map<int, std::vector<int>> tables;
  size_t i = 2;
  while (at(i) == 0xFF && at(i + 1) != 0xDA && at(i + 1) >= 0) {
    const size_t length = size_t(at(i + 2) << 8 | at(i + 3));
    if (at(i + 1) == 0xDB) {
      size_t k = i + 4;
      while (k < i + 2 + length) {
        const bool wide = at(k) >> 4;
        std::vector<int>& t = tables[at(k) & 15];
        t.assign(64, 0);
        ++k;
        for (int n = 0; n < 64; ++n, k += wide ? 2 : 1) t[size_t(kZigZag[n])] = wide ? at(k) << 8 | at(k + 1) : at(k);
      }
    }
    i += 2 + length;
  }
  return tables;
}

}  // namespace browsertest
