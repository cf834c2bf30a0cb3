// The main window's canvas mouse protocol: what a press, a move and a
// release of the mouse on the picture do for the current tool, the 10 ms
// paint-engine timer that samples the cursor while a press lasts and draws
// the tool's live feedback, the marching outline of the selection, and the
// confinement of the pointer to the view.
//
// A press runs one of three engines (canvas_tools.h): the timer for the
// dragging tools, the brush thread for the brush tools, or nothing until the
// release. The plain routines these handlers call live in canvas_mouse.h,
// paint_engine.h and layer_mouse.h.
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "app/canvas_tools.h"
#include "app/main_form.h"
#include "app/main_form_shapes.h"
#include "app/paint_engine.h"
#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/layers_window.h"
#include "app/tool_windows.h"
#include "app/value_queries.h"
#include "dialogs/up_down.h"
#include "pixel/pixlib.h"
#include "platform/ui/cursor_clip.h"

namespace {

// The paint engine samples the cursor this often while a press lasts.
constexpr int kPaintEngineInterval = 10;
// The marching outline moves this often; its first step comes sooner.
constexpr int kMarchInterval = 800;
constexpr int kMarchFirstInterval = 50;

bool SelectionTool(int tool) { return tool >= tcSelectByColor && tool <= tcBezierSelection; }
// Tools whose points are never snapped to the grid.
bool NeverSnapped(int tool) {
  return tool == tcSelectByColor || tool == tcMagicWand || tool == tcFill || tool == tcReplaceColor;
}

// Tools whose brush size follows the hovering cursor as a circle.
bool HoverOutlineTool(int tool) {
  return tool == tcEraseLayer || tool == tcSelectByPainting || tool == tcPaintBrush || tool == tcHistoryBrush ||
         tool == tcCloneBrush || tool == tcDeformer;
}

// Changes the selection mode list without running its change handler.
void SetSelectionModeQuietly(QComboBox* list, int item) {
  if (!list) return;
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(item);
}

}  // namespace

void TFormMain_Vardo::CreateCanvasTimers() {
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kPaintEngineInterval);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer_Selections = new QTimer(this);
  Timer_Selections->setObjectName("Timer_Selections");
  Timer_Selections->setInterval(kMarchFirstInterval);
  connect(Timer_Selections, &QTimer::timeout, this, [this] { Timer_SelectionsTimer(); });
  CanvasCursorPosition = [this] { return ViewCanvas ? ViewCanvas->mapFromGlobal(QCursor::pos()) : QPoint(); };
  Selection.Changed = [this] { UpdateCommands(); };
}

TPoint TFormMain_Vardo::PicturePoint(int x, int y) const { return TPoint{Zoom.ViewToPictureX(x), Zoom.ViewToPictureY(y)}; }

// --- Mouse-down ------------------------------------------------------------------------------

