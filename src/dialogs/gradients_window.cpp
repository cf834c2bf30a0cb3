/*
 * Edits a multi-stop color gradient in a tool window that rolls up to a top panel or down to show
 * a color panel. FGradient holds three parallel vectors: colors, positions (percent shares that
 * sum to 100) and transparencies. Each editing step changes them and then calls RedrawGradient,
 * which clamps the selected stop, pushes the values into TGradientPreview, repaints the stop
 * strip, refills the value fields under updating_ and rebuilds the color ramp. TGradientPreview
 * renders the gradient and turns a left click into an angle for linear gradients or a center in
 * percent for circular ones, reported through OnGeometryChanged. The last gradient is read from
 * the host's temp folder at start and written back there on destruction.
 */
#include "dialogs/gradients_window.h"

#include <QActionGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <numbers>

#include "dialogs/color_swatch.h"
#include "dialogs/control_colors.h"
#include "dialogs/dialog_host.h"
#include "dialogs/hsv_box.h"
#include "dialogs/up_down.h"
#include "pixel/gradients.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr const char* kGradientFilter = "gradient files (*.gdt)";

// No bounds check: callers pass an index within the stop count.
TColor StopColor(const Tmultigradient& g, int i) { return TripleToColor(g.Colors[size_t(i)]); }

// The bitmap's scan lines hold blue, green, red bytes per pixel, reordered here into Qt's RGB; an
// empty bitmap gives an empty pixmap.
QPixmap ToPixmap(const TBitmap& b) {
  if (b.Empty()) return {};
  QImage image(b.Width(), b.Height(), QImage::Format_RGB32);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* s = b.ScanLine(y);
    QRgb* d = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < b.Width(); ++x, s += 3) d[x] = qRgb(s[2], s[1], s[0]);
  }
  return QPixmap::fromImage(image);
}

// The small mark before the type's name that says a menu opens there.
QPixmap TypeMenuMark() {
  QPixmap mark(9, 9);
  mark.fill(Qt::transparent);
  QPainter p(&mark);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ToQColor(DesktopColor(TDesktopColor::BtnText)));
  // A filled downward triangle in the button text color on a transparent 9 by 9 ground.
  p.drawPolygon(QPolygon({QPoint(0, 2), QPoint(8, 2), QPoint(4, 7)}));
  return mark;
}

}  // namespace

// --- Geometry preview --------------------------------------------------------------------------

TGradientPreview::TGradientPreview(QWidget* parent) : QWidget(parent) {
  setObjectName("GradientPreview1");
  setCursor(Qt::CrossCursor);
  setToolTip("Click to Change Gradient Geometry");
  setMinimumSize(40, 30);
}

// Leaves b empty when the gradient has fewer than two stops, its three vectors differ in length,
// or the widget has no area; paintEvent then draws no gradient.
void TGradientPreview::Render(TBitmap& b) const {
  b.SetSize(0, 0);
  const size_t n = FGradient.Colors.size();
  if (n < 2 || FGradient.Positions.size() != n || FGradient.Transparencies.size() != n || width() < 1 ||
      height() < 1)
    return;
  b.SetPixelFormat(pf24bit);
  b.SetSize(width(), height());
  Tmypix pix;
  // The whole widget is both the target and the gradient's rectangle, blended normally.
  pix.DrawMultiGradient(b, 0, 0, b.Width(), b.Height(), 0, 0, b.Width(), b.Height(), FGradient, FCenter.X, FCenter.Y,
                        FAngle, pbmNormal, 0, Gradienttype);
}

void TGradientPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  TBitmap b;
  Render(b);
  if (!b.Empty()) p.drawPixmap(0, 0, ToPixmap(b));
  // mark_ is negative after Redraw, so a mark is drawn only after a click.
  if (mark_.x() < 0) return;
  // The choice is marked with an inverting pen.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(QPen(Qt::white, 2));
  // Linear: a line from the middle to the click shows the angle; circular: a small circle marks
  // the new center.
  if (Gradienttype == gtlinear)
    p.drawLine(QPoint(width() / 2, height() / 2), mark_);
  else
    p.drawEllipse(mark_, 2, 2);
}

// Returns the angle in radians of the point seen from the widget's middle, y growing downward, in
// the range -pi to pi. With the middle at (28,20): (38,30) gives pi/4, (18,30) gives 3pi/4,
// (18,10) gives -3pi/4. Any point straight above or below the middle gives pi/2.
double TGradientPreview::AngleAt(int x, int y) const {
  const int cx = width() / 2, cy = height() / 2;
  if (x == cx) return kPi / 2;
  if (x > cx) return std::atan(double(y - cy) / double(x - cx));
  if (y >= cy) return kPi - std::atan(double(y - cy) / std::abs(x - cx));
  return std::atan(double(std::abs(y - cy)) / std::abs(x - cx)) - kPi;
}

void TGradientPreview::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = int(event->position().x()), y = int(event->position().y());
  if (Gradienttype == gtlinear)
    FAngle = AngleAt(x, y);
  else
    FCenter = {Round(double(x) / std::max(1, width()) * 100), Round(double(y) / std::max(1, height()) * 100)};
  // The mark stays until the gradient is next painted anew.
  mark_ = {x, y};
  // repaint paints at once, so the mark shows before the owner is told of the change.
  repaint();
  if (OnGeometryChanged) OnGeometryChanged();
}

