// The "PHP Plugins" submenu on the main window: locating a folder of test
// filters, the category items, runs on the background and on layers as one
// undo step, "LastPlugin", Escape, errors, colour requests, and the editor
// staying alive while a plug-in runs, with its input held for after the run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/batch_driver.h"
#include "app/core_services_setup.h"
#include "app/dialog_support.h"
#include "app/picture_load_save.h"
#include "app/plugin_menu.h"
#include "app/program_folders.h"
#include "app/tool_windows.h"
#include "dialogs/choose_directory_form.h"
#include "dialogs/splash_form.h"
#include "platform/ui/filter_progress_form.h"
#include "batch/batch_processor.h"
#include "batch/batch_save_names.h"
#include "dialogs/checked_combo_box.h"
#include "dialogs/color_swatch.h"
#include "dialogs/ps_filter_host.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/ui/common_dialogs.h"
#include "app_fixtures.h"
#include "shell_fixture.h"

namespace fs = std::filesystem;

namespace {

using shelltest::EditorWindowTest;

class PluginMenuTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    SetPluginRunnerPath(VARDO_PLUGIN_RUNNER);
    log_ = (testsupport::MakeTempDir("probe") / "log.txt").string();
    setenv("VARDO_PROBE_LOG", log_.c_str(), 1);
    setenv("VARDO_PROBE", "", 1);
    PluginFolder.clear();
  }
  void TearDown() override {
    SetChooseDirectoryHook(nullptr);
    unsetenv("VARDO_PROBE");
    unsetenv("VARDO_PROBE_LOG");
    EditorWindowTest::TearDown();
  }
  TPluginMenu& Plugins() { return *form->Plugins; }
  // "Locate Plugins Folder.." answered with the folder; returns the start
  // folder the chooser was given.
  std::string Locate(const std::string& folder) {
    std::string started;
    SetChooseDirectoryHook([&](const std::string& caption, std::string& f) {
      EXPECT_EQ(caption, "Choose PHP Plugins Directory:");
      started = f;
      f = folder;
      return true;
    });
    EXPECT_TRUE(form->Commands->Run("PhotoshopPluginsFolder1"));
    SetChooseDirectoryHook(nullptr);
    return started;
  }
  QAction* Item(const std::string& name) {
    for (QAction* a : Plugins().FilterItems)
      if (a->text().toStdString() == name) return a;
    ADD_FAILURE() << "no item " << name;
    return nullptr;
  }
  // Runs the named plug-in item with the probe's words.
  void RunItem(const std::string& name, const std::string& probe) {
    setenv("VARDO_PROBE", probe.c_str(), 1);
    std::remove(log_.c_str());
    if (QAction* a = Item(name)) a->trigger();
  }
  std::vector<long long> Logged(const std::string& key) const {
    std::vector<long long> values;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line))
      if (line.substr(0, line.find('=')) == key) values.push_back(std::stoll(line.substr(line.find('=') + 1)));
    return values;
  }
  const uint8_t* Pixel(int x, int y) { return State().Background->ScanLine(y) + x * 3; }
  // A rectangle of the picture becomes the selection.
  void Select(const TRect& r) {
    TBitmap mask;
    MakeGrayMask(mask, State().PictureWidth, State().PictureHeight, 255);
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) mask.ScanLine(y)[x] = 0;
    form->Selection.MaskArrayFromBitmap(mask, 128);
    form->Selection.WriteSelectionFile(0);
    form->Selection.EnableSelection();
  }

  std::string log_;
};

std::vector<std::string> Titles(const std::vector<QMenu*>& menus) {
  std::vector<std::string> t;
  for (QMenu* m : menus) t.push_back(m->title().toStdString() + "|" + m->objectName().toStdString());
  return t;
}

std::vector<std::string> Captions(QMenu* menu) {
  std::vector<std::string> t;
  for (QAction* a : menu->actions()) t.push_back(a->text().toStdString());
  return t;
}

}  // namespace

