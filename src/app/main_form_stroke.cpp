// The main window's part of the brush tools (erase/restore layer, paint
// brush, history brush, clone brush) and of the selection tools that paint
// or move cells (move selection, selection by painting, pick colour): what
// the press prepares, the brush-stroke thread it starts, the view updates
// the thread asks for, and what the release finishes. The canvas mouse
// protocol (main_form_canvas.cpp) calls these at its steps.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QToolButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <filesystem>

#include "app/brushes_textures.h"
#include "app/canvas_tools.h"
#include "app/dialog_support.h"
#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/main_form_shapes.h"
#include "app/paint_panel.h"
#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/tool_windows.h"
#include "dialogs/clone_source_window.h"
#include "dialogs/color_swatch.h"
#include "dialogs/dialog_host.h"
#include "dialogs/gradients_window.h"
#include "dialogs/lslider.h"
#include "pixel/pixlib.h"

namespace {

namespace fs = std::filesystem;

// True only when at least one image layer exists and the current image layer index lies between 1
// and ImageLayerCount. A zero index, or an index left past the count after layers were removed,
// gives false, and every caller then treats the press as painting on Background alone.
bool LayerIsCurrent(const TDocumentState& s) {
  return s.ImageLayerCount > 0 && s.CurrentImageLayer > 0 && s.CurrentImageLayer <= s.ImageLayerCount;
}

}  // namespace

// --- Press -------------------------------------------------------------------------------------

bool TFormMain_Vardo::StopBrushThread() {
  // With no running stroke there is nothing to stop, and false tells the caller so. Otherwise the
  // last cursor point and the dab count are read from the thread's stroke before reset(), because
  // reset() destroys the thread object that owns that stroke.
  if (!RetouchThread) return false;
  RetouchThread->Stop();
  Press.CurrentPoint = RetouchThread->Stroke().CurrentPoint();
  LastStrokeDabs = RetouchThread->Stroke().DabCount();
  RetouchThread.reset();
  return true;
}

bool TFormMain_Vardo::AlphaEditing() const {
  // The Layers window's "Enable/Disable Alpha Channel Editing" button.
  const QAbstractButton* button = Form22 ? Form22->findChild<QAbstractButton*>("EditAlphaButton") : nullptr;
  // False when the Layers window is not open or has no button with that object name.
  return button && button->isChecked();
}

bool TFormMain_Vardo::CloneSourcePress(Qt::MouseButton button, TShiftState shift) {
  // Only a Shift-alone left press of the clone brush is handled here. It sets the clone source to
  // the press point, so this press never starts a stroke.
  if (Document.State.CurrentTool != tcCloneBrush || button != Qt::LeftButton || !OnlyShiftKey(shift)) return false;
  OpenCloneSourceWindow();
  // The press still counts as handled when the clone window cannot be reached, so no stroke starts
  // from it.
  if (!DialogHost || !Form8) return true;
  TCloneSourceState& clone = DialogHost->CloneSource();
  // The stored source picture is emptied before the window is asked to update the clone source.
  // The source point and the flags are then set, the points are shown, and the window is hidden
  // again.
  clone.Stream.Clear();
  Form8->UpdateCloneSource(true);
  clone.SourcePoint = Press.PressPoint;
  clone.SourceSet = true;
  clone.SourceMarker = true;
  Form8->ShowPoints();
  Form8->hide();
  return true;
}

void TFormMain_Vardo::PrepareToolPress(int tool) {
  TDocumentState& s = Document.State;
  // The stroke step of every press; its slider's hint shows its position.
  if (RollUp) {
    TRollUp& tools = *RollUp;
    const int stepMax = std::max(1, tools.rxslider16->maximum());
    // Press.Step is Round(radius × step slider ÷ step maximum) + 1, with the maximum held at 1 or
    // more so the division never fails. For example, radius 20 with the step slider at 50 of 100
    // gives 10 + 1 = 11. With "LargeSteps1" checked this becomes Round(11^1.6) = 46.
    Press.Step = Round(double(SliderPos(tools.TrackBar2)) * SliderPos(tools.rxslider16) / stepMax) + 1;
    if (Commands->Action("LargeSteps1")->isChecked()) Press.Step = Round(std::pow(Press.Step, 1.6));
    tools.rxslider16->setToolTip(QString::number(SliderPos(tools.rxslider16)));
  }
  // Each tool prepares its own state here. The four brush tools start the stroke thread, and any
  // tool not named here is handed to the shape tools.
  switch (tool) {
    case tcMoveSelection:
      // With layers the preview shows them: the shown part of the picture is
      // taken from the view (the release restores the background).
      if (s.HasLayers() && s.ViewBitmap && !s.ViewBitmap->Empty()) {
        const TRect& v = Zoom.ViewRect;
        // The view's rectangle is turned into picture coordinates, with right and bottom made
        // exclusive by the +1. The view's pixels are then stretched back into Background, so the
        // moving preview starts from the picture as composed with its layers.
        const TRect pictureRect = Rect(Zoom.ViewToPictureX(v.Left), Zoom.ViewToPictureY(v.Top),
                                       Zoom.ViewToPictureX(v.Right) + 1, Zoom.ViewToPictureY(v.Bottom) + 1);
        Pix().StretchCopyRect(false, *s.ViewBitmap, *s.Background, Rect(v.Left, v.Top, v.Right + 1, v.Bottom + 1),
                              pictureRect);
      }
      break;
    case tcSelectByPainting: {
      // Any selection mode other than 1 starts the painted selection from an empty mask.
      if (SelectionMode() != 1) Selection.ClearSelectionMask();
      TBrushMaskOptions o;
      // Without the roll-up the mask uses radius 16 and opacity 0.
      o.Radius = RollUp ? SliderPos(RollUp->TrackBar2) : 16;
      o.Opacity = RollUp ? RollUp->BrushTransparency() : 0;
      BuildBrushMask(SelectionPaintMask, o);
      break;
    }
    case tcPickColor:
      if (PaintPanel) {
        // The colour shown in Shape3 becomes the current colour and joins the recent colours. The
        // panel then switches PageControl2 to its page at index 1.
        const TColor picked = PaintPanel->Shape3->Color();
        PaintPanel->SetCurrentColor(picked);
        PaintPanel->AddRecentColor(picked);
        PaintPanel->PageControl2->setCurrentIndex(1);
      }
      break;
    case tcEraseLayer:
    case tcPaintBrush:
    case tcHistoryBrush:
    case tcCloneBrush: StartBrushStroke(tool); break;
    case tcObjectStamp: StartObjectStamp(); break;
    default:
      if (ShapeTools) ShapeTools->Press(tool);
      break;
  }
}

