#include "dialogs/plugin_filter_run.h"

#include <algorithm>

#include "dialogs/dialog_protocol.h"
#include "platform/parallel.h"

namespace {

// Bytes per pixel of a selection mask picture and the offset of the byte
// read (red of a colour mask); 0 for formats a mask never has.
int MaskStep(const TBitmap& mask) {
  switch (mask.PixelFormat()) {
    case pf8bit: return 1;
    case pf24bit: return 3;
    case pf32bit: return 4;
    default: return 0;
  }
}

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

void ApplyPluginInsideSelection(const TBitmap& changed, TBitmap& target, const TBitmap& mask, const TRect& workArea) {
  const int step = MaskStep(mask);
  const int cstep = changed.PixelFormat() == pf32bit ? 4 : 3;
  if (step == 0 || target.PixelFormat() != pf24bit) return;
  const TRect r = IntersectRect(IntersectRect(workArea, {0, 0, target.Width(), target.Height()}),
                                IntersectRect({0, 0, changed.Width(), changed.Height()}, {0, 0, mask.Width(), mask.Height()}));
  if (r.IsEmpty()) return;
  const int offset = step > 1 ? 2 : 0;
  ParallelRowsByPixels(r.Top, r.Bottom, r.Width(), [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint8_t* n = changed.ScanLine(y) + size_t(r.Left) * cstep;
      const uint8_t* m = mask.ScanLine(y) + size_t(r.Left) * step + offset;
      uint8_t* t = target.ScanLine(y) + size_t(r.Left) * 3;
      for (int x = r.Left; x < r.Right; ++x, n += cstep, m += step, t += 3)
        for (int k = 0; k < 3; ++k) t[k] = uint8_t(((255 - *m) * n[k] + *m * t[k] + 127) / 255);
    }
  });
  target.Changed();
}

void ApplyLayerInsideSelection(const TBitmap& changed, TBitmap& target, const TBitmap& mask, TPoint origin) {
  const int step = MaskStep(mask);
  if (step == 0 || target.PixelFormat() != pf32bit || changed.PixelFormat() != pf32bit) return;
  // The layer's pixels that lie over the mask, in the layer's coordinates.
  const TRect over{-origin.X, -origin.Y, mask.Width() - origin.X, mask.Height() - origin.Y};
  const TRect r = IntersectRect(IntersectRect(over, {0, 0, target.Width(), target.Height()}),
                                {0, 0, changed.Width(), changed.Height()});
  if (r.IsEmpty()) return;
  const int offset = step > 1 ? 2 : 0;
  ParallelRowsByPixels(r.Top, r.Bottom, r.Width(), [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint8_t* n = changed.ScanLine(y) + size_t(r.Left) * 4;
      const uint8_t* m = mask.ScanLine(y + origin.Y) + size_t(r.Left + origin.X) * step + offset;
      uint8_t* t = target.ScanLine(y) + size_t(r.Left) * 4;
      for (int x = r.Left; x < r.Right; ++x, n += 4, m += step, t += 4)
        for (int k = 0; k < 4; ++k) t[k] = uint8_t(((255 - *m) * n[k] + *m * t[k]) / 255);
    }
  });
  target.Changed();
}

TPluginRunResult RunPluginOnDocument(TDialogHost& host, TPSFilterHost& filterHost, TByteMap& mask,
                                     const TPSPluginInfo& plugin, bool executeLast) {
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
    filterHost.OnFinished = [&host] { host.PushUndo(0); };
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

  // The selection is read before anything is recorded, so that a run either
  // lands whole or not at all.
  TBitmap selection;
  if (host.SelectionActive()) LoadSelectionMaskBitmap(host, selection);
  const bool inside = !selection.Empty();
  if (onLayer) {
    InvertFourthBytes(working);
    host.PushUndo(layer);
    if (inside)
      ApplyLayerInsideSelection(working, layerBitmap, selection, {host.LayerBounds(layer).Left, host.LayerBounds(layer).Top});
    else
      layerBitmap.Assign(working);
    host.SaveLayerBitmap(layer, layerBitmap);
  } else {
    host.PushUndo(0);
    if (inside)
      ApplyPluginInsideSelection(working, host.Background(), selection, host.WorkArea());
    else
      host.Background().Assign(working);
  }
  return TPluginRunResult::Finished;
}
