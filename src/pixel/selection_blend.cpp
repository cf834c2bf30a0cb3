/*
 * Blends a changed and an unchanged picture through a selection mask, with row bands run in
 * parallel. BlendThroughSelectionMask checks the formats and clips the area to all three pictures.
 * It then works out each column's mask column once, and for each pixel the cell rule copies one
 * source, skips it, or mixes the two through the mask byte. The wrappers only choose which picture
 * is written and how the area and mask offset are set.
 */
#include "pixel/selection_blend.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pixel/pixel_conventions.h"
#include "platform/parallel.h"

namespace {

// Bytes per pixel of a mask picture; 0 for formats a mask never has.
int MaskStep(const TBitmap& mask) {
  switch (mask.PixelFormat()) {
    case pf8bit: return 1;
    case pf24bit: return 3;
    case pf32bit: return 4;
    default: return 0;
  }
}

// The area is the whole layer, so any work area is ignored. Four channels make the blend return
// unchanged unless all three pictures are 32-bit.
TSelectionBlend LayerBlend(const TBitmap& layer, int x, int y) {
  TSelectionBlend how;
  how.Area = {0, 0, layer.Width(), layer.Height()};
  how.MaskOffset = {x, y};
  how.Channels = 4;
  how.Rounded = false;
  return how;
}

}  // namespace

void BlendThroughSelectionMask(const TBitmap& changed, const TBitmap& unchanged, TBitmap& out, const TBitmap& mask,
                               const TSelectionBlend& how) {
  const int maskStep = MaskStep(mask);
  const int cs = pixel::ColorBytesPerPixel(changed), us = pixel::ColorBytesPerPixel(unchanged),
            os = pixel::ColorBytesPerPixel(out);
  // !(MaskScale > 0) also rejects not-a-number, which would leave every mask coordinate undefined.
  if (maskStep == 0 || cs == 0 || us == 0 || os == 0 || !(how.MaskScale > 0)) return;
  if (how.Channels == 4 && (cs != 4 || us != 4 || os != 4)) return;
  const int channels = how.Channels == 4 ? 4 : 3;
  const TRect r = IntersectRect(how.Area, TRect{0, 0, std::min({changed.Width(), unchanged.Width(), out.Width()}),
                                                std::min({changed.Height(), unchanged.Height(), out.Height()})});
  if (r.IsEmpty()) return;
  const int maskOffset = maskStep > 1 ? 2 : 0;  // a colour mask is read by its red byte
  const double k = how.MaskScale;
  const bool rounded = how.Rounded;
  const TCellRule rule = how.Rule;
  // The mask column of every column of the area, worked out once.
  std::vector<int> maskX(size_t(r.Width()));
  // Example: MaskScale 2 and MaskOffset.X 10 make column 6 read mask column 6 / 2 + 10 = 13.
  for (int x = r.Left; x < r.Right; ++x) maskX[size_t(x - r.Left)] = Round(x / k + how.MaskOffset.X);
  const auto cellSet = [&](int mx, int my) { return how.Cells[size_t(mx) * size_t(how.CellsHeight) + size_t(my)] != 0; };

  ParallelRowsByPixels(r.Top, r.Bottom, r.Width(), [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const int my = Round(y / k + how.MaskOffset.Y);
      const bool rowOnMask = my >= 0 && my < mask.Height();
      // Off the mask only SetTakesChanged writes anything (the unchanged value), so other rules
      // skip the row. m stays null and is read only when onMask holds.
      if (!rowOnMask && rule != TCellRule::SetTakesChanged) continue;
      const uint8_t* m = rowOnMask ? mask.ScanLine(my) : nullptr;
      const uint8_t* c = changed.ScanLine(y) + size_t(r.Left) * cs;
      const uint8_t* u = unchanged.ScanLine(y) + size_t(r.Left) * us;
      uint8_t* o = out.ScanLine(y) + size_t(r.Left) * os;
      for (int i = 0; i < r.Width(); ++i, c += cs, u += us, o += os) {
        const int mx = maskX[size_t(i)];
        const bool onMask = rowOnMask && mx >= 0 && mx < mask.Width();
        if (rule != TCellRule::MaskOnly) {
          const bool inCells = how.Cells && mx >= 0 && my >= 0 && mx < how.CellsWidth && my < how.CellsHeight;
          if (rule == TCellRule::UnsetKeepsUnchanged) {
            if (!onMask) continue;
            if (!inCells || !cellSet(mx, my)) {
              // memmove rather than memcpy: out may be the unchanged or changed picture itself, so
              // source and destination can be the same bytes.
              std::memmove(o, u, size_t(channels));
              continue;
            }
          } else {
            if (!onMask || !inCells) {
              std::memmove(o, u, size_t(channels));
              continue;
            }
            if (cellSet(mx, my)) {
              std::memmove(o, c, size_t(channels));
              continue;
            }
          }
        } else if (!onMask) {
          continue;
        }
        // For a 24/32-bit mask this reads the red byte of pixel mx; maskOffset picks it within the
        // pixel's maskStep bytes.
        const int w = m[size_t(mx) * size_t(maskStep) + size_t(maskOffset)];
        for (int ch = 0; ch < channels; ++ch) o[ch] = MixThroughMaskByte(c[ch], u[ch], w, rounded);
      }
    }
  });
  // Reached only when a blend ran; the early returns leave out unmarked.
  out.Changed();
}

void ApplyInsideSelection(const TBitmap& fresh, TBitmap& target, const TBitmap& mask, const TRect& workArea) {
  TSelectionBlend how;
  how.Area = workArea;
  // target is both the unchanged picture and the output, so mask 0 takes fresh and 255 leaves
  // target as it was.
  BlendThroughSelectionMask(fresh, target, target, mask, how);
}

void RestoreOutsideSelection(const TBitmap& before, TBitmap& changed, const TBitmap& mask, const TRect& workArea) {
  TSelectionBlend how;
  how.Area = workArea;
  // changed is both the change and the output; before supplies what mask 255 brings back.
  BlendThroughSelectionMask(changed, before, changed, mask, how);
}

void ApplyLayerInsideSelection(const TBitmap& fresh, TBitmap& target, const TBitmap& mask, int x, int y) {
  // Both layer forms pass the layer's own size as the area and (x, y) as the mask offset.
  BlendThroughSelectionMask(fresh, target, target, mask, LayerBlend(target, x, y));
}

void RestoreLayerOutsideSelection(const TBitmap& before, TBitmap& changed, const TBitmap& mask, int x, int y) {
  BlendThroughSelectionMask(changed, before, changed, mask, LayerBlend(changed, x, y));
}