void TFormMain_Vardo::StartBrushStroke(int tool) {
  TDocumentState& s = Document.State;
  // Without the roll-up or the paint panel no stroke starts, so RetouchThread stays empty and the
  // later ticks and release find no stroke.
  if (!RollUp || !PaintPanel) return;
  TRollUp& tools = *RollUp;
  TPaintPanel& panel = *PaintPanel;
  const bool layer = LayerIsCurrent(s);
  // The erase/restore tool always paints into the layer.
  if (tool == tcEraseLayer && !layer) return;
  // The erase/restore tool goes into the layer whenever a layer is current. The other brushes go
  // into the layer only when Press.PaintIntoLayer is set.
  const bool intoLayer = layer && (tool == tcEraseLayer || Press.PaintIntoLayer);

  TStrokeSetup st;
  st.Tool = tool;
  st.Radius = SliderPos(tools.TrackBar2);
  st.LargeSteps = Commands->Action("LargeSteps1")->isChecked();
  st.RotateBrushes = Commands->Action("Rotatebrushes1")->isChecked();
  st.PreciseControl = tools.PrecisePaintControl1->isChecked();
  st.StopWhenStill = Settings.StopWhenStill != 0;
  st.PaintStyle = tools.PaintStyle;
  st.PaintSource = s.EditMode;
  st.Zoom = s.ZoomFactor;
  st.Step = Press.Step;
  st.Density = tools.BrushDensity();
  const double transparency = tools.BrushTransparency();
  switch (tool) {
    case tcEraseLayer:
      st.Opacity = transparency;
      // The slider's percentage becomes a fraction: 40 gives 0.4.
      st.Amount = SliderPos(tools.rxSlider15) / 100.0;
      // The tool erases unless "Restore" is checked.
      st.Erase = !tools.RadioRestore->isChecked();
      break;
    case tcPaintBrush:
      st.Opacity = transparency;
      // The paint brush's strength comes from the panel setting that matches the edit mode:
      // colour, texture or retouch.
      st.Amount = s.EditMode == psColor     ? panel.ColorIntensity()
                  : s.EditMode == psTexture ? double(panel.TextureIntensity())
                                            : double(panel.RetouchIntensity());
      break;
    case tcHistoryBrush:
      // For the history and clone brushes the opacity is the square root of the transparency. A
      // transparency of 0.25 gives opacity 0.5, and the history brush's amount is then 1 − 0.5 =
      // 0.5.
      st.Opacity = std::sqrt(transparency);
      st.Amount = 1 - st.Opacity;
      break;
    case tcCloneBrush: {
      st.Opacity = std::sqrt(transparency);
      const double intensity = tools.LSlider1 ? tools.LSlider1->SliderPos() / 100.0 : 1.0;
      // The clone intensity is squared. A slider at 50 gives 0.5 × 0.5 = 0.25, and without the
      // slider the amount is 1.
      st.Amount = intensity * intensity;
      break;
    }
    default: break;
  }
  // The pattern's values are moved into the setup, so the stroke owns its own copy of the pattern.
  if (tools.SpeedButton_pattern->isChecked()) {
    TBrushPattern pattern;
    LoadBrushPattern(DefaultPatternFile, pattern);
    st.UsePattern = true;
    st.Pattern = std::move(pattern.Values);
    st.PatternWidth = pattern.Width;
    st.PatternHeight = pattern.Height;
  }
  st.Color = s.CurrentColor;
  st.EyeColor = panel.EyeColor;
  st.BlendMode = panel.Blend.Mode;
  st.BlendTable = &panel.Blend.Table;
  st.TextureBlendMode = panel.TextureBlendMode();
  // The ramp is rebuilt at every press. The stroke keeps pointers to it and to the panel's blend
  // table, not copies, so both must stay alive while the thread runs.
  if (gradientform) {
    gradientform->BuildColorRamp();
    st.Ramp = &gradientform->FColorRamp;
    st.GradientBlendMode = gradientform->FBlendMode;
  }

  // The target.
  st.Background = s.Background.get();
  st.IntoLayer = intoLayer;
  if (intoLayer) {
    // The layer is read from its stored file into a 32-bit working copy. LayerPos is the layer's
    // offset in the picture, which the view code and the release use to line the copy up with
    // Background.
    StrokeLayerBitmap = std::make_unique<TBitmap>();
    Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, *StrokeLayerBitmap);
    StrokeLayerBitmap->SetPixelFormat(pf32bit);
    st.Layer = StrokeLayerBitmap.get();
    const TImageLayerInfo& info = s.ImageLayers[size_t(s.CurrentImageLayer)];
    st.LayerPos = {info.X, info.Y};
  }
  TBitmap& target = intoLayer ? *StrokeLayerBitmap : *s.Background;
  StrokeSourceBitmap = std::make_unique<TBitmap>();
  // In texture mode the panel's texture is loaded into WorkBitmap, and the stroke reads it through
  // a pointer.
  if (tool == tcPaintBrush && s.EditMode == psTexture) {
    panel.LoadTexture(*s.WorkBitmap);
    st.Texture = s.WorkBitmap.get();
  }
  if (tool == tcPaintBrush && KernelPaintSource(s.EditMode)) {
    // Both bitmaps start as copies of the target. One serves as the kernel's unchanging source and
    // the other as its work picture.
    StrokeSourceBitmap->Assign(target);
    s.WorkBitmap->Assign(target);
    st.KernelWork = StrokeSourceBitmap.get();
    st.KernelSource = s.WorkBitmap.get();
  }
  if (tool == tcHistoryBrush) {
    LoadHistorySource(*StrokeSourceBitmap, intoLayer);
    st.History = StrokeSourceBitmap.get();
  }
  if (tool == tcCloneBrush && DialogHost) {
    TCloneSourceState& clone = DialogHost->CloneSource();
    // An empty clone stream leaves the source bitmap empty. DrawBrushOutline then draws no second
    // circle at the source.
    if (clone.Stream.Size() > 0) {
      clone.Stream.SetPosition(0);
      StreamToBitmap(*StrokeSourceBitmap, clone.Stream);
      StrokeSourceBitmap->SetPixelFormat(pf24bit);
    }
    // CloneStartPending was set by the last release, in CloneReleaseEndsHere. When it is set, this
    // press becomes the new target point that lines up with the clone source.
    if (CloneStartPending) {
      clone.TargetPoint = Press.PressPoint;
      if (Form8) Form8->ShowPoints();
    }
    st.CloneSource = StrokeSourceBitmap.get();
    st.CloneSourcePoint = clone.SourcePoint;
    st.CloneStart = clone.TargetPoint;
    st.CloneSourceSet = clone.SourceSet;
    st.CloneBlendMode = clone.BlendMode;
  }
  st.SelectionActive = s.SelectionActive;
  // The stroke reads the live selection mask through this pointer, not a copy.
  st.Cells = &s.SelectionMask;
  st.WorkArea = s.WorkArea;

  // The brush mask: the chosen brush file, or the computed soft disc.
  TBrushMaskOptions o;
  o.Radius = st.Radius;
  o.Opacity = st.Opacity;
  o.Amount = st.Amount;
  // Only the erase and clone brushes fold the amount into the mask. Only the paint brush in a mode
  // other than colour gets jitter.
  o.UsesAmount = tool == tcEraseLayer || tool == tcCloneBrush;
  o.Jitter = tool == tcPaintBrush && s.EditMode != psColor;
  TBitmap brush;
  const int index = tools.CurrentBrush;
  // An index outside the list of brush files, like an unreadable file, leaves the brush empty.
  // BuildBrushMask then computes the soft disc.
  if (index >= 0 && index < int(tools.BrushFiles.size())) {
    try {
      LoadPictureIntoBitmap(brush, tools.BrushFiles[size_t(index)]);
    } catch (const std::exception&) {
      brush.SetSize(0, 0);  // an unreadable brush: the computed one
    }
    if (!brush.Empty()) o.Brush = &brush;
  }
  BuildBrushMask(st.BrushMask, o);
  st.Seed = uint32_t(Random(INT_MAX));

  // An empty rectangle here keeps the first outline from restoring a box left over from the last
  // stroke.
  StrokeOutlineRect = TRect{};
  auto stroke = std::make_unique<TBrushStroke>(std::move(st));
  // The thread watches MouseIsDown to learn of the release. Its callbacks reach the form through
  // `this`, which is why StopBrushThread must run before the form's parts they use go away.
  stroke->MouseIsDown = &s.MouseIsDown;
  stroke->ReadCursor = [this] { return StrokeCursorPoint(); };
  stroke->SegmentDone = [this](const TStrokeSegment& segment) { ShowStrokeSegment(segment); };
  RetouchThread = std::make_unique<Tretouchthread>(std::move(stroke));
  // The stroke's first dab is at the press point.
  RetouchThread->Start(Press.PressPoint);
}

