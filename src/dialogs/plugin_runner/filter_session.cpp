/*
 * Runs one filter plug-in in process: Run loads the library, fills the filter record with
 * callbacks and picture geometry, and drives the parameters, prepare, start, continue and finish
 * selectors. The C callbacks reach the session through the static current_ pointer set in Run.
 * Each AdvanceState turns the rectangles the plug-in asks for into input, output and mask tiles
 * taken from the backup picture. Each output tile is written into Pixels, blended through the mask
 * when autoMask is set, before the next tile replaces it or before finish. Buffers and handles the
 * plug-in allocates are tracked in sets and freed by the destructor.
 */
#include "dialogs/plugin_runner/filter_session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

// Set by Run before the first call into the plug-in; the callbacks below dereference it without a
// check.
TFilterSession* TFilterSession::current_ = nullptr;

namespace {

// Dummy bytes before or after a pixel's planes; more than this is a broken block.
constexpr int32_t kMaxDummyPlanes = 16;

// Zero-width and inverted rectangles both count as empty; the run loop stops once all three
// request rectangles are empty.
bool IsEmpty(const PSRect& r) { return r.right <= r.left || r.bottom <= r.top; }

PSRect Clip(const PSRect& r, int32_t width, int32_t height) {
  // The field order is top, left, bottom, right; e.g. {-5, 10, 50, 300} on a 200 x 40 picture
  // becomes {0, 10, 40, 200}.
  PSRect c{std::max(r.top, 0), std::max(r.left, 0), std::min(r.bottom, height), std::min(r.right, width)};
  // A rectangle wholly outside the picture becomes the all-zero rect, so later size arithmetic
  // never goes negative.
  if (IsEmpty(c)) return {0, 0, 0, 0};
  return c;
}

bool Within(const PSRect& inner, const PSRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The step of a 16.16 rate: its integer part, 1 when that is 0; 0 for a
// negative rate.
int32_t StepOf(PSFixed rate) {
  if (rate < 0) return 0;
  // E.g. rate 0x00020000 gives step 2, while 0x00008000 has integer part 0 and becomes 1, so a
  // rate below one reads at full resolution.
  const int32_t step = rate >> 16;
  return step == 0 ? 1 : step;
}

// The weighted combination of a filtered and an unchanged byte, the mask
// value m giving the filtered byte's share.
inline uint8_t Combine(int filtered, int unchanged, int m) {
  // Rounded division by 255: m 255 gives the filtered byte and m 0 the unchanged one; filtered
  // 200, unchanged 100 and m 128 give (25600 + 12700 + 127) / 255 = 150.
  return uint8_t((filtered * m + unchanged * (255 - m) + 127) / 255);
}

// Runs body(first, last) over bands of the rows, on several threads when
// there is enough to copy; each row is handled alone, so the split does not
// change the result.
void ForRowBands(size_t rows, size_t bytesPerRow, const std::function<void(size_t, size_t)>& body) {
  // At most 8 threads and never more than rows; hardware_concurrency may return 0, hence the max
  // with 1.
  const size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, rows});
  // A copy under 1 MiB runs on the calling thread alone.
  if (threads <= 1 || rows * bytesPerRow < (size_t(1) << 20)) {
    body(0, rows);
    return;
  }
  std::vector<std::thread> pool;
  const size_t band = (rows + threads - 1) / threads;
  // Workers take the bands after the first, and the calling thread does band 0 itself before
  // joining them; e.g. 10 rows on 4 threads gives band 3, so the workers get rows 3-6, 6-9 and
  // 9-10.
  for (size_t first = band; first < rows; first += band)
    pool.emplace_back(body, first, std::min(rows, first + band));
  body(0, std::min(rows, band));
  for (std::thread& t : pool) t.join();
}

