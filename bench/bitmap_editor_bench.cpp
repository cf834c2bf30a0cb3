// The bitmap editor on a 6000 x 4000 picture: automatic levels, the unsharp
// mask and Quick Fix, each beside an independent tool run on the same picture
// in the same run. The peers run as commands, so their time includes reading
// and writing the picture; a plain copy through the same tool is timed too
// and taken off, and both ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pixel/bitmap_editor.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photograph-like picture: smooth shading, a colour cast, fine texture
// and some edges, deterministic.
void FillPhoto(TBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += 3) {
      const int shade = 30 + 170 * y / bmp.Height() + ((x / 400 + y / 300) % 2) * 25;
      const int texture = ((x * 7 + y * 13) ^ (x * y)) & 15;
      p[0] = uint8_t(std::min(255, shade + texture + 18));  // bluish
      p[1] = uint8_t(std::min(255, shade + texture));
      p[2] = uint8_t(std::min(255, shade * 9 / 10 + texture));
    }
  }
}

const TBitmap& Source() {
  static std::unique_ptr<TBitmap> bmp = [] {
    auto b = std::make_unique<TBitmap>(kWidth, kHeight, pf24bit);
    FillPhoto(*b);
    return b;
  }();
  return *bmp;
}

// Seconds per iteration of each entry, for the ratios.
std::map<std::string, double>& Times() {
  static std::map<std::string, double> t;
  return t;
}

void Record(benchmark::State& state, const std::string& name, double seconds) {
  state.SetIterationTime(seconds);
  auto& t = Times()[name];
  t = t == 0 ? seconds : std::min(t, seconds);
}

