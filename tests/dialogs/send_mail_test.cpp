// The mail sender: recipients sorted by their "CC:" and "BCC:" prefixes in
// any letter case, the command handed to the mail program, attachments put
// aside in a private folder that outlives the send, and every refusal and
// failure reported as False with its code.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/test_support.h"
#include "dialogs/send_mail.h"

namespace fs = std::filesystem;

namespace {

// Records the commands instead of running them and answers with `exitCode`.
struct MailRecorder {
  // Each call of the hook appends its argument list, so the size tells how many sends reached the
  // mail program and a refused send adds nothing.
  std::vector<std::vector<std::string>> commands;
  // Only the latest program name is kept; one test compares it with "xdg-email" for a mail whose
  // Program was never set.
  std::string program;
  // Read each time the hook runs, not when it is installed, so a test can change it between sends
  // and make the next send end with another code.
  int exitCode = 0;
  MailRecorder() {
    // Installing in the constructor and clearing in the destructor ties the hook to the recorder's
    // scope: once the recorder is gone, sends start the real program, which the last part of the
    // refusal test relies on.
    SetMailCommandHook([this](const std::string& p, const std::vector<std::string>& a) {
      program = p;
      commands.push_back(a);
      TMailRun r;
      // With Started and Finished both true, the exit code is the only outcome the sender sees;
      // the refusal test maps 3 to kMailErrorNoMailProgram and 4 to kMailErrorFailure.
      r.Started = r.Finished = true;
      r.ExitCode = exitCode;
      return r;
    });
  }
  ~MailRecorder() { SetMailCommandHook(nullptr); }
};

// Builds a TStringList with one line per argument, in the given order, so a test can write its
// recipients or attachments inline.
TStringList ListOf(std::initializer_list<const char*> lines) {
  TStringList list;
  for (const char* l : lines) list.Add(l);
  return list;
}

// Reads the whole file in binary so contents compare byte for byte; a file that cannot be opened
// gives an empty string.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SendMail, RecipientPrefixesInAnyLetterCase) {
  // Each case gives a line, the list it must land in and the address left after the prefix goes: a
  // colon is needed, so "ccfrank..." and "bcc gina..." stay whole in To, while blanks and carriage
  // returns around the address are dropped.
  const struct {
    const char* line;
    char kind;  // 't' to, 'c' copy, 'b' blind copy
    const char* address;
  } cases[] = {
      {"ann@example.org", 't', "ann@example.org"},   {"cc:bob@example.org", 'c', "bob@example.org"},
      {"Cc: carl@example.org", 'c', "carl@example.org"}, {"BcC:dora@example.org", 'b', "dora@example.org"},
      {"bcc:  eve@example.org ", 'b', "eve@example.org"}, {"ccfrank@example.org", 't', "ccfrank@example.org"},
      {"bcc gina@example.org", 't', "bcc gina@example.org"}, {"cc:\rhal@example.org\r", 'c', "hal@example.org"},
  };
  for (const auto& c : cases) {
    TMailRecipients r;
    ASSERT_TRUE(SortMailRecipients(ListOf({c.line}), r)) << c.line;
    // Picks the list the case names, so the check below also catches a line sorted into the wrong
    // list.
    const std::vector<std::string>& list = c.kind == 't' ? r.To : c.kind == 'c' ? r.Cc : r.Bcc;
    EXPECT_EQ(list, std::vector<std::string>{c.address}) << c.line;
    // A total of one proves the line went into exactly one list and was not also kept as a To
    // address.
    EXPECT_EQ(r.To.size() + r.Cc.size() + r.Bcc.size(), 1u) << c.line;
  }
}

