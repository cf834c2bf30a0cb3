#pragma once
// GIF colour tables: the global table of an image's header and the local
// table of each frame. Entries are red, green, blue; colours travel as TColor.
#include <array>
#include <cstdint>

#include "formats/gif_types.h"

class TGIFHeader;
class TGIFSubImage;
class TStream;

struct TGIFColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
  friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

class TGIFColorMap {
 public:
  static constexpr int kMaxColors = 256;

  TGIFColorMap() = default;
  virtual ~TGIFColorMap() = default;
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;

  // Copies count, capacity, sorted flag and entries.
  void Assign(const TGIFColorMap& source);

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  // Set only by SortByUse: the entries are ordered by falling use.
  bool Optimized() const { return optimized_; }
  const TGIFColor& Entry(int index) const { return entries_.at(size_t(index)); }
  // Replaces an entry's colour (index below Count()).
  void SetColor(int index, TColor color);

  // Index of the colour or -1: a sorted table is searched from the first
  // entry, any other from the last.
  int FindColor(TColor color) const;
  // The colour's index, appended when absent ("Color table overflow" past
  // 256 entries).
  int AddOrFindColor(TColor color);
  // The table becomes the palette's first 256 entries (none: empty).
  void ImportPalette(const TPaletteHandle& palette);
  void ImportPalette(const TPalette& palette);
  // A palette of the entries (flag byte 4 each); none for an empty table.
  TPaletteHandle MakePalette() const;
  // The colour at an index; out of range warns "Invalid color index" and
  // answers entry 0; an empty table raises "Color table is empty".
  TColor ColorAt(int index) const;
  // Bits of the table as written: the smallest n in 1..8 with 2^n >= count,
  // 0 when empty.
  int TableBits() const;
  void Clear();

  // Entries then black ones up to 2^TableBits().
  void SaveToStream(TStream& stream) const;
  // Reads `count` entries ("Premature end of data" when short).
  void LoadFromStream(TStream& stream, int count);

  virtual void ReportWarning(const std::string& message) const = 0;
  // Orders the entries by falling use in the pixels and rewrites the pixels;
  // false when there is nothing to sort.
  virtual bool SortByUse() = 0;
  virtual void ColorsChanged() = 0;

 protected:
  void MakeRoom(int needed);
  // Sorts by the use counts, rewriting every pixel vector and transparent
  // index given; drops unused entries from the end when `pack` is set.
  // Returns the old-to-new index map.
  std::array<uint8_t, kMaxColors> SortEntries(const std::array<int64_t, kMaxColors>& uses, bool pack);

  std::array<TGIFColor, kMaxColors> entries_{};
  int capacity_ = 0;
  int count_ = 0;
  bool optimized_ = false;
};

// The table of an image's header.
class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader* header) : header_(header) {}
  void ReportWarning(const std::string& message) const override;
  bool SortByUse() override;
  void ColorsChanged() override;
  TGIFHeader* Header() const { return header_; }

 private:
  TGIFHeader* header_;
};

// The table of one frame.
class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage* frame) : frame_(frame) {}
  void ReportWarning(const std::string& message) const override;
  bool SortByUse() override;
  void ColorsChanged() override;
  TGIFSubImage* Frame() const { return frame_; }

 private:
  TGIFSubImage* frame_;
};
