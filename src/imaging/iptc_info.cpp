#include "imaging/iptc_info.h"

#include <cstring>

namespace {
constexpr uint8_t kTagMarker = 0x1C;

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A block in the Photoshop form ("Photoshop 3.0", a zero byte, then "8BIM"
// resources) holds the datasets in resource 0x0404. Its bytes before them
// (the resource size, other resources such as the resolution info) may hold
// the byte 0x1C, so scanning for the first 0x1C would start the parse inside
// them. Finds the data of resource 0x0404: true with [begin, end) set; false
// when the block is not in that form, or the walk finds no such resource or
// runs past the block.
bool FindPhotoshopIPTC(const uint8_t* buf, int64_t size, int64_t& begin, int64_t& end) {
  static const char kSignature[] = "Photoshop 3.0";  // followed by its zero byte
  if (size < 14 || std::memcmp(buf, kSignature, 14) != 0) return false;
  int64_t pos = 14;
  while (pos + 12 <= size && std::memcmp(buf + pos, "8BIM", 4) == 0) {
    const unsigned id = (unsigned(buf[pos + 4]) << 8) | buf[pos + 5];
    // Pascal name: a length byte and the characters, padded to an even count.
    const int64_t nameBytes = (1 + int64_t(buf[pos + 6]) + 1) & ~int64_t(1);
    int64_t at = pos + 6 + nameBytes;
    if (at + 4 > size) return false;
    const int64_t length = GetBE32(buf + at);
    at += 4;
    if (length > size - at) return false;
    if (id == 0x0404) {
      begin = at;
      end = at + length;
      return true;
    }
    pos = at + length + (length & 1);
  }
  return false;
}

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
}  // namespace

int32_t TIEIPTCInfoList::GetRecordNumber(int index) const { return Valid(index) ? items_[index].record : 0; }
int32_t TIEIPTCInfoList::GetDataSet(int index) const { return Valid(index) ? items_[index].dataset : 0; }
int32_t TIEIPTCInfoList::GetItemLength(int index) const {
  return Valid(index) ? static_cast<int32_t>(items_[index].data.size()) : 0;
}
const uint8_t* TIEIPTCInfoList::GetItemData(int index) const {
  return Valid(index) ? items_[index].data.data() : nullptr;
}

int TIEIPTCInfoList::AddItem(int32_t record, int32_t dataset, int32_t length, const void* data) {
  Item item;
  item.record = record;
  item.dataset = dataset;
  if (length > 0 && data != nullptr) {
    const auto* p = static_cast<const uint8_t*>(data);
    item.data.assign(p, p + length);
  }
  items_.push_back(std::move(item));
  UserChanged = true;
  return GetCount() - 1;
}

void TIEIPTCInfoList::Clear() {
  items_.clear();
  UserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* source) {
  if (source == nullptr) return;
  if (source != this) items_ = source->items_;
  UserChanged = true;
}

std::vector<uint8_t> TIEIPTCInfoList::SaveToBuffer(bool photoshop) const {
  std::vector<uint8_t> out;
  if (items_.empty()) return out;
  // Room for the whole buffer at once: the heads, every dataset with its
  // longest head, and the padding byte.
  size_t room = (photoshop ? 26 : 0) + 7 + 1;
  for (const Item& item : items_) room += 9 + item.data.size();
  out.reserve(room);
  if (photoshop) {
    static const char kHeader[] = "Photoshop 3.0";  // written with its zero byte
    out.insert(out.end(), kHeader, kHeader + 14);
    const uint8_t resource[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0x00, 0x00, 0, 0, 0, 0};
    out.insert(out.end(), resource, resource + sizeof resource);
  }
  // The record-version dataset always opens the datasets: the list's own
  // value when it holds one, else version 2.
  uint8_t version[] = {kTagMarker, 2, 0, 0, 2, 0, 2};
  for (const Item& item : items_)
    if (item.record == 2 && item.dataset == 0 && item.data.size() == 2) {
      version[5] = item.data[0];
      version[6] = item.data[1];
      break;
    }
  out.insert(out.end(), version, version + sizeof version);
  // The resource size counts every dataset written, the record-version one
  // included (leaving it out would make readers of the resource lose the last
  // seven bytes), and not the padding.
  uint32_t total = sizeof version;
  for (const Item& item : items_) {
    if (item.data.empty() || (item.record == 2 && item.dataset == 0)) continue;
    const uint32_t length = static_cast<uint32_t>(item.data.size());
    out.push_back(kTagMarker);
    out.push_back(uint8_t(item.record));
    out.push_back(uint8_t(item.dataset));
    if (length < 32768) {
      out.push_back(uint8_t(length >> 8));
      out.push_back(uint8_t(length));
      total += 5 + length;
    } else {
      out.push_back(0x80);
      out.push_back(0x04);
      uint8_t be[4];
      PutBE32(be, length);
      out.insert(out.end(), be, be + 4);
      total += 9 + length;
    }
    out.insert(out.end(), item.data.begin(), item.data.end());
  }
  if (out.size() % 2 != 0) out.push_back(0);
  if (photoshop) PutBE32(out.data() + 22, total);
  return out;
}

void TIEIPTCInfoList::LoadFromBuffer(const void* data, int64_t size) {
  // Empty data is a cleared list, which counts as a change like Clear.
  Clear();
  const auto* buf = static_cast<const uint8_t*>(data);
  if (size <= 0 || buf == nullptr) return;
  int64_t begin = 0, end = size;
  if (FindPhotoshopIPTC(buf, size, begin, end)) {
    buf += begin;
    size = end - begin;
  }
  int64_t pos = 0;
  while (pos < size && buf[pos] != kTagMarker) ++pos;
  while (pos < size) {
    if (buf[pos] != kTagMarker || pos + 5 >= size) break;
    const int32_t record = buf[pos + 1];
    const int32_t dataset = buf[pos + 2];
    int64_t length;
    int64_t start;
    if (buf[pos + 3] & 0x80) {
      if (pos + 9 > size) break;
      const uint32_t v = GetBE32(buf + pos + 5);
      length = static_cast<int32_t>(v);
      if (length < 0) length = -length;
      start = pos + 9;
    } else {
      length = (int64_t(buf[pos + 3]) << 8) | buf[pos + 4];
      start = pos + 5;
    }
    if (length > size - start) break;
    Item item;
    item.record = record;
    item.dataset = dataset;
    item.data.assign(buf + start, buf + start + length);
    items_.push_back(std::move(item));
    pos = start + length;
  }
  UserChanged = false;
}