void TFormMain_Vardo::Image1MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) {
  TDocumentState& s = Document.State;
  if (!s.ProjectLoaded || !s.Background) return;
  const int tool = s.CurrentTool;
  if (tool != tcMoveLayer) Document.Layers.CommitLayerResize();
  Press.ShiftState = shift;
  // A press while a stroke's thread still runs only ends that stroke.
  if (StopBrushThread()) {
    s.MouseIsDown = false;
    return;
  }
  s.MouseIsDown = true;
  // Moving a selection needs one.
  if (tool == tcMoveSelection && !s.SelectionActive) {
    s.MouseIsDown = false;
    return;
  }
  Press.PressPoint = PicturePoint(x, y);

  // The right button opens the canvas menu; the menu ends the press.
  if (button == Qt::RightButton && !(tool == tcPolygonLasso && Press.PolygonPointCount > 0)) {
    PopupPoint = Press.PressPoint;
    s.MouseIsDown = false;
    if (PopupMenu6 && ViewCanvas) PopupMenu6->popup(ViewCanvas->mapToGlobal(QPoint(x, y)));
    return;
  }
  // Shift+click with the clone brush chooses the clone source.
  if (CloneSourcePress(button, shift)) return;

  // Shift+click with the move tool picks the layer under the cursor.
  if (tool == tcMoveLayer && OnlyShiftKey(shift) && button == Qt::LeftButton && s.HasLayers()) {
    const int hit = Zoom.HitLayer(x, y);
    if (Zoom.HitIsText(x, y)) {
      if (Form22 && !Form22->TextPageShown()) SpeedButton33Click();
      if (hit != s.CurrentTextLayer) {
        s.CurrentTextLayer = hit;
        // The text grid takes the row and acts as if it had been clicked.
        if (Form22 && hit < Form22->StringGrid1->rowCount()) {
          const QSignalBlocker quiet(Form22->StringGrid1);
          Form22->StringGrid1->setCurrentCell(hit, 0);
          Form22->StringGrid1Click();
        } else {
          UpdateLayersWindow();
        }
      }
    } else {
      Document.Layers.CommitLayerResize();
      if (Form22 && Form22->TextPageShown()) SpeedButton23Click();
      if (hit != s.CurrentImageLayer) Document.Layers.SetCurrentLayer(hit);
    }
  }
  const bool textPage = Form22 && Form22->TextPageShown();
  if (tool == tcMoveLayer && !textPage && s.CurrentImageLayer == 0) return;

  BusyCursor(true);
  Zoom.ShowViewBitmap();
  if (Timer_Selections) Timer_Selections->stop();
  if (Zoom.GridSnap && !NeverSnapped(tool))
    Press.PressPoint = SnapToGrid(Press.PressPoint, Zoom.GridStepX, Zoom.GridStepY);
  Press.LastPoint = Press.PressPoint;
  const QPoint at = CanvasCursorPosition ? CanvasCursorPosition() : QPoint(x, y);
  Press.CurrentPoint = PicturePoint(at.x(), at.y());
  Press.PaintIntoLayer = s.ImageLayerCount > 0 && s.CurrentImageLayer > 0 && AlphaEditing();

  // Ctrl with a selection tool adds to the selection for this press.
  if (SelectionTool(tool)) {
    Press.SelectionModeAtPress = SelectionMode();
    if ((shift & ssCtrl) && button == Qt::LeftButton) SetSelectionModeQuietly(ComboBox_SelMode, 1);
  }
  bool selectionUndo = tool == tcSelectByColor || tool == tcMagicWand || tool == tcSelectByPainting;
  if (tool == tcMoveSelection) {
    const TPoint p = Press.PressPoint;
    selectionUndo = p.X >= 0 && p.Y >= 0 && p.X < s.PictureWidth && p.Y < s.PictureHeight && s.SelectionMask[p.X][p.Y];
  }
  if (selectionUndo && !Selection.PushSelectionUndo()) {
    // Without its undo copy (the copy said why) the press changes nothing.
    if (SelectionTool(tool)) SetSelectionModeQuietly(ComboBox_SelMode, Press.SelectionModeAtPress);
    s.MouseIsDown = false;
    BusyCursor(false);
    Document.RefreshPicture();
    return;
  }

  try {
    // A later click of an open polygon or curve records nothing new.
    const bool firstClick = !ShapeTools || ShapeTools->FirstClickOfShape(tool);
    if (firstClick) Document.PushUndo(s.CurrentImageLayer);
    // A tool that draws on a layer works on the background with the layer
    // drawn over it; the release moves the result back.
    const bool onLayer = firstClick && s.ImageLayerCount > 0 && s.CurrentImageLayer > 0 &&
                         s.CurrentImageLayer <= s.ImageLayerCount && tool >= tcSelectByColor && tool != tcPickColor &&
                         !(Press.PaintIntoLayer && tool >= tcPaintBrush && tool <= tcCloneBrush);
    if (onLayer && s.Composite && !s.Composite->Empty()) {
      TBitmap layer;
      Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, layer);
      s.Background->Assign(*s.Composite);
      const TImageLayerInfo& info = s.ImageLayers[size_t(s.CurrentImageLayer)];
      Pix().DrawLayer(*s.Background, layer, 0, info.X, info.Y, pbmNormal, true);
    }
    // The tool's own preparation.
    if (tool == tcWorkArea && Press.WorkArea.HasAnchor) Press.PressPoint = Press.WorkArea.Anchor;
    if (tool == tcMoveLayer) {
      // A handle of the current image layer resizes it whatever page the
      // Layers window shows.
      if (Press.LayerResizeHandle > 0) {
        LayerDrag.StartResize(Press.LayerResizeHandle);
      } else {
        LayerDrag.StartMove(textPage);
      }
    }
    PrepareToolPress(tool);
    AddPressColor(tool);
  } catch (const std::exception& e) {
    // A layer file that cannot be read ends the press here.
    LogException(e);
    s.MouseIsDown = false;
    LayerDrag.Cancel();
    BusyCursor(false);
    return;
  }
  BusyCursor(false);
  if (Timer1) {
    if (ToolEngine(tool) == TToolEngine::Timer) {
      Timer1->start();
    } else {
      Timer1->stop();
    }
  }
}

