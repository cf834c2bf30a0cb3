/*
 * Builds the floating tool windows and the placement helpers they share. TToolWindow writes its
 * position to the settings when the program hides it. WindowSettingsSection,
 * RememberedToolWindowPlace and ShowToolWindowAtRememberedPlace read those positions back and pull
 * them into the screen or the parent. TRollUp is the "Tools:" window: a caption bar that rolls its
 * body up or down, a ten-page tab widget of tool options, and brush and size panels that
 * SetupToolPage shows on the pages that paint. It reports through optional callbacks, each tested
 * before it is called, and keeps four brush sliders in the settings between construction and
 * destruction.
 */
#include "app/tool_windows.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/canvas_tools.h"
#include "app/document_state.h"
#include "app/form_scaling.h"
#include "app/screen_info.h"
#include "platform/settings.h"
#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/zoom_view.h"
#include "app/brushes_textures.h"
#include "browser/browser_utils.h"
#include "dialogs/gradients_window.h"
#include "dialogs/lslider.h"
#include "dialogs/texture_window.h"
#include "dialogs/up_down.h"
#include "platform/bitmap.h"
#include "platform/ui/window_placement.h"

TToolWindow::TToolWindow(const std::string& name, const QString& caption, QWidget* owner)
    : QWidget(owner, Qt::Tool) {
  // Shown beside the work, never taking the keyboard from the window the
  // user types in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setObjectName(QString::fromStdString(name));
  setWindowTitle(caption);
}

// Only hides the program asks for are recorded. Spontaneous hides, which come from the window
// system, leave the stored place alone.
void TToolWindow::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) {
    WriteSettingInteger(ClassSection(), "xpos", x());
    WriteSettingInteger(ClassSection(), "ypos", y());
  }
  QWidget::hideEvent(event);
}

// A non-empty KeptSection overrides the class name, so a window can keep a section under another
// name.
std::string TToolWindow::ClassSection() const {
  return KeptSection.empty() ? std::string(metaObject()->className()) : KeptSection;
}

// A tool window's own ClassSection wins over every rule below. The class name is used only when no
// rule applies.
std::string WindowSettingsSection(const QWidget* window) {
  if (const auto* tool = qobject_cast<const TToolWindow*>(window)) return tool->ClassSection();
  // The Gradients and Texture windows keep the sections of their first names.
  if (qobject_cast<const TGradientsWindow*>(window)) return TGradientsWindow::kSection;
  if (qobject_cast<const TTextureWindow*>(window)) return TTextureWindow::kSection;
  // The windows of the dialogs library name their section when they are placed.
  if (const QVariant section = window->property(kSettingsSectionProperty); section.isValid())
    return section.toString().toStdString();
  return window->metaObject()->className();
}

// Each coordinate missing from the settings falls back to the window's current position, so
// callers move the window to its default place first.
QPoint RememberedToolWindowPlace(const QWidget* window) {
  const std::string section = WindowSettingsSection(window);
  return QPoint(ReadSettingInteger(section, "xpos", window->x()), ReadSettingInteger(section, "ypos", window->y()));
}

// A window that is already visible stays where it is.
void ShowToolWindowAtRememberedPlace(QWidget* window, const std::string& section) {
  if (window == nullptr || window->isVisible()) return;
  window->show();
  // INT32_MIN marks a coordinate that was never stored, since no real position takes that value.
  constexpr int32_t kNoPlace = INT32_MIN;
  const int32_t storedLeft = ReadSettingInteger(section, "xpos", kNoPlace);
  const int32_t storedTop = ReadSettingInteger(section, "ypos", kNoPlace);
  // Each value on its own: one missing keeps that coordinate where it is.
  const bool stored = storedLeft != kNoPlace || storedTop != kNoPlace;
  int left = storedLeft != kNoPlace ? storedLeft : window->x();
  int top = storedTop != kNoPlace ? storedTop : window->y();
  // Pulled back into its area, its parent or else the screen, by the
  // window's own rule: up to half of it may stay beyond an edge.
  const bool child = !window->isWindow() && window->parentWidget();
  const TScreenInfo screen = ScreenInfo();
  const QSize area = child ? window->parentWidget()->size() : QSize(screen.Width, screen.Height);
  const QSize size = child ? window->size() : OuterFrameOf(window).size();
  const int w = size.width(), h = size.height();
  // Take width 200 in an area 1000 wide. A stored left of -500 becomes -100; 990 is past 940, so
  // it becomes 1000 - 100 = 900. A top of 0 or less becomes 1.
  left = std::max(left, -(w / 2));
  if (left > area.width() - 60) left = area.width() - w / 2;
  if (top <= 0) top = 1;
  if (top > area.height() - 60) top = area.height() - h / 2;
  window->move(left, top);
  if (child) return;
  // A kept place stands as the rule leaves it; without one the window comes
  // wholly onto the screen.
  if (stored) {
    // A stored place is kept as clamped above; only a window with no stored place is forced fully
    // onto the screen.
    KeepWindowWhereMoved(window);
  } else {
    KeepWindowOnScreen(window);
  }
}

