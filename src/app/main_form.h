#pragma once
// The main window: start-up and shutdown of the editor, the hand-over of file
// names from later starts, its settings, the top-level menus, switching the
// editing interface on and off, the tool windows and the caption.
//
// The window owns the document (Document: open projects, pictures, undo) and
// shows it: the tab strip of the projects with their thumbnails, the zoomed
// view of the picture with its scroll bars, rulers and zoom controls, the
// Undo and Redo commands, and the caption. The close query and shutdown reach the document through
// TEditorDocumentLink (tests may attach another one).
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/brush_stroke.h"
#include "app/canvas_mouse.h"
#include "app/document_link.h"
#include "app/image_layers.h"
#include "app/layer_commands.h"
#include "app/layer_mouse.h"
#include "app/main_commands.h"
#include "app/main_settings.h"
#include "app/paint_engine.h"
#include "app/picture_open_save.h"
#include "app/projects.h"
#include "app/selection_commands.h"
#include "app/zoom_view.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollBar;
class QSlider;
class QTabBar;
class QTimer;
class QToolBar;
class QToolButton;
class TRollUp;
enum class TWorkAreaEdge;
class TLayersWindow;
class TGradientsWindow;
class TTextureWindow;
class TFiltersDialog;
class TRegulationsDialog;
class TTransformationsDialog;
class TLightStudioDialog;
class THistogram_Form;
class TTransformSelectionDialog;
class TScreenColorPickWindow;
struct TScreenCapture;
class QScreen;
class TCloneSourceWindow;
class TMainDialogHost;
class TPaintPanel;
class TMainBrowserWindows;
class TPluginMenu;
class TDocumentDialogs;
class TShapeTools;

// The caption before any picture.
inline constexpr const char* kMainCaption = "Vardo Redivivaroz v. 5.2.1 ";
// The close query's question.
inline constexpr const char* kUnsavedFilesQuestion = "There are unsaved files, do you really want to exit?";
// The message of "Skin Enabled".
inline constexpr const char* kSkinChangesMessage = "Skin changes will take effect at the next startup";
// Opens a page or file with the desktop's program for it; when no program
// takes it, says so ("Couldnt show " + what + ...) and returns false.
bool OpenOrReport(const std::string& target, const std::string& what);
// Screens narrower than this hide the tool bar's "Auto White Balance" and
// "Auto Contrast" buttons.
inline constexpr int kAutoButtonsMinScreenWidth = 850;
// The batch panel's width on the 800-pixel design and its limit.
inline constexpr int kBatchPanelDesignWidth = 300;
inline constexpr int kBatchPanelMaxWidth = 350;
// The batch panel's width on a screen of that width: the design width
// scaled to the screen and rounded, at most the limit.
int BatchPanelWidth(int screenWidth);
// The message of "Version".
inline constexpr const char* kVersionMessage = "Version 5.2.1";
// The caption and labels of the grid size query.
inline constexpr const char* kGridSizeCaption = "Grid Size X, Y:";
inline constexpr const char* kGridSizeLabelX = "X: (pixels)";
inline constexpr const char* kGridSizeLabelY = "Y: (pixels)";
// The interface colours of the four skins, in their menu order.
inline constexpr TColor kSkinColors[4] = {RGB(180, 180, 178), RGB(160, 190, 210), RGB(180, 140, 84),
                                          RGB(160, 208, 203)};

// The height of the project tabs: with previews the thumbnails' height and
// a margin, else the font's (in points) and a margin. The strip is 4 pixels
// taller.
int ProjectTabHeight(bool previews, int iconHeight, int fontSize);

// The caption with the picture's facts.
std::string BuildMainCaption(const std::string& fileName, const TPictureFacts& facts);

// Splits off the text before the first `separator` and removes it and the
// separator from `text`; without a separator returns the whole text and
// empties it.
std::string ExtractToken(std::string& text, char separator);
// Appends every piece of `text` split at `separator` (an empty piece between
// two separators is an empty line; a trailing separator adds nothing).
void SplitToList(std::string text, char separator, std::vector<std::string>& list);

