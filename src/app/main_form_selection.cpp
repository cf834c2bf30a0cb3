// The main window's "Selection" menu and selection tool bar, and the canvas
// menu's work-area commands: each handler runs its command of
// selection_commands.h or work_area_rules.h on the document and redraws.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "app/canvas_tools.h"
#include "app/main_form.h"
#include "app/open_picture_dialog.h"
#include "app/picture_open_save.h"
#include "app/program_folders.h"
#include "app/value_queries.h"
#include "app/work_area_rules.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"

namespace {

// The picture-property items and their kinds.
struct TPropertyItem {
  // Name is the command the entry is connected to; Kind is the property handed to
  // SelectByPictureProperty when that command runs.
  const char* Name;
  int Kind;
};
// Each entry becomes one guarded command in the loop of ConnectSelectionCommands. Two names share
// spShadesOfGray, so "Makeaselectionfromcurrentproject1" does what "SelectPictureShadesofGray1"
// does, and "CurrentColor1" selects by the document's current colour.
constexpr TPropertyItem kPropertyItems[] = {
    {"SelectPictureContours1", spContours},     {"SelectPictureShadows1", spShadows},
    {"SelectPictureHilights1", spHilights},     {"SelectPictureMidtones1", spMidtones},
    {"SelectPictureShadesofGray1", spShadesOfGray}, {"SelectPictureSaturation1", spSaturation},
    {"SelectPictureFlatAreas1", spFlatAreas},   {"Red1", spRed},
    {"Green1", spGreen},                        {"Blue1", spBlue},
    {"Cyan1", spCyan},                          {"Magenta1", spMagenta},
    {"Yellow1", spYellow},                      {"CurrentColor1", spCurrentColor},
    {"Makeaselectionfromcurrentproject1", spShadesOfGray},
};

// The geometric selection drop-down's items, in their order.
constexpr const char* kGeometricItems[] = {"PencilFreeHand1", "Linear1",     "Arrow1",     "Elliptical1",
                                           "Rectangular1",    "RoundRectangular1", "RegPolygon1", "Bezier1"};

// The canvas menu's places of the work area.
struct TPlaceItem {
  // Place is handed to PlaceWorkArea together with the current work area and the picture size.
  const char* Name;
  TWorkAreaPlace Place;
};
// Each entry is connected in a loop of ConnectSelectionCommands to a handler that moves the work
// area to its place.
constexpr TPlaceItem kPlaceItems[] = {
    {"Center1", TWorkAreaPlace::Center},         {"CenterHorizontally2", TWorkAreaPlace::CenterHorizontally},
    {"CenterVertically2", TWorkAreaPlace::CenterVertically}, {"AligntoLeft1", TWorkAreaPlace::AlignLeft},
    {"AligntoRight1", TWorkAreaPlace::AlignRight},   {"AligntoTop1", TWorkAreaPlace::AlignTop},
    {"AligntoBottom1", TWorkAreaPlace::AlignBottom},
};

// Keeps a combo box of the tool bar to items chosen from its dropped-down
// list: the wheel and the keys that step through a closed list do nothing.
class TDropDownOnly : public QObject {
 public:
  using QObject::QObject;
  // Returning true swallows the event before the combo box sees it; returning false lets it
  // through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The wheel would step the current item without opening the list.
    if (event->type() == QEvent::Wheel) return true;
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // F4, Space and Alt+Down open the list, so they pass; Tab and Backtab pass so focus can
      // still leave. Any other key, such as the arrows, Home, End or a letter, would change the
      // item of the closed list and is swallowed.
      const bool opens = key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space ||
                         ((key->modifiers() & Qt::AltModifier) && key->key() == Qt::Key_Down);
      if (!opens && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return true;
    }
    // Mouse clicks and every other event reach the combo box as usual.
    return QObject::eventFilter(watched, event);
  }
};

// A file the command could not read or write is named with the reason;
// anything else is a fault of the program and goes to the error log.
void ReportSelectionCommandError(const std::exception& e) {
  // The exception's dynamic type decides the report: only the stream and graphic errors are shown
  // to the user, with their message.
  if (dynamic_cast<const EStreamError*>(&e) || dynamic_cast<const EInvalidGraphic*>(&e)) {
    ReportSelectionFailure(e.what());
  } else {
    LogException(e);
  }
}

}  // namespace