TEST_F(PluginMenuTest, LocatingAFolderBuildsTheCategoriesInOrderAndIsRemembered) {
  Open("locate.bmp", 8, 8);  // the Filters menu opens only with a picture
  EXPECT_EQ(Locate(VARDO_TEST_FILTERS "/"), "/") << "no folder yet: the chooser starts at the root";
  EXPECT_EQ(PluginFolder, VARDO_TEST_FILTERS "/");
  ASSERT_EQ(Titles(Plugins().CategoryItems), (std::vector<std::string>{"A|CategoryItem0", "B|CategoryItem1",
                                                                        "C|CategoryItem2", "Old|CategoryItem3"}));
  EXPECT_EQ(Captions(Plugins().CategoryItems[0]), (std::vector<std::string>{"Probe", "Probe Outside"}));
  EXPECT_EQ(Captions(Plugins().CategoryItems[1]), (std::vector<std::string>{"Zulu", "beta"}));
  EXPECT_EQ(Plugins().FilterItems[2]->objectName(), "FilterItem2");
  // The categories stand in the "PHP Plugins" submenu right after its own item.
  EXPECT_EQ(Captions(Plugins().Photoshopplugins1),
            (std::vector<std::string>{"Locate Plugins Folder..", "A", "B", "C", "Old"}));
  EXPECT_EQ(Plugins().Photoshopplugins1->actions().back()->menu(), Plugins().CategoryItems.back());

  form->WriteSettings();
  EXPECT_EQ(ReadSettingString("PHP_Plugins", "Folder", ""), VARDO_TEST_FILTERS "/");
  EXPECT_EQ(Locate(VARDO_TEST_FILTERS "/sub/"), VARDO_TEST_FILTERS "/") << "the chooser starts at the folder";
}

TEST_F(PluginMenuTest, LocatingAgainReplacesTheItemsAndEachRunsThePluginItNames) {
  Open("again.bmp", 12, 8);
  Locate(VARDO_TEST_FILTERS "/");
  const fs::path other = testsupport::MakeTempDir("other");
  fs::copy_file(fs::path(VARDO_TEST_FILTERS) / "old_style.8bf", other / "old_style.8bf");
  Locate(other.string() + "/");
  ASSERT_EQ(Titles(Plugins().CategoryItems), (std::vector<std::string>{"Old|CategoryItem0"}));
  ASSERT_EQ(Plugins().FilterItems.size(), 2u);
  EXPECT_EQ(Plugins().Photoshopplugins1->findChildren<QMenu*>().size(), 1u) << "the old submenus are gone";
  RunItem("Second", "");
  EXPECT_EQ(Pixel(5, 3)[2], 255 - 5) << "the old-style filter inverts";
  EXPECT_EQ(State().UndoPosition, 1);
}

TEST_F(PluginMenuTest, AtStartTheRememberedFolderIsScannedAndTheColoursRead) {
  WriteSettingString("PHP_Plugins", "Folder", VARDO_TEST_FILTERS "/sub/");
  WriteSettingFloat("layout", "Plugin_forecolor", 305419896.0);  // 0x12345678
  form->InitializeEditor({});
  EXPECT_EQ(Titles(Plugins().CategoryItems), (std::vector<std::string>{"B|CategoryItem0"}));
  EXPECT_EQ(Plugins().PSFilterHost1.ForeColor, 0x12345678u);
  EXPECT_EQ(Plugins().PSFilterHost1.BackColor, 0xFFFFFFFFu);
  EXPECT_FALSE(Plugins().LastPlugin1->isVisible()) << "hidden until a plug-in has run";

  Open("colours.bmp", 6, 6);
  Plugins().ColorButton_pluginbackColorChange(RGB(1, 2, 3));
  RunItem("Zulu", "");
  EXPECT_EQ(Logged("fore").back(), 0x12345678);
  EXPECT_EQ(Logged("back").back(), 0x030201);
  form->WriteSettings();
  EXPECT_EQ(ReadSettingFloat("layout", "Plugin_backcolor", 0), double(0x030201));
}

