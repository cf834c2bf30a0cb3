/*
 * Draws, measures and edits the text layers held in the document state's 1-based TextLayers table.
 * TextLayerBoxSize measures a layer's box on a scratch canvas and checks the picture limit before
 * and after each step that can enlarge it. DrawTextLayerInfo, TextLayerObject and
 * MergeWithCurrentImageLayer each measure first and draw nothing when that check fails. The
 * commands keep slots 1..TextLayerCount filled, leave CurrentTextLayer at 0 or inside that range,
 * and call MarkChanged after every change they make. A merge into an image layer reads and writes
 * that layer's double-width bitmap through TLayerOps.
 */
#include "app/text_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/selection_commands.h"
#include "dialogs/text_layer_dialogs.h"
#include "pixel/pixlib.h"
#include "platform/limits.h"
#include "platform/ui/message_box.h"

namespace {

// Font sizes past this are not measured: any text drawn with them would
// exceed the picture limit anyway.
constexpr int kLargestMeasuredFont = 30000;

// Passes only the arguments that differ between callers; mode is the antialias mode, and
// transparency is a fraction, so 0 draws fully opaque.
void Render(TBitmap& picture, const TTextLayerInfo& t, int mode, TColor color, int x, int y, double transparency) {
  Pix().RenderTextLayer(picture, mode, true, t.Text, t.FontName, t.FontStyle, color, x, y, t.FontHeight, t.FontWidth,
                        t.Angle, t.WaveAmplitude, t.WavePeriod, transparency);
}

// With count 3, current 0 and current 4 are both refused, and an empty table refuses any index.
bool CurrentTextLayerValid(const TDocumentState& s) {
  return s.TextLayerCount > 0 && s.CurrentTextLayer >= 1 && s.CurrentTextLayer <= s.TextLayerCount;
}

// The message ends with the layer's own text after the fixed prefix.
void TooLarge(const TTextLayerInfo& t) { MessageDlg(std::string(kTextBoxTooLargeMessage) + t.Text, mtError, mbOK); }

}  // namespace

// The box is measured before anything is drawn. A layer past the limit keeps its earlier BoxWidth
// and BoxHeight. Transparency is stored as a percentage: 40 is drawn as 0.4.
void DrawTextLayerInfo(TBitmap& picture, TTextLayerInfo& t, int antialiasMode) {
  int w = 0, h = 0;
  if (!TextLayerBoxSize(t, w, h)) return;  // a box past the limit is not drawn
  Pix().DrawTextLayer(picture, w, h, antialiasMode, true, t.Text, t.FontName, t.FontStyle, t.Color, t.X, t.Y,
                      t.FontHeight, t.FontWidth, t.Angle, t.WaveAmplitude, t.WavePeriod, t.Transparency / 100.0);
  t.BoxWidth = w;
  t.BoxHeight = h;
}

// The margin is twice the wave amplitude, with a negative amplitude counted as 0, plus 4.
// Amplitude 10 gives 24, and a flat line gives 4.
bool TextLayerBoxSize(const TTextLayerInfo& t, int& width, int& height) {
  const int64_t margin = 2 * int64_t(std::max(t.WaveAmplitude, 0)) + 4;
  // Each check uses twice the width because the object picture built from this box is two boxes
  // wide (colour half plus transparency half).
  if (!PictureSizeAllowed(2 * margin, margin)) return false;
  // Negative font sizes are bounded by their magnitude, so no font past the bound is ever created.
  if (std::abs(t.FontHeight) > kLargestMeasuredFont || std::abs(t.FontWidth) > kLargestMeasuredFont) return false;
  // The 1x1 bitmap serves only as a canvas to measure on; nothing is drawn into it.
  TBitmap work(1, 1, pf24bit);
  TCanvas& c = work.Canvas();
  c.Font.Name = t.FontName;
  c.Font.Style = t.FontStyle;
  Pix().SetRotatedFont(c, 0, t.FontHeight, t.FontWidth, false, c.Font);
  // The width includes one trailing blank. The height is the text height times 1.14, rounded: text
  // height 50 gives 57, plus margin 24 gives 81.
  int64_t w = int64_t(c.TextWidth(t.Text + " ")) + margin;
  int64_t h = int64_t(Round(c.TextHeight(t.Text) * 1.14)) + margin;
  if (!PictureSizeAllowed(2 * w, h)) return false;
  // A turned box is replaced by the rotated bounds, and the origin offsets are dropped. The box is
  // checked again because turning can enlarge it.
  if (t.Angle != 0) {
    int bw = 0, bh = 0, ox = 0, oy = 0;
    Pix().RotatedTextBounds(t.Angle, int(w), int(h), bw, bh, ox, oy);
    w = bw, h = bh;
    if (!PictureSizeAllowed(2 * w, h)) return false;
  }
  width = int(w);
  height = int(h);
  return true;
}

