/*
 * Carries out the selection commands on two linked forms of the selection: a grey mask file, where
 * 0 is fully selected and 255 not at all, and the cell array State.SelectionMask, addressed
 * [x][y]. Most commands open a TSelectionChange, which pushes an undo copy, then load the mask
 * sized to the picture, rewrite it and pass it to StoreMask. StoreMask saves the file and then
 * rebuilds the cells at a threshold. Once opened, the guard calls CancelSelectionChange on every
 * exit, return or throw. Undo and redo walk a ring of numbered undo files, with a position and
 * step counters kept in State.
 */
#include "app/selection_commands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "app/picture_load_save.h"
#include "imaging/imaging_proc.h"
#include "pixel/be_mask.h"
#include "pixel/gaussian_blur.h"
#include "pixel/pixlib.h"
#include "pixel/processing_calls.h"
#include "platform/exceptions.h"

namespace {

namespace fs = std::filesystem;

bool FileExists(const std::string& name) {
  std::error_code ec;
  // Any filesystem error counts as no file.
  return fs::is_regular_file(name, ec);
}

// An 8-bit grey picture resampled (Lanczos3, through 24-bit grey) to w x h.
void ResampleMask(TBitmap& mask, int w, int h) {
  // A mask already at the size is left as it is; otherwise it passes through a 24-bit grey copy
  // and back to one byte per pixel.
  if (mask.Width() == w && mask.Height() == h) return;
  TBitmap grey;
  grey.Assign(mask);
  Pix().GrayToRGB24(grey);
  pixel_processing::ResampleLanczos3(grey, w, h);
  Pix().ToGrayMask8(grey);
  mask.Assign(grey);
}

// A command's change of the selection: opened with its undo copy, put back
// when the command ends (returns or throws) without having written its mask
// file.
class TSelectionChange {
 public:
  // opened_ records whether PushSelectionUndo succeeded; copying is deleted so the cancel cannot
  // run twice for one change.
  explicit TSelectionChange(TSelectionOps& ops) : ops_(ops), opened_(ops.PushSelectionUndo()) {}
  ~TSelectionChange() {
    if (opened_) ops_.CancelSelectionChange();
  }
  TSelectionChange(const TSelectionChange&) = delete;
  TSelectionChange& operator=(const TSelectionChange&) = delete;
  // False when the undo copy failed (it said why): the command changes nothing.
  explicit operator bool() const { return opened_; }

 private:
  TSelectionOps& ops_;
  bool opened_;
};

}  // namespace

bool FindMaskArrayBounds(const tmaskarray& cells, TRect& box) {
  bool any = false;
  // The box starts inverted (Left = width, Right = -1), so the first set cell fixes all four
  // sides, and Right and Bottom end inclusive. With no set cell the box stays inverted and false
  // is returned.
  box = TRect{cells.Width(), cells.Height(), -1, -1};
  for (int x = 0; x < cells.Width(); ++x) {
    const uint8_t* column = cells[x];
    for (int y = 0; y < cells.Height(); ++y) {
      if (!column[y]) continue;
      any = true;
      box.Left = std::min(box.Left, x);
      box.Right = std::max(box.Right, x);
      box.Top = std::min(box.Top, y);
      box.Bottom = std::max(box.Bottom, y);
    }
  }
  return any;
}

void RestoreOutsideSelectionCells(const tmaskarray& cells, const TBitmap& before, TBitmap& target,
                                  const TRect& workArea) {
  TRect r = workArea;
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  // The rectangle is cut to all three sizes, with Right and Bottom exclusive. Each pixel whose
  // cell is 0 gets its three bytes back from before, so only selected pixels keep the edit.
  r.Right = std::min({r.Right, before.Width(), target.Width(), cells.Width()});
  r.Bottom = std::min({r.Bottom, before.Height(), target.Height(), cells.Height()});
  for (int y = r.Top; y < r.Bottom; ++y) {
    const uint8_t* b = before.ScanLine(y);
    uint8_t* t = target.ScanLine(y);
    for (int x = r.Left; x < r.Right; ++x)
      if (!cells[x][y]) std::copy_n(b + size_t(x) * 3, 3, t + size_t(x) * 3);
  }
  target.Changed();
}

// --- The commands ---------------------------------------------------------------------------

