#pragma once
// The senses in which this program stores "how much" of a pixel shows, and the
// named conversions between them. Callers convert through these helpers, never
// through a bare 255 - x.
//
//   alpha            255 = opaque, 0 = fully transparent (alpha channels of TIEBitmap)
//   layer transparency 0 = opaque, 255 = fully transparent (4th byte of 32-bit layers)
//   selection        0 = unselected, 255 = fully selected (8-bit TIEMask bytes)
//   weight           0 = no effect, 255 = full effect (brush and blend weight masks)
#include <cstdint>

constexpr uint8_t kAlphaOpaque = 255;
constexpr uint8_t kAlphaTransparent = 0;
constexpr uint8_t kLayerOpaque = 0;
constexpr uint8_t kLayerTransparent = 255;
constexpr uint8_t kSelectionNone = 0;
constexpr uint8_t kSelectionFull = 255;

// Layer transparency <-> alpha.
constexpr uint8_t AlphaFromLayerTransparency(uint8_t transparency) { return uint8_t(255 - transparency); }
constexpr uint8_t LayerTransparencyFromAlpha(uint8_t alpha) { return uint8_t(255 - alpha); }

// Selection byte <-> alpha: a fully selected pixel is fully opaque.
constexpr uint8_t AlphaFromSelection(uint8_t selection) { return selection; }
constexpr uint8_t SelectionFromAlpha(uint8_t alpha) { return alpha; }

// Weight <-> alpha: full weight is full opacity.
constexpr uint8_t AlphaFromWeight(uint8_t weight) { return weight; }
constexpr uint8_t WeightFromAlpha(uint8_t alpha) { return alpha; }

// The complement within one sense (unselected part of a selection, remaining
// weight, transparency of an alpha as a coverage...).
constexpr uint8_t InvertSelection(uint8_t selection) { return uint8_t(255 - selection); }
constexpr uint8_t InvertWeight(uint8_t weight) { return uint8_t(255 - weight); }
constexpr uint8_t InvertAlpha(uint8_t alpha) { return uint8_t(255 - alpha); }

// 1-bit cells: bit 1 is white (and selected); a byte level from a bit and back.
constexpr uint8_t LevelFromBit(bool bit) { return bit ? 255 : 0; }