// The stored colours are rounded into the host's 32-bit colours: beyond 32
// bits only the low 32 count; what is no 64-bit number at all leaves the
// default. The end writes back the colours the host held.
TEST_F(PluginMenuTest, TheStoredColoursAreRoundedIntoThirtyTwoBits) {
  const struct {
    double stored;
    uint32_t fore, back;
  } cases[] = {{-1.0, 0xFFFFFFFFu, 0xFFFFFFFFu},
               {4294967551.0, 0x000000FFu, 0x000000FFu},  // 2^32 + 255
               {-4294967040.0, 0x00000100u, 0x00000100u},
               {2.5, 2u, 2u},
               {1e300, 0xFF000000u, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteSettingFloat("layout", "Plugin_forecolor", c.stored);
    WriteSettingFloat("layout", "Plugin_backcolor", c.stored);
    form->InitializeEditor({});
    EXPECT_EQ(Plugins().PSFilterHost1.ForeColor, c.fore);
    EXPECT_EQ(Plugins().PSFilterHost1.BackColor, c.back);
    form->WriteSettings();
    EXPECT_EQ(ReadSettingFloat("layout", "Plugin_forecolor", 0), double(c.fore));
    EXPECT_EQ(ReadSettingFloat("layout", "Plugin_backcolor", 0), double(c.back));
  }
}

// While the start scans the remembered folder, the splash says so and stands
// a moment; a start without a plug-in folder writes nothing on it.
TEST_F(PluginMenuTest, AtStartTheSplashSaysThePluginsAreLoading) {
  for (const std::string& folder : {std::string(VARDO_TEST_FILTERS "/sub/"), std::string()}) {
    SCOPED_TRACE(folder.empty() ? "no folder" : "a folder");
    WriteSettingString("PHP_Plugins", "Folder", folder);
    TSplashForm* splash = ShowSplash(clWhite, nullptr);
    QElapsedTimer clock;
    clock.start();
    form->InitializeEditor({});
    const qint64 took = clock.elapsed();
    ASSERT_EQ(Form12, splash) << "the splash closed during the start";
    EXPECT_EQ(splash->Lab_LoadingInfos->text().toStdString(), folder.empty() ? "" : "Loading PHP Plugins..");
    if (!folder.empty()) {
      EXPECT_GE(took, 100) << "the start does not wait while the splash says it";
    }
    CloseSplash();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The support library plug-ins expect comes into the program folder from the
// folder of the registered Photoshop command, when it is missing there: at
// the start when a plug-in folder is set, and when a folder is located.
TEST_F(PluginMenuTest, TheSupportLibraryIsCopiedFromTheRegisteredPhotoshopFolderWhenMissing) {
  const fs::path photoshop = testsupport::MakeTempDir("photoshop");
  const fs::path program = testsupport::MakeTempDir("program");
  std::ofstream(photoshop / "photoshop.exe") << "ps";
  const std::string savedProgram = ProgramFolder;
  ProgramFolder = program.string() + "/";
  const fs::path target = program / "plugin.dll";
  auto contents = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
  };
  const struct {
    const char* what;
    std::string command;  // the registered command, empty: no registration
    bool besidePhotoshop;  // plugin.dll in the command's folder
    bool inProgramFolder;  // plugin.dll already in the program folder
    std::string expected;  // the program folder's plugin.dll afterwards
  } cases[] = {
      {"copied", (photoshop / "photoshop.exe").string(), true, false, "support library"},
      {"already there", (photoshop / "photoshop.exe").string(), true, true, "own"},
      {"none beside the command", (photoshop / "photoshop.exe").string(), false, false, "(none)"},
      {"command names no file", (photoshop / "missing.exe").string(), true, false, "(none)"},
      {"command names a folder", photoshop.string(), true, false, "(none)"},
      {"no registration", "", true, false, "(none)"},
  };
  for (const auto& c : cases) {
    for (const char* road : {"start", "locate", "start without a folder"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + road);
      {
        TRegistry reg;
        reg.RootKey = HKEY_CLASSES_ROOT;
        reg.DeleteKey("\\Photoshop.AdobePlugin");
        if (!c.command.empty()) {
          ASSERT_TRUE(reg.OpenKey(kPhotoshopOpenCommandKey, true));
          reg.WriteString("", c.command);
        }
      }
      fs::remove(photoshop / "plugin.dll");
      if (c.besidePhotoshop) std::ofstream(photoshop / "plugin.dll") << "support library";
      fs::remove(target);
      if (c.inProgramFolder) std::ofstream(target) << "own";
      apptest::MessageRecorder boxes;
      const std::string road_(road);
      if (road_ == "locate") {
        SetChooseDirectoryHook([](const std::string&, std::string& f) {
          f = VARDO_TEST_FILTERS "/sub/";
          return true;
        });
        Plugins().PhotoshopPluginsFolder1Click();
        SetChooseDirectoryHook(nullptr);
        EXPECT_EQ(PluginFolder, VARDO_TEST_FILTERS "/sub/");
      } else {
        WriteSettingString("PHP_Plugins", "Folder", road_ == "start" ? VARDO_TEST_FILTERS "/sub/" : "");
        form->InitializeEditor({});
      }
      EXPECT_EQ(contents(target), road_ == "start without a folder" && !c.inProgramFolder ? "(none)" : c.expected);
      EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    }
  }
  TRegistry reg;
  reg.RootKey = HKEY_CLASSES_ROOT;
  reg.DeleteKey("\\Photoshop.AdobePlugin");
  ProgramFolder = savedProgram;
}

TEST_F(PluginMenuTest, ARunOnTheBackgroundIsOneUndoStepAndLastPluginRepeatsWithoutTheDialog) {
  Open("run.bmp", 20, 10);
  Locate(VARDO_TEST_FILTERS "/");
  form->Commands->Run("LastPlugin1");
  EXPECT_EQ(State().UndoPosition, 0) << "no last plug-in: nothing happens";

  RunItem("Probe", "amount=30");
  EXPECT_EQ(Pixel(7, 3)[2], 7 + 30);
  EXPECT_EQ(Pixel(7, 3)[1], 3 + 30);
  EXPECT_EQ(State().UndoPosition, 1);
  EXPECT_TRUE(Plugins().LastPlugin1->isVisible());
  EXPECT_EQ(Plugins().LastPlugin1->text(), "Probe");
  EXPECT_EQ(Logged("selector").front(), 1);

  setenv("VARDO_PROBE", "amount=90", 1);
  std::remove(log_.c_str());
  ASSERT_TRUE(form->Commands->Run("LastPlugin1"));
  EXPECT_EQ(Logged("selector"), (std::vector<long long>{2, 3, 4, 5})) << "no parameters dialog";
  EXPECT_EQ(Pixel(7, 3)[2], 7 + 60) << "the kept amount again";
  EXPECT_EQ(State().UndoPosition, 2);

  form->Document.Undo();
  form->Document.WaitForWriters();
  EXPECT_EQ(Pixel(7, 3)[2], 7 + 30);
}

// The batch step "Apply Last PHP Plugin" runs the plug-in the menu ran last,
// with its kept parameters, on every file before a later save; before any
// run it is skipped and the end message says so.
TEST_F(PluginMenuTest, TheBatchStepAppliesTheLastPluginToEveryFile) {
  InstallCoreServices();
  const fs::path out = testsupport::MakeTempDir("batch-out");
  TBatchSaveOptions o;
  o.Directory = out.string() + "/";
  o.Extension = "BMP";
  o.OverwriteExisting = true;
  WriteBatchSaveOptions(o);
  TBatchDriver* driver = QuickBatchDriver();
  ASSERT_NE(driver, nullptr);
  const std::vector<std::string>& steps = BatchPanelSteps();
  for (const char* step : {"Apply Last PHP Plugin", "SAVE TO FILE"}) {
    const auto at = std::find(steps.begin(), steps.end(), step);
    ASSERT_NE(at, steps.end()) << step;
    driver->BatchScriptCombo->SetItemChecked(int(at - steps.begin()), true);
  }
  const auto runBatch = [&] {
    messages.boxes.clear();
    driver->RunBatch(1, 2);
    ASSERT_TRUE(driver->Worker()) << "the run did not start";
    ASSERT_TRUE(apptest::PumpUntil([&] { return !driver->Running(); }));
    apptest::PumpUntil([] { return false; }, 30);
  };
  const auto savedRed = [&](const char* name) {  // the project's name and the stored extension
    TBitmap saved;
    LoadPictureIntoBitmap(saved, (out / name).string());
    saved.SetPixelFormat(pf24bit);
    return saved.Empty() ? -1 : int(saved.ScanLine(3)[7 * 3 + 2]);
  };
  Open("a.bmp", 20, 10);
  Open("b.bmp", 20, 10);
  Locate(VARDO_TEST_FILTERS "/");

  runBatch();
  ASSERT_FALSE(messages.boxes.empty());
  EXPECT_NE(messages.boxes.back().text.find(kLastPluginSkippedMessage), std::string::npos)
      << "no plug-in has run yet: " << messages.boxes.back().text;
  EXPECT_EQ(savedRed("a.BMP"), 7);

  RunItem("Probe", "amount=30");  // on project 2, the current one
  ASSERT_EQ(Pixel(7, 3)[2], 7 + 30);
  setenv("VARDO_PROBE", "amount=90", 1);  // a dialog would take this; the batch asks none
  fs::remove_all(out);
  fs::create_directories(out);
  runBatch();
  ASSERT_FALSE(messages.boxes.empty());
  EXPECT_EQ(messages.boxes.back().text, kBatchCompleteMessage);
  EXPECT_EQ(savedRed("a.BMP"), 7 + 30) << "project 1 with the kept amount";
  EXPECT_EQ(savedRed("b.BMP"), 7 + 30 + 30) << "project 2 had the menu's run already";
}

TEST_F(PluginMenuTest, WithASelectionOnlyTheSelectedPartChanges) {
  Open("select.bmp", 20, 10);
  Locate(VARDO_TEST_FILTERS "/");
  Select({4, 2, 9, 6});
  RunItem("Probe", "");
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 4 && x < 9 && y >= 2 && y < 6;
      ASSERT_EQ(Pixel(x, y)[2], inside ? 255 - x : x) << x << "," << y;
    }
  EXPECT_EQ(State().UndoPosition, 1);
}

TEST_F(PluginMenuTest, OnALayerItsOpacityWeightsTheFilter) {
  Open("layer.bmp", 20, 10);
  Locate(VARDO_TEST_FILTERS "/");
  TBitmap layer(4, 1, pf32bit);
  const uint8_t opacities[] = {3, 20, 120, 255};
  for (int x = 0; x < 4; ++x) {
    uint8_t* p = layer.ScanLine(0) + x * 4;
    p[0] = p[1] = p[2] = 100;
    p[3] = uint8_t(255 - opacities[x]);
  }
  ASSERT_TRUE(form->Document.Layers.AddImageLayer(layer, 0, "plug"));
  ASSERT_EQ(State().CurrentImageLayer, 1);
  RunItem("Probe Outside", "");  // writes the mask value it is handed
  TBitmap after;
  form->Document.Layers.LoadLayerBitmap(false, 1, after);
  const uint8_t expected[] = {0, 50, 120, 255};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(after.ScanLine(0)[x * 4 + 1], expected[x]) << "opacity " << int(opacities[x]);
    EXPECT_EQ(after.ScanLine(0)[x * 4 + 3], 255 - opacities[x]);
  }
  EXPECT_EQ(State().UndoSlots[size_t(State().UndoPosition)].LayerIndex, 1);
  EXPECT_EQ(Pixel(2, 0)[2], 2) << "the background stays";
}

