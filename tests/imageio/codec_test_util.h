#pragma once
// Helpers of the tests of the single-picture codecs (PCX, DCX, Targa, portable
// maps, WBMP, JPEG 2000, raw pixels): byte builders, decoding into a fresh
// picture, a stream that takes only so many bytes, and pictures as plain
// pixel arrays for comparing with the reference tools' output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace codectest {

constexpr TIERGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TIERGB{b, g, r}; }

inline void Le16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
inline void Le32(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}
inline void Append(std::vector<uint8_t>& v, const std::string& text) { v.insert(v.end(), text.begin(), text.end()); }

inline std::vector<uint8_t> StreamBytes(const TMemoryStream& s) {
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

inline TMemoryStream& Load(TMemoryStream& s, const std::vector<uint8_t>& bytes) {
  s.SetSize(0);
  s.SetPosition(0);
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  return s;
}

// A decoded picture with its parameters and abort flag.
struct Result {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bmp = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
  TIEProgressRec progress;
  std::vector<int> reports;
  std::string reason;  // why the codec gave up, when it says
  bool damaged = false;  // read, with part of the picture missing
  Result() {
    progress.Aborting = &aborted;
    progress.Reason = &reason;
    progress.Damaged = &damaged;
    progress.OnProgress = [this](void*, int p) { reports.push_back(p); };
  }
  TIERGB At(int x, int y) const { return bmp->GetPixelAsRGB(x, y); }
};

// Decodes bytes with a reader of the shape (stream, bitmap, params, progress).
using TReader = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&)>;
inline std::unique_ptr<Result> Decode(const std::vector<uint8_t>& bytes, const TReader& read,
                                      const std::function<void(TIOParamsVals&)>& setup = {}) {
  auto r = std::make_unique<Result>();
  if (setup) setup(*r->params);
  TMemoryStream s;
  Load(s, bytes);
  read(s, *r->bmp, *r->params, r->progress);
  return r;
}

// Encodes with a writer of the shape (stream, bitmap, params, progress).
using TWriter = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&)>;
inline std::vector<uint8_t> Encode(TIEBitmap& bmp, TIOParamsVals& params, const TWriter& write,
                                   bool* aborted = nullptr) {
  TMemoryStream s;
  bool ab = false;
  TIEProgressRec progress;
  progress.Aborting = &ab;
  write(s, bmp, params, progress);
  if (aborted) *aborted = ab;
  return StreamBytes(s);
}

// A memory stream that stops taking bytes after `limit` of them.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, limit_ - Size()));
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }

 private:
  int64_t limit_;
};

// Runs a writer with a progress record whose handler notes, at each report,
// whether the abort flag is set by then; `aborted` receives the flag at the end.
inline std::vector<bool> FlagAtEachReport(bool& aborted, const std::function<void(TIEProgressRec&)>& write) {
  aborted = false;
  std::vector<bool> seen;
  TIEProgressRec r;
  r.Aborting = &aborted;
  r.OnProgress = [&](void*, int) { seen.push_back(aborted); };
  write(r);
  return seen;
}

// A colour picture whose pixels all differ a little (blue, green, red bytes).
inline std::unique_ptr<TIEBitmap> Gradient(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ieRGB24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = uint8_t(x * 37 + y * 11);
      row[3 * x + 1] = uint8_t(x * 5 + y * 71);
      row[3 * x + 2] = uint8_t(200 - x * 13 + y * 3);
    }
  }
  return b;
}

// A picture of `colours` colours over w x h pixels (black and white for 2).
inline std::unique_ptr<TIEBitmap> FewColours(int w, int h, int colours) {
  auto b = std::make_unique<TIEBitmap>(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = (x * 3 + y * 7 + (x * y) % 5) % colours;
      if (colours == 2)
        b->SetPixelRGB24(x, y, k ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
      else
        b->SetPixelRGB24(x, y, Rgb(uint8_t(k * 37 + 11), uint8_t(k * 91 + 5), uint8_t(200 - k * 13)));
    }
  return b;
}

// Every pixel of two pictures as colours; the first difference is reported.
inline ::testing::AssertionResult SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
    return ::testing::AssertionFailure() << "sizes " << a.GetWidth() << "x" << a.GetHeight() << " and "
                                         << b.GetWidth() << "x" << b.GetHeight();
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const TIERGB p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      if (!(p == q))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << int(p.r) << "," << int(p.g) << ","
                                             << int(p.b) << " against " << int(q.r) << "," << int(q.g) << ","
                                             << int(q.b);
    }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- netpbm files

// Pixels from the top, `channels` samples each (1 grey, 3 RGB, 4 RGBA), of
// up to 16 bits.
struct Pixmap {
  int width = 0, height = 0, channels = 3, maxval = 255;
  std::vector<uint16_t> data;
  uint16_t At(int x, int y, int c) const { return data[(size_t(y) * width + x) * channels + c]; }
};

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The next header number, past blanks and "#" comments; -1 when there is none.
inline int NetpbmHeaderNumber(std::istream& in) {
  for (;;) {
    in >> std::ws;
    if (in.peek() != '#') break;
    std::string comment;
    std::getline(in, comment);
  }
  int v = -1;
  in >> v;
  return v;
}

// Binary P5, P6 or P7 (netpbm's output); an empty pixmap when it cannot be read.
inline Pixmap ReadNetpbm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  Pixmap p;
  if (magic == "P5" || magic == "P6") {
    p.width = NetpbmHeaderNumber(in);
    p.height = NetpbmHeaderNumber(in);
    p.maxval = NetpbmHeaderNumber(in);
    in.get();
    p.channels = magic == "P5" ? 1 : 3;
  } else if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH") in >> p.width;
      else if (key == "HEIGHT") in >> p.height;
      else if (key == "DEPTH") in >> p.channels;
      else if (key == "MAXVAL") in >> p.maxval;
      else std::getline(in, key);
    }
    in.get();
  } else {
    return {};
  }
  if (p.width <= 0 || p.height <= 0 || p.maxval <= 0 || p.maxval > 65535) return {};
  const size_t n = size_t(p.width) * p.height * p.channels;
  p.data.resize(n);
  const int bytes = p.maxval > 255 ? 2 : 1;
  std::vector<uint8_t> raw(n * bytes);
  in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
  if (size_t(in.gcount()) != raw.size()) return {};
  for (size_t i = 0; i < n; ++i) p.data[i] = bytes == 2 ? uint16_t(raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
  return p;
}

// P6 of a 24-bit picture.
inline void WritePPM(TIEBitmap& b, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << b.GetWidth() << " " << b.GetHeight() << "\n255\n";
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TIERGB c = b.GetPixelAsRGB(x, y);
      const char px[3] = {char(c.r), char(c.g), char(c.b)};
      out.write(px, 3);
    }
}

// Our picture against a netpbm pixmap of maxval 255: grey pixmaps compare
// with each of our three channels.
inline ::testing::AssertionResult SameAsPixmap(TIEBitmap& ours, const Pixmap& ref, int tolerance = 0) {
  if (ref.width != ours.GetWidth() || ref.height != ours.GetHeight())
    return ::testing::AssertionFailure() << "size " << ours.GetWidth() << "x" << ours.GetHeight()
                                         << ", reference " << ref.width << "x" << ref.height;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const TIERGB c = ours.GetPixelAsRGB(x, y);
      const int ch[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        const int want = ref.At(x, y, ref.channels == 1 ? 0 : k);
        if (std::abs(ch[k] - want) > tolerance)
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " channel " << k << " is " << ch[k]
                                               << ", reference " << want;
      }
    }
  return ::testing::AssertionSuccess();
}

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace codectest
