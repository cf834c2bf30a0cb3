/*
 * Builds fixed and image-derived palettes and maps 24-bit pixels onto them for colour reduction.
 * ReduceBitmapColors drives the flow: it reads the source as 24-bit rows through TDIBReader and
 * picks or computes a palette, using an octree quantizer for the quantize modes. It then chooses a
 * lookup that turns an RGB triple into an index and rewrites the triple to the chosen colour. A
 * dither engine walks each row in serpentine order, writing indices through TDIBWriter into an
 * 8-bit result. The Floyd-Steinberg engine keeps per-channel error rows, and the fast lookup
 * caches nearest matches per 15-bit colour key.
 */
#include "formats/color_reduction.h"

#include <algorithm>
#include <cstdlib>

using namespace gif_messages;

// --- Palettes ------------------------------------------------------------------------

const TPalette& StockDefaultPalette() {
  // Twenty entries; the halftone and Windows quantized palettes split them after the tenth,
  // putting the first ten at the start and the rest at the end.
  static const TPalette palette = {
      {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
      {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
      {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
      {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
  };
  return palette;
}

TPalette MakeNetscapePalette() {
  TPalette palette;
  // Index 36 r + 6 g + b holds (51 r, 51 g, 51 b), 216 entries, so r = g = b = 5 is index 215,
  // white; TNetscapeColorLookup relies on this order.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) palette.push_back({uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b), 0});
  return palette;
}

TPalette MakeGrayScalePalette() {
  TPalette palette;
  for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i), kPaletteNoCollapse});
  return palette;
}

TPalette MakeMonochromePalette() { return {{0, 0, 0, kPaletteNoCollapse}, {255, 255, 255, kPaletteNoCollapse}}; }

TPalette MakeWindowsGrayPalette() {
  TPalette palette;
  for (int v : {0, 128, 192, 255}) palette.push_back({uint8_t(v), uint8_t(v), uint8_t(v), kPaletteNoCollapse});
  return palette;
}

TPalette MakeWindowsHalftonePalette() {
  // The static colours framing a 6 x 6 x 6 cube and 20 greys between the
  // cube's grey steps: 256 entries.
  const TPalette& stock = StockDefaultPalette();
  TPalette palette(stock.begin(), stock.begin() + 10);
  const TPalette cube = MakeNetscapePalette();
  palette.insert(palette.end(), cube.begin(), cube.end());
  for (int i = 0; i < 20; ++i) {
    // Grey i is (255 (i + 1) + 10) / 21: i = 0 gives 12 and i = 19 gives 243, and with 10 + 216 +
    // 20 + 10 entries the palette has 256.
    const uint8_t v = uint8_t((255 * (i + 1) + 10) / 21);
    palette.push_back({v, v, v, 0});
  }
  palette.insert(palette.end(), stock.begin() + 10, stock.end());
  return palette;
}

// --- Row access ------------------------------------------------------------------------

namespace {

void CheckRowFormat(TPixelFormat format) {
  // Checked in the TDIB constructor, so no reader or writer of another format is ever built.
  if (format != pf1bit && format != pf4bit && format != pf8bit && format != pf24bit)
    throw GIFException(kUnsupportedPixelFormat);
}

}  // namespace

TDIB::TDIB(TBitmap& bitmap, TPixelFormat format) : bitmap_(bitmap), format_(format) { CheckRowFormat(format); }

TDIBReader::TDIBReader(TBitmap& bitmap, TPixelFormat format) : TDIB(bitmap, format) {
  // The caller's bitmap itself takes the format; an empty one simply has no
  // rows to read.
  bitmap.SetPixelFormat(format);
}

TDIBWriter::~TDIBWriter() {
  // Changed is signalled only if ScanRow prepared the bitmap at least once.
  if (made_) bitmap_.Changed();
}

// The first call checks and converts the bitmap; later calls only return rows.
uint8_t* TDIBWriter::ScanRow(int row) {
  if (!made_) {
    if (bitmap_.Empty()) throw GIFException(kBitmapNotValid);
    // Rows that are not written keep their pixels, converted to the format.
    if (bitmap_.PixelFormat() != format_) bitmap_.SetPixelFormat(format_);
    made_ = true;
  }
  return bitmap_.ScanLine(row);
}

void SetPixelFormatSafely(TBitmap& bitmap, TPixelFormat format) {
  if (format != pf8bit) {
    bitmap.SetPixelFormat(format);
    return;
  }
  // A fresh 8-bit block: the caller writes every pixel next, so converting
  // the old ones would be wasted work.
  TBitmap fresh(bitmap.Width(), bitmap.Height(), pf8bit);
  bitmap.TakeOver(fresh);
}

// --- Lookups ---------------------------------------------------------------------------

namespace {

// Keeps the top five bits of each channel, blue highest: (255, 0, 0) keys to 31 and (0, 0, 255) to
// 31744, out of 32768 keys.
constexpr int Key15(uint8_t r, uint8_t g, uint8_t b) { return (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3); }

constexpr uint32_t kNoColour = 0xFFFFFFFFu;

// Slot of a colour in the exact-colour table (10 bits of a multiplicative hash).
size_t ExactSlot(uint32_t rgb) { return size_t((rgb * 2654435761u) >> 22); }

}  // namespace

// At most 256 entries are used; the cache is seeded with the first entry of each 15-bit key, and
// an open-addressed table of 1024 slots holds exact colours, a duplicate colour keeping its first
// index.
TFastColorLookup::TFastColorLookup(const TPalette& palette)
    : TColorLookup(int(std::min<size_t>(palette.size(), 256))),
      palette_(palette.begin(), palette.begin() + colors_),
      cache_(32768, -1) {
  exactKeys_.fill(kNoColour);
  for (int i = 0; i < colors_; ++i) {
    const TPaletteEntry& e = palette_[size_t(i)];
    int16_t& slot = cache_[size_t(Key15(e.peRed, e.peGreen, e.peBlue))];
    // Once seeded, any other colour with this key maps to this entry without a search.
    if (slot < 0) slot = int16_t(i);
    const uint32_t rgb = uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
    // Linear probing wraps at 1024; at most 256 colours fill a quarter of the table, so a free
    // slot is always found.
    size_t h = ExactSlot(rgb);
    while (exactKeys_[h] != kNoColour && exactKeys_[h] != rgb) h = (h + 1) & 1023;
    if (exactKeys_[h] == kNoColour) {
      exactKeys_[h] = rgb;
      exactIndex_[h] = int16_t(i);
    }
  }
}

int TFastColorLookup::ExactEntry(uint32_t rgb) const {
  for (size_t h = ExactSlot(rgb);; h = (h + 1) & 1023) {
    if (exactKeys_[h] == rgb) return exactIndex_[h];
    // An empty slot ends the probe: entries are never removed, so the colour is absent.
    if (exactKeys_[h] == kNoColour) return -1;
  }
}

uint8_t TFastColorLookup::Lookup(uint8_t& red, uint8_t& green, uint8_t& blue) {
  // A palette colour is its own answer: pictures of few colours keep them
  // exactly, even where two of them share a 15-bit key.
  const int exact = ExactEntry(uint32_t(red) << 16 | uint32_t(green) << 8 | blue);
  if (exact >= 0) return uint8_t(exact);
  int16_t& slot = cache_[size_t(Key15(red, green, blue))];
  if (slot < 0) {
    // best starts above any sum of three channel differences (at most 765), so the first entry
    // always sets bestIndex; ties keep the lower index.
    int best = 196608, bestIndex = 0;
    for (int i = 0; i < colors_; ++i) {
      const TPaletteEntry& e = palette_[size_t(i)];
      const int d = std::abs(e.peRed - red) + std::abs(e.peGreen - green) + std::abs(e.peBlue - blue);
      if (d < best) {
        best = d;
        bestIndex = i;
      }
    }
    // Stored for the whole 15-bit key, so later colours sharing the key reuse the match found for
    // the first one seen.
    slot = int16_t(bestIndex);
  }
  const TPaletteEntry& e = palette_[size_t(slot)];
  red = e.peRed;
  green = e.peGreen;
  blue = e.peBlue;
  return uint8_t(slot);
}

uint8_t TNetscapeColorLookup::Lookup(uint8_t& red, uint8_t& green, uint8_t& blue) {
  // Adding 3 puts level boundaries at 48, 99, 150, 201 and 252: red 47 becomes 0, red 48 becomes
  // 51, and 255 stays at level 5.
  const int r = (red + 3) / 51, g = (green + 3) / 51, b = (blue + 3) / 51;
  red = uint8_t(51 * r);
  green = uint8_t(51 * g);
  blue = uint8_t(51 * b);
  return uint8_t(36 * r + 6 * g + b);
}

uint8_t TGrayScaleLookup::Lookup(uint8_t& red, uint8_t& green, uint8_t& blue) {
  // Weights 77, 150 and 29 sum to 256, so the shift divides by the total: white gives 255, and the
  // grey value is also its index.
  const uint8_t v = uint8_t((77 * red + 150 * green + 29 * blue) >> 8);
  red = green = blue = v;
  return v;
}

uint8_t TMonochromeLookup::Lookup(uint8_t& red, uint8_t& green, uint8_t& blue) {
  // With weights summing to 256 this tests a weighted mean above 127: (128, 128, 128) gives 32768
  // and is white, (127, 127, 127) gives 32512 and is black.
  const bool white = 77 * red + 150 * green + 29 * blue > 32512;
  red = green = blue = white ? 255 : 0;
  return white ? 1 : 0;
}

// --- Dither engines ----------------------------------------------------------------------

uint8_t TDitherEngine::DitherPixel(uint8_t& red, uint8_t& green, uint8_t& blue) {
  const uint8_t index = lookup_.Lookup(red, green, blue);
  // The column moves one step in the row's direction; ReduceBitmapColors ends the row when it
  // leaves 0 to width − 1.
  column_ += direction_;
  return index;
}

void TDitherEngine::NextRow() {
  // Flipping the direction and starting at the opposite end gives the serpentine walk.
  direction_ = -direction_;
  column_ = direction_ > 0 ? 0 : width_ - 1;
}

TFloydSteinbergEngine::TFloydSteinbergEngine(int width, TColorLookup& lookup) : TDitherEngine(width, lookup) {
  // width + 2 slots keep position_, which starts at width + 1 in reverse rows, and the slot read
  // one step ahead inside the vector.
  for (TChannel& c : channels_) c.errors.assign(size_t(width) + 2, 0);
}

// Errors are kept in sixteenths: the slot ahead plus the carried share, rounded by +8 before /16;
// value 100 with a sum of 40 wants 100 + 48 / 16 = 103.
int32_t TFloydSteinbergEngine::Want(TChannel& c, uint8_t value) const {
  // Integer division truncates toward zero, as the error sums may be negative.
  const int32_t wanted = value + (c.errors[size_t(position_ + direction_)] + c.carried + 8) / 16;
  // Clamping keeps the wanted value a byte for the lookup; the error then spreads from the clamped
  // value.
  return std::clamp(wanted, 0, 255);
}

void TFloydSteinbergEngine::Spread(TChannel& c, int32_t wanted, uint8_t chosen) const {
  const int32_t error = wanted - chosen;
  // The slot at the current position is final now: it gathers 3 × this error, 5 × the previous
  // pixel's and 1 × the one before, while carried passes 7 × this error to the next pixel.
  c.errors[size_t(position_)] = c.belowBehind + 3 * error;
  c.belowBehind = c.below + 5 * error;
  c.below = error;
  c.carried = 7 * error;
}

uint8_t TFloydSteinbergEngine::DitherPixel(uint8_t& red, uint8_t& green, uint8_t& blue) {
  const int32_t wr = Want(channels_[0], red), wg = Want(channels_[1], green), wb = Want(channels_[2], blue);
  red = uint8_t(wr);
  green = uint8_t(wg);
  blue = uint8_t(wb);
  const uint8_t index = TDitherEngine::DitherPixel(red, green, blue);
  Spread(channels_[0], wr, red);
  Spread(channels_[1], wg, green);
  Spread(channels_[2], wb, blue);
  position_ += direction_;
  return index;
}

void TFloydSteinbergEngine::NextRow() {
  for (TChannel& c : channels_) {
    // The last pixel's pending 5 and 1 shares go into the slot at the row's end before the running
    // sums are cleared.
    c.errors[size_t(position_)] = c.belowBehind;
    c.carried = c.below = c.belowBehind = 0;
  }
  TDitherEngine::NextRow();
  // Reverse rows start at width + 1, the top of the error slots.
  position_ = direction_ > 0 ? 0 : width_ + 1;
}

// --- Octree ----------------------------------------------------------------------------------

struct TColorQuantizer::TOctreeNode {
  bool leaf = false;
  int64_t pixelCount = 0;
  int64_t redSum = 0, greenSum = 0, blueSum = 0;
  std::array<std::unique_ptr<TOctreeNode>, 8> children;
  // Chains the inner nodes of one level into the list whose head reducible_ holds for that level.
  TOctreeNode* nextReducible = nullptr;
};

// At least one colour and between 1 and 8 levels, so colorBits_ bounds both the tree depth and the
// per-level lists.
TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : maxColors_(std::max(1, maxColors)), colorBits_(std::clamp(colorBits, 1, 8)) {
  root_ = std::make_unique<TOctreeNode>();
  reducible_[0] = root_.get();
}

TColorQuantizer::~TColorQuantizer() = default;

void TColorQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue) {
  TOctreeNode* node = root_.get();
  // Each level takes the next bit of red, green and blue, most significant first: at level 0,
  // (200, 100, 50) gives child 4. The walk stops at a leaf, so a colour under a merged node adds
  // to it.
  for (int level = 0; !node->leaf && level < colorBits_; ++level) {
    const int shift = 7 - level;
    const int index = ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
    std::unique_ptr<TOctreeNode>& child = node->children[size_t(index)];
    if (!child) {
      child = std::make_unique<TOctreeNode>();
      // Nodes at depth colorBits_ are leaves and count as colours; shallower new nodes join the
      // head of their level's reducible list.
      if (level + 1 == colorBits_) {
        child->leaf = true;
        ++leafCount_;
      } else {
        child->nextReducible = reducible_[size_t(level + 1)];
        reducible_[size_t(level + 1)] = child.get();
      }
    }
    node = child.get();
  }
  ++node->pixelCount;
  node->redSum += red;
  node->greenSum += green;
  node->blueSum += blue;
  while (leafCount_ > maxColors_) ReduceTree();
}

