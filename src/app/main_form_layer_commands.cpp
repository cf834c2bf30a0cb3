// The main window's Layer-menu commands on image layers and the layer group.
#include "app/image_layer_commands.h"
#include "app/main_form.h"

// Opening the Layer menu applies a pending interactive layer resize first.
void TFormMain_Vardo::ImageLayer1Click() {
  // Without a loaded project the menu opens with nothing committed.
  if (Document.State.ProjectLoaded) Document.Layers.CommitLayerResize();
}

void TFormMain_Vardo::Duplicate1Click() { DuplicateImageLayer(Document); }
void TFormMain_Vardo::MergewithBackground1Click() { MergeWithBackground(Document); }
void TFormMain_Vardo::Delete1Click() { DeleteImageLayer(Document); }
void TFormMain_Vardo::SendtoBack1Click() { SendLayerToBack(Document); }
void TFormMain_Vardo::BringtoFront1Click() { BringLayerToFront(Document); }
void TFormMain_Vardo::AlignCenter1Click() { AlignImageLayer(Document, TLayerAlignment::Center); }
void TFormMain_Vardo::AlignTop1Click() { AlignImageLayer(Document, TLayerAlignment::Top); }
void TFormMain_Vardo::AlignBottom1Click() { AlignImageLayer(Document, TLayerAlignment::Bottom); }
void TFormMain_Vardo::AlignRight1Click() { AlignImageLayer(Document, TLayerAlignment::Right); }
void TFormMain_Vardo::Alignleft1Click() { AlignImageLayer(Document, TLayerAlignment::Left); }
void TFormMain_Vardo::CenterHorizontally1Click() { AlignImageLayer(Document, TLayerAlignment::CenterHorizontally); }
void TFormMain_Vardo::CenterVertically1Click() { AlignImageLayer(Document, TLayerAlignment::CenterVertically); }
void TFormMain_Vardo::HideAll1Click() { SetAllLayersVisible(Document, false); }
void TFormMain_Vardo::ShowAll1Click() { SetAllLayersVisible(Document, true); }
void TFormMain_Vardo::MergeAllwithBackground1Click() { MergeAllWithBackground(Document); }
void TFormMain_Vardo::DeleteAll1Click() { DeleteAllLayers(Document); }
// The group command code is the submenu index plus one: the first item, index 0, runs command 1
// and "Group_Center1", index 6, runs command 7.
void TFormMain_Vardo::Group_AligntotheLeft1Click(int menuIndex) { RunGroupCommand(Document, menuIndex + 1); }
// Flatten uses its own command code rather than a submenu position.
void TFormMain_Vardo::FlattenGroup1Click() { RunGroupCommand(Document, gcFlatten); }

// Every command here is wrapped so that it does nothing at all with no project loaded, and
// otherwise runs and then brings the menus' states up to date.
void TFormMain_Vardo::ConnectImageLayerCommands() {
  TMainCommands& c = *Commands;
  // Every command ends with the menus' states brought up to date.
  auto connect = [this, &c](const char* name, std::function<void()> run) {
    // run is copied into the connected command so it lives as long as the command; c is held by
    // reference only while this function connects the items.
    c.Connect(name, [this, run] {
      if (!Document.State.ProjectLoaded) return;
      run();
      UpdateCommands();
    });
  };
  connect("Duplicate1", [this] { Duplicate1Click(); });
  connect("MergewithBackground1", [this] { MergewithBackground1Click(); });
  connect("MergeAllwithBackground1", [this] { MergeAllwithBackground1Click(); });
  connect("Delete1", [this] { Delete1Click(); });
  connect("DeleteAll1", [this] { DeleteAll1Click(); });
  connect("SendtoBack1", [this] { SendtoBack1Click(); });
  connect("BringtoFront1", [this] { BringtoFront1Click(); });
  connect("HideAll1", [this] { HideAll1Click(); });
  connect("ShowAll1", [this] { ShowAll1Click(); });
  connect("AlignCenter1", [this] { AlignCenter1Click(); });
  connect("AlignTop1", [this] { AlignTop1Click(); });
  connect("AlignBottom1", [this] { AlignBottom1Click(); });
  connect("AlignRight1", [this] { AlignRight1Click(); });
  connect("Alignleft1", [this] { Alignleft1Click(); });
  connect("CenterHorizontally1", [this] { CenterHorizontally1Click(); });
  connect("CenterVertically1", [this] { CenterVertically1Click(); });
  // The "Grouped Position" items in their submenu order.
  const char* const grouped[] = {"Group_AligntotheLeft1",
                                 "Group_AligntotheRight1",
                                 "Group_Alignthetop1",
                                 "Group_AligntotheBottom1",
                                 "Group_CenterHorizontally1",
                                 "Group_CenterVertically1",
                                 "Group_Center1",
                                 "Group_SpaceEquallyHorizontally1",
                                 "Group_SpaceEquallyVertically1",
                                 "Group_AlignEdgestoLeftmost1",
                                 "Group_AlignEdgestoRightmost1",
                                 "Group_AlignEdgestoTopmost1",
                                 "Group_AlignEdgestoBottommost1"};
  // The index is captured by value, so each item keeps its own submenu position.
  for (int index = 0; index < int(std::size(grouped)); ++index)
    connect(grouped[index], [this, index] { Group_AligntotheLeft1Click(index); });
  connect("FlattenGroup1", [this] { FlattenGroup1Click(); });
}
