/*
 * Implements the project's field bookkeeping (reset, free, size, work area) and the selection
 * operations that keep the mask file "maskobj.bmp" and the yes/no cells in step. A selection
 * command first calls PushSelectionUndo, which copies the mask file into the next of ten ring
 * files and records everything needed to put the change back in open_. It then changes the cells
 * and calls WriteSelectionFile, whose SaveMaskFile either ends the open change on success or puts
 * it back through CancelSelectionChange on failure. Selection undo and redo use
 * SwapMaskWithUndoFile, which trades files by renaming them.
 */
#include "app/document_state.h"

#include <algorithm>
#include <filesystem>

#include "app/image_layers.h"
#include "app/program_folders.h"
#include "platform/exceptions.h"
#include "platform/ui/message_box.h"

// Each name's position is the BlendMode number stored with a layer, so reordering the list changes
// what stored layers mean.
const std::array<const char*, 25> kLayerBlendNames = {
    "Normal",    "Average",   "Difference", "Multiply", "Screen",    "Overlay", "C.Overlay", "Hue",   "Hue&Sat.",
    "HardLight", "SoftLight", "Dodge",      "Burn",     "Boost",     "Reflect", "Glow",      "Heat",  "Freeze",
    "Stamp",     "Additive",  "Darker",     "Lighter",  "Colorize1", "Colorize2", "Colorize3"};

// A non-positive side gives an empty 0 x 0 array: SetSize(0, 10) leaves Width() and Height() both
// 0.
void tmaskarray::SetSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    width_ = height_ = 0;
    cells_.Reset();
    return;
  }
  // Every cell starts clear: a new block reads 0.
  width_ = height_ = 0;
  cells_.Reset();
  // The size_t product avoids int overflow: 50000 x 50000 cells is 2.5e9, above INT_MAX.
  cells_ = TPixelMemory(size_t(width) * size_t(height));
  width_ = width;
  height_ = height;
}

TDocumentState::TDocumentState() = default;

std::string TDocumentState::LayerFileName(int slot) const {
  // Slot 0 (the background) and out-of-range slots give an empty name.
  if (!ValidImageLayerSlot(slot)) return {};
  return LayerFilePath(InstanceTempFolder, ImageLayers[size_t(slot)].Name);
}

// The limit is 59 while the table has 60 slots: a count of 58 passes, and 59 shows the box and
// returns false.
bool TDocumentState::CanCreateImageLayer() const {
  if (ImageLayerCount < kMaxCreatedImageLayers) return true;
  MessageDlg(kImageLayerLimitMessage, mtInformation, mbOK);
  return false;
}

bool TDocumentState::CanCreateTextLayer() const {
  if (TextLayerCount < kMaxCreatedTextLayers) return true;
  MessageDlg(kTextLayerLimitMessage, mtInformation, mbOK);
  return false;
}

bool TDocumentState::CanDuplicateTextLayer() const {
  if (TextLayerCount < kMaxCreatedTextLayers) return true;
  MessageDlg(kTextLayerDuplicateLimitMessage, mtInformation, mbOK);
  return false;
}

void TDocumentState::ResetForNewProject() {
  PictureUnchanged = false;
  ZoomFactor = 1.0;
  ScrollX = ScrollY = 0;
  SelectionActive = false;
  UndoSize = kDefaultUndoSize;
  MouseIsDown = false;
  ImageLayerCount = TextLayerCount = CurrentTextLayer = CurrentImageLayer = 0;
  // Filling with default records empties every slot, not only those below the old counts.
  ImageLayers.fill(TImageLayerInfo{});
  TextLayers.fill(TTextLayerInfo{});
  LayerGroup.clear();
  UndoPosition = SelectionUndoPosition = 0;
  SelectionUndoSteps = SelectionRedoSteps = 0;
  UndoSlots.fill(TUndoSlot{});
  CurrentTool = 1;
  // The paint source is the user's choice across projects: it stays, and so
  // does the Layers window's page (the window is not the project's).
  LayersUnsaved = false;
  // Only the project's start stream is replaced; StrokeUndoStream belongs to the program and is
  // kept.
  StrokeStartStream = std::make_unique<TMemoryStream>();
  StrokeStartValid = false;
  StrokeUndoPending = false;
  Background = std::make_unique<TBitmap>();
  Composite = std::make_unique<TBitmap>();
  ViewBitmap = std::make_unique<TBitmap>();
  WorkBitmap = std::make_unique<TBitmap>();
  for (TBitmap* b : {Background.get(), Composite.get(), ViewBitmap.get(), WorkBitmap.get()})
    b->SetPixelFormat(pf24bit);
  // ProjectLoaded is set only after every picture exists.
  ProjectLoaded = true;
}

