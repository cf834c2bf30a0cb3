// Selections and painting at a realistic size.
// - "Apply Feather .." radius 10 on a 6000 x 4000 mask (file read, blur,
//   file written, cells derived) against ImageMagick's "-blur 0x10" of the
//   same grey picture on one thread (reading and writing it too); ratio =
//   ours / peer.
// - A paint brush 200 pixels across dragged along a 2,000 pixel path in the
//   main window on a 6000 x 4000 background and on a 24 MP layer, with the
//   view updates of the stroke; dabs_per_s against the goal of 120 (ratio =
//   goal / dabs_per_s, below 1 is faster than the goal).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSlider>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/canvas_tools.h"
#include "app/main_form.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/selection_commands.h"
#include "app/tool_windows.h"
#include "imageio/bmp_codec.h"
#include "imageio/imageio_init.h"
#include "peer_timing.h"
#include "platform/main_thread.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kDabGoal = 120;

bool HaveConvert() { return std::system("command -v convert-im6.q16 >/dev/null 2>&1") == 0; }

// A mask whose selected ellipse fills most of the picture, with soft grey
// inside, so the feather's box is (nearly) the whole picture.
void FillMask(TBitmap& mask) {
  MakeGrayMask(mask, kWidth, kHeight, 255);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = mask.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const double u = (x - kWidth / 2.0) / (kWidth * 0.49), v = (y - kHeight / 2.0) / (kHeight * 0.49);
      if (u * u + v * v < 1) row[x] = uint8_t(((x >> 5) + (y >> 5)) % 2 ? 0 : 60);
    }
  }
}

