// A JPEG of a few KB whose frame header claims 13000 x 13000 pixels, on each
// road that reads pictures: the editor's open, the batch's load and the
// browser's thumbnail, which reach the decoder with different parameters
// (full size, full size into a platform bitmap, scaled down). Each refuses it
// where its data ends, at a small cost, while a whole picture opens on all
// of them. Every load runs in a child process so that its peak is its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/picture_load_save.h"
#include "browser/thumb_item.h"
#include "common/child_process.h"
#include "common/test_support.h"
#include "imageio/imageio_init.h"
#include "imageio/library_jpegs.h"
#include "imaging/ie_bitmap.h"
#include "platform/bitmap.h"

namespace fs = std::filesystem;

namespace {

struct RoadResult {
  bool refused = false;
  int width = 0, height = 0;
  char reason[200] = {};
};

using Road = std::function<void(const std::string& file, RoadResult& r)>;

void Write(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(HostileJpegRoads, EveryRoadRefusesAJpegWhoseDataEndsLongBeforeItsRows) {
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("hostile-jpeg-roads");
  const std::vector<uint8_t> progressive = LibraryJpeg({128, 96, true});
  Write(dir / "claims13000-progressive.jpg", ClaimingSize(progressive, 13000, 13000));
  Write(dir / "claims13000-baseline.jpg", ClaimingSize(LibraryJpeg({128, 96}), 13000, 13000));
  Write(dir / "whole.jpg", LibraryJpeg({640, 480, true}));
  const struct {
    const char* name;
    Road load;
  } roads[] = {
      {"editor",
       [](const std::string& file, RoadResult& r) {
         TBitmap b;
         TPictureFileInfo info;
         OpenPictureFile(b, 0, file, info);
         r.width = b.Width(), r.height = b.Height();
       }},
      {"batch",
       [](const std::string& file, RoadResult& r) {
         TBitmap b;
         LoadPictureIntoBitmap(b, file);
         r.width = b.Width(), r.height = b.Height();
       }},
      {"browser",
       [](const std::string& file, RoadResult& r) {
         TThumb thumb;
         thumb.SetBuffer_ThumbSize(160);
         thumb.LoadFromFile(file);
         r.width = thumb.FPicture->GetWidth(), r.height = thumb.FPicture->GetHeight();
         r.refused = r.width == 0;  // the browser shows no picture for a file it cannot read
       }},
  };
  const struct {
    const char* file;
    bool refused;
    bool refusedByBrowser;  // a scaled read of a sequential file costs only its thumbnail's rows
    int width;              // of the editor's and the batch's picture; the browser's is 160
  } files[] = {
      {"claims13000-progressive.jpg", true, true, 0},
      {"claims13000-baseline.jpg", true, false, 0},
      {"whole.jpg", false, false, 640},
  };
  const int64_t idleKB = testsupport::RunInChild(std::function<RoadResult()>([] { return RoadResult{}; })).peakKB;
  for (const auto& road : roads)
    for (const auto& f : files) {
      const bool browser = std::string(road.name) == "browser";
      const bool refused = browser ? f.refusedByBrowser : f.refused;
      const std::string what = std::string(road.name) + ", " + f.file;
      const std::string path = (dir / f.file).string();
      const auto run = testsupport::RunInChild(std::function<RoadResult()>([&] {
        RoadResult r;
        try {
          road.load(path, r);
        } catch (const std::exception& e) {
          r.refused = true;
          std::snprintf(r.reason, sizeof r.reason, "%s", e.what());
        }
        return r;
      }));
      ASSERT_TRUE(run.finished) << what << ": the child died";
      const RoadResult& r = run.result;
      EXPECT_EQ(r.refused, refused) << what << ": " << r.reason;
      if (refused && !browser)
        EXPECT_NE(std::string(r.reason).find("JPEG: the data of scan 1 ends at byte "), std::string::npos)
            << what << ": " << r.reason;
      if (!refused) EXPECT_EQ(r.width, browser ? 160 : f.width) << what;
      if (testsupport::UnderAddressSanitizer()) continue;
      if (f.refused)
        EXPECT_LT((run.peakKB - idleKB) / 1024, 64)
            << what << ": " << (run.peakKB - idleKB) / 1024 << " MB beyond an idle child";
    }
}

}  // namespace