// The C entry points of the suites and callbacks: each finds the session of
// the running plug-in.
uint8_t AbortCallback() { return TFilterSession::Current()->TestAbort(); }
void ProgressCallback(int32_t done, int32_t total) { TFilterSession::Current()->Progress(done, total); }
int16_t AdvanceStateCallback() { return TFilterSession::Current()->AdvanceState(); }
int16_t ColorServicesCallback(PSColorServicesInfo* info) { return TFilterSession::Current()->ColorServices(info); }
int16_t DisplayPixelsCallback(const PSPixelMap* source, const PSRect* rect, int32_t row, int32_t column,
                              void* context) {
  return TFilterSession::Current()->DisplayPixels(source, rect, row, column, context);
}
int16_t BufferAllocateCallback(int32_t size, PSBufferID* buffer) {
  return TFilterSession::Current()->BufferAllocate(size, buffer);
}
void* BufferLockCallback(PSBufferID buffer, uint8_t) { return TFilterSession::Current()->BufferLock(buffer); }
// Nothing to do: buffer memory never moves while it is allocated.
void BufferUnlockCallback(PSBufferID) {}
void BufferReleaseCallback(PSBufferID buffer) { TFilterSession::Current()->BufferRelease(buffer); }
int32_t BufferSpaceCallback() { return ReportedMemory(); }
PSHandle HandleNewCallback(int32_t size) { return TFilterSession::Current()->HandleNew(size); }
void HandleDisposeCallback(PSHandle h) { TFilterSession::Current()->HandleDispose(h); }
int32_t HandleSizeCallback(PSHandle h) { return TFilterSession::Current()->HandleSize(h); }
int16_t HandleSetSizeCallback(PSHandle h, int32_t size) { return TFilterSession::Current()->HandleSetSize(h, size); }
void* HandleLockCallback(PSHandle h, uint8_t) { return TFilterSession::Current()->HandleLock(h); }
void HandleUnlockCallback(PSHandle h) { TFilterSession::Current()->HandleUnlock(h); }
void HandleRecoverSpaceCallback(int32_t) {}

// The floating-point state every call into the plug-in starts with: all
// exceptions masked, round to nearest, full precision.
void SetPluginFloatingPoint() { std::fesetenv(FE_DFL_ENV); }

}  // namespace

int32_t ReportedMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0x7FFFFFFF;
  const uint64_t bytes = uint64_t(pages) * uint64_t(pageSize);
  // Capped because the record's fields are 32-bit signed; e.g. 16 GiB reports 0x7FFFFFFF.
  return int32_t(std::min<uint64_t>(bytes, 0x7FFFFFFF));
}

TFilterSession::TFilterSession(const TSessionSetup& setup, const TSessionPicture& picture, TSessionLink& link)
    : setup_(setup), picture_(picture), link_(link) {}

TFilterSession::~TFilterSession() {
  // Frees every buffer and handle the plug-in left allocated; ones it released or disposed were
  // already removed from the sets.
  for (PSBufferID b : buffers_) {
    std::free(b->Data);
    delete b;
  }
  for (PSHandle h : handles_) {
    std::free(h->Data);
    delete h;
  }
  // The library stays loaded: the process ends right after the run, and
  // code of the plug-in may still be registered somewhere (atexit).
  if (current_ == this) current_ = nullptr;
}

