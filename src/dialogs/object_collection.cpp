#include "dialogs/object_collection.h"

#include <QString>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/safe_file.h"

namespace {

void PutInt32(std::string& out, int32_t v) {
  const uint32_t u = uint32_t(v);
  const char bytes[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
  out.append(bytes, 4);
}

void PutStream(std::string& out, const TMemoryStream& s) {
  if (s.Size() > 0) out.append(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// A reader over the file's bytes that never reads past their end.
class TByteReader {
 public:
  TByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Left() const { return size_ - pos_; }
  bool Int32(int32_t& v) {
    if (Left() < 4) return false;
    const uint8_t* p = data_ + pos_;
    v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    pos_ += 4;
    return true;
  }
  bool Text(size_t n, std::string& s) {
    if (Left() < n) return false;
    s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }
  // n bytes into a stream, which is replaced; false (stream untouched) when
  // fewer are left.
  bool Bytes(size_t n, TMemoryStream& s) {
    if (Left() < n) return false;
    s.Clear();
    if (n > 0) s.WriteBuffer(data_ + pos_, int64_t(n));
    s.SetPosition(0);
    pos_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// One block: its header, its length, its data. False when the bytes end
// first or the length is negative: the block is not whole.
bool ReadBlock(TByteReader& in, int32_t headerSize, TPicBlock& block) {
  if (!in.Bytes(size_t(headerSize), block.Header)) return false;
  int32_t length = 0;
  if (!in.Int32(length) || length < 0) return false;
  return in.Bytes(size_t(length), block.Data);
}

}  // namespace

void TPicBlock::Assign(const TPicBlock& other) {
  if (&other == this) return;
  for (auto [from, to] : {std::pair{&other.Data, &Data}, std::pair{&other.Header, &Header}}) {
    to->Clear();
    if (from->Size() > 0) to->WriteBuffer(from->Memory(), from->Size());
    to->SetPosition(0);
  }
}

TMultiPicsFormatHandler::TMultiPicsFormatHandler(std::string description, int32_t idA, int32_t idB)
    : Description(std::move(description)), IdA(idA), IdB(idB) {}

void TMultiPicsFormatHandler::AddBlock(const TPicBlock& block) {
  auto copy = std::make_unique<TPicBlock>();
  copy->Assign(block);
  blocks_.push_back(std::move(copy));
}

TPicBlock* TMultiPicsFormatHandler::GetBlock(int index) {
  if (index < 0 || index >= BlockCount()) return nullptr;
  return blocks_[size_t(index)].get();
}

std::string TMultiPicsFormatHandler::SaveToBytes() const {
  // A block header of another size than HeaderSize would make the file
  // unreadable: such a collection is not written at all.
  const auto headerFits = [this](const TPicBlock& b) { return b.Header.Size() == HeaderSize; };
  if (HeaderSize < 0 || !headerFits(MainBlock)) throw EWriteError("The block headers do not have the collection's size");
  for (const auto& b : blocks_)
    if (!headerFits(*b)) throw EWriteError("The block headers do not have the collection's size");
  std::string out = Signature;
  PutInt32(out, 1);
  PutInt32(out, 0);
  out += Description;
  PutInt32(out, IdA);
  PutInt32(out, IdB);
  PutInt32(out, HeaderSize);
  PutInt32(out, int32_t(blocks_.size()));
  const auto putBlock = [&out](const TPicBlock& b) {
    PutStream(out, b.Header);
    PutInt32(out, int32_t(b.Data.Size()));
    PutStream(out, b.Data);
  };
  putBlock(MainBlock);
  for (const auto& b : blocks_) putBlock(*b);
  return out;
}

void TMultiPicsFormatHandler::SaveToFile(const std::filesystem::path& fileName) const {
  const std::string bytes = SaveToBytes();
  SaveFileSafely(fileName, bytes);
}

TCollectionLoad TMultiPicsFormatHandler::LoadFromBytes(const uint8_t* data, size_t size) {
  TByteReader in(data, size);
  std::string text;
  if (!in.Text(Signature.size(), text) || text != Signature) return TCollectionLoad::Refused;
  int32_t major = 0, minor = 0;
  if (!in.Int32(major) || !in.Int32(minor)) return TCollectionLoad::Refused;
  VersionMajor = major;
  VersionMinor = minor;
  if (!in.Text(Description.size(), ReadDescription) || ReadDescription != Description) return TCollectionLoad::Refused;
  int32_t idA = 0, idB = 0;
  if (!in.Int32(idA) || !in.Int32(idB)) return TCollectionLoad::Refused;
  ReadIdA = idA;
  ReadIdB = idB;
  if (idA != IdA || idB != IdB) return TCollectionLoad::Refused;
  // From here on the file is ours: a file that ends early keeps what is
  // whole, one whose sizes are negative is damaged and refused.
  int32_t headerSize = 0, count = 0;
  const bool sizesRead = in.Int32(headerSize) && in.Int32(count);
  if (sizesRead && (headerSize < 0 || count < 0)) return TCollectionLoad::Refused;
  blocks_.clear();
  MainBlock.Header.Clear();
  MainBlock.Data.Clear();
  if (!sizesRead) return TCollectionLoad::Cut;
  HeaderSize = headerSize;
  TPicBlock main;
  if (!ReadBlock(in, headerSize, main)) return TCollectionLoad::Cut;
  MainBlock.Assign(main);
  for (int32_t i = 0; i < count; ++i) {
    auto block = std::make_unique<TPicBlock>();
    if (!ReadBlock(in, headerSize, *block)) return TCollectionLoad::Cut;
    blocks_.push_back(std::move(block));
  }
  return TCollectionLoad::Loaded;
}

TCollectionLoad TMultiPicsFormatHandler::LoadFromFile(const std::filesystem::path& fileName) {
  TMemoryStream file;
  file.LoadFromFile(fileName);
  return LoadFromBytes(file.Memory(), size_t(file.Size()));
}
