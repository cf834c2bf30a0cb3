#include "app/main_commands.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

static void InitCommandIconResources() { Q_INIT_RESOURCE(command_icons); }

namespace {

// A caption as a menu shows it: "&" is written twice, so that it is shown
// and never taken as a mnemonic.
QString MenuText(const char* caption) {
  QString text = QString::fromUtf8(caption);
  text.replace('&', "&&");
  return text;
}

// The path of the menu an item stands in, and whether it is a pop-up menu or
// a command bar.
bool IsPopupPath(const std::string& path) { return !path.empty() && path[0] == '#'; }
bool IsBarPath(const std::string& path) { return !path.empty() && path[0] == '@'; }

std::string TopOf(const std::string& path) { return path.substr(0, path.find('|')); }

// The program's style: Fusion, whatever the desktop, with disabled icons
// drawn faint. The theme's icons are grey already, so the style's own grey
// disabled form would hardly differ from the enabled one.
class TEditorStyle : public QProxyStyle {
 public:
  TEditorStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override {
    if (mode != QIcon::Disabled) return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    QPixmap faint(pixmap.size());
    faint.setDevicePixelRatio(pixmap.devicePixelRatio());
    faint.fill(Qt::transparent);
    QPainter p(&faint);
    p.setOpacity(0.3);
    p.drawPixmap(0, 0, pixmap);
    return faint;
  }
};

}  // namespace

bool RuleHolds(TEnableRule rule, const TCommandState& s) {
  switch (rule) {
    case TEnableRule::Always: return true;
    case TEnableRule::ClipboardBitmap: return s.ClipboardBitmap;
    default: break;
  }
  if (!s.Picture) return false;
  const bool imageLayerCurrent = s.ImageLayerCount > 0 && s.CurrentImageLayer > 0;
  switch (rule) {
    case TEnableRule::Picture: return true;
    case TEnableRule::CanUndo: return s.CanUndo;
    case TEnableRule::CanRedo: return s.CanRedo;
    case TEnableRule::ImageLayerCurrent: return imageLayerCurrent;
    case TEnableRule::ImageLayers: return s.ImageLayerCount > 0;
    case TEnableRule::AnyLayer: return s.ImageLayerCount > 0 || s.TextLayerCount > 0;
    case TEnableRule::TextLayers: return s.TextLayerCount > 0;
    case TEnableRule::TextLayerCurrent: return s.TextLayerCount > 0 && s.CurrentTextLayer > 0;
    case TEnableRule::LayerGroup: return s.LayerGroupSize > 0;
    case TEnableRule::Selection: return s.Selection;
    case TEnableRule::ObjectClipboard: return s.ObjectClipboard;
    case TEnableRule::PasteObject: return s.PasteObject;
    case TEnableRule::WorkAreaPart: return !s.WorkAreaWhole;
    case TEnableRule::SelectionUndo: return s.SelectionUndo;
    case TEnableRule::SelectionRedo: return s.SelectionRedo;
    case TEnableRule::SelectionMemory: return s.SelectionMemory;
    case TEnableRule::NoAlphaEditing: return !s.AlphaEditing;
    default: return false;
  }
}

void InstallCommandIcons() {
  static bool done = false;
  if (done) return;
  done = true;
  InitCommandIconResources();
  // The theme is named explicitly and looked for in the system's icon
  // folders, so the program looks the same on every desktop.
  QStringList paths = QIcon::themeSearchPaths();
  for (const char* folder : {"/usr/share/icons", "/usr/local/share/icons"})
    if (!paths.contains(folder) && QDir(folder).exists()) paths << folder;
  QIcon::setThemeSearchPaths(paths);
  QIcon::setThemeName("breeze");
  QIcon::setFallbackThemeName("hicolor");
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setStyle(new TEditorStyle);
}

QIcon CommandIcon(const char* icon) {
  if (icon == nullptr || *icon == 0) return QIcon();
  if (icon[0] == ':') return QIcon(QString::fromUtf8(icon));
  return QIcon::fromTheme(QString::fromUtf8(icon));
}

// ---------------------------------------------------------------------------

TMainCommands::TMainCommands(QWidget* owner) : QObject(owner), owner_(owner) {}

