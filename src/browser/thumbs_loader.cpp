// TThumbsLoader: the thread that fills a thumbnail browser.
//
// A loader first brings the browser's items in line with the files on disk
// (the scan: one synchronous call on the main thread), then makes the
// thumbnails one at a time, visible items first, until every item is made or
// it is told to stop. Everything it does with the browser's lists and items
// happens inside synchronous calls to the main thread; only the making of
// one thumbnail (decoding the file, or reading the cache) runs on its own
// thread, on a private copy of the item, through a cache connection of its own.
//
// Stopping: the browser terminates the loader and waits for it; the wait
// keeps serving the loader's calls, and the current item is given back first.
// A loader asked to stop from inside one of its own calls (an event handler
// that browses again) cannot be waited for there: it is let go instead - it
// makes no further call into the browser and ends on its own.
//
// Clearing: the browser stops only a busy loader when it clears its items. A
// loader made before that clear whose scan was still queued scans nothing
// when its turn comes and ends, so the old folder's files never reach the
// emptied lists.
#include "browser/thumbs_loader.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "browser/browser_dates.h"
#include "browser/browser_utils.h"
#include "browser/exif_thumbnail.h"
#include "browser/thumb_item.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_cache.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"
#include "platform/main_thread.h"
#include "platform/string_list.h"

namespace fs = std::filesystem;

namespace {

// A directory entry as the scan sees it.
struct TScanEntry {
  std::string name;  // full path
  double date = 0;   // last-write time
  int64_t size = 0;
};

// What MatchItem finds for a file.
enum TMatch { kNewFile = 0, kChangedFile = 1, kUnchangedFile = 3 };

// Everything a loader's thread uses. The loader object and its thread share
// it, so that a thread that was let go still has its data.
class TLoaderRun {
 public:
  // Made on the main thread, when the browse operation asks for it.
  TLoaderRun(TThumbsBrowser& browser, const TThumbsLoaderEvents& events)
      : browser_(browser), events_(events), clearCount_(browser.ClearCount()) {}

  void Execute();

  // Set by the loader object on the main thread before the start.
  std::string folder;
  std::vector<std::string> fileList;

  std::atomic<bool> terminated{false};
  std::atomic<bool> busy{false};
  // Main thread: one of this loader's calls is running / the loader was let go.
  std::atomic<bool> inCall{false};
  std::atomic<bool> detached{false};

 private:
  // A synchronous call on the main thread; false when the loader was let go
  // (then the call did not run, or must be the last).
  bool Sync(const std::function<void()>& call);

  // ---- main thread ----
  void Scan();
  void ScanFolder(const std::string& folder);
  void ScanFileList();
  // The first item of that name: unchanged when its date (within 1e-10
  // days) and size match, else changed; new when there is none.
  std::pair<TThumbEx*, TMatch> MatchItem(const TScanEntry& entry);
  void AddItem(int position, const TScanEntry& entry, bool insert);
  void UpdateItem(TThumbEx& item, const TScanEntry& entry);
  void SetFileFacts(TThumbEx& item, const TScanEntry& entry);
  void DropVanished();

  // ---- the loader's thread ----
  void MakeThumb(bool useCache, const std::string& cacheFile, const std::string& cacheTable);
  TThumbsCache* LoaderCache(const std::string& file, const std::string& table);
  // True when the file was decoded (the cache held no usable picture).
  bool CacheStep(TThumbsCache& cache, const std::string& name);
  void StoreThumb(TThumbsCache& cache, bool insert);
  // The mark of the file's EXIF orientation for a picture read from the cache.
  void TakeFileOrientation(const std::string& name);

