#pragma once
// TThumbsBrowserShellProcessor: operations on sets of the thumbnail browser's
// picture files. It picks the files (all shown pictures, the selected,
// checked or rotation-marked ones, or shown pictures whose date matches a
// reference), sends them to the desktop trash, turns the rotation-marked
// pictures on disk and converts pictures into another format. Every browser
// owns one. Everything runs on the main thread; the two long operations look
// at FCancelled before each file, so a progress handler that lets events
// through can stop them with Cancel.
//
// Turning files keeps every picture whole:
// - a JPEG is turned as it is shown: what its EXIF orientation asks for and
//   the turn are done in one lossless transformation of its coefficients
//   (never decoded and saved again) and the orientation becomes 1. Where its
//   size is not a whole number of MCUs along an edge the transformation
//   moves, that edge's partial MCUs are dropped (trimming: a 1283 x 961
//   4:2:0 photo turned a quarter clockwise becomes 960 x 1283).
//   Its EXIF thumbnail and picture size follow the picture; a JPEG that
//   cannot be transformed stays byte for byte as it was;
// - other files are turned by moving pixels exactly (no smoothing) and written
//   back through a temporary file renamed into place;
// - a file that holds several pictures (GIF frames, TIFF pages, icons of
//   several sizes) or a format that cannot be written back keeps its file and
//   gets a turned ".bmp" copy beside it.
// A turn that fails keeps the item's mark and is reported to the caller.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/ie_types.h"

class TIOParamsVals;
class TThumbsBrowser;

// The writer choices of a load/save component's parameters; each field has
// the name of the parameter it mirrors.
struct TTBSaveParameters {
  int32_t BITSPERSAMPLE = 0;
  int32_t DPI = 0;  // mirrors DPIX; applied with SetDPI (both resolutions)
  int32_t DPIX = 0;
  int32_t DPIY = 0;
  int32_t SAMPLESPERPIXEL = 0;
  uint8_t BMP_COMPRESSION = 0, BMP_VERSION = 0;
  TIERGB GIF_BACKGROUND{};
  bool GIF_TRANSPARENT = false, GIF_INTERLACED = false;
  int32_t GIF_RATIO = 0;
  TIERGB GIF_TRANSPCOLOR{};
  std::string GIF_VERSION;
  uint8_t JPEG_COLORSPACE = 0, JPEG_DCTMETHOD = 0;
  bool JPEG_OPTIMALHUFFMAN = false, JPEG_PROGRESSIVE = false;
  int32_t JPEG_QUALITY = 0;
  uint8_t JPEG_SCALE = 0;
  int32_t JPEG_SMOOTH = 0;
  uint8_t J2000_COLORSPACE = 0;
  double J2000_RATE = 0;
  uint8_t J2000_SCALABLEBY = 0, PCX_COMPRESSION = 0, TIFF_COMPRESSION = 0;
  std::string TIFF_DOCUMENTNAME, TIFF_IMAGEDESCRIPTION;
  uint8_t TIFF_JPEGCOLORSPACE = 0;
  int32_t TIFF_JPEGQUALITY = 0;
  TIERGB CUR_BACKGROUND{}, ICO_BACKGROUND{}, PNG_BACKGROUND{};
  int32_t PNG_COMPRESSION = 0;
  uint8_t PNG_FILTER = 0;
  bool PNG_INTERLACED = false;
  double TGA_ASPECTRATIO = 0;
  std::string TGA_AUTHOR;
  TIERGB TGA_BACKGROUND{};
  bool TGA_COMPRESSED = false;
  double TGA_DATE = 0;
  std::string TGA_DESCRIPTOR;
  double TGA_GAMMA = 0;
  bool TGA_GRAYLEVEL = false;
};

// A conversion that could not load or write one file; the files converted
// before it stay.
class EBrowserConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a turn of marked files did.
struct TRotateReport {
  int Turned = 0;                    // files written back in place
  std::vector<std::string> Copies;   // ".bmp" copies made beside files that could not be written back
  std::vector<std::string> Failed;   // files left as they were (their marks kept), each with the reason
};

class TThumbsBrowserShellProcessor {
 public:
  explicit TThumbsBrowserShellProcessor(TThumbsBrowser* owner);

  TThumbsBrowser* FBrowser = nullptr;
  uint8_t FCancelled = 1;
  TTBSaveParameters FDefaultParams;
  int32_t FMinExifYear = 1970;  // an EXIF date of an earlier year counts as missing
  double FReferenceDate = 0;    // compared by the date pick modes
  double FDateFrom = 0, FDateTo = 0;
  // After each file and on cancelling (Sender, percent 0..100).
  std::function<void(TThumbsBrowserShellProcessor* sender, int percent)> OnShellProgress;
  TTBSaveParameters FSaveParams;  // what a conversion applies

  // The choices of a new load/save component.
  void ReadDefaultParams();
  static void CopyParamsFrom(const TIOParamsVals* params, TTBSaveParameters& record);
  static void ApplyParams(const TTBSaveParameters& record, TIOParamsVals* params);
  // Every field of the record still equal to FDefaultParams takes the value
  // the parameters hold (the file's own choice).
  void MergeParams(const TIOParamsVals* params, TTBSaveParameters& record) const;

  // Full file names by pick mode (0 shown, 1 selected, 2 checked, 3 marked,
  // 4..16 shown items by date) and filter (0 selected only, 1 checked only,
  // 2 every candidate).
  void CollectFiles(std::vector<std::string>& list, uint8_t mode, uint8_t filter) const;
  // Moves the picked files to the desktop trash (never deleting one for
  // good); returns the names that could not be trashed. The items stay in the
  // browser; the caller refreshes it.
  std::vector<std::string> SendToRecycleBin(uint8_t mode, uint8_t filter);
  TRotateReport RotateMarkedPictures(uint8_t mode, uint8_t filter);
  // Writes a copy of each picked file with the extension newExt into
  // targetFolder (an existing folder, else the file's own). Throws
  // EBrowserConvertError when a file cannot be read or written.
  void ConvertFiles(const std::string& targetFolder, const std::string& newExt, uint8_t filter, uint8_t mode);
  void Cancel() { FCancelled = 1; }

  // name, or base + "1" + ext, base + "2" + ext ... whichever is free first.
  static std::string UniqueFileName(const std::string& name);
  // Turns a file that is not JPEG by angle degrees (90, 180 or 270,
  // counter-clockwise positive): 0 written back, 2 written as a new ".bmp"
  // file (*copy names it), 1 failed (*reason says why).
  int RotateInPlace(const std::string& fileName, int angle, std::string* copy = nullptr,
                    std::string* reason = nullptr);
  // Turns a JPEG file as it is shown (after its EXIF orientation) by angle
  // degrees clockwise (0, 90, 180 or 270) and makes its orientation 1, so
  // that it shows the same everywhere; angle 0 only makes the stored
  // picture upright. Lossless and trimmed (the transformation of
  // TransformJpegFile with trimming on); the picture and its EXIF block are
  // made in memory and the file written once. A damaged file is refused. 0
  // done, 1 failed: the file byte for byte unchanged, *reason says why.
  int RotateJpegFile(const std::string& fileName, int angle, std::string* reason = nullptr);

 private:
  void Progress(int percent);
};

