#pragma once
// The program's folders and shared file names: the program folder and its
// resource folders beside the executable, the per-user temporary base folder
// with the error log, and the run folder of this process. Also the tables of
// picture-file extensions and the handler that logs unhandled exceptions.
//
// Folder variables end with the path separator when not empty (all but
// PalettesFolder), so that a file name can be appended directly.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/value_queries.h"

// There is no system folder on this platform; kept empty.
extern std::string WindowsFolder;
// The per-user base folder under the temporary folder (mode 0700, owner
// checked): the error log, the feedback text, the last gradient, the
// thumbnail cache and the run folders live there.
extern std::string TempBaseFolder;
// The run folder of this process: TempBaseFolder + "vardo5redivivaroz" + N.
extern std::string InstanceTempFolder;
extern std::string ProgramFolder;
extern std::string BrushesFolder;
extern std::string TexturesFolder;
extern std::string PatternsFolder;
extern std::string PictureFramesFolder;
extern std::string SelectionFramesFolder;
extern std::string ObjectsFolder;
extern std::string GradientPresetsFolder;
extern std::string PalettesFolder;  // no trailing separator
extern std::string WizardsFolder;
extern std::string MyDocumentsFolder;
extern std::string PluginFolder;

// InstanceTempFolder + "actualtexture.bmp": the texture the painting tools use.
extern std::string ActualTextureFile;
// The brush pattern in use; at start the first picture file of PatternsFolder.
extern std::string DefaultPatternFile;
// The file name shown in the caption and used by the save dialogs.
extern std::string PictureFileName;
// The full path of the picture file the current project came from
// ("newimage" for a new picture).
extern std::string SourcePictureFile;

// Extension tables; each entry with its leading ".", compared without regard
// to letter case.
extern const std::vector<std::string> PictureReadExtensions;   // 50 entries
extern const std::vector<std::string> PictureWriteExtensions;  // 28 entries
extern const std::vector<std::string> PictureMailExtensions;   // 8 entries
// The file mask of every openable picture ("*.tif;*.tiff;...").
extern const std::string OpenableFileMask;

// The one record through which the value queries receive their limits and
// return their values.
extern TInputQueryOptions QueryOptions;

// The name of the error log in TempBaseFolder.
inline constexpr const char* kErrorLogName = "errors.txt";
// The first line of every logged exception, before the date.
inline constexpr const char* kErrorLogVersion = "Vardo Redivivaroz v. 5.2.1  5.2.1           ";
// The message the user sees, followed by the exception's message.
inline constexpr const char* kUnexpectedErrorMessage =
    "An Unexpected Error occurred: Please Send us a Report to help to improve the program; Error: ";
// Run folders are this prefix followed by a number.
inline constexpr const char* kRunFolderPrefix = "vardo5redivivaroz";

// True when the file name's extension (dot included) is in the table.
bool HasExtensionIn(const std::string& fileName, const std::vector<std::string>& table);

// The first file of the folder, in the order the file system lists it, whose
// extension is a picture read extension; empty when there is none or the
// folder is missing.
std::string FirstPatternFile(const std::string& folder);

// The path with the separator appended unless it is empty or already ends
// with one.
std::string AddTrailingBackslash(const std::string& path);

// The run folder for this process: `base` + "vardo5redivivaroz" + the first
// number for which no folder of that name exists (a file of that name does
// not count). Folders left by processes that ended without their shutdown
// stay where they are.
std::filesystem::path ChooseRunFolder(const std::filesystem::path& base);

// Fills every variable above and makes the run folder; a run folder that
// cannot be made is left to fail where it is written. False only when the
// base folder is one that others may have made or may use; `error` then
// tells why, and the program must not go on.
bool SetupProgramFolders(std::string* error = nullptr);

// The date as the error log writes it (the system's short date format).
std::string ErrorLogDate();
// Appends the two lines of an unhandled exception to "errors.txt" in
// TempBaseFolder and shows the message. A log that cannot be written does not
// keep the message from being shown: the handler must not raise, or the
// exception would end the program.
void LogException(const std::string& message);
void LogException(const std::exception& e);

// Asks the desktop to open a document, file or address; the result is ignored.
void ShellOpenHidden(const std::string& target);
// Shows a folder in the file manager; the result is ignored.
void ShellExplore(const std::string& folder);