TSelectionCommands::TSelectionCommands(TDocumentState& state, TSelectionOps& ops, TLayerOps& layers)
    : State(state), Ops(ops), Layers(layers) {}

std::string TSelectionCommands::MemoryFileName() const { return Ops.RunFolder() + kMaskMemoryFileName; }

// Without a mask file the result is an all-255 mask of the picture's size, with nothing selected.
void TSelectionCommands::LoadMaskSized(TBitmap& mask) const {
  if (Ops.MaskFileExists()) {
    LoadMaskPicture(Ops.MaskFileName(), mask);
    FitMaskSize(mask, State.PictureWidth, State.PictureHeight);
  } else {
    MakeGrayMask(mask, State.PictureWidth, State.PictureHeight, 255);
  }
}

bool TSelectionCommands::StoreMask(TBitmap& mask, uint8_t threshold) {
  // The cells are rebuilt only after the file is saved, so a failed save leaves the cells as they
  // were.
  if (!Ops.SaveMaskFile(mask)) return false;
  Ops.MaskArrayFromBitmap(mask, threshold);
  return true;
}

bool TSelectionCommands::LoadSelectionFile(const std::string& fileName, bool keep) {
  TBitmap mask;
  try {
    // An unreadable file returns false instead of throwing.
    LoadMaskPicture(fileName, mask);
  } catch (const std::exception&) {
    return false;
  }
  if (mask.Empty()) return false;
  ResampleMask(mask, State.PictureWidth, State.PictureHeight);
  // With keep, the mask is also written as the mask file; without it only the cells change.
  if (keep) return StoreMask(mask, kMaskThresholdLoaded);
  Ops.MaskArrayFromBitmap(mask, kMaskThresholdLoaded);
  return true;
}

bool TSelectionCommands::ImportSelectionPicture(const std::string& fileName, bool blackAndWhite) {
  TBitmap picture;
  LoadPictureIntoBitmap(picture, fileName);  // throws when the file cannot be read
  if (picture.Empty()) throw EInvalidGraphic("The picture is empty: " + fileName);
  picture.SetPixelFormat(pf24bit);
  // The guard opens after the picture has loaded, so a load that throws does so before any undo
  // copy is pushed.
  const TSelectionChange change(Ops);
  if (!change) return false;
  const int W = State.PictureWidth, H = State.PictureHeight;
  // Only larger pictures are resampled, to the picture's full size whatever their aspect; smaller
  // ones are stored at their own size.
  if (picture.Width() > W || picture.Height() > H) pixel_processing::ResampleLanczos3(picture, W, H);
  if (blackAndWhite) {
    TImagingProc proc(nullptr);
    proc.AutoUndo = false;
    proc.SetAttachedBitmap(&picture);
    proc.Threshold(TIERGB{127, 127, 127}, TIERGB{127, 127, 127}, TIERGB{0, 0, 0}, TIERGB{255, 255, 255});
    proc.SetAttachedBitmap(nullptr);
    picture.SetPixelFormat(pf24bit);
  } else {
    Pix().GrayscaleAverage(picture, 0, 0, picture.Width(), picture.Height());
  }
  // (R + G + B) div 3: a black-and-white import gives the levels 0, 85, 170, 255.
  Pix().ToGrayMask8(picture);
  return StoreMask(picture, kMaskThresholdImported);
}

// --- Undo ring -----------------------------------------------------------------------------

bool TSelectionCommands::CanUndoSelection() const {
  // Undo needs a step left, a position inside the ring 1..kSelectionUndoRing, and that slot's file
  // on disk.
  const int k = State.SelectionUndoPosition;
  return State.SelectionUndoSteps > 0 && k >= 1 && k <= kSelectionUndoRing && FileExists(Ops.UndoMaskFileName(k));
}

bool TSelectionCommands::CanRedoSelection() const {
  // Redo looks at the slot after the current position, as NextSelectionUndoSlot gives it.
  return State.SelectionRedoSteps > 0 &&
         FileExists(Ops.UndoMaskFileName(NextSelectionUndoSlot(State.SelectionUndoPosition)));
}

