/*
 * Finds filter plug-ins on disk and reads their descriptions from the ELF sections of each "*.8bf"
 * file without loading the library. ScanFolder visits each folder once, LoadFile opens a file, and
 * ReadPluginDescriptions picks the description sections, or the old-style numbered pairs when
 * there are none. ParsePluginDescription walks one section's property list and hands each known
 * key to StoreProperty. Records collect in items_, which Scan sorts once the whole walk is over.
 */
#include "dialogs/ps_plugin_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "dialogs/elf_image.h"
#include "platform/text_utils.h"

namespace {

namespace fs = std::filesystem;

// A description section is far smaller than this.
constexpr uint64_t kMaxDescriptionSize = 1 << 20;

// Builds the value from little-endian bytes by shifts, so the result does not depend on the host's
// byte order.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The first 32-bit value of the data, missing bytes taken as 0.
int32_t FirstNumber(const uint8_t* d, size_t length) {
  // Zero-filled so that short data reads no bytes beyond it: the two bytes 34 12 read as 0x1234.
  uint8_t b[4] = {0, 0, 0, 0};
  std::memcpy(b, d, std::min<size_t>(length, 4));
  return int32_t(Le32(b));
}

// Text up to a zero byte or the end of the data.
std::string ZeroTerminated(const uint8_t* d, size_t length) {
  const auto* c = reinterpret_cast<const char*>(d);
  // strnlen never reads past length, so data with no zero byte gives all length bytes as text.
  return std::string(c, strnlen(c, length));
}

// Length byte first; the text ends at that length, at a zero byte or at the
// end of the data; leading blanks are dropped.
std::string LengthPrefixed(const uint8_t* d, size_t length) {
  // The length byte may promise more than is there: with the bytes {5, ' ', 'a', 'b'} the text is
  // cut to the 3 bytes after it, " ab", and dropping the blank gives "ab".
  if (length == 0) return {};
  std::string text = ZeroTerminated(d + 1, std::min<size_t>(d[0], length - 1));
  size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  return text.substr(first);
}

// The table index of a key is also its TPSPluginProperty value and its bit in Found; -1 marks a
// key not in the table, and that property is skipped.
int KeyIndex(uint32_t key) {
  for (int i = int(kPluginPropertyKeys.size()) - 1; i >= 0; --i)
    if (pipl::FourCC(kPluginPropertyKeys[size_t(i)]) == key) return i;
  return -1;
}

// Gives -1 for a kind code not in kPluginKinds, which Kind then keeps.
int KindIndex(uint32_t code) {
  for (size_t i = 0; i < kPluginKinds.size(); ++i)
    if (pipl::FourCC(kPluginKinds[i]) == code) return int(i);
  return -1;
}

void StoreProperty(int index, const uint8_t* d, size_t length, TPSPluginInfo& info) {
  // Only the cases handled here set their bit in Found; an index with no case, such as ppPriority,
  // returns before that.
  switch (index) {
    // Fewer than four bytes cannot hold a kind code, so the kind is then -1, as for an unknown
    // code.
    case ppKind: info.Kind = length >= 4 ? KindIndex(Le32(d)) : -1; break;
    case ppName: info.Name = LengthPrefixed(d, length); break;
    case ppCategory: info.Category = LengthPrefixed(d, length); break;
    case ppEntryPoint: info.EntryPoint = ZeroTerminated(d, length); break;
    case ppFilterCaseInfo:
      // A second, shorter list overwrites only its own bytes.
      std::memcpy(info.FilterCaseInfo.data(), d, std::min(length, info.FilterCaseInfo.size()));
      break;
    case ppVersion: info.Version = FirstNumber(d, length); break;
    case ppModes: info.Modes = FirstNumber(d, length); break;
    case ppEnableInfo: info.EnableInfo = ZeroTerminated(d, length); break;
    case ppPluginName: info.PluginName = LengthPrefixed(d, length); break;
    default: return;
  }
  info.Found |= 1u << index;
}

// Matches the name exactly, or the name followed by a dot: the name plus ".2" counts, and so does
// a bare trailing dot, but the name plus "x" does not.
bool IsDescriptionSection(const std::string& name) {
  const std::string_view n(name), key(pipl::kSectionName);
  return n == key || (n.size() > key.size() && n.substr(0, key.size()) == key && n[key.size()] == '.');
}

const TElfSection* FindSection(const TElfImage& image, const std::string& name) {
  for (const TElfSection& s : image.Sections())
    if (s.Name == name) return &s;
  return nullptr;
}

// The zero-terminated text at offset 2 of an old-style section.
std::string OldStyleText(const TElfImage& image, const TElfSection& section) {
  std::vector<uint8_t> bytes;
  // A section that cannot be read, or that has no byte past the first two, gives an empty text.
  if (!image.ReadSection(section, bytes, kMaxDescriptionSize) || bytes.size() <= 2) return {};
  return ZeroTerminated(bytes.data() + 2, bytes.size() - 2);
}

// The extension is lowered before the test, so ".8BF" passes as well as ".8bf".
bool HasPluginExtension(const fs::path& file) {
  std::string ext = FileExtension(file);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".8bf";
}

}  // namespace

