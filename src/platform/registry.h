#pragma once
// The settings store that stands in for the registry: keys (paths joined with
// "\"), typed values (32-bit integer, 8-byte binary double, string, raw binary),
// empty keys kept. The current user's hive is saved as an INI file in the
// config folder ($VARDO_CONFIG_DIR, else $XDG_CONFIG_HOME/vardo, else
// ~/.config/vardo); the classes-root hive is emulated in a second file there.
#include <cstdint>
#include <string>
#include <vector>

enum class HKEY { HKEY_CURRENT_USER, HKEY_CLASSES_ROOT };
using enum HKEY;

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();  // closes the key (writes are saved when the key closes)
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey = HKEY_CURRENT_USER;

  // Opens a key; a leading "\" is optional. Creates it (and its parents) when
  // canCreate. Returns false when it does not exist and may not be created.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool KeyExists(const std::string& key) const;
  bool DeleteKey(const std::string& key);
  std::vector<std::string> GetKeyNames() const;  // sub-keys of the open key

  bool ValueExists(const std::string& name) const;
  bool DeleteValue(const std::string& name);
  TRegDataType GetDataType(const std::string& name) const;
  std::vector<std::string> GetValueNames() const;

  // Reads of a missing value or a value of another type return `def`.
  int32_t ReadInteger(const std::string& name, int32_t def = 0) const;
  bool ReadBool(const std::string& name, bool def = false) const;  // non-zero reads true
  double ReadFloat(const std::string& name, double def = 0.0) const;  // 8-byte binary, bit for bit
  std::string ReadString(const std::string& name, const std::string& def = {}) const;
  std::vector<uint8_t> ReadBinaryData(const std::string& name) const;

  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value);
  void WriteFloat(const std::string& name, double value);
  void WriteString(const std::string& name, const std::string& value);
  void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& value);

  const std::string& CurrentPath() const { return current_; }

 private:
  std::string current_;
  bool open_ = false;
  bool readOnly_ = false;
};

// Folder of the settings files (created on first use, mode 0700).
std::string SettingsFolder();
