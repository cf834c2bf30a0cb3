/*
 * Builds a palette of at most N colours for a picture in the caller's colour map, then answers
 * which entry stands for any colour through ColorIndex, which switches on the strategy FKind
 * recorded at creation. A palette-8 or grey picture gets its own palette or an even grey ramp. An
 * RGB24 picture with no more than N distinct colours gets exactly those colours. Other RGB24
 * pictures are reduced either by the NeuQuant map (N of 128 and up) or by the box split of a 5-5-5
 * histogram (below 128). FPalette keeps a copy of the entries written, so that colours no strategy
 * covers fall back to a nearest-entry search.
 */
#include "imaging/quantiser.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "imaging/ie_bitmap.h"
#include "platform/types.h"

namespace {

// At most 3 x 255 x 255 = 195075, so int cannot overflow.
int SquaredDistance(TIERGB a, TIERGB b) {
  const int dr = int(a.r) - b.r, dg = int(a.g) - b.g, db = int(a.b) - b.b;
  return dr * dr + dg * dg + db * db;
}

// Index of the first entry equal to the colour, else of the first nearest one
// (squared distance); 0 for an empty list.
int FindOrNearest(const std::vector<TIERGB>& list, TIERGB color) {
  // An empty list never enters the loop and returns 0. The strict comparison keeps the first of
  // several equally near entries.
  int best = 0, bestDistance = std::numeric_limits<int>::max();
  for (size_t i = 0; i < list.size(); ++i) {
    const int d = SquaredDistance(list[i], color);
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
      // Distance 0 cannot be beaten, so the scan stops at the first exact match.
      if (d == 0) break;
    }
  }
  return best;
}

