// The object collection reader on arbitrary bytes: it refuses or reads what
// is there, never past the data; whatever it kept must come back unchanged
// after writing and reading again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dialogs/object_collection.h"

namespace {

bool SameStream(const TMemoryStream& a, const TMemoryStream& b) {
  return a.Size() == b.Size() && (a.Size() == 0 || std::string_view(reinterpret_cast<const char*>(a.Memory()), size_t(a.Size())) ==
                                                       std::string_view(reinterpret_cast<const char*>(b.Memory()), size_t(b.Size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMultiPicsFormatHandler handler(kCollectionDescription, kCollectionIdA, kCollectionIdB);
  if (!handler.LoadFromBytes(data, size)) {
    if (handler.BlockCount() != 0) std::abort();
    return 0;
  }
  // Blocks cannot hold more than was given.
  int64_t total = handler.MainBlock.Data.Size() + handler.MainBlock.Header.Size();
  for (int i = 0; i < handler.BlockCount(); ++i)
    total += handler.GetBlock(i)->Data.Size() + handler.GetBlock(i)->Header.Size();
  if (total > int64_t(size)) std::abort();
  // Only collections whose headers all have the collection's size read
  // back block for block; the rest is written as it is, shifted.
  bool headersFit = handler.HeaderSize >= 0 && handler.MainBlock.Header.Size() == handler.HeaderSize;
  for (int i = 0; i < handler.BlockCount(); ++i)
    headersFit = headersFit && handler.GetBlock(i)->Header.Size() == handler.HeaderSize;
  if (!headersFit) return 0;
  const std::string again = handler.SaveToBytes();
  TMultiPicsFormatHandler reread(kCollectionDescription, kCollectionIdA, kCollectionIdB);
  if (!reread.LoadFromBytes(reinterpret_cast<const uint8_t*>(again.data()), again.size())) std::abort();
  if (reread.BlockCount() != handler.BlockCount() || reread.HeaderSize != handler.HeaderSize) std::abort();
  for (int i = 0; i < handler.BlockCount(); ++i) {
    if (!SameStream(reread.GetBlock(i)->Data, handler.GetBlock(i)->Data)) std::abort();
    if (!SameStream(reread.GetBlock(i)->Header, handler.GetBlock(i)->Header)) std::abort();
  }
  return 0;
}
