/*
 * Loads the main window's saved preferences into a TMainWindowSettings and writes them back, with
 * each value under a fixed section and key of the settings store. Missing keys fall back to
 * literals or to the TMainSettingsDefaults the caller passes. The window's placement is read by
 * its own function, apart from the rest, but the single write function stores placement and
 * everything else together. The plugin folder lives in the global PluginFolder, not in the struct.
 */
#include "app/main_settings.h"

#include <algorithm>
#include <filesystem>

#include "app/paint_colors.h"
#include "app/program_folders.h"
#include "platform/settings.h"

void ReadMainWindowSettings(TMainWindowSettings& s, const TMainSettingsDefaults& d) {
  // The plugin folder goes into the global PluginFolder and is emptied when it no longer names an
  // existing folder; the error_code overload makes a failed check read as "not a folder" instead
  // of throwing.
  PluginFolder = ReadSettingString("PHP_Plugins", "Folder", "");
  std::error_code ec;
  if (!PluginFolder.empty() && !std::filesystem::is_directory(PluginFolder, ec)) PluginFolder.clear();

  s.WorkColor = TColor(ReadSettingInteger("layout", "workcolor", int32_t(clBlack)));
  s.PluginForeColor = ReadSettingFloat("layout", "Plugin_forecolor", 4278190080.0);
  s.PluginBackColor = ReadSettingFloat("layout", "Plugin_backcolor", 4294967295.0);

  s.LastFolder_Texture = ReadSettingString("general_settings", "LastFolder_Texture", "");
  s.LastFolder_Gradients = ReadSettingString("general_settings", "LastFolder_Gradients", "");
  s.LastFolder_Brushes = ReadSettingString("general_settings", "LastFolder_Brushes", "");
  s.LastFolder_Projects = ReadSettingString("general_settings", "LastFolder_Projects", "");
  s.LastFolder_Files = ReadSettingString("general_settings", "LastFolder_Files", "");
  s.LastFolder_Objects = ReadSettingString("general_settings", "LastFolder_Objects", "");
  // These three start in the caller's bundled folders when nothing is stored yet; the other
  // remembered folders start empty.
  s.LastFolder_Selections = ReadSettingString("general_settings", "LastFolder_Selections", d.SelectionFramesFolder);
  s.LastFolder_Frames = ReadSettingString("general_settings", "LastFolder_Frames", d.PictureFramesFolder);
  s.LastFolder_PNGLayers = ReadSettingString("general_settings", "LastFolder_PNGLayers", d.ObjectsFolder);
  s.LastEditMode = ReadSettingInteger("general_settings", "Last_EditMode", 0);

  s.TextAntialiasMode = ReadSettingInteger("Text_antialias", "value", 0);
  s.SmoothZoom = uint8_t(ReadSettingInteger("layout", "smoothedzoom", 1));
  s.PreciseCursors = ReadSettingInteger("painting", "precise_cursors", 1);
  // Both grid steps are kept at 1 or more, so a stored 0 or -5 reads back as 1.
  s.GridStepX = std::max<int32_t>(1, ReadSettingInteger("painting", "gridstepx", 20));
  s.GridStepY = std::max<int32_t>(1, ReadSettingInteger("painting", "gridstepy", 20));
  s.StopWhenStill = uint8_t(ReadSettingInteger("painting", "stoppainting", 1));

  s.EnvironmentBackColor = TColor(ReadSettingInteger("layout", "Environment_BackColor", int32_t(d.InterfaceColor)));
  // With nothing stored, the picture is centred only on screens wider than 1080: a width of 1920
  // gives 1, while 1080 or 1024 gives 0.
  s.CenterPicture = ReadSettingInteger("layout", "picturecentered", d.ScreenWidth > 1080 ? 1 : 0);
  s.ShowProjectPreviews = ReadSettingInteger("layout", "show_projectspreviews", 1);
  // Only a stored 1 puts the side panel on the left; 0, 2 or any other value puts it on the right.
  // The write function stores 1 or 0, so a saved choice reads back unchanged.
  s.SidePanelLeft = ReadSettingInteger("layout", "colorpanelalign", 1) == 1;
  s.SaveDialogStyle = uint8_t(ReadSettingInteger("layout", "SaveDialog_Style", 0));
  s.CustomPaletteColors = ReadSettingInteger("layout", "custom_palette_colors", d.PaletteDesignCells);
  // A stored palette size is kept only when CustomPaletteCount gives it back unchanged; any other
  // value falls back to the caller's PaletteDesignCells.
  if (CustomPaletteCount(s.CustomPaletteColors) != s.CustomPaletteColors) s.CustomPaletteColors = d.PaletteDesignCells;
  s.HasRulers = ReadSettingBool("layout", "HasRulers", false);
  s.SkinEnabled = ReadSettingBool("layout", "SkinEnabled", true);
}

