// The main window's commands: the state their enabled rules read, the
// handlers connected to the command table, the menus' opening handlers and
// keyboard access to the menu bar, and the handlers of the View, Layer,
// Options and Help items that the editor core carries out itself.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/form_scaling.h"
#include "app/canvas_tools.h"
#include "app/layer_commands.h"
#include "app/main_form.h"
#include "app/main_services.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "platform/settings.h"
#include "app/layers_window.h"
#include "app/tool_windows.h"
#include "app/value_queries.h"
#include "dialogs/new_layer_form.h"
#include "dialogs/palette_grid.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"

namespace {

// The picture of the system clipboard as a 24-bit bitmap; empty when it holds none.
void ClipboardPicture(TBitmap& bitmap) {
  bitmap.SetSize(0, 0);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasImage()) return;
  const QImage image = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_BGR888);
  if (image.isNull()) return;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), size_t(image.width()) * 3);
  bitmap.Changed();
}

// Checks an item; `checked` false on a radio item may leave its whole group unchecked.
void SetChecked(QAction* action, bool checked) {
  if (!action) return;
  QActionGroup* group = action->actionGroup();
  if (group && !checked) {
    group->setExclusive(false);
    action->setChecked(false);
    group->setExclusive(true);
  } else {
    action->setChecked(checked);
  }
}

}  // namespace

// --- State and wiring -------------------------------------------------------------------------

TCommandState TFormMain_Vardo::CommandState() const {
  TCommandState c;
  const TDocumentState& s = Document.State;
  c.Picture = document_ ? document_->ProjectLoaded() : false;
  c.CanUndo = Document.Ring.CanUndo();
  c.CanRedo = Document.Ring.CanRedo();
  c.ImageLayerCount = s.ImageLayerCount;
  c.CurrentImageLayer = s.CurrentImageLayer;
  c.TextLayerCount = s.TextLayerCount;
  c.CurrentTextLayer = s.CurrentTextLayer;
  c.LayerGroupSize = int(s.LayerGroup.size());
  c.Selection = s.SelectionActive;
  c.ClipboardBitmap = clipboardHasImage_;
  c.ObjectClipboard = ObjectClipboardExists();
  c.PasteObject = c.ObjectClipboard || pasteObjectEnabled_;
  const TRect& wa = s.WorkArea;
  c.WorkAreaWhole = wa.Left <= 0 && wa.Top <= 0 && wa.Right >= s.PictureWidth && wa.Bottom >= s.PictureHeight;
  c.SelectionUndo = SelectionCommands.CanUndoSelection();
  c.SelectionRedo = SelectionCommands.CanRedoSelection();
  c.SelectionMemory = SelectionCommands.MemorySaved;
  c.AlphaEditing = Form22 && Form22->AlphaEditing();
  return c;
}

void TFormMain_Vardo::UpdateCommands() {
  if (Commands) Commands->Update();
}

