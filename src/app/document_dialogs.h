#pragma once
// The main window's document dialogs: "Resize..", "New Picture", the
// program's own "Save Picture to File", "Print Picture", the about window,
// the Quick Fix panel and the task wizard. TDocumentDialogs keeps the one
// instance of each (cleared when it closes) and the main window's side of
// them (TMainDocumentDialogHost).
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "dialogs/document_dialog_host.h"

class TFormMain_Vardo;
class TResizeDialog;
class TNewPictureDialog;
class TSavePictureDialog;
class TPrintPictureDialog;
class TSplashForm;
class TQuickFix_Frame;
class TTaskWizardForm;

// The local help index.
std::string HelpIndexPath();
// The maker's web page in the browser, as the splash and about window's
// small picture opens it (a desktop that cannot open it says nothing).
void OpenMakerPage();

class TMainDocumentDialogHost : public TDocumentDialogHost {
 public:
  explicit TMainDocumentDialogHost(TFormMain_Vardo& form) : form_(form) {}

  int PictureDpiX() const override;
  int PictureDpiY() const override;
  void SetPictureDpi(int x, int y) override;
  void UpdateCaption() override;
  void ResizeLayer(int layer, int width, int height) override;
  void SetImageLayerPosition(int layer, int x, int y) override;
  int TextLayerCount() const override;
  TPoint TextLayerPosition(int layer) const override;
  void SetTextLayerPosition(int layer, int x, int y) override;
  void PictureSizeChanged() override;
  void ZoomAtPictureCentre() override;
  void BusyCursor(bool busy) override;
  bool InputQueryTwoLinkedValues(TDialogQuery& first, TDialogQuery& second, double ratio) override;
  bool ParkCurrentProject() override;
  void NewProjectFromBitmap(const TBitmap& bitmap, const std::string& fileName, int dpi) override;
  int ScreenPixelsPerInch() const override;
  std::string PictureFileName() const override;
  void SetPictureFileName(const std::string& fileName) override;
  std::string SourcePictureFileName() const override;
  void PictureFileSaved(const std::string& fileName) override;
  void SetPictureSaved(bool saved) override;
  void ShowPictureFileNameOnTab() override;
  std::string OpenableFileMask() const override;
  std::string ShortenPathToWidth(const QFontMetrics& metrics, const std::string& path, int width) const override;
  void ReportUnexpectedError(const std::string& message) override;
  void SavePaletteBitmap(TBitmap& bitmap, const std::string& fileName, TImagingIO& io, bool dither) override;
  std::string CopyJpegMetadata(const std::string& sourceFile, const std::string& targetFile, TImagingIO& writer,
                               const TBitmap& bitmap) override;
  void ReduceToOptimalPalette(TBitmap& bitmap) override;
  bool ReadPicture(TBitmap& bitmap, const std::string& fileName) override;
  TColor InterfaceColor() const override;
  void ShellOpen(const std::string& target) override;
  std::string HelpIndexFile() const override;
  std::string WizardsFolder() const override;

 private:
  TFormMain_Vardo& form_;
};

class TDocumentDialogs : public QObject {
  Q_OBJECT
 public:
  explicit TDocumentDialogs(TFormMain_Vardo& form);
  ~TDocumentDialogs() override;

  TMainDocumentDialogHost Host;

  // The open windows (null when closed).
  QPointer<TResizeDialog> Form28;
  QPointer<TNewPictureDialog> Form19;
  QPointer<TSavePictureDialog> Form5;
  QPointer<TPrintPictureDialog> Form26;
  QPointer<TSplashForm> Form12;
  QPointer<TTaskWizardForm> TaskWizardForm;
  // The Quick Fix panel: made on first use, kept until the main window ends.
  TQuickFix_Frame* QuickFixPanel = nullptr;
  // The Gradients window's "Load..", its dialog starting in the given
  // folder (the recolour task clicks it; tests answer it instead).
  std::function<void(const std::string& startFolder)> LoadGradient;

  // "Rescale Project.." (page 0) and "Change Canvas Size.." (page 1).
  void OpenResizeDialog(int page);
  // "New Picture..": shown without waiting, or modally (the task wizard).
  void OpenNewPictureDialog(bool modal);
  // "Print Picture..": the composite when layers exist, else the background.
  void OpenPrintDialog();
  // The program's own "Save Picture to File" window, on the picture written
  // to "savebitmap.bmp" of the run folder.
  void OpenSaveDialog();
  // "About..": the program's picture with the credits.
  void OpenAbout();

 private:
  TFormMain_Vardo& form_;
};
