// The JPEG 2000 codec: detection, round trips at every colour space and
// precision, the options the writer gives the library (read back from the
// code stream's COD segment), images built with the library itself
// (subsampled YCbCr, signed components, image offsets, missing components,
// opacity), and refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/imaging_io.h"
#include "imageio/jpeg2000_codec.h"
#include "platform/parallel.h"
#include "codec_test_util.h"
#include "imageio_fixture.h"
#include "jpeg2000_test_util.h"

using namespace codectest;

namespace {

std::unique_ptr<Result> Read(const std::vector<uint8_t>& bytes, bool paramsOnly = false) {
  return Decode(bytes, [&](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) {
    DecodeJ2000(s, b, p, paramsOnly, r);
  });
}

std::vector<uint8_t> Write(TIEBitmap& b, TIOParamsVals& p, int format, bool* aborted = nullptr) {
  return Encode(
      b, p, [format](TStream& s, TIEBitmap& bmp, TIOParamsVals& prm, TIEProgressRec& r) { EncodeJ2000(s, bmp, prm, format, r); },
      aborted);
}

// A pixel from Y and the chroma less 128, with the reader's factors.
TIERGB YccToRgb(int Y, int cb, int cr) {
  const int red = std::clamp(Y + int(std::rint(1.402f * cr)), 0, 255);
  const int blue = std::clamp(Y + int(std::rint(1.772f * cb)), 0, 255);
  const int green = std::clamp(
      Y - int(std::rint(0.299f * 1.402f / 0.587f * cr)) - int(std::rint(0.114f * 1.772f / 0.587f * cb)), 0, 255);
  return Rgb(uint8_t(red), uint8_t(green), uint8_t(blue));
}

// The code stream inside the bytes (a JP2 file holds it in its jp2c box).
size_t CodeStreamStart(const std::vector<uint8_t>& b) {
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0x4F) return i;
  return b.size();
}

// Progression order and wavelet of the COD segment.
struct TCod {
  int progression = -1;
  int transform = -1;  // 1 reversible 5/3, 0 irreversible 9/7
  int layers = -1;
};
TCod ReadCod(const std::vector<uint8_t>& b) {
  TCod cod;
  for (size_t i = CodeStreamStart(b); i + 12 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0x52) {
      cod.progression = b[i + 5];
      cod.layers = b[i + 6] << 8 | b[i + 7];
      cod.transform = b[i + 13];
      break;
    }
  return cod;
}

TEST(J2000Detect, SignaturesOfBothForms) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool jp2, j2k;
  } cases[] = {
      {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0}, true, false},
      {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87}, false, false},
      {{0xFF, 0x4F, 0xFF, 0x51, 0}, false, true},
      {{0xFF, 0x4F, 0xFF, 0x52, 0}, false, false},
      {{0xFF, 0xD8, 0xFF, 0xE0}, false, false},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    Load(s, c.bytes);
    EXPECT_EQ(DetectJP2(s), c.jp2);
    EXPECT_EQ(DetectJ2K(s), c.j2k);
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(J2000RoundTrip, LosslessColourInBothForms) {
  auto pic = Gradient(45, 21);
  for (int format : {0, 1}) {
    TIOParamsVals p;
    bool aborted = false;
    const auto bytes = Write(*pic, p, format, &aborted);
    ASSERT_FALSE(aborted) << IEJ2000LastError();
    TMemoryStream s;
    Load(s, bytes);
    EXPECT_EQ(format == 0 ? DetectJP2(s) : DetectJ2K(s), true);
    auto r = Read(bytes);
    ASSERT_FALSE(r->aborted) << IEJ2000LastError();
    EXPECT_TRUE(SamePixels(*r->bmp, *pic)) << "format " << format;
    EXPECT_EQ(r->params->BITSPERSAMPLE, 8);
    EXPECT_EQ(r->params->SAMPLESPERPIXEL, 3);
    EXPECT_EQ(r->params->DPIX, 300);
    EXPECT_EQ(ReadCod(bytes).transform, 1) << "lossless uses the reversible wavelet";
  }
}

