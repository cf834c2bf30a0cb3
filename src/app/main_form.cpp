#include "app/main_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/form_scaling.h"
#include "app/program_folders.h"
#include "app/program_startup.h"
#include "app/screen_info.h"
#include "app/settings.h"
#include "app/shell_utils.h"
#include "app/tool_windows.h"
#include "imageio/format_registry.h"
#include "imageio/imageio_init.h"
#include "pixel/pixlib.h"
#include "platform/ui/message_box.h"

bool SecondInstance = false;
TFormMain_Vardo* FormMain_Vardo = nullptr;

namespace {

// Object names of the top-level menus.
constexpr const char* kMainMenuNames[16] = {"File1",    "Modifica2",  "View1",   "Process1", "Auto1",
                                            "Exposure1", "Color1",    "NoiseSharpness1", "Filters1",
                                            "Transform1", "Layer1",   "Object1", "Selection1", "Tasks1",
                                            "Options1",  "Help1"};

// The panels and bars that carry the editing interface.
constexpr const char* kEditorPanels[] = {"Panel_PicBackground", "Panel_Side", "SpeedBar1", "toolbar1",
                                         "ToolBar3",            "Panel3",     "Panel6"};
// Panels whose every button follows the editing interface.
constexpr const char* kCommandPanels[] = {"Panel_ZoomCommands", "Panel_LayerCommands", "Panel_SelectionCommands",
                                          "Panel_BatchCommands"};
// Commands that need a picture.
constexpr const char* kPictureCommands[] = {"Close File",
                                            "Close All",
                                            "Save Picture to file..",
                                            "Print Picture..",
                                            "Set Picture as Windows Wallpaper",
                                            "File Information",
                                            "Send Picture by Email",
                                            "Save Vardo Project..",
                                            "Show Grid",
                                            "Show Guides",
                                            "Snap to Grid"};

// A 24-bit picture as an image Qt can show (the pixels copied).
QImage ToQImage(const TBitmap& source) {
  TBitmap copy;
  const TBitmap* b = &source;
  if (source.PixelFormat() != pf24bit) {
    copy.Assign(source);
    copy.SetPixelFormat(pf24bit);
    b = &copy;
  }
  QImage image(b->Width(), b->Height(), QImage::Format_BGR888);
  for (int y = 0; y < b->Height(); ++y) std::memcpy(image.scanLine(y), b->ScanLine(y), size_t(b->Width()) * 3);
  return image;
}

QString PlainText(const QString& caption) {
  QString t = caption;
  t.remove('&');
  return t;
}

}  // namespace

std::string BuildMainCaption(const std::string& fileName, const TPictureFacts& facts) {
  return std::string(kMainCaption) + ":  " + fileName + " : " + std::to_string(facts.ByteSize) + " bytes    " +
         std::to_string(facts.Width) + " X " + std::to_string(facts.Height) + " DPI= " + std::to_string(facts.DPI);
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
  resize(780, 560);

  for (int i = 0; i < 16; ++i) {
    QMenu* menu = menuBar()->addMenu(kMainMenuCaptions[i]);
    menu->setObjectName(kMainMenuNames[i]);
    mainMenus_.push_back(menu);
  }
  QMenu* file = mainMenus_[0];
  const struct {
    const char* caption;
    const char* name;
    void (TFormMain_Vardo::*handler)();
  } fileCommands[] = {
      {"Open Picture from File..", "OpenFile1", &TFormMain_Vardo::OpenFile1Click},
      {"Save Picture to file..", "Salvasufile1", &TFormMain_Vardo::Salvasufile1Click},
      {"Revert to Original", "Revert1", &TFormMain_Vardo::Revert1Click},
      {"Close File", "Chiudi1", &TFormMain_Vardo::Chiudi1Click},
      {"Close All", "CloseAll1", &TFormMain_Vardo::CloseAll1Click},
  };
  for (const auto& c : fileCommands) {
    QAction* a = file->addAction(c.caption);
    a->setObjectName(c.name);
    const auto handler = c.handler;
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    // Only opening works without a picture.
    a->setEnabled(handler == &TFormMain_Vardo::OpenFile1Click);
  }
  file->addSeparator();
  Exit1 = mainMenus_[0]->addAction("Exit");
  Exit1->setObjectName("Exit1");
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });

  // The picture area: the tab strip of the projects joins above it.
  auto* central = new QWidget(this);
  central->setObjectName("Panel_Window");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setCentralWidget(central);
  CreateViewControls(central);
  setAcceptDrops(true);

  document_ = &Document;
  Document.View = this;
  Document.Ring.View = &ringLink_;
  SaveChooser = PlatformSaveChooser(this);
  OpenChooser = PlatformOpenChooser(this);

  Timer_CheckParametersQue = new QTimer(this);
  Timer_CheckParametersQue->setObjectName("Timer_CheckParametersQue");
  Timer_CheckParametersQue->setInterval(120);
  connect(Timer_CheckParametersQue, &QTimer::timeout, this, [this] { Timer_CheckParametersQueTimer(); });

  // The skin's colour is the one last chosen; "Skin Light Blue" before any.
  MainWindowSkinColor = [] { return TColor(ReadSettingInteger("Interface", "skin_color", int32_t(RGB(160, 190, 210)))); };

  // Without a picture only "File", "Options" and "Help" can be opened.
  DisableMainMenu();
}

