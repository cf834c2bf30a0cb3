// The parallel row loop inside a format plug-in library: the code it shares
// with the program calls ParallelRows as usual, and the bands run on the
// host's pool when the host handed its loop over (IEX_SetParallelRows), else
// on the calling thread. A plug-in with a pool of its own would keep a second
// set of threads alive next to the host's.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "imageio/iex_plugin_api.h"
#include "platform/parallel.h"

#define IEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<IEXParallelRowsProc> gHostLoop{nullptr};

// One call of the loop: the body, and the first exception a band raised
// (bands must not throw across the host's C interface).
struct TBands {
  const std::function<void(int, int)>* body;
  std::mutex mutex;
  std::exception_ptr error;
};

void RunBand(int32_t first, int32_t last, void* context) {
  auto* bands = static_cast<TBands*>(context);
  {
    std::lock_guard lock(bands->mutex);
    if (bands->error) return;
  }
  try {
    (*bands->body)(first, last);
  } catch (...) {
    std::lock_guard lock(bands->mutex);
    if (!bands->error) bands->error = std::current_exception();
  }
}

void Run(int begin, int end, int64_t rowWidth, int64_t minPixels, const std::function<void(int, int)>& body) {
  if (end <= begin) return;
  const IEXParallelRowsProc loop = gHostLoop.load();
  if (!loop) {
    body(begin, end);
    return;
  }
  TBands bands{&body, {}, {}};
  loop(begin, end, rowWidth, minPixels, RunBand, &bands);
  if (bands.error) std::rethrow_exception(bands.error);
}

}  // namespace

IEX_EXPORT void IEX_SetParallelRows(IEXParallelRowsProc loop) { gHostLoop = loop; }

void ParallelRows(int begin, int end, const std::function<void(int, int)>& body, int minRows) {
  // A row width of 1 turns the pixel count into a row count.
  Run(begin, end, 1, std::max(1, minRows), body);
}

void ParallelRowsByPixels(int begin, int end, int64_t rowWidth, const std::function<void(int, int)>& body,
                          int64_t minPixels) {
  Run(begin, end, rowWidth, minPixels, body);
}
