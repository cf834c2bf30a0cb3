// dcrawlib.dll: the camera-raw format plug-in library. It offers one read-only
// format, camera raw, through the plug-in interface (iex_plugin_api.h), and
// decodes with the same LibRaw driver as the built-in camera-raw reader. The
// host reads the file's EXIF data itself (IEX_INFO_HOSTREADSEXIF).
//
// Parameters come through the host's get-parameter callback: RAW_GAMMA,
// RAW_BRIGHT, RAW_REDSCALE, RAW_BLUESCALE, RAW_FOURCOLORRGB, RAW_USEAUTOWB,
// RAW_USECAMERAWB, RAW_HALFSIZE and ISNATIVEPIXELFORMAT (16-bit output);
// RAW_CAMERA goes back through the set-parameter callback.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imageio/iex_plugin_api.h"
#include "imageio/raw_driver.h"

// Entry points get C linkage and default visibility, so the host can look them up by their plain
// names.
#define IEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kFormatName[] = "Camera RAW";
// Extensions the plug-in claims (at most 80 characters are kept by the host).
const char kExtensions[] = "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;DNG;ARW;NRW;RW2;SR2;SRW;ERF;KDC";

// State of one handle: the host's callbacks from IEX_SetCallBacks and the results of the last
// read, which IEX_GetInfo hands out by address, so they stay valid until IEX_Finalize.
struct THandle {
  IEXProgressProc progress = nullptr;
  IEXReadProc read = nullptr;
  IEXWriteProc write = nullptr;
  IEXSeekProc seek = nullptr;
  IEXTellProc tell = nullptr;
  IEXSizeProc size = nullptr;
  IEXGetParameterProc getParameter = nullptr;
  IEXSetParameterProc setParameter = nullptr;
  void* context = nullptr;

  // All 0 until a read succeeds; layout becomes 8 when 16-bit output was asked for and 5
  // otherwise.
  int32_t width = 0, height = 0, layout = 0;
  int32_t capabilities = IEX_CAN_READ;
  int32_t hostReadsExif = 1;
  int32_t formatCount = 1;
  int64_t pixelBytes = 0;
  // Owns the rendered pixels; pixelBytes is their size as RenderOutput reported it.
  rawdrv::TRawBlock pixels;
};

// The host's stream through its callbacks.
class TCallbackSource : public rawdrv::TRawSource {
 public:
  explicit TCallbackSource(THandle& h) : h_(h) {}
  // The host's read callback takes an int32_t count, so large requests go in chunks of at most
  // 2^30 bytes: 3 GiB becomes three 1 GiB calls. A zero, negative or short answer ends the loop,
  // and the total gathered so far is returned.
  int64_t Read(void* buffer, int64_t count) override {
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
      const int32_t chunk = int32_t(std::min<int64_t>(count - done, 1 << 30));
      const int32_t got = h_.read(out + done, chunk, h_.context);
      if (got <= 0) break;
      done += got;
      if (got < chunk) break;
    }
    return done;
  }
  // These call the callbacks unchecked; a source is only built after HasStream has passed.
  void Seek(int64_t position) override { h_.seek(position, h_.context); }
  int64_t Tell() override { return h_.tell(h_.context); }
  int64_t Size() override { return h_.size(h_.context); }

 private:
  THandle& h_;
};

// Write is not required, since the format is only read.
bool HasStream(const THandle& h) { return h.read && h.seek && h.tell && h.size; }