// Runs f(b, g, r) over every pixel of a 24-bit picture, rows from the top.
template <class F>
void ForEachPixel24(TIEBitmap& source, F&& f) {
  // The picture must hold 3 bytes per pixel; they reach f in the order blue, green, red.
  const int w = source.GetWidth(), h = source.GetHeight();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = source.GetScanline(y);
    for (int x = 0; x < w; ++x, row += 3) f(row[0], row[1], row[2]);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Variance-based box split over a 5-5-5 histogram (fewer than 128 colours).

struct TIEQuantizer::TBoxSplit {
  // 32 levels per channel are the top 5 bits of each 8-bit value.
  static constexpr int kLevels = 32;
  static constexpr int kCells = kLevels * kLevels * kLevels;
  // The box split only runs for fewer than 128 colours, so 256 slots always suffice.
  static constexpr int kMaxBoxes = 256;
  // Score of a channel whose cut fails; above any sum of two variances.
  static constexpr double kNoCut = 17523.6;

  // Lo and Hi bound each channel as a half-open range in 5-bit units. Hist counts only the pixels
  // inside the box, so its sum per channel equals Count.
  struct Box {
    double Variance = 0;
    double Mean[3] = {0, 0, 0};  // red, green, blue in 5-bit units
    int64_t Count = 0;
    int64_t Hist[3][kLevels] = {};  // marginal histograms of red, green, blue
    int Lo[3] = {0, 0, 0};          // first value inside
    int Hi[3] = {0, 0, 0};          // first value past the box
  };

  // Red takes the top 5 bits of the 15-bit cell number. For example, (1, 2, 3) gives 1024 + 64 + 3
  // = 1091.
  static int Cell(int r5, int g5, int b5) { return r5 * 1024 + g5 * 32 + b5; }

  std::vector<uint32_t> histogram = std::vector<uint32_t>(kCells, 0);
  std::vector<Box> boxes = std::vector<Box>(kMaxBoxes);
  // Cells no box holds: the picture had no colour there.
  static constexpr uint8_t kNoBox = 255;
  // Holds the box index of each cell. Box indices stay below 128, so they never collide with
  // kNoBox.
  std::vector<uint8_t> indexMap = std::vector<uint8_t>(kCells, kNoBox);
  int64_t totalPixels = 0;
  int boxesMade = 0;

  // The per-channel sum of v²·n minus mean²·count is the box's summed squared error. Dividing it
  // by all the picture's pixels makes boxes comparable as shares of the total error. A box with no
  // pixels keeps its old Mean.
  void Statistics(Box& box) const {
    box.Variance = 0;
    if (box.Count == 0) return;
    for (int c = 0; c < 3; ++c) {
      double s1 = 0, s2 = 0;
      for (int v = box.Lo[c]; v < box.Hi[c]; ++v) {
        s1 += double(v) * double(box.Hist[c][v]);
        s2 += double(v) * double(v) * double(box.Hist[c][v]);
      }
      box.Mean[c] = s1 / double(box.Count);
      box.Variance += s2 - box.Mean[c] * box.Mean[c] * double(box.Count);
    }
    box.Variance /= double(totalPixels);
  }

  // Tightens each channel to the occupied values. A channel with no counts ends as Lo 32, Hi 1, an
  // empty range.
  static void Shrink(Box& box) {
    for (int c = 0; c < 3; ++c) {
      int lo = kLevels, hi = 1;
      for (int v = 0; v < kLevels; ++v)
        if (box.Hist[c][v] != 0) {
          lo = std::min(lo, v);
          hi = v + 1;
        }
      box.Lo[c] = lo;
      box.Hi[c] = hi;
    }
  }

  // The lower half's marginal histograms from the 3-D histogram over its
  // bounds; the same counts leave the upper half's copied histograms.
  void RebuildHistograms(Box& lower, Box& upper) const {
    // This works only because both halves were copied from the parent box. Upper's histograms
    // still hold the parent's counts, and subtracting lower's counts leaves exactly upper's
    // pixels.
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < kLevels; ++v) lower.Hist[c][v] = 0;
    for (int r = lower.Lo[0]; r < lower.Hi[0]; ++r)
      for (int g = lower.Lo[1]; g < lower.Hi[1]; ++g)
        for (int b = lower.Lo[2]; b < lower.Hi[2]; ++b) {
          const uint32_t n = histogram[size_t(Cell(r, g, b))];
          if (n == 0) continue;
          lower.Hist[0][r] += n;
          lower.Hist[1][g] += n;
          lower.Hist[2][b] += n;
        }
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < kLevels; ++v) upper.Hist[c][v] -= lower.Hist[c][v];
  }

  // Cuts a box along channel c; false when it cannot be cut there.
  bool Cut(const Box& box, int c, Box& lower, Box& upper) const {
    // A channel with a single value left cannot be divided.
    const int lo = box.Lo[c], hi = box.Hi[c];
    if (hi - lo <= 1) return false;
    const double m = box.Mean[c];
    const int64_t total = box.Count;
    // Candidate cuts run from halfway between lo and the mean to halfway between the mean and hi.
    // For example, lo 0, hi 32, mean 10 gives cuts 5 to 21.
    const int start = Round((lo + m) / 2), stop = Round((m + hi) / 2);
    // stop can round up to hi, which reaches 32, so values outside 0..31 count as empty.
    const auto h = [&](int v) -> int64_t { return v >= 0 && v < kLevels ? box.Hist[c][v] : 0; };
    int64_t w = 0;
    for (int v = lo; v < start; ++v) w += h(v);
    double M = 0, best = -1;
    int cut = start;
    int64_t wcut = total;
    for (int v = start; v <= stop; ++v) {
      w += h(v);
      // Once every pixel lies at or below v, the upper half would be empty.
      if (w == total) break;
      M += double(v) * double(h(v)) / double(total);
      // The score weighs the ratio of pixels below and above the cut by the squared distance
      // between the mean and M. M accumulates v·h(v)/total from start on. The highest score picks
      // the cut.
      const double score = double(w) / double(total - w) * (m - M) * (m - M);
      if (score > best) {
        best = score;
        cut = v;
        wcut = w;
      }
    }
    lower = box;
    upper = box;
    lower.Count = wcut;
    lower.Hi[c] = cut + 1;
    upper.Count = total - wcut;
    upper.Lo[c] = cut + 1;
    // When the loop broke at once, wcut is still total, the upper half is empty, and the cut is
    // refused.
    if (lower.Count == 0 || upper.Count == 0) return false;
    RebuildHistograms(lower, upper);
    Shrink(lower);
    Shrink(upper);
    Statistics(lower);
    Statistics(upper);
    return true;
  }

  // Tries a cut on each channel and keeps the one with the smallest summed variance of the halves.
  // Ties go to red, then green. On success, box becomes the lower half and upperOut the upper one.
  // On failure, neither is touched.
  bool Split(Box& box, Box& upperOut) const {
    if (box.Variance == 0 || box.Count == 0) return false;
    Box lower[3], upper[3];
    double score[3];
    for (int c = 0; c < 3; ++c)
      score[c] = Cut(box, c, lower[c], upper[c]) ? lower[c].Variance + upper[c].Variance : kNoCut;
    int chosen = -1;
    if (score[0] < kNoCut && score[0] <= score[1] && score[0] <= score[2])
      chosen = 0;
    else if (score[1] < kNoCut && score[1] <= score[0] && score[1] <= score[2])
      chosen = 1;
    else if (score[2] < kNoCut)
      chosen = 2;
    if (chosen < 0) return false;
    box = lower[chosen];
    upperOut = upper[chosen];
    return true;
  }

  void Run(TIEBitmap& source, int wanted, std::span<TIERGB> colorMap) {
    // Every box's variance is divided by this total in Statistics.
    totalPixels = int64_t(source.GetWidth()) * source.GetHeight();
    Box& first = boxes[0];
    ForEachPixel24(source, [&](uint8_t b, uint8_t g, uint8_t r) {
      // Each channel is reduced to 5 bits, for example 200 >> 3 = 25.
      const int r5 = r >> 3, g5 = g >> 3, b5 = b >> 3;
      ++histogram[size_t(Cell(r5, g5, b5))];
      ++first.Hist[0][r5];
      ++first.Hist[1][g5];
      ++first.Hist[2][b5];
    });
    for (int c = 0; c < 3; ++c) {
      first.Lo[c] = 0;
      first.Hi[c] = kLevels;
    }
    first.Count = totalPixels;
    Statistics(first);

    // Always splits the box with the largest variance. A box that cannot be split gets variance 0,
    // so it is not picked again. The loop ends at wanted boxes or when no box has variance left.
    int m = 1;
    while (m < wanted) {
      int chosen = -1;
      double largest = 0;
      for (int i = 0; i < m; ++i)
        if (boxes[size_t(i)].Variance > largest) {
          largest = boxes[size_t(i)].Variance;
          chosen = i;
        }
      if (chosen < 0) break;
      // The upper half of the split goes into the next free slot m.
      if (Split(boxes[size_t(chosen)], boxes[size_t(m)]))
        ++m;
      else
        boxes[size_t(chosen)].Variance = 0;
    }
    boxesMade = m;

    for (int i = 0; i < m; ++i) {
      const Box& box = boxes[size_t(i)];
      // The mean in 5-bit units is rounded and scaled back: 25.4 becomes 25, then 200. Mean[2] is
      // blue and fills the first TIERGB field, as in ForEachPixel24's order.
      colorMap[size_t(i)] = TIERGB{uint8_t(Round(box.Mean[2]) * 8), uint8_t(Round(box.Mean[1]) * 8),
                                   uint8_t(Round(box.Mean[0]) * 8)};
      // Cuts divide a channel's range and Shrink only narrows it, so the boxes never overlap. Each
      // cell gets at most one index; cells outside every box keep kNoBox.
      for (int r = box.Lo[0]; r < box.Hi[0]; ++r)
        for (int g = box.Lo[1]; g < box.Hi[1]; ++g)
          for (int b = box.Lo[2]; b < box.Hi[2]; ++b) indexMap[size_t(Cell(r, g, b))] = uint8_t(i);
    }
  }

  // Uses the same 5-bit reduction as the histogram.
  int Index(TIERGB c) const { return indexMap[size_t(Cell(c.r >> 3, c.g >> 3, c.b >> 3))]; }
};