// Every tool window is created at its remembered place and scaled like any
// window of the program. Before any place was remembered the windows stand
// at the right edge of the screen, one below the other from `top` on. Either
// way a new window stands wholly on the screen.
void PlaceNewToolWindow(QWidget* w, int width, int height, int top) {
  // The order matters. The default place at the right edge is set first, so any coordinate missing
  // from the settings stays there. With a 1920-pixel screen and width 240, that is x = 1672.
  w->resize(width, height);
  AdjustFormToScreen(w, 800, 600, true, false);
  const TScreenInfo screen = ScreenInfo();
  w->move(std::max(0, screen.Width - w->width() - 8), top);
  w->move(RememberedToolWindowPlace(w));
  KeepWindowOnScreen(w);
}

// This follows the same order as PlaceNewToolWindow, but the default place is centred on the owner
// instead of at the screen edge.
void PlaceNewToolWindowOverOwner(QWidget* w, int width, int height) {
  w->resize(width, height);
  AdjustFormToScreen(w, 800, 600, true, false);
  CentreWindowOn(w, w->parentWidget());
  w->move(RememberedToolWindowPlace(w));
  KeepWindowOnScreen(w);
}

namespace {

QLabel* ReadoutLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

// Every slider shows its position as its hint, after `hint` when one is given.
TToolSlider* ToolSlider(const char* name, int minimum, int maximum, int position, QWidget* parent,
                        const QString& hint = QString()) {
  // The tooltip is the hint followed by the value. "Brush Density = " at 100 reads "Brush Density
  // = 100", and the lambda keeps it current on every change.
  auto* slider = new TToolSlider(Qt::Horizontal, parent);
  slider->setObjectName(name);
  slider->setRange(minimum, maximum);
  slider->setValue(position);
  slider->setToolTip(hint + QString::number(position));
  slider->setProperty("PositionHint", true);  // the window's scaling leaves this hint alone
  QObject::connect(slider, &QSlider::valueChanged, slider,
                   [slider, hint](int v) { slider->setToolTip(hint + QString::number(v)); });
  return slider;
}

QCheckBox* CheckBox(const char* name, const char* caption, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setChecked(checked);
  return box;
}

// The SpinBox parameter lets the same builder make TEditSpinBox controls as well as plain spin
// boxes.
template <class SpinBox = QSpinBox>
SpinBox* UpDown(const char* name, int minimum, int maximum, int position, QWidget* parent) {
  auto* box = new SpinBox(parent);
  box->setObjectName(name);
  box->setRange(minimum, maximum);
  box->setValue(position);
  return box;
}

// The page tabs carry their names padded with blanks, so that one tab fills
// the strip. A tab is never wider than the strip beside its scroll arrows
// (else the bar would scroll the name out of sight), and its name is drawn
// without the blanks, in the middle of the tab.
class TPaddedTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  // With a strip 240 wide and scroll arrows 16 wide, a tab is at most 240 - 32 = 208 wide. The
  // floor of 1 keeps the width positive on a strip narrower than the arrows.
  QSize tabSizeHint(int index) const override {
    QSize size = QTabBar::tabSizeHint(index);
    const QWidget* strip = parentWidget() ? parentWidget() : this;
    const int arrows = 2 * style()->pixelMetric(QStyle::PM_TabBarScrollButtonWidth, nullptr, this);
    size.setWidth(std::max(1, std::min(size.width(), strip->width() - arrows)));
    return size;
  }
  // Only the drawn text is trimmed; the size hint above still starts from the padded name.
  void initStyleOption(QStyleOptionTab* option, int index) const override {
    QTabBar::initStyleOption(option, index);
    option->text = option->text.trimmed();
  }
};

class TPaddedTabWidget : public QTabWidget {
 public:
  // The custom bar is installed in the constructor, before any tab is added, as QTabWidget
  // requires.
  explicit TPaddedTabWidget(QWidget* parent) : QTabWidget(parent) { setTabBar(new TPaddedTabBar(this)); }
};
}  // namespace

// A missing slider reads as 0.
int SliderPos(const TToolSlider* slider) { return slider ? slider->value() : 0; }
// A position outside the range is ignored rather than clamped: a range of 1..150 given 200 stays
// unchanged.
void SetSliderPos(TToolSlider* slider, int position) {
  if (slider && position >= slider->minimum() && position <= slider->maximum()) slider->setValue(position);
}

// --- Tools ----------------------------------------------------------------------------------

void MakeDefaultBrush(TBitmap& bitmap, std::minstd_rand& random) {
  // Produces a 162-pixel grey radial brush centred at (80, 80). At distance 0 the value is 0.5,
  // giving 128; from about 70 pixels out it reaches 1, giving white. The noise term grows with
  // distance, so the rim is rougher. Each call advances the caller's random engine.
  constexpr int kSide = 162;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(kSide, kSide);
  std::uniform_real_distribution<double> noise(0.0, 1.0);
  for (int y = 0; y < kSide; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < kSide; ++x, row += 3) {
      const double d = std::hypot(x - 80.0, y - 80.0);
      const double v = std::min(1.0, noise(random) / 4 * d / 81 + 0.5 + (1.1 * d / 81) * 0.5);
      row[0] = row[1] = row[2] = uint8_t(Round(v * 255));
    }
  }
}

