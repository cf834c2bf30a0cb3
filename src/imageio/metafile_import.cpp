// Metafile import: WMF through libwmf's SVG device, EMF through libemf2svg,
// both drawn with Qt SVG; and TImagingIO::ImportMetafile.
#include "imageio/metafile_import.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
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
#include "platform/dynamic_library.h"
#include "platform/limits.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/text_utils.h"

namespace {

// The two libraries are opened the first time a metafile is read: most runs
// of the program never read one.
#define WMF_FUNCTIONS(F)                                                                                   \
  F(wmf_api_create) F(wmf_api_destroy) F(wmf_scan) F(wmf_display_size) F(wmf_mem_open) F(wmf_mem_close) \
  F(wmf_play) F(wmf_stream_create) F(wmf_stream_destroy) F(wmf_free) F(wmf_svg_function)
#define EMF_FUNCTIONS(F) F(emf2svg)
struct TWmfApi {
  WMF_FUNCTIONS(VARDO_ROAD_FUNCTION)
};
struct TEmfApi {
  EMF_FUNCTIONS(VARDO_ROAD_FUNCTION)
};
TWmfApi gWmf;
TEmfApi gEmf;

bool WmfLibraryReady(std::string& error) {
  static TRoadLibrary road(VARDO_WMF_LIBRARY, "Reading Windows metafiles", [](TRoadLibrary& library) {
    TWmfApi& api = gWmf;
    WMF_FUNCTIONS(VARDO_BIND_ROAD_FUNCTION)
  });
  return road.Ready(&error);
}

bool EmfLibraryReady(std::string& error) {
  static TRoadLibrary road(VARDO_EMF2SVG_LIBRARY, "Reading enhanced metafiles", [](TRoadLibrary& library) {
    TEmfApi& api = gEmf;
    EMF_FUNCTIONS(VARDO_BIND_ROAD_FUNCTION)
  });
  return road.Ready(&error);
}

// Neither library promises to be safe on several threads at once.
std::mutex& LibraryLock() {
  static std::mutex m;
  return m;
}

constexpr int64_t kMaxMetafileBytes = int64_t(256) << 20;
constexpr int kScreenDPI = 96;

int Pixels(double v) { return int(std::lround(std::clamp(v, 0.0, 1e7))); }

// Whether a page of width x height pixels is far larger than the drawing on
// it (drawnWidth x drawnHeight): a damaged header. The picture then takes the
// drawing's size, so that a few records never cost a huge picture; ordinary
// pages (up to 4 megapixels) always keep their size.
bool PageFarLargerThanDrawing(int64_t width, int64_t height, int64_t drawnWidth, int64_t drawnHeight) {
  constexpr int64_t kFactor = 4;
  constexpr int64_t kOrdinaryPage = int64_t(1) << 22;
  return width * height > kOrdinaryPage &&
         (width > kFactor * std::max<int64_t>(drawnWidth, 1) || height > kFactor * std::max<int64_t>(drawnHeight, 1));
}

// The window extent the records of a placeable WMF set first (false when
// they set none).
bool FirstWindowExtent(const std::vector<uint8_t>& data, int& extX, int& extY) {
  constexpr size_t kPlaceable = 22;
  if (data.size() < kPlaceable + 18) return false;
  size_t at = kPlaceable + size_t(IEGetLE16(data.data() + kPlaceable + 2)) * 2;
  while (at + 6 <= data.size()) {
    const uint32_t words = IEGetLE32(data.data() + at);
    const uint16_t function = IEGetLE16(data.data() + at + 4);
    if (function == 0 || words < 3) return false;
    if (function == 0x020C && at + 10 <= data.size()) {
      extY = int16_t(IEGetLE16(data.data() + at + 6));
      extX = int16_t(IEGetLE16(data.data() + at + 8));
      return extX != 0 && extY != 0;
    }
    if (words > (data.size() - at) / 2) return false;
    at += size_t(words) * 2;
  }
  return false;
}

// Scans a WMF and finds its page in the library's device units (points),
// the first of these that holds the whole drawing: the placeable header's
// box; the window the records set (the library puts its origin at the
// device's); the drawing's own extent. Files with a flipped window or a box
// at negative coordinates map their box elsewhere than their drawing lands:
// the box then gives only the size. The size is the box's at 96 to the inch,
// else the drawing's. The API must have been created with a device.
bool ScanWmf(wmfAPI* api, std::vector<uint8_t>& data, wmfD_Rect& bbox, unsigned& w, unsigned& h) {
  if (gWmf.wmf_mem_open(api, data.data(), long(data.size())) != wmf_E_None) return false;
  if (gWmf.wmf_scan(api, 0, &bbox) != wmf_E_None) return false;
  w = h = 0;
  const uint8_t* d = data.data();
  if (data.size() >= 22 && IEGetLE32(d) == 0x9AC6CDD7u && IEGetLE16(d + 14) > 0) {
    const int16_t left = int16_t(IEGetLE16(d + 6)), top = int16_t(IEGetLE16(d + 8));
    const int16_t right = int16_t(IEGetLE16(d + 10)), bottom = int16_t(IEGetLE16(d + 12));
    const double inch = IEGetLE16(d + 14);
    w = unsigned(Pixels(std::abs(right - left) * double(kScreenDPI) / inch));
    h = unsigned(Pixels(std::abs(bottom - top) * double(kScreenDPI) / inch));
    if (right != left && bottom != top) {
      const double k = 72.0 / inch;
      // The scan's extent reaches half a pen beyond the shapes.
      const auto holdsDrawing = [&](const wmfD_Rect& page) {
        const float slack = 1.0f;
        return bbox.TL.x >= page.TL.x - slack && bbox.TL.y >= page.TL.y - slack &&
               bbox.BR.x <= page.BR.x + slack && bbox.BR.y <= page.BR.y + slack;
      };
      wmfD_Rect box;
      box.TL.x = float(std::min(left, right) * k);
      box.TL.y = float(std::min(top, bottom) * k);
      box.BR.x = float(std::max(left, right) * k);
      box.BR.y = float(std::max(top, bottom) * k);
      wmfD_Rect window;
      int extX = 0, extY = 0;
      const bool hasWindow = FirstWindowExtent(data, extX, extY);
      window.TL.x = window.TL.y = 0;
      window.BR.x = float(std::abs(extX) * k);
      window.BR.y = float(std::abs(extY) * k);
      const wmfD_Rect drawing = bbox;
      if (holdsDrawing(box))
        bbox = box;
      else if (hasWindow && holdsDrawing(window))
        bbox = window;
      const int drawnW = Pixels((drawing.BR.x - drawing.TL.x) * kScreenDPI / 72.0);
      const int drawnH = Pixels((drawing.BR.y - drawing.TL.y) * kScreenDPI / 72.0);
      if (PageFarLargerThanDrawing(w, h, drawnW, drawnH)) {
        bbox = drawing;
        w = unsigned(std::max(1, drawnW));
        h = unsigned(std::max(1, drawnH));
      }
    }
  } else {
    gWmf.wmf_display_size(api, &w, &h, kScreenDPI, kScreenDPI);
  }
  return true;
}

wmfAPI* CreateWmfAPI(void (*device)(wmfAPI*)) {
  wmfAPI* api = nullptr;
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = device;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (gWmf.wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) gWmf.wmf_api_destroy(api);
    return nullptr;
  }
  return api;
}

