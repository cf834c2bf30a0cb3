/*
 * Keeps each image layer's pixels in a BMP file in the run folder, while its attributes stay in
 * the image-layer table of the document state. TLayerOps builds every file path from the run
 * folder and the slot's current Name, then loads, saves and measures those files. It also creates,
 * names, selects and resizes layers. A new layer's file is written before its slot enters the
 * table, and selecting a layer updates the optional TLayersView in a fixed order: list, erase
 * tool, label, frames, change notice. An interactive resize ends in ApplyLayerResize, which calls
 * the owner's PushUndo and RefreshPicture callbacks.
 */
#include "app/image_layers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/program_folders.h"
#include "dialogs/resample32.h"
#include "pixel/bitmap_editor.h"
#include "pixel/pixlib.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

// Reads the four bytes least significant first; for example, 10 00 00 00 gives 16 and FF FF FF FF
// gives -1.
int32_t ReadInt32LE(const unsigned char* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

// An empty folder stays empty, so LayerFilePath then yields a bare relative file name.
std::string WithTrailingSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

// For example, folder "/tmp/run" and name "sky" give "/tmp/run/layer_sky.bmp".
std::string LayerFilePath(const std::string& runFolder, const std::string& name) {
  return WithTrailingSeparator(runFolder) + kLayerFilePrefix + name + ".bmp";
}

std::string CleanLayerName(const std::string& name) {
  std::string clean = name;
  for (char& c : clean)
    if (c != '\0' && std::strchr(kLayerNameForbiddenChars, c)) c = '_';
  // NUL bytes are skipped in the loop above and replaced here, because strchr with '\0' would
  // match the terminator of the forbidden set.
  std::replace(clean.begin(), clean.end(), '\0', '_');
  // The cut steps back past continuation bytes (10xxxxxx). For example, a 3-byte character at
  // bytes 199..201 has a continuation byte at 200, so the cut moves to 199 and the name keeps 199
  // bytes.
  if (clean.size() > kLayerNameMaxBytes) {
    size_t cut = kLayerNameMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;  // not inside a sequence
    clean.resize(cut);
  }
  return clean;
}

// Reads only the 26-byte start of the file: the "BM" signature, then the width at offset 18 and
// the height at offset 22. A file that cannot be opened fails the read and returns false. Width
// and height are written only on success.
bool ReadBmpFileSize(const std::string& fileName, int& width, int& height) {
  std::ifstream in(fileName, std::ios::binary);
  unsigned char header[26];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  if (header[0] != 'B' || header[1] != 'M') return false;
  const int32_t w = ReadInt32LE(header + 18);
  const int32_t h = ReadInt32LE(header + 22);
  // A negative height marks a top-down file. INT32_MIN is refused because its negation would
  // overflow.
  if (w < 0 || h == INT32_MIN) return false;
  width = w;
  height = h < 0 ? -h : h;
  return true;
}

std::string ShortLayerLabel(const std::string& text) {
  // Characters, not bytes: count UTF-8 sequence starts.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  // A text of 14 characters or fewer is returned whole. Otherwise, starts[12] is the byte where
  // the 13th character begins, so "abcdefghijklmno" (15 characters) becomes "abcdefghijkl..".
  if (starts.size() <= kLayerLabelMax) return text;
  return text.substr(0, starts[kLayerLabelKept]) + "..";
}

// --- TLayerOps ----------------------------------------------------------------

TLayerOps::TLayerOps(TDocumentState& state, TLayersView* view)
    : State(state), View(view), SmoothResampler([](TBitmap& b, int w, int h) { Resample32(b, w, h, Resample32Filters[kResample32Lanczos3]); }) {}

// SetRunFolder stores its folder with a trailing separator; the fallback adds one to
// InstanceTempFolder on every call.
std::string TLayerOps::RunFolder() const {
  return runFolder_.empty() ? WithTrailingSeparator(InstanceTempFolder) : runFolder_;
}

// The path follows the slot's Name at call time, so a slot whose Name changes points at a
// different file. An invalid slot gives an empty string.
std::string TLayerOps::LayerFileName(int n) const {
  if (!ValidImageLayerSlot(n)) return {};
  return LayerFilePath(RunFolder(), State.ImageLayers[size_t(n)].Name);
}

// The error_code overload reports a path that cannot be examined as absent instead of throwing.
bool TLayerOps::LayerFileExists(const std::string& name) const {
  std::error_code ec;
  return fs::is_regular_file(LayerFilePath(RunFolder(), name), ec);
}

// Only a 32-bit picture is converted to the side-by-side form; any other format is returned as
// loaded.
void TLayerOps::LoadLayerBitmap(bool toSideBySide, int n, TBitmap& bitmap) const {
  bitmap.LoadFromFile(LayerFileName(n));
  if (toSideBySide && bitmap.PixelFormat() == pf32bit) Pix().AlphaToSideBySide(bitmap);
}

void TLayerOps::SaveLayerBitmap(int n, TBitmap& bitmap) const { WriteLayerFile(LayerFileName(n), bitmap); }

// The conversion changes the caller's bitmap in place, so after the call it holds the 32-bit form.
void TLayerOps::WriteLayerFile(const std::string& fileName, TBitmap& bitmap) const {
  if (bitmap.PixelFormat() != pf32bit) Pix().SideBySideToAlpha(bitmap);
  bitmap.SaveToFile(fileName, kScratchFile);
}

// Only the file's header is read. On failure, width and height keep what the caller put there, and
// ApplyLayerResize relies on this.
bool TLayerOps::ReadLayerFileSize(int n, int& width, int& height) const {
  if (!ValidImageLayerSlot(n)) return false;
  return ReadBmpFileSize(LayerFileName(n), width, height);
}

// The file check applies only to the cleaned name; numbered candidates are checked against the
// table's names only. For example, if "sky" has a file and slot 2 is named "sky1", the result is
// "sky2". With at most lastSlot names to avoid, the loop ends by k = lastSlot + 1.
std::string TLayerOps::UniqueLayerName(const std::string& name, int lastSlot) const {
  const std::string clean = CleanLayerName(name);
  if (!LayerFileExists(clean)) return clean;
  if (lastSlot < 0) lastSlot = State.ImageLayerCount;
  lastSlot = std::min(lastSlot, kImageLayerSlots);
  for (int k = 1;; ++k) {
    const std::string candidate = clean + std::to_string(k);
    bool taken = false;
    for (int i = 1; i <= lastSlot && !taken; ++i) taken = State.ImageLayers[size_t(i)].Name == candidate;
    if (!taken) return candidate;
  }
}

// Only the table entry changes; no file is renamed here.
void TLayerOps::SetUniqueLayerName(int n, const std::string& name) {
  if (!ValidImageLayerSlot(n)) return;
  State.ImageLayers[size_t(n)].Name = UniqueLayerName(name);
}

bool TLayerOps::AddImageLayer(TBitmap& bitmap, int positionFrom, const std::string& name, bool* notWritten) {
  // Reset first so that a refusal, which returns false, leaves it false.
  if (notWritten) *notWritten = false;
  // Taken before MarkChanged so that a failed write can put both flags back.
  const bool wasSaved = State.PictureSaved, wasUnchanged = State.PictureUnchanged;
  State.MarkChanged();
  if (!State.CanCreateImageLayer()) return false;
  // The next free slot; the copy starts from whatever that slot holds, including its old Name.
  const int n = State.ImageLayerCount + 1;
  // The slot is built aside and taken into the table only once its file is
  // written: a layer whose file could not be made must leave no trace.
  TImageLayerInfo layer = State.ImageLayers[size_t(n)];
  // Slots 0..kImageLayerSlots lend their position. kLayerAtCurrentTextLayer uses the current text
  // layer's position, and any other value, such as -1, gives 0, 0.
  if (positionFrom >= 0 && positionFrom <= kImageLayerSlots) {
    layer.X = State.ImageLayers[size_t(positionFrom)].X;
    layer.Y = State.ImageLayers[size_t(positionFrom)].Y;
  } else if (positionFrom == kLayerAtCurrentTextLayer && ValidTextLayerSlot(State.CurrentTextLayer)) {
    layer.X = State.TextLayers[size_t(State.CurrentTextLayer)].X;
    layer.Y = State.TextLayers[size_t(State.CurrentTextLayer)].Y;
  } else {
    layer.X = layer.Y = 0;
  }
  // A 24-bit bitmap is the side-by-side form with colour in the left half, so a 200-pixel-wide
  // object gives a layer 100 wide.
  layer.Width = bitmap.PixelFormat() == pf24bit ? bitmap.Width() / 2 : bitmap.Width();
  layer.Height = bitmap.Height();
  layer.Transparency = 0;
  layer.BlendMode = 0;
  layer.Visible = true;
  // The new slot counts among the layers already, with the name it held.
  layer.Name = UniqueLayerName(name, n);
  try {
    // The path is built from layer.Name directly, because LayerFileName(n) would read the old Name
    // still in the table.
    WriteLayerFile(LayerFilePath(RunFolder(), layer.Name), bitmap);
  } catch (const EStreamError& e) {
    // The file write is atomic: nothing of it is left behind either.
    State.PictureSaved = wasSaved;
    State.PictureUnchanged = wasUnchanged;
    if (notWritten) *notWritten = true;
    MessageDlg(e.what(), mtError, mbOK);
    return false;
  }
  // The table changes only after the write succeeded. Because CurrentImageLayer is already n when
  // SetCurrentLayer runs, it sees no change and does not call CurrentLayerChanged.
  State.ImageLayers[size_t(n)] = layer;
  State.ImageLayerCount = n;
  State.CurrentImageLayer = n;
  if (View) View->LayerRowAdded(n);
  SetCurrentLayer(n);
  return true;
}

void TLayerOps::SetCurrentLayer(int n) {
  // For example, 7 with 3 layers becomes 3, and -1 becomes 0, the background.
  n = std::max(0, std::min(n, int(State.ImageLayerCount)));
  const int previous = State.CurrentImageLayer;
  // Stored before the view calls, so that the label and the erase tool read the new value.
  State.CurrentImageLayer = n;
  if (View) View->LayerListSynchronised(n);
  UpdateEraseLayerTool();
  UpdateLayerLabel();
  if (View) {
    View->LayerFramesChanged();
    if (n != previous) View->CurrentLayerChanged(previous, n);
  }
}

// The text page shows the current text layer's text, or nothing when there is none. Otherwise, the
// label shows the image layer's Name, or "Background" for slot 0.
std::string TLayerOps::LayerLabelText() const {
  std::string text;
  if (View && View->TextPageShown()) {
    if (State.TextLayerCount > 0 && ValidTextLayerSlot(State.CurrentTextLayer))
      text = State.TextLayers[size_t(State.CurrentTextLayer)].Text;
  } else if (State.CurrentImageLayer > 0 && State.CurrentImageLayer <= State.ImageLayerCount) {
    text = State.ImageLayers[size_t(State.CurrentImageLayer)].Name;
  } else {
    text = "Background";
  }
  return ShortLayerLabel(text);
}

void TLayerOps::UpdateLayerLabel() {
  if (View) View->LayerLabelChanged(LayerLabelText());
}

// The erase tool is enabled only with at least one layer and a current layer other than the
// background. The current tool is changed only while its button is pressed: it becomes 3 when
// enabled and 0 when not.
void TLayerOps::UpdateEraseLayerTool() {
  const bool enabled = State.ImageLayerCount > 0 && State.CurrentImageLayer > 0;
  if (!View) return;
  const bool pressed = View->EraseLayerToolPressed();
  View->EraseLayerToolEnabled(enabled);
  if (pressed) {
    State.CurrentTool = enabled ? 3 : 0;
    View->ToolSelected(State.CurrentTool);
  }
}

void TLayerOps::ResizeLayer(int n, int newWidth, int newHeight, bool smooth) {
  // Sizes below 1 and invalid slots are ignored, leaving the file as it was.
  if (!ValidImageLayerSlot(n) || newWidth < 1 || newHeight < 1) return;
  TBitmap picture;
  LoadLayerBitmap(false, n, picture);
  if (picture.PixelFormat() != pf32bit) picture.SetPixelFormat(pf32bit);
  // 32-bit format is forced before and after the resampler, so the saved file stays 32-bit
  // whatever the resampler returns.
  if (smooth && SmoothResampler) {
    SmoothResampler(picture, newWidth, newHeight);
    if (picture.PixelFormat() != pf32bit) picture.SetPixelFormat(pf32bit);
  } else {
    Tbitmapeditor().ResizeNearest(picture, newWidth, newHeight);  // all four bytes
  }
  SaveLayerBitmap(n, picture);
}

// RunFolder already ends with a separator or is empty, so plain concatenation gives the path.
std::string TLayerOps::LayerResizeTempFile() const { return RunFolder() + kLayerResizeTempName; }

void TLayerOps::ApplyLayerResize() {
  // Cleared and reported before any check, so an early return still ends the resize.
  LayerResizePending = false;
  if (View) View->LayerResizeFinished();
  const int n = State.CurrentImageLayer;
  if (n < 1 || n > State.ImageLayerCount) return;
  int w = State.ImageLayers[size_t(n)].Width, h = State.ImageLayers[size_t(n)].Height;
  // The target size is the file's current size, or the table's size when the header cannot be
  // read. It is taken before the revert copy overwrites the file.
  ReadLayerFileSize(n, w, h);
  std::error_code ec;
  // Writing the revert copy back first makes the undo step hold the unresized picture; the smooth
  // resize then starts from that copy.
  if (fs::exists(LayerResizeTempFile(), ec)) {
    TBitmap unresized;
    unresized.LoadFromFile(LayerResizeTempFile());
    if (unresized.PixelFormat() != pf32bit) unresized.SetPixelFormat(pf32bit);
    SaveLayerBitmap(n, unresized);
  }
  if (PushUndo) PushUndo(n);
  ResizeLayer(n, w, h, true);
  // The error_code overload makes a missing file no error.
  fs::remove(LayerResizeTempFile(), ec);
  if (RefreshPicture) RefreshPicture(true);
}

// Each grey byte is the pixel's fourth byte: (10, 20, 30, 128) gives 128, where 0 is opaque and
// 255 invisible.
void TLayerOps::LayerTransparencyToGray(TBitmap& gray, int n) const {
  TBitmap picture;
  LoadLayerBitmap(false, n, picture);
  if (picture.PixelFormat() != pf32bit) picture.SetPixelFormat(pf32bit);  // 24 -> 32: opaque
  const int w = picture.Width(), h = picture.Height();
  gray.SetPixelFormat(pf8bit);
  Pix().SetGrayPalette(gray);
  gray.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = picture.ScanLine(y);
    uint8_t* d = gray.ScanLine(y);
    for (int x = 0; x < w; ++x, s += 4) d[x] = s[3];
  }
  gray.Changed();
}

void TLayerOps::ComposeFileOverBackground(TBitmap& out, const std::string& fileName) const {
  // Without a background, out is left untouched.
  if (!State.Background) return;
  CopyBitmap(*State.Background, out);
  TBitmap picture;
  picture.LoadFromFile(fileName);
  int x = 0, y = 0;
  // The background or an out-of-range current layer places the picture at 0, 0.
  if (State.CurrentImageLayer > 0 && State.CurrentImageLayer <= State.ImageLayerCount) {
    x = State.ImageLayers[size_t(State.CurrentImageLayer)].X;
    y = State.ImageLayers[size_t(State.CurrentImageLayer)].Y;
  }
  Pix().DrawLayer(out, picture, 0, x, y, pbmNormal, false);
}

void TLayerOps::CopyBitmap(const TBitmap& source, TBitmap& target) {
  // Self-assignment is skipped.
  if (&source == &target) return;
  target.Assign(source);
}
