#pragma once
// TIEMarkerList: the JPEG markers (APPn, COM) kept from a loaded JPEG, so that
// a saved JPEG carries them again. Two parallel lists in insertion order: the
// marker bytes (owned copies) and the marker code (0xE1 for APP1, 0xED for
// APP13, 0xFE for COM...).
#include <cstdint>
#include <vector>

// Longest marker payload a JPEG segment can hold (its length field is 16 bits
// and counts itself, so 65,533 bytes go into a written segment; the list keeps
// up to 65,535 as the reader's limit).
constexpr int32_t kIEMaxMarkerLength = 65535;

class TIEMarkerList {
 public:
  TIEMarkerList();
  ~TIEMarkerList() = default;
  TIEMarkerList(const TIEMarkerList&) = delete;
  TIEMarkerList& operator=(const TIEMarkerList&) = delete;

  int GetCount() const { return static_cast<int>(types_.size()); }
  // Index must lie in 0 .. count - 1; outside it the accessors give nullptr / 0.
  const uint8_t* GetMarkerData(int index) const;
  int32_t GetMarkerLength(int index) const;
  uint8_t GetMarkerType(int index) const;
  // First index of a marker of that type, -1 when none.
  int IndexOfMarker(uint8_t type) const;
  // Appends a copy; refused (false, nothing added) above kIEMaxMarkerLength bytes.
  bool AddMarker(uint8_t type, const void* data, int32_t length);
  // Replaces type and data of entry index; refused as AddMarker.
  bool SetMarker(int index, uint8_t type, int32_t length, const void* data);
  void DeleteMarker(int index);
  void Clear();
  // Nothing for nullptr; otherwise a copy of every marker of source in order.
  void Assign(const TIEMarkerList* source);
  void Assign(const TIEMarkerList& source) { Assign(&source); }

 private:
  bool Valid(int index) const { return index >= 0 && index < GetCount(); }
  std::vector<std::vector<uint8_t>> data_;
  std::vector<uint8_t> types_;
};

// Deletes the first marker of a type (nothing when none).
void IEDeleteFirstMarker(TIEMarkerList& list, uint8_t type);
