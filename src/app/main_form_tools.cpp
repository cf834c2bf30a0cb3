// The main window's canvas tools: the speed bar's buttons, choosing a tool,
// applying it to the Tools window (its page, the shape families' remembered
// options) and the canvas cursor, and "Precise Cursor".
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "app/canvas_tools.h"
#include "app/document_state.h"
#include "app/value_queries.h"
#include "app/main_form.h"
#include "app/layers_window.h"
#include "app/paint_panel.h"
#include "app/tool_windows.h"
#include "dialogs/clone_source_window.h"
#include "dialogs/up_down.h"

namespace {

// The clone brush's "Clone Source :" window: one made now takes its source
// and shows; one that is there (the Tools window's page change has just
// closed it, and it goes when its release comes) rebuilds its source and
// shows the points.
void ShowCloneSourceForTool(TFormMain_Vardo& f) {
  if (!f.Form8) {
    f.OpenCloneSourceWindow();
  } else {
    f.Form8->UpdateCloneSource(false);
    f.Form8->ShowPoints();
  }
}

}  // namespace

void TFormMain_Vardo::ConnectToolButtons() {
  for (int code = 0; code < kToolCount; ++code) {
    // The eight geometric selection shapes share one button, whose checked
    // menu item names the shape (ConnectSelectionCommands wires it).
    if (code >= tcFirstGeometricSelection && code <= tcBezierSelection) continue;
    if (code == tcCloneBrush) {
      Commands->Connect(ToolInfo(code).Button, [this] { speedbutton_CloneClick(); });
      continue;
    }
    Commands->Connect(ToolInfo(code).Button, [this, code] { SelectTool(code); });
  }
  Commands->Connect("SetSize1", [this] { SetSize1Click(); });
}

void TFormMain_Vardo::SelectTool(int code) {
  TDocumentState& s = Document.State;
  const int old = s.CurrentTool;
  WriteToolOptionsFor(old);
  ShowToolOptions(code);
  // The work-area frame and the layer frame with its handles come and go
  // with their tools.
  const bool framed = old == tcWorkArea || old == tcMoveLayer || code == tcWorkArea || code == tcMoveLayer;
  if (s.ProjectLoaded && code != old && framed) Document.RefreshPicture();
}

void TFormMain_Vardo::PressToolButton(int code) {
  TDocumentState& s = Document.State;
  if (code >= kToolCount) {
    s.CurrentTool = uint8_t(code);
    return;
  }
  if (code == tcWorkArea) {
    QAction* button = Commands->Action(ToolInfo(tcWorkArea).Button);
    if (button && button->isChecked()) {
      s.CurrentTool = tcWorkArea;
      return;
    }
  }
  if (QAction* button = Commands->Action(ToolInfo(code).Button)) button->setChecked(true);
  // The geometric selections share one button: its checked menu item decides.
  if (code >= tcFirstGeometricSelection && code <= tcBezierSelection) {
    GeomSelectionsClick();
    return;
  }
  // The clone brush's button brings up its source window. A parked project
  // coming back is composed only when its restore ends: the window takes
  // its picture after that, not the one of the project left.
  if (code == tcCloneBrush) {
    if (!s.RestoringProject) {
      speedbutton_CloneClick();
      return;
    }
    SelectTool(code);
    QTimer::singleShot(0, this, [this] {
      if (Document.State.ProjectLoaded && Document.State.CurrentTool == tcCloneBrush) ShowCloneSourceForTool(*this);
    });
    return;
  }
  SelectTool(code);
}

void TFormMain_Vardo::speedbutton_CloneClick() {
  SelectTool(tcCloneBrush);
  ShowCloneSourceForTool(*this);
}

void TFormMain_Vardo::ShowToolOptions(int code) {
  TDocumentState& s = Document.State;
  ReadToolOptionsFor(code);
  s.CurrentTool = uint8_t(code);
  ReleaseCursorConfinement();
  if (code != tcMoveLayer) Document.Layers.CommitLayerResize();
  if (RollUp) {
    if (!RollUp->isVisible()) ShowToolWindow(RollUp, true);
    // The painting tools bring the paint-source panel back to the present source's page.
    if (code >= tcPencil && code <= tcPaintBrush && PaintPanel) PaintPanel->SetEditMode(s.EditMode);
    const int page = ToolInfo(code).Page;
    RollUp->TabbedNotebook1->setCurrentIndex(page);
    // The stamp paints the current object: the paint-source panel shows it.
    if (code == tcObjectStamp && PaintPanel) PaintPanel->PageControl_EditMode->setCurrentIndex(kPageObject);
    // Once shown for the history brush, the slot controls stay.
    if (code == tcHistoryBrush) RollUp->ShowHistoryUndo(true);
    if (*ToolPageCaption(code)) RollUp->TabbedNotebook1->setTabText(page, ToolPageCaption(code));
    if (page == kToolGeometricPage) {
      const bool fillable = code == 7 || code == 8 || (code >= 13 && code <= 16) || (code >= 23 && code <= 26);
      RollUp->sCheckBox2->setEnabled(fillable);
      const bool polygon = code == tcRegularPolygon || code == tcRegularPolygon - 10;
      for (QWidget* w : std::initializer_list<QWidget*>{RollUp->Label18, RollUp->UpDown_Sides}) w->setEnabled(polygon);
    }
  }
  // A tool chosen without its button (a new project's work area) shows on the
  // bar. "No tool" is either its own button's click, which pressed it, or the
  // erase tool resting without a current layer: its button stays down, so
  // that the tool comes back with the layer.
  if (code != tcNone)
    if (QAction* button = Commands->Action(ToolInfo(code).Button)) button->setChecked(true);
  SetToolCursor();
  // Last, the Tools window fits its panels to the page now shown.
  if (RollUp) RollUp->SetupToolPage(ToolInfo(code).Page);
}