// The library's error in words.
std::string WmfErrorText(wmf_error_t e) {
  switch (e) {
    case wmf_E_None: return "no error";
    case wmf_E_InsMem: return "out of memory";
    case wmf_E_BadFile: return "unreadable data";
    case wmf_E_BadFormat: return "corrupt records";
    case wmf_E_EOF: return "an unexpected end of the data";
    case wmf_E_DeviceError: return "a drawing error";
    case wmf_E_UserExit: return "stopped";
    default: return "an internal error";
  }
}

// The SVG of a WMF and its own size.
bool WmfToSvg(std::vector<uint8_t>& data, TIEMetafile& m, std::string& error) {
  if (!WmfLibraryReady(error)) return false;
  std::lock_guard<std::mutex> lock(LibraryLock());
  wmfAPI* api = CreateWmfAPI(gWmf.wmf_svg_function);
  if (!api) {
    error = "the metafile library cannot start";
    return false;
  }
  bool ok = false;
  wmfD_Rect bbox;
  unsigned w = 0, h = 0;
  if (!ScanWmf(api, data, bbox, w, h)) {
    error = "the metafile library's scan of the records meets " + WmfErrorText(api->err);
  } else {
    wmf_svg_t* svg = WMF_SVG_GetData(api);
    svg->out = gWmf.wmf_stream_create(api, nullptr);
    svg->Description = const_cast<char*>("metafile");
    svg->bbox = bbox;
    svg->width = std::max(1u, w);
    svg->height = std::max(1u, h);
    const wmf_error_t played = svg->out ? gWmf.wmf_play(api, 0, &bbox) : wmf_E_InsMem;
    char* buffer = nullptr;
    unsigned long length = 0;
    if (svg->out) gWmf.wmf_stream_destroy(api, svg->out, &buffer, &length);
    if (played == wmf_E_None && buffer && length > 0) {
      m.Svg.assign(buffer, length);
      m.Width = int(w);
      m.Height = int(h);
      ok = true;
    } else if (played != wmf_E_None) {
      error = "the metafile library's drawing of the records meets " + WmfErrorText(played);
    } else {
      error = "the metafile library draws nothing from the records";
    }
    if (buffer) gWmf.wmf_free(api, buffer);
  }
  gWmf.wmf_mem_close(api);
  gWmf.wmf_api_destroy(api);
  return ok;
}

