// Tone adjustments, a film filter and rotation by any angle on a 6000 x 4000
// picture, each beside the same operation of a peer tool run in the same
// process on the same picture:
//   levels and hue/saturation   vips (linear; sRGB2HSV, linear, HSV2sRGB)
//   film filter                 vips (linear: the filter colour multiplied in)
//   rotation by 10 degrees      convert-im6.q16 -rotate
// The peers read and write their own memory-mapped formats (.v, .mpc) in a
// folder under /dev/shm, so their time is the operation plus process start
// and one write of the result. Counters: ours_ms, peer_ms and ratio (ours /
// peer; below 1 is faster than the peer), and peer_op_ms and ratio_op, the
// same against the peer's time less a run of commands that only copy the
// picture.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pixel/film_filters.h"
#include "pixel/pixlib.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photograph-like picture: smooth gradients with fine texture, every hue.
void FillPicture(TBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += 3) {
      const int n = ((x * 7919) ^ (y * 104729)) & 15;
      p[0] = uint8_t((x * 255 / kWidth + n) & 255);
      p[1] = uint8_t((y * 255 / kHeight + 2 * n) & 255);
      p[2] = uint8_t(((x + y) * 255 / (kWidth + kHeight) + 3 * n) & 255);
    }
  }
}

const TBitmap& Input() {
  static std::unique_ptr<TBitmap> bmp = [] {
    auto b = std::make_unique<TBitmap>(kWidth, kHeight, pf24bit);
    FillPicture(*b);
    return b;
  }();
  return *bmp;
}

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The input written once as PPM and converted into each peer's own format.
class PeerFiles {
 public:
  static PeerFiles& Get() {
    static PeerFiles files;
    return files;
  }
  ~PeerFiles() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  const fs::path& Folder() const { return folder_; }
  std::string Path(const char* name) const { return (folder_ / name).string(); }
  bool Vips() const { return vips_; }
  // n commands that copy the input in the peer's own format.
  std::vector<std::string> VipsCopies(int n) const {
    return std::vector<std::string>(size_t(n), "vips copy " + Path("in.v") + " " + Path("copy.v"));
  }
  std::vector<std::string> MagickCopy() const {
    return {"convert-im6.q16 " + Path("in.mpc") + " " + Path("copy.mpc")};
  }
  bool Magick() const { return magick_; }

 private:
  PeerFiles() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    folder_ = base / ("vardo-effects-bench-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    WritePpm(Path("in.ppm"));
    vips_ = HaveTool("vips") && Run("vips copy " + Path("in.ppm") + " " + Path("in.v"));
    magick_ = HaveTool("convert-im6.q16") && Run("convert-im6.q16 " + Path("in.ppm") + " " + Path("in.mpc"));
  }

  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  void WritePpm(const std::string& path) const {
    const TBitmap& in = Input();
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << in.Width() << " " << in.Height() << "\n255\n";
    std::vector<char> row(size_t(in.Width()) * 3);
    for (int y = 0; y < in.Height(); ++y) {
      const uint8_t* p = in.ScanLine(y);
      for (int x = 0; x < in.Width(); ++x, p += 3) {
        row[size_t(x) * 3] = char(p[2]);
        row[size_t(x) * 3 + 1] = char(p[1]);
        row[size_t(x) * 3 + 2] = char(p[0]);
      }
      out.write(row.data(), std::streamsize(row.size()));
    }
  }

  fs::path folder_;
  bool vips_ = false, magick_ = false;
};

