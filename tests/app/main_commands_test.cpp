// The command table and the menus built from it (offscreen): every menu shows
// its items in order with caption, shortcut and enabled state; items run only
// with a handler and while their rule holds; a command family's dispatcher
// gets each item's own code; the keyboard reaches the menus.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QMenuBar>
#include <QTest>
#include <map>

#include "shell_fixture.h"

namespace {

using shelltest::EditorWindowTest;

// The caption a menu shows, as the program's text ("&&" is one "&").
std::string Shown(const QAction* a) {
  // Only doubled ampersands are collapsed and a single '&' stays in the string, so a QAction text
  // of "Save && Close" is compared as "Save & Close".
  QString t = a->text();
  t.replace("&&", "&");
  return t.toStdString();
}

// The states are built by copying, so each one adds to the last. For example, background is layers
// with CurrentImageLayer set back to 0: ImageLayerCurrent then fails, while ImageLayers still
// holds. The rows also show that NoAlphaEditing is false on an empty state, so that rule asks for
// more than AlphaEditing being off.
TEST(CommandRuleTest, EachRuleReadsItsPartOfTheState) {
  TCommandState none;
  TCommandState picture;
  picture.Picture = true;
  TCommandState layers = picture;
  layers.ImageLayerCount = 2;
  layers.CurrentImageLayer = 1;
  TCommandState background = layers;
  background.CurrentImageLayer = 0;
  TCommandState texts = picture;
  texts.TextLayerCount = 1;
  TCommandState clip;
  clip.ClipboardBitmap = true;
  TCommandState cropped = picture;
  cropped.WorkAreaWhole = false;
  TCommandState alphaEditing = layers;
  alphaEditing.AlphaEditing = true;
  const struct {
    TEnableRule rule;
    // A reference, not a copy: every row points at one of the local states above, which all
    // outlive the array.
    const TCommandState& state;
    bool holds;
  } cases[] = {
      {TEnableRule::Always, none, true},
      {TEnableRule::Picture, none, false},
      {TEnableRule::Picture, picture, true},
      {TEnableRule::ImageLayerCurrent, layers, true},
      {TEnableRule::ImageLayerCurrent, background, false},
      {TEnableRule::ImageLayers, background, true},
      {TEnableRule::AnyLayer, texts, true},
      {TEnableRule::AnyLayer, picture, false},
      {TEnableRule::TextLayerCurrent, texts, false},
      {TEnableRule::ClipboardBitmap, clip, true},
      {TEnableRule::ClipboardBitmap, picture, false},
      {TEnableRule::WorkAreaPart, picture, false},
      {TEnableRule::WorkAreaPart, cropped, true},
      {TEnableRule::CanUndo, picture, false},
      {TEnableRule::NoAlphaEditing, layers, true},
      {TEnableRule::NoAlphaEditing, alphaEditing, false},
      {TEnableRule::NoAlphaEditing, none, false},
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(RuleHolds(c.rule, c.state), c.holds) << "case " << i++;
}

// Names must be unique, and each menu path's first segment must be a top-level caption from
// MainMenuTable, or start with '#' or '@' as the popup and speed-bar entries do. For
// "Filters|Sharpen , Blur" the segment is "Filters". With no '|', find gives npos and the whole
// path is taken.
TEST(CommandTableTest, NamesAreUniqueAndEveryItemStandsInAKnownMenu) {
  std::set<std::string> names, tops;
  for (const TTopMenu& m : MainMenuTable()) tops.insert(m.Caption);
  for (const TCommandItem& item : MainCommandTable()) {
    EXPECT_TRUE(names.insert(item.Name).second) << "twice: " << item.Name;
    const std::string menu = item.Menu;
    const std::string top = menu.substr(0, menu.find('|'));
    EXPECT_TRUE(top[0] == '#' || top[0] == '@' || tops.count(top)) << item.Name << " in " << menu;
    // An empty shortcut string means no shortcut; any other text must parse into a non-empty
    // QKeySequence, or the menu would show none.
    if (*item.Shortcut) { EXPECT_FALSE(QKeySequence(item.Shortcut).isEmpty()) << item.Name; }
  }
}

// The Name is only a lookup key; the caption and code are what the table pins. Blur1 and Soft1
// share the caption "Soft.." but dispatch codes 2 and 3. A Family of None goes with code 0 in
// every row here.
TEST(CommandTableTest, CaptionsShortcutsAndCodesOfTheItems) {
  const struct {
    const char* name;
    const char* menu;
    const char* caption;
    const char* shortcut;
    TCommandFamily family;
    int code;
  } cases[] = {
      {"Undo2", "Edit", "Undo", "Ctrl+Z", TCommandFamily::None, 0},
      {"Redo2", "Edit", "Redo", "Ctrl+Shift+Z", TCommandFamily::None, 0},
      {"FittoScreen1", "View", "Fit to Screen", "F3", TCommandFamily::None, 0},
      {"GridSizeX1", "View", "Grid Size..", "Alt+X", TCommandFamily::None, 0},
      {"Rulers1", "View", "Rulers", "F8", TCommandFamily::None, 0},
      {"Blur1", "Filters|Sharpen , Blur", "Soft..", "", TCommandFamily::Filter, 2},
      {"Soft1", "Filters|Sharpen , Blur", "Soft..", "", TCommandFamily::Filter, 3},
      {"BlueFilter1", "Filters|Miscellaneous", "Threshold Green..", "", TCommandFamily::Filter, 17},
      {"GreenFilter1", "Filters|Miscellaneous", "Threshold Blue..", "", TCommandFamily::Filter, 16},
      {"ColorChannels1", "Filters|Color", "Color Channels..", "", TCommandFamily::Filter, 48},
      {"ChannelsRGB1", "Color", "Color Channels..", "", TCommandFamily::Adjustment, 10},
      {"ImageEnhancement1", "Filters", "Image Enhancement..", "Ctrl+F8", TCommandFamily::Filter, 55},
      {"UnsharpMask2", "Noise/Sharpness", "Unsharp Mask..", "", TCommandFamily::Filter, 61},
      {"RotateLeft1", "Transform", "Rotate 90\u00b0 Left", "Ctrl+F1", TCommandFamily::QuickCommand, 16},
      {"DropShadows1", "Transform", "Drop Shadow..", "", TCommandFamily::Transformation, 9},
      {"QuickFix1", "Auto", "Quick Fix", "Shift+Q", TCommandFamily::QuickCommand, 30},
      {"Faint2", "Exposure|Quick Adjustments|Reduce Hilights", "Faint", "", TCommandFamily::QuickCommand, 28},
      {"RemoveColorCast1", "#PopupMenu6", "Remove Color Cast", "", TCommandFamily::Adjustment, 16},
      {"CloseProject1", "#PopupMenu1", "Close Project", "", TCommandFamily::None, 0},
      {"BlankLayer1", "Layer|Image Layer|Create New", "Blank Layer..", "", TCommandFamily::None, 0},
      {"speedbutton_Clone", "@SpeedBar1", "Clone Brush tool", "", TCommandFamily::Tool, 32},
  };
  // Lookup by Name; a repeated name would overwrite, which the uniqueness test rules out.
  std::map<std::string, const TCommandItem*> byName;
  for (const TCommandItem& item : MainCommandTable()) byName[item.Name] = &item;
  for (const auto& c : cases) {
    // ASSERT rather than EXPECT: on a missing name, byName[c.name] would insert a null pointer and
    // the next line would dereference it.
    ASSERT_TRUE(byName.count(c.name)) << c.name;
    const TCommandItem& item = *byName[c.name];
    EXPECT_STREQ(item.Menu, c.menu) << c.name;
    EXPECT_STREQ(item.Caption, c.caption) << c.name;
    EXPECT_STREQ(item.Shortcut, c.shortcut) << c.name;
    EXPECT_EQ(item.Family, c.family) << c.name;
    EXPECT_EQ(item.Code, c.code) << c.name;
  }
  // Pins the row AdjustmentRowOf returns for three adjustment constants.
  EXPECT_EQ(AdjustmentRowOf(acRGBChannels), 12);
  EXPECT_EQ(AdjustmentRowOf(acSmartContrast), 1);
  EXPECT_EQ(AdjustmentRowOf(acOptimizedPalette), 22);
}

// A 40x30 picture is opened so that rules needing a picture can hold. Every distinct menu path
// from the table, speed-bar entries ('@') left out, must resolve to a QMenu. At least 40 such
// paths must exist, counting menus and submenus.
TEST_F(EditorWindowTest, EveryMenuShowsItsTableItemsInOrder) {
  Open("menus.bmp", 40, 30);
  ASSERT_TRUE(State().ProjectLoaded);
  std::set<std::string> paths;
  for (const TCommandItem& item : MainCommandTable())
    if (item.Menu[0] != '@') paths.insert(item.Menu);
  ASSERT_GE(paths.size(), 40u) << "menus and submenus";
  for (const std::string& path : paths) {
    QMenu* menu = form->Commands->Menu(path);
    ASSERT_NE(menu, nullptr) << path;
    // Opening the menu runs its opening handler and updates the states.
    menu->popup(QPoint(20, 20));
    EXPECT_TRUE(menu->isVisible()) << path;
    // The state is read after popup, so the enabled flags are compared against the state the
    // opening handler just applied.
    const TCommandState state = form->CommandState();
    std::vector<std::string> shown;
    for (QAction* a : menu->actions()) {
      // Separators and submenu entries are skipped; each submenu is checked under its own path,
      // and objectName carries the item's table Name.
      if (a->isSeparator() || a->menu()) continue;
      shown.push_back(a->objectName().toStdString());
      const TCommandItem* item = form->Commands->Item(a->objectName().toStdString());
      ASSERT_NE(item, nullptr) << path;
      EXPECT_EQ(Shown(a), item->Caption) << path;
      // For an item without a shortcut, fromUtf8("") gives an empty QKeySequence, so the action
      // must have no shortcut either.
      EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromUtf8(item->Shortcut))) << item->Name;
      EXPECT_EQ(a->isEnabled(), form->Commands->CanRun(item->Name, state)) << item->Name;
      EXPECT_EQ(a->isCheckable(), (item->Flags & cfCheckable) != 0) << item->Name;
    }
    // Order matters: the shown names must equal ItemsIn(path) element by element, not just as a
    // set.
    EXPECT_EQ(shown, form->Commands->ItemsIn(path)) << path;
    // The popup is closed before the next path, so only one menu is open at a time.
    menu->hide();
  }
}

