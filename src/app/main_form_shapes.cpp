/*
 * Runs the main window's shape, lasso, freehand, bezier, fill, deformer and text tools, and the
 * text-layer menu commands, through one TShapeTools object that the form creates and owns. Press
 * takes a rubber copy of Background and sets the pen. Each Tick extends the freehand path or
 * redraws the inverting feedback, or deforms the picture under the deformer. ReleaseWaits keeps
 * polygon and bezier shapes open across clicks; Release then turns the points into a mask that
 * either becomes a selection or is painted. All steps share Form.Press, Document.State and the
 * Rubber, Vertices, Path and BezierPoints members.
 */
#include "app/main_form_shapes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "app/brushes_textures.h"
#include "app/canvas_tools.h"
#include "app/dialog_support.h"
#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/paint_panel.h"
#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/retouch_operations.h"
#include "app/tool_windows.h"
#include "dialogs/gradients_window.h"
#include "dialogs/lslider.h"
#include "dialogs/up_down.h"
#include "pixel/pixlib.h"
#include "platform/ui/message_box.h"

namespace {

// Image layers are numbered from 1 up to ImageLayerCount, so 0 or a number past the count means no
// layer is current: with a count of 3, current layer 4 gives false.
bool LayerIsCurrent(const TDocumentState& s) {
  return s.ImageLayerCount > 0 && s.CurrentImageLayer > 0 && s.CurrentImageLayer <= s.ImageLayerCount;
}

// These shapes collect their points over several presses, counted in Form.Press.PolygonPointCount.
bool MultiClickShape(int tool) { return tool == tcPolygonLasso || tool == tcBezierSelection || tool == tcBezier; }
// Freehand tools follow the pointer sample by sample into Path.
bool FreehandShape(int tool) { return tool == tcLasso || tool == 10 || tool == tcPencil; }
// Two ranges of six tool codes, used as they stand; DrawRubberShape draws each one from the press
// point to a sample.
bool DraggedShape(int tool) { return (tool >= 11 && tool <= 16) || (tool >= 21 && tool <= 26); }

// The mask that limits painting; it is null when no selection is active.
const tmaskarray* Cells(const TDocumentState& s) { return s.SelectionActive ? &s.SelectionMask : nullptr; }

}  // namespace

// --- The main window's connections --------------------------------------------------------------

void TFormMain_Vardo::ConnectShapeCommands() {
  // Made once and parented to the form, so it lives as long as the form and the lambdas' reference
  // to it stays valid. Later calls reuse it. Both the FromCurrentTextLayer1 and
  // ConverttoImageLayer1 commands run the same handler.
  if (!ShapeTools) ShapeTools = new TShapeTools(*this);
  TShapeTools& t = *ShapeTools;
  Commands->Connect("Duplicate2", [&t] { t.Duplicate2Click(); });
  Commands->Connect("Delete2", [&t] { t.Delete2Click(); });
  Commands->Connect("BringtoFront2", [&t] { t.BringtoFront2Click(); });
  Commands->Connect("SendtoBack2", [&t] { t.SendtoBack2Click(); });
  Commands->Connect("ConverttoImageLayer1", [&t] { t.ConverttoImageLayer1Click(); });
  Commands->Connect("FromCurrentTextLayer1", [&t] { t.ConverttoImageLayer1Click(); });
  Commands->Connect("MergewithcurrentImageLayer1", [&t] { t.MergewithcurrentImageLayer1Click(); });
}

// The text-layer helper works directly on the document's state and layers.
TShapeTools::TShapeTools(TFormMain_Vardo& form)
    : QObject(&form), Form(form), TextLayers(form.Document.State, form.Document.Layers) {}

// --- Press ----------------------------------------------------------------------------------------

bool TShapeTools::FirstClickOfShape(int tool) const { return !(MultiClickShape(tool) && Form.Press.PolygonPointCount > 0); }

