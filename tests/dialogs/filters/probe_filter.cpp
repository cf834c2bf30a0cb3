// A filter plug-in for the host tests. What it does is chosen by the
// environment variable VARDO_PROBE (comma-separated words, below); what it
// saw goes as "key=value" lines to the file VARDO_PROBE_LOG names.
//
//   amount=N      selector 1 keeps N in its parameters handle; the effect adds
//                 the kept amount to every plane, or inverts when it is 0
//   tile=N        bands of N rows (default: the whole picture at once)
//   rate=N        input sampled every N pixels (output pixel (x, y) takes
//                 the sample (x / N, y / N))
//   planes=L-H    the planes asked for, in and out
//   cancel=S      returns "user cancelled" from selector S
//   error=C       returns C from the selector error-at names (default 3)
//   error-at=S
//   waitabort=S   in selector S reports progress (-1, -1), then waits (at
//                 most 5 s) until abort says yes, before any cancel or error
//   crash=S, hang=S   dies, or waits forever without looking at abort, in selector S
//   reuse         asks for the same input rectangle again from inside the
//                 continue selector and logs whether the buffer stayed
//   callbacks     exercises progress, abort, colour services, display and
//                 both suites, and logs the answers
//   fpmess        leaves the floating-point state changed after each
//                 selector and logs whether the next one started clean
//   pollabort     stops with "user cancelled" once abort says so; with
//                 slow, sleeps 20 ms per band so there is time to ask
//   twopass       sweeps the picture twice, the first time asking for plane
//                 0 only, the second time for plane 1 only
//   globals=N     keeps its own data in a host handle in the data slot: logs
//                 the number the slot's handle holds ("globals", -1 when the
//                 slot is empty) and, when it is empty, fills it with N
//   again         after the last band asks once more for the output from
//                 (1, 1) on, without input; logs whether that tile still holds
//                 what it wrote at (1, 1) ("again_kept") and sets plane 0 there to 7
//   scribble      asks first for the input alone and fills that buffer with
//                 0x55, then for input and output of the whole picture, and
//                 finishes without writing into the output
// The second description ("Probe Outside") writes outside the selection
// itself: its output is the mask value of each pixel on every plane.
#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs/ps_pipl.h"
#include "dialogs/ps_plugin_api.h"

#ifdef PROBE_SECOND_SET
VARDO_PIPL("PIPL.1", kFirst,
           ::pipl::TPiplWriter().Kind("8BFM").Name("Zulu").Category("B").EntryPoint("ProbeMain"));
VARDO_PIPL("PIPL.2", kSecond,
           ::pipl::TPiplWriter().Kind("8BFM").Name("beta").Category("B").EntryPoint("ProbeMain"));
#else
VARDO_PIPL("PIPL.1", kFirst,
           ::pipl::TPiplWriter().Kind("8BFM").Version(7).Name("Probe").Category("A").EntryPoint("ProbeMain").Modes(8));
VARDO_PIPL("PIPL.2", kSecond,
           ::pipl::TPiplWriter()
               .Kind("8BFM")
               .Name("Probe Outside")
               .Category("A")
               .EntryPoint("ProbeOutsideMain")
               .FilterCases({::pipl::TFilterCaseEntry{1, 1, 0, 0},
                             {1, 1, ::pipl::kWritesOutsideSelection, 0},
                             {1, 1, 0, 0},
                             {},
                             {},
                             {},
                             {}}));
#endif

