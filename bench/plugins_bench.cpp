// The filter plug-in that comes with the editor ("Invert") run on a
// 6000 x 4000 background the way the menu runs it, hand-over included: the
// background copied into shared memory, the runner process started, the
// plug-in run there, and the tiles it wrote copied back (the host is kept
// from one run to the next, as the editor keeps its one). The peer is
// ImageMagick's -negate on the same picture with MAGICK_THREAD_LIMIT=1; the
// goal is at most 2 x.
#include "dialog_bench_host.h"
#include "dialogs/plugin_filter_run.h"
#include "pixel_peers.h"

namespace {

using namespace pixelbench;

// The bench host with the background the harness hands over (a run on the
// background reads nothing else of the document).
class TBenchHost : public TBenchDialogHost {
 public:
  TBenchHost() : TBenchDialogHost(1, 1, "plugins") {}
  TBitmap* Picture = nullptr;
  TBitmap& Background() override { return *Picture; }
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
        static TBenchHost host;
        static TPSFilterHost filters;
        static TByteMap mask;
        host.Picture = &b;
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
