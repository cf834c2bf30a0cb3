#pragma once
// The four tool windows the program creates at start-up: Tools, Layers,
// Gradients and Texture. Each floats beside the main window and remembers
// its place ("xpos", "ypos") and visibility ("IsVisible") in the settings
// section named after its class.
//
// Here they carry what the editor core already shows: the Tools window its
// ten pages with the options of the selection tools ("Magic wand/Color
// Selection"), the geometric options of the shape tools (page 2) and the
// "Info" page (the work-area readouts); the Layers window the list of image
// layers (check mark = visible, the selected row is the current layer) and
// the grid of text layers. The other pages and controls come with their own
// modules.
#include <QWidget>
#include <functional>
#include <string>

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;
class QTabWidget;
class QTableWidget;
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
  // The settings section of the window: its class name.
  std::string ClassSection() const { return metaObject()->className(); }

 protected:
  // A window put away keeps its place for the next time it is shown.
  void hideEvent(QHideEvent* event) override;
};

// The Tools window's notebook pages, in their order.
inline constexpr const char* kToolPageCaptions[10] = {
    "Paint Brush tool", "Magic wand/Color Selection", "Geometric Drawing", "Objects Stamp tool", "Deformer",
    "Erase/Restore Layer", "Fill/Replace ", "History Brush tool", "Clone Brush tool", "Info"};
inline constexpr int kToolInfoPage = 9;
inline constexpr int kToolSelectionPage = 1;
inline constexpr int kToolGeometricPage = 2;

// The Tools window ("Tools:").
class TRollUp : public TToolWindow {
  Q_OBJECT
 public:
  explicit TRollUp(QWidget* owner = nullptr);
  QTabWidget* TabbedNotebook1 = nullptr;
  // "Magic wand/Color Selection": the tolerance and "Limit".
  TToolSlider* rxSlider3 = nullptr;
  QCheckBox* sCheckBox6 = nullptr;
  // Page 2, the geometric options of the selection and drawing shapes.
  QToolButton* SpeedButton_pattern = nullptr;
  QCheckBox* CheckBox_UseBrush = nullptr;
  QCheckBox* sCheckBox8 = nullptr;  // "Antialias"
  QCheckBox* sCheckBox2 = nullptr;  // "Filled"
  QToolButton* Button_Fill = nullptr;
  QMenu* PopupMenu2 = nullptr;  // "Fill 1" .. "Fill 5"
  QActionGroup* FillItems = nullptr;
  QLabel* Label_pensize = nullptr;
  QSpinBox* UpDown_pensize = nullptr;
  QLabel* Label18 = nullptr;  // "Sides"
  QSpinBox* UpDown_Sides = nullptr;
  // The painting options' menu (right click on the window): "Precise Cursor".
  QMenu* PopupMenu1 = nullptr;
  QAction* PreciseCursor1 = nullptr;
  // Set by the main window: "Precise Cursor" was toggled.
  std::function<void(bool)> OnPreciseCursor;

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
  void ClearReadouts();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

// The Layers window ("Layers:").
class TForm22 : public TToolWindow {
  Q_OBJECT
 public:
  explicit TForm22(QWidget* owner = nullptr);
  QTabWidget* PageControl1 = nullptr;  // page 0 image layers, page 1 " Texts"
  QListWidget* ListBox1 = nullptr;     // row 0 "Background", row N layer N
  QTableWidget* StringGrid1 = nullptr;  // title row "Text:", "Font:", "Color:"
  // Rebuilds both lists from the document: names, check marks, the current rows.
  void ShowLayers(const TDocumentState& state);
  // Empties the lists (no project).
  void ClearLayers();
  bool TextPageShown() const;
  // Set by the main window: a row was clicked (the layer to make current) or
  // its check mark changed (the layer's visibility).
  std::function<void(int row)> OnLayerClicked;
  std::function<void(int row, bool visible)> OnLayerChecked;

 private:
  bool filling_ = false;
};

// The Gradients window ("Gradients:").
class Tgradientform : public TToolWindow {
  Q_OBJECT
 public:
  explicit Tgradientform(QWidget* owner = nullptr);
};

// The Texture window ("Texture :").
class Tform18 : public TToolWindow {
  Q_OBJECT
 public:
  explicit Tform18(QWidget* owner = nullptr);
};

// Reads "xpos" and "ypos" of the window's section (defaults: where it is).
QPoint RememberedToolWindowPlace(const QWidget* window);
