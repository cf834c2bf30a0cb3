// The LibRaw driver: our byte source as LibRaw's data stream, the decoder
// stages, and the output step (white point, curve, trim, orientation).
#include "imageio/raw_driver.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include "platform/limits.h"
#include "platform/parallel.h"

namespace rawdrv {

int64_t TMemoryRawSource::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - pos_);
  std::memcpy(buffer, data_ + pos_, size_t(n));
  pos_ += n;
  return n;
}

// ---- the data stream ------------------------------------------------------------------
// LibRaw reads through this; it keeps a buffer of its own because LibRaw's
// loaders read many small pieces and single bytes.
class TRawDecoder::TDataStream : public LibRaw_abstract_datastream {
 public:
  explicit TDataStream(TRawSource& source) : source_(source), size_(std::max<int64_t>(0, source.Size())) {
    source_.Seek(0);
  }
  int valid() override { return 1; }
  int read(void* ptr, size_t size, size_t nmemb) override {
    if (size == 0 || nmemb == 0) return 0;
    int64_t want = 0;
    if (!CheckedMul(int64_t(size), int64_t(nmemb), want)) return 0;
    const int64_t got = ReadBytes(static_cast<uint8_t*>(ptr), want);
    return int(got / int64_t(size));
  }
  int seek(INT64 offset, int whence) override {
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : size_;
    int64_t target = 0;
    if (!CheckedAdd(base, offset, target) || target < 0) return -1;
    pos_ = std::min(target, size_);
    return 0;
  }
  INT64 tell() override { return pos_; }
  INT64 size() override { return size_; }
  int get_char() override {
    uint8_t c = 0;
    return ReadBytes(&c, 1) == 1 ? int(c) : -1;
  }
  char* gets(char* s, int n) override {
    if (n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
      const int c = get_char();
      if (c < 0) break;
      s[i++] = char(c);
      if (c == '\n') break;
    }
    if (i == 0) return nullptr;
    s[i] = 0;
    return s;
  }
  // One number in the given scanf form ("%d", "%f", "%u"...), skipping blanks first.
  int scanf_one(const char* fmt, void* val) override {
    int c;
    do {
      c = get_char();
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    if (c < 0) return -1;
    char token[64];
    int i = 0;
    while (c >= 0 && i < int(sizeof token) - 1 && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0)) {
      token[i++] = char(c);
      c = get_char();
    }
    token[i] = 0;
    return std::sscanf(token, fmt, val);
  }
  int eof() override { return pos_ >= size_ ? 1 : 0; }
  void* make_jas_stream() override { return nullptr; }
  int jpeg_src(void*) override { return -1; }

 private:
  int64_t ReadBytes(uint8_t* out, int64_t count) {
    int64_t done = 0;
    while (done < count && pos_ < size_) {
      if (pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_) {
        const int64_t n = std::min(count - done, bufStart_ + bufLen_ - pos_);
        std::memcpy(out + done, buffer_.data() + (pos_ - bufStart_), size_t(n));
        done += n;
        pos_ += n;
        continue;
      }
      if (count - done >= int64_t(buffer_.size())) {  // large reads bypass the buffer
        source_.Seek(pos_);
        const int64_t got = source_.Read(out + done, count - done);
        if (got <= 0) break;
        done += got;
        pos_ += got;
        continue;
      }
      source_.Seek(pos_);
      const int64_t got = source_.Read(buffer_.data(), int64_t(buffer_.size()));
      if (got <= 0) break;
      bufStart_ = pos_;
      bufLen_ = got;
    }
    return done;
  }

  TRawSource& source_;
  int64_t size_;
  int64_t pos_ = 0;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 16);
  int64_t bufStart_ = 0;
  int64_t bufLen_ = 0;
};

// ---- signatures ------------------------------------------------------------------------

bool LooksLikeCameraRaw(const uint8_t* h, int64_t n, int64_t total) {
  // Too small to hold a header and any picture data.
  if (n < 16 || total < 64) return false;
  auto at = [&](int64_t offset, const char* text) {
    const int64_t len = int64_t(std::strlen(text));
    return offset + len <= n && std::memcmp(h + offset, text, size_t(len)) == 0;
  };
  if (at(0, "II*") && h[3] == 0) return true;                // TIFF, Intel (NEF, CR2, DNG, PEF, ARW, DCR...)
  if (at(0, "MM") && h[2] == 0 && h[3] == 42) return true;   // TIFF, Motorola
  if (at(0, "IIRO") || at(0, "IIRS") || at(0, "MMOR")) return true;  // Olympus
  if (at(0, "IIU") && h[3] == 0) return true;                // Panasonic
  if (at(0, "IIII")) return true;                            // Phase One
  if ((at(0, "II") || at(0, "MM")) && at(6, "HEAPCCDR")) return true;  // Canon CIFF (CRW)
  if (at(0, "FUJIFILM")) return true;                        // Fuji RAF
  if (h[0] == 0 && at(1, "MRM")) return true;                // Minolta MRW
  if (at(0, "FOVb")) return true;                            // Sigma X3F
  if (at(4, "ftypcrx")) return true;                         // Canon CR3
  if (at(0, "ARRI") || at(0, "RIFF")) return true;           // ARRI, Canon in RIFF
  return false;
}