// No picture is opened here, so this is the fixture's starting state. The runnable set must match
// exactly, neither more nor fewer names.
TEST_F(EditorWindowTest, WithoutAPictureOnlyTheItemsOfFileOptionsAndHelpThatNeedNoneRun) {
  const std::set<std::string> expected = {
      "OpenFile1",     "OpenVardoProject1", "Exit1",          "SkinGray1",       "SkinLightBlue1",
      "SkinLightBrown1", "SkinGreenSea1",   "SkinEnabled1",   "WindowsStyle1",   "PreciseCursor1",
      "ContinuePainting1", "antialias0",    "antialias1",     "Version1",        "ShowPreviews1",
      "BrowsePictures1", "CreateWebAlbum1",
      "NewPicture1",   "About1",            "VardoStyle1", "LargeSteps1", "Rotatebrushes1",
      "NewfromScreenshot1", "AcquirefromScanner1", "FileAssociations1", "Contents1", "JointheNewsLetter1",
      "TakeThePoll1", "GotoVardoRedivivarozHomePage1", "ChooseBrushesdirectory1"};
  EXPECT_EQ(Runnable(), expected);
  // Beyond single items, the top-level menu actions themselves are enabled only for File, Options
  // and Help.
  for (size_t i = 0; i < form->MainMenus().size(); ++i) {
    const std::string title = form->MainMenus()[i]->title().toStdString();
    const bool usable = title == "File" || title == "Options" || title == "Help";
    EXPECT_EQ(form->MainMenus()[i]->menuAction()->isEnabled(), usable) << title;
  }
}

