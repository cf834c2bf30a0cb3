/*
 * Wraps file, clipboard, shell and widget chores behind plain std::string calls on top of
 * std::filesystem and Qt. Extension checks and directory listings share one case-blind comparison:
 * trimmed text for extension tables, and a wildcard matcher plus a name sort for folder scans.
 * ShellFileOperation runs every delete, copy and move. It asks before acting, gathers failures
 * into one error dialog and copies through a temporary name so a target appears only when
 * complete. The text-file helpers keep a TTextFile's stream and Mode in step, so each open, append
 * or close call leaves Mode matching the stream.
 */
#include "app/shell_utils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include "platform/exceptions.h"
#include "platform/safe_file.h"
#include "platform/trash.h"
#include "platform/ui/message_box.h"
#include "platform/ui/text_elide.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Trim as the program always did: every character up to the blank goes.
std::string TrimText(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The extension with its dot, from the last "." of the name part ("" when none).
std::string ExtractFileExt(const std::string& name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

// Wildcards of a directory search: '*' any run, '?' one character, no regard
// to case; "*.*" takes every name, with or without a dot.
bool MatchesMask(const QString& name, const QString& mask) {
  if (mask.isEmpty() || mask == QLatin1String("*") || mask == QLatin1String("*.*")) return true;
  const QString n = name.toCaseFolded(), m = mask.toCaseFolded();
  // Backtracking match: star remembers the last '*' in the mask, and mark the name position it
  // started at. On a mismatch the '*' swallows one more character and matching resumes after it.
  // Example: "*.png" against "a.b.png" first fails at the second '.', then retries from there and
  // succeeds.
  qsizetype i = 0, j = 0, star = -1, mark = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == QLatin1Char('?') || m[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == QLatin1Char('*')) {
      star = j++;
      mark = i;
    } else if (star >= 0) {
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == QLatin1Char('*')) ++j;
  return j == m.size();
}

bool ExistsNoFollow(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link still counts as present and is
  // never overwritten or taken as a free name.
  return fs::exists(fs::symlink_status(p, ec));
}

// Names of the entries of folder (of every kind, sub-folders too, as a search
// for all attributes finds them) that match mask and whose extension is in the
// table, in name order (without regard to case, then bytewise).
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& mask, TExtensionTable table) {
  std::vector<std::string> names;
  std::error_code ec;
  const QString qmask = Q(mask);
  // A folder that cannot be read, or an error part-way through, simply ends the scan with the
  // names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (MatchesMask(Q(name), qmask) && TextInList(ExtractFileExt(name), table)) names.push_back(name);
  }
  // Case-blind order first, with byte order breaking ties, so "A.png" and "a.png" keep a fixed
  // order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = Q(a).compare(Q(b), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

// Keeps a lone "/" intact. "pics/" becomes "pics", so filename() is not empty.
std::string StripTrailingSeparators(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Copies a file or a folder to dst through a temporary name beside it, so
// that dst appears only complete. dst is replaced when it is a file. The
// temporary name is the safe writer's, so what a killed copy left is cleared
// with the safe writer's own leftovers when dst is next written.
bool CopyThroughTemporary(const fs::path& src, const fs::path& dst, std::error_code& ec) {
  // Leftovers of earlier killed copies are cleared before a new temporary name is chosen.
  RemoveStaleSaveTemporaries(dst);
  const bool folder = fs::is_directory(src, ec);
  fs::path tmp;
  // Draws names until one is free, so an existing entry is never reused or overwritten.
  do {
    tmp = SafeSaveTemporaryName(dst, folder ? TTemporaryName::Folder : TTemporaryName::Plain);
  } while (ExistsNoFollow(tmp));
  // Folders are copied with their links as links rather than the files the links point to. If
  // reading src's kind failed, ec is already set and the file copy is skipped.
  if (folder)
    fs::copy(src, tmp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  else if (!ec)
    fs::copy_file(src, tmp, ec);
  // The rename is the only step that touches dst; any failure before it leaves dst as it was and
  // the partial temporary is removed.
  if (!ec) fs::rename(tmp, dst, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(tmp, ignored);
    return false;
  }
  return true;
}

// A function-local static, so the replacement set through SetShellOpener lasts for the whole run
// and is used by ShellExecuteVerb.
TShellOpener& ShellOpener() {
  static TShellOpener opener;
  return opener;
}

// Returns ": message", or nothing, so callers can append it directly to their reason text.
std::string Describe(const std::error_code& ec) { return ec ? ": " + ec.message() : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------
// Extension families.

bool TextInList(const std::string& text, TExtensionTable table) {
  // Both sides are trimmed and compared without case, so " .JPG " matches a ".jpg" entry.
  const QString t = Q(TrimText(text));
  for (std::string_view entry : table)
    if (SameText(t, Q(TrimText(std::string(entry))))) return true;
  return false;
}

bool IsJpegExtension(const std::string& ext) { return TextInList(ext, JpegExtensions); }
bool IsGifExtension(const std::string& ext) { return TextInList(ext, GifExtensions); }
bool IsBmpExtension(const std::string& ext) { return TextInList(ext, BmpExtensions); }
bool IsPngExtension(const std::string& ext) { return TextInList(ext, PngExtensions); }
bool IsPcxExtension(const std::string& ext) { return TextInList(ext, PcxExtensions); }
bool IsTiffExtension(const std::string& ext) { return TextInList(ext, TiffExtensions); }
bool IsTargaExtension(const std::string& ext) { return TextInList(ext, TargaExtensions); }
bool IsJ2cExtension(const std::string& ext) { return TextInList(ext, J2cExtensions); }
bool IsJ2kExtension(const std::string& ext) { return TextInList(ext, J2kExtensions); }
bool IsIcoExtension(const std::string& ext) { return TextInList(ext, IcoExtensions); }
bool IsRawExtension(const std::string& ext) { return TextInList(ext, RawExtensions); }

// ---------------------------------------------------------------------------
// Clipboard.

void GetClipboardFileList(std::vector<std::string>* list) {
  // The list is cleared before anything else, so with no GUI application or no URLs on the
  // clipboard it comes back empty; only local-file URLs are kept.
  if (!list) return;
  list->clear();
  if (!qGuiApp) return;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasUrls()) return;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) list->push_back(url.toLocalFile().toStdString());
}

bool PutClipboardFileList(const std::vector<std::string>* list) {
  if (!list || list->empty() || !qGuiApp) return false;
  try {
    QList<QUrl> urls;
    QByteArray copied = "copy";
    for (const std::string& name : *list) {
      // Names are made absolute and normalised so a paste in another program finds them whatever
      // its working folder is.
      QUrl url = QUrl::fromLocalFile(Q(fs::absolute(name).lexically_normal().string()));
      urls.push_back(url);
      // The GNOME data is "copy" followed by one encoded URL per line.
      copied += '\n' + url.toEncoded();
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    // File managers of the GNOME family paste from their own list.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    // The clipboard takes ownership of the QMimeData, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
  } catch (...) {
    return false;
  }
}

void GetClipboardFileList(TStringList* list) {
  if (!list) return;
  std::vector<std::string> names;
  GetClipboardFileList(&names);
  list->Clear();
  for (const std::string& name : names) list->Add(name);
}

bool PutClipboardFileList(const TStringList* list) { return list && PutClipboardFileList(&list->Items()); }

// ---------------------------------------------------------------------------
// Shell file operations.

int ShellFileOperation(TShellFileOp op, const std::string& names, const std::string& to, unsigned flags,
                       const std::string& title, std::vector<std::string>* failed) {
  const std::vector<std::string> sources = SplitShellFileList(names);
  if (sources.empty()) return ShellResultOk;
  // Without FOF_NOCONFIRMATION the delete is confirmed once for all items, and each existing
  // target asks before being replaced.
  const bool ask = !(flags & FOF_NOCONFIRMATION);
  std::vector<std::string> problems;
  auto fail = [&](const std::string& name, const std::string& why) {
    problems.push_back(name + ": " + why);
    if (failed) failed->push_back(name);
  };
  bool cancelled = false;

  // Each missing name is recorded as a failure while the rest are still processed. Only the
  // confirmation question can stop the whole delete.
  if (op == FO_DELETE) {
    const bool toTrash = flags & FOF_ALLOWUNDO;
    if (ask) {
      std::string what = sources.size() == 1 ? "\"" + sources[0] + "\"" : std::to_string(sources.size()) + " items";
      std::string question = toTrash ? "Are you sure you want to move " + what + " to the trash?"
                                     : "Are you sure you want to delete " + what + " for good?";
      if (MessageDlg(question, mtConfirmation, mbYes | mbNo) != mrYes) return ShellResultCancelled;
    }
    for (const std::string& name : sources) {
      if (!ExistsNoFollow(name)) {
        fail(name, "the file cannot be found");
      } else if (toTrash) {
        // Never deleted instead: a file the trash does not take stays where it is.
        if (!MoveToTrash(name)) fail(name, "it could not be moved to the trash and was left in place");
      } else {
        std::error_code ec;
        fs::remove_all(name, ec);
        if (ec) fail(name, "it could not be deleted" + Describe(ec));
      }
    }
  } else {
    const fs::path folder = to;
    std::error_code ec;
    if (to.empty()) {
      for (const std::string& name : sources) fail(name, "no target folder was given");
    } else if (fs::create_directories(folder, ec), ec || !fs::is_directory(folder, ec)) {
      for (const std::string& name : sources) fail(name, "the folder " + to + " cannot be made" + Describe(ec));
    } else {
      // Without confirmation every existing target file is replaced without asking.
      bool replaceAll = !ask;
      for (const std::string& source : sources) {
        // Example: "/data/pics/" becomes "/data/pics", so the target is folder/"pics" rather than
        // the folder itself.
        const fs::path src = StripTrailingSeparators(source);
        const fs::path dst = folder / src.filename();
        if (!ExistsNoFollow(src)) {
          fail(source, "the file cannot be found");
          continue;
        }
        if (ExistsNoFollow(dst)) {
          std::error_code eq;
          // Copying or moving a file onto itself is refused here; without this check the copy
          // would replace the source.
          if (fs::equivalent(src, dst, eq)) {
            fail(source, "source and target are the same file");
            continue;
          }
          // Folders are never replaced or merged, and neither is a file by a folder or the other
          // way round.
          if (fs::is_directory(src, eq) || fs::is_directory(dst, eq)) {
            fail(source, "a file or folder of that name already exists in " + to);
            continue;
          }
          if (!replaceAll) {
            int answer = MessageDlg("The file " + dst.string() + " already exists.\nDo you want to replace it?",
                                    mtConfirmation, mbYes | mbNo | mbYesToAll | mbCancel);
            // No skips this item only. Cancel, or closing the dialog, stops the loop, and the
            // items already done stay done.
            if (answer == mrNo) continue;
            if (answer == mrYesToAll) {
              replaceAll = true;
            } else if (answer != mrYes) {
              cancelled = true;
              break;
            }
          }
        }
        std::error_code opError;
        if (op == FO_MOVE) {
          fs::rename(src, dst, opError);
          // rename cannot cross file systems. The fallback copies through a temporary name and
          // then removes the source. An error while removing is reported as a failed move even
          // though the copy is in place.
          if (opError == std::errc::cross_device_link) {
            opError.clear();
            if (CopyThroughTemporary(src, dst, opError)) fs::remove_all(src, opError);
          }
          if (opError) fail(source, "it could not be moved" + Describe(opError));
        } else {
          if (!CopyThroughTemporary(src, dst, opError)) fail(source, "it could not be copied" + Describe(opError));
        }
      }
    }
  }

  // All reasons go into one dialog with the title on top, unless FOF_NOERRORUI is set. Problems
  // are still reported before a cancel is returned.
  if (!problems.empty() && !(flags & FOF_NOERRORUI)) {
    std::string text = title.empty() ? std::string() : title + "\n\n";
    for (size_t i = 0; i < problems.size(); ++i) text += (i ? "\n" : "") + problems[i];
    MessageDlg(text, mtError, mbOK);
  }
  // A cancel outweighs failures: the caller learns the user stopped the operation, even if some
  // items also failed.
  if (cancelled) return ShellResultCancelled;
  return problems.empty() ? ShellResultOk : ShellResultFailed;
}

int MoveFilesTo(const std::string& names, const std::string& folder) {
  // Flags 0: the user confirms each replacement and sees the error dialog.
  return ShellFileOperation(FO_MOVE, names, folder, 0, "Move Files To " + folder);
}

int CopyFilesTo(const std::string& names, const std::string& folder) {
  return ShellFileOperation(FO_COPY, names, folder, 0, "Copy Files To " + folder);
}

void DeleteFolderSilently(const std::string& path) {
  if (path.empty() || !ExistsNoFollow(path)) return;
  // Ends the single name with two NUL characters before passing it on as a name list.
  std::string names = path;
  names += '\0';
  names += '\0';
  ShellFileOperation(FO_DELETE, names, {}, FOF_SILENT | FOF_NOCONFIRMATION, {});
}

void SetShellOpener(TShellOpener opener) { ShellOpener() = std::move(opener); }

bool ShellExecuteVerb(const std::string& verb, const std::string& target) {
  const QString v = Q(verb);
  if (target.empty()) return false;
  std::error_code ec;
  QUrl url;
  // Verbs are compared without case; only "open" and "explore" are handled, and any other verb
  // returns false.
  if (SameText(v, QStringLiteral("open"))) {
    QUrl address(Q(target));
    // A target that does not exist is opened as an address when it has a scheme longer than one
    // letter. QUrl reads "c:/x" as scheme "c", which does not count.
    if (!fs::exists(target, ec) && address.scheme().size() > 1) {
      url = address;  // a web address or mail link
    } else if (fs::exists(target, ec)) {
      url = QUrl::fromLocalFile(Q(fs::absolute(target).lexically_normal().string()));
    } else {
      return false;
    }
  } else if (SameText(v, QStringLiteral("explore"))) {
    fs::path folder = target;
    // Exploring a file opens the folder that holds it.
    if (fs::is_regular_file(folder, ec)) folder = fs::absolute(folder).parent_path();
    if (!fs::is_directory(folder, ec)) return false;
    url = QUrl::fromLocalFile(Q(fs::absolute(folder).lexically_normal().string()));
  } else {
    return false;
  }
  if (ShellOpener()) return ShellOpener()(url);
  return QDesktopServices::openUrl(url);
}

std::string GetSpecialFolderPath(int csidl) {
  QStandardPaths::StandardLocation where;
  switch (csidl) {
    case CSIDL_DESKTOP: where = QStandardPaths::DesktopLocation; break;
    case CSIDL_PERSONAL: where = QStandardPaths::DocumentsLocation; break;
    case CSIDL_MYMUSIC: where = QStandardPaths::MusicLocation; break;
    case CSIDL_MYVIDEO: where = QStandardPaths::MoviesLocation; break;
    case CSIDL_FONTS: where = QStandardPaths::FontsLocation; break;
    case CSIDL_APPDATA: where = QStandardPaths::GenericConfigLocation; break;
    case CSIDL_LOCAL_APPDATA: where = QStandardPaths::GenericDataLocation; break;
    case CSIDL_INTERNET_CACHE: where = QStandardPaths::GenericCacheLocation; break;
    case CSIDL_MYPICTURES: where = QStandardPaths::PicturesLocation; break;
    case CSIDL_PROFILE: where = QStandardPaths::HomeLocation; break;
    default: return {};
  }
  // Empty unless the location exists as a folder; a trailing slash is dropped.
  std::string path = QStandardPaths::writableLocation(where).toStdString();
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return {};
  return StripTrailingSeparators(path);
}

// ---------------------------------------------------------------------------
// Paths and files.

std::string ExactPathCase(const std::string& path) {
  const std::string p = StripTrailingSeparators(path);
  const fs::path fp(p);
  // Only an absolute path reaches the root. A relative name like "a" has no parent and throws,
  // which is why GetExactFileName makes the path absolute first.
  if (p.empty() || !fp.has_parent_path() || fp.parent_path() == fp) {
    if (p == "/") return {};  // the root: itself without its last character
    throw Exception("Path " + path + " does not exist!");
  }
  // The search is for the whole path: a missing folder on the way is this
  // path not being found.
  std::string folder;
  // Recurses towards the root. The root returns "", so each level builds "/name" by joining with
  // "/".
  try {
    folder = ExactPathCase(fp.parent_path().string());
  } catch (const Exception&) {
    throw Exception("Path " + path + " does not exist!");
  }
  const fs::path dir = folder.empty() ? fs::path("/") : fs::path(folder);
  const std::string name = fp.filename().string();
  // A name that exists as typed is kept as typed, even where a case-blind match would also be
  // found.
  if (ExistsNoFollow(dir / name)) return folder + "/" + name;
  // The name as the directory holds it: the first match in name order.
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (SameText(Q(entry), Q(name))) found.push_back(entry);
  }
  if (found.empty()) throw Exception("Path " + path + " does not exist!");
  // Example: a folder holding "Pics" and "pics", asked for "PICS", gives "Pics", which comes first
  // in byte order.
  std::sort(found.begin(), found.end());
  return folder + "/" + found.front();
}

std::string GetExactFileName(const std::string& fileName) {
  std::error_code ec;
  fs::path full = fs::absolute(fileName, ec).lexically_normal();
  return ExactPathCase(full.string());
}

QDateTime GetFileDateTime(const std::string& fileName) {
  QFileInfo info(Q(fileName));
  // A missing file or an empty name gives the current time rather than an error.
  if (fileName.empty() || !info.exists()) return QDateTime::currentDateTime();
  return info.lastModified();
}

int64_t GetFileSizeByName(const std::string& fileName) {
  std::error_code ec;
  // Folders, missing files and size errors all give 0.
  if (fileName.empty() || !fs::is_regular_file(fileName, ec)) return 0;
  uintmax_t size = fs::file_size(fileName, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

bool ReadBmpHeader(const std::string& fileName, std::string& signature, int& width, int& height, int& bitCount) {
  std::ifstream in(fileName, std::ios::binary);
  // A file that cannot be opened or is too short throws. A file without the "BM" signature returns
  // false and leaves every output untouched.
  if (!in.is_open()) throw EFOpenError("Cannot open file \"" + fileName + "\"");
  auto readAt = [&](std::streamoff offset, void* buffer, std::streamsize count) {
    in.seekg(offset);
    in.read(static_cast<char*>(buffer), count);
    if (!in || in.gcount() != count) throw EReadError("Read beyond end of file \"" + fileName + "\"");
  };
  char sig[2];
  readAt(0, sig, 2);
  if (sig[0] != 'B' || sig[1] != 'M') return false;
  uint8_t w[4], h[4], b[2];
  // Offsets 18, 22 and 28 are the width, height and bit count of the BMP info header, all stored
  // little-endian.
  readAt(18, w, 4);
  readAt(22, h, 4);
  readAt(28, b, 2);
  auto le32 = [](const uint8_t* x) {
    return static_cast<int32_t>(uint32_t(x[0]) | uint32_t(x[1]) << 8 | uint32_t(x[2]) << 16 | uint32_t(x[3]) << 24);
  };
  int32_t h32 = le32(h);
  // Negating INT32_MIN would overflow, so the header is rejected instead.
  if (h32 == INT32_MIN) return false;  // no height of that size has a positive value
  signature.assign(sig, 2);
  width = le32(w);
  // Example: a stored height of -480 gives 480.
  height = h32 < 0 ? -h32 : h32;  // top-down pictures store it negative
  bitCount = int(b[0]) | int(b[1]) << 8;
  return true;
}

void GetBitmapFileDimensions(const std::string& fileName, int& width, int& height) {
  std::string signature;
  int w = 0, h = 0, bits = 0;
  // width and height keep their values when the file is not a BMP; open and read errors still
  // throw.
  if (ReadBmpHeader(fileName, signature, w, h, bits)) {
    width = w;
    height = h;
  }
}

std::string FirstFileWithExtension(const std::string& folder, const std::string& mask, TExtensionTable table) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return {};
  std::vector<std::string> names = MatchingFiles(folder, mask, table);
  // The full path of the first name in MatchingFiles order, or "" when the folder is missing or
  // nothing matches.
  return names.empty() ? std::string() : (fs::path(folder) / names.front()).string();
}

void ListFilesWithExtensions(std::vector<std::string>& list, const std::string& folder, const std::string& mask,
                             TExtensionTable table) {
  std::error_code ec;
  // A missing folder leaves the list as it was; otherwise the list is replaced.
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  list.clear();
  for (const std::string& name : MatchingFiles(folder, mask, table)) list.push_back((fs::path(folder) / name).string());
  SortStringsByText(list);
}

void ListFilesWithExtensions(TStringList& list, const std::string& folder, const std::string& mask,
                             TExtensionTable table) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  std::vector<std::string> names;
  ListFilesWithExtensions(names, folder, mask, table);
  list.Clear();
  for (const std::string& name : names) list.Add(name);
}

void SortStringsByText(TStringList& list) {
  // A list that keeps itself sorted would put items back in its own order anyway.
  if (list.Sorted()) return;  // a sorted list is kept in this order already
  std::vector<std::string> items = list.Items();
  SortStringsByText(items);
  list.Clear();
  for (const std::string& item : items) list.Add(item);
}

std::string ReplaceInvalidFileChars(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (std::strchr("\"*/:<>?\\|", c) && c != '\0') c = '_';
  return out;
}

void CreateTextFile(TTextFile& file, const std::string& fileName) {
  if (file.Stream.is_open()) file.Stream.close();
  file.Name = fileName;
  file.Stream.clear();
  // Truncates an existing file. On failure Mode is set to Closed before the exception, so the
  // object never claims an open stream.
  file.Stream.open(file.Name, std::ios::out | std::ios::trunc);
  if (!file.Stream.is_open()) {
    file.Mode = TTextFile::TMode::Closed;
    throw EFCreateError("Cannot create file \"" + fileName + "\"");
  }
  file.Mode = TTextFile::TMode::Output;
}

void OpenOrCreateTextFile(TTextFile& file, const std::string& fileName) {
  std::error_code ec;
  // A missing file is first created empty and closed, then reopened for reading.
  if (!fs::exists(fileName, ec)) {
    CreateTextFile(file, fileName);
    file.Stream.close();
  }
  if (file.Stream.is_open()) file.Stream.close();
  file.Name = fileName;
  file.Stream.clear();
  file.Stream.open(file.Name, std::ios::in);
  if (!file.Stream.is_open()) {
    file.Mode = TTextFile::TMode::Closed;
    throw EFOpenError("Cannot open file \"" + fileName + "\"");
  }
  file.Mode = TTextFile::TMode::Input;
}

void AppendTextFile(TTextFile& file) {
  if (file.Stream.is_open()) file.Stream.close();
  file.Stream.clear();
  // Reopens the name from the last create or open call, adding text at the end.
  file.Stream.open(file.Name, std::ios::out | std::ios::app);
  if (!file.Stream.is_open()) {
    file.Mode = TTextFile::TMode::Closed;
    throw EFOpenError("Cannot open file \"" + file.Name.string() + "\"");
  }
  file.Mode = TTextFile::TMode::Append;
}

void CloseTextFile(TTextFile& file) {
  // Closing a file that is not open throws.
  if (!file.Stream.is_open()) throw EStreamError("File not open");
  const bool writing = file.Mode != TTextFile::TMode::Input;
  // Writing modes are flushed before close so a write error shows up here; reading never fails
  // this check.
  if (writing) file.Stream.flush();
  const bool ok = !writing || !file.Stream.bad();
  file.Stream.close();
  file.Mode = TTextFile::TMode::Closed;
  if (!ok || file.Stream.fail()) {
    // The error state is cleared so the same TTextFile can be opened again after the exception.
    file.Stream.clear();
    throw EWriteError("Cannot write file \"" + file.Name.string() + "\"");
  }
}

// ---------------------------------------------------------------------------
// Display and controls.

bool SwitchDisplayTo800x600() { return false; }

std::string GetMenuFontName() {
  if (!qGuiApp) return {};
  // A widgets application uses the menu font; a GUI-only application falls back to the general
  // system font; with no GUI application the result is empty.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    return QApplication::font("QMenu").family().toStdString();
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
}

void ShortenTextToWidth(const QFontMetrics* metrics, const std::string& text, int width, std::string& result,
                        int style) {
  result.clear();
  // The result is empty for no metrics, empty text or a width of 0 or less. Text that fits is
  // returned unchanged.
  if (!metrics || text.empty() || width <= 0) return;
  try {
    const QString t = Q(text);
    if (metrics->horizontalAdvance(t) <= width) {
      result = text;
      return;
    }
    // Style 0 shortens as a path; any other style cuts the end. Any exception leaves the result
    // empty.
    result = (style == 0 ? ElidePathToWidth(*metrics, t, width) : ElideEndToWidth(*metrics, t, width)).toStdString();
  } catch (...) {
    result.clear();
  }
}

void CenterLabelInParent(QWidget* label, bool vertical) {
  if (!label || !label->parentWidget()) return;
  const QWidget* parent = label->parentWidget();
  if (vertical)
    label->move(label->x(), (parent->height() - label->height()) / 2);
  else
    label->move((parent->width() - label->width()) / 2, label->y());
}

void BuildPopupMenuFromList(QWidget* owner, QMenu*& menu, const std::vector<std::string>& captions,
                            const std::function<void(QAction* item)>& onClick) {
  // The old menu is deleted first, so the caller's pointer must own it or be null.
  delete menu;
  menu = new QMenu(owner);
  for (const std::string& caption : captions) {
    QAction* item = menu->addAction(Q(caption));
    // The menu is the connection's context, so the connections end when the menu is deleted. Each
    // action passes itself to onClick.
    QObject::connect(item, &QAction::triggered, menu, [onClick, item] {
      if (onClick) onClick(item);
    });
  }
}

void SwapIntegers(int& a, int& b) { std::swap(a, b); }