bool TSelectionCommands::UndoSelection() {
  if (!CanUndoSelection()) return false;
  // The counters move only after the mask and the undo file were swapped.
  if (!Ops.SwapMaskWithUndoFile(State.SelectionUndoPosition)) return false;
  // The way back ends at position 0: the ring is not walked round backwards.
  --State.SelectionUndoPosition;
  --State.SelectionUndoSteps;
  ++State.SelectionRedoSteps;
  // Changed is optional and is called only after a successful undo or redo.
  if (Ops.Changed) Ops.Changed();
  return true;
}

bool TSelectionCommands::RedoSelection() {
  if (!CanRedoSelection()) return false;
  const int k = NextSelectionUndoSlot(State.SelectionUndoPosition);
  if (!Ops.SwapMaskWithUndoFile(k)) return false;
  State.SelectionUndoPosition = k;
  ++State.SelectionUndoSteps;
  --State.SelectionRedoSteps;
  if (Ops.Changed) Ops.Changed();
  return true;
}

// --- Commands -----------------------------------------------------------------------------

void TSelectionCommands::SelectAll(bool add) {
  const TSelectionChange change(Ops);
  if (!change) return;
  // With add, the work area joins the current cells; otherwise the cells are cleared first.
  if (!add) Ops.ClearSelectionMask();
  tmaskarray& cells = State.SelectionMask;
  const TRect& wa = State.WorkArea;
  // Both edges included: one column and one row past the work area, at the
  // picture's edge into the cell array's spare column and row (the mask file
  // holds the picture's pixels only).
  const int x1 = std::min(wa.Right + 1, cells.Width());
  const int y1 = std::min(wa.Bottom + 1, cells.Height());
  // A work area (10, 20)-(110, 220) sets columns 10 to 110 and rows 20 to 220, both ends included,
  // unless the array is smaller.
  for (int x = std::max(0, wa.Left); x < x1; ++x) std::fill(cells[x] + std::max(0, wa.Top), cells[x] + y1, uint8_t(1));
  // If the file cannot be written, the work area is kept; otherwise it is reset to the whole
  // picture.
  if (!Ops.WriteSelectionFile(0)) return;
  State.WorkArea = Rect(0, 0, State.PictureWidth, State.PictureHeight);
}

void TSelectionCommands::InvertSelection() {
  const TSelectionChange change(Ops);
  if (!change) return;
  TBitmap mask;
  LoadMaskSized(mask);
  for (int y = 0; y < mask.Height(); ++y) {
    uint8_t* row = mask.ScanLine(y);
    // Each grey g becomes 255 - g, so full and no selection swap, and a weight of 100 becomes 155.
    for (int x = 0; x < mask.Width(); ++x) row[x] = uint8_t(255 - row[x]);
  }
  mask.Changed();
  StoreMask(mask, kMaskThresholdDefault);
}

bool TSelectionCommands::FeatherSelection(double radius) {
  TRect box;
  // Without a set cell the box is inverted, from the array's far corner to
  // (0, 0); whatever it then covers is blurred.
  if (!FindMaskArrayBounds(State.SelectionMask, box))
    box = TRect{State.SelectionMask.Width() - 1, State.SelectionMask.Height() - 1, 0, 0};
  const TSelectionChange change(Ops);
  if (!change) return false;
  // The blur reaches about 2.5 radii, so the box grows by that much on each side before being cut
  // to the picture; radius 4 adds 10 pixels.
  const double reach = 2.5 * radius;
  const int left = std::max(Round(box.Left - reach), 0);
  const int top = std::max(Round(box.Top - reach), 0);
  const int right = std::min(Round(box.Right + reach), State.PictureWidth - 1);
  const int bottom = std::min(Round(box.Bottom + reach), State.PictureHeight - 1);
  TBitmap mask;
  LoadMaskSized(mask);
  // A radius of 0 or less, or a box one column or row thick, skips the blur, but the mask is still
  // stored and the cells rebuilt.
  if (right > left && bottom > top && radius > 0) {
    // The rectangle's right and bottom edges are exclusive. The mask's grey is
    // blurred as it stands: the same as blurring its 24-bit grey copy, whose
    // three channels are equal, at a third of the work.
    std::vector<uint8_t*> rows(size_t(bottom - top));
    // Each row pointer starts at the box's left column, so the blur sees only the box; the same
    // rows serve as source and target.
    for (int y = top; y < bottom; ++y) rows[size_t(y - top)] = mask.ScanLine(y) + left;
    GaussianBlurRows(rows.data(), rows.data(), right - left, bottom - top, 1, radius);
    mask.Changed();
  }
  return StoreMask(mask, kMaskThresholdDefault);
}

