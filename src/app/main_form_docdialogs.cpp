// The document dialogs on the main window: their menu items, the one
// instance of each, and what they ask of the document.
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QCoreApplication>
#include <filesystem>

#include "app/canvas_tools.h"
#include "app/dialog_support.h"
#include "app/document_dialogs.h"
#include "app/form_scaling.h"
#include "app/main_form.h"
#include "app/main_services.h"
#include "app/paint_panel.h"
#include "app/palette_bitmap_save.h"
#include "app/picture_load_save.h"
#include "app/source_metadata.h"
#include "imageio/imaging_io.h"
#include "app/picture_open_save.h"
#include "app/program_folders.h"
#include "app/retouch_operations.h"
#include "app/screen_info.h"
#include "app/shell_utils.h"
#include "app/value_queries.h"
#include "app/work_area_commands.h"
#include "dialogs/new_picture_dialog.h"
#include "dialogs/print_picture_dialog.h"
#include "dialogs/resize_dialog.h"
#include "dialogs/save_picture_dialog.h"
#include "dialogs/splash_form.h"
#include "dialogs/task_wizard_form.h"
#include "dialogs/radio_group.h"
#include "dialogs/quick_fix_frame.h"
#include "dialogs/gradients_window.h"
#include "dialogs/lslider.h"
#include "pixel/bitmap_editor.h"
#include "pixel/pixlib.h"
#include "platform/bitmap_qimage.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_placement.h"

namespace fs = std::filesystem;

// The task wizard's question when no picture is open.
inline constexpr const char* kNoPictureLoadedQuestion =
    "There are no pictures loaded in the editor, do you want to load a new one?";

namespace {

// A window that was closed is released a moment later: it no longer counts
// as the open one.
template <typename T>
bool IsOpen(const QPointer<T>& window) {
  // QPointer becomes null once the window object is deleted, so this is true only for a live
  // window that is not hidden; a window that is hidden but not yet released counts as closed, and
  // the callers then make a new one.
  return window && !window->isHidden();
}

}  // namespace

// --- What the document dialogs see of the main window ------------------------------------------

int TMainDocumentDialogHost::PictureDpiX() const { return form_.Document.State.PictureDPI.X; }
int TMainDocumentDialogHost::PictureDpiY() const { return form_.Document.State.PictureDPI.Y; }

// Both axes are replaced together with one TPictureDPI value.
void TMainDocumentDialogHost::SetPictureDpi(int x, int y) { form_.Document.State.PictureDPI = TPictureDPI{x, y}; }

void TMainDocumentDialogHost::UpdateCaption() { form_.UpdateCaption(); }

// Image layers are numbered from 1 to ImageLayerCount; any other number, 0 included, is ignored
// without a word. The layer store is resized first, then the document state's record of the size
// is set to match, so both always hold the same width and height.
void TMainDocumentDialogHost::ResizeLayer(int layer, int width, int height) {
  TDocumentState& state = form_.Document.State;
  if (layer < 1 || layer > state.ImageLayerCount) return;
  form_.Document.Layers.ResizeLayer(layer, width, height, true);
  state.ImageLayers[size_t(layer)].Width = width;
  state.ImageLayers[size_t(layer)].Height = height;
}

// Only the state's record moves; the layer store is not called, and an out-of-range layer number
// leaves everything as it was.
void TMainDocumentDialogHost::SetImageLayerPosition(int layer, int x, int y) {
  TDocumentState& state = form_.Document.State;
  if (layer < 1 || layer > state.ImageLayerCount) return;
  state.ImageLayers[size_t(layer)].X = x;
  state.ImageLayers[size_t(layer)].Y = y;
}

int TMainDocumentDialogHost::TextLayerCount() const { return form_.Document.State.TextLayerCount; }

// Text layers are numbered from 1 to TextLayerCount; outside that range a default TPoint is
// returned instead of reading the array.
TPoint TMainDocumentDialogHost::TextLayerPosition(int layer) const {
  const TDocumentState& state = form_.Document.State;
  if (layer < 1 || layer > state.TextLayerCount) return {};
  return {state.TextLayers[size_t(layer)].X, state.TextLayers[size_t(layer)].Y};
}

void TMainDocumentDialogHost::SetTextLayerPosition(int layer, int x, int y) {
  TDocumentState& state = form_.Document.State;
  if (layer < 1 || layer > state.TextLayerCount) return;
  state.TextLayers[size_t(layer)].X = x;
  state.TextLayers[size_t(layer)].Y = y;
}

