#include "platform/scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/bitmap.h"
#include "platform/dynamic_library.h"

namespace {

// SANE starts once per process; its configuration is read then.
std::mutex& SaneMutex() {
  static std::mutex m;
  return m;
}

// The functions of SANE's library, opened the first time a scanner is asked
// for: most runs of the program never scan.
#define SANE_FUNCTIONS(F)                                                                              \
  F(sane_init) F(sane_exit) F(sane_get_devices) F(sane_open) F(sane_close) F(sane_get_option_descriptor) \
  F(sane_control_option) F(sane_start) F(sane_get_parameters) F(sane_read) F(sane_cancel) F(sane_strstatus)
struct TSaneApi {
  SANE_FUNCTIONS(VARDO_ROAD_FUNCTION)
};
TSaneApi gSaneApi;
const TSaneApi* const gSane = &gSaneApi;

TRoadLibrary& SaneLibrary() {
  static TRoadLibrary road(VARDO_SANE_LIBRARY, "The scanner interface", [](TRoadLibrary& library) {
    TSaneApi& api = gSaneApi;
    SANE_FUNCTIONS(VARDO_BIND_ROAD_FUNCTION)
  });
  return road;
}

// SANE's backends stop their reader threads with pthread_cancel. The first
// thread of a process that ends by pthread_exit or cancellation makes glibc
// load its unwinder (libgcc_s) under the dynamic loader's lock; a reader
// stopped in the middle of that dies holding the lock, and every later
// dlopen, dlclose and the exit itself wait for ever. A thread of ours ends
// that way first, before SANE starts any thread, so that no reader needs the
// loader on its way out.
void* EndByThreadExit(void*) { pthread_exit(nullptr); }
void LoadThreadUnwinder() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, EndByThreadExit, nullptr) == 0) pthread_join(thread, nullptr);
  });
}

// The C library's own pthread_setcanceltype, behind the one below; found
// before SANE starts any thread (dlsym waits for the loader's lock).
using TSetCancelType = int (*)(int, int*);
std::atomic<TSetCancelType> gLibcSetCancelType{nullptr};
TSetCancelType LibcSetCancelType() {
  TSetCancelType f = gLibcSetCancelType.load();
  if (!f) {
    f = reinterpret_cast<TSetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    gLibcSetCancelType.store(f);
  }
  return f;
}

constexpr char kScanThreadPrefix[] = "vardo scan ";

bool InScanThread() {
  char name[16] = "";
  return pthread_getname_np(pthread_self(), name, sizeof name) == 0 &&
         std::strncmp(name, kScanThreadPrefix, sizeof kScanThreadPrefix - 1) == 0;
}

// How many sessions live and whether SANE is started (under SaneMutex).
struct TSaneStart {
  int sessions = 0;
  bool started = false;
  std::string error;
};
TSaneStart& SaneStart() {
  static TSaneStart start;
  return start;
}

int FindOption(SANE_Handle h, const char* name) {
  SANE_Int count = 0;
  if (gSane->sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
  for (int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = gSane->sane_get_option_descriptor(h, i);
    if (d && d->name && std::strcmp(d->name, name) == 0) return i;
  }
  return -1;
}

int WordToInt(const SANE_Option_Descriptor* d, SANE_Word w) {
  return d->type == SANE_TYPE_FIXED ? int(std::lround(SANE_UNFIX(w))) : int(w);
}

SANE_Word IntToWord(const SANE_Option_Descriptor* d, int v) {
  return d->type == SANE_TYPE_FIXED ? SANE_FIX(double(v)) : SANE_Word(v);
}

TScanResolutions ReadResolutions(SANE_Handle h) {
  TScanResolutions r;
  const int at = FindOption(h, SANE_NAME_SCAN_RESOLUTION);
  if (at < 0) return r;
  const SANE_Option_Descriptor* d = gSane->sane_get_option_descriptor(h, at);
  if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return r;
  if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
    for (int i = 1; i <= d->constraint.word_list[0]; ++i) r.Values.push_back(WordToInt(d, d->constraint.word_list[i]));
  } else if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
    r.Min = WordToInt(d, d->constraint.range->min);
    r.Max = WordToInt(d, d->constraint.range->max);
    r.Quant = d->constraint.range->quant ? std::max(1, WordToInt(d, d->constraint.range->quant)) : 0;
  }
  return r;
}