void ReadMainWindowPlacement(TMainWindowSettings& s, const TMainSettingsDefaults& d) {
  // With nothing stored, the window opens maximised, sized to the whole screen, at 0,0.
  s.MainFormMaximized = ReadSettingBool("layout", "MainForm_maximized", true);
  s.MainFormW = ReadSettingInteger("layout", "MainForm_w", d.ScreenWidth);
  s.MainFormH = ReadSettingInteger("layout", "MainForm_h", d.ScreenHeight);
  s.MainFormX = ReadSettingInteger("layout", "MainForm_x", 0);
  s.MainFormY = ReadSettingInteger("layout", "MainForm_y", 0);
}

// Writes every field, the placement included, so whatever `s` holds for the window's position,
// size and maximised state at this point is what the next start reads.
void WriteMainWindowSettings(const TMainWindowSettings& s) {
  // All of them reach the settings file in one write, at the end.
  const TRegistrySaveHold once;
  // Stores the global PluginFolder as it stands, which is empty when the read found no existing
  // folder.
  WriteSettingString("PHP_Plugins", "Folder", PluginFolder);
  WriteSettingString("general_settings", "LastFolder_Texture", s.LastFolder_Texture);
  WriteSettingString("general_settings", "LastFolder_Gradients", s.LastFolder_Gradients);
  WriteSettingString("general_settings", "LastFolder_Brushes", s.LastFolder_Brushes);
  WriteSettingString("general_settings", "LastFolder_Projects", s.LastFolder_Projects);
  WriteSettingString("general_settings", "LastFolder_Files", s.LastFolder_Files);
  WriteSettingString("general_settings", "LastFolder_Objects", s.LastFolder_Objects);
  WriteSettingString("general_settings", "LastFolder_Selections", s.LastFolder_Selections);
  WriteSettingString("general_settings", "LastFolder_Frames", s.LastFolder_Frames);
  WriteSettingString("general_settings", "LastFolder_PNGLayers", s.LastFolder_PNGLayers);
  WriteSettingInteger("general_settings", "Last_EditMode", s.LastEditMode);
  WriteSettingInteger("Text_antialias", "value", s.TextAntialiasMode);
  WriteSettingInteger("painting", "precise_cursors", s.PreciseCursors);
  WriteSettingInteger("painting", "gridstepx", s.GridStepX);
  WriteSettingInteger("painting", "gridstepy", s.GridStepY);
  WriteSettingInteger("painting", "stoppainting", s.StopWhenStill);
  // The colours go in as signed 32-bit integers, the same type ReadMainWindowSettings reads them
  // back with.
  WriteSettingInteger("layout", "workcolor", int32_t(s.WorkColor));
  WriteSettingFloat("layout", "Plugin_forecolor", s.PluginForeColor);
  WriteSettingFloat("layout", "Plugin_backcolor", s.PluginBackColor);
  WriteSettingBool("layout", "SkinEnabled", s.SkinEnabled);
  WriteSettingInteger("layout", "picturecentered", s.CenterPicture);
  WriteSettingInteger("layout", "smoothedzoom", s.SmoothZoom);
  WriteSettingInteger("layout", "show_projectspreviews", s.ShowProjectPreviews);
  WriteSettingInteger("layout", "colorpanelalign", s.SidePanelLeft ? 1 : 0);
  WriteSettingInteger("layout", "SaveDialog_Style", s.SaveDialogStyle);
  WriteSettingInteger("layout", "Environment_BackColor", int32_t(s.EnvironmentBackColor));
  WriteSettingBool("layout", "MainForm_maximized", s.MainFormMaximized);
  WriteSettingInteger("layout", "MainForm_x", s.MainFormX);
  WriteSettingInteger("layout", "MainForm_y", s.MainFormY);
  WriteSettingInteger("layout", "MainForm_w", s.MainFormW);
  WriteSettingInteger("layout", "MainForm_h", s.MainFormH);
  WriteSettingInteger("layout", "custom_palette_colors", s.CustomPaletteColors);
  WriteSettingBool("layout", "HasRulers", s.HasRulers);
}
