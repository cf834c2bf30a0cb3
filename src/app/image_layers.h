#pragma once
// Image layers and their files. A layer's pixels live only in its layer file
// in the run folder (a 32-bit BMP whose 4th byte is the transparency, 0 opaque,
// 255 invisible); its attributes live in the image-layer table of the
// document state. The operations here read and write those files, create
// layers, give them unique names, make one current and resize them.
//
// Layer files carry a reserved prefix, so that no layer name can collide with
// the program's own files of the run folder ("maskobj.bmp", "oggetto.bmp",
// "$undu5.bmp", "$initial.bmp", "layertemp.bmp"...): a layer named "maskobj"
// lives in "layer_maskobj.bmp" and no file of the program starts that way.
//
// Everything runs on the main thread.
#include <functional>
#include <string>

#include "app/document_state.h"
#include "platform/bitmap.h"

// The reserved prefix of every layer file in the run folder.
inline constexpr const char* kLayerFilePrefix = "layer_";
// The revert copy of an interactive layer resize, in the run folder.
inline constexpr const char* kLayerResizeTempName = "layertemp.bmp";
// Characters that never appear in a layer name; each becomes "_".
inline constexpr const char* kLayerNameForbiddenChars = "\"*/:<>?\\|";
// A layer name is cut to this many bytes, so its file name stays within the
// file system's limit of 255 bytes.
inline constexpr size_t kLayerNameMaxBytes = 200;
// The label of the current layer keeps this many characters before "..".
inline constexpr size_t kLayerLabelMax = 14;
inline constexpr size_t kLayerLabelKept = 12;

// A folder name with its trailing separator (the run folder is kept that way).
std::string WithTrailingSeparator(const std::string& folder);
// The layer file of a layer name in a run folder: folder + prefix + name + ".bmp".
std::string LayerFilePath(const std::string& runFolder, const std::string& name);
// A name with the forbidden characters replaced and cut to the size limit
// (never inside a UTF-8 sequence).
std::string CleanLayerName(const std::string& name);
// The width and height of a BMP file from its header: the 32-bit signed width
// and height fields, the height's absolute value (bottom-up and top-down files
// alike). False, leaving both as they were, when the file is missing, shorter
// than a header or not a BMP.
bool ReadBmpFileSize(const std::string& fileName, int& width, int& height);
// The label text of a layer name: longer than 14 characters shows its first 12
// followed by "..".
std::string ShortLayerLabel(const std::string& text);

// What the layer operations ask of the interface: the Layers window, the
// "Current Layer" label, the Erase/Restore Layer tool button, the view's
// layer frames. Every call has a default that does nothing.
class TLayersView {
 public:
  virtual ~TLayersView() = default;
  // A row for the new layer N was added to the Layers window (checked).
  virtual void LayerRowAdded(int /*n*/) {}
  // The Layers window's list follows the table (names, check marks) and row
  // N is selected; its controls show layer N (0: the background).
  virtual void LayerListSynchronised(int /*n*/) {}
  // The label of the current layer.
  virtual void LayerLabelChanged(const std::string& /*text*/) {}
  // The Erase/Restore Layer tool button's state.
  virtual void EraseLayerToolEnabled(bool /*enabled*/) {}
  virtual bool EraseLayerToolPressed() const { return false; }
  // A tool was selected because of the button (3) or released (0).
  virtual void ToolSelected(int /*tool*/) {}
  // The frames of the current layers on the view need redrawing.
  virtual void LayerFramesChanged() {}
  // The current image layer changed (the Quick Fix panel takes a new base).
  virtual void CurrentLayerChanged(int /*previous*/, int /*now*/) {}
  // The Layers window shows its text page.
  virtual bool TextPageShown() const { return false; }
  // A restored project brings back the page it was parked with (0 images,
  // 1 texts): the Layers window turns to it without acting on the change.
  virtual void LayersPageRestored(int /*page*/) {}
  // The interactive resize was applied: the Layers window stops its timer and
  // enables its lists and pages again, "Apply" disabled.
  virtual void LayerResizeFinished() {}
};

