// The bars around the picture: the two tool bars under the menu, the speed
// bar of the canvas tools at the left, and the row of command panels (zoom,
// current layer, selection, batch) between the tab strip and the picture.
// Every button shows an action of the command table, so it follows that
// command's enabled state, check mark, icon and tool tip.
#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/main_form.h"
#include "platform/ui/flow_layout.h"

namespace {

// Buttons of a bar: the button's own name and the command it shows ("" for a
// separator).
struct TBarButton {
  const char* Button;
  const char* Command;
};

constexpr TBarButton kToolbar1[] = {
    {"ToolButton_open", "OpenFile1"},     {"ToolButton_save", "Salvasufile1"},  {"", ""},
    {"toolbutton_undo", "Undo2"},         {"toolbutton_redo", "Redo2"},         {"", ""},
    {"ToolButton13", "Copia1"},           {"ToolButton14", "Taglia1"},          {"toolbutton_paste", "Pasteasnewlayer1"},
    {"", ""},                             {"ToolButton6", "RotateLeft1"},       {"ToolButton7", "RotateRight1"},
    {"ToolButton_crop", "CropBackground1"}, {"ToolButton_curves", "Curves1"},   {"", ""},
    {"SpeedButton31", "SpeedButton31"},
};

constexpr TBarButton kAutoButtons[] = {
    {"ToolButton_whitebalance", "AutoWhiteBalance1"},
    {"ToolButton_autocontrast", "AutoLevels1"},
};

constexpr TBarButton kToolBar3[] = {
    {"ToolButton_ShowGrid", "ShowGrid1"},   {"ToolButton_ShowGuides", "ShowGuides1"},
    {"ToolButton_Snap", "SnaptoGrid1"},     {"", ""},
    {"ToolButton_Rulers", "Rulers1"},       {"ToolButton_Tools", "ToolsWindow1"},
    {"ToolButton_Layers", "LivelliTesto1"},
};

// The speed bar's tool buttons stand in this many columns.
constexpr int kSpeedBarColumns = 2;

constexpr const char* kSelectionButtons[] = {"SpeedButton_HideSelection", "SpeedButton_UndoSelection",
                                             "SpeedButton_RedoSelection", "SpeedButton_InvertSelection",
                                             "SpeedButton_Feather", "SpeedButton_ImportSelection"};
constexpr const char* kBatchButtons[] = {"BtnBatchProcess", "SpeedButton30", "btnStopBatch"};

QWidget* CommandPanel(const char* name, QWidget* parent, QHBoxLayout*& row) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  row = new QHBoxLayout(panel);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(1);
  return panel;
}

}  // namespace

