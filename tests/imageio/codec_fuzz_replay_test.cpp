// Inputs the fuzz targets of the PNG, GIF and metafile readers once spent a
// long time and much memory on (tests/data/<target>/), replayed through the
// readers: the named ones with what they must give, and every kept input
// the way its fuzz target reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/codec_run.h"
#include "imageio/codec_support.h"
#include "imageio/gif_codec.h"
#include "imageio/imageio_fixture.h"
#include "imageio/io_params.h"
#include "imageio/metafile_import.h"
#include "imageio/png_codec.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace {

std::vector<uint8_t> ReadData(const char* relative) {
  std::ifstream in(testsupport::DataDir() / relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class CodecFuzzReplay : public IOFrameTest {};

// A text chunk after the image data claims 1.6 GB in a file of 327 bytes: the
// reader refuses it instead of setting aside memory for it.
TEST_F(CodecFuzzReplay, PngChunkLongerThanTheFile) {
  const std::vector<uint8_t> data = ReadData("png_reader/text_chunk_longer_than_file.png");
  ASSERT_EQ(data.size(), 327u);
  const TCodecRun run = ReadBytes(data, [](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    DecodePNG(s, *r.bitmap, *r.params, false, progress);
  });
  EXPECT_TRUE(run.aborted);
}

// Frames far taller than the logical screen (63744 x 4) once grew the canvas
// to screen width x frame height; the canvas stays the screen.
TEST_F(CodecFuzzReplay, GifFramesTallerThanTheScreen) {
  const std::vector<uint8_t> data = ReadData("gif_reader/frames_taller_than_screen.gif");
  ASSERT_EQ(data.size(), 138u);
  ASSERT_EQ(data[6] | data[7] << 8, 63744);
  ASSERT_EQ(data[8] | data[9] << 8, 4);
  const TCodecRun run = ReadBytes(data, [](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    r.params->GIF_IMAGEINDEX = 1;  // the second frame, 8 x 1152 pixels
    ReadGIFStream(s, *r.bitmap, *r.params, false, progress);
  });
  EXPECT_FALSE(run.aborted);
  EXPECT_EQ(run.bitmap->GetWidth(), 63744);
  EXPECT_EQ(run.bitmap->GetHeight(), 4);
}

// A header without a screen size and a first frame of 8 x 1273 pixels placed
// 63808 pixels to the right once made a canvas of 63816 x 1277; the first
// frame stands for the screen.
TEST_F(CodecFuzzReplay, GifWithoutScreenSizeAndAFrameFarFromTheOrigin) {
  const std::vector<uint8_t> data = ReadData("gif_reader/no_screen_frame_far_from_origin.gif");
  ASSERT_EQ(data.size(), 106u);
  ASSERT_EQ(data[8] | data[9] << 8, 0) << "no screen height";
  const TCodecRun run = ReadBytes(data, [](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    ReadGIFStream(s, *r.bitmap, *r.params, false, progress);
  });
  EXPECT_FALSE(run.aborted);
  EXPECT_EQ(run.bitmap->GetWidth(), 8);
  EXPECT_EQ(run.bitmap->GetHeight(), 1273);
}

// Every kept GIF input, read as its fuzz target reads it (frames 0 and 1
// alone, frame 2 composed) and every kept metafile drawn at its own size:
// each is refused with a reason, or gives a picture of the size its
// parameters report.
TEST_F(CodecFuzzReplay, EveryKeptGifAndMetafileInput) {
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::DataDir() / "gif_reader")) {
    const std::string name = entry.path().filename().string();
    const std::vector<uint8_t> data = ReadData(("gif_reader/" + name).c_str());
    for (const int index : {0, 1, 2}) {
      const TCodecRun run = ReadBytes(data, [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
        r.params->GIF_IMAGEINDEX = index;
        if (index == 2)
          ReadGIFStream(s, *r.bitmap, *r.params, false, progress);
        else {
          std::unique_ptr<TIEMask> mask;
          DecodeGIF(s, *r.bitmap, r.frames, false, mask, false, progress, *r.params);
          IECopyMaskToAlpha(*r.bitmap, mask.get());
        }
      });
      const std::string what = name + ", frame " + std::to_string(index);
      if (run.aborted) {
        EXPECT_FALSE(run.reason.empty()) << what << ": refused without a reason";
        continue;
      }
      EXPECT_EQ(run.bitmap->GetWidth(), run.params->WIDTH) << what;
      EXPECT_EQ(run.bitmap->GetHeight(), run.params->HEIGHT) << what;
      ++pictures;
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::DataDir() / "metafile_import")) {
    const std::string name = entry.path().filename().string();
    const std::vector<uint8_t> data = ReadData(("metafile_import/" + name).c_str());
    TMemoryStream s;
    s.WriteBuffer(data.data(), int64_t(data.size()));
    s.SetPosition(0);
    TIEMetafile m;
    std::string why;
    if (!LoadMetafile(s, m, &why)) {
      EXPECT_FALSE(why.empty()) << name << ": refused without a reason";
      continue;
    }
    int w = 0, h = 0;
    MetafileImportSize(m.Width, m.Height, -1, -1, w, h);
    if (w <= 0 || h <= 0) continue;
    TIEBitmap picture;
    if (!RenderMetafile(m, w, h, TIERGB{255, 255, 255}, true, picture)) continue;
    EXPECT_EQ(picture.GetWidth(), w) << name;
    EXPECT_EQ(picture.GetHeight(), h) << name;
    ++pictures;
  }
  EXPECT_GT(pictures, 0) << "no kept input gives a picture: the seeds are missing";
}

}  // namespace
