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
#include "platform/safe_file.h"
#include "platform/streams.h"

void InstallCoreServices() {
  TCoreServices& s = CoreServices();
  s.LoadPictureIntoBitmap = [](TBitmap& bitmap, const std::string& fileName) {
    LoadPictureIntoBitmap(bitmap, fileName);
  };
  s.LoadPictureCovering = [](TBitmap& bitmap, const std::string& fileName, int side, int& fullWidth,
                             int& fullHeight) { LoadPictureCovering(bitmap, fileName, side, fullWidth, fullHeight); };
  s.SaveBitmapByExtension = [](const TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                               bool dither, bool transparent, int bits) {
    return SaveBitmapByExtension(bitmap, fileName, jpegQuality, progressive, dither, transparent, bits);
  };
  s.CopyJpegMetadata = [](const std::string& fileName, const std::string& sourceFile, const TBitmap& bitmap) {
    TImagingIO io;
    io.ReadParamsFromFile(sourceFile);
    ::CopyJpegMetadata(fileName, io, bitmap, kSoftwareText);
  };
  s.GetParkFolderName = [](int n) { return GetParkFolderName(n); };
  s.ShellOpen = [](const std::string& target) { ShellOpenHidden(target); };
  s.ShellExplore = [](const std::string& folder) { ShellExplore(folder); };
  s.ProgramFolder = [] { return ProgramFolder; };
  s.GetClipboardFileList = [] {
    std::vector<std::string> names;
    GetClipboardFileList(&names);
    return names;
  };
  s.PutClipboardFileList = [](const std::vector<std::string>& names) { return PutClipboardFileList(&names); };
  s.MoveFilesTo = [](const std::string& names, const std::string& folder) { return MoveFilesTo(names, folder); };
  s.CopyFilesTo = [](const std::string& names, const std::string& folder) { return CopyFilesTo(names, folder); };
  s.AdjustFormToScreen = [](QWidget* form, int designWidth, int designHeight) {
    // Windows of the libraries lay themselves out; they take the interface's font and colours.
    AdjustFormToScreen(form, designWidth, designHeight, false, true);
  };
  s.MenuFontName = [] { return GetMenuFontName(); };
  s.DocumentsFolder = [] {
    std::string folder = MyDocumentsFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  };
}

void ForgetUnwrittenSaveParams(TIOParamsVals& params) {
  params.INPUT_ICC.Free();
  params.DEFAULT_ICC.Free();
  params.JPEG_MARKERLIST.ClearContents();
  params.GIF_XPOS = params.GIF_YPOS = 0;
  params.GIF_WINWIDTH = params.GIF_WINHEIGHT = 0;
}

TSaveWriteSteps SaveWriteStepsForPreview() {
  TSaveWriteSteps steps;
  steps.BeforeWrite = ForgetUnwrittenSaveParams;
  // Any JPEG name: the save adds the blocks to a JPEG file from a JPEG source.
  if (JpegMetadataSourceFor("picture.jpg").empty()) return steps;
  const std::filesystem::path folder = InstanceTempFolder;
  steps.AfterJpegWrite = [folder](TMemoryStream& jpeg, TImagingIO& io, const TBitmap& picture) {
    // The routine works on a file: a scratch file in the run folder, removed
    // afterwards (never committed).
    TSafeFile scratch(folder / "savepreview.jpg", TSaveFlush::None, 0600, TTemporaryName::WithExtension);
    const std::string file = scratch.TemporaryName().string();
    scratch.Write(jpeg.Memory(), jpeg.Size());
    CopyJpegMetadata(file, io, picture, kSoftwareText);
    jpeg.LoadFromFile(file);
  };
  return steps;
}