void TColorQuantizer::ReduceTree() {
  // Takes the deepest non-empty list, searching from colorBits_ − 1 upwards, with level 0 holding
  // the root.
  int level = colorBits_ - 1;
  while (level > 0 && !reducible_[size_t(level)]) --level;
  TOctreeNode* node = reducible_[size_t(level)];
  if (!node) {
    leafCount_ = std::min(leafCount_, maxColors_);  // nothing left to merge
    return;
  }
  // Unlinked first, so that the node, which is about to become a leaf, is never merged twice.
  reducible_[size_t(level)] = node->nextReducible;
  int children = 0;
  for (auto& child : node->children) {
    if (!child) continue;
    node->pixelCount += child->pixelCount;
    node->redSum += child->redSum;
    node->greenSum += child->greenSum;
    node->blueSum += child->blueSum;
    child.reset();
    ++children;
  }
  node->leaf = true;
  // A node with three children turns three leaves into one, so the count falls by 2.
  leafCount_ -= children - 1;
}

void TColorQuantizer::ProcessImage(TDIBReader& reader) {
  TBitmap& bitmap = reader.Bitmap();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* p = reader.ScanRow(y);
    // Rows are 24-bit and stored blue, green, red, so p[2] is red.
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) AddColor(p[2], p[1], p[0]);
  }
}