// A design height of 330 on a screen 1920 wide gives 318.45, rounded to 318. Screens 910 pixels
// wide or narrower keep the design height.
int RolledClientHeight(int designHeight, int screenWidth) {
  // 96.5 % exactly, a half going to the even neighbour.
  return screenWidth > 910 ? Round(designHeight * 965 / 1000.0) : designHeight;
}

// Slots of 0 or below pass through unchanged. A positive slot is kept only when its
// $undu<slot>.bmp exists in the run folder; otherwise the undo position replaces it. A filesystem
// error counts as a missing file, because the error_code overload does not throw.
int CheckedHistorySlot(int slot, int undoPosition, const std::string& runFolder) {
  if (slot <= 0) return slot;
  std::error_code ec;
  const std::string file = WithTrailingBackslash(runFolder) + "$undu" + std::to_string(slot) + ".bmp";
  return std::filesystem::exists(file, ec) ? slot : undoPosition;
}

namespace {
QLabel* Caption(const char* text, QWidget* parent) { return new QLabel(text, parent); }

// The first item always starts selected.
QComboBox* ComboBox(const char* name, std::initializer_list<const char*> items, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  for (const char* item : items) box->addItem(item);
  box->setCurrentIndex(0);
  return box;
}

QToolButton* Button(const char* name, const char* text, const char* hint, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  return button;
}

// Every item is made checkable, including those outside any action group.
QAction* MenuItem(QMenu* menu, const char* name, const char* caption, bool checked = false) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  item->setCheckable(true);
  item->setChecked(checked);
  return item;
}

// A page laid out as caption/control rows.
QGridLayout* PageGrid(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(4, 4, 4, 4);
  return grid;
}
}  // namespace

