/*
 * TMainDialogHost adapts the main window to the interface the dialogs use. Each of its members
 * reads from, or forwards to, the form's Document (State, Layers, Compositor), its Settings and
 * side panel, or a global routine of the same name. The form's Open and Show members create one
 * shared host the first time it is needed. They build each dialog against that host and delete any
 * dialog whose Ready check fails. DisableMainWindows and EnableMainWindows bracket a dialog run,
 * and ConnectDialogCommands wires the menu items to the openers.
 */
#include "app/dialog_support.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QMenuBar>
#include <QTimer>
#include <exception>

#include "app/canvas_tools.h"
#include "app/form_scaling.h"
#include "app/layer_commands.h"
#include "app/main_form.h"
#include "app/open_picture_dialog.h"
#include "app/paint_panel.h"
#include "app/picture_load_save.h"
#include "app/picture_open_save.h"
#include "app/program_folders.h"
#include "platform/settings.h"
#include "app/layers_window.h"
#include "app/tool_windows.h"
#include "app/value_queries.h"
#include "dialogs/clone_source_window.h"
#include "dialogs/color_swatch.h"
#include "dialogs/filters_dialog.h"
#include "dialogs/regulations_dialog.h"
#include "dialogs/gradients_window.h"
#include "dialogs/redefine_object_window.h"
#include "dialogs/texture_window.h"
#include "pixel/pixlib.h"
#include "platform/ui/common_dialogs.h"

// Builds a copy of the query's settings, so callers must copy Value back themselves after the
// dialog succeeds.
TInputQueryOptions ToOptions(const TDialogQuery& q) {
  TInputQueryOptions o;
  o.MinValue = q.MinValue;
  o.MaxValue = q.MaxValue;
  o.Increment = q.Increment;
  o.Value = q.Value;
  o.Caption = q.Caption;
  o.LabelText = q.LabelText;
  // The callback is captured by value and the wrapper drops the sender argument, so it stays valid
  // after q is gone.
  if (q.OnChange) o.OnChange = [f = q.OnChange](QObject*, const std::vector<double>& values) { f(values); };
  return o;
}

// The host holds a reference to the form and must not outlive it.
TMainDialogHost::TMainDialogHost(TFormMain_Vardo& form) : form_(form) {}

// --- The document ------------------------------------------------------------------------------

bool TMainDialogHost::ProjectLoaded() const { return form_.Document.State.ProjectLoaded; }
int TMainDialogHost::PictureWidth() const { return form_.Document.State.PictureWidth; }
int TMainDialogHost::PictureHeight() const { return form_.Document.State.PictureHeight; }
TRect TMainDialogHost::WorkArea() const { return form_.Document.State.WorkArea; }
int TMainDialogHost::ImageLayerCount() const { return form_.Document.State.ImageLayerCount; }
int TMainDialogHost::CurrentImageLayer() const { return form_.Document.State.CurrentImageLayer; }

TRect TMainDialogHost::LayerBounds(int layer) const {
  // An invalid slot gives an empty rectangle. Unlike ComposeLayers, this never writes the file's
  // size back into the stored layer.
  if (!ValidImageLayerSlot(layer)) return {};
  const TImageLayerInfo& l = form_.Document.State.ImageLayers[size_t(layer)];
  int w = l.Width, h = l.Height;
  // The layer file is the authority on the size.
  form_.Document.Layers.ReadLayerFileSize(layer, w, h);
  return Bounds(l.X, l.Y, w, h);
}

// Dereferenced without a check, so it may only be asked while a Background exists.
TBitmap& TMainDialogHost::Background() { return *form_.Document.State.Background; }

const TBitmap& TMainDialogHost::Composite() {
  const TBitmap* view = form_.Document.Compositor.ViewSource();
  // No project open: an empty picture.
  return view ? *view : noPicture_;
}

bool TMainDialogHost::SelectionActive() const { return form_.Document.State.SelectionActive; }