// Clears the mark and schedules a paint of the current values.
void TGradientPreview::Redraw() {
  mark_ = {-1, -1};
  update();
}

// --- The window --------------------------------------------------------------------------------

TGradientsWindow::TGradientsWindow(TDialogHost& host, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), Host(host) {
  setObjectName("gradientform");
  setWindowTitle("Gradients:");

  TopPanel = new QWidget(this);
  RollButton = new QToolButton(TopPanel);
  RollButton->setObjectName("RollButton");
  RollButton->setArrowType(Qt::DownArrow);
  RollButton->setToolTip("Click to Roll Down/Up the form");
  Image3 = new QLabel(TopPanel);
  Image3->setObjectName("Image3");
  Image3->setPixmap(TypeMenuMark());
  Image3->setCursor(Qt::PointingHandCursor);
  // Clicks on Image3 and Label8 are handled in eventFilter, which opens the type menu.
  Image3->installEventFilter(this);
  Label8 = new QLabel("Linear", TopPanel);
  Label8->setObjectName("Label8");
  Label8->setCursor(Qt::PointingHandCursor);
  Label8->installEventFilter(this);
  GradientPreview1 = new TGradientPreview(TopPanel);
  GradientPreview1->setFixedSize(56, 40);
  GradientApplybtn = new QToolButton(TopPanel);
  GradientApplybtn->setObjectName("GradientApplybtn");
  GradientApplybtn->setText("Apply");
  GradientApplybtn->setToolTip("Apply Gradient");
  button_LoadGradient = new QPushButton("Load..", TopPanel);
  button_LoadGradient->setObjectName("button_LoadGradient");
  button_LoadGradient->setToolTip("Load Gradient from File");
  Button_SaveGradient = new QPushButton("Save..", TopPanel);
  Button_SaveGradient->setObjectName("Button_SaveGradient");
  Button_SaveGradient->setToolTip("Save Gradient to File");
  BitBtn3 = new QToolButton(TopPanel);
  BitBtn3->setObjectName("BitBtn3");
  BitBtn3->setText("..");
  BitBtn3->setToolTip("Presets");
  SpinEdit1 = new QSpinBox(TopPanel);
  SpinEdit1->setObjectName("SpinEdit1");
  // SetSpinQuietly blocks this box's signals whenever code sets the count, so SpinEdit1Change
  // reacts only to the user.
  SpinEdit1->setRange(kMinGradientStops, kMaxGradientStops);
  ComboBox1 = new QComboBox(TopPanel);
  ComboBox1->setObjectName("ComboBox1");
  // The combo's index is the blend mode held in FBlendMode.
  for (const char* name : PixelBlendModeNames) ComboBox1->addItem(name);
  SpeedButton3 = new QToolButton(TopPanel);
  SpeedButton3->setObjectName("SpeedButton3");
  SpeedButton3->setArrowType(Qt::LeftArrow);
  SpeedButton3->setToolTip("Move Color to Left");
  SpeedButton4 = new QToolButton(TopPanel);
  SpeedButton4->setObjectName("SpeedButton4");
  SpeedButton4->setArrowType(Qt::RightArrow);
  SpeedButton4->setToolTip("Move Color to Right");
  Shape2 = new TColorSwatch(TopPanel);
  Shape2->setObjectName("Shape2");
  Shape2->setToolTip("Right Click for other Options");
  btnInvertGradient = new QPushButton("Invert Order", TopPanel);
  btnInvertGradient->setObjectName("btnInvertGradient");
  Image1 = new QLabel(TopPanel);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(300, 26);
  Image1->setToolTip("Drag Color with left click, color options with right click");
  // Image1 is the stop strip; its mouse events go through eventFilter to StripMouseDown,
  // StripMouseMove and StripMouseUp.
  Image1->installEventFilter(this);
  // With tracking off, moves arrive only while a button is held, so StripMouseMove sees drags
  // only.
  Image1->setMouseTracking(false);

  auto* top = new QGridLayout(TopPanel);
  top->setContentsMargins(4, 4, 4, 4);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(RollButton);
  row1->addWidget(Image3);
  row1->addWidget(Label8);
  row1->addWidget(GradientPreview1);
  row1->addWidget(GradientApplybtn);
  row1->addStretch(1);
  row1->addWidget(button_LoadGradient);
  row1->addWidget(Button_SaveGradient);
  row1->addWidget(BitBtn3);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(new QLabel("Colors", TopPanel));
  row2->addWidget(SpinEdit1);
  row2->addWidget(new QLabel("Blend", TopPanel));
  row2->addWidget(ComboBox1, 1);
  row2->addWidget(SpeedButton3);
  row2->addWidget(Shape2);
  row2->addWidget(SpeedButton4);
  row2->addWidget(btnInvertGradient);
  top->addLayout(row1, 0, 0);
  top->addLayout(row2, 1, 0);
  top->addWidget(Image1, 2, 0, Qt::AlignHCenter);

  ColorPanel = new QWidget(this);
  ColorPanel->setObjectName("ColorPanel");
  Shape1 = new TColorSwatch(ColorPanel);
  Shape1->setObjectName("Shape1");
  Shape1->setFixedSize(40, 40);
  // Builds a named value field with its range inside the color panel.
  auto spin = [this](const char* name, int lo, int hi) {
    auto* s = new TUpDown(ColorPanel);
    s->setObjectName(name);
    s->setRange(lo, hi);
    return s;
  };
  // UpDown1 to UpDown3 are the selected stop's red, green and blue, UpDown4 its transparency and
  // UpDown5 its position share, at least 1.
  UpDown1 = spin("UpDown1", 0, 255);
  UpDown2 = spin("UpDown2", 0, 255);
  UpDown3 = spin("UpDown3", 0, 255);
  UpDown4 = spin("UpDown4", 0, 100);
  UpDown5 = spin("UpDown5", 1, 100);
  HSVBox1 = new THSVBox(ColorPanel);
  HSVBox1->setFixedSize(150, 110);
  auto* values = new QGridLayout;
  values->addWidget(new QLabel("R:", ColorPanel), 0, 0);
  values->addWidget(UpDown1, 0, 1);
  values->addWidget(new QLabel("G:", ColorPanel), 1, 0);
  values->addWidget(UpDown2, 1, 1);
  values->addWidget(new QLabel("B:", ColorPanel), 2, 0);
  values->addWidget(UpDown3, 2, 1);
  values->addWidget(new QLabel("Transparence", ColorPanel), 0, 2);
  values->addWidget(UpDown4, 0, 3);
  values->addWidget(new QLabel("Percent", ColorPanel), 1, 2);
  values->addWidget(UpDown5, 1, 3);
  values->addWidget(Shape1, 2, 2, 1, 2, Qt::AlignLeft);
  auto* panel = new QHBoxLayout(ColorPanel);
  panel->setContentsMargins(4, 0, 4, 4);
  panel->addLayout(values);
  panel->addWidget(HSVBox1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The window's height is set by rolling it up and down; the top panel
  // keeps its own.
  TopPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->addWidget(TopPanel);
  layout->addWidget(ColorPanel);
  layout->addStretch(1);

  PopupMenu1 = new QMenu(this);
  // The check follows whether the color panel is shown; RollButtonClick sets it both ways.
  ColorProperties1 = PopupMenu1->addAction("Color Properties..", this, [this] { RollButtonClick(); });
  ColorProperties1->setCheckable(true);
  // The new color is black and goes right after the selected stop.
  PopupMenu1->addAction("Add Color", this, [this] { InsertColorAfter(FSelectedStop, clBlack); });
  PopupMenu1->addAction("Delete Color", this, [this] { DeleteStop(FSelectedStop); });
  PopupMenu1->addAction("Copy Color", this, [this] { FCopiedColor = Shape2->Color(); });
  PopupMenu1->addAction("Paste Color", this, [this] { SetSelectedColor(FCopiedColor, true); });
  PopupMenu1->addAction("Change Gradient Hue and Saturation", this, [this] { ChangeHueSaturation(); });
  PopupMenu1->addAction("Create Random Colors Gradient", this, [this] { RandomColors(); });
  PopupMenu2 = new QMenu(this);
  auto* types = new QActionGroup(this);
  // Type 0 is linear, 1 circular.
  Linear1 = PopupMenu2->addAction("Linear", this, [this] { SetGradientType(0); });
  Circular1 = PopupMenu2->addAction("Circular", this, [this] { SetGradientType(1); });
  for (QAction* a : {Linear1, Circular1}) {
    a->setCheckable(true);
    types->addAction(a);
  }
  Linear1->setChecked(true);
  PopupMenu3 = new QMenu(this);
  ExactAngle1 = PopupMenu3->addAction("Exact Angle..", this, [this] { ExactAngleClick(); });
  ExactCenter1 = PopupMenu3->addAction("Exact Center..", this, [this] { ExactCenterClick(); });
  GradientPreview1->setContextMenuPolicy(Qt::CustomContextMenu);
  // Only the geometry item of the current type is enabled.
  connect(GradientPreview1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    ExactAngle1->setEnabled(FGradientType == 0);
    ExactCenter1->setEnabled(FGradientType == 1);
    PopupMenu3->popup(GradientPreview1->mapToGlobal(at));
  });
  GradientPreview1->OnGeometryChanged = [this] { GradientPreviewChanged(); };

  connect(RollButton, &QToolButton::clicked, this, [this] { RollButtonClick(); });
  connect(GradientApplybtn, &QToolButton::clicked, this, [this] { Host.RunMainCommand("FillwithGradient"); });
  connect(button_LoadGradient, &QPushButton::clicked, this, [this] { LoadButtonClick(); });
  connect(Button_SaveGradient, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
  connect(BitBtn3, &QToolButton::clicked, this, [this] { PresetsClick(); });
  connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { SpinEdit1Change(); });
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { MoveColor(-1); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { MoveColor(1); });
  connect(btnInvertGradient, &QPushButton::clicked, this, [this] { InvertGradient(); });
  // The picker changes the selected stop without being set back from it.
  HSVBox1->OnChange = [this] { SetSelectedColor(HSVBox1->Color(), false); };
  // Any button but the left opens the color options; the left opens the host's color chooser
  // starting from the selected stop. Only Shape2 passes the chosen color on to the picker.
  auto swatchClick = [this](TColorSwatch* shape, bool alsoPicker) {
    shape->OnMouseUp = [this, shape, alsoPicker](Qt::MouseButton button, QPoint) {
      // The options open at the swatch itself, wherever on it the click was.
      if (button != Qt::LeftButton) {
        PopupMenu1->popup(shape->mapToGlobal(QPoint(0, 0)));
        return;
      }
      TColor c = StopColor(FGradient, FSelectedStop);
      if (Host.ChooseColor(c)) SetSelectedColor(c, alsoPicker);
    };
  };
  swatchClick(Shape1, false);
  swatchClick(Shape2, true);
  // The value fields take effect when the user lets go of their arrows; a
  // typed value waits for them.
  auto valueChanged = [this](TUpDown* box, auto apply) {
    connect(box, &TUpDown::Released, this, [this, box, apply] {
      // ShowSelectedStop sets updating_ while it fills the fields, so its own updates are not
      // taken for edits.
      if (updating_) return;
      apply(box->value());
      RedrawGradient();
    });
  };
  valueChanged(UpDown1, [this](int v) { FGradient.Colors[size_t(FSelectedStop)].rgbtRed = uint8_t(v); });
  valueChanged(UpDown2, [this](int v) { FGradient.Colors[size_t(FSelectedStop)].rgbtGreen = uint8_t(v); });
  valueChanged(UpDown3, [this](int v) { FGradient.Colors[size_t(FSelectedStop)].rgbtBlue = uint8_t(v); });
  valueChanged(UpDown4, [this](int v) { FGradient.Transparencies[size_t(FSelectedStop)] = v; });
  // The position goes through SetStopPosition, which trades the share with a neighbour so the sum
  // stays 100.
  connect(UpDown5, &TUpDown::Released, this, [this] {
    if (!updating_) SetStopPosition(FSelectedStop, UpDown5->value());
  });

  Host.AdjustFormToScreen(this, 800, 600);
  // The first gradient: black to white.
  FGradient.Colors = {{0, 0, 0}, {255, 255, 255}};
  // Two stops of 50 percent each.
  FGradient.Positions = {50, 50};
  FGradient.Transparencies = {0, 0};
  SetSpinQuietly(2);
  layout->activate();
  // fullHeight_ is the unrolled height; RollButtonClick compares the height with it to tell the
  // state.
  fullHeight_ = sizeHint().height();
  setFixedSize(sizeHint().width(), fullHeight_);
  RollButtonClick();  // starts rolled up
  BuildColorRamp();
  const std::string last = Host.TempBaseFolder() + kLastGradientFile;
  std::error_code ec;
  // A damaged last gradient never stops the start: it is left alone.
  if (!Host.TempBaseFolder().empty() && std::filesystem::is_regular_file(last, ec)) LoadGradientFromFile(last, true);
  RedrawGradient();
}

