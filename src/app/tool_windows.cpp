#include "app/tool_windows.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/canvas_tools.h"
#include "app/document_state.h"
#include "app/form_scaling.h"
#include "app/screen_info.h"
#include "app/settings.h"
#include "app/zoom_view.h"

TToolWindow::TToolWindow(const std::string& name, const QString& caption, QWidget* owner)
    : QWidget(owner, Qt::Tool) {
  setObjectName(QString::fromStdString(name));
  setWindowTitle(caption);
}

void TToolWindow::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) {
    WriteSettingInteger(ClassSection(), "xpos", x());
    WriteSettingInteger(ClassSection(), "ypos", y());
  }
  QWidget::hideEvent(event);
}

QPoint RememberedToolWindowPlace(const QWidget* window) {
  const std::string section = window->metaObject()->className();
  return QPoint(ReadSettingInteger(section, "xpos", window->x()), ReadSettingInteger(section, "ypos", window->y()));
}

namespace {
// Every tool window is created at its remembered place and scaled like any
// window of the program. Before any place was remembered the windows stand
// at the right edge of the screen, one below the other from `top` on.
void PlaceNewToolWindow(QWidget* w, int width, int height, int top) {
  w->resize(width, height);
  AdjustFormToScreen(w, 800, 600, true, false);
  const TScreenInfo screen = ScreenInfo();
  w->move(std::max(0, screen.Width - w->width() - 8), top);
  w->move(RememberedToolWindowPlace(w));
}

QLabel* ReadoutLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

TToolSlider* ToolSlider(const char* name, int minimum, int maximum, int position, QWidget* parent) {
  auto* slider = new TToolSlider(Qt::Horizontal, parent);
  slider->setObjectName(name);
  slider->setRange(minimum, maximum);
  slider->setValue(position);
  slider->setToolTip(QString::number(position));
  // Every slider shows its position as its hint.
  QObject::connect(slider, &QSlider::valueChanged, slider, [slider](int v) { slider->setToolTip(QString::number(v)); });
  return slider;
}

QCheckBox* CheckBox(const char* name, const char* caption, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setChecked(checked);
  return box;
}

QSpinBox* UpDown(const char* name, int minimum, int maximum, int position, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  box->setRange(minimum, maximum);
  box->setValue(position);
  return box;
}

// "R,G,B" of a colour, each channel in decimal.
QString ColorCell(TColor c) {
  return QString("%1,%2,%3").arg(GetRValue(c)).arg(GetGValue(c)).arg(GetBValue(c));
}
}  // namespace

int SliderPos(const TToolSlider* slider) { return slider ? slider->value() : 0; }
void SetSliderPos(TToolSlider* slider, int position) {
  if (slider && position >= slider->minimum() && position <= slider->maximum()) slider->setValue(position);
}

// --- Tools ----------------------------------------------------------------------------------

