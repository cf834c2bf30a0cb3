#pragma once
// The main window: start-up and shutdown of the editor, the hand-over of file
// names from later starts, its settings, the top-level menus, switching the
// editing interface on and off, the tool windows and the caption.
//
// The window owns the document (Document: open projects, pictures, undo) and
// shows it: the tab strip of the projects with their thumbnails, the picture
// and the caption. The close query and shutdown reach the document through
// TEditorDocumentLink (tests may attach another one).
#include <QMainWindow>
#include <string>
#include <vector>

#include "app/document_link.h"
#include "app/main_settings.h"
#include "app/picture_open_save.h"
#include "app/projects.h"

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QTabBar;
class QTimer;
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
  // The dialogs of the File menu (the Qt dialogs; tests put their own).
  TSaveFileChooser SaveChooser;
  TOpenFilesChooser OpenChooser;
  void OpenFile1Click();     // "Open Picture from File.."
  void Salvasufile1Click();  // "Save Picture to file.."
  void Chiudi1Click();       // "Close File"
  void CloseAll1Click();     // "Close All"
  void Revert1Click();       // "Revert to Original"
  void TabPageControlChange(int index);
  // The tab strip (null without projects) and the picture on show.
  QTabBar* TabPageControl = nullptr;
  QLabel* PictureView = nullptr;

  // --- TDocumentView
  void TabsChanged() override;
  void ActiveTabChanged(int index) override;
  void PictureRedrawn() override;
  void CaptionChanged() override { UpdateCaption(); }
  void ProjectCleared() override;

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

  TEditorDocumentLink* document_ = nullptr;
  QScrollArea* pictureArea_ = nullptr;
  bool updatingTabs_ = false;
  std::vector<QMenu*> mainMenus_;
  bool shown_ = false;
};

// This process only hands its file names to the running instance.
extern bool SecondInstance;
// The main window of the program (null until it is made).
extern TFormMain_Vardo* FormMain_Vardo;