TRollUp::TRollUp(QWidget* owner) : TToolWindow("RollUp", "Tools:", owner) {
  // A title and nothing else on the frame: no close or other border buttons.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  outer->setSpacing(2);

  // The caption bar: the window rolls up to it.
  CaptionPanel = new QWidget(this);
  CaptionPanel->setObjectName("CaptionPanel");
  auto* bar = new QHBoxLayout(CaptionPanel);
  bar->setContentsMargins(4, 0, 0, 0);
  bar->addWidget(Caption("Tools:", CaptionPanel));
  bar->addStretch(1);
  // The up arrow marks the unrolled state; RollButtonClick swaps it for a down arrow.
  RollButton = Button("RollButton", "\u25b2", "", CaptionPanel);
  bar->addWidget(RollButton);
  connect(RollButton, &QToolButton::clicked, this, [this] { RollButtonClick(); });
  outer->addWidget(CaptionPanel);

  Body = new QWidget(this);
  Body->setObjectName("Body");
  auto* layout = new QVBoxLayout(Body);
  layout->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(Body, 1);

  TabbedNotebook1 = new TPaddedTabWidget(Body);
  TabbedNotebook1->setObjectName("TabbedNotebook1");
  TabbedNotebook1->setUsesScrollButtons(true);
  // All ten pages are added here, so the page constants used below index into this fixed order.
  for (int i = 0; i < 10; ++i) {
    auto* page = new QWidget(TabbedNotebook1);
    page->setObjectName(QString("ToolPage%1").arg(i));
    // Padded with blanks, one tab fills the strip and shows its page's name.
    TabbedNotebook1->addTab(page, QString(kToolPageCaptions[i]) + QString(kToolPageCaptionPadding, ' '));
  }
  const auto page = [this](int i) { return TabbedNotebook1->widget(i); };

  // Page 0 "Paint Brush tool": everything it needs stands in the panels.
  auto* paint = new QVBoxLayout(page(0));
  paint->addStretch(1);

  // Page 1 "Magic wand/Color Selection"
  QWidget* wand = page(kToolSelectionPage);
  auto* wandLayout = new QVBoxLayout(wand);
  rxSlider3 = ToolSlider("rxSlider3", 0, 100, 25, wand);
  sCheckBox6 = CheckBox("sCheckBox6", "Limit", false, wand);
  wandLayout->addWidget(Caption("- Tolerance +", wand));
  wandLayout->addWidget(rxSlider3);
  wandLayout->addWidget(sCheckBox6);
  wandLayout->addStretch(1);

  // Page 2: the geometric options
  QWidget* shapes = page(kToolGeometricPage);
  auto* grid = PageGrid(shapes);
  CheckBox_UseBrush = CheckBox("CheckBox_UseBrush", "Use Brush", false, shapes);
  sCheckBox8 = CheckBox("sCheckBox8", "Antialias", true, shapes);
  sCheckBox2 = CheckBox("sCheckBox2", "Filled", true, shapes);
  // "Filled" starts disabled; its fill menu still opens through the context-menu connection below.
  sCheckBox2->setEnabled(false);
  PopupMenu2 = new QMenu(shapes);
  PopupMenu2->setObjectName("PopupMenu2");
  FillItems = new QActionGroup(PopupMenu2);
  // None checked is a state the stored options know ("Fill_Mode" = the item count).
  FillItems->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  // The items are named Fill1 onward and the first starts checked. They are PopupMenu2's only
  // actions, which FillMode relies on.
  for (int i = 0; i < kFillModeItems; ++i) {
    const QByteArray name = QString("Fill%1").arg(i + 1).toLatin1();
    const QByteArray caption = QString("Fill %1").arg(i + 1).toLatin1();
    QAction* item = MenuItem(PopupMenu2, name.constData(), caption.constData(), i == 0);
    FillItems->addAction(item);
    // A radio item: a click on the checked one keeps it checked.
    connect(item, &QAction::triggered, this, [item](bool checked) {
      if (!checked) item->setChecked(true);
    });
  }
  // The fill items are the popup menu of "Filled".
  sCheckBox2->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(sCheckBox2, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(sCheckBox2->mapToGlobal(at)); });
  Label_pensize = new QLabel("Size", shapes);
  Label_pensize->setObjectName("Label_pensize");
  UpDown_pensize = UpDown<TEditSpinBox>("UpDown_pensize", 1, 500, 1, shapes);
  Label18 = new QLabel("Sides", shapes);
  Label18->setObjectName("Label18");
  UpDown_Sides = UpDown<TEditSpinBox>("UpDown_Sides", 3, 500, 3, shapes);
  grid->addWidget(CheckBox_UseBrush, 0, 0);
  grid->addWidget(sCheckBox8, 1, 0);
  grid->addWidget(sCheckBox2, 2, 0);
  grid->addWidget(Label_pensize, 3, 0);
  grid->addWidget(UpDown_pensize, 3, 1);
  grid->addWidget(Label18, 4, 0);
  grid->addWidget(UpDown_Sides, 4, 1);
  grid->setRowStretch(5, 1);

  // Page 3 "Objects Stamp tool"
  QWidget* stamp = page(3);
  grid = PageGrid(stamp);
  rxSlider21 = ToolSlider("rxSlider21", 0, 200, 50, stamp);
  rxSlider14 = ToolSlider("rxSlider14", 1, 100, 20, stamp);
  sCheckBox5 = CheckBox("sCheckBox5", "Use all", true, stamp);
  CheckBox1 = CheckBox("CheckBox1", "Vary Hue", false, stamp);
  CheckBox2 = CheckBox("CheckBox2", "Vary Lum.", false, stamp);
  CheckBox3 = CheckBox("CheckBox3", "Vary Size", false, stamp);
  // The stamp transparency edit runs from 0 to 100.
  UpDown3 = UpDown("UpDown3", 0, 100, 0, stamp);
  ComboBox4 = ComboBox("ComboBox4", {"Random", "Decreasing"}, stamp);
  grid->addWidget(Caption("- Distance +", stamp), 0, 0);
  grid->addWidget(rxSlider21, 0, 1, 1, 2);
  grid->addWidget(Caption("- Graduality +", stamp), 1, 0);
  grid->addWidget(rxSlider14, 1, 1, 1, 2);
  grid->addWidget(sCheckBox5, 2, 0);
  grid->addWidget(CheckBox1, 2, 1);
  grid->addWidget(CheckBox2, 3, 0);
  grid->addWidget(CheckBox3, 3, 1);
  grid->addWidget(Caption("Transp.", stamp), 4, 0);
  grid->addWidget(UpDown3, 4, 1);
  grid->addWidget(ComboBox4, 5, 0, 1, 2);
  grid->setRowStretch(6, 1);

  // Page 4 "Deformer"
  QWidget* deformer = page(4);
  grid = PageGrid(deformer);
  rxslider19 = ToolSlider("rxslider19", 1, 20, 7, deformer);
  ComboBox3 = ComboBox("ComboBox3", {"Pinch", "Bulge", "Whirpool anticlockwise", "Whirpool clockwise"}, deformer);
  grid->addWidget(Caption("- Intensity +", deformer), 0, 0);
  grid->addWidget(rxslider19, 0, 1);
  grid->addWidget(ComboBox3, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);

  // Page 5 "Erase/Restore Layer"
  QWidget* erase = page(5);
  grid = PageGrid(erase);
  rxSlider15 = ToolSlider("rxSlider15", 0, 100, 50, erase);
  RadioGroup3 = new QGroupBox(erase);
  RadioGroup3->setObjectName("RadioGroup3");
  auto* radios = new QHBoxLayout(RadioGroup3);
  RadioErase = new QRadioButton("Erase", RadioGroup3);
  RadioRestore = new QRadioButton("Restore", RadioGroup3);
  RadioErase->setChecked(true);
  radios->addWidget(RadioErase);
  radios->addWidget(RadioRestore);
  grid->addWidget(Caption("- Intensity +", erase), 0, 0);
  grid->addWidget(rxSlider15, 0, 1);
  grid->addWidget(RadioGroup3, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);

  // Page 6 "Fill/Replace "
  QWidget* fill = page(6);
  grid = PageGrid(fill);
  rxSlider6 = ToolSlider("rxSlider6", 0, 100, 50, fill);
  sCheckBox1 = CheckBox("sCheckBox1", "Limit", false, fill);
  sCheckBox4 = CheckBox("sCheckBox4", "Antialias", false, fill);
  grid->addWidget(Caption("- Tolerance +", fill), 0, 0);
  grid->addWidget(rxSlider6, 0, 1);
  grid->addWidget(sCheckBox1, 1, 0);
  grid->addWidget(sCheckBox4, 1, 1);
  grid->setRowStretch(2, 1);

  // Page 7 "History Brush tool": the slot edit shows for the history brush only.
  QWidget* history = page(7);
  grid = PageGrid(history);
  Label22 = Caption("History Undo:", history);
  Label22->setObjectName("Label22");
  // The history slot may be -1. The event filter below lets HistorySlot correct the value after
  // each mouse release on the edit.
  UpDown2 = UpDown("UpDown2", -1, 500, 0, history);
  UpDown2->installEventFilter(this);
  grid->addWidget(Label22, 0, 0);
  grid->addWidget(UpDown2, 0, 1);
  grid->setRowStretch(1, 1);
  // The history edit starts hidden until ShowHistoryUndo(true) is called.
  ShowHistoryUndo(false);

  // Page 8 "Clone Brush tool"
  QWidget* clone = page(8);
  grid = PageGrid(clone);
  LSlider1 = new TLSlider(clone);
  LSlider1->setObjectName("LSlider1");
  LSlider1->SetRange(0, 100);
  LSlider1->SetSliderPos(50);
  LSlider1->setMinimumHeight(28);
  // Like every slider of the window, it shows its position as its hint.
  ShowSliderPositionHint(LSlider1);
  // The callback's arguments are unused; only the hint is refreshed.
  LSlider1->OnChanging = [this](QObject*, int&, TSlider) { ShowSliderPositionHint(LSlider1); };
  grid->addWidget(Caption("- Intensity +", clone), 0, 0);
  grid->addWidget(LSlider1, 1, 0);
  grid->setRowStretch(2, 1);

  // Page 9 "Info": the work area; a click on an edge edits it.
  QWidget* info = page(kToolInfoPage);
  auto* form = new QVBoxLayout(info);
  Label25 = ReadoutLabel("Label25", info);
  Label_Left = ReadoutLabel("Label_Left", info);
  Label_Right = ReadoutLabel("Label_Right", info);
  Label_Top = ReadoutLabel("Label_Top", info);
  Label_Bottom = ReadoutLabel("Label_Bottom", info);
  Label2 = ReadoutLabel("Label2", info);
  Label_Left->setText("Left:");
  Label_Right->setText("Right :");
  Label_Top->setText("Top :");
  Label_Bottom->setText("Bottom :");
  Label2->setText("Ratio W/H :");
  QFont small = Label_Left->font();
  // The readouts are two points smaller, but never below 8. A font sized in pixels reports a point
  // size of -1 and is left as it is.
  if (small.pointSize() > 0) small.setPointSize(std::max(8, small.pointSize() - 2));
  // This order is also the order of the readouts on the page, with the ratio line first.
  for (QLabel* l : {Label2, Label25, Label_Left, Label_Right, Label_Top, Label_Bottom}) {
    l->setFont(small);
    form->addWidget(l);
  }
  // Only the four edge labels get the hand cursor and the filter that turns a click into
  // OnEdgeClicked.
  for (QLabel* l : {Label_Left, Label_Right, Label_Top, Label_Bottom}) {
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(this);
  }
  form->addStretch(1);
  layout->addWidget(TabbedNotebook1, 1);

  // The brush panel.
  Panel1 = new QWidget(Body);
  Panel1->setObjectName("Panel1");
  grid = new QGridLayout(Panel1);
  grid->setContentsMargins(2, 2, 2, 2);
  TrackBar1 = ToolSlider("TrackBar1", 0, 100, 0, Panel1);
  Image_brush = new QLabel(Panel1);
  Image_brush->setObjectName("Image_brush");
  Image_brush->setFixedSize(40, 40);
  Image_brush->setFrameShape(QFrame::Box);
  Image_brush->setToolTip("Click to browse Brushes");
  // The range -1..-1 allows only the built-in brush until LoadBrushFileList widens it; -1 always
  // means the generated brush.
  UpDown1 = UpDown("UpDown1", -1, -1, -1, Panel1);
  BitBtn1 = Button("BitBtn1", "Brushes..", "Choose Brushes Directory to load new brushes", Panel1);
  BitBtn1->setEnabled(false);  // the main window enables it with its folder command
  TrackBar3 = ToolSlider("TrackBar3", 0, 100, 100, Panel1, "Brush Density = ");
  rxslider16 = ToolSlider("rxslider16", 1, 100, 22, Panel1);
  Image2 = Button("Image2", "Options", "Click here for Painting Options", Panel1);
  SpeedButton_pattern = Button("SpeedButton_pattern", "Pattern",
                               "Check Down to use a brush pattern (right-click to select the pattern)", Panel1);
  SpeedButton_pattern->setCheckable(true);
  grid->addWidget(Image_brush, 0, 0, 2, 1);
  grid->addWidget(UpDown1, 0, 1);
  grid->addWidget(BitBtn1, 0, 2);
  grid->addWidget(Image2, 1, 1);
  grid->addWidget(SpeedButton_pattern, 1, 2);
  grid->addWidget(Caption("-Transp.+", Panel1), 2, 0);
  grid->addWidget(TrackBar1, 2, 1, 1, 2);
  grid->addWidget(Caption("Brush Density", Panel1), 3, 0);
  grid->addWidget(TrackBar3, 3, 1, 1, 2);
  grid->addWidget(Caption("-Step+", Panel1), 4, 0);
  grid->addWidget(rxslider16, 4, 1, 1, 2);
  layout->addWidget(Panel1);

  // The size panel.
  Panel4 = new QWidget(Body);
  Panel4->setObjectName("Panel4");
  auto* sizeRow = new QHBoxLayout(Panel4);
  sizeRow->setContentsMargins(2, 2, 2, 2);
  TrackBar2 = ToolSlider("TrackBar2", 1, 150, 16, Panel4);
  TrackBar2->setTickInterval(5);
  Panel_ButtonLessRadius = Button("Panel_ButtonLessRadius", "-", "Click to decrease size", Panel4);
  Panel_ButtonMoreRadius = Button("Panel_ButtonMoreRadius", "+", "Click to increase size", Panel4);
  sizeRow->addWidget(Caption("Size", Panel4));
  sizeRow->addWidget(Panel_ButtonLessRadius);
  sizeRow->addWidget(TrackBar2, 1);
  sizeRow->addWidget(Panel_ButtonMoreRadius);
  layout->addWidget(Panel4);
  // Both panels stay hidden until SetupToolPage or "Use Brush" shows them.
  Panel1->hide();
  Panel4->hide();

  // The painting options' menu.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PreciseCursor1 = MenuItem(PopupMenu1, "PreciseCursor1", "Precise Cursor");
  LargeSteps1 = MenuItem(PopupMenu1, "LargeSteps1", "Large Steps ( Disconnected Brushes )");
  ContinuePainting1 = MenuItem(PopupMenu1, "ContinuePainting1", "Continue Painting");
  Rotatebrushes1 = MenuItem(PopupMenu1, "Rotatebrushes1", "Rotate Brushes");
  PopupMenu1->addSeparator();
  PrecisePaintControl1 = MenuItem(PopupMenu1, "PrecisePaintControl1", "Precise Paint Control");
  QMenu* style = PopupMenu1->addMenu("Paint Style");
  auto* styles = new QActionGroup(style);
  paintstyle_0 = MenuItem(style, "paintstyle_0", "paintstyle_0", true);
  paintstyle_1 = MenuItem(style, "paintstyle_1", "paintstyle_1");
  styles->addAction(paintstyle_0);
  styles->addAction(paintstyle_1);
  PaintOnlyOnce1 = MenuItem(PopupMenu1, "PaintOnlyOnce1", "Paint Only Once");
  // "Paint Only Once" exists in the menu but is neither shown nor selectable.
  PaintOnlyOnce1->setVisible(false);
  PaintOnlyOnce1->setEnabled(false);
  connect(PreciseCursor1, &QAction::triggered, this, [this](bool checked) {
    if (OnPreciseCursor) OnPreciseCursor(checked);
  });
  for (QAction* item : {LargeSteps1, ContinuePainting1, Rotatebrushes1})
    connect(item, &QAction::triggered, this, [this, item] {
      if (OnPaintingOption) OnPaintingOption(item);
    });
  // PaintStyle follows the exclusive style group, so exactly one of 0 and 1 is set.
  connect(paintstyle_0, &QAction::triggered, this, [this] { PaintStyle = 0; });
  connect(paintstyle_1, &QAction::triggered, this, [this] { PaintStyle = 1; });
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
    if (OnPaintingMenuShow) OnPaintingMenuShow();
  });
  // A left click on the button opens the menu where it was made.
  Image2->installEventFilter(this);

  // The stored brush settings; the controls' start values are the defaults.
  const std::pair<TToolSlider*, const char*> stored[] = {
      {TrackBar2, "BrushSize"}, {rxslider16, "BrushStep"}, {TrackBar1, "BrushTransp"}, {TrackBar3, "BrushDensity"}};
  // A stored value beyond the range (a deformer size kept at exit) stops at
  // the nearer end, as a track bar does.
  for (const auto& [slider, key] : stored) slider->setValue(ReadSettingInteger(kSection, key, SliderPos(slider)));

  // These connections are made after the stored values are loaded, so loading them opens no size
  // preview.
  connect(TrackBar2, &QSlider::valueChanged, this, [this] { ShowBrushSize(); });
  // Steps past either end are clamped by setValue, so "-" at 1 and "+" at the maximum do nothing.
  connect(Panel_ButtonLessRadius, &QToolButton::clicked, this, [this] { TrackBar2->setValue(TrackBar2->value() - 1); });
  connect(Panel_ButtonMoreRadius, &QToolButton::clicked, this, [this] { TrackBar2->setValue(TrackBar2->value() + 1); });
  // Any change of the edit, whether typed or stepped, selects that brush index and redraws the
  // brush box.
  connect(UpDown1, &QSpinBox::valueChanged, this, [this](int v) {
    CurrentBrush = v;
    ShowCurrentBrush();
  });
  connect(BitBtn1, &QToolButton::clicked, this, [this] {
    if (OnChooseBrushesFolder) OnChooseBrushesFolder();
  });
  // "Use Brush" paints the shape's outline with the brush: its panels show
  // and the pen size is left aside.
  connect(CheckBox_UseBrush, &QCheckBox::toggled, this, [this](bool brush) {
    for (QWidget* w : std::initializer_list<QWidget*>{Label_pensize, UpDown_pensize}) w->setEnabled(!brush);
    Panel1->setVisible(brush);
    Panel4->setVisible(brush);
  });
  connect(TabbedNotebook1, &QTabWidget::currentChanged, this, [this](int p) { SetupToolPage(p); });

  // Index 0 is already current after the tabs are added, so the first call emits nothing. The
  // switch to the Info page emits currentChanged, which runs SetupToolPage for it.
  TabbedNotebook1->setCurrentIndex(0);
  TabbedNotebook1->setCurrentIndex(kToolInfoPage);
  ShowCurrentBrush();
  // Below the command panels, so that it covers none of their buttons.
  PlaceNewToolWindow(this, 240, 330, 180);
  // The rolled height is taken after placement and scaling, so it rests on the final height: 330
  // becomes 318 on a wide screen.
  RolledHeight = RolledClientHeight(height(), ScreenInfo().Width);
  resize(width(), RolledHeight);
}