// --- Mouse-move ------------------------------------------------------------------------------

void TFormMain_Vardo::Image1MouseMove(TShiftState shift, int x, int y) {
  TDocumentState& s = Document.State;
  // The zoom slider takes the keyboard, so that the wheel and the arrow keys zoom.
  if (isActiveWindow() && !s.MouseIsDown && Slider_Zoom && !Slider_Zoom->hasFocus()) Slider_Zoom->setFocus();
  if (!s.ProjectLoaded) return;
  Press.ShiftState = shift;
  if (!s.MouseIsDown) SetToolCursor();
  const TPoint p = PicturePoint(x, y);
  Zoom.ShowCursorPosition(p.X, p.Y);
  if (s.MouseIsDown) return;
  ShowColorUnderCursor(x, y);
  if (HoverOutlineTool(s.CurrentTool)) DrawHoverOutline(x, y);
  Zoom.DrawGuideCross(x, y, true);
  if (s.CurrentTool == tcWorkArea) {
    Press.WorkArea = WorkAreaHoverTest(s.WorkArea, p, s.ZoomFactor, shift);
    if (ViewCanvas) ViewCanvas->setCursor(ToolCursor(Press.WorkArea.Cursor));
  } else if (s.CurrentTool == tcMoveLayer) {
    Press.LayerResizeHandle = 0;
    if (s.ImageLayerCount > 0 && s.CurrentImageLayer > 0 && s.CurrentImageLayer <= s.ImageLayerCount)
      Press.LayerResizeHandle = LayerResizeHoverTest(s.ImageLayers[size_t(s.CurrentImageLayer)], p, s.ZoomFactor);
    if (Press.LayerResizeHandle > 0 && ViewCanvas) ViewCanvas->setCursor(ToolCursor(57));
  }
}

void TFormMain_Vardo::CanvasMouseMove(int x, int y) { Image1MouseMove(0, x, y); }

// --- Mouse-up --------------------------------------------------------------------------------

