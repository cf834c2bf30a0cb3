#include "app/main_form_shapes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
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
#include "pixel/pixlib.h"
#include "platform/ui/message_box.h"

namespace {

bool LayerIsCurrent(const TDocumentState& s) {
  return s.ImageLayerCount > 0 && s.CurrentImageLayer > 0 && s.CurrentImageLayer <= s.ImageLayerCount;
}

bool MultiClickShape(int tool) { return tool == tcPolygonLasso || tool == tcBezierSelection || tool == tcBezier; }
bool FreehandShape(int tool) { return tool == tcLasso || tool == 10 || tool == tcPencil; }
bool DraggedShape(int tool) { return (tool >= 11 && tool <= 16) || (tool >= 21 && tool <= 26); }

const tmaskarray* Cells(const TDocumentState& s) { return s.SelectionActive ? &s.SelectionMask : nullptr; }

// The closed outline of the rounded rectangle in the box from a to b, whose
// corner ellipse is a third of the box wide and high, as drawn at release.
std::vector<TPoint> RoundedRectangleOutline(TPoint a, TPoint b) {
  const int left = std::min(a.X, b.X), right = std::max(a.X, b.X);
  const int top = std::min(a.Y, b.Y), bottom = std::max(a.Y, b.Y);
  const double rx = (right - left) / 3 / 2.0, ry = (bottom - top) / 3 / 2.0;
  // Corner centres clockwise from the top right, each arc a quarter turn.
  const struct {
    double x, y, from;
  } corners[] = {{right - rx, top + ry, -90}, {right - rx, bottom - ry, 0}, {left + rx, bottom - ry, 90},
                 {left + rx, top + ry, 180}};
  constexpr int kSteps = 8;
  std::vector<TPoint> v;
  for (const auto& k : corners)
    for (int i = 0; i <= kSteps; ++i) {
      const double angle = (k.from + 90.0 * i / kSteps) * std::numbers::pi / 180;
      const TPoint q{int(std::lround(k.x + rx * std::cos(angle))), int(std::lround(k.y + ry * std::sin(angle)))};
      if (v.empty() || q.X != v.back().X || q.Y != v.back().Y) v.push_back(q);
    }
  v.push_back(v.front());
  return v;
}

}  // namespace

// --- The main window's connections --------------------------------------------------------------

