#pragma once
// The paint-engine timer's plain routines. While a press of a timer-driven
// tool lasts, the main window's 10 ms timer samples the cursor, applies the
// modifier-key constraints, scrolls the view near its edges, snaps to the
// grid and draws the tool's live feedback (main_form_canvas.cpp). What that
// tick computes lives here: the Shift constraints, the auto-scroll zone, the
// work-area rubber band and its readouts, the freehand path buffer and the
// inverting figures, and the object stamp.
//
// Live feedback is drawn with the inverting pen mode (not-destination): the
// same figure drawn twice leaves the pixels as they were.
#include <memory>
#include <vector>

#include "app/canvas_mouse.h"
#include "app/zoom_view.h"
#include "platform/canvas.h"
#include "platform/streams.h"

// The press point P and the sampled point C with the Shift constraint of the
// tool (Shift and the left button held): the work area tool's new frame keeps
// the present work area's proportions, ellipses and rectangles become squares,
// lines and regular polygons horizontal or vertical. Other tools keep C.
TPoint ConstrainWithShift(int tool, int workAreaHandle, TPoint p, TPoint c, const TRect& workArea);

// The auto-scroll zone at the view's edges, in view pixels.
int AutoScrollZone(double zoom);
// Whether the timer scrolls the view for a tool.
bool ToolAutoScrolls(int tool);

// The work-area rubber band of a drag, as picture points of one closed line
// (the last point is the first again): the prospective frame of the handle
// from P to C (K the ratio corner of the corner handles).
std::vector<TPoint> WorkAreaRubberBand(int handle, TPoint p, TPoint c, TPoint k, const TRect& workArea);
// The present frame, drawn beside the rubber band while an edge or a corner is dragged.
std::vector<TPoint> WorkAreaOutline(const TRect& workArea);
// The Tools window's readouts during a drag of the work-area tool; fields
// that the drag does not change are left empty (the labels keep their text).
TWorkAreaReadouts WorkAreaDragReadouts(int handle, TPoint p, TPoint c, TPoint k, const TRect& workArea, int width,
                                       int height);

// Draws a closed line of picture points onto a view canvas in the inverting
// pen mode, with the zoom's overlay pen width.
void DrawInvertingOutline(TCanvas& canvas, const TZoomView& zoom, const std::vector<TPoint>& points);

// The sampled path of a freehand tool. Slot 0 holds the press; a sample is
// kept only when it differs from the point stored before the latest one, and
// the buffer grows in steps of 100000 points, so a long path never runs out
// of room.
class TFreehandPath {
 public:
  void Start(TPoint press);
  // Adds a sample (already kept inside the work area); true when it was stored.
  bool Add(TPoint c);
  // The index of the last stored point: slots 0 .. Count() are filled.
  int Count() const { return count_; }
  const std::vector<TPoint>& Buffer() const { return buffer_; }
  // The stored points, the press first.
  std::vector<TPoint> Points() const;
  // The path the release finishes: the first Count() slots, so the latest
  // sample is left out (a pointer resting before the release is stored
  // twice, so nothing is lost then). Before the second sample it is the
  // press point alone.
  std::vector<TPoint> FinishedPath() const;
  void Clear();

 private:
  std::vector<TPoint> buffer_;
  int count_ = 0;
};
inline constexpr int kFreehandBufferStep = 100000;

// The smallest and largest x and y of the points (all 0 when there are none).
TRect PolygonBounds(const std::vector<TPoint>& points);

// --- The object stamp ----------------------------------------------------------------------

// What the Tools window's "Objects Stamp tool" page holds at the press.
struct TObjectStampOptions {
  int Distance = 50;      // "- Distance +": the next stamp comes after a move of more than this on one axis
  int Graduality = 20;    // "- Graduality +": the size lost by each stamp of the "Decreasing" order grows as it falls
  int Transparency = 0;   // "Transp.", percent
  bool VaryHue = false;   // "Vary Hue"
  bool VaryLum = false;   // "Vary Lum."
  bool VarySize = false;  // "Vary Size"
  bool Decreasing = false;  // the order list: "Random" (false) or "Decreasing"
  bool UseAll = true;       // "Use all": stamp any object of the repository
};

// Whether a tick of the stamp waits: the cursor has not yet moved more than
// `distance` pixels on either axis from the last stamp.
bool ObjectStampSkips(int distance, TPoint last, TPoint c);

// The objects the stamp may take with "Use all": BMP file images of objects
// in the side-by-side layout.
using TStampObjects = std::vector<std::unique_ptr<TMemoryStream>>;

// One press of the object stamp: the picture as it was at the press (what
// the parts of a stamp outside the work area or the selection give back),
// the object, the options and the size that the "Decreasing" order lowers.
class TObjectStamp {
 public:
  // The press. `object` is the object clipboard in the side-by-side layout.
  void Start(const TBitmap& picture, const TBitmap& object, const TObjectStampOptions& options);
  // Stamps once, centred on c, onto the picture; pixels outside the work
  // area (right and bottom exclusive) or outside the selection's cells (when
  // given) keep their value of the press. `objects`, when it holds more than
  // one, gives a random object with "Use all". Returns the picture rectangle
  // that was drawn (empty when there was nothing to stamp).
  TRect StampAt(TBitmap& picture, TPoint c, const TRect& workArea, const tmaskarray* selection,
                const TStampObjects* objects);
  // The frees of the release.
  void Clear();

  bool Started() const { return started_; }
  const TObjectStampOptions& Options() const { return options_; }
  // The size percentage: 100 at the press.
  int Size() const { return size_; }
  // Half the side of the view square that the last stamp changed.
  int RefreshRadius() const { return radius_; }

 private:
  // The stamp picture of one stamp (side by side), varied by the options.
  bool MakeStamp(TBitmap& stamp, const TStampObjects* objects);

  TBitmap source_;
  TBitmap object_;
  TObjectStampOptions options_;
  int size_ = 100;
  int sizeStep_ = 80;
  int radius_ = 0;
  bool started_ = false;
};
