/*
 * Reads an ELF file's identity and section table into a list of sections named from the
 * section-name string table, and checks whether a dynamic symbol table defines a given name. The
 * byte sources give range-checked random reads over memory or over a regular file. Open stores
 * only a pointer to the source, so the source must outlive the image, and Open must succeed before
 * ReadSection or DefinesSymbol can find anything. Every offset, size and count taken from the file
 * is tested against the source's size before any read.
 */
#include "dialogs/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool TMemoryByteSource::ReadAt(uint64_t offset, void* destination, size_t count) const {
  // Written as count > size_ - offset rather than offset + count > size_ so a huge count cannot
  // wrap around; e.g. size 100, offset 90, count 20 gives 20 > 10 and fails.
  if (offset > size_ || count > size_ - offset) return false;
  // A zero-length read at offset == size_ succeeds without touching the destination.
  if (count) std::memcpy(destination, data_ + offset, count);
  return true;
}

std::unique_ptr<TFileByteSource> TFileByteSource::Open(const std::string& fileName) {
  // O_CLOEXEC keeps the descriptor out of any process this one starts.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Directories, pipes and devices are refused because the bounds checks rely on st_size as the
  // true length.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // The constructor is private, so Open is the only way to get a source; the object owns the
  // descriptor and the destructor closes it.
  return std::unique_ptr<TFileByteSource>(new TFileByteSource(fd, uint64_t(st.st_size)));
}

TFileByteSource::~TFileByteSource() { ::close(fd_); }

bool TFileByteSource::ReadAt(uint64_t offset, void* destination, size_t count) const {
  if (offset > size_ || count > size_ - offset) return false;
  auto* p = static_cast<char*>(destination);
  while (count > 0) {
    // pread leaves the file position alone, so a const source can serve reads at any offset
    // without shared seek state; short reads are continued by the loop.
    const ssize_t n = ::pread(fd_, p, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file shrank under us
    p += n;
    offset += uint64_t(n);
    count -= size_t(n);
  }
  return true;
}

bool TElfImage::Open(const TByteSource& source) {
  // The section list is cleared first so any failure below leaves it empty.
  source_ = &source;
  sections_.clear();
  unsigned char ident[EI_NIDENT];
  if (!source.ReadAt(0, ident, sizeof ident)) return false;
  // Only little-endian files of the current ELF version are accepted; big-endian fields would be
  // read wrongly by the native structs.
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB || ident[EI_VERSION] != EV_CURRENT)
    return false;
  if (ident[EI_CLASS] == ELFCLASS64) {
    is64_ = true;
    return ReadSections<Elf64_Ehdr, Elf64_Shdr>();
  }
  if (ident[EI_CLASS] == ELFCLASS32) {
    is64_ = false;
    return ReadSections<Elf32_Ehdr, Elf32_Shdr>();
  }
  return false;
}

