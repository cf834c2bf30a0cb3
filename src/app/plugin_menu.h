#pragma once
// The "PHP Plugins" submenu of the Filters menu: the filter plug-ins of the
// folder the user located, grouped by category; "LastPlugin", which repeats
// the last plug-in with its last parameters; the two colours handed to
// plug-ins; and the runs themselves on the current layer or the background.
//
// While a plug-in runs, the editor keeps repainting but acts on no input:
// key presses are taken away (Escape asks the plug-in to stop, a second
// Escape ends it); clicks, wheel turns, key releases and close requests wait
// and take effect once the run is over.
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/ps_filter_host.h"
#include "dialogs/ps_plugin_list.h"
#include "platform/types.h"

class QAction;
class QEvent;
class QMenu;
class QWidget;
class TColorSwatch;
class TFormMain_Vardo;

// The caption of the folder chooser.
inline constexpr const char* kChoosePluginsFolderCaption = "Choose PHP Plugins Directory:";
// The splash's loading line while the plug-ins are scanned, and the pause
// that lets it be read.
inline constexpr const char* kLoadingPluginsInfo = "Loading PHP Plugins..";
inline constexpr int kLoadingPluginsPauseMs = 100;
// The support library filter plug-ins expect beside the program, and the
// registration whose program folder may hold one.
inline constexpr const char* kPluginSupportLibrary = "plugin.dll";
inline constexpr const char* kPhotoshopOpenCommandKey = "\\Photoshop.AdobePlugin\\shell\\open\\command";

class TPluginMenu : public QObject {
  Q_OBJECT
 public:
  explicit TPluginMenu(TFormMain_Vardo& form);
  ~TPluginMenu() override;

  TPSPluginList PluginList;
  TByteMap PluginMask;
  TPSFilterHost PSFilterHost1;
  bool PluginRunning = false;

  QMenu* Photoshopplugins1 = nullptr;          // "PHP Plugins"
  QAction* LastPlugin1 = nullptr;              // "LastPlugin"
  // The colour buttons of the plug-in colours, at the end of ToolBar3.
  TColorSwatch* ColorButton_pluginfore = nullptr;
  TColorSwatch* ColorButton_pluginback = nullptr;
  // The generated items: "CategoryItem<n>" submenus and "FilterItem<index>" items.
  std::vector<QMenu*> CategoryItems;
  std::vector<QAction*> FilterItems;

  // The settings are read: the colours go to the host, and a plug-in folder
  // that is set is scanned (with its sub-folders) into the submenu.
  void SettingsRead();
  // Makes sure the support library is in the program folder: when it is
  // missing there and the registered Photoshop command names an existing
  // file with the library beside it, the library is copied over.
  void CopyPluginDll();
  // Clears the list and the generated items, scans the folder and builds
  // one item per plug-in under its category; failures end it quietly.
  void LoadPluginMenu(const std::string& folder, bool withSubFolders);
  // Runs a plug-in of the list; with executeLast its last parameters are
  // used and it asks for none.
  void RunPlugin(int index, bool executeLast);
  void RunPlugin(const TPSPluginInfo& plugin, bool executeLast);

  void PhotoshopPluginsFolder1Click();
  void LastPlugin1Click();
  void ColorButton_pluginforeColorChange(TColor color);
  void ColorButton_pluginbackColorChange(TColor color);
  void PSFilterHost1Progress(int done, int total);
  void PSFilterHost1TestAbort(bool& abort);
  void PSFilterHost1ColorServices(TColorServicesRequest& request);
  // A colour button's click: its colour dialog, then its ColorChange handler.
  void ChooseColorFor(bool foreground);

  // The plug-in "LastPlugin" repeats (none before the first run).
  const std::optional<TPSPluginInfo>& LastPlugin() const { return lastPlugin_; }
  // The batch step "Apply Last PHP Plugin": the last plug-in with its last
  // parameters on `picture`, asking nothing. False when no plug-in has run
  // yet, one is running, or it cannot be loaded; a plug-in's error passes on.
  bool ApplyLastPluginTo(TBitmap& picture);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowColors();
  // Hands the input held during a run to where it was going.
  void DeliverHeldInput();
  struct THeldInput {
    QPointer<QObject> target;
    std::unique_ptr<QEvent> event;
  };
  TFormMain_Vardo& form_;
  std::vector<THeldInput> heldInput_;
  std::vector<QPointer<QWidget>> heldCloses_;
  std::optional<TPSPluginInfo> lastPlugin_;
  bool escapePressed_ = false;
  bool serviceDialogOpen_ = false;
};