QMenu* TMainCommands::MenuFor(const std::string& path, QMenuBar* bar) {
  auto found = menus_.find(path);
  if (found != menus_.end()) return found->second;
  const size_t cut = path.rfind('|');
  QMenu* menu = nullptr;
  if (cut == std::string::npos) {
    // A top-level menu is made by Build in its order; a pop-up menu stands alone.
    menu = new QMenu(owner_);
    menu->setObjectName(QString::fromStdString(path.substr(1)));
  } else {
    QMenu* parent = MenuFor(path.substr(0, cut), bar);
    menu = parent->addMenu(MenuText(path.substr(cut + 1).c_str()));
  }
  menus_[path] = menu;
  const std::string opened = path;
  connect(menu, &QMenu::aboutToShow, this, [this, opened] {
    if (MenuOpening) MenuOpening(opened);
    Update();
  });
  return menu;
}

void TMainCommands::Build(QMenuBar* bar) {
  for (const TTopMenu& top : MainMenuTable()) {
    QMenu* menu = bar->addMenu(MenuText(top.Caption));
    menu->setObjectName(top.Name);
    menus_[top.Caption] = menu;
    topMenus_.push_back(menu);
    const std::string opened = top.Caption;
    connect(menu, &QMenu::aboutToShow, this, [this, opened] {
      if (MenuOpening) MenuOpening(opened);
      Update();
    });
  }
  for (const TCommandItem& item : MainCommandTable()) {
    const std::string path = item.Menu;
    auto* action = new QAction(MenuText(item.Caption), owner_);
    action->setObjectName(item.Name);
    if (*item.Shortcut) action->setShortcut(QKeySequence(QString::fromUtf8(item.Shortcut)));
    if (*item.Hint) action->setToolTip(QString::fromUtf8(item.Hint));
    const QIcon icon = CommandIcon(item.Icon);
    if (!icon.isNull()) action->setIcon(icon);
    if (item.Flags & cfCheckable) {
      action->setCheckable(true);
      action->setChecked((item.Flags & cfChecked) != 0);
      // In a menu the check mark shows; the icon is for the button.
      action->setIconVisibleInMenu(false);
    }
    if (*item.Group) {
      QActionGroup*& group = groups_[item.Group];
      if (!group) {
        group = new QActionGroup(this);
        group->setExclusive(true);
      }
      group->addAction(action);
    }
    if (item.Flags & cfHidden) action->setVisible(false);
    action->setEnabled(false);
    if (!IsBarPath(path)) {
      QMenu* menu = MenuFor(path, bar);
      if ((item.Flags & cfSeparator) && !menu->actions().isEmpty()) menu->addSeparator();
      menu->addAction(action);
    } else {
      // A button's shortcut works while the window is active.
      owner_->addAction(action);
    }
    Entry& entry = entries_[item.Name];
    handlers_[HandlerName(item.Name)].push_back(item.Name);
    entry.item = &item;
    entry.action = action;
    const std::string name = item.Name;
    connect(action, &QAction::triggered, this, [this, name] { Triggered(entries_[name]); });
  }
}

QAction* TMainCommands::Action(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.action;
}

QMenu* TMainCommands::Menu(const std::string& path) const {
  auto it = menus_.find(path);
  return it == menus_.end() ? nullptr : it->second;
}

const TCommandItem* TMainCommands::Item(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.item;
}

std::vector<std::string> TMainCommands::ItemsIn(const std::string& path) const {
  std::vector<std::string> names;
  for (const TCommandItem& item : MainCommandTable())
    if (path == item.Menu) names.push_back(item.Name);
  return names;
}

void TMainCommands::Connect(const std::string& name, std::function<void()> handler) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return;
  it->second.handler = std::move(handler);
  Update();
}

void TMainCommands::ConnectFamily(TCommandFamily family, std::function<void(int code)> handler) {
  families_[family] = std::move(handler);
  Update();
}

bool TMainCommands::Wired(const std::string& name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  const Entry& e = it->second;
  if (e.handler) return true;
  return e.item->Family != TCommandFamily::None && families_.count(e.item->Family) != 0;
}

