#pragma once
// The four tool windows the program creates at start-up: Tools, Layers,
// Gradients and Texture. Each floats beside the main window and remembers
// its place ("xpos", "ypos") and visibility ("IsVisible") in the settings
// section named after its class.
//
// The Tools window holds the options every canvas tool reads when a stroke
// starts: the brush and size panels, one page per tool family and the "Info"
// page (the work-area readouts). The Layers window has its own files
// (layers_window.h).
#include <QPointer>
#include <QWidget>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dialogs/brush_preview_form.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QGroupBox;
class TBitmap;
class TLSlider;
class QMenu;
class QSlider;
class QSpinBox;
class QTimer;
class TEditSpinBox;
class QToolButton;
class QTabWidget;
class TDocumentState;
struct TGeometricOptions;
struct TWorkAreaReadouts;

// The sliders of the tool windows; the program's own slider control takes
// their place once it exists (SliderPos and SetSliderPos are all the editor
// uses of them).
using TToolSlider = QSlider;
int SliderPos(const TToolSlider* slider);
void SetSliderPos(TToolSlider* slider, int position);

class TToolWindow : public QWidget {
  Q_OBJECT
 public:
  TToolWindow(const std::string& name, const QString& caption, QWidget* owner);
  // The settings section of the window: its class name, unless the window
  // keeps the section of an older name so that stored places stay valid.
  std::string ClassSection() const;

 protected:
  // Set by a window whose class was renamed: its settings stay where they were.
  std::string KeptSection;
  // A window put away keeps its place for the next time it is shown.
  void hideEvent(QHideEvent* event) override;
};

// The Tools window's notebook pages, in their order.
inline constexpr const char* kToolPageCaptions[10] = {
    "Paint Brush tool", "Magic wand/Color Selection", "Geometric Drawing", "Objects Stamp tool", "Deformer",
    "Erase/Restore Layer", "Fill/Replace ", "History Brush tool", "Clone Brush tool", "Info"};
// The blanks every page caption gets at creation (five times 15).
inline constexpr int kToolPageCaptionPadding = 75;
inline constexpr int kToolInfoPage = 9;
inline constexpr int kToolSelectionPage = 1;
inline constexpr int kToolGeometricPage = 2;

// The built-in soft round brush as the Tools window shows it: 162 x 162,
// 24 bits, mid grey at the centre rising with noise to white at the rim.
void MakeDefaultBrush(TBitmap& bitmap, std::minstd_rand& random);
// The client height of the unrolled Tools window: a little lower on screens
// wider than 910 pixels.
int RolledClientHeight(int designHeight, int screenWidth);
// The slot the history brush paints from after the user set `slot`: a slot
// above 0 whose undo file ("$undu" + slot + ".bmp" in the run folder) is gone
// snaps back to the current undo position.
int CheckedHistorySlot(int slot, int undoPosition, const std::string& runFolder);

// The work-area edges the "Info" page's labels edit.
enum class TWorkAreaEdge { Left, Top, Right, Bottom };

// The caption of the brush folder chooser.
inline constexpr const char* kChooseBrushesFolderCaption = "Choose Brushes Directory:";

// The Tools window ("Tools:").
class TRollUp : public TToolWindow {
  Q_OBJECT
 public:
  explicit TRollUp(QWidget* owner = nullptr);
  ~TRollUp() override;
  QTabWidget* TabbedNotebook1 = nullptr;
  // The caption bar with its roll button; the window rolls up to the bar.
  QWidget* CaptionPanel = nullptr;
  QToolButton* RollButton = nullptr;
  QWidget* Body = nullptr;
  int RolledHeight = 0;  // the client height of the unrolled window
  void RollButtonClick();
  bool RolledUp() const;

  // The brush panel (shown for the painting tools).
  QWidget* Panel1 = nullptr;
  TToolSlider* TrackBar1 = nullptr;   // "-Transp.+" 0..100
  QLabel* Image_brush = nullptr;      // the current brush
  QSpinBox* UpDown1 = nullptr;        // the brush selector, -1 = built-in brush
  QToolButton* BitBtn1 = nullptr;     // the brushes folder
  TToolSlider* TrackBar3 = nullptr;   // "Brush Density" 0..100
  TToolSlider* rxslider16 = nullptr;  // "-Step+" 1..100
  QToolButton* Image2 = nullptr;      // "Click here for Painting Options"
  // The size panel.
  QWidget* Panel4 = nullptr;
  TToolSlider* TrackBar2 = nullptr;  // "Size" 1..150 (1..900 for the deformer)
  QToolButton* Panel_ButtonLessRadius = nullptr;
  QToolButton* Panel_ButtonMoreRadius = nullptr;
  QPointer<Tbrushprevform> BrushPreview;  // made at the first size change

