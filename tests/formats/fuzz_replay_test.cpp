// Small files of the fuzz targets' folders (tests/data/<target>/), replayed
// through the readers of the picture classes: files named ok_* must read and
// write again, files named bad_* must be refused with an exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/gif_image.h"
#include "formats/png_image.h"
#include "formats/targa_image.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;

// Files are sorted so each run visits them in the same order. Each file is loaded whole into a
// memory stream. Any name not starting with bad_ is expected to read without throwing, not only
// the ok_ ones.
void Replay(const char* folder, const std::function<void(TStream&)>& read) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(testsupport::DataDir() / folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  // An empty or missing folder fails the test rather than passing with nothing replayed.
  ASSERT_FALSE(files.empty()) << folder;
  for (const fs::path& file : files) {
    TMemoryStream s;
    s.LoadFromFile(file);
    const std::string name = file.filename().string();
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (name.rfind("bad_", 0) == 0) {
      EXPECT_THROW(read(s), std::exception) << name;
    } else {
      EXPECT_NO_THROW(read(s)) << name;
    }
  }
}

TEST(FormatsFuzzReplay, PngFiles) {
  Replay("png_image", [](TStream& s) {
    TPngImage png;
    png.LoadFromStream(s);
    // An ASSERT failing inside the lambda returns from the lambda only. Replay then goes on to the
    // next file.
    ASSERT_GT(png.Width(), 0);
    TBitmap b;
    png.CopyToBitmap(b, 0, 0);
    EXPECT_EQ(b.Width(), png.Width());
    TMemoryStream out;
    png.SaveToStream(out);
    // The written stream is rewound so the second reader starts at its first byte.
    out.SetPosition(0);
    TPngImage again;
    again.LoadFromStream(out);
    EXPECT_EQ(again.Channels(), png.Channels());
  });
}

TEST(FormatsFuzzReplay, TargaFiles) {
  Replay("targa_image", [](TStream& s) {
    TTarga targa;
    targa.LoadFromStream(s);
    ASSERT_GT(targa.Width(), 0);
    TMemoryStream out;
    targa.SaveToStream(out);
    out.SetPosition(0);
    TTarga again;
    again.LoadFromStream(out);
    for (int y = 0; y < targa.Image().Height(); ++y)
      for (int x = 0; x < targa.Image().Width(); ++x)
        ASSERT_EQ(again.Image().GetPixel(x, y), targa.Image().GetPixel(x, y));
  });
}

TEST(FormatsFuzzReplay, GifExtensionBlocks) {
  Replay("gif_extensions", [](TStream& s) {
    TGIFImage gif;
    TGIFSubImage frame(&gif);
    // The frame gets a 16-entry colour table before the blocks are read. Colour indexes in them
    // are checked against the frame's table.
    frame.ColorMap().ImportPalette(TPalette(16));
    frame.Extensions().LoadFromStream(s);
    ASSERT_GT(frame.Extensions().Count(), 0);
    TMemoryStream a, b;
    frame.Extensions().SaveToStream(a);
    TGIFSubImage copy(&gif);
    copy.Assign(frame);
    copy.Extensions().SaveToStream(b);
    // Copying through Assign must keep every block byte for byte, so both size and contents are
    // compared.
    EXPECT_EQ(a.Size(), b.Size());
    EXPECT_EQ(std::memcmp(a.Memory(), b.Memory(), size_t(a.Size())), 0);
  });
}

}  // namespace
