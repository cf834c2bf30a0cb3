#pragma once
// One stroke of a brush tool (erase/restore layer 3, paint brush 30, history
// brush 31, clone brush 32): the loop that follows the cursor, lays dabs
// between successive cursor points and applies each dab with the tool's
// per-pixel operation, and Tretouchthread, the thread that runs that loop
// for one press.
//
// During a stroke the paint target (the background or the current layer's
// 32-bit picture) and everything in TStrokeSetup belong to the stroke. The
// stroke reads the cursor and changes the view only through its two
// call-backs, which the thread runs on the main thread through the
// platform's synchronous call; the main thread only clears MouseIsDown and
// then waits for the thread (its wait serves those calls).
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/document_state.h"
#include "app/retouch_operations.h"
#include "pixel/pixlib.h"
#include "platform/bitmap.h"

// The brush-stroke tools.
inline bool BrushStrokeTool(int tool) { return tool == 3 || (tool >= 30 && tool <= 32); }

struct TStrokeSetup {
  int Tool = 30;
  int Radius = 0;
  int Step = 1;         // dab spacing in pixels
  double Opacity = 0;   // o
  double Amount = 1;    // A
  double Density = 1;   // below 1: each pixel is painted with this chance
  bool LargeSteps = false;
  bool RotateBrushes = false;
  bool PreciseControl = false;
  bool StopWhenStill = true;  // the opposite of "Continue Painting"
  int PaintStyle = 0;
  int PaintSource = psColor;
  bool Erase = true;  // erase/restore tool: erase, else restore
  double Zoom = 1;

  // The brush pattern P[x][y] (x * PatternHeight + y) when used.
  bool UsePattern = false;
  std::vector<int> Pattern;
  int PatternWidth = 0, PatternHeight = 0;

  // Colours and blends.
  TColor Color = 0;
  TColor EyeColor = 0;
  int BlendMode = 0;
  const tblendarray* BlendTable = nullptr;  // of BlendMode, for the per-channel modes
  int TextureBlendMode = 0;
  const TBitmap* Texture = nullptr;  // 24-bit, at least one pixel, tiled from the picture's origin
  const TGradientRamp* Ramp = nullptr;
  int GradientBlendMode = 0;

  // The clone brush: its source picture and where source and stroke start.
  const TBitmap* CloneSource = nullptr;
  TPoint CloneSourcePoint{0, 0};
  TPoint CloneStart{0, 0};
  // A source point was chosen (Shift+click): only then the outline shows
  // where the brush copies from.
  bool CloneSourceSet = false;
  int CloneBlendMode = 0;
  // The history brush's picture (the target's format and size).
  const TBitmap* History = nullptr;
  // The kernel sources' work copy and the source copy (the target as it was).
  TBitmap* KernelWork = nullptr;
  const TBitmap* KernelSource = nullptr;

  // The target: the background (24-bit) or the layer (32-bit) placed at LayerPos.
  TBitmap* Background = nullptr;
  TBitmap* Layer = nullptr;
  bool IntoLayer = false;  // always for the erase/restore tool
  TPoint LayerPos{0, 0};

  bool SelectionActive = false;
  const tmaskarray* Cells = nullptr;
  TRect WorkArea{0, 0, 0, 0};

  TBrushMask BrushMask;  // BuildBrushMask of the press
  uint32_t Seed = 0;  // the stroke's random sequence
};

// The part of the picture a segment changed (inclusive corners, clipped to
// the picture, and to the layer when painting into it).
struct TStrokeSegment {
  TRect Dirty;  // Left, Top, Right, Bottom inclusive
  TPoint Centre;  // the stroke's current point (the cursor)
  TPoint LastDab;  // the centre of the segment's last dab, one step after the previous point
};

class TBrushStroke {
 public:
  explicit TBrushStroke(TStrokeSetup setup);

  TStrokeSetup Setup;
  // The cursor in picture coordinates (snapped when the grid snaps).
  std::function<TPoint()> ReadCursor;
  // After the last dab of a segment, while the mouse is down.
  std::function<void(const TStrokeSegment&)> SegmentDone;
  // The press state the stroke follows; cleared by the main thread's mouse-up.
  std::atomic<bool>* MouseIsDown = nullptr;

  // The stroke loop from the press point until MouseIsDown is cleared.
  void Execute(TPoint press);
  // One dab at the rectangle (inclusive) whose top-left cell is (offsetX, offsetY) of the mask.
  void PaintDab(const TRect& dab, int offsetX, int offsetY, TPoint centre);
  // The dab of the given centre, clipped as the loop clips it.
  void PaintDabAt(TPoint centre);

  int DabCount() const { return dabs_; }
  TPoint CurrentPoint() const;

 private:
  void RotateTowards(TPoint from, TPoint to);
  TRestoreCurveTable RestoreCurveTable;  // built when the stroke starts
  TBrushMask master_;
  Tmypix pix_;
  TRetouchContext context_;
  std::atomic<int64_t> current_{0};
  int dabs_ = 0;
};

// The thread of one stroke: created at the press, started at once, stopped
// by Stop at the release (MouseIsDown cleared, then a wait that serves the
// stroke's synchronous calls).
class Tretouchthread {
 public:
  // The call-backs of the stroke run on the main thread.
  explicit Tretouchthread(std::unique_ptr<TBrushStroke> stroke);
  ~Tretouchthread();
  Tretouchthread(const Tretouchthread&) = delete;
  Tretouchthread& operator=(const Tretouchthread&) = delete;

  void Start(TPoint press);
  // Clears MouseIsDown and waits for the stroke to end.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  TBrushStroke& Stroke() { return *stroke_; }

 private:
  std::unique_ptr<TBrushStroke> stroke_;
  std::thread thread_;
};