// A null combo box is ignored. The filter is parented to the combo box, so it is deleted with it;
// click focus keeps Tab from landing on it.
void KeepToDroppedDownList(QComboBox* combo) {
  if (!combo) return;
  combo->installEventFilter(new TDropDownOnly(combo));
  combo->setFocusPolicy(Qt::ClickFocus);
}

// Wires every selection and work-area command; it runs from ConnectPaintingCommands after the side
// panel exists.
void TFormMain_Vardo::ConnectSelectionCommands() {
  TMainCommands& c = *Commands;
  // Any change of the selection, from a command or elsewhere, resyncs the hide button and the mode
  // combo box.
  Selection.Changed = [this] { SelectionStateChanged(); };
  KeepToDroppedDownList(ComboBox_SelMode);

  const auto refresh = [this] {
    Document.RefreshPicture();
    UpdateCommands();
  };
  // Every command reports a file it could not read or write, in one box,
  // and keeps on; the selection stays as it was.
  const auto guarded = [this, refresh](std::function<void()> command) {
    // The command and refresh are captured by value, so the handler outlives this function's
    // locals.
    return [this, refresh, command] {
      if (!Document.State.ProjectLoaded) return;
      try {
        command();
      } catch (const std::exception& e) {
        BusyCursor(false);
        ReportSelectionCommandError(e);
      }
      BusyCursor(false);
      refresh();
    };
  };

  // One handler is shared by the menu item and its tool-bar button.
  const auto undo = guarded([this] { SelectionCommands.UndoSelection(); });
  const auto redo = guarded([this] { SelectionCommands.RedoSelection(); });
  c.Connect("UndoSelection", undo);
  c.Connect("SpeedButton_UndoSelection", undo);
  c.Connect("RedoSelection", redo);
  c.Connect("SpeedButton_RedoSelection", redo);
  // True is passed only when the selection mode is 1.
  c.Connect("SelectAll1", guarded([this] { SelectionCommands.SelectAll(SelectionMode() == 1); }));
  c.Connect("SpeedButton_HideSelection", [this] { HideSelectionClick(); });
  // The menu item flips the tool-bar button first, because HideSelectionClick reads the button's
  // checked state to choose what to do.
  c.Connect("Disattiva1", [this] {
    QAction* button = Commands->Action("SpeedButton_HideSelection");
    button->setChecked(!button->isChecked());
    HideSelectionClick();
  });
  // Without an active selection the command only redraws.
  const auto invert = guarded([this] {
    if (Document.State.SelectionActive) SelectionCommands.InvertSelection();
  });
  c.Connect("Inverti1", invert);
  c.Connect("SpeedButton_InvertSelection", invert);
  // Feathering is not wrapped in guarded; FeatherSelectionClick does its own checks and catching.
  c.Connect("Applicasfumatura1", [this] { FeatherSelectionClick(); });
  c.Connect("SpeedButton_Feather", [this] { FeatherSelectionClick(); });
  c.Connect("FillHoles1", guarded([this] { SelectionCommands.FillSelectionHoles(); }));
  c.Connect("FittoWorkArea1", guarded([this] { SelectionCommands.FitToWorkArea(); }));
  c.Connect("SelectCurrentLayerMask1", guarded([this] { SelectionCommands.SelectCurrentLayerMask(); }));
  // The kind is copied into each handler, so every item keeps its own property after the loop
  // ends.
  for (const TPropertyItem& item : kPropertyItems)
    c.Connect(item.Name, guarded([this, kind = item.Kind] {
                // The busy cursor is turned off by guarded, also when the selection fails.
                BusyCursor(true);
                // The view's source picture is used when there is one, else the document's
                // background.
                const TBitmap* shown = ViewSource();
                SelectionCommands.SelectByPictureProperty(kind, shown ? *shown : *Document.State.Background,
                                                          Document.State.CurrentColor);
              }));
  // True asks for a black-and-white import; the tool-bar button imports that way too.
  c.Connect("AsBlackWhiteSelection1", [this] { ImportSelectionClick(true); });
  c.Connect("SpeedButton_ImportSelection", [this] { ImportSelectionClick(true); });
  c.Connect("AsGrayScaleSelection1", [this] { ImportSelectionClick(false); });
  c.Connect("Salva1", [this] { SaveSelectionClick(); });
  // Unlike the guarded commands, this one only updates the command states and does no redraw.
  c.Connect("SavetoMemory1", [this] {
    SelectionCommands.SaveToMemory();
    UpdateCommands();
  });
  c.Connect("ReadfromMemory1", guarded([this] { SelectionCommands.LoadFromMemory(); }));
  c.Connect("EditSelectioninaNewProject1", [this] { SelectionToNewProjectClick(); });

  // The geometric selection shapes: the checked item names the tool.
  for (int i = 0; i < 8; ++i)
    c.Connect(kGeometricItems[i], [this, i] {
      // The chosen item is checked first because GeomSelectionsClick looks for the checked item;
      // its index in kGeometricItems is the number GeometricSelectionTool receives, so that
      // array's order matters.
      if (QAction* item = Commands->Action(kGeometricItems[i])) item->setChecked(true);
      GeomSelectionsClick();
    });
  // The button uses whichever shape item is already checked.
  c.Connect("SpeedButton_GeomSelections", [this] { GeomSelectionsClick(); });

  // The canvas menu's work-area commands.
  for (const TPlaceItem& item : kPlaceItems)
    c.Connect(item.Name, [this, place = item.Place] {
      const TDocumentState& s = Document.State;
      SetWorkArea(PlaceWorkArea(place, s.WorkArea, s.PictureWidth, s.PictureHeight));
    });
  // Both commands ask for the amounts; true grows the work area, false shrinks it.
  c.Connect("Increaseby1", [this] { ChangeWorkAreaByClick(true); });
  c.Connect("Decreaseby1", [this] { ChangeWorkAreaByClick(false); });
  c.Connect("SquareRatio1", [this] {
    const TDocumentState& s = Document.State;
    SetWorkArea(SquareWorkArea(s.WorkArea, s.PictureWidth, s.PictureHeight));
  });
  // Each ratio is width over height: 3:2 gives 1.5, 4:3 about 1.333, 16:9 about 1.778.
  const std::pair<const char*, float> ratios[] = {{"N32aspectratiophotofmt1", 1.5f},
                                                  {"N43AspectRatiophotofmt1", 4.0f / 3.0f},
                                                  {"N169AspectRatiopanoramafmt1", 16.0f / 9.0f}};
  for (const auto& [name, ratio] : ratios)
    c.Connect(name, [this, r = ratio] {
      const TDocumentState& s = Document.State;
      SetWorkArea(ApplyAspectRatio(s.WorkArea, r, s.PictureWidth, s.PictureHeight));
    });
  c.Connect("AdapttoCurrentLayer1", [this] {
    const TDocumentState& s = Document.State;
    const int n = s.CurrentImageLayer;
    // Only layer numbers 1 to ImageLayerCount pick a layer, used directly as the index into
    // ImageLayers. With no layers or n of 0 the work area becomes the whole picture, for example
    // Rect(0, 0, 800, 600) for an 800 x 600 picture.
    if (s.ImageLayerCount > 0 && n > 0 && n <= s.ImageLayerCount) {
      const TImageLayerInfo& l = s.ImageLayers[size_t(n)];
      SetWorkArea(Bounds(l.X, l.Y, l.Width, l.Height));
    } else {
      SetWorkArea(Rect(0, 0, s.PictureWidth, s.PictureHeight));
    }
  });
  c.Connect("ProjectRatio1", [this] {
    const TDocumentState& s = Document.State;
    const int n = s.CurrentImageLayer;
    // The ratio is width over height, 1.0 for a zero height: a 1200 x 800 picture gives 1.5. A
    // valid current layer's own size replaces it.
    double r = s.PictureHeight > 0 ? double(s.PictureWidth) / s.PictureHeight : 1.0;
    if (s.ImageLayerCount > 0 && n > 0 && n <= s.ImageLayerCount) {
      const TImageLayerInfo& l = s.ImageLayers[size_t(n)];
      r = l.Height > 0 ? double(l.Width) / l.Height : 1.0;
    }
    SetWorkArea(AdoptRatioWorkArea(s.WorkArea, r));
  });
  // Brings the hide button and the mode combo box in line with the document once at start.
  SelectionStateChanged();
}