TEST(J2000RoundTrip, GreyComponentFromLuminance) {
  auto pic = Gradient(20, 9);
  TIOParamsVals p;
  p.J2000_COLORSPACE = 0;
  auto r = Read(Write(*pic, p, 0));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->params->SAMPLESPERPIXEL, 1);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 20; ++x) {
      const TIERGB c = pic->GetPixelAsRGB(x, y);
      const uint8_t g = uint8_t((21 * c.r + 71 * c.g + 8 * c.b) / 100);
      ASSERT_EQ(r->At(x, y), Rgb(g, g, g)) << x << "," << y;
    }
}

TEST(J2000RoundTrip, PrecisionsAndBitmaps) {
  auto pic = Gradient(17, 6);
  struct Case {
    int bits;
  } cases[] = {{24}, {17}, {16}, {12}, {4}, {1}};
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    auto r = Read(Write(*pic, p, 1));
    ASSERT_FALSE(r->aborted) << c.bits;
    EXPECT_EQ(r->params->BITSPERSAMPLE, c.bits);
    const int64_t m = (int64_t(1) << c.bits) - 1;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 17; ++x) {
        const TIERGB in = pic->GetPixelAsRGB(x, y), out = r->At(x, y);
        const uint8_t ch[3] = {in.r, in.g, in.b}, got[3] = {out.r, out.g, out.b};
        for (int k = 0; k < 3; ++k) {
          const int64_t sample = ch[k] * m / 255;  // what the writer stores
          const int want = c.bits >= 8 ? int(sample >> (c.bits - 8)) : int(sample * 255 / m);
          ASSERT_EQ(got[k], want) << c.bits << " bits at " << x << "," << y << " channel " << k;
        }
      }
  }
  // A 1-bit picture is one grey component of 1 bit and reads as a bitmap.
  TIEBitmap bw(13, 4, ieBW1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 13; ++x) bw.SetPixelBW(x, y, (x * y) % 3 == 1);
  TIOParamsVals p;
  auto r = Read(Write(bw, p, 0));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(p.BITSPERSAMPLE, 1);
  EXPECT_EQ(p.J2000_COLORSPACE, 0);
  ASSERT_EQ(r->bmp->GetPixelFormat(), ieBW1);
  EXPECT_TRUE(SamePixels(*r->bmp, bw));
}

// Deep samples are written as asked up to where the library still keeps
// them (it writes wrong samples beyond, silently); deeper ones, and 0, as 8.
TEST(J2000Write, SampleDepthsUpToWhatTheLibraryKeeps) {
  auto pic = Gradient(23, 11);
  struct Case {
    int space;
    double rate;
    int bits, want;
  } cases[] = {
      {0, 0, 25, 25}, {0, 0, 20, 20}, {0, 0, 26, 8}, {0, 0.5, 23, 23}, {0, 0.5, 24, 8},
      {1, 0, 24, 24}, {1, 0.5, 24, 24}, {1, 0, 25, 8}, {1, 0, 31, 8}, {1, 0, 0, 8},
  };
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.J2000_COLORSPACE = uint8_t(c.space);
    p.J2000_RATE = c.rate;
    p.BITSPERSAMPLE = c.bits;
    auto r = Read(Write(*pic, p, 1));
    ASSERT_FALSE(r->aborted) << c.bits;
    EXPECT_EQ(r->params->BITSPERSAMPLE, c.want) << c.space << " " << c.rate << " " << c.bits;
    // The top 8 bits come back: exactly when lossless, near on average when
    // lossy (coarsest at 8 bits on this small busy picture).
    const int64_t m = (int64_t(1) << c.want) - 1;
    const bool lossy = c.rate > 0;
    int64_t errors = 0;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 23; ++x) {
        const TIERGB in = pic->GetPixelAsRGB(x, y), out = r->At(x, y);
        const int grey = (21 * in.r + 71 * in.g + 8 * in.b) / 100;
        const int ch[3] = {c.space == 0 ? grey : in.r, c.space == 0 ? grey : in.g, c.space == 0 ? grey : in.b};
        const int got[3] = {out.r, out.g, out.b};
        for (int k = 0; k < 3; ++k) {
          const int error = std::abs(got[k] - int((ch[k] * m / 255) >> (c.want - 8)));
          errors += error;
          if (!lossy) {
            ASSERT_EQ(error, 0) << c.space << " " << c.bits << " bits at " << x << "," << y << " channel " << k;
          }
        }
      }
    if (lossy) { EXPECT_LE(errors / (23 * 11 * 3), 32) << c.space << " " << c.bits; }
  }
}

