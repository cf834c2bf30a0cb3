/*
 * The Layers tool window, with two pages. The first lists the background and the image layers,
 * with their position, opacity, blend, size and a preview. The second is a grid of text layers,
 * with their values. ShowLayers, FillTextGrid and ShowTextLayerValues copy Document.State into the
 * controls with filling_ set, so that the controls' own signals write nothing back. User events
 * write the controls' values into Document.State and recompose through RefreshView. Structural
 * changes go to the host as main command names. An interactive resize needs its steps in order:
 * the press saves an unresized copy to a scratch file, each release resamples the layer from that
 * copy, and the blinking Apply button ends it.
 */
#include "app/layers_window.h"
#include "app/image_layer_commands.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>

#include "app/document_state.h"
#include "app/image_layers.h"
#include "app/layer_picture_cache.h"
#include "app/program_folders.h"
#include "app/projects.h"
#include "app/screen_info.h"
#include "dialogs/alpha_channel_editor.h"
#include "dialogs/control_colors.h"
#include "dialogs/dialog_host.h"
#include "dialogs/font_chooser.h"
#include "dialogs/line_input_form.h"
#include "dialogs/text_layer_dialogs.h"
#include "dialogs/up_down.h"
#include "pixel/pixlib.h"
#include "platform/bitmap_qimage.h"
#include "platform/limits.h"
#include "platform/types.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_placement.h"

namespace fs = std::filesystem;

namespace {

// Size of the preview bevel in pixels: Panel3 is fixed to it, and ShowLayerPreview fits the
// picture inside it and keys its cached preview on it.
constexpr int kBevelWidth = 170;
constexpr int kBevelHeight = 110;
// Interval of Timer_LayerResizing: each tick inverts the Apply caption, so it blinks at this rate
// while a resize preview waits.
constexpr int kResizeTimerMs = 300;

// A named up-down with its range and start position; readOnly is passed on to SetEditReadOnly. The
// opacity and layer size controls use it.
TUpDown* UpDown(const char* name, int minimum, int maximum, int position, QWidget* parent, bool readOnly = false) {
  auto* u = new TUpDown(parent);
  u->setObjectName(name);
  u->setRange(minimum, maximum);
  u->SetPosition(position);
  u->SetEditReadOnly(readOnly);
  return u;
}

// A flat (auto-raised) tool button with a theme icon and a tooltip; its object name is set too.
QToolButton* Button(const char* name, const char* icon, const char* hint, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(QIcon::fromTheme(icon));
  b->setToolTip(hint);
  b->setAutoRaise(true);
  return b;
}

QLabel* Caption(const char* text, QWidget* parent) { return new QLabel(text, parent); }

// "R,G,B" of a colour, each channel in decimal.
QString ColorCell(TColor c) { return QString("%1,%2,%3").arg(GetRValue(c)).arg(GetGValue(c)).arg(GetBValue(c)); }

// One point smaller, never below one point. A font of one point, or one sized in pixels
// (pointSize() then gives -1), is left as it is.
void SmallerFont(QWidget* w) {
  QFont f = w->font();
  if (f.pointSize() > 1) f.setPointSize(f.pointSize() - 1);
  w->setFont(f);
}

// Undo slots and group entries that name layer a name b and the other way round.
int Exchanged(int v, int a, int b) { return v == a ? b : v == b ? a : v; }

// The text grid's cell editors, each handed to `made` as it is made.
class TGridCellDelegate : public QStyledItemDelegate {
 public:
  // Keeps the callback that is told of each editor the grid makes.
  TGridCellDelegate(std::function<void(QWidget*)> made, QObject* parent)
      : QStyledItemDelegate(parent), made_(std::move(made)) {}
  // The base class makes the editor. When there is one, it goes to made_ before the view uses it;
  // the window takes it as gridEditor_ and filters its keys.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor && made_) made_(editor);
    return editor;
  }

 private:
  std::function<void(QWidget*)> made_;
};

}  // namespace

// The arrow step grows with the distance from the value at the press, and is 1 at the press
// itself. Example: factor 0.05, start 100, position 160: Round(60 * 0.05) + 1 = 4.
int AcceleratedIncrement(int position, int startPosition, double factor) {
  return Round(std::abs(position - startPosition) * factor) + 1;
}