// The four brush sliders are written under the section they were read from at construction, so the
// next window starts with them.
TRollUp::~TRollUp() {
  WriteSettingInteger(kSection, "BrushSize", SliderPos(TrackBar2));
  WriteSettingInteger(kSection, "BrushStep", SliderPos(rxslider16));
  WriteSettingInteger(kSection, "BrushTransp", SliderPos(TrackBar1));
  WriteSettingInteger(kSection, "BrushDensity", SliderPos(TrackBar3));
  delete BrushPreview.data();
}

// The rolled state is nothing but the body's visibility; no separate flag is kept.
bool TRollUp::RolledUp() const { return Body->isHidden(); }

// The bar is the caption's hint plus 4, the top and bottom margins of the outer layout. Unrolling
// first lifts the fixed height that rolling up set, because the resize to RolledHeight would
// otherwise be held at the bar's height.
void TRollUp::RollButtonClick() {
  const int bar = CaptionPanel->sizeHint().height() + 4;
  if (RolledUp()) {
    Body->show();
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    resize(width(), RolledHeight);
    RollButton->setText("\u25b2");
  } else {
    Body->hide();
    setFixedHeight(bar);
    RollButton->setText("\u25bc");
  }
}

// Every page change closes the clone source first. The panels show on pages 0, 4, 5, 7 and 8, on
// the geometric page with "Use Brush" checked, and on the Info page when CurrentTool reports 9.
void TRollUp::SetupToolPage(int page) {
  if (CloseCloneSource) CloseCloneSource();
  const bool panels = page == 0 || (page == kToolInfoPage && CurrentTool && CurrentTool() == 9) ||
                      (page == kToolGeometricPage && CheckBox_UseBrush->isChecked()) || page == 4 || page == 5 ||
                      page == 7 || page == 8;
  Panel1->setVisible(panels);
  Panel4->setVisible(panels);
  // The deformer works with much larger brushes.
  const bool deformer = page == 4;
  // Lowering the maximum can clamp the size (600 becomes 150 on leaving the deformer). The blocker
  // keeps that from opening the size preview, and it also silences the slider's own tooltip
  // update, so the tooltip is set by hand.
  QSignalBlocker quiet(TrackBar2);
  TrackBar2->setMaximum(deformer ? 900 : 150);
  TrackBar2->setTickInterval(deformer ? 30 : 5);
  TrackBar2->setToolTip(QString::number(TrackBar2->value()));
}