void TFormMain_Vardo::ConnectCommands() {
  TMainCommands& c = *Commands;
  // File
  c.Connect("OpenFile1", [this] { OpenFile1Click(); });
  c.Connect("OpenVardoProject1", [this] { OpenVardoProject1Click(); });
  c.Connect("NewfromClipboard1", [this] { NewfromClipboard1Click(); });
  // "Save Picture to file.." follows the save-dialog style (ConnectDocumentDialogCommands).
  c.Connect("Revert1", [this] { Revert1Click(); });
  c.Connect("Chiudi1", [this] { Chiudi1Click(); });
  c.Connect("CloseAll1", [this] { CloseAll1Click(); });
  c.Connect("Exit1", [this] { Exit1Click(); });
  // Edit
  c.Connect("Undo2", [this] { Undo2Click(); });
  c.Connect("Redo2", [this] { Redo2Click(); });
  c.Connect("NumberofUndo1", [this] { NumberofUndo1Click(); });
  c.Connect("Pasteasnewlayer1", [this] { FromCurrentObject1Click(); });
  c.Connect("PastefromClipboard1", [this] { PastefromClipboard1Click(); });
  // View
  c.Connect("ActualPixels111", [this] { SpeedButton34Click(); });
  c.Connect("FittoScreen1", [this] { SpeedButton36Click(); });
  c.Connect("NormalZoom1", [this] { SmoothZoom1Click(); });
  c.Connect("SmoothZoom1", [this] { SmoothZoom1Click(); });
  c.Connect("CenterPicture1", [this] { CenterPicture1Click(); });
  c.Connect("Rulers1", [this] { Rulers1Click(); });
  c.Connect("ShowGrid1", [this] { ShowGrid1Click(); });
  c.Connect("ShowGuides1", [this] { ShowGuides1Click(); });
  c.Connect("SnaptoGrid1", [this] { SnaptoGrid1Click(); });
  c.Connect("GridSizeX1", [this] { GridSizeX1Click(); });
  c.Connect("ToolsWindow1", [this] { ToolsWindow1Click(); });
  c.Connect("LivelliTesto1", [this] { LivelliTesto1Click(); });
  c.Connect("Bright1", [this] { SetPictureBackground(0); });
  c.Connect("MediumBright1", [this] { SetPictureBackground(1); });
  c.Connect("Dark1", [this] { SetPictureBackground(2); });
  // Layer and Object
  c.Connect("BlankLayer1", [this] { BlankLayer1Click(); });
  c.Connect("FromCurrentObject1", [this] { FromCurrentObject1Click(); });
  c.Connect("FromFile1", [this] { FromFile1Click(); });
  c.Connect("From32bitPNGwithalphachannel1", [this] { From32bitPNGwithalphachannel1Click(); });
  c.Connect("ShowLayerWindow1", [this] { ShowLayerWindow1Click(); });
  c.Connect("Creanuovolivello1", [this] { FromCurrentObject1Click(); });
  // Options and Help
  const char* skins[4] = {"SkinGray1", "SkinLightBlue1", "SkinLightBrown1", "SkinGreenSea1"};
  for (int i = 0; i < 4; ++i) c.Connect(skins[i], [this, i] { SkinClick(i); });
  c.Connect("SkinEnabled1", [this] { SkinEnabled1Click(); });
  c.Connect("WindowsStyle1", [this] { SaveDialogStyleClick(0); });
  c.Connect("PreciseCursor1", [this] { PreciseCursor1Click(); });
  c.Connect("ContinuePainting1", [this] { ContinuePainting1Click(); });
  c.Connect("antialias0", [this] { AntialiasClick(0); });
  c.Connect("antialias1", [this] { AntialiasClick(1); });
  c.Connect("Version1", [this] { Version1Click(); });
  // Pop-up menus
  c.Connect("CloseProject1", [this] { Chiudi1Click(); });
  c.Connect("CloseAll2", [this] { CloseAll1Click(); });
  c.Connect("ShowPreviews1", [this] { ShowPreviews1Click(); });
  c.Connect("ZoomIn1", [this] { ZoomIn1Click(); });
  c.Connect("ZoomOut1", [this] { ZoomOut1Click(); });
  c.Connect("MoveTo1", [this] { MoveTo1Click(); });
  for (const char* unit : {"Pixels1", "Inch1", "Cm1", "mm1"}) c.Connect(unit, [this] { Pixels1Click(); });
  // Command buttons
  c.Connect("SpeedButton34", [this] { SpeedButton34Click(); });
  c.Connect("SpeedButton36", [this] { SpeedButton36Click(); });
  c.Connect("SpeedButton23", [this] { SpeedButton23Click(); });
  c.Connect("SpeedButton33", [this] { SpeedButton33Click(); });
  ConnectDialogCommands();
  ConnectQuickCommands();
  ConnectWorkAreaCommands();
  ConnectBrowserCommands();
  ConnectDocumentDialogCommands();
  ConnectTransformCommands();
  ConnectBatchCommands();
  ConnectAdjustmentWindowCommands();
  ConnectPluginCommands();
  ConnectLayerWindowCommands();
  ConnectPaintingCommands();
  ConnectProjectCommands();
  ConnectImageLayerCommands();
  ConnectObjectCommands();
  ConnectShapeCommands();
  ConnectServiceCommands();
}

void TFormMain_Vardo::MenuOpening(const std::string& path) {
  // Opening a menu applies a pending interactive layer resize first, so that
  // every command works on the layer as the user last sized it.
  static const char* const kCommitting[] = {"File", "Edit",  "View",   "Auto",     "Process",
                                            "Filters", "Object", "Selection"};
  for (const char* menu : kCommitting)
    if (path == menu && Document.State.ProjectLoaded) Document.Layers.CommitLayerResize();
  if (path == "Layer") ImageLayer1Click();
  if (path == "View|Zoom") Zoom1Click();
  if (path == "#PopupMenu6") Document.State.MouseIsDown = false;
}

