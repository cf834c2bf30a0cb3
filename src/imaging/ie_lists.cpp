// Typed value lists, the byte buffer and the two small streams.
#include "imaging/ie_lists.h"

#include <algorithm>
#include <cstring>

// A negative count becomes 0. Growing appends zeroed items and shrinking drops items from the end.
// The items-changed bit is set even when the count stays the same.
void TIEList::SetCount(int n) {
  if (n < 0) n = 0;
  data_.resize(size_t(n) * size_t(itemSize_));
  count_ = n;
  changed_ |= kItemsChanged;
}

// An index out of range is ignored and sets no flag. The later items move down one slot, so their
// indices drop by one.
void TIEList::Delete(int index) {
  if (index < 0 || index >= count_) return;
  const auto first = data_.begin() + ptrdiff_t(index) * itemSize_;
  data_.erase(first, first + itemSize_);
  --count_;
  changed_ |= kItemsChanged;
}

// Unlike the other mutators, this drops all changed flags. The item size is kept here; the typed
// lists restore theirs afterwards.
void TIEList::Clear() {
  count_ = 0;
  data_.clear();
  data_.shrink_to_fit();
  changed_ = 0;
}

// The item size and the flags come along with the bytes, so a list can take on a different item
// size.
void TIEList::Assign(const TIEList* source) {
  if (source == nullptr || source == this) return;
  count_ = source->count_;
  itemSize_ = source->itemSize_;
  changed_ = source->changed_;
  data_ = source->data_;
}

// Compares raw bytes, so item must point to at least ItemSize bytes. The first match wins, and -1
// means none.
int TIEList::IndexOf(const void* item) const {
  for (int i = 0; i < count_; ++i)
    if (std::memcmp(data_.data() + size_t(i) * itemSize_, item, size_t(itemSize_)) == 0) return i;
  return -1;
}

int TIEList::AddItem(const void* item) {
  const auto* p = static_cast<const uint8_t*>(item);
  data_.insert(data_.end(), p, p + itemSize_);
  ++count_;
  changed_ |= kItemsChanged;
  return count_ - 1;
}

// The pointer stays valid only until the next call that resizes the vector.
void* TIEList::GetItem(int index) {
  if (index < 0 || index >= count_) return nullptr;
  return data_.data() + size_t(index) * itemSize_;
}

const void* TIEList::GetItem(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  return data_.data() + size_t(index) * itemSize_;
}

void TIEList::SetItem(int index, const void* item) {
  if (index < 0 || index >= count_) return;
  std::memcpy(data_.data() + size_t(index) * itemSize_, item, size_t(itemSize_));
  changed_ |= kItemsChanged;
}

// Restores 8-byte items in case an Assign from a list of another size changed them.
void TIEDoubleList::Clear() {
  TIEList::Clear();
  itemSize_ = 8;
  rangeMin_ = rangeMax_ = rangeStep_ = current_ = 0;
}

// The range and current values are copied only from another double list; from any other source
// they keep their old values.
void TIEDoubleList::Assign(const TIEList* source) {
  TIEList::Assign(source);
  if (auto* s = dynamic_cast<const TIEDoubleList*>(source)) {
    rangeMin_ = s->rangeMin_, rangeMax_ = s->rangeMax_, rangeStep_ = s->rangeStep_, current_ = s->current_;
  }
}

// An index out of range reads as 0.
double TIEDoubleList::GetValue(int index) const {
  double v = 0;
  if (const void* p = GetItem(index)) std::memcpy(&v, p, sizeof v);
  return v;
}

void TIEIntegerList::Clear() {
  TIEList::Clear();
  itemSize_ = 4;
  rangeMin_ = rangeMax_ = rangeStep_ = current_ = 0;
}

void TIEIntegerList::Assign(const TIEList* source) {
  TIEList::Assign(source);
  if (auto* s = dynamic_cast<const TIEIntegerList*>(source)) {
    rangeMin_ = s->rangeMin_, rangeMax_ = s->rangeMax_, rangeStep_ = s->rangeStep_, current_ = s->current_;
  }
}

int32_t TIEIntegerList::GetValue(int index) const {
  int32_t v = 0;
  if (const void* p = GetItem(index)) std::memcpy(&v, p, sizeof v);
  return v;
}

// Reallocates when n exceeds the capacity, or when it falls more than one step below it. The new
// capacity is n + step. For example, at capacity 8192, SetSize(8193) gives 16385; a later
// SetSize(8000) is below 16385 − 8192 = 8193, so the capacity becomes 16192. Kept bytes are
// min(old size, n), and new bytes are zero.
void TIEByteArray::SetSize(int n) {
  if (n < 0) n = 0;
  const int capacity = Capacity();
  if (n > capacity || n < capacity - step_) {
    std::vector<uint8_t> grown(size_t(n) + size_t(step_));
    std::memcpy(grown.data(), data_.data(), size_t(std::min(size_, n)));
    data_.swap(grown);
  }
  size_ = n;
}

// Any pointer from Data taken before this call may be stale afterwards.
void TIEByteArray::AppendByte(uint8_t b) {
  SetSize(size_ + 1);
  data_[size_t(size_ - 1)] = b;
}

// Grows first so Read fills the buffer directly, then trims back to what arrived. A negative
// result from Read counts as nothing read.
int TIEByteArray::AppendFromStream(TStream& stream, int count) {
  if (count <= 0) return 0;
  const int old = size_;
  SetSize(old + count);
  const int64_t got = stream.Read(data_.data() + old, count);
  const int read = got < 0 ? 0 : static_cast<int>(got);
  SetSize(old + read);
  return read;
}

// The buffer is never touched. The whole count is reported as read, and the size grows just as it
// does for a write.
int64_t TNulStream::Read(void*, int64_t count) {
  pos_ += count;
  if (pos_ > size_) size_ = pos_;
  return count;
}

int64_t TNulStream::Write(const void*, int64_t count) {
  pos_ += count;
  if (pos_ > size_) size_ = pos_;
  return count;
}

// From the end, a positive offset moves back: size 100 with Seek(10, soEnd) gives 90. Only seeks
// from the beginning or the current position can extend the size.
int64_t TNulStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: pos_ = offset; break;
    case TSeekOrigin::soCurrent: pos_ += offset; break;
    case TSeekOrigin::soEnd: pos_ = size_ - offset; break;
  }
  if (origin != TSeekOrigin::soEnd && pos_ > size_) size_ = pos_;
  return pos_;
}

// Copies at most the bytes left after the position. A position before the block, or at or past its
// end, reads nothing.
int64_t TIEMemStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= size_ || pos_ < 0) return 0;
  const int64_t n = std::min(count, size_ - pos_);
  std::memcpy(buffer, data_ + pos_, size_t(n));
  pos_ += n;
  return n;
}

int64_t TIEMemStream::Seek(int64_t offset, TSeekOrigin origin) {
  // The position a seek from the end is measured from is the block's size.
  const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : size_;
  // Any position is kept, one before the block too (a read there gives
  // nothing). Offsets come from file data: a sum past the int64 range stays
  // at that end of the range instead of wrapping.
  if (__builtin_add_overflow(base, offset, &pos_)) pos_ = offset > 0 ? INT64_MAX : INT64_MIN;
  return pos_;
}