TEST_F(PluginMenuTest, EscapeCancelsAndASecondEscapeEndsAPluginThatDoesNotListen) {
  Open("escape.bmp", 8, 40);
  Locate(VARDO_TEST_FILTERS "/");
  TBitmap before;
  before.Assign(*State().Background);
  auto escape = [this] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form->ViewCanvas ? static_cast<QWidget*>(form->ViewCanvas) : form.get(), &press);
  };
  QTimer::singleShot(150, form.get(), escape);
  RunItem("Probe", "tile=1,slow,pollabort");
  EXPECT_TRUE(doctest::SamePixels(*State().Background, before));
  EXPECT_EQ(State().UndoPosition, 0);
  EXPECT_LT(Logged("selector").size(), 30u) << "stopped early";
  EXPECT_TRUE(messages.boxes.empty());

  QTimer::singleShot(150, form.get(), escape);
  QTimer::singleShot(400, form.get(), escape);
  RunItem("Probe", "hang=4");
  EXPECT_TRUE(doctest::SamePixels(*State().Background, before));
  EXPECT_EQ(State().UndoPosition, 0);
  EXPECT_FALSE(Plugins().PluginRunning);
}

// An Escape held down since before the run reaches the editor only as
// repeated presses; each of them is an Escape all the same.
TEST_F(PluginMenuTest, AnEscapeHeldDownCancelsTheRun) {
  Open("held.bmp", 8, 40);
  Locate(VARDO_TEST_FILTERS "/");
  TBitmap before;
  before.Assign(*State().Background);
  QTimer::singleShot(150, form.get(), [this] {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(form->ViewCanvas ? static_cast<QWidget*>(form->ViewCanvas) : form.get(), &repeat);
  });
  RunItem("Probe", "tile=1,slow,pollabort");
  EXPECT_TRUE(doctest::SamePixels(*State().Background, before));
  EXPECT_EQ(State().UndoPosition, 0);
  EXPECT_LT(Logged("selector").size(), 30u) << "stopped early";
}