void TFilterSession::FillRecord() {
  PSFilterRecord& r = record_;
  // Zeroes every field first, so any field the host does not set reads as 0 or null.
  r = PSFilterRecord{};
  const int32_t w = picture_.Width, h = picture_.Height;
  r.abortProc = AbortCallback;
  r.progressProc = ProgressCallback;
  r.advanceState = AdvanceStateCallback;
  r.colorServices = ColorServicesCallback;
  r.displayPixels = DisplayPixelsCallback;

  bufferProcs_ = PSBufferProcs{2, 5, BufferAllocateCallback, BufferLockCallback, BufferUnlockCallback,
                               BufferReleaseCallback, BufferSpaceCallback};
  handleProcs_ = PSHandleProcs{2,
                               7,
                               HandleNewCallback,
                               HandleDisposeCallback,
                               HandleSizeCallback,
                               HandleSetSizeCallback,
                               HandleLockCallback,
                               HandleUnlockCallback,
                               HandleRecoverSpaceCallback};
  r.bufferProcs = &bufferProcs_;
  r.handleProcs = &handleProcs_;
  r.hostProc = nullptr;

  r.imageSize = {h, w};
  r.wholeSize = {h, w};
  r.planes = 3;
  r.filterRect = {0, 0, h, w};
  r.imageHRes = r.imageVRes = 72 * PS_FIXED_ONE;
  r.imageMode = psModeRGB;
  r.depth = 8;
  r.filterCase = psCaseFlatImageWithSelection;
  r.dummyPlaneValue = -1;
  r.isFloating = 0;
  // autoMask is set only when there is a mask, and it is what makes WriteBackOutput blend the
  // output with the backup.
  r.haveMask = picture_.Mask ? 1 : 0;
  r.autoMask = picture_.Mask && setup_.AutoMask ? 1 : 0;
  r.cannotUndo = 1;
  r.inNonLayerPlanes = r.outNonLayerPlanes = r.absNonLayerPlanes = 3;
  r.inTileHeight = r.outTileHeight = r.maskTileHeight = r.absTileHeight = h;
  r.inTileWidth = r.outTileWidth = r.maskTileWidth = r.absTileWidth = w;
  for (int i = 0; i < 4; ++i) {
    r.backColor[i] = uint8_t(setup_.BackColor >> (8 * i));
    r.foreColor[i] = uint8_t(setup_.ForeColor >> (8 * i));
  }
  r.hostSig = PS_HOST_SIGNATURE;
  r.monitor = PSMonitor{0x0001CCCC, 0x0000A000, 0x00005709, 0x000047AE, 0x00009851,
                        0x000027AE, 0x000011EB, 0x0000500D, 0x00005439, 0x00008000};
  platformData_.hostWindow = setup_.HostWindow;
  r.platformData = &platformData_;
  r.maxSpace = ReportedMemory();
  // Cleared on each fill so that no stale message is reported; Run reads it up to its first zero
  // byte.
  std::memset(errorText_, 0, sizeof errorText_);
  r.errorString = errorText_;
  r.errorStringSize = int32_t(sizeof errorText_);
}

int16_t TFilterSession::CallPlugin(int16_t selector) {
  int16_t result = 0;
  // Every entry into the plug-in starts from the default floating-point environment, whatever the
  // host or an earlier call left; Run restores the saved one at the end.
  SetPluginFloatingPoint();
  // data_ is passed by address, so the plug-in can keep its own value in it between selectors.
  entry_(selector, &record_, &data_, &result);
  return result;
}