// An empty string when the host gives no callback. The buffer starts zeroed and its last byte is
// forced to 0, so the answer is cut to at most 255 characters even without a terminator.
std::string Parameter(THandle& h, const char* name) {
  if (!h.getParameter) return {};
  char buffer[256] = {};
  h.getParameter(name, buffer, int32_t(sizeof buffer), h.context);
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

// An empty or non-numeric answer keeps the fallback; from_chars takes a leading number, so "1.5x"
// gives 1.5.
float FloatParameter(THandle& h, const char* name, float fallback) {
  const std::string t = Parameter(h, name);
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() ? float(v) : fallback;
}

// Only these four spellings count as true; "true", "yes" or an empty answer give false.
bool BoolParameter(THandle& h, const char* name) {
  const std::string t = Parameter(h, name);
  return t == "1" || t == "True" || t == "TRUE" || t == "T";
}

// Floats keep the TRawSettings defaults when the host has no value; flags default to false.
rawdrv::TRawSettings Settings(THandle& h) {
  rawdrv::TRawSettings s;
  s.Gamma = FloatParameter(h, "RAW_GAMMA", s.Gamma);
  s.Bright = FloatParameter(h, "RAW_BRIGHT", s.Bright);
  s.RedScale = FloatParameter(h, "RAW_REDSCALE", s.RedScale);
  s.BlueScale = FloatParameter(h, "RAW_BLUESCALE", s.BlueScale);
  s.FourColorRGB = BoolParameter(h, "RAW_FOURCOLORRGB");
  s.AutoWB = BoolParameter(h, "RAW_USEAUTOWB");
  s.CameraWB = BoolParameter(h, "RAW_USECAMERAWB");
  s.HalfSize = BoolParameter(h, "RAW_HALFSIZE");
  s.Output16 = BoolParameter(h, "ISNATIVEPIXELFORMAT");
  return s;
}

// Results are cleared first, so every early return leaves width and height 0, which the host sees
// as nothing read.
void Read(THandle& h, bool preview) {
  h.width = h.height = h.layout = 0;
  h.pixels.reset();
  h.pixelBytes = 0;
  if (!HasStream(h)) return;
  TCallbackSource source(h);
  rawdrv::TRawDecoder decoder;
  rawdrv::TRawIdentity id;
  if (!decoder.Identify(source, id)) return;  // width and height 0: nothing read
  const rawdrv::TRawSettings settings = Settings(h);
  // The camera name goes back even for a preview, once identification has succeeded.
  if (h.setParameter) h.setParameter("RAW_CAMERA", id.CameraName().c_str(), h.context);
  h.layout = settings.Output16 ? 8 : 5;
  // A preview reports a size from the identity alone and decodes no pixels.
  if (preview) {
    h.width = id.Width - 2;
    h.height = id.Height - 2;
    return;
  }
  // Negative percentages are not passed on; the lambda always returns true, so decoding is never
  // cancelled from here.
  const bool ok = decoder.DecodeLinear(settings, [&](int percent) {
    if (h.progress && percent >= 0) h.progress(percent, h.context);
    return true;
  });
  if (!ok || !decoder.RenderOutput(settings, false, h.pixels, h.pixelBytes)) {
    h.pixels.reset();
    h.pixelBytes = 0;
    h.layout = 0;
    return;
  }
  // The size comes from the decoder after rendering, not from the identity.
  decoder.OutputSize(h.width, h.height);
  if (h.progress) h.progress(100, h.context);
}

// A quick check on the first 64 bytes (fewer for a shorter file) screens the file before the full
// identification; 1 means the file is claimed.
int32_t Try(THandle& h) {
  if (!HasStream(h)) return 0;
  TCallbackSource source(h);
  source.Seek(0);
  uint8_t head[64] = {};
  const int64_t got = source.Read(head, sizeof head);
  if (!rawdrv::LooksLikeCameraRaw(head, got, source.Size())) return 0;
  rawdrv::TRawDecoder decoder;
  rawdrv::TRawIdentity id;
  return decoder.Identify(source, id) ? 1 : 0;
}

}  // namespace

// Only format index 0 exists. A failed allocation yields a null handle, which every entry point
// checks.
IEX_EXPORT IEXHandle IEX_Initialize(int32_t formatIndex) {
  if (formatIndex != 0) return 0;
  return reinterpret_cast<IEXHandle>(new (std::nothrow) THandle);
}

IEX_EXPORT void IEX_Finalize(IEXHandle handle) { delete reinterpret_cast<THandle*>(handle); }

// The returned pointers point into the handle; pixels is null before a successful read, and
// unknown codes give null.
IEX_EXPORT void* IEX_GetInfo(IEXHandle handle, int32_t code) {
  auto* h = reinterpret_cast<THandle*>(handle);
  if (!h) return nullptr;
  switch (code) {
    case IEX_INFO_WIDTH: return &h->width;
    case IEX_INFO_HEIGHT: return &h->height;
    case IEX_INFO_LAYOUT: return &h->layout;
    case IEX_INFO_PIXELS: return h->pixels.get();
    case IEX_INFO_CAPABILITIES: return &h->capabilities;
    case IEX_INFO_FORMATNAME: return const_cast<char*>(kFormatName);
    case IEX_INFO_EXTENSIONS: return const_cast<char*>(kExtensions);
    case IEX_INFO_HOSTREADSEXIF: return &h->hostReadsExif;
    case IEX_INFO_FORMATCOUNT: return &h->formatCount;
    default: return nullptr;
  }
}

IEX_EXPORT void IEX_SetInfo(IEXHandle, int32_t, void*) {}  // the format is read only

IEX_EXPORT void IEX_SetCallBacks(IEXHandle handle, IEXProgressProc progress, IEXReadProc read, IEXWriteProc write,
                                 IEXSeekProc seek, IEXTellProc tell, IEXSizeProc size,
                                 IEXGetParameterProc getParameter, IEXSetParameterProc setParameter, void* context) {
  auto* h = reinterpret_cast<THandle*>(handle);
  if (!h) return;
  h->progress = progress;
  h->read = read;
  h->write = write;
  h->seek = seek;
  h->tell = tell;
  h->size = size;
  h->getParameter = getParameter;
  h->setParameter = setParameter;
  h->context = context;
}

// An exception from the decoder leaves the cleared results, as a failed read does.
IEX_EXPORT void IEX_ExecuteRead(IEXHandle handle, int32_t preview) {
  auto* h = reinterpret_cast<THandle*>(handle);
  if (!h) return;
  try {
    Read(*h, preview != 0);
  } catch (...) {
    h->width = h->height = h->layout = 0;
    h->pixels.reset();
  }
}

IEX_EXPORT void IEX_ExecuteWrite(IEXHandle) {}

// Any exception while probing counts as not this format.
IEX_EXPORT int32_t IEX_ExecuteTry(IEXHandle handle) {
  auto* h = reinterpret_cast<THandle*>(handle);
  if (!h) return 0;
  try {
    return Try(*h);
  } catch (...) {
    return 0;
  }
}

IEX_EXPORT void IEX_AddParameter(IEXHandle, const char*, const char*) {}
