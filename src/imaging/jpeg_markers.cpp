/*
 * Keeps JPEG marker payloads as owned byte copies in one vector and their marker codes in a
 * parallel vector. Every method that adds, replaces, removes or copies entries changes both
 * vectors together, so they keep equal length and an index names the same marker in each. An index
 * out of range is refused or answered with an empty value.
 */
#include "imaging/jpeg_markers.h"

TIEMarkerList::TIEMarkerList() = default;

const uint8_t* TIEMarkerList::GetMarkerData(int index) const {
  if (!Valid(index)) return nullptr;
  return data_[index].data();
}

int32_t TIEMarkerList::GetMarkerLength(int index) const {
  return Valid(index) ? static_cast<int32_t>(data_[index].size()) : 0;
}

uint8_t TIEMarkerList::GetMarkerType(int index) const { return Valid(index) ? types_[index] : 0; }

int TIEMarkerList::IndexOfMarker(uint8_t type) const {
  for (int i = 0; i < GetCount(); ++i)
    if (types_[i] == type) return i;
  return -1;
}

bool TIEMarkerList::AddMarker(uint8_t type, const void* data, int32_t length) {
  // An empty marker is accepted with a null pointer, since the range p to p + 0 copies nothing.
  if (length < 0 || length > kIEMaxMarkerLength || (length > 0 && data == nullptr)) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  data_.emplace_back(p, p + length);
  types_.push_back(type);
  return true;
}

bool TIEMarkerList::SetMarker(int index, uint8_t type, int32_t length, const void* data) {
  if (!Valid(index) || length < 0 || length > kIEMaxMarkerLength || (length > 0 && data == nullptr)) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  data_[index].assign(p, p + length);
  types_[index] = type;
  return true;
}

void TIEMarkerList::DeleteMarker(int index) {
  // An invalid index, including the -1 that IndexOfMarker gives when no marker matches, does
  // nothing; IEDeleteFirstMarker relies on this.
  if (!Valid(index)) return;
  data_.erase(data_.begin() + index);
  types_.erase(types_.begin() + index);
}

void TIEMarkerList::Clear() {
  data_.clear();
  types_.clear();
}

void TIEMarkerList::Assign(const TIEMarkerList* source) {
  // Assigning a list to itself leaves it as it is.
  if (source == nullptr || source == this) return;
  data_ = source->data_;
  types_ = source->types_;
}

void IEDeleteFirstMarker(TIEMarkerList& list, uint8_t type) { list.DeleteMarker(list.IndexOfMarker(type)); }