void BM_FeatherSelection10(benchmark::State& st) {
  TBenchScratch scratch("feather");
  const std::string saved = InstanceTempFolder;
  InstanceTempFolder = scratch.folder.string() + "/";
  TDocumentState state;
  state.ResetForNewProject();
  state.Background->SetSize(kWidth, kHeight);
  state.TakeBackgroundSize();
  TSelectionOps ops(state);
  TLayerOps layers(state);
  TSelectionCommands commands(state, ops, layers);
  TBitmap mask;
  FillMask(mask);
  // The peer's input: the same grey picture as a PGM file.
  const std::string pgm = (scratch.folder / "mask.pgm").string();
  {
    FILE* f = std::fopen(pgm.c_str(), "wb");
    std::fprintf(f, "P5\n%d %d\n255\n", kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) std::fwrite(mask.ScanLine(y), 1, kWidth, f);
    std::fclose(f);
  }
  double ours = 0;
  for (auto _ : st) {
    st.PauseTiming();
    mask.SaveToFile(ops.MaskFileName());
    ops.MaskArrayFromBitmap(mask, kMaskThresholdDefault);
    state.SelectionActive = true;
    st.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    commands.FeatherSelection(10);
    ours = ours == 0 ? MsSince(start) : std::min(ours, MsSince(start));
  }
  double peer = 0;
  if (HaveConvert())
    peer = PeerMs("MAGICK_THREAD_LIMIT=1 convert-im6.q16 " + pgm + " -blur 0x10 " +
                  (scratch.folder / "blurred.pgm").string());
  st.counters["ours_ms"] = ours;
  st.counters["peer_ms"] = peer;
  st.counters["ratio"] = peer > 0 ? ours / peer : 0;
  st.SetLabel(peer > 0 ? "peer: MAGICK_THREAD_LIMIT=1 convert-im6.q16 -blur 0x10" : "peer missing");
  InstanceTempFolder = saved;
}
BENCHMARK(BM_FeatherSelection10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The main window with a 6000 x 4000 picture, the paint brush 200 pixels
// across at full strength, a layer of the picture's size when asked.
struct PaintWindow {
  TBenchScratch scratch{"paint"};
  std::string savedRun = InstanceTempFolder;
  std::unique_ptr<TFormMain_Vardo> form;
  explicit PaintWindow(bool layer) {
    if (!IEInitialized()) IEInitialize();
    IERegisterBMPCodec();
    InstanceTempFolder = scratch.folder.string() + "/";
    LoadCursors();
    form = std::make_unique<TFormMain_Vardo>();
    form->resize(1200, 900);
    form->show();
    form->CreateToolWindows();
    TBitmap picture(kWidth, kHeight, pf24bit);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* p = picture.ScanLine(y);
      for (int x = 0; x < kWidth; ++x, p += 3) p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y);
    }
    const fs::path file = scratch.folder / "picture.bmp";
    picture.SaveToFile(file);
    std::vector<std::string> list = {file.string()};
    form->OpenFileList(list);
    if (layer) {
      TBitmap l(kWidth, kHeight, pf32bit);
      for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = l.ScanLine(y);
        for (int x = 0; x < kWidth; ++x, p += 4) p[0] = 40, p[1] = 80, p[2] = 120, p[3] = 0;
      }
      form->Document.Layers.AddImageLayer(l, -1, "layer");
      form->Document.Layers.SetCurrentLayer(form->Document.State.ImageLayerCount);
      form->Document.RefreshPicture();
    }
    form->RollUp->TrackBar2->setValue(100);
    form->RollUp->TrackBar1->setValue(0);
    form->PaintPanel->SetCurrentColor(RGB(255, 0, 0));
    form->Commands->Run("speedbutton_Paint");
  }
  ~PaintWindow() {
    form->Document.WaitForWriters();
    form.reset();
    InstanceTempFolder = savedRun;
  }
  // One stroke along a 2,000 pixel zigzag, the cursor read every 8 pixels:
  // the press, the painting (until the thread has laid every dab) and the
  // release, timed apart; returns the dabs laid.
  double pressMs = 0, paintMs = 0, releaseMs = 0;
  int Stroke() {
    std::vector<TPoint> path;
    for (int i = 0; i <= 250; ++i) {
      const int d = i * 8;  // 2,000 pixels along the path
      path.push_back({1000 + (d % 1000 < 500 ? d % 500 : 500 - d % 500) * 4, 500 + d});
    }
    size_t next = 0;
    bool done = false;
    form->StrokeCursor = [&] {
      const TPoint p = path[std::min(next, path.size() - 1)];
      if (next < path.size()) ++next;
      done = next >= path.size();
      return p;
    };
    form->CanvasCursorPosition = [] { return QPoint(10, 10); };
    auto start = std::chrono::steady_clock::now();
    form->Image1MouseDown(Qt::LeftButton, 0, form->Zoom.PictureToViewX(path[0].X),
                          form->Zoom.PictureToViewY(path[0].Y));
    pressMs = MsSince(start);
    start = std::chrono::steady_clock::now();
    WaitPumping([&] { return done; }, 1);
    // The last point read, the thread finishes its dabs and ends.
    form->StopBrushThread();
    paintMs = MsSince(start);
    start = std::chrono::steady_clock::now();
    form->Document.State.MouseIsDown = true;
    form->Image1MouseUp(Qt::LeftButton, 0, 10, 10);
    releaseMs = MsSince(start);
    form->StrokeCursor = nullptr;
    return form->LastStrokeDabs;
  }
};

void PaintStroke(benchmark::State& st, bool layer) {
  PaintWindow window(layer);
  double best = 0, press = 0, release = 0;
  int dabs = 0;
  for (auto _ : st) {
    dabs = window.Stroke();
    if (best == 0 || window.paintMs < best) {
      best = window.paintMs;
      press = window.pressMs;
      release = window.releaseMs;
    }
  }
  const double rate = best > 0 ? dabs / (best / 1000) : 0;
  st.counters["dabs"] = dabs;
  st.counters["paint_ms"] = best;
  st.counters["press_ms"] = press;
  st.counters["release_ms"] = release;
  st.counters["dabs_per_s"] = rate;
  st.counters["ratio"] = rate > 0 ? kDabGoal / rate : 0;
  st.SetLabel("goal: 120 dabs/s with the view updates; press and release apart");
}

void BM_PaintBackground(benchmark::State& st) { PaintStroke(st, false); }
BENCHMARK(BM_PaintBackground)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PaintLayer(benchmark::State& st) { PaintStroke(st, true); }
BENCHMARK(BM_PaintLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