// ---- the decoder ---------------------------------------------------------------------

namespace {

// A compressed raw holds at least about one bit per pixel; a header that
// promises far more pixels than its file can hold is refused before LibRaw
// allocates for them.
constexpr int64_t kMaxPixelsPerByte = 16;

int ProgressBridge(void* data, enum LibRaw_progress stage, int, int) {
  auto* call = static_cast<const std::function<bool(int)>*>(data);
  if (!call || !*call) return 0;
  int percent = 10;
  switch (stage) {
    case LIBRAW_PROGRESS_LOAD_RAW: percent = 20; break;
    case LIBRAW_PROGRESS_SCALE_COLORS: percent = 50; break;
    case LIBRAW_PROGRESS_INTERPOLATE: percent = 60; break;
    case LIBRAW_PROGRESS_CONVERT_RGB: percent = 70; break;
    default: percent = -1; break;
  }
  if (percent < 0) return 0;
  return (*call)(percent) ? 0 : 1;
}

}  // namespace

TRawDecoder::TRawDecoder() = default;
TRawDecoder::~TRawDecoder() {
  if (raw_) raw_->recycle();
}

bool TRawDecoder::Identify(TRawSource& source, TRawIdentity& identity) {
  identified_ = decoded_ = interpolated_ = false;
  identity = TRawIdentity{};
  error_.clear();
  if (raw_) raw_->recycle();
  raw_.reset();
  stream_ = std::make_unique<TDataStream>(source);
  try {
    raw_ = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  } catch (...) {
    error_ = "out of memory";
    return false;
  }
  const int rc = raw_->open_datastream(stream_.get());
  if (rc != LIBRAW_SUCCESS) {
    error_ = rc == LIBRAW_FILE_UNSUPPORTED ? "no camera recognised" : libraw_strerror(rc);
    return false;
  }
  const libraw_image_sizes_t& s = raw_->imgdata.sizes;
  int64_t rawPixels = 0;
  if (!PictureSizeAllowed(s.width, s.height) || !PictureSizeAllowed(s.raw_width, s.raw_height) ||
      !CheckedMul(s.raw_width, s.raw_height, rawPixels)) {
    error_ = "picture too large";
    return false;
  }
  if (rawPixels > std::max<int64_t>(stream_->size(), 1) * kMaxPixelsPerByte + (1 << 20)) {
    error_ = "picture larger than its file could hold";
    return false;
  }
  identity.Make = raw_->imgdata.idata.make;
  identity.Model = raw_->imgdata.idata.model;
  identity.Model2 = raw_->imgdata.color.model2;
  identity.Width = s.width;
  identity.Height = s.height;
  identity.ColourFilter = raw_->imgdata.idata.filters != 0;
  identified_ = true;
  return true;
}

bool TRawDecoder::DecodeLinear(const TRawSettings& settings, const std::function<bool(int)>& progress) {
  if (!identified_) {
    if (error_.empty()) error_ = "no camera identified";
    return false;
  }
  decoded_ = false;
  libraw_output_params_t& o = raw_->imgdata.params;
  o.output_bps = 16;
  o.gamm[0] = 1.0;  // linear: our own curve comes after
  o.gamm[1] = 1.0;
  o.no_auto_bright = 1;
  o.bright = 1.0f;
  o.user_qual = 0;  // bilinear interpolation in every case
  o.half_size = settings.HalfSize ? 1 : 0;
  o.four_color_rgb = settings.FourColorRGB ? 1 : 0;
  o.use_auto_wb = settings.AutoWB ? 1 : 0;
  o.use_camera_wb = settings.CameraWB ? 1 : 0;
  o.user_flip = 0;  // the output step turns the picture
  raw_->set_progress_handler(ProgressBridge, const_cast<std::function<bool(int)>*>(&progress));
  int rc = raw_->unpack();
  if (rc == LIBRAW_SUCCESS) rc = raw_->dcraw_process();
  raw_->set_progress_handler(nullptr, nullptr);
  if (rc != LIBRAW_SUCCESS) {
    error_ = rc == LIBRAW_CANCELLED_BY_CALLBACK ? "cancelled" : libraw_strerror(rc);
    return false;
  }
  if (!raw_->imgdata.image || raw_->imgdata.sizes.iwidth < 1 || raw_->imgdata.sizes.iheight < 1) {
    error_ = "no picture decoded";
    return false;
  }
  interpolated_ = raw_->imgdata.idata.filters != 0 && !settings.HalfSize;
  decoded_ = true;
  return true;
}