// An empty folder leaves CurrentBrush at -1, the built-in brush; otherwise the first file is
// chosen. The range -1..n-1 always includes the built-in brush.
void TRollUp::LoadBrushFileList(const std::string& folder) {
  BrushFiles = BrushFileList(folder);
  CurrentBrush = BrushFiles.empty() ? -1 : 0;
  {
    // Blocking the edit avoids a second ShowCurrentBrush from its valueChanged; the brush is shown
    // once below.
    QSignalBlocker quiet(UpDown1);
    UpDown1->setRange(-1, int(BrushFiles.size()) - 1);
    UpDown1->setValue(CurrentBrush);
  }
  ShowCurrentBrush();
}

// There are three cases. A valid index whose file exists is loaded, and -1 is generated. Any other
// index, or a missing file, leaves the picture empty, and the box is then cleared.
void TRollUp::ShowCurrentBrush() {
  TBitmap picture;
  std::error_code ec;
  if (CurrentBrush >= 0 && CurrentBrush < int(BrushFiles.size()) &&
      std::filesystem::exists(BrushFiles[size_t(CurrentBrush)], ec)) {
    try {
      LoadPictureIntoBitmap(picture, BrushFiles[size_t(CurrentBrush)]);
    } catch (const std::exception& e) {
      // An unreadable brush file is an error like any other: logged and
      // shown; the brush box stays as it was.
      LogException(e);
      return;
    }
  } else if (CurrentBrush == -1) {
    MakeDefaultBrush(picture, random_);
  }
  if (picture.Empty()) {
    Image_brush->clear();
    Image_brush->setScaledContents(false);
    return;
  }
  Image_brush->setScaledContents(true);
  Image_brush->setPixmap(QPixmap::fromImage(BitmapToQImage(picture)));
}