void TMainDocumentDialogHost::PictureSizeChanged() { form_.Document.PictureSizeChanged(); }

// The centre uses integer halves: for a 801 by 600 picture the zoom is centred on (400, 300),
// keeping the current ZoomFactor, and ShowZoom then brings the display up to date.
void TMainDocumentDialogHost::ZoomAtPictureCentre() {
  const TDocumentState& state = form_.Document.State;
  form_.Zoom.ZoomAt(state.PictureWidth / 2, state.PictureHeight / 2, state.ZoomFactor, form_.ViewSource());
  form_.Zoom.ShowZoom();
}

void TMainDocumentDialogHost::BusyCursor(bool busy) { form_.BusyCursor(busy); }
void TMainDocumentDialogHost::ReportUnexpectedError(const std::string& message) { LogException(message); }

// The two queries are converted to options and asked together, linked by ratio; only when the
// query succeeds are both values copied back, so a cancelled query leaves first and second as they
// were.
bool TMainDocumentDialogHost::InputQueryTwoLinkedValues(TDialogQuery& first, TDialogQuery& second, double ratio) {
  TInputQueryOptions a = ToOptions(first), b = ToOptions(second);
  if (!::InputQueryTwoValues(a, b, true, ratio)) return false;
  first.Value = a.Value;
  second.Value = b.Value;
  return true;
}

bool TMainDocumentDialogHost::ParkCurrentProject() { return form_.Document.ParkCurrentProject(); }

// Both the picture's file name and its source file become fileName, and the same dpi is set on
// both axes. The DPI and the saved flag are set before NewProjectFromBitmap is called.
void TMainDocumentDialogHost::NewProjectFromBitmap(const TBitmap& bitmap, const std::string& fileName, int dpi) {
  ::PictureFileName = fileName;
  ::SourcePictureFile = fileName;
  form_.Document.State.PictureDPI = TPictureDPI{dpi, dpi};
  form_.Document.State.PictureSaved = true;
  form_.Document.NewProjectFromBitmap(bitmap);
}

int TMainDocumentDialogHost::ScreenPixelsPerInch() const { return ScreenInfo().PixelsPerInch; }

std::string TMainDocumentDialogHost::PictureFileName() const { return ::PictureFileName; }
void TMainDocumentDialogHost::SetPictureFileName(const std::string& fileName) { ::PictureFileName = fileName; }
std::string TMainDocumentDialogHost::SourcePictureFileName() const { return ::SourcePictureFile; }

// Example: with layers, LayersUnsaved becomes true and PictureSaved false; without layers,
// LayersUnsaved is false and PictureSaved true.
void TMainDocumentDialogHost::PictureFileSaved(const std::string& fileName) {
  TDocument& document = form_.Document;
  TDocumentState& state = document.State;
  ::PictureFileName = fileName;
  // A flat file does not keep the layers: the project stays unsaved until a
  // project file holds them.
  state.LayersUnsaved = state.HasLayers();
  state.PictureSaved = !state.LayersUnsaved;
}

void TMainDocumentDialogHost::SetPictureSaved(bool saved) { form_.Document.State.PictureSaved = saved; }

// CurrentProject counts from 1 while the captions count from 0, so project 1 names caption 0. A
// project outside the caption list changes no caption, but TabsChanged is still called.
void TMainDocumentDialogHost::ShowPictureFileNameOnTab() {
  TDocument& document = form_.Document;
  const int tab = document.State.CurrentProject - 1;
  if (tab >= 0 && size_t(tab) < document.TabCaptions.size())
    document.TabCaptions[size_t(tab)] = TabCaptionFor(::PictureFileName);
  form_.TabsChanged();
}

std::string TMainDocumentDialogHost::OpenableFileMask() const { return ::OpenableFileMask; }

// The shortened text comes back through the out parameter of ShortenTextToWidth; path itself is
// left untouched.
std::string TMainDocumentDialogHost::ShortenPathToWidth(const QFontMetrics& metrics, const std::string& path,
                                                        int width) const {
  std::string shortened;
  ShortenTextToWidth(&metrics, path, width, shortened, 0);
  return shortened;
}

void TMainDocumentDialogHost::SavePaletteBitmap(TBitmap& bitmap, const std::string& fileName, TImagingIO& io,
                                                bool dither) {
  ::SavePaletteBitmap(bitmap, fileName, io, dither);
}