// An open source, closed on every way out.
struct TOpenSource {
  TScannerSession Session;
  SANE_Handle Handle = nullptr;
  ~TOpenSource() {
    if (Handle) {
      std::lock_guard<std::mutex> lock(SaneMutex());
      gSane->sane_close(Handle);
    }
  }
  bool Open(const std::string& name, std::string* error) {
    if (!Session.Ready(error)) return false;
    std::lock_guard<std::mutex> lock(SaneMutex());
    const SANE_Status s = gSane->sane_open(name.c_str(), &Handle);
    if (s != SANE_STATUS_GOOD) {
      Handle = nullptr;
      if (error) *error = "The scanner \"" + name + "\" could not be opened: " + gSane->sane_strstatus(s);
      return false;
    }
    return true;
  }
};

// One line of samples into a row of red, green, blue: a whole RGB frame, one
// colour of a three-frame scan (`channel`), or grey.
void StoreLine(const uint8_t* line, int format, int channel, int depth, int width, uint8_t* d) {
  const int samples = format == SANE_FRAME_RGB ? 3 * width : width;
  if (depth == 8 && format == SANE_FRAME_RGB) {
    std::memcpy(d, line, size_t(samples));
    return;
  }
  auto sample = [&](int index) -> uint8_t {
    if (depth == 8) return line[index];
    if (depth == 16) {
      uint16_t v;
      std::memcpy(&v, line + size_t(index) * 2, 2);  // the machine's byte order
      return uint8_t(v >> 8);
    }
    return (line[index / 8] >> (7 - index % 8)) & 1 ? 0 : 255;  // 1 bit: set is black
  };
  if (format == SANE_FRAME_RGB) {
    for (int i = 0; i < samples; ++i) d[i] = sample(i);
  } else if (channel >= 0) {
    for (int x = 0; x < width; ++x) d[3 * x + channel] = sample(x);
  } else {
    for (int x = 0; x < width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = sample(x);
  }
}

}  // namespace

// SANE's backends ask for asynchronous cancellation in their reader threads
// and then run the C library's ordinary code (malloc, strerror) with it: when
// the pipe is closed under a reader blocked in write, the reader wakes up and
// handles the error while the cancel is on its way, and a reader cut off
// inside malloc holds its arena's lock through its own exit, where it frees
// again and waits for ever, and with it the pthread_join in sane_cancel. This
// definition stands in for the C library's in the backends: threads started
// from a scan's worker stay on deferred cancellation and are stopped only at
// cancellation points (the pipe write, the pause between parts), where no
// lock of the C library is held. Other threads get what they ask for.
extern "C" int pthread_setcanceltype(int type, int* oldtype) {
  const TSetCancelType libc = LibcSetCancelType();
  if (!libc) return ENOSYS;
  if (type == PTHREAD_CANCEL_ASYNCHRONOUS && InScanThread()) type = PTHREAD_CANCEL_DEFERRED;
  return libc(type, oldtype);
}

void NameScanThread(unsigned serial) {
  const std::string name = kScanThreadPrefix + std::to_string(serial % 10000);
  pthread_setname_np(pthread_self(), name.c_str());
}

TScannerSession::TScannerSession() {
  std::lock_guard<std::mutex> lock(SaneMutex());
  TSaneStart& start = SaneStart();
  if (start.sessions++ == 0) {
    start.error.clear();
    if (SaneLibrary().Ready(&start.error)) {
      LoadThreadUnwinder();
      LibcSetCancelType();
      SANE_Int version = 0;
      const SANE_Status status = gSane->sane_init(&version, nullptr);
      start.started = status == SANE_STATUS_GOOD;
      if (!start.started) start.error = std::string("The scanner interface could not start: ") + gSane->sane_strstatus(status);
    }
  }
  error_ = start.error;
}

TScannerSession::~TScannerSession() {
  std::lock_guard<std::mutex> lock(SaneMutex());
  TSaneStart& start = SaneStart();
  if (--start.sessions == 0 && start.started) {
    gSane->sane_exit();
    start.started = false;
  }
}

bool TScannerSession::Ready(std::string* error) const {
  if (!error_.empty() && error) *error = error_;
  return error_.empty();
}

std::string TScannerSource::Caption() const {
  std::string c = Vendor;
  if (!Model.empty()) c += (c.empty() ? "" : " ") + Model;
  return c.empty() ? Name : c + " (" + Name + ")";
}

int NearestResolution(const TScanResolutions& offered, int wanted) {
  if (!offered.Values.empty()) {
    int best = offered.Values.front();
    for (int v : offered.Values)
      if (std::abs(v - wanted) < std::abs(best - wanted) || (std::abs(v - wanted) == std::abs(best - wanted) && v < best))
        best = v;
    return best;
  }
  if (offered.Max <= 0) return wanted;
  int v = std::clamp(wanted, offered.Min, offered.Max);
  if (offered.Quant > 0) {
    const int below = offered.Min + (v - offered.Min) / offered.Quant * offered.Quant;
    const int above = below + offered.Quant;
    v = (above <= offered.Max && above - v < v - below) ? above : below;
  }
  return v;
}

