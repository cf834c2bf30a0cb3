#pragma once
// The filter plug-ins of a folder: every "*.8bf" file is read for its
// descriptions (ps_pipl.h) without loading it, one record per plug-in,
// sorted by category and name.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "dialogs/ps_pipl.h"

class TByteSource;

// The description properties, by their index in the key table.
enum TPSPluginProperty {
  ppKind = 0,
  ppName = 1,
  ppCategory = 2,
  ppEntryPoint = 3,
  ppFilterCaseInfo = 4,
  ppVersion = 5,
  ppModes = 6,
  ppEnableInfo = 7,
  ppPriority = 8,  // recognised and skipped
  ppPluginName = 9,
};
// The keys of the properties, in table order.
inline constexpr std::array<const char*, 10> kPluginPropertyKeys = {"kind", "name", "catg", "wx86", "fici",
                                                                    "vers", "mode", "enbl", "prty", "pnme"};
// The plug-in kinds, in table order; 0 is a filter.
inline constexpr std::array<const char*, 6> kPluginKinds = {"8BFM", "8BSM", "8BAM", "8BEM", "8BIF", "8BCM"};

struct TPSPluginInfo {
  uint32_t Found = 0;  // bit i: the property of index i was read
  std::string FileName;
  int Kind = 0;  // index in kPluginKinds, -1 for a kind not there
  int32_t Version = 0;
  std::string Name;
  std::string Category;
  std::string EntryPoint;
  std::string EnableInfo;
  std::string PluginName;
  int32_t Modes = 0;
  std::array<uint8_t, pipl::kFilterCaseInfoSize> FilterCaseInfo{};

  bool Has(TPSPluginProperty p) const { return (Found >> p) & 1u; }
};

// Reads one property list into a zero-filled record (FileName untouched).
// False when the list is broken: its count or a property's length runs
// past the data.
bool ParsePluginDescription(const uint8_t* data, size_t size, TPSPluginInfo& info);

// The plug-ins one file describes (none for a file that is not ELF): one per
// "PIPL" section, else one per old-style pair.
std::vector<TPSPluginInfo> ReadPluginDescriptions(const TByteSource& source, const std::string& fileName);

class TPSPluginList {
 public:
  // Adds the plug-ins of every "*.8bf" file of the folder (the extension in
  // any case) and, with sub-folders, of every folder below it whose name
  // does not start with "."; then sorts the whole list by category, then
  // name (byte order).
  void Scan(const std::string& folder, bool withSubFolders);
  // Adds the plug-ins one file describes (unsorted).
  void LoadFile(const std::string& fileName);
  void Clear() { items_.clear(); }

  const TPSPluginInfo& Items(int index) const { return *items_.at(size_t(index)); }
  int Count() const { return int(items_.size()); }

 private:
  void ScanFolder(const std::string& folder, bool withSubFolders, std::unordered_set<std::string>& visited);
  std::vector<std::unique_ptr<TPSPluginInfo>> items_;
};