// The size of an EMF at 96 to the inch: its frame's, unless the frame is far
// larger than the bounds its records draw into (a damaged frame would have
// the drawing stretched over a huge picture): then the bounds', converted
// through the reference device's pixels per millimetre. (The SVG shows the
// bounds either way.)
void EmfOwnSize(const uint8_t* d, size_t size, int& width, int& height) {
  // The frame, in hundredths of a millimetre.
  const int32_t fl = int32_t(IEGetLE32(d + 24)), ft = int32_t(IEGetLE32(d + 28));
  const int32_t fr = int32_t(IEGetLE32(d + 32)), fb = int32_t(IEGetLE32(d + 36));
  width = Pixels(std::abs(double(fr) - fl) * kScreenDPI / 2540.0);
  height = Pixels(std::abs(double(fb) - ft) * kScreenDPI / 2540.0);
  // The bounds, inclusive, in reference device pixels.
  const int32_t bl = int32_t(IEGetLE32(d + 8)), bt = int32_t(IEGetLE32(d + 12));
  const int32_t br = int32_t(IEGetLE32(d + 16)), bb = int32_t(IEGetLE32(d + 20));
  if (br < bl || bb < bt) return;  // nothing drawn, or bounds that say nothing
  double scaleX = 1, scaleY = 1;  // device pixels to 96 to the inch
  if (size >= 88) {
    const int32_t devW = int32_t(IEGetLE32(d + 72)), devH = int32_t(IEGetLE32(d + 76));
    const int32_t mmW = int32_t(IEGetLE32(d + 80)), mmH = int32_t(IEGetLE32(d + 84));
    if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
      scaleX = std::clamp(double(mmW) / devW * kScreenDPI / 25.4, 1e-3, 1e3);
      scaleY = std::clamp(double(mmH) / devH * kScreenDPI / 25.4, 1e-3, 1e3);
    }
  }
  const int drawnW = std::max(1, Pixels((double(br) - bl + 1) * scaleX));
  const int drawnH = std::max(1, Pixels((double(bb) - bt + 1) * scaleY));
  if (PageFarLargerThanDrawing(width, height, drawnW, drawnH)) {
    width = drawnW;
    height = drawnH;
  }
}

bool EmfToSvg(std::vector<uint8_t>& data, TIEMetafile& m, std::string& error) {
  if (!EmfLibraryReady(error)) return false;
  EmfOwnSize(data.data(), data.size(), m.Width, m.Height);
  std::lock_guard<std::mutex> lock(LibraryLock());
  generatorOptions options;
  std::memset(&options, 0, sizeof options);
  options.nameSpace = const_cast<char*>("svg");
  options.svgDelimiter = true;
  options.emfplus = true;
  char* out = nullptr;
  size_t length = 0;
  const int r = gEmf.emf2svg(reinterpret_cast<char*>(data.data()), data.size(), &out, &length, &options);
  if (r != 1 || !out || length == 0) {
    std::free(out);
    error = "the metafile library draws nothing from the records";
    return false;
  }
  m.Svg.assign(out, length);
  std::free(out);
  return true;
}

constexpr size_t kPlaceableBytes = 22, kWmfHeaderBytes = 18;

