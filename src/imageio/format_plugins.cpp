// The host side of format plug-in libraries: registration, the callbacks a
// library calls back into, and the reader, detector and writer of its formats.
#include "imageio/format_plugins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "imageio/camera_raw.h"
#include "imageio/exif_block.h"
#include "imageio/iex_plugin_api.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "imaging/read_stream.h"
#include "platform/dynamic_library.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

// One registered plug-in format. Each entry owns its own loaded handle to the library, so a
// library offering three formats is loaded three times. The nine function pointers are all
// non-null once the entry is in the list.
struct TIEIOPlugin {
  std::unique_ptr<TDynamicLibrary> library;
  IEX_ExecuteRead_t ExecuteRead = nullptr;
  IEX_ExecuteWrite_t ExecuteWrite = nullptr;
  IEX_ExecuteTry_t ExecuteTry = nullptr;
  IEX_AddParameter_t AddParameter = nullptr;
  IEX_SetCallBacks_t SetCallBacks = nullptr;
  IEX_Initialize_t Initialize = nullptr;
  IEX_Finalize_t Finalize = nullptr;
  IEX_GetInfo_t GetInfo = nullptr;
  IEX_SetInfo_t SetInfo = nullptr;
  TIEFormatId formatId = 0;
  std::unique_ptr<std::mutex> lock;  // none for free-threaded libraries
  // Bit flags the library reports (IEX_CAN_READ, IEX_CAN_WRITE, IEX_FREE_THREADED), read once at
  // registration.
  int32_t capabilities = 0;
  // Which of the library's formats this entry is; it is passed to Initialize on every call
  // sequence.
  int32_t formatIndex = 0;
  // The name as given to RegisterIEXPlugin; FindIEXPlugin compares only its last path component.
  std::string fileName;
};

// A function-local static, built on first use. Entries are held by unique_ptr, so their addresses
// stay fixed while the vector grows. RegisterIEXPlugin relies on that when it keeps a reference
// across push_back.
std::vector<std::unique_ptr<TIEIOPlugin>>& Plugins() {
  static std::vector<std::unique_ptr<TIEIOPlugin>> list;
  return list;
}

// Linear search by id; null for an id no entry has, for example after UnregisterIEXPlugins has
// cleared the list.
TIEIOPlugin* FindPlugin(TIEFormatId id) {
  for (auto& p : Plugins())
    if (p->formatId == id) return p.get();
  return nullptr;
}

// At most this many formats are taken from one library.
constexpr int kMaxFormatsPerLibrary = 256;

// The lock of a call sequence into a plug-in format (none when free-threaded).
class TPluginLock {
 public:
  // Locks for the whole scope and unlocks in the destructor, so the mutex is released even when a
  // plug-in call throws.
  explicit TPluginLock(TIEIOPlugin& p) : m_(p.lock.get()) {
    if (m_) m_->lock();
  }
  ~TPluginLock() {
    if (m_) m_->unlock();
  }

 private:
  std::mutex* m_;
};

// What the callbacks reach: the progress record, the stream, the parameters.
struct TPluginContext {
  // Each pointer may be null. The detector fills only the stream, so in that case the progress and
  // parameter callbacks return at once.
  const TIEProgressRec* progress = nullptr;
  TStream* stream = nullptr;
  TIOParamsVals* params = nullptr;
  // Set by CbWrite on a short or throwing write; IEXPluginWrite aborts on it after the sequence
  // ends.
  bool writeFailed = false;
};

// ---- host callbacks: C functions that never let an exception out -----------------------

