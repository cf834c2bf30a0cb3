#pragma once
// The document state of the main window: the one loaded project. The main
// window owns one TDocumentState; the canvas tools, the layer and undo code
// and the dialogs read and write its fields directly (everything runs on the
// main thread). Other open projects are not here: they are parked in folders
// of the run folder and brought back into these same fields (projects.h).
//
// The picture's file names live beside the run folder's name in
// program_folders.h (PictureFileName, SourcePictureFile).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/file_copy.h"
#include "platform/bitmap.h"
#include "platform/streams.h"
#include "platform/types.h"

// Slots of the layer tables and the undo ring (1-based; 0 is unused).
inline constexpr int kImageLayerSlots = 60;
inline constexpr int kTextLayerSlots = 30;
inline constexpr int kUndoSlots = 120;
// The creating commands stop one below the table's size.
inline constexpr int kMaxCreatedImageLayers = 59;
inline constexpr int kMaxCreatedTextLayers = 29;
// Undo slot LayerIndex of a layer deleted since the step was recorded.
inline constexpr int kDeletedLayerIndex = 61;
// The undo ring's size of every new project.
inline constexpr int kDefaultUndoSize = 60;
// The resolution of a picture until one sets it.
inline constexpr int kDefaultPictureDPI = 120;

// The refusal messages of the creating commands.
inline constexpr const char* kImageLayerLimitMessage =
    "Cannot create more than 60 layers !, sorry (if you really need to build more layers contact the author of the "
    "program";
inline constexpr const char* kTextLayerLimitMessage =
    "Cannot create more than 30 layers !, sorry (if you really need to build more layers contact the author of the "
    "program";
inline constexpr const char* kTextLayerDuplicateLimitMessage =
    "Cannot create more than 30 Text layers!, sorry (if you really need to build more than 30 text layers contact the "
    "author of the program";

// The 25 blend names of the Layers window; a layer's BlendMode indexes them.
extern const std::array<const char*, 25> kLayerBlendNames;

// One image-layer slot. The picture itself lives in the layer file
// InstanceTempFolder + "layer_" + Name + ".bmp" (32 bits, 4th byte the transparency,
// 0 opaque); the file is the authority on the size.
struct TImageLayerInfo {
  std::string Name;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Transparency = 0;  // 0 .. 100 per cent
  int32_t BlendMode = 0;     // 0 .. 24, kLayerBlendNames
  bool Visible = true;
};

// One text-layer slot.
struct TTextLayerInfo {
  std::string Text;
  std::string FontName;
  TColor Color = 0;
  int32_t FontHeight = 0;
  int32_t FontWidth = 0;
  uint8_t FontStyle = 0;  // bold, italic, underline, strike-out from bit 0 (TFontStyle)
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Transparency = 0;  // 0 .. 100 per cent
  int32_t Angle = 0;         // degrees
  int32_t WaveAmplitude = 0;
  int32_t WavePeriod = 0;
  bool Visible = true;
  // The rendered text box (rotation included), written back by every rendering.
  int32_t BoxWidth = 0;
  int32_t BoxHeight = 0;
};

// One record of the undo ring.
struct TUndoSlot {
  int32_t LayerIndex = 0;  // 0 background, 1..59 an image layer, 61 deleted since
  int32_t X = 0;
  int32_t Y = 0;
  bool SaveBusy = false;
  bool SwapBusy = false;
};

// The numbers of the image layers of the one layer group.
using Tgrouparray = std::vector<int32_t>;

// The yes/no cells of the selection, indexed [x][y]; 1 marks a selected pixel.
class tmaskarray {
 public:
  void SetSize(int width, int height);
  void Clear() { SetSize(0, 0); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return cells_.Empty(); }
  // Column x: [y] gives the cell.
  uint8_t* operator[](int x) { return cells_.Data() + size_t(x) * size_t(height_); }
  const uint8_t* operator[](int x) const { return cells_.Data() + size_t(x) * size_t(height_); }

 private:
  int width_ = 0;
  int height_ = 0;
  TPixelMemory cells_;  // new blocks read 0: no fill pass
};

// Horizontal and vertical resolution of the picture.
struct TPictureDPI {
  int32_t X = kDefaultPictureDPI;
  int32_t Y = kDefaultPictureDPI;
  friend bool operator==(const TPictureDPI&, const TPictureDPI&) = default;
};

class TDocumentState {
 public:
  TDocumentState();
  TDocumentState(const TDocumentState&) = delete;
  TDocumentState& operator=(const TDocumentState&) = delete;

  // --- Pictures in memory (24 bits; made by the new-project reset, freed when
  // the project is parked or closed)
  std::unique_ptr<TBitmap> Background;
  std::unique_ptr<TBitmap> Composite;   // background with the visible layers
  std::unique_ptr<TBitmap> ViewBitmap;  // the zoomed visible part with overlays
  std::unique_ptr<TBitmap> WorkBitmap;  // the working picture of the canvas tools
  // Undo of mouse strokes: the start stream lives with the project, the undo
  // stream with the program.
  std::unique_ptr<TMemoryStream> StrokeStartStream;
  TMemoryStream StrokeUndoStream;
  bool StrokeStartValid = false;
  bool StrokeUndoPending = false;