TPoint TFormMain_Vardo::StrokeCursorPoint() {
  TPoint p;
  // A StrokeCursor hook, when set, replaces the canvas position. Without either one the point is
  // the picture point of view position (0,0).
  if (StrokeCursor) {
    p = StrokeCursor();
  } else {
    const QPoint at = CanvasCursorPosition ? CanvasCursorPosition() : QPoint();
    p = PicturePoint(at.x(), at.y());
  }
  if (Zoom.GridSnap) p = SnapToGrid(p, Zoom.GridStepX, Zoom.GridStepY);
  // Storing the snapped point lets StopBrushThread and the release read where the stroke last
  // sampled.
  Press.CurrentPoint = p;
  return p;
}

void TFormMain_Vardo::LoadHistorySource(TBitmap& source, bool intoLayer) {
  TDocumentState& s = Document.State;
  const std::string folder = Document.Layers.RunFolder();
  // The history step is taken from UpDown2. Without the roll-up, with a step below 1, or when that
  // step's undo file is missing, the initial picture is used instead.
  int n = RollUp ? RollUp->UpDown2->value() : -1;
  std::error_code ec;
  if (n < 1 || !fs::exists(UndoSlotFileName(folder, n), ec)) n = -1;
  if (n < 0) {
    // The initial picture may still be in the middle of being saved, so the code waits for that
    // first.
    Document.Ring.WaitForFlag(s.InitialSaveBusy);
    TBitmap initial;
    initial.LoadFromFile(folder + kInitialFileName);
    initial.SetPixelFormat(pf24bit);
    source.SetPixelFormat(pf24bit);
    // When the sizes differ, the source starts as the current background and the initial picture
    // is drawn at its top-left. For example, an 800×600 background with a 640×480 initial picture
    // keeps the present background to the right of and below the old one.
    if (initial.Width() != s.Background->Width() || initial.Height() != s.Background->Height()) {
      source.Assign(*s.Background);
      source.SetPixelFormat(pf24bit);
    } else {
      source.SetSize(s.Background->Width(), s.Background->Height());
    }
    source.Canvas().Draw(0, 0, initial);
    return;
  }
  // The code waits until the undo ring has finished writing slot n before reading it.
  Document.Ring.WaitUndoSlot(n);
  // A slot that recorded a layer holds the layer's picture. A stroke into the layer reads it as-is
  // in 32 bits, while a stroke on the background reads it composed over the background.
  if (s.ImageLayerCount > 0 && s.UndoSlots[size_t(n)].LayerIndex != 0) {
    if (intoLayer) {
      source.LoadFromFile(UndoSlotFileName(folder, n));
      source.SetPixelFormat(pf32bit);
    } else {
      Document.Layers.ComposeFileOverBackground(source, UndoSlotFileName(folder, n));
    }
    return;
  }
  source.LoadFromFile(UndoSlotFileName(folder, n));
  source.SetPixelFormat(pf24bit);
  // A smaller slot picture is enlarged to the background's size. A larger one keeps its size.
  if (source.Width() < s.Background->Width() || source.Height() < s.Background->Height())
    source.SetSize(s.Background->Width(), s.Background->Height());
}

