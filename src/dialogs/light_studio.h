#pragma once
// Added light: a double ray, an elliptic light spot, or a "SuperNova" (a
// bright core with random spokes), and the global light that follows each of
// them. The Light studio dialog turns its sliders into TLightInputs and runs
// them on its working copy, at preview size or at full size.
#include <array>
#include <vector>

#include "platform/bitmap.h"
#include "platform/types.h"

class Tmypix;

// The seed of the spoke tables that the nova draws for itself: the same
// spoke count gives the same spokes in every preview, in "Apply" and from one
// opening to the next.
constexpr uint32_t kSuperNovaSeed = 0x51A2B0u;

// The spoke table of a nova with n spokes, drawn from kSuperNovaSeed: each
// value the mean of six uniform numbers in (0, 1), so that they cluster
// around 0.5.
std::vector<double> SuperNovaSpokes(int n);

// One channel of one nova pixel: the source byte and the light colour's
// byte, with the core's weight c = 0.9 / (distance in radii + 0.001) and the
// spoke's weight there. Above c = 1 (inside the core) the colour is
// multiplied by c, so the core is white wherever the colour's byte is not 0.
uint8_t SuperNovaChannel(int source, int colour, double c, double spoke);

// The nova on a 24-bit bitmap in place, centred at (cx, cy), with the radius
// in pixels and the spoke table (its size is the spoke count). The whole
// bitmap changes. A radius below 1 or an empty table changes nothing.
void DrawSuperNova(TBitmap& bitmap, TColor colour, int cx, int cy, int radius, const std::vector<double>& spokes);
// The same with the spoke table of SuperNovaSpokes drawn for this call (the
// program's own sequence is left where it was); the three reserved integers
// are ignored. Radius and spoke count below 1 are raised to 1.
void DrawSuperNova(TBitmap& bitmap, int red, int green, int blue, int cx, int cy, int radius, int spokes, int, int,
                   int);

enum TLightEffectKind : int { leDoubleRay = 0, leEllipticSpot = 1, leSuperNova = 2 };

struct TLightInputs {
  int Effect = leDoubleRay;
  // The positions of the eight sliders: spot x, spot y, angle, ray width /
  // minor axis / radius, opening / major axis / spikes, luminosity, percent
  // colour, global light.
  std::array<int, 8> S{0, 0, 45, 10, 5, 15, 30, 0};
  TColor Colour = RGB(255, 0, 0);
  // The working picture's scale against the document (below 1 in the fit view).
  double Scale = 1;
};

// The light of the inputs on the 24-bit picture: the ray and the spot, and
// the global light, inside the region (right and bottom exclusive); the nova
// over the whole picture. Positions and sizes in document pixels are scaled
// by the inputs' scale; the nova's radius is at least 1.
void ApplyLight(Tmypix& pix, const TLightInputs& in, TBitmap& picture, const TRect& region);

// The exponent base of the global light at slider position g: every channel
// becomes 255 x (v / 255) to the power 1.05 / base.
double GlobalLightBase(int g);

// The computed slider ranges of the Light studio for a base size a x b:
// the spot's x and y ranges and the maxima of the fourth and fifth sliders
// of an effect. A tiny picture can give a maximum below the slider's minimum
// (the fourth slider's 1); the range is set as it comes.
struct TLightRanges {
  int XMin, XMax, YMin, YMax;
  int SizeMax, FifthMax;
};
TLightRanges LightRanges(int effect, int a, int b);