// Depth-first, with children pushed from 7 to 0 so that child 0 comes off first; each leaf yields
// the mean of its pixels, and a leaf with no pixels yields black.
TPalette TColorQuantizer::Colors() const {
  TPalette colors;
  std::vector<const TOctreeNode*> stack{root_.get()};
  while (!stack.empty()) {
    const TOctreeNode* node = stack.back();
    stack.pop_back();
    if (node->leaf) {
      if (node->pixelCount == 0)
        colors.push_back({0, 0, 0, 0});
      else
        colors.push_back({uint8_t(node->redSum / node->pixelCount), uint8_t(node->greenSum / node->pixelCount),
                          uint8_t(node->blueSum / node->pixelCount), 0});
      continue;
    }
    for (int i = 7; i >= 0; --i)
      if (node->children[size_t(i)]) stack.push_back(node->children[size_t(i)].get());
  }
  return colors;
}

TPalette MakeQuantizedPalette(TDIBReader& reader, int colors, int colorBits, bool windows) {
  // The Windows variant quantizes to 236 colours, leaving room for the 20 stock colours: 10 + 236
  // + 10 = 256.
  TColorQuantizer quantizer(windows ? 236 : colors, colorBits);
  quantizer.ProcessImage(reader);
  TPalette found = quantizer.Colors();
  if (!windows) {
    // Padded with black, or cut, to exactly colors entries; a negative count gives an empty
    // palette.
    found.resize(size_t(std::max(colors, 0)), TPaletteEntry{0, 0, 0, 0});
    return found;
  }
  found.resize(236, TPaletteEntry{0, 0, 0, 0});
  const TPalette& stock = StockDefaultPalette();
  TPalette palette(stock.begin(), stock.begin() + 10);
  palette.insert(palette.end(), found.begin(), found.end());
  palette.insert(palette.end(), stock.begin() + 10, stock.end());
  return palette;
}

