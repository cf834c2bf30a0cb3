#include "dialogs/send_mail.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Blanks on both ends go, line ends included: a line of blanks and a line
// end is no address.
std::string Trimmed(const std::string& s) {
  constexpr const char* kBlanks = " \t\r\n";
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// True when `line` begins with `prefix`, ignoring the letter case.
bool StartsWithText(const std::string& line, std::string_view prefix) {
  return line.size() >= prefix.size() && SameText(std::string_view(line).substr(0, prefix.size()), prefix);
}

// Whether `file` lies in `base` or below it.
bool Inside(const fs::path& file, const fs::path& base) {
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(file, ec);
  const fs::path b = fs::weakly_canonical(base, ec);
  auto fi = f.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++fi)
    if (fi == f.end() || *fi != *bi) return false;
  return true;
}

}  // namespace

bool SortMailRecipients(const TStringList& lines, TMailRecipients& recipients, std::string* bad) {
  recipients = {};
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    std::vector<std::string>* list = &recipients.To;
    std::string address = line;
    if (StartsWithText(line, "BCC:")) {
      list = &recipients.Bcc;
      address = line.substr(4);
    } else if (StartsWithText(line, "CC:")) {
      list = &recipients.Cc;
      address = line.substr(3);
    }
    address = Trimmed(address);
    // A line without an address is a recipient without name or address:
    // the mail program is handed nothing for it.
    if (address.empty()) continue;
    // An address the mail program would take for an option is refused.
    if (address[0] == '-') {
      if (bad) *bad = line;
      return false;
    }
    list->push_back(address);
  }
  return true;
}

std::vector<std::string> MailArguments(const TMailRecipients& recipients, const std::string& subject,
                                       const std::string& body, const std::vector<std::string>& attachments) {
  std::vector<std::string> args = {"--utf8"};
  for (const std::string& a : recipients.Cc) args.insert(args.end(), {"--cc", a});
  for (const std::string& a : recipients.Bcc) args.insert(args.end(), {"--bcc", a});
  if (!subject.empty()) args.insert(args.end(), {"--subject", subject});
  if (!body.empty()) args.insert(args.end(), {"--body", body});
  for (const std::string& f : attachments) args.insert(args.end(), {"--attach", f});
  args.insert(args.end(), recipients.To.begin(), recipients.To.end());
  return args;
}

TMAPIMail::TMAPIMail() : AttachmentFolder(MailAttachmentFolder()) {}

bool TMAPIMail::Fail(int code, const std::string& text) {
  FLastError = code;
  lastErrorText_ = text;
  return false;
}

bool TMAPIMail::Send() {
  FLastError = 0;
  lastErrorText_.clear();
  lastArguments_.clear();

  TMailRecipients recipients;
  std::string bad;
  if (!SortMailRecipients(Recipients, recipients, &bad)) return Fail(kMailErrorBadRecipient, "Bad recipient: " + bad);

  // Every attachment is checked before anything is copied.
  std::error_code ec;
  for (int i = 0; i < Attachments.Count(); ++i)
    if (!fs::is_regular_file(Attachments[i], ec))
      return Fail(kMailErrorAttachmentMissing, "Attachment not found: " + Attachments[i]);

  std::vector<std::string> files;
  fs::path folder;
  for (int i = 0; i < Attachments.Count(); ++i) {
    const fs::path source = Attachments[i];
    if (Inside(source, AttachmentFolder)) {
      files.push_back(source.string());
      continue;
    }
    std::string why;
    if (folder.empty()) folder = NewMailAttachmentFolder(AttachmentFolder, &why);
    if (folder.empty()) return Fail(kMailErrorAttachmentCopy, why);
    fs::path target = folder / source.filename();
    // Two attachments of the same name each keep it, in folders of their own.
    if (fs::exists(target, ec)) {
      folder = NewMailAttachmentFolder(AttachmentFolder, &why);
      if (folder.empty()) return Fail(kMailErrorAttachmentCopy, why);
      target = folder / source.filename();
    }
    if (!fs::copy_file(source, target, ec) || ec)
      return Fail(kMailErrorAttachmentCopy, "Cannot copy " + source.string() + ": " + ec.message());
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    files.push_back(target.string());
  }

  lastArguments_ = MailArguments(recipients, Subject, Body, files);
  const TMailRun run = RunMailProgram(Program, lastArguments_);
  if (!run.Started) return Fail(kMailErrorNoMailProgram, run.Error);
  if (!run.Finished || run.ExitCode == 0) return true;
  // xdg-email answers 3 when it finds no mail program to start.
  if (run.ExitCode == 3) return Fail(kMailErrorNoMailProgram, Program + ": no mail program was found");
  return Fail(kMailErrorFailure, Program + " failed with exit code " + std::to_string(run.ExitCode));
}