TEST(J2000Write, OptionsReachTheCodeStream) {
  TIEBitmap noisy(96, 64, ieRGB24);
  uint32_t seed = 12345;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      seed = seed * 1103515245 + 12345;
      noisy.SetPixelRGB24(x, y, TIERGB::FromPacked(seed >> 8));
    }
  struct Case {
    double rate;
    int scalable;
    int wantProgression, wantTransform;
  } cases[] = {{0.5, 1, 1, 0}, {0.1, 0, 0, 0}, {1.0, 1, 1, 1}, {3.0, 7, 0, 1}};
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.J2000_RATE = c.rate;
    p.J2000_SCALABLEBY = uint8_t(c.scalable);
    const auto bytes = Write(noisy, p, 1);
    const TCod cod = ReadCod(bytes);
    EXPECT_EQ(cod.progression, c.wantProgression) << c.rate;
    EXPECT_EQ(cod.transform, c.wantTransform) << c.rate;
    EXPECT_EQ(cod.layers, 1);
    if (c.rate < 1) { EXPECT_LE(double(bytes.size()), c.rate * 96 * 64 * 3 * 1.05 + 300) << "rate " << c.rate; }
    auto r = Read(bytes);
    ASSERT_FALSE(r->aborted) << c.rate;
    if (c.rate >= 1) { EXPECT_TRUE(SamePixels(*r->bmp, noisy)); }
  }
}

TEST(J2000Write, RefusedRequests) {
  auto pic = Gradient(8, 8);
  TIOParamsVals p;
  p.J2000_COLORSPACE = 3;
  bool aborted = false;
  EXPECT_TRUE(Write(*pic, p, 0, &aborted).empty());
  EXPECT_TRUE(aborted) << "colour space 3";
  // A bitmap is written as grey whatever colour space was asked.
  TIEBitmap bw(10, 3, ieBW1);
  for (int x = 0; x < 10; ++x) bw.SetPixelBW(x, 1, x % 3 == 0);
  for (uint8_t space : {uint8_t(3), uint8_t(200)}) {
    TIOParamsVals b;
    b.J2000_COLORSPACE = space;
    aborted = false;
    const auto bytes = Write(bw, b, 0, &aborted);
    EXPECT_FALSE(aborted) << "bitmap with colour space " << int(space);
    EXPECT_EQ(b.J2000_COLORSPACE, 0);
    auto back = Read(bytes);
    ASSERT_FALSE(back->aborted) << int(space);
    ASSERT_EQ(back->bmp->GetPixelFormat(), ieBW1);
    EXPECT_TRUE(SamePixels(*back->bmp, bw)) << int(space);
  }
  TIOParamsVals q;
  TShortStream s(50);
  TIEProgressRec r;
  aborted = false;
  r.Aborting = &aborted;
  EncodeJ2000(s, *pic, q, 0, r);
  EXPECT_TRUE(aborted) << "short write";
}

// The writer codes the grey or colour components only: an alpha channel
// is not written.
TEST(J2000Write, OnlyGreyOrColourComponentsAreWritten) {
  auto pic = Gradient(12, 7);
  TIEBitmap* a = pic->GetAlphaChannel();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 12; ++x) a->SetPixelByte(x, y, uint8_t(x * 20 + y));
  for (int format : {0, 1}) {
    TIOParamsVals p;
    const std::vector<uint8_t> bytes = Write(*pic, p, format);
    // SIZ: FF51, length, capabilities, sizes and offsets (32 bytes), then the component count.
    const size_t siz = CodeStreamStart(bytes) + 2;
    ASSERT_LT(siz + 40, bytes.size());
    ASSERT_EQ(bytes[siz + 1], 0x51);
    EXPECT_EQ(bytes[siz + 38] << 8 | bytes[siz + 39], 3) << format;
    auto r = Read(bytes);
    ASSERT_FALSE(r->aborted);
    EXPECT_TRUE(SamePixels(*r->bmp, *pic));
    EXPECT_FALSE(r->bmp->HasAlphaChannel()) << format;
  }
}