// The best of three runs of the peer's commands, in milliseconds; 0 when a
// command fails.
double PeerMilliseconds(const std::vector<std::string>& commands) {
  double best = std::numeric_limits<double>::max();
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    for (const std::string& c : commands)
      if (std::system((c + " >/dev/null 2>&1").c_str()) != 0) return 0;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// Runs our operation on a fresh copy of the input each iteration and the
// peer's commands, and reports both and their ratio. The peer's baseline
// (the same number of commands that only copy the picture: process start,
// reading and writing) is measured too; ratio_op compares with the peer's
// time above that baseline, the operation alone.
void Compare(benchmark::State& state, const std::function<void(TBitmap&)>& ours, bool peerAvailable,
             const char* peerName, const std::vector<std::string>& peerCommands,
             const std::vector<std::string>& baselineCommands) {
  TBitmap work;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(Input());
    state.ResumeTiming();
    const auto start = Clock::now();
    ours(work);
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    benchmark::ClobberMemory();
  }
  const double oursMs = total / double(state.iterations());
  state.counters["ours_ms"] = oursMs;
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
  if (!peerAvailable) {
    state.SetLabel(std::string(peerName) + " missing");
    return;
  }
  const double peerMs = PeerMilliseconds(peerCommands);
  if (peerMs <= 0) {
    state.SetLabel(std::string(peerName) + " failed");
    return;
  }
  state.counters["peer_ms"] = peerMs;
  state.counters["ratio"] = oursMs / peerMs;
  const double baseMs = PeerMilliseconds(baselineCommands);
  if (baseMs > 0 && peerMs > baseMs) {
    state.counters["peer_op_ms"] = peerMs - baseMs;
    state.counters["ratio_op"] = oursMs / (peerMs - baseMs);
  }
  state.SetLabel(std::string("vs ") + peerName);
}

void BM_Levels(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  // Levels 20..230: v -> (v - 20) x 255 / 210, clamped.
  // The negative offset goes in quotes with a leading space, so that it is
  // not taken for an option.
  const double a = 255.0 / 210, b = -20 * a;
  Compare(
      state, [&](TBitmap& p) { pix.ApplyLevelsCommon(p, 0, 0, kWidth, kHeight, 20, 230, 0); }, f.Vips(), "vips",
      {"vips linear " + f.Path("in.v") + " " + f.Path("levels.v") + " " + std::to_string(a) + " \" " +
       std::to_string(b) + "\" --uchar"},
      f.VipsCopies(1));
}
BENCHMARK(BM_Levels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HueSaturation(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  // Hue turned by 30 degrees, saturation raised by a quarter.
  Compare(
      state, [&](TBitmap& p) { pix.HueSaturation(p, 0, 0, kWidth, kHeight, 30, 0, 25); }, f.Vips(), "vips",
      {"vips sRGB2HSV " + f.Path("in.v") + " " + f.Path("hsv.v"),
       "vips linear " + f.Path("hsv.v") + " " + f.Path("hsv2.v") + " \"1 1.25 1\" \"21 0 0\" --uchar",
       "vips HSV2sRGB " + f.Path("hsv2.v") + " " + f.Path("huesat.v")},
      f.VipsCopies(3));
}
BENCHMARK(BM_HueSaturation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilmFilter(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  const int index = 27;  // "Kodak Wratten #85"
  const TFilmFilter& filter = FilmFilters[index];
  // At strength 80: each channel times (0.2 + 0.8 x colour / 255).
  const auto factor = [](int c) { return std::to_string(0.2 + 0.8 * c / 255.0); };
  Compare(
      state,
      [&](TBitmap& p) {
        std::string description, name, filterClass;
        TColor colour;
        pix.FilterSim(description, name, filterClass, colour, p, 0, 0, kWidth, kHeight, 80, false, 0, index);
      },
      f.Vips(), "vips",
      {"vips linear " + f.Path("in.v") + " " + f.Path("film.v") + " \"" + factor(filter.Red) + " " +
       factor(filter.Green) + " " + factor(filter.Blue) + "\" \"0 0 0\" --uchar"},
      f.VipsCopies(1));
}
BENCHMARK(BM_FilmFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateTenDegrees(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  // Our angles turn counter-clockwise; ImageMagick's turn clockwise.
  Compare(
      state, [&](TBitmap& p) { pix.RotateSmooth(p, true, 10 * 3.14159265358979 / 180, kWidth / 2, kHeight / 2); },
      f.Magick(), "convert-im6.q16 -rotate",
      {"convert-im6.q16 " + f.Path("in.mpc") + " -rotate -10 " + f.Path("rotated.mpc")}, f.MagickCopy());
}
BENCHMARK(BM_RotateTenDegrees)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