void TFormMain_Vardo::SetToolCursor() {
  if (!ViewCanvas) return;
  const bool textPage = Form22 && Form22->TextPageShown();
  int id = ToolCursorId(Document.State.CurrentTool, PreciseCursors, textPage);
  // The paint brush's cursor follows the paint source.
  if (Document.State.CurrentTool == tcPaintBrush && PaintPanel)
    id = PaintCursorId(Document.State.EditMode, PaintPanel->RetouchIntensity(), PreciseCursors);
  ViewCanvas->setCursor(ToolCursor(id));
}

void TFormMain_Vardo::UpdatePaintCursor() {
  if (Document.State.CurrentTool == tcPaintBrush) SetToolCursor();
}

void TFormMain_Vardo::WriteToolOptionsFor(int code) {
  const std::string section = ToolOptionsSection(code);
  if (section.empty()) return;
  WriteToolOptions(section, RollUp ? RollUp->GeometricOptions() : TGeometricOptions{});
}

void TFormMain_Vardo::ReadToolOptionsFor(int code) {
  const std::string section = ToolOptionsSection(code);
  if (section.empty() || !RollUp) return;
  RollUp->SetGeometricOptions(ReadToolOptions(section, RollUp->GeometricOptions()));
}

int TFormMain_Vardo::SelectionMode() const { return ComboBox_SelMode ? std::max(0, ComboBox_SelMode->currentIndex()) : 0; }

void TFormMain_Vardo::PreciseCursor1Click() {
  const bool precise = Commands->Action("PreciseCursor1")->isChecked();
  Settings.PreciseCursors = precise ? 1 : 0;
  PreciseCursors = precise;
  if (RollUp) RollUp->PreciseCursor1->setChecked(precise);
  // The tool is chosen again, so that its cursor changes at once.
  SelectTool(Document.State.CurrentTool);
}

// The erase/restore tool works on the current image layer: while none is
// current its button is disabled and no tool is current; it comes back when
// a layer is current again while its button is still down.
void TFormMain_Vardo::TLayersLink::EraseLayerToolEnabled(bool) { f.UpdateCommands(); }

bool TFormMain_Vardo::TLayersLink::EraseLayerToolPressed() const {
  const QAction* button = f.Commands->Action(ToolInfo(tcEraseLayer).Button);
  return button && button->isChecked();
}

void TFormMain_Vardo::TLayersLink::ToolSelected(int tool) {
  if (tool == tcEraseLayer)
    f.PressToolButton(tcEraseLayer);
  else
    f.SetToolCursor();
}

// Every project, a parked one coming back included, starts with the work
// area applied to the Tools window and the canvas; a parked one then gets
// its own tool back through that tool's button.
void TFormMain_Vardo::ToolChanged(int tool) {
  ReleaseCursorConfinement();
  SelectTool(tool);
}

void TFormMain_Vardo::ToolRestored(int tool) {
  ReleaseCursorConfinement();
  PressToolButton(tool);
}

bool TFormMain_Vardo::EditModeRestored(int mode) {
  if (!PaintPanel) return false;
  PaintPanel->SetEditMode(mode);
  return true;
}

void TFormMain_Vardo::EditWorkAreaEdge(TWorkAreaEdge edge) {
  TDocumentState& s = Document.State;
  if (!s.ProjectLoaded) return;
  TRect area = s.WorkArea;
  // Right and bottom are exclusive; the query shows the last pixel inside.
  struct TEdgeQuery {
    const char* Caption;
    int* Value;
    int Shown;
    int Maximum;
  };
  const TEdgeQuery q = edge == TWorkAreaEdge::Left    ? TEdgeQuery{"Left:", &area.Left, 0, s.PictureWidth}
                       : edge == TWorkAreaEdge::Top   ? TEdgeQuery{"Top:", &area.Top, 0, s.PictureHeight}
                       : edge == TWorkAreaEdge::Right ? TEdgeQuery{"Right:", &area.Right, 1, s.PictureWidth}
                                                      : TEdgeQuery{"Bottom:", &area.Bottom, 1, s.PictureHeight};
  TInputQueryOptions options;
  options.Caption = q.Caption;
  options.LabelText = q.Caption;
  options.MinValue = 0;
  options.MaxValue = q.Maximum;
  options.Increment = 1;
  options.Value = *q.Value - q.Shown;
  if (InputQueryValue(options)) {
    *q.Value = int(std::lround(options.Value)) + q.Shown;
    s.SetWorkArea(area);
  }
  Document.RefreshPicture();
}
