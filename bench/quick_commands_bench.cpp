// One-click commands through the engine on a 6000 x 4000 background, beside
// ImageMagick on the same picture: "Auto Contrast" (-auto-level), "Remove
// Chroma Noise" (-enhance, ImageMagick's closest noise filter), and the
// full-size smooth rotation by 10 degrees that the Rotate transformation uses
// (-rotate 10 with MAGICK_THREAD_LIMIT=1, the goal being at most 1.5 x).
#include <numbers>

#include "dialogs/command_codes.h"
#include "dialogs/dialog_host.h"
#include "dialogs/quick_commands.h"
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

void BM_RotateSmooth10(benchmark::State& state) {
  Compare(
      state,
      [](TBitmap& b) { Tmypix().RotateSmooth(b, true, 10 * std::numbers::pi / 180, b.Width() / 2, b.Height() / 2); },
      PeerFiles::Get().Magick(), "convert-im6.q16 (one thread)", Magick("-rotate 10", true),
      PeerFiles::Get().MagickCopy());
}

}  // namespace

BENCHMARK(BM_AutoContrast)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemoveChromaNoise)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RotateSmooth10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