void TFormMain_Vardo::Image1MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) {
  TDocumentState& s = Document.State;
  if (!s.MouseIsDown) return;
  s.MouseIsDown = false;
  const int tool = s.CurrentTool;
  if (Timer1 && tool != tcPolygonLasso) Timer1->stop();
  StopBrushThread();
  if (!s.ProjectLoaded || !s.Background) return;
  Press.ReleasePoint = PicturePoint(x, y);
  if (Zoom.GridSnap && !NeverSnapped(tool))
    Press.ReleasePoint = SnapToGrid(Press.ReleasePoint, Zoom.GridStepX, Zoom.GridStepY);
  SetToolCursor();
  if (CloneReleaseEndsHere(shift)) return;
  if (ShapeTools && ShapeTools->ReleaseWaits(tool, button == Qt::RightButton)) {
    // A curve that waits for its next point still ends this press: the mode
    // list takes back its item and a held undo step is written. (Its working
    // picture stays for the next points.)
    if (tool == tcBezierSelection || tool == tcBezier) {
      if (SelectionTool(tool)) SetSelectionModeQuietly(ComboBox_SelMode, Press.SelectionModeAtPress);
      if (s.StrokeUndoPending) Document.Ring.FlushStrokeUndo(s.CurrentImageLayer);
    }
    return;
  }
  bool shapeFinished = false;
  const bool textPage = Form22 && Form22->TextPageShown();
  if (tool == tcMoveLayer && !textPage && s.CurrentImageLayer == 0) return;

  try {
    if (tool == tcMoveLayer) {
      Document.SetPictureUnchanged(false);
      if (LayerDrag.Resizing() && Form22) {
        CommitLayerResizeDrag();
      } else {
        LayerDrag.Commit(Press.PressPoint, Press.ReleasePoint);
      }
    }
    if (tool == tcSelectByColor || tool == tcMagicWand) {
      BusyCursor(true);
      // A wand click the wand ignores keeps the selection as it is.
      const bool takes = tool == tcSelectByColor ||
                         MagicWandTakesPress(*s.Background, s.WorkArea, Press.PressPoint, s.SelectionMask);
      if (SelectionMode() != 1 && takes) Selection.ClearSelectionMask();
      const int tolerance = RollUp ? SliderPos(RollUp->rxSlider3) : 25;
      if (tool == tcSelectByColor) {
        SelectByColorRange(*s.Background, s.WorkArea, Press.PressPoint, tolerance, s.SelectionMask);
      } else {
        const bool limit = RollUp && RollUp->sCheckBox6->isChecked();
        MagicWand(*s.Background, s.WorkArea, Press.PressPoint, tolerance, limit, s.SelectionMask);
      }
      Selection.WriteSelectionFile(SelectionMode());
      BusyCursor(false);
    }
    if (tool == tcWorkArea) {
      s.SetWorkArea(NewWorkAreaAtRelease(Press.WorkArea.Code, Press.CurrentPoint, Press.PressPoint,
                                         Press.WorkAreaRatioCorner, s.WorkArea, s.PictureWidth, s.PictureHeight));
    }
    if (ShapeTools) shapeFinished = ShapeTools->Release(tool);
    FinishToolRelease(tool);
    // The working picture of a tool on a layer goes; the background comes back.
    // Only a brush stroke paints into the layer itself; every other tool on
    // a layer worked on a working picture, whatever the alpha editing.
    const bool strokeIntoLayer = Press.PaintIntoLayer && tool >= tcPaintBrush && tool <= tcCloneBrush;
    const bool restore = tool == tcMoveSelection || tool == tcSelectByPainting ||
                         (s.ImageLayerCount > 0 && s.CurrentImageLayer > 0 && !strokeIntoLayer);
    if (restore && s.StrokeStartValid && s.StrokeStartStream) StreamToBitmap(*s.Background, *s.StrokeStartStream);
    s.StrokeStartValid = false;
    if (SelectionTool(tool)) SetSelectionModeQuietly(ComboBox_SelMode, Press.SelectionModeAtPress);
    if (s.StrokeUndoPending) Document.Ring.FlushStrokeUndo(s.CurrentImageLayer);
  } catch (const std::exception& e) {
    LogException(e);
  }
  ClearStrokeState();
  // The text tool's window draws its own preview instead.
  const bool refreshes = shapeFinished || (tool != tcNone && tool != tcPolygonLasso && tool != tcBezierSelection &&
                                           tool != tcPickColor && tool != tcBezier && tool != tcText);
  if (refreshes) Document.RefreshPicture();
  if (ShapeTools) ShapeTools->AfterRelease(tool);
  UpdateLayersWindow();
  UpdateCommands();
}

// A dragged size goes through the Layers window's own resize path, as if its
// width control had been clicked: the resize stays pending there and records
// its own undo step when it is applied.
void TFormMain_Vardo::CommitLayerResizeDrag() {
  TDocumentState& s = Document.State;
  const TResizeRect r = LayerDrag.Resize();
  LayerDrag.Cancel();
  const int n = s.CurrentImageLayer;
  if (n < 1 || n > s.ImageLayerCount) return;
  if (Form22->isHidden()) ShowToolWindow(Form22, true);
  QCheckBox* ratio = Form22->CheckBox_PreserveLayerRatio;
  const bool keepRatio = ratio->isChecked();
  ratio->setChecked(false);
  s.ImageLayers[size_t(n)].X = r.L;
  s.ImageLayers[size_t(n)].Y = r.T;
  Form22->UpDown1->SetPosition(r.L);
  Form22->UpDown2->SetPosition(r.T);
  Form22->UpDown_Layerwidth->SetPosition(r.Width());
  Form22->UpDown_LayerHeight->SetPosition(r.Height());
  {
    // The resize disables the window's text tab; the page shown stays (a Qt
    // tab widget would move to the image page and fill its controls again).
    const bool textPage = Form22->TextPageShown();
    const QSignalBlocker quiet(Form22->PageControl1);
    Form22->UpDown_LayerwidthMouseDown(Form22->UpDown_Layerwidth);
    if (textPage) Form22->PageControl1->setCurrentIndex(1);
  }
  Form22->UpDown_LayerwidthMouseUp(Form22->UpDown_Layerwidth);
  ratio->setChecked(keepRatio);
}

