// The seeds and the inputs the fuzzers found for the single-picture readers,
// kept under tests/data/<target>/, read again: each is either refused or gives
// a picture of the size its parameters report, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/dcx_codec.h"
#include "imageio/jpeg2000_codec.h"
#include "imageio/pcx_codec.h"
#include "imageio/pxm_codec.h"
#include "imageio/targa_codec.h"
#include "imaging/ie_mask.h"
#include "imageio/wbmp_codec.h"
#include "codec_test_util.h"

using namespace codectest;

namespace {

using TPreviewReader = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, bool, TIEProgressRec&)>;

// One fuzz target: its folder under the test data directory and the readers that each file there
// is fed to.
struct Target {
  const char* folder;
  std::vector<TPreviewReader> readers;
};

TEST(SmallCodecFuzzInputs, KeptInputsReadWithoutCrashing) {
  const Target targets[] = {
      {"pcx_reader", {ReadPCXStream, DecodeDCX}},
      {"targa_reader",
       {[](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool po, TIEProgressRec& r) {
         // Starts null on each call, so no mask carries over from one input to the next.
         std::unique_ptr<TIEMask> mask;
         DecodeTGA(s, b, p, r, po, mask, false);
       }}},
      {"pxm_reader", {DecodePXM}},
      {"wbmp_reader", {DecodeWBMP}},
      {"jpeg2000_reader", {DecodeJ2000}},
  };
  for (const auto& t : targets) {
    const auto dir = testsupport::DataDir() / t.folder;
    // A missing folder ends the test with a failure instead of counting as a target with no
    // inputs.
    ASSERT_TRUE(std::filesystem::exists(dir)) << dir;
    // Counts reads that gave a picture, summed over every file and every reader of this target.
    int decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const auto bytes = ReadFileBytes(entry.path());
      // Every file goes to every reader of the target, so the pcx folder is read by DecodeDCX as
      // well.
      for (const auto& read : t.readers) {
        auto r = Decode(bytes, [&](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& rec) {
          read(s, b, p, false, rec);
        });
        // An aborted read or an empty bitmap counts as refused; only a picture that came out is
        // checked against the size its parameters report.
        if (r->aborted || r->bmp->IsEmpty()) continue;
        EXPECT_EQ(r->bmp->GetWidth(), r->params->WIDTH) << entry.path();
        EXPECT_EQ(r->bmp->GetHeight(), r->params->HEIGHT) << entry.path();
        ++decoded;
      }
    }
    // Fails when no file in the folder gives a picture with any of the target's readers.
    EXPECT_GT(decoded, 0) << "no input under " << dir << " decodes: the seeds are missing";
  }
}

}  // namespace