// The metadata comes from sourceFile; targetFile is used only in the message. An empty result
// means nothing was lost, otherwise the lost part is wrapped into a message naming the target
// file.
std::string TMainDocumentDialogHost::CopyJpegMetadata(const std::string& sourceFile, const std::string& targetFile,
                                                      TImagingIO& writer, const TBitmap& bitmap) {
  const std::string lost = CopyJpegMetadataOf(sourceFile, writer.Params(), bitmap, kSoftwareText);
  return lost.empty() ? lost : CameraDataLostText(targetFile, lost);
}

void TMainDocumentDialogHost::ReduceToOptimalPalette(TBitmap& bitmap) { ::ReduceToOptimisedPalette(bitmap, 8); }

// A load that throws a std::exception, or one that leaves the bitmap empty, is reported as false;
// the exception is not passed on.
bool TMainDocumentDialogHost::ReadPicture(TBitmap& bitmap, const std::string& fileName) {
  try {
    ::LoadPictureIntoBitmap(bitmap, fileName);
    return !bitmap.Empty();
  } catch (const std::exception&) {
    return false;
  }
}

TColor TMainDocumentDialogHost::InterfaceColor() const { return ::InterfaceColor; }

void TMainDocumentDialogHost::ShellOpen(const std::string& target) { ShellOpenHidden(target); }

// The help index is index.htm in the help folder under the program folder.
std::string HelpIndexPath() { return (fs::path(::ProgramFolder) / "help" / "index.htm").string(); }

void OpenMakerPage() { ShellOpenHidden(kHomePageAddress); }

std::string TMainDocumentDialogHost::HelpIndexFile() const { return HelpIndexPath(); }

std::string TMainDocumentDialogHost::WizardsFolder() const { return ::WizardsFolder; }

// --- The windows ---------------------------------------------------------------------------------

TDocumentDialogs::TDocumentDialogs(TFormMain_Vardo& form) : QObject(&form), Host(form), form_(form) {
  // The gradient loader does nothing while the main window has no gradients window.
  LoadGradient = [this](const std::string& startFolder) {
    if (form_.gradientform) form_.gradientform->LoadButtonClick(startFolder);
  };
}

TDocumentDialogs::~TDocumentDialogs() = default;

// Nothing opens without a loaded project. The shared DialogHost on the main window is made on
// first need. The page is set on every call, so an already open window also switches to the asked
// page.
void TDocumentDialogs::OpenResizeDialog(int page) {
  if (!form_.Document.State.ProjectLoaded) return;
  if (!form_.DialogHost) form_.DialogHost = new TMainDialogHost(form_);
  const bool made = !IsOpen(Form28);
  if (made) Form28 = new TResizeDialog(*form_.DialogHost, Host, &form_);
  Form28->ShowPage(page);
  Form28->show();
  // A new window opens centred; one already open stays where the user put it.
  if (made) CentreWindowOnScreen(Form28, &form_);
  Form28->raise();
}

// Unlike the other dialogs this opens with no project loaded. An open window is only raised,
// whatever modal says. The modal path returns straight after ShowModal and is never centred; the
// modeless one runs FormShow before show and is centred on the main window.
void TDocumentDialogs::OpenNewPictureDialog(bool modal) {
  if (!form_.DialogHost) form_.DialogHost = new TMainDialogHost(form_);
  if (IsOpen(Form19)) {
    Form19->raise();
    return;
  }
  Form19 = new TNewPictureDialog(*form_.DialogHost, Host, &form_);
  if (modal) {
    Form19->ShowModal();
    return;
  }
  Form19->FormShow();
  Form19->show();
  CentreWindowOn(Form19, &form_);
}

// The pending interactive layer resize is committed before the composite is taken, so the preview
// shows the layers at their final size. The preview is refreshed on every call, also for a window
// that already exists.
void TDocumentDialogs::OpenPrintDialog() {
  TDocumentState& state = form_.Document.State;
  if (!state.ProjectLoaded) return;
  form_.Document.Layers.CommitLayerResize();
  if (!form_.DialogHost) form_.DialogHost = new TMainDialogHost(form_);
  // Made when there is none: a closed print window releases itself.
  const bool made = !Form26;
  if (made) Form26 = new TPrintPictureDialog(*form_.DialogHost, Host, &form_);
  // With layers the dialog host's composite is printed, otherwise the background bitmap.
  const TBitmap& picture = state.HasLayers() ? form_.DialogHost->Composite() : *state.Background;
  Form26->ShowPrintPreview(picture);
  if (made) CentreWindowOnScreen(Form26, &form_);
  Form26->raise();
}