// Progress after every row; an abort set by the progress handler ends the
// filling at that row (the rows after it stay black) and the picture is still
// coded.
TEST(J2000Write, ProgressPerRowAndAnAbortedFillIsStillCoded) {
  auto pic = Gradient(16, 100);
  for (int abortAt : {-1, 3, 58}) {
    TIOParamsVals p;
    TMemoryStream s;
    bool aborted = false;
    std::vector<int> reports;
    TIEProgressRec r;
    r.Aborting = &aborted;
    r.OnProgress = [&](void*, int percent) {
      reports.push_back(percent);
      if (int(reports.size()) == abortAt) aborted = true;
    };
    EncodeJ2000(s, *pic, p, 1, r);
    const int filled = abortAt < 0 ? 100 : abortAt;
    ASSERT_EQ(reports.size(), size_t(filled)) << abortAt;
    for (int y = 0; y < filled; ++y) EXPECT_EQ(reports[size_t(y)], y) << y;
    EXPECT_EQ(aborted, abortAt >= 0);
    auto back = Read(StreamBytes(s));
    ASSERT_FALSE(back->aborted) << "the picture is coded either way (abort at " << abortAt << ")";
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(back->At(x, y), y < filled ? pic->GetPixelAsRGB(x, y) : Rgb(0, 0, 0))
            << "abort at " << abortAt << ", pixel " << x << "," << y;
  }
}

TEST(J2000Write, ThreadCountDoesNotChangeTheFile) {
  auto pic = Gradient(300, 200);
  TIOParamsVals p;
  p.J2000_RATE = 0.2;
  const auto many = Write(*pic, p, 1);
  std::vector<uint8_t> one;
  {
    TParallelLimit limit(1);
    one = Write(*pic, p, 1);
  }
  EXPECT_EQ(many, one);
  auto a = Read(many);
  TParallelLimit limit(1);
  auto b = Read(many);
  EXPECT_TRUE(SamePixels(*a->bmp, *b->bmp));
}

// ---------------------------------------------------------------- images made with the library

TEST(J2000Read, SubsampledYCbCrIsEnlargedAndConverted) {
  for (OPJ_COLOR_SPACE space : {OPJ_CLRSPC_SYCC, OPJ_CLRSPC_UNSPECIFIED}) {
    TLibraryImage li;
    li.width = 9;
    li.height = 5;
    li.space = space;
    li.comps = {{1, 1, 8, false, false, [](int x, int y) { return 40 + 20 * x + y; }},
                {2, 2, 8, false, false, [](int x, int y) { return 100 + 30 * x + 10 * y; }},
                {2, 2, 8, false, false, [](int x, int y) { return 200 - 25 * x - 5 * y; }}};
    auto r = Read(WriteWithLibrary(li, space == OPJ_CLRSPC_SYCC ? 0 : 1));
    ASSERT_FALSE(r->aborted) << space;
    ASSERT_EQ(r->bmp->GetWidth(), 9);
    ASSERT_EQ(r->bmp->GetHeight(), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) {
        const int Y = li.comps[0].sample(x, y), cb = li.comps[1].sample(x / 2, y / 2) - 128,
                  cr = li.comps[2].sample(x / 2, y / 2) - 128;
        ASSERT_EQ(r->At(x, y), YccToRgb(Y, cb, cr)) << space << " at " << x << "," << y;
      }
  }
}

TEST(J2000Read, SignedComponentsAreOffset) {
  TLibraryImage li;
  li.width = 4;
  li.height = 4;
  li.space = OPJ_CLRSPC_GRAY;
  li.comps = {{1, 1, 8, true, false, [](int x, int y) { return -128 + 70 * x + y; }}};
  auto r = Read(WriteWithLibrary(li, 0));
  ASSERT_FALSE(r->aborted);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(r->At(x, 1).g, 70 * x + 1) << x;
}

TEST(J2000Read, ImageOffsetIsNotPartOfThePicture) {
  TLibraryImage li;
  li.x0 = 5;
  li.y0 = 3;
  li.width = 6;
  li.height = 4;
  li.comps = {{1, 1, 8, false, false, [](int x, int y) { return 10 * x + y; }},
              {1, 1, 8, false, false, [](int x, int) { return 100 + x; }},
              {1, 1, 8, false, false, [](int, int y) { return 200 + y; }}};
  for (int format : {0, 1}) {
    auto r = Read(WriteWithLibrary(li, format));
    ASSERT_FALSE(r->aborted) << format;
    ASSERT_EQ(r->bmp->GetWidth(), 6);
    ASSERT_EQ(r->bmp->GetHeight(), 4);
    EXPECT_EQ(r->params->WIDTH, 6);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        ASSERT_EQ(r->At(x, y), Rgb(uint8_t(10 * x + y), uint8_t(100 + x), uint8_t(200 + y))) << x << "," << y;
  }
}

