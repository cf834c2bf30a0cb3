#pragma once
// The description a filter plug-in carries in its file, and a compile-time
// writer for it.
//
// A description is a property list kept in an ELF section named "PIPL" or
// "PIPL.<anything>" (one list per section; the linker joins sections of the
// same name, so a file with two plug-ins names them "PIPL.1" and "PIPL.2").
// All numbers are little-endian:
//   offset 0: 16-bit value (not used); offset 2: 32-bit version (not used);
//   offset 6: 32-bit property count; offset 10: the properties.
// A property is a 16-byte header (vendor code, key, identifier, data length,
// 32 bits each) and its data, padded to a multiple of 4 bytes.
// Four-character codes ("kind", "8BFM") are 32-bit numbers with the first
// character in the high byte, so the file holds their characters reversed.
//
// Files without such a section may describe plug-ins the old way: sections
// "PIMI.<n>" and "_8BFM.<n>" for n = 1, 2, ... (category and name, as
// zero-terminated text at offset 2); plug-in n's entry point is
// "ENTRYPOINT<n>".
//
// A plug-in source places a description with
//   VARDO_PIPL("PIPL", kDescription, TPiplWriter().Kind("8BFM").Name("Invert")...);
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pipl {

inline constexpr std::string_view kSectionName = "PIPL";
inline constexpr std::string_view kOldCategorySection = "PIMI";
inline constexpr std::string_view kOldNameSection = "_8BFM";
inline constexpr std::string_view kOldEntryPrefix = "ENTRYPOINT";
inline constexpr size_t kHeaderSize = 10;
inline constexpr size_t kPropertyHeaderSize = 16;
inline constexpr size_t kFilterCaseInfoSize = 28;
// Bit 3 of an entry's flags-1 byte: the plug-in writes outside the
// selection itself, so the host must not blend its output with the mask.
inline constexpr uint8_t kWritesOutsideSelection = 8;

// The number of a four-character code.
constexpr uint32_t FourCC(std::string_view code) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | uint8_t(i < code.size() ? code[i] : ' ');
  return v;
}

// One entry of the filter-case information, per filter case.
struct TFilterCaseEntry {
  uint8_t InputHandling = 0;
  uint8_t OutputHandling = 0;
  uint8_t Flags1 = 0;
  uint8_t Flags2 = 0;
};

// Builds a description at compile time.
class TPiplWriter {
 public:
  static constexpr size_t kCapacity = 2048;

  constexpr TPiplWriter() { Put32At(2, 0); }

  constexpr TPiplWriter& Kind(std::string_view code) { return Code("kind", code); }
  constexpr TPiplWriter& Name(std::string_view text) { return Pascal("name", text); }
  constexpr TPiplWriter& Category(std::string_view text) { return Pascal("catg", text); }
  constexpr TPiplWriter& EntryPoint(std::string_view text) { return CText("wx86", text); }
  constexpr TPiplWriter& Version(uint32_t value) { return Number("vers", value); }
  constexpr TPiplWriter& Modes(uint32_t value) { return Number("mode", value); }
  constexpr TPiplWriter& EnableInfo(std::string_view text) { return CText("enbl", text); }
  constexpr TPiplWriter& PluginName(std::string_view text) { return Pascal("pnme", text); }
  // Seven entries, filter cases 1 to 7.
  constexpr TPiplWriter& FilterCases(const std::array<TFilterCaseEntry, 7>& cases) {
    std::array<uint8_t, kFilterCaseInfoSize> b{};
    for (size_t i = 0; i < 7; ++i) {
      b[i * 4] = cases[i].InputHandling;
      b[i * 4 + 1] = cases[i].OutputHandling;
      b[i * 4 + 2] = cases[i].Flags1;
      b[i * 4 + 3] = cases[i].Flags2;
    }
    return Raw("fici", b.data(), b.size());
  }
  // Any property with its data as given.
  constexpr TPiplWriter& Raw(std::string_view key, const uint8_t* data, size_t length) {
    Put32(FourCC("8BIM"));
    Put32(FourCC(key));
    Put32(0);
    Put32(uint32_t(length));
    for (size_t i = 0; i < length; ++i) Put8(data[i]);
    while (size_ % 4 != 2) Put8(0);  // padded: the list starts at offset 10
    ++count_;
    Put32At(6, count_);
    return *this;
  }
  // Overrides the property count (to describe a broken list in tests).
  constexpr TPiplWriter& Count(uint32_t count) {
    Put32At(6, count);
    return *this;
  }

  constexpr size_t Size() const { return size_; }
  constexpr uint8_t At(size_t i) const { return bytes_[i]; }

 private:
  constexpr TPiplWriter& Code(std::string_view key, std::string_view code) {
    const uint32_t v = FourCC(code);
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return Raw(key, b, 4);
  }
  constexpr TPiplWriter& Number(std::string_view key, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return Raw(key, b, 4);
  }
  constexpr TPiplWriter& Pascal(std::string_view key, std::string_view text) {
    std::array<uint8_t, 256> b{};
    const size_t n = text.size() < 255 ? text.size() : 255;
    b[0] = uint8_t(n);
    for (size_t i = 0; i < n; ++i) b[i + 1] = uint8_t(text[i]);
    return Raw(key, b.data(), n + 1);
  }
  constexpr TPiplWriter& CText(std::string_view key, std::string_view text) {
    std::array<uint8_t, 256> b{};
    const size_t n = text.size() < 255 ? text.size() : 255;
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(text[i]);
    return Raw(key, b.data(), n + 1);
  }
  constexpr void Put8(uint8_t v) {
    if (size_ < kCapacity) bytes_[size_] = v;
    ++size_;
  }
  constexpr void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Put8(uint8_t(v >> (8 * i)));
  }
  constexpr void Put32At(size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(v >> (8 * i));
  }

  std::array<uint8_t, kCapacity> bytes_{};
  size_t size_ = kHeaderSize;
  uint32_t count_ = 0;
};

// The written bytes as an array of their exact size.
template <size_t N>
constexpr std::array<uint8_t, N> Bytes(const TPiplWriter& w) {
  static_assert(N <= TPiplWriter::kCapacity, "description too long");
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = w.At(i);
  return out;
}

// An old-style text section: two unused bytes, then the zero-terminated text.
template <size_t N>
constexpr std::array<uint8_t, N + 2> OldStyleText(const char (&text)[N]) {
  std::array<uint8_t, N + 2> out{};
  for (size_t i = 0; i < N; ++i) out[i + 2] = uint8_t(text[i]);
  return out;
}

}  // namespace pipl

// Places a description in the named section of the plug-in's file.
#define VARDO_PIPL_CAT2(a, b) a##b
#define VARDO_PIPL_CAT(a, b) VARDO_PIPL_CAT2(a, b)
#define VARDO_PIPL(sectionName, name, writer)                                         \
  static constexpr ::pipl::TPiplWriter VARDO_PIPL_CAT(name, _writer) = (writer);    \
  __attribute__((section(sectionName), used)) static constexpr auto name =              \
      ::pipl::Bytes<VARDO_PIPL_CAT(name, _writer).Size()>(VARDO_PIPL_CAT(name, _writer))