// No second save window opens while one is shown. The picture, composite or background, is written
// to the instance temp folder before the window is made; if that write throws, the error is logged
// and no window opens.
void TDocumentDialogs::OpenSaveDialog() {
  TDocumentState& state = form_.Document.State;
  if (!state.ProjectLoaded || IsOpen(Form5)) return;
  if (!form_.DialogHost) form_.DialogHost = new TMainDialogHost(form_);
  const TBitmap& picture = state.HasLayers() ? form_.DialogHost->Composite() : *state.Background;
  try {
    picture.SaveToFile(form_.DialogHost->InstanceTempFolder() + kSaveBitmapName);
  } catch (const std::exception& e) {
    LogException(e);
    return;
  }
  Form5 = new TSavePictureDialog(*form_.DialogHost, Host, &form_);
  Form5->FormShow();
  Form5->show();
  CentreWindowOnScreen(Form5, &form_);
}

void TDocumentDialogs::OpenAbout() { ShowAbout(::InterfaceColor, OpenMakerPage, &form_); }

// --- The Quick Fix panel ------------------------------------------------------------------------

void TFormMain_Vardo::QuickFixWizard1Click() {
  // The panel is made once and kept in DocDialogs. Its sliders get the interface colour at 70
  // percent per channel, so (200, 100, 50) becomes (140, 70, 35). Each opening resets the
  // strengths to defaults, and SettleLayout runs before the preview is loaded and fitted to the
  // panel's preview size.
  if (!Document.State.ProjectLoaded) return;
  TQuickFix_Frame*& panel = DocDialogs->QuickFixPanel;
  if (!panel) {
    QWidget* area = findChild<QWidget*>("Panel_PictureArea");
    const int screenHeight = ScreenInfo().Height;
    panel = new TQuickFix_Frame(screenHeight, area ? area : centralWidget());
    if (area && area->layout()) area->layout()->addWidget(panel);  // at the right edge
    // On screens taller than 700 pixels the preview is grown by 100.
    if (screenHeight > 700) panel->GrowPreview(100);
    ApplyInterfaceColors(panel);
    const TColor c = ::InterfaceColor;
    const TColor sliderColor = RGB(Round(GetRValue(c) * 0.7), Round(GetGValue(c) * 0.7), Round(GetBValue(c) * 0.7));
    for (TLSlider* slider : panel->Sliders()) slider->SetSliderColor(sliderColor);
    panel->OnSuggest = [this](QObject*) { SuggestQuickFix(); };
    panel->OnApply = [this](QObject*) { ApplyQuickFix(); };
    panel->OnClose = [this](QObject*) { QuickFixClosed(); };
    panel->OnChange = [this](QObject*, int) { PreviewQuickFix(); };
  }
  panel->SetStrengths({});
  panel->show();
  SettleLayout();
  LoadQuickFixPreview();
  PreviewQuickFix();
  Document.Compositor.RefreshPicture(true);
}

// The preview base is the current image layer, converted to 24 bit, when layers exist and one is
// chosen; otherwise it is a copy of the background. It is fitted into the preview box on white and
// stored as the base that every preview starts from.
void TFormMain_Vardo::LoadQuickFixPreview() {
  TQuickFix_Frame* panel = DocDialogs ? DocDialogs->QuickFixPanel : nullptr;
  TDocumentState& s = Document.State;
  if (!panel || !s.ProjectLoaded || !s.Background) return;
  TBitmap picture;
  if (s.ImageLayerCount > 0 && s.CurrentImageLayer > 0) {
    Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, picture);
    picture.SetPixelFormat(pf24bit);
  } else {
    picture.Assign(*s.Background);
  }
  Pix().FitIntoBox(picture, panel->PreviewWidth(), panel->PreviewHeight(), false, clWhite);
  panel->SetPreviewBase(picture);
}

// The base is restored first, so each preview applies the current strengths to the untouched
// picture and changes never add up.
void TFormMain_Vardo::PreviewQuickFix() {
  TQuickFix_Frame* panel = DocDialogs ? DocDialogs->QuickFixPanel : nullptr;
  if (!panel) return;
  panel->RestorePreviewBase();
  TQuickFix_Frame::TStrengths s = panel->Strengths();
  Tbitmapeditor editor;
  TBitmap& preview = panel->PreviewPicture();
  editor.QuickFixWithSettings(preview, WholeArea(preview), false, false, s.HistoStretch, s.Gamma, s.Contrast,
                              s.Saturation, s.ColorCast, s.SmartFlash, s.ReduceHilights);
  panel->ShowPreview();
}

