// The web album's picture export: 50 camera pictures of 4000 x 3000 (JPEG)
// each made into a page picture fitted to 1024 x 768 (box 582 x 508,
// "Jpeg for Slow Internet", quality 70) and a framed thumbnail (box 150 x 142,
// quality 96), as a build exports them.
//
// The peer is a loop of `convert-im6.q16` over the same files making the same
// two sizes from one read of each file (plain Lanczos fits, no frame); the
// counters give both times per picture and our time over theirs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>

#include "app/core_services_setup.h"
#include "imageio/imageio_init.h"
#include "camera_files.h"
#include "peer_timing.h"
#include "webalbum/web_gallery.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 50;

struct TCameraPictures {
  TBenchScratch scratch{"webalbum"};
  std::vector<std::string> names;
  TCameraPictures() {
    fs::create_directories(scratch.folder / "peer");
    names = WriteCameraJpegs(scratch.folder, kPictures, 31);
  }
};

TCameraPictures& Pictures() {
  static TCameraPictures p;
  return p;
}

void BM_ExportPicturesThenThumbnails(benchmark::State& state) {
  TCameraPictures& p = Pictures();
  TWebGallery gallery;
  gallery.SetTargetFolder((p.scratch.folder / "albums").string());
  gallery.Settings().Appearence.ThumbFrame = 1;
  for (const std::string& name : p.names) gallery.PicList().push_back(NewPictureItem(name, p.scratch.folder.string()));
  fs::create_directories(gallery.Settings().Album.AlbumFolder + "pictures");
  fs::create_directories(gallery.Settings().Album.AlbumFolder + "thumbnails");
  double ours = 0;
  for (auto _ : state) {
    TWebPicList list;
    gallery.MarkAllForExport();
    gallery.PrepareBuildList(list);
    std::vector<bool> done;
    TWebBuildReport report;
    const auto start = std::chrono::steady_clock::now();
    gallery.ExportPictures(list, done, report);
    gallery.ExportThumbnails(list, done, report);
    ours += MsSince(start);
    if (report.PicturesExported != kPictures || report.ThumbnailsExported != kPictures)
      state.SkipWithError("not every picture was exported");
  }
  ours /= double(state.iterations());
  double peer = 0;
  if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") == 0) {
    std::string command;
    for (size_t i = 0; i < p.names.size(); ++i) {
      const std::string out = (p.scratch.folder / "peer" / std::to_string(i)).string();
      command += "convert-im6.q16 '" + p.names[i] + "' \\( +clone -filter Lanczos -resize 582x508 -quality 70 -write '" +
                 out + "_pic.jpg' +delete \\) -filter Lanczos -resize 135x128 -quality 96 '" + out + "_thumb.jpg' && ";
    }
    peer = PeerMs(command + "true", 1);
  }
  state.counters["ours_ms_per_picture"] = ours / kPictures;
  state.counters["im6_ms_per_picture"] = peer / kPictures;
  state.counters["ratio_to_im6"] = peer > 0 ? ours / peer : 0;
  state.SetItemsProcessed(state.iterations() * kPictures);
}

}  // namespace

BENCHMARK(BM_ExportPicturesThenThumbnails)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  IEInitialize();
  InstallCoreServices();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
