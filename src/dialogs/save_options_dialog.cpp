/*
 * Builds and runs a save-options dialog for a TImagingIO component and shows a live preview of the
 * file the save would produce. The constructor copies the component's parameters into params_,
 * adds one tab per page bit, and binds each control to write its own fields into that copy. On OK
 * or Apply the copy is assigned back to the component. Each change, after a short pause and only
 * while the preview is locked, queues a TPreviewJob on a TNewestWork runner. The worker encodes a
 * copy of the picture into memory, decodes it back, and hands the fitted image and byte size to a
 * deliver function. TSaveOptionsPreviewSource shares the component's picture with the workers
 * until the dialog closes.
 */
#include "dialogs/save_options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cstring>
#include <mutex>

#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/bitmap.h"
#include "platform/bitmap_qimage.h"
#include "platform/main_thread.h"
#include "platform/streams.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/widget_font.h"
#include "platform/ui/dialog_keys.h"

// The component's picture, which the previews' workers copy once. The
// dialog lets go of it when it closes (the component's owner may then free
// it); a worker copying it at that moment finishes the copy first.
struct TSaveOptionsPreviewSource {
  // Guards original and copy, so Release waits for a Take already copying and no copy starts from
  // a picture the owner may be freeing.
  std::mutex mutex;
  // The component's picture, not owned; it is set by the constructor and cleared by Release.
  TIEBitmap* original = nullptr;
  // Shared by every job of the dialog, so the picture is copied at most once however many previews
  // run.
  std::shared_ptr<TIEBitmap> copy;

  // The copy, made by the first caller; nullptr once the dialog has closed
  // before any copy was made.
  std::shared_ptr<TIEBitmap> Take() {
    std::lock_guard lock(mutex);
    if (!copy && original) {
      auto made = std::make_shared<TIEBitmap>();
      // Gives the copy an unbounded threshold and an in-memory location, so it is held in memory
      // rather than in a file.
      made->SetFileThreshold(INT64_MAX);
      made->SetLocation(ieInMemory);
      made->AssignImage(original);
      copy = std::move(made);
    }
    return copy;
  }
  // Called by the dialog's destructor. A copy already made stays available to jobs still running;
  // a later Take with no copy returns nullptr.
  void Release() {
    std::lock_guard lock(mutex);
    original = nullptr;
  }
};

