// Blend modes: one channel, one whole pixel, and the 256 x 256 lookup tables
// that make the per-channel modes one table read in layer drawing.
#include "pixel/blend_modes.h"

#include "pixel/pixlib.h"

const std::array<const char*, 25> PixelBlendModeNames = {
    "Normal",   "Average",   "Difference", "Multiply", "Screen",    "Overlay",   "C.Overlay",
    "Hue",      "Hue&Sat.",  "HardLight",  "SoftLight", "Dodge",    "Burn",      "Boost",
    "Reflect",  "Glow",      "Heat",       "Freeze",   "Stamp",     "Additive",  "Darker",
    "Lighter",  "Colorize1", "Colorize2",  "Colorize3"};

// One table per mode number 0 to 15; only the modes BuildBlendTables lists get filled, the others
// stay as constructed.
std::array<tblendarray, 16> BlendTables;

// Modes 5, 7, 8 and 15 are not in the list, so their slots are never filled here.
void BuildBlendTables() {
  Tmypix pix;
  for (int mode : {0, 1, 2, 3, 4, 6, 9, 10, 11, 12, 13, 14}) pix.MakeBlendTable(mode, BlendTables[mode]);
}

void ReleaseBlendTables() {
  for (tblendarray& t : BlendTables) t.Cells = std::vector<uint8_t>();
}

// The mode's value at transparency 0, then moved toward the base: mode 1 with top 200 and base 100
// gives 150, and at 50 per cent Round(0.5 * (100 - 150) + 150) = 125.
int Tmypix::BlendChannel(TPixelBlendMode mode, int transparency, int top, int base) {
  return blend::MixTransparency(transparency, blend::ChannelResult(mode, top, base), base);
}

void Tmypix::BlendPixel(TPixelBlendMode mode, int transparency, int topRed, int topGreen, int topBlue, int baseRed,
                        int baseGreen, int baseBlue, int& outRed, int& outGreen, int& outBlue) {
  // Channel modes get their transparency inside BlendChannel and return here, so the mix below is
  // not applied twice.
  if (blend::IsChannelMode(mode)) {
    outRed = BlendChannel(mode, transparency, topRed, baseRed);
    outGreen = BlendChannel(mode, transparency, topGreen, baseGreen);
    outBlue = BlendChannel(mode, transparency, topBlue, baseBlue);
    return;
  }
  if (mode >= 0 && mode < kPixelBlendModeCount) {
    const blend::Rgb r = blend::PixelResult(mode, {topRed, topGreen, topBlue}, {baseRed, baseGreen, baseBlue});
    outRed = r.r;
    outGreen = r.g;
    outBlue = r.b;
  }
  // Other numbers blend nothing: the outputs keep what the caller put there.
  outRed = blend::MixTransparency(transparency, outRed, baseRed);
  outGreen = blend::MixTransparency(transparency, outGreen, baseGreen);
  outBlue = blend::MixTransparency(transparency, outBlue, baseBlue);
}

void Tmypix::FillBlendTable(TPixelBlendMode mode, TBlendIntTable& table) {
  for (int top = 0; top < 256; ++top)
    for (int base = 0; base < 256; ++base) table[top][base] = BlendChannel(mode, 0, top, base);
}

// Rows are the base and columns the top, the reverse of FillBlendTable. Each cell blends a grey
// top with a grey base and keeps the blue output; the outputs start at the top value, so an
// unknown mode yields the top.
void Tmypix::MakeBlendTable(TPixelBlendMode mode, tblendarray& table) {
  table.Cells.assign(256 * 256, 0);
  for (int base = 0; base < 256; ++base) {
    uint8_t* row = table[base];
    for (int top = 0; top < 256; ++top) {
      int r = top, g = top, b = top;
      BlendPixel(mode, 0, top, top, top, base, base, base, r, g, b);
      row[top] = uint8_t(b);
    }
  }
}