// With no temp folder nothing is written; a failed write is dropped.
TGradientsWindow::~TGradientsWindow() {
  if (Host.TempBaseFolder().empty()) return;
  try {
    SaveGradientToFile(Host.TempBaseFolder() + kLastGradientFile);
  } catch (const std::exception&) {
    // The next session starts with the first gradient.
  }
}

// Without the blocker SpinEdit1Change would add or delete another stop.
void TGradientsWindow::SetSpinQuietly(int count) {
  const QSignalBlocker block(SpinEdit1);
  SpinEdit1->setValue(count);
}

// --- Stops -------------------------------------------------------------------------------------

void TGradientsWindow::AddColor(TColor color) { InsertColorAfter(FStopCount() - 1, color); }

// Indexes outside the stops are ignored.
void TGradientsWindow::SetStopColor(int index, TColor color) {
  if (index < 0 || index >= FStopCount()) return;
  FGradient.Colors[size_t(index)] = ColorToTriple(color);
  RedrawGradient();
}

// Does nothing for an index outside the stops or at kMaxGradientStops. Afterwards every share is
// reset evenly and the new stop takes the rest so the sum stays 100: with three stops the others
// get 33 and the new one 34; with six, five stops get 17 and the new one 15.
void TGradientsWindow::InsertColorAfter(int index, TColor color) {
  if (index < 0 || index >= FStopCount() || FStopCount() >= kMaxGradientStops) return;
  const size_t at = size_t(index) + 1;
  FGradient.Colors.insert(FGradient.Colors.begin() + long(at), ColorToTriple(color));
  FGradient.Positions.insert(FGradient.Positions.begin() + long(at), 0);
  FGradient.Transparencies.insert(FGradient.Transparencies.begin() + long(at), 0);
  const int n = FStopCount();
  const int share = Round(100.0 / n);
  int sum = 0;
  for (int i = 0; i < n; ++i)
    if (size_t(i) != at) {
      FGradient.Positions[size_t(i)] = share;
      sum += share;
    }
  FGradient.Positions[at] = 100 - sum;
  // The new stop becomes the selected one.
  FSelectedStop = int(at);
  RedrawGradient();
  SetSpinQuietly(n);
}