int TRawDecoder::LinearWidth() const { return decoded_ ? raw_->imgdata.sizes.iwidth : 0; }
int TRawDecoder::LinearHeight() const { return decoded_ ? raw_->imgdata.sizes.iheight : 0; }
const uint16_t (*TRawDecoder::LinearPixels() const)[4] { return decoded_ ? raw_->imgdata.image : nullptr; }
int TRawDecoder::Flip() const { return identified_ ? raw_->imgdata.sizes.flip : 0; }

void TRawDecoder::OutputSize(int& width, int& height) const {
  width = height = 0;
  if (!decoded_) return;
  const int trim = interpolated_ ? 1 : 0;
  width = std::max(0, LinearWidth() - 2 * trim);
  height = std::max(0, LinearHeight() - 2 * trim);
  if (Flip() & 4) std::swap(width, height);
}

int RawWhitePoint(const uint32_t* histogram, int64_t pixels, double fraction) {
  const int64_t limit = int64_t(fraction * double(pixels));
  int64_t sum = 0;
  int bucket = 0;
  for (int i = 8191; i > 0; --i) {
    sum += histogram[i];
    if (sum > limit) {
      bucket = i;
      break;
    }
  }
  const int white = 16 * bucket;
  return white == 0 ? 1 : white;
}

void RawOutputCurve(int white, float gamma, float bright, bool sixteen, std::vector<float>& curve) {
  curve.assign(65536, 0.0f);
  const double scale = double(bright) * 442.0 / white * (sixteen ? 65535.0 / 255.0 : 1.0);
  for (int i = 1; i < 65536; ++i) curve[size_t(i)] = float(std::pow(2.0 * i / white, double(gamma) - 1.0) * scale);
}

namespace {

// The brightness that indexes the curve: the largest channel after the red and blue scales.
struct TScaledPixel {
  float r, g, b;
  int brightness;
};
inline TScaledPixel Scaled(const uint16_t* p, float redScale, float blueScale) {
  const float r = std::min(65535.0f, p[0] * redScale), g = p[1], b = std::min(65535.0f, p[2] * blueScale);
  return {r, g, b, int(std::max({r, g, b}))};
}

}  // namespace

