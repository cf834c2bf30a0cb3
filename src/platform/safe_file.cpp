// Replacing files by rename, with the flushes that make the rename stick.
#include "platform/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_writeback.h"

namespace fs = std::filesystem;

namespace {

// Longest part of the target's name that goes into a temporary name, so
// that the temporary name stays within the 255 bytes a folder entry takes.
constexpr size_t kNameInTemporary = 200;

std::string NameInTemporary(const std::string& targetName) {
  return targetName.substr(0, std::min(targetName.size(), kNameInTemporary));
}

// The shapes of temporary names, this writer's first: "@" is the target's
// name, "P" the process id, "D" a decimal number, "H" a hexadecimal one;
// anything else stands for itself. Each says what it may name: a file, a
// folder copied as a whole, or either.
enum class TTemporaryKind { File, Folder, Either };
constexpr struct {
  const char* shape;
  TTemporaryKind kind;
} kTemporaryShapes[] = {
    {".@.~P-D-H.tmp", TTemporaryKind::File},
    {".@.~P-D-H.tmp%", TTemporaryKind::File},  // "%": the target's extension
    {".@.~P-D-H.dir", TTemporaryKind::Folder},
    {"@.~P-D-D.tmp", TTemporaryKind::File},        // pictures, before this writer
    {".@.tmpP_D", TTemporaryKind::File},           // projects, before this writer
    {"@.tmp-P-D", TTemporaryKind::File},           // settings, before this writer
    {".@.partP_D", TTemporaryKind::Either},        // file and folder copies, before this writer
};

// Matches `entry` against `shape`; returns the process id or 0.
pid_t MatchShape(std::string_view entry, std::string_view shape, std::string_view name, std::string_view ext) {
  long long pid = 0;
  size_t at = 0;
  for (const char c : shape) {
    if (c == '@' || c == '%') {
      const std::string_view part = c == '@' ? name : ext;
      if (part.empty() || entry.substr(at, part.size()) != part) return 0;
      at += part.size();
      continue;
    }
    if (c == 'P' || c == 'D' || c == 'H') {
      const size_t start = at;
      long long value = 0;
      while (at < entry.size() && (c == 'H' ? std::isxdigit((unsigned char)entry[at]) : std::isdigit((unsigned char)entry[at]))) {
        if (c == 'P') {
          value = value * 10 + (entry[at] - '0');
          if (value > 0x7fffffff) return 0;
        }
        ++at;
      }
      if (at == start) return 0;
      if (c == 'P') pid = value;
      continue;
    }
    if (at >= entry.size() || entry[at] != c) return 0;
    ++at;
  }
  return at == entry.size() ? pid_t(pid) : 0;
}

bool ProcessRunning(pid_t pid) {
  // EPERM: it runs, under another user.
  return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

bool WriteAll(int fd, const uint8_t* p, int64_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, p, size_t(std::min<int64_t>(count, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    count -= n;
  }
  return true;
}

fs::path FolderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

}  // namespace

fs::path SafeSaveTarget(const fs::path& path) {
  fs::path target = path;
  // As many hops as the kernel allows before it calls it a loop.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::error_code ec;
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) return target;
    target = link.is_absolute() ? link : FolderOf(target) / link;
  }
  throw EFCreateError("Cannot create file \"" + path.string() + "\". " + std::strerror(ELOOP));
}

namespace {

// The process whose temporary entry this is (0: none) and what it may name.
pid_t TemporaryOwner(const std::string& entry, const std::string& targetName, TTemporaryKind& kind) {
  const std::string name = NameInTemporary(targetName);
  const std::string ext = fs::path(targetName).extension().string();
  for (const auto& s : kTemporaryShapes)
    if (const pid_t pid = MatchShape(entry, s.shape, name, ext); pid > 0) {
      kind = s.kind;
      return pid;
    }
  return 0;
}

}  // namespace

pid_t SafeSaveTemporaryOwner(const std::string& entry, const std::string& targetName) {
  TTemporaryKind kind{};
  return TemporaryOwner(entry, targetName, kind);
}

