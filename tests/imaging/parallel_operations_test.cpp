// The Gaussian blur, the kernel resampler and the interpolated rotation walk
// their pictures in bands on all cores, with vector loops, and give source
// memory back as they go. Each is held here against the plain formula
// written out pixel by pixel, on many threads and on one, in memory and
// mapped from a temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "imaging/proc_fixtures.h"
#include "imaging/resample_filters.h"
#include "imaging/rotate_interpolated.h"
#include "platform/parallel.h"

using namespace procfix;

namespace {

// A picture with edges, gradients and grain: every kind of neighbourhood.
std::unique_ptr<TIEBitmap> Photo(int w, int h, TIEPixelLayout layout, bool inFile = false) {
  auto b = std::make_unique<TIEBitmap>();
  if (inFile) {
    b->SetFileThreshold(0);
    b->SetLocation(ieTempFile);
  } else {
    b->SetFileThreshold(INT64_MAX);
    b->SetLocation(ieInMemory);
  }
  b->Allocate(w, h, layout);
  const int ch = layout == ieRGB24 ? 3 : 1;
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < w * ch; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int edge = (x / ch + y) % 23 < 11 ? 200 : 30;
      row[x] = uint8_t(std::clamp(edge + int(seed >> 28) - 8 + (x % 7) * 3, 0, 255));
    }
  }
  b->ReleaseMappedRows();
  return b;
}

// Rows of a picture as plain vectors, top first.
using Plane = std::vector<std::vector<uint8_t>>;
Plane Rows(TIEBitmap& b) {
  Plane p;
  const int n = (b.GetWidth() * b.GetBitCount() + 7) / 8;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* r = b.GetScanline(y);
    p.emplace_back(r, r + n);
  }
  b.ReleaseMappedRows();
  return p;
}

// --- The blur written out: each value the taps over its clamped neighbours,
// rounded from 16 fractional bits, limited to 255; rows, then columns.
Plane ReferenceBlur(const Plane& in, int ch, double radius) {
  TGaussKernel k;
  MakeGaussKernel(k, radius);
  const int h = int(in.size()), w = int(in[0].size()) / ch;
  const auto tap = [&](auto read, int n, int at, int c) {
    int64_t sum = 0;
    for (int d = -k.halfWidth; d <= k.halfWidth; ++d) sum += int64_t(k.taps[d + 100]) * read(std::clamp(at + d, 0, n - 1), c);
    return uint8_t(std::min<int64_t>((sum + 32768) >> 16, 255));
  };
  Plane rows = in, out = in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c)
        rows[y][x * ch + c] = tap([&](int i, int cc) { return in[y][i * ch + cc]; }, w, x, c);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c)
        out[y][x * ch + c] = tap([&](int i, int cc) { return rows[i][x * ch + cc]; }, h, y, c);
  return out;
}

// --- The kernel resampler written out: contributors across, into a work
// plane, then down, each sum divided by its weight sum.
uint8_t Normalised(int32_t sum, int32_t weightSum) {
  if (weightSum != 0) return ClampToByte(sum / weightSum);
  const uint32_t v = uint32_t(sum) >> 8;
  return v > 255 ? 255 : uint8_t(v);
}

Plane ReferenceResample(const Plane& in, int ch, int dw, int dh, TResampleFilter f) {
  const int sh = int(in.size()), sw = int(in[0].size()) / ch;
  const auto columns = BuildContributors(sw, dw, f), rows = BuildContributors(sh, dh, f);
  Plane work(size_t(sh), std::vector<uint8_t>(size_t(dw) * ch));
  for (int y = 0; y < sh; ++y)
    for (int i = 0; i < dw; ++i)
      for (int c = 0; c < ch; ++c) {
        int32_t sum = 0;
        for (const TContributor& t : columns[i].Entries) sum += t.Weight * in[y][t.Pixel * ch + c];
        work[y][i * ch + c] = Normalised(sum, columns[i].WeightSum());
      }
  Plane out(size_t(dh), std::vector<uint8_t>(size_t(dw) * ch));
  for (int y = 0; y < dh; ++y)
    for (int k = 0; k < dw * ch; ++k) {
      int32_t sum = 0;
      for (const TContributor& t : rows[y].Entries) sum += t.Weight * work[t.Pixel][k];
      out[y][k] = Normalised(sum, rows[y].WeightSum());
    }
  return out;
}