class TFormMain_Vardo : public QMainWindow, public TDocumentView {
  Q_OBJECT
 public:
  explicit TFormMain_Vardo(QWidget* parent = nullptr);
  ~TFormMain_Vardo() override;

  // --- Start-up and shutdown
  // Once, after the window is made: the exception log, the command line, the
  // interface and the settings. `commandLine` holds the arguments after the
  // program name.
  void InitializeEditor(const std::vector<std::string>& commandLine);
  void SetupInterface();
  // Stops what still runs, writes the settings and deletes the run folder;
  // the one-time part runs once however often it is entered.
  void ShutdownEditor();
  void CopyCommandLine(const std::vector<std::string>& commandLine);
  // Creates the Gradients, Texture, Layers and Tools windows, in this order.
  void CreateToolWindows();
  // Opens the files of `list` and empties it.
  void OpenFileList(std::vector<std::string>& list);

  // --- Window handlers
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
  void FormResize();
  void Timer_CheckParametersQueTimer();
  void Exit1Click();
  // Names handed over by a later start: the ";"-joined text.
  void WMCopyData(const std::string& text);

  // --- Settings
  void ReadSettings();
  void WriteSettings();

  // --- Shell
  void EnableEditorUI() override;
  void DisableEditorUI() override;
  void EnableMainMenu();
  void DisableMainMenu();
  // Switches the picture menus and the editing bars off again when they were
  // off: switching the window's controls back on after a dialog (or Qt, for
  // the menus of a menu bar switched back on) turns every one of them on.
  void ReapplyEditorUIState();
  void ShowToolWindow(QWidget* window, bool show);
  void SaveToolWindowVisible(QWidget* window);
  void RestoreToolWindow(QWidget* window);
  // The Tools, Layers and Gradients windows shown again when they were
  // ("IsVisible"), as the picture browser closes.
  void RestoreToolWindows();
  void UpdateCaption();
  void ApplyPanelColors();
  // Shows or hides the tool bar's two Auto buttons (the menu items stay).
  void ShowAutoButtons(bool show);
  void SetPictureBackground(int shade);
  // Gives keyboard input back to the main window (after dialogs and the
  // common redraw), unless it is disabled, has it already, or the
  // open-picture dialog has been shown in this run.
  void ActivateMainForm();
  bool OpenDialogShown = false;
  // The top-level menus, in their order.
  const std::vector<QMenu*>& MainMenus() const { return Commands->TopMenus(); }

  void SetDocumentLink(TEditorDocumentLink* link) { document_ = link; }
  TEditorDocumentLink* DocumentLink() const { return document_; }

  // --- The commands: every menu item, pop-up item and command button
  TMainCommands* Commands = nullptr;
  // What the commands' enabled rules read.
  TCommandState CommandState() const;
  // The enabled states of every command, after the document changed.
  void UpdateCommands();
  // Calls an item handler by its name ("Sharpen1Click", "Fill1Click"), as
  // a click on `sender` (empty: the handler's own item) does; false when
  // there is no such handler or it cannot run now.
  bool InvokeHandler(const std::string& handler, const std::string& sender = std::string()) {
    return Commands->InvokeHandler(handler, sender);
  }

  // --- The document and its File-menu commands
  TDocument Document;

 private:
  // What the zoomed view and the undo ring show on the window.
  class TZoomLink : public TZoomViewView {
   public:
    explicit TZoomLink(TFormMain_Vardo& form) : f(form) {}
    void ZoomShown(const std::string& comboText, int sliderPosition) override;
    void SliderRangeChanged(int minimum, int maximum) override;
    void ScrollBarsChanged(const TViewScrollBar& horz, const TViewScrollBar& vert, int bottomBarHeight,
                           int rightBarWidth) override;
    void ViewShown(const TBitmap& shown) override;
    void RulersChanged(const TRulerScale& horz, const TRulerScale& vert) override;
    void CursorPositionShown(const std::string& labelX, const std::string& labelY, double rulerX,
                             double rulerY) override;
    void WorkAreaReadoutsChanged(const TWorkAreaReadouts& readouts) override;
    void SelectionTimerChanged(bool enabled) override;
    bool TextPageShown() const override;