// At the minimum count it refuses with a message before the index is checked. The removed share
// goes to the left neighbour, or to the second stop when the first is removed, so the sum is kept.
void TGradientsWindow::DeleteStop(int index) {
  if (FStopCount() <= kMinGradientStops) {
    MessageDlg(kTwoColorsMessage, mtInformation, mbOK);
    return;
  }
  if (index < 0 || index >= FStopCount()) return;
  const int receiver = index == 0 ? 1 : index - 1;
  FGradient.Positions[size_t(receiver)] += FGradient.Positions[size_t(index)];
  FGradient.Colors.erase(FGradient.Colors.begin() + index);
  FGradient.Positions.erase(FGradient.Positions.begin() + index);
  FGradient.Transparencies.erase(FGradient.Transparencies.begin() + index);
  // Removing stop 0 of three gives its share to stop 1, which becomes stop 0 after the erase and
  // is selected.
  FSelectedStop = receiver > index ? receiver - 1 : receiver;
  RedrawGradient();
  SetSpinQuietly(FStopCount());
}

// Colors and transparencies are reversed but positions stay, so each slot along the strip keeps
// its width.
void TGradientsWindow::InvertGradient() {
  const int n = FStopCount();
  for (int k = 0; k < n / 2; ++k) {
    std::swap(FGradient.Colors[size_t(k)], FGradient.Colors[size_t(n - 1 - k)]);
    std::swap(FGradient.Transparencies[size_t(k)], FGradient.Transparencies[size_t(n - 1 - k)]);
  }
  RedrawGradient();
}