// --- The rotation written out: the source framed by 3 background pixels,
// every target pixel sampled at its place mapped back, the frame cut off.
Plane ReferenceRotate(const Plane& in, int ch, const uint8_t* bg, uint8_t quality, double angle) {
  constexpr int kBorder = 3;
  const int H = int(in.size()), W = int(in[0].size()) / ch, Wp = W + 2 * kBorder, Hp = H + 2 * kBorder;
  std::vector<uint8_t> padded(size_t(Wp) * Hp * ch);
  for (int y = 0; y < Hp; ++y)
    for (int x = 0; x < Wp; ++x)
      for (int c = 0; c < ch; ++c) {
        const bool inside = x >= kBorder && y >= kBorder && x < W + kBorder && y < H + kBorder;
        padded[(size_t(y) * Wp + x) * ch + c] = inside ? in[y - kBorder][(x - kBorder) * ch + c] : bg[c];
      }
  const TRotateSource source{padded.data(), Wp, Hp, ch, bg};
  const long double a = static_cast<long double>(angle) * 3.141592653589793238462643383279502884L / 180;
  const double s = double(std::sin(a)), c = double(std::cos(a));
  const int Wn = Round(std::fabs(s) * (Hp - 1) + std::fabs(c) * (Wp - 1));
  const int Hn = Round(std::fabs(c) * (Hp - 1) + std::fabs(s) * (Wp - 1));
  const double cx = (Wp - 1) / 2.0, cy = (Hp - 1) / 2.0, ncx = (Wn - 1) / 2.0, ncy = (Hn - 1) / 2.0;
  Plane out(size_t(Hn - 2 * kBorder), std::vector<uint8_t>(size_t(Wn - 2 * kBorder) * ch));
  for (int j = kBorder; j < Hn - kBorder; ++j)
    for (int i = kBorder; i < Wn - kBorder; ++i) {
      const double dy = j - ncy;
      const double sx = ((i - ncx) * c + cx) - dy * s, sy = ((i - ncx) * s + cy) + dy * c;
      uint8_t* o = &out[j - kBorder][(i - kBorder) * ch];
      if (quality == 2)
        SampleBicubic(source, sx, sy, o);
      else
        SampleBilinear(source, sx, sy, o);
    }
  return out;
}

// Runs `op` on a fresh picture on many threads and on one.
template <class Op>
void OnBothThreadCounts(Op op, Plane& many, Plane& one) {
  many = op();
  TParallelLimit limit(1);
  one = op();
}

}  // namespace

TEST(ParallelOperations, TheBlurIsThePlainFormulaInEveryLayoutAndPlace) {
  struct Case {
    int w, h;
    TIEPixelLayout layout;
    double radius;
    bool inFile;
  };
  // A kernel wider than the picture, odd widths, a radius whose taps do not
  // add up to 65536, and a big enough picture for many bands and strips.
  for (Case c : {Case{5, 3, ieRGB24, 10, false}, Case{37, 23, ieGray8, 1.5, false}, Case{301, 97, ieRGB24, 3.7, false},
                 Case{1200, 300, ieRGB24, 10, false}, Case{61, 40, ieRGB24, 2.2, true}}) {
    const int ch = c.layout == ieRGB24 ? 3 : 1;
    const Plane expected = ReferenceBlur(Rows(*Photo(c.w, c.h, c.layout)), ch, c.radius);
    Plane many, one;
    OnBothThreadCounts(
        [&] {
          auto b = Photo(c.w, c.h, c.layout, c.inFile);
          BlurIEBitmap(*b, TIEProgressRec{}, c.radius);
          return Rows(*b);
        },
        many, one);
    EXPECT_TRUE(many == expected) << c.w << " x " << c.h << " radius " << c.radius << (c.inFile ? " in a file" : "");
    EXPECT_TRUE(one == expected) << c.w << " x " << c.h << " on one thread";
  }
}

