// Writers whose stream takes fewer bytes than written: the abort flag is set
// at the write the stream cuts short, so the next progress report already
// sees it and the writing stops where the writer tests the flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imageio/bmp_codec.h"
#include "imageio/codec_test_util.h"
#include "imageio/gif_codec.h"
#include "imageio/gif_lzw.h"
#include "imageio/io_params.h"
#include "imageio/pcx_codec.h"
#include "imageio/pxm_codec.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

using namespace codectest;

namespace {

using TWriter = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&)>;

constexpr int kSide = 20;
constexpr int64_t kRow = 3 * kSide;  // an uncompressed 24-bit row in every format below

void Params24(TIOParamsVals& p) {
  p.BITSPERSAMPLE = 8;
  p.SAMPLESPERPIXEL = 3;
  p.PCX_COMPRESSION = 0;
  p.BMP_VERSION = 1;  // the 40-byte header
  p.BMP_COMPRESSION = 0;
  p.GIF_LZWCOMPRESS = GIFLZWCompress;
}

// The whole file the writer makes on a stream that takes everything.
int64_t FullSize(const TWriter& write) {
  auto pic = Gradient(kSide, kSide);
  TIOParamsVals p;
  Params24(p);
  TMemoryStream s;
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  write(s, *pic, p, r);
  EXPECT_FALSE(aborted);
  return s.Size();
}

TEST(ShortWrite, SetsTheAbortFlagAtTheWriteTheStreamCutsShort) {
  const TWriter pcx = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { EncodePCX(s, b, p, r); };
  const TWriter pxm = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { EncodePXM(s, b, p, r); };
  const TWriter bmp = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { EncodeBMP(s, b, p, r); };
  const TWriter gif = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { EncodeGIF(s, b, p, r); };
  const int64_t pcxHead = 128;
  const int64_t pxmHead = std::string("P6 20 20 255\n").size();
  const int64_t bmpHead = 14 + 40;
  struct Case {
    const char* what;
    TWriter write;
    int64_t room;       // bytes the stream takes
    int reports;        // progress reports made in all
    int firstAborted;   // index of the first report that sees the flag (all later ones do); -1: none
  };
  const Case cases[] = {
      // PCX reports and tests the flag before each row.
      {"PCX, cut in the header", pcx, 10, 1, 0},
      {"PCX, cut in row 4", pcx, pcxHead + 3 * kRow + 7, 5, 4},
      // Portable maps test the flag before each row and report after it.
      {"PPM, cut in the header", pxm, 5, 0, -1},
      {"PPM, cut in row 4", pxm, pxmHead + 3 * kRow + 7, 4, 3},
      {"PPM, cut in the last row", pxm, pxmHead + 19 * kRow + 7, kSide, kSide - 1},
      // BMP reports and tests the flag before each row.
      {"BMP, cut in the file header", bmp, 10, 1, 0},
      {"BMP, cut in row 4", bmp, bmpHead + 3 * kRow + 7, 5, 4},
      // GIF reports 0, 30 and 70 before its data and 100 after it.
      {"GIF, cut in the screen header", gif, 10, 3, 2},
      {"GIF, cut in the closing blocks", gif, FullSize(gif) - 3, 3, -1},
  };
  for (const Case& c : cases) {
    auto pic = Gradient(kSide, kSide);
    TIOParamsVals p;
    Params24(p);
    TShortStream s(c.room);
    bool aborted = false;
    const std::vector<bool> seen = FlagAtEachReport(aborted, [&](TIEProgressRec& r) { c.write(s, *pic, p, r); });
    EXPECT_TRUE(aborted) << c.what;
    EXPECT_EQ(s.Size(), c.room) << c.what << ": the stream took all it could";
    EXPECT_EQ(seen.size(), size_t(c.reports)) << c.what;
    if (seen.size() != size_t(c.reports)) continue;
    for (int i = 0; i < c.reports; ++i)
      EXPECT_EQ(seen[size_t(i)], c.firstAborted >= 0 && i >= c.firstAborted) << c.what << ", report " << i;
  }
}

}  // namespace

// A cut in the last row of an 8-bit PCX leaves the palette unwritten: the
// writer does not even try it once the flag is set.
TEST(ShortWrite, AnEightBitPcxCutInItsLastRowTriesNoPalette) {
  class TAskedStream : public TShortStream {
   public:
    using TShortStream::TShortStream;
    int64_t Write(const void* buffer, int64_t count) override {
      asked += count;
      return TShortStream::Write(buffer, count);
    }
    int64_t asked = 0;
  };
  auto pic = Gradient(kSide, kSide);
  TIOParamsVals p;
  Params24(p);
  p.SAMPLESPERPIXEL = 1;  // 8-bit colour-mapped
  const int64_t rows = int64_t(kSide) * kSide;
  TAskedStream s(128 + rows - 5);
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  EncodePCX(s, *pic, p, r);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(s.asked, 128 + rows);
}
