#include "platform/newest_work.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/main_thread.h"

namespace {

// The count of worker threads still running. A thread is counted until it
// has let go of everything it held, so that once the count is 0 nothing of
// theirs is touched any more.
struct TRunningWorkers {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;

  void Add() {
    std::lock_guard lock(mutex);
    ++count;
  }
  void Done() {
    std::lock_guard lock(mutex);
    --count;
    ended.notify_all();
  }
  void WaitForNone() {
    std::unique_lock lock(mutex);
    ended.wait(lock, [this] { return count == 0; });
  }
  // At exit, before what the workers use is destroyed.
  ~TRunningWorkers() { WaitForNone(); }
};

TRunningWorkers& Workers() {
  static TRunningWorkers workers;
  return workers;
}

}  // namespace

// Touched on the main thread only; a worker sees only its own stop flag.
struct TNewestWork::TState {
  bool alive = true;
  bool running = false;
  std::shared_ptr<std::atomic<bool>> stop;  // the running work's
  TWork waiting;

  static void Start(const std::shared_ptr<TState>& state);
  static void Finished(const std::shared_ptr<TState>& state, const std::shared_ptr<std::atomic<bool>>& stop,
                       const TDeliver& deliver);
};

void TNewestWork::TState::Start(const std::shared_ptr<TState>& state) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  state->running = true;
  state->stop = stop;
  TWork work = std::move(state->waiting);
  state->waiting = nullptr;
  Workers().Add();
  std::thread([state, stop, work = std::move(work)]() mutable {
    {
      // Everything the thread holds is let go in this block, before it
      // stops being counted.
      std::shared_ptr<TState> owner = std::move(state);
      std::shared_ptr<std::atomic<bool>> flag = std::move(stop);
      TWork job = std::move(work);
      TDeliver deliver;
      try {
        deliver = job(*flag);
      } catch (...) {
        deliver = nullptr;
      }
      job = nullptr;
      PostToMainThread([owner = std::move(owner), flag = std::move(flag), deliver = std::move(deliver)] {
        Finished(owner, flag, deliver);
      });
    }
    Workers().Done();
  }).detach();
}

void TNewestWork::TState::Finished(const std::shared_ptr<TState>& state,
                                   const std::shared_ptr<std::atomic<bool>>& stop, const TDeliver& deliver) {
  if (state->stop == stop) {
    state->running = false;
    state->stop.reset();
  }
  if (!state->alive) return;
  if (!*stop && deliver) deliver();
  if (state->alive && !state->running && state->waiting) Start(state);
}

TNewestWork::TNewestWork() : state_(std::make_shared<TState>()) {}

TNewestWork::~TNewestWork() {
  Cancel();
  state_->alive = false;
}

void TNewestWork::Request(TWork work) {
  if (!work) return;
  state_->waiting = std::move(work);
  if (state_->running) {
    *state_->stop = true;
    return;
  }
  TState::Start(state_);
}

void TNewestWork::Cancel() {
  state_->waiting = nullptr;
  if (state_->stop) *state_->stop = true;
}

bool TNewestWork::Busy() const { return state_->running || static_cast<bool>(state_->waiting); }

void WaitForBackgroundWork() { Workers().WaitForNone(); }
