#pragma once
// The settings store that stands in for the registry: keys (paths joined with
// "\"), typed values (32-bit integer, string, raw binary; a double is an
// 8-byte binary value), empty keys kept.
//
// Hives and files. The current user's hive is kept in "settings.ini", the
// emulated classes-root hive in "classes_root.ini", both in SettingsFolder():
// $VARDO_CONFIG_DIR when set, else $XDG_CONFIG_HOME/vardo, else ~/.config/vardo
// (created with mode 0700). Each hive is one in-memory model shared by every
// TRegistry object of the process, so each sees the writes of the others at
// once; it is read again whenever the file changed on disk (another process
// saved), with this process's unsaved changes made again on top. A changed
// hive is written back (whole file, temporary file and rename, mode 0600)
// when any TRegistry closes its key or is destroyed: the file is read again
// first, so only the values this process changed replace what it holds.
//
// Keys. Names compare without regard to ASCII letter case and keep the case
// in which they were first written. A path with a leading "\" starts at the
// root; without it, it is relative to the open key (and so from the root on a
// fresh object or after CloseKey). Empty path parts ("\\") are ignored.
//
// File format (UTF-8 or any bytes; lines end with LF, CR LF is accepted):
//   ; comment
//   [Software\Kelvara_software\Vardo_5_0\layout]   one key; "[]" is the root
//   workcolor=int:-16777216                        32-bit integer, decimal
//   Plugin_forecolor=bin:000000e0ffffef41           bytes as hex (a double: 8 bytes, little-endian)
//   Folder=str:/home/me/plug%25ins                 string
//   =str:Vardo bmp file                            the key's default (unnamed) value
// Every key is written, also without values. In key parts, value names and
// strings the bytes 00-1F, 7F and "%" are written as %HH; value names also
// escape "=", "[", "]" and ";", key parts "]". Lines that cannot be read are
// skipped: a damaged file never stops the program.
//
// Reads never throw: a missing value or one of another type reads as the
// default. Writes throw ERegistryException only when the key was opened
// read-only. Every member is safe to call from any thread (one lock guards
// the models).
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
  bool DeleteKey(const std::string& key);        // with all its sub-keys
  std::vector<std::string> GetKeyNames() const;  // sub-keys of the open key
  bool HasSubKeys() const;

  bool ValueExists(const std::string& name) const;
  bool DeleteValue(const std::string& name);
  TRegDataType GetDataType(const std::string& name) const;
  int GetDataSize(const std::string& name) const;  // bytes; -1 when missing
  std::vector<std::string> GetValueNames() const;

  // Reads of a missing value or a value of another type return `def`.
  int32_t ReadInteger(const std::string& name, int32_t def = 0) const;
  bool ReadBool(const std::string& name, bool def = false) const;  // non-zero reads true
  double ReadFloat(const std::string& name, double def = 0.0) const;  // 8-byte binary, bit for bit
  std::string ReadString(const std::string& name, const std::string& def = {}) const;
  std::vector<uint8_t> ReadBinaryData(const std::string& name) const;  // empty when not binary

  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value);  // integer 1 or 0
  void WriteFloat(const std::string& name, double value);  // 8-byte binary value
  void WriteString(const std::string& name, const std::string& value);
  void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& value);

  // The open key's path as stored (no leading "\"); empty for the root.
  const std::string& CurrentPath() const { return current_; }

 private:
  std::string current_;
  bool open_ = false;
  bool readOnly_ = false;
  HKEY openRoot_ = HKEY_CURRENT_USER;  // the hive the open key belongs to
};

// Folder of the settings files (created on first use, mode 0700).
std::string SettingsFolder();

// Writes every changed hive to its file now (TRegistry does it on close).
void FlushSettings();

// While one lives, closing a key leaves the files alone; when the last one
// ends, every changed hive is written once. Writes of many values in a row
// then cost one file write instead of one each.
class TRegistrySaveHold {
 public:
  TRegistrySaveHold();
  ~TRegistrySaveHold();
  TRegistrySaveHold(const TRegistrySaveHold&) = delete;
  TRegistrySaveHold& operator=(const TRegistrySaveHold&) = delete;
};

namespace registry_testing {
// Drops the in-memory models without saving them: the next use reads the
// files again from SettingsFolder() (which may have been changed meanwhile).
void ReloadFromDisk();
}  // namespace registry_testing
