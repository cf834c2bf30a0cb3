#include "dialogs/transform_selection_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <numbers>

#include "dialogs/dialog_host.h"
#include "dialogs/dialog_protocol.h"
#include "dialogs/lslider.h"
#include "imaging/imaging_proc.h"
#include "pixel/pixlib.h"
#include "platform/limits.h"
#include "platform/notice.h"
#include "platform/ui/message_box.h"
#include "platform/ui/dialog_keys.h"

namespace {

// A percentage far beyond any picture's need, so that sizes stay in range.
constexpr int64_t kMaxPercent = 1000000000;

// One side scaled (halves to even), kept within 1 .. the picture limit so
// that no size overflows. A new side of 0 (0 %) keeps the side, as the
// resampling takes a new size of 0.
int64_t ScaledSide(int side, int percent) {
  if (percent <= 0) return side;
  const double scaled = std::nearbyint(double(side) * double(percent) / 100.0);
  return int64_t(std::clamp(scaled, 1.0, double(kMaxPicturePixels)));
}

}  // namespace

void ScaledMaskSize(int w, int h, int percentX, int percentY, int& outW, int& outH) {
  int64_t sw = ScaledSide(w, percentX), sh = ScaledSide(h, percentY);
  if (double(sw) * double(sh) > double(kMaxPicturePixels)) {
    // Both sides shrink alike until the mask fits the limit.
    const double f = std::sqrt(double(kMaxPicturePixels) / (double(sw) * double(sh)));
    sw = std::max<int64_t>(1, int64_t(std::floor(double(sw) * f)));
    sh = std::max<int64_t>(1, int64_t(std::floor(double(sh) * f)));
    while (sw * sh > kMaxPicturePixels) (sw >= sh ? sw : sh) -= 1;
  }
  outW = int(std::min<int64_t>(sw, kMaxPicturePixels));
  outH = int(std::min<int64_t>(sh, kMaxPicturePixels));
}

bool AdaptToFramePercents(int maskW, int maskH, int picW, int picH, int& percentX, int& percentY) {
  if (maskW <= 0 || maskH <= 0 || picW <= 0 || picH <= 0) return false;
  double px = std::min<double>(kMaxPercent, std::max(1.0, std::nearbyint(double(picW) / maskW * 100)));
  double py = std::min<double>(kMaxPercent, std::max(1.0, std::nearbyint(double(picH) / maskH * 100)));
  // The scaled mask must stay within the shared picture limit.
  const auto pixels = [&](double x, double y) {
    return double(ScaledSide(maskW, int(x))) * double(ScaledSide(maskH, int(y)));
  };
  if (pixels(px, py) > double(kMaxPicturePixels)) {
    const double f = std::sqrt(double(kMaxPicturePixels) / pixels(px, py));
    px = std::max(1.0, std::floor(px * f));
    py = std::max(1.0, std::floor(py * f));
    while (pixels(px, py) > double(kMaxPicturePixels) && (px > 1 || py > 1)) (px >= py ? px : py) -= 1;
  }
  percentX = int(px);
  percentY = int(py);
  return true;
}

TTransformSelectionDialog::TTransformSelectionDialog(TDialogHost& host, QWidget* parent)
    : QDialog(parent ? parent : host.MainWindow(), Qt::Tool | Qt::WindowStaysOnTopHint), Host(host) {
  setObjectName("Form9");
  setWindowTitle("Transform Selection");
  setModal(false);
  const auto slider = [this](const char* name, int min, int max, int pos) {
    auto* s = new TLSlider(this);
    s->setObjectName(name);
    s->setFixedSize(260, 24);
    s->SetSliderWidth(13);
    s->SetSliderHeight(9);
    s->SetRange(min, max);
    s->SetSliderPos(pos);
    s->OnChanging = [this, s](QObject*, int&, TSlider) { LSliderChanging(s); };
    s->OnChange = [this, s](QObject*, int&, TSlider) { LSliderChange(s); };
    return s;
  };
  const auto label = [this](const char* name, const char* text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    return l;
  };
  LSlider1 = slider("LSlider1", 0, 300, 100);
  LSlider2 = slider("LSlider2", 0, 300, 100);
  LSlider3 = slider("LSlider3", -180, 180, 0);
  Label3 = label("Label3", "Width");
  Label4 = label("Label4", "Height");
  Label5 = label("Label5", "Rotate by");
  Label1 = label("Label1", "100 %");
  Label2 = label("Label2", "100 %");
  Label6 = label("Label6", "0 \u00b0");
  for (QLabel* l : {Label1, Label2, Label6}) l->setMinimumWidth(fontMetrics().horizontalAdvance("-180 \u00b0 "));
  CheckBox1 = new QCheckBox("Adapt to Frame", this);
  CheckBox1->setObjectName("CheckBox1");
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  SetDialogButtons(this, BitBtn1, nullptr);
  BitBtn1->setIcon(QIcon::fromTheme("dialog-ok"));
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

  auto* grid = new QGridLayout(this);
  int row = 0;
  for (auto [caption, value, s] : {std::tuple{Label3, Label1, LSlider1}, std::tuple{Label4, Label2, LSlider2},
                                   std::tuple{Label5, Label6, LSlider3}}) {
    grid->addWidget(caption, row, 0);
    grid->addWidget(value, row, 1, Qt::AlignRight);
    grid->addWidget(s, row + 1, 0, 1, 2);
    row += 2;
  }
  grid->addWidget(CheckBox1, row, 0);
  grid->addWidget(BitBtn1, row, 1, Qt::AlignRight);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  Host.AdjustFormToScreen(this, 800, 600);
}

TTransformSelectionDialog::~TTransformSelectionDialog() = default;

