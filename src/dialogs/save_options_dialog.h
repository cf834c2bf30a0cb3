#pragma once
// The save-options dialog that TImagingIO::DoPreviews shows: one page per
// format asked for, with the parameters that format's writer reads, and a
// preview of the picture as it will be written (encoded and decoded again)
// with the size of the file. OK copies the choices into the component's
// parameters; Cancel leaves them as they were.
//
// "Lock preview" (on when the component's PreviewsParams hold
// ioppDefaultLockPreview) makes the preview follow every change; without it
// the "Preview" button refreshes it. ioppApplyButton shows "Apply", which
// hands the choices over without closing.
//
// InstallSaveOptionsDialog makes this the dialog of every TImagingIO of the
// program. Tests set a hook that is called with the built dialog instead of
// running it, and answers QDialog::Accepted or Rejected.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imageio/format_registry.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class TImagingIO;
class TIOParamsVals;

class TIOSaveOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  TIOSaveOptionsDialog(TImagingIO& io, uint16_t pages, QWidget* parent = nullptr);
  ~TIOSaveOptionsDialog() override;

  // Runs the dialog (or the test hook); true for OK.
  bool Run();
  // The parameters as the dialog holds them now.
  const TIOParamsVals& Params() const { return *params_; }
  // Encodes the picture with the current choices in the format of the page
  // shown and shows the result and its size.
  void UpdatePreview();
  // The size of the file the last preview wrote (-1 before one, or when the
  // format could not be written).
  int64_t PreviewSize() const { return previewSize_; }
  // The format the preview writes for the page shown.
  TIEFormatId PreviewFormat() const;
  // Copies the choices into the component's parameters.
  void ApplyToComponent();

  QTabWidget* Pages = nullptr;
  // JPEG
  QSlider* JpegQuality = nullptr;
  QSpinBox* JpegQualityValue = nullptr;
  QCheckBox* JpegProgressive = nullptr;
  QCheckBox* JpegOptimalHuffman = nullptr;
  QSpinBox* JpegSmooth = nullptr;
  QComboBox* JpegDctMethod = nullptr;
  QComboBox* JpegColorSpace = nullptr;
  // TIFF
  QComboBox* TiffCompression = nullptr;
  QComboBox* TiffColors = nullptr;
  QSpinBox* TiffJpegQuality = nullptr;
  // GIF
  QComboBox* GifColors = nullptr;
  QCheckBox* GifInterlaced = nullptr;
  QCheckBox* GifTransparent = nullptr;
  QPushButton* GifTransparentColor = nullptr;
  QPushButton* GifBackground = nullptr;
  // BMP
  QComboBox* BmpColors = nullptr;
  QCheckBox* BmpCompression = nullptr;
  // PCX
  QComboBox* PcxColors = nullptr;
  QCheckBox* PcxCompression = nullptr;
  // PNG
  QComboBox* PngColors = nullptr;
  QCheckBox* PngInterlaced = nullptr;
  QComboBox* PngFilter = nullptr;
  QSpinBox* PngCompression = nullptr;
  // Targa
  QComboBox* TgaColors = nullptr;
  QCheckBox* TgaCompressed = nullptr;
  QLineEdit* TgaDescriptor = nullptr;
  QLineEdit* TgaAuthor = nullptr;
  QLineEdit* TgaImageName = nullptr;
  // JPEG 2000
  QDoubleSpinBox* J2kRate = nullptr;
  QComboBox* J2kColorSpace = nullptr;
  // PBM, PGM, PPM
  QComboBox* PxmKind = nullptr;
  // PostScript and PDF
  QComboBox* PaperSize = nullptr;
  QComboBox* PsCompression = nullptr;
  QComboBox* PdfCompression = nullptr;
  QLineEdit* DocumentTitle = nullptr;
  QLineEdit* PdfAuthor = nullptr;
  // Icon
  QComboBox* IcoSize = nullptr;
  QComboBox* IcoColors = nullptr;
  // Preview and buttons
  QLabel* PreviewImage = nullptr;
  QLabel* PreviewSizeLabel = nullptr;
  QCheckBox* LockPreview = nullptr;
  QPushButton* PreviewButton = nullptr;
  QPushButton* ApplyButton = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  QWidget* AddPage(uint16_t page, const QString& title);
  void Changed();
  // The colour depth of the palette formats: 1, 4, 8 or 24 bits.
  QComboBox* DepthCombo(QFormLayout* form);
  void BuildJpeg();
  void BuildTiff();
  void BuildGif();
  void BuildBmp();
  void BuildPcx();
  void BuildPng();
  void BuildTga();
  void BuildJpeg2000();
  void BuildPxm();
  void BuildPsPdf();
  void BuildIco();

  TImagingIO& io_;
  std::unique_ptr<TIOParamsVals> params_;
  std::vector<uint16_t> pageOfTab_;
  QTimer* previewTimer_ = nullptr;
  int64_t previewSize_ = -1;
  bool loading_ = false;
};

using TSaveOptionsDialogHook = std::function<int(TIOSaveOptionsDialog& dialog)>;
void SetSaveOptionsDialogHook(TSaveOptionsDialogHook hook);

// Makes TIOSaveOptionsDialog the save-options dialog of the program.
void InstallSaveOptionsDialog();