namespace {

struct TOptions {
  int Amount = 0, Tile = 0, Rate = 1, Lo = 0, Hi = 2;
  int CancelAt = 0, Error = 0, ErrorAt = 3, CrashAt = 0, HangAt = 0, Globals = 0, WaitAbortAt = 0;
  bool Reuse = false, Callbacks = false, FpMess = false, PollAbort = false, Slow = false, TwoPass = false;
  bool Again = false, Scribble = false;
  int ScribbleState = 0;  // 0 not asked, 1 input alone asked, 2 output asked
  int AgainState = 0;  // 0 not yet, 1 asked, 2 done
  int Wrote11 = -1;    // what the first sweep wrote to plane 0 at (1, 1)
};

TOptions ReadOptions() {
  TOptions o;
  const char* env = std::getenv("VARDO_PROBE");
  std::string s = env ? env : "";
  size_t pos = 0;
  while (pos <= s.size()) {
    const size_t end = std::min(s.find(',', pos), s.size());
    const std::string word = s.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = word.find('=');
    const std::string key = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    const int n = std::atoi(value.c_str());
    if (key == "amount") o.Amount = n;
    if (key == "globals") o.Globals = n;
    if (key == "tile") o.Tile = n;
    if (key == "rate") o.Rate = std::max(n, 1);
    if (key == "planes") {
      o.Lo = std::atoi(value.c_str());
      o.Hi = std::atoi(value.substr(value.find('-') + 1).c_str());
    }
    if (key == "cancel") o.CancelAt = n;
    if (key == "error") o.Error = n;
    if (key == "error-at") o.ErrorAt = n;
    if (key == "crash") o.CrashAt = n;
    if (key == "hang") o.HangAt = n;
    if (key == "waitabort") o.WaitAbortAt = n;
    if (key == "reuse") o.Reuse = true;
    if (key == "callbacks") o.Callbacks = true;
    if (key == "fpmess") o.FpMess = true;
    if (key == "pollabort") o.PollAbort = true;
    if (key == "slow") o.Slow = true;
    if (key == "twopass") o.TwoPass = true, o.Lo = o.Hi = 0;
    if (key == "again") o.Again = true;
    if (key == "scribble") o.Scribble = true;
  }
  return o;
}

void Log(const std::string& key, long long value) {
  const char* file = std::getenv("VARDO_PROBE_LOG");
  if (!file) return;
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s=%lld\n", key.c_str(), value);
    std::fclose(f);
  }
}

struct TParams {
  int32_t Amount;
};

int KeptAmount(PSFilterRecord& r) {
  if (!r.parameters) return -1;
  auto* p = static_cast<TParams*>(r.handleProcs->lock(r.parameters, 0));
  const int amount = p && r.handleProcs->getSize(r.parameters) >= int32_t(sizeof(TParams)) ? p->Amount : -1;
  r.handleProcs->unlock(r.parameters);
  return amount;
}

int BandRows(const PSFilterRecord& r, const TOptions& o) {
  const int h = r.filterRect.bottom - r.filterRect.top;
  return o.Tile > 0 ? std::min(o.Tile, h) : h;
}

void AskForBand(PSFilterRecord& r, TOptions& o, int top, bool outside) {
  if (top >= r.filterRect.bottom && o.TwoPass && o.Lo == 0) {
    o.Lo = o.Hi = 1;
    top = r.filterRect.top;
  }
  if (top >= r.filterRect.bottom && o.Again && o.AgainState == 0) {
    o.AgainState = 1;
    r.inRect = r.maskRect = PSRect{0, 0, 0, 0};
    r.outRect = PSRect{r.filterRect.top + 1, r.filterRect.left + 1, r.filterRect.bottom, r.filterRect.right};
    return;
  }
  if (top >= r.filterRect.bottom) {
    r.inRect = r.outRect = r.maskRect = PSRect{0, 0, 0, 0};
    return;
  }
  const int bottom = std::min(top + BandRows(r, o), r.filterRect.bottom);
  const int n = o.Rate;
  r.outRect = PSRect{top, 0, bottom, r.filterRect.right};
  r.inRect = PSRect{top / n, 0, (bottom + n - 1) / n, (r.filterRect.right + n - 1) / n};
  r.inputRate = n << 16;
  r.inLoPlane = r.outLoPlane = o.Lo;
  r.inHiPlane = r.outHiPlane = o.Hi;
  r.maskRect = outside ? r.outRect : PSRect{0, 0, 0, 0};
  r.maskRate = 1 << 16;
}

