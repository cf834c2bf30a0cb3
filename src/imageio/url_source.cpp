// TImagingIO::LoadFromURL: a picture fetched with an HTTP GET into memory and
// read by content.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "imageio/url_source.h"

#include "imageio/imaging_io.h"
#include "platform/http_get.h"
#include "platform/streams.h"

// Checked twice: against the announced length before any body is read, and against the bytes held
// after each block, so a body with no announced length stops once it passes this.
int64_t IEMaxDownloadBytes = int64_t(512) << 20;

namespace {

constexpr int64_t kBlockWithLength = 65536;
constexpr int64_t kBlockWithoutLength = 1024;
constexpr const char* kAgent = "Mozilla/4.*";

}  // namespace

void TImagingIO::LoadFromURL(const std::string& address) {
  if (StartAsync([this, address] { LoadFromURL(address); })) return;
  Aborting = false;
  AbortReason.clear();
  std::string head = address.substr(0, 7);
  for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (head != "http://") {
    Fail("not an http:// address");
    return;
  }
  const std::string rest = address.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    Fail("no path after the host in the address");
    return;
  }
  std::string host;
  int port = 80;
  SplitHostPort(rest.substr(0, slash), host, port);
  const std::string path = rest.substr(slash);

  THttpGet get;
  const THttpProxy proxy{ProxyAddress, ProxyUser, ProxyPassword};
  if (!get.Open(host, port, path, proxy, kAgent)) {
    Fail(get.Error());
    return;
  }
  // A length of 0 or less is taken as unknown, and the loop then reads until the connection gives
  // no more.
  const int64_t length = get.ContentLength();
  if (length > IEMaxDownloadBytes) {
    Fail("the picture is larger than a download may be");
    return;
  }
  TMemoryStream memory;
  std::vector<uint8_t> block(size_t(length > 0 ? kBlockWithLength : kBlockWithoutLength));
  for (;;) {
    if (Aborting) break;
    if (length > 0 && memory.Size() >= length) break;
    // With a length of 100000 and 65536 bytes held, want is min(65536, 34464) = 34464, so the read
    // never asks past the announced end.
    const int64_t want = length > 0 ? std::min<int64_t>(int64_t(block.size()), length - memory.Size()) : int64_t(block.size());
    const int64_t got = get.Read(block.data(), want);
    if (got <= 0) break;
    memory.WriteBuffer(block.data(), got);
    if (length > 0) DoProgress(this, int(memory.Size() * 100 / length));
    // This only sets the flag, and the loop leaves at its next check of Aborting.
    if (memory.Size() > IEMaxDownloadBytes) {
      Aborting = true;
      AbortReason = "the picture is larger than a download may be";
    }
  }
  const bool failed = get.Failed();
  const std::string error = get.Error();
  get.Close();
  // A transfer error is reported only when nothing aborted first, so a size or user reason is
  // kept.
  if (!Aborting && failed) {
    Aborting = true;
    AbortReason = error.empty() ? "the transfer failed" : error;
  }
  if (Aborting) {
    DoFinishWork();
    return;
  }
  // The downloaded data is decoded from its first byte.
  memory.SetPosition(0);
  LoadFromStream(memory);
}
