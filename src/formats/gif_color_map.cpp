/*
 * Keeps a GIF colour table of up to 256 RGB entries in a fixed array, with a count and a separate
 * capacity figure, and converts it to and from palettes, quads and the three-bytes-per-entry
 * stream layout. Every change to the entries ends in ColorsChanged, which the global and local
 * subclasses use to drop the palette cached by their image or frame. SortByUse counts pixel uses,
 * reorders the entries through SortEntries, and renumbers the pixels and transparent index of the
 * affected frames with the returned old-to-new map.
 */
#include "formats/gif_color_map.h"

#include <algorithm>
#include <numeric>

#include "formats/gif_extensions.h"
#include "formats/gif_image.h"
#include "platform/streams.h"

using namespace gif_messages;

// Quads store blue, green, red, then a reserved 0; the palette flags are dropped.
std::vector<TRGBQuad> PaletteToQuads(const TPalette& palette) {
  std::vector<TRGBQuad> quads;
  quads.reserve(palette.size());
  for (const TPaletteEntry& e : palette) quads.push_back(TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0});
  return quads;
}

// The reverse conversion; each entry gets flag 0.
TPalette QuadsToPalette(const std::vector<TRGBQuad>& quads) {
  TPalette palette;
  palette.reserve(quads.size());
  for (const TRGBQuad& q : quads) palette.push_back(TPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
  return palette;
}

// Self-assignment returns before ColorsChanged. The whole 256-entry array is copied, not only the
// first count entries.
void TGIFColorMap::Assign(const TGIFColorMap& source) {
  if (&source == this) return;
  entries_ = source.entries_;
  capacity_ = source.capacity_;
  count_ = source.count_;
  optimized_ = source.optimized_;
  ColorsChanged();
}

// Any edit breaks the use order, so optimized_ is cleared.
void TGIFColorMap::SetColor(int index, TColor color) {
  if (index < 0 || index >= count_) throw GIFException(kInvalidColorIndex);
  entries_[size_t(index)] = TGIFColor{GetRValue(color), GetGValue(color), GetBValue(color)};
  optimized_ = false;
  ColorsChanged();
}

// Capacity is bookkeeping only, because entries_ always has 256 slots. Sizes round up to 16, then
// to multiples of 32, capped at 256: 17 gives 32, 40 gives 64, 250 gives 256.
void TGIFColorMap::MakeRoom(int needed) {
  if (needed < capacity_) return;
  int capacity = needed <= 16 ? 16 : (needed + 31) / 32 * 32;
  capacity_ = std::min(capacity, kMaxColors);
}

int TGIFColorMap::FindColor(TColor color) const {
  const TGIFColor c{GetRValue(color), GetGValue(color), GetBValue(color)};
  // With duplicate colours, a sorted table answers the most-used copy (first); any other answers
  // the newest (last).
  if (optimized_) {
    for (int i = 0; i < count_; ++i)
      if (entries_[size_t(i)] == c) return i;
  } else {
    for (int i = count_ - 1; i >= 0; --i)
      if (entries_[size_t(i)] == c) return i;
  }
  return -1;
}

int TGIFColorMap::AddOrFindColor(TColor color) {
  const int found = FindColor(color);
  if (found >= 0) return found;
  // The overflow check comes before any change, so a full table is left as it was.
  if (count_ >= kMaxColors) throw GIFException(kColorTableOverflow);
  MakeRoom(count_ + 1);
  entries_[size_t(count_)] = TGIFColor{GetRValue(color), GetGValue(color), GetBValue(color)};
  ++count_;
  optimized_ = false;
  ColorsChanged();
  return count_ - 1;
}

void TGIFColorMap::ImportPalette(const TPaletteHandle& palette) {
  if (!palette) {
    Clear();
    return;
  }
  ImportPalette(*palette);
}

void TGIFColorMap::ImportPalette(const TPalette& palette) {
  Clear();
  // Longer palettes are cut to 256 entries; their flags are ignored.
  const int n = std::min<int>(int(palette.size()), kMaxColors);
  if (n == 0) return;
  MakeRoom(n);
  for (int i = 0; i < n; ++i)
    entries_[size_t(i)] = TGIFColor{palette[size_t(i)].peRed, palette[size_t(i)].peGreen, palette[size_t(i)].peBlue};
  count_ = n;
  ColorsChanged();
}

TPaletteHandle TGIFColorMap::MakePalette() const {
  if (count_ == 0) return nullptr;
  auto palette = std::make_shared<TPalette>();
  for (int i = 0; i < count_; ++i) {
    const TGIFColor& c = entries_[size_t(i)];
    palette->push_back(TPaletteEntry{c.Red, c.Green, c.Blue, kPaletteNoCollapse});
  }
  return palette;
}

TColor TGIFColorMap::ColorAt(int index) const {
  if (count_ == 0) throw GIFException(kColorTableEmpty);
  // An out-of-range index only warns and reads entry 0 instead.
  if (index < 0 || index >= count_) {
    ReportWarning(kInvalidColorIndex);
    index = 0;
  }
  const TGIFColor& c = entries_[size_t(index)];
  return RGB(c.Red, c.Green, c.Blue);
}

int TGIFColorMap::TableBits() const {
  if (count_ == 0) return 0;
  // For example, 1 colour gives 1 bit, 5 colours give 3 bits (8 slots), 256 give 8.
  for (int n = 1; n <= 8; ++n)
    if ((1 << n) >= count_) return n;
  return 8;
}

void TGIFColorMap::Clear() {
  // Entries are not zeroed; ColorsChanged fires only when entries were actually removed.
  const bool had = count_ > 0;
  count_ = 0;
  capacity_ = 0;
  optimized_ = false;
  if (had) ColorsChanged();
}

void TGIFColorMap::SaveToStream(TStream& stream) const {
  const int bits = TableBits();
  if (bits == 0) return;
  // For example, 5 entries give 3 bits and 24 bytes, of which the last 9 stay zero.
  std::vector<uint8_t> bytes(size_t(3) << bits, 0);  // black padding past the entries
  for (int i = 0; i < count_; ++i) {
    bytes[size_t(3 * i)] = entries_[size_t(i)].Red;
    bytes[size_t(3 * i + 1)] = entries_[size_t(i)].Green;
    bytes[size_t(3 * i + 2)] = entries_[size_t(i)].Blue;
  }
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TGIFColorMap::LoadFromStream(TStream& stream, int count) {
  Clear();
  count = std::clamp(count, 0, kMaxColors);
  if (count == 0) return;
  uint8_t bytes[3 * kMaxColors];
  // This runs after Clear, so a short read leaves the table empty.
  if (stream.Read(bytes, 3 * count) != 3 * count) throw GIFException(kPrematureEnd);
  MakeRoom(count);
  for (int i = 0; i < count; ++i) entries_[size_t(i)] = TGIFColor{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  count_ = count;
  ColorsChanged();
}

std::array<uint8_t, TGIFColorMap::kMaxColors> TGIFColorMap::SortEntries(const std::array<int64_t, kMaxColors>& uses,
                                                                          bool pack) {
  // The stable sort keeps equal counts in their old relative order.
  std::array<int, kMaxColors> order{};
  std::iota(order.begin(), order.begin() + count_, 0);
  std::stable_sort(order.begin(), order.begin() + count_,
                   [&](int a, int b) { return uses[size_t(a)] > uses[size_t(b)]; });
  std::array<uint8_t, kMaxColors> newIndex{};
  std::array<TGIFColor, kMaxColors> sorted{};
  int used = count_;
  for (int i = 0; i < count_; ++i) {
    sorted[size_t(i)] = entries_[size_t(order[size_t(i)])];
    newIndex[size_t(order[size_t(i)])] = uint8_t(i);
    // Counts fall along the sorted order, so the first zero marks where all unused entries begin.
    // For uses {5, 0, 9}, the order is 2, 0, 1, newIndex is {1, 2, 0}, and packing leaves count 2.
    if (pack && uses[size_t(order[size_t(i)])] == 0 && used == count_) used = i;
  }
  // Slots past count take the default black from sorted.
  entries_ = sorted;
  if (pack) count_ = used;
  optimized_ = true;
  ColorsChanged();
  return newIndex;
}

namespace {

// Uses of each index in a frame's pixels.
void CountUses(const TGIFSubImage& frame, std::array<int64_t, TGIFColorMap::kMaxColors>& uses) {
  for (uint8_t p : frame.Pixels()) ++uses[p];
}

void Renumber(TGIFSubImage& frame, const std::array<uint8_t, TGIFColorMap::kMaxColors>& newIndex) {
  for (uint8_t& p : frame.MutablePixels()) p = newIndex[p];
  if (TGIFGraphicControlExtension* gce = frame.GraphicControlExtension())
    gce->SetTransparentColorIndexRaw(newIndex[gce->TransparentColorIndex()]);
}

}  // namespace

void TGIFGlobalColorMap::ReportWarning(const std::string& message) const {
  // Without a header or image, the warning is dropped.
  if (header_ && header_->Image()) header_->Image()->ReportWarning(header_, 1, message);
}

bool TGIFGlobalColorMap::SortByUse() {
  if (count_ <= 1 || !header_ || !header_->Image()) return false;
  TGIFImage& image = *header_->Image();
  // The order is that of the first frame's uses; every frame without a table
  // of its own draws with this one and follows the new order. Without frames
  // nothing is counted: the entries keep their order and are marked sorted.
  std::array<int64_t, kMaxColors> uses{};
  if (image.Images().Count() > 0) CountUses(*image.Images()[0], uses);
  // Packing happens only with a single frame. The counts cover the first frame alone, so with more
  // frames an entry unused there may still be drawn by another.
  const auto newIndex = SortEntries(uses, image.Images().Count() == 1);
  for (int i = 0; i < image.Images().Count(); ++i)
    if (image.Images()[i]->ColorMap().Count() == 0) Renumber(*image.Images()[i], newIndex);
  return true;
}

void TGIFGlobalColorMap::ColorsChanged() {
  // Drops the palette handle the image built from this table.
  if (header_ && header_->Image()) header_->Image()->DropPaletteHandle();
}

void TGIFLocalColorMap::ReportWarning(const std::string& message) const {
  if (frame_ && frame_->Image()) frame_->Image()->ReportWarning(frame_, 1, message);
}

bool TGIFLocalColorMap::SortByUse() {
  if (count_ <= 1 || !frame_) return false;
  std::array<int64_t, kMaxColors> uses{};
  CountUses(*frame_, uses);
  // A frame's own table always packs, since all of that frame's pixels were counted.
  const auto newIndex = SortEntries(uses, true);
  Renumber(*frame_, newIndex);
  return true;
}

void TGIFLocalColorMap::ColorsChanged() {
  // Drops the frame's palette built from this table.
  if (frame_) frame_->SetFramePalette(nullptr);
}