TPalette MakeOptimizedPalette(TBitmap& bitmap, int colors, int colorBits, bool windows) {
  TDIBReader reader(bitmap, pf24bit);
  return MakeQuantizedPalette(reader, colors, colorBits, windows);
}

// --- Reduction ----------------------------------------------------------------------------------

std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap& source, uint8_t reductionMode, uint8_t ditherMode,
                                            int colorReductionBits) {
  auto result = std::make_unique<TBitmap>();
  if (reductionMode == rmNone) {
    // rmNone copies the source and gives it 24-bit pixels; nothing is quantized.
    result->Assign(source);
    result->SetPixelFormat(pf24bit);
    return result;
  }
  // A palette of more than 256 entries does not fit an 8-bit picture, and
  // the shift would overflow.
  if (reductionMode == rmQuantize && (colorReductionBits < 0 || colorReductionBits > 8))
    throw GIFException(kInvalidBitsPerPixel);

  const int width = source.Width(), height = source.Height();
  // A large result is sized while it is 1 bit deep: its first pixel block is
  // dropped at once for the 8-bit one.
  if (int64_t(width) * height > 500000) result->SetPixelFormat(pf1bit);
  result->SetSize(width, height);
  SetPixelFormatSafely(*result, pf8bit);
  TDIBReader reader(source, pf24bit);
  TPalette palette;
  switch (reductionMode) {
    case rmWindows20: palette = StockDefaultPalette(); break;
    case rmWindows256: palette = MakeWindowsHalftonePalette(); break;
    case rmWindowsGray: palette = MakeWindowsGrayPalette(); break;
    case rmMonochrome: palette = MakeMonochromePalette(); break;
    case rmGrayScale: palette = MakeGrayScalePalette(); break;
    case rmNetscape: palette = MakeNetscapePalette(); break;
    // colorReductionBits 4 asks for 1 << 4 = 16 colours, and 0 asks for one.
    case rmQuantize: palette = MakeQuantizedPalette(reader, 1 << colorReductionBits, 8, false); break;
    case rmQuantizeWindows: palette = MakeQuantizedPalette(reader, 256, 8, true); break;
    default: return result;  // an unknown mode: the picture is sized, nothing more
  }
  result->SetPalette(PaletteToQuads(palette));

  std::unique_ptr<TColorLookup> lookup;
  switch (reductionMode) {
    case rmMonochrome: lookup = std::make_unique<TMonochromeLookup>(); break;
    case rmGrayScale: lookup = std::make_unique<TGrayScaleLookup>(); break;
    case rmNetscape: lookup = std::make_unique<TNetscapeColorLookup>(); break;
    // The three modes above compute indexes directly; every other palette goes through the
    // nearest-match lookup.
    default: lookup = std::make_unique<TFastColorLookup>(palette); break;
  }
  // For the fast lookup a count of 0 means an empty palette, so no index could be written.
  if (lookup->Colors() == 0) return result;
  std::unique_ptr<TDitherEngine> engine;
  if (ditherMode == dmFloydSteinberg)
    engine = std::make_unique<TFloydSteinbergEngine>(width, *lookup);
  else if (ditherMode == dmNearest)
    engine = std::make_unique<TDitherEngine>(width, *lookup);
  else
    return result;  // an unknown dither mode: palette given, pixels not written

  // Rows run alternately left to right and right to left for both engines;
  // the cache of the fast lookup and the error rows make each pixel depend
  // on the ones before it, so the walk stays on one thread.
  TDIBWriter writer(*result, pf8bit);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = reader.ScanRow(y);
    uint8_t* dst = writer.ScanRow(y);
    // The engine owns the column: x is read back after each pixel, and the row ends once it leaves
    // 0 to width − 1, in either direction.
    for (int x = engine->Column(); x >= 0 && x < width; x = engine->Column()) {
      const uint8_t* s = src + 3 * x;
      // The lookup may rewrite these copies; only the returned index is stored.
      uint8_t blue = s[0], green = s[1], red = s[2];
      dst[x] = engine->DitherPixel(red, green, blue);
    }
    engine->NextRow();
  }
  return result;
}