namespace {

// Function-local static, so it starts empty and holds the test or embedding hook set by
// SetSaveOptionsDialogHook until it is replaced.
TSaveOptionsDialogHook& Hook() {
  static TSaveOptionsDialogHook hook;
  return hook;
}

// Choices of a combo box: a caption and the value it stands for. Colour
// depths are (bits per sample, samples per pixel) pairs.
struct TChoice {
  const char* text;
  QVariant value;
};
// QPoint is a convenient QVariant type for the pair: findData compares the whole pair, so (8, 1)
// grey and (8, 3) colour are told apart.
QVariant Pair(int bits, int samples) { return QVariant(QPoint(bits, samples)); }

// Fills a combo box and selects the entry of `current`; a value that no entry
// stands for is shown as it is ("Other"), so that opening the dialog never
// changes a parameter by itself.
QComboBox* MakeCombo(QFormLayout* form, const QString& label, const std::vector<TChoice>& choices,
                     const QVariant& current) {
  auto* combo = new QComboBox;
  for (const TChoice& c : choices) combo->addItem(QString::fromUtf8(c.text), c.value);
  // A value not among the entries gets "Other" at index 0. The caller's binding is connected only
  // after this call, so neither this insertion nor setCurrentIndex writes anything.
  int index = combo->findData(current);
  if (index < 0) {
    combo->insertItem(0, "Other", current);
    index = 0;
  }
  combo->setCurrentIndex(index);
  form->addRow(label, combo);
  return combo;
}

QCheckBox* MakeCheck(QFormLayout* form, const QString& text, bool checked) {
  auto* box = new QCheckBox(text);
  box->setChecked(checked);
  form->addRow(box);
  return box;
}

QSpinBox* MakeSpin(QFormLayout* form, const QString& label, int low, int high, int value) {
  auto* spin = new QSpinBox;
  spin->setRange(low, high);
  spin->setValue(std::clamp(value, low, high));
  form->addRow(label, spin);
  return spin;
}

QLineEdit* MakeText(QFormLayout* form, const QString& label, const std::string& text) {
  auto* edit = new QLineEdit(QString::fromStdString(text));
  form->addRow(label, edit);
  return edit;
}

// Reads the depth pair that DepthCombo and the PXM page store, in the same (bits, samples) order
// as Pair.
QVariant PairOf(const TIOParamsVals& p) { return Pair(p.BITSPERSAMPLE, p.SAMPLESPERPIXEL); }
void SetPair(TIOParamsVals& p, const QVariant& v) {
  const QPoint pair = v.toPoint();
  p.BITSPERSAMPLE = pair.x();
  p.SAMPLESPERPIXEL = pair.y();
}

// The button's caption shows the three numbers, and a thick left border in that colour serves as a
// swatch.
void ShowColour(QPushButton* button, TIERGB c) {
  button->setText(QString("RGB %1, %2, %3").arg(c.r).arg(c.g).arg(c.b));
  button->setStyleSheet(QString("QPushButton { border-left: 14px solid rgb(%1, %2, %3); padding-left: 4px; }")
                            .arg(c.r)
                            .arg(c.g)
                            .arg(c.b));
}

// A paper size for the PostScript and PDF pages, in points (72 per inch), the unit the PS and PDF
// paper fields hold.
struct TPaper {
  const char* name;
  int width, height;  // points
};
const TPaper kPapers[] = {{"A4", 595, 842},     {"Letter", 612, 792}, {"Legal", 612, 1008},
                          {"A3", 842, 1191},    {"A5", 420, 595}};

// The language the component's dialogs speak, as a locale (msSystem and
// msUser: the system's).
QLocale LocaleOfLanguage(TMsgLanguage language) {
  // Sets the number format used by PaperDimensions and the file-size label, since the constructor
  // passes the result to setLocale.
  switch (language) {
    case msEnglish: return QLocale(QLocale::English);
    case msItalian: return QLocale(QLocale::Italian);
    case msGerman: return QLocale(QLocale::German);
    case msSpanish: return QLocale(QLocale::Spanish);
    case msFrench: return QLocale(QLocale::French);
    case msPortuguese: return QLocale(QLocale::Portuguese);
    case msGreek: return QLocale(QLocale::Greek);
    case msRussian: return QLocale(QLocale::Russian);
    case msDutch: return QLocale(QLocale::Dutch);
    case msSwedish: return QLocale(QLocale::Swedish);
    case msPolish: return QLocale(QLocale::Polish);
    case msJapanese: return QLocale(QLocale::Japanese);
    case msCzech: return QLocale(QLocale::Czech);
    case msFinnish: return QLocale(QLocale::Finnish);
    case msFarsi: return QLocale(QLocale::Persian);
    case msChinese: return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    case msChineseTraditional: return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    default: return QLocale();
  }
}

// A paper size in points as the unit shows it: "8.27 x 11.69 in", "21.0 x 29.7 cm".
QString PaperDimensions(const QLocale& locale, QPoint points, bool cm) {
  // Example: Letter (612, 792) in inches gives 612/72 = 8.50 and 792/72 = 11.00, so "8.50 x 11.00
  // in"; A4 (595, 842) in cm gives 20.99 and 29.70, so "21.0 x 29.7 cm".
  const double factor = cm ? 2.54 / 72 : 1.0 / 72;
  const int decimals = cm ? 1 : 2;
  return locale.toString(points.x() * factor, 'f', decimals) + " x " + locale.toString(points.y() * factor, 'f', decimals) +
         (cm ? " cm" : " in");
}

// Maps a page bit to the format the preview writes; an unmapped value gives ioUnknown, which
// UpdatePreview treats as "no preview".
TIEFormatId FormatOfPage(uint16_t page) {
  switch (page) {
    case iepJPEG: return ioJPEG;
    case iepTIFF: return ioTIFF;
    case iepGIF: return ioGIF;
    case iepBMP: return ioBMP;
    case iepPCX: return ioPCX;
    case iepPNG: return ioPNG;
    case iepTGA: return ioTGA;
    case iepJ2000: return ioJP2;
    case iepJ2K: return ioJ2K;
    case iepPXM: return ioPXM;
    case iepPS: return ioPS;
    case iepPDF: return ioPDF;
    case iepICO: return ioICO;
    default: return ioUnknown;
  }
}

// Formats the program can read back for the preview.
bool Readable(TIEFormatId id) { return id != ioPDF && id != ioPS; }

// One preview: what to write, and what came of it.
struct TPreviewJob {
  TIEFormatId format = ioUnknown;
  TIOParamsVals params;
  std::shared_ptr<TSaveOptionsPreviewSource> source;
  TSaveWriteSteps saveSteps;
  QSize box;
  // The result.
  int64_t size = -1;
  // Set only when the writer aborted without a cancel; it then stands in for the size in the
  // label.
  QString failure;
  QImage shown;
};

// The picture fitted into the preview box. Colour rows are blue, green, red,
// as Qt's BGR888 holds them: one copy of the picture, not two.
QImage Fitted(TIEBitmap& picture, QSize box) {
  QImage whole;
  // For 24-bit pictures each row is copied straight into the QImage, picture.GetWidth() * 3 bytes,
  // without passing through a TBitmap.
  if (picture.GetPixelFormat() == ieRGB24) {
    whole = QImage(picture.GetWidth(), picture.GetHeight(), QImage::Format_BGR888);
    const size_t bytes = size_t(picture.GetWidth()) * 3;
    for (int y = 0; y < picture.GetHeight(); ++y) std::memcpy(whole.scanLine(y), picture.GetScanline(y), bytes);
  } else {
    TBitmap b;
    picture.CopyToTBitmap(&b);
    whole = BitmapToQImage(b);
  }
  // Keeps the aspect ratio. For example, a 1000 x 500 picture in a 256 x 196 box becomes 256 x
  // 128.
  return whole.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Runs on the worker: the picture written as the save will write it, into
// memory, and read back. Gives up early when a newer request came.
void ComputePreview(TPreviewJob& job, const std::atomic<bool>& cancelled) {
  // A null result means the dialog has closed and no copy existed, so nothing is computed and the
  // job delivers its defaults (size -1, no image).
  const std::shared_ptr<TIEBitmap> source = job.source->Take();
  if (!source || cancelled) return;
  // The writers may change their copy of the picture and of the parameters.
  TIEBitmap picture;
  // The job writes from its own copy, so the shared copy stays intact for later jobs.
  picture.SetFileThreshold(INT64_MAX);
  picture.AssignImage(source.get());
  TImagingIO writer;
  writer.SetAttachedIEBitmap(&picture);
  writer.Params().Assign(job.params);
  // Applies the installed save steps to the writer's parameters, so the preview sees the same
  // adjustments as the real save.
  if (job.saveSteps.BeforeWrite) job.saveSteps.BeforeWrite(writer.Params());
  // The JPEG step gets its own TBitmap of the picture, made only for JPEG and only when that step
  // is installed.
  if (job.format == ioJPEG && job.saveSteps.BeforeJpegWrite) {
    TBitmap shown;
    source->CopyToTBitmap(&shown);
    job.saveSteps.BeforeJpegWrite(writer.Params(), shown);
    if (cancelled) return;
  }
  // The writer's progress callback is where a cancel takes effect: setting Aborting stops the
  // encoding part way through.
  writer.OnProgress = [&](void*, int) {
    if (cancelled) writer.Aborting = true;
  };
  TMemoryStream encoded;
  writer.SaveToStreamFormat(encoded, job.format);
  if (cancelled) return;
  // Aborting that was not caused by a cancel means the writer refused these options. The size
  // stays -1, and the unencoded picture is shown with the reason.
  if (writer.Aborting) {
    job.failure = "Cannot be written with these options";
    if (!writer.AbortReason.empty()) job.failure += ": " + QString::fromStdString(writer.AbortReason);
    job.shown = Fitted(*source, job.box);
    return;
  }
  job.size = encoded.Size();
  // PDF and PostScript skip the read-back and fall through to the picture as it is; the byte size
  // is still reported.
  if (Readable(job.format)) {
    encoded.SetPosition(0);
    TIEBitmap decoded;
    decoded.SetFileThreshold(INT64_MAX);
    TImagingIO reader;
    // Colour management is off so the preview shows the decoded pixels unchanged.
    reader.ColorManagement = false;
    reader.SetAttachedIEBitmap(&decoded);
    reader.OnProgress = [&](void*, int) {
      if (cancelled) reader.Aborting = true;
    };
    reader.LoadFromStreamFormat(encoded, job.format);
    if (cancelled) return;
    // A failed or empty decode leaves shown null, so the fallback below shows the source picture
    // instead.
    if (!reader.Aborting && decoded.GetWidth() > 0) job.shown = Fitted(decoded, job.box);
  }
  // A format the program does not read back shows the picture as it is.
  if (job.shown.isNull()) job.shown = Fitted(*source, job.box);
}

// Holds the steps source passed to InstallSaveOptionsDialog; each dialog evaluates it once, when
// it is created.
TSaveWriteStepsSource& InstalledSaveSteps() {
  static TSaveWriteStepsSource source;
  return source;
}

}  // namespace

// The hook, when set, replaces exec() in Run, and its return value is taken as the dialog's
// result.
void SetSaveOptionsDialogHook(TSaveOptionsDialogHook hook) { Hook() = std::move(hook); }

void InstallSaveOptionsDialog(TSaveWriteStepsSource saveSteps) {
  InstalledSaveSteps() = std::move(saveSteps);
  // Registers a factory: each save that asks for options builds a fresh dialog. It runs beforeShow
  // on the dialog before showing it, and returns Run's verdict.
  SetSaveOptionsDialog([](TImagingIO& io, uint16_t pages, const std::function<void(QDialog*)>& beforeShow) {
    const TSaveWriteStepsSource& steps = InstalledSaveSteps();
    // An empty steps source gives default-constructed TSaveWriteSteps, whose empty functions
    // ComputePreview skips.
    TIOSaveOptionsDialog dialog(io, pages, QApplication::activeWindow(), steps ? steps() : TSaveWriteSteps());
    beforeShow(&dialog);
    return dialog.Run();
  });
}

// Every control edits params_, a private copy of the component's parameters; the component changes
// only in ApplyToComponent.
TIOSaveOptionsDialog::TIOSaveOptionsDialog(TImagingIO& io, uint16_t pages, QWidget* parent,
                                           TSaveWriteSteps saveSteps)
    : QDialog(parent),
      io_(io),
      params_(std::make_unique<TIOParamsVals>()),
      source_(std::make_shared<TSaveOptionsPreviewSource>()),
      saveSteps_(std::move(saveSteps)) {
  setObjectName("SaveOptionsDialog");
  setWindowTitle("Save Options");
  setFont(ToQFont(io.PreviewFont));
  setLocale(LocaleOfLanguage(io.MsgLanguage));
  params_->Assign(io.Params());
  // The component's picture is looked up once here; the workers read it through source_, never
  // through io_.
  source_->original = io.IEBitmap();
  // While set, Changed and the tab-change handler ignore signals, so building the pages neither
  // starts previews nor touches parameters.
  loading_ = true;

  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  layout->addLayout(body);
  Pages = new QTabWidget;
  body->addWidget(Pages, 1);

  // The pages in the order of their bits.
  if (pages & iepJPEG) BuildJpeg();
  // Tabs are added in this fixed order, and AddPage records each page bit in the same order, so a
  // tab index maps to its format.
  if (pages & iepTIFF) BuildTiff();
  if (pages & iepGIF) BuildGif();
  if (pages & iepBMP) BuildBmp();
  if (pages & iepPCX) BuildPcx();
  if (pages & iepPNG) BuildPng();
  if (pages & iepTGA) BuildTga();
  // JP2 and the code stream share one set of controls.
  if (pages & iepJ2000)
    BuildJpeg2000(iepJ2000, "JPEG 2000");
  else if (pages & iepJ2K)
    BuildJpeg2000(iepJ2K, "JPEG 2000 Code Stream");
  if (pages & iepPXM) BuildPxm();
  if (pages & iepPS) BuildPs();
  if (pages & iepPDF) BuildPdf();
  if (pages & iepICO) BuildIco();

  auto* preview = new QVBoxLayout;
  body->addLayout(preview);
  PreviewImage = new QLabel;
  PreviewImage->setObjectName("PreviewImage");
  PreviewImage->setFixedSize(260, 200);
  // The job's box is this label's size less 4 pixels on each axis, which leaves room for the
  // frame.
  PreviewImage->setAlignment(Qt::AlignCenter);
  PreviewImage->setFrameShape(QFrame::StyledPanel);
  preview->addWidget(PreviewImage);
  PreviewSizeLabel = new QLabel;
  PreviewSizeLabel->setMinimumWidth(PreviewImage->width());
  preview->addWidget(PreviewSizeLabel);
  PreviewBusy = new QProgressBar;
  // A 0..0 range makes QProgressBar show a busy indicator instead of a percentage.
  PreviewBusy->setRange(0, 0);
  PreviewBusy->setTextVisible(false);
  PreviewBusy->setMaximumHeight(8);
  PreviewBusy->setFixedWidth(PreviewImage->width());
  PreviewBusy->setToolTip("Computing the preview");
  // Keeps its place while hidden, so that the dialog does not jump.
  QSizePolicy keep = PreviewBusy->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  PreviewBusy->setSizePolicy(keep);
  PreviewBusy->hide();
  preview->addWidget(PreviewBusy);
  LockPreview = new QCheckBox("Lock preview");
  LockPreview->setToolTip("The preview follows every change");
  // Starts locked when the component's preview flags include ioppDefaultLockPreview; the Preview
  // button is needed only when unlocked.
  LockPreview->setChecked(io.PreviewsParams & ioppDefaultLockPreview);
  preview->addWidget(LockPreview);
  PreviewButton = new QPushButton("Preview");
  PreviewButton->setEnabled(!LockPreview->isChecked());
  preview->addWidget(PreviewButton);
  preview->addStretch(1);

  auto* buttons = new QHBoxLayout;
  layout->addLayout(buttons);
  buttons->addStretch(1);
  OkButton = new QPushButton("OK");
  CancelButton = new QPushButton("Cancel");
  ApplyButton = new QPushButton("Apply");
  // Apply is shown only with the ioppApplyButton flag. It writes the parameters without closing,
  // so a later Cancel keeps what was applied.
  ApplyButton->setVisible(io.PreviewsParams & ioppApplyButton);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  buttons->addWidget(ApplyButton);

  // Debounces Changed: each change restarts the 150 ms single shot. Three changes 50 ms apart
  // therefore give one request, 150 ms after the last.
  previewTimer_ = new QTimer(this);
  previewTimer_->setSingleShot(true);
  previewTimer_->setInterval(150);
  connect(previewTimer_, &QTimer::timeout, this, [this] { UpdatePreview(); });
  connect(LockPreview, &QCheckBox::toggled, this, [this](bool on) {
    PreviewButton->setEnabled(!on);
    if (on) UpdatePreview();
  });
  connect(PreviewButton, &QPushButton::clicked, this, [this] { UpdatePreview(); });
  // Switching tabs always recomputes, even unlocked, because the preview format follows the
  // current tab.
  connect(Pages, &QTabWidget::currentChanged, this, [this] {
    if (!loading_) UpdatePreview();
  });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // SetDialogButtons is given OK and Cancel alongside the clicked connections made just above.
  SetDialogButtons(this, OkButton, CancelButton);
  connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyToComponent(); });
  loading_ = false;
  // The first preview is requested whatever the lock state, so the dialog opens with one.
  UpdatePreview();
}