// --- The view during a stroke --------------------------------------------------------------------

namespace {

// Every view pixel of the inclusive view rectangle takes its nearest picture pixel.
void RefillView(TBitmap& view, const TBitmap& bg, const TZoomView& zoom, int x0, int y0, int x1, int y1) {
  // The view is written 3 bytes per pixel, so the alpha byte of a 32-bit source is dropped. View
  // pixels whose picture pixel lies outside the source keep what they showed.
  const int bpp = bg.PixelFormat() == pf32bit ? 4 : 3;
  for (int vy = y0; vy <= y1; ++vy) {
    const int py = zoom.ViewToPictureY(vy);
    if (py < 0 || py >= bg.Height()) continue;
    const uint8_t* src = bg.ScanLine(py);
    uint8_t* dst = view.ScanLine(vy);
    for (int vx = x0; vx <= x1; ++vx) {
      const int px = zoom.ViewToPictureX(vx);
      if (px >= 0 && px < bg.Width()) std::copy_n(src + size_t(px) * bpp, 3, dst + size_t(vx) * 3);
    }
  }
  view.Changed();
}

}  // namespace

void TFormMain_Vardo::RefreshViewFromBackground(const TRect& picture, const TBitmap* source) {
  TDocumentState& s = Document.State;
  // A null source means Background. A missing or empty view or source leaves the view untouched.
  if (!source) source = s.Background.get();
  if (!s.ViewBitmap || s.ViewBitmap->Empty() || !source || source->Empty()) return;
  TBitmap& view = *s.ViewBitmap;
  // One picture pixel more on each side: a zoomed pixel reaches beyond its centre.
  const int x0 = std::max({Zoom.PictureToViewX(picture.Left - 1), Zoom.ViewRect.Left, 0});
  const int x1 = std::min({Zoom.PictureToViewX(picture.Right + 1), Zoom.ViewRect.Right, view.Width() - 1});
  const int y0 = std::max({Zoom.PictureToViewY(picture.Top - 1), Zoom.ViewRect.Top, 0});
  const int y1 = std::min({Zoom.PictureToViewY(picture.Bottom + 1), Zoom.ViewRect.Bottom, view.Height() - 1});
  RefillView(view, *source, Zoom, x0, y0, x1, y1);
}

// The refresh of a tick: the work-area frame drawn before and after the
// copy (its inverting pen drawn twice leaves the view outside the copy as it
// was), then the view shown.
void TFormMain_Vardo::RefreshViewAround(const TRect& picture, const TBitmap* source) {
  TDocumentState& s = Document.State;
  if (!s.ViewBitmap || s.ViewBitmap->Empty()) return;
  // Leaving out either drawing of the frame would leave the inverted frame on, or off, outside the
  // copied part.
  Zoom.DrawWorkAreaFrame(s.ViewBitmap->Canvas());
  RefreshViewFromBackground(picture, source);
  Zoom.DrawWorkAreaFrame(s.ViewBitmap->Canvas());
  Zoom.ShowViewBitmap();
}

