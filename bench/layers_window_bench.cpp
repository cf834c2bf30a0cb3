// The layer windows at realistic sizes, each beside a peer run on the same
// input in the same run:
// - "Apply Feather" of the alpha channel editor on a 6000 x 4000 layer (the
//   transparency read from the layer, feathered at strength 50, joined to the
//   colours) against ImageMagick blurring that transparency with sigma 6 in
//   one thread;
// - an opacity change in the Layers window on a 12-megapixel picture with
//   three full-size layers (recomposition, view and layer preview), against
//   ImageMagick composing the same three layers. The goal of that one is 200 ms.
// Counters: ours_ms, peer_ms, ratio (ours / peer), and peer_op_ms and
// ratio_op against the peer's time less a command that only copies the input.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSpinBox>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas_tools.h"
#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "dialogs/alpha_channel_editor.h"
#include "dialogs/up_down.h"
#include "imageio/bmp_codec.h"
#include "imageio/imageio_init.h"
#include "platform/ui/message_box.h"
#include "bench_main.h"
#include "peer_timing.h"
#include "pixel/pixlib.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path ShmFolder(const std::string& name) {
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path folder = base / ("vardo-" + name + "-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A side-by-side layer of w x h: photograph-like colours, and a transparency
// of soft blobs with hard-edged holes (fully transparent), the kind of mask
// a feather works on.
void MakeLayer(TBitmap& layer, int w, int h) {
  layer.SetPixelFormat(pf24bit);
  layer.SetSize(2 * w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = layer.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = uint8_t((x ^ y) & 255);
    }
    for (int x = 0; x < w; ++x, p += 3) {
      const double v = 0.5 + 0.5 * std::sin(x / 300.0) * std::cos(y / 200.0);
      const bool hole = ((x / 500) + (y / 400)) % 3 == 0;
      p[0] = p[1] = p[2] = hole ? 255 : uint8_t(v < 0.6 ? 0 : (v - 0.6) * 600 > 254 ? 254 : (v - 0.6) * 600);
    }
  }
  layer.Changed();
}

void WritePgm(const TBitmap& layer, const std::string& file) {
  const int w = layer.Width() / 2, h = layer.Height();
  std::ofstream out(file, std::ios::binary);
  out << "P5\n" << w << " " << h << "\n255\n";
  std::vector<char> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = layer.ScanLine(y) + size_t(w) * 3;
    for (int x = 0; x < w; ++x) row[size_t(x)] = char(p[x * 3]);
    out.write(row.data(), std::streamsize(row.size()));
  }
}

// A side-by-side layer as an RGB_ALPHA PAM file (alpha = 255 - transparency).
void WritePam(const TBitmap& layer, const std::string& file) {
  const int w = layer.Width() / 2, h = layer.Height();
  std::ofstream out(file, std::ios::binary);
  out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<char> row(static_cast<size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    const uint8_t* c = layer.ScanLine(y);
    const uint8_t* t = c + size_t(w) * 3;
    for (int x = 0; x < w; ++x) {
      row[size_t(x) * 4] = char(c[x * 3 + 2]);
      row[size_t(x) * 4 + 1] = char(c[x * 3 + 1]);
      row[size_t(x) * 4 + 2] = char(c[x * 3]);
      row[size_t(x) * 4 + 3] = char(255 - t[x * 3]);
    }
    out.write(row.data(), std::streamsize(row.size()));
  }
}

void Report(benchmark::State& st, double oursMs, const std::string& peer, const std::string& baseline) {
  st.counters["ours_ms"] = oursMs;
  const double peerMs = PeerMs(peer);
  if (peerMs <= 0) {
    st.SetLabel("convert-im6.q16 failed or missing");
    return;
  }
  st.counters["peer_ms"] = peerMs;
  st.counters["ratio"] = oursMs / peerMs;
  const double baseMs = PeerMs(baseline);
  if (baseMs > 0 && peerMs > baseMs) {
    st.counters["peer_op_ms"] = peerMs - baseMs;
    st.counters["ratio_op"] = oursMs / (peerMs - baseMs);
  }
  st.SetLabel("vs convert-im6.q16");
}

