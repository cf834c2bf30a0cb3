#pragma once
// TIEIPTCInfoList: the IPTC-IIM records of a picture and their dataset stream,
// as the JPEG writer puts it in APP13 (inside a Photoshop 0x0404 resource) and
// the TIFF writer in its IPTC tag.
//
// Dataset: 0x1C, record, dataset, length (2 bytes big-endian up to 32767; else
// 0x80 0x04 and 4 bytes big-endian), data.
#include <cstdint>
#include <vector>

class TIEIPTCInfoList {
 public:
  TIEIPTCInfoList() = default;
  TIEIPTCInfoList(const TIEIPTCInfoList&) = delete;
  TIEIPTCInfoList& operator=(const TIEIPTCInfoList&) = delete;

  int GetCount() const { return static_cast<int>(items_.size()); }
  // Index must lie in 0 .. count - 1; outside it the accessors give 0 / nullptr.
  int32_t GetRecordNumber(int index) const;
  int32_t GetDataSet(int index) const;
  int32_t GetItemLength(int index) const;
  const uint8_t* GetItemData(int index) const;
  // Appends a copy; returns its index; sets the user-changed flag.
  int AddItem(int32_t record, int32_t dataset, int32_t length, const void* data);
  // Frees all items; sets the user-changed flag.
  void Clear();
  // Nothing for nullptr; otherwise a copy of every item; sets user-changed.
  void Assign(const TIEIPTCInfoList* source);
  void Assign(const TIEIPTCInfoList& source) { Assign(&source); }

  // The dataset stream with the plain (7-byte record-version) or the Photoshop
  // (26-byte) header, padded to an even size; empty for an empty list.
  std::vector<uint8_t> SaveToBuffer(bool photoshop) const;
  // Parses datasets from the first 0x1C byte; truncated or malformed data end
  // the parse at the last complete dataset. A block in the Photoshop form is
  // walked by its "8BIM" resources and only the data of resource 0x0404 is
  // parsed (when the walk finds none, the whole block is scanned as above).
  // Clears user-changed at the end.
  void LoadFromBuffer(const void* data, int64_t size);

  bool UserChanged = false;

 private:
  struct Item {
    int32_t record = 0;
    int32_t dataset = 0;
    std::vector<uint8_t> data;
  };
  bool Valid(int index) const { return index >= 0 && index < GetCount(); }
  std::vector<Item> items_;
};
