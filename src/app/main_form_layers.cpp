// The main window's side of the Layers window and of the windows around
// layers and objects: the Layers window's callbacks, the Layer-menu items
// whose work the Layers window does (rename, the alpha channel editor), the
// "Group Layers" window, the "New Layer :" window's creation and the Objects
// Repository window.
#include <QAction>
#include <QTabWidget>
#include <QToolButton>

#include "app/canvas_tools.h"
#include "app/dialog_support.h"
#include "app/group_layers_dialog.h"
#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "dialogs/objects_repository_window.h"

void TFormMain_Vardo::CreateLayersWindow() {
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  Form22 = new TLayersWindow(Document, *DialogHost, this);
  // The page decides what the move-layer tool moves and what the layer
  // label names.
  Form22->OnPageChanged = [this](int page) {
    if (QAction* button = Commands->Action(page == 0 ? "SpeedButton23" : "SpeedButton33")) button->setChecked(true);
    Document.State.LayersPage = page;
    // With no picture open the label stays empty: there is no layer to name.
    if (Document.State.ProjectLoaded) Document.Layers.UpdateLayerLabel();
    ShowToolOptions(Document.State.CurrentTool);
    // The page decides which frames show: they are drawn again over the
    // view as it stands.
    layersLink_.LayerFramesChanged();
  };
  // Painting the transparency leaves no room for the deformer and the
  // objects stamp: their buttons follow the switch through the command rules,
  // so that later updates of the commands keep them as the switch says.
  Form22->OnAlphaEditing = [this](bool pressed) {
    UpdateCommands();
    const int tool = Document.State.CurrentTool;
    if (pressed && (tool == tcObjectStamp || tool == tcDeformer)) PressToolButton(tcNone);
  };
  // A text row chosen: its frame over the view as it stands, which is not
  // drawn again (the selection outline stays where it was).
  Form22->OnDrawLayerFrames = [this] { layersLink_.LayerFramesChanged(); };
}

void TFormMain_Vardo::NewLayerFormCreate(int width, int height, bool transparent) {
  if (!Document.State.ProjectLoaded) return;
  ShowLayersWindow(0);
  if (Form22) Form22->SetAlphaEditing(transparent);
  NewBlankLayer(Document, width, height);
}

void TFormMain_Vardo::TLayersLink::LayerResizeFinished() {
  if (f.Form22) f.Form22->LayerResizeFinished();
}

void TFormMain_Vardo::Rename1Click() {
  if (Form22) Form22->RenameLayer1Click();
}

// "Group Layers" exists at most once.
void TFormMain_Vardo::grouplayers1Click() {
  if (!DialogHost) return;
  auto* dialog = findChild<TGroupLayersDlg*>();
  if (!dialog) dialog = new TGroupLayersDlg(Document.State, Document.Layers, *DialogHost, this);
  dialog->show();
  dialog->raise();
}

void TFormMain_Vardo::ConnectLayerWindowCommands() {
  TMainCommands& c = *Commands;
  c.Connect("Rename1", [this] { Rename1Click(); });
  c.Connect("OpenEditor1", [this] {
    if (Form22) Form22->SpeedButton13Click();
  });
  c.Connect("grouplayers1", [this] { grouplayers1Click(); });
  // The Objects Repository window: made when asked for, its list rebuilt
  // whenever it is shown.
  const auto showObjects = [this] {
    if (!DialogHost) return;
    auto* window = findChild<TObjectsform*>();
    if (!window) window = new TObjectsform(*DialogHost, this);
    if (window->isVisible())
      window->RefreshObjectList();
    else
      window->show();
    window->raise();
  };
  for (const char* name : {"ObjectsWindow1", "ObjectsWindow2", "SpeedButton31"}) c.Connect(name, showObjects);
}