// An empty mask gives a default value. Otherwise the first element is handed out with the width
// and height, and the cells stay owned by the document state.
TSelectionCells TMainDialogHost::SelectionMask() const {
  const tmaskarray& m = form_.Document.State.SelectionMask;
  if (m.Empty()) return {};
  return {m[0], m.Width(), m.Height()};
}

// The run folder of the layer files doubles as the dialogs' temporary folder; CurrentTextureFile
// builds on it.
std::string TMainDialogHost::InstanceTempFolder() const { return form_.Document.Layers.RunFolder(); }

// EndSelectionChange runs only when the undo copy was actually pushed.
void TMainDialogHost::PushSelectionUndo() {
  // The dialog writes the mask file itself: the undo copy is all it asks.
  if (form_.Selection.PushSelectionUndo()) form_.Selection.EndSelectionChange();
}

void TMainDialogHost::SelectionFromMask(const TBitmap& mask, int threshold) {
  // The threshold is clamped before the narrowing cast, so 300 becomes 255 and -5 becomes 0
  // instead of wrapping.
  form_.Selection.MaskArrayFromBitmap(mask, uint8_t(std::clamp(threshold, 0, 255)));
}

void TMainDialogHost::LoadLayerBitmap(bool sideBySide, int layer, TBitmap& bitmap) {
  form_.Document.Layers.LoadLayerBitmap(sideBySide, layer, bitmap);
}

void TMainDialogHost::SaveLayerBitmap(int layer, TBitmap& bitmap) { form_.Document.Layers.SaveLayerBitmap(layer, bitmap); }

void TMainDialogHost::PushUndo(int layer) { form_.Document.PushUndo(layer); }

void TMainDialogHost::RefreshPicture(bool activate) { form_.Document.Compositor.RefreshPicture(activate); }

void TMainDialogHost::SetPictureUnchanged(bool value) { form_.Document.SetPictureUnchanged(value); }

// --- The main windows --------------------------------------------------------------------------

void TMainDialogHost::SetMainWindowsEnabled(bool enabled) {
  // The main window's own controls go off; windows it owns (the dialog, the
  // Gradients and Texture windows) stay usable, so the window itself is not
  // disabled as a whole.
  for (QObject* child : form_.children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Only child widgets that are not top-level windows are switched. Owned windows are children
    // too, but they are skipped here.
    if (w && !w->isWindow()) w->setEnabled(enabled);
  }
  // Form22 and RollUp follow the same enabled state whenever they exist.
  if (form_.Form22) form_.Form22->setEnabled(enabled);
  if (form_.RollUp) form_.RollUp->setEnabled(enabled);
}

void TMainDialogHost::DisableMainWindows() {
  // disabled_ records that a dialog is holding the main windows off, and the selection outline's
  // timer stops along with them.
  disabled_ = true;
  SetMainWindowsEnabled(false);
  if (form_.Timer_Selections) form_.Timer_Selections->stop();
}

void TMainDialogHost::EnableMainWindows() {
  disabled_ = false;
  SetMainWindowsEnabled(true);
  // Bars and menus that were off without a picture stay off.
  form_.ReapplyEditorUIState();
  // The marching outline comes back only with a selection to outline.
  if (form_.Timer_Selections && form_.Document.State.SelectionActive && !form_.Timer_Selections->isActive())
    form_.Timer_Selections->start();
  // The menus were off while the dialog ran: their items take the state the
  // dialog left ("Undo" after its step, above all).
  form_.UpdateCommands();
  // Activation comes last, once the controls and command states have been restored.
  form_.ActivateMainForm();
}

QWidget* TMainDialogHost::MainWindow() { return &form_; }

QCursor TMainDialogHost::ProgramCursor(int slot) const { return ToolCursor(slot); }

// Adjust and Scale both use the same fixed flags, so here they behave identically.
void TMainDialogHost::AdjustFormToScreen(QWidget* form, int designWidth, int designHeight) {
  ::AdjustFormToScreen(form, designWidth, designHeight, true, false);
}

void TMainDialogHost::ScaleFormToScreen(QWidget* form, int designWidth, int designHeight) {
  ::AdjustFormToScreen(form, designWidth, designHeight, true, false);
}