TTextLayerCommands::TTextLayerCommands(TDocumentState& state, TLayerOps& layers) : State(state), Layers(layers) {}

// The slot is reset to defaults before it is filled, so nothing from an earlier occupant survives.
// The wave is always flat and the colour is the current colour, whatever the values carry.
bool TTextLayerCommands::AddTextLayer(const TTextLayerValues& v) {
  if (!State.CanCreateTextLayer()) return false;
  // The pre-increment makes the count equal to the new slot's index: with 2 layers the new one is
  // slot 3.
  const int n = ++State.TextLayerCount;
  State.CurrentTextLayer = n;
  TTextLayerInfo& t = State.TextLayers[size_t(n)];
  t = TTextLayerInfo{};
  t.X = v.X;
  t.Y = v.Y;
  t.Transparency = v.Transparency;
  t.Visible = true;
  t.Angle = v.Angle;
  t.WaveAmplitude = 0;
  t.WavePeriod = 0;
  t.Text = v.Text;
  t.FontName = v.FontName;
  t.FontStyle = uint8_t(v.FontStyle);
  t.FontHeight = v.FontHeight;
  t.FontWidth = v.FontWidth;
  t.Color = State.CurrentColor;
  State.MarkChanged();
  return true;
}

// The copy goes to the end of the table (the front, as BringToFront shows), not directly after its
// original, and becomes current.
bool TTextLayerCommands::DuplicateTextLayer() {
  if (!State.CanDuplicateTextLayer()) return false;
  // Without a current text layer there is nothing to copy.
  if (!CurrentTextLayerValid(State)) return false;
  const int n = ++State.TextLayerCount;
  State.TextLayers[size_t(n)] = State.TextLayers[size_t(State.CurrentTextLayer)];
  State.CurrentTextLayer = n;
  State.MarkChanged();
  return true;
}

// Rows r+1..count shift down one and the freed last slot is cleared. With count 3 and r = 2, row 3
// moves to 2, slot 3 is emptied, the count becomes 2 and layer 1 becomes current.
bool TTextLayerCommands::DeleteTextLayer(int r) {
  if (r < 1 || r > State.TextLayerCount) return false;
  for (int i = r; i < State.TextLayerCount; ++i) State.TextLayers[size_t(i)] = State.TextLayers[size_t(i + 1)];
  State.TextLayers[size_t(State.TextLayerCount)] = TTextLayerInfo{};
  --State.TextLayerCount;
  // The row above becomes current; after the first row the new first row
  // is, and with no layer left none is.
  State.CurrentTextLayer = r > 1 ? r - 1 : (State.TextLayerCount > 0 ? 1 : 0);
  State.MarkChanged();
  return true;
}

// This is a swap, not a move: with 4 layers and current 2, the layer from row 4 goes to row 2. It
// is refused when the current layer is already last.
bool TTextLayerCommands::BringToFront() {
  if (!CurrentTextLayerValid(State) || State.CurrentTextLayer >= State.TextLayerCount) return false;
  std::swap(State.TextLayers[size_t(State.CurrentTextLayer)], State.TextLayers[size_t(State.TextLayerCount)]);
  State.CurrentTextLayer = State.TextLayerCount;
  State.MarkChanged();
  return true;
}

// This is also a swap: the former first layer takes the current layer's row. It is refused when
// the current layer is already first.
bool TTextLayerCommands::SendToBack() {
  if (!CurrentTextLayerValid(State) || State.CurrentTextLayer < 2) return false;
  std::swap(State.TextLayers[size_t(State.CurrentTextLayer)], State.TextLayers[1]);
  State.CurrentTextLayer = 1;
  State.MarkChanged();
  return true;
}

// The object is 2w by h. The left half is colour and the right half is shape, where white means
// transparent. Both halves start white.
bool TTextLayerCommands::TextLayerObject(int n, TBitmap& object) {
  if (n < 1 || n > State.TextLayerCount) return false;
  const TTextLayerInfo& t = State.TextLayers[size_t(n)];
  int w = 0, h = 0;
  if (!TextLayerBoxSize(t, w, h)) {
    TooLarge(t);
    return false;
  }
  object.SetPixelFormat(pf24bit);
  object.SetSize(2 * w, h);
  // Each pixel takes three bytes at 24 bits, so a row of the double-width object is 2w*3 bytes.
  for (int y = 0; y < h; ++y) std::fill_n(object.ScanLine(y), size_t(2 * w) * 3, uint8_t(255));
  object.Changed();
  // The letters in black on the right (the transparency half: white is
  // transparent); the colour half takes the flat colour wherever they reach.
  TBitmap shape(w, h, pf24bit);
  for (int y = 0; y < h; ++y) std::fill_n(shape.ScanLine(y), size_t(w) * 3, uint8_t(255));
  // The shape is drawn opaque in black at the origin, so the letters' coverage, antialiasing
  // included, is held in how far each pixel falls from white.
  Render(shape, t, State.TextAntialiasMode, clBlack, 0, 0, 0);
  // The colour bytes are in blue, green, red order, the order in which the scan-line pixels are
  // written.
  const uint8_t c[3] = {uint8_t(GetBValue(t.Color)), uint8_t(GetGValue(t.Color)), uint8_t(GetRValue(t.Color))};
  for (int y = 0; y < h; ++y) {
    uint8_t* out = object.ScanLine(y);
    const uint8_t* s = shape.ScanLine(y);
    std::copy_n(s, size_t(w) * 3, out + size_t(w) * 3);
    // The colour half is flat: the antialiasing lives in the transparency half.
    for (int x = 0; x < w; ++x)
      if (s[size_t(x) * 3 + 2] != 255) std::copy_n(c, 3, out + size_t(x) * 3);
  }
  object.Changed();
  return true;
}

