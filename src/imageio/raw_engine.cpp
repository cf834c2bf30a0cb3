// The camera-raw engine over LibRaw: our byte source as LibRaw's data
// stream, identification within a size guard, the linear decode and the
// embedded preview.
#include "imageio/raw_engine.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/limits.h"

namespace rawdrv {

namespace {

// ---- the data stream ------------------------------------------------------------------
// LibRaw reads through this; it keeps a buffer of its own because LibRaw's
// loaders read many small pieces and single bytes.
class TDataStream : public LibRaw_abstract_datastream {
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

// A compressed raw holds at least about one bit per pixel; a header that
// promises far more pixels than its file can hold is refused before LibRaw
// allocates for them.
constexpr int64_t kMaxPixelsPerByte = 16;

// Every stage asks whether to go on; the interpolation or, without one, the
// conversion to RGB announces that the colour scaling is done (70 percent).
int ProgressBridge(void* data, enum LibRaw_progress stage, int, int) {
  auto* call = static_cast<const std::function<bool(int)>*>(data);
  if (!call || !*call) return 0;
  const int percent = stage == LIBRAW_PROGRESS_INTERPOLATE || stage == LIBRAW_PROGRESS_CONVERT_RGB ? 70 : -1;
  return (*call)(percent) ? 0 : 1;
}

// LibRaw with the red and blue scales of the settings in its white balance:
// they multiply the red and blue multipliers that the balance chose (daylight,
// camera or automatic) before the raw values are scaled, so they act before
// the interpolation and the conversion to RGB. The multipliers are then
// brought back so that the smallest is what it was, as the balance keeps its
// smallest multiplier at full range.
class TScaledLibRaw : public LibRaw {
 public:
  TScaledLibRaw() : LibRaw(LIBRAW_OPTIONS_NONE) {}
  void SetScales(float red, float blue) {
    red_ = red > 0 && std::isfinite(red) ? red : 1.0f;
    blue_ = blue > 0 && std::isfinite(blue) ? blue : 1.0f;
  }

 protected:
  void scale_colors_loop(float scale_mul[4]) override {
    if (red_ != 1.0f || blue_ != 1.0f) {
      const float before = SmallestMultiplier(scale_mul);
      scale_mul[0] *= red_;
      scale_mul[2] *= blue_;
      const float after = SmallestMultiplier(scale_mul);
      if (before > 0 && after > 0)
        for (int c = 0; c < 4; ++c) scale_mul[c] *= before / after;
    }
    LibRaw::scale_colors_loop(scale_mul);
  }

 private:
  static float SmallestMultiplier(const float scale_mul[4]) {
    float m = 0;
    for (int c = 0; c < 4; ++c)
      if (scale_mul[c] > 0 && (m == 0 || scale_mul[c] < m)) m = scale_mul[c];
    return m;
  }
  float red_ = 1.0f, blue_ = 1.0f;
};

class TLibRawEngine : public TRawEngine {
 public:
  ~TLibRawEngine() override {
    if (raw_) raw_->recycle();
  }

  bool Identify(TRawSource& source, TRawIdentity& identity, std::string& error) override {
    identified_ = decoded_ = interpolated_ = false;
    if (raw_) raw_->recycle();
    raw_.reset();
    stream_ = std::make_unique<TDataStream>(source);
    try {
      raw_ = std::make_unique<TScaledLibRaw>();
    } catch (...) {
      error = "out of memory";
      return false;
    }
    const int rc = raw_->open_datastream(stream_.get());
    if (rc != LIBRAW_SUCCESS) {
      error = rc == LIBRAW_FILE_UNSUPPORTED ? "no camera recognised" : libraw_strerror(rc);
      return false;
    }
    const libraw_image_sizes_t& s = raw_->imgdata.sizes;
    int64_t rawPixels = 0;
    if (!PictureSizeAllowed(s.width, s.height) || !PictureSizeAllowed(s.raw_width, s.raw_height) ||
        !CheckedMul(s.raw_width, s.raw_height, rawPixels)) {
      error = "picture too large";
      return false;
    }
    if (rawPixels > std::max<int64_t>(stream_->size(), 1) * kMaxPixelsPerByte + (1 << 20)) {
      error = "picture larger than its file could hold";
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

  bool DecodeLinear(const TRawSettings& settings, const std::function<bool(int)>& progress,
                    std::string& error) override {
    if (!identified_) {
      if (error.empty()) error = "no camera identified";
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
    o.user_flip = 0;  // rows as the sensor stored them: the picture is not turned
    raw_->SetScales(settings.RedScale, settings.BlueScale);
    raw_->set_progress_handler(ProgressBridge, const_cast<std::function<bool(int)>*>(&progress));
    int rc = raw_->unpack();
    if (rc == LIBRAW_SUCCESS) rc = raw_->dcraw_process();
    raw_->set_progress_handler(nullptr, nullptr);
    if (rc != LIBRAW_SUCCESS) {
      error = rc == LIBRAW_CANCELLED_BY_CALLBACK ? "cancelled" : libraw_strerror(rc);
      return false;
    }
    if (!raw_->imgdata.image || raw_->imgdata.sizes.iwidth < 1 || raw_->imgdata.sizes.iheight < 1) {
      error = "no picture decoded";
      return false;
    }
    interpolated_ = raw_->imgdata.idata.filters != 0 && !settings.HalfSize;
    decoded_ = true;
    return true;
  }

  bool Interpolated() const override { return interpolated_; }
  int LinearWidth() const override { return decoded_ ? raw_->imgdata.sizes.iwidth : 0; }
  int LinearHeight() const override { return decoded_ ? raw_->imgdata.sizes.iheight : 0; }
  const TLinearPixel* LinearPixels() const override { return decoded_ ? raw_->imgdata.image : nullptr; }
  double PixelAspect() const override { return identified_ ? double(raw_->imgdata.sizes.pixel_aspect) : 1.0; }

  bool ExtractPreview(TRawPreview& preview) override {
    preview = TRawPreview{};
    LibRaw* raw = identified_ ? raw_.get() : nullptr;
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


 private:
  std::unique_ptr<TScaledLibRaw> raw_;
  std::unique_ptr<TDataStream> stream_;
  bool identified_ = false;
  bool decoded_ = false;
  bool interpolated_ = false;
};

}  // namespace

TRawEngine* NewLibRawEngine() { return new TLibRawEngine; }

}  // namespace rawdrv
