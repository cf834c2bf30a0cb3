#include "app/main_form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/batch_driver.h"
#include "app/canvas_tools.h"
#include "app/dialog_support.h"
#include "app/form_scaling.h"
#include "app/main_form_shapes.h"
#include "app/plugin_menu.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/program_startup.h"
#include "app/screen_info.h"
#include "platform/settings.h"
#include "app/shell_utils.h"
#include "app/layers_window.h"
#include "app/document_dialogs.h"
#include "dialogs/quick_fix_frame.h"
#include "app/main_services.h"
#include "app/tool_windows.h"
#include "dialogs/clone_source_window.h"
#include "dialogs/filters_dialog.h"
#include "dialogs/gradients_window.h"
#include "dialogs/texture_window.h"
#include "imageio/format_plugins.h"
#include "imageio/format_registry.h"
#include "imageio/imageio_init.h"
#include "pixel/pixlib.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_focus.h"
#include "platform/ui/window_stacking.h"
#include "platform/ui/window_placement.h"
#include "platform/ui/common_dialogs.h"

bool SecondInstance = false;
TFormMain_Vardo* FormMain_Vardo = nullptr;

namespace {

// The panels and bars that carry the editing interface.
constexpr const char* kEditorPanels[] = {"Panel_PicBackground", "Panel_Side", "SpeedBar1", "toolbar1",
                                         "ToolBar3",            "Panel3",     "Panel6"};
// Panels whose every button follows the editing interface.
constexpr const char* kCommandPanels[] = {"Panel_ZoomCommands", "Panel_LayerCommands", "Panel_SelectionCommands",
                                          "Pn_Batch"};

// The project tab strip: its tabs are TabHeight high and the strip 4 pixels
// more.
class TProjectTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;
  int TabHeight = 0;
  QSize sizeHint() const override { return WithHeight(QTabBar::sizeHint()); }
  QSize minimumSizeHint() const override { return WithHeight(QTabBar::minimumSizeHint()); }

 protected:
  QSize tabSizeHint(int index) const override {
    QSize size = QTabBar::tabSizeHint(index);
    if (TabHeight > 0) size.setHeight(TabHeight);
    return size;
  }

 private:
  QSize WithHeight(QSize size) const {
    if (TabHeight > 0) size.setHeight(TabHeight + 4);
    return size;
  }
};

}  // namespace

int ProjectTabHeight(bool previews, int iconHeight, int fontSize) {
  return previews ? Round(iconHeight * 1.18) : Round(fontSize * 1.7) + 4;
}

std::string BuildMainCaption(const std::string& fileName, const TPictureFacts& facts) {
  return std::string(kMainCaption) + ":  " + fileName + " : " + std::to_string(facts.ByteSize) + " bytes    " +
         std::to_string(facts.Width) + " X " + std::to_string(facts.Height) + " DPI= " + std::to_string(facts.DPI);
}

int BatchPanelWidth(int screenWidth) {
  return std::min(Round(double(screenWidth) * kBatchPanelDesignWidth / 800.0), kBatchPanelMaxWidth);
}

std::string ExtractToken(std::string& text, char separator) {
  const size_t at = text.find(separator);
  std::string piece;
  if (at == std::string::npos) {
    piece.swap(text);
  } else {
    piece = text.substr(0, at);
    text.erase(0, at + 1);
  }
  return piece;
}

void SplitToList(std::string text, char separator, std::vector<std::string>& list) {
  while (!text.empty()) list.push_back(ExtractToken(text, separator));
}

// ---------------------------------------------------------------------------