// The records of a WMF after its header, each a size in 16-bit words
// (4 bytes) and a function (2 bytes), up to the end-of-file record
// (function 0).
std::string WmfStructureFault(const uint8_t* d, size_t size) {
  const size_t header = size >= 4 && IEGetLE32(d) == 0x9AC6CDD7u ? kPlaceableBytes : 0;
  const size_t least = header + kWmfHeaderBytes;
  if (size < least)
    return "the file ends inside its " + std::to_string(least) + "-byte header, after " + std::to_string(size) +
           " bytes";
  const uint16_t type = IEGetLE16(d + header), words = IEGetLE16(d + header + 2);
  if ((type != 1 && type != 2) || words < kWmfHeaderBytes / 2)
    return "the header at byte " + std::to_string(header) + " is no metafile header (type " + std::to_string(type) +
           ", " + std::to_string(words) + " words)";
  char function[8];
  for (size_t at = header + size_t(words) * 2;;) {
    if (at >= size) return "the file ends at byte " + std::to_string(size) + ", before its end-of-file record";
    if (size - at < 6)
      return "the file ends at byte " + std::to_string(size) + ", inside the record at byte " + std::to_string(at);
    const uint32_t recordWords = IEGetLE32(d + at);
    std::snprintf(function, sizeof function, "0x%04X", unsigned(IEGetLE16(d + at + 4)));
    const std::string record = "the record at byte " + std::to_string(at) + " (function " + function + ")";
    if (recordWords < 3) return record + " is " + std::to_string(recordWords) + " words long, less than a record";
    if (recordWords > (size - at) / 2)
      return record + " takes " + std::to_string(uint64_t(recordWords) * 2) + " bytes, the file ends after " +
             std::to_string(size - at) + " of them";
    if (IEGetLE16(d + at + 4) == 0) return {};
    at += size_t(recordWords) * 2;
  }
}

// The records of an EMF from its header on, each a type and a size in bytes
// (4 bytes each), up to the end-of-file record (type 14).
std::string EmfStructureFault(const uint8_t* d, size_t size) {
  if (size >= 44 && !(IEGetLE32(d) == 1 && IEGetLE32(d + 40) == 0x464D4520u))
    return "the first record is no enhanced metafile header (type " + std::to_string(IEGetLE32(d)) +
           ", no \" EMF\" signature at byte 40)";
  for (size_t at = 0;;) {
    if (at >= size) return "the file ends at byte " + std::to_string(size) + ", before its end-of-file record";
    if (size - at < 8)
      return "the file ends at byte " + std::to_string(size) + ", inside the record at byte " + std::to_string(at);
    const uint32_t type = IEGetLE32(d + at), bytes = IEGetLE32(d + at + 4);
    const std::string record =
        at == 0 ? std::string("the header record")
                : "the record at byte " + std::to_string(at) + " (type " + std::to_string(type) + ")";
    if (bytes < 8 || bytes % 4 != 0) return record + " gives an impossible size of " + std::to_string(bytes) + " bytes";
    if (bytes > size - at)
      return record + " takes " + std::to_string(bytes) + " bytes, the file ends after " + std::to_string(size - at) +
             " of them";
    if (type == 14) return {};
    at += bytes;
  }
}

}  // namespace

std::string MetafileStructureFault(const uint8_t* data, size_t size, bool enhanced) {
  return enhanced ? EmfStructureFault(data, size) : WmfStructureFault(data, size);
}

