#pragma once
// The editor's own gradient files (".gdt") as a read-only picture format of
// the format registry (id 10056): a 100 x 50 picture of the gradient's stops
// as plain colour bars, each as many pixels wide as its spacing percent. It
// is a quick look at the stops, not the rendered gradient. Recognised by
// extension only.
#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

constexpr TIEFormatId ioGDT = 10056;
inline constexpr const char* kGradientFormatName = "Vardo Redivivaroz Gradient";

// The picture's size and resolution.
constexpr int kGradientPictureWidth = 100;
constexpr int kGradientPictureHeight = 50;
constexpr int kGradientPictureDPI = 72;
// The registry's reader convention. Reads, as a text file, the file the
// parameters name ("FILENAME"; the stream is not used): the stop count, the
// blend mode, then red, green, blue (each taken as a byte), spacing and
// transparency per stop. Stop i paints columns x_i to x_i + spacing_i, with
// x_0 = 0 and x_(i+1) = x_i + spacing_i; columns no stop covers stay white.
// The parameters are set and the bitmap made white 100 x 50 first; then no
// file name, a missing line or a line that is not a number throws (the
// component turns it into its abort flag), leaving the stops read until then
// painted. A preview takes the same steps.
void ReadGradientPicture(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                         TIEProgressRec& progress);

// Adds the record once (nothing when it is there already).
void RegisterGradientPictureFormat();