void TSelectionCommands::FillSelectionHoles() {
  if (!State.SelectionActive) return;
  const TSelectionChange change(Ops);
  if (!change) return;
  TBitmap mask;
  LoadMaskSized(mask);
  TBEMask weights;
  weights.LoadFromBitmap(mask);
  // FillHoles runs on the inverted weights, and the second Invert restores the mask's sense before
  // saving.
  weights.Invert();
  weights.FillHoles();
  weights.Invert();
  weights.SaveToBitmap(mask);
  StoreMask(mask, kMaskThresholdDefault);
}

void TSelectionCommands::SelectByPictureProperty(int kind, const TBitmap& composite, TColor currentColor) {
  const TSelectionChange change(Ops);
  if (!change) return;
  const int W = composite.Width(), H = composite.Height();
  // Window sizes grow with the picture. A 1920 x 1080 composite gives 3000 / 650 = 4 for a and
  // 3000 / 400 = 7 for b, inside 1..6 and 2..8.
  const int a = std::min(6, std::max(1, (W + H) / 650));
  const int b = std::min(8, std::max(2, (W + H) / 400));
  TBEMask m;
  switch (kind) {
    case spContours: m.MakeContourMask(composite, 1); break;
    case spShadows: m.MakeShadowsMask(composite, a, true); break;
    case spHilights: m.MakeHighlightsMask(composite, a, true); break;
    case spShadesOfGray: m.MakeFromBrightness(composite, 1); break;
    case spRed: m.MakeFromColor(composite, RGB(255, 0, 0), true, true, 0.2); break;
    case spGreen: m.MakeFromColor(composite, RGB(0, 255, 0), true, true, 0.1); break;
    case spBlue: m.MakeFromColor(composite, RGB(0, 0, 255), true, true, 0.1); break;
    case spCyan: m.MakeFromColor(composite, RGB(0, 255, 255), true, true, 0.1); break;
    case spMagenta: m.MakeFromColor(composite, RGB(255, 0, 255), true, true, 0.1); break;
    case spYellow: m.MakeFromColor(composite, RGB(255, 255, 0), true, true, 0.1); break;
    case spCurrentColor: m.MakeFromColor(composite, currentColor, true, true, 0.15); break;
    case spMidtones: m.MakeMidtonesMask(composite, a, true); break;
    case spSaturation: m.MakeFromSaturation(composite, true); break;
    case spFlatAreas: m.MakeFlatAreasMask(composite, b, false); break;
    // An unknown kind returns before anything is stored, and the guard's destructor calls
    // CancelSelectionChange.
    default: return;
  }
  // Kinds whose value lies from spRed to spCurrentColor are blurred by 1.4.
  if (kind >= spRed && kind <= spCurrentColor) m.Blur(1.4);
  TBitmap mask;
  m.SaveToBitmap(mask);
  // The mask comes at the composite's size and is fitted to the picture's size before storing.
  FitMaskSize(mask, State.PictureWidth, State.PictureHeight);
  StoreMask(mask, kMaskThresholdDefault);
}

bool TSelectionCommands::SelectCurrentLayerMask() {
  const int n = State.CurrentImageLayer;
  // Layer numbers run from 1 to ImageLayerCount; anything else returns false.
  if (State.ImageLayerCount <= 0 || n <= 0 || n > State.ImageLayerCount) return false;
  TBitmap gray;
  Layers.LayerTransparencyToGray(gray, n);  // throws when the layer file cannot be read
  // The guard opens after the layer has been read, so a throw there comes before any undo copy.
  const TSelectionChange change(Ops);
  if (!change) return false;
  const TImageLayerInfo& info = State.ImageLayers[size_t(n)];
  TBitmap mask;
  MakeGrayMask(mask, State.PictureWidth, State.PictureHeight, 255);
  // The layer's grey is copied at its offset (info.X, info.Y), cut to the picture, and pixels
  // outside the layer stay 255. A layer at X = -5 is copied from its own column 5.
  const int x0 = std::max(0, info.X), x1 = std::min(mask.Width(), info.X + gray.Width());
  const int y0 = std::max(0, info.Y), y1 = std::min(mask.Height(), info.Y + gray.Height());
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = gray.ScanLine(y - info.Y);
    uint8_t* d = mask.ScanLine(y);
    for (int x = x0; x < x1; ++x) d[x] = s[x - info.X];
  }
  mask.Changed();
  return StoreMask(mask, kMaskThresholdDefault);
}