// The change is traded with the next stop, or the previous one for the last stop. Shares 30 and 20
// with 45 asked become 45 and 5; asking 60 gives 49 and 1.
void TGradientsWindow::SetStopPosition(int index, int percent) {
  if (index < 0 || index >= FStopCount()) return;
  const size_t i = size_t(index);
  const size_t neighbour = i + 1 < FGradient.Positions.size() ? i + 1 : i - 1;
  // The neighbour keeps at least 1 percent.
  const int total = FGradient.Positions[i] + FGradient.Positions[neighbour];
  percent = std::clamp(percent, 1, total - 1);
  FGradient.Positions[neighbour] = total - percent;
  FGradient.Positions[i] = percent;
  RedrawGradient();
}

// Only the colors swap with the neighbour on that side (-1 left, +1 right); positions and
// transparencies stay and the selection follows the color. Nothing happens at either end.
void TGradientsWindow::MoveColor(int direction) {
  const int other = FSelectedStop + direction;
  if (other < 0 || other >= FStopCount()) return;
  std::swap(FGradient.Colors[size_t(FSelectedStop)], FGradient.Colors[size_t(other)]);
  FSelectedStop = other;
  RedrawGradient();
}

void TGradientsWindow::RandomColors() {
  Randomize();
  // Only colors change; positions and transparencies are kept.
  for (TRGBTriple& c : FGradient.Colors) {
    c.rgbtRed = uint8_t(Random(255));
    c.rgbtGreen = uint8_t(Random(255));
    c.rgbtBlue = uint8_t(Random(255));
  }
  RedrawGradient();
}

void TGradientsWindow::SetSelectedColor(TColor color, bool alsoPicker) {
  // With no valid selected stop nothing changes.
  if (FSelectedStop < 0 || FSelectedStop >= FStopCount()) return;
  FGradient.Colors[size_t(FSelectedStop)] = ColorToTriple(color);
  if (alsoPicker) HSVBox1->SetColor(color);
  RedrawGradient();
}

// Any value but 1 means linear. Angle and center are taken from the preview so clicked geometry is
// kept.
void TGradientsWindow::SetGradientType(int type) {
  FGradientType = type == 1 ? 1 : 0;
  (FGradientType == 1 ? Circular1 : Linear1)->setChecked(true);
  Label8->setText(FGradientType == 1 ? "Circular" : "Linear");
  FAngle = GradientPreview1->FAngle;
  FCenterX = GradientPreview1->FCenter.X;
  FCenterY = GradientPreview1->FCenter.Y;
  RedrawGradient();
}

// --- Drawing -----------------------------------------------------------------------------------

void TGradientsWindow::UpdatePreview() {
  // The whole gradient is copied into the preview, and Redraw drops any click mark.
  GradientPreview1->Gradienttype = FGradientType == 1 ? gtcircular : gtlinear;
  GradientPreview1->FGradient = FGradient;
  GradientPreview1->FAngle = FAngle;
  GradientPreview1->FCenter = {FCenterX, FCenterY};
  (FGradientType == 1 ? Circular1 : Linear1)->setChecked(true);
  Label8->setText(FGradientType == 1 ? "Circular" : "Linear");
  GradientPreview1->Redraw();
}

// FColorRamp is rebuilt from FGradient at each redraw.
void TGradientsWindow::BuildColorRamp() {
  Tmypix pix;
  pix.GradientToRamp(FColorRamp, FGradient);
}