void TFormMain_Vardo::ConnectShapeCommands() {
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

TShapeTools::TShapeTools(TFormMain_Vardo& form)
    : QObject(&form), Form(form), TextLayers(form.Document.State, form.Document.Layers) {}

// --- Press ----------------------------------------------------------------------------------------

bool TShapeTools::FirstClickOfShape(int tool) const { return !(MultiClickShape(tool) && Form.Press.PolygonPointCount > 0); }

void TShapeTools::Press(int tool) {
  TDocumentState& s = Form.Document.State;
  const TPoint p = Form.Press.PressPoint;
  if (FreehandShape(tool)) Path.Start(p);
  switch (tool) {
    case tcPolygonLasso:
      if (Form.Press.PolygonPointCount == 0) Vertices.clear();
      ++Form.Press.PolygonPointCount;
      Vertices.push_back(p);
      Form.ConfineCursorToView();
      break;
    case tcBezierSelection:
    case tcBezier: {
      const int n = ++Form.Press.PolygonPointCount;
      if (n == 1) BezierPoints.fill(p);
      if (n >= 1 && n <= 4) BezierPoints[size_t(n - 1)] = p;
      Form.ConfineCursorToView();
      break;
    }
    case tcText:
      TextPreviewBase.Clear();
      BitmapToStream(*s.Background, TextPreviewBase);
      TextPreviewValid = true;
      break;
    case tcDeformer:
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
    default: break;
  }
}

// --- The paint-engine tick --------------------------------------------------------------------------

void TShapeTools::Tick(int tool) {
  TDocumentState& s = Form.Document.State;
  TPoint c = Form.Press.CurrentPoint;
  if (tool == tcDeformer) {
    if (!Form.StrokeSourceBitmap || !s.Background) return;
    // Every tick deforms the copy taken at the press, a little more each
    // time: the longer the button is held, the stronger the effect.
    const TRect r = DeformAt(*s.Background, *Form.StrokeSourceBitmap, c, Round(DeformAmount), DeformRadius, DeformType,
                             Cells(s));
    DeformAmount += DeformRadius * 6.0 / 150.0;
    if (r.IsEmpty()) return;
    Form.RefreshViewFromBackground(TRect{r.Left, r.Top, r.Right - 1, r.Bottom - 1});
    Form.Zoom.ShowViewBitmap();
    return;
  }
  if (FreehandShape(tool)) {
    const TRect& wa = s.WorkArea;
    c = TPoint{std::clamp(c.X, wa.Left, std::max(wa.Left, wa.Right - 1)), std::clamp(c.Y, wa.Top, std::max(wa.Top, wa.Bottom - 1))};
    Path.Add(c);
  }
  if (FreehandShape(tool) || DraggedShape(tool) || tool == tcPolygonLasso) DrawShapeFeedback(tool, c);
}

void TShapeTools::DrawShapeFeedback(int tool, TPoint c) {
  Form.Zoom.ShowViewBitmap();  // takes away the previous figure
  if (Form.Zoom.ShownBitmap.Empty()) return;
  const TPoint p = Form.Press.PressPoint;
  const int t = tool >= tcPencil ? tool - 10 : tool;
  std::vector<TPoint> v, head;
  if (FreehandShape(tool)) {
    v = Path.Points();
  } else if (tool == tcPolygonLasso) {
    v = Vertices;
    v.push_back(c);
  } else if (t == 11) {
    v = {p, c};
  } else if (t == 12) {
    v = {p, c};
    // The head's size follows the picture's, as the drawn arrow's does.
    TBitmap* picture = Form.Document.State.Background.get();
    if (picture && Pix().ArrowHeadPoints(head, *picture, p.X, p.Y, c.X, c.Y)) head.push_back(head.front());
  } else if (t == 13) {
    Pix().RegularPolygonPoints(v, 0, 48, (p.X + c.X) / 2, (p.Y + c.Y) / 2, std::abs(c.X - p.X) / 2.0,
                               std::abs(c.Y - p.Y) / 2.0);
  } else if (t == 14) {
    v = {p, {p.X, c.Y}, c, {c.X, p.Y}, p};
  } else if (t == 15) {
    v = RoundedRectangleOutline(p, c);
  } else if (t == 16) {
    const int sides = Form.RollUp ? Form.RollUp->UpDown_Sides->value() : 3;
    if (Pix().OrientedPolygonPoints(v, sides, p, std::hypot(double(c.X - p.X), double(c.Y - p.Y)), p, c))
      v.push_back(v.front());
  }
  if (tool == tcPencil) {
    // The pencil shows its line in the painting colour while it is drawn.
    TCanvas& canvas = Form.Zoom.ShownBitmap.Canvas();
    std::vector<TPoint> view;
    for (const TPoint& q : v) view.push_back(TPoint{Form.Zoom.PictureToViewX(q.X), Form.Zoom.PictureToViewY(q.Y)});
    const int pen = ShapeOptions(tool).PenWidth;
    canvas.Pen.Mode = pmCopy;
    canvas.Pen.Style = psSolid;
    canvas.Pen.Color = Form.Document.State.CurrentColor;
    canvas.Pen.Width = std::max(1, Round(pen * Form.Document.State.ZoomFactor));
    if (view.size() >= 2) canvas.Polyline(view);
    if (!view.empty() && pen <= 1) canvas.SetPixel(view.back().X, view.back().Y, Form.Document.State.CurrentColor);
    canvas.Pen.Width = 1;
    return;
  }
  if (v.size() >= 2) DrawInvertingOutline(Form.Zoom.ShownBitmap.Canvas(), Form.Zoom, v);
  if (head.size() >= 2) DrawInvertingOutline(Form.Zoom.ShownBitmap.Canvas(), Form.Zoom, head);
}

// --- Release ----------------------------------------------------------------------------------------

bool TShapeTools::ReleaseWaits(int tool, bool rightButton) {
  TPressState& press = Form.Press;
  if (tool == tcPolygonLasso) {
    if (!rightButton && !IsPolygonClosed(Vertices, Form.Document.State.ZoomFactor)) return true;
    press.PolygonPointCount = 0;
    if (Form.Timer1) Form.Timer1->stop();
    return false;
  }
  if (tool == tcBezierSelection || tool == tcBezier) {
    if (press.PolygonPointCount < 4) {
      ShowBezierNumber();
      return true;
    }
    press.PolygonPointCount = 0;
    Form.ReleaseCursorConfinement();
  }
  return false;
}

void TShapeTools::ShowBezierNumber() {
  TDocumentState& s = Form.Document.State;
  if (!s.ViewBitmap || s.ViewBitmap->Empty()) return;
  TCanvas& c = s.ViewBitmap->Canvas();
  c.Brush.Style = bsSolid;
  c.Brush.Color = clWhite;
  c.Font.Color = clBlack;
  const TPoint p = Form.Press.PressPoint;
  c.TextOut(Form.Zoom.PictureToViewX(p.X), Form.Zoom.PictureToViewY(p.Y), std::to_string(Form.Press.PolygonPointCount));
  s.ViewBitmap->Changed();
  Form.Zoom.ShowViewBitmap();
}

bool TShapeTools::Release(int tool) {
  if (IsSelectionShape(tool) || IsDrawingShape(tool)) {
    FinishShape(tool);
    return MultiClickShape(tool);
  }
  if (tool == tcFill || tool == tcReplaceColor) FinishFill(tool);
  return false;
}

void TShapeTools::AfterRelease(int tool) {
  if (tool != tcText || !Form.DialogHost) return;
  if (Form17) Form17->close();
  Form17 = new TInsertTextForm(*Form.DialogHost, *this, &Form);
  Form17->setAttribute(Qt::WA_DeleteOnClose);
  // Beside the text it previews, not over the menu bar in the screen's corner.
  const TPoint p = Form.Press.PressPoint;
  std::optional<QPoint> press;
  if (Form.ViewCanvas)
    press = Form.ViewCanvas->mapToGlobal(QPoint(Form.Zoom.PictureToViewX(p.X), Form.Zoom.PictureToViewY(p.Y)));
  Form17->ShowAtPoint(press, Form.Document.State.ZoomFactor);
}

void TShapeTools::Cancel() {
  Vertices.clear();
  Path.Clear();
}

TShapeOptions TShapeTools::ShapeOptions(int tool) const {
  TShapeOptions o;
  o.Tool = tool;
  if (!Form.RollUp) return o;
  const TRollUp& r = *Form.RollUp;
  const TGeometricOptions g = r.GeometricOptions();
  o.Antialias = g.Antialias;
  o.UseBrush = g.UseBrush;
  o.Filled = g.Filled;
  o.FillMode = g.FillMode;
  o.PenWidth = tool == tcLasso ? 0 : g.PenSize;
  o.PolygonSides = g.PolygonSides;
  o.BrushSize = SliderPos(r.TrackBar2);
  o.BrushOpacity = r.BrushTransparency();
  o.StepPosition = SliderPos(r.rxslider16);
  o.StepMaximum = std::max(1, r.rxslider16->maximum());
  o.LargeSteps = Form.Commands->Action("LargeSteps1")->isChecked();
  o.Density = r.BrushDensity();
  return o;
}

TFillOptions TShapeTools::FillOptions() const {
  TFillOptions o;
  if (!Form.RollUp) return o;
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
    const double p = s.EditMode == psColor     ? panel->ColorIntensity() * 100
                     : s.EditMode == psTexture ? panel->TextureIntensity()
                                               : panel->RetouchIntensity();
    src.Amount = p / 100;
    src.Transparency = alphaEditing ? 0 : (100 - p) / 100;
    src.BlendMode = panel->Blend.Mode;
    src.TextureBlendMode = panel->TextureBlendMode();
    src.EyeColor = panel->EyeColor;
    if (s.EditMode == psTexture && s.WorkBitmap) {
      panel->LoadTexture(*s.WorkBitmap);
      src.Texture = s.WorkBitmap.get();
    }
  }
  if (TGradientsWindow* g = Form.gradientform) {
    g->BuildColorRamp();
    src.Ramp = &g->FColorRamp;
    src.GradientBlendMode = g->FBlendMode;
    src.DrawGradient = [g](TBitmap& picture, const TRect& r) {
      if (g->FStopCount() < 2) return;
      Pix().DrawMultiGradient(picture, r.Left, r.Top, r.Right, r.Bottom, r.Left, r.Top, r.Right, r.Bottom, g->FGradient,
                              g->FCenterX, g->FCenterY, g->FAngle, TPixelBlendMode(g->FBlendMode), 0,
                              g->FGradientType == 1 ? gtcircular : gtlinear);
    };
  }
  return src;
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
  Form.ReleaseCursorConfinement();
  const bool alpha = Form.Press.PaintIntoLayer && LayerIsCurrent(s) && !IsSelectionShape(tool);

  TShapeOptions o = ShapeOptions(tool);
  TBitmap brushPicture, pattern;
  if (o.UseBrush && Form.RollUp) {
    const int index = Form.RollUp->CurrentBrush;
    if (index >= 0 && index < int(Form.RollUp->BrushFiles.size())) {
      try {
        LoadPictureIntoBitmap(brushPicture, Form.RollUp->BrushFiles[size_t(index)]);
      } catch (const std::exception&) {
        brushPicture.SetSize(0, 0);  // an unreadable brush: the computed one
      }
      if (!brushPicture.Empty()) o.BrushPicture = &brushPicture;
    }
    if (Form.RollUp->SpeedButton_pattern->isChecked()) {
      LoadPaintTexture(pattern, DefaultPatternFile, false, false, 0, 100);
      o.Pattern = &pattern;
    }
  }
  TShapePoints pts;
  pts.Press = Form.Press.PressPoint;
  pts.Current = Form.Press.CurrentPoint;
  if (FreehandShape(tool)) pts.Points = Path.Points();
  if (tool == tcPolygonLasso) pts.Points = Vertices;
  pts.Bezier = BezierPoints;

  Form.BusyCursor(true);
  TBitmap mask;
  const TRect bounds = BuildShapeMask(mask, bg.Width(), bg.Height(), o, pts, s.WorkArea, Pix());
  if (IsSelectionShape(tool)) {
    if (ShapeMakesSelection(tool, pts, Form.Press.ReleasePoint)) {
      // The combination records the selection's undo step.
      TMemoryStream stream;
      ShapeMaskToStream(mask, stream);
      Form.SelectionCommands.CombineDrawnSelection(Form.SelectionMode(), stream);
    }
  } else {
    const TPaintSourceSetup src = PaintSource(alpha);
    if (LayerIsCurrent(s)) {
      // The shape acts on what the user sees: the layer over the background.
      TBitmap layer;
      Form.Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, layer);
      const TImageLayerInfo& info = s.ImageLayers[size_t(s.CurrentImageLayer)];
      if (alpha) {
        layer.SetPixelFormat(pf32bit);
        ApplyShapeMaskToLayerAlpha(layer, {info.X, info.Y}, mask, bounds, Cells(s));
        Form.Document.Layers.SaveLayerBitmap(s.CurrentImageLayer, layer);
        // The colours follow through the common copy into the layer; the
        // working picture is then dropped like any other tool's.
        Form.Press.PaintIntoLayer = false;
      }
      Pix().DrawLayer(bg, layer, 0, info.X, info.Y, pbmNormal, true);
    }
    ApplyShapeMask(bg, mask, bounds, src, Cells(s), s.WorkArea, Pix());
  }
  Path.Clear();
  Vertices.clear();
  Form.BusyCursor(false);
}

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
  if (!TextLayers.DuplicateTextLayer()) return;
  ShowTextLayerInWindow();
  Form.Document.Compositor.RefreshPicture(true);
}