TFormMain_Vardo::~TFormMain_Vardo() {
  // The document outlives the window's parts: nothing reaches them any more.
  Document.View = nullptr;
  Document.Ring.View = nullptr;
  Zoom.View = nullptr;
  if (FormMain_Vardo == this) FormMain_Vardo = nullptr;
}

// --- Start-up ---------------------------------------------------------------

void TFormMain_Vardo::InitializeEditor(const std::vector<std::string>& commandLine) {
  if (SecondInstance) return;
  EditorInitialised = true;
  SetApplicationExceptionHandler([](const std::string& message) { LogException(message); });
  if (!IEInitialized()) IEInitialize();
  // The built-in camera-raw format goes; its replacement, the raw format
  // plug-in library (RegisterIEXPlugin), comes with the format plug-ins, and
  // until then camera-raw files are unreadable, as with a missing library.
  RemoveFileFormat(ioRAW);
  CopyCommandLine(commandLine);
  if (!PixelLib) PixelLib = new Tmypix;
  // Not yet here: the brush list, the plug-in list (TPSPluginList), the byte
  // map, the three working streams and the object file list come with the
  // painting tools and the dialogs.
  SetupInterface();
  // Not yet here: LoadCursors comes with the canvas tools.
}

void TFormMain_Vardo::SetupInterface() {
  setWindowTitle(kMainCaption);
  // Not yet here: the file drop target DropFileTarget1 and the object popup
  // (CloneMenuInto PopupMenu_Object) come with the full menus.
  AdjustFormToScreen(this, 800, 600, true, false);
  // Not yet here: the batch panel width, the Auto White Balance / Auto
  // Contrast buttons on narrow screens, ApplyPanelColors, the tool-bar layout
  // and the rulers come with the side panel and the view.
  ReadSettings();
  // Not yet here: WriteToolOptionsFor(14) and (24), the eye-colour palette
  // and the retouch operations come with the canvas tools.
  BuildBlendTables();
}

void TFormMain_Vardo::CopyCommandLine(const std::vector<std::string>& commandLine) {
  FilesToOpen.insert(FilesToOpen.end(), commandLine.begin(), commandLine.end());
}

void TFormMain_Vardo::CreateToolWindows() {
  if (!gradientform) gradientform = new Tgradientform(this);
  if (!form18) form18 = new Tform18(this);
  if (!Form22) Form22 = new TForm22(this);
  if (!RollUp) RollUp = new TRollUp(this);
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
  // Not yet here: the batch processor thread is asked to terminate first
  // ("Couldnt Close Application correctly: Batch Thread is still Active!")
  // once the batch processor exists.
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
  InstanceRunFolderLock().Release();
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
  if (!FilesToOpen.empty()) OpenFileList(FilesToOpen);
  if (!PendingFiles.empty()) OpenFileList(PendingFiles);

  ReadMainWindowPlacement(Settings, SettingsDefaults());
  if (Settings.MainFormMaximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
  } else {
    setWindowState(windowState() & ~Qt::WindowMaximized);
    resize(Settings.MainFormW, Settings.MainFormH);
    move(Settings.MainFormX, Settings.MainFormY);
  }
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
  Timer_CheckParametersQue->start();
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
  Rulers1->setChecked(Settings.HasRulers);
  Zoom.RulersShown = Settings.HasRulers;
  RulerBox1->setVisible(Zoom.RulersShown);
  RulerBox2->setVisible(Zoom.RulersShown);
  if (!Settings.SkinEnabled) {
    InterfaceColor = FromQColor(palette().color(QPalette::Button));
    DeriveInterfaceShades();
    ApplyInterfaceColors(this);
  }
}

void TFormMain_Vardo::WriteSettings() {
  Settings.MainFormMaximized = isMaximized();
  Settings.MainFormX = x();
  Settings.MainFormY = y();
  Settings.MainFormW = width();
  Settings.MainFormH = height();
  Settings.HasRulers = Rulers1->isChecked();
  WriteMainWindowSettings(Settings);
}

// --- Shell ------------------------------------------------------------------

void TFormMain_Vardo::SetMiddleMenusEnabled(bool enabled) {
  const int count = int(mainMenus_.size());
  if (count < 4) return;
  setUpdatesEnabled(false);
  for (int i = 1; i <= count - 3; ++i) mainMenus_[size_t(i)]->menuAction()->setEnabled(enabled);
  setUpdatesEnabled(true);
}

