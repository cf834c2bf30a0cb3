#include "dialogs/object_collection.h"

#include <QString>
#include <algorithm>
#include <cstring>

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
  // A value cut by the file's end is not read, but its bytes are used up,
  // as a file read would: nothing after it is read from them.
  bool Int32(int32_t& v) {
    if (Left() < 4) {
      pos_ = size_;
      return false;
    }
    const uint8_t* p = data_ + pos_;
    v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    pos_ += 4;
    return true;
  }
  // Up to n bytes as text: a file that ends early gives the bytes it still
  // held, and false.
  bool Text(size_t n, std::string& s) {
    const size_t taken = std::min(n, Left());
    s.assign(reinterpret_cast<const char*>(data_ + pos_), taken);
    pos_ += taken;
    return taken == n;
  }
  // Up to n bytes into a stream, which is replaced; false when fewer were
  // left (the stream then holds those that were).
  bool Bytes(size_t n, TMemoryStream& s) {
    const size_t taken = std::min(n, Left());
    s.Clear();
    if (taken > 0) s.WriteBuffer(data_ + pos_, int64_t(taken));
    s.SetPosition(0);
    pos_ += taken;
    return taken == n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// One block: its header, its length, its data. A file that ends inside the
// block leaves it with what was there; a length that cannot be read whole
// counts as 0, and a length of 0 or below reads no data.
void ReadBlock(TByteReader& in, int32_t headerSize, TPicBlock& block) {
  if (headerSize > 0 && !in.Bytes(size_t(headerSize), block.Header)) return;
  int32_t length = 0;
  if (!in.Int32(length)) length = 0;
  if (length > 0) in.Bytes(size_t(length), block.Data);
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

TMultiPicsFormatHandler::TMultiPicsFormatHandler(std::string description, int32_t idA, int32_t idB, int32_t)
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
  // Each block header goes out as it is: the file reads back block by block
  // only while every header is HeaderSize bytes long (the editor's are all
  // empty, with HeaderSize 0).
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

bool TMultiPicsFormatHandler::LoadFromBytes(const uint8_t* data, size_t size) {
  TByteReader in(data, size);
  std::string text;
  if (!in.Text(Signature.size(), text) || text != Signature) return false;
  // Each value goes into its field as soon as it is read whole, so a refused
  // file shows how far it was read.
  if (!in.Int32(VersionMajor) || !in.Int32(VersionMinor)) return false;
  if (!in.Text(Description.size(), ReadDescription) || ReadDescription != Description) return false;
  if (!in.Int32(ReadIdA) || !in.Int32(ReadIdB)) return false;
  if (ReadIdA != IdA || ReadIdB != IdB) return false;
  // From here on the file is ours and everything it holds is taken: a file
  // that ends early leaves the block where it ends, and every later one,
  // partial or empty.
  int32_t headerSize = 0, count = 0;
  if (!in.Int32(headerSize)) headerSize = 0;
  HeaderSize = headerSize;
  blocks_.clear();
  if (!in.Int32(count)) count = 0;
  TPicBlock main;
  ReadBlock(in, headerSize, main);
  MainBlock.Assign(main);
  int32_t afterTheEnd = 0;
  for (int32_t i = 0; i < count; ++i) {
    // A damaged count far beyond the file would only make empty blocks
    // (billions of them): a bounded number is kept.
    if (in.Left() == 0 && ++afterTheEnd > kMaxEmptyCollectionBlocks) break;
    auto block = std::make_unique<TPicBlock>();
    ReadBlock(in, headerSize, *block);
    blocks_.push_back(std::move(block));
  }
  return true;
}

bool TMultiPicsFormatHandler::LoadFromFile(const std::filesystem::path& fileName) {
  TMemoryStream file;
  file.LoadFromFile(fileName);
  return LoadFromBytes(file.Memory(), size_t(file.Size()));
}