// Works on a freshly restored base starting from default strengths, with the third argument true
// instead of false; the resulting strengths are then handed to the sliders.
void TFormMain_Vardo::SuggestQuickFix() {
  TQuickFix_Frame* panel = DocDialogs ? DocDialogs->QuickFixPanel : nullptr;
  if (!panel) return;
  panel->RestorePreviewBase();
  TQuickFix_Frame::TStrengths s;
  Tbitmapeditor editor;
  TBitmap& preview = panel->PreviewPicture();
  editor.QuickFixWithSettings(preview, WholeArea(preview), true, false, s.HistoStretch, s.Gamma, s.Contrast,
                              s.Saturation, s.ColorCast, s.SmartFlash, s.ReduceHilights);
  panel->ShowPreview();
  // The proposed strengths go to the sliders without another preview.
  panel->SetStrengths(s);
}

// The undo step is pushed before any pixel changes: for the current image layer, or for the
// background (0) when there are no layers or none is chosen. The same strengths as the preview are
// applied to the full-size picture, and the sliders go back to defaults afterwards.
void TFormMain_Vardo::ApplyQuickFix() {
  TQuickFix_Frame* panel = DocDialogs ? DocDialogs->QuickFixPanel : nullptr;
  TDocumentState& state = Document.State;
  if (!panel || !state.ProjectLoaded) return;
  const int layer = state.ImageLayerCount > 0 ? state.CurrentImageLayer : 0;
  Document.PushUndo(layer);
  TQuickFix_Frame::TStrengths s = panel->Strengths();
  const auto correct = [&](TBitmap& picture) {
    Tbitmapeditor editor;
    editor.QuickFixWithSettings(picture, WholeArea(picture), false, false, s.HistoStretch, s.Gamma, s.Contrast,
                                s.Saturation, s.ColorCast, s.SmartFlash, s.ReduceHilights);
  };
  // With a selection the change survives only inside it.
  TBitmap mask;
  if (state.SelectionActive) LoadMaskPicture(Selection.MaskFileName(), mask);
  // A selection whose mask cannot be loaded, or loads empty, does not restrict the change: the
  // whole picture is corrected.
  const bool restore = state.SelectionActive && !mask.Empty();
  if (layer > 0) {
    TBitmap picture, unchanged;
    Document.Layers.LoadLayerBitmap(false, layer, picture);
    picture.SetPixelFormat(pf32bit);
    if (restore) unchanged.Assign(picture);
    correct(picture);
    if (restore)
      RestoreLayerOutsideSelection(unchanged, picture, mask, state.ImageLayers[size_t(layer)].X,
                                   state.ImageLayers[size_t(layer)].Y);
    Document.Layers.SaveLayerBitmap(layer, picture);
  } else {
    TBitmap unchanged;
    if (restore) unchanged.Assign(*state.Background);
    correct(*state.Background);
    // For the background the mask covers the whole picture, from (0, 0) to its width and height.
    if (restore) RestoreOutsideSelection(unchanged, *state.Background, mask, {0, 0, state.PictureWidth, state.PictureHeight});
    state.Background->Changed();
  }
  panel->SetStrengths({});
  Document.Compositor.RefreshPicture(true);
}

void TFormMain_Vardo::QuickFixClosed() {
  SettleLayout();
  Document.Compositor.RefreshPicture(true);
}

// A hidden or absent panel is left alone; a shown one gets a new base from the changed picture and
// a new preview.
void TFormMain_Vardo::QuickFixPictureChanged() {
  TQuickFix_Frame* panel = DocDialogs ? DocDialogs->QuickFixPanel : nullptr;
  if (!panel || panel->isHidden()) return;
  LoadQuickFixPreview();
  PreviewQuickFix();
}

// --- The task wizard ------------------------------------------------------------------------------

