/*
 * Scales and rotates an object held as a single picture: its colour in the left half, and its
 * transparency as grey in the right half. Both operations split the object into two 24-bit halves,
 * treat each half the same way, and join them again side by side. The dialog reads the object from
 * the host's object clipboard each time. Its preview shows only the turn, drawn on white; OK
 * applies the scale and the turn, writes the object back and shows it.
 */
#include "dialogs/redefine_object_window.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "dialogs/dialog_host.h"
#include "dialogs/dialog_protocol.h"
#include "dialogs/up_down.h"
#include "imaging/imaging_proc.h"
#include "pixel/pixlib.h"
#include "platform/ui/dialog_keys.h"

namespace {

constexpr int kPanelWidth = 200;
constexpr int kPanelHeight = 160;


// The two halves of a side-by-side picture as separate 24-bit pictures.
void SplitHalves(const TBitmap& object, TBitmap& colour, TBitmap& alpha) {
  // The halving is an integer one, so an odd width drops the last column. For example, width 7
  // gives halves of 3, and the seventh column is not copied.
  const int w = object.Width() / 2, h = object.Height();
  colour.SetPixelFormat(pf24bit);
  alpha.SetPixelFormat(pf24bit);
  colour.SetSize(w, h);
  alpha.SetSize(w, h);
  // The work is done on a 24-bit copy, so the caller's object keeps its format. The scanline
  // copies below count 3 bytes per pixel.
  TBitmap source;
  source.Assign(object);
  source.SetPixelFormat(pf24bit);
  for (int y = 0; y < h; ++y) {
    std::copy_n(source.ScanLine(y), size_t(w) * 3, colour.ScanLine(y));
    std::copy_n(source.ScanLine(y) + size_t(w) * 3, size_t(w) * 3, alpha.ScanLine(y));
  }
  colour.Changed();
  alpha.Changed();
}

void JoinHalves(const TBitmap& colour, const TBitmap& alpha, TBitmap& object) {
  // The sizes come from the colour half only; the alpha half must be the same size for the row
  // copies to fit.
  const int w = colour.Width(), h = colour.Height();
  object.SetPixelFormat(pf24bit);
  object.SetSize(w * 2, h);
  for (int y = 0; y < h; ++y) {
    std::copy_n(colour.ScanLine(y), size_t(w) * 3, object.ScanLine(y));
    std::copy_n(alpha.ScanLine(y), size_t(w) * 3, object.ScanLine(y) + size_t(w) * 3);
  }
  object.Changed();
}

}  // namespace

void ResizeObject(TBitmap& object, int halfWidth, int height, int filter) {
  // Any size below 1, an object narrower than 2 pixels, or a filter number outside the enum
  // returns at once and leaves the object unchanged.
  if (object.Width() < 2 || halfWidth < 1 || height < 1 || filter < orBilinear || filter > orMitchell) return;
  TBitmap colour, alpha;
  SplitHalves(object, colour, alpha);
  if (filter == orBilinear) {
    Tmypix pix;
    pix.ResizeBilinear(colour, halfWidth, height);
    pix.ResizeBilinear(alpha, halfWidth, height);
  } else {
    // Indexed by the TObjectResizeFilter number. Entry 0 is never read, because orBilinear takes
    // the branch above.
    static constexpr TResampleFilter kResample[] = {rfNone, rfTriangle, rfHermite, rfLanczos3, rfBSpline, rfMitchell};
    ResampleBitmap(colour, halfWidth, height, kResample[filter]);
    ResampleBitmap(alpha, halfWidth, height, kResample[filter]);
  }
  JoinHalves(colour, alpha, object);
}

void RotateObject(TBitmap& object, double angle) {
  if (object.Width() < 2) return;
  TBitmap colour, alpha;
  SplitHalves(object, colour, alpha);
  // Clockwise for a positive angle: the processing component turns the other
  // way. Antialiased on a canvas grown to the rotated bounds, new corners black.
  const auto rotate = [angle](TBitmap& half) {
    TImagingProc proc(nullptr);
    proc.AutoUndo = false;
    proc.SetAttachedBitmap(&half);
    proc.Rotate(-angle, true, 1, clBlack);
    proc.SetAttachedBitmap(nullptr);
    // Back to 24-bit, because JoinHalves copies 3 bytes per pixel.
    half.SetPixelFormat(pf24bit);
  };
  rotate(colour);
  // The transparency turned inverted, so that its new corners come out 255
  // (invisible).
  Tmypix pix;
  pix.Negative(alpha, 0, 0, alpha.Width(), alpha.Height());
  rotate(alpha);
  // Negating twice gives back the original grey of every pixel inside the object; only the
  // uncovered corners end up 255.
  pix.Negative(alpha, 0, 0, alpha.Width(), alpha.Height());
  JoinHalves(colour, alpha, object);
}

