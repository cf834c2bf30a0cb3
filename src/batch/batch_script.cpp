/*
 * Converts batch parameter values between their four kinds, runs one step's phases on its picture,
 * keeps the steps of a library, and measures the sample statistics. ExecuteScript fills FSample
 * through ComputeSample, which measures a copy shrunk by MakeSampleCopy and
 * ResizeNearestNeighbour. It then runs the table and pixel passes through RunPass, which clips
 * FArea to the picture and hands rows to WalkPassRows for progress, and finally calls the actions
 * with the sample, the bitmap and the four parameter arrays. GetScanLayout decides, for every
 * pixel loop here, how many bytes each pixel has.
 */
#include "batch/batch_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>


// ---------------------------------------------------------------------------
// Parameters

namespace {

// Indexed by the variant's alternative, so the order of kinds must follow TBatchValue's order:
// int32_t, double, bool, std::string.
[[noreturn]] void Refuse(const TBatchValue& v, const char* wanted) {
  static const char* const kinds[] = {"an integer", "a real", "a Boolean", "a text"};
  throw EBatchParamError(std::string("A batch parameter holding ") + kinds[v.index()] + " cannot be read as " +
                         wanted);
}

// The whole text as a number, "C" conventions; false when it is none.
bool ParseNumber(const std::string& text, double& out) {
  // Only spaces are trimmed, not tabs or line ends.
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  // from_chars does not accept a leading '+', so it is skipped here.
  if (b < e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, out);
  // The whole trimmed text must be consumed, so "12abc" fails; "inf" and "nan" parse but are
  // refused by isfinite.
  return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

int32_t CheckedInt(double d, const TBatchValue& v) {
  // nearbyint uses the current rounding mode, which by default sends halves to even: 2.5 gives 2,
  // 3.5 gives 4.
  const double r = std::nearbyint(d);
  // Written as a negated range test so that a NaN is refused as well.
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    Refuse(v, "an integer (out of range)");
  return int32_t(r);
}

}  // namespace

int32_t BatchToInt(const TBatchValue& v) {
  if (auto p = std::get_if<int32_t>(&v)) return *p;
  // A Boolean reads as -1 (True) or 0, as a Variant converts it.
  if (auto p = std::get_if<bool>(&v)) return *p ? -1 : 0;
  if (auto p = std::get_if<double>(&v)) return CheckedInt(*p, v);
  // A text that does not spell a number falls through to the refusal below.
  if (auto p = std::get_if<std::string>(&v)) {
    double d;
    if (ParseNumber(*p, d)) return CheckedInt(d, v);
  }
  Refuse(v, "an integer");
}

double BatchToFloat(const TBatchValue& v) {
  if (auto p = std::get_if<int32_t>(&v)) return *p;
  if (auto p = std::get_if<bool>(&v)) return *p ? -1.0 : 0.0;
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<std::string>(&v)) {
    double d;
    if (ParseNumber(*p, d)) return d;
  }
  Refuse(v, "a real");
}

bool BatchToBool(const TBatchValue& v) {
  if (auto p = std::get_if<bool>(&v)) return *p;
  if (auto p = std::get_if<int32_t>(&v)) return *p != 0;
  if (auto p = std::get_if<double>(&v)) return *p != 0;
  if (auto p = std::get_if<std::string>(&v)) {
    // The copy is lowercased only for the word match; the number is parsed from the original text.
    std::string t = *p;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (t == "true") return true;
    if (t == "false") return false;
    double d;
    if (ParseNumber(*p, d)) return d != 0;
  }
  Refuse(v, "a Boolean");
}

