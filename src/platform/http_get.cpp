// HTTP GET over QNetworkAccessManager, run on its own thread with a local
// event loop; the caller reads the body through a bounded queue.
#include "platform/http_get.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {
// The queue stops taking data from the connection above this many bytes, so a
// slow reader does not make the transfer thread buffer the whole body.
constexpr int64_t kQueueHigh = 4 << 20;
}  // namespace

struct THttpGet::TShared {
  std::mutex m;
  std::condition_variable cv;
  bool headers = false;   // the header arrived (or the request failed)
  bool finished = false;  // no more data will come
  bool failed = false;
  bool stop = false;      // the caller closed
  int status = 0;
  int64_t length = 0;
  std::string error;
  std::deque<std::vector<uint8_t>> queue;
  int64_t queued = 0;
  // Wakes the transfer thread when the caller has drained the queue or closed.
  std::function<void()> wake;
};

void SplitHostPort(const std::string& text, std::string& host, int& port) {
  port = 80;
  // The first ":" ends the host; what follows is the port only when it is a
  // decimal number.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    host = text;
    return;
  }
  host = text.substr(0, colon);
  const std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return;
  int64_t p = 0;
  for (const char c : digits) {
    p = p * 10 + (c - '0');
    if (p > 65535) return;  // no port number is that large: the default
  }
  if (p > 0) port = int(p);
}

THttpGet::THttpGet() = default;
THttpGet::~THttpGet() { Close(); }

namespace {

void RunTransfer(std::shared_ptr<THttpGet::TShared> s, QUrl url, THttpProxy proxy, std::string agent, int timeoutMs) {
  QEventLoop loop;
  QNetworkAccessManager manager;
  if (proxy.Address.empty()) {
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  } else {
    std::string host;
    int port = 80;
    SplitHostPort(proxy.Address, host, port);
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(host), quint16(port),
                                   QString::fromStdString(proxy.User), QString::fromStdString(proxy.Password)));
  }
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(agent));
  // The length must be the body's own length, not that of a compressed form.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // A moved resource is followed to its new place (never from https back to
  // plain http), as the platform's HTTP client does by itself.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(timeoutMs);
  QNetworkReply* reply = manager.get(request);
  reply->setReadBufferSize(1 << 20);

  // The answer that sends the request elsewhere is not the caller's: the
  // network layer follows it, and only the final answer counts (a redirect
  // it will not follow ends the reply and is then reported).
  auto followingRedirect = [&] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return !reply->isFinished() && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
           reply->hasRawHeader("Location");
  };
  auto publishHeaders = [&] {
    if (followingRedirect()) return;
    std::lock_guard<std::mutex> lock(s->m);
    if (s->headers) return;
    s->headers = true;
    s->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = false;
    const qlonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    s->length = ok && length > 0 ? length : 0;
    s->cv.notify_all();
  };
  auto pull = [&] {
    for (;;) {
      std::unique_lock<std::mutex> lock(s->m);
      if (s->stop || s->queued >= kQueueHigh) return;
      lock.unlock();
      const qint64 n = reply->bytesAvailable();
      if (n <= 0) return;
      QByteArray data = reply->read(std::min<qint64>(n, 1 << 16));
      if (data.isEmpty()) return;
      lock.lock();
      s->queued += data.size();
      s->queue.emplace_back(data.begin(), data.end());
      s->cv.notify_all();
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, publishHeaders);
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    if (followingRedirect()) return;
    publishHeaders();
    pull();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
    {
      std::lock_guard<std::mutex> lock(s->m);
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const auto e = reply->error();
      // An HTTP error status is an answer the caller judges; a connection that
      // failed before or during a 2xx body is a failed transfer.
      if (e != QNetworkReply::NoError && e != QNetworkReply::OperationCanceledError &&
          (status == 0 || (status >= 200 && status <= 299))) {
        s->failed = true;
        if (s->error.empty()) s->error = reply->errorString().toStdString();
      }
    }
    publishHeaders();
    pull();
    {
      std::lock_guard<std::mutex> lock(s->m);
      if (reply->bytesAvailable() > 0 && !s->stop) return;  // the rest after the caller drained
      s->finished = true;
      s->cv.notify_all();
    }
    loop.quit();
  });
  {
    std::lock_guard<std::mutex> lock(s->m);
    QObject* context = &loop;
    s->wake = [context, &pull, &loop, reply, s] {
      QMetaObject::invokeMethod(
          context,
          [&pull, &loop, reply, s] {
            bool stop;
            {
              std::lock_guard<std::mutex> lock(s->m);
              stop = s->stop;
            }
            if (stop) {
              reply->abort();
              std::lock_guard<std::mutex> lock(s->m);
              s->finished = true;
              s->cv.notify_all();
              loop.quit();
              return;
            }
            pull();
            if (reply->isFinished() && reply->bytesAvailable() == 0) {
              std::lock_guard<std::mutex> lock(s->m);
              s->finished = true;
              s->cv.notify_all();
              loop.quit();
            }
          },
          Qt::QueuedConnection);
    };
    if (s->stop) {
      s->wake = nullptr;
      s->finished = s->headers = true;
      s->cv.notify_all();
      delete reply;
      return;
    }
  }
  loop.exec();
  {
    std::lock_guard<std::mutex> lock(s->m);
    s->wake = nullptr;
    s->finished = s->headers = true;
    s->cv.notify_all();
  }
  delete reply;
}

}  // namespace

