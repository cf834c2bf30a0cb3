#include "app/picture_open_save.h"


#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "app/open_picture_dialog.h"
#include "app/picture_load_save.h"
#include "app/picture_preview.h"
#include "app/program_folders.h"
#include "app/projects.h"
#include "platform/settings.h"
#include "app/shell_utils.h"
#include "app/source_metadata.h"
#include "imageio/format_registry.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_icc.h"
#include "imaging/ie_lists.h"
#include "platform/exceptions.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLayoutSection = "layout";
constexpr const char* kSaveDialogStyle = "SaveDialog_Style";
constexpr const char* kSaveDialogSection = "SaveDialog";
constexpr const char* kLastDirectory = "last_directory";
constexpr const char* kGeneralSection = "general_settings";
constexpr const char* kLastJpegQuality = "Last_JPEG_Qty";
constexpr int kDefaultJpegQuality = 92;
constexpr int kLowestOfferedJpegQuality = 90;

std::string LowerExt(const std::string& fileName) {
  std::string ext = FileExtension(fileName);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool FolderExists(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder, ec);
}

// The size of the first icon image written for a picture: by its smaller side.
int IconSizeFor(int width, int height) {
  if (width >= 64 && height >= 64) return 64;
  if (width < 32 || height < 32) return 16;
  return 32;
}

// The size offered before the dialog: by the mean of the two sides.
int OfferedIconSizeFor(int width, int height) {
  const int mean = (width + height) / 2;
  if (mean >= 64) return 64;
  if (mean < 32) return 16;
  return 32;
}

// Only the first image: the further images read from an icon source stay.
void SetFirstIconImage(TIOParamsVals& params, int s) {
  params.ICO_SIZES[0] = TIEIcoSize{s, s};
  params.ICO_BITCOUNTS[0] = 24;
}

// The picture that is saved: the composite when layers exist, else the
// background.
const TBitmap* PictureToSave(const TDocumentState& state) {
  if (state.HasLayers() && state.Composite && !state.Composite->Empty()) return state.Composite.get();
  return state.Background.get();
}

}  // namespace

int SaveDialogFilterIndex(const std::string& fileName) {
  const std::string ext = FileExtension(fileName);
  if (IsBmpExtension(ext)) return 1;
  if (IsJpegExtension(ext)) return 2;
  if (IsGifExtension(ext)) return 3;
  if (IsPngExtension(ext)) return 4;
  if (IsTiffExtension(ext)) return 5;
  if (IsPcxExtension(ext)) return 6;
  if (IsTargaExtension(ext)) return 7;
  if (IsJ2cExtension(ext)) return 12;
  if (IsJ2kExtension(ext)) return 13;
  if (IsIcoExtension(ext)) return 14;
  return 0;
}

std::string SaveDialogExtension(const std::string& pictureFileName) {
  const std::string ext = LowerExt(pictureFileName);
  if (ext.empty() || ext == ".vds") return ".bmp";
  // Compared as the extension tests compare: blanks around it and the letter
  // case do not count; the name keeps the extension as it is.
  const std::vector<std::string_view> writable(PictureWriteExtensions.begin(), PictureWriteExtensions.end());
  if (!TextInList(ext, writable)) return ".bmp";
  return FileExtension(pictureFileName);
}

void SetSaveParams(TImagingIO* io, const TDocumentState& state) {
  if (!io) return;
  TIOParamsVals& p = io->Params();
  // Both axes as the picture has them.
  p.SetDPIX(state.PictureDPI.X);
  p.SetDPIY(state.PictureDPI.Y);
  p.JPEG_QUALITY =
      std::max(kLowestOfferedJpegQuality, ReadSettingInteger(kGeneralSection, kLastJpegQuality, kDefaultJpegQuality));
  SetFirstIconImage(p, OfferedIconSizeFor(state.PictureWidth, state.PictureHeight));
}

void ReadSourcePictureParams(TImagingIO* io, const TDocumentState& state) {
  std::error_code ec;
  if (!io || SourcePictureFile.empty()) return;
  if (!fs::is_regular_file(SourcePictureFile, ec) && !SourceMetadataKept(SourcePictureFile)) return;
  try {
    // From the file, or from its header kept when it was opened: a photo
    // moved or deleted since keeps its camera data.
    ReadSourceMetadata(*io, SourcePictureFile);
  } catch (const std::exception&) {
    // The parameters stay as far as they were read.
  }
  SetSaveParams(io, state);
}

std::string JpegMetadataSourceFor(const std::string& target) {
  if (!IsJpegExtension(FileExtension(target)) ||
      !IsJpegExtension(FileExtension(SourcePictureFile)))
    return {};
  return SourcePictureFile;
}

