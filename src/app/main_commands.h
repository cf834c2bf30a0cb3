#pragma once
// The main window's commands: one table of every menu item, pop-up item and
// command button (caption, shortcut, command family and code, the rule that
// says when it can run, flags, icon and tool tip), and TMainCommands, which
// builds the menus from the table and runs the items.
//
// An item runs only once a handler is connected to it: either by its name
// (Connect("Rulers1", ...)) or, for the image commands, by its command family
// (ConnectFamily(TCommandFamily::Filter, ...) gives every filter item its
// code). Until then it shows its caption, disabled. Connecting a handler is
// all a later module does to bring an item to life; its place, caption,
// shortcut and enabled rule stay in the table.
#include <QObject>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dialogs/command_codes.h"

class QAction;
class QActionGroup;
class QIcon;
class QMenu;
class QMenuBar;
class QWidget;

// When an item can run (besides having a handler).
enum class TEnableRule : unsigned char {
  Always,             // also without a picture
  Picture,            // a project is open
  CanUndo,            // the undo ring holds an older step
  CanRedo,            // ... a newer step
  ImageLayerCurrent,  // an image layer is current
  ImageLayers,        // at least one image layer exists
  AnyLayer,           // an image or a text layer exists
  TextLayers,         // at least one text layer exists
  TextLayerCurrent,   // a text layer exists and one is current
  LayerGroup,         // the layer group has members
  Selection,          // a selection is in force
  ClipboardBitmap,    // the system clipboard holds a picture
  ObjectClipboard,    // the object clipboard file exists
  PasteObject,        // ... or "Copy" has enabled pasting it
  WorkAreaPart,       // the work area is not the whole picture
  SelectionUndo,      // the selection undo ring holds an older step
  SelectionRedo,      // ... a newer step
  SelectionMemory,    // a selection was saved to memory
  NoAlphaEditing,     // the Layers window's alpha editing is off
};

// What the rules read; the main window fills it from the document.
struct TCommandState {
  bool Picture = false;
  bool CanUndo = false;
  bool CanRedo = false;
  int ImageLayerCount = 0;
  int CurrentImageLayer = 0;
  int TextLayerCount = 0;
  int CurrentTextLayer = 0;
  int LayerGroupSize = 0;
  bool Selection = false;
  bool ClipboardBitmap = false;
  bool ObjectClipboard = false;
  bool PasteObject = false;
  bool WorkAreaWhole = true;
  bool SelectionUndo = false;
  bool SelectionRedo = false;
  bool SelectionMemory = false;
  bool AlphaEditing = false;
};

// True when the rule holds in the state. Every rule but Always needs a picture.
bool RuleHolds(TEnableRule rule, const TCommandState& state);

// Item flags.
enum TCommandFlags : unsigned {
  cfNone = 0,
  cfCheckable = 1,   // a check mark the item toggles
  cfChecked = 2,     // checked at start
  cfSeparator = 4,   // a separator line stands before the item
  cfHidden = 8,      // not shown until a module shows it
  cfOpensMenu = 16,  // a button that only opens a drop-down menu
};

// One item. `Menu` names where the item stands: a top-level menu and its
// submenus joined by '|' ("Filters|Sharpen , Blur"); a first '#' names a
// pop-up menu ("#PopupMenu6|Work Area Size"); a first '@' names a command
// bar (the item is a button only). The order of the table is the order of
// the items in each menu; a submenu stands where its first item is first
// named.
struct TCommandItem {
  const char* Menu;
  const char* Name;      // component name: the action's object name and the key of Connect
  const char* Caption;
  const char* Shortcut;  // portable key text ("Ctrl+Shift+Z"), "" for none
  TCommandFamily Family;
  int Code;
  TEnableRule Rule;
  unsigned Flags;
  const char* Group;  // radio group ("" none): checking one unchecks the others
  const char* Icon;   // freedesktop icon name or ":/icons/NAME.svg" of our own, "" none
  const char* Hint;   // tool tip, "" none
};

