// Metafile import: WMF through libwmf's SVG device, EMF through libemf2svg,
// both drawn with Qt SVG; and TImagingIO::ImportMetafile.
#include "imageio/metafile_import.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

#include "imageio/codec_support.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/metafile_detect.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

// Neither library promises to be safe on several threads at once.
std::mutex& LibraryLock() {
  static std::mutex m;
  return m;
}

constexpr int64_t kMaxMetafileBytes = int64_t(256) << 20;
constexpr int kScreenDPI = 96;

int Pixels(double v) { return int(std::lround(std::clamp(v, 0.0, 1e7))); }

// Scans a WMF and finds its page: the placeable header's box (in the
// library's device units, points) and size at 96 to the inch, else the
// drawing's extent. The API must have been created with a device.
bool ScanWmf(wmfAPI* api, std::vector<uint8_t>& data, wmfD_Rect& bbox, unsigned& w, unsigned& h) {
  if (wmf_mem_open(api, data.data(), long(data.size())) != wmf_E_None) return false;
  if (wmf_scan(api, 0, &bbox) != wmf_E_None) return false;
  w = h = 0;
  const uint8_t* d = data.data();
  if (data.size() >= 22 && IEGetLE32(d) == 0x9AC6CDD7u && IEGetLE16(d + 14) > 0) {
    const int16_t left = int16_t(IEGetLE16(d + 6)), top = int16_t(IEGetLE16(d + 8));
    const int16_t right = int16_t(IEGetLE16(d + 10)), bottom = int16_t(IEGetLE16(d + 12));
    const double inch = IEGetLE16(d + 14);
    w = unsigned(Pixels(std::abs(right - left) * double(kScreenDPI) / inch));
    h = unsigned(Pixels(std::abs(bottom - top) * double(kScreenDPI) / inch));
    // The box, not the extent of what is drawn, is the page that fills the picture.
    if (right != left && bottom != top) {
      const double k = 72.0 / inch;
      bbox.TL.x = float(std::min(left, right) * k);
      bbox.TL.y = float(std::min(top, bottom) * k);
      bbox.BR.x = float(std::max(left, right) * k);
      bbox.BR.y = float(std::max(top, bottom) * k);
    }
  } else {
    wmf_display_size(api, &w, &h, kScreenDPI, kScreenDPI);
  }
  return true;
}

wmfAPI* CreateWmfAPI(void (*device)(wmfAPI*)) {
  wmfAPI* api = nullptr;
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = device;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return nullptr;
  }
  return api;
}

// The SVG of a WMF and its own size.
bool WmfToSvg(std::vector<uint8_t>& data, TIEMetafile& m, std::string& error) {
  std::lock_guard<std::mutex> lock(LibraryLock());
  wmfAPI* api = CreateWmfAPI(wmf_svg_function);
  if (!api) {
    error = "the metafile library cannot start";
    return false;
  }
  bool ok = false;
  wmfD_Rect bbox;
  unsigned w = 0, h = 0;
  if (ScanWmf(api, data, bbox, w, h)) {
    wmf_svg_t* svg = WMF_SVG_GetData(api);
    svg->out = wmf_stream_create(api, nullptr);
    svg->Description = const_cast<char*>("metafile");
    svg->bbox = bbox;
    svg->width = std::max(1u, w);
    svg->height = std::max(1u, h);
    const wmf_error_t played = svg->out ? wmf_play(api, 0, &bbox) : wmf_E_InsMem;
    char* buffer = nullptr;
    unsigned long length = 0;
    if (svg->out) wmf_stream_destroy(api, svg->out, &buffer, &length);
    if (played == wmf_E_None && buffer && length > 0) {
      m.Svg.assign(buffer, length);
      m.Width = int(w);
      m.Height = int(h);
      ok = true;
    }
    if (buffer) wmf_free(api, buffer);
  }
  wmf_mem_close(api);
  wmf_api_destroy(api);
  if (!ok) error = "the metafile cannot be read";
  return ok;
}