// Builds both pages before the menus, then the blink timer and the signal links. The image layer
// controls start hidden, because no layer is current yet.
TLayersWindow::TLayersWindow(TDocument& document, TDialogHost& host, QWidget* owner)
    : TToolWindow("Form22", "Layers:", owner), Document(document), Host(host) {
  KeptSection = "TForm22";
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  RollButton = Button("RollButton", "go-up", "Click to Roll Down/Up the form", this);
  bar->addWidget(RollButton);
  layout->addLayout(bar);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  layout->addWidget(PageControl1, 1);
  BuildImagesPage();
  BuildTextsPage();
  BuildMenus();
  // Made here, started only by a resize release (UpDown_LayerwidthMouseUp) and stopped by
  // LayerResizeFinished.
  Timer_LayerResizing = new QTimer(this);
  Timer_LayerResizing->setObjectName("Timer_LayerResizing");
  Timer_LayerResizing->setInterval(kResizeTimerMs);
  connect(Timer_LayerResizing, &QTimer::timeout, this, [this] { TimerTick(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  connect(RollButton, &QToolButton::clicked, this, [this] { RollButtonClick(); });
  HideImageLayerControls();
  // At first over the main window's centre.
  PlaceNewToolWindowOverOwner(this, 260, 470);
  // The full height with the pages shown, taken after placement; RollButtonClick compares the
  // height with it to choose between rolling up and down.
  DesignHeight = height();
  // After the adjustment, which gives every control the interface font: the
  // layer list and the text grid are one point smaller than the rest.
  SmallerFont(StringGrid1);
  SmallerFont(ListBox1);
}

// Both forms are made with Host, not with this window, as their parent, so the window deletes
// them. data() is null when none was made or it has gone already, and delete on null does nothing.
TLayersWindow::~TLayersWindow() {
  delete AlphaEditor.data();
  delete TextEffects.data();
}

// --- Building ----------------------------------------------------------------------------------

void TLayersWindow::BuildImagesPage() {
  // The images page is tab 0; TextPageShown counts any other index as the text page.
  TabSheet1 = new QWidget(PageControl1);
  TabSheet1->setObjectName("TabSheet1");
  PageControl1->addTab(TabSheet1, " Images");
  auto* page = new QVBoxLayout(TabSheet1);
  page->setContentsMargins(2, 2, 2, 2);

  Panel4 = new QWidget(TabSheet1);
  Panel4->setObjectName("Panel4");
  auto* listRow = new QHBoxLayout(Panel4);
  listRow->setContentsMargins(0, 0, 0, 0);
  // Row 0 is the background, row n image layer n; ShowLayers keeps count + 1 rows.
  ListBox1 = new QListWidget(Panel4);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  listRow->addWidget(ListBox1, 1);
  Panel12 = new QWidget(Panel4);
  Panel12->setObjectName("Panel12");
  auto* order = new QVBoxLayout(Panel12);
  order->setContentsMargins(0, 0, 0, 0);
  // Up moves the current layer one slot higher (step +1), down one lower (step -1).
  SpeedButton5 = Button("SpeedButton5", "go-up", "Move current layer up", Panel12);
  SpeedButton6 = Button("SpeedButton6", "go-down", "Move current layer down", Panel12);
  SpeedButton1 = Button("SpeedButton1", "edit-delete", "Delete current Image Layer", Panel12);
  SpeedButton2 = Button("SpeedButton2", "merge", "Merge current Image Layer with Background", Panel12);
  for (QToolButton* b : {SpeedButton5, SpeedButton6, SpeedButton1, SpeedButton2}) order->addWidget(b);
  order->addStretch(1);
  listRow->addWidget(Panel12);
  page->addWidget(Panel4, 1);

  auto* previewRow = new QHBoxLayout;
  Panel3 = new QWidget(TabSheet1);
  Panel3->setObjectName("Panel3");
  // A fixed size keeps bw and bh in ShowLayerPreview steady, so its cached preview is reused.
  Panel3->setFixedSize(kBevelWidth, kBevelHeight);
  Panel3->setAutoFillBackground(true);
  Image1 = new QLabel(Panel3);
  Image1->setObjectName("Image1");
  previewRow->addWidget(Panel3);
  auto* alpha = new QVBoxLayout;
  // Checkable: its checked state is what AlphaEditing() reports.
  EditAlphaButton = Button("EditAlphaButton", "draw-brush", "Enable/Disable Alpha Channel Editing", TabSheet1);
  EditAlphaButton->setCheckable(true);
  SpeedButton13 = Button("SpeedButton13", "color-management", "Alpha Channel Special Effects Editor", TabSheet1);
  // Hidden here; the same editor also opens from the list's popup menu item.
  SpeedButton13->hide();
  alpha->addWidget(EditAlphaButton);
  alpha->addWidget(SpeedButton13);
  alpha->addStretch(1);
  previewRow->addLayout(alpha);
  page->addLayout(previewRow);

  Panel7 = new QWidget(TabSheet1);
  Panel7->setObjectName("Panel7");
  auto* values = new QGridLayout(Panel7);
  values->setContentsMargins(0, 0, 0, 0);
  Panel9 = new QWidget(Panel7);
  Panel9->setObjectName("Panel9");
  auto* position = new QGridLayout(Panel9);
  position->setContentsMargins(0, 0, 0, 0);
  // Position in picture pixels, within -10000 .. 10000 on each axis.
  UpDown1 = UpDown("UpDown1", -10000, 10000, 0, Panel9);
  UpDown2 = UpDown("UpDown2", -10000, 10000, 0, Panel9);
  // Opacity shown in percent; the layer keeps 100 minus this as its Transparency.
  UpDown3 = UpDown("UpDown3", 0, 100, 100, Panel9, true);
  UpDown3->setSuffix(" %");
  position->addWidget(Caption("X", Panel9), 0, 0);
  position->addWidget(UpDown1, 0, 1);
  position->addWidget(Caption("Y", Panel9), 0, 2);
  position->addWidget(UpDown2, 0, 3);
  position->addWidget(Caption("Opacity", Panel9), 1, 0, 1, 2);
  position->addWidget(UpDown3, 1, 2, 1, 2);
  values->addWidget(Panel9, 0, 0, 1, 4);
  // Width and height of the layer, 1 .. 30000; changing them starts the interactive resize.
  UpDown_Layerwidth = UpDown("UpDown_Layerwidth", 1, 30000, 1, Panel7, true);
  UpDown_LayerHeight = UpDown("UpDown_LayerHeight", 1, 30000, 1, Panel7, true);
  values->addWidget(Caption("W", Panel7), 1, 0);
  values->addWidget(UpDown_Layerwidth, 1, 1);
  values->addWidget(Caption("H", Panel7), 1, 2);
  values->addWidget(UpDown_LayerHeight, 1, 3);
  CheckBox_PreserveLayerRatio = new QCheckBox("Preserve Aspect Ratio", Panel7);
  CheckBox_PreserveLayerRatio->setObjectName("CheckBox_PreserveLayerRatio");
  CheckBox_PreserveLayerRatio->setChecked(true);
  // Stays disabled until a resize preview has been made.
  button_applyresize = new QPushButton("Apply", Panel7);
  button_applyresize->setObjectName("button_applyresize");
  button_applyresize->setEnabled(false);
  values->addWidget(CheckBox_PreserveLayerRatio, 2, 0, 1, 3);
  values->addWidget(button_applyresize, 2, 3);
  page->addWidget(Panel7);

  Panel10 = new QWidget(TabSheet1);
  Panel10->setObjectName("Panel10");
  auto* blend = new QHBoxLayout(Panel10);
  blend->setContentsMargins(0, 0, 0, 0);
  ComboBox2 = new QComboBox(Panel10);
  ComboBox2->setObjectName("ComboBox2");
  // The items follow kLayerBlendNames, and the item's index is stored as the layer's BlendMode.
  for (const char* name : kLayerBlendNames) ComboBox2->addItem(name);
  blend->addWidget(Caption("Blend", Panel10));
  blend->addWidget(ComboBox2, 1);
  page->addWidget(Panel10);

  // The list: a click makes the row current, its check mark shows or hides
  // the layer, a double click renames it.
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
    // Rows set by ShowLayers come with filling_ set, so they do not make the layer current a
    // second time.
    if (!filling_ && row >= 0) ListBox1Click();
  });
  connect(ListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // itemChanged also fires when ShowLayers sets texts and check states; filling_ keeps those
    // from counting as clicks.
    if (!filling_) ListBox1ClickCheck(ListBox1->row(item));
  });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { RenameLayer1Click(); });
  // The filter on the viewport swallows right button presses, so a right click does not change the
  // current layer.
  ListBox1->viewport()->installEventFilter(this);
  connect(ListBox1, &QListWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });
  // Position, opacity and blend apply when the user lets go of the arrows;
  // the position also when a key comes up in its edit.
  for (TUpDown* u : {UpDown1, UpDown2, UpDown3})
    connect(u, &TUpDown::Released, this, [this] {
      // Back to single steps after a held arrow, undoing the growth set through valueChanged.
      UpDown3->setSingleStep(1);
      if (!filling_) ApplyImageLayerValues();
    });
  for (TUpDown* u : {UpDown1, UpDown2})
    connect(u, &TUpDown::KeyUp, this, [this, u] {
      u->EditValue();  // text that is not a number stops here with the conversion error
      if (!filling_) ApplyImageLayerValues();
    });
  // The value at the press is the base from which held arrows speed up. The size up-downs share
  // ResizeStartPosition.
  connect(UpDown3, &TUpDown::Pressed, this, [this] { ResizeStartPosition = UpDown3->value(); });
  connect(UpDown3, &QSpinBox::valueChanged, this, [this](int v) {
    // Only while the arrow is held: the step grows by 8% of the distance from the press value.
    if (UpDown3->MouseIsDown()) UpDown3->setSingleStep(AcceleratedIncrement(v, ResizeStartPosition, 0.08));
  });
  connect(ComboBox2, &QComboBox::activated, this, [this] { ApplyImageLayerValues(); });
  // The interactive resize.
  for (TUpDown* u : {UpDown_Layerwidth, UpDown_LayerHeight}) {
    connect(u, &TUpDown::Pressed, this, [this, u] { UpDown_LayerwidthMouseDown(u); });
    connect(u, &TUpDown::Released, this, [this, u] {
      if (!filling_) UpDown_LayerwidthMouseUp(u);
    });
    connect(u, &QSpinBox::valueChanged, this, [this, u](int v) {
      // The width speeds up only while an image layer (row above 0) is current; the height needs
      // no such row.
      if (u->MouseIsDown() && (u != UpDown_Layerwidth || ListBox1->currentRow() > 0))
        u->setSingleStep(AcceleratedIncrement(v, ResizeStartPosition, 0.05));
    });
  }
  // When a resample is waiting, the document applies it; otherwise the window only leaves its
  // resize state.
  connect(button_applyresize, &QPushButton::clicked, this, [this] {
    if (Document.Layers.LayerResizePending)
      Document.Layers.ApplyLayerResize();
    else
      LayerResizeFinished();
  });
  // clicked(bool) carries the new checked state, which SetAlphaEditing passes on.
  connect(EditAlphaButton, &QToolButton::clicked, this, [this](bool on) { SetAlphaEditing(on); });
  connect(SpeedButton13, &QToolButton::clicked, this, [this] { SpeedButton13Click(); });
  connect(SpeedButton5, &QToolButton::clicked, this, [this] { MoveImageLayer(1); });
  connect(SpeedButton6, &QToolButton::clicked, this, [this] { MoveImageLayer(-1); });
  // Delete and merge run as the host's main commands, by the same names as the popup menu items.
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { Host.RunMainCommand("Delete1"); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { Host.RunMainCommand("MergewithBackground1"); });
}