TEST(ParallelOperations, KernelResamplingIsThePlainFormula) {
  struct Case {
    int sw, sh, dw, dh;
    TIEPixelLayout layout;
    TResampleFilter filter;
    bool inFile;
  };
  // Halving with Lanczos (negative weights), odd shrinks and enlargements,
  // grey planes, and a source in a temporary file (one thread, row by row).
  for (Case c : {Case{900, 401, 450, 200, ieRGB24, rfLanczos3, false}, Case{333, 211, 97, 305, ieRGB24, rfMitchell, false},
                 Case{120, 90, 371, 20, ieGray8, rfBSpline, false}, Case{64, 48, 29, 17, ieRGB24, rfTriangle, true},
                 Case{1, 7, 5, 3, ieRGB24, rfLanczos3, false}}) {
    const int ch = c.layout == ieRGB24 ? 3 : 1;
    const Plane expected = ReferenceResample(Rows(*Photo(c.sw, c.sh, c.layout)), ch, c.dw, c.dh, c.filter);
    Plane many, one;
    OnBothThreadCounts(
        [&] {
          auto source = Photo(c.sw, c.sh, c.layout, c.inFile);
          auto target = Make(c.dw, c.dh, c.layout);
          ResampleIEBitmap(*source, *target, c.filter, TIEProgressRec{});
          return Rows(*target);
        },
        many, one);
    EXPECT_TRUE(many == expected) << c.sw << " x " << c.sh << " -> " << c.dw << " x " << c.dh << " filter " << c.filter;
    EXPECT_TRUE(one == expected) << c.sw << " x " << c.sh << " on one thread";
  }
}

TEST(ParallelOperations, InterpolatedRotationIsThePlainFormulaAtEveryAngle) {
  struct Case {
    int w, h;
    TIEPixelLayout layout;
    uint8_t quality;
    double angle;
    bool inFile;
  };
  // Every quadrant, both signs, the quarter and half turns, a tall picture
  // (its source rows given back from both ends) and one from a temporary file.
  for (Case c : {Case{400, 260, ieRGB24, 1, 33, false}, Case{400, 260, ieRGB24, 2, -33, false},
                 Case{180, 700, ieRGB24, 1, 121, false}, Case{257, 131, ieGray8, 2, 200.5, false},
                 Case{257, 131, ieRGB24, 1, 290, false}, Case{90, 64, ieRGB24, 1, 90, false},
                 Case{90, 64, ieGray8, 1, 180, false}, Case{70, 50, ieRGB24, 2, 12, true}}) {
    const int ch = c.layout == ieRGB24 ? 3 : 1;
    const TIERGB bg = ColorToTIERGB(RGB(250, 128, 7));
    const uint8_t bytes[3] = {bg.b, bg.g, bg.r};
    const uint8_t grey = 77;
    const Plane expected =
        ReferenceRotate(Rows(*Photo(c.w, c.h, c.layout)), ch, ch == 3 ? bytes : &grey, c.quality, c.angle);
    Plane many, one;
    OnBothThreadCounts(
        [&] {
          auto b = Photo(c.w, c.h, c.layout, c.inFile);
          if (ch == 3)
            RotateRGB24Interpolated(*b, RGB(250, 128, 7), c.quality, TIEProgressRec{}, c.angle);
          else
            RotateGray8Interpolated(*b, grey, c.quality, c.angle);
          return Rows(*b);
        },
        many, one);
    EXPECT_TRUE(many == expected) << c.w << " x " << c.h << " at " << c.angle << " quality " << int(c.quality);
    EXPECT_TRUE(one == expected) << c.w << " x " << c.h << " at " << c.angle << " on one thread";
  }
}

TEST(ParallelOperations, RotationKeepsTheAlphaChannelAndReportsEveryTargetRow) {
  auto b = Photo(40, 30, ieRGB24);
  TIEBitmap* alpha = b->GetAlphaChannel();
  alpha->SetPixelByte(3, 4, 17);
  std::vector<int> reports;
  TIEProgressRec progress;
  progress.OnProgress = [&](void*, int p) { reports.push_back(p); };
  RotateRGB24Interpolated(*b, clWhite, 1, progress, 30);
  ASSERT_TRUE(b->HasAlphaChannel()) << "the alpha channel is left to the caller";
  EXPECT_EQ(b->GetAlphaChannel()->GetPixelByte(3, 4), 17);
  // Every target row 0 .. Hn - 1 of Hn = height + 6 (the cut frame's rows
  // included), each reported as trunc(j x 100 / Hn).
  const int hn = b->GetHeight() + 6;
  std::vector<int> expected;
  for (int j = 0; j < hn; ++j) expected.push_back(int(j * (100.0 / hn)));
  EXPECT_EQ(reports, expected);
}