TSessionResult TFilterSession::Run() {
  TSessionResult out;
  // RTLD_NOW resolves every symbol at load, so a missing import fails here as outNotLoaded rather
  // than in the middle of the run.
  library_ = dlopen(setup_.Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    out.Outcome = psrunner::outNotLoaded;
    const char* e = dlerror();
    out.Message = e ? e : "";
    return out;
  }
  entry_ = reinterpret_cast<PSFilterEntry>(dlsym(library_, setup_.EntryPoint.c_str()));
  if (!entry_) {
    out.Outcome = psrunner::outNotLoaded;
    out.Message = "no entry point " + setup_.EntryPoint;
    return out;
  }

  // Made current only once the entry point is found; the early returns above leave current_
  // untouched.
  current_ = this;
  std::fenv_t saved;
  // Saved here and restored just before the return, because each CallPlugin overwrites the
  // environment.
  std::fegetenv(&saved);
  FillRecord();
  // Repeating the last run hands back the parameters and the data slot as
  // the plug-in left them; otherwise both start empty.
  data_ = 0;
  if (setup_.ExecuteLast) {
    const auto restore = [this](const std::vector<uint8_t>& bytes) {
      // The restored blocks are ordinary session handles, so the plug-in may resize or dispose
      // them, and the destructor frees them.
      PSHandle h = HandleNew(int32_t(bytes.size()));
      if (h && !bytes.empty()) std::memcpy(h->Data, bytes.data(), bytes.size());
      return h;
    };
    if (setup_.HasParameters) record_.parameters = restore(setup_.Parameters);
    if (setup_.HasData) data_ = reinterpret_cast<intptr_t>(restore(setup_.Data));
  }

  // Each step's result: an error result is an error even when the user has
  // asked to stop; otherwise a cancel or the user's abort ends the run
  // quietly (the finish selector still runs), and 0 goes on.
  bool cancelled = false;
  int16_t error = 0;
  auto check = [&](int16_t result) {
    if (result < 0 && result != psUserCanceled) {
      error = result;
      return false;
    }
    // An abort request is checked after every successful step, so the user can stop between tiles
    // even when the plug-in never calls the abort callback.
    if (result != psNoErr || link_.AbortRequested()) {
      cancelled = true;
      return false;
    }
    return true;
  };

  // Repeating the last run skips the parameters selector and relies on the parameters handle
  // restored above.
  bool ok = setup_.ExecuteLast || check(CallPlugin(psSelectorParameters));
  ok = ok && check(CallPlugin(psSelectorPrepare));
  ok = ok && check(CallPlugin(psSelectorStart));
  if (ok) {
    link_.Progress(0, 1);
    // The plug-in drives the loop: each continue call sets the next in, out and mask rectangles,
    // and the run ends when all three are empty.
    while (ok && (!IsEmpty(record_.inRect) || !IsEmpty(record_.outRect) || !IsEmpty(record_.maskRect))) {
      // AdvanceState comes first, so the data pointers for the rectangles set by start or by the
      // previous continue are ready before the plug-in reads them.
      const int16_t advanced = AdvanceState();
      ok = check(advanced) && check(CallPlugin(psSelectorContinue));
    }
  }
  if (ok) {
    // An output tile is written only when the next one replaces it, so the last one is written
    // here before finish.
    WriteBackOutput();
    link_.Progress(1, 1);
    // check turns an error or a cancel from finish into the outcome, though the output is already
    // in the picture.
    check(CallPlugin(psSelectorFinish));
  } else if (cancelled) {
    const int16_t finish = CallPlugin(psSelectorFinish);
    // On a cancelled run only a real error from finish changes the outcome, turning the cancel
    // into a plug-in error.
    if (finish < 0 && finish != psUserCanceled) error = finish, cancelled = false;
  }

  if (error != 0) {
    out.Outcome = psrunner::outPluginError;
    out.Code = error;
  } else {
    out.Outcome = cancelled ? psrunner::outCancelled : psrunner::outDone;
  }
  // strnlen keeps the copy within the buffer even when the plug-in filled it without a terminating
  // zero.
  out.ErrorString.assign(errorText_, strnlen(errorText_, sizeof errorText_));
  // Parameters are kept on the same terms as the data slot below: only when they are one of the
  // host's blocks.
  if (IsHandle(record_.parameters)) {
    out.HasParameters = true;
    const auto* p = static_cast<const uint8_t*>(record_.parameters->Data);
    out.Parameters.assign(p, p + record_.parameters->Size);
  }
  // Only a block of the host can live on past this process; any other value
  // in the slot (an address of the plug-in's own) would point nowhere in the
  // next runner, so the next run starts without it.
  if (const auto slot = reinterpret_cast<PSHandle>(data_); IsHandle(slot)) {
    out.HasData = true;
    const auto* d = static_cast<const uint8_t*>(slot->Data);
    out.Data.assign(d, d + slot->Size);
  }
  std::fesetenv(&saved);
  return out;
}

// --- Tiles ---------------------------------------------------------------------------------------