// After this the pictures and the stroke stream are null until the next ResetForNewProject;
// TakeBackgroundSize reads a null Background as 0 x 0.
void TDocumentState::FreePictures() {
  StrokeStartStream.reset();
  Background.reset();
  WorkBitmap.reset();
  Composite.reset();
  ViewBitmap.reset();
  SelectionMask.Clear();
  ProjectLoaded = false;
}

void TDocumentState::TakeBackgroundSize() {
  const int w = Background ? Background->Width() : 0;
  const int h = Background ? Background->Height() : 0;
  PictureWidth = w;
  PictureHeight = h;
  // 64-bit arithmetic at 3 bytes a pixel: 800 x 600 gives 1,440,000.
  PictureByteSize = int64_t(w) * 3 * int64_t(h);
  SelectionActive = false;
  // The cells get a 5-cell margin: an 800 x 600 picture gets 805 x 605 cells, all clear, so the
  // selection also becomes empty.
  SelectionMask.SetSize(w + 5, h + 5);
  WorkArea = Rect(0, 0, w, h);
}

void TDocumentState::MarkChanged() {
  PictureSaved = false;
  PictureUnchanged = false;
}

void TDocumentState::SetWorkArea(const TRect& a) {
  // Picture 800 x 600, area (-10, 20, 900, 700) becomes (0, 20, 800, 600); area (850, 0, 900, 100)
  // clips to Left 850 > Right 800, which is empty, so the old area stays.
  const TRect clipped = Rect(std::max(0, a.Left), std::max(0, a.Top), std::min(PictureWidth, a.Right),
                             std::min(PictureHeight, a.Bottom));
  // A rectangle that clipping leaves empty (or that was empty) would give
  // crop, resize and "Select All" nothing to work on: the old one stays.
  if (!clipped.IsEmpty()) WorkArea = clipped;
}

// An area reaching past the edges also counts as the whole picture.
bool TDocumentState::WorkAreaIsWholePicture() const {
  return WorkArea.Left <= 0 && WorkArea.Top <= 0 && WorkArea.Right >= PictureWidth &&
         WorkArea.Bottom >= PictureHeight;
}

// --- Selection -----------------------------------------------------------------------------

namespace {
namespace fs = std::filesystem;

// The threshold of the cells after most commands.
constexpr uint8_t kDefaultMaskThreshold = 252;
}  // namespace