std::string BatchToString(const TBatchValue& v) {
  if (auto p = std::get_if<std::string>(&v)) return *p;
  if (auto p = std::get_if<int32_t>(&v)) return std::to_string(*p);
  if (auto p = std::get_if<bool>(&v)) return *p ? "True" : "False";
  // Every other alternative has returned, so the value must be a double here.
  const double d = std::get<double>(v);
  char buf[64];
  // to_chars without a format gives the shortest text that reads back to the same double, e.g. 0.1
  // gives "0.1".
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

const TBatchValue& BatchParam(const TBatchparamArray& array, size_t index) {
  if (index >= array.size())
    throw EBatchParamError("Batch parameter " + std::to_string(index) + " is missing (the array holds " +
                           std::to_string(array.size()) + ")");
  return array[index];
}

// ---------------------------------------------------------------------------
// The step

void TBatchScript::Assign(const TBatchScript& source) {
  // Guards self-assignment.
  if (&source == this) return;
  Id = source.Id;
  Name = source.Name;
  Synchronized = source.Synchronized;
  Nparams = source.Nparams;
  RequireSample = source.RequireSample;
  OnProgress = source.OnProgress;
  FArea = source.FArea;
  // Only the pointer is copied, so both steps then work on the same bitmap.
  FBitmap = source.FBitmap;
  FParams = source.FParams;
  FActions = source.FActions;
  FPixelFunctions = source.FPixelFunctions;
  FLUTFunctions = source.FLUTFunctions;
}

void TBatchScript::ExecuteScript() {
  // Without RequireSample or a bitmap, FSample keeps the values it already held.
  if (RequireSample && FBitmap) ComputeSample(*FBitmap, FSample);
  if (std::any_of(FLUTFunctions.begin(), FLUTFunctions.end(), [](auto f) { return f != nullptr; })) RunLUTPass();
  if (std::any_of(FPixelFunctions.begin(), FPixelFunctions.end(), [](auto f) { return f != nullptr; }))
    RunPixelPass();
  for (TBatchAction action : FActions)
    if (action) action(FSample, FBitmap, FParams);
}

void TBatchScript::WalkPassRows(int firstRow, int lastRow, const std::function<void(int, int)>& rows) {
  try {
    for (int y = firstRow; y <= lastRow; y += 100) {
      // With rows 0..249 the groups start at 0, 100 and 200 and report 0, Trunc(10000/249) = 40
      // and Trunc(20000/249) = 80; max(…, 1) keeps a single-row pass from dividing by zero.
      if (OnProgress) OnProgress(this, Trunc((y - firstRow) * 100.0 / std::max(lastRow - firstRow, 1)));
      // The second argument is one past the group's last row: here (0,100), (100,200), (200,250).
      rows(y, std::min(y + 100, lastRow + 1));
    }
  } catch (...) {
    // Progress is reset before the exception goes on to the caller.
    if (OnProgress) OnProgress(this, 0);
    throw;
  }
  if (OnProgress) OnProgress(this, 0);
}

namespace {

struct TPassBounds {
  int X0, X1, Y0, Y1;  // inclusive; X1 < X0 or Y1 < Y0 for no pixel
};

TPassBounds PassBounds(const TRect& area, const TBitmap& bmp) {
  // Right and Bottom are exclusive, so 1 is taken off; for area {-5, 0, 1000, 50} on a 640 x 480
  // picture this gives X 0..639 and Y 0..49.
  return {std::max(0, area.Left), std::min(bmp.Width() - 1, area.Right - 1), std::max(0, area.Top),
          std::min(bmp.Height() - 1, area.Bottom - 1)};
}

}  // namespace

template <typename PerPixel>
void TBatchScript::RunPass(PerPixel perPixel) {
  if (!FBitmap || FBitmap->Empty()) return;
  const TBatchScanLayout layout = GetScanLayout(*FBitmap);
  // A format GetScanLayout does not know ends the pass with the picture untouched and no progress
  // report.
  if (layout.BytesPerPixel == 0) return;
  // The rows are walked (and reported) even when the area holds no column
  // of the picture; with no row at all only the closing 0 is reported.
  const TPassBounds b = PassBounds(FArea, *FBitmap);
  const int bpp = layout.BytesPerPixel, last = layout.LastByte;
  TBitmap& bmp = *FBitmap;
  // On the calling thread, pixel by pixel in row order: the functions of a
  // pass are the caller's and may keep state of their own.
  WalkPassRows(b.Y0, b.Y1, [&](int first, int end) {
    if (b.X1 < b.X0) return;
    for (int y = first; y < end; ++y) {
      uint8_t* p = bmp.ScanLine(y) + size_t(b.X0) * bpp;
      for (int x = b.X0; x <= b.X1; ++x, p += bpp) perPixel(p, last);
    }
  });
  // Reached even when the area holds no column.
  bmp.Changed();
}

void TBatchScript::RunLUTPass() {
  if (!FBitmap || FBitmap->Empty()) return;
  // Built once per pass, so each table function is called exactly 256 times per set byte rather
  // than once per pixel.
  std::array<std::array<uint8_t, 256>, 4> tables{};
  std::array<bool, 4> used{};
  for (size_t i = 0; i < 4; ++i) {
    if (!FLUTFunctions[i]) continue;
    used[i] = true;
    for (int v = 0; v < 256; ++v) tables[i][size_t(v)] = FLUTFunctions[i](FParams[i], FSample, v);
  }
  RunPass([&](uint8_t* p, int last) {
    // Bytes past the format's last byte are never touched, even when a table was built for them.
    for (int j = 0; j <= last; ++j)
      if (used[size_t(j)]) p[j] = tables[size_t(j)][p[j]];
  });
}

void TBatchScript::RunPixelPass() {
  RunPass([&](uint8_t* p, int last) {
    uint32_t packed = 0;
    // The whole pixel is packed before any byte is written, so each function sees the bytes as
    // they were before the pass.
    for (int j = 0; j <= last; ++j) packed |= uint32_t(p[j]) << (8 * j);
    // Bytes a format lacks count as 0 in the grey.
    const uint8_t grey = uint8_t(((packed & 0xFF) + ((packed >> 8) & 0xFF) + ((packed >> 16) & 0xFF)) / 3);
    for (int j = 0; j <= last; ++j)
      if (FPixelFunctions[size_t(j)]) p[j] = FPixelFunctions[size_t(j)](FParams[size_t(j)], FSample, packed, grey);
  });
}

// ---------------------------------------------------------------------------
// The library

void TBatchScriptLibrary::Clear() {
  while (!scripts_.empty()) scripts_.pop_back();
}

TBatchScript& TBatchScriptLibrary::AddScript(int32_t id, const std::string& name, TBatchAction action) {
  auto s = std::make_unique<TBatchScript>();
  s->Id = id;
  s->Name = name;
  s->AddAction(action);
  // The steps are held by unique_ptr, so the returned reference stays valid when the vector grows.
  scripts_.push_back(std::move(s));
  return *scripts_.back();
}

void TBatchScriptLibrary::CopyFrom(const TBatchScriptLibrary& other) {
  // Without this guard Clear would empty the source before it is read.
  if (&other == this) return;
  // Existing steps are removed first, so the library ends up holding only the copies.
  Clear();
  for (const auto& s : other.scripts_) {
    auto copy = std::make_unique<TBatchScript>();
    copy->Assign(*s);
    scripts_.push_back(std::move(copy));
  }
}

// ---------------------------------------------------------------------------
// The statistics

TBatchScanLayout GetScanLayout(const TBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    case pf8bit: return {1, 0};
    case pf15bit:
    // Both 15- and 16-bit pixels take two bytes.
    case pf16bit: return {2, 1};
    case pf24bit: return {3, 2};
    case pf32bit: return {4, 3};
    default: return {};
  }
}