std::vector<TScannerSource> ScannerSources(std::string* error) {
  std::vector<TScannerSource> sources;
  TScannerSession session;
  if (!session.Ready(error)) return sources;
  std::lock_guard<std::mutex> lock(SaneMutex());
  const SANE_Device** list = nullptr;
  const SANE_Status s = gSane->sane_get_devices(&list, SANE_FALSE);
  if (s != SANE_STATUS_GOOD) {
    if (error) *error = std::string("The scanners could not be listed: ") + gSane->sane_strstatus(s);
    return sources;
  }
  for (int i = 0; list && list[i]; ++i) {
    const SANE_Device* d = list[i];
    sources.push_back({d->name ? d->name : "", d->vendor ? d->vendor : "", d->model ? d->model : "",
                       d->type ? d->type : ""});
  }
  return sources;
}

bool ScannerResolutions(const std::string& source, TScanResolutions& resolutions, std::string* error) {
  TOpenSource open;
  if (!open.Open(source, error)) return false;
  resolutions = ReadResolutions(open.Handle);
  return true;
}

// --- One acquisition ----------------------------------------------------------------------

TScanJob::TScanJob() = default;

TScanJob::~TScanJob() {
  Cancel();
  Wait();
}

void TScanJob::Start(const std::string& source, int resolution) {
  Wait();
  cancel_ = false;
  bytesRead_ = 0;
  bytesExpected_ = 0;
  error_.clear();
  rgb_.reset();
  rgbSize_ = 0;
  width_ = height_ = 0;
  resolution_ = resolution;
  if (!session_) session_ = std::make_unique<TScannerSession>();
  state_ = TScanState::Running;
  worker_ = std::thread([this, source, resolution] { Run(source, resolution); });
}

void TScanJob::Cancel() { cancel_ = true; }

void TScanJob::Wait() {
  if (worker_.joinable()) worker_.join();
}

std::string TScanJob::Error() const { return State() == TScanState::Running ? std::string() : error_; }

bool TScanJob::Take(TBitmap& bitmap) {
  Wait();
  if (State() != TScanState::Done || width_ <= 0 || height_ <= 0) return false;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width_, height_);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* s = rgb_.get() + size_t(y) * size_t(width_) * 3;
    uint8_t* d = bitmap.ScanLine(y);
    for (int x = 0; x < width_; ++x, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  bitmap.Changed();
  rgb_.reset();
  rgbSize_ = 0;
  return true;
}

void TScanJob::GrowRows(size_t bytes) {
  if (bytes <= rgbSize_) return;
  auto grown = std::make_unique_for_overwrite<uint8_t[]>(bytes);
  if (rgbSize_) std::memcpy(grown.get(), rgb_.get(), rgbSize_);
  rgb_ = std::move(grown);
  rgbSize_ = bytes;
}

