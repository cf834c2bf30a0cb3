// Camera raw decoding beside LibRaw's own dcraw_emu on the same file: a
// synthetic 24 MP DNG (6000 x 4000 Bayer mosaic) opened the way the editor
// opens raw pictures (the load/save component and the dcrawlib.dll plug-in:
// bilinear interpolation, 8-bit output through our white point and curve),
// against "dcraw_emu -q 0 -W" writing its 8-bit picture to /dev/null. The
// entry reports the peer's time and ours / peer as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/imageio/synthetic_dng.h"
#include "imageio/camera_raw.h"
#include "imageio/format_plugins.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "peer_timing.h"
#include "platform/dynamic_library.h"

namespace fs = std::filesystem;

namespace {

TBenchScratch& Scratch() {
  static TBenchScratch s("camera_raw");
  return s;
}

const fs::path& Dng() {
  static const fs::path file = [] {
    dng::Options o;
    o.width = 6000;
    o.height = 4000;
    const std::vector<uint8_t> bytes = dng::Build(o);
    const fs::path f = Scratch().folder / "shot.dng";
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return f;
  }();
  return file;
}

void BM_DecodeDng24MP(benchmark::State& state) {
  IEInitialize();
  // The plug-in beside the program (build/), as the editor registers it.
  const std::string plugin = (fs::path(ExecutableDirectory()).parent_path() / kRawPluginLibrary).string();
  RemoveFileFormat(ioRAW);
  if (RegisterIEXPlugin(plugin) == 0) {
    state.SkipWithError(("no raw plug-in at " + plugin).c_str());
    return;
  }
  const fs::path file = Dng();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.LoadFromFile(file);
    if (io.Aborting) state.SkipWithError(io.AbortReason.c_str());
    benchmark::DoNotOptimize(image.GetScanline(0));
    total += MsSince(t0);
  }
  const double ours = total / double(state.iterations());
  const double peer = PeerMs("dcraw_emu -q 0 -W -Z - '" + file.string() + "' > /dev/null 2>&1");
  state.counters["dcraw_emu_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  IEFinalize();
}

}  // namespace

BENCHMARK(BM_DecodeDng24MP)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