// Cancel comes before Release. A job past Take keeps its own shared copy and params; its deliver
// function finds the QPointer null and does nothing.
TIOSaveOptionsDialog::~TIOSaveOptionsDialog() {
  // A running preview is abandoned, not waited for: it holds its own copies.
  preview_.Cancel();
  source_->Release();
}

bool TIOSaveOptionsDialog::Run() {
  // Only an Accepted result copies the parameters to the component; any other result leaves the
  // component as it was.
  const int answer = Hook() ? Hook()(*this) : exec();
  if (answer != QDialog::Accepted) return false;
  ApplyToComponent();
  return true;
}

void TIOSaveOptionsDialog::ApplyToComponent() { io_.Params().Assign(*params_); }

// Each page is a plain widget with a QFormLayout, which the Build methods fetch back through
// layout() and fill.
QWidget* TIOSaveOptionsDialog::AddPage(uint16_t page, const QString& title) {
  auto* widget = new QWidget;
  new QFormLayout(widget);
  Pages->addTab(widget, title);
  pageOfTab_.push_back(page);
  return widget;
}

// Called by every binding after it writes params_. Unlocked, edits only change parameters until
// Preview is pressed.
void TIOSaveOptionsDialog::Changed() {
  if (loading_) return;
  if (LockPreview && LockPreview->isChecked()) {
    // The sign shows at once; the request waits for the changes to settle.
    ShowComputing(true);
    // Restarting a running single-shot timer delays the request again, so only the last change in
    // a burst reaches UpdatePreview.
    previewTimer_->start();
  }
}