// The first press of any tool. The Rubber copy taken here is what Tick draws its feedback on.
void TShapeTools::Press(int tool) {
  TDocumentState& s = Form.Document.State;
  const TPoint p = Form.Press.PressPoint;
  if (FreehandShape(tool)) {
    Path.Start(p);
    const int pen = ShapeOptions(tool).PenWidth;
    const double z = s.ZoomFactor;
    // The freehand refresh square shrinks as zoom grows. At zoom 4 with pen 3: Round(3) is 3, 80/3
    // is 26, and 26+6 gives 32. At zoom 1 or less it is 80 plus twice the pen.
    FreehandRefreshRadius = z > 1 ? 80 / std::max(1, Round(z / 2 + 1)) + 2 * pen : 80 + 2 * pen;
  }
  const bool rubber = FreehandShape(tool) || DraggedShape(tool) || tool == tcPolygonLasso;
  // The pencil draws on Background itself, so it gets no copy. A polygon lasso past its first
  // vertex keeps its current Rubber, so the lines already drawn between clicks stay.
  if (rubber && tool != tcPencil && !(tool == tcPolygonLasso && Form.Press.PolygonPointCount > 0)) {
    Rubber.Assign(*s.Background);
    Rubber.SetPixelFormat(pf24bit);
  }
  switch (tool) {
    case tcPolygonLasso:
      // A first vertex starts a new polygon, dropping any vertices left from an earlier one.
      if (Form.Press.PolygonPointCount == 0) Vertices.clear();
      ++Form.Press.PolygonPointCount;
      Vertices.push_back(p);
      Form.ConfineCursorToView();
      PrepareShapePen(tool);
      break;
    case tcBezierSelection:
    case tcBezier: {
      const int n = ++Form.Press.PolygonPointCount;
      // The first click fills all four slots, so the points not yet clicked coincide with it.
      // Clicks 2 to 4 overwrite their own slot; any later click is stored nowhere.
      if (n == 1) BezierPoints.fill(p);
      if (n >= 1 && n <= 4) BezierPoints[size_t(n - 1)] = p;
      Form.ConfineCursorToView();
      break;
    }
    case tcText:
      // The background as it was at the press, kept for the insert-text form through
      // TextToolSnapshot.
      TextPreviewBase.Clear();
      BitmapToStream(*s.Background, TextPreviewBase);
      TextPreviewValid = true;
      break;
    case tcDeformer:
      // Each Tick deforms from this press-time copy. Without a RollUp the previous radius,
      // intensity and type stay in force.
      Form.StrokeSourceBitmap = std::make_unique<TBitmap>();
      Form.StrokeSourceBitmap->Assign(*s.Background);
      Form.StrokeSourceBitmap->SetPixelFormat(pf24bit);
      if (Form.RollUp) {
        DeformRadius = SliderPos(Form.RollUp->TrackBar2);
        DeformIntensity = SliderPos(Form.RollUp->rxslider19);
        DeformType = std::max(0, Form.RollUp->ComboBox3->currentIndex());
      }
      DeformAmount = DeformIntensity;
      break;
    default:
      // The other rubber tools, the dragged and freehand shapes, need their pen ready before the
      // first Tick.
      if (rubber) PrepareShapePen(tool);
      break;
  }
}

// The pen of a shape, lasso or freehand tool on the rubber picture: the pen
// size in the painting colour, the fill style's brush when "Filled" is
// checked; lines, arrows and the pencil set the press pixel.
void TShapeTools::PrepareShapePen(int tool) {
  TDocumentState& s = Form.Document.State;
  TBitmap* target = FeedbackTarget(tool);
  // With no target picture, nothing is prepared and the canvas keeps its previous pen.
  if (!target || target->Empty()) return;
  TCanvas& c = target->Canvas();
  const TPoint p = Form.Press.PressPoint;
  const TShapeOptions o = ShapeOptions(tool);
  // Codes at or above tcPencil are folded down by ten onto the same shape numbers.
  const int t = tool >= tcPencil ? tool - 10 : tool;
  if (t == 11 || t == 12) {
    c.Pen.Mode = pmNot;
    c.Brush.Style = bsSolid;
    if (o.PenWidth <= 1) c.SetPixel(p.X, p.Y, s.CurrentColor);
    c.Pen.Mode = pmCopy;
  }
  c.Pen.Width = o.PenWidth;
  c.Pen.Style = psSolid;
  c.Pen.Mode = pmCopy;
  c.Pen.Color = s.CurrentColor;
  c.MoveTo(p.X, p.Y);
  // Outlines stay unfilled unless Filled is checked.
  c.Brush.Style = bsClear;
  if (o.Filled) {
    // Fill modes 1 to 4 choose a hatch; any other value gives a solid brush.
    switch (o.FillMode) {
      case 1: c.Brush.Style = bsBDiagonal; break;
      case 2: c.Brush.Style = bsFDiagonal; break;
      case 3: c.Brush.Style = bsCross; break;
      case 4: c.Brush.Style = bsDiagCross; break;
      default: c.Brush.Style = bsSolid; break;
    }
    c.Brush.Color = s.CurrentColor;
  }
  // A click without any movement still leaves one pixel of the pencil.
  if (tool == tcPencil) c.SetPixel(p.X, p.Y, c.Pen.Color);
}

// An empty Rubber makes PrepareShapePen and DrawShapeFeedback return at once.
void TShapeTools::DropRubber() { Rubber.SetSize(0, 0); }

