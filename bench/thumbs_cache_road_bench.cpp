// The thumbnail cache shared with another program while the folder tree lists
// the cache's folder, run many times: a stress run that counts failures.
//
// BM_CacheWhileTheTreeListsItsFolder: every iteration runs the road in a
// process of its own. That process keeps a cache open in a folder and writes,
// reads and deletes rows on it (as the browser and its loader do); a folder
// tree lists the folder (its real model, which asks about every entry, the
// cache's files included); and another program writes rows into the same
// cache at the same time. Counters: roads; crashed, roads that died on a
// signal (a bus error when the other program rebuilt the cache's shared index
// under this one); failed, roads that lost rows or left the file damaged. The
// goal: none of either.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QProcess>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "browser/folder_tree.h"
#include "browser/thumb_item.h"
#include "browser/thumbs_cache.h"
#include "imageio/imageio_init.h"
#include "imaging/ie_bitmap.h"
#include "measured_run.h"
#include "peer_timing.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTable = "Qz4_Thumbs";
constexpr int kRows = 60;  // written by each program on the road

std::string gSelf;  // this program, for the roads run as processes

// A row with a small noisy thumbnail, a few kilobytes like a real one.
bool WriteRow(TThumbsCache& cache, const std::string& key, int seed) {
  TThumb item;
  item.FPicture->Allocate(96, 72, ieRGB24);
  for (int y = 0; y < 72; ++y) {
    uint8_t* row = item.FPicture->GetScanline(y);
    for (int x = 0; x < 96 * 3; ++x) row[x] = uint8_t((x * 31 + y * 17 + seed * 13) ^ (x * y));
  }
  item.PictureChanged();
  item.SetFileName("/pictures/" + key + ".jpg");
  item.FIDString = key;
  item.FFileSize = 1000 + seed;
  item.FPicture_Width = 960;
  item.FPicture_Height = 720;
  return cache.WriteToDB(item, true, false);
}

// The other program: kRows rows into the cache. Exit 0, or 2 when a row failed.
int RoadWriter(const std::string& file) {
  IEInitialize();
  TThumbsCache cache;
  if (!cache.Connect(file, kTable) || !cache.OpenTable()) return 2;
  for (int i = 0; i < kRows; ++i)
    if (!WriteRow(cache, "other-" + std::to_string(i), i)) return 2;
  return 0;
}

// This program's side of the road. Exit 0; 2 the road could not be set up;
// 3 rows lost or the file damaged; 4 the other program failed.
int RoadCache(const fs::path& dir) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "road";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  IEInitialize();
  const std::string file = TThumbsCache::FileNameFor(dir.string(), kTable);
  int expected = 0;
  {
    TThumbsCache cache;
    if (!cache.Activate(file, kTable) || !WriteRow(cache, "first", 0)) return 2;
    ++expected;

    // The tree lists the cache's folder, as it does when the user shows it.
    TFolderTree tree;
    tree.resize(300, 400);
    tree.show();
    QFileSystemModel& model = *tree.Model();
    const QString folder = QString::fromStdString(dir.string());
    bool listed = false;
    QObject::connect(&model, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
      if (path == folder) listed = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!listed && clock.elapsed() < 10000) {
      const QModelIndex index = model.index(folder);
      if (index.isValid() && model.canFetchMore(index)) model.fetchMore(index);
      tree.GoTo(dir.string());
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!listed) return 2;
    // What the model learns about the entries arrives a moment later.
    for (clock.restart(); clock.elapsed() < 200;) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    // The other program writes while this one writes, reads and deletes.
    QProcess other;
    other.start(QString::fromStdString(gSelf), {QString::fromStdString("--writer=" + file)});
    if (!other.waitForStarted()) return 2;
    for (int i = 0; i < kRows; ++i) {
      const std::string key = "this-" + std::to_string(i);
      if (!WriteRow(cache, key, i)) return 3;
      TThumb back;
      back.FIDString = key;
      if (cache.LookupThumb(back).State != clComplete || !cache.ReadFromDB(back)) return 3;
      if (i % 2 == 1) {
        if (!cache.DeleteRow(key)) return 3;
      } else {
        ++expected;
      }
      QCoreApplication::processEvents();
    }
    if (other.state() != QProcess::NotRunning) other.waitForFinished(60000);
    if (other.state() != QProcess::NotRunning || other.exitStatus() != QProcess::NormalExit || other.exitCode() != 0)
      return 4;
    expected += kRows;
  }
  TThumbsCache check;
  if (!check.Activate(file, kTable) || check.RowCount() != expected) return 3;
  sqlite3_stmt* s = nullptr;
  bool whole = sqlite3_prepare_v2(check.Handle(), "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
               sqlite3_step(s) == SQLITE_ROW &&
               std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok") == 0;
  sqlite3_finalize(s);
  return whole ? 0 : 3;
}

void BM_CacheWhileTheTreeListsItsFolder(benchmark::State& state) {
  const TBenchScratch scratch("thumbs-cache-road");
  int roads = 0, crashed = 0, failed = 0;
  for (auto _ : state) {
    const fs::path dir = scratch.folder / ("road" + std::to_string(roads));
    fs::create_directories(dir);
    const TRunResult r = RunMeasured({gSelf, "--road=" + dir.string()}, scratch.folder / "road.log");
    ++roads;
    if (r.signal != 0)
      ++crashed;
    else if (!r.ok)
      ++failed;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  state.counters["roads"] = roads;
  state.counters["crashed"] = crashed;
  state.counters["failed"] = failed;
}
BENCHMARK(BM_CacheWhileTheTreeListsItsFolder)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  gSelf = fs::canonical("/proc/self/exe").string();
  if (argc == 2 && std::strncmp(argv[1], "--road=", 7) == 0) return RoadCache(argv[1] + 7);
  if (argc == 2 && std::strncmp(argv[1], "--writer=", 9) == 0) return RoadWriter(argv[1] + 9);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