// Every control writes its own parameters when the user changes it, and only
// then.
#define VARDO_BIND_COMBO(combo, ...)                                                  \
  connect(combo, &QComboBox::currentIndexChanged, this, [this, c = combo] {           \
    const QVariant v = c->currentData();                                              \
    TIOParamsVals& p = *params_;                                                      \
    __VA_ARGS__;                                                                      \
    Changed();                                                                        \
  })
// Same pattern for checks, spins and texts: the lambda sees the new value as on, v or v (a
// std::string), with p bound to *params_.
#define VARDO_BIND_CHECK(box, ...)                                                   \
  connect(box, &QCheckBox::toggled, this, [this](bool on) {                           \
    TIOParamsVals& p = *params_;                                                      \
    __VA_ARGS__;                                                                      \
    Changed();                                                                        \
  })
#define VARDO_BIND_SPIN(spin, ...)                                                   \
  connect(spin, &QSpinBox::valueChanged, this, [this](int v) {                        \
    TIOParamsVals& p = *params_;                                                      \
    __VA_ARGS__;                                                                      \
    Changed();                                                                        \
  })
#define VARDO_BIND_TEXT(edit, ...)                                                   \
  connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {          \
    const std::string v = text.toStdString();                                         \
    TIOParamsVals& p = *params_;                                                      \
    __VA_ARGS__;                                                                      \
    Changed();                                                                        \
  })

