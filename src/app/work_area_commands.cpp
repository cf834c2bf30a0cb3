// Whole-picture commands of the main window that run without a dialog.
#include "app/work_area_commands.h"

#include <algorithm>
#include <exception>
#include <QScrollBar>
#include <memory>

#include "app/dialog_support.h"
#include "app/main_form.h"
#include "app/layers_window.h"
#include "app/tool_windows.h"
#include "app/projects.h"
#include "dialogs/gradients_window.h"
#include "dialogs/transformations.h"
#include "imaging/imaging_proc.h"
#include "imaging/imaging_proc_geometry.h"
#include "pixel/pixlib.h"
#include "platform/parallel.h"
#include "platform/ui/message_box.h"

namespace {

// Resamples a 24-bit picture with the processing component's Lanczos filter.
void ResampleLanczos(TBitmap& picture, int w, int h) {
  // The command has already pushed its undo step, so this processor keeps no undo of its own. The
  // picture is attached only around the resample and is forced back to 24 bits afterwards.
  TImagingProc proc(nullptr);
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&picture);
  proc.Resample(w, h, rfLanczos3);
  proc.SetAttachedBitmap(nullptr);
  picture.SetPixelFormat(pf24bit);
}

}  // namespace

TRect LayerPartInWorkArea(const TRect& wa, int x, int y, int w, int h) {
  // The work area is moved into the layer's own coordinates and then clipped to the layer. E.g.
  // area (100,50,300,250) and a 400 x 100 layer at (150,0): shifted (-50,50,150,250), clipped
  // (0,50,150,100).
  return IntersectRect({wa.Left - x, wa.Top - y, wa.Right - x, wa.Bottom - y}, {0, 0, w, h});
}

TWorkAreaCommands::TWorkAreaCommands(TDocument& doc) : doc_(doc) {}

int TWorkAreaCommands::CurrentLayer() const {
  const TDocumentState& s = doc_.State;
  // Image layers count from 1 and 0 is the background. With no image layers, 0 is returned
  // whatever CurrentImageLayer holds.
  return s.ImageLayerCount > 0 ? s.CurrentImageLayer : 0;
}

// --- Crop to Work Area ------------------------------------------------------------------------

void TWorkAreaCommands::CropToWorkArea() {
  TDocumentState& s = doc_.State;
  if (!s.ProjectLoaded || !s.Background) return;
  const int layer = CurrentLayer();
  // The undo step is pushed before anything else, also on the refusal path just below.
  doc_.PushUndo(layer);
  const TRect wa = s.WorkArea;
  if (layer == 0) {
    if (s.WorkAreaIsWholePicture()) {
      // Cropping the background to the whole picture is refused with a message, but the picture is
      // still redrawn.
      MessageDlg(kCropWholeBackgroundMessage, mtInformation, mbOK);
      doc_.Compositor.RefreshPicture(true);
      return;
    }
    // The layers keep their place over the picture.
    for (int i = 1; i <= s.ImageLayerCount; ++i) {
      // Moving every layer back by the work area's corner keeps it over the same pixels once that
      // corner becomes the new origin; e.g. a layer at X 100 with the area's left at 40 goes to
      // 60.
      s.ImageLayers[size_t(i)].X -= wa.Left;
      s.ImageLayers[size_t(i)].Y -= wa.Top;
    }
    for (int i = 1; i <= s.TextLayerCount; ++i) {
      s.TextLayers[size_t(i)].X -= wa.Left;
      s.TextLayers[size_t(i)].Y -= wa.Top;
    }
    Tmypix().CropToRect(*s.Background, wa.Left, wa.Top, wa.Right, wa.Bottom);
    doc_.PictureSizeChanged();
    if (RecentreView) RecentreView();
  } else {
    TImageLayerInfo& info = s.ImageLayers[size_t(layer)];
    TBitmap sideBySide;
    // The layer is loaded with its transparency beside its colour in one bitmap, so the layer's
    // own width is half the loaded width.
    doc_.Layers.LoadLayerBitmap(true, layer, sideBySide);
    sideBySide.SetPixelFormat(pf24bit);
    const int half = sideBySide.Width() / 2;
    const TRect keep = LayerPartInWorkArea(wa, info.X, info.Y, half, sideBySide.Height());
    // A layer the work area misses keeps its pixels.
    if (!keep.IsEmpty()) {
      // Both halves are cut with the same rectangle, so they stay the same size when they are
      // joined back together.
      TBitmap transparency;
      SplitSideBySide(sideBySide, transparency);
      Tmypix pix;
      pix.CropToRect(sideBySide, keep.Left, keep.Top, keep.Right, keep.Bottom);
      pix.CropToRect(transparency, keep.Left, keep.Top, keep.Right, keep.Bottom);
      JoinSideBySide(sideBySide, transparency);
      doc_.Layers.SaveLayerBitmap(layer, sideBySide);
      // The size changes only when something was cut. A layer the area misses keeps its old width
      // and height.
      info.Width = keep.Width();
      info.Height = keep.Height();
    }
    // In every case the layer goes to the work area's top-left corner.
    info.X = wa.Left;
    info.Y = wa.Top;
    // Only a layer changed here and the picture kept its size, so the work area is reset to the
    // whole picture.
    s.WorkArea = {0, 0, s.PictureWidth, s.PictureHeight};
  }
  doc_.Compositor.RefreshPicture(true);
}

