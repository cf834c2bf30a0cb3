#pragma once
// TMAPIMail: one e-mail message handed to the user's mail program (subject,
// body, recipients, attachments). The main window sends the current picture
// with it, the feedback form its report files.
//
// Recipients are one a line; a line beginning with "CC:" or "BCC:" (any
// letter case) is a copy or blind-copy recipient, the prefix removed; any
// other line is a main recipient. Attachments are full file names, one a
// line.
//
// The mail program always opens its composer (EditDialog False cannot be
// honoured) and has no option for the sender, so SenderName and
// SenderAddress are kept but not handed over. A send is only as certain as
// the hand-over: True means the mail program took the message.
//
// Attachments are copied into a new private folder under AttachmentFolder
// first (files already inside it are handed over as they are), because the
// mail program reads them after Send has returned. Callers therefore need
// not, and should not, delete anything after Send; the folder goes at exit.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mail_program.h"
#include "platform/string_list.h"

// Why a send failed (LastError); 0 is success.
inline constexpr int kMailErrorFailure = 2;            // the mail program reported a failure
inline constexpr int kMailErrorNoMailProgram = 3;      // no mail program could take the message
inline constexpr int kMailErrorAttachmentMissing = 11;  // an attachment is not a readable file
inline constexpr int kMailErrorAttachmentCopy = 13;    // an attachment could not be put aside
inline constexpr int kMailErrorBadRecipient = 25;      // an empty address, or one that begins with "-"

// The recipients sorted by kind, prefixes removed and blanks trimmed.
struct TMailRecipients {
  std::vector<std::string> To, Cc, Bcc;
};
// Sorts the lines; a line with no address after its prefix gives nothing.
// False (with the offending line in `bad`) when an address begins with "-".
bool SortMailRecipients(const TStringList& lines, TMailRecipients& recipients, std::string* bad = nullptr);

// The argument list handed to the mail program for these parts.
std::vector<std::string> MailArguments(const TMailRecipients& recipients, const std::string& subject,
                                       const std::string& body, const std::vector<std::string>& attachments);

class TMAPIMail {
 public:
  TMAPIMail();

  std::string Subject;
  std::string Body;
  TStringList Recipients;
  TStringList Attachments;
  bool EditDialog = true;
  std::string SenderName;
  std::string SenderAddress;
  // The program that takes the message, and where attachments wait.
  std::string Program = kMailProgram;
  std::filesystem::path AttachmentFolder;

  // Hands the message over; True when the mail program took it. Nothing is
  // started when a recipient or an attachment is refused.
  bool Send();
  int LastError() const { return FLastError; }
  // What went wrong, for a message to the user (empty after success).
  const std::string& LastErrorText() const { return lastErrorText_; }
  // The arguments of the last hand-over (empty when Send stopped before it).
  const std::vector<std::string>& LastArguments() const { return lastArguments_; }

 private:
  bool Fail(int code, const std::string& text);
  int FLastError = 0;
  std::string lastErrorText_;
  std::vector<std::string> lastArguments_;
};