void TFormMain_Vardo::ShowStrokeSegment(const TStrokeSegment& segment) {
  TDocumentState& s = Document.State;
  // The function acts only while a stroke thread exists, since the stroke's setup supplies the
  // layer and its offset.
  if (!RetouchThread || !s.ViewBitmap || s.ViewBitmap->Empty() || !s.Background) return;
  const TStrokeSetup& st = RetouchThread->Stroke().Setup;
  const TRect& d = segment.Dirty;
  TBitmap& view = *s.ViewBitmap;
  const double zoom = s.ZoomFactor;
  // The dirty rectangle's corners in view pixels, inside the picture's part
  // of the view: the segment's refresh covers that much and no more.
  const int vx0 = std::max({Zoom.PictureToViewX(d.Left), Zoom.ViewRect.Left, 0});
  const int vy0 = std::max({Zoom.PictureToViewY(d.Top), Zoom.ViewRect.Top, 0});
  const int vx1 = std::min({Zoom.PictureToViewX(d.Right), Zoom.ViewRect.Right, view.Width() - 1});
  const int vy1 = std::min({Zoom.PictureToViewY(d.Bottom), Zoom.ViewRect.Bottom, view.Height() - 1});
  // The weight of the background is w = p + a/255 × (1 − p), capped at 1, where p is the layer's
  // transparency. With p = 0, an alpha byte of 0 shows only the layer and 255 shows only the
  // background. With p = 0.5 and alpha 0, each contributes half.
  if (st.IntoLayer && st.Layer) {
    // The layer over the background, through its pixels' and its own transparency.
    const TBitmap& layer = *st.Layer;
    const double p = s.ImageLayers[size_t(std::max(0, s.CurrentImageLayer))].Transparency / 100.0;
    for (int vy = vy0; vy <= vy1; ++vy) {
      // Picture coordinates minus LayerPos give the layer's pixel. View pixels outside the layer
      // are skipped.
      const int py = Zoom.ViewToPictureY(vy), ly = py - st.LayerPos.Y;
      if (py < 0 || py >= s.Background->Height() || ly < 0 || ly >= layer.Height()) continue;
      const uint8_t* bg = s.Background->ScanLine(py);
      const uint8_t* lr = layer.ScanLine(ly);
      uint8_t* out = view.ScanLine(vy);
      for (int vx = vx0; vx <= vx1; ++vx) {
        const int px = Zoom.ViewToPictureX(vx), lx = px - st.LayerPos.X;
        if (px < 0 || px >= s.Background->Width() || lx < 0 || lx >= layer.Width()) continue;
        const uint8_t* l = lr + size_t(lx) * 4;
        const double w = std::min(1.0, p + l[3] / 255.0 * (1 - p));
        for (int c = 0; c < 3; ++c)
          out[size_t(vx) * 3 + c] = uint8_t(Round(l[c] * (1 - w) + bg[size_t(px) * 3 + c] * w));
      }
    }
    view.Changed();
  } else if (zoom >= 1) {
    // At zoom 1 or more each view pixel takes its nearest picture pixel. Below 1, several picture
    // pixels fall into each view pixel, so a stretched copy is used instead, and only when the
    // clipped rectangle is not empty.
    RefillView(view, *s.Background, Zoom, vx0, vy0, vx1, vy1);
  } else if (vx1 >= vx0 && vy1 >= vy0) {
    ShowDirtyRect(d, vx0, vy0, vx1, vy1);
  }
  // The changed view rectangle is passed on widened by one pixel on each side. An empty clip
  // passes an empty rectangle.
  DrawBrushOutline(segment.Centre, segment.LastDab, vx1 >= vx0 && vy1 >= vy0 ? Rect(vx0 - 1, vy0 - 1, vx1 + 2, vy1 + 2) : TRect{});
}

void TFormMain_Vardo::ShowDirtyRect(const TRect& d, int vx0, int vy0, int vx1, int vy1) {
  TDocumentState& s = Document.State;
  if (!s.ViewBitmap || !s.Background) return;
  TBitmap& view = *s.ViewBitmap;
  // The picture rectangle behind the clipped view corners: where a corner
  // was clipped, its picture side moves with it, so that the copy keeps
  // the view's scale instead of squeezing the whole segment into the part
  // that is shown.
  const auto clip = [](float v, int lo, int hi) { return std::clamp(v, float(lo), float(hi)); };
  const int right = std::min(Zoom.ViewRect.Right, view.Width() - 1);
  const int bottom = std::min(Zoom.ViewRect.Bottom, view.Height() - 1);
  const int left = std::max(Zoom.ViewRect.Left, 0), top = std::max(Zoom.ViewRect.Top, 0);
  const float fx0 = clip(Zoom.PictureToViewExactX(d.Left), left, right);
  const float fy0 = clip(Zoom.PictureToViewExactY(d.Top), top, bottom);
  const float fx1 = clip(Zoom.PictureToViewExactX(d.Right), left, right);
  const float fy1 = clip(Zoom.PictureToViewExactY(d.Bottom), top, bottom);
  // The clipped view corners are turned back into picture coordinates and rounded, with +1 making
  // right and bottom exclusive.
  const TRect picture = Rect(Round(Zoom.ViewToPictureExactX(fx0)), Round(Zoom.ViewToPictureExactY(fy0)),
                             Round(Zoom.ViewToPictureExactX(fx1)) + 1, Round(Zoom.ViewToPictureExactY(fy1)) + 1);
  // SmoothZoom chooses between a smoothed stretch and a plain one.
  Pix().StretchCopyRect(Zoom.SmoothZoom, *s.Background, view, picture, Rect(vx0, vy0, vx1 + 1, vy1 + 1));
}

