/*
 * Supplies the shared frame of the image effect dialogs: a preview inside a box, 1:1 and fit view
 * buttons, a before/after button, and Apply, Ok and Cancel. FormCreate prepares the full-size and
 * preview pictures through the host. RefreshPreview runs the effect on a new copy for the view.
 * Apply runs it on Pictures.Result, copies that into Full and refits Preview, so effects stack,
 * and it counts the pending applies. Ok writes Result back only after an Apply. done asks before
 * it drops pending applies, enables the main windows again and schedules deletion. The effect
 * itself comes from the members RunFilter calls, such as CurrentCode, ProcessEffect and
 * FinishEffect.
 */
#include "dialogs/image_dialog_base.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QAbstractSpinBox>
#include <algorithm>
#include <functional>

#include "pixel/pixlib.h"
#include "platform/notice.h"
#include "platform/ui/message_box.h"
#include "platform/ui/dialog_keys.h"

// --- Preview surface ---------------------------------------------------------------------------

TPreviewImage::TPreviewImage(QWidget* parent) : QWidget(parent) {
  setObjectName("Image1");
  // paintEvent fills the whole exposed area itself, so Qt does not need to erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewImage::SetPicture(std::unique_ptr<TBitmap> picture) {
  picture_ = std::move(picture);
  // The picture is converted to 24 bits because paintEvent copies exactly 3 bytes per pixel.
  if (picture_ && picture_->PixelFormat() != pf24bit) picture_->SetPixelFormat(pf24bit);
  // The widget takes the picture's size, and a null picture makes it 0 x 0; PlaceImage positions
  // it by this size.
  resize(picture_ ? picture_->Width() : 0, picture_ ? picture_->Height() : 0);
  update();
}

void TPreviewImage::Clear() {
  picture_.reset();
  resize(0, 0);
  update();
}

void TPreviewImage::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (!picture_ || picture_->Empty()) {
    p.fillRect(event->rect(), palette().window());
    return;
  }
  // Only the exposed part is drawn, copied row by row (rows of a bitmap need
  // not follow each other in memory).
  const QRect area = event->rect().intersected(QRect(0, 0, picture_->Width(), picture_->Height()));
  if (area.isEmpty()) return;
  QImage view(area.width(), area.height(), QImage::Format_BGR888);
  // Each row copies width * 3 bytes starting left * 3 bytes in. Example: left 10 and width 20 copy
  // 60 bytes from offset 30.
  for (int y = 0; y < area.height(); ++y)
    std::copy_n(picture_->ScanLine(area.top() + y) + size_t(area.left()) * 3, size_t(area.width()) * 3,
                view.scanLine(y));
  p.drawImage(area.topLeft(), view);
}

void TPreviewImage::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown(event);
}
void TPreviewImage::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(event);
}
void TPreviewImage::mouseReleaseEvent(QMouseEvent* event) {
  if (OnMouseUp) OnMouseUp(event);
}

// --- The dialog --------------------------------------------------------------------------------

