#pragma once
// The main window's own settings: what it reads at start-up and writes once
// at shutdown, with their sections, names, types and defaults.
#include <cstdint>
#include <string>

#include "platform/types.h"

struct TMainWindowSettings {
  // "layout"
  TColor WorkColor = clBlack;                   // "workcolor": the painting colour
  double PluginForeColor = 4278190080.0;        // "Plugin_forecolor" (FF000000)
  double PluginBackColor = 4294967295.0;        // "Plugin_backcolor" (FFFFFFFF)
  // "general_settings": last folders of the file dialogs
  std::string LastFolder_Texture;
  std::string LastFolder_Gradients;
  std::string LastFolder_Brushes;
  std::string LastFolder_Projects;
  std::string LastFolder_Files;
  std::string LastFolder_Objects;
  std::string LastFolder_Selections;
  std::string LastFolder_Frames;
  std::string LastFolder_PNGLayers;
  int32_t LastEditMode = 0;                     // "Last_EditMode": the paint source
  int32_t TextAntialiasMode = 0;                // "Text_antialias" / "value"
  uint8_t SmoothZoom = 1;                       // "smoothedzoom", kept as one byte
  int32_t PreciseCursors = 1;                   // "painting" / "precise_cursors"
  int32_t GridStepX = 20;                       // "gridstepx", at least 1
  int32_t GridStepY = 20;                       // "gridstepy", at least 1
  uint8_t StopWhenStill = 1;                    // "stoppainting", kept as one byte
  TColor EnvironmentBackColor = clBlack;        // "Environment_BackColor"
  int32_t CenterPicture = 0;                    // "picturecentered"
  int32_t ShowProjectPreviews = 1;              // "show_projectspreviews"
  bool SidePanelLeft = true;                    // "colorpanelalign" 1
  uint8_t SaveDialogStyle = 0;                  // "SaveDialog_Style": 0 platform, 1 own
  int32_t CustomPaletteColors = 32;             // "custom_palette_colors"
  bool HasRulers = false;                       // "HasRulers"
  bool SkinEnabled = true;                      // "SkinEnabled"
  // The window's placement ("layout").
  bool MainFormMaximized = true;
  int32_t MainFormX = 0;
  int32_t MainFormY = 0;
  int32_t MainFormW = 0;
  int32_t MainFormH = 0;
};

// The defaults that depend on the machine and the program folders.
struct TMainSettingsDefaults {
  int ScreenWidth = 800;
  int ScreenHeight = 600;
  TColor InterfaceColor = clBlack;
  std::string SelectionFramesFolder;
  std::string PictureFramesFolder;
  std::string ObjectsFolder;
  int32_t PaletteDesignCells = 32;
};

// Reads the settings in their order; "Folder" of "PHP_Plugins" goes to
// PluginFolder (emptied when no such folder exists).
void ReadMainWindowSettings(TMainWindowSettings& s, const TMainSettingsDefaults& d);
// Reads the window placement.
void ReadMainWindowPlacement(TMainWindowSettings& s, const TMainSettingsDefaults& d);
// Writes every setting (PluginFolder included) in its order.
void WriteMainWindowSettings(const TMainWindowSettings& s);