// The preview window is created on first use with this window as parent. Without a zoom callback
// the size is shown at zoom 1, beside the size panel's global rectangle.
void TRollUp::ShowBrushSize() {
  const int size = SliderPos(TrackBar2);
  TrackBar2->setToolTip(QString::number(size));
  if (!BrushPreview) BrushPreview = new Tbrushprevform(this);
  const double zoom = ZoomFactor ? ZoomFactor() : 1.0;
  BrushPreview->ShowBrushSize(size, zoom, QRect(Panel4->mapToGlobal(QPoint(0, 0)), Panel4->size()));
}

// Each time the window comes up, the built-in brush is drawn afresh.
void TRollUp::showEvent(QShowEvent* event) {
  // Only shows the program asks for regenerate the brush, each with fresh noise from random_, and
  // only while the built-in brush is selected.
  TToolWindow::showEvent(event);
  if (!event->spontaneous() && CurrentBrush == -1) ShowCurrentBrush();
}

void TRollUp::ShowHistoryUndo(bool show) {
  Label22->setVisible(show);
  UpDown2->setVisible(show);
}

// A slider at 40 gives 0.4, and likewise for density.
double TRollUp::BrushTransparency() const { return SliderPos(TrackBar1) / 100.0; }
double TRollUp::BrushDensity() const { return SliderPos(TrackBar3) / 100.0; }

