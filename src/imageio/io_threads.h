#pragma once
// The running background threads of one load/save component (TImagingIO's
// AsyncMode). Each asynchronous call runs on a std::thread of its own, listed
// here from the moment it is started until its work has ended.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct TIEIOThreadList {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;                       // started and not yet finished
  std::vector<std::thread::id> ids;    // threads whose work is under way
};