// bands_ holds each stop's right edge in pixels; the first edge past x names the stop. x at or
// past the last edge gives the last stop, and no bands give 0.
int TGradientsWindow::StopAt(int x) const {
  for (size_t i = 0; i < bands_.size(); ++i)
    if (x < bands_[i]) return int(i);
  return std::max(0, int(bands_.size()) - 1);
}

// HSVBox1 is set only when its color differs from the stop's.
void TGradientsWindow::ShowSelectedStop() {
  updating_ = true;
  const size_t s = size_t(FSelectedStop);
  const TColor c = StopColor(FGradient, FSelectedStop);
  UpDown1->setValue(FGradient.Colors[s].rgbtRed);
  UpDown2->setValue(FGradient.Colors[s].rgbtGreen);
  UpDown3->setValue(FGradient.Colors[s].rgbtBlue);
  UpDown4->setValue(FGradient.Transparencies[s]);
  UpDown5->setValue(FGradient.Positions[s]);
  Shape1->SetColor(c);
  Shape2->SetColor(c);
  if (HSVBox1->Color() != c) HSVBox1->SetColor(c);
  updating_ = false;
}

// While the host's listener dialog shows, the preview and Apply are hidden and the listener's
// preview is refreshed last. The clamp keeps the selection valid after a delete or load.
void TGradientsWindow::RedrawGradient() {
  const bool dialogShowing = Listener && Listener->ListenerShowing();
  GradientPreview1->setVisible(!dialogShowing);
  GradientApplybtn->setVisible(!dialogShowing);
  FSelectedStop = std::clamp(FSelectedStop, 0, FStopCount() - 1);
  UpdatePreview();
  // The strip: one band per stop, as wide as its percent.
  const int w = Image1->width(), h = Image1->height();
  const int n = FStopCount();
  // The last edge stays the full width, so truncation leftovers go to the last band: 300 pixels
  // with shares 33, 33, 34 give edges 99, 198 and 300.
  bands_.assign(size_t(n), w);
  int b = 0;
  for (int i = 0; i + 1 < n; ++i) {
    b += Trunc(w * (FGradient.Positions[size_t(i)] / 100.0));
    bands_[size_t(i)] = b;
  }
  TBitmap strip(w, h, pf24bit);
  Tmypix pix;
  // The checkerboard under the gradient shows its transparency.
  pix.DrawCheckerboard(strip, 0, 0, w, h);
  // The strip is always linear along its width at angle 0, with the chosen blend mode.
  pix.DrawMultiGradient(strip, 0, 0, w, h, 0, 0, w, h, FGradient, 0, 0, 0, FBlendMode, 0, gtlinear);
  QPixmap pixmap = ToPixmap(strip);
  {
    QPainter p(&pixmap);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 2));
    // The selected band is outlined with an inverting rectangle one pixel inside its edges.
    const int left = FSelectedStop == 0 ? 0 : bands_[size_t(FSelectedStop - 1)];
    p.drawRect(QRect(QPoint(left + 1, 1), QPoint(bands_[size_t(FSelectedStop)] - 1, h - 1)));
  }
  Image1->setPixmap(pixmap);
  ShowSelectedStop();
  BuildColorRamp();
  if (dialogShowing) Listener->RefreshPreview();
}

// --- Handlers ----------------------------------------------------------------------------------

void TGradientsWindow::SpinEdit1Change() {
  // One stop per change: a black one after the last, or the last one removed.
  const int wanted = SpinEdit1->value();
  if (wanted > FStopCount())
    AddColor(clBlack);
  else if (wanted < FStopCount())
    DeleteStop(FStopCount() - 1);
}

void TGradientsWindow::ComboBox1Change() {
  // currentIndex is -1 with nothing chosen, taken as mode 0.
  FBlendMode = std::max(0, ComboBox1->currentIndex());
  RedrawGradient();
}

void TGradientsWindow::ChangeHueSaturation() {
  // Each slider change recomputes every color from the backup taken before the dialog, so shifts
  // never add up; cancel restores the backup. Hue wraps once into 0 to 360 (350 plus 20 gives 10);
  // saturation and lightness move by the slider over 100, clamped to 0 to 1.
  const Tmultigradient backup = FGradient;
  TDialogQuery hue, saturation, lightness;
  hue.Caption = "Hue";
  hue.LabelText = "Hue Shift";
  hue.MinValue = -180;
  hue.MaxValue = 180;
  saturation.LabelText = saturation.Caption = "Saturation";
  lightness.LabelText = lightness.Caption = "Luminosity";
  saturation.MinValue = lightness.MinValue = -100;
  saturation.MaxValue = lightness.MaxValue = 100;
  auto apply = [this, backup](const std::vector<double>& v) {
    if (v.size() < 3) return;
    Tmypix pix;
    for (size_t i = 0; i < backup.Colors.size(); ++i) {
      const TRGBTriple& c = backup.Colors[i];
      double h, l, s;
      pix.RGBToHSL(c.rgbtRed / 255.0, c.rgbtGreen / 255.0, c.rgbtBlue / 255.0, h, l, s);
      h += v[0];
      if (h > 360) h -= 360;
      if (h < 0) h += 360;
      s = std::clamp(s + v[1] / 100, 0.0, 1.0);
      l = std::clamp(l + v[2] / 100, 0.0, 1.0);
      double r, g, b;
      pix.HSLToRGB(h, l, s, r, g, b);
      FGradient.Colors[i] = {uint8_t(Round(b * 255)), uint8_t(Round(g * 255)), uint8_t(Round(r * 255))};
    }
    RedrawGradient();
  };
  hue.OnChange = saturation.OnChange = lightness.OnChange = apply;
  if (!Host.InputQuerySliders(hue, saturation, lightness)) {
    FGradient = backup;
    RedrawGradient();
  }
}

