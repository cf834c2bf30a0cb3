#pragma once
// The save-options dialog that TImagingIO::DoPreviews shows: one page per
// format asked for, with the parameters that format's writer reads, and a
// preview of the picture as it will be written (encoded and decoded again)
// with the size of the file. OK copies the choices into the component's
// parameters; Cancel leaves them as they were.
//
// The component's dialog settings apply: its PreviewFont is the dialog's
// font, its MsgLanguage the language in which numbers are written (the texts
// are the program's own), and its DialogsMeasureUnit the unit of the paper
// sizes (a choice of unit when it says "selectable").
//
// The preview is computed on a worker thread, so that the dialog opens at
// once and answers every click while a large picture is encoded: the newest
// request wins (an older one is stopped or abandoned, its result dropped), a
// busy bar shows while it computes, and closing the dialog never waits for
// it. The picture is copied once, by the first preview, for all of them.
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
#include "platform/newest_work.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class TBitmap;
class TImagingIO;
class TIOParamsVals;
class TMemoryStream;
struct TSaveOptionsPreviewSource;

// What the program's save puts into the parameters of a JPEG before writing
// it (the EXIF and IPTC blocks of the picture's JPEG source), given the
// picture as it is saved.
using TJpegSaveMetadata = std::function<void(TIOParamsVals& params, const TBitmap& picture)>;

// The steps of the program's save around the writer, beyond the choices made
// in the dialog, so that the preview is the file the save writes. Either may
// be empty. They run on a worker thread.
struct TSaveWriteSteps {
  // On the parameters before the picture is written.
  std::function<void(TIOParamsVals& params)> BeforeWrite;
  // Then, on a JPEG's parameters.
  TJpegSaveMetadata BeforeJpegWrite;
};
// Asked on the window's thread when a dialog opens.
using TSaveWriteStepsSource = std::function<TSaveWriteSteps()>;

class TIOSaveOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  // saveSteps: what the save does around the writer (see TSaveWriteSteps).
  TIOSaveOptionsDialog(TImagingIO& io, uint16_t pages, QWidget* parent = nullptr, TSaveWriteSteps saveSteps = {});
  ~TIOSaveOptionsDialog() override;

  // Runs the dialog (or the test hook); true for OK.
  bool Run();
  // The parameters as the dialog holds them now.
  const TIOParamsVals& Params() const { return *params_; }
  // Asks for the picture encoded with the current choices in the format of
  // the page shown; the result and its size show when they are ready.
  void UpdatePreview();
  // True from a request until its result shows (or it is dropped).
  bool PreviewComputing() const;
  // Pumps events until no preview is computing (tests and benches); false
  // when boundMs passed first.
  bool WaitForPreview(int boundMs = 120000);
  // The size of the file the last preview shown wrote (-1 before one, or
  // when the format could not be written with these choices).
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
  // JPEG 2000 (as a JP2 file or as a bare code stream)
  QDoubleSpinBox* J2kRate = nullptr;
  QComboBox* J2kColorSpace = nullptr;
  // PBM, PGM, PPM
  QComboBox* PxmKind = nullptr;
  // PostScript and PDF: the paper, its size in the component's measure unit,
  // and the unit, when the component offers a choice (else nullptr).
  QComboBox* PsPaperSize = nullptr;
  QLabel* PsPaperDimensions = nullptr;
  QComboBox* PsUnits = nullptr;
  QComboBox* PsCompression = nullptr;
  QLineEdit* PsTitle = nullptr;
  QComboBox* PdfPaperSize = nullptr;
  QLabel* PdfPaperDimensions = nullptr;
  QComboBox* PdfUnits = nullptr;
  QComboBox* PdfCompression = nullptr;
  QLineEdit* PdfTitle = nullptr;
  QLineEdit* PdfAuthor = nullptr;
  // Icon
  QComboBox* IcoSize = nullptr;
  QComboBox* IcoColors = nullptr;
  // Preview and buttons
  QLabel* PreviewImage = nullptr;
  QLabel* PreviewSizeLabel = nullptr;
  // Moves while a preview is computed.
  QProgressBar* PreviewBusy = nullptr;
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
  void BuildJpeg2000(uint16_t page, const QString& title);
  void BuildPxm();
  void BuildPs();
  void BuildPdf();
  void BuildIco();
  // The paper sizes of PostScript and PDF, written into both fields given;
  // with the size shown below in the component's unit, and the unit's choice
  // when the component offers one.
  QComboBox* PaperCombo(QFormLayout* form, int TIOParamsVals::*width, int TIOParamsVals::*height,
                        QLabel*& dimensions, QComboBox*& units);
  // Shows that a preview is computing (or not).
  void ShowComputing(bool on);

  TImagingIO& io_;
  std::unique_ptr<TIOParamsVals> params_;
  std::vector<uint16_t> pageOfTab_;
  QTimer* previewTimer_ = nullptr;
  int64_t previewSize_ = -1;
  bool loading_ = false;
  // The picture the previews copy, shared with their workers.
  std::shared_ptr<TSaveOptionsPreviewSource> source_;
  TSaveWriteSteps saveSteps_;
  TNewestWork preview_;
};

using TSaveOptionsDialogHook = std::function<int(TIOSaveOptionsDialog& dialog)>;
void SetSaveOptionsDialogHook(TSaveOptionsDialogHook hook);

// Makes TIOSaveOptionsDialog the save-options dialog of the program; the
// program's save tells what it does around the writer, so that the size
// shown is the size it writes.
void InstallSaveOptionsDialog(TSaveWriteStepsSource saveSteps = {});
