#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// The pool behind the loop. Its threads block on a condition variable
// whenever there is no band to run: an editor spends most of its life
// waiting for the user (or pacing a batch run), and threads that spin or
// yield while they wait burn a core each for nothing.
//
// One loop runs on the pool at a time; a loop started meanwhile on another
// thread, or from inside a band, runs on its caller's thread. Results are the
// same either way, since every row is computed on its own.

namespace {

thread_local bool tInsideBand = false;

int HardwareThreads() {
  static const int n = int(std::max(1u, std::thread::hardware_concurrency()));
  return n;
}

// The limits of the TParallelLimit objects alive now; the smallest holds.
std::mutex gLimitMutex;
std::multiset<int> gLimits;
std::atomic<int> gLimit{0};  // 0: no limit

void PublishLimit() { gLimit = gLimits.empty() ? 0 : *gLimits.begin(); }

// One loop: `chunks` bands of [begin, end), handed out in order to whoever
// asks next (the caller and the pool threads that joined it).
struct TJob {
  const std::function<void(int, int)>* body = nullptr;
  int begin = 0;
  int end = 0;
  int chunks = 0;
  int helpers = 0;   // pool threads wanted
  int attached = 0;  // pool threads working on it (guarded by the pool's mutex)
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;

  void Work() {
    const int64_t rows = int64_t(end) - begin;
    for (;;) {
      const int c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      if (failed.load(std::memory_order_relaxed)) continue;
      // Every band holds at least rows / chunks rows.
      const int first = begin + int(rows * c / chunks);
      const int last = begin + int(rows * (c + 1) / chunks);
      try {
        (*body)(first, last);
      } catch (...) {
        std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  }
};

class TPool {
 public:
  // Made on first use and never destroyed: a loop run by some object's
  // destructor at exit still finds its pool, and the blocked threads end
  // with the process.
  static TPool& Get() {
    static TPool* pool = new TPool(HardwareThreads() - 1);
    return *pool;
  }

  int Threads() const { return int(threads_.size()) + 1; }

  // False when the pool is busy with another caller's loop.
  bool Run(TJob& job) {
    std::unique_lock running(runMutex_, std::try_to_lock);
    if (!running.owns_lock()) return false;
    {
      std::lock_guard lock(mutex_);
      current_ = &job;
      ++generation_;
    }
    for (int i = 0; i < job.helpers; ++i) wake_.notify_one();
    tInsideBand = true;
    job.Work();
    tInsideBand = false;
    {
      // No pool thread joins once the job is withdrawn; wait for those that did.
      std::unique_lock lock(mutex_);
      current_ = nullptr;
      idle_.wait(lock, [&] { return job.attached == 0; });
    }
    if (job.error) std::rethrow_exception(job.error);
    return true;
  }

 private:
  explicit TPool(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Serve(); });
    for (std::thread& t : threads_) t.detach();
  }

  void Serve() {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return current_ && generation_ != seen && current_->attached < current_->helpers; });
      seen = generation_;
      TJob& job = *current_;
      ++job.attached;
      lock.unlock();
      tInsideBand = true;
      job.Work();
      tInsideBand = false;
      lock.lock();
      if (--job.attached == 0) idle_.notify_all();
    }
  }

  std::mutex runMutex_;  // one loop at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  TJob* current_ = nullptr;
  uint64_t generation_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace

void ParallelRows(int begin, int end, const std::function<void(int, int)>& body, int minRows) {
  if (end <= begin) return;
  minRows = std::max(1, minRows);
  const int rows = end - begin;
  const int threads = tInsideBand ? 1 : ParallelThreadCount();
  // A few bands per thread even out bands that cost more than others.
  const int chunks = std::min(rows / minRows, threads * 4);
  if (threads <= 1 || chunks <= 1) {
    body(begin, end);
    return;
  }
  TJob job;
  job.body = &body;
  job.begin = begin;
  job.end = end;
  job.chunks = chunks;
  job.helpers = std::min(threads, chunks) - 1;
  if (!TPool::Get().Run(job)) body(begin, end);
}

void ParallelRowsByPixels(int begin, int end, int64_t rowWidth, const std::function<void(int, int)>& body,
                          int64_t minPixels) {
  int64_t rows = rowWidth > 0 ? (minPixels + rowWidth - 1) / rowWidth : minPixels;
  ParallelRows(begin, end, body, int(std::clamp<int64_t>(rows, 1, 1 << 20)));
}

TParallelLimit::TParallelLimit(int threads) : control_(new int(std::max(1, threads))) {
  std::lock_guard lock(gLimitMutex);
  gLimits.insert(*static_cast<int*>(control_));
  PublishLimit();
}

TParallelLimit::~TParallelLimit() {
  int* limit = static_cast<int*>(control_);
  {
    std::lock_guard lock(gLimitMutex);
    const auto it = gLimits.find(*limit);
    if (it != gLimits.end()) gLimits.erase(it);
    PublishLimit();
  }
  delete limit;
}

int ParallelThreadCount() {
  const int pool = TPool::Get().Threads();
  const int limit = gLimit.load();
  return limit > 0 ? std::min(limit, pool) : pool;
}