TFormMain_Vardo::TFormMain_Vardo(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FormMain_Vardo");
  setWindowTitle(kMainCaption);
  resize(1000, 700);
  // The current text layer's frame: its text with a descender, measured in
  // its font and turned by its angle.
  Zoom.MeasureTextFrame = [](const TTextLayerInfo& t) {
    static Tmypix measurer;
    int width = 0, height = 0;
    measurer.MeasureRotatedText(width, height, t.Text + "g", t.Angle, t.FontWidth, t.FontHeight, t.FontName);
    return TPoint{width, height};
  };

  // Every menu, pop-up menu and command button comes from the command table.
  InstallCommandIcons();
  Commands = new TMainCommands(this);
  Commands->StateSource = [this] { return CommandState(); };
  Commands->MenuOpening = [this](const std::string& path) { MenuOpening(path); };
  Commands->Build(menuBar());
  Exit1 = Commands->Action("Exit1");
  Undo2 = Commands->Action("Undo2");
  Redo2 = Commands->Action("Redo2");
  NumberofUndo1 = Commands->Action("NumberofUndo1");
  Rulers1 = Commands->Action("Rulers1");
  ZoomIn1 = Commands->Action("ZoomIn1");
  ZoomOut1 = Commands->Action("ZoomOut1");
  PopupMenu1 = Commands->Menu("#PopupMenu1");
  PopupMenu6 = Commands->Menu("#PopupMenu6");
  PopupMenu8 = Commands->Menu("#PopupMenu8");

  // The picture area: the tab strip of the projects joins above it.
  auto* central = new QWidget(this);
  central->setObjectName("Panel_Window");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setCentralWidget(central);
  CreateCommandBars(central);
  CreateViewControls(central);
  setAcceptDrops(true);

  document_ = &Document;
  // Every other window stands wholly on the screen and off this window's
  // menu bar, also when it grows, comes out in front of the tool windows
  // with the keyboard when a command opens it, and gives the keyboard back
  // as it closes.
  SetMainWindow(this);
  KeepEveryWindowOnScreen();
  BringOpenedWindowsToFront();
  GiveKeyboardBackWhenWindowsClose();
  Document.View = this;
  Document.Ring.View = &ringLink_;
  Document.Layers.View = &layersLink_;
  SaveChooser = PlatformSaveChooser(this);
  OpenChooser = PlatformOpenChooser(this);
  OpenProjectChooser = [this](const std::string& folder) {
    std::vector<std::string> files;
    for (const QString& f : QFileDialog::getOpenFileNames(this, QString(), QString::fromStdString(folder),
                                                           "Vardo 4.0 Projects (*.vds)"))
      files.push_back(f.toStdString());
    return files;
  };
  // The layer commands' files come through the picture commands' dialog.
  OpenLayerFilesChooser = [this](const std::string& folder) { return ChooseObjectPictureFiles(this, folder, 1); };
  OpenPngLayersChooser = [this](const std::string& folder) { return ChooseObjectPictureFiles(this, folder, 4); };

  Timer_CheckParametersQue = new QTimer(this);
  Timer_CheckParametersQue->setObjectName("Timer_CheckParametersQue");
  Timer_CheckParametersQue->setInterval(120);
  connect(Timer_CheckParametersQue, &QTimer::timeout, this, [this] { Timer_CheckParametersQueTimer(); });

  // The skin's colour is the one last chosen; "Skin Light Blue" before any.
  MainWindowSkinColor = [] { return TColor(ReadSettingInteger("Interface", "skin_color", int32_t(RGB(160, 190, 210)))); };

  // Whether the system clipboard holds a picture is asked once per change,
  // not at every state update.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    const auto take = [this, clipboard] {
      const QMimeData* data = clipboard->mimeData();
      clipboardHasImage_ = data && data->hasImage();
      UpdateCommands();
    };
    connect(clipboard, &QClipboard::dataChanged, this, take);
    const QMimeData* data = clipboard->mimeData();
    clipboardHasImage_ = data && data->hasImage();
  }
  InstallMenuKeys();

  CreateCanvasTimers();
  ConnectCommands();
  ConnectToolButtons();
  ShowSettingsChecks();
  ShowViewChecks();
  // Without a picture only "File", "Options" and "Help" can be opened.
  DisableMainMenu();
  SetEditorControlsEnabled(false);
  UpdateCommands();
}