bool TRawDecoder::RenderOutput(const TRawSettings& settings, bool blueFirst,
                               const std::function<uint8_t*(int row)>& rowAt) {
  if (!decoded_) return false;
  const int iw = LinearWidth(), ih = LinearHeight();
  const uint16_t(*image)[4] = LinearPixels();
  const int trim = interpolated_ ? 1 : 0;
  const int sw = iw - 2 * trim, sh = ih - 2 * trim;  // the trimmed source
  if (sw < 1 || sh < 1) {
    error_ = "picture too small";
    return false;
  }
  const float rs = settings.RedScale > 0 ? settings.RedScale : 1.0f;
  const float bs = settings.BlueScale > 0 ? settings.BlueScale : 1.0f;

  // The brightness histogram, counted in row bands and summed.
  std::vector<uint32_t> histogram(8192, 0);
  {
    std::mutex m;
    ParallelRowsByPixels(0, ih, iw, [&](int first, int last) {
      std::vector<uint32_t> local(8192, 0);
      for (int y = first; y < last; ++y) {
        const uint16_t(*row)[4] = image + size_t(y) * size_t(iw);
        for (int x = 0; x < iw; ++x) ++local[size_t(Scaled(row[x], rs, bs).brightness >> 4)];
      }
      std::lock_guard<std::mutex> lock(m);
      for (int i = 0; i < 8192; ++i) histogram[size_t(i)] += local[size_t(i)];
    });
  }
  const double fraction = std::string(raw_->imgdata.idata.make) == "FUJIFILM" ? 0.005 : 0.01;
  white_ = RawWhitePoint(histogram.data(), int64_t(iw) * ih, fraction);
  std::vector<float> curve;
  const bool sixteen = settings.Output16;
  RawOutputCurve(white_, settings.Gamma, settings.Bright, sixteen, curve);

  int ow = 0, oh = 0;
  OutputSize(ow, oh);
  std::vector<uint8_t*> rows(static_cast<size_t>(oh));
  for (int y = 0; y < oh; ++y) rows[size_t(y)] = rowAt(y);
  const int flip = Flip();
  const float maxValue = sixteen ? 65535.0f : 255.0f;
  const int c0 = blueFirst ? 2 : 0, c2 = blueFirst ? 0 : 2;
  // Output (x, y) comes from trimmed source (col, row) by the orientation;
  // along an output row the source index moves by a fixed step.
  auto sourceIndex = [&](int y, int x) {
    int row = y, col = x;
    if (flip & 4) std::swap(row, col);
    if (flip & 2) row = sh - 1 - row;
    if (flip & 1) col = sw - 1 - col;
    return int64_t(row + trim) * iw + (col + trim);
  };
  const int64_t step = ow > 1 ? sourceIndex(0, 1) - sourceIndex(0, 0) : 1;
  ParallelRowsByPixels(0, oh, ow, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* out = rows[size_t(y)];
      const uint16_t(*src)[4] = image + sourceIndex(y, 0);
      for (int x = 0; x < ow; ++x, src += step) {
        const TScaledPixel p = Scaled(*src, rs, bs);
        const float k = curve[size_t(std::min(p.brightness, 65535))];
        // Values are not negative: the conversion truncates.
        const unsigned v0 = unsigned(std::min(maxValue, p.r * k)), v1 = unsigned(std::min(maxValue, p.g * k)),
                       v2 = unsigned(std::min(maxValue, p.b * k));
        if (sixteen) {
          uint16_t* o = reinterpret_cast<uint16_t*>(out) + size_t(x) * 3;
          o[c0] = uint16_t(v0);
          o[1] = uint16_t(v1);
          o[c2] = uint16_t(v2);
        } else {
          uint8_t* o = out + size_t(x) * 3;
          o[c0] = uint8_t(v0);
          o[1] = uint8_t(v1);
          o[c2] = uint8_t(v2);
        }
      }
    }
  });
  return true;
}

void TFreeDelete::operator()(uint8_t* p) const { std::free(p); }

namespace {

// Output blocks are tens of megabytes: they start on a 2 MB boundary and ask
// for huge pages, since touching them first in 4 KB pages costs more than
// filling them.
uint8_t* AllocateBlock(size_t bytes) {
  constexpr size_t kHuge = size_t(2) << 20;
  if (bytes < 4 * kHuge) return static_cast<uint8_t*>(std::malloc(bytes));
  void* p = std::aligned_alloc(kHuge, (bytes + kHuge - 1) / kHuge * kHuge);
  if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(p);
}

}  // namespace

bool TRawDecoder::RenderOutput(const TRawSettings& settings, bool blueFirst, TRawBlock& pixels, int64_t& bytes) {
  int ow = 0, oh = 0;
  OutputSize(ow, oh);
  const int64_t rowBytes = int64_t(ow) * (settings.Output16 ? 6 : 3);
  if (!CheckedMul(rowBytes, oh, bytes) || bytes <= 0) {
    error_ = "no picture to render";
    return false;
  }
  pixels.reset(AllocateBlock(size_t(bytes)));
  if (!pixels) {
    error_ = "out of memory";
    return false;
  }
  uint8_t* base = pixels.get();
  return RenderOutput(settings, blueFirst, [&](int y) { return base + size_t(y) * size_t(rowBytes); });
}

}  // namespace rawdrv

namespace rawdrv {

bool ExtractPreview(TRawDecoder& decoder, TRawPreview& preview) {
  preview = TRawPreview{};
  LibRaw* raw = decoder.Library();
  if (!raw || raw->unpack_thumb() != LIBRAW_SUCCESS) return false;
  const libraw_thumbnail_t& t = raw->imgdata.thumbnail;
  if (!t.thumb || t.tlength == 0) return false;
  if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
    preview.jpeg = true;
    preview.bytes.assign(reinterpret_cast<const uint8_t*>(t.thumb), reinterpret_cast<const uint8_t*>(t.thumb) + t.tlength);
    return true;
  }
  if (t.tformat == LIBRAW_THUMBNAIL_BITMAP && t.tcolors == 3 && PictureSizeAllowed(t.twidth, t.theight) &&
      int64_t(t.tlength) >= int64_t(t.twidth) * t.theight * 3) {
    preview.width = t.twidth;
    preview.height = t.theight;
    const auto* p = reinterpret_cast<const uint8_t*>(t.thumb);
    preview.bytes.assign(p, p + size_t(t.twidth) * t.theight * 3);
    return true;
  }
  return false;
}

}  // namespace rawdrv