TEST_F(PluginMenuTest, ErrorsAreShownAndEveryPathPutsTheEditorBack) {
  Open("errors.bmp", 8, 8);
  Locate(VARDO_TEST_FILTERS "/");
  form->RollUp->show();
  ASSERT_TRUE(form->RollUp->isVisible());
  const struct {
    const char* probe;
    std::string message;
  } cases[] = {{"error=-108,error-at=4", PluginErrorMessage(-108)},
               {"error=-30101,error-at=1", PluginErrorMessage(-30101)},
               {"crash=3", kPluginFailedMessage}};
  for (const auto& c : cases) {
    messages.boxes.clear();
    RunItem("Probe", c.probe);
    ASSERT_EQ(messages.boxes.size(), 1u) << c.probe;
    // The application's error handler shows it and writes it to the error log.
    EXPECT_EQ(messages.boxes[0].text, kUnexpectedErrorMessage + c.message);
    EXPECT_EQ(messages.boxes[0].type, mtCustom);
    EXPECT_EQ(State().UndoPosition, 0) << c.probe;
    EXPECT_EQ(Pixel(3, 2)[2], 3) << c.probe;
    EXPECT_FALSE(Plugins().PluginRunning);
    EXPECT_FALSE(Plugins().PSFilterHost1.Loaded());
    EXPECT_TRUE(form->RollUp->isVisible()) << c.probe;
  }
}

