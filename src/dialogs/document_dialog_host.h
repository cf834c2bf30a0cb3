#pragma once
// What the document dialogs (resize, new picture, save, print, about, the
// Quick Fix panel and the task wizard) need of the main window beyond the
// image dialogs' TDialogHost: the picture's resolution, file names and saved
// mark, the layer positions and sizes a rescale changes, new projects, the
// writers of the save dialog and the main window's look.
//
// The main window fills it (src/app); everything runs on the main thread
// unless a method says otherwise.
#include <QFontMetrics>
#include <string>

#include "dialogs/dialog_host.h"
#include "platform/types.h"

class TBitmap;
class TImagingIO;

class TDocumentDialogHost {
 public:
  virtual ~TDocumentDialogHost() = default;

  // --- Resolution (pixels per inch) and caption
  virtual int PictureDpiX() const = 0;
  virtual int PictureDpiY() const = 0;
  virtual void SetPictureDpi(int x, int y) = 0;
  virtual void UpdateCaption() = 0;

  // --- Sizes and positions
  // The layer's 32-bit file resampled to width x height with the 32-bit
  // resampler's "Lanczos3" entry; no undo step, no redraw.
  virtual void ResizeLayer(int layer, int width, int height) = 0;
  virtual void SetImageLayerPosition(int layer, int x, int y) = 0;
  virtual int TextLayerCount() const = 0;
  virtual TPoint TextLayerPosition(int layer) const = 0;
  virtual void SetTextLayerPosition(int layer, int x, int y) = 0;
  // The background's size is the picture's size now (work area, selection,
  // zoom limits follow).
  virtual void PictureSizeChanged() = 0;
  // The view centred on the picture's middle at the present zoom.
  virtual void ZoomAtPictureCentre() = 0;
  virtual void BusyCursor(bool busy) = 0;
  // The two-value query with its values linked by ratio (second / first)
  // while the window's link is on; true on "Ok".
  virtual bool InputQueryTwoLinkedValues(TDialogQuery& first, TDialogQuery& second, double ratio) = 0;

  // --- Projects
  // Parks the current project (when there is one).
  // False when the project could not be parked (it stays open).
  virtual bool ParkCurrentProject() = 0;
  // A new current project from the bitmap, named `fileName`, saved, at the
  // resolution dpi on both axes.
  virtual void NewProjectFromBitmap(const TBitmap& bitmap, const std::string& fileName, int dpi) = 0;
  virtual int ScreenPixelsPerInch() const = 0;

  // --- Files
  virtual std::string PictureFileName() const = 0;
  virtual void SetPictureFileName(const std::string& fileName) = 0;
  // The file the picture was opened from.
  virtual std::string SourcePictureFileName() const = 0;
  // The picture was written to fileName: the project takes its name and is
  // marked saved (unless layers exist only in the run folder). The caption
  // and the tab follow when the save window closes.
  virtual void PictureFileSaved(const std::string& fileName) = 0;
  virtual void SetPictureSaved(bool saved) = 0;
  // The current project's tab shows the name of PictureFileName.
  virtual void ShowPictureFileNameOnTab() = 0;
  // An error the dialog does not handle itself: the program's error handler
  // logs it and shows it.
  virtual void ReportUnexpectedError(const std::string& message) = 0;
  // The ";"-separated patterns of the picture files the program opens.
  virtual std::string OpenableFileMask() const = 0;
  // A path shortened to `width` pixels of the font: the main window's
  // ShortenTextToWidth in its path style, which cuts folders and keeps the
  // file name. The default cuts the middle.
  virtual std::string ShortenPathToWidth(const QFontMetrics& metrics, const std::string& path, int width) const {
    return metrics.elidedText(QString::fromStdString(path), Qt::ElideMiddle, width).toStdString();
  }
  // The save dialog's writer: the bitmap by the file's extension with the
  // component's parameters (GIF through the GIF class, dithered when asked).
  // Throws when the file cannot be written. May run on a worker thread.
  virtual void SavePaletteBitmap(TBitmap& bitmap, const std::string& fileName, TImagingIO& io, bool dither) = 0;
  // Puts the EXIF and IPTC of the JPEG the picture came from (`sourceFile`:
  // read from the file, else from its header kept when it was opened) into
  // the writer's parameters, so that the JPEG it saves next as `targetFile`
  // carries them in the same write. Returns "" when they went in (or the
  // source has none), else the message to show after the save: the picture
  // was saved without its camera data, and why. May run on a worker thread.
  virtual std::string CopyJpegMetadata(const std::string& sourceFile, const std::string& targetFile, TImagingIO& writer,
                                       const TBitmap& bitmap) = 0;
  // The picture as 8 bits with an optimal palette of 256 colours, each pixel
  // taking its nearest entry. May run on a worker thread.
  virtual void ReduceToOptimalPalette(TBitmap& bitmap) = 0;
  // Any picture file as 24 bits; false when it cannot be read. May run on a
  // worker thread.
  virtual bool ReadPicture(TBitmap& bitmap, const std::string& fileName) = 0;

  // --- Look and shell
  virtual TColor InterfaceColor() const = 0;
  // Hands a file or address to the desktop.
  virtual void ShellOpen(const std::string& target) = 0;
  // The local help index the about window links to.
  virtual std::string HelpIndexFile() const = 0;
  // The folder of the task wizard's pictures (with its separator).
  virtual std::string WizardsFolder() const = 0;
};
