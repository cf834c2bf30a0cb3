// Cut and hostile JPEGs on the editor's open road beside djpeg on the same
// files, in one run. Each open is a process of its own (this program with
// --open=FILE), and so is each djpeg, both started by the small launcher of
// measured_run.h, so that the kernel's peak memory is the road's own:
// - 8000 x 6000 photographs at quality 90 (smooth colours with a grain),
//   sequential and progressive, cut to 50, 20, 10 and 5 % of their bytes:
//   they open at their size with the damaged mark, the rows past the data as
//   the library fills them (djpeg decodes them so too);
// - files under 64 KB whose frame header claims 13000 x 13000 pixels (the
//   data of a 160 x 120 picture), sequential and progressive, Huffman and
//   arithmetic coded: they open as the rows their data reaches, with the
//   damaged mark (djpeg decodes the whole claimed picture). Goal: each
//   within 150 MB and 3 s.
//
// Counters: ours_ms the open process's wall time (best of 3), open_ms the
// open alone inside it, peak_MB its peak resident memory, peer_ms and
// peer_peak_MB djpeg's (best of 2; djpeg writes the picture to /dev/null),
// ratio and peak_ratio ours over djpeg's, width/height/damaged/refused what
// opened. The same figures come as a table at the end, with the peak of a
// process of this program that opens nothing and of djpeg on a 16 x 16 file.
//
// By hand: --open=FILE runs the open road once and prints what it measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/imageio/library_jpegs.h"
#include "app/picture_load_save.h"
#include "imageio/imageio_init.h"
#include "measured_run.h"
#include "peer_timing.h"
#include "platform/bitmap.h"

namespace fs = std::filesystem;

