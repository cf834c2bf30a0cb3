// The main-thread dispatcher of main_thread.h.
//
// Calls for the main thread wait in one queue, first in, first out. Each call
// queued also posts a wake-up to the application object, so a main thread
// that runs its event loop serves the queue; and every wait of this module on
// the main thread (WaitForThread, WaitPumping, ProcessMessages) serves it
// directly, so it never depends on where in the event loop the main thread
// happens to be.
//
// Without an application object there is no loop to hand calls to: Synchronize
// and PostToMainThread then run the call at once on the calling thread. The
// application object must outlive every thread that calls Synchronize.
#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The thread that ran the program's static initialisation: the main thread
// when there is no application object.
const std::thread::id gStartThread = std::this_thread::get_id();

struct PendingCall {
  std::function<void()> call;
  bool synchronous = false;
  bool done = false;
  std::exception_ptr error;
};

std::mutex gMutex;
std::condition_variable gChanged;  // a call was queued or finished, or a wait ended
std::deque<std::shared_ptr<PendingCall>> gQueue;

// Runs every call queued so far, in order. Main thread only.
void ServeQueuedCalls() {
  for (;;) {
    std::shared_ptr<PendingCall> item;
    {
      std::lock_guard lock(gMutex);
      if (gQueue.empty()) return;
      item = std::move(gQueue.front());
      gQueue.pop_front();
    }
    std::exception_ptr error;
    try {
      item->call();
    } catch (...) {
      error = std::current_exception();
    }
    if (item->synchronous) {
      std::lock_guard lock(gMutex);
      item->error = error;
      item->done = true;
      gChanged.notify_all();
    } else if (error) {
      // A posted call has no caller left to receive its error.
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vardo: a posted main-thread call failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "vardo: a posted main-thread call failed\n");
      }
    }
  }
}

void Enqueue(const std::shared_ptr<PendingCall>& item) {
  {
    std::lock_guard lock(gMutex);
    gQueue.push_back(item);
    gChanged.notify_all();
  }
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [] { ServeQueuedCalls(); }, Qt::QueuedConnection);
}

// One round of the main thread's waits: the queued calls, then the events.
void PumpOnce() {
  ServeQueuedCalls();
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  ServeQueuedCalls();
}

// Sleeps up to `ms` milliseconds or until a call is queued or `flag` is set.
void Doze(int ms, const bool* flag) {
  std::unique_lock lock(gMutex);
  gChanged.wait_for(lock, std::chrono::milliseconds(ms < 1 ? 1 : ms),
                    [&] { return !gQueue.empty() || (flag && *flag); });
}

}  // namespace

bool IsMainThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == gStartThread;
}

void Synchronize(const std::function<void()>& call) {
  if (!call) return;
  if (IsMainThread() || !QCoreApplication::instance()) {
    call();
    return;
  }
  auto item = std::make_shared<PendingCall>();
  item->call = call;
  item->synchronous = true;
  Enqueue(item);
  std::unique_lock lock(gMutex);
  gChanged.wait(lock, [&] { return item->done; });
  if (item->error) std::rethrow_exception(item->error);
}

void PostToMainThread(std::function<void()> call) {
  if (!call) return;
  if (!QCoreApplication::instance() && !IsMainThread()) {
    call();
    return;
  }
  auto item = std::make_shared<PendingCall>();
  item->call = std::move(call);
  Enqueue(item);
}

void ProcessMessages() {
  if (!IsMainThread()) return;
  PumpOnce();
}

void WaitForThread(std::thread& t) {
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  if (!IsMainThread()) {
    t.join();
    return;
  }
  // The main thread cannot block in join(): a helper joins while it keeps
  // serving the calls the thread makes.
  bool finished = false;
  std::thread joiner([&] {
    t.join();
    std::lock_guard lock(gMutex);
    finished = true;
    gChanged.notify_all();
  });
  for (;;) {
    PumpOnce();
    {
      std::lock_guard lock(gMutex);
      if (finished) break;
    }
    Doze(20, &finished);
  }
  joiner.join();
  PumpOnce();  // what the thread posted last
}

void WaitPumping(const std::function<bool()>& done, int ms) {
  const bool main = IsMainThread();
  for (;;) {
    if (main) PumpOnce();
    if (done()) return;
    if (main)
      Doze(ms, nullptr);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms < 1 ? 1 : ms));
  }
}

bool LowerThreadPriority() {
  // On Linux a thread's nice value is its own, set through its thread id.
  const id_t tid = id_t(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno != 0) return false;
  return ::setpriority(PRIO_PROCESS, tid, std::min(now + 1, 19)) == 0;
}