TWorkAreaCommands::TBusyUntilRefreshed::~TBusyUntilRefreshed() {
  // This runs on every way out of the command, including the early returns after the guard was
  // created. The picture is refreshed first and the cursor is given back last.
  self.doc_.Compositor.RefreshPicture(true);
  self.Busy(false);
}

// --- Resize to Work Area ----------------------------------------------------------------------

void TWorkAreaCommands::ResizeToWorkArea() {
  TDocumentState& s = doc_.State;
  if (!s.ProjectLoaded || !s.Background) return;
  const int layer = CurrentLayer();
  doc_.PushUndo(layer);
  // The guard starts after the undo push, so every later return still redraws and restores the
  // cursor.
  TBusyUntilRefreshed busy(*this);
  const TRect wa = s.WorkArea;
  // With an empty work area nothing is resampled, and the work area itself is not reset.
  if (wa.IsEmpty()) return;
  if (layer == 0) {
    // The whole background is scaled to the work area's size, not cut to it. An 800 x 600 picture
    // with a 400 x 300 area becomes 400 x 300.
    ResampleLanczos(*s.Background, wa.Width(), wa.Height());
    doc_.PictureSizeChanged();
  } else {
    TBitmap colour, transparency;
    doc_.Layers.LoadLayerBitmap(true, layer, colour);
    SplitSideBySide(colour, transparency);
    // Each half is resampled on its own, so that colour and transparency
    // do not bleed into each other at the seam.
    ResampleLanczos(colour, wa.Width(), wa.Height());
    ResampleLanczos(transparency, wa.Width(), wa.Height());
    JoinSideBySide(colour, transparency);
    doc_.Layers.SaveLayerBitmap(layer, colour);
    TImageLayerInfo& info = s.ImageLayers[size_t(layer)];
    // The resized layer takes both the work area's place and its size.
    info.X = wa.Left;
    info.Y = wa.Top;
    info.Width = wa.Width();
    info.Height = wa.Height();
  }
  // This reads PictureWidth and PictureHeight after PictureSizeChanged, so after a background
  // resize the area covers the new, smaller picture.
  s.WorkArea = {0, 0, s.PictureWidth, s.PictureHeight};
}

// --- Fill with Color, Gradient, Texture -----------------------------------------------------------

void TWorkAreaCommands::FillRect(TBitmap& picture, const TRect& r, TFillKind kind) {
  // Paints r of picture in place. The selection and the transparency are handled by Fill, around
  // this call.
  Tmypix pix;
  switch (kind) {
    case TFillKind::Color:
      // The current colour is laid over the rectangle at 100 opacity with the normal blend.
      pix.ColorOverlay(picture, r.Left, r.Top, r.Right, r.Bottom, doc_.State.CurrentColor, 100, pbmNormal, false, 0);
      break;
    case TFillKind::Gradient: {
      // A gradient needs at least two stops. With no Gradients window, or fewer stops, the picture
      // is left as it was.
      if (!Gradients || Gradients->FStopCount() < 2) break;
      const TGradientsWindow& g = *Gradients;
      // The gradient's extent is the filled rectangle itself. Gradient type 1 is drawn circular
      // and any other type linear.
      pix.DrawMultiGradient(picture, r.Left, r.Top, r.Right, r.Bottom, r.Left, r.Top, r.Right, r.Bottom, g.FGradient,
                            g.FCenterX, g.FCenterY, g.FAngle, TPixelBlendMode(g.FBlendMode), 0,
                            g.FGradientType == 1 ? gtcircular : gtlinear);
      break;
    }
    case TFillKind::Texture: {
      TBitmap texture;
      // Without a LoadTexture call-back the empty bitmap is passed to FillWithTexture as it is.
      if (LoadTexture) LoadTexture(texture);
      pix.FillWithTexture(picture, r.Left, r.Top, r.Right, r.Bottom, texture);
      break;
    }
  }
}