void TGradientsWindow::ExactAngleClick() {
  TDialogQuery q;
  q.Caption = "Exact Gradient Angle";
  q.MinValue = -180;
  q.MaxValue = 180;
  q.Increment = 0.2;
  // The angle is kept in radians and shown in whole degrees: pi/4 shows as 45.
  q.Value = Round(FAngle * 180 / kPi);
  if (!Host.InputQueryValue(q)) return;
  FAngle = GradientPreview1->FAngle = q.Value / 180 * kPi;
  RedrawGradient();
}

void TGradientsWindow::ExactCenterClick() {
  TDialogQuery x, y;
  x.Caption = "Exact Gradient X,Y Center Position (%)";
  x.MinValue = y.MinValue = 0;
  x.MaxValue = y.MaxValue = 100;
  x.Value = FCenterX;
  y.Value = FCenterY;
  if (!Host.InputQueryTwoValues(x, y)) return;
  // The center is kept as whole percents.
  FCenterX = Round(x.Value);
  FCenterY = Round(y.Value);
  GradientPreview1->FCenter = {FCenterX, FCenterY};
  RedrawGradient();
}

void TGradientsWindow::GradientPreviewChanged() {
  // Only the values: the preview keeps the mark of the choice.
  FAngle = GradientPreview1->FAngle;
  FCenterX = GradientPreview1->FCenter.X;
  FCenterY = GradientPreview1->FCenter.Y;
}

// Reads into scratch vectors sized for the maximum, so FGradient changes only after the whole read
// succeeded. A declared count out of range throws before loading. The blend mode is clamped to the
// known names and the selection to the new count.
bool TGradientsWindow::LoadGradientFromFile(const std::string& fileName, bool quiet) {
  // The open folder follows the host's last gradient folder when it has one.
  if (const std::string last = Host.LastGradientFolder(); !last.empty()) openFolder_ = last;
  std::vector<TRGBTriple> colors(kMaxGradientStops);
  std::vector<int> positions(kMaxGradientStops), transparencies(kMaxGradientStops);
  int count = 0, mode = 0;
  try {
    const int declared = gradient::ReadGradientStopCount(fileName);
    if (declared < kMinGradientStops || declared > kMaxGradientStops)
      throw std::runtime_error("a gradient has " + std::to_string(kMinGradientStops) + " to " +
                               std::to_string(kMaxGradientStops) + " colors, this file declares " +
                               std::to_string(declared));
    Tmypix pix;
    pix.LoadGradient(fileName, count, mode, colors, positions, transparencies);
  } catch (const std::exception&) {
    // Nothing has changed; the error is the caller's to show, except for
    // the gradient kept from the last run, which is dropped quietly.
    if (!quiet) throw;
    return false;
  }
  // The vectors are cut to the count actually loaded.
  colors.resize(size_t(count));
  positions.resize(size_t(count));
  transparencies.resize(size_t(count));
  FGradient.Colors = std::move(colors);
  FGradient.Positions = std::move(positions);
  FGradient.Transparencies = std::move(transparencies);
  FBlendMode = std::clamp(mode, 0, int(PixelBlendModeNames.size()) - 1);
  SetSpinQuietly(count);
  // setCurrentIndex does not emit activated, so ComboBox1Change does not run here.
  ComboBox1->setCurrentIndex(FBlendMode);
  FSelectedStop = std::clamp(FSelectedStop, 0, count - 1);
  RedrawGradient();
  return true;
}

void TGradientsWindow::SaveGradientToFile(const std::string& fileName) {
  Tmypix pix;
  pix.SaveGradient(fileName, FStopCount(), FBlendMode, FGradient.Colors, FGradient.Positions, FGradient.Transparencies);
}

namespace {

TFileDialogRequest GradientFileRequest(bool save, const std::string& folder) {
  TFileDialogRequest request;
  request.Save = save;
  // Only the load dialog gets a title; only saving gets a default extension.
  request.Title = save ? "" : "Load a Color Gradient";
  request.Filters = {kGradientFilter};
  request.Folder = folder;
  if (save) request.DefaultExtension = "gdt";
  // A gradient chosen for saving is written over without a question.
  request.OverwritePrompt = false;
  return request;
}

}  // namespace

void TGradientsWindow::LoadButtonClick(const std::string& startFolder) {
  const std::string start = startFolder.empty() ? openFolder_ : startFolder;
  const std::string name = ChooseFileDialog(GradientFileRequest(false, start), this);
  // An empty name means the dialog was cancelled.
  if (name.empty()) return;
  if (LoadGradientFromFile(name))
    Host.SetLastGradientFolder(std::filesystem::absolute(name).parent_path().string());
}

