// The inputs kept for the reader family's fuzz targets (seeds and every
// input a fuzzer found troublesome, tests/data/<target>/) replayed through
// the same steps: none may crash, and the seed pictures load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/reader_fuzz_inputs.h"

namespace {

namespace fs = std::filesystem;

// Lists every entry of the folder under the test data directory, sorted so the inputs replay in
// the same order on every file system. A missing folder gives an empty list, which the replay
// functions turn into a failure.
std::vector<fs::path> Inputs(const char* folder) {
  std::vector<fs::path> files;
  const fs::path dir = testsupport::DataDir() / folder;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, which is
// still replayed as a zero-length input.
std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Inputs found by a fuzzer are named crash_*, leak_*, oom_* or timeout_*:
// they only have to pass. Files named bad_* must be refused; the others are
// seeds of pictures that must load.
bool FoundByFuzzer(const fs::path& p) {
  const std::string n = p.filename().string();
  // rfind with position 0 can only match at the start, so each test checks a prefix. The prefixes
  // carry no underscore, so a name such as crash123 also counts.
  return n.rfind("crash", 0) == 0 || n.rfind("leak", 0) == 0 || n.rfind("timeout", 0) == 0 || n.rfind("oom", 0) == 0;
}
bool MustBeRefused(const fs::path& p) { return p.filename().string().rfind("bad_", 0) == 0; }

// Every file goes through `read` before its name is looked at, so inputs that are kept only for
// not crashing are exercised too. Files whose name contains `skipSuffix` are read but not judged.
// The empty default turns that off, because its first character is the terminator.
void ReplayReader(const char* folder, const std::function<bool(const uint8_t*, size_t)>& read, const char* skipSuffix = "") {
  const auto files = Inputs(folder);
  ASSERT_FALSE(files.empty()) << "no inputs under " << folder;
  for (const fs::path& f : files) {
    const auto b = Bytes(f);
    const bool loaded = read(b.data(), b.size());
    const std::string name = f.filename().string();
    if (FoundByFuzzer(f) || (*skipSuffix != 0 && name.find(skipSuffix) != std::string::npos)) continue;
    if (MustBeRefused(f)) {
      EXPECT_FALSE(loaded) << f;
    } else {
      EXPECT_TRUE(loaded) << f;
    }
  }
}

// Decoder folders have no seeds and no bad_ files. Each input is judged only by what `run`
// returns, which the failure message takes as a report of a write past the decoder's target.
void ReplayDecoder(const char* folder, const std::function<bool(const uint8_t*, size_t)>& run) {
  const auto files = Inputs(folder);
  ASSERT_FALSE(files.empty()) << "no inputs under " << folder;
  for (const fs::path& f : files) {
    const auto b = Bytes(f);
    EXPECT_TRUE(run(b.data(), b.size())) << f << ": wrote past its target";
  }
}

TEST(ReaderFuzzReplay, Photoshop) { ReplayReader("psd_reader", fuzzinputs::Photoshop); }
TEST(ReaderFuzzReplay, PhotoCD) { ReplayReader("pcd_reader", fuzzinputs::PhotoCD); }
// The Dr. Halo folder holds palette files next to the pictures. Because their names contain .pal,
// they are replayed like any input but are neither required to load nor to be refused.
TEST(ReaderFuzzReplay, DrHalo) { ReplayReader("cut_reader", fuzzinputs::DrHalo, ".pal"); }
TEST(ReaderFuzzReplay, PortableMaps) { ReplayReader("pxm_graphic", fuzzinputs::PortableMap); }
TEST(ReaderFuzzReplay, TIFFGraphic) { ReplayReader("tiff_graphic", fuzzinputs::TIFFGraphic); }
TEST(ReaderFuzzReplay, EPSGraphic) { ReplayReader("eps_graphic", fuzzinputs::EPSGraphic); }
TEST(ReaderFuzzReplay, SGIGraphic) { ReplayReader("sgi_graphic", fuzzinputs::SGIGraphic); }
TEST(ReaderFuzzReplay, AutodeskGraphic) { ReplayReader("autodesk_graphic", fuzzinputs::AutodeskGraphic); }
TEST(ReaderFuzzReplay, RLAGraphic) { ReplayReader("rla_graphic", fuzzinputs::RLAGraphic); }
TEST(ReaderFuzzReplay, TargaGraphic) { ReplayReader("targa_graphic", fuzzinputs::TargaGraphic); }
TEST(ReaderFuzzReplay, PCXGraphic) { ReplayReader("pcx_graphic", fuzzinputs::PCXGraphic); }
TEST(ReaderFuzzReplay, PSPGraphic) { ReplayReader("psp_graphic", fuzzinputs::PSPGraphic); }
TEST(ReaderFuzzReplay, PNGGraphic) { ReplayReader("png_graphic", fuzzinputs::PNGGraphic); }
TEST(ReaderFuzzReplay, GIFImage) { ReplayReader("gif_image", fuzzinputs::GIFImage); }
// From here on the targets drive single decoders rather than whole readers.
TEST(ReaderFuzzReplay, RunLengthDecoders) { ReplayDecoder("rle_decoders", fuzzinputs::RunLength); }
TEST(ReaderFuzzReplay, FaxDecoders) { ReplayDecoder("fax_decoders", fuzzinputs::Fax); }
TEST(ReaderFuzzReplay, DeflateDecoder) { ReplayDecoder("lz77_decoder", fuzzinputs::Deflate); }
TEST(ReaderFuzzReplay, ThunderDecoder) { ReplayDecoder("thunder_decoder", fuzzinputs::Thunder); }
TEST(ReaderFuzzReplay, JpegStripDecoder) { ReplayDecoder("tiff_jpeg_decoder", fuzzinputs::JpegStrip); }

}  // namespace