void TFormMain_Vardo::DrawBrushOutline(TPoint centre, TPoint lastDab, const TRect& changed) {
  TDocumentState& s = Document.State;
  if (!RetouchThread || !s.ViewBitmap) return;
  const TBitmap& view = *s.ViewBitmap;
  TBitmap& shown = Zoom.ShownBitmap;
  // When the shown bitmap no longer matches the view, the whole view is shown again. The stored
  // outline then covers the whole view, so the next copy refreshes all of it.
  if (shown.Width() != view.Width() || shown.Height() != view.Height() || shown.PixelFormat() != pf24bit) {
    Zoom.ShowViewBitmap();
    StrokeOutlineRect = Rect(0, 0, view.Width(), view.Height());
  }
  const TStrokeSetup& st = RetouchThread->Stroke().Setup;
  // The outline radius is in view pixels: brush radius 10 at zoom 2.5 gives 25.
  const int r = Round(st.Radius * s.ZoomFactor);
  const auto box = [&](TPoint p) {
    const int x = Zoom.PictureToViewX(p.X), y = Zoom.PictureToViewY(p.Y);
    // The box reaches one pixel further than the ellipse on the left and top, and two on the right
    // and bottom, so the pen's pixels are included.
    return Rect(x - r - 1, y - r - 1, x + r + 2, y + r + 2);
  };
  const auto unite = [](TRect a, const TRect& b) {
    if (b.IsEmpty()) return a;
    if (a.IsEmpty()) return b;
    return Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom));
  };
  // The second circle sits at the clone source, moved as far as the last dab has moved from the
  // target point. For example, source (100,100), target (300,200) and last dab (310,205) give
  // (110,105).
  const bool clone = st.Tool == tcCloneBrush && st.CloneSourceSet && st.CloneSource && !st.CloneSource->Empty();
  const TPoint sourceCentre{st.CloneSourcePoint.X + lastDab.X - st.CloneStart.X,
                            st.CloneSourcePoint.Y + lastDab.Y - st.CloneStart.Y};
  TRect outline = box(centre);
  if (clone) outline = unite(outline, box(sourceCentre));
  // Only the changed part and the old and new outlines are shown again.
  const TRect area = IntersectRect(unite(unite(changed, StrokeOutlineRect), outline), Rect(0, 0, view.Width(), view.Height()));
  for (int y = area.Top; y < area.Bottom; ++y)
    std::copy_n(view.ScanLine(y) + size_t(area.Left) * 3, size_t(area.Width()) * 3,
                shown.ScanLine(y) + size_t(area.Left) * 3);
  TCanvas& canvas = shown.Canvas();
  canvas.Brush.Style = bsClear;
  // An inverting pen keeps the circle visible on any colour. Copy mode is restored after, for the
  // canvas's other users.
  canvas.Pen.Mode = pmNot;
  canvas.Pen.Width = 1;
  const auto circle = [&](TPoint p) {
    const int x = Zoom.PictureToViewX(p.X), y = Zoom.PictureToViewY(p.Y);
    canvas.Ellipse(x - r, y - r, x + r, y + r);
  };
  circle(centre);
  if (clone) circle(sourceCentre);
  canvas.Pen.Mode = pmCopy;
  // The box is remembered so the next segment can clear this outline.
  StrokeOutlineRect = outline;
  if (ViewCanvas) ViewCanvas->ShowRect(shown, area);
}

// --- Ticks of the selection tools -------------------------------------------------------------------

bool TFormMain_Vardo::SelectionPaintSkips(TPoint c) const {
  // Skipping happens only when StopWhenStill is set, and only for a move of a nonzero length no
  // longer than the step. With step 5, a move of (3,4) is skipped (25 ≤ 25), a move of (4,4) is
  // painted (32 > 25), and no move at all is painted.
  if (Settings.StopWhenStill == 0) return false;
  const int dx = c.X - Press.LastPoint.X, dy = c.Y - Press.LastPoint.Y;
  const int d2 = dx * dx + dy * dy;
  const int step = Press.Step;
  return d2 > 0 && d2 <= step * step;
}

void TFormMain_Vardo::SelectionPaintTick() {
  TDocumentState& s = Document.State;
  const TBrushMask& mask = SelectionPaintMask;
  if (mask.Empty() || !s.Background) return;
  // The mask is read over a square of side 2r around the cursor, with offsets running from −r to r
  // − 1. Pixels outside the work area, whose right and bottom are exclusive, are skipped, and so
  // are mask values at or above the mask's mean.
  const int r = mask.Side / 2;
  const TPoint c = Press.CurrentPoint;
  const TRect& wa = s.WorkArea;
  TBitmap& bg = *s.Background;
  for (int i = -r; i < r; ++i)
    for (int j = -r; j < r; ++j) {
      const int x = c.X + j, y = c.Y + i;
      if (x < wa.Left || x >= wa.Right || y < wa.Top || y >= wa.Bottom) continue;
      if (mask.At(i + r, j + r) >= mask.Mean) continue;
      uint8_t& cell = s.SelectionMask[x][y];
      // Inverting only cells that are not yet selected keeps a second pass from flipping the
      // preview back. This writes three bytes per pixel into Background.
      if (!cell) {
        // The preview: a newly painted pixel shows inverted.
        uint8_t* p = bg.ScanLine(y) + size_t(x) * 3;
        p[0] = uint8_t(255 - p[0]), p[1] = uint8_t(255 - p[1]), p[2] = uint8_t(255 - p[2]);
      }
      cell = 1;
    }
  bg.Changed();
  // Only the square the mask covers is refreshed in the view.
  RefreshViewAround(Rect(c.X - r, c.Y - r, c.X + r, c.Y + r));
}

void TFormMain_Vardo::StartObjectStamp() {
  TDocumentState& s = Document.State;
  TObjectStampOptions o;
  // Without the roll-up the stamp starts with the default options of TObjectStampOptions.
  if (RollUp) {
    const TRollUp& t = *RollUp;
    o.Distance = SliderPos(t.rxSlider21);
    o.Graduality = SliderPos(t.rxSlider14);
    o.Transparency = t.UpDown3->value();
    o.VaryHue = t.CheckBox1->isChecked();
    o.VaryLum = t.CheckBox2->isChecked();
    o.VarySize = t.CheckBox3->isChecked();
    o.Decreasing = t.ComboBox4->currentIndex() == 1;
    o.UseAll = t.sCheckBox5->isChecked();
  }
  TBitmap object;
  LoadObjectClipboard(object);
  ObjectStamp.Start(*s.Background, object, o);
}

