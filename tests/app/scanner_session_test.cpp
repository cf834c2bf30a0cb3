// SANE is started only while a scanner session lives: its backend is loaded
// for the listing, the resolution query or a scan, and unloaded (sane_exit)
// when the last session ends, not by an exit handler.
//
// A scan's threads end without the dynamic loader. SANE's backends stop their
// reader threads by cancelling them at any instruction; a reader stopped while
// it held the loader's lock takes the lock with it, and every later dlopen,
// dlclose and the program's own exit then wait for ever. Here another thread
// holds the loader's lock through the whole scan: a scan that is cancelled or
// read to its end must end all the same, and the process must then exit.
// Each case runs in a fresh process, as the first thread to end in a process
// is the one that would reach for the loader.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "common/test_support.h"
#include "platform/scanner.h"
#include "scanner_fixture.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Mapped;

// The file of SANE's test backend, loaded by SANE while it is started.
constexpr const char* kBackend = "libsane-test";

TEST(ScannerSessionTest, TheBackendIsLoadedOnlyWhileASessionLives) {
  scantest::UseTestScanner();
  ASSERT_FALSE(Mapped(kBackend)) << "left loaded by an earlier test";
  std::string error;
  // Each road on its own starts SANE and closes it when it is done.
  EXPECT_EQ(ScannerSources(&error).size(), 1u) << error;
  EXPECT_FALSE(Mapped(kBackend)) << "SANE stays started after the source list";
  TScanResolutions offered;
  EXPECT_TRUE(ScannerResolutions("test:0", offered, &error)) << error;
  EXPECT_FALSE(Mapped(kBackend)) << "SANE stays started after the resolution query";
  {
    TScanJob job;
    job.Start("test:0", 50);
    job.Wait();
    EXPECT_EQ(job.State(), TScanState::Done) << job.Error();
    EXPECT_TRUE(Mapped(kBackend)) << "a finished job keeps its session until it is destroyed";
  }
  EXPECT_FALSE(Mapped(kBackend)) << "SANE stays started after the scan";
  // A session around them: SANE starts once and stays until it ends.
  {
    TScannerSession session;
    ASSERT_TRUE(session.Ready(&error)) << error;
    EXPECT_EQ(ScannerSources(&error).size(), 1u) << error;
    EXPECT_TRUE(Mapped(kBackend));
    EXPECT_TRUE(ScannerResolutions("test:0", offered, &error)) << error;
    EXPECT_TRUE(Mapped(kBackend)) << "closed while a session lives";
  }
  EXPECT_FALSE(Mapped(kBackend)) << "SANE stays started after the last session";
  // And starts again for the next road.
  EXPECT_EQ(ScannerSources(&error).size(), 1u) << error;
}

// Holds the dynamic loader's lock from a thread of its own, which loads a
// library whose constructor waits, until Release.
class TLoaderHold {
 public:
  TLoaderHold() {
    if (pipe(ready_) != 0 || pipe(go_) != 0) return;
    setenv("VARDO_LOADER_HOLD", (std::to_string(ready_[1]) + " " + std::to_string(go_[0])).c_str(), 1);
    const int ready = ready_[1];
    loader_ = std::thread([ready] {
      if (!dlopen(VARDO_LOADER_HOLDER, RTLD_NOW)) {
        const char failed = 0;
        (void)!write(ready, &failed, 1);
      }
    });
    char c = 0;
    held_ = read(ready_[0], &c, 1) == 1 && c == 1;
  }
  ~TLoaderHold() { Release(); }
  bool Held() const { return held_; }
  void Release() {
    if (!loader_.joinable()) return;
    const char go = 1;
    (void)!write(go_[1], &go, 1);
    loader_.join();
  }