// The pencil paints straight into Background; every other tool draws on the Rubber copy.
TBitmap* TShapeTools::FeedbackTarget(int tool) {
  return tool == tcPencil ? Form.Document.State.Background.get() : &Rubber;
}

// --- The paint-engine tick --------------------------------------------------------------------------

void TShapeTools::Tick(int tool) {
  TDocumentState& s = Form.Document.State;
  TPoint c = Form.Press.CurrentPoint;
  if (tool == tcDeformer) {
    if (!Form.StrokeSourceBitmap || !s.Background) return;
    // Every tick deforms the copy taken at the press, a little more each
    // time: the longer the button is held, the stronger the effect.
    DeformAt(*s.Background, *Form.StrokeSourceBitmap, c, Round(DeformAmount), DeformRadius, DeformType,
             Cells(s));
    // The amount grows by radius*6/150 per tick. With radius 50 it grows by 2, so intensity 10
    // gives 10, 12, 14 on successive ticks.
    DeformAmount += DeformRadius * 6.0 / 150.0;
    const int d = DeformRadius;
    // Only the square around the point, of side twice the radius, is redrawn.
    Form.RefreshViewAround(TRect{c.X - d, c.Y - d, c.X + d, c.Y + d});
    return;
  }
  if (FreehandShape(tool)) {
    // The sample itself is kept inside the work area: the next tick's last
    // point and the guide cross follow its border, not the pointer.
    const TRect& wa = s.WorkArea;
    // With Left 0 and Right 100, an X of 130 becomes 99. The max keeps an empty work area, where
    // Right-1 < Left, from giving clamp an inverted range.
    c = TPoint{std::clamp(c.X, wa.Left, std::max(wa.Left, wa.Right - 1)), std::clamp(c.Y, wa.Top, std::max(wa.Top, wa.Bottom - 1))};
    Form.Press.CurrentPoint = c;
    Path.Add(c);
  }
  if (FreehandShape(tool) || DraggedShape(tool) || tool == tcPolygonLasso) DrawShapeFeedback(tool, c);
}

// Returns the radius only for the polygon, case 16, so the caller's refresh square can cover it;
// every other case returns 0.
int TShapeTools::DrawRubberShape(int tool, TPoint q) {
  TCanvas& c = Rubber.Canvas();
  const TPoint p = Form.Press.PressPoint;
  const int t = tool >= tcPencil ? tool - 10 : tool;
  const bool thin = c.Pen.Width <= 1;
  switch (t) {
    case 11:
      c.MoveTo(p.X, p.Y);
      c.LineTo(q.X, q.Y);
      // With a thin pen the end pixel is set on its own, after the line.
      if (thin) c.SetPixel(q.X, q.Y, c.Pen.Color);
      return 0;
    case 12:
      Pix().DrawArrow(Rubber, p.X, p.Y, q.X, q.Y);
      if (thin) c.SetPixel(q.X, q.Y, c.Pen.Color);
      return 0;
    case 13: c.Ellipse(p.X, p.Y, q.X, q.Y); return 0;
    case 14: c.Rectangle(p.X, p.Y, q.X, q.Y); return 0;
    // The corners are rounded by a third of the box: a 90 by 60 box gives 30 and 20.
    case 15: c.RoundRect(p.X, p.Y, q.X, q.Y, std::abs(q.X - p.X) / 3, std::abs(q.Y - p.Y) / 3); return 0;
    case 16: {
      // The distance from press to sample is the radius: from (0,0) to (30,40) it is 50.
      const int radius = Round(std::hypot(double(q.X - p.X), double(q.Y - p.Y)));
      const int sides = ShapeOptions(tool).PolygonSides;
      std::vector<TPoint> v;
      // The polygon is drawn only when its points could be computed.
      if (Pix().OrientedPolygonPoints(v, sides, p, radius, p, q)) c.Polygon(v);
      return radius;
    }
    default: return 0;
  }
}

