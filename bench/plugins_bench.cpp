// The filter plug-in that comes with the editor ("Invert") run on a
// 6000 x 4000 background the way the menu runs it, hand-over included: the
// background copied into shared memory, the runner process started, the
// plug-in run there, and the tiles it wrote copied back (the host is kept
// from one run to the next, as the editor keeps its one). The peer is ImageMagick's -negate on the same
// picture with MAGICK_THREAD_LIMIT=1; the goal is at most 2 x.
#include "dialogs/dialog_host.h"
#include "dialogs/plugin_filter_run.h"
#include "pixel/pixlib.h"
#include "pixel_peers.h"

namespace {

using namespace pixelbench;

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

const TPSPluginInfo& InvertFilter() {
  static TPSPluginList list;
  if (list.Count() == 0) list.LoadFile(VARDO_INVERT_FILTER);
  return list.Items(0);
}

void BM_InvertPlugin(benchmark::State& state) {
  SetPluginRunnerPath(VARDO_PLUGIN_RUNNER);
  const PeerFiles& f = PeerFiles::Get();
  Compare(
      state,
      [](TBitmap& b) {
        // One host for every run, as the editor keeps one.
        static TPSFilterHost filters;
        static TByteMap mask;
        TBenchHost host(b);
        if (RunPluginOnDocument(host, filters, mask, InvertFilter(), false) != TPluginRunResult::Finished)
          std::abort();
      },
      f.Magick(), "convert-im6.q16 -negate (one thread)",
      {"MAGICK_THREAD_LIMIT=1 convert-im6.q16 " + f.Path("in.mpc") + " -negate " + f.Path("out.mpc")},
      f.MagickCopy());
}

}  // namespace

BENCHMARK(BM_InvertPlugin)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
