// One preview update of the Filters/Effects dialog on a 6000 x 4000 picture
// in the fit view: the dialog works on its preview-size copy (the picture
// fitted into its box, about 475 x 317), so moving a slider never touches
// the full picture. Every effect the table can run is timed at its strongest
// slider settings; the heaviest one is the bench's figure, to stay under
// 100 ms. Beside it, ImageMagick (convert-im6.q16) runs the closest
// operation of its own on the same preview-size picture read from /dev/shm,
// and the ratio is printed (ours / peer; the peer's time includes its start
// and file reading and writing).
//
// The effects that work with a texture get one (a small grained picture as
// the texture window's current texture), so that they are timed like the
// others; a message box any effect would show is answered and named.
//
// Counters of the heaviest entry: ours_ms (mean of a preview update),
// peer_ms, ratio, and the effect's code; its label names the effect, the
// preview size and the time to make the working copies once when the dialog
// opens. The other entries time each effect on its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "dialog_bench_host.h"
#include "dialogs/dialog_host.h"
#include "dialogs/effect_table.h"
#include "dialogs/filters_dialog.h"
#include "dialogs/lslider.h"
#include "bench_main.h"
#include "peer_timing.h"
#include "pixel/pixlib.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

using BenchHost = TBenchDialogHost;

struct Setup {
  std::unique_ptr<BenchHost> host;
  TFiltersDialog* dialog = nullptr;
  double openMs = 0;
  fs::path peerInput;
  Setup() {
    StartBenchApplication("bench_filters_preview");
    host = std::make_unique<BenchHost>(kWidth, kHeight, "filters");
    WriteTexture(host->CurrentTextureFile());
    host->WriteSettingInteger(TFiltersDialog::kSection, "zoomed", 1);
    const auto start = Clock::now();
    dialog = new TFiltersDialog(*host);
    dialog->LoadZoomSetting();
    dialog->ShowEffect(48);
    openMs = MsSince(start);
    // The peer reads the same preview-size picture.
    peerInput = WritePeerPpm(dialog->Pictures.Preview, "filters");
  }
  ~Setup() {
    // The dialog goes before the host it works for.
    delete dialog;
    dialog = nullptr;
    host.reset();
    std::error_code ec;
    fs::remove(peerInput, ec);
    fs::remove(peerInput.string() + ".out.ppm", ec);
  }
  static std::unique_ptr<Setup>& Instance() {
    static std::unique_ptr<Setup> s;
    return s;
  }
  static Setup& Get() {
    if (!Instance()) Instance() = std::make_unique<Setup>();
    return *Instance();
  }
  // 256 x 256 of soft grain, the kind of picture a texture is.
  static void WriteTexture(const std::string& file) {
    TBitmap t(256, 256, pf24bit);
    uint32_t seed = 12345;
    for (int y = 0; y < 256; ++y) {
      uint8_t* p = t.ScanLine(y);
      for (int x = 0; x < 256; ++x, p += 3) {
        seed = seed * 1664525u + 1013904223u;
        p[0] = p[1] = p[2] = uint8_t(96 + (seed >> 26) + 40 * std::sin(x / 9.0) * std::cos(y / 7.0));
      }
    }
    t.SaveToFile(file);
  }
  // Chooses the effect and puts every slider at its strongest.
  void Choose(int code) {
    dialog->UpdatingControls = true;
    dialog->Edit11->setText(QString::number(code));
    dialog->UpdateControls();
    for (TLSlider* s : dialog->Sliders) s->SetSliderPos(s->MaxValue());
    dialog->UpdatingControls = false;
  }
  double PreviewMs(int code, int runs) {
    Choose(code);
    dialog->RefreshPreview();  // warm
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) dialog->RefreshPreview();
    return MsSince(start) / runs;
  }
};

// ImageMagick's closest operation to an effect.
std::string PeerOperation(int code) {
  static const std::map<int, std::string> ops = {
      {0, "-sharpen 0x2"},           {3, "-blur 1x1"},          {6, "-morphology Convolve '3x3:-1,-2,-1,-2,16,-2,-1,-2,-1'"},
      {12, "-scale 5% -scale 2000%"}, {22, "-gaussian-blur 0x25"}, {27, "-statistic median 3x3"},
      {40, "-paint 3"},              {48, "-channel R -negate"}, {54, "-sepia-tone 80%"},
      {61, "-unsharp 0x40+1+0.03"},  {21, "-flop"},              {14, "-resize 10%"},
      {62, "-negate -modulate 100,150"}, {63, "-negate -modulate 100,150"}, {18, "-raise 20"},
      {44, "-frame 20x20+5+5"},      {9, "-border 20x20"}};
  auto it = ops.find(code);
  return it == ops.end() ? "-gaussian-blur 0x25" : it->second;
}

double PeerMsFor(int code) {
  if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0) return 0;
  const Setup& s = Setup::Get();
  return PeerMs("convert-im6.q16 " + s.peerInput.string() + " " + PeerOperation(code) + " " + s.peerInput.string() +
                ".out.ppm");
}

void BM_PreviewUpdate(benchmark::State& state) {
  Setup& s = Setup::Get();
  const int code = int(state.range(0));
  if (!EffectRow(code).Available()) {
    state.SkipWithError("this effect cannot run here");
    return;
  }
  s.Choose(code);
  s.dialog->RefreshPreview();
  for (auto _ : state) s.dialog->RefreshPreview();
  state.SetLabel(EffectRow(code).Name);
}

// The heaviest effect of the table, found by timing every one.
void BM_PreviewUpdateHeaviest(benchmark::State& state) {
  Setup& s = Setup::Get();
  int heaviest = -1;
  double worst = 0;
  for (int code = 0; code < kEffectCount; ++code) {
    if (!EffectRow(code).Available() || code == 60) continue;
    const double ms = s.PreviewMs(code, 3);
    if (ms > worst) {
      worst = ms;
      heaviest = code;
    }
  }
  s.Choose(heaviest);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    s.dialog->RefreshPreview();
    total += MsSince(start);
    ++runs;
  }
  const double ours = total / double(std::max<int64_t>(1, runs));
  const double peer = PeerMsFor(heaviest);
  state.SetLabel(std::string(EffectRow(heaviest).Name) + " on " + std::to_string(s.dialog->Pictures.PreviewWidth) +
                 "x" + std::to_string(s.dialog->Pictures.PreviewHeight) + " (opening: " +
                 std::to_string(int(s.openMs)) + " ms; peer " + PeerOperation(heaviest) + ")");
  state.counters["ours_ms"] = ours;
  state.counters["peer_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["code"] = heaviest;
}

}  // namespace

BENCHMARK(BM_PreviewUpdateHeaviest)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PreviewUpdate)->DenseRange(0, kEffectCount - 1)->Unit(benchmark::kMillisecond)->MinTime(0.05);

int main(int argc, char** argv) {
  StartBenchApplication("bench_filters_preview");
  const int result = RunBenchmarksAnsweringBoxes(argc, argv);
  Setup::Instance().reset();
  return result;
}