bool TMainCommands::TopMenuEnabled(const TCommandItem& item) const {
  const std::string path = item.Menu;
  if (IsPopupPath(path) || IsBarPath(path)) return true;
  auto it = menus_.find(TopOf(path));
  return it == menus_.end() || it->second->menuAction()->isEnabled();
}

bool TMainCommands::Allowed(const Entry& entry, const TCommandState& state) const {
  return Wired(entry.item->Name) && RuleHolds(entry.item->Rule, state) && TopMenuEnabled(*entry.item);
}

bool TMainCommands::CanRun(const std::string& name, const TCommandState& state) const {
  auto it = entries_.find(name);
  // A hidden item (one its module has not shown yet) cannot run.
  return it != entries_.end() && it->second.action->isVisible() && Allowed(it->second, state);
}

void TMainCommands::Update(const TCommandState& state) {
  for (auto& [name, entry] : entries_) entry.action->setEnabled(Allowed(entry, state));
  // A submenu with nothing that can run is drawn disabled too; the longest
  // paths come first in the reverse walk, so inner submenus are settled
  // before the ones that hold them.
  for (auto it = menus_.rbegin(); it != menus_.rend(); ++it) {
    const std::string& path = it->first;
    if (path.find('|') == std::string::npos) continue;
    bool any = false;
    for (QAction* a : it->second->actions())
      if (!a->isSeparator() && a->isVisible() && a->isEnabled()) any = true;
    it->second->menuAction()->setEnabled(any);
  }
}

void TMainCommands::Update() { Update(StateSource ? StateSource() : TCommandState{}); }

bool TMainCommands::Run(const std::string& name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  Update();
  if (!it->second.action->isEnabled()) return false;
  it->second.action->trigger();
  return true;
}

void TMainCommands::Triggered(Entry& entry) {
  // A shortcut may fire while the enabled states are behind the document:
  // the rule is asked again before anything runs.
  const TCommandState state = StateSource ? StateSource() : TCommandState{};
  if (!Allowed(entry, state)) {
    if (entry.action->isCheckable() && !entry.action->actionGroup()) entry.action->setChecked(!entry.action->isChecked());
    Update(state);
    return;
  }
  // The click runs the main window's handler of the item by its name.
  CallHandler(HandlerName(entry.item->Name), entry.item->Name);
  if (AfterRun) AfterRun();
  Update();
}

void TMainCommands::RunHandlerOf(Entry& entry) {
  if (entry.handler) {
    entry.handler();
  } else {
    auto family = families_.find(entry.item->Family);
    if (family != families_.end()) family->second(entry.item->Code);
  }
}

void TMainCommands::CallHandler(const std::string& handler, const std::string& sender) {
  auto h = handlers_.find(handler);
  if (h == handlers_.end()) return;
  for (const std::string& component : h->second)
    if (component == sender) RunHandlerOf(entries_[component]);
}

std::string TMainCommands::HandlerName(const std::string& component) {
  static const std::map<std::string, std::string> shared = {
      {"UnsharpMask2", "UnsharpMask1"},   {"FillwithGradient", "Fill1"}, {"FillwithTexture", "Fill1"},
      {"BtnBatchProcess", "Start1"},      {"SpeedButton30", "Startfromto1"}, {"btnStopBatch", "Stop1"},
  };
  auto it = shared.find(component);
  return (it == shared.end() ? component : it->second) + "Click";
}

std::vector<std::string> TMainCommands::HandlerNames() const {
  std::vector<std::string> names;
  for (const auto& [name, components] : handlers_) names.push_back(name);
  return names;
}

bool TMainCommands::InvokeHandler(const std::string& handler, const std::string& sender) {
  auto h = handlers_.find(handler);
  if (h == handlers_.end() || h->second.empty()) return false;
  const std::string& component = sender.empty() ? h->second.front() : sender;
  if (HandlerName(component) != handler) return false;
  auto it = entries_.find(component);
  if (it == entries_.end()) return false;
  // Called by name the handler runs as the click does: the sender's trigger
  // goes through the same checks and after-run updates.
  Update();
  if (!it->second.action->isEnabled()) return false;
  it->second.action->trigger();
  return true;
}