// The slider and spin box mirror each other, but only the spin writes JPEG_QUALITY. Moving the
// slider writes through the spin's valueChanged.
void TIOSaveOptionsDialog::BuildJpeg() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepJPEG, "JPEG")->layout());
  const TIOParamsVals& p = *params_;
  auto* row = new QHBoxLayout;
  JpegQuality = new QSlider(Qt::Horizontal);
  JpegQuality->setRange(1, 100);
  JpegQuality->setValue(std::clamp(p.JPEG_QUALITY, 1, 100));
  JpegQualityValue = new QSpinBox;
  JpegQualityValue->setRange(1, 100);
  JpegQualityValue->setValue(JpegQuality->value());
  row->addWidget(JpegQuality, 1);
  row->addWidget(JpegQualityValue);
  form->addRow("Quality:", row);
  // The two-way link stops after one round, because setValue with the value already held emits no
  // valueChanged.
  connect(JpegQuality, &QSlider::valueChanged, JpegQualityValue, &QSpinBox::setValue);
  connect(JpegQualityValue, &QSpinBox::valueChanged, JpegQuality, &QSlider::setValue);
  VARDO_BIND_SPIN(JpegQualityValue, p.JPEG_QUALITY = v);
  JpegProgressive = MakeCheck(form, "Progressive", p.JPEG_PROGRESSIVE);
  VARDO_BIND_CHECK(JpegProgressive, p.JPEG_PROGRESSIVE = on);
  JpegOptimalHuffman = MakeCheck(form, "Optimal Huffman tables", p.JPEG_OPTIMALHUFFMAN);
  VARDO_BIND_CHECK(JpegOptimalHuffman, p.JPEG_OPTIMALHUFFMAN = on);
  JpegSmooth = MakeSpin(form, "Smoothing:", 0, 100, p.JPEG_SMOOTH);
  VARDO_BIND_SPIN(JpegSmooth, p.JPEG_SMOOTH = v);
  JpegDctMethod =
      MakeCombo(form, "DCT method:", {{"Integer", 0}, {"Fast integer", 1}, {"Floating point", 2}}, int(p.JPEG_DCTMETHOD));
  VARDO_BIND_COMBO(JpegDctMethod, p.JPEG_DCTMETHOD = uint8_t(v.toInt()));
  JpegColorSpace = MakeCombo(form, "Colour space:", {{"Grey", 1}, {"YCbCr", 2}}, int(p.JPEG_COLORSPACE));
  VARDO_BIND_COMBO(JpegColorSpace, p.JPEG_COLORSPACE = uint8_t(v.toInt()));
  // In simplified dialogs these rows are hidden but their values stay in params_ and are still
  // saved.
  if (io_.SimplifiedParamsDialogs) {
    for (QWidget* w : std::initializer_list<QWidget*>{JpegOptimalHuffman, JpegSmooth, JpegDctMethod, JpegColorSpace})
      form->setRowVisible(w, false);
  }
}

// TIFF compression values follow the captions. The JPEG quality row is shown only for value 7, and
// values 1 to 4 (the CCITT codings) force the depth combo to black and white.
void TIOSaveOptionsDialog::BuildTiff() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepTIFF, "TIFF")->layout());
  const TIOParamsVals& p = *params_;
  TiffCompression = MakeCombo(form, "Compression:",
                              {{"None", 0},
                               {"LZW", 5},
                               {"PackBits", 8},
                               {"JPEG", 7},
                               {"CCITT Huffman (black and white)", 1},
                               {"CCITT Group 3 fax (black and white)", 2},
                               {"CCITT Group 3 fax 2D (black and white)", 3},
                               {"CCITT Group 4 fax (black and white)", 4}},
                              int(p.TIFF_COMPRESSION));
  TiffColors = DepthCombo(form);
  TiffJpegQuality = MakeSpin(form, "JPEG quality:", 1, 100, p.TIFF_JPEGQUALITY);
  form->setRowVisible(TiffJpegQuality, p.TIFF_COMPRESSION == 7);
  // Selecting the (1, 1) entry, which DepthCombo always has, fires that combo's own binding, which
  // writes the depth fields and calls Changed again.
  VARDO_BIND_COMBO(TiffCompression, {
    p.TIFF_COMPRESSION = uint8_t(v.toInt());
    static_cast<QFormLayout*>(TiffJpegQuality->parentWidget()->layout())->setRowVisible(TiffJpegQuality, v.toInt() == 7);
    // Fax codings hold black and white only.
    if (v.toInt() >= 1 && v.toInt() <= 4) TiffColors->setCurrentIndex(TiffColors->findData(Pair(1, 1)));
  });
  VARDO_BIND_SPIN(TiffJpegQuality, p.TIFF_JPEGQUALITY = v);
}

