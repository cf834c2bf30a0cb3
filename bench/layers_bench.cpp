// Layers at a realistic size: a 6000 x 4000 background with five image
// layers recomposed once, and one undo step pushed and taken back.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <filesystem>
#include <string>

#include "app/compositing.h"
#include "app/document_state.h"
#include "app/image_layers.h"
#include "app/program_folders.h"
#include "app/undo_ring.h"

namespace {

namespace fs = std::filesystem;

// Times recomposing a 6000 x 4000 background under five half-size image layers, and one undo push
// followed by its undo. Each benchmark builds a Document, which wipes and recreates its own
// temporary folder, points the program's temporary folder at it and fills the background. The
// compositor and the undo ring both work on the same document state and layer operations.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

void Fill(TBitmap& b, int w, int h, TPixelFormat pf, int seed) {
  b.SetPixelFormat(pf);
  b.SetSize(w, h);
  // The 32-bit layers carry a fourth byte for alpha; the 24-bit background writes only three.
  const int bpp = pf == pf32bit ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += bpp) {
      p[0] = uint8_t(x + seed);
      p[1] = uint8_t(y + 2 * seed);
      p[2] = uint8_t(x ^ y);
      // Alpha is 255 on every third diagonal band of 16 x 16 cells; elsewhere it is (x + y) &
      // 0x7F, from 0 to 127. For example, x = 0, y = 0, seed 0 gives (0 + 0 + 0) % 3 == 0, so 255.
      if (bpp == 4) p[3] = uint8_t((x / 16 + y / 16 + seed) % 3 == 0 ? 255 : (x + y) & 0x7F);
    }
  }
  b.Changed();
}

// A run folder of its own and a loaded document of the benchmark's size.
struct Document {
  fs::path folder = fs::temp_directory_path() / "vardo_layers_bench";
  TDocumentState state;
  TLayerOps layers{state};
  Document() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The trailing slash is part of the value, so the folder can be joined with a file name
    // directly.
    InstanceTempFolder = folder.string() + "/";
    state.ResetForNewProject();
    Fill(*state.Background, kWidth, kHeight, pf24bit, 1);
    // Runs after Fill so it takes the 6000 x 4000 size that was just set.
    state.TakeBackgroundSize();
  }
  ~Document() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

void BM_ComposeFiveLayers(benchmark::State& st) {
  Document doc;
  const int modes[5] = {0, 3, 4, 1, 19};
  for (int i = 0; i < 5; ++i) {
    TBitmap layer;
    Fill(layer, kWidth / 2, kHeight / 2, pf32bit, 10 * i);
    doc.layers.AddImageLayer(layer, -1, "layer");
    // Each new layer is found at index i + 1 of ImageLayers.
    TImageLayerInfo& info = doc.state.ImageLayers[size_t(i + 1)];
    // Each layer is 3000 x 2000, so the last one, at (2800, 1600), ends at (5800, 3600), inside
    // the background; transparency runs from 0 to 40.
    info.X = i * 700;
    info.Y = i * 400;
    info.BlendMode = modes[i];
    info.Transparency = 10 * i;
  }
  TCompositor compositor(doc.state, doc.layers);
  for (auto _ : st) {
    compositor.ComposeLayers();
    benchmark::DoNotOptimize(doc.state.Composite->ScanLine(0));
  }
}
BENCHMARK(BM_ComposeFiveLayers)->Unit(benchmark::kMillisecond);

void BM_UndoPushAndPop(benchmark::State& st) {
  Document doc;
  TUndoRing ring(doc.state, doc.layers);
  for (auto _ : st) {
    ring.PushUndo(0);
    ring.Undo();
    // Each iteration waits for the undo slots, so no pending slot work carries into the next push.
    ring.WaitAllUndoSlots();
  }
}
BENCHMARK(BM_UndoPushAndPop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the writers report to the main thread
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
