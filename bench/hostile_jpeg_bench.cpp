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
//   within 150 MB and 3 s;
// - the same claim with 10 KB of data behind 1 MB of comment segments,
//   baseline and progressive: comments buy no allowance for missing rows,
//   so the same goal;
// - an 8000 x 6000 photograph of sky coded arithmetic progressive, cut at
//   0.4 to 3 % of its bytes with an end of image appended (and at 1 % with
//   200,000 zero bytes or 20,000 restart markers before it), where the
//   arithmetic decoder makes the rows past the data from zero bits without a
//   word: goal, every one opens with the damaged mark. For these the table
//   also gives the rows kept and their PSNR against the whole photograph
//   (measured by a process of its own after the timed runs).
//
// Counters: ours_ms the open process's wall time (best of 3), open_ms the
// open alone inside it, peak_MB its peak resident memory, peer_ms and
// peer_peak_MB djpeg's (best of 2; djpeg writes the picture to /dev/null),
// ratio and peak_ratio ours over djpeg's, width/height/damaged/refused what
// opened. The same figures come as a table at the end, with the peak of a
// process of this program that opens nothing and of djpeg on a 16 x 16 file.
//
// By hand: --open=FILE runs the open road once and prints what it measured;
// --psnr=FILE --whole=WHOLE opens FILE and compares its rows with WHOLE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/imageio/library_jpegs.h"
#include "app/picture_load_save.h"
#include "imageio/imageio_init.h"
#include "measured_run.h"
#include "open_road.h"
#include "peer_timing.h"
#include "platform/bitmap.h"

namespace fs = std::filesystem;

namespace {

fs::path Folder() {
  static const TBenchScratch scratch("hostile-jpeg");
  return scratch.folder;
}

std::string gSelf;  // this program, for the open road run as a process

enum class TKind { CutPhoto, Claim, ArithmeticCut };
struct TCase {
  std::string name;
  fs::path file;
  TKind kind = TKind::CutPhoto;
  fs::path whole;  // an arithmetic cut's whole photograph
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
                    Folder() / ("photo-" + kind + "-" + std::to_string(percent) + ".jpg"), TKind::CutPhoto, {}};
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
                    TKind::Claim, {}};
      WriteFile(c.file, WithFrameSize(LibraryJpeg({.width = 160,
                                                   .height = 120,
                                                   .progressive = progressive,
                                                   .arithmetic = arithmetic,
                                                   .photo = true}),
                                      13000, 13000));
      gCases.push_back(c);
    }
  // About 10 KB of data (a 272 x 204 photograph at quality 90) behind 16
  // comment segments of 64 KB.
  for (const bool progressive : {false, true}) {
    std::vector<uint8_t> f = WithFrameSize(
        LibraryJpeg({.width = 272, .height = 204, .progressive = progressive, .photo = true}), 13000, 13000);
    std::vector<uint8_t> comment = {0xFF, 0xFE, 0xFF, 0xFF};
    comment.resize(65537, 'c');
    for (int i = 0; i < 16; ++i) f.insert(f.begin() + 2, comment.begin(), comment.end());
    const std::string kind = progressive ? "progressive" : "baseline";
    const TCase c{"claims 13000x13000, 1 MB of comments, " + kind, Folder() / ("padded-" + kind + ".jpg"),
                  TKind::Claim, {}};
    WriteFile(c.file, f);
    gCases.push_back(c);
  }
  const std::vector<uint8_t> sky =
      LibraryJpeg({.width = 8000, .height = 6000, .progressive = true, .arithmetic = true, .sky = true});
  const fs::path whole = Folder() / "sky-whole.jpg";
  WriteFile(whole, sky);
  const auto sweep = [&](double percent, const std::string& what, const std::vector<uint8_t>& tail) {
    char name[96];
    std::snprintf(name, sizeof name, "8000x6000 sky arith. prog. cut %.1f %%, %s", percent, what.c_str());
    const TCase c{name, Folder() / ("sky-" + std::to_string(gCases.size()) + ".jpg"), TKind::ArithmeticCut, whole};
    WriteFile(c.file, FirstPartThen(sky, percent / 100, tail));
    gCases.push_back(c);
  };
  for (const double percent : {0.4, 0.6, 0.8, 1.0, 1.3, 1.6, 2.0, 2.5, 3.0}) sweep(percent, "FF D9", {0xFF, 0xD9});
  sweep(1.0, "zeros, FF D9", ZeroBytesThenEnd(200000));
  sweep(1.0, "RSTs, FF D9", RestartsThenEnd(20000));
  WriteFile(Folder() / "small.jpg", LibraryJpeg({.width = 16, .height = 16, .photo = true}));
}