void TMainDialogHost::ShowToolWindow(QWidget* window, const std::string& section) {
  ShowToolWindowAtRememberedPlace(window, section);
}

TGradientsWindow* TMainDialogHost::GradientsWindow() { return form_.gradientform; }
TTextureWindow* TMainDialogHost::TextureWindow() { return form_.form18; }

// --- Colours, folders, settings ----------------------------------------------------------------

TColor TMainDialogHost::CurrentColor() const { return form_.Document.State.CurrentColor; }

// With the side panel present, the colour goes through the panel's setter; without it, the state's
// colour is written directly.
void TMainDialogHost::SetCurrentColor(TColor color) {
  if (form_.PaintPanel) {
    form_.PaintPanel->SetCurrentColor(color);
  } else {
    form_.Document.State.CurrentColor = color;
  }
}

// Without the side panel, the colour is not recorded anywhere.
void TMainDialogHost::AddRecentColor(TColor color) {
  if (form_.PaintPanel) form_.PaintPanel->AddRecentColor(color);
}

// held is static. With preset false, the dialog opens on the colour from the previous run
// (initially 0) rather than on color. On cancel, color is left unchanged.
bool RunColorDialog1(TFormMain_Vardo& form, TColor& color, bool preset) {
  // The colour the dialog holds; the program has one main window.
  static TColor held = 0;
  if (preset) held = color;
  if (!ChooseColorDialog(held, &form)) return false;
  color = held;
  return true;
}

// The host always presets, so the dialog starts on the caller's colour.
bool TMainDialogHost::ChooseColor(TColor& color) { return RunColorDialog1(form_, color, true); }

void TMainDialogHost::TexturePanelChanged(const TBitmap& preview, int minIndex, int maxIndex, int index,
                                          int sizePercent, int categoryIndex, const std::string& category) {
  if (form_.PaintPanel)
    form_.PaintPanel->TexturePanelChanged(preview, minIndex, maxIndex, index, sizePercent, categoryIndex, category);
}

void TMainDialogHost::TextureCategoriesListed(const std::vector<std::string>& categories) {
  if (form_.PaintPanel) form_.PaintPanel->TextureCategoriesListed(categories);
}

std::string TMainDialogHost::CurrentTextureFile() const {
  // The file name is appended directly, so the run folder string must already end with its
  // separator. A set ActualTextureFile takes precedence.
  return ActualTextureFile.empty() ? InstanceTempFolder() + "actualtexture.bmp" : ActualTextureFile;
}
// The leading :: selects the global folder variables over these member functions of the same name.
std::string TMainDialogHost::TexturesFolder() const { return ::TexturesFolder; }
std::string TMainDialogHost::LastTextureFolder() const { return form_.Settings.LastFolder_Texture; }
void TMainDialogHost::SetLastTextureFolder(const std::string& folder) { form_.Settings.LastFolder_Texture = folder; }
std::string TMainDialogHost::GradientPresetsFolder() const { return ::GradientPresetsFolder; }
std::string TMainDialogHost::TempBaseFolder() const { return ::TempBaseFolder; }
std::string TMainDialogHost::LastGradientFolder() const { return form_.Settings.LastFolder_Gradients; }
void TMainDialogHost::SetLastGradientFolder(const std::string& folder) { form_.Settings.LastFolder_Gradients = folder; }

void TMainDialogHost::ReadPictureFile(TBitmap& bitmap, const std::string& fileName) {
  ::LoadPictureIntoBitmap(bitmap, fileName);
}

std::string TMainDialogHost::ChoosePictureFile(QWidget* parent) {
  TOpenPictureDialog dialog(parent, FileDialogDirectory().toStdString(), OpenPictureMask());
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.exec();
  const std::vector<std::string> files = dialog.ChosenFiles();
  // A cancelled dialog leaves no chosen files, which gives an empty name; otherwise only the first
  // chosen file is returned.
  return files.empty() ? std::string() : files.front();
}

std::vector<std::string> TMainDialogHost::PictureExtensions() const { return PictureReadExtensions; }
std::string TMainDialogHost::OpenPictureDialogFileName() const { return form_.OpenPictureDialogFileName; }
std::string TMainDialogHost::RunOpenPictureDialog() { return form_.RunOpenPictureDialog(); }

