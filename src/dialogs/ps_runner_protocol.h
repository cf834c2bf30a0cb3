#pragma once
// What the editor and the plug-in runner (a small process of its own that
// loads one filter plug-in and drives it) share.
//
// The runner is started with a stream socket on descriptor 3 and a shared
// memory block on descriptor 4. The block starts with TRunnerShared and
// holds room for the picture (red, green and blue bytes per pixel, rows top
// down without padding: the planes as a plug-in sees them), the unchanged
// picture (the backup) in the same layout and, when given, the mask (one
// byte per pixel); it may be larger than that (the editor keeps it from one
// run to the next). The runner writes each output tile into the picture
// area and reports its rectangle (TileWritten); the editor copies those
// rectangles back only after a run that finished, so a runner that crashes
// or is killed costs nothing. The editor sets Abort when the user cancels;
// the plug-in's abort test reads it.
//
// Messages on the socket: a 32-bit type, a 32-bit payload size, the payload
// (numbers little-endian as the machine stores them, texts and byte blocks
// with a 32-bit length first). The editor sends Start, then answers every
// ColorRequest with a ColorReply; the runner reports Progress, AdvanceState,
// DisplayPixels and TileWritten as they happen and ends with Finished.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace psrunner {

inline constexpr int kSocketFd = 3;
inline constexpr int kSharedFd = 4;
inline constexpr uint32_t kMagic = 0x52465056;  // "VPFR"
inline constexpr uint32_t kVersion = 2;
// The largest message either side accepts.
inline constexpr uint32_t kMaxPayload = 512u << 20;
// The runner's file name beside the editor.
inline constexpr const char* kRunnerName = "vardo-plugin-runner";
// Started as "runner <editor pid> --load <library> <entry point>", the runner
// only loads the library and looks up the entry point: exit status 0 when
// both can be had.
inline constexpr const char* kLoadArgument = "--load";
// Bytes of a pixel in the block: red, green, blue.
inline constexpr uint64_t kPixelBytes = 3;

struct TRunnerShared {
  uint32_t Magic;
  uint32_t Version;
  int32_t Width;
  int32_t Height;
  uint32_t HasMask;
  std::atomic<int32_t> Abort;
  uint64_t PictureOffset;
  uint64_t BackupOffset;
  uint64_t MaskOffset;
  uint64_t TotalSize;
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the abort flag is shared between processes");

// The block's layout for a picture; false when the sizes overflow.
inline bool SharedLayout(int width, int height, bool hasMask, TRunnerShared& layout) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  if (pixels > (uint64_t(1) << 40)) return false;
  const uint64_t header = (sizeof(TRunnerShared) + 63) & ~uint64_t(63);
  layout.Width = width;
  layout.Height = height;
  layout.HasMask = hasMask ? 1 : 0;
  layout.PictureOffset = header;
  layout.BackupOffset = header + pixels * kPixelBytes;
  layout.MaskOffset = header + pixels * kPixelBytes * 2;
  layout.TotalSize = layout.MaskOffset + (hasMask ? pixels : 0);
  return true;
}

enum TMessageType : uint32_t {
  msgStart = 1,
  msgColorReply = 2,
  msgProgress = 10,
  msgAdvanceState = 11,
  msgColorRequest = 12,
  msgDisplayPixels = 13,
  msgTileWritten = 14,
  msgFinished = 15,
};

// How a run ended.
enum TOutcome : int32_t {
  outDone = 0,
  outCancelled = 1,
  outPluginError = 2,  // the plug-in returned an error code
  outNotLoaded = 3,    // the library or its entry point could not be had
  outHostError = 4,    // the runner could not do its part
};

class TWireWriter {
 public:
  TWireWriter& U8(uint8_t v) { return Put(&v, 1); }
  TWireWriter& I16(int16_t v) { return Put(&v, 2); }
  TWireWriter& I32(int32_t v) { return Put(&v, 4); }
  TWireWriter& U32(uint32_t v) { return Put(&v, 4); }
  TWireWriter& U64(uint64_t v) { return Put(&v, 8); }
  TWireWriter& Text(const std::string& s) { return Block(s.data(), s.size()); }
  TWireWriter& Block(const void* data, size_t size) {
    U32(uint32_t(size));
    return Put(data, size);
  }
  TWireWriter& Put(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return *this;
  }
  std::vector<uint8_t> bytes;
};

// Reads what TWireWriter wrote; after a read past the end every value is 0
// and Ok() is false.
class TWireReader {
 public:
  explicit TWireReader(const std::vector<uint8_t>& bytes) : p_(bytes.data()), left_(bytes.size()) {}
  uint8_t U8() { return Get<uint8_t>(); }
  int16_t I16() { return Get<int16_t>(); }
  int32_t I32() { return Get<int32_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  uint64_t U64() { return Get<uint64_t>(); }
  std::string Text() {
    const uint32_t n = U32();
    if (!ok_ || n > left_) return Fail(), std::string();
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n, left_ -= n;
    return s;
  }
  std::vector<uint8_t> Block() {
    const uint32_t n = U32();
    if (!ok_ || n > left_) return Fail(), std::vector<uint8_t>();
    std::vector<uint8_t> v(p_, p_ + n);
    p_ += n, left_ -= n;
    return v;
  }
  bool Ok() const { return ok_; }

 private:
  template <class T>
  T Get() {
    T v{};
    if (!ok_ || left_ < sizeof(T)) return Fail(), T{};
    std::memcpy(&v, p_, sizeof(T));
    p_ += sizeof(T), left_ -= sizeof(T);
    return v;
  }
  void Fail() { ok_ = false, left_ = 0; }
  const uint8_t* p_;
  size_t left_;
  bool ok_ = true;
};

// Writes all of a buffer to a blocking or non-blocking socket (waiting for
// room); false when the other side is gone.
inline bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

inline bool SendMessage(int fd, uint32_t type, const std::vector<uint8_t>& payload) {
  uint32_t head[2] = {type, uint32_t(payload.size())};
  return WriteAll(fd, head, sizeof head) && WriteAll(fd, payload.data(), payload.size());
}

// Takes one whole message off the front of the received bytes; false when
// none is complete yet. A size beyond kMaxPayload sets *broken.
inline bool TakeMessage(std::vector<uint8_t>& received, uint32_t& type, std::vector<uint8_t>& payload,
                        bool* broken) {
  if (received.size() < 8) return false;
  uint32_t head[2];
  std::memcpy(head, received.data(), 8);
  if (head[1] > kMaxPayload) {
    if (broken) *broken = true;
    return false;
  }
  if (received.size() - 8 < head[1]) return false;
  type = head[0];
  payload.assign(received.begin() + 8, received.begin() + 8 + head[1]);
  received.erase(received.begin(), received.begin() + 8 + head[1]);
  return true;
}

// Blocks until one whole message has arrived; false when the other side is
// gone or sent something too large.
inline bool ReceiveMessage(int fd, uint32_t& type, std::vector<uint8_t>& payload) {
  auto readAll = [fd](void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
      const ssize_t n = ::recv(fd, p, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  };
  uint32_t head[2];
  if (!readAll(head, sizeof head) || head[1] > kMaxPayload) return false;
  type = head[0];
  payload.resize(head[1]);
  return readAll(payload.data(), payload.size());
}

}  // namespace psrunner