bool LoadMetafile(TStream& stream, TIEMetafile& metafile, std::string* error, TIEFormatId expected) {
  metafile = TIEMetafile{};
  std::string why;
  const int64_t start = stream.Position();
  const bool wmf = DetectWMF(stream);
  stream.SetPosition(start);
  const bool emf = !wmf && DetectEMF(stream);
  stream.SetPosition(start);
  const int64_t size = stream.Size() - start;
  const bool known = wmf || emf || expected == ioWMF || expected == ioEMF;
  const bool enhanced = emf || (!wmf && expected == ioEMF);
  const std::string label = enhanced ? "EMF: " : "WMF: ";
  bool ok = false;
  std::vector<uint8_t> data;
  if (!known) {
    why = "not a metafile";
  } else if (size > kMaxMetafileBytes) {
    why = label + "the file is larger than a metafile may be (" + std::to_string(size) + " bytes)";
  } else {
    data.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    if (!IEReadExact(stream, data.data(), int64_t(data.size()))) {
      why = label + "the file cannot be read to its end (" + std::to_string(size) + " bytes)";
    } else {
      // What is wrong with the records: the reason of a refusal, or the
      // damage of a metafile the library draws as far as its records go.
      const std::string fault = MetafileStructureFault(data.data(), data.size(), enhanced);
      metafile.Enhanced = enhanced;
      if (!wmf && !emf) {
        why = label + (fault.empty() ? "no metafile header" : fault);
      } else {
        ok = emf ? EmfToSvg(data, metafile, why) : WmfToSvg(data, metafile, why);
        if (!ok)
          why = label + (fault.empty() ? why : fault);
        else
          metafile.Damaged = !fault.empty();
      }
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

bool RenderMetafile(const TIEMetafile& metafile, int width, int height, TIERGB background, bool alpha,
                    TIEBitmap& bitmap) {
  if (!PictureSizeAllowed(width, height)) return false;
  QSvgRenderer renderer(QByteArray(metafile.Svg.data(), qsizetype(metafile.Svg.size())));
  if (!renderer.isValid()) return false;
  // Drawn once onto a transparent picture: the colours are its pixels over
  // the background, and the pixels the drawing never touched keep alpha 0.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return false;
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, width, height));
  }
  bitmap.Allocate(width, height, ieRGB24);
  TIEBitmap* a = alpha ? bitmap.GetAlphaChannel() : nullptr;
  bool full = true;
  // Premultiplied colour over the background.
  const auto over = [](int c, int b, int k) { return uint8_t(std::min(255, c + (b * (255 - k) + 127) / 255)); };
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint8_t* out = bitmap.GetScanline(y);
    uint8_t* outAlpha = a ? a->GetScanline(y) : nullptr;
    for (int x = 0; x < width; ++x) {
      const int k = qAlpha(in[x]);
      out[3 * x] = over(qBlue(in[x]), background.b, k);
      out[3 * x + 1] = over(qGreen(in[x]), background.g, k);
      out[3 * x + 2] = over(qRed(in[x]), background.r, k);
      if (outAlpha) {
        outAlpha[x] = k == 0 ? 0 : 255;
        full = full && k != 0;
      }
    }
  }
  if (a) a->SetFull(full);
  return true;
}

void ReadMetafileStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                        TIEProgressRec& progress, TIEFormatId expected) {
  try {
    TIEMetafile m;
    std::string why;
    if (!LoadMetafile(stream, m, &why, expected)) {
      progress.Abort(why);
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
    if (w <= 0 || h <= 0)
      progress.Abort("the metafile has no size");
    else if (!RenderMetafile(m, w, h, TIERGB{255, 255, 255}, true, bitmap))
      progress.Abort("the metafile cannot be drawn");
    else if (m.Damaged)
      progress.MarkDamaged();
  } catch (const std::bad_alloc&) {
    progress.Abort("out of memory for the metafile's picture");
  } catch (...) {
    progress.Abort("the metafile cannot be drawn");
  }
}

void IERegisterMetafileCodecs() {
  for (const TIEFormatId id : {ioWMF, ioEMF}) {
    const auto read = [id](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool preview, TIEProgressRec& r) {
      ReadMetafileStream(s, b, p, preview, r, id);
    };
    IESetInternalCodec(id, {read, {}, id == ioWMF ? DetectWMF : DetectEMF});
  }
}

// ---- the load/save component's import ----------------------------------------------------

void TImagingIO::ImportMetafile(const std::filesystem::path& fileName, int width, bool alpha, int height) {
  if (StartAsync([this, fileName, width, alpha, height] { ImportMetafile(fileName, width, alpha, height); })) return;
  Aborting = false;
  Damaged = false;
  AbortReason.clear();
  if (width == 0 || height == 0) {
    DoFinishWork();
    return;
  }
  if (!PrepareBitmap()) {
    Fail("no working image");
    return;
  }
  params_->ResetInfo();
  TIEMetafile m;
  std::string error;
  bool loaded = false;
  // A file that cannot be opened raises to the caller; one that is no
  // metafile ends as a failed load.
  TFileStream file(fileName, fmOpenRead);
  try {
    loaded = LoadMetafile(file, m, &error, SameText(FileExtension(fileName), ".emf") ? ioEMF : ioWMF);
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
  Damaged = m.Damaged;
  params_->FILENAME = fileName.string();
  params_->FILETYPE = m.Enhanced ? ioEMF : ioWMF;
  params_->BITSPERSAMPLE = 8;
  params_->SAMPLESPERPIXEL = 3;
  params_->WIDTH = w;
  params_->HEIGHT = h;
  params_->SetDPIX(params_->DefaultResolutionX());
  params_->SetDPIY(params_->DefaultResolutionY());
  params_->FreeColorMap();
  PassResolutionToView();
  if (!alpha) image_->RemoveAlphaChannel();
  UpdateAfterLoad();
  DoFinishWork();
}