void TFormMain_Vardo::ClearStrokeState() {
  TDocumentState& s = Document.State;
  s.StrokeUndoPending = false;
  if (s.WorkBitmap && !s.WorkBitmap->Empty()) Pix().ResetBitmap24(*s.WorkBitmap);
  LayerDrag.Cancel();
  ClearBrushStroke();
  if (ShapeTools && Press.PolygonPointCount == 0) ShapeTools->DropRubber();
}

// --- The paint-engine timer --------------------------------------------------------------------

void TFormMain_Vardo::Timer1Timer() {
  TDocumentState& s = Document.State;
  if (!s.ProjectLoaded || (!s.MouseIsDown && s.CurrentTool != tcPolygonLasso)) {
    if (Timer1) Timer1->stop();
    return;
  }
  const int tool = s.CurrentTool;
  const QPoint at = CanvasCursorPosition ? CanvasCursorPosition() : QPoint();
  const int a = at.x(), b = at.y();
  TPoint c = PicturePoint(a, b);
  if ((Press.ShiftState & ssShift) && (Press.ShiftState & ssLeft))
    c = ConstrainWithShift(tool, Press.WorkArea.Code, Press.PressPoint, c, s.WorkArea);
  // Near the view's edges the view scrolls along.
  if (ToolAutoScrolls(tool)) {
    const int e = AutoScrollZone(s.ZoomFactor);
    if (std::abs(a - Zoom.Wv()) < e && Zoom.HorzBar.Visible) {
      ScrollBarScroll(true, TScrollCode::Position, s.ScrollX + e);
    } else if (std::abs(a) < e) {
      ScrollBarScroll(true, TScrollCode::Position, s.ScrollX - e);
    }
    if (std::abs(b - Zoom.Hv()) < e && Zoom.VertBar.Visible) {
      ScrollBarScroll(false, TScrollCode::Position, s.ScrollY + e);
    } else if (std::abs(b) < e) {
      ScrollBarScroll(false, TScrollCode::Position, s.ScrollY - e);
    }
  }
  if (Zoom.GridSnap) c = SnapToGrid(c, Zoom.GridStepX, Zoom.GridStepY);
  // A skipped tick takes the sample but keeps the last point it was spaced from.
  Press.CurrentPoint = c;
  if (tool == tcSelectByPainting && SelectionPaintSkips(c)) return;
  if (tool == tcObjectStamp && ObjectStampSkips(ObjectStamp.Options().Distance, Press.LastPoint, c)) return;
  PaintEngineTick();
  Press.LastPoint = Press.CurrentPoint;
}

void TFormMain_Vardo::PaintEngineTick() {
  TDocumentState& s = Document.State;
  switch (s.CurrentTool) {
    case tcWorkArea: WorkAreaTick(); break;
    case tcMoveLayer: LayerDrag.Tick(Press.PressPoint, Press.LastPoint, Press.CurrentPoint); break;
    case tcMoveSelection: MoveSelectionTick(); break;
    case tcSelectByPainting: SelectionPaintTick(); break;
    case tcObjectStamp: ObjectStampTick(); break;
    default:
      if (ShapeTools) ShapeTools->Tick(s.CurrentTool);
      break;
  }
  // The frames of the current layers stay visible over the feedback.
  if (!Zoom.ShownBitmap.Empty()) {
    Zoom.DrawLayerFrames(Zoom.ShownBitmap.Canvas(), false);
    if (ViewCanvas) ViewCanvas->ShowBitmap(Zoom.ShownBitmap);
  }
  // Drawing tools keep the guide cross on the cursor.
  const int tool = s.CurrentTool;
  if (tool != tcWorkArea && tool != tcMoveLayer && tool != tcMoveSelection)
    Zoom.DrawGuideCross(Zoom.PictureToViewX(Press.CurrentPoint.X), Zoom.PictureToViewY(Press.CurrentPoint.Y), false);
}

