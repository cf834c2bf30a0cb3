// A batch run over 50 JPEG photographs of 4000 x 3000: "Resize" (fit into
// 1600 x 1200, Lanczos 3), "Auto Sharpen" and "SAVE TO FILE" (JPEG, quality
// 92) through the engine's own routines - the load of the processor, the
// steps' actions and the core's save - beside one mogrify-im6.q16 run doing
// -filter Lanczos -resize 1600x1200 -sharpen 0x1 -quality 92 on the same
// files. The processor's fixed pacing pauses (which let the main window
// repaint between files) are left out of the timing and reported apart.
//
// Counters: engine and peer wall milliseconds, their ratio (below 1: faster
// than the peer), the CPU seconds per wall second of each (how many cores
// were busy), and the pauses a real run would add.
//
// The second entry is the road a user takes: the main window (offscreen)
// with the 50 photographs open as projects runs the batch panel's steps
// "Auto Sharpen", "Resize" (fit into 1600 x 1200) and "SAVE TO FILE" (JPEG,
// names kept) as its Start button does, pauses included; mogrify-im6.q16 does
// the same work on the same files. It prints the wall time, the CPU time
// (user + system, of the process or of the peer child) and the pauses the
// run makes on purpose (those of the driver, counted as they are asked for,
// and those of the worker), so that the wall time less the pauses is the
// work. VARDO_BENCH_NO_PEER=1 leaves the peer out (to trace the window's run
// alone, e.g. under strace -c -f).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include "app/batch_driver.h"
#include "app/canvas_tools.h"
#include "app/core_services_setup.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/shell_utils.h"
#include "batch/batch_save_names.h"
#include "batch/batch_size_options.h"
#include "dialogs/checked_combo_box.h"
#include "imageio/bmp_codec.h"
#include "imageio/jpeg_codec.h"
#include "pixel/pixlib.h"
#include "platform/settings.h"
#include "platform/ui/message_box.h"
#include "batch/batch_processor.h"
#include "batch/batch_steps.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "bench_main.h"
#include "peer_timing.h"
#include "platform/core_services.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 50;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The 50 source files (made once, each with its own grain).
const std::vector<fs::path>& Sources(const fs::path& folder) {
  static std::vector<fs::path> files = [&] {
    std::vector<fs::path> out;
    fs::create_directories(folder / "in");
    for (int i = 0; i < kFiles; ++i) {
      TIEBitmap picture;
      FillPhotoLike(picture, kWidth, kHeight, uint32_t(1000 + i));
      TImagingIO io;
      io.SetAttachedIEBitmap(&picture);
      io.Params().JPEG_QUALITY = 90;
      const fs::path f = folder / "in" / ("photo" + std::to_string(i) + ".jpg");
      io.SaveJpegFile(f);
      out.push_back(f);
    }
    return out;
  }();
  return files;
}

// The bench's folder: the sources, the outputs of both roads and the peer's.
TBenchScratch& Scratch() {
  static TBenchScratch scratch("batch");
  return scratch;
}

// Milliseconds spent in the load and in each step, over the run.
std::array<double, 4> gPhaseMs{};

// One file through the engine: the processor's load, the steps, the save.
void ProcessOne(const fs::path& source, const std::array<TBatchScript, 3>& steps) {
  auto t = std::chrono::steady_clock::now();
  TBitmap picture;
  CoreServices().LoadPictureIntoBitmap(picture, source.string());
  picture.SetPixelFormat(pf24bit);
  gPhaseMs[0] += MsSince(t);
  for (size_t i = 0; i < steps.size(); ++i) {
    t = std::chrono::steady_clock::now();
    for (TBatchAction action : steps[i].FActions) action(steps[i].FSample, &picture, steps[i].FParams);
    gPhaseMs[i + 1] += MsSince(t);
  }
}