void TFormMain_Vardo::ObjectStampTick() {
  TDocumentState& s = Document.State;
  if (!s.Background || !ObjectStamp.Started()) return;
  const TPoint c = Press.CurrentPoint;
  // The repository is passed only when the dialog host exists, and the selection mask only while a
  // selection is active.
  const TStampObjects* objects = DialogHost ? &DialogHost->ObjectsRepository() : nullptr;
  ObjectStamp.StampAt(*s.Background, c, s.WorkArea, s.SelectionActive ? &s.SelectionMask : nullptr, objects);
  if (!s.ViewBitmap) return;
  // The view is refreshed over a square of the stamp's own refresh radius.
  const int d = ObjectStamp.RefreshRadius();
  RefreshViewAround(Rect(c.X - d, c.Y - d, c.X + d, c.Y + d));
}

// Each tick redraws the whole visible view, because the moved preview can reach anywhere in it.
void TFormMain_Vardo::MoveSelectionTick() {
  TDocumentState& s = Document.State;
  if (!s.ViewBitmap || s.ViewBitmap->Empty() || !s.Background) return;
  TBitmap& view = *s.ViewBitmap;
  const TBitmap& bg = *s.Background;
  const int W = s.PictureWidth, H = s.PictureHeight;
  const TPoint p = Press.PressPoint, c = Press.CurrentPoint;
  const TRect& v = Zoom.ViewRect;
  // Every view pixel shows the picture; the selection's cells, moved by C - P, show inverted.
  for (int vy = std::max(v.Top, 0); vy < std::min(v.Bottom, view.Height()); ++vy) {
    const int py = Zoom.ViewToPictureY(vy);
    if (py < 0 || py >= bg.Height()) continue;
    const uint8_t* src = bg.ScanLine(py);
    uint8_t* dst = view.ScanLine(vy);
    // A picture pixel is inverted when the selection cell it came from is set, that cell being the
    // pixel moved back by C − P. For example, press (10,10) and current (15,12) invert pixel
    // (20,20) when cell (15,18) is selected.
    const int sy = py + p.Y - c.Y;
    for (int vx = std::max(v.Left, 0); vx < std::min(v.Right, view.Width()); ++vx) {
      const int px = Zoom.ViewToPictureX(vx);
      if (px < 0 || px >= bg.Width()) continue;
      const uint8_t* q = src + size_t(px) * 3;
      uint8_t* o = dst + size_t(vx) * 3;
      const int sx = px + p.X - c.X;
      const bool moved = sx >= 0 && sx < W && sy >= 0 && sy < H && s.SelectionMask[sx][sy];
      for (int k = 0; k < 3; ++k) o[k] = moved ? uint8_t(255 - q[k]) : q[k];
    }
  }
  view.Changed();
  Zoom.ShowViewBitmap();
}

// --- Release ----------------------------------------------------------------------------------------

void TFormMain_Vardo::AddPressColor(int tool) {
  if (!PaintPanel) return;
  // Every tool but the clone brush adds the current colour to the recent colours.
  if (tool != tcCloneBrush) {
    PaintPanel->AddRecentColor(Document.State.CurrentColor);
  } else if (Form8 && Form8->ComboBox3 && Form8->ComboBox3->currentIndex() > 0) {
    // The clone brush adds the clone window's colour, and only when it recolours the source.
    PaintPanel->AddRecentColor(Form8->Shape1->Color());
  }
}

bool TFormMain_Vardo::CloneReleaseEndsHere(TShiftState shift) {
  if (Document.State.CurrentTool != tcCloneBrush) return false;
  // A release holding Shift alone makes the next press set the clone target point.
  CloneStartPending = OnlyShiftKey(shift);
  // A stroke that painted is finished whatever keys its release holds.
  return CloneStartPending && !StrokeSourceBitmap;
}

void TFormMain_Vardo::FinishToolRelease(int tool) {
  TDocumentState& s = Document.State;
  switch (tool) {
    case tcMoveSelection:
      // Where the last sample's preview showed it.
      SelectionCommands.MoveSelection(Press.PressPoint, Press.CurrentPoint);
      break;
    case tcSelectByPainting:
      Selection.WriteSelectionFile(SelectionMode());
      break;
    case tcEraseLayer:
    case tcPencil:
    case tcLine:
    case tcArrow:
    case tcEllipse:
    case tcRectangle:
    case tcRoundRect:
    case tcRegularPolygon:
    case tcBezier:
    case tcFill:
    case tcReplaceColor:
    case tcPaintBrush:
    case tcHistoryBrush:
    case tcCloneBrush:
    case tcObjectStamp:
    case tcDeformer: {
      // Restoring outside the selection comes first, so the layer saved below already holds the
      // limited change.
      if (s.SelectionActive) LimitChangeToSelection(tool);
      if (!LayerIsCurrent(s)) break;
      // A stroke painted into the layer copy saves that copy. A tool that painted into Background
      // has the layer's area copied back from Background, at the layer's offset, before the layer
      // is saved.
      if (StrokeLayerBitmap) {
        Document.Layers.SaveLayerBitmap(s.CurrentImageLayer, *StrokeLayerBitmap);
      } else if (tool != tcEraseLayer) {
        TBitmap layer;
        Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, layer);
        const TImageLayerInfo& info = s.ImageLayers[size_t(s.CurrentImageLayer)];
        CopyBackgroundIntoLayer(*s.Background, layer, info.X, info.Y);
        Document.Layers.SaveLayerBitmap(s.CurrentImageLayer, layer);
      }
      break;
    }
    default: break;
  }
}

