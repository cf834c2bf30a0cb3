// The Regulations dialog's adjustments at full size on a 6000 x 4000
// picture, beside ImageMagick in one thread on the same picture:
//   Gamma & Levels (shadows 26, highlights 26, gamma slider 10)
//     MAGICK_THREAD_LIMIT=1 convert-im6.q16 -level 10%,90%,1.2
// and the fit-view preview of Hue / Saturation (what one slider move costs
// on a 12 MP picture). The peers and counters: bench/pixel_peers.h.
#include "dialogs/adjustment_table.h"
#include "dialogs/dialog_protocol.h"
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

}  // namespace

BENCHMARK_MAIN();
