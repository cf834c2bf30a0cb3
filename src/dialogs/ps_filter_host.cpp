#include "dialogs/ps_filter_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "dialogs/elf_image.h"
#include "dialogs/ps_plugin_api.h"
#include "dialogs/ps_runner_protocol.h"
#include "platform/dynamic_library.h"
#include "platform/parallel.h"

extern char** environ;

namespace {

using namespace psrunner;

std::string& RunnerPathOverride() {
  static std::string path;
  return path;
}

// The socket and the runner process of one run; whatever happens, the
// process is reaped and the socket goes.
class TRunnerProcess {
 public:
  TRunnerProcess() = default;
  TRunnerProcess(const TRunnerProcess&) = delete;
  TRunnerProcess& operator=(const TRunnerProcess&) = delete;
  ~TRunnerProcess() {
    if (pid_ > 0) {
      Kill();
      Reap(true);
    }
    if (socket_ >= 0) close(socket_);
  }

  void Start(const std::string& runner, int sharedFd) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      throw EPhotoshopError(std::string(kRunnerMissingMessage) + std::strerror(errno), 0);
    socket_ = pair[0];
    int child = pair[1];
    // The child's ends go to fixed numbers; move them out of the way first
    // so that one dup2 cannot overwrite the other's source.
    auto lift = [](int& fd) {
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
      close(fd);
      fd = moved;
    };
    lift(child);
    const int shared = fcntl(sharedFd, F_DUPFD_CLOEXEC, 10);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child, kSocketFd);
    posix_spawn_file_actions_adddup2(&actions, shared, kSharedFd);
    std::string parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(runner.c_str()), parent.data(), nullptr};
    const int rc = posix_spawn(&pid_, runner.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(child);
    close(shared);
    if (rc != 0) {
      pid_ = 0;
      throw EPhotoshopError(std::string(kRunnerMissingMessage) + runner + ": " + std::strerror(rc), 0);
    }
    fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
  }

  int Socket() const { return socket_; }
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // True when the process has ended (reaped); waits for it when asked.
  bool Reap(bool wait) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r;
    do r = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    pid_ = 0;
    return true;
  }
  bool Running() const { return pid_ > 0; }

 private:
  int socket_ = -1;
  pid_t pid_ = 0;
};

int BytesPerPixel(const TBitmap& b) { return b.PixelFormat() == pf32bit ? 4 : 3; }

// A picture (blue first) into the block's red, green, blue rows.
void CopyRows(const TBitmap& from, uint8_t* to) {
  const int w = from.Width(), bpp = BytesPerPixel(from);
  ParallelRowsByPixels(0, from.Height(), w, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint8_t* s = from.ScanLine(y);
      uint8_t* d = to + size_t(y) * size_t(w) * 3;
      for (int x = 0; x < w; ++x, s += bpp, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
  });
}

// The rectangle r of the block's rows into a picture; a 4th byte stays.
void CopyRows(const uint8_t* from, TBitmap& to, const TRect& r) {
  const size_t row = size_t(to.Width()) * 3;
  const int bpp = BytesPerPixel(to);
  ParallelRowsByPixels(r.Top, r.Bottom, r.Width(), [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint8_t* s = from + size_t(y) * row + size_t(r.Left) * 3;
      uint8_t* d = to.ScanLine(y) + size_t(r.Left) * size_t(bpp);
      for (int x = r.Left; x < r.Right; ++x, s += 3, d += bpp) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
  });
}

// One picture's colour into another of the same size.
void CopyRows(const TBitmap& from, TBitmap& to) {
  const int w = to.Width(), sb = BytesPerPixel(from), db = BytesPerPixel(to);
  ParallelRowsByPixels(0, to.Height(), w, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint8_t* s = from.ScanLine(y);
      uint8_t* d = to.ScanLine(y);
      for (int x = 0; x < w; ++x, s += sb, d += db) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
  });
}