extern "C" {
static void CbProgress(int32_t percent, void* context) {
  auto* c = static_cast<TPluginContext*>(context);
  try {
    if (c && c->progress) c->progress->Report(percent);
  } catch (...) {
  }
}
static int32_t CbRead(void* buffer, int32_t count, void* context) {
  auto* c = static_cast<TPluginContext*>(context);
  if (!c || !c->stream || !buffer || count <= 0) return 0;
  try {
    // A negative count from the stream is reported as 0 bytes. Since Read was asked for count
    // bytes, the narrowing back to int32 keeps the value.
    return int32_t(std::max<int64_t>(0, c->stream->Read(buffer, count)));
  } catch (...) {
    return 0;
  }
}
static int32_t CbWrite(const void* buffer, int32_t count, void* context) {
  auto* c = static_cast<TPluginContext*>(context);
  if (!c || !c->stream || !buffer || count <= 0) return 0;
  try {
    const int64_t n = c->stream->Write(buffer, count);
    // A partial write still returns what was written, but the whole save is then marked failed.
    if (n < count) c->writeFailed = true;
    return int32_t(std::max<int64_t>(0, n));
  } catch (...) {
    c->writeFailed = true;
    return 0;
  }
}
static void CbSeek(int64_t position, void* context) {
  auto* c = static_cast<TPluginContext*>(context);
  if (!c || !c->stream) return;
  try {
    // As asked, also before the start: the stream then gives nothing, as it
    // would to any reader standing there.
    c->stream->SetPosition(position);
  } catch (...) {
  }
}
static int64_t CbTell(void* context) {
  auto* c = static_cast<TPluginContext*>(context);
  try {
    return c && c->stream ? c->stream->Position() : 0;
  } catch (...) {
    return 0;
  }
}
static int64_t CbSize(void* context) {
  auto* c = static_cast<TPluginContext*>(context);
  try {
    return c && c->stream ? c->stream->Size() : 0;
  } catch (...) {
    return 0;
  }
}
static void CbGetParameter(const char* name, char* buffer, int32_t bufferSize, void* context) {
  auto* c = static_cast<TPluginContext*>(context);
  if (!c || !c->params || !name || !buffer || bufferSize <= 0) return;
  try {
    const std::string text = c->params->GetProperty(name);
    // Truncates to fit with room for the terminator: bufferSize 4 and text "hello" give "hel"
    // followed by a zero byte.
    const size_t n = std::min(text.size(), size_t(bufferSize) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  } catch (...) {
    // bufferSize is at least 1 here, so on failure the caller still gets a terminated empty
    // string.
    buffer[0] = 0;
  }
}
static void CbSetParameter(const char* name, const char* value, void* context) {
  auto* c = static_cast<TPluginContext*>(context);
  if (!c || !c->params || !name || !value) return;
  try {
    c->params->SetProperty(name, value);
  } catch (...) {
  }
}
}

void InstallCallbacks(TIEIOPlugin& p, IEXHandle h, TPluginContext& c) {
  // The context pointer goes in last and is handed back to each callback. Every caller keeps its
  // context alive until after Finalize.
  p.SetCallBacks(h, CbProgress, CbRead, CbWrite, CbSeek, CbTell, CbSize, CbGetParameter, CbSetParameter, &c);
}

int32_t InfoInt(TIEIOPlugin& p, IEXHandle h, int32_t code, int32_t fallback = 0) {
  // GetInfo gives a pointer to the value or null. For example, a library that does not answer
  // IEX_INFO_FORMATCOUNT yields the fallback 1 at registration.
  const auto* v = static_cast<const int32_t*>(p.GetInfo(h, code));
  return v ? *v : fallback;
}

std::string InfoText(TIEIOPlugin& p, IEXHandle h, int32_t code) {
  const auto* v = static_cast<const char*>(p.GetInfo(h, code));
  if (!v) return {};
  std::string s;
  // Stops at the first zero byte or after kIEFormatTextMax characters, so an unterminated string
  // is never read past that bound.
  for (size_t i = 0; i < kIEFormatTextMax && v[i]; ++i) s.push_back(v[i]);
  return s;
}

// Bits per sample and samples per pixel of a layout code; a code the
// interface does not list leaves both as they were.
void SampleShape(int32_t layout, int32_t& bits, int32_t& samples) {
  // Codes 2 and 3 share one shape. For example, code 7 gives 8 bits and 4 samples; code 9 changes
  // neither value.
  switch (layout) {
    case 1: bits = 1, samples = 1; break;
    case 2:
    case 3: bits = 8, samples = 1; break;
    case 4: bits = 16, samples = 1; break;
    case 5: bits = 8, samples = 3; break;
    case 6: bits = 32, samples = 1; break;
    case 7: bits = 8, samples = 4; break;
    case 8: bits = 16, samples = 3; break;
    default: break;
  }
}

// The host's own EXIF read before a plug-in read: DPI from the EXIF
// resolution; the stream ends at position 0.
void HostReadsExif(TStream& stream, TIOParamsVals& params) {
  // FindTIFFHeader counts from the current position, so starting at 0 makes its result an absolute
  // offset that can be passed straight to SetPosition.
  stream.SetPosition(0);
  const int64_t tiff = FindTIFFHeader(stream);
  if (tiff < 0) {
    ReadCRWInfo(stream, params);
  } else {
    stream.SetPosition(tiff);
    // The TIFF reader gives the resolution in dots per inch (centimetres
    // already converted), and the EXIF resolutions follow it.
    ReadEXIFFromRawStream(stream, params);
  }
  // ExecuteRead then starts from the beginning, whatever the EXIF reading consumed.
  stream.SetPosition(0);
}

// Copies the plug-in's rows into the picture; false when no rows came or
// their size and layout cannot make a picture.
bool ReceivePixels(TIEIOPlugin& p, IEXHandle h, TIEBitmap& bitmap, TIOParamsVals& params, int32_t width,
                   int32_t height, int32_t layoutCode) {
  const uint8_t* pixels = static_cast<const uint8_t*>(p.GetInfo(h, IEX_INFO_PIXELS));
  if (!pixels) return false;
  // The range check comes before the cast, so only the eight listed layout codes become
  // TIEPixelLayout values.
  if (layoutCode < 1 || layoutCode > 8 || !PictureSizeAllowed(width, height)) return false;
  const auto layout = static_cast<TIEPixelLayout>(layoutCode);
  const int64_t rowBytes = CalcRowLength(width, IELayoutBitsPerPixel(layout), 8);
  int64_t total = 0;
  // Rows are taken as packed blocks of rowBytes each, one after another. A width and height whose
  // byte total overflows is refused rather than wrapped.
  if (!CheckedMul(rowBytes, height, total)) return false;
  // The pixels land in bitmap as they are when native formats are asked for or the layout is ieBW1
  // or ieRGB24. Any other layout is staged in temp and converted to ieRGB24 afterwards.
  const bool direct = params.ISNATIVEPIXELFORMAT || layout == ieBW1 || layout == ieRGB24;
  TIEBitmap temp;
  TIEBitmap& target = direct ? bitmap : temp;
  target.Allocate(width, height, layout);
  if (layout == iePalette8)
    for (int i = 0; i < 256; ++i) target.SetPaletteEntry(i, uint32_t(i) * 0x010101u);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + size_t(y) * size_t(rowBytes);
    uint8_t* dst = target.GetScanline(y);
    if (layout == ieRGB24) {
      CopySwapRB(dst, src, width);  // the plug-in gives red first
    } else {
      std::memcpy(dst, src, size_t(rowBytes));
    }
  }
  if (!direct) {
    bitmap.Allocate(width, height, ieRGB24);
    bitmap.CopyAndConvertFormat(&temp);
  }
  return true;
}

}  // namespace