TEST(J2000Read, RefusedImages) {
  // A colour space with fewer components than it needs.
  TLibraryImage one;
  one.width = 4;
  one.height = 4;
  one.space = OPJ_CLRSPC_SRGB;
  one.comps = {{1, 1, 8, false, false, [](int x, int) { return x; }}};
  EXPECT_TRUE(Read(WriteWithLibrary(one, 0))->aborted) << "sRGB with one component";
  // CMYK and e-YCC are not read (the library writes no such colour box: the
  // enumerated colour space of an RGBA file is changed here).
  TLibraryImage four;
  four.width = 4;
  four.height = 4;
  for (int i = 0; i < 4; ++i) four.comps.push_back({1, 1, 8, false, false, [](int x, int) { return x; }});
  const auto rgba = WriteWithLibrary(four, 0);
  for (uint32_t enumcs : {12u, 24u}) {
    auto file = rgba;
    const auto colr = std::search(file.begin(), file.end(), std::begin("colr"), std::begin("colr") + 4);
    ASSERT_NE(colr, file.end());
    for (int k = 0; k < 4; ++k) colr[7 + k] = uint8_t(enumcs >> (24 - 8 * k));
    EXPECT_TRUE(Read(file)->aborted) << "enumerated colour space " << enumcs;
  }
  EXPECT_FALSE(Read(rgba)->aborted) << "the same file with its own colour box";

  auto pic = Gradient(40, 30);
  TIOParamsVals p;
  const auto good = Write(*pic, p, 1);
  const std::vector<std::vector<uint8_t>> bad = {
      std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)),  // cut
      std::vector<uint8_t>(good.begin(), good.begin() + 20),
      {0xFF, 0x4F, 0xFF, 0x51, 0, 0},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
  };
  for (const auto& b : bad) EXPECT_TRUE(Read(b)->aborted) << b.size() << " bytes";
}

// A 47-byte header asking for 32770 tiles of 8 x 7 pixels: the library would
// spend seconds and hundreds of megabytes on its tile structures.
TEST(J2000Read, HeaderOfManyTinyTilesIsRefusedAtOnce) {
  auto r = Read(ReadFileBytes(testsupport::DataDir() / "jpeg2000_reader" / "many_tiny_tiles.j2k"));
  EXPECT_TRUE(r->aborted);
  EXPECT_EQ(IEJ2000LastError(), "too many tiles");
  EXPECT_EQ(r->reason, "JPEG 2000: the header asks for far more tiles than a picture of its size has");
}

// Headers that cannot be decoded say why (a 13000 x 14000 picture is past
// the pixel limit; its header is refused before any decoding).
TEST(J2000Read, RefusalsGiveTheirReason) {
  auto pic = Gradient(40, 30);
  TIOParamsVals p;
  std::vector<uint8_t> huge = Write(*pic, p, 1);
  const size_t siz = CodeStreamStart(huge) + 2;
  ASSERT_EQ(huge[siz], 0xFF);
  ASSERT_EQ(huge[siz + 1], 0x51);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) huge[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
  };
  put32(siz + 6, 13000), put32(siz + 10, 14000);  // Xsiz, Ysiz
  put32(siz + 22, 13000), put32(siz + 26, 14000);  // one tile
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"no signature", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, "JPEG 2000: no JPEG 2000 signature"},
      {"header cut", {0xFF, 0x4F, 0xFF, 0x51, 0, 0}, "JPEG 2000: the main header cannot be read"},
      {"past the pixel limit", huge,
       "JPEG 2000: the image header claims 13000 x 14000 pixels, more than the limit of 178,956,970 pixels"},
  };
  for (const Case& c : cases) {
    auto r = Read(c.bytes);
    EXPECT_TRUE(r->aborted) << c.what;
    EXPECT_EQ(r->reason.substr(0, c.reason.size()), c.reason) << c.what << ": " << r->reason;
  }
}