// ---------------------------------------------------------------------------
// NeuQuant: a self-organising map of n neurons (128 colours and more).

struct TIEQuantizer::TNeuQuant {
  static constexpr int kBiasShift = 4;          // fractional bits of the colour values while learning
  static constexpr int kInitAlpha = 1024;       // alpha of 1.0
  static constexpr int kRadiusBiasShift = 6;    // radius in 1/64 neuron
  static constexpr int kRadiusDecrement = 30;
  static constexpr int kRadPowerBias = 256;
  static constexpr int64_t kAlphaRadBias = 262144;  // alpha x radius power scale
  // Alpha and radius are decreased once every samples / kCycles samples.
  static constexpr int kCycles = 100;

  // index is the neuron's position before BuildGreenIndex sorts the network, which is its palette
  // entry.
  struct Neuron {
    int32_t b = 0, g = 0, r = 0, index = 0;
  };

  int n = 0;
  std::vector<Neuron> network;
  // For each green value, the sorted neuron at which Lookup starts its search.
  std::array<int32_t, 256> greenIndex{};
  std::vector<int32_t> bias, freq, radPower;

  // Every pixel is sampled below 2000 pixels. Above that the factor grows linearly, for example
  // 150000 pixels gives 13 + 2 = 15, and is clamped to 1..30.
  static int SamplingFactor(int64_t pixels) {
    if (pixels < 2000) return 1;
    return std::clamp(Round(13.0 * double(pixels - 2000) / 148000.0 + 2.0), 1, 30);
  }