void TWorkAreaCommands::Fill(TFillKind kind) {
  TDocumentState& s = doc_.State;
  if (!s.ProjectLoaded || !s.Background) return;
  const int layer = CurrentLayer();
  doc_.PushUndo(layer);
  // The guard comes after the undo push, so each of the returns below still refreshes the picture.
  TBusyUntilRefreshed busy(*this);
  TBitmap mask;
  // A selection whose file cannot be read stops the fill with the file's
  // error rather than filling outside the selection.
  if (s.SelectionActive) LoadMaskPicture(doc_.Layers.RunFolder() + "maskobj.bmp", mask);
  // The selection counts only when its mask file actually gave pixels. An active selection whose
  // mask loads empty fills the whole rectangle.
  const bool selection = !mask.Empty();
  Tmypix pix;
  if (layer == 0) {
    TBitmap& b = *s.Background;
    // The fill is clipped to the bitmap, e.g. an area (-10,0,50,50) on a 40 x 40 picture fills
    // (0,0,40,40).
    const TRect r = IntersectRect(s.WorkArea, {0, 0, b.Width(), b.Height()});
    if (r.IsEmpty()) return;
    TBitmap unchanged;
    // A copy of the untouched picture is taken only when a selection exists, so that the pixels
    // outside it can be put back after the fill.
    if (selection) unchanged.Assign(b);
    FillRect(b, r, kind);
    if (selection) RestoreOutsideSelection(unchanged, b, mask, r);
    return;
  }
  const TImageLayerInfo& info = s.ImageLayers[size_t(layer)];
  TBitmap picture;
  // Unlike crop and resize, this loads the single picture rather than the side-by-side form, at 32
  // bits so that it carries its alpha.
  doc_.Layers.LoadLayerBitmap(false, layer, picture);
  picture.SetPixelFormat(pf32bit);
  // r is in the layer's pixels, since FillRect paints the layer bitmap directly.
  const TRect r = LayerPartInWorkArea(s.WorkArea, info.X, info.Y, picture.Width(), picture.Height());
  // A work area that misses the layer fills nothing.
  if (r.IsEmpty()) return;
  TBitmap unchanged;
  if (selection) unchanged.Assign(picture);
  // The alpha is copied to grey before the fill and merged back after it, so the merge, not the
  // fill, sets the alpha of the result.
  TBitmap grey(picture.Width(), picture.Height(), pf24bit);
  pix.AlphaToGray(picture, grey);
  FillRect(picture, r, kind);
  pix.MergeAlpha(picture, grey);
  // Clearing comes after the merge, which would otherwise overwrite it, and it covers only the
  // filled rectangle.
  if (AlphaEditing && AlphaEditing()) pix.ClearAlphaRect(picture, r.Left, r.Top, r.Right, r.Bottom);
  // The layer's position lines the picture-sized mask up with the layer's own pixels.
  if (selection) RestoreLayerOutsideSelection(unchanged, picture, mask, info.X, info.Y);
  doc_.Layers.SaveLayerBitmap(layer, picture);
}

// --- Convert Gamma ------------------------------------------------------------------------------

void TWorkAreaCommands::ConvertGamma(double exponent) {
  TDocumentState& s = doc_.State;
  if (!s.ProjectLoaded || !s.Background) return;
  // Gamma is applied only to a project that has no image or text layers left.
  if (s.ImageLayerCount > 0 || s.TextLayerCount > 0) {
    MessageDlg(kMergeLayersForGamma, mtInformation, mbOK);
    return;
  }
  // Here the guard starts before the undo push. The redraw still follows either way.
  TBusyUntilRefreshed busy(*this);
  doc_.PushUndo(0);
  TBitmap& b = *s.Background;
  // The same exponent goes to all three channels over the whole picture; for a PC screen it is 1.6
  // / 2.2, about 0.727.
  Tmypix().GammaRGB(b, 0, 0, b.Width(), b.Height(), 1.0, exponent, exponent, exponent);
}

