// The core's roads on a generated photograph of 25 megapixels (6000 x 4200)
// and of 100 megapixels (12000 x 8400), each beside the peer tools doing the
// same work in the same run:
//
//   Pipeline    load JPEG -> resample to 50 % (Lanczos 3) -> 3 x 3 sharpen
//               (the pixel library's kernel: 12 x centre - the 8 neighbours,
//               over 4) -> save JPEG quality 85, each road a process of its
//               own: ours (this program with --road=pipeline), libvips in
//               one process through its C API (bench/peers/vips_pipeline.c,
//               streaming), `vips` (two commands through a file), `gm
//               convert`, `convert-im6.q16`. Wall time, CPU time over
//               wall time, and the peak resident memory per megapixel
//               (ours_road_ms: our time inside the process, from the load
//               to the file written, without the program's start).
//   JpegDecode  the input/output's JPEG load into a picture beside `djpeg`.
//   Blur        Gaussian blur radius 10 of the picture in memory beside
//               `vips gaussblur` and `convert-im6.q16 -blur 0x10` on their
//               own memory-mapped formats (.v, .mpc).
//   Resample    the 50 % Lanczos 3 step alone beside `vips resize`.
//   Rotate      interpolated rotation by 33 degrees beside `vips rotate`; its
//               peak memory in frames (see RoadRotate).
//   EditorOpen  the main window (offscreen) opening the JPEG, from the call
//               to the first paint of the view showing it, beside the decode
//               time: the goal is 1.5 x decode + 0.2 s.
//   EditorOpenCloseMemory  the editor's resident memory before, while and
//               after a 100 MP picture is open (--road=openclose).
//
// Our roads run as processes of their own (this program with --road=NAME),
// so that the kernel measures their time and memory as it measures the
// peers'; by hand, for profiling: --road=make W H out.jpg writes the input,
// --road=pipeline in.jpg out.jpg, --road=rotate in.jpg and --road=open
// in.jpg run-folder run one road.
//
// Counters: *_ms wall times (best of the runs), ratio_* ours over the
// peer's (below 1: faster), cpu_per_wall ours (how many cores were busy),
// MB_per_MP and frames for memory. Peers missing from the machine leave
// their counters out and say so in the label.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/program_folders.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "imaging/imaging_proc.h"
#include "imaging/resample_filters.h"
#include "imaging/rotate_interpolated.h"
#include "platform/limits.h"
#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/parallel.h"
#include "platform/ui/message_box.h"
#include "measured_run.h"

namespace fs = std::filesystem;

namespace {

double CpuSecondsSelf() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Smooth shapes with a fine grain, so that the JPEG compresses like a
// photograph. Each row has its own grain sequence, so rows fill in parallel.
void FillPhotograph(TIEBitmap& b, int width, int height) {
  b.SetFileThreshold(INT64_MAX);
  b.SetLocation(ieInMemory);
  b.Allocate(width, height, ieRGB24);
  std::vector<uint8_t*> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[size_t(y)] = b.GetScanline(y);
  const double scaleX = width / 8.5, scaleY = height / 8.0;
  ParallelRows(0, height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t seed = 2654435761u * uint32_t(y + 1);
      uint8_t* row = rows[size_t(y)];
      const double v = y / scaleY;
      for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = int(seed >> 29) - 4;
        const double u = x / scaleX;
        const double base = 128 + 60 * std::sin(u + 0.7 * v) + 40 * std::cos(1.3 * v - 0.4 * u);
        for (int c = 0; c < 3; ++c) {
          const int value = int(base + 25 * std::sin(u * (c + 1) * 0.9 + v * 0.3 * c)) + grain;
          row[3 * x + c] = uint8_t(std::clamp(value, 0, 255));
        }
      }
    }
  });
}

TIEBitmap& InMemory(TIEBitmap& b) {
  b.SetFileThreshold(INT64_MAX);
  b.SetLocation(ieInMemory);
  return b;
}

