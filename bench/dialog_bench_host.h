#pragma once
// The main window as the image-dialog benches see it: one photograph-like
// background of the given size (smooth shapes with fine grain), no layers,
// no selection, a run folder of its own under the temporary folder.
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/dialog_host.h"
#include "pixel/pixlib.h"

// The offscreen application the dialogs need, made once per program. It is
// never destroyed: at exit, Qt's own globals made while it ran go before a
// static object would, and its destructor would reach into them. A bench
// frees its windows before main returns.
inline void StartBenchApplication(const char* programName) {
  static QApplication* app = nullptr;
  if (app) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static std::string name = programName;
  static char* argv[] = {name.data(), nullptr};
  app = new QApplication(argc, argv);
}

// The picture (24 bits) as a binary PPM in /dev/shm, for a peer to read;
// returns its path. The caller removes it.
inline std::string WritePeerPpm(const TBitmap& p, const std::string& name) {
  const std::string path = "/dev/shm/vardo-" + name + "-bench-" + std::to_string(::getpid()) + ".ppm";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "P6\n%d %d\n255\n", p.Width(), p.Height());
    for (int y = 0; y < p.Height(); ++y) {
      const uint8_t* s = p.ScanLine(y);
      for (int x = 0; x < p.Width(); ++x, s += 3) {
        const uint8_t rgb[3] = {s[2], s[1], s[0]};
        std::fwrite(rgb, 1, 3, f);
      }
    }
    std::fclose(f);
  }
  return path;
}

class TBenchDialogHost : public TDialogHost {
 public:
  TBenchDialogHost(int width, int height, const std::string& name)
      : folder_(std::filesystem::temp_directory_path() / ("vardo-" + name + "-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    picture_.SetPixelFormat(pf24bit);
    picture_.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
      uint8_t* p = picture_.ScanLine(y);
      uint32_t seed = uint32_t(y) * 2654435761u;
      for (int x = 0; x < width; ++x, p += 3) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = int(seed >> 29) - 4;
        const double u = x / 700.0, v = y / 500.0;
        const int base = int(128 + 60 * std::sin(u + 0.7 * v) + 40 * std::cos(1.3 * v - 0.4 * u));
        p[0] = uint8_t(std::clamp(base + grain, 0, 255));
        p[1] = uint8_t(std::clamp(base + 30 + grain, 0, 255));
        p[2] = uint8_t(std::clamp(base - 30 + grain, 0, 255));
      }
    }
  }
  ~TBenchDialogHost() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  bool ProjectLoaded() const override { return true; }
  int PictureWidth() const override { return picture_.Width(); }
  int PictureHeight() const override { return picture_.Height(); }
  TRect WorkArea() const override { return {0, 0, picture_.Width(), picture_.Height()}; }
  int ImageLayerCount() const override { return 0; }
  int CurrentImageLayer() const override { return 0; }
  TRect LayerBounds(int) const override { return {}; }
  TBitmap& Background() override { return picture_; }
  const TBitmap& Composite() override { return picture_; }
  bool SelectionActive() const override { return false; }
  TSelectionCells SelectionMask() const override { return {}; }
  std::string InstanceTempFolder() const override { return folder_.string() + "/"; }
  void LoadLayerBitmap(bool, int, TBitmap&) override {}
  void SaveLayerBitmap(int, TBitmap&) override {}
  void PushUndo(int) override {}
  void RefreshPicture(bool) override {}
  void SetPictureUnchanged(bool) override {}
  void DisableMainWindows() override {}
  void EnableMainWindows() override {}
  TColor CurrentColor() const override { return RGB(200, 120, 40); }
  void SetCurrentColor(TColor) override {}
  Tmypix& PixelLib() override { return pix_; }

 private:
  std::filesystem::path folder_;
  TBitmap picture_;
  Tmypix pix_;
};
