#include "app/source_metadata.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>
#include <vector>

#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

// A camera's header is some tens of kilobytes (EXIF with its thumbnail and
// maker notes, IPTC, tables); more than this is something else.
constexpr size_t kLargestKeptHeader = 1 << 20;
constexpr size_t kKeptFiles = 64;
constexpr size_t kKeptBytes = 16u << 20;

struct TKeptHeader {
  std::string File;
  std::vector<uint8_t> Bytes;
};

std::mutex gKeptMutex;
std::list<TKeptHeader> gKept;  // the newest first

// The segments of a JPEG file up to its first scan (colour profiles left
// out), closed by an end-of-image marker: what a parameter read needs. Empty
// when the file is no JPEG, ends early or has a header too large to keep.
std::vector<uint8_t> ReadHeader(const std::string& fileName) {
  std::vector<uint8_t> kept;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kept;
  std::vector<uint8_t> buffer(64 * 1024);
  size_t have = 0, pos = 0;
  bool ok = true;
  // Makes `count` bytes from `pos` on available.
  auto need = [&](size_t count) {
    while (have - pos < count) {
      if (pos > 0) {
        std::copy(buffer.begin() + long(pos), buffer.begin() + long(have), buffer.begin());
        have -= pos;
        pos = 0;
      }
      if (buffer.size() < count) buffer.resize(count);
      const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      have += size_t(got);
    }
    return true;
  };
  if (!need(2) || buffer[0] != 0xFF || buffer[1] != 0xD8) ok = false;
  if (ok) {
    kept = {0xFF, 0xD8};
    pos = 2;
  }
  while (ok) {
    if (!need(2) || buffer[pos] != 0xFF) {
      ok = false;
      break;
    }
    const uint8_t marker = buffer[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD8 || marker == 0xD9 || !need(4)) {
      ok = false;
      break;
    }
    const size_t length = (size_t(buffer[pos + 2]) << 8) | buffer[pos + 3];
    if (length < 2 || kept.size() + length + 4 > kLargestKeptHeader || !need(2 + length)) {
      ok = false;
      break;
    }
    if (marker != 0xE2) kept.insert(kept.end(), buffer.begin() + long(pos), buffer.begin() + long(pos + 2 + length));
    pos += 2 + length;
    if (marker == 0xDA) break;  // the first scan's header: the picture data follow
  }
  ::close(fd);
  if (!ok) return {};
  kept.push_back(0xFF);
  kept.push_back(0xD9);
  return kept;
}

// The kept header of a file (empty when none), made the newest.
std::vector<uint8_t> KeptHeader(const std::string& fileName) {
  const std::lock_guard lock(gKeptMutex);
  for (auto it = gKept.begin(); it != gKept.end(); ++it)
    if (it->File == fileName) {
      gKept.splice(gKept.begin(), gKept, it);
      return it->Bytes;
    }
  return {};
}

}  // namespace

void KeepSourceMetadata(const std::string& fileName) {
  std::vector<uint8_t> header = ReadHeader(fileName);
  const std::lock_guard lock(gKeptMutex);
  gKept.remove_if([&](const TKeptHeader& k) { return k.File == fileName; });
  if (header.empty()) return;
  gKept.push_front({fileName, std::move(header)});
  size_t bytes = 0;
  size_t count = 0;
  for (auto it = gKept.begin(); it != gKept.end();) {
    bytes += it->Bytes.size();
    if (++count > kKeptFiles || bytes > kKeptBytes)
      it = gKept.erase(it);
    else
      ++it;
  }
}

bool SourceMetadataKept(const std::string& fileName) {
  const std::lock_guard lock(gKeptMutex);
  for (const TKeptHeader& k : gKept)
    if (k.File == fileName) return true;
  return false;
}

void ForgetSourceMetadata() {
  const std::lock_guard lock(gKeptMutex);
  gKept.clear();
}

std::string ReadSourceMetadata(TImagingIO& io, const std::string& sourceFile) {
  std::error_code ec;
  std::string problem;
  if (!fs::exists(sourceFile, ec)) {
    problem = "\"" + sourceFile + "\" no longer exists";
  } else if (!fs::is_regular_file(sourceFile, ec)) {
    problem = "\"" + sourceFile + "\" is no longer a file";
  } else {
    const int fd = ::open(sourceFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      problem = "\"" + sourceFile + "\" cannot be read: " + std::generic_category().message(errno);
    } else {
      ::close(fd);
      io.ReadParamsFromFile(sourceFile);
      return {};
    }
  }
  const std::vector<uint8_t> header = KeptHeader(sourceFile);
  if (header.empty()) return problem;
  TMemoryStream stream;
  stream.WriteBuffer(header.data(), int64_t(header.size()));
  stream.SetPosition(0);
  io.ReadParamsFromStream(stream);
  return {};
}

std::string CameraDataLostText(const std::string& savedFile, const std::string& reason) {
  return "\"" + savedFile + "\" was saved without the camera data (EXIF, IPTC) of the photo it came from: " + reason;
}