void MakeGrayMask(TBitmap& mask, int width, int height, uint8_t fill) {
  mask.SetSize(0, 0);
  mask.SetPixelFormat(pf8bit);
  std::vector<TRGBQuad> gray(256);
  // Palette entry i is grey level i, so a pixel's byte is its grey level.
  for (int i = 0; i < 256; ++i) gray[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  mask.SetPalette(gray);
  // Negative sizes are clamped to 0.
  mask.SetSize(std::max(0, width), std::max(0, height));
  for (int y = 0; y < mask.Height(); ++y) std::fill_n(mask.ScanLine(y), size_t(mask.Width()), fill);
  mask.Changed();
}

// Keeps the top-left overlap: a 100 x 80 mask fitted to 120 x 60 keeps columns 0..99 of rows
// 0..59, and columns 100..119 are 255, which means not selected.
void FitMaskSize(TBitmap& mask, int w, int h) {
  if (mask.Width() == w && mask.Height() == h) return;
  TBitmap sized;
  MakeGrayMask(sized, w, h, 255);
  const int cw = std::min(w, mask.Width()), ch = std::min(h, mask.Height());
  for (int y = 0; y < ch; ++y) std::copy_n(mask.ScanLine(y), size_t(cw), sized.ScanLine(y));
  mask.Assign(sized);
}

void LoadMaskPicture(const std::string& fileName, TBitmap& mask) {
  TBitmap picture;
  picture.LoadFromFile(fileName);
  const int w = picture.Width(), h = picture.Height();
  // Only an 8-bit picture whose 256-entry palette is exactly the identity grey ramp is taken as it
  // is.
  const bool grayIndexed = [&] {
    if (picture.PixelFormat() != pf8bit || picture.Palette().size() != 256) return false;
    for (int i = 0; i < 256; ++i) {
      const TRGBQuad& q = picture.Palette()[size_t(i)];
      if (q.rgbRed != i || q.rgbGreen != i || q.rgbBlue != i) return false;
    }
    return true;
  }();
  if (grayIndexed) {
    mask.Assign(picture);
    return;
  }
  MakeGrayMask(mask, w, h, 255);
  if (picture.PixelFormat() != pf24bit) picture.SetPixelFormat(pf24bit);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = picture.ScanLine(y);
    uint8_t* d = mask.ScanLine(y);
    // In a 24-bit scan line a pixel's bytes are blue, green, red, so offset 2 is its red channel.
    for (int x = 0; x < w; ++x) d[x] = s[3 * x + 2];
  }
  mask.Changed();
}

TSelectionOps::TSelectionOps(TDocumentState& state) : State(state) { FileCopy1.SetShowOverwrite(false); }

// An open change is ended, not put back: the kept undo file is deleted.
TSelectionOps::~TSelectionOps() { EndSelectionChange(); }

std::string TSelectionOps::RunFolder() const {
  return runFolder_.empty() ? WithTrailingSeparator(InstanceTempFolder) : runFolder_;
}

void TSelectionOps::SetRunFolder(const std::string& folder) { runFolder_ = WithTrailingSeparator(folder); }

std::string TSelectionOps::MaskFileName() const { return RunFolder() + "maskobj.bmp"; }

std::string TSelectionOps::UndoMaskFileName(int k) const {
  return RunFolder() + "$undumask" + std::to_string(k) + ".bmp";
}

std::string TSelectionOps::KeptUndoFileName() const { return RunFolder() + "$undumask_kept.bmp"; }

std::string TSelectionOps::TradeFileName() const { return RunFolder() + "$undumask_trade.bmp"; }

bool TSelectionOps::MaskFileExists() const {
  std::error_code ec;
  return fs::exists(MaskFileName(), ec);
}

void TSelectionOps::ClearSelectionMask() {
  tmaskarray& m = State.SelectionMask;
  const int w = std::min(State.PictureWidth + 1, m.Width());
  const int h = std::min(State.PictureHeight + 1, m.Height());
  // Column x holds its cells contiguously (x * height + y), so each column is cleared with one
  // fill.
  for (int x = 0; x < w; ++x) std::fill_n(m[x], size_t(h), uint8_t(0));
}

void TSelectionOps::MaskArrayFromBitmap(const TBitmap& mask, uint8_t threshold) {
  // Clearing first leaves every cell outside the shared part at 0.
  ClearSelectionMask();
  tmaskarray& m = State.SelectionMask;
  const int w = std::min({mask.Width(), State.PictureWidth, m.Width()});
  const int h = std::min({mask.Height(), State.PictureHeight, m.Height()});
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = mask.ScanLine(y);
    // Threshold 252: a byte of 0 or 251 gives 1, and 252 gives 0.
    for (int x = 0; x < w; ++x) m[x][y] = row[x] < threshold ? 1 : 0;
  }
}