void TFormMain_Vardo::WorkAreaTick() {
  TDocumentState& s = Document.State;
  Zoom.ShowViewBitmap();  // takes away the previous rubber band
  if (Zoom.ShownBitmap.Empty()) return;
  TCanvas& canvas = Zoom.ShownBitmap.Canvas();
  const TWorkAreaHandle& h = Press.WorkArea;
  if (h.Code >= 1 && h.Code <= 12) DrawInvertingOutline(canvas, Zoom, WorkAreaOutline(s.WorkArea));
  if (h.Code >= 9 && h.Code <= 12) Press.WorkAreaRatioCorner = WorkAreaRatioCorner(h, Press.CurrentPoint);
  DrawInvertingOutline(canvas, Zoom,
                       WorkAreaRubberBand(h.Code, Press.PressPoint, Press.CurrentPoint, Press.WorkAreaRatioCorner,
                                          s.WorkArea));
  if (RollUp)
    RollUp->ShowWorkAreaReadouts(WorkAreaDragReadouts(h.Code, Press.PressPoint, Press.CurrentPoint,
                                                      Press.WorkAreaRatioCorner, s.WorkArea, s.PictureWidth,
                                                      s.PictureHeight));
}

// --- The canvas menu's exact size -------------------------------------------------------------

void TFormMain_Vardo::SetSize1Click() {
  TDocumentState& s = Document.State;
  if (!s.ProjectLoaded) return;
  const TRect wa = s.WorkArea;
  const int width = wa.Right - wa.Left, height = wa.Bottom - wa.Top;
  TInputQueryOptions w, h;
  w.MinValue = h.MinValue = 0;
  w.MaxValue = s.PictureWidth;
  h.MaxValue = s.PictureHeight;
  w.Increment = h.Increment = 1;
  w.Value = width;
  h.Value = height;
  w.Caption = "Set Work Area Size";
  w.LabelText = "Width: (pixels)";
  h.LabelText = "Height: (pixels)";
  if (!InputQueryTwoValues(w, h, false, 1.0)) return;
  const int nw = Round(w.Value), nh = Round(h.Value);
  const int left = wa.Left + (width - nw) / 2, top = wa.Top + (height - nh) / 2;
  s.SetWorkArea(TRect{left, top, left + nw, top + nh});
  Document.RefreshPicture();
  UpdateCommands();
}

// --- The marching outline ----------------------------------------------------------------------

void TFormMain_Vardo::TZoomLink::SelectionTimerChanged(bool enabled) {
  if (!f.Timer_Selections) return;
  if (!enabled) {
    f.Timer_Selections->stop();
  } else if (!f.Timer_Selections->isActive()) {
    f.Timer_Selections->start(kMarchFirstInterval);
  }
}

void TFormMain_Vardo::Timer_SelectionsTimer() {
  TDocumentState& s = Document.State;
  if (Timer_Selections->interval() != kMarchInterval) Timer_Selections->setInterval(kMarchInterval);
  // It keeps marching while a button is held: a redraw during the press
  // (the view scrolling along, say) starts it again.
  if (!s.ProjectLoaded || !s.ViewBitmap) return;
  MarchCounter = MarchCounter + 1 > 100 ? 0 : MarchCounter + 1;
  TBitmap& view = *s.ViewBitmap;
  for (const TPoint& p : Zoom.SelectionOutline) {
    if (p.X < 0 || p.Y < 0 || p.X >= view.Width() || p.Y >= view.Height()) continue;
    const uint8_t v = (p.X + p.Y + MarchCounter) % 10 < 6 ? 255 : 0;
    uint8_t* q = view.ScanLine(p.Y) + size_t(p.X) * 3;
    q[0] = q[1] = q[2] = v;
  }
  view.Changed();
  Zoom.ShowViewBitmap();
  if (s.CurrentImageLayer > 0 && !Zoom.ShownBitmap.Empty()) {
    Zoom.DrawLayerFrames(Zoom.ShownBitmap.Canvas(), false);
    if (ViewCanvas) ViewCanvas->ShowBitmap(Zoom.ShownBitmap);
  }
}

// --- Keeping the pointer inside the view --------------------------------------------------------

void TFormMain_Vardo::ConfineCursorToView() {
  // The pointer stays inside the view panel (Panel_Window, the central
  // widget) between the clicks of a shape.
  QWidget* panel = centralWidget();
  if (!panel) return;
  CursorConfined = true;
  ClipCursor(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()));
}

void TFormMain_Vardo::ReleaseCursorConfinement() {
  if (!CursorConfined) return;
  CursorConfined = false;
  ClipCursor(std::nullopt);
}

void TFormMain_Vardo::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // A window that loses the focus lets the pointer go.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) ReleaseCursorConfinement();
}

void TFormMain_Vardo::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape lets the held pointer go; an open shape stays open.
    ReleaseCursorConfinement();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}
