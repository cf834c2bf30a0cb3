// A format plug-in library for the tests of the plug-in host. It offers two
// formats:
//   0 "VTP picture" (extension VTP), read and written: the bytes "VTPF", then
//     32-bit little-endian width, height, layout code and behaviour, then the
//     rows as the plug-in interface passes them. The behaviour makes the
//     plug-in misbehave on purpose: 1 raises an exception, 3 gives no pixels,
//     4 gives a size but the layout code 99, 5 gives no size when asked for a
//     preview, 6 seeks 20 bytes before the start of the stream and reports
//     in TIFF_PAGENAME where the stream then tells it stands and how many of
//     4 bytes it could read there, then reads the rows as usual.
//   1 "VTP raw" (extension VTR), read only, the host reads the EXIF data
//     first: any stream that holds "VTRAW" within its first 4096 bytes; it
//     always reads as a 2 x 1 picture, red then blue, except that a stream
//     holding "VTRAW-NOSIZE" gives no size when asked for a preview.
// Built a second time with VTP_WITHOUT_ADD_PARAMETER, lacking that export.
// It counts the info codes it is asked for or given that the interface does
// not list, and the calls of an export the interface does not have.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/iex_plugin_api.h"

#define VTP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int g_fullReads = 0;
int g_previewReads = 0;
int g_loads = 0;
int g_unlistedCodes = 0;
int g_unlistedExports = 0;

bool Listed(int32_t code) {
  return code == IEX_INFO_WIDTH || code == IEX_INFO_HEIGHT || code == IEX_INFO_LAYOUT || code == IEX_INFO_PIXELS ||
         (code >= IEX_INFO_CAPABILITIES && code <= IEX_INFO_FORMATCOUNT);
}

struct THandle {
  int32_t format = 0;
  IEXProgressProc progress = nullptr;
  IEXReadProc read = nullptr;
  IEXWriteProc write = nullptr;
  IEXSeekProc seek = nullptr;
  IEXTellProc tell = nullptr;
  IEXGetParameterProc getParameter = nullptr;
  IEXSetParameterProc setParameter = nullptr;
  void* context = nullptr;
  int32_t width = 0, height = 0, layout = 0;
  int32_t capabilities = 0, hostReadsExif = 0, count = 2;
  std::vector<uint8_t> pixels;
  uint8_t* setPixels = nullptr;
};

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

int64_t RowBytes(int32_t width, int32_t layout) {
  static const int bits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48};
  const int b = layout >= 1 && layout <= 8 ? bits[layout] : 8;
  return (int64_t(width) * b + 7) / 8;
}

bool ReadAll(THandle& h, void* buffer, int32_t count) {
  return h.read && h.read(buffer, count, h.context) == count;
}

void ReadPicture(THandle& h, bool preview) {
  h.width = h.height = h.layout = 0;
  h.pixels.clear();
  if (h.format == 1) {
    std::vector<uint8_t> head(4096, 0);
    if (h.seek) h.seek(0, h.context);
    const int32_t got = h.read ? h.read(head.data(), 4096, h.context) : 0;
    const std::string text(head.begin(), head.begin() + std::max(got, 0));
    if (preview && text.find("VTRAW-NOSIZE") != std::string::npos) return;
    h.width = 2, h.height = 1, h.layout = 5;
    if (!preview) h.pixels = {255, 0, 0, 0, 0, 255};
    return;
  }
  uint8_t head[20];
  if (h.seek) h.seek(0, h.context);
  if (!ReadAll(h, head, 20) || std::memcmp(head, "VTPF", 4) != 0) return;
  const int32_t width = int32_t(Get32(head + 4)), height = int32_t(Get32(head + 8));
  const int32_t layout = int32_t(Get32(head + 12)), behaviour = int32_t(Get32(head + 16));
  if (behaviour == 1) throw std::runtime_error("the plug-in fails");
  if (h.setParameter) h.setParameter("TIFF_DOCUMENTNAME", "from the plug-in", h.context);
  if (behaviour == 6 && h.seek && h.tell && h.setParameter) {
    h.seek(-20, h.context);
    const int64_t at = h.tell(h.context);
    uint8_t probe[4];
    const int32_t got = h.read ? h.read(probe, 4, h.context) : 0;
    h.setParameter("TIFF_PAGENAME", (std::to_string(at) + " " + std::to_string(got)).c_str(), h.context);
    h.seek(20, h.context);
  }
  h.width = width, h.height = height, h.layout = behaviour == 4 ? 99 : layout;
  if (preview && behaviour == 5) h.width = h.height = 0;
  if (preview || behaviour == 3) return;
  const int64_t bytes = RowBytes(width, layout) * height;
  if (bytes <= 0 || bytes > (64 << 20)) return;
  h.pixels.resize(size_t(bytes));
  if (!ReadAll(h, h.pixels.data(), int32_t(bytes))) {
    h.width = h.height = 0;
    h.pixels.clear();
    return;
  }
  if (h.progress) h.progress(100, h.context);
}

}  // namespace

// 0 full reads, 1 preview reads, 2 loads, 3 unlisted info codes, 4 calls of unlisted exports.
VTP_EXPORT int TestPlugin_Counter(int which) {
  const int counters[] = {g_fullReads, g_previewReads, g_loads, g_unlistedCodes, g_unlistedExports};
  return which >= 0 && which < 5 ? counters[which] : 0;
}
VTP_EXPORT void TestPlugin_Reset() { g_fullReads = g_previewReads = g_unlistedCodes = g_unlistedExports = 0; }
// Not an export of the interface: a host has no business calling it.
VTP_EXPORT void IEX_SetParallelRows(void*) { ++g_unlistedExports; }