// --- Auto Rotate Scanned Document ---------------------------------------------------------------

void TWorkAreaCommands::AutoRotateScannedDocument() {
  TDocumentState& s = doc_.State;
  if (!s.ProjectLoaded || !s.Background) return;
  // Only the background can be straightened; with a layer selected the command stops at the
  // message.
  if (CurrentLayer() > 0) {
    MessageDlg(kBackgroundOnlyMessage, mtInformation, mbOK);
    return;
  }
  TImagingProc proc(nullptr);
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(s.Background.get());
  doc_.PushUndo(0);
  TBusyUntilRefreshed busy(*this);
  // TDetach is declared after the busy guard, so it is destroyed first. The background is detached
  // before the picture is refreshed.
  struct TDetach {
    TImagingProc& proc;
    ~TDetach() { proc.SetAttachedBitmap(nullptr); }
  } detach{proc};
  // The detected angle is passed to Rotate unchanged.
  const double angle = proc.DetectSkewAngle(300, 15, true, 0.1);
  proc.Rotate(angle, true, 2, kProcBackground);
  // The rotated background is set back to 24 bits before the document is told of its size.
  s.Background->SetPixelFormat(pf24bit);
  doc_.PictureSizeChanged();
}

// --- The main window's menu items ---------------------------------------------------------------

namespace {

// The commands with what the main window lends them.
std::unique_ptr<TWorkAreaCommands> CommandsOf(TFormMain_Vardo& f) {
  // A new command object is made for each menu action and dropped when the action's statement
  // ends. Its call-backs capture f by reference, so f has to outlive it.
  auto c = std::make_unique<TWorkAreaCommands>(f.Document);
  c->BusyCursor = [&f](bool busy) { f.BusyCursor(busy); };
  c->RecentreView = [&f] {
    const TDocumentState& s = f.Document.State;
    // The view recentres only when either scroll bar is showing. It zooms at the picture's centre
    // at the current zoom.
    const bool barShown = (f.ScrollBar1 && !f.ScrollBar1->isHidden()) || (f.ScrollBar2 && !f.ScrollBar2->isHidden());
    if (barShown) f.Zoom.ZoomAt(s.PictureWidth / 2, s.PictureHeight / 2, s.ZoomFactor, f.ViewSource());
  };
  // With no Form22, alpha editing counts as off.
  c->AlphaEditing = [&f] { return f.Form22 && f.Form22->AlphaEditing(); };
  // The pointer is read when the commands are built, so each action sees the window that is
  // current at that moment.
  c->Gradients = f.gradientform;
  c->LoadTexture = [&f](TBitmap& texture) {
    // The dialog host is made at the first texture fill and kept in the window for later ones.
    if (!f.DialogHost) f.DialogHost = new TMainDialogHost(f);
    f.DialogHost->LoadTexture(texture, f.DialogHost->CurrentTextureFile(), false, false);
  };
  return c;
}

}  // namespace

void TFormMain_Vardo::ConvertGamma(double exponent) { CommandsOf(*this)->ConvertGamma(exponent); }

void TFormMain_Vardo::ConnectWorkAreaCommands() {
  TMainCommands& c = *Commands;
  // The three gamma items differ only in the exponent they pass.
  c.Connect("Print1", [this] { ConvertGamma(kGammaForPrinter); });
  c.Connect("MacintoshScreen1", [this] { ConvertGamma(kGammaForMacintosh); });
  c.Connect("ConverttoPCScreen1", [this] { ConvertGamma(kGammaForPC); });
  // Two menu items share the crop command, and two others share the resize command below.
  for (const char* name : {"CropBackground1", "CroptoWorkArea1"})
    c.Connect(name, [this] { CommandsOf(*this)->CropToWorkArea(); });
  for (const char* name : {"ResizetoWorkArea1", "ResizetoWorkArea2"})
    c.Connect(name, [this] { CommandsOf(*this)->ResizeToWorkArea(); });
  c.Connect("Fill1", [this] { CommandsOf(*this)->Fill(TFillKind::Color); });
  c.Connect("FillwithGradient", [this] { CommandsOf(*this)->Fill(TFillKind::Gradient); });
  c.Connect("FillwithTexture", [this] { CommandsOf(*this)->Fill(TFillKind::Texture); });
  c.Connect("AutoRotateScannedDocument1", [this] { CommandsOf(*this)->AutoRotateScannedDocument(); });
}
