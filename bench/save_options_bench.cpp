// The save-options window on a 6000 x 4000 photograph-like picture,
// offscreen, as the save dialog opens it (the component attached to a copy
// of the picture):
// - OpenToFirstPaint: from creating the window to its first paint, for the
//   JPEG, PNG and JPEG 2000 pages; the goal is 100 ms whatever the format.
// - QualityChangeToNextPaint: from moving the JPEG quality to the window's
//   next paint (goal 100 ms).
// Both also wait for the preview (encoded, decoded, fitted) and print the
// time until it shows, and beside it a peer, ImageMagick (convert-im6.q16),
// encoding the same picture in the same format and decoding it again from
// /dev/shm; ratio = our preview's time / the peer's.
//
// Counters: paint_ms (the figure with the goal), goal_ms, preview_ms,
// peer_ms, ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSlider>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench_main.h"
#include "dialog_bench_host.h"
#include "dialogs/save_options_dialog.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "peer_timing.h"
#include "platform/bitmap.h"
#include "platform/newest_work.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kGoalMs = 100;

// Notes the first paint of any widget of one window after it is armed.
class TPaintWatch : public QObject {
 public:
  QWidget* window = nullptr;
  bool painted = false;
  Clock::time_point at;
  void Arm(QWidget* w) {
    window = w;
    painted = false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted && window && event->type() == QEvent::Paint) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && w->window() == window) {
        painted = true;
        at = Clock::now();
      }
    }
    return false;
  }
};

struct Setup {
  TBitmap picture;
  std::string peerInput;
  TPaintWatch watch;
  Setup() {
    StartBenchApplication("bench_save_options");
    if (!IEInitialized()) IEInitialize();
    TIEBitmap made;
    FillPhotoLike(made, kWidth, kHeight, 2024);
    made.CopyToTBitmap(&picture);
    picture.SetPixelFormat(pf24bit);
    peerInput = WritePeerPpm(picture, "saveoptions");
    qApp->installEventFilter(&watch);
  }
  ~Setup() {
    qApp->removeEventFilter(&watch);
    std::error_code ec;
    fs::remove(peerInput, ec);
  }
  static std::unique_ptr<Setup>& Instance() {
    static std::unique_ptr<Setup> s;
    return s;
  }
  static Setup& Get() {
    if (!Instance()) Instance() = std::make_unique<Setup>();
    return *Instance();
  }
  // Adds the time from `start` to the window's first paint since the watch
  // was armed, and to the preview's arrival; false (the entry skipped) when
  // either never comes.
  bool TimePaintAndPreview(TIOSaveOptionsDialog& dialog, Clock::time_point start, double& paintMs,
                           double& previewMs, benchmark::State& state) {
    if (!PumpUntil([&] { return watch.painted; }, 60000)) {
      state.SkipWithError("the window never painted");
      return false;
    }
    paintMs += std::chrono::duration<double, std::milli>(watch.at - start).count();
    if (!dialog.WaitForPreview(600000) || dialog.PreviewSize() <= 0) {
      state.SkipWithError("the preview never came");
      return false;
    }
    previewMs += MsSince(start);
    return true;
  }
  // Pumps events until done() holds; false after boundMs.
  static bool PumpUntil(const std::function<bool()>& done, int boundMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > boundMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
  }
};

// The component as the save dialog hands it over: attached to a copy of the
// picture, the preview locked, every option offered.
struct TSaveRoad {
  TBitmap copy;
  TImagingIO io;
  explicit TSaveRoad(const TBitmap& picture) {
    copy.Assign(picture);
    io.SetAttachedBitmap(&copy);
    io.Params().JPEG_QUALITY = 90;
    io.PreviewsParams = ioppDefaultLockPreview;
    io.SimplifiedParamsDialogs = false;
  }
};

struct TFormatCase {
  uint16_t page;
  const char* name;
  const char* peerFormat;  // ImageMagick's coder
};
const TFormatCase kFormats[] = {{iepJPEG, "JPEG", "jpg"}, {iepPNG, "PNG", "png"}, {iepJ2000, "JPEG 2000", "jp2"}};

// ImageMagick writing the picture in the format and reading it back.
double PeerRoundTripMs(const Setup& s, const TFormatCase& f, int quality) {
  if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0) return 0;
  const std::string out = s.peerInput + "." + f.peerFormat;
  const double ms = PeerMs("convert-im6.q16 " + s.peerInput + " -quality " + std::to_string(quality) + " " + out +
                               " && convert-im6.q16 " + out + " null: 2>/dev/null",
                           1);
  std::error_code ec;
  fs::remove(out, ec);
  return ms;
}

void Report(benchmark::State& state, double paintMs, double previewMs, double peerMs, const std::string& label) {
  state.counters["paint_ms"] = paintMs;
  state.counters["goal_ms"] = kGoalMs;
  state.counters["preview_ms"] = previewMs;
  state.counters["peer_ms"] = peerMs;
  state.counters["ratio"] = peerMs > 0 ? previewMs / peerMs : 0;
  state.SetLabel(label + (paintMs < kGoalMs ? " (paint within the goal)" : " (paint OVER the goal)"));
}

void BM_OpenToFirstPaint(benchmark::State& state) {
  Setup& s = Setup::Get();
  const TFormatCase& f = kFormats[state.range(0)];
  double paintTotal = 0, previewTotal = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    TSaveRoad road(s.picture);
    const auto start = Clock::now();
    auto dialog = std::make_unique<TIOSaveOptionsDialog>(road.io, f.page);
    s.watch.Arm(dialog.get());
    dialog->show();
    if (!s.TimePaintAndPreview(*dialog, start, paintTotal, previewTotal, state)) return;
    ++runs;
    state.PauseTiming();
    dialog.reset();
    WaitForBackgroundWork();
    state.ResumeTiming();
  }
  const double n = double(std::max<int64_t>(1, runs));
  Report(state, paintTotal / n, previewTotal / n, PeerRoundTripMs(s, f, 90), std::string(f.name) + " page");
}

void BM_QualityChangeToNextPaint(benchmark::State& state) {
  Setup& s = Setup::Get();
  TSaveRoad road(s.picture);
  auto dialog = std::make_unique<TIOSaveOptionsDialog>(road.io, iepJPEG);
  dialog->show();
  if (!dialog->WaitForPreview(600000)) {
    state.SkipWithError("the first preview never came");
    return;
  }
  double paintTotal = 0, previewTotal = 0;
  int64_t runs = 0;
  int quality = 60;
  for (auto _ : state) {
    quality = quality == 60 ? 75 : 60;
    s.watch.Arm(dialog.get());
    const auto start = Clock::now();
    dialog->JpegQuality->setValue(quality);
    if (!s.TimePaintAndPreview(*dialog, start, paintTotal, previewTotal, state)) return;
    ++runs;
  }
  dialog.reset();
  WaitForBackgroundWork();
  const double n = double(std::max<int64_t>(1, runs));
  Report(state, paintTotal / n, previewTotal / n, PeerRoundTripMs(s, kFormats[0], 60),
         "JPEG quality 60 <-> 75 (preview after the 150 ms pause for the changes to settle)");
}

}  // namespace

BENCHMARK(BM_OpenToFirstPaint)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QualityChangeToNextPaint)->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv) {
  StartBenchApplication("bench_save_options");
  const int result = RunBenchmarksAnsweringBoxes(argc, argv);
  Setup::Instance().reset();
  WaitForBackgroundWork();
  return result;
}