TEST(SendMail, AnAddressThatWouldReadAsAnOptionIsRefused) {
  for (const char* line : {"-oProxyCommand=touch /tmp/x", "CC:--attach=/etc/passwd", "bcc: -x"}) {
    TMailRecipients r;
    std::string bad;
    // One bad line fails the whole sort even after a good address, and the third argument receives
    // the offending line as written, prefix included.
    EXPECT_FALSE(SortMailRecipients(ListOf({"ok@example.org", line}), r, &bad)) << line;
    EXPECT_EQ(bad, line);
  }
  // A line with no address is a recipient with nothing to hand over: the
  // others still go.
  TMailRecipients r;
  // Empty lines and lines holding only a prefix and blanks, tabs, \r or \n are dropped without
  // failing the sort, leaving just a@b in To and c@d in Cc.
  EXPECT_TRUE(SortMailRecipients(ListOf({"", "  ", "CC:", "a@b", "BCC:   ", "cc: c@d", "  \r", "bcc: \t\r\n",
                                          "CC:\r"}),
                                  r));
  EXPECT_EQ(r.To, std::vector<std::string>{"a@b"});
  EXPECT_EQ(r.Cc, std::vector<std::string>{"c@d"});
  EXPECT_TRUE(r.Bcc.empty());
}

TEST(SendMail, TheCommandCarriesEveryPartAndTheAttachmentsOutliveTheSend) {
  MailRecorder recorder;
  const fs::path dir = testsupport::MakeTempDir("mailsend");
  const fs::path picture = dir / "holiday photo.jpg";
  std::ofstream(picture) << "JPEGDATA";
  const fs::path notes = dir / "notes.txt";
  std::ofstream(notes) << "notes";

  TMAPIMail mail;
  mail.AttachmentFolder = dir / "mail";
  mail.Subject = "Pictures";
  mail.Body = "Two files;\nsee you";
  mail.Recipients = ListOf({"ann@example.org", "CC:bob@example.org", "bcc:carl@example.org", "dora@example.org"});
  mail.Attachments = ListOf({picture.c_str(), notes.c_str()});
  ASSERT_TRUE(mail.Send()) << mail.LastErrorText();
  EXPECT_EQ(mail.LastError(), 0);
  ASSERT_EQ(recorder.commands.size(), 1u);
  EXPECT_EQ(recorder.program, "xdg-email");
  const std::vector<std::string>& a = recorder.commands[0];
  // 15 = "--utf8" (1) + Cc and Bcc pairs (4) + subject pair (2) + body pair (2) + two "--attach"
  // pairs (4) + the two To addresses (2).
  ASSERT_EQ(a.size(), 15u);
  const std::vector<std::string> head = {"--utf8", "--cc", "bob@example.org", "--bcc", "carl@example.org",
                                         "--subject", "Pictures", "--body", "Two files;\nsee you", "--attach"};
  // The order is fixed: encoding flag, Cc, Bcc, subject, body, then attachments; the body's
  // newline stays inside one argument.
  EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 10), head);
  EXPECT_EQ(a[11], "--attach");
  // To addresses come after every option, in the order the recipient list gave them.
  EXPECT_EQ(a[13], "ann@example.org");
  EXPECT_EQ(a[14], "dora@example.org");
  // The copies wait in one private folder under the attachment folder.
  const fs::path copy1 = a[10], copy2 = a[12];
  EXPECT_EQ(copy1.filename(), "holiday photo.jpg");
  EXPECT_EQ(copy2.filename(), "notes.txt");
  EXPECT_EQ(copy1.parent_path(), copy2.parent_path());
  EXPECT_EQ(copy1.parent_path().parent_path(), dir / "mail");
  struct stat st {};
  ASSERT_EQ(stat(copy1.parent_path().c_str(), &st), 0);
  // Only the owner's read, write and search bits are set on the copies' folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The caller may delete its own files: the mail program still finds them.
  fs::remove(picture);
  fs::remove(notes);
  EXPECT_EQ(ReadAll(copy1), "JPEGDATA");
  EXPECT_EQ(ReadAll(copy2), "notes");
  // LastArguments keeps the exact list handed to the program.
  EXPECT_EQ(mail.LastArguments(), a);
}

