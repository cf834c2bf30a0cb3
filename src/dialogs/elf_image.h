#pragma once
// Reads the section table and the dynamic symbols of an ELF file without
// loading it, so that a plug-in's description can be read and its entry
// point checked without running any of its code.
//
// Little-endian files of 32 and 64 bits are understood; everything the file
// says (offsets, sizes, counts, name indexes) is checked against the bytes
// there are before it is used.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Random access to the bytes of a file or of memory.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual uint64_t Size() const = 0;
  // False when the range is not there in full.
  virtual bool ReadAt(uint64_t offset, void* destination, size_t count) const = 0;
};

class TMemoryByteSource : public TByteSource {
 public:
  TMemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* destination, size_t count) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// A regular file, read with positioned reads (null when it cannot be opened
// or is not a regular file).
class TFileByteSource : public TByteSource {
 public:
  static std::unique_ptr<TFileByteSource> Open(const std::string& fileName);
  ~TFileByteSource() override;
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* destination, size_t count) const override;

 private:
  TFileByteSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

struct TElfSection {
  std::string Name;
  uint32_t Type = 0;
  uint64_t Offset = 0;
  uint64_t Size = 0;
  uint32_t Link = 0;
  uint64_t EntrySize = 0;
};

class TElfImage {
 public:
  // Sections larger than this are not read whole.
  static constexpr uint64_t kMaxReadSize = 64ull << 20;

  // False when the bytes are not an ELF file this reader understands (the
  // section table then is empty).
  bool Open(const TByteSource& source);

  const std::vector<TElfSection>& Sections() const { return sections_; }
  // The section's bytes; false for sections without file bytes, beyond the
  // file or larger than `limit`.
  bool ReadSection(const TElfSection& section, std::vector<uint8_t>& bytes, uint64_t limit = kMaxReadSize) const;
  // True when the dynamic symbol table defines a function or object of that name.
  bool DefinesSymbol(std::string_view name) const;
  bool Is64() const { return is64_; }
  uint16_t Machine() const { return machine_; }

 private:
  template <class Ehdr, class Shdr>
  bool ReadSections();
  template <class Sym>
  bool FindSymbol(const TElfSection& symbols, const std::vector<uint8_t>& names, std::string_view name) const;

  const TByteSource* source_ = nullptr;
  std::vector<TElfSection> sections_;
  bool is64_ = false;
  uint16_t machine_ = 0;
};
