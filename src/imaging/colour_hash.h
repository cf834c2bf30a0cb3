#pragma once
// THash1: an integer hash of 2^bits buckets used to count and look up colours.
// A bucket is empty, holds one key directly, or heads a chain of items.
#include <cstdint>
#include <vector>

struct THash1Item {
  int32_t key = 0;
  THash1Item* next = nullptr;
  int32_t value = 0;
};

class THash1 {
 public:
  explicit THash1(int bits);  // 13 bits = 8192 buckets in every use
  ~THash1();
  THash1(const THash1&) = delete;
  THash1& operator=(const THash1&) = delete;

  // Inserts a key. True when it was new. index is the bucket (key AND
  // (2^bits - 1)); item is the chain item made for the key, or nullptr when the
  // key was stored directly in the bucket or already present.
  bool Insert(int32_t key, int& index, THash1Item*& item);
  bool AddKey(int32_t key);  // Insert without the outputs
  int Count() const { return count_; }
  int Bits() const { return bits_; }
  int BucketCount() const { return static_cast<int>(kind_.size()); }

  // Bucket access: kind 0 empty, 1 one key, 2 chain.
  uint8_t BucketKind(int index) const { return kind_[index]; }
  int32_t BucketKey(int index) const { return key_[index]; }
  int32_t& BucketValue(int index) { return value_[index]; }
  THash1Item* BucketChain(int index) const { return chain_[index]; }

 private:
  int bits_;
  std::vector<int32_t> key_;
  std::vector<THash1Item*> chain_;
  std::vector<uint8_t> kind_;
  std::vector<int32_t> value_;
  int count_ = 0;
};
