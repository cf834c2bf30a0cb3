// Small files whose headers claim far larger pictures than their data draws,
// one of each reader that weighs the rows a file's data cannot reach, beside
// the hostile JPEGs of hostile_jpeg_bench (frame headers claiming 13000 x
// 13000 over the data of a 160 x 120 picture; the same behind 1 MB of
// comments). Each open is a process of its own, started by the launcher of
// measured_run.h, so that its peak memory is the road's own: the editor's
// open road (--open=FILE: the reader, then the picture at 24 bits as the
// editor holds it), or for the readers that only the picture classes use
// (Paint Shop Pro, the TIFF class) the class's road (--class=KIND:FILE: the
// class's bitmap, then at 24 bits as the preview shows it).
//
// Goal: no file under 64 KB costs over 150 MB or 3 s. Counters: ours_ms the
// process's wall time (best of 3), open_ms the open alone inside it,
// peak_MB its peak resident memory, width/height/damaged/refused what
// opened. The same figures come as a table at the end, beside the peak of a
// process of this program that opens nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../tests/formats/preview_test_files.h"
#include "../tests/imageio/claiming_files.h"
#include "../tests/imageio/library_jpegs.h"
#include "app/picture_load_save.h"
#include "formats/extra_read_formats.h"
#include "formats/file_format_list.h"
#include "formats/graphic_classes.h"
#include "imageio/imageio_init.h"
#include "measured_run.h"
#include "open_road.h"
#include "peer_timing.h"
#include "platform/bitmap.h"

namespace fs = std::filesystem;