void TFormMain_Vardo::RunTask(int task) {
  // With no project the user may open a file or, on No, gets the modal new-picture dialog; the
  // wizard runs after either answer.
  if (!Document.State.ProjectLoaded) {
    if (MessageDlg(kNoPictureLoadedQuestion, mtConfirmation, mbYesNo) == mrYes)
      OpenFile1Click();
    else
      DocDialogs->OpenNewPictureDialog(true);
  }
  auto* wizard = new TTaskWizardForm(this);
  DocDialogs->TaskWizardForm = wizard;
  // The wizard's pictures are read through the host's ReadPicture; a failed read or a null
  // converted image returns false.
  wizard->SetTask(task, ::WizardsFolder, [this](QImage& image, const std::string& file) {
    TBitmap picture;
    if (!DocDialogs->Host.ReadPicture(picture, file)) return false;
    image = BitmapToQImage(picture);
    return !image.isNull();
  });
  const bool confirmed = wizard->Run();
  // Both choices are read before the wizard is deleted.
  const int recolor = wizard->RadioGroup_Recolor->ItemIndex(), redEye = wizard->RadioGroup_Redeye->ItemIndex();
  delete wizard;
  if (!confirmed) return;
  // The paint source is set through the side panel (made with the window),
  // so that the panel shows what the brush paints.
  TPaintPanel& panel = *PaintPanel;
  // The task number is the menu item's place in the list connected below; any task not named here
  // opens the Quick Fix panel.
  switch (task) {
    case wtRecolor:
      // Choice 1 of the recolour group sets up gradient replacement; any other index sets up
      // painting a colour. Both end with the paint brush pressed.
      if (recolor == 1) {
        // Retouch "Gradient replace" (its row brings up the Gradients
        // window) with the gradient in Hue & Saturation, its presets ready to load.
        if (!DialogHost) DialogHost = new TMainDialogHost(*this);
        panel.SetEditMode(psGradientReplace);
        if (gradientform) {
          DialogHost->ShowToolWindow(gradientform, TGradientsWindow::kSection);
          gradientform->ComboBox1->setCurrentIndex(pbmHueSat);
          gradientform->ComboBox1Change();
          if (DocDialogs->LoadGradient) DocDialogs->LoadGradient(::GradientPresetsFolder);
        }
      } else {
        // The colour painted in Hue & Saturation, the colours of a palette file at hand.
        panel.SetEditMode(psColor);
        panel.ComboBox_ColorBlendMode->setCurrentIndex(pbmHueSat);
        panel.SetBlendMode(pbmHueSat);
        panel.LoadPalette1Click();  // "Load Palette from file.."
      }
      PressToolButton(tcPaintBrush);
      break;
    case wtRedEye:
      panel.SetEditMode(psRedEye);
      // Choice 1 of the red-eye group selects the ellipse tool; any other index selects the paint
      // brush.
      PressToolButton(redEye == 1 ? tcEllipse : tcPaintBrush);
      break;
    case wtClone: PressToolButton(tcCloneBrush); break;
    default: QuickFixWizard1Click(); break;
  }
}

// --- The main window's items ---------------------------------------------------------------------

void TFormMain_Vardo::ConnectDocumentDialogCommands() {
  // The dialogs object is made here if it does not exist yet, before any command can use it.
  if (!DocDialogs) DocDialogs = new TDocumentDialogs(*this);
  TMainCommands& c = *Commands;
  // The same window serves both items: page 0 for Modifica1, page 1 for ResizeCanvas1.
  c.Connect("Modifica1", [this] { DocDialogs->OpenResizeDialog(0); });
  c.Connect("ResizeCanvas1", [this] { DocDialogs->OpenResizeDialog(1); });
  c.Connect("NewPicture1", [this] { DocDialogs->OpenNewPictureDialog(false); });
  c.Connect("PrintFile1", [this] { DocDialogs->OpenPrintDialog(); });
  c.Connect("About1", [this] { DocDialogs->OpenAbout(); });
  c.Connect("QuickFixWizard1", [this] { QuickFixWizard1Click(); });
  const char* tasks[4] = {"Recolorapicture1", "RemoveRedEye1", "Clone1", "QuickFixaPhoto1"};
  // Each item passes its place in the list, captured by value: "Clone1" runs task 2.
  for (int i = 0; i < 4; ++i) c.Connect(tasks[i], [this, i] { RunTask(i); });
  // The save dialog's style chooses between the platform's and our own.
  c.Connect("VardoStyle1", [this] { SaveDialogStyleClick(1); });
  c.Connect("Salvasufile1", [this] { Salvasufile1Click(); });
}

// DocDialogs is made here as well when it does not exist yet.
void TFormMain_Vardo::Salvasufile1Click() {
  // The save-dialog style chooses between our own window and the platform's.
  if (Settings.SaveDialogStyle != 0) {
    if (!DocDialogs) DocDialogs = new TDocumentDialogs(*this);
    DocDialogs->OpenSaveDialog();
  } else {
    SaveWithPlatformDialog(Document, SaveChooser);
  }
}
