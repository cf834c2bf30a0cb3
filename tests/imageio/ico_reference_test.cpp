// The icon and cursor codecs against netpbm and ImageMagick: icons that
// pamtowinicon and ImageMagick write at every depth (made here at test time)
// read as winicontopam and ImageMagick read them, and the multi-size icons
// the writer makes read back identically in both.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/codec_run.h"
#include "imageio/codec_support.h"
#include "imageio/ico_codec.h"
#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "imageio/rgba_pictures.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

class IcoReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("convert-im6.q16")) GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
    IEInitialize();
    dir_ = testsupport::MakeTempDir("icoref");
  }
  void TearDown() override { IEFinalize(); }
  fs::path dir_;
};

// n x n pixels of `colours` colours (0: every pixel its own); alpha: 0
// none, 1 every fourth pixel transparent, 2 every level.
rgba::Picture Source(int n, int colours, int alphaKind) {
  // The picture holds four bytes per pixel, rows of n pixels, all zero until the loops below fill
  // them.
  rgba::Picture p{n, n, std::vector<uint8_t>(size_t(n) * n * 4)};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // With a colour count, k cycles through 0..colours-1 along diagonals: for 9 colours, pixel
      // (2, 1) gives (6 + 5) % 9 = 2. With 0, k simply grows with position.
      const int k = colours ? (x * 3 + y * 5) % colours : x * 7 + y * 3;
      uint8_t* o = p.At(x, y);
      // The products wrap modulo 256 through the casts; for k = 2 the first three bytes are 85,
      // 116 and 197.
      o[0] = uint8_t(k * 41 + 3), o[1] = uint8_t(k * 13 + 90), o[2] = uint8_t(255 - k * 29);
      // Two-colour pictures are forced to pure black and white, so k = 0 gives black and every
      // other k gives white.
      if (colours == 2) o[0] = o[1] = o[2] = k ? 255 : 0;
      // Kind 1 makes a pixel fully transparent where (x + y) % 4 is 0. Kind 2 ramps alpha across
      // each row, so for n = 32, x = 1 gives 8 and x = 31 gives 255.
      o[3] = alphaKind == 0 ? 255 : (alphaKind == 1 ? ((x + y) % 4 ? 255 : 0) : uint8_t(x * 255 / (n - 1)));
    }
  return p;
}

using Decoded = TCodecRun;

// Decodes entry `index` from the file's bytes and returns the run with its bitmap, parameters and
// aborted flag.
Decoded ReadEntry(const fs::path& file, int index, bool cursor = false) {
  return ReadBytes(FileBytes(file), [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    // Both index fields are set, so the same callback serves either decoder.
    r.params->ICO_IMAGEINDEX = index;
    r.params->CUR_IMAGEINDEX = index;
    std::unique_ptr<TIEMask> mask;
    if (cursor)
      DecodeCUR(s, *r.bitmap, *r.params, false, mask, false, progress);
    else
      DecodeICO(s, *r.bitmap, *r.params, false, mask, false, progress);
    // As the load/save component does: the mask becomes the alpha channel.
    IECopyMaskToAlpha(*r.bitmap, mask.get());
  });
}

// The bit count in the info header of entry i (0 for a PNG entry).
int StoredDepth(const std::vector<uint8_t>& ico, int i) {
  // Directory entries follow the 6-byte header, 16 bytes each; the image offset is the
  // little-endian word at bytes 12 to 15, so for i = 1 it sits at bytes 34 to 37.
  const uint8_t* e = &ico[size_t(6 + 16 * i)];
  const uint32_t offset = uint32_t(e[12] | e[13] << 8 | e[14] << 16 | e[15] << 24);
  // A PNG entry begins with 0x89, and an offset too close to the end of the file also reports 0,
  // not a read past it.
  if (offset + 16 > ico.size() || ico[offset] == 0x89) return 0;
  // The bit count is the 16-bit field at offset 14 of the bitmap info header.
  return ico[offset + 14] | ico[offset + 15] << 8;
}

// Returns every image winicontopam finds, or an empty vector if the tool fails, so the size
// assertions of the callers catch a failure.
std::vector<rgba::Picture> Winicontopam(const fs::path& file, const fs::path& scratch) {
  const fs::path out = scratch / "winicon.pam";
  // Removes the output of an earlier call first, so a failed run cannot hand back stale pictures.
  fs::remove(out);
  if (testsupport::RunCommand("winicontopam -allimages " + rgba::Quote(file) + " > " + rgba::Quote(out) +
                              " 2>/dev/null") != 0)
    return {};
  return rgba::ReadNetpbm(out);
}