// Alt and a letter, or F10, that no command's shortcut took opens a menu of
// the menu bar. The key is watched for the whole application, as the focused
// control would otherwise see it first.
class TFormMain_Vardo::TMenuKeys : public QObject {
 public:
  explicit TMenuKeys(TFormMain_Vardo& form) : QObject(&form), f(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != &f)
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool alt = key->modifiers() == Qt::AltModifier && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z;
    const bool f10 = key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_F10;
    return (alt || f10) && f.OpenMenuByKey(key->key());
  }

 private:
  TFormMain_Vardo& f;
};

void TFormMain_Vardo::InstallMenuKeys() {
  menuKeys_ = new TMenuKeys(*this);
  qApp->installEventFilter(menuKeys_);
}

bool TFormMain_Vardo::OpenMenuByKey(int key) {
  const std::vector<QMenu*>& menus = MainMenus();
  std::vector<QMenu*> candidates;
  for (QMenu* m : menus) {
    if (!m->menuAction()->isEnabled()) continue;
    const QString title = m->title().remove('&');
    if (key == Qt::Key_F10 || (!title.isEmpty() && title.at(0).toUpper().unicode() == key)) candidates.push_back(m);
  }
  if (candidates.empty()) return false;
  // A letter shared by several menus opens them one after the other.
  QMenu* next = candidates.front();
  QAction* active = menuBar()->activeAction();
  for (size_t i = 0; i < candidates.size() && key != Qt::Key_F10; ++i)
    if (active == candidates[i]->menuAction()) next = candidates[(i + 1) % candidates.size()];
  menuBar()->setActiveAction(next->menuAction());
  return true;
}

QToolButton* TFormMain_Vardo::CommandButton(const std::string& name) const {
  auto it = commandButtons_.find(name);
  return it == commandButtons_.end() ? nullptr : it->second;
}

bool TFormMain_Vardo::SettleLayout() {
  // Layouts are applied when the event loop runs; the view measures its
  // panel now, so the window is laid out here first.
  const QSize before = Panel_PicBackground ? Panel_PicBackground->size() : QSize();
  settling_ = true;
  if (layout()) layout()->activate();
  if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
  if (Panel_PicBackground && Panel_PicBackground->parentWidget() && Panel_PicBackground->parentWidget()->layout())
    Panel_PicBackground->parentWidget()->layout()->activate();
  settling_ = false;
  return Panel_PicBackground && Panel_PicBackground->size() != before;
}

// --- View --------------------------------------------------------------------------------------

void TFormMain_Vardo::ShowGrid1Click() {
  Zoom.ShowGrid = Commands->Action("ShowGrid1")->isChecked();
  if (Document.State.ProjectLoaded) Document.RefreshPicture();
}

void TFormMain_Vardo::ShowGuides1Click() {
  Zoom.ShowGuides = Commands->Action("ShowGuides1")->isChecked();
  if (Document.State.ProjectLoaded) Document.RefreshPicture();
}

void TFormMain_Vardo::SnaptoGrid1Click() { Zoom.GridSnap = Commands->Action("SnaptoGrid1")->isChecked(); }

void TFormMain_Vardo::GridSizeX1Click() {
  TInputQueryOptions x, y;
  x.MinValue = y.MinValue = 1;
  x.MaxValue = y.MaxValue = 1000;
  x.Increment = y.Increment = 1;
  x.Value = Zoom.GridStepX;
  y.Value = Zoom.GridStepY;
  x.Caption = kGridSizeCaption;
  x.LabelText = kGridSizeLabelX;
  y.LabelText = kGridSizeLabelY;
  if (!InputQueryTwoValues(x, y, false, 1.0)) return;
  Zoom.GridStepX = std::max(1, Round(x.Value));
  Zoom.GridStepY = std::max(1, Round(y.Value));
  Settings.GridStepX = Zoom.GridStepX;
  Settings.GridStepY = Zoom.GridStepY;
  if (Document.State.ProjectLoaded && (Zoom.ShowGrid || Zoom.ShowGuides)) Document.RefreshPicture();
}

void TFormMain_Vardo::CenterPicture1Click() {
  Zoom.CenterPicture = Commands->Action("CenterPicture1")->isChecked();
  Settings.CenterPicture = Zoom.CenterPicture ? 1 : 0;
  Document.RefreshPicture();
}

void TFormMain_Vardo::Zoom1Click() {
  SetChecked(Commands->Action(Zoom.SmoothZoom ? "SmoothZoom1" : "NormalZoom1"), true);
}

