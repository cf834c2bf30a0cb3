// The integer colour hash.
#include "imaging/colour_hash.h"

#include <cstddef>

// bits is clamped to 0..24, so there are at most 2^24 buckets, and all four arrays have that
// length.
THash1::THash1(int bits) : bits_(bits < 0 ? 0 : (bits > 24 ? 24 : bits)) {
  const size_t n = size_t(1) << bits_;
  key_.assign(n, 0);
  chain_.assign(n, nullptr);
  kind_.assign(n, 0);
  value_.assign(n, 0);
}

THash1::~THash1() {
  for (THash1Item* head : chain_) {
    while (head != nullptr) {
      THash1Item* next = head->next;
      delete head;
      head = next;
    }
  }
}

bool THash1::Insert(int32_t key, int& index, THash1Item*& item) {
  // The key's low bits pick the bucket, and negative keys go by their two's-complement bits.
  index = static_cast<int>(uint32_t(key) & ((uint32_t(1) << bits_) - 1));
  item = nullptr;
  switch (kind_[index]) {
    case 0:
      key_[index] = key;
      kind_[index] = 1;
      break;
    case 1: {
      if (key_[index] == key) return false;
      // On the first collision the direct key and its value move into a chain item, and from then
      // on kind 2 means only the chain is read.
      auto* first = new THash1Item{key_[index], nullptr, value_[index]};
      auto* second = new THash1Item{key, nullptr, 0};
      first->next = second;
      chain_[index] = first;
      kind_[index] = 2;
      item = second;
      break;
    }
    default: {
      THash1Item* p = chain_[index];
      THash1Item* last = nullptr;
      for (; p != nullptr; last = p, p = p->next)
        if (p->key == key) return false;
      auto* added = new THash1Item{key, nullptr, 0};
      if (last != nullptr)
        last->next = added;
      else
        chain_[index] = added;
      item = added;
      break;
    }
  }
  // Only new keys are counted; duplicates return false before this.
  ++count_;
  return true;
}

bool THash1::AddKey(int32_t key) {
  int index;
  THash1Item* item;
  return Insert(key, index, item);
}
