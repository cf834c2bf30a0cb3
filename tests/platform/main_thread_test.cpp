/*
 * Tests the main-thread dispatcher. IsMainThread tells the test's thread from workers. Synchronize
 * from a worker runs the call on the main thread and returns only after it ran, rethrowing its
 * exception in the worker; on the main thread it runs the call inline. PostToMainThread queues
 * calls that run later, in request order with synchronous ones. WaitForThread, WaitPumping and the
 * Qt event loop each serve queued calls while the main thread waits; a plain join() on the main
 * thread would leave a worker blocked in Synchronize waiting forever.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/main_thread.h"

namespace {

TEST(MainThread, TheTestRunsOnTheMainThread) {
  EXPECT_TRUE(IsMainThread());
  bool inWorker = true;
  // Checked from a worker, the same call must say false.
  std::thread t([&] { inWorker = IsMainThread(); });
  t.join();
  EXPECT_FALSE(inWorker);
}

TEST(MainThread, SynchronizeFromWorkersRunsOnTheMainThreadInOrderWhileItWaits) {
  constexpr int kCalls = 100;
  // Touched only on the main thread: no lock, as the callers rely on.
  std::vector<int> seenA, seenB;
  // Counts calls that ran off the main thread; it must stay 0.
  int offMain = 0;
  auto worker = [&](std::vector<int>& seen) {
    for (int i = 0; i < kCalls; ++i)
      Synchronize([&, i] {
        if (!IsMainThread()) ++offMain;
        seen.push_back(i);
      });
  };
  std::thread a(worker, std::ref(seenA));
  std::thread b(worker, std::ref(seenB));
  // WaitForThread, not join: while it waits it serves the calls both workers queue. Each vector
  // ends as 0..99 in order, so one worker's calls keep their order even when interleaved with the
  // other's.
  WaitForThread(a);
  WaitForThread(b);
  // Not joinable afterwards shows WaitForThread also joined the thread.
  EXPECT_FALSE(a.joinable());
  EXPECT_FALSE(b.joinable());
  EXPECT_EQ(offMain, 0);
  std::vector<int> expected(kCalls);
  for (int i = 0; i < kCalls; ++i) expected[size_t(i)] = i;
  EXPECT_EQ(seenA, expected);
  EXPECT_EQ(seenB, expected);
}

TEST(MainThread, SynchronizeReturnsOnlyAfterTheCallRan) {
  std::atomic<int> value{0};
  std::vector<int> observed;
  std::thread t([&] {
    for (int i = 1; i <= 20; ++i) {
      Synchronize([&, i] { value = i; });
      // Read right after Synchronize returns, the value is already i; this holds only if the call
      // ran before Synchronize returned, so observed must be 1, 2, ... 20.
      observed.push_back(value.load());  // worker-side, joined before reading
    }
  });
  WaitForThread(t);
  ASSERT_EQ(observed.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(observed[size_t(i)], i + 1);
}

TEST(MainThread, AnExceptionReachesTheCallingWorker) {
  std::string caught;
  bool rightType = false;
  std::thread t([&] {
    try {
      // Thrown on the main thread, the exception reaches the worker with its own type: the
      // EConvertError handler takes it, not catch (...).
      Synchronize([] { throw EConvertError("'x' is not a valid integer value"); });
    } catch (const EConvertError& e) {
      rightType = true;
      caught = e.what();
    } catch (...) {
    }
  });
  WaitForThread(t);
  EXPECT_TRUE(rightType);
  EXPECT_EQ(caught, "'x' is not a valid integer value");
}

TEST(MainThread, OnTheMainThreadSynchronizeRunsInline) {
  std::thread::id ranOn;
  bool ran = false;
  // Called on the main thread, the call and its nested call run inline on this thread, so ranOn
  // equals this thread's id.
  Synchronize([&] {
    ran = true;
    ranOn = std::this_thread::get_id();
    // Nested calls run inline too.
    Synchronize([&] { ranOn = std::this_thread::get_id(); });
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // An exception from an inline call passes straight to the caller.
  EXPECT_THROW(Synchronize([] { throw EReadError("short"); }), EReadError);
}

TEST(MainThread, PostedCallsRunLaterInOrderWithSynchronousOnes) {
  std::vector<std::string> order;
  PostToMainThread([&] { order.push_back("posted on main"); });
  // Even on the main thread a posted call is queued, not run at once.
  EXPECT_TRUE(order.empty()) << "a posted call ran inline";
  std::thread t([&] {
    PostToMainThread([&] { order.push_back("posted 1"); });
    Synchronize([&] { order.push_back("sync"); });
    PostToMainThread([&] { order.push_back("posted 2"); });
  });
  WaitForThread(t);
  // ProcessMessages runs whatever is still queued; the expected order is the order of the
  // requests, posted or synchronous.
  ProcessMessages();
  EXPECT_EQ(order, (std::vector<std::string>{"posted on main", "posted 1", "sync", "posted 2"}));
}

TEST(MainThread, WaitPumpingServesCallsUntilDone) {
  std::atomic<bool> finished{false};
  int served = 0;
  std::thread t([&] {
    for (int i = 0; i < 10; ++i) Synchronize([&] { ++served; });
    finished = true;
  });
  WaitPumping([&] { return finished.load(); }, 5);
  EXPECT_EQ(served, 10);
  // A plain join is enough here: the worker has finished all its Synchronize calls once finished
  // is true.
  t.join();
}

TEST(MainThread, TheEventLoopServesCallsToo) {
  int served = 0;
  std::thread t([&] {
    Synchronize([&] { ++served; });
    Synchronize([&] {
      ++served;
      // The last call ends the event loop with 0, so exec() returning 0 shows both calls were
      // served by the loop.
      QCoreApplication::exit(0);
    });
  });
  // A fallback so that a broken dispatcher fails the test instead of hanging it.
  QTimer fallback;
  fallback.setSingleShot(true);
  QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  // After 30000 ms the fallback ends the loop with 1, which fails the check on exec().
  fallback.start(30000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  t.join();
  EXPECT_EQ(served, 2);
}

TEST(MainThread, WaitForThreadOffTheMainThreadJoins) {
  std::atomic<int> steps{0};
  std::thread outer([&] {
    std::thread inner([&] { ++steps; });
    // Off the main thread WaitForThread only joins; inner is not joinable afterwards.
    WaitForThread(inner);
    EXPECT_FALSE(inner.joinable());
    ++steps;
  });
  WaitForThread(outer);
  EXPECT_EQ(steps.load(), 2);
  std::thread done;
  // A default-constructed thread has nothing to wait for.
  WaitForThread(done);  // not joinable: returns at once
}

}  // namespace

namespace {

// The background writers run one step below the program's priority: a
// thread that lowers itself has a nice value one above its starting one (the
// process's stays).
TEST(MainThread, LowerThreadPriorityLowersOnlyTheCallingThread) {
  // Read on the main thread, this is the nice value the test compares against at the end.
  const int process = getpriority(PRIO_PROCESS, 0);
  // 19 is the highest nice value on Linux, so there is no step left to lower to.
  if (process >= 19) GTEST_SKIP() << "already at the lowest priority";
  int before = 0, after = 0;
  bool lowered = false;
  std::thread t([&] {
    // On Linux each thread has its own nice value, read by passing its kernel thread id from
    // gettid as the PRIO_PROCESS target.
    const id_t tid = id_t(syscall(SYS_gettid));
    before = getpriority(PRIO_PROCESS, tid);
    lowered = LowerThreadPriority();
    after = getpriority(PRIO_PROCESS, tid);
  });
  t.join();
  EXPECT_TRUE(lowered);
  // One step lower means one more: a thread starting at nice 0 ends at 1.
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), process) << "the main thread keeps its priority";
}

}  // namespace
