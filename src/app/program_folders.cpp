/*
 * Fills the global folder names from the executable's folder and a per-user temporary base folder,
 * picks a numbered run folder for this process, and holds the picture extension tables with a
 * case-blind lookup. SetupProgramFolders must run first: LogException writes its log only once
 * TempBaseFolder is set, and DefaultPatternFile is searched only after PatternsFolder has been
 * derived from ProgramFolder.
 */
#include "app/program_folders.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sys/stat.h>

#include "app/shell_utils.h"
#include "platform/temp_folder.h"
#include "platform/ui/message_box.h"
#include "platform/text_utils.h"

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

// The first piece must be a std::string so that the later + with plain literals joins strings
// instead of adding pointers.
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

// Without a QCoreApplication, as in tests, the folder comes from the /proc/self/exe link; if that
// fails too, the current folder "." is used.
std::string ExecutableFolder() {
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath().toStdString();
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// A folder, or a link, stands at the path: not merely a path that could not
// be made (missing parents, no rights, a full disk) or a plain file.
bool SomethingStandsThere(const fs::path& path) {
  // lstat does not follow a link, so a link counts as itself, even when it points to a file.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // A missing path makes lstat fail and gives false; a folder, link or other non-regular entry
  // gives true.
  return !S_ISREG(st.st_mode);
}

}  // namespace

bool HasExtensionIn(const std::string& fileName, const std::vector<std::string>& table) {
  // Both sides are lowered, so "PIC.JPG" gives ".jpg" and matches; a name without an extension
  // never matches.
  const std::string ext = Lower(FileExtension(fileName));
  if (ext.empty()) return false;
  return std::any_of(table.begin(), table.end(), [&](const std::string& e) { return Lower(e) == ext; });
}

// The first picture file in the order the file system lists the folder.
std::string FirstPatternFile(const std::string& folder) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing: the first error
  // ends the scan with an empty result.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && HasExtensionIn(it->path().filename().string(), PictureReadExtensions))
      return it->path().string();
  return {};
}

std::string AddTrailingBackslash(const std::string& path) {
  // An empty path stays empty, so a name appended to it stays relative.
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

// ---------------------------------------------------------------------------
// Run folders

fs::path ChooseRunFolder(const fs::path& base) {
  // Only a folder of the name counts as taken; a file of the name does not.
  for (int n = 1;; ++n) {
    // Counting starts at 1: with folders prefix1 and prefix2 present, prefix3 is returned. The
    // loop has no upper bound and ends only at a name that is not a folder.
    fs::path folder = base / (std::string(kRunFolderPrefix) + std::to_string(n));
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return folder;
  }
}

bool SetupProgramFolders(std::string* error) {
  WindowsFolder.clear();
  const fs::path base = UserBaseFolder();
  std::string why;
  // A failed EnsurePrivateFolder stops the start only when something already stands at the path; a
  // path that simply could not be made lets setup go on.
  if (!EnsurePrivateFolder(base, &why) && SomethingStandsThere(base)) {
    // A folder or link that others may have made or may use: writing the
    // run folder, the log and the projects into it would hand them over.
    if (error) *error = "Cannot use the temporary folder " + base.string() + " : " + why;
    return false;
  }
  TempBaseFolder = AddTrailingBackslash(base.string());

  const fs::path run = ChooseRunFolder(base);
  InstanceTempFolder = AddTrailingBackslash(run.string());
  // A folder that cannot be made leaves every later write into it to fail
  // where it happens.
  std::error_code ec;
  // The error is ignored on purpose, as the comment above says.
  fs::create_directories(run, ec);

  // Every resource folder below is built from ProgramFolder, so it must be set first.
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
  // Needs PatternsFolder from the lines above; empty when that folder holds no picture file.
  DefaultPatternFile = FirstPatternFile(PatternsFolder);

  const std::string documents = GetSpecialFolderPath(CSIDL_PERSONAL);
  // Without a documents folder, the program folder stands in.
  MyDocumentsFolder = documents.empty() ? ProgramFolder : AddTrailingBackslash(documents);
  return true;
}

// ---------------------------------------------------------------------------

std::string ErrorLogDate() {
  return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

void LogException(const std::string& message) {
  if (!TempBaseFolder.empty()) {
    // Before setup, TempBaseFolder is empty and nothing is written. Binary mode keeps "\n" as
    // written, and app adds each entry to the end of the log.
    std::ofstream log(TempBaseFolder + kErrorLogName, std::ios::app | std::ios::binary);
    // Two lines per entry: the version text followed by the date, then the message.
    if (log) log << kErrorLogVersion << ErrorLogDate() << "\n" << message << "\n";
  }
  // Shown whether or not the log could be written.
  MessageDlg(std::string(kUnexpectedErrorMessage) + message, mtCustom, mbOK);
}

void LogException(const std::exception& e) { LogException(std::string(e.what())); }

void ShellOpenHidden(const std::string& target) { ShellExecuteVerb("open", target); }

void ShellExplore(const std::string& folder) { ShellExecuteVerb("explore", folder); }