void TLayersWindow::BuildTextsPage() {
  TabSheet2 = new QWidget(PageControl1);
  TabSheet2->setObjectName("TabSheet2");
  PageControl1->addTab(TabSheet2, " Texts");
  auto* page = new QVBoxLayout(TabSheet2);
  page->setContentsMargins(2, 2, 2, 2);
  // Row 0 holds the column captions; rows 1 .. n are text layers 1 .. n; the columns are text,
  // font and colour.
  StringGrid1 = new QTableWidget(1, 3, TabSheet2);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  // The text takes the room left by the font and the colour.
  StringGrid1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  StringGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  StringGrid1->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  // AnyKeyPressed lets typing on a text cell start editing it straight away.
  StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  page->addWidget(StringGrid1, 1);

  Panel5 = new QWidget(TabSheet2);
  Panel5->setObjectName("Panel5");
  auto* values = new QGridLayout(Panel5);
  values->setContentsMargins(0, 0, 0, 0);
  UpDown7 = UpDown("UpDown7", -10000, 10000, 0, Panel5);
  UpDown8 = UpDown("UpDown8", -10000, 10000, 0, Panel5);
  UpDown9 = UpDown("UpDown9", 0, 100, 100, Panel5, true);
  UpDown9->setSuffix(" %");
  UpDown10 = UpDown("UpDown10", 1, 3000, 48, Panel5);
  UpDown4 = UpDown("UpDown4", 0, 3000, 0, Panel5);
  UpDown11 = UpDown("UpDown11", -180, 180, 0, Panel5);
  CheckBox3 = new QCheckBox("Visible", Panel5);
  CheckBox3->setObjectName("CheckBox3");
  // Two pairs of caption and control per grid row: item i goes to row i / 2, columns (i % 2) * 2
  // and the next. Example: "Height", i = 3, lands in row 1, columns 2 and 3; the check box then
  // takes row 3.
  const std::pair<const char*, QWidget*> rows[] = {{"X", UpDown7},      {"Y", UpDown8},     {"Opacity", UpDown9},
                                                   {"Height", UpDown10}, {"Width", UpDown4}, {"Angle", UpDown11}};
  int i = 0;
  for (const auto& [label, control] : rows) {
    values->addWidget(Caption(label, Panel5), i / 2, (i % 2) * 2);
    values->addWidget(control, i / 2, (i % 2) * 2 + 1);
    ++i;
  }
  values->addWidget(CheckBox3, 3, 0, 1, 2);
  bitbtn1 = new QPushButton("..", Panel5);
  bitbtn1->setObjectName("bitbtn1");
  bitbtn1->setToolTip("Text Effects..");
  values->addWidget(bitbtn1, 3, 3);
  page->addWidget(Panel5);

  Panel6 = new QWidget(TabSheet2);
  Panel6->setObjectName("Panel6");
  auto* buttons = new QHBoxLayout(Panel6);
  buttons->setContentsMargins(0, 0, 0, 0);
  SpeedButton7 = Button("SpeedButton7", "go-up", "Move current layer up", Panel6);
  SpeedButton8 = Button("SpeedButton8", "go-down", "Move current layer down", Panel6);
  SpeedButton9 = Button("SpeedButton9", "edit-delete", "Delete current Text Layer", Panel6);
  SpeedButton10 = Button("SpeedButton10", "merge", "Merge current Text Layer with the current Image Layer", Panel6);
  SpeedButton12 = Button("SpeedButton12", "insert-image", "Create an Image Layer from current Text Layer", Panel6);
  for (QToolButton* b : {SpeedButton7, SpeedButton8, SpeedButton9, SpeedButton10, SpeedButton12}) buttons->addWidget(b);
  buttons->addStretch(1);
  page->addWidget(Panel6);
  // Both panels wait until a text row is chosen (StringGrid1Click).
  Panel5->setEnabled(false);
  Panel6->setEnabled(false);

  connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
    // A change within the same row (another column) is not a new choice.
    if (filling_ || row == previousRow) return;
    // A press that moves to another row is that click already: its release
    // must not open the font or colour dialog a second time.
    if (gridPressed_) gridRowChangedByPress_ = true;
    StringGrid1Click();
  });
  // cellClicked comes on the release. When the press has already chosen the row, the flag is
  // cleared and the click is skipped; otherwise the click handles it, so a click on the current
  // row's font or colour opens the dialog.
  connect(StringGrid1, &QTableWidget::cellClicked, this, [this] {
    const bool done = gridRowChangedByPress_;
    gridRowChangedByPress_ = false;
    if (!filling_ && !done) StringGrid1Click();
  });
  // Every key that comes up in the grid applies the values, the text typed
  // into a cell so far among them.
  StringGrid1->installEventFilter(this);
  // The editor is taken as gridEditor_ only when it is a line edit (otherwise qobject_cast gives
  // null); its key releases are filtered too.
  StringGrid1->setItemDelegate(new TGridCellDelegate(
      [this](QWidget* editor) {
        gridEditor_ = qobject_cast<QLineEdit*>(editor);
        editor->installEventFilter(this);
      },
      StringGrid1));
  // The viewport's mouse events drive the press tracking and swallow right button presses.
  StringGrid1->viewport()->installEventFilter(this);
  connect(StringGrid1, &QTableWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(StringGrid1->viewport()->mapToGlobal(at)); });
  for (TUpDown* u : {UpDown4, UpDown7, UpDown8, UpDown9, UpDown10, UpDown11})
    connect(u, &TUpDown::Released, this, [this] {
      if (!filling_) ApplyTextLayerValues();
    });
  // Every number edit of the page but the read-only opacity.
  for (TUpDown* u : {UpDown4, UpDown7, UpDown8, UpDown10, UpDown11})
    connect(u, &TUpDown::KeyUp, this, [this, u] {
      u->EditValue();
      if (!filling_) ApplyTextLayerValues();
    });
  // clicked comes only from the user, not from setChecked in ShowTextLayerValues, so filling the
  // box writes nothing back.
  connect(CheckBox3, &QCheckBox::clicked, this, [this] { ApplyTextLayerValues(); });
  connect(SpeedButton7, &QToolButton::clicked, this, [this] { MoveTextLayer(1); });
  connect(SpeedButton8, &QToolButton::clicked, this, [this] { MoveTextLayer(-1); });
  connect(SpeedButton9, &QToolButton::clicked, this, [this] { Host.RunMainCommand("Delete2"); });
  connect(SpeedButton10, &QToolButton::clicked, this, [this] { Host.RunMainCommand("MergewithcurrentImageLayer1"); });
  connect(SpeedButton12, &QToolButton::clicked, this, [this] { Host.RunMainCommand("ConverttoImageLayer1"); });
  connect(bitbtn1, &QPushButton::clicked, this, [this] { TextEffectsClick(); });
}

// The command name is both the object name and the data. UpdateMenu1 and UpdateMenu2 read the data
// to enable each item, and triggering the item runs the command through the host.
QAction* TLayersWindow::MenuCommand(QMenu* menu, const char* caption, const char* command) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(command);
  a->setData(QString(command));
  connect(a, &QAction::triggered, this, [this, c = std::string(command)] { Host.RunMainCommand(c); });
  return a;
}