 private:
  int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
  std::thread loader_;
  bool held_ = false;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

enum class TScanEnd { CancelledWhileReading, ReadToTheEnd };

// The child's work; its exit status says what went wrong. A cancelled scan
// reads from the slow device at 600 dpi (seconds long), and is cancelled once
// its first part has arrived.
int ScanWhileTheLoaderIsHeld(TScanEnd end, TScanState expected) {
  const bool cancel = end == TScanEnd::CancelledWhileReading;
  if (cancel)
    scantest::UseSlowTestScanner();
  else
    scantest::UseTestScanner();
  // SANE and its backend are loaded before the lock is taken, and closed after
  // it is let go.
  TScannerSession session;
  std::string error;
  if (ScannerSources(&error).empty()) return 2;
  TLoaderHold hold;
  if (!hold.Held()) return 3;
  TScanJob job;
  job.Start("test:0", cancel ? 600 : 100);
  if (cancel) {
    WaitFor([&] { return job.BytesRead() > 0 || job.State() != TScanState::Running; }, 30s);
    job.Cancel();
  }
  // A generous bound: the scan takes milliseconds when it needs no loader.
  const bool ended = WaitFor([&] { return job.State() != TScanState::Running; }, 30s);
  hold.Release();
  job.Wait();
  if (!ended) return 4;
  if (job.State() != expected) return 5;
  return 0;
}

TEST(ScannerSessionTest, AScanEndsAndTheProcessExitsWhileAnotherThreadHoldsTheLoader) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    TScanEnd end;
    TScanState state;
  } cases[] = {
      {"cancelled while reading", TScanEnd::CancelledWhileReading, TScanState::Cancelled},
      {"read to the end", TScanEnd::ReadToTheEnd, TScanState::Done},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          alarm(60);  // a process that cannot end is stopped here, not by the test runner
          std::exit(ScanWhileTheLoaderIsHeld(c.end, c.state));
        },
        ::testing::ExitedWithCode(0), "")
        << c.name << ": exit 4 means the scan did not end while another thread held the loader's lock, "
        << "killed by SIGALRM that the process could not end; 2: no test scanner, 3: the lock was not taken, "
        << "5: the scan ended in another state";
  }
}

// SANE's readers ask to be stopped at any instruction and then call malloc;
// cut off inside it, a reader keeps the allocator's lock through its own exit
// and the scan's cancel waits for it for ever. A thread started from a scan's
// worker is stopped only at a cancellation point: cancelled while it works,
// it finishes that work and ends at the next one. Any other thread is stopped
// as it asks, at once.
struct TCancelledThread {
  std::atomic<bool> ready{false}, go{false}, workFinished{false};
  std::atomic<uint64_t> spins{0};
};

// Nothing here to run on the way out: a thread stopped at any instruction
// must not meet C++ cleanups in code that cannot throw.
void* AskAsyncAndWork(void* arg) {
  auto& t = *static_cast<TCancelledThread*>(arg);
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  t.ready = true;
  while (!t.go) t.spins.fetch_add(1, std::memory_order_relaxed);  // no cancellation point
  t.workFinished = true;
  pthread_testcancel();
  return nullptr;
}

TEST(ScannerSessionTest, ThreadsStartedFromAScanAreStoppedOnlyAtCancellationPoints) {
  const struct {
    const char* name;
    bool fromScan;
    bool workFinished;
  } cases[] = {
      {"started from a scan's worker", true, true},
      {"started from another thread", false, false},
  };
  for (const auto& c : cases) {
    TCancelledThread t;
    void* result = nullptr;
    std::thread starter([&] {
      if (c.fromScan) NameScanThread(1);
      pthread_t thread;
      ASSERT_EQ(pthread_create(&thread, nullptr, AskAsyncAndWork, &t), 0);
      ASSERT_TRUE(WaitFor([&] { return t.ready.load(); }, 30s));
      const uint64_t before = t.spins;
      pthread_cancel(thread);
      // Stopped at once, or still working well after the cancel was sent.
      bool ended = false;
      EXPECT_TRUE(WaitFor(
          [&] { return (ended = pthread_tryjoin_np(thread, &result) == 0) || t.spins > before + 10'000'000; }, 30s));
      t.go = true;
      if (!ended) pthread_join(thread, &result);
    });
    starter.join();
    EXPECT_EQ(result, PTHREAD_CANCELED) << c.name;
    EXPECT_EQ(t.workFinished, c.workFinished) << c.name;
  }
}

}  // namespace
