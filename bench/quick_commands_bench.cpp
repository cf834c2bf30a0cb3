// One-click commands through the engine on a 6000 x 4000 background, beside
// ImageMagick on the same picture: "Auto Contrast" (-auto-level), "Remove
// Chroma Noise" (-enhance, ImageMagick's closest noise filter), and the
// Transformations dialog's full-size Rotate by 10 degrees (-rotate 10 with
// MAGICK_THREAD_LIMIT=1, the goal being at most 1.5 x). Then what one slider
// move costs in the fit view of the Transformations and Light studio dialogs
// on a 12 MP picture (the goal: well within 100 ms).
#include <numbers>

#include "dialogs/command_codes.h"
#include "dialogs/dialog_host.h"
#include "dialogs/dialog_protocol.h"
#include "dialogs/light_studio.h"
#include "dialogs/quick_commands.h"
#include "dialogs/transformations.h"
#include "pixel/pixlib.h"
#include "pixel_peers.h"

namespace {

using namespace pixelbench;

// The main window as the engine sees it: the background only.
class TBenchHost : public TDialogHost {
 public:
  explicit TBenchHost(TBitmap& background) : background_(background) {}
  bool ProjectLoaded() const override { return true; }
  int PictureWidth() const override { return background_.Width(); }
  int PictureHeight() const override { return background_.Height(); }
  TRect WorkArea() const override { return {0, 0, background_.Width(), background_.Height()}; }
  int ImageLayerCount() const override { return 0; }
  int CurrentImageLayer() const override { return 0; }
  TRect LayerBounds(int) const override { return {}; }
  TBitmap& Background() override { return background_; }
  const TBitmap& Composite() override { return background_; }
  bool SelectionActive() const override { return false; }
  TSelectionCells SelectionMask() const override { return {}; }
  std::string InstanceTempFolder() const override { return "/nonexistent/"; }
  void LoadLayerBitmap(bool, int, TBitmap&) override {}
  void SaveLayerBitmap(int, TBitmap&) override {}
  void PushUndo(int) override {}
  void RefreshPicture(bool) override {}
  void SetPictureUnchanged(bool) override {}
  void DisableMainWindows() override {}
  void EnableMainWindows() override {}
  TColor CurrentColor() const override { return 0; }
  void SetCurrentColor(TColor) override {}
  Tmypix& PixelLib() override { return pix_; }

 private:
  TBitmap& background_;
  Tmypix pix_;
};

void RunCode(TBitmap& picture, int code) {
  TBenchHost host(picture);
  TQuickCommands engine(host);
  engine.RunQuickCommand(code);
}

std::vector<std::string> Magick(const std::string& operation, bool oneThread = false) {
  const PeerFiles& f = PeerFiles::Get();
  return {std::string(oneThread ? "MAGICK_THREAD_LIMIT=1 " : "") + "convert-im6.q16 " + f.Path("in.mpc") + " " +
          operation + " " + f.Path("out.mpc")};
}

void BM_AutoContrast(benchmark::State& state) {
  Compare(state, [](TBitmap& b) { RunCode(b, qcAutoContrast); }, PeerFiles::Get().Magick(), "convert-im6.q16",
          Magick("-auto-level"), PeerFiles::Get().MagickCopy());
}

void BM_RemoveChromaNoise(benchmark::State& state) {
  Compare(state, [](TBitmap& b) { RunCode(b, qcRemoveChromaNoise); }, PeerFiles::Get().Magick(), "convert-im6.q16",
          Magick("-enhance"), PeerFiles::Get().MagickCopy());
}

void BM_TransformRotate10(benchmark::State& state) {
  Compare(
      state,
      [](TBitmap& b) {
        TTransformInputs in;
        in.Code = tcRotate;
        in.Values = {100, 0, 0, 0};  // tenths of a degree, clockwise like -rotate 10
        Tmypix pix;
        TransformPicture(pix, in, b, nullptr);
      },
      PeerFiles::Get().Magick(), "convert-im6.q16 (one thread)", Magick("-rotate 10", true),
      PeerFiles::Get().MagickCopy());
}

// The fit view's working copy of a 12 MP picture (4240 x 2832) in the
// Transformations dialog's 255 x 255 box, and one preview computed on it.
const TBitmap& FitPreview12MP() {
  static std::unique_ptr<TBitmap> preview = [] {
    auto b = std::make_unique<TBitmap>(4240, 2832, pf24bit);
    FillPicture(*b);
    FitPreviewBitmap(*b, 255, 255);
    return b;
  }();
  return *preview;
}

void BM_TransformFitPreview12MP(benchmark::State& state) {
  const TBitmap& preview = FitPreview12MP();
  const double s = double(preview.Width()) / 4240;
  Tmypix pix;
  TBitmap work;
  for (auto _ : state) {
    work.Assign(preview);
    TTransformInputs in;
    in.Code = state.range(0);
    in.Values = {300, 20, 40, 50};
    in.Scale = s;
    TransformPicture(pix, in, work, nullptr);
    benchmark::ClobberMemory();
  }
}

void BM_LightFitPreview12MP(benchmark::State& state) {
  const TBitmap& preview = FitPreview12MP();
  Tmypix pix;
  TBitmap work;
  for (auto _ : state) {
    work.Assign(preview);
    TLightInputs in;
    in.Effect = int(state.range(0));
    in.S = {2000, 1400, 45, 300, 400, 120, 30, 20};
    in.Scale = double(preview.Width()) / 4240;
    ApplyLight(pix, in, work, {0, 0, work.Width(), work.Height()});
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_AutoContrast)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemoveChromaNoise)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TransformRotate10)->Unit(benchmark::kMillisecond)->Iterations(3);
// Every transformation code, and the three light effects.
BENCHMARK(BM_TransformFitPreview12MP)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightFitPreview12MP)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