fs::path SafeSaveTemporaryName(const fs::path& target, TTemporaryName naming) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::random_device random;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "%u-%08x.%s", counter++, unsigned(random()),
                naming == TTemporaryName::Folder ? "dir" : "tmp");
  fs::path temp = FolderOf(target) / ("." + NameInTemporary(target.filename().string()) + ".~" +
                                      std::to_string(::getpid()) + "-" + suffix);
  if (naming == TTemporaryName::WithExtension) temp += target.extension();
  return temp;
}

void RemoveStaleSaveTemporaries(const fs::path& target) {
  const fs::path folder = FolderOf(target);
  const std::string name = target.filename().string();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> folders;
  while (const dirent* e = ::readdir(dir)) {
    TTemporaryKind kind{};
    const pid_t pid = TemporaryOwner(e->d_name, name, kind);
    if (pid <= 0 || ProcessRunning(pid)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only what such a name stands for: whatever else bears it is not ours.
    if (S_ISREG(st.st_mode) && kind != TTemporaryKind::Folder)
      (void)::unlinkat(::dirfd(dir), e->d_name, 0);
    else if (S_ISDIR(st.st_mode) && kind != TTemporaryKind::File)
      folders.push_back(e->d_name);
  }
  ::closedir(dir);
  for (const std::string& f : folders) {
    std::error_code ec;
    fs::remove_all(folder / f, ec);  // links inside are removed, never followed
  }
}

TSafeFile::TSafeFile(const fs::path& target, TSaveFlush flush, unsigned newFileMode, TTemporaryName naming)
    : name_(target), target_(SafeSaveTarget(target)), flush_(flush) {
  struct stat old {};
  const bool hadOld = ::stat(target_.c_str(), &old) == 0;
  if (hadOld && S_ISDIR(old.st_mode)) Fail(true, EISDIR);

  RemoveStaleSaveTemporaries(target_);

  if (naming == TTemporaryName::Folder) naming = TTemporaryName::Plain;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = SafeSaveTemporaryName(target_, naming);
    // Read and write: some writers read back what they wrote (TIFF directories).
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int err = errno;
    temp_.clear();
    Fail(true, err);
  }
  if (hadOld) {
    // Owner first: a change of owner may clear the mode's special bits.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd_, old.st_uid, old.st_gid);
    (void)::fchmod(fd_, old.st_mode & 07777);
  }
}

TSafeFile::~TSafeFile() {
  if (!committed_) Discard();
}

void TSafeFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void TSafeFile::Fail(bool creating, int err) {
  Discard();
  const std::string why = std::strerror(err);
  if (creating) throw ESafeFileCreateError("Cannot create file \"" + name_.string() + "\". " + why, why);
  throw ESafeFileWriteError("Cannot write file \"" + name_.string() + "\". " + why, why);
}

void TSafeFile::Write(const void* data, int64_t count) {
  if (fd_ < 0) Fail(false, EBADF);
  if (!WriteAll(fd_, static_cast<const uint8_t*>(data), count)) Fail(false, errno);
}

void TSafeFile::Commit() {
  if (fd_ < 0) Fail(false, EBADF);
  if (flush_ == TSaveFlush::Disk && ::fsync(fd_) != 0) Fail(false, errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) Fail(false, errno);
  RenameOverTarget();
}

void TSafeFile::CommitWrittenByName() {
  if (temp_.empty()) Fail(false, EBADF);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (flush_ == TSaveFlush::Disk) {
    const int written = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (written < 0) Fail(false, errno);
    const bool flushed = ::fsync(written) == 0;
    const int err = errno;
    ::close(written);
    if (!flushed) Fail(false, err);
  }
  RenameOverTarget();
}

void TSafeFile::RenameOverTarget() {
  const bool renamed = flush_ == TSaveFlush::Disk ? ::rename(temp_.c_str(), target_.c_str()) == 0
                                                  : RenameReleasingInBackground(temp_, target_, flush_ == TSaveFlush::Background);
  if (!renamed) Fail(true, errno);
  committed_ = true;
  temp_.clear();
  if (flush_ != TSaveFlush::Disk) return;
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
}

void SaveFileSafely(const fs::path& target, const void* data, int64_t size, TSaveFlush flush, unsigned newFileMode) {
  TSafeFile file(target, flush, newFileMode);
  file.Write(data, size);
  file.Commit();
}