  TThumbsBrowser& browser_;
  TThumbsLoaderEvents events_;
  const uint64_t clearCount_;  // the browser's ClearCount when this loader was made
  TThumbEx work_;                          // the private copy being made
  std::unique_ptr<TThumbsCache> cache_;    // the loader thread's connection
  std::unordered_map<std::string, TThumbEx*> byName_;  // first item of each name, during a scan
};

// ---------------------------------------------------------------------------
// Threads let go while one of their own calls ran: joined on the main thread
// once that call has returned. Never freed, so that a program that ends
// meanwhile does not end on an unjoined thread.

struct TLetGo {
  std::shared_ptr<TLoaderRun> run;
  std::thread thread;
};

std::mutex gLetGoMutex;
std::vector<TLetGo>& LetGoThreads() {
  static auto* threads = new std::vector<TLetGo>;
  return *threads;
}

void ReapLetGoThreads() {
  std::vector<TLetGo> ready;
  {
    std::lock_guard lock(gLetGoMutex);
    auto& all = LetGoThreads();
    for (auto it = all.begin(); it != all.end();) {
      if (it->run->inCall) {
        ++it;
      } else {
        ready.push_back(std::move(*it));
        it = all.erase(it);
      }
    }
  }
  for (TLetGo& t : ready) WaitForThread(t.thread);
  std::lock_guard lock(gLetGoMutex);
  if (!LetGoThreads().empty() && QCoreApplication::instance())
    QTimer::singleShot(20, QCoreApplication::instance(), [] { ReapLetGoThreads(); });
}

void LetGo(std::shared_ptr<TLoaderRun> run, std::thread thread) {
  {
    std::lock_guard lock(gLetGoMutex);
    LetGoThreads().push_back({std::move(run), std::move(thread)});
  }
  // A timer, not a queued call: it runs from the event loop, never inside
  // the call that let the thread go.
  if (QCoreApplication::instance())
    QTimer::singleShot(20, QCoreApplication::instance(), [] { ReapLetGoThreads(); });
}

// ---------------------------------------------------------------------------

bool TLoaderRun::Sync(const std::function<void()>& call) {
  bool ran = false;
  Synchronize([&] {
    if (detached) return;
    inCall = true;
    try {
      call();
    } catch (...) {
      inCall = false;
      throw;
    }
    inCall = false;
    ran = true;
  });
  return ran && !detached;
}

void TLoaderRun::Execute() {
  // The thread's connection closes with the thread's work, not when this
  // object is freed (a loader let go is freed later, on the main thread).
  struct TCloseCache {
    std::unique_ptr<TThumbsCache>& cache;
    ~TCloseCache() { cache.reset(); }
  } closeCache{cache_};
  int count = 0;
  try {
    const bool scanned = Sync([&] {
      // The items were cleared since this loader was made: its scan would
      // bring the old files back. It adds nothing and the loader ends.
      if (browser_.ClearCount() != clearCount_) return;
      Scan();
      count = browser_.ThumbCount();
      busy = true;
    });
    if (!scanned) return;
  } catch (...) {
    busy = false;
    return;
  }
  // Ended before the item loop: no end events, and the busy mark stays (the
  // browser stops such a loader at once: its thread has ended).
  if (terminated || count == 0) return;
  int index = 0;
  bool allDone = false;
  try {
    while (!terminated && !allDone) {
      TThumbEx* taken = nullptr;
      bool make = false, useCache = false;
      std::string cacheFile, cacheTable;
      // The next item to make, visible ones first; items made already are
      // passed over inside this one call.
      if (!Sync([&] {
            for (;;) {
              index = browser_.NextThumbToMake(index);
              if (index < 0 || index >= browser_.ThumbCount()) break;
              taken = browser_.GetThumb(index);
              if (browser_.TakeThumb(index, work_)) {
                make = true;
                break;
              }
              ++index;
            }
            if (!make) {
              allDone = browser_.AllThumbsMade();
              index = 0;
              return;
            }
            work_.FLoaded = 1;
            useCache = browser_.CacheInUse();
            if (useCache) {
              cacheFile = browser_.CacheFileName();
              cacheTable = browser_.DBTableName();
            }
            if (events_.BeforeThumb) events_.BeforeThumb();
          }))
        return;
      if (!make) continue;
      MakeThumb(useCache, cacheFile, cacheTable);
      if (!Sync([&] {
            const int at = browser_.GiveBackThumb(taken, index, work_);
            if (at >= 0 && events_.ThumbLoaded) events_.ThumbLoaded(at);
          }))
        return;
      ++index;
    }
  } catch (...) {
    // A failed call on the main thread ends the loop; the end is still reported.
  }
  // Closed before the end is reported: whoever takes the cache up next
  // finds no connection of this loader on it.
  cache_.reset();
  try {
    Sync([&] {
      busy = false;
      if (events_.Done) events_.Done();
    });
  } catch (...) {
  }
  busy = false;
}

// ===========================================================================
// The scan (main thread).

void TLoaderRun::Scan() {
  browser_.UpdateTemplate();
  byName_.clear();
  for (int i = 0; i < browser_.ThumbCount(); ++i) byName_.emplace(browser_.GetThumb(i)->FFileName_Full, browser_.GetThumb(i));
  if (browser_.Rescan() == 1) {
    const std::vector<std::string> folders = browser_.BrowsedFolders();
    for (const std::string& f : folders) ScanFolder(f);
  } else {
    ScanFolder(folder);
    ScanFileList();
  }
  byName_.clear();
  DropVanished();
  browser_.SortThumbs(browser_.SortType());
  browser_.ApplyFilter(browser_.Filter());
  if (events_.Scanned) events_.Scanned();
}

std::pair<TThumbEx*, TMatch> TLoaderRun::MatchItem(const TScanEntry& entry) {
  const auto it = byName_.find(entry.name);
  if (it == byName_.end()) return {nullptr, kNewFile};
  TThumbEx* item = it->second;
  // A file of the same name whose date or size differs is the same file
  // changed, never a second item.
  const bool same = std::abs(item->FFileDate - entry.date) <= 1e-10 && item->FFileSize == entry.size;
  return {item, same ? kUnchangedFile : kChangedFile};
}

void TLoaderRun::SetFileFacts(TThumbEx& item, const TScanEntry& entry) {
  item.SetFileName(entry.name);
  item.FFileDate = entry.date;
  item.FFileSize = entry.size;
  item.FIDString = MakeIDString(item.FFileName_Full, item.FFileSize, item.FFileDate);
  item.BuildCaptions();
  item.FLoaded = 0;
}

void TLoaderRun::AddItem(int position, const TScanEntry& entry, bool insert) {
  TThumbEx* item = browser_.InsertThumb(insert ? position : browser_.ThumbCount());
  SetFileFacts(*item, entry);
  item->UpdateLayout();
  byName_.emplace(item->FFileName_Full, item);
}

void TLoaderRun::UpdateItem(TThumbEx& item, const TScanEntry& entry) {
  // The old key's row goes; the item is made again (it shows its old
  // picture until then).
  if (!item.FIDString.empty()) browser_.DeleteCachedThumb(item.FIDString);
  SetFileFacts(item, entry);
}

void TLoaderRun::ScanFolder(const std::string& f) {
  std::error_code ec;
  if (f.empty() || !fs::is_directory(f, ec)) return;
  const std::string dir = WithTrailingBackslash(f);
  const bool hadItems = browser_.ThumbCount() > 0;
  fs::directory_iterator it(dir, ec);
  // A folder that cannot be listed yields nothing and is not remembered.
  if (ec) return;
  // The folder is remembered for rescans, empty or not.
  AddUniqueString(dir, browser_.BrowsedFolders());

  std::vector<std::string> names;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  const std::string& filter = browser_.Filter();
  int ordinal = -1;
  for (const std::string& name : names) {
    const std::string ext = ExtractFileExt(name);
    if (!ExtensionInTable(ext, PictureExtensions)) continue;
    if (filter != "*.*" && !SameText(filter, "*" + ext)) continue;
    TScanEntry entry;
    entry.name = dir + name;
    if (!FileDateAndSize(entry.name, entry.date, entry.size)) continue;
    ++ordinal;
    const auto [item, state] = MatchItem(entry);
    if (state == kChangedFile)
      UpdateItem(*item, entry);
    else if (state == kNewFile)
      AddItem(ordinal, entry, hadItems);
  }
}

void TLoaderRun::ScanFileList() {
  const bool hadItems = browser_.ThumbCount() > 0;
  for (size_t i = 0; i < fileList.size(); ++i) {
    std::error_code ec;
    TScanEntry entry;
    entry.name = fileList[i];
    if (entry.name.empty() || fs::is_directory(entry.name, ec)) continue;
    if (!FileDateAndSize(entry.name, entry.date, entry.size)) continue;
    const auto [item, state] = MatchItem(entry);
    if (state == kChangedFile)
      UpdateItem(*item, entry);
    else if (state == kNewFile)
      AddItem(int(i), entry, hadItems);
  }
}

void TLoaderRun::DropVanished() {
  for (int i = 0; i < browser_.ThumbCount();) {
    TThumbEx& item = *browser_.GetThumb(i);
    std::error_code ec;
    if (fs::is_regular_file(item.FFileName_Full, ec)) {
      ++i;
      continue;
    }
    browser_.DeleteCachedThumb(item.FIDString);
    browser_.DeleteThumb(i);
  }
}

// ===========================================================================
// Making one thumbnail (the loader's thread).

TThumbsCache* TLoaderRun::LoaderCache(const std::string& file, const std::string& table) {
  if (!cache_ || cache_->FileName() != file || cache_->TableName() != table) {
    cache_ = std::make_unique<TThumbsCache>();
    if (!cache_->Connect(file, table)) return nullptr;
  }
  if (!cache_->TableOpen()) cache_->OpenTable();
  return cache_->TableOpen() ? cache_.get() : nullptr;
}

void TLoaderRun::MakeThumb(bool useCache, const std::string& cacheFile, const std::string& cacheTable) {
  const std::string name = work_.FFileName_Full;
  // A mark that came from the file's orientation is made again from the file.
  const uint8_t mark = work_.FFileMark == kMarkNone ? work_.FRotation : uint8_t{kMarkNone};
  work_.FFileMark = kMarkNone;
  bool decoded = true;
  try {
    TThumbsCache* cache = useCache ? LoaderCache(cacheFile, cacheTable) : nullptr;
    if (cache)
      decoded = CacheStep(*cache, name);
    else
      work_.LoadFromFile(name);
  } catch (...) {
    // The failure stays in this item; the loader goes on with the next.
  }
  // A decoded file sets the mark itself; a thumbnail read from the cache
  // keeps the mark the item had, unless the file gives a turn of its own.
  if (!decoded && (work_.FOptions & kOptionRotateButtons) && work_.FFileMark == kMarkNone) work_.FRotation = mark;
  try {
    work_.BuildCaptions();
    // Drawn as the cell shows it while the loader runs, here rather than in
    // the next repaint.
    work_.PrepareDrawing(rfLinear);
  } catch (...) {
  }
}

// The cache's road for one item:
//   no row            decode the file, insert a row
//   row too small     decode the file, rewrite the row
//   row incomplete    read it and the file's parameters, rewrite its fields
//                     (its picture unreadable: as "too small")
//   row complete      read it (unreadable: as "too small")
//   key too long      decode the file, nothing cached
bool TLoaderRun::CacheStep(TThumbsCache& cache, const std::string& name) {
  int state = cache.LookupThumb(work_).State;
  switch (state) {
    case clIncomplete:
      if (cache.ReadFromDB(work_)) {
        work_.RereadFileInfo(name);
      } else {
        work_.LoadFromFile(name);
        state = clTooSmall;
      }
      break;
    case clComplete:
      if (!cache.ReadFromDB(work_)) {
        work_.LoadFromFile(name);
        state = clTooSmall;
      }
      break;
    default:
      work_.LoadFromFile(name);
      break;
  }
  // A picture read from the cache is upright; the file's own quarter turn
  // becomes its mark as it does for a picture made from the file.
  if (state == clIncomplete || state == clComplete) TakeFileOrientation(name);
  switch (state) {
    case clNoRow: StoreThumb(cache, true); break;
    case clTooSmall: StoreThumb(cache, false); break;
    case clIncomplete: cache.WriteToDB(work_, false, true); break;
    default: break;
  }
  return state != clIncomplete && state != clComplete;
}

void TLoaderRun::TakeFileOrientation(const std::string& name) {
  if (!(work_.FOptions & kOptionRotateButtons) || work_.FPicture->IsEmpty() || !IsJpegExt(ExtractFileExt(name)))
    return;
  work_.TakeOrientationMark(ReadJpegExifOrientation(name));
}

void TLoaderRun::StoreThumb(TThumbsCache& cache, bool insert) {
  // The cache keeps pictures upright: one kept as the file stores it (its
  // mark taken from the file's orientation) is turned by that mark.
  TIEBitmap upright;
  TIEBitmap* picture = nullptr;
  if (work_.FFileMark != kMarkNone && !work_.FPicture->IsEmpty()) {
    Rotate90IEBitmap(*work_.FPicture, upright, work_.FFileMark == kMarkCounterClockwise);
    picture = &upright;
  }
  cache.WriteToDB(work_, insert, false, picture);
}

// ===========================================================================

class TThumbsLoader : public IThumbsLoader {
 public:
  TThumbsLoader(TThumbsBrowser& browser, const TThumbsLoaderEvents& events)
      : run_(std::make_shared<TLoaderRun>(browser, events)) {}
  ~TThumbsLoader() override {
    Terminate();
    WaitFor();
  }
  void SetFolder(const std::string& folder) override { run_->folder = folder; }
  void SetFileList(const std::vector<std::string>* list) override {
    if (list)
      run_->fileList = *list;
    else
      run_->fileList.clear();
  }
  void Start() override {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([run = run_] { run->Execute(); });
  }
  void Terminate() override { run_->terminated = true; }
  void WaitFor() override {
    if (!thread_.joinable()) return;
    if (run_->inCall) {
      // Asked from inside one of this loader's own calls: the thread cannot
      // end before that call returns.
      run_->detached = true;
      LetGo(run_, std::move(thread_));
      return;
    }
    WaitForThread(thread_);
  }
  bool Busy() const override { return run_->busy; }

 private:
  std::shared_ptr<TLoaderRun> run_;
  std::thread thread_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<IThumbsLoader> MakeThumbsLoader(TThumbsBrowser& browser, const TThumbsLoaderEvents& events) {
  return std::make_unique<TThumbsLoader>(browser, events);
}