// GIF stores a bit count per pixel: the combo data are plain ints 1..8, and choosing one also sets
// SAMPLESPERPIXEL to 1.
void TIOSaveOptionsDialog::BuildGif() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepGIF, "GIF")->layout());
  const TIOParamsVals& p = *params_;
  std::vector<TChoice> depths;
  static const char* const kDepths[] = {"2 colours (1 bit)",   "4 colours (2 bits)",   "8 colours (3 bits)",
                                        "16 colours (4 bits)", "32 colours (5 bits)",  "64 colours (6 bits)",
                                        "128 colours (7 bits)", "256 colours (8 bits)"};
  for (int bits = 1; bits <= 8; ++bits) depths.push_back({kDepths[bits - 1], bits});
  GifColors = MakeCombo(form, "Colours:", depths, p.BITSPERSAMPLE);
  VARDO_BIND_COMBO(GifColors, {
    p.BITSPERSAMPLE = v.toInt();
    p.SAMPLESPERPIXEL = 1;
  });
  GifInterlaced = MakeCheck(form, "Interlaced", p.GIF_INTERLACED);
  VARDO_BIND_CHECK(GifInterlaced, p.GIF_INTERLACED = on);
  GifTransparent = MakeCheck(form, "Transparent", p.GIF_TRANSPARENT);
  VARDO_BIND_CHECK(GifTransparent, p.GIF_TRANSPARENT = on);
  // Shared by the transparent-colour and background buttons. A pointer to member selects which
  // TIERGB field the button edits in params_.
  auto colourButton = [&](const QString& label, TIERGB TIOParamsVals::*field) {
    auto* button = new QPushButton;
    ShowColour(button, p.*field);
    form->addRow(label, button);
    connect(button, &QPushButton::clicked, this, [this, button, field] {
      const TIERGB c = (*params_).*field;
      // Packs the stored colour with red in the low byte for ChooseColorDialog; a cancelled dialog
      // leaves the field and button unchanged.
      TColor colour = TColor(c.r) | (TColor(c.g) << 8) | (TColor(c.b) << 16);
      if (!ChooseColorDialog(colour, this)) return;
      (*params_).*field = TIERGB{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
      ShowColour(button, (*params_).*field);
      Changed();
    });
    return button;
  };
  GifTransparentColor = colourButton("Transparent colour:", &TIOParamsVals::GIF_TRANSPCOLOR);
  GifBackground = colourButton("Background:", &TIOParamsVals::GIF_BACKGROUND);
}

// Each page's depth combo writes the same two shared fields, so the one changed last decides the
// depth that is saved.
void TIOSaveOptionsDialog::BuildBmp() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepBMP, "BMP")->layout());
  const TIOParamsVals& p = *params_;
  BmpColors = DepthCombo(form);
  // The box is checked only when BMP_COMPRESSION is exactly 1, and writes 1 or 0.
  BmpCompression = MakeCheck(form, "Run-length compression (16 and 256 colours)", p.BMP_COMPRESSION == 1);
  VARDO_BIND_CHECK(BmpCompression, p.BMP_COMPRESSION = on ? 1 : 0);
}

void TIOSaveOptionsDialog::BuildPcx() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepPCX, "PCX")->layout());
  const TIOParamsVals& p = *params_;
  PcxColors = DepthCombo(form);
  PcxCompression = MakeCheck(form, "Run-length compression", p.PCX_COMPRESSION != 0);
  VARDO_BIND_CHECK(PcxCompression, p.PCX_COMPRESSION = on ? 1 : 0);
}

// Interlacing, row filter (0 to 3 as captioned) and the 0..9 compression level are written
// straight to the PNG fields.
void TIOSaveOptionsDialog::BuildPng() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepPNG, "PNG")->layout());
  const TIOParamsVals& p = *params_;
  PngColors = DepthCombo(form);
  PngInterlaced = MakeCheck(form, "Interlaced", p.PNG_INTERLACED);
  VARDO_BIND_CHECK(PngInterlaced, p.PNG_INTERLACED = on);
  PngFilter = MakeCombo(form, "Row filter:", {{"None", 0}, {"Sub", 1}, {"Paeth", 2}, {"Adaptive", 3}},
                        int(p.PNG_FILTER));
  VARDO_BIND_COMBO(PngFilter, p.PNG_FILTER = uint8_t(v.toInt()));
  PngCompression = MakeSpin(form, "Compression (0-9):", 0, 9, p.PNG_COMPRESSION);
  VARDO_BIND_SPIN(PngCompression, p.PNG_COMPRESSION = v);
}

void TIOSaveOptionsDialog::BuildTga() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepTGA, "Targa")->layout());
  const TIOParamsVals& p = *params_;
  TgaColors = DepthCombo(form);
  TgaCompressed = MakeCheck(form, "Run-length compression", p.TGA_COMPRESSED);
  VARDO_BIND_CHECK(TgaCompressed, p.TGA_COMPRESSED = on);
  TgaDescriptor = MakeText(form, "Description:", p.TGA_DESCRIPTOR);
  VARDO_BIND_TEXT(TgaDescriptor, p.TGA_DESCRIPTOR = v);
  TgaAuthor = MakeText(form, "Author:", p.TGA_AUTHOR);
  VARDO_BIND_TEXT(TgaAuthor, p.TGA_AUTHOR = v);
  TgaImageName = MakeText(form, "Picture name:", p.TGA_IMAGENAME);
  VARDO_BIND_TEXT(TgaImageName, p.TGA_IMAGENAME = v);
}

