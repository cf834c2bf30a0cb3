/*
 * Shows a picture on a scaled model of the printer's page and prints it from there.
 * ShowPrintPreview keeps a 24-bit copy in stored_. BuildPrintBitmap turns that into printBitmap_,
 * tiled when copies are asked for and gamma-corrected when that is asked for. UpdatePreview draws
 * printBitmap_ shrunk into Image1 on the white PrintPanel, with Bevel1 framing the printable area.
 * UpdatePrintRect maps Image1's place and size back into printRect_ in printer pixels. Every
 * computation first refreshes m_ with GetPrinterMetrics, because Kx and Ky (printer pixels per
 * panel pixel) and the orientation come from it. UpdatePreview must run before UpdatePrintRect,
 * since the rectangle is read from Image1's size.
 */
#include "dialogs/print_picture_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "dialogs/dialog_host.h"
#include "dialogs/document_dialog_host.h"
#include "dialogs/radio_group.h"
#include "pixel/pixlib.h"
#include "platform/bitmap_qimage.h"
#include "platform/canvas.h"
#include "platform/limits.h"
#include "platform/units.h"
#include "platform/ui/printer.h"
#include "platform/ui/dialog_keys.h"

namespace {

// Millimetres per inch, single precision as the layout works with it.
constexpr float kMillimetresPerInch = 25.4f;
// The page area of the dialog, in screen pixels.
constexpr int kPanelWidth = 470;
constexpr int kPanelHeight = 460;


QString OneDecimal(double v) { return QString::number(v, 'f', 1); }

// A box that lets a number above its maximum be typed (Qt would drop the
// keystroke, turning a typed 900 into 90) and holds it at the maximum when
// the typing ends, as one below the minimum is held at the minimum.
class TTypedRangeSpinBox : public QDoubleSpinBox {
 public:
  using QDoubleSpinBox::QDoubleSpinBox;
  // QDoubleSpinBox::validate rejects text above the maximum outright. Reporting it as Intermediate
  // keeps the keystroke, and fixup later holds the value at the maximum.
  QValidator::State validate(QString& text, int& pos) const override {
    const QValidator::State state = QDoubleSpinBox::validate(text, pos);
    return state == QValidator::Invalid && AboveMaximum(text) ? QValidator::Intermediate : state;
  }
  void fixup(QString& text) const override {
    if (AboveMaximum(text))
      text = textFromValue(maximum());
    else
      QDoubleSpinBox::fixup(text);
  }

 private:
  // Parses with the box's own locale, so a decimal comma is read the way the box shows it. Text
  // that is not a number gives false, and the base class's handling stays in force.
  bool AboveMaximum(const QString& text) const {
    bool ok = false;
    const double typed = locale().toDouble(text.trimmed(), &ok);
    return ok && typed > maximum();
  }
};

}  // namespace

QString PrintedSizeText(int width, int height, int dpiX, int dpiY) {
  return "Width: " + OneDecimal(PixelsToMillimetres(width, dpiX)) + " mm" + "   Height: " +
         OneDecimal(PixelsToMillimetres(height, dpiY)) + " mm";
}

// Each count is how many whole copies fit on the panel. A ratio above 1e6 is capped before the int
// conversion so it cannot overflow. For a 331-pixel panel and a 70-pixel copy, 4.7 truncates to 4.
// A zero or negative copy size gives 1.
void PrintCopies(int w, int h, double copyWidth, double copyHeight, int panelWidth, int panelHeight, int& across,
                 int& down) {
  across = copyWidth > 0 ? std::max(1, int(std::min(panelWidth / copyWidth, 1e6))) : 1;
  down = copyHeight > 0 ? std::max(1, int(std::min(panelHeight / copyHeight, 1e6))) : 1;
  // Fewer copies rather than a print picture that cannot be made.
  while ((across > 1 || down > 1) && !PictureSizeAllowed(int64_t(across) * w, int64_t(down) * h)) {
    if (across >= down && across > 1)
      --across;
    else
      --down;
  }
}

