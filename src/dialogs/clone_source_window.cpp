/*
 * Builds and runs the clone source window. Its picture comes from the open project's composite or
 * from a file, optionally recoloured by a colour overlay, and is written as a stream into the
 * host's clone-source state. CloneSourcePicture holds the base picture. UpdateCloneSource builds
 * the overlaid copy from it each time, saves that copy to the stream and shows it in the small
 * view, where a left click sets the source point. Moving the scale slider only previews a
 * nearest-neighbour resize and locks the panel, the file button, the view and the main windows.
 * Apply then resamples the base picture and releases them.
 */
#include "dialogs/clone_source_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/color_swatch.h"
#include "dialogs/control_colors.h"
#include "dialogs/dialog_host.h"
#include "pixel/pixlib.h"
#include "pixel/processing_calls.h"
#include "platform/notice.h"
#include "platform/ui/common_dialogs.h"

// Picks the last argument of ColorOverlay from the colour mode. For example, mode 5 gives 4, mode
// 23 gives 1, and any mode not listed, 1 or 2 included, gives 2.
int CloneLuminanceModel(int mode) {
  switch (mode) {
    case 3: case 5: case 6: case 7: case 8: case 10: case 12: case 13: return 4;
    case 22: case 23: case 24: return 1;
    default: return 2;
  }
}

// --- Source view -------------------------------------------------------------------------------

TCloneSourceView::TCloneSourceView(QWidget* parent) : QWidget(parent) {
  // Tracking lets OnMouseMove fire with no button held, so the coordinates label follows the
  // pointer.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  setFixedSize(240, 180);
}

void TCloneSourceView::SetPicture(const TBitmap& picture) {
  w_ = picture.Width();
  h_ = picture.Height();
  // The image is at least 1x1 so QImage stays valid for an empty picture; paintEvent then draws
  // nothing because w_ is 0.
  image_ = QImage(std::max(1, w_), std::max(1, h_), QImage::Format_RGB32);
  image_.fill(Qt::white);
  for (int y = 0; y < h_; ++y) {
    const uint8_t* s = picture.ScanLine(y);
    // The bytes are read as blue, green, red. A 32-bit picture skips its fourth byte; any other
    // format is read as 3 bytes per pixel.
    const int bpp = picture.PixelFormat() == pf32bit ? 4 : 3;
    QRgb* d = reinterpret_cast<QRgb*>(image_.scanLine(y));
    for (int x = 0; x < w_; ++x, s += bpp) d[x] = qRgb(s[2], s[1], s[0]);
  }
  update();
}

// Fits the picture into the view, keeping its proportions and centring it. For example, 480x180 in
// 240x180 gives k = min(0.5, 1) = 0.5, so the rectangle is (0,45,240,90).
QRect TCloneSourceView::Placement() const {
  if (w_ <= 0 || h_ <= 0) return {};
  const double k = std::min(double(width()) / w_, double(height()) / h_);
  const int pw = std::max(1, Round(w_ * k)), ph = std::max(1, Round(h_ * k));
  return {(width() - pw) / 2, (height() - ph) / 2, pw, ph};
}

// Maps a view point back through Placement, clamped to the picture's edges. With the 480x180
// example, (120,90) maps to x = 120*480/240 = 240 and y = (90-45)*180/90 = 90. A point in the grey
// margin lands on the nearest edge pixel.
TPoint TCloneSourceView::SourcePixel(QPoint at) const {
  const QRect r = Placement();
  if (r.isEmpty()) return {0, 0};
  const int x = int((at.x() - r.left()) * double(w_) / r.width());
  const int y = int((at.y() - r.top()) * double(h_) / r.height());
  return {std::clamp(x, 0, w_ - 1), std::clamp(y, 0, h_ - 1)};
}

void TCloneSourceView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().dark());
  // The dark fill shows as a border wherever the picture does not cover the view.
  if (w_ > 0) p.drawImage(Placement(), image_);
}

void TCloneSourceView::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) OnMouseDown(e);
}
void TCloneSourceView::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove) OnMouseMove(e);
}
void TCloneSourceView::mouseReleaseEvent(QMouseEvent* e) {
  if (OnMouseUp) OnMouseUp(e);
}

// --- The window --------------------------------------------------------------------------------

