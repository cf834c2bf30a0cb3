#pragma once
// TIEQuantizer: a palette of at most N colours for a picture, and the palette
// index that stands for any colour afterwards.
//
// The strategy is chosen at creation: the source's own palette or a grey ramp,
// the exact list of colours when the picture has no more than N of them, the
// variance-based box split below 128 colours, and the NeuQuant neural network
// from 128 colours up. Every writer of indexed pixels and the container's
// conversion to iePalette8 use it: create, copy the palette, ask ColorIndex for
// every pixel, free.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/ie_types.h"

class TIEBitmap;

// The largest palette a picture file or an iePalette8 picture holds.
constexpr int kIEMaxPaletteColors = 256;

class TIEQuantizer {
 public:
  // Computes the palette for `source` into `colorMap`. nColors is raised to 1
  // and limited to colorMap.size(); entries past those the strategy writes
  // stay unchanged. The source must outlive the quantiser.
  TIEQuantizer(TIEBitmap& source, std::span<TIERGB> colorMap, int nColors);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // The palette index standing for a colour: always within 0 .. NColors() - 1
  // (and within the palette entries written). Does not change the state.
  int ColorIndex(TIERGB color) const;
  // The same for a packed colour $RRGGBB.
  int ColorIndex(uint32_t packedRGB) const { return ColorIndex(TIERGB::FromPacked(packedRGB)); }

  // N after clamping.
  int NColors() const { return FNColors; }
  // Number of ColorMap entries written from index 0.
  int PaletteCount() const { return FPaletteCount; }
  // Which strategy stands behind ColorIndex.
  enum class TMethod { SourcePalette, GrayRamp, ExactList, BoxSplit, NeuQuant, None };
  TMethod Method() const { return FKind; }
  bool IsGray() const { return FGray; }

 private:
  struct TBoxSplit;
  struct TNeuQuant;

  int NearestInPalette(TIERGB color) const;

  TMethod FKind = TMethod::None;
  int FMethod = -1;  // 0 NeuQuant, 1 box split, -1 neither
  std::unique_ptr<TBoxSplit> FBoxSplit;
  std::unique_ptr<TNeuQuant> FNeuQuant;
  bool FGray = false;
  std::vector<TIERGB> FExactColors;  // empty unless the exact list is used
  int FNColors = 0;
  int FPaletteCount = 0;
  std::vector<TIERGB> FPalette;  // copy of the entries written, for nearest-colour lookups
  TIEBitmap* FSource = nullptr;
};