bool TSelectionCommands::FitToWorkArea() {
  const TRect wa = State.WorkArea;
  // The command needs a mask file and a non-empty work area.
  if (!Ops.MaskFileExists() || wa.IsEmpty()) return false;
  const TSelectionChange change(Ops);
  if (!change) return false;
  TBitmap mask;
  LoadMaskSized(mask);
  // The box of every pixel with any selection weight.
  int left = mask.Width(), top = mask.Height(), right = -1, bottom = -1;
  for (int y = 0; y < mask.Height(); ++y) {
    const uint8_t* row = mask.ScanLine(y);
    for (int x = 0; x < mask.Width(); ++x)
      if (row[x] != 255) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  }
  TBitmap crop;
  crop.Assign(mask);
  Pix().GrayToRGB24(crop);
  // Without any weighted pixel the whole mask is resampled; otherwise only its box is, with right
  // and bottom passed one past the last weighted pixel.
  if (right >= left) Pix().CropToRect(crop, left, top, right + 1, bottom + 1);
  // The box is stretched to the work area's size whatever its aspect, then placed at the work
  // area's top-left corner in a fresh all-255 mask, cut to the picture.
  pixel_processing::ResampleLanczos3(crop, wa.Width(), wa.Height());
  Pix().ToGrayMask8(crop);
  MakeGrayMask(mask, State.PictureWidth, State.PictureHeight, 255);
  const int x1 = std::min(mask.Width(), wa.Left + crop.Width());
  const int y1 = std::min(mask.Height(), wa.Top + crop.Height());
  for (int y = std::max(0, wa.Top); y < y1; ++y)
    for (int x = std::max(0, wa.Left); x < x1; ++x) mask.ScanLine(y)[x] = crop.ScanLine(y - wa.Top)[x - wa.Left];
  mask.Changed();
  return StoreMask(mask, kMaskThresholdFit);
}

bool TSelectionCommands::SaveToMemory() {
  if (!Ops.MaskFileExists()) return false;
  Ops.FileCopy1.SetSourceFile(Ops.MaskFileName());
  Ops.FileCopy1.SetTargetFile(MemoryFileName());
  const bool copied = Ops.FileCopy1.Copy();
  // MemorySaved is set whether or not the copy succeeded; the copy's result is returned.
  MemorySaved = true;
  return copied;
}

bool TSelectionCommands::MemoryExists() const { return FileExists(MemoryFileName()); }

bool TSelectionCommands::LoadFromMemory() {
  if (!MemoryExists()) return false;
  TBitmap probe;
  LoadMaskPicture(MemoryFileName(), probe);  // an unreadable file throws: nothing changes
  const TSelectionChange change(Ops);
  if (!change) return false;
  // keep = true writes the stored picture as the mask file as well as rebuilding the cells.
  return LoadSelectionFile(MemoryFileName(), true);
}

bool TSelectionCommands::SelectionPicture(TBitmap& picture) const {
  if (!Ops.MaskFileExists()) return false;
  TBitmap mask;
  LoadMaskPicture(Ops.MaskFileName(), mask);
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(mask.Width(), mask.Height());
  for (int y = 0; y < mask.Height(); ++y) {
    const uint8_t* s = mask.ScanLine(y);
    uint8_t* d = picture.ScanLine(y);
    // The picture shows the selection as white: grey 0, fully selected, becomes 255.
    for (int x = 0; x < mask.Width(); ++x, d += 3) d[0] = d[1] = d[2] = uint8_t(255 - s[x]);
  }
  picture.Changed();
  return true;
}

bool TSelectionCommands::SaveMaskAs(const std::string& fileName) const {
  if (!Ops.MaskFileExists() || fileName.empty()) return false;
  TBitmap mask;
  LoadMaskPicture(Ops.MaskFileName(), mask);
  // The file is replaced whole: a failed write keeps an older file.
  mask.SaveToFile(fileName);
  return true;
}

