#include "app/program_folders.h"

#include "platform/exceptions.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/shell_utils.h"
#include "platform/temp_folder.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

std::string WindowsFolder;
std::string TempBaseFolder;
std::string InstanceTempFolder;
std::string ProgramFolder;
std::string BrushesFolder;
std::string TexturesFolder;
std::string PatternsFolder;
std::string PictureFramesFolder;
std::string SelectionFramesFolder;
std::string ObjectsFolder;
std::string GradientPresetsFolder;
std::string PalettesFolder;
std::string WizardsFolder;
std::string MyDocumentsFolder;
std::string PluginFolder;

std::string ActualTextureFile;
std::string DefaultPatternFile;
std::string PictureFileName;
std::string SourcePictureFile;

const std::vector<std::string> PictureReadExtensions = {
    ".bmp", ".dib", ".rle", ".wmf", ".emf", ".jpg", ".jpeg", ".jpe", ".gif", ".tif", ".tiff", ".fax", ".g3n",
    ".g3f", ".ico", ".cur", ".pcx", ".png", ".tga", ".targa", ".vda", ".icb", ".vst", ".pix", ".pxm", ".pbm",
    ".pgm", ".ppm", ".jp2", ".j2k", ".jpc", ".wbmp", ".nef", ".crw", ".cr2", ".pef", ".raf", ".x3f", ".raw",
    ".bay", ".orf", ".mrw", ".srf", ".dcr", ".avi", ".mpg", ".pcd", ".cut", ".psd", ".pdd"};

const std::vector<std::string> PictureWriteExtensions = {
    ".bmp", ".dib", ".rle", ".jpg", ".jpeg", ".jpe", ".gif", ".tif", ".tiff", ".ico",
    ".pcx", ".png", ".tga", ".targa", ".vda", ".icb", ".vst", ".pix", ".pxm", ".pbm",
    ".pgm", ".ppm", ".jp2", ".j2k", ".jpc", ".ps",  ".eps", ".pdf"};

const std::vector<std::string> PictureMailExtensions = {".bmp", ".jpg", ".jpeg", ".gif",
                                                        ".png", ".pcx", ".tif", ".tiff"};

const std::string OpenableFileMask =
    std::string("*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.gif;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.cur;"
                "*.png;*.wmf;*.emf;*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.pxm;*.ppm;*.pgm;*.pbm;*.wbmp;*.jp2;"
                "*.j2k;*.jpc;*.j2c;*.nef;*.crw") +
    ";*.cr2;*.pef;*.raf;*.x3f;*.raw;*.bay;*.orf;*.mrw;*.srf;*.dcr;*.avi;*.mpg" + ";*.pcd;*.cut;*.psd;*.pdd";

TInputQueryOptions QueryOptions;

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The name is the run-folder prefix followed by a number.
bool IsRunFolderName(const std::string& name) {
  const std::string prefix = kRunFolderPrefix;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + long(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string ExecutableFolder() {
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath().toStdString();
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// An exclusive lock on a file for as long as the object lives.
class TFileLock {
 public:
  explicit TFileLock(const fs::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// True when no living process holds the run folder's lock.
bool RunFolderIsStale(const fs::path& folder) {
  const fs::path lockFile = folder / kRunFolderLockName;
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // closing drops the test lock again
  return free;
}

}  // namespace

bool HasExtensionIn(const std::string& fileName, const std::vector<std::string>& table) {
  const std::string ext = Lower(fs::path(fileName).extension().string());
  if (ext.empty()) return false;
  return std::any_of(table.begin(), table.end(), [&](const std::string& e) { return Lower(e) == ext; });
}

std::string FirstPatternFile(const std::string& folder) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && HasExtensionIn(it->path().filename().string(), PictureReadExtensions))
      files.push_back(it->path());
  if (files.empty()) return {};
  std::sort(files.begin(), files.end());
  return files.front().string();
}

std::string AddTrailingBackslash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

// ---------------------------------------------------------------------------
// Run folders

TRunFolderLock::~TRunFolderLock() { Release(); }

TRunFolderLock::TRunFolderLock(TRunFolderLock&& other) noexcept : fd_(other.fd_), folder_(std::move(other.folder_)) {
  other.fd_ = -1;
}

TRunFolderLock& TRunFolderLock::operator=(TRunFolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    folder_ = std::move(other.folder_);
    other.fd_ = -1;
  }
  return *this;
}

void TRunFolderLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int RemoveStaleRunFolders(const fs::path& base) {
  int removed = 0;
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!IsRunFolderName(it->path().filename().string())) continue;
    if (!fs::is_directory(it->symlink_status(sec))) continue;
    if (RunFolderIsStale(it->path())) stale.push_back(it->path());
  }
  for (const fs::path& folder : stale) {
    std::error_code rec;
    fs::remove_all(folder, rec);
    if (!rec) ++removed;
  }
  return removed;
}