   private:
    TFormMain_Vardo& f;
  };
  class TRingLink : public TUndoRingView {
   public:
    explicit TRingLink(TFormMain_Vardo& form) : f(form) {}
    void UndoStateChanged(bool canUndo, bool canRedo, int position, int size) override;
    void HistorySlotChanged(int slot, int size) override;
    void HistorySlotLimitChanged(int size) override;
    void BusyCursor(bool busy) override;
    void PictureSizeChanged() override;
    bool ImageLayersPageShown() const override;

   private:
    TFormMain_Vardo& f;
  };
  // What the layer operations show: the Layers window's lists and the
  // "Current Layer" label.
  class TLayersLink : public TLayersView {
   public:
    explicit TLayersLink(TFormMain_Vardo& form) : f(form) {}
    void LayerRowAdded(int n) override;
    void LayerListSynchronised(int n) override;
    void LayerLabelChanged(const std::string& text) override;
    void LayerFramesChanged() override;
    void CurrentLayerChanged(int previous, int now) override;
    bool TextPageShown() const override;
    void LayersPageRestored(int page) override;
    void LayerResizeFinished() override;
    void EraseLayerToolEnabled(bool enabled) override;
    bool EraseLayerToolPressed() const override;
    void ToolSelected(int tool) override;

   private:
    TFormMain_Vardo& f;
  };
  TZoomLink zoomLink_{*this};
  TRingLink ringLink_{*this};
  TLayersLink layersLink_{*this};

 public:
  // The zoomed view of the current picture.
  TZoomView Zoom{Document.State, &zoomLink_};
  // The dialogs of the File and Layer menus (the Qt dialogs; tests put their own).
  TSaveFileChooser SaveChooser;
  TOpenFilesChooser OpenChooser;
  TOpenFilesChooser OpenProjectChooser;
  TOpenFilesChooser OpenLayerFilesChooser;
  TOpenFilesChooser OpenPngLayersChooser;
  TSaveFileChooser SaveProjectChooser;  // "Save Vardo Project.." (main_form_project.cpp)
  // The side panel's "Current Object" preview; leaves `object` as its colour
  // half (the width halved).
  void ShowCurrentObject(TBitmap& object);
  void OpenFile1Click();          // "Open Picture from File.."
  // The open-picture dialog as other windows run it (the alpha editor's
  // shape): the chosen file, empty after Cancel. The file it last gave, here
  // or from "Open Picture from File..", stays its file name.
  std::string RunOpenPictureDialog();
  std::string OpenPictureDialogFileName;
  void OpenVardoProject1Click();  // "Open Vardo Project.."
  void NewfromClipboard1Click();  // "New from Clipboard"
  void Salvasufile1Click();       // "Save Picture to file.."
  void Chiudi1Click();            // "Close File", "Close Project"
  void CloseAll1Click();          // "Close All"
  void Revert1Click();            // "Revert to Original"
  void TabPageControlChange(int index);
  // The tab strip (null without projects) and its pop-up menu.
  QTabBar* TabPageControl = nullptr;
  QMenu* PopupMenu1 = nullptr;
  void ShowPreviews1Click();
  void UpdateTabPreviews();

  // --- The bars around the picture
  QToolBar* toolbar1 = nullptr;
  QToolBar* ToolBar3 = nullptr;
  QToolBar* SpeedBar1 = nullptr;
  QWidget* Panel_Commands = nullptr;  // the row of the command panels below the tabs
  QWidget* Panel_LayerCommands = nullptr;
  QWidget* Panel_SelectionCommands = nullptr;
  QWidget* Pn_Batch = nullptr;
  QFrame* Panel_Layername = nullptr;  // the framed panel holding the layer's name
  QLabel* Label_layer = nullptr;      // "Current Layer"
  QComboBox* ComboBox_SelMode = nullptr;
  QProgressBar* Gauge_Undobuffer = nullptr;
  // The button of a command bar that shows the action (null when none).
  QToolButton* CommandButton(const std::string& name) const;