void TGradientsWindow::SaveButtonClick() {
  const std::string name = ChooseFileDialog(GradientFileRequest(true, Host.LastGradientFolder()), this);
  if (name.empty()) return;
  SaveGradientToFile(name);
  Host.SetLastGradientFolder(std::filesystem::absolute(name).parent_path().string());
}

void TGradientsWindow::PresetsClick() {
  // The preset previews open at the strip's top-left corner.
  Host.ShowFilesPreview(Image1->mapToGlobal(QPoint(0, 0)), 4, 80, Host.GradientPresetsFolder());
}

bool TGradientsWindow::ColorPanelShown() const { return !ColorPanel->isHidden(); }

// The state is read from the height: at fullHeight_ it rolls up, at any other height it rolls
// down.
void TGradientsWindow::RollButtonClick() {
  if (height() == fullHeight_) {
    ColorPanel->hide();
    HSVBox1->setEnabled(false);
    ColorProperties1->setChecked(false);
    RollButton->setArrowType(Qt::DownArrow);
    // The rolled-up height counts the title bar too: take the frame off the client part.
    const int frame = isWindow() ? std::max(0, frameGeometry().height() - geometry().height()) : 0;
    // The height never goes below 1.
    setFixedHeight(std::max(1, Round(TopPanel->sizeHint().height() * 1.36) - frame));
  } else {
    setFixedHeight(fullHeight_);
    ColorPanel->show();
    HSVBox1->setEnabled(true);
    ColorProperties1->setChecked(true);
    RollButton->setArrowType(Qt::UpArrow);
  }
}

// Right presses are ignored here; their release opens the options. The press position and the two
// shares are stored so drags are measured from the press, with the neighbour chosen as in
// SetStopPosition.
void TGradientsWindow::StripMouseDown(QPoint at, Qt::MouseButton button) {
  if (button == Qt::RightButton) return;
  FSelectedStop = StopAt(at.x());
  const size_t s = size_t(FSelectedStop);
  dragX_ = at.x();
  dragPos_ = FGradient.Positions[s];
  dragNeighbourPos_ = FGradient.Positions[s + 1 < FGradient.Positions.size() ? s + 1 : s - 1];
  pressed_ = true;
  dragging_ = false;
  pressAt_ = at;
  RedrawGradient();
}

void TGradientsWindow::StripMouseMove(QPoint at) {
  if (!pressed_) return;
  // A click that slips by a pixel or two only selects.
  constexpr int kDragThreshold = 5;
  if (!dragging_ && std::abs(at.x() - pressAt_.x()) < kDragThreshold &&
      std::abs(at.y() - pressAt_.y()) < kDragThreshold)
    return;
  dragging_ = true;
  if (!Image1->rect().contains(at)) return;
  const size_t s = size_t(FSelectedStop);
  const bool hasRight = s + 1 < FGradient.Positions.size();
  // The mouse's travel as percent of the strip's width. The shared edge follows the mouse: on a
  // 300 pixel strip a 30 pixel move right turns shares 40 and 30 into 50 and 20, for the last stop
  // the previous share grows. A move leaving either share at zero or below is ignored.
  const int d = Round(double(at.x() - dragX_) / std::max(1, Image1->width()) * 100);
  const int c = hasRight ? -d : d;
  if (dragPos_ - c > 0 && dragNeighbourPos_ + c > 0) {
    FGradient.Positions[s] = dragPos_ - c;
    FGradient.Positions[hasRight ? s + 1 : s - 1] = dragNeighbourPos_ + c;
  }
  RedrawGradient();
}

void TGradientsWindow::StripMouseUp(int /*x*/, Qt::MouseButton button, QPoint globalPos) {
  // Ending the press stops any drag.
  pressed_ = dragging_ = false;
  if (button == Qt::RightButton) PopupMenu1->popup(globalPos);
}

bool TGradientsWindow::eventFilter(QObject* watched, QEvent* event) {
  // The dynamic_cast makes sure the event is a mouse event before it is read as one.
  if (watched == Image1 && dynamic_cast<QMouseEvent*>(event)) {
    auto* m = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseButtonPress: StripMouseDown(m->position().toPoint(), m->button()); return true;
      case QEvent::MouseMove: StripMouseMove(m->position().toPoint()); return true;
      case QEvent::MouseButtonRelease:
        StripMouseUp(int(m->position().x()), m->button(), m->globalPosition().toPoint());
        return true;
      default: break;
    }
  } else if ((watched == Label8 || watched == Image3) && event->type() == QEvent::MouseButtonRelease) {
    // A click: the left button, let go over the name or its mark.
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(m->position().toPoint()))
      PopupMenu2->popup(m->globalPosition().toPoint());
    // Releases on the name or its mark are consumed whether or not a menu opened.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TGradientsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Redraw on show so the strip and preview match the current gradient.
  RedrawGradient();
}

void TGradientsWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The window position is stored under kSection on each hide.
  Host.WriteSettingInteger(kSection, "xpos", x());
  Host.WriteSettingInteger(kSection, "ypos", y());
}