TFormMain_Vardo::~TFormMain_Vardo() {
  // Nothing of the window runs while its parts go: the brush thread is
  // stopped, and the writers of the undo ring are waited for while every
  // part of the window is still here (waiting pumps events, and a timer tick
  // must not reach the view or the document half destroyed).
  StopBrushThread();
  for (QTimer* timer : {Timer1, Timer_Selections, Timer_CheckParametersQue})
    if (timer) timer->stop();
  Document.WaitForWriters();
  // The dialog windows go while the host they call is still here.
  delete Form23.data();
  delete Form8.data();
  delete gradientform;
  delete form18;
  gradientform = nullptr;
  form18 = nullptr;
  delete Form22;
  Form22 = nullptr;
  delete DialogHost;
  // The document outlives the window's parts: nothing reaches them any more.
  Document.View = nullptr;
  Document.Ring.View = nullptr;
  Document.Layers.View = nullptr;
  Zoom.View = nullptr;
  if (FormMain_Vardo == this) FormMain_Vardo = nullptr;
}

// --- Start-up ---------------------------------------------------------------

void TFormMain_Vardo::InitializeEditor(const std::vector<std::string>& commandLine) {
  if (SecondInstance) return;
  EditorInitialised = true;
  SetApplicationExceptionHandler([](const std::string& message) { LogException(message); });
  if (!IEInitialized()) IEInitialize();
  // The built-in camera-raw format makes way for the raw format plug-in
  // library; without the library camera-raw files are unreadable and the
  // start goes on.
  RemoveFileFormat(ioRAW);
  RegisterIEXPlugin(kRawPluginLibrary);
  CopyCommandLine(commandLine);
  if (!PixelLib) PixelLib = new Tmypix;
  // The brush list lives in the Tools window, the plug-in list with the
  // plug-in menu, the object files with the Objects Repository, and the
  // working streams with the strokes and the selection that use them.
  SetupInterface();
}

void TFormMain_Vardo::SetupInterface() {
  setWindowTitle(kMainCaption);
  // The drop target (setAcceptDrops) and the object pop-up's copy of the
  // "Object" menu are made with the window and its commands.
  AdjustFormToScreen(this, 800, 600, true, false);
  // The batch panel grows with the screen up to its limit; the two Auto
  // buttons need room that a narrow screen does not have.
  if (Pn_Batch) Pn_Batch->setFixedWidth(BatchPanelWidth(ScreenInfo().Width));
  ShowAutoButtons(ScreenInfo().Width >= kAutoButtonsMinScreenWidth);
  ReadSettings();
  if (Plugins) Plugins->SettingsRead();
  // The shape families' options start from their defaults at every start
  // (the Tools window does not exist yet). The eye-colour palette and the
  // retouch operations are set up with the side panel's brush tools.
  for (int code : {14, 24}) WriteToolOptions(ToolOptionsSection(code), TGeometricOptions{});
  BuildBlendTables();
  LoadCursors();
}

void TFormMain_Vardo::CopyCommandLine(const std::vector<std::string>& commandLine) {
  FilesToOpen.insert(FilesToOpen.end(), commandLine.begin(), commandLine.end());
}