TEST_F(IcoReferenceTest, NetpbmIconsOfEveryDepthReadAsNetpbmAndImageMagickReadThem) {
  if (!testsupport::HaveTool("pamtowinicon") || !testsupport::HaveTool("winicontopam"))
    GTEST_SKIP() << "netpbm is not installed";
  struct Case {
    const char* name;
    int colours, alphaKind;
  };
  const Case cases[] = {
      {"two colours", 2, 0},   {"two colours, transparent", 2, 1}, {"few colours", 9, 1},
      {"some colours", 120, 1}, {"many colours", 0, 0},            {"many colours, alpha", 0, 2},
  };
  // Collects the depth pamtowinicon chose for each case. The last loop needs each of 1, 4, 8 and
  // 32 bits to have come up at least once, so the cases cover every reader path.
  std::set<int> depths;
  for (const Case& c : cases) {
    const fs::path source = dir_ / "source.pam", file = dir_ / "netpbm.ico";
    rgba::WritePam(Source(32, c.colours, c.alphaKind), source);
    fs::remove(file);
    ASSERT_EQ(testsupport::RunCommand("pamtowinicon " + rgba::Quote(source) + " > " + rgba::Quote(file) + " 2>/dev/null"), 0)
        << c.name;
    depths.insert(StoredDepth(FileBytes(file), 0));
    const Decoded d = ReadEntry(file, 0);
    ASSERT_FALSE(d.aborted) << c.name;
    const rgba::Picture ours = rgba::FromBitmap(*d.bitmap);
    const std::vector<rgba::Picture> netpbm = Winicontopam(file, dir_);
    ASSERT_EQ(netpbm.size(), 1u) << c.name;
    EXPECT_EQ(rgba::Compare(ours, netpbm[0], 0, true), "") << c.name << " against winicontopam";
    EXPECT_EQ(rgba::Compare(ours, rgba::ImageMagick(file.string(), dir_), 0, true), "") << c.name << " against ImageMagick";
  }
  for (int depth : {1, 4, 8, 32}) EXPECT_TRUE(depths.count(depth)) << "no fixture of " << depth << " bits";
}

TEST_F(IcoReferenceTest, ImageMagickIconsAndCursorsRead) {
  const fs::path source = dir_ / "source.pam", file = dir_ / "im.ico";
  rgba::WritePam(Source(64, 0, 2), source);
  // Auto-resize writes four entries (16, 32, 48 and 256 pixels) from one 64-pixel source.
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 " + rgba::Quote(source) + " -define icon:auto-resize=16,32,48,256 " +
                                    rgba::Quote(file) + " 2>/dev/null"),
            0);
  const std::vector<uint8_t> bytes = FileBytes(file);
  // Byte 4 is the low byte of the header's image count.
  ASSERT_EQ(bytes[4], 4);
  for (int i = 0; i < 4; ++i) {
    const Decoded d = ReadEntry(file, i);
    ASSERT_FALSE(d.aborted) << i;
    EXPECT_EQ(rgba::Compare(rgba::FromBitmap(*d.bitmap),
                            rgba::ImageMagick(file.string() + "[" + std::to_string(i) + "]", dir_), 0, true),
              "")
        << "entry " << i << " (" << StoredDepth(bytes, i) << " bits)";
  }

  // The same file as a cursor with its hotspot.
  std::vector<uint8_t> cursor = bytes;
  // A type of 2 in the header makes the file a cursor. Entry 1's directory starts at byte 22, and
  // its bytes 4 and 6 (file bytes 26 and 28) are read as the hotspot, here x = 9 and y = 4.
  cursor[2] = 2;
  cursor[6 + 16 + 4] = 9;
  cursor[6 + 16 + 6] = 4;
  const fs::path cur = dir_ / "im.cur";
  TMemoryStream m;
  m.WriteBuffer(cursor.data(), int64_t(cursor.size()));
  m.SaveToFile(cur);
  const Decoded d = ReadEntry(cur, 1, true);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.params->CUR_XHOTSPOT, 9);
  EXPECT_EQ(d.params->CUR_YHOTSPOT, 4);
  // Only header fields changed, so the cursor's pixels must equal ImageMagick's reading of icon
  // entry 1.
  EXPECT_EQ(rgba::Compare(rgba::FromBitmap(*d.bitmap), rgba::ImageMagick(file.string() + "[1]", dir_), 0, true), "");
}