void TFormMain_Vardo::SmoothZoom1Click() {
  Zoom.SmoothZoom = Commands->Action("SmoothZoom1")->isChecked();
  Settings.SmoothZoom = Zoom.SmoothZoom ? 1 : 0;
  Document.RefreshPicture();
}

void TFormMain_Vardo::Pixels1Click() {
  const std::pair<const char*, TRulerUnit> units[] = {
      {"Pixels1", TRulerUnit::Pixels}, {"Inch1", TRulerUnit::Inch}, {"Cm1", TRulerUnit::Cm}, {"mm1", TRulerUnit::Mm}};
  for (const auto& [name, unit] : units)
    if (Commands->Action(name)->isChecked()) Zoom.SetRulerUnit(unit);
}

void TFormMain_Vardo::MoveTo1Click() {
  if (!Document.State.ProjectLoaded) return;
  TakePanelSize();
  Zoom.ZoomAt(PopupPoint.X, PopupPoint.Y, Document.State.ZoomFactor, ViewSource());
}

void TFormMain_Vardo::SetPictureBackground(int shade) {
  const TColor colors[3] = {InterfaceShade100, InterfaceShade60, InterfaceShade30};
  const TColor c = colors[std::clamp(shade, 0, 2)];
  Settings.EnvironmentBackColor = c;
  Zoom.PanelColor = c;
  if (Panel_PicBackground) {
    QPalette palette = Panel_PicBackground->palette();
    palette.setColor(QPalette::Window, ToQColor(c));
    Panel_PicBackground->setPalette(palette);
  }
  if (Document.State.ProjectLoaded) Document.RefreshPicture();
}

// --- Tool windows and layers -------------------------------------------------------------------

void TFormMain_Vardo::ToolsWindow1Click() {
  if (!RollUp) return;
  if (!RollUp->isVisible()) ShowToolWindow(RollUp, true);
  RollUp->raise();
}

void TFormMain_Vardo::LivelliTesto1Click() {
  if (!Form22) return;
  ShowToolWindow(Form22, true);
  UpdateLayersWindow();
  Form22->raise();
}

void TFormMain_Vardo::ShowLayersWindow(int page) {
  if (!Form22) return;
  {
    // The page-change handler runs below, once, also when the page stays.
    const QSignalBlocker quiet(Form22->PageControl1);
    TurnLayersPage(page);
  }
  ShowToolWindow(Form22, true);
  UpdateLayersWindow();
  Form22->PageControl1Change();
  ActivateMainForm();
}

void TFormMain_Vardo::TurnLayersPage(int page) {
  if (!Form22) return;
  Form22->PageControl1->setCurrentIndex(page);
  SetChecked(Commands->Action(page == 0 ? "SpeedButton23" : "SpeedButton33"), true);
}

void TFormMain_Vardo::ActivateMainForm() {
  if (!isEnabled() || OpenDialogShown || isActiveWindow()) return;
  activateWindow();
}

void TFormMain_Vardo::ShowLayerWindow1Click() { ShowLayersWindow(0); }
void TFormMain_Vardo::SpeedButton23Click() { ShowLayersWindow(0); }
void TFormMain_Vardo::SpeedButton33Click() { ShowLayersWindow(1); }

void TFormMain_Vardo::UpdateLayersWindow() {
  if (Form22 && Document.State.ProjectLoaded) Form22->ShowLayers();
}

void TFormMain_Vardo::UpdateLayerLabel(const std::string& text) {
  if (Label_layer) Label_layer->setText(QString::fromStdString(text));
}

void TFormMain_Vardo::BlankLayer1Click() {
  if (!Document.State.ProjectLoaded) return;
  // One "New Layer :" window at most; it proposes the picture's size.
  if (findChild<Tnewlayerform*>()) return;
  auto* window = new Tnewlayerform(this);
  AdjustFormToScreen(window, 800, 600);
  window->SetProposedSize(Document.State.PictureWidth, Document.State.PictureHeight);
  window->OnCreate = [this](int width, int height, bool transparent) { NewLayerFormCreate(width, height, transparent); };
  window->adjustSize();
  window->move(geometry().center() - window->rect().center());
  window->show();
}