namespace {

fs::path Folder() {
  static const TBenchScratch scratch("hostile-jpeg");
  return scratch.folder;
}

std::string gSelf;  // this program, for the open road run as a process

struct TCase {
  std::string name;
  fs::path file;
  bool hostile = false;  // a small file claiming 13000 x 13000
};
std::vector<TCase> gCases;

void WriteFile(const fs::path& p, const std::vector<uint8_t>& f) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

void MakeFiles() {
  for (const bool progressive : {false, true}) {
    const std::string kind = progressive ? "progressive" : "sequential";
    const std::vector<uint8_t> photo =
        LibraryJpeg({.width = 8000, .height = 6000, .progressive = progressive, .photo = true});
    for (const int percent : {50, 20, 10, 5}) {
      const TCase c{"8000x6000 " + kind + " cut to " + std::to_string(percent) + " %",
                    Folder() / ("photo-" + kind + "-" + std::to_string(percent) + ".jpg"), false};
      WriteFile(c.file, FirstPart(photo, percent / 100.0));
      gCases.push_back(c);
    }
  }
  for (const bool arithmetic : {false, true})
    for (const bool progressive : {false, true}) {
      const std::string kind =
          std::string(progressive ? "progressive" : "sequential") + (arithmetic ? " arithmetic" : " Huffman");
      const TCase c{"claims 13000x13000, " + kind,
                    Folder() / ("claims13000-" + std::string(progressive ? "progressive" : "sequential") +
                                (arithmetic ? "-arithmetic" : "-huffman") + ".jpg"),
                    true};
      WriteFile(c.file, WithFrameSize(LibraryJpeg({.width = 160,
                                                   .height = 120,
                                                   .progressive = progressive,
                                                   .arithmetic = arithmetic,
                                                   .photo = true}),
                                      13000, 13000));
      gCases.push_back(c);
    }
  WriteFile(Folder() / "small.jpg", LibraryJpeg({.width = 16, .height = 16, .photo = true}));
}

// The open road in this process: prints what it measured itself.
int RoadOpen(const std::string& file) {
  IEInitialize();
  TBitmap bitmap;
  TPictureFileInfo info;
  const auto start = std::chrono::steady_clock::now();
  bool refused = false;
  try {
    OpenPictureFile(bitmap, 0, file, info);
  } catch (const std::exception& e) {
    refused = true;
    std::fprintf(stderr, "%s\n", e.what());
  }
  std::printf("open_ms=%.3f\nwidth=%d\nheight=%d\ndamaged=%d\nrefused=%d\n", MsSince(start), bitmap.Width(),
              bitmap.Height(), info.Damaged ? 1 : 0, refused ? 1 : 0);
  return 0;
}

TRunResult Ours(const fs::path& file) {
  return BestOf(3, [&] { return RunMeasured({gSelf, "--open=" + file.string()}, Folder() / "ours.log"); });
}

// djpeg ends with 2 when it warned (the data ended early): it decoded all the same.
TRunResult Djpeg(const fs::path& file) {
  return BestOf(2, [&] {
    TRunResult r = RunMeasured({"djpeg", "-outfile", "/dev/null", file.string()}, Folder() / "peer.log");
    r.ok = r.exitCode == 0 || r.exitCode == 2;
    return r;
  });
}

struct TRow {
  std::string name;
  int64_t bytes = 0;
  TRunResult ours, peer;
  double openMs = 0;
  int width = 0, height = 0;
  bool damaged = false, refused = false;
  bool hostile = false;
};
std::vector<TRow> gRows;

double MB(int64_t bytes) { return double(bytes) / 1e6; }

void BM_OpenJpeg(benchmark::State& state) {
  const TCase& c = gCases[size_t(state.range(0))];
  state.SetLabel(c.name);
  TRow row;
  for (auto _ : state) {
    row.ours = Ours(c.file);
    row.peer = Djpeg(c.file);
  }
  if (!row.ours.ok || !row.peer.ok) {
    state.SkipWithError(!row.ours.ok ? "the open road failed" : "djpeg failed");
    return;
  }
  row.name = c.name;
  row.hostile = c.hostile;
  row.bytes = int64_t(fs::file_size(c.file));
  row.openMs = OutputValue(row.ours.output, "open_ms");
  row.width = int(OutputValue(row.ours.output, "width"));
  row.height = int(OutputValue(row.ours.output, "height"));
  row.damaged = OutputValue(row.ours.output, "damaged") != 0;
  row.refused = OutputValue(row.ours.output, "refused") != 0;
  state.counters["bytes"] = double(row.bytes);
  state.counters["ours_ms"] = row.ours.wallMs;
  state.counters["open_ms"] = row.openMs;
  state.counters["peak_MB"] = MB(row.ours.peakBytes);
  state.counters["peer_ms"] = row.peer.wallMs;
  state.counters["peer_peak_MB"] = MB(row.peer.peakBytes);
  state.counters["ratio"] = row.ours.wallMs / row.peer.wallMs;
  state.counters["peak_ratio"] = double(row.ours.peakBytes) / double(row.peer.peakBytes);
  state.counters["width"] = row.width;
  state.counters["height"] = row.height;
  state.counters["damaged"] = row.damaged;
  state.counters["refused"] = row.refused;
  gRows.push_back(row);
}

void PrintTable() {
  const TRunResult idle = BestOf(3, [] { return RunMeasured({gSelf, "--idle"}, Folder() / "ours.log"); });
  const TRunResult peerIdle = Djpeg(Folder() / "small.jpg");
  std::printf("\nA process of this program that opens nothing peaks at %.1f MB; djpeg on a 16 x 16 file at %.1f MB.\n",
              MB(idle.peakBytes), MB(peerIdle.peakBytes));
  std::printf("%-44s %8s  %-22s %9s %9s %8s  %9s %8s  %6s %6s  %s\n", "file", "KB", "opened as", "ours ms", "open ms",
              "ours MB", "djpeg ms", "djpeg MB", "time", "memory", "goal");
  for (const TRow& r : gRows) {
    const std::string opened = r.refused ? std::string("refused")
                                         : std::to_string(r.width) + " x " + std::to_string(r.height) +
                                               (r.damaged ? ", damaged" : "");
    // Cut photos: open at their size with the damaged mark; hostile files:
    // within 150 MB and 3 s, with the damaged mark.
    const bool met = r.hostile ? r.ours.peakBytes <= 150'000'000 && r.ours.wallMs <= 3000 && r.damaged && !r.refused
                               : r.width == 8000 && r.height == 6000 && r.damaged;
    std::printf("%-44s %8.1f  %-22s %9.1f %9.1f %8.1f  %9.1f %8.1f  %6.2f %6.2f  %s\n", r.name.c_str(),
                double(r.bytes) / 1024.0, opened.c_str(), r.ours.wallMs, r.openMs, MB(r.ours.peakBytes), r.peer.wallMs,
                MB(r.peer.peakBytes), r.ours.wallMs / r.peer.wallMs, double(r.ours.peakBytes) / double(r.peer.peakBytes),
                met ? "met" : "MISSED");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gSelf = fs::canonical("/proc/self/exe").string();
  if (argc == 2 && std::strncmp(argv[1], "--open=", 7) == 0) return RoadOpen(argv[1] + 7);
  if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) {
    IEInitialize();
    return 0;
  }
  MakeFiles();  // before anything is timed
  benchmark::RegisterBenchmark("BM_OpenJpeg", BM_OpenJpeg)
      ->DenseRange(0, int(gCases.size()) - 1)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
