#pragma once
// Canon CIFF heaps (CRW files) made in code: a 26-byte header and a heap of
// records, each record's data stored in the heap or, for tags of 0x4000 and
// above, in the record itself; sub-heaps nest the same way.
#include <cstdint>
#include <string>
#include <vector>

namespace crw {

struct Record {
  uint16_t tag = 0;
  std::vector<uint8_t> data;        // the record's data (8 bytes when stored in the record)
  std::vector<Record> children = {};  // a sub-heap instead of data when not empty
  // Overrides for broken files: an offset / size written as given.
  int64_t forceOffset = -1, forceSize = -1;
};

inline void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
inline void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF), Put16(v, x >> 16); }

inline std::vector<uint8_t> Text(const std::string& a, const std::string& b = {}) {
  std::vector<uint8_t> v(a.begin(), a.end());
  v.push_back(0);
  if (!b.empty()) {
    v.insert(v.end(), b.begin(), b.end());
    v.push_back(0);
  }
  return v;
}

// One heap: the data of its records, its directory, the directory's offset.
inline std::vector<uint8_t> Heap(const std::vector<Record>& records) {
  std::vector<uint8_t> out;
  std::vector<std::pair<uint32_t, uint32_t>> place;  // offset, size
  for (const Record& r : records) {
    std::vector<uint8_t> body = r.children.empty() ? r.data : Heap(r.children);
    if (r.tag >= 0x4000) {
      place.emplace_back(0, 0);
      continue;
    }
    place.emplace_back(uint32_t(out.size()), uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  const uint32_t dir = uint32_t(out.size());
  Put16(out, uint32_t(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    Put16(out, r.tag);
    if (r.tag >= 0x4000) {
      std::vector<uint8_t> d = r.data;
      d.resize(8, 0);
      out.insert(out.end(), d.begin(), d.end());
    } else {
      Put32(out, r.forceSize >= 0 ? uint32_t(r.forceSize) : place[i].second);
      Put32(out, r.forceOffset >= 0 ? uint32_t(r.forceOffset) : place[i].first);
    }
  }
  Put32(out, dir);
  return out;
}

inline std::vector<uint8_t> File(const std::vector<Record>& records, const char* order = "II",
                                 const char* sig = "HEAPCCDR") {
  std::vector<uint8_t> out = {uint8_t(order[0]), uint8_t(order[1])};
  Put32(out, 26);
  out.insert(out.end(), sig, sig + 8);
  Put32(out, 0x00020001);
  out.resize(26, 0);
  const std::vector<uint8_t> heap = Heap(records);
  out.insert(out.end(), heap.begin(), heap.end());
  return out;
}

}  // namespace crw