// With a picture but no undo step, layer, text layer or object, each name in the first list must
// run and none in the second may.
TEST_F(EditorWindowTest, APictureEnablesTheViewCommandsButNotTheCommandsOfLaterModules) {
  Open("enable.bmp", 30, 20);
  const std::set<std::string> runnable = Runnable();
  for (const char* name : {"Salvasufile1", "Chiudi1", "CloseAll1", "Revert1", "NumberofUndo1", "ActualPixels111",
                           "FittoScreen1", "Rulers1", "ShowGrid1", "ShowGuides1", "SnaptoGrid1", "GridSizeX1",
                           "CenterPicture1", "SmoothZoom1", "ToolsWindow1", "LivelliTesto1", "BlankLayer1",
                           "FromFile1", "From32bitPNGwithalphachannel1", "ZoomIn1", "MoveTo1", "CloseProject1", "Inch1",
                           "SpeedButton34", "Sharpen1", "MenuGradienti1", "decreaseby10percent1", "AutoLevels1",
                           "RotateLeft1", "Curves1", "ChannelsRGB1", "FlipHorizontal1", "MenuStudioLuci1",
                           "CropBackground1", "Fill1", "AutoRotateScannedDocument1", "PrintFile1", "Modifica1",
                           "ResizeCanvas1", "QuickFixWizard1", "QuickFixaPhoto1", "speedbutton_Paint",
                           "SelectAll1", "PickColor1", "Center1", "Creaoggettocalendario2", "speedbutton_Text", "speedbutton_Rect", "Copia1",
                           "FromVardoFramefile1", "SaveVardoProject1", "importaimmagine1"})
    EXPECT_TRUE(runnable.count(name)) << name << " should run with a picture";
  // No undo step yet, no layer, no text layer, no object, no handler of a later module.
  for (const char* name : {"Undo2", "Redo2", "Duplicate1", "HideAll1", "FromCurrentObject1", "CroptoWorkArea1",
                           "LastPlugin1", "Salvaoggetto2", "Duplicate2", "Delete2",
                           "ConverttoImageLayer1", "MergewithcurrentImageLayer1", "FromCurrentTextLayer1",
                           "UndoSelection", "Inverti1", "speedbutton_EraseLayer"})
    EXPECT_FALSE(runnable.count(name)) << name << " should not run";
  // LastPlugin1 must also be hidden, not just disabled.
  EXPECT_FALSE(A("LastPlugin1")->isVisible());
}