  // --- The zoomed view and its controls
  QWidget* Panel_PicBackground = nullptr;  // the panel the view fills
  TViewCanvas* ViewCanvas = nullptr;
  QWidget* Panel6 = nullptr;  // bottom bar: horizontal ruler and scroll bar
  QWidget* Panel3 = nullptr;  // right bar: vertical ruler and scroll bar
  QScrollBar* ScrollBar1 = nullptr;
  QScrollBar* ScrollBar2 = nullptr;
  TRulerBox* RulerBox1 = nullptr;
  TRulerBox* RulerBox2 = nullptr;
  QComboBox* ComboBox_Zoom = nullptr;
  QSlider* Slider_Zoom = nullptr;
  QToolButton* SpeedButton34 = nullptr;  // "1:1"
  QToolButton* SpeedButton36 = nullptr;  // "Fit Size to Display"
  QLabel* Label_X = nullptr;
  QLabel* Label_Y = nullptr;
  QMenu* PopupMenu6 = nullptr;  // the canvas pop-up menu
  QMenu* PopupMenu8 = nullptr;  // the rulers' unit menu
  QAction* Undo2 = nullptr;
  QAction* Redo2 = nullptr;
  QAction* NumberofUndo1 = nullptr;
  QAction* Rulers1 = nullptr;
  QAction* ZoomIn1 = nullptr;
  QAction* ZoomOut1 = nullptr;
  // The picture point of the right click that opened the canvas pop-up menu.
  TPoint PopupPoint{0, 0};

  // The picture the view shows: Composite when layers exist, else Background.
  TBitmap* ViewSource();
  // The panel's size and bar thicknesses handed to the view.
  void TakePanelSize();
  // Handlers of the view.
  void Undo2Click();
  void Redo2Click();
  void NumberofUndo1Click();
  void ComboBox_ZoomClick(int index);
  void Slider_ZoomChange(int position);
  void ApplySliderZoom(int position);
  void SpeedButton34Click();
  void SpeedButton36Click();
  void ZoomIn1Click();
  void ZoomOut1Click();
  void MoveTo1Click();
  void Rulers1Click();
  void Pixels1Click();
  void ShowGrid1Click();
  void ShowGuides1Click();
  void SnaptoGrid1Click();
  void GridSizeX1Click();
  void CenterPicture1Click();
  void Zoom1Click();
  void SmoothZoom1Click();
  void ScrollBarScroll(bool horizontal, TScrollCode code, int position);
  // A mouse move over the canvas without buttons or keys.
  void CanvasMouseMove(int x, int y);
  void CanvasContextMenu(int x, int y);
  // A turn of the mouse wheel over the picture: one step of the zoom slider
  // per notch.
  void CanvasWheel(int notches);

  // --- Tool windows and layers
  void ToolsWindow1Click();
  void LivelliTesto1Click();
  void ShowLayerWindow1Click();
  void SpeedButton23Click();  // "Show Image Layers"
  void SpeedButton33Click();  // "Show Text Layers"
  void BlankLayer1Click();
  void FromFile1Click();
  void From32bitPNGwithalphachannel1Click();
  void FromCurrentObject1Click();
  void PastefromClipboard1Click();
  // A layer from the object clipboard, as every command that makes one does
  // it: the Layers window on its image page, the layer (or the message that
  // no object is there), then the move-layer tool, so that the new layer can
  // be dragged at once. Returns the layer's number, 0 when none was made.
  int NewLayerFromObject(const std::string& name, int positionFrom = -1);
  // Shows the Layers window on its image page with the layers as they are.
  void ShowLayersWindow(int page);
  // The Layers window's page and the "Show Image Layers" / "Show Text
  // Layers" button that goes with it.
  void TurnLayersPage(int page);
  void UpdateLayersWindow();
  void UpdateLayerLabel(const std::string& text);

