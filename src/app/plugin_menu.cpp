#include "app/plugin_menu.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QThread>
#include <QToolBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "app/dialog_support.h"
#include "app/file_copy.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/tool_windows.h"
#include "dialogs/choose_directory_form.h"
#include "dialogs/color_swatch.h"
#include "platform/ui/filter_progress_form.h"
#include "dialogs/plugin_filter_run.h"
#include "platform/ui/common_dialogs.h"
#include "dialogs/splash_form.h"
#include "platform/notice.h"
#include "platform/settings.h"
#include "platform/ui/message_box.h"

namespace {

// A settings value (a floating-point number) rounded into a 32-bit colour:
// what lies beyond 32 bits wraps, as the colour takes only its low 32 bits.
// A value that is no 64-bit integer at all cannot be rounded and leaves the
// setting's default.
uint32_t ColorFromSetting(double value, uint32_t fallback) {
  if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) return fallback;
  return uint32_t(uint64_t(Round64(value)));
}

// What a run does with an input event: a key press is taken away (as the
// plug-in's abort test takes the pending key presses), and so is the
// context-menu request a key makes; a click, wheel turn, pointer, touch or
// pen event or key release waits for the end of the run; a drag is refused
// (its data does not outlast the drag).
enum class TRunInput { Pass, Take, Hold, Drop };

TRunInput DuringARun(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
      return TRunInput::Take;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return TRunInput::Hold;
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return TRunInput::Drop;
    default:
      return TRunInput::Pass;
  }
}

}  // namespace

TPluginMenu::TPluginMenu(TFormMain_Vardo& form) : QObject(&form), form_(form) {
  TMainCommands& c = *form.Commands;
  Photoshopplugins1 = c.Menu("Filters|PHP Plugins");
  LastPlugin1 = c.Action("LastPlugin1");
  if (Photoshopplugins1) Photoshopplugins1->setObjectName("Photoshopplugins1");
  if (form.ToolBar3) {
    form.ToolBar3->addSeparator();
    auto colourButton = [&](const char* name, const char* hint, bool foreground) {
      auto* button = new TColorSwatch(form.ToolBar3);
      button->setObjectName(name);
      button->setToolTip(hint);
      button->setFixedSize(22, 22);
      button->OnMouseUp = [this, foreground](Qt::MouseButton b, QPoint) {
        if (b == Qt::LeftButton) ChooseColorFor(foreground);
      };
      form.ToolBar3->addWidget(button);
      return button;
    };
    ColorButton_pluginfore = colourButton("ColorButton_pluginfore", "Photoshop Plugin Fore Color", true);
    ColorButton_pluginback = colourButton("ColorButton_pluginback", "Photoshop Plugin Back Color", false);
  }
  PSFilterHost1.OnProgress = [this](int done, int total) { PSFilterHost1Progress(done, total); };
  PSFilterHost1.OnTestAbort = [this](bool& abort) { PSFilterHost1TestAbort(abort); };
  PSFilterHost1.OnColorServices = [this](TColorServicesRequest& r) { PSFilterHost1ColorServices(r); };
  ShowColors();
}

TPluginMenu::~TPluginMenu() { qApp->removeEventFilter(this); }

void TPluginMenu::SettingsRead() {
  PSFilterHost1.ForeColor = ColorFromSetting(form_.Settings.PluginForeColor, 0xFF000000u);
  PSFilterHost1.BackColor = ColorFromSetting(form_.Settings.PluginBackColor, 0xFFFFFFFFu);
  ShowColors();
  if (PluginFolder.empty()) return;
  // Plug-ins that need the support library fail on their own; the start goes on.
  try {
    CopyPluginDll();
  } catch (const std::exception&) {
  }
  LoadPluginMenu(PluginFolder, true);
}

