#include "app/document_state.h"

#include <algorithm>
#include <filesystem>

#include "app/image_layers.h"
#include "app/program_folders.h"
#include "platform/ui/message_box.h"

const std::array<const char*, 25> kLayerBlendNames = {
    "Normal",    "Average",   "Difference", "Multiply", "Screen",    "Overlay", "C.Overlay", "Hue",   "Hue&Sat.",
    "HardLight", "SoftLight", "Dodge",      "Burn",     "Boost",     "Reflect", "Glow",      "Heat",  "Freeze",
    "Stamp",     "Additive",  "Darker",     "Lighter",  "Colorize1", "Colorize2", "Colorize3"};

void tmaskarray::SetSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    width_ = height_ = 0;
    cells_.Reset();
    return;
  }
  // Every cell starts clear: a new block reads 0.
  width_ = height_ = 0;
  cells_.Reset();
  cells_ = TPixelMemory(size_t(width) * size_t(height));
  width_ = width;
  height_ = height;
}

TDocumentState::TDocumentState() = default;

std::string TDocumentState::LayerFileName(int slot) const {
  if (!ValidImageLayerSlot(slot)) return {};
  return LayerFilePath(InstanceTempFolder, ImageLayers[size_t(slot)].Name);
}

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
  ImageLayers.fill(TImageLayerInfo{});
  TextLayers.fill(TTextLayerInfo{});
  LayerGroup.clear();
  UndoPosition = SelectionUndoPosition = 0;
  SelectionUndoSteps = SelectionRedoSteps = 0;
  UndoSlots.fill(TUndoSlot{});
  CurrentTool = 1;
  EditMode = 0;
  LayersPage = 0;
  LayersUnsaved = false;
  StrokeStartStream = std::make_unique<TMemoryStream>();
  StrokeStartValid = false;
  StrokeUndoPending = false;
  Background = std::make_unique<TBitmap>();
  Composite = std::make_unique<TBitmap>();
  ViewBitmap = std::make_unique<TBitmap>();
  WorkBitmap = std::make_unique<TBitmap>();
  for (TBitmap* b : {Background.get(), Composite.get(), ViewBitmap.get(), WorkBitmap.get()})
    b->SetPixelFormat(pf24bit);
  ProjectLoaded = true;
}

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
  PictureByteSize = int64_t(w) * 3 * int64_t(h);
  SelectionActive = false;
  SelectionMask.SetSize(w + 5, h + 5);
  WorkArea = Rect(0, 0, w, h);
}

void TDocumentState::MarkChanged() {
  PictureSaved = false;
  PictureUnchanged = false;
}

void TDocumentState::SetWorkArea(const TRect& a) {
  const TRect clipped = Rect(std::max(0, a.Left), std::max(0, a.Top), std::min(PictureWidth, a.Right),
                             std::min(PictureHeight, a.Bottom));
  // A rectangle that clipping leaves empty (or that was empty) would give
  // crop, resize and "Select All" nothing to work on: the old one stays.
  if (!clipped.IsEmpty()) WorkArea = clipped;
}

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
  for (int i = 0; i < 256; ++i) gray[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  mask.SetPalette(gray);
  mask.SetSize(std::max(0, width), std::max(0, height));
  for (int y = 0; y < mask.Height(); ++y) std::fill_n(mask.ScanLine(y), size_t(mask.Width()), fill);
  mask.Changed();
}

void LoadMaskPicture(const std::string& fileName, TBitmap& mask) {
  TBitmap picture;
  picture.LoadFromFile(fileName);
  const int w = picture.Width(), h = picture.Height();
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
    for (int x = 0; x < w; ++x) d[x] = s[3 * x + 2];
  }
  mask.Changed();
}

TSelectionOps::TSelectionOps(TDocumentState& state) : State(state) { FileCopy1.SetShowOverwrite(false); }

