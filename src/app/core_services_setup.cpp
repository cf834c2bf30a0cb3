/*
 * Each entry of the platform's core-services table is set to a capture-free lambda that forwards
 * to the editor's own routine for loading, saving, folders, shell, clipboard, scaling and error
 * reporting. Some entries also adapt arguments: fixed flags, pointer out-parameters turned into
 * return values, and trailing slashes trimmed. SaveWriteStepsForPreview builds the steps the
 * save-options preview runs around its writer, so its output matches the editor's save.
 */
#include "app/core_services_setup.h"

#include "app/picture_load_save.h"
#include "app/picture_open_save.h"
#include "app/program_folders.h"
#include "app/projects.h"
#include "app/form_scaling.h"
#include "app/shell_utils.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "platform/core_services.h"

// Each call overwrites the entries. Folder values such as ProgramFolder and MyDocumentsFolder are
// read when an entry runs, not when it is installed.
void InstallCoreServices() {
  TCoreServices& s = CoreServices();
  s.LoadPictureIntoBitmap = [](TBitmap& bitmap, const std::string& fileName) {
    LoadPictureIntoBitmap(bitmap, fileName);
  };
  s.LoadPictureCovering = [](TBitmap& bitmap, const std::string& fileName, int side, int& fullWidth,
                             int& fullHeight) { LoadPictureCovering(bitmap, fileName, side, fullWidth, fullHeight); };
  s.SaveBitmapByExtension = [](TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                               bool dither, bool transparent, int bits) {
    return SaveBitmapByExtension(bitmap, fileName, jpegQuality, progressive, dither, transparent, bits);
  };
  s.SavePictureFile = [](TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                         bool dither, bool transparent, int bits, const std::string& metadataSource) {
    return SavePictureFile(bitmap, fileName, jpegQuality, progressive, dither, transparent, bits, metadataSource);
  };
  s.GetParkFolderName = [](int n) { return GetParkFolderName(n); };
  s.ShellOpen = [](const std::string& target) { ShellOpenHidden(target); };
  s.ShellExplore = [](const std::string& folder) { ShellExplore(folder); };
  s.ProgramFolder = [] { return ProgramFolder; };
  // The clipboard routine fills a list through a pointer; this entry returns the filled list by
  // value.
  s.GetClipboardFileList = [] {
    std::vector<std::string> names;
    GetClipboardFileList(&names);
    return names;
  };
  s.PutClipboardFileList = [](const std::vector<std::string>& names) { return PutClipboardFileList(&names); };
  s.MoveFilesTo = [](const std::string& names, const std::string& folder) { return MoveFilesTo(names, folder); };
  s.CopyFilesTo = [](const std::string& names, const std::string& folder) { return CopyFilesTo(names, folder); };
  // The last two scaling flags are fixed to true and false, so callers through the table cannot
  // choose them.
  s.AdjustFormToScreen = [](QWidget* form, int designWidth, int designHeight) {
    AdjustFormToScreen(form, designWidth, designHeight, true, false);
  };
  s.MenuFontName = [] { return GetMenuFontName(); };
  // Trailing slashes are trimmed but one character always remains: "docs//" becomes "docs", while
  // "/" stays "/".
  s.DocumentsFolder = [] {
    std::string folder = MyDocumentsFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  };
  s.ReportException = [](const std::string& message) { LogException(message); };
}

// BeforeWrite is set on every call; BeforeJpegWrite is set only when the lookup yields a metadata
// source.
TSaveWriteSteps SaveWriteStepsForPreview() {
  TSaveWriteSteps steps;
  steps.BeforeWrite = [](TIOParamsVals& params) { params.ForgetSourceOnlyParams(); };
  // Any JPEG name: the save adds the blocks to a JPEG file from a JPEG source.
  const std::string source = JpegMetadataSourceFor("picture.jpg");
  if (source.empty()) return steps;
  // The source name is captured by value, so the step stays valid on a worker after this function
  // has returned.
  steps.BeforeJpegWrite = [source](TIOParamsVals& params, const TBitmap& picture) {
    PlaceSourceMetadata(params, source, picture);
  };
  return steps;
}