void TPluginMenu::CopyPluginDll() {
  if (ProgramFolder.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string target = ProgramFolder + kPluginSupportLibrary;
  if (fs::exists(target, ec)) return;
  const std::string command = ReadRegistryString(HKEY_CLASSES_ROOT, kPhotoshopOpenCommandKey, "");
  if (command.empty() || !fs::is_regular_file(command, ec)) return;
  const fs::path source = fs::path(command).parent_path() / kPluginSupportLibrary;
  if (!fs::exists(source, ec)) return;
  TFileCopy copy([this](unsigned message, uint16_t, int32_t) {
    if (message == TFileCopy::PaintMessage) form_.update();
  });
  copy.SetSourceFile(source.string());
  copy.SetTargetFile(target);
  copy.Copy();
}

void TPluginMenu::ShowColors() {
  // The buttons show the colours without their high byte.
  if (ColorButton_pluginfore) ColorButton_pluginfore->SetColor(PSFilterHost1.ForeColor & 0xFFFFFF);
  if (ColorButton_pluginback) ColorButton_pluginback->SetColor(PSFilterHost1.BackColor & 0xFFFFFF);
}

void TPluginMenu::LoadPluginMenu(const std::string& folder, bool withSubFolders) {
  // While the program starts, the splash says what takes the time and
  // stands painted for a moment before the scan.
  if (Form12) {
    SetSplashLoadingInfo(kLoadingPluginsInfo);
    QCoreApplication::processEvents();
    QThread::msleep(kLoadingPluginsPauseMs);
  }
  PluginList.Clear();
  for (QMenu* m : CategoryItems) {
    if (Photoshopplugins1) Photoshopplugins1->removeAction(m->menuAction());
    delete m;
  }
  CategoryItems.clear();
  FilterItems.clear();
  if (!Photoshopplugins1) return;
  try {
    PluginList.Scan(folder, withSubFolders);
    QMenu* category = nullptr;
    for (int i = 0; i < PluginList.Count(); ++i) {
      const TPSPluginInfo& info = PluginList.Items(i);
      const QString caption = QString::fromStdString(info.Category);
      if (!category || category->title() != caption) {
        auto found = std::find_if(CategoryItems.begin(), CategoryItems.end(),
                                  [&](QMenu* m) { return m->title() == caption; });
        if (found != CategoryItems.end()) {
          category = *found;
        } else {
          category = new QMenu(caption, Photoshopplugins1);
          category->setObjectName(QString("CategoryItem%1").arg(CategoryItems.size()));
          Photoshopplugins1->addMenu(category);
          CategoryItems.push_back(category);
        }
      }
      QAction* item = category->addAction(QString::fromStdString(info.Name));
      item->setObjectName(QString("FilterItem%1").arg(i));
      item->setData(i);
      // The item runs the plug-in it names, whatever the list holds later.
      connect(item, &QAction::triggered, this, [this, info] { RunPlugin(info, false); });
      FilterItems.push_back(item);
    }
  } catch (const std::exception&) {
    // What was built stays; the rest is left out.
  }
}

void TPluginMenu::PhotoshopPluginsFolder1Click() {
  std::error_code ec;
  // The chooser starts at the plug-in folder, or at the root of the file system.
  std::string folder = std::filesystem::is_directory(PluginFolder, ec) ? PluginFolder : std::string("/");
  if (!ChooseDirectory(&form_, kChoosePluginsFolderCaption, folder)) return;
  // A folder high up the tree takes a while to search.
  TBusyCursorScope busy;
  try {
    CopyPluginDll();
  } catch (const std::exception&) {
    // As at the start: the folder is taken without the library.
  }
  PluginFolder = folder;
  LoadPluginMenu(PluginFolder, true);
}

void TPluginMenu::LastPlugin1Click() {
  // Before any run there is nothing to repeat.
  if (lastPlugin_) RunPlugin(*lastPlugin_, true);
}

bool TPluginMenu::ApplyLastPluginTo(TBitmap& picture) {
  if (!lastPlugin_ || PluginRunning || picture.Empty()) return false;
  if (!PSFilterHost1.LoadPlugin(*lastPlugin_)) return false;
  struct TRunEnd {
    TPluginMenu& menu;
    ~TRunEnd() {
      menu.PSFilterHost1.UnloadPlugin();
      menu.PSFilterHost1.Bitmap = nullptr;
      menu.PSFilterHost1.Backup.SetSize(0, 0);
      menu.PluginRunning = false;
    }
  } end{*this};
  PluginRunning = true;
  PSFilterHost1.ExecuteLastFilter = true;
  PSFilterHost1.Mask = nullptr;
  PSFilterHost1.Backup.SetSize(0, 0);
  PSFilterHost1.HostWindow = uint64_t(form_.winId());
  PSFilterHost1.Bitmap = &picture;
  return PSFilterHost1.Execute();
}

void TPluginMenu::RunPlugin(int index, bool executeLast) {
  if (index < 0 || index >= PluginList.Count()) return;
  RunPlugin(PluginList.Items(index), executeLast);
}

void TPluginMenu::RunPlugin(const TPSPluginInfo& plugin, bool executeLast) {
  if (PluginRunning || !form_.Document.State.ProjectLoaded) return;
  if (!PSFilterHost1.LoadPlugin(plugin)) return;
  if (!form_.DialogHost) form_.DialogHost = new TMainDialogHost(form_);

  // The tool windows step aside for the run and come back as they were.
  QWidget* tools[] = {form_.RollUp, form_.Form22};
  bool visible[2] = {false, false};
  for (int i = 0; i < 2; ++i)
    if (tools[i]) {
      visible[i] = tools[i]->isVisible();
      tools[i]->hide();
    }
  PluginRunning = true;
  lastPlugin_ = plugin;
  if (LastPlugin1) {
    LastPlugin1->setVisible(true);
    LastPlugin1->setText(QString::fromStdString(plugin.Name));
  }
  // Files handed over by another start wait until the run is over, and so
  // do clicks and close requests; key presses are taken away.
  const bool opening = form_.OpeningFiles;
  form_.OpeningFiles = true;
  escapePressed_ = false;
  qApp->installEventFilter(this);
  PSFilterHost1.HostWindow = uint64_t(form_.winId());

  // The plug-in's own dialog runs under the normal cursor; the hourglass
  // comes for the write-back.
  bool busy = false;
  std::string failure;
  try {
    RunPluginOnDocument(*form_.DialogHost, PSFilterHost1, PluginMask, plugin, executeLast, [&] {
      form_.BusyCursor(true);
      busy = true;
    });
  } catch (const std::exception& e) {
    failure = e.what();
  }

  if (busy) form_.BusyCursor(false);
  qApp->removeEventFilter(this);
  form_.OpeningFiles = opening;
  if (FilterProgressForm) FilterProgressForm->close();
  DeliverHeldInput();
  PluginRunning = false;
  PSFilterHost1.UnloadPlugin();
  for (int i = 0; i < 2; ++i)
    if (tools[i] && visible[i]) tools[i]->show();
  form_.DialogHost->RefreshPicture(true);
  form_.UpdateCommands();
  // A plug-in's error goes where every unexpected error goes: logged and shown.
  if (!failure.empty()) LogException(failure);
}

void TPluginMenu::ChooseColorFor(bool foreground) {
  // Each colour button has a colour dialog of its own.
  TColor color = (foreground ? PSFilterHost1.ForeColor : PSFilterHost1.BackColor) & 0xFFFFFF;
  if (!ChooseColorDialog(color, &form_)) return;
  if (foreground)
    ColorButton_pluginforeColorChange(color);
  else
    ColorButton_pluginbackColorChange(color);
}

void TPluginMenu::ColorButton_pluginforeColorChange(TColor color) {
  PSFilterHost1.ForeColor = color;
  form_.Settings.PluginForeColor = double(color);
  ShowColors();
}

void TPluginMenu::ColorButton_pluginbackColorChange(TColor color) {
  PSFilterHost1.BackColor = color;
  form_.Settings.PluginBackColor = double(color);
  ShowColors();
}

void TPluginMenu::PSFilterHost1Progress(int done, int total) {
  // Short runs show no window.
  if (done <= Round(total * 0.02)) return;
  TFilterProgressForm::ShowProgressWindow(&form_)->SetProgress(done, total);
  if (done == total && FilterProgressForm) FilterProgressForm->close();
}

void TPluginMenu::PSFilterHost1TestAbort(bool& abort) {
  abort = escapePressed_;
  escapePressed_ = false;
  if (abort && FilterProgressForm) FilterProgressForm->close();
}

void TPluginMenu::PSFilterHost1ColorServices(TColorServicesRequest& request) {
  if (request.Selector != 0) return;
  // The main window's colour dialog, as it stands from its last use.
  TColor color = 0;
  serviceDialogOpen_ = true;
  const bool chosen = RunColorDialog1(form_, color, false);
  serviceDialogOpen_ = false;
  if (!chosen) return;
  request.Components[0] = GetRValue(color);
  request.Components[1] = GetGValue(color);
  request.Components[2] = GetBValue(color);
}

bool TPluginMenu::eventFilter(QObject* watched, QEvent* event) {
  if (!PluginRunning || serviceDialogOpen_) return false;
  if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
      watched != FilterProgressForm) {
    // The window closes once the run is over.
    auto* window = static_cast<QWidget*>(watched);
    if (std::find(heldCloses_.begin(), heldCloses_.end(), window) == heldCloses_.end())
      heldCloses_.emplace_back(window);
    event->ignore();
    return true;
  }
  switch (DuringARun(event->type())) {
    case TRunInput::Pass:
      return false;
    case TRunInput::Take:
      // A repeat of an Escape held down counts as well.
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        escapePressed_ = true;
      return true;
    case TRunInput::Hold:
      // Pointer moves in a row to the same place count once: the last one.
      if (event->type() == QEvent::MouseMove && !heldInput_.empty() && heldInput_.back().target == watched &&
          heldInput_.back().event->type() == QEvent::MouseMove)
        heldInput_.pop_back();
      heldInput_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
      return true;
    case TRunInput::Drop:
      return true;
  }
  return true;
}

void TPluginMenu::DeliverHeldInput() {
  // In the order it came, after whatever the run itself left to do.
  std::vector<THeldInput> held = std::move(heldInput_);
  heldInput_.clear();
  for (THeldInput& h : held)
    if (h.target) QCoreApplication::postEvent(h.target, h.event.release());
  std::vector<QPointer<QWidget>> closes = std::move(heldCloses_);
  heldCloses_.clear();
  for (const QPointer<QWidget>& w : closes)
    if (w) QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
}

void TFormMain_Vardo::ConnectPluginCommands() {
  if (!Plugins) Plugins = new TPluginMenu(*this);
  Commands->Connect("PhotoshopPluginsFolder1", [this] { Plugins->PhotoshopPluginsFolder1Click(); });
  Commands->Connect("LastPlugin1", [this] { Plugins->LastPlugin1Click(); });
}