  // The first of 499, 491 and 487 that does not divide three times the pixel count, else 503. For
  // example, 499 pixels give 1497 = 3 x 499, so 491 is chosen.
  static int StepFor(int64_t pixels) {
    const int64_t bytes = 3 * pixels;
    if (bytes % 499 != 0) return 499;
    if (bytes % 491 != 0) return 491;
    if (bytes % 487 != 0) return 487;
    return 503;
  }

  // The weight falls quadratically from alpha x 256 at distance 0 towards 0 at rad. For example,
  // rad 4, alpha 1024, k 2 gives 1024 x 192.
  void SetRadPower(int rad, int alpha) {
    for (int k = 0; k < rad; ++k)
      radPower[size_t(k)] = alpha * (((rad * rad - k * k) * kRadPowerBias) / (rad * rad));
  }

  // Returns the neuron with the smallest L1 distance less its bias (bias >> 12). The plain nearest
  // neuron is found alongside. Each neuron's freq decays by 1/1024 and its bias grows by that
  // share. The plain winner gains 64 in freq and loses 65536 in bias, so neurons that win often
  // are held back. With n at least 1, bestPos is always set.
  int Contest(int b, int g, int r) {
    int bestDistance = std::numeric_limits<int32_t>::max(), bestBiasDistance = bestDistance;
    int bestPos = -1, bestBiasPos = -1;
    for (int i = 0; i < n; ++i) {
      const Neuron& p = network[size_t(i)];
      const int d = std::abs(p.b - b) + std::abs(p.g - g) + std::abs(p.r - r);
      if (d < bestDistance) {
        bestDistance = d;
        bestPos = i;
      }
      const int biasDistance = d - (bias[size_t(i)] >> (16 - kBiasShift));
      if (biasDistance < bestBiasDistance) {
        bestBiasDistance = biasDistance;
        bestBiasPos = i;
      }
      const int q = freq[size_t(i)] >> 10;
      freq[size_t(i)] -= q;
      bias[size_t(i)] += q * 1024;
    }
    freq[size_t(bestPos)] += 64;
    bias[size_t(bestPos)] -= 65536;
    return bestBiasPos;
  }