// ---- registration ----------------------------------------------------------------------------

bool FindIEXPlugin(const std::string& fileName) {
  const std::string name = std::filesystem::path(fileName).filename().string();
  for (auto& p : Plugins())
    if (std::filesystem::path(p->fileName).filename().string() == name) return true;
  return false;
}

int IEXPluginCount() { return int(Plugins().size()); }

std::string IEXPluginFileName(TIEFormatId id) {
  const TIEIOPlugin* p = FindPlugin(id);
  return p ? p->fileName : std::string();
}

TIEFormatId RegisterIEXPlugin(const std::string& fileName) {
  // A library whose base name is already registered is not loaded again and yields 0.
  if (FindIEXPlugin(fileName)) return 0;
  TIEFormatId result = 0;
  // count starts at 1 so the first pass runs. After that it is whatever the first Initialize
  // reported, and the loop is capped at kMaxFormatsPerLibrary either way.
  int count = 1;
  for (int i = 0; i < count && i < kMaxFormatsPerLibrary; ++i) {
    auto plugin = std::make_unique<TIEIOPlugin>();
    plugin->library = TDynamicLibrary::Load(fileName);
    // Any failure breaks out of the loop. Formats registered in earlier passes stay, and the id of
    // the last one is still returned.
    if (!plugin->library) break;
    TDynamicLibrary& lib = *plugin->library;
    plugin->ExecuteRead = reinterpret_cast<IEX_ExecuteRead_t>(lib.Symbol("IEX_ExecuteRead"));
    plugin->ExecuteWrite = reinterpret_cast<IEX_ExecuteWrite_t>(lib.Symbol("IEX_ExecuteWrite"));
    plugin->ExecuteTry = reinterpret_cast<IEX_ExecuteTry_t>(lib.Symbol("IEX_ExecuteTry"));
    plugin->AddParameter = reinterpret_cast<IEX_AddParameter_t>(lib.Symbol("IEX_AddParameter"));
    plugin->SetCallBacks = reinterpret_cast<IEX_SetCallBacks_t>(lib.Symbol("IEX_SetCallBacks"));
    plugin->Initialize = reinterpret_cast<IEX_Initialize_t>(lib.Symbol("IEX_Initialize"));
    plugin->Finalize = reinterpret_cast<IEX_Finalize_t>(lib.Symbol("IEX_Finalize"));
    plugin->GetInfo = reinterpret_cast<IEX_GetInfo_t>(lib.Symbol("IEX_GetInfo"));
    plugin->SetInfo = reinterpret_cast<IEX_SetInfo_t>(lib.Symbol("IEX_SetInfo"));
    if (!plugin->ExecuteRead || !plugin->ExecuteWrite || !plugin->ExecuteTry || !plugin->AddParameter ||
        !plugin->SetCallBacks || !plugin->Initialize || !plugin->Finalize || !plugin->GetInfo || !plugin->SetInfo)
      break;
    TIEFormatRecord record;
    IEXHandle h = 0;
    try {
      h = plugin->Initialize(i);
      // A reported count of 0 becomes 1, and 1000 becomes 256.
      count = std::clamp(InfoInt(*plugin, h, IEX_INFO_FORMATCOUNT, 1), 1, kMaxFormatsPerLibrary);
      record.FullName = InfoText(*plugin, h, IEX_INFO_FORMATNAME);
      record.Extensions = InfoText(*plugin, h, IEX_INFO_EXTENSIONS);
      plugin->capabilities = InfoInt(*plugin, h, IEX_INFO_CAPABILITIES);
    } catch (...) {
      break;  // a library that raises while describing itself is not taken
    }
    plugin->fileName = fileName;
    plugin->formatIndex = i;
    // Ids follow the list length, so they run consecutively across libraries: the third entry in
    // the list gets ioPluginFirst + 2.
    plugin->formatId = ioPluginFirst + TIEFormatId(Plugins().size());
    const TIEFormatId id = plugin->formatId;
    record.FileType = id;
    record.Internal = false;
    record.DialogPage = 0;
    if (plugin->capabilities & IEX_CAN_READ) {
      // The lambdas capture only the id and look the plug-in up at call time. A record that
      // outlives UnregisterIEXPlugins then reaches no plug-in, and its read aborts.
      record.ReadFunction = [id](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool preview, TIEProgressRec& r) {
        IEXPluginRead(id, s, b, p, preview, r);
      };
      // Detection is offered only for formats that can be read.
      record.DetectFunction = [id](TStream& s, TIEFormatId) { return IEXPluginDetect(id, s); };
    }
    if (plugin->capabilities & IEX_CAN_WRITE)
      record.WriteFunction = [id](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) {
        IEXPluginWrite(id, s, b, p, r);
      };
    if (!(plugin->capabilities & IEX_FREE_THREADED)) plugin->lock = std::make_unique<std::mutex>();
    // The reference is taken before the move. The unique_ptr keeps the object where it is, so
    // added stays valid after push_back.
    TIEIOPlugin& added = *plugin;
    Plugins().push_back(std::move(plugin));
    AddFileFormat(record);
    result = id;
    // The working handle is closed once the format stands registered.
    try {
      added.Finalize(h);
    } catch (...) {
      // The format is already in both lists at this point, so a Finalize that throws leaves it
      // registered but stops later formats.
      break;
    }
  }
  return result;
}