void BM_BatchResizeSharpenSave(benchmark::State& state) {
  if (!IEInitialized()) IEInitialize();
  InstallCoreServices();
  TBenchScratch& scratch = Scratch();
  const std::vector<fs::path>& sources = Sources(scratch.folder);
  fs::create_directories(scratch.folder / "ours");
  fs::create_directories(scratch.folder / "peer");

  std::array<TBatchScript, 3> steps;
  const int ids[3] = {18, 14, 12};
  for (int i = 0; i < 3; ++i) {
    steps[size_t(i)].Id = ids[i];
    steps[size_t(i)].AddAction(BatchStepActions[size_t(ids[i])]);
  }
  steps[0].SetParams({TBatchparamArray{int32_t(1600), int32_t(1200), 0.0}, TBatchparamArray{int32_t(2)}, {}, {}});

  double ours = 0, oursCpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < kFiles; ++i) {
      const fs::path target = scratch.folder / "ours" / sources[size_t(i)].filename();
      steps[2].FParams[0] = {target.string()};
      ProcessOne(sources[size_t(i)], steps);
    }
    ours = MsSince(start);
    oursCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    state.SetIterationTime(ours / 1000);
  }

  const double peerCpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const double peer = PeerMs("mogrify-im6.q16 -path '" + (scratch.folder / "peer").string() +
                                 "' -filter Lanczos -resize 1600x1200 -sharpen 0x1 -quality 92 '" +
                                 (scratch.folder / "in").string() + "'/*.jpg",
                             1);
  const double peerCpu = CpuSeconds(RUSAGE_CHILDREN) - peerCpu0;
  const TBatchPacing pacing;
  state.counters["ours_ms"] = ours;
  state.counters["peer_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["ours_cores"] = ours > 0 ? oursCpu * 1000 / ours : 0;
  state.counters["peer_cores"] = peer > 0 ? peerCpu * 1000 / peer : 0;
  state.counters["pacing_ms"] = double(kFiles) * (pacing.AfterLoad + pacing.BeforeSave + pacing.AfterSave);
  std::printf("batch of %d pictures %dx%d: engine %.0f ms, mogrify-im6.q16 %.0f ms, ratio %.3f "
              "(cores busy: engine %.1f, peer %.1f); a real run adds %.0f ms of pacing pauses\n",
              kFiles, kWidth, kHeight, ours, peer, peer > 0 ? ours / peer : 0, ours > 0 ? oursCpu * 1000 / ours : 0,
              peer > 0 ? peerCpu * 1000 / peer : 0, state.counters["pacing_ms"].value);
  std::printf("engine phases: load %.0f ms, resize %.0f ms, auto sharpen %.0f ms, save %.0f ms\n", gPhaseMs[0],
              gPhaseMs[1], gPhaseMs[2], gPhaseMs[3]);
}