void BM_ApplyFeather6000x4000(benchmark::State& st) {
  constexpr int kW = 6000, kH = 4000;
  const fs::path folder = ShmFolder("feather");
  TBitmap layer;
  MakeLayer(layer, kW, kH);
  TBitmap colour;
  colour.Assign(layer);
  colour.SetSize(kW, kH);
  WritePgm(layer, (folder / "mask.pgm").string());
  const std::string in = (folder / "mask.mpc").string();
  Run("convert-im6.q16 " + (folder / "mask.pgm").string() + " " + in);
  TAlphaEffect feather;  // "Apply Feather", strength 50: radius 6
  double total = 0;
  for (auto _ : st) {
    const auto start = Clock::now();
    TBitmap current, mask, result;
    // The layer's transparency as the editor reads it, feathered, joined.
    current.SetPixelFormat(pf8bit);
    current.SetSize(kW, kH);
    for (int y = 0; y < kH; ++y) {
      const uint8_t* s = layer.ScanLine(y) + size_t(kW) * 3;
      uint8_t* d = current.ScanLine(y);
      for (int x = 0; x < kW; ++x) d[x] = s[x * 3 + 2];
    }
    ComputeAlphaMask(feather, 1, current, mask);
    JoinSideBySide(colour, mask, result);
    benchmark::DoNotOptimize(result.ScanLine(0));
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  const std::string env = "MAGICK_THREAD_LIMIT=1 ";
  Report(st, total / double(st.iterations()),
         env + "convert-im6.q16 " + in + " -blur 0x6 " + (folder / "out.mpc").string(),
         env + "convert-im6.q16 " + in + " " + (folder / "copy.mpc").string());
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_ApplyFeather6000x4000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpacityChangeRedraw12MP(benchmark::State& st) {
  constexpr int kW = 4000, kH = 3000;
  const fs::path folder = ShmFolder("opacity");
  const fs::path run = folder / "run";
  fs::create_directories(run);
  InstanceTempFolder = run.string() + "/";
  TBitmap background(kW, kH, pf24bit);
  for (int y = 0; y < kH; ++y) {
    uint8_t* p = background.ScanLine(y);
    for (int x = 0; x < kW; ++x, p += 3) p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y);
  }
  background.SaveToFile(folder / "background.bmp");
  auto form = std::make_unique<TFormMain_Vardo>();
  form->resize(1000, 700);
  form->show();
  form->CreateToolWindows();
  std::vector<std::string> list = {(folder / "background.bmp").string()};
  form->OpenFileList(list);
  const std::string backgroundMpc = (folder / "background.mpc").string();
  Run("convert-im6.q16 " + (folder / "background.bmp").string() + " " + backgroundMpc);
  std::string peer = "convert-im6.q16 " + backgroundMpc;
  for (int i = 0; i < 3; ++i) {
    TBitmap layer;
    MakeLayer(layer, kW, kH);
    CreateImageLayer(form->Document, layer, -1, "layer");
    // The same layer for the peer, with an alpha of 255 - transparency, in
    // its own memory-mapped format.
    const std::string pam = (folder / ("layer" + std::to_string(i) + ".pam")).string();
    const std::string mpc = (folder / ("layer" + std::to_string(i) + ".mpc")).string();
    WritePam(layer, pam);
    Run("convert-im6.q16 " + pam + " " + mpc);
    peer += " " + mpc + " -composite";
  }
  peer += " " + (folder / "out.mpc").string();
  form->ShowLayersWindow(0);
  TLayersWindow& layers = *form->Form22;
  int opacity = 100;
  double total = 0;
  for (auto _ : st) {
    opacity = opacity == 100 ? 60 : 100;
    const auto start = Clock::now();
    layers.UpDown3->setValue(opacity);  // the user lets go of the opacity arrows
    QCoreApplication::processEvents();
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  Report(st, total / double(st.iterations()), peer,
         "convert-im6.q16 " + backgroundMpc + " " + (folder / "copy.mpc").string());
  st.counters["goal_ms"] = 200;
  form->Document.WaitForWriters();
  form.reset();
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_OpacityChangeRedraw12MP)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  LoadCursors();
  if (!IEInitialized()) IEInitialize();
  IERegisterBMPCodec();
  return RunBenchmarksAnsweringBoxes(argc, argv);
}