bool CreateRunFolder(const fs::path& base, TRunFolderLock& lock, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  lock.Release();
  // One process at a time looks for a free number and takes it.
  TFileLock baseLock(base / "runfolders.lock");
  if (!baseLock.Held()) return fail("Cannot use the temporary folder " + base.string() + " : " + std::strerror(errno));
  RemoveStaleRunFolders(base);

  fs::path folder;
  for (int n = 1;; ++n) {
    if (n > 1000000) return fail("Cannot create a temporary folder in " + base.string());
    folder = base / (std::string(kRunFolderPrefix) + std::to_string(n));
    if (::mkdir(folder.c_str(), 0700) == 0) break;
    // Any entry of that name, folder or file, belongs to someone else.
    if (errno == EEXIST) continue;
    return fail("Cannot create the temporary folder " + folder.string() + " : " + std::strerror(errno));
  }

  // The lock file is locked under a name no one looks for and only then
  // renamed into place: whoever opens it to see whether the folder is in use
  // (and so briefly takes the lock) finds it already taken, never free.
  const fs::path lockFile = folder / kRunFolderLockName;
  const fs::path newLockFile = folder / (std::string(kRunFolderLockName) + ".new");
  const int fd = ::open(newLockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(newLockFile.c_str(), lockFile.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return fail("Cannot create the temporary folder " + folder.string() + " : " + why);
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, pid.data(), pid.size());
  lock.fd_ = fd;
  lock.folder_ = folder;
  return true;
}

TRunFolderLock& InstanceRunFolderLock() {
  static TRunFolderLock lock;
  return lock;
}

// ---------------------------------------------------------------------------

bool SetupProgramFolders(std::string* error) {
  WindowsFolder.clear();
  const fs::path base = UserBaseFolder();
  std::string why;
  if (!EnsurePrivateFolder(base, &why)) {
    if (error) *error = "Cannot use the temporary folder " + base.string() + " : " + why;
    return false;
  }
  TempBaseFolder = AddTrailingBackslash(base.string());

  if (!CreateRunFolder(base, InstanceRunFolderLock(), error)) return false;
  InstanceTempFolder = AddTrailingBackslash(InstanceRunFolderLock().Folder().string());

  ProgramFolder = AddTrailingBackslash(ExecutableFolder());
  BrushesFolder = ProgramFolder + "brushes/";
  TexturesFolder = ProgramFolder + "textures/";
  PatternsFolder = TexturesFolder + "patterns/";
  PictureFramesFolder = ProgramFolder + "picture frames/";
  SelectionFramesFolder = ProgramFolder + "selection frames/";
  ObjectsFolder = ProgramFolder + "objects/";
  GradientPresetsFolder = ProgramFolder + "gradients/Presets/";
  PalettesFolder = ProgramFolder + "Palettes";
  WizardsFolder = ProgramFolder + "Wizards/";

  ActualTextureFile = InstanceTempFolder + "actualtexture.bmp";
  DefaultPatternFile = FirstPatternFile(PatternsFolder);

  const std::string documents = GetSpecialFolderPath(CSIDL_PERSONAL);
  MyDocumentsFolder = documents.empty() ? ProgramFolder : AddTrailingBackslash(documents);
  return true;
}

// ---------------------------------------------------------------------------

std::string ErrorLogDate() {
  return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

void LogException(const std::string& message) {
  if (!TempBaseFolder.empty()) {
    std::ofstream log(TempBaseFolder + kErrorLogName, std::ios::app | std::ios::binary);
    if (log) log << kErrorLogVersion << ErrorLogDate() << "\n" << message << "\n";
  }
  // Shown whether or not the log could be written.
  MessageDlg(std::string(kUnexpectedErrorMessage) + message, mtCustom, mbOK);
}

bool ReportWriteFailure(const std::exception& e) {
  if (!dynamic_cast<const EWriteError*>(&e) && !dynamic_cast<const EFCreateError*>(&e)) return false;
  MessageDlg(e.what(), mtError, mbOK);
  return true;
}

void LogException(const std::exception& e) {
  if (!ReportWriteFailure(e)) LogException(std::string(e.what()));
}

void ShellOpenHidden(const std::string& target) { ShellExecuteVerb("open", target); }

void ShellExplore(const std::string& folder) { ShellExecuteVerb("explore", folder); }