bool ParsePluginDescription(const uint8_t* data, size_t size, TPSPluginInfo& info) {
  // The record goes back to its defaults, but the file name the caller set is carried through the
  // reset.
  std::string fileName = std::move(info.FileName);
  info = TPSPluginInfo{};
  info.FileName = std::move(fileName);
  if (size < pipl::kHeaderSize) return false;
  // The property count sits at byte 6 of the header and is trusted only as far as the checks in
  // the loop allow.
  const uint32_t count = Le32(data + 6);
  // pos is 64-bit, so adding a 32-bit length and its padding cannot wrap.
  uint64_t pos = pipl::kHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    // Every property needs its header; a count past the data breaks the list.
    if (pos > size || size - pos < pipl::kPropertyHeaderSize) return false;
    const uint8_t* h = data + pos;
    const uint32_t key = Le32(h + 4);
    const uint64_t length = Le32(h + 12);
    // The data must fit in what follows its header; subtracting from size, after the header check,
    // keeps the test from overflowing.
    if (length > size - pos - pipl::kPropertyHeaderSize) return false;
    const int index = KeyIndex(key);
    if (index >= 0) StoreProperty(index, h + pipl::kPropertyHeaderSize, size_t(length), info);
    // Data is padded to a multiple of four: a length of 5 moves past 8 bytes of data, and so does
    // a length of 8. A pos that lands beyond the end fails the next property's check.
    pos += pipl::kPropertyHeaderSize + ((length + 3) & ~uint64_t(3));
  }
  return true;
}

std::vector<TPSPluginInfo> ReadPluginDescriptions(const TByteSource& source, const std::string& fileName) {
  std::vector<TPSPluginInfo> found;
  TElfImage image;
  // A source that is not an ELF image gives an empty list.
  if (!image.Open(source)) return found;
  bool anyDescription = false;
  for (const TElfSection& s : image.Sections()) {
    if (!IsDescriptionSection(s.Name)) continue;
    // Set even when the section later fails to read or parse, so such a file never falls back to
    // the old-style pairs.
    anyDescription = true;
    std::vector<uint8_t> bytes;
    // A section that cannot be read, or whose list is broken, adds no record; the other sections
    // are still read.
    if (!image.ReadSection(s, bytes, kMaxDescriptionSize)) continue;
    TPSPluginInfo info;
    info.FileName = fileName;
    if (ParsePluginDescription(bytes.data(), bytes.size(), info)) found.push_back(std::move(info));
  }
  if (anyDescription) return found;

  // The old way: pairs 1, 2, ... until either half is missing.
  for (int n = 1;; ++n) {
    const std::string number = std::to_string(n);
    const TElfSection* category = FindSection(image, std::string(pipl::kOldCategorySection) + "." + number);
    const TElfSection* name = FindSection(image, std::string(pipl::kOldNameSection) + "." + number);
    if (!category || !name) break;
    TPSPluginInfo info;
    info.FileName = fileName;
    info.Name = OldStyleText(image, *name);
    info.Category = OldStyleText(image, *category);
    // The entry point is the old prefix followed by the pair's number.
    info.EntryPoint = std::string(pipl::kOldEntryPrefix) + number;
    found.push_back(std::move(info));
  }
  return found;
}

void TPSPluginList::LoadFile(const std::string& fileName) {
  // A file that cannot be opened is skipped and adds no record.
  const std::unique_ptr<TFileByteSource> source = TFileByteSource::Open(fileName);
  if (!source) return;
  for (TPSPluginInfo& info : ReadPluginDescriptions(*source, fileName))
    items_.push_back(std::make_unique<TPSPluginInfo>(std::move(info)));
}

void TPSPluginList::Scan(const std::string& folder, bool withSubFolders) {
  // A whole disk holds a hundred thousand folders: look them up by hash.
  std::unordered_set<std::string> visited;
  // The visited set lives only for this call, so scanning the same folder again adds its plug-ins
  // a second time.
  ScanFolder(folder, withSubFolders, visited);
  // stable_sort keeps plug-ins with equal category and name in walk order (folder by folder, files
  // by name); strings compare by bytes.
  std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
    if (a->Category != b->Category) return a->Category < b->Category;
    return a->Name < b->Name;
  });
}

void TPSPluginList::ScanFolder(const std::string& folder, bool withSubFolders, std::unordered_set<std::string>& visited) {
  std::error_code ec;
  // A folder reached twice (through a link) is read once.
  const std::string canonical = fs::canonical(fs::path(folder), ec).string();
  // A folder whose canonical path cannot be had is skipped.
  if (ec || !visited.insert(canonical).second) return;

  std::vector<fs::path> files, folders;
  // skip_permission_denied and the error code keep an unreadable folder from throwing; an error
  // during the walk ends the loop with what was collected so far.
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& p = it->path();
    std::error_code typeError;
    // An entry whose type cannot be read counts as neither a folder nor a file.
    if (it->is_directory(typeError)) {
      // Folders starting with "." are left out; the folder passed to Scan is itself never tested.
      if (withSubFolders && !p.filename().string().starts_with(".")) folders.push_back(p);
    } else if (HasPluginExtension(p) && it->is_regular_file(typeError)) {
      files.push_back(p);
    }
  }
  // Directory order differs between file systems; names give one order.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  // Every file of a folder is loaded before any sub-folder is entered, and sub-folders always
  // recurse with sub-folders on.
  for (const fs::path& f : files) LoadFile(f.string());
  for (const fs::path& d : folders) ScanFolder(d.string(), true, visited);
}