void Effect(PSFilterRecord& r, const TOptions& o, int amount, bool outside) {
  const int w = r.outRect.right - r.outRect.left, h = r.outRect.bottom - r.outRect.top;
  const auto* in = static_cast<const uint8_t*>(r.inData);
  const auto* mask = static_cast<const uint8_t*>(r.maskData);
  auto* out = static_cast<uint8_t*>(r.outData);
  const int planes = o.Hi - o.Lo + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* d = out + y * r.outRowBytes + x * r.outColumnBytes;
      if (outside) {
        const uint8_t m = mask ? mask[y * r.maskRowBytes + x] : 0;
        for (int p = 0; p < planes; ++p) d[p] = m;
        continue;
      }
      const int sy = (r.outRect.top + y) / o.Rate - r.inRect.top, sx = (r.outRect.left + x) / o.Rate - r.inRect.left;
      const uint8_t* s = in + sy * r.inRowBytes + sx * r.inColumnBytes;
      for (int p = 0; p < planes; ++p) d[p] = uint8_t(amount == 0 ? 255 - s[p] : std::min(255, s[p] + amount));
    }
}

void CheckReuse(PSFilterRecord& r) {
  const PSRect asked = r.inRect;
  auto* first = const_cast<uint8_t*>(static_cast<const uint8_t*>(r.inData));
  const uint8_t kept = first[0];
  first[0] = uint8_t(kept ^ 0x5A);  // a mark that a fresh copy would lose
  r.advanceState();
  const bool same = r.inData == first && static_cast<const uint8_t*>(r.inData)[0] == uint8_t(kept ^ 0x5A);
  // A part of the same rectangle: the same buffer, moved to the part's start.
  r.inRect = PSRect{asked.top + 1, asked.left + 1, asked.bottom, asked.right};
  const int rowBytes = r.inRowBytes;
  r.advanceState();
  const bool moved = r.inData == first + rowBytes + r.inColumnBytes && r.inRowBytes == rowBytes;
  first[0] = kept;
  r.inRect = asked;
  r.advanceState();
  Log("reuse_same", same);
  Log("reuse_moved", moved);
}

void ExerciseCallbacks(PSFilterRecord& r) {
  r.progressProc(3, 7);
  Log("abort", r.abortProc());

  PSColorServicesInfo info{};
  info.selector = psColorChooseColor;
  info.sourceSpace = 5;
  info.colorComponents[0] = 1, info.colorComponents[1] = 2, info.colorComponents[2] = 3;
  info.pickerPrompt = "Pick";
  Log("color_result", r.colorServices(&info));
  Log("color_size", info.infoSize == int32_t(sizeof(PSColorServicesInfo)));
  Log("color_spaces", info.sourceSpace * 10 + info.resultSpace);
  Log("color_rgb", info.colorComponents[0] * 65536 + info.colorComponents[1] * 256 + info.colorComponents[2]);

  // A 3 x 2 map of 4-byte pixels whose red is 10 * x + y; shows its part
  // from (1, 0) to (3, 2) at row 5, column 6.
  uint8_t pixels[2][3][4];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) pixels[y][x][0] = uint8_t(10 * x + y), pixels[y][x][1] = 100, pixels[y][x][2] = 200;
  PSPixelMap map{};
  map.bounds = PSRect{0, 0, 2, 3};
  map.rowBytes = 12, map.colBytes = 4, map.planeBytes = 1;
  map.baseAddr = pixels;
  const PSRect part{0, 1, 2, 3};
  Log("display_result", r.displayPixels(&map, &part, 5, 6, reinterpret_cast<void*>(uintptr_t(42))));
  const PSRect outside{0, 1, 3, 3};
  Log("display_outside", r.displayPixels(&map, &outside, 5, 6, nullptr));

  PSHandleProcs& hp = *r.handleProcs;
  Log("handle_procs", hp.version * 100 + hp.numProcs);
  PSHandle h = hp.newHandle(4);
  auto* bytes = static_cast<uint8_t*>(hp.lock(h, 0));
  Log("handle_zeroed", bytes[0] == 0 && bytes[3] == 0);
  std::memcpy(bytes, "abcd", 4);
  Log("handle_resize_locked", hp.setSize(h, 64));
  hp.unlock(h);
  Log("handle_resize", hp.setSize(h, 64));
  Log("handle_size", hp.getSize(h));
  bytes = static_cast<uint8_t*>(hp.lock(h, 0));
  Log("handle_kept", std::memcmp(bytes, "abcd", 4) == 0 && bytes[63] == 0);
  hp.unlock(h);
  hp.dispose(h);

  PSBufferProcs& bp = *r.bufferProcs;
  Log("buffer_procs", bp.version * 100 + bp.numProcs);
  PSBufferID b = nullptr;
  Log("buffer_zero", bp.allocate(0, &b));
  Log("buffer_alloc", bp.allocate(100, &b));
  auto* buf = static_cast<uint8_t*>(bp.lock(b, 0));
  Log("buffer_zeroed", buf && buf[0] == 0 && buf[99] == 0);
  bp.unlock(b);
  bp.release(b);
  Log("buffer_space_ok", bp.space() > 0 && bp.space() <= 0x7FFFFFFF);
}

