#include "app/document_state.h"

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
    std::vector<uint8_t>().swap(cells_);
    return;
  }
  width_ = width;
  height_ = height;
  cells_.assign(size_t(width) * size_t(height), 0);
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