// The tile-parts of a code stream: where each starts and how long it is.
struct TTilePart {
  size_t at = 0, length = 0;
  int tile = -1;
};
std::vector<TTilePart> TileParts(const std::vector<uint8_t>& b) {
  auto be16 = [&](size_t i) { return size_t(b[i] << 8 | b[i + 1]); };
  size_t at = CodeStreamStart(b) + 2;
  while (at + 4 <= b.size() && !(b[at] == 0xFF && b[at + 1] == 0x90)) at += 2 + be16(at + 2);
  std::vector<TTilePart> parts;
  while (at + 12 <= b.size() && b[at] == 0xFF && b[at + 1] == 0x90) {
    const size_t length = be16(at + 6) << 16 | be16(at + 8);
    parts.push_back({at, length, int(be16(at + 4))});
    at += length;
  }
  return parts;
}

// The picture's height (and width) in the SIZ segment.
void ClaimSize(std::vector<uint8_t>& b, uint32_t width, uint32_t height) {
  const size_t siz = CodeStreamStart(b) + 2;
  for (int k = 0; k < 4; ++k) {
    b[siz + 6 + size_t(k)] = uint8_t(width >> (24 - 8 * k));
    b[siz + 10 + size_t(k)] = uint8_t(height >> (24 - 8 * k));
  }
}

// The library decodes the tiles a file holds and leaves the others black
// without a word: such files are read with the damaged mark while the
// missing part costs little, and refused with the count of tiles otherwise.
TEST(J2000Read, TilesTheFileLacksAreBlackAndMarkedDamaged) {
  TLibraryImage li;
  li.width = 64;
  li.height = 48;
  li.tileWidth = 32;
  li.tileHeight = 24;
  for (int k = 0; k < 3; ++k)
    li.comps.push_back({1, 1, 8, false, false, [k](int x, int y) { return (x * (k + 3) + y * 7 + 40) % 200 + 20; }});
  const auto good = WriteWithLibrary(li, 1);
  const auto parts = TileParts(good);
  ASSERT_EQ(parts.size(), 4u);
  const auto whole = Read(good);
  ASSERT_FALSE(whole->aborted) << whole->reason;
  EXPECT_FALSE(whole->damaged) << "a whole file";
  auto sameArea = [&](const Result& r, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (!(r.At(x, y) == whole->At(x, y))) return false;
    return true;
  };
  auto blackArea = [](const Result& r, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (!(r.At(x, y) == Rgb(0, 0, 0))) return false;
    return true;
  };

  // The header claims ten times the rows: 36 of its 40 tiles are not there.
  auto taller = good;
  ClaimSize(taller, 64, 480);
  auto r = Read(taller);
  ASSERT_FALSE(r->aborted) << r->reason;
  EXPECT_TRUE(r->damaged);
  EXPECT_EQ(r->bmp->GetHeight(), 480);
  EXPECT_TRUE(sameArea(*r, 0, 0, 64, 48)) << "the tiles there are decoded";
  EXPECT_TRUE(blackArea(*r, 0, 48, 64, 480)) << "the tiles not there are black";

  // The third tile's part is missing.
  auto holed = good;
  holed.erase(holed.begin() + long(parts[2].at), holed.begin() + long(parts[2].at + parts[2].length));
  r = Read(holed);
  ASSERT_FALSE(r->aborted) << r->reason;
  EXPECT_TRUE(r->damaged);
  EXPECT_TRUE(sameArea(*r, 0, 0, 64, 24));
  EXPECT_TRUE(sameArea(*r, 32, 24, 64, 48));
  EXPECT_TRUE(blackArea(*r, 0, 24, 32, 48));

  // Cut inside the last tile's data: refused, as the library refuses it.
  r = Read(std::vector<uint8_t>(good.begin(), good.begin() + long(parts[3].at + parts[3].length / 2)));
  EXPECT_TRUE(r->aborted);
  EXPECT_EQ(r->reason, "JPEG 2000: the file is truncated inside the data of tile 3; it holds 3 of its 4 tiles whole");

  // A header that claims a picture its few tiles cannot pay for is refused.
  li.tileWidth = li.width;
  li.tileHeight = li.height;
  auto huge = WriteWithLibrary(li, 1);
  ClaimSize(huge, 4000, 6000);
  r = Read(huge);
  EXPECT_TRUE(r->aborted);
  EXPECT_EQ(r->reason, "JPEG 2000: the file is truncated: it holds 1 of its 7875 tiles, far too few for 4000 x 6000 pixels");
}

