// TImagingIO's background threads: one std::thread per asynchronous call; the
// component's destruction waits for all of them.
#include "imageio/io_threads.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "imageio/imaging_io.h"
#include "imageio/media_frames.h"
#include "imaging/ie_bitmap.h"

TImagingIO::~TImagingIO() {
  WaitThreads(false);
  CloseAVIFile();
  DropViewAndControl();
}

bool TImagingIO::IsInsideIOThread() const {
  if (!threads_) return false;
  std::lock_guard<std::mutex> guard(threads_->lock);
  return std::find(threads_->ids.begin(), threads_->ids.end(), std::this_thread::get_id()) != threads_->ids.end();
}

void TImagingIO::WaitThreads(bool abort) {
  if (!threads_) return;
  std::unique_lock<std::mutex> guard(threads_->lock);
  while (threads_->count > 0) {
    if (abort) Aborting = true;
    threads_->changed.wait_for(guard, std::chrono::milliseconds(5));
  }
}

bool TImagingIO::StartAsync(std::function<void()> call) {
  // Only for an image the caller owns, and never from one of our own threads
  // (those do the work they were started for).
  if (!AsyncMode || ownedImage_ || IsInsideIOThread()) return false;
  if (!threads_) threads_ = std::make_shared<TIEIOThreadList>();
  std::shared_ptr<TIEIOThreadList> list = threads_;
  {
    std::lock_guard<std::mutex> guard(list->lock);
    ++list->count;
  }
  try {
    std::thread([this, list, call = std::move(call)] {
      {
        std::lock_guard<std::mutex> guard(list->lock);
        list->ids.push_back(std::this_thread::get_id());
      }
      try {
        call();
      } catch (...) {
        // Nothing reaches the caller: the failure is the abort flag alone
        // (and a line for whoever debugs).
        std::fputs("Exception in TIEIOThread.Execute\n", stderr);
        Aborting = true;
      }
      std::lock_guard<std::mutex> guard(list->lock);
      list->ids.erase(std::find(list->ids.begin(), list->ids.end(), std::this_thread::get_id()));
      --list->count;
      list->changed.notify_all();
    }).detach();
  } catch (...) {
    // No thread: it is not listed (a waiting Destroy would never end), and
    // the error reaches the caller, as a thread that cannot be made does.
    {
      std::lock_guard<std::mutex> guard(list->lock);
      --list->count;
      list->changed.notify_all();
    }
    throw;
  }
  return true;
}