TRollUp::TRollUp(QWidget* owner) : TToolWindow("RollUp", "Tools:", owner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  TabbedNotebook1 = new QTabWidget(this);
  TabbedNotebook1->setObjectName("TabbedNotebook1");
  TabbedNotebook1->setUsesScrollButtons(true);
  for (int i = 0; i < 10; ++i) {
    auto* page = new QWidget(TabbedNotebook1);
    page->setObjectName(QString("ToolPage%1").arg(i));
    TabbedNotebook1->addTab(page, kToolPageCaptions[i]);
    // The options of the painting tools come with those tools.
    TabbedNotebook1->setTabEnabled(i, i == kToolInfoPage || i == kToolSelectionPage || i == kToolGeometricPage);
  }

  // "Magic wand/Color Selection"
  QWidget* wand = TabbedNotebook1->widget(kToolSelectionPage);
  auto* wandLayout = new QVBoxLayout(wand);
  auto* toleranceLabel = new QLabel("- Tolerance +", wand);
  rxSlider3 = ToolSlider("rxSlider3", 0, 100, 25, wand);
  sCheckBox6 = CheckBox("sCheckBox6", "Limit", false, wand);
  wandLayout->addWidget(toleranceLabel);
  wandLayout->addWidget(rxSlider3);
  wandLayout->addWidget(sCheckBox6);
  wandLayout->addStretch(1);

  // Page 2: the geometric options
  QWidget* shapes = TabbedNotebook1->widget(kToolGeometricPage);
  auto* grid = new QGridLayout(shapes);
  CheckBox_UseBrush = CheckBox("CheckBox_UseBrush", "Use Brush", false, shapes);
  sCheckBox8 = CheckBox("sCheckBox8", "Antialias", true, shapes);
  sCheckBox2 = CheckBox("sCheckBox2", "Filled", true, shapes);
  sCheckBox2->setEnabled(false);
  SpeedButton_pattern = new QToolButton(shapes);
  SpeedButton_pattern->setObjectName("SpeedButton_pattern");
  SpeedButton_pattern->setText("Pattern");
  SpeedButton_pattern->setCheckable(true);
  SpeedButton_pattern->setToolTip("Check Down to use a brush pattern (right-click to select the pattern)");
  PopupMenu2 = new QMenu(shapes);
  PopupMenu2->setObjectName("PopupMenu2");
  FillItems = new QActionGroup(PopupMenu2);
  // None checked is a state the stored options know ("Fill_Mode" = the item count).
  FillItems->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (int i = 0; i < kFillModeItems; ++i) {
    QAction* item = PopupMenu2->addAction(QString("Fill %1").arg(i + 1));
    item->setObjectName(QString("Fill%1").arg(i + 1));
    item->setCheckable(true);
    item->setChecked(i == 0);
    FillItems->addAction(item);
  }
  Button_Fill = new QToolButton(shapes);
  Button_Fill->setObjectName("Button_Fill");
  Button_Fill->setText("Fill");
  Button_Fill->setMenu(PopupMenu2);
  Button_Fill->setPopupMode(QToolButton::InstantPopup);
  Label_pensize = new QLabel("Size", shapes);
  Label_pensize->setObjectName("Label_pensize");
  UpDown_pensize = UpDown("UpDown_pensize", 1, 500, 1, shapes);
  Label18 = new QLabel("Sides", shapes);
  Label18->setObjectName("Label18");
  UpDown_Sides = UpDown("UpDown_Sides", 3, 500, 3, shapes);
  grid->addWidget(CheckBox_UseBrush, 0, 0);
  grid->addWidget(SpeedButton_pattern, 0, 1);
  grid->addWidget(sCheckBox8, 1, 0);
  grid->addWidget(sCheckBox2, 2, 0);
  grid->addWidget(Button_Fill, 2, 1);
  grid->addWidget(Label_pensize, 3, 0);
  grid->addWidget(UpDown_pensize, 3, 1);
  grid->addWidget(Label18, 4, 0);
  grid->addWidget(UpDown_Sides, 4, 1);
  grid->setRowStretch(5, 1);
  // Drawing with the brush leaves the pen size aside.
  connect(CheckBox_UseBrush, &QCheckBox::toggled, this, [this](bool brush) {
    for (QWidget* w : std::initializer_list<QWidget*>{Label_pensize, UpDown_pensize}) w->setEnabled(!brush);
  });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PreciseCursor1 = PopupMenu1->addAction("Precise Cursor");
  PreciseCursor1->setObjectName("PreciseCursor1");
  PreciseCursor1->setCheckable(true);
  connect(PreciseCursor1, &QAction::triggered, this, [this](bool checked) {
    if (OnPreciseCursor) OnPreciseCursor(checked);
  });
  QWidget* info = TabbedNotebook1->widget(kToolInfoPage);
  auto* form = new QVBoxLayout(info);
  Label25 = ReadoutLabel("Label25", info);
  Label_Left = ReadoutLabel("Label_Left", info);
  Label_Right = ReadoutLabel("Label_Right", info);
  Label_Top = ReadoutLabel("Label_Top", info);
  Label_Bottom = ReadoutLabel("Label_Bottom", info);
  Label2 = ReadoutLabel("Label2", info);
  for (QLabel* l : {Label2, Label25, Label_Left, Label_Right, Label_Top, Label_Bottom}) form->addWidget(l);
  form->addStretch(1);
  TabbedNotebook1->setCurrentIndex(kToolInfoPage);
  layout->addWidget(TabbedNotebook1);
  PlaceNewToolWindow(this, 220, 300, 120);
}

void TRollUp::ShowWorkAreaReadouts(const TWorkAreaReadouts& r) {
  const auto show = [](QLabel* label, const std::string& text) {
    if (!text.empty()) label->setText(QString::fromStdString(text));
  };
  show(Label25, r.Margins);
  show(Label_Left, r.Left);
  show(Label_Right, r.Right);
  show(Label_Top, r.Top);
  show(Label_Bottom, r.Bottom);
  show(Label2, r.Size);
}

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

