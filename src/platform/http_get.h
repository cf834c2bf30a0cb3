#pragma once
// A small HTTP GET: connect, send one request, read the answer's body in
// blocks. The transfer runs over Qt Network on a thread of its own, so the
// caller blocks in Open and Read like a plain socket and needs no event loop;
// a Qt application object must exist.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An HTTP proxy: Address "host" or "host:port" (port 80 when absent); empty: direct.
struct THttpProxy {
  std::string Address;
  std::string User;
  std::string Password;
};

class THttpGet {
 public:
  THttpGet();
  ~THttpGet();  // Close()
  THttpGet(const THttpGet&) = delete;
  THttpGet& operator=(const THttpGet&) = delete;

  // Sends "GET path" to host:port (through the proxy when its address is set)
  // and waits for the answer's header, following the server's redirects
  // (not from https to http). False when the connection or the request failed
  // or the final answer is anything but 2xx (Error() says which). timeoutMs
  // bounds each wait for the server.
  bool Open(const std::string& host, int port, const std::string& path, const THttpProxy& proxy,
            const std::string& agent, int timeoutMs = 30000);
  // The answer's Content-Length; 0 when it has none.
  int64_t ContentLength() const { return contentLength_; }
  int StatusCode() const { return status_; }
  // Up to count bytes of the body, waiting only until some are there: the
  // bytes that have arrived, at most count. 0 at the end of the body or when
  // the transfer failed (Failed() tells which).
  int64_t Read(void* buffer, int64_t count);
  bool Failed() const;
  const std::string& Error() const { return error_; }
  // Stops the transfer and ends the thread; nothing when not open.
  void Close();

  struct TShared;  // the state the transfer thread and the caller share

 private:
  std::shared_ptr<TShared> shared_;
  std::thread worker_;
  int64_t contentLength_ = 0;
  int status_ = 0;
  std::string error_;
};

// Splits "host[:port]" at the first ":" (port 80 when absent, not a decimal
// number, 0 or above 65535).
void SplitHostPort(const std::string& text, std::string& host, int& port);
