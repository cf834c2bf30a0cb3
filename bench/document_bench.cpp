// The main road of the editor on a camera-sized picture: opening a
// 6000 x 4000 JPEG (and BMP) into a project, and parking and restoring it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>

#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/projects.h"
#include "imageio/bmp_codec.h"
#include "imageio/imageio_init.h"
#include "imageio/jpeg_codec.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Built once through Folders(): it registers the BMP and JPEG codecs, answers every message box,
// points the instance temporary folder at a run folder of its own, and writes one synthetic
// picture as both a JPEG and a BMP; its destructor removes the whole base folder.
struct TBenchFolders {
  fs::path base;
  fs::path jpeg;
  fs::path bmp;
  TBenchFolders() {
    if (!IEInitialized()) IEInitialize();
    IERegisterBMPCodec();
    IERegisterJpegCodec();
    // Any question the open road asks is answered yes, so no iteration waits on a dialog.
    SetMessageHook([](const std::string&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
    base = fs::temp_directory_path() / ("vardo_document_bench_" + std::to_string(getpid()));
    fs::create_directories(base / "run");
    InstanceTempFolder = (base / "run").string() + "/";
    TBitmap picture(kWidth, kHeight, pf24bit);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* p = picture.ScanLine(y);
      for (int x = 0; x < kWidth; ++x, p += 3) {
        // Each channel keeps only the low byte: at x = 40, y = 5 the first is 285, stored as 29.
        p[0] = uint8_t(x * 7 + y);
        p[1] = uint8_t(y * 3);
        p[2] = uint8_t((x ^ y) & 0xFF);
      }
    }
    jpeg = base / "camera.jpg";
    bmp = base / "camera.bmp";
    SaveBitmapByExtension(picture, jpeg.string(), 90, false, false, false, 24);
    picture.SaveToFile(bmp);
  }
  ~TBenchFolders() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

// A function-local static, so the files are made on the first benchmark that asks and removed at
// program exit.
TBenchFolders& Folders() {
  static TBenchFolders folders;
  return folders;
}

void OpenIntoProject(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) {
    TDocument doc;
    std::vector<std::string> list = {file.string()};
    doc.OpenFileList(list);
    // Waiting for the background writers puts their work inside the timed iteration.
    doc.WaitForWriters();
    // Only the width is checked against the expected picture.
    if (doc.State.PictureWidth != kWidth) state.SkipWithError("the picture did not open");
    doc.CloseProject();
  }
}

void BM_OpenJpegIntoProject(benchmark::State& state) { OpenIntoProject(state, Folders().jpeg); }
void BM_OpenBmpIntoProject(benchmark::State& state) { OpenIntoProject(state, Folders().bmp); }

// Two open projects: each iteration parks the current one and restores the other.
void BM_ParkAndRestore(benchmark::State& state) {
  TDocument doc;
  // The same BMP listed twice gives the two open projects.
  std::vector<std::string> list = {Folders().bmp.string(), Folders().bmp.string()};
  doc.OpenFileList(list);
  doc.WaitForWriters();
  int tab = 0;
  for (auto _ : state) {
    doc.TabPageControlChange(tab);
    // Tab alternates 0, 1, 0, 1, so each call asks for the other project.
    tab = 1 - tab;
  }
  doc.CloseAll();
}

}  // namespace

// Each iteration opens a full 6000 x 4000 picture, so only a few iterations run.
BENCHMARK(BM_OpenJpegIntoProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenBmpIntoProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParkAndRestore)->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
