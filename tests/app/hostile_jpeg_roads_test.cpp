// JPEGs whose data ends before the rows they declare, on each road that reads
// pictures: the editor's open, the batch's load and the browser's thumbnail,
// which reach the decoder with different parameters (full size, full size
// into a platform bitmap, scaled down); and the browser's road that shows a
// photo's EXIF thumbnail and then loads the photo into the editor.
// - A file of a few KB whose frame header claims 13000 x 13000 pixels opens
//   as the rows its data reaches, at a small cost (each load runs in a child
//   process so that its peak is its own);
// - a photo cut to a tenth of its bytes opens at its size with the damaged
//   mark, as a whole photo opens.
#include <gtest/gtest.h>

#include <QPushButton>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form_browser.h"
#include "app/picture_load_save.h"
#include "browser/browse_pictures_form.h"
#include "browser/thumb_item.h"
#include "browser/thumbs_browser.h"
#include "common/child_process.h"
#include "common/test_support.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/library_jpegs.h"
#include "imaging/ie_bitmap.h"
#include "platform/bitmap.h"
#include "platform/settings.h"
#include "shell_fixture.h"

namespace fs = std::filesystem;

namespace {

struct RoadResult {
  bool refused = false, damaged = false;
  int width = 0, height = 0;
  char reason[200] = {};
};

using Road = std::function<void(const std::string& file, RoadResult& r)>;

void Write(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 6000 x 4500 photograph at quality 90, cut to a tenth of its bytes.
std::vector<uint8_t> CutPhoto() { return FirstPart(LibraryJpeg({.width = 6000, .height = 4500, .photo = true}), 0.1); }

TEST(HostileJpegRoads, EveryRoadOpensWhatTheDataOfAJpegReaches) {
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("hostile-jpeg-roads");
  Write(dir / "claims13000-progressive.jpg", ClaimingSize(LibraryJpeg({128, 96, true}), 13000, 13000));
  Write(dir / "claims13000-baseline.jpg", ClaimingSize(LibraryJpeg({128, 96}), 13000, 13000));
  Write(dir / "claims13000-arithmetic.jpg", ClaimingSize(LibraryJpeg({160, 120, false, true}), 13000, 13000));
  Write(dir / "cut-photo.jpg", CutPhoto());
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
         r.width = b.Width(), r.height = b.Height(), r.damaged = info.Damaged;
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
    bool damaged;  // as the editor says
    int width, height;  // of the editor's and the batch's picture
    int thumbnailHeight;  // of the browser's, 160 wide
    bool small;  // costs little whatever it claims
  } files[] = {
      // The data of each reaches into the first row of blocks (16 rows); a
      // thumbnail of a sequential Huffman-coded file costs only its own
      // rows, so it is read at the claimed size (1/8 of it, 1625 x 1625).
      {"claims13000-progressive.jpg", true, 13000, 16, 1, true},
      {"claims13000-baseline.jpg", true, 13000, 16, 160, true},
      {"claims13000-arithmetic.jpg", true, 13000, 16, 1, true},
      {"cut-photo.jpg", true, 6000, 4500, 120, false},
      {"whole.jpg", false, 640, 480, 120, false},
  };
  const int64_t idleKB = testsupport::RunInChild(std::function<RoadResult()>([] { return RoadResult{}; })).peakKB;
  for (const auto& road : roads)
    for (const auto& f : files) {
      const std::string roadName = road.name;
      const bool browser = roadName == "browser";
      const std::string what = roadName + ", " + f.file;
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
      EXPECT_FALSE(r.refused) << what << ": " << r.reason;
      EXPECT_EQ(r.width, browser ? 160 : f.width) << what;
      EXPECT_EQ(r.height, browser ? f.thumbnailHeight : f.height) << what;
      if (roadName == "editor") { EXPECT_EQ(r.damaged, f.damaged) << what; }
      if (testsupport::UnderAddressSanitizer() || !f.small) continue;
      EXPECT_LT((run.peakKB - idleKB) / 1024, 64)
          << what << ": " << (run.peakKB - idleKB) / 1024 << " MB beyond an idle child";
    }
}

// The browser shows a cut photo by the thumbnail its EXIF block keeps, which
// looks whole; its "Load" then opens the photo itself, with what its data
// holds and the damaged mark, and says so.
using BrowseCutPhotoTest = shelltest::EditorWindowTest;

TEST_F(BrowseCutPhotoTest, LoadOpensACutPhotoWhoseThumbnailLooksWhole) {
  const fs::path folder = files / "browse";
  fs::create_directories(folder);
  const fs::path photo = folder / "cut.jpg";
  // The photo with an EXIF block whose thumbnail is one flat colour, then cut.
  Write(photo, LibraryJpeg({.width = 6000, .height = 4500, .photo = true}));
  {
    TImagingIO io;
    TIOParamsVals& p = io.Params();
    p.EXIF_HASEXIF = true;
    p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(160, 120, ieRGB24);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        uint8_t* px = p.EXIF_THUMBNAIL->GetScanline(y) + 3 * x;
        px[0] = 10, px[1] = 40, px[2] = 200;
      }
    ASSERT_TRUE(io.InjectJpegEXIF(photo.string()));
  }
  const int64_t size = int64_t(fs::file_size(photo));
  fs::resize_file(photo, uintmax_t(size / 10));
  WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());

  A("BrowsePictures1")->trigger();
  QPointer<TBrowsePicturesform> w = form->BrowserWindows->BrowsePicturesform();
  ASSERT_FALSE(w.isNull());
  TThumbsBrowser& b = *w->ThumbsBrowser1;
  ASSERT_TRUE(apptest::PumpUntil([&] { return b.ThumbCount() == 1 && !b.LoaderBusy(); }));
  TThumbEx* thumb = b.FindThumbByFileName(photo.string());
  ASSERT_NE(thumb, nullptr);
  ASSERT_FALSE(thumb->FPicture->IsEmpty());
  const uint8_t* shown = thumb->FPicture->GetScanline(thumb->FPicture->GetHeight() / 2);
  EXPECT_NEAR(shown[0], 10, 8) << "the thumbnail is the EXIF one";
  EXPECT_NEAR(shown[2], 200, 8) << "the thumbnail is the EXIF one";

  b.SelectShown(b.IndexOfFileName(photo.string()));
  const int before = State().ProjectCount;
  w->btn_load->click();
  ASSERT_EQ(State().ProjectCount, before + 1) << (messages.boxes.empty() ? "" : messages.boxes[0].text);
  EXPECT_EQ(State().PictureWidth, 6000);
  EXPECT_EQ(State().PictureHeight, 4500);
  EXPECT_NE(form->Document.TabCaptions.back().find(kDamagedMark), std::string::npos) << form->Document.TabCaptions.back();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].type, mtWarning) << messages.boxes[0].text;
}

}  // namespace
