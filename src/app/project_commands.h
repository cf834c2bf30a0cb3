#pragma once
// "Save Vardo Project..": the current project written as a ".vds" and ".dat"
// pair under a name the user chooses.
#include <string>

#include "app/picture_open_save.h"

class TDocument;

inline constexpr const char* kProjectFileExistsQuestion = "File already exists: do you want to overwrite it?";
inline constexpr const char* kProjectSaveFilter = "Vardo 4.0 Project (*.vds)";

// Asks for a name (the dialog starts in `lastFolder` and proposes the
// picture's name without its extension), asks before overwriting either file
// of the pair, and saves. Any extension typed is replaced by ".vds" for the
// files written; the project's name and tab take the name as typed and
// `lastFolder` the chosen folder, whether or not the save goes through. A
// failed save says so and leaves the project unsaved. True when saved.
bool SaveProjectWithDialog(TDocument& document, const TSaveFileChooser& chooser, std::string& lastFolder);
// The Qt save dialog for projects.
TSaveFileChooser PlatformProjectSaveChooser(QWidget* parent);