// Only mouse releases are handled. On the Options button, a left release inside it opens the menu
// at the cursor, so a press dragged off the button opens nothing.
bool TRollUp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (watched == Image2) {
      if (mouse->button() == Qt::LeftButton && Image2->rect().contains(mouse->position().toPoint()))
        PopupMenu1->popup(mouse->globalPosition().toPoint());
    } else if (watched == UpDown2) {
      // The edit's value is replaced by HistorySlot's answer for it, so an unusable slot is
      // corrected as soon as the mouse is released.
      if (HistorySlot) UpDown2->setValue(HistorySlot(UpDown2->value()));
    } else if (OnEdgeClicked) {
      const std::pair<QObject*, TWorkAreaEdge> edges[] = {{Label_Left, TWorkAreaEdge::Left},
                                                          {Label_Top, TWorkAreaEdge::Top},
                                                          {Label_Right, TWorkAreaEdge::Right},
                                                          {Label_Bottom, TWorkAreaEdge::Bottom}};
      for (const auto& [label, edge] : edges)
        if (watched == label) {
          OnEdgeClicked(edge);
          // A click on an edge label is consumed here. Every other event, and every release on the
          // other watched controls, goes on to the base filter.
          return true;
        }
    }
  }
  return TToolWindow::eventFilter(watched, event);
}

void TRollUp::ShowWorkAreaReadouts(const TWorkAreaReadouts& r) {
  const auto show = [](QLabel* label, const std::string& text) {
    // An empty string leaves a label's previous text, so a readout set can update some labels and
    // not others.
    if (!text.empty()) label->setText(QString::fromStdString(text));
  };
  show(Label25, r.Margins);
  show(Label_Left, r.Left);
  show(Label_Right, r.Right);
  show(Label_Top, r.Top);
  show(Label_Bottom, r.Bottom);
  show(Label2, r.Size);
}

// The result is the index of the checked fill item, or the item count when none is checked, which
// the optional-exclusive group allows. With four items and none checked, it is 4.
int TRollUp::FillMode() const {
  const QList<QAction*> items = PopupMenu2->actions();
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->isChecked()) return i;
  return int(items.size());
}

TGeometricOptions TRollUp::GeometricOptions() const {
  TGeometricOptions o;
  o.UsePattern = SpeedButton_pattern->isChecked();
  o.UseBrush = CheckBox_UseBrush->isChecked();
  o.Antialias = sCheckBox8->isChecked();
  o.Filled = sCheckBox2->isChecked();
  o.PenSize = UpDown_pensize->value();
  o.PolygonSides = UpDown_Sides->value();
  o.FillMode = FillMode();
  return o;
}

// Checking "Use Brush" here fires its toggled handler, which shows or hides the panels.
void TRollUp::SetGeometricOptions(const TGeometricOptions& o) {
  SpeedButton_pattern->setChecked(o.UsePattern);
  CheckBox_UseBrush->setChecked(o.UseBrush);
  sCheckBox8->setChecked(o.Antialias);
  sCheckBox2->setChecked(o.Filled);
  UpDown_pensize->setValue(o.PenSize);
  UpDown_Sides->setValue(o.PolygonSides);
  const QList<QAction*> items = PopupMenu2->actions();
  // A FillMode equal to the item count unchecks every item, so FillMode reads back the same value.
  for (int i = 0; i < items.size(); ++i) items[i]->setChecked(i == o.FillMode);
}