void TRollUp::SetGeometricOptions(const TGeometricOptions& o) {
  SpeedButton_pattern->setChecked(o.UsePattern);
  CheckBox_UseBrush->setChecked(o.UseBrush);
  sCheckBox8->setChecked(o.Antialias);
  sCheckBox2->setChecked(o.Filled);
  UpDown_pensize->setValue(o.PenSize);
  UpDown_Sides->setValue(o.PolygonSides);
  const QList<QAction*> items = PopupMenu2->actions();
  for (int i = 0; i < items.size(); ++i) items[i]->setChecked(i == o.FillMode);
}

void TRollUp::contextMenuEvent(QContextMenuEvent* event) { PopupMenu1->popup(event->globalPos()); }

void TRollUp::ClearReadouts() {
  for (QLabel* l : {Label2, Label25, Label_Left, Label_Right, Label_Top, Label_Bottom}) l->clear();
}

// --- Layers ---------------------------------------------------------------------------------

TForm22::TForm22(QWidget* owner) : TToolWindow("Form22", "Layers:", owner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  ListBox1 = new QListWidget(PageControl1);
  ListBox1->setObjectName("ListBox1");
  StringGrid1 = new QTableWidget(0, 3, PageControl1);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setHorizontalHeaderLabels({"Text:", "Font:", "Color:"});
  StringGrid1->horizontalHeader()->setStretchLastSection(true);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PageControl1->addTab(ListBox1, " Images");
  PageControl1->addTab(StringGrid1, " Texts");
  layout->addWidget(PageControl1);
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!filling_ && row >= 0 && OnLayerClicked) OnLayerClicked(row);
  });
  connect(ListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (filling_ || !OnLayerChecked) return;
    const int row = ListBox1->row(item);
    if (row >= 1) OnLayerChecked(row, item->checkState() == Qt::Checked);
  });
  PlaceNewToolWindow(this, 220, 300, 440);
}

void TForm22::ShowLayers(const TDocumentState& s) {
  filling_ = true;
  const int images = std::min<int>(s.ImageLayerCount, kImageLayerSlots);
  while (ListBox1->count() > images + 1) delete ListBox1->takeItem(ListBox1->count() - 1);
  while (ListBox1->count() < images + 1) ListBox1->addItem(QString());
  for (int n = 0; n <= images; ++n) {
    QListWidgetItem* item = ListBox1->item(n);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | (n > 0 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    if (n == 0) {
      item->setText("Background");
      item->setCheckState(Qt::Checked);
    } else {
      const TImageLayerInfo& layer = s.ImageLayers[size_t(n)];
      item->setText(QString::fromStdString(layer.Name));
      item->setCheckState(layer.Visible ? Qt::Checked : Qt::Unchecked);
    }
  }
  ListBox1->setCurrentRow(std::clamp<int>(s.CurrentImageLayer, 0, images));
  const int texts = std::min<int>(s.TextLayerCount, kTextLayerSlots);
  StringGrid1->setRowCount(texts);
  for (int t = 1; t <= texts; ++t) {
    const TTextLayerInfo& text = s.TextLayers[size_t(t)];
    const QString cells[3] = {QString::fromStdString(text.Text), QString::fromStdString(text.FontName),
                              ColorCell(text.Color)};
    for (int c = 0; c < 3; ++c) StringGrid1->setItem(t - 1, c, new QTableWidgetItem(cells[c]));
  }
  if (s.CurrentTextLayer >= 1 && s.CurrentTextLayer <= texts) StringGrid1->selectRow(s.CurrentTextLayer - 1);
  filling_ = false;
}

void TForm22::ClearLayers() {
  filling_ = true;
  ListBox1->clear();
  StringGrid1->setRowCount(0);
  filling_ = false;
}

bool TForm22::TextPageShown() const { return PageControl1->currentIndex() != 0; }

// --- Gradients and Texture ------------------------------------------------------------------

Tgradientform::Tgradientform(QWidget* owner) : TToolWindow("gradientform", "Gradients:", owner) {
  PlaceNewToolWindow(this, 260, 200, 440);
}

Tform18::Tform18(QWidget* owner) : TToolWindow("form18", "Texture :", owner) { PlaceNewToolWindow(this, 220, 260, 120); }