void TFormMain_Vardo::EnableMainMenu() { SetMiddleMenusEnabled(true); }
void TFormMain_Vardo::DisableMainMenu() { SetMiddleMenusEnabled(false); }

void TFormMain_Vardo::SetEditorControlsEnabled(bool enabled) {
  for (const char* name : kEditorPanels)
    if (auto* w = findChild<QWidget*>(name)) w->setEnabled(enabled);
  for (const char* name : kCommandPanels)
    if (auto* panel = findChild<QWidget*>(name))
      for (auto* button : panel->findChildren<QAbstractButton*>()) button->setEnabled(enabled);
  for (const char* name : {"toolbar1", "ToolBar3"})
    if (auto* bar = findChild<QToolBar*>(name))
      for (QAction* a : bar->actions()) a->setEnabled(enabled);
  for (QAction* action : findChildren<QAction*>()) {
    const QString text = PlainText(action->text());
    for (const char* caption : kPictureCommands)
      if (text == caption) action->setEnabled(enabled);
  }
}

void TFormMain_Vardo::EnableEditorUI() {
  EnableMainMenu();
  SetEditorControlsEnabled(true);
}

void TFormMain_Vardo::DisableEditorUI() {
  DisableMainMenu();
  setWindowTitle(kMainCaption);
  SetEditorControlsEnabled(false);
  if (auto* p = findChild<QWidget*>("Panel3")) p->setFixedWidth(0);
  if (auto* p = findChild<QWidget*>("Panel6")) p->setFixedHeight(0);
}

void TFormMain_Vardo::ShowToolWindow(QWidget* window, bool show) {
  if (window == nullptr || window->isVisible() || !show) return;
  window->show();
  const QPoint place = RememberedToolWindowPlace(window);
  int left = place.x(), top = place.y();
  int areaWidth, areaHeight;
  if (!window->isWindow() && window->parentWidget()) {
    areaWidth = window->parentWidget()->width();
    areaHeight = window->parentWidget()->height();
  } else {
    const TScreenInfo screen = ScreenInfo();
    areaWidth = screen.Width;
    areaHeight = screen.Height;
  }
  const int w = window->width(), h = window->height();
  left = std::max(left, -(w / 2));
  if (left > areaWidth - 60) left = areaWidth - w / 2;
  if (top <= 0) top = 1;
  if (top > areaHeight - 60) top = areaHeight - h / 2;
  window->move(left, top);
}

void TFormMain_Vardo::SaveToolWindowVisible(QWidget* window) {
  if (window == nullptr) return;
  WriteSettingInteger(window->metaObject()->className(), "IsVisible", window->isVisible() ? 1 : 0);
}

void TFormMain_Vardo::RestoreToolWindow(QWidget* window) {
  if (window == nullptr) return;
  if (ReadSettingInteger(window->metaObject()->className(), "IsVisible", window->isVisible() ? 1 : 0) == 1)
    ShowToolWindow(window, true);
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
  OpenFilesFromDialog(Document, OpenChooser, Settings.LastFolder_Files);
}

void TFormMain_Vardo::Salvasufile1Click() {
  // The program's own save window comes with the dialogs; until then every
  // save goes through the platform-style dialog.
  SaveWithPlatformDialog(Document, SaveChooser);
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
  TabPageControl = new QTabBar(centralWidget());
  TabPageControl->setObjectName("TabPageControl");
  TabPageControl->setExpanding(false);
  TabPageControl->setCursor(Qt::PointingHandCursor);
  static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(0, TabPageControl);
  connect(TabPageControl, &QTabBar::currentChanged, this, [this](int index) { TabPageControlChange(index); });
  UpdateTabPreviews();
}

void TFormMain_Vardo::UpdateTabPreviews() {
  if (!TabPageControl) return;
  if (Settings.ShowProjectPreviews != 0)
    TabPageControl->setIconSize(QSize(kTabThumbnailWidth, kTabThumbnailHeight));
  else
    TabPageControl->setIconSize(QSize(0, 0));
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
        TabPageControl->setTabIcon(i, QIcon(QPixmap::fromImage(ToQImage(*Document.TabThumbnails[size_t(i)]))));
    }
    if (Document.State.CurrentProject >= 1) TabPageControl->setCurrentIndex(Document.State.CurrentProject - 1);
  }
  for (QAction* a : findChildren<QAction*>())
    if (a->objectName() == "Revert1") a->setEnabled(count > 0);
  updatingTabs_ = false;
}

void TFormMain_Vardo::ActiveTabChanged(int index) {
  if (!TabPageControl) return;
  updatingTabs_ = true;
  TabPageControl->setCurrentIndex(index);
  updatingTabs_ = false;
}

void TFormMain_Vardo::ProjectCleared() {
  if (ViewCanvas) ViewCanvas->ShowBitmap(TBitmap());
}

void TFormMain_Vardo::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data->hasUrls() || data->hasImage()) event->acceptProposedAction();
}

void TFormMain_Vardo::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data->hasUrls()) {
    std::vector<std::string> files;
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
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
