#pragma once
// TThumbsBrowser_LoadPicThread: loads one picture file on a thread of its own
// for the Picture Info window and reports its progress and its result on the
// main thread. A loader is made for one file, started once and frees itself
// when it has reported.
//
// The window that listens may go away while the file is still loading: its
// events are then detached (Detach), and a result that arrives later is
// dropped. No call ever reaches a window that is gone.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class TIEBitmap;

class TThumbsBrowser_LoadPicThread : public std::enable_shared_from_this<TThumbsBrowser_LoadPicThread> {
 public:
  using TLoaded = std::function<void(TIEBitmap* picture, const std::string& path)>;
  using TProgress = std::function<void(int percent)>;

  // A new loader, not yet started; events run on the main thread.
  static std::shared_ptr<TThumbsBrowser_LoadPicThread> Create();
  ~TThumbsBrowser_LoadPicThread();

  TLoaded OnPictureLoaded;
  TProgress OnLoadProgress;

  // Stores the path and starts the thread (once).
  void Start(const std::string& path);
  // Forgets the events: nothing more is reported to the listener.
  void Detach();
  const std::string& Path() const { return path_; }
  int LastPercent() const { return percent_; }

  // Loaders still running (tests, and the editor at shutdown, wait for them).
  static int RunningCount();
  // Waits (serving the main thread's queue) until no loader runs.
  static void WaitForAll();

 private:
  TThumbsBrowser_LoadPicThread() = default;
  void Execute();

  std::string path_;
  std::atomic<int> percent_{0};
  bool started_ = false;
  bool detached_ = false;  // main thread only
};