void LoadJpeg(const std::string& file, TIEBitmap& picture) {
  TImagingIO io;
  io.SetAttachedIEBitmap(&InMemory(picture));
  io.LoadFromFile(file);
  if (io.Aborting || picture.IsEmpty()) throw std::runtime_error("cannot read " + file);
}

bool SaveJpeg(TIEBitmap& picture, int quality, const std::string& file) {
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  io.Params().JPEG_QUALITY = quality;
  io.SaveToFile(file);
  return !io.Aborting;
}

// Load -> 50 % Lanczos 3 -> sharpen -> JPEG quality 85; says how long that
// took inside the process.
int RoadPipeline(const std::string& in, const std::string& out) {
  const auto start = Clock::now();
  TBitmap half;
  {
    TIEBitmap source;
    LoadJpeg(in, source);
    TIEBitmap target;
    target.EncapsulateTBitmap(&half, true);
    target.Allocate(source.GetWidth() / 2, source.GetHeight() / 2, ieRGB24);
    ResampleIEBitmap(source, target, rfLanczos3, TIEProgressRec{});
  }
  Tmypix pix;
  pix.Sharpen(half, 0, 0, half.Width(), half.Height(), 255, 0);
  TIEBitmap view;
  view.EncapsulateTBitmap(&half, true);
  if (!SaveJpeg(view, 85, out)) return 1;
  std::printf("road_ms=%.3f\n", MsSince(start));
  return 0;
}

// The rotation's peak memory: the resident memory before the picture was
// read is the base; the peak while the picture is read and rotated, less the
// base, over the picture's bytes, is the frame count.
int RoadRotate(const std::string& in) {
  const int64_t base = ResidentBytes();
  TIEBitmap picture;
  LoadJpeg(in, picture);
  const int64_t frame = int64_t(picture.GetWidth()) * picture.GetHeight() * 3;
  ResetPeakResident();
  const auto start = Clock::now();
  RotateRGB24Interpolated(picture, clWhite, 1, TIEProgressRec{}, 33);
  const double ms = MsSince(start);
  std::printf("rotate_ms=%.3f\nframes=%.3f\n", ms, double(PeakResidentBytes() - base) / double(frame));
  return 0;
}

// Writes the photograph of width x height as a JPEG of quality 90 (for
// profiling a road by hand).
int RoadMake(int width, int height, const std::string& out) {
  TIEBitmap picture;
  FillPhotograph(picture, width, height);
  return SaveJpeg(picture, 90, out) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The inputs, made once per size in a folder under /dev/shm (memory, so that
// no road waits for a disk).

std::string gSelf;  // this program, for the roads run as processes

struct TInputs {
  int width = 0, height = 0;
  fs::path folder;
  std::string jpeg, vipsFile, magickFile, sharpenMatrix;
  bool vips = false, gm = false, magick = false, djpeg = false;
  bool magickInstalled = false;  // installed, but its resource policy may refuse the size
  double MegaPixels() const { return double(width) * height / 1e6; }
  int64_t FrameBytes() const { return int64_t(width) * height * 3; }
  std::string Out(const std::string& name) const { return (folder / name).string(); }
};

bool Quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class TScratch {
 public:
  static TScratch& Get() {
    static TScratch scratch;
    return scratch;
  }
  ~TScratch() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  const TInputs& Inputs(int width, int height) {
    auto& in = inputs_[{width, height}];
    if (in.width != 0) return in;
    in.width = width;
    in.height = height;
    in.folder = base_ / (std::to_string(width) + "x" + std::to_string(height));
    fs::create_directories(in.folder);
    in.jpeg = in.Out("photo.jpg");
    if (RoadMake(width, height, in.jpeg) != 0) throw std::runtime_error("cannot write " + in.jpeg);
    in.sharpenMatrix = in.Out("sharpen.mat");
    std::ofstream(in.sharpenMatrix) << "3 3 4 0\n-1 -1 -1\n-1 12 -1\n-1 -1 -1\n";
    in.vipsFile = in.Out("photo.v");
    in.magickFile = in.Out("photo.mpc");
    in.vips = HaveTool("vips") && Quiet("vips copy " + in.jpeg + " " + in.vipsFile);
    in.magickInstalled = HaveTool("convert-im6.q16");
    in.magick = in.magickInstalled && Quiet("convert-im6.q16 " + in.jpeg + " " + in.magickFile);
    in.gm = HaveTool("gm");
    in.djpeg = HaveTool("djpeg");
    return in;
  }
  fs::path Log() const { return base_ / "child-output.txt"; }

 private:
  TScratch() {
    const fs::path root = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    base_ = root / ("vardo-core-bench-" + std::to_string(getpid()));
    fs::create_directories(base_);
  }
  fs::path base_;
  std::map<std::pair<int, int>, TInputs> inputs_;
};

void PrintMachineOnce() {
  static bool printed = false;
  if (printed) return;
  printed = true;
  std::ifstream load("/proc/loadavg");
  std::string one, five, fifteen;
  load >> one >> five >> fifteen;
  std::fprintf(stderr, "machine: %d threads for the parallel loop, load average %s %s %s\n", ParallelThreadCount(),
               one.c_str(), five.c_str(), fifteen.c_str());
}

// ---------------------------------------------------------------------------
// Our roads, as this program runs them with --road=NAME.

// The editor opening the picture: from the open call to the first paint of
// the view that shows it.
class TPaintWatch : public QObject {
 public:
  explicit TPaintWatch(TFormMain_Vardo& form) : form_(form) {}
  bool painted = false;
  Clock::time_point at;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted && event->type() == QEvent::Paint && watched == form_.ViewCanvas && form_.Document.State.ProjectLoaded &&
        !form_.Zoom.ShownBitmap.Empty()) {
      painted = true;
      at = Clock::now();
    }
    return false;
  }

 private:
  TFormMain_Vardo& form_;
};

