#pragma once
// Layer pictures kept between recompositions. A layer lives in its file and
// the composition reads every visible layer's file; a redraw after a change
// that left the files alone (opacity, position, blend mode, visibility, a
// text layer) would read them all again. The cache keeps the decoded
// pictures, each with the identity of the file it came from, and gives a
// picture only while its file is unchanged; a file written moments ago is
// read every time until it has settled; pictures beyond a memory budget are
// dropped, the least recently used first.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/bitmap.h"

// What tells one content of a file from another: its inode, size and time of
// last change; empty when the file is missing. The program writes every file
// anew through a rename, so new contents also come with a new inode.
std::string FileIdentity(const std::string& file);
// True once the file's last write lies far enough back that a new write would
// give it another time: only then does its identity tell its content.
bool FileSettled(const std::string& file);

class TLayerPictureCache {
 public:
  // The budget: by default an eighth of the machine's memory, at most 2 GB.
  explicit TLayerPictureCache(int64_t budgetBytes = DefaultBudget());
  // The picture of the file: the kept one while the file is unchanged, else
  // the one `load` reads (kept when the budget allows). Errors of `load`
  // pass to the caller. The reference holds until the next call.
  const TBitmap& Picture(const std::string& file, const std::function<void(TBitmap&)>& load);
  void Clear();
  int64_t BytesKept() const { return bytes_; }
  static int64_t DefaultBudget();

 private:
  struct TEntry {
    std::string File;
    std::string Identity;
    std::unique_ptr<TBitmap> Picture;
    int64_t Bytes = 0;
  };
  std::list<TEntry> entries_;  // most recently used first
  int64_t budget_;
  int64_t bytes_ = 0;
  TBitmap scratch_;  // a picture too large to keep
};
