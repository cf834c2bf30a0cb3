/*
 * Assembles a little-endian x86-64 ELF shared-object image in memory, with no program headers. The
 * image holds the ELF header, then the sections' bytes back to back in the order given, padding to
 * 8 bytes, and last the section header table. Section records parts in call order. Build adds
 * .dynsym and .dynstr when Symbols gave names, and always ends with .shstrtab, so a part's header
 * index is its position plus one for the null header. Build leaves the builder unchanged and may
 * be called again.
 */
#pragma once
// Builds small 64-bit ELF files in memory for the description reader tests:
// named sections with given bytes, and a dynamic symbol table.
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class TElfTestBuilder {
 public:
  TElfTestBuilder& Section(const std::string& name, std::vector<uint8_t> bytes) {
    sections_.push_back({name, SHT_PROGBITS, std::move(bytes), 0, 0});
    return *this;
  }
  // Defined functions in .dynsym (and their names in .dynstr).
  TElfTestBuilder& Symbols(const std::vector<std::string>& names) {
    symbols_ = names;
    return *this;
  }

  std::vector<uint8_t> Build() const {
    std::vector<Part> parts = sections_;
    if (!symbols_.empty()) {
      // Index 0 of both tables is reserved, as an all-zero null symbol and an empty string, so the
      // first name starts at offset 1.
      std::vector<uint8_t> strings(1, 0), table(sizeof(Elf64_Sym), 0);
      for (const std::string& n : symbols_) {
        Elf64_Sym s{};
        s.st_name = uint32_t(strings.size());
        s.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
        // Each symbol names section header 1, the first part added, as its section.
        s.st_shndx = 1;
        strings.insert(strings.end(), n.begin(), n.end());
        strings.push_back(0);
        const auto* p = reinterpret_cast<const uint8_t*>(&s);
        table.insert(table.end(), p, p + sizeof s);
      }
      const uint32_t strIndex = uint32_t(parts.size() + 2);  // after the null section and .dynsym
      parts.push_back({".dynsym", SHT_DYNSYM, table, strIndex, sizeof(Elf64_Sym)});
      parts.push_back({".dynstr", SHT_STRTAB, strings, 0, 0});
    }
    std::vector<uint8_t> names(1, 0);
    std::vector<uint32_t> nameAt;
    for (const Part& p : parts) {
      nameAt.push_back(uint32_t(names.size()));
      names.insert(names.end(), p.name.begin(), p.name.end());
      names.push_back(0);
    }
    const uint32_t shstrName = uint32_t(names.size());
    for (char c : std::string(".shstrtab")) names.push_back(uint8_t(c));
    names.push_back(0);
    parts.push_back({".shstrtab", SHT_STRTAB, names, 0, 0});
    nameAt.push_back(shstrName);

    std::vector<uint8_t> file(sizeof(Elf64_Ehdr), 0);
    std::vector<Elf64_Shdr> headers(1);  // the null section
    for (size_t i = 0; i < parts.size(); ++i) {
      Elf64_Shdr h{};
      h.sh_name = nameAt[i];
      h.sh_type = parts[i].type;
      // Offsets are taken as the bytes are appended, starting just past the ELF header.
      h.sh_offset = file.size();
      h.sh_size = parts[i].bytes.size();
      h.sh_link = parts[i].link;
      h.sh_entsize = parts[i].entrySize;
      file.insert(file.end(), parts[i].bytes.begin(), parts[i].bytes.end());
      headers.push_back(h);
    }
    while (file.size() % 8) file.push_back(0);
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_shoff = file.size();
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = uint16_t(headers.size());
    // .shstrtab was pushed last, so its index is that of the last header.
    eh.e_shstrndx = uint16_t(headers.size() - 1);
    std::memcpy(file.data(), &eh, sizeof eh);
    const auto* hp = reinterpret_cast<const uint8_t*>(headers.data());
    file.insert(file.end(), hp, hp + headers.size() * sizeof(Elf64_Shdr));
    return file;
  }

 private:
  struct Part {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> bytes;
    uint32_t link;
    uint64_t entrySize;
  };
  std::vector<Part> sections_;
  std::vector<std::string> symbols_;
};
