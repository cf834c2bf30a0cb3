// Gradients: the colour ramp, ordered dithering, rendering straight and
// circular gradients in a blend mode, and the ".gdt" gradient files.
#include "pixel/gradients.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "pixel/blend_modes.h"
#include "pixel/pixel_conventions.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/text_utils.h"

using namespace pixel;

namespace gradient {

namespace {

// Stops that every array of the gradient can describe.
int UsableStops(const Tmultigradient& g) {
  size_t n = std::min(g.Colors.size(), g.Transparencies.size());
  n = std::min(n, g.Positions.size() + 1);
  return int(std::min<size_t>(n, size_t(kMaxGradientStops)));
}

}  // namespace

void BuildRamp(const Tmultigradient& g, int rampKind, Ramp& ramp) {
  const int n = UsableStops(g);
  if (n <= 0) {
    ramp.fill(RampEntry{});
    return;
  }
  // end[i]: the ramp index where stop i + 1 sits; the last stop closes the ramp.
  std::vector<int64_t> end(n);
  int64_t acc = 0;
  for (int i = 0; i < n - 1; ++i) {
    acc += int64_t(std::trunc(g.Positions[i] / 100.0 * kRampSize));
    end[i] = acc;
  }
  end[n - 1] = kRampSize;

  for (int t = 0; t < kRampSize; ++t) {
    int j = n - 1;
    for (int i = 0; i < n; ++i)
      if (end[i] > t) {
        j = i;
        break;
      }
    const int64_t start = j == 0 ? 0 : end[j - 1];
    const int64_t span = end[j] - start;
    double f = span > 0 ? double(t - start) / double(span) : 0.0;
    if (f < 0) f = 0;
    if (rampKind == 1) f = f * f;
    const TRGBTriple& a = g.Colors[j];
    const TRGBTriple& b = g.Colors[j + 1 < n ? j + 1 : j];
    const int ta = g.Transparencies[j], tb = g.Transparencies[j + 1 < n ? j + 1 : j];
    const auto mix = [f](int first, int second) { return Round((1 - f) * first + f * second); };
    RampEntry& e = ramp[t];
    e.Red = ClampByte(mix(a.rgbtRed, b.rgbtRed));
    e.Green = ClampByte(mix(a.rgbtGreen, b.rgbtGreen));
    e.Blue = ClampByte(mix(a.rgbtBlue, b.rgbtBlue));
    e.Transparency = mix(ta, tb);
  }
}

DitherMatrix BuildDitherMatrix() {
  DitherMatrix m{};
  for (int a = 0; a < 256; ++a) {
    int r = 0, c = 0;
    for (int i = 0; i < 4; ++i) {
      const int lo = (a >> (2 * i)) & 1, hi = (a >> (2 * i + 1)) & 1;
      r |= (lo ^ hi) << (3 - i);
      c |= lo << (3 - i);
    }
    m[r * 16 + c] = uint8_t(a);
  }
  return m;
}

int ParseGradientInt(std::string_view line) {
  std::string_view s = line;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int v = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
      (digits.front() == '-' && s.front() == '+'))
    throw EConvertError("'" + std::string(line) + "' is not a valid integer value");
  return v;
}

namespace {

std::string ReadGradientText(const std::filesystem::path& fileName) {
  constexpr int64_t kMaxBytes = 1 << 20;
  TFileStream file(fileName, fmOpenRead);
  const int64_t n = std::min(file.Size(), kMaxBytes);
  std::string text(size_t(n), '\0');
  file.ReadBuffer(text.data(), n);
  return text;
}

void CheckStopCount(const std::filesystem::path& fileName, int count) {
  if (count <= 0 || count > kMaxGradientStops)
    throw EReadError("Gradient file \"" + fileName.string() + "\" declares " + std::to_string(count) +
                     " stops; a gradient has 1 to " + std::to_string(kMaxGradientStops));
}

int CheckedValue(const std::filesystem::path& fileName, std::string_view line, int lineNo, int lo, int hi) {
  const int v = ParseGradientInt(line);
  if (v < lo || v > hi)
    throw EReadError("Gradient file \"" + fileName.string() + "\", line " + std::to_string(lineNo) + ": " +
                     std::to_string(v) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  return v;
}

}  // namespace

int ReadGradientStopCount(const std::filesystem::path& fileName) {
  const std::string text = ReadGradientText(fileName);
  const std::vector<std::string> lines = SplitTextLines(text);
  if (lines.empty()) throw EReadError("Gradient file \"" + fileName.string() + "\" is empty");
  const int count = ParseGradientInt(lines[0]);
  CheckStopCount(fileName, count);
  return count;
}

}  // namespace gradient

using namespace gradient;

