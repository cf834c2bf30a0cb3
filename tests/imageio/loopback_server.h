#pragma once
// A one-thread HTTP server on the loopback address for tests of downloads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A one-thread HTTP server on 127.0.0.1 and an ephemeral port. Each request
// is recorded and answered by `answer` (the request text in, the raw
// response out; an empty response closes without answering). It serves at
// most `limit` connections and stops when destroyed.
class TLoopbackServer {
 public:
  using TAnswer = std::function<std::string(const std::string& request)>;
  explicit TLoopbackServer(TAnswer answer, int limit = 8) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, limit] { Serve(limit); });
  }
  ~TLoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(m_);
    return requests_;
  }

 private:
  void Serve(int limit) {
    for (int served = 0; served < limit && !stop_;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++served;
      // Requests on one connection until the client closes it.
      for (;;) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          pollfd q{c, POLLIN, 0};
          if (::poll(&q, 1, 5000) <= 0) break;
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          request.append(buf, size_t(n));
        }
        if (request.find("\r\n\r\n") == std::string::npos) break;
        {
          std::lock_guard<std::mutex> lock(m_);
          requests_.push_back(request);
        }
        const std::string response = answer_(request);
        if (response.empty()) break;
        size_t sent = 0;
        while (sent < response.size()) {
          const ssize_t n = ::send(c, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += size_t(n);
        }
        if (response.find("Connection: close") != std::string::npos) break;
      }
      ::close(c);
    }
  }

  TAnswer answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> requests_;
};