TEST_F(EditorWindowTest, AFamilyDispatcherGivesEveryItemItsOwnCode) {
  Open("family.bmp", 20, 20);
  // No object is on the object clipboard: nothing of this submenu can run.
  QAction* exportTo = form->Commands->Menu("Object|Export Object to")->menuAction();
  // Export Object to has no runnable item because the object clipboard is empty, so its own menu
  // action is off too.
  EXPECT_FALSE(exportTo->isEnabled()) << "a submenu with nothing to run is drawn disabled";
  QAction* quick = form->Commands->Menu("Exposure|Quick Adjustments")->menuAction();
  // Submenu enabling follows the items: View|Zoom has runnable items with a picture open.
  EXPECT_TRUE(form->Commands->Menu("View|Zoom")->menuAction()->isEnabled());
  // The Filters items open the Filters/Effects dialog; a test dispatcher
  // takes their place here.
  EXPECT_TRUE(A("Blur1")->isEnabled());
  EXPECT_TRUE(form->Commands->Menu("Filters|Sharpen , Blur")->menuAction()->isEnabled());
  std::vector<int> codes;
  // Each dispatcher adds its own offset: Filter 0, QuickCommand 100, Transformation 200. The
  // recorded value therefore shows both the code and which dispatcher received it.
  form->Commands->ConnectFamily(TCommandFamily::Filter, [&](int code) { codes.push_back(code); });
  form->Commands->ConnectFamily(TCommandFamily::QuickCommand, [&](int code) { codes.push_back(100 + code); });
  // Each family's items reach only their own dispatcher.
  form->Commands->ConnectFamily(TCommandFamily::Transformation, [&](int code) { codes.push_back(200 + code); });
  // Quick Adjustments is checked only after the QuickCommand dispatcher is connected.
  EXPECT_TRUE(quick->isEnabled());
  for (const char* name : {"Blur1", "Soft1", "BlueFilter1", "GreenFilter1", "UnsharpMask2", "ColorChannels1",
                           "decreaseby10percent1", "FlipHorizontal1", "Rotate1"})
    EXPECT_TRUE(form->Commands->Run(name)) << name;
  // Traced: the six Filter items give their raw codes 2, 3, 17, 16, 61, 48. decreaseby10percent1
  // gives 106, which is QuickCommand code 6. FlipHorizontal1 and Rotate1 give 200 and 206, which
  // are Transformation codes 0 and 6.
  EXPECT_EQ(codes, (std::vector<int>{2, 3, 17, 16, 61, 48, 106, 200, 206}));
  // A disabled top-level menu keeps its items from running.
  form->DisableMainMenu();
  EXPECT_FALSE(form->Commands->Run("Sharpen1"));
  EXPECT_EQ(codes.size(), 9u);
  form->EnableMainMenu();
  // Triggering the QAction directly, not through Run, must also reach a dispatcher once the menu
  // is enabled again; the expected last value is 0.
  A("Sharpen1")->trigger();
  EXPECT_EQ(codes.back(), 0);
}

