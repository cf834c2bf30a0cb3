#pragma once
// Compositing and the common redraw. After every change the editor rebuilds
// Composite from Background, the visible image layers (read from their files,
// layer 1 lowest) and then the visible text layers; RefreshPicture is the one
// redraw that every command, tool and dialog calls after changing the
// document. A refresh that follows no change (PictureUnchanged) redraws only
// the view, so scrolling and zooming never recompose the layers.
#include <functional>

#include "app/document_state.h"
#include "app/image_layers.h"

// Draws one text layer onto the picture and writes the rendered box size back
// into the layer's BoxWidth and BoxHeight (the text renderer of the pixel
// library: text, font, colour, position, angle, transparency as a fraction,
// wave, antialiasing on with the given method).
using TTextLayerRenderer = std::function<void(TBitmap& picture, TTextLayerInfo& layer, int antialiasMode)>;

// What the common redraw asks of the interface. Every call has a default that
// does nothing.
class TRedrawView {
 public:
  virtual ~TRedrawView() = default;
  // The hourglass during the composition.
  virtual void BusyCursor(bool /*busy*/) {}
  // After a recomposition: the caption, the Histogram window's curves (when
  // it exists) and, unless skipped, the tab thumbnail of the current project.
  virtual void CaptionChanged() {}
  virtual void HistogramChanged(const TBitmap& /*composite*/) {}
  virtual void TabThumbnailChanged(const TBitmap& /*composite*/) {}
  // Draw the view from the picture (the zoomed view's DrawView).
  virtual void DrawView(const TBitmap& /*source*/) {}
  // After a recomposition: the Quick Fix panel's preview (when visible) and
  // the Layers window's preview of the current layer.
  virtual void PreviewsChanged(int /*currentLayer*/) {}
  virtual void RulersChanged() {}
  // Make the main window the active input window again (when it is enabled,
  // not active, and the picture-open dialog has not been shown in this run).
  virtual void ActivateMainWindow() {}
};

class TCompositor {
 public:
  TCompositor(TDocumentState& state, TLayerOps& layers, TRedrawView* view = nullptr);

  TDocumentState& State;
  TLayerOps& Layers;
  TRedrawView* View;
  // The text renderer (the pixel library's, DrawTextLayerInfo, by default);
  // text layers are not drawn while it is unset.
  TTextLayerRenderer TextRenderer;

  // Rebuilds Composite. A missing layer file throws the platform's file error.
  void ComposeLayers();
  // The common redraw.
  void RefreshPicture(bool activate);

  // The picture the view shows: Composite when layers exist, else Background.
  const TBitmap* ViewSource() const;
  TBitmap* ViewSource();
  // How many recompositions ran (a refresh after no change runs none).
  int CompositionCount() const { return compositions_; }

 private:
  int compositions_ = 0;
};