// --- Selection state -----------------------------------------------------------------------

void TFormMain_Vardo::SelectionStateChanged() {
  // The hide button is checked exactly when there is no active selection; its signals are blocked
  // so the change is not taken as a click.
  const bool active = Document.State.SelectionActive;
  if (QAction* hide = Commands->Action("SpeedButton_HideSelection")) {
    const QSignalBlocker quiet(hide);
    hide->setChecked(!active);
  }
  // Without a selection there is nothing to take away from.
  if (!active && ComboBox_SelMode && ComboBox_SelMode->currentIndex() == 2) {
    // Blocked so that this reset does not run the combo box's own handlers.
    const QSignalBlocker quiet(ComboBox_SelMode);
    ComboBox_SelMode->setCurrentIndex(0);
  }
  UpdateCommands();
}

// A checked button turns the selection off; unchecking turns it back on only when a mask file
// exists, otherwise nothing is enabled. The picture is redrawn either way.
void TFormMain_Vardo::HideSelectionClick() {
  TDocumentState& s = Document.State;
  if (!s.ProjectLoaded) return;
  QAction* button = Commands->Action("SpeedButton_HideSelection");
  if (button->isChecked()) {
    Selection.DisableSelection();
  } else if (Selection.MaskFileExists()) {
    Selection.EnableSelection();
  }
  Document.RefreshPicture();
}