bool TFilterSession::CheckLayout(const TLayout& l) {
  // Lo..Hi must be a non-empty subrange of the three planes 0 to 2, with at most kMaxDummyPlanes
  // dummy bytes on each side; e.g. Lo 1, Hi 1, Pre 1, Post 0 gives 2 bytes per pixel, a dummy and
  // then plane 1.
  return l.Lo >= 0 && l.Hi <= 2 && l.Lo <= l.Hi && l.Pre >= 0 && l.Pre <= kMaxDummyPlanes && l.Post >= 0 &&
         l.Post <= kMaxDummyPlanes;
}

void TFilterSession::FetchTile(TTile& tile, const PSRect& r, int32_t step, const TLayout& l) {
  const int32_t columns = l.Columns();
  const size_t w = size_t(r.right - r.left), h = size_t(r.bottom - r.top);
  // The rectangle lies within the picture, so the size is bounded by it.
  tile.Buffer.resize(w * h * size_t(columns));
  if (l.Pre > 0 || l.Post > 0) std::fill(tile.Buffer.begin(), tile.Buffer.end(), uint8_t(0));
  tile.Rect = r;
  tile.Step = step;
  tile.Lo = l.Lo, tile.Hi = l.Hi, tile.Pre = l.Pre, tile.Post = l.Post;
  tile.RowBytes = int32_t(w) * columns;
  tile.Valid = true;
  // The tile is in scaled coordinates: tile row y reads backup row (top + y) * step and tile
  // column x reads column (left + x) * step, so step 2 samples every other pixel.
  const size_t stride = size_t(picture_.Width) * 3, pixel = size_t(step) * 3;
  // All three planes at step 1 have the same layout as a backup row, so one memcpy per row is
  // enough.
  const bool plain = l.Lo == 0 && l.Hi == 2 && l.Pre == 0 && l.Post == 0 && step == 1;
  ForRowBands(h, w * 3, [&](size_t first, size_t last) {
    for (size_t y = first; y < last; ++y) {
      const uint8_t* src = picture_.Backup + (size_t(r.top) + y) * size_t(step) * stride + size_t(r.left) * pixel;
      uint8_t* dst = tile.Buffer.data() + y * size_t(tile.RowBytes);
      if (plain) {
        std::memcpy(dst, src, w * 3);
        continue;
      }
      for (size_t x = 0; x < w; ++x, src += pixel, dst += columns)
        for (int32_t p = l.Lo; p <= l.Hi; ++p) dst[l.Pre + p - l.Lo] = src[p];
    }
  });
}

int16_t TFilterSession::PrepareInput() {
  PSFilterRecord& r = record_;
  if (IsEmpty(r.inRect)) return psNoErr;
  const int32_t step = StepOf(r.inputRate);
  const TLayout l{r.inLoPlane, r.inHiPlane, r.inPreDummyPlanes, r.inPostDummyPlanes};
  if (step == 0 || !CheckLayout(l)) return psErrParam;
  // Rounded up: a picture 101 pixels wide at step 2 has 51 scaled columns, the last of which reads
  // column 100.
  const int32_t sw = int32_t((int64_t(picture_.Width) + step - 1) / step);
  const int32_t sh = int32_t((int64_t(picture_.Height) + step - 1) / step);
  const PSRect c = Clip(r.inRect, sw, sh);
  const int32_t columns = l.Columns();
  const bool same = in_.Valid && in_.Step == step && in_.Lo == l.Lo && in_.Hi == l.Hi && in_.Pre == l.Pre &&
                    in_.Post == l.Post;
  // The held input tile is reused when the request lies inside it with the same step and layout,
  // so whatever the plug-in wrote into it stays; otherwise it is fetched again from the backup.
  if (!(same && Within(c, in_.Rect))) FetchTile(in_, c, step, l);
  // inData points at the request's corner inside the larger held tile, and inRowBytes is the held
  // tile's row length.
  const size_t offset = size_t(c.top - in_.Rect.top) * size_t(in_.RowBytes) + size_t(c.left - in_.Rect.left) * columns;
  r.inData = in_.Buffer.empty() ? nullptr : in_.Buffer.data() + offset;
  r.inRowBytes = in_.RowBytes;
  r.inColumnBytes = columns;
  r.inPlaneBytes = 1;
  return psNoErr;
}