// Feedback is drawn in pmNot mode, so drawing the same figure a second time restores the pixels
// beneath. That is why the previous sample's figure is drawn again before the new one.
void TShapeTools::DrawShapeFeedback(int tool, TPoint c) {
  TBitmap* target = FeedbackTarget(tool);
  if (!target || target->Empty()) return;
  TCanvas& canvas = target->Canvas();
  const TPoint p = Form.Press.PressPoint, l = Form.Press.LastPoint;
  TRect refresh;
  if (FreehandShape(tool)) {
    // The path so far stays drawn; each tick adds its piece.
    if (tool != tcPencil) canvas.Pen.Mode = pmNot;
    canvas.LineTo(c.X, c.Y);
    if (tool == tcPencil && canvas.Pen.Width <= 1) canvas.SetPixel(c.X, c.Y, Form.Document.State.CurrentColor);
    const int d = FreehandRefreshRadius;
    refresh = TRect{c.X - d, c.Y - d, c.X + d, c.Y + d};
  } else if (tool == tcPolygonLasso) {
    if (Vertices.empty()) return;
    // The rubber line from the last vertex: the previous one erased, the new one drawn.
    canvas.Pen.Mode = pmNot;
    // A width of 0 keeps the rubber line one pixel thin, whatever the pen size.
    canvas.Pen.Width = 0;
    const TPoint v = Vertices.back();
    canvas.MoveTo(v.X, v.Y);
    canvas.LineTo(l.X, l.Y);
    canvas.MoveTo(v.X, v.Y);
    canvas.LineTo(c.X, c.Y);
    // The box starts at the previous sample and grows to enclose every vertex.
    refresh = TRect{l.X, l.Y, l.X, l.Y};
    for (const TPoint& q : Vertices)
      refresh = TRect{std::min(refresh.Left, q.X), std::min(refresh.Top, q.Y), std::max(refresh.Right, q.X),
                      std::max(refresh.Bottom, q.Y)};
  } else {
    // Drawn again, the figure of the previous sample goes; then the new one.
    canvas.Pen.Mode = pmNot;
    const int r1 = DrawRubberShape(tool, l);
    const int r2 = DrawRubberShape(tool, c);
    const int pen = canvas.Pen.Width;
    const int t = tool >= tcPencil ? tool - 10 : tool;
    if (t == 16) {
      // With r1 40, r2 50 and pen 3, the half side is 53, giving a square of press point ±53.
      const int half = std::max(r1, r2) + pen;
      refresh = TRect{p.X - half, p.Y - half, p.X + half, p.Y + half};
    } else {
      // The box runs from the press point to the previous sample, grown by the pen width, plus the
      // arrowhead size for arrows.
      const int e = pen + (t == 12 ? Pix().ArrowHeadSize(Rubber) : 0);
      refresh = TRect{std::min(p.X, l.X) - e, std::min(p.Y, l.Y) - e, std::max(p.X, l.X) + e, std::max(p.Y, l.Y) + e};
    }
  }
  Form.RefreshViewAround(refresh, target);
}

// --- Release ----------------------------------------------------------------------------------------

bool TShapeTools::ReleaseWaits(int tool, bool rightButton) {
  // Returns true while the shape still takes clicks, so the release does not finish it.
  TPressState& press = Form.Press;
  if (tool == tcPolygonLasso) {
    // A left release waits until the polygon is closed at the current zoom; a right release ends
    // it at once.
    if (!rightButton && !IsPolygonClosed(Vertices, Form.Document.State.ZoomFactor)) return true;
    press.PolygonPointCount = 0;
    if (Form.Timer1) Form.Timer1->stop();
    return false;
  }
  if (tool == tcBezierSelection || tool == tcBezier) {
    // A bezier needs four clicks. Before the fourth, each release only numbers the click on the
    // view.
    if (press.PolygonPointCount < 4) {
      ShowBezierNumber();
      return true;
    }
    press.PolygonPointCount = 0;
    Form.ReleaseCursorConfinement();
  }
  // Every other tool finishes on its first release.
  return false;
}

void TShapeTools::ShowBezierNumber() {
  TDocumentState& s = Form.Document.State;
  // Without a view bitmap the number is skipped, but the click still counts.
  if (!s.ViewBitmap || s.ViewBitmap->Empty()) return;
  TCanvas& c = s.ViewBitmap->Canvas();
  c.Brush.Style = bsSolid;
  c.Brush.Color = clWhite;
  c.Font.Color = clBlack;
  const TPoint p = Form.Press.PressPoint;
  // The press point is turned into view coordinates, so the number sits where the user clicked at
  // any zoom.
  c.TextOut(Form.Zoom.PictureToViewX(p.X), Form.Zoom.PictureToViewY(p.Y), std::to_string(Form.Press.PolygonPointCount));
  s.ViewBitmap->Changed();
  Form.Zoom.ShowViewBitmap();
}

// Returns true after finishing a polygon lasso or bezier; fill and replace finish here too but
// return false.
bool TShapeTools::Release(int tool) {
  if (IsSelectionShape(tool) || IsDrawingShape(tool)) {
    FinishShape(tool);
    return MultiClickShape(tool);
  }
  if (tool == tcFill || tool == tcReplaceColor) FinishFill(tool);
  return false;
}

