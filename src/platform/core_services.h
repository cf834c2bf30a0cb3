#pragma once
// The editor core's routines that the libraries below it (batch processing,
// the picture browser, the web album) call. Those libraries never link the
// core: the core fills this table at start-up and tests fill it with the real
// routines or with fakes. A member left empty means "not available here";
// callers check before calling. Add members as callers need them.
#include <functional>
#include <string>

class TBitmap;

struct TCoreServices {
  // Loads any picture the program can read into a 24-bit bitmap; throws on a
  // file that cannot be read.
  std::function<void(TBitmap& bitmap, const std::string& fileName)> LoadPictureIntoBitmap;
  // Saves in the format the extension names; false when it could not.
  std::function<bool(const TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                     bool dither, bool transparent, int bits)>
      SaveBitmapByExtension;
  // Copies the EXIF and IPTC blocks of the JPEG file `sourceFile` into the
  // saved JPEG file `fileName` (orientation 1, the pixel size of `bitmap`, the
  // program's software text); throws when the blocks cannot be written.
  std::function<void(const std::string& fileName, const std::string& sourceFile, const TBitmap& bitmap)>
      CopyJpegMetadata;
  // Park folder N of the run folder (no trailing separator).
  std::function<std::string(int n)> GetParkFolderName;
  // Hands a document, file or address to the desktop.
  std::function<void(const std::string& target)> ShellOpen;
  // Shows a folder in the file manager.
  std::function<void(const std::string& folder)> ShellExplore;
  // The folder of the program's resources (brushes, textures, web album icons...).
  std::function<std::string()> ProgramFolder;
};

// The one table of the process. Filled by the editor core at start-up.
TCoreServices& CoreServices();