bool EmfToSvg(std::vector<uint8_t>& data, TIEMetafile& m, std::string& error) {
  const uint8_t* d = data.data();
  // The frame, in hundredths of a millimetre.
  const int32_t fl = int32_t(IEGetLE32(d + 24)), ft = int32_t(IEGetLE32(d + 28));
  const int32_t fr = int32_t(IEGetLE32(d + 32)), fb = int32_t(IEGetLE32(d + 36));
  m.Width = Pixels(std::abs(double(fr) - fl) * kScreenDPI / 2540.0);
  m.Height = Pixels(std::abs(double(fb) - ft) * kScreenDPI / 2540.0);
  std::lock_guard<std::mutex> lock(LibraryLock());
  generatorOptions options;
  std::memset(&options, 0, sizeof options);
  options.nameSpace = const_cast<char*>("svg");
  options.svgDelimiter = true;
  options.emfplus = true;
  char* out = nullptr;
  size_t length = 0;
  const int r = emf2svg(reinterpret_cast<char*>(data.data()), data.size(), &out, &length, &options);
  if (r != 1 || !out || length == 0) {
    std::free(out);
    error = "the enhanced metafile cannot be read";
    return false;
  }
  m.Svg.assign(out, length);
  std::free(out);
  return true;
}

}  // namespace

bool LoadMetafile(TStream& stream, TIEMetafile& metafile, std::string* error) {
  metafile = TIEMetafile{};
  std::string why;
  const int64_t start = stream.Position();
  const bool wmf = DetectWMF(stream);
  stream.SetPosition(start);
  const bool emf = !wmf && DetectEMF(stream);
  stream.SetPosition(start);
  const int64_t size = stream.Size() - start;
  bool ok = false;
  if (!wmf && !emf) {
    why = "not a metafile";
  } else if (size > kMaxMetafileBytes) {
    why = "metafile too large";
  } else {
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (!IEReadExact(stream, data.data(), size)) {
      why = "metafile cut short";
    } else {
      metafile.Enhanced = emf;
      ok = emf ? EmfToSvg(data, metafile, why) : WmfToSvg(data, metafile, why);
    }
  }
  if (!ok && error) *error = why;
  return ok;
}

void MetafileImportSize(int ownWidth, int ownHeight, int width, int height, int& outWidth, int& outHeight) {
  int64_t w = 0, h = 0;
  if (width >= 0 && height >= 0) {
    w = width, h = height;
  } else if (width < 0 && height >= 0) {
    h = height;
    w = ownHeight > 0 ? int64_t(height) * ownWidth / ownHeight : 0;
  } else if (height < 0 && width >= 0) {
    w = width;
    h = ownWidth > 0 ? int64_t(width) * ownHeight / ownWidth : 0;
  } else {
    w = ownWidth, h = ownHeight;
  }
  if (w > kMetafileMaxSide || h > kMetafileMaxSide) {
    if (w < h) {
      w = w * kMetafileMaxSide / h;
      h = kMetafileMaxSide;
    } else {
      h = h * kMetafileMaxSide / w;
      w = kMetafileMaxSide;
    }
  }
  // Within the shared pixel limit too, by the same factor on both sides.
  if (w > 0 && h > 0 && w * h > kMaxPicturePixels) {
    const double f = std::sqrt(double(kMaxPicturePixels) / double(w * h));
    w = std::max<int64_t>(1, int64_t(w * f));
    h = std::max<int64_t>(1, int64_t(h * f));
    while (w * h > kMaxPicturePixels) --(w > h ? w : h);
  }
  outWidth = int(std::max<int64_t>(0, w));
  outHeight = int(std::max<int64_t>(0, h));
}

namespace {

bool Draw(QSvgRenderer& renderer, int width, int height, QColor fill, QImage& image) {
  image = QImage(width, height, QImage::Format_RGB32);
  if (image.isNull()) return false;
  image.fill(fill);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, width, height));
  return true;
}

}  // namespace