// Opens the picture in the window and waits for the first paint of the view
// showing it (false after two minutes without one).
bool OpenAndWaitForPaint(TFormMain_Vardo& form, const std::string& in, Clock::time_point& paintedAt) {
  TPaintWatch watch(form);
  QWidget* watched = nullptr;
  std::vector<std::string> list = {in};
  form.OpenFileList(list);
  QElapsedTimer bound;
  bound.start();
  while (!watch.painted && bound.elapsed() < 120000) {
    // The canvas may be made for the picture: watch whichever one there is.
    if (form.ViewCanvas && form.ViewCanvas != watched) {
      watched = form.ViewCanvas;
      watched->installEventFilter(&watch);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  if (watched) watched->removeEventFilter(&watch);
  paintedAt = watch.at;
  return watch.painted;
}

int RoadEditorOpen(int argc, char** argv, const std::string& in, const std::string& runFolder) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetMessageHook([](const std::string&, TMsgDlgType, TMsgDlgButtons) { return int(mrOk); });
  fs::create_directories(runFolder);
  InstanceTempFolder = runFolder + "/";
  if (!IEInitialized()) IEInitialize();
  // The decode alone, as the editor's load asks for it, best of two.
  double decodeMs = 0;
  for (int i = 0; i < 2; ++i) {
    TIEBitmap picture;
    const auto start = Clock::now();
    LoadJpeg(in, picture);
    const double ms = MsSince(start);
    if (i == 0 || ms < decodeMs) decodeMs = ms;
  }
  TFormMain_Vardo form;
  form.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const int64_t base = ResidentBytes();
  ResetPeakResident();
  const auto start = Clock::now();
  Clock::time_point painted;
  if (!OpenAndWaitForPaint(form, in, painted)) return 3;
  const double openMs = std::chrono::duration<double, std::milli>(painted - start).count();
  const double frame = double(form.Document.State.PictureWidth) * form.Document.State.PictureHeight * 3;
  form.Document.WaitForWriters();
  std::printf("open_ms=%.3f\ndecode_ms=%.3f\nframes=%.3f\n", openMs, decodeMs,
              double(PeakResidentBytes() - base) / frame);
  std::fflush(stdout);
  // The run folder goes with the scratch folder; nothing else is kept.
  _exit(0);
}

// The editor's memory around one picture: resident memory with the window
// up and no picture, with the picture open (shown, writers done), right
// after its project is closed, and after the program has been idle for
// three seconds. The goal: after the close, within 50 MB of the start.
int RoadEditorOpenClose(int argc, char** argv, const std::string& in, const std::string& runFolder) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetMessageHook([](const std::string&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
  fs::create_directories(runFolder);
  InstanceTempFolder = runFolder + "/";
  if (!IEInitialized()) IEInitialize();
  const auto pump = [](int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  TFormMain_Vardo form;
  form.show();
  pump(500);
  const int64_t before = ResidentBytes();
  Clock::time_point painted;
  if (!OpenAndWaitForPaint(form, in, painted)) return 3;
  form.Document.WaitForWriters();
  pump(300);
  const int64_t open = ResidentBytes();
  if (!form.Document.CloseProject()) return 4;
  form.Document.WaitForWriters();
  pump(300);
  const int64_t closed = ResidentBytes();
  pump(3000);
  const int64_t idle = ResidentBytes();
  std::printf("before_MB=%.1f\nopen_MB=%.1f\nclosed_MB=%.1f\nidle_MB=%.1f\n", before / 1e6, open / 1e6,
              closed / 1e6, idle / 1e6);
  std::fflush(stdout);
  _exit(0);
}

// ---------------------------------------------------------------------------
// The benchmark entries.

void SetRatio(benchmark::State& state, const char* name, double ours, double peer) {
  if (peer > 0) state.counters[name] = ours / peer;
}

void BM_Pipeline(benchmark::State& state) {
  PrintMachineOnce();
  const TInputs& in = TScratch::Get().Inputs(int(state.range(0)), int(state.range(1)));
  const fs::path log = TScratch::Get().Log();
  const std::string half = std::to_string(in.width / 2) + "x" + std::to_string(in.height / 2);
  TRunResult ours;
  for (auto _ : state) {
    ours = BestOf(3, [&] { return RunMeasured({gSelf, "--road=pipeline", in.jpeg, in.Out("ours.jpg")}, log); });
    if (!ours.ok) {
      state.SkipWithError("our pipeline failed");
      return;
    }
  }
  state.counters["ours_ms"] = ours.wallMs;
  // The same run's time from the load to the file written, inside the
  // process: its wall time less the program's start (loading the libraries).
  state.counters["ours_road_ms"] = OutputValue(ours.output, "road_ms");
  state.counters["cpu_per_wall"] = ours.cpuSeconds * 1000 / ours.wallMs;
  state.counters["MB_per_MP"] = double(ours.peakBytes) / 1e6 / in.MegaPixels();
  state.counters["peak_MB"] = double(ours.peakBytes) / 1e6;
  std::string label;
#ifdef VARDO_VIPS_PIPELINE
  // libvips doing the same work in one process, streaming, through its C API.
  const TRunResult lib =
      BestOf(3, [&] { return RunMeasured({VARDO_VIPS_PIPELINE, in.jpeg, in.Out("vips-lib.jpg")}, log); });
  if (lib.ok) {
    state.counters["vips_lib_ms"] = lib.wallMs;
    state.counters["vips_lib_peak_MB"] = double(lib.peakBytes) / 1e6;
    SetRatio(state, "ratio_vips_lib", ours.wallMs, lib.wallMs);
    SetRatio(state, "ratio_vips_lib_cpu", ours.cpuSeconds, lib.cpuSeconds);
    SetRatio(state, "ratio_vips_lib_peak", double(ours.peakBytes), double(lib.peakBytes));
    std::printf("pipeline %dx%d: ours %.0f ms, %.0f MB peak, %.2f s CPU; libvips in one process %.0f ms, %.0f MB "
                "peak, %.2f s CPU; time ratio %.2f (goal 0.5), peak ratio %.2f (goal 1)\n",
                in.width, in.height, ours.wallMs, ours.peakBytes / 1e6, ours.cpuSeconds, lib.wallMs,
                lib.peakBytes / 1e6, lib.cpuSeconds, ours.wallMs / lib.wallMs,
                double(ours.peakBytes) / double(lib.peakBytes));
  } else {
    label += "the libvips pipeline failed ";
  }
#else
  label += "libvips-dev missing: no one-process libvips ";
#endif
  if (in.vips) {
    const std::string mid = in.Out("vips-half.v");
    const TRunResult vips = BestOf(3, [&] {
      return RunShell("vips resize " + in.jpeg + " " + mid + " 0.5 --kernel lanczos3 && vips conv " + mid + " '" +
                          in.Out("vips.jpg") + "[Q=85]' " + in.sharpenMatrix + " --precision integer",
                      log);
    });
    if (vips.ok) {
      state.counters["vips_ms"] = vips.wallMs;
      state.counters["vips_MB_per_MP"] = double(vips.peakBytes) / 1e6 / in.MegaPixels();
      SetRatio(state, "ratio_vips", ours.wallMs, vips.wallMs);
    }
  } else {
    label += "vips missing ";
  }
  if (in.gm) {
    const TRunResult gm = BestOf(3, [&] {
      return RunShell("gm convert " + in.jpeg + " -filter Lanczos -resize " + half +
                          "! -convolve -1,-1,-1,-1,12,-1,-1,-1,-1 -quality 85 " + in.Out("gm.jpg"),
                      log);
    });
    if (gm.ok) {
      state.counters["gm_ms"] = gm.wallMs;
      SetRatio(state, "ratio_gm", ours.wallMs, gm.wallMs);
    }
  } else {
    label += "gm missing ";
  }
  if (in.magick) {
    const TRunResult im = BestOf(2, [&] {
      return RunShell("convert-im6.q16 " + in.jpeg + " -filter Lanczos -resize " + half +
                          "! -define convolve:scale=0.25 -morphology Convolve '3x3:-1,-1,-1,-1,12,-1,-1,-1,-1' "
                          "-quality 85 " +
                          in.Out("im6.jpg"),
                      log);
    });
    if (im.ok) {
      state.counters["im6_ms"] = im.wallMs;
      state.counters["im6_MB_per_MP"] = double(im.peakBytes) / 1e6 / in.MegaPixels();
      SetRatio(state, "ratio_im6", ours.wallMs, im.wallMs);
    }
  } else {
    label += in.magickInstalled ? "convert-im6.q16 refused this size (its resource policy)" : "convert-im6.q16 missing";
  }
  state.SetLabel(label);
}

void BM_JpegDecode(benchmark::State& state) {
  PrintMachineOnce();
  const TInputs& in = TScratch::Get().Inputs(int(state.range(0)), int(state.range(1)));
  double best = 0;
  for (auto _ : state) {
    TIEBitmap picture;
    const auto start = Clock::now();
    LoadJpeg(in.jpeg, picture);
    const double ms = MsSince(start);
    if (best == 0 || ms < best) best = ms;
  }
  state.counters["ours_ms"] = best;
  if (!in.djpeg) {
    state.SetLabel("djpeg missing");
    return;
  }
  const TRunResult djpeg =
      BestOf(3, [&] { return RunShell("djpeg -outfile /dev/null " + in.jpeg, TScratch::Get().Log()); });
  if (djpeg.ok) {
    state.counters["djpeg_ms"] = djpeg.wallMs;
    SetRatio(state, "ratio_djpeg", best, djpeg.wallMs);
  }
}

// Times an operation on a fresh copy of the decoded input: best wall time
// and CPU time over wall time of that run.
struct TInMemoryTiming {
  double ms = 0;
  double cpuPerWall = 0;
};

TInMemoryTiming TimeOnCopies(benchmark::State& state, const TInputs& in, const std::function<void(TIEBitmap&)>& op) {
  TIEBitmap source;
  LoadJpeg(in.jpeg, source);
  TInMemoryTiming best;
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap work;
    InMemory(work).Allocate(source.GetWidth(), source.GetHeight(), ieRGB24);
    work.AssignImage(&source);
    state.ResumeTiming();
    const double cpu = CpuSecondsSelf();
    const auto start = Clock::now();
    op(work);
    const double ms = MsSince(start);
    const double cpuPerWall = (CpuSecondsSelf() - cpu) * 1000 / ms;
    if (best.ms == 0 || ms < best.ms) best = {ms, cpuPerWall};
  }
  state.counters["ours_ms"] = best.ms;
  state.counters["cpu_per_wall"] = best.cpuPerWall;
  return best;
}

// Peer commands on the memory-mapped files, best of three, and the same
// less a plain copy (process start, reading and writing): ratio_op compares
// with the peer's operation alone.
void PeerCounters(benchmark::State& state, const char* name, double ours, const std::string& command,
                  const std::string& copyCommand) {
  const fs::path log = TScratch::Get().Log();
  const TRunResult peer = BestOf(3, [&] { return RunShell(command, log); });
  if (!peer.ok) return;
  state.counters[std::string(name) + "_ms"] = peer.wallMs;
  SetRatio(state, (std::string("ratio_") + name).c_str(), ours, peer.wallMs);
  const TRunResult copy = BestOf(3, [&] { return RunShell(copyCommand, log); });
  if (copy.ok && peer.wallMs > copy.wallMs)
    SetRatio(state, (std::string("ratio_op_") + name).c_str(), ours, peer.wallMs - copy.wallMs);
}

void BM_Blur(benchmark::State& state) {
  PrintMachineOnce();
  const TInputs& in = TScratch::Get().Inputs(int(state.range(0)), int(state.range(1)));
  const TInMemoryTiming ours =
      TimeOnCopies(state, in, [](TIEBitmap& b) { BlurIEBitmap(b, TIEProgressRec{}, 10); });
  if (in.vips)
    PeerCounters(state, "vips", ours.ms, "vips gaussblur " + in.vipsFile + " " + in.Out("blur.v") + " 10",
                 "vips copy " + in.vipsFile + " " + in.Out("copy.v"));
  if (in.magick)
    PeerCounters(state, "im6", ours.ms, "convert-im6.q16 " + in.magickFile + " -blur 0x10 " + in.Out("blur.mpc"),
                 "convert-im6.q16 " + in.magickFile + " " + in.Out("copy.mpc"));
}

void BM_Resample(benchmark::State& state) {
  PrintMachineOnce();
  const TInputs& in = TScratch::Get().Inputs(int(state.range(0)), int(state.range(1)));
  const TInMemoryTiming ours = TimeOnCopies(state, in, [](TIEBitmap& b) {
    TIEBitmap half;
    InMemory(half).Allocate(b.GetWidth() / 2, b.GetHeight() / 2, ieRGB24);
    ResampleIEBitmap(b, half, rfLanczos3, TIEProgressRec{});
  });
  if (in.vips)
    PeerCounters(state, "vips", ours.ms,
                 "vips resize " + in.vipsFile + " " + in.Out("half.v") + " 0.5 --kernel lanczos3",
                 "vips copy " + in.vipsFile + " " + in.Out("copy.v"));
}

void BM_Rotate(benchmark::State& state) {
  PrintMachineOnce();
  // The turned picture's bounding box must stay within the program's
  // picture limit (at 100 MP it does not: 33 degrees make it 199 MP).
  const double a = 33 * M_PI / 180;
  const int64_t rw = int64_t(std::ceil(state.range(0) * std::cos(a) + state.range(1) * std::sin(a)));
  const int64_t rh = int64_t(std::ceil(state.range(0) * std::sin(a) + state.range(1) * std::cos(a)));
  if (!PictureSizeAllowed(rw, rh)) {
    state.SkipWithError(("the turned picture, " + std::to_string(rw) + " x " + std::to_string(rh) +
                         ", is above the program's picture limit")
                            .c_str());
    for (auto _ : state) {
    }
    return;
  }
  const TInputs& in = TScratch::Get().Inputs(int(state.range(0)), int(state.range(1)));
  const TInMemoryTiming ours =
      TimeOnCopies(state, in, [](TIEBitmap& b) { RotateRGB24Interpolated(b, clWhite, 1, TIEProgressRec{}, 33); });
  const TRunResult road = RunMeasured({gSelf, "--road=rotate", in.jpeg}, TScratch::Get().Log());
  if (road.ok) state.counters["frames"] = OutputValue(road.output, "frames");
  if (in.vips) {
    PeerCounters(state, "vips", ours.ms, "vips rotate " + in.vipsFile + " " + in.Out("rotated.v") + " 33",
                 "vips copy " + in.vipsFile + " " + in.Out("copy.v"));
    const TRunResult vips =
        RunShell("vips rotate " + in.vipsFile + " " + in.Out("rotated.v") + " 33", TScratch::Get().Log());
    if (vips.ok) state.counters["vips_frames"] = double(vips.peakBytes) / double(in.FrameBytes());
  }
}

void BM_EditorOpen(benchmark::State& state) {
  PrintMachineOnce();
  const TInputs& in = TScratch::Get().Inputs(int(state.range(0)), int(state.range(1)));
  double open = 0, decode = 0, frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      const TRunResult r =
          RunMeasured({gSelf, "--road=open", in.jpeg, in.Out("run" + std::to_string(i))}, TScratch::Get().Log());
      if (!r.ok) {
        state.SkipWithError("the editor did not open the picture");
        return;
      }
      const double o = OutputValue(r.output, "open_ms");
      if (open == 0 || o < open) {
        open = o;
        decode = OutputValue(r.output, "decode_ms");
        frames = OutputValue(r.output, "frames");
      }
    }
  }
  state.counters["open_ms"] = open;
  state.counters["decode_ms"] = decode;
  state.counters["goal_ms"] = 1.5 * decode + 200;
  state.counters["ratio_goal"] = open / (1.5 * decode + 200);
  state.counters["frames"] = frames;
}