bool TSelectionOps::WriteSelectionFile(int mode) {
  const bool exists = MaskFileExists();
  if (!exists && mode == 2) {
    // Nothing to take away from: the cells the tool set go too.
    CancelSelectionChange();
    return false;
  }
  // Adding to a missing selection is the same as replacing it.
  if (!exists && mode == 1) mode = 0;
  const int W = State.PictureWidth, H = State.PictureHeight;
  TBitmap mask;
  if (mode == 0) {
    MakeGrayMask(mask, W, H, 255);
  } else {
    LoadMaskPicture(MaskFileName(), mask);
    FitMaskSize(mask, W, H);
  }
  // Replace and add mark the cells' pixels 0 (selected); take-away marks them 255 (kept).
  const uint8_t value = mode == 2 ? 255 : 0;
  const tmaskarray& m = State.SelectionMask;
  const int w = std::min(W, m.Width()), h = std::min(H, m.Height());
  for (int y = 0; y < h; ++y) {
    uint8_t* row = mask.ScanLine(y);
    for (int x = 0; x < w; ++x)
      if (m[x][y]) row[x] = value;
  }
  mask.Changed();
  // On failure SaveMaskFile has already reported the error and put the change back.
  if (!SaveMaskFile(mask)) return false;
  // The cells held only the part taken away: they follow the file again.
  if (mode == 2) MaskArrayFromBitmap(mask, kDefaultMaskThreshold);
  return true;
}

bool TSelectionOps::PushSelectionUndo() {
  // A change left open by a writer of its own stands as it is.
  EndSelectionChange();
  auto change = std::make_unique<TOpenChange>();
  change->Active = State.SelectionActive;
  const tmaskarray& cells = State.SelectionMask;
  change->CellsWidth = cells.Width();
  change->CellsHeight = cells.Height();
  // The snapshot copies all Width x Height bytes in one block, in the array's column order.
  if (!cells.Empty()) change->Cells.assign(cells[0], cells[0] + size_t(cells.Width()) * size_t(cells.Height()));
  change->UndoPosition = State.SelectionUndoPosition;
  change->UndoSteps = State.SelectionUndoSteps;
  change->RedoSteps = State.SelectionRedoSteps;
  // Without a mask file no undo file is written and Slot stays 0, but the change still opens so
  // the switch and cells can be put back.
  if (MaskFileExists()) {
    // The ring wraps: position 10 or 0 gives slot 1, and position 3 gives slot 4.
    const int k = NextSelectionUndoSlot(State.SelectionUndoPosition);
    const std::string slot = UndoMaskFileName(k);
    std::error_code ec;
    // The step the copy replaces waits aside until the change is written.
    if (fs::is_regular_file(slot, ec)) {
      fs::rename(slot, KeptUndoFileName(), ec);
      // If the rename fails SlotKept stays false, and the copy then overwrites the old step.
      change->SlotKept = !ec;
    }
    FileCopy1.SetSourceFile(MaskFileName());
    FileCopy1.SetTargetFile(slot);
    // On a failed copy the kept step returns to its slot; no field has changed yet and open_ is
    // not set, so no change is open.
    if (!FileCopy1.Copy()) {
      if (change->SlotKept) fs::rename(KeptUndoFileName(), slot, ec);
      return false;
    }
    change->Slot = k;
    State.SelectionUndoPosition = k;
    // The count is capped at the ring's ten: a push after ten steps keeps 10.
    State.SelectionUndoSteps = std::min(State.SelectionUndoSteps + 1, kSelectionUndoRing);
    // The steps that could be redone are gone with this change.
    State.SelectionRedoSteps = 0;
  }
  open_ = std::move(change);
  return true;
}

bool TSelectionOps::SaveMaskFile(const TBitmap& mask) {
  try {
    // Replaced whole or not at all: a failed write leaves the old mask file.
    mask.SaveToFile(MaskFileName(), kScratchFile);
  } catch (const std::exception& e) {
    CancelSelectionChange();
    ReportSelectionFailure(e.what());
    return false;
  }
  // Ending the change first deletes the kept undo file; the selection is switched on only after
  // the file is written.
  EndSelectionChange();
  EnableSelection();
  return true;
}