bool RenderMetafile(const TIEMetafile& metafile, int width, int height, TIERGB background, bool alpha,
                    TIEBitmap& bitmap) {
  if (!PictureSizeAllowed(width, height)) return false;
  QSvgRenderer renderer(QByteArray(metafile.Svg.data(), qsizetype(metafile.Svg.size())));
  if (!renderer.isValid()) return false;
  QImage image;
  if (!Draw(renderer, width, height, QColor(background.r, background.g, background.b), image)) return false;
  bitmap.Allocate(width, height, ieRGB24);
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint8_t* out = bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      out[3 * x] = uint8_t(qBlue(in[x]));
      out[3 * x + 1] = uint8_t(qGreen(in[x]));
      out[3 * x + 2] = uint8_t(qRed(in[x]));
    }
  }
  if (!alpha) return true;
  // Drawn again over a colour the drawing is unlikely to use: what still has
  // it was not drawn on.
  const QRgb key = qRgb(3, 2, 1);
  if (!Draw(renderer, width, height, QColor(key), image)) return false;
  TIEBitmap* a = bitmap.GetAlphaChannel();
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint8_t* out = a->GetScanline(y);
    for (int x = 0; x < width; ++x) out[x] = (in[x] & 0xFFFFFF) == (key & 0xFFFFFF) ? 0 : 255;
  }
  bool full = true;
  for (int y = 0; y < height && full; ++y) {
    const uint8_t* row = a->GetScanline(y);
    full = std::all_of(row, row + width, [](uint8_t v) { return v == 255; });
  }
  a->SetFull(full);
  return true;
}

void ReadMetafileStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                        TIEProgressRec& progress) {
  try {
    TIEMetafile m;
    if (!LoadMetafile(stream, m)) {
      progress.Abort();
      return;
    }
    int w = 0, h = 0;
    MetafileImportSize(m.Width, m.Height, -1, -1, w, h);
    params.WIDTH = w;
    params.HEIGHT = h;
    params.BITSPERSAMPLE = 8;
    params.SAMPLESPERPIXEL = 3;
    params.FreeColorMap();
    if (preview) return;
    if (w <= 0 || h <= 0 || !RenderMetafile(m, w, h, TIERGB{255, 255, 255}, true, bitmap)) progress.Abort();
  } catch (...) {
    progress.Abort();
  }
}

void IERegisterMetafileCodecs() {
  IESetInternalCodec(ioWMF, {ReadMetafileStream, {}, DetectWMF});
  IESetInternalCodec(ioEMF, {ReadMetafileStream, {}, DetectEMF});
}

// ---- the load/save component's import ----------------------------------------------------

void TImagingIO::ImportMetafile(const std::filesystem::path& fileName, int width, bool alpha, int height) {
  Aborting = false;
  AbortReason.clear();
  if (width == 0 || height == 0) {
    DoFinishWork();
    return;
  }
  if (!PrepareBitmap()) {
    DoFinishWork();
    return;
  }
  params_->ResetInfo();
  TIEMetafile m;
  std::string error;
  bool loaded = false;
  try {
    TFileStream file(fileName, fmOpenRead);
    loaded = LoadMetafile(file, m, &error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  int w = 0, h = 0;
  if (loaded) MetafileImportSize(m.Width, m.Height, width, height, w, h);
  if (!loaded || w <= 0 || h <= 0) {
    Aborting = true;
    AbortReason = loaded ? "the metafile has no size" : error;
    DoFinishWork();
    return;
  }
  TIEBitmap picture;
  if (!RenderMetafile(m, w, h, ColorToTIERGB(Background()), alpha, picture)) {
    Aborting = true;
    AbortReason = "the metafile cannot be drawn";
    DoFinishWork();
    return;
  }
  image_->Assign(&picture);
  params_->FILENAME = fileName.string();
  params_->FILETYPE = m.Enhanced ? ioEMF : ioWMF;
  params_->BITSPERSAMPLE = 8;
  params_->SAMPLESPERPIXEL = 3;
  params_->WIDTH = w;
  params_->HEIGHT = h;
  params_->SetDPIX(params_->DefaultResolutionX());
  params_->SetDPIY(params_->DefaultResolutionY());
  params_->FreeColorMap();
  if (!alpha) image_->RemoveAlphaChannel();
  UpdateAfterLoad();
  DoFinishWork();
}