// Nothing is restored when no selection mask file exists or there is no background.
void TFormMain_Vardo::LimitChangeToSelection(int tool) {
  TDocumentState& s = Document.State;
  if (!Selection.MaskFileExists() || !s.Background) return;
  BusyCursor(true);
  TBitmap mask;
  LoadMaskPicture(Selection.MaskFileName(), mask);
  // This must run before FinishToolRelease saves the layer copy. Until then the layer's file still
  // holds the picture from before the stroke, which is what gets put back outside the selection.
  if (StrokeLayerBitmap && BrushStrokeTool(tool) && LayerIsCurrent(s)) {
    // The layer's file still holds the layer as it was before the stroke.
    TBitmap before;
    Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, before);
    before.SetPixelFormat(pf32bit);
    const TImageLayerInfo& info = s.ImageLayers[size_t(s.CurrentImageLayer)];
    RestoreLayerOutsideSelection(before, *StrokeLayerBitmap, mask, info.X, info.Y);
  } else if (s.StrokeStartValid && s.StrokeStartStream) {
    // The snapshot taken at the stroke's start is used as the "before" picture. When a layer is
    // current, that layer's stored picture is drawn over the snapshot before the pixels outside
    // the mask are restored within the work area.
    TBitmap before;
    s.StrokeStartStream->SetPosition(0);
    StreamToBitmap(before, *s.StrokeStartStream);
    before.SetPixelFormat(pf24bit);
    if (LayerIsCurrent(s)) {
      TBitmap layer;
      Document.Layers.LoadLayerBitmap(false, s.CurrentImageLayer, layer);
      const TImageLayerInfo& info = s.ImageLayers[size_t(s.CurrentImageLayer)];
      Pix().DrawLayer(before, layer, 0, info.X, info.Y, pbmNormal, true);
    }
    RestoreOutsideSelection(before, *s.Background, mask, s.WorkArea);
  }
  BusyCursor(false);
}

void TFormMain_Vardo::ClearBrushStroke() {
  // This drops the layer and source copies that FinishToolRelease and LimitChangeToSelection read,
  // so it has to follow them. It also makes the next CloneReleaseEndsHere see no stroke source.
  StrokeLayerBitmap.reset();
  StrokeSourceBitmap.reset();
  SelectionPaintMask = TBrushMask{};
  ObjectStamp.Clear();
}

// --- The colour under the cursor ------------------------------------------------------------------

void TFormMain_Vardo::ShowColorUnderCursor(int x, int y) {
  // The coordinates are view pixels of the shown bitmap, and anything outside it is ignored.
  if (!PaintPanel) return;
  const TBitmap& shown = Zoom.ShownBitmap;
  if (x < 0 || y < 0 || x >= shown.Width() || y >= shown.Height()) return;
  PaintPanel->ShowPickedColor(shown.GetPixel(x, y));
}

// --- The brush outline while hovering -------------------------------------------------------------

void TFormMain_Vardo::DrawHoverOutline(int x, int y) {
  // Unlike the stroke outline, a shown bitmap that does not match the view is not reshown here,
  // and no circle is drawn.
  TDocumentState& s = Document.State;
  if (!s.ViewBitmap || !RollUp) return;
  const TBitmap& view = *s.ViewBitmap;
  TBitmap& shown = Zoom.ShownBitmap;
  if (shown.Width() != view.Width() || shown.Height() != view.Height() || shown.PixelFormat() != pf24bit) return;
  const TRect bounds = Rect(0, 0, view.Width(), view.Height());
  // The previous circle goes: its box is shown from the view bitmap again.
  TRect old{};
  // A negative radius means no circle is on screen. Otherwise the old circle's box, radius + 2
  // around its centre, is copied back from the view, which holds no outline.
  if (HoverOutlineRadius >= 0) {
    const int e = HoverOutlineRadius + 2;
    const TPoint c = HoverOutlineCentre;
    old = IntersectRect(Rect(c.X - e, c.Y - e, c.X + e, c.Y + e), bounds);
    for (int row = old.Top; row < old.Bottom; ++row)
      std::copy_n(view.ScanLine(row) + size_t(old.Left) * 3, size_t(old.Width()) * 3,
                  shown.ScanLine(row) + size_t(old.Left) * 3);
  }
  // For example, brush radius 10 at zoom 1 at view point (50,50) draws the circle from 40 to 60.
  // The area shown then runs from 38 to 62, joined with the old circle's box, and is shown in one
  // call.
  const int r = Round(SliderPos(RollUp->TrackBar2) * s.ZoomFactor);
  TCanvas& canvas = shown.Canvas();
  canvas.Brush.Style = bsClear;
  canvas.Pen.Mode = pmNot;
  canvas.Pen.Width = 1;
  canvas.Ellipse(x - r, y - r, x + r, y + r);
  canvas.Pen.Mode = pmCopy;
  canvas.Brush.Style = bsSolid;
  HoverOutlineCentre = TPoint{x, y};
  HoverOutlineRadius = r;
  TRect area = IntersectRect(Rect(x - r - 2, y - r - 2, x + r + 2, y + r + 2), bounds);
  if (!old.IsEmpty())
    area = area.IsEmpty() ? old
                          : Rect(std::min(area.Left, old.Left), std::min(area.Top, old.Top),
                                 std::max(area.Right, old.Right), std::max(area.Bottom, old.Bottom));
  if (ViewCanvas && !area.IsEmpty()) ViewCanvas->ShowRect(shown, area);
}