TImageDialogBase::TImageDialogBase(TDialogHost& host, const std::string& settingsSection, QWidget* parent)
    : QDialog(parent ? parent : host.MainWindow(), Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      Host(host),
      SettingsSection(settingsSection) {
  // The dialog is not modal. showEvent disables the main windows instead, and done enables them
  // again.
  setModal(false);
  ScrollBox1 = new QFrame(this);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::StyledPanel);
  ScrollBox1->setAutoFillBackground(true);
  Image1 = new TPreviewImage(ScrollBox1);
  // Mouse events on the preview go to the dialog's pan handlers.
  Image1->OnMouseDown = [this](QMouseEvent* e) { ImageMouseDown(e); };
  Image1->OnMouseMove = [this](QMouseEvent* e) { ImageMouseMove(e); };
  Image1->OnMouseUp = [this](QMouseEvent* e) { ImageMouseUp(e); };

  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setText("1:1");
  // The fit view's button and the before/after button show glyphs.
  SpeedButton2 = new QToolButton(this);
  SpeedButton2->setObjectName("SpeedButton2");
  SpeedButton2->setIcon(QIcon::fromTheme("zoom-fit-best"));
  // The exclusive group keeps exactly one view checked; FitView reads only SpeedButton2.
  auto* views = new QButtonGroup(this);
  views->setExclusive(true);
  for (QToolButton* b : {SpeedButton1, SpeedButton2}) {
    b->setCheckable(true);
    b->setAutoRaise(true);
    views->addButton(b);
  }
  // 1:1 is the starting view until LoadZoomSetting reads the stored one.
  SpeedButton1->setChecked(true);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });

  PreviewBtn = new QToolButton(this);
  PreviewBtn->setObjectName("PreviewBtn");
  PreviewBtn->setIcon(QIcon::fromTheme("view-preview"));
  PreviewBtn->setToolTip("Before/After Preview");
  // Holding the button shows the picture without the effect; releasing it computes the preview
  // again.
  connect(PreviewBtn, &QToolButton::pressed, this, [this] { PreviewBtnMouseDown(); });
  connect(PreviewBtn, &QToolButton::released, this, [this] { PreviewBtnMouseUp(); });
  btnApply = new QPushButton("Apply", this);
  btnApply->setObjectName("btnApply");
  btnApply->setToolTip("Apply the Changes");
  connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  BitBtn2 = new QPushButton("Ok", this);
  BitBtn2->setObjectName("BitBtn2");
  // Ok stays disabled until the first successful Apply enables it.
  BitBtn2->setEnabled(false);
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  BitBtn1 = new QPushButton("Cancel", this);
  BitBtn1->setObjectName("BitBtn1");
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  // Return means "Ok" (off until the first "Apply"), never "Apply".
  SetDialogButtons(this, BitBtn2, BitBtn1);
}

TImageDialogBase::~TImageDialogBase() = default;

bool TImageDialogBase::FitView() const { return SpeedButton2->isChecked(); }
int TImageDialogBase::BoxWidth() const { return ScrollBox1->width(); }
int TImageDialogBase::BoxHeight() const { return ScrollBox1->height(); }

bool TImageDialogBase::FormCreate() {
  ScrollX = ScrollY = 0;
  PendingApplyCount = 0;
  Dragging = false;
  UpdatingControls = false;
  // When the pictures cannot be prepared, ready_ stays false and every entry point that checks it
  // does nothing.
  ready_ = PrepareDialogPictures(Host, BoxWidth(), BoxHeight(), Pictures);
  // The mask is loaded only with an active selection; RunFilter blends through the selection only
  // when this mask is not empty.
  if (ready_ && Host.SelectionActive()) LoadSelectionMaskBitmap(Host, SelectionMaskBitmap);
  return ready_;
}

void TImageDialogBase::LoadZoomSetting() {
  // The stored value defaults to the present view, and any nonzero value means the fit view.
  const bool zoomed = Host.ReadSettingInteger(SettingsSection, "zoomed", FitView() ? 1 : 0) != 0;
  (zoomed ? SpeedButton2 : SpeedButton1)->setChecked(true);
}

void TImageDialogBase::SaveZoomSetting() { Host.WriteSettingInteger(SettingsSection, "zoomed", FitView() ? 1 : 0); }

void TImageDialogBase::RefreshPreview() {
  if (!ready_) return;
  BeforeRefresh();
  if (CentreOnShow) {
    // Example: a picture 1000 wide in a box 400 wide gives ScrollX 300; a picture narrower than
    // the box gives 0.
    ScrollX = std::max(0, (Pictures.FullWidth - BoxWidth()) / 2);
    ScrollY = std::max(0, (Pictures.FullHeight - BoxHeight()) / 2);
  }
  // While UpdatingControls is set, the filter is not run again, but the image is still placed. A
  // negative code runs as 0.
  if (!UpdatingControls) RunFilter(std::max(0, CurrentCode()), false);
  PlaceImage();
  AfterRefresh();
}