VTP_EXPORT IEXHandle IEX_Initialize(int32_t formatIndex) {
  if (formatIndex < 0 || formatIndex > 1) return 0;
  auto* h = new THandle;
  h->format = formatIndex;
  h->capabilities = formatIndex == 0 ? (IEX_CAN_READ | IEX_CAN_WRITE) : IEX_CAN_READ;
  h->hostReadsExif = formatIndex == 1 ? 1 : 0;
  return reinterpret_cast<IEXHandle>(h);
}
// Called with the format of every handle closed, when set.
void (*g_finalizeHook)(int32_t) = nullptr;
VTP_EXPORT void TestPlugin_OnFinalize(void (*hook)(int32_t)) { g_finalizeHook = hook; }

VTP_EXPORT void IEX_Finalize(IEXHandle handle) {
  auto* h = reinterpret_cast<THandle*>(handle);
  if (h && g_finalizeHook) g_finalizeHook(h->format);
  delete h;
}

VTP_EXPORT void* IEX_GetInfo(IEXHandle handle, int32_t code) {
  static const char* names[] = {"VTP picture", "VTP raw"};
  static const char* extensions[] = {"VTP", "VTR"};
  auto* h = reinterpret_cast<THandle*>(handle);
  if (!h) return nullptr;
  if (!Listed(code)) ++g_unlistedCodes;
  switch (code) {
    case IEX_INFO_WIDTH: return &h->width;
    case IEX_INFO_HEIGHT: return &h->height;
    case IEX_INFO_LAYOUT: return &h->layout;
    case IEX_INFO_PIXELS: return h->pixels.empty() ? nullptr : h->pixels.data();
    case IEX_INFO_CAPABILITIES: return &h->capabilities;
    case IEX_INFO_FORMATNAME: return const_cast<char*>(names[h->format]);
    case IEX_INFO_EXTENSIONS: return const_cast<char*>(extensions[h->format]);
    case IEX_INFO_HOSTREADSEXIF: return &h->hostReadsExif;
    case IEX_INFO_FORMATCOUNT: ++g_loads; return &h->count;
    default: return nullptr;
  }
}

VTP_EXPORT void IEX_SetInfo(IEXHandle handle, int32_t code, void* value) {
  auto* h = reinterpret_cast<THandle*>(handle);
  if (!Listed(code)) ++g_unlistedCodes;
  if (!h || !value) return;
  switch (code) {
    case IEX_INFO_WIDTH: h->width = *static_cast<int32_t*>(value); break;
    case IEX_INFO_HEIGHT: h->height = *static_cast<int32_t*>(value); break;
    case IEX_INFO_LAYOUT: h->layout = *static_cast<int32_t*>(value); break;
    case IEX_INFO_PIXELS: h->setPixels = static_cast<uint8_t*>(value); break;
    default: break;
  }
}

VTP_EXPORT void IEX_SetCallBacks(IEXHandle handle, IEXProgressProc progress, IEXReadProc read, IEXWriteProc write,
                                 IEXSeekProc seek, IEXTellProc tell, IEXSizeProc, IEXGetParameterProc getParameter,
                                 IEXSetParameterProc setParameter, void* context) {
  auto* h = reinterpret_cast<THandle*>(handle);
  h->progress = progress, h->read = read, h->write = write, h->seek = seek, h->tell = tell;
  h->getParameter = getParameter, h->setParameter = setParameter, h->context = context;
}

VTP_EXPORT void IEX_ExecuteRead(IEXHandle handle, int32_t preview) {
  auto* h = reinterpret_cast<THandle*>(handle);
  ++(preview ? g_previewReads : g_fullReads);
  ReadPicture(*h, preview != 0);
}

VTP_EXPORT void IEX_ExecuteWrite(IEXHandle handle) {
  auto* h = reinterpret_cast<THandle*>(handle);
  if (!h->write || !h->setPixels) return;
  std::vector<uint8_t> out = {'V', 'T', 'P', 'F'};
  Put32(out, uint32_t(h->width));
  Put32(out, uint32_t(h->height));
  Put32(out, uint32_t(h->layout));
  Put32(out, 0);
  out.insert(out.end(), h->setPixels, h->setPixels + RowBytes(h->width, h->layout) * h->height);
  h->write(out.data(), int32_t(out.size()), h->context);
}

VTP_EXPORT int32_t IEX_ExecuteTry(IEXHandle handle) {
  auto* h = reinterpret_cast<THandle*>(handle);
  std::vector<uint8_t> head(4096, 0);
  if (h->seek) h->seek(0, h->context);
  const int32_t got = h->read ? h->read(head.data(), 4096, h->context) : 0;
  if (got <= 0) return 0;
  const std::string text(head.begin(), head.begin() + got);
  return h->format == 0 ? text.rfind("VTPF", 0) == 0 : text.find("VTRAW") != std::string::npos;
}

#ifndef VTP_WITHOUT_ADD_PARAMETER
VTP_EXPORT void IEX_AddParameter(IEXHandle, const char*, const char*) {}
#endif