TEST_F(PluginMenuTest, DuringARunTheEditorRepaintsTakesKeysAwayAndHoldsClicksAndClosesForAfterIt) {
  Open("busy.bmp", 8, 40);
  Locate(VARDO_TEST_FILTERS "/");
  RunItem("Probe", "amount=1");  // one undo step to go back to
  ASSERT_EQ(State().UndoPosition, 1);
  form->RollUp->show();
  // Another window of the program, with a button.
  QPushButton other("Other");
  int clicks = 0;
  QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });
  other.show();

  bool toolsHidden = false, progressShown = false, closeRefused = false;
  int paints = 0, clicksDuringRun = -1;
  struct TPaintCounter : QObject {
    int& n;
    explicit TPaintCounter(int& count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      n += e->type() == QEvent::Paint;
      return false;
    }
  } counter(paints);
  // The progress is watched through the whole run: on a loaded machine the
  // first band may report only after the moment the other checks are made.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    progressShown = progressShown || (FilterProgressForm && FilterProgressForm->isVisible() &&
                                      FilterProgressForm->ProgressBar1->value() > 0);
  });
  watch.start(10);
  QTimer::singleShot(300, [&] {
    toolsHidden = !form->RollUp->isVisible();
    form->installEventFilter(&counter);
    form->update();
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::mouseClick(&other, Qt::LeftButton);
    QApplication::processEvents();
    clicksDuringRun = clicks;
    closeRefused = !other.close();
  });
  QTimer::singleShot(600, [&] { form->removeEventFilter(&counter); });
  RunItem("Probe", "tile=1,slow");
  watch.stop();
  form->removeEventFilter(&counter);
  EXPECT_TRUE(toolsHidden);
  EXPECT_TRUE(progressShown);
  EXPECT_GT(paints, 0) << "the window repaints while the plug-in runs";
  EXPECT_EQ(clicksDuringRun, 0) << "the click acted during the run";
  EXPECT_TRUE(closeRefused);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(State().UndoPosition, 2) << "Ctrl+Z during the run did nothing";
  EXPECT_EQ(FilterProgressForm, nullptr) << "the progress window closes at the end";
  EXPECT_TRUE(form->RollUp->isVisible());
  // The click and the close request made during the run act after it; the
  // key press was taken away.
  QApplication::processEvents();
  EXPECT_EQ(clicks, 1) << "the click made during the run was lost";
  EXPECT_FALSE(other.isVisible()) << "the close asked for during the run was lost";
  EXPECT_EQ(State().UndoPosition, 2);
  // The same key after the run does reach the editor.
  QApplication::setActiveWindow(form.get());
  QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(State().UndoPosition, 1);
}