// Loads the library and looks up its entry point in a runner started for
// that alone, so that the library's initialisers never run in the editor.
// 1: both were had; 0: not (also when the loading does not come back within
// half a minute); -1: no runner could be started.
int LoadsInARunner(const std::string& runner, const std::string& library, const std::string& entry) {
  std::string parent = std::to_string(getpid());
  char* argv[] = {const_cast<char*>(runner.c_str()), parent.data(), const_cast<char*>(kLoadArgument),
                  const_cast<char*>(library.c_str()), const_cast<char*>(entry.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, runner.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return 0;
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return 0;
    }
    usleep(1000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

}  // namespace

// The shared memory block, kept from one run to the next while it is large
// enough: its pages are then already there.
struct TPluginSharedBlock {
  int Fd = -1;
  void* Map = nullptr;
  size_t Size = 0;
  TPluginSharedBlock() = default;
  TPluginSharedBlock(const TPluginSharedBlock&) = delete;
  TPluginSharedBlock& operator=(const TPluginSharedBlock&) = delete;
  ~TPluginSharedBlock() {
    if (Map && Map != MAP_FAILED) munmap(Map, Size);
    if (Fd >= 0) close(Fd);
  }
  uint8_t* At(uint64_t offset) { return static_cast<uint8_t*>(Map) + offset; }
};

TPSFilterHost::TPSFilterHost() = default;
TPSFilterHost::~TPSFilterHost() = default;

std::string PluginErrorMessage(int code) {
  switch (code) {
    case psErrPropertyMissing: return "A requested property could not be found.";
    case psErrServicesMissing: return "The plug-in requires services not provided by this host.";
    case psErrWrongMode: return "The plug-in does not support the current color mode.";
    case psErrBadParameterBlock: return "The plug-in received an erroneous parameter block.";
    case psErrFreeBlock:
      return "Attempted to operate on a free block; GetHandleSize failson baseText or substitutionText "
             "[WhichZone failed (applied to free block)]";
    case psErrNilHandle:
      return "GetHandleSize fails on baseText or substitutionText; NIL master pointer [handle was NIL in "
             "HandleZone or other]";
    case psErrMemory: return "Ran out of memory [not enough room in heap zone]";
    case psErrParam: return "Error in user parameter list";
    case psErrVolumeLocked: return "Volume is locked through software";
    case psErrFileLocked: return "File is locked";
    case psErrFileNotFound: return "File not found; Folder not found; Edition container not found; Target not found";
    case psErrEndOfFile: return "End of file; no additional data in the format";
    case psErrIO: return "I/O error";
    case psErrDiskFull: return "Disk full";
    case psErrPermission:
      return "Requested read/write permission doesn't match driver's open permission, or Attempt to open RAM "
             "serial Driver failed";
    case psErrWrite: return "Driver can't respond to Write call";
    case psErrRead: return "Driver can't respond to Read call";
    default: return "Unknown plug-in error.";
  }
}

std::string PluginRunnerPath() {
  if (!RunnerPathOverride().empty()) return RunnerPathOverride();
  return (std::filesystem::path(ExecutableDirectory()) / kRunnerName).string();
}

void SetPluginRunnerPath(const std::string& path) { RunnerPathOverride() = path; }

void TByteMap::SetSize(int w, int h) {
  if (w == Width && h == Height) return;
  Width = std::max(w, 0);
  Height = std::max(h, 0);
  Bytes.assign(size_t(Width) * size_t(Height), 0);
}

bool TPSFilterHost::LoadPlugin(const TPSPluginInfo& info) {
  plugin_ = info;
  loaded_ = false;
  if (info.EntryPoint.empty()) return false;
  const std::unique_ptr<TFileByteSource> source = TFileByteSource::Open(info.FileName);
  if (!source) return false;
  TElfImage image;
  if (!image.Open(*source) || !image.DefinesSymbol(info.EntryPoint)) return false;
  // Without a runner the run itself reports that it cannot start.
  loaded_ = LoadsInARunner(PluginRunnerPath(), info.FileName, info.EntryPoint) != 0;
  return loaded_;
}

bool TPSFilterHost::Execute() {
  if (!loaded_) throw EPhotoshopError(kPluginNotLoadedMessage, 0);
  auto colour = [](const TBitmap& b) { return b.PixelFormat() == pf32bit || b.PixelFormat() == pf24bit; };
  if (!Bitmap || Bitmap->Empty() || !colour(*Bitmap)) throw Exception("The plug-in host needs a 24- or 32-bit picture.");
  const int w = Bitmap->Width(), h = Bitmap->Height();
  if (!Backup.Empty() && (Backup.Width() != w || Backup.Height() != h || !colour(Backup)))
    throw Exception("The plug-in host's backup does not match its picture.");
  const TBitmap& unchanged = Backup.Empty() ? *Bitmap : Backup;
  if (Mask && (Mask->Width != w || Mask->Height != h || Mask->Bytes.size() != size_t(w) * size_t(h)))
    throw Exception("The plug-in host's mask does not match its picture.");
  TRunnerShared layout{};
  if (!SharedLayout(w, h, Mask != nullptr, layout)) throw Exception("The picture is too large for a plug-in.");

  if (!block_ || block_->Size < layout.TotalSize) {
    block_.reset();
    auto block = std::make_unique<TPluginSharedBlock>();
    block->Fd = memfd_create("vardo-plugin-picture", MFD_CLOEXEC);
    if (block->Fd < 0 || ftruncate(block->Fd, off_t(layout.TotalSize)) != 0)
      throw EPhotoshopError(std::string(kRunnerMissingMessage) + std::strerror(errno), 0);
    block->Size = size_t(layout.TotalSize);
    block->Map = mmap(nullptr, block->Size, PROT_READ | PROT_WRITE, MAP_SHARED, block->Fd, 0);
    if (block->Map == MAP_FAILED) throw EPhotoshopError(std::string(kRunnerMissingMessage) + std::strerror(errno), 0);
    block_ = std::move(block);
  }
  TPluginSharedBlock& block = *block_;
  auto& shared = *new (block.Map) TRunnerShared{};
  shared.Magic = kMagic;
  shared.Version = kVersion;
  shared.Width = layout.Width;
  shared.Height = layout.Height;
  shared.HasMask = layout.HasMask;
  shared.Abort.store(0);
  shared.PictureOffset = layout.PictureOffset;
  shared.BackupOffset = layout.BackupOffset;
  shared.MaskOffset = layout.MaskOffset;
  shared.TotalSize = layout.TotalSize;
  // A run that did not end in order may have left a process behind that
  // still holds the block: the next run gets a new one.
  struct TDropUnlessClean {
    std::unique_ptr<TPluginSharedBlock>& block;
    bool clean = false;
    ~TDropUnlessClean() {
      if (!clean) block.reset();
    }
  } keep{block_};
  TRunnerProcess runner;
  // Only the unchanged picture travels: the plug-in's output starts from
  // it, and what it writes comes back tile by tile.
  CopyRows(unchanged, block.At(layout.BackupOffset));
  if (Mask) std::memcpy(block.At(layout.MaskOffset), Mask->Bytes.data(), Mask->Bytes.size());
  // A run that asks for new parameters lets go of the last run's parameters
  // and data slot before it starts, whatever then becomes of it.
  if (!ExecuteLastFilter) {
    hasLastParameters_ = hasLastData_ = false;
    lastParameters_.clear();
    lastData_.clear();
  }
  runner.Start(PluginRunnerPath(), block.Fd);

  // The host consults the filter-case entry of the case it announces.
  const uint8_t flags1 = plugin_.FilterCaseInfo[(psCaseFlatImageWithSelection - 1) * 4 + 2];
  const bool autoMask = Mask && !(flags1 & pipl::kWritesOutsideSelection);
  const bool sendParameters = ExecuteLastFilter && hasLastParameters_;
  TWireWriter start;
  start.Text(plugin_.FileName).Text(plugin_.EntryPoint).U32(ForeColor).U32(BackColor);
  start.U8(ExecuteLastFilter ? 1 : 0).U8(sendParameters ? 1 : 0);
  start.Block(lastParameters_.data(), sendParameters ? lastParameters_.size() : 0);
  const bool sendData = ExecuteLastFilter && hasLastData_;
  start.U8(sendData ? 1 : 0).Block(lastData_.data(), sendData ? lastData_.size() : 0);
  start.U8(autoMask ? 1 : 0).U8(OnDisplayPixels ? 1 : 0).U64(HostWindow);
  if (!SendMessage(runner.Socket(), msgStart, start.bytes)) throw EPhotoshopError(kPluginFailedMessage, 0);

  std::vector<uint8_t> received, payload;
  std::vector<TRect> written;
  // Bitmap as it was: from Backup, or from the shared backup where tiles
  // were shown in it (otherwise nothing of it changed).
  auto restore = [&] {
    if (!Backup.Empty()) {
      CopyRows(Backup, *Bitmap);
      Bitmap->Changed();
    } else if (DisplayOutput && !written.empty()) {
      for (const TRect& r : written) CopyRows(block.At(layout.BackupOffset), *Bitmap, r);
      Bitmap->Changed();
    }
  };
  bool finished = false, abortAsked = false, broken = false;
  std::vector<uint8_t> finish;
  auto handle = [&](uint32_t type, const std::vector<uint8_t>& p) {
    TWireReader r(p);
    switch (type) {
      case msgProgress: {
        const int done = r.I32(), total = r.I32();
        if (r.Ok() && OnProgress) OnProgress(done, total);
        break;
      }
      case msgAdvanceState:
        if (OnAdvanceState) OnAdvanceState();
        break;
      case msgColorRequest: {
        TColorServicesRequest request;
        request.Selector = r.I16();
        request.SourceSpace = r.I16();
        request.ResultSpace = r.I16();
        for (int16_t& c : request.Components) c = r.I16();
        request.Prompt = r.Text();
        if (!r.Ok()) {
          broken = true;
          break;
        }
        if (OnColorServices) OnColorServices(request);
        TWireWriter reply;
        for (int16_t c : request.Components) reply.I16(c);
        if (!SendMessage(runner.Socket(), msgColorReply, reply.bytes)) broken = true;
        break;
      }
      case msgDisplayPixels: {
        const int pw = r.I32(), ph = r.I32(), row = r.I32(), column = r.I32();
        const uint64_t context = r.U64();
        const std::vector<uint8_t> rgb = r.Block();
        if (!r.Ok() || pw <= 0 || ph <= 0 || rgb.size() != size_t(pw) * size_t(ph) * 3) {
          broken = true;
          break;
        }
        if (!OnDisplayPixels) break;
        TBitmap picture(pw, ph, pf24bit);
        const uint8_t* s = rgb.data();
        for (int y = 0; y < ph; ++y) {
          uint8_t* d = picture.ScanLine(y);
          for (int x = 0; x < pw; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
        picture.Changed();
        OnDisplayPixels(picture, column, row, context);
        break;
      }
      case msgTileWritten: {
        const int top = r.I32(), left = r.I32(), bottom = r.I32(), right = r.I32();
        const TRect rect = IntersectRect(TRect{left, top, right, bottom}, TRect{0, 0, w, h});
        if (!r.Ok()) {
          broken = true;
          break;
        }
        if (rect.IsEmpty()) break;
        written.push_back(rect);
        if (DisplayOutput) {
          CopyRows(block.At(layout.PictureOffset), *Bitmap, rect);
          Bitmap->Changed();
        }
        break;
      }
      case msgFinished:
        finished = true;
        finish = p;
        break;
      default:
        broken = true;
    }
  };

  // Reads what has arrived and handles every whole message; true when the
  // runner's end of the socket is closed.
  auto drain = [&] {
    bool closed = false;
    uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = recv(runner.Socket(), chunk, sizeof chunk, 0);
      if (n > 0) {
        received.insert(received.end(), chunk, chunk + n);
        continue;
      }
      if (n == 0) closed = true;
      break;  // otherwise EAGAIN: all there is for now
    }
    uint32_t type = 0;
    while (!finished && !broken && TakeMessage(received, type, payload, &broken)) handle(type, payload);
    return closed;
  };

  while (!finished && !broken) {
    pollfd pfd{runner.Socket(), POLLIN, 0};
    if (poll(&pfd, 1, 10) > 0 && drain()) break;
    if (finished || broken) break;
    // A runner that is gone without a word (or whose socket a process it
    // left behind holds open) has failed; what it sent last still counts.
    if (runner.Reap(false)) {
      drain();
      break;
    }
    bool abort = false;
    if (OnTestAbort) OnTestAbort(abort);
    if (abort) {
      if (!abortAsked) {
        abortAsked = true;
        shared.Abort.store(1);
      } else {
        // The plug-in did not listen: the runner goes.
        runner.Kill();
        runner.Reap(true);
        restore();
        return false;
      }
    }
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
  }

  if (!finished) {
    runner.Kill();
    runner.Reap(true);
    restore();
    throw EPhotoshopError(kPluginFailedMessage, 0);
  }
  runner.Reap(true);
  keep.clean = true;

  TWireReader r(finish);
  const int32_t outcome = r.I32();
  const int16_t code = r.I16();
  const std::string message = r.Text();
  lastErrorString_ = r.Text();
  const bool hasParameters = r.U8() != 0;
  std::vector<uint8_t> parameters = r.Block();
  const bool hasData = r.U8() != 0;
  std::vector<uint8_t> data = r.Block();
  if (!r.Ok()) throw EPhotoshopError(kPluginFailedMessage, 0);
  if (outcome == outDone || outcome == outCancelled || outcome == outPluginError) {
    hasLastParameters_ = hasParameters;
    lastParameters_ = std::move(parameters);
    hasLastData_ = hasData;
    lastData_ = std::move(data);
  }
  switch (outcome) {
    case outDone:
      if (OnFinished) OnFinished();
      // Tiles written more than once are copied once.
      std::sort(written.begin(), written.end(), [](const TRect& a, const TRect& b) {
        return std::tie(a.Top, a.Left, a.Bottom, a.Right) < std::tie(b.Top, b.Left, b.Bottom, b.Right);
      });
      written.erase(std::unique(written.begin(), written.end()), written.end());
      if (!DisplayOutput)
        for (const TRect& r : written) CopyRows(block.At(layout.PictureOffset), *Bitmap, r);
      Bitmap->Changed();
      return true;
    case outCancelled:
      restore();
      return false;
    case outPluginError:
      restore();
      throw EPhotoshopError(PluginErrorMessage(code), code);
    case outNotLoaded:
      throw EPhotoshopError(std::string(kPluginNotLoadedMessage) + (message.empty() ? "" : " " + message), 0);
    default:
      throw EPhotoshopError(kPluginFailedMessage + (message.empty() ? std::string() : " " + message), 0);
  }
}