void TImageDialogBase::RefreshPreviewCentred() {
  CentreOnShow = true;
  // CentreOnShow is cleared on both paths, so a failure does not leave later refreshes centring.
  try {
    RefreshPreview();
  } catch (...) {
    CentreOnShow = false;
    throw;
  }
  CentreOnShow = false;
}

namespace {
class TMouseUpFilter : public QObject {
 public:
  // The filter is parented to the spin box, so it is deleted together with the box.
  TMouseUpFilter(QAbstractSpinBox* box, bool typed, std::function<void()> onUp)
      : QObject(box), box_(box), typed_(typed), onUp_(std::move(onUp)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A left release always refreshes. A key release refreshes only for typed boxes whose text is
    // acceptable. The event is passed on, not consumed.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      onUp_();
    else if (typed_ && event->type() == QEvent::KeyRelease && box_->hasAcceptableInput())
      onUp_();
    return QObject::eventFilter(watched, event);
  }

 private:
  QAbstractSpinBox* box_;
  bool typed_;
  std::function<void()> onUp_;
};
}  // namespace

void TImageDialogBase::RefreshOnMouseUp(QAbstractSpinBox* box, bool typed) {
  // The preview is computed again after a release rather than on every value change, and never
  // while UpdatingControls is set.
  box->installEventFilter(new TMouseUpFilter(box, typed, [this] {
    if (!UpdatingControls) RefreshPreview();
  }));
}

void TImageDialogBase::PlaceImage() {
  const int iw = Image1->width(), ih = Image1->height();
  const int bw = BoxWidth(), bh = BoxHeight();
  int x, y;
  if (!FitView()) {
    // In 1:1 view a smaller image is centred and a larger one is shifted by the scroll. Example:
    // box 400, image 1000, ScrollX 300 gives x = -300.
    x = bw > iw ? (bw - iw) / 2 : -ScrollX;
    y = bh > ih ? (bh - ih) / 2 : -ScrollY;
  } else {
    // The fit view always centres; the offset is negative when the image is the larger one.
    x = (bw - iw) / 2;
    y = (bh - ih) / 2;
  }
  Image1->move(x, y);
}

TPreviewPlace TImageDialogBase::PlaceFor(const TBitmap& working, bool fullSize) const {
  TPreviewPlace place;
  place.FullSize = fullSize;
  place.IsLayer = ImageLayerIsCurrent(Host);
  int documentWidth = Host.PictureWidth();
  // For an image layer, the layer's offset and width are used, so R ends up in the layer's own
  // coordinates.
  if (place.IsLayer) {
    const TRect bounds = Host.LayerBounds(Host.CurrentImageLayer());
    place.LayerX = bounds.Left;
    place.LayerY = bounds.Top;
    documentWidth = bounds.Width();
  }
  const TRect wa = Host.WorkArea();
  const int w = working.Width(), h = working.Height();
  const int lx = place.LayerX, ly = place.LayerY;
  if (fullSize) {
    place.k = 1;
    // At full size, R is the work area moved into layer coordinates and clipped to the picture.
    place.R = {std::max(0, wa.Left - lx), std::max(0, wa.Top - ly), std::min(w, wa.Right - lx), std::min(h, wa.Bottom - ly)};
  } else if (FitView()) {
    // k is the preview width over the document or layer width. Example: 250 / 1000 = 0.25, so a
    // work area starting at 400 maps to 100.
    const double k = documentWidth > 0 ? double(w) / documentWidth : 1.0;
    place.k = k;
    place.R = {std::max(0, Round((wa.Left - lx) * k)), std::max(0, Round((wa.Top - ly) * k)),
               std::min(w, Round((wa.Right - lx) * k)), std::min(h, Round((wa.Bottom - ly) * k))};
  } else {
    // Only the part the box shows is computed.
    place.k = 1;
    // R is the part of the work area that the box shows, from ScrollX to ScrollX + BoxWidth and
    // likewise for y.
    place.R = {std::max(0, std::max(wa.Left - lx, ScrollX)), std::max(0, std::max(wa.Top - ly, ScrollY)),
               std::min(w, std::min(wa.Right - lx, BoxWidth() + ScrollX)),
               std::min(h, std::min(wa.Bottom - ly, BoxHeight() + ScrollY))};
  }
  return place;
}