int16_t TFilterSession::PrepareOutput() {
  PSFilterRecord& r = record_;
  if (IsEmpty(r.outRect)) return psNoErr;
  const TLayout l{r.outLoPlane, r.outHiPlane, r.outPreDummyPlanes, r.outPostDummyPlanes};
  if (!CheckLayout(l)) return psErrParam;
  // The previous output tile goes into the picture before out_ may be replaced, even when the same
  // tile is handed back.
  WriteBackOutput();
  const PSRect c = Clip(r.outRect, picture_.Width, picture_.Height);
  const int32_t columns = l.Columns();
  // A rectangle within the tile held, with the same planes, gets that tile
  // again as the plug-in left it (like the input tile); the whole held tile
  // is written back again.
  const bool held = out_.Valid && out_.Lo == l.Lo && out_.Hi == l.Hi && out_.Pre == l.Pre && out_.Post == l.Post &&
                    Within(c, out_.Rect);
  // Otherwise the output starts as the unchanged picture, always taken from
  // the backup: the input tile may hold what the plug-in scribbled into it.
  if (!held) FetchTile(out_, c, 1, l);
  outputPending_ = true;
  const size_t offset =
      size_t(c.top - out_.Rect.top) * size_t(out_.RowBytes) + size_t(c.left - out_.Rect.left) * size_t(columns);
  r.outData = out_.Buffer.empty() ? nullptr : out_.Buffer.data() + offset;
  r.outRowBytes = out_.RowBytes;
  r.outColumnBytes = columns;
  r.outPlaneBytes = 1;
  return psNoErr;
}

int16_t TFilterSession::PrepareMask() {
  PSFilterRecord& r = record_;
  // Without a mask, mask requests succeed and leave maskData as it was.
  if (IsEmpty(r.maskRect) || !picture_.Mask) return psNoErr;
  const int32_t step = StepOf(r.maskRate);
  if (step == 0) return psErrParam;
  const int32_t sw = int32_t((int64_t(picture_.Width) + step - 1) / step);
  const int32_t sh = int32_t((int64_t(picture_.Height) + step - 1) / step);
  const PSRect c = Clip(r.maskRect, sw, sh);
  const size_t w = size_t(c.right - c.left), h = size_t(c.bottom - c.top);
  mask_.Buffer.assign(w * h, 0);
  mask_.Rect = c;
  for (size_t y = 0; y < h; ++y) {
    // The mask has one byte per full-resolution pixel and is sampled at the step like the input.
    const uint8_t* src = picture_.Mask + (size_t(c.top) + y) * size_t(step) * size_t(picture_.Width) +
                         size_t(c.left) * size_t(step);
    uint8_t* dst = mask_.Buffer.data() + y * w;
    for (size_t x = 0; x < w; ++x, src += step) dst[x] = *src;
  }
  r.maskData = mask_.Buffer.empty() ? nullptr : mask_.Buffer.data();
  r.maskRowBytes = int32_t(w);
  return psNoErr;
}