// The picture as PPM (ImageMagick) and as a vips file, written once.
fs::path PeerDir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vardo_bench_bmpeditor_" + std::to_string(getpid()));
    fs::create_directories(d);
    const TBitmap& b = Source();
    FILE* f = std::fopen((d / "in.ppm").c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", b.Width(), b.Height());
    std::vector<uint8_t> row(size_t(b.Width()) * 3);
    for (int y = 0; y < b.Height(); ++y) {
      const uint8_t* p = b.ScanLine(y);
      for (int x = 0; x < b.Width(); ++x) {
        row[size_t(x) * 3] = p[x * 3 + 2];
        row[size_t(x) * 3 + 1] = p[x * 3 + 1];
        row[size_t(x) * 3 + 2] = p[x * 3];
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    if (std::system(("vips copy " + (d / "in.ppm").string() + " " + (d / "in.v").string() + " >/dev/null 2>&1").c_str()) != 0)
      std::fprintf(stderr, "vips is missing: its entries will be skipped\n");
    return d;
  }();
  return dir;
}

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// One peer entry: runs the command (in and out replaced by the files).
void RunPeer(benchmark::State& state, const std::string& name, const std::string& tool, const std::string& command) {
  if (!HaveTool(tool)) {
    state.SkipWithError((tool + " is not installed").c_str());
    return;
  }
  const fs::path dir = PeerDir();
  std::string cmd = command;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"IN.ppm", (dir / "in.ppm").string()},
                                   {"OUT.ppm", (dir / "out.ppm").string()},
                                   {"IN.v", (dir / "in.v").string()},
                                   {"OUT.v", (dir / "out.v").string()}})
    for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), value);
  cmd += " >/dev/null 2>&1";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError(("failed: " + cmd).c_str());
      return;
    }
    Record(state, name, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

// One entry of ours: a fresh copy of the picture per iteration (not timed).
template <typename Op>
void RunOurs(benchmark::State& state, const std::string& name, Op op) {
  TBitmap work;
  Tbitmapeditor ed;
  for (auto _ : state) {
    work.Assign(Source());
    const auto t0 = std::chrono::steady_clock::now();
    op(ed, work);
    Record(state, name, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// Automatic levels: the per-channel bounds of the histogram, then the stretch.
void AutoLevels(Tbitmapeditor& ed, TBitmap& b) {
  const TbeLevels l = ed.GetLevels(b, WholeArea(b), false);
  uint32_t lows = 0, highs = 0;
  for (int i = 0; i < 3; ++i) {
    lows |= uint32_t(l.Low[size_t(i)]) << (8 * i);
    highs |= uint32_t(l.High[size_t(i)]) << (8 * i);
  }
  ed.StretchColors(b, WholeArea(b), lows, highs);
}

// Radius 1.15 of our kernel (exp(-t^2 / 1.5)) is a Gaussian of sigma 1.0.
constexpr double kUnsharpRadius = 1.15;

void BM_AutoLevels(benchmark::State& s) { RunOurs(s, "auto levels", AutoLevels); }
void BM_AutoLevels_ImageMagick(benchmark::State& s) {
  RunPeer(s, "im auto levels", "convert-im6.q16", "convert-im6.q16 IN.ppm -channel RGB -contrast-stretch 0.15%x0.02% OUT.ppm");
}
void BM_UnsharpMask(benchmark::State& s) {
  RunOurs(s, "unsharp", [](Tbitmapeditor& ed, TBitmap& b) { ed.UnsharpMask(b, WholeArea(b), kUnsharpRadius, 100, 0); });
}
void BM_UnsharpMaskThreshold(benchmark::State& s) {
  RunOurs(s, "unsharp threshold",
          [](Tbitmapeditor& ed, TBitmap& b) { ed.UnsharpMask(b, WholeArea(b), kUnsharpRadius, 100, 6); });
}
void BM_Sharpen_Vips(benchmark::State& s) { RunPeer(s, "vips sharpen", "vips", "vips sharpen IN.v OUT.v --sigma 1.0"); }
void BM_Copy_Vips(benchmark::State& s) { RunPeer(s, "vips copy", "vips", "vips copy IN.v OUT.v"); }
void BM_Unsharp_ImageMagick(benchmark::State& s) {
  RunPeer(s, "im unsharp", "convert-im6.q16", "convert-im6.q16 IN.ppm -unsharp 0x1+1+0 OUT.ppm");
}
void BM_Copy_ImageMagick(benchmark::State& s) {
  RunPeer(s, "im copy", "convert-im6.q16", "convert-im6.q16 IN.ppm OUT.ppm");
}
void BM_QuickFix(benchmark::State& s) {
  RunOurs(s, "quick fix", [](Tbitmapeditor& ed, TBitmap& b) { ed.QuickFix(b, WholeArea(b), false, 0); });
}
void BM_QuickFixWithSettings(benchmark::State& s) {
  RunOurs(s, "quick fix panel", [](Tbitmapeditor& ed, TBitmap& b) {
    int h = 0, g = 0, c = 0, sat = 0, cast = 0, flash = 0, hi = 0;
    ed.QuickFixWithSettings(b, WholeArea(b), true, false, h, g, c, sat, cast, flash, hi);
  });
}
// Not the same correction: ImageMagick's own automatic levels and gamma, as
// a yardstick for a chain of whole-picture analyses and adjustments.
void BM_AutoLevelGamma_ImageMagick(benchmark::State& s) {
  RunPeer(s, "im auto level+gamma", "convert-im6.q16", "convert-im6.q16 IN.ppm -auto-level -auto-gamma OUT.ppm");
}

BENCHMARK(BM_AutoLevels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AutoLevels_ImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UnsharpMask)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnsharpMaskThreshold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sharpen_Vips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Copy_Vips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Unsharp_ImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Copy_ImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_QuickFix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuickFixWithSettings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AutoLevelGamma_ImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void PrintRatio(const char* ours, const char* peer, const char* copy) {
  const auto& t = Times();
  if (!t.count(ours) || !t.count(peer)) return;
  const double o = t.at(ours), p = t.at(peer);
  std::printf("%-20s %8.1f ms | %-22s %8.1f ms | ours / peer %.2f", ours, o * 1e3, peer, p * 1e3, o / p);
  if (copy && t.count(copy) && p > t.at(copy))
    std::printf(" | peer less its plain copy %.1f ms, ours / that %.2f", (p - t.at(copy)) * 1e3, o / (p - t.at(copy)));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nRatios (best iteration each):\n");
  PrintRatio("auto levels", "im auto levels", "im copy");
  PrintRatio("unsharp", "vips sharpen", "vips copy");
  PrintRatio("unsharp", "im unsharp", "im copy");
  PrintRatio("unsharp threshold", "vips sharpen", "vips copy");
  PrintRatio("quick fix", "im auto level+gamma", "im copy");
  PrintRatio("quick fix panel", "im auto level+gamma", "im copy");
  std::error_code ec;
  fs::remove_all(PeerDir(), ec);
  return 0;
}