std::string TSelectionOps::RunFolder() const {
  return runFolder_.empty() ? WithTrailingSeparator(InstanceTempFolder) : runFolder_;
}

void TSelectionOps::SetRunFolder(const std::string& folder) { runFolder_ = WithTrailingSeparator(folder); }

std::string TSelectionOps::MaskFileName() const { return RunFolder() + "maskobj.bmp"; }

std::string TSelectionOps::UndoMaskFileName(int k) const {
  return RunFolder() + "$undumask" + std::to_string(k) + ".bmp";
}

bool TSelectionOps::MaskFileExists() const {
  std::error_code ec;
  return fs::exists(MaskFileName(), ec);
}

void TSelectionOps::ClearSelectionMask() {
  tmaskarray& m = State.SelectionMask;
  const int w = std::min(State.PictureWidth + 1, m.Width());
  const int h = std::min(State.PictureHeight + 1, m.Height());
  for (int x = 0; x < w; ++x) std::fill_n(m[x], size_t(h), uint8_t(0));
}

void TSelectionOps::MaskArrayFromBitmap(const TBitmap& mask, uint8_t threshold) {
  ClearSelectionMask();
  tmaskarray& m = State.SelectionMask;
  const int w = std::min({mask.Width(), State.PictureWidth, m.Width()});
  const int h = std::min({mask.Height(), State.PictureHeight, m.Height()});
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = mask.ScanLine(y);
    for (int x = 0; x < w; ++x) m[x][y] = row[x] < threshold ? 1 : 0;
  }
}

void TSelectionOps::WriteSelectionFile(int mode) {
  const bool exists = MaskFileExists();
  if (!exists && mode == 2) return;
  if (!exists && mode == 1) mode = 0;
  const int W = State.PictureWidth, H = State.PictureHeight;
  TBitmap mask;
  if (mode == 0) {
    MakeGrayMask(mask, W, H, 255);
  } else {
    LoadMaskPicture(MaskFileName(), mask);
    if (mask.Width() != W || mask.Height() != H) {
      // New pixels of a resized picture are white: not selected.
      TBitmap sized;
      MakeGrayMask(sized, W, H, 255);
      const int w = std::min(W, mask.Width()), h = std::min(H, mask.Height());
      for (int y = 0; y < h; ++y) std::copy_n(mask.ScanLine(y), size_t(w), sized.ScanLine(y));
      mask.Assign(sized);
    }
  }
  const uint8_t value = mode == 2 ? 255 : 0;
  const tmaskarray& m = State.SelectionMask;
  const int w = std::min(W, m.Width()), h = std::min(H, m.Height());
  for (int y = 0; y < h; ++y) {
    uint8_t* row = mask.ScanLine(y);
    for (int x = 0; x < w; ++x)
      if (m[x][y]) row[x] = value;
  }
  mask.Changed();
  mask.SaveToFile(MaskFileName(), kScratchFile);
  // The cells held only the part taken away: they follow the file again.
  if (mode == 2) MaskArrayFromBitmap(mask, kDefaultMaskThreshold);
}

bool TSelectionOps::PushSelectionUndo() {
  if (MaskFileExists()) {
    const int k = NextSelectionUndoSlot(State.SelectionUndoPosition);
    FileCopy1.SetSourceFile(MaskFileName());
    FileCopy1.SetTargetFile(UndoMaskFileName(k));
    if (!FileCopy1.Copy()) return false;
    State.SelectionUndoPosition = k;
    State.SelectionUndoSteps = std::min(State.SelectionUndoSteps + 1, kSelectionUndoRing);
    // The steps that could be redone are gone with this change.
    State.SelectionRedoSteps = 0;
  }
  EnableSelection();
  return true;
}

void TSelectionOps::EnableSelection() {
  State.SelectionActive = true;
  if (Changed) Changed();
}

void TSelectionOps::DisableSelection() {
  State.SelectionActive = false;
  if (Changed) Changed();
}
