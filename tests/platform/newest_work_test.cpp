// Work done away from the main thread where only the newest request counts:
// older results are never handed over, the running work is told to stop, and
// an owner that goes away neither waits for its work nor receives it.
#include "platform/newest_work.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_thread.h"

namespace {

// A gate a worker waits at until the test opens it.
struct TGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool reached = false;
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
  }
  bool WaitReached() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [this] { return reached; });
  }
};

bool PumpUntil(const std::function<bool()>& done, int boundMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < boundMs) {
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(NewestWork, TheResultIsHandedOverOnTheMainThread) {
  TNewestWork work;
  std::atomic<bool> ranOnMain{true};
  bool deliveredOnMain = false;
  int result = 0;
  work.Request([&](const std::atomic<bool>&) -> TNewestWork::TDeliver {
    ranOnMain = IsMainThread();
    return [&] {
      deliveredOnMain = IsMainThread();
      result = 42;
    };
  });
  EXPECT_TRUE(work.Busy());
  ASSERT_TRUE(PumpUntil([&] { return !work.Busy(); }));
  EXPECT_FALSE(ranOnMain) << "the work runs away from the main thread";
  EXPECT_TRUE(deliveredOnMain);
  EXPECT_EQ(result, 42);
}

// While the first request runs, two more arrive: the running one is told to
// stop and dropped, the middle one never runs, the last one is handed over.
TEST(NewestWork, OnlyTheNewestRequestIsHandedOver) {
  TNewestWork work;
  TGate gate;
  std::atomic<bool> firstSawStop{false};
  std::atomic<int> started{0};
  std::vector<std::string> delivered;
  auto make = [&](std::string name, bool wait) {
    return [&, name, wait](const std::atomic<bool>& cancelled) -> TNewestWork::TDeliver {
      ++started;
      if (wait) {
        gate.Pass();
        firstSawStop = cancelled.load();
      }
      return [&, name] { delivered.push_back(name); };
    };
  };
  work.Request(make("first", true));
  ASSERT_TRUE(gate.WaitReached());
  work.Request(make("second", false));
  work.Request(make("third", false));
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return !work.Busy(); }));
  EXPECT_TRUE(firstSawStop) << "the running work learns that a newer request came";
  EXPECT_EQ(started.load(), 2) << "a waiting request that a newer one replaced never runs";
  EXPECT_EQ(delivered, std::vector<std::string>{"third"});
}

TEST(NewestWork, AGoneOwnerNeitherWaitsForItsWorkNorReceivesIt) {
  auto gate = std::make_shared<TGate>();
  auto delivered = std::make_shared<bool>(false);
  auto sawStop = std::make_shared<std::atomic<bool>>(false);
  {
    TNewestWork work;
    work.Request([gate, delivered, sawStop](const std::atomic<bool>& cancelled) -> TNewestWork::TDeliver {
      gate->Pass();
      *sawStop = cancelled.load();
      return [delivered] { *delivered = true; };
    });
    ASSERT_TRUE(gate->WaitReached());
    // Leaving the block destroys the owner while its work still waits at the
    // gate: this must return at once.
  }
  gate->Open();
  WaitForBackgroundWork();
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(*sawStop) << "abandoned work is told to stop";
  EXPECT_FALSE(*delivered) << "nothing is handed to an owner that is gone";
}

TEST(NewestWork, CancelDropsBothTheWaitingAndTheRunningResult) {
  TNewestWork work;
  TGate gate;
  std::vector<int> delivered;
  work.Request([&](const std::atomic<bool>&) -> TNewestWork::TDeliver {
    gate.Pass();
    return [&] { delivered.push_back(1); };
  });
  ASSERT_TRUE(gate.WaitReached());
  work.Request([&](const std::atomic<bool>&) -> TNewestWork::TDeliver { return [&] { delivered.push_back(2); }; });
  work.Cancel();
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return !work.Busy(); }));
  EXPECT_TRUE(delivered.empty());
  // The object stays usable.
  work.Request([&](const std::atomic<bool>&) -> TNewestWork::TDeliver { return [&] { delivered.push_back(3); }; });
  ASSERT_TRUE(PumpUntil([&] { return !work.Busy(); }));
  EXPECT_EQ(delivered, std::vector<int>{3});
}

TEST(NewestWork, WorkThatThrowsDeliversNothingAndTheNextRequestStillRuns) {
  TNewestWork work;
  TGate gate;
  std::vector<int> delivered;
  work.Request([&](const std::atomic<bool>&) -> TNewestWork::TDeliver {
    gate.Pass();
    throw std::runtime_error("no");
  });
  ASSERT_TRUE(gate.WaitReached());
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return !work.Busy(); }));
  EXPECT_TRUE(delivered.empty());
  work.Request([&](const std::atomic<bool>&) -> TNewestWork::TDeliver { return [&] { delivered.push_back(7); }; });
  ASSERT_TRUE(PumpUntil([&] { return !work.Busy(); }));
  EXPECT_EQ(delivered, std::vector<int>{7});
}

}  // namespace