void TShapeTools::Delete2Click() {
  TDocumentState& s = Form.Document.State;
  int r = s.CurrentTextLayer;
  if (Form.Form22 && Form.Form22->StringGrid1->currentRow() >= 1) r = Form.Form22->StringGrid1->currentRow();
  if (r < 1 || r > s.TextLayerCount) return;
  if (MessageDlg(kDeleteTextLayerQuestion, mtConfirmation, mbYesNo) != mrYes) return;
  TextLayers.DeleteTextLayer(r);
  Form.UpdateLayersWindow();
  Form.Document.SetPictureUnchanged(false);
  Form.Document.Compositor.RefreshPicture(true);
  Form.UpdateCommands();
}

void TShapeTools::BringtoFront2Click() {
  TDocumentState& s = Form.Document.State;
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
  const std::string name = s.TextLayers[size_t(n)].Text;
  // The text is hidden, not deleted, and the layer takes its place (a new
  // layer records no undo step).
  TTextLayerInfo& text = s.TextLayers[size_t(n)];
  const bool wasVisible = text.Visible;
  text.Visible = false;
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
  if (!TextLayerBoxSize(t, w, h)) {
    MessageDlg(std::string(kTextBoxTooLargeMessage) + t.Text, mtError, mbOK);
    return;
  }
  Form.Document.PushUndo(s.ImageLayerCount > 0 ? s.CurrentImageLayer : 0);
  if (!TextLayers.MergeWithCurrentImageLayer()) return;
  Form.Document.SetPictureUnchanged(false);
  Form.Document.Compositor.RefreshPicture(true);
  Form.UpdateCommands();
}