// The table, in menu order.
const std::vector<TCommandItem>& MainCommandTable();
// The 16 top-level menus, in their order, with their object names.
struct TTopMenu {
  const char* Caption;
  const char* Name;
};
const std::vector<TTopMenu>& MainMenuTable();

// Loads an icon of the table: a theme icon by name, or one of our own.
QIcon CommandIcon(const char* icon);
// Makes the program's icon theme (breeze, set explicitly so that the look does
// not depend on the desktop) and our own icons available. Call once.
void InstallCommandIcons();

class TMainCommands : public QObject {
  Q_OBJECT
 public:
  explicit TMainCommands(QWidget* owner);

  // Builds the top-level menus into the bar and every pop-up menu; actions
  // of command bars are made too (the bars add them).
  void Build(QMenuBar* bar);

  QAction* Action(const std::string& name) const;
  // A menu by its path ("View|Zoom", "#PopupMenu1"); the top-level menus by caption.
  QMenu* Menu(const std::string& path) const;
  const std::vector<QMenu*>& TopMenus() const { return topMenus_; }
  const TCommandItem* Item(const std::string& name) const;
  // The names of the items in a menu path, in order (submenus not included).
  std::vector<std::string> ItemsIn(const std::string& path) const;

  // Connects the handler of one item. The item can run from now on whenever
  // its rule holds.
  void Connect(const std::string& name, std::function<void()> handler);
  // Connects the dispatcher of a command family: each item of the family
  // calls it with its own code.
  void ConnectFamily(TCommandFamily family, std::function<void(int code)> handler);
  bool Wired(const std::string& name) const;

  // Runs an item as its click would; false when it cannot run now (no
  // handler, its rule does not hold, or its top-level menu is disabled).
  bool Run(const std::string& name);

  // The name of the main window's handler an item's click runs: the item's
  // component name plus "Click" ("Sharpen1Click"), except for the items that
  // share a handler ("UnsharpMask2" runs "UnsharpMask1Click", the three fill
  // items "Fill1Click", the batch panel's buttons those of "Start", "Start
  // [from..to]" and "Stop").
  static std::string HandlerName(const std::string& component);
  // Every handler's name, each once.
  std::vector<std::string> HandlerNames() const;
  // Calls a handler by its name, as a click on `sender` does (an empty
  // sender: the handler's own component, the first item that runs it).
  // False when there is no such handler, the sender does not run it, or it
  // cannot run now.
  bool InvokeHandler(const std::string& handler, const std::string& sender = std::string());
  // Whether the item can run in the given state.
  bool CanRun(const std::string& name, const TCommandState& state) const;

  // Sets every item's enabled state from the state.
  void Update(const TCommandState& state);
  // Updates from the state the source gives.
  void Update();

  // Set by the owner: the present state; called before a menu opens, before
  // an item runs and by Update().
  std::function<TCommandState()> StateSource;
  // Called when a top-level menu or submenu is about to open (its path),
  // before the states are updated: the menus' opening handlers.
  std::function<void(const std::string& path)> MenuOpening;
  // Called after every item ran.
  std::function<void()> AfterRun;

 private:
  struct Entry {
    const TCommandItem* item = nullptr;
    QAction* action = nullptr;
    std::function<void()> handler;
  };
  QMenu* MenuFor(const std::string& path, QMenuBar* bar);
  void Triggered(Entry& entry);
  void RunHandlerOf(Entry& entry);
  void CallHandler(const std::string& handler, const std::string& sender);
  bool TopMenuEnabled(const TCommandItem& item) const;
  bool Allowed(const Entry& entry, const TCommandState& state) const;

  QWidget* owner_;
  std::vector<QMenu*> topMenus_;
  std::map<std::string, QMenu*> menus_;
  std::map<std::string, QActionGroup*> groups_;
  std::map<std::string, Entry> entries_;
  // Handler name -> the components whose click runs it, in table order.
  std::map<std::string, std::vector<std::string>> handlers_;
  std::map<TCommandFamily, std::function<void(int)>> families_;
};