void TLayersWindow::BuildMenus() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  MenuCommand(PopupMenu1, "Create New Blank Layer..  (CTRL+L)", "BlankLayer1");
  MenuCommand(PopupMenu1, "Create New Layer from File..", "FromFile1");
  MenuCommand(PopupMenu1, "Create New Layer from Picture Frame PNG..", "FromVardoFramefile1");
  MenuCommand(PopupMenu1, "Create New Layer from 32 bit PNG file..", "From32bitPNGwithalphachannel1");
  MenuCommand(PopupMenu1, "Create New Layer from Object (CTRL+V)", "FromCurrentObject1");
  PopupMenu1->addSeparator();
  // UpdateMenu1 finds this submenu by its object name to enable it.
  QMenu* position = PopupMenu1->addMenu("Current Layer Position");
  position->setObjectName("CurrentLayerPosition1");
  const std::pair<const char*, const char*> aligns[] = {
      {"Center Horizontally", "CenterHorizontally1"}, {"Center Vertically", "CenterVertically1"},
      {"Center", "AlignCenter1"},                     {"Align to Left", "Alignleft1"},
      {"Align to Right", "AlignRight1"},              {"Align to Top", "AlignTop1"},
      {"Align to Bottom", "AlignBottom1"}};
  for (const auto& [caption, command] : aligns) MenuCommand(position, caption, command);
  QMenu* grouped = PopupMenu1->addMenu("Grouped Layers Position");
  grouped->setObjectName("GroupedLayersPosition1");
  const std::pair<const char*, const char*> groups[] = {
      {"Align to the Left", "Group_AligntotheLeft1"},
      {"Align to the Right", "Group_AligntotheRight1"},
      {"Align to the Top", "Group_Alignthetop1"},
      {"Align to the Bottom", "Group_AligntotheBottom1"},
      {"Center Horizontally", "Group_CenterHorizontally1"},
      {"Center Vertically", "Group_CenterVertically1"},
      {"Center", "Group_Center1"},
      {"Space Equally Horizontally", "Group_SpaceEquallyHorizontally1"},
      {"Space Equally Vertically", "Group_SpaceEquallyVertically1"},
      {"Align Edges to Leftmost", "Group_AlignEdgestoLeftmost1"},
      {"Align Edges to Rightmost", "Group_AlignEdgestoRightmost1"},
      {"Align Edges to Topmost", "Group_AlignEdgestoTopmost1"},
      {"Align Edges to Bottommost", "Group_AlignEdgestoBottommost1"}};
  for (const auto& [caption, command] : groups) MenuCommand(grouped, caption, command);
  PopupMenu1->addSeparator();
  // Handled by the window, not the host: with no data, UpdateMenu1's command loop skips it, and
  // the last loop enables it alone.
  QAction* rename = PopupMenu1->addAction("Rename Layer..");
  rename->setObjectName("RenameLayer1");
  connect(rename, &QAction::triggered, this, [this] { RenameLayer1Click(); });
  MenuCommand(PopupMenu1, "Bring to Front", "BringtoFront1");
  MenuCommand(PopupMenu1, "Send to Back", "SendtoBack1");
  MenuCommand(PopupMenu1, "Merge with Background", "MergewithBackground1");
  MenuCommand(PopupMenu1, "Duplicate", "Duplicate1");
  MenuCommand(PopupMenu1, "Copy to Object", "CopytoObject1");
  MenuCommand(PopupMenu1, "Delete Layer", "Delete1");
  PopupMenu1->addSeparator();
  // No data either, so it is never disabled; SpeedButton13Click explains a refusal.
  QAction* editor = PopupMenu1->addAction("Alpha Channel Editor..");
  editor->setObjectName("AlphaChannelEditor1");
  connect(editor, &QAction::triggered, this, [this] { SpeedButton13Click(); });
  MenuCommand(PopupMenu1, "Define a Group of Layers ...", "grouplayers1");
  // Enabling is worked out anew each time the menu opens, from the document as it is then.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { UpdateMenu1(); });

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  MenuCommand(PopupMenu2, "Bring to Front", "BringtoFront2");
  MenuCommand(PopupMenu2, "Send to Back", "SendtoBack2");
  MenuCommand(PopupMenu2, "Duplicate", "Duplicate2");
  MenuCommand(PopupMenu2, "Convert to Image Layer", "ConverttoImageLayer1");
  MenuCommand(PopupMenu2, "Merge With Current Image Layer", "MergewithcurrentImageLayer1");
  MenuCommand(PopupMenu2, "Delete", "Delete2");
  connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { UpdateMenu2(); });
}

void TLayersWindow::UpdateMenu1() {
  const TDocumentState& s = Document.State;
  const bool layer = s.CurrentImageLayer >= 1;
  const bool layers = s.ImageLayerCount > 0;
  // Group commands need at least one image layer and a defined group.
  const bool group = s.ImageLayerCount >= 1 && !s.LayerGroup.empty();
  std::error_code ec;
  // The object file in the run folder; with an error code, a failing check counts as no object.
  const bool object = fs::exists(Document.Layers.RunFolder() + "oggetto.bmp", ec);
  // The rule of each item, then whether its command has landed.
  for (QAction* a : PopupMenu1->findChildren<QAction*>()) {
    const std::string command = a->data().toString().toStdString();
    if (command.empty()) continue;
    bool rule = true;
    if (command == "grouplayers1") rule = layers;
    // rfind with position 0 tests only whether the command starts with "Group_".
    if (command.rfind("Group_", 0) == 0) rule = group;
    if (command == "Duplicate1" || command == "CopytoObject1" || command == "MergewithBackground1" ||
        command == "Delete1")
      rule = layer;
    if (command == "CenterHorizontally1" || command == "CenterVertically1" || command == "AlignCenter1" ||
        command == "Alignleft1" || command == "AlignRight1" || command == "AlignTop1" || command == "AlignBottom1")
      rule = layer;
    if (command == "FromCurrentObject1") rule = object;
    // An item is enabled only when its rule holds and the host has the command wired.
    a->setEnabled(rule && Host.MainCommandWired(command));
  }
  // The two submenus follow their own rules, whatever their items say.
  for (QMenu* m : PopupMenu1->findChildren<QMenu*>()) {
    if (m->objectName() == "CurrentLayerPosition1") m->menuAction()->setEnabled(layer);
    if (m->objectName() == "GroupedLayersPosition1") m->menuAction()->setEnabled(group);
  }
  // The alpha channel editor stays offered: asked for on the background, it says why it cannot open.
  for (QAction* a : PopupMenu1->actions())
    if (a->objectName() == "RenameLayer1") a->setEnabled(layer);
}

void TLayersWindow::UpdateMenu2() {
  // Row 0 is the caption row, so only a row above it is a text layer.
  const bool row = StringGrid1->currentRow() > 0;
  for (QAction* a : PopupMenu2->actions()) {
    const std::string command = a->data().toString().toStdString();
    // Front and back need no chosen row; every other item does.
    const bool needsRow = command != "BringtoFront2" && command != "SendtoBack2";
    a->setEnabled((!needsRow || row) && Host.MainCommandWired(command));
  }
}

// --- Filling -------------------------------------------------------------------------------------