// AddImageLayer's position taken from the current text layer.
inline constexpr int kLayerAtCurrentTextLayer = -2;

class TLayerOps {
 public:
  explicit TLayerOps(TDocumentState& state, TLayersView* view = nullptr);

  TDocumentState& State;
  TLayersView* View;

  // The run folder of the layer files; InstanceTempFolder unless set.
  std::string RunFolder() const;
  void SetRunFolder(const std::string& folder) { runFolder_ = WithTrailingSeparator(folder); }

  // --- Layer files
  std::string LayerFileName(int n) const;
  bool LayerFileExists(const std::string& name) const;
  // Loads layer N's file; ToSideBySide turns a 32-bit picture into the
  // side-by-side form. A missing or unreadable file throws the platform's
  // file error.
  void LoadLayerBitmap(bool toSideBySide, int n, TBitmap& bitmap) const;
  // Writes the layer file; a bitmap that is not 32-bit is taken as the
  // side-by-side form and converted in place first.
  void SaveLayerBitmap(int n, TBitmap& bitmap) const;
  // The same for a layer file given by name; the old file stays whole when
  // the write fails (the platform's file error is thrown).
  void WriteLayerFile(const std::string& fileName, TBitmap& bitmap) const;
  // The size from the layer file's header; the slot is left alone.
  bool ReadLayerFileSize(int n, int& width, int& height) const;

  // --- Names and creation
  // The cleaned name, or, when its file exists, the name followed by the
  // first number that no layer 1 .. lastSlot (ImageLayerCount when -1) has.
  std::string UniqueLayerName(const std::string& name, int lastSlot = -1) const;
  void SetUniqueLayerName(int n, const std::string& name);
  // Creates a layer from a 32-bit or side-by-side bitmap; false (after the
  // refusal message) when 59 exist, or when its file cannot be written (after
  // a message naming the file and the reason; the document is left as it
  // was; `notWritten`, when given, tells this failure from the refusal). No
  // undo step, no redraw. The layer stands where layer `positionFrom` stands
  // (0 .. 60), at the current text layer's place (kLayerAtCurrentTextLayer),
  // or else at 0, 0.
  bool AddImageLayer(TBitmap& bitmap, int positionFrom, const std::string& name, bool* notWritten = nullptr);
  // Makes layer N current (clamped to 0..ImageLayerCount).
  void SetCurrentLayer(int n);
  std::string LayerLabelText() const;
  void UpdateLayerLabel();
  void UpdateEraseLayerTool();

  // --- Sizes
  // Resizes the layer file's picture: smooth through SmoothResampler, else
  // nearest neighbour. No undo step, no redraw.
  void ResizeLayer(int n, int newWidth, int newHeight, bool smooth);
  // The 32-bit resampler of smooth resizes; by default the two-pass 32-bit
  // resampler's "Lanczos3" entry, colours and transparency alike.
  std::function<void(TBitmap&, int, int)> SmoothResampler;

  // --- Interactive resize
  bool LayerResizePending = false;
  std::string LayerResizeTempFile() const;
  // Finishes an interactive resize: the undo step holds the unresized picture,
  // the layer gets the smooth result, the revert copy is deleted, one refresh.
  void ApplyLayerResize();
  void CommitLayerResize() {
    if (LayerResizePending) ApplyLayerResize();
  }
  // Set by the owner: the undo step and the common redraw (Activate).
  std::function<void(int)> PushUndo;
  std::function<void(bool)> RefreshPicture;

  // --- Pictures of layers
  // Gray becomes an 8-bit grey bitmap of the layer's transparency bytes.
  void LayerTransparencyToGray(TBitmap& gray, int n) const;
  // Out becomes Background with the 32-bit picture of the file drawn at the
  // current layer's position, plain (pixels below 255 opaque).
  void ComposeFileOverBackground(TBitmap& out, const std::string& fileName) const;
  static void CopyBitmap(const TBitmap& source, TBitmap& target);

 private:
  std::string runFolder_;
};