// The batch panel of the main window over the 50 photographs, as its Start
// button runs it.
void BM_WindowBatchResizeSharpenSave(benchmark::State& state) {
  TBenchScratch& scratch = Scratch();
  const std::vector<fs::path>& sources = Sources(scratch.folder);
  const fs::path out = scratch.folder / "window";
  fs::create_directories(out);
  std::string error;
  if (!SetupProgramFolders(&error)) {
    state.SkipWithError(("no run folder: " + error).c_str());
    return;
  }
  InstallCoreServices();
  SetShellOpener([](const QUrl&) { return true; });
  TBatchSaveOptions save;
  save.Directory = out.string() + "/";
  save.KeepOriginalNames = true;
  save.OverwriteExisting = true;
  save.Extension = "jpg";
  WriteBatchSaveOptions(save);
  WriteSettingInteger(kBatchResizeSection, "Size_inpixels_W", 1600);
  WriteSettingInteger(kBatchResizeSection, "Size_inpixels_H", 1200);
  WriteSettingFloat(kBatchResizeSection, "Percent_Size", 100.0);
  WriteSettingInteger(kBatchResizeSection, "Resize_mode", 2);

  auto form = std::make_unique<TFormMain_Vardo>();
  form->InitializeEditor({});
  form->resize(1200, 760);
  form->show();
  std::vector<std::string> list;
  for (const fs::path& f : sources) list.push_back(f.string());
  form->OpenFileList(list);
  form->Document.WaitForWriters();
  TBatchDriver& driver = *BatchDriverOf(*form);
  // The option windows keep their stored values, as when the user confirms
  // them unchanged.
  driver.ExecDialog = [](QDialog&) { return int(QDialog::Accepted); };
  double driverPausesMs = 0;
  driver.Wait = [&](int ms) {
    driverPausesMs += ms;
    TBatchDriver::PumpingWait(ms);
  };
  const std::vector<std::string>& steps = BatchPanelSteps();
  for (const char* step : {"Auto Sharpen", "Resize", "SAVE TO FILE"})
    driver.BatchScriptCombo->SetItemChecked(int(std::find(steps.begin(), steps.end(), step) - steps.begin()), true);

  double wallMs = 0, cpu = 0;
  for (auto _ : state) {
    driverPausesMs = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    driver.Start1Click();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!driver.Running()) loop.quit();
    });
    poll.start(50);
    loop.exec();
    wallMs = MsSince(start);
    cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    state.SetIterationTime(wallMs / 1000);
  }
  int written = 0;
  for (const fs::path& f : sources) written += fs::exists(out / f.filename()) ? 1 : 0;
  if (written != kFiles) state.SkipWithError("the run did not write every picture");

  double peerMs = 0, peerCpu = 0;
  if (!std::getenv("VARDO_BENCH_NO_PEER")) {
    fs::create_directories(scratch.folder / "peer");
    const double peerCpu0 = CpuSeconds(RUSAGE_CHILDREN);
    peerMs = PeerMs("mogrify-im6.q16 -path '" + (scratch.folder / "peer").string() +
                        "' -filter Lanczos -resize 1600x1200 -sharpen 0x1 -quality 92 '" +
                        (scratch.folder / "in").string() + "'/*.jpg",
                    1);
    peerCpu = CpuSeconds(RUSAGE_CHILDREN) - peerCpu0;
  }
  const TBatchPacing pacing;
  const double workerPausesMs = double(kFiles) * (pacing.AfterLoad + pacing.BeforeSave + pacing.AfterSave);
  const double pausesMs = driverPausesMs + workerPausesMs;
  state.counters["wall_ms"] = wallMs;
  state.counters["cpu_ms"] = cpu * 1000;
  state.counters["pauses_ms"] = pausesMs;
  state.counters["work_ms"] = wallMs - pausesMs;
  state.counters["peer_wall_ms"] = peerMs;
  state.counters["peer_cpu_ms"] = peerCpu * 1000;
  state.counters["cpu_ratio"] = peerCpu > 0 ? cpu / peerCpu : 0;
  state.counters["wall_goal_ms"] = pausesMs + 0.5 * peerMs;
  std::printf("window batch of %d photographs %dx%d: wall %.0f ms (pauses %.0f ms: driver %.0f, worker %.0f; "
              "work %.0f ms), CPU %.0f ms; mogrify-im6.q16: wall %.0f ms, CPU %.0f ms; CPU ratio %.3f, "
              "wall goal (pauses + half the peer) %.0f ms\n",
              kFiles, kWidth, kHeight, wallMs, pausesMs, driverPausesMs, workerPausesMs, wallMs - pausesMs,
              cpu * 1000, peerMs, peerCpu * 1000, peerCpu > 0 ? cpu / peerCpu : 0, pausesMs + 0.5 * peerMs);
  form->close();
  form.reset();
  SetShellOpener(nullptr);
}

// The Auto Sharpen step alone on one photograph of kWidth x kHeight, as the
// step list runs it before Resize: the CPU time of the process per picture
// (all threads), to follow the step's share of the batch road.
void BM_AutoSharpenStep(benchmark::State& state) {
  TBitmap photo(kWidth, kHeight, pf24bit);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = photo.ScanLine(y);
    for (int x = 0; x < kWidth * 3; ++x) row[x] = uint8_t(x / 31 + y / 17 + ((x * 2654435761u ^ y * 40503u) >> 13) % 29);
  }
  TBitmap work;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(photo);
    state.ResumeTiming();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    Tmypix().AutoSharpen(work, 0, 0, kWidth, kHeight);
    cpu += CpuSeconds(RUSAGE_SELF) - cpu0;
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
  state.counters["cpu_ms"] = cpu * 1000 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_BatchResizeSharpenSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AutoSharpenStep)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WindowBatchResizeSharpenSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  // The window's run folder and settings stay inside the bench's own
  // folders, never the user's.
  const fs::path home = fs::temp_directory_path() / ("vardo-batch-window-" + std::to_string(::getpid()));
  fs::create_directories(home / "tmp");
  fs::create_directories(home / "config");
  fs::permissions(home / "tmp", fs::perms::owner_all, fs::perm_options::replace);
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  setenv("VARDO_CONFIG_DIR", (home / "config").c_str(), 1);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  LoadCursors();
  if (!IEInitialized()) IEInitialize();
  IERegisterBMPCodec();
  IERegisterJpegCodec();
  const int result = RunBenchmarksAnsweringBoxes(argc, argv);
  std::error_code ec;
  fs::remove_all(home, ec);
  return result;
}
