// The browser's "Rotate Marked Files" on camera pictures.
//
// BM_TurnMarkedJpegs: 50 JPEG files of 4032 x 3024 (whole 16-pixel blocks,
// so every turn is lossless) with an EXIF block and thumbnail, each marked a
// quarter turn clockwise, turned by the browser's file processor (lossless
// transform written beside the file and renamed over it, then the EXIF
// thumbnail turned), against a shell loop of
// `jpegtran -copy all -rotate 90 -perfect` over copies of the same files, each
// result renamed over its file, run right after ours in every iteration so
// that both see the same machine load. The files are restored before every
// iteration, outside the timing. The counter ratio_to_jpegtran is our total
// time over the loop's (the goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "browser/thumbs_browser.h"
#include "browser/thumbs_browser_shell.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "peer_timing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 50;

struct TMarkedFiles {
  TBenchScratch scratch{"turn"};
  std::vector<fs::path> sources;  // four different pictures
  std::vector<std::string> names;
  TMarkedFiles() {
    fs::create_directories(scratch.folder / "sources");
    for (int k = 0; k < 4; ++k) {
      TIEBitmap picture;
      FillPhotoLike(picture, 4032, 3024, 31 + uint32_t(k));
      TImagingIO io;
      io.SetAttachedIEBitmap(&picture);
      io.Params().JPEG_QUALITY = 90;
      const fs::path file = scratch.folder / "sources" / ("source" + std::to_string(k) + ".jpg");
      io.SaveToFile(file);
      // A camera's EXIF block with its 160 x 120 thumbnail.
      TIEBitmap thumb;
      FillPhotoLike(thumb, 160, 120, 31 + uint32_t(k));
      TImagingIO exif;
      TIOParamsVals& p = exif.Params();
      p.EXIF_HASEXIF = true;
      p.EXIF_MAKE = "Bench Camera";
      p.EXIF_DATETIMEORIGINAL = "2004:05:06 12:34:56";
      p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
      p.EXIF_THUMBNAIL->Assign(&thumb);
      exif.InjectJpegEXIF(file);
      sources.push_back(file);
    }
    for (int i = 0; i < kFiles; ++i)
      names.push_back((scratch.folder / "photos" / ("photo" + std::to_string(10000 + i) + ".jpg")).string());
  }
  // Fresh copies of the sources under the names (a turn replaces the file).
  void Restore(const fs::path& into) const {
    fs::create_directories(into);
    for (int i = 0; i < kFiles; ++i)
      fs::copy_file(sources[size_t(i % 4)], into / fs::path(names[size_t(i)]).filename(),
                    fs::copy_options::overwrite_existing);
  }
};

TMarkedFiles& Files() {
  static TMarkedFiles f;
  return f;
}

bool HaveJpegtran() { return std::system("command -v jpegtran >/dev/null 2>&1") == 0; }

// One run of the jpegtran loop over fresh copies in `folder`; 0 when it fails.
double JpegtranLoopMs(const TMarkedFiles& f, const fs::path& folder) {
  f.Restore(folder);
  const std::string command = "cd '" + folder.string() +
                              "' && for f in *.jpg; do jpegtran -copy all -rotate 90 -perfect -outfile \"$f.t\" "
                              "\"$f\" && mv \"$f.t\" \"$f\" || exit 1; done";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return 0;
  return MsSince(start);
}

void BM_TurnMarkedJpegs(benchmark::State& state) {
  TMarkedFiles& f = Files();
  TThumbsBrowser browser;
  browser.UpdateTemplate();
  for (const std::string& name : f.names) browser.InsertThumb(browser.ThumbCount())->SetFileName(name);
  browser.SortAndFilter(browser.SortType());
  const fs::path photos = f.scratch.folder / "photos";
  const bool peer = HaveJpegtran();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.Restore(photos);
    for (int i = 0; i < browser.ShownCount(); ++i) browser.GetShownThumb(i)->SetRotation(kMarkClockwise);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const TRotateReport report = browser.ShellProcessor().RotateMarkedPictures(3, 2);
    ours += MsSince(start);
    if (report.Turned != kFiles) state.SkipWithError("not every file was turned");
    // The peer right after, on the same files, so both see the same load.
    state.PauseTiming();
    if (peer) theirs += JpegtranLoopMs(f, f.scratch.folder / "peer");
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["jpegtran_ms"] = theirs / n;
  state.counters["ratio_to_jpegtran"] = theirs > 0 ? ours / theirs : 0;
}

}  // namespace

BENCHMARK(BM_TurnMarkedJpegs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  IEInitialize();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