void TFormMain_Vardo::CreateToolWindows() {
  CreateDialogWindows();
  if (!Form22) CreateLayersWindow();
  if (!RollUp) {
    RollUp = new TRollUp(this);
    RollUp->PreciseCursor1->setChecked(PreciseCursors);
    RollUp->OnPreciseCursor = [this](bool checked) {
      if (QAction* item = Commands->Action("PreciseCursor1")) item->setChecked(checked);
      PreciseCursor1Click();
    };
    RollUp->CurrentTool = [this] { return int(Document.State.CurrentTool); };
    RollUp->ZoomFactor = [this] { return Document.State.ZoomFactor; };
    RollUp->CloseCloneSource = [this] {
      if (Form8) Form8->close();
    };
    RollUp->OnEdgeClicked = [this](TWorkAreaEdge edge) { EditWorkAreaEdge(edge); };
    RollUp->HistorySlot = [this](int slot) {
      return CheckedHistorySlot(slot, Document.State.UndoPosition, Document.Layers.RunFolder());
    };
    // The painting options the main menu also holds follow each other.
    RollUp->OnPaintingOption = [this](QAction* item) {
      QAction* mirror = Commands->Action(item->objectName().toStdString());
      if (mirror && mirror->isChecked() != item->isChecked()) mirror->trigger();
    };
    RollUp->OnPaintingMenuShow = [this] {
      for (QAction* item : {RollUp->LargeSteps1, RollUp->ContinuePainting1, RollUp->Rotatebrushes1})
        if (QAction* mirror = Commands->Action(item->objectName().toStdString())) {
          item->setChecked(mirror->isChecked());
          // An option the painting tools do not read yet stays off in both menus.
          item->setEnabled(mirror->isEnabled());
        }
      RollUp->PreciseCursor1->setChecked(PreciseCursors);
    };
    RollUp->OnPaintingMenuShow();
    RollUp->OnChooseBrushesFolder = [this] { ChooseBrushesdirectory1Click(); };
    RollUp->BitBtn1->setEnabled(true);
    RollUp->LoadBrushFileList(BrushesFolder);
    InstallBrushPickers();
  }
}

void TFormMain_Vardo::OpenFileList(std::vector<std::string>& list) {
  if (list.empty()) return;
  std::vector<std::string> files;
  files.swap(list);
  struct TOpening {
    bool& flag;
    explicit TOpening(bool& f) : flag(f) { flag = true; }
    ~TOpening() { flag = false; }
  } opening(OpeningFiles);
  if (document_) document_->OpenFiles(files);
}

void TFormMain_Vardo::ShutdownEditor() {
  // A running batch is stopped first, so that no step writes into the run
  // folder while it goes; one that cannot be stopped keeps the settings and
  // the run folder as they are.
  if (!StopBatchAtShutdown(*this)) return;
  // The ring's writers end before the run folder goes.
  Document.Ring.WaitAllWriters();
  if (document_) document_->WaitForWriters();
  if (!EditorInitialised || ShutdownDone) return;
  ShutdownDone = true;
  WriteSettings();
  if (document_ && document_->OpenProjectCount() > 0) document_->FreeProjects();
  delete PixelLib;
  PixelLib = nullptr;
  ReleaseBlendTables();
  std::string folder = InstanceTempFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!InstanceTempFolder.empty()) DeleteFolderSilently(folder);
}

// --- Window handlers ------------------------------------------------------

void TFormMain_Vardo::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_ && !event->spontaneous()) {
    shown_ = true;
    FormShow();
  }
}

void TFormMain_Vardo::FormShow() {
  if (!EditorInitialised) return;
  // The command line's files, then the names handed over meanwhile.
  if (!FilesToOpen.empty()) OpenFileList(FilesToOpen);
  if (!PendingFiles.empty()) OpenFileList(PendingFiles);
  // Then the window takes its kept state and place.
  ReadMainWindowPlacement(Settings, SettingsDefaults());
  // A window to be maximised first takes the whole free area, so that it
  // fits also where no window manager maximises it; the stored bounds are
  // not used then.
  if (Settings.MainFormMaximized) {
    setGeometry(ScreenAreaOf(this));
    setWindowState(windowState() | Qt::WindowMaximized);
  } else {
    setWindowState(windowState() & ~Qt::WindowMaximized);
    resize(Settings.MainFormW, Settings.MainFormH);
    move(Settings.MainFormX, Settings.MainFormY);
    // A place kept from a larger screen that lies wholly off this one would
    // leave the window out of reach.
    const QRect stored(Settings.MainFormX, Settings.MainFormY, Settings.MainFormW, Settings.MainFormH);
    bool reachable = false;
    for (QScreen* screen : QGuiApplication::screens()) reachable = reachable || screen->geometry().intersects(stored);
    if (!reachable) move(0, 0);
  }
  SettleLayout();
}

