/*
 * Describes each tool by its code and supplies its cursor and its stored shape options. The table
 * is indexed by tool code and gives the family, the options page, the cursor slot and whether the
 * precise-cursor setting applies. The family decides the settings section and the page caption.
 * The code alone decides which engine drives the tool. LoadCursors must run before ToolCursor can
 * return any drawn cursor; until then, custom slots come back as the arrow.
 */
#include "app/canvas_tools.h"

#include <QFile>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <map>

#include "platform/settings.h"

// Kept outside the anonymous namespace because Qt's resource initialisation macro cannot be
// expanded inside a namespace.
static void InitCursorResources() { Q_INIT_RESOURCE(cursors); }

namespace {

using F = TToolFamily;

// The options page index shared by tools that have no options page of their own.
constexpr int kInfoPage = 9;

// Row i describes tool code i, so the order must follow the tool codes. The last field marks tools
// that switch to the plain cross when precise cursors are on. The eight geometric selection shapes
// share one button name.
constexpr TToolInfo kTools[kToolCount] = {
    {"speedbutton_none", F::None, kInfoPage, crArrow, false},
    {"speedbutton_CropMode", F::None, kInfoPage, 53, false},
    {"speedbutton_movelayer", F::None, kInfoPage, 15, false},
    {"speedbutton_EraseLayer", F::BrushStroke, 5, 7, true},
    {"speedbutton_MoveSelection", F::None, kInfoPage, crHandPoint, false},
    {"speedbutton_SelectbyColor", F::None, 1, 32, false},
    {"speedbutton_SelectbyMagicWand", F::None, 1, 13, false},
    {"Speedbutton_SelectbyLasso", F::SelectionShape, 2, crCross, false},
    {"Speedbutton_SelectbyPolygon", F::SelectionShape, 2, crCross, false},
    {"speedbutton_SelectbyPainting", F::None, kInfoPage, 33, true},
    {"SpeedButton_GeomSelections", F::SelectionShape, 2, crCross, false},
    {"SpeedButton_GeomSelections", F::SelectionShape, 2, crCross, false},
    {"SpeedButton_GeomSelections", F::SelectionShape, 2, crCross, false},
    {"SpeedButton_GeomSelections", F::SelectionShape, 2, crCross, false},
    {"SpeedButton_GeomSelections", F::SelectionShape, 2, crCross, false},
    {"SpeedButton_GeomSelections", F::SelectionShape, 2, crCross, false},
    {"SpeedButton_GeomSelections", F::SelectionShape, 2, crCross, false},
    {"SpeedButton_GeomSelections", F::SelectionShape, 2, crCross, false},
    {"speedbutton_pickColor", F::None, kInfoPage, 10, false},
    {"speedbutton_Text", F::None, kInfoPage, 14, false},
    {"speedbutton_pencil", F::DrawingShape, 2, crCross, false},
    {"speedbutton_Line", F::DrawingShape, 2, crCross, false},
    {"Speedbutton_Arrow", F::DrawingShape, 2, crCross, false},
    {"speedbutton_Ellipse", F::DrawingShape, 2, crCross, false},
    {"speedbutton_Rect", F::DrawingShape, 2, crCross, false},
    {"SpeedButton_RoundRect", F::DrawingShape, 2, crCross, false},
    {"speedbutton_RegularPolygon", F::DrawingShape, 2, crCross, false},
    {"speedbutton_Bezier", F::DrawingShape, 2, crCross, false},
    {"speedbutton_Fill", F::None, 6, 8, false},
    {"speedbutton_Replace", F::None, 6, 43, false},
    {"speedbutton_Paint", F::BrushStroke, 0, crCross, false},
    {"speedbutton_HistoryBrush", F::BrushStroke, 7, 44, true},
    {"speedbutton_Clone", F::BrushStroke, 8, 12, true},
    {"speedbutton_ObjectStamp", F::None, 3, 45, true},
    {"speedbutton_Deform", F::None, 4, 11, true},
};

// Entry i names the resource of cursor slot kFirstCustomCursor + i; each name is looked up as an
// SVG file under ":/cursors/".
constexpr std::array<const char*, kLastCustomCursor - kFirstCustomCursor + 1> kCursorNames = {
    "MYPENNA",         "MYZOOM",           "MYGOMMA",           "MYRIEMPI",          "MYMAGIC",
    "MYCOLOR",         "MYDEFORM",         "MYCLONE",           "MYWAND",            "MYTESTO",
    "MYMUOVI",         "MYMATITA",         "MYBLUEMENO",        "MYBLUEPIU",         "MYGREENMENO",
    "MYGREENPIU",      "MYREDMENO",        "MYREDPIU",          "MYLUCEMENO",        "MYLUCEPIU",
    "MYBLUR",          "MYSHARP",          "MYSATURAMENO",      "MYSATURAPIU",       "MYCONTRASTMENO",
    "MYCONTRASTPIU",   "MYTEXTURE",        "MYGETCOLORMASK",    "MYAIRBRUSHMASK",    "MYILLUMINA",
    "MYBRUCIA",        "MYYELLOWPIU",      "MYYELLOWMENO",      "MYCYANPIU",         "MYCYANMENO",
    "MYMAGENTAPIU",    "MYMAGENTAMENO",    "MYREPLACECOLOR",    "MYREPLACE",         "MYHISTORY",
    "MYCROSS",         "MYMATITAMASK",     "MYRECTMASK",        "MYCIRCLEMASK",      "MYPOLYGONMASK",
    "HORZRESIZE",      "VERTRESIZE",       "MYMUOVITESTO",      "MYCROP",            "MYMOVECROP",
    "MYDIAGONALRESIZE1", "MYDIAGONALRESIZE2", "MYLAYERRESIZE",  "MYDIAGONALRESIZE1K", "MYDIAGONALRESIZE2K"};

// The drawings put the point where a tool acts at their centre.
constexpr int kCursorSize = 32;
// Half of kCursorSize, so the hot spot falls at the centre of the 32 x 32 picture.
constexpr int kCursorHotSpot = 16;

// Filled by LoadCursors and read by ToolCursor; a slot with no entry falls back to the arrow.
std::map<int, QCursor>& CursorSlots() {
  static std::map<int, QCursor> installed;
  return installed;
}

}  // namespace