  // --- Canvas tools (main_form_tools.cpp, main_form_canvas.cpp)
  // The selection's mask file and cells.
  TSelectionOps Selection{Document.State};
  // The press state of the mouse protocol.
  TPressState Press;
  // Moving and resizing layers with the move tool.
  TLayerDrag LayerDrag{Document.State, Document.Layers, Zoom};
  // The paint-engine timer (10 ms while a press lasts) and the marching
  // outline of the selection.
  QTimer* Timer1 = nullptr;
  QTimer* Timer_Selections = nullptr;
  int MarchCounter = 0;
  bool PreciseCursors = true;
  // The pointer's position on the canvas, sampled by the paint-engine timer
  // (tests give their own).
  std::function<QPoint()> CanvasCursorPosition;
  // The pointer is kept inside the view (between the clicks of a polygon or
  // a Bezier curve).
  bool CursorConfined = false;

  // The commands of selections, colours, brushes and painting (main_form_painting.cpp).
  void ConnectPaintingCommands();
  // The Tools window's brush image and pattern button open the thumbnail picker.
  void InstallBrushPickers();
  // "Brushes directory..": another brush folder for the rest of the run.
  void ChooseBrushesdirectory1Click();
  // The side panel of paint sources: colours, texture, retouch (paint_panel.h).
  TPaintPanel* PaintPanel = nullptr;
  // Shapes, fills, the deformer, the text tool and the "Text Layer" menu (main_form_shapes.cpp).
  TShapeTools* ShapeTools = nullptr;
  void ConnectShapeCommands();
  // --- Selections and the work area's menu (main_form_selection.cpp)
  TSelectionCommands SelectionCommands{Document.State, Selection, Document.Layers};
  void ConnectSelectionCommands();
  void SelectionStateChanged() override;
  void HideSelectionClick();
  void FeatherSelectionClick();
  void ImportSelectionClick(bool blackAndWhite);
  void SaveSelectionClick();
  void SelectionToNewProjectClick();
  void GeomSelectionsClick();
  void SetWorkArea(const TRect& area);
  void ChangeWorkAreaByClick(bool increase);

  // --- Brush strokes and the presses of the painting selection tools (main_form_stroke.cpp)
  std::unique_ptr<Tretouchthread> RetouchThread;
  std::unique_ptr<TBitmap> StrokeLayerBitmap;
  std::unique_ptr<TBitmap> StrokeSourceBitmap;
  TBrushMask SelectionPaintMask;
  bool CloneStartPending = false;  // the next clone press sets the start point
  int LastStrokeDabs = 0;          // the dabs the last stroke laid
  // The brush stroke's cursor in picture points (tests script it); the canvas cursor when empty.
  std::function<TPoint()> StrokeCursor;
  bool StopBrushThread();
  bool AlphaEditing() const;
  bool CloneSourcePress(Qt::MouseButton button, TShiftState shift);
  void PrepareToolPress(int tool);
  void StartBrushStroke(int tool);
  TPoint StrokeCursorPoint();
  void LoadHistorySource(TBitmap& source, bool intoLayer);
  // The view over a picture rectangle copied again from Background (or from
  // `source`, a picture of Background's size), nearest sampling.
  void RefreshViewFromBackground(const TRect& picture, const TBitmap* source = nullptr);
  void RefreshViewAround(const TRect& picture, const TBitmap* source = nullptr);
  // The view after a stroke segment: the layer over the background, the
  // nearest refill, or ShowDirtyRect below zoom 1; then the outline.
  void ShowStrokeSegment(const TStrokeSegment& segment);
  // Below zoom 1: the segment's picture rectangle scaled onto the view
  // rectangle (inclusive view corners vx0..vx1, vy0..vy1, already clipped).
  void ShowDirtyRect(const TRect& dirty, int vx0, int vy0, int vx1, int vy1);
  // Shows the changed view part (view pixels, exclusive) with the brush outline around the centre.
  // The brush circle around the cursor and, for the clone brush with a
  // chosen source, around the source point of the last dab.
  void DrawBrushOutline(TPoint centre, TPoint lastDab, const TRect& changed);
  TRect StrokeOutlineRect{0, 0, 0, 0};  // where the last outline was drawn
  bool SelectionPaintSkips(TPoint c) const;
  void SelectionPaintTick();
  void MoveSelectionTick();
  // The object stamp: its press (the Tools window's page read) and one stamp per tick.
  TObjectStamp ObjectStamp;
  void StartObjectStamp();
  void ObjectStampTick();
  // The colour a press puts first in "Last Colors".
  void AddPressColor(int tool);
  bool CloneReleaseEndsHere(TShiftState shift);
  void FinishToolRelease(int tool);
  void LimitChangeToSelection(int tool);
  void ClearBrushStroke();
  void ShowColorUnderCursor(int x, int y);
  // The brush-sized circle that follows the hovering cursor of the brush tools.
  void DrawHoverOutline(int x, int y);
  TPoint HoverOutlineCentre{0, 0};  // view point and radius of the circle shown last
  int HoverOutlineRadius = -1;      // -1: none shown

