#pragma once
// The editor core's routines that the libraries below it (batch processing,
// the picture browser, the web album) call. Those libraries never link the
// core: the core fills this table at start-up and tests fill it with the real
// routines or with fakes. A member left empty means "not available here";
// callers check before calling. Add members as callers need them.
#include <functional>
#include <string>
#include <vector>

class TBitmap;
class QWidget;

struct TCoreServices {
  // Loads any picture the program can read into a 24-bit bitmap; throws on a
  // file that cannot be read.
  std::function<void(TBitmap& bitmap, const std::string& fileName)> LoadPictureIntoBitmap;
  // The same for a picture that will be made smaller: a file that can be
  // decoded at a reduced scale is decoded at the smallest one still covering
  // side x side; fullWidth and fullHeight receive the upright full size.
  std::function<void(TBitmap& bitmap, const std::string& fileName, int side, int& fullWidth, int& fullHeight)>
      LoadPictureCovering;
  // Saves in the format the extension names; false when it could not.
  std::function<bool(TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                     bool dither, bool transparent, int bits)>
      SaveBitmapByExtension;
  // Saves as SaveBitmapByExtension does, but throws with the system's reason
  // when the picture could not be written. A JPEG target carries the EXIF and
  // IPTC of the JPEG `metadataSource` (when given) in the same write, as the
  // source holds them; only an EXIF thumbnail is made anew from `bitmap`.
  // Returns "" when those went in (or the source has none), else the message
  // that the picture was saved without them, and why.
  std::function<std::string(TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                            bool dither, bool transparent, int bits, const std::string& metadataSource)>
      SavePictureFile;
  // Park folder N of the run folder (no trailing separator).
  std::function<std::string(int n)> GetParkFolderName;
  // Hands a document, file or address to the desktop.
  std::function<void(const std::string& target)> ShellOpen;
  // Shows a folder in the file manager.
  std::function<void(const std::string& folder)> ShellExplore;
  // The folder of the program's resources (brushes, textures, web album icons...).
  std::function<std::string()> ProgramFolder;
  // The file names the clipboard holds as a file list (empty when none), and
  // putting a list there; false when it could not.
  std::function<std::vector<std::string>()> GetClipboardFileList;
  std::function<bool(const std::vector<std::string>& names)> PutClipboardFileList;
  // Moves / copies the files of a '\0'-separated shell list into a folder,
  // asking before replacing a file; the shell's result code (0 when all went).
  std::function<int(const std::string& names, const std::string& folder)> MoveFilesTo;
  std::function<int(const std::string& names, const std::string& folder)> CopyFilesTo;
  // Scales a window designed for designWidth x designHeight to the screen and
  // gives it the interface's font and colours.
  std::function<void(QWidget* form, int designWidth, int designHeight)> AdjustFormToScreen;
  // The face of the desktop's menu font.
  std::function<std::string()> MenuFontName;
  // The user's documents folder (no trailing separator).
  std::function<std::string()> DocumentsFolder;
  // A window opened over the main window switches it (and its tool windows)
  // off while it is open, and on again when it closes.
  std::function<void()> DisableMainWindows;
  std::function<void()> EnableMainWindows;
  // The main window's exception handler: the error a window's command met
  // goes to the error log and its box, as the main window's own do.
  std::function<void(const std::string& message)> ReportException;
};

// The one table of the process. Filled by the editor core at start-up.
TCoreServices& CoreServices();

// What a window of the libraries does when it is created: it is scaled for
// its design size and takes the interface's font and colours (nothing where
// the core has not filled the table).
void AdjustFormThroughCoreServices(QWidget* form, int designWidth = 800, int designHeight = 600);
