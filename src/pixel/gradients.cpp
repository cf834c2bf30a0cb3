// Gradients: the colour ramp, ordered dithering, rendering straight and
// circular gradients in a blend mode, and the ".gdt" gradient files.
#include "pixel/gradients.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>

#include "pixel/blend_modes.h"
#include "pixel/pixel_conventions.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

using namespace pixel;

namespace gradient {

namespace {

// Stops that every array of the gradient can describe.
int UsableStops(const Tmultigradient& g) {
  size_t n = std::min(g.Colors.size(), g.Transparencies.size());
  n = std::min(n, g.Positions.size() + 1);
  return int(std::min<size_t>(n, size_t(std::numeric_limits<int>::max())));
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

  // The first stop end above t is the first whose running maximum is above
  // t (negative spacings may make the ends fall back).
  std::vector<int64_t> reach(end);
  for (int i = 1; i < n; ++i) reach[i] = std::max(reach[i], reach[i - 1]);
  for (int t = 0; t < kRampSize; ++t) {
    const int j = int(std::upper_bound(reach.begin(), reach.end(), int64_t(t)) - reach.begin());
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
  // An optional sign and decimal digits, nothing else.
  std::string_view digits = line;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int v = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
      (digits.front() == '-' && line.front() == '+'))
    throw EConvertError("'" + std::string(line) + "' is not a valid integer value");
  return v;
}

TGradientLines::TGradientLines(const std::filesystem::path& fileName) : file_(fileName, fmOpenRead) {}

int TGradientLines::Next() {
  // A line ends at LF (a CR before it belongs to the line end); past the end
  // of the file the lines are empty, which is not a number.
  std::string line;
  for (;;) {
    if (at_ == buffer_.size()) {
      buffer_.resize(kChunk);
      // A short read is the end of the file unless the system reports an
      // error: a file that cannot be read is not taken as one that ends here.
      errno = 0;
      buffer_.resize(size_t(file_.Read(buffer_.data(), int64_t(kChunk))));
      if (buffer_.size() < kChunk && errno != 0 && errno != EINTR)
        throw EReadError("Cannot read file \"" + file_.FileName().string() + "\". " + std::strerror(errno));
      at_ = 0;
      if (buffer_.empty()) break;
    }
    const size_t lf = buffer_.find('\n', at_);
    if (lf == std::string::npos) {
      line.append(buffer_, at_, std::string::npos);
      at_ = buffer_.size();
      continue;
    }
    line.append(buffer_, at_, lf - at_);
    at_ = lf + 1;
    break;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ParseGradientInt(line);
}

int ReadGradientStopCount(const std::filesystem::path& fileName) { return TGradientLines(fileName).Next(); }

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
      // A transparency read from a file may lie far outside 0..100; beyond a
      // million percent every mix already saturates, and the mix stays
      // within integers.
      const int transparency = std::clamp(e.Transparency, -1000000, 1000000);
      BlendPixel(mode, transparency, r, gr, b, p[2], p[1], p[0], outR, outG, outB);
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
  // Arrays shorter than the count would be read past their ends.
  const size_t n = size_t(std::max(stopCount, 0));
  if (colors.size() < n || positions.size() < n || transparencies.size() < n)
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
  for (size_t i = 0; i < n; ++i) {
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
  // Each value is stored as it is read: after an error what was read before
  // it stays in the caller's variables.
  TGradientLines lines(fileName);
  const int count = lines.Next();
  // A count beyond the caller's arrays would write past them: refused
  // before anything is stored.
  const size_t room = std::min(colors.size(), std::min(positions.size(), transparencies.size()));
  if (count > 0 && size_t(count) > room)
    throw EReadError("Gradient file \"" + fileName.string() + "\" has " + std::to_string(count) +
                     " stops; the gradient holds only " + std::to_string(room));
  stopCount = count;
  blendMode = lines.Next();
  for (int i = 0; i < count; ++i) {
    colors[size_t(i)].rgbtRed = ClampByte(lines.Next());
    colors[size_t(i)].rgbtGreen = ClampByte(lines.Next());
    colors[size_t(i)].rgbtBlue = ClampByte(lines.Next());
    positions[size_t(i)] = lines.Next();
    transparencies[size_t(i)] = lines.Next();
  }
}
