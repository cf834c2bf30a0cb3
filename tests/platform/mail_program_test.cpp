// The hand-over to the mail program: the program is started with its
// arguments as they are (no shell reads them), its exit code comes back, a
// missing program is told, one that stays running counts as handed over, and
// attachments wait in private numbered folders.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/test_support.h"
#include "platform/mail_program.h"

namespace fs = std::filesystem;

namespace {

// A program that writes each of its arguments on a line of `record` and
// ends with `exitCode`.
fs::path RecordingProgram(const fs::path& dir, int exitCode, const fs::path& record) {
  const fs::path program = dir / "record-args";
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
                         << "'\nexit " << exitCode << "\n";
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(MailProgram, ArgumentsArriveWholeAndUnreadByAShell) {
  const fs::path dir = testsupport::MakeTempDir("mailrun");
  const fs::path record = dir / "args.txt";
  const fs::path program = RecordingProgram(dir, 0, record);
  const std::vector<std::string> args = {"--subject", "Holiday; rm -rf ~ $(touch pwned) `id`", "a b  c", "'quoted\"",
                                         std::string(600, 'x')};
  const TMailRun run = RunMailProgram(program.string(), args);
  EXPECT_TRUE(run.Started);
  EXPECT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Lines(record), args);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(MailProgram, ExitCodeMissingProgramAndALongRun) {
  const fs::path dir = testsupport::MakeTempDir("mailexit");
  const TMailRun failed = RunMailProgram(RecordingProgram(dir, 4, dir / "r.txt").string(), {});
  EXPECT_TRUE(failed.Finished);
  EXPECT_EQ(failed.ExitCode, 4);

  const TMailRun missing = RunMailProgram("vardo-no-such-mail-program", {"x"});
  EXPECT_FALSE(missing.Started);
  EXPECT_NE(missing.Error.find("vardo-no-such-mail-program"), std::string::npos) << missing.Error;

  // A mail program that stays open: the wait ends, the run counts as going on.
  const auto start = std::chrono::steady_clock::now();
  const TMailRun longRun = RunMailProgram("sleep", {"3"}, 100);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(longRun.Started);
  EXPECT_FALSE(longRun.Finished);
  EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST(MailProgram, TheHookTakesTheCommandInsteadOfRunningIt) {
  std::string seenProgram;
  std::vector<std::string> seenArgs;
  SetMailCommandHook([&](const std::string& p, const std::vector<std::string>& a) {
    seenProgram = p;
    seenArgs = a;
    TMailRun r;
    r.Started = r.Finished = true;
    r.ExitCode = 7;
    return r;
  });
  const TMailRun run = RunMailProgram("vardo-no-such-mail-program", {"--body", "hi"});
  SetMailCommandHook(nullptr);
  EXPECT_EQ(run.ExitCode, 7);
  EXPECT_EQ(seenProgram, "vardo-no-such-mail-program");
  EXPECT_EQ(seenArgs, (std::vector<std::string>{"--body", "hi"}));
}

TEST(MailProgram, AttachmentFoldersAreNewPrivateAndNumbered) {
  const fs::path base = testsupport::MakeTempDir("mailfolders") / "mail";
  std::string error;
  const fs::path first = NewMailAttachmentFolder(base, &error);
  ASSERT_FALSE(first.empty()) << error;
  const fs::path second = NewMailAttachmentFolder(base, &error);
  ASSERT_FALSE(second.empty()) << error;
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), base);
  EXPECT_EQ(ModeOf(base), 0700u);
  EXPECT_EQ(ModeOf(first), 0700u);
  EXPECT_TRUE(fs::is_empty(second));

  // A base that others may write into is refused, and nothing is made in it.
  const fs::path open = testsupport::MakeTempDir("mailopen");
  fs::permissions(open, fs::perms::all);
  error.clear();
  EXPECT_TRUE(NewMailAttachmentFolder(open, &error).empty());
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_empty(open));
}

TEST(MailProgram, TheAttachmentFolderIsSetByTheProgram) {
  const fs::path before = MailAttachmentFolder();
  EXPECT_FALSE(before.empty());
  SetMailAttachmentFolder("/run/folder/mail");
  EXPECT_EQ(MailAttachmentFolder(), fs::path("/run/folder/mail"));
  SetMailAttachmentFolder({});
  EXPECT_EQ(MailAttachmentFolder(), before);
}

}  // namespace
