// The main window's project-file commands: "Save Vardo Project..".
#include "app/main_form.h"
#include "app/project_commands.h"

void TFormMain_Vardo::ConnectProjectCommands() {
  Commands->Connect("SaveVardoProject1", [this] {
    if (!SaveProjectChooser) SaveProjectChooser = PlatformProjectSaveChooser(this);
    SaveProjectWithDialog(Document, SaveProjectChooser, Settings.LastFolder_Projects);
    UpdateCommands();
  });
}