int TFormMain_Vardo::NewLayerFromObject(const std::string& name, int positionFrom) {
  TDocumentState& s = Document.State;
  if (!s.ProjectLoaded) return 0;
  // The layer is made before the Layers window turns to its image page: a
  // layer whose file cannot be written leaves the window, its page and the
  // tool as they were.
  const bool object = ObjectClipboardExists();
  bool notWritten = false;
  const int n = ::NewLayerFromObject(Document, name, positionFrom, &notWritten);
  if (notWritten) return 0;
  if (object) ShowLayersWindow(0);
  // Also after the message: the move tool is what the command leads to.
  if (s.CurrentTool != tcMoveLayer) PressToolButton(tcMoveLayer);
  Document.Compositor.RefreshPicture(true);
  UpdateCommands();
  return n;
}

void TFormMain_Vardo::FromCurrentObject1Click() { NewLayerFromObject(kNewLayerName); }

void TFormMain_Vardo::FromFile1Click() {
  if (!Document.State.ProjectLoaded || !OpenLayerFilesChooser) return;
  const std::vector<std::string> files = OpenLayerFilesChooser(FileDialogFolder(Settings.LastFolder_Objects));
  if (files.empty()) return;
  Settings.LastFolder_Objects = std::filesystem::path(files.front()).parent_path().string();
  NewLayersFromFiles(Document, files, [this](const std::string& name, const TBitmap& object) {
    const int n = NewLayerFromObject(name);
    TBitmap shown;
    shown.Assign(object);
    ShowCurrentObject(shown);
    return n;
  });
}

void TFormMain_Vardo::From32bitPNGwithalphachannel1Click() {
  if (!Document.State.ProjectLoaded || !OpenPngLayersChooser) return;
  const std::vector<std::string> files = OpenPngLayersChooser(FileDialogFolder(Settings.LastFolder_PNGLayers));
  if (files.empty()) return;
  Settings.LastFolder_PNGLayers = std::filesystem::path(files.front()).parent_path().string();
  NewLayersFrom32BitPngs(Document, files, [this] { ShowToolWindow(Form22, true); });
}

void TFormMain_Vardo::PastefromClipboard1Click() {
  TBitmap picture;
  ClipboardPicture(picture);
  if (picture.Empty() || !Document.State.ProjectLoaded) return;
  TBitmap object;
  PictureToObjectClipboard(picture, object);
  ShowCurrentObject(object);
  NewLayerFromObject(kNewLayerName);
}

void TFormMain_Vardo::NewfromClipboard1Click() {
  TBitmap picture;
  ClipboardPicture(picture);
  if (picture.Empty()) return;
  // The clipboard tells no resolution: the picture keeps the one in force.
  NewProjectFromOutside(*this, picture, 0);
}

void TFormMain_Vardo::OpenVardoProject1Click() {
  if (!OpenProjectChooser) return;
  const std::vector<std::string> files = OpenProjectChooser(FileDialogFolder(Settings.LastFolder_Projects));
  for (const std::string& file : files) Document.OpenProjectAsNewTab(file);
  if (!files.empty()) Settings.LastFolder_Projects = std::filesystem::path(files.back()).parent_path().string();
}

// --- The layer operations' view --------------------------------------------------------------------

void TFormMain_Vardo::TLayersLink::LayerRowAdded(int) { f.UpdateLayersWindow(); }
void TFormMain_Vardo::TLayersLink::LayerListSynchronised(int) {
  f.UpdateLayersWindow();
  f.UpdateCommands();
}
void TFormMain_Vardo::TLayersLink::LayerLabelChanged(const std::string& text) { f.UpdateLayerLabel(text); }
void TFormMain_Vardo::TLayersLink::LayerFramesChanged() {
  // The frames of the (new) current layers over the view as it stands.
  if (!f.Document.State.ProjectLoaded) return;
  f.Zoom.ShowViewBitmap();
  if (f.Zoom.ShownBitmap.Empty()) return;
  f.Zoom.DrawLayerFrames(f.Zoom.ShownBitmap.Canvas(), false);
  if (f.ViewCanvas) f.ViewCanvas->ShowBitmap(f.Zoom.ShownBitmap);
}
void TFormMain_Vardo::TLayersLink::CurrentLayerChanged(int, int) {
  // The Quick Fix panel works on the current layer: it takes the new one.
  f.QuickFixPictureChanged();
}
bool TFormMain_Vardo::TLayersLink::TextPageShown() const { return f.Form22 && f.Form22->TextPageShown(); }
void TFormMain_Vardo::TLayersLink::LayersPageRestored(int page) {
  if (!f.Form22) return;
  // The project is still being restored: the label, the tool options and the
  // picture follow once it is whole.
  const QSignalBlocker quiet(f.Form22->PageControl1);
  f.TurnLayersPage(page);
}

