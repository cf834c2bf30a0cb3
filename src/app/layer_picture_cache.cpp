#include "app/layer_picture_cache.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

// File times advance in ticks of a few milliseconds: a file written again
// within the tick of its last write, in place and at the same size, could
// look unchanged. A picture is kept only once its file is older than this,
// so that any later write falls in a later tick.
constexpr int64_t kSettledNanoseconds = 50'000'000;

}  // namespace

bool FileSettled(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t age = (int64_t(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 + (now.tv_nsec - st.st_mtim.tv_nsec);
  return age >= kSettledNanoseconds;
}

std::string FileIdentity(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

int64_t TLayerPictureCache::DefaultBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  const int64_t memory = pages > 0 && size > 0 ? int64_t(pages) * size : int64_t(1) << 30;
  return std::min<int64_t>(memory / 8, int64_t(2) << 30);
}

TLayerPictureCache::TLayerPictureCache(int64_t budgetBytes) : budget_(budgetBytes) {}

void TLayerPictureCache::Clear() {
  entries_.clear();
  bytes_ = 0;
  scratch_.SetSize(0, 0);
}

const TBitmap& TLayerPictureCache::Picture(const std::string& file, const std::function<void(TBitmap&)>& load) {
  const std::string identity = FileIdentity(file);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.File == file; });
  if (it != entries_.end()) {
    if (!identity.empty() && it->Identity == identity) {
      entries_.splice(entries_.begin(), entries_, it);
      return *entries_.front().Picture;
    }
    bytes_ -= it->Bytes;
    entries_.erase(it);
  }
  auto picture = std::make_unique<TBitmap>();
  load(*picture);
  const int64_t bytes = int64_t(picture->Height()) * int64_t(picture->Width()) * 4;
  if (identity.empty() || bytes > budget_ || !FileSettled(file) || FileIdentity(file) != identity) {
    scratch_.Assign(*picture);
    return scratch_;
  }
  while (!entries_.empty() && bytes_ + bytes > budget_) {
    bytes_ -= entries_.back().Bytes;
    entries_.pop_back();
  }
  entries_.push_front(TEntry{file, identity, std::move(picture), bytes});
  bytes_ += bytes;
  return *entries_.front().Picture;
}