void TFormMain_Vardo::FeatherSelectionClick() {
  if (!Document.State.ProjectLoaded || !Document.State.SelectionActive) return;
  TInputQueryOptions o;
  o.Caption = kFeatherCaption;
  o.LabelText = kFeatherCaption;
  o.MinValue = 0.5;
  o.MaxValue = 100;
  o.Increment = 0.5;
  // The amount runs from 0.5 to 100 in steps of 0.5, starting from the stored value or 1.0.
  o.Value = ReadSettingFloat("general_settings", "selection_feather", 1.0);
  if (!InputQueryValue(o)) return;
  // The value is stored before feathering, so it is kept even if feathering fails; a cancelled
  // dialog leaves it unchanged.
  WriteSettingFloat("general_settings", "selection_feather", o.Value);
  BusyCursor(true);
  try {
    SelectionCommands.FeatherSelection(o.Value);
  } catch (const std::exception& e) {
    BusyCursor(false);
    ReportSelectionCommandError(e);
  }
  BusyCursor(false);
  Document.RefreshPicture();
  UpdateCommands();
}

void TFormMain_Vardo::ImportSelectionClick(bool blackAndWhite) {
  if (!Document.State.ProjectLoaded) return;
  TFileDialogRequest request;
  request.Title = "Import Selection";
  const std::string mask = OpenPictureMask();
  std::string patterns = mask;
  // The dialog's filters separate patterns with spaces, so "*.bmp;*.png" becomes "*.bmp *.png";
  // both filters list the same patterns.
  std::replace(patterns.begin(), patterns.end(), ';', ' ');
  request.Filters = {"Images/clipart (" + patterns + ")", "Selections (" + patterns + ")"};
  request.FilterIndex = 2;
  request.Folder = Settings.LastFolder_Selections;
  request.Prepare = [](QFileDialog& dialog) {
    TPicturePreviewPane::Attach(dialog);
    dialog.resize(900, 540);
  };
  const std::string file = ChooseFileDialog(request, this);
  // An empty name means the dialog was cancelled.
  if (file.empty()) return;
  // The folder is stored with a trailing slash for the next import or save.
  Settings.LastFolder_Selections = std::filesystem::path(file).parent_path().string() + "/";
  BusyCursor(true);
  bool imported = false;
  try {
    // A mask file that cannot be written is reported there.
    imported = SelectionCommands.ImportSelectionPicture(file, blackAndWhite);
  } catch (const std::exception& e) {
    // The reader's error goes to the program's error report; the selection
    // stays as it was.
    BusyCursor(false);
    // After a failed import the handler returns without redrawing.
    LogException(e);
    return;
  }
  BusyCursor(false);
  Document.RefreshPicture();
  UpdateCommands();
  // The imported selection is placed with the "Transform Selection" window.
  if (imported) OpenTransformSelectionDialog();
}