// Without a valid current image layer, the text is merged into the background. The box is measured
// only to refuse text past the limit.
bool TTextLayerCommands::MergeWithCurrentImageLayer() {
  if (!CurrentTextLayerValid(State) || !State.Background) return false;
  const TTextLayerInfo& t = State.TextLayers[size_t(State.CurrentTextLayer)];
  int bw = 0, bh = 0;
  if (!TextLayerBoxSize(t, bw, bh)) {
    TooLarge(t);
    return false;
  }
  const double transparency = t.Transparency / 100.0;
  const int L = State.CurrentImageLayer;
  // The work area is clipped to the background, so its edges never lie outside the picture.
  const TRect wa = IntersectRect(State.WorkArea, TRect{0, 0, State.Background->Width(), State.Background->Height()});
  // A copy of the background is taken before the render so that pixels outside the work area, and
  // then outside the selection, can be put back from it.
  if (State.ImageLayerCount == 0 || L <= 0 || L > State.ImageLayerCount) {
    TBitmap& bg = *State.Background;
    TBitmap before;
    before.Assign(bg);
    before.SetPixelFormat(pf24bit);
    Render(bg, t, State.TextAntialiasMode, t.Color, t.X, t.Y, transparency);
    // The restore outside the rectangle runs only when the work area is smaller than the whole
    // picture.
    if (wa.Left > 0 || wa.Top > 0 || wa.Right < bg.Width() || wa.Bottom < bg.Height())
      Pix().CopyOutsideRect(bg, before, wa);
    if (State.SelectionActive) RestoreOutsideSelectionCells(State.SelectionMask, before, bg, wa);
    bg.Changed();
    State.MarkChanged();
    return true;
  }
  // The layer bitmap is two boxes wide. Only its left (colour) half is merged, and the text is
  // drawn offset by the layer's position, so picture coordinates map to layer columns.
  const TImageLayerInfo& info = State.ImageLayers[size_t(L)];
  TBitmap layer;
  Layers.LoadLayerBitmap(true, L, layer);
  layer.SetPixelFormat(pf24bit);
  // A layer bitmap 400 pixels wide has a colour half of 200 columns. Rendering touches the full
  // bitmap copy, but only the first lw columns are read back.
  const int lw = layer.Width() / 2, lh = layer.Height();
  TBitmap rendered;
  rendered.Assign(layer);
  Render(rendered, t, State.TextAntialiasMode, t.Color, t.X - info.X, t.Y - info.Y, transparency);
  TBitmap mask;
  const bool selection = State.SelectionActive;
  if (selection) {
    TSelectionOps ops(State);
    // The mask is indexed in picture coordinates, one byte per pixel: row py, column px.
    LoadMaskPicture(ops.MaskFileName(), mask);
  }
  for (int y = 0; y < lh; ++y) {
    const int py = y + info.Y;
    if (py < wa.Top || py >= wa.Bottom) continue;
    const uint8_t* r = rendered.ScanLine(y);
    uint8_t* l = layer.ScanLine(y);
    const uint8_t* m = selection && py < mask.Height() ? mask.ScanLine(py) : nullptr;
    for (int x = 0; x < lw; ++x) {
      const int px = x + info.X;
      if (px < wa.Left || px >= wa.Right) continue;
      const size_t i = size_t(x) * 3;
      if (!selection) {
        std::copy_n(r + i, 3, l + i);
      } else {
        // A mask value of 255 keeps the layer pixel and 0 takes the rendered one. For r = 200, l =
        // 100 and mv = 51, the result is (200*204 + 100*51)/255 = 180. Pixels beyond the mask's
        // size count as 255 and are kept.
        const int mv = m && px < mask.Width() ? m[px] : 255;
        for (int k = 0; k < 3; ++k) l[i + k] = uint8_t((r[i + k] * (255 - mv) + l[i + k] * mv) / 255);
      }
    }
  }
  layer.Changed();
  // The merged layer is written back through TLayerOps; the rendered copy is discarded.
  Layers.SaveLayerBitmap(L, layer);
  State.MarkChanged();
  return true;
}