// Serves either the JP2 or the code-stream page, never both, since the constructor builds only one
// of them. The rate is clamped into 0.01..1.0 for display.
void TIOSaveOptionsDialog::BuildJpeg2000(uint16_t page, const QString& title) {
  auto* form = static_cast<QFormLayout*>(AddPage(page, title)->layout());
  const TIOParamsVals& p = *params_;
  J2kRate = new QDoubleSpinBox;
  J2kRate->setRange(0.01, 1.0);
  J2kRate->setSingleStep(0.05);
  J2kRate->setDecimals(2);
  J2kRate->setValue(std::clamp(p.J2000_RATE, 0.01, 1.0));
  J2kRate->setToolTip("1 keeps every detail; smaller rates make smaller files");
  form->addRow("Rate:", J2kRate);
  // Bound by hand because the binding macros cover QSpinBox only, not QDoubleSpinBox.
  connect(J2kRate, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    params_->J2000_RATE = v;
    Changed();
  });
  J2kColorSpace = MakeCombo(form, "Colour space:", {{"Grey", 0}, {"RGB", 1}, {"YCbCr", 2}}, int(p.J2000_COLORSPACE));
  VARDO_BIND_COMBO(J2kColorSpace, p.J2000_COLORSPACE = uint8_t(v.toInt()));
}

// One combo sets both depth fields: (1, 1) for PBM, (8, 1) for PGM, (8, 3) for PPM.
void TIOSaveOptionsDialog::BuildPxm() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepPXM, "PBM / PGM / PPM")->layout());
  PxmKind = MakeCombo(form, "Kind:",
                      {{"Black and white (PBM)", Pair(1, 1)},
                       {"Grey (PGM)", Pair(8, 1)},
                       {"Colour (PPM)", Pair(8, 3)}},
                      PairOf(*params_));
  VARDO_BIND_COMBO(PxmKind, SetPair(p, v));
}

// Width and height are pointers to members, so PS and PDF share this code, each writing its own
// paper fields; the size label and the units combo are returned through references.
QComboBox* TIOSaveOptionsDialog::PaperCombo(QFormLayout* form, int TIOParamsVals::*width,
                                            int TIOParamsVals::*height, QLabel*& dimensions, QComboBox*& units) {
  std::vector<TChoice> papers;
  for (const TPaper& paper : kPapers) papers.push_back({paper.name, QVariant(QPoint(paper.width, paper.height))});
  // A page size matching no entry appears as "Other", and its dimensions are still shown from the
  // stored point pair.
  QComboBox* combo = MakeCombo(form, "Paper:", papers, QVariant(QPoint((*params_).*width, (*params_).*height)));
  dimensions = new QLabel;
  form->addRow("Size:", dimensions);
  const TIEDialogsMeasureUnit unit = io_.DialogsMeasureUnit;
  // Both the fixed and the selectable centimetre settings default to cm; a units combo exists only
  // for the two selectable settings.
  const bool cm = unit == ieduCm || unit == ieduSelectableDefCm;
  units = nullptr;
  if (unit == ieduSelectableDefInches || unit == ieduSelectableDefCm)
    units = MakeCombo(form, "Units:", {{"Inches", 0}, {"Centimetres", 1}}, cm ? 1 : 0);
  // Recomputes the size text from the current paper and unit, using the dialog's locale for the
  // decimal separator; it does not touch params_.
  auto show = [this, combo, dimensions, units, cm] {
    const bool inCm = units ? units->currentData().toInt() == 1 : cm;
    dimensions->setText(PaperDimensions(locale(), combo->currentData().toPoint(), inCm));
  };
  show();
  if (units) connect(units, &QComboBox::currentIndexChanged, this, show);
  // Only a paper change writes parameters; switching units just redraws the label.
  connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, width, height, show] {
    const QPoint size = combo->currentData().toPoint();
    (*params_).*width = size.x();
    (*params_).*height = size.y();
    show();
    Changed();
  });
  return combo;
}

// PostScript compression codes follow the captions; paper size and title come from the shared
// helpers.
void TIOSaveOptionsDialog::BuildPs() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepPS, "PostScript")->layout());
  const TIOParamsVals& p = *params_;
  PsPaperSize =
      PaperCombo(form, &TIOParamsVals::PS_PAPERWIDTH, &TIOParamsVals::PS_PAPERHEIGHT, PsPaperDimensions, PsUnits);
  PsCompression = MakeCombo(form, "PostScript compression:",
                            {{"Run-length", 0}, {"CCITT Group 4 (black and white)", 1},
                             {"CCITT Group 3 2D (black and white)", 2}, {"JPEG", 3}},
                            int(p.PS_COMPRESSION));
  VARDO_BIND_COMBO(PsCompression, p.PS_COMPRESSION = uint8_t(v.toInt()));
  PsTitle = MakeText(form, "Title:", p.PS_TITLE);
  VARDO_BIND_TEXT(PsTitle, p.PS_TITLE = v);
}

// PDF uses its own numbering for compression (0 none to 5 LZW), different from PostScript's, so
// the two combos are separate.
void TIOSaveOptionsDialog::BuildPdf() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepPDF, "PDF")->layout());
  const TIOParamsVals& p = *params_;
  PdfPaperSize = PaperCombo(form, &TIOParamsVals::PDF_PAPERWIDTH, &TIOParamsVals::PDF_PAPERHEIGHT,
                            PdfPaperDimensions, PdfUnits);
  PdfCompression = MakeCombo(form, "PDF compression:",
                             {{"None", 0}, {"Run-length", 1}, {"CCITT Group 4 (black and white)", 2},
                              {"CCITT Group 3 2D (black and white)", 3}, {"JPEG", 4}, {"LZW", 5}},
                             int(p.PDF_COMPRESSION));
  VARDO_BIND_COMBO(PdfCompression, p.PDF_COMPRESSION = uint8_t(v.toInt()));
  PdfTitle = MakeText(form, "Title:", p.PDF_TITLE);
  VARDO_BIND_TEXT(PdfTitle, p.PDF_TITLE = v);
  PdfAuthor = MakeText(form, "Author:", p.PDF_AUTHOR);
  VARDO_BIND_TEXT(PdfAuthor, p.PDF_AUTHOR = v);
}