// --- Options and Help --------------------------------------------------------------------------

void TFormMain_Vardo::ApplyPanelColors() {
  if (Panel_Layername) {
    QPalette palette = Panel_Layername->palette();
    palette.setColor(QPalette::Window, ToQColor(InterfaceColor));
    Panel_Layername->setAutoFillBackground(true);
    Panel_Layername->setPalette(palette);
  }
  // The palette grids show their cells on the interface colour.
  if (PaintPanel) {
    for (TPaletteGrid* grid : {PaintPanel->PaletteGrid1, PaintPanel->PaletteGrid_eyecolor})
      if (grid) grid->SetBackColor(InterfaceColor);
  }
}

void TFormMain_Vardo::SkinClick(int index) {
  index = std::clamp(index, 0, 3);
  // The skin's colour is taken as it is (the lightening of dark colours
  // applies to the colour a window is created with) and kept for the next start.
  InterfaceColor = kSkinColors[index];
  WriteSettingInteger("Interface", "skin_color", int32_t(InterfaceColor));
  DeriveInterfaceShades();
  ApplyInterfaceColors(this);
  ApplyPanelColors();
  Document.RefreshPicture();
}

void TFormMain_Vardo::SkinEnabled1Click() {
  Settings.SkinEnabled = Commands->Action("SkinEnabled1")->isChecked();
  MessageDlg(kSkinChangesMessage, mtInformation, mbOK);
}

void TFormMain_Vardo::SaveDialogStyleClick(int style) { Settings.SaveDialogStyle = uint8_t(style); }

void TFormMain_Vardo::ContinuePainting1Click() {
  Settings.StopWhenStill = Commands->Action("ContinuePainting1")->isChecked() ? 0 : 1;
}

void TFormMain_Vardo::AntialiasClick(int mode) {
  Settings.TextAntialiasMode = mode;
  Document.State.TextAntialiasMode = mode;
  Document.State.PictureUnchanged = false;
  Document.RefreshPicture();
}

void TFormMain_Vardo::Version1Click() { MessageDlg(kVersionMessage, mtInformation, mbOK); }

// --- The checks that the settings give ---------------------------------------------------------------

void TFormMain_Vardo::ShowViewChecks() {
  TMainCommands& c = *Commands;
  SetChecked(c.Action("CenterPicture1"), Zoom.CenterPicture);
  SetChecked(c.Action(Zoom.SmoothZoom ? "SmoothZoom1" : "NormalZoom1"), true);
  SetChecked(c.Action("Rulers1"), Zoom.RulersShown);
  SetChecked(c.Action("ShowGrid1"), Zoom.ShowGrid);
  SetChecked(c.Action("ShowGuides1"), Zoom.ShowGuides);
  SetChecked(c.Action("SnaptoGrid1"), Zoom.GridSnap);
}

void TFormMain_Vardo::ShowSettingsChecks() {
  TMainCommands& c = *Commands;
  SetChecked(c.Action("CenterPicture1"), Settings.CenterPicture != 0);
  SetChecked(c.Action(Settings.SmoothZoom != 0 ? "SmoothZoom1" : "NormalZoom1"), true);
  SetChecked(c.Action("Rulers1"), Settings.HasRulers);
  SetChecked(c.Action("PreciseCursor1"), Settings.PreciseCursors != 0);
  SetChecked(c.Action("ContinuePainting1"), Settings.StopWhenStill == 0);
  SetChecked(c.Action(Settings.TextAntialiasMode != 0 ? "antialias1" : "antialias0"), true);
  SetChecked(c.Action("WindowsStyle1"), Settings.SaveDialogStyle == 0);
  SetChecked(c.Action("VardoStyle1"), Settings.SaveDialogStyle == 1);
  SetChecked(c.Action("SkinEnabled1"), Settings.SkinEnabled);
  SetChecked(c.Action("ShowPreviews1"), Settings.ShowProjectPreviews != 0);
}

void TFormMain_Vardo::PreviewsChanged(int) {
  QuickFixPictureChanged();
  // The whole Layers window follows the change, its preview included: a
  // command that moved or changed a layer behind its back (a group
  // alignment, an undo) would otherwise leave values in its controls that
  // their next use writes back into the layer.
  UpdateLayersWindow();
}