// Opens the file on the open road and compares its rows with the whole
// photograph as the library decodes it: the rows kept and their PSNR.
int RoadPsnr(const std::string& file, const std::string& wholeFile) {
  IEInitialize();
  TBitmap bitmap;
  TPictureFileInfo info;
  try {
    OpenPictureFile(bitmap, 0, file, info);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::ifstream in(wholeFile, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const LibraryPicture whole = LibraryDecode(bytes);
  const int rows = std::min(bitmap.Height(), whole.height), width = std::min(bitmap.Width(), whole.width);
  double squares = 0;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* ours = static_cast<const uint8_t*>(bitmap.ScanLine(y));
    const uint8_t* theirs = whole.Row(y);
    for (int i = 0; i < 3 * width; ++i) squares += double(ours[i] - theirs[i]) * (ours[i] - theirs[i]);
  }
  const double mse = rows > 0 ? squares / (3.0 * width * rows) : 0;
  std::printf("rows=%d\npsnr=%.2f\n", rows, mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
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

struct TRow : TOpened {
  std::string name;
  int64_t bytes = 0;
  TRunResult ours, peer;
  TKind kind = TKind::CutPhoto;
  double psnr = 0;  // arithmetic cuts: the kept rows against the whole photograph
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
  row.kind = c.kind;
  row.bytes = int64_t(fs::file_size(c.file));
  row.Read(row.ours.output);
  state.counters["bytes"] = double(row.bytes);
  state.counters["ours_ms"] = row.ours.wallMs;
  state.counters["peak_MB"] = MB(row.ours.peakBytes);
  state.counters["peer_ms"] = row.peer.wallMs;
  state.counters["peer_peak_MB"] = MB(row.peer.peakBytes);
  state.counters["ratio"] = row.ours.wallMs / row.peer.wallMs;
  state.counters["peak_ratio"] = double(row.ours.peakBytes) / double(row.peer.peakBytes);
  row.Count(state);
  if (c.kind == TKind::ArithmeticCut) {
    const TRunResult psnr =
        RunMeasured({gSelf, "--psnr=" + c.file.string(), "--whole=" + c.whole.string()}, Folder() / "psnr.log");
    row.psnr = OutputValue(psnr.output, "psnr");
    state.counters["psnr_dB"] = row.psnr;
  }
  gRows.push_back(row);
}

void PrintTable() {
  const TRunResult idle = BestOf(3, [] { return RunMeasured({gSelf, "--idle"}, Folder() / "ours.log"); });
  const TRunResult peerIdle = Djpeg(Folder() / "small.jpg");
  std::printf("\nA process of this program that opens nothing peaks at %.1f MB; djpeg on a 16 x 16 file at %.1f MB.\n",
              MB(idle.peakBytes), MB(peerIdle.peakBytes));
  std::printf("%-52s %8s  %-22s %9s %9s %8s  %9s %8s  %6s %6s %7s  %s\n", "file", "KB", "opened as", "ours ms",
              "open ms", "ours MB", "djpeg ms", "djpeg MB", "time", "memory", "PSNR", "goal");
  int cuts = 0, marked = 0;
  for (const TRow& r : gRows) {
    const std::string opened = r.Shown();
    // Cut photos: open at their size with the damaged mark; claims: within
    // 150 MB and 3 s, with the damaged mark; arithmetic cuts: the damaged mark.
    bool met = false;
    switch (r.kind) {
      case TKind::Claim:
        met = r.ours.peakBytes <= 150'000'000 && r.ours.wallMs <= 3000 && r.damaged && !r.refused;
        break;
      case TKind::CutPhoto: met = r.width == 8000 && r.height == 6000 && r.damaged; break;
      case TKind::ArithmeticCut:
        met = r.damaged && !r.refused;
        ++cuts;
        marked += r.damaged ? 1 : 0;
        break;
    }
    char psnr[16] = "";
    if (r.kind == TKind::ArithmeticCut) std::snprintf(psnr, sizeof psnr, "%.1f dB", r.psnr);
    std::printf("%-52s %8.1f  %-22s %9.1f %9.1f %8.1f  %9.1f %8.1f  %6.2f %6.2f %7s  %s\n", r.name.c_str(),
                double(r.bytes) / 1024.0, opened.c_str(), r.ours.wallMs, r.openMs, MB(r.ours.peakBytes), r.peer.wallMs,
                MB(r.peer.peakBytes), r.ours.wallMs / r.peer.wallMs, double(r.ours.peakBytes) / double(r.peer.peakBytes),
                psnr, met ? "met" : "MISSED");
  }
  if (cuts > 0) std::printf("Arithmetic cuts opened with the damaged mark: %d of %d.\n", marked, cuts);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gSelf = fs::canonical("/proc/self/exe").string();
  if (argc == 2 && std::strncmp(argv[1], "--open=", 7) == 0) return RunOpenRoad(argv[1] + 7, [] { IEInitialize(); });
  if (argc == 3 && std::strncmp(argv[1], "--psnr=", 7) == 0 && std::strncmp(argv[2], "--whole=", 8) == 0)
    return RoadPsnr(argv[1] + 7, argv[2] + 8);
  if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) {
    IEInitialize();
    return 0;
  }
  MakeFiles();  // before anything is timed
  return RunEachFile(argc, argv, "BM_OpenJpeg", BM_OpenJpeg, int(gCases.size()), PrintTable);
}