  // --- Image layers (slots 1 .. ImageLayerCount)
  std::array<TImageLayerInfo, kImageLayerSlots + 1> ImageLayers;
  int32_t ImageLayerCount = 0;
  int32_t CurrentImageLayer = 0;  // 0: the background
  Tgrouparray LayerGroup;

  // --- Text layers (slots 1 .. TextLayerCount), drawn after the image layers
  std::array<TTextLayerInfo, kTextLayerSlots + 1> TextLayers;
  int32_t TextLayerCount = 0;
  int32_t CurrentTextLayer = 0;  // 0: none

  // --- Undo ring
  int32_t UndoSize = kDefaultUndoSize;  // 1 .. 120
  int32_t UndoPosition = 0;             // 0 .. UndoSize; 0 before the first step
  int32_t SelectionUndoPosition = 0;
  // The selection undo ring's steps before and after SelectionUndoPosition.
  int32_t SelectionUndoSteps = 0;
  int32_t SelectionRedoSteps = 0;
  std::array<TUndoSlot, kUndoSlots + 1> UndoSlots;
  // The revert copy "$initial.bmp" is being written.
  std::atomic<bool> InitialSaveBusy{false};

  // --- Picture information
  int32_t PictureWidth = 0;
  int32_t PictureHeight = 0;
  int64_t PictureByteSize = 0;  // width x 3 x height
  TPictureDPI PictureDPI;
  bool PictureSaved = true;       // no unsaved change
  bool PictureUnchanged = false;  // the next refresh redraws the view only
  bool ProjectLoaded = false;
  int32_t CurrentProject = 0;  // 1-based tab of the current project; 0 none
  int32_t ProjectCount = 0;
  bool RestoringProject = false;
  bool SkipTabThumbnail = false;
  // True while the layers of the picture exist only in the run folder: set when
  // a picture with layers is saved as a flat file, cleared when a project file
  // takes the layers; PictureSaved is kept False meanwhile.
  bool LayersUnsaved = false;

  // --- Selection and work area
  bool SelectionActive = false;
  tmaskarray SelectionMask;  // (PictureWidth + 5) x (PictureHeight + 5) cells
  TRect WorkArea{0, 0, 0, 0};

  // --- Painting state
  uint8_t CurrentTool = 1;
  int32_t EditMode = 0;  // 0 colour, 1 texture, 2 .. 20 a retouch operation
  TColor CurrentColor = 0;
  // Read by the brush-stroke thread while the main thread may clear it.
  std::atomic<bool> MouseIsDown{false};
  int32_t TextAntialiasMode = 0;
  // --- View state
  double ZoomFactor = 1.0;
  int32_t ScrollX = 0;
  int32_t ScrollY = 0;
  int32_t LayersPage = 0;  // page of the Layers window: 0 image layers, 1 text layers

  // --- Queries
  // The layer file of an image-layer slot in the run folder (LayerFilePath).
  std::string LayerFileName(int slot) const;
  bool HasLayers() const { return ImageLayerCount > 0 || TextLayerCount > 0; }

  // --- Limits of the creating commands: true when one more may be made;
  // otherwise the refusal is shown (information box, OK) and nothing changes.
  bool CanCreateImageLayer() const;
  bool CanCreateTextLayer() const;
  bool CanDuplicateTextLayer() const;

  // --- The new-project reset of the fields (no interface, no files): empty
  // tables, the background current, UndoSize 60, UndoPosition 0, tool 1, zoom
  // 1, no selection, empty 24-bit pictures, ProjectLoaded.
  void ResetForNewProject();
  // Frees the pictures and arrays of the project; ProjectLoaded False.
  void FreePictures();
  // After the background changed size: size, byte size, whole-picture work
  // area, selection off and reallocated.
  void TakeBackgroundSize();
  // The picture changed: it is no longer saved, and the next refresh
  // recomposes it.
  void MarkChanged();

  // --- Work area
  // Takes the rectangle clipped to the picture (0, 0, PictureWidth,
  // PictureHeight); a rectangle that is empty after clipping leaves the work
  // area as it was. The caller redraws.
  void SetWorkArea(const TRect& area);
  bool WorkAreaIsWholePicture() const;
};

// The selection's two forms kept in step: the mask file "maskobj.bmp" of the
// run folder (an 8-bit grey picture of the picture's size; 0 selected, 255
// kept, values between partly selected) and the yes/no cells of
// TDocumentState::SelectionMask. Before a selection changes, the mask file is
// copied into a ring of ten undo files "$undumask" + k + ".bmp".
//
// A change is all or nothing: the selection is switched on only once its
// mask file is written, and a change that fails (a full disk, say) puts the
// switch, the cells and the undo ring back as they were. The mask file
// itself is replaced only whole, so a failed write leaves the old one.
//
// This is the part that the canvas's selection tools need: the cells, the
// mask file written from them, the undo copy and the switch. Main thread only.
class TSelectionOps {
 public:
  explicit TSelectionOps(TDocumentState& state);
  ~TSelectionOps();

