/*
 * TIEList keeps its items as one flat byte vector of count × item size, and the typed lists copy
 * values in and out of it with memcpy in native byte order. Every mutating call ORs a changed bit
 * into a flag byte; only Clear and SetChanged lower those bits, so a reader can check Changed, act
 * on it and reset it. TIEByteArray keeps a logical size inside a larger capacity that grows and
 * shrinks in steps. TNulStream tracks only position and size, and TIEMemStream reads a borrowed
 * block and lets its position stand anywhere.
 */
#pragma once
// Typed value lists (capability values of the scanner interface), the growable
// byte buffer, the measuring stream and the read-only memory stream.
#include <cstdint>
#include <vector>

#include "platform/streams.h"

// A list of fixed-size items. Changed flags: bit 0 items, bit 1 range, bit 2
// current value.
class TIEList {
 public:
  // Bit values of Changed. The range and current bits are set only by the typed lists' setters.
  static constexpr uint8_t kItemsChanged = 1, kRangeChanged = 2, kCurrentChanged = 4;

  explicit TIEList(int itemSize = 0) : itemSize_(itemSize < 0 ? 0 : itemSize) {}
  virtual ~TIEList() = default;

  virtual void SetCount(int n);
  virtual void Delete(int index);
  virtual void Clear();
  virtual void Assign(const TIEList* source);

  int Count() const { return count_; }
  int ItemSize() const { return itemSize_; }
  uint8_t Changed() const { return changed_; }
  // Replaces every flag rather than adding to them, so SetChanged(0) acknowledges all pending
  // changes.
  void SetChanged(uint8_t flags) { changed_ = flags; }

  int IndexOf(const void* item) const;
  int AddItem(const void* item);
  void* GetItem(int index);
  const void* GetItem(int index) const;
  void SetItem(int index, const void* item);

 protected:
  // Holds exactly count_ × itemSize_ bytes, item i starting at byte i × itemSize_.
  std::vector<uint8_t> data_;
  int count_ = 0;
  int itemSize_ = 0;
  uint8_t changed_ = 0;
};

// Items are 8-byte doubles, so byte-wise searching tells 0.0 from -0.0.
class TIEDoubleList : public TIEList {
 public:
  TIEDoubleList() : TIEList(8) {}
  void Clear() override;
  void Assign(const TIEList* source) override;

  // Returns the index of the new item, which is always the last one.
  int AddValue(double v) { return AddItem(&v); }
  double GetValue(int index) const;
  void SetValue(int index, double v) { SetItem(index, &v); }
  int IndexOfValue(double v) const { return IndexOf(&v); }
  double RangeMin() const { return rangeMin_; }
  double RangeMax() const { return rangeMax_; }
  double RangeStep() const { return rangeStep_; }
  double CurrentValue() const { return current_; }
  // No check that the minimum stays at or below the maximum, or that the step is positive.
  void SetRangeMin(double v) { rangeMin_ = v, changed_ |= kRangeChanged; }
  void SetRangeMax(double v) { rangeMax_ = v, changed_ |= kRangeChanged; }
  void SetRangeStep(double v) { rangeStep_ = v, changed_ |= kRangeChanged; }
  void SetSelectedValue(double v) { current_ = v, changed_ |= kCurrentChanged; }

 private:
  double rangeMin_ = 0, rangeMax_ = 0, rangeStep_ = 0, current_ = 0;
};

class TIEIntegerList : public TIEList {
 public:
  TIEIntegerList() : TIEList(4) {}
  void Clear() override;
  void Assign(const TIEList* source) override;

  int AddValue(int32_t v) { return AddItem(&v); }
  int32_t GetValue(int index) const;
  void SetValue(int index, int32_t v) { SetItem(index, &v); }
  int IndexOfValue(int32_t v) const { return IndexOf(&v); }
  int32_t RangeMin() const { return rangeMin_; }
  int32_t RangeMax() const { return rangeMax_; }
  int32_t RangeStep() const { return rangeStep_; }
  int32_t CurrentValue() const { return current_; }
  void SetRangeMin(int32_t v) { rangeMin_ = v, changed_ |= kRangeChanged; }
  void SetRangeMax(int32_t v) { rangeMax_ = v, changed_ |= kRangeChanged; }
  void SetRangeStep(int32_t v) { rangeStep_ = v, changed_ |= kRangeChanged; }
  void SetSelectedValue(int32_t v) { current_ = v, changed_ |= kCurrentChanged; }

 private:
  int32_t rangeMin_ = 0, rangeMax_ = 0, rangeStep_ = 0, current_ = 0;
};

// Items of a size the caller chooses. Clear and Assign here are the base ones, so Assign can
// change the item size.
class TIERecordList : public TIEList {
 public:
  explicit TIERecordList(int itemSize) : TIEList(itemSize) {}
};

// A growable byte buffer: capacity 8192, growth step 8192.
class TIEByteArray {
 public:
  // Starts with 8192 zeroed bytes of capacity and a size of 0.
  TIEByteArray() : data_(8192) {}
  int Size() const { return size_; }
  int Capacity() const { return static_cast<int>(data_.size()); }
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }
  void SetSize(int n);
  void AppendByte(uint8_t b);
  // Reads up to count bytes onto the end; returns the bytes read.
  int AppendFromStream(TStream& stream, int count);

 private:
  int size_ = 0;
  // The amount added above the asked size on each reallocation. Capacity may also exceed the size
  // by up to this much before it shrinks.
  int step_ = 8192;
  std::vector<uint8_t> data_;
};

// Counts the bytes a writer produces without storing them.
class TNulStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // From the end: position := size - offset.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return size_; }
  // Changes the size without moving the position, which may then lie past the end.
  void SetSize(int64_t newSize) override { size_ = newSize; }

 protected:
  int64_t GetPosition() const override { return pos_; }

 private:
  int64_t pos_ = 0;
  int64_t size_ = 0;
};

// A read-only stream over a caller's memory block (not owned).
class TIEMemStream : public TStream {
 public:
  // A null block or a negative size gives an empty stream. The block must outlive the stream, and
  // Memory returns it unchanged.
  TIEMemStream(const void* data, int64_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(data ? (size < 0 ? 0 : size) : 0) {}
  int64_t Read(void* buffer, int64_t count) override;
  // Nothing is ever written; the count of bytes written is always 0.
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return size_; }
  void SetSize(int64_t) override {}
  const uint8_t* Memory() const { return data_; }

 protected:
  int64_t GetPosition() const override { return pos_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  // May be negative or past size_. Read checks this before using it.
  int64_t pos_ = 0;
};