// Edits only the first icon entry. Choosing a size makes it square and zeroes the second size
// entry; the colour count goes to ICO_BITCOUNTS[0].
void TIOSaveOptionsDialog::BuildIco() {
  auto* form = static_cast<QFormLayout*>(AddPage(iepICO, "Icon")->layout());
  const TIOParamsVals& p = *params_;
  IcoSize = MakeCombo(form, "Size:",
                      {{"16 x 16", 16}, {"24 x 24", 24}, {"32 x 32", 32}, {"48 x 48", 48}, {"64 x 64", 64},
                       {"128 x 128", 128}},
                      p.ICO_SIZES[0].Width);
  VARDO_BIND_COMBO(IcoSize, {
    p.ICO_SIZES[0] = TIEIcoSize{v.toInt(), v.toInt()};
    p.ICO_SIZES[1] = TIEIcoSize{0, 0};
  });
  IcoColors = MakeCombo(form, "Colours:",
                        {{"2 colours (1 bit)", 1},
                         {"16 colours (4 bits)", 4},
                         {"256 colours (8 bits)", 8},
                         {"True colour (24 bits)", 24},
                         {"True colour with transparency (32 bits)", 32}},
                        p.ICO_BITCOUNTS[0]);
  VARDO_BIND_COMBO(IcoColors, p.ICO_BITCOUNTS[0] = v.toInt());
}

// Used by the TIFF, BMP, PCX, PNG and Targa pages, each with its own combo over the same shared
// depth fields.
QComboBox* TIOSaveOptionsDialog::DepthCombo(QFormLayout* form) {
  QComboBox* combo = MakeCombo(form, "Colours:",
                               {{"2 colours (1 bit)", Pair(1, 1)},
                                {"16 colours (4 bits)", Pair(4, 1)},
                                {"256 colours (8 bits)", Pair(8, 1)},
                                {"True colour (24 bits)", Pair(8, 3)}},
                               PairOf(*params_));
  VARDO_BIND_COMBO(combo, SetPair(p, v));
  return combo;
}

#undef VARDO_BIND_COMBO
#undef VARDO_BIND_CHECK
#undef VARDO_BIND_SPIN
#undef VARDO_BIND_TEXT

// A tab index of -1 (no pages) or one past the recorded pages gives ioUnknown.
TIEFormatId TIOSaveOptionsDialog::PreviewFormat() const {
  const int tab = Pages->currentIndex();
  return tab >= 0 && size_t(tab) < pageOfTab_.size() ? FormatOfPage(pageOfTab_[size_t(tab)]) : ioUnknown;
}

void TIOSaveOptionsDialog::UpdatePreview() {
  // Stopping the timer keeps a pending debounce from requesting the same preview again.
  previewTimer_->stop();
  const TIEFormatId id = PreviewFormat();
  TIEBitmap* picture = io_.IEBitmap();
  // With no picture, an empty one, or an unmapped page, any running job is cancelled and the
  // preview area is cleared.
  if (!picture || picture->GetWidth() <= 0 || id == ioUnknown) {
    preview_.Cancel();
    previewSize_ = -1;
    PreviewImage->clear();
    PreviewSizeLabel->clear();
    ShowComputing(false);
    return;
  }
  auto job = std::make_shared<TPreviewJob>();
  job->format = id;
  // The job gets its own copy of the parameters, so edits made while it runs affect only the next
  // request.
  job->params.Assign(*params_);
  job->source = source_;
  job->saveSteps = saveSteps_;
  job->box = PreviewImage->size() - QSize(4, 4);
  ShowComputing(true);
  // The deliver function may run after the dialog is gone; the QPointer turns it into a no-op
  // then.
  QPointer<TIOSaveOptionsDialog> self(this);
  preview_.Request([job, self](const std::atomic<bool>& cancelled) -> TNewestWork::TDeliver {
    ComputePreview(*job, cancelled);
    return [job, self] {
      if (!self) return;
      self->previewSize_ = job->size;
      // A size of 0 or more is shown in the dialog's locale; -1 shows the failure text, which is
      // empty when the job found no picture.
      if (job->size >= 0)
        self->PreviewSizeLabel->setText("File size: " + self->locale().toString(qlonglong(job->size)) + " bytes");
      else
        self->PreviewSizeLabel->setText(job->failure);
      if (!job->shown.isNull()) self->PreviewImage->setPixmap(QPixmap::fromImage(job->shown));
      // The busy sign stays while a debounce is pending or another job runs, and is hidden only
      // when neither is.
      if (!self->previewTimer_->isActive()) self->ShowComputing(self->preview_.Busy());
    };
  });
}

// A pending debounce counts as computing, since a request is about to start.
bool TIOSaveOptionsDialog::PreviewComputing() const { return preview_.Busy() || previewTimer_->isActive(); }

// Returns true when the preview settled within boundMs milliseconds, and false when the bound ran
// out first.
bool TIOSaveOptionsDialog::WaitForPreview(int boundMs) {
  QElapsedTimer timer;
  timer.start();
  WaitPumping([&] { return !PreviewComputing() || timer.elapsed() >= boundMs; }, 5);
  return !PreviewComputing();
}

void TIOSaveOptionsDialog::ShowComputing(bool on) {
  PreviewBusy->setVisible(on);
  PreviewImage->setCursor(on ? Qt::BusyCursor : Qt::ArrowCursor);
  // Turning the sign off leaves the label as it is, since the deliver function or UpdatePreview
  // has already set or cleared it.
  if (on) PreviewSizeLabel->setText("File size: computing...");
}
