// Byte streams over memory and POSIX file descriptors.
#include "platform/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/pixel_memory.h"
#include "platform/safe_file.h"

namespace fs = std::filesystem;

namespace {

// The system's text for an errno value, appended to the open and create errors below.
std::string ErrnoText(int err) { return std::strerror(err); }

// Repeats a read or write of the rest until `count` bytes have gone, the
// call moves nothing or fails (an interrupted call is tried again); the
// bytes that went. At most 1 GiB a call, which every system takes.
template <class Call>
int64_t TransferAll(int64_t count, Call call) {
  int64_t total = 0;
  while (total < count) {
    // Passing `total` as the offset lets each call continue where the last one stopped; moving 3
    // GiB takes at least three calls of 1 GiB.
    const ssize_t n = call(total, static_cast<size_t>(std::min<int64_t>(count - total, 1 << 30)));
    if (n < 0) {
      // An interrupted call is retried without counting; any other error ends the loop with the
      // bytes moved so far, so the caller sees only a short count and never the errno.
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    total += n;
  }
  return total;
}

}  // namespace

// ---------------------------------------------------------------- TStream

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // Read returns fewer bytes than asked only at the end or on an error, and any shortfall becomes
  // EReadError; a count of 0 never calls Read.
  if (count < 0 || (count > 0 && Read(buffer, count) != count)) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || (count > 0 && Write(buffer, count) != count)) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count < 0) throw EStreamError("Invalid stream copy count");
  // A count of 0 means the whole source: it is rewound and its full size copied, so its previous
  // position is lost; an empty source copies nothing and returns 0.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 1 << 20;
  // One buffer of at most 1 MiB serves every round: 2.5 MiB goes as 1, 1 and 0.5 MiB, and a short
  // read or write throws out of the loop.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kChunk)));
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---------------------------------------------------------------- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Reading at or past the end (Seek may set a position beyond the size) gives 0, not an error.
  if (count <= 0 || pos_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - pos_);
  std::memcpy(buffer, data_.Data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

void TMemoryStream::Reserve(int64_t bytes) {
  // This compares with the block's capacity, not size_, so a stream shrunk by SetSize keeps its
  // block and regrows without allocating.
  if (bytes <= int64_t(data_.Size())) return;
  // A 64-byte block that must hold 65 bytes asks for 128; one that must hold 200 asks for exactly
  // 200.
  const int64_t grown = int64_t(data_.Size()) * 2;
  TPixelMemory block;
  try {
    block = TPixelMemory(static_cast<size_t>(std::max(bytes, grown)));
  } catch (const EOutOfResources&) {
    // Doubling may ask for more than the system has: try the exact size.
    try {
      block = TPixelMemory(static_cast<size_t>(bytes));
    } catch (const EOutOfResources&) {
      throw EOutOfResources("Out of memory while expanding memory stream");
    }
  }
  // Only the stream's size_ bytes are copied; everything after them in the new block was never
  // part of the stream, hence used_ drops to size_.
  ParallelCopy(block.Data(), data_.Data(), static_cast<size_t>(size_));
  data_ = std::move(block);
  used_ = size_;
}

void TMemoryStream::Resize(int64_t newSize) {
  if (newSize > size_) {
    Reserve(newSize);
    // Bytes a longer past left behind read 0 again; fresh ones are 0.
    const int64_t stale = std::min(newSize, used_);
    // A stream of 100 bytes shrunk to 40 keeps used_ at 100: growing it to 70 zeroes bytes 40 to
    // 69, which still held old data, while growing it to 150 zeroes 40 to 99 and leaves the fresh
    // rest as it is.
    if (stale > size_) std::memset(data_.Data() + size_, 0, static_cast<size_t>(stale - size_));
  }
  size_ = newSize;
  // used_ only grows here, so it marks the furthest byte this block has ever held for the stream.
  used_ = std::max(used_, size_);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end;
  // When pos_ + count would overflow int64, the write is refused before any memory is touched.
  if (!CheckedAdd(pos_, count, end)) throw EWriteError("Stream write error");
  // A gap between the end and the position reads 0.
  if (end > Size()) Resize(end);
  // A whole picture written at once is copied on all cores.
  ParallelCopy(data_.Data() + pos_, buffer, static_cast<size_t>(count));
  pos_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : Size();
  int64_t target;
  // A position before the start would make the next read or write touch
  // memory outside the block; a position past the end is allowed (a write
  // there grows the stream).
  if (!CheckedAdd(base, offset, target) || target < 0) throw EStreamError("Invalid stream position");
  pos_ = target;
  return pos_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  Resize(newSize);
  // Only a shrink below the position moves it; growing leaves it where it was.
  if (pos_ > newSize) pos_ = newSize;
}

void TMemoryStream::Clear() {
  data_.Reset();
  size_ = used_ = 0;
  pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  // A stream loaded from itself already holds its contents, so it is only rewound.
  if (&source == this) {
    pos_ = 0;
    return;
  }
  // The source is read from its start whatever its position, and is left at its end.
  source.SetPosition(0);
  int64_t n = source.Size();
  SetSize(n);
  if (n > 0) source.ReadBuffer(data_.Data(), n);
  pos_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const {
  // Writes from the stream's start whatever pos_ is, and leaves pos_ unchanged.
  if (size_ > 0) target.WriteBuffer(data_.Data(), Size());
}

void TMemoryStream::LoadFromFile(const fs::path& path) {
  TFileStream file(path, fmOpenRead);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const fs::path& path, bool scratch) const {
  SaveFileSafely(path, data_.Data(), Size(), scratch ? TSaveFlush::None : TSaveFlush::Disk);
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const fs::path& path, unsigned mode) : path_(path) {
  // Only a mode holding every bit of fmCreate counts as create; otherwise the low two bits choose
  // the access, and the unnamed value 3 opens read-only.
  bool create = (mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  do {
    // Mode 0666 matters only when the file is created, less the process umask; an interrupted open
    // is retried.
    fd_ = ::open(path.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    std::string why = ErrnoText(errno);
    if (create) throw EFCreateError("Cannot create file \"" + path.string() + "\". " + why);
    throw EFOpenError("Cannot open file \"" + path.string() + "\". " + why);
  }
  struct stat st {};
  // A directory can be opened read-only on POSIX, so it is caught here and closed before throwing;
  // a failing fstat is not treated as an error.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Cannot open file \"" + path.string() + "\". Is a directory");
  }
}

// With owned_ false the destructor leaves the caller's descriptor open.
TFileStream::TFileStream(int fd, const fs::path& name) : path_(name), fd_(fd), owned_(false) {}

TFileStream::~TFileStream() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  // Through TransferAll a result below count means end of file or an error; ReadBuffer turns that
  // into EReadError.
  return TransferAll(count, [&](int64_t done, size_t n) { return ::read(fd_, p + done, n); });
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  return TransferAll(count, [&](int64_t done, size_t n) { return ::write(fd_, p + done, n); });
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Invalid stream position in \"" + path_.string() + "\"");
  return r;
}

int64_t TFileStream::GetPosition() const {
  off_t r = ::lseek(fd_, 0, SEEK_CUR);
  // When lseek fails, as on a pipe given to the second constructor, the position reads as 0.
  return r < 0 ? 0 : r;
}

int64_t TFileStream::Size() const {
  struct stat st {};
  // When fstat fails, the size reads as 0 rather than raising an error.
  if (::fstat(fd_, &st) != 0) return 0;
  return st.st_size;
}

void TFileStream::SetSize(int64_t newSize) {
  // A negative size is refused before ftruncate is called; growing through ftruncate fills with
  // zero bytes.
  if (newSize < 0 || ::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
    throw EWriteError("Cannot set the size of \"" + path_.string() + "\"");
  if (GetPosition() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}