bool TFormMain_Vardo::FormCloseQuery() {
  if (!EditorInitialised || !document_) return true;
  bool unsaved = false;
  for (int i = 0; i < document_->OpenProjectCount() && !unsaved; ++i) unsaved = !document_->ProjectSaved(i);
  if (!unsaved) return true;
  return MessageDlg(kUnsavedFilesQuestion, mtConfirmation, mbYes | mbNo) == mrYes;
}

void TFormMain_Vardo::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
  emit Closed();
}

void TFormMain_Vardo::FormClose() { ShutdownEditor(); }

void TFormMain_Vardo::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TFormMain_Vardo::FormResize() {
  if (!EditorInitialised || ShutdownDone || !document_) return;
  if (!document_->ProjectLoaded() || document_->OpenProjectCount() == 0) return;
  try {
    document_->RefreshPicture();
  } catch (const std::exception& e) {
    LogException(e);  // a layer file that cannot be read: the view stays as it was
  }
}

void TFormMain_Vardo::WMCopyData(const std::string& text) {
  if (!EditorInitialised) return;
  SplitToList(text, ';', PendingFiles);
  // A timer already running keeps its tick: a burst of later starts does
  // not keep postponing the open.
  if (!Timer_CheckParametersQue->isActive()) Timer_CheckParametersQue->start();
}

void TFormMain_Vardo::Timer_CheckParametersQueTimer() {
  // An open in progress pumps events; the names wait for the next tick.
  if (OpeningFiles) return;
  Timer_CheckParametersQue->stop();
  if (PendingFiles.empty()) return;
  // The names leave the queue before they are opened, so that names handed
  // over while they open wait for the next tick instead of being lost.
  FilesToOpen.insert(FilesToOpen.end(), PendingFiles.begin(), PendingFiles.end());
  PendingFiles.clear();
  OpenFileList(FilesToOpen);
}

void TFormMain_Vardo::Exit1Click() { close(); }

// --- Settings ---------------------------------------------------------------

TMainSettingsDefaults TFormMain_Vardo::SettingsDefaults() const {
  TMainSettingsDefaults d;
  const TScreenInfo screen = ScreenInfo();
  d.ScreenWidth = screen.Width;
  d.ScreenHeight = screen.Height;
  d.InterfaceColor = InterfaceColor;
  d.SelectionFramesFolder = SelectionFramesFolder;
  d.PictureFramesFolder = PictureFramesFolder;
  d.ObjectsFolder = ObjectsFolder;
  d.PaletteDesignCells = 32;
  return d;
}

void TFormMain_Vardo::ReadSettings() {
  ReadMainWindowSettings(Settings, SettingsDefaults());
  // The view's switches.
  Zoom.CenterPicture = Settings.CenterPicture != 0;
  Zoom.SmoothZoom = Settings.SmoothZoom != 0;
  Zoom.GridStepX = std::max(1, int(Settings.GridStepX));
  Zoom.GridStepY = std::max(1, int(Settings.GridStepY));
  Zoom.PanelColor = Settings.EnvironmentBackColor;
  Zoom.RulersShown = Settings.HasRulers;
  Document.State.TextAntialiasMode = Settings.TextAntialiasMode;
  PreciseCursors = Settings.PreciseCursors != 0;
  if (RollUp) RollUp->PreciseCursor1->setChecked(PreciseCursors);
  RulerBox1->setVisible(Zoom.RulersShown);
  RulerBox2->setVisible(Zoom.RulersShown);
  if (!Settings.SkinEnabled) {
    InterfaceColor = FromQColor(palette().color(QPalette::Button));
    DeriveInterfaceShades();
    ApplyInterfaceColors(this);
  }
  QPalette panel = Panel_PicBackground->palette();
  panel.setColor(QPalette::Window, ToQColor(Zoom.PanelColor));
  Panel_PicBackground->setPalette(panel);
  ApplyPanelColors();
  ShowSettingsChecks();
  ShowViewChecks();
  UpdateTabPreviews();
  if (PaintPanel) PaintPanel->ReadSettings();
  AlignSidePanel(*this, Settings.SidePanelLeft);
}