void TLayersWindow::ShowLayers() {
  // Rebuilds the list in place with filling_ set, fills the controls for the current layer, then
  // the text grid. The preview comes last, after filling_ is cleared.
  const TDocumentState& s = Document.State;
  filling_ = true;
  // Clamped to the slot count, so the ImageLayers reads below stay in range.
  const int images = std::clamp<int>(s.ImageLayerCount, 0, kImageLayerSlots);
  while (ListBox1->count() > images + 1) delete ListBox1->takeItem(ListBox1->count() - 1);
  while (ListBox1->count() < images + 1) ListBox1->addItem(QString());
  for (int n = 0; n <= images; ++n) {
    QListWidgetItem* item = ListBox1->item(n);
    // The background row gets no check box; it always shows as checked.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | (n > 0 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    const QString text = n == 0 ? QString("Background") : QString::fromStdString(s.ImageLayers[size_t(n)].Name);
    // Only changed texts are set, so unchanged rows are not touched.
    if (item->text() != text) item->setText(text);
    item->setCheckState(n == 0 || s.ImageLayers[size_t(n)].Visible ? Qt::Checked : Qt::Unchecked);
  }
  // A stale CurrentImageLayer is clamped. Example: 5 with 3 layers shows row 3.
  const int current = std::clamp<int>(s.CurrentImageLayer, 0, images);
  ListBox1->setCurrentRow(current);
  if (current > 0) {
    ShowImageLayerControls();
    const TImageLayerInfo& l = s.ImageLayers[size_t(current)];
    int w = l.Width, h = l.Height;
    // w and h start at the stored size and are handed by reference to ReadLayerFileSize; the
    // up-downs show what they hold afterwards.
    Document.Layers.ReadLayerFileSize(current, w, h);
    UpDown1->SetPosition(l.X);
    UpDown2->SetPosition(l.Y);
    // The control shows opacity: 100 less the stored transparency.
    UpDown3->SetPosition(100 - l.Transparency);
    ComboBox2->setCurrentIndex(std::clamp<int>(l.BlendMode, 0, ComboBox2->count() - 1));
    UpDown_Layerwidth->SetPosition(w);
    UpDown_LayerHeight->SetPosition(h);
  } else {
    // With the background current, the layer controls are hidden and the size controls show the
    // picture size.
    HideImageLayerControls();
    UpDown1->SetPosition(0);
    UpDown2->SetPosition(0);
    UpDown3->SetPosition(0);
    ComboBox2->setCurrentIndex(0);
    UpDown_Layerwidth->SetPosition(s.PictureWidth);
    UpDown_LayerHeight->SetPosition(s.PictureHeight);
  }
  FillTextGrid();
  // The structural buttons wait for their commands.
  SpeedButton1->setEnabled(Host.MainCommandWired("Delete1"));
  SpeedButton2->setEnabled(Host.MainCommandWired("MergewithBackground1"));
  SpeedButton9->setEnabled(Host.MainCommandWired("Delete2"));
  SpeedButton10->setEnabled(Host.MainCommandWired("MergewithcurrentImageLayer1"));
  SpeedButton12->setEnabled(Host.MainCommandWired("ConverttoImageLayer1"));
  filling_ = false;
  // After filling_ is cleared; the preview follows the clamped current row.
  ShowLayerPreview(current);
}

// Saves and restores filling_ rather than clearing it, so the fill can run inside ShowLayers,
// whose guard must stay set.
void TLayersWindow::FillTextGrid() {
  const TDocumentState& s = Document.State;
  const bool was = filling_;
  filling_ = true;
  const int texts = std::clamp<int>(s.TextLayerCount, 0, kTextLayerSlots);
  // One row more than the text layers, for the caption row.
  if (StringGrid1->rowCount() != texts + 1) StringGrid1->setRowCount(texts + 1);
  const auto cell = [this](int row, int column, const QString& text, bool editable) {
    QTableWidgetItem* item = StringGrid1->item(row, column);
    if (!item) {
      item = new QTableWidgetItem;
      StringGrid1->setItem(row, column, item);
    }
    if (item->text() != text) item->setText(text);
    // Only the text column can be edited; the font and colour cells are changed by clicks that
    // open dialogs.
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | (editable ? Qt::ItemIsEditable : Qt::NoItemFlags);
    if (item->flags() != flags) item->setFlags(flags);
  };
  cell(0, 0, "Text:", false);
  cell(0, 1, "Font:", false);
  cell(0, 2, "Color:", false);
  for (int t = 1; t <= texts; ++t) {
    const TTextLayerInfo& text = s.TextLayers[size_t(t)];
    cell(t, 0, QString::fromStdString(text.Text), true);
    cell(t, 1, QString::fromStdString(text.FontName), false);
    cell(t, 2, ColorCell(text.Color), false);
  }
  // Set only when valid and different, so an unneeded currentCellChanged does not fire.
  if (s.CurrentTextLayer >= 1 && s.CurrentTextLayer <= texts && StringGrid1->currentRow() != s.CurrentTextLayer)
    StringGrid1->setCurrentCell(s.CurrentTextLayer, 0);
  // With no text layer left ("Delete All !") the panels have nothing to edit.
  if (texts == 0) {
    Panel5->setEnabled(false);
    Panel6->setEnabled(false);
  }
  // A command may have changed the layer behind the window's back (the
  // conversion hides it): a stale box would be written back by the next
  // click on any of the controls.
  ShowTextLayerValues();
  filling_ = was;
}

// Does nothing without a valid current text layer; the controls keep what they show.
void TLayersWindow::ShowTextLayerValues() {
  const TDocumentState& s = Document.State;
  const int row = s.CurrentTextLayer;
  if (row < 1 || row > s.TextLayerCount) return;
  const TTextLayerInfo& t = s.TextLayers[size_t(row)];
  const bool was = filling_;
  filling_ = true;
  const std::pair<TUpDown*, int> values[] = {{UpDown10, t.FontHeight}, {UpDown4, t.FontWidth},
                                             {UpDown7, t.X},           {UpDown8, t.Y},
                                             {UpDown9, 100 - t.Transparency}, {UpDown11, t.Angle}};
  for (const auto& [control, value] : values)
    if (!control->MouseIsDown() && control->value() != value) control->SetPosition(value);
  if (CheckBox3->isChecked() != t.Visible) CheckBox3->setChecked(t.Visible);
  filling_ = was;
}

void TLayersWindow::ClearLayers() {
  filling_ = true;
  ListBox1->clear();
  // Keeps the caption row.
  StringGrid1->setRowCount(1);
  Panel5->setEnabled(false);
  Panel6->setEnabled(false);
  // No layer is current any more: its size and position controls go too.
  HideImageLayerControls();
  Image1->clear();
  filling_ = false;
}

// Any page but the first (images) counts as the text page.
bool TLayersWindow::TextPageShown() const { return PageControl1->currentIndex() != 0; }

void TLayersWindow::ShowImageLayerControls() {
  for (QWidget* w : {Panel7, Panel12, Panel10}) {
    w->setEnabled(true);
    w->show();
  }
}

void TLayersWindow::HideImageLayerControls() {
  for (QWidget* w : {Panel7, Panel12, Panel10}) {
    w->setEnabled(false);
    w->hide();
  }
}