std::string TTransformSelectionDialog::MaskFile() const { return Host.InstanceTempFolder() + kSelectionMaskFile; }

void TTransformSelectionDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (QWidget* main = parentWidget()) {
    const QRect frame = main->frameGeometry();
    move(frame.left() + (frame.width() - width()) / 2, frame.top() + (frame.height() - height()) / 2);
  }
  Host.DisableMainWindows();
  // The selection before the change goes into the selection undo ring.
  Host.PushSelectionUndo();
  SelectionBounds = ::SelectionBounds(Host.SelectionMask(), Host.PictureWidth(), Host.PictureHeight());
}

bool TTransformSelectionDialog::TransformSelection(bool commit) {
  // The whole run, reading the mask file too, shows the busy cursor.
  SetBusyCursor(true);
  TBitmap m;
  try {
    m.LoadFromFile(MaskFile());
  } catch (const std::exception& e) {
    // Told on every run, live or "OK": the selection is not changed.
    SetBusyCursor(false);
    Host.ReportUnexpectedError(e.what());
    return false;
  }
  if (m.Empty()) {
    SetBusyCursor(false);
    return false;
  }
  Tmypix& pix = Host.PixelLib();
  pix.GrayToRGB24(m);
  m.Canvas().Brush.Color = clWhite;
  const int w = m.Width(), h = m.Height();
  int nw = w, nh = h;
  ScaledMaskSize(w, h, LSlider1->SliderPos(), LSlider2->SliderPos(), nw, nh);
  // A mask kept at its size is not resampled: the B-spline would soften its
  // edges and grow the selection.
  if (nw != w || nh != h) {
    if (commit) {
      ResampleBitmap(m, nw, nh, rfBSpline);
    } else {
      pix.ResizeNearest(m, nw, nh);
    }
  }
  const int angle = LSlider3->SliderPos();
  if (angle != 0) pix.Rotate(m, false, -angle / 180.0 * std::numbers::pi, m.Width() / 2, m.Height() / 2);
  // Cut or extended at the right and bottom to the picture; new parts are
  // white, not selected.
  m.Canvas().Brush.Color = clWhite;
  m.SetSize(Host.PictureWidth(), Host.PictureHeight());
  pix.ToGrayMask8(m);
  bool written = true;
  if (commit) {
    try {
      m.SaveToFile(MaskFile());
    } catch (const std::exception& e) {
      // The file keeps the selection before; the window stays open.
      written = false;
      SetBusyCursor(false);
      Host.ReportUnexpectedError(e.what());
    }
  }
  if (written) {
    Host.SelectionFromMask(m, kTransformMaskThreshold);
    previewed_ = !commit;
  }
  Host.RefreshPicture(true);
  SetBusyCursor(false);
  return written;
}

void TTransformSelectionDialog::ShowSliderValue(TLSlider* slider) {
  const QString text = QString::number(slider->SliderPos());
  if (slider == LSlider1) Label1->setText(text + " %");
  if (slider == LSlider2) Label2->setText(text + " %");
  if (slider == LSlider3) Label6->setText(text + " \u00b0");
}

void TTransformSelectionDialog::LSliderChanging(TLSlider* slider) { ShowSliderValue(slider); }

void TTransformSelectionDialog::LSliderChange(TLSlider* slider) {
  TransformSelection(false);
  ShowSliderValue(slider);
}

void TTransformSelectionDialog::BitBtn1Click() {
  // A mask file that could not be written keeps the window open.
  if (!TransformSelection(true)) return;
  committed_ = true;
  done(QDialog::Accepted);
}

void TTransformSelectionDialog::CheckBox1Click() {
  const bool adapt = CheckBox1->isChecked();
  if (!adapt) {
    for (TLSlider* s : {LSlider1, LSlider2, LSlider3}) s->setEnabled(true);
    return;
  }
  // The mask's size as its file header gives it (-1 when unknown).
  int maskW = -1, maskH = -1;
  if (!BmpFileDimensions(MaskFile(), maskW, maskH)) maskW = maskH = -1;
  int px = 100, py = 100;
  // A mask whose size cannot be read leaves everything as it is.
  if (!AdaptToFramePercents(maskW, maskH, Host.PictureWidth(), Host.PictureHeight(), px, py)) return;
  for (TLSlider* s : {LSlider1, LSlider2, LSlider3}) s->setEnabled(false);
  for (auto [s, p] : {std::pair{LSlider1, px}, std::pair{LSlider2, py}}) {
    if (p > s->MaxValue()) s->SetMaxValue(p);
    s->SetSliderPos(p);
  }
  LSlider3->SetSliderPos(0);
  for (TLSlider* s : {LSlider1, LSlider2, LSlider3}) ShowSliderValue(s);
  TransformSelection(false);
}

void TTransformSelectionDialog::done(int r) {
  if (closing_) return;
  closing_ = true;
  // A live preview changed only the cells: they follow the file again, so
  // that outline and file agree.
  if (previewed_ && !committed_) {
    TBitmap m;
    try {
      LoadSelectionMaskBitmap(Host, m);
    } catch (const std::exception&) {
      m.SetSize(0, 0);
    }
    if (!m.Empty()) {
      Host.PixelLib().GrayToRGB24(m);
      Host.PixelLib().ToGrayMask8(m);
      Host.SelectionFromMask(m, kTransformMaskThreshold);
    }
    Host.RefreshPicture(true);
  }
  if (shown_) Host.EnableMainWindows();
  QDialog::done(r);
  deleteLater();
}

void TTransformSelectionDialog::keyPressEvent(QKeyEvent* event) {
  // No cancel key: only the window's close button leaves without "OK".
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TTransformSelectionDialog::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    event->ignore();
    reject();
    return;
  }
  QDialog::closeEvent(event);
}