void TShapeTools::AfterRelease(int tool) {
  // Only the text tool opens a form, and only when the dialog host exists.
  if (tool != tcText || !Form.DialogHost) return;
  if (Form17) Form17->close();
  Form17 = new TInsertTextForm(*Form.DialogHost, *this, &Form);
  // Qt deletes the form when it closes, so no owner has to free it.
  Form17->setAttribute(Qt::WA_DeleteOnClose);
  // Beside the text it previews, not over the menu bar in the screen's corner.
  const TPoint p = Form.Press.PressPoint;
  std::optional<QPoint> press;
  // Without a view canvas no point is given, and ShowAtPoint chooses the place itself.
  if (Form.ViewCanvas)
    press = Form.ViewCanvas->mapToGlobal(QPoint(Form.Zoom.PictureToViewX(p.X), Form.Zoom.PictureToViewY(p.Y)));
  Form17->ShowAtPoint(press, Form.Document.State.ZoomFactor);
}

// Drops the points and the rubber copy; PolygonPointCount is left as it is.
void TShapeTools::Cancel() {
  Vertices.clear();
  Path.Clear();
  DropRubber();
}

TShapeOptions TShapeTools::ShapeOptions(int tool) const {
  TShapeOptions o;
  o.Tool = tool;
  // Without a RollUp only Tool is set; every other field keeps its default.
  if (!Form.RollUp) return o;
  const TRollUp& r = *Form.RollUp;
  const TGeometricOptions g = r.GeometricOptions();
  o.Antialias = g.Antialias;
  o.UseBrush = g.UseBrush;
  o.Filled = g.Filled;
  o.FillMode = g.FillMode;
  // The canvas takes the numbers in the edits, typed past the arrows' range
  // too (the stored options keep the positions).
  const TBitmap* picture = Form.Document.State.Background.get();
  // The lasso always outlines with width 0. Other tools get a pen sized for the picture, with 0 by
  // 0 passed when there is no background.
  o.PenWidth = tool == tcLasso ? 0
                               : PenSizeForPicture(r.UpDown_pensize->Number(), picture ? picture->Width() : 0,
                                                   picture ? picture->Height() : 0);
  o.PolygonSides = PolygonSidesWithinLimit(r.UpDown_Sides->Number());
  o.BrushSize = SliderPos(r.TrackBar2);
  o.BrushOpacity = r.BrushTransparency();
  o.StepPosition = SliderPos(r.rxslider16);
  // The step maximum is kept at 1 or more.
  o.StepMaximum = std::max(1, r.rxslider16->maximum());
  o.LargeSteps = Form.Commands->Action("LargeSteps1")->isChecked();
  o.Density = r.BrushDensity();
  return o;
}

TFillOptions TShapeTools::FillOptions() const {
  TFillOptions o;
  if (!Form.RollUp) return o;
  // The slider's position is scaled to a fraction: 35 gives a tolerance of 0.35.
  o.Tolerance = SliderPos(Form.RollUp->rxSlider6) / 100.0;
  o.Limit = Form.RollUp->sCheckBox1->isChecked();
  o.Antialias = Form.RollUp->sCheckBox4->isChecked();
  return o;
}

TPaintSourceSetup TShapeTools::PaintSource(bool alphaEditing) {
  TDocumentState& s = Form.Document.State;
  TPaintSourceSetup src;
  src.Source = s.EditMode;
  src.Color = s.CurrentColor;
  if (TPaintPanel* panel = Form.PaintPanel) {
    // Colour intensity is a fraction, so it is scaled to a percentage like the other two. An
    // intensity of 0.4 gives 40, then Amount 0.4 and Transparency 0.6.
    const double p = s.EditMode == psColor     ? panel->ColorIntensity() * 100
                     : s.EditMode == psTexture ? panel->TextureIntensity()
                                               : panel->RetouchIntensity();
    src.Amount = p / 100;
    // Painting into a layer's alpha uses no transparency.
    src.Transparency = alphaEditing ? 0 : (100 - p) / 100;
    src.BlendMode = panel->Blend.Mode;
    src.TextureBlendMode = panel->TextureBlendMode();
    src.EyeColor = panel->EyeColor;
    // The texture is loaded into WorkBitmap, and the source points at that bitmap.
    if (s.EditMode == psTexture && s.WorkBitmap) {
      panel->LoadTexture(*s.WorkBitmap);
      src.Texture = s.WorkBitmap.get();
    }
  }
  if (TGradientsWindow* g = Form.gradientform) {
    g->BuildColorRamp();
    src.Ramp = &g->FColorRamp;
    src.GradientBlendMode = g->FBlendMode;
    // The lambda holds the gradient window's pointer and draws over the given rect, using it both
    // as the target and as the gradient's extent. With fewer than two stops it draws nothing.
    src.DrawGradient = [g](TBitmap& picture, const TRect& r) {
      if (g->FStopCount() < 2) return;
      Pix().DrawMultiGradient(picture, r.Left, r.Top, r.Right, r.Bottom, r.Left, r.Top, r.Right, r.Bottom, g->FGradient,
                              g->FCenterX, g->FCenterY, g->FAngle, TPixelBlendMode(g->FBlendMode), 0,
                              g->FGradientType == 1 ? gtcircular : gtlinear);
    };
  }
  return src;
}