// Shows layer n, or the background when n is out of range. A layer's picture is reduced, laid out
// by AlphaToSideBySide and kept in previewSource_, keyed by file, file identity and bevel size.
// Either picture is then fitted into the bevel and centred.
void TLayersWindow::ShowLayerPreview(int n) {
  const TDocumentState& s = Document.State;
  const int bw = Panel3->width(), bh = Panel3->height();
  TBitmap picture;
  try {
    // Out of range, 0 included, means the background; with none, the preview is emptied.
    if (n <= 0 || n > s.ImageLayerCount) {
      if (!s.Background || s.Background->Empty()) {
        Image1->clear();
        return;
      }
      picture.Assign(*s.Background);
      picture.SetPixelFormat(pf24bit);
    } else {
      const std::string file = Document.Layers.LayerFileName(n);
      const std::string identity = FileIdentity(file);
      TPreviewSource& cache = previewSource_;
      // Reloads when the file is missing, another file is asked for, the file changed, or the
      // bevel changed size.
      if (identity.empty() || cache.File != file || cache.Identity != identity || cache.BevelWidth != bw ||
          cache.BevelHeight != bh) {
        // Cleared first: when the load throws, no identity is left that would match the
        // half-filled cache.
        cache.Identity.clear();
        Document.Layers.LoadLayerBitmap(false, n, picture);
        if (picture.PixelFormat() != pf32bit) picture.SetPixelFormat(pf32bit);
        // A large layer is first made small, so that its two halves side by
        // side cost little to fit.
        if (picture.Width() > bw || picture.Height() > bh) {
          // Reduced to min(bw, bh) wide, keeping the ratio. Example: a 170 x 110 bevel and a 400 x
          // 200 layer give 110 x Round(110 * 200 / 400) = 110 x 55.
          const int m = std::min(bw, bh);
          Pix().ResizeBilinear32(picture, m, std::max(1, Round(double(m) * picture.Height() / std::max(1, picture.Width()))));
        }
        Pix().AlphaToSideBySide(picture);
        cache.Picture.Assign(picture);
        cache.File = file;
        // Kept only when the file has settled and has not changed since it was read; otherwise the
        // next call reads it again.
        cache.Identity = FileSettled(file) && FileIdentity(file) == identity ? identity : std::string();
        cache.BevelWidth = bw;
        cache.BevelHeight = bh;
      } else {
        picture.Assign(cache.Picture);
      }
    }
  } catch (const std::exception&) {
    Image1->clear();  // a layer file that cannot be read shows nothing
    return;
  }
  Pix().FitToImage(bw, bh, picture, preview_, 0);
  QImage image = BitmapToQImage(preview_);
  // The dividing line depends on the document's current layer, not on n.
  if (s.CurrentImageLayer > 0) {
    // The line between the colour half and the transparency half.
    QPainter p(&image);
    p.setPen(palette().color(QPalette::Button));
    p.drawLine(image.width() / 2, 0, image.width() / 2, image.height() - 1);
  }
  Image1->setPixmap(QPixmap::fromImage(image));
  Image1->resize(image.size());
  // Centred in the bevel.
  Image1->move((Panel3->width() - image.width()) / 2, (Panel3->height() - image.height()) / 2);
}

// --- Image layers --------------------------------------------------------------------------------

void TLayersWindow::RefreshView() {
  // Marks the picture as changed, then recomposes it.
  Document.SetPictureUnchanged(false);
  Document.Compositor.RefreshPicture(false);
}

void TLayersWindow::ApplyImageLayerValues() {
  // Needs a layer row besides the background, and a layer row (not the background) current.
  if (filling_ || ListBox1->count() < 2 || ListBox1->currentRow() < 1) return;
  const int k = ListBox1->currentRow();
  if (k > Document.State.ImageLayerCount) return;
  TImageLayerInfo& l = Document.State.ImageLayers[size_t(k)];
  l.X = UpDown1->value();
  l.Y = UpDown2->value();
  l.Transparency = 100 - UpDown3->value();
  // The layer's visibility is read from its row's check mark too.
  l.Visible = ListBox1->item(k)->checkState() == Qt::Checked;
  // currentIndex is -1 with no item chosen; it is stored as 0 then.
  l.BlendMode = std::max(0, ComboBox2->currentIndex());
  RefreshView();
}

// Without a loaded project, the click changes nothing; the document then makes the row's layer
// current.
void TLayersWindow::ListBox1Click() {
  if (!Document.State.ProjectLoaded) return;
  const int row = ListBox1->currentRow();
  if (row < 0) return;
  Document.Layers.SetCurrentLayer(row);
}

void TLayersWindow::ListBox1ClickCheck(int row) {
  TDocumentState& s = Document.State;
  if (!s.ProjectLoaded) return;
  // Only layer rows store visibility. The list's current row then goes back to the document's
  // current layer, with filling_ set so that no ListBox1Click follows.
  if (row >= 1 && row <= s.ImageLayerCount) s.ImageLayers[size_t(row)].Visible = ListBox1->item(row)->checkState() == Qt::Checked;
  filling_ = true;
  ListBox1->setCurrentRow(std::clamp<int>(s.CurrentImageLayer, 0, ListBox1->count() - 1));
  filling_ = false;
  RefreshView();
}

void TLayersWindow::SwapImageLayers(int a, int b) {
  SwapImageLayerSlots(Document.State, a, b);
  // Makes the current layer current again after the slots have moved, so its values are shown
  // anew.
  Document.Layers.SetCurrentLayer(Document.State.CurrentImageLayer);
}

void TLayersWindow::MoveImageLayer(int step) {
  const int current = Document.State.CurrentImageLayer;
  SwapImageLayers(current, current + step);
  RefreshView();
}

// Renames the current image layer and its file. The typed text is cut to its file name part: "a/b"
// gives "b".
void TLayersWindow::RenameLayer1Click() {
  TDocumentState& s = Document.State;
  const int n = s.CurrentImageLayer;
  if (n < 1 || n > s.ImageLayerCount) {
    MessageDlg(kCannotRenameBackground, mtInformation, mbOK);
    return;
  }
  TLineInputForm input(this);
  input.AskText("Rename Layer :", "Enter New Name", s.ImageLayers[size_t(n)].Name);
  if (input.Run() != 1) return;
  const std::string typed = fs::path(input.Text()).filename().string();
  const std::string old = s.ImageLayers[size_t(n)].Name;
  // Nothing happens on an empty name, or on one that is the old name once cleaned.
  if (typed.empty() || CleanLayerName(typed) == old) return;
  // The unique form of the new name, then the file moves; the layer takes
  // the name only once its file is there.
  Document.Layers.SetUniqueLayerName(n, typed);
  const std::string wanted = s.ImageLayers[size_t(n)].Name;
  s.ImageLayers[size_t(n)].Name = old;
  std::error_code ec;
  fs::rename(LayerFilePath(Document.Layers.RunFolder(), old), LayerFilePath(Document.Layers.RunFolder(), wanted), ec);
  if (ec) {
    MessageDlg(kRenameFailedMessage + ec.message(), mtError, mbOK);
    return;
  }
  s.ImageLayers[size_t(n)].Name = wanted;
  // Makes the layer current again so that the window shows its new name.
  Document.Layers.SetCurrentLayer(n);
}

bool TLayersWindow::AlphaEditing() const { return EditAlphaButton->isChecked(); }

// Sets the button, then tells the listener, which may be absent.
void TLayersWindow::SetAlphaEditing(bool pressed) {
  EditAlphaButton->setChecked(pressed);
  if (OnAlphaEditing) OnAlphaEditing(pressed);
}

// Opens the alpha channel editor on the current image layer; the background is refused with a
// message.
void TLayersWindow::SpeedButton13Click() {
  const TDocumentState& s = Document.State;
  if (s.ImageLayerCount <= 0 || s.CurrentImageLayer <= 0) {
    MessageDlg(kCannotEditBackgroundAlpha, mtInformation, mbOK);
    return;
  }
  TBitmap layer;
  try {
    Document.Layers.LoadLayerBitmap(true, s.CurrentImageLayer, layer);
  } catch (const std::exception& e) {
    MessageDlg(e.what(), mtError, mbOK);
    return;
  }
  layer.SetPixelFormat(pf24bit);
  if (!AlphaEditor) {
    // Made once and reused; after an apply, ListBox1Click makes the current layer current again,
    // so the window shows its new state.
    AlphaEditor = new TAlphaChannelEditor(Host);
    AlphaEditor->BrushesFolder = BrushesFolder;
    AlphaEditor->OnApplied = [this] { ListBox1Click(); };
  }
  AlphaEditor->LayerStream.Clear();
  // LayerStream gets the whole side-by-side picture, ColorStream only the left half. Example: 400
  // wide keeps 200.
  layer.SaveToStream(AlphaEditor->LayerStream);
  layer.SetSize(Round(layer.Width() / 2.0), layer.Height());
  AlphaEditor->ColorStream.Clear();
  layer.SaveToStream(AlphaEditor->ColorStream);
  AlphaEditor->show();
  AlphaEditor->raise();
}