void TFormMain_Vardo::WriteSettings() {
  Settings.MainFormMaximized = isMaximized();
  Settings.MainFormX = x();
  Settings.MainFormY = y();
  Settings.MainFormW = width();
  Settings.MainFormH = height();
  Settings.HasRulers = Rulers1->isChecked();
  // The plug-in colours as the host holds them.
  if (Plugins) {
    Settings.PluginForeColor = double(Plugins->PSFilterHost1.ForeColor);
    Settings.PluginBackColor = double(Plugins->PSFilterHost1.BackColor);
  }
  if (PaintPanel) PaintPanel->WriteSettings();
  WriteMainWindowSettings(Settings);
}

// --- Shell ------------------------------------------------------------------

void TFormMain_Vardo::SetMiddleMenusEnabled(bool enabled) {
  middleMenusEnabled_ = enabled;
  const std::vector<QMenu*>& menus = MainMenus();
  const int count = int(menus.size());
  if (count < 4) return;
  setUpdatesEnabled(false);
  for (int i = 1; i <= count - 3; ++i) menus[size_t(i)]->menuAction()->setEnabled(enabled);
  setUpdatesEnabled(true);
  // The items of a disabled menu do not run from their shortcuts either.
  UpdateCommands();
}

void TFormMain_Vardo::EnableMainMenu() { SetMiddleMenusEnabled(true); }
void TFormMain_Vardo::DisableMainMenu() { SetMiddleMenusEnabled(false); }

void TFormMain_Vardo::SetEditorControlsEnabled(bool enabled) {
  editorControlsEnabled_ = enabled;
  for (const char* name : kEditorPanels)
    if (auto* w = findChild<QWidget*>(name)) w->setEnabled(enabled);
  // Of the command panels only the speed buttons go: the zoom, selection-mode
  // and batch-step boxes beside them stay usable without a picture.
  for (const char* name : kCommandPanels)
    if (auto* panel = findChild<QWidget*>(name))
      for (QToolButton* button : panel->findChildren<QToolButton*>())
        if (!button->defaultAction()) button->setEnabled(enabled);
  // The commands themselves, and the buttons showing them, follow their
  // enabled rules (every one of those buttons needs a picture).
  UpdateCommands();
}

void TFormMain_Vardo::ReapplyEditorUIState() {
  if (!middleMenusEnabled_) SetMiddleMenusEnabled(false);
  if (!editorControlsEnabled_) SetEditorControlsEnabled(false);
}

void TFormMain_Vardo::EnableEditorUI() {
  EnableMainMenu();
  SetEditorControlsEnabled(true);
}

void TFormMain_Vardo::DisableEditorUI() {
  DisableMainMenu();
  setWindowTitle(kMainCaption);
  SetEditorControlsEnabled(false);
  if (Panel3) Panel3->setFixedWidth(0);
  if (Panel6) Panel6->setFixedHeight(0);
}

void TFormMain_Vardo::ShowToolWindow(QWidget* window, bool show) {
  if (window == nullptr || !show) return;
  ShowToolWindowAtRememberedPlace(window, WindowSettingsSection(window));
}

void TFormMain_Vardo::SaveToolWindowVisible(QWidget* window) {
  if (window == nullptr) return;
  WriteSettingInteger(WindowSettingsSection(window), "IsVisible", window->isVisible() ? 1 : 0);
}

void TFormMain_Vardo::RestoreToolWindow(QWidget* window) {
  if (window == nullptr) return;
  if (ReadSettingInteger(WindowSettingsSection(window), "IsVisible", window->isVisible() ? 1 : 0) == 1)
    ShowToolWindow(window, true);
}

void TFormMain_Vardo::RestoreToolWindows() {
  for (QWidget* window : std::initializer_list<QWidget*>{RollUp, Form22, gradientform}) RestoreToolWindow(window);
}