  // Moves x by numerator/denominator of its distance to target, in 64 bits. For example, x 1600,
  // target 1000 and 512/1024 give 1300.
  static void Move(int32_t& x, int target, int64_t numerator, int64_t denominator) {
    x -= int32_t(int64_t(x - target) * numerator / denominator);
  }

  void Learn(TIEBitmap& source) {
    const int width = source.GetWidth();
    const int64_t pixels = int64_t(width) * source.GetHeight();
    if (pixels <= 0) return;
    const int factor = SamplingFactor(pixels);
    // At factor 1 alpha loses 1/30 per cycle; the divisor grows with coarser sampling.
    const int decrement = 30 + (factor - 1) / 3;
    const int64_t samples = (3 * pixels) / (3 * int64_t(factor));
    const int64_t delta = std::max<int64_t>(1, samples / kCycles);
    int alpha = kInitAlpha;
    // The radius starts at n/8 neurons in 1/64 units: 256 colours give 32 x 64 = 2048. It never
    // exceeds radPower's size of n/8.
    int radius = (n / 8) << kRadiusBiasShift;
    int rad = radius >> kRadiusBiasShift;
    // A radius of 1 or less moves no neighbours.
    if (rad <= 1) rad = 0;
    SetRadPower(rad, alpha);
    const int64_t step = StepFor(pixels);

    int64_t pos = 0;
    for (int64_t i = 0; i < samples;) {
      // pos is a pixel number in row order, split into row and column.
      const uint8_t* px = source.GetScanline(int(pos / width)) + size_t(pos % width) * 3;
      const int b = px[0] << kBiasShift, g = px[1] << kBiasShift, r = px[2] << kBiasShift;
      const int j = Contest(b, g, r);
      Neuron& w = network[size_t(j)];
      Move(w.b, b, alpha, kInitAlpha);
      Move(w.g, g, alpha, kInitAlpha);
      Move(w.r, r, alpha, kInitAlpha);
      if (rad > 0) {
        // hi and lo are exclusive, so neighbours up to rad - 1 away on each side move, by
        // radPower[d].
        const int hi = std::min(j + rad, n), lo = std::max(j - rad, -1);
        for (int d = 1; j + d < hi || j - d > lo; ++d) {
          const int64_t a = radPower[size_t(d)];
          if (j + d < hi) {
            Neuron& p = network[size_t(j + d)];
            Move(p.b, b, a, kAlphaRadBias);
            Move(p.g, g, a, kAlphaRadBias);
            Move(p.r, r, a, kAlphaRadBias);
          }
          if (j - d > lo) {
            Neuron& p = network[size_t(j - d)];
            Move(p.b, b, a, kAlphaRadBias);
            Move(p.g, g, a, kAlphaRadBias);
            Move(p.r, r, a, kAlphaRadBias);
          }
        }
      }
      // The prime step spreads the samples over the picture; it wraps inside
      // the picture even when the picture is smaller than one step.
      pos = (pos + step) % pixels;
      ++i;
      if (i % delta == 0) {
        alpha -= alpha / decrement;
        radius -= radius / kRadiusDecrement;
        rad = radius >> kRadiusBiasShift;
        if (rad <= 1) rad = 0;
        SetRadPower(rad, alpha);
      }
    }
  }

  // A selection sort by green. Each green value present maps to the middle of its run of neurons;
  // values between runs map to the first neuron of the next run, and values above the last map to
  // n - 1. For example, greens 10, 10, 20 give 0..9 → 0, 10 → 1, 11..19 → 2 and 20..255 → 2.
  void BuildGreenIndex() {
    int previous = 0, start = 0;
    for (int i = 0; i < n; ++i) {
      int smallest = i;
      for (int j = i + 1; j < n; ++j)
        if (network[size_t(j)].g < network[size_t(smallest)].g) smallest = j;
      if (smallest != i) std::swap(network[size_t(i)], network[size_t(smallest)]);
      const int g = network[size_t(i)].g;
      if (g != previous) {
        greenIndex[size_t(previous)] = (start + i) >> 1;
        for (int v = previous + 1; v < g; ++v) greenIndex[size_t(v)] = i;
        previous = g;
        start = i;
      }
    }
    greenIndex[size_t(previous)] = (start + n - 1) >> 1;
    for (int v = previous + 1; v < 256; ++v) greenIndex[size_t(v)] = n - 1;
  }

