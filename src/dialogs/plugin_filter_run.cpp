#include "dialogs/plugin_filter_run.h"

#include <algorithm>

#include "dialogs/dialog_protocol.h"
#include "pixel/selection_blend.h"
#include "platform/parallel.h"

namespace {

// 255 - value of every 4th byte: the layer's transparency (0 opaque) and
// the host's opacity (255 opaque) are each other's inverse.
void InvertFourthBytes(TBitmap& b) {
  const int w = b.Width();
  ParallelRowsByPixels(0, b.Height(), w, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* p = b.ScanLine(y) + 3;
      for (int x = 0; x < w; ++x, p += 4) *p = uint8_t(255 - *p);
    }
  });
}

void BuildMask(const TBitmap& picture, TByteMap& mask) {
  mask.SetSize(picture.Width(), picture.Height());
  const int w = picture.Width();
  ParallelRowsByPixels(0, picture.Height(), w, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint8_t* p = picture.ScanLine(y) + 3;
      uint8_t* m = mask.Row(y);
      for (int x = 0; x < w; ++x, p += 4) m[x] = PluginMaskValue(*p);
    }
  });
}

}  // namespace

TPluginRunResult RunPluginOnDocument(TDialogHost& host, TPSFilterHost& filterHost, TByteMap& mask,
                                     const TPSPluginInfo& plugin, bool executeLast,
                                     const std::function<void()>& ran) {
  if (!host.ProjectLoaded() || !filterHost.LoadPlugin(plugin)) return TPluginRunResult::NotLoaded;
  struct TUnload {
    TPSFilterHost& h;
    ~TUnload() {
      h.UnloadPlugin();
      h.Bitmap = nullptr;
      h.Mask = nullptr;
      h.Backup.SetSize(0, 0);
      h.OnFinished = nullptr;
    }
  } unload{filterHost};

  const bool onLayer = ImageLayerIsCurrent(host);
  const int layer = host.CurrentImageLayer();
  filterHost.ExecuteLastFilter = executeLast;
  filterHost.Backup.SetSize(0, 0);

  // The background without a selection is filtered where it is: the host
  // leaves it alone until the run has finished, and the undo step is taken
  // just before the result goes in.
  if (!onLayer && !host.SelectionActive()) {
    filterHost.Mask = nullptr;
    filterHost.Bitmap = &host.Background();
    filterHost.OnFinished = [&host, &ran] {
      if (ran) ran();
      host.PushUndo(0);
    };
    return filterHost.Execute() ? TPluginRunResult::Finished : TPluginRunResult::Cancelled;
  }

  // Otherwise a working copy: a layer's transparency turned into opacity,
  // which also weights the filter through the mask.
  TBitmap working;
  TBitmap layerBitmap;
  if (onLayer) {
    host.LoadLayerBitmap(false, layer, layerBitmap);
    layerBitmap.SetPixelFormat(pf32bit);
    working.Assign(layerBitmap);
    InvertFourthBytes(working);
    BuildMask(working, mask);
    filterHost.Mask = &mask;
  } else {
    working.Assign(host.Background());
    filterHost.Mask = nullptr;
  }
  // The working copy itself is the unchanged picture: the host changes it
  // only when the run finishes.
  filterHost.Bitmap = &working;
  if (!filterHost.Execute()) return TPluginRunResult::Cancelled;
  if (ran) ran();

  // The selection is read before anything is recorded, so that a run either
  // lands whole or not at all.
  TBitmap selection;
  if (host.SelectionActive()) LoadSelectionMaskBitmap(host, selection);
  const bool inside = !selection.Empty();
  if (onLayer) {
    InvertFourthBytes(working);
    host.PushUndo(layer);
    if (inside)
      ApplyLayerInsideSelection(working, layerBitmap, selection, host.LayerBounds(layer).Left,
                                host.LayerBounds(layer).Top);
    else
      layerBitmap.Assign(working);
    host.SaveLayerBitmap(layer, layerBitmap);
  } else {
    host.PushUndo(0);
    if (inside)
      ApplyInsideSelection(working, host.Background(), selection, host.WorkArea());
    else
      host.Background().Assign(working);
  }
  return TPluginRunResult::Finished;
}