void TFormMain_Vardo::CreateCommandBars(QWidget* central) {
  const QSize iconSize(22, 22);
  const auto fillBar = [&](QToolBar* bar, const TBarButton* buttons, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (!*buttons[i].Command) {
        bar->addSeparator();
        continue;
      }
      QAction* action = Commands->Action(buttons[i].Command);
      if (!action) continue;
      bar->addAction(action);
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
        button->setObjectName(buttons[i].Button);
        commandButtons_[buttons[i].Button] = button;
      }
    }
  };
  toolbar1 = addToolBar("toolbar1");
  toolbar1->setObjectName("toolbar1");
  toolbar1->setIconSize(iconSize);
  toolbar1->setMovable(false);
  fillBar(toolbar1, kToolbar1, std::size(kToolbar1));
  // The two Auto buttons run the "Auto" menu's items. They stand on the bar
  // as buttons of their own, so that a narrow screen can hide them and keep
  // the menu items.
  toolbar1->addSeparator();
  for (const TBarButton& b : kAutoButtons) {
    QAction* action = Commands->Action(b.Command);
    if (!action) continue;
    auto* button = new QToolButton(toolbar1);
    button->setDefaultAction(action);
    button->setObjectName(b.Button);
    button->setAutoRaise(true);
    button->setIconSize(iconSize);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    autoButtons_.push_back(toolbar1->addWidget(button));
    commandButtons_[b.Button] = button;
  }
  // The share of the undo ring in use.
  Gauge_Undobuffer = new QProgressBar(toolbar1);
  Gauge_Undobuffer->setObjectName("Gauge_Undobuffer");
  Gauge_Undobuffer->setToolTip("Percent of used Undos");
  Gauge_Undobuffer->setRange(0, 60);
  Gauge_Undobuffer->setValue(0);
  Gauge_Undobuffer->setMaximumWidth(90);
  Gauge_Undobuffer->setTextVisible(true);
  toolbar1->addSeparator();
  toolbar1->addWidget(Gauge_Undobuffer);

  ToolBar3 = addToolBar("ToolBar3");
  ToolBar3->setObjectName("ToolBar3");
  ToolBar3->setIconSize(iconSize);
  ToolBar3->setMovable(false);
  fillBar(ToolBar3, kToolBar3, std::size(kToolBar3));

  // The speed bar: one button per canvas tool, in the order of the table,
  // two to a row, so that every tool is in reach on a screen 600 pixels high.
  SpeedBar1 = new QToolBar("SpeedBar1", this);
  SpeedBar1->setObjectName("SpeedBar1");
  SpeedBar1->setOrientation(Qt::Vertical);
  SpeedBar1->setIconSize(iconSize);
  SpeedBar1->setMovable(false);
  addToolBar(Qt::LeftToolBarArea, SpeedBar1);
  auto* tools = new QWidget(SpeedBar1);
  tools->setObjectName("SpeedBar1_Tools");
  auto* grid = new QGridLayout(tools);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);
  int index = 0;
  for (const std::string& name : Commands->ItemsIn("@SpeedBar1")) {
    QAction* action = Commands->Action(name);
    if (!action) continue;
    auto* button = new QToolButton(tools);
    button->setDefaultAction(action);
    button->setObjectName(QString::fromStdString(name));
    button->setAutoRaise(true);
    button->setIconSize(iconSize);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    commandButtons_[name] = button;
    if (Commands->Item(name)->Flags & cfOpensMenu) {
      // The geometric selection button carries its eight shapes on a drop-down menu.
      button->setMenu(Commands->Menu("#GeomSelections"));
      button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    grid->addWidget(button, index / kSpeedBarColumns, index % kSpeedBarColumns);
    ++index;
  }
  SpeedBar1->addWidget(tools);

  // The row of command panels: panels that do not fit wrap onto a second
  // row, so that every button and the batch step list stay in reach.
  Panel_Commands = new QWidget(central);
  Panel_Commands->setObjectName("Panel_Commands");
  auto* flow = new TFlowLayout(Panel_Commands, 6);
  flow->setContentsMargins(2, 1, 2, 1);
  const auto addButton = [&](QHBoxLayout* panelRow, QWidget* panel, const std::string& name) {
    auto* button = new QToolButton(panel);
    button->setDefaultAction(Commands->Action(name));
    button->setObjectName(QString::fromStdString(name));
    button->setAutoRaise(true);
    button->setIconSize(iconSize);
    panelRow->addWidget(button);
    commandButtons_[name] = button;
    return button;
  };

  QHBoxLayout* layerRow = nullptr;
  Panel_LayerCommands = CommandPanel("Panel_LayerCommands", Panel_Commands, layerRow);
  auto* layerCaption = new QLabel("Current Layer:", Panel_LayerCommands);
  layerCaption->setObjectName("Label_layercaption");
  // The name sits on its own panel, which carries the interface colour.
  Panel_Layername = new QFrame(Panel_LayerCommands);
  Panel_Layername->setObjectName("Panel_Layername");
  Panel_Layername->setFrameShape(QFrame::StyledPanel);
  auto* nameRow = new QHBoxLayout(Panel_Layername);
  nameRow->setContentsMargins(0, 0, 0, 0);
  Label_layer = new QLabel(Panel_Layername);
  Label_layer->setObjectName("Label_layer");
  Label_layer->setMinimumWidth(fontMetrics().horizontalAdvance("MMMMMMMMMMMM.."));
  Label_layer->setToolTip("Current Layer");
  nameRow->addWidget(Label_layer);
  layerRow->addWidget(layerCaption);
  layerRow->addWidget(Panel_Layername);
  addButton(layerRow, Panel_LayerCommands, "SpeedButton23");
  addButton(layerRow, Panel_LayerCommands, "SpeedButton33");

  QHBoxLayout* selectionRow = nullptr;
  Panel_SelectionCommands = CommandPanel("Panel_SelectionCommands", Panel_Commands, selectionRow);
  ComboBox_SelMode = new QComboBox(Panel_SelectionCommands);
  ComboBox_SelMode->setObjectName("ComboBox_SelMode");
  ComboBox_SelMode->addItems({"=", "+", "-"});
  ComboBox_SelMode->setToolTip("Choose Selection Mode");
  selectionRow->addWidget(ComboBox_SelMode);
  for (const char* name : kSelectionButtons) addButton(selectionRow, Panel_SelectionCommands, name);

  QHBoxLayout* batchRow = nullptr;
  Pn_Batch = CommandPanel("Pn_Batch", Panel_Commands, batchRow);
  for (const char* name : kBatchButtons) addButton(batchRow, Pn_Batch, name);

  flow->addWidget(Panel_LayerCommands);
  flow->addWidget(Panel_SelectionCommands);
  flow->addWidget(Pn_Batch);
  static_cast<QVBoxLayout*>(central->layout())->addWidget(Panel_Commands);
}

void TFormMain_Vardo::ShowAutoButtons(bool show) {
  for (QAction* holder : autoButtons_) holder->setVisible(show);
}