  void Run(TIEBitmap& source, int colors, std::span<TIERGB> colorMap) {
    n = colors;
    // Neurons start on the grey diagonal: v = i x 4096 / n spans 0..255 at 16 times scale.
    network.assign(size_t(n), Neuron{});
    bias.assign(size_t(n), 0);
    freq.assign(size_t(n), 65536 / n);
    radPower.assign(size_t(std::max(1, n / 8)), 0);
    for (int i = 0; i < n; ++i) {
      const int v = i * 4096 / n;
      network[size_t(i)] = Neuron{v, v, v, 0};
    }
    Learn(source);
    for (int i = 0; i < n; ++i) {
      Neuron& p = network[size_t(i)];
      p.b = std::clamp(p.b >> kBiasShift, 0, 255);
      p.g = std::clamp(p.g >> kBiasShift, 0, 255);
      p.r = std::clamp(p.r >> kBiasShift, 0, 255);
      // The map is written by network position before BuildGreenIndex reorders the network, so
      // index keeps the link between them.
      p.index = i;
      colorMap[size_t(i)] = TIERGB{uint8_t(p.b), uint8_t(p.g), uint8_t(p.r)};
    }
    BuildGreenIndex();
  }

  // Searches up and down from greenIndex[g]. A side stops once the green difference alone reaches
  // the best distance. Blue and red are added only while the sum stays below it.
  int Lookup(TIERGB c) const {
    const int b = c.b, g = c.g, r = c.r;
    int i = greenIndex[size_t(g)], j = i - 1;
    // 1000 exceeds the largest L1 distance of 765, so the first neuron reached is always taken.
    int bestDistance = 1000, result = -1;
    auto consider = [&](const Neuron& p, int d) {
      d += std::abs(p.b - b);
      if (d < bestDistance) {
        d += std::abs(p.r - r);
        if (d < bestDistance) {
          bestDistance = d;
          result = p.index;
        }
      }
    };
    while (i < n || j >= 0) {
      if (i < n) {
        const Neuron& p = network[size_t(i)];
        const int d = p.g - g;
        if (d >= bestDistance) {
          i = n;
        } else {
          ++i;
          consider(p, std::abs(d));
        }
      }
      if (j >= 0) {
        const Neuron& p = network[size_t(j)];
        const int d = g - p.g;
        if (d >= bestDistance) {
          j = -1;
        } else {
          --j;
          consider(p, std::abs(d));
        }
      }
    }
    return result < 0 ? 0 : result;
  }
};

// ---------------------------------------------------------------------------

