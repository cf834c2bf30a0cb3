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
// The stop counts a gradient file may declare.
constexpr int kGradientPictureMinStops = 2;
constexpr int kGradientPictureMaxStops = 50;

// The registry's reader convention. Reads the stream from its position: the
// stop count (2..50), the blend mode, then red, green, blue (0..255), spacing
// and transparency per stop; a negative spacing counts as 0 and bars past
// column 100 are cut. Columns no stop covers stay white. A count out of range,
// a missing line or a line that is not a number throws (the component turns
// it into its abort flag); the bitmap is only filled once the whole file has
// been read. With preview only the parameters are set.
void ReadGradientPicture(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                         TIEProgressRec& progress);

// Adds the record once (nothing when it is there already).
void RegisterGradientPictureFormat();
