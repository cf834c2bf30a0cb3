// One worker thread for the slow ends of big writes: flushing to the disk and
// freeing the blocks of a file replaced by a rename both take hundreds of
// milliseconds for a picture of half a gigabyte.
#include "platform/file_writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class TCloser {
 public:
  ~TCloser() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Add(int fd, bool sync) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({fd, sync});
      ++pending_;
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_all();
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  struct TJob {
    int fd;
    bool sync;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left
      const TJob job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      if (job.sync) (void)::fsync(job.fd);
      ::close(job.fd);
      lock.lock();
      if (--pending_ == 0) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<TJob> queue_;
  int pending_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

TCloser& Closer() {
  static TCloser closer;
  return closer;
}

}  // namespace

void StartWriteback(int fd, int64_t offset, int64_t length) {
  if (length > 0) (void)::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

void CloseInBackground(int fd, bool sync) {
  if (fd >= 0) Closer().Add(fd, sync);
}

bool RenameReleasingInBackground(const std::filesystem::path& from, const std::filesystem::path& to, bool flush) {
  // Held open, the replaced file outlives the rename; its last close frees it.
  const int old = ::open(to.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int err = errno;
    if (old >= 0) ::close(old);
    errno = err;
    return false;
  }
  CloseInBackground(old, false);
  if (!flush) return true;
  CloseInBackground(::open(to.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK), true);
  const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  CloseInBackground(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), true);
  return true;
}

void WaitBackgroundCloses() { Closer().Wait(); }