void TFilterSession::WriteBackOutput() {
  if (!outputPending_) return;
  outputPending_ = false;
  const PSRect& c = out_.Rect;
  if (IsEmpty(c)) return;
  const size_t w = size_t(c.right - c.left), h = size_t(c.bottom - c.top);
  const size_t stride = size_t(picture_.Width) * 3;
  const int32_t columns = out_.Pre + (out_.Hi - out_.Lo + 1) + out_.Post;
  const bool allPlanes = out_.Lo == 0 && out_.Hi == 2;
  const bool plain = allPlanes && out_.Pre == 0 && out_.Post == 0;
  const bool blend = record_.autoMask && picture_.Mask;
  const size_t words = (size_t(picture_.Width) + 63) / 64;  // per row, so rows never share a word
  // Allocated on the first write-back and kept for the whole run, so it remembers every pixel any
  // output tile has covered.
  if (written_.empty()) written_.assign(words * size_t(picture_.Height), 0);
  ForRowBands(h, w * 3, [&](size_t first, size_t last) {
    for (size_t y = first; y < last; ++y) {
      const size_t at = (size_t(c.top) + y) * stride + size_t(c.left) * 3;
      uint8_t* dst = picture_.Pixels + at;
      const uint8_t* b = picture_.Backup + at;
      const uint8_t* src = out_.Buffer.data() + y * size_t(out_.RowBytes);
      // One word per 64 pixels of a row; e.g. pixel 130 is bit 2 of word 2.
      uint64_t* bits = written_.data() + (size_t(c.top) + y) * words;
      if (plain) {
        std::memcpy(dst, src, w * 3);
      } else if (allPlanes) {
        for (size_t x = 0; x < w; ++x, src += columns) std::memcpy(dst + x * 3, src + out_.Pre, 3);
      } else {
        // A pixel not written before starts as the picture was; one written
        // before keeps the planes this tile does not bring.
        for (size_t x = 0; x < w; ++x, src += columns) {
          const size_t px = size_t(c.left) + x;
          uint8_t* d = dst + x * 3;
          if (!((bits[px / 64] >> (px % 64)) & 1)) std::memcpy(d, b + x * 3, 3);
          for (int32_t p = out_.Lo; p <= out_.Hi; ++p) d[p] = src[out_.Pre + p - out_.Lo];
        }
      }
      // Marked after the copy, so a later tile with fewer planes knows these pixels already hold
      // output.
      for (size_t px = size_t(c.left); px < size_t(c.right); ++px) bits[px / 64] |= uint64_t(1) << (px % 64);
      // Blending mixes the output with the backup by the full-resolution mask, so mask 0 restores
      // the original pixel.
      if (!blend) continue;
      const uint8_t* m = picture_.Mask + (size_t(c.top) + y) * size_t(picture_.Width) + size_t(c.left);
      for (size_t x = 0; x < w; ++x)
        for (size_t k = 0; k < 3; ++k) dst[x * 3 + k] = Combine(dst[x * 3 + k], b[x * 3 + k], m[x]);
    }
  });
  link_.TileWritten(c);
}

// --- Services ------------------------------------------------------------------------------------

int16_t TFilterSession::AdvanceState() {
  // Input, then output, then mask: the first failure returns its error and leaves the later
  // pointers as they were.
  link_.AdvanceState();
  if (int16_t e = PrepareInput()) return e;
  if (int16_t e = PrepareOutput()) return e;
  return PrepareMask();
}

uint8_t TFilterSession::TestAbort() { return link_.AbortRequested() ? 1 : 0; }

int16_t TFilterSession::ColorServices(PSColorServicesInfo* info) {
  if (!info) return psErrParam;
  link_.ColorServices(*info);
  info->infoSize = int32_t(sizeof(PSColorServicesInfo));
  info->sourceSpace = psSpaceRGB;
  info->resultSpace = psSpaceRGB;
  info->reservedSourceSpaceInfo = nullptr;
  info->reservedResultSpaceInfo = nullptr;
  info->reserved = nullptr;
  return psNoErr;
}

