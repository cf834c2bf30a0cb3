/*
 * Starts the mail program with posix_spawnp, or passes the command to a test hook instead, then
 * waits a bounded time while serving main-thread events. It also chooses and makes the private
 * folders where attachments wait. One mutex guards the hook and the attachment-folder setting; the
 * reaping thread shares only a TReaped record with the waiting call.
 */
#include "platform/mail_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/main_thread.h"
#include "platform/temp_folder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::mutex gMutex;
TMailCommandHook gHook;
fs::path gAttachmentFolder;

// The end of one started program, filled by the thread that reaps it.
struct TReaped {
  // The main thread polls `done` while the detached reaper sets it. `status` is written before
  // `done`, so it is complete once `done` reads true.
  std::atomic<bool> done{false};
  int status = 0;
};

}  // namespace

void SetMailCommandHook(TMailCommandHook hook) {
  std::lock_guard lock(gMutex);
  gHook = std::move(hook);
}

TMailRun RunMailProgram(const std::string& program, const std::vector<std::string>& arguments, int waitMs) {
  TMailCommandHook hook;
  {
    std::lock_guard lock(gMutex);
    // The hook is copied under the lock and called after releasing it, so a hook may call
    // SetMailCommandHook without deadlocking.
    hook = gHook;
  }
  if (hook) return hook(program, arguments);

  TMailRun run;
  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(program);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // posix_spawnp takes non-const char*, so argv points into the copies in `texts`. Those copies
  // must live until the spawn call.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno.
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    run.Error = program + ": " + std::strerror(error);
    return run;
  }
  run.Started = true;
  // The program is reaped by a thread of its own, so that one that keeps
  // running past the wait leaves no zombie behind.
  auto reaped = std::make_shared<TReaped>();
  std::thread([pid, reaped] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped->status = status;
    reaped->done = true;
  }).detach();
  // A negative wait counts as 0, which gives a single pump-and-check pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  WaitPumping([&] { return reaped->done.load() || std::chrono::steady_clock::now() >= deadline; }, 10);
  if (reaped->done) {
    run.Finished = true;
    const int status = reaped->status;
    // Death by signal 15 gives 143; any other end that is not a normal exit gives 128.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  return run;
}

fs::path MailAttachmentFolder() {
  std::lock_guard lock(gMutex);
  if (!gAttachmentFolder.empty()) return gAttachmentFolder;
  // Until a folder is set, the name is derived per process, e.g. pid 4242 gives mail-4242.
  return UserBaseFolder() / ("mail-" + std::to_string(getpid()));
}

void SetMailAttachmentFolder(const fs::path& folder) {
  std::lock_guard lock(gMutex);
  gAttachmentFolder = folder;
}

fs::path NewMailAttachmentFolder(const fs::path& base, std::string* error) {
  if (!EnsurePrivateFolder(base, error)) return {};
  std::error_code ec;
  // The first number free; a folder made meanwhile by someone else is skipped.
  for (int k = 1; k < 1000000; ++k) {
    const fs::path folder = base / std::to_string(k);
    // symlink_status does not follow links, so even a dangling link counts as taken.
    if (fs::exists(fs::symlink_status(folder, ec))) continue;
    if (!fs::create_directory(folder, ec)) {
      // False with no error code means the folder appeared since the check, so the next number is
      // tried; a real error ends the search.
      if (ec) break;
      continue;
    }
    // The mode is replaced with owner-only access whatever the umask. If this fails, the call
    // reports an error even though the folder now exists.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (!ec) return folder;
    break;
  }
  if (error) *error = "Cannot make a folder in " + base.string() + (ec ? ": " + ec.message() : std::string());
  return {};
}