void ResizeNearestNeighbour(TBitmap& bitmap, int newWidth, int newHeight) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w < 1 || h < 1 || newWidth < 1 || newHeight < 1) return;
  const int bpp = GetScanLayout(bitmap).BytesPerPixel;
  if (bpp == 0) return;
  TBitmap out;
  out.SetPixelFormat(bitmap.PixelFormat());
  // Keeps an 8-bit picture's palette, so its indexes still mean the same colours.
  if (!bitmap.Palette().empty()) out.SetPalette(bitmap.Palette());
  out.SetSize(newWidth, newHeight);
  const double rx = double(w) / newWidth, ry = double(h) / newHeight;
  std::vector<int> columns(static_cast<size_t>(newWidth));
  // Columns are mapped once for all rows; with w 1000 and newWidth 400, rx is 2.5 and column 3
  // reads source column 7; min keeps a rounded product inside the picture.
  for (int x = 0; x < newWidth; ++x) columns[size_t(x)] = std::min(w - 1, Trunc(x * rx));
  for (int y = 0; y < newHeight; ++y) {
    const uint8_t* s = bitmap.ScanLine(std::min(h - 1, Trunc(y * ry)));
    uint8_t* d = out.ScanLine(y);
    for (int x = 0; x < newWidth; ++x, d += bpp) std::copy_n(s + size_t(columns[size_t(x)]) * bpp, bpp, d);
  }
  out.Changed();
  // The picture is replaced only here; every early return leaves it as it was.
  bitmap.Assign(out);
}