bool THttpGet::Open(const std::string& host, int port, const std::string& path, const THttpProxy& proxy,
                    const std::string& agent, int timeoutMs) {
  Close();
  error_.clear();
  status_ = 0;
  contentLength_ = 0;
  if (!QCoreApplication::instance()) {
    error_ = "no application object for the network";
    return false;
  }
  QUrl url;
  url.setScheme("http");
  url.setHost(QString::fromStdString(host));
  url.setPort(port);
  const std::string p = path.empty() ? "/" : path;
  const size_t q = p.find('?');
  url.setPath(QString::fromStdString(p.substr(0, q)), QUrl::TolerantMode);
  if (q != std::string::npos) url.setQuery(QString::fromStdString(p.substr(q + 1)), QUrl::TolerantMode);
  if (!url.isValid() || host.empty()) {
    error_ = "invalid address";
    return false;
  }
  shared_ = std::make_shared<TShared>();
  worker_ = std::thread(RunTransfer, shared_, url, proxy, agent, timeoutMs);
  std::unique_lock<std::mutex> lock(shared_->m);
  shared_->cv.wait(lock, [&] { return shared_->headers || shared_->finished; });
  status_ = shared_->status;
  contentLength_ = shared_->length;
  if (shared_->failed || status_ == 0) {
    error_ = shared_->error.empty() ? "no answer from " + host : shared_->error;
    lock.unlock();
    Close();
    return false;
  }
  if (status_ < 200 || status_ > 299) {
    error_ = "the server answered " + std::to_string(status_);
    lock.unlock();
    Close();
    return false;
  }
  return true;
}

int64_t THttpGet::Read(void* buffer, int64_t count) {
  if (!shared_ || count <= 0) return 0;
  std::unique_lock<std::mutex> lock(shared_->m);
  shared_->cv.wait(lock, [&] { return !shared_->queue.empty() || shared_->finished; });
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count && !shared_->queue.empty()) {
    std::vector<uint8_t>& front = shared_->queue.front();
    const int64_t n = std::min<int64_t>(count - done, int64_t(front.size()));
    std::memcpy(out + done, front.data(), size_t(n));
    done += n;
    shared_->queued -= n;
    if (n == int64_t(front.size()))
      shared_->queue.pop_front();
    else
      front.erase(front.begin(), front.begin() + n);
  }
  if (shared_->wake && shared_->queued < kQueueHigh / 2) shared_->wake();
  return done;
}

bool THttpGet::Failed() const {
  if (!shared_) return false;
  std::lock_guard<std::mutex> lock(shared_->m);
  return shared_->failed;
}

void THttpGet::Close() {
  if (!shared_) return;
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    shared_->stop = true;
    if (shared_->wake) shared_->wake();
  }
  if (worker_.joinable()) worker_.join();
  shared_.reset();
}