// An abort set by the progress handler ends the read at that row: the rows
// after it are not filled.
TEST(J2000Read, AnAbortFromTheProgressHandlerEndsTheRowLoop) {
  auto pic = Gradient(12, 100);
  TIOParamsVals wp;
  const auto bytes = Write(*pic, wp, 0);
  for (int abortAt : {1, 4, 77}) {
    Result r;
    r.progress.OnProgress = [&](void*, int percent) {
      r.reports.push_back(percent);
      if (int(r.reports.size()) == abortAt) r.aborted = true;
    };
    TMemoryStream s;
    Load(s, bytes);
    DecodeJ2000(s, *r.bmp, *r.params, false, r.progress);
    EXPECT_TRUE(r.aborted);
    ASSERT_EQ(r.reports.size(), size_t(abortAt)) << "no report after the abort";
    ASSERT_EQ(r.bmp->GetHeight(), 100);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_EQ(r.At(x, y), y < abortAt ? pic->GetPixelAsRGB(x, y) : Rgb(0, 0, 0))
            << "abort at " << abortAt << ", pixel " << x << "," << y;
  }
}

// The stream is decoded before any parameter is told: a file whose data
// cannot be decoded is refused also when only its parameters are asked for,
// and leaves the parameters as they were.
TEST(J2000Read, UndecodableDataLeavesTheParametersAlone) {
  auto pic = Gradient(40, 30);
  TIOParamsVals wp;
  wp.BITSPERSAMPLE = 12;
  for (int format : {0, 1}) {
    const auto good = Write(*pic, wp, format);
    const std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() * 2 / 3));
    for (bool paramsOnly : {false, true}) {
      auto r = Read(cut, paramsOnly);
      const TIOParamsVals fresh;
      EXPECT_TRUE(r->aborted) << format << " " << paramsOnly;
      EXPECT_EQ(r->params->WIDTH, fresh.WIDTH) << format << " " << paramsOnly;
      EXPECT_EQ(r->params->HEIGHT, fresh.HEIGHT) << format << " " << paramsOnly;
      EXPECT_EQ(r->params->BITSPERSAMPLE, fresh.BITSPERSAMPLE) << format << " " << paramsOnly;
      EXPECT_EQ(r->params->SAMPLESPERPIXEL, fresh.SAMPLESPERPIXEL) << format << " " << paramsOnly;
      EXPECT_TRUE(r->bmp->IsEmpty());
    }
  }
}

// YCbCr lacking a chroma component takes component 0 in its place. A single
// 1-bit component in YCbCr is converted like any other (its samples scaled to
// 0 and 255), never read as a bitmap: the conversion writes three bytes a pixel.
TEST(J2000Read, YCbCrLackingChromaTakesComponentZero) {
  const auto Y = [](int x, int y) { return 30 + 20 * x + 7 * y; };
  const auto B = [](int x, int y) { return 90 + 11 * x - 5 * y; };
  const auto Bit = [](int x, int y) { return (x + 2 * y) % 3 == 0 ? 1 : 0; };
  struct Case {
    int comps, precision;
  } cases[] = {{1, 8}, {2, 8}, {1, 1}};
  for (const auto& c : cases) {
    TLibraryImage li;
    li.width = 8;
    li.height = 6;
    li.space = OPJ_CLRSPC_SYCC;
    if (c.precision == 1)
      li.comps.push_back({1, 1, 1, false, false, Bit});
    else
      li.comps.push_back({1, 1, 8, false, false, Y});
    if (c.comps == 2) li.comps.push_back({1, 1, 8, false, false, B});
    auto r = Read(WriteWithLibrary(li, 0));
    const std::string label = std::to_string(c.comps) + " components of " + std::to_string(c.precision) + " bits";
    ASSERT_FALSE(r->aborted) << label << ": " << r->reason;
    ASSERT_EQ(r->bmp->GetPixelFormat(), ieRGB24) << label;
    EXPECT_EQ(r->params->SAMPLESPERPIXEL, 3) << label;
    EXPECT_EQ(r->params->BITSPERSAMPLE, c.precision) << label;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const int luma = c.precision == 1 ? 255 * Bit(x, y) : Y(x, y);
        const int cb = (c.comps == 2 ? B(x, y) : luma) - 128, cr = luma - 128;
        ASSERT_EQ(r->At(x, y), YccToRgb(luma, cb, cr)) << label << " at " << x << "," << y;
      }
  }
}

