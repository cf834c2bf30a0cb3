#pragma once
// The main window's side panel of paint sources ("Panel_Side"): the page
// control of what the painting tools paint with (" Color ", " Texture",
// " Retouch", " Object") and what each page holds: the current colour's
// swatch with its HSV box, the recent colours and the custom palette, the
// painting blend mode and intensity; the texture panel that mirrors the
// Texture window; the retouch list with its amount and the eye colours.
//
// The panel also holds what it shows: the painting blend mode with its
// table and the eye colour, and carries out the colour and palette
// commands. The current colour and the paint source live in the document
// state (CurrentColor, EditMode).
#include <QWidget>
#include <string>
#include <vector>

#include "app/paint_colors.h"
#include "platform/bitmap.h"
#include "platform/types.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TColorSwatch;
class TFormMain_Vardo;
class THSVBox;
class TLSlider;
class TPaletteGrid;
class TUpDown;

// The retouch list's items; item i paints with the paint source 2 + i.
extern const std::vector<const char*> kRetouchItems;
// The paint-source pages.
inline constexpr int kPageColor = 0, kPageTexture = 1, kPageRetouch = 2, kPageObject = 3;

// The cursor the paint brush shows for a paint source and the retouch
// amount's sign (the crosshair when precise cursors are on).
int PaintCursorId(int editMode, int retouchAmount, bool preciseCursors);

class TPaintPanel : public QWidget {
  Q_OBJECT
 public:
  TPaintPanel(TFormMain_Vardo& form, QWidget* parent);
  TFormMain_Vardo& Form;

  // --- What the panel holds
  TPaintBlend Blend;  // PaintBlendMode and PaintBlendTable
  TColor EyeColor = kEyeColors[0];
  // The palette pop-up menu takes its colour from the swatch (true) or the custom palette.
  bool PaletteSourceIsSwatch = true;

  // --- Colours
  void SetCurrentColor(TColor c);
  void AddRecentColor(TColor c);
  void SetBlendMode(int mode);
  // The colour the palette pop-up menu's commands take.
  TColor PaletteSourceColor() const;
  // The colour dialog starting at a colour; true with the chosen one.
  bool ChooseColor(TColor& color);
  // The colour under the cursor, shown while nothing is pressed.
  void ShowPickedColor(TColor c);

  // --- Paint source (EditMode)
  void SetEditMode(int mode);
  void TakeEditModeFromPanel();
  void ComboBox_RetouchClick();
  // The amount of the paint source a stroke takes (Part of the stroke parameters).
  double ColorIntensity() const;
  int TextureIntensity() const;
  int RetouchIntensity() const;
  int TextureBlendMode() const;

  // --- Palette pop-up commands
  void ChangenumberofColors1Click();
  void LoadPalette1Click();
  void SavePalette1Click();
  void ReplacecolorinPalette1Click();
  void SetCurrentColorasClonecolor1Click();
  void AddCurrentcolortoGradient1Click();
  void ReplaceCurrentColorinGradient1Click();
  void CreateAutomaticPaletteClick();
  void MakeGradientfrompalettecolors1Click();
  void PopupPalette(QPoint globalPos, bool fromSwatch);

  // --- Texture panel
  // The Texture window's choice shown here.
  void TexturePanelChanged(const TBitmap& preview, int minIndex, int maxIndex, int index, int sizePercent,
                           int categoryIndex, const std::string& category);
  void TextureCategoriesListed(const std::vector<std::string>& categories);
  // A release of the texture arrows shows the texture of that number.
  void UpDown_TextureMouseUp();
  void ComboBox_TextureFoldersChange();
  // The size typed or stepped goes to the Texture window's size field; a
  // release of the arrows lets that window show its texture again.
  void TextureSizeChanged();
  void UpDown2MouseUp();
  void button_AddTextureCategoryClick();
  void button_PickTextureClick();
  // The texture of the texture paint source as the panel's checks and size want it.
  void LoadTexture(TBitmap& texture);
  int TextureSize() const;

  // --- Settings
  void ReadSettings();
  void WriteSettings();

  // --- Controls
  QTabWidget* PageControl_EditMode = nullptr;
  // " Color "
  TColorSwatch* Shape1 = nullptr;
  QTabWidget* PageControl2 = nullptr;
  THSVBox* HSVBox1 = nullptr;
  TPaletteGrid* PaletteGrid2 = nullptr;  // "Last Colors"
  TPaletteGrid* PaletteGrid1 = nullptr;  // "Custom Palette"
  QComboBox* ComboBox_ColorBlendMode = nullptr;
  TLSlider* Slider_ColorIntensity = nullptr;
  TColorSwatch* Shape3 = nullptr;  // the colour under the cursor
  QLabel* Label_Red = nullptr;
  QLabel* Label_Green = nullptr;
  QLabel* Label_Blue = nullptr;
  // " Texture"
  QLabel* Image_Texture = nullptr;
  TUpDown* UpDown_Texture = nullptr;
  QComboBox* ComboBox_TextureFolders = nullptr;
  TUpDown* UpDown2 = nullptr;  // "Texture Size in Percent" (its edit is Edit2)
  QCheckBox* CheckBox_TextureInverted = nullptr;
  QCheckBox* CheckBox_TextureColored = nullptr;
  TColorSwatch* ColorButton_Texture = nullptr;
  QComboBox* ComboBox4 = nullptr;  // "Texture Blend Mode"
  TLSlider* Slider_TextureIntensity = nullptr;
  QToolButton* button_AddTextureCategory = nullptr;
  QToolButton* button_LoadTexture = nullptr;
  QToolButton* button_PickTexture = nullptr;
  // " Retouch"
  QComboBox* ComboBox_Retouch = nullptr;
  QLabel* label_Retouchintensity = nullptr;
  TLSlider* Slider_RetouchIntensity = nullptr;
  QGroupBox* GroupBox_EyeColor = nullptr;
  TColorSwatch* Shape_eyecolor = nullptr;
  TPaletteGrid* PaletteGrid_eyecolor = nullptr;
  // " Object"
  QLabel* Image_Object = nullptr;

 // The swatch's hint names its colour.
  void ShowSwatchHint(TColorSwatch* swatch);
  // The HSV box's colour made the current colour, shown in the swatch (a
  // left or middle release on the box, a drag with the left button).
  void TakeHSVBoxColor();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildColorPage();
  QWidget* BuildTexturePage();
  QWidget* BuildRetouchPage();
  bool updatingTexture_ = false;
};