// A code outside 0 .. kToolCount - 1 (for example -1 or kToolCount) reads row 0, the "none" tool,
// so callers never index past the table.
const TToolInfo& ToolInfo(int code) { return kTools[code >= 0 && code < kToolCount ? code : 0]; }

TToolFamily ToolFamily(int code) { return ToolInfo(code).Family; }

// Only the two geometric families keep options; every other tool gets an empty section name.
std::string ToolOptionsSection(int code) {
  switch (ToolFamily(code)) {
    case F::SelectionShape: return "Drawing_Selections_Options";
    case F::DrawingShape: return "Drawing_Tools_Options";
    default: return "";
  }
}

// Brush strokes run on their own thread. The listed one-shot tools act only at the release. Every
// other code, including out-of-range ones, falls to the timer.
TToolEngine ToolEngine(int code) {
  switch (code) {
    case tcEraseLayer:
    case tcPaintBrush:
    case tcHistoryBrush:
    case tcCloneBrush: return TToolEngine::BrushThread;
    case tcNone:
    case tcSelectByColor:
    case tcMagicWand:
    case tcBezierSelection:
    case tcPickColor:
    case tcText:
    case tcBezier:
    case tcFill:
    case tcReplaceColor: return TToolEngine::Release;
    default: return TToolEngine::Timer;
  }
}

const char* ToolPageCaption(int code) {
  switch (ToolFamily(code)) {
    // 44 and 43 characters: the blanks make the tab as wide as the others.
    case F::SelectionShape: return "Geometric Selection                         ";
    case F::DrawingShape: return "Geometric Drawing                          ";
    default: return "";
  }
}

// Slots outside the custom range, including the standard cr ids, have no resource and give an
// empty name.
const char* CursorResourceName(int slot) {
  if (slot < kFirstCustomCursor || slot > kLastCustomCursor) return "";
  return kCursorNames[size_t(slot - kFirstCustomCursor)];
}

// A missing file or an unreadable picture leaves its slot uninstalled. Calling this again replaces
// any slot whose file loads.
void LoadCursors() {
  InitCursorResources();
  for (int slot = kFirstCustomCursor; slot <= kLastCustomCursor; ++slot) {
    const QString file = QString(":/cursors/%1.svg").arg(CursorResourceName(slot));
    if (!QFile::exists(file)) continue;
    const QPixmap picture = QPixmap(file).scaled(kCursorSize, kCursorSize);
    if (picture.isNull()) continue;
    CursorSlots()[slot] = QCursor(picture, kCursorHotSpot, kCursorHotSpot);
  }
}

// The four standard ids map to Qt's built-in shapes; any other id uses the installed drawing, or
// the arrow if none was loaded.
QCursor ToolCursor(int id) {
  switch (id) {
    case crArrow: return QCursor(Qt::ArrowCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    default: break;
  }
  const auto& installed = CursorSlots();
  auto it = installed.find(id);
  return it == installed.end() ? QCursor(Qt::ArrowCursor) : it->second;
}

// The text-page check comes first, so while that page shows, the move-layer tool takes slot 52
// whatever the precise setting is.
int ToolCursorId(int code, bool preciseCursors, bool textPageShown) {
  const TToolInfo& tool = ToolInfo(code);
  if (code == tcMoveLayer && textPageShown) return 52;
  if (tool.Precise && preciseCursors) return crCross;
  return tool.Cursor;
}

void WriteToolOptions(const std::string& section, const TGeometricOptions& o) {
  WriteSettingBool(section, "Use_pattern", o.UsePattern);
  WriteSettingBool(section, "Use_Brush", o.UseBrush);
  WriteSettingBool(section, "Use_Antialias", o.Antialias);
  WriteSettingBool(section, "Filled", o.Filled);
  WriteSettingInteger(section, "Pen_Size", o.PenSize);
  WriteSettingInteger(section, "Polygon_Sides", o.PolygonSides);
  WriteSettingInteger(section, "Fill_Mode", o.FillMode);
}

// Each value missing from the section keeps the matching field of `present`. Fill_Mode instead
// defaults to 0 and is clamped to the list's items: a stored -3 reads as 0, and anything past the
// last item reads as the last item.
TGeometricOptions ReadToolOptions(const std::string& section, const TGeometricOptions& present) {
  TGeometricOptions o;
  o.UsePattern = ReadSettingBool(section, "Use_pattern", present.UsePattern);
  o.UseBrush = ReadSettingBool(section, "Use_Brush", present.UseBrush);
  o.Antialias = ReadSettingBool(section, "Use_Antialias", present.Antialias);
  o.Filled = ReadSettingBool(section, "Filled", present.Filled);
  o.PenSize = ReadSettingInteger(section, "Pen_Size", present.PenSize);
  o.PolygonSides = ReadSettingInteger(section, "Polygon_Sides", present.PolygonSides);
  o.FillMode = std::clamp<int>(ReadSettingInteger(section, "Fill_Mode", 0), 0, kFillModeItems - 1);
  return o;
}