TPrintPictureDialog::TPrintPictureDialog(TDialogHost& host, TDocumentDialogHost& document, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(host), doc_(document) {
  setObjectName("Form26");
  setWindowTitle("Print Picture");
  // The dialog is deleted once it is closed; closeEvent does the cleanup before that.
  setAttribute(Qt::WA_DeleteOnClose);

  // Item 0 ("Vertical") means portrait and item 1 means landscape, as GetPrinterMetrics reads
  // them.
  RadioGroup1 = new TRadioGroup("", {"Vertical", "Horizontal"}, this, 2);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->SetItemIndex(0);
  SpinEdit_Scale = new TTypedRangeSpinBox(this);
  SpinEdit_Scale->setObjectName("SpinEdit_Scale");
  // Scale is a percentage, so 100 prints at the picture's own resolution.
  SpinEdit_Scale->setRange(1, 400);
  SpinEdit_Scale->setSingleStep(0.5);
  SpinEdit_Scale->setDecimals(2);
  SpinEdit_Scale->setValue(100);
  SpinEdit_DPI = new TTypedRangeSpinBox(this);
  SpinEdit_DPI->setObjectName("SpinEdit_DPI");
  SpinEdit_DPI->setRange(50, 600);
  SpinEdit_DPI->setDecimals(0);
  SpinEdit_DPI->setValue(100);
  SpinXPos = new QSpinBox(this);
  SpinXPos->setObjectName("SpinXPos");
  spinYPos = new QSpinBox(this);
  spinYPos->setObjectName("spinYPos");
  for (QSpinBox* s : {SpinXPos, spinYPos}) s->setRange(-30000, 30000);
  CheckBox_CorrectGamma = new QCheckBox("Correct Gamma", this);
  CheckBox_CorrectGamma->setObjectName("CheckBox_CorrectGamma");
  CheckBox_MultiplePictures = new QCheckBox("Multiple Copies", this);
  CheckBox_MultiplePictures->setObjectName("CheckBox_MultiplePictures");

  // Panel1 is the grey workspace of fixed size. PrintPanel, the white page, is sized and centred
  // inside it by RadioGroup1Click.
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedSize(kPanelWidth, kPanelHeight);
  Panel1->setAutoFillBackground(true);
  QPalette workspace = Panel1->palette();
  workspace.setColor(QPalette::Window, QColor(128, 128, 128));
  Panel1->setPalette(workspace);
  PrintPanel = new QWidget(Panel1);
  PrintPanel->setObjectName("PrintPanel");
  PrintPanel->setAutoFillBackground(true);
  QPalette white = PrintPanel->palette();
  white.setColor(QPalette::Window, Qt::white);
  PrintPanel->setPalette(white);
  PaperLabel = new QLabel("A4 Paper", PrintPanel);
  PaperLabel->setObjectName("PaperLabel");
  PaperLabel->setStyleSheet("color: rgb(128, 128, 128)");
  PaperLabel->move(4, 2);
  Bevel1 = new QFrame(PrintPanel);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  // The frame lets mouse presses through, so it never blocks a drag.
  Bevel1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Image1 = new QLabel(PrintPanel);
  Image1->setObjectName("Image1");
  Image1->setCursor(Qt::OpenHandCursor);
  // Presses, moves and releases on the picture are taken in eventFilter to drag it.
  Image1->installEventFilter(this);

  BitBtn2 = new QPushButton("Print", this);
  BitBtn1 = new QPushButton("Exit", this);
  BitBtn4 = new QPushButton("Fit", this);
  BitBtn3 = new QPushButton("Center", this);
  BitBtn5 = new QPushButton("Settings..", this);
  StatusBar1 = new QLabel(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setFrameShape(QFrame::StyledPanel);

  auto* fields = new QGridLayout;
  fields->addWidget(RadioGroup1, 0, 0, 1, 2);
  fields->addWidget(new QLabel("Scale %", this), 1, 0);
  fields->addWidget(SpinEdit_Scale, 1, 1);
  fields->addWidget(new QLabel("PPI", this), 2, 0);
  fields->addWidget(SpinEdit_DPI, 2, 1);
  fields->addWidget(new QLabel("Left (mm)", this), 3, 0);
  fields->addWidget(SpinXPos, 3, 1);
  fields->addWidget(new QLabel("Top (mm)", this), 4, 0);
  fields->addWidget(spinYPos, 4, 1);
  fields->addWidget(CheckBox_CorrectGamma, 5, 0, 1, 2);
  fields->addWidget(CheckBox_MultiplePictures, 6, 0, 1, 2);
  fields->addWidget(BitBtn4, 7, 0);
  fields->addWidget(BitBtn3, 7, 1);
  fields->addWidget(BitBtn5, 8, 0, 1, 2);
  fields->setRowStretch(9, 1);
  fields->addWidget(BitBtn2, 10, 0);
  fields->addWidget(BitBtn1, 10, 1);
  auto* body = new QHBoxLayout;
  body->addLayout(fields);
  body->addWidget(Panel1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(StatusBar1);
  resize(742, 506);

  // FormCreate.
  host_.AdjustFormToScreen(this, 800, 600);
  // A single border: the scaled client size is the size.
  setFixedSize(size());
  // Paired with EnableMainWindows in closeEvent.
  host_.DisableMainWindows();

  RadioGroup1->OnClick = [this] { RadioGroup1Click(); };
  connect(SpinEdit_Scale, &QDoubleSpinBox::valueChanged, this, [this] { SpinEdit_ScaleChange(); });
  connect(SpinEdit_DPI, &QDoubleSpinBox::valueChanged, this, [this] { SpinEdit_DPIChange(); });
  // A number typed outside the box's range is taken at the nearest limit
  // (20 gives 50) rather than dropped.
  if (auto* edit = SpinEdit_DPI->findChild<QLineEdit*>())
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
      // The raw text is kept so that editingFinished can clamp a number the box itself would not
      // accept.
      typedDpi_ = text;
      // Text the box holds back (empty, or below its range) reaches the
      // document at once, as any other change does.
      if (!SpinEdit_DPI->hasAcceptableInput()) SpinEdit_DPIChange();
    });
  // Clamps the typed number to the box's range, so 900 becomes 600 and 20 becomes 50. The text is
  // cleared first, so a later finish without typing applies nothing. setValue only signals
  // valueChanged when the value actually differs.
  connect(SpinEdit_DPI, &QDoubleSpinBox::editingFinished, this, [this] {
    bool ok = false;
    const double typed = typedDpi_.toDouble(&ok);
    typedDpi_.clear();
    if (ok) SpinEdit_DPI->setValue(std::clamp(typed, SpinEdit_DPI->minimum(), SpinEdit_DPI->maximum()));
  });
  // The position boxes move the picture when the mouse button comes up on
  // them, not at every step of a held arrow.
  SpinXPos->installEventFilter(this);
  spinYPos->installEventFilter(this);
  connect(CheckBox_CorrectGamma, &QCheckBox::toggled, this, [this] { CheckBox_CorrectGammaClick(); });
  connect(CheckBox_MultiplePictures, &QCheckBox::toggled, this, [this] { CheckBox_MultiplePicturesClick(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { FitToPage(); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { PrintPicture(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
  // Return stays unmarked: typing a position and pressing it must not print.
  SetDialogButtons(this, nullptr, BitBtn1);
}

TPrintPictureDialog::~TPrintPictureDialog() {
  // The children go after this part of the window: they report to it no more.
  Image1->removeEventFilter(this);
  SpinXPos->removeEventFilter(this);
  spinYPos->removeEventFilter(this);
}

// For example, a physical width of 4960 on a 331-pixel page gives about 15. The max(1) keeps a
// zero-width panel from dividing by zero.
double TPrintPictureDialog::Kx() const { return double(m_.PhysicalWidth) / std::max(1, PrintPanel->width()); }
double TPrintPictureDialog::Ky() const { return double(m_.PhysicalHeight) / std::max(1, PrintPanel->height()); }

TPrintMetrics TPrintPictureDialog::GetPrinterMetrics() {
  TPrinter& printer = Printer();
  // The orientation first: every figure below belongs to it, so the
  // printable frame always fits the page.
  printer.SetOrientation(RadioGroup1->ItemIndex() == 1 ? poLandscape : poPortrait);
  TPrintMetrics m;
  m.PhysicalWidth = printer.PhysicalWidth();
  m.PhysicalHeight = printer.PhysicalHeight();
  m.DpiX = printer.DpiX();
  m.DpiY = printer.DpiY();
  m.PageWidth = printer.PageWidth();
  m.PageHeight = printer.PageHeight();
  // When the printer reports a size or resolution below 1, the defaults are used instead (1000 x
  // 1000 at 100 dpi, all of it printable). No later division then sees a zero.
  if (m.PhysicalWidth < 1 || m.PhysicalHeight < 1 || m.DpiX < 1 || m.DpiY < 1) {
    m = TPrintMetrics{};
  } else {
    m.Left = printer.OffsetX();
    m.Top = printer.OffsetY();
    m.Right = m.Left + m.PageWidth;
    m.Bottom = m.Top + m.PageHeight;
  }
  // Stored as well as returned, because Kx, Ky and every layout step read m_.
  m_ = m;
  return m;
}

// busy_ stops the UpdatePreview calls inside RadioGroup1Click, so the preview is drawn once after
// the orientation is settled.
void TPrintPictureDialog::ShowPrintPreview(const TBitmap& bitmap) {
  stored_.Assign(bitmap);
  if (stored_.PixelFormat() != pf24bit) stored_.SetPixelFormat(pf24bit);
  busy_ = true;
  BuildPrintBitmap(printBitmap_);
  Image1->move(0, 0);
  {
    // Blocked so that loading the document's resolution into the box does not write it straight
    // back through SpinEdit_DPIChange.
    const QSignalBlocker quiet(SpinEdit_DPI);
    SpinEdit_DPI->setValue(doc_.PictureDpiX());
  }
  // A picture wider than it is tall switches to landscape; otherwise the group keeps its current
  // choice.
  if (bitmap.Width() > bitmap.Height()) RadioGroup1->SetItemIndex(1);
  RadioGroup1Click();
  busy_ = false;
  UpdatePreview();
  // Centres the picture in the frame but never left of or above the page's edge. A picture larger
  // than the page is then fitted.
  Image1->move(std::max(0, (Bevel1->width() - Image1->width()) / 2 + Bevel1->x()),
               std::max(0, (Bevel1->height() - Image1->height()) / 2 + Bevel1->y()));
  UpdatePrintRect();
  if (Image1->width() > PrintPanel->width() || Image1->height() > PrintPanel->height()) FitToPage();
  show();
}

void TPrintPictureDialog::BuildPrintBitmap(TBitmap& target) {
  target.Assign(stored_);
  GetPrinterMetrics();
  const int w = stored_.Width(), h = stored_.Height();
  // A copy's size on the panel is its pixels times the scale, converted to printer pixels by the
  // resolution ratio and then to panel pixels by Kx. For example, 1000 px at 100% and 100 ppi on a
  // 600 dpi printer is 6000 printer pixels, and 400 panel pixels at Kx 15.
  if (CheckBox_MultiplePictures->isChecked() && w > 0 && h > 0) {
    const double s = SpinEdit_Scale->value() / 100;
    const double fw = w * s / Kx() * m_.DpiX / std::max(1, doc_.PictureDpiX());
    const double fh = h * s / Ky() * m_.DpiY / std::max(1, doc_.PictureDpiY());
    int nx = 1, ny = 1;
    PrintCopies(w, h, fw, fh, PrintPanel->width(), PrintPanel->height(), nx, ny);
    target.SetSize(nx * w, ny * h);
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) target.Canvas().Draw(i * w, j * h, stored_);
  }
  // Gamma is applied after tiling, so every copy gets it.
  if (CheckBox_CorrectGamma->isChecked() && !target.Empty())
    host_.PixelLib().GammaRGB(target, 0, 0, target.Width(), target.Height(), 1.8, 2.2, 2.2, 2.2);
}

void TPrintPictureDialog::UpdatePreview() {
  if (busy_) return;
  GetPrinterMetrics();
  const double kx = Kx(), ky = Ky();
  // Printer pixels / dpi * 25.4 gives millimetres. For example, 4960 / 600 * 25.4 = 210.
  PaperLabel->setText(QString("Paper: %1 X %2")
                          .arg(Round(double(m_.PhysicalWidth) / m_.DpiX * 25.4))
                          .arg(Round(double(m_.PhysicalHeight) / m_.DpiY * 25.4)));
  PaperLabel->adjustSize();
  if (!printBitmap_.Empty()) {
    const double s = SpinEdit_Scale->value() / 100;
    // The same printed-size formula as the copies, at least 1 pixel each way.
    const int w = std::max(1, Round(printBitmap_.Width() * s / kx * m_.DpiX / std::max(1, doc_.PictureDpiX())));
    const int h = std::max(1, Round(printBitmap_.Height() * s / ky * m_.DpiY / std::max(1, doc_.PictureDpiY())));
    TBitmap b;
    b.Assign(printBitmap_);
    b.SetPixelFormat(pf24bit);
    host_.PixelLib().ResizeBilinear(b, w, h);
    TCanvas& c = b.Canvas();
    // Outlines the shrunk picture along its edge pixels with a default pen.
    c.Pen = TPen{};
    c.MoveTo(0, 0);
    c.LineTo(0, h - 1);
    c.LineTo(w - 1, h - 1);
    c.LineTo(w - 1, 0);
    c.LineTo(0, 0);
    Image1->setPixmap(QPixmap::fromImage(BitmapToQImage(b)));
    Image1->resize(w, h);
  }
  // The offset is rounded to whole printer pixels first, as in UpdatePrintRect, so the frame and
  // the print rectangle agree.
  const int left = Round(Round(m_.Left) / kx), top = Round(Round(m_.Top) / ky);
  Bevel1->setGeometry(left, top, Round(m_.Right / kx) - left, Round(m_.Bottom / ky) - top);
  // The paper's name over the frame's line, the picture over both.
  PaperLabel->raise();
  Image1->raise();
}

void TPrintPictureDialog::UpdatePrintRect() {
  GetPrinterMetrics();
  const double kx = Kx(), ky = Ky();
  // The inverse of the preview's mapping, taken relative to the printable origin. For example, x
  // 30, kx 15 and Left 100 give 350.
  printRect_.Left = Round(Image1->x() * kx - Round(m_.Left));
  printRect_.Top = Round(Image1->y() * ky - Round(m_.Top));
  printRect_.Right = Round(Image1->width() * kx) + printRect_.Left;
  printRect_.Bottom = Round(Image1->height() * ky) + printRect_.Top;
  StatusBar1->setText(PrintedSizeText(printRect_.Width(), printRect_.Height(), m_.DpiX, m_.DpiY));
  // The millimetre box is rewritten only when its value no longer maps to the picture's panel
  // position. This keeps whole-millimetre rounding from fighting a typed value. It shows the
  // distance from the page's edge: (100 + 350) * 25.4 / 600 = 19.05, so 19.
  if (Round(SpinXPos->value() / kMillimetresPerInch * m_.DpiX / kx) != Image1->x())
    SetXPosition((Round(m_.Left) + printRect_.Left) * kMillimetresPerInch / m_.DpiX);
  if (Round(spinYPos->value() / kMillimetresPerInch * m_.DpiY / ky) != Image1->y())
    SetYPosition((Round(m_.Top) + printRect_.Top) * kMillimetresPerInch / m_.DpiY);
}

void TPrintPictureDialog::FitToPage() {
  GetPrinterMetrics();
  if (printBitmap_.Empty() || Bevel1->width() < 1 || Bevel1->height() < 1) return;
  const double gx = double(printBitmap_.Width()) / Bevel1->width();
  const double gy = double(printBitmap_.Height()) / Bevel1->height();
  double f;
  // gx <= gy means height is the tighter side, so the printed height is made the printable height.
  // For example, 6800 / 2000 / 600 * 300 = 1.7, which is 170%.
  if (gx <= gy)
    f = double(m_.PageHeight) / printBitmap_.Height() / m_.DpiY * doc_.PictureDpiY();
  else
    f = double(m_.PageWidth) / printBitmap_.Width() / m_.DpiX * doc_.PictureDpiX();
  // Below 1% the box's minimum of 1 is taken. A changed value already redraws through
  // SpinEdit_ScaleChange; the calls that follow also cover an unchanged value and centre the
  // picture.
  SpinEdit_Scale->setValue(Trunc(f * 100) >= 1 ? f * 100 : 1);
  UpdatePreview();
  Image1->move((Bevel1->width() - Image1->width()) / 2 + Bevel1->x(),
               (Bevel1->height() - Image1->height()) / 2 + Bevel1->y());
  UpdatePrintRect();
}

bool TPrintPictureDialog::PrintPicture() {
  // Cancelling the setup dialog prints nothing and returns false.
  if (!ExecutePrinterSetupDialog(this)) return false;
  UpdatePrintRect();
  TBitmap b;
  // A fresh bitmap is built for the printer with the current settings; printBitmap_ itself is left
  // as it is.
  BuildPrintBitmap(b);
  UpdatePreview();
  TPrinter& printer = Printer();
  std::string error;
  if (!printer.BeginDoc("Vardo Redivivaroz")) {
    error = printer.LastError();
  } else {
    const QRect rect(printRect_.Left, printRect_.Top, printRect_.Width(), printRect_.Height());
    // A failed draw with no printer message still gets a message of its own.
    if (!printer.StretchDraw(rect, b)) error = printer.LastError().empty() ? "The picture could not be printed" : printer.LastError();
    // The document is ended also when drawing failed.
    if (!printer.EndDoc() && error.empty()) error = printer.LastError();
  }
  // A printer error goes to the program's error handler, as any other.
  if (!error.empty()) {
    doc_.ReportUnexpectedError(error);
    return false;
  }
  return true;
}

// Whole millimetres only; signals are held back while the value is set.
void TPrintPictureDialog::SetXPosition(double millimetres) {
  const QSignalBlocker quiet(SpinXPos);
  SpinXPos->setValue(Round(millimetres));
}

void TPrintPictureDialog::SetYPosition(double millimetres) {
  const QSignalBlocker quiet(spinYPos);
  spinYPos->setValue(Round(millimetres));
}

void TPrintPictureDialog::RadioGroup1Click() {
  GetPrinterMetrics();
  // The page model takes the panel's full height with the page's proportions. In portrait, 4960 /
  // 7016 * 460 gives 325 wide. The metrics already belong to the chosen orientation.
  const int H = Panel1->height();
  if (RadioGroup1->ItemIndex() == 1)
    PrintPanel->resize(H, Round(double(m_.PhysicalHeight) / m_.PhysicalWidth * H));
  else
    PrintPanel->resize(Round(double(m_.PhysicalWidth) / m_.PhysicalHeight * H), H);
  // A page wider than the panel is fitted across instead.
  if (PrintPanel->width() > Panel1->width()) {
    const double k = double(Panel1->width()) / PrintPanel->width();
    PrintPanel->resize(Panel1->width(), std::max(1, Round(PrintPanel->height() * k)));
  }
  PrintPanel->move((Panel1->width() - PrintPanel->width()) / 2, (Panel1->height() - PrintPanel->height()) / 2);
  UpdatePreview();
  // After a page change the picture is centred again.
  BitBtn3Click();
}

void TPrintPictureDialog::SpinEdit_ScaleChange() {
  UpdatePreview();
  UpdatePrintRect();
}

void TPrintPictureDialog::SpinEdit_DPIChange() {
  // What the box shows, which may be a number still being typed.
  const QLineEdit* edit = SpinEdit_DPI->findChild<QLineEdit*>();
  bool ok = edit == nullptr;
  // The edit's text is read rather than value(), because the box still holds its last accepted
  // value while out-of-range text is being typed.
  const double shown = edit ? SpinEdit_DPI->locale().toDouble(edit->text().trimmed(), &ok) : SpinEdit_DPI->value();
  if (!ok) {
    // No number in the box: the horizontal resolution stays and goes to the vertical one too.
    const int x = doc_.PictureDpiX();
    doc_.SetPictureDpi(x, x);
  } else {
    // A number typed above the box's range counts as its maximum.
    const int dpi = std::max(50, Round(std::min(shown, SpinEdit_DPI->maximum())));
    doc_.SetPictureDpi(dpi, dpi);
  }
  UpdatePreview();
  UpdatePrintRect();
}

void TPrintPictureDialog::CheckBox_CorrectGammaClick() {
  BuildPrintBitmap(printBitmap_);
  UpdatePreview();
}

void TPrintPictureDialog::CheckBox_MultiplePicturesClick() {
  BuildPrintBitmap(printBitmap_);
  UpdatePreview();
  if (CheckBox_MultiplePictures->isChecked()) {
    // The tiled picture starts at the printable area's top-left corner.
    Image1->move(Bevel1->x(), Bevel1->y());
    UpdatePrintRect();
  }
}

void TPrintPictureDialog::BitBtn3Click() {
  Image1->move(Round((Bevel1->width() - Image1->width()) / 2.0) + Bevel1->x(),
               Round((Bevel1->height() - Image1->height()) / 2.0) + Bevel1->y());
  UpdatePrintRect();
}

void TPrintPictureDialog::BitBtn5Click() {
  if (!ExecutePrinterSetupDialog(this)) return;
  // The page is laid out again for the chosen printer; the orientation stays
  // the one of "Vertical"/"Horizontal".
  RadioGroup1Click();
}

void TPrintPictureDialog::SpinXPosChange() {
  GetPrinterMetrics();
  // Millimetres become printer pixels, then panel pixels. For example, 19 / 25.4 * 600 / 15 =
  // 29.9, which rounds to 30.
  Image1->move(Round(SpinXPos->value() / kMillimetresPerInch * m_.DpiX / Kx()), Image1->y());
  UpdatePrintRect();
}

void TPrintPictureDialog::SpinYPosChange() {
  GetPrinterMetrics();
  Image1->move(Image1->x(), Round(spinYPos->value() / kMillimetresPerInch * m_.DpiY / Ky()));
  UpdatePrintRect();
}

void TPrintPictureDialog::closeEvent(QCloseEvent* event) {
  // closed_ makes the cleanup run once, even if the window is closed again.
  if (!closed_) {
    closed_ = true;
    stored_.SetSize(0, 0);
    printBitmap_.SetSize(0, 0);
    host_.EnableMainWindows();
    doc_.UpdateCaption();
  }
  event->accept();
}

bool TPrintPictureDialog::eventFilter(QObject* watched, QEvent* event) {
  // An arrow steps the box when it is pressed: at the release the value stands.
  if ((watched == SpinXPos || watched == spinYPos) && event->type() == QEvent::MouseButtonRelease) {
    // Returning false lets the spin box handle the release itself as well.
    watched == SpinXPos ? SpinXPosChange() : SpinYPosChange();
    return false;
  }
  if (watched != Image1) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      // Any mouse button picks the picture up.
      auto* e = static_cast<QMouseEvent*>(event);
      dragging_ = true;
      // Global positions are used because the picture moves under the cursor, which would shift
      // any position local to it.
      dragStart_ = e->globalPosition().toPoint();
      imageStart_ = Image1->pos();
      return true;
    }
    case QEvent::MouseMove:
      if (dragging_) {
        Image1->move(imageStart_ + static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragStart_);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (dragging_) {
        dragging_ = false;
        // The print rectangle and position boxes follow only at the end of the drag.
        UpdatePrintRect();
        return true;
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}