void TScanJob::Run(std::string source, int resolution) {
  // A scan thread's name, which the backend's threads started from here take.
  static std::atomic<unsigned> serial{0};
  NameScanThread(++serial);

  TOpenSource open;
  auto finish = [&](TScanState state, std::string error = {}) {
    if (open.Handle) gSane->sane_cancel(open.Handle);
    error_ = std::move(error);
    state_ = state;
  };
  std::string error;
  if (!open.Open(source, &error)) return finish(TScanState::Failed, error);
  SANE_Handle h = open.Handle;

  // Colour, at the nearest resolution the source offers.
  if (const int mode = FindOption(h, SANE_NAME_SCAN_MODE); mode >= 0) {
    const SANE_Option_Descriptor* d = gSane->sane_get_option_descriptor(h, mode);
    if (d && d->type == SANE_TYPE_STRING && d->size > 0) {
      std::vector<char> value(size_t(d->size), '\0');
      std::strncpy(value.data(), SANE_VALUE_SCAN_MODE_COLOR, value.size() - 1);
      gSane->sane_control_option(h, mode, SANE_ACTION_SET_VALUE, value.data(), nullptr);
    }
  }
  resolution_ = NearestResolution(ReadResolutions(h), resolution);
  if (const int at = FindOption(h, SANE_NAME_SCAN_RESOLUTION); at >= 0) {
    const SANE_Option_Descriptor* d = gSane->sane_get_option_descriptor(h, at);
    SANE_Word w = IntToWord(d, resolution_);
    SANE_Int info = 0;
    gSane->sane_control_option(h, at, SANE_ACTION_SET_VALUE, &w, &info);
    if (gSane->sane_control_option(h, at, SANE_ACTION_GET_VALUE, &w, nullptr) == SANE_STATUS_GOOD)
      resolution_ = WordToInt(d, w);
  }

  // Frames until the last: one RGB or grey frame, or three single-colour ones.
  bool last = false;
  std::vector<uint8_t> line;
  while (!last) {
    if (cancel_) return finish(TScanState::Cancelled);
    SANE_Status s = gSane->sane_start(h);
    if (s == SANE_STATUS_CANCELLED) return finish(TScanState::Cancelled);
    if (s != SANE_STATUS_GOOD) return finish(TScanState::Failed, std::string("The scan could not start: ") + gSane->sane_strstatus(s));
    SANE_Parameters p{};
    if (gSane->sane_get_parameters(h, &p) != SANE_STATUS_GOOD || p.pixels_per_line <= 0 || p.bytes_per_line <= 0 ||
        (p.depth != 1 && p.depth != 8 && p.depth != 16) || p.format > SANE_FRAME_BLUE)
      return finish(TScanState::Failed, "The scanner sends a picture this program cannot read");
    last = p.last_frame;
    if (width_ == 0) width_ = p.pixels_per_line;
    if (p.pixels_per_line != width_) return finish(TScanState::Failed, "The scanner's colour frames differ in size");
    // The frame's size when its height is known.
    const int64_t frameBytes = p.lines > 0 ? int64_t(p.bytes_per_line) * p.lines : 0;
    if (p.lines > 0) {
      const int64_t frames = p.format >= SANE_FRAME_RED ? 3 : 1;
      bytesExpected_ = frameBytes * frames;
    }
    const int channel = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : p.format == SANE_FRAME_BLUE ? 2 : -1;
    line.assign(size_t(p.bytes_per_line), 0);
    // The whole picture at once when its height is known.
    if (p.lines > 0) GrowRows(size_t(p.lines) * size_t(width_) * 3);
    size_t filled = 0;
    int row = 0;
    std::vector<uint8_t> buffer(256 * 1024);
    // Plain 8-bit RGB of a known height goes straight into the rows.
    const size_t total = p.lines > 0 ? size_t(p.lines) * size_t(width_) * 3 : 0;
    const bool direct = p.format == SANE_FRAME_RGB && p.depth == 8 && total > 0 &&
                        size_t(p.bytes_per_line) == size_t(width_) * 3;
    size_t done = 0;
    for (;;) {
      if (cancel_) return finish(TScanState::Cancelled);
      SANE_Int got = 0;
      if (direct && done < total) {
        s = gSane->sane_read(h, rgb_.get() + done, SANE_Int(std::min<size_t>(total - done, 1 << 20)), &got);
        if (s == SANE_STATUS_GOOD) {
          done += size_t(got);
          bytesRead_ += got;
          row = int(done / (size_t(width_) * 3));
          continue;
        }
      } else {
        s = gSane->sane_read(h, buffer.data(), SANE_Int(buffer.size()), &got);
        if (direct && s == SANE_STATUS_GOOD) continue;  // more than it announced: not kept
      }
      if (s == SANE_STATUS_EOF) break;
      if (s == SANE_STATUS_CANCELLED) return finish(TScanState::Cancelled);
      if (s != SANE_STATUS_GOOD) return finish(TScanState::Failed, std::string("The scan stopped: ") + gSane->sane_strstatus(s));
      bytesRead_ += got;
      for (SANE_Int i = 0; i < got;) {
        const size_t take = std::min(size_t(got - i), line.size() - filled);
        std::memcpy(line.data() + filled, buffer.data() + i, take);
        filled += take;
        i += SANE_Int(take);
        if (filled < line.size()) continue;
        filled = 0;
        // One full line: into the RGB rows, growing them for scanners that
        // do not say their height.
        const size_t rowBytes = size_t(width_) * 3;
        if (size_t(row + 1) * rowBytes > rgbSize_) GrowRows(std::max(size_t(row + 1) * rowBytes, rgbSize_ * 2));
        StoreLine(line.data(), p.format, channel, p.depth, width_, rgb_.get() + size_t(row) * rowBytes);
        ++row;
      }
    }
    height_ = std::max(height_, row);
  }
  if (height_ <= 0) return finish(TScanState::Failed, "The scanner sent no picture");
  finish(TScanState::Done);
}