template <class Ehdr, class Shdr>
bool TElfImage::ReadSections() {
  Ehdr eh{};
  if (!source_->ReadAt(0, &eh, sizeof eh)) return false;
  machine_ = eh.e_machine;
  // A file without a section table still opens, with the machine recorded and no sections.
  if (eh.e_shoff == 0 || eh.e_shnum == 0) return true;  // no section table
  // Larger entries are allowed: the table is walked with the file's stride and only the known
  // struct prefix of each entry is read.
  if (eh.e_shentsize < sizeof(Shdr)) return false;
  const uint64_t count = eh.e_shnum;
  const uint64_t entry = eh.e_shentsize;
  // Both factors are 16-bit fields, so the product cannot overflow; e.g. 40 entries of 64 bytes
  // need 2560 bytes after e_shoff.
  if (eh.e_shoff > source_->Size() || count * entry > source_->Size() - uint64_t(eh.e_shoff)) return false;

  std::vector<Shdr> headers(count);
  for (uint64_t i = 0; i < count; ++i)
    if (!source_->ReadAt(uint64_t(eh.e_shoff) + i * entry, &headers[i], sizeof(Shdr))) return false;

  // The section names, from the names section when it is there and sound.
  std::vector<uint8_t> names;
  if (eh.e_shstrndx != SHN_UNDEF && eh.e_shstrndx < count) {
    const Shdr& s = headers[eh.e_shstrndx];
    TElfSection strings;
    strings.Type = s.sh_type;
    strings.Offset = s.sh_offset;
    strings.Size = s.sh_size;
    // Only a string-table section is read; if it is absent, too large or fails to read, names
    // stays empty and every section gets an empty name.
    if (s.sh_type == SHT_STRTAB) ReadSection(strings, names, kMaxReadSize);
  }
  sections_.reserve(count);
  for (const Shdr& s : headers) {
    TElfSection section;
    if (s.sh_name < names.size()) {
      const char* start = reinterpret_cast<const char*>(names.data()) + s.sh_name;
      // strnlen is bounded by the bytes left in the table, so a last name without a terminator
      // stops at the table's end.
      section.Name.assign(start, strnlen(start, names.size() - s.sh_name));
    }
    section.Type = s.sh_type;
    section.Offset = s.sh_offset;
    section.Size = s.sh_size;
    section.Link = s.sh_link;
    section.EntrySize = s.sh_entsize;
    sections_.push_back(std::move(section));
  }
  return true;
}

bool TElfImage::ReadSection(const TElfSection& section, std::vector<uint8_t>& bytes, uint64_t limit) const {
  bytes.clear();
  // SHT_NOBITS sections occupy no bytes in the file, so there is nothing to read.
  if (!source_ || section.Type == SHT_NOBITS || section.Size > limit) return false;
  if (section.Offset > source_->Size() || section.Size > source_->Size() - section.Offset) return false;
  bytes.resize(size_t(section.Size));
  if (!source_->ReadAt(section.Offset, bytes.data(), bytes.size())) {
    bytes.clear();
    return false;
  }
  return true;
}

template <class Sym>
bool TElfImage::FindSymbol(const TElfSection& symbols, const std::vector<uint8_t>& names,
                           std::string_view name) const {
  // This also rejects an entry size of zero, which would otherwise divide by zero on the next
  // line; a partial trailing entry is dropped by the division.
  if (symbols.EntrySize < sizeof(Sym)) return false;
  const uint64_t count = symbols.Size / symbols.EntrySize;
  if (symbols.Offset > source_->Size() || symbols.Size > source_->Size() - symbols.Offset) return false;
  // Index 0 of an ELF symbol table is the reserved null symbol, so the scan starts at 1.
  for (uint64_t i = 1; i < count; ++i) {
    Sym sym{};
    if (!source_->ReadAt(symbols.Offset + i * symbols.EntrySize, &sym, sizeof sym)) return false;
    // Undefined symbols are imports from elsewhere, not definitions, and are skipped.
    if (sym.st_shndx == SHN_UNDEF || sym.st_name >= names.size()) continue;
    // The low four bits of st_info hold the symbol type.
    const unsigned type = sym.st_info & 0xf;
    if (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC) continue;
    const char* start = reinterpret_cast<const char*>(names.data()) + sym.st_name;
    if (std::string_view(start, strnlen(start, names.size() - sym.st_name)) == name) return true;
  }
  return false;
}

bool TElfImage::DefinesSymbol(std::string_view name) const {
  for (const TElfSection& s : sections_) {
    // Link names the symbol table's string section; a symbol table whose link is out of range is
    // skipped.
    if (s.Type != SHT_DYNSYM || s.Link >= sections_.size()) continue;
    std::vector<uint8_t> names;
    // A string table that cannot be read skips only this symbol table; the others are still
    // searched.
    if (!ReadSection(sections_[s.Link], names)) continue;
    if (is64_ ? FindSymbol<Elf64_Sym>(s, names, name) : FindSymbol<Elf32_Sym>(s, names, name)) return true;
  }
  return false;
}