// The plug-in's own work runs under the normal cursor; the hourglass is
// only for the write-back and is gone after the run.
TEST_F(PluginMenuTest, TheHourglassComesOnlyAfterThePluginHasRun) {
  Open("cursor.bmp", 8, 40);
  Locate(VARDO_TEST_FILTERS "/");
  bool busyDuringRun = true;
  QTimer::singleShot(300, [&] { busyDuringRun = QGuiApplication::overrideCursor() != nullptr; });
  RunItem("Probe", "tile=1,slow");
  EXPECT_FALSE(busyDuringRun) << "the hourglass showed while the plug-in worked";
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(State().UndoPosition, 1) << "the run finished and was written back";
}

TEST_F(PluginMenuTest, ThePluginColoursAreColourButtonsThatShowAndSetTheHostsColours) {
  Open("buttons.bmp", 8, 8);
  ASSERT_NE(form->ToolBar3, nullptr);
  // The start-up hands the stored colours (here their defaults) to the host.
  Plugins().SettingsRead();
  const struct {
    const char* name;
    const char* hint;
    TColor shown;  // the stored default without its high byte
    uint32_t TPSFilterHost::*colour;
  } cases[] = {{"ColorButton_pluginfore", "Photoshop Plugin Fore Color", 0x000000, &TPSFilterHost::ForeColor},
               {"ColorButton_pluginback", "Photoshop Plugin Back Color", 0xFFFFFF, &TPSFilterHost::BackColor}};
  for (const auto& c : cases) {
    auto* button = form->ToolBar3->findChild<TColorSwatch*>(c.name);
    ASSERT_NE(button, nullptr) << c.name;
    EXPECT_EQ(button->toolTip().toStdString(), c.hint);
    EXPECT_EQ(button->Color(), c.shown) << c.name;
    std::vector<TColor> started;
    SetColorDialogHook([&](TColor& colour) {
      started.push_back(colour);
      colour = RGB(9, 8, 7);
      return true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    SetColorDialogHook(nullptr);
    ASSERT_EQ(started.size(), 1u) << c.name;
    EXPECT_EQ(started[0], c.shown) << "the dialog starts at the button's colour";
    EXPECT_EQ(Plugins().PSFilterHost1.*c.colour, RGB(9, 8, 7)) << c.name;
    EXPECT_EQ(button->Color(), RGB(9, 8, 7)) << c.name;
  }
}

TEST_F(PluginMenuTest, APluginThatCannotBeLoadedIsSkippedWithoutAMessage) {
  Open("unloadable.bmp", 8, 8);
  Locate(VARDO_UNLOADABLE_FILTERS "/");
  form->RollUp->show();
  RunItem("Unloadable", "");
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(State().UndoPosition, 0);
  EXPECT_FALSE(Plugins().LastPlugin1->isVisible()) << "nothing ran, so there is nothing to repeat";
  EXPECT_FALSE(Plugins().PluginRunning);
  EXPECT_TRUE(form->RollUp->isVisible());
}

// A plug-in's colour request opens the main window's colour dialog as it
// stands from its last use, not at the colour the plug-in asks about.
TEST_F(PluginMenuTest, AColourRequestOpensTheMainColourDialogAtTheColourItLastHeld) {
  Open("colour.bmp", 8, 8);
  Locate(VARDO_TEST_FILTERS "/");
  std::vector<TColor> shown;
  bool confirm = true;
  SetColorDialogHook([&](TColor& c) {
    shown.push_back(c);
    if (confirm) c = RGB(10, 20, 30);
    return confirm;
  });
  if (!form->DialogHost) form->DialogHost = new TMainDialogHost(*form);
  TColor current = RGB(200, 100, 50);
  ASSERT_TRUE(form->DialogHost->ChooseColor(current));
  const struct {
    bool confirm;
    TColor held;
    long long components;  // red x 65536 + green x 256 + blue after the request
  } cases[] = {{true, RGB(10, 20, 30), 10 * 65536 + 20 * 256 + 30},
               {false, RGB(10, 20, 30), 1 * 65536 + 2 * 256 + 3}};  // the plug-in's own 1, 2, 3 stay
  for (const auto& c : cases) {
    confirm = c.confirm;
    shown.clear();
    RunItem("Probe", "callbacks");
    ASSERT_EQ(shown.size(), 1u) << c.confirm;
    EXPECT_EQ(shown[0], c.held) << "the dialog opened at the plug-in's colour";
    ASSERT_FALSE(Logged("color_rgb").empty());
    EXPECT_EQ(Logged("color_rgb").back(), c.components) << c.confirm;
  }
  SetColorDialogHook(nullptr);
}
