#pragma once
// The Layers window ("Layers:"): the layers of the current project, edited in
// place. The " Images" page lists the image layers (check mark = visible,
// the selected row is the current layer) with a preview of the current one
// and its position, opacity, blend mode and size; the " Texts" page is a grid
// of the text layers with their position, opacity, size, angle and
// visibility. The window keeps no document data: every value is read from
// and written straight into the document's layer slots, then the picture is
// redrawn. Structural commands (new, duplicate, delete, merge, align, order,
// group) run the main window's Layer-menu commands by name; an item whose
// command has not landed stays disabled.
//
// The window keeps the settings section "TForm22" of its first name (its place, "xpos" and "ypos").
#include <QPointer>
#include <functional>
#include <string>

#include "app/tool_windows.h"
#include "platform/bitmap.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class TAlphaChannelEditor;
class TDialogHost;
class TDocument;
class TTextEffectsForm;
class TUpDown;

// The messages of the window.
inline constexpr const char* kCannotEditBackgroundAlpha = "You cannot Edit the Background's Alpha Channel";
inline constexpr const char* kCannotRenameBackground = "Cannot rename the Background";
inline constexpr const char* kRenameFailedMessage = "The layer could not be renamed: ";
inline constexpr const char* kResizeTooLargeMessage = "The layer would be too large: ";

// The increment of a size or opacity up-down held down: it grows with the
// distance from where the press started.
int AcceleratedIncrement(int position, int startPosition, double factor);

class TLayersWindow : public TToolWindow {
  Q_OBJECT
 public:
  TLayersWindow(TDocument& document, TDialogHost& host, QWidget* owner = nullptr);
  ~TLayersWindow() override;
  TDocument& Document;
  TDialogHost& Host;

  QTabWidget* PageControl1 = nullptr;  // page 0 " Images", page 1 " Texts"
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;

  // --- " Images"
  QWidget* Panel4 = nullptr;  // the list
  QListWidget* ListBox1 = nullptr;  // row 0 "Background", row N layer N
  QWidget* Panel3 = nullptr;        // the preview's box (Bevel2)
  QLabel* Image1 = nullptr;
  QWidget* Panel7 = nullptr;  // size and position
  QWidget* Panel9 = nullptr;  // position
  TUpDown* UpDown1 = nullptr;  // X, -10000..10000
  TUpDown* UpDown2 = nullptr;  // Y
  TUpDown* UpDown3 = nullptr;  // opacity 0..100
  QWidget* Panel10 = nullptr;  // blend
  QComboBox* ComboBox2 = nullptr;
  TUpDown* UpDown_Layerwidth = nullptr;   // 1..30000
  TUpDown* UpDown_LayerHeight = nullptr;  // 1..30000
  QCheckBox* CheckBox_PreserveLayerRatio = nullptr;
  QPushButton* button_applyresize = nullptr;  // "Apply"
  QWidget* Panel12 = nullptr;  // order, delete, merge
  QToolButton* EditAlphaButton = nullptr;
  QToolButton* SpeedButton5 = nullptr;   // "Move current layer up"
  QToolButton* SpeedButton6 = nullptr;   // "Move current layer down"
  QToolButton* SpeedButton1 = nullptr;   // "Delete current Image Layer"
  QToolButton* SpeedButton2 = nullptr;   // "Merge current Image Layer with Background"
  QToolButton* SpeedButton13 = nullptr;  // "Alpha Channel Special Effects Editor" (hidden)
  QTimer* Timer_LayerResizing = nullptr;

  // --- " Texts"
  QTableWidget* StringGrid1 = nullptr;  // row 0 the titles, row k text layer k
  QWidget* Panel5 = nullptr;            // the values
  QWidget* Panel6 = nullptr;            // the buttons
  TUpDown* UpDown7 = nullptr;   // X
  TUpDown* UpDown8 = nullptr;   // Y
  TUpDown* UpDown9 = nullptr;   // opacity
  TUpDown* UpDown10 = nullptr;  // FontHeight 1..3000
  TUpDown* UpDown4 = nullptr;   // FontWidth 0..3000
  TUpDown* UpDown11 = nullptr;  // Angle -180..180
  QCheckBox* CheckBox3 = nullptr;  // visible
  QToolButton* SpeedButton7 = nullptr;   // "Move current layer up"
  QToolButton* SpeedButton8 = nullptr;   // "Move current layer down"
  QToolButton* SpeedButton9 = nullptr;   // "Delete current Text Layer"
  QToolButton* SpeedButton10 = nullptr;  // "Merge current Text Layer with the current Image Layer"
  QToolButton* SpeedButton12 = nullptr;  // "Create an Image Layer from current Text Layer"
  QPushButton* bitbtn1 = nullptr;        // ".." "Text Effects.."

