#include "app/compositing.h"

#include <utility>

#include <algorithm>
#include <cstring>

#include "app/text_layers.h"
#include "pixel/pixlib.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace {

// Restores the cursor however the composition ends.
struct BusyScope {
  TRedrawView* view;
  explicit BusyScope(TRedrawView* v) : view(v) {
    if (view) view->BusyCursor(true);
  }
  ~BusyScope() {
    if (view) view->BusyCursor(false);
  }
};

}  // namespace

TCompositor::TCompositor(TDocumentState& state, TLayerOps& layers, TRedrawView* view)
    : State(state), Layers(layers), View(view), TextRenderer(DrawTextLayerInfo) {}

void TCompositor::ComposeLayers() {
  if (!State.Background) return;
  BusyScope busy(View);
  if (!State.Composite) State.Composite = std::make_unique<TBitmap>();
  TBitmap& composite = *State.Composite;
  const TBitmap& background = *State.Background;
  if (composite.Width() == background.Width() && composite.Height() == background.Height() &&
      composite.PixelFormat() == pf24bit && background.PixelFormat() == pf24bit) {
    // The composite keeps its memory from one redraw to the next: the
    // background is copied into it rather than into a new picture.
    const size_t row = size_t(background.Width()) * 3;
    ParallelRows(0, background.Height(), [&](int first, int last) {
      for (int y = first; y < last; ++y) std::memcpy(composite.ScanLine(y), background.ScanLine(y), row);
    });
    composite.Changed();
  } else {
    TLayerOps::CopyBitmap(background, composite);
  }
  ++compositions_;

  const int count = std::min<int>(State.ImageLayerCount, kImageLayerSlots);
  for (int n = 1; n <= count; ++n) {
    TImageLayerInfo& layer = State.ImageLayers[size_t(n)];
    int w = layer.Width, h = layer.Height;
    if (Layers.ReadLayerFileSize(n, w, h)) {
      layer.Width = w;
      layer.Height = h;
    } else {
      // A layer whose file is gone stops the composition, hidden or not: the
      // file error is what the user is told. A file that is there but not a
      // BMP only keeps its old size.
      const TFileStream opened(Layers.LayerFileName(n), fmOpenRead);
    }
    if (!layer.Visible) continue;
    // Read from its file every time: nothing of a layer stays in memory.
    TBitmap picture;
    Layers.LoadLayerBitmap(false, n, picture);
    Pix().DrawLayer(composite, picture, layer.Transparency, layer.X, layer.Y, layer.BlendMode, true);
  }

  if (TextRenderer) {
    const int texts = std::min<int>(State.TextLayerCount, kTextLayerSlots);
    for (int t = 1; t <= texts; ++t) {
      TTextLayerInfo& text = State.TextLayers[size_t(t)];
      if (text.Visible) TextRenderer(composite, text, State.TextAntialiasMode);
    }
  }
}

const TBitmap* TCompositor::ViewSource() const {
  if (State.HasLayers() && State.Composite) return State.Composite.get();
  return State.Background.get();
}

TBitmap* TCompositor::ViewSource() { return const_cast<TBitmap*>(std::as_const(*this).ViewSource()); }

void TCompositor::RefreshPicture(bool activate) {
  if (!State.ProjectLoaded || State.RestoringProject || !State.Background) return;
  const bool changed = !State.PictureUnchanged;
  if (changed) {
    ComposeLayers();
    if (View) {
      View->CaptionChanged();
      View->HistogramChanged(*State.Composite);
      if (!State.SkipTabThumbnail) View->TabThumbnailChanged(*State.Composite);
    }
  }
  State.SkipTabThumbnail = false;
  // Composite is whole after every change, so the view always shows it: with
  // no layers it equals Background pixel for pixel.
  const TBitmap* source = State.Composite ? State.Composite.get() : State.Background.get();
  if (State.Composite && State.Composite->Empty() && !State.Background->Empty()) source = State.Background.get();
  if (View) View->DrawView(*source);
  if (changed && View) View->PreviewsChanged(State.CurrentImageLayer);
  State.PictureUnchanged = true;
  if (View) {
    View->RulersChanged();
    if (activate) View->ActivateMainWindow();
  }
}