int TMainDialogHost::ReadSettingInteger(const std::string& section, const std::string& name, int def) {
  return ::ReadSettingInteger(section, name, def);
}

void TMainDialogHost::WriteSettingInteger(const std::string& section, const std::string& name, int value) {
  ::WriteSettingInteger(section, name, value);
}

// The shared instance once the main window made it; before that the pixel
// library's own (all instances act alike), never a shared one made here.
Tmypix& TMainDialogHost::PixelLib() { return Pix(); }

// --- Queries and commands ----------------------------------------------------------------------

bool TMainDialogHost::InputQueryValue(TDialogQuery& query) {
  // On cancel query.Value is untouched; on success only Value is copied back.
  TInputQueryOptions o = ToOptions(query);
  if (!::InputQueryValue(o)) return false;
  query.Value = o.Value;
  return true;
}

bool TMainDialogHost::InputQueryTwoValues(TDialogQuery& a, TDialogQuery& b) {
  TInputQueryOptions oa = ToOptions(a), ob = ToOptions(b);
  if (!::InputQueryTwoValues(oa, ob, false, 1.0)) return false;
  a.Value = oa.Value;
  b.Value = ob.Value;
  return true;
}

bool TMainDialogHost::InputQuerySliders(TDialogQuery& a, TDialogQuery& b, TDialogQuery& c) {
  TInputQueryOptions oa = ToOptions(a), ob = ToOptions(b), oc = ToOptions(c);
  // Nothing is copied back into a, b or c. Values reach the caller only through the queries'
  // OnChange callbacks.
  return ::InputQuerySliders(oa, ob, oc);
}

// Returns false when there is no command table, as well as when Run fails.
bool TMainDialogHost::RunMainCommand(const std::string& name) { return form_.Commands && form_.Commands->Run(name); }

bool TMainDialogHost::MainCommandWired(const std::string& name) const {
  return form_.Commands && form_.Commands->Wired(name);
}

void TMainDialogHost::LoadObjectClipboard(TBitmap& object) { ::LoadObjectClipboard(object); }

void TMainDialogHost::SaveObjectClipboard(const TBitmap& object) {
  ::SaveObjectClipboard(object);
  // The menus are updated after the save so they reflect the new object clipboard.
  form_.UpdateCommands();
}

void TMainDialogHost::ShowCurrentObject(TBitmap& object) { form_.ShowCurrentObject(object); }

// --- The Filters menu ----------------------------------------------------------------------------

void TFormMain_Vardo::OpenFiltersDialog(int code) {
  // Only one filters dialog (Form23) can be open at a time, and only with a project; the host is
  // created once and kept.
  if (Form23 || !Document.State.ProjectLoaded) return;
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  auto* dialog = new TFiltersDialog(*DialogHost, this);
  // Working copies that could not be made were reported; nothing opens.
  if (!dialog->Ready()) {
    delete dialog;
    return;
  }
  // Form23 is set only after Ready succeeds, so a failed dialog never blocks the next attempt.
  Form23 = dialog;
  DialogHost->AddRecentColor(Document.State.CurrentColor);
  dialog->LoadZoomSetting();
  dialog->ShowEffect(code);
  // Pending events are handled before returning, which lets the new dialog appear immediately.
  QCoreApplication::processEvents();
}

// --- The Exposure and Color menus ---------------------------------------------------------------

void TFormMain_Vardo::OpenAdjustDialog(int code) {
  // The adjustment dialog refuses to open while either dialog is already open.
  if (Form20 || Form23 || !Document.State.ProjectLoaded) return;
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  auto* dialog = new TRegulationsDialog(*DialogHost, this);
  if (!dialog->Ready()) {
    delete dialog;
    return;
  }
  Form20 = dialog;
  dialog->LoadSettings();
  dialog->ShowAdjustment(code);
  QCoreApplication::processEvents();
}

void TMainDialogHost::ReportUnexpectedError(const std::string& message) { LogException(message); }

