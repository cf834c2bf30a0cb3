// The main window's Layer-menu commands on image layers and the layer group.
#include "app/image_layer_commands.h"
#include "app/main_form.h"

void TFormMain_Vardo::ConnectImageLayerCommands() {
  TMainCommands& c = *Commands;
  // Every command ends with the menus' states brought up to date.
  auto connect = [this, &c](const char* name, std::function<void()> run) {
    c.Connect(name, [this, run] {
      if (!Document.State.ProjectLoaded) return;
      run();
      UpdateCommands();
    });
  };
  connect("Duplicate1", [this] { DuplicateImageLayer(Document); });
  connect("MergewithBackground1", [this] { MergeWithBackground(Document); });
  connect("MergeAllwithBackground1", [this] { MergeAllWithBackground(Document); });
  connect("Delete1", [this] { DeleteImageLayer(Document); });
  connect("DeleteAll1", [this] { DeleteAllLayers(Document); });
  connect("SendtoBack1", [this] { SendLayerToBack(Document); });
  connect("BringtoFront1", [this] { BringLayerToFront(Document); });
  connect("HideAll1", [this] { SetAllLayersVisible(Document, false); });
  connect("ShowAll1", [this] { SetAllLayersVisible(Document, true); });
  const std::pair<const char*, TLayerAlignment> alignments[] = {
      {"AlignCenter1", TLayerAlignment::Center},
      {"AlignTop1", TLayerAlignment::Top},
      {"AlignBottom1", TLayerAlignment::Bottom},
      {"AlignRight1", TLayerAlignment::Right},
      {"Alignleft1", TLayerAlignment::Left},
      {"CenterHorizontally1", TLayerAlignment::CenterHorizontally},
      {"CenterVertically1", TLayerAlignment::CenterVertically}};
  for (const auto& [name, alignment] : alignments)
    connect(name, [this, alignment = alignment] { AlignImageLayer(Document, alignment); });
  const char* const group[] = {"FlattenGroup1",
                               "Group_AligntotheLeft1",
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
  for (int command = 0; command < int(std::size(group)); ++command)
    connect(group[command], [this, command] { RunGroupCommand(Document, command); });
}
