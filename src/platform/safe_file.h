#pragma once
// The one way the program replaces a file: the new contents go to a
// temporary file in the target's folder, which is renamed over the target
// only when it is whole, so that a crash, a kill or a full disk mid-save
// leaves the old file or the new one, never a piece of either.
//
// A symbolic link is followed: the file it names is replaced and the link
// stays. The temporary name carries the writer's process id; temporary files
// that dead processes left for a target are removed when that target is
// next written.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/exceptions.h"

// What a failed safe save throws: EFCreateError or EWriteError naming the file
// and the reason, and the system's reason alone ("No space left on device")
// for callers whose own message names the file another way.
class TSystemReason {
 public:
  explicit TSystemReason(std::string reason) : reason_(std::move(reason)) {}
  virtual ~TSystemReason() = default;
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};
class ESafeFileCreateError : public EFCreateError, public TSystemReason {
 public:
  ESafeFileCreateError(const std::string& message, const std::string& reason)
      : EFCreateError(message), TSystemReason(reason) {}
};
class ESafeFileWriteError : public EWriteError, public TSystemReason {
 public:
  ESafeFileWriteError(const std::string& message, const std::string& reason)
      : EWriteError(message), TSystemReason(reason) {}
};
// The reason a failed safe save gave; empty for any other exception.
inline std::string SystemReasonOf(const std::exception& e) {
  const auto* r = dynamic_cast<const TSystemReason*>(&e);
  return r ? r->Reason() : std::string();
}

// How far a save is pushed towards the disk.
enum class TSaveFlush {
  // The data are on the disk before the rename and the rename is on the
  // disk before Commit returns: the user's files.
  Disk,
  // The rename happens at once; flushing the new file and the folder, and
  // freeing the replaced file, happen on a worker thread. For big files
  // whose writer starts writeback as it goes.
  Background,
  // Nothing is flushed and the replaced file is freed on a worker: the run
  // folder's scratch files, which do not outlive the session.
  None,
};

// Whether the temporary name ends with the target's extension, for writers
// that choose the format by the name they are given; Folder names a folder
// copied as a whole before it is renamed into place.
enum class TTemporaryName { Plain, WithExtension, Folder };

class TSafeFile {
 public:
  // Creates the temporary file for `target` (mode `newFileMode` less the
  // umask when the target is new; an existing target's owner and mode are
  // kept). Throws EFCreateError naming `target`.
  explicit TSafeFile(const std::filesystem::path& target, TSaveFlush flush = TSaveFlush::Disk,
                     unsigned newFileMode = 0666, TTemporaryName naming = TTemporaryName::Plain);
  // Without a Commit the temporary file is removed and the target untouched.
  ~TSafeFile();
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  // The temporary file's descriptor, for writers of their own.
  int Handle() const { return fd_; }
  // The file that will be replaced (a link's target).
  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& TemporaryName() const { return temp_; }

  // Appends all of `count` bytes; throws EWriteError.
  void Write(const void* data, int64_t count);
  // Flushes as asked, closes and renames the temporary file over the
  // target. Throws EWriteError or EFCreateError; the temporary file is gone
  // then and the target untouched.
  void Commit();
  // The same for a temporary file that a writer of its own wrote by name
  // (TemporaryName()), perhaps replacing it: the file now under that name is
  // flushed and renamed.
  void CommitWrittenByName();

 private:
  void RenameOverTarget();
  [[noreturn]] void Fail(bool creating, int err);
  void Discard();

  std::filesystem::path name_;  // as the caller gave it, for messages
  std::filesystem::path target_;
  std::filesystem::path temp_;
  TSaveFlush flush_;
  int fd_ = -1;
  bool committed_ = false;
};

// Replaces `target` with `size` bytes at `data` through a TSafeFile.
void SaveFileSafely(const std::filesystem::path& target, const void* data, int64_t size,
                    TSaveFlush flush = TSaveFlush::Disk, unsigned newFileMode = 0666);
inline void SaveFileSafely(const std::filesystem::path& target, const std::string& data,
                           TSaveFlush flush = TSaveFlush::Disk, unsigned newFileMode = 0666) {
  SaveFileSafely(target, data.data(), int64_t(data.size()), flush, newFileMode);
}

// The file a save of `path` replaces: symbolic links of the last component
// followed, even to a file that does not exist yet. Throws EFCreateError
// for a loop of links.
std::filesystem::path SafeSaveTarget(const std::filesystem::path& path);

// The process whose temporary file for a target named `targetName` is the
// folder entry `entry`; 0 when `entry` is not one. Takes the names this
// writer makes and the ones earlier versions of the program made.
pid_t SafeSaveTemporaryOwner(const std::string& entry, const std::string& targetName);

// A new temporary name beside `target`, carrying this process's id: the
// name TSafeFile writes under, and the one for anything else written whole
// before it is renamed into place (a copied file or folder), so that one
// clean-up knows them all. Nothing is created; the caller makes it, failing
// when the name is taken.
std::filesystem::path SafeSaveTemporaryName(const std::filesystem::path& target,
                                            TTemporaryName naming = TTemporaryName::Plain);

// Removes the temporary files (and copied folders) of `target` (already a
// link's target) that processes no longer running left beside it.
void RemoveStaleSaveTemporaries(const std::filesystem::path& target);
