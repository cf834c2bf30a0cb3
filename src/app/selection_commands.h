#pragma once
// The commands of the "Selection" menu and the selection tool bar, and the
// finishing operations the selection tools call at the release. Each command
// rewrites the mask file "maskobj.bmp" (an 8-bit grey picture, 0 selected,
// 255 kept) and then derives the yes/no cells from it with a threshold;
// before a change the mask file goes into the selection undo ring
// (TSelectionOps::PushSelectionUndo). A command that cannot write its files
// says so in one box and leaves the selection as it was.
//
// Everything here works on the document state and the run folder without a
// window: the caller redraws (RefreshPicture) afterwards. Main thread only.
#include <string>

#include "app/document_state.h"
#include "app/image_layers.h"
#include "pixel/selection_blend.h"  // the blends through the mask that the callers use
#include "platform/bitmap.h"
#include "platform/streams.h"

// The thresholds of the cells by the command that wrote the mask file.
inline constexpr uint8_t kMaskThresholdDefault = 252;
inline constexpr uint8_t kMaskThresholdFit = 253;
inline constexpr uint8_t kMaskThresholdLoaded = 254;
inline constexpr uint8_t kMaskThresholdImported = 250;
// The mask kept by "Save Selection to Memory", in the run folder.
inline constexpr const char* kMaskMemoryFileName = "maskobj_mem.bmp";
// The caption and setting of the feather query.
inline constexpr const char* kFeatherCaption = "Apply Feather";
// The name a selection made into a project gets.
inline constexpr const char* kNewSelectionName = "New Selection";

// The picture properties a selection can be made from (menu order of the
// builders; "Project to > Selection" is kind 3).
enum TSelectionProperty : int {
  spContours = 0,
  spShadows = 1,
  spHilights = 2,
  spShadesOfGray = 3,
  spRed = 4,
  spGreen = 5,
  spBlue = 6,
  spCyan = 7,
  spMagenta = 8,
  spYellow = 9,
  spCurrentColor = 10,
  spMidtones = 11,
  spSaturation = 12,
  spFlatAreas = 13,
};

// The box of the set cells over the whole cell array (right and bottom
// inclusive); false when no cell is set.
bool FindMaskArrayBounds(const tmaskarray& cells, TRect& box);

// The geometric selection tool of the drop-down item at position p (0..7).
inline int GeometricSelectionTool(int item) { return 10 + item; }

// --- Keeping edits inside the selection ------------------------------------------------
// The blends through the mask picture are the pixel library's
// (pixel/selection_blend.h); the cells' own restore is here.

// 24-bit, over the work area: where the cell is 0 the target takes Before's colour.
void RestoreOutsideSelectionCells(const tmaskarray& cells, const TBitmap& before, TBitmap& target,
                                  const TRect& workArea);

class TSelectionCommands {
 public:
  TSelectionCommands(TDocumentState& state, TSelectionOps& ops, TLayerOps& layers);

  TDocumentState& State;
  TSelectionOps& Ops;
  TLayerOps& Layers;

  std::string MemoryFileName() const;

  // --- The mask file ---------------------------------------------------------------------
  // The mask file as an 8-bit grey picture of the picture's size (cut or
  // extended with unselected pixels, not scaled); all unselected when there
  // is no mask file.
  void LoadMaskSized(TBitmap& mask) const;
  // Saves an 8-bit grey picture as the mask file and takes the cells from it;
  // false when the file could not be written (reported, nothing changed).
  bool StoreMask(TBitmap& mask, uint8_t threshold);
  // Makes a selection of a mask file's picture: resampled to the picture's
  // size when it differs, the cells from it (threshold 254); with `keep` it
  // becomes the mask file. False when the file cannot be read (nothing changes).
  bool LoadSelectionFile(const std::string& fileName, bool keep);
  // Makes the mask file of any picture: black and white (threshold at 127 per
  // channel) or grey; a picture larger than the picture is resampled to its
  // size. The undo copy is taken once the file was read; a file that cannot
  // be read throws and changes nothing. False when the undo copy or the mask
  // file could not be written (reported, nothing changed).
  bool ImportSelectionPicture(const std::string& fileName, bool blackAndWhite);

  // --- Undo ring ---------------------------------------------------------------------------
  bool CanUndoSelection() const;
  bool CanRedoSelection() const;
  // Trade the mask file with the undo file of the present (undo) or next
  // (redo) step. True when a step was taken.
  bool UndoSelection();
  bool RedoSelection();

  // --- Commands (each takes its undo copy; the caller refreshes) ---------------------------
  // "Select All (within Work Area)": `add` keeps the old cells; the work area
  // becomes the whole picture.
  void SelectAll(bool add);
  // The mask file inverted (the caller checks that a selection is in force).
  void InvertSelection();
  // The selection's edges softened by a Gaussian blur of radius r around the
  // box of the set cells; an empty selection changes nothing. True when done.
  bool FeatherSelection(double radius);
  void FillSelectionHoles();
  // The selection from a property of the picture (the composite); replaces
  // the old selection whatever the mode.
  void SelectByPictureProperty(int kind, const TBitmap& composite, TColor currentColor);
  // The current layer's opaque pixels, at its place. False without a current layer.
  bool SelectCurrentLayerMask();
  // The selected part scaled into the work area. False (nothing changes)
  // without a mask file or with an empty work area.
  bool FitToWorkArea();
  // Copies the mask file to the memory file. False without a mask file.
  bool SaveToMemory();
  bool MemoryExists() const;
  // "Load Selection from Memory" is enabled by the first save to memory and
  // stays so: in a project without a memory file it then does nothing.
  bool MemorySaved = false;
  // The memory file becomes the selection. False when there is none; one
  // that cannot be read throws and nothing changes.
  bool LoadFromMemory();
  // The mask as a 24-bit picture with the selected parts white ("Selection
  // to > New Project"). False without a mask file.
  bool SelectionPicture(TBitmap& picture) const;
  // Saves the mask file under another name. False without a mask file; a
  // failed read or write throws.
  bool SaveMaskAs(const std::string& fileName) const;

  // --- Finishing operations of the selection tools ------------------------------------------
  // The drawn shape (a picture in the stream, white where the shape covers a
  // pixel fully, black where it does not touch it) combined with the mask
  // file by the mode (0 replace, 1 add, 2 subtract); the stream is emptied.
  void CombineDrawnSelection(int mode, TMemoryStream& shape);
  // Moves the cells and the mask file by R - P (press to release); what
  // leaves the picture is lost.
  void MoveSelection(TPoint press, TPoint release);
};