void TImageDialogBase::RunFilter(int code, bool fullSize) {
  if (!ready_) return;
  const bool fromPreview = FitView() && !fullSize;
  // Only the fit preview starts from the small Preview picture; the 1:1 preview and Apply start
  // from Full.
  const TBitmap& source = fromPreview ? Pictures.Preview : Pictures.Full;
  // The full-size result is computed in Result itself, whose block serves
  // apply after apply; a preview gets a picture of its own for the view.
  std::unique_ptr<TBitmap> shown;
  TBitmap* picture = &Pictures.Result;
  // A preview is built in its own bitmap, which SetPicture then takes over.
  if (!fullSize) {
    shown = std::make_unique<TBitmap>();
    picture = shown.get();
  }
  picture->Assign(source);
  picture->SetPixelFormat(pf24bit);
  SetBusyCursor(true);
  // The place is computed after the copy, so R is clipped to the copy's size.
  const TPreviewPlace place = PlaceFor(*picture, fullSize);
  const TRect& r = place.R;
  // With ShowPlain set, a preview shows the plain copy and skips the effect and every finishing
  // step.
  if (ShowPlain && !fullSize) {
    Image1->SetPicture(std::move(shown));
    SetBusyCursor(false);
    return;
  }
  // An inverted rectangle, where the work area lies outside the view, skips BeforeProcess.
  const bool notInverted = r.Left <= r.Right && r.Top <= r.Bottom;
  if (notInverted) BeforeProcess(code);
  // An empty rectangle processes nothing; the finishing steps still run.
  const bool process = ProcessesFlatRectangle() ? notInverted : r.Left < r.Right && r.Top < r.Bottom;
  if (process && code != kNoEffectCode) ProcessEffect(code, *picture, place);
  const bool selection = Host.SelectionActive() && !SelectionMaskBitmap.Empty();
  if (selection || FinishNeedsUnchanged()) {
    // The working copies are kept at 24 bits: the source itself is the
    // unchanged picture.
    TBitmap converted;
    const TBitmap* unchanged = &source;
    // A converted copy is made only when the source is not 24-bit, so it matches the picture being
    // processed.
    if (source.PixelFormat() != pf24bit) {
      converted.Assign(source);
      converted.SetPixelFormat(pf24bit);
      unchanged = &converted;
    }
    FinishEffect(*picture, *unchanged, place);
    if (selection)
      BlendThroughSelection(*picture, *unchanged, r, place.k, place.LayerX, place.LayerY, Host.SelectionMask(),
                            SelectionMaskBitmap);
  } else {
    // With no selection blend and no need for the unchanged picture, the picture itself is passed
    // as the unchanged one.
    FinishEffect(*picture, *picture, place);
  }
  if (!fullSize) {
    // An image layer is shown over a checkerboard. It uses the full-size transparency when k is 1
    // and the preview's otherwise.
    if (place.IsLayer)
      ShowOverCheckerboard(Host.PixelLib(), *picture,
                           place.k == 1 ? Pictures.FullTransparency : Pictures.PreviewTransparency, r);
    Image1->SetPicture(std::move(shown));
  }
  SetBusyCursor(false);
}