void UnregisterIEXPlugins() {
  // Records leave the registry before the list is cleared, which destroys the entries and their
  // library handles.
  for (auto& p : Plugins()) RemoveFileFormat(p->formatId);
  Plugins().clear();
}

// ---- reading, detection, writing ------------------------------------------------------------

void IEXPluginRead(TIEFormatId id, TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress) {
  TIEIOPlugin* p = FindPlugin(id);
  if (!p) {
    progress.Abort();
    return;
  }
  // A thumbnail read: the preview the host finds, else the picture.
  if (params.GETTHUMBNAIL) {
    // Any thumbnail left from an earlier read is dropped first, so only one found by this preview
    // pass can be taken.
    if (params.EXIF_THUMBNAIL) params.EXIF_THUMBNAIL->FreeImage(true);
    params.SetGetThumbnail(false);
    // The nested call runs before this call takes the lock; std::mutex is not recursive, so
    // locking twice here would not work. It clears GETTHUMBNAIL so the nested call does not
    // recurse again.
    IEXPluginRead(id, stream, bitmap, params, true, progress);
    params.SetGetThumbnail(true);
    if (params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty()) {
      bitmap.Assign(params.EXIF_THUMBNAIL.get());
      // The thumbnail is the picture: a preview pass that gave no size of
      // its own does not fail the read.
      if (progress.Aborting) *progress.Aborting = false;
      if (progress.Reason) progress.Reason->clear();
      return;
    }
    // No thumbnail was found, so the normal read runs next from the start, using the caller's own
    // preview flag.
    stream.SetPosition(0);
  }
  TPluginLock lock(*p);
  // The plug-in's reads and HostReadsExif both go through this wrapper, so both see the same
  // position.
  TIEBufferedReadStream buffered(stream, 8192);
  TPluginContext context;
  context.progress = &progress;
  context.stream = &buffered;
  context.params = &params;
  // A preview pass that found nothing does not fail the full read.
  if (progress.Aborting) *progress.Aborting = false;
  if (progress.Reason) progress.Reason->clear();
  IEXHandle h = 0;
  bool picture = false;
  try {
    h = p->Initialize(p->formatIndex);
    InstallCallbacks(*p, h, context);
    if (InfoInt(*p, h, IEX_INFO_HOSTREADSEXIF) != 0) HostReadsExif(buffered, params);
    // A preview pass passes -1 and a full read passes 0.
    p->ExecuteRead(h, preview ? -1 : 0);
    const int32_t width = InfoInt(*p, h, IEX_INFO_WIDTH);
    const int32_t height = InfoInt(*p, h, IEX_INFO_HEIGHT);
    const int32_t layout = InfoInt(*p, h, IEX_INFO_LAYOUT);
    params.WIDTH = width;
    params.HEIGHT = height;
    // A layout code outside the listed ones leaves the earlier BITSPERSAMPLE and SAMPLESPERPIXEL
    // in place.
    SampleShape(layout, params.BITSPERSAMPLE, params.SAMPLESPERPIXEL);
    params.FreeColorMap();
    if (preview)
      picture = width > 0 && height > 0;
    else if (width > 0 && height > 0)
      picture = ReceivePixels(*p, h, bitmap, params, width, height, layout);
    p->Finalize(h);
  } catch (...) {
    picture = false;
    try {
      // A handle of 0 is taken to mean Initialize never returned, so there is nothing to finalize.
      if (h) p->Finalize(h);
    } catch (...) {
    }
  }
  // The only failure signal: the bitmap may be empty or partly filled.
  if (!picture) progress.Abort();
}