namespace {

fs::path Folder() {
  static const TBenchScratch scratch("small-hostile");
  return scratch.folder;
}

std::string gSelf;

struct TCase {
  std::string name;
  fs::path file;
  std::string road;  // "open", or the picture class ("psp", "tif")
};
std::vector<TCase> gCases;

using claims::Bytes;

void Add(const std::string& name, const std::string& fileName, const Bytes& bytes, const std::string& road = "open") {
  const fs::path p = Folder() / fileName;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  gCases.push_back({name, p, road});
}

void MakeFiles() {
  for (const bool arithmetic : {false, true})
    for (const bool progressive : {false, true}) {
      const std::string kind =
          std::string(progressive ? "progressive" : "sequential") + (arithmetic ? " arithmetic" : " Huffman");
      Add("JPEG claiming 13000x13000, " + kind, "claim-" + std::to_string(gCases.size()) + ".jpg",
          WithFrameSize(LibraryJpeg({.width = 160, .height = 120, .progressive = progressive, .arithmetic = arithmetic,
                                     .photo = true}),
                        13000, 13000));
    }
  for (const bool progressive : {false, true}) {
    Bytes f = WithFrameSize(LibraryJpeg({.width = 272, .height = 204, .progressive = progressive, .photo = true}),
                            13000, 13000);
    Bytes comment = {0xFF, 0xFE, 0xFF, 0xFF};
    comment.resize(65537, 'c');
    for (int i = 0; i < 16; ++i) f.insert(f.begin() + 2, comment.begin(), comment.end());
    Add(std::string("JPEG claiming 13000x13000, 1 MB of comments, ") + (progressive ? "progressive" : "baseline"),
        "padded-" + std::to_string(gCases.size()) + ".jpg", f);
  }
  Add("CUT width field 64799, 767 rows", "wide.cut", claims::Halo(64799, 767, 119));
  Add("PCX 1-bit claiming 12000x12000", "mono.pcx", claims::PcxMono(12000, 12000, 1024));
  Add("DCX of that PCX", "mono.dcx", claims::Dcx(claims::PcxMono(12000, 12000, 1024)));
  Add("PBM claiming 4600x4600", "claim.pbm", claims::PbmClaim());
  Add("TGA grey claiming 13000x13000", "claim.tga", claims::TgaClaim());
  Add("BMP 1-bit 5000x4000, 10 rows", "mono.bmp", claims::BmpMono());
  Add("JPEG 2000 claiming 4096x4096, 1 tile of 4096", "claim.j2k", claims::J2kClaim(4096));
  Add("TIFF 1-bit 7000x9000, 1 KB strip", "mono.tif", claims::TiffMono(7000, 9000, 1024));
  Bytes runs;  // four rows of 8000 samples in runs of 128
  for (int i = 0; i < 4 * 63; ++i) runs.insert(runs.end(), {0x81, 90});
  Add("TIFF class, grey 8000x8000, 4 PackBits rows", "grey.tif", previewfiles::GreyTiff(8000, 8000, 8000, runs, true),
      "tif");
  Add("PSP class, grey 8000x8000, a few runs", "grey.psp", previewfiles::GreyPsp(8000, 8000, {0xFF, 7}), "psp");
  Add("WBMP claiming 16000x11000", "claim.wbmp", claims::Wbmp(16000, 11000, 100));
  Add("GIF claiming 13000x13000", "claim.gif", claims::GifClaim());
  Add("PNG claiming 13000x13000, 20 rows", "claim.png", claims::PngClaim());
}

// The program's start-up of its picture formats.
void StartFormats() {
  IEInitialize();
  RegisterGIFPictureClass();
  RegisterPngPictureClass();
  RegisterGraphicReaderFormats();
  RegisterExtraReadFormats();
}

// A picture class's road: its bitmap, shown at 24 bits.
int RoadClass(const std::string& kind, const std::string& file) {
  StartFormats();
  const TGraphicClass& cls = kind == "psp" ? PSPGraphicClass() : TIFFGraphicClass();
  const auto start = std::chrono::steady_clock::now();
  int width = 0, height = 0;
  std::string refusal;
  try {
    std::shared_ptr<TBitmap> picture = cls.LoadFile(file);
    TBitmap shown;
    shown.Assign(*picture);
    picture.reset();
    shown.SetPixelFormat(pf24bit);
    width = shown.Width(), height = shown.Height();
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  PrintOpened(MsSince(start), width, height, false, refusal);
  return 0;
}

struct TRow : TOpened {
  std::string name;
  int64_t bytes = 0;
  TRunResult run;
};
std::vector<TRow> gRows;

double MB(int64_t bytes) { return double(bytes) / 1e6; }

void BM_OpenSmallHostile(benchmark::State& state) {
  const TCase& c = gCases[size_t(state.range(0))];
  state.SetLabel(c.name);
  TRow row;
  for (auto _ : state) {
    const std::string arg = c.road == "open" ? "--open=" + c.file.string() : "--class=" + c.road + ":" + c.file.string();
    row.run = BestOf(3, [&] { return RunMeasured({gSelf, arg}, Folder() / "road.log"); });
  }
  if (!row.run.ok) {
    state.SkipWithError("the road failed");
    return;
  }
  row.name = c.name;
  row.bytes = int64_t(fs::file_size(c.file));
  row.Read(row.run.output);
  state.counters["bytes"] = double(row.bytes);
  state.counters["ours_ms"] = row.run.wallMs;
  state.counters["peak_MB"] = MB(row.run.peakBytes);
  row.Count(state);
  gRows.push_back(row);
}

void PrintTable() {
  const TRunResult idle = BestOf(3, [] { return RunMeasured({gSelf, "--idle"}, Folder() / "road.log"); });
  std::printf("\nA process of this program that opens nothing peaks at %.1f MB.\n", MB(idle.peakBytes));
  std::printf("%-46s %8s  %-24s %9s %9s %8s  %s\n", "file", "KB", "opened as", "ours ms", "open ms", "peak MB", "goal");
  for (const TRow& r : gRows) {
    const std::string opened = r.Shown();
    // Files under 64 KB: within 150 MB and 3 s.
    const bool small = r.bytes < 64 * 1024;
    const bool met = r.run.peakBytes <= 150'000'000 && r.run.wallMs <= 3000;
    std::printf("%-46s %8.1f  %-24s %9.1f %9.1f %8.1f  %s\n", r.name.c_str(), double(r.bytes) / 1024.0, opened.c_str(),
                r.run.wallMs, r.openMs, MB(r.run.peakBytes), met ? "met" : small ? "MISSED" : "over (not small)");
  }
  std::printf("\nWhy each refusal:\n");
  for (const TRow& r : gRows)
    if (r.refused) std::printf("  %s: %s\n", r.name.c_str(), r.reason.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gSelf = fs::canonical("/proc/self/exe").string();
  if (argc == 2 && std::strncmp(argv[1], "--open=", 7) == 0) return RunOpenRoad(argv[1] + 7, StartFormats);
  if (argc == 2 && std::strncmp(argv[1], "--class=", 8) == 0) {
    const std::string arg = argv[1] + 8;
    const size_t colon = arg.find(':');
    return RoadClass(arg.substr(0, colon), arg.substr(colon + 1));
  }
  if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) {
    StartFormats();
    return 0;
  }
  IEInitialize();  // the JPEG 2000 file is written by the codec
  MakeFiles();     // before anything is timed
  return RunEachFile(argc, argv, "BM_OpenSmallHostile", BM_OpenSmallHostile, int(gCases.size()), PrintTable);
}
