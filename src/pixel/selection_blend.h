#pragma once
// Keeping a change only inside the selection: the changed and the unchanged
// picture blended through the selection's mask picture (0 takes the change,
// 255 keeps what was there, values between blend), for every command, dialog
// and plug-in that edits under a selection.
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/types.h"

// What the selection's cells add to the mask byte of a pixel.
enum class TCellRule {
  MaskOnly,             // the mask alone decides
  UnsetKeepsUnchanged,  // an unset cell, or a pixel beyond the cells, keeps the unchanged value
  SetTakesChanged,      // a set cell takes the change; beyond the cells or the mask the unchanged value stays
};

struct TSelectionBlend {
  TRect Area;  // the pixels of `out` blended (clipped to the three pictures)
  // The mask pixel of out's pixel (x, y) is (round(x / MaskScale + MaskOffset.X),
  // round(y / MaskScale + MaskOffset.Y)): a layer's position, a preview's zoom.
  TPoint MaskOffset{0, 0};
  double MaskScale = 1;
  // Bytes blended per pixel: 3 (colour), or 4 with a 32-bit layer's
  // transparency (every picture then 32-bit).
  int Channels = 3;
  // Layers divide by 255 truncating, the background rounds to the nearest:
  // the commands keep both results, so both are asked for here.
  bool Rounded = true;
  // The selection's cells, column after column (Cells[x * CellsHeight + y]).
  const uint8_t* Cells = nullptr;
  int CellsWidth = 0, CellsHeight = 0;
  TCellRule Rule = TCellRule::MaskOnly;
};

// The mix of one byte: m / 255 of the unchanged value, the rest of the
// changed one; rounded to the nearest (255 is odd: no halves occur) or
// truncated.
inline uint8_t MixThroughMaskByte(int changed, int unchanged, int m, bool rounded) {
  const int n = (255 - m) * changed + m * unchanged;
  return uint8_t(rounded ? (n + 127) / 255 : n / 255);
}

// out := the blend of changed and unchanged through the mask over the area.
// Pixels whose mask pixel lies beyond the mask are left as `out` has them
// (out may be the changed or the unchanged picture itself) unless the cell
// rule says otherwise. The mask is an 8-bit grey picture or a 24/32-bit one
// read by its red byte; the pictures are 24- or 32-bit. Other formats change
// nothing.
void BlendThroughSelectionMask(const TBitmap& changed, const TBitmap& unchanged, TBitmap& out, const TBitmap& mask,
                               const TSelectionBlend& how);

// The usual cases. On the background, over the work area, rounded:
//   ApplyInsideSelection:    Target := ((255 - m) Fresh + m Target) / 255
//   RestoreOutsideSelection: Changed := ((255 - m) Changed + m Before) / 255
void ApplyInsideSelection(const TBitmap& fresh, TBitmap& target, const TBitmap& mask, const TRect& workArea);
void RestoreOutsideSelection(const TBitmap& before, TBitmap& changed, const TBitmap& mask, const TRect& workArea);
// On a 32-bit layer placed at (x, y) in the picture, all four bytes,
// truncated; the work area plays no part.
void ApplyLayerInsideSelection(const TBitmap& fresh, TBitmap& target, const TBitmap& mask, int x, int y);
void RestoreLayerOutsideSelection(const TBitmap& before, TBitmap& changed, const TBitmap& mask, int x, int y);
