#pragma once
// The paint-engine timer's plain routines. While a press of a timer-driven
// tool lasts, the main window's 10 ms timer samples the cursor, applies the
// modifier-key constraints, scrolls the view near its edges, snaps to the
// grid and draws the tool's live feedback (main_form_canvas.cpp). What that
// tick computes lives here: the Shift constraints, the auto-scroll zone, the
// work-area rubber band and its readouts, the freehand path buffer and the
// inverting figures.
//
// Live feedback is drawn with the inverting pen mode (not-destination): the
// same figure drawn twice leaves the pixels as they were.
#include <vector>

#include "app/canvas_mouse.h"
#include "app/zoom_view.h"
#include "platform/canvas.h"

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
  void Clear();

 private:
  std::vector<TPoint> buffer_;
  int count_ = 0;
};
inline constexpr int kFreehandBufferStep = 100000;

// The smallest and largest x and y of the points (all 0 when there are none).
TRect PolygonBounds(const std::vector<TPoint>& points);