// --- The interactive resize -------------------------------------------------------------------------

void TLayersWindow::SetResizeControlsEnabled(bool enabled) {
  // While a resize waits, the list, the order buttons, the alpha effects button, the position
  // panel and the text page are disabled, so the layer being resized stays current.
  for (QWidget* w : {static_cast<QWidget*>(ListBox1), Panel12, static_cast<QWidget*>(SpeedButton13), Panel9})
    w->setEnabled(enabled);
  PageControl1->setTabEnabled(1, enabled);
}

// The press on a size arrow. The unresized layer is saved to the scratch file only when the file
// is not there yet, so later presses of the same pending resize start from the first copy, not
// from a preview.
void TLayersWindow::UpDown_LayerwidthMouseDown(TUpDown* sender) {
  const int n = Document.State.CurrentImageLayer;
  if (n < 1 || n > Document.State.ImageLayerCount) return;
  ResizeStartPosition = sender->value();
  SetResizeControlsEnabled(false);
  std::error_code ec;
  if (!fs::exists(Document.Layers.LayerResizeTempFile(), ec)) {
    try {
      TBitmap unresized;
      Document.Layers.LoadLayerBitmap(false, n, unresized);
      unresized.SaveToFile(Document.Layers.LayerResizeTempFile(), kScratchFile);
    } catch (const std::exception& e) {
      MessageDlg(e.what(), mtError, mbOK);
    }
  }
}

void TLayersWindow::UpDown_LayerwidthMouseUp(TUpDown* sender) {
  TDocumentState& s = Document.State;
  const int n = s.CurrentImageLayer;
  // Single steps again, whichever arrow was held.
  UpDown_Layerwidth->setSingleStep(1);
  UpDown_LayerHeight->setSingleStep(1);
  if (n < 1 || n > s.ImageLayerCount) return;
  // The window comes back to the screen's right edge when the resize pushed
  // it beyond it.
  const int screenWidth = ScreenInfo().Width;
  const int outerWidth = OuterFrameOf(this).width();
  // Example: screen 1920 wide, frame 300, x 1700: 2000 is over 1920, so the window moves to 1620.
  if (x() + outerWidth > screenWidth) move(screenWidth - outerWidth, y());
  TBitmap copy;
  try {
    copy.LoadFromFile(Document.Layers.LayerResizeTempFile());
  } catch (const std::exception& e) {
    MessageDlg(e.what(), mtError, mbOK);
    LayerResizeFinished();
    return;
  }
  if (CheckBox_PreserveLayerRatio->isChecked() && copy.Width() > 0 && copy.Height() > 0) {
    // The up-down keeps the value within its range (the double is cut first
    // so that no side overflows an int).
    const auto follow = [](TUpDown* u, double v) { u->SetPosition(Round(std::min(v, double(u->maximum())))); };
    if (sender == UpDown_Layerwidth)
      follow(UpDown_LayerHeight, double(copy.Height()) * UpDown_Layerwidth->value() / copy.Width());
    else
      follow(UpDown_Layerwidth, double(copy.Width()) * UpDown_LayerHeight->value() / copy.Height());
  }
  // The layer takes the size the up-downs show: a side that follows the
  // ratio beyond their range stops at its end.
  const int w = UpDown_Layerwidth->value(), h = UpDown_LayerHeight->value();
  // An outsized result is refused before any resampling.
  if (!PictureSizeAllowed(w, h)) {
    // Refused: the size controls go back to the layer as it is.
    MessageDlg(kResizeTooLargeMessage + std::to_string(w) + " x " + std::to_string(h), mtError, mbOK);
    int fw = copy.Width(), fh = copy.Height();
    Document.Layers.ReadLayerFileSize(n, fw, fh);
    UpDown_Layerwidth->SetPosition(fw);
    UpDown_LayerHeight->SetPosition(fh);
    // The scratch copy is removed only when no preview waits; a waiting preview still needs it to
    // be applied or undone.
    if (!Document.Layers.LayerResizePending) {
      std::error_code ec;
      fs::remove(Document.Layers.LayerResizeTempFile(), ec);
      LayerResizeFinished();
    }
    return;
  }
  button_applyresize->setEnabled(true);
  // Apply is offered and starts to blink.
  Timer_LayerResizing->start();
  // Every preview starts again from the unresized copy.
  if (copy.PixelFormat() != pf32bit) copy.SetPixelFormat(pf32bit);
  // The layer file first gets the unresized copy back, and the resize works from it.
  Document.Layers.SaveLayerBitmap(n, copy);
  Document.Layers.ResizeLayer(n, w, h, false);
  // Read by the Apply button to choose between applying and only ending the resize state.
  Document.Layers.LayerResizePending = true;
  RefreshView();
}

// Ends the resize state: no more blinking, controls back, Apply disabled. The default palette
// undoes any inversion the last tick left.
void TLayersWindow::LayerResizeFinished() {
  Timer_LayerResizing->stop();
  SetResizeControlsEnabled(true);
  Panel4->setEnabled(true);
  button_applyresize->setEnabled(false);
  button_applyresize->setPalette(QPalette());
}

void TLayersWindow::TimerTick() {
  // "Apply" blinks.
  InvertCaptionColor(button_applyresize);
}

// --- Text layers -----------------------------------------------------------------------------------

void TLayersWindow::StringGrid1Click() {
  // The caption row or a row out of range leaves no current text layer and disables both panels.
  TDocumentState& s = Document.State;
  const int row = StringGrid1->currentRow();
  if (row <= 0 || row > s.TextLayerCount) {
    s.CurrentTextLayer = 0;
    Panel5->setEnabled(false);
    Panel6->setEnabled(false);
    return;
  }
  Panel5->setEnabled(true);
  Panel6->setEnabled(true);
  s.CurrentTextLayer = row;
  ShowTextLayerValues();
  // The listener draws the layers' frames again for the new current text layer.
  if (OnDrawLayerFrames) OnDrawLayerFrames();
  // A click in the font column opens the font dialog, one in the colour column the colour dialog.
  if (StringGrid1->currentColumn() == 1) ChooseTextFont(row);
  if (StringGrid1->currentColumn() == 2) ChooseTextColor(row);
  Document.Layers.UpdateLayerLabel();
}

// Chooses a row from code. Column 0 avoids opening a dialog; an out-of-range row falls to the
// caption row, which StringGrid1Click treats as no text layer.
void TLayersWindow::SelectTextRow(int row) {
  const bool was = filling_;
  filling_ = true;
  // Column 0 always: the click on the font or colour column opens a dialog.
  StringGrid1->setCurrentCell(row >= 0 && row < StringGrid1->rowCount() ? row : 0, 0);
  filling_ = was;
  StringGrid1Click();
}

void TLayersWindow::ChooseTextFont(int row) {
  TTextLayerInfo& t = Document.State.TextLayers[size_t(row)];
  std::string name = t.FontName;
  unsigned style = t.FontStyle;
  if (!TFontChooser::Choose(this, name, style)) return;
  t.FontName = name;
  // The chosen style is narrowed to the layer's 8-bit field.
  t.FontStyle = uint8_t(style);
  filling_ = true;
  // Set with filling_ set, so the cell change is not taken as an edit.
  StringGrid1->item(row, 1)->setText(QString::fromStdString(name));
  filling_ = false;
  RefreshView();
}

