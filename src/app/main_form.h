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
#include <string>
#include <vector>

#include "app/document_link.h"
#include "app/main_settings.h"
#include "app/picture_open_save.h"
#include "app/projects.h"
#include "app/zoom_view.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QScrollBar;
class QSlider;
class QTabBar;
class QTimer;
class QToolButton;
class TRollUp;
class TForm22;
class Tgradientform;
class Tform18;

// The caption before any picture.
inline constexpr const char* kMainCaption = "Vardo Redivivaroz v. 5.2.1 ";
// The close query's question.
inline constexpr const char* kUnsavedFilesQuestion = "There are unsaved files, do you really want to exit?";
// The 16 top-level menus, in their order.
inline constexpr const char* kMainMenuCaptions[16] = {
    "File",   "Edit",      "View",  "Process", "Auto",   "Exposure",  "Color", "Noise/Sharpness",
    "Filters", "Transform", "Layer", "Object",  "Selection", "Tasks", "Options", "Help"};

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
  void ShowToolWindow(QWidget* window, bool show);
  void SaveToolWindowVisible(QWidget* window);
  void RestoreToolWindow(QWidget* window);
  void UpdateCaption();
  // The top-level menus, in their order.
  const std::vector<QMenu*>& MainMenus() const { return mainMenus_; }

  void SetDocumentLink(TEditorDocumentLink* link) { document_ = link; }
  TEditorDocumentLink* DocumentLink() const { return document_; }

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

   private:
    TFormMain_Vardo& f;
  };
  class TRingLink : public TUndoRingView {
   public:
    explicit TRingLink(TFormMain_Vardo& form) : f(form) {}
    void UndoStateChanged(bool canUndo, bool canRedo, int position, int size) override;
    void BusyCursor(bool busy) override;
    void PictureSizeChanged() override;

   private:
    TFormMain_Vardo& f;
  };
  TZoomLink zoomLink_{*this};
  TRingLink ringLink_{*this};

 public:
  // The zoomed view of the current picture.
  TZoomView Zoom{Document.State, &zoomLink_};
  // The dialogs of the File menu (the Qt dialogs; tests put their own).
  TSaveFileChooser SaveChooser;
  TOpenFilesChooser OpenChooser;
  void OpenFile1Click();     // "Open Picture from File.."
  void Salvasufile1Click();  // "Save Picture to file.."
  void Chiudi1Click();       // "Close File"
  void CloseAll1Click();     // "Close All"
  void Revert1Click();       // "Revert to Original"
  void TabPageControlChange(int index);
  // The tab strip (null without projects).
  QTabBar* TabPageControl = nullptr;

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
  void SpeedButton34Click();
  void SpeedButton36Click();
  void ZoomIn1Click();
  void ZoomOut1Click();
  void Rulers1Click();
  void ScrollBarScroll(bool horizontal, TScrollCode code, int position);
  void CanvasMouseMove(int x, int y);
  void CanvasContextMenu(int x, int y);

  // --- TDocumentView
  void TabsChanged() override;
  void ActiveTabChanged(int index) override;
  void CaptionChanged() override { UpdateCaption(); }
  void ProjectCleared() override;
  void ZoomChanged() override;
  void FitNewPicture() override;
  void DrawView(const TBitmap& source) override;
  void RulersChanged() override;
  void BusyCursor(bool busy) override;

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
  TForm22* Form22 = nullptr;
  Tgradientform* gradientform = nullptr;
  Tform18* form18 = nullptr;

 signals:
  // The window closed and the editor shut down.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TMainSettingsDefaults SettingsDefaults() const;
  void SetEditorControlsEnabled(bool enabled);
  void SetMiddleMenusEnabled(bool enabled);

  void CreateProjectTabs();
  void UpdateTabPreviews();
  // The view panel, its bars and zoom controls, and the view's menu items.
  void CreateViewControls(QWidget* central);
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool zoomControlsUpdating_ = false;

  TEditorDocumentLink* document_ = nullptr;
  bool updatingTabs_ = false;
  std::vector<QMenu*> mainMenus_;
  bool shown_ = false;
};

// This process only hands its file names to the running instance.
extern bool SecondInstance;
// The main window of the program (null until it is made).
extern TFormMain_Vardo* FormMain_Vardo;
