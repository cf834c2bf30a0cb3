#pragma once
// The thumbnail browser's side of its loader.
//
// A loader fills one browser: it brings the browser's item list in line with
// the files on disk (a scan, inside one call on the main thread), then makes
// the thumbnails one at a time on a thread of its own, visible items first,
// until every item is made or it is told to stop. The browser makes a new
// loader for every browse operation: TThumbsLoader (MakeThumbsLoader), or
// what a factory installed below makes instead (tests put their own loaders
// there). Every call between the two runs on the main thread; the loader
// reaches the browser only through the operations under "the loader's side"
// of TThumbsBrowser.
//
// The item loop, in the browser's terms:
//   position = browser.NextThumbToMake(position)  visible items first
//   browser.TakeThumb(position, work)             a private copy to make
//   ... make `work` on the loader's thread (file or cache) ...
//   work.PrepareDrawing(rfLinear)                 still on the loader's thread
//   browser.GiveBackThumb(taken, position, work)  assigned back
//   events.ThumbLoaded(position)                  its cell repainted
//   browser.AllThumbsMade()                       at the end of each round
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TThumbsBrowser;

class IThumbsLoader {
 public:
  virtual ~IThumbsLoader() = default;
  // What to scan: a folder ("" for none) and a list of files and folders
  // (copied; nullptr for none). With the browser's Rescan() set, the folders
  // browsed before are scanned again instead.
  virtual void SetFolder(const std::string& folder) = 0;
  virtual void SetFileList(const std::vector<std::string>* list) = 0;
  virtual void Start() = 0;
  // Asks the loader to stop after the item it is making; WaitFor waits for
  // the end while serving the loader's calls on the main thread, and returns
  // at once for a loader never started. Before freeing a loader the browser
  // always calls both: a loader in the middle of its scan finishes the scan
  // first (the scan is one call on the main thread).
  virtual void Terminate() = 0;
  virtual void WaitFor() = 0;
  // From the end of the scan until the item loop ends (cells are drawn with
  // the fast filter meanwhile, and only a busy loader is stopped).
  virtual bool Busy() const = 0;
};

// What the loader tells the browser (on the main thread).
struct TThumbsLoaderEvents {
  std::function<void()> Scanned;                   // the item list is in line with the disk
  std::function<void()> BeforeThumb;               // an item is about to be made
  std::function<void(int thumbIndex)> ThumbLoaded;  // an item was given back (position in all items)
  std::function<void()> Done;                      // the item loop ended
};

using TThumbsLoaderFactory =
    std::function<std::unique_ptr<IThumbsLoader>(TThumbsBrowser& browser, const TThumbsLoaderEvents& events)>;
// Installs the factory every browser uses from then on (nullptr: the real
// loader again). A factory may return nullptr: that browse makes no loader.
void SetThumbsLoaderFactory(TThumbsLoaderFactory factory);
const TThumbsLoaderFactory& ThumbsLoaderFactory();

// The real loader (TThumbsLoader, thumbs_loader.cpp): a thread of its own
// that scans on the main thread, then makes the thumbnails, visible items
// first, through the browser's thumbnail cache when it is in use.
std::unique_ptr<IThumbsLoader> MakeThumbsLoader(TThumbsBrowser& browser, const TThumbsLoaderEvents& events);