void TLayersWindow::ChooseTextColor(int row) {
  TTextLayerInfo& t = Document.State.TextLayers[size_t(row)];
  TColor c = t.Color;
  if (!Host.ChooseColor(c)) return;
  t.Color = c;
  filling_ = true;
  StringGrid1->item(row, 2)->setText(ColorCell(c));
  filling_ = false;
  RefreshView();
}

// Records a left press on the grid viewport, for the guard against opening a dialog twice. It
// swallows right button events on both viewports; the context menu comes from its own event, which
// passes.
bool TLayersWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only a click chooses a row: the right button leaves the current layer
  // and the current text layer as they are, for the popup menus act on them.
  const QEvent::Type type = event->type();
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && StringGrid1 &&
      watched == StringGrid1->viewport() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    gridPressed_ = true;
    gridRowChangedByPress_ = false;
  }
  if (StringGrid1 && watched == StringGrid1->viewport() && type == QEvent::MouseButtonRelease) gridPressed_ = false;
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
      ((ListBox1 && watched == ListBox1->viewport()) || (StringGrid1 && watched == StringGrid1->viewport())))
    return true;
  // Auto-repeated releases are ignored; one release of a key, on the grid or in its cell editor,
  // applies once.
  if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat() &&
      (watched == StringGrid1 || (gridEditor_ && watched == gridEditor_)))
    GridKeyUp();
  return TToolWindow::eventFilter(watched, event);
}

// While the text cell is being edited, the editor's text is copied into the cell, so
// ApplyTextLayerValues stores the text typed so far.
void TLayersWindow::GridKeyUp() {
  const int row = StringGrid1->currentRow();
  QTableWidgetItem* cell = row > 0 ? StringGrid1->item(row, 0) : nullptr;
  if (cell && gridEditor_ && gridEditor_->isVisible() && StringGrid1->currentColumn() == 0 &&
      cell->text() != gridEditor_->text()) {
    // The cell tells its editor of the new text, which would put the cursor
    // at the end: it stays where the typing is.
    const int cursor = gridEditor_->cursorPosition();
    filling_ = true;
    cell->setText(gridEditor_->text());
    filling_ = false;
    gridEditor_->setCursorPosition(cursor);
  }
  ApplyTextLayerValues();
}

// Stores every control of the text page into the current text layer.
void TLayersWindow::ApplyTextLayerValues() {
  TDocumentState& s = Document.State;
  const int row = StringGrid1->currentRow();
  if (filling_ || row < 1 || row > s.TextLayerCount) return;
  // The grid's row may be ahead of the document's current text layer.
  if (row != s.CurrentTextLayer) {
    // The row just became current: it takes its own values into the
    // controls, nothing is stored or redrawn.
    StringGrid1Click();
    return;
  }
  TTextLayerInfo& t = s.TextLayers[size_t(row)];
  t.X = UpDown7->value();
  t.Y = UpDown8->value();
  t.Transparency = 100 - UpDown9->value();
  const bool visibilityChanged = CheckBox3->isChecked() != t.Visible;
  t.Visible = CheckBox3->isChecked();
  t.FontHeight = UpDown10->value();
  t.FontWidth = UpDown4->value();
  t.Angle = UpDown11->value();
  if (QTableWidgetItem* cell = StringGrid1->item(row, 0)) t.Text = cell->text().toStdString();
  // An invisible layer that stays invisible needs no recomposition.
  if (visibilityChanged || t.Visible) RefreshView();
}

// Swaps the layers' data and their grid items in place, without a refill. The current text layer
// follows the layer it was: current 2, swapping 2 and 3, gives 3.
void TLayersWindow::SwapTextLayers(int a, int b) {
  TDocumentState& s = Document.State;
  // The same slot, or any slot out of 1 .. count, changes nothing.
  if (a == b || a < 1 || b < 1 || a > s.TextLayerCount || b > s.TextLayerCount) return;
  Document.SetPictureUnchanged(false);
  std::swap(s.TextLayers[size_t(a)], s.TextLayers[size_t(b)]);
  s.CurrentTextLayer = Exchanged(s.CurrentTextLayer, a, b);
  filling_ = true;
  for (int c = 0; c < 3; ++c) {
    QTableWidgetItem* ia = StringGrid1->takeItem(a, c);
    QTableWidgetItem* ib = StringGrid1->takeItem(b, c);
    StringGrid1->setItem(a, c, ib);
    StringGrid1->setItem(b, c, ia);
  }
  StringGrid1->setCurrentCell(s.CurrentTextLayer, 0);
  filling_ = false;
  StringGrid1Click();
}

// A step of +1 moves toward the last slot, -1 toward slot 1; at either end nothing happens.
// Example: 3 layers, current 3, step +1 returns.
void TLayersWindow::MoveTextLayer(int step) {
  const TDocumentState& s = Document.State;
  const int current = s.CurrentTextLayer;
  if (step > 0 && current >= s.TextLayerCount) return;
  if (step < 0 && current <= 1) return;
  SwapTextLayers(current, current + step);
  RefreshView();
}

// Opens the text effects form for the current text layer, made once and reused.
void TLayersWindow::TextEffectsClick() {
  const TDocumentState& s = Document.State;
  const int t = s.CurrentTextLayer;
  if (t < 1 || t > s.TextLayerCount) return;
  if (!TextEffects) {
    TextEffects = new TTextEffectsForm(Host);
    // Writes the wave into whichever text layer is current when the form reports, which may not be
    // the one it opened on.
    TextEffects->OnWaveChanged = [this](int amplitude, int period) {
      TDocumentState& st = Document.State;
      const int current = st.CurrentTextLayer;
      if (current < 1 || current > st.TextLayerCount) return;
      st.TextLayers[size_t(current)].WaveAmplitude = amplitude;
      st.TextLayers[size_t(current)].WavePeriod = period;
      RefreshView();
    };
  }
  // The form's controls show the current layer's wave each time it opens.
  TextEffects->UpDown4->SetPosition(s.TextLayers[size_t(t)].WaveAmplitude);
  TextEffects->UpDown12->SetPosition(s.TextLayers[size_t(t)].WavePeriod);
  TextEffects->show();
  TextEffects->raise();
}

// --- The window ----------------------------------------------------------------------------------

void TLayersWindow::PageControl1Change() {
  // The listener gets the index of the page now shown (0 images, 1 texts).
  if (OnPageChanged) OnPageChanged(PageControl1->currentIndex());
}

void TLayersWindow::RollButtonClick() {
  // Rolled up, the window keeps only its caption and the roll button. A
  // window at its full height or taller rolls up, a shorter one comes back
  // to its full height. Either way the value panels of both pages stand
  // shown again.
  const bool rollUp = height() >= DesignHeight;
  // Back to the full layout first, so that the pages' height is measured at full size.
  PageControl1->show();
  resize(width(), DesignHeight);
  layout()->activate();
  Panel5->show();
  Panel7->show();
  if (rollUp) {
    // Rolled up, the window is its full height less the pages' height.
    const int pagesHeight = PageControl1->height();
    PageControl1->hide();
    // The layout lowers the window's minimum only when it is run again.
    layout()->activate();
    // Example: full height 470 and pages 400 tall leave a window 70 high.
    resize(width(), DesignHeight - pagesHeight);
  }
}

void TLayersWindow::showEvent(QShowEvent* event) {
  TToolWindow::showEvent(event);
  // The blink interval is set again each time the window is shown.
  Timer_LayerResizing->setInterval(kResizeTimerMs);
}