void TFormMain_Vardo::UpdateCaption() {
  try {
    TPictureFacts facts;
    if (!document_ || !document_->CurrentPictureFacts(facts)) return;
    setWindowTitle(QString::fromStdString(BuildMainCaption(PictureFileName, facts)));
  } catch (const std::exception&) {
    // The caption stays as it was.
  }
}

// --- The document: File-menu commands ------------------------------------

void TFormMain_Vardo::OpenFile1Click() {
  OpenDialogShown = true;
  if (!OpenChooser) return;
  OpenFilesFromDialog(
      Document,
      [this](const std::string& folder) {
        std::vector<std::string> files = OpenChooser(folder);
        if (!files.empty()) OpenPictureDialogFileName = files.front();
        return files;
      },
      Settings.LastFolder_Files);
}

std::string TFormMain_Vardo::RunOpenPictureDialog() {
  if (!OpenChooser) return {};
  // The same open-picture dialog as "Open Picture from File..": once shown,
  // the main window no longer takes the keyboard back by itself.
  OpenDialogShown = true;
  const std::vector<std::string> files = OpenChooser(FileDialogFolder(Settings.LastFolder_Files));
  if (files.empty()) return {};
  OpenPictureDialogFileName = files.front();
  return OpenPictureDialogFileName;
}

void TFormMain_Vardo::Chiudi1Click() { Document.CloseProject(); }

void TFormMain_Vardo::CloseAll1Click() { Document.CloseAll(); }

void TFormMain_Vardo::Revert1Click() {
  try {
    Document.Revert();
  } catch (const std::exception& e) {
    LogException(e);
  }
}

void TFormMain_Vardo::TabPageControlChange(int index) {
  if (updatingTabs_) return;
  Document.TabPageControlChange(index);
}

// --- The document: what it shows ------------------------------------------

void TFormMain_Vardo::CreateProjectTabs() {
  if (TabPageControl) return;
  TabPageControl = new TProjectTabBar(centralWidget());
  TabPageControl->setObjectName("TabPageControl");
  // The window's font at the interface size, not bold.
  QFont tabFont = font();
  tabFont.setPointSize(InterfaceFontSize);
  tabFont.setBold(false);
  TabPageControl->setFont(tabFont);
  TabPageControl->setExpanding(false);
  TabPageControl->setCursor(Qt::PointingHandCursor);
  static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(0, TabPageControl);
  // Shown now, not when the event loop next runs: a hidden strip takes no
  // room, and the first picture is fitted to the room that is left.
  TabPageControl->show();
  connect(TabPageControl, &QTabBar::currentChanged, this, [this](int index) { TabPageControlChange(index); });
  // The tab strip's pop-up menu: "Close Project", "Close All", "Show Previews".
  TabPageControl->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TabPageControl, &QTabBar::customContextMenuRequested, this, [this](const QPoint& at) {
    Commands->Update();
    PopupMenu1->popup(TabPageControl->mapToGlobal(at));
  });
  UpdateTabPreviews();
}

void TFormMain_Vardo::UpdateTabPreviews() {
  if (QAction* item = Commands->Action("ShowPreviews1")) item->setChecked(Settings.ShowProjectPreviews != 0);
  if (!TabPageControl) return;
  const bool previews = Settings.ShowProjectPreviews != 0;
  if (previews)
    TabPageControl->setIconSize(QSize(kTabThumbnailWidth, kTabThumbnailHeight));
  else
    TabPageControl->setIconSize(QSize(0, 0));
  const int tabHeight = ProjectTabHeight(previews, kTabThumbnailHeight, InterfaceFontSize);
  static_cast<TProjectTabBar*>(TabPageControl)->TabHeight = tabHeight;
  TabPageControl->updateGeometry();
  // The strip's new height takes room from the view at once.
  if (SettleLayout() && Document.State.ProjectLoaded) Document.RefreshPicture();
}

void TFormMain_Vardo::ShowPreviews1Click() {
  Settings.ShowProjectPreviews = Commands->Action("ShowPreviews1")->isChecked() ? 1 : 0;
  UpdateTabPreviews();
}

