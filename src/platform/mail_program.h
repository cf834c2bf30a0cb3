#pragma once
// Handing an e-mail to the user's mail program. The desktop's "xdg-email"
// opens the mail program's composer with recipients, subject, body and
// attachments filled in. It is started with an argument list, never through a
// shell, so no text of the message is ever read as a command.
//
// xdg-email ends as soon as a running mail program has the message, but when
// it had to start the mail program it may stay until that program closes. A
// run still going after a short wait therefore counts as handed over; it is
// left running and reaped in the background.
//
// The files handed over must outlive the call: the mail program reads them
// after xdg-email has returned. They wait in private folders (mode 0700)
// under one attachment folder that the program removes at exit.
//
// Tests set a hook that receives the command instead of running it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The program that takes the message.
inline constexpr const char* kMailProgram = "xdg-email";
// How long a run is waited for before it counts as handed over.
inline constexpr int kMailProgramWaitMs = 5000;

// What one run of the mail program gave.
struct TMailRun {
  bool Started = false;   // the program could be started
  bool Finished = false;  // it ended within the wait
  int ExitCode = 0;       // its exit status, when it finished
  std::string Error;      // why it could not be started
};

// Runs `program` (looked up on the PATH) with the arguments and waits up to
// `waitMs` for it, keeping the main thread's events served. With a hook set,
// the hook answers instead.
TMailRun RunMailProgram(const std::string& program, const std::vector<std::string>& arguments,
                        int waitMs = kMailProgramWaitMs);

using TMailCommandHook =
    std::function<TMailRun(const std::string& program, const std::vector<std::string>& arguments)>;
// Null restores running the program.
void SetMailCommandHook(TMailCommandHook hook);

// The folder under which attachments wait until exit. The program sets it to
// a folder of its run folder; until then a folder of the user's private base
// folder is used.
std::filesystem::path MailAttachmentFolder();
void SetMailAttachmentFolder(const std::filesystem::path& folder);

// A new empty private folder under `base` (made private too when missing),
// so that an attachment keeps its own name without meeting another one.
// Empty when it cannot be made; `error` then says why.
std::filesystem::path NewMailAttachmentFolder(const std::filesystem::path& base, std::string* error = nullptr);