void PictureSavedAs(const std::string& fileName) {
  // A picture saved in a format without EXIF keeps its JPEG source as the
  // file its metadata comes from, so that a later JPEG save still has it.
  std::error_code ec;
  const bool keepJpegSource =
      !IsJpegExtension(FileExtension(fileName)) &&
      IsJpegExtension(FileExtension(SourcePictureFile)) &&
      (fs::is_regular_file(SourcePictureFile, ec) || SourceMetadataKept(SourcePictureFile));
  PictureFileName = fileName;
  if (keepJpegSource) return;
  SourcePictureFile = fileName;
  if (IsJpegExtension(FileExtension(fileName))) KeepSourceMetadata(fileName);
}

std::string PlaceSourceMetadata(TIOParamsVals& params, const std::string& source, const TBitmap& picture) {
  if (source.empty()) return {};
  // The parameters read when the dialog opened hold the source's blocks.
  if (params.FILETYPE == ioJPEG) return CopyJpegMetadata(params, params, picture, kSoftwareText);
  return CopyJpegMetadataOf(source, params, picture, kSoftwareText);
}

bool SaveCurrentPicture(TDocument& document, TImagingIO& io, const std::string& fileName) {
  TDocumentState& state = document.State;
  try {
    WriteSettingInteger(kGeneralSection, kLastJpegQuality, io.Params().JPEG_QUALITY);
  } catch (const std::exception&) {
  }
  TIOParamsVals& params = io.Params();
  params.ForgetSourceOnlyParams();
  // The first icon image takes the size the picture calls for, whatever the
  // dialog left.
  SetFirstIconImage(params, IconSizeFor(state.PictureWidth, state.PictureHeight));
  // A JPEG saved from a JPEG carries the source's EXIF and IPTC in the same
  // write, else the user hears why not.
  const std::string lost = PlaceSourceMetadata(params, JpegMetadataSourceFor(fileName), *state.Background);
  std::string reason;
  try {
    io.SaveToFile(fileName);
    if (io.Aborting) reason = io.AbortReason.empty() ? "the picture could not be written" : io.AbortReason;
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!reason.empty()) {
    MessageDlg("Cannot save \"" + fileName + "\": " + reason, mtError, mbOK);
    return false;
  }
  PictureSavedAs(fileName);
  // A flat file does not keep the layers: the project stays unsaved until a
  // project file holds them.
  state.LayersUnsaved = state.HasLayers();
  state.PictureSaved = !state.LayersUnsaved;
  const int tab = state.CurrentProject - 1;
  if (tab >= 0 && size_t(tab) < document.TabCaptions.size())
    document.TabCaptions[size_t(tab)] = TabCaptionFor(PictureFileName);
  if (document.View) {
    document.View->CaptionChanged();
    document.View->TabsChanged();
  }
  WriteSettingString(kSaveDialogSection, kLastDirectory, fs::path(fileName).parent_path().string());
  // The picture is saved; the user hears what it lacks.
  if (!lost.empty()) MessageDlg(CameraDataLostText(fileName, lost), mtWarning, mbOK);
  return true;
}

bool SaveWithPlatformDialog(TDocument& document, const TSaveFileChooser& chooser) {
  TDocumentState& state = document.State;
  if (!state.ProjectLoaded || !chooser) return false;
  document.Layers.CommitLayerResize();
  TSaveDialogRequest request;
  request.DefaultExtension = SaveDialogExtension(PictureFileName);
  request.FileName = fs::path(PictureFileName).stem().string() + request.DefaultExtension;
  request.FilterIndex = SaveDialogFilterIndex(request.FileName);
  const std::string pictureFolder = fs::path(PictureFileName).parent_path().string();
  request.InitialFolder = pictureFolder;
  if (!FolderExists(request.InitialFolder))
    request.InitialFolder = ReadSettingString(kSaveDialogSection, kLastDirectory, pictureFolder);
  request.InitialFolder = FileDialogFolder(request.InitialFolder);

  const TBitmap* picture = PictureToSave(state);
  if (!picture || picture->Empty()) return false;
  TBitmap copy;
  copy.Assign(*picture);
  TImagingIO io;
  io.SetAttachedBitmap(&copy);
  ReadSourcePictureParams(&io, state);
  io.PreviewsParams = ioppDefaultLockPreview;
  io.SimplifiedParamsDialogs = false;
  request.IO = &io;
  const std::string chosen = chooser(request);
  if (chosen.empty()) return false;
  return SaveCurrentPicture(document, io, chosen);
}

