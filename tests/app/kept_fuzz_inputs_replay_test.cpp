// Every input kept for the fuzz targets of the camera-raw, CCITT fax, TIFF
// LZW and PNG decoders and of the editor's picture-opening road
// (tests/data/<target>/), fed to the very function its fuzz target calls.
// Each runs in a child process: it must end normally, within the memory
// limit the fuzzers run under.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/test_support.h"
#include "fuzz/codec_fuzz_entries.h"
#include "fuzz/load_road_entry.h"

namespace fs = std::filesystem;

namespace {

// The fuzzers' default -rss_limit_mb (scripts/fuzz.sh).
constexpr int64_t kFuzzRssLimitKB = int64_t(2048) << 10;

struct Done {
  bool returned = false;
};

TEST(KeptFuzzInputs, EveryInputEndsNormallyWithinTheFuzzersLimits) {
  struct Target {
    const char* folder;
    void (*entry)(const uint8_t*, size_t);
  };
  const Target targets[] = {
      {"crw_heap", fuzzentries::CrwHeap},     {"camera_raw", fuzzentries::CameraRaw},
      {"ccitt_fax", fuzzentries::CcittFax},   {"tiff_lzw", fuzzentries::TiffLzw},
      {"png_reader", fuzzentries::PngReader}, {"load_road", fuzzentries::LoadRoad},
  };
  const int64_t idleKB = testsupport::RunInChild(std::function<Done()>([] { return Done{true}; })).peakKB;
  for (const Target& t : targets) {
    const fs::path folder = testsupport::DataDir() / t.folder;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    EXPECT_FALSE(files.empty()) << folder << " holds no kept input";
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      ASSERT_FALSE(bytes.empty()) << file;
      const auto run = testsupport::RunInChild(std::function<Done()>([&] {
        t.entry(bytes.data(), bytes.size());
        return Done{true};
      }));
      const std::string what = std::string(t.folder) + "/" + file.filename().string();
      EXPECT_TRUE(run.finished && run.result.returned) << what << ": the child died";
      if (testsupport::UnderAddressSanitizer()) continue;
      EXPECT_LT(run.peakKB - idleKB, kFuzzRssLimitKB) << what << ": " << (run.peakKB - idleKB) / 1024 << " MB";
    }
  }
}

}  // namespace