void TImageDialogBase::btnApplyClick() {
  if (!ready_) return;
  try {
    // A negative code runs as 0.
    RunFilter(std::max(0, CurrentCode()), true);
  } catch (...) {
    // Result holds what "Ok" writes back: the last applied picture, which
    // Full still is.
    if (PendingApplyCount > 0)
      Pictures.Result.Assign(Pictures.Full);
    else
      Pictures.Result.SetSize(0, 0);
    SetBusyCursor(false);
    throw;
  }
  // The next effect builds on the applied picture.
  Pictures.Full.Assign(Pictures.Result);
  FitPreviewBitmapFrom(Pictures.Result, Pictures.Preview, Pictures.BoxWidth, Pictures.BoxHeight);
  // A count above zero enables Ok and makes Cancel ask before dropping the changes.
  ++PendingApplyCount;
  BitBtn2->setEnabled(true);
}

void TImageDialogBase::BitBtn2Click() {
  // Ok with nothing applied does nothing.
  if (!ready_ || PendingApplyCount == 0) return;
  WriteBackResult(Host, Pictures.Result);
  PendingApplyCount = 0;
  done(QDialog::Accepted);
}

void TImageDialogBase::BitBtn1Click() { done(QDialog::Rejected); }

void TImageDialogBase::PreviewBtnMouseDown() {
  // kNoEffectCode skips ProcessEffect, but the finishing steps and the selection blend still run.
  RunFilter(kNoEffectCode, false);
  PlaceImage();
}

void TImageDialogBase::PreviewBtnMouseUp() { RefreshPreview(); }

void TImageDialogBase::SpeedButton1Click() {
  // Only a click that leaves the button checked computes the preview again.
  if (SpeedButton1->isChecked()) RefreshPreview();
}

void TImageDialogBase::SpeedButton2Click() {
  if (!SpeedButton2->isChecked()) return;
  // The old picture is dropped before the fit preview is computed.
  Image1->Clear();
  RefreshPreview();
}

void TImageDialogBase::ImageMouseDown(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) BeginDrag(event);
}

void TImageDialogBase::BeginDrag(QMouseEvent* event) {
  // The fit view cannot be panned.
  if (FitView()) return;
  Dragging = true;
  // Positions are mapped to the box because the image itself moves during the drag.
  const QPoint p = Image1->mapTo(ScrollBox1, event->position().toPoint());
  DragStartX = p.x();
  DragStartY = p.y();
}

void TImageDialogBase::ImageMouseMove(QMouseEvent* event) {
  if (!Dragging) return;
  const QPoint p = Image1->mapTo(ScrollBox1, event->position().toPoint());
  int dx = p.x() - DragStartX, dy = p.y() - DragStartY;
  const int iw = Image1->width(), ih = Image1->height();
  // The shift is clamped so the image edge never passes the box edge. Example: ScrollX 300, box
  // 400, image 1000 and dx -400 give dx -300 and ScrollX 600.
  if (iw < ScrollX + BoxWidth() - dx) dx = ScrollX + BoxWidth() - iw;
  // Example: ScrollX 300 and dx 400 give dx 300, so ScrollX stops at 0.
  if (ScrollX - dx < 0) dx = ScrollX;
  if (ih < ScrollY + BoxHeight() - dy) dy = ScrollY + BoxHeight() - ih;
  if (ScrollY - dy < 0) dy = ScrollY;
  ScrollX -= dx;
  ScrollY -= dy;
  // The start point moves on every move event, so each dx is only the change since the last event.
  DragStartX = p.x();
  DragStartY = p.y();
  PlaceImage();
}

void TImageDialogBase::ImageMouseUp(QMouseEvent*) {
  if (!Dragging) return;
  Dragging = false;
  // The next preview computes the part that came into view.
  if (RecomputeAfterPan()) RefreshPreview();
}

void TImageDialogBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // shown_ lets only the first show disable the main windows and run FormShow.
  if (shown_) return;
  shown_ = true;
  Host.DisableMainWindows();
  FormShow();
}