  QMenu* PopupMenu1 = nullptr;  // on the layer list
  QMenu* PopupMenu2 = nullptr;  // on the text grid
  QToolButton* RollButton = nullptr;
  int ResizeStartPosition = 0;
  int DesignHeight = 0;

  // Set by the main window: the page changed (its layer buttons, label,
  // tool options and frames follow); the alpha-editing switch changed; the
  // frames of the current layers need drawing on the view.
  std::function<void(int page)> OnPageChanged;
  std::function<void(bool pressed)> OnAlphaEditing;
  std::function<void()> OnDrawLayerFrames;
  // The one windows that belong to the Layers window.
  QPointer<TAlphaChannelEditor> AlphaEditor;
  QPointer<TTextEffectsForm> TextEffects;

  // --- What the main window calls
  // Fills the lists and controls from the document (the current layer's
  // values and preview, the text grid).
  void ShowLayers();
  void ClearLayers();
  bool TextPageShown() const;
  void ShowLayerPreview(int n);
  void ShowImageLayerControls();
  void HideImageLayerControls();
  // The redraw after every edit made here.
  void RefreshView();
  void SwapImageLayers(int a, int b);
  void SwapTextLayers(int a, int b);
  // The current layer := the list's selected row.
  void ListBox1Click();
  // The current text layer := the grid's row.
  void StringGrid1Click();
  // Selects the text grid's row (column 0) and runs the grid's click.
  void SelectTextRow(int row);
  void PageControl1Change();
  void RenameLayer1Click();
  void SpeedButton13Click();  // the alpha channel editor
  // The interactive resize: the press and the release on a size up-down
  // (the main window runs both after a resize with the canvas handles).
  void UpDown_LayerwidthMouseDown(TUpDown* sender);
  void UpDown_LayerwidthMouseUp(TUpDown* sender);
  // The resize was applied (or committed by the main window).
  void LayerResizeFinished();
  // Presses or releases the alpha-editing switch and runs its action.
  void SetAlphaEditing(bool pressed);
  // Down: painting and fills on an image layer reach its transparency too.
  bool AlphaEditing() const;
  void RollButtonClick();

  // --- The edits
  void ApplyImageLayerValues();
  void ApplyTextLayerValues();
  void ListBox1ClickCheck(int row);
  void MoveImageLayer(int step);
  void MoveTextLayer(int step);
  void TextEffectsClick();
  // The preview picture (24-bit) as last drawn.
  const TBitmap& PreviewPicture() const { return preview_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // A key coming up in the text grid (or in its cell's editor).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A key came up in the text grid: the text typed so far goes into the cell
  // and the text-layer values are applied.
  void GridKeyUp();
  void BuildImagesPage();
  void BuildTextsPage();
  void BuildMenus();
  QAction* MenuCommand(QMenu* menu, const char* caption, const char* command);
  void UpdateMenu1();
  void UpdateMenu2();
  void FillTextGrid();
  // The text page's controls show the current text layer as the table holds
  // it (an up-down that the mouse holds keeps its value).
  void ShowTextLayerValues();
  void SetResizeControlsEnabled(bool enabled);
  void ChooseTextFont(int row);
  void ChooseTextColor(int row);
  void TimerTick();
  // True while the window itself fills its controls.
  bool filling_ = false;
  // The left button is down on the text grid, and that press moved it to
  // another row (which ran the row's click).
  bool gridPressed_ = false;
  bool gridRowChangedByPress_ = false;
  // The editor of the text cell being typed into.
  QPointer<QLineEdit> gridEditor_;
  QColor applyColor_;
  TBitmap preview_;
  // The layer picture the preview was last made from, reduced and side by
  // side, with the identity of its file: a redraw that did not touch the
  // file (opacity, position, blend) reuses it instead of reading the file.
  struct TPreviewSource {
    std::string File;
    std::string Identity;
    int BevelWidth = 0, BevelHeight = 0;
    TBitmap Picture;
  } previewSource_;
};