void TFormMain_Vardo::TabsChanged() {
  updatingTabs_ = true;
  const int count = int(Document.TabCaptions.size());
  if (count == 0) {
    delete TabPageControl;
    TabPageControl = nullptr;
  } else {
    CreateProjectTabs();
    while (TabPageControl->count() > count) TabPageControl->removeTab(TabPageControl->count() - 1);
    while (TabPageControl->count() < count) TabPageControl->addTab(QString());
    for (int i = 0; i < count; ++i) {
      TabPageControl->setTabText(i, QString::fromStdString(Document.TabCaptions[size_t(i)]));
      if (size_t(i) < Document.TabThumbnails.size())
        TabPageControl->setTabIcon(i, QIcon(QPixmap::fromImage(BitmapToQImage(*Document.TabThumbnails[size_t(i)]))));
    }
    if (Document.State.CurrentProject >= 1) TabPageControl->setCurrentIndex(Document.State.CurrentProject - 1);
  }
  updatingTabs_ = false;
  // A strip that appeared or went takes its room from the view before the
  // view is measured again.
  SettleLayout();
  UpdateCommands();
}

void TFormMain_Vardo::ActiveTabChanged(int index) {
  if (!TabPageControl) return;
  updatingTabs_ = true;
  TabPageControl->setCurrentIndex(index);
  updatingTabs_ = false;
}

void TFormMain_Vardo::ProjectCleared() {
  if (ViewCanvas) ViewCanvas->ShowBitmap(TBitmap());
  // No press, open shape or pointer confinement outlives its project.
  ReleaseCursorConfinement();
  Press.PolygonPointCount = 0;
  if (ShapeTools) ShapeTools->Cancel();
  LayerDrag.Cancel();
  if (Timer1) Timer1->stop();
  if (Timer_Selections) Timer_Selections->stop();
  // The windows that belong to one project close.
  if (Form8) Form8->close();
  // The Tools window closes only when no project is left at this point.
  if (RollUp && Document.State.ProjectCount == 0) RollUp->hide();
  if (gradientform) gradientform->hide();
  if (form18) form18->hide();
  if (Form22) Form22->ClearLayers();
  UpdateLayerLabel("");
  UpdateCommands();
}

void TFormMain_Vardo::TextLayerRestored(int row) {
  if (Form22) Form22->SelectTextRow(row);
}

void TFormMain_Vardo::NewProjectPrepared() {
  // Every new or restored project brings the Tools window up at its place.
  if (RollUp) ShowToolWindow(RollUp, true);
}

void TFormMain_Vardo::LastProjectClosed() {
  if (DocDialogs && DocDialogs->QuickFixPanel && DocDialogs->QuickFixPanel->isVisible()) {
    DocDialogs->QuickFixPanel->hide();
    SettleLayout();
  }
}

namespace {

// The files on this computer that a drag carries.
std::vector<std::string> DraggedFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data->hasUrls())
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

// Files are taken by copy or by link, never moved from where they are: a
// drag that can only move them is refused.
bool AcceptFilesDrag(QDropEvent* event) {
  const Qt::DropActions possible = event->possibleActions();
  if (possible & Qt::CopyAction)
    event->setDropAction(Qt::CopyAction);
  else if (possible & Qt::LinkAction)
    event->setDropAction(Qt::LinkAction);
  else
    return false;
  event->accept();
  return true;
}

}  // namespace

void TFormMain_Vardo::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!DraggedFiles(data).empty() && AcceptFilesDrag(event)) return;
  if (data->hasImage()) event->acceptProposedAction();
}

void TFormMain_Vardo::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  const std::vector<std::string> files = DraggedFiles(data);
  if (!files.empty() && AcceptFilesDrag(event)) {
    DropFiles(Document, files);
  } else if (data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_BGR888);
    TBitmap bitmap(image.width(), image.height(), pf24bit);
    for (int y = 0; y < image.height(); ++y)
      std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), size_t(image.width()) * 3);
    bitmap.Changed();
    event->acceptProposedAction();
    DropBitmap(Document, bitmap);
  }
}