bool FloatingPointClean() { return fegetround() == FE_TONEAREST && fegetexcept() == 0; }

void Mess() {
  fesetround(FE_UPWARD);
  feenableexcept(FE_DIVBYZERO | FE_INVALID);
}

void LogRecord(const PSFilterRecord& r) {
  Log("image_h", r.imageSize.v);
  Log("image_w", r.imageSize.h);
  Log("whole_w", r.wholeSize.h);
  Log("planes", r.planes);
  Log("filter_bottom", r.filterRect.bottom);
  Log("filter_right", r.filterRect.right);
  Log("host_sig", r.hostSig);
  Log("image_mode", r.imageMode);
  Log("hres", r.imageHRes);
  Log("max_space_ok", r.maxSpace > 0 && r.maxSpace <= 0x7FFFFFFF);
  Log("have_mask", r.haveMask);
  Log("auto_mask", r.autoMask);
  Log("fore", r.foreColor[0] | r.foreColor[1] << 8 | r.foreColor[2] << 16 | uint32_t(r.foreColor[3]) << 24);
  Log("back", r.backColor[0] | r.backColor[1] << 8 | r.backColor[2] << 16 | uint32_t(r.backColor[3]) << 24);
  Log("gamma", r.monitor.gamma);
  Log("white_y", r.monitor.whiteY);
  Log("filter_case", r.filterCase);
  Log("dummy_value", r.dummyPlaneValue);
  Log("cannot_undo", r.cannotUndo);
  Log("depth", r.depth);
  Log("in_tile_h", r.inTileHeight);
  // Fields the host leaves to the plug-in start at zero.
  Log("in_hi_plane", r.inHiPlane);
  Log("out_hi_plane", r.outHiPlane);
  Log("input_rate", r.inputRate);
  Log("mask_rate", r.maskRate);
  Log("host_window", r.platformData ? (long long)r.platformData->hostWindow : -1);
  Log("error_size", r.errorStringSize);
}

