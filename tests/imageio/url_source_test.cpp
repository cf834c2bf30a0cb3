// Loads by HTTP against a server on the loopback address run by the test:
// with and without a length, through a proxy that asks for its password, the
// default and explicit ports, the download cap, an abort from the progress
// event, error answers, refused connections and addresses that are not ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/bmp_codec.h"
#include "imageio/codec_run.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/loopback_server.h"
#include "imageio/url_source.h"
#include "imaging/ie_bitmap.h"
#include "platform/http_get.h"

namespace {

// A 24-bit BMP of w x h pixels in a pattern.
std::string BmpFile(int w, int h) {
  TIEBitmap b(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixelRGB24(x, y, TIERGB{uint8_t(x * 9), uint8_t(y * 11), uint8_t(x + y)});
  TIOParamsVals p;
  const std::vector<uint8_t> bytes = WriteBytes([&](TStream& s, TIEProgressRec& r) { EncodeBMP(s, b, p, r); });
  return std::string(bytes.begin(), bytes.end());
}

std::string WithLength(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string WithoutLength(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\nConnection: close\r\n\r\n" + body;
}

class URLSourceTest : public IOFrameTest {
 protected:
  void TearDown() override {
    IEMaxDownloadBytes = int64_t(512) << 20;
    IOFrameTest::TearDown();
  }
  // Loads the address into a fresh picture; the number of finish events in *finished.
  bool Load(TImagingIO& io, TIEBitmap& image, const std::string& address, int* finished = nullptr) {
    io.SetAttachedIEBitmap(&image);
    int count = 0;
    io.OnFinishWork = [&](TImagingIO*) { ++count; };
    io.LoadFromURL(address);
    if (finished) *finished = count;
    return !io.Aborting;
  }
};

TEST_F(URLSourceTest, PicturesArriveWithAndWithoutALength) {
  const std::string bmp = BmpFile(20, 10);
  for (const bool length : {true, false}) {
    TLoopbackServer server([&](const std::string&) { return length ? WithLength(bmp) : WithoutLength(bmp); });
    TImagingIO io;
    TIEBitmap image;
    int finished = 0;
    ASSERT_TRUE(Load(io, image, "http://127.0.0.1:" + std::to_string(server.Port()) + "/pictures/a.bmp", &finished))
        << io.AbortReason;
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(image.GetWidth(), 20);
    EXPECT_EQ(image.GetPixelRGB24(5, 3), (TIERGB{45, 33, 8}));
    EXPECT_EQ(io.Params().FILETYPE, ioBMP);
    // One GET (the network layer may send it again on a fresh connection
    // when the first one closed early; every copy is the same request).
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    for (const std::string& r : requests) {
      EXPECT_EQ(r.rfind("GET /pictures/a.bmp HTTP/1.1\r\n", 0), 0u) << r;
      EXPECT_NE(r.find("User-Agent: Mozilla/4.*\r\n"), std::string::npos) << r;
    }
  }
}

TEST_F(URLSourceTest, AProxyGetsTheWholeAddressAndItsPassword) {
  const std::string bmp = BmpFile(6, 6);
  TLoopbackServer proxy([&](const std::string& request) -> std::string {
    if (request.find("Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=") == std::string::npos)
      return "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\nContent-Length: 0\r\n\r\n";
    return WithLength(bmp);
  });
  TImagingIO io;
  io.ProxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
  io.ProxyUser = "user";
  io.ProxyPassword = "secret";
  TIEBitmap image;
  ASSERT_TRUE(Load(io, image, "http://pictures.invalid:8080/x.bmp")) << io.AbortReason;
  EXPECT_EQ(image.GetWidth(), 6);
  const auto requests = proxy.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().rfind("GET http://pictures.invalid:8080/x.bmp HTTP/1.1\r\n", 0), 0u) << requests.back();
}

// A picture that has moved is fetched from where the server sends the
// request, as the HTTP library does by itself.
TEST_F(URLSourceTest, AMovedPictureIsFetchedFromItsNewPlace) {
  const std::string bmp = BmpFile(7, 5);
  for (const char* status : {"301 Moved Permanently", "302 Found"}) {
    int port = 0;
    TLoopbackServer server([&](const std::string& request) -> std::string {
      if (request.rfind("GET /old.bmp ", 0) == 0)
        return std::string("HTTP/1.1 ") + status + "\r\nLocation: http://127.0.0.1:" + std::to_string(port) +
               "/new.bmp\r\nContent-Length: 0\r\n\r\n";
      if (request.rfind("GET /new.bmp ", 0) == 0) return WithLength(bmp);
      return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    });
    port = server.Port();
    TImagingIO io;
    TIEBitmap image;
    int finished = 0;
    ASSERT_TRUE(Load(io, image, "http://127.0.0.1:" + std::to_string(port) + "/old.bmp", &finished))
        << status << ": " << io.AbortReason;
    EXPECT_EQ(finished, 1) << status;
    EXPECT_EQ(image.GetWidth(), 7) << status;
    EXPECT_EQ(image.GetPixelRGB24(2, 3), (TIERGB{18, 33, 5})) << status;
  }
}

TEST_F(URLSourceTest, PortsOfTheAddress) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  const Case cases[] = {{"example.org", "example.org", 80},   {"example.org:8080", "example.org", 8080},
                        {"example.org:web", "example.org", 80}, {"example.org:99999", "example.org", 80},
                        {"10.1.2.3:81", "10.1.2.3", 81},        {"example.org:81:82", "example.org", 80},
                        {"example.org:0000081", "example.org", 81}, {"example.org:0", "example.org", 80},
                        {"example.org:65535", "example.org", 65535}, {"example.org:", "example.org", 80}};
  for (const Case& c : cases) {
    std::string host;
    int port = 0;
    SplitHostPort(c.text, host, port);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

// Every failure sets the abort flag; each ends with one finish event, except
// data that no format recognises, which the load by content leaves without one.
TEST_F(URLSourceTest, FailuresEndWithTheAbortFlag) {
  const std::string bmp = BmpFile(8, 8);
  TLoopbackServer server([&](const std::string& request) -> std::string {
    if (request.find("/missing") != std::string::npos) return "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!";
    if (request.find("/text") != std::string::npos) return WithLength("plain text, no picture");
    return WithLength(bmp);
  });
  // A port where nothing listens: one the server had and gave back.
  int closedPort = 0;
  {
    TLoopbackServer gone([](const std::string&) { return std::string(); }, 0);
    closedPort = gone.Port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const struct {
    const char* name;
    std::string address;
    int finishes;
  } cases[] = {
      {"not found", base + "/missing.bmp", 1},
      {"not a picture", base + "/text", 0},
      {"no path after the host", "http://127.0.0.1:" + std::to_string(server.Port()), 1},
      {"another scheme", "ftp://127.0.0.1/a.bmp", 1},
      {"nothing listening", "http://127.0.0.1:" + std::to_string(closedPort) + "/a.bmp", 1},
  };
  for (const auto& c : cases) {
    TImagingIO io;
    TIEBitmap image(3, 3, ieRGB24);
    int finished = 0;
    EXPECT_FALSE(Load(io, image, c.address, &finished)) << c.name;
    EXPECT_EQ(finished, c.finishes) << c.name;
    EXPECT_EQ(image.GetWidth(), 3) << c.name;
  }
  for (const std::string& r : server.Requests()) EXPECT_EQ(r.find("GET / "), std::string::npos) << "no request without a path";
}

TEST_F(URLSourceTest, BodiesAboveTheCapAreRefused) {
  IEMaxDownloadBytes = 4000;
  const std::string bmp = BmpFile(40, 40);  // about 4.9 KB
  for (const bool length : {true, false}) {
    TLoopbackServer server([&](const std::string&) { return length ? WithLength(bmp) : WithoutLength(bmp); });
    TImagingIO io;
    TIEBitmap image;
    EXPECT_FALSE(Load(io, image, "http://127.0.0.1:" + std::to_string(server.Port()) + "/big.bmp")) << length;
    EXPECT_NE(io.AbortReason.find("larger"), std::string::npos) << io.AbortReason;
  }
}

TEST_F(URLSourceTest, AnAbortFromTheProgressEventStopsTheTransfer) {
  const std::string big = BmpFile(400, 400);  // 480 KB: several blocks
  TLoopbackServer server([&](const std::string&) { return WithLength(big); });
  TImagingIO io;
  TIEBitmap image;
  int reports = 0;
  io.OnProgress = [&](void*, int) {
    ++reports;
    io.Aborting = true;
  };
  int finished = 0;
  EXPECT_FALSE(Load(io, image, "http://127.0.0.1:" + std::to_string(server.Port()) + "/big.bmp", &finished));
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_LE(reports, 2) << "one block, then the finish";
}

}  // namespace