TEST(SendMail, NothingButTheRecipientsNoAttachmentsAndLongNamesPassWhole) {
  MailRecorder recorder;
  const fs::path dir = testsupport::MakeTempDir("maillong");
  // A path far past 256 characters, and a subject past it too.
  fs::path deep = dir;
  // Six levels of 60 characters plus a 200-character file name make a path of well over 560
  // characters.
  for (int i = 0; i < 6; ++i) deep /= std::string(60, char('a' + i));
  fs::create_directories(deep);
  const fs::path file = deep / (std::string(200, 'p') + ".png");
  std::ofstream(file) << "PNG";

  TMAPIMail empty;
  empty.AttachmentFolder = dir / "mail";
  ASSERT_TRUE(empty.Send());
  // A mail with nothing set still sends, with only the encoding flag.
  EXPECT_EQ(recorder.commands.back(), std::vector<std::string>{"--utf8"}) << "the composer asks for the rest";

  TMAPIMail mail;
  mail.AttachmentFolder = dir / "mail";
  mail.Subject = std::string(300, 's');
  mail.Attachments.Add(file.string());
  // A file already waiting in the attachment folder is handed over as it is.
  const fs::path waiting = NewMailAttachmentFolder(dir / "mail") / "waiting.bmp";
  std::ofstream(waiting) << "BM";
  mail.Attachments.Add(waiting.string());
  ASSERT_TRUE(mail.Send()) << mail.LastErrorText();
  const std::vector<std::string>& a = recorder.commands.back();
  // 7 = "--utf8" + subject pair + two "--attach" pairs.
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(a[2], std::string(300, 's'));
  EXPECT_EQ(fs::path(a[4]).filename(), file.filename());
  EXPECT_EQ(ReadAll(a[4]), "PNG");
  EXPECT_EQ(fs::path(a[6]), waiting);
}

TEST(SendMail, RefusalsAndFailuresGiveFalseWithACode) {
  const fs::path dir = testsupport::MakeTempDir("mailfail");
  const fs::path file = dir / "a.bmp";
  std::ofstream(file) << "BM";
  {
    MailRecorder recorder;
    TMAPIMail mail;
    mail.AttachmentFolder = dir / "mail";
    mail.Recipients.Add("-x");
    // An address starting with '-' is refused before any program runs or any file is copied.
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(mail.LastError(), kMailErrorBadRecipient);
    mail.Recipients.Clear();
    mail.Attachments.Add((dir / "missing.bmp").string());
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(mail.LastError(), kMailErrorAttachmentMissing);
    EXPECT_TRUE(recorder.commands.empty()) << "nothing is handed over after a refusal";
    EXPECT_FALSE(fs::exists(dir / "mail")) << "nothing is copied either";

    mail.Attachments = ListOf({file.c_str()});
    // Exit code 3 means no mail program; any other non-zero code here is a plain failure.
    recorder.exitCode = 3;
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(mail.LastError(), kMailErrorNoMailProgram);
    recorder.exitCode = 4;
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(mail.LastError(), kMailErrorFailure);
    recorder.exitCode = 0;
    EXPECT_TRUE(mail.Send());
    // A successful send resets LastError to 0 after the two failures above.
    EXPECT_EQ(mail.LastError(), 0) << "a good send clears the last error";
  }
  // Without the hook: a mail program that is not installed.
  TMAPIMail mail;
  mail.AttachmentFolder = dir / "mail";
  mail.Program = "vardo-no-such-mail-program";
  mail.Attachments.Add(file.string());
  EXPECT_FALSE(mail.Send());
  EXPECT_EQ(mail.LastError(), kMailErrorNoMailProgram);
  // The error text names the program that could not be started, so the user can tell which one is
  // missing.
  EXPECT_NE(mail.LastErrorText().find("vardo-no-such-mail-program"), std::string::npos);
}

TEST(SendMail, ARealProgramReceivesTheMessage) {
  const fs::path dir = testsupport::MakeTempDir("mailreal");
  const fs::path record = dir / "args.txt";
  const fs::path program = dir / "fake-xdg-email";
  // The script writes each argument on its own line, so the record shows where one argument ends
  // and the next begins.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
                         << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  TMAPIMail mail;
  mail.Program = program.string();
  mail.AttachmentFolder = dir / "mail";
  // "$(id)" must come back unchanged, showing that the subject reaches the program as a single
  // argument and is not expanded by a shell.
  mail.Subject = "S $(id)";
  mail.Recipients.Add("Bcc:x@example.org");
  ASSERT_TRUE(mail.Send()) << mail.LastErrorText();
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The mixed-case "Bcc:" prefix becomes "--bcc" and no To address is added.
  EXPECT_EQ(lines, (std::vector<std::string>{"--utf8", "--bcc", "x@example.org", "--subject", "S $(id)"}));
}

}  // namespace
