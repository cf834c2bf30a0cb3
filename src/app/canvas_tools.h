#pragma once
// The canvas tools: the 35 tool codes with their button, option family,
// Tools-window page and cursor; the program's custom cursors; the geometric
// options that the selection-shape and drawing-shape families each keep in a
// settings section of their own; and which engine drives a press of a tool.
//
// Everything here is a table or a plain routine; the main window applies a
// tool to its controls (main_form_tools.cpp).
#include <QCursor>
#include <string>

// Tool codes (CurrentTool).
enum TToolCode : int {
  tcNone = 0,
  tcWorkArea = 1,
  tcMoveLayer = 2,
  tcEraseLayer = 3,
  tcMoveSelection = 4,
  tcSelectByColor = 5,
  tcMagicWand = 6,
  tcLasso = 7,
  tcPolygonLasso = 8,
  tcSelectByPainting = 9,
  tcFirstGeometricSelection = 10,  // 10 .. 17 mirror the drawing tools 20 .. 27
  tcBezierSelection = 17,
  tcPickColor = 18,
  tcText = 19,
  tcPencil = 20,
  tcLine = 21,
  tcArrow = 22,
  tcEllipse = 23,
  tcRectangle = 24,
  tcRoundRect = 25,
  tcRegularPolygon = 26,
  tcBezier = 27,
  tcFill = 28,
  tcReplaceColor = 29,
  tcPaintBrush = 30,
  tcHistoryBrush = 31,
  tcCloneBrush = 32,
  tcObjectStamp = 33,
  tcDeformer = 34,
};
inline constexpr int kToolCount = 35;

// The option families of the Tools window's page 2.
enum class TToolFamily { None, SelectionShape, DrawingShape, BrushStroke };

// Cursor identifiers: the platform's cursors are negative, the program's own
// are the slots 5 .. 59 of the screen's cursor list.
enum TCursorId : int {
  crDefault = 0,
  crArrow = -2,
  crCross = -3,
  crHourGlass = -11,
  crHandPoint = -21,
};
inline constexpr int kFirstCustomCursor = 5;
inline constexpr int kLastCustomCursor = 59;

struct TToolInfo {
  const char* Button;  // the speed bar's button (its command name)
  TToolFamily Family;
  int Page;            // page of the Tools window's notebook
  int Cursor;          // TCursorId or a custom slot
  bool Precise;        // the cursor becomes the cross when precise cursors are on
};
// The row of a tool code; codes outside 0 .. 34 give the row of tool 0.
const TToolInfo& ToolInfo(int code);
TToolFamily ToolFamily(int code);
// The settings section of a family's geometric options; "" for tools without them.
std::string ToolOptionsSection(int code);

// The engine that drives a press of the tool.
enum class TToolEngine {
  Timer,        // the 10 ms paint-engine timer samples the cursor while the press lasts
  BrushThread,  // a brush-stroke thread paints until the release
  Release,      // nothing runs until the release
};
TToolEngine ToolEngine(int code);
// The page caption that replaces page 2's for the shape families ("" keeps it).
const char* ToolPageCaption(int code);

// The name of the cursor resource of a custom slot (5 .. 59); "" for others.
const char* CursorResourceName(int slot);
// Installs the custom cursors (slots 5 .. 59, in ascending order) from the
// program's cursor resources. A missing resource leaves its slot with the
// platform's default cursor. Call once at start-up.
void LoadCursors();
// The cursor of an identifier: a platform cursor or an installed slot.
QCursor ToolCursor(int id);
// The cursor that SetToolCursor shows for a tool, before the tool's own
// dependencies (the move tool's text page, the paint brush's paint source).
int ToolCursorId(int code, bool preciseCursors, bool textPageShown);

// The geometric options of one family (page 2 of the Tools window).
struct TGeometricOptions {
  bool UsePattern = false;
  bool UseBrush = false;
  bool Antialias = true;
  bool Filled = true;
  int PenSize = 1;
  int PolygonSides = 3;
  int FillMode = 0;  // index of the checked "Fill" item; the item count when none is checked
  friend bool operator==(const TGeometricOptions&, const TGeometricOptions&) = default;
};
inline constexpr int kFillModeItems = 5;
// Writes the options into a section ("Use_pattern", "Use_Brush",
// "Use_Antialias", "Filled", "Pen_Size", "Polygon_Sides", "Fill_Mode").
void WriteToolOptions(const std::string& section, const TGeometricOptions& options);
// Reads the options of a section, each with the present value as its
// default, except "Fill_Mode", read with default 0 and clamped to the items.
TGeometricOptions ReadToolOptions(const std::string& section, const TGeometricOptions& present);