TEST_F(EditorWindowTest, AltAndALetterOpensItsMenuAndAShortcutRunsItsItem) {
  form->activateWindow();
  // Key clicks are delivered only after the window is active; otherwise Alt+letter would reach no
  // menu bar.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QMenuBar* bar = form->menuBar();
  QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
  ASSERT_NE(bar->activeAction(), nullptr);
  EXPECT_EQ(bar->activeAction(), form->MainMenus()[0]->menuAction());
  EXPECT_TRUE(form->MainMenus()[0]->isVisible());
  form->MainMenus()[0]->hide();
  // Clearing the active action makes the next Alt+letter start from no menu rather than cycle on
  // from File.
  bar->setActiveAction(nullptr);

  // Without a picture "Edit" and "Exposure" cannot open.
  QTest::keyClick(form.get(), Qt::Key_E, Qt::AltModifier);
  // Edit and Exposure are disabled without a picture, so Alt+E activates no menu at all.
  EXPECT_EQ(bar->activeAction(), nullptr);

  Open("keys.bmp", 2000, 1500);
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // Two menus begin with E: the key goes from one to the next.
  QTest::keyClick(form.get(), Qt::Key_E, Qt::AltModifier);
  EXPECT_EQ(bar->activeAction(), form->MainMenus()[1]->menuAction());
  QTest::keyClick(form->MainMenus()[1], Qt::Key_Escape);
  // The bar is set back on menu 1 after Escape, so the second Alt+E cycles on to the next E menu,
  // at index 5, instead of starting over.
  bar->setActiveAction(form->MainMenus()[1]->menuAction());
  QTest::keyClick(form.get(), Qt::Key_E, Qt::AltModifier);
  EXPECT_EQ(bar->activeAction(), form->MainMenus()[5]->menuAction()) << "Exposure";
  for (QMenu* m : form->MainMenus()) m->hide();
  bar->setActiveAction(nullptr);

  // F2 and F3: actual size, then the whole picture in the view.
  const double fitted = State().ZoomFactor;
  ASSERT_LT(fitted, 1.0);
  QTest::keyClick(form.get(), Qt::Key_F2);
  EXPECT_EQ(State().ZoomFactor, 1.0);
  QTest::keyClick(form.get(), Qt::Key_F3);
  EXPECT_DOUBLE_EQ(State().ZoomFactor, fitted);
}

}  // namespace
