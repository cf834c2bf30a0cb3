#pragma once
// The Layer menu's commands on image layers and on the one layer group:
// duplicate, merge into the background, delete, reorder, align in the work
// area, hide or show all, and the group's alignments, spacing and flattening.
// They work on the document alone; the Layers window follows the table
// through the layer operations' view.
#include <string>

class TDocument;
struct TDocumentState;

inline constexpr const char* kDeleteLayerQuestion =
    "Are you sure you want to delete the current layer (this cannot be undone) ?";
inline constexpr const char* kDeleteAllLayersQuestion =
    "Are you sure you want to delete all Image and Text Layers (This cannot be undone !) ?";
inline constexpr const char* kDeleteLayersToo = "Do you want also to delete the Layers ?";

// The alignments of the current layer in the work area.
enum class TLayerAlignment { Center, Top, Bottom, Right, Left, CenterHorizontally, CenterVertically };

// The group commands by number: 0 flatten, 1 to 13 the "Grouped Position"
// items in their order.
enum TGroupCommand {
  gcFlatten = 0,
  gcAlignLeft,
  gcAlignRight,
  gcAlignTop,
  gcAlignBottom,
  gcCenterHorizontally,
  gcCenterVertically,
  gcCenter,
  gcSpaceHorizontally,
  gcSpaceVertically,
  gcEdgesLeftmost,
  gcEdgesRightmost,
  gcEdgesTopmost,
  gcEdgesBottommost,
};

// "Duplicate": a copy of the current layer at its place, named after it
// (made unique), opaque, normal and visible. Returns the new layer, 0 when
// none was made.
int DuplicateImageLayer(TDocument& document);
// "Merge with Background": the current visible layer is drawn into the
// background (inside the work area and the selection), then hidden; the
// background becomes current. False when nothing was merged.
bool MergeWithBackground(TDocument& document);
// "Merge All with Background": every visible layer in slot order, then the
// question whether to delete the layers.
void MergeAllWithBackground(TDocument& document);
// "Delete": after the question, the current layer goes; the layers above move
// down one slot with their undo records and group places.
bool DeleteImageLayer(TDocument& document);
// "Delete All !": after the question, every image and text layer goes; the
// group is emptied and every layer's undo record marked deleted.
bool DeleteAllLayers(TDocument& document);
// Exchanges two image-layer slots but their sizes; undo records, group
// members and the current layer follow their layers.
void SwapImageLayerSlots(TDocumentState& state, int a, int b);
// "Send to Back" (with layer 1) and "Bring to Front" (with the last).
void SendLayerToBack(TDocument& document);
void BringLayerToFront(TDocument& document);
// The "Position" items: moves the current layer in the work area.
void AlignImageLayer(TDocument& document, TLayerAlignment alignment);
// "Hide All" / "Show All": every image and text layer.
void SetAllLayersVisible(TDocument& document, bool visible);
// A group command (TGroupCommand).
void RunGroupCommand(TDocument& document, int command);
