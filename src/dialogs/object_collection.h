#pragma once
// Object collection files (".ocv"): the objects of the Objects Repository in
// one file. A fixed header names the format and its owner, then come an extra
// "main" block and the list of blocks; each block is a header of a fixed size
// (HeaderSize bytes, 0 in every file the editor writes), a 32-bit length and
// that many data bytes. The repository keeps one object per block, a BMP file
// image in the side-by-side layout.
//
// Layout (integers 32-bit signed little-endian, texts raw bytes without length
// or terminator): the signature "TMultiPicsFormatHandler", version 1 and 0,
// the description, id A, id B, the block header size, the block count, the
// main block, the blocks in order. With the editor's 39-byte description the
// fixed part ends at byte 86 and an empty collection is 90 bytes long.
//
// No window code: the repository window and the reader's fuzz target use it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"

// The filter and extension of the collection dialogs.
inline constexpr const char* kCollectionFilter = "Objects Collections Vardo (*.ocv)";
inline constexpr const char* kCollectionExtension = ".ocv";
// What the editor writes into its collections.
inline constexpr const char* kCollectionSignature = "TMultiPicsFormatHandler";
inline constexpr const char* kCollectionDescription = "Vardo Redivivaroz Multi Pictures Format";
inline constexpr int32_t kCollectionIdA = 1;
inline constexpr int32_t kCollectionIdB = 0;

// One block: its fixed-size header and its data.
class TPicBlock {
 public:
  TMemoryStream Data;
  TMemoryStream Header;
  // Copies the whole of both streams of `other`.
  void Assign(const TPicBlock& other);
};

// The most empty blocks a load makes once the file has ended (a damaged
// count can claim two thousand million).
inline constexpr int32_t kMaxEmptyCollectionBlocks = 4096;

class TMultiPicsFormatHandler {
 public:
  // The description and ids a file must carry to be read, and that a save
  // writes. The last integer of the format's interface is not used.
  TMultiPicsFormatHandler(std::string description, int32_t idA, int32_t idB, int32_t unused = 0);
  TMultiPicsFormatHandler(const TMultiPicsFormatHandler&) = delete;
  TMultiPicsFormatHandler& operator=(const TMultiPicsFormatHandler&) = delete;

  // The version pair of the last load (1 and 0 until then); a save always
  // writes 1 and 0.
  int32_t VersionMajor = 1;
  int32_t VersionMinor = 0;
  const std::string Signature = kCollectionSignature;
  const std::string Description;
  const int32_t IdA;
  const int32_t IdB;
  // The size of every block header; the file's value after a load.
  int32_t HeaderSize = 0;
  // What the last load found.
  std::string ReadDescription;
  int32_t ReadIdA = 0;
  int32_t ReadIdB = 0;
  // The extra block written before the list.
  TPicBlock MainBlock;

  // Appends a copy of the block (the caller keeps its own).
  void AddBlock(const TPicBlock& block);
  int BlockCount() const { return int(blocks_.size()); }
  // The block, or null when the index is outside 0 .. BlockCount() - 1.
  TPicBlock* GetBlock(int index);
  void ClearBlocks() { blocks_.clear(); }

  // The file's bytes as SaveToFile writes them.
  std::string SaveToBytes() const;
  // Writes the file through a temporary file and a rename, so that an
  // existing file stays whole when the write fails (EFCreateError,
  // EWriteError). Block headers are written whatever their size.
  void SaveToFile(const std::filesystem::path& fileName) const;

  // Reads a collection: false, blocks, main block and header size
  // untouched, when the signature, version pair, description or ids are not
  // there (the version and read fields tell what was found). Otherwise true:
  // a file that ends early keeps the block where it ends, partial, and every
  // later block of its count empty; a negative count reads no blocks. Only
  // the bytes the file holds are copied.
  bool LoadFromBytes(const uint8_t* data, size_t size);
  // The same from a file; a file that cannot be opened throws EFOpenError.
  bool LoadFromFile(const std::filesystem::path& fileName);

 private:
  std::vector<std::unique_ptr<TPicBlock>> blocks_;
};