TRedefineObjectWindow::TRedefineObjectWindow(TDialogHost& host, QWidget* owner)
    : QDialog(owner ? owner : host.MainWindow()), Host(host) {
  setObjectName("Form4");
  setWindowTitle("Redefine object");
  setAttribute(Qt::WA_DeleteOnClose);
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName("UpDown1");
  // A scale of 0 is allowed. Its sizes round to 0, and ResizeObject refuses them, so the object
  // keeps its size.
  UpDown1->setRange(0, 300);
  UpDown1->setValue(100);
  UpDown1->setSuffix(" %");
  auto* angle = new TStepSpinBox(this);
  // Only the angle's steps refresh the preview; the scale has no handler, which fits a preview
  // that shows only the turn.
  angle->OnStep = [this] { UpdatePreview(); };
  UpDown2 = angle;
  UpDown2->setObjectName("UpDown2");
  UpDown2->setRange(-180, 180);
  UpDown2->setSuffix(" degrees");
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(kPanelWidth, kPanelHeight);
  Image1->setFrameShape(QFrame::StyledPanel);
  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  SetDialogButtons(this, OKBtn, nullptr);
  auto* fields = new QFormLayout;
  fields->addRow("Scale by :", UpDown1);
  fields->addRow("Rotate of :", UpDown2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(Image1);
  layout->addWidget(OKBtn, 0, Qt::AlignRight);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  Host.AdjustFormToScreen(this, 800, 600);
}

void TRedefineObjectWindow::UpdatePreview() {
  preview_.SetPixelFormat(pf24bit);
  preview_.SetSize(kPanelWidth, kPanelHeight);
  // The panel is cleared to white on every refresh, before the object is drawn on it.
  for (int y = 0; y < kPanelHeight; ++y) std::fill_n(preview_.ScanLine(y), size_t(kPanelWidth) * 3, uint8_t(255));
  TBitmap object;
  Host.LoadObjectClipboard(object);
  if (object.Width() >= 2 && object.Height() >= 1) {
    object.SetPixelFormat(pf24bit);
    // Each half is stretched to exactly the panel's size, whatever the object's proportions,
    // before it is turned.
    ResampleBitmap(object, kPanelWidth * 2, kPanelHeight, rfNone);
    RotateObject(object, UpDown2->value());
    // The offsets centre the first half on the panel. A turn makes the halves larger than the
    // panel, so the offsets then come out negative.
    const int x = (kPanelWidth - object.Width() / 2) / 2, y = (kPanelHeight - object.Height()) / 2;
    Host.PixelLib().DrawSideBySideLayer(preview_, object, 0, x, y, pbmNormal, true);
  }
  QImage image(kPanelWidth, kPanelHeight, QImage::Format_RGB32);
  for (int y = 0; y < kPanelHeight; ++y) {
    const uint8_t* s = preview_.ScanLine(y);
    QRgb* d = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The scanlines hold blue, green, red, so the bytes are reversed into qRgb.
    for (int x = 0; x < kPanelWidth; ++x, s += 3) d[x] = qRgb(s[2], s[1], s[0]);
  }
  Image1->setPixmap(QPixmap::fromImage(image));
}

void TRedefineObjectWindow::OKBtnClick() {
  const int scale = UpDown1->value(), angle = UpDown2->value();
  // At 100 % and 0 degrees the clipboard is neither read nor written.
  if (scale != 100 || angle != 0) {
    TBitmap object;
    Host.LoadObjectClipboard(object);
    if (object.Width() >= 2) {
      object.SetPixelFormat(pf24bit);
      // A size that rounds to nothing is ResizeObject's to refuse: it keeps the object.
      if (scale != 100)
        ResizeObject(object, Round(object.Width() / 2 * scale / 100.0), Round(object.Height() * scale / 100.0),
                     kRedefineObjectFilter);
      if (angle != 0) RotateObject(object, angle);
      Host.SaveObjectClipboard(object);
      Host.ShowCurrentObject(object);
    }
  }
  // The dialog is accepted even when the clipboard held no usable object.
  accept();
}