// Without a mask file there is nothing to save. With OverwritePrompt off an existing file is
// chosen without a confirmation; a failed save is only logged.
void TFormMain_Vardo::SaveSelectionClick() {
  if (!Document.State.ProjectLoaded || !Selection.MaskFileExists()) return;
  TFileDialogRequest request;
  request.Save = true;
  request.Title = "Save Selection";
  request.Filters = {"Selections (*.bmp)"};
  request.DefaultExtension = "bmp";
  request.OverwritePrompt = false;
  request.Folder = Settings.LastFolder_Selections;
  const std::string file = ChooseFileDialog(request, this);
  if (file.empty()) return;
  try {
    SelectionCommands.SaveMaskAs(file);
  } catch (const std::exception& e) {
    LogException(e);
  }
}

void TFormMain_Vardo::SelectionToNewProjectClick() {
  TDocumentState& s = Document.State;
  if (!s.ProjectLoaded) return;
  TBitmap picture;
  try {
    // A false result leaves the current project untouched.
    if (!SelectionCommands.SelectionPicture(picture)) return;
  } catch (const std::exception& e) {
    ReportSelectionCommandError(e);
    return;
  }
  // The DPI is copied before parking and written back after, so the new project keeps the
  // selection's picture DPI; if parking fails nothing is changed.
  const TPictureDPI dpi = s.PictureDPI;
  if (!Document.ParkCurrentProject()) return;
  s.PictureDPI = dpi;
  s.PictureSaved = true;
  PictureFileName = kNewSelectionName;
  SourcePictureFile = kNewSelectionName;
  Document.NewProjectFromBitmap(picture);
  UpdateCommands();
}

void TFormMain_Vardo::GeomSelectionsClick() {
  // The first checked item in kGeometricItems order picks the tool.
  for (int i = 0; i < 8; ++i) {
    QAction* item = Commands->Action(kGeometricItems[i]);
    if (!item || !item->isChecked()) continue;
    SelectTool(GeometricSelectionTool(i));
    return;
  }
  // Nothing checked: the click changes nothing, the pressed button included.
  if (QAction* button = Commands->Action(ToolInfo(Document.State.CurrentTool).Button)) button->setChecked(true);
}

// --- Work area -----------------------------------------------------------------------------

void TFormMain_Vardo::SetWorkArea(const TRect& area) {
  // Every work-area command goes through here, so none acts without a loaded project.
  if (!Document.State.ProjectLoaded) return;
  Document.State.SetWorkArea(area);
  Document.RefreshPicture();
  UpdateCommands();
}

void TFormMain_Vardo::ChangeWorkAreaByClick(bool increase) {
  if (!Document.State.ProjectLoaded) return;
  TInputQueryOptions w, h;
  w.MinValue = h.MinValue = 0;
  w.MaxValue = h.MaxValue = 1000;
  w.Increment = h.Increment = 1;
  w.Value = h.Value = 0;
  w.Caption = increase ? "Increase Work Area" : "Decrease Work Area";
  w.LabelText = "Width by: (pixels)";
  h.LabelText = "Height by: (pixels)";
  if (!InputQueryTwoValues(w, h, false, 1.0)) return;
  // Both amounts run from 0 to 1000 pixels and are rounded; decreasing negates them, so shrinking
  // by 20 x 0 calls GrowWorkArea with -20 and 0.
  const int a = Round(w.Value), b = Round(h.Value);
  SetWorkArea(GrowWorkArea(Document.State.WorkArea, increase ? a : -a, increase ? b : -b));
}