bool IEXPluginDetect(TIEFormatId id, TStream& stream) {
  TIEIOPlugin* p = FindPlugin(id);
  if (!p) return false;
  TPluginLock lock(*p);
  TPluginContext context;
  // Only the stream is filled in, so a plug-in's progress and parameter callbacks do nothing
  // during detection. The position is left wherever the plug-in's test put it.
  context.stream = &stream;
  int32_t r = 0;
  try {
    const IEXHandle h = p->Initialize(p->formatIndex);
    InstallCallbacks(*p, h, context);
    // Any nonzero result counts as recognised; an exception counts as not recognised.
    r = p->ExecuteTry(h);
    p->Finalize(h);
  } catch (...) {
    r = 0;
  }
  return r != 0;
}

void IEXPluginWrite(TIEFormatId id, TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIEProgressRec& progress) {
  TIEIOPlugin* p = FindPlugin(id);
  if (!p) {
    progress.Abort();
    return;
  }
  TPluginContext context;
  context.progress = &progress;
  context.stream = &stream;
  context.params = &params;
  // A flag left set by an earlier operation does not fail this write.
  if (progress.Aborting) *progress.Aborting = false;
  TPluginLock lock(*p);
  try {
    int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    // Only the low seven bits of the pixel format are sent as the layout code.
    int32_t layout = int32_t(bitmap.GetPixelFormat()) & 0x7F;
    const IEXHandle h = p->Initialize(p->formatIndex);
    InstallCallbacks(*p, h, context);
    p->SetInfo(h, IEX_INFO_WIDTH, &width);
    p->SetInfo(h, IEX_INFO_HEIGHT, &height);
    p->SetInfo(h, IEX_INFO_LAYOUT, &layout);
    // The rows are packed with the same row length ReceivePixels expects. An ieRGB24 picture is
    // swapped to red first, mirroring the read.
    const int64_t rowBytes = CalcRowLength(width, IELayoutBitsPerPixel(bitmap.GetPixelFormat()), 8);
    // A negative height gives an empty block rather than a huge allocation.
    std::vector<uint8_t> rows(size_t(rowBytes) * size_t(std::max(height, 0)));
    for (int y = 0; y < height; ++y) {
      uint8_t* dst = rows.data() + size_t(y) * size_t(rowBytes);
      if (bitmap.GetPixelFormat() == ieRGB24)
        CopySwapRB(dst, bitmap.GetScanline(y), width);
      else
        std::memcpy(dst, bitmap.GetScanline(y), size_t(rowBytes));
    }
    p->SetInfo(h, IEX_INFO_PIXELS, rows.data());
    p->ExecuteWrite(h);
    // The rows belong to the write alone: they are gone before the handle
    // is closed.
    std::vector<uint8_t>().swap(rows);
    p->Finalize(h);
  } catch (...) {
    progress.Abort();
  }
  // Checked after the lock is released, because a short write is only recorded in the context
  // while ExecuteWrite runs.
  if (context.writeFailed) progress.Abort();
}