int16_t TFilterSession::DisplayPixels(const PSPixelMap* source, const PSRect* rect, int32_t row, int32_t column,
                                      void* context) {
  // The request must lie inside the source bounds, so every pixel read below stays inside the
  // plug-in's map.
  if (!source || !rect || !source->baseAddr || IsEmpty(*rect) || !Within(*rect, source->bounds)) return psErrParam;
  const int64_t w = int64_t(rect->right) - rect->left, h = int64_t(rect->bottom) - rect->top;
  // A picture far beyond the one being filtered is a broken request.
  if (w * h > int64_t(picture_.Width) * picture_.Height * 4 + (1 << 20)) return psErrParam;
  // The checks above run even when no display is wanted, so a broken request fails either way.
  if (!setup_.WantsDisplayPixels) return psNoErr;
  std::vector<uint8_t> rgb(size_t(w * h) * 3);
  const auto* base = static_cast<const uint8_t*>(source->baseAddr);
  uint8_t* d = rgb.data();
  for (int32_t y = rect->top; y < rect->bottom; ++y)
    for (int32_t x = rect->left; x < rect->right; ++x, d += 3) {
      const uint8_t* p = base + ptrdiff_t(y - source->bounds.top) * source->rowBytes +
                         ptrdiff_t(x - source->bounds.left) * source->colBytes;
      d[0] = p[0], d[1] = p[1], d[2] = p[2];
    }
  link_.DisplayPixels(rgb, int32_t(w), int32_t(h), row, column, uint64_t(uintptr_t(context)));
  return psNoErr;
}

int16_t TFilterSession::BufferAllocate(int32_t size, PSBufferID* buffer) {
  if (!buffer) return psErrParam;
  *buffer = nullptr;
  // Zero gives psErrNilHandle and a negative size psErrMemory, with *buffer already null in both
  // cases.
  if (size == 0) return psErrNilHandle;
  if (size < 0) return psErrMemory;
  void* data = std::calloc(size_t(size), 1);
  if (!data) return psErrMemory;
  auto* b = new PSBufferRec{data};
  buffers_.insert(b);
  *buffer = b;
  return psNoErr;
}

void* TFilterSession::BufferLock(PSBufferID buffer) {
  // Only a buffer still in the set is locked; a released or unknown ID gives null.
  return buffer && buffers_.count(buffer) ? buffer->Data : nullptr;
}

void TFilterSession::BufferRelease(PSBufferID buffer) {
  if (!buffer || !buffers_.erase(buffer)) return;
  std::free(buffer->Data);
  delete buffer;
}

PSHandle TFilterSession::HandleNew(int32_t size) {
  if (size < 0) return nullptr;
  // A zero-size handle still gets one byte, so Data is never null while Size stays 0.
  void* data = std::calloc(size_t(std::max(size, 1)), 1);
  if (!data) return nullptr;
  auto* h = new PSHandleRec{data, size, 0};
  handles_.insert(h);
  return h;
}

void TFilterSession::HandleDispose(PSHandle handle) {
  if (!IsHandle(handle)) return;
  handles_.erase(handle);
  // Disposing the parameters handle clears the record's pointer, so Run never copies freed memory.
  if (record_.parameters == handle) record_.parameters = nullptr;
  std::free(handle->Data);
  delete handle;
}

int32_t TFilterSession::HandleSize(PSHandle handle) { return IsHandle(handle) ? handle->Size : 0; }

int16_t TFilterSession::HandleSetSize(PSHandle handle, int32_t size) {
  if (!IsHandle(handle)) return psErrNilHandle;
  if (size < 0) return psErrParam;
  // A locked block may not move: the plug-in holds its address.
  if (handle->LockCount > 0) return psErrMemory;
  void* data = std::realloc(handle->Data, size_t(std::max(size, 1)));
  if (!data) return psErrMemory;
  // Grown bytes are zeroed like a new block; e.g. growing from 4 to 10 clears bytes 4 to 9.
  if (size > handle->Size) std::memset(static_cast<uint8_t*>(data) + handle->Size, 0, size_t(size - handle->Size));
  handle->Data = data;
  handle->Size = size;
  return psNoErr;
}

void* TFilterSession::HandleLock(PSHandle handle) {
  if (!IsHandle(handle)) return nullptr;
  // Locks nest: each lock needs its own unlock before HandleSetSize may move the block.
  ++handle->LockCount;
  return handle->Data;
}

void TFilterSession::HandleUnlock(PSHandle handle) {
  // Extra unlocks are ignored, so the count never drops below 0.
  if (IsHandle(handle) && handle->LockCount > 0) --handle->LockCount;
}