void TShapeTools::LoadShapePattern(TBitmap& pattern) const {
  // Without a paint panel the texture size is 100.
  LoadPaintTexture(pattern, DefaultPatternFile, false, false, 0, Form.PaintPanel ? Form.PaintPanel->TextureSize() : 100);
}

void TShapeTools::FinishShape(int tool) {
  TDocumentState& s = Form.Document.State;
  TBitmap& bg = *s.Background;
  // The drag's feedback goes with the copy taken at the press.
  if (s.StrokeStartValid && s.StrokeStartStream) {
    s.StrokeStartStream->SetPosition(0);
    StreamToBitmap(bg, *s.StrokeStartStream);
    bg.SetPixelFormat(pf24bit);
  }
  DropRubber();
  // The pencil's pen was set on Background's own canvas at the press.
  if (tool == tcPencil) {
    // Resets the pen and brush so that later drawing on Background does not inherit the pencil's.
    bg.Canvas().Pen = TPen{};
    bg.Canvas().Brush = TBrush{};
  }
  Form.ReleaseCursorConfinement();
  // True only for a drawing shape painted into a current layer; a selection shape never edits
  // alpha.
  const bool alpha = Form.Press.PaintIntoLayer && LayerIsCurrent(s) && !IsSelectionShape(tool);

  TShapeOptions o = ShapeOptions(tool);
  // The polygon lasso's rubber line is drawn with a pen of width 0 between and
  // during its clicks, so its outline is one pixel whatever the pen size.
  if (tool == tcPolygonLasso) o.PenWidth = 0;
  TBitmap brushPicture, pattern;
  if (o.UseBrush && Form.RollUp) {
    const int index = Form.RollUp->CurrentBrush;
    // An index outside the brush list leaves the computed brush in use.
    if (index >= 0 && index < int(Form.RollUp->BrushFiles.size())) {
      try {
        LoadPictureIntoBitmap(brushPicture, Form.RollUp->BrushFiles[size_t(index)]);
      } catch (const std::exception&) {
        brushPicture.SetSize(0, 0);  // an unreadable brush: the computed one
      }
      if (!brushPicture.Empty()) o.BrushPicture = &brushPicture;
    }
    // The pattern is loaded only when the brush is in use and the pattern button is checked.
    if (Form.RollUp->SpeedButton_pattern->isChecked()) {
      LoadShapePattern(pattern);
      o.Pattern = &pattern;
    }
  }
  TShapePoints pts;
  pts.Press = Form.Press.PressPoint;
  pts.Current = Form.Press.CurrentPoint;
  // Freehand tools take the finished path and the polygon lasso its vertices; the bezier slots are
  // passed in every case.
  if (FreehandShape(tool)) pts.Points = Path.FinishedPath();
  if (tool == tcPolygonLasso) pts.Points = Vertices;
  pts.Bezier = BezierPoints;

  Form.BusyCursor(true);
  TBitmap mask;
  // The returned bounds limit the later mask work to the area the shape covers.
  const TRect bounds = BuildShapeMask(mask, bg.Width(), bg.Height(), o, pts, s.WorkArea, Pix());
  if (IsSelectionShape(tool)) {
    // A shape may be judged too small to make a selection from its points and the release point;
    // then the selection stays as it was.
    if (ShapeMakesSelection(tool, pts, Form.Press.ReleasePoint)) ShapeMaskToSelection(mask);
  } else {
    const TPaintSourceSetup src = PaintSource(alpha);
    if (LayerIsCurrent(s)) {
      // The shape acts on what the user sees: the layer over the background.
      TBitmap layer;
      Form.Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, layer);
      const TImageLayerInfo& info = s.ImageLayers[size_t(s.CurrentImageLayer)];
      // Alpha editing needs the layer in 32-bit form.
      if (alpha) layer.SetPixelFormat(pf32bit);
      // Drawn with the transparency the user saw, before the shape changes it.
      Pix().DrawLayer(bg, layer, 0, info.X, info.Y, pbmNormal, true);
      if (alpha) {
        ApplyShapeMaskToLayerAlpha(layer, {info.X, info.Y}, mask, bounds, Cells(s));
        Form.Document.Layers.SaveLayerBitmap(s.CurrentImageLayer, layer);
        // The colours follow through the common copy into the layer; the
        // working picture is then dropped like any other tool's.
        Form.Press.PaintIntoLayer = false;
      }
    }
    // Every painted shape, with or without a layer, goes onto Background through the mask.
    ApplyShapeMask(bg, mask, bounds, src, Cells(s), s.WorkArea, Pix());
  }
  Path.Clear();
  Vertices.clear();
  Form.BusyCursor(false);
}