  // Whether the tool can be chosen: its finishing work is there.
  void SelectTool(int code);
  void PressToolButton(int code);
  // The clone brush's button: the tool, and its "Clone Source :" window brought up.
  void speedbutton_CloneClick();
  void ShowToolOptions(int code);
  // "Info" page of the Tools window: asks for one edge of the work area.
  void EditWorkAreaEdge(TWorkAreaEdge edge);
  void SetToolCursor();
  // The paint brush's cursor after its paint source or amount changed; the
  // cursors of the other tools (a handle's, say) stay as they are.
  void UpdatePaintCursor();
  void WriteToolOptionsFor(int code);
  void ReadToolOptionsFor(int code);
  // The item of the selection mode list: 0 replace, 1 add, 2 subtract.
  int SelectionMode() const;

  void Image1MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y);
  void Image1MouseMove(TShiftState shift, int x, int y);
  void Image1MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y);
  void Timer1Timer();
  void PaintEngineTick();
  void Timer_SelectionsTimer();
  void ConfineCursorToView();
  void ReleaseCursorConfinement();
  // The canvas menu's "Set Exact Size ..": the work area's size, its centre kept.
  void SetSize1Click();

  // --- Options and Help
  void SkinClick(int index);
  void SkinEnabled1Click();
  void SaveDialogStyleClick(int style);
  void PreciseCursor1Click();
  void ContinuePainting1Click();
  void AntialiasClick(int mode);
  void Version1Click();
  // The check marks that follow the settings, and those of the view's switches.
  void ShowSettingsChecks();
  void ShowViewChecks();

  // --- TDocumentView
  void TabsChanged() override;
  void ActiveTabChanged(int index) override;
  void CaptionChanged() override { UpdateCaption(); }
  void ProjectCleared() override;
  void ZoomChanged() override;
  void FitNewPicture() override;
  void PaintNow() override;
  void DrawView(const TBitmap& source) override;
  // The view from one of the document's pictures; the live text preview
  // leaves out the frames, the grid and guides and the selection outline.
  void DrawViewFrom(const TBitmap& source, bool suppressOverlays);
  void RulersChanged() override;
  void BusyCursor(bool busy) override;
  void PreviewsChanged(int currentLayer) override;
  void NewProjectPrepared() override;
  void LastProjectClosed() override;
  void ToolChanged(int tool) override;
  void ToolRestored(int tool) override;
  bool EditModeRestored(int mode) override;
  void TextLayerRestored(int row) override;
  void ActivateMainWindow() override { ActivateMainForm(); }

  // --- State
  bool EditorInitialised = false;
  bool ShutdownDone = false;
  bool OpeningFiles = false;
  bool UserIsAdministrator = false;
  std::vector<std::string> FilesToOpen;
  std::vector<std::string> PendingFiles;
  TMainWindowSettings Settings;
  QTimer* Timer_CheckParametersQue = nullptr;
  QAction* Exit1 = nullptr;

  TRollUp* RollUp = nullptr;
  TLayersWindow* Form22 = nullptr;
  TGradientsWindow* gradientform = nullptr;
  TTextureWindow* form18 = nullptr;

  // --- The dialogs (dialog_support.cpp)
  // What the dialogs and tool windows of src/dialogs see of this window.
  TMainDialogHost* DialogHost = nullptr;
  // The open Filters/Effects dialog (null when none).
  QPointer<TFiltersDialog> Form23;
  // The dispatcher of the "Filters" items: the dialog at the code's effect.
  void OpenFiltersDialog(int code);
  // The open Regulations dialog (null when none).
  QPointer<TRegulationsDialog> Form20;
  // The dispatcher of the "Exposure" and "Color" items: the dialog at the
  // adjustment's row.
  void OpenAdjustDialog(int code);
  // "Remove Color Cast" / "Replace Color" of the view pop-up: the dialog at
  // calibration or replacement with the colour under the click.
  void OpenAdjustDialogWithPickedColor(int code);
  // The Clone Source window (null when closed); opened on demand.
  QPointer<TCloneSourceWindow> Form8;
  void OpenCloneSourceWindow();
  // The same with or without a project (without one its source is empty).
  void ShowCloneSourceWindow();
  // The Gradients and Texture windows (made with the tool windows).
  void CreateDialogWindows();
  // Makes the Gradients window visible, when it exists.
  void ShowGradientWindow();
  void ConnectDialogCommands();
  // The one-click commands (main_form_quick.cpp).
  void RunQuickCommand(int code);
  // The apply event of the watermark options window: draws the watermark
  // (code 33) while that window exists, else nothing.
  void ApplyQuickWatermark();
  void ConnectQuickCommands();
  // Whole-picture commands without a dialog (work_area_commands.cpp).
  void ConvertGamma(double exponent);
  void ConnectWorkAreaCommands();
  // The browser windows, the thumbnail picker and the web album (main_form_browser.cpp).
  TMainBrowserWindows* BrowserWindows = nullptr;
  void ConnectBrowserCommands();
  // The document dialogs, the Quick Fix panel and the task wizard (main_form_docdialogs.cpp).
  TDocumentDialogs* DocDialogs = nullptr;
  void ConnectDocumentDialogCommands();
  void QuickFixWizard1Click();
  void LoadQuickFixPreview();
  void PreviewQuickFix();
  void SuggestQuickFix();
  void ApplyQuickFix();
  void QuickFixClosed();
  // After every recomposition: the Quick Fix panel's preview follows the picture.
  void QuickFixPictureChanged();
  void RunTask(int task);
  // The Layers window, its own windows and the Objects Repository (main_form_layers.cpp).
  void CreateLayersWindow();
  void ConnectLayerWindowCommands();
  void NewLayerFormCreate(int width, int height, bool transparent);
  void Rename1Click();
  void grouplayers1Click();
  // The Layer menu on image layers and the layer group (main_form_layer_commands.cpp).
  void ImageLayer1Click();
  void Duplicate1Click();
  void MergewithBackground1Click();
  void Delete1Click();
  void SendtoBack1Click();
  void BringtoFront1Click();
  void AlignCenter1Click();
  void AlignTop1Click();
  void AlignBottom1Click();
  void AlignRight1Click();
  void Alignleft1Click();
  void CenterHorizontally1Click();
  void CenterVertically1Click();
  void HideAll1Click();
  void ShowAll1Click();
  void MergeAllwithBackground1Click();
  void DeleteAll1Click();
  // Every "Grouped Position" item: the group command numbered its index in
  // that submenu + 1.
  void Group_AligntotheLeft1Click(int menuIndex);
  void FlattenGroup1Click();
  // The Transformations and Light studio dialogs (main_form_transform.cpp).
  QPointer<TTransformationsDialog> Form35;
  QPointer<TLightStudioDialog> Form33;
  void OpenTransformDialog(int code);
  void MenuStudioLuci1Click();
  void ConnectTransformCommands();
  void ConnectBatchCommands();  // the batch panel and e-mail (main_form_batch.cpp)
  // The Histogram window, the Transform Selection dialog and the desktop
  // colour pick (main_form_adjust_windows.cpp); the grabber reads a screen
  // (tests give their own).
  QPointer<THistogram_Form> Histogram_Form;
  QPointer<TTransformSelectionDialog> Form9;
  QPointer<TScreenColorPickWindow> Form6;
  std::function<bool(QScreen* screen, TScreenCapture& capture)> ScreenGrabber;
  bool ScreenPickWaiting = false;
  void Histogram1Click();
  void HistogramChanged(const TBitmap& composite) override;
  void OpenTransformSelectionDialog();
  void SpeedButton17Click();
  void PickColorFromScreen(bool toolsWindowShown);
  void ConnectAdjustmentWindowCommands();
  // The one-shot services of the File, Options and Help menus (main_form_services.cpp).
  void FileAssociations1Click();
  void ConnectServiceCommands();
  QMenu* PopupMenu_Object = nullptr;  // the current object's pop-up: a copy of the "Object" menu
  // The "PHP Plugins" submenu and the plug-in runs (plugin_menu.cpp).
  TPluginMenu* Plugins = nullptr;
  void ConnectPluginCommands();

 signals:
  // The window closed and the editor shut down.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TMainSettingsDefaults SettingsDefaults() const;
  void SetEditorControlsEnabled(bool enabled);
  void SetMiddleMenusEnabled(bool enabled);
  // The handlers of the commands that exist today.
  void ConnectCommands();
  void ConnectProjectCommands();  // project files, main_form_project.cpp
  void ConnectImageLayerCommands();  // Layer menu and group, main_form_layer_commands.cpp
  void ConnectObjectCommands();  // objects, main_form_objects.cpp
  void ConnectToolButtons();
  void CreateCanvasTimers();
  // The work-area tool's feedback of one tick, and the stroke state cleared at the release.
  void WorkAreaTick();
  void ClearStrokeState();
  void CommitLayerResizeDrag();
  // The picture point of a view point.
  TPoint PicturePoint(int x, int y) const;
  void MenuOpening(const std::string& path);
  // Alt and a letter opens the top-level menu of that letter, unless a
  // command's own shortcut took the key; F10 opens the first menu.
  bool OpenMenuByKey(int key);
  class TMenuKeys;
  TMenuKeys* menuKeys_ = nullptr;
  void InstallMenuKeys();

  void CreateProjectTabs();
  // The view panel, its bars and zoom controls.
  void CreateViewControls(QWidget* central);
  // The tool bars, the speed bar of the canvas tools and the command panels.
  void CreateCommandBars(QWidget* central);
  // Lays the window out now, so that the view panel has its final size;
  // true when the panel's size changed (the caller redraws).
  bool SettleLayout();
  bool settling_ = false;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool zoomControlsUpdating_ = false;
  bool sliderLeftDown_ = false;  // the left button went down on the zoom slider
  // The fit a new picture got, while nothing else changed the zoom: the
  // window system may still give the window its size (a window manager
  // frames and shrinks it after the first picture was fitted), and the
  // picture then stays fitted to the panel it ends with. Only until the user
  // first presses a key or a button in the program: the window system has
  // placed the window by then, and a later change of its size is the user's,
  // which leaves the zoom as it is.
  bool userActed_ = false;
  struct TOpeningFit {
    bool Active = false;
    double ZoomBefore = 1;  // the zoom the picture had before it was fitted
    double Fitted = 1;      // the zoom the fit gave
  } openingFit_;
  // Fits the picture again to the panel's new size while the opening fit
  // stands; true when it did.
  bool KeepOpeningFit();

  TEditorDocumentLink* document_ = nullptr;
  bool updatingTabs_ = false;
  bool shown_ = false;
  bool clipboardHasImage_ = false;
  // What the picture menus and the editing bars were last set to.
  bool middleMenusEnabled_ = true;
  bool editorControlsEnabled_ = true;
  // "Copy" enables "Paste Object as new layer" before it copies anything;
  // it stays enabled even when the copy found nothing to copy.
  bool pasteObjectEnabled_ = false;
  std::map<std::string, QToolButton*> commandButtons_;
  // The tool bar's places of the two Auto buttons.
  std::vector<QAction*> autoButtons_;
};

// Lets a combo box of the tool bar change only through its dropped-down list.
void KeepToDroppedDownList(QComboBox* combo);

// This process only hands its file names to the running instance.
extern bool SecondInstance;
// The main window of the program (null until it is made).
extern TFormMain_Vardo* FormMain_Vardo;