// --- Finishing operations ------------------------------------------------------------------

void TSelectionCommands::CombineDrawnSelection(int mode, TMemoryStream& shape) {
  const bool exists = Ops.MaskFileExists();
  // Mode 0 replaces the selection, 1 adds by taking the smaller grey, and 2 removes. With no mask
  // file, removing drops the drawn shape, and adding becomes replacing.
  if (!exists && mode == 2) {
    shape.Clear();
    return;
  }
  if (!exists && mode == 1) mode = 0;
  const TSelectionChange change(Ops);
  if (!change) {
    shape.Clear();
    return;
  }
  TBitmap mask;
  if (mode == 0) {
    MakeGrayMask(mask, State.PictureWidth, State.PictureHeight, 255);
  } else {
    LoadMaskSized(mask);
  }
  TBitmap drawn;
  // An empty stream leaves drawn empty, so the loop touches no pixel. The stream is cleared in
  // every case.
  if (shape.Size() > 0) StreamToBitmap(drawn, shape);
  shape.Clear();
  drawn.SetPixelFormat(pf24bit);
  const int w = std::min(mask.Width(), drawn.Width()), h = std::min(mask.Height(), drawn.Height());
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = drawn.ScanLine(y);
    uint8_t* m = mask.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // The shape inverted: 0 where it covers the pixel fully, 255 where it does not touch it.
      const int v = 255 - s[3 * x + 2];
      if (v >= 255) continue;
      if (mode == 2) {
        // The selected share 255 - m becomes the old share times v / 255.
        m[x] = uint8_t(255 - v + Round(v * m[x] / 255.0));
      } else {
        // Adding keeps the more selected of the two values: v = 40 over m = 200 gives 40.
        m[x] = uint8_t(std::min<int>(v, m[x]));
      }
    }
  }
  mask.Changed();
  StoreMask(mask, kMaskThresholdDefault);
}

void TSelectionCommands::MoveSelection(TPoint press, TPoint release) {
  const int dx = release.X - press.X, dy = release.Y - press.Y;
  // The file first: when it cannot be written the cells stay where they are.
  if (Ops.MaskFileExists()) {
    TBitmap old;
    LoadMaskPicture(Ops.MaskFileName(), old);
    TBitmap moved;
    MakeGrayMask(moved, old.Width(), old.Height(), 255);
    for (int y = 0; y < old.Height(); ++y) {
      // Each target pixel reads from the source shifted back by the offset. Pixels the move
      // uncovers stay 255, and those moved past the edge are lost.
      const int sy = y - dy;
      if (sy < 0 || sy >= old.Height()) continue;
      const uint8_t* s = old.ScanLine(sy);
      uint8_t* d = moved.ScanLine(y);
      for (int x = 0; x < old.Width(); ++x) {
        const int sx = x - dx;
        if (sx >= 0 && sx < old.Width()) d[x] = s[sx];
      }
    }
    moved.Changed();
    if (!Ops.SaveMaskFile(moved)) return;
  }
  const int W = State.PictureWidth, H = State.PictureHeight;
  tmaskarray& cells = State.SelectionMask;
  // The cell array may have a spare column and row beyond the picture, so up to (W + 1) x (H + 1)
  // cells are copied out as 0 or 1 before the array is cleared.
  const int cw = std::min(W + 1, cells.Width()), ch = std::min(H + 1, cells.Height());
  std::vector<uint8_t> copy(size_t(std::max(0, cw)) * size_t(std::max(0, ch)));
  for (int x = 0; x < cw; ++x)
    for (int y = 0; y < ch; ++y) copy[size_t(x) * size_t(ch) + size_t(y)] = cells[x][y] ? 1 : 0;
  Ops.ClearSelectionMask();
  // Only the picture's own W x H cells are written back; the spare column and row are not
  // refilled, and cells shifted from beyond the edge are dropped.
  for (int x = 0; x < std::min(W, cw); ++x) {
    const int sx = x - dx;
    if (sx < 0 || sx >= W) continue;
    for (int y = 0; y < std::min(H, ch); ++y) {
      const int sy = y - dy;
      if (sy >= 0 && sy < H) cells[x][y] = copy[size_t(sx) * size_t(ch) + size_t(sy)];
    }
  }
}