// The mask travels to the selection commands as a stream.
void TShapeTools::ShapeMaskToSelection(const TBitmap& mask) {
  // The combination records the selection's undo step.
  TMemoryStream stream;
  ShapeMaskToStream(mask, stream);
  Form.SelectionCommands.CombineDrawnSelection(Form.SelectionMode(), stream);
}

// Both fills start at the press point, within the work area and the selection, and never edit
// alpha.
void TShapeTools::FinishFill(int tool) {
  TDocumentState& s = Form.Document.State;
  Form.BusyCursor(true);
  const TPaintSourceSetup src = PaintSource(false);
  const TFillOptions o = FillOptions();
  if (tool == tcFill) {
    FloodFill(*s.Background, Form.Press.PressPoint, s.WorkArea, o, src, Cells(s), Pix());
  } else {
    ReplaceColor(*s.Background, Form.Press.PressPoint, s.WorkArea, o, src, Cells(s), Pix());
  }
  Form.BusyCursor(false);
}

// --- Text layers -----------------------------------------------------------------------------------

void TShapeTools::ShowTextLayerInWindow() {
  Form.UpdateLayersWindow();
  if (TLayersWindow* w = Form.Form22) {
    w->ShowLayers();
    // Page 1 shows the text layers; grid row n holds layer n, and row 0 is not a layer.
    w->PageControl1->setCurrentIndex(1);
    // The new last row is selected and its values fill the controls.
    const int n = Form.Document.State.CurrentTextLayer;
    if (n >= 1 && n < w->StringGrid1->rowCount()) {
      w->StringGrid1->setCurrentCell(n, 0);
      w->StringGrid1Click();
    }
  }
  Form.SpeedButton33Click();
  Form.Document.Layers.UpdateLayerLabel();
  if (Form.Form22) Form.ShowToolWindow(Form.Form22, true);
  Form.UpdateCommands();
}

void TShapeTools::Duplicate2Click() {
  // When duplication fails, nothing else happens.
  if (!TextLayers.DuplicateTextLayer()) return;
  ShowTextLayerInWindow();
  Form.Document.Compositor.RefreshPicture(true);
}

void TShapeTools::Delete2Click() {
  TDocumentState& s = Form.Document.State;
  int r = s.CurrentTextLayer;
  // A row selected in the layers window takes precedence over the current text layer.
  if (Form.Form22 && Form.Form22->StringGrid1->currentRow() >= 1) r = Form.Form22->StringGrid1->currentRow();
  if (r < 1 || r > s.TextLayerCount) return;
  if (MessageDlg(kDeleteTextLayerQuestion, mtConfirmation, mbYesNo) != mrYes) return;
  TextLayers.DeleteTextLayer(r);
  Form.UpdateLayersWindow();
  if (TLayersWindow* w = Form.Form22) {
    // The grid's click makes the selected row's layer current and names it
    // in the layer label; the deleted text must not stay there.
    const int n = s.CurrentTextLayer;
    if (n >= 1 && n < w->StringGrid1->rowCount()) {
      // The blocker stops setCurrentCell from firing the grid's click. The click is then run once,
      // explicitly, even when the row is out of range.
      const QSignalBlocker quiet(w->StringGrid1);
      w->StringGrid1->setCurrentCell(n, 0);
    }
    w->StringGrid1Click();
  }
  // Passing false marks the picture as changed.
  Form.Document.SetPictureUnchanged(false);
  Form.Document.Compositor.RefreshPicture(true);
  Form.UpdateCommands();
}

void TShapeTools::BringtoFront2Click() {
  TDocumentState& s = Form.Document.State;
  // The front layer is number TextLayerCount, so only layers 1 up to count-1 can move. With a
  // count of 5 and current layer 2, layers 2 and 5 swap.
  if (s.CurrentTextLayer < 1 || s.CurrentTextLayer >= s.TextLayerCount) return;
  if (Form.Form22) {
    Form.Form22->SwapTextLayers(s.CurrentTextLayer, s.TextLayerCount);
    Form.Form22->RefreshView();
  } else if (TextLayers.BringToFront()) {
    Form.Document.RefreshPicture();
  }
}