TIEQuantizer::TIEQuantizer(TIEBitmap& source, std::span<TIERGB> colorMap, int nColors) : FSource(&source) {
  // As many colours as asked (the colour reduction asks for up to 1024), as
  // far as the caller's colour map has room for them.
  FNColors = std::max(nColors, 1);
  // An empty colour map leaves FNColors 0, FKind None and nothing written.
  FNColors = int(std::min<size_t>(size_t(FNColors), colorMap.size()));
  if (FNColors == 0) return;
  const int n = FNColors;
  TIEAccessGuard access(&source, 1);
  FGray = IsGrayScaleImage(&source);
  const TIEPixelLayout layout = source.GetPixelFormat();

  // A picture neither palette-8 nor grey lands here without a strategy: FPaletteCount stays 0 and
  // ColorIndex returns 0.
  if (FGray || layout != ieRGB24) {
    if (layout == iePalette8) {
      for (int i = 0; i < n; ++i) colorMap[size_t(i)] = source.GetPaletteEntry(i);
      FKind = TMethod::SourcePalette;
      FPaletteCount = n;
    } else if (FGray) {
      for (int i = 0; i < n; ++i) {
        // For example, n = 4 gives 0, 64, 128 and 192.
        const uint8_t v = uint8_t(Trunc(256.0 / n * i));
        colorMap[size_t(i)] = TIERGB{v, v, v};
      }
      FKind = TMethod::GrayRamp;
      FPaletteCount = n;
    }
    FPalette.assign(colorMap.begin(), colorMap.begin() + FPaletteCount);
    return;
  }

  // The exact list: distinct colours in order of first appearance, given up
  // at the (N + 1)-th.
  {
    // One bit for each of the 2^24 packed colours: 262144 words of 64 bits.
    std::vector<uint64_t> seen((1u << 24) / 64, 0);
    std::vector<TIERGB> list;
    bool tooMany = false;
    const int w = source.GetWidth(), h = source.GetHeight();
    for (int y = 0; y < h && !tooMany; ++y) {
      const uint8_t* row = source.GetScanline(y);
      for (int x = 0; x < w; ++x, row += 3) {
        const TIERGB c{row[0], row[1], row[2]};
        const uint32_t key = c.Packed();
        uint64_t& word = seen[key >> 6];
        const uint64_t bit = uint64_t(1) << (key & 63);
        if (word & bit) continue;
        // A new colour beyond N stops both loops, and the reduction strategies take over.
        if (int(list.size()) == n) {
          tooMany = true;
          break;
        }
        word |= bit;
        list.push_back(c);
      }
    }
    if (!tooMany) {
      // The list holds at most n ≤ colorMap.size() entries.
      std::copy(list.begin(), list.end(), colorMap.begin());
      FExactColors = std::move(list);
      FKind = TMethod::ExactList;
      FPaletteCount = int(FExactColors.size());
      FPalette = FExactColors;
      return;
    }
  }

  if (n >= 128) {
    FMethod = 0;
    FKind = TMethod::NeuQuant;
    FNeuQuant = std::make_unique<TNeuQuant>();
    FNeuQuant->Run(source, n, colorMap);
    FPaletteCount = n;
  } else {
    FMethod = 1;
    FKind = TMethod::BoxSplit;
    FBoxSplit = std::make_unique<TBoxSplit>();
    FBoxSplit->Run(source, n, colorMap);
    // The box split can make fewer boxes than asked when boxes cannot be divided further.
    FPaletteCount = FBoxSplit->boxesMade;
  }
  FPalette.assign(colorMap.begin(), colorMap.begin() + FPaletteCount);
}

TIEQuantizer::~TIEQuantizer() = default;

int TIEQuantizer::NearestInPalette(TIERGB color) const { return FindOrNearest(FPalette, color); }

int TIEQuantizer::ColorIndex(TIERGB color) const {
  switch (FKind) {
    case TMethod::ExactList:
      // A colour the picture did not have maps to the nearest of its colours.
      return FindOrNearest(FExactColors, color);
    // Only the red channel is read. For example, red 200 with 4 colours gives trunc(3.125) = 3;
    // the min keeps red 255 within range.
    case TMethod::GrayRamp: return std::min(FNColors - 1, Trunc(double(color.r) * FNColors / 256.0));
    case TMethod::SourcePalette:
      // Indices refer to the copied palette, grey or not.
      return NearestInPalette(color);
    case TMethod::NeuQuant: return FNeuQuant->Lookup(color);
    case TMethod::BoxSplit: {
      // A colour in no box (a palette made for one picture serving another)
      // takes the nearest entry rather than entry 0.
      const int index = FBoxSplit->Index(color);
      return index == TBoxSplit::kNoBox ? NearestInPalette(color) : index;
    }
    case TMethod::None: break;
  }
  // Reached for None, where no palette was written.
  return 0;
}
