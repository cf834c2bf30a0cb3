#pragma once
// The canvas mouse protocol's state and its plain routines: the press state
// that mouse-down, the paint-engine timer and mouse-up share, the work-area
// handles found under the cursor and the new work area at the release, the
// two one-click selection tools (selection by colour and the magic wand), and
// the copy of a tool's drawing into the current image layer.
//
// The handlers themselves belong to the main window (main_form_canvas.cpp);
// everything here works on the document's pictures and cells without a
// window. All points are picture coordinates.
#include <cstdint>
#include <vector>

#include "app/document_state.h"
#include "platform/bitmap.h"
#include "platform/types.h"

// The shift state of a mouse event: keys and buttons held.
enum TShiftFlag : unsigned {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
};
using TShiftState = unsigned;
// The keys of the state are exactly Shift (buttons aside).
inline bool OnlyShiftKey(TShiftState s) { return (s & (ssShift | ssAlt | ssCtrl)) == ssShift; }

// The work-area handle under the cursor and what dragging it keeps.
struct TWorkAreaHandle {
  int Code = 0;           // 0 none, 1 top, 2 bottom, 3 left, 4 right edge, 9 .. 12 corners, 13 move
  bool HasAnchor = false;  // the anchor replaces the press point
  TPoint Anchor{0, 0};
  TPoint FixedCorner{0, 0};    // corners 9 .. 12: the corner that stays
  TPoint GrabbedCorner{0, 0};  // ... and the corner that moves
  float Ratio = 1;             // width / height of the frame
  float InverseRatio = 1;      // 1 / max(Ratio, 1)
  bool Landscape = true;       // width >= height
  int Cursor = 53;             // the canvas cursor slot over the handle
};

// The press state of the canvas tools.
struct TPressState {
  TShiftState ShiftState = 0;
  TPoint PressPoint{0, 0};
  TPoint CurrentPoint{0, 0};
  TPoint LastPoint{0, 0};
  TPoint ReleasePoint{0, 0};
  TWorkAreaHandle WorkArea;     // found while no button is held
  TPoint WorkAreaRatioCorner{0, 0};
  int LayerResizeHandle = 0;    // 0 .. 8, found while no button is held
  int PolygonPointCount = 0;
  bool PaintIntoLayer = false;
  int SelectionModeAtPress = 0;  // the selection mode list's item before the press
  int Step = 1;                  // the stroke step taken at the press (with "Large Steps" raised)
};

// Rounds a point to the nearest multiple of the grid steps (halves to even);
// a step of 0 snaps to 0.
TPoint SnapToGrid(TPoint p, int stepX, int stepY);

// The handle of the work area `wa` at picture point p: the frame's sides and
// corners within Round(7 / zoom) + 1 pixels, or the inside with Shift alone.
TWorkAreaHandle WorkAreaHoverTest(const TRect& wa, TPoint p, double zoom, TShiftState shift);

// The moving corner K of a ratio-keeping corner drag (handles 9 .. 12) for
// the cursor point c.
TPoint WorkAreaRatioCorner(const TWorkAreaHandle& handle, TPoint c);

// The new work area when the work-area tool is released: handle, the last
// sampled point C, the press (anchor) P, the ratio corner K, the present work
// area and the picture size. Clipped to the picture; empty gives the whole
// picture.
TRect NewWorkAreaAtRelease(int handle, TPoint c, TPoint p, TPoint k, const TRect& wa, int width, int height);

// The polygon lasso's shape is closed: at least two vertices and the last
// within min(max(Round(3 / zoom), 2), 4) of the first on both axes.
bool IsPolygonClosed(const std::vector<TPoint>& vertices, double zoom);

// A first-in first-out queue of points that grows as needed. Once the queue
// holds more than 98000 points, the unprocessed points are moved to its front
// (a front of more than 100001 unprocessed points only once half of the queue
// is processed), so a large front never overruns it and the visit order stays
// that of the plain queue.
class TPointQueue {
 public:
  void Push(TPoint p) { points_.push_back(p); }
  bool Empty() const { return head_ >= points_.size(); }
  TPoint Pop() { return points_[head_++]; }
  // Called after each growth step.
  void Compact();
  size_t Pending() const { return points_.size() - head_; }
  size_t Stored() const { return points_.size(); }

 private:
  std::vector<TPoint> points_;
  size_t head_ = 0;
};

// Selection by colour: every pixel of the work area whose red, green and blue
// each differ from the colour at `press` by less than `tolerance` gets its
// cell set. A press outside the picture selects nothing. The caller clears
// the cells first unless the selection mode adds.
void SelectByColorRange(const TBitmap& picture, const TRect& workArea, TPoint press, int tolerance,
                        tmaskarray& cells);

// The magic wand: the pixels connected to `press` through their four
// neighbours whose channels each differ from the press colour by at most
// tolerance / 100 x 150 levels (with `limit`, the allowance falls to nothing
// at 100 pixels from the press). Nothing unless the press lies left of the
// work area's right edge and above its bottom edge (and inside the picture):
// for a press it takes, the caller clears the cells first unless the
// selection mode adds; set cells are never entered.
bool MagicWandTakesPress(const TBitmap& picture, const TRect& workArea, TPoint press, const tmaskarray& cells);
void MagicWand(const TBitmap& picture, const TRect& workArea, TPoint press, int tolerance, bool limit,
               tmaskarray& cells);

// Puts what a tool drew on the working picture into a layer's 32-bit picture
// placed at (x, y): over the overlap, every layer pixel that is not fully
// transparent takes the picture's colour.
void CopyBackgroundIntoLayer(const TBitmap& picture, TBitmap& layer, int x, int y);