void TImageDialogBase::done(int r) {
  // closing_ stops re-entry, including the close event that QDialog::done raises.
  if (closing_) return;
  // Cancelling with pending applies asks first; any answer but Yes keeps the dialog open.
  if (r != QDialog::Accepted && PendingApplyCount > 0 &&
      MessageDlg(kPendingChangesQuestion, mtConfirmation, mbYesNo) != mrYes)
    return;
  closing_ = true;
  // The main windows are enabled again only if a show disabled them.
  if (shown_) Host.EnableMainWindows();
  SelectionMaskBitmap.SetSize(0, 0);
  SaveZoomSetting();
  FormClose();
  QDialog::done(r);
  // The dialog deletes itself once control returns to the event loop.
  deleteLater();
}

void TImageDialogBase::closeEvent(QCloseEvent* event) {
  if (closing_) {
    QDialog::closeEvent(event);
    return;
  }
  // The window's close button asks like "Cancel".
  event->ignore();
  reject();
}

void TImageDialogBase::FinishApplyingMethod(int m, int percent, const TRect& extentBox, const TBitmap& o, TBitmap& b,
                                            const TPreviewPlace& p) {
  // A method number below 1 applies nothing.
  if (m < 1) return;
  const TRect& r = p.R;
  Tmypix& pix = Host.PixelLib();
  // The extent box is moved into picture coordinates with the same offset and scale as R.
  const TRect a{Round((extentBox.Left - p.LayerX) * p.k), Round((extentBox.Top - p.LayerY) * p.k),
                Round((extentBox.Right - p.LayerX) * p.k), Round((extentBox.Bottom - p.LayerY) * p.k)};
  // Methods 1 to 8 are directional, with direction m - 1 and weight 1 - percent / 100 (30 percent
  // gives 0.7). Method 9 passes 0 to the uniform call, and higher numbers pass -1.
  if (m <= 8)
    pix.ApplyMethodDirectional(pbmNormal, o, b, 1 - percent / 100.0, r.Left, r.Top, r.Right, r.Bottom, a.Left, a.Top,
                               a.Right, a.Bottom, m - 1);
  else
    pix.ApplyMethodUniform(m == 9 ? 0 : -1, o, b, r.Left, r.Top, r.Right, r.Bottom, percent);
}

TSliderCaptionRow::TSliderCaptionRow(QLabel* caption, QLabel* value, QWidget* parent)
    : QWidget(parent), caption_(caption), value_(value) {
  caption_->setParent(this);
  value_->setParent(this);
  // The row is exactly as tall as the taller of the two labels.
  setFixedHeight(std::max(caption_->sizeHint().height(), value_->sizeHint().height()));
}

void TSliderCaptionRow::Place() {
  caption_->adjustSize();
  value_->adjustSize();
  // Centred in the parent (the slider group), whatever the row's margins.
  const int outer = parentWidget() ? parentWidget()->width() : width();
  // Example: a parent 300 wide, a caption 100 wide and the row at x 20 give left 80, so the
  // caption sits at 100 within the parent.
  const int left = (outer - caption_->width()) / 2 - x();
  caption_->move(left, 0);
  value_->move(left + caption_->width() + 4, 0);
}

QSize TSliderCaptionRow::sizeHint() const {
  // Room for "-1000" plus a 4-pixel gap is reserved on both sides, so the caption can stay
  // centred.
  const int valueRoom = 4 + value_->fontMetrics().horizontalAdvance("-1000");
  return {caption_->sizeHint().width() + 2 * valueRoom, height()};
}

void TSliderCaptionRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Place();
}

void TSliderCaptionRow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  Place();
}

void AddSliderRows(QVBoxLayout* column, QLabel* caption, QLabel* value, std::initializer_list<QWidget*> controls) {
  // A centred caption row comes first, then the controls centred between stretches; null controls
  // are skipped.
  column->addWidget(new TSliderCaptionRow(caption, value, column->parentWidget()));
  auto* controlRow = new QHBoxLayout;
  controlRow->addStretch(1);
  for (QWidget* w : controls)
    if (w) controlRow->addWidget(w);
  controlRow->addStretch(1);
  column->addLayout(controlRow);
}