void TShapeTools::SendtoBack2Click() {
  TDocumentState& s = Form.Document.State;
  // Layer 1 is already at the back, so only layers 2 up to the count swap with it.
  if (s.CurrentTextLayer < 2 || s.CurrentTextLayer > s.TextLayerCount) return;
  if (Form.Form22) {
    Form.Form22->SwapTextLayers(s.CurrentTextLayer, 1);
    Form.Form22->RefreshView();
  } else if (TextLayers.SendToBack()) {
    Form.Document.RefreshPicture();
  }
}

void TShapeTools::ConverttoImageLayer1Click() {
  TDocumentState& s = Form.Document.State;
  const int n = s.CurrentTextLayer;
  if (n < 1 || n > s.TextLayerCount) return;
  TBitmap object;
  if (!TextLayers.TextLayerObject(n, object)) return;
  // The converted text becomes the current object, so that a later paste of
  // the object pastes it again; the layer is made from it at the text's place.
  SaveObjectClipboard(object);
  Form.ShowCurrentObject(object);
  // The name is a copy of the text, taken before the layer's info is changed.
  const std::string name = s.TextLayers[size_t(n)].Text;
  // The text is hidden, not deleted, and the layer takes its place (a new
  // layer records no undo step).
  TTextLayerInfo& text = s.TextLayers[size_t(n)];
  const bool wasVisible = text.Visible;
  text.Visible = false;
  // When NewLayerFromObject returns 0, the text is shown again and the picture redrawn.
  if (Form.NewLayerFromObject(name, kLayerAtCurrentTextLayer) == 0) {
    text.Visible = wasVisible;
    Form.Document.RefreshPicture();
  }
}

void TShapeTools::MergewithcurrentImageLayer1Click() {
  TDocumentState& s = Form.Document.State;
  if (s.TextLayerCount < 1 || s.CurrentTextLayer < 1) return;
  int w = 0, h = 0;
  const TTextLayerInfo& t = s.TextLayers[size_t(s.CurrentTextLayer)];
  // A text whose box cannot be sized is refused with a message naming it.
  if (!TextLayerBoxSize(t, w, h)) {
    MessageDlg(std::string(kTextBoxTooLargeMessage) + t.Text, mtError, mbOK);
    return;
  }
  // The undo step is recorded for the current image layer, or for 0 when there are no image
  // layers.
  Form.Document.PushUndo(s.ImageLayerCount > 0 ? s.CurrentImageLayer : 0);
  if (!TextLayers.MergeWithCurrentImageLayer()) return;
  Form.Document.SetPictureUnchanged(false);
  Form.Document.Compositor.RefreshPicture(true);
  Form.UpdateCommands();
}

// --- What "Insert text" asks of the text tool -------------------------------------------------------

TMemoryStream* TShapeTools::TextToolSnapshot() { return TextPreviewValid ? &TextPreviewBase : nullptr; }

// The stream is emptied and marked invalid, so TextToolSnapshot then returns null.
void TShapeTools::FreeTextToolSnapshot() {
  TextPreviewBase.Clear();
  TextPreviewValid = false;
}

// Always hands back a stream: the press-time copy when there is one, else an empty member stream.
TMemoryStream& TShapeTools::CleanBackgroundSnapshot() {
  TDocumentState& s = Form.Document.State;
  return s.StrokeStartStream ? *s.StrokeStartStream : emptyStream_;
}

TPoint TShapeTools::TextAnchor() const { return Form.Press.PressPoint; }

int TShapeTools::TextAntialiasMode() const { return Form.Document.State.TextAntialiasMode; }

void TShapeTools::DrawView(const TBitmap& picture) { Form.DrawViewFrom(picture, true); }

// Without a current layer nothing happens. Otherwise the background is copied into the layer at
// the layer's offset and then saved.
void TShapeTools::CopyBackgroundIntoLayer() {
  TDocumentState& s = Form.Document.State;
  if (!LayerIsCurrent(s)) return;
  TBitmap layer;
  Form.Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, layer);
  const TImageLayerInfo& info = s.ImageLayers[size_t(s.CurrentImageLayer)];
  ::CopyBackgroundIntoLayer(*s.Background, layer, info.X, info.Y);
  Form.Document.Layers.SaveLayerBitmap(s.CurrentImageLayer, layer);
}

// The window is updated only when the layer was added.
bool TShapeTools::AddTextLayer(const TTextLayerValues& values) {
  if (!TextLayers.AddTextLayer(values)) return false;
  ShowTextLayerInWindow();
  return true;
}

// Undo runs the main window's own undo command.
void TShapeTools::Undo() { Form.Undo2Click(); }