std::string OpenPictureMask() {
  // The GIF record says whether GIF can be read or written with the LZW
  // coders now installed.
  UpdateGIFFormat();
  std::string mask = OpenableFileMask;
  for (int i = 0; i < FormatRecordCount(); ++i) {
    const TIEFormatRecord* r = FormatRecordAt(i);
    if (!r || r->Internal || !r->ReadFunction) continue;
    for (int k = 0; k < CountFormatExtensions(r->FileType); ++k) {
      std::string pattern = "*." + GetFormatExtension(r->FileType, k);
      for (char& c : pattern) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (pattern.size() > 2 && (";" + mask + ";").find(";" + pattern + ";") == std::string::npos)
        mask += ";" + pattern;
    }
  }
  return mask;
}

void OpenFilesFromDialog(TDocument& document, const TOpenFilesChooser& chooser, std::string& lastFolder) {
  if (!chooser) return;
  const std::vector<std::string> files = chooser(FileDialogFolder(lastFolder));
  for (const std::string& file : files) document.OpenPictureAsProject(file, false);
  // A web address has no folder to come back to.
  if (!files.empty() && !IsWebAddress(files.back())) lastFolder = fs::path(files.back()).parent_path().string();
}

void DropFiles(TDocument& document, const std::vector<std::string>& files) {
  // Every dropped file is read as a picture, a project file too; one that
  // cannot be read is said and skipped, an empty one skipped quietly. When
  // the current project cannot be parked (the user was told why) the drop
  // ends: every further file would fail the same way.
  for (const std::string& file : files) {
    try {
      if (!document.OpenPictureAsProject(file, false)) return;
    } catch (const EEmptyPicture&) {
    } catch (const std::exception&) {
      MessageDlg(kErrorOpeningFile, mtInformation, mbOK);
    }
  }
}

void DropBitmap(TDocument& document, const TBitmap& bitmap) {
  if (bitmap.Width() < 1 || bitmap.Height() < 1) return;
  TBitmap copy;
  copy.Assign(bitmap);
  copy.SetPixelFormat(pf24bit);
  if (!document.ParkCurrentProject()) return;
  document.State.PictureSaved = true;
  PictureFileName = kImportedBitmapName;
  SourcePictureFile = kImportedBitmapName;
  document.NewProjectTakingBitmap(copy);
}

// --- The Qt dialogs ---------------------------------------------------------

namespace {

// The filters of the save dialog, in the order of the filter indices.
const char* const kSaveFilters[] = {
    "Windows Bitmap (*.bmp *.dib *.rle)",
    "JPEG Bitmap (*.jpg *.jpeg *.jpe)",
    "CompuServe Bitmap (*.gif)",
    "Portable Network Graphics (*.png)",
    "TIFF Bitmap (*.tif *.tiff *.fax *.g3n *.g3f)",
    "PaintBrush (*.pcx)",
    "Targa Bitmap (*.tga *.targa)",
    "Portable Pixmap, GreyMap, BitMap (*.pxm *.ppm *.pgm *.pbm)",
    "Wireless Bitmap (*.wbmp)",
    "PostScript (*.ps *.eps)",
    "Adobe PDF (*.pdf)",
    "JPEG2000 Code Stream (*.j2c *.jpc)",
    "JPEG2000 (*.j2k *.jp2)",
    "Windows Icon (*.ico)",
};

}  // namespace

TSaveFileChooser PlatformSaveChooser(QWidget* parent) {
  UpdateGIFFormat();
  return [parent](TSaveDialogRequest& request) -> std::string {
    UpdateGIFFormat();
    TFileDialogRequest files;
    files.Save = true;
    files.Title = "Save Picture to File";
    for (const char* f : kSaveFilters) files.Filters.push_back(f);
    files.FilterIndex = request.FilterIndex;
    files.Folder = request.InitialFolder;
    files.FileName = request.FileName;
    files.DefaultExtension = request.DefaultExtension.empty() ? std::string() : request.DefaultExtension.substr(1);
    files.OverwritePrompt = false;
    const std::string chosen = ChooseFileDialog(files, parent);
    if (chosen.empty()) return {};
    const uint16_t pages = SaveOptionsPagesOf(chosen);
    if (request.IO && pages != 0 && !request.IO->DoPreviews(pages)) return {};
    return chosen;
  };
}

TOpenFilesChooser PlatformOpenChooser(QWidget* parent) {
  return [parent](const std::string& folder) {
    TOpenPictureDialog dialog(parent, folder, OpenPictureMask());
    dialog.exec();
    return dialog.ChosenFiles();
  };
}