  // "Magic wand/Color Selection": the tolerance and "Limit".
  TToolSlider* rxSlider3 = nullptr;
  QCheckBox* sCheckBox6 = nullptr;
  // Page 2, the geometric options of the selection and drawing shapes.
  QToolButton* SpeedButton_pattern = nullptr;
  QCheckBox* CheckBox_UseBrush = nullptr;
  QCheckBox* sCheckBox8 = nullptr;  // "Antialias"
  QCheckBox* sCheckBox2 = nullptr;  // "Filled"
  QMenu* PopupMenu2 = nullptr;  // "Fill 1" .. "Fill 5"
  QActionGroup* FillItems = nullptr;
  QLabel* Label_pensize = nullptr;
  // The pen size and the polygon's sides: an edit with its up-down each; a
  // number typed past the arrows' range stays, and the canvas reads it
  // (Number()), the stored options the position.
  TEditSpinBox* UpDown_pensize = nullptr;
  QLabel* Label18 = nullptr;  // "Sides"
  TEditSpinBox* UpDown_Sides = nullptr;
  // "Objects Stamp tool"
  TToolSlider* rxSlider21 = nullptr;  // "- Distance +"
  TToolSlider* rxSlider14 = nullptr;  // "- Graduality +"
  QCheckBox* sCheckBox5 = nullptr;    // "Use all"
  QCheckBox* CheckBox1 = nullptr;     // "Vary Hue"
  QCheckBox* CheckBox2 = nullptr;     // "Vary Lum."
  QCheckBox* CheckBox3 = nullptr;     // "Vary Size"
  QSpinBox* UpDown3 = nullptr;        // "Transp."
  QComboBox* ComboBox4 = nullptr;     // "Random", "Decreasing"
  // "Deformer"
  TToolSlider* rxslider19 = nullptr;  // "- Intensity +"
  QComboBox* ComboBox3 = nullptr;     // the deformation
  // "Erase/Restore Layer"
  TToolSlider* rxSlider15 = nullptr;
  QGroupBox* RadioGroup3 = nullptr;
  QRadioButton* RadioErase = nullptr;
  QRadioButton* RadioRestore = nullptr;
  // "Fill/Replace "
  TToolSlider* rxSlider6 = nullptr;  // "- Tolerance +"
  QCheckBox* sCheckBox1 = nullptr;   // "Limit"
  QCheckBox* sCheckBox4 = nullptr;   // "Antialias"
  // "History Brush tool": the undo step it paints from.
  QLabel* Label22 = nullptr;
  QSpinBox* UpDown2 = nullptr;
  // "Clone Brush tool"
  TLSlider* LSlider1 = nullptr;

  // The painting options' menu (right click on the window, or Image2).
  QMenu* PopupMenu1 = nullptr;
  QAction* PreciseCursor1 = nullptr;
  QAction* LargeSteps1 = nullptr;
  QAction* ContinuePainting1 = nullptr;
  QAction* Rotatebrushes1 = nullptr;
  QAction* PrecisePaintControl1 = nullptr;
  QAction* paintstyle_0 = nullptr;
  QAction* paintstyle_1 = nullptr;
  QAction* PaintOnlyOnce1 = nullptr;
  // Set by the main window: "Precise Cursor" was toggled.
  std::function<void(bool)> OnPreciseCursor;
  // Set by the main window: an item the main menu mirrors was toggled.
  std::function<void(QAction* item)> OnPaintingOption;
  // Set by the main window: the menu is about to show (it takes the main
  // menu's states).
  std::function<void()> OnPaintingMenuShow;

  // What the window needs of the main window.
  std::function<int()> CurrentTool;
  std::function<double()> ZoomFactor;
  std::function<void()> CloseCloneSource;
  std::function<void(TWorkAreaEdge)> OnEdgeClicked;
  std::function<void()> OnChooseBrushesFolder;  // the main window's "Brushes directory.."
  // The history slot to keep after the user set one (CheckedHistorySlot).
  std::function<int(int slot)> HistorySlot;

  // The brush files and the current one (-1: the built-in brush).
  std::vector<std::string> BrushFiles;
  int CurrentBrush = -1;
  int PaintStyle = 0;
  // Fills the brush list from a folder: the current brush becomes 0, or -1
  // when the folder holds no picture.
  void LoadBrushFileList(const std::string& folder);
  // Shows the current brush in Image_brush.
  void ShowCurrentBrush();
  // Adapts the panels and the size range to a notebook page.
  void SetupToolPage(int page);
  // The brush preview of the size track bar's position.
  void ShowBrushSize();
  // Shows or hides the history brush's "History Undo:" edit.
  void ShowHistoryUndo(bool show);
  // The transparency, density and clone intensity as the tools read them.
  double BrushTransparency() const;
  double BrushDensity() const;

  // The geometric options the controls show, and setting them.
  TGeometricOptions GeometricOptions() const;
  void SetGeometricOptions(const TGeometricOptions& options);
  // The index of the first checked "Fill" item; the item count when none is.
  int FillMode() const;
  // The "Info" page: the work area's margins, edges and size.
  QLabel* Label25 = nullptr;
  QLabel* Label_Left = nullptr;
  QLabel* Label_Right = nullptr;
  QLabel* Label_Top = nullptr;
  QLabel* Label_Bottom = nullptr;
  QLabel* Label2 = nullptr;
  // Shows the readouts; an empty text leaves its label as it was.
  void ShowWorkAreaReadouts(const TWorkAreaReadouts& readouts);

  // The settings of the four brush controls.
  static constexpr const char* kSection = "TRollUp";

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::minstd_rand random_{1};
};

// The settings section of any window: a tool window's `ClassSection`, else
// the class name.
std::string WindowSettingsSection(const QWidget* window);
// Shows a hidden window at the place kept in `section` ("xpos", "ypos";
// defaults: where it is), pulled into its parent, or wholly onto its screen,
// with its top at least one pixel below the area's top.
void ShowToolWindowAtRememberedPlace(QWidget* window, const std::string& section);
// Reads "xpos" and "ypos" of the window's section (defaults: where it is).
QPoint RememberedToolWindowPlace(const QWidget* window);
// Sizes a new tool window, scales it like every window of the program and
// puts it at its remembered place (before there is one: at the right edge of
// the screen, `top` pixels down).
void PlaceNewToolWindow(QWidget* w, int width, int height, int top);
// The same for a window that first stands over its owner's centre.
void PlaceNewToolWindowOverOwner(QWidget* w, int width, int height);
