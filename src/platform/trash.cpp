#include "platform/trash.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace fs = std::filesystem;

namespace {

bool ExistsNoFollow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The home trash ($XDG_DATA_HOME/Trash with its "files" and "info" folders)
// is made when missing, user-only, as other desktop programs expect; Qt does
// not make the data folder above it, so a fresh account could trash nothing.
void EnsureHomeTrash(const QString& dataHome) {
  if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) return;
  const std::string root = (dataHome + "/Trash").toStdString();
  std::error_code ec;
  fs::create_directories(dataHome.toStdString(), ec);
  for (const char* sub : {"", "/files", "/info"}) {
    const fs::path dir = root + sub;
    if (fs::exists(dir, ec)) continue;
    if (fs::create_directory(dir, ec))
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
}

}  // namespace

std::string JoinExistingFileNames(const std::vector<std::string>& list) {
  std::string text;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    std::error_code ec;
    if (!it->empty() && fs::is_regular_file(*it, ec)) {
      text += *it;
      text += '\0';
    }
  }
  text += '\0';
  text += '\0';
  return text;
}

std::string JoinExistingFileNames(const TStringList& list) { return JoinExistingFileNames(list.Items()); }

std::vector<std::string> SplitShellFileList(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    if (end == start) break;  // the double '\0' ends the list
    out.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Qt can fall back to "files" and "info" folders relative to the working
// folder when no trash can be made; a file that did not land in a real trash
// folder is put back and the move counts as failed.
bool MoveToTrash(const std::string& name) {
  if (name.empty() || !ExistsNoFollow(name)) return false;
  const QString source = QFileInfo(QString::fromStdString(name)).absoluteFilePath();
  const QString topdir = QStorageInfo(source).rootPath();
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  EnsureHomeTrash(dataHome);
  QString inTrash;
  if (!QFile::moveToTrash(source, &inTrash)) return false;
  const QFileInfo moved(inTrash);
  const QString filesDir = moved.absolutePath();
  const QString trashRoot = QFileInfo(filesDir).absolutePath();
  const QString uid = QString::number(::getuid());
  auto same = [](const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
  };
  const bool inRealTrash =
      moved.isAbsolute() && QFileInfo(filesDir).fileName() == QLatin1String("files") &&
      ((!dataHome.isEmpty() && QDir::isAbsolutePath(dataHome) && same(trashRoot, dataHome + "/Trash")) ||
       (!topdir.isEmpty() && (same(trashRoot, topdir + "/.Trash/" + uid) || same(trashRoot, topdir + "/.Trash-" + uid))));
  if (inRealTrash) return true;
  std::error_code ec;
  fs::rename(moved.absoluteFilePath().toStdString(), source.toStdString(), ec);
  fs::remove((trashRoot + "/info/" + moved.fileName() + ".trashinfo").toStdString(), ec);
  QDir().rmdir(filesDir);  // only when empty
  QDir().rmdir(trashRoot + "/info");
  return false;
}

bool MoveFilesToTrash(const std::vector<std::string>& names, std::vector<std::string>* failed) {
  bool all = true;
  for (const std::string& name : names) {
    if (MoveToTrash(name)) continue;
    all = false;
    if (failed) failed->push_back(name);
  }
  return all;
}