void BM_EditorOpenCloseMemory(benchmark::State& state) {
  PrintMachineOnce();
  const TInputs& in = TScratch::Get().Inputs(int(state.range(0)), int(state.range(1)));
  TRunResult r;
  for (auto _ : state) {
    r = RunMeasured({gSelf, "--road=openclose", in.jpeg, in.Out("run-close")}, TScratch::Get().Log());
    if (!r.ok) {
      state.SkipWithError("the editor did not open and close the picture");
      return;
    }
  }
  const double before = OutputValue(r.output, "before_MB"), open = OutputValue(r.output, "open_MB");
  const double closed = OutputValue(r.output, "closed_MB"), idle = OutputValue(r.output, "idle_MB");
  state.counters["before_MB"] = before;
  state.counters["open_MB"] = open;
  state.counters["closed_MB"] = closed;
  state.counters["idle_MB"] = idle;
  state.counters["closed_over_before_MB"] = closed - before;
  std::printf("editor with a %.0f MP picture: resident %.0f MB before, %.0f MB open, %.0f MB after the close, "
              "%.0f MB after 3 s idle (goal: within 50 MB of before)\n",
              in.MegaPixels(), before, open, closed, idle);
}

#define SIZES Args({6000, 4200})->Args({12000, 8400})
BENCHMARK(BM_Pipeline)->SIZES->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegDecode)->SIZES->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blur)->SIZES->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resample)->SIZES->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate)->SIZES->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorOpen)->SIZES->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorOpenCloseMemory)->Args({12000, 8400})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  gSelf = fs::canonical("/proc/self/exe").string();
  if (argc >= 2 && std::strncmp(argv[1], "--road=", 7) == 0) {
    const std::string road = argv[1] + 7;
    try {
      if (road == "open" && argc == 4) return RoadEditorOpen(argc, argv, argv[2], argv[3]);
      if (road == "openclose" && argc == 4) return RoadEditorOpenClose(argc, argv, argv[2], argv[3]);
      IEInitialize();
      if (road == "pipeline" && argc == 4) return RoadPipeline(argv[2], argv[3]);
      if (road == "rotate" && argc == 3) return RoadRotate(argv[2]);
      if (road == "make" && argc == 5) return RoadMake(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    std::fprintf(stderr, "unknown road\n");
    return 2;
  }
  IEInitialize();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

