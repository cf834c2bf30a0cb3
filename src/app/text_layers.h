#pragma once
// Text layers: a line of text kept as attributes and rendered anew at every
// composition. Making one from the "Insert text" values, duplicating,
// deleting and reordering the table, converting one into an image layer and
// merging one into the current image layer or the background.
//
// Everything here works on the document state and the layer files without
// a window; the caller asks the questions, records the undo step of a merge
// (PushUndo) and redraws.
#include <string>

#include "app/document_state.h"
#include "app/image_layers.h"
#include "platform/bitmap.h"

struct TTextLayerValues;

// The message when a text box would be larger than the picture limit.
inline constexpr const char* kTextBoxTooLargeMessage = "The text is too large to be drawn: ";
// The question before a text layer is deleted.
inline constexpr const char* kDeleteTextLayerQuestion =
    "Are you sure you want to delete the current Text layer (this cannot be undone) ?";

// Draws a text layer onto a picture with all its attributes (transparency
// as a fraction, antialiased by the method) and writes the box size back.
// The compositor's text renderer.
void DrawTextLayerInfo(TBitmap& picture, TTextLayerInfo& layer, int antialiasMode);

// The size of the conversion box of a text layer: the text and one blank,
// the wave's margin and 4 pixels, turned by the angle; false when the box
// exceeds the shared picture limit (nothing is measured past it).
bool TextLayerBoxSize(const TTextLayerInfo& layer, int& width, int& height);

class TTextLayerCommands {
 public:
  TTextLayerCommands(TDocumentState& state, TLayerOps& layers);
  TDocumentState& State;
  TLayerOps& Layers;

  // A new current text layer from the "Insert text" values in the current
  // colour; false (after the limit message) at 29 layers.
  bool AddTextLayer(const TTextLayerValues& values);
  // A copy of the current layer over it; false (after the duplicate's limit
  // message) at 29 layers or without a current layer.
  bool DuplicateTextLayer();
  // Removes text layer r (1-based); the current layer becomes r - 1 (0 when
  // none is left before it).
  bool DeleteTextLayer(int r);
  // The current layer exchanged with the last one or the first one.
  bool BringToFront();
  bool SendToBack();
  // The side-by-side object picture (colour half flat, transparency half
  // with the antialiased letters) of text layer t; false with a message
  // when the box exceeds the picture limit.
  bool TextLayerObject(int t, TBitmap& object);
  // Renders the current text layer into the current image layer (within
  // the layer and the work area) or into the background (within the work
  // area and the selection). False (nothing changes) when refused.
  bool MergeWithCurrentImageLayer();
};
