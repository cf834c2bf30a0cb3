#pragma once
// Work that a window asks for again and again (a preview after every change)
// done on a thread of its own, so that the window's thread never waits for
// it. Only the newest request counts:
// - one piece of work runs at a time; a request made meanwhile waits, and a
//   later request takes the waiting one's place;
// - the running work is told to stop (its `cancelled` flag) as soon as a
//   newer request arrives, and its result is dropped;
// - a result is handed to the main thread (queued) only when no newer
//   request was made since its work started.
// Destroying the object, or Cancel, drops everything asked for and does not
// wait: running work is abandoned and ends on its own. The work must
// therefore hold everything it uses (copied or shared), never the window.
//
// Requests, results and Cancel belong to the main thread; an application
// object must exist while work runs.
#include <atomic>
#include <functional>
#include <memory>

class TNewestWork {
 public:
  // What to do with a result, run on the main thread.
  using TDeliver = std::function<void()>;
  // The work, run on the worker thread; it looks at `cancelled` now and then
  // and gives up early when it is set. Exceptions it throws are dropped.
  using TWork = std::function<TDeliver(const std::atomic<bool>& cancelled)>;

  TNewestWork();
  ~TNewestWork();
  TNewestWork(const TNewestWork&) = delete;
  TNewestWork& operator=(const TNewestWork&) = delete;

  void Request(TWork work);
  // Drops the waiting request and stops the running work; no result of
  // either is handed over.
  void Cancel();
  // True while work runs or waits.
  bool Busy() const;

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

// Waits until every work started by any TNewestWork has ended, abandoned
// ones included (before the codecs and registries they use go away at exit).
void WaitForBackgroundWork();