// --- What "Insert text" asks of the text tool -------------------------------------------------------

TMemoryStream* TShapeTools::TextToolSnapshot() { return TextPreviewValid ? &TextPreviewBase : nullptr; }

void TShapeTools::FreeTextToolSnapshot() {
  TextPreviewBase.Clear();
  TextPreviewValid = false;
}

TMemoryStream& TShapeTools::CleanBackgroundSnapshot() {
  TDocumentState& s = Form.Document.State;
  return s.StrokeStartStream ? *s.StrokeStartStream : emptyStream_;
}

TPoint TShapeTools::TextAnchor() const { return Form.Press.PressPoint; }

int TShapeTools::TextAntialiasMode() const { return Form.Document.State.TextAntialiasMode; }

void TShapeTools::DrawView(const TBitmap& picture) { Form.DrawView(picture); }

void TShapeTools::CopyBackgroundIntoLayer() {
  TDocumentState& s = Form.Document.State;
  if (!LayerIsCurrent(s)) return;
  TBitmap layer;
  Form.Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, layer);
  const TImageLayerInfo& info = s.ImageLayers[size_t(s.CurrentImageLayer)];
  ::CopyBackgroundIntoLayer(*s.Background, layer, info.X, info.Y);
  Form.Document.Layers.SaveLayerBitmap(s.CurrentImageLayer, layer);
}

bool TShapeTools::AddTextLayer(const TTextLayerValues& values) {
  if (!TextLayers.AddTextLayer(values)) return false;
  ShowTextLayerInWindow();
  return true;
}

void TShapeTools::Undo() { Form.Undo2Click(); }