void Tmypix::DrawMultiGradient(TBitmap& picture, int x1, int y1, int x2, int y2, int clipLeft, int clipTop,
                               int clipRight, int clipBottom, const Tmultigradient& g, double centreXPercent,
                               double centreYPercent, double angle, TPixelBlendMode mode, int rampKind,
                               Tgradienttype gradientType) {
  picture.SetPixelFormat(pf24bit);
  const int stops = int(g.Colors.size());
  if (stops == 0) return;
  Ramp ramp;
  BuildRamp(g, rampKind, ramp);
  const DitherMatrix dither = BuildDitherMatrix();
  const int D = DitherStep(stops);

  const int w = x2 - x1, h = y2 - y1;
  const bool circular = gradientType == gtcircular;
  int cx = 0, cy = 0;
  double length;
  if (circular) {
    cx = Round(picture.Width() * centreXPercent / 100);
    cy = Round(picture.Height() * centreYPercent / 100);
    const double ex = std::max(cx - x1, x2 - cx), ey = std::max(cy - y1, y2 - cy);
    length = Round(std::sqrt(ex * ex + ey * ey)) + 1;
  } else {
    length = Round(w * std::fabs(std::cos(angle)) + h * std::fabs(std::sin(angle)));
  }
  if (length <= 0) length = 1;

  // The straight gradient measures from the corner behind its direction.
  const float a = float(angle);
  const double ca = std::cos(double(a)), sa = std::sin(double(a));
  const int x0 = std::fabs(angle) <= std::numbers::pi / 2 ? x1 : x2;
  const int y0 = angle > 0 ? y1 : y2;

  TRect area{std::max(x1, clipLeft), std::max(y1, clipTop), std::min(x2, clipRight), std::min(y2, clipBottom)};
  area = ClipToBitmap(area, picture);
  if (area.IsEmpty()) return;

  for (int y = area.Top; y < area.Bottom; ++y) {
    uint8_t* p = picture.ScanLine(y) + size_t(area.Left) * 3;
    for (int x = area.Left; x < area.Right; ++x, p += 3) {
      const double d = circular ? std::sqrt(double(x - cx) * (x - cx) + double(y - cy) * (y - cy))
                                : (x - x0) * ca + (y - y0) * sa;
      const int k = std::clamp(Round(d / length * (kRampSize - 1)), 0, kRampSize - 1);
      const RampEntry& e = ramp[k];
      int r = e.Red, gr = e.Green, b = e.Blue;
      if (D < k && k < kRampSize - 1 - D) {
        const int threshold = dither[(x % 16) * 16 + (y % 16)];
        const RampEntry& next = ramp[k + D];
        if (r > threshold) r = next.Red;
        if (gr > threshold) gr = next.Green;
        if (b > threshold) b = next.Blue;
      }
      int outR = r, outG = gr, outB = b;
      BlendPixel(mode, e.Transparency, r, gr, b, p[2], p[1], p[0], outR, outG, outB);
      p[0] = ClampByte(outB);
      p[1] = ClampByte(outG);
      p[2] = ClampByte(outR);
    }
  }
  picture.Changed();
}

void Tmypix::SaveGradient(const std::filesystem::path& fileName, int stopCount, int blendMode,
                          const std::vector<TRGBTriple>& colors, const std::vector<int>& positions,
                          const std::vector<int>& transparencies) {
  if (stopCount <= 0 || stopCount > kMaxGradientStops || colors.size() < size_t(stopCount) ||
      positions.size() < size_t(stopCount) || transparencies.size() < size_t(stopCount))
    throw EWriteError("Cannot write gradient file \"" + fileName.string() + "\": the gradient has " +
                      std::to_string(stopCount) + " stops but holds fewer");
  std::string text;
  const auto line = [&text](int v) {
    char buf[16];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    text.append(buf, ptr);
    text += "\r\n";
  };
  line(stopCount);
  line(blendMode);
  for (int i = 0; i < stopCount; ++i) {
    line(colors[i].rgbtRed);
    line(colors[i].rgbtGreen);
    line(colors[i].rgbtBlue);
    line(positions[i]);
    line(transparencies[i]);
  }
  TMemoryStream out;
  out.WriteBuffer(text.data(), int64_t(text.size()));
  out.SaveToFile(fileName);
}

void Tmypix::LoadGradient(const std::filesystem::path& fileName, int& stopCount, int& blendMode,
                          std::vector<TRGBTriple>& colors, std::vector<int>& positions,
                          std::vector<int>& transparencies) {
  const std::string text = ReadGradientText(fileName);
  const std::vector<std::string> lines = SplitTextLines(text);
  const std::string name = "Gradient file \"" + fileName.string() + "\"";
  if (lines.empty()) throw EReadError(name + " is empty");
  const int count = ParseGradientInt(lines[0]);
  CheckStopCount(fileName, count);
  const size_t room = std::min(colors.size(), std::min(positions.size(), transparencies.size()));
  if (size_t(count) > room)
    throw EReadError(name + " has " + std::to_string(count) + " stops; the gradient holds only " +
                     std::to_string(room));
  const size_t needed = 2 + size_t(count) * 5;
  if (lines.size() < needed)
    throw EReadError(name + " ends before its last stop (" + std::to_string(lines.size()) + " of " +
                     std::to_string(needed) + " lines)");

  // Everything is read and checked before the caller's gradient changes.
  const int mode = CheckedValue(fileName, lines[1], 2, 0, kPixelBlendModeCount - 1);
  std::vector<TRGBTriple> c(count);
  std::vector<int> pos(count), tr(count);
  for (int i = 0; i < count; ++i) {
    const size_t at = 2 + size_t(i) * 5;
    c[i].rgbtRed = uint8_t(CheckedValue(fileName, lines[at], int(at) + 1, 0, 255));
    c[i].rgbtGreen = uint8_t(CheckedValue(fileName, lines[at + 1], int(at) + 2, 0, 255));
    c[i].rgbtBlue = uint8_t(CheckedValue(fileName, lines[at + 2], int(at) + 3, 0, 255));
    pos[i] = ParseGradientInt(lines[at + 3]);
    tr[i] = CheckedValue(fileName, lines[at + 4], int(at) + 5, 0, 100);
  }
  stopCount = count;
  blendMode = mode;
  std::copy(c.begin(), c.end(), colors.begin());
  std::copy(pos.begin(), pos.end(), positions.begin());
  std::copy(tr.begin(), tr.end(), transparencies.begin());
}
