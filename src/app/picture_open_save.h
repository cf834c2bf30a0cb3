#pragma once
// Saving and opening pictures from the main window: the save through the
// platform's save dialog with the input/output's parameters, the metadata a
// saved JPEG keeps from its source, the open dialog, and pictures that arrive
// by drag and drop.
//
// The dialogs are behind choosers (functions) so that the document roads run
// in tests without a window; PlatformSaveChooser / PlatformOpenChooser are the
// Qt file dialogs.
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"

class QWidget;
class TDocument;
class TDocumentState;
class TImagingIO;
class TIOParamsVals;

// The software text written into the EXIF block of a saved JPEG.
inline constexpr const char* kSoftwareText = "Vardo Redivivaroz v. 5.2.1 ";
// The name of a project made from a dropped bitmap.
inline constexpr const char* kImportedBitmapName = "ImportedBMP.bmp";

// The save dialog's filter index of a file name's extension family (0 for
// none of them).
int SaveDialogFilterIndex(const std::string& fileName);
// The extension the save dialog proposes for the picture: its own when it is
// a writable picture extension other than ".vds", else ".bmp".
std::string SaveDialogExtension(const std::string& pictureFileName);

// The save parameters of the picture: its horizontal and vertical resolution,
// the JPEG quality (the last one used, at least 90) and the first icon image
// (24 bits, 64, 32 or 16 pixels by the picture's size). Nothing without a
// component.
void SetSaveParams(TImagingIO* io, const TDocumentState& state);
// Reads the parameters (EXIF and IPTC included) of the project's source file
// into the component (from the header kept when it was opened, when the
// file is gone), then SetSaveParams. Nothing without a component or when
// neither the file nor its header is there.
void ReadSourcePictureParams(TImagingIO* io, const TDocumentState& state);

// What the save dialog is given and what it returns.
struct TSaveDialogRequest {
  std::string DefaultExtension;  // with the dot
  std::string FileName;          // name part only
  std::string InitialFolder;
  int FilterIndex = 0;
  TImagingIO* IO = nullptr;  // the parameters the dialog may change
};
// Returns the chosen file name; empty for Cancel.
using TSaveFileChooser = std::function<std::string(TSaveDialogRequest& request)>;
// Returns the chosen files (empty for Cancel); `folder` is where it starts.
using TOpenFilesChooser = std::function<std::vector<std::string>(const std::string& folder)>;

// The JPEG whose EXIF and IPTC go into a picture saved as `target`: the
// project's source file when both are JPEGs, also when the source has gone
// since (the save then says what it could not carry); empty otherwise.
std::string JpegMetadataSourceFor(const std::string& target);
// The project takes a saved file as its name. The saved file becomes the
// source of later metadata copies too, except that a JPEG source stays when
// the picture went into a format that holds no EXIF (BMP, PNG...): the
// metadata read from the file the picture came from stays with it.
void PictureSavedAs(const std::string& fileName);

// "Save Picture to file.." through the platform-style dialog. True when the
// picture was saved.
bool SaveWithPlatformDialog(TDocument& document, const TSaveFileChooser& chooser);
// Places the EXIF and IPTC of the JPEG `source` (JpegMetadataSourceFor) in
// the parameters of a JPEG about to be written, as the save does: from the
// parameters themselves when they were read from a JPEG, else read from the
// source. "" or why the camera data were left out. Safe on any thread.
std::string PlaceSourceMetadata(TIOParamsVals& params, const std::string& source, const TBitmap& picture);

// The save itself once a name was chosen: the component (attached to a copy of
// the picture, parameters set by ReadSourcePictureParams) writes the file by
// its extension; a JPEG saved from a JPEG source keeps the source's EXIF and
// IPTC, written in the same write, and a message after the save says when
// they could not be carried and why. The project takes the file as its name.
// False (with a message) when the file could not be written.
bool SaveCurrentPicture(TDocument& document, TImagingIO& io, const std::string& fileName);

// The patterns of the open dialog: OpenableFileMask, then the extensions of
// readable formats added at run time (plug-ins) that it does not list.
std::string OpenPictureMask();

// "Open Picture from File..": every chosen file becomes a project. The dialog
// starts in `lastFolder`, which afterwards holds the folder of the files.
void OpenFilesFromDialog(TDocument& document, const TOpenFilesChooser& chooser, std::string& lastFolder);

// Files dropped on the main window: each file is read as a picture (a
// project file too) and becomes a project; a file that cannot be read shows
// "Error Opening File" once and the others still open.
void DropFiles(TDocument& document, const std::vector<std::string>& files);
// A dragged bitmap becomes the project "ImportedBMP.bmp".
void DropBitmap(TDocument& document, const TBitmap& bitmap);

// The Qt file dialogs. The save chooser is the file dialog followed by the
// save-options dialog of the chosen format (TImagingIO::DoPreviews); Cancel
// in either cancels the save.
TSaveFileChooser PlatformSaveChooser(QWidget* parent);
TOpenFilesChooser PlatformOpenChooser(QWidget* parent);