void Run(int16_t selector, PSFilterRecord* r, intptr_t* data, int16_t* result, bool outside) {
  static TOptions o;
  if (selector == psSelectorParameters || selector == psSelectorPrepare) o = ReadOptions();
  Log("selector", selector);
  *result = psNoErr;
  if (o.FpMess) Log("fp_clean", FloatingPointClean());
  if (o.CrashAt == selector) raise(SIGSEGV);
  if (o.HangAt == selector)
    for (;;) pause();
  if (o.WaitAbortAt == selector) {
    r->progressProc(-1, -1);
    for (int i = 0; i < 500 && !r->abortProc(); ++i) usleep(10000);
  }
  if (o.CancelAt == selector) {
    *result = psUserCanceled;
    return;
  }
  if (o.Error != 0 && o.ErrorAt == selector) {
    std::snprintf(r->errorString, size_t(r->errorStringSize), "probe failed in %d", selector);
    *result = int16_t(o.Error);
    return;
  }
  switch (selector) {
    case psSelectorParameters: {
      PSHandle h = r->handleProcs->newHandle(sizeof(TParams));
      auto* p = static_cast<TParams*>(r->handleProcs->lock(h, 0));
      p->Amount = o.Amount;
      r->handleProcs->unlock(h);
      r->parameters = h;
      break;
    }
    case psSelectorPrepare:
      LogRecord(*r);
      Log("data_slot", *data);
      if (o.Globals != 0) {
        if (*data != 0) {
          const auto h = reinterpret_cast<PSHandle>(*data);
          const int32_t* kept = static_cast<const int32_t*>(r->handleProcs->lock(h, 0));
          Log("globals", r->handleProcs->getSize(h) == int32_t(sizeof(int32_t)) && kept ? *kept : -2);
          r->handleProcs->unlock(h);
        } else {
          Log("globals", -1);
          PSHandle h = r->handleProcs->newHandle(sizeof(int32_t));
          *static_cast<int32_t*>(r->handleProcs->lock(h, 0)) = o.Globals;
          r->handleProcs->unlock(h);
          *data = reinterpret_cast<intptr_t>(h);
        }
      } else {
        *data = 1234;
      }
      Log("kept_amount", KeptAmount(*r));
      break;
    case psSelectorStart:
      if (o.Callbacks) ExerciseCallbacks(*r);
      AskForBand(*r, o, r->filterRect.top, outside);
      if (o.Scribble) r->outRect = PSRect{0, 0, 0, 0}, o.ScribbleState = 1;
      break;
    case psSelectorContinue: {
      if (o.ScribbleState == 1) {
        auto* in = static_cast<uint8_t*>(const_cast<void*>(r->inData));
        for (int y = 0; in && y < r->inRect.bottom - r->inRect.top; ++y)
          std::memset(in + size_t(y) * size_t(r->inRowBytes), 0x55, size_t(r->inRowBytes));
        AskForBand(*r, o, r->filterRect.top, outside);
        o.ScribbleState = 2;
        break;
      }
      if (o.ScribbleState == 2) {
        r->inRect = r->outRect = r->maskRect = PSRect{0, 0, 0, 0};
        break;
      }
      if (o.AgainState == 1) {
        auto* out = static_cast<uint8_t*>(r->outData);
        Log("again_kept", out && out[0] == o.Wrote11);
        if (out) out[0] = 7;
        o.AgainState = 2;
        AskForBand(*r, o, r->filterRect.bottom, outside);
        break;
      }
      if (o.Reuse) CheckReuse(*r);
      Log("in_rows", r->inRect.bottom - r->inRect.top);
      Log("in_row_bytes", r->inRowBytes);
      Effect(*r, o, KeptAmount(*r), outside);
      if (o.Again && r->outRect.top == 0 && r->outRect.bottom > 1)
        o.Wrote11 = static_cast<const uint8_t*>(r->outData)[r->outRowBytes + r->outColumnBytes];
      const int next = r->outRect.bottom;
      r->progressProc(next, r->filterRect.bottom);
      if (o.Slow) usleep(20000);
      if (o.PollAbort && r->abortProc()) {
        *result = psUserCanceled;
        return;
      }
      AskForBand(*r, o, next, outside);
      break;
    }
    default:
      break;
  }
  if (o.FpMess) Mess();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ProbeMain(int16_t selector, PSFilterRecord* r,
                                                                  intptr_t* data, int16_t* result) {
  Run(selector, r, data, result, false);
}

extern "C" __attribute__((visibility("default"))) void ProbeOutsideMain(int16_t selector, PSFilterRecord* r,
                                                                         intptr_t* data, int16_t* result) {
  Run(selector, r, data, result, true);
}
