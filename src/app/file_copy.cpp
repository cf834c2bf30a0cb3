#include "app/file_copy.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

#include "platform/exceptions.h"
#include "platform/safe_file.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

// The default arrow while a message box waits for the user.
class TDefaultCursor {
 public:
  TDefaultCursor() : active_(qGuiApp != nullptr) {
    if (active_) QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
  }
  ~TDefaultCursor() {
    if (active_) QGuiApplication::restoreOverrideCursor();
  }
  TDefaultCursor(const TDefaultCursor&) = delete;
  TDefaultCursor& operator=(const TDefaultCursor&) = delete;

 private:
  bool active_;
};

class TSourceFile {
 public:
  explicit TSourceFile(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TSourceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  // The size of a readable regular file, -1 for anything else.
  int64_t Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
  }
  // Fills the buffer up to its size or the end of the file; -1 on an error.
  int64_t ReadBlock(char* buffer, int64_t count) {
    int64_t got = 0;
    while (got < count) {
      ssize_t n = ::read(fd_, buffer + got, static_cast<size_t>(count - got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      got += n;
    }
    return got;
  }

 private:
  int fd_;
};

// The system's reason on a line of its own, so the user learns why (a full
// disk, a read-only folder), not only that the copy failed.
std::string WithReason(const std::string& reason) { return reason.empty() ? std::string() : "\n" + reason; }

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

void TFileCopy::Send(unsigned message, uint16_t wParam, int32_t lParam) const {
  if (FOwner) FOwner(message, wParam, lParam);
}

void TFileCopy::SendProgress(double readProgress, double writeProgress) const {
  // The read figure travels as a 16-bit value, the write figure as 32 bits.
  Send(ProgressMessage, static_cast<uint16_t>(static_cast<int64_t>(readProgress)),
       static_cast<int32_t>(static_cast<int64_t>(writeProgress)));
}

bool TFileCopy::Fail(const std::string& text) const {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->beep();
  {
    TDefaultCursor cursor;
    MessageDlg(text, mtCustom, mbOK);
  }
  Send(PaintMessage, 0, 0);
  return false;
}

bool TFileCopy::Copy() {
  if (FSourceFile.empty()) {
    MessageDlg("I can't copy\nSource File name missing", mtCustom, mbOK);
    return false;
  }
  if (FTargetFile.empty()) {
    MessageDlg("I can't copy\nTarget File name missing", mtCustom, mbOK);
    return false;
  }
  // Another spelling of the same file (a link, "./", a second hard link) is
  // the same file too: writing it would destroy the source.
  if (SameFile(FSourceFile, FTargetFile)) return Fail("Error !!!\nCan't copy the file on itself");

  std::vector<char> buffer(BufferSize);
  TSourceFile source(FSourceFile);
  const int64_t size = source.Size();
  if (size < 0) return Fail(FSourceFile + " missing or damaged");

  std::error_code ec;
  if (fs::exists(FTargetFile, ec)) {
    bool replace = true;
    {
      TDefaultCursor cursor;
      if (FShowOverwrite)
        replace = MessageDlg("The file " + FTargetFile + "\n" + " already exists. Overwrite ?", mtInformation,
                             mbYes | mbNo) == mrYes;
    }
    Send(PaintMessage, 0, 0);
    if (!replace) return false;
  }

  // Written beside the target under another name; renamed over it only when complete.
  std::optional<TSafeFile> target;
  try {
    target.emplace(FTargetFile);
  } catch (const EStreamError& e) {
    return Fail("Error on creating " + FTargetFile + WithReason(SystemReasonOf(e)));
  }

  const double step = size > 0 ? 100.0 / (double(size) / BufferSize) : 100.0;
  double readProgress = 0, writeProgress = 0;
  for (;;) {
    const int64_t got = source.ReadBlock(buffer.data(), BufferSize);
    if (got < 0) return Fail("Error reading \n" + FSourceFile + "\nCopy failed." + WithReason(std::strerror(errno)));
    readProgress += step;
    SendProgress(readProgress, writeProgress);
    try {
      if (got > 0) target->Write(buffer.data(), got);
    } catch (const EStreamError& e) {
      return Fail("Error writing \n" + FTargetFile + "\nCopy failed." + WithReason(SystemReasonOf(e)));
    }
    writeProgress += step;
    SendProgress(readProgress, writeProgress);
    if (got == 0) break;
  }
  try {
    target->Commit();
  } catch (const EStreamError& e) {
    return Fail("Error writing \n" + FTargetFile + "\nCopy failed." + WithReason(SystemReasonOf(e)));
  }
  Send(ProgressMessage, 100, 100);
  return true;
}