  TDocumentState& State;
  // Copies the mask file into the undo files without asking before it
  // replaces one; a failed copy is reported in a message box.
  TFileCopy FileCopy1;
  // The folder of the mask and undo files; InstanceTempFolder unless set.
  std::string RunFolder() const;
  void SetRunFolder(const std::string& folder);

  std::string MaskFileName() const;
  std::string UndoMaskFileName(int k) const;
  bool MaskFileExists() const;

  // Cells [x][y], 0 <= x <= PictureWidth, 0 <= y <= PictureHeight, become 0.
  void ClearSelectionMask();
  // Cells from an 8-bit grey picture: 1 where its byte is below the threshold
  // (over the part both share), 0 elsewhere.
  void MaskArrayFromBitmap(const TBitmap& mask, uint8_t threshold);
  // Writes the cells into the mask file: mode 0 replaces the selection, 1
  // adds the cells to it, 2 takes them away (and then the cells follow the
  // file again). Without a mask file, mode 2 does nothing and mode 1 acts as 0.
  // True when the file was written (the selection is on); otherwise the
  // change is put back (SaveMaskFile).
  bool WriteSelectionFile(int mode);
  // Before a selection command changes the mask file: the present mask file
  // goes into the next undo file. The ring keeps its ten newest steps; a new
  // change drops the steps that could be redone. The change then stays open
  // until its mask file is written (SaveMaskFile) or it is put back
  // (CancelSelectionChange). False when the copy failed (a full disk, say;
  // the copy reported it): the command then changes nothing.
  bool PushSelectionUndo();
  // Writes the mask file of a change and switches the selection on. A write
  // that fails is reported in one box (the file and why) and the open change
  // is put back; false then.
  bool SaveMaskFile(const TBitmap& mask);
  // Puts an open change back: the switch, the cells and the undo ring as
  // they were before PushSelectionUndo. Nothing when no change is open.
  void CancelSelectionChange();
  // Ends an open change as it stands (for a writer of its own, such as the
  // "Transform Selection" window): what was kept to put it back is dropped.
  void EndSelectionChange();
  // Trades the mask file with undo file k (selection undo and redo) by
  // renaming them, so that it needs no room on the disk; the cells follow
  // the traded mask and the selection is on. A failure is reported (the
  // file and why) and leaves both files, the cells and the switch as they
  // were; false then. Throws when undo file k cannot be read.
  bool SwapMaskWithUndoFile(int k);
  void EnableSelection();
  void DisableSelection();
  // Called after the selection was switched on or off or its undo files
  // changed (the selection buttons and menu items follow).
  std::function<void()> Changed;

 private:
  // What a failed change puts back.
  struct TOpenChange {
    bool Active = false;
    int CellsWidth = 0;
    int CellsHeight = 0;
    std::vector<uint8_t> Cells;
    int32_t UndoPosition = 0;
    int32_t UndoSteps = 0;
    int32_t RedoSteps = 0;
    int Slot = 0;            // the undo file the copy wrote; 0 none
    bool SlotKept = false;   // its older contents wait under KeptUndoFileName()
  };
  // Where an undo file waits while a change that replaced it is open, and
  // where a trade parks the mask file for a moment.
  std::string KeptUndoFileName() const;
  std::string TradeFileName() const;

  std::string runFolder_;
  std::unique_ptr<TOpenChange> open_;
};

// The box of a selection command that could not read or write its files:
// the file and why, and that the selection stays as it was.
void ReportSelectionFailure(const std::string& what);

// The selection undo files are numbered 1 .. 10, in a ring.
inline constexpr int kSelectionUndoRing = 10;
inline int NextSelectionUndoSlot(int k) { return k >= kSelectionUndoRing || k < 0 ? 1 : k + 1; }
inline int PrevSelectionUndoSlot(int k) { return k <= 1 ? kSelectionUndoRing : k - 1; }

// The mask file's picture as 8-bit grey (byte = grey level): a picture of
// any pixel format is taken by its red channel.
void LoadMaskPicture(const std::string& fileName, TBitmap& mask);
// A new 8-bit picture with the 256-level grey palette, every byte `fill`.
void MakeGrayMask(TBitmap& mask, int width, int height, uint8_t fill);
// An 8-bit grey picture cut or extended (not scaled) to w x h; new pixels are
// white: not selected.
void FitMaskSize(TBitmap& mask, int w, int h);

// Whether the parallel arrays are records is free; these keep the
// slot numbering of the tables in one place.
inline bool ValidImageLayerSlot(int slot) { return slot >= 1 && slot <= kImageLayerSlots; }
inline bool ValidTextLayerSlot(int slot) { return slot >= 1 && slot <= kTextLayerSlots; }