// A bitmap is made only for an image of a single 1-bit component.
TEST(J2000Read, OneBitGreyOfTwoComponentsIsNoBitmap) {
  for (bool secondIsAlpha : {false, true}) {
    TLibraryImage li;
    li.width = 9;
    li.height = 4;
    li.space = OPJ_CLRSPC_GRAY;
    li.comps = {{1, 1, 1, false, false, [](int x, int y) { return (x + y) % 2; }},
                {1, 1, 1, false, secondIsAlpha, [](int x, int) { return x < 5 ? 1 : 0; }}};
    auto r = Read(WriteWithLibrary(li, 0));
    ASSERT_FALSE(r->aborted) << r->reason;
    EXPECT_EQ(r->params->BITSPERSAMPLE, 1);
    EXPECT_EQ(r->params->SAMPLESPERPIXEL, 1);
    ASSERT_EQ(r->bmp->GetPixelFormat(), ieRGB24) << "two components are no bitmap";
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x) {
        const uint8_t g = (x + y) % 2 ? 255 : 0;
        ASSERT_EQ(r->At(x, y), Rgb(g, g, g)) << x << "," << y;
      }
  }
}

// An opacity component becomes the alpha channel, in grey and in colour: a
// transparent picture keeps its transparency, and the colours stay as coded.
TEST(J2000Read, OpacityComponentBecomesTheAlphaChannel) {
  for (OPJ_COLOR_SPACE space : {OPJ_CLRSPC_GRAY, OPJ_CLRSPC_SRGB}) {
    TLibraryImage li;
    li.width = 7;
    li.height = 4;
    li.space = space;
    const int colours = space == OPJ_CLRSPC_GRAY ? 1 : 3;
    for (int k = 0; k < colours; ++k)
      li.comps.push_back({1, 1, 8, false, false, [k](int x, int y) { return 30 * x + 7 * y + 11 * k; }});
    li.comps.push_back({1, 1, 8, false, true, [](int x, int) { return x < 3 ? 0 : 128; }});
    auto r = Read(WriteWithLibrary(li, 0));
    ASSERT_FALSE(r->aborted) << r->reason;
    EXPECT_EQ(r->params->SAMPLESPERPIXEL, colours);
    ASSERT_TRUE(r->bmp->HasAlphaChannel()) << space;
    TIEBitmap* alpha = r->bmp->GetAlphaChannel();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x) {
        const int red = 30 * x + 7 * y, green = colours == 1 ? red : red + 11, blue = colours == 1 ? red : red + 22;
        ASSERT_EQ(r->At(x, y), Rgb(uint8_t(red), uint8_t(green), uint8_t(blue))) << space << " at " << x << "," << y;
        ASSERT_EQ(alpha->GetScanline(y)[x], x < 3 ? 0 : 128) << space << " at " << x << "," << y;
      }
  }
}

TEST(J2000Read, ParamsOnlyLeavesThePictureAlone) {
  auto pic = Gradient(31, 17);
  TIOParamsVals p;
  p.BITSPERSAMPLE = 12;
  auto r = Read(Write(*pic, p, 0), true);
  ASSERT_FALSE(r->aborted);
  EXPECT_TRUE(r->bmp->IsEmpty());
  EXPECT_EQ(r->params->WIDTH, 31);
  EXPECT_EQ(r->params->HEIGHT, 17);
  EXPECT_EQ(r->params->BITSPERSAMPLE, 12);
}

class J2000Files : public IOFrameTest {};

TEST_F(J2000Files, SavedAndLoadedByExtensionAndContent) {
  const auto dir = testsupport::MakeTempDir("j2k");
  auto pic = Gradient(33, 12);
  for (const char* name : {"a.jp2", "a.j2k"}) {
    TImagingIO out;
    out.SetAttachedIEBitmap(pic.get());
    out.SaveToFile(dir / name);
    ASSERT_FALSE(out.Aborting) << out.AbortReason;
    TImagingIO in;
    in.LoadFromFileDetected(dir / name);
    ASSERT_FALSE(in.Aborting) << in.AbortReason;
    EXPECT_EQ(in.Params().FILETYPE, name[3] == 'p' ? ioJP2 : ioJ2K);
    EXPECT_TRUE(SamePixels(*in.IEBitmap(), *pic)) << name;
  }
}

}  // namespace