void MakeSampleCopy(TBitmap& target, const TBitmap& source) {
  target.Assign(source);
  if (target.Empty()) return;
  const int w = target.Width(), h = target.Height();
  // A 1000 x 600 picture becomes 400 x Round(240) = 400 x 240; a square one takes the second
  // branch and becomes 400 x 400. A 1000 x 1 picture asks for height 0, so ResizeNearestNeighbour
  // does nothing and the copy keeps its full size.
  if (h < w)
    ResizeNearestNeighbour(target, 400, Round(h * 400.0 / w));
  else
    ResizeNearestNeighbour(target, Round(w * 400.0 / h), 400);
}

namespace {

// The clip point at the dark end: the first position where the counted
// pixels reach the clip count, never past the mean.
template <typename Histogram, typename Acc>
int ClipLow(const Histogram& hist, int mean, Acc clip) {
  int pos = 0;
  Acc acc = 0;
  while (pos < mean && acc < clip) acc += hist[size_t(pos++)];
  return pos;
}

template <typename Histogram, typename Acc>
int ClipHigh(const Histogram& hist, int mean, Acc clip) {
  int pos = 255;
  Acc acc = 0;
  while (mean < pos && acc < clip) acc += hist[size_t(pos--)];
  return pos;
}

// Round(0.3 R + 0.6 G + 0.1 B), taken in tenths so halves round exactly.
int Luminance(int r, int g, int b) { return int(RoundQuotient(3 * r + 6 * g + b, 10)); }

}  // namespace

void ComputeSample(const TBitmap& bitmap, TBatchSample& sample) {
  if (bitmap.Empty()) return;
  TBitmap copy;
  MakeSampleCopy(copy, bitmap);
  const TBatchScanLayout layout = GetScanLayout(copy);
  // Also covers a format with no known layout; the sample then keeps its previous values.
  if (layout.BytesPerPixel == 0 || copy.Empty()) return;
  const int bpp = layout.BytesPerPixel, last = layout.LastByte;
  std::array<std::array<uint32_t, 256>, 4> hist{};
  std::array<uint64_t, 4> sums{};
  std::array<uint32_t, 256> lumHist{};
  uint64_t lumSum = 0;
  for (int y = 0; y < copy.Height(); ++y) {
    const uint8_t* p = copy.ScanLine(y);
    for (int x = 0; x < copy.Width(); ++x, p += bpp) {
      for (int j = 0; j <= last; ++j) {
        // 64-bit sums cannot overflow even for a copy that kept its full size.
        sums[size_t(j)] += p[j];
        ++hist[size_t(j)][p[j]];
      }
      // An 8- or 16-bit pixel has no byte 2 (nor 1): those count as 0
      // rather than being read from the next pixel.
      const int r = last >= 2 ? p[2] : 0, g = last >= 1 ? p[1] : 0;
      const int lum = Luminance(r, g, p[0]);
      lumSum += uint64_t(lum);
      ++lumHist[size_t(lum)];
    }
  }
  const double n = double(copy.Width()) * copy.Height();
  // Only the format's bytes are written; for an 8-bit picture ChannelMean[1..3] keep their earlier
  // values.
  for (int j = 0; j <= last; ++j) sample.ChannelMean[size_t(j)] = uint8_t(Round(double(sums[size_t(j)]) / n));
  sample.LumMean = uint8_t(Round(double(lumSum) / n));
  // 0.1 % of the pixels: a 400 x 240 copy has 96000 pixels, giving a clip count of 96.
  const int clip = Round(0.001 * n);
  for (int j = 0; j <= last; ++j) {
    sample.ChannelLow[size_t(j)] = uint8_t(ClipLow(hist[size_t(j)], sample.ChannelMean[size_t(j)], int64_t(clip)));
    sample.ChannelHigh[size_t(j)] = uint8_t(ClipHigh(hist[size_t(j)], sample.ChannelMean[size_t(j)], int64_t(clip)));
  }
  sample.LumLow = uint8_t(ClipLow(lumHist, sample.LumMean, int64_t(clip)));
  sample.LumHigh = uint8_t(ClipHigh(lumHist, sample.LumMean, int64_t(clip)));
}
