#pragma once
// A fake clock for GIF painters: time moves only when a test says so, and
// the pending tick fires when the clock reaches it.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "formats/gif_painter.h"

namespace giftest {

struct FakeClock {
  int64_t now = 0;
  int64_t due = -1;  // -1: nothing scheduled
  std::function<void()> tick;
  std::vector<int64_t> sleeps;  // the waits of painters that are not asynchronous
  int started = 0;              // timer starts

  // Moves the clock to `time`, firing every tick due on the way.
  void RunUntil(int64_t time) {
    while (due >= 0 && due <= time) {
      now = due;
      due = -1;
      std::function<void()> t = std::move(tick);
      tick = nullptr;
      if (t) t();
    }
    now = time;
  }
  // Fires the pending tick, wherever it lies.
  bool FireNext() {
    if (due < 0) return false;
    RunUntil(due);
    return true;
  }
};

class FakeTimer : public TGIFAnimationTimer {
 public:
  explicit FakeTimer(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
  int64_t NowMs() override { return clock_->now; }
  void Start(int64_t delayMs, std::function<void()> tick) override {
    clock_->due = clock_->now + delayMs;
    clock_->tick = std::move(tick);
    ++clock_->started;
  }
  void Stop() override {
    clock_->due = -1;
    clock_->tick = nullptr;
  }
  void Sleep(int64_t delayMs) override {
    clock_->sleeps.push_back(delayMs);
    clock_->now += delayMs;
  }

 private:
  std::shared_ptr<FakeClock> clock_;
};

inline std::function<std::unique_ptr<TGIFAnimationTimer>()> FakeTimers(const std::shared_ptr<FakeClock>& clock) {
  return [clock] { return std::make_unique<FakeTimer>(clock); };
}

}  // namespace giftest