void TSelectionOps::CancelSelectionChange() {
  if (!open_) return;
  // open_ is moved out first, so the change is closed even when restoring partly fails.
  const std::unique_ptr<TOpenChange> change = std::move(open_);
  State.SelectionActive = change->Active;
  tmaskarray& cells = State.SelectionMask;
  if (cells.Width() != change->CellsWidth || cells.Height() != change->CellsHeight)
    cells.SetSize(change->CellsWidth, change->CellsHeight);
  if (!change->Cells.empty() && !cells.Empty()) std::copy(change->Cells.begin(), change->Cells.end(), cells[0]);
  State.SelectionUndoPosition = change->UndoPosition;
  State.SelectionUndoSteps = change->UndoSteps;
  State.SelectionRedoSteps = change->RedoSteps;
  if (change->Slot > 0) {
    std::error_code ec;
    const std::string slot = UndoMaskFileName(change->Slot);
    // A kept older step goes back into its slot; otherwise the slot held nothing before, and the
    // new copy is deleted.
    if (change->SlotKept) {
      fs::rename(KeptUndoFileName(), slot, ec);
    } else {
      fs::remove(slot, ec);
    }
  }
  if (Changed) Changed();
}

void TSelectionOps::EndSelectionChange() {
  if (!open_) return;
  if (open_->SlotKept) {
    std::error_code ec;
    fs::remove(KeptUndoFileName(), ec);
  }
  open_.reset();
}

bool TSelectionOps::SwapMaskWithUndoFile(int k) {
  // An open change is ended as it stands before the files are traded.
  EndSelectionChange();
  const std::string stepFile = UndoMaskFileName(k), maskFile = MaskFileName(), parked = TradeFileName();
  TBitmap step;
  LoadMaskPicture(stepFile, step);
  const int W = State.PictureWidth, H = State.PictureHeight;
  std::error_code ec;
  try {
    if (step.Width() != W || step.Height() != H) {
      // A step from before the picture changed size takes its size in its
      // own file first.
      FitMaskSize(step, W, H);
      step.SaveToFile(stepFile, kScratchFile);
    }
    // Without a mask file the step's place takes a mask that selects nothing.
    const bool hadMask = MaskFileExists();
    // For slot 3 the three renames are maskobj.bmp to $undumask_trade.bmp, $undumask3.bmp to
    // maskobj.bmp, and the trade file to $undumask3.bmp; each failure reverses the renames already
    // done.
    if (!hadMask) {
      TBitmap none;
      MakeGrayMask(none, W, H, 255);
      none.SaveToFile(parked, kScratchFile);
    } else {
      fs::rename(maskFile, parked, ec);
      if (ec) throw EWriteError("Cannot write file \"" + maskFile + "\". " + ec.message());
    }
    fs::rename(stepFile, maskFile, ec);
    if (ec) {
      const std::string why = ec.message();
      if (hadMask) {
        fs::rename(parked, maskFile, ec);
      } else {
        fs::remove(parked, ec);
      }
      throw EWriteError("Cannot write file \"" + maskFile + "\". " + why);
    }
    fs::rename(parked, stepFile, ec);
    if (ec) {
      const std::string why = ec.message();
      // The step goes back to its file before the parked mask returns.
      fs::rename(maskFile, stepFile, ec);
      if (hadMask) {
        fs::rename(parked, maskFile, ec);
      } else {
        fs::remove(parked, ec);
      }
      throw EWriteError("Cannot write file \"" + stepFile + "\". " + why);
    }
  } catch (const std::exception& e) {
    ReportSelectionFailure(e.what());
    return false;
  }
  // The cells follow the step now in the mask file, read with threshold 252.
  MaskArrayFromBitmap(step, kDefaultMaskThreshold);
  EnableSelection();
  return true;
}

void TSelectionOps::EnableSelection() {
  State.SelectionActive = true;
  // Changed is optional; without a callback only the switch changes.
  if (Changed) Changed();
}

void TSelectionOps::DisableSelection() {
  State.SelectionActive = false;
  if (Changed) Changed();
}

void ReportSelectionFailure(const std::string& what) {
  MessageDlg(what + "\nThe selection stays as it was.", mtError, mbOK);
}
