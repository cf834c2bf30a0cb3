// The Regulations dialog's adjustments at full size on a 6000 x 4000
// picture, beside ImageMagick in one thread on the same picture:
//   Gamma & Levels (shadows 26, highlights 26, gamma slider 10)
//     MAGICK_THREAD_LIMIT=1 convert-im6.q16 -level 10%,90%,1.2
// and the fit-view preview of Hue / Saturation (what one slider move costs
// on a 12 MP picture): the adjustment alone, and the whole update of the
// Regulations dialog while its slider is dragged, beside ImageMagick's
// -modulate on the same preview-size picture (its time includes its start
// and file reading and writing). The peers and counters: bench/pixel_peers.h.
#include <QApplication>
#include <cstdio>

#include "dialog_bench_host.h"
#include "dialogs/adjustment_table.h"
#include "dialogs/dialog_protocol.h"
#include "dialogs/lslider.h"
#include "dialogs/regulations_dialog.h"
#include "peer_timing.h"
#include "pixel_peers.h"

namespace {

using namespace pixelbench;

TPreviewPlace WholePlace(const TBitmap& b) {
  TPreviewPlace p;
  p.R = {0, 0, b.Width(), b.Height()};
  p.FullSize = true;
  return p;
}

void BM_GammaAndLevels(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  TAdjustmentInputs in;
  in.S1 = 10;
  in.S2 = 26;
  in.S3 = 26;
  Compare(
      state, [&](TBitmap& p) { RunAdjustment(acGammaLevels, p, WholePlace(p), in, pix); }, f.Magick(),
      "convert-im6.q16 -level (one thread)",
      {"MAGICK_THREAD_LIMIT=1 convert-im6.q16 " + f.Path("in.mpc") + " -level 10%,90%,1.2 " + f.Path("level.mpc")},
      f.MagickCopy());
}
BENCHMARK(BM_GammaAndLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

// One preview of the fit view: the 12 MP picture fitted into the dialog's
// 440 x 330 box, then Hue / Saturation on it.
void BM_HueSaturationFitPreview(benchmark::State& state) {
  Tmypix pix;
  TBitmap preview;
  preview.Assign(Input());
  FitPreviewBitmap(preview, 435, 325);
  TAdjustmentInputs in;
  in.S1 = 40;
  in.S2 = 10;
  in.S3 = 30;
  TBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(preview);
    state.ResumeTiming();
    RunAdjustment(acHueSaturation, work, WholePlace(work), in, pix);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HueSaturationFitPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// The Regulations dialog at Hue / Saturation in the fit view of a 12 MP
// picture: one drag step of the hue slider, as the slider's changing event
// runs it (the preview recomputed and shown).
struct DragSetup {
  std::unique_ptr<TBenchDialogHost> host;
  TRegulationsDialog* dialog = nullptr;
  std::string peerInput;
  DragSetup() {
    StartBenchApplication("bench_regulations");
    host = std::make_unique<TBenchDialogHost>(4000, 3000, "regulations");
    host->WriteSettingInteger(TRegulationsDialog::kSection, "zoomed", 1);
    dialog = new TRegulationsDialog(*host);
    dialog->LoadSettings();
    dialog->ShowAdjustment(acHueSaturation);
    peerInput = WritePeerPpm(dialog->Pictures.Preview, "regulations");
  }
  ~DragSetup() {
    std::remove(peerInput.c_str());
    std::remove((peerInput + ".out.ppm").c_str());
  }
  static DragSetup& Get() {
    static DragSetup s;
    return s;
  }
};

void BM_HueSaturationDragInDialog(benchmark::State& state) {
  DragSetup& s = DragSetup::Get();
  TRegulationsDialog& d = *s.dialog;
  d.Sliders[1]->SetSliderPos(10);
  d.Sliders[2]->SetSliderPos(30);
  int hue = -170;
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    hue = hue >= 170 ? -170 : hue + 7;
    const auto start = std::chrono::steady_clock::now();
    d.Sliders[0]->SetSliderPos(hue);
    d.rxSlider1Changing(d.Sliders[0], false);
    total += MsSince(start);
    ++runs;
  }
  const double ours = total / double(std::max<int64_t>(1, runs));
  state.counters["ours_ms"] = ours;
  state.counters["goal_ms"] = 100;
  double peer = 0;
  if (PeerFiles::Get().Magick())
    peer = PeerMs("convert-im6.q16 " + s.peerInput + " -modulate 105,130,140 " + s.peerInput + ".out.ppm");
  if (peer > 0) {
    state.counters["peer_ms"] = peer;
    state.counters["ratio"] = ours / peer;
  }
  state.SetLabel("preview " + std::to_string(d.Pictures.PreviewWidth) + "x" + std::to_string(d.Pictures.PreviewHeight) +
                 " of 4000x3000; peer convert-im6.q16 -modulate");
}
BENCHMARK(BM_HueSaturationDragInDialog)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