void TFormMain_Vardo::OpenAdjustDialogWithPickedColor(int code) {
  // The side panel's readout swatch: the view's pixel under the mouse.
  const TColor picked = PaintPanel ? PaintPanel->Shape3->Color() : Document.State.CurrentColor;
  const TColor before = Document.State.CurrentColor;
  OpenAdjustDialog(code);
  // Stops only when no adjustment dialog exists. A dialog that was already open still receives the
  // picked colour below.
  if (!Form20) return;
  // The current colour becomes the picked one only after the dialog exists; before still holds the
  // previous colour.
  DialogHost->SetCurrentColor(picked);
  if (code == acCalibrateColors) {
    // The grey target is the channel average: picked (200, 100, 30) sums to 330, giving 110, so
    // Shape3 becomes (110, 110, 110).
    const auto g = uint8_t((GetRValue(picked) + GetGValue(picked) + GetBValue(picked)) / 3);
    Form20->Shape2->SetColor(picked);
    Form20->Shape3->SetColor(RGB(g, g, g));
  } else {
    // For other codes, Shape3 shows the colour that was current before the pick and Shape2 shows
    // the picked colour.
    Form20->Shape3->SetColor(before);
    Form20->Shape2->SetColor(picked);
  }
  // The preview is redrawn once both swatches hold their new colours.
  Form20->RefreshPreview();
}

void TFormMain_Vardo::OpenCloneSourceWindow() {
  // The project check belongs to the command; ShowCloneSourceWindow itself opens without one.
  if (!Document.State.ProjectLoaded) return;
  ShowCloneSourceWindow();
}

void TFormMain_Vardo::ShowCloneSourceWindow() {
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  // The window is created once and reused; each call shows it and brings it to the front.
  if (!Form8) Form8 = new TCloneSourceWindow(*DialogHost, this);
  Form8->show();
  Form8->raise();
}

void TFormMain_Vardo::ShowGradientWindow() {
  // Nothing shows until CreateDialogWindows has created the window.
  if (gradientform) ShowToolWindowAtRememberedPlace(gradientform, TGradientsWindow::kSection);
}

void TFormMain_Vardo::CreateDialogWindows() {
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  // Made hidden, at their remembered places (the first time over the
  // middle of the main window), where they show when asked for.
  if (!gradientform) {
    gradientform = new TGradientsWindow(*DialogHost, this);
    DialogHost->PlaceNewToolWindow(gradientform, TGradientsWindow::kSection);
  }
  if (!form18) {
    form18 = new TTextureWindow(*DialogHost, this);
    DialogHost->PlaceNewToolWindow(form18, TTextureWindow::kSection);
  }
}

void TFormMain_Vardo::ConnectDialogCommands() {
  // Commands is dereferenced without a check, so it must exist before this runs.
  TMainCommands& c = *Commands;
  // Each menu family hands the chosen item's code to its opener.
  c.ConnectFamily(TCommandFamily::Filter, [this](int code) { OpenFiltersDialog(code); });
  c.ConnectFamily(TCommandFamily::Adjustment, [this](int code) { OpenAdjustDialog(code); });
  c.Connect("RemoveColorCast1", [this] { OpenAdjustDialogWithPickedColor(acCalibrateColors); });
  c.Connect("ReplaceColor1", [this] { OpenAdjustDialogWithPickedColor(acColorReplacement); });
  c.Connect("MenuGradienti1", [this] {
    // Until CreateDialogWindows has run, this item does nothing.
    if (!gradientform || !DialogHost) return;
    DialogHost->ShowToolWindow(gradientform, TGradientsWindow::kSection);
    gradientform->raise();
  });
  // The current colour's items for the gradient and the clone source are the
  // side panel's (ConnectPaintingCommands): they take the palette's colour.
  c.Connect("Ridefiniscioggetto1", [this] {
    // Each use creates a new window parented to the main window; the host is created first if
    // needed.
    if (!DialogHost) DialogHost = new TMainDialogHost(*this);
    (new TRedefineObjectWindow(*DialogHost, this))->show();
  });
}
