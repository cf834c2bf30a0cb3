// The temporary folder and the private per-user base folder (temp_folder.h).
#include "platform/temp_folder.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::filesystem::path TempFolder() { return fs::path(QDir::tempPath().toStdString()); }

std::filesystem::path UserBaseFolder() {
  // One folder per effective user ID under the temporary folder: user 1000 gets vardotempdir-1000.
  return TempFolder() / ("vardotempdir-" + std::to_string(static_cast<unsigned long>(geteuid())));
}

namespace {

// Stores the reason when the caller asked for one and returns false, so each refusal is a single
// return.
bool Refuse(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool EnsurePrivateFolder(const std::filesystem::path& folder, std::string* error) {
  const std::string name = folder.string();
  if (folder.empty()) return Refuse(error, "No folder name given.");

  // mkdir with 0700 fails with EEXIST when anything is there already; that case is accepted here
  // and checked below like a folder made now.
  bool created = ::mkdir(folder.c_str(), 0700) == 0;
  if (!created) {
    // ENOENT means a parent is missing: the parents are created with default permissions and the
    // folder is tried once more, and EEXIST on that second try is accepted.
    if (errno == ENOENT) {
      std::error_code ec;
      fs::create_directories(folder.parent_path(), ec);
      if (ec) return Refuse(error, "Cannot create the folder \"" + folder.parent_path().string() + "\": " + ec.message());
      created = ::mkdir(folder.c_str(), 0700) == 0;
      if (!created && errno != EEXIST)
        return Refuse(error, "Cannot create the folder \"" + name + "\": " + std::strerror(errno));
    } else if (errno != EEXIST) {
      return Refuse(error, "Cannot create the folder \"" + name + "\": " + std::strerror(errno));
    }
  }

  // Look at what is there now through a handle that does not follow links, so
  // that the checks apply to the folder itself.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // O_NOFOLLOW makes a link at the folder's own name fail with ELOOP, and a plain file there
    // fails with ENOTDIR.
    if (errno == ELOOP || errno == ENOTDIR)
      return Refuse(error, "\"" + name + "\" is not a folder (it may be a link or a file).");
    return Refuse(error, "Cannot open the folder \"" + name + "\": " + std::strerror(errno));
  }
  struct stat st {};
  // A folder made here gets exactly 0700 whatever the umask took away.
  if (created && ::fstat(fd, &st) == 0 && st.st_uid == geteuid()) ::fchmod(fd, 0700);
  const bool statted = ::fstat(fd, &st) == 0;
  // errno is taken before close, which may change it.
  const int statErrno = errno;
  ::close(fd);
  if (!statted) return Refuse(error, "Cannot examine the folder \"" + name + "\": " + std::strerror(statErrno));
  if (!S_ISDIR(st.st_mode)) return Refuse(error, "\"" + name + "\" is not a folder.");
  if (st.st_uid != geteuid()) return Refuse(error, "The folder \"" + name + "\" belongs to another user.");
  // Any group or other permission bit is refused: 0750 leaves 0050 under the mask.
  if ((st.st_mode & 0077) != 0)
    return Refuse(error, "The folder \"" + name + "\" can be used by other users (its permissions are too open).");
  // The owner needs read, write and search permission: 0500 is refused.
  if ((st.st_mode & 0700) != 0700)
    return Refuse(error, "The folder \"" + name + "\" cannot be used: its owner lacks permissions on it.");
  return true;
}
