#pragma once
// What the pixel benchmarks share: a 6000 x 4000 photograph-like input, the
// input written once in each peer tool's own memory-mapped format (.v for
// vips, .mpc for ImageMagick) in a folder under /dev/shm, and Compare,
// which times our operation on a fresh copy of the input and the peer's
// commands in the same run. Counters: ours_ms, peer_ms and ratio (ours /
// peer; below 1 is faster than the peer), and peer_op_ms and ratio_op, the
// same against the peer's time less a run of commands that only copy the
// picture (process start, reading and writing).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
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

#include "platform/bitmap.h"

namespace pixelbench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photograph-like picture: smooth gradients with fine texture, every hue.
inline void FillPicture(TBitmap& bmp) {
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

inline const TBitmap& Input() {
  static std::unique_ptr<TBitmap> bmp = [] {
    auto b = std::make_unique<TBitmap>(kWidth, kHeight, pf24bit);
    FillPicture(*b);
    return b;
  }();
  return *bmp;
}

inline bool HaveTool(const char* name) {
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
    folder_ = base / ("vardo-pixel-bench-" + std::to_string(getpid()));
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
inline double PeerMilliseconds(const std::vector<std::string>& commands) {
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
inline void Compare(benchmark::State& state, const std::function<void(TBitmap&)>& ours, bool peerAvailable,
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

}  // namespace pixelbench