TEST_F(IcoReferenceTest, WrittenMultiSizeIconsReadBackInNetpbmAndImageMagick) {
  const bool netpbm = testsupport::HaveTool("winicontopam");
  if (!netpbm) std::cout << "netpbm is not installed: ImageMagick only\n";
  const rgba::Picture src = Source(64, 0, 1);
  TIEBitmap picture(64, 64, ieRGB24);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = src.At(x, y);
      // The source bytes go into TIERGB in reverse order, and alpha is set apart from the colour.
      picture.SetPixelRGB24(x, y, TIERGB{p[2], p[1], p[0]});
      picture.SetAlphaAt(x, y, p[3]);
    }
  // bits[i] and sizes[i] pair up: entry i is written at that depth and size, so 24 x 24 is the
  // 24-bit entry and 256 x 256 is 32-bit.
  const std::vector<int32_t> bits = {4, 8, 32, 24, 1, 32};
  const std::vector<TIEIcoSize> sizes = {{16, 16}, {32, 32}, {48, 48}, {24, 24}, {20, 20}, {256, 256}};
  TIOParamsVals params;
  TMemoryStream s;
  bool aborted = false;
  TIEProgressRec progress;
  // The encoder signals failure through this pointer, so `aborted` shows whether it stopped.
  progress.Aborting = &aborted;
  EncodeICO(s, picture, params, bits, sizes, progress);
  ASSERT_FALSE(aborted);
  const fs::path file = dir_ / "ours.ico";
  s.SaveToFile(file);

  std::string listing;
  ASSERT_EQ(testsupport::RunCommand("identify-im6.q16 " + rgba::Quote(file) + " 2>/dev/null", &listing), 0);
  for (const TIEIcoSize& size : sizes) {
    // The spaces around the size keep one size from matching inside a longer one.
    const std::string dims = " " + std::to_string(size.Width) + "x" + std::to_string(size.Height) + " ";
    EXPECT_NE(listing.find(dims), std::string::npos) << dims << " missing in\n" << listing;
  }
  const std::vector<rgba::Picture> fromNetpbm = netpbm ? Winicontopam(file, dir_) : std::vector<rgba::Picture>{};
  if (netpbm) {
    ASSERT_EQ(fromNetpbm.size(), sizes.size());
  }
  // The tools take a 24-bit picture's transparency from its AND mask, which
  // we write for them; our reader gives such a picture none, so its colours
  // are compared everywhere and the tools' alpha is left aside.
  auto opaque = [](rgba::Picture p) {
    // Only the alpha bytes, at indexes 3, 7, 11 and so on, are set to 255; the colours stay as
    // they were read.
    for (size_t k = 3; k < p.data.size(); k += 4) p.data[k] = 255;
    return p;
  };
  for (int i = 0; i < int(sizes.size()); ++i) {
    const std::string name = std::to_string(sizes[size_t(i)].Width) + " at " + std::to_string(bits[size_t(i)]) + " bits";
    // Only the 24-bit entry (index 3) is compared as opaque, since its transparency exists only in
    // the AND mask.
    const bool noMask = bits[size_t(i)] == 24;
    const Decoded d = ReadEntry(file, i);
    ASSERT_FALSE(d.aborted) << name;
    const rgba::Picture ours = rgba::FromBitmap(*d.bitmap);
    EXPECT_EQ(ours.width, sizes[size_t(i)].Width) << name;
    rgba::Picture magick = rgba::ImageMagick(file.string() + "[" + std::to_string(i) + "]", dir_);
    if (noMask) magick = opaque(magick);
    EXPECT_EQ(rgba::Compare(ours, magick, 0, true), "") << name << " in ImageMagick";
    if (netpbm) {
      const rgba::Picture theirs = noMask ? opaque(fromNetpbm[size_t(i)]) : fromNetpbm[size_t(i)];
      EXPECT_EQ(rgba::Compare(ours, theirs, 0, true), "") << name << " in winicontopam";
    }
  }
}

}  // namespace