TCloneSourceWindow::TCloneSourceWindow(TDialogHost& host, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), Host(host) {
  setObjectName("Form8");
  setWindowTitle("Clone Source :");
  // Closing releases the window: the next one starts anew from the picture.
  setAttribute(Qt::WA_DeleteOnClose);
  Image1 = new TCloneSourceView(this);
  Image1->setObjectName("Image1");
  Label1 = new QLabel("X=0  Y=0", this);
  Label1->setObjectName("Label1");
  Label7 = new QLabel(this);
  Label7->setObjectName("Label7");
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setText("From File..");
  SpeedButton1->setToolTip("Select Clone Source from File..");
  SpeedButton3 = new QToolButton(this);
  SpeedButton3->setObjectName("SpeedButton3");
  SpeedButton3->setText("Current Project");
  SpeedButton3->setToolTip("Set the Current Project as Clone Source");

  auto* scale = new QGroupBox("Scale", this);
  TrackBar1 = new QSlider(Qt::Vertical, scale);
  TrackBar1->setObjectName("TrackBar1");
  // The slider is a percentage of the base picture's size, from 5 to 300; 100 means no change.
  TrackBar1->setRange(5, 300);
  TrackBar1->setValue(100);
  TrackBar1->setTickInterval(25);
  TrackBar1->setTickPosition(QSlider::TicksRight);
  TrackBar1->setInvertedAppearance(false);
  TrackBar1->setToolTip("Resize Clone source picture");
  SpeedButton2 = new QToolButton(scale);
  SpeedButton2->setObjectName("SpeedButton2");
  SpeedButton2->setText("Apply");
  SpeedButton2->setToolTip("Apply new size to clone source..");
  // Apply stays off until the slider moves, and goes off again once the scale is applied.
  SpeedButton2->setEnabled(false);
  auto* scaleLayout = new QGridLayout(scale);
  scaleLayout->addWidget(new QLabel("Scale\n IN", scale), 0, 1);
  scaleLayout->addWidget(TrackBar1, 0, 0, 3, 1);
  scaleLayout->addWidget(new QLabel("Scale\n OUT", scale), 2, 1);
  scaleLayout->addWidget(SpeedButton2, 3, 0, 1, 2);

  BottomPanel = new QWidget(this);
  ComboBox3 = new QComboBox(BottomPanel);
  ComboBox3->setObjectName("ComboBox3");
  // Index 0 means no overlay; each later index is passed to ColorOverlay as the mode and lines up
  // with PixelBlendModeNames at the same index, whose own first entry is skipped.
  ComboBox3->addItem("No Color");
  for (size_t i = 1; i < PixelBlendModeNames.size(); ++i) ComboBox3->addItem(PixelBlendModeNames[i]);
  Shape1 = new TColorSwatch(BottomPanel);
  Shape1->setObjectName("Shape1");
  Shape1->SetColor(clRed);
  sCheckBox1 = new QCheckBox("Preserve Luminosity", BottomPanel);
  sCheckBox1->setObjectName("sCheckBox1");
  sCheckBox1->hide();
  ComboBox1 = new QComboBox(BottomPanel);
  ComboBox1->setObjectName("ComboBox1");
  // Here every name is listed, so the index stored as BlendMode lines up with PixelBlendModeNames.
  for (const char* name : PixelBlendModeNames) ComboBox1->addItem(name);
  auto* bottom = new QGridLayout(BottomPanel);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(new QLabel("Color Mode:", BottomPanel), 0, 0);
  bottom->addWidget(ComboBox3, 0, 1);
  bottom->addWidget(new QLabel("Color:", BottomPanel), 1, 0);
  bottom->addWidget(Shape1, 1, 1, Qt::AlignLeft);
  bottom->addWidget(sCheckBox1, 2, 0, 1, 2);
  bottom->addWidget(new QLabel("Source Blend Mode:", BottomPanel), 3, 0);
  bottom->addWidget(ComboBox1, 3, 1);

  auto* top = new QHBoxLayout;
  top->addWidget(Image1);
  top->addWidget(scale);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SpeedButton1);
  buttons->addWidget(SpeedButton3);
  buttons->addStretch(1);
  buttons->addWidget(Label1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Label7);
  layout->addLayout(buttons);
  layout->addWidget(BottomPanel);
  // The window keeps the size its contents ask for; hiding or showing the check box resizes it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  Timer1 = new QTimer(this);
  Timer1->setInterval(500);
  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction("Reset Source and Target Point to (0,0)", this, [this] { ResetPoints(); });
  // The menu's file choice works also while a scale waits, when the button is off.
  PopupMenu1->addAction("Choose Clone Source from file", this, [this] { ChooseSourceFile(); });
  PopupMenu1->addAction("Set Current Project as Clone Source", this, [this] { SetCurrentProjectAsSource(); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](QPoint at) { PopupMenu1->popup(mapToGlobal(at)); });

  connect(SpeedButton1, &QToolButton::clicked, this, [this] { ChooseSourceFile(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SetCurrentProjectAsSource(); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { ApplyScale(); });
  connect(Timer1, &QTimer::timeout, this, [this] { TimerTick(); });
  connect(ComboBox3, &QComboBox::activated, this, [this] { ColorModeChange(); });
  connect(sCheckBox1, &QCheckBox::clicked, this, [this] { UpdateCloneSource(false); });
  connect(ComboBox1, &QComboBox::activated, this, [this] { SourceBlendModeChange(); });
  Shape1->OnMouseUp = [this](Qt::MouseButton, QPoint) { Shape1MouseUp(); };
  Image1->OnMouseMove = [this](QMouseEvent* e) {
    const TPoint p = Image1->SourcePixel(e->position().toPoint());
    Label1->setText(QString("X=%1 Y=%2").arg(p.X).arg(p.Y));
  };
  // A press on the view only clears a pending source marker and rebuilds the source. The point
  // itself is taken on release.
  Image1->OnMouseDown = [this](QMouseEvent*) {
    TCloneSourceState& s = Host.CloneSource();
    if (!s.SourceMarker) return;
    s.SourceMarker = false;
    UpdateCloneSource(false);
  };
  // Only a left release sets the point; it is recorded as a pixel of the picture, not of the view.
  Image1->OnMouseUp = [this](QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    TCloneSourceState& s = Host.CloneSource();
    s.SourceSet = true;
    s.SourcePoint = Image1->SourcePixel(e->position().toPoint());
    ShowPoints();
  };

  Host.AdjustFormToScreen(this, 800, 600);
  Host.PlaceNewToolWindow(this, kSection);
  // The combo box starts at index 0, so the stored blend mode is reset to match it.
  Host.CloneSource().BlendMode = 0;
  // The swatch takes the host's current colour, replacing the red it was built with.
  Shape1->SetColor(Host.CurrentColor());
  // CloneSourcePicture is still empty here, so this first update takes the composite.
  UpdateCloneSource(false);
  ShowPoints();
}

TCloneSourceWindow::~TCloneSourceWindow() = default;

void TCloneSourceWindow::Show(const TBitmap& picture) {
  shown_.Assign(picture);
  Image1->SetPicture(shown_);
}

void TCloneSourceWindow::UpdateCloneSource(bool reload) {
  TCloneSourceState& s = Host.CloneSource();
  // The base picture is reloaded from the composite when there is none yet, when the stream was
  // emptied, or when asked to.
  if (CloneSourcePicture.Width() == 0 || s.Stream.Size() == 0 || reload) {
    CloneSourcePicture.Assign(Host.Composite());
    CloneSourcePicture.SetPixelFormat(pf24bit);
  }
  const int mode = std::max(0, ComboBox3->currentIndex());
  TBitmap source;
  // The overlay works on a copy, so each change of colour or mode starts again from the base
  // picture and effects do not pile up.
  source.Assign(CloneSourcePicture);
  if (mode > 0) {
    SetBusyCursor(true);
    Host.PixelLib().ColorOverlay(source, 0, 0, source.Width(), source.Height(), Shape1->Color(), 100, mode,
                                 sCheckBox1->isChecked(), CloneLuminanceModel(mode));
    SetBusyCursor(false);
  }
  s.Stream.Clear();
  source.SaveToStream(s.Stream);
  // The stream is rewound so the next reader starts at the saved picture's beginning.
  s.Stream.SetPosition(0);
  Show(source);
}

void TCloneSourceWindow::ShowPoints() {
  const TCloneSourceState& s = Host.CloneSource();
  Label7->setText(QString("Source Pt: (%1,%2)   Target Pt: (%3,%4)")
                      .arg(s.SourcePoint.X)
                      .arg(s.SourcePoint.Y)
                      .arg(s.TargetPoint.X)
                      .arg(s.TargetPoint.Y));
}

void TCloneSourceWindow::SelectSourceFile(const std::string& fileName) {
  TBitmap picture;
  Host.ReadPictureFile(picture, fileName);
  CloneSourcePicture.Assign(picture);
  CloneSourcePicture.SetPixelFormat(pf24bit);
  // The stream is filled before the update, so the file's picture stays.
  TCloneSourceState& s = Host.CloneSource();
  s.Stream.Clear();
  CloneSourcePicture.SaveToStream(s.Stream);
  UpdateCloneSource(false);
  // A new source picture makes the old points meaningless, so they go back to (0,0).
  s.SourcePoint = s.TargetPoint = {0, 0};
  s.SourceSet = false;
  ShowPoints();
}

void TCloneSourceWindow::ChooseSourceFile() {
  const std::string name = Host.ChoosePictureFile(this);
  if (!name.empty()) SelectSourceFile(name);
}

void TCloneSourceWindow::SetCurrentProjectAsSource() {
  TCloneSourceState& s = Host.CloneSource();
  // Emptying the stream makes UpdateCloneSource reload the composite in place of the current base
  // picture.
  s.Stream.Clear();
  UpdateCloneSource(false);
  s.SourcePoint = s.TargetPoint = {0, 0};
  s.SourceSet = s.SourceMarker = false;
  ShowPoints();
}

void TCloneSourceWindow::ResetPoints() {
  TCloneSourceState& s = Host.CloneSource();
  s.SourcePoint = s.TargetPoint = {0, 0};
  s.SourceSet = s.SourceMarker = false;
  ShowPoints();
}

void TCloneSourceWindow::TrackBar1Change() {
  Timer1->start();
  BottomPanel->setEnabled(false);
  SpeedButton1->setEnabled(false);
  SpeedButton2->setEnabled(true);
  // scaling_ makes the main windows get disabled only once, however many times the slider moves
  // before Apply.
  if (!scaling_) Host.DisableMainWindows();
  scaling_ = true;
  Image1->setEnabled(false);
  const int p = TrackBar1->value();
  TrackBar1->setToolTip(QString("%1 %").arg(p));
  TBitmap preview;
  preview.Assign(CloneSourcePicture);
  // The preview is only shown, never stored; the base picture is unchanged. For example, a
  // 640-pixel-wide picture at 150 % previews at 960 pixels. std::max keeps at least 1 pixel at
  // small percentages.
  Host.PixelLib().ResizeNearest(preview, std::max(1, Round(CloneSourcePicture.Width() * p / 100.0)),
                                std::max(1, Round(CloneSourcePicture.Height() * p / 100.0)));
  Show(preview);
}

void TCloneSourceWindow::TimerTick() {
  // "Apply" blinks while a new size waits.
  InvertCaptionColor(SpeedButton2);
}

void TCloneSourceWindow::ApplyScale() {
  Timer1->stop();
  SpeedButton1->setEnabled(true);
  SpeedButton2->setEnabled(false);
  if (scaling_) Host.EnableMainWindows();
  scaling_ = false;
  Image1->setEnabled(true);
  BottomPanel->setEnabled(true);
  // The size comes from the slider value at the time Apply is pressed, the same formula the
  // preview used.
  const int w = std::max(1, Round(CloneSourcePicture.Width() * TrackBar1->value() / 100.0));
  const int h = std::max(1, Round(CloneSourcePicture.Height() * TrackBar1->value() / 100.0));
  pixel_processing::ResampleLanczos3(CloneSourcePicture, w, h);
  CloneSourcePicture.SetPixelFormat(pf24bit);
  {
    // Without the blocker, the reset to 100 would call TrackBar1Change, which would restart the
    // blinking and lock the window again.
    const QSignalBlocker block(TrackBar1);
    TrackBar1->setValue(100);
  }
  TrackBar1->setToolTip("100 %");
  UpdateCloneSource(false);
}

void TCloneSourceWindow::ColorModeChange() {
  // The luminosity option is shown only while a colour mode is chosen.
  sCheckBox1->setVisible(ComboBox3->currentIndex() > 0);
  UpdateCloneSource(false);
}

void TCloneSourceWindow::SourceBlendModeChange() { Host.CloneSource().BlendMode = std::max(0, ComboBox1->currentIndex()); }

void TCloneSourceWindow::Shape1MouseUp() {
  TColor c = Shape1->Color();
  // If the colour choice is cancelled, the swatch and the source stay as they were.
  if (!Host.ChooseColor(c)) return;
  Shape1->SetColor(c);
  UpdateCloneSource(false);
}

void TCloneSourceWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Only hides made by the program record the window's place; hides from the window system do not.
  if (!event->spontaneous()) Host.RememberToolWindowPlace(this, kSection);
}

void TCloneSourceWindow::closeEvent(QCloseEvent* event) {
  Timer1->stop();
  // The main windows are enabled on close, so closing while a scale waits does not leave them
  // disabled.
  Host.EnableMainWindows();
  QWidget::closeEvent(event);
}
