#pragma once
// Types shared by the thumbnail browser, its items and the windows built on
// it: caption settings, sort orders, orientation, item options, rotation marks
// and the hit codes of a cell.
#include <cstdint>

// Which caption lines an item shows: one bit per line, in the order the
// lines are built.
using TTBCaptionSettings = uint8_t;
enum : TTBCaptionSettings {
  cap_ShowFileName = 1u << 0,
  cap_ShowDateTime = 1u << 1,
  cap_ShowFileSize = 1u << 2,
  cap_ShowDimensions = 1u << 3,
  cap_ShowEXIFDateTime = 1u << 4,
  cap_ShowEXIF_XPAuthor = 1u << 5,
  cap_ShowEXIF_XPTitle = 1u << 6,
  cap_ShowEXIF_XPComment = 1u << 7,
};
constexpr TTBCaptionSettings kDefaultCaptionSettings = cap_ShowFileName | cap_ShowDateTime;

// Sort orders: A ascending, D descending.
enum TTBSortType : uint8_t {
  stNameA, stNameD,
  stDateA, stDateD,
  stEXIFDateA, stEXIFDateD,
  stSizeA, stSizeD,
  stFolderA, stFolderD,
  stFileTypeA, stFileTypeD,
};

enum TThumbsBrowserOrientation : uint8_t { tbo_horz, tbo_vert };

// Item options (bits of TThumbEx::FOptions).
enum : uint8_t {
  kOptionCaptions = 1,
  kOptionCheckBox = 2,
  kOptionRotateButtons = 4,
  kOptionInfoButton = 8,
};

// Rotation marks: the quarter turn the item's picture gets in its cell, and
// so in the file and the picture loaded from it (see thumb_item.h).
enum : uint8_t {
  kMarkClockwise = 0,         // a quarter turn clockwise
  kMarkNone = 1,              // no turn
  kMarkCounterClockwise = 2,  // a quarter turn counter-clockwise
};

// What a point of a cell hits.
enum TThumbHit : int {
  hitNothing = 0,
  hitPicture = 1,
  hitCheckBox = 2,
  hitSetCounterClockwise = 3,  // right button: sets mark 2
  hitClearMark = 4,
  hitSetClockwise = 5,         // left button: sets mark 0
  hitInfoButton = 6,
  hitCaption = 7,
};

// Which cells a paint covers.
enum : int { kPaintSelected = 0, kPaintChecked = 1, kPaintAll = 2 };

// Mouse buttons as the items' hit test sees them.
enum class TThumbButton : uint8_t { Left, Right, Middle };
